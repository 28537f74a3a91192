// The whole frame: linking, splitting, arranging, smoothing and straight
// segments after edge building, on hand-made frames.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "EdgeFrames.h"
#include "EdgesOldChecks.h"
#include "HeapInUse.h"

namespace {

using vela_test::EdgeFrame;
using vela_test::EdgeHub;
using vela_test::ExpectConsistent;

TEST(EdgesOldStagesTest, RectangleBeforeAWallIsOneClosedStrongEdgeCutAtItsCorners) {
    auto hub = std::make_unique<EdgeHub>(EdgeHub::Tables::kClosedForm);
    ASSERT_TRUE(hub->Ready());
    ASSERT_GT(hub->Detector().m_nTransitionDepth, 2000 - 200);  // depths are compared
    EdgeFrame frame(4000);
    frame.Paint(60, 30, 99, 89, 2000, 1);
    hub->Run(frame, 1, 2000);
    const EdgesOld& d = hub->Detector();
    ExpectConsistent(d);
    ASSERT_EQ(d.m_edgePool.Size(), 2);
    const Edge& border = d.m_edgePool[1];
    EXPECT_TRUE(border.cyclic);
    EXPECT_TRUE(border.IsStrong());
    EXPECT_EQ(border.length, 2 * (40 + 60) - 4);
    // Four sides, the start of the cycle possibly splitting one of them.
    EXPECT_GE(d.SegmentCount(), 4);
    EXPECT_LE(d.SegmentCount(), 5);
    // Arc lengths run once round the border (200 pixels of about 14 mm),
    // each pixel projected onto its own segment: at a corner a pixel may
    // fall back by about one pixel.
    const float pixelMm = 2000.0f * d.m_pConverter->m_fPixelSizeFactor;
    for (const EdgePixel* p = border.first; p <= border.last; ++p) {
        EXPECT_NE(p->segment, nullptr);
        if (p > border.first) {
            EXPECT_GT(p->arcLength, (p - 1)->arcLength - 1.5f * pixelMm);
        }
    }
    EXPECT_NEAR(border.first->arcLength, 0.0f, pixelMm);
    EXPECT_NEAR(border.last->arcLength, 195.0f * pixelMm, 4.0f * pixelMm);
    for (const StraightSegment* s = d.m_segmentPool.Elements(); s < d.m_pSegmentsEnd; ++s) {
        EXPECT_TRUE(s->strong);
        EXPECT_NEAR(s->GetStart().z, 2000.0f, 30.0f);
    }
}

}  // namespace

namespace {

// Frames that need more pixels or edges than the detector holds: the pools
// stop filling, nothing is written past them (the sanitizer build checks
// that), nothing is allocated, and what was kept is consistent.
TEST(EdgesOldStagesTest, FramesBeyondThePoolsKeepWhatFits) {
    struct Case {
        const char* name;
        std::function<void(EdgeFrame&, std::mt19937&)> paint;
    };
    const std::vector<Case> cases = {
        {"checkerboard silhouette",
         [](EdgeFrame& f, std::mt19937&) {
             for (int y = 0; y < EdgeFrame::kHeight; ++y) {
                 for (int x = 0; x < EdgeFrame::kWidth; ++x) {
                     f.SetDepth(x, y, 2000);
                     f.SetLabel(x, y, (x + y) % 2 == 0 ? 1 : 0);
                 }
             }
         }},
        {"every pixel a step from its neighbours",
         [](EdgeFrame& f, std::mt19937&) {
             for (int y = 0; y < EdgeFrame::kHeight; ++y) {
                 for (int x = 0; x < EdgeFrame::kWidth; ++x) {
                     f.SetDepth(x, y, static_cast<uint16_t>(1500 + 100 * ((x + 3 * y) % 5)));
                     f.SetLabel(x, y, 1);
                 }
             }
         }},
        {"noisy depth, all one user",
         [](EdgeFrame& f, std::mt19937& random) {
             std::uniform_int_distribution<int> depth(800, 3000);
             for (int y = 0; y < EdgeFrame::kHeight; ++y) {
                 for (int x = 0; x < EdgeFrame::kWidth; ++x) {
                     f.SetDepth(x, y, static_cast<uint16_t>(depth(random)));
                     f.SetLabel(x, y, 1);
                 }
             }
         }},
        {"noisy depth and labels",
         [](EdgeFrame& f, std::mt19937& random) {
             std::uniform_int_distribution<int> depth(0, 4000);
             std::bernoulli_distribution user(0.6);
             for (int y = 0; y < EdgeFrame::kHeight; ++y) {
                 for (int x = 0; x < EdgeFrame::kWidth; ++x) {
                     f.SetDepth(x, y, static_cast<uint16_t>(depth(random)));
                     f.SetLabel(x, y, user(random) ? 1 : 0);
                 }
             }
         }},
    };
    auto hub = std::make_unique<EdgeHub>();
    ASSERT_TRUE(hub->Ready());
    std::mt19937 random(5);
    const EdgesOld& d = hub->Detector();
    for (const Case& c : cases) {
        for (int seed = 0; seed < 3; ++seed) {
            SCOPED_TRACE(::testing::Message() << c.name << " seed " << seed);
            EdgeFrame frame(2000);
            c.paint(frame, random);
            hub->Feed(frame);
            const long heap = vela_test::HeapInUse();
            hub->Detector().Update(frame.BoxOf(1), frame.Labels(), 1, 2000);
            EXPECT_EQ(vela_test::HeapInUse(), heap);
            EXPECT_TRUE(d.m_bPoolsFull);
            EXPECT_LE(d.m_edgePool.Size(), EdgesOld::kEdgeCapacity);
            EXPECT_LE(d.m_pixelSlots.GetCurrent().Size(), EdgesOld::kPixelCapacity);
            EXPECT_LE(d.SegmentCount(), EdgesOld::kSegmentCapacity);
            ExpectConsistent(d);
        }
    }
}

}  // namespace
