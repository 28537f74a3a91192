#pragma once

// Points as the candidates' integer comparisons take them: each coordinate
// truncated toward zero (saturated beyond the int range).

#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Math/Vector3D.h"

inline Vector3D<int> TruncatedToMillimetres(const Vector3D<float>& p) {
    return Vector3D<int>(vela_math::SaturatingTruncate(p.x), vela_math::SaturatingTruncate(p.y),
                         vela_math::SaturatingTruncate(p.z));
}
