/*
 * Float and Q12 fixed-point helpers for the limb angles: wrapping into a range, an approximate
 * atan2, reading twist, elevation and azimuth of an upper segment in a basis, folding them into
 * canonical ranges, and building limb directions back from angles.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointAngles.h"

#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointAngleBasis.h"
#include "QuorLibrary/Math/Quaternion.h"

#include <cmath>

// fmod keeps the dividend's sign, so adding range and taking fmod again maps negatives in;
// example: -4 in [-π, π) gives 2.2832. A zero range yields NaN.
float ModRange(float value, float low, float high) {
    const double range = static_cast<double>(high) - low;
    return static_cast<float>(low + std::fmod(std::fmod(static_cast<double>(value) - low, range) + range, range));
}

namespace joint_angles {

int32_t Atan2FP(int32_t y, int32_t x) {
    // 64-bit intermediates: the inputs are Q12 values of unit vectors, far
    // from the limits, but a product must never be undefined.
    const int64_t a = static_cast<int64_t>(y < 0 ? -static_cast<int64_t>(y) : y) + 1;
    int64_t base = 0;
    int64_t s = 0;
    // The ratio s stays within ±4096 because the numerator's magnitude never exceeds the
    // denominator; a is at least 1, so x = y = 0 divides by 1 and returns 6434, not 0.
    if (x < 0) {
        base = 9651;
        s = ((x + a) * 4096) / (a - x);
    } else {
        base = 3217;
        s = ((x - a) * 4096) / (x + a);
    }
    const int64_t t1 = (s * s + 2048) >> 12;
    const int64_t t2 = ((t1 * 804 + 2048) >> 12) - 4021;
    const int32_t angle = static_cast<int32_t>(base + ((s * t2 + 2048) >> 12));
    // The angle is computed for |y|; the sign of y is restored here.
    return y < 0 ? -angle : angle;
}

// Example: 13000 becomes 132 after both mods, then -12736.
int32_t ModRangePiFP(int32_t value) {
    return static_cast<int32_t>(((static_cast<int64_t>(value) + kPiFP) % kTwoPiFP + kTwoPiFP) % kTwoPiFP - kPiFP);
}

}  // namespace joint_angles

namespace joint_angles {

void AnglesFromBasis(const Basis<float>& basis, const Vector3D<float>& upper, const Vector3D<float>& hinge,
                     const Vector3D<float>& across, Vector3D<float>& angles) {
    const float p = upper.Dot(basis.a1);
    const float q = upper.Dot(basis.a2);
    const float r = upper.Dot(basis.a3);
    // rho is the segment's length off a1; below the tolerance the azimuth is undefined and the
    // last branch sets elevation ±π/2 by the sign of p.
    const float rho = std::sqrt(q * q + r * r);
    if (rho >= 1e-14f) {
        angles = Vector3D<float>(std::atan2(across.Dot(basis.a1), hinge.Dot(basis.a1)), std::atan2(-p, rho),
                                 std::atan2(q, r));
        return;
    }
    const float t = std::atan2(across.Dot(basis.a3), across.Dot(basis.a2));
    angles = p <= 0 ? Vector3D<float>(t, kHalfPi, 0) : Vector3D<float>(-t, -kHalfPi, 0);
}

void CanonicalForm(Vector3D<float>& angles) {
    angles.y = ModRange(angles.y, -kPi, kPi);
    // (x + π, π − y, z + π) gives the same Rz Ry Rx rotation as (x, y, z); example: y = 2.0
    // becomes 1.1416.
    if (std::fabs(angles.y) > kHalfPi) {
        angles.y = ModRange(kPi - angles.y, -kHalfPi, kHalfPi);
        angles.x += kPi;
        angles.z += kPi;
    }
    angles.z = ModRange(angles.z, -kPi, kPi);
    angles.x = ModRange(angles.x, -kPi, kPi);
}

void CanonicalFormFP(Vector3D<int>& angles, bool foldElevation) {
    angles.y = ModRangePiFP(angles.y);
    // Example: y = 7000 gives 5868 and y = -7000 gives -5868, the same as π − y wrapped in the
    // float version.
    if (foldElevation && (angles.y > kHalfPiFP || angles.y < -kHalfPiFP)) {
        // 32170 is 2.5 pi in Q12.
        angles.y = ((32170 - (angles.y + kPiFP)) % kPiFP + kPiFP) % kPiFP - kHalfPiFP;
        angles.x += kPiFP;
        angles.z += kPiFP;
    }
    angles.z = ModRangePiFP(angles.z);
    angles.x = ModRangePiFP(angles.x);
}

void LimbFromAngles(const Matrix3X3<float>& neutral, const Vector3D<float>& angles, float middleAngle,
                    Vector3D<float>& upperDirection, Vector3D<float>& lowerDirection) {
    const float cx = std::cos(angles.x), sx = std::sin(angles.x);
    const float cy = std::cos(angles.y), sy = std::sin(angles.y);
    const float cz = std::cos(angles.z), sz = std::sin(angles.z);
    const Matrix3X3<float> rx(1, 0, 0, 0, cx, -sx, 0, sx, cx);
    const Matrix3X3<float> ry(cy, 0, sy, 0, 1, 0, -sy, 0, cy);
    const Matrix3X3<float> rz(cz, -sz, 0, sz, cz, 0, 0, 0, 1);
    // With all angles zero m is the identity, so upper is neutral's column 0 and the axis its
    // column 2.
    const Matrix3X3<float> m = rz * (ry * rx);
    upperDirection = neutral * m.GetColumn(0);
    Vector3D<float> axis = neutral * m.GetColumn(2);
    axis.Normalize();
    lowerDirection = Quaternion<float>(middleAngle, axis).Rotate(upperDirection);
}

}  // namespace joint_angles
