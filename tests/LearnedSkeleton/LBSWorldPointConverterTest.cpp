// The learned path's fixed-point conversion: its tables, the point
// conversions against their closed forms over a grid that spans both sides
// of the full-precision depth limit and of the image extent, the pushes, and
// the converter made from a depth node.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../NACommon/NAConversionsTestSupport.h"
#include "../OSLayer/XnLogTestWriter.h"
#include "OSLayer/XnLog.h"
#include "LearnedSkeleton/LBSWorldPointConverter.h"

namespace {

// Width 160 and a field of view of 1.0 rad, tables up to 10000 mm.
LBSWorldPointConverter MakeQqvga() { return LBSWorldPointConverter(160, 120, 1.0, 10000); }

TEST(LBSWorldPointConverter, TablesFromExplicitParameters) {
    const LBSWorldPointConverter c(160, 120, 1.0, 10000);
    const double b = 2.0 * std::tan(0.5) / 160.0;
    EXPECT_EQ(c.m_nTableSize, 10002);
    EXPECT_DOUBLE_EQ(c.m_fBaseSize, b);
    EXPECT_NEAR(c.m_fBaseSize, 0.00683, 5e-6);
    EXPECT_NEAR(c.m_pSize[2000], 13.66, 0.005);
    EXPECT_EQ(c.m_pSizeQ15[2000], 447531);
    EXPECT_EQ(c.m_pSizeQ15[0], 0);
    EXPECT_EQ(c.m_pSquaredSizeQ7[2000], static_cast<int32_t>(b * b * 2000.0 * 2000.0 * 128.0 + 0.5));
    EXPECT_EQ(c.m_nScaledCenterX, 16 * 80);
    EXPECT_EQ(c.m_nScaledCenterY, 16 * 60);
    EXPECT_EQ(c.m_nScaledImageExtent, 16 * 160);
    EXPECT_DOUBLE_EQ(c.m_fCenterX, 80.0);
    EXPECT_EQ(c.m_nSizeShift, 15);
    // The last depth whose Q15 size stays below 2^31 / (2 * 16 * 80).
    const int limit = c.m_nFullPrecisionDepthLimit;
    EXPECT_LT(c.m_pSizeQ15[limit], 2147483647 / 2560);
    EXPECT_GE(c.m_pSizeQ15[limit + 1], 2147483647 / 2560);
    EXPECT_GT(limit, 400);
    EXPECT_LT(limit, 9999);
    // Odd sizes: the integer centre is the half size truncated.
    const LBSWorldPointConverter odd(161, 121, 1.0, 100);
    EXPECT_EQ(odd.m_nHalfWidth, 80);
    EXPECT_EQ(odd.m_nScaledCenterY, 960);
    EXPECT_DOUBLE_EQ(odd.m_fCenterX, 80.5);
}

TEST(LBSWorldPointConverter, TheCentreMapsToTheAxisAtEveryDepth) {
    const LBSWorldPointConverter c = MakeQqvga();
    for (int z = 0; z < c.m_nTableSize; ++z) {
        const LrnPoint centre{c.m_nScaledCenterX, c.m_nScaledCenterY, 16 * z};
        LrnPoint world{};
        ScaledProjectiveToWorldPointFX(world, centre, c);
        ASSERT_EQ(world, (LrnPoint{0, 0, 16 * z})) << z;
        LrnPoint back{};
        ScaledWorldToProjectivePointFX(back, world, c);
        ASSERT_EQ(back, centre) << z;
    }
}

TEST(LBSWorldPointConverter, OneProjectivePointToScaledWorld) {
    const LBSWorldPointConverter c = MakeQqvga();
    LrnPoint out{};
    OneProjectiveToScaledWorldPointFX(out, LrnPoint{80, 60, 2000}, c);
    EXPECT_EQ(out, (LrnPoint{0, 0, 32000}));
    OneProjectiveToScaledWorldPointFX(out, LrnPoint{81, 59, 2000}, c);
    const int32_t expected = static_cast<int32_t>(16.0 * c.m_pSize[2000]);
    EXPECT_EQ(out, (LrnPoint{expected, expected, 32000}));
    OneProjectiveToScaledWorldPointFX(out, LrnPoint{79, 61, 2000}, c);
    EXPECT_EQ(out, (LrnPoint{-expected, -expected, 32000}));  // truncated toward zero
    double world[3];
    OneProjectiveToWorldPoint(world, LrnPoint{81, 60, 2000}, c);
    EXPECT_DOUBLE_EQ(world[0], c.m_pSize[2000]);
    EXPECT_DOUBLE_EQ(world[1], 0.0);
    EXPECT_DOUBLE_EQ(world[2], 2000.0);
}

// Round trips over pixels inside and far outside the image (|offset| beyond
// 16 * width takes the coarse product) and depths on both sides of the
// full-precision limit.
TEST(LBSWorldPointConverter, ScaledRoundTripsOverAGrid) {
    const LBSWorldPointConverter c = MakeQqvga();
    const int limit = c.m_nFullPrecisionDepthLimit;
    const std::vector<int> depths = {400, 401, 1000, 2000, limit - 1, limit, limit + 1, 5000, 7777, 9999};
    // Scaled image coordinates; 16 * 160 = 2560 is the extent, the centre
    // is at 1280 (x) and 960 (y).
    const std::vector<int> xs = {-2400, -1283, -1, 0, 7, 1279, 1280, 1281, 2559, 3839, 3841, 4960};
    const std::vector<int> ys = {-2700, -1601, 0, 3, 959, 960, 961, 1919, 3521, 4641};
    int coarse = 0;
    for (int z : depths) {
        const double size = c.m_pSize[z];
        for (int x : xs) {
            for (int y : ys) {
                const LrnPoint p{x, y, 16 * z};
                coarse += (z >= limit || std::abs(x - 1280) >= 2560 || std::abs(960 - y) >= 2560) ? 1 : 0;
                LrnPoint w{};
                ScaledProjectiveToWorldPointFX(w, p, c);
                // Against the closed form, in 1/16 mm.
                ASSERT_NEAR(w.x, (x - 1280) * size, size / 4.0 + 1.0) << x << " " << y << " " << z;
                ASSERT_NEAR(w.y, (960 - y) * size, size / 4.0 + 1.0) << x << " " << y << " " << z;
                LrnPoint back{};
                ScaledWorldToProjectivePointFX(back, w, c);
                ASSERT_LE(std::abs(back.x - x), 2) << x << " " << y << " " << z;
                ASSERT_LE(std::abs(back.y - y), 2) << x << " " << y << " " << z;
                ASSERT_EQ(back.z, p.z);
                // World first: the image point is found to a sixteenth of a
                // pixel, so the world point comes back within one pixel's size.
                LrnPoint image{};
                ScaledWorldToProjectivePointFX(image, w, c);
                LrnPoint again{};
                ScaledProjectiveToWorldPointFX(again, image, c);
                ASSERT_NEAR(again.x, w.x, size + 2.0);
                ASSERT_NEAR(again.y, w.y, size + 2.0);
            }
        }
    }
    EXPECT_GT(coarse, 0);
}

TEST(LBSWorldPointConverter, UnscaledConversionsUseTheIntegerCentre) {
    const LBSWorldPointConverter c = MakeQqvga();
    const LrnPoint in[3] = {{80, 60, 1500}, {100, 20, 2000}, {3, 119, 3000}};
    LrnPoint world[3];
    ProjectiveToWorldPointFX(world, in, 3, c);
    EXPECT_EQ(world[0], (LrnPoint{0, 0, 1500}));
    EXPECT_EQ(world[1].x, (20 * c.m_pSizeQ15[2000]) >> 15);
    EXPECT_EQ(world[1].y, (40 * c.m_pSizeQ15[2000]) >> 15);
    EXPECT_EQ(world[2].x, (-77 * c.m_pSizeQ15[3000]) >> 15);
    LrnPoint back[3];
    WorldToProjectivePointFX(back, world, 3, c);
    for (int i = 0; i < 3; ++i) {
        EXPECT_LE(std::abs(back[i].x - in[i].x), 1) << i;
        EXPECT_LE(std::abs(back[i].y - in[i].y), 1) << i;
    }
    // The vector forms are the one-point forms, point by point.
    const LrnPoint scaled[2] = {{1000, 700, 30000}, {-500, 2000, 100000}};
    LrnPoint many[2];
    ScaledProjectiveToWorldPointVecFX(many, scaled, 2, c);
    LrnPoint images[2];
    ScaledWorldToProjectivePointVecFX(images, many, 2, c);
    for (int i = 0; i < 2; ++i) {
        LrnPoint one{};
        ScaledProjectiveToWorldPointFX(one, scaled[i], c);
        EXPECT_EQ(many[i], one);
        LrnPoint image{};
        ScaledWorldToProjectivePointFX(image, one, c);
        EXPECT_EQ(images[i], image);
    }
}

// A point without depth has no pixel size: it lands on the centre instead
// of dividing by zero.
TEST(LBSWorldPointConverter, APointWithoutDepthLandsOnTheCentre) {
    const LBSWorldPointConverter c = MakeQqvga();
    LrnPoint out{};
    ScaledWorldToProjectivePointFX(out, LrnPoint{5000, -300, 0}, c);
    EXPECT_EQ(out, (LrnPoint{1280, 960, 0}));
    LrnPoint image[1];
    const LrnPoint world[1] = {{12, 34, 0}};
    WorldToProjectivePointFX(image, world, 1, c);
    EXPECT_EQ(image[0], (LrnPoint{80, 60, 0}));
}

TEST(LBSWorldPointConverter, PushesAboutTheCentre) {
    struct Case {
        LrnPoint p;
        LrnPoint shift;
        int a;
        LrnPoint expected;
    };
    const int cx = 1280;
    const int cy = 960;
    const Case cases[] = {
        // a = 1024 and no shift: unchanged.
        {{1500, 700, 32000}, {0, 0, 0}, 1024, {1500, 700, 32000}},
        {{-37, 2999, 160000}, {0, 0, 0}, 1024, {-37, 2999, 160000}},
        // Twice the depth halves the offsets (arithmetic shift: -261/2 -> -131).
        {{1500, 700, 32000}, {0, 0, 32000}, 1024, {1390, 830, 64000}},
        {{1019, 1221, 32000}, {0, 0, 32000}, 1024, {1149, 1090, 64000}},
        // The shift's x and y are added after the scaling.
        {{1500, 700, 32000}, {16, -32, 32000}, 1024, {1406, 798, 64000}},
        // a scales as well: a = 512 at the same depth halves.
        {{1500, 700, 32000}, {0, 0, 0}, 512, {1390, 830, 32000}},
    };
    for (const Case& k : cases) {
        LrnPoint out{};
        PushPPtoDepthFX(out, k.p, k.shift, k.a, cx, cy);
        EXPECT_EQ(out, k.expected) << k.p.x << " " << k.p.y << " " << k.shift.z << " " << k.a;
        LrnPoint same{};
        ScaledPushPPtoDepthFX(same, k.p, k.shift, k.a, cx, cy);
        EXPECT_EQ(same, out);
    }
    // Back: the input loses the shift's x and y, then the depth comes back.
    LrnPoint in{1406, 798, 64000};
    LrnPoint back{};
    ScaledPushBackPPtoDepthFX(back, in, LrnPoint{16, -32, 32000}, 1024, cx, cy);
    EXPECT_EQ(in, (LrnPoint{1390, 830, 64000}));
    EXPECT_EQ(back, (LrnPoint{1500, 700, 32000}));
    // A push that lands on depth 0 divides by nothing.
    LrnPoint flat{};
    PushPPtoDepthFX(flat, LrnPoint{1500, 700, 32000}, LrnPoint{0, 0, -32000}, 1024, cx, cy);
    EXPECT_EQ(flat, (LrnPoint{1500, 700, 0}));
}

TEST(LBSWorldPointConverter, WorldPushesGoThroughTheImage) {
    const LBSWorldPointConverter c = MakeQqvga();
    LrnPoint world{};
    OneProjectiveToScaledWorldPointFX(world, LrnPoint{110, 30, 2000}, c);
    // No push: the world point comes back within the round trip's error.
    LrnPoint same{};
    ScaledPushWPtoDepthFX(same, world, LrnPoint{0, 0, 0}, 1024, c);
    EXPECT_NEAR(same.x, world.x, c.m_pSize[2000] + 2.0);
    EXPECT_NEAR(same.y, world.y, c.m_pSize[2000] + 2.0);
    EXPECT_EQ(same.z, world.z);
    // Pushed to 3000 mm keeping its pixel: the world offsets grow by 3/2.
    const LrnPoint shift{0, 0, 16 * 1000};
    const int a = 1024 * 3 / 2;
    LrnPoint pushed{};
    ScaledPushWPtoDepthFX(pushed, world, shift, a, c);
    EXPECT_EQ(pushed.z, 16 * 3000);
    EXPECT_NEAR(pushed.x, world.x * 1.5, 2.0 * c.m_pSize[3000] + 2.0);
    EXPECT_NEAR(pushed.y, world.y * 1.5, 2.0 * c.m_pSize[3000] + 2.0);
    // And back again with the inverse factor (1024^2 / a): the pixel is
    // kept, and the pushed-back image point comes out as well.
    LrnPoint backWorld{};
    LrnPoint backImage{};
    ScaledPuseBackWPtoDepthFX(backWorld, backImage, pushed, shift, 683, c);
    EXPECT_EQ(backImage.z, 16 * 2000);
    EXPECT_NEAR(backImage.x, 16 * 110, 4);
    EXPECT_NEAR(backImage.y, 16 * 30, 4);
    LrnPoint expectedWorld{};
    ScaledProjectiveToWorldPointFX(expectedWorld, backImage, c);
    EXPECT_EQ(backWorld, expectedWorld);
}

// One fake sensor at a time: it stands in for OpenNI2's calls.
TEST(LBSConverterFromNode, TablesForTheStreamsMaximumDepth) {
    vela_test::FakeSensor m_sensor;
    const auto c = LoadConverterData(m_sensor.m_node, 160, 120);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_nTableSize, 10002);
    EXPECT_EQ(c->m_nWidth, 160);
    EXPECT_EQ(c->m_nHeight, 120);
    // The node reports no field of view: the default one.
    EXPECT_DOUBLE_EQ(c->m_fBaseSize, 2.0 * std::tan(1.0226 * 0.5) / 160.0);

    // The largest maximum the stream can report still gets a table entry
    // for every depth.
    m_sensor.m_fake.SetProperty(m_sensor.m_stream, ONI_STREAM_PROPERTY_MAX_VALUE, static_cast<int32_t>(65535));
    const auto wide = LoadConverterData(m_sensor.m_node, 320, 240);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->m_nTableSize, 65537);
    EXPECT_GT(wide->m_pSizeQ15[65535], 0);
}

// A field of view so wide that the pixel sizes at the stream's farthest
// depth leave the fixed-point tables' 32 bits gives no converter, with the
// reason logged; one just inside still does.
TEST(LBSConverterFromNode, AFieldOfViewTheTablesCannotHoldGivesNoConverter) {
    vela_test::CapturingLogWriter writer;
    ASSERT_EQ(XN_STATUS_OK, writer.Register());
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
    struct Case {
        float fov;
        int maxDepth;
        bool made;
    };
    // At 160 pixels and 10001 mm the squares stay in 32 bits below
    // 2 atan(32.76), 3.0805 rad.
    const Case cases[] = {{1.0226f, 10000, true}, {3.08f, 10000, true}, {3.1f, 10000, false},
                          {3.1f, 100, true}, {2.9f, 65535, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fov);
        writer.Clear();
        vela_test::FakeSensor sensor;
        sensor.m_fake.SetProperty(sensor.m_stream, ONI_STREAM_PROPERTY_HORIZONTAL_FOV, c.fov);
        sensor.m_fake.SetProperty(sensor.m_stream, ONI_STREAM_PROPERTY_VERTICAL_FOV, 0.8f);
        sensor.m_fake.SetProperty(sensor.m_stream, ONI_STREAM_PROPERTY_MAX_VALUE, static_cast<int32_t>(c.maxDepth));
        const auto converter = LoadConverterData(sensor.m_node, 160, 120);
        EXPECT_EQ(c.made, converter != nullptr);
        if (c.made) {
            ASSERT_NE(nullptr, converter);
            const int last = converter->m_nTableSize - 1;
            EXPECT_GT(converter->m_pSizeQ15[last], 0);
            EXPECT_GT(converter->m_pSquaredSizeQ7[last], 0);
            EXPECT_TRUE(writer.m_entries.empty());
        } else {
            ASSERT_EQ(1u, writer.m_entries.size());
            EXPECT_EQ(XN_LOG_ERROR, writer.m_entries[0].nSeverity);
            EXPECT_NE(std::string::npos, writer.m_entries[0].strMessage.find("more than its fixed-point tables hold"))
                << writer.m_entries[0].strMessage;
        }
    }
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
}

TEST(LBSConverterFromNode, AStreamWithoutItsPropertiesGivesNoConverter) {
    struct Case {
        const char* name;
        int property;
        const char* message;
    };
    const Case cases[] = {
        {"no ZPPS", vela_test::FakeSensor::kZPPS, "GetProperty returned error\n"},
        {"no ZPD", vela_test::FakeSensor::kZPD, "GetProperty returned error\n"},
        {"no maximum", ONI_STREAM_PROPERTY_MAX_VALUE, ""},
    };
    for (const Case& k : cases) {
        vela_test::FakeSensor sensor;
        sensor.m_fake.FailProperty(sensor.m_stream, k.property);
        ::testing::internal::CaptureStderr();
        const auto c = LoadConverterData(sensor.m_node, 160, 120);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(c, nullptr) << k.name;
        EXPECT_EQ(err, k.message) << k.name;
    }
    // A maximum of 0 makes two-entry tables just as well.
    vela_test::FakeSensor m_sensor;
    m_sensor.m_fake.SetProperty(m_sensor.m_stream, ONI_STREAM_PROPERTY_MAX_VALUE, static_cast<int32_t>(0));
    EXPECT_EQ(LoadConverterData(m_sensor.m_node, 160, 120), nullptr);
    // A node without a stream has none of them.
    xn::DepthGenerator empty;
    EXPECT_EQ(LoadConverterData(empty, 160, 120), nullptr);
}

}  // namespace
