// The arm and leg hypotheses of a partial pose: the trackers' limbs (handed
// across for a back-facing torso), detected hands near the head, the length
// and joint-limit checks, crossing legs and the missing-limb placeholders.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "PartialPosesProbe.h"

namespace {

using partial_poses_test::PartialPosesFixture;
using partial_poses_test::PartialPosesProbe;

// Shared setup for the limb tests: helpers that write tracker state straight into a probe, and
// scratch candidate lists that the candidate builders fill per side.
class LimbCandidatesTest : public PartialPosesFixture {
protected:
    // The tracker's arm of a side: elbow and hand in world mm, hand found.
    static void TrackArm(PartialPosesProbe& fe, Side side, const Vector3D<float>& elbow, const Vector3D<float>& hand) {
        // Writes through a reference into the probe's tracker, so the arm is changed in place. It
        // raises handSeen, trackedHandFound and the probe's m_trackedHandValid together. A test
        // that needs any of these false must clear it after the call.
        ArmTracker::ArmInfo& arm = fe.m_armTracker.arms[side];
        arm.state.trackingState = ArmTracker::State::TRACKED;
        arm.elbow = elbow;
        arm.hand = hand;
        arm.handSeen = true;
        arm.trackedHandFound = true;
        // The probe keeps its own validity flag beside the tracker's record, so the arm only
        // counts as tracked with both set.
        fe.m_trackedHandValid[side] = true;
    }
    // The tracker's leg of a side: hip, knee and foot in world mm.
    static void TrackLeg(PartialPosesProbe& fe, Side side, const Vector3D<float>& hip, const Vector3D<float>& knee,
                         const Vector3D<float>& foot, float sideConfidence = 1) {
        // Same pattern as TrackArm: the leg is marked tracked and its foot observed, and the
        // probe's m_trackedFootValid is raised.
        LegTracker::LegInfo& leg = fe.m_legTracker.m_legs[side];
        leg.state.trackingState = LegTracker::State::TRACKED;
        // Defaults to 1. The handed-over-foot test lowers it to 0.8 or 0.5 to see whether the
        // other side's foot stays valid.
        leg.state.sideConfidence = sideConfidence;
        leg.hip = hip;
        leg.knee = knee;
        leg.foot = foot;
        leg.footObserved = true;
        // The previous pose's torso where the tests put the torso.
        leg.prevTorsoFrame = Facing();
        // The previous torso hip is the current hip itself, so the tracked leg is laid out as if
        // the hip had not moved since the previous pose.
        leg.prevTorsoFrameHip = hip;
        fe.m_trackedFootValid[side] = true;
    }

    // Filters out the missing-limb placeholders and keeps the others in list order. The pointers
    // point into the list, so they hold only until that list is refilled.
    static std::vector<const ArmCandidateInfo*> Present(const Array<ArmCandidateInfo>& list) {
        std::vector<const ArmCandidateInfo*> out;
        for (int i = 0; i < list.Size(); ++i) {
            if (!list[i].absent) {
                out.push_back(&list[i]);
            }
        }
        return out;
    }

    // Indexed by Side (L, R). Tests reuse these across loop iterations and assert exact sizes, so
    // each builder call is expected to replace their contents rather than append.
    Array<ArmCandidateInfo> m_arms[2];
    Array<LegCandidateInfo> m_legs[2];
};

// Runs once with a detector torso facing the camera and once with a turned torso in the
// back-facing frame. The same tracker arms and legs are used in both runs.
TEST_F(LimbCandidatesTest, ABackFacingTorsoTakesTheOtherSidesTrackedHandsButKeepsTheLegs) {
    for (bool backFacing : {false, true}) {
        SCOPED_TRACE(backFacing ? "back-facing repair copy" : "facing torso");
        std::unique_ptr<PartialPosesProbe> fe = Make();
        fe->useShoulderJointLimits = false;
        fe->useHipJointLimits = false;
        // Arms hanging beside the body, legs straight below the hips (world
        // x: the tracker's left side at negative x).
        TrackArm(*fe, L, Vector3D<float>(-500, 250, kDepth), Vector3D<float>(-500, 0, kDepth));
        TrackArm(*fe, R, Vector3D<float>(500, 250, kDepth), Vector3D<float>(500, 0, kDepth));
        TrackLeg(*fe, L, Vector3D<float>(-150, -250, kDepth), Vector3D<float>(-150, -700, kDepth),
                 Vector3D<float>(-150, -1100, kDepth));
        TrackLeg(*fe, R, Vector3D<float>(150, -250, kDepth), Vector3D<float>(150, -700, kDepth),
                 Vector3D<float>(150, -1100, kDepth));
        // The torso weight of 0.5 is the same in both runs, so only the source and frame differ
        // between them.
        const TorsoCandidate torso = backFacing ? Torso(CANDIDATE_SOURCE_TORSO_TURNED_Y, 0.5f, BackFacing())
                                                : Torso(CANDIDATE_SOURCE_TORSO_DETECTOR, 0.5f);
        const PartialPoseInfo& partial = Partial(*fe, torso, Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1, HeadSurface()));
        // Precondition for the rest: the partial pose must be flipped exactly when the torso is
        // back-facing. Otherwise the side mapping below is meaningless.
        ASSERT_EQ(backFacing, partial.torsoFlipped);
        fe->GetArmCandidatesForPartialPose(partial, m_arms);
        fe->GetLegCandidatesForPartialPose(partial, m_legs);

        for (Side side : {L, R}) {
            SCOPED_TRACE(side == L ? "left" : "right");
            // With a flipped torso, each side reads the opposite tracker arm. For example, the
            // left candidate must carry the right tracker's hand at (500, 0).
            const Side from = backFacing ? (side == L ? R : L) : side;
            const std::vector<const ArmCandidateInfo*> arms = Present(m_arms[side]);
            ASSERT_EQ(1u, arms.size());
            // A handed-over arm keeps the tracker's hand and elbow but loses the tracked mark, as
            // the next check expects.
            EXPECT_EQ(backFacing ? CANDIDATE_SOURCE_HANDED_OVER : CANDIDATE_SOURCE_TRACKER, arms[0]->source);
            EXPECT_EQ(!backFacing, arms[0]->tracked);
            EXPECT_EQ(fe->m_armTracker.arms[from].hand, arms[0]->hand);
            EXPECT_EQ(fe->m_armTracker.arms[from].elbow, arms[0]->elbow);
            // The shoulder always comes from the partial pose, never from the tracker, in both
            // runs.
            EXPECT_EQ(partial.pose.shoulder[side], arms[0]->shoulder);
            EXPECT_EQ(1.0f, arms[0]->endConfidence);
            // The missing-arm placeholder closes the list.
            EXPECT_TRUE(m_arms[side][m_arms[side].Size() - 1].absent);

            // Legs are not swapped: each side's first leg candidate keeps its own tracker foot
            // even when the torso is flipped.
            ASSERT_GE(m_legs[side].Size(), 1);
            const LegCandidateInfo& leg = m_legs[side][0];
            EXPECT_TRUE(leg.valid);
            EXPECT_EQ(CANDIDATE_SOURCE_TRACKER, leg.source);
            EXPECT_TRUE(leg.tracked);
            EXPECT_EQ(fe->m_legTracker.m_legs[side].foot, leg.foot);
            // The torso is not the tracker's: the pose's hip replaces the
            // tracked one.
            EXPECT_EQ(partial.pose.hip[side], leg.hip);
        }
    }
}

// Each side is expected to get its own tracked leg first and the other side's tracked foot second.
// Only the fitted torso at side confidence 0.8 makes that second offer invalid.
TEST_F(LimbCandidatesTest, TheOtherLegsTrackedFootIsOfferedAndKeptEvenWhenRuledOut) {
    const struct {
        CandidateSource torsoSource;
        float sideConfidence;
        bool offeredValid;
    } cases[] = {
        {CANDIDATE_SOURCE_TORSO_FITTING, 0.8f, false},
        {CANDIDATE_SOURCE_TORSO_FITTING, 0.5f, true},
        {CANDIDATE_SOURCE_TORSO_DETECTOR, 0.8f, true},
    };
    // Each case builds a new probe, so tracker state never leaks between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "torso " << c.torsoSource << ", side confidence " << c.sideConfidence);
        std::unique_ptr<PartialPosesProbe> fe = Make();
        fe->useHipJointLimits = false;
        // With missing legs disallowed there is no placeholder, so each list must hold exactly the
        // two real candidates.
        fe->allowMissingLegs = false;
        // Knees together under the body's middle: each could be either leg.
        TrackLeg(*fe, L, Vector3D<float>(-150, -250, kDepth), Vector3D<float>(-20, -700, kDepth),
                 Vector3D<float>(-20, -1100, kDepth), c.sideConfidence);
        TrackLeg(*fe, R, Vector3D<float>(150, -250, kDepth), Vector3D<float>(20, -700, kDepth),
                 Vector3D<float>(20, -1100, kDepth), c.sideConfidence);
        const PartialPoseInfo& partial =
            Partial(*fe, Torso(c.torsoSource, 1), Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1, HeadSurface()));
        fe->GetLegCandidatesForPartialPose(partial, m_legs);
        for (Side side : {L, R}) {
            // Index 1 is the offer from the other side; index 0 is the side's own tracked leg.
            ASSERT_EQ(2, m_legs[side].Size());
            const LegCandidateInfo& offered = m_legs[side][1];
            EXPECT_EQ(CANDIDATE_SOURCE_HANDED_OVER, offered.source);
            EXPECT_FALSE(offered.tracked);
            // For example, the left side is offered the right tracker's foot at (20, -1100), with
            // the left hip of the partial pose.
            EXPECT_EQ(fe->m_legTracker.m_legs[side == L ? R : L].foot, offered.foot);
            EXPECT_EQ(partial.pose.hip[side], offered.hip);
            EXPECT_EQ(c.offeredValid, offered.valid);
        }
    }
}

// The lower arm lies along +x at head height. The distance from the head centre to the arm is
// therefore the distance from the head centre to the hand.
TEST_F(LimbCandidatesTest, ADetectedHandWhoseLowerArmPassesTheHeadIsDropped) {
    // The lower arm points at the head's centre (0, 460) from the left and
    // ends short of it: its hand is the nearest point.
    const struct {
        // Kept at 150 mm but dropped at 149 mm with weight 1. A zero weight drops the hand even at
        // 200 mm, and weight 0.5 at 100 mm is dropped too.
        float handHeadDistance;
        float weight;
        bool kept;
    } cases[] = {
        {149, 1, false}, {150, 1, true}, {200, 1, true}, {200, 0, false}, {100, 0.5f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.handHeadDistance << " mm, weight " << c.weight);
        std::unique_ptr<PartialPosesProbe> fe = Make();
        fe->useShoulderJointLimits = false;
        // No placeholder is added, so the left list size alone shows whether the hand was kept.
        fe->allowMissingArms = false;
        // For d = 150 the elbow is (-400, 460) and the hand is (-150, 460). The elbow is the point
        // farther from the head.
        HandCandidate hand = Hand(CANDIDATE_SOURCE_BODY_PART_DETECTOR, Vector3D<float>(-c.handHeadDistance - 250, 460, kDepth),
                                  Vector3D<float>(-c.handHeadDistance, 460, kDepth));
        hand.weight = c.weight;
        fe->m_candidates.hands.Push(hand);
        const PartialPoseInfo& partial =
            Partial(*fe, Torso(CANDIDATE_SOURCE_TORSO_DETECTOR, 1), Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1, HeadSurface()));
        fe->GetArmCandidatesForPartialPose(partial, m_arms);
        ASSERT_EQ(c.kept ? 1 : 0, m_arms[L].Size());
        // Too far from the right shoulder for a right arm.
        EXPECT_EQ(0, m_arms[R].Size());
        if (c.kept) {
            EXPECT_FALSE(m_arms[L][0].tracked);
            EXPECT_EQ(CANDIDATE_SOURCE_BODY_PART_DETECTOR, m_arms[L][0].source);
        }
    }
}

// The tracked left arm runs from elbow (-500, 250) down to hand (-500, 0). One detection is 10 mm
// off on x and y; the other has the same two points swapped.
TEST_F(LimbCandidatesTest, ADetectedHandOnTheTrackedArmIsNotOfferedTwice) {
    for (bool allowSimilar : {false, true}) {
        SCOPED_TRACE(allowSimilar ? "similar allowed" : "similar not allowed");
        std::unique_ptr<PartialPosesProbe> fe = Make();
        fe->useShoulderJointLimits = false;
        fe->allowMissingArms = false;
        fe->allowSimilarCandidatesToTrackedOnes = allowSimilar;
        TrackArm(*fe, L, Vector3D<float>(-500, 250, kDepth), Vector3D<float>(-500, 0, kDepth));
        // The same arm seen again, and the same arm the other way round.
        fe->m_candidates.hands.Push(Hand(CANDIDATE_SOURCE_BODY_PART_DETECTOR, Vector3D<float>(-490, 240, kDepth),
                                         Vector3D<float>(-490, 10, kDepth)));
        fe->m_candidates.hands.Push(Hand(CANDIDATE_SOURCE_BODY_PART_DETECTOR, Vector3D<float>(-500, 0, kDepth),
                                         Vector3D<float>(-500, 250, kDepth)));
        const PartialPoseInfo& partial =
            Partial(*fe, Torso(CANDIDATE_SOURCE_TORSO_DETECTOR, 1), Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1, HeadSurface()));
        fe->GetArmCandidatesForPartialPose(partial, m_arms);
        // The expected order is tracked arm, then the near copy only when similar candidates are
        // allowed, and the swapped copy last. So there are 2 or 3 entries.
        ASSERT_EQ(allowSimilar ? 3 : 2, m_arms[L].Size());
        EXPECT_TRUE(m_arms[L][0].tracked);
        // The swapped detection is kept in its own point order. Its hand is therefore the tracked
        // elbow, and it is flagged against its own side's tracked arm only.
        const ArmCandidateInfo& flipped = m_arms[L][m_arms[L].Size() - 1];
        EXPECT_EQ(Vector3D<float>(-500, 250, kDepth), flipped.hand);
        EXPECT_TRUE(flipped.sameAsOwnTrackedFlipped);
        EXPECT_FALSE(flipped.sameAsOtherTracked || flipped.sameAsOtherTrackedFlipped);
        if (allowSimilar) {
            EXPECT_FALSE(m_arms[L][1].sameAsOwnTrackedFlipped);
        }
    }
}

// The detection matches the tracked left forearm exactly, with x = 0 in reach of both shoulders.
// It is offered only on the right, marked as the other side's tracked arm.
TEST_F(LimbCandidatesTest, ADetectedHandOnTheOtherTrackedArmIsMarkedSo) {
    std::unique_ptr<PartialPosesProbe> fe = Make();
    fe->useShoulderJointLimits = false;
    fe->allowMissingArms = false;
    // A forearm across the chest, within reach of either shoulder.
    TrackArm(*fe, L, Vector3D<float>(0, 250, kDepth - 200), Vector3D<float>(0, 0, kDepth - 200));
    fe->m_candidates.hands.Push(Hand(CANDIDATE_SOURCE_BODY_PART_DETECTOR, Vector3D<float>(0, 250, kDepth - 200),
                                     Vector3D<float>(0, 0, kDepth - 200)));
    const PartialPoseInfo& partial =
        Partial(*fe, Torso(CANDIDATE_SOURCE_TORSO_DETECTOR, 1), Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1, HeadSurface()));
    fe->GetArmCandidatesForPartialPose(partial, m_arms);
    // The left list holds just the tracked arm: the identical detection is not added there, and
    // placeholders are off.
    ASSERT_EQ(1, m_arms[L].Size());
    EXPECT_TRUE(m_arms[L][0].tracked);
    ASSERT_EQ(1, m_arms[R].Size());
    EXPECT_FALSE(m_arms[R][0].tracked);
    EXPECT_TRUE(m_arms[R][0].sameAsOtherTracked);
    EXPECT_FALSE(m_arms[R][0].sameAsOtherTrackedFlipped || m_arms[R][0].sameAsOwnTrackedFlipped);
}

// One partial pose serves every case, and each case builds a fresh candidate. For example, share
// 0.24 puts the elbow 72 mm out, under the 75 mm tracked minimum, while 0.25 is exactly 75 mm.
TEST_F(LimbCandidatesTest, TheUpperArmLengthAllowsTrackedArmsMoreThanDetectedOnes) {
    // The elbow straight out from the left shoulder at a share of the upper
    // arm (300 mm); limits 0.25 to 2.5 tracked, 0.5 to 1.5 otherwise.
    const struct {
        float share;
        bool tracked;
        bool accepted;
    } cases[] = {
        {0.24f, true, false}, {0.25f, true, true}, {0.3f, true, true},  {0.3f, false, false},
        {0.5f, false, true},  {1.5f, false, true}, {1.6f, false, false}, {2.5f, true, true},
        {2.6f, true, false},
    };
    std::unique_ptr<PartialPosesProbe> fe = Make();
    fe->useShoulderJointLimits = false;
    const PartialPoseInfo& partial =
        Partial(*fe, Torso(CANDIDATE_SOURCE_TORSO_DETECTOR, 1), Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1, HeadSurface()));
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.share << (c.tracked ? " tracked" : " detected"));
        // The elbow sits share × 300 mm along -x from the left shoulder, and the hand hangs 250 mm
        // below it.
        const Vector3D<float> elbow = partial.pose.shoulder[L] - Vector3D<float>(c.share * 300, 0, 0);
        const HandCandidate hand =
            Hand(c.tracked ? CANDIDATE_SOURCE_TRACKER : CANDIDATE_SOURCE_BODY_PART_DETECTOR, elbow,
                 elbow - Vector3D<float>(0, 250, 0));
        ArmCandidateInfo arm;
        fe->GetArmCandidate(partial.pose, hand, c.tracked, L, arm);
        // With false, validation only reports its verdict and leaves arm.valid set, as the next
        // line checks. With true, the verdict is written into arm.valid.
        EXPECT_EQ(c.accepted, fe->ValidateArmCandidate(arm, false));
        EXPECT_TRUE(arm.valid);
        EXPECT_EQ(c.accepted, fe->ValidateArmCandidate(arm, true));
        EXPECT_EQ(c.accepted, arm.valid);
    }
}

// The hand has an end point but no middle, so the elbow must come from the direction. Expected
// elbow: end minus direction × 250, so y is -0.75 + 250 = 249.25.
TEST_F(LimbCandidatesTest, AnArmCandidateTruncatesItsPointsAndEstimatesAMissingElbow) {
    std::unique_ptr<PartialPosesProbe> fe = Make();
    const PartialPoseInfo& partial =
        Partial(*fe, Torso(CANDIDATE_SOURCE_TORSO_DETECTOR, 1), Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1, HeadSurface()));
    HandCandidate hand = Hand(CANDIDATE_SOURCE_MEDIAL_AXIS, Vector3D<float>(), Vector3D<float>(-499.75f, -0.75f, 2400.5f));
    hand.hasMiddle = false;
    hand.direction = Vector3D<float>(0, -1, 0);
    hand.score = 0.6f;
    hand.endCounts = false;
    ArmCandidateInfo arm;
    // Set beforehand to show that GetArmCandidate resets this flag rather than keeping a stale
    // value.
    arm.sameAsOtherTracked = true;
    fe->GetArmCandidate(partial.pose, hand, false, L, arm);
    EXPECT_TRUE(arm.valid);
    EXPECT_FALSE(arm.absent || arm.tracked || arm.sameAsOtherTracked);
    EXPECT_EQ(CANDIDATE_SOURCE_MEDIAL_AXIS, arm.source);
    EXPECT_EQ(Vector3D<float>(-499.75f, 249.25f, 2400.5f), arm.elbow);
    // The integer copies truncate toward zero: -499.75 becomes -499, -0.75 becomes 0, and 2400.5
    // becomes 2400.
    EXPECT_EQ(Vector3D<int>(-499, 0, 2400), arm.handInt);
    EXPECT_EQ(Vector3D<int>(-499, 249, 2400), arm.elbowInt);
    EXPECT_EQ(Vector3D<int>(-200, 250, 2500), arm.shoulderInt);
    // The middle confidence takes the hand's score of 0.6. The end confidence is 0 because
    // endCounts is false.
    EXPECT_EQ(0.6f, arm.middleConfidence);
    EXPECT_EQ(0.0f, arm.endConfidence);
}

// UniformLimits sets one distance to the allowed region for every rotation. Tracked limbs pass at
// 1 and fail at 2; others pass at 0 and fail at 1.
TEST_F(LimbCandidatesTest, TrackedLimbsGetTheJointLimitsAllowanceOthersNone) {
    // Every rotation has the same distance to the allowed region.
    const struct {
        int value;
        bool trackedAccepted;
        bool otherAccepted;
    } cases[] = {{-3, true, true}, {0, true, true}, {1, true, false}, {2, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "distance " << c.value);
        // The limits are written into m_shared before Make() builds the probe for the case.
        ASSERT_NO_FATAL_FAILURE(UniformLimits(m_shared.m_shoulderLimits, c.value, c.value, c.value));
        ASSERT_NO_FATAL_FAILURE(UniformLimits(m_shared.m_hipLimits, c.value, c.value, c.value));
        std::unique_ptr<PartialPosesProbe> fe = Make();
        const PartialPoseInfo& partial = Partial(*fe, Torso(CANDIDATE_SOURCE_TORSO_DETECTOR, 1),
                                                 Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1, HeadSurface()));
        for (bool tracked : {true, false}) {
            SCOPED_TRACE(tracked ? "tracked" : "detected");
            const bool expected = tracked ? c.trackedAccepted : c.otherAccepted;
            ArmCandidateInfo arm;
            // The hand's source is the tracker in both passes, yet the expectation follows the
            // tracked argument. So the allowance depends on that flag, not on the source.
            fe->GetArmCandidate(partial.pose, Hand(CANDIDATE_SOURCE_TRACKER, Vector3D<float>(-500, 250, kDepth),
                                                   Vector3D<float>(-500, 250, kDepth - 250)),
                                tracked, L, arm);
            EXPECT_EQ(expected, fe->ValidateArmCandidate(arm, true));
            LegCandidateInfo leg;
            fe->GetLegCandidate(partial.pose, Foot(CANDIDATE_SOURCE_TRACKER, Vector3D<float>(-150, -700, kDepth),
                                                   Vector3D<float>(-150, -1000, kDepth + 250)),
                                tracked, L, leg);
            // The leg check takes the pose as well. With true, it writes its verdict into
            // leg.valid, checked on the next line.
            EXPECT_EQ(expected, fe->ValidateLegCandidate(partial.pose, leg, true));
            EXPECT_EQ(expected, leg.valid);
        }
        // With both joint-limit checks off, the same bent arm passes even at distance 2.
        fe->useShoulderJointLimits = false;
        fe->useHipJointLimits = false;
        ArmCandidateInfo arm;
        fe->GetArmCandidate(partial.pose, Hand(CANDIDATE_SOURCE_BODY_PART_DETECTOR, Vector3D<float>(-500, 250, kDepth),
                                               Vector3D<float>(-500, 250, kDepth - 250)),
                            false, L, arm);
        EXPECT_TRUE(fe->ValidateArmCandidate(arm, true));
    }
}

// Two of the three limit distances are 5, well past any allowance seen above, and one is 0. Only
// the straight limb passes.
TEST_F(LimbCandidatesTest, AStraightLimbIsCheckedAgainstItsYZLimitAlone) {
    // The twist of a straight limb is not defined: only the YZ mask counts.
    ASSERT_NO_FATAL_FAILURE(UniformLimits(m_shared.m_shoulderLimits, 5, 5, 0));
    ASSERT_NO_FATAL_FAILURE(UniformLimits(m_shared.m_hipLimits, 5, 5, 0));
    std::unique_ptr<PartialPosesProbe> fe = Make();
    const PartialPoseInfo& partial =
        Partial(*fe, Torso(CANDIDATE_SOURCE_TORSO_DETECTOR, 1), Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1, HeadSurface()));
    for (bool straight : {true, false}) {
        SCOPED_TRACE(straight ? "straight" : "bent");
        ArmCandidateInfo arm;
        const Vector3D<float> elbow(-500, 250, kDepth);
        // Straight: the hand continues 250 mm further along -x from the elbow. Bent: the hand
        // turns 250 mm toward the camera instead.
        fe->GetArmCandidate(partial.pose,
                            Hand(CANDIDATE_SOURCE_BODY_PART_DETECTOR, elbow,
                                 straight ? Vector3D<float>(-750, 250, kDepth) : Vector3D<float>(-500, 250, kDepth - 250)),
                            false, L, arm);
        EXPECT_EQ(straight, fe->ValidateArmCandidate(arm, true));
        EXPECT_EQ(straight, arm.straight);
        LegCandidateInfo leg;
        const Vector3D<float> knee(-150, -700, kDepth);
        // Straight: the foot continues 400 mm straight down from the knee. Bent: the foot goes 400
        // mm forward at knee height.
        fe->GetLegCandidate(partial.pose,
                            Foot(CANDIDATE_SOURCE_BODY_PART_DETECTOR, knee,
                                 straight ? Vector3D<float>(-150, -1100, kDepth) : Vector3D<float>(-150, -700, kDepth + 400)),
                            false, L, leg);
        EXPECT_EQ(straight, fe->ValidateLegCandidate(partial.pose, leg, true));
        EXPECT_EQ(straight, leg.straight);
    }
}

// The detected feet of a torso turned by yaw radians about its up axis: one
// straight below each hip, in the torso's own coordinates.
struct LegCase {
    const char* name;
    // Radians about the torso's up axis. Positive is the "turned left" case, and the negated value
    // is "turned right".
    float yaw;
    bool forceCrossed;
    bool heuristic;
    bool allowMissing;
    // By side: the foot (-1 left foot, 1 right foot) of each present
    // candidate in order, then how many placeholders close the list.
    std::vector<int> feet[2];
    // The expected list size per side is feet[side].size() plus this count.
    int placeholders[2];
};

TEST_F(LimbCandidatesTest, CrossingLegsAndMissingLegPlaceholdersFollowTheSettings) {
    const float yaw = 0.5235988f;
    const LegCase cases[] = {
        {"defaults", 0, false, false, true, {{-1}, {1}}, {1, 1}},
        {"no missing legs", 0, false, false, false, {{-1}, {1}}, {0, 0}},
        {"forced crossing", 0, true, false, true, {{1}, {-1}}, {1, 1}},
        {"forced crossing, turned", yaw, true, false, true, {{1}, {-1}}, {1, 1}},
        {"heuristic, facing", 0, false, true, true, {{-1}, {1}}, {0, 1}},
        {"heuristic, turned left", yaw, false, true, true, {{-1}, {1}}, {1, 0}},
        {"heuristic, turned right", -yaw, false, true, true, {{-1}, {1}}, {0, 1}},
        {"heuristic and forced crossing", yaw, true, true, true, {{1}, {-1}}, {1, 0}},
    };
    for (const LegCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PartialPosesProbe> fe = Make();
        fe->useHipJointLimits = false;
        fe->forceCrossedLegs = c.forceCrossed;
        fe->partialModelLegHeuristic = c.heuristic;
        fe->allowMissingLegs = c.allowMissing;
        // Turns the torso by yaw about its y axis at depth kDepth. The head is placed in the same
        // frame, so the whole body turns together.
        const Matrix3X3<float> rotation(Vector3D<float>(std::cos(c.yaw), 0, -std::sin(c.yaw)), Vector3D<float>(0, 1, 0),
                                        Vector3D<float>(std::sin(c.yaw), 0, std::cos(c.yaw)));
        const Frame3D<float> frame(Vector3D<float>(0, 0, kDepth), rotation);
        const PartialPoseInfo& partial =
            Partial(*fe, Torso(CANDIDATE_SOURCE_TORSO_DETECTOR, 1, frame),
                    Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1, frame.FrameToWorld(Vector3D<float>(0, 460, -80))));
        // Pushed in order, so feet[0] is the left (-150) foot and feet[1] the right. The case's -1
        // and 1 map to these two indices.
        for (float x : {-150.0f, 150.0f}) {
            fe->m_candidates.feet.Push(Foot(CANDIDATE_SOURCE_MEDIAL_AXIS, frame.FrameToWorld(Vector3D<float>(x, -700, 0)),
                                            frame.FrameToWorld(Vector3D<float>(x, -1100, 0))));
        }
        fe->GetLegCandidatesForPartialPose(partial, m_legs);
        for (Side side : {L, R}) {
            SCOPED_TRACE(side == L ? "left" : "right");
            const int present = static_cast<int>(c.feet[side].size());
            // An exact size, so an extra or missing placeholder fails here, before the entries are
            // checked.
            ASSERT_EQ(present + c.placeholders[side], m_legs[side].Size());
            for (int i = 0; i < present; ++i) {
                const LegCandidateInfo& leg = m_legs[side][i];
                EXPECT_TRUE(leg.valid);
                EXPECT_FALSE(leg.absent);
                EXPECT_EQ(CANDIDATE_SOURCE_MEDIAL_AXIS, leg.source);
                // Under forced crossing, the left side's only candidate is the right foot
                // (feet[1]) and the right side's is the left foot.
                EXPECT_EQ(fe->m_candidates.feet[c.feet[side][i] < 0 ? 0 : 1].end, leg.foot);
                EXPECT_EQ(partial.pose.hip[side], leg.hip);
            }
            // Every entry after the present ones must be a valid, absent placeholder with no
            // source.
            for (int i = present; i < m_legs[side].Size(); ++i) {
                EXPECT_TRUE(m_legs[side][i].valid);
                EXPECT_TRUE(m_legs[side][i].absent);
                EXPECT_EQ(CANDIDATE_SOURCE_NONE, m_legs[side][i].source);
            }
        }
    }
}

// Validation runs with false. Crossing without forcing fails only for detected legs and still
// leaves the leg valid. Forcing fails any uncrossed leg, tracked or not, and clears leg.valid.
TEST_F(LimbCandidatesTest, ForcedCrossingInvalidatesAnUncrossedLegEvenWhenAskedNotTo) {
    const struct {
        bool force;
        bool crossing;
        bool tracked;
        bool accepted;
        bool validAfterwards;
    } cases[] = {
        {false, false, false, true, true},  {false, true, false, false, true}, {false, true, true, true, true},
        {true, false, false, false, false}, {true, false, true, false, false}, {true, true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "force " << c.force << ", crossing " << c.crossing << ", tracked "
                                          << c.tracked);
        std::unique_ptr<PartialPosesProbe> fe = Make();
        fe->useHipJointLimits = false;
        fe->forceCrossedLegs = c.force;
        const PartialPoseInfo& partial =
            Partial(*fe, Torso(CANDIDATE_SOURCE_TORSO_DETECTOR, 1), Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1, HeadSurface()));
        // Left is at negative x, so +100 puts the left knee and foot on the right of the body's
        // middle, crossing over.
        const float x = c.crossing ? 100 : -100;
        LegCandidateInfo leg;
        fe->GetLegCandidate(partial.pose,
                            Foot(CANDIDATE_SOURCE_MEDIAL_AXIS, Vector3D<float>(x, -700, kDepth), Vector3D<float>(x, -1100, kDepth)),
                            c.tracked, L, leg);
        EXPECT_EQ(c.accepted, fe->ValidateLegCandidate(partial.pose, leg, false));
        EXPECT_EQ(c.validAfterwards, leg.valid);
    }
}

// Moving the detection 50 mm sideways still counts as the tracked leg. Moving it 160 mm toward the
// camera does not, so it is offered as a separate candidate.
TEST_F(LimbCandidatesTest, ADetectedFootOnATrackedLowerLegIsNotOfferedAgain) {
    const struct {
        const char* name;
        Vector3D<float> knee;
        Vector3D<float> foot;
        bool allowSimilar;
        bool offered;
    } cases[] = {
        {"the tracked lower leg", {-150, -700, kDepth}, {-150, -1100, kDepth}, false, false},
        {"within the foot distance", {-100, -700, kDepth}, {-100, -1100, kDepth}, false, false},
        {"similar allowed", {-150, -700, kDepth}, {-150, -1100, kDepth}, true, true},
        {"beyond the foot distance", {-150, -700, kDepth - 160}, {-150, -1100, kDepth - 160}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PartialPosesProbe> fe = Make();
        fe->useHipJointLimits = false;
        fe->allowMissingLegs = false;
        fe->allowSimilarCandidatesToTrackedOnes = c.allowSimilar;
        TrackLeg(*fe, L, Vector3D<float>(-150, -250, kDepth), Vector3D<float>(-150, -700, kDepth),
                 Vector3D<float>(-150, -1100, kDepth));
        fe->m_candidates.feet.Push(Foot(CANDIDATE_SOURCE_MEDIAL_AXIS, c.knee, c.foot));
        const PartialPoseInfo& partial =
            Partial(*fe, Torso(CANDIDATE_SOURCE_TORSO_DETECTOR, 1), Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1, HeadSurface()));
        fe->GetLegCandidatesForPartialPose(partial, m_legs);
        // The left list holds the tracked leg first, then the detection only when it is offered.
        // Placeholders are off.
        ASSERT_EQ(c.offered ? 2 : 1, m_legs[L].Size());
        EXPECT_TRUE(m_legs[L][0].tracked);
        // The right side is offered the tracked left leg alone: the detected
        // foot crosses there, or lies on that offer.
        ASSERT_EQ(1, m_legs[R].Size());
        EXPECT_EQ(CANDIDATE_SOURCE_HANDED_OVER, m_legs[R][0].source);
    }
}

TEST_F(LimbCandidatesTest, ADetectedFootOnTheOtherTrackedLegIsMarkedADuplicate) {
    // Crossing forced: the tracked right knee and the detected knee each
    // cross over, 70 mm apart, on the same lower leg.
    for (bool sameLeg : {true, false}) {
        SCOPED_TRACE(sameLeg ? "on the tracked leg" : "away from it");
        std::unique_ptr<PartialPosesProbe> fe = Make();
        fe->useHipJointLimits = false;
        fe->allowMissingLegs = false;
        fe->forceCrossedLegs = true;
        // Turning this off keeps the right tracker's foot from being offered to the left. So the
        // left list can hold only the detection.
        fe->useOtherSideTrackedFootCandidates = false;
        TrackLeg(*fe, R, Vector3D<float>(150, -250, kDepth), Vector3D<float>(-35, -700, kDepth),
                 Vector3D<float>(-35, -1100, kDepth));
        // Moving the detection 300 mm closer takes it off the tracked right lower leg, and the
        // duplicate mark must go away.
        const float z = sameLeg ? kDepth : kDepth - 300;
        fe->m_candidates.feet.Push(
            Foot(CANDIDATE_SOURCE_MEDIAL_AXIS, Vector3D<float>(35, -700, z), Vector3D<float>(35, -1100, z)));
        const PartialPoseInfo& partial =
            Partial(*fe, Torso(CANDIDATE_SOURCE_TORSO_DETECTOR, 1), Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1, HeadSurface()));
        fe->GetLegCandidatesForPartialPose(partial, m_legs);
        ASSERT_EQ(1, m_legs[R].Size());
        EXPECT_TRUE(m_legs[R][0].tracked);
        ASSERT_EQ(1, m_legs[L].Size());
        EXPECT_FALSE(m_legs[L][0].tracked);
        // In both runs the detection is kept as a left candidate; only its duplicate mark changes.
        EXPECT_EQ(sameLeg, m_legs[L][0].duplicate);
    }
}

// With no tracker state and no detections, the lists can hold only placeholders. Their counts come
// from the global setting together with the per-side flags of the partial pose.
TEST_F(LimbCandidatesTest, MissingArmPlaceholdersFollowTheSettingAndThePartialPose) {
    const struct {
        bool allow;
        bool allowedLeft;
        bool allowedRight;
        int left;
        int right;
    } cases[] = {{true, true, true, 1, 1}, {true, true, false, 1, 0}, {false, true, true, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.allow << c.allowedLeft << c.allowedRight);
        std::unique_ptr<PartialPosesProbe> fe = Make();
        fe->allowMissingArms = c.allow;
        Partial(*fe, Torso(CANDIDATE_SOURCE_TORSO_DETECTOR, 1), Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1, HeadSurface()));
        // The returned pose is ignored and the stored one is edited instead. Its per-side flags
        // must be changed before the arm candidates are built.
        PartialPoseInfo& partial = fe->m_partialPoses[0];
        partial.absentArmAllowed[L] = c.allowedLeft;
        partial.absentArmAllowed[R] = c.allowedRight;
        fe->GetArmCandidatesForPartialPose(partial, m_arms);
        // In the third case the global setting is off, and it overrides both per-side allowances,
        // so no placeholder appears.
        ASSERT_EQ(c.left, m_arms[L].Size());
        ASSERT_EQ(c.right, m_arms[R].Size());
        for (Side side : {L, R}) {
            for (int i = 0; i < m_arms[side].Size(); ++i) {
                EXPECT_TRUE(m_arms[side][i].valid && m_arms[side][i].absent);
                EXPECT_EQ(CANDIDATE_SOURCE_NONE, m_arms[side][i].source);
                EXPECT_FALSE(m_arms[side][i].tracked);
            }
        }
    }
}

}  // namespace
