/*
 * Decides whether a right-side limb pose, given as its upper direction and hinge, lies inside the
 * anatomical range. Each check tests the swing of the upper segment first and then the twist of
 * the hinge about it, measured against a neutral hinge carried from the hanging pose along the
 * shortest swing. The arm's swing is free within a cap around hanging; beyond it, the swing must
 * fall inside an azimuth wedge, and the excess is the angle to the cap or to the nearer wedge
 * edge. The hip's swing limit is blended per direction. The tolerance is added at each comparison.
 */
#include "JointLimits/RangeOfMotion.h"

#include <algorithm>
#include <cmath>

namespace range_of_motion {

namespace {

// Multiplying radians by kDeg gives degrees; dividing degrees by it gives radians.
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = 180.0 / kPi;

// Rounding can push a dot product of unit vectors just past ±1, where acos and asin would return
// NaN.
double Clamp1(double v) { return std::max(-1.0, std::min(1.0, v)); }

// Brings an angle into (-180, 180]: 200 becomes -160, and -180 becomes 180.
double WrapDeg(double a) {
    while (a > 180.0) {
        a -= 360.0;
    }
    while (a <= -180.0) {
        a += 360.0;
    }
    return a;
}

// Angle from a direction (polar angle fromPole from the hanging pole,
// azimuth) to the half great circle from pole to pole at azimuth
// meridian, degrees.
double DistanceToMeridianDeg(double fromPoleDeg, double azimuthDeg, double meridianDeg) {
    // delta is 0 .. 180. At 90 or more, the nearest point of the half meridian is one of its
    // poles: the hanging pole at fromPole, or the opposite pole at 180 - fromPole.
    const double delta = std::abs(WrapDeg(azimuthDeg - meridianDeg));
    if (delta >= 90.0) {
        return std::min(fromPoleDeg, 180.0 - fromPoleDeg);
    }
    // Spherical right triangle, sin d = sin(polar) x sin(delta). For polar 90 and delta 30, d =
    // asin(0.5) = 30.
    return std::asin(Clamp1(std::sin(fromPoleDeg / kDeg) * std::sin(delta / kDeg))) * kDeg;
}

// The rotation by the shortest swing from hanging (-y) to upper, applied to
// v (Rodrigues); straight up takes the swing through the side, the way the
// joint-angle code reads a limb along its pole (azimuth 0).
Vector3D<double> CarryFromHanging(const Vector3D<double>& upper, const Vector3D<double>& v) {
    const Vector3D<double> hanging(0, -1, 0);
    Vector3D<double> axis = hanging.Cross(upper);
    // These are the sine and cosine of the swing angle, assuming unit vectors.
    const double sine = std::sqrt(axis.MagnitudeSquared());
    const double cosine = hanging.Dot(upper);
    // Parallel to hanging means no swing. Opposite to it means a 180 degree turn about z, which
    // carries -y through +x.
    if (sine < 1e-12) {
        if (cosine > 0) {
            return v;
        }
        axis = Vector3D<double>(0, 0, 1);
    } else {
        axis = axis / sine;
    }
    // atan2 of the sine and cosine gives 0 .. pi and stays accurate near 0 and 180, where acos
    // alone loses precision.
    const double angle = std::atan2(sine, cosine);
    return v * std::cos(angle) + axis.Cross(v) * std::sin(angle) + axis * (axis.Dot(v) * (1.0 - std::cos(angle)));
}

}  // namespace

void ArmSwingAngles(const Vector3D<double>& upper, double& fromHangingDeg, double& azimuthDeg) {
    // Hanging (0,-1,0) gives 0 and horizontal gives 90. For the azimuth, forward (0,0,-1) gives 0,
    // +x gives -90 and -x gives +90.
    fromHangingDeg = std::acos(Clamp1(-upper.y)) * kDeg;
    azimuthDeg = std::atan2(-upper.x, -upper.z) * kDeg;
}

double ArmSwingExcessDeg(const Vector3D<double>& upper) {
    double th = 0;
    double et = 0;
    ArmSwingAngles(upper, th, et);
    // Inside the free cap, or anywhere within azimuths -135 .. 60, the excess is zero.
    if (th <= kArmFreeSwingDeg || (et >= kArmBackmostAzimuthDeg && et <= kArmFrontmostAzimuthDeg)) {
        return 0.0;
    }
    const double toCap = th - kArmFreeSwingDeg;
    const double toWedge = std::min(DistanceToMeridianDeg(th, et, kArmBackmostAzimuthDeg),
                                    DistanceToMeridianDeg(th, et, kArmFrontmostAzimuthDeg));
    // Straight across at 90 from hanging (azimuth 90): toCap is 65. The distance to the 60
    // meridian is asin(sin 30) = 30, and to the -135 meridian it is min(90, 90) = 90. The excess
    // is 30, which is over the tolerance, so the pose is refused.
    return std::min(toCap, toWedge);
}

bool ArmSwingAllowed(const Vector3D<double>& upper) { return ArmSwingExcessDeg(upper) <= kToleranceDeg; }

double TwistFromNeutralDeg(const Vector3D<double>& upper, const Vector3D<double>& hinge,
                           const Vector3D<double>& hangingHinge) {
    const Vector3D<double> neutral = CarryFromHanging(upper, hangingHinge);
    // atan2 of the triple product and the dot gives a signed angle in (-180, 180], positive when
    // neutral x hinge points along upper.
    return std::atan2(neutral.Cross(hinge).Dot(upper), neutral.Dot(hinge)) * kDeg;
}

bool ArmAllowed(const Vector3D<double>& upper, const Vector3D<double>& hinge) {
    if (!ArmSwingAllowed(upper)) {
        return false;
    }
    const double twist = TwistFromNeutralDeg(upper, hinge, ArmHangingHinge());
    // With the tolerance, the arm twist must lie in -102 .. 122.
    return twist >= -(kArmInternalDeg + kToleranceDeg) && twist <= kArmExternalDeg + kToleranceDeg;
}

double HipSwingLimitDeg(const Vector3D<double>& upper) {
    const double forward = -upper.z;
    const double outward = upper.x;
    const double horizontal = std::sqrt(forward * forward + outward * outward);
    if (horizontal < 1e-12) {
        // Straight up or down has no direction to blend, so the smallest of the four ranges (30)
        // is used.
        return std::min(std::min(kHipFlexionDeg, kHipExtensionDeg), std::min(kHipAbductionDeg, kHipAdductionDeg));
    }
    const double cf = forward / horizontal;
    const double co = outward / horizontal;
    const double a = forward >= 0 ? kHipFlexionDeg : kHipExtensionDeg;
    const double b = outward >= 0 ? kHipAbductionDeg : kHipAdductionDeg;
    // Halfway between forward and outward, cf² = co² = 0.5, which gives 0.5 x 125 + 0.5 x 45 = 85.
    return a * cf * cf + b * co * co;
}

bool LegSwingAllowed(const Vector3D<double>& upper) {
    const double fromHanging = std::acos(Clamp1(-upper.y)) * kDeg;
    // Straight forward and horizontal: 90 is at most 125 + 12, so the pose is allowed.
    return fromHanging <= HipSwingLimitDeg(upper) + kToleranceDeg;
}

bool LegAllowed(const Vector3D<double>& upper, const Vector3D<double>& hinge) {
    if (!LegSwingAllowed(upper)) {
        return false;
    }
    const double twist = TwistFromNeutralDeg(upper, hinge, LegHangingHinge());
    // The thigh twist may be at most 57 either way.
    return std::abs(twist) <= kHipRotationDeg + kToleranceDeg;
}

}  // namespace range_of_motion
