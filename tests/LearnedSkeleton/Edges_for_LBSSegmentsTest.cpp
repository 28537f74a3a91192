// The learned path's edge detector off its per-frame path: straight
// segments of the kept edges, the walks along an edge by arc length, the
// segment between two pixels of a straight run, the nearest kept pixel of an
// image point, and the curvature forms.

#include <gtest/gtest.h>

#include <cmath>

#include "LBSEdgeFrames.h"

namespace {

using lbs_test::LbsFrame;
using lbs_test::LbsHub;

// A rectangle of user before a wall: one closed outline with four corners,
// segments made.
class LBSEdgesSegments : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_hub.Ready());
        m_frame.Paint(40, 20, 99, 99, 2000, 1);
        m_hub.Run(m_frame, 1, 2000);
        ASSERT_EQ(Lbs().EdgeCount(), 2);
        Lbs().CreateStraightSegments();
    }
    LBSEdges& Lbs() { return m_hub.Detector(); }
    const Edge& Outline() { return Lbs().GetEdge(1); }
    // The kept pixel at an outline position.
    const EdgePixel* At(int x, int y) {
        const EdgePixel* raw = Lbs().m_pixelMap(y, x);
        return raw == nullptr ? nullptr : raw->next;
    }

    LbsHub m_hub{QQVGA};
    LbsFrame m_frame{160, 120, 2500};
};

TEST_F(LBSEdgesSegments, TheOutlineIsCutIntoConnectedStraightSegments) {
    const Pool<StraightSegment>& pool = Lbs().m_segmentPool;
    ASSERT_GE(pool.Size(), 4);
    EXPECT_LE(pool.Size(), 8);
    for (int s = 1; s < pool.Size(); ++s) {
        EXPECT_EQ(pool[s].previous, &pool[s - 1]) << s;
        EXPECT_EQ(pool[s - 1].next, &pool[s]) << s;
    }
    // Every pixel lies on a segment, and arc length grows along each one
    // (a pixel of a rounded corner may project up to a pixel back).
    const Edge& edge = Outline();
    for (int i = 0; i < edge.length; ++i) {
        ASSERT_NE(edge.first[i].segment, nullptr) << i;
        if (i > 0 && edge.first[i].segment == edge.first[i - 1].segment) {
            EXPECT_GT(edge.first[i].arcLength, edge.first[i - 1].arcLength - 25.0f) << i;
        }
    }
    // A side of the rectangle runs along the image's columns: its segment
    // is upright in the world.
    const StraightSegment* side = At(40, 60)->segment;
    EXPECT_GT(std::fabs(side->GetUnitDirection().y), 0.95f);
}

TEST_F(LBSEdgesSegments, WalksAlongTheEdgeByArcLength) {
    const EdgePixel* p = At(40, 60);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Lbs().FindPixel(p, 0.0f, 1), p);
    for (int direction : {1, -1}) {
        const EdgePixel* q = Lbs().FindPixel(p, 40.0f, direction);
        ASSERT_NE(q, nullptr);
        // The first pixel that passes the length: the one before does not.
        const float passed = direction * (q->arcLength - p->arcLength);
        EXPECT_GE(passed, 40.0f);
        EXPECT_LT(direction * ((q - direction)->arcLength - p->arcLength), 40.0f);
        // Beyond the edge's end: none, unless a nearer length was reached.
        EXPECT_EQ(Lbs().FindPixel(p, 1e6f, direction), nullptr);
        const EdgePixel* last = Lbs().FindPixel(p, 40.0f, 1e6f, direction);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last, direction == 1 ? Outline().last : Outline().first);
        EXPECT_EQ(Lbs().FindPixel(p, 2e6f, 1e6f * 3, direction), nullptr);
        EXPECT_EQ(Lbs().FindPixel(p, 10.0f, 40.0f, direction), q);
    }
    // A pixel outside any kept run.
    EdgePixel stray;
    EXPECT_EQ(Lbs().FindPixel(&stray, 1.0f, 1), nullptr);
}

TEST_F(LBSEdgesSegments, FindsASegmentOnlyAlongAStraightRun) {
    const EdgePixel* p = At(40, 50);
    ASSERT_NE(p, nullptr);
    const int direction = p->edge->first <= p && At(40, 51) > p ? 1 : -1;
    StraightSegment straight;
    ASSERT_TRUE(Lbs().FindSegment(straight, p, 100.0f, direction, false));
    EXPECT_GT(std::fabs(straight.GetUnitDirection().y), 0.95f);
    // From near the bottom-left corner (the closed edge's run starts at the
    // top-left one) around it: refused unless the check is skipped.
    const EdgePixel* nearCorner = At(40, 95);
    StraightSegment bent;
    const int towardCorner = At(40, 96) > nearCorner ? 1 : -1;
    EXPECT_FALSE(Lbs().FindSegment(bent, nearCorner, 120.0f, towardCorner, false));
    EXPECT_TRUE(Lbs().FindSegment(bent, nearCorner, 120.0f, towardCorner, true));
    // No length: no segment.
    EXPECT_FALSE(Lbs().FindSegment(bent, p, 0.0f, direction, false));
}

TEST_F(LBSEdgesSegments, TheClosestKeptPixelWithinThreePixels) {
    const EdgePixel* found = Lbs().ClosestEdgePixel(Vector2D<float>(41.6f, 60.2f));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, At(40, 60));
    EXPECT_EQ(Lbs().ClosestEdgePixel(Vector2D<float>(70.0f, 60.0f)), nullptr);
    EXPECT_EQ(Lbs().ClosestEdgePixel(Vector2D<float>(-100.0f, 1e9f)), nullptr);
}

TEST_F(LBSEdgesSegments, CurvatureForms) {
    // A circle of radius R at t = 0: r' = (0, R, 0), r'' = (-R, 0, 0).
    struct Case {
        float radius;
        Vector3D<float> n;
        float expected;
    };
    const Case cases[] = {{100.0f, Vector3D<float>(1, 0, 0), 0.01f},
                          {100.0f, Vector3D<float>(-1, 0, 0), -0.01f},
                          {20000.0f, Vector3D<float>(1, 0, 0), 0.0f}};
    for (const Case& k : cases) {
        Vector3D<float> n = k.n;
        Vector3D<float> t(0, 1, 0);
        const float R = k.radius;
        EXPECT_NEAR(LBSEdges::GetCurvature(0, -R, R, 0, 0, 0, n, t), k.expected, 1e-6f) << R;
        EXPECT_NEAR(LBSEdges::GetCurvature(0, -R, R, 0, 0, 0), 1.0f / (R * R), 1e-9f) << R;
    }
    EXPECT_EQ(LBSEdges::GetCurvature(0, 1, 0, 1, 0, 1), 0.0f);
    // The curvature-only form agrees with the full one.
    const float c[9] = {60.0f, 1.0f, 0.05f, 50.0f, 0.5f, -0.02f, 400.0f, 0.3f, 0.01f};
    for (int j : {-3, 0, 2}) {
        float alone = 0.0f;
        Lbs().GetWorldNormalAndCurvature(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], alone, j);
        Vector3D<float> normal;
        Vector3D<float> tangent;
        float full = -1.0f;
        Lbs().GetWorldNormalAndCurvature(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8],
                                         Vector3D<float>(10, 20, 2000), normal, tangent, full, j);
        EXPECT_EQ(alone, full) << j;
        EXPECT_GT(full, 0.0f) << j;
        EXPECT_NEAR(tangent.Magnitude(), 1.0f, 1e-5f);
    }
}

}  // namespace
