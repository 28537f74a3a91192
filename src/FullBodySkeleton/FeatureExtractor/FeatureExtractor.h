#pragma once

// One user's skeleton pipeline: the user's mode (tracking, calibrating,
// stopped), the control calls of the user tracker, the calibration and pose
// state it reads, the user's place in the frame and the output skeletons;
// calibration and pose events go out through the shared event generator.
//
// The extractor owns every per-user component (edges, calibration, body
// dimensions, body-part detection, leg detectors, trackers, candidate
// lists, pose scoring and optimisation, torso fitting, output skeletons,
// body segmentation, the per-user learned estimator) and runs its stages in
// a fixed order each frame (Run): calibration, the head, hand, foot and
// torso candidates, partial poses and limb hypotheses, whole-pose
// candidates with their validation and selection, and the post-processing
// into the output pose, the smoothed pose and the fixed skeleton. With the
// learned estimator, its pose drives calibration and output until the
// model-based tracker takes over.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPartDetector.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/ExtremePointInfo.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/HandFilter.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/MedialAxis.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/BodyMeasurements.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoDetector.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractorSharedData.h"
#include "FullBodySkeleton/FeatureExtractor/GroundTruth/GroundTruthData.h"
#include "FullBodySkeleton/FeatureExtractor/ICPType.h"
#include "FullBodySkeleton/FeatureExtractor/LBSOutputData.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/CrossedLegsDetector.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/HeadTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegDetector2.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegDetector3.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/FixedSkeleton.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LegsAboveFloor.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MovementPredictor.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseScoring.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseSmoother.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseWithOrientations.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Validator.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/WindowedPoseOptimizer.h"
#include "FullBodySkeleton/FeatureExtractor/SkeletonInterface.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "LearnedSkeleton/HandFix.h"
#include "LearnedSkeleton/LBS.h"
#include "NACommon/Edges/EdgesOld.h"
#include "NACommon/Edges/Ridges.h"
#include "NACommon/NAEvent.h"
#include "NACommon/SensorTime.h"
#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Math/Frame3DFP.h"
#include "QuorLibrary/Math/Segment3D.h"
#include "QuorLibrary/Math/Segment3DFP.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/Utilities/Array.h"

class IOStreamWrapper;
class LBSEngine;
class NACommonData;
class SceneAnalyzer;

class FeatureExtractor {
public:
    enum Mode : int32_t { MODE_TRACKING = 0, MODE_CALIBRATING = 1, MODE_STOPPED = 2 };
    // 0 after a tracking reset; after each update in mode 0, 1 with a
    // selected pose and 2 without.
    enum TrackingState : int32_t { TRACKING_RESET = 0, TRACKING_POSE = 1, TRACKING_NO_POSE = 2 };
    // The poses the pipeline detects itself: the calibration (psi) pose.
    enum DetectablePose : int32_t { POSE_PSI = 0 };

    // Capacities reserved at construction: a frame allocates nothing for
    // its candidates and detector records.
    static constexpr int kDetectorRecordCapacity = 100;

    // Process-wide output settings, shared by every user of every user
    // tracker: the user tracker reports the fixed-bone-length skeleton when
    // either of the first two is set, else the smoothed pose when pose
    // smoothing is on, else the unsmoothed pose.
    static bool useFixedLengthSkeleton;
    static bool useSkeletonPostProcessing;
    static bool usePoseSmoother;
    // 0 to 1; 0.5 until set.
    static float smoothingFactor;

    // Process-wide settings of section "FeatureExtractor", read by
    // ReadStaticParameters. The levels of the components, each at most the
    // skeleton resolution (the body-part detector's one level finer).
    static Resolution handFilterRes;
    static Resolution bodySegmentationRes;
    static Resolution bodySegmentationUpscaledRes;
    static Resolution bodyPartDetectorRes;
    static Resolution legTrackerRes;
    static Resolution torsoSegmentationRes;
    static bool autoCalibrate;
    static int calibrationPoseFrameCountThreshold;
    static bool computePoseBeforeCalibration;
    static bool strictCalibrationPose;
    static bool autoBodyParameters;
    static int psiPoseDetectorNoDetectionThreshold;
    static int calibrationEventNoDetectionThreshold;
    static int crossedLegsMethod;
    static bool disableCrossedLegsHysteresisWhenLegRaised;
    static bool useLinearPrediction;
    // Section "LBS", written by every extractor's ReadParameters.
    static bool m_runLBSEveryFrame;
    static bool m_preferLBSOutput;
    static void SetRunLBSEveryFrame(bool on) { m_runLBSEveryFrame = on; }
    static void SetPreferLBSOutput(bool on) { m_preferLBSOutput = on; }

    // The process-wide settings and the static readers of the candidates,
    // the calibration, the torso model creator and the implicit surface.
    static void ReadStaticParameters(const std::string& iniPath, bool verbose, Resolution skeletonResolution);

    // Development: with sSaveHeight set, the calibration writes one line
    // with the user's measured body sizes to sSaveHeightFilename whenever it
    // has them and then ends the save-height run. Nothing in the system sets
    // it; set it before any tracker runs.
    static bool sSaveHeight;
    static std::string sSaveHeightFilename;
    static void SetSaveHeightParams(bool on, const std::string& filename);
    // A save-height run ends with this status. The host goes on: a tool that
    // runs one reports the state and the status (an exit status keeps only
    // its low 8 bits).
    static constexpr int kSaveHeightRunStatus = 1909;
    // Enters the process-wide "save-height run ended" state and logs it;
    // once entered it stays.
    static void EndSaveHeightRun();
    static bool IsSaveHeightRunEnded();

    // engine may be null (no learned estimator); commonData may be null (a
    // driver that was never set up), and then no stage reads depth. The INI
    // path is not read here: the driver calls ReadParameters next. Starts
    // stopped (mode 2), uncalibrated, without pose detection and without
    // raising an event.
    FeatureExtractor(NACommonData* commonData, MultiResDepthMapContainer& containers,
                     const SceneAnalyzer* sceneAnalyzer, FeatureExtractorSharedData& sharedData, int userId,
                     LBSEngine* engine, const std::string& configurationDir, const std::string& iniPath);
    virtual ~FeatureExtractor();
    FeatureExtractor(const FeatureExtractor&) = delete;
    FeatureExtractor& operator=(const FeatureExtractor&) = delete;

    // The extractor's own settings of sections "FeatureExtractor" and "LBS"
    // and its components' sections (ReadParametersImpl1 to 4 in order).
    void ReadParameters(const std::string& iniPath, bool verbose);
    // One frame; index is the user's position among this frame's users.
    void Update(int frameId, SensorTime timestamp, int index);
    // The frame's stage sequence (called by Update).
    void Run(int frameId, SensorTime timestamp, int index);

    // The tracking state, the trackers, the pose candidates and the output
    // poses. False when the stream failed; a failed read leaves the
    // extractor as a tracking reset leaves it.
    bool ReadOrWriteState(IOStreamWrapper& stream);
    // Tracking, calibration, frame and estimator state forgotten, stopped;
    // Reset also stops pose detection.
    void Reset();
    void ResetExistingUser();
    // Forgets the calibration and asks for a new one.
    void CalibrateUser();

    TrackingState GetTrackingState() const { return m_trackingState; }
    int GetLastFrameId() const { return m_lastFrameId; }
    SensorTime GetLastTimestamp() const { return m_lastTimestamp; }
    // The frame of the running (or last) update.
    int GetFrameId() const { return m_frameId; }
    SensorTime GetTimestamp() const { return m_timestamp; }

    Mode GetMode() const { return m_mode; }
    // A change to calibrating or stopped resets tracking; stopping a running
    // calibration ends it as failed (calibration-ended event).
    void SetMode(Mode mode);
    // Tracking (mode 0); with the learned estimator, its calibration pass
    // starts for an uncalibrated user.
    bool StartTracking();
    // Stopped (mode 2).
    bool StopTracking();
    // Poses other than the psi pose are ignored.
    void StartPoseDetection(DetectablePose pose);
    void StopPoseDetection(DetectablePose pose);
    bool IsDetectingPose(DetectablePose pose) const;
    void StopAllPoseDetection() { m_poseDetection = false; }
    // The pose-detected event was raised and no pose-lost event since.
    bool IsPoseReported() const { return m_poseReported; }
    // With the learned estimator and not yet a starting human: its pass
    // starts (calibration started); without it and uncalibrated: mode 1;
    // otherwise an immediate successful calibration-ended event.
    bool RequestCalibration();
    bool AbortCalibration();

    // With the learned estimator: its calibration pass runs and the user is
    // not yet validated as a starting human; otherwise a calibration runs.
    bool IsCalibrating() const;
    // The user's calibration succeeded.
    bool IsCalibrated() const { return m_bodyParameters.calibrationInfo.calibrated; }
    // This frame's calibration status bits (CalibrationInfo).
    int32_t GetCalibrationStatus() const { return m_bodyParameters.calibrationInfo.status; }
    // Built with the learned estimator.
    bool IsLBSEnabled() const { return m_lbsEnabled; }
    // The learned estimator's calibration pass is on.
    bool IsLBSPass() const { return m_lbsPass; }
    // The user has been validated as a starting human (always, without
    // validation).
    bool IsStartingHuman() const;
    bool IsNormalHuman() const;
    bool IsStartingHumanThisFrame(int frameId) const;
    // The features run: not stopped, body dimensions final (or tracking
    // before calibration), and not the estimator's output alone.
    bool NeedToComputeFeatures() const;

    // The smoother's own factor, clamped to 0..1 (the per-frame factor is
    // the process-wide smoothingFactor).
    void SetSmoothingFactor(float factor);
    float GetSmoothingFactor() const { return m_poseSmoother.smoothingFactor; }

    int GetUserId() const { return m_userInfo.userId; }
    UserInfo& GetUserInfo() { return m_userInfo; }
    const UserInfo& GetUserInfo() const { return m_userInfo; }
    MotionModel& GetMotionModel() { return m_motionModel; }
    const MotionModel& GetMotionModel() const { return m_motionModel; }
    BodyParameters& GetBodyParameters() { return m_bodyParameters; }
    const BodyParameters& GetBodyParameters() const { return m_bodyParameters; }
    const BodySegmentation& GetBodySegmentation() const { return m_bodySegmentation; }
    // The user's depth edges at QQVGA and their straight segments, as the
    // last frame that refreshed them left them.
    const EdgesOld& GetEdges() const { return m_edges; }
    Box2D<int> GetBodyBounds(Resolution resolution) const { return m_bodySegmentation.GetBounds(resolution); }
    const Array2D<short>* GetSegmentation(Resolution resolution) const {
        return m_bodySegmentation.GetSegmentation(resolution);
    }

    // The three output skeletons: the fixed-bone-length skeleton, the
    // smoothed pose and the unsmoothed pose of the frame. Never null: before
    // any pose, and while the user is too near, every confidence is 0.
    const SkeletonInterface* GetFixedSkeleton() const { return &m_fixedSkeleton; }
    const SkeletonInterface* GetSmoothedPose() const { return m_poseSmoother.Skeleton(); }
    const SkeletonInterface* GetOutputPose() const { return &m_outputPose; }

    // Does nothing.
    void WriteLogInfo(std::ostream&) const {}

protected:
    // The stages of a frame, in the order Run calls them; each is skipped
    // when a depth level it reads has no map this frame.
    virtual void ApplyLBS(SensorTime timestamp, int frameId);
    virtual void RunCalibrationStage1(int frameId, SensorTime timestamp);
    virtual void RunPoseIndependentComputations(int index);
    virtual void CalibrationStage2FromInputPose(const LBSOutputData& input, int frameId, SensorTime timestamp);
    virtual void RunPoseDependentComputations(SensorTime timestamp, int index);
    virtual void RunDetectors(int frameId, int index);
    virtual void CalibrationStage2(int frameId, SensorTime timestamp);
    virtual void ComputeBestFitTorso(int frameId, SensorTime timestamp, int index);
    virtual void UpdateLimbStateUsingTrackedTorso();
    virtual void GetTorsoCandidates(SensorTime timestamp);
    virtual void BuildPartialPoses();
    virtual void BuildPoseCandidates(SensorTime timestamp);
    virtual void SelectBestPose();
    virtual void PosePostProcessingLBS(SensorTime timestamp);
    virtual void PosePostProcessing(SensorTime timestamp);
    virtual void RunPoseValidator(const PoseWithOrientations& pose, int frameId);
    virtual void ConfidencePostProcessing(PoseWithOrientations& pose);
    virtual void RunPoseDetection();
    virtual void ResetCalibrationData();
    virtual void ResetLBSData();
    virtual void SetOutputConfidence(float confidence);

    // Head, hand and foot candidates
    void ComputeBodySegmentation(SensorTime timestamp, int index);
    void ComputeTrackedBodyPartCandidates(const PoseCandidateInfo& previous, SensorTime timestamp, int index);
    void UpdateTrackedArmCandidates(const PoseCandidateInfo& previous, SensorTime timestamp);
    void UpdateTrackedLegCandidates(const PoseCandidateInfo& previous, SensorTime timestamp);
    void UpdateTrackedHeadCandidate(const PoseCandidateInfo& previous, SensorTime timestamp);
    // The head's quality at a pixel: 0 off the user, 0.2 (and the point
    // moved back onto the measured depth) when the depth lies more than
    // 100 mm behind it, else 1.
    void GetPreviousQuality(const xn::DepthMetaData& depth, const xn::SceneMetaData& labels, Vector3D<float>& point,
                            const Vector2D<float>& pixel, unsigned short measured, float& quality) const;
    void GetTorsoQuality(const xn::DepthMetaData& depth, const xn::SceneMetaData& labels,
                         const Vector3D<float>& point, const Vector2D<float>& pixel, unsigned short measured,
                         float& quality) const;
    void RunExtremesBasedBodyPartDetector();
    void GetDetectedHeads();
    // Appends a detected head unless a candidate close to it stands for it.
    void AppendDetectedHead(const HeadCandidate& head);
    void GetDetectedHands();
    void GetDetectedFeet();
    bool IsDuplicate(const Array<HandCandidate>& list, const HandCandidate& candidate) const;
    bool IsDuplicate(const Array<FootCandidate>& list, const FootCandidate& candidate) const;
    // The head centre guiding the torso fit: 1 when a sure source gave it,
    // -1 when no head was seen (out is then the torso's head), else 0.
    virtual int ChooseBestHead(const Frame3D<float>& frame, Vector3D<float>& out);
    virtual float GetTrackedHeadScore(Vector3D<float>& centre, Vector3D<float>& surface, Vector2D<float>& image);
    virtual float GetDetectedHeadScore(const Frame3D<float>& frame, Vector3D<float>& centre,
                                       Vector3D<float>& surface, Vector2D<float>& image);
    virtual float GetExternalHeadScore(const Frame3D<float>& frame, Vector3D<float>& centre,
                                       Vector3D<float>& surface, Vector2D<float>& image);
    // Null when none qualifies; a maxDistance of 0 or less sets no limit.
    HeadCandidate* GetHeadCandidateClosestTo(const Vector3D<float>& point, float maxDistance);
    HeadCandidate* GetNonTrackHeadCandidateClosestTo(const Vector3D<float>& point, float maxDistance);
    HeadCandidate* GetExternalHeadCandidateClosestTo(const Vector3D<float>& point, float maxDistance);
    // The head centre the body model puts above a torso frame.
    Vector3D<float> TorsoHeadPoint(const Frame3D<float>& frame) const;
    // The user's depth edges for the calibration; skipped for a frame
    // without any label map to read.
    void EdgesUpdate();
    // The tracked head is mostly hidden by a tracked arm.
    bool IsOccluded() const;
    // The body segmentation has run at least once.
    bool m_bodySegmentationComputed = false;
    // The coarsest labels enlarged for the edges when the containers have
    // none at the calibration level; sized once.
    xn::SceneMetaData m_edgeLabels;

    // Whether the containers hold a depth map at every level this frame.
    bool HasDepthLevels(std::initializer_list<Resolution> levels) const;

    // The per-frame resets and the tracking reset.
    void ResetFlags();
    void ResetTracking();
    void ResetStateData();

    // Events (kind 2, through the shared generator).
    NAEvent CreateEvent(FeatureExtractorEvent::SpecificEventType type) const;
    void CalibrationStarted();
    void SendCalibrationStatusEvent();
    void CalibrationEnded(bool success, int32_t status);

    // Section "FeatureExtractor" and the components, in reading order.
    void ReadParametersImpl1(const std::string& iniPath, bool verbose);
    void ReadParametersImpl2(const std::string& iniPath, bool verbose);
    void ReadParametersImpl3(const std::string& iniPath, bool verbose);
    void ReadParametersImpl4(const std::string& iniPath, bool verbose);

    // ---- Members, in construction order. ----

    // Status.
    TrackingState m_trackingState;
    Mode m_mode;
    bool m_poseDetection;
    bool m_poseReported;
    int m_lastInPoseFrame;
    bool m_calibrating;
    int m_lastCalibrationPoseFrame;

    // Links, not owned.
    MultiResDepthMapContainer& m_containers;
    FeatureExtractorSharedData& m_sharedData;
    const SceneAnalyzer* m_sceneAnalyzer;
    NACommonData* m_commonData;
    // True from construction until the end of the first ReadParameters.
    bool m_firstParameterRead;

    // Frame bookkeeping: the running update's frame, and the last one done.
    int m_frameId;
    SensorTime m_timestamp;
    int m_lastFrameId;
    SensorTime m_lastTimestamp;

    // Calibration bookkeeping.
    bool m_calibrationRequested;
    int m_calibrationCounter;
    // The body dimensions have been set from a calibration or the
    // configuration.
    bool m_bodyParametersFinal;
    // An asynchronous torso-model extraction is in progress.
    bool m_torsoModelPending;
    // A calibration file to load at the next calibration step; every
    // parameter read cancels it.
    bool m_loadCalibrationPending;
    std::string m_calibrationFileToLoad;

    // Edge analysis at QQVGA and the edge-based calibration.
    Ridges m_ridges;
    EdgesOld m_edges;
    Calibration m_calibration;

    // The user's body dimensions, torso model and calibration record.
    BodyParameters m_bodyParameters;
    BodyMeasurements m_bodyMeasurements;

    // Human validation.
    Validator m_validator;
    int m_lbsFrameCount;
    // -1 after a reset.
    int m_largestFrameIdSeen;
    bool m_startingHuman;

    // The frame context and the motion history it refers to.
    MotionModel m_motionModel;
    UserInfo m_userInfo;

    // Body-part detection over the shared edge distances.
    HandFilter m_handFilter;
    MedialAxis m_medialAxis;
    Array<ExtremePointInfo> m_extremePoints;
    BodyPartDetector m_bodyPartDetector;
    Array<BodyPartDetector::DetectorInfo> m_detectorRecords;
    TorsoDetector m_torsoDetector;

    // Leg analysis.
    LegDetector2 m_legDetector2;
    LegDetector3 m_legDetector3;
    CrossedLegsDetector m_crossedLegsDetector;

    // Trackers.
    ArmTracker m_armTracker;
    LegTracker m_legTracker;
    PoseTrackerState m_poseTrackerState;
    HeadTracker m_headTracker;

    // Tracked candidates of the current frame, each with its valid flag
    // (by Side where there are two).
    TorsoCandidate m_trackedTorso[2];
    bool m_trackedTorsoValid[2];
    HeadCandidate m_trackedHead;
    bool m_trackedHeadValid;
    HandCandidate m_trackedHand[2];
    bool m_trackedHandValid[2];
    FootCandidate m_trackedFoot[2];
    bool m_trackedFootValid[2];

    // The candidate lists of the current frame (torsos, heads, hands and
    // feet; per side arms and legs; pose candidates and their ranking) and
    // the partial poses.
    PoseCandidateArrays m_candidates;
    Array<PartialPoseInfo> m_partialPoses;

    // Pose scoring and the torso fitter it uses (member m_torsoFitting).
    PoseScoring m_poseScoring;

    // The pose selected in the previous frame, when there was one.
    bool m_havePreviousPose;
    Pose m_previousPose;
    Pose m_secondPose;
    // Into m_candidates.poses; null when none.
    PoseCandidateInfo* m_bestPose;

    WindowedPoseOptimizer m_windowedPoseOptimizer;
    PoseCandidateInfo m_workPoseCandidate;
    Pose m_workPose;

    // Torso model and torso fitting, with the fit's work data.
    TorsoModelCreator m_torsoModelCreator;
    TorsoFitting m_torsoFitting;
    // Identity at the origin at the start of every frame.
    Frame3D<float> m_fittedFrame;
    Array<TorsoFitting::PointCorrespondenceFP> m_pointCorrespondences;
    TorsoFitting::ICPDebugInfo m_icpDebugInfo;
    Array<TorsoFitting::DepthMapSampleFP> m_step1Samples;
    Array<TorsoFitting::DepthMapSampleFP> m_step2Samples;
    Array<TorsoFitting::DepthMapSampleFP> m_step3Samples;
    Array<Vector3D<float>> m_pointSamples;
    Array<Vector3D<int>> m_pointSamplesFP;
    bool m_haveFittedTorso;
    TorsoCandidate m_fittedTorso;
    Array<TorsoCandidate> m_sampledTorsoCandidates;

    // Output: the smoothed skeleton, the unsmoothed pose of every frame and
    // the fixed skeletons (output, work, reference).
    PoseSmoother m_poseSmoother;
    PoseWithOrientations m_outputPose;
    FixedSkeleton m_fixedSkeleton;
    // The output's legs kept above the known floor, and what that changed.
    LegsAboveFloor m_legsAboveFloor;
    FixedSkeleton m_fixedSkeleton2;
    FixedSkeleton m_referenceSkeleton;
    MovementPredictor m_movementPredictor;

    // Development output: detected hand and foot candidates, collected only
    // when switched on.
    bool m_collectDetectedCandidates;
    Array<HandCandidate> m_detectedHands;
    Array<FootCandidate> m_detectedFeet;

    StateMachine m_stateMachine;

    // ---- Per-extractor configuration (keys: the names with the first
    // letter upper-cased). ----
    // Fixed, without a key: a detected hand whose lower arm passes nearer
    // the head, and a detected foot nearer the head, are not used (mm).
    float minDetectedHandHeadDistanceRW = 150;
    float minDetectedFootHeadDistanceRW = 500;
    float lowerArmOverlapThresholdRW = 150;
    float lowerLegOverlapThresholdRW = 150;
    bool useTrackedCandidates = true;
    bool useTrackedHandCandidates = true;
    bool useTrackedFootCandidates = true;
    bool useOtherSideTrackedFootCandidates = true;
    bool allowSimilarCandidates = false;
    bool allowSimilarCandidatesToTrackedOnes = false;
    bool transformTrackedCandidatesToNewTorsoFrame = true;
    bool addExtremePointsToDepthMapPointSamples = false;
    bool addSegmentMidpointsToDepthMapPointSamples = false;
    int addDownsampledDepthToDepthMapPointSamples = 4;
    bool depthMapPointSamplesAboveCOMOnly = false;
    bool useMedialAxisForExtremes = true;
    bool addMedialAxisHandCandidates = false;
    bool addMedialAxisFootCandidates = false;
    bool addMedialAxisFootCandidates2 = true;
    bool addLegDetector2Candidates = true;
    bool addLegDetector3Candidates = false;
    bool usePoseSimilarityScore = false;
    bool reallyTrackArms = true;
    bool reallyTrackLegs = true;
    float handCandidateTrackingDistanceThresholdRW = 200;
    float footCandidateTrackingDistanceThresholdRW = 200;
    bool useOptimizedPose = false;
    bool alwaysUseTorsoDetectorCandidate = false;
    bool keepInvalidTrackedHead = false;
    bool keepInvalidTrackedHand = true;
    bool keepInvalidTrackedFoot = false;
    bool computeSampledTorsoCandidates = false;
    bool addSampledTorsoCandidates = false;
    bool addTorsoCandidateFromFitting = true;
    bool addTorsoCandidateFromOptimization = false;
    bool backfacingTorsoFix = true;
    bool upsidedownTorsoFix = true;
    bool runTorsoSegmentation = false;
    float torsoSegmentationThreshold = 20;
    float minLegalHandHeadDistanceRW = 160;
    float minLegalHandHeadDistanceRWSquared = 160 * 160;
    bool alwaysRunCalibration = false;
    // At least 1.
    int bodyPartDetectionRate = 1;
    bool allowMissingArms = true;
    bool allowMissingLegs = true;
    bool allowMissingLimbsAsLastResortOnly = true;
    bool partialModelLegHeuristic = false;
    bool useWindowedPoseOptimizer = true;
    float temporalJumpPenaltyFactor = 2;
    float legUncrossingScoreThreshold = 2;
    // Natural logarithms of the two above (minus infinity for 0, NaN below).
    float temporalJumpPenaltyFactorLog = 0.693147181f;
    float legUncrossingScoreThresholdLog = 0.693147181f;
    bool addICPRotationTestSamples = false;
    bool addICPIntermediateTorsoSamples = false;
    bool staggeredICP = true;
    ICPType icpTypeStep1 = ICPType::FREE_BEND;
    ICPType icpTypeStep2 = ICPType::FREE_TWIST;
    bool useShoulderJointLimits = true;
    bool useHipJointLimits = true;
    bool forceCrossedLegs = false;
    // "EdgeThreshold<resolution name>", by Resolution; nothing uses them.
    int edgeThresholds[7] = {100, 100, 80, 50, 50, 50, 50};
    // Section "LBS".
    bool buildTorsoModelEveryFrame = false;
    int framesToDecideIfHuman = 150;
    bool useValidation = true;
    bool saveTorsoModel = false;

    // The ground truth for development comparisons; its configuration path
    // is always empty, so nothing is loaded.
    std::string m_groundTruthFilename;
    GroundTruthData m_groundTruthData;

    // The learned estimator's output of its last frame with output, with
    // its tracker-pose and good-frame-for-calibration verdicts.
    LBSOutputData m_lbsOutput;
    // Built with an engine; the estimator drives calibration and output;
    // the user is too near for the output skeleton.
    bool m_lbsEnabled;
    bool m_lbsPass;
    bool m_tooNear;

    BodySegmentation m_bodySegmentation;
    HandFix m_handFix;
    // Null without an engine.
    std::unique_ptr<LBS> m_lbs;

    // Best-fit torso and torso candidates
public:
    // A torso frame from three points: origin at the third, first axis
    // towards the second from the first, third axis across the first and
    // (second - origin); (1, 0, 0) as third axis when the points are
    // collinear. Column 1 completes the frame by a cross product.
    template <typename T>
    static void GetTorsoFrame(Vector3D<T> first, Vector3D<T> second, Vector3D<T> origin, Frame3D<T>& frame);

protected:
    // 0 when the hands may disturb the fit (near the model surface and the
    // previous head), else 1.
    float EstimateICPDataQuality() const;
    void PrecomputeDepthSamplesForStaggered(int index, SensorTime timestamp, Frame3D<float>& start,
                                            Vector3D<float>& head);
    // Sets an output when the previous frame's selected pose had that limb;
    // leaves it unchanged otherwise.
    void HadLimbsInPreviousFrame(bool& leftArm, bool& rightArm, bool& leftLeg, bool& rightLeg) const;
    // The fit's result as this frame's fitted torso (source 6).
    void SetFittedTorso(Frame3D<float> fitted, float quality);
    void AddSampledTorsoCandidates(Array<TorsoCandidate>& candidates) const;
    // The turned copies of the candidates that face away from the sensor
    // (about the second axis) and then of those upside down (about the
    // third).
    void AddRepairedTorsoCandidates();
    void GeneratePointSamples();
    void CopyPointSamplesToPointSamplesFP();
    void TorsoSegmentationTest();
    // Not on the per-frame path.
    Vector3D<float> GetWorldUpVector() const;
    Vector3D<int> GetWorldUpVectorIntFP() const;
    Vector3D<float> GetTorsoNormalDirectionHint() const;

    // Per pixel of the level torsoSegmentationRes: 0 off the user or on the
    // torso model, 1 for the user's pixels away from it; kept until the next
    // test.
    Array2D<float> m_torsoSegmentationMap;
    Box2D<int> m_torsoSegmentationBox;
    // The hand filter's extreme points for the point samples.
    Array<ExtremePointInfo> m_sampleExtremePoints;

    // Calibration
public:
    // The user's calibration (body dimensions and torso model) as the
    // calibration data stream. Saving fails, writing nothing, for a user
    // who is not calibrated; a file is replaced whole or not at all (a save
    // whose write fails keeps an earlier file, with a logged error), or,
    // where its folder takes no temporary, written in place with a logged
    // warning (ReplaceFile; cut short, it is left unfinished, which no load
    // takes; a load beside it waits for it, a second save in place too). A
    // load that the stream or the file refuses, or whose read fails, leaves
    // the extractor as it was; an accepted one makes the body
    // dimensions final and resets tracking (the string form also restarts
    // the output and reference skeletons).
    bool SaveCalibrationToFile(const std::string& path) const;
    bool SaveCalibration(std::string& bytes) const;
    bool LoadCalibrationFromFile(const std::string& path);
    bool LoadCalibration(const std::string& bytes);

protected:
    void CalibrationStage1(int frameId, SensorTime timestamp);
    // The calibration component and the edges run this frame.
    bool CalibrationRunCondition() const;
    // The component updated this frame, saw the (strict) pose, and the user
    // keeps clear of the image's top and sides.
    bool IsInRelevantCalibrationPose() const;
    void CalibrationStage1FromInputPose(const LBSOutputData* input);
    // Facing, hand location and field of view, in that order.
    bool PoseSuitableForCalibration(const LBSOutputData& input) const;
    bool PoseFacingSuitableForCalibration(const LBSOutputData& input) const;
    bool HandLocationSuitableForCalibration(const LBSOutputData& input) const;
    bool FOVSuitableForCalibration(const LBSOutputData& input) const;
    // Counts the estimator's frames and ends its calibration: at once for a
    // human, with status 128 on every frame past "FramesToDecideIfHuman"
    // that still finds none.
    void ValidateHuman(int frameId);
    // The calibration torso candidate from the calibration record's frame.
    void KeepCalibrationTorso();
    // The output skeleton and the relaxed reference skeleton, from the body
    // parameters, as a calibration ends.
    void ReinitializeSkeletons();
    // Development outputs of a finalised or completed calibration.
    void WriteCalibrationSummary() const;
    void SaveHeight() const;

    // The torso frame the calibration found, while it is valid.
    TorsoCandidate m_calibrationTorso;
    bool m_calibrationTorsoValid = false;

    // Partial poses and limb candidates
protected:
    void InitializePartialPose(PartialPoseInfo& partial, const TorsoCandidate& torso, const HeadCandidate& head,
                               bool reorient);
    // Only sets the record's valid flag.
    void ValidatePartialPose(PartialPoseInfo& partial);
    // arms[0] is the left list, arms[1] the right one; both are refilled.
    // Virtual so that the pose candidates can be tested on scripted limbs.
    virtual void GetArmCandidatesForPartialPose(const PartialPoseInfo& partial, Array<ArmCandidateInfo>* arms);
    virtual void GetLegCandidatesForPartialPose(const PartialPoseInfo& partial, Array<LegCandidateInfo>* legs);
    void GetArmCandidate(const Pose& pose, const HandCandidate& hand, bool tracked, Side side,
                         ArmCandidateInfo& arm);
    void GetLegCandidate(const Pose& pose, const FootCandidate& foot, bool tracked, Side side,
                         LegCandidateInfo& leg);
    void CompareDetectedHandToTrackedCandidate(const HandCandidate& hand, const ArmCandidateInfo& tracked,
                                               bool& same, bool& sameFlipped) const;
    bool ValidateArmCandidate(ArmCandidateInfo& arm, bool markInvalid);
    bool ValidateLegCandidate(const Pose& pose, LegCandidateInfo& leg, bool markInvalid);
    // Not on the per-frame path; always true.
    bool CheckHipFootConnectivity(LegCandidateInfo& leg);
    // The head list entry a torso candidate names; -1 for none.
    static int TorsoHeadIndex(const TorsoCandidate& torso);
    // The head a torso of one head pairs with when no candidate lies near
    // the head centre it expects: source 8, score 0.
    HeadCandidate MadeUpHead(const Vector3D<float>& centre) const;
    // Handed to the leg detectors as their second list; nothing here fills
    // it.
    Array<LegCandidateInfo> m_auxiliaryLegCandidates;

    // Limb-configuration tests. The integer forms run per frame; the float
    // forms are kept as their cross-check.
public:
    bool LowerLimbsAreOverlapping(Segment3D<float>* segments, float threshold) const;
    bool LowerLimbsAreOverlapping_FP(Segment3DFP* segments, int threshold) const;
    bool LowerArmsAreOverlapping(const Pose& pose) const;
    bool LowerArmsAreOverlapping_FP(const Pose& pose) const;
    bool LowerLegsAreOverlapping(const Pose& pose) const;
    bool LowerLegsAreOverlapping_FP(const Pose& pose) const;
    bool FeetAreOverlapping(const Pose& pose) const;
    bool FeetAreOverlapping_FP(const Pose& pose) const;
    bool OneLegRaised(const Pose& pose, Side& side) const;
    bool OneLegRaised_double(const Pose& pose, Side& side) const;
    // Two points per array, left then right; the text is not written.
    bool UpperLegsAreCrossed(const BodyParameters& body, const Frame3DFP& torso,
                             const Vector3D<int>* torsoFrameHips, const Vector3D<int>* hips,
                             const Vector3D<int>* knees, const Vector3D<int>* feet, std::string& text) const;
    bool UpperLegsAreCrossed(const Pose& pose, std::string& text) const;
    bool UpperLegsAreCrossed(const PartialPoseInfo& partial, const LegCandidateInfo** legs,
                             std::string& text) const;
    bool UpperLegsAreCrossed_double(const BodyParameters& body, const Frame3D<float>& torso,
                                    const Vector3D<float>* torsoFrameHips, const Vector3D<float>* hips,
                                    const Vector3D<float>* knees, const Vector3D<float>* feet,
                                    std::string& text) const;
    bool UpperLegsAreCrossed_double(const Pose& pose, std::string& text) const;
    bool UpperLegsAreCrossed_double(const PartialPoseInfo& partial, const LegCandidateInfo** legs,
                                    std::string& text) const;

    // Pose candidates, validation and selection
public:
    static bool PoseScoreComparison(const PoseCandidateInfo* first, const PoseCandidateInfo* second);
    // The divisor of every user's depth cost: taken once per process from
    // the scoring that first asks, so later settings never change it.
    static int DepthCostDivisor(const PoseScoring& scoring);
    // 2 sigma^2 truncated; a sigma whose divisor would be below 1 (or is not
    // a number) gets the one of 50 mm, 5000, with a logged warning, rather
    // than a division by zero.
    static int ComputeDepthCostDivisor(float depthSampleStdDev);
    // The mean squared distance capped at 524288 mm^2, x 1024 / divisor,
    // halves away from zero.
    static int32_t DepthCost(int meanSquaredDistance, int divisor);

protected:
    bool ValidatePose(PoseCandidateInfo& candidate, const ArmCandidateInfo** arms, const LegCandidateInfo** legs);
    void UpdatePoseState(SensorTime timestamp);
    // Not on the per-frame path.
    bool IsNearImageEdge(Vector3D<float>& head, const PoseCandidateInfo& candidate);
    // One candidate from a partial pose and its four limbs (a missing limb's
    // joints zeroed), with its integer rows.
    void FillPoseCandidate(PoseCandidateInfo& candidate, const PartialPoseInfo& partial,
                           const ArmCandidateInfo* const* arms, const LegCandidateInfo* const* legs) const;
    // Among the valid candidates: those lacking a leg go when one has both,
    // then those lacking an arm when one has both.
    void PrunePoseCandidatesMissingLimbs();
    // The scoring terms of every valid candidate.
    void ScorePoseCandidates();
    // The windowed optimizer's choice among the ranked candidates, with the
    // jump and leg-uncrossing hysteresis; null when it has none.
    PoseCandidateInfo* SelectWithOptimizer();

    // The ranked candidates handed to the optimizer this frame, by its pose
    // index.
    Array<PoseCandidateInfo*> m_optimizerCandidates;
    // The optimizer's last answer (-1 when it had no pose).
    int m_lastOptimalIndex = -1;

    // The learned estimator
protected:
    // Runs the estimator on the user (unless the user is calibrated and it
    // is not asked to run every frame); with output, its joints become the
    // output's pose and, before calibration, the frame's only pose candidate,
    // the best pose, the output pose and the user's centre. False without
    // output or when the tracker owns the best pose.
    bool UpdateLBS(LBSOutputData& output, LBS* estimator);
    // The estimator's torso centre for this frame: the user's centre as a
    // pixel of the given level with its depth truncated; pixel (0, 0) when
    // the depth is not positive or the level has no converter.
    Vector3D<int> LBSTorsoCentre(Resolution level) const;
    // The user's QQVGA pixel box with the depth range of its world box.
    Box3D<int> LBSUserBox() const;
    // The estimator's joints as a pose: every part present, a middle or end
    // joint confident only with its neighbour towards the body.
    void UpdateFixedSkeletonWithLBS(LBS* estimator, LBSOutputData& output);
    void ImproveLBSHandPoints(const LBS* estimator, const Pose& in, Pose& out);
    // Body dimensions from the measured height or the estimator's.
    void ImproveBodyParameters(LBSOutputData* output, BodyParameters& body, LBS* estimator);
    void UpdateBodyParams(LBSOutputData& output, LBS* estimator, BodyParameters& body,
                          BodyMeasurements& measurements);
    // Weights of the measured height, the estimator's lengths and its arm
    // height (refilled with three values); returns the height they give, 0
    // when nothing can be trusted yet.
    float ChooseHeightCoefficients(const LBS* estimator, const BodyMeasurements& measurements,
                                   Array<float>& coefficients) const;
    void CopyParamsFromLBS(const LBS* estimator, BodyParameters& body, const BodyMeasurements& measurements,
                           const Array<float>& coefficients);
    static void SetParamsFromLBS(const LBS* estimator, BodyParameters& body);
    // Development aids, not on the per-frame path.
    void UpdateTrackStatesForLBS();
    void PerturbationRemoveArm(Side side);
    void PerturbationSwapLegs();
    void PerturbationMoveTorso(const Frame3D<float>& frame);
    void ResetAfterPerturbation();

    // Post-processing into the output skeletons
protected:
    // The output pose from the movement predictor's next positions once it
    // can predict, else from the best pose itself.
    void UpdateOutputPoseByPrediction(const PoseCandidateInfo& best);
    // keepMeasured: the pose's orientations as they are, no easing of lost
    // limbs (the learned estimator's path).
    void UpdateFixedSkeleton(const PoseWithOrientations& pose, bool keepMeasured);
    // A limb's upper and middle joints a step toward the reference
    // skeleton's, its middle and end joints guessed.
    void EaseLimbToReference(JOINTS upper, JOINTS middle, JOINTS end);
    // The leg's hip and knee a step toward the reference skeleton's.
    void EaseLegToReference(Side side);
    // Each leg of the fixed skeleton whose ankle has gone through the known
    // floor is turned back above it (LegsAboveFloor, judged on the label
    // level's depth); what it moves counts as guessed. Eased legs hang
    // straight down from the hips, lost ones move with the torso, and a
    // tracked shin may hang on from a kneeling knee: each passes through
    // the floor when the hips are low. Only this frame's output changes:
    // the next update starts from where the tracking left the legs.
    void KeepLegsAboveFloor(bool measuredLengths);
    void CopyUpperLimbOrientations(const PoseWithOrientations& pose, Side side);
    void CopyLowerLimbOrientations(const PoseWithOrientations& pose, Side side);
    // Not on the per-frame path.
    bool IsJumping(const PoseWithOrientations& pose) const;
    void SetArmConfidence(Side side, const float& confidence);
    void SetLegConfidence(Side side, const float& confidence);
    static int GetFacingSide(PoseTrackerState::FacingDirection direction);
    void UpdateEffector(Side, int, int, bool, float, float) {}
    void UpdateIKTest() {}

    // Development outputs: the joint table's skeletons and the debug
    // writers (nothing on the per-frame path calls them)
public:
    // The skeletons a joint table can hold; 1 names none.
    enum SkeletonType : int32_t {
        SKELETON_RAW_POSE = 0,
        SKELETON_FIXED_LENGTH = 2,
        // The one the user tracker reports, by the process-wide switches.
        SKELETON_REPORTED = 3,
    };
    // Null for a type that names no skeleton.
    const SkeletonInterface* GetSkeleton(SkeletonType type) const;
    // The pose selected in the last update; null when none was.
    const PoseCandidateInfo* GetCurrentPose() const { return m_bestPose; }
    // "#Poses = " and the frame's number of pose candidates, then "hp: "
    // with the current pose's head and torso frame, or "No pose".
    void WriteDebugInfo(std::ostream& out) const;
    // With a current pose, per side (left first) one line of the arm's
    // angles to shoulders and one of the leg's angles to hips, the twist as
    // 0 for a limb too straight to have one.
    void WriteJointAngles(std::ostream& shoulders, std::ostream& hips) const;
};
