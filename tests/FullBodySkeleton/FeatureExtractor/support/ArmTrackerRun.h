#pragma once

// One person's arm tracker on a rendered scene, driven frame by frame the
// way its owner drives it: Update with the previous chosen pose, the
// candidates of the arms in state 1 or 2, then per side a restart, a stop
// or the final state from the chosen pose, and the motion model fed with
// the chosen pose.
//   open loop: the chosen pose is the truth, so every visible arm is
//     restarted from it and each frame measures one step from the truth;
//   closed loop: the chosen pose takes each arm from the tracker (its hand
//     and elbow in state 1, its lost arm carried into the true torso in
//     state 2; the true shoulder, everything else true), so the states
//     carry their hysteresis; an arm in state 3 is restarted from the
//     truth once it is back in the image.
// Body-part labels are the renderer's or the real body segmentation's,
// run from the previous chosen pose (at the level below, upscaled to the
// tracker's level). The person's true torso model of their first frame,
// from the hips up, stands in for the calibrated one. The run keeps a
// motion model of its own (the session's limits), so that other measures
// feeding the person's with true poses do not meet its observations.

#include <cstdint>
#include <memory>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoSurfaceModel.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"

namespace skeleton_test_kit {

class FrameSession;

enum class ArmLoop { kOpen, kClosed };
enum class ArmLabels { kRenderer, kSegmentation };

// What one frame showed, per side.
struct ArmFrame {
    // The true forearm has this many pixels with depth at the tracker's
    // level (mean depth 0 without any), and the true hand projects outside
    // the image.
    int forearmPixels[2] = {0, 0};
    float forearmDepth[2] = {0.0f, 0.0f};
    bool handOut[2] = {false, false};
    // The tracking state Update left, before the post-selection calls, and
    // the candidate the owner took (state 1 or 2 only).
    int32_t stateAfterUpdate[2] = {ArmTracker::State::NOT_TRACKED, ArmTracker::State::NOT_TRACKED};
    bool hasCandidate[2] = {false, false};
    HandCandidate candidate[2];
    // Measured: the arm was started before this frame and its forearm is in
    // view; the errors in mm (infinite without an estimate) and the hand's
    // offset along the true forearm (beyond the true hand positive, 0
    // without an estimate).
    bool measured[2] = {false, false};
    float handError[2] = {0.0f, 0.0f};
    float elbowError[2] = {0.0f, 0.0f};
    float handAlong[2] = {0.0f, 0.0f};
    // The true upper and lower arm's visibility by the float and by the
    // whole-millimetre form, with the frame's labels: [side][segment][form].
    float trueSegmentVisibility[2][2][2] = {};
};

class ArmTrackerRun {
public:
    // Lower-arm pixels of the truth for an arm to count as in view.
    static constexpr int kVisiblePixels = 30;

    // level: the tracker's level, the session's label level.
    ArmTrackerRun(ArmLoop loop, ArmLabels labels, Resolution level);

    ArmTracker& Tracker() { return m_tracker; }
    const ArmTracker& Tracker() const { return m_tracker; }

    // After the session's Next(): one frame for the person. False, the
    // frame skipped, while the person has no user, no torso model, or (with
    // the real segmentation) no previous pose yet.
    bool Step(FrameSession& session, int person, ArmFrame& frame);

private:
    Pose ChosenPose(const Pose& truth) const;

    ArmLoop m_loop;
    ArmLabels m_labels;
    Resolution m_level;
    ArmTracker m_tracker;
    BodySegmentation m_segmentation;
    TorsoSurfaceModel m_torsoModel;
    bool m_haveTorsoModel = false;
    bool m_havePrevious = false;
    Pose m_previous;
    MotionModel m_motion;
    bool m_motionRead = false;
};

}  // namespace skeleton_test_kit
