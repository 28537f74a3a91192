#pragma once

// The learned skeleton estimator alone on a rendered scene: an engine at
// QQVGA (or QVGA) with the data files of a folder, one estimator per person, run on
// the skeleton test harness's frames (live or truth labels) as the feature
// extractor runs it; its joints measured against the renderer's. Per scene
// and person: per joint the share of frames within 100 mm and the mean
// error, and the first frame the estimator calls good for calibration.

#include <string>
#include <vector>

#include "Evaluate/SkeletonEvaluation.h"

namespace vela::evaluate {

struct LearnedOptions {
    // Folder of "LBSParams1.lbd", "LBSParams2.lbd" and "LBSDatabase.lbd".
    std::string dataDir;
    // "LBSPatchN" and "LBSSearchN".
    int samples = 70;
    int checks = 8;
    // "Resolution": the engine's working resolution, QQVGA or QVGA.
    Resolution resolution = QQVGA;
};

bool EvaluateLearned(const SkeletonOptions& options, const LearnedOptions& learned, std::vector<std::string>& lines,
                     std::string& error);

}  // namespace vela::evaluate
