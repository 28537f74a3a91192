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

    const vela_body_model::StagedComputation& Staged() const { return async; }

private:
    // A step of the staged run is done.
    void CompleteStep();

    Array<int> sitesY;
    Array<int> separatorsY;
    Array<int> sitesZ;
    Array<int> separatorsZ;
    Array3D<int64_t> intermediate;
    vela_body_model::StagedComputation async;
};
