#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "../../../NACommon/Edges/PaintedDepthHub.h"
#include "../BodyParts/Silhouette.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/CalibrationInfo.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/LBSOutputData.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"

namespace {

using body_parts_test::Silhouette;

Array2D<bool> Mask(int width, int height, const std::vector<Vector2D<int>>& set) {
    Array2D<bool> mask;
    mask.SetSize(height, width, false);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            mask(y, x) = false;
        }
    }
    for (const Vector2D<int>& p : set) {
        mask(p.y, p.x) = true;
    }
    return mask;
}

TEST(TorsoMaskTest, LonePixelsAreThoseWithoutASetNeighbourInTheBoxRow) {
    struct Case {
        const char* name;
        std::vector<Vector2D<int>> set;
        std::vector<Vector2D<int>> kept;
        Box2D<int> keptBox;
    };
    const Box2D<int> box(2, 1, 6, 5);
    const Case cases[] = {
        {"a one-pixel-wide vertical line", {{4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}}, {}, Box2D<int>()},
        {"two adjacent pixels", {{3, 2}, {4, 2}}, {{3, 2}, {4, 2}}, Box2D<int>(3, 2, 4, 2)},
        {"on the right edge beside a set pixel", {{5, 4}, {6, 4}}, {{5, 4}, {6, 4}}, Box2D<int>(5, 4, 6, 4)},
        // Its neighbour lies outside the box and does not count.
        {"on the left edge beside a pixel outside", {{1, 3}, {2, 3}}, {{1, 3}}, Box2D<int>()},
        {"diagonal neighbours only", {{3, 2}, {4, 3}}, {}, Box2D<int>()},
        {"outside the box", {{0, 0}, {7, 5}}, {{0, 0}, {7, 5}}, Box2D<int>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Array2D<bool> in = Mask(9, 7, c.set);
        Array2D<bool> out = in;
        Box2D<int> keptBox(0, 0, 0, 0);
        TorsoModelCreator::RemoveLonePixels(in, out, box, keptBox);
        const Array2D<bool> expected = Mask(9, 7, c.kept);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 9; ++x) {
                EXPECT_EQ(out(y, x), expected(y, x)) << x << ", " << y;
            }
        }
        EXPECT_EQ(keptBox, c.keptBox);
    }
}

// The creator on a 160 x 120 silhouette whose label map it has copied.
struct Creator {
    Creator() : creator(nullptr) { s.body.headSurfaceOffset = 60.0f; }
    void CopyLabels() {
        creator.labelMap.AllocateData(s.level.Width(), s.level.Height());
        for (int y = 0; y < s.level.Height(); ++y) {
            for (int x = 0; x < s.level.Width(); ++x) {
                creator.labelMap.WritableData()[y * s.level.Width() + x] = s.level.Label(x, y);
            }
        }
    }
    // The world point of pixel (x, y) at the depth.
    Vector3D<float> At(int x, int y, float depth) const {
        const float size = s.converter.m_fPixelSizeFactor * depth;
        return Vector3D<float>((static_cast<float>(x) + 0.5f - s.converter.m_fCenterX) * size,
                               (s.converter.m_fCenterY - static_cast<float>(y) - 0.5f) * size, depth);
    }

    Silhouette s;
    TorsoModelCreator creator;
};

HeadCandidate Head(const Vector3D<float>& p) {
    HeadCandidate head;
    head.position = p;
    return head;
}

TEST(TorsoMaskTest, BestHeadIsTheNearestQualifyingCandidateToTheBoxTop) {
    Creator c;
    c.s.Rect(60, 30, 99, 100, 2000);
    c.s.Finish();
    const Box2D<int> box(60, 30, 99, 100);
    // The centre of mass lies on row 65.
    struct Case {
        const char* name;
        std::vector<Vector2D<int>> pixels;  // candidates, at 2000 mm
        int chosen;                         // -1: none
    };
    const Case cases[] = {
        {"nearest the top middle", {{79, 40}, {79, 25}, {79, 31}}, 2},
        {"left of the box", {{59, 30}}, -1},
        {"right of the box", {{100, 30}}, -1},
        {"on the box's columns", {{60, 30}}, 0},
        {"below the centre of mass", {{79, 90}}, -1},
        {"none", {}, -1},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        Array<HeadCandidate> heads;
        for (const Vector2D<int>& p : cs.pixels) {
            heads.Push(Head(c.At(p.x, p.y, 2000.0f)));
        }
        CalibrationInfo record;
        record.status = 8;
        Vector3D<float> surface(-1, -1, -1);
        Vector3D<float> center(-1, -1, -1);
        const bool found =
            c.creator.FindBestHead(c.s.converter, c.s.user, box, heads, record, c.s.body, surface, center, nullptr);
        EXPECT_EQ(found, cs.chosen >= 0);
        if (cs.chosen >= 0) {
            EXPECT_EQ(record.status, 8);
            EXPECT_EQ(surface, heads[cs.chosen].position);
            EXPECT_EQ(center, heads[cs.chosen].position + Vector3D<float>(0, 0, 60));
        } else {
            EXPECT_EQ(record.status, 8 | 16);
        }
    }
    // Two candidates 100 mm before and behind the top middle of the box are
    // equally near: the first in the list wins, in either order.
    const float k = c.s.converter.m_fPixelSizeFactor;
    const Vector3D<float> top((79.0f - c.s.converter.m_fCenterX) * k * 2000.0f,
                              (c.s.converter.m_fCenterY - 30.0f) * k * 2000.0f, 2000.0f);
    for (float first : {100.0f, -100.0f}) {
        SCOPED_TRACE(first);
        Array<HeadCandidate> heads;
        heads.Push(Head(top + Vector3D<float>(0, 0, first)));
        heads.Push(Head(top - Vector3D<float>(0, 0, first)));
        CalibrationInfo record;
        Vector3D<float> surface;
        Vector3D<float> center;
        ASSERT_TRUE(
            c.creator.FindBestHead(c.s.converter, c.s.user, box, heads, record, c.s.body, surface, center, nullptr));
        EXPECT_EQ(surface, heads[0].position);
    }
}

TEST(TorsoMaskTest, LearnedHeadWhenGivenEvenWhenInvalid) {
    Creator c;
    for (bool valid : {true, false}) {
        SCOPED_TRACE(valid);
        LBSOutputData learned;
        learned.pose.pose.headValid = valid;
        learned.pose.pose.head = Vector3D<float>(10, 700, 2000);
        Array<HeadCandidate> heads;
        CalibrationInfo record;
        record.status = 0;
        Vector3D<float> surface;
        Vector3D<float> center;
        EXPECT_TRUE(c.creator.FindBestHead(c.s.converter, c.s.user, Box2D<int>(60, 30, 99, 100), heads, record,
                                           c.s.body, surface, center, &learned));
        const Vector3D<float> expected = valid ? Vector3D<float>(10, 700, 2000) : Vector3D<float>();
        EXPECT_EQ(center, expected);
        EXPECT_EQ(surface, expected - Vector3D<float>(0, 0, 60));
        EXPECT_EQ(record.status, 0);
    }
}

// A 20 x 12 label map: the user fills columns 5 to 12 of rows 3 to 9 but for
// column 10 and the top of column 9 (rows 3 to 5); row 10 holds the user only
// at column 15.
TEST(TorsoMaskTest, OutlinePointsInTheirOrderWithTheFallbacks) {
    Creator c;
    c.creator.labelMap.AllocateData(20, 12);
    XnLabel* labels = c.creator.labelMap.WritableData();
    std::fill(labels, labels + 20 * 12, 0);
    for (int y = 3; y <= 9; ++y) {
        for (int x = 5; x <= 12; ++x) {
            labels[y * 20 + x] = 1;
        }
    }
    for (int y = 0; y <= 5; ++y) {
        labels[y * 20 + 9] = 0;
    }
    for (int y = 0; y < 12; ++y) {
        labels[y * 20 + 10] = 0;
    }
    labels[10 * 20 + 15] = 1;
    // A row without the user (11) and a row starting on the user (row 10:
    // the right scan starts at column 15).
    Array<Vector2D<int>> points;
    c.creator.FindBoundaryPoints(c.s.user, points, Box2D<int>(7, 8, 11, 11), 20, 12);
    const std::vector<Vector2D<int>> expected = {
        {5, 8}, {12, 8},   // row 8
        {5, 9}, {12, 9},   // row 9
        {15, 10},          // row 10: the left scan finds column 15; the right starts on it
        {19, 11}, {0, 11}, // row 11: no user, the far pixels
        // Top scans from row 4: on the user but in columns 9 and 10.
        {9, 6}, {10, 11},
    };
    ASSERT_EQ(points.Size(), static_cast<int>(expected.size()));
    for (int i = 0; i < points.Size(); ++i) {
        EXPECT_EQ(points[i], expected[i]) << i;
    }
}

// The mask clean-up of a creator without a hub (depth bounds [1, 10000]).
struct Cleanup {
    Cleanup() : creator(nullptr) {}
    bool Run(const Silhouette& s, const Array2D<bool>& mask, const Box2D<int>& maskBox) {
        return creator.CleanUpTorsoMaskAndComputeBounds(s.Container(), s.user, mask, maskBox, cleaned, box, bounds,
                                                        labels, record);
    }
    TorsoModelCreator creator;
    Array2D<bool> cleaned;
    Box2D<int> box;
    Box1D<int> bounds;
    xn::SceneMetaData labels;
    CalibrationInfo record;
};

// The box's columns: the user's run on the centre of mass's row, widened
// over neighbouring mask columns with more than 4 pixels at QQQVGA, more
// than 10 elsewhere. Here a strip of two columns left of the torso.
TEST(TorsoMaskTest, BoxWidensOverColumnsAboveTheFillLimit) {
    struct Case {
        int width, height;  // 80 x 60 is QQQVGA, 160 x 120 QQVGA
        int stripRows;
        int minX;
    };
    const Case cases[] = {{80, 60, 5, 28}, {80, 60, 4, 30}, {160, 120, 11, 28}, {160, 120, 10, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + ", " + std::to_string(c.stripRows));
        Silhouette s(c.width, c.height);
        s.Rect(30, 10, 49, 49, 2000);
        s.Finish();
        std::vector<Vector2D<int>> set;
        for (int y = 10; y <= 49; ++y) {
            for (int x = 30; x <= 49; ++x) {
                set.push_back(Vector2D<int>(x, y));
            }
        }
        for (int y = 12; y < 12 + c.stripRows; ++y) {
            set.push_back(Vector2D<int>(28, y));
            set.push_back(Vector2D<int>(29, y));
        }
        Cleanup run;
        ASSERT_TRUE(run.Run(s, Mask(c.width, c.height, set), Box2D<int>(28, 10, 49, 49)));
        EXPECT_EQ(run.box, Box2D<int>(c.minX, 10, 49, 49));
        EXPECT_EQ(run.bounds.min, 1);
        EXPECT_EQ(run.bounds.max, 10000);
        EXPECT_EQ(run.creator.torsoMaskBox, Box2D<int>(28, 10, 49, 49));
    }
}

// Rows at the top and bottom with at most 10 mask pixels are trimmed; the
// depth clean-up takes the user's pixels beyond the bounds out of the mask
// and the label-map copy.
TEST(TorsoMaskTest, ThinRowsAreTrimmedAndPixelsWithoutDepthLeave) {
    Silhouette s;
    s.Rect(60, 20, 99, 90, 2000);
    s.Rect(75, 10, 84, 19, 2000);   // 10 pixels a row: thin
    s.Rect(70, 91, 80, 95, 2000);   // 11 pixels a row: kept
    s.Rect(90, 50, 91, 50, 0);      // the user's, without depth
    s.Finish();
    std::vector<Vector2D<int>> set;
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            if (s.level.Label(x, y) == 1) {
                set.push_back(Vector2D<int>(x, y));
            }
        }
    }
    Cleanup run;
    ASSERT_TRUE(run.Run(s, Mask(160, 120, set), Box2D<int>(60, 10, 99, 95)));
    EXPECT_EQ(run.box, Box2D<int>(60, 20, 99, 95));
    EXPECT_FALSE(run.cleaned(50, 90));
    EXPECT_EQ(run.labels(90, 50), 0);
    EXPECT_TRUE(run.cleaned(50, 89));
    EXPECT_EQ(run.labels(89, 50), 1);
    EXPECT_EQ(run.creator.xhist[90], 70);
    EXPECT_EQ(run.creator.yhist[50], 38);
}

// The frame's test stops at the first failure, with its status bit; the
// framing bits stop it only without a learned output.
TEST(TorsoMaskTest, FrameTestStatusBits) {
    struct Case {
        const char* name;
        float comDepth;
        int heads;
        Box2D<int> userBox;  // empty: the painted one
        Vector2D<int> comPixel;  // where the centre of mass projects
        bool learned;
        bool result;
        int32_t status;
    };
    const Box2D<int> painted;
    const Case cases[] = {
        {"in order", 2000, 1, painted, {80, 60}, false, true, 0},
        {"centre of mass without depth", 0, 1, painted, {80, 60}, false, false, 1},
        {"no head candidate", 2000, 0, painted, {80, 60}, false, false, 16},
        {"touching the top", 2000, 1, Box2D<int>(60, 0, 99, 100), {80, 60}, false, false, 2},
        {"touching the top, learned", 2000, 1, Box2D<int>(60, 0, 99, 100), {80, 60}, true, true, 2},
        {"touching a side, learned", 2000, 1, Box2D<int>(0, 20, 99, 100), {80, 60}, true, true, 4},
        {"centre of mass off the user", 2000, 1, painted, {20, 60}, false, false, 32},
        {"centre of mass right of the map", 2000, 1, painted, {400, 60}, false, false, 32},
        {"centre of mass left of the map", 2000, 1, painted, {-300, 60}, false, false, 32},
        {"centre of mass below the map", 2000, 1, painted, {80, 500}, false, false, 32},
        {"centre of mass above the map", 2000, 1, painted, {80, -90}, false, false, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Creator scene;
        scene.s.Rect(60, 20, 99, 100, 2000);
        scene.s.Finish();
        if (c.userBox != painted) {
            scene.s.UserBox() = c.userBox;
        }
        const Vector3D<float> at = scene.At(c.comPixel.x, c.comPixel.y, 2000.0f);
        scene.s.user.com = Vector3D<float>(at.x, at.y, c.comDepth);
        std::vector<Vector2D<int>> set;
        for (int y = 20; y <= 100; ++y) {
            for (int x = 60; x <= 99; ++x) {
                set.push_back(Vector2D<int>(x, y));
            }
        }
        const Array2D<bool> mask = Mask(160, 120, set);
        Array<HeadCandidate> heads;
        for (int i = 0; i < c.heads; ++i) {
            heads.Push(Head(scene.At(80, 15, 2000.0f)));
        }
        LBSOutputData learned;
        CalibrationInfo record;
        record.status = 0;
        Box2D<int> cleanedBox;
        EXPECT_EQ(scene.creator.CheckAndCleanupTorso(scene.s.Container(), scene.s.user, record, heads, mask,
                                                     Box2D<int>(60, 20, 99, 100), cleanedBox,
                                                     c.learned ? &learned : nullptr),
                  c.result);
        EXPECT_EQ(record.status, c.status);
        if (c.result) {
            EXPECT_EQ(cleanedBox, Box2D<int>(60, 20, 99, 100));
        }
    }
}

// The far depth bound from the user's shifts on the fake sensor's linear
// tables (shift = depth / 5, 2048 shifts): the first window of three shifts
// from the centre of mass's one holding at most 2 of the user's pixels.
TEST(TorsoMaskTest, FixedDepthBoundsFromTheGapBehindTheUser) {
    struct Case {
        const char* name;
        int comDepth;
        std::vector<int> depths;  // 10 pixels of the user at each
        bool fixIDSharing;
        int comShift;             // patched into the table; -1 keeps it
        int far;
    };
    const Case cases[] = {
        {"a gap behind the user", 2000, {2000, 2005, 3000}, true, -1, 2010},
        {"fixIDSharing off", 2000, {2000, 2005, 3000}, false, -1, 10000},
        // Shift 0 has no window below it.
        {"centre of mass at shift 0", 3, {10}, true, -1, 15},
        {"centre of mass at n - 3", 2000, {2000}, true, 2045, 10000},
        // Shifts 2040 to 2047 all hold pixels: the walk reaches n - 3.
        {"no gap before n - 3", 2000, {2000, 2001, 2002, 2003, 2004, 2005, 2006, 2007}, true, 2040, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vela_test::PaintedDepthHub hub(QQVGA, vela_test::PaintedDepthHub::Tables::kLinear);
        NACommonData& data = hub.Hub();
        if (c.comShift >= 0) {
            for (int i = 0; i < 8; ++i) {
                data.m_pDepthToShift[c.comDepth + i] = static_cast<uint16_t>(c.comShift + i);
            }
        }
        vela_test::PaintedFrame frame(160, 120, 0);
        for (size_t i = 0; i < c.depths.size(); ++i) {
            const int y = 10 + static_cast<int>(i);
            frame.Paint(20, y, 29, y, static_cast<uint16_t>(c.depths[i]), 1);
        }
        hub.Feed(frame);
        DepthMapContainer container;
        container.resolution = QQVGA;
        container.labelMap = &frame.Labels();
        BodyParameters body;
        MotionModel motion;
        UserInfo user(body, motion, 1);
        user.boundsPix[QQVGA] = frame.LabelBounds(1, Box2D<int>());
        user.com = Vector3D<float>(0, 0, static_cast<float>(c.comDepth));
        TorsoModelCreator creator(&data);
        TorsoModelCreator::fixIDSharing = c.fixIDSharing;
        Box1D<int> bounds;
        creator.ComputeFixedDepthBoundsForCalibrationPose(container, user, bounds);
        TorsoModelCreator::fixIDSharing = true;
        EXPECT_EQ(bounds.min, 1);
        EXPECT_EQ(bounds.max, c.far);
    }
}

// A user 40 x 71 pixels whose depth grows by `rowSlope` mm a row and
// `columnSlope` mm a column from 2000 mm at pixel (80, 65), in front of a wall
// at 4000 mm; column 0 has no depth.
struct FrameScene : Creator {
    explicit FrameScene(float rowSlope = 0.0f, float columnSlope = 0.0f) {
        s.Rect(0, 0, 159, 119, 4000, 0);
        s.Rect(0, 0, 0, 119, 0, 0);
        for (int y = 30; y <= 100; ++y) {
            for (int x = 60; x <= 99; ++x) {
                const float d =
                    2000.0f + rowSlope * static_cast<float>(y - 65) + columnSlope * static_cast<float>(x - 80);
                s.Rect(x, y, x, y, static_cast<int>(d));
            }
        }
        s.Finish();
        CopyLabels();
        creator.torsoMask = Mask(160, 120, {});
        // The user's outline: both sides of rows 40 to 90 and the top.
        for (int y = 40; y <= 90; ++y) {
            outline.Push(Vector2D<int>(60, y));
            outline.Push(Vector2D<int>(99, y));
        }
        for (int x = 60; x <= 99; ++x) {
            outline.Push(Vector2D<int>(x, 30));
        }
    }
    bool Frame(const Array<Vector2D<int>>& points, Frame3D<float>& frame, Box1D<float>& extent,
               const LBSOutputData* learned = nullptr) {
        return creator.TorsoFrameFromMask(s.converter, points, s.user, box, s.level.DepthMap(), s.body, headCenter,
                                          headSurface, frame, extent, learned);
    }

    Array<Vector2D<int>> outline;
    Box2D<int> box{60, 30, 99, 100};
    Vector3D<float> headSurface{0.0f, 800.0f, 1950.0f};
    Vector3D<float> headCenter{0.0f, 800.0f, 2010.0f};
};

void ExpectNear(const Vector3D<float>& a, const Vector3D<float>& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// A scan that finds no user pixel adds the image's far pixel: without depth
// (column 0 here) or on the wall behind (column 159). Neither is the user's
// outline, and the torso frame is the one of the outline alone.
TEST(TorsoFrameTest, FallbackOutlinePointsLeaveTheFrameAsItIs) {
    FrameScene scene(1.0f, 0.0f);
    Frame3D<float> alone;
    Box1D<float> extent;
    ASSERT_TRUE(scene.Frame(scene.outline, alone, extent));
    for (int fallbackColumn : {0, 159}) {
        SCOPED_TRACE(fallbackColumn);
        Array<Vector2D<int>> withFallbacks;
        for (int i = 0; i < scene.outline.Size(); ++i) {
            withFallbacks.Push(scene.outline[i]);
            if (i % 10 == 0) {
                withFallbacks.Push(Vector2D<int>(fallbackColumn, 50));
            }
        }
        Frame3D<float> frame;
        ASSERT_TRUE(scene.Frame(withFallbacks, frame, extent));
        EXPECT_EQ(frame.m_origin, alone.m_origin);
        EXPECT_EQ(frame.m_orientation, alone.m_orientation);
    }
}

// No outline: the plane's normal is (1, 0, 0), perpendicular to the head
// direction already, so it stays; y is the world's up.
TEST(TorsoFrameTest, NoOutlinePointsGiveTheNormalAlongX) {
    FrameScene scene;
    Frame3D<float> frame;
    Box1D<float> extent;
    ASSERT_TRUE(scene.Frame(Array<Vector2D<int>>(), frame, extent));
    ExpectNear(frame.m_orientation.GetColumn(0), Vector3D<float>(0, 0, 1), 1e-6f);
    ExpectNear(frame.m_orientation.GetColumn(1), Vector3D<float>(0, 1, 0), 1e-6f);
    ExpectNear(frame.m_orientation.GetColumn(2), Vector3D<float>(-1, 0, 0), 1e-6f);
    const BodyParameters& b = scene.s.body;
    ExpectNear(frame.m_origin,
               scene.headCenter - Vector3D<float>(0, 0.5f * b.headHeight + b.neckHeight + 0.5f * b.torsoHeight, 0),
               1e-3f);
    EXPECT_EQ(extent.min, -0.5f * b.torsoHeight);
    EXPECT_EQ(extent.max, 0.5f * b.torsoHeight + b.neckHeight);
}

// Whatever sign the plane fit gives its normal, the frame's z points away from
// the camera; the axes are orthonormal and right-handed.
TEST(TorsoFrameTest, ZAxisPointsAwayFromTheCamera) {
    const float slopes[][2] = {{0, 0}, {2, 0}, {-2, 0}, {0, 3}, {0, -3}, {1.5f, -1.5f}, {1.0f, 0.5f}};
    for (const auto& slope : slopes) {
        SCOPED_TRACE(std::to_string(slope[0]) + " " + std::to_string(slope[1]));
        FrameScene scene(slope[0], slope[1]);
        Frame3D<float> frame;
        Box1D<float> extent;
        ASSERT_TRUE(scene.Frame(scene.outline, frame, extent));
        const Matrix3X3<float>& r = frame.m_orientation;
        EXPECT_GT(r.GetColumn(2).z, 0.5f);
        EXPECT_NEAR(r.GetColumn(1).Dot(r.GetColumn(2)), 0.0f, 1e-5f);
        EXPECT_NEAR(r.GetColumn(1).MagnitudeSquared(), 1.0f, 1e-5f);
        EXPECT_NEAR(r.GetColumn(2).MagnitudeSquared(), 1.0f, 1e-5f);
        ExpectNear(r.GetColumn(0), r.GetColumn(1).Cross(r.GetColumn(2)), 1e-6f);
        EXPECT_GT(r.GetColumn(1).y, 0.9f);
    }
}

TEST(TorsoFrameTest, ManualDepthShiftMovesTheOriginAlongZ) {
    FrameScene scene(1.0f, 0.5f);
    Frame3D<float> plain;
    Frame3D<float> shifted;
    Box1D<float> extent;
    ASSERT_TRUE(scene.Frame(scene.outline, plain, extent));
    TorsoModelCreator::torsoCalibrationFrameManualDZ = 50.0f;
    const bool done = scene.Frame(scene.outline, shifted, extent);
    TorsoModelCreator::torsoCalibrationFrameManualDZ = 0.0f;
    ASSERT_TRUE(done);
    EXPECT_EQ(shifted.m_orientation, plain.m_orientation);
    ExpectNear(shifted.m_origin - plain.m_origin, plain.m_orientation.GetColumn(2) * 50.0f, 1e-3f);
    EXPECT_GT(shifted.m_origin.z - plain.m_origin.z, 40.0f);
}

TEST(TorsoFrameTest, LearnedTorsoFrameAndExtent) {
    FrameScene scene;
    LBSOutputData learned;
    Matrix3X3<float> turned = Matrix3X3<float>::Identity();
    turned(0, 0) = -1.0f;
    turned(2, 2) = -1.0f;
    learned.pose.pose.torso = Frame3D<float>(Vector3D<float>(10, 20, 2500), turned);
    Frame3D<float> frame;
    Box1D<float> extent;
    ASSERT_TRUE(scene.Frame(scene.outline, frame, extent, &learned));
    EXPECT_EQ(frame.m_origin, Vector3D<float>(10, 20, 2500));
    EXPECT_EQ(frame.m_orientation, turned);
    const BodyParameters& b = scene.s.body;
    EXPECT_EQ(extent.min, -0.5f * b.torsoHeight);
    EXPECT_EQ(extent.max, 0.5f * b.torsoHeight + 0.5f * b.neckHeight);
}

// The head joins the mask up to its top row (the walk up stops at the first
// pixel without depth: the wall behind would carry it on); a head beside the
// box's columns fails.
TEST(TorsoFrameTest, IncludedHeadReachesItsTopRow) {
    FrameScene scene;
    scene.s.Rect(75, 15, 84, 29, 2000);
    scene.s.Rect(70, 0, 89, 14, 0, 0);
    scene.CopyLabels();
    const auto pixelPoint = [&](int x, int y) { return scene.At(x, y, 1950.0f); };
    TorsoModelCreator::includeHead = true;
    scene.headSurface = pixelPoint(80, 20);
    Frame3D<float> frame;
    Box1D<float> extent;
    const bool inside = scene.Frame(scene.outline, frame, extent);
    const Box2D<int> boxAfter = scene.box;
    const Box1D<float> extentAfter = extent;
    scene.box = Box2D<int>(60, 30, 99, 100);
    scene.headSurface = pixelPoint(59, 20);
    const bool beside = scene.Frame(scene.outline, frame, extent);
    TorsoModelCreator::includeHead = false;

    EXPECT_TRUE(inside);
    EXPECT_FALSE(beside);
    EXPECT_EQ(boxAfter.min.y, 15);
    EXPECT_TRUE(scene.creator.torsoMask(15, 75));
    EXPECT_TRUE(scene.creator.torsoMask(30, 99));
    EXPECT_FALSE(scene.creator.torsoMask(20, 74));
    EXPECT_FALSE(scene.creator.torsoMask(31, 80));
    EXPECT_EQ(boxAfter.max.y, 100);
    const BodyParameters& b = scene.s.body;
    EXPECT_EQ(extentAfter.min, -0.5f * b.torsoHeight);
    EXPECT_EQ(extentAfter.max, 0.5f * b.headHeight + b.neckHeight + 0.5f * b.torsoHeight + b.maxHeadRadius);
}

}  // namespace
