// The edge distances (Run) and the exterior distance of the skeleton at
// 160x120 and 320x240, on a rendered frame of two people side by side, both
// with active pipelines.

#include <benchmark/benchmark.h>

#ifdef VELA_SYNTHETIC_CAMERA

#include <string>

#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "SceneRenderer/SceneRenderer.h"

namespace {

// A level made from the frame rendered at its size.
class RenderedLevel {
public:
    explicit RenderedLevel(Resolution resolution) : m_ok(false) {
        vela::scene::Scene scene;
        std::string error;
        if (!vela::scene::ParseScene("camera resolution=320x240\nwall z=4000\n"
                                     "person height=1750\n  at 0 pos=-200,2300 yaw=0\n"
                                     "person height=1700\n  at 0 pos=200,2300 yaw=0\n",
                                     "", scene, error)) {
            return;
        }
        vela::scene::SceneRenderer renderer(scene);
        const int width = g_nXRes[resolution];
        const int height = g_nYRes[resolution];
        if (!renderer.SetResolution(width, height)) {
            return;
        }
        vela::scene::RenderedFrame frame;
        renderer.Render(0, frame);
        m_depth.AllocateData(width, height);
        m_labels.AllocateData(width, height);
        m_mask.SetSize(height, width, false);
        for (int i = 0; i < width * height; ++i) {
            m_depth.WritableData()[i] = frame.depth[static_cast<size_t>(i)];
            m_labels.WritableData()[i] = frame.users[static_cast<size_t>(i)];
            m_mask.Data()[i] = frame.users[static_cast<size_t>(i)] != 0 ? 255 : 0;
        }
        m_level.resolution = resolution;
        m_level.depthMap = &m_depth;
        m_level.labelMap = &m_labels;
        m_level.userMask = &m_mask;
        m_level.imageBox = Box2D<int>(0, 1, width - 1, height - 1);
        m_ok = true;
    }

    bool Ok() const { return m_ok; }
    const DepthMapContainer& Level() const { return m_level; }

private:
    bool m_ok;
    xn::DepthMetaData m_depth;
    xn::SceneMetaData m_labels;
    Array2D<uint8_t> m_mask;
    DepthMapContainer m_level;
};

// Argument: the Resolution (2 QQVGA, 3 QVGA).
void BM_DistanceFromEdgesRun(benchmark::State& state) {
    const RenderedLevel level(static_cast<Resolution>(state.range(0)));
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
    const RenderedLevel level(static_cast<Resolution>(state.range(0)));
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
