/*
 * Holds the torso cross-section as a 2-D grid of marks and turns them into signed distances. It
 * uses the same squared distance transform and the same rounding rule as
 * ImplicitSurface::SignedDistanceOfCell. Initialize sizes the grid and marks every cell outside;
 * callers then make the inside cells negative before they call ComputeSignedDistance.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyModel/ImplicitCurve.h"

#include <algorithm>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/ImplicitSurface.h"

ImplicitCurve::ImplicitCurve() : cellCount(0, 0) {}

void ImplicitCurve::Initialize(const Box2D<float>& rectangle, const Vector2D<int>& counts,
                               const Vector2D<float>& sizes) {
    bounds = rectangle;
    cellCount = Vector2D<int>(std::max(counts.x, 0), std::max(counts.y, 0));
    cellSize = sizes;
    // A cell size that is not positive gives an inverse of 0 rather than a division by zero.
    invCellSize = Vector2D<float>(sizes.x > 0 ? 1.0f / sizes.x : 0.0f, sizes.y > 0 ? 1.0f / sizes.y : 0.0f);
    values.SetSize(cellCount.x, cellCount.y, false);
    for (int i = 0; i < values.Size(); ++i) {
        values[i] = 1.0f;
    }
}

void ImplicitCurve::ComputeSignedDistance(float /*unused*/) {
    // An nx x 1 x nz grid: the layout of values, row by row.
    const int nx = cellCount.x;
    const int nz = cellCount.y;
    m_insideMask.SetSize(nx, 1, nz);
    m_outsideMask.SetSize(nx, 1, nz);
    const int n = values.Size();
    for (int i = 0; i < n; ++i) {
        const bool inside = values[i] < 0.0f;
        m_insideMask[i] = inside ? 1 : 0;
        m_outsideMask[i] = inside ? 0 : 1;
    }
    m_transform.Run(m_insideMask, m_insideDistanceSquared);
    m_transform.Run(m_outsideMask, m_outsideDistanceSquared);
    for (int i = 0; i < n; ++i) {
        const bool inside = values[i] < 0.0f;
        // Each cell takes its squared distance from the transform of its own side. For example, an
        // inside cell with squared distance 4 and cellSize.x 10 gives -10*2 + 5 = -15.
        values[i] = static_cast<float>(ImplicitSurface::SignedDistanceOfCell(
            inside, inside ? m_insideDistanceSquared[i] : m_outsideDistanceSquared[i], cellSize.x));
    }
}
