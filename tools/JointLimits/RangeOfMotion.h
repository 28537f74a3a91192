#pragma once

// The anatomical range of motion from which the joint-limit files are made,
// for the right side (left limbs are judged through their mirror image).
// Directions are unit vectors in torso coordinates: x to the user's right
// (outwards for the right limbs), y up, z backwards (forwards is -z). A limb
// is its upper direction and its hinge, the axis its middle joint bends
// about (upper x lower, normalised). Every number is in README.md.

#include "QuorLibrary/Math/Vector3D.h"

namespace range_of_motion {

// Added to every range, degrees.
constexpr double kToleranceDeg = 12.0;

// Shoulder swing: within 25 degrees of hanging any azimuth; above it, from
// 45 degrees behind sideways to 60 degrees across past straight forward.
constexpr double kArmFreeSwingDeg = 25.0;
constexpr double kArmBackmostAzimuthDeg = -135.0;
constexpr double kArmFrontmostAzimuthDeg = 60.0;
// Rotation about the upper arm from the carried neutral hinge.
constexpr double kArmInternalDeg = 90.0;
constexpr double kArmExternalDeg = 110.0;

// Hip swing: the thigh's angle from hanging, per direction.
constexpr double kHipFlexionDeg = 125.0;
constexpr double kHipExtensionDeg = 30.0;
constexpr double kHipAbductionDeg = 45.0;
constexpr double kHipAdductionDeg = 30.0;
// Rotation about the thigh from the carried neutral hinge, each way.
constexpr double kHipRotationDeg = 45.0;

// The upper arm's angle from hanging and its azimuth as the shoulder
// rotation limits measure it (0 forward, -90 out to the side, +90 across),
// degrees.
void ArmSwingAngles(const Vector3D<double>& upper, double& fromHangingDeg, double& azimuthDeg);
// Angle between the upper arm and the allowed swing region, degrees (0
// inside).
double ArmSwingExcessDeg(const Vector3D<double>& upper);
// Twist of the hinge about the upper segment from the neutral hinge carried
// from the hanging limb along the shortest swing, degrees; positive is
// external rotation for the arm (the forearm turning up from forwards).
double TwistFromNeutralDeg(const Vector3D<double>& upper, const Vector3D<double>& hinge,
                           const Vector3D<double>& hangingHinge);

bool ArmAllowed(const Vector3D<double>& upper, const Vector3D<double>& hinge);
bool ArmSwingAllowed(const Vector3D<double>& upper);

// The thigh's greatest angle from hanging in its direction, degrees, before
// the tolerance: per quadrant a cos^2 / sin^2 blend of the two ranges that
// meet there (smooth across the four directions).
double HipSwingLimitDeg(const Vector3D<double>& upper);
bool LegAllowed(const Vector3D<double>& upper, const Vector3D<double>& hinge);
bool LegSwingAllowed(const Vector3D<double>& upper);

// Neutral hinges of the hanging limbs: the forearm bending forwards, the
// shin bending backwards.
inline Vector3D<double> ArmHangingHinge() { return Vector3D<double>(1, 0, 0); }
inline Vector3D<double> LegHangingHinge() { return Vector3D<double>(-1, 0, 0); }

}  // namespace range_of_motion
