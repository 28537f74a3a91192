// Distances to the nearest depth edge in the four directions, and the
// exterior distance, against their definitions on painted levels.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "PaintedLevel.h"
#include "TempDir.h"

namespace {

using skeleton_test::PaintedLevel;
using skeleton_test::ReferenceEdgeDistance;
using skeleton_test::ReferenceExteriorDistance;

constexpr int kMax = DistanceFromEdges::MAX_EDGE_DIST;

// Every element of the four maps against the definition.
void ExpectMapsByDefinition(const DistanceFromEdges& distances, const DepthMapContainer& level) {
    const int width = level.depthMap->XRes();
    const int height = level.depthMap->YRes();
    const struct {
        const Array2D<int>& map;
        int dx, dy;
        const char* name;
    } maps[] = {{distances.LeftMap(), -1, 0, "left"},
                {distances.RightMap(), 1, 0, "right"},
                {distances.UpMap(), 0, -1, "up"},
                {distances.DownMap(), 0, 1, "down"}};
    for (const auto& m : maps) {
        ASSERT_EQ(width, m.map.Columns()) << m.name;
        ASSERT_EQ(height, m.map.Rows()) << m.name;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(ReferenceEdgeDistance(level, x, y, m.dx, m.dy, distances.depthEdgeStartThreshold,
                                                distances.depthEdgeEndThreshold),
                          m.map(y, x))
                    << m.name << " at " << x << "," << y;
            }
        }
    }
}

void ExpectExteriorByDefinition(const Array2D<int>& exterior, const Array2D<uint8_t>& mask) {
    ASSERT_EQ(mask.Columns(), exterior.Columns());
    ASSERT_EQ(mask.Rows(), exterior.Rows());
    for (int y = 0; y < mask.Rows(); ++y) {
        for (int x = 0; x < mask.Columns(); ++x) {
            ASSERT_EQ(ReferenceExteriorDistance(mask, x, y), exterior(y, x)) << x << "," << y;
        }
    }
}

// Random levels of widths that are and are not multiples of four (so that
// blocks of four mask bytes are passed over and the last columns are taken
// one by one), with runs of labels, depth steps around both thresholds,
// a user without an active pipeline (labelled, not in the mask) and image
// boxes inside the level. The same instance serves every level, smaller
// and larger, as the driver's does.
TEST(DistanceFromEdgesTest, TheMapsFollowTheirDefinitionOnRandomLevels) {
    std::mt19937 random(41);
    DistanceFromEdges distances;
    Array2D<int> exterior;
    for (int round = 0; round < 300; ++round) {
        const int width = 4 + static_cast<int>(random() % 14);
        const int height = 2 + static_cast<int>(random() % 9);
        SCOPED_TRACE(std::to_string(round) + ": " + std::to_string(width) + "x" + std::to_string(height));
        PaintedLevel level(width, height);
        int depth = 2000;
        uint16_t label = 1;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Runs: a new label now and then, steps of -150..150 mm
                // (some exactly at the thresholds), now and then no depth.
                if (random() % 5 == 0) {
                    label = static_cast<uint16_t>(random() % 4);
                }
                const int choice = static_cast<int>(random() % 8);
                depth += choice == 0 ? 100 : choice == 1 ? -100 : choice == 2 ? 101 : choice == 3 ? -101
                                                                                   : static_cast<int>(random() % 301) - 150;
                depth = std::max(500, std::min(depth, 4000));
                level.Depth(x, y) = random() % 25 == 0 ? 0 : static_cast<uint16_t>(depth);
                level.Label(x, y) = label;
                level.Mask(x, y) = label == 1 || label == 2 ? 255 : 0;
            }
        }
        if (round % 3 != 0) {
            level.SetBox(static_cast<int>(random() % 3), static_cast<int>(random() % 2),
                         width - 1 - static_cast<int>(random() % 3), height - 1 - static_cast<int>(random() % 2));
        }
        distances.Run(level.Container());
        ASSERT_NO_FATAL_FAILURE(ExpectMapsByDefinition(distances, level.Container()));
        distances.ExteriorDistance(level.Container(), exterior);
        ASSERT_NO_FATAL_FAILURE(ExpectExteriorByDefinition(exterior, *level.Container().userMask));
    }
}

// Row 1 of a 9 x 3 level with the box over the whole level unless a case
// moves its left side; the left distances of that row. 0 is background.
TEST(DistanceFromEdgesTest, TheLeftDistancesOfARowFollowTheThresholds) {
    struct Case {
        const char* name;
        std::vector<uint16_t> labels;
        std::vector<uint16_t> depths;
        int boxLeft;
        std::vector<int> left;
    };
    const Case cases[] = {
        {"a run from background counts up", {0, 1, 1, 1, 1, 1, 0, 0, 0},
         {3000, 2000, 2000, 2000, 2000, 2000, 3000, 3000, 3000}, 0, {kMax, 0, 1, 2, 3, 4, kMax, kMax, kMax}},
        {"a neighbour 100 mm farther continues", {0, 1, 1, 1, 1, 1, 0, 0, 0},
         {3000, 2100, 2000, 2000, 2000, 2000, 3000, 3000, 3000}, 0, {kMax, 0, 1, 2, 3, 4, kMax, kMax, kMax}},
        {"101 mm farther makes an edge", {0, 1, 1, 1, 1, 1, 0, 0, 0},
         {3000, 2101, 2000, 2000, 2000, 2000, 3000, 3000, 3000}, 0, {kMax, 0, 0, 1, 2, 3, kMax, kMax, kMax}},
        {"a neighbour 100 mm nearer continues", {0, 1, 1, 1, 1, 1, 0, 0, 0},
         {3000, 2000, 2100, 2100, 2100, 2100, 3000, 3000, 3000}, 0, {kMax, 0, 1, 2, 3, 4, kMax, kMax, kMax}},
        {"101 mm nearer ends the run without distance", {0, 1, 1, 1, 1, 1, 0, 0, 0},
         {3000, 2000, 2101, 2101, 2101, 2101, 3000, 3000, 3000}, 0, {kMax, 0, kMax, kMax, kMax, kMax, kMax, kMax, kMax}},
        {"touching users at one depth", {0, 1, 1, 1, 2, 2, 2, 0, 0},
         {3000, 2000, 2000, 2000, 2000, 2000, 2000, 3000, 3000}, 0, {kMax, 0, 1, 2, kMax, kMax, kMax, kMax, kMax}},
        {"the box's left column has none beside background", {0, 1, 1, 1, 1, 1, 0, 0, 0},
         {3000, 2000, 2000, 2000, 2000, 2000, 3000, 3000, 3000}, 1, {kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax}},
        {"a pixel without depth is nearer than any", {0, 1, 1, 1, 1, 1, 0, 0, 0},
         {3000, 2000, 0, 2000, 2000, 2000, 3000, 3000, 3000}, 0, {kMax, 0, 0, kMax, kMax, kMax, kMax, kMax, kMax}},
    };
    DistanceFromEdges distances;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaintedLevel level(9, 3);
        for (int x = 0; x < 9; ++x) {
            if (c.labels[x] != 0) {
                level.User(x, 1, c.labels[x], c.depths[x]);
            } else {
                level.Depth(x, 1) = c.depths[x];
            }
        }
        level.SetBox(c.boxLeft, 0, 8, 2);
        distances.Run(level.Container());
        std::vector<int> left;
        for (int x = 0; x < 9; ++x) {
            left.push_back(distances.LeftMap()(1, x));
        }
        EXPECT_EQ(c.left, left);
        ExpectMapsByDefinition(distances, level.Container());
    }
}

// The rows and columns of the mask set the exterior distance, never a
// diagonal.
TEST(DistanceFromEdgesTest, TheExteriorDistanceLooksAlongRowsAndColumnsOnly) {
    PaintedLevel level(12, 10);
    // A mask pixel in row 8 three columns left of (7, 8); one in column 7
    // five rows above it; one that (10, 1) sees only diagonally.
    level.User(4, 8, 1, 2000);
    level.User(7, 3, 1, 2000);
    level.User(9, 2, 1, 2000);
    DistanceFromEdges distances;
    Array2D<int> exterior;
    distances.ExteriorDistance(level.Container(), exterior);
    EXPECT_EQ(3, exterior(8, 7));
    EXPECT_EQ(0, exterior(3, 7));
    EXPECT_EQ(kMax, exterior(1, 10));
    EXPECT_EQ(kMax, exterior(0, 0));
    ExpectExteriorByDefinition(exterior, *level.Container().userMask);
    // A level without a user mask has no distances at all.
    level.Container().userMask = nullptr;
    distances.ExteriorDistance(level.Container(), exterior);
    EXPECT_EQ(std::vector<int>(12 * 10, kMax), std::vector<int>(exterior.Data(), exterior.Data() + 120));
}

// The query's cases on a 5 x 5 map with the pixel at (2, 2).
TEST(DistanceFromEdgesTest, TheExteriorDistanceQueryNeedsDistancesAllAround) {
    struct Case {
        const char* name;
        Vector2D<int> pixel;
        int centre;
        int left, right, up, down;
        bool result;
        int value;
        Vector2D<int> gradient;
    };
    const Vector2D<int> none(-9, -9);
    const Case cases[] = {
        {"left column", Vector2D<int>(0, 2), 4, 1, 1, 1, 1, false, -7, none},
        {"right column", Vector2D<int>(4, 2), 4, 1, 1, 1, 1, false, -7, none},
        {"top row", Vector2D<int>(2, 0), 4, 1, 1, 1, 1, false, -7, none},
        {"bottom row", Vector2D<int>(2, 4), 4, 1, 1, 1, 1, false, -7, none},
        {"mask pixel", Vector2D<int>(2, 2), 0, 1, 1, 1, 1, false, 0, none},
        {"no distance", Vector2D<int>(2, 2), kMax, 1, 1, 1, 1, false, kMax, none},
        {"a neighbour without distance", Vector2D<int>(2, 2), 3, 2, 4, 2, kMax, false, 3, none},
        {"gradient", Vector2D<int>(2, 2), 3, 2, 4, 5, 1, true, 3, Vector2D<int>(2, -4)},
        {"largest sums", Vector2D<int>(2, 2), 3, kMax - 1, 0, 0, 0, true, 3, Vector2D<int>(1 - kMax, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array2D<int> map;
        map.SetSize(5, 5, false);
        std::fill(map.Data(), map.Data() + 25, 1);
        map(c.pixel.y, c.pixel.x) = c.centre;
        if (c.pixel == Vector2D<int>(2, 2)) {
            map(2, 1) = c.left;
            map(2, 3) = c.right;
            map(1, 2) = c.up;
            map(3, 2) = c.down;
        }
        int value = -7;
        Vector2D<int> gradient = none;
        EXPECT_EQ(c.result, DistanceFromEdges::GetExteriorDistanceData(map, c.pixel, value, gradient));
        EXPECT_EQ(c.value, value);
        EXPECT_EQ(c.gradient, gradient);
    }
}

// Both thresholds start at 100 and take their keys, negative ones too
// (every neighbour an edge, every run ended); a read without them brings
// the defaults back.
TEST(DistanceFromEdgesTest, TheThresholdsComeFromTheirSection) {
    vela_test::TempDir dir;
    const std::string set = dir.File("set.ini");
    const std::string empty = dir.File("empty.ini");
    const std::string negative = dir.File("negative.ini");
    vela_test::WriteWholeFile(set, "[DistanceFromEdges]\nDepthEdgeStartThreshold=40\nDepthEdgeEndThreshold=0\n");
    vela_test::WriteWholeFile(empty, "[FeatureExtractor]\nDepthEdgeStartThreshold=7\n");
    vela_test::WriteWholeFile(negative, "[DistanceFromEdges]\nDepthEdgeStartThreshold=-1\nDepthEdgeEndThreshold=-5\n");
    DistanceFromEdges distances;
    EXPECT_EQ(100, distances.depthEdgeStartThreshold);
    EXPECT_EQ(100, distances.depthEdgeEndThreshold);
    distances.ReadParameters(set, false);
    EXPECT_EQ(40, distances.depthEdgeStartThreshold);
    EXPECT_EQ(0, distances.depthEdgeEndThreshold);
    distances.ReadParameters(empty, false);
    EXPECT_EQ(100, distances.depthEdgeStartThreshold);
    EXPECT_EQ(100, distances.depthEdgeEndThreshold);
    distances.ReadParameters(negative, false);
    EXPECT_EQ(-1, distances.depthEdgeStartThreshold);
    EXPECT_EQ(-5, distances.depthEdgeEndThreshold);
}

}  // namespace
