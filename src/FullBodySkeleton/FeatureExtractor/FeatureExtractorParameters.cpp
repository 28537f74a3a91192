// The feature extractor's configuration: the process-wide settings of
// section "FeatureExtractor" and each extractor's own settings of sections
// "FeatureExtractor" and "LBS", with the component readers it calls.

#include <algorithm>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/ImplicitSurface.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

const char kSection[] = "FeatureExtractor";

// The level whose width and height are both twice the given one's; INVALID
// when none is.
Resolution NextFinerLevel(Resolution resolution) {
    if (!IsValidResolution(resolution)) {
        return INVALID;
    }
    for (int r = QQQQVGA; r <= SXGA; ++r) {
        if (g_nXRes[r] == 2 * g_nXRes[resolution] && g_nYRes[r] == 2 * g_nYRes[resolution]) {
            return static_cast<Resolution>(r);
        }
    }
    return INVALID;
}

}  // namespace

Resolution FeatureExtractor::handFilterRes = QQVGA;
Resolution FeatureExtractor::bodySegmentationRes = QQQVGA;
Resolution FeatureExtractor::bodySegmentationUpscaledRes = QQVGA;
Resolution FeatureExtractor::bodyPartDetectorRes = QVGA;
Resolution FeatureExtractor::legTrackerRes = QQVGA;
Resolution FeatureExtractor::torsoSegmentationRes = QQVGA;
bool FeatureExtractor::autoCalibrate = true;
int FeatureExtractor::calibrationPoseFrameCountThreshold = 1;
bool FeatureExtractor::computePoseBeforeCalibration = false;
bool FeatureExtractor::strictCalibrationPose = true;
bool FeatureExtractor::autoBodyParameters = true;
int FeatureExtractor::psiPoseDetectorNoDetectionThreshold = 5;
int FeatureExtractor::calibrationEventNoDetectionThreshold = 10;
int FeatureExtractor::crossedLegsMethod = 2;
bool FeatureExtractor::disableCrossedLegsHysteresisWhenLegRaised = false;
bool FeatureExtractor::useLinearPrediction = false;
bool FeatureExtractor::m_runLBSEveryFrame = false;
bool FeatureExtractor::m_preferLBSOutput = false;

void FeatureExtractor::ReadStaticParameters(const std::string& iniPath, bool verbose, Resolution skeletonResolution) {
    handFilterRes = QQVGA;
    VELA_READ_FROM_INI(iniPath, kSection, handFilterRes, verbose);
    bodySegmentationRes = QQQVGA;
    VELA_READ_FROM_INI(iniPath, kSection, bodySegmentationRes, verbose);
    bodySegmentationUpscaledRes = QQVGA;
    VELA_READ_FROM_INI(iniPath, kSection, bodySegmentationUpscaledRes, verbose);
    bodyPartDetectorRes = QVGA;
    VELA_READ_FROM_INI(iniPath, kSection, bodyPartDetectorRes, verbose);
    legTrackerRes = QQVGA;
    VELA_READ_FROM_INI(iniPath, kSection, legTrackerRes, verbose);
    torsoSegmentationRes = QQVGA;
    VELA_READ_FROM_INI(iniPath, kSection, torsoSegmentationRes, verbose);
    for (Resolution* level :
         {&handFilterRes, &bodySegmentationRes, &bodySegmentationUpscaledRes, &legTrackerRes, &torsoSegmentationRes}) {
        *level = std::min(*level, skeletonResolution);
    }
    bodyPartDetectorRes = std::min(bodyPartDetectorRes, NextFinerLevel(skeletonResolution));

    autoCalibrate = true;
    VELA_READ_FROM_INI(iniPath, kSection, autoCalibrate, verbose);
    calibrationPoseFrameCountThreshold = 1;
    VELA_READ_FROM_INI(iniPath, kSection, calibrationPoseFrameCountThreshold, verbose);
    computePoseBeforeCalibration = false;
    VELA_READ_FROM_INI(iniPath, kSection, computePoseBeforeCalibration, verbose);
    strictCalibrationPose = true;
    VELA_READ_FROM_INI(iniPath, kSection, strictCalibrationPose, verbose);
    autoBodyParameters = true;
    VELA_READ_FROM_INI(iniPath, kSection, autoBodyParameters, verbose);
    psiPoseDetectorNoDetectionThreshold = 5;
    VELA_READ_FROM_INI(iniPath, kSection, psiPoseDetectorNoDetectionThreshold, verbose);
    calibrationEventNoDetectionThreshold = 10;
    VELA_READ_FROM_INI(iniPath, kSection, calibrationEventNoDetectionThreshold, verbose);
    crossedLegsMethod = 2;
    VELA_READ_FROM_INI(iniPath, kSection, crossedLegsMethod, verbose);
    disableCrossedLegsHysteresisWhenLegRaised = false;
    VELA_READ_FROM_INI(iniPath, kSection, disableCrossedLegsHysteresisWhenLegRaised, verbose);
    // Without a default: a key removed from the file keeps the value read
    // before, and never echoed.
    ReadFromINI(iniPath, kSection, "UseFixedLengthSkeleton", useFixedLengthSkeleton, false);
    ReadFromINI(iniPath, kSection, "UseSkeletonPostProcessing", useSkeletonPostProcessing, false);
    ReadFromINI(iniPath, kSection, "UseLinearPrediction", useLinearPrediction, false);

    HeadCandidate::ReadStaticParameters(iniPath, verbose);
    HandCandidate::ReadStaticParameters(iniPath, verbose);
    FootCandidate::ReadStaticParameters(iniPath, verbose);
    Calibration::ReadStaticParameters(iniPath, verbose);
    TorsoModelCreator::ReadStaticParameters(iniPath, verbose);
    ImplicitSurface::ReadStaticParameters(iniPath, verbose);
}
