#pragma once

// Which skeleton tracker a user-tracker frame shows. While the learned
// estimator tracks a user, the frame scales its joint confidences by 0.7;
// once the torso model is made and the model-based tracker takes over, some
// joint of the skeleton is above that. A frame is in a phase when every
// person of the scene has a tracked skeleton with joints and all of them are
// of that tracker; the benchmarks measure only frames in the phase they
// name, so that a figure is never that of the other tracker or of a frame
// without skeletons.

#include <algorithm>
#include <string>

#include "Vela.h"

namespace vela_bench {

enum class SkeletonPhase { kNone = 0, kEstimator = 1, kModel = 2 };

inline const char* PhaseName(SkeletonPhase phase) {
    switch (phase) {
        case SkeletonPhase::kEstimator:
            return "estimator";
        case SkeletonPhase::kModel:
            return "model";
        default:
            return "none";
    }
}

// Above this, a confidence can only come from the model-based tracker.
constexpr float kEstimatorConfidence = 0.7f;

struct SkeletonCount {
    int tracked = 0;  // tracked skeletons with some joint
    int model = 0;    // of them, those with some joint above kEstimatorConfidence
};

inline SkeletonCount CountSkeletons(const VelaUserTrackerFrame& frame) {
    SkeletonCount count;
    for (int i = 0; i < frame.userCount; ++i) {
        const VelaSkeleton& skeleton = frame.users[i].skeleton;
        if (skeleton.state != VELA_SKELETON_TRACKED) continue;
        float highest = 0;
        for (const VelaSkeletonJoint& joint : skeleton.joints) {
            highest = std::max(highest, joint.positionConfidence);
        }
        count.tracked += highest > 0 ? 1 : 0;
        count.model += highest > kEstimatorConfidence ? 1 : 0;
    }
    return count;
}

// Whether a frame of a scene with `people` people is in `phase`; kNone asks
// for nothing.
inline bool InPhase(const VelaUserTrackerFrame* frame, int people, SkeletonPhase phase) {
    if (phase == SkeletonPhase::kNone) return true;
    if (frame == nullptr) return false;
    const SkeletonCount count = CountSkeletons(*frame);
    return count.tracked == people && count.model == (phase == SkeletonPhase::kModel ? people : 0);
}

// Why a frame is not in the phase, for the benchmark's error.
inline std::string PhaseMiss(const VelaUserTrackerFrame* frame, int people, SkeletonPhase phase) {
    const SkeletonCount count = frame == nullptr ? SkeletonCount() : CountSkeletons(*frame);
    return std::string("a measured frame is not in the ") + PhaseName(phase) + " phase: " +
           std::to_string(count.tracked) + " tracked skeletons (" + std::to_string(count.model) +
           " of the model-based tracker) for " + std::to_string(people) + " people";
}

// Scenes for the skeleton phases: after 10 empty frames one or three people
// (the first alone) walk in from the sides and stand facing the camera;
// then they hold both arms straight and 35 degrees out from the body, which
// lets the learned estimator calibrate the body model without the
// calibration pose and hand each person over to the model-based tracker.
// For the estimator's phase the arms go out late, from frame 150, so that
// every person is tracked by the estimator from about frame 80 until the
// first hand-over at about frame 175. For the model's phase they go out from
// frame 54; a hand-over comes once the estimator's heights from arm and leg
// agree, or else after 300 frames with the arms in view: the last person is
// handed over at frame 454 at 320x240 (the second, 1.70 m), at 277 at
// 640x480, a single person at about 215, and the scene runs on well past
// that.
constexpr int kEstimatorSceneFrames = 190;
constexpr int kModelSceneFrames = 600;

inline std::string ArmsOutScene(int people, SkeletonPhase phase) {
    const bool late = phase == SkeletonPhase::kEstimator;
    const std::string arms = std::string(late ? "  pose 0 stand\n  pose 4.5 stand\n  pose 5.0"
                                              : "  pose 0 stand\n  pose 1.3 stand\n  pose 1.8") +
                             " stand left_arm=35,0,0,0 right_arm=35,0,0,0\n";
    std::string scene = "frames count=" + std::to_string(late ? kEstimatorSceneFrames : kModelSceneFrames) +
                        "\ncamera elevation=1100 tilt=5\nwall z=4800\n"
                        "person height=1750\n  at 0 pos=2800,2800 yaw=0\n  at 0.3333 pos=2800,2800\n"
                        "  at 1.3 pos=0,2800\n" + arms;
    if (people > 1) {
        scene += "person height=1700\n  at 0 pos=-3600,3800 yaw=0\n  at 0.3333 pos=-3600,3800\n"
                 "  at 1.3 pos=-1450,3800\n" + arms +
                 "person height=1850\n  at 0 pos=3600,3800 yaw=0\n  at 0.6667 pos=3600,3800\n"
                 "  at 1.6 pos=1450,3800\n" + arms;
    }
    return scene;
}

}  // namespace vela_bench
