#pragma once

// A torso model creator over the BodyParts tests' 160 x 120 silhouette, its
// torso mask cleared, with patches painted into both.

#include "../BodyParts/Silhouette.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"

namespace torso_test {

// A creator whose torso mask covers a painted patch of a 160 x 120 level.
struct SliceScene {
    SliceScene() : creator(nullptr) {
        creator.torsoMask.SetSize(120, 160, false);
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 160; ++x) {
                creator.torsoMask(y, x) = false;
            }
        }
    }
    void Patch(int x0, int y0, int x1, int y1, int depth) {
        s.Rect(x0, y0, x1, y1, depth);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                creator.torsoMask(y, x) = true;
            }
        }
    }
    body_parts_test::Silhouette s;
    TorsoModelCreator creator;
};

}  // namespace torso_test
