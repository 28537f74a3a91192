/*
 * Tests WorldPointConverter, which turns depth pixels into world millimetres and back. It has
 * float, double and fixed-point integer forms, all built on per-depth lookup tables. Each case
 * builds a converter from the fixture's node, whose fake stream supplies the horizontal field of
 * view and the maximum depth; the constructor reads both, so any SetStream or SetProperty call
 * must come before the converter is built. The cases pin exact table entries at VGA, round-trip
 * random pixels, and probe zero depth, 32-bit saturation, table sizing, fatal and overridden
 * fields of view, and per-frame caching of the world map.
 */
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>

#include "../../XnAdapter/XnNodesTestSupport.h"

namespace {

// A depth node on a fake stream with a field of view and a maximum depth.
class WorldPointConverterTest : public ::testing::Test {
protected:
    // Horizontal field of view in radians: the double case derives the pixel size as
    // 2·tan(kFovX/2)/width, which at 640 columns is 0.0017533336 mm per pixel per millimetre of
    // depth.
    static constexpr float kFovX = 1.0226f;

    // Every case starts from a 10000 mm maximum, which gives depth tables of 10002 entries (the
    // maximum plus two).
    void SetUp() override { SetStream(kFovX, 10000); }

    // Sets all three properties and then binds the node; converters built earlier keep what they
    // read, which the short-table case relies on.
    void SetStream(float fovX, int maxDepth) {
        m_oni.SetProperty(m_stream, ONI_STREAM_PROPERTY_HORIZONTAL_FOV, fovX);
        m_oni.SetProperty(m_stream, ONI_STREAM_PROPERTY_VERTICAL_FOV, 0.7966f);
        m_oni.SetProperty(m_stream, ONI_STREAM_PROPERTY_MAX_VALUE, maxDepth);
        m_depth.SetStream(m_stream);
    }

    // Property store behind the fake stream; FailProperty on it makes a later read of that
    // property fail.
    vela_test::FakeOniStreams m_oni;
    // Declared after m_oni, so m_oni is already built when NewStream runs.
    OniStreamHandle m_stream = m_oni.NewStream();
    // Node that the converters read the field of view and maximum depth from.
    xn::DepthGenerator m_depth;
};

// A depth map of the given size and frame id; pixel (x, y) gets depth(x, y).
template <typename DepthFunction>
void FillDepthMap(xn::DepthMetaData& map, int width, int height, XnUInt32 frameId, DepthFunction depth) {
    // An ASSERT in a void helper returns only from the helper, not from the calling test.
    ASSERT_EQ(XN_STATUS_OK, map.AllocateData(width, height));
    // UpdateWorldPoints compares this id to decide whether its cached world map is stale.
    map.FrameID() = frameId;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Row-major layout: pixel (x, y) lives at index y * width + x.
            map.WritableData()[y * width + x] = static_cast<XnDepthPixel>(depth(x, y));
        }
    }
}

// Pins every factor and table entry at 640x480 and a depth of 1000 mm, so a change in any rounding
// rule shows up here.
TEST_F(WorldPointConverterTest, WorkedExampleAtVga) {
    const WorldPointConverter<float> converter(m_depth, 640, 480);
    EXPECT_EQ(0.0017533336f, converter.m_fPixelSizeFactor);
    EXPECT_EQ(10002, converter.m_nDepthTableSize);
    EXPECT_EQ(320.0f, converter.m_fCenterX);
    EXPECT_EQ(240.0f, converter.m_fCenterY);
    EXPECT_EQ(320, converter.m_nCenterX);
    EXPECT_EQ(240, converter.m_nCenterY);
    // Fixed-point centres carry 14 fractional bits.
    EXPECT_EQ(320 << 14, converter.m_nCenterXFP);
    EXPECT_EQ(240 << 14, converter.m_nCenterYFP);
    // Worked: 0.0017533 × 1000 = 1.7533 mm per pixel; × 2048 gives 3590.8, stored as 3591; 16384 /
    // 1.7533 = 9344.48, stored as 9344.
    EXPECT_EQ(3591, converter.m_pLengthAtDepthInt[1000]);
    EXPECT_EQ(9344, converter.m_pPixelsAtDepthInt[1000]);
    EXPECT_EQ(0.0017533336f * 1000.0f, converter.m_pPixelSizeAtDepth[1000]);
    // Worked: 0.0017533 × 8192 = 14.4 gives 14, and 0.0017533² × 2^26 = 206.3 gives 206.
    EXPECT_EQ(14, converter.m_nPixelSizeFactorQ13);
    EXPECT_EQ(206, converter.m_nPixelAreaFactorQ26);
    EXPECT_EQ(4, converter.m_nLengthFactor);
    // 1 / 0.0017533 = 570.3, kept as the whole number 570 in Q14.
    EXPECT_EQ(570 << 14, converter.m_nInvPixelSizeFactorFP);
    EXPECT_EQ(INT_MAX / 35912, converter.m_nMaxLengthMultiplier);
    EXPECT_EQ(1.0f / 0.0017533336f, converter.m_fInvPixelSizeFactor);

    // Worked: X = (100 − 320) × 1.7533 = −385.7 → −386 and Y = (240 − 50) × 1.7533 = 333.1 → 333;
    // world Y grows upward while image rows grow downward.
    EXPECT_EQ(Vector3D<int>(-386, 333, 1000), converter.WorldPtInt(100, 50, 1000));
    // The rounded world point projects back onto exactly the same pixel.
    EXPECT_EQ(Vector3D<int>(100, 50, 1000), converter.ProjectivePtUnboundedInt(Vector3D<int>(-386, 333, 1000)));
    // Worked: (100 × 9344 + 8192) >> 14 = 942592 / 16384 = 57, so 100 mm at 1000 mm depth spans 57
    // pixels.
    EXPECT_EQ(57, converter.PixelsAtDepthInt(1000, 100));

    xn::DepthMetaData map;
    FillDepthMap(map, 640, 480, 1, [](int, int) { return 1000; });
    const Vector3D<float> expected(-385.7334f, 333.13339f, 1000.0f);
    // The map overload reads the depth at the pixel and returns the unrounded float point.
    EXPECT_EQ(expected, converter.WorldPt(map, Vector2D<int>(100, 50)));
    // Fractional coordinates are truncated before they enter X and Y.
    EXPECT_EQ(expected, converter.WorldPt(map, Vector2D<float>(100.9f, 50.7f)));
    // Float projection inverts only to within 1e-3 pixel because of float rounding.
    const Vector3D<float> back = converter.ProjectivePt(expected);
    EXPECT_NEAR(100.0f, back.x, 1e-3f);
    EXPECT_NEAR(50.0f, back.y, 1e-3f);

    // The ray matrix maps (x, y, 1) to (X/Z, Y/Z, 1).
    const Vector3D<float> ray = converter.m_pixelToRay * Vector3D<float>(100.0f, 50.0f, 1.0f);
    EXPECT_NEAR(expected.x / 1000.0f, ray.x, 1e-6f);
    EXPECT_NEAR(expected.y / 1000.0f, ray.y, 1e-6f);
    EXPECT_EQ(1.0f, ray.z);
}

// The double converter uses the same float field of view but works in double; its integer tables
// and integer world point still match the float converter's exactly here.
TEST_F(WorldPointConverterTest, DoubleFormComputesTheSameInDoublePrecision) {
    const WorldPointConverter<double> converter(m_depth, 640, 480);
    const double k = 2.0 * std::tan(static_cast<double>(kFovX) * 0.5) / 640.0;
    EXPECT_EQ(k, converter.m_fPixelSizeFactor);
    EXPECT_EQ(3591, converter.m_pLengthAtDepthInt[1000]);
    EXPECT_EQ(9344, converter.m_pPixelsAtDepthInt[1000]);
    EXPECT_EQ(14, converter.m_nPixelSizeFactorQ13);
    EXPECT_EQ(206, converter.m_nPixelAreaFactorQ26);
    EXPECT_EQ(Vector3D<int>(-386, 333, 1000), converter.WorldPtInt(100, 50, 1000));
    const Vector3D<double> world = converter.WorldPt(Vector3D<double>(100.0, 50.0, 1000.0));
    EXPECT_NEAR(-385.7334, world.x, 1e-3);
    EXPECT_NEAR(333.13339, world.y, 1e-3);
}

TEST_F(WorldPointConverterTest, RandomPixelsRoundTripInFloatAndFixedPoint) {
    std::mt19937 rng(7);
    const int sizes[][2] = {{160, 120}, {320, 240}, {640, 480}};
    for (const auto& size : sizes) {
        const int width = size[0];
        const int height = size[1];
        const WorldPointConverter<float> converter(m_depth, width, height);
        std::uniform_int_distribution<int> column(0, width - 1);
        std::uniform_int_distribution<int> row(0, height - 1);
        std::uniform_int_distribution<int> depth(400, 10000);
        for (int i = 0; i < 2000; ++i) {
            const int x = column(rng);
            const int y = row(rng);
            const int z = depth(rng);
            const Vector3D<float> world =
                converter.WorldPt(Vector3D<float>(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
            const Vector3D<float> pixel = converter.ProjectivePt(world);
            ASSERT_NEAR(x, pixel.x, 1e-2) << width << " " << x << " " << y << " " << z;
            ASSERT_NEAR(y, pixel.y, 1e-2) << width << " " << x << " " << y << " " << z;
            ASSERT_EQ(static_cast<float>(z), pixel.z);

            const Vector3D<int> worldInt = converter.WorldPtInt(x, y, z);
            ASSERT_NEAR(world.x, worldInt.x, 1.0f);
            ASSERT_NEAR(world.y, worldInt.y, 1.0f);
            const Vector3D<int> pixelInt = converter.ProjectivePtUnboundedInt(worldInt);
            ASSERT_LE(std::abs(pixelInt.x - x), 1) << width << " " << x << " " << y << " " << z;
            ASSERT_LE(std::abs(pixelInt.y - y), 1) << width << " " << x << " " << y << " " << z;
            ASSERT_EQ(z, pixelInt.z);
            // ProjectivePtXInt computes only the column and must stay within one pixel as well.
            ASSERT_LE(std::abs(converter.ProjectivePtXInt(worldInt.x, z) - x), 1) << width << " " << x << " " << z;
        }
    }
}

// Depth zero means no measurement: world points and pixel counts come out zero, and projecting a
// point at zero or negative depth returns the zero vector instead of dividing by Z.
TEST_F(WorldPointConverterTest, DepthZeroAndTheOpticalAxis) {
    const WorldPointConverter<float> converter(m_depth, 320, 240);
    xn::DepthMetaData map;
    FillDepthMap(map, 320, 240, 1, [](int, int) { return 0; });
    EXPECT_EQ(Vector3D<float>(0.0f, 0.0f, 0.0f), converter.WorldPt(map, Vector2D<int>(3, 200)));
    EXPECT_EQ(0, converter.PixelsAtDepthInt(0, 500));
    EXPECT_EQ(Vector3D<int>(0, 0, 0), converter.ProjectivePtUnboundedInt(Vector3D<int>(100, 100, 0)));
    EXPECT_EQ(Vector3D<int>(0, 0, 0), converter.ProjectivePtUnboundedInt(Vector3D<int>(100, 100, -5)));
    EXPECT_EQ(Vector2D<int>(0, 0), converter.ProjectivePtUnbounded2DInt(Vector3D<int>(100, 100, 0)));

    // Along the optical axis every table depth projects exactly onto the centre, (160, 120) at
    // 320x240.
    for (int z = 1; z < converter.m_nDepthTableSize; ++z) {
        ASSERT_EQ(Vector3D<int>(160, 120, z), converter.ProjectivePtUnboundedInt(Vector3D<int>(0, 0, z))) << z;
        const Vector3D<float> p = converter.ProjectivePt(Vector3D<float>(0.0f, 0.0f, static_cast<float>(z)));
        ASSERT_EQ(160.0f, p.x);
        ASSERT_EQ(120.0f, p.y);
    }
}

// Points outside the view give pixel coordinates outside 0..319 and 0..239, so callers must
// bounds-check before indexing an image with them.
TEST_F(WorldPointConverterTest, ProjectionsAreNotClampedToTheImage) {
    const WorldPointConverter<float> converter(m_depth, 320, 240);
    const Vector2D<int> left = converter.ProjectivePtUnbounded2DInt(Vector3D<int>(-2000, 0, 1000));
    const Vector2D<int> right = converter.ProjectivePtUnbounded2DIntFP(Vector3D<int>(2000, -1500, 1000));
    EXPECT_LT(left.x, 0);
    EXPECT_EQ(120, left.y);
    EXPECT_GT(right.x, 319);
    EXPECT_GT(right.y, 239);
    const Vector3D<float> leftFloat = converter.ProjectivePt(Vector3D<float>(-2000.0f, 0.0f, 1000.0f));
    // The integer and float projections agree within one pixel.
    EXPECT_NEAR(leftFloat.x, left.x, 1.0f);
}

// Covers the forms with fractional input and output bits and the neighbour-difference forms.
TEST_F(WorldPointConverterTest, ShiftedAndDifferenceForms) {
    const WorldPointConverter<float> converter(m_depth, 640, 480);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> column(0, 639);
    std::uniform_int_distribution<int> row(0, 479);
    std::uniform_int_distribution<int> depth(1, 10000);
    for (int i = 0; i < 1000; ++i) {
        const int x = column(rng);
        const int y = row(rng);
        const int z = depth(rng);
        // Truncating division against rounding shift: at most one apart.
        const Vector3D<int> plain = converter.WorldPtInt(x, y, z);
        const Vector3D<int> divided = converter.WorldPtIntFP(x, y, z, 0, 0);
        ASSERT_LE(std::abs(plain.x - divided.x), 1);
        ASSERT_LE(std::abs(plain.y - divided.y), 1);
        ASSERT_EQ(z, divided.z);
        // With its default arguments WorldPtIntFP equals WorldPtInt exactly.
        ASSERT_EQ(plain, converter.WorldPtIntFP(x, y, z));

        // Sub-pixel coordinates with 8 bits, depth with 3 bits: world X and
        // Y come back with 8 fractional bits, the depth unchanged.
        const int xs = (x << 8) + 128;
        const int ys = (y << 8) + 64;
        const Vector3D<int> fine = converter.WorldPtIntFP(xs, ys, z << 3, 8, 3);
        const Vector3D<float> world =
            converter.WorldPt(Vector3D<float>(x + 0.5f, y + 0.25f, static_cast<float>(z)));
        // The length entry is rounded to 1/2048 mm per pixel.
        ASSERT_NEAR(world.x, fine.x / 256.0f, 0.01f + std::abs(x + 0.5f - 320.0f) * 0.5f / 2048.0f);
        ASSERT_NEAR(world.y, fine.y / 256.0f, 0.01f + std::abs(y + 0.25f - 240.0f) * 0.5f / 2048.0f);
        ASSERT_EQ(z << 3, fine.z);

        // On a surface of constant depth the steps are along the axes.
        const int d = 2;
        const int length = converter.m_pLengthAtDepthInt[z];
        Vector3D<int> step;
        // The step is the world point at x + d minus the one at x − d, in 1/2048 mm; at constant
        // depth that is 2·d pixel lengths along X, e.g. 4 × 3591 = 14364 at 1000 mm with d = 2.
        converter.WorldPtDiffXIntFP(x, y, z, z, d, step);
        ASSERT_EQ(Vector3D<int>(2 * d * length, 0, 0), step);
        converter.WorldPtDiffYIntFP(x, y, z, z, d, step);
        // The sign is negative because image rows grow downward while world Y grows upward.
        ASSERT_EQ(Vector3D<int>(0, -2 * d * length, 0), step);
    }
    // A slanted surface: the x step spans the two pixels' world points.
    Vector3D<int> step;
    // The first depth belongs to the pixel at x − d, the second to x + d, so the Z step is 100 mm,
    // which is 100 << 11 in 1/2048 mm.
    converter.WorldPtDiffXIntFP(400, 100, 1000, 1100, 2, step);
    const Vector3D<float> from = converter.WorldPt(Vector3D<float>(398.0f, 100.0f, 1000.0f));
    const Vector3D<float> to = converter.WorldPt(Vector3D<float>(402.0f, 100.0f, 1100.0f));
    // A tolerance of 2048 units is one millimetre.
    EXPECT_NEAR((to.x - from.x) * 2048.0f, step.x, 2048.0f);
    EXPECT_NEAR((to.y - from.y) * 2048.0f, step.y, 2048.0f);
    EXPECT_EQ(100 << 11, step.z);
    converter.WorldPtDiffYIntFP(400, 100, 1000, 1100, 2, step);
    const Vector3D<float> above = converter.WorldPt(Vector3D<float>(400.0f, 98.0f, 1000.0f));
    const Vector3D<float> below = converter.WorldPt(Vector3D<float>(400.0f, 102.0f, 1100.0f));
    EXPECT_NEAR((below.x - above.x) * 2048.0f, step.x, 2048.0f);
    EXPECT_NEAR((below.y - above.y) * 2048.0f, step.y, 2048.0f);
}

// WorldPtIntFPHelper returns X, Y and Z with `shift` fractional bits, built from the rounded
// length table.
TEST_F(WorldPointConverterTest, SubMillimetreWorldPointHelper) {
    const WorldPointConverter<float> converter(m_depth, 640, 480);
    // The worked case: pixel (330, 230) at 2000 mm, 4 sub-millimetre bits.
    const int factor = converter.m_pLengthAtDepthInt[2000];
    // The pixel is 10 columns right of and 10 rows above the centre, so X and Y are both factor ×
    // 160 / 2048, about 561 sixteenths or 35 mm.
    const Vector3D<int> p = WorldPtIntFPHelper(converter, 330, 230, 2000, 4);
    EXPECT_EQ(Vector3D<int>((factor * (10 << 4)) / 2048, ((10 << 4) * factor) / 2048, 2000 << 4), p);
    // Truncation toward zero on the negative side: -(x) / 2048 rounds up.
    const Vector3D<int> q = WorldPtIntFPHelper(converter, 310, 250, 2000, 4);
    EXPECT_EQ(Vector3D<int>(-p.x, -p.y, 2000 << 4), q);
    // Zero depth gives the zero vector whatever the pixel and the shift.
    EXPECT_EQ(Vector3D<int>(0, 0, 0), WorldPtIntFPHelper(converter, 320, 240, 0, 6));
    EXPECT_EQ(Vector3D<int>(0, 0, 0), WorldPtIntFPHelper(converter, 17, 400, 0, 3));

    // Against the float converter within the table's rounding, at shifts 0
    // to 6 and depths up to the maximum.
    std::mt19937 rng(58);
    std::uniform_int_distribution<int> column(0, 639);
    std::uniform_int_distribution<int> row(0, 479);
    std::uniform_int_distribution<int> depth(1, 10000);
    for (int i = 0; i < 2000; ++i) {
        const int x = column(rng);
        const int y = row(rng);
        const int z = depth(rng);
        // Cycles the shift through 0 to 6.
        const int shift = i % 7;
        const Vector3D<int> fine = WorldPtIntFPHelper(converter, x, y, static_cast<unsigned short>(z), shift);
        const Vector3D<float> world = converter.WorldPt(Vector3D<float>(static_cast<float>(x),
                                                                        static_cast<float>(y), static_cast<float>(z)));
        const float unit = static_cast<float>(1 << shift);
        // Half a table step per pixel of offset, and one truncated unit.
        ASSERT_NEAR(world.x, fine.x / unit, 0.01f + std::abs(x - 320.0f) * 0.5f / 2048.0f + 1.0f / unit) << i;
        ASSERT_NEAR(world.y, fine.y / unit, 0.01f + std::abs(y - 240.0f) * 0.5f / 2048.0f + 1.0f / unit) << i;
        ASSERT_EQ(z << shift, fine.z);
        // At shift 0 it is the divided form of the world point.
        if (shift == 0) {
            ASSERT_EQ(converter.WorldPtIntFP(x, y, z, 0, 0), fine);
        }
    }
}

// At 1 mm depth the intermediate products exceed 32 bits; the expectations repeat the converter's
// rounding (add 8192, shift by 14) in int64.
TEST_F(WorldPointConverterTest, NearPointsDoNotOverflow32Bits) {
    const WorldPointConverter<float> converter(m_depth, 640, 480);
    // At 1 mm a pixel is 1/570 mm wide: a metre off-axis lies some 570000
    // pixels out, and q * X leaves 32 bits.
    const Vector3D<int> projected = converter.ProjectivePtUnboundedInt(Vector3D<int>(1000, -1000, 1));
    const int64_t q = converter.m_nInvPixelSizeFactorFP;
    // Worked: (570 << 14) × 1000 is about 9.3e9, past INT_MAX, before the shift brings it to 320 +
    // 570000.
    const int64_t expectedX = ((int64_t{320} << 14) + q * 1000 + 8192) >> 14;
    const int64_t expectedY = ((int64_t{240} << 14) + q * 1000 + 8192) >> 14;
    EXPECT_EQ(expectedX, projected.x);
    EXPECT_EQ(expectedY, projected.y);
    // The integer inverse pixel size (570 for 570.3) differs by 0.06%.
    const Vector3D<float> projectedFloat = converter.ProjectivePt(Vector3D<float>(1000.0f, -1000.0f, 1.0f));
    // The 0.1 % tolerance covers 570 standing for 570.3.
    EXPECT_NEAR(projectedFloat.x, projected.x, 0.001f * projectedFloat.x);

    // pixels[1] is about 9.3 million.
    const int pixels = converter.PixelsAtDepthInt(1, 1000);
    // PixelsAtDepthInt rounds the Q14 product, and pixels[1] is about 16384 × 570.3.
    EXPECT_EQ((int64_t{1000} * converter.m_pPixelsAtDepthInt[1] + 8192) >> 14, pixels);
    EXPECT_NEAR(1000.0 / converter.m_fPixelSizeFactor, pixels, 2.0);
    // ProjectivePtXInt adds the centre column to the signed pixel count.
    EXPECT_EQ(pixels + 320, converter.ProjectivePtXInt(1000, 1));
    EXPECT_EQ(-pixels + 320, converter.ProjectivePtXInt(-1000, 1));

    // Results beyond the int range saturate instead of wrapping sign.
    EXPECT_EQ(INT_MAX, converter.LengthAtDepthInt(10000, INT_MAX));
    EXPECT_EQ(INT_MIN, converter.LengthAtDepthInt(10000, INT_MIN));
    EXPECT_EQ(INT_MAX, converter.PixelsAtDepthInt(1, INT_MAX));
    EXPECT_GT(converter.ProjectivePtUnboundedInt(Vector3D<int>(INT_MAX, 0, 1)).x, 0);
    EXPECT_LT(converter.ProjectivePtUnboundedInt(Vector3D<int>(INT_MIN, 0, 1)).x, 0);
}

// Every operation of c, at depth z, as integers and floats to compare.
template <typename T>
void ExpectSameAtDepth(const WorldPointConverter<T>& expected, const WorldPointConverter<T>& actual, int z) {
    // The arguments are fixed and only z varies, so a failure names the depth where the two
    // converters part.
    ASSERT_EQ(expected.LengthAtDepthInt(z, 57), actual.LengthAtDepthInt(z, 57)) << z;
    ASSERT_EQ(expected.PixelsAtDepthInt(z, 1234), actual.PixelsAtDepthInt(z, 1234)) << z;
    ASSERT_EQ(expected.WorldPtInt(17, 301, z), actual.WorldPtInt(17, 301, z)) << z;
    ASSERT_EQ(expected.WorldPtIntFP(17 << 4, 301 << 4, z << 2, 4, 2), actual.WorldPtIntFP(17 << 4, 301 << 4, z << 2, 4, 2))
        << z;
    ASSERT_EQ(expected.ProjectivePtXInt(-800, z), actual.ProjectivePtXInt(-800, z)) << z;
    Vector3D<int> a;
    Vector3D<int> b;
    // The difference forms read two depths, z and z + 3, so both may lie past a short table.
    expected.WorldPtDiffXIntFP(200, 100, z, z + 3, 2, a);
    actual.WorldPtDiffXIntFP(200, 100, z, z + 3, 2, b);
    ASSERT_EQ(a, b) << z;
    expected.WorldPtDiffYIntFP(200, 100, z + 5, z, 2, a);
    actual.WorldPtDiffYIntFP(200, 100, z + 5, z, 2, b);
    ASSERT_EQ(a, b) << z;
}

// A converter cut down to two table entries must match one with full tables at every depth,
// including depths past its table.
TEST_F(WorldPointConverterTest, DepthsBeyondShortTablesConvertAsWithFullTables) {
    const WorldPointConverter<float> full(m_depth, 320, 240);
    // A stream whose maximum cannot be read gives 2-entry tables.
    m_oni.FailProperty(m_stream, ONI_STREAM_PROPERTY_MAX_VALUE);
    // Built after FailProperty, so it reads no maximum and gets two entries; `full` was built
    // before and keeps 10002.
    WorldPointConverter<float> shortTables(m_depth, 320, 240);
    ASSERT_EQ(2, shortTables.m_nDepthTableSize);
    // Entry 1 is equal in both, so table values do not depend on the table's size.
    EXPECT_EQ(full.m_pLengthAtDepthInt[1], shortTables.m_pLengthAtDepthInt[1]);
    // The product limits callers read cover every depth that may arrive: all
    // 16-bit depths, as tables of the whole range give them.
    m_oni.SetProperty(m_stream, ONI_STREAM_PROPERTY_MAX_VALUE, 65535);
    const WorldPointConverterBase<float> whole(m_depth, 320, 240);
    // A maximum of 65535 reaches the 65536-entry cap.
    ASSERT_EQ(65536, whole.m_nDepthTableSize);
    EXPECT_EQ(whole.m_nMaxLengthMultiplier, shortTables.m_nMaxLengthMultiplier);
    EXPECT_EQ(whole.m_nMaxPixelsRatio, shortTables.m_nMaxPixelsRatio);
    // The multiplier is INT_MAX over the length entry at depth 65535, the largest 16-bit depth,
    // whatever the table size.
    EXPECT_EQ(INT_MAX / whole.m_pLengthAtDepthInt[65535], shortTables.m_nMaxLengthMultiplier);
    for (int z = 0; z < full.m_nDepthTableSize - 5; z += 7) {
        ExpectSameAtDepth(full, shortTables, z);
    }
    // Beyond both tables, up to the largest 16-bit depth.
    for (int z : {10001, 10002, 30000, 65535, 70000}) {
        ExpectSameAtDepth(full, shortTables, z);
    }
    // A negative depth gives zero length.
    EXPECT_EQ(full.LengthAtDepthInt(-5, 10), 0);

    xn::DepthMetaData map;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> depth(0, 65535);
    FillDepthMap(map, 320, 240, 9, [&](int, int) { return depth(rng); });
    for (int i = 0; i < 200; ++i) {
        const Vector2D<int> p(i % 320, (i * 7) % 240);
        ASSERT_EQ(full.WorldPt(map, p), shortTables.WorldPt(map, p));
    }
    // Fills m_worldMap, indexed (row, column), from the whole depth map.
    shortTables.UpdateWorldPoints(map);
    ASSERT_EQ(240, shortTables.m_worldMap.Rows());
    EXPECT_EQ(full.WorldPt(map, Vector2D<int>(319, 239)), shortTables.m_worldMap(239, 319));
}

TEST_F(WorldPointConverterTest, TableSizeFollowsTheStreamsMaximumDepth) {
    struct Case {
        int maxDepth;
        int tableSize;
    };
    // Table size is the maximum plus two, held within 2..65536: 4000 gives 4002 and 65533 gives
    // 65535, 65534 and larger are capped at 65536, and 0 or −1 give 2.
    const Case cases[] = {{0, 2}, {4000, 4002}, {65533, 65535}, {65534, 65536}, {65535, 65536}, {INT_MAX, 65536}, {-1, 2}};
    for (const Case& c : cases) {
        m_oni.SetProperty(m_stream, ONI_STREAM_PROPERTY_MAX_VALUE, c.maxDepth);
        const WorldPointConverterBase<float> converter(m_depth, 160, 120);
        EXPECT_EQ(c.tableSize, converter.m_nDepthTableSize) << c.maxDepth;
    }
    // A node without a stream reads nothing: 2 entries and the default field
    // of view.
    const xn::DepthGenerator unbound;
    // With no stream no property read succeeds, yet the pixel size equals the one the fixture's
    // field of view gives.
    const WorldPointConverterBase<float> converter(unbound, 640, 480);
    EXPECT_EQ(2, converter.m_nDepthTableSize);
    EXPECT_EQ(0.0017533336f, converter.m_fPixelSizeFactor);
}

// A field of view below 1e-10 radians is replaced by 30 degrees with a warning on stderr;
// 2·tan(15°) = 0.5358984, spread over 640 columns.
TEST_F(WorldPointConverterTest, TinyFieldOfViewIsReplacedByThirtyDegrees) {
    SetStream(1e-11f, 10000);
    testing::internal::CaptureStderr();
    const WorldPointConverterBase<float> converter(m_depth, 640, 480);
    EXPECT_EQ("WorldPointConverterBase got FOVX<1e-10.  Overriding with FOVX = 30 degrees.\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ(0.5358984f / 640.0f, converter.m_fPixelSizeFactor);

    testing::internal::CaptureStderr();
    // The double form makes the same replacement, computed in double; its warning is captured and
    // dropped.
    const WorldPointConverterBase<double> converterDouble(m_depth, 640, 480);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(0.535898400478821 / 640.0, converterDouble.m_fPixelSizeFactor);
}

TEST_F(WorldPointConverterTest, ExtremeFieldsOfViewKeepEveryEntryInRange) {
    // Just above the cut-off, pixels are a few femtometres wide; close to
    // pi they are kilometres wide. Neither may divide by zero or convert
    // an out-of-range float.
    for (float fov : {2e-10f, 1e-6f, 3.14159f}) {
        SetStream(fov, 65535);
        const WorldPointConverter<float> converter(m_depth, 40, 30);
        EXPECT_GT(converter.m_nMaxLengthMultiplier, 0) << fov;
        EXPECT_GE(converter.m_nMaxPixelsRatio, 0) << fov;
        EXPECT_GE(converter.m_pAreaAtDepthInt[65535], 0) << fov;
        EXPECT_GE(converter.m_nInvPixelSizeFactorFP, 0) << fov;
        // Whatever the field of view, the optical axis lands on the centre (20, 15) of the 40x30
        // image.
        EXPECT_EQ(Vector3D<int>(20, 15, 1000), converter.ProjectivePtUnboundedInt(Vector3D<int>(0, 0, 1000))) << fov;
    }
}

using WorldPointConverterDeathTest = WorldPointConverterTest;

// A NaN or zero field of view, or a zero width, prints a message and ends the process with code 1,
// so EXPECT_EXIT runs each in a child; the value is printed with two decimals.
TEST_F(WorldPointConverterDeathTest, InvalidFieldsOfViewAndSizesEndTheProcess) {
    SetStream(std::numeric_limits<float>::quiet_NaN(), 10000);
    EXPECT_EXIT(WorldPointConverter<float>(m_depth, 640, 480), ::testing::ExitedWithCode(1),
                "^FATAL ERROR: Depth generator returned invalid horizontal FOV \\(-?nan\\)\n$");
    SetStream(0.0f, 10000);
    EXPECT_EXIT(WorldPointConverter<double>(m_depth, 640, 480), ::testing::ExitedWithCode(1),
                "^FATAL ERROR: Depth generator returned invalid horizontal FOV \\(0\\.00\\)\n$");
    SetStream(kFovX, 10000);
    EXPECT_EXIT(WorldPointConverter<float>(m_depth, 0, 480), ::testing::ExitedWithCode(1),
                "invalid image size 0x480");
}

// UpdateWorldPoints recomputes m_worldMap only when the frame id differs from m_nWorldMapFrameId
// or the size differs from the held map; the id starts at −1 with an empty map.
TEST_F(WorldPointConverterTest, WorldMapIsComputedOncePerFrame) {
    WorldPointConverter<float> converter(m_depth, 160, 120);
    EXPECT_EQ(-1, converter.m_nWorldMapFrameId);
    EXPECT_EQ(0, converter.m_worldMap.Size());

    xn::DepthMetaData map;
    // Frame id 0xFFFFFFFF reads as -1 but the empty map still forces work.
    FillDepthMap(map, 160, 120, 0xFFFFFFFFu, [](int x, int y) { return 500 + 10 * x + y; });
    converter.UpdateWorldPoints(map);
    ASSERT_EQ(120, converter.m_worldMap.Rows());
    ASSERT_EQ(160, converter.m_worldMap.Columns());
    for (int i = 0; i < 120; ++i) {
        for (int j = 0; j < 160; ++j) {
            const int z = 500 + 10 * j + i;
            const float size = converter.m_pPixelSizeAtDepth[z];
            // X = (column − 80) × size and Y = (60 − row) × size, using the table's pixel size for
            // that depth.
            const Vector3D<float> expected((static_cast<float>(j) - 80.0f) * size, (60.0f - static_cast<float>(i)) * size,
                                           static_cast<float>(z));
            ASSERT_EQ(expected, converter.m_worldMap(i, j)) << i << " " << j;
            ASSERT_EQ(expected, converter.WorldPt(map, Vector2D<int>(j, i)));
        }
    }

    // Same frame id: the map is kept even though the pixels changed.
    map.FrameID() = 4;
    converter.UpdateWorldPoints(map);
    map.WritableData()[0] = 3000;
    // Still frame 4, so the cached map is kept and pixel (0, 0) keeps its old depth of 500.
    converter.UpdateWorldPoints(map);
    EXPECT_EQ(500.0f, converter.m_worldMap(0, 0).z);
    EXPECT_EQ(4, converter.m_nWorldMapFrameId);
    // A new frame id recomputes.
    map.FrameID() = 5;
    converter.UpdateWorldPoints(map);
    EXPECT_EQ(3000.0f, converter.m_worldMap(0, 0).z);

    // A map of another size under the same frame id is not mistaken for the
    // one held.
    xn::DepthMetaData smaller;
    // Same frame id 5 as the held map, but a different size forces recomputation.
    FillDepthMap(smaller, 80, 60, 5, [](int, int) { return 700; });
    converter.UpdateWorldPoints(smaller);
    EXPECT_EQ(60, converter.m_worldMap.Rows());
    EXPECT_EQ(80, converter.m_worldMap.Columns());
    EXPECT_EQ(700.0f, converter.m_worldMap(59, 79).z);
}

}  // namespace
