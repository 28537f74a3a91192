#pragma once

// Suite runs made with several builds, side by side: per scene and
// resolution a Markdown table with, per person, segment and phase, a column
// per build for each figure a change to the legs is judged by (joints within
// 100 mm, knees within 100 mm, feet within 200 mm and their mean error, the
// lowest foot below the reported floor, the frames with a foot more than
// 50 mm below it, the frames with the feet crossed, the largest knee and
// foot steps). The runs are
// the JSON lines vela-evaluate writes with --seeds (tools/Evaluate/run-suite
// keeps one per scene and resolution).

#include <cstdint>
#include <string>
#include <vector>

#include "Evaluate/SeedSummary.h"

namespace vela::evaluate {

// One build's run of one scene at one resolution.
struct BuildRun {
    std::string label;  // the caller's name for the build
    // Whether the run was read; `note` says why not.
    bool read = false;
    std::string note;
    std::vector<uint64_t> seeds;
    struct Row {
        int person = 0;
        std::string segment;
        int phase = 0;  // 0 estimator, 1 model
        PerSeed tracked, within, kneesWithin, feetNear, feetError, lowestBelowFloor, belowFloorFrames,
            crossedFrames;
        // The larger side's largest step, knees and feet (NaN where a run
        // has none, or an older command did not measure it).
        PerSeed kneeStep, footStep;
    };
    std::vector<Row> rows;  // in the run's order of people, segments and phases
};

// Reads one JSON line of vela-evaluate over seeds (user mode) into `run`'s
// seeds and rows, leaving its label; false with the reason in `error` when
// the text is not such a line.
bool ReadSuiteRun(const std::string& text, BuildRun& run, std::string& error);

// The table of one scene at one resolution: a heading with the scene, the
// resolution and the seeds, then per person, segment and phase that some
// build tracked a row with a column per build for each figure (the mean and
// the range over the seeds; "-" where a build has none), and a line for
// each build not read.
std::string ComparisonTable(const std::string& scene, const std::string& resolution,
                            const std::vector<BuildRun>& builds);

}  // namespace vela::evaluate
