#pragma once

// A workspace for a distance transform of a mask. The driver owns one for
// the life of the tracker, but no stage computes a transform with it: Run
// only sizes the buffers.

#include <cstdint>

#include "QuorLibrary/Utilities/Array2D.h"

class DistanceTransformHelper {
public:
    DistanceTransformHelper() = default;
    DistanceTransformHelper(const DistanceTransformHelper&) = delete;
    DistanceTransformHelper& operator=(const DistanceTransformHelper&) = delete;

    // Sizes the workspace and out to the mask's rows and columns (grown
    // only) and computes nothing; the last argument is not used.
    void Run(const Array2D<bool>& mask, Array2D<float>& out, int);

    const Array2D<uint8_t>& Buffer() const { return m_buffer; }

private:
    Array2D<uint8_t> m_buffer;
};
