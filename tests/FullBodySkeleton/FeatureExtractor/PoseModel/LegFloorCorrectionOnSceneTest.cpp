// The correction of legs through the floor judged on rendered depth (the
// skeleton test kit in truth mode, every sensor effect on), with the legs a
// tracker leaves there: a kneeling leg whose shin hangs on through the
// floor keeps its knee, also where the depth shows nothing of the lower
// legs (out of the picture, or behind a box), or lifted to the floor's mark
// where it was tracked a little through the floor, and squatting legs hung
// straight down from the hips are placed where the squat's are, whichever
// way the torso is taken to face. And the depth's say on a leg hidden
// behind something.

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

// Where the camera stands and what else is in the room.
enum class View {
    // 1.1 m high, tilted down 5 degrees, the person at 2.5 m: all in view.
    kWhole,
    // Low and close, 1.05 m high and tilted down 2 degrees, the person at
    // 1.9 m: the image ends about at the knees.
    kLegsOut,
    // As kWhole, the person 455 mm further back, behind a box 420 mm high
    // that hides the shins.
    kBehindBox,
};

std::string Scene(int seed, const char* pose, View view = View::kWhole) {
    const bool close = view == View::kLegsOut;
    return std::string("camera resolution=320x240 ") + (close ? "elevation=1050 tilt=2" : "elevation=1100 tilt=5") +
           "\nsensor seed=" + std::to_string(seed) + "\nframes count=1 fps=30\nwall z=4800\n" +
           (view == View::kBehindBox ? "box center=0,210,2150 size=1000,420,200\n" : "") +
           "person height=1750\n  at 0 pos=0," +
           (close ? "1900" : (view == View::kBehindBox ? "2955" : "2500")) + " yaw=0\n  pose 0 " + pose + "\n";
}

// Where the tracker shows a standing foot, over the floor.
constexpr float kResting = 35;

float Distance(const Vector3D<float>& a, const Vector3D<float>& b) { return (a - b).Magnitude(); }

struct HeldFrame {
    FrameSession session;
    PoseJoints truth;
    Plane<float> floor;
    // Along the floor, the way the true torso faces.
    Vector3D<float> forward;

    bool Open(int seed, const char* pose, View view = View::kWhole) {
        SessionOptions options;
        options.mode = LabelMode::kTruth;
        if (!session.Open(Scene(seed, pose, view), options) || !session.Next()) {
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
    // Whether the right leg `leg`, half way over to one placed anew last
    // frame, goes on over to it.
    bool GoesOnPlacingAnew(const Leg& leg, const LimbDepthEvidence& evidence) const {
        LegFloorCorrection::Result goingOver;
        goingOver.turn = LegTurn::Placed;
        goingOver.placeAnew = true;
        goingOver.placedShare = 0.5f;
        return LegFloorCorrection::Correct(leg, TrueLeg(L), floor, forward, &evidence, goingOver, kResting).placeAnew;
    }
};

// The kneeling leg as the tracker leaves it: the thigh and knee right, the
// shin hanging on straight down through the floor. Only the shin turns,
// back along the floor, at its length; the knee stays. (Placing the leg
// anew, as in a squat, would throw the knee half a metre forward.) Also
// where the depth shows nothing of either way's lower leg: the lower legs
// out of the picture, or hidden behind a box in front of them.
TEST(LegFloorCorrectionOnScene, AKneelingLegKeepsItsKneeAndTurnsItsShinBack) {
    for (View view : {View::kWhole, View::kLegsOut, View::kBehindBox}) {
        SCOPED_TRACE(static_cast<int>(view));
        for (int seed : vela_test::SensorSeeds({1, 2, 3})) {
            SCOPED_TRACE(seed);
            HeldFrame frame;
            ASSERT_TRUE(frame.Open(seed, kKneel, view)) << frame.session.Error();
            const LimbDepthEvidence evidence = frame.Evidence();
            const Leg kneeling = frame.TrueLeg(R);
            const float shin = Distance(kneeling.knee, kneeling.ankle);
            const Leg hanging{kneeling.hip, kneeling.knee, kneeling.knee - frame.floor.m_normal * shin};
            ASSERT_LT(frame.Height(hanging.ankle), -300.0f);
            const LegFloorCorrection::Result result =
                LegFloorCorrection::Correct(hanging, frame.TrueLeg(L), frame.floor, frame.forward, &evidence,
                                            LegFloorCorrection::Result(), kResting);
            EXPECT_EQ(LegTurn::Shin, result.turn);
            EXPECT_EQ(kneeling.knee, result.leg.knee);
            EXPECT_NEAR(shin, Distance(result.leg.knee, result.leg.ankle), 0.1f);
            EXPECT_NEAR(kResting, frame.Height(result.leg.ankle), 0.1f);
            // The true ankle lies a shin behind the knee, a little over the
            // floor.
            EXPECT_LT(Distance(kneeling.ankle, result.leg.ankle), view == View::kWhole ? 150.0f : 250.0f);
            // A leg that was going over to one placed anew comes back.
            EXPECT_FALSE(frame.GoesOnPlacingAnew(hanging, evidence));
            // The leg in front stands on the floor: nothing to do there.
            const Leg front = frame.TrueLeg(L);
            EXPECT_EQ(LegTurn::None, LegFloorCorrection::Correct(front, hanging, frame.floor, frame.forward, &evidence,
                                                                 LegFloorCorrection::Result(), kResting)
                                         .turn);
        }
    }
}

// The leg `leg` with its thigh turned about the hip, forward, until its
// knee lies `height` over the floor, the shin hanging straight down.
Leg KneeAt(const HeldFrame& frame, const Leg& leg, float height) {
    const Vector3D<float>& up = frame.floor.m_normal;
    const float thigh = Distance(leg.hip, leg.knee);
    const float shin = Distance(leg.knee, leg.ankle);
    const float drop = frame.Height(leg.hip) - height;
    const float across = std::sqrt(thigh * thigh - drop * drop);
    const Vector3D<float> knee = leg.hip - up * drop + frame.forward * across;
    return {leg.hip, knee, knee - up * shin};
}

// The kneeling leg with the knee tracked a little through the floor, the
// shin hanging on: where the depth shows the shin on the floor behind, the
// knee is kept, lifted to the mark; placed anew as a squat's, it was thrown
// half a metre up. A leg that was going over to one placed anew comes back.
TEST(LegFloorCorrectionOnScene, AKneelingKneeTrackedLowIsKeptWhereTheDepthShowsIt) {
    for (int seed : vela_test::SensorSeeds({1, 2, 3})) {
        SCOPED_TRACE(seed);
        HeldFrame frame;
        ASSERT_TRUE(frame.Open(seed, kKneel)) << frame.session.Error();
        const LimbDepthEvidence evidence = frame.Evidence();
        const Leg kneeling = frame.TrueLeg(R);
        const float shin = Distance(kneeling.knee, kneeling.ankle);
        for (float past : {20.0f, 40.0f, 60.0f}) {
            SCOPED_TRACE(past);
            // The hips tracked low, the thigh upright as it is.
            const Vector3D<float> down =
                frame.floor.m_normal * (frame.Height(kneeling.knee) - LegFloorCorrection::kLowestAnkleRW + past);
            const Leg low{kneeling.hip - down, kneeling.knee - down,
                          kneeling.knee - down - frame.floor.m_normal * shin};
            const LegFloorCorrection::Result result = LegFloorCorrection::Correct(
                low, frame.TrueLeg(L), frame.floor, frame.forward, &evidence, LegFloorCorrection::Result(), kResting);
            EXPECT_EQ(LegTurn::Shin, result.turn);
            EXPECT_NEAR(LegFloorCorrection::kLowestAnkleRW, frame.Height(result.leg.knee), 0.1f);
            // The low hips and the thigh's turn leave it off by some; placed
            // anew, the knee and ankle lay 550 and 650 mm off.
            EXPECT_LT(Distance(kneeling.knee, result.leg.knee), 300.0f);
            EXPECT_LT(Distance(kneeling.ankle, result.leg.ankle), 300.0f);
            EXPECT_FALSE(frame.GoesOnPlacingAnew(low, evidence));
        }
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
                const LegFloorCorrection::Result result =
                    LegFloorCorrection::Correct(hanging[s], hanging[s == L ? R : L], frame.floor, forward, &evidence,
                                                LegFloorCorrection::Result(), kResting);
                EXPECT_EQ(LegTurn::Placed, result.turn);
                EXPECT_LT(Distance(squat.knee, result.leg.knee), 100.0f);
                EXPECT_LT(Distance(squat.ankle, result.leg.ankle), 150.0f);
            }
        }
        // A hanging knee only a little through the floor is no kneeling
        // one where the depth shows the squat.
        for (Side s : {L, R}) {
            const Leg squat = frame.TrueLeg(s);
            const Leg low = KneeAt(frame, hanging[s], LegFloorCorrection::kLowestAnkleRW - 40);
            const LegFloorCorrection::Result result =
                LegFloorCorrection::Correct(low, hanging[s == L ? R : L], frame.floor, frame.forward, &evidence,
                                            LegFloorCorrection::Result(), kResting);
            EXPECT_EQ(LegTurn::Placed, result.turn);
            EXPECT_LT(Distance(squat.knee, result.leg.knee), 100.0f);
        }
    }
}

// The depth's say on a leg laid where a box hides it from the camera: each
// sample behind the box counts a little against (a leg where nothing can be
// seen of it is no better borne out than one the depth shows), none is
// borne out; the same leg in the open is borne out.
TEST(LegFloorCorrectionOnScene, ALegHiddenBehindSomethingCountsALittleAgainst) {
    for (int seed : vela_test::SensorSeeds({1, 2})) {
        SCOPED_TRACE(seed);
        for (View view : {View::kBehindBox, View::kWhole}) {
            HeldFrame frame;
            ASSERT_TRUE(frame.Open(seed, kKneel, view)) << frame.session.Error();
            const LimbDepthEvidence evidence = frame.Evidence();
            // The kneeling leg's shin lies on the floor behind the knee.
            const Leg kneeling = frame.TrueLeg(R);
            const LimbDepthEvidence::Say say = evidence.Score(kneeling.hip, kneeling.knee, kneeling.ankle);
            if (view == View::kBehindBox) {
                EXPECT_LT(say.shin, 0);
                EXPECT_GE(say.shin, -LimbDepthEvidence::kSamples * LimbDepthEvidence::kHiddenWeight);
                EXPECT_LT(say.borneOut, LimbDepthEvidence::kSamples);
            } else {
                EXPECT_GT(say.shin, 0);
                EXPECT_GT(say.borneOut, LimbDepthEvidence::kSamples);
            }
        }
    }
}

}  // namespace leg_floor_on_scene_test
