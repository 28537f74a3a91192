/*
 * Turns what the configuration readers stored into plain values and text, so a test can compare a
 * read of the defaults with a read of a file by equality alone. kBodyKeys pairs each key with its
 * compiled default, and BodyParameterValues returns the read fields in that same order, so entry i
 * of the vector belongs to entry i of the table. PrintedTorsoFitting streams every field of a
 * TorsoFittingSettings into one string, so two settings print alike only when each field prints
 * alike. Nothing here holds state, and the table and functions are inline, so several test files
 * can include the header.
 */
#pragma once

// What the body model's configuration readers read, in forms tests compare:
// the body parameters' keys with their compiled defaults, the values read,
// and the torso fit's settings as one line.

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingSettings.h"

namespace body_model_test {

// The 23 keys and their compiled defaults, in reading order.
inline const std::pair<const char*, float> kBodyKeys[] = {
    {"Height", 1800},
    {"ShoulderWidth", 350},
    {"HipWidth", 250},
    {"TorsoHeight", 500},
    {"UpperArmLength", 300},
    {"LowerArmLength", 300},
    {"UpperLegLength", 420},
    {"LowerLegLength", 480},
    {"HeadHeight", 250},
    {"MinHeadRadius", 50},
    {"MaxHeadRadius", 200},
    {"NeckHeight", 100},
    {"HeadSurfaceOffset", 100},
    {"DefaultTorsoWidth", 400},
    {"DefaultTorsoFrontRadius", 100},
    {"DefaultTorsoBackRadius", 100},
    {"UpperArmRadius", 50},
    {"LowerArmRadius", 50},
    {"UpperLegRadius", 100},
    {"LowerLegRadius", 80},
    {"UpperLegSurfaceOffset", 0},
    {"LowerLegSurfaceOffset", 0},
    {"NarrowLinesShoulderWidthFactor", 0.7f},
};

// Every value read, in the order of kBodyKeys.
inline std::vector<float> BodyParameterValues(const BodyParameters& b) {
    // The braced list is the return value: 23 floats, one per kBodyKeys entry, and reordering
    // either list alone breaks the pairing by index.
    return {b.height,           b.shoulderWidth,      b.hipWidth,
            b.torsoHeight,      b.upperArmLength,     b.lowerArmLength,
            b.upperLegLength,   b.lowerLegLength,     b.headHeight,
            b.minHeadRadius,    b.maxHeadRadius,      b.neckHeight,
            b.headSurfaceOffset, b.defaultTorsoWidth, b.defaultTorsoFrontRadius,
            b.defaultTorsoBackRadius, b.upperArmRadius, b.lowerArmRadius,
            b.upperLegRadius,   b.lowerLegRadius,     b.upperLegSurfaceOffset,
            b.lowerLegSurfaceOffset, b.narrowLinesShoulderWidthFactor};
}

// Every setting of the section and the derived values as one line.
inline std::string PrintedTorsoFitting(const TorsoFittingSettings& s) {
    // Default stream formatting applies, so floating values print with six significant digits; two
    // values that differ only beyond the sixth digit print the same.
    std::ostringstream out;
    // Runs of flags are written with no separator, as a string of digits such as 100110 for six
    // mask flags; they stay apart only while each flag prints as one character, as a bool does
    // with 0 or 1. Numbers get a space each, and the bar splits the section's own settings from
    // the two values printed after it.
    out << s.numRandomSamples << ' ' << s.useTorsoMaskForFitting << ' ' << s.depthMapSampleDownscale << ' '
        << s.removeNarrowPixelsFromMask << s.removeHeadFromMask << s.addHeadToMask << s.removeShouldersFromMask
        << s.removeStomachFromMask << s.removeLegsFromMask << ' ' << s.depthMapSampleDownscale2 << ' '
        << s.removeNarrowPixelsFromMask2 << s.removeHeadFromMask2 << s.addHeadToMask2 << s.removeShouldersFromMask2
        << s.removeStomachFromMask2 << s.removeLegsFromMask2 << ' ' << s.useRandomSampling << ' '
        << s.maxICPIterations << ' ' << s.icpStopAngleThresholdDeg << ' ' << s.icpStopDisplacementThreshold << ' '
        << s.outlierOutsideDistanceThreshold << ' ' << s.outlierInsideDistanceThreshold << ' '
        << s.pointCorrespondenceMinWeight << ' ' << s.usePointCorrespondenceWeights
        << s.addPointCorrespondenceFromCloserModelPoints << s.addPointCorrespondenceFromModelPointsOutsideSilhouette
        << s.useElbowConstraints << s.elbowConstraintFixedLength << ' ' << s.elbowConstraintWeight << ' '
        << s.useHeadConstraint << ' ' << s.headConstraintWeight << ' ' << s.useDepthMapNormalsForPointsInside
        << s.approximateNormalValidationForPointsInside << s.useRayIntersectionForPointsInside
        << s.applyRayIntersectionThreshold << ' ' << s.torsoModelPointSamplesNumVerticalDivisions << ' '
        << s.torsoModelPointSamplesNumAngleDivisions << ' ' << s.constrainTorsoToContainApproximateCOM
        << s.constrainRotationToYAxis1 << s.constrainRotationToYAxis2 << s.constrainRotationToBend << " | "
        << s.icpStopDisplacementThresholdSquared << ' ' << s.icpStopCosineThreshold;
    // The text is only compared for equality, never parsed back.
    return out.str();
}

}  // namespace body_model_test
