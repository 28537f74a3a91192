#include "NACommon/Edges/NoiseModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EdgeFrames.h"

namespace {

TEST(NoiseModel, LevelsFromTheThreeFigures) {
    vela_test::EdgeHub hub(vela_test::EdgeHub::Tables::kClosedForm);
    ASSERT_TRUE(hub.Ready());
    // The hub makes converters up to its own 320x240 only.
    ASSERT_EQ(hub.Hub().m_pWorldPointConverters[VGA], nullptr);
    hub.Hub().m_pWorldPointConverters[VGA] = new WorldPointConverter<float>(hub.Sensor().m_node, 640, 480);
    const NAConversions& data = hub.Hub();

    // No noise at all: half a pixel of quantisation, nothing else.
    NoiseModel zero(&data, VGA, 2000.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(zero.pixelLevel, 0.5f);
    EXPECT_FLOAT_EQ(zero.pixelLevelTotal, 0.5f);
    EXPECT_EQ(zero.shiftLevel, 0.0f);
    EXPECT_EQ(zero.inverseImageSigma.z, std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(zero.inverseImageSigma.x, 2.0f);
    EXPECT_EQ(zero.worldSigma.z, 0.0f);

    NoiseModel qqvga(&data, QQVGA, 2000.0f, 0.0f, 4.0f, 0.0f);
    EXPECT_FLOAT_EQ(qqvga.pixelLevel, 1.5f);

    // Every member against its closed form.
    const float z = 2500.0f, a = 1.5f, b = 2.0f, c = 6.0f;
    NoiseModel model(&data, QVGA, z, a, b, c);
    const double k = data.m_pWorldPointConverters[QVGA]->m_fPixelSizeFactor;
    const double dsdz = data.DShiftDDepth(z);
    const double dzds = data.DDepthDShift(data.DepthToShift(z));
    const double pixel = 320.0 * b / 640.0 + 0.5;
    const double total = std::sqrt(pixel * pixel + std::pow(c / (z * k), 2));
    EXPECT_NEAR(model.pixelLevel, pixel, 1e-6);
    EXPECT_NEAR(model.shiftLevel, std::sqrt(a * a + std::pow(c * dsdz, 2)), 1e-5);
    EXPECT_NEAR(model.pixelLevelTotal, total, 1e-5);
    EXPECT_NEAR(model.imageSigma.y, total, 1e-5);
    EXPECT_NEAR(model.inverseImageSigma.y, 1.0 / total, 1e-5);
    EXPECT_NEAR(model.worldSigma.x, std::sqrt(std::pow(pixel * k * z, 2) + c * c), 1e-3);
    EXPECT_NEAR(model.worldSigma.z, std::sqrt(std::pow(a * dzds, 2) + c * c), 1e-3);
    EXPECT_GT(model.worldSigma.z, c);
}

TEST(NoiseModel, AFixedWorldNoiseCoversFewerPixelsFurtherAway) {
    vela_test::EdgeHub hub(vela_test::EdgeHub::Tables::kClosedForm);
    ASSERT_TRUE(hub.Ready());
    float previous = std::numeric_limits<float>::infinity();
    for (const float z : {500.0f, 1000.0f, 2000.0f, 4000.0f}) {
        NoiseModel model(&hub.Hub(), QQVGA, z, 0.0f, 0.0f, 10.0f);
        EXPECT_LT(model.pixelLevelTotal, previous) << z;
        EXPECT_GT(model.pixelLevelTotal, model.pixelLevel) << z;
        previous = model.pixelLevelTotal;
    }
}

TEST(NoiseModel, NoConverterChangesNothing) {
    vela_test::EdgeHub hub(vela_test::EdgeHub::Tables::kClosedForm);
    NoiseModel model;
    EXPECT_FALSE(model.Update(&hub.Hub(), INVALID, 2000.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(model.Update(nullptr, QQVGA, 2000.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(model.worldSigma.x, 0.0f);
}

}  // namespace
