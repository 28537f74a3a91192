// Benchmarks that end in an error in each way the library lets one, and one
// that measures: the shared main must fail a program for every one of the
// former and for none of the latter (CMakeLists.txt runs them one by one).

#include <benchmark/benchmark.h>

namespace {

void BM_Measures(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(state.iterations());
    }
}
BENCHMARK(BM_Measures)->Iterations(10);

void BM_ErrorBeforeLoop(benchmark::State& state) {
    state.SkipWithError("set up failed");
}
BENCHMARK(BM_ErrorBeforeLoop);

void BM_ErrorInLoop(benchmark::State& state) {
    int frame = 0;
    for (auto _ : state) {
        if (++frame == 3) {
            state.SkipWithError("a measured frame failed");
            break;
        }
    }
}
BENCHMARK(BM_ErrorInLoop)->Iterations(10);

void BM_ErrorAfterLoop(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(state.iterations());
    }
    state.SkipWithError("the measured frames were wrong");
}
BENCHMARK(BM_ErrorAfterLoop)->Iterations(10);

// Only the second thread fails.
void BM_ErrorInOneThread(benchmark::State& state) {
    if (state.thread_index() == 1) {
        state.SkipWithError("one thread failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(state.iterations());
    }
}
BENCHMARK(BM_ErrorInOneThread)->Threads(2)->Iterations(10);

// Only the second of its runs fails: with repetitions and their aggregates
// alone reported, the failed repetition is not shown on its own.
void BM_ErrorInOneRepetition(benchmark::State& state) {
    static int runs = 0;
    const bool fail = ++runs == 2;
    for (auto _ : state) {
        if (fail) {
            state.SkipWithError("one repetition failed");
            break;
        }
    }
}
BENCHMARK(BM_ErrorInOneRepetition)->Iterations(10);

// As above, with the aggregates alone asked for by the registration, which
// the flags do not override: the library never hands over the failed run.
void BM_ErrorHiddenByReport(benchmark::State& state) {
    BM_ErrorInOneRepetition(state);
}
BENCHMARK(BM_ErrorHiddenByReport)->Iterations(10)->Repetitions(3)->ReportAggregatesOnly();

void BM_ErrorHiddenByDisplay(benchmark::State& state) {
    BM_ErrorInOneRepetition(state);
}
BENCHMARK(BM_ErrorHiddenByDisplay)->Iterations(10)->Repetitions(3)->DisplayAggregatesOnly();

}  // namespace
