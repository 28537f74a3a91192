// The depth-map normals on rendered people at 160x120, sensor effects on,
// over several sensor seeds: on the torso they face the way the true torso
// faces, also when the person leans forward (the normals tilt down, not up)
// or turns.

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"
#include "SanitizerBuild.h"
#include "SkeletonFrameSession.h"

namespace {

struct PoseCase {
    const char* name;
    // The person's lines after the person header.
    const char* motion;
};

const PoseCase kPoses[] = {
    {"upright", "  at 0 pos=0,2500\n  pose 0 stand\n"},
    {"leaning forward 25 degrees", "  at 0 pos=0,2500\n  pose 0 stand spine=25,0,0\n"},
    {"turned 35 degrees", "  at 0 pos=0,2500 yaw=35\n  pose 0 stand\n"},
    {"turned -35 degrees", "  at 0 pos=0,2500 yaw=-35\n  pose 0 stand\n"},
};

int Median(std::vector<int> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The parameter is the sensor's seed.
class TorsoNormalsOnSceneTest : public ::testing::TestWithParam<int> {};

TEST_P(TorsoNormalsOnSceneTest, TheTorsosNormalsFaceTheWayTheTorsoFaces) {
    for (const PoseCase& pose : kPoses) {
        SCOPED_TRACE(pose.name);
        const std::string scene = "camera resolution=320x240 elevation=1200\nsensor seed=" +
                                  std::to_string(GetParam()) + "\nframes count=3\nwall z=4500\n" +
                                  "person height=1750\n" + pose.motion;
        skeleton_test_kit::FrameSession session;
        ASSERT_TRUE(session.Open(scene, skeleton_test_kit::SessionOptions())) << session.Error();
        ASSERT_TRUE(session.Next());
        ASSERT_TRUE(session.Next());
        const skeleton_test_kit::PersonFrame& person = session.Person(0);
        const DepthMapContainer& level = session.Level(QQVGA);
        TorsoFitting fit(person.body);
        fit.ComputeDepthMapNormals(level, person.info, session.EdgeDistances(), person.info.boundsPix[QQVGA]);

        const xn::SceneMetaData& parts = session.TrueParts(QQVGA);
        std::vector<int> xs;
        std::vector<int> ys;
        std::vector<int> zs;
        for (int y = 0; y < g_nYRes[QQVGA]; ++y) {
            for (int x = 0; x < g_nXRes[QQVGA]; ++x) {
                const Vector3D<int>& n = fit.depthMapNormals(y, x);
                if (parts(x, y) != Torso || (*level.labelMap)(x, y) != person.label || n == Vector3D<int>()) {
                    continue;
                }
                xs.push_back(n.x);
                ys.push_back(n.y);
                zs.push_back(n.z);
            }
        }
        ASSERT_GT(xs.size(), 100u);
        // The front of the torso faces along the torso frame's -z. The
        // torso's rounded front turns and leans less than its frame (its
        // sides keep facing sideways), but the same way.
        const Vector3D<float> front = session.TrueJoints(0).torso.m_orientation.GetColumn(2) * -1.0f;
        const float trueLean = std::atan2(front.y, -front.z);
        const float trueTurn = std::atan2(front.x, -front.z);
        const float lean = std::atan2(static_cast<float>(Median(ys)), static_cast<float>(-Median(zs)));
        const float turn = std::atan2(static_cast<float>(Median(xs)), static_cast<float>(-Median(zs)));
        const float degree = 3.14159265f / 180.0f;
        for (const auto& axis : {std::make_pair(trueLean, lean), std::make_pair(trueTurn, turn)}) {
            if (std::abs(axis.first) < 5.0f * degree) {
                EXPECT_NEAR(0.0f, axis.second / degree, 5.0f);
            } else {
                EXPECT_GE(axis.second / axis.first, 0.3f) << axis.second / degree << " degrees";
                EXPECT_LE(axis.second / axis.first, 1.2f) << axis.second / degree << " degrees";
            }
        }
    }
}

// Each seed stands on its own: under a sanitizer the first alone.
INSTANTIATE_TEST_SUITE_P(SensorSeeds, TorsoNormalsOnSceneTest,
                         ::testing::ValuesIn(vela_test::SensorSeeds({1, 2, 3})));

}  // namespace

#endif
