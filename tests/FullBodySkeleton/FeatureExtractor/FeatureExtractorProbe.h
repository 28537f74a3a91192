/*
 * Keeps process-wide feature extractor settings and gives tests a feature extractor whose stage
 * steps only leave a trace. FeatureExtractorStatics copies each static setting when it is built
 * and writes every copy back when it is destroyed, so a test that holds one can let parameter
 * readers change those settings without affecting later tests. FeatureExtractorProbe exposes
 * protected members through using declarations and overrides the virtual stage steps so that each
 * call only appends its name to steps, letting a test check which steps ran and in what order
 * without running them. PrintedSettings turns the current settings into one string, so two reads
 * can be compared by string equality.
 */
#pragma once

// A feature extractor for tests: its members in reach, its stage steps
// recorded by name as Run calls them, its settings printed as text; and a
// guard that puts back every process-wide value its readers write.

#include <sstream>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/ImplicitSurface.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentationBase.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"

namespace skeleton_test {

// Every process-wide value the feature extractor's readers write, kept at
// construction and put back when it goes.
class FeatureExtractorStatics {
public:
    // Each member is copied from its static here, before the test body runs and before any reader
    // can overwrite it; the initialiser order matches the declaration order below.
    FeatureExtractorStatics()
        : m_handFilterRes(FeatureExtractor::handFilterRes),
          m_bodySegmentationRes(FeatureExtractor::bodySegmentationRes),
          m_bodySegmentationUpscaledRes(FeatureExtractor::bodySegmentationUpscaledRes),
          m_bodyPartDetectorRes(FeatureExtractor::bodyPartDetectorRes),
          m_legTrackerRes(FeatureExtractor::legTrackerRes),
          m_torsoSegmentationRes(FeatureExtractor::torsoSegmentationRes),
          m_autoCalibrate(FeatureExtractor::autoCalibrate),
          m_calibrationPoseFrameCountThreshold(FeatureExtractor::calibrationPoseFrameCountThreshold),
          m_computePoseBeforeCalibration(FeatureExtractor::computePoseBeforeCalibration),
          m_strictCalibrationPose(FeatureExtractor::strictCalibrationPose),
          m_autoBodyParameters(FeatureExtractor::autoBodyParameters),
          m_psiPoseDetectorNoDetectionThreshold(FeatureExtractor::psiPoseDetectorNoDetectionThreshold),
          m_calibrationEventNoDetectionThreshold(FeatureExtractor::calibrationEventNoDetectionThreshold),
          m_crossedLegsMethod(FeatureExtractor::crossedLegsMethod),
          m_disableCrossedLegsHysteresisWhenLegRaised(FeatureExtractor::disableCrossedLegsHysteresisWhenLegRaised),
          m_useFixedLengthSkeleton(FeatureExtractor::useFixedLengthSkeleton),
          m_useSkeletonPostProcessing(FeatureExtractor::useSkeletonPostProcessing),
          m_useLinearPrediction(FeatureExtractor::useLinearPrediction),
          m_runLBSEveryFrame(FeatureExtractor::m_runLBSEveryFrame),
          m_preferLBSOutput(FeatureExtractor::m_preferLBSOutput),
          m_headDistance(HeadCandidate::sameCandidateDistanceThresholdRWSquared),
          m_handDistance(HandCandidate::sameCandidateDistanceThresholdRWSquared),
          m_footDistance(FootCandidate::sameCandidateDistanceThresholdRWSquared),
          m_historyLength(Calibration::s_historyLength),
          m_overrideHeight(Calibration::s_overrideHeight),
          m_useFMM(ImplicitSurface::useFMM) {}
    // Restores in the destructor, so the values come back whether the test passes, fails an ASSERT
    // or returns early.
    ~FeatureExtractorStatics() {
        FeatureExtractor::handFilterRes = m_handFilterRes;
        FeatureExtractor::bodySegmentationRes = m_bodySegmentationRes;
        FeatureExtractor::bodySegmentationUpscaledRes = m_bodySegmentationUpscaledRes;
        FeatureExtractor::bodyPartDetectorRes = m_bodyPartDetectorRes;
        FeatureExtractor::legTrackerRes = m_legTrackerRes;
        FeatureExtractor::torsoSegmentationRes = m_torsoSegmentationRes;
        FeatureExtractor::autoCalibrate = m_autoCalibrate;
        FeatureExtractor::calibrationPoseFrameCountThreshold = m_calibrationPoseFrameCountThreshold;
        FeatureExtractor::computePoseBeforeCalibration = m_computePoseBeforeCalibration;
        FeatureExtractor::strictCalibrationPose = m_strictCalibrationPose;
        FeatureExtractor::autoBodyParameters = m_autoBodyParameters;
        FeatureExtractor::psiPoseDetectorNoDetectionThreshold = m_psiPoseDetectorNoDetectionThreshold;
        FeatureExtractor::calibrationEventNoDetectionThreshold = m_calibrationEventNoDetectionThreshold;
        FeatureExtractor::crossedLegsMethod = m_crossedLegsMethod;
        FeatureExtractor::disableCrossedLegsHysteresisWhenLegRaised = m_disableCrossedLegsHysteresisWhenLegRaised;
        FeatureExtractor::useFixedLengthSkeleton = m_useFixedLengthSkeleton;
        FeatureExtractor::useSkeletonPostProcessing = m_useSkeletonPostProcessing;
        FeatureExtractor::useLinearPrediction = m_useLinearPrediction;
        // These two LBS switches are written by calls such as SetRunLBSEveryFrame, so they need
        // restoring just like the values written by readers.
        FeatureExtractor::m_runLBSEveryFrame = m_runLBSEveryFrame;
        FeatureExtractor::m_preferLBSOutput = m_preferLBSOutput;
        HeadCandidate::sameCandidateDistanceThresholdRWSquared = m_headDistance;
        HandCandidate::sameCandidateDistanceThresholdRWSquared = m_handDistance;
        FootCandidate::sameCandidateDistanceThresholdRWSquared = m_footDistance;
        Calibration::s_historyLength = m_historyLength;
        Calibration::s_overrideHeight = m_overrideHeight;
        ImplicitSurface::useFMM = m_useFMM;
        // Their built-in values.
        TorsoModelCreator::ReadStaticParameters("", false);
        // These two classes' settings are not copied field by field; reading them again replaces
        // whatever a test loaded with the values the comment above describes.
        BodySegmentationBase::ReadParameters("", false);
    }
    // Not copyable, so exactly one guard restores each snapshot; a copy would write the same old
    // values back a second time when it was destroyed, undoing anything set in between.
    FeatureExtractorStatics(const FeatureExtractorStatics&) = delete;
    FeatureExtractorStatics& operator=(const FeatureExtractorStatics&) = delete;

private:
    // The six per-stage resolutions, restored one for one from the matching FeatureExtractor
    // statics.
    Resolution m_handFilterRes, m_bodySegmentationRes, m_bodySegmentationUpscaledRes, m_bodyPartDetectorRes,
        m_legTrackerRes, m_torsoSegmentationRes;
    bool m_autoCalibrate;
    int m_calibrationPoseFrameCountThreshold;
    bool m_computePoseBeforeCalibration, m_strictCalibrationPose, m_autoBodyParameters;
    int m_psiPoseDetectorNoDetectionThreshold, m_calibrationEventNoDetectionThreshold, m_crossedLegsMethod;
    bool m_disableCrossedLegsHysteresisWhenLegRaised, m_useFixedLengthSkeleton, m_useSkeletonPostProcessing,
        m_useLinearPrediction, m_runLBSEveryFrame, m_preferLBSOutput;
    // Typed to match the candidates' squared distance thresholds, so copying them in and out never
    // converts the value.
    int32_t m_headDistance, m_handDistance, m_footDistance;
    int m_historyLength;
    float m_overrideHeight;
    bool m_useFMM;
};

// Tests that need the real stages use a different subclass; this one replaces every overridden
// step with a name recorder.
class FeatureExtractorProbe : public FeatureExtractor {
public:
    using FeatureExtractor::FeatureExtractor;

    // Members and steps the tests reach.
    using FeatureExtractor::CalibrationStarted;
    using FeatureExtractor::CreateEvent;
    using FeatureExtractor::ResetTracking;
    using FeatureExtractor::SendCalibrationStatusEvent;
    using FeatureExtractor::m_bestPose;
    using FeatureExtractor::m_bodyParametersFinal;
    using FeatureExtractor::m_calibrating;
    using FeatureExtractor::m_calibrationCounter;
    using FeatureExtractor::m_calibrationRequested;
    using FeatureExtractor::m_candidates;
    using FeatureExtractor::m_firstParameterRead;
    using FeatureExtractor::m_havePreviousPose;
    using FeatureExtractor::m_lbsPass;
    using FeatureExtractor::m_poseReported;
    using FeatureExtractor::m_poseSmoother;
    using FeatureExtractor::m_poseTrackerState;
    using FeatureExtractor::m_torsoModelPending;
    using FeatureExtractor::m_validator;
    using FeatureExtractor::m_windowedPoseOptimizer;
    using FeatureExtractor::bodyPartDetectionRate;
    using FeatureExtractor::framesToDecideIfHuman;
    using FeatureExtractor::icpTypeStep1;
    using FeatureExtractor::icpTypeStep2;
    using FeatureExtractor::legUncrossingScoreThreshold;
    using FeatureExtractor::legUncrossingScoreThresholdLog;
    using FeatureExtractor::minLegalHandHeadDistanceRW;
    using FeatureExtractor::minLegalHandHeadDistanceRWSquared;
    using FeatureExtractor::temporalJumpPenaltyFactor;
    using FeatureExtractor::temporalJumpPenaltyFactorLog;
    using FeatureExtractor::useValidation;

    // The steps Run called, by name, in order.
    std::vector<std::string> steps;

    // Every setting of sections "FeatureExtractor" and "LBS": the
    // process-wide ones, the candidates' distances, this extractor's own.
    std::string PrintedSettings() const {
        std::ostringstream out;
        // Nine significant digits are enough to print every float exactly, so two settings that
        // differ only in a late decimal place still give different strings.
        out.precision(9);
        // Booleans print as 0 or 1 because boolalpha is never set, and the " | " separators split
        // the text into groups so a value shifted into a neighbouring group changes the string.
        out << handFilterRes << ' ' << bodySegmentationRes << ' ' << bodySegmentationUpscaledRes << ' '
            << bodyPartDetectorRes << ' ' << legTrackerRes << ' ' << torsoSegmentationRes << ' ' << autoCalibrate
            << ' ' << calibrationPoseFrameCountThreshold << ' ' << computePoseBeforeCalibration << ' '
            << strictCalibrationPose << ' ' << autoBodyParameters << ' ' << psiPoseDetectorNoDetectionThreshold << ' '
            << calibrationEventNoDetectionThreshold << ' ' << crossedLegsMethod << ' '
            << disableCrossedLegsHysteresisWhenLegRaised << ' ' << useFixedLengthSkeleton << ' '
            << useSkeletonPostProcessing << ' ' << useLinearPrediction << " | "
            << HeadCandidate::sameCandidateDistanceThresholdRWSquared << ' '
            << HandCandidate::sameCandidateDistanceThresholdRWSquared << ' '
            << FootCandidate::sameCandidateDistanceThresholdRWSquared << " | " << lowerArmOverlapThresholdRW << ' '
            << lowerLegOverlapThresholdRW << ' ' << useTrackedCandidates << ' ' << useTrackedHandCandidates << ' '
            << useTrackedFootCandidates << ' ' << useOtherSideTrackedFootCandidates << ' ' << allowSimilarCandidates
            << ' ' << allowSimilarCandidatesToTrackedOnes << ' ' << transformTrackedCandidatesToNewTorsoFrame << ' '
            << addExtremePointsToDepthMapPointSamples << ' ' << addSegmentMidpointsToDepthMapPointSamples << ' '
            << addDownsampledDepthToDepthMapPointSamples << ' ' << depthMapPointSamplesAboveCOMOnly << ' '
            << useMedialAxisForExtremes << ' ' << addMedialAxisHandCandidates << ' ' << addMedialAxisFootCandidates
            << ' ' << addMedialAxisFootCandidates2 << ' ' << addLegDetector2Candidates << ' '
            << addLegDetector3Candidates << ' ' << usePoseSimilarityScore << ' ' << reallyTrackArms << ' '
            << reallyTrackLegs << ' ' << handCandidateTrackingDistanceThresholdRW << ' '
            << footCandidateTrackingDistanceThresholdRW << ' ' << useOptimizedPose << ' '
            << alwaysUseTorsoDetectorCandidate << ' ' << keepInvalidTrackedHead << ' ' << keepInvalidTrackedHand << ' '
            << keepInvalidTrackedFoot << ' ' << computeSampledTorsoCandidates << ' ' << addSampledTorsoCandidates << ' '
            << addTorsoCandidateFromFitting << ' ' << addTorsoCandidateFromOptimization << ' ' << backfacingTorsoFix
            << ' ' << upsidedownTorsoFix << ' ' << runTorsoSegmentation << ' ' << torsoSegmentationThreshold << ' '
            << minLegalHandHeadDistanceRW << ' ' << minLegalHandHeadDistanceRWSquared << ' ' << alwaysRunCalibration
            << ' ' << bodyPartDetectionRate << ' ' << allowMissingArms << ' ' << allowMissingLegs << ' '
            << allowMissingLimbsAsLastResortOnly << ' ' << partialModelLegHeuristic << ' ' << useWindowedPoseOptimizer
            << ' ' << temporalJumpPenaltyFactor << ' ' << legUncrossingScoreThreshold << ' '
            << temporalJumpPenaltyFactorLog << ' ' << legUncrossingScoreThresholdLog << ' '
            << addICPRotationTestSamples << ' ' << addICPIntermediateTorsoSamples << ' ' << staggeredICP << ' '
            << ToString(icpTypeStep1) << ' ' << ToString(icpTypeStep2) << ' ' << useShoulderJointLimits << ' '
            << useHipJointLimits << ' ' << forceCrossedLegs << ' ' << Calibration::s_overrideHeight << " |";
        // Each threshold is written with a leading space, so the number of thresholds shows in the
        // text: thresholds {3, 8} print "| 3 8 |" and an empty list prints "| |".
        for (int threshold : edgeThresholds) {
            out << ' ' << threshold;
        }
        // The final group holds settings read per instance, including the LBS flags, so a test can
        // see whether the "LBS" section was applied.
        out << " | " << buildTorsoModelEveryFrame << ' ' << framesToDecideIfHuman << ' ' << useValidation << ' '
            << saveTorsoModel << ' ' << m_runLBSEveryFrame << ' ' << m_preferLBSOutput;
        // Built fresh on every call; no state is cached, so calling it after ReadParameters shows
        // the new values.
        return out.str();
    }

protected:
    // Each override only records its name and returns; it never calls the base step, so the
    // extractor's candidates, poses and calibration state are left unchanged by that step.
    void ApplyLBS(SensorTime, int) override { steps.push_back("ApplyLBS"); }
    void RunCalibrationStage1(int, SensorTime) override { steps.push_back("RunCalibrationStage1"); }
    void RunPoseIndependentComputations(int) override { steps.push_back("RunPoseIndependentComputations"); }
    // The input pose is ignored; only the fact of the call and its place in the order are kept.
    void CalibrationStage2FromInputPose(const LBSOutputData&, int, SensorTime) override {
        steps.push_back("CalibrationStage2FromInputPose");
    }
    void RunPoseDependentComputations(SensorTime, int) override { steps.push_back("RunPoseDependentComputations"); }
    void RunDetectors(int, int) override { steps.push_back("RunDetectors"); }
    void CalibrationStage2(int, SensorTime) override { steps.push_back("CalibrationStage2"); }
    void ComputeBestFitTorso(int, SensorTime, int) override { steps.push_back("ComputeBestFitTorso"); }
    void UpdateLimbStateUsingTrackedTorso() override { steps.push_back("UpdateLimbStateUsingTrackedTorso"); }
    void GetTorsoCandidates(SensorTime) override { steps.push_back("GetTorsoCandidates"); }
    void BuildPartialPoses() override { steps.push_back("BuildPartialPoses"); }
    void BuildPoseCandidates(SensorTime) override { steps.push_back("BuildPoseCandidates"); }
    void SelectBestPose() override { steps.push_back("SelectBestPose"); }
    // The two post-processing variants record different names, so a test can tell which path a
    // frame took.
    void PosePostProcessingLBS(SensorTime) override { steps.push_back("PosePostProcessingLBS"); }
    void PosePostProcessing(SensorTime) override { steps.push_back("PosePostProcessing"); }
    // The pose passed in is never read, so a test can hand any pose without affecting what is
    // recorded.
    void RunPoseValidator(const PoseWithOrientations&, int) override { steps.push_back("RunPoseValidator"); }
    void ConfidencePostProcessing(PoseWithOrientations&) override { steps.push_back("ConfidencePostProcessing"); }
    // Recorded like the others, so a test can check whether pose detection was reached at all and
    // where it falls in the order.
    void RunPoseDetection() override { steps.push_back("RunPoseDetection"); }
};

}  // namespace skeleton_test
