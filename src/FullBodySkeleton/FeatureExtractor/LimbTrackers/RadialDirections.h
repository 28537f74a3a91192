#pragma once

// Evenly spread image directions around a point, which the limb trackers
// sample the image along. Direction 0 points toward growing columns and the
// angle grows toward growing rows (downward): for 4 directions right, down,
// left, up.

#include <cstdint>
#include <vector>

#include "QuorLibrary/Math/Vector2D.h"

class RadialDirections {
public:
    explicit RadialDirections(int count);

    // Fraction bits of the integer directions.
    int32_t shift;
    int32_t count;
    std::vector<Vector2D<float> > directions;
    // Each component times 4096, rounded.
    std::vector<Vector2D<int> > directionsFP;
    // Radians, (i / count) x 2 pi in float.
    std::vector<float> angles;
};

// One record per direction count, made on the first request for it and
// kept for the life of the process. Each record is built under the
// runtime's guard of static initialisation, so trackers on several threads
// may ask for a count for the first time together.
class RadialDirectionsCache {
public:
    static constexpr int kMaxCount = 128;

    // The record for count; null, with a logged error, for a count outside
    // 0 to kMaxCount.
    static const RadialDirections* GetRadialDirections(int count);
};
