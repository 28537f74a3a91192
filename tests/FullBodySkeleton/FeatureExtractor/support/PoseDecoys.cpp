#include "PoseDecoys.h"

#include <cmath>

namespace skeleton_test_kit {

namespace {

Vector3D<float> Cross(const Vector3D<float>& a, const Vector3D<float>& b) { return a.Cross(b); }
float Dot(const Vector3D<float>& a, const Vector3D<float>& b) { return a.Dot(b); }

Vector3D<float> Unit(const Vector3D<float>& v, const Vector3D<float>& fallback) {
    const float length = v.Magnitude();
    return length > 1e-6f ? v * (1.0f / length) : fallback;
}

// v turned by `radians` about the unit axis (Rodrigues).
Vector3D<float> Rotate(const Vector3D<float>& v, const Vector3D<float>& axis, float radians) {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    return v * c + Cross(axis, v) * s + axis * (Dot(axis, v) * (1.0f - c));
}

}  // namespace

PoseJoints MoveAcrossLowerArm(const PoseJoints& pose, Side side, PoseRow row, float d) {
    PoseJoints out = pose;
    const Vector3D<float> arm = pose.At(kHandRow, side) - pose.At(kElbowRow, side);
    // Across the arm and the viewing axis; an arm along the axis moves
    // along x.
    const Vector3D<float> across = Unit(Cross(arm, Vector3D<float>(0, 0, 1)), Vector3D<float>(1, 0, 0));
    out.At(row, side) = pose.At(row, side) + across * d;
    return out;
}

PoseJoints SwapArms(const PoseJoints& pose) {
    PoseJoints out = pose;
    for (PoseRow row : {kElbowRow, kHandRow}) {
        out.At(row, L) = pose.At(row, R);
        out.At(row, R) = pose.At(row, L);
    }
    return out;
}

PoseJoints KneeBentWrongWay(const PoseJoints& pose, Side side) {
    PoseJoints out = pose;
    const Vector3D<float>& hip = pose.At(kHipRow, side);
    const Vector3D<float>& knee = pose.At(kKneeRow, side);
    const Vector3D<float> u = Unit(knee - hip, Vector3D<float>(0, -1, 0));
    const Vector3D<float> shin = pose.At(kFootRow, side) - knee;
    out.At(kFootRow, side) = knee + u * (2.0f * Dot(shin, u)) - shin;
    return out;
}

PoseJoints ThighRaisedBackwards(const PoseJoints& pose, Side side, float radians) {
    PoseJoints out = pose;
    const Vector3D<float>& hip = pose.At(kHipRow, side);
    // About -x a hanging thigh (-y) swings toward +z.
    const Vector3D<float> axis = pose.torso.m_orientation.GetColumn(0) * -1.0f;
    for (PoseRow row : {kKneeRow, kFootRow}) {
        out.At(row, side) = hip + Rotate(pose.At(row, side) - hip, axis, radians);
    }
    return out;
}

void PlaceShouldersAndHips(PoseJoints& pose, const BodyParameters& body) {
    for (int side = L; side <= R; ++side) {
        const float sign = side == L ? -1.0f : 1.0f;
        pose.rows[kShoulderRow][side] = pose.torso.FrameToWorld(
            Vector3D<float>(sign * 0.5f * body.shoulderWidth, 0.5f * body.torsoHeight, 0.0f));
        pose.rows[kTorsoHipRow][side] =
            pose.torso.FrameToWorld(Vector3D<float>(sign * 0.5f * body.hipWidth, -0.5f * body.torsoHeight, 0.0f));
        pose.rows[kHipRow][side] = pose.rows[kTorsoHipRow][side];
    }
}

PoseJoints TorsoShifted(const PoseJoints& pose, const Vector3D<float>& offset, const BodyParameters& body) {
    PoseJoints out = pose;
    out.torso.m_origin = pose.torso.m_origin + offset;
    PlaceShouldersAndHips(out, body);
    return out;
}

PoseJoints TorsoTurned(const PoseJoints& pose, float radians, const BodyParameters& body) {
    PoseJoints out = pose;
    const Matrix3X3<float>& r = pose.torso.m_orientation;
    const Vector3D<float> y = r.GetColumn(1);
    out.torso.m_orientation =
        Matrix3X3<float>(Rotate(r.GetColumn(0), y, radians), y, Rotate(r.GetColumn(2), y, radians));
    PlaceShouldersAndHips(out, body);
    return out;
}

PoseJoints HeadSideways(const PoseJoints& pose, float d) {
    PoseJoints out = pose;
    out.head = pose.head + pose.torso.m_orientation.GetColumn(0) * d;
    return out;
}

}  // namespace skeleton_test_kit
