/*
 * Walks a ray over the depth map, comparing each sample with the last accepted one: a pixel
 * without depth, a rise above the threshold or a depth past maxDepth ends it as BOUNDARY. A large
 * fall ends it as OCCLUDER only when the marcher stops at occluders.
 */
#include "FullBodySkeleton/FeatureExtractor/DepthMapRayMarching.h"

#include "QuorLibrary/SensorUtilities/SensorDeviceUtilities.h"

int DepthMapRayMarching::FindBoundary(const xn::DepthMetaData& depthMap, const Vector2D<float>& start,
                                      const Vector2D<float>& step, int stepCount, uint16_t maxDepth,
                                      int& acceptedSteps, Vector2D<float>& endPoint) const {
    endPoint = start;
    int previous = GetDepth(depthMap, start);
    if (previous == 0) {
        return INVALID_START;
    }
    if (stepCount < 2) {
        return NO_BOUNDARY;
    }
    for (int i = 1;; ++i) {
        const Vector2D<float> position = start + step * static_cast<float>(i);
        const int d = GetDepth(depthMap, position);
        // The comparison is done in 64 bits, so the threshold's negation and the depth difference
        // cannot overflow.
        if (d == 0 || d - previous > static_cast<int64_t>(m_jumpThreshold) || (maxDepth != 0 && d > maxDepth)) {
            return BOUNDARY;
        }
        if (m_stopAtOccluder && d - previous < -static_cast<int64_t>(m_jumpThreshold)) {
            return OCCLUDER;
        }
        acceptedSteps = i;
        endPoint = position;
        // Example: stepCount 3 tests positions 1 and 2, then returns NO_BOUNDARY.
        if (i + 1 >= stepCount) {
            return NO_BOUNDARY;
        }
        previous = d;
    }
}
