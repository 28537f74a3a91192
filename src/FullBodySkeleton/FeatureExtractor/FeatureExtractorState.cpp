// The feature extractor's tracking snapshot, saved and restored by one
// routine through the driver's multi-user state stream.

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "OSLayer/XnLog.h"
#include "QuorLibrary/Utilities/Serialization.h"

namespace {

bool StreamFailed(IOStreamWrapper& stream) {
    return stream.IsReading() ? stream.GetInternalIStream().fail() : stream.GetInternalOStream().fail();
}

}  // namespace

bool FeatureExtractor::ReadOrWriteState(IOStreamWrapper& stream) {
    const bool reading = stream.IsReading();
    // Restored into copies first where a value out of range would make the
    // extractor unsound: the enumerations and the best pose's index.
    TrackingState trackingState = m_trackingState;
    Mode mode = m_mode;
    PoseTrackerState::FacingDirection facing = m_poseTrackerState.facingDirection;
    const Mode previousMode = m_mode;
    const int previousLastFrameId = m_lastFrameId;
    const SensorTime previousLastTimestamp = m_lastTimestamp;

    ReadOrWriteBinary(stream, trackingState);
    ReadOrWriteBinary(stream, mode);
    m_motionModel.ReadOrWrite(stream);
    m_headTracker.ReadOrWriteState(stream);
    m_armTracker.ReadOrWriteState(stream);
    m_legTracker.ReadOrWriteState(stream);
    ReadOrWriteBinary(stream, facing);
    m_stateMachine.ReadOrWrite(stream);
    if (reading) {
        // The ranking points into the candidates, which are read afresh.
        m_candidates.ranked.Clear();
        m_bestPose = nullptr;
    }
    ReadOrWriteBinaryObjArray(stream, m_candidates.poses);
    int32_t bestIndex = -1;
    if (!reading && m_bestPose != nullptr) {
        const std::ptrdiff_t index = m_bestPose - m_candidates.poses.Data();
        if (index >= 0 && index < m_candidates.poses.Size()) {
            bestIndex = static_cast<int32_t>(index);
        }
    }
    ReadOrWriteBinary(stream, bestIndex);
    m_windowedPoseOptimizer.ReadOrWrite(stream);
    m_poseSmoother.smoothed.ReadOrWrite(stream);
    m_outputPose.ReadOrWrite(stream);
    ReadOrWriteBinary(stream, m_lastFrameId);
    ReadOrWriteBinary(stream, m_lastTimestamp);

    if (!reading) {
        return !StreamFailed(stream);
    }
    m_candidates.poses.EnsureCapacity(PoseCandidateArrays::kPoseAndLimbCapacity);
    const bool sound = !StreamFailed(stream) && trackingState >= TRACKING_RESET && trackingState <= TRACKING_NO_POSE &&
                       mode >= MODE_TRACKING && mode <= MODE_STOPPED && facing >= PoseTrackerState::FACING &&
                       facing <= PoseTrackerState::FACING_AWAY && bestIndex < m_candidates.poses.Size();
    if (!sound) {
        xnLogError(XN_LOG_MASK_ALL, "FeatureExtractor: user %d: the tracking snapshot is cut short or out of range",
                   m_userInfo.userId);
        stream.GetInternalIStream().setstate(std::ios::failbit);
        // What was restored is partly new, partly old: start tracking
        // afresh, in the mode and frame the extractor had.
        ResetTracking();
        m_mode = previousMode;
        m_lastFrameId = previousLastFrameId;
        m_lastTimestamp = previousLastTimestamp;
        return false;
    }
    m_trackingState = trackingState;
    m_mode = mode;
    m_poseTrackerState.facingDirection = facing;
    m_bestPose = bestIndex >= 0 ? &m_candidates.poses[bestIndex] : nullptr;
    m_poseDetection = false;
    m_calibrationRequested = false;
    m_calibrationCounter = 0;
    m_bodyParametersFinal = true;
    m_torsoModelPending = false;
    m_poseReported = false;
    m_calibrating = false;
    return true;
}
