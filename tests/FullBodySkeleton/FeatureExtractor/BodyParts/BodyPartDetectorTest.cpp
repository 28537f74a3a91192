#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPartDetector.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/HandFilter.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/MedialAxis.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "NACommon/NACommonData.h"
#include "Silhouette.h"

namespace body_parts_test {
namespace {

// A painted level served as the detector level and the label level of a
// multi-resolution container, with a detector for user 1.
struct DetectorScene {
    DetectorScene()
        : handFilter(s.edges), medialAxis(s.edges), detector(nullptr, s.body, handFilter, medialAxis, 1) {
        const Resolution r = s.Container().resolution;
        multiRes.levels[r] = s.Container();
        multiRes.labelLevel = r;
        detector.PrepareToRun(r, r, r);
    }
    const DepthMapContainer& Level() const { return multiRes.levels[detector.resolution]; }
    // The pixels ray `ray` visits from `from` over `steps` steps.
    std::vector<Vector2D<int>> RayPixels(const Vector2D<float>& from, int ray, int steps) const {
        std::vector<Vector2D<int>> pixels;
        const int sx = static_cast<int>(std::floor(4096.0f * from.x + 0.5f));
        const int sy = static_cast<int>(std::floor(4096.0f * from.y + 0.5f));
        for (int l = 0; l < steps; ++l) {
            pixels.emplace_back((sx + detector.rayDirsFP[ray].x * l + 2048) >> 12,
                                (sy + detector.rayDirsFP[ray].y * l + 2048) >> 12);
        }
        return pixels;
    }
    // Ray length at the depth, in steps.
    int Steps(int depth) const {
        return static_cast<int>(detector.maxRayLengthRW / (s.converter.m_fPixelSizeFactor * static_cast<float>(depth)));
    }

    Silhouette s;
    HandFilter handFilter;
    MedialAxis medialAxis;
    MultiResDepthMapContainer multiRes;
    BodyPartDetector detector;
};

// One ray along the row from (20, 30), 10 steps, threshold 80: the surface
// at 2000 mm from column 20 to 50 unless a case paints otherwise.
TEST(BodyPartDetectorTest, OneRayFollowsTheUsersSurface) {
    struct Case {
        const char* name;
        std::function<void(Silhouette&)> paint;
        int threshold;
        unsigned short maxDepth;
        int status;
        int steps;
        int depth;
    };
    const std::vector<Case> cases = {
        {"flat surface runs its full length", [](Silhouette&) {}, 80, 0, 1, 9, 2000},
        {"user ends (no depth beyond)", [](Silhouette& s) { s.Rect(25, 30, 50, 30, 0, 0); }, 80, 0, 0, 4, 2000},
        {"a step away from the camera", [](Silhouette& s) { s.Rect(25, 30, 50, 30, 2100); }, 80, 0, 0, 4, 2000},
        {"a gentle slope is followed", [](Silhouette& s) { for (int x = 20; x <= 50; ++x) s.Rect(x, 30, x, 30, 2000 + 20 * (x - 20)); },
         80, 0, 1, 9, 2180},
        {"beyond the depth limit", [](Silhouette& s) { s.Rect(26, 30, 50, 30, 2050); }, 80, 2040, 0, 5, 2000},
        {"a nearer part of the user, then back on the surface",
         [](Silhouette& s) { s.Rect(23, 30, 25, 30, 1700); }, 80, 0, 1, 9, 2000},
        {"a nearer part of the user to the end of the ray", [](Silhouette& s) { s.Rect(23, 30, 50, 30, 1700); }, 80, 0,
         2, 2, 2000},
        {"a nearer object of another label", [](Silhouette& s) { s.Rect(23, 30, 25, 30, 1700, 2); }, 80, 0, 0, 2,
         2000},
        {"a start without depth", [](Silhouette& s) { s.Rect(20, 30, 20, 30, 0, 0); }, 80, 0, 0, 0, 2000},
        // The ray returns from the occluder only within 80 mm of the
        // surface, whatever the threshold.
        {"wide threshold: back within 80 mm", [](Silhouette& s) {
             s.Rect(23, 30, 25, 30, 1500);
             s.Rect(26, 30, 50, 30, 1930);
         }, 300, 0, 1, 9, 1930},
        {"wide threshold: not back beyond 80 mm", [](Silhouette& s) {
             s.Rect(23, 30, 25, 30, 1500);
             s.Rect(26, 30, 50, 30, 1910);
         }, 300, 0, 2, 2, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetectorScene scene;
        scene.s.Rect(20, 30, 50, 30, 2000);
        c.paint(scene.s);
        scene.detector.depthEdgeThreshold = c.threshold;
        BoundaryInfo ray;
        scene.detector.ComputeBoundary(scene.Level(), scene.Level(), Vector2D<int>(20 * 4096, 30 * 4096),
                                       Vector2D<int>(4096, 0), 10, 2000, c.maxDepth, false, ray);
        EXPECT_EQ(ray.status, c.status);
        EXPECT_EQ(ray.valid, c.status == 0);
        EXPECT_EQ(ray.steps, c.steps);
        EXPECT_EQ(ray.endPixel.x, 20 + c.steps);
        EXPECT_EQ(ray.endPixel.y, 30);
        EXPECT_EQ(ray.depth, c.depth);
    }
}

TEST(BodyPartDetectorTest, SilhouetteEdgesAreBoundariesWithNothingOfTheUserCloseBehind) {
    struct Case {
        const char* name;
        int behindDepth;  // 0: no depth
        int behindLabel;
        bool strong;
    };
    const std::vector<Case> cases = {
        {"nothing behind", 0, 0, true},
        {"the user 120 mm behind", 2120, 1, false},
        {"the user 200 mm behind", 2200, 1, true},
        {"another label 120 mm behind", 2120, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetectorScene scene;
        scene.s.Rect(20, 30, 24, 30, 2000);
        if (c.behindDepth != 0) {
            scene.s.Rect(25, 30, 40, 30, c.behindDepth, c.behindLabel);
        }
        BoundaryInfo ray;
        scene.detector.ComputeBoundary(scene.Level(), scene.Level(), Vector2D<int>(20 * 4096, 30 * 4096),
                                       Vector2D<int>(4096, 0), 10, 2000, 0, true, ray);
        EXPECT_EQ(ray.status, 0);
        EXPECT_EQ(ray.steps, 4);
        EXPECT_EQ(ray.strongEdge, c.strong);
    }
}

Array<BoundaryInfo> RaysWith(const std::vector<int>& valid, int n = 16) {
    Array<BoundaryInfo> rays;
    for (int i = 0; i < n; ++i) {
        BoundaryInfo& ray = rays.Push();
        ray = BoundaryInfo();
    }
    for (int i : valid) {
        rays[i].valid = true;
    }
    return rays;
}

TEST(BodyPartDetectorTest, LongestRunsAreCircular) {
    struct Case {
        const char* name;
        std::vector<int> valid;
        int n;
        int start;
        int length;
    };
    std::vector<int> all;
    for (int i = 0; i < 16; ++i) {
        all.push_back(i);
    }
    const std::vector<Case> cases = {
        {"all", all, 16, 0, 16},
        {"none", {}, 16, -1, 0},
        {"across the end", {14, 15, 0, 1}, 16, 14, 4},
        {"the first of equal runs", {3, 4, 8, 9}, 16, 3, 2},
        {"the longer run", {1, 5, 6, 7}, 16, 5, 3},
        {"no rays", {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array<BoundaryInfo> rays = RaysWith(c.valid, c.n);
        int start = 99;
        int length = 99;
        BodyPartDetector::FindLongestValidRange(rays, false, start, length);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(length, c.length);
    }
}

TEST(BodyPartDetectorTest, OneRayGapsCloseExceptBetweenSilhouetteEdgesInStrongEdgeMode) {
    struct Case {
        const char* name;
        bool strongBefore;
        bool strongAfter;
        bool strongMode;
        bool closed;
    };
    const std::vector<Case> cases = {
        {"plain mode", true, true, false, true},
        {"strong mode, both silhouette edges", true, true, true, false},
        {"strong mode, one silhouette edge", true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array<BoundaryInfo> rays = RaysWith({0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
        rays[2].strongEdge = c.strongBefore;
        rays[4].strongEdge = c.strongAfter;
        BodyPartDetector::ComputeFilteredValid(rays, c.strongMode);
        EXPECT_EQ(rays[3].filteredValid, c.closed);
        // Two open rays side by side stay open.
        EXPECT_FALSE(rays[14].filteredValid);
        EXPECT_FALSE(rays[15].filteredValid);
        EXPECT_TRUE(rays[0].filteredValid);
    }
}

// Closed rays ending at origin + the given offsets.
void SetEnds(BodyPartDetector::DetectorInfo& info, const Vector2D<int>& origin,
             const std::vector<Vector2D<int>>& offsets) {
    info.rays.Clear();
    for (const Vector2D<int>& o : offsets) {
        BoundaryInfo& ray = info.rays.Push();
        ray = BoundaryInfo();
        ray.endPixel = origin + o;
        ray.valid = true;
    }
}

std::vector<Vector2D<int>> EllipsePoints(int scale) {
    // The integer points of x^2 + 4 y^2 = 100, scaled.
    std::vector<Vector2D<int>> points;
    const int base[][2] = {{10, 0}, {0, 5}, {6, 4}, {8, 3}};
    for (const auto& p : base) {
        std::set<std::pair<int, int>> seen;
        for (int sx : {-1, 1}) {
            for (int sy : {-1, 1}) {
                const std::pair<int, int> q(sx * p[0] * scale, sy * p[1] * scale);
                if (seen.insert(q).second) {
                    points.emplace_back(q.first, q.second);
                }
            }
        }
    }
    return points;
}

TEST(BodyPartDetectorTest, TheEllipseOfBoundaryPointsOnAnEllipse) {
    struct Case {
        const char* name;
        Vector2D<float> point;
        Vector2D<int> rounded;
        int scale;
        float tolerance;
    };
    // Scale 20 puts the fourth-order sums beyond 32 bits (2 x 200^4 alone).
    const std::vector<Case> cases = {
        {"on a pixel", Vector2D<float>(50.0f, 40.0f), Vector2D<int>(50, 40), 1, 0.1f},
        {"off a pixel: sums about the rounded pixel", Vector2D<float>(10.4f, 20.6f), Vector2D<int>(10, 21), 1, 0.1f},
        {"moments beyond 32 bits", Vector2D<float>(50.0f, 40.0f), Vector2D<int>(50, 40), 20, 0.1f * 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetectorScene scene;
        BodyPartDetector::DetectorInfo info;
        info.pointPixel = c.point;
        const std::vector<Vector2D<int>> points = EllipsePoints(c.scale);
        ASSERT_EQ(points.size(), 12u);
        SetEnds(info, c.rounded, points);
        ASSERT_TRUE(scene.detector.ComputeBestFitEllipse(scene.Level(), info));
        EXPECT_TRUE(info.ellipseValid);
        // The fitted centre lies on the rounded pixel, added to the
        // unrounded point.
        const Vector2D<float> centre = c.point;
        EXPECT_NEAR(info.ellipseCenter.x, centre.x, c.tolerance);
        EXPECT_NEAR(info.ellipseCenter.y, centre.y, c.tolerance);
        EXPECT_NEAR(info.ellipseMajorRadius, 10.0f * c.scale, c.tolerance);
        EXPECT_NEAR(info.ellipseMinorRadius, 5.0f * c.scale, c.tolerance);
        EXPECT_NEAR(std::fabs(info.ellipseAxes.GetColumn(0).x), 1.0f, 1e-3f);
        EXPECT_NEAR(std::fabs(info.ellipseAxes.GetColumn(1).y), 1.0f, 1e-3f);
    }
}

TEST(BodyPartDetectorTest, FewerThanThreeBoundaryPointsGiveNoEllipse) {
    DetectorScene scene;
    BodyPartDetector::DetectorInfo info;
    info.pointPixel = Vector2D<float>(50.0f, 40.0f);
    SetEnds(info, Vector2D<int>(50, 40), {Vector2D<int>(10, 0), Vector2D<int>(0, 5)});
    EXPECT_FALSE(scene.detector.ComputeBestFitEllipse(scene.Level(), info));
    EXPECT_FALSE(info.ellipseValid);
    // Open rays do not count.
    SetEnds(info, Vector2D<int>(50, 40), EllipsePoints(1));
    for (int i = 2; i < info.rays.Size(); ++i) {
        info.rays[i].status = 1;
    }
    EXPECT_FALSE(scene.detector.ComputeBestFitEllipse(scene.Level(), info));
}

// Three or four boundary points leave the fitted conic free. Some such sets
// give a conic through its own centre (no finite scale) or a quadratic part
// that rounds to no ellipse (a radius not a number): no ellipse, never one
// with a radius or centre that is not a finite number. Which conic of the
// free ones the fit takes is the eigenvector's rounding, which differs with
// the processor's square-root estimate: where it takes another, that one is
// a finite ellipse.
TEST(BodyPartDetectorTest, ADegenerateFitGivesNoEllipse) {
    const struct {
        const char* name;
        std::vector<Vector2D<int>> points;
    } cases[] = {
        {"conic through its centre", {Vector2D<int>(0, 0), Vector2D<int>(2, 0), Vector2D<int>(3, -3)}},
        {"no radius, far centre", {Vector2D<int>(3, 2), Vector2D<int>(0, 1), Vector2D<int>(3, 3)}},
        {"no radius, near centre",
         {Vector2D<int>(1, 1), Vector2D<int>(-2, -2), Vector2D<int>(1, 0), Vector2D<int>(-2, -2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DetectorScene scene;
        BodyPartDetector::DetectorInfo info;
        info.pointPixel = Vector2D<float>(50.0f, 40.0f);
        SetEnds(info, Vector2D<int>(50, 40), c.points);
        const bool fitted = scene.detector.ComputeBestFitEllipse(scene.Level(), info);
        EXPECT_EQ(fitted, info.ellipseValid);
        EXPECT_TRUE(std::isfinite(info.ellipseMajorRadius) && std::isfinite(info.ellipseMinorRadius));
        if (fitted) {
            EXPECT_GT(info.ellipseMinorRadius, 0.0f);
            EXPECT_TRUE(std::isfinite(info.ellipseCenter.x) && std::isfinite(info.ellipseCenter.y));
        }
    }
}

// A disc of the user (radius 10 pixels, 2000 mm) around (80, 58), with
// corridors of the user along the open rays of the point at its centre, so
// that exactly those rays run their full length. Rays are 450 mm long.
struct DiscScene : DetectorScene {
    explicit DiscScene(const std::vector<int>& openRays, const Vector2D<int>& discCentre = Vector2D<int>(80, 58)) {
        detector.maxRayLengthRW = 450.0f;
        for (int y = -10; y <= 10; ++y) {
            for (int x = -10; x <= 10; ++x) {
                if (x * x + y * y <= 100) {
                    s.Rect(discCentre.x + x, discCentre.y + y, discCentre.x + x, discCentre.y + y, 2000);
                }
            }
        }
        for (int ray : openRays) {
            for (const Vector2D<int>& p : RayPixels(Vector2D<float>(80.0f, 58.0f), ray, Steps(2000) + 2)) {
                s.Rect(p.x, p.y, p.x, p.y, 2000);
            }
        }
        s.Finish();
    }
    Vector3D<float> WorldOf(const Vector2D<float>& pixel, float depth) const {
        const float size = s.converter.m_fPixelSizeFactor * depth;
        return Vector3D<float>((pixel.x - s.converter.m_fCenterX) * size, (s.converter.m_fCenterY - pixel.y) * size,
                               depth);
    }
};

TEST(BodyPartDetectorTest, TheFirstFanMustCloseOverTheSweep) {
    struct Case {
        const char* name;
        std::vector<int> open;
        int runLength;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"9 closed rays", {9, 10, 11, 12, 13, 14, 15}, 9, true},
        {"8 closed rays", {8, 9, 10, 11, 12, 13, 14, 15}, 8, false},
        {"one open ray closes in the first fan", {3}, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscScene scene(c.open);
        ASSERT_LT(80 + scene.Steps(2000) + 2, 160);
        ASSERT_GE(58 - scene.Steps(2000) - 2, 0);
        BodyPartDetector::DetectorInfo info;
        scene.detector.Run(scene.multiRes, scene.s.user, scene.WorldOf(Vector2D<float>(80.0f, 58.0f), 2000.0f), info);
        ASSERT_EQ(info.rays.Size(), 16);
        for (int i = 0; i < 16; ++i) {
            const bool open = std::find(c.open.begin(), c.open.end(), i) != c.open.end();
            EXPECT_EQ(info.rays[i].status, open ? 1 : 0) << "ray " << i;
        }
        EXPECT_EQ(info.rayRunLength, c.runLength);
        EXPECT_EQ(info.valid, c.valid);
    }
}

TEST(BodyPartDetectorTest, APointBehindTheCameraIsExaminedAtTheFirstPixel) {
    for (float z : {0.0f, -300.0f}) {
        SCOPED_TRACE(z);
        DetectorScene scene;
        scene.s.Rect(0, 0, 3, 3, 2000);
        scene.s.Finish();
        BodyPartDetector::DetectorInfo info;
        scene.detector.Run(scene.multiRes, scene.s.user, Vector3D<float>(500.0f, 200.0f, z), info);
        EXPECT_EQ(info.pointPixel.x, 0.0f);
        EXPECT_EQ(info.pointPixel.y, 0.0f);
        EXPECT_EQ(info.pointDepth, 2000);
        EXPECT_EQ(info.rays.Size(), 16);
    }
}

// A user pixel without depth where the analysis reads its depth directly
// (the ellipse centre, the origin moved along the major axis) stops it
// before the second fan: there is no scale in pixels at depth 0.
TEST(BodyPartDetectorTest, AZeroDepthCentreStopsTheAnalysis) {
    // The disc around (78, 58) seen from (80, 58): the fitted centre lies
    // off the point's pixel.
    DiscScene clean({}, Vector2D<int>(78, 58));
    BodyPartDetector::DetectorInfo info;
    const Vector3D<float> point = clean.WorldOf(Vector2D<float>(80.0f, 58.0f), 2000.0f);
    clean.detector.Run(clean.multiRes, clean.s.user, point, info);
    ASSERT_TRUE(info.ellipseValid);
    const Vector2D<int> centre(static_cast<int>(info.ellipseCenter.x), static_cast<int>(info.ellipseCenter.y));
    ASSERT_FALSE(centre.x == 80 && centre.y == 58);
    EXPECT_TRUE(info.secondFanComputed);

    DiscScene holed({}, Vector2D<int>(78, 58));
    holed.s.level.Depth(centre.x, centre.y) = 0;
    BodyPartDetector::DetectorInfo holedInfo;
    holed.detector.Run(holed.multiRes, holed.s.user, point, holedInfo);
    ASSERT_TRUE(holedInfo.ellipseValid);
    ASSERT_EQ(static_cast<int>(holedInfo.ellipseCenter.x), centre.x);
    ASSERT_EQ(static_cast<int>(holedInfo.ellipseCenter.y), centre.y);
    EXPECT_FALSE(holedInfo.secondFanComputed);
    EXPECT_FALSE(holedInfo.valid);
}

TEST(BodyPartDetectorTest, AZeroDepthMovedOriginStopsTheAnalysis) {
    // An elongated blob (semi-axes 20 and 8 pixels) around (60, 58) at
    // 800 mm, seen from near its right tip: the origin moves along the
    // major axis to 50 mm (about 9 pixels) short of the tip.
    const auto paint = [](DetectorScene& scene) {
        for (int y = -8; y <= 8; ++y) {
            for (int x = -20; x <= 20; ++x) {
                if (x * x * 64 + y * y * 400 <= 64 * 400) {
                    scene.s.Rect(60 + x, 58 + y, 60 + x, 58 + y, 800);
                }
            }
        }
        scene.s.Finish();
    };
    // A point near the tip whose first fan does not cross the moved
    // origin's pixel, so that zeroing that pixel leaves the fit as it was.
    DiscScene unused({});
    Vector3D<float> point;
    Vector2D<int> moved;
    bool found = false;
    for (const Vector2D<float>& pixel : {Vector2D<float>(77.0f, 55.0f), Vector2D<float>(77.0f, 61.0f),
                                         Vector2D<float>(78.0f, 56.0f), Vector2D<float>(76.0f, 54.0f)}) {
        point = unused.WorldOf(pixel, 800.0f);
        DetectorScene clean;
        paint(clean);
        BodyPartDetector::DetectorInfo info;
        clean.detector.Run(clean.multiRes, clean.s.user, point, info);
        ASSERT_TRUE(info.ellipseValid);
        ASSERT_TRUE(info.secondFanComputed);
        EXPECT_TRUE(info.valid);
        moved = Vector2D<int>(static_cast<int>(info.secondOrigin.x), static_cast<int>(info.secondOrigin.y));
        const Vector2D<int> centre(static_cast<int>(info.ellipseCenter.x), static_cast<int>(info.ellipseCenter.y));
        ASSERT_FALSE(moved.x == centre.x && moved.y == centre.y);
        bool crossed = false;
        for (int i = 0; i < 16; ++i) {
            for (const Vector2D<int>& p : clean.RayPixels(pixel, i, info.rays[i].steps + 2)) {
                crossed = crossed || (p.x == moved.x && p.y == moved.y);
            }
        }
        if (!crossed) {
            found = true;
            break;
        }
    }
    ASSERT_TRUE(found);

    DetectorScene holed;
    paint(holed);
    holed.s.level.Depth(moved.x, moved.y) = 0;
    BodyPartDetector::DetectorInfo holedInfo;
    holed.detector.Run(holed.multiRes, holed.s.user, point, holedInfo);
    ASSERT_TRUE(holedInfo.ellipseValid);
    ASSERT_EQ(static_cast<int>(holedInfo.secondOrigin.x), moved.x);
    ASSERT_EQ(static_cast<int>(holedInfo.secondOrigin.y), moved.y);
    EXPECT_FALSE(holedInfo.secondFanComputed);
    EXPECT_FALSE(holedInfo.valid);
}

}  // namespace
}  // namespace body_parts_test

namespace body_parts_test {
namespace {

// A person facing the camera at 2000 mm on the 160 x 120 level: a round
// head, a neck and a torso wider than the shoulders, centred on column 80,
// painted from the body's dimensions. The detector has a hub for its head
// march.
struct PersonScene : DetectorScene {
    PersonScene() {
        hub.SetImageBorders();
        detector.commonData = &hub;
        const float mmPerPixel = s.converter.m_fPixelSizeFactor * 2000.0f;
        const auto px = [&](float mm) { return static_cast<int>(mm / mmPerPixel + 0.5f); };
        headRadius = px(0.5f * s.body.headHeight);
        headCentreRow = 8 + headRadius;
        neckBottom = headCentreRow + headRadius + px(s.body.neckHeight);
        torsoHalfWidth = px(0.5f * s.body.shoulderWidth + 40.0f);
        for (int y = -headRadius; y <= headRadius; ++y) {
            for (int x = -headRadius; x <= headRadius; ++x) {
                if (x * x + y * y <= headRadius * headRadius) {
                    s.Rect(80 + x, headCentreRow + y, 80 + x, headCentreRow + y, 2000);
                }
            }
        }
        const int neckHalfWidth = std::max(1, headRadius / 2);
        s.Rect(80 - neckHalfWidth, headCentreRow, 80 + neckHalfWidth, neckBottom, 2000);
        s.Rect(80 - torsoHalfWidth, neckBottom, 80 + torsoHalfWidth, 110, 2000);
        s.Finish();
    }
    // Runs the detector on the top of the head.
    BodyPartDetector::DetectorInfo RunOnHeadTop() {
        BodyPartDetector::DetectorInfo info;
        const float mmPerPixel = s.converter.m_fPixelSizeFactor * 2000.0f;
        // As the medial axis gives it: a little inside the outline.
        const float top = static_cast<float>(headCentreRow - headRadius + 3);
        detector.Run(multiRes, s.user,
                     Vector3D<float>((80.0f - s.converter.m_fCenterX) * mmPerPixel,
                                     (s.converter.m_fCenterY - top) * mmPerPixel, 2000.0f),
                     info);
        return info;
    }

    NACommonData hub;
    int headRadius = 0;
    int headCentreRow = 0;
    int neckBottom = 0;
    int torsoHalfWidth = 0;
};

TEST(BodyPartDetectorHeadTest, ThePaintedHeadIsAHead) {
    PersonScene scene;
    BodyPartDetector::DetectorInfo info = scene.RunOnHeadTop();
    ASSERT_TRUE(info.valid);
    EXPECT_TRUE(scene.detector.CheckHead(scene.multiRes, scene.s.user, info));
    EXPECT_TRUE(info.headChecked);
    EXPECT_TRUE(info.torsoRowWide);
    EXPECT_TRUE(info.shoulderSpanWide);
    EXPECT_GT(info.headDirection.y, 0.95f);
    EXPECT_EQ(info.headCenter.z, info.ellipseCenterWorld.z);
}

// Changes to the scene after the analysis, each with whether the head check
// still accepts; `mask` is the setting of the outline test.
TEST(BodyPartDetectorHeadTest, TheChecksAfterTheAnalysis) {
    struct Case {
        const char* name;
        std::function<void(PersonScene&, BodyPartDetector::DetectorInfo&)> change;
        bool mask;
        bool head;
        bool reachesRowWidth;
    };
    // The user up to the image's top row above the head.
    const auto toTheTop = [](PersonScene& p, BodyPartDetector::DetectorInfo&) {
        p.s.Rect(79, 0, 81, p.headCentreRow, 2000);
    };
    // The upper half of the head cut to a one-pixel spike straight up.
    const auto spike = [](PersonScene& p, BodyPartDetector::DetectorInfo&) {
        p.s.Rect(60, 0, 100, p.headCentreRow - 2, 0, 0);
        p.s.Rect(80, p.headCentreRow - p.headRadius, 80, p.headCentreRow - 2, 2000);
    };
    const std::vector<Case> cases = {
        {"unchanged", [](PersonScene&, BodyPartDetector::DetectorInfo&) {}, true, true, true},
        {"a second fan closed all round is never a head",
         [](PersonScene&, BodyPartDetector::DetectorInfo& info) { info.secondRawRunLength = 16; }, true, false,
         false},
        {"the outline reaches the image border upwards", toTheTop, true, false, true},
        {"without the outline test no closed outline is needed", toTheTop, false, true, true},
        {"a narrow spike", spike, true, false, true},
        {"a narrow spike without the outline test", spike, false, true, true},
        {"no depth across the neck (the march leaves at a depth edge)",
         [](PersonScene& p, BodyPartDetector::DetectorInfo&) {
             p.s.Rect(70, p.neckBottom - 2, 90, p.neckBottom - 2, 0);
         },
         true, false, false},
        {"a nearer object across the neck (the march leaves behind it)",
         [](PersonScene& p, BodyPartDetector::DetectorInfo&) {
             p.s.Rect(70, p.neckBottom - 3, 90, p.neckBottom - 1, 1500, 2);
         },
         true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PersonScene scene;
        BodyPartDetector::DetectorInfo info = scene.RunOnHeadTop();
        ASSERT_TRUE(info.valid);
        c.change(scene, info);
        scene.detector.headCheckMaskHeuristic = c.mask;
        EXPECT_EQ(scene.detector.CheckHead(scene.multiRes, scene.s.user, info), c.head);
        EXPECT_EQ(info.isHead, c.head);
        EXPECT_TRUE(info.headChecked);
        EXPECT_EQ(info.torsoRowWide, c.reachesRowWidth);
    }
}

// The neck point is the mean of the second fan's open ends; the head centre
// placed at a chosen angle from straight up above it.
TEST(BodyPartDetectorHeadTest, TheNeckMayLeanUpToTheLimit) {
    for (const auto& c : {std::make_pair(74.0f, true), std::make_pair(76.0f, false)}) {
        SCOPED_TRACE(c.first);
        PersonScene scene;
        BodyPartDetector::DetectorInfo info = scene.RunOnHeadTop();
        ASSERT_TRUE(info.valid);
        Vector3D<float> neck;
        int count = 0;
        for (int i = 0; i < 16; ++i) {
            const BoundaryInfo& ray = info.secondRays[i];
            if (!ray.valid) {
                neck += scene.s.World(ray.endPixel.x, ray.endPixel.y);
                ++count;
            }
        }
        ASSERT_GT(count, 0);
        neck = neck * (1.0f / static_cast<float>(count));
        const float angle = c.first * 3.14159265f / 180.0f;
        info.ellipseCenterWorld = neck + Vector3D<float>(std::sin(angle), std::cos(angle), 0.0f) * 150.0f;
        info.torsoPixel = Vector2D<int>(-7, -7);
        scene.detector.CheckHead(scene.multiRes, scene.s.user, info);
        // Past the neck the torso pixel is written.
        EXPECT_EQ(info.torsoPixel.x != -7, c.second);
    }
}

TEST(BodyPartDetectorHeadTest, TheTorsoLiesAtTheHeadsDepthOrIsProbedAlongTheHeadAxis) {
    // Head at 2000 mm straight above; the torso pixel at (80, 60) and
    // probes one tenth of the torso height apart along the axis.
    struct Case {
        const char* name;
        std::function<void(PersonScene&, int tenth)> paint;
        bool pass;
    };
    const std::vector<Case> cases = {
        {"at the head's depth", [](PersonScene&, int) {}, true},
        {"250 mm behind the head", [](PersonScene& p, int) { p.s.Rect(60, 40, 100, 110, 2250); }, false},
        {"250 mm in front, the body a tenth above",
         [](PersonScene& p, int tenth) { p.s.Rect(60, 60 - tenth / 2, 100, 110, 1750); }, true},
        {"250 mm in front up to three tenths below, the body beyond",
         [](PersonScene& p, int tenth) {
             p.s.Rect(60, 60 - 2 * tenth, 100, 60 + 3 * tenth - tenth / 2, 1750);
         },
         true},
        {"250 mm in front from above to beyond three tenths below",
         [](PersonScene& p, int tenth) { p.s.Rect(60, 60 - 2 * tenth, 100, 110, 1750); }, false},
        {"not the user's", [](PersonScene& p, int) { p.s.Rect(60, 40, 100, 110, 2000, 2); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PersonScene scene;
        const float mmPerPixel = scene.s.converter.m_fPixelSizeFactor * 2000.0f;
        const int tenth = static_cast<int>(0.1f * scene.s.body.torsoHeight / mmPerPixel + 0.5f);
        ASSERT_GE(tenth, 3);
        ASSERT_LT(60 + 3 * tenth, 110);
        c.paint(scene, tenth);
        BodyPartDetector::DetectorInfo info;
        info.headCenter = scene.s.World(80, 20);
        info.headCenter.z = 2000.0f;
        info.headDirection = Vector3D<float>(0.0f, 1.0f, 0.0f);
        info.torsoPixel = Vector2D<int>(80, 60);
        const Vector3D<float> torso((80.0f - scene.s.converter.m_fCenterX) * mmPerPixel,
                                    (scene.s.converter.m_fCenterY - 60.0f) * mmPerPixel, 2000.0f);
        EXPECT_EQ(scene.detector.CheckHeadTorsoSegmentDepth(scene.multiRes, scene.s.user, info, torso, 200), c.pass);
    }
}

}  // namespace
}  // namespace body_parts_test

namespace body_parts_test {
namespace {

// Hands at 2000 mm on the 160 x 120 level, sizes from the body's
// dimensions: an arm held out to the right (a forearm-wide bar ending at
// column 100), or a lone hand seen along the forearm (a disc).
struct HandScene : DetectorScene {
    explicit HandScene(float armWidthRadii = 2.0f) {
        mmPerPixel = s.converter.m_fPixelSizeFactor * 2000.0f;
        armHalfWidth = std::max(1, static_cast<int>(0.5f * armWidthRadii * s.body.lowerArmRadius / mmPerPixel + 0.5f));
    }
    void PaintArm() {
        s.Rect(30, 58 - armHalfWidth, 100, 58 + armHalfWidth, 2000);
        s.Finish();
        point = Pixel(98.0f, 58.0f);
    }
    void PaintDisc(int radius) {
        for (int y = -radius; y <= radius; ++y) {
            for (int x = -radius; x <= radius; ++x) {
                if (x * x + y * y <= radius * radius) {
                    s.Rect(80 + x, 58 + y, 80 + x, 58 + y, 2000);
                }
            }
        }
        s.Finish();
        point = Pixel(80.0f, 58.0f);
    }
    Vector3D<float> Pixel(float x, float y) const {
        return Vector3D<float>((x - s.converter.m_fCenterX) * mmPerPixel, (s.converter.m_fCenterY - y) * mmPerPixel,
                               2000.0f);
    }
    BodyPartDetector::DetectorInfo Analyse() {
        BodyPartDetector::DetectorInfo info;
        detector.Run(multiRes, s.user, point, info);
        return info;
    }

    float mmPerPixel = 0.0f;
    int armHalfWidth = 0;
    Vector3D<float> point;
};

TEST(BodyPartDetectorHandTest, AnArmHeldOutEndsInAHandPointingAlongIt) {
    HandScene scene;
    scene.PaintArm();
    BodyPartDetector::DetectorInfo info = scene.Analyse();
    ASSERT_TRUE(info.valid);
    EXPECT_TRUE(scene.detector.CheckHand(scene.multiRes, info));
    EXPECT_TRUE(info.isHand);
    EXPECT_TRUE(info.handChecked);
    EXPECT_TRUE(info.handOriginSet);
    EXPECT_EQ(info.handPosition.x, info.secondOriginWorld.x);
    ASSERT_TRUE(info.handDirectionKnown);
    EXPECT_GT(info.handDirection.x, std::cos(10.0f * 3.14159265f / 180.0f));
    EXPECT_EQ(info.handConfidence, 1.0f);
    EXPECT_FALSE(scene.detector.CheckFoot(scene.Level(), info));

    const HandCandidate candidate = info.GetHandCandidate();
    EXPECT_EQ(candidate.source, CANDIDATE_SOURCE_BODY_PART_DETECTOR);
    EXPECT_EQ(candidate.score, 1.0f);
    EXPECT_FALSE(candidate.lost);
    EXPECT_EQ(candidate.end.x, info.handPosition.x);
    EXPECT_EQ(candidate.end.z, info.handPosition.z);
    EXPECT_TRUE(candidate.endCounts);
    EXPECT_FALSE(candidate.hasMiddle);
    EXPECT_FALSE(candidate.hasRoot);
    EXPECT_TRUE(candidate.hasDirection);
    EXPECT_EQ(candidate.direction.x, info.handDirection.x);
    EXPECT_EQ(candidate.directionFP.x, 0);
    EXPECT_EQ(candidate.tag, -1);
    EXPECT_EQ(candidate.weight, 1.0f);
    info.handDirectionKnown = false;
    EXPECT_FALSE(info.GetHandCandidate().hasDirection);
}

// Changes to the record or the body after the analysis of the held-out arm.
TEST(BodyPartDetectorHandTest, TheChecksAfterTheAnalysis) {
    struct Case {
        const char* name;
        std::function<void(HandScene&, BodyPartDetector::DetectorInfo&)> change;
        float armWidthRadii;
        bool hand;
        bool directionKnown;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](HandScene&, BodyPartDetector::DetectorInfo&) {}, 2.0f, true, true},
        {"two separate runs in the first fan",
         [](HandScene&, BodyPartDetector::DetectorInfo& info) {
             for (int i = 0; i < 16; ++i) {
                 info.rays[i].filteredValid = i < 12 || i == 14;
             }
             info.rayRunStart = 0;
             info.rayRunLength = 12;
         },
         2.0f, false, false},
        {"one run in the first fan",
         [](HandScene&, BodyPartDetector::DetectorInfo& info) {
             for (int i = 0; i < 16; ++i) {
                 info.rays[i].filteredValid = i < 12;
             }
             info.rayRunStart = 0;
             info.rayRunLength = 12;
         },
         2.0f, true, true},
        {"every boundary beyond the lower arm opens the fan",
         [](HandScene& h, BodyPartDetector::DetectorInfo&) { h.s.body.lowerArmLength = 20.0f; }, 2.0f, false, false},
        {"a forearm wider than three radii has confidence 0", [](HandScene&, BodyPartDetector::DetectorInfo&) {},
         3.6f, false, true},
        {"the user's surface close behind the fingertips: confidence 0",
         [](HandScene& h, BodyPartDetector::DetectorInfo&) { h.s.Rect(101, 40, 104, 76, 2120); }, 2.0f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandScene scene(c.armWidthRadii);
        scene.PaintArm();
        BodyPartDetector::DetectorInfo info = scene.Analyse();
        ASSERT_TRUE(info.valid);
        c.change(scene, info);
        EXPECT_EQ(scene.detector.CheckHand(scene.multiRes, info), c.hand);
        EXPECT_EQ(info.isHand, c.hand);
        EXPECT_EQ(info.handDirectionKnown, c.directionKnown);
        if (c.directionKnown) {
            EXPECT_EQ(info.handConfidence, c.hand ? 1.0f : 0.0f);
        }
        if (std::string(c.name) == "every boundary beyond the lower arm opens the fan") {
            EXPECT_EQ(info.handRunLength, 0);
        }
    }
}

TEST(BodyPartDetectorHandTest, AClosedHandPointsFromTheHandTowardsTheCamera) {
    HandScene scene;
    scene.PaintDisc(4);
    BodyPartDetector::DetectorInfo info = scene.Analyse();
    ASSERT_TRUE(info.valid);
    EXPECT_TRUE(scene.detector.CheckHand(scene.multiRes, info));
    EXPECT_EQ(info.handRawRunLength, 16);
    ASSERT_TRUE(info.handDirectionKnown);
    const Vector3D<float> towardsCamera = info.handPosition * (-1.0f / std::sqrt(info.handPosition.MagnitudeSquared()));
    EXPECT_NEAR(info.handDirection.x, towardsCamera.x, 1e-5f);
    EXPECT_NEAR(info.handDirection.y, towardsCamera.y, 1e-5f);
    EXPECT_NEAR(info.handDirection.z, towardsCamera.z, 1e-5f);
    EXPECT_EQ(info.handConfidence, 1.0f);
}

// The same hand, reaching one pixel farther to the right along the row and
// touching there another person's surface at its depth: every ray stops at
// the label, but the probe past the farthest ray's end, which does not read
// labels, runs its full length: the arm lies that way, and the hand points
// away from it, not towards the camera.
TEST(BodyPartDetectorHandTest, AClosedHandPointsAwayFromAWayOut) {
    HandScene scene;
    scene.s.Rect(85, 58, 86, 58, 2000);
    scene.s.Rect(87, 40, 150, 76, 2000, 2);
    scene.PaintDisc(4);
    BodyPartDetector::DetectorInfo info = scene.Analyse();
    ASSERT_TRUE(info.valid);
    scene.detector.CheckHand(scene.multiRes, info);
    EXPECT_EQ(info.handRawRunLength, 16);
    ASSERT_TRUE(info.handDirectionKnown);
    // Midway between the ends of the ray along the row and of one next to
    // it: a few degrees off the row, pointing back, in the image plane.
    EXPECT_LT(info.handDirection.x, -std::cos(15.0f * 3.14159265f / 180.0f));
    EXPECT_GT(std::fabs(info.handDirection.y), 0.01f);
    EXPECT_NEAR(info.handDirection.z, 0.0f, 0.03f);
}

// A forearm pointing at the camera: every ray from the hand must be bounded
// and at least 14 of 16 silhouette edges. Rays are made weak edges by the
// user's own surface 120 mm behind their boundary.
TEST(BodyPartDetectorHandTest, AForwardForearmNeedsFourteenSilhouetteEdges) {
    for (const auto& c : {std::make_pair(3, 0.0f), std::make_pair(2, 1.0f)}) {
        SCOPED_TRACE(c.first);
        HandScene scene;
        scene.PaintDisc(4);
        const Vector2D<int> h(80 * 4096, 58 * 4096);
        const int steps = scene.Steps(2000);
        // Behind rays 0, 4 (and 8): the pixels two steps past their ends.
        const int weakRays[] = {0, 4, 8};
        for (int i = 0; i < c.first; ++i) {
            BoundaryInfo ray;
            scene.detector.ComputeBoundary(scene.Level(), scene.Level(), h, scene.detector.rayDirsFP[weakRays[i]],
                                           steps, 2000, 0, true, ray);
            const Vector2D<int>& d = scene.detector.rayDirsFP[weakRays[i]];
            for (int l = 1; l <= 3; ++l) {
                const int x = (ray.endPixel.x * 4096 + l * d.x + 2048) >> 12;
                const int y = (ray.endPixel.y * 4096 + l * d.y + 2048) >> 12;
                scene.s.Rect(x, y, x, y, 2120);
            }
        }
        int strong = 0;
        int bounded = 0;
        for (int i = 0; i < 16; ++i) {
            BoundaryInfo ray;
            scene.detector.ComputeBoundary(scene.Level(), scene.Level(), h, scene.detector.rayDirsFP[i], steps, 2000,
                                           0, true, ray);
            strong += ray.strongEdge ? 1 : 0;
            bounded += ray.valid ? 1 : 0;
        }
        ASSERT_EQ(bounded, 16);
        ASSERT_EQ(strong, 16 - c.first);
        BodyPartDetector::DetectorInfo info;
        info.handPosition = scene.Pixel(80.0f, 58.0f);
        info.handDirection = info.handPosition * (-1.0f / std::sqrt(info.handPosition.MagnitudeSquared()));
        scene.detector.ComputeHandConfidence(scene.Level(), scene.Level(), info);
        EXPECT_EQ(info.handConfidence, c.second);
    }
}


// The probe for a way out of a closed hand: a float ray without the label
// test from the hand's centre (80, 58) of the disc, towards column 120.
TEST(BodyPartDetectorHandTest, AWayOutRunsItsFullLengthOrEndsBeyondAForearm) {
    struct Case {
        const char* name;
        std::function<void(HandScene&)> paint;
        float rayMm;
        Vector2D<float> target;
        bool unbounded;
    };
    const Vector2D<float> right(120.0f, 58.0f);
    const std::vector<Case> cases = {
        {"the disc's edge, near", [](HandScene&) {}, 200.0f, right, false},
        {"another label beside it: no label test, full length",
         [](HandScene& h) { h.s.Rect(85, 56, 130, 60, 2000, 2); }, 200.0f, right, true},
        {"the user's surface ending beyond a forearm",
         [](HandScene& h) { h.s.Rect(85, 56, 80 + static_cast<int>(400.0f / h.mmPerPixel), 60, 2000); }, 900.0f,
         right, true},
        {"the user's surface ending within a forearm",
         [](HandScene& h) { h.s.Rect(85, 56, 80 + static_cast<int>(150.0f / h.mmPerPixel), 60, 2000); }, 900.0f,
         right, false},
        {"a nearer object to the end", [](HandScene& h) { h.s.Rect(85, 56, 130, 60, 1500); }, 200.0f, right, false},
        {"no direction: along the row", [](HandScene& h) { h.s.Rect(85, 56, 130, 60, 2000, 2); }, 200.0f,
         Vector2D<float>(80.0f, 58.0f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandScene scene;
        scene.PaintDisc(4);
        c.paint(scene);
        scene.detector.maxRayLengthRW = c.rayMm;
        Vector3D<float> far;
        EXPECT_EQ(scene.detector.CheckIfAdditionalDirectionIsUnbounded(scene.Level(), Vector2D<float>(80.0f, 58.0f),
                                                                       2000.0f, scene.Pixel(80.0f, 58.0f), c.target,
                                                                       far),
                  c.unbounded);
        // The far point lies along the row, to the right of the hand.
        EXPECT_GE(far.x, scene.Pixel(80.0f, 58.0f).x);
        EXPECT_NEAR(far.y, scene.Pixel(80.0f, 58.0f).y, 1.0f);
    }
}

}  // namespace
}  // namespace body_parts_test
