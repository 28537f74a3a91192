#pragma once

// The arm tracker of one person on a rendered scene, driven as its owner
// drives it until the skeleton pipeline does (ArmTrackerRun.h: the closed
// loop, the body segmentation from the previous chosen pose as the labels),
// each frame's hand and elbow errors and states written out, and the
// scene's error figures summarised.

#include <vector>

#include "ArmTrackerRun.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"

namespace skeleton_test_kit {
class FrameSession;
}

namespace vela::evaluate {

class JsonWriter;

class ArmEvaluation {
public:
    // level: the skeleton resolution, where the arms are tracked.
    explicit ArmEvaluation(Resolution level);

    // One frame: writes "arm_tracker", null for a frame the run skipped.
    void Step(skeleton_test_kit::FrameSession& frames, int person, JsonWriter& json);
    // The scene's figures: writes "arm_tracker".
    void WriteSummary(JsonWriter& json) const;

private:
    skeleton_test_kit::ArmTrackerRun m_run;
    std::vector<double> m_handErrors;
    std::vector<double> m_elbowErrors;
    int m_measured = 0;
    int m_misses = 0;
    int m_stateFrames[4] = {0, 0, 0, 0};
};

}  // namespace vela::evaluate
