// Calibration by the calibration pose: the calibration component's pose and
// height, the body dimensions made final, the torso model's extraction, the
// pose events for the application, and saving and loading a calibration.

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/Globals.h"
#include "NACommon/NACommonData.h"
#include "OSLayer/XnLog.h"
#include "QuorLibrary/Utilities/FileReplacement.h"
#include "QuorLibrary/Utilities/FileUtilities.h"

namespace {

// The pose-status event's value: the first of bits 1, 2, 4 that is set, 4
// for any other bit, 0 for none.
int32_t PoseStatus(int32_t bits) {
    if (bits & CalibrationInfo::kNoUserDepth) {
        return 1;
    }
    if (bits & CalibrationInfo::kTouchesTop) {
        return 2;
    }
    if (bits & CalibrationInfo::kTouchesSide) {
        return 3;
    }
    return bits != 0 ? 4 : 0;
}

}  // namespace

void FeatureExtractor::RunCalibrationStage1(int frameId, SensorTime timestamp) {
    if (m_lbsPass && m_lbs != nullptr && m_lbs->output_valid) {
        CalibrationStage1FromInputPose(&m_lbsOutput);
        if (!IsCalibrated() && !m_bodyParameters.torsoModel.valid) {
            ImproveBodyParameters(&m_lbsOutput, m_bodyParameters, m_lbs.get());
        }
    }
    if (CalibrationRunCondition()) {
        EdgesUpdate();
    }
    CalibrationStage1(frameId, timestamp);
}

bool FeatureExtractor::CalibrationRunCondition() const {
    return alwaysRunCalibration || m_poseDetection ||
           (m_mode != MODE_STOPPED && !IsCalibrated() && !m_torsoModelPending && !m_lbsEnabled);
}

void FeatureExtractor::CalibrationStage1(int frameId, SensorTime /*timestamp*/) {
    CalibrationInfo& info = m_bodyParameters.calibrationInfo;
    // The component measures with the hub's conversions, which a driver that
    // was never set up does not have.
    const bool haveConversions = m_commonData != nullptr && m_commonData->m_pWorldPointConverters[QQVGA] != nullptr;
    if (haveConversions && CalibrationRunCondition()) {
        m_calibration.Update(m_containers, m_sceneAnalyzer, m_userInfo, frameId);
        info.status |= static_cast<int32_t>(m_calibration.m_status);
        m_torsoModelCreator.CheckTouchingFOV(m_containers[handFilterRes], m_userInfo, info.status);
    }
    if (m_mode == MODE_STOPPED || IsCalibrated() || m_torsoModelPending || m_lbsEnabled) {
        return;
    }
    if (!m_bodyParameters.torsoModel.valid && computePoseBeforeCalibration) {
        TorsoModelCreator::InitializeDefaultTorsoModel(m_userInfo, m_torsoFitting, m_bodyParameters.torsoModel);
        m_fixedSkeleton.Reinitialize(0);
        m_referenceSkeleton.Reinitialize(1);
    }
    const bool inPose = autoCalibrate ? IsInRelevantCalibrationPose() : m_calibrationRequested;
    if (inPose) {
        if (!IsCalibrating()) {
            CalibrationStarted();
        }
        m_lastCalibrationPoseFrame = frameId;
    } else if (IsCalibrating() && frameId - m_lastCalibrationPoseFrame > calibrationEventNoDetectionThreshold &&
               !m_torsoModelPending) {
        CalibrationEnded(false, -1);
    }
    if (m_bodyParametersFinal) {
        return;
    }
    if (autoBodyParameters) {
        if (!m_calibration.m_calibrated || !IsInRelevantCalibrationPose()) {
            return;
        }
        m_bodyParameters.SetFromCalibration(m_calibration.m_bodyParameters);
        m_bodyParametersFinal = true;
        if (DebugTrace::IsOn()) {
            std::ostringstream print;
            m_bodyParameters.Print(print);
            DebugTrace() << "Body parameters finalized:" << std::endl << print.str();
            WriteCalibrationSummary();
        }
    } else {
        const char* message = "Body parameters finalized from INI";
        if (Calibration::s_overrideHeight > 0) {
            m_calibration.SetBodyParametersFromHeight(Calibration::s_overrideHeight);
            m_bodyParameters.SetFromCalibration(m_calibration.m_bodyParameters);
            message = "Body parameters finalized using OverrideHeight";
        }
        m_bodyParametersFinal = true;
        if (DebugTrace::IsOn()) {
            std::ostringstream print;
            m_bodyParameters.Print(print);
            DebugTrace() << message << std::endl << print.str();
        }
    }
    SaveHeight();
    ResetTracking();
}

bool FeatureExtractor::IsInRelevantCalibrationPose() const {
    if (m_calibration.m_frame != m_frameId) {
        return false;
    }
    if (!(strictCalibrationPose ? m_calibration.m_inStrictPose : m_calibration.m_inPose)) {
        return false;
    }
    return m_torsoModelCreator.IsValidCalibrationPose(m_containers[handFilterRes], m_userInfo);
}

void FeatureExtractor::CalibrationStage2(int frameId, SensorTime timestamp) {
    if (IsCalibrated()) {
        return;
    }
    if (IsInRelevantCalibrationPose()) {
        ++m_calibrationCounter;
    } else {
        m_calibrationCounter = 0;
    }
    const bool extract = m_bodyParametersFinal &&
                         (m_calibrationRequested || m_torsoModelPending ||
                          (autoCalibrate && m_calibrationCounter >= calibrationPoseFrameCountThreshold));
    if (extract) {
        CalibrationInfo& info = m_bodyParameters.calibrationInfo;
        info.status = 0;
        const int result = m_torsoModelCreator.ExtractTorsoSurfaceModelAsync(
            m_containers[handFilterRes], m_userInfo, m_torsoFitting, m_torsoDetector.detectedTorsoMask,
            m_torsoDetector.detectedTorsoBox, m_candidates.heads, frameId, timestamp, m_bodyParameters.torsoModel,
            info, nullptr);
        if (result == TorsoModelCreator::DONE) {
            KeepCalibrationTorso();
            ReinitializeSkeletons();
            SaveHeight();
        }
        m_torsoModelPending = result == TorsoModelCreator::IN_PROGRESS;
    }
    if (IsCalibrating() && IsCalibrated()) {
        if (m_loadCalibrationPending) {
            LoadCalibrationFromFile(m_calibrationFileToLoad);
        }
        CalibrationEnded(true, -1);
    }
}

void FeatureExtractor::ReinitializeSkeletons() {
    m_fixedSkeleton.Reinitialize(FixedSkeleton::T_STYLE);
    m_fixedSkeleton2.Reinitialize(FixedSkeleton::RELAXED_STYLE);
    // A limb that is not seen eases toward the reference skeleton's joints:
    // left as constructed they hold the arms straight out to the sides, so
    // an arm hanging unseen beside the torso would be lifted into a T.
    m_referenceSkeleton.Reinitialize(FixedSkeleton::RELAXED_STYLE);
}

void FeatureExtractor::KeepCalibrationTorso() {
    m_calibrationTorso = TorsoCandidate(m_bodyParameters.calibrationInfo.torsoFrame);
    m_calibrationTorso.source = CANDIDATE_SOURCE_CALIBRATION_TORSO;
    m_calibrationTorso.score = 1.0f;
    m_calibrationTorsoValid = true;
}

void FeatureExtractor::RunPoseDetection() {
    if (m_calibration.m_inStrictPose) {
        if (!m_poseReported) {
            NAEvent event = CreateEvent(FeatureExtractorEvent::POSE_DETECTED);
            event.user.poseId = POSE_PSI;
            event.user.poseStatus = 0;
            m_poseReported = true;
            m_sharedData.GenerateEvent(event);
        }
        m_lastInPoseFrame = m_frameId;
    } else if (m_poseReported && m_frameId - m_lastInPoseFrame > psiPoseDetectorNoDetectionThreshold) {
        m_poseReported = false;
        NAEvent event = CreateEvent(FeatureExtractorEvent::POSE_LOST);
        event.user.poseId = POSE_PSI;
        event.user.poseStatus = 0;
        m_sharedData.GenerateEvent(event);
    }
    NAEvent status = CreateEvent(FeatureExtractorEvent::POSE_STATUS);
    status.user.poseId = POSE_PSI;
    status.user.poseStatus = PoseStatus(m_bodyParameters.calibrationInfo.status);
    m_sharedData.GenerateEvent(status);
}

void FeatureExtractor::ResetCalibrationData() {
    m_bodyParameters.torsoModel.valid = false;
    m_bodyParameters.calibrationInfo.Reset();
    m_bodyParameters.heightSpread = 0;
    m_bodyParameters.calibrationMargin = 0;
    m_bodyParameters.shoulderWidthSpread = 0;
    Pose& output = m_outputPose.pose;
    output.torsoValid = false;
    output.headValid = false;
    for (Side side : {L, R}) {
        output.armValid[side] = false;
        output.legValid[side] = false;
    }
    m_calibrationRequested = false;
    m_calibrationCounter = 0;
    m_bodyParametersFinal = false;
    m_torsoModelPending = false;
    m_calibrationTorsoValid = false;
    m_torsoModelCreator.ResetAsync();
}

// ---- Development outputs ----

void FeatureExtractor::WriteCalibrationSummary() const {
    // A live device has no path to name the summary after.
    if (m_commonData == nullptr || m_commonData->m_strRecordingPath.empty()) {
        return;
    }
    const std::string path = GetBasename(m_commonData->m_strRecordingPath) + ".calib";
    std::ofstream out;
    if (!OpenOutputFile(out, path, std::ios::out | std::ios::trunc)) {
        xnLogWarning(XN_LOG_MASK_ALL, "Cannot write the calibration summary %s", path.c_str());
        return;
    }
    m_bodyParameters.PrintSimple(out);
}

void FeatureExtractor::SaveHeight() const {
    if (!sSaveHeight) {
        return;
    }
    // Appended: every run's line is kept, the host and its frames go on.
    std::ofstream out;
    if (OpenOutputFile(out, sSaveHeightFilename, std::ios::out | std::ios::app)) {
        const BodyParameters& b = m_bodyParameters;
        out << b.height << ' ' << b.shoulderWidth << ' ' << b.upperArmLength << ' ' << b.lowerArmLength << ' '
            << b.torsoHeight << ' ' << b.hipWidth << ' ' << b.upperLegLength << ' ' << b.lowerLegLength << ' '
            << b.headHeight << ' ' << b.neckHeight << '\n';
        out.close();
    } else {
        xnLogWarning(XN_LOG_MASK_ALL, "Cannot write the save-height file %s", sSaveHeightFilename.c_str());
    }
    EndSaveHeightRun();
}

// ---- Saving and loading ----

bool FeatureExtractor::SaveCalibrationToFile(const std::string& path) const {
    // Made whole before anything is written, and written beside the file,
    // which it replaces only once written and flushed: a calibration that
    // can't be saved leaves an earlier file as it was (unless the folder
    // takes no temporary, and the file is written in place: cut short, it
    // is left unfinished, which no load takes).
    std::string bytes;
    if (!IsCalibrated() || !SaveCalibration(bytes)) {
        return false;
    }
    const FileReplacementResult saved = ReplaceFile(path, bytes);
    if (saved.stale > 0) {
        xnLogInfo(XN_LOG_MASK_ALL, "Removed %d temporary file(s) of %s left by saves cut short", saved.stale,
                  path.c_str());
    }
    if (!saved.replaced) {
        xnLogError(XN_LOG_MASK_ALL, "Calibration not saved to %s: %s; %s", path.c_str(), saved.error.c_str(),
                   DescribeFile(saved.holds));
        return false;
    }
    return true;
}

bool FeatureExtractor::SaveCalibration(std::string& bytes) const {
    std::ostringstream out(std::ios::out | std::ios::binary);
    if (!m_bodyParameters.SaveToBinaryStream(out)) {
        return false;
    }
    bytes = out.str();
    return true;
}

namespace {

// The body parameters of a calibration file; false, logged, where the file
// or its stream is refused.
bool LoadBodyParametersFromFile(const std::string& path, BodyParameters& body) {
    // Locked shared while it is read (until the buffer goes): a save in
    // place under way is waited for, never read half way.
    RegularFileBuffer buffer;
    std::string reason;
    if (!buffer.Open(path, reason, true)) {
        xnLogWarning(XN_LOG_MASK_ALL, "Calibration file %s %s", path.c_str(), reason.c_str());
        return false;
    }
    std::istream in(&buffer);
    // A save written in place that was cut short leaves the version's first
    // byte zero; the version check refuses it too, but would not say why.
    if (in.peek() == 0) {
        xnLogError(XN_LOG_MASK_ALL, "Calibration file %s is unfinished (its first byte is zero, as a save cut short "
                   "leaves it): not loaded", path.c_str());
        return false;
    }
    // The stream is read only as far as the calibration goes: a load that
    // succeeded met no failed read.
    if (!body.LoadFromBinaryStream(in)) {
        if (buffer.ReadFailed()) {
            xnLogError(XN_LOG_MASK_ALL, "Calibration file %s %s", path.c_str(), buffer.ReadError().c_str());
        }
        return false;
    }
    return true;
}

}  // namespace

bool FeatureExtractor::LoadCalibrationFromFile(const std::string& path) {
    if (!LoadBodyParametersFromFile(path, m_bodyParameters)) {
        return false;
    }
    ResetTracking();
    m_bodyParametersFinal = true;
    m_calibrationRequested = false;
    return true;
}

bool FeatureExtractor::LoadCalibration(const std::string& bytes) {
    std::istringstream in(bytes, std::ios::in | std::ios::binary);
    if (!m_bodyParameters.LoadFromBinaryStream(in)) {
        return false;
    }
    ResetTracking();
    m_bodyParametersFinal = true;
    m_calibrationRequested = false;
    m_fixedSkeleton.Reinitialize(0);
    m_referenceSkeleton.Reinitialize(1);
    return true;
}
