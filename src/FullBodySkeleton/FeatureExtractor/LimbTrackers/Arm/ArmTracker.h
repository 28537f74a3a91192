#pragma once

// Follows both arms of one calibrated user from frame to frame. Each frame
// it gathers each arm's pixels from the body segmentation, looks for the
// hand at the far end of the lower arm, estimates the elbow by a cascade of
// estimators, and offers the result to pose building as a hand candidate.
// After pose selection the chosen pose comes back and either updates the
// per-arm states (touching the torso, facing the sensor, the elbow
// constraint), restarts the arm from the pose, or stops tracking it.
//
// Per frame, the owner calls Update, then GetHandCandidate for each arm in
// state 1 or 2, and after pose selection, for L then R, ResetState(side),
// ResetState(container, user, side, pose) or UpdateFinalState.

#include <cstdint>
#include <string>
#include <utility>

#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/RobustEndpoint.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/BaseTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LimbSection.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "NACommon/SensorTime.h"
#include "QuorLibrary/Math/Box1D.h"
#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Math/Frame3DFP.h"
#include "QuorLibrary/Math/Line3D.h"
#include "QuorLibrary/Math/Line3DFP.h"
#include "QuorLibrary/Math/Segment3D.h"
#include "QuorLibrary/Math/Segment3DFP.h"
#include "QuorLibrary/Math/Statistics3DFP.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/Utilities/Array.h"

class BodySegmentation;
class DepthMapContainer;
class IOStreamWrapper;
class MultiResDepthMapContainer;
class Pose;
class UserInfo;

class ArmTracker : public BaseTracker {
public:
    static constexpr int kSnapshotBytes = 92;
    // Points each arm's arrays hold before they first grow.
    static constexpr int kInitialPointCapacity = 500;

    // The per-arm state that survives between frames, in snapshot order.
    // Enumerations are 32-bit, so any value a snapshot brings is
    // representable.
    struct State {
        enum ElbowState : int32_t {
            ELBOW_EXTENDED = 0,
            ELBOW_FULLY_FLEXED = 1,
            ELBOW_BENT = 2,
            ELBOW_NOT_SET = 3,
        };
        enum OcclusionState : int32_t {
            OCCLUSION_HIDDEN = 0,
            OCCLUSION_PARTLY_VISIBLE = 1,
            OCCLUSION_FULLY_VISIBLE = 2,
            OCCLUSION_NOT_COMPUTED = 3,
        };
        // Indices of occlusionStates.
        enum { UPPER_ARM = 0, LOWER_ARM = 1, HAND_POINT = 2, ELBOW_POINT = 3 };
        // Values of trackingState.
        static constexpr int32_t RESTARTED = 0;
        static constexpr int32_t TRACKED = 1;
        static constexpr int32_t LOST_BUT_KEPT = 2;
        static constexpr int32_t NOT_TRACKED = 3;

        int32_t trackingState = NOT_TRACKED;
        ElbowState elbowState = ELBOW_NOT_SET;
        bool handTouchingTorso = false;
        bool elbowTouchingTorso = false;
        // The arm is clear of the torso, fully visible and moving smoothly:
        // its elbow can be relied on.
        bool elbowConstraintActive = false;
        OcclusionState occlusionStates[4] = {OCCLUSION_NOT_COMPUTED, OCCLUSION_NOT_COMPUTED, OCCLUSION_NOT_COMPUTED,
                                             OCCLUSION_NOT_COMPUTED};
        bool elbowIsTracked = false;
        bool handIsTracked = false;
        bool lowerArmFacingSensor = false;
        // mm: the lengths the estimators use.
        float currentLowerArmLength = 1.0f;
        float currentUpperArmLength = 1.0f;
    };

    // Everything kept for one arm. Copied, assigned and swapped whole: every
    // member is a value or an array that copies its elements.
    struct ArmInfo {
        ArmInfo();

        // The State block and the two reset lengths: 46 bytes.
        void ReadOrWriteState(IOStreamWrapper& stream);
        // A lost arm's previous hand and elbow carried from the previous
        // pose's torso frame into torsoFrame.
        HandCandidate GetLostHandCandidate(const Frame3DFP& torsoFrame) const;
        // The frame's estimates before any estimator ran: no hand or elbow,
        // the previous shoulder.
        void ClearEstimates();

        State state;
        // mm from the torso surface of the chosen pose's hand and elbow.
        float handTorsoDistance = 0.0f;
        float elbowTorsoDistance = 0.0f;

        // The pose chosen in the previous frame.
        Frame3D<float> prevTorsoFrame;
        Frame3DFP prevTorsoFrameFP;
        Vector3D<float> prevShoulder;
        Vector3D<float> prevElbow;
        Vector3D<float> prevHand;
        Segment3D<float> prevArmSegments[2];
        float prevArmSegmentLengths[2] = {0.0f, 0.0f};
        // Through the shoulder along the unit upper arm, through the elbow
        // along the unit lower arm.
        Line3D<float> prevArmLines[2];
        Line3DFP prevArmLinesFP[2];
        float prevElbowCos = 1.0f;

        // Shoulder, elbow and hand were all estimated this frame.
        bool armValid = false;
        // False when the hand was only extrapolated from the elbow.
        bool handSeen = false;
        Vector3D<float> hand;
        Vector3D<float> elbow;
        Vector3D<float> shoulder;

        // The pose chosen after this frame.
        Frame3D<float> finalTorsoFrame;
        Vector3D<float> finalHand;
        Vector3D<float> finalElbow;
        Vector3D<float> finalShoulder;
        Frame3DFP finalTorsoFrameFP;
        Vector3D<int> finalHandInt;
        Vector3D<int> finalElbowInt;
        Vector3D<int> finalShoulderInt;

        // Arm pixels and line fits, by LimbSection.
        bool fitValid[2] = {false, false};
        Statistics3DFP armPixelStats[2];
        Array<Vector3D<float> > armPixelPoints[2];
        Array<Vector3D<float> > allArmPoints;
        Array<Vector3D<int> > allArmPointsInt;
        Vector3D<float> fitEigenvalues[2];
        Line3D<float> fitLines[2];
        Line3DFP fitLinesFP[2];
        Box1D<int> fitParamBounds[2];
        Box1D<float> fitParamBoundsFloat[2];

        bool trackedElbowFound = false;
        Line3D<float> elbowTrackingLine;
        Vector3D<float> trackedElbow;

        bool trackedHandFound = false;
        Vector3D<float> trackedHand;

        // The body lengths at the last start from a pose.
        float resetUpperArmLength = 1.0f;
        float resetLowerArmLength = 1.0f;
    };

    // Both arms untracked, the default settings.
    ArmTracker();

    // Section "ArmTracker", then the derived cosines. A bin size below
    // 1 mm, or not finite, keeps 10 mm with a logged warning.
    void ReadParameters(const std::string& iniFile, bool verbose);

    // One frame: previous pose, arm pixels, hand and elbow estimates, the
    // tentative state. resolution is the body segmentation's.
    void Update(const MultiResDepthMapContainer& multiRes, Resolution resolution, const UserInfo& user,
                const BodySegmentation& segmentation, const Pose& previousPose, SensorTime time);

    // The arm's candidate of this frame.
    HandCandidate GetHandCandidate(Side side) const;
    // The same for a torso hypothesis: a tracked arm with its Q12
    // direction, any other one carried into the torso frame.
    HandCandidate GetHandCandidate(Side side, const Frame3DFP& torsoFrame) const;

    // After pose selection, for an arm the chosen pose took from here.
    void UpdateFinalState(const DepthMapContainer& container, const UserInfo& user, Side side, const Pose& pose,
                          SensorTime time);
    // After pose selection, for an arm the chosen pose has from elsewhere.
    void ResetState(const DepthMapContainer& container, const UserInfo& user, Side side, const Pose& pose);
    // Stops tracking the arm; lengths, touching and facing flags stay.
    void ResetState(Side side);
    void Reset();
    void SwapArms();

    // Both arms' 46 bytes, left first.
    void ReadOrWriteState(IOStreamWrapper& stream);
    std::string GetInfo(bool) const { return std::string(); }

    // The steps of a frame and their tests.
    void UpdatePrevData(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                        const BodySegmentation& segmentation, const Pose& pose, SensorTime time);
    void UpdateTentativeState(const DepthMapContainer& container, const UserInfo& user,
                              const BodySegmentation& segmentation, SensorTime time);
    void SetFinalPoseValues(Side side, const Pose& pose);
    // previous is the flag's last value; line runs from the elbow toward
    // the hand.
    bool ComputeLowerArmFacingSensorState(bool previous, const Line3DFP& line) const;
    // mm from the surface of the user's torso model placed at the arm's
    // final torso frame; negative inside.
    float ComputeTorsoDistance(const UserInfo& user, Side side, const Vector3D<int>& point) const;

    // Arm pixels, line fits and visibility.
    void ComputeSegmentation(const DepthMapContainer& container, const UserInfo& user,
                             const BodySegmentation& segmentation);
    void ComputeFit(const DepthMapContainer& container, const UserInfo& user, const BodySegmentation& segmentation,
                    Side side, SensorTime time);
    bool GetPossibleLowerArmFacingSensor(const UserInfo& user, Side side) const;
    bool CheckNotOccluded2(const DepthMapContainer& container, const UserInfo& user,
                           const BodySegmentation& segmentation, LimbSection section, Side side,
                           const Vector3D<float>& point) const;
    // 0, 0.2 ... 1: the share of five samples along the segment not hidden
    // beside it. The second form takes whole millimetres.
    float ComputeArmSegmentVisibility(const DepthMapContainer& container, const BodySegmentation* segmentation,
                                      Side side, const Segment3D<float>& segment) const;
    float ComputeArmSegmentVisibility(const DepthMapContainer& container, const BodySegmentation* segmentation,
                                      Side side, const Segment3DFP& segment) const;

    // Hand tracking.
    bool ComputeTrackedHand(const DepthMapContainer& container, const UserInfo& user,
                            const BodySegmentation& segmentation, Side side, SensorTime time);
    bool ComputeTrackedHand1(const DepthMapContainer& container, const UserInfo& user,
                             const BodySegmentation& segmentation, Side side, SensorTime time,
                             Vector3D<float>& hand) const;
    bool ComputeAlternateHand(const DepthMapContainer& container, const UserInfo& user,
                              const BodySegmentation& segmentation, Side side, Vector3D<float>& hand);
    bool ComputeHandInitialGuess(const DepthMapContainer& container, const UserInfo& user,
                                 const BodySegmentation& segmentation, Side side, Vector3D<float>& hand);
    bool ComputeRefinedHand(const DepthMapContainer& container, const UserInfo& user,
                            const BodySegmentation& segmentation, Side side, const Vector3D<float>& guess,
                            int iterations, Vector3D<float>& hand) const;

    // Elbow estimation and the order of the estimators.
    void ComputeUpdatedArms(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                            const BodySegmentation& segmentation, SensorTime time);
    bool ComputeTrackedElbow(const DepthMapContainer& container, const UserInfo& user,
                             const BodySegmentation& segmentation, Side side, SensorTime time);
    bool EstimateElbowCombined(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                               const BodySegmentation& segmentation, Side side, const Vector3D<float>& shoulder,
                               const Vector3D<float>& hand, Vector3D<float>& elbow) const;
    bool EstimateElbowFromHandAndLowerArmFit1(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                                              const BodySegmentation& segmentation, Side side,
                                              const Vector3D<float>& shoulder, const Vector3D<float>& hand,
                                              Vector3D<float>& elbow) const;
    bool EstimateElbowFromHandLastResort(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                                         const BodySegmentation& segmentation, Side side,
                                         const Vector3D<float>& shoulder, const Vector3D<float>& hand,
                                         Vector3D<float>& elbow) const;
    bool EstimateElbowInterpolated(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                                   const BodySegmentation& segmentation, Side side, const Vector3D<float>& shoulder,
                                   Vector3D<float>& elbow) const;
    bool EstimateElbowFromLowerArmFit1(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                                       const BodySegmentation& segmentation, Side side,
                                       const Vector3D<float>& shoulder, Vector3D<float>& elbow) const;
    bool EstimateElbowNoHandCombined(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                                     const BodySegmentation& segmentation, Side side,
                                     const Vector3D<float>& shoulder, Vector3D<float>& elbow) const;
    // (low, high) of the previous and the predicted bend cosines.
    std::pair<float, float> GetPredictedElbowCosAngleRange(const UserInfo& user, Side side) const;
    bool EstimateElbowFromShoulderAndUpperArmFit(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                                                 const BodySegmentation& segmentation, Side side,
                                                 const Vector3D<float>& shoulder, Vector3D<float>& elbow) const;
    bool EstimateElbowFromShoulderAndLowerArmFit(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                                                 const BodySegmentation& segmentation, Side side,
                                                 const Vector3D<float>& shoulder, Vector3D<float>& elbow) const;
    bool EstimateHandFromElbowAndLowerArmFit(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                                             const BodySegmentation& segmentation, Side side,
                                             const Vector3D<float>& shoulder, const Vector3D<float>& elbow,
                                             Vector3D<float>& hand) const;
    // False when the previous hand lies on the elbow: no direction to
    // extrapolate along.
    bool EstimateHandFromElbowLastResort(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                                         const BodySegmentation& segmentation, Side side,
                                         const Vector3D<float>& shoulder, const Vector3D<float>& elbow,
                                         Vector3D<float>& hand) const;
    // An elbow at depth 0 or less is invalid.
    bool IsValidElbow(const MultiResDepthMapContainer& multiRes, const UserInfo& user, Side side,
                      const Vector3D<float>& elbow, bool checkMotion, bool checkSilhouette,
                      std::string& message) const;

    // The level of the multi-resolution container the arm pixels come from.
    Resolution resolution;
    ArmInfo arms[2];

    // Settings, section "ArmTracker".
    float elbowFullyExtendedAngleThresholdDeg;
    float elbowFullyFlexedAngleThresholdDeg;
    float elbowStateHysteresisDeg;
    float minElbowAngleForElbowTrackingDeg;
    bool elbowTrackingClampPosition;
    float torsoTouchingDistanceThreshold;
    float torsoTouchingDistanceHysteresis;
    bool fixedLengths;
    bool allowLostArms;
    float elbowConstraintTorsoDistanceThreshold;
    float elbowConstraintTorsoDistanceHysteresis;
    float maxElbowSilhouetteDeviationRW;
    float lowerArmFacingSensorAngleThresholdDeg;
    float lowerArmFacingSensorAngleHysteresisDeg;
    // Read and kept; nothing uses them.
    float wristLocationOffset;
    float wristLocationParamRadius;
    float approximateHandMinAreaRW;
    float approximateHandBinSize;
    bool useTrackedHand;
    bool useTrackedElbow;
    int32_t handTrackingMethod;
    int32_t handTrackingMaxIterations;

    // Derived from the settings.
    int32_t cosFacingEnterQ15;
    int32_t cosFacingLeaveQ15;
    int32_t cosExtendedQ15;
    int32_t cosFlexedQ15;
    float cosMinElbowBendForTracking;
    static constexpr float lowerArmAwayEnterCos = 0.34202015f;
    static constexpr float lowerArmAwayClearCos = 0.49999997f;

private:
    void SetDefaults();
    void ComputeDerivedValues();
    // Writes E to elbow when IsValidElbow accepts it (the silhouette tested).
    bool AcceptElbow(const MultiResDepthMapContainer& multiRes, const UserInfo& user, Side side,
                     const Vector3D<float>& E, bool checkMotion, Vector3D<float>& elbow) const;
    // The motion test of a tracked-hand estimate: in state 1, or without a
    // tracked hand.
    bool CheckMotionOfHandEstimate(Side side) const;
    // One arm of ComputeUpdatedArms.
    void ComputeUpdatedArm(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                           const BodySegmentation& segmentation, Side side, SensorTime time);

    // The hand's far-end estimator; each tracker has its own, so trackers on
    // different threads do not share it.
    RobustEndpoint m_endpoint;
};
