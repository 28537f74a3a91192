// One frame of the per-user depth-edge detector at 160x120 on captured
// inputs (SkeletonInputs.h: rendered people standing, 320x240 stream), for
// one and three people, every person with a detector of their own.

#include <benchmark/benchmark.h>

#ifdef VELA_SKELETON_INPUTS

#include <memory>
#include <vector>

#include "NACommon/Edges/EdgesOld.h"
#include "SkeletonInputs.h"

namespace {

// Argument: the number of people.
void BM_EdgesOldUpdate(benchmark::State& state) {
    const int people = static_cast<int>(state.range(0));
    vela_bench::SkeletonInputs inputs(320, 240, people, QQVGA);
    if (!inputs.Ready()) {
        state.SkipWithError(inputs.Error().c_str());
        return;
    }
    std::vector<std::unique_ptr<EdgesOld>> detectors;
    for (int id = 1; id <= people; ++id) {
        detectors.emplace_back(new EdgesOld(QQVGA));
        if (!detectors.back()->Initialize(&inputs.Hub())) {
            state.SkipWithError("the detector does not initialise");
            return;
        }
    }
    long segments = 0;
    long updates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        inputs.Next();
        state.ResumeTiming();
        const DepthMapContainer& level = inputs.Driver().GetContainers()[QQVGA];
        for (int id = 1; id <= people; ++id) {
            const UserLabelInfo& info = inputs.Driver().GetUserLabelInfo(id);
            EdgesOld& detector = *detectors[static_cast<size_t>(id - 1)];
            detector.Update(info.boundsPix[QQVGA], *level.labelMap, id, static_cast<int>(info.com.z));
            segments += detector.SegmentCount();
            ++updates;
        }
    }
    state.counters["segments_per_user"] = updates > 0 ? static_cast<double>(segments) / updates : 0.0;
}
BENCHMARK(BM_EdgesOldUpdate)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
