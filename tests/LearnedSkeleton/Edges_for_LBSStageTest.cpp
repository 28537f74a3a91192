// The learned path's edge detector stage by stage on edges laid into its
// pools: which edges arranging keeps, the smoothing window by reference
// depth, and the whole chain on a plain outline.

#include <gtest/gtest.h>

#include <vector>

#include "LBSEdgeFrames.h"

namespace {

using lbs_test::LbsFrame;
using lbs_test::LbsHub;

// Lays edges into the detector's pools as edge building leaves them: raw
// pixels in the current slot, chained, owned by their edge.
class LaidEdges {
public:
    explicit LaidEdges(LBSEdges& lbs) : m_lbs(lbs) {
        m_lbs.m_edgePool.Clear();
        m_lbs.m_edgePool.Push()->Init(0, nullptr);
        m_lbs.m_edgeList.Clear();
        m_lbs.m_pixelRing.Push().Clear();
    }
    // A horizontal run of length pixels from (x, y) at depth z (shift
    // z / 5), the first strong ones strong.
    Edge& Run(int x, int y, int length, int strong, int z = 2000) {
        const int id = m_lbs.m_edgePool.Size();
        Edge& edge = *m_lbs.m_edgePool.Push();
        edge.Init(id, nullptr);
        m_lbs.m_edgeList.Push(&edge);
        for (int i = 0; i < length; ++i) {
            EdgePixel* p = m_lbs.m_pixelRing.GetCurrent().Push();
            p->Init(Vector3D<int>(x + i, y, z / 5), Vector3D<float>(static_cast<float>(x + i), 0.0f, z), i < strong);
            edge.PushBack(p);
        }
        return edge;
    }

private:
    LBSEdges& m_lbs;
};

TEST(LBSEdgesStages, ArrangingKeepsLongOrMostlyStrongEdges) {
    struct Case {
        int length;
        int strong;
        bool valid;
        bool kept;
    };
    const Case cases[] = {
        {10, 0, true, true},   // long enough whatever its strong count
        {9, 4, true, false},   // not long, not mostly strong
        {9, 5, true, true},
        {3, 2, true, true},    // mostly strong and over 2 pixels
        {3, 1, true, false},
        {2, 2, true, false},
        {12, 12, false, false},
    };
    LbsHub hub(QQVGA);
    ASSERT_TRUE(hub.Ready());
    LBSEdges& lbs = hub.Detector();
    LaidEdges laid(lbs);
    std::vector<EdgePixel*> firsts;
    for (int i = 0; i < static_cast<int>(sizeof(cases) / sizeof(cases[0])); ++i) {
        Edge& edge = laid.Run(10, 5 + 3 * i, cases[i].length, cases[i].strong);
        edge.valid = cases[i].valid;
        edge.id = 100 + i;
        firsts.push_back(edge.first);
    }
    lbs.ArrangeEdges();
    std::vector<int> keptIds;
    for (int e = 1; e < lbs.EdgeCount(); ++e) {
        keptIds.push_back(lbs.GetEdge(e).id);
    }
    for (int i = 0; i < static_cast<int>(firsts.size()); ++i) {
        const bool found = std::find(keptIds.begin(), keptIds.end(), 100 + i) != keptIds.end();
        EXPECT_EQ(found, cases[i].kept) << cases[i].length << " " << cases[i].strong;
        if (!cases[i].kept && cases[i].valid) {
            // A dropped edge's pixels lose their chain and owner.
            EXPECT_EQ(firsts[i]->next, nullptr) << i;
            EXPECT_EQ(firsts[i]->edge, nullptr) << i;
        }
        if (cases[i].kept) {
            // The raw pixel leads to its arranged copy.
            ASSERT_NE(firsts[i]->next, nullptr);
            EXPECT_EQ(firsts[i]->next->position, firsts[i]->position);
            EXPECT_EQ(firsts[i]->next->edge->first, firsts[i]->next);
        }
    }
    EXPECT_EQ(lbs.EdgeCount(), 1 + 3);
    lbs_test::ExpectArrangedEdges(lbs);
}

// Pixels of an edge that splitting dropped (3 pixels or fewer) keep their
// raw chain: the nearest kept pixel is never one of them.
TEST(LBSEdgesStages, TheNearestKeptPixelIsAnArrangedOne) {
    LbsHub hub(QQVGA);
    ASSERT_TRUE(hub.Ready());
    LBSEdges& lbs = hub.Detector();
    LaidEdges laid(lbs);
    Edge& dropped = laid.Run(20, 30, 3, 3);
    dropped.valid = false;
    Edge& kept = laid.Run(60, 80, 12, 12);
    for (const Edge* edge : {&dropped, &kept}) {
        for (EdgePixel* p = edge->first; p != nullptr; p = p == edge->last ? nullptr : p->next) {
            lbs.m_pixelMap(p->position.y, p->position.x) = p;
        }
    }
    lbs.ArrangeEdges();
    ASSERT_EQ(lbs.EdgeCount(), 2);
    EXPECT_EQ(lbs.ClosestEdgePixel(Vector2D<float>(20.0f, 30.0f)), nullptr);
    const EdgePixel* found = lbs.ClosestEdgePixel(Vector2D<float>(62.2f, 81.0f));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, lbs.GetEdge(1).first + 2);
}

// Window 9 up to 3000 mm, 7 beyond: an edge shorter than the window is only
// copied; a longer one gets the fit, its tangent and its curvature.
TEST(LBSEdgesStages, SmoothingWindowByReferenceDepth) {
    struct Case {
        int referenceDepth;
        int length;
        bool smoothed;
    };
    const Case cases[] = {{2500, 6, false}, {3000, 8, false}, {3000, 9, true},
                          {3001, 7, true},  {3001, 6, false}, {5000, 12, true}};
    LbsHub hub(QQVGA);
    ASSERT_TRUE(hub.Ready());
    LBSEdges& lbs = hub.Detector();
    for (const Case& k : cases) {
        LaidEdges laid(lbs);
        laid.Run(40, 60, k.length, k.length, k.referenceDepth);
        lbs.ArrangeEdges();
        ASSERT_EQ(lbs.EdgeCount(), 2);
        const Edge& edge = lbs.GetEdge(1);
        const Vector3D<float> unset(-7.0f, -7.0f, -7.0f);
        for (int i = 0; i < edge.length; ++i) {
            edge.first[i].tangent = unset;
            edge.first[i].normal = unset;
            edge.first[i].curvature = -7.0f;
            edge.first[i].smoothedPosition = unset;
        }
        lbs.m_nReferenceDepth = k.referenceDepth;
        lbs.Smoothing();
        for (int i = 0; i < edge.length; ++i) {
            const EdgePixel& p = edge.first[i];
            // A straight run is its own best quadratic.
            EXPECT_NEAR(p.smoothedPosition.x, static_cast<float>(p.position.x), 1e-3f) << k.length << " " << i;
            EXPECT_NEAR(p.smoothedPosition.y, static_cast<float>(p.position.y), 1e-3f);
            EXPECT_NEAR(p.smoothedPosition.z, static_cast<float>(p.position.z), 1e-3f);
            if (!k.smoothed) {
                EXPECT_EQ(p.smoothedWorld, p.world);
                EXPECT_EQ(p.tangent, unset);
                EXPECT_EQ(p.normal, unset);
                EXPECT_EQ(p.curvature, -7.0f);
                continue;
            }
            // Along the image's x: the world tangent runs along world x, the
            // curve does not bend, and the normal is perpendicular to both
            // the tangent and the line of sight.
            EXPECT_NEAR(p.tangent.x, 1.0f, 1e-3f) << k.referenceDepth << " " << i;
            EXPECT_NEAR(p.curvature, 0.0f, 1e-9f);
            EXPECT_NEAR(p.normal.Dot(p.tangent), 0.0f, 1e-3f);
            EXPECT_NEAR(p.normal.Dot(p.smoothedWorld), 0.0f, 1e-2f * p.smoothedWorld.Magnitude());
            EXPECT_FALSE(p.curvaturePeak);
        }
    }
}

// A plain rectangle of user before a wall: its outline is linked and merged
// into one closed edge of every outline pixel.
TEST(LBSEdgesStages, APlainOutlineBecomesOneClosedEdge) {
    struct Case {
        int x0, y0, x1, y1;
    };
    const Case cases[] = {{40, 20, 99, 99}, {10, 10, 30, 40}, {1, 1, 60, 118}};
    for (const Case& k : cases) {
        LbsHub hub(QQVGA);
        ASSERT_TRUE(hub.Ready());
        LbsFrame frame(160, 120, 2500);
        frame.Paint(k.x0, k.y0, k.x1, k.y1, 2000, 1);
        hub.Run(frame, 1, 2000);
        const LBSEdges& lbs = hub.Detector();
        const int w = k.x1 - k.x0 + 1;
        const int h = k.y1 - k.y0 + 1;
        ASSERT_EQ(lbs.EdgeCount(), 2) << k.x0;
        const Edge& edge = lbs.GetEdge(1);
        EXPECT_TRUE(edge.cyclic) << k.x0;
        EXPECT_EQ(edge.length, 2 * w + 2 * h - 4) << k.x0;
        EXPECT_EQ(edge.strongCount, edge.length);
        lbs_test::ExpectArrangedEdges(lbs);
    }
}

}  // namespace
