// The in-place rounding shifts, outer products, matrix-vector and frame
// products of the integer limb-tracking loops.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "QuorLibrary/Math/FixedPoint.h"
#include "QuorLibrary/Math/Frame3DFP.h"
#include "QuorLibrary/Math/Quaternion.h"
#include "QuorLibrary/Math/Segment3DAccelFP.h"

namespace {

using V3i = Vector3D<int>;
using M3i = Matrix3X3<int>;

// Rounding shifts round halves upward, on either side of zero, and leave the
// value alone for shifts of 0 or less.
TEST(FixedPointHelpersTest, InPlaceRoundingShifts) {
    struct Case {
        int value;
        int shift;
        int expected;
    };
    const Case cases[] = {
        {-3, 1, -1}, {3, 1, 2}, {-5, 1, -2}, {5, 0, 5}, {-5, 0, -5}, {7, -2, 7}, {-6, 2, -1}, {6, 2, 2},
        {7, 3, 1}, {-12, 3, -1}, {-13, 3, -2}, {4096 * 5 + 2048, 12, 6}, {-(4096 * 5 + 2048), 12, -5},
    };
    for (const Case& c : cases) {
        V3i v(c.value, -c.value, c.value);
        DECREASE_FP_V3D_I(v, c.shift);
        // The negated value rounds as its own case: recompute it from the rule.
        const int negated = c.shift <= 0 ? -c.value : (-c.value + (1 << (c.shift - 1))) >> c.shift;
        EXPECT_EQ(V3i(c.expected, negated, c.expected), v) << c.value << " by " << c.shift;

        M3i m(c.value, 0, 1, 2, 3, 4, 5, 6, c.value);
        DECREASEFP_Matrix3x3D_I(m, c.shift);
        EXPECT_EQ(c.expected, m.m00) << c.value << " by " << c.shift;
        EXPECT_EQ(c.expected, m.m22) << c.value << " by " << c.shift;
    }

    // Every element of the matrix is brought down, not only the diagonal.
    M3i m(1, 2, 3, 4, 5, 6, 7, 8, -9);
    DECREASEFP_Matrix3x3D_I(m, 1);
    EXPECT_TRUE(M3i(1, 1, 2, 2, 3, 3, 4, 4, -4) == m);
}

TEST(FixedPointHelpersTest, OuterProductIsBroughtDownTwiceWithRounding) {
    struct Case {
        V3i v;
        int a;
        int s;
        int expected[6];  // xx, xy, xz, yy, yz, zz
    };
    const Case cases[] = {
        {V3i(3, -5, 7), 0, 0, {9, -15, 21, 25, -35, 49}},
        {V3i(3, -5, 7), 1, 1, {1, -2, 3, 3, -4, 6}},
        // Two roundings differ from one by the sum of the shifts: 90000 by 8
        // is 352 (351.6 up), then by 2 is 88.
        {V3i(300, -500, 700), 4, 2, {88, -146, 205, 244, -342, 479}},
        // A negative extra shift changes nothing after the first.
        {V3i(-24, 40, -8), 2, -1, {36, -60, 12, 100, -20, 4}},
    };
    for (const Case& c : cases) {
        SymmetricMatrix3X3<int> out(1, 1, 1, 1, 1, 1);
        OuterProductFP(c.v, out, c.a, c.s);
        const int got[6] = {out.xx, out.xy, out.xz, out.yy, out.yz, out.zz};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(c.expected[i], got[i]) << c.v << " a " << c.a << " s " << c.s << " element " << i;
        }
    }
}

TEST(FixedPointHelpersTest, VectorMinusShiftedMatrixProductMayWriteItsInput) {
    // Halves of the shift-12 product round up: 2.5 -> 3, -2.5 -> -2.
    const M3i A(4096, 0, 0, 0, 2048, 0, 0, 0, 2048);
    const V3i v(3, 5, -5);
    const V3i u(100, 200, 300);
    V3i out;
    Algb_umAvFP(u, A, v, out, 12);
    EXPECT_EQ(V3i(97, 197, 302), out);

    // The output aliasing the input vector reads u before it is written.
    V3i aliased = u;
    Algb_umAvFP(aliased, A, v, aliased, 12);
    EXPECT_EQ(out, aliased);

    // A full matrix with a shift of 0: plain u - A v.
    const M3i B(1, 2, 3, -4, 5, -6, 7, 8, 9);
    V3i w(10, 20, 30);
    Algb_umAvFP(w, B, V3i(1, -1, 2), w, 0);
    EXPECT_EQ(V3i(10 - 5, 20 + 21, 30 - 17), w);
}

TEST(FixedPointHelpersTest, FrameToWorld) {
    // A quarter turn about z: frame x is world y.
    const Frame3D<float> frame(Vector3D<float>(100.0f, -20.0f, 2000.0f),
                               Matrix3X3<float>(0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f));
    const Frame3DFP fp(frame);
    EXPECT_EQ(V3i(110, 10, 2005), fp.FrameToWorld(V3i(30, -10, 5)));
    EXPECT_EQ(V3i(30, -10, 5), fp.WorldToFrame(fp.FrameToWorld(V3i(30, -10, 5))));

    // Halves of the rotated point round up on either side of zero.
    Frame3DFP half;
    half.m_origin = V3i(1, 2, 3);
    half.m_orientation = M3i::Diagonal(2048);
    EXPECT_EQ(V3i(1 + 2, 2 - 1, 3 + 1), half.FrameToWorld(V3i(3, -3, 1)));

    // Any rotation: within a millimetre of the float frame's mapping.
    std::mt19937 random(58);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> mm(-2000, 2000);
    for (int trial = 0; trial < 200; ++trial) {
        Vector3D<float> axis(unit(random), unit(random), unit(random) + 2.0f);
        axis.Normalize();
        const Quaternion<float> q(3.0f * unit(random), axis);
        const Frame3D<float> f(Vector3D<float>(static_cast<float>(mm(random)), static_cast<float>(mm(random)),
                                               static_cast<float>(mm(random))),
                               q.ToMatrix());
        const V3i p(mm(random), mm(random), mm(random));
        const Vector3D<float> expected = f.FrameToWorld(Vector3D<float>(p));
        const V3i got = Frame3DFP(f).FrameToWorld(p);
        for (int i = 0; i < 3; ++i) {
            ASSERT_LE(std::abs(static_cast<float>(got[i]) - expected[i]), 2.0f) << p << " trial " << trial;
        }
    }
}

TEST(FixedPointHelpersTest, IntegerMultiplyWithTranspose) {
    M3i a(1, 2, 3, 4, 5, 6, 7, 8, 9);
    a.MultiplyWithTranspose(M3i(1, 0, -1, 2, 1, 0, 0, 3, 1));
    EXPECT_TRUE(M3i(-2, 4, 9, -2, 13, 21, -2, 22, 33) == a);

    // A shift-12 rotation times its own transpose is 2^24 I up to rounding;
    // brought back by 12 it is the shift-12 identity within a few units.
    const Quaternion<float> q(0.9f, Vector3D<float>(0.48f, -0.6f, 0.64f));
    M3i r;
    MatrixToMatrixFP(r, q.ToMatrix(), 4096);
    M3i product = r;
    product.MultiplyWithTranspose(r);
    DECREASEFP_Matrix3x3D_I(product, 12);
    const M3i identity = M3i::Diagonal(4096);
    for (int i = 0; i < 9; ++i) {
        EXPECT_LE(std::abs(product[i] - identity[i]), 3) << "element " << i;
    }
}

// The constructor's shifts: odd shifts halve with truncation toward zero,
// and shifts of 0 or less bring nothing down and round nothing.
TEST(FixedPointHelpersTest, AcceleratedSegmentShifts) {
    struct Case {
        int shift;
        int halfShift;
    };
    const Case cases[] = {{-3, -1}, {-2, -1}, {-1, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 1}, {5, 2}};
    for (const Case& c : cases) {
        const Segment3DAccelFP segment(V3i(0, 0, 0), V3i(0, 0, 1000), c.shift);
        EXPECT_EQ(c.shift, segment.GetPositionShift());
        EXPECT_EQ(c.halfShift, segment.GetHalfShift()) << "shift " << c.shift;
        EXPECT_EQ(14, segment.GetUnitShift());
        EXPECT_EQ(16384, segment.GetUnitMultiplier());
        EXPECT_EQ(V3i(0, 0, 1000), segment.GetAccelDirection());
        EXPECT_EQ(V3i(0, 0, 16384), segment.GetAccelUnitDirection());
        EXPECT_EQ(1000, segment.GetIntLength());
        // The length at the position scale: floorf(2^P * (1000 / 2^P) + 0.5).
        EXPECT_EQ(1000, segment.GetScaledLength()) << "shift " << c.shift;
    }

    // At shifts of 0 or less the offsets are used as they are (a negative
    // half shift once shifted by a negative count).
    for (int shift : {-3, -1, 0}) {
        const Segment3DAccelFP segment(V3i(0, 0, 0), V3i(0, 0, 1000), shift);
        EXPECT_EQ(2500, segment.GetDistanceSquared(V3i(30, 40, 500))) << "shift " << shift;
        EXPECT_EQ(9 + 16 + 4, segment.GetDistanceSquared(V3i(3, -4, -2))) << "shift " << shift;
    }
    EXPECT_EQ(9, Segment3DAccelFP(V3i(0, 0, 0), V3i(0, 0, 1000), -1).GetDistanceSquared(V3i(0, 0, 1003)));

    // Odd shift 3 (eighths of a millimetre): beyond either end the points
    // are rounded to millimetres, halves upward (-28/8 -> -3, 28/8 -> 4,
    // 8012/8 -> 1002).
    const Segment3DAccelFP eighths(V3i(0, 0, 0), V3i(0, 0, 8000), 3);
    EXPECT_EQ(8000, eighths.GetScaledLength());
    EXPECT_EQ(9, eighths.GetDistanceSquared(V3i(0, 0, 8 * 1003)));
    EXPECT_EQ(25, eighths.GetDistanceSquared(V3i(24, -32, -4)));
    EXPECT_EQ(9 + 16 + 4, eighths.GetDistanceSquared(V3i(-28, 28, 8 * 1000 + 12)));
}

}  // namespace
