// The leg tracker's frame flow and states on the painted standing person:
// construction, the tentative state, the final update's knee state and
// hinge axis, facing, occlusion and out-of-view states, the candidates in a
// torso frame, the side confidence's guards, and the swap.

#include <gtest/gtest.h>

#include <cmath>

#include "LegRecordSupport.h"
#include "LegTrackerFixture.h"

namespace {

using namespace leg_tracker_test;
using State = LegTracker::State;

class LegTrackerStateTest : public LegTrackerFixture {};

// The pose with the left leg's joints replaced.
Pose WithLeftLeg(Pose pose, const V3f& hip, const V3f& knee, const V3f& foot) {
    pose.hip[L] = hip;
    pose.knee[L] = knee;
    pose.foot[L] = foot;
    pose.ComputeAccelerationStructures();
    return pose;
}

TEST_F(LegTrackerStateTest, ANewTrackerTracksNoLegAndUpdateKeepsItSo) {
    for (Side side : {L, R}) {
        const LegTracker::LegInfo& leg = m_tracker.m_legs[side];
        EXPECT_EQ(State::NOT_TRACKED, leg.state.trackingState);
        EXPECT_EQ(State::KNEE_UNDETERMINED, leg.state.kneeState);
        EXPECT_EQ(State::OCCLUSION_HIDDEN, leg.state.legOcclusionState);
        EXPECT_FALSE(leg.state.upperLegOutOfView);
        EXPECT_FALSE(leg.state.lowerLegOutOfView);
        EXPECT_EQ(LegTracker::kInitialPointCapacity, leg.legPixels.Capacity());
        EXPECT_EQ(LegTracker::kInitialPointCapacity, leg.medialAxisPoints.Capacity());
        EXPECT_EQ(1.0f, leg.upperLegLength);
    }
    EXPECT_EQ(INVALID, m_tracker.m_resolution);
    m_tracker.m_legs[L].AddMedialAxisPoint(V3i(1, 2, 3), ORIENTATION_ROWS, LegTracker::MedialAxisPointInfo::MIDPOINT);
    Update(StandingPose(0.0f));
    EXPECT_EQ(QQVGA, m_tracker.m_resolution);
    for (Side side : {L, R}) {
        EXPECT_EQ(State::NOT_TRACKED, m_tracker.m_legs[side].state.trackingState);
        EXPECT_FALSE(m_tracker.m_legs[side].updated);
        EXPECT_EQ(0, m_tracker.m_legs[side].medialAxisPoints.Size());
        // The previous pose is not taken by a leg that is not tracked.
        EXPECT_EQ(V3f(), m_tracker.m_legs[side].prevFoot);
    }
}

TEST_F(LegTrackerStateTest, AResetFinalUpdateSetsTheKneeStateFromTheBend) {
    struct Case {
        float bend;
        State::KneeState knee;
    };
    const Case cases[] = {{0.0f, State::KNEE_EXTENDED},  {20.0f, State::KNEE_EXTENDED},
                          {24.0f, State::KNEE_EXTENDED}, {26.0f, State::KNEE_BENT},
                          {90.0f, State::KNEE_BENT},     {154.0f, State::KNEE_BENT},
                          {156.0f, State::KNEE_FULLY_FLEXED}, {160.0f, State::KNEE_FULLY_FLEXED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bend);
        LegTracker tracker;
        tracker.m_legs[L].state.sideConfidence = 0.9f;
        tracker.UpdateFinalState(m_level.Container(), m_user, m_segmentation, L, StandingPose(c.bend), SensorTime(),
                                 true);
        const State& state = tracker.m_legs[L].state;
        EXPECT_EQ(State::TRACKING_RESTART, state.trackingState);
        EXPECT_EQ(c.knee, state.kneeState);
        EXPECT_EQ(0.0f, state.sideConfidence);
        // The neutral hinge of a thigh hanging straight down, torso upright.
        EXPECT_NEAR(-1.0f, state.kneeHingeAxis.x, 1e-5f);
        EXPECT_NEAR(0.0f, state.kneeHingeAxis.y, 1e-5f);
        EXPECT_NEAR(0.0f, state.kneeHingeAxis.z, 1e-5f);
        EXPECT_EQ(m_body.upperLegLength, tracker.m_legs[L].upperLegLength);
        // The other leg is untouched.
        EXPECT_EQ(State::NOT_TRACKED, tracker.m_legs[R].state.trackingState);
    }
}

TEST_F(LegTrackerStateTest, AResetOnAPoseWithoutTheLegLeavesItNotTracked) {
    m_tracker.m_legs[R].state.trackingState = State::TRACKED;
    Pose pose = StandingPose(0.0f);
    pose.legValid[R] = false;
    FinalUpdate(R, pose, true);
    EXPECT_EQ(State::NOT_TRACKED, m_tracker.m_legs[R].state.trackingState);
    EXPECT_EQ(V3f(), m_tracker.m_legs[R].finalFoot);
}

TEST_F(LegTrackerStateTest, ALegThatIsNotPlacedIsKeptLostOrDropped) {
    struct Case {
        const char* name;
        bool allowLost;
        float depth;
        int32_t expected;
    };
    const Case cases[] = {
        {"lost legs allowed", true, kDepth, State::LOST_BUT_KEPT},
        {"lost legs not allowed", false, kDepth, State::NOT_TRACKED},
        {"a joint nearer than 300 mm", true, 299.0f, State::NOT_TRACKED},
        {"joints at 300 mm", true, 300.0f, State::LOST_BUT_KEPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LegTracker tracker;
        tracker.allowLostLegs = c.allowLost;
        Pose pose = StandingPose(0.0f, c.depth);
        // The hip and the knee stay at 2500 mm: only the foot's depth varies.
        for (Side side : {L, R}) {
            pose.hip[side].z = kDepth;
            pose.knee[side].z = kDepth;
        }
        pose.ComputeAccelerationStructures();
        tracker.UpdateFinalState(m_level.Container(), m_user, m_segmentation, L, pose, SensorTime(), true);
        // Update places no leg on a level without labels.
        tracker.Update(m_containers, QVGA, m_user, m_segmentation, m_edges, nullptr, pose, SensorTime());
        EXPECT_EQ(c.expected, tracker.m_legs[L].state.trackingState);
        EXPECT_EQ(State::NOT_TRACKED, tracker.m_legs[R].state.trackingState);
        EXPECT_EQ(pose.foot[L], tracker.m_legs[L].prevFoot);
    }
}

TEST_F(LegTrackerStateTest, LevelsWithoutLabelsOrOutsideTheLevelsPlaceNoLeg) {
    // QQVGA places the leg; QVGA has no labels here; INVALID is no level.
    m_body.UpdateSquares();
    m_edges.Run(m_level.Container());
    struct Case {
        Resolution level;
        int32_t state;
    };
    for (const Case c : {Case{QQVGA, State::TRACKED}, Case{QVGA, State::LOST_BUT_KEPT},
                         Case{INVALID, State::LOST_BUT_KEPT}}) {
        LegTracker tracker;
        tracker.UpdateFinalState(m_level.Container(), m_user, m_segmentation, L, StandingPose(0.0f), SensorTime(),
                                 true);
        tracker.Update(m_containers, c.level, m_user, m_segmentation, m_edges, nullptr, StandingPose(0.0f),
                       SensorTime());
        EXPECT_EQ(c.state, tracker.m_legs[L].state.trackingState) << c.level;
    }
    // Labels of another size than the level's depth are not read.
    skeleton_test::PaintedSegmentation small(QQVGA, kWidth / 2, kHeight / 2);
    small.Paint(0, 0, kWidth / 2 - 1, kHeight / 2 - 1, LLLeg);
    LegTracker tracker;
    tracker.UpdateFinalState(m_level.Container(), m_user, m_segmentation, L, StandingPose(0.0f), SensorTime(), true);
    tracker.Update(m_containers, QQVGA, m_user, small, m_edges, nullptr, StandingPose(0.0f), SensorTime());
    EXPECT_EQ(State::LOST_BUT_KEPT, tracker.m_legs[L].state.trackingState);
}

// The left leg restarted from the standing pose and tracked for one frame,
// its foot found.
class LegTrackerFrameTest : public LegTrackerStateTest {
protected:
    void TrackLeftLeg(const Pose& pose) {
        m_body.UpdateSquares();
        m_edges.Run(m_level.Container());
        for (Side side : {L, R}) {
            m_motion.foot[side].motionSegment = Segment3DAccel<float>(pose.foot[side], pose.foot[side]);
            m_motion.knee[side].motionSegment = Segment3DAccel<float>(pose.knee[side], pose.knee[side]);
        }
        FinalUpdate(L, pose, true);
        Update(pose);
    }
};

TEST_F(LegTrackerFrameTest, ALegLostForWantOfLabelsOffersNoJointsOfAnEarlierFrame) {
    const Pose pose = StandingPose(0.0f);
    TrackLeftLeg(pose);
    const LegTracker::LegInfo& leg = m_tracker.m_legs[L];
    ASSERT_EQ(State::TRACKED, leg.state.trackingState);
    ASSERT_TRUE(leg.footTracked);
    const V3f knee = leg.knee;
    const V3f foot = leg.foot;
    ASSERT_NE(0.0f, foot.z);
    // No labels at QVGA: the leg is kept lost, with nothing found this frame.
    m_tracker.Update(m_containers, QVGA, m_user, m_segmentation, m_edges, nullptr, pose, SensorTime());
    ASSERT_EQ(State::LOST_BUT_KEPT, leg.state.trackingState);
    EXPECT_FALSE(leg.footTracked);
    EXPECT_FALSE(leg.trackedKneeFound);
    EXPECT_EQ(leg.hipAnchor, leg.hip);
    EXPECT_EQ(V3f(), leg.knee);
    EXPECT_EQ(V3f(), leg.foot);
    const FootCandidate candidate = m_tracker.GetFootCandidate(L);
    EXPECT_TRUE(candidate.lost);
    EXPECT_EQ(V3f(), candidate.end);
    EXPECT_EQ(V3f(), candidate.middle);
    // A pose that keeps the earlier joints did not take a tracked foot.
    FinalUpdate(L, WithLeftLeg(pose, pose.hip[L], knee, foot), false);
    EXPECT_FALSE(leg.state.finalFootIsTracked);
    EXPECT_FALSE(leg.state.finalKneeIsTracked);
}

TEST_F(LegTrackerFrameTest, FinalJointsAreTrackedOnlyWhenTheyAreThisFramesTrackedOnes) {
    const Pose pose = StandingPose(0.0f);
    TrackLeftLeg(pose);
    LegTracker::LegInfo& leg = m_tracker.m_legs[L];
    ASSERT_TRUE(leg.footTracked);
    // The knee of a straight leg is not tracked; taken as found here.
    leg.trackedKneeFound = true;
    const V3f knee = leg.knee;
    const V3f foot = leg.foot;
    struct Case {
        const char* name;
        V3f knee, foot;
        bool kneeTracked, footTracked;
    };
    const Case cases[] = {
        {"the tracker's joints", knee, foot, true, true},
        {"a foot 0.01 mm aside", knee, foot + V3f(0.01f, 0, 0), true, false},
        {"a knee 0.01 mm aside", knee + V3f(0, 0.01f, 0), foot, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FinalUpdate(L, WithLeftLeg(pose, pose.hip[L], c.knee, c.foot), false);
        EXPECT_EQ(c.kneeTracked, leg.state.finalKneeIsTracked);
        EXPECT_EQ(c.footTracked, leg.state.finalFootIsTracked);
    }
    // Found in an earlier frame: a leg out of tracking is not searched, so
    // a restart on the same joints takes nothing tracked.
    m_tracker.ResetState(m_user, L);
    Update(pose);
    ASSERT_EQ(State::NOT_TRACKED, leg.state.trackingState);
    FinalUpdate(L, WithLeftLeg(pose, pose.hip[L], knee, foot), true);
    EXPECT_FALSE(leg.state.finalKneeIsTracked);
    EXPECT_FALSE(leg.state.finalFootIsTracked);
}

TEST_F(LegTrackerStateTest, LegOcclusionHasHysteresisAndFollowsOnlyTheOtherLeg) {
    const Pose standing = StandingPose(0.0f);
    const V3f hip = standing.hip[L];
    const V3f knee = standing.knee[L];
    // The left leg seen whole; its foot 300 mm behind the right shin; the
    // whole leg behind the right leg; its foot below the image, and the
    // whole leg below it (hidden by no leg).
    const Pose whole = standing;
    const Pose footBehind = WithLeftLeg(standing, hip, knee, V3f(150, -800, 2800));
    const Pose legBehind = WithLeftLeg(standing, V3f(150, 100, 2800), V3f(150, -350, 2800), V3f(150, -800, 2800));
    const Pose footBelow = WithLeftLeg(standing, hip, knee, V3f(-150, -2000, 2500));
    const Pose legBelow = WithLeftLeg(standing, V3f(-150, -2000, 2500), V3f(-150, -2450, 2500), V3f(-150, -2900, 2500));
    bool occluders[Unknown + 1];
    float visA = 0, outA = 0, visB = 0, outB = 0;
    const auto sum = [&](const Pose& p, bool& byOtherLeg) {
        const V3f mid = (p.hip[L] + p.knee[L]) * 0.5f;
        m_tracker.ComputeLegSegmentVisibility(m_level.Container(), &m_segmentation, L, mid, p.knee[L], visA, outA,
                                              occluders);
        byOtherLeg = occluders[RULeg] || occluders[RLLeg];
        m_tracker.ComputeLegSegmentVisibility(m_level.Container(), &m_segmentation, L, p.knee[L], p.foot[L], visB,
                                              outB, occluders);
        byOtherLeg = byOtherLeg || occluders[RULeg] || occluders[RLLeg];
        return visA + visB;
    };
    bool other = false;
    ASSERT_EQ(2.0f, sum(whole, other));
    ASSERT_FLOAT_EQ(1.8f, sum(footBehind, other));
    ASSERT_TRUE(other);
    ASSERT_EQ(0.0f, sum(legBehind, other));
    ASSERT_TRUE(other);
    ASSERT_FLOAT_EQ(1.4f, sum(footBelow, other));
    ASSERT_FALSE(other);
    ASSERT_EQ(0.0f, sum(legBelow, other));
    ASSERT_FALSE(other);
    struct Case {
        const char* name;
        State::OcclusionState from;
        const Pose* pose;
        bool lost;
        State::OcclusionState to;
    };
    const State::OcclusionState hidden = State::OCCLUSION_HIDDEN;
    const State::OcclusionState partly = State::OCCLUSION_PARTLY_VISIBLE;
    const State::OcclusionState fully = State::OCCLUSION_FULLY_VISIBLE;
    const Case cases[] = {
        {"visible, foot behind the other leg", fully, &footBehind, false, partly},
        {"visible, leg behind the other leg", fully, &legBehind, false, hidden},
        {"visible, foot off the image", fully, &footBelow, false, fully},
        {"visible, leg off the image", fully, &legBelow, false, fully},
        {"partly, seen whole", partly, &whole, false, fully},
        {"partly, seen whole while lost", partly, &whole, true, partly},
        {"partly, behind the other leg", partly, &legBehind, false, hidden},
        {"partly, foot behind the other leg", partly, &footBehind, false, partly},
        {"partly, leg off the image", partly, &legBelow, false, partly},
        {"hidden, foot behind the other leg", hidden, &footBehind, false, partly},
        {"hidden, foot behind the other leg while lost", hidden, &footBehind, true, hidden},
        {"hidden, seen whole", hidden, &whole, false, partly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LegTracker tracker;
        State& state = tracker.m_legs[L].state;
        state.trackingState = c.lost ? State::LOST_BUT_KEPT : State::TRACKED;
        state.legOcclusionState = c.from;
        tracker.UpdateFinalState(m_level.Container(), m_user, m_segmentation, L, *c.pose, SensorTime(), false);
        EXPECT_EQ(c.to, state.legOcclusionState);
    }
}

TEST_F(LegTrackerStateTest, ThePreviousPoseIsTakenIntoTheRecord) {
    const Pose pose = StandingPose(60.0f);
    FinalUpdate(L, pose, true);
    Update(pose);
    const LegTracker::LegInfo& leg = m_tracker.m_legs[L];
    EXPECT_EQ(pose.knee[L], leg.prevKnee);
    EXPECT_EQ(V3i(-150 * 16, 100 * 16, 2500 * 16), leg.prevHipFP);
    EXPECT_NEAR(std::cos(60.0f * 3.14159265f / 180.0f), leg.prevKneeCos, 1e-6f);
    // Hip anchor: the torso frame's hip of the side.
    EXPECT_EQ(V3f(-150, 100, kDepth), leg.hipAnchor);
    // The Q4 lines keep a Q14 direction at shift 0.
    EXPECT_EQ(0, leg.prevLowerLegLineFP.GetShift());
    EXPECT_EQ(leg.prevKneeFP, leg.prevLowerLegLineFP.m_origin);
    EXPECT_EQ(V3i(0, -16384, 0), leg.prevUpperLegLineFP.m_direction);
    EXPECT_EQ(leg.prevHipFP, leg.prevUpperLegFP.GetStart());
    EXPECT_EQ(leg.prevFootFP, leg.prevLowerLegFP.GetEnd());
}

TEST_F(LegTrackerStateTest, KneeStateTransitionsFollowTheHysteresis) {
    const V3f z(0, 0, 1);
    const V3f upper(0, -1, 0);
    // Bending back (toward +z) and forward.
    const auto hingeOf = [&](float bend, bool back) {
        const float a = bend * 3.14159265f / 180.0f;
        const V3f lower(0, -std::cos(a), (back ? 1.0f : -1.0f) * std::sin(a));
        return upper.Cross(lower).Normalized();
    };
    struct Case {
        State::KneeState stored;
        float bend;
        bool back;
        State::KneeState expected;
    };
    const Case cases[] = {
        {State::KNEE_EXTENDED, 30.0f, true, State::KNEE_EXTENDED},
        {State::KNEE_EXTENDED, 34.0f, true, State::KNEE_EXTENDED},
        {State::KNEE_EXTENDED, 36.0f, true, State::KNEE_BENT},
        {State::KNEE_EXTENDED, 40.0f, false, State::KNEE_EXTENDED},
        {State::KNEE_EXTENDED, 170.0f, true, State::KNEE_BENT},
        {State::KNEE_BENT, 30.0f, true, State::KNEE_BENT},
        {State::KNEE_BENT, 24.0f, true, State::KNEE_EXTENDED},
        {State::KNEE_BENT, 150.0f, true, State::KNEE_BENT},
        {State::KNEE_BENT, 156.0f, true, State::KNEE_FULLY_FLEXED},
        {State::KNEE_UNDETERMINED, 90.0f, true, State::KNEE_UNDETERMINED},
        {State::KNEE_UNDETERMINED, 10.0f, false, State::KNEE_EXTENDED},
        {State::KNEE_UNDETERMINED, 160.0f, false, State::KNEE_FULLY_FLEXED},
        {State::KNEE_FULLY_FLEXED, 150.0f, true, State::KNEE_FULLY_FLEXED},
        {State::KNEE_FULLY_FLEXED, 146.0f, true, State::KNEE_FULLY_FLEXED},
        {State::KNEE_FULLY_FLEXED, 144.0f, true, State::KNEE_BENT},
    };
    for (const Case& c : cases) {
        const float cosine = std::cos(c.bend * 3.14159265f / 180.0f);
        EXPECT_EQ(c.expected, m_tracker.ComputeKneeState(c.stored, cosine, hingeOf(c.bend, c.back), z, upper))
            << c.stored << " at " << c.bend << (c.back ? " back" : " forward");
    }
}

TEST_F(LegTrackerStateTest, FinalUpdatesWithoutResetCarryTheKneeState) {
    FinalUpdate(L, StandingPose(0.0f), true);
    ASSERT_EQ(State::KNEE_EXTENDED, m_tracker.m_legs[L].state.kneeState);
    Update(StandingPose(0.0f));
    const float bends[] = {20.0f, 30.0f, 40.0f, 30.0f, 26.0f, 20.0f, 160.0f, 150.0f, 140.0f};
    // Extended knees bend first, whatever the angle.
    const State::KneeState states[] = {State::KNEE_EXTENDED, State::KNEE_EXTENDED, State::KNEE_BENT,
                                       State::KNEE_BENT,     State::KNEE_BENT,     State::KNEE_EXTENDED,
                                       State::KNEE_BENT,     State::KNEE_BENT,     State::KNEE_BENT};
    for (size_t i = 0; i < sizeof(bends) / sizeof(bends[0]); ++i) {
        FinalUpdate(L, StandingPose(bends[i]), false);
        EXPECT_EQ(states[i], m_tracker.m_legs[L].state.kneeState) << i << ": " << bends[i];
    }
    // From bent, a straight swing to 160 degrees flexes fully and 140 bends.
    m_tracker.m_legs[L].state.kneeState = State::KNEE_BENT;
    FinalUpdate(L, StandingPose(160.0f), false);
    EXPECT_EQ(State::KNEE_FULLY_FLEXED, m_tracker.m_legs[L].state.kneeState);
    FinalUpdate(L, StandingPose(150.0f), false);
    EXPECT_EQ(State::KNEE_FULLY_FLEXED, m_tracker.m_legs[L].state.kneeState);
    FinalUpdate(L, StandingPose(140.0f), false);
    EXPECT_EQ(State::KNEE_BENT, m_tracker.m_legs[L].state.kneeState);
    // A bent knee's hinge is the pose's own: upper x lower.
    EXPECT_NEAR(-1.0f, m_tracker.m_legs[L].state.kneeHingeAxis.x, 1e-5f);
}

TEST_F(LegTrackerStateTest, TheHingeAxisOfAStraightKneeTurnsWithTheTorso) {
    FinalUpdate(L, StandingPose(0.0f), true);
    Update(StandingPose(0.0f));
    // The whole person turned 90 degrees about the vertical axis.
    Pose turned = StandingPose(0.0f);
    turned.torso.m_orientation = Matrix3X3<float>::YRotation(3.14159265f / 2.0f);
    FinalUpdate(L, turned, false);
    const V3f expected = turned.torso.m_orientation * V3f(-1, 0, 0);
    const V3f axis = m_tracker.m_legs[L].state.kneeHingeAxis;
    EXPECT_NEAR(expected.x, axis.x, 1e-5f);
    EXPECT_NEAR(expected.y, axis.y, 1e-5f);
    EXPECT_NEAR(expected.z, axis.z, 1e-5f);
}

TEST_F(LegTrackerStateTest, NeutralHingeAxes) {
    struct Case {
        V3f u, z, axis;
    };
    const Case cases[] = {
        {V3f(0, -1, 0), V3f(0, 0, 1), V3f(-1, 0, 0)},
        // The z part of the thigh does not count.
        {V3f(0, -0.6f, 0.8f), V3f(0, 0, 1), V3f(-1, 0, 0)},
        // A thigh along z has no neutral hinge: (1, 0, 0) x z.
        {V3f(0, 0, 1), V3f(0, 0, 1), V3f(0, -1, 0)},
    };
    for (const Case& c : cases) {
        const V3f axis = LegTracker::ComputeNeutralKneeHingeDir(c.u, c.z);
        EXPECT_NEAR(c.axis.x, axis.x, 1e-5f);
        EXPECT_NEAR(c.axis.y, axis.y, 1e-5f);
        EXPECT_NEAR(c.axis.z, axis.z, 1e-5f);
    }
}

TEST_F(LegTrackerStateTest, FacingStatesFromTheCurrentLeg) {
    // A leg pointing straight at the sensor, the current estimates on its line.
    Pose pose = StandingPose(0.0f);
    pose.hip[L] = V3f(0, 0, 2500);
    pose.knee[L] = V3f(0, 0, 2050);
    pose.foot[L] = V3f(0, 0, 1600);
    pose.ComputeAccelerationStructures();
    m_tracker.m_legs[L].knee = pose.knee[L];
    m_tracker.m_legs[L].foot = pose.foot[L];
    FinalUpdate(L, pose, true);
    EXPECT_EQ(State::SECTION_FACING_SENSOR, m_tracker.m_legs[L].state.upperLegSectionState);
    EXPECT_EQ(State::SECTION_FACING_SENSOR, m_tracker.m_legs[L].state.lowerLegSectionState);
    EXPECT_TRUE(m_tracker.m_legs[L].state.legFacingSensor);

    // Standing upright, seen from the front.
    m_tracker.m_legs[L].knee = V3f(-150, -350, 2500);
    m_tracker.m_legs[L].foot = V3f(-150, -800, 2500);
    FinalUpdate(L, StandingPose(0.0f), true);
    EXPECT_EQ(State::SECTION_NOT_FACING_SENSOR, m_tracker.m_legs[L].state.upperLegSectionState);
    EXPECT_EQ(State::SECTION_NOT_FACING_SENSOR, m_tracker.m_legs[L].state.lowerLegSectionState);
    EXPECT_FALSE(m_tracker.m_legs[L].state.legFacingSensor);
}

TEST_F(LegTrackerStateTest, VisibleLegsAreFullyVisibleAndInView) {
    for (bool reset : {true, false}) {
        SCOPED_TRACE(reset);
        LegTracker tracker;
        tracker.m_legs[L].state.legOcclusionState = State::OCCLUSION_PARTLY_VISIBLE;
        tracker.m_legs[L].state.trackingState = State::TRACKED;
        tracker.UpdateFinalState(m_level.Container(), m_user, m_segmentation, L, StandingPose(0.0f), SensorTime(),
                                 reset);
        const State& state = tracker.m_legs[L].state;
        EXPECT_EQ(State::OCCLUSION_FULLY_VISIBLE, state.legOcclusionState);
        EXPECT_FALSE(state.upperLegOutOfView);
        EXPECT_FALSE(state.lowerLegOutOfView);
        EXPECT_EQ(State::OCCLUSION_FULLY_VISIBLE, state.footOcclusionState);
        EXPECT_EQ(State::OCCLUSION_FULLY_VISIBLE, state.kneeOcclusionState);
    }
}

TEST_F(LegTrackerStateTest, SegmentVisibilitySamplesFiveDepths) {
    bool occluders[Unknown + 1];
    float visible = -1.0f;
    float outside = -1.0f;
    // The left lower leg as painted: all five samples on the leg.
    m_tracker.ComputeLegSegmentVisibility(m_level.Container(), &m_segmentation, L, V3f(-150, -350, kDepth),
                                          V3f(-150, -800, kDepth), visible, outside, occluders);
    EXPECT_EQ(1.0f, visible);
    EXPECT_EQ(0.0f, outside);

    // Behind the right leg's pixels (300 mm further away): hidden by the
    // other leg's parts, marked in the table.
    m_tracker.ComputeLegSegmentVisibility(m_level.Container(), &m_segmentation, L, V3f(150, -350, kDepth + 300),
                                          V3f(150, -800, kDepth + 300), visible, outside, occluders);
    EXPECT_EQ(0.0f, visible);
    EXPECT_EQ(0.0f, outside);
    EXPECT_TRUE(occluders[RULeg]);
    EXPECT_TRUE(occluders[RLLeg]);
    EXPECT_FALSE(occluders[Torso]);

    // Behind its own pixels a leg is not hidden.
    m_tracker.ComputeLegSegmentVisibility(m_level.Container(), &m_segmentation, R, V3f(150, -350, kDepth + 300),
                                          V3f(150, -800, kDepth + 300), visible, outside, occluders);
    EXPECT_EQ(1.0f, visible);

    // Below the image: outside and hidden; over the background (depth
    // 4000 mm, behind the leg) it is seen.
    m_tracker.ComputeLegSegmentVisibility(m_level.Container(), nullptr, L, V3f(-150, -2000, kDepth),
                                          V3f(-150, -3000, kDepth), visible, outside, occluders);
    EXPECT_EQ(0.0f, visible);
    EXPECT_EQ(1.0f, outside);
    m_tracker.ComputeLegSegmentVisibility(m_level.Container(), nullptr, L, V3f(-600, -300, kDepth),
                                          V3f(-600, -700, kDepth), visible, outside, occluders);
    EXPECT_EQ(1.0f, visible);
}

TEST_F(LegTrackerStateTest, AJointJustInFrontOfTheSensorLiesOutsideTheImage) {
    bool occluders[Unknown + 1];
    float visible = -1.0f;
    float outside = -1.0f;
    // From a knee a millionth of a millimetre in front of the sensor back to
    // the shin's depth: the knee projects beyond any pixel, the sample at
    // 625 mm below the image, those at 1250, 1875 and 2500 mm on it.
    for (float x : {-150.0f, 150.0f}) {
        SCOPED_TRACE(x);
        m_tracker.ComputeLegSegmentVisibility(m_level.Container(), &m_segmentation, L, V3f(x, -350, 1e-6f),
                                              V3f(x, -350, kDepth), visible, outside, occluders);
        EXPECT_FLOAT_EQ(0.6f, visible);
        EXPECT_FLOAT_EQ(0.4f, outside);
    }
    // A whole final update with that knee.
    const Pose pose = WithLeftLeg(StandingPose(0.0f), V3f(-150, 100, kDepth), V3f(-150, -350, 1e-6f),
                                  V3f(-150, -800, kDepth));
    FinalUpdate(L, pose, true);
    FinalUpdate(L, pose, false);
    EXPECT_EQ(State::OCCLUSION_HIDDEN, m_tracker.m_legs[L].state.kneeOcclusionState);
}

TEST_F(LegTrackerStateTest, TheLowerLegNearTheBorderOfTheView) {
    const DepthMapContainer& level = m_level.Container();
    EXPECT_EQ(0.0f, LegTracker::ComputeLowerLegCloseToFOV(level, V3f(0, -300, kDepth), V3f(0, -700, kDepth), 100));
    // Running out through the bottom: the last samples lie beyond.
    const float bottom = (m_converter->m_fCenterY - (kHeight - 1) - 0.5f) * m_converter->m_fPixelSizeFactor * kDepth;
    const float f = LegTracker::ComputeLowerLegCloseToFOV(level, V3f(0, bottom + 300, kDepth),
                                                          V3f(0, bottom - 100, kDepth), 100);
    // Samples at bottom + 300, 200, 100, 0 and -100: the last three are
    // within 100 mm (the one at exactly 100 is not below it).
    EXPECT_FLOAT_EQ(0.4f, f);
}

TEST_F(LegTrackerStateTest, ShinsBelowTheViewSetTheLowerLegOutOfView) {
    // Standing so close that the lower legs leave the bottom of the image.
    Pose pose = StandingPose(0.0f, 1200.0f);
    FinalUpdate(L, pose, true);
    EXPECT_TRUE(m_tracker.m_legs[L].state.lowerLegOutOfView);
    FinalUpdate(L, pose, false);
    EXPECT_TRUE(m_tracker.m_legs[L].state.lowerLegOutOfView);
    // Back in view, without reset the flag clears only below both limits.
    FinalUpdate(L, StandingPose(0.0f), false);
    EXPECT_FALSE(m_tracker.m_legs[L].state.lowerLegOutOfView);
}

TEST_F(LegTrackerStateTest, CandidatesInATorsoFrame) {
    const Pose pose = StandingPose(30.0f);
    FinalUpdate(L, pose, true);
    // At a level without labels the leg is not placed: it is kept lost.
    m_tracker.Update(m_containers, QVGA, m_user, m_segmentation, m_edges, nullptr, pose, SensorTime());
    const LegTracker::LegInfo& leg = m_tracker.m_legs[L];
    ASSERT_EQ(State::LOST_BUT_KEPT, leg.state.trackingState);

    // The same frame: the previous foot and knee unchanged, no hip.
    const FootCandidate same = m_tracker.GetFootCandidate(L, pose.torso);
    EXPECT_EQ(pose.foot[L], same.end);
    EXPECT_EQ(pose.knee[L], same.middle);
    EXPECT_TRUE(same.hasMiddle);
    EXPECT_FALSE(same.hasRoot);
    EXPECT_FALSE(same.lost);
    EXPECT_EQ(0.0f, same.score);
    EXPECT_EQ(CANDIDATE_SOURCE_TRACKER, same.source);

    // A frame moved by 100 mm in x carries them along.
    Frame3D<float> moved = pose.torso;
    moved.m_origin.x += 100.0f;
    const FootCandidate carried = m_tracker.GetFootCandidate(L, moved);
    EXPECT_EQ(pose.foot[L] + V3f(100, 0, 0), carried.end);
    EXPECT_EQ(pose.knee[L] + V3f(100, 0, 0), carried.middle);

    // The tracked form: hip clamped into MaxHipOffsetRW around the carried
    // torso hip.
    m_tracker.m_legs[L].state.trackingState = State::TRACKED;
    m_tracker.m_legs[L].hip = pose.torsoHip[L] + V3f(0, 0, 300);
    m_tracker.m_legs[L].knee = V3f(-150, -350, 2500);
    m_tracker.m_legs[L].foot = V3f(-150, -800, 2500);
    m_tracker.m_legs[L].footObserved = true;
    const FootCandidate tracked = m_tracker.GetFootCandidate(L, moved);
    const V3f center = pose.torsoHip[L] + V3f(100, 0, 0);
    const V3f offset = tracked.root - center;
    EXPECT_NEAR(50.0f, std::sqrt(offset.MagnitudeSquared()), 1e-2f);
    EXPECT_NEAR(0.0f, offset.Cross(m_tracker.m_legs[L].hip - center).MagnitudeSquared(), 1e-2f);
    EXPECT_EQ(1.0f, tracked.score);
    EXPECT_TRUE(tracked.endCounts);
    EXPECT_EQ(V3f(-150, -800, 2500), tracked.end);
    EXPECT_EQ(V3f(0, -1, 0), tracked.direction);
    // Lost: score 0 and the lost flag.
    m_tracker.m_legs[L].state.trackingState = State::LOST_BUT_KEPT;
    const FootCandidate lost = m_tracker.GetFootCandidate(L);
    EXPECT_TRUE(lost.lost);
    EXPECT_EQ(0.0f, lost.score);
    EXPECT_TRUE(lost.hasRoot);
}

TEST_F(LegTrackerStateTest, SideConfidenceGuards) {
    for (Side side : {L, R}) {
        m_tracker.m_legs[side].state.sideConfidence = 0.6f;
    }
    // Disabled: nothing changes.
    m_tracker.useSideConfidence = false;
    m_tracker.UpdateStateUsingTrackedTorso(m_containers, m_user, m_segmentation, Frame3D<float>(), true);
    EXPECT_EQ(0.6f, m_tracker.m_legs[L].state.sideConfidence);
    // One leg not tracked: both to 0.
    m_tracker.useSideConfidence = true;
    m_tracker.m_legs[L].state.trackingState = State::TRACKED;
    m_tracker.m_legs[R].state.trackingState = State::LOST_BUT_KEPT;
    m_tracker.UpdateStateUsingTrackedTorso(m_containers, m_user, m_segmentation, Frame3D<float>(), true);
    EXPECT_EQ(0.0f, m_tracker.m_legs[L].state.sideConfidence);
    EXPECT_EQ(0.0f, m_tracker.m_legs[R].state.sideConfidence);
}

TEST_F(LegTrackerStateTest, SwappingTwiceRestoresBothRecords) {
    vela_test::FillLeg(m_tracker.m_legs[L], 3);
    vela_test::FillLeg(m_tracker.m_legs[R], 4);
    m_tracker.SwapLegs();
    vela_test::ExpectSameLeg(vela_test::MakeLeg(4), m_tracker.m_legs[L]);
    vela_test::ExpectSameLeg(vela_test::MakeLeg(3), m_tracker.m_legs[R]);
    m_tracker.SwapLegs();
    vela_test::ExpectSameLeg(vela_test::MakeLeg(3), m_tracker.m_legs[L]);
    vela_test::ExpectSameLeg(vela_test::MakeLeg(4), m_tracker.m_legs[R]);
}

}  // namespace
