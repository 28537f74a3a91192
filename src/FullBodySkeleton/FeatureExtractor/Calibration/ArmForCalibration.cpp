/*
 * Set records one arm. The single-limb form clears every list and stores the limb, the joint, the
 * forearm direction and its elevation. The elbow form calls it first and then adds the two
 * segments and the upper-arm direction and elevation. Index 0 of each list is therefore the
 * forearm and index 1 the upper arm.
 */
#include "FullBodySkeleton/FeatureExtractor/Calibration/ArmForCalibration.h"

#include <cmath>

namespace {

float SideSign(int side) { return side == 0 ? 1.0f : -1.0f; }

float Elevation(float sign, const Vector3D<float>& d) { return std::atan(sign * d.y / d.x); }

}  // namespace

void ArmForCalibration::Set(int side, const Limb& limb, const Vector3D<float>& joint) {
    m_side = side;
    m_limbs.Clear();
    m_directions.Clear();
    m_angles.Clear();
    m_limbs.Push(limb);
    m_joint.m_position = joint;
    const float toStart = (limb.m_extremeLocation - limb.m_medialSegment.GetStart()).MagnitudeSquared();
    const float toEnd = (limb.m_extremeLocation - limb.m_medialSegment.GetEnd()).MagnitudeSquared();
    // The medial direction is kept when the extreme point is nearer the segment's start and is
    // negated otherwise.
    const Vector3D<float> d = limb.m_medialAxis.m_direction * (toStart < toEnd ? 1.0f : -1.0f);
    m_directions.Push(d);
    m_angles.Push(Elevation(SideSign(side), d));
    m_hasElbow = false;
}

void ArmForCalibration::Set(int side, const Limb& limb, const StraightSegment& upper,
                            const StraightSegment& forearmSide, const Vector3D<float>& joint) {
    Set(side, limb, joint);
    m_segments.Clear();
    m_segments.Push(forearmSide);
    m_segments.Push(upper);
    const Vector3D<float> d = upper.GetUnitDirection() * SideSign(side);
    m_directions.Push(d);
    m_angles.Push(Elevation(SideSign(side), d));
    m_hasElbow = true;
}
