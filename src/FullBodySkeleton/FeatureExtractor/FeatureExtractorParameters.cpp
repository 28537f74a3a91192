// The feature extractor's configuration: the process-wide settings of
// section "FeatureExtractor" and each extractor's own settings of sections
// "FeatureExtractor" and "LBS", with the component readers it calls.

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/ImplicitSurface.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/Globals.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

// The section name for every key read here except the LBS keys, which use lbsSection.
const char kSection[] = "FeatureExtractor";
// The body made from a height converts its lengths to integers: the fit's
// head point, a quarter of the height, fits an int up to 8.5e9 mm, the
// squared forearm (0.17 of it) 64 bits up to 1.8e10 mm. 1e9 leaves a margin
// of 8.
constexpr float kMaxOverrideHeight = 1e9f;

// The level whose width and height are both twice the given one's; INVALID
// when none is.
Resolution NextFinerLevel(Resolution resolution) {
    // An invalid input returns INVALID before any table lookup.
    if (!IsValidResolution(resolution)) {
        return INVALID;
    }
    // All levels from QQQQVGA to SXGA are scanned in enum order, and the first whose width and
    // height are both exactly double the input's is returned; for a level of w×h, that is the one
    // at 2w×2h.
    for (int r = QQQQVGA; r <= SXGA; ++r) {
        if (g_nXRes[r] == 2 * g_nXRes[resolution] && g_nYRes[r] == 2 * g_nYRes[resolution]) {
            return static_cast<Resolution>(r);
        }
    }
    return INVALID;
}

}  // namespace

// Process-wide settings shared by every extractor. Each starts at the same default that
// ReadStaticParameters restores before its read.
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

// Each key is reset to its default just before it is read. A key missing from the file then yields
// the default, not a value left over from an earlier file.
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
    // std::min keeps the lower Resolution value, so none of these levels can exceed the skeleton
    // resolution in the enum's order.
    for (Resolution* level :
         {&handFilterRes, &bodySegmentationRes, &bodySegmentationUpscaledRes, &legTrackerRes, &torsoSegmentationRes}) {
        *level = std::min(*level, skeletonResolution);
    }
    // The body part detector alone may go beyond the skeleton resolution, up to the level with
    // double its width and height.
    bodyPartDetectorRes = std::min(bodyPartDetectorRes, NextFinerLevel(skeletonResolution));

    // Calibration and crossed-leg switches, all reset to their defaults and then read.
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

    // The component readers run after the extractor's own keys, each reading its own process-wide
    // settings from the same file.
    HeadCandidate::ReadStaticParameters(iniPath, verbose);
    HandCandidate::ReadStaticParameters(iniPath, verbose);
    FootCandidate::ReadStaticParameters(iniPath, verbose);
    Calibration::ReadStaticParameters(iniPath, verbose);
    TorsoModelCreator::ReadStaticParameters(iniPath, verbose);
    ImplicitSurface::ReadStaticParameters(iniPath, verbose);
}

// The four parts must run in this order. Impl1 sets the BodyPartDetectionRate and edge-threshold
// defaults that Impl3 reads over, and Impl1 tests m_firstParameterRead, which only Impl4 clears.
void FeatureExtractor::ReadParameters(const std::string& iniPath, bool verbose) {
    ReadParametersImpl1(iniPath, verbose);
    ReadParametersImpl2(iniPath, verbose);
    ReadParametersImpl3(iniPath, verbose);
    ReadParametersImpl4(iniPath, verbose);
}

void FeatureExtractor::ReadParametersImpl1(const std::string& iniPath, bool verbose) {
    // These two distances are reset on each read and have no key in the file.
    minDetectedHandHeadDistanceRW = 150;
    minDetectedFootHeadDistanceRW = 500;
    lowerArmOverlapThresholdRW = 150;
    VELA_READ_FROM_INI(iniPath, kSection, lowerArmOverlapThresholdRW, verbose);
    lowerLegOverlapThresholdRW = 150;
    VELA_READ_FROM_INI(iniPath, kSection, lowerLegOverlapThresholdRW, verbose);
    // Defaults of keys read later.
    bodyPartDetectionRate = 1;
    // One default per level; Impl3 then reads an override for each level into the same array.
    const int edgeDefaults[7] = {100, 100, 80, 50, 50, 50, 50};
    std::copy(edgeDefaults, edgeDefaults + 7, edgeThresholds);
    icpTypeStep1 = ICPType::FREE_BEND;
    icpTypeStep2 = ICPType::FREE_TWIST;

    // The algorithm parameters are reread on every call, unlike the body measurements below.
    m_bodyParameters.ReadAlgorithmParameters(iniPath, verbose);
    // A body that calibration or the estimator measured is not overwritten
    // by a re-read.
    if (m_firstParameterRead || !autoBodyParameters) {
        // A non-empty global override replaces the section name "BodyParameters".
        const std::string section =
            g_bodyParametersSectionOverride.empty() ? std::string("BodyParameters") : g_bodyParametersSectionOverride;
        m_bodyParameters.ReadBodyParameters(iniPath, section, verbose);
    }
}

void FeatureExtractor::ReadParametersImpl2(const std::string& iniPath, bool verbose) {
    m_handFilter.ReadParameters(iniPath, verbose);
    m_medialAxis.ReadParameters(iniPath, verbose);
    m_bodyPartDetector.ReadParameters(iniPath, verbose);
    m_torsoFitting.ReadParameters(iniPath, verbose);
    m_headTracker.ReadParameters(iniPath, verbose);
    m_poseScoring.ReadParameters(iniPath, verbose);
    m_windowedPoseOptimizer.ReadParameters(iniPath, verbose);
    m_motionModel.ReadParameters(iniPath, verbose);
    BodySegmentationBase::ReadParameters(iniPath, verbose);
    m_armTracker.ReadParameters(iniPath, verbose);
    m_legTracker.ReadParameters(iniPath, verbose);
    m_legDetector2.ReadParameters(iniPath, verbose);
    m_legDetector3.ReadParameters(iniPath, verbose);
    m_groundTruthData.ReadParameters(m_groundTruthFilename, verbose);
    m_calibration.ReadParameters(iniPath, verbose);

    // Switches for reusing tracked candidates and for what goes into the depth-map point samples,
    // each reset to its default and then read.
    useTrackedCandidates = true;
    VELA_READ_FROM_INI(iniPath, kSection, useTrackedCandidates, verbose);
    useTrackedHandCandidates = true;
    VELA_READ_FROM_INI(iniPath, kSection, useTrackedHandCandidates, verbose);
    useTrackedFootCandidates = true;
    VELA_READ_FROM_INI(iniPath, kSection, useTrackedFootCandidates, verbose);
    useOtherSideTrackedFootCandidates = true;
    VELA_READ_FROM_INI(iniPath, kSection, useOtherSideTrackedFootCandidates, verbose);
    allowSimilarCandidates = false;
    VELA_READ_FROM_INI(iniPath, kSection, allowSimilarCandidates, verbose);
    allowSimilarCandidatesToTrackedOnes = false;
    VELA_READ_FROM_INI(iniPath, kSection, allowSimilarCandidatesToTrackedOnes, verbose);
    transformTrackedCandidatesToNewTorsoFrame = true;
    VELA_READ_FROM_INI(iniPath, kSection, transformTrackedCandidatesToNewTorsoFrame, verbose);
    addExtremePointsToDepthMapPointSamples = false;
    VELA_READ_FROM_INI(iniPath, kSection, addExtremePointsToDepthMapPointSamples, verbose);
    addSegmentMidpointsToDepthMapPointSamples = false;
    VELA_READ_FROM_INI(iniPath, kSection, addSegmentMidpointsToDepthMapPointSamples, verbose);
    addDownsampledDepthToDepthMapPointSamples = 4;
    VELA_READ_FROM_INI(iniPath, kSection, addDownsampledDepthToDepthMapPointSamples, verbose);
    depthMapPointSamplesAboveCOMOnly = false;
    VELA_READ_FROM_INI(iniPath, kSection, depthMapPointSamplesAboveCOMOnly, verbose);
}

void FeatureExtractor::ReadParametersImpl3(const std::string& iniPath, bool verbose) {
    // Switches for the candidate sources, tracking and torso candidates.
    useMedialAxisForExtremes = true;
    VELA_READ_FROM_INI(iniPath, kSection, useMedialAxisForExtremes, verbose);
    addMedialAxisHandCandidates = false;
    VELA_READ_FROM_INI(iniPath, kSection, addMedialAxisHandCandidates, verbose);
    addMedialAxisFootCandidates = false;
    VELA_READ_FROM_INI(iniPath, kSection, addMedialAxisFootCandidates, verbose);
    addMedialAxisFootCandidates2 = true;
    VELA_READ_FROM_INI(iniPath, kSection, addMedialAxisFootCandidates2, verbose);
    addLegDetector2Candidates = true;
    VELA_READ_FROM_INI(iniPath, kSection, addLegDetector2Candidates, verbose);
    addLegDetector3Candidates = false;
    VELA_READ_FROM_INI(iniPath, kSection, addLegDetector3Candidates, verbose);
    usePoseSimilarityScore = false;
    VELA_READ_FROM_INI(iniPath, kSection, usePoseSimilarityScore, verbose);
    reallyTrackArms = true;
    VELA_READ_FROM_INI(iniPath, kSection, reallyTrackArms, verbose);
    reallyTrackLegs = true;
    VELA_READ_FROM_INI(iniPath, kSection, reallyTrackLegs, verbose);
    handCandidateTrackingDistanceThresholdRW = 200;
    VELA_READ_FROM_INI(iniPath, kSection, handCandidateTrackingDistanceThresholdRW, verbose);
    footCandidateTrackingDistanceThresholdRW = 200;
    VELA_READ_FROM_INI(iniPath, kSection, footCandidateTrackingDistanceThresholdRW, verbose);
    useOptimizedPose = false;
    VELA_READ_FROM_INI(iniPath, kSection, useOptimizedPose, verbose);
    alwaysUseTorsoDetectorCandidate = false;
    VELA_READ_FROM_INI(iniPath, kSection, alwaysUseTorsoDetectorCandidate, verbose);
    keepInvalidTrackedHead = false;
    VELA_READ_FROM_INI(iniPath, kSection, keepInvalidTrackedHead, verbose);
    keepInvalidTrackedHand = true;
    VELA_READ_FROM_INI(iniPath, kSection, keepInvalidTrackedHand, verbose);
    keepInvalidTrackedFoot = false;
    VELA_READ_FROM_INI(iniPath, kSection, keepInvalidTrackedFoot, verbose);
    computeSampledTorsoCandidates = false;
    VELA_READ_FROM_INI(iniPath, kSection, computeSampledTorsoCandidates, verbose);
    addSampledTorsoCandidates = false;
    VELA_READ_FROM_INI(iniPath, kSection, addSampledTorsoCandidates, verbose);
    addTorsoCandidateFromFitting = true;
    VELA_READ_FROM_INI(iniPath, kSection, addTorsoCandidateFromFitting, verbose);
    addTorsoCandidateFromOptimization = false;
    VELA_READ_FROM_INI(iniPath, kSection, addTorsoCandidateFromOptimization, verbose);
    backfacingTorsoFix = true;
    VELA_READ_FROM_INI(iniPath, kSection, backfacingTorsoFix, verbose);
    upsidedownTorsoFix = true;
    VELA_READ_FROM_INI(iniPath, kSection, upsidedownTorsoFix, verbose);
    runTorsoSegmentation = false;
    VELA_READ_FROM_INI(iniPath, kSection, runTorsoSegmentation, verbose);
    torsoSegmentationThreshold = 20;
    VELA_READ_FROM_INI(iniPath, kSection, torsoSegmentationThreshold, verbose);
    minLegalHandHeadDistanceRW = 160;
    VELA_READ_FROM_INI(iniPath, kSection, minLegalHandHeadDistanceRW, verbose);
    // The square is cached after the read so it always follows the key. For example, 160 gives
    // 25600.
    minLegalHandHeadDistanceRWSquared = minLegalHandHeadDistanceRW * minLegalHandHeadDistanceRW;
    alwaysRunCalibration = false;
    VELA_READ_FROM_INI(iniPath, kSection, alwaysRunCalibration, verbose);
    // Its default was set by ReadParametersImpl1. The frame-number test
    // needs a positive rate.
    ReadFromINIInRange(iniPath, kSection, "BodyPartDetectionRate", bodyPartDetectionRate, 1, INT_MAX, verbose);
    // Key names are "EdgeThreshold" followed by the level name. No default is set here because
    // Impl1 already set it.
    for (int r = QQQQVGA; r <= SXGA; ++r) {
        ReadFromINI(iniPath, kSection, "EdgeThreshold" + ToString(static_cast<Resolution>(r)), edgeThresholds[r],
                    verbose);
    }
}

void FeatureExtractor::ReadParametersImpl4(const std::string& iniPath, bool verbose) {
    // Switches for poses with missing limbs and for the windowed optimizer.
    allowMissingArms = true;
    VELA_READ_FROM_INI(iniPath, kSection, allowMissingArms, verbose);
    allowMissingLegs = true;
    VELA_READ_FROM_INI(iniPath, kSection, allowMissingLegs, verbose);
    allowMissingLimbsAsLastResortOnly = true;
    VELA_READ_FROM_INI(iniPath, kSection, allowMissingLimbsAsLastResortOnly, verbose);
    partialModelLegHeuristic = false;
    VELA_READ_FROM_INI(iniPath, kSection, partialModelLegHeuristic, verbose);
    useWindowedPoseOptimizer = true;
    VELA_READ_FROM_INI(iniPath, kSection, useWindowedPoseOptimizer, verbose);
    // Pose selection compares log-domain scores with their logarithms: a
    // factor of 0 or less has none (minus infinity, NaN), and candidates
    // could no longer be told apart.
    temporalJumpPenaltyFactor = 2;
    // FLT_MIN is the smallest positive normal float, so 0 and negative values are rejected.
    ReadFromINIInRange(iniPath, kSection, "TemporalJumpPenaltyFactor", temporalJumpPenaltyFactor, FLT_MIN, FLT_MAX,
                       verbose);
    legUncrossingScoreThreshold = 2;
    ReadFromINIInRange(iniPath, kSection, "LegUncrossingScoreThreshold", legUncrossingScoreThreshold, FLT_MIN,
                       FLT_MAX, verbose);
    // Both logarithms are taken only after both reads. The default of 2 gives about 0.693.
    temporalJumpPenaltyFactorLog = std::log(temporalJumpPenaltyFactor);
    legUncrossingScoreThresholdLog = std::log(legUncrossingScoreThreshold);

    // Switches for the ICP steps, joint limits and forced crossed legs.
    addICPRotationTestSamples = false;
    VELA_READ_FROM_INI(iniPath, kSection, addICPRotationTestSamples, verbose);
    addICPIntermediateTorsoSamples = false;
    VELA_READ_FROM_INI(iniPath, kSection, addICPIntermediateTorsoSamples, verbose);
    staggeredICP = true;
    VELA_READ_FROM_INI(iniPath, kSection, staggeredICP, verbose);
    icpTypeStep1 = ICPType::FREE_BEND;
    VELA_READ_FROM_INI(iniPath, kSection, icpTypeStep1, verbose);
    icpTypeStep2 = ICPType::FREE_TWIST;
    VELA_READ_FROM_INI(iniPath, kSection, icpTypeStep2, verbose);
    useShoulderJointLimits = true;
    VELA_READ_FROM_INI(iniPath, kSection, useShoulderJointLimits, verbose);
    useHipJointLimits = true;
    VELA_READ_FROM_INI(iniPath, kSection, useHipJointLimits, verbose);
    forceCrossedLegs = false;
    VELA_READ_FROM_INI(iniPath, kSection, forceCrossedLegs, verbose);

    // These keys are read from section "LBS", with explicit key names and defaults set just before
    // each read.
    const char lbsSection[] = "LBS";
    buildTorsoModelEveryFrame = false;
    ReadFromINI(iniPath, lbsSection, "BuildTorsoModelEveryFrame", buildTorsoModelEveryFrame, verbose);
    framesToDecideIfHuman = 150;
    ReadFromINI(iniPath, lbsSection, "FramesToDecideIfHuman", framesToDecideIfHuman, verbose);
    useValidation = true;
    ReadFromINI(iniPath, lbsSection, "UseValidation", useValidation, verbose);
    saveTorsoModel = false;
    ReadFromINI(iniPath, lbsSection, "SaveTorsoModel", saveTorsoModel, verbose);
    // Process-wide and without a default: a key removed keeps the value.
    ReadFromINI(iniPath, lbsSection, "RunLBSEveryFrame", m_runLBSEveryFrame, verbose);
    ReadFromINI(iniPath, lbsSection, "PreferLBSOutput", m_preferLBSOutput, verbose);

    // Any pending calibration load and its file name are cleared on every read.
    m_loadCalibrationPending = false;
    m_calibrationFileToLoad.clear();
    // Once a height is given, it stays for every later extractor. A
    // positive one becomes the body's height (0 or less is none).
    if (Calibration::s_overrideHeight == 0) {
        // Any value up to kMaxOverrideHeight is accepted, including 0 or negative values, which
        // mean no height.
        ReadFromINIInRange(iniPath, kSection, "OverrideHeight", Calibration::s_overrideHeight, -FLT_MAX,
                           kMaxOverrideHeight, verbose);
    }
    // Only the first read loads the body measurements unconditionally. After it, they are reread
    // only when autoBodyParameters is off.
    m_firstParameterRead = false;
}
