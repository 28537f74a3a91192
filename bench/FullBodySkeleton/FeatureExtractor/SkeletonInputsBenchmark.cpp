// The skeleton's per-frame preparation on captured inputs (SkeletonInputs.h):
// the driver's Update (hub, masks, containers, dilated depth map, label
// statistics, exterior-distance map) and the distance-from-edges maps at the
// hand-filter level, at 320x240 and 640x480 with one and three people, the
// skeleton at 160x120. Later skeleton components measure themselves on the
// same inputs.

#include <benchmark/benchmark.h>

#ifdef VELA_SKELETON_INPUTS

#include "SkeletonInputs.h"

namespace {

// Arguments: the stream's width (320 or 640) and the number of people.
void BM_SkeletonInputs(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    vela_bench::SkeletonInputs inputs(width, width * 3 / 4, static_cast<int>(state.range(1)), QQVGA);
    if (!inputs.Ready()) {
        state.SkipWithError(inputs.Error().c_str());
        return;
    }
    for (auto _ : state) {
        inputs.Next();
    }
    state.counters["user_pixels"] = inputs.UserPixels();
}
BENCHMARK(BM_SkeletonInputs)->Args({320, 1})->Args({320, 3})->Args({640, 1})->Args({640, 3})->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
