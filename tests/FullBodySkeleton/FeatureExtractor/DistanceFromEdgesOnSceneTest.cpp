// Distances to the nearest depth edge and the exterior distance on rendered
// people, at the levels the driver's containers give them (QVGA and QQVGA),
// against their definitions: two people touching, and an arm held in front
// of the body, each over several sensor seeds.

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "PaintedLevel.h"
#include "SanitizerBuild.h"
#include "SkeletonDriverFixture.h"

namespace {

using skeleton_test::ReferenceEdgeDistance;
using skeleton_test::ReferenceExteriorDistance;

// The parameter is the sensor's seed.
class DistanceFromEdgesOnSceneTest : public skeleton_test::SkeletonDriverFixture,
                                     public ::testing::WithParamInterface<int> {
protected:
    // Every element of the level's four maps and of its exterior map.
    void ExpectLevelByDefinition(Resolution resolution) {
        SCOPED_TRACE(ToString(resolution));
        const DepthMapContainer& level = Containers()[resolution];
        DistanceFromEdges distances;
        distances.Run(level);
        const struct {
            const Array2D<int>& map;
            int dx, dy;
        } maps[] = {{distances.LeftMap(), -1, 0},
                    {distances.RightMap(), 1, 0},
                    {distances.UpMap(), 0, -1},
                    {distances.DownMap(), 0, 1}};
        const int width = g_nXRes[resolution];
        const int height = g_nYRes[resolution];
        int distancesSeen = 0;
        for (const auto& m : maps) {
            ASSERT_EQ(width, m.map.Columns());
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    ASSERT_EQ(ReferenceEdgeDistance(level, x, y, m.dx, m.dy, 100, 100), m.map(y, x))
                        << m.dx << "," << m.dy << " at " << x << "," << y;
                    distancesSeen += m.map(y, x) > 0 && m.map(y, x) != DistanceFromEdges::MAX_EDGE_DIST;
                }
            }
        }
        EXPECT_GT(distancesSeen, width * height / 20);
        Array2D<int> exterior;
        distances.ExteriorDistance(level, exterior);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(ReferenceExteriorDistance(*level.userMask, x, y), exterior(y, x)) << x << "," << y;
            }
        }
    }
    // How often, along the rows of a level, a pixel meets a left neighbour
    // that the edge rules single out: another user's, or its own user's more
    // than 100 mm nearer or farther.
    void CountNeighbours(Resolution resolution, int& otherUser, int& nearer) const {
        const DepthMapContainer& level = Containers()[resolution];
        otherUser = 0;
        nearer = 0;
        for (int y = 0; y < g_nYRes[resolution]; ++y) {
            for (int x = 1; x < g_nXRes[resolution]; ++x) {
                const int a = (*level.labelMap)(x - 1, y);
                const int b = (*level.labelMap)(x, y);
                otherUser += a != 0 && b != 0 && a != b;
                nearer += a != 0 && a == b && std::abs((*level.depthMap)(x, y) - (*level.depthMap)(x - 1, y)) > 100;
            }
        }
    }
    void RunScene(const std::string& people, bool touching) {
        const std::string scene = "camera resolution=320x240 elevation=1000\nsensor seed=" +
                                  std::to_string(GetParam()) + "\nframes count=3\nwall z=4000\n" + people;
        ASSERT_NO_FATAL_FAILURE(OpenScene(scene, 320, 240, QVGA));
        TrackedUsers({1, 2});
        ASSERT_NO_FATAL_FAILURE(SceneFrame());
        int otherUser = 0;
        int nearer = 0;
        CountNeighbours(QVGA, otherUser, nearer);
        EXPECT_GT(touching ? otherUser : nearer, 10);
        ASSERT_NO_FATAL_FAILURE(ExpectLevelByDefinition(QVGA));
        ASSERT_NO_FATAL_FAILURE(ExpectLevelByDefinition(QQVGA));
    }
};

TEST_P(DistanceFromEdgesOnSceneTest, TwoPeopleTouching) {
    RunScene("person height=1750\n  at 0 pos=-200,2300 yaw=0\n"
             "person height=1700 fabric=light\n  at 0 pos=200,2300 yaw=0\n",
             true);
}

TEST_P(DistanceFromEdgesOnSceneTest, AnArmInFrontOfTheBody) {
    RunScene("person height=1750\n  at 0 pos=0,2200 yaw=0\n  pose 0 stand right_arm=0,45,-90,100\n", false);
}

// Each seed stands on its own: under a sanitizer the first alone.
INSTANTIATE_TEST_SUITE_P(SensorSeeds, DistanceFromEdgesOnSceneTest,
                         ::testing::ValuesIn(vela_test::SensorSeeds({1, 2, 3})));

}  // namespace

#endif
