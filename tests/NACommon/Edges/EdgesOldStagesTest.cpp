// The whole frame: linking, splitting, arranging, smoothing and straight
// segments after edge building, on hand-made frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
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
    // The nearest kept pixel: the border's, never one of the raw map's; none
    // far off, whatever the coordinates.
    const EdgePixel* nearest = d.ClosestEdgePixel(Vector2D<float>(58.6f, 50.2f));
    ASSERT_NE(nearest, nullptr);
    EXPECT_GE(nearest, border.first);
    EXPECT_LE(nearest, border.last);
    EXPECT_EQ(nearest->position.x, 60);
    EXPECT_EQ(nearest->position.y, 50);
    EXPECT_EQ(d.ClosestEdgePixel(Vector2D<float>(80.0f, 60.0f)), nullptr);
    for (const float far : {1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(d.ClosestEdgePixel(Vector2D<float>(far, 50.0f)), nullptr);
        EXPECT_EQ(d.ClosestEdgePixel(Vector2D<float>(60.0f, far)), nullptr);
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

namespace {

// Steps inside the user's body that end inside it (the farther side fades
// to the nearer one over 10 pixels, so that the step ends without turning):
// a straight one along a row, and an L along a row and down a column. The
// edges are open; the straight one is one segment, the L two connected ones
// whose cut, the corner pixel, belongs to the second; arc lengths rise by
// about a pixel's width (13 mm at 1900 mm) along each run.
TEST(EdgesOldStagesTest, StepsInsideTheBodyGiveOneSegmentPerStraightRun) {
    struct Case {
        const char* name;
        bool turnsDown;  // the near side's right end turns down at column 94
    };
    for (const Case c : {Case{"straight", false}, Case{"L", true}}) {
        SCOPED_TRACE(c.name);
        auto hub = std::make_unique<EdgeHub>(EdgeHub::Tables::kClosedForm);
        ASSERT_TRUE(hub->Ready());
        EdgeFrame frame(4000);
        frame.Paint(20, 10, 139, 109, 1900, 1);
        for (int y = 10; y <= 109; ++y) {
            for (int x = 20; x <= 139; ++x) {
                const bool far = y < 60 || (c.turnsDown && x > 94);
                const int fadeX = x < 65 ? 65 - x : (!c.turnsDown && x > 94 ? x - 94 : 0);
                const int fadeY = y > 90 ? y - 90 : 0;
                if (far) {
                    frame.SetDepth(x, y, static_cast<uint16_t>(std::max(1900, 2000 - 10 * (fadeX + fadeY))));
                }
            }
        }
        hub->Run(frame, 1, 2000);
        const EdgesOld& d = hub->Detector();
        ASSERT_NO_FATAL_FAILURE(ExpectConsistent(d));
        const Edge* step = nullptr;
        for (int e = 1; e < d.m_edgePool.Size(); ++e) {
            if (!d.m_edgePool[e].cyclic) {
                ASSERT_EQ(step, nullptr) << "a second open edge";
                step = &d.m_edgePool[e];
            }
        }
        ASSERT_NE(step, nullptr);
        EXPECT_GE(step->length, c.turnsDown ? 60 : 40);
        std::vector<const StraightSegment*> runs;
        for (const StraightSegment* s = d.m_segmentPool.Elements(); s < d.m_pSegmentsEnd; ++s) {
            if (s->edge == step) {
                runs.push_back(s);
            }
        }
        ASSERT_EQ(runs.size(), c.turnsDown ? 2u : 1u);
        EXPECT_EQ(runs.front()->endPixels[0], step->first);
        EXPECT_EQ(runs.back()->endPixels[1], step->last);
        if (c.turnsDown) {
            EXPECT_EQ(runs[1]->previous, runs[0]);
            const EdgePixel* corner = runs[0]->endPixels[1];
            EXPECT_EQ(corner, runs[1]->endPixels[0]);
            EXPECT_EQ(corner->segment, runs[1]);
            EXPECT_NEAR(corner->position.x, 94, 1);
            EXPECT_NEAR(corner->position.y, 60, 1);
        }
        const float pixelMm = 1900.0f * d.m_pConverter->m_fPixelSizeFactor;
        for (const EdgePixel* p = step->first + 1; p <= step->last; ++p) {
            const float rise = p->arcLength - (p - 1)->arcLength;
            EXPECT_GT(rise, 0.5f * pixelMm) << p->position.x << "," << p->position.y;
            EXPECT_LT(rise, 1.5f * pixelMm) << p->position.x << "," << p->position.y;
        }
    }
}

}  // namespace
