// The torso model's distance field: the whole field in one call, each call
// of the staged computation (one step per frame while the calibration is
// staged), and the torso fit's per-sample queries. The torso: 20 slices of
// 30 mm, 260 to 360 mm wide and 180 to 210 mm deep, in 30/30/25 mm cells
// with the fit's 100 mm margin: 19 x 27 x 17 cells.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoSurfaceModel.h"
#include "FullBodySkeleton/FeatureExtractor/Globals.h"

namespace {

constexpr float kMargin = 100.0f;

TorsoSurfaceModel RealisticTorso() {
    TorsoSurfaceModel model;
    model.InitializeSlices(20, Box1D<float>(-250, 350));
    for (int k = 0; k < 20; ++k) {
        const float t = static_cast<float>(k) / 19.0f;
        model.halfWidth[k] = 130 + 50 * t;
        model.frontRadius[k] = 115 - 25 * t;
        model.backRadius[k] = 95 - 30 * t;
    }
    model.ComputeBoundingBox();
    model.ComputeBoundingSphere();
    model.ComputePointSamples(10, 10);
    return model;
}

void BM_TorsoFieldInOneCall(benchmark::State& state) {
    TorsoSurfaceModel model = RealisticTorso();
    for (auto _ : state) {
        model.ComputeImplicitSurface(kMargin);
        benchmark::DoNotOptimize(model.implicitSurface.SignedDistance().Data());
    }
    const Vector3D<int>& n = model.implicitSurface.Grid().m_cellCount;
    state.counters["cells"] = n.x * n.y * n.z;
}
BENCHMARK(BM_TorsoFieldInOneCall)->Unit(benchmark::kMicrosecond);

// Call `call` of the staged field (1 to 13 with the switch on, 1 to 2 with
// it off), timed alone.
void BM_TorsoFieldStagedCall(benchmark::State& state) {
    const bool oneStepPerCall = state.range(0) != 0;
    const int call = static_cast<int>(state.range(1));
    const bool previous = g_asyncCalibrationEnabled;
    g_asyncCalibrationEnabled = oneStepPerCall;
    TorsoSurfaceModel model = RealisticTorso();
    for (auto _ : state) {
        state.PauseTiming();
        model.ResetStagedComputation();
        for (int i = 1; i < call; ++i) {
            model.ComputeImplicitSurfaceAsync(kMargin);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(model.ComputeImplicitSurfaceAsync(kMargin));
    }
    g_asyncCalibrationEnabled = previous;
}
BENCHMARK(BM_TorsoFieldStagedCall)
    ->ArgNames({"stepped", "call"})
    ->ArgsProduct({{1}, benchmark::CreateDenseRange(1, 13, 1)})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Unit(benchmark::kMicrosecond);

// Points the torso fit asks about: the model's samples moved by up to 60 mm.
struct Queries {
    TorsoSurfaceModel model = RealisticTorso();
    std::vector<Vector3D<float>> points;
    std::vector<Vector3D<int>> pointsFP;
    std::vector<Vector3D<int>> inwards;
    std::vector<int> starts;

    Queries() {
        model.ComputeImplicitSurface(kMargin);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> offset(-60, 60);
        for (int i = 0; i < 1024; ++i) {
            const Vector3D<float>& s = model.pointSamples[i % model.pointSamples.Size()];
            const Vector3D<float> p = s + Vector3D<float>(offset(random), offset(random), offset(random));
            points.push_back(p);
            pointsFP.push_back(p.Round());
            // Rays from inside along the outward normal, as the fit casts them.
            const Vector3D<float> inside = s * 0.6f;
            const Vector3D<int> origin = inside.Round();
            inwards.push_back(origin);
            starts.push_back(std::min(0, static_cast<int>(model.implicitSurface.GetSignedDistance(inside))));
        }
    }
};

void BM_GetSignedDistance(benchmark::State& state) {
    static const Queries q;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(q.model.implicitSurface.GetSignedDistance(q.points[i++ & 1023]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetSignedDistance);

void BM_GetNormalFP(benchmark::State& state) {
    static const Queries q;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(q.model.implicitSurface.GetNormalFP(q.pointsFP[i++ & 1023]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetNormalFP);

void BM_IntersectFP(benchmark::State& state) {
    static const Queries q;
    const ImplicitSurface& field = q.model.implicitSurface;
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ & 1023;
        const Vector3D<int> n = field.GetNormalFP(q.inwards[k]);
        int t = 0;
        benchmark::DoNotOptimize(field.IntersectFP(Ray3D<int>(q.inwards[k], n), q.starts[k], t, 12));
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntersectFP);

}  // namespace
