// Clamping points into spheres and the two best-fit lines of the limb
// trackers (the line through the mean with its spread measures, and the line
// through a given point from the integer statistics).

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "QuorLibrary/Math/Sphere.h"
#include "QuorLibrary/Math/Statistics3D.h"
#include "QuorLibrary/Math/Statistics3DFP.h"

namespace {

using V3f = Vector3D<float>;
using V3i = Vector3D<int>;

TEST(SphereClampTest, FloatClamp) {
    const Sphere<float> sphere(V3f(10.0f, -20.0f, 1000.0f), 100.0f);
    struct Case {
        V3f p;
        V3f expected;
        float tolerance;
    };
    const Case cases[] = {
        // Inside and exactly on the surface: unchanged, bit for bit.
        {V3f(10.0f, -20.0f, 1000.0f), V3f(10.0f, -20.0f, 1000.0f), 0.0f},
        {V3f(40.0f, 20.0f, 1000.0f), V3f(40.0f, 20.0f, 1000.0f), 0.0f},
        {V3f(110.0f, -20.0f, 1000.0f), V3f(110.0f, -20.0f, 1000.0f), 0.0f},
        {V3f(10.0f, -20.0f, 900.0f), V3f(10.0f, -20.0f, 900.0f), 0.0f},
        // At twice the radius: the surface point on the same ray, to the
        // accuracy of the refined reciprocal square root.
        {V3f(210.0f, -20.0f, 1000.0f), V3f(110.0f, -20.0f, 1000.0f), 1e-3f},
        {V3f(130.0f, 140.0f, 1000.0f), V3f(70.0f, 60.0f, 1000.0f), 1e-3f},
        {V3f(10.0f, -20.0f, 0.0f), V3f(10.0f, -20.0f, 900.0f), 1e-2f},
    };
    for (const Case& c : cases) {
        const V3f got = sphere.Clamp(c.p);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(c.expected[i], got[i], c.tolerance) << c.p;
        }
    }

    // Points anywhere outside land on the surface, on their own ray.
    std::mt19937 random(58);
    std::uniform_real_distribution<float> offset(-3000.0f, 3000.0f);
    for (int trial = 0; trial < 500; ++trial) {
        const V3f p(offset(random), offset(random), offset(random));
        const V3f d = p - sphere.m_center;
        const V3f got = sphere.Clamp(p);
        if (d.Magnitude() <= 100.0f) {
            EXPECT_EQ(p, got);
            continue;
        }
        const V3f e = got - sphere.m_center;
        ASSERT_NEAR(100.0f, e.Magnitude(), 1e-3f) << p;
        ASSERT_NEAR(0.0f, e.Cross(d).Magnitude() / d.Magnitude(), 1e-3f) << p;
        ASSERT_GT(e.Dot(d), 0.0f) << p;
    }
}

TEST(SphereClampTest, IntegerClamp) {
    const Sphere<int> sphere(V3i(10, -20, 1000), 100);
    struct Case {
        V3i p;
        V3i expected;
    };
    const Case cases[] = {
        // Inside or on the surface: unchanged.
        {V3i(10, -20, 1000), V3i(10, -20, 1000)},
        {V3i(70, 60, 1000), V3i(70, 60, 1000)},
        {V3i(10, -20, 900), V3i(10, -20, 900)},
        // 150 mm away on an axis: 100 mm away.
        {V3i(160, -20, 1000), V3i(110, -20, 1000)},
        {V3i(10, -20, 850), V3i(10, -20, 900)},
        // (90, 120, 0) is 150 mm away: (60, 80, 0) exactly.
        {V3i(100, 100, 1000), V3i(70, 60, 1000)},
        // |(-70, 0, 70)|^2 = 9800: inside. |(-101, 0, 1)| = 101.005 rounds to
        // 101: (-100, 0, 0), the 1 truncated away.
        {V3i(-60, -20, 1070), V3i(-60, -20, 1070)},
        {V3i(-91, -20, 1001), V3i(-90, -20, 1000)},
        // Truncation toward zero on both sides: |(150, 150, 0)| = 212.13 ->
        // 212, 15000 / 212 = 70.75 -> 70, and -70 for the negative side.
        {V3i(160, 130, 1000), V3i(80, 50, 1000)},
        {V3i(-140, -170, 1000), V3i(-60, -90, 1000)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, sphere.ClampFP(c.p)) << c.p;
    }

    // Offsets up to the 32-bit limit of the squared distance (46340 mm).
    const Sphere<int> origin(V3i(0, 0, 0), 1000);
    EXPECT_EQ(V3i(0, 0, 1000), origin.ClampFP(V3i(0, 0, 46340)));
    EXPECT_EQ(V3i(-577, 577, -577), origin.ClampFP(V3i(-26754, 26754, -26754)));

    // A radius whose square leaves 32 bits must not divide by zero at the
    // centre.
    const Sphere<int> huge(V3i(5, 5, 5), 50000);
    EXPECT_EQ(V3i(5, 5, 5), huge.ClampFP(V3i(5, 5, 5)));
}

TEST(BestFitLineTest, LineThroughTheMeanWithSpreadMeasures) {
    // Empty statistics: the zero line, zero outputs.
    const Statistics3D<float> empty(V3f(5.0f, 5.0f, 5.0f));
    float largest = -1.0f;
    float rest = -1.0f;
    Line3D<float> line = empty.GetBestFitLine(&largest, &rest);
    EXPECT_EQ(V3f(0, 0, 0), line.m_origin);
    EXPECT_EQ(V3f(0, 0, 0), line.m_direction);
    EXPECT_EQ(0.0f, largest);
    EXPECT_EQ(0.0f, rest);

    // Points along the x axis: that axis, the two other eigenvalues 0.
    Statistics3D<float> axis(V3f(100.0f, 0.0f, 0.0f));
    for (float x : {90.0f, 100.0f, 110.0f, 120.0f}) {
        axis.AddPoint(V3f(x, 0.0f, 2000.0f));
    }
    line = axis.GetBestFitLine(&largest, &rest);
    EXPECT_EQ(V3f(105.0f, 0.0f, 2000.0f), line.m_origin);
    EXPECT_NEAR(1.0f, std::abs(line.m_direction.x), 1e-6f);
    EXPECT_NEAR(125.0f, largest, 1e-3f);
    EXPECT_NEAR(0.0f, rest, 1e-8f);
    // The outputs are optional.
    const Line3D<float> bare = axis.GetBestFitLine(nullptr, nullptr);
    EXPECT_EQ(line.m_origin, bare.m_origin);

    // A box of points with spreads 4, 1 and 0.25 (variances of +-2, +-1,
    // +-0.5): the second output is 1^2 + 0.25^2, not 1 + 0.25.
    Statistics3D<float> box(V3f(0, 0, 0));
    for (float x : {-2.0f, 2.0f}) {
        for (float y : {-1.0f, 1.0f}) {
            for (float z : {-0.5f, 0.5f}) {
                box.AddPoint(V3f(x, y + 10.0f, z), 2.0f);
            }
        }
    }
    line = box.GetBestFitLine(&largest, &rest);
    EXPECT_NEAR(4.0f, largest, 1e-4f);
    EXPECT_NEAR(1.0f + 0.0625f, rest, 1e-4f);
    EXPECT_NEAR(10.0f, line.m_origin.y, 1e-5f);
    EXPECT_NEAR(1.0f, std::abs(line.m_direction.x), 1e-5f);

    // Agrees with the eigenvalue form on random weighted points.
    std::mt19937 random(58);
    std::uniform_real_distribution<float> coordinate(-500.0f, 500.0f);
    std::uniform_real_distribution<float> weight(0.1f, 3.0f);
    Statistics3D<float> cloud(V3f(10.0f, 20.0f, 1500.0f));
    for (int i = 0; i < 200; ++i) {
        cloud.AddPoint(V3f(coordinate(random), 0.3f * coordinate(random), 1500.0f + 0.1f * coordinate(random)),
                       weight(random));
    }
    Vector3D<float> values;
    const Line3D<float> reference = cloud.GetBestFitLine(values);
    line = cloud.GetBestFitLine(&largest, &rest);
    EXPECT_EQ(reference.m_origin, line.m_origin);
    EXPECT_EQ(reference.m_direction, line.m_direction);
    EXPECT_EQ(values.x, largest);
    EXPECT_EQ(values.y * values.y + values.z * values.z, rest);
}

TEST(BestFitLineTest, IntegerStatisticsLineThroughAPoint) {
    // Points on the line x = 2 z about the reference point, at shift 2.
    Statistics3DFP fp(2, 0, 0);
    fp.m_floatStatistics.Reset(V3f(0.0f, 0.0f, 1000.0f));
    float largest = -1.0f;
    // Empty: the line through the point with a zero direction and value.
    Line3D<float> line = fp.GetBestFitLineThroughPoint(V3f(1.0f, 2.0f, 3.0f), &largest);
    EXPECT_EQ(V3f(1.0f, 2.0f, 3.0f), line.m_origin);
    EXPECT_EQ(V3f(0, 0, 0), line.m_direction);
    EXPECT_EQ(0.0f, largest);

    for (int z : {-40, -20, 20, 40}) {
        fp.AddPoint(V3i(2 * z, 0, z) * 4);
    }
    EXPECT_FALSE(fp.m_bFloatCurrent);
    // Through the world point at the reference point: the mirror is
    // refreshed first, and the line runs along (2, 0, 1).
    const V3f through(0.0f, 0.0f, 1000.0f);
    line = fp.GetBestFitLineThroughPoint(through, &largest);
    EXPECT_TRUE(fp.m_bFloatCurrent);
    EXPECT_EQ(through, line.m_origin);
    const float inverse = 1.0f / std::sqrt(5.0f);
    EXPECT_NEAR(1.0f, std::abs(line.m_direction.Dot(V3f(2.0f * inverse, 0.0f, inverse))), 1e-5f);
    // Second moment along the line about that point: mean of 5 z^2 = 5000.
    EXPECT_NEAR(5000.0f, largest, 0.05f);
    // Matches the float statistics of the same points.
    Statistics3D<float> reference(V3f(0.0f, 0.0f, 1000.0f));
    for (int z : {-40, -20, 20, 40}) {
        reference.AddPoint(V3f(2.0f * z, 0.0f, 1000.0f + z));
    }
    float expected = 0.0f;
    const Line3D<float> expectedLine = reference.GetBestFitLineThroughPoint(through, &expected);
    EXPECT_NEAR(expected, largest, 0.05f);
    EXPECT_NEAR(1.0f, std::abs(expectedLine.m_direction.Dot(line.m_direction)), 1e-6f);

    // A point added after a fit marks the mirror stale; the next fit sees it.
    fp.AddPoint(V3i(0, 400, 0) * 4);
    line = fp.GetBestFitLineThroughPoint(through, nullptr);
    EXPECT_TRUE(fp.m_bFloatCurrent);
    EXPECT_EQ(5, fp.m_floatStatistics.m_nCount);
}

}  // namespace
