#pragma once

// Weighted least-squares parabola y = a x² + b x + c from running sums: the
// normal equations [[Σx⁴, Σx³, Σx²], [Σx³, Σx², Σx], [Σx², Σx, Σ1]] (a, b, c)
// = (Σx² y, Σx y, Σy), solved by cofactors. The torso slices' radius and
// width profiles are fitted with it over the slice index.

#include <cmath>

#include "QuorLibrary/Math/Vector3D.h"

template <typename T>
class PolynomialFit2 {
public:
    // Both sides of the normal equations take the same weight, so exact data
    // fits exactly whatever the weights; a row scaled by g weighs g².
    void Add(T x, T y, T weight = T(1)) {
        const T x2 = x * x;
        m_x4 += weight * x2 * x2;
        m_x3 += weight * x2 * x;
        m_x2 += weight * x2;
        m_x1 += weight * x;
        m_x0 += weight;
        m_x2y += weight * x2 * y;
        m_xy += weight * x * y;
        m_y += weight * y;
    }
    // (a, b, c); false, with the solution untouched, when |det| <= 1e-8.
    bool Solve(Vector3D<T>& solution) const {
        const T c00 = m_x2 * m_x0 - m_x1 * m_x1;
        const T c01 = m_x3 * m_x0 - m_x1 * m_x2;
        const T c02 = m_x3 * m_x1 - m_x2 * m_x2;
        const T det = m_x4 * c00 - m_x3 * c01 + m_x2 * c02;
        if (std::abs(det) <= T(1e-8)) {
            return false;
        }
        // Cramer's rule: the right side in place of each column.
        const T a = m_x2y * c00 - m_x3 * (m_xy * m_x0 - m_x1 * m_y) + m_x2 * (m_xy * m_x1 - m_x2 * m_y);
        const T b = m_x4 * (m_xy * m_x0 - m_y * m_x1) - m_x2y * c01 + m_x2 * (m_x3 * m_y - m_xy * m_x2);
        const T c = m_x4 * (m_x2 * m_y - m_x1 * m_xy) - m_x3 * (m_x3 * m_y - m_x1 * m_x2y) +
                    m_x2 * (m_x3 * m_xy - m_x2 * m_x2y);
        solution = Vector3D<T>(a / det, b / det, c / det);
        return true;
    }

private:
    T m_x4 = 0, m_x3 = 0, m_x2 = 0, m_x1 = 0, m_x0 = 0;
    T m_x2y = 0, m_xy = 0, m_y = 0;
};
