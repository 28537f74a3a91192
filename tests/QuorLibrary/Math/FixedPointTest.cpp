/*
 * Checks the fixed-point math helpers against hand-worked numbers, each test on its own with no
 * shared state. The helpers convert float vectors and matrices to scaled ints by a power-of-two
 * shift or a multiplier, and back. They also do rounding shifts and divisions, normalization,
 * squared distances and cross-product magnitudes. The rest are plane projection and Frame3DFP
 * world-to-frame transforms. Most tests loop over a table of cases and stream the input and shift
 * on failure, so a broken row names itself.
 */
#include "QuorLibrary/Math/FixedPoint.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>

#include "QuorLibrary/Math/FixedPointVector.h"
#include "QuorLibrary/Math/Frame3DFP.h"

namespace {

using V3i = Vector3D<int>;
using V3f = Vector3D<float>;

// Conversion multiplies by 2^shift and rounds halves toward plus infinity, so -1.5 at shift 0
// gives -1 while 1.5 gives 2.
TEST(FixedPointTest, FloatToFixedRoundsHalvesUp) {
    struct Case {
        V3f in;
        int shift;
        V3i expected;
    };
    const Case cases[] = {
        {V3f(1.5f, -1.5f, 2.4f), 0, V3i(2, -1, 2)},
        {V3f(0.5f, 0.0f, 0.0f), 14, V3i(8192, 0, 0)},
        {V3f(-0.5f, 1.0f, -1.0f), 14, V3i(-8192, 16384, -16384)},
        // Half a unit at shift 12 either side of zero.
        {V3f(0.5f / 4096, -0.5f / 4096, 1.5f / 4096), 12, V3i(1, 0, 2)},
        // Negative shifts divide: 10 / 4 = 2.5 rounds up to 3.
        {V3f(10.0f, -10.0f, 4.0f), -2, V3i(3, -2, 1)},
    };
    for (const Case& c : cases) {
        V3i out;
        Vector3DDoubleToVector3DFP(c.in, out, c.shift);
        EXPECT_EQ(c.expected, out) << c.in << " at shift " << c.shift;
    }

    V3i out;
    // The Mult form scales by the given factor instead of a power of two: 0.0005 x 1000 = 0.5
    // rounds up to 1.
    Vector3DDoubleToVector3DFPMult(V3f(0.25f, -0.75f, 0.5f / 1000), out, 1000);
    EXPECT_EQ(V3i(250, -750, 1), out);
}

// NaN and values beyond the int range have no int: every float-to-int
// conversion of the fixed-point code saturates them (NaN gives 0).
TEST(FixedPointTest, ConversionsSaturateBeyondTheIntRange) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    V3i out;
    Vector3DDoubleToVector3DFP(V3f(nan, 3e9f, -inf), out, 0);
    EXPECT_EQ(V3i(0, INT_MAX, INT_MIN), out);
    // 1e6 x 16384 is about 1.6e10, beyond the int range, so it saturates even though the float
    // itself is modest.
    Vector3DDoubleToVector3DFP(V3f(1e6f, -1e6f, 0.5f), out, 14);
    EXPECT_EQ(V3i(INT_MAX, INT_MIN, 8192), out);
    // Round() follows the same saturation rules, and the next line shows its halves also go up
    // (-1.5 to -1).
    EXPECT_EQ(V3i(INT_MAX, 0, INT_MIN), V3f(inf, nan, -3e9f).Round());
    EXPECT_EQ(V3i(2, -1, 0), V3f(1.5f, -1.5f, 0.49f).Round());

    Matrix3X3<int> fixed;
    // 0.5 x 4096 = 2048 exactly; 1e6 x 4096 leaves the int range and saturates.
    MatrixToMatrixFP(fixed, Matrix3X3<float>(nan, 1e6f, 0.5f, 0, 0, 0, 0, 0, -1e6f), 4096);
    EXPECT_EQ(Matrix3X3<int>(0, INT_MAX, 2048, 0, 0, 0, 0, 0, INT_MIN), fixed);

    const Matrix3X3<float> huge = Matrix3X3<float>::Diagonal(1e30f, nan, -1e30f);
    // The expected values are INT_MAX and INT_MIN shifted right by 12, so the huge diagonal
    // products saturate before the final shift; the NaN row gives 0.
    EXPECT_EQ(V3i(INT_MAX >> 12, 0, INT_MIN >> 12), huge.TransposeTimes(V3i(1, 2, 3), 2048, 12));
}

// A negative shift multiplies instead: 3 at shift -2 is 3 x 4 = 12.
TEST(FixedPointTest, FixedToFloatDividesByTheScaleOfTheShift) {
    struct Case {
        V3i in;
        int shift;
        V3f expected;
    };
    const Case cases[] = {
        {V3i(8192, 0, 0), 14, V3f(0.5f, 0.0f, 0.0f)},
        {V3i(3, 0, 0), -2, V3f(12.0f, 0.0f, 0.0f)},
        {V3i(-8, 4, 1), 3, V3f(-1.0f, 0.5f, 0.125f)},
        {V3i(7, -7, 0), 0, V3f(7.0f, -7.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        V3f out;
        Vector3DFP2Double(c.in, out, c.shift);
        EXPECT_EQ(c.expected, out) << c.in << " at shift " << c.shift;
    }

    SymmetricMatrix3X3<float> s;
    Symmetric3x3DFP2Double(SymmetricMatrix3X3<int>(4096, -2048, 1024, 8192, 0, 410), s, 12);
    // 410 / 4096 is compared exactly, so the conversion must produce the same float as that
    // division.
    EXPECT_TRUE(SymmetricMatrix3X3<float>(1.0f, -0.5f, 0.25f, 2.0f, 0.0f, 410.0f / 4096) == s);
}

// RoundShift adds half a unit, then shifts arithmetically: (-7 + 2) >> 2 = -2 and (-3 + 1) >> 1 =
// -1. A zero or negative shift returns x unchanged.
TEST(FixedPointTest, RoundingShiftAndDivision) {
    struct ShiftCase {
        int x, shift, expected;
    };
    const ShiftCase shifts[] = {
        {3, 1, 2}, {-3, 1, -1}, {5, 2, 1}, {6, 2, 2}, {-6, 2, -1}, {-7, 2, -2}, {7, 0, 7}, {7, -3, 7},
    };
    for (const ShiftCase& c : shifts) {
        EXPECT_EQ(c.expected, vela_math::RoundShift(c.x, c.shift)) << c.x << " >> " << c.shift;
    }

    // Halves away from zero, for either sign of the divisor.
    EXPECT_EQ(V3i(3, -3, 2), rounddiv3D(V3i(5, -5, 4), 2));
    EXPECT_EQ(V3i(-3, 3, -2), rounddiv3D(V3i(5, -5, 4), -2));
    EXPECT_EQ(V3i(2, -2, 2), rounddiv3D(V3i(6, -6, 7), 4));
    EXPECT_EQ(V3i(-2, 2, -2), rounddiv3D(V3i(6, -6, 7), -4));
    // 1/3 rounds to 0 and 2/3 to 1 in the next line, for both signs.
    EXPECT_EQ(V3i(0, 0, 0), rounddiv3D(V3i(1, -1, 0), 3));
    EXPECT_EQ(V3i(1, -1, 0), rounddiv3D(V3i(2, -2, 0), 3));

    // The divisions plain integer arithmetic cannot do end nothing: a zero
    // divisor gives 0, INT_MIN / -1 wraps to itself.
    EXPECT_EQ(V3i(0, 0, 0), rounddiv3D(V3i(5, -5, INT_MIN), 0));
    // -INT_MAX / -1 is exactly INT_MAX; only INT_MIN has no positive counterpart and comes back as
    // itself.
    EXPECT_EQ(V3i(INT_MIN, -7, INT_MAX), rounddiv3D(V3i(INT_MIN, 7, -INT_MAX), -1));
    EXPECT_EQ(INT64_MIN, vela_math::RoundedDivide<int64_t>(INT64_MIN, -1));
    EXPECT_EQ(0, vela_math::RoundedDivide<int64_t>(12, 0));
    // -3.5 rounds away from zero to -4, matching rounddiv3D above.
    EXPECT_EQ(-4, vela_math::RoundedDivide<int64_t>(-7, 2));
    // sqrt(4294967295) is just under 65536 and rounds up; sqrt 3 = 1.73 rounds to 2.
    EXPECT_EQ(65536, vela_math::RoundedSqrt(UINT32_MAX));
    EXPECT_EQ(2, vela_math::RoundedSqrt(3));
}

// Returns the rounded length and scales v in place to length 2^shift, truncating toward zero: 3 x
// 16384 / 5 = 9830.4 gives 9830. A zero vector returns 0 and stays zero.
TEST(FixedPointTest, NormalizeIntFPVec3D) {
    struct Case {
        V3i in;
        int shift;
        int length;
        V3i expected;
    };
    const Case cases[] = {
        {V3i(3, 0, 4), 14, 5, V3i(9830, 0, 13107)},
        {V3i(-3, 0, -4), 14, 5, V3i(-9830, 0, -13107)},  // truncation toward zero
        {V3i(0, 0, 0), 14, 0, V3i(0, 0, 0)},
        {V3i(1000, 0, 0), 12, 1000, V3i(4096, 0, 0)},
        {V3i(1, 1, 1), 12, 2, V3i(2048, 2048, 2048)},  // |v| = 1.73 rounds to 2
        {V3i(0, -250, 0), 0, 250, V3i(0, -1, 0)},
    };
    for (const Case& c : cases) {
        V3i v = c.in;
        EXPECT_EQ(c.length, NormalizeIntFPVec3D(v, c.shift)) << c.in;
        EXPECT_EQ(c.expected, v) << c.in;
    }
}

TEST(FixedPointTest, SquaredDifferences) {
    // The difference is first rounded down by the first shift, then squared; the square is divided
    // by 2^second shift with rounding.
    EXPECT_EQ(25, SqrNormDiffFP2(V3i(10, 0, 0), V3i(0, 0, 0), 1, 0));  // (10 + 1) >> 1 = 5
    EXPECT_EQ(25, SqrNormDiffFP2(V3i(-10, 0, 0), V3i(0, 0, 0), 1, 0));
    EXPECT_EQ(25, SqrNormDiffFP2(V3i(-11, 0, 0), V3i(0, 0, 0), 1, 0));  // -5.5 rounds up to -5
    EXPECT_EQ(30, SqrNormDiffFP2(V3i(11, 0, 0), V3i(0, 0, 0), 0, 2));   // 121 / 4 = 30.25
    EXPECT_EQ(21, SqrNormDiffFP2(V3i(9, 1, 0), V3i(0, 0, 0), 0, 2));    // 82 / 4 = 20.5 rounds up
    EXPECT_EQ(50, SqrNormDiffFP(V3i(-3, 4, 5), V3i(0, 0, 0), 0));
    // A negative shift leaves the differences unshifted, as shift 0 does: 9 + 16 + 25 = 50.
    EXPECT_EQ(50, SqrNormDiffFP(V3i(-3, 4, 5), V3i(0, 0, 0), -4));
    EXPECT_EQ(50, SqrNormDiffFP(V3i(7, 10, 15), V3i(10, 6, 10), 0));
}

TEST(FixedPointTest, CrossProductMagnitudes) {
    // Starting at -1 shows the call writes the output.
    int out = -1;
    CrossProductMagnitudeSquaredFP(V3i(3, 0, 0), V3i(0, 5, 0), out, 0, 0);
    EXPECT_EQ(225, out);
    // The cross product (0, 0, 4096000) comes down by 12 to 1000 before squaring; the second shift
    // of 2 then divides 1000000 by 4.
    CrossProductMagnitudeSquaredFP(V3i(1000, 0, 0), V3i(0, 4096, 0), out, 12, 0);
    EXPECT_EQ(1000000, out);
    CrossProductMagnitudeSquaredFP(V3i(1000, 0, 0), V3i(0, 4096, 0), out, 12, 2);
    EXPECT_EQ(250000, out);
    // Each square is shifted on its own: (1 + 1) >> 1 twice, not (2 + 1) >> 1.
    CrossProductMagnitudeSquaredFP(V3i(1, 1, 0), V3i(0, 0, 1), out, 0, 1);
    EXPECT_EQ(2, out);

    // The expected values show each cross component brought down by 8, squared, then brought down
    // by 8 more: 4096000 gives 16000, then 256000000, then 1000000.
    EXPECT_EQ(1000000, CrossProductMagnitudeSquared_Int<int>(V3i(1000, 0, 0), V3i(0, 4096, 0)));
    EXPECT_EQ(1000000, CrossProductMagnitudeSquared_Int<int>(V3i(-1000, 0, 0), V3i(0, 4096, 0)));
    // The largest rounded component that still squares inside 32 bits.
    EXPECT_EQ(8388264, CrossProductMagnitudeSquared_Int<int>(V3i(46340, 0, 0), V3i(0, 256, 0)));
}

TEST(FixedPointTest, CrossProductMagnitudeSaturatesBeyondTheSquarableRange) {
    const int far = std::numeric_limits<int>::max();
    // 46341 squared is 2147488281, past INT_MAX, so the result saturates for either sign and any
    // axis.
    EXPECT_EQ(far, CrossProductMagnitudeSquared_Int<int>(V3i(46341, 0, 0), V3i(0, 256, 0)));
    EXPECT_EQ(far, CrossProductMagnitudeSquared_Int<int>(V3i(-46341, 0, 0), V3i(0, 256, 0)));
    EXPECT_EQ(far, CrossProductMagnitudeSquared_Int<int>(V3i(0, 0, 46341), V3i(256, 0, 0)));
    // 3000 mm from a shift-12 line: a component of 48000, whose square
    // would wrap to a small or negative value.
    EXPECT_EQ(far, CrossProductMagnitudeSquared_Int<int>(V3i(3000, 0, 0), V3i(0, 4096, 0)));
    // Just inside: components of 44800 square and sum inside 32 bits.
    EXPECT_EQ(2800 * 2800, CrossProductMagnitudeSquared_Int<int>(V3i(2800, 0, 0), V3i(0, 4096, 0)));
    // Components of 44800 and -44800 square to 2007040000 each; their unshifted sum would pass
    // INT_MAX, yet the result stays exact.
    EXPECT_EQ(2 * 2800 * 2800, CrossProductMagnitudeSquared_Int<int>(V3i(2800, 2800, 2800), V3i(0, 0, 4096)));
}

TEST(FixedPointTest, ProjectedOnPlane) {
    // A unit z normal at shift 14 removes the z component outright.
    EXPECT_EQ(V3i(100, 200, 0), ProjectedOnPlane(V3i(100, 200, 300), V3i(0, 0, 16384), 14));
    EXPECT_EQ(V3i(100, 200, 0), ProjectedOnPlane(V3i(100, 200, 300), V3i(0, 0, 1), 0));
    // Normal (1, 0, 1)/sqrt 2 at shift 14: m = 71, each removed component 50.
    EXPECT_EQ(V3i(50, 0, -50), ProjectedOnPlane(V3i(100, 0, 0), V3i(11585, 0, 11585), 14));
}

TEST(FixedPointTest, MatrixConversionAndProduct) {
    const Matrix3X3<float> m(0.5f, -0.5f, 1.5f / 4096, -1.5f / 4096, 1.0f, 0.0f, 0.8660254f, 0.25f, -1.0f);
    Matrix3X3<int> fp;
    MatrixToMatrixFP(fp, m, 4096);
    // 1.5/4096 x 4096 = 1.5 gives 2, -1.5 gives -1, and 0.8660254 x 4096 = 3547.24 gives 3547.
    EXPECT_TRUE(Matrix3X3<int>(2048, -2048, 2, -1, 4096, 0, 3547, 1024, -4096) == fp);

    // Two shift-12 quarter turns about z: a shift-24 half turn.
    Matrix3X3<int> r(0, -4096, 0, 4096, 0, 0, 0, 0, 4096);
    // The product is not shifted back, so shift-12 entries multiply into shift 24: 4096 x 4096 =
    // 16777216.
    r *= r;
    EXPECT_TRUE(Matrix3X3<int>(-16777216, 0, 0, 0, -16777216, 0, 0, 0, 16777216) == r);
}

TEST(FixedPointTest, Frame3DFP) {
    const Frame3DFP identity(V3i(0, 0, 0), Matrix3X3<int>::Identity());
    // The orientation is expected at shift 12, so the identity appears as diagonal 4096.
    EXPECT_TRUE(Matrix3X3<int>::Diagonal(4096) == identity.m_orientation);
    EXPECT_EQ(V3i(10, -3, 7), identity.WorldToFrame(V3i(10, -3, 7)));
    EXPECT_EQ(V3i(10, -3, 7), Frame3DFP().WorldToFrame(V3i(10, -3, 7)));

    // A quarter turn about z, origin rounded half up.
    const Frame3D<float> frame(V3f(100.5f, -20.5f, 2000.4f),
                               Matrix3X3<float>(0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f));
    Frame3DFP fp;
    fp.FromDouble(frame);
    // The origin rounds half up: 100.5 to 101, -20.5 to -20.
    EXPECT_EQ(V3i(101, -20, 2000), fp.m_origin);
    EXPECT_TRUE(Matrix3X3<int>(0, -4096, 0, 4096, 0, 0, 0, 0, 4096) == fp.m_orientation);
    // The origin (101, -20, 2000) is subtracted, giving (10, 30, 5); the transpose of the
    // orientation then maps it to (30, -10, 5).
    EXPECT_EQ(V3i(30, -10, 5), fp.WorldToFrame(V3i(111, 10, 2005)));

    // Halves of the shift-12 products round up: 1.5 -> 2, -1.5 -> -1, 0.5 -> 1.
    Frame3DFP half;
    half.m_orientation = Matrix3X3<int>::Diagonal(2048);
    EXPECT_EQ(V3i(2, -1, 1), half.WorldToFrame(V3i(3, -3, 1)));

    // Built from the float frame directly; a direction ignores the origin.
    const Frame3DFP built(frame);
    EXPECT_EQ(fp.m_origin, built.m_origin);
    EXPECT_TRUE(fp.m_orientation == built.m_orientation);
    // With no origin subtracted, the transpose maps (11, 20, 5) to (20, -11, 5).
    EXPECT_EQ(V3i(20, -11, 5), built.WorldToFrameVector(V3i(11, 20, 5)));
    EXPECT_EQ(V3i(2, -1, 1), half.WorldToFrameVector(V3i(3, -3, 1)));
}

TEST(FixedPointTest, Vector3DFPToVector3DInt) {
    struct Case {
        V3i in;
        int shift;
        V3i out;
    };
    const Case cases[] = {
        {{24, -24, 23}, 4, {2, -1, 1}},  // (x + 8) >> 4: halves up, arithmetic shift
        {{7, -7, 0}, 0, {7, -7, 0}},     // a copy
        {{7, -7, 0}, -3, {7, -7, 0}},    //
        {{4096, 2048, -2049}, 12, {1, 1, -1}},
    };
    for (const Case& c : cases) {
        // Prefilling with 99 shows every component is written, including for shifts 0 and -3,
        // which copy.
        V3i out(99, 99, 99);
        Vector3DFPToVector3DInt(c.in, out, c.shift);
        EXPECT_EQ(c.out, out) << c.in << " >> " << c.shift;
    }
}

TEST(FixedPointTest, NormalizedCrossProduct) {
    struct Case {
        V3i a, b;
        int outShift, inShift;
        V3i result, aAfter;
    };
    const Case cases[] = {
        {{3, 0, 0}, {0, 5, 0}, 12, 0, {0, 0, 4096}, {3, 0, 0}},
        {{0, 0, 2}, {2, 0, 0}, 12, 0, {0, 4096, 0}, {0, 0, 2}},
        // (3, 4) in the plane: 4096 x (3, 4) / 5, truncated.
        {{4, -3, 0}, {0, 0, 1}, 12, 0, {-2457, -3276, 0}, {4, -3, 0}},
        // Inputs first brought down by 8 with rounding, in place; the cross
        // product too: c = (0, 0, 64 * 64) >> 8 = 16.
        {{16384, 0, 0}, {0, 16384, 0}, 12, 8, {0, 0, 4096}, {64, 0, 0}},
        {{200, 0, 0}, {0, 200, 0}, 12, 8, {0, 0, 0}, {1, 0, 0}},  // |c| rounds to 0: c << 12 itself
        {{0, 0, 0}, {1, 2, 3}, 12, 0, {0, 0, 0}, {0, 0, 0}},      //
        // Products beyond 32 bits stay exact.
        {{2000000000, 0, 0}, {0, 2000000000, 0}, 12, 0, {0, 0, 4096}, {2000000000, 0, 0}},
    };
    for (const Case& c : cases) {
        V3i a = c.a;
        V3i b = c.b;
        // Inputs are first rounded down by inShift in place, then crossed and scaled to 2^outShift
        // with truncation. For (4, -3, 0) x (0, 0, 1) = (-3, -4, 0), 4096 x 3 / 5 = 2457.6 gives
        // -2457. Products of 2e9 stay exact, as the last case shows.
        EXPECT_EQ(c.result, NormalizedCrossProduct(a, b, c.outShift, c.inShift, 128)) << c.a << " x " << c.b;
        // a is checked after the call because the input rounding rewrites it: (200 + 128) >> 8 =
        // 1.
        EXPECT_EQ(c.aAfter, a) << c.a;
    }
}

}  // namespace
