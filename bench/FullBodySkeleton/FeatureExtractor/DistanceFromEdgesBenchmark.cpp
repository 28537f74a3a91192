// The edge distances (Run) and the exterior distance of the skeleton at
// 160x120 and 320x240, on a rendered frame of two people side by side, both
// with active pipelines.

#include <benchmark/benchmark.h>

#ifdef VELA_SYNTHETIC_CAMERA

#include <string>

#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "RenderedLevel.h"

namespace {

const char kTwoPeople[] =
    "camera resolution=320x240\nwall z=4000\n"
    "person height=1750\n  at 0 pos=-200,2300 yaw=0\n"
    "person height=1700\n  at 0 pos=200,2300 yaw=0\n";

using skeleton_bench::RenderedLevel;

// Argument: the Resolution (2 QQVGA, 3 QVGA).
void BM_DistanceFromEdgesRun(benchmark::State& state) {
    const RenderedLevel level(static_cast<Resolution>(state.range(0)), kTwoPeople);
    if (!level.Ok()) {
        state.SkipWithError("the scene does not render");
        return;
    }
    DistanceFromEdges distances;
    for (auto _ : state) {
        distances.Run(level.Level());
        benchmark::DoNotOptimize(distances.LeftMap().Data());
    }
}
BENCHMARK(BM_DistanceFromEdgesRun)->Arg(QQVGA)->Arg(QVGA)->Unit(benchmark::kMicrosecond);

void BM_ExteriorDistance(benchmark::State& state) {
    const RenderedLevel level(static_cast<Resolution>(state.range(0)), kTwoPeople);
    if (!level.Ok()) {
        state.SkipWithError("the scene does not render");
        return;
    }
    DistanceFromEdges distances;
    Array2D<int> exterior;
    for (auto _ : state) {
        distances.ExteriorDistance(level.Level(), exterior);
        benchmark::DoNotOptimize(exterior.Data());
    }
}
BENCHMARK(BM_ExteriorDistance)->Arg(QQVGA)->Arg(QVGA)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
