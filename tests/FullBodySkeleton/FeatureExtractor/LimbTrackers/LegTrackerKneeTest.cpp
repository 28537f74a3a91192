// The tracked knee and the knee estimates: when a knee is tracked, its
// validation (reach from the hip, distance to the body, the ring of leg
// pixels with both radii inclusive), previous knees at impossible depths,
// the hinge-triangle knee and the sphere intersections.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "LegTrackerFixture.h"

namespace {

using namespace leg_tracker_test;
using State = LegTracker::State;

class LegTrackerKneeTest : public LegTrackerFixture {
protected:
    LegTrackerKneeTest() { m_body.UpdateSquares(); }

    // The left leg restarted from a pose with the given bend.
    void Restart(float bend) {
        const Pose pose = StandingPose(bend);
        for (Side side : {L, R}) {
            m_motion.foot[side].motionSegment = Segment3DAccel<float>(pose.foot[side], pose.foot[side]);
            m_motion.knee[side].motionSegment = Segment3DAccel<float>(pose.knee[side], pose.knee[side]);
        }
        FinalUpdate(L, pose, true);
        Update(pose);
    }
    LegTracker::LegInfo& Left() { return m_tracker.m_legs[L]; }
    bool Track() {
        return m_tracker.ComputeTrackedKnee(m_level.Container(), m_user, m_segmentation, L, Pose(), SensorTime());
    }
};

TEST_F(LegTrackerKneeTest, OnlyClearlyBentKneesAreTracked) {
    struct Case {
        const char* name;
        float bend;
        State::KneeState state;
        bool searched;
    };
    const Case cases[] = {
        {"extended", 90.0f, State::KNEE_EXTENDED, false},
        {"fully flexed", 90.0f, State::KNEE_FULLY_FLEXED, false},
        {"bent less than 45 degrees", 40.0f, State::KNEE_BENT, false},
        {"bent 60 degrees", 60.0f, State::KNEE_BENT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(c.bend);
        Left().state.kneeState = c.state;
        Left().kneeHistogram.binCount = -1;
        Track();
        // The histogram is built only for a knee that is searched.
        EXPECT_EQ(c.searched, Left().kneeHistogram.binCount == 13);
        if (!c.searched) {
            EXPECT_FALSE(Left().trackedKneeFound);
        }
    }
}

TEST_F(LegTrackerKneeTest, TheKneeBinsHaveRoomForEveryIndex) {
    Restart(60.0f);
    Left().state.kneeState = State::KNEE_BENT;
    struct Case {
        float binSize;
        int floatCount;
        size_t stored;
    };
    // ceil(400 / b) float bins; (6400 + 256) >> 9 = 13, or 14 when short.
    for (const Case c : {Case{32.0f, 13, 13}, Case{16.0f, 25, 25}, Case{100.0f, 4, 13}, Case{1.0f, 400, 400}}) {
        m_tracker.kneeTrackingBinSize = c.binSize;
        Track();
        EXPECT_EQ(c.floatCount, Left().kneeHistogram.binCount) << c.binSize;
        EXPECT_EQ(c.stored, Left().kneeBinCounts.size()) << c.binSize;
        EXPECT_EQ(c.stored, Left().kneeBinWeights.size()) << c.binSize;
    }
}

TEST_F(LegTrackerKneeTest, PreviousKneesAtImpossibleDepthsFindNoKnee) {
    for (float depth : {0.0f, 1e-6f}) {
        SCOPED_TRACE(depth);
        Restart(60.0f);
        Left().state.kneeState = State::KNEE_BENT;
        Left().prevKnee.z = depth;
        V3f approximate(1, 2, 3);
        EXPECT_FALSE(m_tracker.ComputeApproximateKneeUsingHistograms(m_level.Container(), m_user, m_segmentation, L,
                                                                     Left(), approximate));
        EXPECT_EQ(V3f(1, 2, 3), approximate);
        EXPECT_FALSE(Track());
        EXPECT_FALSE(Left().trackedKneeFound);
    }
}

TEST_F(LegTrackerKneeTest, DistanceToTheRestOfTheBody) {
    m_body.headHeight = 200.0f;
    m_body.upperArmRadius = 40.0f;
    m_body.lowerArmRadius = 30.0f;
    m_body.UpdateSquares();
    Pose pose;
    EXPECT_EQ(FLT_MAX, m_tracker.GetKneeDistanceSquaredToBody(m_user, pose, V3f(0, 0, 2000), L));
    pose.headValid = true;
    pose.head = V3f(0, 300, 2000);
    EXPECT_FLOAT_EQ(300.0f * 300.0f - 100.0f * 100.0f,
                    m_tracker.GetKneeDistanceSquaredToBody(m_user, pose, V3f(0, 0, 2000), L));
    // An arm 250 mm away, less its upper arm's radius.
    pose.armValid[R] = true;
    pose.shoulder[R] = V3f(250, 200, 2000);
    pose.elbow[R] = V3f(250, -100, 2000);
    pose.hand[R] = V3f(250, -300, 2000);
    // The knee's own leg does not count, the other does.
    pose.legValid[L] = true;
    pose.hip[L] = V3f(0, 100, 2000);
    pose.knee[L] = V3f(0, 0, 2000);
    pose.foot[L] = V3f(0, -400, 2000);
    pose.ComputeAccelerationStructures();
    EXPECT_FLOAT_EQ(250.0f * 250.0f - 40.0f * 40.0f,
                    m_tracker.GetKneeDistanceSquaredToBody(m_user, pose, V3f(0, 0, 2000), L));
    // On the other leg's knee: less the upper leg's squared radius.
    EXPECT_FLOAT_EQ(-60.0f * 60.0f, m_tracker.GetKneeDistanceSquaredToBody(m_user, pose, V3f(0, 0, 2000), R));
}

// The ring around a knee whose outward direction points at the sensor: a
// single leg pixel, the knee placed so that the pixel lies a chosen number
// of Q4 units off the knee's axis.
class LegTrackerKneeRingTest : public LegTrackerKneeTest {
protected:
    LegTrackerKneeRingTest() {
        PaintPerson([](float, float) { return false; });
        Left().kneeOutward = V3f(0, 0, -1);
        Left().kneeOutwardFP = V3i(0, 0, -16384);
    }
    // Leg pixels at 2500 mm.
    void PaintLegPixels(std::initializer_list<Vector2D<int> > pixels) {
        for (const Vector2D<int>& q : pixels) {
            m_level.User(q.x, q.y, 1, 2500);
            m_segmentation.Paint(q.x, q.y, q.x, q.y, LLLeg);
        }
        m_containers.levels[QQVGA] = m_level.Container();
    }
    // The knee for which pixel (x, 60) lies vQ4 / 16 mm from the validation
    // axis in x (its offset from the centre in Q4), 10 mm in front of the
    // validation centre.
    void KneeBeside(int x, int vQ4) {
        const V3i p = WorldPtIntFPHelper(*m_converter, x, 60, 2500, 4);
        const V3f c((p.x - vQ4) / 16.0f, p.y / 16.0f, p.z / 16.0f + 10.0f);
        Left().trackedKnee = c - Left().kneeOutward * m_tracker.kneeValidationLineOffset;
    }
};

TEST_F(LegTrackerKneeRingTest, BothRingRadiiCount) {
    PaintLegPixels({Vector2D<int>(80, 60)});
    struct Case {
        int vQ4;
        int counted;
    };
    // 150 mm and 200 mm count, just inside or outside not. Offsets round to
    // quarter millimetres toward minus infinity: 2398 is 600 quarters,
    // -2398 is -599; 801 quarters square to 40100 mm^2.
    const Case cases[] = {{2400, 1},  {2398, 1},  {2397, 0},  {-2400, 1}, {-2398, 0},
                          {3200, 1},  {3202, 0},  {-3200, 1}, {-3203, 0}};
    for (const Case& c : cases) {
        KneeBeside(80, c.vQ4);
        EXPECT_EQ(c.counted, m_tracker.CountKneeRingPixels(m_level.Container(), m_segmentation, L)) << c.vQ4;
    }
    // A pixel behind the validation centre's plane does not count.
    KneeBeside(80, 2800);
    Left().trackedKnee.z -= 20.0f;
    EXPECT_EQ(0, m_tracker.CountKneeRingPixels(m_level.Container(), m_segmentation, L));
}

TEST_F(LegTrackerKneeRingTest, ThreeRingPixelsPassAndFourFail) {
    // Pixels 165 to 185 mm from the axis.
    PaintLegPixels({Vector2D<int>(80, 60), Vector2D<int>(81, 60), Vector2D<int>(80, 61)});
    KneeBeside(80, 2660);
    Left().prevHip = Left().trackedKnee + V3f(0, 400, 0);
    EXPECT_EQ(3, m_tracker.CountKneeRingPixels(m_level.Container(), m_segmentation, L));
    EXPECT_TRUE(m_tracker.ValidateTrackedKnee(m_level.Container(), m_user, m_segmentation, L, Pose()));
    PaintLegPixels({Vector2D<int>(81, 61)});
    EXPECT_EQ(4, m_tracker.CountKneeRingPixels(m_level.Container(), m_segmentation, L));
    EXPECT_FALSE(m_tracker.ValidateTrackedKnee(m_level.Container(), m_user, m_segmentation, L, Pose()));
}

TEST_F(LegTrackerKneeRingTest, KneesFarFromTheHipOrNearTheBodyFail) {
    KneeBeside(80, 0);
    const V3f knee = Left().trackedKnee;
    // 1.5 upper-leg lengths: 675 mm.
    Left().prevHip = knee + V3f(0, 675, 0);
    EXPECT_TRUE(m_tracker.ValidateTrackedKnee(m_level.Container(), m_user, m_segmentation, L, Pose()));
    Left().prevHip = knee + V3f(0, 676, 0);
    EXPECT_FALSE(m_tracker.ValidateTrackedKnee(m_level.Container(), m_user, m_segmentation, L, Pose()));
    Left().prevHip = knee + V3f(0, 400, 0);
    // The other leg's shin (radius 50 mm) 200 mm away, radius deducted,
    // passes; nearer fails.
    Pose pose;
    pose.legValid[R] = true;
    struct Case {
        float gap;
        bool valid;
    };
    for (const Case c : {Case{210.0f, true}, Case{205.0f, false}}) {
        pose.hip[R] = knee + V3f(c.gap, 500, 0);
        pose.knee[R] = knee + V3f(c.gap, 100, 0);
        pose.foot[R] = knee + V3f(c.gap, -300, 0);
        pose.ComputeAccelerationStructures();
        EXPECT_EQ(c.valid, m_tracker.ValidateTrackedKnee(m_level.Container(), m_user, m_segmentation, L, pose))
            << c.gap;
    }
}

TEST(LegTrackerKneeEstimateTest, KneesOfTheHingeTriangle) {
    const V3f hip(0, 0, 2000);
    const V3f hinge(-1, 0, 0);
    // Straight at full length or beyond: on the line, 420 / 900 of the way.
    const V3f straight = LegTracker::ComputeKneePositionUsingHingeDirection(hip, V3f(0, -1000, 2000), 420, 480, hinge);
    EXPECT_NEAR(0.0f, straight.x, 1e-4f);
    EXPECT_NEAR(-466.6667f, straight.y, 1e-3f);
    EXPECT_NEAR(2000.0f, straight.z, 1e-3f);
    const V3f atLength = LegTracker::ComputeKneePositionUsingHingeDirection(hip, V3f(0, -900, 2000), 420, 480, hinge);
    EXPECT_NEAR(-420.0f, atLength.y, 1e-3f);
    // Closer: the triangle's apex, on the side of u x hinge.
    const V3f foot(0, -800, 2000);
    const V3f knee = LegTracker::ComputeKneePositionUsingHingeDirection(hip, foot, 420, 480, hinge);
    EXPECT_NEAR(420.0f, std::sqrt((knee - hip).MagnitudeSquared()), 1e-2f);
    EXPECT_NEAR(480.0f, std::sqrt((knee - foot).MagnitudeSquared()), 1e-2f);
    EXPECT_NEAR(0.0f, knee.x, 1e-4f);
    // u = (0, -1, 0), u x (-1, 0, 0) = (0, 0, -1): the knee comes forward.
    EXPECT_LT(knee.z, 2000.0f);
    // No triangle: hip and foot together, or nearer than the lengths'
    // difference. The knee stays at the upper length from the hip, folded
    // back along the hip-foot line (along (1, 0, 0) when they coincide).
    const V3f together = LegTracker::ComputeKneePositionUsingHingeDirection(hip, hip, 420, 480, V3f(0, 0, 1));
    EXPECT_EQ(V3f(-420, 0, 2000), together);
    const V3f close = LegTracker::ComputeKneePositionUsingHingeDirection(hip, V3f(0, -1, 2000), 420, 480, hinge);
    EXPECT_EQ(V3f(0, 420, 2000), close);
}

TEST_F(LegTrackerKneeTest, SphereIntersections) {
    LegTracker::LegInfo& leg = Left();
    const V3f hip(0, 0, 2000);
    // A vertical lower-leg line 270 mm in front of the hip's x: the upper-leg
    // sphere (450 mm) meets it 360 mm above and below the hip.
    leg.lowerFitLine.m_origin = V3f(270, -1000, 2000);
    leg.lowerFitLine.m_direction = V3f(0, 1, 0);
    const V3f below(270, -360, 2000);
    const V3f above(270, 360, 2000);
    V3f knee;
    const auto estimate = [&](bool footKnown, const V3f& foot) {
        knee = V3f(-1, -1, -1);
        return m_tracker.EstimateKneeFromSphereIntersection(m_level.Container(), m_user, L, hip, footKnown, foot,
                                                            knee);
    };
    const auto near = [](const V3f& a, const V3f& b) { return (a - b).MagnitudeSquared() < 1e-2f; };

    leg.lowerFitValid = false;
    EXPECT_FALSE(estimate(false, V3f()));
    leg.lowerFitValid = true;
    // No foot: the one nearer the knee's motion segment.
    m_motion.knee[L].motionSegment = Segment3DAccel<float>(V3f(270, -300, 2000), V3f(270, -300, 2000));
    ASSERT_TRUE(estimate(false, V3f()));
    EXPECT_TRUE(near(below, knee));
    m_motion.knee[L].motionSegment = Segment3DAccel<float>(V3f(270, 300, 2000), V3f(270, 300, 2000));
    ASSERT_TRUE(estimate(false, V3f()));
    EXPECT_TRUE(near(above, knee));
    // A tie takes p2 (the larger parameter: above).
    m_motion.knee[L].motionSegment = Segment3DAccel<float>(V3f(270, 0, 2000), V3f(270, 0, 2000));
    ASSERT_TRUE(estimate(false, V3f()));
    EXPECT_TRUE(near(above, knee));
    // A known foot drops points beyond 1.5 lower-leg lengths (675 mm).
    ASSERT_TRUE(estimate(true, V3f(270, -800, 2000)));
    EXPECT_TRUE(near(below, knee));
    ASSERT_TRUE(estimate(true, V3f(270, 800, 2000)));
    EXPECT_TRUE(near(above, knee));
    EXPECT_FALSE(estimate(true, V3f(270, -2000, 2000)));
    // A line that misses the sphere.
    leg.lowerFitLine.m_origin = V3f(600, -1000, 2000);
    EXPECT_FALSE(estimate(false, V3f()));
}

}  // namespace
