#pragma once

// Expected measurement noise of a point at a depth and resolution, from three
// sensor figures: in image space (pixels and shift value, with inverses for
// weighting) and in the world (mm).

#include "NACommon/NAConversions.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"

class NoiseModel {
public:
    NoiseModel() : imageSigma(0, 0, 0), inverseImageSigma(0, 0, 0), worldSigma(0, 0, 0) {}
    NoiseModel(const NAConversions* data, Resolution resolution, float depth, float shiftNoise, float pixelNoise,
               float depthNoise)
        : NoiseModel() {
        Update(data, resolution, depth, shiftNoise, pixelNoise, depthNoise);
    }

    // shiftNoise in shift units, pixelNoise in pixels of a 640-wide image,
    // depthNoise in mm. Without a converter at the resolution nothing
    // changes (false). A level of 0, or one whose inverse is not finite,
    // gets an inverse of 0 and fails the update (logged).
    bool Update(const NAConversions* data, Resolution resolution, float depth, float shiftNoise, float pixelNoise,
                float depthNoise);

    float pixelLevel = 0.0f;
    float shiftLevel = 0.0f;
    float pixelLevelTotal = 0.0f;
    Vector3D<float> imageSigma;
    Vector3D<float> inverseImageSigma;
    Vector3D<float> worldSigma;
};
