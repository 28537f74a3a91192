#pragma once

// An ellipsoid in world millimetres: its centre, a rotation whose columns
// are the directions of its three axes, and the semi-axis lengths along them.

#include "QuorLibrary/Math/Matrix3X3.h"
#include "QuorLibrary/Math/Vector3D.h"

template <typename T>
class Ellipsoid3D {
public:
    Vector3D<T> m_center;
    Matrix3X3<T> m_axes;
    Vector3D<T> m_semiAxes;

    // A point at the origin: identity axes, zero semi-axes.
    Ellipsoid3D() : m_axes(Matrix3X3<T>::Identity()) {}
    Ellipsoid3D(const Vector3D<T>& center, const Matrix3X3<T>& axes, const Vector3D<T>& semiAxes)
        : m_center(center), m_axes(axes), m_semiAxes(semiAxes) {}
};
