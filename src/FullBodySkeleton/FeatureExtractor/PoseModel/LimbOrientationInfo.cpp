/*
 * Builds and keeps one limb's orientation record. Initialize derives the two segment directions
 * and the hinge from three joints, and flags a bend that is too near straight or fully folded.
 * SegmentOrientation turns a direction and the hinge into a rotation, and FixHingeDir replaces a
 * flagged hinge. ReadOrWrite serialises the members, reading into a copy so that a failed read
 * changes nothing.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbOrientationInfo.h"

#include <cmath>

#include "QuorLibrary/Math/BasicFunctions.h"
#include "QuorLibrary/Math/Quaternion.h"
#include "QuorLibrary/Utilities/Serialization.h"

namespace {
// The hinge length below which the bend is under about 30 degrees or over
// about 150: the cosine of 60 degrees as single-precision pi / 3 gives it.
constexpr double kNearlyStraightHingeLength = 0.5000000126183913;
}  // namespace

void LimbOrientationInfo::Initialize(const Frame3D<float>& torsoFrame, const Vector3D<float>& root,
                                     const Vector3D<float>& middle, const Vector3D<float>& end) {
    torso = torsoFrame;
    upperDirection = UnitDiff(middle, root);
    lowerDirection = UnitDiff(end, middle);
    hinge = upperDirection.Cross(lowerDirection);
    // Both directions are unit, so this is the sine of the bend: 20 degrees gives 0.342, under
    // 0.5, so the limb is nearly straight; 90 degrees gives 1.
    const float length = std::sqrt(hinge.MagnitudeSquared());
    if (length > 1e-8f) {
        hinge /= length;
    } else {
        // Parallel segments have no hinge; x is taken so that the record stays usable, and it is
        // marked nearly straight anyway.
        hinge = Vector3D<float>(1.0f, 0.0f, 0.0f);
    }
    nearlyStraight = static_cast<double>(length) < kNearlyStraightHingeLength;
}

Matrix3X3<float> LimbOrientationInfo::SegmentOrientation(const Vector3D<float>& direction) const {
    // Normalised because a repaired hinge need be neither unit nor perpendicular to the lower
    // direction; the hinge's scale never affects the result.
    const Vector3D<float> y = hinge.Cross(direction).Normalized();
    return Matrix3X3<float>(direction, y, direction.Cross(y));
}

void LimbOrientationInfo::FixHingeDir(bool fromReference, const LimbOrientationInfo& reference,
                                      const Vector3D<float>& axis) {
    if (!nearlyStraight) {
        return;
    }
    const Matrix3X3<float>& rotation = torso.m_orientation;
    if (fromReference) {
        // Carries world directions from the reference's torso pose to this one's.
        const Matrix3X3<float> turn = rotation.MultipliedWithTranspose(reference.torso.m_orientation);
        const Vector3D<float> carriedUpper = turn * reference.upperDirection;
        // The remaining turn takes the carried upper direction onto this one, so the carried hinge
        // stays perpendicular to it.
        const Quaternion<float> rest = Quaternion<float>::RotationBetweenUnitVectors(carriedUpper, upperDirection);
        hinge = rest.Rotate(turn * reference.hinge);
    } else {
        hinge = upperDirection.Cross(rotation * axis);
    }
}

void LimbOrientationInfo::ReadOrWriteMembers(IOStreamWrapper& stream) {
    ReadOrWriteBinary(stream, torso, upperDirection, lowerDirection, hinge, nearlyStraight);
}

void LimbOrientationInfo::ReadOrWrite(IOStreamWrapper& stream) {
    if (!stream.IsReading()) {
        ReadOrWriteMembers(stream);
        return;
    }
    // Read into a copy; the record is overwritten only if the stream is still good afterwards.
    LimbOrientationInfo restored(*this);
    restored.ReadOrWriteMembers(stream);
    if (stream.GetInternalIStream()) {
        *this = restored;
    }
}
