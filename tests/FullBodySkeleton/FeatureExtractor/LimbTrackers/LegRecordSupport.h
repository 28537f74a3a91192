/*
 * Fills every member of a LegTracker::LegInfo record with values derived from an integer seed, and
 * compares two records member by member with gtest expectations. FillLeg runs the section fillers
 * (state, previous pose, foot and knee tracking, lower-leg line) and uses FillArray and FillGrid
 * for the containers. ExpectSameLeg checks each member through the Same* helpers, and the element
 * operator== overloads let SameArray and the std::vector comparisons work on record elements. The
 * size check on LegInfo ties both the filler and the comparison to the current member list.
 */
#pragma once

// Leg records whose every member holds values derived from a seed, and a
// member-by-member comparison, for the copy, swap and snapshot tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"

// Element comparisons for the containers' own ==, found by argument lookup.
inline bool operator==(const LegTracker::MedialAxisPointInfo& a, const LegTracker::MedialAxisPointInfo& b) {
    // Compares the same six members FillLeg sets for each medial-axis point. SameArray relies on
    // this through a[i] == b[i].
    return a.orientation == b.orientation && a.type == b.type && a.valid == b.valid &&
           a.inFootRegion == b.inFootRegion && a.section == b.section && a.parameter == b.parameter;
}

// Compares reserved as well. FillLeg writes the seed into reserved, so a copy that drops that
// member fails here.
inline bool operator==(const LegTracker::EdgePixelInfo& a, const LegTracker::EdgePixelInfo& b) {
    // Every member FillLeg sets for an edge pixel is compared, including depth and the 3D point.
    return a.reserved == b.reserved && a.edgeType == b.edgeType && a.column == b.column && a.row == b.row &&
           a.depth == b.depth && a.point == b.point && a.side == b.side && a.section == b.section;
}

// Needed by the std::vector equality used on upperOcclusionSamples and lowerOcclusionSamples in
// ExpectSameLeg.
inline bool operator==(const BaseTracker::OcclusionSample& a, const BaseTracker::OcclusionSample& b) {
    // Both members are compared exactly; FillLeg gives visibility the values 0.5 and 0.25, which
    // floats hold exactly.
    return a.point == b.point && a.visibility == b.visibility;
}

namespace vela_test {

using LegInfo = LegTracker::LegInfo;
using V3i = Vector3D<int>;
using V3f = Vector3D<float>;

// A member added to the record must be filled and compared below; this size
// catches a new member that the helpers do not know yet.
static_assert(sizeof(LegInfo) == 3936, "LegInfo changed: extend FillLeg and ExpectSameLeg with the new members");

// Each enum value is cast from the seed reduced by a small modulus, offset per member so that
// neighbours differ. Seed 5 gives trackingState 1, kneeState 2, upper section 1, lower section 0,
// and leg, foot and knee occlusion 2, 0 and 1.
inline void FillState(LegTracker::State& s, int seed) {
    s.trackingState = seed % 4;
    s.kneeState = static_cast<LegTracker::State::KneeState>((seed + 1) % 4);
    s.kneeHingeAxis = V3f(0.25f * seed, -0.5f * seed, 1.0f + seed);
    s.upperLegSectionState = static_cast<LegTracker::State::LegSectionState>(seed % 2);
    s.lowerLegSectionState = static_cast<LegTracker::State::LegSectionState>((seed + 1) % 2);
    s.legFacingSensor = seed % 2 == 1;
    s.legOcclusionState = static_cast<LegTracker::State::OcclusionState>(seed % 3);
    s.footOcclusionState = static_cast<LegTracker::State::OcclusionState>((seed + 1) % 3);
    s.kneeOcclusionState = static_cast<LegTracker::State::OcclusionState>((seed + 2) % 3);
    s.upperLegOutOfView = seed % 2 == 0;
    s.lowerLegOutOfView = seed % 3 == 0;
    // Multiples of 0.125 are exact in binary, so the exact comparison in SameState can match. Seed
    // 5 gives 0.625.
    s.sideConfidence = 0.125f * (seed % 8);
    s.finalKneeIsTracked = seed % 2 == 1;
    s.finalFootIsTracked = seed % 2 == 0;
}

// Clears the array first, so a reused array ends with exactly count elements, make(0) through
// make(count - 1), in order.
template <typename T, typename Make>
void FillArray(Array<T>& array, int count, Make make) {
    array.Clear();
    for (int i = 0; i < count; ++i) {
        array.Push(make(i));
    }
}

// Writes through Data() by flat index, from 0 to rows * columns - 1, so make receives each
// element's position in that storage.
template <typename T, typename Make>
void FillGrid(Array2D<T>& grid, int rows, int columns, Make make) {
    grid.SetSize(rows, columns, false);
    for (int i = 0; i < rows * columns; ++i) {
        grid.Data()[i] = make(i);
    }
}

// The origin moves with the seed and the direction is a unit vector up or down by parity. Seed 3
// gives origin (3, 6, 6) and direction (0, -1, 0).
inline Line3D<float> FloatLine(int seed) {
    Line3D<float> line;
    line.m_origin = V3f(1.0f * seed, 2.0f * seed, 3.0f + seed);
    line.m_direction = V3f(0.0f, seed % 2 == 0 ? 1.0f : -1.0f, 0.0f);
    return line;
}

// SetShift is called after the raw members are set. seed % 15 keeps the shift between 0 and 14.
// Seed 2 gives origin (32, -2, 14), direction (2, 16382, 3) and shift 2.
inline Line3DFP LineFP(int seed) {
    Line3DFP line;
    line.m_origin = V3i(16 * seed, -seed, 7 * seed);
    line.m_direction = V3i(seed, 16384 - seed, 3);
    // SameLine for fixed-point lines also compares GetScale and GetHalf, so whatever these derive
    // from the shift is checked too.
    line.SetShift(seed % 15);
    return line;
}

// binCount is seed + 2, at least 2 for any seed from 0 up; min and max are symmetric about zero.
inline LegTracker::HistogramFP Histogram(int seed) {
    LegTracker::HistogramFP h;
    h.min = -100 * seed;
    h.max = 100 * seed;
    h.binCount = seed + 2;
    h.binSize = 512 + seed;
    return h;
}

// Fills the previous-frame pose, the hip anchor and the final joints.
inline void FillPreviousPose(LegInfo& leg, int seed) {
    Matrix3X3<float> turn = Matrix3X3<float>::Identity();
    turn.m01 = 0.5f * seed;
    leg.prevTorsoFrame = Frame3D<float>(V3f(1.0f * seed, 400, 2000), turn);
    leg.prevTorsoFrameHip = V3f(-150, 100.0f + seed, 2000);
    leg.prevHip = V3f(-140, 90.0f + seed, 2010);
    leg.prevKnee = V3f(-130, -350.0f + seed, 2020);
    leg.prevFoot = V3f(-120, -800.0f + seed, 2030);
    // The fixed-point joints are the float ones above times 16. Seed 1 gives prevHipFP (-2240,
    // 1456, 32160), matching prevHip (-140, 91, 2010).
    leg.prevHipFP = V3i(-16 * 140, 16 * (90 + seed), 16 * 2010);
    leg.prevKneeFP = V3i(-16 * 130, 16 * (-350 + seed), 16 * 2020);
    leg.prevFootFP = V3i(-16 * 120, 16 * (-800 + seed), 16 * 2030);
    leg.prevUpperLeg = Segment3DAccel<float>(leg.prevHip, leg.prevKnee);
    // The lower segment's end is shifted by the seed in x, so it does not simply join prevKnee to
    // prevFoot.
    leg.prevLowerLeg = Segment3DAccel<float>(leg.prevKnee, leg.prevFoot + V3f(1.0f * seed, 0, 0));
    leg.prevUpperLegFP = Segment3DAccelFP(leg.prevHipFP, leg.prevKneeFP, 4);
    // The upper segment takes 4 as its last argument, while the lower one takes seed % 5, so that
    // argument varies between records.
    leg.prevLowerLegFP = Segment3DAccelFP(leg.prevKneeFP, leg.prevFootFP, seed % 5);
    leg.prevUpperLegLine = FloatLine(seed);
    leg.prevLowerLegLine = FloatLine(seed + 1);
    leg.prevUpperLegLineFP = LineFP(seed);
    leg.prevLowerLegLineFP = LineFP(seed + 2);
    leg.prevKneeCos = 0.01f * seed;
    leg.hipAnchor = V3f(-150.0f - seed, 100, 2000);
    leg.finalHip = V3f(1, 2, 3.0f + seed);
    leg.finalKnee = V3f(4, 5, 6.0f + seed);
    leg.finalFoot = V3f(7, 8, 9.0f + seed);
}

// trackedFootMM is the integer twin of trackedFoot. Seeds 4 and 5 are added to the line helpers so
// the foot axis differs from the plane line.
inline void FillFootTracking(LegInfo& leg, int seed) {
    leg.footTracked = seed % 2 == 1;
    leg.trackedFoot = V3f(11.0f * seed, -700, 2100);
    leg.trackedFootMM = V3i(11 * seed, -700, 2100);
    leg.footPlanePoint = V3f(3.0f * seed, -650, 2100);
    leg.footDirection = V3f(0, -0.5f, 0.25f * seed);
    leg.footPlaneLineFP = LineFP(seed + 3);
    leg.approximateFoot = V3f(5.0f * seed, -720, 2090);
    leg.footAxis = FloatLine(seed + 4);
    leg.footAxisFP = LineFP(seed + 5);
}

// Knee fields use line seeds 6 to 9 and histogram seed 10, clear of the seeds used by the other
// fillers for the same record.
inline void FillKneeTracking(LegInfo& leg, int seed) {
    leg.trackedKneeFound = seed % 2 == 0;
    leg.trackedKnee = V3f(-3.0f * seed, -300, 1900);
    leg.kneeOutward = V3f(0, 0.5f, -0.1f * seed);
    leg.kneeOutwardFP = V3i(0, 8192, -seed);
    leg.kneePlaneLine = FloatLine(seed + 6);
    leg.kneePlaneLineFP = LineFP(seed + 7);
    leg.kneeAxis = FloatLine(seed + 8);
    leg.kneeAxisFP = LineFP(seed + 9);
    leg.kneeHistogram.min = -208.0f - seed;
    leg.kneeHistogram.max = 208.0f + seed;
    leg.kneeHistogram.binCount = 13 + seed;
    leg.kneeHistogram.binWidth = 32.0f + seed;
    // Kept as the reciprocal of binWidth. Seed 0 gives binWidth 32 and inverseBinWidth 1/32.
    leg.kneeHistogram.inverseBinWidth = 1.0f / (32.0f + seed);
    leg.kneeHistogramFP = Histogram(seed + 10);
}

// Fills a two-element array of statistics. Section s gets (seed + s) % 4 + 1 points after Clear:
// for seed 30 that is 3 points in section 0 and 4 in section 1.
inline void FillStatistics(Statistics3DFP* statistics, int seed) {
    for (int section = 0; section < 2; ++section) {
        statistics[section].Clear();
        for (int i = 0; i <= (seed + section) % 4; ++i) {
            statistics[section].AddPoint(V3i(seed + i, section - i, 2000 + seed));
        }
    }
}

inline void FillLowerLegLine(LegInfo& leg, int seed) {
    // Uses seed + 30, while medialAxisStatistics uses seed + 20, so the two statistics arrays in
    // one record do not hold the same points.
    FillStatistics(leg.sectionStatistics, seed + 30);
    leg.lowerLegLineValid = seed % 2 == 1;
    leg.lowerLegLine = FloatLine(seed + 15);
    leg.lowerLegEigenvalues = V3f(100.0f * seed, 10, 1);
    leg.lowerLegLineFP = LineFP(seed + 16);
    leg.lowerLegExtent[0] = -1.0f * seed;
    leg.lowerLegExtent[1] = 400.0f + seed;
    leg.footRegionKnown = seed % 3 == 1;
    leg.footRegionStart = 300.0f + seed;
    leg.footRegionStartRounded = 300 + seed;
    for (int section = 0; section < 2; ++section) {
        leg.outlineProjected[section] = (seed + section) % 2 == 0;
        for (int e = 0; e < 2; ++e) {
            LegTracker::SilhouetteEdge& edge = leg.silhouetteEdges[section][e];
            // k is distinct for each of the four edges of a record. Seed 1 gives 4 and 5 for
            // section 0, and 6 and 7 for section 1.
            const float k = static_cast<float>(seed * 4 + section * 2 + e);
            edge.segment = Segment2D<float>(Vector2D<float>(k, 1), Vector2D<float>(2, k));
            edge.startQ4 = Vector2D<int>(16 * seed, e);
            edge.endQ4 = Vector2D<int>(section, 16 * seed);
            edge.segment3D = Segment3DAccelFP(V3i(seed, e, 16000), V3i(section, seed, 17000), 4);
            edge.lineOrigin = Vector2D<int>(seed + e, section);
            edge.lineNormal = Vector2D<int>(16384 - seed, e);
        }
    }
}

// Compares the raw members, including the three shift fields, not only the point count.
inline bool SameStatistics(const Statistics3DFP& a, const Statistics3DFP& b) {
    return a.m_nCount == b.m_nCount && a.m_nWeight == b.m_nWeight && a.m_sum == b.m_sum &&
           a.m_moments == b.m_moments && a.m_outerProduct == b.m_outerProduct &&
           a.m_nPositionShift == b.m_nPositionShift && a.m_nProductShiftA == b.m_nProductShiftA &&
           a.m_nProductShiftB == b.m_nProductShiftB;
}

// Compares the 2D endpoints, the quarter-pixel ends, and the 3D segment's start, end and unit
// direction, rather than whole objects.
inline bool SameEdge(const LegTracker::SilhouetteEdge& a, const LegTracker::SilhouetteEdge& b) {
    return a.segment.GetStart() == b.segment.GetStart() && a.segment.GetEnd() == b.segment.GetEnd() &&
           a.startQ4 == b.startQ4 && a.endQ4 == b.endQ4 && a.segment3D.GetStart() == b.segment3D.GetStart() &&
           a.segment3D.GetEnd() == b.segment3D.GetEnd() &&
           a.segment3D.GetAccelUnitDirection() == b.segment3D.GetAccelUnitDirection() &&
           a.lineOrigin == b.lineOrigin && a.lineNormal == b.lineNormal;
}

// Sizes and values differ from seed to seed.
inline void FillLeg(LegInfo& leg, int seed) {
    // Order matters only where members share storage; each filler writes its own members.
    FillState(leg.state, seed);
    leg.updated = seed % 2 == 0;
    leg.footObserved = seed % 2 == 1;
    leg.hip = V3f(10.0f * seed, 900.0f, 2000.0f + seed);
    leg.knee = V3f(10.0f * seed, 500.0f, 2000.0f - seed);
    leg.foot = V3f(10.0f * seed, 80.0f + seed, 2100.0f);
    FillPreviousPose(leg, seed);
    // The point array and its info array get the same count, 2 + seed % 3, so they stay parallel.
    FillArray(leg.medialAxisPoints, 2 + seed % 3, [seed](int i) { return V3i(seed, i, 16 * (seed + i)); });
    FillArray(leg.medialAxisPointInfos, 2 + seed % 3, [seed](int i) {
        LegTracker::MedialAxisPointInfo info;
        // inFootRegion alternates with seed + i, and section with i alone, so neighbouring points
        // differ in several members.
        info.orientation = static_cast<Orientation>((seed + i) % 2);
        info.type = static_cast<LegTracker::MedialAxisPointInfo::Type>((seed + i) % 3);
        info.valid = (seed + i) % 2 == 0;
        info.inFootRegion = (seed + i) % 2;
        info.section = static_cast<LimbSection>(i % 2);
        info.parameter = 100 * seed + i;
        return info;
    });
    FillStatistics(leg.medialAxisStatistics, seed + 20);
    leg.upperFitLine = FloatLine(seed + 11);
    leg.lowerFitLine = FloatLine(seed + 12);
    leg.upperFitLineFP = LineFP(seed + 13);
    leg.lowerFitLineFP = LineFP(seed + 14);
    leg.upperFitSegment = Segment3DAccelFP(V3i(seed, 0, 16000), V3i(0, -seed * 100, 16000), 4);
    leg.lowerFitSegment = Segment3DAccelFP(V3i(-seed, 0, 16000), V3i(0, seed * 90, 17000), 4);
    leg.hipOnUpperFit = V3f(2.0f * seed, 90, 2010);
    leg.fittedHip = V3f(3.0f * seed, 95, 2020);
    leg.upperFitValid = seed % 2 == 0;
    leg.lowerFitValid = seed % 3 == 0;
    for (int section = 0; section < 2; ++section) {
        // Section 1 gets one element more than section 0, so swapping the two arrays is caught.
        FillArray(leg.sectionPixels[section], 3 + section + seed % 2,
                  [seed, section](int i) { return V3i(section, seed, i); });
    }
    FillArray(leg.legPixels, 4 + seed % 3, [seed](int i) { return V3i(-seed, i, 7); });
    FillLowerLegLine(leg, seed);
    // Two rows by 3 or 4 columns, depending on parity, so even and odd seeds also differ in grid
    // shape.
    FillGrid(leg.pixelMap, 2, 3 + seed % 2, [seed](int i) { return seed * 1000 + i; });
    // Plain std::vector members are filled with assign; all their elements are alike, and the
    // length varies with the seed.
    leg.upperOcclusionSamples.assign(1 + seed % 3, BaseTracker::OcclusionSample{V3f(1.0f * seed, 2, 3), 0.5f});
    FillFootTracking(leg, seed);
    FillGrid(leg.depthImage, 3 + seed % 2, 2, [seed](int i) { return 0.5f * seed + i; });
    leg.samplePoints.assign(2 + seed % 2, V3i(seed, seed + 1, seed + 2));
    leg.lowerOcclusionSamples.assign(2 + seed % 3, BaseTracker::OcclusionSample{V3f(4, 5, 1.0f * seed), 0.25f});
    FillKneeTracking(leg, seed);
    leg.kneeBinWeights.assign(3 + seed % 2, 1.5f * seed);
    leg.kneeBinPointWeights.assign(2 + seed % 3, V3f(1.0f * seed, 0, -1));
    leg.kneeBinCounts.assign(4 + seed % 2, seed * 3);
    leg.kneeBinSums.assign(1 + seed % 2, V3i(seed, -seed, 0));
    leg.kneeChosenBin = seed + 3;
    // Rows vary from 1 to 3 with the seed while columns stay at 4.
    FillGrid(leg.sectionMap, 1 + seed % 3, 4, [seed](int i) { return -seed * 100 - i; });
    leg.footHistogram = Histogram(seed + 1);
    FillArray(leg.footBinCounts, 5 + seed % 2, [seed](int i) { return seed + 2 * i; });
    FillArray(leg.footBinSums, 3 + seed % 3, [seed](int i) { return V3i(i, i, seed); });
    leg.footChosenBin = seed + 4;
    FillArray(leg.edgePixels, 2 + seed % 2, [seed](int i) {
        LegTracker::EdgePixelInfo e;
        e.reserved = seed;
        e.edgeType = i % 2 == 0 ? -1 : 1;
        e.column = i;
        e.row = seed + i;
        e.depth = static_cast<uint16_t>(1000 + seed);
        e.point = V3i(i, seed, 3);
        e.side = static_cast<Side>(i % 2);
        e.section = static_cast<LimbSection>((seed + i) % 2);
        return e;
    });
    leg.upperLegLength = 400.0f + seed;
    leg.lowerLegLength = 380.0f + seed;
    for (int i = 0; i < 2; ++i) {
        // Each log text names its index and the seed, so a mix-up between the two indices or
        // between records shows in the comparison.
        leg.sectionLogs[i] = "section " + std::to_string(i) + " of record " + std::to_string(seed);
        leg.pointLogs[i] = "points " + std::to_string(seed * 10 + i);
    }
    // A run of one letter, 20 + seed long. Seed 27 gives 47 copies of 'b'.
    leg.log = std::string(static_cast<size_t>(20 + seed), static_cast<char>('a' + seed % 26));
}

// Returns an AssertionResult, so EXPECT_TRUE in ExpectSameLeg prints one message for the whole
// State block.
inline ::testing::AssertionResult SameState(const LegTracker::State& a, const LegTracker::State& b) {
    if (a.trackingState == b.trackingState && a.kneeState == b.kneeState && a.kneeHingeAxis == b.kneeHingeAxis &&
        a.upperLegSectionState == b.upperLegSectionState && a.lowerLegSectionState == b.lowerLegSectionState &&
        a.legFacingSensor == b.legFacingSensor && a.legOcclusionState == b.legOcclusionState &&
        a.footOcclusionState == b.footOcclusionState && a.kneeOcclusionState == b.kneeOcclusionState &&
        a.upperLegOutOfView == b.upperLegOutOfView && a.lowerLegOutOfView == b.lowerLegOutOfView &&
        a.sideConfidence == b.sideConfidence && a.finalKneeIsTracked == b.finalKneeIsTracked &&
        a.finalFootIsTracked == b.finalFootIsTracked) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the State blocks differ";
}

inline bool SameLine(const Line3D<float>& a, const Line3D<float>& b) {
    return a.m_origin == b.m_origin && a.m_direction == b.m_direction;
}

// Also compares the values derived from the shift, so two lines equal in raw members but set with
// different shifts still differ.
inline bool SameLine(const Line3DFP& a, const Line3DFP& b) {
    return a.m_origin == b.m_origin && a.m_direction == b.m_direction && a.GetShift() == b.GetShift() &&
           a.GetScale() == b.GetScale() && a.GetHalf() == b.GetHalf();
}

// Compares the cached unit direction and length as well as the endpoints, so a copy must carry the
// cache.
inline bool SameSegment(const Segment3DAccel<float>& a, const Segment3DAccel<float>& b) {
    return a.GetStart() == b.GetStart() && a.GetEnd() == b.GetEnd() &&
           a.GetAccelUnitDirection() == b.GetAccelUnitDirection() && a.GetAccelLength() == b.GetAccelLength();
}

// Checks every accessor shown, including the position shift given at construction.
inline bool SameSegment(const Segment3DAccelFP& a, const Segment3DAccelFP& b) {
    return a.GetStart() == b.GetStart() && a.GetEnd() == b.GetEnd() && a.GetAccelDirection() == b.GetAccelDirection() &&
           a.GetAccelUnitDirection() == b.GetAccelUnitDirection() && a.GetIntLength() == b.GetIntLength() &&
           a.GetScaledLength() == b.GetScaledLength() && a.GetPositionShift() == b.GetPositionShift();
}

inline bool SameHistogram(const LegTracker::HistogramFP& a, const LegTracker::HistogramFP& b) {
    return a.min == b.min && a.max == b.max && a.binCount == b.binCount && a.binSize == b.binSize;
}

// Same size and elements (the capacity may differ).
template <typename T>
::testing::AssertionResult SameArray(const Array<T>& a, const Array<T>& b, const char* name) {
    if (a.Size() != b.Size()) {
        return ::testing::AssertionFailure() << name << ": sizes " << a.Size() << " and " << b.Size();
    }
    for (int i = 0; i < a.Size(); ++i) {
        if (!(a[i] == b[i])) {
            return ::testing::AssertionFailure() << name << ": element " << i << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

template <typename T>
::testing::AssertionResult SameGrid(const Array2D<T>& a, const Array2D<T>& b, const char* name) {
    // Without this check, a 2 x 6 grid and a 3 x 4 grid with the same flat data would pass
    // SameArray.
    if (a.Rows() != b.Rows() || a.Columns() != b.Columns()) {
        return ::testing::AssertionFailure() << name << ": dimensions differ";
    }
    // Passes the grids on as Array<T> and compares their flat elements.
    return SameArray<T>(a, b, name);
}

// Every member equal; the State block and the leg lengths can be left out.
inline void ExpectSameLeg(const LegInfo& a, const LegInfo& b, bool withStateAndLengths = true) {
    if (withStateAndLengths) {
        EXPECT_TRUE(SameState(a.state, b.state));
        EXPECT_EQ(a.upperLegLength, b.upperLegLength);
        EXPECT_EQ(a.lowerLegLength, b.lowerLegLength);
    }
    EXPECT_EQ(a.updated, b.updated);
    EXPECT_EQ(a.footObserved, b.footObserved);
    EXPECT_EQ(a.hip, b.hip);
    EXPECT_EQ(a.knee, b.knee);
    EXPECT_EQ(a.foot, b.foot);
    EXPECT_EQ(a.prevTorsoFrame.m_origin, b.prevTorsoFrame.m_origin);
    // The orientation matrix is compared with its own operator== under EXPECT_TRUE.
    EXPECT_TRUE(a.prevTorsoFrame.m_orientation == b.prevTorsoFrame.m_orientation);
    EXPECT_EQ(a.prevTorsoFrameHip, b.prevTorsoFrameHip);
    EXPECT_EQ(a.prevHip, b.prevHip);
    EXPECT_EQ(a.prevKnee, b.prevKnee);
    EXPECT_EQ(a.prevFoot, b.prevFoot);
    EXPECT_EQ(a.prevHipFP, b.prevHipFP);
    EXPECT_EQ(a.prevKneeFP, b.prevKneeFP);
    EXPECT_EQ(a.prevFootFP, b.prevFootFP);
    EXPECT_TRUE(SameSegment(a.prevUpperLeg, b.prevUpperLeg));
    EXPECT_TRUE(SameSegment(a.prevLowerLeg, b.prevLowerLeg));
    EXPECT_TRUE(SameSegment(a.prevUpperLegFP, b.prevUpperLegFP));
    EXPECT_TRUE(SameSegment(a.prevLowerLegFP, b.prevLowerLegFP));
    EXPECT_TRUE(SameLine(a.prevUpperLegLine, b.prevUpperLegLine));
    EXPECT_TRUE(SameLine(a.prevLowerLegLine, b.prevLowerLegLine));
    EXPECT_TRUE(SameLine(a.prevUpperLegLineFP, b.prevUpperLegLineFP));
    EXPECT_TRUE(SameLine(a.prevLowerLegLineFP, b.prevLowerLegLineFP));
    EXPECT_EQ(a.prevKneeCos, b.prevKneeCos);
    EXPECT_EQ(a.hipAnchor, b.hipAnchor);
    EXPECT_EQ(a.finalHip, b.finalHip);
    EXPECT_EQ(a.finalKnee, b.finalKnee);
    EXPECT_EQ(a.finalFoot, b.finalFoot);
    EXPECT_EQ(a.footTracked, b.footTracked);
    EXPECT_EQ(a.trackedFoot, b.trackedFoot);
    EXPECT_EQ(a.trackedFootMM, b.trackedFootMM);
    EXPECT_EQ(a.footPlanePoint, b.footPlanePoint);
    EXPECT_EQ(a.footDirection, b.footDirection);
    EXPECT_TRUE(SameLine(a.footPlaneLineFP, b.footPlaneLineFP));
    EXPECT_EQ(a.approximateFoot, b.approximateFoot);
    EXPECT_TRUE(SameLine(a.footAxis, b.footAxis));
    EXPECT_TRUE(SameLine(a.footAxisFP, b.footAxisFP));
    EXPECT_EQ(a.trackedKneeFound, b.trackedKneeFound);
    EXPECT_EQ(a.trackedKnee, b.trackedKnee);
    EXPECT_EQ(a.kneeOutward, b.kneeOutward);
    EXPECT_EQ(a.kneeOutwardFP, b.kneeOutwardFP);
    EXPECT_TRUE(SameLine(a.kneePlaneLine, b.kneePlaneLine));
    EXPECT_TRUE(SameLine(a.kneePlaneLineFP, b.kneePlaneLineFP));
    EXPECT_TRUE(SameLine(a.kneeAxis, b.kneeAxis));
    EXPECT_TRUE(SameLine(a.kneeAxisFP, b.kneeAxisFP));
    EXPECT_EQ(a.kneeHistogram.min, b.kneeHistogram.min);
    EXPECT_EQ(a.kneeHistogram.max, b.kneeHistogram.max);
    EXPECT_EQ(a.kneeHistogram.binCount, b.kneeHistogram.binCount);
    EXPECT_EQ(a.kneeHistogram.binWidth, b.kneeHistogram.binWidth);
    EXPECT_EQ(a.kneeHistogram.inverseBinWidth, b.kneeHistogram.inverseBinWidth);
    EXPECT_TRUE(SameHistogram(a.kneeHistogramFP, b.kneeHistogramFP));
    EXPECT_EQ(a.kneeChosenBin, b.kneeChosenBin);
    EXPECT_TRUE(SameHistogram(a.footHistogram, b.footHistogram));
    EXPECT_EQ(a.footChosenBin, b.footChosenBin);
    EXPECT_TRUE(SameArray(a.medialAxisPoints, b.medialAxisPoints, "medialAxisPoints"));
    EXPECT_TRUE(SameArray(a.medialAxisPointInfos, b.medialAxisPointInfos, "medialAxisPointInfos"));
    // Both sections of each two-element member are checked. The streamed indices name the failing
    // section and edge.
    for (int section = 0; section < 2; ++section) {
        EXPECT_TRUE(SameStatistics(a.medialAxisStatistics[section], b.medialAxisStatistics[section])) << section;
        EXPECT_TRUE(SameStatistics(a.sectionStatistics[section], b.sectionStatistics[section])) << section;
        EXPECT_EQ(a.outlineProjected[section], b.outlineProjected[section]);
        for (int e = 0; e < 2; ++e) {
            EXPECT_TRUE(SameEdge(a.silhouetteEdges[section][e], b.silhouetteEdges[section][e])) << section << e;
        }
    }
    EXPECT_TRUE(SameLine(a.upperFitLine, b.upperFitLine));
    EXPECT_TRUE(SameLine(a.lowerFitLine, b.lowerFitLine));
    EXPECT_TRUE(SameLine(a.upperFitLineFP, b.upperFitLineFP));
    EXPECT_TRUE(SameLine(a.lowerFitLineFP, b.lowerFitLineFP));
    EXPECT_TRUE(SameSegment(a.upperFitSegment, b.upperFitSegment));
    EXPECT_TRUE(SameSegment(a.lowerFitSegment, b.lowerFitSegment));
    EXPECT_EQ(a.hipOnUpperFit, b.hipOnUpperFit);
    EXPECT_EQ(a.fittedHip, b.fittedHip);
    EXPECT_EQ(a.lowerLegLineValid, b.lowerLegLineValid);
    EXPECT_TRUE(SameLine(a.lowerLegLine, b.lowerLegLine));
    EXPECT_EQ(a.lowerLegEigenvalues, b.lowerLegEigenvalues);
    EXPECT_TRUE(SameLine(a.lowerLegLineFP, b.lowerLegLineFP));
    EXPECT_EQ(a.lowerLegExtent[0], b.lowerLegExtent[0]);
    EXPECT_EQ(a.lowerLegExtent[1], b.lowerLegExtent[1]);
    EXPECT_EQ(a.footRegionKnown, b.footRegionKnown);
    EXPECT_EQ(a.footRegionStart, b.footRegionStart);
    EXPECT_EQ(a.footRegionStartRounded, b.footRegionStartRounded);
    EXPECT_EQ(a.upperFitValid, b.upperFitValid);
    EXPECT_EQ(a.lowerFitValid, b.lowerFitValid);
    EXPECT_TRUE(SameArray(a.sectionPixels[0], b.sectionPixels[0], "sectionPixels[0]"));
    EXPECT_TRUE(SameArray(a.sectionPixels[1], b.sectionPixels[1], "sectionPixels[1]"));
    EXPECT_TRUE(SameArray(a.legPixels, b.legPixels, "legPixels"));
    EXPECT_TRUE(SameGrid(a.pixelMap, b.pixelMap, "pixelMap"));
    // These std::vector comparisons use the element operator== defined at the top of the file.
    EXPECT_TRUE(a.upperOcclusionSamples == b.upperOcclusionSamples);
    EXPECT_TRUE(SameGrid(a.depthImage, b.depthImage, "depthImage"));
    EXPECT_TRUE(a.samplePoints == b.samplePoints);
    EXPECT_TRUE(a.lowerOcclusionSamples == b.lowerOcclusionSamples);
    EXPECT_TRUE(a.kneeBinWeights == b.kneeBinWeights);
    EXPECT_TRUE(a.kneeBinPointWeights == b.kneeBinPointWeights);
    EXPECT_TRUE(a.kneeBinCounts == b.kneeBinCounts);
    EXPECT_TRUE(a.kneeBinSums == b.kneeBinSums);
    EXPECT_TRUE(SameGrid(a.sectionMap, b.sectionMap, "sectionMap"));
    EXPECT_TRUE(SameArray(a.footBinCounts, b.footBinCounts, "footBinCounts"));
    EXPECT_TRUE(SameArray(a.footBinSums, b.footBinSums, "footBinSums"));
    EXPECT_TRUE(SameArray(a.edgePixels, b.edgePixels, "edgePixels"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(a.sectionLogs[i], b.sectionLogs[i]);
        EXPECT_EQ(a.pointLogs[i], b.pointLogs[i]);
    }
    EXPECT_EQ(a.log, b.log);
}

// Returns a record filled by FillLeg from a default-constructed one, so two calls with the same
// seed compare equal under ExpectSameLeg.
inline LegInfo MakeLeg(int seed) {
    LegInfo leg;
    FillLeg(leg, seed);
    return leg;
}

}  // namespace vela_test
