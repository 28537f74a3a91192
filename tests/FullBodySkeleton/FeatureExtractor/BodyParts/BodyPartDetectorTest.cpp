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
