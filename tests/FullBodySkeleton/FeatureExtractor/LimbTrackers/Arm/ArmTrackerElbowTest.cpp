// The elbow estimators and their order: the integer weights of the combined
// estimator, the validity test of an elbow, the lower-arm-fit estimate's
// distance bounds, the blend by the predicted bend, and where the hand
// comes from when no hand was tracked.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ArmFixture.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTrackerIntegers.h"

namespace {

using namespace arm_test;
using namespace arm_tracker;
using State = ArmTracker::State;

TEST(ArmTrackerIntegersTest, RoundedDivisionGaussianAndWeights) {
    struct Div {
        int64_t n, m, q;
    };
    for (const Div& d : {Div{5, 2, 3}, Div{-5, 2, -3}, Div{7, 2, 4}, Div{-7, 2, -4}, Div{4, 3, 1}, Div{-4, 3, -1},
                         Div{5, 3, 2}, Div{-5, 3, -2}, Div{0, 7, 0}, Div{1, 2, 1}, Div{-1, 2, -1}}) {
        EXPECT_EQ(d.q, Rdiv(d.n, d.m)) << d.n << " / " << d.m;
    }
    EXPECT_EQ(0, Gauss(0));
    EXPECT_EQ(-512, Gauss(1024));  // (512 - 524288) >> 10, rounded down
    EXPECT_EQ(-1048533, Gauss(46340));
    EXPECT_EQ(-1048533, Gauss(-46340));
    EXPECT_EQ(-1048576, Gauss(46341));
    EXPECT_EQ(-1048576, Gauss(-46341));
    EXPECT_EQ(1024, Ew(0));
    EXPECT_EQ(0, Ew(-10240));
    EXPECT_EQ(5, Ew(-10239));
    EXPECT_EQ(341, Ew(-1024));
    EXPECT_EQ(4096, Cw(4096));
    EXPECT_EQ(0, Cw(512));
    EXPECT_EQ(0, Cw(-4096));
    EXPECT_EQ(2520, Cw(3948));
    EXPECT_GT(Cw(513), 0);
    EXPECT_EQ(V3i(16384, 0, 0), UnitVector(V3i(7, 0, 0), 16384));
    EXPECT_EQ(V3i(0, 0, 0), UnitVector(V3i(0, 0, 0), 32768));
}

// The left arm straight out at 2000 mm in front of a torso at 2300 mm, the
// tracker following it.
class ArmTrackerElbowTest : public ArmFollowedFixture {
protected:
    // The kernel search walks toward the elbow side of the arm's pixels; on
    // a straight arm it would walk on up the upper arm, so these tests give
    // it the lower arm's pixels alone.
    void OnlyLowerArmPoints() {
        ArmTracker::ArmInfo& arm = Arm();
        arm.allArmPointsInt.Clear();
        for (int i = 0; i < arm.armPixelPoints[1].Size(); ++i) {
            arm.allArmPointsInt.Push(Rounded(arm.armPixelPoints[1][i]));
        }
    }
    void Fit() { m_tracker.ComputeFit(Level(), m_user, m_segmentation, L, SensorTime()); }
    bool Valid(const V3f& elbow, bool motion, bool silhouette) const {
        std::string message;
        return m_tracker.IsValidElbow(m_multiRes, m_user, L, elbow, motion, silhouette, message);
    }
};

TEST_F(ArmTrackerElbowTest, AStraightArmIsFollowed) {
    const ArmTracker::ArmInfo& arm = Arm();
    ASSERT_TRUE(arm.armValid);
    EXPECT_EQ(State::TRACKED, arm.state.trackingState);
    EXPECT_TRUE(arm.trackedHandFound);
    EXPECT_LT((arm.hand - kHand).MagnitudeSquared(), 60.0f * 60.0f);
    EXPECT_LT((arm.elbow - kElbow).MagnitudeSquared(), 60.0f * 60.0f);
    EXPECT_EQ(kShoulder, arm.shoulder);
    EXPECT_TRUE(arm.fitValid[0]);
    EXPECT_TRUE(arm.fitValid[1]);
    EXPECT_EQ(1.0f, m_tracker.GetHandCandidate(L).score);
    // The right arm was never started.
    EXPECT_EQ(State::NOT_TRACKED, m_tracker.arms[R].state.trackingState);
}

TEST_F(ArmTrackerElbowTest, TheLowerArmFitEstimateLiesHalfToOneAndAHalfUpperArmsFromTheShoulder) {
    V3f elbow;
    ASSERT_TRUE(Arm().fitValid[1]);
    OnlyLowerArmPoints();
    ASSERT_TRUE(m_tracker.EstimateElbowFromLowerArmFit1(m_multiRes, m_user, m_segmentation, L, kShoulder, elbow));
    EXPECT_NEAR(kElbow.x, elbow.x, 40.0f);
    const V3f E = elbow;
    const float Lu = Arm().state.currentUpperArmLength;
    struct Case {
        float factor;
        bool accepted;
    };
    for (const Case& c : {Case{0.49f, false}, Case{0.51f, true}, Case{1.0f, true}, Case{1.49f, true},
                          Case{1.51f, false}}) {
        SCOPED_TRACE(c.factor);
        const V3f shoulder = E + V3f(0, 1, 0) * (c.factor * Lu);
        V3f out(1, 1, 1);
        EXPECT_EQ(c.accepted,
                  m_tracker.EstimateElbowFromLowerArmFit1(m_multiRes, m_user, m_segmentation, L, shoulder, out));
        // Written either way.
        EXPECT_EQ(E, out);
    }
}

TEST_F(ArmTrackerElbowTest, TheBlendFollowsThePredictedBend) {
    ArmTracker::ArmInfo& arm = Arm();
    arm.state.occlusionStates[State::ELBOW_POINT] = State::OCCLUSION_FULLY_VISIBLE;
    ASSERT_TRUE(arm.fitValid[1]);
    OnlyLowerArmPoints();
    V3f E1;
    V3f E2;
    ASSERT_TRUE(m_tracker.EstimateElbowFromLowerArmFit1(m_multiRes, m_user, m_segmentation, L, kShoulder, E1));
    ASSERT_TRUE(m_tracker.EstimateElbowNoHandCombined(m_multiRes, m_user, m_segmentation, L, kShoulder, E2));
    ASSERT_GT((E1 - E2).MagnitudeSquared(), 5.0f * 5.0f);
    struct Case {
        float degrees;
        float b;  // share of the lower-arm-fit estimate
    };
    for (const Case& c : {Case{50, 0}, Case{60, 0}, Case{75, 0.5f}, Case{90, 1}, Case{120, 1}}) {
        SCOPED_TRACE(c.degrees);
        // The previous arm straight, the hand expected bent by the angle.
        arm.prevElbowCos = 1.0f;
        const float a = c.degrees * 0.017453292f;
        const V3f P = arm.prevElbow + V3f(-std::cos(a), std::sin(a), 0) * 250.0f;
        m_motion.hand[L].motionSegment = Segment3DAccel<float>(P, P);
        V3f elbow;
        ASSERT_TRUE(m_tracker.EstimateElbowInterpolated(m_multiRes, m_user, m_segmentation, L, kShoulder, elbow));
        const V3f expected = E2 + (E1 - E2) * c.b;
        EXPECT_NEAR(expected.x, elbow.x, 0.05f);
        EXPECT_NEAR(expected.y, elbow.y, 0.05f);
        EXPECT_NEAR(expected.z, elbow.z, 0.05f);
    }
    // Without the no-hand estimate (elbow point not fully visible) the blend
    // of a 75-degree bend takes the lower-arm-fit estimate alone; a bend
    // below 60 degrees then has none.
    arm.state.occlusionStates[State::ELBOW_POINT] = State::OCCLUSION_PARTLY_VISIBLE;
    V3f elbow;
    ASSERT_TRUE(m_tracker.EstimateElbowInterpolated(m_multiRes, m_user, m_segmentation, L, kShoulder, elbow));
    EXPECT_EQ(E1, elbow);
    const V3f straight = arm.prevElbow + V3f(-250, 0, 0);
    m_motion.hand[L].motionSegment = Segment3DAccel<float>(straight, straight);
    EXPECT_FALSE(m_tracker.EstimateElbowInterpolated(m_multiRes, m_user, m_segmentation, L, kShoulder, elbow));
}

TEST_F(ArmTrackerElbowTest, MotionAndSilhouetteTestsOfAnElbow) {
    // Without history the motion test passes anywhere.
    EXPECT_TRUE(Valid(V3f(2000, -900, 4000), true, false));
    // With history: 1000 mm/s for 0.1 s around the last elbow.
    m_motion.maxElbowDeviationSpeed = 1000.0f;
    m_motion.elbow[L].elapsed = 0.1f;
    m_motion.elbow[L].motionSegment = Segment3DAccel<float>(kElbow, kElbow);
    EXPECT_TRUE(Valid(kElbow + V3f(0, 99, 0), true, false));
    EXPECT_FALSE(Valid(kElbow + V3f(0, 101, 0), true, false));
    EXPECT_TRUE(Valid(kElbow + V3f(0, 101, 0), false, false));

    // The silhouette test on an exterior distance map that says 20 pixels
    // everywhere: at 2 m the allowance of 100 mm is about 14 pixels.
    Array2D<int> distances;
    distances.SetSize(kHeight, kWidth, false);
    std::fill(distances.Data(), distances.Data() + kWidth * kHeight, 20);
    m_multiRes.levels[QVGA].exteriorDistanceMap = &distances;
    m_multiRes.distanceTransformRes = QVGA;
    const float allowance = 100.0f / (2000.0f * m_converter->m_fPixelSizeFactor);
    ASSERT_LT(allowance, 20.0f);
    const V3f background(500, -500, 2000);
    ASSERT_EQ(0, m_level.Depth(Pixel(background).x, Pixel(background).y));
    EXPECT_FALSE(Valid(background, false, true));
    std::fill(distances.Data(), distances.Data() + kWidth * kHeight, static_cast<int>(allowance));
    EXPECT_TRUE(Valid(background, false, true));
    // On the user's own surface (within 80 mm in front of it) never refused.
    std::fill(distances.Data(), distances.Data() + kWidth * kHeight, 1000);
    EXPECT_TRUE(Valid(V3f(kElbow.x, kElbow.y, 1921), false, true));
    EXPECT_TRUE(Valid(kElbow * 1.25f, false, true));
    EXPECT_FALSE(Valid(V3f(kElbow.x, kElbow.y, 1919), false, true));
    // Off the image nothing is tested; at or behind the sensor invalid.
    EXPECT_TRUE(Valid(V3f(-9000, 0, 2000), false, true));
    EXPECT_FALSE(Valid(V3f(kElbow.x, kElbow.y, 0), false, true));
    EXPECT_FALSE(Valid(V3f(kElbow.x, kElbow.y, -50), false, true));
}

TEST_F(ArmTrackerElbowTest, WithoutATrackedHandTheHandComesFromTheElbow) {
    ArmTracker::ArmInfo& arm = Arm();
    // A bent elbow that could be followed: never looked for while a tracked
    // hand is used.
    arm.state.elbowState = State::ELBOW_BENT;
    m_tracker.Update(m_multiRes, QVGA, m_user, m_segmentation, MakePose(L, kShoulder, kElbow, kHand), SensorTime());
    ASSERT_TRUE(arm.trackedHandFound);
    EXPECT_FALSE(arm.trackedElbowFound);

    m_tracker.useTrackedHand = false;
    m_tracker.ComputeUpdatedArms(m_multiRes, m_user, m_segmentation, SensorTime());
    ASSERT_TRUE(arm.armValid);
    EXPECT_TRUE(arm.handSeen);
    EXPECT_TRUE(m_tracker.GetHandCandidate(L).endCounts);
    EXPECT_NEAR(kHand.x, arm.hand.x, 60.0f);

    // Without lower-arm pixels the hand is placed toward the previous hand
    // from the elbow: not seen.
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (m_segmentation.GetSegmentation()(y, x) == LLArm) {
                m_segmentation.Paint(x, y, x, y, Unknown);
            }
        }
    }
    m_tracker.ComputeSegmentation(Level(), m_user, m_segmentation);
    m_tracker.ComputeUpdatedArms(m_multiRes, m_user, m_segmentation, SensorTime());
    ASSERT_TRUE(arm.armValid);
    EXPECT_FALSE(arm.fitValid[1]);
    EXPECT_FALSE(arm.handSeen);
    EXPECT_FALSE(m_tracker.GetHandCandidate(L).endCounts);
    EXPECT_NEAR(arm.state.currentLowerArmLength, std::sqrt((arm.hand - arm.elbow).MagnitudeSquared()), 0.01f);

    // A previous hand on the elbow gives no direction: no hand, no arm.
    V3f hand(1, 2, 3);
    EXPECT_FALSE(m_tracker.EstimateHandFromElbowLastResort(m_multiRes, m_user, m_segmentation, L, kShoulder,
                                                           arm.prevHand, hand));
    EXPECT_EQ(V3f(1, 2, 3), hand);
}

}  // namespace
