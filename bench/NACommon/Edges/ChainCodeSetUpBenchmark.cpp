// What the skeleton pipeline pays for the chain-code detectors it holds but
// never runs: the driver's chain-code edge detector for 160x120, built and
// released, and each feature extractor's ridge detector, built, initialised
// for 160x120 and released.

#include <benchmark/benchmark.h>

#include "NACommon/Edges/Edges.h"
#include "NACommon/Edges/Ridges.h"

namespace {

void BM_EdgesConstruction(benchmark::State& state) {
    for (auto _ : state) {
        Edges edges(QQVGA);
        benchmark::DoNotOptimize(edges.edges.Capacity());
    }
}
BENCHMARK(BM_EdgesConstruction)->Unit(benchmark::kMicrosecond);

void BM_RidgesConstructionAndInitialize(benchmark::State& state) {
    RidgesConfiguration config;
    config.chainThreshold = 3;
    config.ridgeDepth = 20;
    config.wallStep = 20;
    for (auto _ : state) {
        Ridges ridges;
        benchmark::DoNotOptimize(ridges.Initialize(config, 160, 120, nullptr, nullptr, nullptr));
    }
}
BENCHMARK(BM_RidgesConstructionAndInitialize)->Unit(benchmark::kMicrosecond);

}  // namespace
