#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingSettings.h"

#include <climits>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoSurfaceModel.h"
#include "FullBodySkeleton/FeatureExtractor/SettingLimits.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

// A fit that does not converge runs every pass, about 10 us each for a user:
// 100,000 passes make a frame of a second, a stall; half as many leave a
// margin of two.
constexpr int kMaxICPIterations = 50000;
// Truncated to int: 2^31 and beyond would not convert. A round number just
// inside.
constexpr float kMaxConstraintWeight = 2.0e9f;
constexpr int kMaxPointSampleDivisions = 1000;
static_assert(static_cast<long long>(kMaxPointSampleDivisions) * kMaxPointSampleDivisions <=
                  TorsoSurfaceModel::kMaxPointSamples,
              "the largest grid fits a model");

}  // namespace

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
    // Each pass pairs every sample again: the fit settles within a few
    // dozen, but a fit that does not converge runs them all. 0 or fewer: no
    // passes.
    ReadFromINIInRange(file, section, "MaxICPIterations", maxICPIterations, INT_MIN, kMaxICPIterations, verbose);
    read("ICPStopAngleThresholdDeg", icpStopAngleThresholdDeg);
    read("ICPStopDisplacementThreshold", icpStopDisplacementThreshold);
    // Pairing limits in mm, turned to int and scaled by 12/10. The outside
    // one is also the margin the torso's distance field keeps around the
    // torso: below 0 the field would not cover the torso, down to a field of
    // no cells, which no calibration stream holds.
    ReadFromINIInRange(file, section, "OutlierOutsideDistanceThreshold", outlierOutsideDistanceThreshold, 0.0f,
                       setting_limits::kMillimetres, verbose);
    ReadFromINIInRange(file, section, "OutlierInsideDistanceThreshold", outlierInsideDistanceThreshold,
                       -setting_limits::kMillimetres, setting_limits::kMillimetres, verbose);
    read("PointCorrespondenceMinWeight", pointCorrespondenceMinWeight);
    read("UsePointCorrespondenceWeights", usePointCorrespondenceWeights);
    read("AddPointCorrespondenceFromCloserModelPoints", addPointCorrespondenceFromCloserModelPoints);
    read("AddPointCorrespondenceFromModelPointsOutsideSilhouette",
         addPointCorrespondenceFromModelPointsOutsideSilhouette);
    read("UseElbowConstraints", useElbowConstraints);
    read("ElbowConstraintFixedLength", elbowConstraintFixedLength);
    // Stored truncated to int, which must hold it.
    ReadFromINIInRange(file, section, "ElbowConstraintWeight", elbowConstraintWeight, -kMaxConstraintWeight,
                       kMaxConstraintWeight, verbose);
    read("UseHeadConstraint", useHeadConstraint);
    ReadFromINIInRange(file, section, "HeadConstraintWeight", headConstraintWeight, -kMaxConstraintWeight,
                       kMaxConstraintWeight, verbose);
    read("UseDepthMapNormalsForPointsInside", useDepthMapNormalsForPointsInside);
    // The two keys formed from their members' names.
    VELA_READ_FROM_INI(file, section, approximateNormalValidationForPointsInside, verbose);
    read("UseRayIntersectionForPointsInside", useRayIntersectionForPointsInside);
    VELA_READ_FROM_INI(file, section, applyRayIntersectionThreshold, verbose);
    // The sample grid needs two levels to divide between and an angle, and
    // a model holds no larger grid than this one (it would have no samples).
    ReadFromINIInRange(file, section, "TorsoModelPointSamplesNumVerticalDivisions",
                       torsoModelPointSamplesNumVerticalDivisions, 2, kMaxPointSampleDivisions, verbose);
    ReadFromINIInRange(file, section, "TorsoModelPointSamplesNumAngleDivisions",
                       torsoModelPointSamplesNumAngleDivisions, 1, kMaxPointSampleDivisions, verbose);
    read("ConstrainTorsoToContainApproximateCOM", constrainTorsoToContainApproximateCOM);
    read("ConstrainRotationToYAxis1", constrainRotationToYAxis1);
    read("ConstrainRotationToYAxis2", constrainRotationToYAxis2);
    read("ConstrainRotationToBend", constrainRotationToBend);
    Derive();
}
