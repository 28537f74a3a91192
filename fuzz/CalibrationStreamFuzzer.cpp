// The calibration data stream: a user's body dimensions and torso model with
// its distance field, as the skeleton loads it from a byte string, through a
// seekable and a forward-only stream, which must agree. A refused stream
// leaves the record as it was. A loaded record is used as the pipeline uses
// it: saved again (the bytes that were read), copied, and its torso model's
// field queried along its samples and rays from them.
// Input: the stream's bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FuzzInput.h"

namespace {

// Everything a load may change, saved as it would be if calibrated.
std::string Saved(const BodyParameters& b) {
    BodyParameters copy(b);
    copy.calibrationInfo.calibrated = true;
    copy.torsoModel.valid = true;
    std::ostringstream out(std::ios::binary);
    copy.SaveToBinaryStream(out);
    return out.str();
}

// Queries at and around the model's samples, as the torso fit makes them.
void Query(const TorsoSurfaceModel& model) {
    const ImplicitSurface& field = model.implicitSurface;
    for (int i = 0; i < model.pointSamplesFP.Size() && i < 64; ++i) {
        const Vector3D<int>& p = model.pointSamplesFP[i];
        const float d = field.GetSignedDistance(model.pointSamples[i]);
        const Vector3D<int> n = field.GetNormalFP(p);
        const Vector3D<int> cell = field.GetCellIfIntersectsInt(p);
        if (cell != Grid3D<float>::BadCell()) {
            const Vector3D<int>& closest = field.ClosestPoint()(cell.x, cell.y, cell.z);
            (void)closest;
        }
        int t = 0;
        const int start = d < 0 && d > -1e9f ? static_cast<int>(d) : 0;
        field.IntersectFP(Ray3D<int>(p, Vector3D<int>(-n.x, -n.y, -n.z)), start, t, 12);
        field.IntersectFP(Ray3D<int>(p, Vector3D<int>(4096, 0, 0)), -1, t, 12);
    }
    const Box3D<float>& box = model.boundingBox;
    for (const Vector3D<float>& q : {box.min, box.max, (box.min + box.max) / 2.0f}) {
        field.GetSignedDistance(q);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    BodyParameters record;
    record.SetFromHeight(1700);
    const std::string before = Saved(record);

    std::istringstream in(bytes, std::ios::binary);
    const bool loaded = record.LoadFromBinaryStream(in);
    vela_fuzz::ForwardOnlyStream forward(data, size);
    BodyParameters forwardRecord;
    forwardRecord.SetFromHeight(1700);
    if (forwardRecord.LoadFromBinaryStream(forward) != loaded || Saved(forwardRecord) != Saved(record)) {
        std::abort();
    }
    if (!loaded) {
        if (record.calibrationInfo.calibrated || record.torsoModel.valid || Saved(record) != before) {
            std::abort();
        }
        return 0;
    }
    if (!record.calibrationInfo.calibrated || !record.torsoModel.valid) {
        std::abort();
    }
    std::ostringstream again(std::ios::binary);
    if (!record.SaveToBinaryStream(again) || again.str() != bytes.substr(0, static_cast<size_t>(in.tellg()))) {
        std::abort();
    }
    const BodyParameters copy(record);
    Query(copy.torsoModel);
    std::ostringstream text;
    copy.Print(text);
    copy.torsoModel.WriteModel(text);
    return 0;
}
