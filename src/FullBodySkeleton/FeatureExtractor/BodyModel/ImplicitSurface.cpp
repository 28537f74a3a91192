/*
 * Builds and stores the torso's signed-distance field. Initialize sets the grid and sizes the
 * arrays, and MarkColumn and SetSignedDistance write -1/1 marks into signedDistance. The first
 * pass splits the marks into inside and outside masks, runs the squared Euclidean distance
 * transform on each mask, and FinalizeSEDT replaces every mark with a signed distance in
 * millimetres. The second pass squares those distances and derives central-difference normals and
 * closest points from them. Each pass has a one-call form and a staged form; the staged form keeps
 * its step counters between calls, and ResetAsync rewinds them.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyModel/ImplicitSurface.h"

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/Globals.h"
#include "QuorLibrary/Math/FixedPoint.h"
#include "QuorLibrary/Math/FloatOneOverSqrt.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

// Starts false; only ReadStaticParameters writes it.
std::atomic<bool> ImplicitSurface::useFMM(false);

using vela_body_model::ChunkRange;

ImplicitSurface::ImplicitSurface() {
    Initialize(Grid3D<float>());
    signedDistance[0] = 1;
    distanceSquared[0] = 1.0f;
    normal[0] = Vector3D<int>();
    closestPoint[0] = Vector3D<int>();
}

void ImplicitSurface::Initialize(const Grid3D<float>& newGrid) {
    grid = newGrid;
    DeriveIntegerGrid();
    // Negative cell counts are clamped to zero, so SetSize is never given a negative size.
    const int nx = std::max(grid.m_cellCount.x, 0);
    const int ny = std::max(grid.m_cellCount.y, 0);
    const int nz = std::max(grid.m_cellCount.z, 0);
    distanceSquared.SetSize(nx, ny, nz);
    closestPoint.SetSize(nx, ny, nz);
    signedDistance.SetSize(nx, ny, nz);
    normal.SetSize(nx, ny, nz);
}

void ImplicitSurface::DeriveIntegerGrid() {
    // Saturating truncation toward zero keeps a box beyond int's range at int's limits instead of
    // overflowing.
    integerGrid.m_box = Box3D<int>(
        Vector3D<int>(vela_math::SaturatingTruncate(grid.m_box.min.x), vela_math::SaturatingTruncate(grid.m_box.min.y),
                      vela_math::SaturatingTruncate(grid.m_box.min.z)),
        Vector3D<int>(vela_math::SaturatingTruncate(grid.m_box.max.x), vela_math::SaturatingTruncate(grid.m_box.max.y),
                      vela_math::SaturatingTruncate(grid.m_box.max.z)));
    integerGrid.m_cellCount = grid.m_cellCount;
    for (int axis = 0; axis < 3; ++axis) {
        const int size = vela_math::SaturatingTruncate(grid.m_cellSize[axis]);
        integerGrid.m_cellSize[axis] = size;
        // With integer division, 1 / size is 1 only for a cell size of 1 and 0 for any larger
        // size. The shift-10 form keeps precision: a size of 10 gives 1024 / 10 = 102.
        integerGrid.m_invCellSize[axis] = size > 0 ? 1 / size : 0;
        integerGrid.m_invCellSizeShift10[axis] = size > 0 ? 1024 / size : 0;
    }
    // IntersectFP multiplies by m_multiplier and then shifts right by 15, the same 15 that is
    // passed to SetMAndM here.
    integerGrid.m_multiplier = Vector3D<int>();
    integerGrid.m_shift = Vector3D<int>();
    integerGrid.SetMAndM(15);
}

void ImplicitSurface::MarkColumn(int ix, int iy, int firstInside, int lastInside) {
    // A column off the grid is ignored, so callers may mark columns beyond the edges.
    if (ix < 0 || ix >= signedDistance.Dim0() || iy < 0 || iy >= signedDistance.Dim1()) {
        return;
    }
    const int nz = signedDistance.Dim2();
    for (int iz = 0; iz < nz; ++iz) {
        // With firstInside 3, lastInside 5 and nz 8, cells 3 to 5 become -1 and the other five
        // become 1. If firstInside is greater than lastInside, the whole column stays outside.
        signedDistance(ix, iy, iz) = iz >= firstInside && iz <= lastInside ? -1 : 1;
    }
}

void ImplicitSurface::SetSignedDistance(int ix, int iy, int iz, int value) {
    if (ix < 0 || ix >= signedDistance.Dim0() || iy < 0 || iy >= signedDistance.Dim1() || iz < 0 ||
        iz >= signedDistance.Dim2()) {
        return;
    }
    signedDistance(ix, iy, iz) = value;
}

void ImplicitSurface::PrepareForSEDT() {
    const int nx = signedDistance.Dim0();
    const int ny = signedDistance.Dim1();
    const int nz = signedDistance.Dim2();
    insideMask.SetSize(nx, ny, nz);
    outsideMask.SetSize(nx, ny, nz);
    insideDistanceSquared.SetSize(nx, ny, nz);
    outsideDistanceSquared.SetSize(nx, ny, nz);
    const int n = signedDistance.Size();
    for (int i = 0; i < n; ++i) {
        // Any negative value counts as inside; zero and positive values count as outside.
        const bool inside = signedDistance[i] < 0;
        insideMask[i] = inside ? 1 : 0;
        outsideMask[i] = inside ? 0 : 1;
    }
}

int ImplicitSurface::SignedDistanceOfCell(bool inside, int64_t squaredCells, float dx) {
    // The square goes through float before the root is taken, so very large counts lose low bits.
    // With dx 10 and squaredCells 1, an inside cell gets -10 + 5 = -5 and an outside cell gets 10
    // - 5 = 5, so the surface lies midway between them.
    const double root = std::sqrt(static_cast<double>(static_cast<float>(squaredCells)));
    const double half = static_cast<double>(dx / 2.0f);
    const double d = inside ? -static_cast<double>(dx) * root + half : static_cast<double>(dx) * root - half;
    // Halves round up: -4.5 becomes -4. Saturation keeps the result within int.
    return vela_math::SaturatingTruncate(std::floor(d + 0.5));
}

void ImplicitSurface::FinalizeSEDT(int chunk, int chunks) {
    const int n = signedDistance.Size();
    // Sizes that differ mean the transforms have not run on the current grid, so the marks are
    // left as they are.
    if (insideDistanceSquared.Size() != n || outsideDistanceSquared.Size() != n) {
        return;
    }
    int begin = 0;
    int end = 0;
    // ComputeSignedDistance passes (-1, -1); the staged form passes chunk asyncStep - 4 of
    // SEDT_COMPUTATION_FINALIZE_SPLIT.
    ChunkRange(n, chunk, chunks, begin, end);
    // Only the x cell size scales: the grid is meant to have near-equal cells.
    const float dx = grid.m_cellSize.x;
    for (int i = begin; i < end; ++i) {
        const bool inside = signedDistance[i] < 0;
        signedDistance[i] =
            SignedDistanceOfCell(inside, inside ? insideDistanceSquared[i] : outsideDistanceSquared[i], dx);
    }
}

void ImplicitSurface::ComputeSignedDistance() {
    // The marks must already be in place: PrepareForSEDT builds the masks that both transforms
    // read, and FinalizeSEDT reads the marks again to choose each cell's side.
    PrepareForSEDT();
    distanceTransform.Run(insideMask, insideDistanceSquared);
    distanceTransform.Run(outsideMask, outsideDistanceSquared);
    FinalizeSEDT(-1, -1);
}

void ImplicitSurface::PrecomputeAdditionalQuantities() {
    PrecomputeDistanceSquared();
    PrecomputeNormalsAndClosestPoint(-1, -1);
}

void ImplicitSurface::PrecomputeDistanceSquared() {
    distanceSquared.SetSize(signedDistance.Dim0(), signedDistance.Dim1(), signedDistance.Dim2());
    const int n = signedDistance.Size();
    for (int i = 0; i < n; ++i) {
        // In 64 bits: only a grid without inside cells reaches distances
        // whose square leaves int.
        const int64_t s = signedDistance[i];
        // The product is formed in 64 bits and only then converted to float.
        distanceSquared[i] = static_cast<float>(s * s);
    }
}

Vector3D<float> ImplicitSurface::CellCentre(int ix, int iy, int iz) const {
    // Cell centres lie half a cell in from the box minimum: cell 0 of a box starting at -100 with
    // a cell size of 10 has its centre at -95.
    return Vector3D<float>(grid.m_box.min.x + (static_cast<float>(ix) + 0.5f) * grid.m_cellSize.x,
                           grid.m_box.min.y + (static_cast<float>(iy) + 0.5f) * grid.m_cellSize.y,
                           grid.m_box.min.z + (static_cast<float>(iz) + 0.5f) * grid.m_cellSize.z);
}

void ImplicitSurface::PrecomputeNormalsAndClosestPoint(int chunk, int chunks) {
    const int nx = signedDistance.Dim0();
    const int ny = signedDistance.Dim1();
    const int nz = signedDistance.Dim2();
    normal.SetSize(nx, ny, nz);
    closestPoint.SetSize(nx, ny, nz);
    int begin = 0;
    int end = 0;
    // Chunks split only along x, so each staged step fills a band of whole x slices.
    ChunkRange(nx, chunk, chunks, begin, end);
    const Vector3D<float> twice = grid.m_cellSize * 2.0f;
    // A central difference; the cell's own value stands in beyond the grid.
    const auto gradient = [](int64_t before, int64_t after, float divisor) {
        return static_cast<float>(after - before) / divisor;
    };
    for (int ix = begin; ix < end; ++ix) {
        for (int iy = 0; iy < ny; ++iy) {
            for (int iz = 0; iz < nz; ++iz) {
                const int s = signedDistance(ix, iy, iz);
                const float gx = gradient(ix > 0 ? signedDistance(ix - 1, iy, iz) : s,
                                          ix + 1 < nx ? signedDistance(ix + 1, iy, iz) : s, twice.x);
                const float gy = gradient(iy > 0 ? signedDistance(ix, iy - 1, iz) : s,
                                          iy + 1 < ny ? signedDistance(ix, iy + 1, iz) : s, twice.y);
                const float gz = gradient(iz > 0 ? signedDistance(ix, iy, iz - 1) : s,
                                          iz + 1 < nz ? signedDistance(ix, iy, iz + 1) : s, twice.z);
                // An estimate of one over the gradient's length, used to scale the gradient to
                // unit length.
                const float r = FloatOneOverSqrt(gx * gx + gy * gy + gz * gz);
                // A zero gradient gives no usable r (nor does a denormal
                // one, whose estimate is -inf).
                const Vector3D<float> n = r > 0.0f && r < 1e16f ? Vector3D<float>(gx * r, gy * r, gz * r)
                                                                 : Vector3D<float>(1.0f, 0.0f, 0.0f);
                // Normals are stored in Q12, where 1.0 becomes 4096.
                normal(ix, iy, iz) =
                    Vector3D<int>(vela_math::FloatToFixed(n.x, 4096.0f), vela_math::FloatToFixed(n.y, 4096.0f),
                                  vela_math::FloatToFixed(n.z, 4096.0f));
                const Vector3D<float> c = CellCentre(ix, iy, iz);
                const float sf = static_cast<float>(s);
                // The centre moves back along the normal by the signed distance. An outside cell
                // with s = 15, normal (1, 0, 0) and centre x = 200 gets x = 185; an inside cell's
                // negative s moves its point outward.
                closestPoint(ix, iy, iz) = Vector3D<int>(vela_math::FloatToFixed(c.x - sf * n.x, 1.0f),
                                                         vela_math::FloatToFixed(c.y - sf * n.y, 1.0f),
                                                         vela_math::FloatToFixed(c.z - sf * n.z, 1.0f));
            }
        }
    }
}

int ImplicitSurface::ComputeSignedDistanceAsync(float /*unused*/) {
    // With SEDT_COMPUTATION_FINALIZE_SPLIT at 1 this gives four steps: the masks, the inside
    // transform, the outside transform, and the finalize chunk.
    vela_body_model::BeginSteps(SEDT_COMPUTATION_FINALIZE_SPLIT + 3, asyncStep, asyncStepCount);
    for (;;) {
        // Preparing and finalizing always finish within their step, so they report 2.
        int result = 2;
        if (asyncStep == 1) {
            PrepareForSEDT();
        } else if (asyncStep == 2) {
            result = distanceTransform.RunAsync(insideMask, insideDistanceSquared, SEDT_COMPUTATION_ASYNC_SPLIT_X,
                                                SEDT_COMPUTATION_ASYNC_SPLIT_Y);
            if (result == 2) {
                // The transform is rewound after the inside mask so that the outside run starts
                // from its first stage.
                distanceTransform.ResetAsync();
            }
        } else if (asyncStep == 3) {
            result = distanceTransform.RunAsync(outsideMask, outsideDistanceSquared, SEDT_COMPUTATION_ASYNC_SPLIT_X,
                                                SEDT_COMPUTATION_ASYNC_SPLIT_Y);
        } else {
            FinalizeSEDT(asyncStep - 4, SEDT_COMPUTATION_FINALIZE_SPLIT);
        }
        asyncLastResult = result;
        // A result of 0 sends the next call back to step 1 and passes the 0 on.
        if (result == 0) {
            asyncStep = 1;
            return 0;
        }
        if (result == 2) {
            vela_body_model::CompleteStep(asyncStep, asyncStepCount, asyncStatus);
        }
        // Switched off, the transforms finish in one call each.
        if (g_asyncCalibrationEnabled || result != 2 || asyncStatus == 2) {
            return asyncStatus;
        }
    }
}

int ImplicitSurface::PrecomputeAdditionalQuantitiesAsync() {
    // One step for the squared distances, then NORMAL_COMPUTATION_ASYNC_SPLIT chunks for the
    // normals and closest points.
    vela_body_model::BeginSteps(NORMAL_COMPUTATION_ASYNC_SPLIT + 1, auxStep, auxStepCount);
    if (auxStep == 1) {
        PrecomputeDistanceSquared();
        auxLastResult = 2;
        vela_body_model::CompleteStep(auxStep, auxStepCount, auxStatus);
        // With staging off, the same call goes on to run the first normals chunk.
        if (g_asyncCalibrationEnabled) {
            return auxStatus;
        }
    }
    if (auxStep >= 2) {
        PrecomputeNormalsAndClosestPoint(auxStep - 2, NORMAL_COMPUTATION_ASYNC_SPLIT);
        auxLastResult = 2;
        vela_body_model::CompleteStep(auxStep, auxStepCount, auxStatus);
    }
    return auxStatus;
}

void ImplicitSurface::ResetAsync() {
    asyncStep = 1;
    asyncStatus = 1;
    auxStep = 1;
    auxStatus = 1;
    // The transform is rewound as well, so any partly run transform is discarded.
    distanceTransform.ResetAsync();
}

void ImplicitSurface::ReadStaticParameters(const std::string& file, bool verbose) {
    // The setting is read into a local first and stored in the atomic with a single write.
    bool value = false;
    ReadFromINI(file, "ImplicitSurface", "UseFMM", value, verbose);
    useFMM = value;
}
