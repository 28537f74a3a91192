// Whole-pose candidates: every partial pose completed with one arm and one
// leg hypothesis per side, and the consistency checks a candidate must pass
// before it is scored.

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/Globals.h"
#include "QuorLibrary/Math/BasicFunctions.h"
#include "QuorLibrary/Math/FixedPoint.h"
#include "QuorLibrary/Math/FixedPointVector.h"

namespace {

// A limb contributes an observed end when it is present and its end has
// confidence.
int ObservedEnd(const ArmCandidateInfo& arm) { return !arm.absent && arm.endConfidence > 0 ? 1 : 0; }

// Writes the label and list index of each valid limb candidate to the debug trace, followed by two
// line ends; invalid entries print nothing, so gaps in the printed indices mark them.
void TraceLimbs(const char* name, const Array<ArmCandidateInfo>& list) {
    for (int i = 0; i < list.Size(); ++i) {
        if (list[i].valid) {
            DebugTrace() << name << i << std::endl << std::endl;
        }
    }
}

void TraceLimbs(const char* name, const Array<LegCandidateInfo>& list) {
    for (int i = 0; i < list.Size(); ++i) {
        if (list[i].valid) {
            DebugTrace() << name << i << std::endl << std::endl;
        }
    }
}

// True only when the pose holds both a left and a right leg; the pruning pass uses it to decide
// whether one-legged candidates are dropped.
bool HasBothLegs(const PoseCandidateInfo& candidate) {
    return candidate.pose.legValid[L] && candidate.pose.legValid[R];
}

bool HasBothArms(const PoseCandidateInfo& candidate) {
    return candidate.pose.armValid[L] && candidate.pose.armValid[R];
}

// The signed turn from the right elbow to the left about the torso's up
// axis, in units where each direction has length 512.
int ElbowTurn(const Frame3DFP& torso, const Vector3D<int>* elbows) {
    constexpr int kUnitShift = 9;
    Vector3D<int> up = torso.m_orientation.GetColumn(1);
    Vector3D<int> v[2];
    for (Side side : {L, R}) {
        // Each elbow's offset from the torso origin loses its component along up, so a height
        // difference between the elbows does not enter the turn. Normalising to length 512 then
        // leaves only the elbows' directions around the torso.
        v[side] = ProjectedOnPlane(elbows[side] - torso.m_origin, up, vela_math::kRotationShift);
        NormalizeIntFPVec3D(v[side], kUnitShift);
    }
    NormalizeIntFPVec3D(up, kUnitShift);
    // Up is normalised too, so all three vectors share the 512 scale. Swapping v[R] and v[L] would
    // flip the sign of every result, and with it the comparison in ValidatePose.
    return Determinant(up, v[R], v[L]);
}

}  // namespace

// Rebuilds the list from every initialised partial pose. Each partial pose gets fresh arm and leg
// lists, and every allowed combination of them becomes a candidate that is filled, flagged and
// validated in turn.
void FeatureExtractor::BuildPoseCandidates(SensorTime) {
    Array<PoseCandidateInfo>& poses = m_candidates.poses;
    poses.Clear();
    // The best pose pointed into the list just emptied, and a grown list
    // would leave it dangling; the selection sets it again.
    m_bestPose = nullptr;

    // The conversions run once per frame, before any limb list is built, so every candidate of the
    // frame sees the same floor and hand directions. The floor point keeps no fraction bits and
    // the normal keeps 10.
    Vector3DDoubleToVector3DFP(m_sharedData.m_floor.m_point, m_sharedData.m_floorPointInt, 0);
    Vector3DDoubleToVector3DFP(m_sharedData.m_floor.m_normal, m_sharedData.m_floorNormalFP, 10);
    for (int i = 0; i < m_candidates.hands.Size(); ++i) {
        HandCandidate& hand = m_candidates.hands[i];
        Vector3DDoubleToVector3DFP(hand.direction, hand.directionFP, vela_math::kRotationShift);
    }
    m_sharedData.m_shoulderLimits.CreateFPGrid();

    // Both are two-element arrays indexed by side. The calls below refill them for each partial
    // pose, so their contents belong only to the current partial pose.
    Array<ArmCandidateInfo>* arms = m_candidates.arms;
    Array<LegCandidateInfo>* legs = m_candidates.legs;
    // Most observed hands (0 to 2) among valid candidates of tracked torsos built so far. It is
    // not reset per partial pose, so a turned-around torso is judged only against tracked torsos
    // earlier in the list.
    int maxObserved = 0;
    for (int p = 0; p < m_partialPoses.Size(); ++p) {
        const PartialPoseInfo& partial = m_partialPoses[p];
        if (!partial.initialised) {
            continue;
        }
        GetArmCandidatesForPartialPose(partial, arms);
        GetLegCandidatesForPartialPose(partial, legs);
        if (DebugTrace::IsOn()) {
            DebugTrace() << "Partial pose " << p << " has " << arms[L].Size() << " L " << arms[R].Size()
                         << " R arm candidates, " << legs[L].Size() << " L " << legs[R].Size()
                         << " R leg candidates" << std::endl;
            TraceLimbs("LEFT ARM CANDIDATE ", arms[L]);
            TraceLimbs("RIGHT ARM CANDIDATE ", arms[R]);
            TraceLimbs("LEFT LEG CANDIDATE ", legs[L]);
            TraceLimbs("RIGHT LEG CANDIDATE ", legs[R]);
        }
        // Four nested loops over valid left arms, right arms, left legs and right legs. For
        // example, 3, 2, 2 and 2 valid entries give up to 24 candidates before the pairing rules
        // skip any.
        for (int i = 0; i < arms[L].Size(); ++i) {
            const ArmCandidateInfo& left = arms[L][i];
            if (!left.valid) {
                continue;
            }
            for (int j = 0; j < arms[R].Size(); ++j) {
                const ArmCandidateInfo& right = arms[R][j];
                if (!right.valid) {
                    continue;
                }
                // For example, a left arm with a confident hand and an absent right arm give 1.
                const int observed = ObservedEnd(left) + ObservedEnd(right);
                // A turned-around torso only adds arm pairs that see more
                // hands than the best pair of a tracked torso.
                if (partial.torsoFlipped && observed <= maxObserved) {
                    // With maxObserved at 1, a flipped torso keeps only the pairs that see both
                    // hands; at 2 it adds nothing.
                    continue;
                }
                for (int m = 0; m < legs[L].Size(); ++m) {
                    const LegCandidateInfo& leftLeg = legs[L][m];
                    if (!leftLeg.valid) {
                        continue;
                    }
                    for (int k = 0; k < legs[R].Size(); ++k) {
                        const LegCandidateInfo& rightLeg = legs[R][k];
                        if (!rightLeg.valid) {
                            continue;
                        }
                        // A leg with a partner index of 0 or more combines only with the other
                        // side's candidate at that index. A leftLeg.partnerIndex of 2 accepts only
                        // k 2, and -1 pairs with any leg.
                        if ((leftLeg.partnerIndex >= 0 && leftLeg.partnerIndex != k) ||
                            (rightLeg.partnerIndex >= 0 && rightLeg.partnerIndex != m)) {
                            continue;
                        }
                        if ((leftLeg.source == CANDIDATE_SOURCE_HANDED_OVER &&
                             rightLeg.source == CANDIDATE_SOURCE_TRACKER) ||
                            (rightLeg.source == CANDIDATE_SOURCE_HANDED_OVER &&
                             leftLeg.source == CANDIDATE_SOURCE_TRACKER)) {
                            continue;
                        }
                        const ArmCandidateInfo* armPair[2] = {&left, &right};
                        const LegCandidateInfo* legPair[2] = {&leftLeg, &rightLeg};
                        // Push may return a slot used before, and FillPoseCandidate overwrites it.
                        // The leg flags must then be set before ValidatePose, because its
                        // crossed-legs rules read candidate.crossedLegs.
                        PoseCandidateInfo& candidate = poses.Push();
                        FillPoseCandidate(candidate, partial, armPair, legPair);
                        Side raisedSide = X;
                        candidate.crossedLegs = UpperLegsAreCrossed(candidate.pose, candidate.debugText);
                        candidate.oneLegRaised = OneLegRaised(candidate.pose, raisedSide);
                        candidate.valid = ValidatePose(candidate, armPair, legPair);
                        // Only a valid candidate of a tracked torso raises the bar that later
                        // flipped torsos must beat.
                        if (candidate.valid && partial.torsoTracked && observed > maxObserved) {
                            maxObserved = observed;
                        }
                    }
                }
            }
        }
        // This runs after each partial pose over the whole list, so earlier candidates are checked
        // again. One-legged candidates from partial pose 0 survive until a later partial pose adds
        // a valid two-legged one.
        PrunePoseCandidatesMissingLimbs();
    }
}

// Starts from the partial pose (torso, head, and shoulders and hips placed from the torso frame)
// and overlays the chosen arm and leg of each side.
void FeatureExtractor::FillPoseCandidate(PoseCandidateInfo& candidate, const PartialPoseInfo& partial,
                                         const ArmCandidateInfo* const* arms,
                                         const LegCandidateInfo* const* legs) const {
    // The slot may hold an earlier frame's candidate: every field is set.
    candidate.pose = partial.pose;
    candidate.valid = true;
    candidate.score = 0;
    candidate.modelLog = 0;
    candidate.reserved = 0;
    candidate.depthLog = 0;
    candidate.depthCost = 0;
    candidate.dataLog = 0;
    candidate.transitionLog = 0;
    candidate.transitionCost = 0;
    candidate.scoringRecord = PoseScoring::Info();
    candidate.depthDistance = 0;
    candidate.torsoTracked = partial.torsoTracked;
    candidate.headTracked = partial.headTracked;
    candidate.torsoFlipped = partial.torsoFlipped;
    candidate.crossedLegs = false;
    candidate.oneLegRaised = false;
    candidate.head = partial.head;
    candidate.debugText.clear();

    Pose& pose = candidate.pose;
    for (Side side : {L, R}) {
        const ArmCandidateInfo& arm = *arms[side];
        // An absent arm keeps the shoulder that the partial pose placed from the torso frame. Its
        // elbow, hand and both confidences are zeroed, and the candidate holds no arm pointer.
        if (arm.absent) {
            pose.armValid[side] = false;
            pose.elbow[side] = Vector3D<float>();
            pose.hand[side] = Vector3D<float>();
            pose.confidence[Pose::ElbowConfidence(side)] = 0;
            pose.confidence[Pose::HandConfidence(side)] = 0;
            candidate.arms.Set(side, nullptr);
        } else {
            pose.armValid[side] = true;
            pose.shoulder[side] = arm.shoulder;
            pose.elbow[side] = arm.elbow;
            pose.hand[side] = arm.hand;
            pose.confidence[Pose::ElbowConfidence(side)] = arm.middleConfidence;
            pose.confidence[Pose::HandConfidence(side)] = arm.endConfidence;
            // The stored address points into the side's arm list, so it refers to this arm only
            // until that list is next refilled.
            candidate.arms.Set(side, &arm);
        }
        const LegCandidateInfo& leg = *legs[side];
        // Legs follow the same rule: a present leg brings its own hip, and an absent one keeps the
        // partial pose's hip.
        if (leg.absent) {
            pose.legValid[side] = false;
            pose.knee[side] = Vector3D<float>();
            pose.foot[side] = Vector3D<float>();
            pose.confidence[Pose::KneeConfidence(side)] = 0;
            pose.confidence[Pose::FootConfidence(side)] = 0;
            candidate.legs.Set(side, nullptr);
        } else {
            pose.legValid[side] = true;
            pose.hip[side] = leg.hip;
            pose.knee[side] = leg.knee;
            pose.foot[side] = leg.foot;
            pose.confidence[Pose::KneeConfidence(side)] = leg.middleConfidence;
            pose.confidence[Pose::FootConfidence(side)] = leg.endConfidence;
            candidate.legs.Set(side, &leg);
        }
    }

    // Fixed-point joints are derived last, after every float joint is set. ValidatePose reads
    // torsoFP and calls the _FP overlap and motion checks on this pose.
    pose.SetJointsFPFromDouble();
}

// Legs are pruned before arms, and the arm pass looks only at survivors. Say A (two legs, one arm)
// and B (one leg, two arms) are both valid: B falls to the leg pass, no two-armed candidate
// remains, and A keeps its single arm.
void FeatureExtractor::PrunePoseCandidatesMissingLimbs() {
    Array<PoseCandidateInfo>& poses = m_candidates.poses;
    bool twoLegs = false;
    for (int i = 0; i < poses.Size() && !twoLegs; ++i) {
        twoLegs = poses[i].valid && HasBothLegs(poses[i]);
    }
    if (twoLegs) {
        for (int i = 0; i < poses.Size(); ++i) {
            if (poses[i].valid && !HasBothLegs(poses[i])) {
                poses[i].valid = false;
            }
        }
    }
    bool twoArms = false;
    for (int i = 0; i < poses.Size() && !twoArms; ++i) {
        twoArms = poses[i].valid && HasBothArms(poses[i]);
    }
    if (twoArms) {
        for (int i = 0; i < poses.Size(); ++i) {
            if (poses[i].valid && !HasBothArms(poses[i])) {
                poses[i].valid = false;
            }
        }
    }
}

// Returns false at the first rule a candidate breaks, checked in the order written. The
// handed-over rules are skipped for a turned-around torso.
bool FeatureExtractor::ValidatePose(PoseCandidateInfo& candidate, const ArmCandidateInfo** arms,
                                    const LegCandidateInfo** legs) {
    const LegCandidateInfo& leftLeg = *legs[L];
    const LegCandidateInfo& rightLeg = *legs[R];
    if (!candidate.torsoFlipped) {
        // A foot handed over from the other side needs a leg of its own
        // side beside it, and a side the user is not turning away from.
        const bool leftHandedOver = leftLeg.source == CANDIDATE_SOURCE_HANDED_OVER;
        const bool rightHandedOver = rightLeg.source == CANDIDATE_SOURCE_HANDED_OVER;
        if ((leftHandedOver && rightLeg.absent) || (rightHandedOver && leftLeg.absent)) {
            return false;
        }
        const PoseTrackerState::FacingDirection facing = m_poseTrackerState.facingDirection;
        if ((facing == PoseTrackerState::TURNED_NEGATIVE && leftHandedOver) ||
            (facing == PoseTrackerState::TURNED_POSITIVE && rightHandedOver)) {
            return false;
        }
    }

    const Pose& pose = candidate.pose;
    const Pose& previous = m_previousPose;
    // All flags start true, so with no previous pose every part counts as jumped and untracked.
    // Overlapping lower arms or lower legs then reject the candidate, as do overlapping feet with
    // no paired leg, and so do crossed legs unless forceCrossedLegs is set.
    bool torsoJump = true;
    bool armJump[2] = {true, true};
    bool legJump[2] = {true, true};
    bool legUntracked[2] = {true, true};
    if (m_havePreviousPose) {
        if (previous.torsoValid) {
            // A tracked torso never counts as a jump. Any other torso counts as one when its
            // fixed-point frame is not close to the torso motion model's prediction.
            torsoJump = !candidate.torsoTracked && !m_motionModel.torso.IsCloseToCurrentPrediction_FP(pose.torsoFP);
        }
        for (Side side : {L, R}) {
            armJump[side] = !previous.armValid[side] || !m_motionModel.IsLowerArmMotionSmooth_FP(pose, side);
            // Each leg falls into one of three cases: no previous leg makes it jumped and
            // untracked, a tracked leg is neither, and an untracked leg counts as jumped only when
            // its lower-leg motion is not smooth.
            if (!previous.legValid[side]) {
                legJump[side] = legUntracked[side] = true;
            } else if (candidate.legs.tracked[side]) {
                legJump[side] = legUntracked[side] = false;
            } else {
                legUntracked[side] = true;
                legJump[side] = !m_motionModel.IsLowerLegMotionSmooth_FP(pose, side);
            }
        }
    }

    // Two detected arms that each match the other side's tracked arm turned
    // around: refused when the elbows turned the wrong way round the torso.
    if (arms[L]->sameAsOtherTrackedFlipped && arms[R]->sameAsOtherTrackedFlipped && pose.torsoValid &&
        m_havePreviousPose && previous.torsoValid && previous.armValid[L] && previous.armValid[R] && !torsoJump) {
        // Both turns use the previous frame's elbows; only the torso frame differs between the two
        // calls (the previous one against this candidate's).
        if (ElbowTurn(previous.torsoFP, previous.elbowFP) > ElbowTurn(pose.torsoFP, previous.elbowFP)) {
            return false;
        }
    }

    if (LowerArmsAreOverlapping_FP(pose) && (armJump[L] || armJump[R])) {
        return false;
    }
    if (LowerLegsAreOverlapping_FP(pose) && (legJump[L] || legJump[R])) {
        return false;
    }
    // With forceCrossedLegs set, a candidate with both legs present must have them crossed.
    // Otherwise crossed legs pass only when neither leg nor the torso jumped.
    if (forceCrossedLegs) {
        if (!leftLeg.absent && !rightLeg.absent && !candidate.crossedLegs) {
            return false;
        }
    } else if (candidate.crossedLegs && (legJump[L] || legJump[R] || torsoJump)) {
        return false;
    }
    // Overlapping feet are accepted only with a paired leg, or with both legs tracked from a
    // previous pose.
    if (leftLeg.paired || rightLeg.paired || !FeetAreOverlapping_FP(pose)) {
        return true;
    }
    return !legUntracked[L] && !legUntracked[R];
}
