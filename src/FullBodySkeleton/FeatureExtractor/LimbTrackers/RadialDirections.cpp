/*
 * Builds n evenly spaced unit image directions in float and in 12-bit fixed point, along with
 * their angles. It hands out one shared table per count from 0 to kMaxCount, each built the first
 * time that count is requested.
 */
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/RadialDirections.h"

#include <cmath>
#include <utility>

#include "OSLayer/XnLog.h"
#include "QuorLibrary/Math/FixedPoint.h"

RadialDirections::RadialDirections(int n) : shift(12), count(n) {
    directions.reserve(n);
    directionsFP.reserve(n);
    angles.reserve(n);
    // 4096 per unit. For n = 8 and i = 1 the angle is about 0.785, the direction is about (0.7071,
    // 0.7071), and the fixed-point direction is (2896, 2896).
    const float scale = static_cast<float>(1 << shift);
    for (int i = 0; i < n; ++i) {
        const float angle = (static_cast<float>(i) / static_cast<float>(n)) * 6.2831855f;
        const Vector2D<float> direction(std::cos(angle), std::sin(angle));
        angles.push_back(angle);
        directions.push_back(direction);
        directionsFP.emplace_back(vela_math::FloatToFixed(direction.x, scale),
                                  vela_math::FloatToFixed(direction.y, scale));
    }
}

namespace {

template <int N>
const RadialDirections* Slot() {
    // One function-local static per N, built on the first call of Slot<N>.
    static const RadialDirections s_record(N);
    return &s_record;
}

typedef const RadialDirections* (*SlotGetter)();

template <int... N>
const SlotGetter* SlotTable(std::integer_sequence<int, N...>) {
    // The table holds kMaxCount + 1 getters indexed by count; a record is built only when its
    // getter is called.
    static const SlotGetter s_table[] = {&Slot<N>...};
    return s_table;
}

}  // namespace

const RadialDirections* RadialDirectionsCache::GetRadialDirections(int count) {
    if (count < 0 || count > kMaxCount) {
        xnLogError(XN_LOG_MASK_ALL, "No radial directions for a count of %d (0 to %d)", count, kMaxCount);
        return nullptr;
    }
    // A count of 0 gives a record with empty vectors.
    return SlotTable(std::make_integer_sequence<int, kMaxCount + 1>())[count]();
}
