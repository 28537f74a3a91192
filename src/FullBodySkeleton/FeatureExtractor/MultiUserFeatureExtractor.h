#pragma once

// The skeleton side's entry point for the user tracker: one feature
// extractor per user id, created and deleted at the tracker's request, all
// run once per frame in ascending id after the scene analysis. It raises the
// user-created and user-removed events itself; the extractors' calibration
// and pose events go through the same shared event generator.
//
// Calling order: Initialize, ReadParameters, the tracker joins
// GetSharedData()'s listeners, InitializeLBS; per frame Update, then
// CreateFeatureExtractor for new users and DeleteFeatureExtractor for lost
// ones; SetSceneAnalyzer and Reset when the scene analysis is rebuilt.
//
// Per frame, before any extractor runs, Update prepares what they share:
// the hub, the label masks, the depth-map containers, the dilated depth map
// and the exterior-distance map on their configured levels, the label
// statistics with their copy into each extractor's UserInfo (the user
// tracker's public centres and boxes), the shared edge distances at the
// hand-filter level, the floor, and the learned estimator's frame number.
// The multi-user state stream saves and restores the calibrated users'
// tracking state; a stream that is cut short, corrupt or of another version
// is refused whole.
//
// User ids run from 1 to 99: the masks and label statistics have 100
// entries.

#include <atomic>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceTransformHelper.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractorSharedData.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/SKOutput.h"
#include "FullBodySkeleton/FeatureExtractor/SkeletonOutputDump.h"
#include "FullBodySkeleton/FeatureExtractor/UserLabelInfo.h"
#include "NACommon/SensorTime.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "QuorLibrary/Utilities/Array.h"
#include "QuorLibrary/Utilities/Array2D.h"
#include "XnAdapter/XnDepthMetaData.h"
#include "XnAdapter/XnNodes.h"
#include "XnAdapter/XnSceneMetaData.h"

class LBSEngine;
class NACommonData;
class SceneAnalyzer;

class MultiUserFeatureExtractor {
public:
    // Labels and user ids below this have label statistics and masks.
    static constexpr int kMaxLabels = 100;
    // Process-wide: the SSE forms of the per-pixel loops (true until the
    // configuration's "SSE" says otherwise). Atomic: a tracker reading its
    // configuration may write it while another runs a frame.
    static std::atomic<bool> m_bSSE;

    // The version of the multi-user state stream.
    static constexpr int32_t kStateVersion = 4;

    MultiUserFeatureExtractor();
    // Deletes every feature extractor without events, then the learned
    // estimator.
    virtual ~MultiUserFeatureExtractor();
    MultiUserFeatureExtractor(const MultiUserFeatureExtractor&) = delete;
    MultiUserFeatureExtractor& operator=(const MultiUserFeatureExtractor&) = delete;

    // Keeps the links and paths, initialises the hub for the depth node,
    // loads the shared data from the data directory and sets the containers
    // up; false when either fails.
    bool Initialize(NACommonData* commonData, const xn::DepthGenerator& depth, const xn::DepthMetaData& depthMD,
                    Resolution resolution, const SceneAnalyzer* sceneAnalyzer, const std::string& iniPath,
                    const std::string& configurationDir);
    // Reads the driver's and the extractors' parameters from the INI path
    // given to Initialize.
    void ReadParameters();
    void ReadParameters(const std::string& iniPath, bool verbose);
    // Creates the learned estimator when section "LBS" turns it on
    // ("UseAutoCalibration", default on) and names both its files; true
    // only then, with the estimator ready and a stream above QQVGA. False
    // without an estimator when it is off or a name is missing. A
    // configuration that asks for it but cannot have it (a resolution other
    // than QVGA or QQVGA, a file missing, unreadable or malformed, a stream
    // the estimator cannot serve) gives false with the cause logged, and no
    // extractor gets the estimator. An estimator once made stays.
    bool InitializeLBS(const xn::DepthGenerator& depth);
    // Whether InitializeLBS was asked for the learned estimator and made it,
    // ready or not: the user tracker fails when this holds and InitializeLBS
    // returned false.
    bool IsLBSEnabled() const { return m_lbsEnabled; }
    // The learned estimator that the extractors share; null without one.
    const LBSEngine* GetLBSEngine() const { return m_lbsEngine.get(); }
    // "<configurationDir>/<value>" of the INI entry, even for an absolute
    // value; false, name untouched, when the entry is missing or empty.
    static bool ReadFilenameFromIni(const std::string& iniPath, const std::string& section, const std::string& key,
                                    const std::string& configurationDir, std::string& name, bool verbose);

    // One frame, with the label map at the skeleton resolution.
    void Update(const xn::DepthGenerator& depth, const xn::DepthMetaData& depthMD, const xn::SceneMetaData& labels);

    // Null when the id has none.
    FeatureExtractor* GetFeatureExtractor(int id);
    const FeatureExtractor* GetFeatureExtractor(int id) const;
    // Replaces an existing one of the id (user-removed event first), then
    // raises the user-created event. Null, with an error logged and no
    // event, for an id outside 1 to 99.
    FeatureExtractor* CreateFeatureExtractor(int id);
    // Raises the user-removed event and deletes; false when the id has none.
    bool DeleteFeatureExtractor(int id);
    // Deletes every extractor in id order, each with its user-removed event,
    // and forgets the last frame.
    void Reset();
    // Resets every extractor (stopped, tracking and calibration forgotten),
    // without events.
    void ResetExistingUsers();
    // Makes the user's extractor forget its calibration; false when the id
    // has none.
    bool CalibrateUser(int id);
    void SetSceneAnalyzer(const SceneAnalyzer* sceneAnalyzer);
    // The number of feature extractors, active or not.
    int GetActiveFeatureExtractorsNum() const { return static_cast<int>(m_featureExtractors.size()); }
    // In id order: the extractors that produced a pose in their last
    // update, and all of them.
    std::vector<const FeatureExtractor*> GetAllActiveFeatureExtractors() const;
    std::vector<const FeatureExtractor*> GetAllFeatureExtractors() const;
    std::vector<FeatureExtractor*> GetAllFeatureExtractorsNonConst();

    // The state stream: the last frame and every calibrated user's tracking
    // snapshot, in id order.
    void WriteState(std::ostream& out);
    // Restores a stream that WriteState wrote: extractors are made (with
    // their events) for ids that have none, and those whose last frame is
    // not the stream's are deleted (with their events). False, with nothing
    // changed and nothing read past the version when that is not 4, for a
    // stream that ends early, holds more than 100 users or an id outside 1
    // to 99, or a snapshot that does not restore.
    bool ReadState(std::istream& in);

    // Process-wide: every user of every user tracker.
    void SetSmoothingEnabled(bool enabled);
    bool GetSmoothingEnabled() const;
    // Stored clamped to 0..1.
    void SetSmoothingFactor(float factor);
    float GetSmoothingFactor() const;
    void SetFixedLengthSkeletonEnabled(bool enabled);
    bool GetFixedLengthSkeletonEneabled() const;
    void SetSkeletonPostProcessingEnabled(bool enabled);
    bool GetSkeletonPostProcessingEnabled() const;

    // The event generator of the user and skeleton events.
    FeatureExtractorSharedData& GetSharedData() { return m_sharedData; }
    const MultiResDepthMapContainer& GetContainers() const { return multiResContainer; }
    // The "sk" record writer, bound to this driver; nothing opens it in the
    // per-frame path.
    const SKOutput& GetRecordWriter() const { return m_recordWriter; }
    // The exterior-distance map of the last frame, at the containers'
    // distanceTransformRes (which points at it).
    const Array2D<int>& GetExteriorDistanceMap() const { return m_exteriorDistance; }
    // Read from the configuration; selects nothing.
    int GetDistanceTransformMethod() const { return m_distanceTransformMethod; }
    // This frame's statistics of a label below kMaxLabels (only labels with
    // a feature extractor are kept current).
    const UserLabelInfo& GetUserLabelInfo(int label) const { return m_labelInfo[label]; }
    // The lowest world y (mm) of any user since the last reset.
    float GetLowestHeight() const { return m_state.lowestHeight; }
    // The frame id and time stamp of the last update (or restored state).
    int GetLastFrameId() const { return m_state.frameId; }
    SensorTime GetLastTimestamp() const { return m_state.timestamp; }
    // The label statistics of the scene analyzer's live users instead of the
    // label map: its centre of mass and box at its resolution (the other
    // levels derived as the label map's are), its depth range; then the
    // centre and world box in floating point from the QQQVGA level's pixels.
    void GetUserLabelInfoFromSceneAnalyzer();

    // Development outputs: the joint table and the debug writers (nothing
    // on the per-frame path calls them).
    //
    // The occlusion states of a left and right joint pair ("L" and "R" +
    // name) into out; both 0 unless depth, converter and labels are given.
    static void CalcSymmetricJointOcclusion(const std::string& name, const Vector3D<float> points[2],
                                            const xn::DepthMetaData* depth,
                                            const WorldPointConverter<float>* converter,
                                            const Array2D<short>* labels, float out[2]);
    // Appends one row per user (in id order) that holds a pose of the last
    // update and is calibrated or runs the learned estimator: the chosen
    // skeleton's joints, the user's world box and the pose's scores, at
    // frame last frame id + frameOffset. The occlusion states need depth,
    // converter and labels (the user's body-part map at the depth map's
    // size), else they are 0. False, with nothing appended, for a type that
    // names no skeleton (a warning) or a dump without the extended columns
    // (an error).
    bool UpdateOutputDump(SkeletonOutputDump& dump, const xn::DepthMetaData* depth,
                          const WorldPointConverter<float>* converter, const Array2D<short>* labels,
                          FeatureExtractor::SkeletonType skeletonType, int frameOffset) const;
    // Per user, "UserID " and the id on a line, then the extractor's debug
    // text.
    void WriteDebugInfo(std::ostream& out) const;
    // Every user's joint angles (FeatureExtractor::WriteJointAngles).
    void WriteJointAngles(std::ostream& shoulders, std::ostream& hips) const;
    // Per user with a pose, int32 frameId and the user's torso model as
    // TorsoSurfaceModel::WriteModel writes it.
    void UpdateTorsoDump(std::ostream& out, int frameId) const;

protected:
    // Runs one user's pipeline in the frame; index is its place among this
    // frame's users. Tests watch the frame's order through it.
    virtual void RunFeatureExtractor(FeatureExtractor& extractor, int frameId, SensorTime timestamp, int index);

private:
    // The last processed frame.
    struct State {
        SensorTime timestamp;
        int frameId;
        float lowestHeight;
    };

    void ResetState();
    void RaiseUserEvent(int id, FeatureExtractorEvent::SpecificEventType type);
    // The statistics of every label that has an extractor, at the label
    // level, and the boxes of the other levels derived from them.
    void ComputeUserLabelInfo();
    void CopyUserLabelInfo();
    void ComputeDilatedDepthMap();
    void ComputeExteriorDistanceMap();
    // The boxes of every other level from the one of level `from`.
    void DeriveLevelBoxes(UserLabelInfo& info, Resolution from) const;
    // The float centre and world box of the label's pixels at QQQVGA.
    void ComputeUserBoundsRW(int label);
    // The learned estimator set up as section "LBS" names it; false, with
    // the cause logged, when it cannot be.
    bool CreateLBSEngine(const xn::DepthGenerator& depth, Resolution resolution, const std::string& parameterBase,
                         const std::string& databasePath, int patchCount, int searchCount, int confidenceThreshold);

    std::map<int, FeatureExtractor*> m_featureExtractors;
    bool m_lbsEnabled;
    std::unique_ptr<LBSEngine> m_lbsEngine;
    MultiResDepthMapContainer multiResContainer;
    const SceneAnalyzer* m_sceneAnalyzer;
    NACommonData* m_commonData;
    FeatureExtractorSharedData m_sharedData;
    // Indexed by label: an extractor exists; it exists and is not stopped.
    Array<bool> m_existingLabels;
    Array<bool> m_activeLabels;
    UserLabelInfo m_labelInfo[kMaxLabels];
    SKOutput m_recordWriter;
    // The dilation's input (16-byte aligned, only grown) and result.
    Array2D<short> m_dilationWork;
    xn::DepthMetaData m_dilatedDepth;
    // Kept for the life of the driver; nothing consults it.
    std::unique_ptr<DistanceTransformHelper> m_distanceTransformHelper;
    int m_distanceTransformMethod;
    // Only its ExteriorDistance is used, which spends its left map as
    // scratch.
    DistanceFromEdges m_exteriorDistanceFromEdges;
    Array2D<int> m_exteriorDistance;
    Resolution m_resolution;
    State m_state;
    bool m_verbose;
    std::string m_iniPath;
    std::string m_configurationDir;
};
