#pragma once

// The steps the arm and leg angle computations share: the measuring bases
// built from the torso axes, the hinge of a straight limb, the angles read
// in a basis, their canonical form, and the inverse construction.

#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "QuorLibrary/Math/Matrix3X3.h"
#include "QuorLibrary/Math/Vector3D.h"

namespace joint_angles {

template <typename T>
struct Basis {
    Vector3D<T> a1;
    Vector3D<T> a2;
    Vector3D<T> a3;
};

// With X, Y, Z the torso axes: (Y, -Z, X) for a right arm, (-Y, -Z, -X) for
// a left one, so that the left arm reads as its mirror image on the right.
template <typename T>
Basis<T> ArmBasis(const Matrix3X3<T>& torso, Side side) {
    const Vector3D<T> x = torso.GetColumn(0);
    const Vector3D<T> y = torso.GetColumn(1);
    const Vector3D<T> z = torso.GetColumn(2);
    if (side == L) {
        return Basis<T>{-y, -z, -x};
    }
    return Basis<T>{y, -z, x};
}

// (-X, Z, -Y) for both legs.
inline Basis<float> LegBasis(const Matrix3X3<float>& torso) {
    return Basis<float>{-torso.GetColumn(0), torso.GetColumn(2), -torso.GetColumn(1)};
}

// upper x e, with e the axis of upper's smallest component by magnitude (on
// ties z before y before x): a vector perpendicular to the upper segment,
// not normalised.
template <typename T>
Vector3D<T> PerpendicularHinge(const Vector3D<T>& u) {
    const T ax = std::abs(u.x);
    const T ay = std::abs(u.y);
    const T az = std::abs(u.z);
    if (az <= ax && az <= ay) {
        return Vector3D<T>(u.y, -u.x, 0);
    }
    if (ay <= ax) {
        return Vector3D<T>(-u.z, 0, u.x);
    }
    return Vector3D<T>(0, u.z, -u.y);
}

// Twist, elevation and azimuth of the upper segment in the basis, before the
// side's sign and the canonical form; along a1 the azimuth is 0 and the
// twist comes from a2 and a3.
void AnglesFromBasis(const Basis<float>& basis, const Vector3D<float>& upper, const Vector3D<float>& hinge,
                     const Vector3D<float>& across, Vector3D<float>& angles);

// Elevation into [-pi/2, pi/2] (an elevation beyond it folds back with pi
// added to twist and azimuth), twist and azimuth into [-pi, pi).
void CanonicalForm(Vector3D<float>& angles);
// The same in Q12; the fold only where foldElevation is set.
void CanonicalFormFP(Vector3D<int>& angles, bool foldElevation);

// Upper direction = N x (column 0 of Rz Ry Rx), bending axis = N x column 2;
// the lower direction is the upper one turned by the middle angle about it.
void LimbFromAngles(const Matrix3X3<float>& neutral, const Vector3D<float>& angles, float middleAngle,
                    Vector3D<float>& upperDirection, Vector3D<float>& lowerDirection);

}  // namespace joint_angles
