#pragma once

// Pose records from joints: a person's true pose, the pose the learned
// estimator's joints make, and the joints of a pose.

#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "SkeletonTruth.h"

namespace skeleton_test_kit {

// The pose of the joints with everything set: the torso frame through
// SetTorso with confidence 1, the head and the seven rows of each side, all
// six flags and all eleven confidences 1, then SetFPFromDouble,
// ComputeAccelerationStructures and ComputeAccelerationStructures_FP.
Pose ToPose(const PoseJoints& joints);
// A person's true pose: ToPose of the true joints (rows 3 and 4 both the
// true hip, the torso frame the truth's torso joint).
Pose TruePose(const vela::scene::UserTruth& user);
// The pose the learned estimator's joints make: the head and rows 0, 1, 2,
// 4, 5 and 6 of the joints, row 3 zero, all confidences 1, the torso frame
// from the shoulders and hips (SetTorsoFromJoints, confidence 1), all six
// flags; then the twins and segments as ToPose.
Pose EstimatorPose(const PoseJoints& joints);
// The joints a pose holds (its float members).
PoseJoints FromPose(const Pose& pose);

}  // namespace skeleton_test_kit
