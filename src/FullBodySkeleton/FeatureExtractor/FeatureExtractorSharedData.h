#pragma once

// What all feature extractors of one user tracker share: the event generator
// through which the driver and the extractors raise the user and skeleton
// events (the user tracker is its listener), the floor plane, the edge
// distances of the active users at the hand filter's level (made by the
// driver each frame before any extractor runs) and the shoulder and hip
// joint limits.

#include <string>

#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointLimits.h"
#include "NACommon/NAEventGenerator.h"
#include "QuorLibrary/Math/Plane.h"
#include "QuorLibrary/Math/Vector3D.h"

class FeatureExtractorSharedData : public NAEventGenerator {
public:
    FeatureExtractorSharedData();
    ~FeatureExtractorSharedData();
    FeatureExtractorSharedData(const FeatureExtractorSharedData&) = delete;
    FeatureExtractorSharedData& operator=(const FeatureExtractorSharedData&) = delete;

    // Loads the joint limits from the data directory: "s.dat" into the
    // shoulder model, then, only when that succeeded, "h.dat" into the hip
    // model. The result is the last load's.
    bool Initialize(const std::string& configurationDir);

    // Copied from the scene analyzer each frame while it knows the floor.
    bool m_floorKnown;
    Plane<float> m_floor;
    // Integer copies of the floor, refreshed by every pose-candidate
    // build: the point in whole millimetres, the normal x 1024.
    Vector3D<int> m_floorPointInt;
    Vector3D<int> m_floorNormalFP;
    // Settings from section "DistanceFromEdges".
    DistanceFromEdges m_distanceFromEdges;
    JointLimits<float> m_shoulderLimits;
    JointLimits<float> m_hipLimits;
};
