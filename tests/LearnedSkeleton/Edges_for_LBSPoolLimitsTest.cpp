// The learned path's edge detector where a frame needs more than its pools
// hold: random depths make about one edge per pixel and fill the 6000-edge
// pool; a user striped with depth steps every few columns makes long edges
// that fill the 15000-pixel slot. Building stops there, the later stages run
// on what was built, the result stays consistent, and nothing is read or
// written out of bounds (these tests run under AddressSanitizer too).

#include <gtest/gtest.h>

#include <random>

#include "LBSEdgeFrames.h"

namespace {

using lbs_test::LbsFrame;
using lbs_test::LbsHub;

constexpr XnLabel kLimitUser = 3;

struct NoisyUser : LbsFrame {
    explicit NoisyUser(unsigned seed) : LbsFrame(320, 240, 4000) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> depth(1000, 3000);
        for (int y = 2; y < 238; ++y) {
            for (int x = 2; x < 318; ++x) {
                SetDepth(x, y, static_cast<uint16_t>(depth(random)));
                SetLabel(x, y, kLimitUser);
            }
        }
    }
};

// Steps of 100 mm every three columns, from the image's left to its right
// side: about a hundred edges down the whole height.
struct StripedUser : LbsFrame {
    StripedUser() : LbsFrame(320, 240, 4000) {
        for (int y = 3; y < 237; ++y) {
            for (int x = 0; x < 320; ++x) {
                SetDepth(x, y, static_cast<uint16_t>(2000 + 100 * ((x / 3) % 2)));
                SetLabel(x, y, kLimitUser);
            }
        }
    }
};

// Runs the stages one by one so that what building left can be seen.
void RunStages(LbsHub& hub, const LbsFrame& frame, int referenceDepth) {
    LBSEdges& lbs = hub.Detector();
    hub.Feed(frame);
    ASSERT_TRUE(lbs.Prepare(frame.BoxOf(kLimitUser), frame.Labels(), kLimitUser, referenceDepth));
    lbs.UpdateThresholds();
    lbs.Derivate();
    lbs.NonMaximalSuppression();
    lbs.BuildEdges();
}

void RunRest(LBSEdges& lbs) {
    lbs.LinkEdges1();
    lbs.SplitMismatchedEdges();
    lbs.LinkEdges2();
    lbs.ArrangeEdges();
    lbs.Smoothing();
}

// Every pixel-map entry in the box is null or a raw pixel of this call at
// its own position.
void ExpectPixelMapOfThisCall(const LBSEdges& lbs) {
    const LBSEdges::PixelSlot& raw = lbs.m_pixelRing.GetPrevious(1);
    for (int y = lbs.m_nY0; y <= lbs.m_nY1; ++y) {
        for (int x = lbs.m_nX0; x <= lbs.m_nX1; ++x) {
            const EdgePixel* p = lbs.m_pixelMap(y, x);
            if (p == nullptr) {
                continue;
            }
            ASSERT_GE(p, raw.Elements());
            ASSERT_LT(p, raw.Elements() + raw.Size());
            ASSERT_EQ(p->position.x, x);
            ASSERT_EQ(p->position.y, y);
        }
    }
}

TEST(LBSEdgesPoolLimits, RandomDepthsFillTheEdgePool) {
    for (unsigned seed : {1u, 2u, 3u}) {
        LbsHub hub(QVGA);
        ASSERT_TRUE(hub.Ready());
        LBSEdges& lbs = hub.Detector();
        // A call before it fills the pixel map all over the box.
        hub.Run(StripedUser(), kLimitUser, 2000);
        const NoisyUser frame(seed);
        RunStages(hub, frame, 2000);
        EXPECT_EQ(lbs.m_edgePool.Size(), LBSEdges::kEdgeCapacity);
        EXPECT_LT(lbs.m_pixelRing.GetCurrent().Size(), LBSEdges::kPixelCapacity);
        EXPECT_TRUE(lbs.m_bPoolsFull);
        // Building stopped part way: the rest of the box has no pixels.
        EXPECT_EQ(lbs.m_pixelMap(lbs.m_nY1 - 1, lbs.m_nX1 - 1), nullptr);
        RunRest(lbs);
        ExpectPixelMapOfThisCall(lbs);
        lbs_test::ExpectArrangedEdges(lbs);
        // And a whole Update of the same frame, twice, through both slots.
        hub.Run(frame, kLimitUser, 2000);
        hub.Run(frame, kLimitUser, 2000);
        EXPECT_TRUE(lbs.m_bPoolsFull);
        lbs_test::ExpectArrangedEdges(lbs);
    }
}

TEST(LBSEdgesPoolLimits, LongEdgesFillThePixelSlot) {
    LbsHub hub(QVGA);
    ASSERT_TRUE(hub.Ready());
    LBSEdges& lbs = hub.Detector();
    const StripedUser frame;
    RunStages(hub, frame, 2000);
    EXPECT_EQ(lbs.m_pixelRing.GetCurrent().Size(), LBSEdges::kPixelCapacity);
    EXPECT_LT(lbs.m_edgePool.Size(), 1000);
    EXPECT_TRUE(lbs.m_bPoolsFull);
    RunRest(lbs);
    ExpectPixelMapOfThisCall(lbs);
    const int kept = lbs_test::ExpectArrangedEdges(lbs);
    EXPECT_GT(kept, 10000);
    hub.Run(frame, kLimitUser, 2000);
    hub.Run(frame, kLimitUser, 2000);
    lbs_test::ExpectArrangedEdges(lbs);
}

// A box reaching the image's last column and its first usable row (the
// user touches both): the last column is processed, and the box's first row
// gives its outline there (the inner rows' last pixels follow the
// horizontal jump alone, 0 where the image ends).
TEST(LBSEdgesPoolLimits, TheLastColumnOfTheImageIsProcessed) {
    for (Resolution level : {QQVGA, QVGA}) {
        LbsHub hub(level);
        ASSERT_TRUE(hub.Ready());
        LBSEdges& lbs = hub.Detector();
        const int w = g_nXRes[level];
        const int h = g_nYRes[level];
        LbsFrame frame(w, h, 3000);
        frame.Paint(w / 2, 1, w - 1, h - h / 4, 2000, kLimitUser);
        hub.Run(frame, kLimitUser, 2000);
        ASSERT_EQ(lbs.m_nX1, w - 1);
        const int y0 = lbs.m_nY0;
        ASSERT_EQ(y0, 1);
        EXPECT_EQ(lbs.m_verticalDerivative(y0, w - 1), 2000);
        EXPECT_EQ(lbs.m_classMap(y0, w - 1), 1);
        EXPECT_EQ(lbs.m_classMap(h / 2, w - 1), 0);
        // The image ends there: no outline down the last column.
        EXPECT_EQ(lbs.m_horizontalDerivative(h / 2, w - 1), 0);
        const EdgePixel* corner = lbs.m_pixelMap(y0, w - 1);
        ASSERT_NE(corner, nullptr);
        ASSERT_NE(corner->next, nullptr);
        EXPECT_EQ(corner->next->position.x, w - 1);
        lbs_test::ExpectArrangedEdges(lbs);
    }
}

}  // namespace
