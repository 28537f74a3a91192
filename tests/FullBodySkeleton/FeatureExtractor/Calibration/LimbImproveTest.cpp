#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "ConversionHub.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/ExtremePoint.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/Limb.h"
#include "SegmentRuns.h"

namespace {

using V = Vector3D<float>;

const float kImproveDepth = 2000.0f;

// A vertical forearm 80 mm thick with its tip pixel 30 mm above the sides'
// top at y = 1000 and its body end at y = 700. Side 0 (x = -40) is traced
// upwards, towards the tip; side 1 (x = +40) downwards. Each side's edge
// goes on towards the body through the given corners.
class VerticalForearm {
public:
    VerticalForearm(ConversionHub& hub, const std::vector<V>& side0Below, const std::vector<V>& side1Below) {
        std::vector<V> corners0 = side0Below;
        corners0.push_back(V(-40.0f, 700.0f, kImproveDepth));
        corners0.push_back(V(-40.0f, 1000.0f, kImproveDepth));
        std::vector<V> corners1 = {V(40.0f, 1000.0f, kImproveDepth), V(40.0f, 700.0f, kImproveDepth)};
        corners1.insert(corners1.end(), side1Below.begin(), side1Below.end());
        side0.reset(new SegmentRun(corners0, true, 12, &hub.Hub(), QQVGA));
        side1.reset(new SegmentRun(corners1, true, 12, &hub.Hub(), QQVGA));
        limb.Set(0, &side0->Last(), &(*side1)[0]);
        EdgePixel pixel;
        pixel.Init(Vector3D<int>(), V(0.0f, 1030.0f, kImproveDepth), true);
        tip.Set(pixel, true, &limb);
        limb.SetExtremePoint(&tip, true);
    }

    void Improve(ConversionHub& hub) {
        limb.Improve(&hub.Hub(), V(1.0f, 1.0f, 1.0f), QQVGA, Vector3D<int>(0, 500, 2000));
    }

    std::unique_ptr<SegmentRun> side0;
    std::unique_ptr<SegmentRun> side1;
    Limb limb;
    ExtremePoint tip;
};

V Left(float y) { return V(-40.0f, y, kImproveDepth); }
V Right(float y) { return V(40.0f, y, kImproveDepth); }

TEST(LimbImprove, SidesThatCannotGrowLeaveTheLimbUnchanged) {
    ConversionHub hub;
    ASSERT_TRUE(hub.Ready());
    struct Case {
        const char* name;
        std::vector<V> below0;
        std::vector<V> below1;
    };
    const Case cases[] = {
        {"no neighbours", {}, {}},
        {"neighbours turning by more than 60 degrees", {V(-300.0f, 690.0f, kImproveDepth)}, {V(300.0f, 690.0f, kImproveDepth)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VerticalForearm arm(hub, c.below0, c.below1);
        const Limb before = arm.limb;
        arm.Improve(hub);
        for (int v = 0; v < 2; ++v) {
            EXPECT_EQ(before.m_edgeSegments[v], arm.limb.m_edgeSegments[v]);
            EXPECT_EQ(before.m_edgeSegments[v], arm.limb.m_runEnds[v][0]);
            EXPECT_EQ(before.m_edgeSegments[v], arm.limb.m_runEnds[v][1]);
            EXPECT_EQ(nullptr, arm.limb.m_runFirstPixel[v]);
            EXPECT_TRUE(before.m_sides[v].GetStart() == arm.limb.m_sides[v].GetStart());
            EXPECT_TRUE(before.m_sides[v].GetEnd() == arm.limb.m_sides[v].GetEnd());
        }
        EXPECT_EQ(before.m_medialLength, arm.limb.m_medialLength);
        EXPECT_EQ(before.m_length, arm.limb.m_length);
    }

    // Without a tip only the run ends are reset.
    VerticalForearm arm(hub, {Left(400.0f)}, {Right(400.0f)});
    arm.limb.m_extremePoint = nullptr;
    arm.Improve(hub);
    EXPECT_EQ(arm.limb.m_edgeSegments[0], arm.limb.m_runEnds[0][0]);
    EXPECT_EQ(arm.limb.m_edgeSegments[1], arm.limb.m_runEnds[1][1]);
}

TEST(LimbImprove, ProximalWalkStopsAt800MillimetresFromTheTip) {
    ConversionHub hub;
    ASSERT_TRUE(hub.Ready());
    // The tip lies on the axis at y = 1030, 40 mm beside the sides: a side
    // pixel at y = 1030 - 798.99 is 800 mm away.
    struct Case {
        float bottom;
        bool grows;
    };
    for (const Case c : {Case{1030.0f - 798.0f, true}, Case{1030.0f - 800.0f, false}}) {
        SCOPED_TRACE(c.bottom);
        VerticalForearm arm(hub, {Left(c.bottom)}, {Right(c.bottom)});
        arm.Improve(hub);
        StraightSegment* below0 = &(*arm.side0)[0];
        StraightSegment* below1 = &(*arm.side1)[1];
        EXPECT_EQ(c.grows ? below0 : &arm.side0->Last(), arm.limb.m_runEnds[0][0]);
        EXPECT_EQ(c.grows ? below1 : &(*arm.side1)[0], arm.limb.m_runEnds[1][1]);
        // Distal walks find no more segment towards the tip.
        EXPECT_EQ(&arm.side0->Last(), arm.limb.m_runEnds[0][1]);
        EXPECT_EQ(&(*arm.side1)[0], arm.limb.m_runEnds[1][0]);
        if (c.grows) {
            // Refitted from the body end of the grown run to 30 mm short of the tip.
            EXPECT_EQ(below0, arm.limb.m_edgeSegments[0]);
            EXPECT_EQ(below1, arm.limb.m_edgeSegments[1]);
            EXPECT_NEAR(c.bottom, arm.limb.m_medialSegment.GetStart().y, 20.0f);
            EXPECT_GT(arm.limb.m_medialSegment.GetEnd().y, 940.0f);
            EXPECT_LT(arm.limb.m_medialSegment.GetEnd().y, 1000.0f);
            EXPECT_NEAR(1030.0f - arm.limb.m_medialSegment.GetStart().y, arm.limb.m_length, 1.0f);
            // Within the pixels' rounding at 2 m and 160x120.
            EXPECT_NEAR(80.0f, std::sqrt(arm.limb.m_thicknessSquared), 8.0f);
            EXPECT_NEAR(0.0f, arm.tip.m_location.x, 10.0f);
            EXPECT_EQ(arm.limb.m_runFirstPixel[0], below0->endPixels[0]);
            EXPECT_LT(arm.limb.m_runLastPixel[0], arm.side0->Last().endPixels[1]);
        }
    }
}

TEST(LimbImprove, ProximalWalkStopsWithin15DegreesOfHorizontal) {
    ConversionHub hub;
    ASSERT_TRUE(hub.Ready());
    // A forearm raised 45 degrees, body end at the origin. Side 0 leans on
    // the lower-right, traced towards the tip; side 1 comes back on the
    // upper-left. Side 0, walked first, gets a 150 mm neighbour at the body
    // end at the given angle above horizontal (within 60 degrees of the
    // axis). Side 1's neighbour runs back along side 0's reference (its body
    // end to its tip end), so the second side may follow whenever the first
    // grew.
    const float r = std::sqrt(0.5f);
    const V u(r, r, 0.0f);
    const V n(-r, r, 0.0f);
    const V base(-200.0f, 300.0f, kImproveDepth);
    for (const float degrees : {20.0f, 10.0f}) {
        SCOPED_TRACE(degrees);
        const bool steep = degrees > 15.0f;
        const float a = degrees * 3.14159265f / 180.0f;
        const V lean(std::cos(a), std::sin(a), 0.0f);
        const V start0 = base - n * 40.0f;
        const V start1 = base + n * 40.0f;
        const V reference = steep ? (u * 300.0f + lean * 150.0f).Normalized() : u;
        SegmentRun side0({start0 - lean * 150.0f, start0, start0 + u * 300.0f}, true, 12, &hub.Hub(), QQVGA);
        SegmentRun side1({start1 + u * 300.0f, start1, start1 - reference * 150.0f}, true, 12, &hub.Hub(), QQVGA);
        Limb limb;
        limb.Set(0, &side0[1], &side1[0]);
        EdgePixel pixel;
        pixel.Init(Vector3D<int>(), base + u * 330.0f, true);
        ExtremePoint tip;
        tip.Set(pixel, true, &limb);
        limb.SetExtremePoint(&tip, true);
        limb.Improve(&hub.Hub(), V(1.0f, 1.0f, 1.0f), QQVGA, Vector3D<int>(-1000, 0, 2000));
        EXPECT_EQ(steep ? &side0[0] : &side0[1], limb.m_runEnds[0][0]);
        // Without the first side's growth, balancing takes the second back.
        EXPECT_EQ(steep ? &side1[1] : &side1[0], limb.m_runEnds[1][1]);
    }
}

TEST(LimbImprove, BalancingShortensOnlyTheFartherSideAndStopsWithinAFifthOfTheGap) {
    ConversionHub hub;
    ASSERT_TRUE(hub.Ready());
    // Side 1 reaches y = 550, 150 mm below the body end; side 0 reaches
    // y = 300. Balancing walks side 0 back up while its next segment's body
    // end stays below 550 + 0.2 x gap, and stops once it passes 550.
    struct Case {
        float third;
        int expectedPiece;  // of side 0's pieces 300-400, 400-third, third-700, 700-1000
    };
    for (const Case c : {Case{560.0f, 2}, Case{600.0f, 1}}) {
        SCOPED_TRACE(c.third);
        VerticalForearm arm(hub, {Left(300.0f), Left(400.0f), Left(c.third)}, {Right(550.0f)});
        arm.Improve(hub);
        EXPECT_EQ(&(*arm.side0)[c.expectedPiece], arm.limb.m_runEnds[0][0]);
        EXPECT_EQ(&(*arm.side1)[1], arm.limb.m_runEnds[1][1]);
        EXPECT_EQ(&(*arm.side0)[c.expectedPiece], arm.limb.m_edgeSegments[0]);
        EXPECT_NEAR(c.expectedPiece == 2 ? c.third : 400.0f, arm.limb.m_sides[0].GetStart().y, 20.0f);
        EXPECT_NEAR(550.0f, arm.limb.m_sides[1].GetEnd().y, 20.0f);
    }
}

}  // namespace
