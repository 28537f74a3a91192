#pragma once

// Shared by the output skeleton tests: a hand-made person and comparisons
// of points and rotations.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseWithOrientations.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"
#include "QuorLibrary/Math/Matrix3X3.h"
#include "QuorLibrary/Math/Vector3D.h"

namespace output_pose_test {

// Walking across at about 0.9 m/s from the first frame to beyond the last:
// the scene's motions start and end abruptly, which no person does.
constexpr const char* kWalkingAcross = R"(
camera resolution=160x120 elevation=1200
frames count=90 fps=30
wall z=5000
person height=1750 walk=on face=motion
  at 0 pos=-1500,2800
  at 4 pos=2100,2800
  pose 0 stand
)";


constexpr float kPi = 3.14159265f;

// Any axis, normalised here.
inline Matrix3X3<float> RotationAbout(const Vector3D<float>& axis, float angle) {
    return Matrix3X3<float>::AxialRotation(axis / std::sqrt(axis.MagnitudeSquared()), angle);
}

inline void ExpectNear(const Vector3D<float>& expected, const Vector3D<float>& actual, float tolerance) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

inline void ExpectNear(const Matrix3X3<float>& expected, const Matrix3X3<float>& actual, float tolerance) {
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
    }
}

inline void ExpectRotation(const Matrix3X3<float>& m) {
    ExpectNear(Matrix3X3<float>::Identity(), m.MultipliedWithTranspose(m), 1e-3f);
    EXPECT_NEAR(1.0f, m.GetColumn(0).Dot(m.GetColumn(1).Cross(m.GetColumn(2))), 1e-3f);
}

// A person facing the camera, turned by yaw (radians), every part valid; the
// arms bent by 90 degrees, the legs slightly.
inline Pose PersonPose(float yaw = 0.3f) {
    Pose pose;
    const Matrix3X3<float> turn = RotationAbout(Vector3D<float>(0, 1, 0), yaw);
    pose.SetTorso(Frame3D<float>(Vector3D<float>(100, 900, 2500), turn), 1);
    const auto at = [&pose](float x, float y, float z) { return pose.torso.FrameToWorld(Vector3D<float>(x, y, z)); };
    pose.head = at(0, 480, 0);
    pose.headValid = true;
    for (Side side : {L, R}) {
        const float s = side == L ? -1.0f : 1.0f;
        pose.shoulder[side] = at(s * 180, 250, 0);
        pose.elbow[side] = at(s * 180, -30, 0);
        pose.hand[side] = at(s * 180, -30, -260);
        pose.torsoHip[side] = at(s * 100, -250, 0);
        pose.hip[side] = pose.torsoHip[side];
        pose.knee[side] = at(s * 100, -680, -40);
        pose.foot[side] = at(s * 100, -1100, 0);
        pose.armValid[side] = true;
        pose.legValid[side] = true;
    }
    for (float& confidence : pose.confidence) {
        confidence = 0.8f;
    }
    pose.ComputeAccelerationStructures();
    pose.SetFPFromDouble();
    return pose;
}

// The output skeleton of a pose.
inline PoseWithOrientations Updated(const Pose& pose) {
    PoseWithOrientations output;
    output.Update(pose, PoseCandidateInfo());
    return output;
}

inline std::string SaveOutput(PoseWithOrientations& output) {
    std::ostringstream out;
    OStreamWrapper writer(out);
    output.ReadOrWrite(writer);
    return out.str();
}

}  // namespace output_pose_test
