// One call of the learned path's edge detector for one rendered person
// standing (the skeleton benchmarks' captured inputs, 320x240 stream), at
// QQVGA and at QVGA.

#include <benchmark/benchmark.h>

#ifdef VELA_SKELETON_INPUTS

#include <algorithm>

#include "../FullBodySkeleton/FeatureExtractor/SkeletonInputs.h"
#include "LearnedSkeleton/Edges_for_LBS.h"

namespace {

// Argument: the working resolution.
void BM_LBSEdgesUpdate(benchmark::State& state) {
    const Resolution level = static_cast<Resolution>(state.range(0));
    vela_bench::SkeletonInputs inputs(320, 240, 1, level);
    if (!inputs.Ready()) {
        state.SkipWithError(inputs.Error().c_str());
        return;
    }
    // As the estimator's engine binds: the hub's maps at the working
    // resolution.
    NACommonData& hub = inputs.Hub();
    LBSEdges edges(level);
    if (hub.m_pDepthGenerator == nullptr || !hub.Initialize(*hub.m_pDepthGenerator, level, nullptr, nullptr) ||
        !edges.Initialize(&hub)) {
        state.SkipWithError("the detector does not initialise");
        return;
    }
    const int w = g_nXRes[level];
    const int h = g_nYRes[level];
    long pixels = 0;
    long updates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        inputs.Next();
        inputs.Hub().SetImageBorders(level);
        const UserLabelInfo& info = inputs.Driver().GetUserLabelInfo(1);
        const Box2D<int>& b = info.boundsPix[level];
        const Box2D<int> box(std::max(b.min.x - 1, 1), std::max(b.min.y - 1, 1), std::min(b.max.x + 1, w - 1),
                             std::min(b.max.y + 1, h - 1));
        const xn::SceneMetaData& labels = *inputs.Driver().GetContainers()[level].labelMap;
        state.ResumeTiming();
        edges.Update(box, labels, 1, static_cast<int>(info.com.z));
        for (int e = 1; e < edges.EdgeCount(); ++e) {
            pixels += edges.GetEdge(e).length;
        }
        ++updates;
    }
    state.counters["kept_pixels"] = updates > 0 ? static_cast<double>(pixels) / updates : 0.0;
}
BENCHMARK(BM_LBSEdgesUpdate)->Arg(QQVGA)->Arg(QVGA)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
