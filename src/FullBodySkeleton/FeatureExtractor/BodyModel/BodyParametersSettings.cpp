/*
 * Fills body parameters from an INI file: the torso model's grid cell cap and the keyed
 * dimensions, each set to its default before its key is read, so that a missing or refused value
 * leaves the default in place. DimensionRange gives the bounds each dimension is checked against.
 * The cap is checked per axis and then as a total.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/SettingLimits.h"
#include "OSLayer/XnLog.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

const char* const kTorsoModel = "TorsoModel";
const char* const kCellCountKey = "MaxImplicitSurfaceGridCellCount";

}  // namespace

void BodyParameters::ReadAlgorithmParameters(const std::string& file, bool verbose) {
    const int fallback = TorsoSurfaceModel::kDefaultMaxCellCount;
    Vector3D<int>& cap = torsoModel.maxImplicitSurfaceGridCellCount;
    // The default is set first so that a missing key keeps it.
    cap = Vector3D<int>(fallback, fallback, fallback);
    ReadFromINI(file, kTorsoModel, kCellCountKey, cap, verbose);
    for (int axis = 0; axis < 3; ++axis) {
        // Each axis is checked on its own; only an out-of-range axis falls back, while the others
        // keep their read values.
        if (cap[axis] < 1 || cap[axis] > ImplicitSurface::kMaxCellsPerAxis) {
            xnLogWarning(XN_LOG_MASK_ALL, "%s: [%s] %s has %d cells on axis %d, not 1 to %d; %d stays on it",
                         file.c_str(), kTorsoModel, kCellCountKey, cap[axis], axis, ImplicitSurface::kMaxCellsPerAxis,
                         fallback);
            cap[axis] = fallback;
        }
    }
    // A field larger than a calibration stream may hold could be saved but
    // never loaded again.
    const int64_t cells = static_cast<int64_t>(cap.x) * cap.y * cap.z;
    if (cells > ImplicitSurface::kMaxCells) {
        xnLogWarning(XN_LOG_MASK_ALL, "%s: [%s] %s gives %lld cells, more than %d; %d stays on every axis",
                     file.c_str(), kTorsoModel, kCellCountKey, static_cast<long long>(cells), ImplicitSurface::kMaxCells,
                     fallback);
        // An oversized total resets all three axes, not just the largest one.
        cap = Vector3D<int>(fallback, fallback, fallback);
    }
}

void BodyParameters::DimensionRange(float BodyParameters::*member, float& lowest, float& highest) {
    // The factor, the spreads and the margin are bounded only by the float range, which accepts
    // any finite value.
    lowest = -FLT_MAX;
    highest = FLT_MAX;
    if (member == &BodyParameters::narrowLinesShoulderWidthFactor || member == &BodyParameters::heightSpread ||
        member == &BodyParameters::calibrationMargin || member == &BodyParameters::shoulderWidthSpread) {
        return;
    }
    // Every other dimension lies within plus or minus the millimetre limit.
    lowest = -setting_limits::kMillimetres;
    highest = setting_limits::kMillimetres;
    // The ten lengths, shoulder and hip width among them, also get a lower bound of 1.
    for (float BodyParameters::*length : kLengths) {
        if (member == length) {
            lowest = 1.0f;
        }
    }
}

void BodyParameters::ReadBodyParameters(const std::string& file, const std::string& section, bool verbose) {
    struct Entry {
        float BodyParameters::*member;
        const char* key;
        float fallback;
    };
    // In reading order.
    static const Entry kEntries[] = {
        {&BodyParameters::height, "Height", 1800.0f},
        {&BodyParameters::shoulderWidth, "ShoulderWidth", 350.0f},
        {&BodyParameters::hipWidth, "HipWidth", 250.0f},
        {&BodyParameters::torsoHeight, "TorsoHeight", 500.0f},
        {&BodyParameters::upperArmLength, "UpperArmLength", 300.0f},
        {&BodyParameters::lowerArmLength, "LowerArmLength", 300.0f},
        {&BodyParameters::upperLegLength, "UpperLegLength", 420.0f},
        {&BodyParameters::lowerLegLength, "LowerLegLength", 480.0f},
        {&BodyParameters::headHeight, "HeadHeight", 250.0f},
        {&BodyParameters::minHeadRadius, "MinHeadRadius", 50.0f},
        {&BodyParameters::maxHeadRadius, "MaxHeadRadius", 200.0f},
        {&BodyParameters::neckHeight, "NeckHeight", 100.0f},
        {&BodyParameters::headSurfaceOffset, "HeadSurfaceOffset", 100.0f},
        {&BodyParameters::defaultTorsoWidth, "DefaultTorsoWidth", 400.0f},
        {&BodyParameters::defaultTorsoFrontRadius, "DefaultTorsoFrontRadius", 100.0f},
        {&BodyParameters::defaultTorsoBackRadius, "DefaultTorsoBackRadius", 100.0f},
        {&BodyParameters::upperArmRadius, "UpperArmRadius", 50.0f},
        {&BodyParameters::lowerArmRadius, "LowerArmRadius", 50.0f},
        {&BodyParameters::upperLegRadius, "UpperLegRadius", 100.0f},
        {&BodyParameters::lowerLegRadius, "LowerLegRadius", 80.0f},
        {&BodyParameters::upperLegSurfaceOffset, "UpperLegSurfaceOffset", 0.0f},
        {&BodyParameters::lowerLegSurfaceOffset, "LowerLegSurfaceOffset", 0.0f},
        {&BodyParameters::narrowLinesShoulderWidthFactor, "NarrowLinesShoulderWidthFactor", 0.7f},
    };
    for (const Entry& entry : kEntries) {
        float lowest = 0.0f;
        float highest = 0.0f;
        DimensionRange(entry.member, lowest, highest);
        // The default is written before the read, so a missing key or an out-of-range value leaves
        // it.
        this->*entry.member = entry.fallback;
        ReadFromINIInRange(file, section, entry.key, this->*entry.member, lowest, highest, verbose);
    }
    // Only the squares are refreshed, not SetPrecomputed, so the configured radii, head values and
    // offsets stay exactly as read.
    UpdateSquares();
}
