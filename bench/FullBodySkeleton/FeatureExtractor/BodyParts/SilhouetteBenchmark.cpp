// The silhouette's filters per frame at 160x120 and 320x240 on a rendered
// frame of a person with the arms held out: the hand filter's narrow-line
// map (the default mode), the full hand filter, and the medial axis with
// its extreme points. The edge distances are made once, outside the timing,
// as the driver makes them before any user runs.

#include <benchmark/benchmark.h>

#ifdef VELA_SYNTHETIC_CAMERA

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/HandFilter.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/MedialAxis.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "../RenderedLevel.h"

namespace {

const char kArmsOut[] =
    "camera resolution=320x240\nwall z=4500\n"
    "person height=1750\n  at 0 pos=0,2600 yaw=0\n  pose 0 tpose\n";

// The level, its edge distances and the person's frame context.
struct Silhouette {
    explicit Silhouette(Resolution resolution) : level(resolution, kArmsOut), user(body, motion, 1) {
        body.SetFromHeight(1750.0f);
        body.narrowLinesShoulderWidthFactor = 0.7f;
        if (level.Ok()) {
            level.UserStatistics(1, user.boundsPix[resolution], user.com);
            edges.Run(level.Level());
        }
    }
    skeleton_bench::RenderedLevel level;
    BodyParameters body;
    MotionModel motion;
    UserInfo user;
    DistanceFromEdges edges;
};

// Argument: the Resolution (2 QQVGA, 3 QVGA); the second: the full filter.
void BM_HandFilter(benchmark::State& state) {
    const Silhouette s(static_cast<Resolution>(state.range(0)));
    if (!s.level.Ok()) {
        state.SkipWithError("the scene does not render");
        return;
    }
    const bool full = state.range(1) != 0;
    HandFilter filter(s.edges);
    for (auto _ : state) {
        filter.Run(s.level.Level(), s.user, full);
        benchmark::DoNotOptimize(filter.narrowLinesMap.Data());
    }
}
BENCHMARK(BM_HandFilter)->Args({QQVGA, 0})->Args({QVGA, 0})->Args({QQVGA, 1})->Args({QVGA, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_MedialAxis(benchmark::State& state) {
    const Silhouette s(static_cast<Resolution>(state.range(0)));
    if (!s.level.Ok()) {
        state.SkipWithError("the scene does not render");
        return;
    }
    MedialAxis axis(s.edges);
    Array<ExtremePointInfo> points;
    for (auto _ : state) {
        axis.Run(s.level.Level(), s.user);
        points.Clear();
        axis.GetExtremePoints(points);
        benchmark::DoNotOptimize(points.Data());
    }
    state.counters["points"] = points.Size();
}
BENCHMARK(BM_MedialAxis)->Arg(QQVGA)->Arg(QVGA)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
