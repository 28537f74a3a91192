/*
 * Converts between the test kit's joint records and Pose records. ToPose and EstimatorPose place
 * the joints, mark every body-part flag valid with confidence 1, then refresh the float copies and
 * acceleration structures. FromPose reads the joints back. EstimatorPose differs from ToPose in
 * two ways: it zeroes the torso-hip row, and it derives the torso frame from the placed joints
 * instead of taking one.
 */
#include "TruePose.h"

namespace skeleton_test_kit {

namespace {

void SetEveryFlagAndConfidence(Pose& pose) {
    pose.torsoValid = pose.headValid = true;
    for (int side = L; side <= R; ++side) {
        pose.armValid[side] = pose.legValid[side] = true;
    }
    for (float& confidence : pose.confidence) {
        confidence = 1.0f;
    }
}

// Run only after every field is final, so the float copies and both sets of acceleration
// structures match the joints and frame just written.
void Refresh(Pose& pose) {
    pose.SetFPFromDouble();
    pose.ComputeAccelerationStructures();
    pose.ComputeAccelerationStructures_FP();
}

}  // namespace

Pose ToPose(const PoseJoints& joints) {
    Pose pose;
    pose.SetTorso(joints.torso, 1.0f);
    pose.head = joints.head;
    for (int row = 0; row < kPoseRows; ++row) {
        for (int side = L; side <= R; ++side) {
            pose.Joint(static_cast<Pose::Row>(row), static_cast<Side>(side)) = joints.rows[row][side];
        }
    }
    SetEveryFlagAndConfidence(pose);
    Refresh(pose);
    return pose;
}

Pose TruePose(const vela::scene::UserTruth& user) { return ToPose(TrueJoints(user)); }

Pose EstimatorPose(const PoseJoints& joints) {
    Pose pose;
    pose.head = joints.head;
    for (int row = 0; row < kPoseRows; ++row) {
        for (int side = L; side <= R; ++side) {
            pose.Joint(static_cast<Pose::Row>(row), static_cast<Side>(side)) =
                row == kTorsoHipRow ? Vector3D<float>(0, 0, 0) : joints.rows[row][side];
        }
    }
    SetEveryFlagAndConfidence(pose);
    // Runs after the head and rows are placed and the hip row is zeroed, so the frame is computed
    // from exactly those joints.
    pose.SetTorsoFromJoints(1.0f);
    Refresh(pose);
    return pose;
}

PoseJoints FromPose(const Pose& pose) {
    PoseJoints joints;
    joints.torso = pose.torso;
    joints.head = pose.head;
    for (int row = 0; row < kPoseRows; ++row) {
        for (int side = L; side <= R; ++side) {
            joints.rows[row][side] = pose.Joint(static_cast<Pose::Row>(row), static_cast<Side>(side));
        }
    }
    return joints;
}

}  // namespace skeleton_test_kit
