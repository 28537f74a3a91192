#pragma once

// A ray: an origin and a direction. The integer form keeps the origin in
// whole millimetres and the direction in fixed point, its scale given
// alongside by whoever marches along it.

#include "QuorLibrary/Math/Vector3D.h"

template <typename T>
class Ray3D {
public:
    Vector3D<T> m_origin;
    Vector3D<T> m_direction;

    Ray3D() = default;
    Ray3D(const Vector3D<T>& origin, const Vector3D<T>& direction) : m_origin(origin), m_direction(direction) {}
};
