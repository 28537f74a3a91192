#pragma once

// The per-user calibration from depth edges: pairs the edge detector's
// straight segments into limbs, finds each limb's tip, picks the arms of the
// calibration pose and turns a short history of per-frame measurements into
// a calibrated height and shoulder width. Every pool is sized at
// construction; a frame only refills them.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/ArmForCalibration.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/ExtremePoint.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/Limb.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/UpperArmsInFrame.h"
#include "QuorLibrary/Math/Line2D.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "QuorLibrary/Utilities/CyclicBuffer.h"
#include "QuorLibrary/Utilities/DataTable.h"
#include "QuorLibrary/Utilities/Pool.h"

class EdgesOld;
class MultiResDepthMapContainer;
class EdgePixel;
class NACommonData;
class SceneAnalyzer;
class StraightSegment;
class UserInfo;

class Calibration {
public:
    // Status bits of one frame.
    enum : unsigned int {
        kNoCentreDepth = 1,
        kNoArms = 8,
        kNotInPose = 64,
    };
    static constexpr int kMaxLimbs = 200;
    static constexpr int kMaxSegments = 4000;
    static constexpr int kHistoryCapacity = 100;
    static const float s_minArmLength;
    static const float s_maxArmLength;
    // Frames of history a height estimate is taken over and must have been
    // held for; a positive override height replaces the measured one.
    static int s_historyLength;
    static float s_overrideHeight;
    // The per-frame results dump: off unless a host switches it on; files
    // under the folder, named after the recording and the suffix.
    static bool s_dumpResults;
    static std::string s_resultsDumpPath;
    static std::string s_resultsDumpSuffix;
    // The status an evaluation run ends with.
    static constexpr int kEvaluationEndStatus = 1909;

    // One frame's measurements.
    struct BodyParams {
        int m_frame = -1;
        float m_height = 0.0f;
        bool m_heightFromShoulderWidth = false;
        FixedCopies<ArmForCalibration, 2> m_arms;
        FixedCopies<Vector3D<float>, 2> m_shoulders;
        float m_shoulderWidth = 0.0f;
        int m_shoulderMethod = 0;  // 0 none, 1 upper-arm segments, 2 elbows and head

        void Reset(int frame);
    };

    // A segment waiting for its partner in limb finding.
    struct PairingRecord {
        StraightSegment* segment = nullptr;
        PairingRecord* partner = nullptr;
    };

    explicit Calibration(Resolution resolution);
    Calibration(const Calibration&) = delete;
    Calibration& operator=(const Calibration&) = delete;
    ~Calibration();

    void Initialize(NACommonData* data, int userId, const EdgesOld& edges);
    // Back to a new calibration, unbound, with the pools' room kept; an open
    // ground-truth comparison is printed first, as at destruction.
    void Reset();
    // One calibrating frame, after the edge detector ran on it at
    // m_resolution. The maps are not read.
    void Update(const MultiResDepthMapContainer& maps, const SceneAnalyzer* analyzer, UserInfo& user, int frameId);

    // Steps of one frame.
    // The user's centre: the scene analyzer's record when there is an
    // analyzer (none for a user it no longer keeps alive), else the frame
    // context's centre of mass truncated towards zero.
    void UpdateUserCentre(const SceneAnalyzer* analyzer, const UserInfo& user);
    // max(two pixels at the user's depth, the calibration margin).
    void ComputeThreshold();
    void FindLimbs();
    void FindExtremePoints();
    void FindExtremePoint(Limb& limb);
    void InitializeExtremePoint(const EdgePixel& pixel, bool strong, Limb& limb);
    void ImproveLimbs();
    bool ExtremePointIsLimbCandidate(const ExtremePoint& p) const;

    // Arms and the calibration pose.
    void DetectArms();
    void AlternativeArmsAndPoseDetection();
    void DetectPoses();
    bool EstimateShoulders(const Vector3D<float>& leftElbow, const Vector3D<float>& rightElbow,
                           const StraightSegment& leftUpper, const StraightSegment& rightUpper, float& width) const;
    bool EstimateShouldersByElbowsAndHead(const Vector3D<float>& leftElbow, const Vector3D<float>& rightElbow,
                                          const Vector3D<float>& head, float& width) const;
    bool DetectHead(float left, float right, float minHeight);
    // The tests forearm candidates i and j must pass as a pair on both paths
    // (elbows on opposite sides, tips level, lengths and thicknesses alike);
    // left is the one whose tip has the strictly smaller x, j on a tie.
    bool PairIsPlausible(int i, int j, int& left, int& right) const;

    // Height and shoulder width from the history.
    void Calibrate();
    void CalibrateHeight();
    void CalibrateShoulderWidth();
    void SetBodyParametersFromHeight(float height);
    // The frame's edge pixel with the smallest smoothed world y (the first of
    // equals); none for an empty list.
    const EdgePixel* GetBottomMostEdgePixel() const;

    // Configuration of section "Calibration".
    static void ReadStaticParameters(const std::string& iniFile, bool verbose);
    void ReadParameters(const std::string& iniFile, bool verbose);
    // The ground truth of the recording: per frame with a row (but frame 0),
    // its number, the shoulder width and the mean forearm length, in frame
    // order; m_maxFrame is the last frame + 1.
    void ReadGroundTruth(const std::string& folder);
    std::string GroundTruthFileName(const std::string& folder) const;
    void PrintGroundTruthComparison();
    void DumpResults();
    // An evaluation run (ground truth or results dump) has written its last
    // output; the host learns it here instead of the process ending.
    bool EvaluationRunEnded() const { return m_evaluationEnded; }
    int EvaluationExitStatus() const { return m_evaluationEnded ? kEvaluationEndStatus : 0; }

    // The edge detector's per-axis noise: two pixel components and a shift
    // component.
    Vector3D<float> EdgeNoise() const;

    int m_frame;
    int m_maxFrame;
    const EdgesOld* m_edges;
    Resolution m_resolution;
    Vector3D<int> m_userCentre;
    int m_userId;
    NACommonData* m_commonData;
    const SceneAnalyzer* m_sceneAnalyzer;
    const WorldPointConverter<float>* m_converter;
    Pool<StraightSegment> m_extensionSegments;
    Pool<PairingRecord> m_pairingRecords;
    Pool<PairingRecord*> m_pairingList;
    Pool<Limb> m_limbs;
    Pool<Limb*> m_forearms;
    Pool<ExtremePoint> m_extremePoints;
    Pool<StraightSegment*> m_forearmSegments;
    Pool<StraightSegment*> m_upperArmSegments;
    Pool<Vector3D<float>> m_elbows;
    const EdgePixel* m_headTop;
    bool m_inPose;
    bool m_inStrictPose;
    bool m_calibrated;
    float m_threshold;
    bool m_shoulderBased;
    int m_firstHeightFrame;
    CyclicBuffer<BodyParams, kHistoryCapacity> m_history;
    BodyParameters m_bodyParameters;
    // Reserved for the upper-arm history; built with the component, not read.
    CyclicBuffer<UpperArmsInFrame, kHistoryCapacity> m_upperArmsInFrames;
    float m_antiparallelCos;
    int m_firstPoseFrame;
    int m_firstStrictPoseFrame;
    int m_lastStrictPoseFrame;
    int m_firstCalibratedFrame;
    int m_usingShoulderWidth;
    int m_shoulderComputedUsingHeight;
    unsigned int m_status;
    bool m_improveLimbs;
    bool m_clampElbow;
    std::string m_pathToGroundTruth;
    bool m_compareToGroundTruthMode;
    bool m_fix2;
    std::vector<std::vector<float>> m_groundTruth;
    std::ofstream m_comparisonOutput;
    DataTable<float> m_resultsTable;
    std::ofstream m_resultsOutput;
    bool m_evaluationEnded;

private:
    // Every value but the pools' room and the resolution as a new
    // calibration has it.
    void SetNewState();
    // A ground-truth comparison still open when the calibration ends or is reset is printed.
    void EndOpenComparison();
    // Pixel size at the user's depth, 150 mm in whole pixels there, and the
    // image column of a world point.
    float PixelSize() const;
    int HeadMarginPixels() const;
    int ImageColumn(const Vector3D<float>& p) const;
    // The head must rise this far above the shoulders or elbows: half the
    // head-and-neck share of the body that an elbow span stands for.
    static float HeadRise(float elbowSpan);
    bool FindUpperArm(ExtremePoint& tip);
    void EndEvaluationRun();
    // The ground truth was exhausted without a calibration.
    void ReportNoCalibration();
    std::string RecordingPath() const;
    std::string RecordingName() const;
    // One partner search over the pairing list, then one scan that makes
    // the mutual pairs into limbs. False once the limb pool is full.
    bool PairListedSegments(bool& madeLimb, bool& waiting);
    void FindPartners();
};
