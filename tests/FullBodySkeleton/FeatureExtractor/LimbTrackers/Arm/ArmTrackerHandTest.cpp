// The hand search of a tracked arm: the motion-guided search and its
// fall-back to the end point of the lower-arm pixels, the end-point
// estimator's bins, the refinement, and the occlusion tests a found hand
// must pass.

#include <gtest/gtest.h>

#include "ArmFixture.h"

namespace {

using namespace arm_test;
using State = ArmTracker::State;

// The left arm straight out at 2000 mm in front of a torso at 2300 mm.
class ArmTrackerHandTest : public ArmOutFixture {
protected:
    ArmTrackerHandTest() {
        ArmTracker::ArmInfo& arm = m_tracker.arms[L];
        arm.state.trackingState = State::TRACKED;
        arm.prevHand = kHand;
        arm.prevElbow = kElbow;
        arm.prevShoulder = kShoulder;
        arm.prevArmLines[0] = Line3D<float>(kShoulder, V3f(-1, 0, 0));
        arm.prevArmLines[1] = Line3D<float>(kElbow, V3f(-1, 0, 0));
        MoveHandModel(kHand);
        m_tracker.ComputeSegmentation(Level(), m_user, m_segmentation);
    }

    // The hand's predicted motion: standing at p.
    void MoveHandModel(const V3f& p) { m_motion.hand[L].motionSegment = Segment3DAccel<float>(p, p); }

    bool Tracked(V3f& hand) {
        ArmTracker::ArmInfo& arm = m_tracker.arms[L];
        arm.trackedHandFound = false;
        const bool found = m_tracker.ComputeTrackedHand(Level(), m_user, m_segmentation, L, SensorTime());
        hand = arm.trackedHand;
        return found && arm.trackedHandFound;
    }
    bool Motion(V3f& hand) {
        return m_tracker.ComputeTrackedHand1(Level(), m_user, m_segmentation, L, SensorTime(), hand);
    }
    bool Alternate(V3f& hand) { return m_tracker.ComputeAlternateHand(Level(), m_user, m_segmentation, L, hand); }
};

TEST_F(ArmTrackerHandTest, TheMotionGuidedSearchFallsBackToTheEndPoint) {
    V3f alternate;
    ASSERT_TRUE(Alternate(alternate));
    EXPECT_NEAR(kHand.x, alternate.x, 60.0f);
    EXPECT_NEAR(kHand.y, alternate.y, 20.0f);

    // Expected halfway along the lower arm: the motion-guided search finds
    // the far end of the pixels near there.
    MoveHandModel(V3f(-600, 400, 2000));
    V3f motion;
    ASSERT_TRUE(Motion(motion));
    EXPECT_GT(motion.x, -700.0f);
    V3f hand;
    ASSERT_TRUE(Tracked(hand));
    EXPECT_EQ(motion, hand);

    // Other methods only run the end point.
    m_tracker.handTrackingMethod = 2;
    ASSERT_TRUE(Tracked(hand));
    EXPECT_EQ(alternate, hand);

    // No arm pixel near the expected hand: the end point in the same frame.
    m_tracker.handTrackingMethod = 1;
    MoveHandModel(V3f(600, -300, 2000));
    EXPECT_FALSE(Motion(motion));
    ASSERT_TRUE(Tracked(hand));
    EXPECT_EQ(alternate, hand);

    // An untracked arm searches nothing.
    m_tracker.arms[L].state.trackingState = State::NOT_TRACKED;
    EXPECT_FALSE(Tracked(hand));
}

TEST_F(ArmTrackerHandTest, InitialGuessAndRefinement) {
    V3f guess;
    ASSERT_TRUE(m_tracker.ComputeHandInitialGuess(Level(), m_user, m_segmentation, L, guess));
    // No iteration returns the guess itself.
    V3f refined(1, 2, 3);
    ASSERT_TRUE(m_tracker.ComputeRefinedHand(Level(), m_user, m_segmentation, L, guess, 0, refined));
    EXPECT_EQ(guess, refined);
    m_tracker.handTrackingMaxIterations = 0;
    V3f alternate;
    ASSERT_TRUE(Alternate(alternate));
    EXPECT_EQ(guess, alternate);
    // A pass moves the guess out toward the far end.
    ASSERT_TRUE(m_tracker.ComputeRefinedHand(Level(), m_user, m_segmentation, L, guess, 1, refined));
    EXPECT_LT(refined.x, guess.x);
    // A guess far from every arm pixel has no weight.
    EXPECT_FALSE(m_tracker.ComputeRefinedHand(Level(), m_user, m_segmentation, L, V3f(500, -500, 2000), 1, refined));

    // A minimum area beyond the whole lower arm's area fails.
    m_tracker.approximateHandMinAreaRW = 250.0f * 70.0f * 2.0f;
    EXPECT_FALSE(m_tracker.ComputeHandInitialGuess(Level(), m_user, m_segmentation, L, guess));
    m_tracker.approximateHandMinAreaRW = 5000.0f;

    // Lower-arm points all at the same parameter along the previous lower
    // arm give no guess.
    m_tracker.arms[L].prevArmLines[1] = Line3D<float>(kElbow, V3f(0, 0, 1));
    EXPECT_FALSE(m_tracker.ComputeHandInitialGuess(Level(), m_user, m_segmentation, L, guess));
}

TEST_F(ArmTrackerHandTest, AHandFailingAnOcclusionTestIsDiscarded) {
    V3f hand;
    ASSERT_TRUE(Tracked(hand));
    // The user's torso right in front of the hand's surroundings.
    const Vector2D<int> p = Pixel(kHand);
    for (int y = p.y - 25; y <= p.y + 25; ++y) {
        for (int x = p.x - 25; x <= p.x + 25; ++x) {
            if (m_segmentation.GetSegmentation()(y, x) != LLArm) {
                m_level.User(x, y, 1, 1990);
                m_segmentation.Paint(x, y, x, y, Torso);
            }
        }
    }
    EXPECT_FALSE(Tracked(hand));
    EXPECT_FALSE(m_tracker.arms[L].trackedHandFound);
}

class RobustEndpointTest : public ArmFixture {};

TEST_F(RobustEndpointTest, TheEndPointIsTheMeanOfOneBin) {
    RobustEndpoint endpoint;
    endpoint.binSize = 10.0f;
    const float pixel = m_converter->m_fPixelSizeFactor * 1000.0f;
    // Three pixels' area at 1 m.
    endpoint.minArea = 3.0f * pixel * pixel;
    Array<V3f> points;
    const Line3D<float> line(V3f(0, 0, 1000), V3f(1, 0, 0));
    // Bins of 10 mm from t = 0: one point in the last bin, four in the one
    // before, many nearer the origin.
    points.Push(V3f(99, 0, 1000));
    for (int i = 0; i < 4; ++i) {
        points.Push(V3f(85 + i, 10.0f * i, 1000));
    }
    for (int i = 0; i < 40; ++i) {
        points.Push(V3f(i, 0, 1000));
    }
    V3f end;
    ASSERT_TRUE(endpoint.Run(Level(), line, points, end));
    EXPECT_EQ(10, endpoint.binCount);
    EXPECT_FLOAT_EQ(86.5f, end.x);
    EXPECT_FLOAT_EQ(15.0f, end.y);
    // More than all points cover: none.
    endpoint.minArea = 50.0f * pixel * pixel;
    EXPECT_FALSE(endpoint.Run(Level(), line, points, end));
    // No spread, no points.
    Array<V3f> same;
    same.Push(V3f(5, 0, 1000));
    same.Push(V3f(5, 30, 1000));
    EXPECT_FALSE(endpoint.Run(Level(), line, same, end));
    EXPECT_FALSE(endpoint.Run(Level(), line, Array<V3f>(), end));
}

}  // namespace
