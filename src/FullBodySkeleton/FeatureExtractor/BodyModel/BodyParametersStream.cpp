/*
 * Reads and writes a user's calibration as one binary block: a version number, the body dimensions
 * named by kStreamFloats in that order, then the torso model's block. ParseStream checks all of it
 * into local variables and never touches the object. LoadFromBinaryStream therefore changes
 * nothing unless the whole block passes; after that it copies the floats in through the member
 * pointers, applies the torso block and marks the record calibrated. SaveToBinaryStream builds the
 * bytes in memory. When the torso model wrote its part, it parses them again with ParseStream and
 * writes nothing if they fail.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "OSLayer/XnLog.h"
#include "QuorLibrary/Utilities/Serialization.h"

using vela_serialization::ReadRaw;
using vela_serialization::WriteRaw;

namespace {

// Reads and checks the body block's version and floats into values.
bool ParseBodyBlock(std::istream& in, float (&values)[BodyParameters::kStreamFloatCount], std::string& reason) {
    int32_t version = 0;
    if (!ReadRaw(in, version)) {
        reason = "the stream ends inside the body parameters";
        return false;
    }
    // Any other version is refused, not reinterpreted, and the reason names the number that was
    // read.
    if (version != BodyParameters::kStreamVersion) {
        reason = "body-parameter version " + std::to_string(version);
        return false;
    }
    if (!ReadRaw(in, values)) {
        reason = "the stream ends inside the body parameters";
        return false;
    }
    // This runs before ParseStream's range test, so a NaN or infinite value is reported as not
    // finite instead of as out of range.
    for (float v : values) {
        if (!std::isfinite(v)) {
            reason = "a body dimension that is not finite";
            return false;
        }
    }
    return true;
}

}  // namespace

bool BodyParameters::ParseStream(std::istream& in, float (&values)[kStreamFloatCount],
                                 TorsoSurfaceModel::StreamBlock& torso, std::string& reason) {
    bool ok = ParseBodyBlock(in, values, reason);
    // The loop stops at the first dimension outside its range, and only that one is reported,
    // numbered from 1: a bad values[2] gives "body dimension 3".
    for (int i = 0; i < kStreamFloatCount && ok; ++i) {
        float lowest = 0.0f;
        float highest = 0.0f;
        DimensionRange(kStreamFloats[i], lowest, highest);
        // Written as a negated conjunction, so a NaN also fails this test.
        if (!(values[i] >= lowest && values[i] <= highest)) {
            char text[128];
            std::snprintf(text, sizeof(text), "body dimension %d of %g mm, not within %g to %g", i + 1,
                          static_cast<double>(values[i]), static_cast<double>(lowest), static_cast<double>(highest));
            reason = text;
            ok = false;
        }
    }
    // The torso block is read from where the floats ended, and only once every float has passed.
    return ok && TorsoSurfaceModel::ParseBlock(in, torso, reason);
}

bool BodyParameters::LoadFromBinaryStream(std::istream& in) {
    float values[kStreamFloatCount];
    TorsoSurfaceModel::StreamBlock torso;
    std::string reason;
    // Every check happens before any member is written, so a refused stream leaves these
    // parameters as they were.
    if (!ParseStream(in, values, torso, reason)) {
        xnLogError(XN_LOG_MASK_ALL, "Calibration data not loaded: %s", reason.c_str());
        return false;
    }
    for (int i = 0; i < kStreamFloatCount; ++i) {
        this->*kStreamFloats[i] = values[i];
    }
    torsoModel.ApplyBlock(torso);
    calibrationInfo.calibrated = true;
    // A loaded calibration has no frame or sensor time, so it gets the same -1 and zero that Reset
    // gives; its resolution is INVALID and no status bits are set.
    calibrationInfo.calibrationFrame = -1;
    calibrationInfo.calibrationTime = SensorTime(0);
    calibrationInfo.calibrationContext.resolution = INVALID;
    calibrationInfo.status = 0;
    // The loaded radii and offsets stay; only the squares follow them.
    UpdateSquares();
    return true;
}

bool BodyParameters::SaveToBinaryStream(std::ostream& out) const {
    if (!calibrationInfo.calibrated) {
        return false;
    }
    // The bytes are gathered in a buffer so that they can be checked before anything reaches out.
    std::ostringstream block(std::ios::out | std::ios::binary);
    WriteRaw(block, static_cast<int32_t>(kStreamVersion));
    for (float BodyParameters::*member : kStreamFloats) {
        WriteRaw(block, this->*member);
    }
    const bool modelWritten = torsoModel.Write(block);
    const std::string bytes = block.str();
    if (modelWritten) {
        // What the loader would refuse is not written: such a file could
        // never be used again (a height measured off a floor found far
        // away, say, gives lengths beyond any body's).
        std::istringstream check(bytes, std::ios::in | std::ios::binary);
        float values[kStreamFloatCount];
        TorsoSurfaceModel::StreamBlock torso;
        std::string reason;
        if (!ParseStream(check, values, torso, reason)) {
            xnLogError(XN_LOG_MASK_ALL, "Calibration data not saved: %s", reason.c_str());
            return false;
        }
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // If the torso model's write failed, the bytes are still written, but the result is false.
    return modelWritten && static_cast<bool>(out);
}
