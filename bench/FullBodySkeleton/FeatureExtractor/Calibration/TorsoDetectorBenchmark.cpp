// The torso detector per frame at 160x120, as the feature extractor runs it
// on the hand filter's level: Run with the axes, on a rendered person in the
// calibration pose at 3 m. The edge distances and the hand filter's
// narrow-line map are made once, outside the timing, as the pipeline makes
// them before the detector. Then stage 1 of the torso model extraction on
// the detector's mask, the work of the calibration frame itself.

#include <benchmark/benchmark.h>

#include <algorithm>

#ifdef VELA_SYNTHETIC_CAMERA

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/CalibrationInfo.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/HandFilter.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoDetector.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "../RenderedLevel.h"

namespace {

const char kCalibrationPose[] =
    "camera resolution=160x120 elevation=1100 tilt=5\nwall z=4500\n"
    "person height=1750 girth=1.5\n  at 0 pos=0,3000 yaw=0\n  pose 0 psi\n";

// The rendered user with the edge distances and the narrow-line map made,
// ready for the torso detector.
struct CalibrationFrame {
    CalibrationFrame() : level(QQVGA, kCalibrationPose), user(body, motion, 1), filter(edges), detector(body, filter) {
        body.SetFromHeight(1750.0f);
        body.narrowLinesShoulderWidthFactor = 0.7f;
        if (!level.Ok()) {
            return;
        }
        level.UserStatistics(1, user.boundsPix[QQVGA], user.com);
        edges.Run(level.Level());
        filter.Run(level.Level(), user, false);
    }
    const skeleton_bench::RenderedLevel level;
    BodyParameters body;
    MotionModel motion;
    UserInfo user;
    DistanceFromEdges edges;
    HandFilter filter;
    TorsoDetector detector;
};

void BM_TorsoDetectorRun(benchmark::State& state) {
    CalibrationFrame f;
    if (!f.level.Ok()) {
        state.SkipWithError("the scene does not render");
        return;
    }
    TorsoDetector& detector = f.detector;
    for (auto _ : state) {
        detector.Run(f.level.Level(), f.user, true);
        benchmark::DoNotOptimize(detector.torsoAxesFrame.m_origin.z);
    }
    const Box2D<int>& box = detector.detectedTorsoBox;
    state.counters["box_columns"] = box.max.x - box.min.x + 1;
    state.counters["box_rows"] = box.max.y - box.min.y + 1;
}
BENCHMARK(BM_TorsoDetectorRun)->Unit(benchmark::kMicrosecond);

// The head candidate the head finder would give: the user's topmost pixel
// in the box's middle column, three rows down (on the face, not its edge).
HeadCandidate HeadFromTheTop(const DepthMapContainer& level, const Box2D<int>& box) {
    HeadCandidate head;
    const int col = (box.min.x + box.max.x) / 2;
    for (int row = box.min.y; row <= box.max.y; ++row) {
        if ((*level.labelMap)(col, row) == 1) {
            head.position = level.converter->WorldPt(*level.depthMap, Vector2D<int>(col, row + 3));
            break;
        }
    }
    return head;
}

void BM_TorsoExtractionStage1(benchmark::State& state) {
    CalibrationFrame f;
    if (!f.level.Ok()) {
        state.SkipWithError("the scene does not render");
        return;
    }
    const DepthMapContainer& level = f.level.Level();
    const UserInfo& user = f.user;
    const TorsoDetector& detector = f.detector;
    f.detector.Run(level, user, true);
    Array<HeadCandidate> heads;
    heads.Push(HeadFromTheTop(level, user.boundsPix[QQVGA]));
    TorsoFitting fitting(f.body);
    TorsoModelCreator creator(nullptr);
    TorsoSurfaceModel model;
    CalibrationInfo record;
    int result = 0;
    for (auto _ : state) {
        record.status = 0;
        result = creator.ExtractTorsoSurfaceModelStage1(level, user, fitting, detector.detectedTorsoMask,
                                                        detector.detectedTorsoBox, heads, model, record, nullptr);
        benchmark::DoNotOptimize(model.boundingSphereRadius);
    }
    if (result != TorsoModelCreator::DONE) {
        state.SkipWithError("stage 1 fails on the scene");
        return;
    }
    state.counters["torso_mask_columns"] = creator.torsoMaskBox.max.x - creator.torsoMaskBox.min.x + 1;
    state.counters["largest_half_width_mm"] = *std::max_element(&model.halfWidth[0], &model.halfWidth[0] + 20);
}
BENCHMARK(BM_TorsoExtractionStage1)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
