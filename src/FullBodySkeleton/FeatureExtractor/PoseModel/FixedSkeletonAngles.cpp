// The fixed skeleton's blending of orientations and frames, and its
// anatomical joint angles.

#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/FixedSkeleton.h"
#include "QuorLibrary/Math/BasicFunctions.h"
#include "QuorLibrary/Math/Quaternion.h"

namespace {

Vector3D<float> Axis(const Joint& joint, int column) { return joint.frame.m_orientation.GetColumn(column).Normalized(); }

// The magnitude, negated unless the reference's z exceeds the turned axis's.
float Signed(float magnitude, const Vector3D<float>& reference, const Vector3D<float>& turned) {
    return reference.z - turned.z > 0 ? magnitude : -magnitude;
}

// v without its part along the unit n, against the unit axis; the projection
// is not renormalised.
float ProjectedAngle(const Vector3D<float>& v, const Vector3D<float>& n, const Vector3D<float>& axis) {
    return SafeAcos((v - n * v.Dot(n)).Dot(axis));
}

}  // namespace

// Works on quaternions. A quaternion and its negation are the same turn, so a negative dot product
// is flipped through sign to take the shorter arc. With omega the angle between them, the weights
// are sin(t*omega) for b and sign*sin((1-t)*omega) for a, both divided by sin(omega). Here c
// stands for cos(t*omega), which is non-negative for t in 0..1 because omega is at most a quarter
// turn after the flip.
template <>
Matrix3X3<float> SphericalLinearInterpolation<float>(const Matrix3X3<float>& a, const Matrix3X3<float>& b, float t) {
    const Quaternion<float> qb = Quaternion<float>::FromMatrix(b);
    const Quaternion<float> qa = Quaternion<float>::FromMatrix(a);
    float cosine = qa.w * qb.w + qa.x * qb.x + qa.y * qb.y + qa.z * qb.z;
    float sign = 1;
    if (cosine < 0) {
        cosine = -cosine;
        sign = -1;
    }
    // Rounding can push the dot product of two unit quaternions just over 1.
    if (cosine > 1) {
        cosine = 1;
    }
    const float omega = SafeAcos(cosine);
    float wa;
    float wb;
    float divisor = 1;
    // For nearly equal rotations sin(omega) is close to 0, so plain linear weights with divisor 1
    // are used instead.
    if (omega < 0.001f) {
        wb = t;
        wa = (1 - t) * sign;
    } else {
        divisor = std::sqrt(1 - cosine * cosine);
        const float l = std::sin(t * omega);
        const float c = std::sqrt(std::fmax(0.0f, 1 - l * l));
        wb = l;
        wa = sign * (c * divisor - cosine * l);
    }
    // At t = 0 the weights are 0 and sign*sin(omega), giving a. At t = 1, c equals cos(omega), so
    // wa becomes 0 and the result is b.
    Quaternion<float> q((wb * qb.w + wa * qa.w) / divisor, (wb * qb.x + wa * qa.x) / divisor,
                        (wb * qb.y + wa * qa.y) / divisor, (wb * qb.z + wa * qa.z) / divisor);
    const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // Also catches a NaN length, since the comparison is then false.
    if (!(length > 1e-8f)) {
        return Matrix3X3<float>::Identity();
    }
    q = Quaternion<float>(q.w / length, q.x / length, q.y / length, q.z / length);
    return q.ToMatrix();
}

template <>
Frame3D<float> Interpolate<float>(const Frame3D<float>& a, const Frame3D<float>& b, float t) {
    return Frame3D<float>(a.m_origin + (b.m_origin - a.m_origin) * t,
                          SphericalLinearInterpolation(a.m_orientation, b.m_orientation, t));
}

// w = 0 keeps the joint's orientation and w = 1 takes the given one; positions are untouched.
void FixedSkeleton::FuseJointRotations(JOINTS joint, const Matrix3X3<float>& orientation, float w) {
    Matrix3X3<float>& kept = GetJoint(joint).frame.m_orientation;
    kept = SphericalLinearInterpolation(kept, orientation, w);
}

void FixedSkeleton::FuseJointRotations(JOINTS joint, const Joint& other, float w) {
    FuseJointRotations(joint, other.frame.m_orientation, w);
}

void FixedSkeleton::FuseJoints(Joint& a, const Joint& b, float w) { a.frame = Interpolate(a.frame, b.frame, w); }

void FixedSkeleton::FuseSkeletons(const FixedSkeleton& other, float w) {
    for (int i = 0; i < JOINT_COUNT; ++i) {
        FuseJoints(*joints[i], *other.joints[i], w);
    }
}

// Turns about the normalised cross product of the two axes by the angle between them, carrying u
// onto v.
Matrix3X3<float> FixedSkeleton::GetJointsAxesAlignMatrix(const Joint& a, const Joint& b, int axis) {
    const Vector3D<float> u = Axis(a, axis);
    const Vector3D<float> v = Axis(b, axis);
    return AxisRotation(u.Cross(v).Normalized(), SafeAcos(u.Dot(v)));
}

// Angle between the shoulder's and elbow's x axes, along which the arm offsets lie. It is 0 for a
// straight arm and unsigned, so bending either way gives the same value.
float FixedSkeleton::GetElbowFlexionAngle(Side side) const {
    return SafeAcos(Axis(GetJoint(SideJoint(JOINT_L_ELBOW, side)), 0)
                        .Dot(Axis(GetJoint(SideJoint(JOINT_L_SHOULDER, side)), 0)));
}

// First turns the knee so its x axis matches the hip's, then compares the knee's turned y axis
// with the hip's. What remains is the bend about the shared x axis, signed by the two y axes'
// world z.
float FixedSkeleton::GetKneeFlexionAngle(Side side) const {
    const Joint& knee = GetJoint(SideJoint(JOINT_L_KNEE, side));
    const Joint& hip = GetJoint(SideJoint(JOINT_L_HIP, side));
    const Vector3D<float> hipAxis = Axis(hip, 1);
    const Vector3D<float> turned =
        (GetJointsAxesAlignMatrix(knee, hip, 0) * knee.frame.m_orientation.GetColumn(1)).Normalized();
    return Signed(SafeAcos(hipAxis.Dot(turned)), hipAxis, turned);
}

// Same as the flexion with the roles swapped: y axes aligned and x axes compared, giving the twist
// about the shared y axis.
float FixedSkeleton::GetKneeProSupAngle(Side side) const {
    const Joint& knee = GetJoint(SideJoint(JOINT_L_KNEE, side));
    const Joint& hip = GetJoint(SideJoint(JOINT_L_HIP, side));
    const Vector3D<float> hipAxis = Axis(hip, 0);
    const Vector3D<float> turned =
        (GetJointsAxesAlignMatrix(knee, hip, 1) * knee.frame.m_orientation.GetColumn(0)).Normalized();
    return Signed(SafeAcos(hipAxis.Dot(turned)), hipAxis, turned);
}

// As the knee's twist, but against the torso, with the hip's y axis turned onto the torso's.
float FixedSkeleton::GetHipProSupAngle(Side side) const {
    const Matrix3X3<float>& hip = GetJoint(SideJoint(JOINT_L_HIP, side)).frame.m_orientation;
    const Matrix3X3<float>& torso = GetJoint(JOINT_TORSO).frame.m_orientation;
    const Matrix3X3<float> toTorso =
        Quaternion<float>::RotationBetweenUnitVectors(hip.GetColumn(1), torso.GetColumn(1)).ToMatrix();
    const Vector3D<float> tx = torso.GetColumn(0).Normalized();
    const Vector3D<float> turned = (toTorso * hip.GetColumn(0)).Normalized();
    return Signed(SafeAcos(tx.Dot(turned)), tx, turned);
}

// Elevation takes the joint's y axis without its part along the torso's x and compares it with the
// torso's y. Abduction does the same with the joint's x axis, the torso's z and the torso's x.
float FixedSkeleton::GetHipElevationAngle(Side side) const {
    const Joint& torso = GetJoint(JOINT_TORSO);
    return ProjectedAngle(Axis(GetJoint(SideJoint(JOINT_L_HIP, side)), 1), Axis(torso, 0), Axis(torso, 1));
}

float FixedSkeleton::GetShoulderElevationAngle(Side side) const {
    const Joint& torso = GetJoint(JOINT_TORSO);
    return ProjectedAngle(Axis(GetJoint(SideJoint(JOINT_L_SHOULDER, side)), 1), Axis(torso, 0), Axis(torso, 1));
}

float FixedSkeleton::GetHipAnductionAngle(Side side) const {
    const Joint& torso = GetJoint(JOINT_TORSO);
    return ProjectedAngle(Axis(GetJoint(SideJoint(JOINT_L_HIP, side)), 0), Axis(torso, 2), Axis(torso, 0));
}

float FixedSkeleton::GetShoulderAbductionAngle(Side side) const {
    const Joint& torso = GetJoint(JOINT_TORSO);
    return ProjectedAngle(Axis(GetJoint(SideJoint(JOINT_L_SHOULDER, side)), 0), Axis(torso, 2), Axis(torso, 0));
}

float FixedSkeleton::GetShoulderAzimuthAngle(Side side) const {
    return SafeAcos(Axis(GetJoint(SideJoint(JOINT_L_SHOULDER, side)), 2).Dot(Axis(GetJoint(JOINT_TORSO), 2)));
}

// A single turn about the elbow's own y by the difference, mirrored between sides. Example: a left
// elbow at 0.2 rad asked for 0.5 turns by -0.3.
void FixedSkeleton::SetElbowFlexionAngle(Side side, float angle) {
    const float current = GetElbowFlexionAngle(side);
    RotateJointY(GetJoint(SideJoint(JOINT_L_ELBOW, side)), side == R ? angle - current : current - angle);
}

// Turns about the knee's own x by current minus target and returns the angle measured afterwards,
// so callers see where the turn landed; no positions are propagated.
float FixedSkeleton::SetKneeFlexionAngle(Side side, float angle) {
    RotateJointX(GetJoint(SideJoint(JOINT_L_KNEE, side)), -(angle - GetKneeFlexionAngle(side)));
    return GetKneeFlexionAngle(side);
}

float FixedSkeleton::SetKneeProSupAngle(Side side, float angle) {
    RotateJointY(GetJoint(SideJoint(JOINT_L_KNEE, side)), -(angle - GetKneeProSupAngle(side)));
    return GetKneeProSupAngle(side);
}

// Unlike the knee setters, the hip turns by target minus current.
float FixedSkeleton::SetHipProSupAngle(Side side, float angle) {
    RotateJointY(GetJoint(SideJoint(JOINT_L_HIP, side)), angle - GetHipProSupAngle(side));
    return GetHipProSupAngle(side);
}
