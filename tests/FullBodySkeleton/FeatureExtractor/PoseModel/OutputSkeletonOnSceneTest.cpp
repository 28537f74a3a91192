// The output skeletons driven by the renderer's exact poses of a person
// walking across at 30 frames per second: the fixed skeleton keeps its bone
// lengths and follows the joints, the smoother's lag stays bounded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/FixedSkeleton.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseSmoother.h"
#include "OutputPoseFixtures.h"
#include "SceneRenderer/SceneRenderer.h"
#include "TruePose.h"

namespace {

using output_pose_test::kWalkingAcross;

float Distance(const Vector3D<float>& a, const Vector3D<float>& b) { return std::sqrt((a - b).MagnitudeSquared()); }

struct Walk {
    std::unique_ptr<vela::scene::SceneRenderer> renderer;
    vela::scene::RenderedFrame frame;
    Walk() {
        vela::scene::Scene scene;
        std::string error;
        EXPECT_TRUE(vela::scene::ParseScene(kWalkingAcross, "", scene, error)) << error;
        renderer = std::make_unique<vela::scene::SceneRenderer>(scene);
    }
    int Frames() const { return renderer->FrameCount(); }
    PoseWithOrientations Output(int index) {
        renderer->Render(index, frame);
        PoseWithOrientations output;
        output.Update(skeleton_test_kit::TruePose(frame.truth.users.at(0)), PoseCandidateInfo());
        return output;
    }
};

TEST(OutputSkeletonOnSceneTest, FixedSkeletonKeepsItsBonesAndFollowsTheWalk) {
    Walk walk;
    BodyParameters body;
    FixedSkeleton fixed(body);
    fixed.Reinitialize(FixedSkeleton::T_STYLE);
    // The bones measured once, on the first frame.
    fixed.ReinitializeJointOffsets(walk.Output(0));
    const JOINTS kBones[][2] = {{JOINT_L_SHOULDER, JOINT_L_ELBOW}, {JOINT_L_ELBOW, JOINT_L_HAND},
                                {JOINT_R_SHOULDER, JOINT_R_ELBOW}, {JOINT_R_ELBOW, JOINT_R_HAND},
                                {JOINT_L_HIP, JOINT_L_KNEE},       {JOINT_L_KNEE, JOINT_L_ANKLE},
                                {JOINT_R_HIP, JOINT_R_KNEE},       {JOINT_R_KNEE, JOINT_R_ANKLE}};
    float worstHand = 0;
    float worstFoot = 0;
    for (int index = 0; index < walk.Frames(); ++index) {
        const PoseWithOrientations output = walk.Output(index);
        float c = 0;
        fixed.SetRootPosition(output.GetTorsoCenter(c));
        fixed.SetJointOrientation(JOINT_TORSO, output.GetTorsoOrientation(c), c);
        fixed.SetJointOrientation(JOINT_NECK, output.GetNeckOrientation(c), c);
        fixed.SetJointOrientation(JOINT_HEAD, output.GetHeadOrientation(c), c);
        for (Side side : {L, R}) {
            fixed.SetJointOrientation(SideJoint(JOINT_L_SHOULDER, side), output.GetUpperArmOrientation(side, c), c);
            fixed.SetJointOrientation(SideJoint(JOINT_L_ELBOW, side), output.GetLowerArmOrientation(side, c), c);
            fixed.SetJointOrientation(SideJoint(JOINT_L_HIP, side), output.GetUpperLegOrientation(side, c), c);
            fixed.SetJointOrientation(SideJoint(JOINT_L_KNEE, side), output.GetLowerLegOrientation(side, c), c);
        }
        fixed.UpdateJointPositions();
        for (const auto& bone : kBones) {
            EXPECT_NEAR(std::sqrt(fixed.GetJoint(bone[1]).offset.MagnitudeSquared()),
                        Distance(fixed.GetJoint(bone[0]).frame.m_origin, fixed.GetJoint(bone[1]).frame.m_origin), 0.05f)
                << index;
        }
        for (Side side : {L, R}) {
            worstHand = std::max(worstHand, Distance(fixed.GetHandPosition(side, c), output.GetHandPosition(side, c)));
            worstFoot = std::max(worstFoot, Distance(fixed.GetFootPosition(side, c), output.GetFootPosition(side, c)));
        }
    }
    // The limbs point where the true ones do, the rendered person's bones
    // keep their lengths and its shoulders and hips sit where the torso frame
    // places them: the ends agree to rounding (measured 0.0 mm).
    std::printf("fixed skeleton: worst hand %.1f mm, worst foot %.1f mm from the truth\n", worstHand, worstFoot);
    EXPECT_LT(worstHand, 1.0f);
    EXPECT_LT(worstFoot, 1.0f);
}

TEST(OutputSkeletonOnSceneTest, SmootherLagsAWalkingHandByABoundedAmount) {
    Walk walk;
    PoseSmoother smoother;
    smoother.smoothingFactor = 0.5f;
    float worst = 0;
    float sum = 0;
    int count = 0;
    float worstStep = 0;
    Vector3D<float> previous;
    for (int index = 0; index < walk.Frames(); ++index) {
        const PoseWithOrientations output = walk.Output(index);
        smoother.Update(output, SensorTime());
        if (index > 0) {
            worstStep = std::max(worstStep, Distance(output.pose.hand[R], previous));
        }
        previous = output.pose.hand[R];
        if (index >= 5) {
            const float lag = Distance(smoother.smoothed.pose.hand[R], output.pose.hand[R]);
            worst = std::max(worst, lag);
            sum += lag;
            ++count;
        }
    }
    std::printf("smoother f = 0.5: hand lag mean %.1f mm, worst %.1f mm (worst true step %.1f mm)\n",
                sum / count, worst, worstStep);
    // An exponential filter with f = 0.5 trails a steady motion by one
    // frame's step; the swinging hand's steps vary, so allow two.
    EXPECT_LT(worst, 2 * worstStep);
    EXPECT_GT(worst, 0.0f);
}

}  // namespace
