/*
 * Builds the torso's signed-distance field on a grid around the widened bounding box. Each (x, y)
 * column is marked inside between the front ellipse and the back superellipse of the cross-section
 * interpolated at that height, and the surface then turns the marks into distances.
 * ComputeImplicitSurface runs these steps in one call. ComputeImplicitSurfaceAsync runs them step
 * by step from asyncStep, with the marking split into x chunks. The default model's field instead
 * marks one x-z cross-section from the first slice and repeats its 2D distances at every height.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoSurfaceModel.h"

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/Globals.h"

Grid3D<float> TorsoSurfaceModel::FieldGrid(float margin, const Vector3D<float>& cellSizes) const {
    const Vector3D<float> widen(margin, margin, margin);
    const Box3D<float> box(boundingBox.min - widen, boundingBox.max + widen);
    Grid3D<float> grid;
    grid.CreateGridWithExactCellSize(cellSizes.x, cellSizes.y, cellSizes.z, box);
    Vector3D<int> counts = grid.m_cellCount;
    for (int axis = 0; axis < 3; ++axis) {
        // A cap that was never configured (the constructed 0) is the default.
        const int cap = maxImplicitSurfaceGridCellCount[axis] >= 1 ? maxImplicitSurfaceGridCellCount[axis]
                                                                    : kDefaultMaxCellCount;
        // The cap lowers only the count and keeps the widened box: 180 computed cells on y with a
        // configured cap of 100 gives 100, and with the cap left at 0 gives 150.
        counts[axis] = std::min(counts[axis], cap);
    }
    grid.Initialize(counts.x, counts.y, counts.z, grid.m_box);
    grid.SetMAndM(ImplicitSurface::kLookupShift);
    return grid;
}

void TorsoSurfaceModel::InitializeGrid(float margin) {
    implicitSurface.Initialize(FieldGrid(margin, implicitSurfaceCellSize));
}

// Each column is marked inside over the cells whose centres lie between zf on the front and zb on
// the back. Only the x columns begin to end - 1 given by ChunkRange are touched, so the staged
// path can spread the marking over several calls.
void TorsoSurfaceModel::InitializeImplicitSurfaceInsideOutside(int chunk, int chunks) {
    const Grid3D<float>& grid = implicitSurface.Grid();
    const int nx = std::max(grid.m_cellCount.x, 0);
    const int ny = std::max(grid.m_cellCount.y, 0);
    const int nz = std::max(grid.m_cellCount.z, 0);
    int begin = 0;
    int end = 0;
    vela_body_model::ChunkRange(nx, chunk, chunks, begin, end);
    const float minZ = grid.m_box.min.z;
    const float dz = grid.m_cellSize.z;
    const float inverseDz = grid.m_invCellSize.z;
    const float p = exponent;
    // The index of z's cell along the column, clamped to it.
    const auto cellOf = [&](float z) {
        const float scaled = (z - minZ) * inverseDz;
        // Negative, zero and NaN positions all land in cell 0, and positions at or beyond the last
        // cell land in nz - 1.
        if (!(scaled > 0.0f)) {
            return 0;
        }
        return scaled >= static_cast<float>(nz - 1) ? nz - 1 : static_cast<int>(scaled);
    };
    const auto centreZ = [&](int i) { return minZ + (static_cast<float>(i) + 0.5f) * dz; };
    for (int ix = begin; ix < end; ++ix) {
        const float X = grid.m_box.min.x + (static_cast<float>(ix) + 0.5f) * grid.m_cellSize.x;
        for (int iy = 0; iy < ny; ++iy) {
            const float Y = grid.m_box.min.y + (static_cast<float>(iy) + 0.5f) * grid.m_cellSize.y;
            // An empty range marks the whole column outside.
            int first = 0;
            int last = -1;
            if (Y >= verticalRange.min && Y <= verticalRange.max && nz > 0) {
                const float w = InterpolateAtHeight(halfWidth, Y);
                const float f = InterpolateAtHeight(frontRadius, Y);
                const float b = InterpolateAtHeight(backRadius, Y);
                if (b != 0.0f && w != 0.0f && w > X) {
                    const float u = X / w;
                    // zb solves |u|^p + (z/b)^p = 1 for z >= 0 and zf solves u^2 + (z/f)^2 = 1 for
                    // z <= 0; the max keeps the roots off negative values.
                    const float zb = b * std::pow(std::max(1.0f - std::pow(std::fabs(u), p), 0.0f), 1.0f / p);
                    const float zf = -f * std::sqrt(std::max(1.0f - u * u, 0.0f));
                    // Rounding both end cells inward keeps only centres inside [zf, zb]. With minZ
                    // -300, dz 10, zf -95 and zb 120, zf falls in cell 20, whose centre -95 is
                    // kept. zb falls in cell 42, whose centre 125 lies beyond it, so cells 20 to
                    // 41 are marked.
                    if (zb >= zf) {
                        first = cellOf(zf);
                        if (centreZ(first) < zf) {
                            ++first;
                        }
                        last = cellOf(zb);
                        if (centreZ(last) > zb) {
                            --last;
                        }
                    }
                }
            }
            implicitSurface.MarkColumn(ix, iy, first, last);
        }
    }
}

// The order matters, since the marks need the grid and the distances are computed from the marks;
// chunk -1 of -1 marks every x column at once.
void TorsoSurfaceModel::ComputeImplicitSurface(float margin) {
    InitializeGrid(margin);
    InitializeImplicitSurfaceInsideOutside(-1, -1);
    implicitSurface.ComputeSignedDistance();
    implicitSurface.PrecomputeAdditionalQuantities();
}

void TorsoSurfaceModel::ResetStagedComputation() {
    asyncStep = 1;
    asyncStatus = 1;
    implicitSurface.ResetAsync();
}

int TorsoSurfaceModel::ComputeImplicitSurfaceAsync(float margin) {
    constexpr int kMarkingSteps = ImplicitSurface::INITIALIZE_INSIDE_OUTSIDE_SPLIT;
    // For K marking chunks, step 1 builds the grid, steps 2 to K+1 mark chunks 0 to K-1, step K+2
    // computes distances and step K+3 the extra quantities; with K = 4 that makes 7 steps.
    vela_body_model::BeginSteps(kMarkingSteps + 3, asyncStep, asyncStepCount);
    for (;;) {
        int result = 2;
        if (asyncStep == 1) {
            InitializeGrid(margin);
        } else if (asyncStep <= kMarkingSteps + 1) {
            InitializeImplicitSurfaceInsideOutside(asyncStep - 2, kMarkingSteps);
        } else if (asyncStep == kMarkingSteps + 2) {
            // A surface stage that returns 1 leaves asyncStep where it is, so the next call
            // repeats that stage.
            result = implicitSurface.ComputeSignedDistanceAsync(margin);
        } else {
            result = implicitSurface.PrecomputeAdditionalQuantitiesAsync();
        }
        asyncLastResult = result;
        // A 0 from a surface stage sends the whole computation back to step 1 and reports 0.
        if (result == 0) {
            asyncStep = 1;
            asyncStatus = 0;
            return 0;
        }
        if (result == 2) {
            vela_body_model::CompleteStep(asyncStep, asyncStepCount, asyncStatus);
        }
        // With staged calibration each call runs one step. Otherwise completed steps run back to
        // back until a result other than 2 comes back or asyncStatus reaches 2.
        if (g_asyncCalibrationEnabled || result != 2 || asyncStatus == 2) {
            return asyncStatus;
        }
    }
}

void TorsoSurfaceModel::ComputeVerticallyUniformImplicitSurface(float margin) {
    const Grid3D<float> grid =
        FieldGrid(margin, Vector3D<float>(kUniformFieldCellSize, kUniformFieldCellSize, kUniformFieldCellSize));
    implicitSurface.Initialize(grid);
    if (sliceCount <= 0 || halfWidth.Size() == 0 || frontRadius.Size() == 0 || backRadius.Size() == 0) {
        return;
    }
    const int nx = std::max(grid.m_cellCount.x, 0);
    const int ny = std::max(grid.m_cellCount.y, 0);
    const int nz = std::max(grid.m_cellCount.z, 0);
    // The curve covers the grid's x-z face with the same counts and cell sizes, so curve cell (i,
    // j) lines up with field cell (i, any y, j).
    ImplicitCurve& curve = m_uniformCrossSection;
    curve.Initialize(Box2D<float>(grid.m_box.min.x, grid.m_box.min.z, grid.m_box.max.x, grid.m_box.max.z),
                     Vector2D<int>(nx, nz), Vector2D<float>(grid.m_cellSize.x, grid.m_cellSize.z));
    const float w = halfWidth[0];
    const float f = frontRadius[0];
    const float b = backRadius[0];
    const float p = exponent;
    for (int i = 0; i < nx; ++i) {
        const float X = curve.bounds.min.x + (static_cast<float>(i) + 0.5f) * curve.cellSize.x;
        for (int j = 0; j < nz; ++j) {
            const float Z = curve.bounds.min.y + (static_cast<float>(j) + 0.5f) * curve.cellSize.y;
            bool inside = false;
            if (w != 0.0f) {
                const float K = X / w;
                // With w 150, f 100 and b 120, the cell at X 75, Z -50 is on the front side, and
                // 0.25 + 0.25 <= 1 marks it inside (-1); a zero radius or half width leaves a cell
                // outside.
                if (Z > 0.0f) {
                    inside = b != 0.0f && std::pow(std::fabs(K), p) + std::pow(std::fabs(Z / b), p) <= 1.0f;
                } else {
                    inside = f != 0.0f && K * K + (Z / f) * (Z / f) <= 1.0f;
                }
            }
            curve.values(i, j) = inside ? -1.0f : 1.0f;
        }
    }
    curve.ComputeSignedDistance(margin);
    for (int ix = 0; ix < nx; ++ix) {
        for (int iz = 0; iz < nz; ++iz) {
            // The 2D distance is truncated toward zero (-3.7 gives -3) and copied into every y
            // layer.
            const int d = static_cast<int>(curve.values(ix, iz));
            for (int iy = 0; iy < ny; ++iy) {
                implicitSurface.SetSignedDistance(ix, iy, iz, d);
            }
        }
    }
    implicitSurface.PrecomputeAdditionalQuantities();
}
