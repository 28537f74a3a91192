#pragma once

// The signed-distance field of the user's torso: a regular grid in the torso
// frame whose cells hold the distance from the cell centre to the torso
// surface in whole millimetres (negative inside), with precomputed squared
// distances, Q12 unit outward normals and closest surface points.
//
// The torso model owns one: it initialises the grid, marks every cell
// inside (-1) or outside (1) and drives the computation, in one call or in
// bounded steps spread over frames (ComputeSignedDistanceAsync, then
// PrecomputeAdditionalQuantitiesAsync; one step per call while
// g_asyncCalibrationEnabled is on). The torso fitter queries it every frame.
//
// Every array always covers the current grid: Initialize and Read size them
// in the same call that changes the grid, so no query reads out of bounds.
// A constructed surface is one outside cell over the unit box.

#include <atomic>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/SquaredEuclideanDistanceTransform.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/StagedComputation.h"
#include "QuorLibrary/Math/Grid3D.h"
#include "QuorLibrary/Math/Ray3D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/Utilities/Array3D.h"

class ImplicitSurface {
public:
    // Reported by GetSignedDistance for points outside the grid.
    static constexpr float MAX_DIST = 100000.0f;
    // Steps of the staged computations.
    static constexpr int INITIALIZE_INSIDE_OUTSIDE_SPLIT = 1;
    static constexpr int SEDT_COMPUTATION_ASYNC_SPLIT_X = 1;
    static constexpr int SEDT_COMPUTATION_ASYNC_SPLIT_Y = 1;
    static constexpr int SEDT_COMPUTATION_FINALIZE_SPLIT = 1;
    static constexpr int NORMAL_COMPUTATION_ASYNC_SPLIT = 2;
    // The block version of the calibration data stream.
    static constexpr int kStreamVersion = 2;
    // The largest grid a stream may hold: a fixed sanity bound above the
    // 150 x 150 x 150 cells of the default cap, so that a stream loads the
    // same whatever the configuration.
    static constexpr int kMaxCellsPerAxis = 1000;
    static constexpr int kMaxCells = 4194304;
    // And its box no longer than this on any axis (mm), so that cell
    // positions in whole millimetres stay far inside 32 bits. Above every
    // field a calibration saves: the torso's slices and body lengths (each
    // below 10 m, at most 35 m of height) widened on both sides by the
    // fitter's margin ("OutlierOutsideDistanceThreshold", at most 10 m) and
    // to whole cells.
    static constexpr int kMaxExtentMm = 65536;
    // The fixed-point lookup of the field's grid: round(65536 / cell size).
    static constexpr int kLookupShift = 16;

    // Key "UseFMM" of section "ImplicitSurface". Read and kept only: the
    // field is always computed by the exact transform.
    static std::atomic<bool> useFMM;

    ImplicitSurface();

    // Takes the grid (its fixed-point lookups included), derives the integer
    // twin and sizes the cell arrays to it. Storage only grows; new normal
    // and closest-point cells start at (0, 0, 0).
    void Initialize(const Grid3D<float>& grid);

    // Inside/outside marks before the computation: the cells of column
    // (ix, iy) from firstInside to lastInside inclusive become inside (-1),
    // all others outside (1).
    void MarkColumn(int ix, int iy, int firstInside, int lastInside);
    // One cell's signed distance (a mark before the computation).
    void SetSignedDistance(int ix, int iy, int iz, int value);

    // The signed distances from the marks in one call, then the squared
    // distances, normals and closest points in one call.
    void ComputeSignedDistance();
    void PrecomputeAdditionalQuantities();

    // The same in steps: 1 while steps remain, 2 when done (the next call
    // starts again). The argument is not read.
    int ComputeSignedDistanceAsync(float unused);
    int PrecomputeAdditionalQuantitiesAsync();
    // Both staged computations and the transform back to their first step.
    void ResetAsync();

    // The pieces of the computation.
    void PrepareForSEDT();
    void FinalizeSEDT(int chunk, int chunks);
    void PrecomputeDistanceSquared();
    void PrecomputeNormalsAndClosestPoint(int chunk, int chunks);

    // The signed distance in whole millimetres of a cell whose squared
    // distance in cells to the nearest cell of the other side is
    // squaredCells, cells dx wide: the surface runs midway between the last
    // inside and the first outside cell centre.
    static int SignedDistanceOfCell(bool inside, int64_t squaredCells, float dx);

    // Queries, in torso-frame millimetres. The signed distance of the cell
    // holding the rounded point, MAX_DIST outside the grid.
    float GetSignedDistance(const Vector3D<float>& point) const;
    // The cell's Q12 normal, (0, 0, 0) outside the grid.
    Vector3D<int> GetNormalFP(const Vector3D<int>& point) const;
    // Marches from an inside point (startDistance <= 0 its signed distance)
    // along a direction with `shift` fractional bits to where the ray leaves
    // the torso: t the distance along the ray (millimetres for a unit
    // direction). False when the march ends without leaving: after as many
    // 10 mm steps as the grid's diagonal holds (at most 700), or on a grid
    // without cells.
    // A start outside (startDistance > 0) leaves at once: t = 0. The last
    // argument is not read.
    bool IntersectFP(const Ray3D<int>& ray, int startDistance, int& t, int shift, int unused = 0) const;

    // Sets useFMM to false, then reads it.
    static void ReadStaticParameters(const std::string& file, bool verbose);

    // The implicit-surface block of the calibration data stream.
    void Write(std::ostream& out) const;
    // All or nothing: a block that is cut short or inconsistent, or whose
    // grid is longer than kMaxExtentMm on an axis, is refused with a logged
    // reason and leaves the surface as it was.
    bool Read(std::istream& in);

    // A block read and checked, not yet applied.
    struct StreamBlock {
        Grid3D<float> grid;
        std::vector<int> signedDistance;
    };
    // Reads and checks one block without touching any surface; false with
    // the reason when it is refused.
    static bool ParseBlock(std::istream& in, StreamBlock& block, std::string& reason);
    // Takes a checked block over and recomputes what derives from it.
    void ApplyBlock(const StreamBlock& block);

    // The cell of an integer point by the grid's fixed-point lookup, the bad
    // cell (-1, -1, -1) outside.
    Vector3D<int> GetCellIfIntersectsInt(const Vector3D<int>& point) const {
        return grid.GetCellIfIntersectsInt(point);
    }

    const Grid3D<float>& Grid() const { return grid; }
    const Grid3D<int>& IntegerGrid() const { return integerGrid; }
    const Array3D<int>& SignedDistance() const { return signedDistance; }
    const Array3D<float>& DistanceSquared() const { return distanceSquared; }
    const Array3D<Vector3D<int>>& Normal() const { return normal; }
    const Array3D<Vector3D<int>>& ClosestPoint() const { return closestPoint; }
    const Array3D<int>& InsideMask() const { return insideMask; }
    const Array3D<int>& OutsideMask() const { return outsideMask; }
    const Array3D<int64_t>& InsideDistanceSquared() const { return insideDistanceSquared; }
    const Array3D<int64_t>& OutsideDistanceSquared() const { return outsideDistanceSquared; }
    const SquaredEuclideanDistanceTransform& DistanceTransform() const { return distanceTransform; }

    // The next steps of the signed distances and of the rest.
    int AsyncStep() const { return asyncStep; }
    int AuxStep() const { return auxStep; }

private:
    void DeriveIntegerGrid();
    Vector3D<float> CellCentre(int ix, int iy, int iz) const;

    Grid3D<float> grid;
    Array3D<float> distanceSquared;
    Grid3D<int> integerGrid;
    Array3D<Vector3D<int>> closestPoint;
    Array3D<int> signedDistance;
    Array3D<Vector3D<int>> normal;
    Array3D<int> insideMask;
    Array3D<int> outsideMask;
    Array3D<int64_t> insideDistanceSquared;
    Array3D<int64_t> outsideDistanceSquared;
    SquaredEuclideanDistanceTransform distanceTransform;
    // The staged states of the signed distances and of the rest.
    int32_t asyncStep = 1;
    int32_t asyncStepCount = 1;
    int32_t asyncStatus = 1;
    int32_t asyncLastResult = 0;
    int32_t auxStep = 1;
    int32_t auxStepCount = 1;
    int32_t auxStatus = 1;
    int32_t auxLastResult = 0;
};
