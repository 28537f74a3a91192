#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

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

}  // namespace
