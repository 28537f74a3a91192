// The noise levels the detector sets for a frame from the user's reference
// depth, which the straight segments are judged by.

#include <gtest/gtest.h>

#include <memory>

#include "EdgeFrames.h"

namespace {

using vela_test::EdgeFrame;
using vela_test::EdgeHub;
using vela_test::FakeSensor;

// The fake sensor's closed forms: a pixel of 7.013 mm per metre of depth at
// 160x120, and shift(z) = D - E / z with E = 86372.36 P. The pixel noise is
// 1.5 pixels widened by 40 mm at the depth; the shift noise joins
// s0 = (P / 4) 3 (whole quarters: 3 for P = 6) with the whole shift units
// that 80 mm deeper adds; the depth noise is what that many shift units
// deeper means in millimetres.
TEST(EdgesOldNoiseTest, NoiseLevelsFollowTheReferenceDepthAndTheSensor) {
    struct Case {
        int paramCoeff;
        int referenceDepth;
        float pixel, shift, depth;  // pixels, shift units, mm
    };
    const Case cases[] = {
        {4, 1000, 5.8974f, 25.1794f, 78.61f},  // 25 shift units over 80 mm
        {4, 2000, 3.2222f, 6.7082f, 80.80f},   // 6
        {4, 3000, 2.4216f, 3.6056f, 96.96f},   // 2 (2.99 truncated)
        {4, 4000, 2.0696f, 3.1623f, 152.01f},  // 1
        {6, 2000, 3.2222f, 9.4868f, 76.01f},   // s0 3, 9
        {8, 2000, 3.2222f, 14.3178f, 86.47f},  // s0 6, 13
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "coefficient " << c.paramCoeff << ", " << c.referenceDepth << " mm");
        auto hub = std::make_unique<EdgeHub>();
        hub->Sensor().SetInt(FakeSensor::kParamCoeff, c.paramCoeff);
        ASSERT_TRUE(hub->Hub().InitConversions(hub->Sensor().m_node, QVGA));
        ASSERT_TRUE(hub->Detector().Initialize(&hub->Hub()));
        EdgeFrame frame(4000);
        frame.Paint(60, 30, 99, 89, static_cast<uint16_t>(c.referenceDepth), 1);
        hub->Build(frame, 1, c.referenceDepth);
        const EdgesOld& d = hub->Detector();
        EXPECT_NEAR(d.m_fPixelNoise, c.pixel, 1e-4f);
        EXPECT_NEAR(d.m_fShiftNoise, c.shift, 1e-4f);
        EXPECT_NEAR(d.m_fDepthNoise, c.depth, 0.02f);
        const float expected[6] = {c.pixel, c.pixel, c.shift, 1.0f / c.pixel, 1.0f / c.pixel, 1.0f / c.shift};
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(d.m_noise[i], expected[i], 1e-4f) << i;
        }
        // A frame without a reference depth keeps the levels.
        hub->Build(frame, 1, 0);
        EXPECT_EQ(d.m_fPixelNoise, d.m_noise[0]);
        EXPECT_NEAR(d.m_fPixelNoise, c.pixel, 1e-4f);
        EXPECT_NEAR(d.m_fShiftNoise, c.shift, 1e-4f);
        EXPECT_NEAR(d.m_fDepthNoise, c.depth, 0.02f);
    }
}

}  // namespace
