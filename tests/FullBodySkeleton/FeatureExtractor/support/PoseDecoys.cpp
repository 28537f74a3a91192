/*
 * Builds altered versions of a pose: it moves lower-arm joints sideways, swaps arms, mirrors
 * knees, shifts the body or the head, swings a thigh, and shifts or turns the torso. Each change
 * is written on PoseJoints, which hold plain positions. The Pose overloads convert with FromPose,
 * apply that change, and write the result back through WithJoints, which rebuilds the fixed-point
 * values and acceleration structures. Torso changes go the other way: they are done on Pose,
 * because shoulders and hips are placed from the torso frame using BodyParameters.
 */
#include "PoseDecoys.h"

#include <algorithm>
#include <cmath>

#include "TruePose.h"

namespace skeleton_test_kit {

namespace {

Vector3D<float> Cross(const Vector3D<float>& a, const Vector3D<float>& b) { return a.Cross(b); }
float Dot(const Vector3D<float>& a, const Vector3D<float>& b) { return a.Dot(b); }

// Returns fallback when the length is at most 1e-6, so a zero vector never divides.
Vector3D<float> Unit(const Vector3D<float>& v, const Vector3D<float>& fallback) {
    const float length = v.Magnitude();
    return length > 1e-6f ? v * (1.0f / length) : fallback;
}

// v turned by `radians` about the unit axis (Rodrigues).
Vector3D<float> Rotate(const Vector3D<float>& v, const Vector3D<float>& axis, float radians) {
    // Axis must be unit length; for example, (1,0,0) turned about (0,0,1) by pi/2 gives (0,1,0).
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    return v * c + Cross(axis, v) * s + axis * (Dot(axis, v) * (1.0f - c));
}

}  // namespace

// Only the given row on that side moves. For an arm hanging along (0,-1,0), arm cross z is
// (-1,0,0), so a positive d moves the joint toward -x.
PoseJoints MoveAcrossLowerArm(const PoseJoints& pose, Side side, PoseRow row, float d) {
    PoseJoints out = pose;
    const Vector3D<float> arm = pose.At(kHandRow, side) - pose.At(kElbowRow, side);
    // Across the arm and the viewing axis; an arm along the axis moves
    // along x.
    const Vector3D<float> across = Unit(Cross(arm, Vector3D<float>(0, 0, 1)), Vector3D<float>(1, 0, 0));
    out.At(row, side) = pose.At(row, side) + across * d;
    return out;
}

// Shoulders stay, so each elbow and hand now hangs from the opposite shoulder.
PoseJoints SwapArms(const PoseJoints& pose) {
    PoseJoints out = pose;
    for (PoseRow row : {kElbowRow, kHandRow}) {
        out.At(row, L) = pose.At(row, R);
        out.At(row, R) = pose.At(row, L);
    }
    return out;
}

// Reflects the shin across the thigh line: the part along the thigh is kept and the perpendicular
// part is negated. For example, thigh direction (0,-1,0) and shin (0,-1,1) give the foot at
// knee+(0,-1,-1), with the bend angle and shin length kept.
PoseJoints KneeBentWrongWay(const PoseJoints& pose, Side side) {
    PoseJoints out = pose;
    const Vector3D<float>& hip = pose.At(kHipRow, side);
    const Vector3D<float>& knee = pose.At(kKneeRow, side);
    const Vector3D<float> u = Unit(knee - hip, Vector3D<float>(0, -1, 0));
    const Vector3D<float> shin = pose.At(kFootRow, side) - knee;
    out.At(kFootRow, side) = knee + u * (2.0f * Dot(shin, u)) - shin;
    return out;
}

// Reflects the knee across the hip-to-foot line, keeping the hip, the foot and both segment
// lengths.
PoseJoints KneeFlipped(const PoseJoints& pose, Side side) {
    PoseJoints out = pose;
    const Vector3D<float>& hip = pose.At(kHipRow, side);
    const Vector3D<float> u = Unit(pose.At(kFootRow, side) - hip, Vector3D<float>(0, -1, 0));
    const Vector3D<float> thigh = pose.At(kKneeRow, side) - hip;
    out.At(kKneeRow, side) = hip + u * (2.0f * Dot(thigh, u)) - thigh;
    return out;
}

// Degrees, 0 for a straight leg; the dot product is clamped so rounding cannot make acos NaN, and
// a zero-length shin falls back to the thigh, giving 0.
float KneeBend(const PoseJoints& pose, Side side) {
    const Vector3D<float> thigh = Unit(pose.At(kKneeRow, side) - pose.At(kHipRow, side), Vector3D<float>(0, -1, 0));
    const Vector3D<float> shin = Unit(pose.At(kFootRow, side) - pose.At(kKneeRow, side), thigh);
    return std::acos(std::max(-1.0f, std::min(1.0f, Dot(thigh, shin)))) * 57.29578f;
}

// The torso orientation is unchanged; only positions move.
PoseJoints BodyShifted(const PoseJoints& pose, const Vector3D<float>& offset) {
    PoseJoints out = pose;
    out.torso.m_origin = pose.torso.m_origin + offset;
    out.head = pose.head + offset;
    for (int row = 0; row < kPoseRows; ++row) {
        for (int side = L; side <= R; ++side) {
            out.rows[row][side] = pose.rows[row][side] + offset;
        }
    }
    return out;
}

// The knee and foot turn rigidly about the hip, keeping the thigh and shin lengths.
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

namespace {

// The pose with the joints' torso frame, head and rows, flags and
// confidences kept, twins and segments made again.
Pose WithJoints(const Pose& pose, const PoseJoints& joints) {
    // Fixed-point positions are refreshed from the new joints before both acceleration structures
    // are rebuilt.
    Pose out = pose;
    out.torso = joints.torso;
    out.head = joints.head;
    for (int row = 0; row < kPoseRows; ++row) {
        for (int side = L; side <= R; ++side) {
            out.Joint(static_cast<Pose::Row>(row), static_cast<Side>(side)) = joints.rows[row][side];
        }
    }
    out.SetFPFromDouble();
    out.ComputeAccelerationStructures();
    out.ComputeAccelerationStructures_FP();
    return out;
}

// The pose with another torso frame, shoulders and hips placed from it.
Pose WithTorso(const Pose& pose, const Frame3D<float>& torso, const BodyParameters& body) {
    // The first WithJoints puts in the new frame; FillShoulderAndHipPositionsUsingTorsoFrame then
    // moves shoulders and hips, so a second pass rebuilds the derived data from them.
    PoseJoints joints = FromPose(pose);
    joints.torso = torso;
    Pose out = WithJoints(pose, joints);
    out.FillShoulderAndHipPositionsUsingTorsoFrame(body);
    return WithJoints(out, FromPose(out));
}

// Turns the x and z columns about the frame's own y column; the origin and y stay.
Frame3D<float> TurnedAboutY(const Frame3D<float>& frame, float radians) {
    const Matrix3X3<float>& r = frame.m_orientation;
    const Vector3D<float> y = r.GetColumn(1);
    return Frame3D<float>(frame.m_origin,
                          Matrix3X3<float>(Rotate(r.GetColumn(0), y, radians), y, Rotate(r.GetColumn(2), y, radians)));
}

}  // namespace

// Goes through Pose because shoulder and hip placement needs the Pose method and body parameters.
PoseJoints TorsoShifted(const PoseJoints& pose, const Vector3D<float>& offset, const BodyParameters& body) {
    return FromPose(TorsoShifted(ToPose(pose), offset, body));
}

PoseJoints TorsoTurned(const PoseJoints& pose, float radians, const BodyParameters& body) {
    return FromPose(TorsoTurned(ToPose(pose), radians, body));
}

Pose TorsoShifted(const Pose& pose, const Vector3D<float>& offset, const BodyParameters& body) {
    return WithTorso(pose, Frame3D<float>(pose.torso.m_origin + offset, pose.torso.m_orientation), body);
}

Pose TorsoTurned(const Pose& pose, float radians, const BodyParameters& body) {
    return WithTorso(pose, TurnedAboutY(pose.torso, radians), body);
}

Pose MoveAcrossLowerArm(const Pose& pose, Side side, PoseRow row, float d) {
    return WithJoints(pose, MoveAcrossLowerArm(FromPose(pose), side, row, d));
}

Pose SwapArms(const Pose& pose) { return WithJoints(pose, SwapArms(FromPose(pose))); }

Pose KneeBentWrongWay(const Pose& pose, Side side) { return WithJoints(pose, KneeBentWrongWay(FromPose(pose), side)); }

Pose KneeFlipped(const Pose& pose, Side side) { return WithJoints(pose, KneeFlipped(FromPose(pose), side)); }

Pose BodyShifted(const Pose& pose, const Vector3D<float>& offset) {
    return WithJoints(pose, BodyShifted(FromPose(pose), offset));
}

Pose ThighRaisedBackwards(const Pose& pose, Side side, float radians) {
    return WithJoints(pose, ThighRaisedBackwards(FromPose(pose), side, radians));
}

Pose HeadSideways(const Pose& pose, float d) { return WithJoints(pose, HeadSideways(FromPose(pose), d)); }

// The offset is along the torso's x column, so it follows the torso's turn rather than the
// camera's x.
PoseJoints HeadSideways(const PoseJoints& pose, float d) {
    PoseJoints out = pose;
    out.head = pose.head + pose.torso.m_orientation.GetColumn(0) * d;
    return out;
}

}  // namespace skeleton_test_kit
