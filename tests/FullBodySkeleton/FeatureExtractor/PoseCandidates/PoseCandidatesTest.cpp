// Whole-pose candidates built from scripted partial poses and limbs: how
// many are built and stay valid (placeholders for missing limbs and their
// pruning, the forced crossed-legs rule), the arm pairs of a turned torso,
// the leg pairs that are never built, and the checks of ValidatePose that
// do not depend on the limb-configuration tests.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ScriptedPoseProbe.h"

namespace {

using pose_selection_test::ScriptedPoseFixture;
using pose_selection_test::Turned;

// The suite adds nothing to ScriptedPoseFixture. The scripted probe returns the arm and leg lists
// set through Arms() and Legs().
class PoseCandidatesTest : public ScriptedPoseFixture {};

// One partial pose with one scripted limb on each side gives exactly one candidate. Its joints,
// confidences and source summaries are copied from those inputs.
TEST_F(PoseCandidatesTest, OneLimbPerSideGivesOneCandidateCopiedFromThePartialPoseAndItsLimbs) {
    AddPartial(CANDIDATE_SOURCE_TORSO_FITTING);
    OneLimbPerSide(0);
    // A distinct end confidence on the right arm shows that the right hand's confidence comes from
    // that arm.
    Arms(0, R)[0].endConfidence = 0.75f;
    m_fe->BuildPoseCandidates(SensorTime(33000));
    ASSERT_EQ(1, CandidateCount());
    const PoseCandidateInfo& candidate = m_fe->m_candidates.poses[0];
    EXPECT_TRUE(candidate.valid);
    // A fitting-source torso is reported as tracked, matching the partial-pose tests.
    EXPECT_TRUE(candidate.torsoTracked);
    EXPECT_FALSE(candidate.torsoFlipped);
    const PartialPoseInfo& partial = m_fe->m_partialPoses[0];
    const ArmCandidateInfo& rightArm = Arms(0, R)[0];
    const LegCandidateInfo& leftLeg = Legs(0, L)[0];
    const Pose& pose = candidate.pose;
    EXPECT_EQ(partial.pose.head, pose.head);
    EXPECT_EQ(partial.pose.torsoHip[L], pose.torsoHip[L]);
    EXPECT_EQ(rightArm.hand, pose.hand[R]);
    EXPECT_FLOAT_EQ(0.75f, pose.confidence[Pose::HandConfidence(R)]);
    EXPECT_EQ(leftLeg.foot, pose.foot[L]);
    EXPECT_TRUE(pose.armValid[L] && pose.armValid[R] && pose.legValid[L] && pose.legValid[R]);
    EXPECT_TRUE(candidate.arms.tracked[R]);
    EXPECT_EQ(CANDIDATE_SOURCE_TRACKER, candidate.legs.source[L]);
    // Integer rows round (floor(v + 0.5)), unlike the limbs' truncation.
    for (Side side : {L, R}) {
        // For example, a hand x of 12.5 gives 13, and -2.5 gives floor(-2.0) = -2.
        EXPECT_EQ(static_cast<int>(std::floor(pose.hand[side].x + 0.5f)), pose.handFP[side].x);
        EXPECT_EQ(static_cast<int>(std::floor(pose.knee[side].y + 0.5f)), pose.kneeFP[side].y);
    }
    // The torso orientation's integer copy is scaled by 4096 before rounding. For example, 1.0
    // gives 4096 and 0.5 gives 2048.
    EXPECT_EQ(static_cast<int>(std::floor(pose.torso.m_orientation(0, 0) * 4096 + 0.5f)),
              pose.torsoFP.m_orientation(0, 0));
}

// Each placeholder adds a second choice on its side, so two placeholders on one limb pair give 2 ×
// 2 = 4 candidates. Placeholders on both pairs give 4 × 4 = 16. The placeholders are then pruned
// while a whole candidate stays valid.
TEST_F(PoseCandidatesTest, MissingLimbPlaceholdersArePrunedWhileAWholeCandidateIsValid) {
    struct Case {
        const char* name;
        bool missingArms;
        bool missingLegs;
        bool forceCrossedLegs;
        int built;
        int valid;
        // The valid candidates' limbs.
        bool validHaveAllLimbs;
    };
    const Case cases[] = {
        {"one limb per side", false, false, false, 1, 1, true},
        // Both legs, left leg missing, right leg missing, both missing.
        {"missing-leg placeholders", false, true, false, 4, 1, true},
        {"missing-arm placeholders", true, false, false, 4, 1, true},
        {"both placeholders", true, true, false, 16, 1, true},
        // The forced rule refuses the two-legged candidate (its legs do not
        // cross) but not those with a missing leg, which then stay.
        {"forced crossed legs", false, true, true, 4, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp is called again so each case starts from a fresh probe and empty limb lists.
        SetUp();
        AddPartial(CANDIDATE_SOURCE_TORSO_FITTING);
        OneLimbPerSide(0);
        for (Side side : {L, R}) {
            if (c.missingArms) {
                Arms(0, side).push_back(MissingArm());
            }
            if (c.missingLegs) {
                Legs(0, side).push_back(MissingLeg());
            }
        }
        // forceCrossedLegs is set on the probe before the build, so it governs which two-legged
        // candidates pass.
        m_fe->forceCrossedLegs = c.forceCrossedLegs;
        m_fe->BuildPoseCandidates(SensorTime(33000));
        EXPECT_EQ(c.built, CandidateCount());
        EXPECT_EQ(c.valid, ValidCount());
        // Invalid candidates are skipped. Only the survivors' limb completeness is compared with
        // the case.
        for (int i = 0; i < CandidateCount(); ++i) {
            const PoseCandidateInfo& candidate = m_fe->m_candidates.poses[i];
            if (!candidate.valid) {
                continue;
            }
            const Pose& pose = candidate.pose;
            const bool all = pose.armValid[L] && pose.armValid[R] && pose.legValid[L] && pose.legValid[R];
            EXPECT_EQ(c.validHaveAllLimbs, all) << i;
        }
    }
}

// A build with whole limbs runs first, so the later build must clear the joints, confidences and
// sources that the reused slot held.
TEST_F(PoseCandidatesTest, AMissingLimbHasNoJointsNoConfidenceAndAnEmptySummary) {
    AddPartial(CANDIDATE_SOURCE_TORSO_FITTING);
    // The slot first holds a whole candidate of an earlier frame.
    OneLimbPerSide(0);
    m_fe->BuildPoseCandidates(SensorTime(0));
    // The lists are replaced, not appended to, so each side has exactly one candidate and the
    // second build yields one pose.
    Arms(0, L) = {MissingArm()};
    Arms(0, R) = {Arm(0, R, CANDIDATE_SOURCE_BODY_PART_DETECTOR, false)};
    Legs(0, L) = {Leg(0, L, CANDIDATE_SOURCE_BODY_PART_DETECTOR, false)};
    Legs(0, R) = {MissingLeg()};
    m_fe->BuildPoseCandidates(SensorTime(33000));
    ASSERT_EQ(1, CandidateCount());
    const PoseCandidateInfo& candidate = m_fe->m_candidates.poses[0];
    const Pose& pose = candidate.pose;
    EXPECT_TRUE(candidate.valid);
    EXPECT_FALSE(pose.armValid[L]);
    EXPECT_EQ(Vector3D<float>(), pose.hand[L]);
    EXPECT_EQ(Vector3D<float>(), pose.elbow[L]);
    // A missing arm still keeps its shoulder from the partial pose. Only the hand and elbow are
    // zeroed.
    EXPECT_EQ(m_fe->m_partialPoses[0].pose.shoulder[L], pose.shoulder[L]);
    EXPECT_EQ(0.0f, pose.confidence[Pose::HandConfidence(L)]);
    EXPECT_EQ(CANDIDATE_SOURCE_NONE, candidate.arms.source[L]);
    EXPECT_FALSE(pose.legValid[R]);
    EXPECT_EQ(Vector3D<float>(), pose.foot[R]);
    EXPECT_EQ(m_fe->m_partialPoses[0].pose.hip[R], pose.hip[R]);
    EXPECT_EQ(0.0f, pose.confidence[Pose::KneeConfidence(R)]);
    EXPECT_EQ(CANDIDATE_SOURCE_NONE, candidate.legs.source[R]);
    EXPECT_EQ(CANDIDATE_SOURCE_BODY_PART_DETECTOR, candidate.arms.source[R]);
}

// Two partial poses share the arms: a first torso, and a turned-Y torso. The count of candidates
// marked flipped shows how many turned-torso arm pairs passed.
TEST_F(PoseCandidatesTest, ATurnedTorsosArmPairsNeedMoreObservedHandsThanATrackedTorsosBestPair) {
    struct Case {
        const char* name;
        CandidateSource firstTorso;
        // Hand confidences of the first torso's arms and of the turned
        // torso's arms.
        float firstHands[2];
        float turnedHands[2];
        int fromTurned;
    };
    const Case cases[] = {
        {"two hands against two", CANDIDATE_SOURCE_TORSO_FITTING, {1, 1}, {1, 1}, 0},
        {"two hands against one", CANDIDATE_SOURCE_TORSO_FITTING, {1, 0}, {1, 1}, 1},
        {"one hand against one", CANDIDATE_SOURCE_TRACKER, {1, 0}, {0, 1}, 0},
        // A torso that is neither tracked nor fitted sets no bar, but a
        // pair without a hand never passes.
        {"detected torso", CANDIDATE_SOURCE_TORSO_DETECTOR, {1, 1}, {1, 1}, 1},
        {"no hand at all", CANDIDATE_SOURCE_TORSO_DETECTOR, {1, 1}, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        AddPartial(c.firstTorso);
        // A second partial pose with a turned-Y torso. Its candidates are the ones marked
        // torsoFlipped.
        AddPartial(CANDIDATE_SOURCE_TORSO_TURNED_Y, Turned(3.14159265f));
        for (int p : {0, 1}) {
            const float* hands = p == 0 ? c.firstHands : c.turnedHands;
            for (Side side : {L, R}) {
                // The last argument sets the arm's hand confidence: 1 for an observed hand, 0 for
                // none.
                Arms(p, side).push_back(Arm(p, side, CANDIDATE_SOURCE_BODY_PART_DETECTOR, false, hands[side]));
                Legs(p, side).push_back(Leg(p, side, CANDIDATE_SOURCE_BODY_PART_DETECTOR, false));
            }
        }
        m_fe->BuildPoseCandidates(SensorTime(33000));
        int fromTurned = 0;
        for (int i = 0; i < CandidateCount(); ++i) {
            fromTurned += m_fe->m_candidates.poses[i].torsoFlipped ? 1 : 0;
        }
        EXPECT_EQ(c.fromTurned, fromTurned);
        // Whatever the turned torso yields, the first candidate is valid.
        EXPECT_TRUE(m_fe->m_candidates.poses[0].valid);
    }
}

// Two legs per side with set partner indices and sources. The test finds the left and right leg
// behind each candidate and compares the pairs in build order.
TEST_F(PoseCandidatesTest, LegPairsFollowPartnersAndNeverJoinATrackedLegWithAHandedOverOne) {
    struct Case {
        const char* name;
        CandidateSource left[2];
        CandidateSource right[2];
        int leftPartner[2];
        int rightPartner[2];
        // The (left, right) index pairs built, in order.
        std::vector<std::pair<int, int>> built;
    };
    const CandidateSource T = CANDIDATE_SOURCE_TRACKER;
    const CandidateSource D = CANDIDATE_SOURCE_BODY_PART_DETECTOR;
    const CandidateSource H = CANDIDATE_SOURCE_HANDED_OVER;
    const Case cases[] = {
        {"free legs", {D, D}, {D, D}, {-1, -1}, {-1, -1}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
        {"partners", {D, D}, {D, D}, {1, -1}, {-1, 0}, {{0, 1}, {1, 0}}},
        {"tracked left, handed-over right", {T, D}, {H, D}, {-1, -1}, {-1, -1}, {{0, 1}, {1, 0}, {1, 1}}},
        {"handed-over left, tracked right", {H, D}, {T, D}, {-1, -1}, {-1, -1}, {{0, 1}, {1, 0}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        AddPartial(CANDIDATE_SOURCE_TORSO_FITTING);
        for (Side side : {L, R}) {
            Arms(0, side).push_back(Arm(0, side, D, false));
            for (int i = 0; i < 2; ++i) {
                const CandidateSource source = side == L ? c.left[i] : c.right[i];
                // Each leg told apart by its spread.
                LegCandidateInfo leg = Leg(0, side, source, source == T, 100.0f + 50.0f * i);
                leg.partnerIndex = side == L ? c.leftPartner[i] : c.rightPartner[i];
                Legs(0, side).push_back(leg);
            }
        }
        m_fe->BuildPoseCandidates(SensorTime(33000));
        std::vector<std::pair<int, int>> built;
        for (int i = 0; i < CandidateCount(); ++i) {
            const Pose& pose = m_fe->m_candidates.poses[i].pose;
            // A side stays at -1 when no leg's foot matches, which the expected pairs never
            // contain.
            std::pair<int, int> pair(-1, -1);
            for (int k = 0; k < 2; ++k) {
                if (pose.foot[L] == Legs(0, L)[k].foot) {
                    pair.first = k;
                }
                if (pose.foot[R] == Legs(0, R)[k].foot) {
                    pair.second = k;
                }
            }
            built.push_back(pair);
        }
        EXPECT_EQ(c.built, built);
    }
}

// ValidatePose is called directly on one filled candidate. A handed-over foot needs the other
// side's leg present and is refused while the user is turned toward its own side. Candidates of a
// turned torso skip both rules.
TEST_F(PoseCandidatesTest, AHandedOverFootNeedsALegOfItsOwnSideAndASideTheUserDoesNotTurnFrom) {
    struct Case {
        const char* name;
        bool turnedTorso;
        PoseTrackerState::FacingDirection facing;
        bool leftHandedOver;
        bool rightHandedOver;
        bool leftMissing;
        bool rightMissing;
        bool valid;
    };
    const auto F = PoseTrackerState::FACING;
    const auto N = PoseTrackerState::TURNED_NEGATIVE;
    const auto P = PoseTrackerState::TURNED_POSITIVE;
    const Case cases[] = {
        {"handed-over left beside a detected right", false, F, true, false, false, false, true},
        {"handed-over left without a right leg", false, F, true, false, false, true, false},
        {"handed-over right without a left leg", false, F, false, true, true, false, false},
        {"handed-over left while turned negative", false, N, true, false, false, false, false},
        {"handed-over right while turned negative", false, N, false, true, false, false, true},
        {"handed-over right while turned positive", false, P, false, true, false, false, false},
        {"handed-over left while turned positive", false, P, true, false, false, false, true},
        // A turned torso's candidates skip these rules.
        {"turned torso without a right leg", true, F, true, false, false, true, true},
        {"turned torso turned negative", true, N, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        AddPartial(c.turnedTorso ? CANDIDATE_SOURCE_TORSO_TURNED_Y : CANDIDATE_SOURCE_TORSO_FITTING,
                   c.turnedTorso ? Turned(3.14159265f) : Matrix3X3<float>::Identity());
        // The facing state is set before the fill, so the check reads it as this frame's.
        m_fe->m_poseTrackerState.facingDirection = c.facing;
        const ArmCandidateInfo arms[2] = {Arm(0, L, CANDIDATE_SOURCE_BODY_PART_DETECTOR, false),
                                          Arm(0, R, CANDIDATE_SOURCE_BODY_PART_DETECTOR, false)};
        LegCandidateInfo legs[2];
        for (Side side : {L, R}) {
            const bool missing = side == L ? c.leftMissing : c.rightMissing;
            const bool handedOver = side == L ? c.leftHandedOver : c.rightHandedOver;
            legs[side] = missing ? MissingLeg()
                                 : Leg(0, side,
                                       handedOver ? CANDIDATE_SOURCE_HANDED_OVER : CANDIDATE_SOURCE_BODY_PART_DETECTOR,
                                       false);
        }
        const ArmCandidateInfo* armPair[2] = {&arms[L], &arms[R]};
        const LegCandidateInfo* legPair[2] = {&legs[L], &legs[R]};
        PoseCandidateInfo candidate;
        // FillPoseCandidate and ValidatePose are called without BuildPoseCandidates, so no
        // scripted limb lists are involved.
        m_fe->FillPoseCandidate(candidate, m_fe->m_partialPoses[0], armPair, legPair);
        EXPECT_EQ(c.valid, m_fe->ValidatePose(candidate, armPair, legPair));
    }
}

// The previous pose has both elbows 100 mm nearer the sensor than its torso. Arms flagged as
// matching the other side's tracked arm turned around are refused when, seen from the candidate's
// torso, the elbows turn the other way.
TEST_F(PoseCandidatesTest, ArmsMatchingTheOtherSidesTrackedArmsTurnedAroundKeepTheElbowsTurn) {
    // The previous pose: the torso at (0, 0, 2500) facing the sensor, both
    // elbows 100 mm in front of it.
    Pose& previous = m_fe->m_previousPose;
    previous.SetTorso(Frame3D<float>(Vector3D<float>(0, 0, 2500), Matrix3X3<float>::Identity()), 1.0f);
    previous.armValid[L] = previous.armValid[R] = true;
    previous.elbow[L] = Vector3D<float>(-300, 0, 2400);
    previous.elbow[R] = Vector3D<float>(300, 0, 2400);
    // The integer copies follow the edited float joints before the pose serves as the previous
    // one.
    previous.SetFPFromDouble();
    m_fe->m_havePreviousPose = true;

    struct Case {
        const char* name;
        // The candidate's torso.
        Matrix3X3<float> rotation;
        float depth;
        bool flagged;
        bool valid;
    };
    const Case cases[] = {
        {"same torso", Matrix3X3<float>::Identity(), 2500, true, true},
        // Seen from a torso in front of the elbows, or upside down, the
        // elbows turn the other way round.
        {"torso in front of the elbows", Matrix3X3<float>::Identity(), 2300, true, false},
        {"upside-down torso", Turned(0.0f, 3.14159265f), 2500, true, false},
        {"not both arms flagged", Turned(0.0f, 3.14159265f), 2500, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the partial poses are cleared, not SetUp, so the previous pose set above stays for
        // every case.
        m_fe->m_partialPoses.Clear();
        AddPartial(CANDIDATE_SOURCE_TORSO_FITTING, c.rotation);
        PartialPoseInfo& partial = m_fe->m_partialPoses[0];
        // The torso is moved to the case's depth and rotation. Shoulders, hips and their integer
        // copies are then rebuilt from it, in that order.
        partial.pose.SetTorso(Frame3D<float>(Vector3D<float>(0, 0, c.depth), c.rotation), 1.0f);
        partial.pose.FillShoulderAndHipPositionsUsingTorsoFrame(Body());
        partial.pose.SetFPFromDouble_PartialPose();
        ArmCandidateInfo arms[2] = {Arm(0, L, CANDIDATE_SOURCE_BODY_PART_DETECTOR, false),
                                    Arm(0, R, CANDIDATE_SOURCE_BODY_PART_DETECTOR, false)};
        arms[L].sameAsOtherTrackedFlipped = true;
        // With only the left arm flagged, even the upside-down torso stays valid, so the check
        // needs both arms flagged.
        arms[R].sameAsOtherTrackedFlipped = c.flagged;
        const LegCandidateInfo legs[2] = {MissingLeg(), MissingLeg()};
        const ArmCandidateInfo* armPair[2] = {&arms[L], &arms[R]};
        const LegCandidateInfo* legPair[2] = {&legs[L], &legs[R]};
        PoseCandidateInfo candidate;
        m_fe->FillPoseCandidate(candidate, partial, armPair, legPair);
        // A tracked torso never jumps.
        ASSERT_TRUE(candidate.torsoTracked);
        EXPECT_EQ(c.valid, m_fe->ValidatePose(candidate, armPair, legPair));
    }
}

// The first of two partial poses is not initialised, so the arm and leg builders are each asked
// once, for partial 1 only. The floor and hand direction are expected to get rounded integer
// copies.
TEST_F(PoseCandidatesTest, OnlyInitialisedPartialPosesAskForLimbsAndTheFloorAndHandsGetIntegerCopies) {
    AddPartial(CANDIDATE_SOURCE_TORSO_FITTING);
    AddPartial(CANDIDATE_SOURCE_TORSO_FITTING);
    OneLimbPerSide(1);
    m_fe->m_partialPoses[0].initialised = false;
    // The floor point rounds to (10, -1000, 3000), since -1000.5 + 0.5 floors to -1000. The normal
    // is scaled by 1024: 0.8 and 0.6 give 819.2 and 614.4, which round to 819 and 614.
    m_shared.m_floor = Plane<float>(Vector3D<float>(10.4f, -1000.5f, 2999.6f), Vector3D<float>(0.0f, 0.8f, 0.6f));
    // Push may reuse storage, so the slot is reset to a default hand before its direction is set.
    HandCandidate& hand = m_fe->m_candidates.hands.Push();
    hand = HandCandidate();
    hand.direction = Vector3D<float>(0.6f, -0.8f, 0.0f);
    m_fe->BuildPoseCandidates(SensorTime(33000));
    EXPECT_EQ(1, m_fe->armCalls);
    EXPECT_EQ(1, m_fe->legCalls);
    EXPECT_EQ(1, CandidateCount());
    EXPECT_EQ(Vector3D<int>(10, -1000, 3000), m_shared.m_floorPointInt);
    EXPECT_EQ(Vector3D<int>(0, 819, 614), m_shared.m_floorNormalFP);
    // The hand direction is scaled by 4096. 0.6 gives 2457.6, which rounds to 2458. -0.8 gives
    // -3276.8, and floor(-3276.3) = -3277.
    EXPECT_EQ(Vector3D<int>(2458, -3277, 0), m_fe->m_candidates.hands[0].directionFP);
}

}  // namespace
