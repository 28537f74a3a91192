/*
 * Tests LinearExtrapolation3D, which fits a line to timed, weighted position samples held in a
 * pool of fixed capacity and extrapolates positions along it. Add stores a sample and marks the
 * fit stale, and Calc computes the fit. Extrapolate gives (0, 0, 0) until a valid fit exists. The
 * tests trace exact motions, failing inputs, zero and NaN weights, a full pool, and the
 * virtual-table slots of Calc and Extrapolate.
 */
#include "QuorLibrary/Math/LinearExtrapolation3D.h"
#include "GeometryTestSupport.h"
#include "VirtualSlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using geometry_test::ExpectNear3;

using V3f = Vector3D<float>;

TEST(LinearExtrapolationTest, TwoSamplesGiveTheirLine) {
    // The constructor argument is the sample capacity, as the capacity-3 and capacity-0 cases
    // below show.
    LinearExtrapolation3D e(10);
    e.Add(V3f(0, 0, 0), 0.0f, 1.0f);
    e.Add(V3f(10, 0, 0), 1.0f, 1.0f);
    ASSERT_TRUE(e.Calc());
    EXPECT_FALSE(e.IsWeighted());
    // The motion is 10 per unit of time, from 0 at t = 0 to 10 at t = 1, so t = 2 gives 20 and t =
    // 0.5 gives 5.
    ExpectNear3(V3f(20, 0, 0), e.Extrapolate(2.0f), 1e-4f);
    ExpectNear3(V3f(5, 0, 0), e.Extrapolate(0.5f), 1e-4f);
    // The line's origin is the position at time 0, its direction unit length.
    ExpectNear3(V3f(0, 0, 0), e.GetLine().m_origin, 1e-4f);
    EXPECT_NEAR(1.0f, std::sqrt(e.GetLine().m_direction.MagnitudeSquared()), 1e-5f);
    // Only the size of the speed is checked, not its sign.
    EXPECT_NEAR(10.0f, std::fabs(e.GetSpeed()), 1e-4f);
}

TEST(LinearExtrapolationTest, GeneralMotionWithUnevenTimes) {
    // p(t) = (1, 2, 3) + (4, -2, 1) t.
    LinearExtrapolation3D e(8);
    for (float t : {0.5f, 1.2f, 2.0f, 3.1f, 3.3f}) {
        e.Add(V3f(1 + 4 * t, 2 - 2 * t, 3 + t), t, 1.0f);
    }
    ASSERT_TRUE(e.Calc());
    // At t = 5: (1 + 20, 2 - 10, 3 + 5) = (21, -8, 8); the speed is the length of (4, -2, 1), sqrt
    // 21.
    ExpectNear3(V3f(21, -8, 8), e.Extrapolate(5.0f), 1e-3f);
    ExpectNear3(V3f(1, 2, 3), e.Extrapolate(0.0f), 1e-3f);
    EXPECT_NEAR(std::sqrt(21.0f), std::fabs(e.GetSpeed()), 1e-4f);
}

TEST(LinearExtrapolationTest, FailuresLeaveNoFit) {
    struct Case {
        const char* what;
        int samples;
        float secondTime;
    };
    // Two samples both at time 3 have no spread in time, and one or no samples give too little to
    // fit.
    for (const Case& c : {Case{"times without spread", 2, 3.0f}, Case{"a single sample", 1, 0.0f},
                          Case{"no samples", 0, 0.0f}}) {
        LinearExtrapolation3D e(10);
        if (c.samples > 0) {
            e.Add(V3f(0, 0, 0), 3.0f, 1.0f);
        }
        if (c.samples > 1) {
            e.Add(V3f(10, 0, 0), c.secondTime, 1.0f);
        }
        EXPECT_FALSE(e.Calc()) << c.what;
        EXPECT_FALSE(e.IsFitValid()) << c.what;
        // Without a valid fit, Extrapolate returns the zero vector.
        EXPECT_EQ(V3f(0, 0, 0), e.Extrapolate(5.0f)) << c.what;
    }

    // All weights 0: no moment weight, no regression weight.
    LinearExtrapolation3D zero(10);
    zero.Add(V3f(0, 0, 0), 0.0f, 0.0f);
    zero.Add(V3f(10, 0, 0), 1.0f, 0.0f);
    // With every weight 0, Calc fails and the line's origin and direction stay all zero.
    EXPECT_FALSE(zero.Calc());
    EXPECT_EQ(V3f(0, 0, 0), zero.GetLine().m_origin);
    EXPECT_EQ(V3f(0, 0, 0), zero.GetLine().m_direction);
}

TEST(LinearExtrapolationTest, ZeroWeightSamplesAreIgnored) {
    LinearExtrapolation3D e(10);
    e.Add(V3f(0, 0, 0), 0.0f, 1.0f);
    // A weight of 0 drops this sample, so the fit runs through (0, 0, 0) at t = 0 and (20, 0, 0)
    // at t = 2, a speed of 10.
    e.Add(V3f(100, 50, -30), 1.0f, 0.0f);  // a missing position
    e.Add(V3f(20, 0, 0), 2.0f, 1.0f);
    // A single weight of 0 is enough to mark the samples weighted.
    EXPECT_TRUE(e.IsWeighted());
    ASSERT_TRUE(e.Calc());
    ExpectNear3(V3f(30, 0, 0), e.Extrapolate(3.0f), 1e-3f);
    ExpectNear3(V3f(10, 0, 0), e.Extrapolate(1.0f), 1e-3f);

    // A weight that is not a number also marks the fit weighted.
    LinearExtrapolation3D nan(10);
    nan.Add(V3f(0, 0, 0), 0.0f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(nan.IsWeighted());
    // Clear empties the pool and resets the weighted flag.
    nan.Clear();
    EXPECT_FALSE(nan.IsWeighted());
    EXPECT_EQ(0, nan.GetSampleCount());
}

TEST(LinearExtrapolationTest, StillPositionsGiveSpeedZero) {
    LinearExtrapolation3D e(10);
    for (int i = 0; i < 4; ++i) {
        // Four samples at one spot give speed zero, and every time maps back to that spot.
        e.Add(V3f(7, -3, 1500), float(i), 1.0f);
    }
    ASSERT_TRUE(e.Calc());
    EXPECT_EQ(0.0f, e.GetSpeed());
    for (float t : {-10.0f, 0.0f, 2.5f, 100.0f}) {
        ExpectNear3(V3f(7, -3, 1500), e.Extrapolate(t), 1e-3f);
    }
}

TEST(LinearExtrapolationTest, AddInvalidatesTheFitAndFullPoolsDropSamples) {
    LinearExtrapolation3D e(3);
    e.Add(V3f(0, 0, 0), 0.0f, 1.0f);
    e.Add(V3f(10, 0, 0), 1.0f, 1.0f);
    ASSERT_TRUE(e.Calc());
    // An Add after a successful Calc drops the fit until Calc runs again.
    e.Add(V3f(20, 0, 0), 2.0f, 1.0f);
    EXPECT_FALSE(e.IsFitValid());
    EXPECT_EQ(V3f(0, 0, 0), e.Extrapolate(2.0f));
    ASSERT_TRUE(e.Calc());
    ExpectNear3(V3f(30, 0, 0), e.Extrapolate(3.0f), 1e-3f);

    // A fourth sample does not fit: only the flags change.
    e.Add(V3f(500, 500, 500), 3.0f, 0.5f);
    EXPECT_EQ(3, e.GetSampleCount());
    EXPECT_FALSE(e.IsFitValid());
    EXPECT_TRUE(e.IsWeighted());
    ASSERT_TRUE(e.Calc());
    ExpectNear3(V3f(30, 0, 0), e.Extrapolate(3.0f), 1e-3f);
    // Calc on a current fit returns at once.
    EXPECT_TRUE(e.Calc());

    // A capacity of 0 stores nothing, so Calc has no samples to fit.
    LinearExtrapolation3D none(0);
    none.Add(V3f(1, 2, 3), 0.0f, 1.0f);
    EXPECT_EQ(0, none.GetSampleCount());
    EXPECT_FALSE(none.Calc());
}

// The fit and the extrapolation hold the first two slots of the virtual
// table; the direction extrapolation overrides both in place.
TEST(LinearExtrapolationTest, FitAndExtrapolationHoldTheFirstTwoSlots) {
    // Calc and Extrapolate are expected in two consecutive slots starting at slot 0.
    EXPECT_EQ(vela_test::ConsecutiveSlots(0, 2),
              vela_test::VirtualSlots(&LinearExtrapolation3D::Calc, &LinearExtrapolation3D::Extrapolate));
}

}  // namespace
