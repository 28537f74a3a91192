#pragma once

// The simple ray marcher of the head check: walks pixels start + i * step
// over a depth map and stops where the surface under the start ends, at a
// jump away from the camera, a pixel without depth or beyond a depth limit,
// or (when asked) at a jump towards the camera. Each pixel is compared with
// the one before it. A sample at float position p reads pixel
// ((int)p.x, (int)p.y); pixels off the map have no depth.

#include <cstdint>

#include "QuorLibrary/Math/Vector2D.h"
#include "XnAdapter/XnDepthMetaData.h"

class DepthMapRayMarching {
public:
    enum Result : int {
        BOUNDARY = 0,     // the surface ended
        NO_BOUNDARY = 1,  // stepCount positions without an end
        OCCLUDER = 2,     // a jump towards the camera (stopAtOccluder only)
        INVALID_START = 4,
    };

    explicit DepthMapRayMarching(int jumpThreshold, bool stopAtOccluder = false)
        : m_jumpThreshold(jumpThreshold), m_stopAtOccluder(stopAtOccluder) {}

    // Marches positions 1, 2, ... up to stepCount - 1. endPoint is the last
    // position accepted (the start until one is) and acceptedSteps its index
    // (untouched until one is). maxDepth 0 means no depth limit.
    int FindBoundary(const xn::DepthMetaData& depthMap, const Vector2D<float>& start, const Vector2D<float>& step,
                     int stepCount, uint16_t maxDepth, int& acceptedSteps, Vector2D<float>& endPoint) const;

    // mm: a larger rise from one pixel to the next ends the march.
    int m_jumpThreshold;
    // A larger fall ends the march with OCCLUDER.
    bool m_stopAtOccluder;
};
