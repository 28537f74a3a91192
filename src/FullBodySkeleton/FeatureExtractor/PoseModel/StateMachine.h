#pragma once

// Two small per-user state holders of the feature extractor.
//
// StateMachine: the head's tracking situation, as five flags. They are set
// before each frame's pose computation (the head reaching above the top of
// the image), by the head tracker while it runs (followed, lost) and after
// the frame's pose is chosen (a detected head returning near where the torso
// places it ends the lost states). The head tracker refuses its result while
// the head is lost; the torso fitting samples the torso without the head
// while the head is out of the image or lost.
//
// PoseTrackerState: the user's facing direction relative to the sensor, one
// of four states moved by the torso's yaw with hysteresis.

#include <cstdint>

#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/Utilities/Array.h"

class BodyParameters;
class HeadCandidate;
class IOStreamWrapper;
class MultiResDepthMapContainer;
class Pose;
class UserInfo;

class StateMachine {
public:
    static constexpr int kSnapshotBytes = 5;
    // Rows from the image's top edge within which the head counts as out of
    // the image: entering, and (wider) staying.
    static constexpr float kEnterOutOfFrameRows = 6.0f;
    static constexpr float kStayOutOfFrameRows = 15.0f;

    // No operation sets it; cleared and saved with the others.
    bool reservedFlag = false;
    // The user reaches the top of the image and the head lies at or above
    // its top rows.
    bool headOutOfFrame = false;
    // The head tracker followed the head in the current frame.
    bool headTracked = false;
    // The head tracker failed while the head was out of frame.
    bool headLostOutOfFrame = false;
    // The head tracker failed for lostFrameLimit frames in a row.
    bool headLost = false;
    // mm^2: how close, across the body, a detected head must come to where
    // the torso places the head to end a lost state.
    float headReturnDistanceSquared = 40000.0f;
    // Consecutive failed head-tracker frames before the head counts as lost.
    int32_t lostFrameLimit = 1;

    // With update false every flag is cleared; otherwise the head-out-of-frame
    // flag is refreshed from the previous frame's pose. The head candidates
    // are not read.
    void UpdateStatesBeforeFrame(bool update, const Pose& previous, const MultiResDepthMapContainer& containers,
                                 const UserInfo& user, const BodyParameters& body,
                                 const Array<HeadCandidate>& headCandidates);
    void UpdateHeadOutOfFrame(const Pose& pose, const MultiResDepthMapContainer& containers, const UserInfo& user,
                              const BodyParameters& body);
    // Called by the head tracker at the end of its update.
    void SetAccordingToTrackedHead(bool tracked);
    // Ends the lost states when a detected head of full score returns close
    // to where the pose's torso places the head.
    void UpdateHeadAfterFrame(const Pose& pose, const HeadCandidate& head, const BodyParameters& body);
    // The five flags, one byte each; the settings and the failure count are
    // not saved.
    void ReadOrWrite(IOStreamWrapper& stream);

    // Consecutive failed head-tracker frames so far.
    int32_t FailedHeadFrames() const { return failedHeadFrames; }

    // The head centre as the torso frame places it, in world millimetres,
    // its z moved toward the sensor by the head's surface offset.
    static Vector3D<float> ExpectedHeadSurfacePoint(const Pose& pose, const BodyParameters& body);

private:
    // Kept per user, so that two trackers on two threads do not share it.
    int32_t failedHeadFrames = 0;
};

class PoseTrackerState {
public:
    enum FacingDirection : int32_t {
        FACING = 0,
        // Beyond -60 and beyond 60 degrees of yaw.
        TURNED_NEGATIVE = 1,
        TURNED_POSITIVE = 2,
        // Beyond 150 degrees either way.
        FACING_AWAY = 3,
    };

    FacingDirection facingDirection = FACING;

    // Moves the state by the final pose's torso yaw; a torso whose z axis is
    // more than 45 degrees from horizontal keeps it.
    void UpdateFacingState(const Pose& pose);
    // Within 45 degrees of pointing at the sensor, (0, 0, -1), in azimuth,
    // and within 45 degrees of horizontal.
    static bool IsApproximatelyForwardFacing(const Vector3D<float>& direction);
    // Degrees in (-180, 180]: 0 facing the sensor.
    static float Yaw(const Pose& pose);
};
