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
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LimbSection.h"
#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/Utilities/Array.h"
#include "QuorLibrary/Utilities/Array2D.h"
#include "QuorLibrary/Utilities/Swap.h"

class IOStreamWrapper;

class LegTracker {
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
        // which no reset touches, start undetermined and clear, so that a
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
        OcclusionState legOcclusionState = OCCLUSION_UNDETERMINED;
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

        State state;
        // Placed this frame (the tentative state becomes tracked).
        bool updated = false;
        // The foot was measured, not put straight below the knee; handed on
        // with the foot candidate.
        bool footObserved = false;
        Vector3D<float> hip;
        Vector3D<float> knee;
        Vector3D<float> foot;
        // Q4 medial-axis points of the frame and their records.
        Array<Vector3D<int> > medialAxisPoints;
        Array<MedialAxisPointInfo> medialAxisPointInfos;
        // Q4 world points of the upper-leg and lower-leg pixels, then of all
        // leg pixels.
        Array<Vector3D<int> > sectionPixels[2];
        Array<Vector3D<int> > legPixels;
        Array2D<int> pixelMap;
        std::vector<BaseTracker::OcclusionSample> upperOcclusionSamples;
        Array2D<float> depthImage;
        std::vector<Vector3D<int> > samplePoints;
        std::vector<BaseTracker::OcclusionSample> lowerOcclusionSamples;
        // The knee histogram's per-bin float counts and point sums (cleared
        // with the bins), pixel counts and Q4 point sums.
        std::vector<float> kneeBinWeights;
        std::vector<Vector3D<float> > kneeBinPointWeights;
        std::vector<int> kneeBinCounts;
        std::vector<Vector3D<int> > kneeBinSums;
        Array2D<int> sectionMap;
        // The foot histogram's pixel counts and Q4 point sums per bin.
        Array<int> footBinCounts;
        Array<Vector3D<int> > footBinSums;
        Array<EdgePixelInfo> edgePixels;
        float upperLegLength = 1.0f;
        float lowerLegLength = 1.0f;
        std::string sectionLogs[2];
        std::string pointLogs[2];
        std::string log;
    };

    // Both records' snapshots, left first: 114 bytes.
    void ReadOrWriteState(IOStreamWrapper& stream);

    LegInfo m_legs[2];
};
