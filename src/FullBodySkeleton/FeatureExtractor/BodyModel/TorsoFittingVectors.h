#pragma once

// Small float vector helpers the torso fit's solves share.

#include <cmath>

#include "QuorLibrary/Math/Vector3D.h"

namespace torso_fitting {

// Inverse lengths from here on belong to null vectors.
constexpr float kMaxInverseLength = 1e8f;

// 1 / |v|, infinite for a null vector.
inline float InverseLength(const Vector3D<float>& v) {
    const float squared = v.MagnitudeSquared();
    return squared > 0.0f ? 1.0f / std::sqrt(squared) : INFINITY;
}

}  // namespace torso_fitting
