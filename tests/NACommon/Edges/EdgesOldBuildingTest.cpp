// Thresholds, jump maps, suppression and edge building on hand-made frames.

#include <gtest/gtest.h>

#include <memory>

#include "EdgeFrames.h"

namespace {

using vela_test::EdgeFrame;
using vela_test::EdgeHub;

TEST(EdgesOldBuildingTest, UserBeforeAFarWallHasAStrongBorderAllRound) {
    auto hub = std::make_unique<EdgeHub>();
    ASSERT_TRUE(hub->Ready());
    EdgeFrame frame(4000);
    frame.Paint(60, 30, 99, 89, 2000, 1);
    hub->Run(frame, 1, 2000);
    EdgesOld& d = hub->Detector();
    EXPECT_FALSE(d.m_bUseShift);
    for (int y = 30; y <= 89; ++y) {
        for (int x = 60; x <= 99; ++x) {
            const bool onBorder = x == 60 || x == 99 || y == 30 || y == 89;
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            if (onBorder) {
                EXPECT_EQ(d.m_edgeClass(y, x), 1);
                ASSERT_NE(d.m_pixelMap(y, x), nullptr);
                EXPECT_TRUE(d.m_pixelMap(y, x)->strong);
                const unsigned short jump = std::max(d.m_horizontalJump(y, x), d.m_verticalJump(y, x));
                EXPECT_EQ(jump, EdgesOld::kBorderJump);
            } else {
                EXPECT_EQ(d.m_edgeClass(y, x), 0);
                EXPECT_EQ(d.m_pixelMap(y, x), nullptr);
            }
        }
    }
}

}  // namespace
