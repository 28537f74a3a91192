#pragma once

// The far end of a set of points along a line: the points are binned by
// their line parameter, and walking the bins back from the far end, the
// first bin where the points seen so far cover a given world area gives the
// end point, the mean of that bin alone. Bins are reused from call to call
// and only grow.

#include <cstdint>

#include "QuorLibrary/Math/Line3D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/Utilities/Array.h"

class DepthMapContainer;

class RobustEndpoint {
public:
    // False when there is no point, the points do not spread along the line
    // (below 1e-8 mm), or fewer than the area's pixels reach the far end.
    // binSize must be positive and finite: the tracker's settings see to it.
    bool Run(const DepthMapContainer& container, const Line3D<float>& line, const Array<Vector3D<float> >& points,
             Vector3D<float>& endPoint);

    float tMin = 3.4028235e38f;
    float tMax = -3.4028235e38f;
    float binStart = 0.0f;
    float binEnd = 1.0f;
    int32_t binCount = 1;
    float binWidth = 1.0f;
    float binWidthInverse = 1.0f;
    Array<Vector3D<float> > binSums;
    Array<float> binCounts;
    // mm: the wanted bin width.
    float binSize = 10.0f;
    // mm²: the world area the far end must cover.
    float minArea = 1000.0f;
};
