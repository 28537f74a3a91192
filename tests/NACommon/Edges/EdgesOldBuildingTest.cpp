// Thresholds, jump maps, suppression and edge building on hand-made frames.
// Unless a case says otherwise the fake sensor's table has no depth/shift
// transition, so every reference depth compares depths (step 60 mm, half
// step 20 mm at 160x120).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "EdgeFrames.h"

namespace {

using vela_test::EdgeFrame;
using vela_test::EdgeHub;

// The torso: user 1 at 2000 mm before the wall.
void PaintTorso(EdgeFrame& frame) { frame.Paint(40, 30, 110, 90, 2000, 1); }

// The user's rectangle spans x 60..99, y 30..89 at 2000 mm against a wall at 4000 mm; each pixel
// on its outline must become a strong class-1 pixel, and each inside pixel stays without class or
// EdgePixel.
TEST(EdgesOldBuildingTest, UserBeforeAFarWallHasAStrongBorderAllRound) {
    auto hub = std::make_unique<EdgeHub>();
    ASSERT_TRUE(hub->Ready());
    EdgeFrame frame(4000);
    frame.Paint(60, 30, 99, 89, 2000, 1);
    hub->Build(frame, 1, 2000);
    EdgesOld& d = hub->Detector();
    // With the linear table and reference depth 2000 mm the stages compare depths, not shifts.
    EXPECT_FALSE(d.m_bUseShift);
    for (int y = 30; y <= 89; ++y) {
        for (int x = 60; x <= 99; ++x) {
            const bool onBorder = x == 60 || x == 99 || y == 30 || y == 89;
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            if (onBorder) {
                EXPECT_EQ(d.m_edgeClass(y, x), 1);
                ASSERT_NE(d.m_pixelMap(y, x), nullptr);
                EXPECT_TRUE(d.m_pixelMap(y, x)->strong);
                // The larger of the two directions is taken so that corners, which jump both ways,
                // and side pixels, which jump one way, are checked alike.
                const unsigned short jump = std::max(d.m_horizontalJump(y, x), d.m_verticalJump(y, x));
                // A jump out of the user's label is recorded as kBorderJump, not as the 2000 mm
                // between user and wall.
                EXPECT_EQ(jump, EdgesOld::kBorderJump);
            } else {
                EXPECT_EQ(d.m_edgeClass(y, x), 0);
                EXPECT_EQ(d.m_pixelMap(y, x), nullptr);
            }
        }
    }
    // Every built edge holds only strong pixels, all of this frame's slot.
    for (int e = 1; e < d.m_edgePool.Size(); ++e) {
        // The loop starts at slot 1 of the pool; each edge there must have as many strong pixels
        // as pixels.
        EXPECT_EQ(d.m_edgePool[e].strongCount, d.m_edgePool[e].length);
    }
}

struct BuildCase {
    const char* name;
    std::function<void(EdgeFrame&)> paint;
    std::function<void(const EdgesOld&)> check;
};

TEST(EdgesOldBuildingTest, JumpsClassesAndChains) {
    // Every case paints the torso first and its own change over it; one hub serves all cases, and
    // each Build feeds a fresh frame.
    const std::vector<BuildCase> cases = {
        {"a hand 100 mm before the torso has its edge on the hand's side",
         [](EdgeFrame& f) { f.Paint(60, 50, 70, 70, 1900, 1); },
         [](const EdgesOld& d) {
             // The hand spans x 60..70, y 50..70 at 1900 mm, and rows 51..69 leave out its top and
             // bottom rows. Edges fall on the hand's columns 60 and 70, not on torso columns 59
             // and 71, and both carry the 100 mm difference; farSideX points to the farther torso,
             // -1 on the left, +1 on the right.
             for (int y = 51; y < 70; ++y) {
                 EXPECT_EQ(d.m_edgeClass(y, 60), 1) << y;
                 EXPECT_EQ(d.m_edgeClass(y, 70), 1) << y;
                 EXPECT_EQ(d.m_edgeClass(y, 59), 0) << y;
                 EXPECT_EQ(d.m_edgeClass(y, 71), 0) << y;
                 EXPECT_EQ(d.m_horizontalJump(y, 60), 100) << y;
                 EXPECT_EQ(d.m_horizontalJump(y, 70), 100) << y;
                 ASSERT_NE(d.m_pixelMap(y, 60), nullptr);
                 EXPECT_TRUE(d.m_pixelMap(y, 60)->strong);
                 EXPECT_EQ(d.m_pixelMap(y, 60)->farSideX, -1) << y;
                 EXPECT_EQ(d.m_pixelMap(y, 70)->farSideX, 1) << y;
             }
         }},
        {"of two equal horizontal jumps only the end of the rise is a maximum",
         [](EdgeFrame& f) {
             // Torso at 2000 mm, column 60 at 1900 mm, columns from 61 at 1800 mm: the jumps at x
             // 60 and x 61 are both 100 mm, and suppression keeps only x 61.
             f.Paint(60, 31, 60, 89, 1900, 1);
             f.Paint(61, 31, 109, 89, 1800, 1);
         },
         [](const EdgesOld& d) {
             for (int y = 40; y < 80; ++y) {
                 EXPECT_EQ(d.m_horizontalJump(y, 60), 100);
                 EXPECT_EQ(d.m_horizontalJump(y, 61), 100);
                 EXPECT_EQ(d.m_edgeClass(y, 60), 0) << y;
                 EXPECT_EQ(d.m_edgeClass(y, 61), 1) << y;
             }
         }},
        {"a jump of exactly one step is strong",
         [](EdgeFrame& f) { f.Paint(70, 31, 109, 89, 1940, 1); },
         [](const EdgesOld& d) { EXPECT_EQ(d.m_edgeClass(60, 70), 1); }},
        {"a jump of one less is weak",
         [](EdgeFrame& f) { f.Paint(70, 31, 109, 89, 1941, 1); },
         [](const EdgesOld& d) {
             // Against 1940 mm the 60 mm difference equals the step and is strong; against 1941 mm
             // it is 59 mm, below the step but above the 20 mm half step, so the pixel is weak,
             // class 2.
             EXPECT_EQ(d.m_edgeClass(60, 70), 2);
             EXPECT_FALSE(d.m_pixelMap(60, 70)->strong);
         }},
        {"a neighbour a whole step away does not continue the chain",
         [](EdgeFrame& f) {
             // At x 70 rows 55 and 56 differ by 60 mm, a whole step, which breaks the chain; with
             // 1841 mm in the next case the 59 mm difference keeps both pixels in one edge.
             f.Paint(70, 31, 109, 55, 1900, 1);
             f.Paint(70, 56, 109, 89, 1840, 1);
         },
         [](const EdgesOld& d) { EXPECT_NE(d.m_pixelMap(55, 70)->edge, d.m_pixelMap(56, 70)->edge); }},
        {"a neighbour one less than a step away does",
         [](EdgeFrame& f) {
             f.Paint(70, 31, 109, 55, 1900, 1);
             f.Paint(70, 56, 109, 89, 1841, 1);
         },
         [](const EdgesOld& d) { EXPECT_EQ(d.m_pixelMap(55, 70)->edge, d.m_pixelMap(56, 70)->edge); }},
        {"strong and weak pixels side by side never share an edge",
         [](EdgeFrame& f) {
             // Rows 31..55 jump 100 mm from the torso and are strong; rows from 56 jump 30 mm,
             // above the half step and below the step, so they are weak.
             f.Paint(70, 31, 109, 55, 1900, 1);
             f.Paint(70, 56, 109, 89, 1970, 1);
         },
         [](const EdgesOld& d) {
             ASSERT_TRUE(d.m_pixelMap(55, 70)->strong);
             ASSERT_FALSE(d.m_pixelMap(56, 70)->strong);
             for (int e = 1; e < d.m_edgePool.Size(); ++e) {
                 const Edge& edge = d.m_edgePool[e];
                 // Each edge must be all weak or all strong.
                 EXPECT_TRUE(edge.strongCount == 0 || edge.strongCount == edge.length) << e;
             }
         }},
    };
    auto hub = std::make_unique<EdgeHub>();
    ASSERT_TRUE(hub->Ready());
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        EdgeFrame frame(4000);
        PaintTorso(frame);
        c.paint(frame);
        hub->Build(frame, 1, 2000);
        c.check(hub->Detector());
    }
}

TEST(EdgesOldBuildingTest, BoxOnTheImageAreasFirstRowHasNoSilhouetteThere) {
    auto hub = std::make_unique<EdgeHub>();
    ASSERT_TRUE(hub->Ready());
    EdgeFrame frame(4000);
    // The user reaches row 0, the image box's first row, so nothing lies above it: row 0 gets
    // neither vertical jump nor class, while the bottom row 50 and the left side at row 20 still
    // do.
    frame.Paint(60, 0, 99, 50, 2000, 1);
    hub->Build(frame, 1, 2000);
    const EdgesOld& d = hub->Detector();
    ASSERT_EQ(hub->Hub().ImageBox(QQVGA).min.y, 0);
    for (int x = 60; x <= 99; ++x) {
        EXPECT_EQ(d.m_verticalJump(0, x), 0) << x;
        EXPECT_EQ(d.m_edgeClass(0, x), 0) << x;
        EXPECT_EQ(d.m_edgeClass(50, x), 1) << x;
    }
    EXPECT_EQ(d.m_edgeClass(20, 60), 1);
}

TEST(EdgesOldBuildingTest, ReferenceDepthPastTheTransitionSwitchesToShifts) {
    auto hub = std::make_unique<EdgeHub>(EdgeHub::Tables::kTransitionAt5000);
    ASSERT_TRUE(hub->Ready());
    // Shifts grow by 1 per 20 mm from 5000 mm on: 60 mm first span less
    // than the 6-unit shift step from 4985 mm.
    EXPECT_EQ(hub->Detector().m_nShiftStep, 6);
    ASSERT_EQ(hub->Detector().m_nTransitionDepth, 5045);
    EdgeFrame frame(9000);
    frame.Paint(60, 30, 99, 89, 5100, 1);
    // Shifts are used only once the reference depth passes the transition by more than 200 mm:
    // exactly 5245 still compares depths with step 60, and 5246 switches to shifts with step 6 and
    // half step 2.
    hub->Build(frame, 1, 200 + 5045);
    EXPECT_FALSE(hub->Detector().m_bUseShift);
    EXPECT_EQ(hub->Detector().m_nStep, 60);
    hub->Build(frame, 1, 200 + 5045 + 1);
    EXPECT_TRUE(hub->Detector().m_bUseShift);
    EXPECT_EQ(hub->Detector().m_nStep, 6);
    EXPECT_EQ(hub->Detector().m_nHalfStep, 2);
    // The user's left side at row 60 is still a strong edge in shift mode.
    EXPECT_EQ(hub->Detector().m_edgeClass(60, 60), 1);
}

TEST(EdgesOldBuildingTest, TransitionWhereTheTableEndsOrAtItsLargestDepth) {
    {
        // Shifts = depth / 5 up to 10000 mm and 0 beyond: the table's end
        // is the first place where 60 mm span less than 6 shift units.
        auto hub = std::make_unique<EdgeHub>();
        ASSERT_TRUE(hub->Ready());
        EXPECT_EQ(hub->Detector().m_nTransitionDepth, 9941 + 60);
    }
    {
        // A table that no depth passes: the stages compare depths at every
        // depth the table holds.
        vela_test::FakeSensor sensor;
        NACommonData hub;
        ASSERT_TRUE(hub.InitConversions(sensor.m_node, QVGA));
        // InitConversions fills the hub's tables for QVGA; the loop then overwrites depth-to-shift
        // before the detector's Initialize, whose transition depth is checked against this table.
        for (uint32_t d = 0; d < hub.m_nDepthTableCapacity; ++d) {
            // Every 60 mm span covers 12 shift units, never less than the 6-unit step, so the
            // transition falls on the table's last entry.
            hub.m_pDepthToShift[d] = static_cast<uint16_t>(d / 5 + 1);
        }
        EdgesOld detector(QQVGA);
        ASSERT_TRUE(detector.Initialize(&hub));
        EXPECT_EQ(detector.m_nTransitionDepth, hub.m_nDepthTableCapacity - 1);
        EXPECT_GE(detector.m_nTransitionDepth, 9999);
    }
}

TEST(EdgesOldBuildingTest, BorderFlagsFollowTheBox) {
    struct Case {
        Box2D<int> box;
        bool border, top, side;
    };
    // A box with min.y up to 3 touches the top, with min.x up to 3 or max.x from 156 a side, and
    // with max.y from 116 the bottom, which sets only the border flag; 4 and 115 touch nothing.
    const Case cases[] = {
        {Box2D<int>(50, 0, 90, 60), true, true, false},
        {Box2D<int>(50, 3, 90, 60), true, true, false},
        {Box2D<int>(50, 4, 90, 60), false, false, false},
        {Box2D<int>(3, 20, 90, 60), true, false, true},
        {Box2D<int>(4, 20, 155, 60), false, false, false},
        {Box2D<int>(50, 20, 156, 60), true, false, true},
        {Box2D<int>(50, 20, 90, 116), true, false, false},
        {Box2D<int>(50, 20, 90, 115), false, false, false},
    };
    auto hub = std::make_unique<EdgeHub>();
    ASSERT_TRUE(hub->Ready());
    EdgeFrame frame(4000);
    PaintTorso(frame);
    // The frame is fed once; every box then updates on the same depth data.
    hub->Feed(frame);
    EdgesOld& d = hub->Detector();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.box);
        // Update returns true for each of these non-empty boxes.
        EXPECT_TRUE(d.Update(c.box, frame.Labels(), 1, 2000));
        EXPECT_EQ(d.m_bTouchesBorder, c.border);
        EXPECT_EQ(d.m_bTouchesTop, c.top);
        EXPECT_EQ(d.m_bTouchesSide, c.side);
    }
}

TEST(EdgesOldBuildingTest, AnEmptyBoxLeavesThePreviousResult) {
    auto hub = std::make_unique<EdgeHub>();
    ASSERT_TRUE(hub->Ready());
    EdgeFrame frame(4000);
    PaintTorso(frame);
    hub->Build(frame, 1, 2000);
    EdgesOld& d = hub->Detector();
    const int edges = d.m_edgePool.Size();
    EdgePixel* corner = d.m_pixelMap(30, 40);
    ASSERT_NE(corner, nullptr);
    // Min at INT_MAX and max at INT_MIN is the empty box, as BoxOf gives for a missing label;
    // Update returns false and leaves the pool and pixel map of the last Build, but the border
    // flag is cleared.
    EXPECT_FALSE(d.Update(Box2D<int>(2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1), frame.Labels(), 1, 0));
    EXPECT_EQ(d.m_edgePool.Size(), edges);
    EXPECT_EQ(d.m_pixelMap(30, 40), corner);
    EXPECT_FALSE(d.m_bTouchesBorder);
}

// The slots an earlier frame's pixels lived in are reused, so none of them
// may be found again: not after a frame without depth, nor where a later box
// no longer reaches.
TEST(EdgesOldBuildingTest, PixelsOfAnEarlierFrameAreNotFoundAgain) {
    struct Case {
        const char* name;
        Box2D<int> box;
        int referenceDepth;
    };
    const std::vector<Case> cases = {
        {"reference depth 0 in the same box", Box2D<int>(40, 30, 110, 90), 0},
        {"a box short of the torso's left side", Box2D<int>(60, 30, 110, 90), 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto hub = std::make_unique<EdgeHub>();
        ASSERT_TRUE(hub->Ready());
        EdgeFrame frame(4000);
        PaintTorso(frame);
        hub->Run(frame, 1, 2000);
        EdgesOld& d = hub->Detector();
        const Vector2D<float> leftSide(40.0f, 60.0f);
        // After the first full run the torso's left side at x 40 yields an edge pixel near (40,
        // 60).
        ASSERT_NE(d.ClosestEdgePixel(leftSide), nullptr);
        hub->Feed(frame);
        // Reference depth 0 must leave no pixel anywhere; a box starting at x 60 must leave none
        // outside it, though the map cells there held pixels of the first frame.
        ASSERT_TRUE(d.Update(c.box, frame.Labels(), 1, c.referenceDepth));
        EXPECT_EQ(d.ClosestEdgePixel(leftSide), nullptr);
        int stale = 0;
        for (int y = 0; y < EdgeFrame::kHeight; ++y) {
            for (int x = 0; x < EdgeFrame::kWidth; ++x) {
                const bool inBox = x >= c.box.min.x && x <= c.box.max.x && y >= c.box.min.y && y <= c.box.max.y;
                // A cell counts as stale where no pixel may remain but the map still holds one.
                stale += (c.referenceDepth == 0 || !inBox) && d.m_pixelMap(y, x) != nullptr;
            }
        }
        EXPECT_EQ(stale, 0);
    }
}

TEST(EdgesOldBuildingTest, APyramidThatCannotSupplyTheLevelStopsTheProcess) {
    auto hub = std::make_unique<EdgeHub>();
    ASSERT_TRUE(hub->Ready());
    EdgeFrame frame(4000);
    PaintTorso(frame);
    hub->Feed(frame);
    // ResetMapExist marks the current shift pyramid's maps as absent, so Update cannot get its
    // level and the process exits with code 1 and the message.
    hub->Hub().m_shiftPyramids.GetCurrent().ResetMapExist();
    EXPECT_EXIT(hub->Detector().Update(frame.BoxOf(1), frame.Labels(), 1, 2000), ::testing::ExitedWithCode(1),
                "Pyramid is not up to date.");
}

}  // namespace
