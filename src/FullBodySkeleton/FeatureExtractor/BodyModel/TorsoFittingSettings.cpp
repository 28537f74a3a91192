#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingSettings.h"

#include <cmath>

#include "OSLayer/XnLog.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

TorsoFittingSettings::TorsoFittingSettings() { Derive(); }

void TorsoFittingSettings::Derive() {
    constexpr float kPi = 3.14159265358979323846f;
    icpStopDisplacementThresholdSquared = icpStopDisplacementThreshold * icpStopDisplacementThreshold;
    icpStopCosineThreshold = std::cos(icpStopAngleThresholdDeg * kPi / 180.0f);
}

void TorsoFittingSettings::Read(const std::string& file, bool verbose) {
    *this = TorsoFittingSettings();
    const std::string section = "TorsoFitting";
    const auto read = [&](const char* key, auto& value) { ReadFromINI(file, section, key, value, verbose); };
    read("NumRandomSamples", numRandomSamples);
    read("UseTorsoMaskForFitting", useTorsoMaskForFitting);
    read("DepthMapSampleDownscale", depthMapSampleDownscale);
    read("RemoveNarrowPixelsFromMask", removeNarrowPixelsFromMask);
    read("RemoveHeadFromMask", removeHeadFromMask);
    read("AddHeadToMask", addHeadToMask);
    read("RemoveShouldersFromMask", removeShouldersFromMask);
    read("RemoveStomachFromMask", removeStomachFromMask);
    read("RemoveLegsFromMask", removeLegsFromMask);
    read("DepthMapSampleDownscale2", depthMapSampleDownscale2);
    read("RemoveNarrowPixelsFromMask2", removeNarrowPixelsFromMask2);
    read("RemoveHeadFromMask2", removeHeadFromMask2);
    read("AddHeadToMask2", addHeadToMask2);
    read("RemoveShouldersFromMask2", removeShouldersFromMask2);
    read("RemoveStomachFromMask2", removeStomachFromMask2);
    read("RemoveLegsFromMask2", removeLegsFromMask2);
    read("UseRandomSampling", useRandomSampling);
    read("MaxICPIterations", maxICPIterations);
    read("ICPStopAngleThresholdDeg", icpStopAngleThresholdDeg);
    read("ICPStopDisplacementThreshold", icpStopDisplacementThreshold);
    read("OutlierOutsideDistanceThreshold", outlierOutsideDistanceThreshold);
    read("OutlierInsideDistanceThreshold", outlierInsideDistanceThreshold);
    read("PointCorrespondenceMinWeight", pointCorrespondenceMinWeight);
    read("UsePointCorrespondenceWeights", usePointCorrespondenceWeights);
    read("AddPointCorrespondenceFromCloserModelPoints", addPointCorrespondenceFromCloserModelPoints);
    read("AddPointCorrespondenceFromModelPointsOutsideSilhouette",
         addPointCorrespondenceFromModelPointsOutsideSilhouette);
    read("UseElbowConstraints", useElbowConstraints);
    read("ElbowConstraintFixedLength", elbowConstraintFixedLength);
    read("ElbowConstraintWeight", elbowConstraintWeight);
    read("UseHeadConstraint", useHeadConstraint);
    read("HeadConstraintWeight", headConstraintWeight);
    read("UseDepthMapNormalsForPointsInside", useDepthMapNormalsForPointsInside);
    // The two keys formed from their members' names.
    VELA_READ_FROM_INI(file, section, approximateNormalValidationForPointsInside, verbose);
    read("UseRayIntersectionForPointsInside", useRayIntersectionForPointsInside);
    VELA_READ_FROM_INI(file, section, applyRayIntersectionThreshold, verbose);
    read("TorsoModelPointSamplesNumVerticalDivisions", torsoModelPointSamplesNumVerticalDivisions);
    read("TorsoModelPointSamplesNumAngleDivisions", torsoModelPointSamplesNumAngleDivisions);
    read("ConstrainTorsoToContainApproximateCOM", constrainTorsoToContainApproximateCOM);
    read("ConstrainRotationToYAxis1", constrainRotationToYAxis1);
    read("ConstrainRotationToYAxis2", constrainRotationToYAxis2);
    read("ConstrainRotationToBend", constrainRotationToBend);
    // The sample grid needs two levels to divide between and an angle.
    const TorsoFittingSettings defaults;
    if (torsoModelPointSamplesNumVerticalDivisions < 2) {
        xnLogWarning(XN_LOG_MASK_ALL, "TorsoModelPointSamplesNumVerticalDivisions: %d is below 2, keeping %d",
                     torsoModelPointSamplesNumVerticalDivisions, defaults.torsoModelPointSamplesNumVerticalDivisions);
        torsoModelPointSamplesNumVerticalDivisions = defaults.torsoModelPointSamplesNumVerticalDivisions;
    }
    if (torsoModelPointSamplesNumAngleDivisions < 1) {
        xnLogWarning(XN_LOG_MASK_ALL, "TorsoModelPointSamplesNumAngleDivisions: %d is below 1, keeping %d",
                     torsoModelPointSamplesNumAngleDivisions, defaults.torsoModelPointSamplesNumAngleDivisions);
        torsoModelPointSamplesNumAngleDivisions = defaults.torsoModelPointSamplesNumAngleDivisions;
    }
    Derive();
}
