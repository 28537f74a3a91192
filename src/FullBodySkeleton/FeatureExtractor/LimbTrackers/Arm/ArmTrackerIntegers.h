#pragma once

// The arm tracker's integer helpers: unit vectors in Q15, Q14 or Q12 with
// truncating division, rounded division and the rational stand-ins for the
// Gaussian and cosine weights of the combined elbow estimator.

#include <cmath>
#include <cstdint>

#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Math/Vector3D.h"

namespace arm_tracker {

// Each coordinate truncated toward zero.
inline Vector3D<int> Truncated(const Vector3D<float>& p) {
    return Vector3D<int>(vela_math::SaturatingTruncate(p.x), vela_math::SaturatingTruncate(p.y),
                         vela_math::SaturatingTruncate(p.z));
}

// Each coordinate floor(x + 0.5).
inline Vector3D<int> Rounded(const Vector3D<float>& p) {
    return Vector3D<int>(vela_math::SaturatingTruncate(std::floor(p.x + 0.5f)),
                         vela_math::SaturatingTruncate(std::floor(p.y + 0.5f)),
                         vela_math::SaturatingTruncate(std::floor(p.z + 0.5f)));
}

inline Vector3D<float> ToFloat(const Vector3D<int>& p) {
    return Vector3D<float>(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
}

inline int64_t SquaredLength64(const Vector3D<int>& v) {
    return int64_t(v.x) * v.x + int64_t(v.y) * v.y + int64_t(v.z) * v.z;
}

// trunc(sqrt(|v|²) + 0.5).
inline int RoundedLength(const Vector3D<int>& v) {
    return vela_math::SaturatingTruncate(std::sqrt(static_cast<double>(SquaredLength64(v))) + 0.5);
}

// v x one / |v| per component, truncating; v x one for the zero vector.
inline Vector3D<int> UnitVector(const Vector3D<int>& v, int one) {
    const int64_t m = RoundedLength(v);
    if (m == 0) {
        return Vector3D<int>(v.x * one, v.y * one, v.z * one);
    }
    return Vector3D<int>(static_cast<int>(int64_t(v.x) * one / m), static_cast<int>(int64_t(v.y) * one / m),
                         static_cast<int>(int64_t(v.z) * one / m));
}

inline int64_t Dot64(const Vector3D<int>& a, const Vector3D<int>& b) {
    return int64_t(a.x) * b.x + int64_t(a.y) * b.y + int64_t(a.z) * b.z;
}

// n / m rounded to nearest, halves away from zero; m > 0.
inline int64_t Rdiv(int64_t n, int64_t m) { return n > 0 ? (n + m / 2) / m : (n - m / 2) / m; }

// A Gaussian-like exponent of x in Q12: (512 - floor(x² / 2)) >> 10 inside
// (-46341, 46341), else -1048576.
inline int Gauss(int x) {
    if (x <= -46341 || x >= 46341) {
        return -1048576;
    }
    const int64_t square = int64_t(x) * x;
    return static_cast<int>((512 - (square >> 1)) >> 10);
}

// The weight of an exponent: 1024 at 0, falling to 0 below -10239.
inline int Ew(int g) {
    if (g < -10239) {
        return 0;
    }
    int64_t t = 2 * ((int64_t(g) * g + 512) >> 10) + 1024;
    t = (t + 16) >> 5;
    return static_cast<int>(32768 / t);
}

// The weight of a Q12 cosine: 4096 at 1, 0 at 1/8 and below.
inline int Cw(int c) {
    if (c <= 512) {
        return 0;
    }
    const int64_t d = 4096 - int64_t(c);
    int64_t t = (((d * d + 2048) >> 12) << 9) + 4096;
    t = (t + 64) >> 7;
    return static_cast<int>(131072 / t);
}

}  // namespace arm_tracker
