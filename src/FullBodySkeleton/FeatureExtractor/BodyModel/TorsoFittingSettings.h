#pragma once

// The torso fit's configuration, section "TorsoFitting", with the values
// derived from it. Mask set 1 and mask set 2 are the two sets of mask
// switches the sampling chooses between.

#include <string>

struct TorsoFittingSettings {
    // Kept only: no fitting operation reads them.
    int numRandomSamples = 200;
    bool useRandomSampling = false;
    float pointCorrespondenceMinWeight = 0.3f;
    bool usePointCorrespondenceWeights = false;
    bool constrainRotationToYAxis1 = true;
    bool constrainRotationToYAxis2 = false;
    bool constrainRotationToBend = true;

    // Sampling restricted to the fitting mask.
    bool useTorsoMaskForFitting = true;
    // Base sample spacing and mask set 1 (bend samples).
    int depthMapSampleDownscale = 2;
    bool removeNarrowPixelsFromMask = true;
    bool removeHeadFromMask = true;
    bool addHeadToMask = false;
    bool removeShouldersFromMask = false;
    bool removeStomachFromMask = false;
    bool removeLegsFromMask = true;
    // The same for the twist samples and mask set 2.
    int depthMapSampleDownscale2 = 1;
    bool removeNarrowPixelsFromMask2 = false;
    bool removeHeadFromMask2 = true;
    bool addHeadToMask2 = false;
    bool removeShouldersFromMask2 = false;
    bool removeStomachFromMask2 = true;
    bool removeLegsFromMask2 = true;

    // The fit loops: iteration limit, and convergence by angle (degrees)
    // and displacement (mm); a threshold of 0 switches convergence off.
    int maxICPIterations = 16;
    float icpStopAngleThresholdDeg = 0.5f;
    float icpStopDisplacementThreshold = 1.0f;
    // Pairing limits outside and inside the model, mm (0 inside: none). The
    // outside one is also the margin the torso's distance field covers.
    float outlierOutsideDistanceThreshold = 100.0f;
    float outlierInsideDistanceThreshold = 0.0f;
    bool addPointCorrespondenceFromCloserModelPoints = false;
    bool addPointCorrespondenceFromModelPointsOutsideSilhouette = true;
    bool useElbowConstraints = true;
    bool elbowConstraintFixedLength = false;
    float elbowConstraintWeight = 100.0f;
    bool useHeadConstraint = true;
    float headConstraintWeight = 100.0f;
    bool useDepthMapNormalsForPointsInside = true;
    bool approximateNormalValidationForPointsInside = false;
    bool useRayIntersectionForPointsInside = true;
    bool applyRayIntersectionThreshold = true;
    // The torso model's point-sample grid (read by the model creator).
    int torsoModelPointSamplesNumVerticalDivisions = 10;
    int torsoModelPointSamplesNumAngleDivisions = 10;
    bool constrainTorsoToContainApproximateCOM = false;

    // Derived: icpStopDisplacementThreshold squared, and the cosine of
    // icpStopAngleThresholdDeg in single precision.
    float icpStopDisplacementThresholdSquared = 1.0f;
    float icpStopCosineThreshold = 0.0f;

    TorsoFittingSettings();

    // The defaults, then the 41 keys of the section (a missing file or key
    // keeps its default), then the derived values. A point-sample grid of
    // fewer than 2 levels or 1 angle keeps 10, with a warning.
    void Read(const std::string& file, bool verbose);

private:
    void Derive();
};
