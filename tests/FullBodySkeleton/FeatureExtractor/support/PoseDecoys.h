#pragma once

// Wrong poses near a true one, for the tests of pose scoring and
// validation: each function changes the joints it names by its parameter
// and leaves every other joint as it was. Sides are the person's own. Each
// comes for a pose's joints and for a pose record; a record keeps its flags
// and confidences, and its twins and segments are made again.

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "SkeletonTruth.h"

namespace skeleton_test_kit {

// The side's hand or elbow (row kHandRow or kElbowRow) moved d mm across
// the lower arm: perpendicular to it and to the camera's axis, so in the
// image plane as far as the arm allows: along (elbow to hand) x (0, 0, 1),
// an arm along the camera's axis along x.
PoseJoints MoveAcrossLowerArm(const PoseJoints& pose, Side side, PoseRow row, float d);

// Elbows and hands exchanged between the sides; shoulders kept.
PoseJoints SwapArms(const PoseJoints& pose);

// The side's foot mirrored about the line from hip (row 4) to knee: the
// shin turned half way round the thigh's line, staying in the leg's
// bending plane.
PoseJoints KneeBentWrongWay(const PoseJoints& pose, Side side);

// The side's knee mirrored about the line from hip (row 4) to foot: hip,
// foot and both bone lengths kept, the knee bent by its own angle the other
// way. A straight knee lies on that line and stays where it is.
PoseJoints KneeFlipped(const PoseJoints& pose, Side side);

// The angle in degrees between the side's thigh and shin (0 straight).
float KneeBend(const PoseJoints& pose, Side side);

// The side's knee and foot turned about the hip (row 4) by `radians` about
// the torso's x axis, the thigh going backwards (away from the camera for
// a person facing it) and the shin following it.
PoseJoints ThighRaisedBackwards(const PoseJoints& pose, Side side, float radians);

// The torso frame moved by `offset` (world mm), or turned about its own y
// axis by `radians` (right-handed: positive turns x toward -z, the
// person's right side toward the camera); then both shoulders (row 0) and
// both hips
// (rows 3 and 4) placed from the new frame and the body's dimensions, as
// the pose record places them.
PoseJoints TorsoShifted(const PoseJoints& pose, const Vector3D<float>& offset, const BodyParameters& body);
PoseJoints TorsoTurned(const PoseJoints& pose, float radians, const BodyParameters& body);

// The torso with everything attached to it moved by `offset` (world mm):
// the torso frame, the head and every joint.
PoseJoints BodyShifted(const PoseJoints& pose, const Vector3D<float>& offset);

// The head moved d mm along the torso's x axis.
PoseJoints HeadSideways(const PoseJoints& pose, float d);

Pose MoveAcrossLowerArm(const Pose& pose, Side side, PoseRow row, float d);
Pose SwapArms(const Pose& pose);
Pose KneeBentWrongWay(const Pose& pose, Side side);
Pose KneeFlipped(const Pose& pose, Side side);
Pose ThighRaisedBackwards(const Pose& pose, Side side, float radians);
Pose TorsoShifted(const Pose& pose, const Vector3D<float>& offset, const BodyParameters& body);
Pose TorsoTurned(const Pose& pose, float radians, const BodyParameters& body);
Pose BodyShifted(const Pose& pose, const Vector3D<float>& offset);
Pose HeadSideways(const Pose& pose, float d);

}  // namespace skeleton_test_kit
