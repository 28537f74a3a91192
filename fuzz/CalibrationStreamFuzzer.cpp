// The calibration data stream: a user's body dimensions and torso model with
// its distance field, as the skeleton loads it from a byte string, through a
// seekable and a forward-only stream, which must agree. A refused stream
// leaves the record as it was. A loaded record is used as the pipeline uses
// it: saved again (the bytes that were read), copied, and its torso model's
// field queried along its samples and rays from them.
// The feature extractor then loads the same bytes, from a string and from a
// file: a refused load must leave the user uncalibrated with its body
// dimensions not final, an accepted one calibrated and final, saving the
// bytes read; either way the user then runs frames of a painted scene,
// tracked and with pose detection on.
// Input: the stream's bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include <unistd.h>

#include <fstream>
#include <memory>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FuzzInput.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "XnAdapter/XnNodes.h"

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

// Depth levels QQQVGA to QVGA with a standing user (label 1) at 2 m
// before a wall, labels at QQVGA, as the driver's containers describe them.
class PaintedScene {
public:
    PaintedScene() {
        for (Resolution r : {QQQVGA, QQVGA, QVGA}) {
            const int w = g_nXRes[r];
            const int h = g_nYRes[r];
            m_depth[r].AllocateData(w, h);
            m_labels[r].AllocateData(w, h);
            m_mask[r].SetSize(h, w, false);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const bool user = x > w * 2 / 5 && x < w * 3 / 5 && y > h / 6;
                    m_depth[r].WritableData()[y * w + x] = user ? 2000 : 3500;
                    m_labels[r].WritableData()[y * w + x] = user ? 1 : 0;
                    m_mask[r](y, x) = user ? 255 : 0;
                }
            }
            m_converter[r].reset(new WorldPointConverter<float>(m_node, w, h));
            DepthMapContainer& level = containers[r];
            level.resolution = r;
            level.depthMap = &m_depth[r];
            level.converter = m_converter[r].get();
            level.imageBox = Box2D<int>(0, 0, w - 1, h - 1);
            if (r != QVGA) {
                level.labelMap = &m_labels[r];
                level.userMask = &m_mask[r];
            }
        }
        containers.labelLevel = QQVGA;
    }

    MultiResDepthMapContainer containers;

private:
    xn::DepthGenerator m_node;
    xn::DepthMetaData m_depth[7];
    xn::SceneMetaData m_labels[7];
    Array2D<uint8_t> m_mask[7];
    std::unique_ptr<WorldPointConverter<float>> m_converter[7];
};

// The file the file form loads, in the temporary folder.
const std::string& LoadFile() {
    static const std::string path = [] {
        const char* dir = getenv("TMPDIR");
        std::string pattern = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/vela-calib-XXXXXX";
        const int fd = mkstemp(&pattern[0]);
        if (fd >= 0) {
            close(fd);
        }
        return pattern;
    }();
    return path;
}

void LoadIntoExtractor(const std::string& bytes, bool loaded, size_t read, bool fromFile) {
    static PaintedScene scene;
    static FeatureExtractorSharedData shared;
    // One user for every input: the reset forgets the previous calibration.
    static FeatureExtractor extractor(nullptr, scene.containers, nullptr, shared, 1, nullptr, "", "");
    extractor.Reset();
    extractor.StartTracking();
    extractor.StartPoseDetection(FeatureExtractor::POSE_PSI);
    extractor.GetUserInfo().com = Vector3D<float>(0, 200, 2000);
    extractor.Update(1, SensorTime(33333), 0);
    bool accepted = false;
    if (fromFile) {
        std::ofstream(LoadFile().c_str(), std::ios::binary | std::ios::trunc) << bytes;
        accepted = extractor.LoadCalibrationFromFile(LoadFile());
    } else {
        accepted = extractor.LoadCalibration(bytes);
    }
    if (accepted != loaded || extractor.IsCalibrated() != loaded ||
        extractor.GetBodyParameters().torsoModel.valid != loaded || extractor.NeedToComputeFeatures() != loaded) {
        std::abort();
    }
    if (accepted) {
        std::string again;
        if (!extractor.SaveCalibration(again) || again != bytes.substr(0, read)) {
            std::abort();
        }
    }
    for (int frame = 2; frame <= 4; ++frame) {
        extractor.Update(frame, SensorTime(33333 * frame), 0);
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
    const size_t read = loaded ? static_cast<size_t>(in.tellg()) : 0;
    LoadIntoExtractor(bytes, loaded, read, false);
    LoadIntoExtractor(bytes, loaded, read, true);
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
    if (!record.SaveToBinaryStream(again) || again.str() != bytes.substr(0, read)) {
        std::abort();
    }
    const BodyParameters copy(record);
    Query(copy.torsoModel);
    std::ostringstream text;
    copy.Print(text);
    copy.torsoModel.WriteModel(text);
    return 0;
}
