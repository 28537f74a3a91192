#pragma once

// A 2-D field of float values over a rectangle: the cross-section of the
// torso on the field grid's x-z cells, used by the default torso model's
// vertically uniform field. Its cells first hold -1 (inside) and 1
// (outside); ComputeSignedDistance turns them into whole-millimetre signed
// distances by the same rule as the 3-D field, so that the uniform field
// equals a 3-D field of a straight torso.

#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/SquaredEuclideanDistanceTransform.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Vector2D.h"
#include "QuorLibrary/Utilities/Array2D.h"
#include "QuorLibrary/Utilities/Array3D.h"

class ImplicitCurve {
public:
    // The rectangle (x along the first axis), the cell counts, the cell
    // sizes and their inverses.
    Box2D<float> bounds;
    Vector2D<int> cellCount;
    Vector2D<float> cellSize;
    Vector2D<float> invCellSize;
    // values(i, j): the cell i along the first axis, j along the second.
    Array2D<float> values;

    ImplicitCurve();

    // Sizes the values to the counts (each at least 0), all outside (1).
    void Initialize(const Box2D<float>& rectangle, const Vector2D<int>& counts, const Vector2D<float>& sizes);

    // The marks (negative inside) become signed distances in whole
    // millimetres: the squared distance transform of each side, scaled by
    // the first axis' cell size. The argument is not read.
    void ComputeSignedDistance(float unused);

private:
    SquaredEuclideanDistanceTransform m_transform;
    Array3D<int> m_insideMask;
    Array3D<int> m_outsideMask;
    Array3D<int64_t> m_insideDistanceSquared;
    Array3D<int64_t> m_outsideDistanceSquared;
};
