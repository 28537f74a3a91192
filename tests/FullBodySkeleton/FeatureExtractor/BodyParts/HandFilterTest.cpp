#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/HandFilter.h"
#include "Silhouette.h"

namespace body_parts_test {
namespace {

bool AnySet(const Array2D<bool>& map) { return std::any_of(map.Data(), map.Data() + map.Size(), [](bool b) { return b; }); }

// Whether a side of a pixel is bounded, seen through the tip map of that
// side: the two sides across it are bounded by probes without depth, and the
// run lengths never bound (a reach of 0 pixels).
TEST(HandFilterTest, SidesAreBoundedByFarMissingOrOutsideProbes) {
    constexpr int kDepth = 2000;
    struct Case {
        const char* name;
        bool outside;    // the probe lies off the image
        int probeDepth;  // else its depth
        bool bounded;
    };
    const Case cases[] = {
        {"off the image", true, 0, true},
        {"no depth", false, 0, true},
        {"101 mm farther", false, kDepth + 101, true},
        {"100 mm farther", false, kDepth + 100, false},
        {"same depth", false, kDepth, false},
        {"500 mm nearer", false, kDepth - 500, false},
    };
    // Sides in tip-map order: the step to the probe.
    const int steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (int side = 0; side < 4; ++side) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", side " + std::to_string(side));
            Silhouette s(40, 40);
            HandFilter filter(s.edges);
            filter.distanceFromEdge = 0.0f;
            filter.sideOffsetDistance = s.MmFor(3.0f, kDepth);
            const int dx = steps[side][0];
            const int dy = steps[side][1];
            // Two pixels from the border on that side when the probe must
            // fall off the image, else in the middle.
            const int x = c.outside ? (dx < 0 ? 2 : dx > 0 ? 37 : 20) : 20;
            const int y = c.outside ? (dy < 0 ? 2 : dy > 0 ? 37 : 20) : 20;
            s.Rect(x, y, x, y, kDepth);
            if (!c.outside && c.probeDepth != 0) {
                s.Rect(x + 3 * dx, y + 3 * dy, x + 3 * dx, y + 3 * dy, c.probeDepth, 0);
            }
            s.Finish();
            filter.Run(s.Container(), s.user, true);
            EXPECT_EQ(filter.tipMaps[side](y, x), c.bounded);
        }
    }
}

TEST(HandFilterTest, APixelWithoutDepthIsInNoMap) {
    Silhouette s(40, 40);
    HandFilter filter(s.edges);
    // Everything around (20, 20) bounds, but the pixel has no depth; its
    // neighbours have and are tips.
    s.Rect(19, 19, 21, 21, 2000);
    s.level.Depth(20, 20) = 0;
    // A thin background pole: the full filter marks every pixel with depth.
    s.Rect(30, 5, 30, 35, 3000, 0);
    s.Finish();
    filter.Run(s.Container(), s.user, true);
    EXPECT_TRUE(filter.narrowLinesMap(20, 30));
    for (int dir = 0; dir < 4; ++dir) {
        EXPECT_FALSE(filter.tipMaps[dir](20, 20)) << dir;
        EXPECT_TRUE(filter.tipMaps[dir](19, 19)) << dir;
    }
    EXPECT_FALSE(filter.narrowLinesMap(20, 20));
    EXPECT_TRUE(filter.narrowLinesMap(19, 19));
}

// A block 40 pixels wide at 4000 mm with an arm 4 pixels high out to the
// right; a second user's thin bar lies outside the first user's box.
struct ArmScene {
    ArmScene() {
        s.Rect(10, 10, 49, 49, 4000);
        s.Rect(50, 20, 69, 23, 4000);
        s.Rect(100, 10, 102, 60, 4000, 2);
        s.Finish();
    }
    Silhouette s;
};

TEST(HandFilterTest, NarrowLinesByMethodAndUserDepth) {
    struct Case {
        int method;
        float userDepth;
        bool arm;
    };
    // Method 1: both runs of a direction under 200 mm (14 pixels at 4000 mm);
    // method 2: a whole run under 0.7 shoulder widths.
    const Case cases[] = {{1, 4000.0f, true}, {2, 4000.0f, true}, {1, 0.0f, false},
                          {2, 0.0f, false},   {3, 4000.0f, false}, {0, 4000.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("method " + std::to_string(c.method) + " at " + std::to_string(c.userDepth));
        ArmScene scene;
        HandFilter filter(scene.s.edges);
        // An earlier frame marked the second user's bar and the arm.
        UserInfo second(scene.s.user);
        second.userId = 2;
        second.boundsPix[QQVGA] = Box2D<int>(100, 10, 102, 60);
        filter.narrowLinesMethod = 2;
        filter.Run(scene.s.Container(), second, false);
        ASSERT_TRUE(filter.narrowLinesMap(30, 101));
        filter.Run(scene.s.Container(), scene.s.user, false);
        ASSERT_TRUE(filter.narrowLinesMap(21, 60));

        filter.narrowLinesMethod = c.method;
        scene.s.user.com.z = c.userDepth;
        filter.Run(scene.s.Container(), scene.s.user, false);
        EXPECT_EQ(filter.narrowLinesMap(21, 60), c.arm);
        EXPECT_EQ(filter.narrowLinesMap(22, 68), c.arm);
        // The block is wide both ways; the other user and what lies outside
        // this user's box are never marked by this run.
        EXPECT_FALSE(filter.narrowLinesMap(30, 30));
        EXPECT_FALSE(filter.narrowLinesMap(30, 101));
        if (!c.arm) {
            EXPECT_FALSE(AnySet(filter.narrowLinesMap));
        }
    }
}

TEST(HandFilterTest, ArmAgainstTheTorsoSharesItsRowRun) {
    // An arm hanging at the torso's side at the same depth: its rows run on
    // into the torso, its columns are long, so it is not narrow.
    Silhouette s;
    s.Rect(10, 10, 49, 79, 4000);
    s.Rect(50, 10, 53, 60, 4000);
    s.Finish();
    HandFilter filter(s.edges);
    filter.Run(s.Container(), s.user, false);
    EXPECT_FALSE(filter.narrowLinesMap(40, 51));
    // Held away from the torso (a gap of background), it is.
    Silhouette apart;
    apart.Rect(10, 10, 49, 79, 4000);
    apart.Rect(56, 10, 59, 60, 4000);
    apart.Finish();
    HandFilter away(apart.edges);
    away.Run(apart.Container(), apart.user, false);
    EXPECT_TRUE(away.narrowLinesMap(40, 57));
}

// The largest depth at which `pixels` pixels cover less than 4000 mm².
int DepthBelowMinimumArea(const Silhouette& s, int pixels) {
    int depth = 500;
    while (static_cast<float>(pixels) * PixelAreaAt(s.converter, depth + 1) < 4000.0f) {
        ++depth;
    }
    return depth;
}

TEST(HandFilterTest, ComponentsNeedAreaAndSpan) {
    struct Case {
        const char* name;
        int width;
        int height;
        int depthOffset;  // from the largest depth whose area is too small
        bool valid;
    };
    // A 10 x 10 square under and at the minimum area; bars whose smaller span
    // is 3 and 2 pixels: spans are weighed by the pixel area (about 40 mm²
    // here), so 3 pixels pass and 2 do not, though 3 pixels measure 19 mm.
    const Case cases[] = {
        {"square under 4000 mm2", 10, 10, 0, false},
        {"square of 4000 mm2", 10, 10, 1, true},
        {"bar 3 rows apart", 26, 4, 10, true},
        {"bar 2 rows apart", 34, 3, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Silhouette s;
        const int depth = DepthBelowMinimumArea(s, 100) + c.depthOffset;
        s.Rect(40, 40, 40 + c.width - 1, 40 + c.height - 1, depth);
        s.Finish();
        HandFilter filter(s.edges);
        filter.Run(s.Container(), s.user, true);
        ASSERT_EQ(filter.ccDetector.LabelCount(), 2);
        const HandFilter::CCInfo& info = filter.ccInfos[1];
        EXPECT_EQ(info.pixelCount, c.width * c.height);
        EXPECT_EQ(info.depth, depth);
        EXPECT_EQ(info.valid, c.valid) << "area " << info.area << ", pixel area " << info.pixelArea;
        Array<ExtremePointInfo> points;
        filter.GetExtremePoints(points);
        EXPECT_EQ(points.Size(), c.valid ? 1 : 0);
    }
}

// A component painted straight into the filter's label map and records: 5 x
// 2 pixels at 7000 mm (10 pixels make 5500 mm² there), the first `tips` of
// them in scan order in the tip map of every direction.
struct PaintedComponent {
    explicit PaintedComponent(int tips) : filter(s.edges) {
        s.Rect(20, 30, 24, 31, kDepth);
        s.Finish();
        filter.ccLabels.AllocateData(160, 120);
        std::fill(filter.ccLabels.WritableData(), filter.ccLabels.WritableData() + 160 * 120, 0);
        for (Array2D<bool>& map : filter.tipMaps) {
            map.SetSize(120, 160, false);
            std::fill(map.Data(), map.Data() + map.Size(), false);
        }
        int painted = 0;
        for (int y = 30; y <= 31; ++y) {
            for (int x = 20; x <= 24; ++x, ++painted) {
                filter.ccLabels.WritableData()[y * 160 + x] = 1;
                for (Array2D<bool>& map : filter.tipMaps) {
                    map(y, x) = painted < tips;
                }
            }
        }
        filter.ccInfos.resize(2);
        HandFilter::CCInfo& info = filter.ccInfos[1];
        info.pixelCount = 10;
        info.depth = 10 * kDepth;
        info.box = Box2D<int>(20, 30, 24, 31);
    }
    static constexpr int kDepth = 7000;
    Silhouette s;
    HandFilter filter;
};

TEST(HandFilterTest, ATipNeedsMoreThanSeventyPercentOfItsNearPixels) {
    for (int tips : {7, 8}) {
        PaintedComponent c(tips);
        c.filter.ccInfos[1].pixelArea = PixelAreaAt(c.s.converter, PaintedComponent::kDepth);
        c.filter.AnalyzeConnectedComponentDir(c.s.Container(), 1, 20, c.filter.tipMaps[HandFilter::Up],
                                              c.filter.ccInfos[1].box, HandFilter::Up);
        ASSERT_EQ(c.filter.ccInfos[1].subregions.size(), 1u);
        const HandFilter::SubregionInfo& region = c.filter.ccInfos[1].subregions[0];
        EXPECT_EQ(region.tipCount, tips);
        EXPECT_EQ(region.valid, tips == 8) << tips;
        if (region.valid) {
            EXPECT_EQ(region.center, Vector2D<int>(22, 30));
            EXPECT_EQ(region.depth, PaintedComponent::kDepth);
            EXPECT_EQ(region.point, c.s.World(22, 30));
        }
    }
}

TEST(HandFilterTest, AComponentWithoutAValidTipIsInvalidAndGivesNoPoint) {
    for (int tips : {0, 10}) {
        PaintedComponent c(tips);
        c.filter.AnalyzeConnectedComponent(c.s.Container(), 1);
        EXPECT_EQ(c.filter.ccInfos[1].valid, tips == 10);
        Array<ExtremePointInfo> points;
        c.filter.GetExtremePoints(points);
        EXPECT_EQ(points.Size() > 0, tips == 10);
    }
}

TEST(HandFilterTest, TipsCloserThanFiftyMillimetresKeepTheFirst) {
    // Regions already held by the component, far from the component's own
    // tips, which the analysis appends after them before it removes
    // duplicates over all of them.
    struct Case {
        Vector3D<float> second;
        bool kept;
    };
    const Case cases[] = {{Vector3D<float>(0, 49, 2000), false}, {Vector3D<float>(30, 40, 2000), true}};
    for (const Case& c : cases) {
        PaintedComponent painted(10);
        HandFilter::CCInfo& info = painted.filter.ccInfos[1];
        info.subregions.resize(3);
        info.subregions[0].valid = true;
        info.subregions[0].point = Vector3D<float>(0, 0, 2000);
        // An invalid region in between removes nothing.
        info.subregions[1].point = Vector3D<float>(0, 1, 2000);
        info.subregions[2].valid = true;
        info.subregions[2].point = c.second;
        painted.filter.AnalyzeConnectedComponent(painted.s.Container(), 1);
        ASSERT_EQ(info.subregions.size(), 7u);
        EXPECT_TRUE(info.subregions[0].valid);
        EXPECT_EQ(info.subregions[2].valid, c.kept) << c.second.y;
        EXPECT_TRUE(info.valid);
    }
}

TEST(HandFilterTest, ExtremePointsAppendInLabelOrderAndSkipLabelZero) {
    PaintedComponent c(10);
    c.filter.ccInfos.resize(3);
    HandFilter::SubregionInfo region;
    region.valid = true;
    region.point = Vector3D<float>(1, 2, 3);
    c.filter.ccInfos[0].subregions.assign(1, region);
    c.filter.ccInfos[0].valid = true;
    region.point = Vector3D<float>(10, 0, 2000);
    c.filter.ccInfos[1].subregions.assign(2, region);
    c.filter.ccInfos[1].subregions[0].valid = false;
    region.point = Vector3D<float>(20, 0, 2000);
    c.filter.ccInfos[2].subregions.assign(1, region);
    Array<ExtremePointInfo> points;
    for (int i = 0; i < 2; ++i) {
        points.Push(ExtremePointInfo(Vector3D<float>(-1.0f * i, 0, 0)));
    }
    c.filter.GetExtremePoints(points);
    ASSERT_EQ(points.Size(), 4);
    EXPECT_EQ(points[0].point, Vector3D<float>(0, 0, 0));
    EXPECT_EQ(points[1].point, Vector3D<float>(-1, 0, 0));
    EXPECT_EQ(points[2].point, Vector3D<float>(10, 0, 2000));
    EXPECT_EQ(points[3].point, Vector3D<float>(20, 0, 2000));
}

TEST(HandFilterTest, BoundsGivenDepthRange) {
    PaintedComponent c(10);
    const Box2D<int> empty;
    EXPECT_EQ(c.filter.GetBoundsGivenDepthRange(c.s.Container(), 1, Box2D<int>(0, 0, 10, 10), USHRT_MAX), empty);
    EXPECT_EQ(c.filter.GetBoundsGivenDepthRange(c.s.Container(), 2, Box2D<int>(0, 0, 159, 119), USHRT_MAX), empty);
    EXPECT_EQ(c.filter.GetBoundsGivenDepthRange(c.s.Container(), 1, Box2D<int>(0, 0, 159, 119), 6999), empty);
    EXPECT_EQ(empty, Box2D<int>(INT_MAX, INT_MAX, INT_MIN, INT_MIN));
    EXPECT_EQ(c.filter.GetBoundsGivenDepthRange(c.s.Container(), 1, Box2D<int>(22, 0, 159, 30), 7000),
              Box2D<int>(22, 30, 24, 30));
}

TEST(HandFilterTest, AFrameTooFragmentedToLabelHasNoComponents) {
    // A checkerboard of single tip pixels is more provisional labels than
    // the labeller holds; the earlier frame's point must not survive it.
    Silhouette s(640, 480);
    s.Rect(300, 200, 339, 239, 2000);
    s.Finish();
    HandFilter filter(s.edges);
    filter.Run(s.Container(), s.user, true);
    Array<ExtremePointInfo> points;
    filter.GetExtremePoints(points);
    ASSERT_GT(points.Size(), 0);

    s.Rect(0, 0, 639, 479, 0, 0);
    for (int y = 0; y < 480; ++y) {
        for (int x = (y & 1); x < 640; x += 2) {
            s.level.User(x, y, 1, 2000);
        }
    }
    s.Finish();
    filter.Run(s.Container(), s.user, true);
    EXPECT_EQ(filter.ccDetector.LabelCount(), 0);
    points.Clear();
    filter.GetExtremePoints(points);
    EXPECT_EQ(points.Size(), 0);
}

}  // namespace
}  // namespace body_parts_test
