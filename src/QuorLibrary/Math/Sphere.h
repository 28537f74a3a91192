#pragma once

// A sphere in world millimetres, its intersection with a line, and the
// clamps of a point into it.

#include <cmath>
#include <cstdint>

#include "QuorLibrary/Math/FloatOneOverSqrt.h"
#include "QuorLibrary/Math/LineBase.h"
#include "QuorLibrary/Math/QuadraticEquation.h"
#include "QuorLibrary/Math/ScalarOps.h"
#include "QuorLibrary/Math/Vector3D.h"

template <typename T>
class Sphere {
public:
    Vector3D<T> m_center;
    T m_radius;

    Sphere() : m_center(), m_radius(0) {}
    Sphere(const Vector3D<T>& center, T radius) : m_center(center), m_radius(radius) {}

    // Parameters of the line's points on the sphere; returns the root count
    // of QuadraticEquation::FindRoots (t1 <= t2 with two roots).
    int Intersect(const LineBase<Vector3D<T> >& line, T& t1, T& t2) const {
        return Equation(line).FindRoots(t1, t2);
    }
    // The same, as points: p1 with one or two roots, p2 with two.
    int Intersect(const LineBase<Vector3D<T> >& line, Vector3D<T>& p1, Vector3D<T>& p2) const {
        T t1 = 0;
        T t2 = 0;
        const int count = Equation(line).FindRoots(t1, t2);
        if (count >= 1) {
            p1 = line.GetPoint(t1);
        }
        if (count == 2) {
            p2 = line.GetPoint(t2);
        }
        return count;
    }

    // p, moved along the ray from the centre onto the surface when it lies
    // outside.
    Vector3D<T> Clamp(const Vector3D<T>& p) const {
        const Vector3D<T> d = p - m_center;
        const T squared = d.MagnitudeSquared();
        if (squared > m_radius * m_radius) {
            return m_center + d * m_radius * FloatOneOverSqrt(squared);
        }
        return p;
    }

    // The integer twin of Clamp: the squared distance is taken in 32 bits
    // (offsets below 46340 mm), the length rounded, and each component of
    // offset * radius divided by it with truncation.
    Vector3D<int> ClampFP(const Vector3D<int>& p) const {
        using vela_math::Add;
        using vela_math::Mul;
        const Vector3D<int> d = p - m_center;
        const int squared = Add(Add(Mul(d.x, d.x), Mul(d.y, d.y)), Mul(d.z, d.z));
        if (Mul(m_radius, m_radius) >= squared) {
            return p;
        }
        const int length = static_cast<int>(std::sqrt(static_cast<double>(static_cast<uint32_t>(squared))) + 0.5);
        // Only a radius beyond that range, whose square wraps, gets here with
        // the point at the centre.
        if (length == 0) {
            return p;
        }
        const Vector3D<int> scaled = d * m_radius;
        return m_center + Vector3D<int>(scaled.x / length, scaled.y / length, scaled.z / length);
    }

private:
    // |origin + t direction - centre|^2 = radius^2.
    QuadraticEquation<T> Equation(const LineBase<Vector3D<T> >& line) const {
        const Vector3D<T> offset = line.m_origin - m_center;
        return QuadraticEquation<T>(line.m_direction.MagnitudeSquared(), 2 * line.m_direction.Dot(offset),
                                    offset.MagnitudeSquared() - m_radius * m_radius);
    }
};
