/*
 * Keeps the per-user head-tracking flags and the facing state, in a fixed order each frame.
 * UpdateStatesBeforeFrame first refreshes headOutOfFrame from the previous pose, by projecting
 * both the tracked head and the torso-predicted head surface point into the image. While the head
 * tracker runs, SetAccordingToTrackedHead turns its successes and failures into headLost and
 * headLostOutOfFrame. Once the pose is chosen, UpdateHeadAfterFrame clears both lost flags when a
 * detector head comes back near the predicted point. PoseTrackerState turns the torso's z axis
 * into a yaw and steps between four facing states, with wider exit angles than entry angles so
 * that a yaw near a threshold does not flip the state every frame.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"

#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Utilities/Serialization.h"

namespace {

// Degrees per radian, 180/pi.
constexpr float kRadiansToDegrees = 57.29578f;
// cos 45 degrees.
constexpr float kSteepAxis = 0.70710677f;

// The image row of a world point; 0 for a point at or behind the sensor.
float ImageRow(const WorldPointConverter<float>& converter, const Vector3D<float>& p) {
    // Written as a negated test so that a NaN depth also gives row 0, and row 0 lies within both
    // out-of-frame thresholds.
    if (!(p.z > 0)) {
        return 0.0f;
    }
    // Image rows grow downward while world y grows upward, hence the subtraction from the centre
    // row.
    return converter.m_fCenterY - p.y / (p.z * converter.m_fPixelSizeFactor);
}

}  // namespace

Vector3D<float> StateMachine::ExpectedHeadSurfacePoint(const Pose& pose, const BodyParameters& body) {
    // In the torso frame the head centre lies straight up from the torso centre: half the torso,
    // the neck, then half the head.
    const Vector3D<float> local(0.0f, 0.5f * body.headHeight + body.neckHeight + 0.5f * body.torsoHeight, 0.0f);
    Vector3D<float> p = pose.torso.FrameToWorld(local);
    p.z -= body.headSurfaceOffset;
    return p;
}

void StateMachine::UpdateStatesBeforeFrame(bool update, const Pose& previous,
                                           const MultiResDepthMapContainer& containers, const UserInfo& user,
                                           const BodyParameters& body, const Array<HeadCandidate>&) {
    // failedHeadFrames is not cleared here, so a failure count from before a pause carries over.
    if (!update) {
        reservedFlag = false;
        headOutOfFrame = false;
        headTracked = false;
        headLostOutOfFrame = false;
        headLost = false;
        return;
    }
    UpdateHeadOutOfFrame(previous, containers, user, body);
}

void StateMachine::UpdateHeadOutOfFrame(const Pose& pose, const MultiResDepthMapContainer& containers,
                                        const UserInfo& user, const BodyParameters& body) {
    Resolution level = containers.nativeLevel;
    // Caps the level at QQVGA, so both row thresholds are counted in that level's pixels.
    if (level > QQVGA) {
        level = QQVGA;
    }
    const DepthMapContainer& container = containers[level];
    if (level < 0 || container.converter == nullptr) {
        // A container not yet set up has no image to be out of.
        headOutOfFrame = false;
        return;
    }
    const float row1 = ImageRow(*container.converter, pose.head);
    const float row2 = ImageRow(*container.converter, ExpectedHeadSurfacePoint(pose, body));
    // Hysteresis: the flag is set only when a row lies above 6, and it stays set until both rows
    // reach 15. A head at row 10 keeps a set flag but does not set a cleared one.
    const float threshold = headOutOfFrame ? kStayOutOfFrameRows : kEnterOutOfFrameRows;
    // The user's pixel bounds reach the image's top edge; without this, a head high in the image
    // but inside it would still count.
    const bool atTop = user.boundsPix[level].min.y <= container.imageBox.min.y;
    // Either point near the top is enough, since one of them may be badly placed.
    headOutOfFrame = atTop && (row1 < threshold || row2 < threshold);
}

void StateMachine::SetAccordingToTrackedHead(bool tracked) {
    if (tracked) {
        headTracked = true;
        failedHeadFrames = 0;
        return;
    }
    // A failure while the head is out of frame marks it lost out of frame at once, with no frame
    // count.
    headTracked = false;
    if (headOutOfFrame) {
        headLostOutOfFrame = true;
    }
    // Once lost, the counter stays at 0, so after recovery the count starts fresh. With the
    // default lostFrameLimit of 1, the first failure sets headLost.
    if (headLost) {
        failedHeadFrames = 0;
        return;
    }
    ++failedHeadFrames;
    if (failedHeadFrames >= lostFrameLimit) {
        headLost = true;
        failedHeadFrames = 0;
    }
}

void StateMachine::UpdateHeadAfterFrame(const Pose& pose, const HeadCandidate& head, const BodyParameters& body) {
    if (!headLostOutOfFrame && !headLost) {
        return;
    }
    // Only a body-part-detector candidate of exactly full score can end a lost state.
    if (head.source != CANDIDATE_SOURCE_BODY_PART_DETECTOR || head.score != 1.0f) {
        return;
    }
    const Vector3D<float> d = head.position - ExpectedHeadSurfacePoint(pose, body);
    // Only the offsets along the torso's x and z axes count; the torso's up axis is ignored. The
    // default 40000 mm² means within 200 mm.
    const float across = d.Dot(pose.torso.m_orientation.GetColumn(0));
    const float through = d.Dot(pose.torso.m_orientation.GetColumn(2));
    if (across * across + through * through < headReturnDistanceSquared) {
        headLostOutOfFrame = false;
        headLost = false;
    }
}

void StateMachine::ReadOrWrite(IOStreamWrapper& stream) {
    if (!stream.IsReading()) {
        ReadOrWriteBinary(stream, reservedFlag, headOutOfFrame, headTracked, headLostOutOfFrame, headLost);
        return;
    }
    // All five or none: a snapshot cut short leaves the flags as they were.
    bool flags[5] = {reservedFlag, headOutOfFrame, headTracked, headLostOutOfFrame, headLost};
    ReadOrWriteBinaryArray(stream, flags, 5);
    // A failed read leaves the stream false, and the flags are then kept.
    if (!stream.GetInternalIStream()) {
        return;
    }
    reservedFlag = flags[0];
    headOutOfFrame = flags[1];
    headTracked = flags[2];
    headLostOutOfFrame = flags[3];
    headLost = flags[4];
}

float PoseTrackerState::Yaw(const Pose& pose) {
    const Vector3D<float> z = pose.torso.m_orientation.GetColumn(2);
    // The torso's z axis along +z gives 0. A z axis of (-1, 0, 0) gives atan2(1, 0), which is 90
    // degrees.
    return std::atan2(-z.x, z.z) * kRadiansToDegrees;
}

void PoseTrackerState::UpdateFacingState(const Pose& pose) {
    const Vector3D<float> z = pose.torso.m_orientation.GetColumn(2);
    // A steep torso axis makes the yaw unreliable, so the state is kept.
    if (std::fabs(z.y) > kSteepAxis) {
        return;
    }
    const float b = Yaw(pose);
    switch (facingDirection) {
        // For example, a yaw of -70 moves FACING to TURNED_NEGATIVE, and only a yaw above -30
        // brings it back.
        case FACING:
            if (b < -60.0f) {
                facingDirection = TURNED_NEGATIVE;
            } else if (b > 60.0f) {
                facingDirection = TURNED_POSITIVE;
            }
            break;
        case TURNED_NEGATIVE:
            if (b > -30.0f) {
                facingDirection = FACING;
            } else if (b < -150.0f) {
                facingDirection = FACING_AWAY;
            }
            break;
        case TURNED_POSITIVE:
            if (b < 30.0f) {
                facingDirection = FACING;
            } else if (b > 150.0f) {
                facingDirection = FACING_AWAY;
            }
            break;
        case FACING_AWAY:
            // Leaves FACING_AWAY only once the yaw is within 120 degrees of facing; the sign of
            // the yaw chooses the side. A yaw of exactly 0 keeps the state.
            if (b > 0.0f && b < 120.0f) {
                facingDirection = TURNED_POSITIVE;
            } else if (b > -120.0f && b < 0.0f) {
                facingDirection = TURNED_NEGATIVE;
            }
            break;
    }
}

bool PoseTrackerState::IsApproximatelyForwardFacing(const Vector3D<float>& v) {
    if (std::fabs(v.y) > kSteepAxis) {
        return false;
    }
    // (0, 0, -1) gives azimuth 0, and a vector along +x gives 90.
    const float azimuth = std::atan2(v.x, -v.z) * kRadiansToDegrees;
    return azimuth >= -45.0f && azimuth <= 45.0f;
}
