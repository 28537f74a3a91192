// The learned path's edge detector on hand-made depth and label maps through
// a real hub: reference depth 0, degenerate boxes, outline and internal
// jumps at the depth-mode thresholds, the depth/shift switch and its
// transition from the served table, and the arranged result.

#include <gtest/gtest.h>

#include "LBSEdgeFrames.h"

namespace {

using lbs_test::LbsFrame;
using lbs_test::LbsHub;

constexpr XnLabel kUser = 1;

// A user at 2000 mm in front of a wall at 2500 mm, columns 40 .. 99 and
// rows 20 .. 99; from column 70 on the user lies step mm deeper.
struct UserBeforeWall : LbsFrame {
    explicit UserBeforeWall(int step) : LbsFrame(160, 120, 2500) {
        Paint(40, 20, 99, 99, 2000, kUser);
        Paint(70, 20, 99, 99, static_cast<uint16_t>(2000 + step), kUser);
    }
};

bool AllZero(const Array2D<int16_t>& map) {
    for (int i = 0; i < map.Rows() * map.Columns(); ++i) {
        if (map.Data()[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST(LBSEdgesFrame, OutlineAndInternalJumpsInDepthMode) {
    struct Case {
        int step;
        int16_t jump;      // horizontal value at column 69
        int16_t edgeClass; // class there
    };
    // T = 60 and J = 20 at QQVGA in depth mode: 30 mm is a weak jump, 15 mm
    // none.
    const Case cases[] = {{30, 30, 2}, {15, 0, 0}, {60, 60, 1}, {19, 0, 0}, {20, 20, 2}};
    for (const Case& k : cases) {
        LbsHub hub(QQVGA);
        ASSERT_TRUE(hub.Ready());
        LBSEdges& lbs = hub.Detector();
        hub.Run(UserBeforeWall(k.step), kUser, 2000);
        EXPECT_FALSE(lbs.m_bShiftMode);
        EXPECT_EQ(lbs.m_nThreshold, 60);
        EXPECT_EQ(lbs.m_nMinJump, 20);
        EXPECT_EQ(lbs.m_nLinkWindow2, 14400);
        for (int y = 21; y <= 98; ++y) {
            // The outline on both sides, and along the top and bottom rows.
            EXPECT_EQ(lbs.m_horizontalDerivative(y, 40), 2000) << y;
            EXPECT_EQ(lbs.m_classMap(y, 40), 1) << y;
            EXPECT_EQ(lbs.m_horizontalDerivative(y, 99), 2000) << y;
            EXPECT_EQ(lbs.m_classMap(y, 99), 1) << y;
            // The jump on the nearer pixel.
            EXPECT_EQ(lbs.m_horizontalDerivative(y, 69), k.jump) << k.step << " " << y;
            EXPECT_EQ(lbs.m_classMap(y, 69), k.edgeClass) << k.step << " " << y;
            EXPECT_EQ(lbs.m_horizontalDerivative(y, 70), 0) << k.step << " " << y;
            EXPECT_EQ(lbs.m_classMap(y, 55), 0) << y;
        }
        for (int x = 41; x <= 98; ++x) {
            EXPECT_EQ(lbs.m_verticalDerivative(20, x), 2000) << x;
            EXPECT_EQ(lbs.m_classMap(20, x), 1) << x;
            EXPECT_EQ(lbs.m_verticalDerivative(99, x), 2000) << x;
        }
        // Outline pixels carry their world point and the side of the wall.
        const EdgePixel* left = lbs.m_pixelMap(50, 40);
        ASSERT_NE(left, nullptr);
        EXPECT_TRUE(left->strong);
        EXPECT_EQ(left->farSideX, -1);
        EXPECT_FLOAT_EQ(left->world.z, 2000.0f);
        const WorldPointConverter<float>& c = *lbs.m_pConverter;
        EXPECT_FLOAT_EQ(left->world.x, (40.0f - c.m_fCenterX) * c.PixelSizeAt(2000));
        // Kept as arranged pixels: the raw pixel leads to its copy.
        ASSERT_NE(left->next, nullptr);
        EXPECT_EQ(left->next->position, left->position);
        const int kept = lbs_test::ExpectArrangedEdges(lbs);
        EXPECT_GE(kept, 2 * 78 + 2 * 58) << k.step;
        const EdgePixel* inner = lbs.m_pixelMap(50, 69);
        if (k.edgeClass == 0) {
            EXPECT_EQ(inner, nullptr);
        } else {
            ASSERT_NE(inner, nullptr) << k.step;
            EXPECT_EQ(inner->strong, k.edgeClass == 1);
            // The deeper side is to the right.
            EXPECT_EQ(inner->farSideX, 1);
            ASSERT_NE(inner->next, nullptr) << k.step;
            EXPECT_GE(inner->next->edge->length, 70) << k.step;
        }
    }
}

TEST(LBSEdgesFrame, ReferenceDepthZeroLeavesNoEdges) {
    LbsHub hub(QQVGA);
    ASSERT_TRUE(hub.Ready());
    LBSEdges& lbs = hub.Detector();
    const UserBeforeWall frame(30);
    hub.Run(frame, kUser, 2000);
    ASSERT_GT(lbs.EdgeCount(), 1);
    ASSERT_FALSE(AllZero(lbs.m_classMap));
    hub.Run(frame, kUser, 0);
    EXPECT_EQ(lbs.EdgeCount(), 1);
    EXPECT_TRUE(AllZero(lbs.m_classMap));
    EXPECT_TRUE(AllZero(lbs.m_horizontalDerivative));
    EXPECT_TRUE(AllZero(lbs.m_verticalDerivative));
    // And no pixel of the earlier call is found in the box.
    EXPECT_EQ(lbs.m_pixelMap(50, 40), nullptr);
    EXPECT_EQ(lbs.ClosestEdgePixel(Vector2D<float>(40.0f, 50.0f)), nullptr);
}

// One detector serves every user in turn and reuses its pixel slots, so no
// raw pixel of an earlier call may be found again: not where another user's
// box or a smaller box no longer reaches, nor after a call without depth.
TEST(LBSEdgesFrame, PixelsOfAnEarlierCallAreNotFoundAgain) {
    constexpr XnLabel kOther = 2;
    struct Case {
        const char* name;
        XnLabel user;
        Box2D<int> box;  // empty: the user's own
        int referenceDepth;
    };
    const Case cases[] = {
        {"another user's call", kOther, Box2D<int>(0, 0, -1, -1), 2000},
        {"a box short of the left side", kUser, Box2D<int>(60, 19, 100, 100), 2000},
        {"reference depth 0 in a box short of the left side", kUser, Box2D<int>(60, 19, 100, 100), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LbsHub hub(QQVGA);
        ASSERT_TRUE(hub.Ready());
        LBSEdges& lbs = hub.Detector();
        UserBeforeWall frame(30);
        frame.Paint(115, 30, 150, 90, 1800, kOther);
        hub.Run(frame, kUser, 2000);
        const Vector2D<float> leftSide(40.0f, 50.0f);
        ASSERT_NE(lbs.ClosestEdgePixel(leftSide), nullptr);
        const Box2D<int> box = c.box.min.x <= c.box.max.x ? c.box : frame.BoxOf(c.user);
        hub.Feed(frame);
        lbs.Update(box, frame.Labels(), c.user, c.referenceDepth);
        EXPECT_EQ(lbs.ClosestEdgePixel(leftSide), nullptr);
        int stale = 0;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 160; ++x) {
                const bool inBox = x >= box.min.x && x <= box.max.x && y >= box.min.y && y <= box.max.y;
                stale += (c.referenceDepth == 0 || !inBox) && lbs.m_pixelMap(y, x) != nullptr;
            }
        }
        EXPECT_EQ(stale, 0);
    }
}

TEST(LBSEdgesFrame, ADegenerateBoxKeepsThePreviousResults) {
    LbsHub hub(QQVGA);
    ASSERT_TRUE(hub.Ready());
    LBSEdges& lbs = hub.Detector();
    const UserBeforeWall frame(30);
    hub.Run(frame, kUser, 2000);
    const int count = lbs.EdgeCount();
    ASSERT_GT(count, 1);
    const EdgePixel* first = lbs.GetEdge(1).first;
    const int length = lbs.GetEdge(1).length;
    const Box2D<int> boxes[] = {Box2D<int>(50, 20, 50, 99), Box2D<int>(40, 60, 99, 60), Box2D<int>(60, 20, 50, 99),
                                Box2D<int>(40, 90, 99, 30)};
    for (const Box2D<int>& box : boxes) {
        hub.Feed(frame);
        lbs.Update(box, frame.Labels(), kUser, 2000);
        EXPECT_EQ(lbs.EdgeCount(), count);
        EXPECT_EQ(lbs.GetEdge(1).first, first);
        EXPECT_EQ(lbs.GetEdge(1).length, length);
        lbs_test::ExpectArrangedEdges(lbs);
    }
}

// The transition depth comes from the served depth-to-shift table; beyond
// it by more than 200 mm the shift map is compared, with T = 6 and J = 2 at
// QQVGA.
TEST(LBSEdgesFrame, DepthOrShiftByTheServedTransition) {
    struct Case {
        LbsHub::Tables tables;
        int transition;
    };
    // The linear table (shift = depth / 5) keeps rising by 12 per 60 mm up
    // to its end, where the zeros after 10000 mm stop it; the other one
    // slows to 3 per 60 mm at 5000 mm: 997 at 4985 mm, 1002 at 5045 mm.
    const Case cases[] = {{LbsHub::Tables::kLinear, 10001}, {LbsHub::Tables::kTransitionAt5000, 5045}};
    for (const Case& k : cases) {
        LbsHub hub(QQVGA, k.tables);
        ASSERT_TRUE(hub.Ready());
        LBSEdges& lbs = hub.Detector();
        EXPECT_EQ(lbs.m_nTransitionDepth, k.transition);
        LbsFrame frame(160, 120, 0);
        frame.Paint(40, 20, 99, 99, static_cast<uint16_t>(k.transition + 200), kUser);
        hub.Run(frame, kUser, k.transition + 200);
        EXPECT_FALSE(lbs.m_bShiftMode);
        EXPECT_EQ(lbs.m_pActiveMap, lbs.m_pDepthMap->Data());
        if (k.transition + 201 > 10000) {
            continue;
        }
        hub.Run(frame, kUser, k.transition + 201);
        EXPECT_TRUE(lbs.m_bShiftMode);
        EXPECT_EQ(lbs.m_pActiveMap, lbs.m_pShiftMap->Data());
        EXPECT_EQ(lbs.m_nThreshold, 6);
        EXPECT_EQ(lbs.m_nMinJump, 2);
        EXPECT_EQ(lbs.m_nLinkWindow2, 144);
        // The outline against missing depth is found in shift mode as well.
        EXPECT_EQ(lbs.m_classMap(50, 40), 1);
        lbs_test::ExpectArrangedEdges(lbs);
    }
}

}  // namespace
