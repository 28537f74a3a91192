// The later stages one at a time, on edges laid by hand into the detector's
// own pools (the detector set up on a hub, so that its conversions are real).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "EdgeFrames.h"
#include "EdgesOldChecks.h"

namespace {

using vela_test::EdgeHub;

// A pixel laid by hand: its image position, whether it is strong, and the direction of its far
// side, which splitting compares along the edge.
struct HandPixel {
    int x, y;
    bool strong;
    int farSideX, farSideY;
};

// Lays edges into the detector as edge building would leave them.
class HandEdges {
public:
    // Constructing one clears whatever an earlier HandEdges on the same detector laid, so Edge
    // references taken before it no longer name those edges. Slot 0 of the edge pool gets a
    // placeholder edge with id 0, which is why real edges start at index 1 here and in ValidEdges.
    // The noise levels are all set to 1 so the stages do not depend on a reference depth.
    explicit HandEdges(EdgesOld& detector) : m_d(detector) {
        m_d.m_edgePool.Clear();
        m_d.m_edgePool.Push()->Init(0, nullptr);
        m_d.m_edgeList.Clear();
        m_d.m_pixelSlots.Push().Clear();
        m_d.m_bUseShift = false;
        m_d.m_nDoubleStep2 = 120 * 120;
        for (int i = 0; i < 6; ++i) {
            m_d.m_noise[i] = 1.0f;
        }
    }
    // The id is the pool size before the push, so each edge's id equals its index in m_edgePool.
    // Every pixel gets depth coordinate `shift` (400 by default) and a world point converted at
    // QQVGA. Its curvature is zeroed, which smoothing can later overwrite.
    Edge& Add(const std::vector<HandPixel>& pixels, int shift = 400) {
        const int id = m_d.m_edgePool.Size();
        Edge* edge = m_d.m_edgePool.Push();
        edge->Init(id, nullptr);
        m_d.m_edgeList.Push(edge);
        for (const HandPixel& h : pixels) {
            EdgePixel* p = m_d.m_pixelSlots.GetCurrent().Push();
            const Vector3D<int> position(h.x, h.y, shift);
            p->Init(position, m_d.m_pCommonData->ShiftToDepth(QQVGA, Vector3D<float>(position)), h.strong);
            p->farSideX = h.farSideX;
            p->farSideY = h.farSideY;
            p->curvature = 0.0f;
            edge->PushBack(p);
        }
        return *edge;
    }

private:
    EdgesOld& m_d;
};

// A run along a row, far side below.
std::vector<HandPixel> Row(int x0, int y, int n, bool strong, int farSideY = 1) {
    std::vector<HandPixel> pixels;
    for (int i = 0; i < n; ++i) {
        pixels.push_back({x0 + i, y, strong, 0, farSideY});
    }
    return pixels;
}

// Skips index 0, the placeholder edge.
int ValidEdges(const EdgesOld& d) {
    int n = 0;
    for (int e = 1; e < d.m_edgePool.Size(); ++e) {
        n += d.m_edgePool[e].valid ? 1 : 0;
    }
    return n;
}

// Each test gets a new hub with closed-form tables; a failed Ready() in SetUp stops the test
// before its body runs.
class EdgesOldStageUnitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_hub = std::make_unique<EdgeHub>(EdgeHub::Tables::kClosedForm);
        ASSERT_TRUE(m_hub->Ready());
    }
    EdgesOld& D() { return m_hub->Detector(); }
    // The stages after linking and splitting, at 2000 mm.
    void ArrangeSmoothAndCut() {
        D().ArrangeEdges();
        D().m_nReferenceDepth = 2000;
        D().Smoothing();
        D().CreateStraightSegments();
    }

    std::unique_ptr<EdgeHub> m_hub;
};

// A 3-pixel edge is dropped and a 4-pixel one kept. In the flip case the split leaves the original
// edge at index 1 and a new one at index 2.
TEST_F(EdgesOldStageUnitsTest, SplittingDropsShortEdgesAndCutsWhereTheFarSideFlips) {
    {
        HandEdges edges(D());
        Edge& three = edges.Add(Row(10, 10, 3, true));
        Edge& four = edges.Add(Row(10, 20, 4, true));
        D().SplitMismatchedEdges();
        EXPECT_FALSE(three.valid);
        EXPECT_TRUE(four.valid);
    }
    {
        // Far side below for 8 pixels, then above for 8: two edges, each
        // with every triple on the same hand (s <= 0).
        HandEdges edges(D());
        std::vector<HandPixel> flip = Row(10, 30, 8, true, 1);
        const std::vector<HandPixel> above = Row(18, 30, 8, true, -1);
        flip.insert(flip.end(), above.begin(), above.end());
        edges.Add(flip);
        D().SplitMismatchedEdges();
        ASSERT_EQ(ValidEdges(D()), 2);
        vela_test::ExpectFarSidesOnOneHand(D());
        EXPECT_NE(D().m_edgePool[2].splitSign, 0);
    }
}

// A weak edge needs 10 pixels and a strong one 3: the 9-pixel weak and 2-pixel strong edges go,
// and the pool shrinks to the placeholder plus two edges. Kept edges are rewritten as contiguous
// runs owned by their edge, with no next links left.
TEST_F(EdgesOldStageUnitsTest, ArrangingKeepsLongWeakAndShortStrongEdgesContiguously) {
    HandEdges edges(D());
    Edge& weak9 = edges.Add(Row(10, 10, 9, false));
    edges.Add(Row(10, 20, 10, false));
    Edge& strong2 = edges.Add(Row(10, 30, 2, true));
    edges.Add(Row(10, 40, 3, true));
    EdgePixel* droppedFirst = weak9.first;
    EdgePixel* droppedLast = weak9.last;
    EdgePixel* strongDropped = strong2.first;
    D().ArrangeEdges();
    ASSERT_EQ(D().m_edgePool.Size(), 3);
    std::vector<int> lengths;
    for (int e = 1; e < D().m_edgePool.Size(); ++e) {
        const Edge& edge = D().m_edgePool[e];
        lengths.push_back(edge.length);
        EXPECT_EQ(edge.last - edge.first + 1, edge.length);
        for (const EdgePixel* p = edge.first; p <= edge.last; ++p) {
            EXPECT_EQ(p->edge, &edge);
            EXPECT_EQ(p->next, nullptr);
        }
    }
    std::sort(lengths.begin(), lengths.end());
    EXPECT_EQ(lengths, (std::vector<int>{3, 10}));
    EXPECT_EQ(droppedFirst->edge, nullptr);
    EXPECT_EQ(droppedFirst->next, nullptr);
    // Only the first pixel of a dropped edge is cleared; the last one still points at its old
    // owner.
    EXPECT_NE(droppedLast->edge, nullptr);  // the last pixel keeps its owner
    EXPECT_EQ(strongDropped->next, nullptr);
}

// Both edges are 6 pixels with a one-column gap at x = 16 between their facing ends.
TEST_F(EdgesOldStageUnitsTest, HeadToTailLinkingNeverJoinsTwoFirstEnds) {
    {
        // Two edges meeting first end to first end.
        HandEdges edges(D());
        std::vector<HandPixel> left = Row(10, 10, 6, true);
        // Reversed, the left edge runs x = 15 down to 10, so its first end faces the second edge's
        // first end at x = 17.
        std::reverse(left.begin(), left.end());
        edges.Add(left);
        edges.Add(Row(17, 10, 6, true));
        D().LinkEdges2();
        EXPECT_EQ(ValidEdges(D()), 2);
    }
    {
        // The same meeting last end to first end is joined.
        HandEdges edges(D());
        edges.Add(Row(10, 10, 6, true));
        edges.Add(Row(17, 10, 6, true));
        D().LinkEdges2();
        EXPECT_EQ(ValidEdges(D()), 1);
    }
    {
        // First to first in the first linking is joined, one edge reversed.
        HandEdges edges(D());
        std::vector<HandPixel> left = Row(10, 10, 6, true);
        std::reverse(left.begin(), left.end());
        edges.Add(left);
        edges.Add(Row(17, 10, 6, true));
        D().LinkEdges();
        ASSERT_EQ(ValidEdges(D()), 1);
        const Edge& joined = D().m_edgePool[1].valid ? D().m_edgePool[1] : D().m_edgePool[2];
        // 6 + 6: joining adds no pixel for the gap.
        EXPECT_EQ(joined.length, 12);
    }
}

// Above 3000 mm the window is 5 pixels, from 2001 to 3000 mm 7, and at 2000 mm or less 9. An edge
// shorter than its window is not smoothed: 5 at 3000, 7 at 2000 and 8 at 1500 all stay.
TEST_F(EdgesOldStageUnitsTest, SmoothingWindowFollowsTheReferenceDepth) {
    struct Case {
        int referenceDepth;
        int length;
        bool smoothed;
    };
    const Case cases[] = {
        {3001, 5, true},  {3000, 5, false}, {3000, 7, true}, {2001, 7, true},
        {2000, 7, false}, {2000, 9, true},  {1500, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.referenceDepth << " mm, " << c.length << " pixels");
        HandEdges edges(D());
        // A zigzag, which a quadratic cannot follow.
        std::vector<HandPixel> zigzag;
        for (int i = 0; i < c.length; ++i) {
            // Rows 10 and 12 alternate, so a fitted quadratic must move some smoothed y off its
            // row.
            zigzag.push_back({10 + i, 10 + (i % 2) * 2, true, 0, 1});
        }
        Edge& edge = edges.Add(zigzag);
        // A negative curvature is a marker: only smoothing an edge overwrites it.
        edge.first->curvature = -1.0f;
        D().ArrangeEdges();
        D().m_nReferenceDepth = c.referenceDepth;
        D().Smoothing();
        const Edge& arranged = D().m_edgePool[1];
        bool moved = false;
        for (const EdgePixel* p = arranged.first; p <= arranged.last; ++p) {
            moved = moved || p->smoothedPosition.y != static_cast<float>(p->position.y);
            if (!c.smoothed) {
                // An unsmoothed pixel keeps its raw world depth exactly.
                EXPECT_EQ(p->smoothedWorld.z, p->world.z);
            }
        }
        EXPECT_EQ(moved, c.smoothed);
        EXPECT_EQ(arranged.first->curvature < 0.0f, !c.smoothed);  // a short edge's curvature is untouched
    }
}

// Arc lengths rise strictly along the single segment, from about 0 to its length.
TEST_F(EdgesOldStageUnitsTest, SegmentsFollowStraightRunsAndCorners) {
    {
        HandEdges edges(D());
        edges.Add(Row(40, 60, 30, true));
        ArrangeSmoothAndCut();
        ASSERT_EQ(D().SegmentCount(), 1);
        const Edge& edge = D().m_edgePool[1];
        const StraightSegment& s = D().m_segmentPool[0];
        for (const EdgePixel* p = edge.first; p <= edge.last; ++p) {
            EXPECT_EQ(p->segment, &s);
            if (p > edge.first) {
                EXPECT_GT(p->arcLength, (p - 1)->arcLength);
            }
        }
        EXPECT_NEAR(edge.first->arcLength, 0.0f, 1.0f);
        EXPECT_NEAR(edge.last->arcLength, s.GetLength(), 1.0f);
    }
    {
        HandEdges edges(D());
        std::vector<HandPixel> l = Row(40, 60, 15, true);
        // Fourteen pixels down column 54 below the row's last pixel, far side to the right, making
        // an L with its corner at (54, 60).
        for (int i = 1; i <= 14; ++i) {
            l.push_back({54, 60 + i, true, 1, 0});
        }
        edges.Add(l);
        ArrangeSmoothAndCut();
        ASSERT_EQ(D().SegmentCount(), 2);
        const StraightSegment& first = D().m_segmentPool[0];
        const StraightSegment& second = D().m_segmentPool[1];
        EXPECT_EQ(second.previous, &first);
        EXPECT_EQ(first.next, &second);
        const EdgePixel* corner = first.endPixels[1];
        EXPECT_EQ(second.endPixels[0], corner);
        EXPECT_EQ(corner->segment, &second);
        EXPECT_NEAR(corner->position.x, 54, 1);
        EXPECT_NEAR(corner->position.y, 60, 1);

        // Across the corner the straightness check refuses the run, on
        // either side of it the run is straight; the check looks at the run
        // itself, not at the last edge the stage simplified.
        const Edge& edge = D().m_edgePool[1];
        // Pixels 5 to 25 straddle the corner at index 14.
        const float across = edge.first[25].arcLength - edge.first[5].arcLength;
        StraightSegment seg;
        EXPECT_FALSE(D().FindSegment(seg, edge.first + 5, across, 1, false));
        // With the last argument true, the same run across the corner is accepted.
        EXPECT_TRUE(D().FindSegment(seg, edge.first + 5, across, 1, true));
        const float along = edge.first[12].arcLength - edge.first[2].arcLength;
        EXPECT_TRUE(D().FindSegment(seg, edge.first + 2, along, 1, false));
        // Clears the L and lays a straight row, so the final check runs on a different edge from
        // the one just cut.
        HandEdges other(D());
        other.Add(Row(40, 90, 30, true));
        ArrangeSmoothAndCut();
        const Edge& straight = D().m_edgePool[1];
        const float span = straight.first[25].arcLength - straight.first[5].arcLength;
        EXPECT_TRUE(D().FindSegment(seg, straight.first + 5, span, 1, false));
    }
}

// The run from pixel 5 over 15 pixels' arc length ends at pixel 20 and gives a segment with two
// end pixels.
TEST_F(EdgesOldStageUnitsTest, FindSegmentNeedsARunOfSomeLength) {
    HandEdges edges(D());
    edges.Add(Row(40, 60, 30, true));
    ArrangeSmoothAndCut();
    const Edge& edge = D().m_edgePool[1];
    const float span = edge.first[20].arcLength - edge.first[5].arcLength;
    ASSERT_GT(span, 0.0f);
    StraightSegment seg;
    EXPECT_FALSE(D().FindSegment(seg, edge.first + 5, 0.0f, 1, false));
    ASSERT_TRUE(D().FindSegment(seg, edge.first + 5, span, 1, false));
    EXPECT_EQ(seg.endPixelCount, 2);
    EXPECT_EQ(seg.endPixels[0], edge.first + 5);
    EXPECT_EQ(seg.endPixels[1], edge.first + 20);
    // Direction -1 walks back from pixel 20 and stops at pixel 5.
    ASSERT_TRUE(D().FindSegment(seg, edge.first + 20, span, -1, true));
    EXPECT_EQ(seg.endPixels[0], edge.first + 5);
    // A span 100 times as long runs past the edge's end, so no segment is found.
    EXPECT_FALSE(D().FindSegment(seg, edge.first + 5, 100.0f * span, 1, false));
}

}  // namespace
