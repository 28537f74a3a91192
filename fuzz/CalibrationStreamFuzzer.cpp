// The calibration data stream: a user's body dimensions and torso model with
// its distance field, as the skeleton loads it from a byte string, through a
// seekable and a forward-only stream, which must agree. A refused stream
// leaves the record as it was. A loaded record is used as the pipeline uses
// it: saved again (the bytes that were read), copied, and its torso model's
// field queried along its samples and rays from them.
// The feature extractor then loads the same bytes, from a string and from a
// file: a refused load must leave the user uncalibrated with its body
// dimensions not final, an accepted one calibrated and final, saving the
// bytes read; either way the user then runs frames of a painted person,
// tracked and with pose detection on, from a previous pose where the person
// stands, so that a calibrated user's frames fit the loaded torso to the
// depth map. A frame that takes more than a second of the thread's CPU time
// is a finding (CPU time, not the clock: on a loaded machine a frame's wall
// time says nothing about its work).
// Input: the stream's bytes.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FuzzInput.h"
#include "NACommon/NACommonData.h"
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

// Depth levels QQQVGA to QVGA with a person standing 2 m before a wall at
// 3.5 m (label 1: head, neck, torso, arms and legs), labels at QQQVGA and
// QQVGA, as the driver's containers describe them; and the user's frame
// context as the driver would fill it.
class PaintedScene {
public:
    PaintedScene() {
        hub.SetImageBorders();
        for (Resolution r : {QQQVGA, QQVGA, QVGA}) {
            const int w = g_nXRes[r];
            const int h = g_nYRes[r];
            m_depth[r].AllocateData(w, h);
            m_labels[r].AllocateData(w, h);
            m_mask[r].SetSize(h, w, false);
            Box2D<int> box;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const int part = PartAt((x + 0.5f) / w, (y + 0.5f) / h);
                    const bool user = part != 0;
                    m_depth[r].WritableData()[y * w + x] =
                        static_cast<uint16_t>(part == 2 ? kPersonDepth - 50 : (user ? kPersonDepth : 3500));
                    m_labels[r].WritableData()[y * w + x] = user ? 1 : 0;
                    m_mask[r](y, x) = user ? 255 : 0;
                    if (user) {
                        box = Box2D<int>(std::min(box.min.x, x), std::min(box.min.y, y), std::max(box.max.x, x),
                                         std::max(box.max.y, y));
                    }
                }
            }
            m_boxes[r] = box;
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

    // The user's centre, boxes and depth range, as the driver's label
    // statistics give them.
    void Describe(UserInfo& user) const {
        for (Resolution r : {QQQVGA, QQVGA, QVGA}) {
            user.boundsPix[r] = m_boxes[r];
        }
        const WorldPointConverter<float>& converter = *m_converter[QQVGA];
        const Box2D<int>& box = m_boxes[QQVGA];
        const Vector3D<float> low = converter.WorldPt(Vector3D<float>(box.min.x, box.max.y, kPersonDepth));
        const Vector3D<float> high = converter.WorldPt(Vector3D<float>(box.max.x, box.min.y, kPersonDepth));
        user.boundsRW = Box3D<float>(Vector3D<float>(std::min(low.x, high.x), std::min(low.y, high.y), kPersonDepth),
                                     Vector3D<float>(std::max(low.x, high.x), std::max(low.y, high.y), kPersonDepth));
        user.depthBounds = Box1D<int>(kPersonDepth, kPersonDepth);
        user.com = user.labelCom = At(0.5f, 0.45f, kPersonDepth);
    }

    // The world point of a place of the image (fractions of its sides).
    Vector3D<float> At(float u, float v, float depth) const {
        return m_converter[QVGA]->WorldPt(Vector3D<float>(u * g_nXRes[QVGA], v * g_nYRes[QVGA], depth));
    }

    // The frame's hub, which the head tracker reads.
    NACommonData hub;
    MultiResDepthMapContainer containers;

private:
    static constexpr int kPersonDepth = 2000;

    // 0 background, 1 body, 2 head (50 mm before the body).
    static int PartAt(float u, float v) {
        const float hu = (u - 0.5f) / 0.035f;
        const float hv = (v - 0.18f) / 0.05f;
        if (hu * hu + hv * hv <= 1.0f) {
            return 2;
        }
        const bool neck = std::fabs(u - 0.5f) < 0.015f && v >= 0.22f && v < 0.27f;
        const bool torso = u > 0.42f && u < 0.58f && v >= 0.27f && v < 0.6f;
        const bool arms = ((u > 0.36f && u < 0.41f) || (u > 0.59f && u < 0.64f)) && v > 0.28f && v < 0.58f;
        const bool legs = ((u > 0.43f && u < 0.49f) || (u > 0.51f && u < 0.57f)) && v >= 0.6f && v < 0.97f;
        return neck || torso || arms || legs ? 1 : 0;
    }

    xn::DepthGenerator m_node;
    xn::DepthMetaData m_depth[7];
    xn::SceneMetaData m_labels[7];
    Array2D<uint8_t> m_mask[7];
    Box2D<int> m_boxes[7];
    std::unique_ptr<WorldPointConverter<float>> m_converter[7];
};

// The user of the painted scene, whose previous frame's pose stood where the
// painted person stands, so that a frame of a calibrated user goes through
// the torso fit.
class PaintedUser : public FeatureExtractor {
public:
    PaintedUser(PaintedScene& scene, FeatureExtractorSharedData& shared)
        : FeatureExtractor(&scene.hub, scene.containers, nullptr, shared, 1, nullptr, "", ""), m_scene(scene) {}

    // One frame, timed: a frame that takes more than kFrameBound seconds of
    // CPU time is a finding (a calibration that stalls the tracker).
    void Frame(int frame) {
        m_scene.Describe(GetUserInfo());
        Pose pose;
        pose.SetTorso(Frame3D<float>(m_scene.At(0.5f, 0.43f, 2100.0f), Matrix3X3<float>::Identity()), 1.0f);
        pose.headValid = true;
        pose.head = m_scene.At(0.5f, 0.18f, 1950.0f);
        pose.ComputeAccelerationStructures();
        pose.SetFPFromDouble();
        // The previous frame's choice, as the frame takes it over.
        m_candidates.poses.Clear();
        m_candidates.ranked.Clear();
        PoseCandidateInfo& candidate = m_candidates.poses.Push();
        candidate = PoseCandidateInfo();
        candidate.pose = pose;
        // The head the head tracker starts from: without it the head counts
        // as lost and the fit takes no ray through the torso.
        candidate.head.position = pose.head;
        candidate.head.radius = 12.0f;
        m_bestPose = &candidate;
        const double start = ThreadSeconds();
        Update(frame, SensorTime(33333 * frame), 0);
        const double took = ThreadSeconds() - start;
        if (took > kFrameBound) {
            std::fprintf(stderr, "frame %d of a loaded calibration took %.2f s of CPU time\n", frame, took);
            std::abort();
        }
    }

private:
    // Far above a frame under the sanitizers (tens of milliseconds).
    static constexpr double kFrameBound = 1.0;

    // The CPU time this thread has used, in seconds.
    static double ThreadSeconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
    }

    PaintedScene& m_scene;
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
    static PaintedUser extractor(scene, shared);
    extractor.Reset();
    extractor.StartTracking();
    extractor.StartPoseDetection(FeatureExtractor::POSE_PSI);
    extractor.Frame(1);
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
        extractor.Frame(frame);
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
