// The elbow estimators on a followed arm: from the hand (the combined
// weights, along the lower-arm fit, the previous elbow as a last resort),
// from the shoulder (along the upper-arm fit, onto the lower-arm fit), the
// elbow tracker of a bent arm with its clamp, and whether the chosen pose's
// hand and elbow are the tracked ones.

#include <gtest/gtest.h>

#include <cmath>

#include "ArmFixture.h"

namespace {

using namespace arm_test;
using State = ArmTracker::State;

float Distance(const V3f& a, const V3f& b) { return std::sqrt((a - b).MagnitudeSquared()); }

class ArmTrackerElbowEstimatorsTest : public ArmFollowedFixture {
protected:
    // A motion history of the elbow that allows `allowed` mm around p.
    void ElbowSeenAt(const V3f& p, float allowed) {
        m_motion.maxElbowDeviationSpeed = 1000.0f;
        m_motion.elbow[L].elapsed = allowed / 1000.0f;
        m_motion.elbow[L].motionSegment = Segment3DAccel<float>(p, p);
    }
};

TEST_F(ArmTrackerElbowEstimatorsTest, TheCombinedElbowNeedsTheElbowInSight) {
    ArmTracker::ArmInfo& arm = Arm();
    V3f elbow(1, 2, 3);
    arm.state.occlusionStates[State::ELBOW_POINT] = State::OCCLUSION_PARTLY_VISIBLE;
    EXPECT_FALSE(m_tracker.EstimateElbowCombined(m_multiRes, m_user, m_segmentation, L, kShoulder, kHand, elbow));
    EXPECT_EQ(V3f(1, 2, 3), elbow);
    arm.state.occlusionStates[State::ELBOW_POINT] = State::OCCLUSION_FULLY_VISIBLE;
    ASSERT_TRUE(m_tracker.EstimateElbowCombined(m_multiRes, m_user, m_segmentation, L, kShoulder, kHand, elbow));
    // An upper arm from the shoulder and a lower arm from the hand meet
    // within the arm's thickness of the true elbow.
    EXPECT_LT(Distance(kElbow, elbow), 40.0f) << elbow.x << " " << elbow.y << " " << elbow.z;
    // An elbow the motion forbids is refused.
    ElbowSeenAt(kElbow + V3f(0, 300, 0), 50.0f);
    EXPECT_FALSE(m_tracker.EstimateElbowCombined(m_multiRes, m_user, m_segmentation, L, kShoulder, kHand, elbow));
}

TEST_F(ArmTrackerElbowEstimatorsTest, TheElbowFromTheHandAlongTheLowerArmFit) {
    ArmTracker::ArmInfo& arm = Arm();
    ASSERT_TRUE(arm.fitValid[1]);
    V3f elbow;
    ASSERT_TRUE(m_tracker.EstimateElbowFromHandAndLowerArmFit1(m_multiRes, m_user, m_segmentation, L, kShoulder,
                                                              kHand, elbow));
    EXPECT_LT(Distance(kElbow, elbow), 10.0f);
    // The fit's direction is turned to agree with the previous lower arm.
    arm.prevArmLines[1].m_direction = V3f(1, 0, 0);
    ASSERT_TRUE(m_tracker.EstimateElbowFromHandAndLowerArmFit1(m_multiRes, m_user, m_segmentation, L, kShoulder,
                                                              kHand, elbow));
    EXPECT_LT(Distance(kHand + V3f(-250, 0, 0), elbow), 10.0f);
    arm.prevArmLines[1].m_direction = V3f(-1, 0, 0);
    // The motion is tested on a tracked arm, not on a lost one whose hand
    // was found again.
    ElbowSeenAt(kElbow + V3f(0, 300, 0), 50.0f);
    struct Case {
        int32_t state;
        bool accepted;
    };
    for (const Case c : {Case{State::TRACKED, false}, Case{State::LOST_BUT_KEPT, true}}) {
        arm.state.trackingState = c.state;
        EXPECT_EQ(c.accepted, m_tracker.EstimateElbowFromHandAndLowerArmFit1(m_multiRes, m_user, m_segmentation, L,
                                                                            kShoulder, kHand, elbow))
            << c.state;
    }
    arm.fitValid[1] = false;
    EXPECT_FALSE(m_tracker.EstimateElbowFromHandAndLowerArmFit1(m_multiRes, m_user, m_segmentation, L, kShoulder,
                                                               kHand, elbow));
}

TEST_F(ArmTrackerElbowEstimatorsTest, TheLastResortKeepsThePreviousElbowOnlyWhereTheArmIs) {
    ArmTracker::ArmInfo& arm = Arm();
    struct Case {
        const char* name;
        V3f previous;
        bool kept;
    };
    const Case cases[] = {
        {"on the upper arm", kElbow + V3f(20, 0, 0), true},
        {"on the lower arm", kElbow + V3f(-20, 0, 0), true},
        {"on the torso", V3f(0, 150, 2300), false},
        {"over the background", V3f(500, -500, 2000), false},
        {"off the image", V3f(-9000, 0, 2000), false},
        {"at the sensor", V3f(-480, 400, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arm.prevElbow = c.previous;
        V3f elbow(1, 2, 3);
        EXPECT_EQ(c.kept, m_tracker.EstimateElbowFromHandLastResort(m_multiRes, m_user, m_segmentation, L, kShoulder,
                                                                   kHand, elbow));
        EXPECT_EQ(c.kept ? c.previous : V3f(1, 2, 3), elbow);
    }
}

TEST_F(ArmTrackerElbowEstimatorsTest, TheElbowFromTheShoulderAlongTheUpperArmFit) {
    ArmTracker::ArmInfo& arm = Arm();
    ASSERT_TRUE(arm.fitValid[0]);
    struct Case {
        const char* name;
        V3f previousDirection;
        float length;
        V3f expected;
    };
    const Case cases[] = {
        {"along the arm", V3f(-1, 0, 0), 280.0f, kElbow},
        {"the previous arm the other way", V3f(1, 0, 0), 280.0f, kShoulder + V3f(280, 0, 0)},
        {"the tracker's upper-arm length", V3f(-1, 0, 0), 300.0f, kShoulder + V3f(-300, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arm.prevArmLines[0].m_direction = c.previousDirection;
        arm.state.currentUpperArmLength = c.length;
        V3f elbow;
        ASSERT_TRUE(m_tracker.EstimateElbowFromShoulderAndUpperArmFit(m_multiRes, m_user, m_segmentation, L,
                                                                     kShoulder, elbow));
        EXPECT_LT(Distance(c.expected, elbow), 10.0f);
        EXPECT_NEAR(c.length, Distance(kShoulder, elbow), 0.01f);
    }
    arm.fitValid[0] = false;
    V3f elbow;
    EXPECT_FALSE(m_tracker.EstimateElbowFromShoulderAndUpperArmFit(m_multiRes, m_user, m_segmentation, L, kShoulder,
                                                                  elbow));
}

TEST_F(ArmTrackerElbowEstimatorsTest, TheElbowFromTheShoulderOntoTheLowerArmFit) {
    ArmTracker::ArmInfo& arm = Arm();
    ASSERT_TRUE(arm.fitValid[1]);
    // The sphere of the upper arm about the shoulder meets the lower-arm
    // line at the elbow and 280 mm the other way: the lower arm from the
    // elbow covers the lower-arm pixels, the other one does not.
    V3f elbow;
    ASSERT_TRUE(m_tracker.EstimateElbowFromShoulderAndLowerArmFit(m_multiRes, m_user, m_segmentation, L, kShoulder,
                                                                 elbow));
    EXPECT_LT(Distance(kElbow, elbow), 10.0f);
    // Only the other one fits the elbow's motion.
    const V3f other = kShoulder + V3f(280, 0, 0);
    ElbowSeenAt(other, 30.0f);
    ASSERT_TRUE(m_tracker.EstimateElbowFromShoulderAndLowerArmFit(m_multiRes, m_user, m_segmentation, L, kShoulder,
                                                                 elbow));
    EXPECT_LT(Distance(other, elbow), 10.0f);
    // Neither does.
    ElbowSeenAt(kShoulder + V3f(0, 0, -400), 30.0f);
    EXPECT_FALSE(m_tracker.EstimateElbowFromShoulderAndLowerArmFit(m_multiRes, m_user, m_segmentation, L, kShoulder,
                                                                  elbow));
    m_motion.elbow[L] = PointMotionModel();
    // A shoulder out of the sphere's reach: the line's nearest point, while
    // nearer than two and a half upper arms (700 mm).
    struct Case {
        float above;
        bool found;
    };
    for (const Case c : {Case{690.0f, true}, Case{710.0f, false}}) {
        SCOPED_TRACE(c.above);
        const V3f shoulder(-600, 400 + c.above, 2000);
        elbow = V3f(1, 2, 3);
        EXPECT_EQ(c.found, m_tracker.EstimateElbowFromShoulderAndLowerArmFit(m_multiRes, m_user, m_segmentation, L,
                                                                            shoulder, elbow));
        EXPECT_LT(Distance(c.found ? V3f(-600, 400, 2000) : V3f(1, 2, 3), elbow), 10.0f);
    }
}

TEST_F(ArmTrackerElbowEstimatorsTest, TheChosenHandAndElbowAreTrackedOnlyWhereTheTrackedOnesLie) {
    ArmTracker::ArmInfo& arm = Arm();
    ASSERT_TRUE(arm.trackedHandFound);
    // Whole millimetres of this frame's estimates, truncated toward zero.
    const V3f hand(std::trunc(arm.hand.x), std::trunc(arm.hand.y), std::trunc(arm.hand.z));
    const V3f elbow(std::trunc(arm.elbow.x), std::trunc(arm.elbow.y), std::trunc(arm.elbow.z));
    // Each joint is judged on its own: the other one found, lying elsewhere
    // or not found changes nothing.
    struct Case {
        const char* name;
        bool handFound, elbowFound;  // the tracked ones
        V3f handOffset, elbowOffset;  // of the chosen pose's
        bool handTracked, elbowTracked;
    };
    const V3f two(1, -1, 0);
    const V3f three(1, 1, -1);
    const Case cases[] = {
        {"the same", true, true, V3f(), V3f(), true, true},
        {"two square millimetres off", true, true, two, two, true, true},
        {"three square millimetres off", true, true, three, three, false, false},
        {"the hand three off", true, true, three, V3f(), false, true},
        {"the elbow three off", true, true, V3f(), three, true, false},
        {"not found this frame", false, false, V3f(), V3f(), false, false},
        {"the hand not found", false, true, V3f(), V3f(), false, true},
        {"the elbow not found", true, false, V3f(), V3f(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arm.trackedHandFound = c.handFound;
        arm.trackedElbowFound = c.elbowFound;
        m_tracker.UpdateFinalState(Level(), m_user, L,
                                   MakePose(L, kShoulder, elbow + c.elbowOffset, hand + c.handOffset), SensorTime());
        EXPECT_EQ(c.handTracked, arm.state.handIsTracked);
        EXPECT_EQ(c.elbowTracked, arm.state.elbowIsTracked);
    }
}

// The left arm bent 90 degrees at the elbow, the forearm raised, followed
// from its pose with the elbow bent.
class ArmTrackerElbowTrackingTest : public ArmFixture {
protected:
    const V3f kShoulder{-200, 400, 2000};
    const V3f kElbow{-480, 400, 2000};
    const V3f kHand{-480, 650, 2000};
    // Out of the bend: from the inner corner through the elbow.
    const V3f kOut = V3f(-1, -1, 0).Normalized();

    ArmTrackerElbowTrackingTest() {
        PaintLimb(V3f(0, 300, 2300), V3f(0, 0, 2300), 200, Torso);
        PaintLimb(kShoulder, kElbow, 40, LUArm);
        PaintLimb(kElbow, kHand, 35, LLArm);
        const Pose pose = MakePose(L, kShoulder, kElbow, kHand);
        m_tracker.ResetState(Level(), m_user, L, pose);
        m_tracker.UpdatePrevData(m_multiRes, m_user, m_segmentation, pose, SensorTime());
        m_tracker.ComputeSegmentation(Level(), m_user, m_segmentation);
        m_motion.elbow[L].motionSegment = Segment3DAccel<float>(kElbow, kElbow);
    }
    bool Track() { return m_tracker.ComputeTrackedElbow(Level(), m_user, m_segmentation, L, SensorTime()); }
};

TEST_F(ArmTrackerElbowTrackingTest, OnlyABentElbowIsFollowedAndItsApexFound) {
    ArmTracker::ArmInfo& arm = m_tracker.arms[L];
    ASSERT_EQ(State::ELBOW_BENT, arm.state.elbowState);
    ASSERT_NEAR(0.0f, arm.prevElbowCos, 1e-6f);
    ASSERT_TRUE(Track());
    EXPECT_TRUE(arm.trackedElbowFound);
    EXPECT_LT(Distance(kElbow, arm.trackedElbow), 30.0f);
    EXPECT_NEAR(2000.0f, arm.trackedElbow.z, 1.0f);
    // The pixels weigh by the square of their reach out of the bend: of a
    // round patch about the elbow the mean lies out of the bend.
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (m_level.Label(x, y) == 1) {
                m_segmentation.Paint(x, y, x, y, Torso);
            }
        }
    }
    PaintLimb(kElbow, kElbow + V3f(1, 0, 0), 60, LUArm);
    ASSERT_TRUE(Track());
    EXPECT_GT((arm.trackedElbow - kElbow).Dot(kOut), 5.0f);
    // Pixels beyond 100 mm of the elbow's expected motion do not count.
    m_motion.elbow[L].motionSegment = Segment3DAccel<float>(kElbow + V3f(0, 170, 0), kElbow + V3f(0, 170, 0));
    EXPECT_FALSE(Track());
    m_motion.elbow[L].motionSegment = Segment3DAccel<float>(kElbow, kElbow);
    // Started extended, or bent by less than 45 degrees before: not followed.
    arm.state.elbowState = State::ELBOW_EXTENDED;
    EXPECT_FALSE(Track());
    arm.state.elbowState = State::ELBOW_BENT;
    arm.prevElbowCos = std::cos(44.0f * 0.017453292f);
    EXPECT_FALSE(Track());
    arm.prevElbowCos = std::cos(46.0f * 0.017453292f);
    EXPECT_TRUE(Track());
}

TEST_F(ArmTrackerElbowTrackingTest, TheClampPutsTheElbowAtAnUpperArmFromTheShoulder) {
    ArmTracker::ArmInfo& arm = m_tracker.arms[L];
    ASSERT_TRUE(Track());
    const V3f free = arm.trackedElbow;
    const float reach = std::sqrt((free - kShoulder).MagnitudeSquared());
    ASSERT_GT(reach, 260.0f);
    ASSERT_LT(reach, 280.0f);
    m_tracker.elbowTrackingClampPosition = true;
    struct Case {
        const char* name;
        float bodyUpperArm;
        bool fixedLengths;
        float previousUpperArm;
        float radius;
    };
    const Case cases[] = {
        {"fixed lengths: the body's", 200.0f, true, 280.0f, 200.0f},
        {"nearer than the body's: the body's", 400.0f, false, 280.0f, 400.0f},
        {"farther: at most the previous upper arm", 200.0f, false, 250.0f, 250.0f},
        {"farther, within the previous upper arm: kept", 200.0f, false, 280.0f, reach},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_body.upperArmLength = c.bodyUpperArm;
        m_tracker.fixedLengths = c.fixedLengths;
        arm.prevArmSegmentLengths[0] = c.previousUpperArm;
        ASSERT_TRUE(Track());
        const V3f e = arm.trackedElbow;
        EXPECT_NEAR(c.radius, std::sqrt((e - kShoulder).MagnitudeSquared()), 0.05f);
        // Along the line from the shoulder to the free apex.
        EXPECT_NEAR(0.0f, std::sqrt((e - kShoulder).Cross(free - kShoulder).MagnitudeSquared()) / reach, 0.05f);
    }
}

}  // namespace
