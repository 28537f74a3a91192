// The feature extractor's life: construction and binding of its components,
// modes and controls, resets and events.

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"

#include <climits>

#include "FullBodySkeleton/FeatureExtractor/Globals.h"
#include "LearnedSkeleton/LBSEngine.h"
#include "NACommon/NACommonData.h"

// With these defaults the user tracker reports the fixed-length skeleton, because
// useSkeletonPostProcessing starts true; the smoothed pose is reported only once both of the first
// two switches are cleared.
bool FeatureExtractor::useFixedLengthSkeleton = false;
bool FeatureExtractor::useSkeletonPostProcessing = true;
bool FeatureExtractor::usePoseSmoother = true;
float FeatureExtractor::smoothingFactor = 0.5f;

namespace {

// The construction mode, which is no mode: the closing reset takes the
// mode-change path into stopped.
constexpr FeatureExtractor::Mode kNoMode = static_cast<FeatureExtractor::Mode>(3);

}  // namespace

// Several members take references to members declared before them (body parameters, motion model,
// calibration, edges, pose scoring). m_frameId and m_lastFrameId start at INT_MAX, the same "no
// frame" value that ResetStateData restores.
FeatureExtractor::FeatureExtractor(NACommonData* commonData, MultiResDepthMapContainer& containers,
                                   const SceneAnalyzer* sceneAnalyzer, FeatureExtractorSharedData& sharedData,
                                   int userId, LBSEngine* engine, const std::string& configurationDir,
                                   const std::string& /*iniPath*/)
    : m_trackingState(TRACKING_RESET),
      m_mode(kNoMode),
      m_poseDetection(false),
      m_poseReported(false),
      m_lastInPoseFrame(-1),
      m_calibrating(false),
      m_lastCalibrationPoseFrame(-1),
      m_containers(containers),
      m_sharedData(sharedData),
      m_sceneAnalyzer(sceneAnalyzer),
      m_commonData(commonData),
      m_firstParameterRead(true),
      m_frameId(INT_MAX),
      m_timestamp(SensorTime::InvalidTime()),
      m_lastFrameId(INT_MAX),
      m_lastTimestamp(SensorTime::InvalidTime()),
      m_calibrationRequested(false),
      m_calibrationCounter(0),
      m_bodyParametersFinal(false),
      m_torsoModelPending(false),
      m_loadCalibrationPending(false),
      m_edges(QQVGA),
      m_calibration(QQVGA),
      m_lbsFrameCount(0),
      m_largestFrameIdSeen(-1),
      m_startingHuman(false),
      m_userInfo(m_bodyParameters, m_motionModel, userId),
      m_handFilter(sharedData.m_distanceFromEdges),
      m_medialAxis(sharedData.m_distanceFromEdges),
      m_bodyPartDetector(commonData, m_bodyParameters, m_handFilter, m_medialAxis, userId),
      m_torsoDetector(m_bodyParameters, m_handFilter),
      m_legDetector3(m_calibration, m_edges, sharedData.m_hipLimits),
      m_headTracker(commonData),
      m_trackedTorsoValid{false, false},
      m_trackedHeadValid(false),
      m_trackedHandValid{false, false},
      m_trackedFootValid{false, false},
      m_poseScoring(m_bodyParameters, &m_torsoFitting),
      m_havePreviousPose(false),
      m_bestPose(nullptr),
      m_windowedPoseOptimizer(m_poseScoring),
      m_torsoModelCreator(commonData),
      m_torsoFitting(m_bodyParameters),
      m_haveFittedTorso(false),
      m_fixedSkeleton(m_bodyParameters),
      m_fixedSkeleton2(m_bodyParameters),
      m_referenceSkeleton(m_bodyParameters),
      m_movementPredictor(PREDICTION_METHOD_LINEAR, PREDICTION_MODE_DEFAULT, 3, 1),
      m_collectDetectedCandidates(false),
      m_lbsEnabled(false),
      m_lbsPass(false),
      m_tooNear(true),
      m_bodySegmentation(configurationDir + "\\Algo") {
    // The edge detectors need the hub's QQVGA conversions, which a driver
    // that was never set up does not have; its users then read no depth.
    if (commonData != nullptr && commonData->m_pWorldPointConverters[QQVGA] != nullptr &&
        commonData->m_pDepthToShift != nullptr) {
        // The ridges run on the hybrid map: its tables, and walls of one
        // hybrid step.
        RidgesConfiguration ridges;
        ridges.chainThreshold = 3;
        ridges.ridgeDepth = 20;
        ridges.wallStep = commonData->m_nHybridDepthWindow;
        m_ridges.Initialize(ridges, g_nXRes[QQVGA], g_nYRes[QQVGA], commonData->m_pWorldPointConverters[QQVGA],
                            commonData->m_pHybridToDepth, commonData->m_pHybridToShift);
        m_edges.Initialize(commonData);
    }
    // This runs even when the branch above was skipped, so the calibration is bound to m_edges
    // whether or not they were initialized; commonData may be null here.
    m_calibration.Initialize(commonData, userId, m_edges);

    m_detectorRecords.EnsureCapacity(kDetectorRecordCapacity);
    m_partialPoses.EnsureCapacity(PoseCandidateArrays::kPartCapacity);
    m_sampledTorsoCandidates.EnsureCapacity(PoseCandidateArrays::kPartCapacity);

    // Only with an engine does m_lbsEnabled become true, and it is never changed elsewhere in this
    // file, so the estimator branches of the control calls below are fixed for the extractor's
    // life.
    if (engine != nullptr) {
        m_lbs.reset(new LBS(engine));
        m_lbsEnabled = true;
        m_lbs->Initialize(engine->patch_count, engine->search_checks);
        m_lbs->smoothing_on = true;
        m_lbs->stabilising_on = true;
    }
    // This is the identity at the origin, the same value ResetFlags gives it at every frame.
    m_fittedFrame = Frame3D<float>();
    // Because m_mode is still kNoMode, Reset's SetMode(MODE_STOPPED) gets past its equality test
    // and resets tracking a second time. IsCalibrating is false then (m_calibrating false,
    // m_lbsPass false), so no calibration-ended event is raised.
    Reset();
}

FeatureExtractor::~FeatureExtractor() = default;

// This returns false at the first level that is invalid or lacks a depth map or converter; an
// empty list gives true.
bool FeatureExtractor::HasDepthLevels(std::initializer_list<Resolution> levels) const {
    for (Resolution level : levels) {
        if (!IsValidResolution(level) || m_containers[level].depthMap == nullptr ||
            m_containers[level].converter == nullptr) {
            return false;
        }
    }
    return true;
}

// ---- Modes and controls ----

void FeatureExtractor::SetMode(Mode mode) {
    // Setting the current mode again does nothing, so no reset or event is repeated.
    if (mode == m_mode) {
        return;
    }
    m_mode = mode;
    // Only calibrating and stopped reset the tracking; entering MODE_TRACKING keeps the previous
    // pose and the trackers.
    if (mode == MODE_CALIBRATING || mode == MODE_STOPPED) {
        ResetTracking();
        // ResetTracking touches neither m_calibrating nor m_lbsPass, so a running calibration
        // still ends here as failed. The status -1 makes CalibrationEnded report the record's own
        // status.
        if (mode == MODE_STOPPED && IsCalibrating()) {
            CalibrationEnded(false, -1);
        }
    }
}

// With the estimator, an uncalibrated user gets its calibration pass and a calibrated user has it
// switched off. The output confidence is zeroed on every call, even when the extractor is already
// tracking.
bool FeatureExtractor::StartTracking() {
    if (m_lbsEnabled) {
        m_lbsPass = !IsCalibrated();
    }
    SetMode(MODE_TRACKING);
    SetOutputConfidence(0);
    return true;
}

// m_lbsPass is cleared before SetMode, so the estimator's pass no longer counts as calibrating and
// stopping raises no calibration-ended event for it. The smoother is reset even when the mode is
// already stopped.
bool FeatureExtractor::StopTracking() {
    if (m_lbsEnabled) {
        m_lbsPass = false;
    }
    m_poseSmoother.ResetValidity();
    SetMode(MODE_STOPPED);
    return true;
}

void FeatureExtractor::StartPoseDetection(DetectablePose pose) {
    // A start while already detecting keeps m_poseReported, so a pose that was already reported is
    // not reported again.
    if (pose == POSE_PSI && !m_poseDetection) {
        m_poseDetection = true;
        m_poseReported = false;
    }
}

void FeatureExtractor::StopPoseDetection(DetectablePose pose) {
    if (pose == POSE_PSI) {
        m_poseDetection = false;
    }
}

bool FeatureExtractor::IsDetectingPose(DetectablePose pose) const { return pose == POSE_PSI && m_poseDetection; }

bool FeatureExtractor::RequestCalibration() {
    if (m_lbsEnabled && !IsStartingHuman()) {
        m_lbsPass = true;
        CalibrationStarted();
        return true;
    }
    // With the estimator this branch is never taken, so a starting human falls through to the
    // success event below.
    if (!m_lbsEnabled && !IsCalibrated()) {
        SetMode(MODE_CALIBRATING);
        return true;
    }
    // This is reached with the estimator once the user is a starting human, or without it when the
    // user is already calibrated. Each gives an immediate success carrying the record's status.
    CalibrationEnded(true, -1);
    return true;
}

bool FeatureExtractor::AbortCalibration() {
    // Aborting the estimator's pass wipes the calibration, frame and estimator data and stops the
    // extractor, not just the tracking.
    if (m_lbsEnabled && IsCalibrating()) {
        ResetExistingUser();
        return true;
    }
    // When the mode is already stopped, SetMode returns early and no calibration-ended event is
    // raised; the tracking is reset in every case.
    if (!m_lbsEnabled && IsCalibrating()) {
        SetMode(MODE_STOPPED);
    }
    ResetTracking();
    return true;
}

bool FeatureExtractor::IsCalibrating() const {
    // For example, with validation off IsStartingHuman is always true, so the estimator's pass
    // never counts as calibrating.
    return m_lbsEnabled ? m_lbsPass && !IsStartingHuman() : m_calibrating;
}

bool FeatureExtractor::IsStartingHuman() const { return !useValidation || m_startingHuman; }

bool FeatureExtractor::IsNormalHuman() const { return !useValidation || m_validator.IsNormalHuman(); }

bool FeatureExtractor::IsStartingHumanThisFrame(int frameId) const {
    if (!useValidation) {
        return true;
    }
    // A frameId of -1 skips the relevant-frame check.
    return (frameId == -1 || m_validator.IsRelevantFrame(frameId)) && m_validator.IsStartingHuman();
}

bool FeatureExtractor::NeedToComputeFeatures() const {
    if (m_mode == MODE_STOPPED) {
        return false;
    }
    if (!computePoseBeforeCalibration && !m_bodyParametersFinal) {
        return false;
    }
    // With both process-wide estimator switches set, features are never computed, whatever the
    // mode.
    return !(m_runLBSEveryFrame && m_preferLBSOutput);
}

void FeatureExtractor::SetSmoothingFactor(float factor) {
    // Not a number counts as below 0.
    if (!(factor >= 0)) {
        // For example, -0.3 and NaN become 0, and 1.7 becomes 1 below.
        factor = 0;
    }
    if (factor > 1) {
        factor = 1;
    }
    m_poseSmoother.smoothingFactor = factor;
}

// This changes neither the mode nor raises an event. Clearing m_bodyParametersFinal stops
// NeedToComputeFeatures unless computePoseBeforeCalibration is set.
void FeatureExtractor::CalibrateUser() {
    CalibrationInfo& info = m_bodyParameters.calibrationInfo;
    info.calibrated = false;
    info.calibrationFrame = -1;
    info.calibrationTime = SensorTime(0);
    info.calibrationContext.resolution = INVALID;
    info.status = 0;
    m_calibrationRequested = true;
    m_calibrationCounter = 0;
    m_bodyParametersFinal = false;
}

// ---- Resets ----

void FeatureExtractor::ResetFlags() {
    // Only this frame's part candidates and flags are cleared; the pose candidates and their
    // ranking survive until ResetTracking.
    m_candidates.torsos.Clear();
    m_candidates.heads.Clear();
    m_candidates.hands.Clear();
    m_candidates.feet.Clear();
    m_extremePoints.Clear();
    m_detectorRecords.Clear();
    for (Side side : {L, R}) {
        m_trackedTorsoValid[side] = false;
        m_trackedHandValid[side] = false;
        m_trackedFootValid[side] = false;
    }
    m_trackedHeadValid = false;
    m_fittedFrame = Frame3D<float>();
    m_pointCorrespondences.Clear();
    m_haveFittedTorso = false;
    m_sampledTorsoCandidates.Clear();
}

void FeatureExtractor::ResetTracking() {
    m_trackingState = TRACKING_RESET;
    m_havePreviousPose = false;
    // This is cleared because it points into m_candidates.poses, which is emptied below.
    m_bestPose = nullptr;
    m_windowedPoseOptimizer.Reset();
    m_poseSmoother.ResetValidity();
    m_motionModel.Reset();
    m_poseTrackerState.facingDirection = PoseTrackerState::FACING;
    m_armTracker.Reset();
    m_legTracker.Reset();
    // The floor correction goes on from nothing of the last person's legs;
    // the orientations it turned are still put back at the next update.
    m_legsAboveFloor.Reset();
    m_stateMachine.reservedFlag = false;
    m_stateMachine.headOutOfFrame = false;
    m_stateMachine.headTracked = false;
    m_stateMachine.headLostOutOfFrame = false;
    m_stateMachine.headLost = false;
    m_candidates.poses.Clear();
    m_candidates.ranked.Clear();
    m_validator.ResetHistories();
    DebugTrace() << "ResetTracking()" << std::endl;
}

// Clearing m_calibrating here without an event means that, without the estimator, the
// SetMode(MODE_STOPPED) that follows in both resets ends no calibration.
void FeatureExtractor::ResetStateData() {
    m_frameId = INT_MAX;
    m_lastFrameId = INT_MAX;
    m_timestamp = SensorTime::InvalidTime();
    m_lastTimestamp = SensorTime::InvalidTime();
    m_poseReported = false;
    m_calibrating = false;
}

void FeatureExtractor::ResetExistingUser() {
    ResetTracking();
    ResetCalibrationData();
    ResetStateData();
    ResetLBSData();
    SetMode(MODE_STOPPED);
}

void FeatureExtractor::Reset() {
    ResetTracking();
    ResetCalibrationData();
    ResetStateData();
    ResetLBSData();
    SetMode(MODE_STOPPED);
    // This line is the only difference from ResetExistingUser, which keeps pose detection running.
    m_poseDetection = false;
}

// ---- Events ----

NAEvent FeatureExtractor::CreateEvent(FeatureExtractorEvent::SpecificEventType type) const {
    NAEvent event(NAEvent::USER);
    event.user.userId = m_userInfo.userId;
    event.user.eventType = type;
    // Before any update m_frameId is INT_MAX, so the event carries 2147483647 and an invalid
    // timestamp.
    event.user.frameId = static_cast<uint32_t>(m_frameId);
    event.user.timestamp = m_timestamp;
    return event;
}

void FeatureExtractor::CalibrationStarted() {
    // This is set in both modes, but only the non-estimator path reads it for IsCalibrating.
    m_calibrating = true;
    m_sharedData.GenerateEvent(CreateEvent(FeatureExtractorEvent::CALIBRATION_STARTED));
}

void FeatureExtractor::SendCalibrationStatusEvent() {
    NAEvent event = CreateEvent(FeatureExtractorEvent::CALIBRATION_STATUS);
    event.user.calibrationStatus = m_bodyParameters.calibrationInfo.status;
    m_sharedData.GenerateEvent(event);
}

void FeatureExtractor::CalibrationEnded(bool success, int32_t status) {
    // For example, CalibrationEnded(false, -1) with a record status of 5 reports 5; any other
    // status is passed through unchanged.
    const int32_t reported = status == -1 ? m_bodyParameters.calibrationInfo.status : status;
    // Any pending asynchronous torso-model build is cancelled, so a finished calibration never
    // waits on it.
    m_torsoModelCreator.ResetAsync();
    m_torsoModelPending = false;
    m_calibrating = false;
    NAEvent event = CreateEvent(FeatureExtractorEvent::CALIBRATION_ENDED);
    event.user.calibrationStatus = reported;
    event.user.calibrationSuccess = success;
    m_sharedData.GenerateEvent(event);
}
