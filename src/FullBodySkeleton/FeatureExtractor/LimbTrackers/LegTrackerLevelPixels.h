#pragma once

// One level of the frame as the leg tracker's per-pixel stages read it for
// one leg: depth, body-part labels (at the level, which must have them) and
// the pixels' Q4 world points.

#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LimbType.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"

class LegLevelPixels {
public:
    LegLevelPixels(const DepthMapContainer& depth, const BodySegmentation& segmentation, Side side)
        : converter(*depth.converter),
          labels(*segmentation.GetSegmentation(depth.resolution)),
          depths(depth.depthMap->Data()),
          width(depth.depthMap->XRes()),
          height(depth.depthMap->YRes()),
          upper(static_cast<short>(GetUpperLimbPart(Leg, side))),
          lower(static_cast<short>(GetLowerLimbPart(Leg, side))) {}

    uint16_t Depth(int x, int y) const { return depths[y * width + x]; }
    // The leg's own upper or lower part.
    bool OnLeg(int x, int y) const {
        const short part = labels(y, x);
        return part == upper || part == lower;
    }
    // The leg's own parts or a user pixel that no part claims.
    bool OnLegOrUnknown(int x, int y) const { return OnLeg(x, y) || labels(y, x) == Unknown; }
    // Q4 world point at the pixel's depth.
    Vector3D<int> PointQ4(int x, int y) const { return WorldPtIntFPHelper(converter, x, y, Depth(x, y), 4); }

    const WorldPointConverter<float>& converter;
    const Array2D<short>& labels;
    const uint16_t* depths;
    const int width;
    const int height;
    const short upper;
    const short lower;
};
