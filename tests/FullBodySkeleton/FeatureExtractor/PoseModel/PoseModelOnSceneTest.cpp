// The motion model and the joint angles on the renderer's exact poses of
// people walking, waving and in the calibration pose, at 30 frames per
// second. Only the truth is used, so the sensor effects play no part.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "OutputPoseFixtures.h"
#include "SceneRenderer/SceneRenderer.h"
#include "TruePose.h"

namespace {

const char* const kWalking = output_pose_test::kWalkingAcross;

const char* const kWaving = R"(
camera resolution=160x120 elevation=1200
frames count=90 fps=30
wall z=4000
person height=1650 walk=off
  at 0 pos=200,2000
  pose 0 stand
  wave 0..5 hand=right amplitude=150 period=0.8
)";

const char* const kCalibration = R"(
camera resolution=160x120 elevation=1000 tilt=0
frames count=200 fps=30
wall z=4500
person height=1800
  at 0 pos=0,2600
  pose 0 stand
  pose 1 psi
  pose 6 psi
)";

// The true pose: the torso joint's frame, the joints in their rows (the hip
// in both hip rows), every part valid and sure (the skeleton test harness).
using skeleton_test_kit::TruePose;

SensorTime FrameTime(int index) { return SensorTime(static_cast<int64_t>(index) * 1000000 / 30); }

std::unique_ptr<vela::scene::SceneRenderer> Renderer(const char* text) {
    vela::scene::Scene scene;
    std::string error;
    EXPECT_TRUE(vela::scene::ParseScene(text, "", scene, error)) << error;
    return std::make_unique<vela::scene::SceneRenderer>(scene);
}

// The models of one joint kind per side, with their true positions.
struct JointKind {
    const char* name;
    PointMotionModel (MotionModel::*models)[2];
    Vector3D<float> (Pose::*positions)[2];
};

const JointKind kJointKinds[] = {
    {"hand", &MotionModel::hand, &Pose::hand},          {"elbow", &MotionModel::elbow, &Pose::elbow},
    {"shoulder", &MotionModel::shoulder, &Pose::shoulder}, {"foot", &MotionModel::foot, &Pose::foot},
    {"knee", &MotionModel::knee, &Pose::knee},          {"hip", &MotionModel::hip, &Pose::hip},
};

// Frames first to last (the waving hand is raised by then).
void RunMotionOnTruth(const char* sceneName, const char* text, int first, int last) {
    SCOPED_TRACE(sceneName);
    auto renderer = Renderer(text);
    MotionModel model;
    model.ReadParameters("", false);
    vela::scene::RenderedFrame frame;
    double errorSum[6][2] = {};
    double headError = 0;
    double torsoError = 0;
    int predicted = 0;
    for (int index = first; index <= last; ++index) {
        SCOPED_TRACE(index);
        renderer->Render(index, frame);
        ASSERT_EQ(1u, frame.truth.users.size());
        const Pose pose = TruePose(frame.truth.users[0]);
        model.PrecomputeForCurrentTime(FrameTime(index));
        for (Side side : {L, R}) {
            EXPECT_TRUE(model.IsLowerArmMotionSmooth(pose, side));
            // Without history the fixed-point tests fail.
            EXPECT_EQ(index > first, model.IsLowerArmMotionSmooth_FP(pose, side));
            EXPECT_EQ(index > first, model.IsLowerLegMotionSmooth_FP(pose, side));
        }
        if (index == (first + last) / 2) {
            // A hand 300 mm from where it was one frame earlier.
            Pose jumped = pose;
            jumped.hand[R].x += 300;
            jumped.SetFPFromDouble();
            EXPECT_FALSE(model.IsLowerArmMotionSmooth(jumped, R));
            EXPECT_FALSE(model.IsLowerArmMotionSmooth_FP(jumped, R));
            EXPECT_TRUE(model.IsLowerArmMotionSmooth_FP(jumped, L));
        }
        if (index >= first + 2) {
            for (int kind = 0; kind < 6; ++kind) {
                for (Side side : {L, R}) {
                    const PointMotionModel& joint = (model.*kJointKinds[kind].models)[side];
                    const Vector3D<float> truth = (pose.*kJointKinds[kind].positions)[side];
                    errorSum[kind][side] += (joint.motionSegment.GetEnd() - truth).Magnitude();
                }
            }
            headError += (model.head.motionSegment.GetEnd() - pose.head).Magnitude();
            torsoError += (model.torso.predictedFrame.m_origin - pose.torso.m_origin).Magnitude();
            ++predicted;
        }
        model.Update(pose, FrameTime(index));
    }
    ASSERT_GT(predicted, 0);
    std::printf("%s: mean prediction error (mm) over %d frames: head %.1f, torso %.1f", sceneName, predicted,
                headError / predicted, torsoError / predicted);
    for (int kind = 0; kind < 6; ++kind) {
        std::printf(", %s %.1f/%.1f", kJointKinds[kind].name, errorSum[kind][L] / predicted,
                    errorSum[kind][R] / predicted);
    }
    std::printf(" (left/right)\n");
}

TEST(PoseModelOnSceneTest, TrueMotionIsSmooth) {
    RunMotionOnTruth("walking", kWalking, 0, 89);
    RunMotionOnTruth("waving", kWaving, 15, 89);
}

TEST(PoseModelOnSceneTest, CalibrationPoseArmsAreMirrorImages) {
    auto renderer = Renderer(kCalibration);
    vela::scene::RenderedFrame frame;
    for (int index : {60, 120, 170}) {
        SCOPED_TRACE(index);
        renderer->Render(index, frame);
        ASSERT_EQ(1u, frame.truth.users.size());
        const Pose pose = TruePose(frame.truth.users[0]);
        Vector3D<int> angles[2];
        Vector3D<int> singular[2];
        bool straight[2];
        for (Side side : {L, R}) {
            int32_t middle = 0;
            bool nearSingular = false;
            ASSERT_TRUE(ArmCandidateInfo::ComputeRightEquivalentJointAngles_FP(
                pose.torsoFP, pose.shoulderFP[side], pose.elbowFP[side], pose.handFP[side], side, angles[side],
                middle, straight[side], nearSingular, singular[side]));
        }
        EXPECT_FALSE(straight[L] || straight[R]);
        // Within the integer arc tangent's error and the rounding of the
        // joints to whole millimetres.
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(angles[R][k], angles[L][k], 60) << "angle " << k;
        }
        std::printf("frame %d: right (%d %d %d), left (%d %d %d) Q12\n", index, angles[R].x, angles[R].y,
                    angles[R].z, angles[L].x, angles[L].y, angles[L].z);
    }
}

}  // namespace
