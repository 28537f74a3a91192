// Per partial pose, the arm and leg hypotheses of each side: the trackers'
// limbs, the detected hands and feet, the leg detectors' legs and, when
// allowed, the hypothesis that a limb is missing. Each is checked against
// the body's dimensions and the joint limits before it is kept.

#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Truncation.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Math/Segment3DFP.h"

namespace {

// Maps L to R, and any other side to L.
Side Other(Side side) { return side == L ? R : L; }

// (int)(x^2), saturated.
int SquaredThreshold(float x) { return vela_math::SaturatingTruncate(static_cast<double>(x * x)); }

// A limb's knee: its own, else a lower leg back from the foot.
Vector3D<float> CandidateKnee(const FootCandidate& foot, const BodyParameters& body) {
    // For example, with no middle joint, an end of (0, −900, 2000), a direction of (0, −1, 0) and
    // a lower leg of 450, the knee is (0, −450, 2000).
    return foot.hasMiddle ? foot.middle : foot.end - foot.direction * body.lowerLegLength;
}

}  // namespace

// Fills arms[L] and arms[R] in order: tracked arms first, then detected hands on both sides, then
// the absent-arm hypothesis. trackedIndex keeps each tracked arm's slot for the similarity checks.
void FeatureExtractor::GetArmCandidatesForPartialPose(const PartialPoseInfo& partial, Array<ArmCandidateInfo>* arms) {
    arms[L].Clear();
    arms[R].Clear();
    // Stays −1 for a side whose tracked arm was missing or failed validation.
    int trackedIndex[2] = {-1, -1};
    ArmCandidateInfo work;

    if (useTrackedCandidates && useTrackedHandCandidates) {
        for (Side side : {L, R}) {
            // A torso turned to face away sees the tracker's arms on its
            // other sides.
            const Side from = partial.torsoFlipped ? Other(side) : side;
            if (!m_trackedHandValid[from]) {
                continue;
            }
            // The tracker's hand is expressed against this partial pose's fixed-point torso.
            HandCandidate hand = m_armTracker.GetHandCandidate(from, partial.pose.torsoFP);
            if (from != side) {
                hand.source = CANDIDATE_SOURCE_HANDED_OVER;
            }
            // A handed-over arm is built as untracked, so it faces the tighter length and
            // joint-limit checks.
            GetArmCandidate(partial.pose, hand, from == side, side, work);
            if (ValidateArmCandidate(work, true)) {
                trackedIndex[side] = arms[side].Size();
                arms[side].Push(work);
            }
        }
    }

    // Squared integer millimetres, to match the fixed-point segment distance below.
    const int minHeadDistanceSquared = SquaredThreshold(minDetectedHandHeadDistanceRW);
    const Array<HandCandidate>& hands = m_candidates.hands;
    for (int h = 0; h < hands.Size(); ++h) {
        const HandCandidate& hand = hands[h];
        if (hand.weight == 0) {
            continue;
        }
        // The lower arm runs from the derived elbow to the hand. Detections whose lower arm passes
        // too close to the head are dropped.
        const Segment3DFP lowerArm(hand.GetElbowPosInt(m_bodyParameters), TruncatedToMillimetres(hand.end));
        if (lowerArm.GetDistanceSquared(partial.pose.headFP) < minHeadDistanceSquared) {
            continue;
        }
        // Each detected hand is compared with the tracked arm of each side, as a match and as a
        // flipped match.
        bool same[2] = {false, false};
        bool sameFlipped[2] = {false, false};
        for (Side side : {L, R}) {
            if (trackedIndex[side] >= 0) {
                CompareDetectedHandToTrackedCandidate(hand, arms[side][trackedIndex[side]], same[side],
                                                      sameFlipped[side]);
            }
        }
        for (Side side : {L, R}) {
            // A hand matching one side's tracked arm is skipped for that side only; it can still
            // become the other side's candidate.
            if (!allowSimilarCandidatesToTrackedOnes && same[side]) {
                continue;
            }
            GetArmCandidate(partial.pose, hand, false, side, work);
            if (ValidateArmCandidate(work, true)) {
                work.sameAsOwnTrackedFlipped = sameFlipped[side];
                work.sameAsOtherTracked = same[Other(side)];
                work.sameAsOtherTrackedFlipped = sameFlipped[Other(side)];
                arms[side].Push(work);
            }
        }
    }

    // The absent hypothesis is appended last, marked valid and absent, only for sides the partial
    // pose allows.
    if (allowMissingArms) {
        for (Side side : {L, R}) {
            if (partial.absentArmAllowed[side]) {
                ArmCandidateInfo& missing = arms[side].Push();
                missing = ArmCandidateInfo();
                missing.valid = true;
                missing.absent = true;
            }
        }
    }
}

// Fills legs[L] and legs[R]. Tracked feet come first, then the other side's tracked foot handed
// over, then detected feet, the two leg detectors, and absent legs.
void FeatureExtractor::GetLegCandidatesForPartialPose(const PartialPoseInfo& partial, Array<LegCandidateInfo>* legs) {
    legs[L].Clear();
    legs[R].Clear();
    int trackedIndex[2] = {-1, -1};
    // Holds the slot of the leg handed over from the other side, so detected feet can be checked
    // against it.
    int otherIndex[2] = {-1, -1};
    const BodyParameters& body = m_bodyParameters;
    LegCandidateInfo work;

    if (useTrackedCandidates && useTrackedFootCandidates) {
        for (Side side : {L, R}) {
            if (!m_trackedFootValid[side]) {
                continue;
            }
            FootCandidate foot = m_legTracker.GetFootCandidate(side, partial.pose.torso);
            // With an untracked torso, the tracker's hip is dropped, and GetLegCandidate falls
            // back to the pose's hip.
            if (!partial.torsoTracked) {
                // The hip of a torso the tracker did not see is the pose's.
                foot.hasRoot = false;
            }
            GetLegCandidate(partial.pose, foot, true, side, work);
            if (ValidateLegCandidate(partial.pose, work, true)) {
                trackedIndex[side] = legs[side].Size();
                legs[side].Push(work);
            }
        }
        if (useOtherSideTrackedFootCandidates) {
            for (Side side : {L, R}) {
                const Side other = Other(side);
                const LegTracker::State& otherState = m_legTracker.m_legs[other].state;
                // Only the other side's leg that passed validation and is in the TRACKED state is
                // offered.
                if (trackedIndex[other] < 0 || otherState.trackingState != LegTracker::State::TRACKED) {
                    continue;
                }
                FootCandidate foot = m_legTracker.GetFootCandidate(other, partial.pose.torso);
                foot.hasRoot = false;
                foot.source = CANDIDATE_SOURCE_HANDED_OVER;
                otherIndex[side] = legs[side].Size();
                LegCandidateInfo& slot = legs[side].Push();
                GetLegCandidate(partial.pose, foot, false, side, slot);
                // Kept, even when invalid, so that detected feet on it are
                // recognised as the other leg's.
                if (partial.torsoTracked && otherState.sideConfidence > 0.5f) {
                    slot.valid = false;
                } else {
                    ValidateLegCandidate(partial.pose, slot, true);
                }
            }
        }
    }

    // Unlike the arm path, this threshold stays a float and is compared against floating-point
    // distances.
    const float minHeadDistanceSquared = minDetectedFootHeadDistanceRW * minDetectedFootHeadDistanceRW;
    const Array<FootCandidate>& feet = m_candidates.feet;
    for (int f = 0; f < feet.Size(); ++f) {
        const FootCandidate& foot = feet[f];
        if ((foot.end - partial.pose.head).MagnitudeSquared() < minHeadDistanceSquared) {
            continue;
        }
        const Vector3D<float> knee = CandidateKnee(foot, body);
        for (Side side : {L, R}) {
            // When similar candidates are disallowed, a foot overlapping this side's tracked leg
            // or its handed-over leg is skipped for this side.
            if (!allowSimilarCandidatesToTrackedOnes) {
                const auto overlaps = [&](int index) {
                    const LegCandidateInfo& leg = legs[side][index];
                    return FootCandidate::LowerLegsAreOverlapping(leg.foot, leg.knee, foot.end, knee);
                };
                if ((trackedIndex[side] >= 0 && overlaps(trackedIndex[side])) ||
                    (otherIndex[side] >= 0 && overlaps(otherIndex[side]))) {
                    continue;
                }
            }
            GetLegCandidate(partial.pose, foot, false, side, work);
            if (ValidateLegCandidate(partial.pose, work, true)) {
                const int tracked = trackedIndex[Other(side)];
                // Marks a detected foot that matches the other side's tracked leg as a duplicate.
                work.duplicate = tracked >= 0 && legs[Other(side)][tracked].IsSame(foot, body);
                legs[side].Push(work);
            }
        }
    }

    if (addLegDetector2Candidates) {
        // The forward-facing hint is set only with no previous pose. It tests the negated third
        // column of the torso orientation.
        m_legDetector2.forwardFacing =
            !m_havePreviousPose &&
            PoseTrackerState::IsApproximatelyForwardFacing(-partial.pose.torso.m_orientation.GetColumn(2));
        // The detector appends directly to both sides' lists and receives trackedIndex.
        m_legDetector2.Run(m_containers, m_edges, m_userInfo, partial.pose, legs, &m_auxiliaryLegCandidates,
                           trackedIndex);
    }
    if (addLegDetector3Candidates) {
        // Takes its resolution from the edges, so it runs at the level EdgesUpdate last built.
        m_legDetector3.resolution = m_edges.m_resolution;
        m_legDetector3.RunLegGrowing(m_containers, m_userInfo, partial.pose);
        m_legDetector3.AddLegCandidates(m_userInfo, partial.pose, legs, &m_auxiliaryLegCandidates);
    }

    if (allowMissingLegs) {
        // With the heuristic, only one side gets an absent leg: left when orientation(0,2) > 0,
        // right otherwise, including at 0. Without it, both sides do.
        const bool left = !partialModelLegHeuristic || partial.pose.torso.m_orientation(0, 2) > 0;
        const bool right = !partialModelLegHeuristic || !left;
        for (Side side : {L, R}) {
            if (side == L ? left : right) {
                LegCandidateInfo& missing = legs[side].Push();
                missing = LegCandidateInfo();
                missing.valid = true;
                missing.absent = true;
            }
        }
    }
}

// The shoulder comes from the pose, and the elbow is the hand's middle point or one lower arm back
// from its end. The integer copies feed the fixed-point validation.
void FeatureExtractor::GetArmCandidate(const Pose& pose, const HandCandidate& hand, bool tracked, Side side,
                                       ArmCandidateInfo& arm) {
    arm.Initialize(pose, tracked, side, hand.source);
    arm.shoulder = pose.shoulder[side];
    arm.elbow = hand.hasMiddle ? hand.middle : hand.end - hand.direction * m_bodyParameters.lowerArmLength;
    arm.hand = hand.end;
    arm.shoulderInt = TruncatedToMillimetres(arm.shoulder);
    arm.elbowInt = TruncatedToMillimetres(arm.elbow);
    arm.handInt = TruncatedToMillimetres(arm.hand);
    arm.middleConfidence = hand.score;
    // The end counts only when the candidate says so; otherwise the hand gets zero confidence
    // while the elbow keeps the score.
    arm.endConfidence = hand.endCounts ? hand.score : 0;
}

void FeatureExtractor::GetLegCandidate(const Pose& pose, const FootCandidate& foot, bool tracked, Side side,
                                       LegCandidateInfo& leg) {
    leg.Initialize(pose, tracked, side, foot.source);
    // Uses the foot's own hip when it has one, else the pose's hip.
    leg.hip = foot.hasRoot ? foot.root : pose.hip[side];
    leg.knee = CandidateKnee(foot, m_bodyParameters);
    leg.foot = foot.end;
    leg.middleConfidence = foot.score;
    leg.endConfidence = foot.endCounts ? foot.score : 0;
}

void FeatureExtractor::CompareDetectedHandToTrackedCandidate(const HandCandidate& hand,
                                                             const ArmCandidateInfo& tracked, bool& same,
                                                             bool& sameFlipped) const {
    same = tracked.IsSame_FP(hand, m_bodyParameters);
    sameFlipped = tracked.IsSameFlipped_FP(hand, m_bodyParameters);
}

// Checks the squared upper-arm length in mm² against a tracked range of 0.25 to 2.5 lengths, or
// 0.5 to 1.5 otherwise, and then the shoulder joint limits. For example, 300 untracked accepts
// 22500 to 202500.
bool FeatureExtractor::ValidateArmCandidate(ArmCandidateInfo& arm, bool markInvalid) {
    const float length = m_bodyParameters.upperArmLength;
    const Vector3D<int> upper = arm.elbowInt - arm.shoulderInt;
    // 64 bits: a far-off detection must not wrap into a plausible length.
    const int64_t d2 = static_cast<int64_t>(upper.x) * upper.x + static_cast<int64_t>(upper.y) * upper.y +
                       static_cast<int64_t>(upper.z) * upper.z;
    const float minFactor = arm.tracked ? 0.25f : 0.5f;
    const float maxFactor = arm.tracked ? 2.5f : 1.5f;
    bool accept = d2 >= SquaredThreshold(minFactor * length) && d2 <= SquaredThreshold(maxFactor * length);
    if (accept) {
        arm.ComputeRightEquivalentJointAngles_FP();
        if (useShoulderJointLimits) {
            const JointLimits<float>& limits = m_sharedData.m_shoulderLimits;
            const int distance = vela_math::SaturatingTruncate(
                arm.straight ? limits.GetRightJointRotationSignedDistanceYZFP(arm.anglesFP)
                             : limits.GetRightJointRotationSignedDistanceFP(arm.anglesFP));
            // Tracked arms may exceed the limit by the integer allowance, others not at all;
            // straight arms are checked with the YZ variant.
            accept = distance <= (arm.tracked ? limits.m_intAllowance : 0);
        }
    }
    // With markInvalid false, the candidate's valid flag is left unchanged and only the result
    // reports failure.
    if (!accept && markInvalid) {
        arm.valid = false;
    }
    return accept;
}

// Applies the same length ranges as the arm check to the thigh, then a crossing test along the hip
// axis, then the hip joint limits.
bool FeatureExtractor::ValidateLegCandidate(const Pose& pose, LegCandidateInfo& leg, bool markInvalid) {
    const BodyParameters& body = m_bodyParameters;
    const float d = (leg.knee - leg.hip).Magnitude();
    const float length = body.upperLegLength;
    const bool lengthOk =
        leg.tracked ? !(d < 0.25f * length || d > 2.5f * length) : !(d < 0.5f * length || d > 1.5f * length);
    if (!lengthOk) {
        if (markInvalid) {
            leg.valid = false;
        }
        return false;
    }

    // Where the knee lies along the hip axis, from the left hip.
    const Vector3D<float> axis = (pose.torsoHip[R] - pose.torsoHip[L]).Normalized();
    const float along = (leg.knee - pose.torsoHip[L]).Dot(axis);
    const float width = body.hipWidth;
    const float margin = 0.1f * width;
    // For example, with a hip width of 300 the margin is 30: a left knee crosses beyond 180, and a
    // right knee crosses below 120.
    const bool crosses = leg.side == L ? along > 0.5f * width + margin : along < 0.5f * width - margin;
    // When crossing is forced, a leg that does not cross is marked invalid even if markInvalid is
    // false.
    if (forceCrossedLegs) {
        if (!crosses) {
            leg.valid = false;
            return false;
        }
    } else if (crosses && !leg.tracked && leg.source != CANDIDATE_SOURCE_HANDED_OVER) {
        if (markInvalid) {
            leg.valid = false;
        }
        return false;
    }

    // Only tracked legs get the float allowance; others must lie within 0.00001 of the limit.
    leg.ComputeRightEquivalentJointAngles();
    if (!useHipJointLimits) {
        return true;
    }
    const JointLimits<float>& limits = m_sharedData.m_hipLimits;
    const float distance = leg.straight ? limits.GetRightJointRotationSignedDistanceYZ(leg.angles)
                                        : limits.GetRightJointRotationSignedDistance(leg.angles);
    if (distance <= (leg.tracked ? limits.m_floatAllowance : 0.00001f)) {
        return true;
    }
    if (markInvalid) {
        leg.valid = false;
    }
    return false;
}

// Accepts every leg and leaves it unchanged.
bool FeatureExtractor::CheckHipFootConnectivity(LegCandidateInfo&) { return true; }
