#include "NACommon/Edges/NoiseModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "../../OSLayer/XnLogTestWriter.h"
#include "EdgeFrames.h"
#include "NACommon/Edges/ChainConnector.h"
#include "NACommon/Edges/StraightSegments.h"
#include "OSLayer/XnLog.h"

namespace {

TEST(NoiseModel, LevelsFromTheThreeFigures) {
    vela_test::EdgeHub hub(vela_test::EdgeHub::Tables::kClosedForm);
    ASSERT_TRUE(hub.Ready());
    // The hub makes converters up to its own 320x240 only.
    ASSERT_EQ(hub.Hub().m_pWorldPointConverters[VGA], nullptr);
    hub.Hub().m_pWorldPointConverters[VGA] = new WorldPointConverter<float>(hub.Sensor().m_node, 640, 480);
    const NAConversions& data = hub.Hub();

    // No noise at all: half a pixel of quantisation, nothing else; the
    // shift level of 0 has no inverse and weighs nothing.
    NoiseModel zero;
    EXPECT_FALSE(zero.Update(&data, VGA, 2000.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(zero.pixelLevel, 0.5f);
    EXPECT_FLOAT_EQ(zero.pixelLevelTotal, 0.5f);
    EXPECT_EQ(zero.shiftLevel, 0.0f);
    EXPECT_EQ(zero.inverseImageSigma.z, 0.0f);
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

// A level of 0, or one whose inverse leaves the float range, would weigh
// every point of a chain by infinity: the model fails with the levels
// logged, and the chain's simplification is refused rather than reported
// done over points that are all infinities and NaNs.
TEST(NoiseModel, ALevelWithoutInverseFailsTheModelAndItsChain) {
    vela_test::EdgeHub hub(vela_test::EdgeHub::Tables::kClosedForm);
    ASSERT_TRUE(hub.Ready());
    vela_test::CapturingLogWriter writer;
    ASSERT_EQ(XN_STATUS_OK, writer.Register());
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
    // A straight run of chain points at 2000 mm.
    const uint16_t shift = static_cast<uint16_t>(std::lround(hub.Hub().DepthToShift(2000.0f)));
    std::vector<ChainPointInfo> infos(12);
    std::vector<PointChain> points(12);
    for (int i = 0; i < 12; ++i) {
        infos[i].x = static_cast<float>(40 + i);
        infos[i].y = 30.0f;
        infos[i].shift = shift;
        infos[i].depth = 2000.0f;
        points[i].x = 40 + i;
        points[i].y = 30;
        points[i].info = &infos[i];
    }
    PointChainsCollection chains;
    chains.Add(points.data(), 12);
    struct Case {
        float shiftNoise, pixelNoise, depthNoise, depth;
        bool usable;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 5.0f, 2000.0f, true},
        {0.0f, 1.0f, 0.0f, 2000.0f, false},   // no shift noise
        {1e-30f, 1.0f, 0.0f, 2000.0f, false},  // an inverse beyond the float range
        {1.0f, 1.0f, 5.0f, 0.0f, false},       // no depth: an infinite pixel level
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shiftNoise);
        writer.Clear();
        NoiseModel model;
        EXPECT_EQ(c.usable, model.Update(&hub.Hub(), QQVGA, c.depth, c.shiftNoise, c.pixelNoise, c.depthNoise));
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_TRUE(std::isfinite(model.inverseImageSigma[axis])) << axis;
        }
        EXPECT_EQ(c.usable ? 0u : 1u, writer.m_entries.size());
        infos[6].depth = c.depth;
        StraightSegments segments(64);
        EXPECT_EQ(c.usable, segments.Create(&hub.Hub(), chains[0], 160, 120, true, c.shiftNoise, c.pixelNoise,
                                            c.depthNoise));
        EXPECT_EQ(c.usable ? 2 : 0, segments.KeptIndices().Size()) << "one straight piece, its two ends";
    }
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
}

TEST(NoiseModel, NoConverterChangesNothing) {
    vela_test::EdgeHub hub(vela_test::EdgeHub::Tables::kClosedForm);
    NoiseModel model;
    EXPECT_FALSE(model.Update(&hub.Hub(), INVALID, 2000.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(model.Update(nullptr, QQVGA, 2000.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(model.worldSigma.x, 0.0f);
}

}  // namespace
