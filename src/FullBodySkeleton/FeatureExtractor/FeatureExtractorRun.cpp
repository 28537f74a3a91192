// The feature extractor's frame: the update around the stage sequence, and
// the stages in their fixed order. A stage that reads depth runs only when
// the containers hold the levels it reads: a driver without a stream has
// none.

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/Globals.h"

void FeatureExtractor::Update(int frameId, SensorTime timestamp, int index) {
    m_frameId = frameId;
    m_timestamp = timestamp;
    // Cleared at the start of every frame, so a calibration status from the previous frame does
    // not carry over unless this frame's stages set it again.
    m_bodyParameters.calibrationInfo.status = 0;
    DebugTrace() << "FeatureExtractor::Update Frame " << frameId << std::endl
                 << "===========================" << std::endl;

    Run(frameId, timestamp, index);

    // The calibration status event goes out only while the extractor is not stopped, is still
    // uncalibrated, is not waiting on a torso model, and is calibrating.
    if (m_mode != MODE_STOPPED && !IsCalibrated() && !m_torsoModelPending && IsCalibrating()) {
        SendCalibrationStatusEvent();
    }
    if (m_poseDetection) {
        RunPoseDetection();
    }
    // The tracking state changes only in tracking mode. In other modes it keeps whatever value it
    // last had.
    if (m_mode == MODE_TRACKING) {
        m_trackingState = m_bestPose != nullptr ? TRACKING_POSE : TRACKING_NO_POSE;
    }
    DebugTrace() << "UserInfo.com          = " << m_userInfo.com << std::endl
                 << "UserInfo.depthBounds  = " << m_userInfo.depthBounds << std::endl
                 << "UserInfo.boundsPix[1] = " << m_userInfo.boundsPix[1] << std::endl
                 << "UserInfo.boundsPix[2] = " << m_userInfo.boundsPix[2] << std::endl
                 << "UserInfo.boundsPix[3] = " << m_userInfo.boundsPix[3] << std::endl
                 << "UserInfo.boundsRW     = " << m_userInfo.boundsRW << std::endl
                 << "===========================" << std::endl;
    // Stored only after Run, so the stages of this frame can still compare m_frameId and
    // m_timestamp with the previous frame's values.
    m_lastFrameId = m_frameId;
    m_lastTimestamp = m_timestamp;
}

void FeatureExtractor::Run(int frameId, SensorTime timestamp, int index) {
    // The learned estimator reads the label level; the calibration the
    // edges' level (QQVGA) and the hand filter's; the features every
    // component level.
    const bool labelLevel = HasDepthLevels({m_containers.labelLevel});
    const bool calibrationLevels = HasDepthLevels({QQVGA, handFilterRes});
    // The feature levels include the calibration levels, so feature computation never runs in a
    // frame where calibration stage 1 was skipped.
    const bool featureLevels =
        calibrationLevels && HasDepthLevels({bodyPartDetectorRes, bodySegmentationRes, bodySegmentationUpscaledRes,
                                                legTrackerRes, torsoSegmentationRes, m_containers.labelLevel});

    // The learned estimator runs before ResetFlags and every other stage, and only when the label
    // level is present.
    if (m_lbs != nullptr && labelLevel) {
        ApplyLBS(timestamp, frameId);
    }
    ResetFlags();
    if (calibrationLevels) {
        RunCalibrationStage1(frameId, timestamp);
    }
    if (NeedToComputeFeatures() && featureLevels) {
        RunPoseIndependentComputations(index);
        // During an LBS pass, calibration stage 2 takes the estimator's output here, before the
        // pose-dependent computations. Otherwise the regular stage 2 runs below, after the
        // detectors and the state update.
        if (m_lbsPass) {
            CalibrationStage2FromInputPose(m_lbsOutput, frameId, timestamp);
        }
        RunPoseDependentComputations(timestamp, index);
        RunDetectors(frameId, index);
        // The pose selected in the previous frame: the best pose is not yet
        // replaced in this one.
        const Pose noPose;
        // Without a previous pose, the state machine gets a default-constructed pose.
        const bool previous = m_havePreviousPose && m_bestPose != nullptr;
        m_stateMachine.UpdateStatesBeforeFrame(m_havePreviousPose, previous ? m_bestPose->pose : noPose, m_containers,
                                               m_userInfo, m_bodyParameters, m_candidates.heads);
        if (!m_lbsPass) {
            CalibrationStage2(frameId, timestamp);
        }
        // Poses are built only in tracking mode with a valid torso model, and only once calibrated
        // unless computePoseBeforeCalibration allows it earlier.
        if (m_mode == MODE_TRACKING && (IsCalibrated() || computePoseBeforeCalibration) &&
            m_bodyParameters.torsoModel.valid) {
            ComputeBestFitTorso(frameId, timestamp, index);
            UpdateLimbStateUsingTrackedTorso();
            GetTorsoCandidates(timestamp);
            BuildPartialPoses();
            BuildPoseCandidates(timestamp);
            SelectBestPose();
            if (m_lbsPass) {
                m_lbsOutput.trackerPose = m_bestPose != nullptr;
                // Once the tracker finds a pose and LBS is not forced every frame, the LBS pass
                // ends. This frame's post-processing below then already takes the regular path.
                if (m_bestPose != nullptr && !m_runLBSEveryFrame) {
                    m_lbsPass = false;
                }
            }
        }
    }
    if (m_bestPose != nullptr) {
        m_stateMachine.UpdateHeadAfterFrame(m_bestPose->pose, m_bestPose->head, m_bodyParameters);
    }
    // Post-processing runs every frame, even when no depth level was present.
    if (m_lbsPass) {
        PosePostProcessingLBS(timestamp);
    } else {
        PosePostProcessing(timestamp);
    }
    DebugTrace() << "ARM TRACKER" << '\n' << m_armTracker.GetInfo(false) << std::endl
                 << "LEG TRACKER" << '\n' << m_legTracker.GetInfo(false) << std::endl;
    // The validator runs only during an LBS pass with validation on and the label level present.
    if (m_lbsPass && useValidation && labelLevel) {
        RunPoseValidator(m_outputPose, frameId);
    }
    // Runs last, so its zeroing of confidences overrides whatever post-processing set.
    ConfidencePostProcessing(m_outputPose);
}
