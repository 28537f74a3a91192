#pragma once

// The exact squared Euclidean distance transform of a 3-D grid: for every
// voxel, the squared distance in voxel units to the nearest voxel whose
// input value is 0. Separable and linear in the grid size: one-dimensional
// distances along the first axis by two sweeps, then along the second and
// third axes the lower envelope of parabolas over the squared values.
//
// The torso's distance field runs it twice per calibration; RunAsync lets
// the calibration spread the three phases over frames (one step per call
// while g_asyncCalibrationEnabled is on). The object keeps its buffers
// between runs and grows them only for a larger grid.

#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/StagedComputation.h"
#include "QuorLibrary/Utilities/Array.h"
#include "QuorLibrary/Utilities/Array3D.h"

class SquaredEuclideanDistanceTransform {
public:
    // Stands for "no feature voxel reachable"; above every squared distance
    // of a grid of up to 1000 cells per axis (3 x 999^2).
    static constexpr int64_t INF = 100000001;

    SquaredEuclideanDistanceTransform();

    // The whole transform of input into output (resized to the input's
    // dimensions).
    void Run(const Array3D<int>& input, Array3D<int64_t>& output);

    // The same work in chunksX + chunksY + 1 steps: 1 while steps remain,
    // 2 after the last one, after which the next call starts again. Input
    // and output must not change between the calls of one run. Chunk counts
    // below 1 count as 1.
    int RunAsync(const Array3D<int>& input, Array3D<int64_t>& output, int chunksX, int chunksY);
    void ResetAsync();

    // Sizes the stacks, the intermediate grid and output from the input's
    // dimensions; storage only grows and contents are not cleared.
    void PrepareArrays(const Array3D<int>& input, Array3D<int64_t>& output);

    // The phases on their own. For the first two, chunks <= 0 means the
    // whole third axis, otherwise chunk `chunk` of `chunks` ranges of it.
    // First axis: the one-dimensional distance (not squared) to the nearest
    // 0 of input along it.
    void phaseSaitoX(const Array3D<int>& input, Array3D<int64_t>& output, int chunk, int chunks);
    // Second axis: the envelope over the squares of the first phase.
    void phaseSaitoY(const Array3D<int64_t>& input, Array3D<int64_t>& output, int chunk, int chunks);
    // Third axis: the envelope over the second phase's values as they are.
    void phaseSaitoZ(const Array3D<int64_t>& input, Array3D<int64_t>& output);

    // The next step of the staged run.
    int AsyncStep() const { return asyncStep; }

private:
    // A step of the staged run is done.
    void CompleteStep();

    Array<int> sitesY;
    Array<int> separatorsY;
    Array<int> sitesZ;
    Array<int> separatorsZ;
    Array3D<int64_t> intermediate;
    // The staged run's state.
    int32_t asyncStep = 1;
    int32_t asyncStepCount = 1;
    int32_t asyncStatus = 1;
    int32_t asyncLastResult = 0;
};

// The transform's arithmetic, in which INF absorbs every operation: grid
// indices x, i, u and squared values gi2, gu2.
namespace sedt {

constexpr int64_t INF = SquaredEuclideanDistanceTransform::INF;

inline int64_t sum(int64_t a, int64_t b) { return a == INF || b == INF ? INF : a + b; }
inline int64_t prod(int64_t a, int64_t b) { return a == INF || b == INF ? INF : a * b; }
inline int64_t square(int64_t a) { return prod(a, a); }
inline int64_t opp(int64_t a) { return a == INF ? INF : -a; }
// Truncates toward zero; INF for a divisor of 0.
inline int64_t intdivint(int64_t a, int64_t b) { return b == 0 || a == INF ? INF : a / b; }

// The parabola of site i, evaluated at x.
inline int64_t F(int64_t x, int64_t i, int64_t gi2) { return sum(square(x - i), gi2); }

// The last abscissa at which the parabola of site u (> i) does not yet lie
// below that of site i, truncated toward zero.
inline int64_t Sep(int64_t i, int64_t u, int64_t gi2, int64_t gu2) {
    return intdivint(sum(sum(u * u - i * i, gu2), opp(gi2)), 2 * (u - i));
}

}  // namespace sedt
