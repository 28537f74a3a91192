#pragma once

// The skeleton components on a rendered scene, through the skeleton test
// harness (tests/FullBodySkeleton/FeatureExtractor/support): each frame's
// inputs made by the user tracker's own preparation, in live or truth
// mode, measured against the renderer's truth. Per frame and per person it
// measures the person's label against the truth, the centre of their
// UserInfo against the visible centroid, the motion model's prediction of
// the true joints, the joint limits' verdicts on the true pose, the
// person's depth-edge detector against the true silhouette and surface, the
// silhouette filters and the body segmentation against the true parts, and
// the pose scoring of the true pose against its decoys, and the calibration
// component; per scene it summarises them.

#include <string>
#include <vector>

#include "QuorLibrary/SensorUtilities/Resolution.h"

namespace vela::evaluate {

struct SkeletonOptions {
    // The scene-file text and a name for it.
    std::string sceneText;
    std::string name;
    // Frames to read after the first (0: the scene's count less one).
    int frames = 0;
    bool live = false;
    // The people to report (scene order from 0); empty: everyone.
    std::vector<int> people;
    // 0: the scene's camera.
    int width = 0;
    int height = 0;
    Resolution labelLevel = QQVGA;
    // Replaces the scene's sensor seed when set.
    bool hasSeed = false;
    unsigned long long seed = 0;
    // One JSON line per frame before the scene's line.
    bool perFrame = true;
    // The calibration's per-frame results dump goes under this folder;
    // empty: no dump.
    std::string calibrationDump;
};

// Runs the scene: each line of JSON (per frame, then the scene) goes to
// `lines`. False, with the reason, when the scene or the harness fails.
bool EvaluateSkeleton(const SkeletonOptions& options, std::vector<std::string>& lines, std::string& error);

}  // namespace vela::evaluate
