// Start-up of the learned estimator's engine on a database of 100,000 random
// entries: building the nearest-neighbour index (the first start) against
// loading it from the cache beside the database (every later start).

#include <benchmark/benchmark.h>

#ifdef VELA_LBD_WRITER

#include <cstdlib>
#include <filesystem>
#include <string>

#include "LbdWriter/LbdFixtures.h"
#include "LearnedSkeleton/LBSEngine.h"

namespace {

// The files, written once into a temporary folder removed at exit.
struct StartFiles {
    std::string dir, parameters, database, index;
    bool ok = false;

    StartFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vela-lbs-bench-XXXXXX").string();
        if (mkdtemp(&pattern[0]) == nullptr) return;
        dir = pattern;
        parameters = dir + "/params";
        database = dir + "/base.lbd";
        index = dir + "/base.idx";
        ok = vela_lbd::Save(parameters + "1.lbd", vela_lbd::Bytes(vela_lbd::MinimalParameters())) &&
             vela_lbd::Save(database, vela_lbd::Bytes(vela_lbd::RandomDatabase(100000, 2000, 8, 0.0017f, 1)));
    }
    ~StartFiles() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

StartFiles& Files() {
    static StartFiles files;
    return files;
}

void Start(benchmark::State& state, bool keepIndex) {
    StartFiles& f = Files();
    if (!f.ok) {
        state.SkipWithError("the files can't be written");
        return;
    }
    for (auto _ : state) {
        if (!keepIndex) {
            state.PauseTiming();
            std::filesystem::remove(f.index);
            state.ResumeTiming();
        }
        auto engine = LBSEngine::Create(nullptr, QVGA);
        if (!engine->Initialize(f.parameters.c_str(), f.database.c_str(), true)) {
            state.SkipWithError(engine->LastError().c_str());
            return;
        }
        if (engine->IndexBuiltThisRun() == keepIndex) {
            state.SkipWithError("the index was not loaded");
            return;
        }
        benchmark::DoNotOptimize(engine.get());
    }
}

void BM_LBSEngineStartBuildingTheIndex(benchmark::State& state) { Start(state, false); }
void BM_LBSEngineStartLoadingTheIndex(benchmark::State& state) {
    // The cache exists from the first start on.
    if (!std::filesystem::exists(Files().index)) {
        auto engine = LBSEngine::Create(nullptr, QVGA);
        engine->Initialize(Files().parameters.c_str(), Files().database.c_str(), true);
    }
    Start(state, true);
}

BENCHMARK(BM_LBSEngineStartBuildingTheIndex)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LBSEngineStartLoadingTheIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

#endif
