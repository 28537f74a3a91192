#pragma once

// What the limb trackers share.

#include "QuorLibrary/Math/Vector3D.h"

class BaseTracker {
public:
    // A point sampled along a limb section and how much of it the depth
    // image shows (0 hidden to 1 fully visible); the occlusion states are
    // summed from such samples.
    struct OcclusionSample {
        Vector3D<float> point;
        float visibility = 0.0f;
    };
};
