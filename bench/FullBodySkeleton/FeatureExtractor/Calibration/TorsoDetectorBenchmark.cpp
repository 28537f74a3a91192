// The torso detector per frame at 160x120, as the feature extractor runs it
// on the hand filter's level: Run with the axes, on a rendered person in the
// calibration pose at 3 m. The edge distances and the hand filter's
// narrow-line map are made once, outside the timing, as the pipeline makes
// them before the detector.

#include <benchmark/benchmark.h>

#ifdef VELA_SYNTHETIC_CAMERA

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/HandFilter.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoDetector.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "../RenderedLevel.h"

namespace {

const char kCalibrationPose[] =
    "camera resolution=160x120 elevation=1100 tilt=5\nwall z=4500\n"
    "person height=1750 girth=1.5\n  at 0 pos=0,3000 yaw=0\n  pose 0 psi\n";

void BM_TorsoDetectorRun(benchmark::State& state) {
    const skeleton_bench::RenderedLevel level(QQVGA, kCalibrationPose);
    if (!level.Ok()) {
        state.SkipWithError("the scene does not render");
        return;
    }
    BodyParameters body;
    body.SetFromHeight(1750.0f);
    body.narrowLinesShoulderWidthFactor = 0.7f;
    MotionModel motion;
    UserInfo user(body, motion, 1);
    level.UserStatistics(1, user.boundsPix[QQVGA], user.com);
    DistanceFromEdges edges;
    edges.Run(level.Level());
    HandFilter filter(edges);
    filter.Run(level.Level(), user, false);
    TorsoDetector detector(body, filter);
    for (auto _ : state) {
        detector.Run(level.Level(), user, true);
        benchmark::DoNotOptimize(detector.torsoAxesFrame.m_origin.z);
    }
    const Box2D<int>& box = detector.detectedTorsoBox;
    state.counters["box_columns"] = box.max.x - box.min.x + 1;
    state.counters["box_rows"] = box.max.y - box.min.y + 1;
}
BENCHMARK(BM_TorsoDetectorRun)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
