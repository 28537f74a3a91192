#include "FullBodySkeleton/FeatureExtractor/BodyModel/ImplicitSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "QuorLibrary/Math/FixedPoint.h"
#include "QuorLibrary/Math/SaturatingCast.h"

namespace {

// The longest march: past the grid's diagonal every step reads the
// outside border, so more steps mean a grid without one. Capped at the
// diagonal of a field 4 m long on every axis, which a march from inside a
// torso leaves long before, so that a field without an outside border
// costs a frame no more however large it is.
constexpr int64_t kMarchStepLength = 10;
constexpr int64_t kMaxMarchSteps = 700;

int64_t MarchStepBound(const Grid3D<int>& g) {
    double squared = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        const double extent = static_cast<double>(g.m_box.max[axis]) - static_cast<double>(g.m_box.min[axis]);
        squared += extent * extent;
    }
    const double steps = std::sqrt(squared) / static_cast<double>(kMarchStepLength) + 2.0;
    return steps < static_cast<double>(kMaxMarchSteps) ? static_cast<int64_t>(steps) : kMaxMarchSteps;
}

}  // namespace

float ImplicitSurface::GetSignedDistance(const Vector3D<float>& point) const {
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) {
        return MAX_DIST;
    }
    Vector3D<int> p;
    Vector3DDoubleToVector3DFP(point, p, 0);
    const Vector3D<int> cell = integerGrid.GetCellIfIntersectsInt(p);
    if (cell == Grid3D<int>::BadCell()) {
        return MAX_DIST;
    }
    return static_cast<float>(signedDistance(cell.x, cell.y, cell.z));
}

Vector3D<int> ImplicitSurface::GetNormalFP(const Vector3D<int>& point) const {
    const Vector3D<int> cell = grid.GetCellIfIntersectsInt(point);
    if (cell == Grid3D<float>::BadCell()) {
        return Vector3D<int>();
    }
    return normal(cell.x, cell.y, cell.z);
}

bool ImplicitSurface::IntersectFP(const Ray3D<int>& ray, int startDistance, int& t, int shift, int /*unused*/) const {
    t = 0;
    if (!integerGrid.HasCells() || shift < 0 || shift > 30) {
        return false;
    }
    if (startDistance > 0) {
        return true;
    }
    const int64_t half = shift > 0 ? int64_t(1) << (shift - 1) : 0;
    int64_t position[3];
    for (int axis = 0; axis < 3; ++axis) {
        position[axis] = static_cast<int64_t>(ray.m_origin[axis]) * (int64_t(1) << shift);
    }
    int64_t previousT = 0;
    int64_t d = startDistance;
    const int64_t steps = MarchStepBound(integerGrid);
    for (int64_t step = 0; step < steps; ++step) {
        const int64_t h = std::max(-d, kMarchStepLength);
        const int64_t nextT = previousT + h;
        // Keeps every product below in 64 bits; no torso is that deep.
        if (nextT > INT32_MAX) {
            return false;
        }
        t = static_cast<int>(nextT);
        Vector3D<int> cell;
        for (int axis = 0; axis < 3; ++axis) {
            position[axis] += h * ray.m_direction[axis];
            const int64_t p = std::min<int64_t>(std::max<int64_t>((position[axis] + half) >> shift, INT32_MIN), INT32_MAX);
            // Beyond the grid the border cells are read.
            const int64_t index = ((p - integerGrid.m_box.min[axis]) * integerGrid.m_multiplier[axis]) >> 15;
            cell[axis] = static_cast<int>(std::min<int64_t>(std::max<int64_t>(index, 0), integerGrid.m_cellCount[axis] - 1));
        }
        const int64_t next = signedDistance(cell.x, cell.y, cell.z);
        if (next <= 0) {
            previousT = nextT;
            d = next;
            continue;
        }
        // The zero crossing between the last inside and the first outside
        // sample.
        const __int128 numerator = static_cast<__int128>(previousT) * (next - d) + static_cast<__int128>(h) * -d;
        t = static_cast<int>(numerator / (next - d));
        return true;
    }
    return false;
}
