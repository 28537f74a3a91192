#pragma once

// A pose of a person standing 2.5 m from the camera with every part valid
// and sure, twins and segments up to date: the skeleton harnesses' ordinary
// record, and the seeds' source.

#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"

namespace vela_fuzz {

inline Pose StandingPose() {
    Pose pose;
    pose.SetTorso(Frame3D<float>(Vector3D<float>(10, 1200, 2500),
                                 Matrix3X3<float>::AxialRotation(Vector3D<float>(0, 1, 0), 0.2f)),
                  1);
    pose.headValid = true;
    pose.head = Vector3D<float>(10, 1700, 2500);
    for (Side side : {L, R}) {
        const float x = side == L ? -1.0f : 1.0f;
        pose.armValid[side] = pose.legValid[side] = true;
        pose.shoulder[side] = Vector3D<float>(200 * x, 1450, 2500);
        pose.elbow[side] = Vector3D<float>(250 * x, 1150, 2500);
        pose.hand[side] = Vector3D<float>(280 * x, 900, 2450);
        pose.torsoHip[side] = pose.hip[side] = Vector3D<float>(150 * x, 950, 2500);
        pose.knee[side] = Vector3D<float>(160 * x, 500, 2480);
        pose.foot[side] = Vector3D<float>(160 * x, 80, 2500);
    }
    for (float& c : pose.confidence) {
        c = 1;
    }
    pose.ComputeAccelerationStructures();
    pose.SetFPFromDouble();
    return pose;
}

}  // namespace vela_fuzz
