#pragma once

// Proposes at most one leg per side for a partial pose, grown from the
// pose's hip along the strong straight depth-edge segments that bound the
// silhouette below the hips: each segment moved 50 mm toward the inside of
// the leg, knee and foot placed on it at the calibrated lengths, legs that
// break the hip's joint limits or the depth map dropped, and per side the
// one its edge supports best kept.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/CandidateSource.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointLimits.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "QuorLibrary/Math/Segment3D.h"
#include "QuorLibrary/Math/Vector2D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/Utilities/Array.h"

class Calibration;
class DepthMapContainer;
class EdgesOld;
class MultiResDepthMapContainer;
class Pose;
class StraightSegment;
class UserInfo;

class LegDetector3 {
public:
    static constexpr CandidateSource kSource = CANDIDATE_SOURCE_LEG_GROWING_DETECTOR;
    // mm: how far a border segment is moved toward the inside of the leg.
    static constexpr float kInsideOffset = 50.0f;

    // Whether a segment was met on the left and on the right border walk.
    struct StraightSegmentExtraInfo {
        const StraightSegment* segment = nullptr;
        bool border[2] = {false, false};
    };

    struct DataEdgeInfo {
        const StraightSegment* segment = nullptr;
        // The segment's ends, reversed when its orientation flag is false.
        Segment3D<float> copy;
        Segment3D<float> displaced;
        bool border[2] = {false, false};
        // The legs grown from this edge: (side, index in that side's legs).
        std::vector<std::pair<int, int> > legs;
    };

    struct DetectedLegInfo {
        // Index of the edge record it was grown from.
        int edge = -1;
        int32_t side = L;
        bool upperLegOnly = false;
        Vector3D<float> hip;
        Vector3D<float> knee;
        // (0, 0, 0) for an upper leg alone.
        Vector3D<float> foot;
        // mm of the displaced segment the lower leg covers; 0 for an upper leg.
        float support = 0.0f;
        bool selected = false;
    };

    // The calibration is held for the feature extractor; no operation reads it.
    LegDetector3(Calibration& calibration, EdgesOld& edges, const JointLimits<float>& hipLimits);

    // Section "LegDetector3": three angle limits and AddDuplicatesAsInvalid
    // (stored only), AddDetectedLegOnlyIfNotTracked.
    void ReadParameters(const std::string& iniFile, bool verbose);

    // Grows and selects this frame's legs for the partial pose.
    void RunLegGrowing(const MultiResDepthMapContainer& levels, const UserInfo& user, const Pose& pose);
    // Appends each side's selected leg (source 11); user and others are not
    // read.
    void AddLegCandidates(const UserInfo& user, const Pose& pose, Array<LegCandidateInfo>* candidates,
                          Array<LegCandidateInfo>* others);

    // The level the edges were found at; INVALID until the feature
    // extractor sets it.
    Resolution resolution;
    float upperLegMaxAngleFromVerticalDeg;
    float lowerLegMaxAngleFromVerticalDeg;
    float maxSegmentAngleFromVerticalDeg;
    bool addDuplicatesAsInvalid;
    bool addDetectedLegOnlyIfNotTracked;

    const std::vector<DetectedLegInfo>& DetectedLegs(Side side) const { return m_detectedLegs[side]; }
    int SelectedIndex(Side side) const { return m_selected[side]; }
    const std::vector<DataEdgeInfo>& Edges() const { return m_edges; }
    // By the segment's id in the edge detector's pool: address order.
    const std::map<int, StraightSegmentExtraInfo>& RelevantSegments() const { return m_relevantSegments; }

protected:
    // The strong segments met walking the user's left and right borders
    // down from start; every read inside the maps.
    void IdentifyRelevantSegments(const DepthMapContainer& level, const UserInfo& user, const Vector2D<int>& start);
    // The legs grown from the relevant segments, and the selection.
    void GrowLegs(const DepthMapContainer& level, const UserInfo& user, const Pose& pose);
    // Within the hip's joint limits (distance at most 1e-5).
    bool ValidateHipAngle(const Pose& pose, const Vector3D<float>& hip, const Vector3D<float>& knee,
                          const Vector3D<float>& foot, Side side, bool upperOnly) const;
    // Five samples along a to b against the depth map: none more than
    // 150 mm in front of the user's surface, none off the user without
    // something 100 mm in front of it.
    bool ValidateSegment(const DepthMapContainer& level, const UserInfo& user, const Vector3D<float>& a,
                         const Vector3D<float>& b) const;
    void MarkSegmentAt(int x, int y, int border);

    Calibration& m_calibration;
    EdgesOld& m_edgesDetector;
    const JointLimits<float>& m_hipLimits;
    std::vector<DetectedLegInfo> m_detectedLegs[2];
    int32_t m_selected[2];
    std::vector<DataEdgeInfo> m_edges;
    std::map<int, StraightSegmentExtraInfo> m_relevantSegments;
};
