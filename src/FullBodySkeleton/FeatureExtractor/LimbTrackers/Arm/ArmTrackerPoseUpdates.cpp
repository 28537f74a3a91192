// The per-arm states before and after pose selection: the previous pose
// taken in, the tentative tracking state, the chosen pose's final state or
// a restart from it, and the candidates handed to pose building.

#include <algorithm>
#include <cfloat>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTrackerIntegers.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "OSLayer/XnLog.h"
#include "QuorLibrary/Math/BasicFunctions.h"

using namespace arm_tracker;

namespace {

// Exactly 1 is fully visible, any other positive value is partly visible, and 0 or below is
// hidden.
ArmTracker::State::OcclusionState ToOcclusionState(float visibility) {
    if (visibility == 1.0f) {
        return ArmTracker::State::OCCLUSION_FULLY_VISIBLE;
    }
    return visibility > 0.0f ? ArmTracker::State::OCCLUSION_PARTLY_VISIBLE : ArmTracker::State::OCCLUSION_HIDDEN;
}

// The body length when x falls short of it, else x up to 1.1 times it.
float ClampLength(float x, float length) { return x < length ? length : std::min(x, 1.1f * length); }

// The lower arm of the chosen pose: through the elbow along the Q14 unit
// direction toward the hand.
Line3DFP FinalLowerArmLine(const ArmTracker::ArmInfo& arm) {
    Line3DFP line;
    line.SetShift(14);
    line.m_origin = arm.finalElbowInt;
    // SetShift(14) matches the 16384 scale of the direction; a hand and elbow at the same point
    // give a zero direction.
    line.m_direction = UnitVector(arm.finalHandInt - arm.finalElbowInt, 16384);
    return line;
}

bool WithinDeviation(const PointMotionModel& model, float speed, const Vector3D<float>& p) {
    // An elapsed value of FLT_MAX means no history, so any point passes. Otherwise the point must
    // lie within speed × elapsed of the motion segment, for example 2 × 50 = 100.
    if (model.elapsed == FLT_MAX) {
        return true;
    }
    const float allowed = speed * model.elapsed;
    return model.motionSegment.GetDistanceSquared(p) <= allowed * allowed;
}

bool HasImage(const DepthMapContainer& container) {
    // An image needs a depth map with data and a converter.
    return container.depthMap != nullptr && container.depthMap->Data() != nullptr && container.converter != nullptr;
}

bool IsUsableLevel(const MultiResDepthMapContainer& multiRes, Resolution level) {
    return level >= 0 && level < MultiResDepthMapContainer::kLevels && HasImage(multiRes[level]);
}

// Fills everything except score and lost, which the callers set from the tracking state;
// directionFP is left zero.
HandCandidate BaseCandidate(const ArmTracker::ArmInfo& arm) {
    HandCandidate candidate;
    candidate.source = CANDIDATE_SOURCE_TRACKER;
    candidate.end = arm.hand;
    candidate.endCounts = arm.handSeen;
    candidate.hasMiddle = true;
    candidate.middle = arm.elbow;
    candidate.hasRoot = false;
    candidate.root = Vector3D<float>();
    candidate.hasDirection = true;
    candidate.direction = UnitDiff(arm.hand, arm.elbow);
    candidate.directionFP = Vector3D<int>();
    candidate.tag = -1;
    return candidate;
}

}  // namespace

// The order matters: UpdatePrevData takes in the previous pose and clears armValid and the tracked
// hand and elbow before any search. Segmentation, arm updates and the tentative state then follow
// on the same level.
void ArmTracker::Update(const MultiResDepthMapContainer& multiRes, Resolution level, const UserInfo& user,
                        const BodySegmentation& segmentation, const Pose& previousPose, SensorTime time) {
    resolution = level;
    UpdatePrevData(multiRes, user, segmentation, previousPose, time);
    if (!IsUsableLevel(multiRes, level)) {
        // No pixels to follow the arms on: every tracked arm is lost, and
        // offers no estimate of an earlier frame as this one's.
        xnLogError(XN_LOG_MASK_ALL, "ArmTracker: no depth, labels or converter at resolution %d",
                   static_cast<int>(level));
        for (ArmInfo& arm : arms) {
            if (arm.state.trackingState != State::NOT_TRACKED) {
                arm.ClearEstimates();
            }
        }
        // armValid stays false on this path, so the tentative state chooses LOST_BUT_KEPT or
        // NOT_TRACKED according to allowLostArms.
        UpdateTentativeState(DepthMapContainer(), user, segmentation, time);
        return;
    }
    ComputeSegmentation(multiRes[resolution], user, segmentation);
    ComputeUpdatedArms(multiRes, user, segmentation, time);
    UpdateTentativeState(multiRes[resolution], user, segmentation, time);
}

void ArmTracker::UpdatePrevData(const MultiResDepthMapContainer&, const UserInfo&, const BodySegmentation&,
                                const Pose& pose, SensorTime) {
    for (Side side : {L, R}) {
        ArmInfo& arm = arms[side];
        arm.armValid = false;
        if (arm.state.trackingState == State::NOT_TRACKED) {
            continue;
        }
        // Without a valid arm in the previous pose, the earlier previous values are kept.
        if (pose.armValid[side]) {
            const Segment3DAccel<float>& upper = pose.armSegments[side][Pose::UPPER_SEGMENT];
            const Segment3DAccel<float>& lower = pose.armSegments[side][Pose::LOWER_SEGMENT];
            arm.prevTorsoFrame = pose.torso;
            arm.prevTorsoFrameFP.FromDouble(pose.torso);
            arm.prevShoulder = pose.shoulder[side];
            arm.prevElbow = pose.elbow[side];
            arm.prevHand = pose.hand[side];
            arm.prevArmSegments[0] = upper;
            arm.prevArmSegments[1] = lower;
            arm.prevArmSegmentLengths[0] = upper.GetAccelLength();
            arm.prevArmSegmentLengths[1] = lower.GetAccelLength();
            arm.prevArmLines[0] = Line3D<float>(pose.shoulder[side], upper.GetAccelUnitDirection());
            arm.prevArmLines[1] = Line3D<float>(pose.elbow[side], lower.GetAccelUnitDirection());
            const float c = upper.GetAccelUnitDirection().Dot(lower.GetAccelUnitDirection());
            // The dot of two float unit vectors can stray slightly past ±1; the clamp keeps it a
            // valid cosine.
            arm.prevElbowCos = std::max(-1.0f, std::min(1.0f, c));
        }
        arm.trackedHandFound = false;
        arm.trackedHand = Vector3D<float>();
        arm.trackedElbowFound = false;
        arm.trackedElbow = Vector3D<float>();
    }
}

// Arms with no valid update this frame are kept as lost or dropped according to allowLostArms. The
// rest get four occlusion states from the tentative shoulder, elbow and hand and become TRACKED.
// This method only ever releases the elbow constraint, never sets it.
void ArmTracker::UpdateTentativeState(const DepthMapContainer& container, const UserInfo&,
                                      const BodySegmentation& segmentation, SensorTime) {
    for (Side side : {L, R}) {
        ArmInfo& arm = arms[side];
        State& state = arm.state;
        if (state.trackingState == State::NOT_TRACKED) {
            continue;
        }
        if (!arm.armValid) {
            state.elbowConstraintActive = false;
            state.trackingState = allowLostArms ? State::LOST_BUT_KEPT : State::NOT_TRACKED;
            continue;
        }
        state.occlusionStates[State::UPPER_ARM] = ToOcclusionState(
            ComputeArmSegmentVisibility(container, &segmentation, side, Segment3D<float>(arm.shoulder, arm.elbow)));
        state.occlusionStates[State::LOWER_ARM] = ToOcclusionState(
            ComputeArmSegmentVisibility(container, &segmentation, side, Segment3D<float>(arm.elbow, arm.hand)));
        state.occlusionStates[State::HAND_POINT] =
            ToOcclusionState(ComputePointVisibility(container, &segmentation, Arm, side, arm.hand));
        state.occlusionStates[State::ELBOW_POINT] =
            ToOcclusionState(ComputePointVisibility(container, &segmentation, Arm, side, arm.elbow));
        // The constraint needs at least one arm segment to be fully visible.
        if (state.occlusionStates[State::UPPER_ARM] != State::OCCLUSION_FULLY_VISIBLE &&
            state.occlusionStates[State::LOWER_ARM] != State::OCCLUSION_FULLY_VISIBLE) {
            state.elbowConstraintActive = false;
        }
        // It is also released once the lower arm's z component passes lowerArmAwayClearCos.
        if (UnitDiff(arm.hand, arm.elbow).z > lowerArmAwayClearCos) {
            state.elbowConstraintActive = false;
        }
        state.trackingState = State::TRACKED;
    }
}

// Measures in the final torso frame: the point is clamped into the grid's box and the signed
// distance is read at that cell. The gap between the clamped and the actual point is added through
// NormDiff_Int, so points outside the box read further away.
float ArmTracker::ComputeTorsoDistance(const UserInfo& user, Side side, const Vector3D<int>& point) const {
    const ImplicitSurface& surface = user.bodyParameters.torsoModel.implicitSurface;
    const Grid3D<int>& grid = surface.IntegerGrid();
    // Without a torso field nothing is near the torso.
    if (!(grid.m_cellCount.x > 0 && grid.m_cellCount.y > 0 && grid.m_cellCount.z > 0)) {
        return FLT_MAX;
    }
    const Vector3D<int> q = arms[side].finalTorsoFrameFP.WorldToFrame(point);
    Vector3D<int> c;
    for (int axis = 0; axis < 3; ++axis) {
        c[axis] = std::max(grid.m_box.min[axis], std::min(q[axis], grid.m_box.max[axis]));
    }
    const Vector3D<int> cell = grid.GetCellInt(c);
    const Array3D<int>& field = surface.SignedDistance();
    int signedDistance = 0;
    // A model without a field (no cells) has no surface to measure from.
    if (cell.x >= 0 && cell.y >= 0 && cell.z >= 0 && cell.x < field.Dim0() && cell.y < field.Dim1() &&
        cell.z < field.Dim2()) {
        signedDistance = field(cell.x, cell.y, cell.z);
    }
    return static_cast<float>(static_cast<int64_t>(signedDistance) + NormDiff_Int(c, q));
}

// Applies hysteresis to the cosine between the line direction and the unit vector from its origin
// toward the sensor. Entering needs more than cosFacingEnterQ15; staying needs at least
// cosFacingLeaveQ15. The shift brings the product back to Q15, so a Q14 direction gives Q29 >> 14.
bool ArmTracker::ComputeLowerArmFacingSensorState(bool previous, const Line3DFP& line) const {
    const Vector3D<int> u = UnitVector(Vector3D<int>() - line.m_origin, 32768);
    int64_t c = Dot64(u, line.m_direction);
    const int s = line.GetShift();
    if (s > 0) {
        c = (c + (int64_t{1} << (s - 1))) >> s;
    }
    return previous ? !(c < cosFacingLeaveQ15) : c > cosFacingEnterQ15;
}

void ArmTracker::SetFinalPoseValues(Side side, const Pose& pose) {
    ArmInfo& arm = arms[side];
    arm.finalTorsoFrame = pose.torso;
    arm.finalTorsoFrameFP.FromDouble(pose.torso);
    arm.finalShoulder = pose.shoulder[side];
    arm.finalElbow = pose.elbow[side];
    arm.finalHand = pose.hand[side];
    arm.finalShoulderInt = pose.shoulderFP[side];
    arm.finalElbowInt = pose.elbowFP[side];
    arm.finalHandInt = pose.handFP[side];
}

// Runs after pose selection. It records the chosen pose and decides whether that pose kept the
// tracked elbow and hand. It then updates the torso-contact, facing and elbow-constraint
// hystereses and adapts the arm lengths.
void ArmTracker::UpdateFinalState(const DepthMapContainer&, const UserInfo& user, Side side, const Pose& pose,
                                  SensorTime) {
    SetFinalPoseValues(side, pose);
    ArmInfo& arm = arms[side];
    State& state = arm.state;
    // Tracked means the chosen point lies within √2 mm of the tentative one: an offset of (1, 1,
    // 0) gives 2 and passes, while (1, 1, 1) gives 3 and fails.
    state.elbowIsTracked = arm.trackedElbowFound && SquaredLength64(arm.finalElbowInt - Truncated(arm.elbow)) <= 2;
    state.handIsTracked = arm.trackedHandFound && SquaredLength64(arm.finalHandInt - Truncated(arm.hand)) <= 2;
    arm.handTorsoDistance = ComputeTorsoDistance(user, side, arm.finalHandInt);
    arm.elbowTorsoDistance = ComputeTorsoDistance(user, side, arm.finalElbowInt);

    const float enter = torsoTouchingDistanceThreshold - torsoTouchingDistanceHysteresis;
    const float leave = torsoTouchingDistanceThreshold + torsoTouchingDistanceHysteresis;
    // With threshold 50 and hysteresis 10, contact starts below 40 and ends above 60.
    state.handTouchingTorso =
        state.handTouchingTorso ? arm.handTorsoDistance <= leave : arm.handTorsoDistance < enter;
    state.elbowTouchingTorso =
        state.elbowTouchingTorso ? arm.elbowTorsoDistance <= leave : arm.elbowTorsoDistance < enter;

    state.lowerArmFacingSensor = ComputeLowerArmFacingSensorState(state.lowerArmFacingSensor, FinalLowerArmLine(arm));

    const float T = elbowConstraintTorsoDistanceThreshold;
    const float H = elbowConstraintTorsoDistanceHysteresis;
    const MotionModel& motion = user.motionModel;
    // Entering needs the lower arm's z component below lowerArmAwayEnterCos, both segments fully
    // visible, hand and elbow beyond T + H from the torso, and smooth lower-arm motion.
    if (!state.elbowConstraintActive) {
        state.elbowConstraintActive =
            UnitDiff(arm.hand, arm.elbow).z < lowerArmAwayEnterCos &&
            state.occlusionStates[State::UPPER_ARM] == State::OCCLUSION_FULLY_VISIBLE &&
            state.occlusionStates[State::LOWER_ARM] == State::OCCLUSION_FULLY_VISIBLE &&
            arm.handTorsoDistance > T + H && arm.elbowTorsoDistance > T + H &&
            motion.IsLowerArmMotionSmooth(pose, side);
    } else {
        // Once active, the constraint stays while the arm is valid, hand and elbow remain within
        // their allowed deviation from the motion model, and both stay at least T − H from the
        // torso.
        state.elbowConstraintActive =
            pose.armValid[side] &&
            WithinDeviation(motion.hand[side], motion.maxHandDeviationSpeed, pose.hand[side]) &&
            WithinDeviation(motion.elbow[side], motion.maxElbowDeviationSpeed, pose.elbow[side]) &&
            arm.handTorsoDistance >= T - H && arm.elbowTorsoDistance >= T - H;
    }

    // Lengths adapt only from a tracked hand and are clamped to [body, 1.1·body]: for a body
    // length of 250, a measured 300 gives 275 and 240 gives 250.
    if (arm.trackedHandFound) {
        const BodyParameters& body = user.bodyParameters;
        state.currentUpperArmLength = ClampLength(NormDiff(arm.finalElbow, arm.finalShoulder), body.upperArmLength);
        state.currentLowerArmLength = ClampLength(NormDiff(arm.finalHand, arm.finalElbow), body.lowerArmLength);
    }
}

// Restarts the arm from the chosen pose with no history: touching and facing use only their enter
// thresholds, the constraint is off, lengths return to the body's, and the state becomes
// RESTARTED.
void ArmTracker::ResetState(const DepthMapContainer& container, const UserInfo& user, Side side, const Pose& pose) {
    ResetState(side);
    SetFinalPoseValues(side, pose);
    ArmInfo& arm = arms[side];
    State& state = arm.state;

    const Vector3D<int> u1 = UnitVector(arm.finalElbowInt - arm.finalShoulderInt, 32768);
    const Vector3D<int> u2 = UnitVector(arm.finalHandInt - arm.finalElbowInt, 32768);
    // Rounded Q15 cosine of the elbow angle (Q30 >> 15). Above cosExtendedQ15 counts as extended,
    // at or above cosFlexedQ15 as bent, and anything lower as fully flexed.
    const int64_t c = (Dot64(u1, u2) + 16384) >> 15;
    if (c > cosExtendedQ15) {
        state.elbowState = State::ELBOW_EXTENDED;
    } else if (c >= cosFlexedQ15) {
        state.elbowState = State::ELBOW_BENT;
    } else {
        state.elbowState = State::ELBOW_FULLY_FLEXED;
    }

    arm.handTorsoDistance = ComputeTorsoDistance(user, side, arm.finalHandInt);
    arm.elbowTorsoDistance = ComputeTorsoDistance(user, side, arm.finalElbowInt);
    state.elbowConstraintActive = false;
    const float enter = torsoTouchingDistanceThreshold - torsoTouchingDistanceHysteresis;
    state.handTouchingTorso = arm.handTorsoDistance < enter;
    state.elbowTouchingTorso = arm.elbowTorsoDistance < enter;
    state.lowerArmFacingSensor = ComputeLowerArmFacingSensorState(false, FinalLowerArmLine(arm));

    // Without an image the occlusion states stay not computed.
    if (HasImage(container)) {
        // Visibility here is computed without the body segmentation.
        const Segment3DFP upper(arm.finalShoulderInt, arm.finalElbowInt);
        const Segment3DFP lower(arm.finalElbowInt, arm.finalHandInt);
        state.occlusionStates[State::UPPER_ARM] =
            ToOcclusionState(ComputeArmSegmentVisibility(container, nullptr, side, upper));
        state.occlusionStates[State::LOWER_ARM] =
            ToOcclusionState(ComputeArmSegmentVisibility(container, nullptr, side, lower));
        state.occlusionStates[State::HAND_POINT] =
            ToOcclusionState(ComputePointVisibility(container, nullptr, Arm, side, arm.finalHandInt));
        state.occlusionStates[State::ELBOW_POINT] =
            ToOcclusionState(ComputePointVisibility(container, nullptr, Arm, side, arm.finalElbowInt));
    }

    const BodyParameters& body = user.bodyParameters;
    state.currentUpperArmLength = arm.resetUpperArmLength = body.upperArmLength;
    state.currentLowerArmLength = arm.resetLowerArmLength = body.lowerArmLength;
    state.trackingState = State::RESTARTED;
}

HandCandidate ArmTracker::GetHandCandidate(Side side) const {
    const ArmInfo& arm = arms[side];
    HandCandidate candidate = BaseCandidate(arm);
    // A tracked arm scores 1 with a tracked hand and 0.75 without one. A kept lost arm scores 0
    // and is marked lost, and other states keep the candidate's defaults.
    if (arm.state.trackingState == State::TRACKED) {
        candidate.score = arm.trackedHandFound ? 1.0f : 0.75f;
    } else if (arm.state.trackingState == State::LOST_BUT_KEPT) {
        candidate.score = 0.0f;
        candidate.lost = true;
    }
    return candidate;
}

// An arm that is not TRACKED is carried from its previous torso frame into the given one. A
// tracked arm swaps the float direction for a Q12 one built from the truncated hand and elbow.
HandCandidate ArmTracker::GetHandCandidate(Side side, const Frame3DFP& torsoFrame) const {
    const ArmInfo& arm = arms[side];
    if (arm.state.trackingState != State::TRACKED) {
        return arm.GetLostHandCandidate(torsoFrame);
    }
    HandCandidate candidate = GetHandCandidate(side);
    candidate.direction = Vector3D<float>();
    candidate.directionFP = UnitVector(Truncated(arm.hand) - Truncated(arm.elbow), 4096);
    return candidate;
}
