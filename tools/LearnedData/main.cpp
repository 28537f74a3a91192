// vela-learned-data: makes the learned estimator's parameter files and
// database from rendered training scenes (README.md).
//   vela-learned-data --out DIR [--seed N] [--scenes N] [--frames N] [--step N]
//                     [--entries N] [--skip N] [--workers N] [--no-index]
//                     [--max-wrapped SHARE] [--shipped | --fixture]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LearnedData/LearnedDataRun.h"

namespace {

// Prints the synopsis to stderr and returns 2, the exit status main gives for every malformed
// command line (exit 1 is kept for a failed run).
int Usage() {
    std::fprintf(stderr,
                 "usage: vela-learned-data --out DIR [--shipped | --fixture] [--seed N] [--scenes N] [--frames N]\n"
                 "                         [--step N] [--entries N] [--skip N] [--workers N] [--no-index]\n"
                 "                         [--max-wrapped SHARE]\n");
    return 2;
}

// True only when the whole text is a decimal integer inside lo .. hi inclusive: "12x" fails
// because strtoll stops at 'x', and "" fails because end stays at text. `value` is written even
// when the answer is false.
bool Number(const char* text, long long lo, long long hi, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && value >= lo && value <= hi;
}

// The same test for a fraction: the whole text must parse as a double from 0.0 to 1.0 inclusive,
// so "0.5" passes and "1.5" or "50%" fail.
bool Share(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value >= 0.0 && value <= 1.0;
}

}  // namespace

int main(int argc, char** argv) {
    vela_learned::Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The preset takes the settings built so far and replaces them with its result, so flags
        // given after it are applied on top of it.
        if (a == "--shipped") {
            s = vela_learned::ShippedSettings(s);
            continue;
        }
        if (a == "--fixture") {
            s = vela_learned::FixtureSettings(s);
            continue;
        }
        if (a == "--no-index") {
            s.buildIndex = false;
            continue;
        }
        // Every remaining flag takes a value, so a flag that is the last word on the line is a
        // usage error rather than an out-of-range read of argv.
        if (i + 1 >= argc) return Usage();
        const char* v = argv[++i];
        long long n = 0;
        // An unknown flag and a value out of its range both fall through to Usage. --out takes any
        // text and is checked only for emptiness below, while --max-wrapped is stored straight
        // into the settings by Share.
        if (a == "--out") s.outputDir = v;
        else if (a == "--seed" && Number(v, 0, 1LL << 62, n)) s.seed = static_cast<uint64_t>(n);
        else if (a == "--scenes" && Number(v, 1, 1000000, n)) s.scenes = static_cast<int>(n);
        else if (a == "--frames" && Number(v, 1, 100000, n)) s.framesPerScene = static_cast<int>(n);
        else if (a == "--step" && Number(v, 1, 100000, n)) s.frameStep = static_cast<int>(n);
        else if (a == "--entries" && Number(v, 1, 100000000, n)) s.maxEntries = static_cast<int>(n);
        else if (a == "--skip" && Number(v, 1, 10000, n)) s.skipEdgePoints = static_cast<int>(n);
        else if (a == "--workers" && Number(v, 1, 256, n)) s.workers = static_cast<int>(n);
        else if (a == "--max-wrapped" && Share(v, s.maxWrappedShare)) continue;
        else return Usage();
    }
    // --out is the only flag that must be given; everything else keeps the Settings defaults or
    // the preset's values.
    if (s.outputDir.empty()) return Usage();
    vela_learned::RunReport r;
    std::string error;
    if (!vela_learned::Generate(s, r, error)) {
        std::fprintf(stderr, "vela-learned-data: %s\n", error.c_str());
        return 1;
    }
    // The counts come from the run's report, and the scene and worker counts from the settings;
    // printing happens only after Generate succeeds.
    std::printf("scenes %d, frames kept %lld (dropped %lld), entries %lld of %lld (%lld repeats), "
                "wrapped values %lld of %lld\nrendering %.1f s on %d workers, index %.1f s\n",
                s.scenes, static_cast<long long>(r.counts.frames), static_cast<long long>(r.droppedFrames),
                static_cast<long long>(r.counts.entries), static_cast<long long>(r.counts.collected),
                static_cast<long long>(r.counts.repeats), static_cast<long long>(r.wrappedValues),
                static_cast<long long>(r.descriptorValues), r.renderSeconds, s.workers, r.indexSeconds);
    return 0;
}
