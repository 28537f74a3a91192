// The correction of legs through the floor judged on rendered depth (the
// skeleton test kit in truth mode, every sensor effect on), with the legs a
// tracker leaves there: a kneeling leg whose shin hangs on through the
// floor keeps its knee, and squatting legs hung straight down from the hips
// are placed where the squat's are, whichever way the torso is taken to
// face.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/LegFloorCorrection.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbDepthEvidence.h"
#include "SanitizerBuild.h"
#include "SkeletonFrameSession.h"
#include "SkeletonTruth.h"

namespace leg_floor_on_scene_test {

using namespace skeleton_test_kit;
using Leg = LegFloorCorrection::Leg;
using LegTurn = LegFloorCorrection::Turn;


// Down on the right knee (the thigh upright, the shin on the floor behind),
// the left thigh level and its shin upright.
const char* const kKneel = "stand left_leg=0,90,0,90 right_leg=0,0,0,90 left_arm=35,0,0,0 right_arm=35,0,0,0";
// A full squat, the hips about 290 mm over the floor.
const char* const kSquat =
    "stand spine=40,0,0 left_leg=10,115,0,135 right_leg=10,115,0,135 left_arm=10,70,0,10 right_arm=10,70,0,10";

std::string Scene(int seed, const char* pose) {
    return "camera resolution=320x240 elevation=1100 tilt=5\nsensor seed=" + std::to_string(seed) +
           "\nframes count=1 fps=30\nwall z=4800\nperson height=1750\n  at 0 pos=0,2500 yaw=0\n  pose 0 " + pose +
           "\n";
}

float Distance(const Vector3D<float>& a, const Vector3D<float>& b) { return (a - b).Magnitude(); }

struct HeldFrame {
    FrameSession session;
    PoseJoints truth;
    Plane<float> floor;
    // Along the floor, the way the true torso faces.
    Vector3D<float> forward;

    bool Open(int seed, const char* pose) {
        SessionOptions options;
        options.mode = LabelMode::kTruth;
        if (!session.Open(Scene(seed, pose), options) || !session.Next()) {
            return false;
        }
        truth = session.TrueJoints(0);
        const vela::scene::FrameTruth& t = session.Truth();
        floor = Plane<float>(Vector3D<float>(static_cast<float>(t.floorPoint.x), static_cast<float>(t.floorPoint.y),
                                             static_cast<float>(t.floorPoint.z)),
                             Vector3D<float>(static_cast<float>(t.floorNormal.x), static_cast<float>(t.floorNormal.y),
                                             static_cast<float>(t.floorNormal.z)));
        forward = floor.m_normal.Cross(truth.torso.m_orientation.GetColumn(0)).Normalized();
        return true;
    }
    LimbDepthEvidence Evidence() const {
        return LimbDepthEvidence(session.Level(session.Containers().labelLevel), 1, floor);
    }
    Leg TrueLeg(Side side) const {
        return {truth.At(kHipRow, side), truth.At(kKneeRow, side), truth.At(kFootRow, side)};
    }
    float Height(const Vector3D<float>& p) const { return (p - floor.m_point).Dot(floor.m_normal); }
};

// The kneeling leg as the tracker leaves it: the thigh and knee right, the
// shin hanging on straight down through the floor. Only the shin turns,
// back along the floor; the knee stays. (Placing the leg anew, as in a
// squat, would throw the knee half a metre forward.)
TEST(LegFloorCorrectionOnScene, AKneelingLegKeepsItsKneeAndTurnsItsShinBack) {
    for (int seed : vela_test::SensorSeeds({1, 2, 3})) {
        SCOPED_TRACE(seed);
        HeldFrame frame;
        ASSERT_TRUE(frame.Open(seed, kKneel)) << frame.session.Error();
        const LimbDepthEvidence evidence = frame.Evidence();
        const Leg kneeling = frame.TrueLeg(R);
        const float shin = Distance(kneeling.knee, kneeling.ankle);
        const Leg hanging{kneeling.hip, kneeling.knee, kneeling.knee - frame.floor.m_normal * shin};
        ASSERT_LT(frame.Height(hanging.ankle), -300.0f);
        const LegFloorCorrection::Result result = LegFloorCorrection::Correct(
            hanging, frame.TrueLeg(L), frame.floor, frame.forward, &evidence, LegFloorCorrection::Result());
        EXPECT_EQ(LegTurn::Shin, result.turn);
        EXPECT_EQ(kneeling.knee, result.leg.knee);
        EXPECT_NEAR(LegFloorCorrection::kLowestAnkleRW, frame.Height(result.leg.ankle), 0.1f);
        // The true ankle lies a shin behind the knee, a little over the
        // floor: the turned one within the mark's depth and a little more.
        EXPECT_LT(Distance(kneeling.ankle, result.leg.ankle), 200.0f);
        // The leg in front stands on the floor: nothing to do there.
        const Leg front = frame.TrueLeg(L);
        EXPECT_EQ(LegTurn::None,
                  LegFloorCorrection::Correct(front, hanging, frame.floor, frame.forward, &evidence, LegFloorCorrection::Result()).turn);
    }
}

// Squatting legs as an eased tracker leaves them: straight down from the
// hips, through the floor. They are placed anew where the squat's legs are,
// the knee ahead of the hips, also when the torso is taken to face 60
// degrees away from where it does: the depth, not the torso, says where.
TEST(LegFloorCorrectionOnScene, SquattingLegsHungThroughTheFloorArePlacedWhereTheSquatsAre) {
    for (int seed : vela_test::SensorSeeds({1, 2, 3})) {
        SCOPED_TRACE(seed);
        HeldFrame frame;
        ASSERT_TRUE(frame.Open(seed, kSquat)) << frame.session.Error();
        const LimbDepthEvidence evidence = frame.Evidence();
        const Vector3D<float>& up = frame.floor.m_normal;
        Leg hanging[2];
        for (Side side : {L, R}) {
            const Leg squat = frame.TrueLeg(side);
            const float thigh = Distance(squat.hip, squat.knee);
            const float shin = Distance(squat.knee, squat.ankle);
            hanging[side] = {squat.hip, squat.hip - up * thigh, squat.hip - up * (thigh + shin)};
        }
        const Vector3D<float> side = up.Cross(frame.forward);
        for (float turned : {0.0f, 60.0f, -60.0f}) {
            SCOPED_TRACE(turned);
            const float a = turned * 3.14159265f / 180.0f;
            const Vector3D<float> forward = frame.forward * std::cos(a) + side * std::sin(a);
            for (Side s : {L, R}) {
                const Leg squat = frame.TrueLeg(s);
                const LegFloorCorrection::Result result = LegFloorCorrection::Correct(
                    hanging[s], hanging[s == L ? R : L], frame.floor, forward, &evidence, LegFloorCorrection::Result());
                EXPECT_EQ(LegTurn::Placed, result.turn);
                EXPECT_LT(Distance(squat.knee, result.leg.knee), 100.0f);
                EXPECT_LT(Distance(squat.ankle, result.leg.ankle), 150.0f);
            }
        }
    }
}

}  // namespace leg_floor_on_scene_test
