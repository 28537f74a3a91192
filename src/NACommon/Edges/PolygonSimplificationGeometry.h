#pragma once

// The two measures by which polylines are cut into straight pieces.

#include "QuorLibrary/Math/BasicFunctions.h"
#include "QuorLibrary/Math/Vector3D.h"

// Squared distance of p to the segment from a to b: to the nearer end beyond
// either end, else to the line (a zero-length chord measures from a).
template <typename P>
inline float SquaredDistanceToChord(const P& a, const P& b, const P& p) {
    const P chord = b - a;
    const P fromA = p - a;
    const float along = fromA.Dot(chord);
    if (along <= 0.0f) {
        return fromA.MagnitudeSquared();
    }
    const float chordSquared = chord.MagnitudeSquared();
    if (along >= chordSquared) {
        return (p - b).MagnitudeSquared();
    }
    const float inverse = chordSquared != 0.0f ? 1.0f / chordSquared : 0.0f;
    return CrossProductMagnitudeSquared(chord, fromA) * inverse;
}

// cos^2 of the turn at p on the way from a through p to b, negated when the
// turn is a right angle or more: 1 for a straight continuation. A point that
// coincides with a or b makes no turn (1).
template <typename P>
inline float SignedCosineSquared(const P& a, const P& b, const P& p) {
    const P u = b - p;
    const P v = p - a;
    const float dot = u.Dot(v);
    const float denominator = u.MagnitudeSquared() * v.MagnitudeSquared();
    if (denominator == 0.0f) {
        return 1.0f;
    }
    const float c = dot * dot / denominator;
    return dot <= 0.0f ? -c : c;
}
