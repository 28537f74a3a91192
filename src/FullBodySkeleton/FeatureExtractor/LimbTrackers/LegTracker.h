#pragma once

// The leg tracker's records: one LegInfo per leg (index Side, left first),
// led by the State block that the tracker's snapshot saves and restores, and
// the small per-pixel records of its medial-axis stage.
//
// A LegInfo is copied, assigned and swapped whole (the tracker exchanges its
// two records when the pose's sides are exchanged): every member is a value
// or a container that copies its elements into storage of its own, so the
// compiler's member-wise copy keeps every member, including those added
// later.

#include <cstdint>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/MedialAxis.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/BaseTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/CrossedLegsDetector.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LimbSection.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "NACommon/SensorTime.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Math/Line3D.h"
#include "QuorLibrary/Math/Line3DFP.h"
#include "QuorLibrary/Math/Segment3DAccel.h"
#include "QuorLibrary/Math/Segment2D.h"
#include "QuorLibrary/Math/Segment3DAccelFP.h"
#include "QuorLibrary/Math/Statistics3DFP.h"
#include "QuorLibrary/Math/Vector2D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/Utilities/Array.h"
#include "QuorLibrary/Utilities/Array2D.h"
#include "QuorLibrary/Utilities/Swap.h"

class BodyParameters;
class BodySegmentation;
class DepthMapContainer;
class DistanceFromEdges;
class IOStreamWrapper;
class MultiResDepthMapContainer;
class Pose;
class SAPlanes;
class UserInfo;

// Follows both legs of a calibrated user from the previously selected pose:
// each frame it finds the feet and bent knees among the leg pixels, places
// hip, knee and foot, offers them as foot candidates, and takes the selected
// pose back into each leg's tracking, knee, facing, occlusion and
// out-of-view states and side confidence.
// Squared distance of two points with a rounding shift s: the sum of
// ((a_i + 2^(s-1) - b_i) >> s)^2, or of (a_i - b_i)^2 for s <= 0; Q4 points
// with s = 4 give mm^2.
int SqrNormDiffFP2(const Vector3D<int>& a, const Vector3D<int>& b, int s);

class LegTracker : public BaseTracker {
public:
    // The per-leg state, in snapshot order. Enumerations are 32-bit, so any
    // value a snapshot brings is representable.
    struct State {
        enum KneeState : int32_t {
            KNEE_EXTENDED = 0,
            KNEE_FULLY_FLEXED = 1,
            KNEE_BENT = 2,
            KNEE_UNDETERMINED = 3,
        };
        enum LegSectionState : int32_t {
            SECTION_NOT_FACING_SENSOR = 0,
            SECTION_FACING_SENSOR = 1,
            SECTION_UNDETERMINED = 3,
        };
        enum OcclusionState : int32_t {
            OCCLUSION_HIDDEN = 0,
            OCCLUSION_PARTLY_VISIBLE = 1,
            OCCLUSION_FULLY_VISIBLE = 2,
            OCCLUSION_UNDETERMINED = 3,
        };
        // Values of trackingState.
        static constexpr int32_t TRACKING_RESTART = 0;
        static constexpr int32_t TRACKED = 1;
        static constexpr int32_t LOST_BUT_KEPT = 2;
        static constexpr int32_t NOT_TRACKED = 3;

        // The reset values. The leg occlusion and the two out-of-view flags,
        // which no reset touches, start hidden and clear, so that a
        // fresh tracker copies and saves defined values.
        State() { Reset(); }

        // The reset values of every field but the leg occlusion and the two
        // out-of-view flags, which carry their hysteresis across resets.
        void Reset();

        // The 49 bytes of the block, field by field, by the stream's direction.
        void ReadOrWrite(IOStreamWrapper& stream);

        int32_t trackingState;
        KneeState kneeState;
        Vector3D<float> kneeHingeAxis;
        LegSectionState upperLegSectionState;
        LegSectionState lowerLegSectionState;
        // The whole leg, or the lower leg with the upper leg or an extended
        // knee, points toward the sensor.
        bool legFacingSensor;
        OcclusionState legOcclusionState = OCCLUSION_HIDDEN;
        OcclusionState footOcclusionState;
        OcclusionState kneeOcclusionState;
        bool upperLegOutOfView = false;
        bool lowerLegOutOfView = false;
        // 0..1: confidence that this record belongs to its side.
        float sideConfidence;
        bool finalKneeIsTracked;
        bool finalFootIsTracked;
    };

    // One medial-axis point's record, parallel to the points.
    struct MedialAxisPointInfo {
        enum Type : int32_t {
            MIDPOINT = 0,
            OFFSET_FROM_START_EDGE = 1,
            OFFSET_FROM_END_EDGE = 2,
            TYPE_NONE = 3,
        };

        Orientation orientation = static_cast<Orientation>(2);
        Type type = TYPE_NONE;
        bool valid = false;
        int32_t inFootRegion = 0;
        LimbSection section = LIMB_SECTION_UPPER;
        // Q4 millimetres along the previous section line.
        int32_t parameter = 0;
    };

    // One image column's depth edge of the medial-axis stage.
    struct EdgePixelInfo {
        int32_t reserved = 2;
        // -1 start, 1 end, 0 none.
        int32_t edgeType = 0;
        int32_t column = -1;
        int32_t row = -1;
        uint16_t depth = 0;
        Vector3D<int> point;
        Side side = X;
        LimbSection section = LIMB_SECTION_NONE;
    };

    // Bins of a histogram along an axis, Q4 range and bin size.
    struct HistogramFP {
        int32_t min = 0;
        int32_t max = 0;
        int32_t binCount = 0;
        int32_t binSize = 0;
    };
    // The float description of the knee bins.
    struct KneeHistogram {
        float min = 0.0f;
        float max = 0.0f;
        int32_t binCount = 0;
        float binWidth = 0.0f;
        float inverseBinWidth = 0.0f;
    };

    // One edge of a leg section's projected outline: the image segment, its
    // Q4 end points, the segment taken back to the section's depths (Q4),
    // and the edge line (Q4 pixel origin, Q14 normal pointing out of the
    // outline).
    struct SilhouetteEdge {
        Segment2D<float> segment;
        Vector2D<int> startQ4;
        Vector2D<int> endQ4;
        Segment3DAccelFP segment3D;
        Vector2D<int> lineOrigin;
        Vector2D<int> lineNormal;
    };

    struct LegInfo {
        // Reset state, points at the origin, leg lengths 1 mm until the
        // user's body sets them.
        LegInfo() = default;

        // Appends a point and its record {orientation, type, not valid, 0,
        // 0, 0}; each array grows by about a third when full, keeping its
        // contents.
        void AddMedialAxisPoint(const Vector3D<int>& point, Orientation orientation, MedialAxisPointInfo::Type type);

        // The State block, then the upper-leg and lower-leg lengths: 57 bytes.
        void ReadOrWriteState(IOStreamWrapper& stream);
        // The frame's leg before any stage placed it: the hip at its anchor,
        // knee and foot not placed.
        void ClearPlacement();

        State state;
        // Placed this frame (the tentative state becomes tracked).
        bool updated = false;
        // The foot was measured, not put straight below the knee; handed on
        // with the foot candidate.
        bool footObserved = false;
        // The leg of the current frame; depth 0: not placed.
        Vector3D<float> hip;
        Vector3D<float> knee;
        Vector3D<float> foot;
        // The previous pose's leg: torso frame, its torso hip, hip, knee and
        // foot, the same in Q4, both sections as float and Q4 segments and
        // as lines (the Q4 lines have a Q14 direction stored with shift 0).
        Frame3D<float> prevTorsoFrame;
        Vector3D<float> prevTorsoFrameHip;
        Vector3D<float> prevHip;
        Vector3D<float> prevKnee;
        Vector3D<float> prevFoot;
        Vector3D<int> prevHipFP;
        Vector3D<int> prevKneeFP;
        Vector3D<int> prevFootFP;
        Segment3DAccel<float> prevUpperLeg;
        Segment3DAccel<float> prevLowerLeg;
        Segment3DAccelFP prevUpperLegFP;
        Segment3DAccelFP prevLowerLegFP;
        Line3D<float> prevUpperLegLine;
        Line3D<float> prevLowerLegLine;
        Line3DFP prevUpperLegLineFP;
        Line3DFP prevLowerLegLineFP;
        // Cosine of the previous knee bend, in [-1, 1].
        float prevKneeCos = 1.0f;
        // The hip the previous torso frame and the body dimensions imply.
        Vector3D<float> hipAnchor;
        // The selected pose's leg of this side.
        Vector3D<float> finalHip;
        Vector3D<float> finalKnee;
        Vector3D<float> finalFoot;
        // Q4 medial-axis points of the frame and their records.
        Array<Vector3D<int> > medialAxisPoints;
        Array<MedialAxisPointInfo> medialAxisPointInfos;
        // The accepted medial-axis points of each section (whole mm), the
        // lines fitted to them (Q4 / Q14 twins, shift 14), the part of each
        // line they cover (Q4), the upper fit's point nearest the hip anchor
        // and that point kept near the anchor, and whether each fit can be
        // used.
        Statistics3DFP medialAxisStatistics[2];
        Line3D<float> upperFitLine;
        Line3D<float> lowerFitLine;
        Line3DFP upperFitLineFP;
        Line3DFP lowerFitLineFP;
        Segment3DAccelFP upperFitSegment;
        Segment3DAccelFP lowerFitSegment;
        Vector3D<float> hipOnUpperFit;
        Vector3D<float> fittedHip;
        bool upperFitValid = false;
        bool lowerFitValid = false;
        // Q4 world points of the upper-leg and lower-leg pixels, then of all
        // leg pixels.
        Array<Vector3D<int> > sectionPixels[2];
        Array<Vector3D<int> > legPixels;
        // The section pixels in whole mm.
        Statistics3DFP sectionStatistics[2];
        // The line through the lower-leg pixels without the foot (Q4 / Q14
        // twin, shift 14), its scatter's eigenvalues (largest first), the
        // extent (mm) of all lower-leg pixels along it, and where along it
        // the foot begins.
        bool lowerLegLineValid = false;
        Line3D<float> lowerLegLine;
        Vector3D<float> lowerLegEigenvalues;
        Line3DFP lowerLegLineFP;
        float lowerLegExtent[2] = {0.0f, 0.0f};
        bool footRegionKnown = false;
        float footRegionStart = 0.0f;
        int32_t footRegionStartRounded = 0;
        // The previous pose's leg outlines in the image, per section and
        // edge, and whether each section had an outline this frame.
        SilhouetteEdge silhouetteEdges[2][2];
        bool outlineProjected[2] = {false, false};
        Array2D<int> pixelMap;
        std::vector<BaseTracker::OcclusionSample> upperOcclusionSamples;
        // The tracked foot of the frame: found and validated, in whole mm
        // (float and int), the weighting plane through footPlanePoint with
        // normal footDirection (Q4 / Q14 twin, shift 14), the histogram's
        // estimate and its axis along the previous lower leg.
        bool footTracked = false;
        Vector3D<float> trackedFoot;
        Vector3D<int> trackedFootMM;
        Vector3D<float> footPlanePoint;
        Vector3D<float> footDirection;
        Line3DFP footPlaneLineFP;
        Vector3D<float> approximateFoot;
        Line3D<float> footAxis;
        Line3DFP footAxisFP;
        Array2D<float> depthImage;
        std::vector<Vector3D<int> > samplePoints;
        std::vector<BaseTracker::OcclusionSample> lowerOcclusionSamples;
        // The tracked knee of the frame (whole mm), the direction a bent
        // knee protrudes (float and Q14), its weighting plane, the
        // histogram axis and the histogram's float and Q4 bins.
        bool trackedKneeFound = false;
        Vector3D<float> trackedKnee;
        Vector3D<float> kneeOutward;
        Vector3D<int> kneeOutwardFP;
        Line3D<float> kneePlaneLine;
        Line3DFP kneePlaneLineFP;
        Line3D<float> kneeAxis;
        Line3DFP kneeAxisFP;
        KneeHistogram kneeHistogram;
        HistogramFP kneeHistogramFP;
        // The knee histogram's per-bin float counts and point sums (cleared
        // with the bins), pixel counts and Q4 point sums.
        std::vector<float> kneeBinWeights;
        std::vector<Vector3D<float> > kneeBinPointWeights;
        std::vector<int> kneeBinCounts;
        std::vector<Vector3D<int> > kneeBinSums;
        int32_t kneeChosenBin = 0;
        Array2D<int> sectionMap;
        HistogramFP footHistogram;
        // The foot histogram's pixel counts and Q4 point sums per bin.
        Array<int> footBinCounts;
        Array<Vector3D<int> > footBinSums;
        int32_t footChosenBin = 0;
        Array<EdgePixelInfo> edgePixels;
        float upperLegLength = 1.0f;
        float lowerLegLength = 1.0f;
        std::string sectionLogs[2];
        std::string pointLogs[2];
        std::string log;
    };

    static constexpr int kSnapshotBytes = 114;
    static constexpr int kInitialPointCapacity = 500;
    // mm: a previous joint nearer than this is no joint to keep a leg at.
    static constexpr float kMinJointDepth = 300.0f;
    // cos 20 degrees: a leg part points at the sensor when its direction
    // and the line of sight through it are closer than this.
    static constexpr float kCosFacing = 0.9396926f;
    // mm: the settings that size the histograms are refused beyond this,
    // which keeps their Q4 arithmetic within 32 bits.
    static constexpr float kMaxHistogramSettingRW = 10000.0f;

    // Both legs not tracked, the leg-pixel box empty, resolution INVALID.
    LegTracker();

    // Section "LegTracker", each default set before its read, then the
    // knee-state cosines. A histogram setting that would divide by zero or
    // leave 32 bits keeps its default with a warning.
    void ReadParameters(const std::string& iniFile, bool verbose);

    // One frame of tracking from the pose selected in the previous frame;
    // resolution is the tracker's level (the body segmentation's main or
    // upscaled one).
    void Update(const MultiResDepthMapContainer& containers, Resolution resolution, const UserInfo& user,
                const BodySegmentation& segmentation, const DistanceFromEdges& edgeDistances, const SAPlanes* planes,
                const Pose& previousPose, SensorTime time);

    // The leg as tracked this frame, whatever its state.
    FootCandidate GetFootCandidate(Side side) const;
    // The leg carried into another torso frame: tracked legs with the hip
    // kept near that frame's hip, others from their previous pose.
    FootCandidate GetFootCandidate(Side side, const Frame3D<float>& torsoFrame) const;

    // The side confidences from the tracked torso frame; flag goes to the
    // crossed-legs detector.
    void UpdateStateUsingTrackedTorso(const MultiResDepthMapContainer& containers, const UserInfo& user,
                                      const BodySegmentation& segmentation, const Frame3D<float>& torsoFrame,
                                      bool flag);
    // Takes the selected pose into the leg's states; reset unless the pose
    // took this leg from the tracker.
    void UpdateFinalState(const DepthMapContainer& depth, const UserInfo& user, const BodySegmentation& segmentation,
                          Side side, const Pose& pose, SensorTime time, bool reset);
    // The leg's State back to its reset values (leg occlusion and the
    // out-of-view flags kept), its lengths from the user's body.
    void ResetState(const UserInfo& user, Side side);
    // Both legs' State back to the reset values, lengths kept.
    void Reset();
    void SwapLegs() { Swap(m_legs[L], m_legs[R]); }

    // Both records' snapshots, left first: 114 bytes.
    void ReadOrWriteState(IOStreamWrapper& stream);
    std::string GetInfo(bool) const { return std::string(); }

    // The knee-state transition from the stored state, with c the cosine of
    // the knee bend, hinge = upper x lower, z the torso frame's third axis.
    State::KneeState ComputeKneeState(State::KneeState stored, float c, const Vector3D<float>& hinge,
                                      const Vector3D<float>& z, const Vector3D<float>& upper) const;
    // The hinge axis of an unbent leg whose upper leg points along u.
    static Vector3D<float> ComputeNeutralKneeHingeDir(const Vector3D<float>& u, const Vector3D<float>& z);
    // Of five samples along start..end: the visible and the outside share;
    // occluders' body parts are marked in occluders (11 entries, cleared).
    void ComputeLegSegmentVisibility(const DepthMapContainer& depth, const BodySegmentation* segmentation, Side side,
                                     const Vector3D<float>& start, const Vector3D<float>& end, float& visible,
                                     float& outside, bool* occluders) const;
    // The share of five samples along start..end within margin mm of the
    // field of view's sides.
    static float ComputeLowerLegCloseToFOV(const DepthMapContainer& depth, const Vector3D<float>& start,
                                           const Vector3D<float>& end, float margin);
    // The tracked foot of the leg (Q4 pixel points near the foot's motion
    // segment, tracking container); false without one.
    bool ComputeTrackedFoot(const DepthMapContainer& depth, const UserInfo& user,
                            const BodySegmentation& segmentation, const SAPlanes* planes, Side side,
                            const Pose& previousPose, SensorTime time);
    bool ComputeApproximateFootUsingHistograms(const DepthMapContainer& depth, const UserInfo& user,
                                               const BodySegmentation& segmentation, Side side, LegInfo& leg,
                                               Vector3D<float>& approximate, SensorTime time);
    bool ValidateTrackedFoot(const DepthMapContainer& depth, UserInfo user, const BodySegmentation& segmentation,
                             const SAPlanes* planes, Side side);

    // The tracked knee of a clearly bent leg; false without one.
    bool ComputeTrackedKnee(const DepthMapContainer& depth, const UserInfo& user,
                            const BodySegmentation& segmentation, Side side, const Pose& previousPose,
                            SensorTime time);
    bool ComputeApproximateKneeUsingHistograms(const DepthMapContainer& depth, const UserInfo& user,
                                               const BodySegmentation& segmentation, Side side, LegInfo& leg,
                                               Vector3D<float>& approximate);
    // The smallest squared distance from the point to the pose's other
    // parts, each less its squared radius; FLT_MAX without any.
    float GetKneeDistanceSquaredToBody(const UserInfo& user, const Pose& pose, const Vector3D<float>& point,
                                       Side side) const;
    // The tracked knee against the previous hip, the rest of the body,
    // occluders and the ring of leg pixels around it.
    bool ValidateTrackedKnee(const DepthMapContainer& depth, const UserInfo& user,
                             const BodySegmentation& segmentation, Side side, const Pose& previousPose);
    // The leg pixels in front of the tracked knee 150 to 200 mm off its
    // outward axis (with the default radius).
    int CountKneeRingPixels(const DepthMapContainer& depth, const BodySegmentation& segmentation, Side side) const;
    // The knee where the upper-leg sphere around hip meets the fitted lower
    // leg; false without a lower fit or an intersection.
    bool EstimateKneeFromSphereIntersection(const DepthMapContainer& depth, const UserInfo& user, Side side,
                                            const Vector3D<float>& hip, bool footKnown, const Vector3D<float>& foot,
                                            Vector3D<float>& knee) const;
    // The knee of the triangle hip-knee-foot with the given sides, bent
    // about the hinge axis; on the hip-foot line when the leg cannot reach.
    static Vector3D<float> ComputeKneePositionUsingHingeDirection(const Vector3D<float>& hip,
                                                                  const Vector3D<float>& foot, float upperLength,
                                                                  float lowerLength, const Vector3D<float>& hingeAxis);

    // The leg pixels of both legs at the segmentation's main level, and
    // their box at the tracker's level.
    void ComputeSegmentation(const MultiResDepthMapContainer& containers, const UserInfo& user,
                             const BodySegmentation& segmentation);
    // A box of one level in the pixels of another; empty stays empty.
    static Box2D<int> ConvertBox(const Box2D<int>& box, Resolution from, Resolution to);
    // The previous pose's outlines of the leg's sections in the image.
    void ComputeSilhouetteEdges(const DepthMapContainer& depth, const UserInfo& user, Side side);
    // The leg and section a depth-edge pixel (Q4 point, edge direction
    // (K, 0) in rows or (0, K) in columns) belongs to; false for none.
    bool GetClosestLegToEdge(const DepthMapContainer& depth, const BodySegmentation& segmentation, int column,
                             int row, const Vector3D<int>& point, const Vector2D<int>& edgeDirection, Side& side,
                             LimbSection& section) const;
    // The medial-axis points of both legs at the tracking level.
    void ComputeMedialAxisPoints(const DepthMapContainer& depth, const UserInfo& user, const Pose& previousPose,
                                 const BodySegmentation& segmentation, const DistanceFromEdges& edgeDistances,
                                 const Frame3D<float>& torsoFrame, SensorTime time);
    // The lower-leg line fit of both legs.
    void MyTest(const MultiResDepthMapContainer& containers, const UserInfo& user, const Pose& previousPose,
                const BodySegmentation& segmentation, const DistanceFromEdges& edgeDistances,
                const Frame3D<float>& torsoFrame, SensorTime time);
    // The sections' fits to the medial-axis points of both legs.
    void FitToMedialAxisPoints(const DepthMapContainer& depth, const UserInfo& user,
                               const BodySegmentation& segmentation, SensorTime time);
    // The hip, knee and foot of both legs.
    void ComputeUpdatedLegs(const MultiResDepthMapContainer& containers, const UserInfo& user,
                            const BodySegmentation& segmentation, SensorTime time);

    // The tentative state after the frame's stages.
    void UpdateTentativeState(Side side);
    // The previous pose's leg into the record (legs not in state 3).
    void UpdatePrevData(const DepthMapContainer& depth, const UserInfo& user, const Pose& previousPose);

    Resolution m_resolution;
    // Leg pixels of the frame, at the tracker's level.
    Box2D<int> m_legPixelBox;
    CrossedLegsDetector m_crossedLegsDetector;
    LegInfo m_legs[2];
    // The medial-axis stage's previous edge per image column: the
    // tracker's own, so that trackers of several users may run at once.
    Array<EdgePixelInfo> m_edgePixels;

    // Settings (keys: the names, first letter upper-cased).
    float maxHipOffsetRW;
    float trackingDistanceRW;
    float minKneeAngleForKneeTrackingDeg;
    float kneeValidationRadiusRW;
    float kneeValidationLineOffset;
    float kneeFullyExtendedAngleThresholdDeg;
    float kneeFullyFlexedAngleThresholdDeg;
    float kneeStateHysteresisDeg;
    float footTrackingBinSize;
    float footTrackingHistogramMinAreaRW;
    float footTrackingOffsetFromApproximateFoot;
    float kneeTrackingBinSize;
    float kneeTrackingHistogramMinAreaRW;
    float kneeTrackingOffsetFromApproximateKnee;
    float minReliableFitSegmentLengthFraction;
    bool allowLostLegs;
    float maxKneeSilhouetteDeviationRW;
    bool useTrackedFoot;
    bool useTrackedKnee;
    bool useStrictOcclusionCheck;
    bool useSideConfidence;

    // Derived by ReadParameters.
    float cosMinKneeTracking;
    float cosExtendedLow;
    float cosExtendedHigh;
    float cosFlexedHigh;
    float cosFlexedLow;

private:
    // A box within the segmentation's bounds at the level and the image.
    static Box2D<int> SearchBox(const DepthMapContainer& depth, const BodySegmentation& segmentation,
                                const Box2D<int>& box);
    // One section's fit to its medial-axis points and the segment the
    // points cover; not valid when shorter than the given squared length.
    void FitSection(const DepthMapContainer& depth, const BodySegmentation& segmentation, Side side,
                    LimbSection section, int minLengthSquared);
    // mm^2: floor(TrackingDistanceRW^2 + 0.5).
    int TrackingRadiusSquared() const;
    // A motion segment's Q4 twin (point shift 4).
    static Segment3DAccelFP MotionSegmentQ4(const Segment3DAccel<float>& segment);

    bool m_loggedUnusableLevel = false;

    void SetDefaults();
    void DeriveCosines();
    // The hip of the side that the torso frame and the body place.
    static Vector3D<float> TorsoHip(const BodyParameters& body, const Frame3D<float>& torso, Side side);
};
