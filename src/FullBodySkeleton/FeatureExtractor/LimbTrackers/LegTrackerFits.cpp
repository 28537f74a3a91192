// The lines of the leg: through the lower-leg pixels without the foot, and
// through each section's medial-axis points, with the segments they cover.

#include <algorithm>
#include <climits>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTrackerFixedPoint.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/SaturatingCast.h"

using namespace leg_tracker_fp;

namespace {

// The foot: the last fifth of a lower-leg length.
constexpr float kFootFraction = 0.2f;
// The lower-leg pixels without the foot must reach a tenth of a lower leg
// and be this elongated.
constexpr float kMinLowerLegSpreadFraction = 0.1f;
constexpr float kMinLowerLegElongation = 1.6899998f;
// Medial-axis points this many thigh radii from both previous sections are
// no leg's.
constexpr float kMaxPointDistanceInRadii = 8.0f;
constexpr int kMinFitPoints = 3;

// Products are formed in 64 bits, so a coordinate times a Q14 direction, or two Q14 directions,
// cannot wrap; the result's shift is the sum of the operands' shifts.
int64_t DotQ14(const Vector3D<int>& a, const Vector3D<int>& b) {
    return static_cast<int64_t>(a.x) * b.x + static_cast<int64_t>(a.y) * b.y + static_cast<int64_t>(a.z) * b.z;
}

// Converts Q4 to whole millimetres, adding 8 before the shift to round half up: 23 (1.44 mm) gives
// 31 >> 4 = 1, and 24 (1.5 mm) gives 2.
Vector3D<int> WholeMillimetres(const Vector3D<int>& p) { return Vector3D<int>((p.x + 8) >> 4, (p.y + 8) >> 4, (p.z + 8) >> 4); }

// Refreshes the float copy of the statistics only when it is stale, then fits; the eigenvalues
// come back through the out parameter.
Line3D<float> BestFitLine(const Statistics3DFP& statistics, Vector3D<float>& eigenvalues) {
    if (!statistics.m_bFloatCurrent) {
        statistics.UpdateFloat();
    }
    return statistics.m_floatStatistics.GetBestFitLine(eigenvalues);
}

void Negate(Line3D<float>& line, Line3DFP& lineFP) {
    line.m_direction = line.m_direction * -1.0f;
    lineFP.m_direction = lineFP.m_direction * -1;
}

}  // namespace

// Squared distance with each component difference rounded to units of 2^s (unscaled for s <= 0),
// summed in 64 bits and clamped to INT_MAX. With s = 4, components 40 and 0 give (40 + 8) >> 4 =
// 3, so 9.
int SqrNormDiffFP2(const Vector3D<int>& a, const Vector3D<int>& b, int s) {
    const auto term = [s](int u, int v) {
        const int64_t d = s <= 0 ? static_cast<int64_t>(u) - v
                                 : (static_cast<int64_t>(u) + (int64_t{1} << (s - 1)) - v) >> s;
        return d * d;
    };
    const int64_t sum = term(a.x, b.x) + term(a.y, b.y) + term(a.z, b.z);
    return sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}

// For each tracked leg, fits the lower-section pixels, cuts off the far fifth of a lower-leg
// length as foot, refits the rest and accepts it only if spread and elongated enough, then sets
// the foot region FitToMedialAxisPoints uses.
void LegTracker::MyTest(const MultiResDepthMapContainer& containers, const UserInfo& user, const Pose& previousPose,
                        const BodySegmentation& segmentation, const DistanceFromEdges& edgeDistances,
                        const Frame3D<float>& torsoFrame, SensorTime time) {
    (void)containers;
    (void)previousPose;
    (void)segmentation;
    (void)edgeDistances;
    (void)torsoFrame;
    (void)time;
    const float lowerLength = user.bodyParameters.lowerLegLength;
    for (LegInfo& leg : m_legs) {
        if (leg.state.trackingState == State::NOT_TRACKED) {
            continue;
        }
        // These are cleared before any skip, so a leg that fails a check below keeps no line or
        // foot region from an earlier frame.
        leg.lowerLegLineValid = false;
        leg.footRegionKnown = false;
        const Array<Vector3D<int> >& pixels = leg.sectionPixels[LIMB_SECTION_LOWER];
        if (pixels.Size() <= 1) {
            continue;
        }
        const Vector3D<int>& previous = leg.prevLowerLegLineFP.m_direction;
        Vector3D<float> eigenvalues;
        // The first fit covers all lower pixels, foot included, and serves only as the axis along
        // which the foot is cut off.
        leg.lowerLegLine = BestFitLine(leg.sectionStatistics[LIMB_SECTION_LOWER], eigenvalues);
        leg.lowerLegLineFP = LineQ4(leg.lowerLegLine.m_origin, leg.lowerLegLine.m_direction);
        // Oriented like last frame's line, so parameters grow the same way and bounds.max is the
        // end the foot cut is measured from.
        if (DotQ14(leg.lowerLegLineFP.m_direction, previous) < 0) {
            Negate(leg.lowerLegLine, leg.lowerLegLineFP);
        }
        const Box1D<int> bounds = ComputeParamBounds(leg.lowerLegLineFP, pixels);
        // Foot length in Q4: a 400 mm lower leg gives 80 mm, or 1280. With bounds.max at 6400,
        // pixels at parameter 5120 or more count as foot.
        const int cut = vela_math::FloatToFixed(kFootFraction * lowerLength, 16.0f);
        Statistics3DFP withoutFoot;
        for (int i = 0; i < pixels.Size(); ++i) {
            if (static_cast<int64_t>(ParameterQ4(pixels[i], leg.lowerLegLineFP)) <
                static_cast<int64_t>(bounds.max) - cut) {
                withoutFoot.AddPoint(WholeMillimetres(pixels[i]));
            }
        }
        if (withoutFoot.m_nCount <= 3) {
            continue;
        }
        // Only the eigenvalues of this fit are used; the line is taken again once the checks pass.
        BestFitLine(withoutFoot, eigenvalues);
        const float spread = kMinLowerLegSpreadFraction * lowerLength;
        // The negated >= form makes NaN eigenvalues fail too. The largest must reach a tenth of a
        // lower leg squared (400 mm gives 1600) and kMinLowerLegElongation times the sum of the
        // other two.
        if (!(eigenvalues.x >= spread * spread) ||
            !(eigenvalues.x >= kMinLowerLegElongation * (eigenvalues.y + eigenvalues.z))) {
            continue;
        }
        leg.lowerLegEigenvalues = eigenvalues;
        leg.lowerLegLine = BestFitLine(withoutFoot, eigenvalues);
        leg.lowerLegLineFP = LineQ4(leg.lowerLegLine.m_origin, leg.lowerLegLine.m_direction);
        // Here the flip needs the dot product below -8192, not merely below zero as in the first
        // orientation.
        if (DotQ14(leg.lowerLegLineFP.m_direction, previous) + 8192 < 0) {
            Negate(leg.lowerLegLine, leg.lowerLegLineFP);
        }
        // The extent spans all lower pixels along the refit line, foot included, stored in mm (Q4
        // divided by 16).
        const Box1D<int> extent = ComputeParamBounds(leg.lowerLegLineFP, pixels);
        leg.lowerLegExtent[0] = static_cast<float>(extent.min) / 16.0f;
        leg.lowerLegExtent[1] = static_cast<float>(extent.max) / 16.0f;
        // The foot region starts a fifth of a lower leg before the far end; its integer copy is
        // what FitToMedialAxisPoints compares against.
        if (leg.footTracked || leg.state.footOcclusionState != State::OCCLUSION_HIDDEN) {
            leg.footRegionKnown = true;
            leg.footRegionStart = leg.lowerLegExtent[1] - kFootFraction * lowerLength;
            leg.footRegionStartRounded = vela_math::FloatToFixed(leg.footRegionStart, 1.0f);
        }
        leg.lowerLegLineValid = true;
    }
}

// Assigns each medial-axis point to last frame's thigh (hip to knee) or lower leg (knee to foot),
// drops stray and foot points, accumulates the rest per section in whole millimetres and fits each
// section with FitSection.
void LegTracker::FitToMedialAxisPoints(const DepthMapContainer& depth, const UserInfo& user,
                                       const BodySegmentation& segmentation, SensorTime time) {
    (void)time;
    const BodyParameters& body = user.bodyParameters;
    const float radiusLimit = kMaxPointDistanceInRadii * body.upperLegRadius;
    // Squared rejection distance rounded to an integer: a thigh radius of 80 gives 640, so 409600.
    const int limit = vela_math::SaturatingTruncate(std::floor(radiusLimit * radiusLimit + 0.5f));
    const float upperMin = body.upperLegLength * minReliableFitSegmentLengthFraction;
    const float lowerMin = body.lowerLegLength * minReliableFitSegmentLengthFraction;
    const int minLength[2] = {vela_math::SaturatingTruncate(std::floor(upperMin * upperMin + 0.5f)),
                              vela_math::SaturatingTruncate(std::floor(lowerMin * lowerMin + 0.5f))};
    for (int s = L; s <= R; ++s) {
        const Side side = static_cast<Side>(s);
        LegInfo& leg = m_legs[side];
        if (leg.state.trackingState == State::NOT_TRACKED || leg.legPixels.Size() <= 1) {
            continue;
        }
        const Segment3DAccelFP sections[2] = {Segment3DAccelFP(leg.prevHipFP, leg.prevKneeFP, kPointShift),
                                              Segment3DAccelFP(leg.prevKneeFP, leg.prevFootFP, kPointShift)};
        const Line3DFP* previousLines[2] = {&leg.prevUpperLegLineFP, &leg.prevLowerLegLineFP};
        const Vector3D<int>& hipQ = leg.prevHipFP;
        const Vector3D<int>& uQ = sections[LIMB_SECTION_UPPER].GetAccelUnitDirection();
        leg.medialAxisStatistics[LIMB_SECTION_UPPER].Clear();
        leg.medialAxisStatistics[LIMB_SECTION_LOWER].Clear();
        int lowest[2] = {INT_MAX, INT_MAX};
        int highest[2] = {INT_MIN, INT_MIN};
        const int count = leg.medialAxisPoints.Size();
        for (int i = 0; i < count; ++i) {
            const Vector3D<int>& p = leg.medialAxisPoints[i];
            MedialAxisPointInfo& info = leg.medialAxisPointInfos[i];
            const int dU = sections[LIMB_SECTION_UPPER].GetDistanceSquared(p);
            const int dL = sections[LIMB_SECTION_LOWER].GetDistanceSquared(p);
            const LimbSection nearer = dU < dL ? LIMB_SECTION_UPPER : LIMB_SECTION_LOWER;
            // The offset from the hip is rounded to quarter millimetres; only the sign of its dot
            // with the thigh direction matters.
            const Vector3D<int> fromHip((p.x - hipQ.x + 2) >> 2, (p.y - hipQ.y + 2) >> 2, (p.z - hipQ.z + 2) >> 2);
            // A point is rejected when it is at or beyond the limit from both sections, or is
            // nearer the thigh but lies before the hip.
            if (std::min(dU, dL) >= limit || (nearer == LIMB_SECTION_UPPER && DotQ14(fromHip, uQ) < 0)) {
                info.valid = false;
                continue;
            }
            info.valid = true;
            info.section = nearer;
            const Line3DFP& line = *previousLines[nearer];
            const Vector3D<int> offset((p.x - line.m_origin.x + 2) >> 2, (p.y - line.m_origin.y + 2) >> 2,
                                       (p.z - line.m_origin.z + 2) >> 2);
            // A quarter-mm offset times a Q14 direction is Q16; adding 2048 and shifting by 12
            // rounds to Q4. An offset of 4 (1 mm) along 16384 gives 65536, hence 16.
            info.parameter = vela_math::SaturateToInt((DotQ14(offset, line.m_direction) + 2048) >> 12);
            lowest[nearer] = std::min(lowest[nearer], info.parameter);
            highest[nearer] = std::max(highest[nearer], info.parameter);
        }
        // Rebuilt from the float line so the fixed-point copy used in the foot test below matches
        // lowerLegLine.
        leg.lowerLegLineFP = LineQ4(leg.lowerLegLine.m_origin, leg.lowerLegLine.m_direction);
        if (count > 0) {
            // With a known foot region, lower points past its start are dropped and marked as
            // foot; otherwise, for a leg facing the sensor with the foot not hidden, a cut comes
            // from the points' own parameters.
            if (leg.footRegionKnown) {
                for (int i = 0; i < count; ++i) {
                    MedialAxisPointInfo& info = leg.medialAxisPointInfos[i];
                    if (info.valid && info.section == LIMB_SECTION_LOWER &&
                        leg.lowerLegLineFP.ClosestPointParameter(leg.medialAxisPoints[i], kPointShift) >
                            leg.footRegionStartRounded) {
                        info.valid = false;
                        info.inFootRegion = 1;
                    }
                }
            } else if (leg.state.legFacingSensor && leg.state.footOcclusionState != State::OCCLUSION_HIDDEN) {
                // The far fifth of the lower leg, never nearer than half.
                const int64_t farFifth =
                    static_cast<int64_t>(highest[LIMB_SECTION_LOWER]) - vela_math::FloatToFixed(kFootFraction * body.lowerLegLength, 16.0f);
                // Half a lower leg in Q4, rounded: 400 mm gives 3200. With highest at 5000 the far
                // fifth starts at 3720, which wins; with no lower point highest stays INT_MIN and
                // the half wins.
                const int64_t half = (static_cast<int64_t>(vela_math::FloatToFixed(body.lowerLegLength, 16.0f)) + 1) >> 1;
                const int64_t start = std::max(farFifth, half);
                for (int i = 0; i < count; ++i) {
                    MedialAxisPointInfo& info = leg.medialAxisPointInfos[i];
                    if (info.valid && info.section == LIMB_SECTION_LOWER && info.parameter > start) {
                        info.valid = false;
                    }
                }
            }
        }
        for (int i = 0; i < count; ++i) {
            const MedialAxisPointInfo& info = leg.medialAxisPointInfos[i];
            if (info.valid) {
                leg.medialAxisStatistics[info.section].AddPoint(WholeMillimetres(leg.medialAxisPoints[i]));
            }
        }
        FitSection(depth, segmentation, side, LIMB_SECTION_UPPER, minLength[LIMB_SECTION_UPPER]);
        FitSection(depth, segmentation, side, LIMB_SECTION_LOWER, minLength[LIMB_SECTION_LOWER]);
    }
}

// Writes one section's line, fixed-point line, covered segment and validity flag; valid starts
// true and each failing check clears it.
void LegTracker::FitSection(const DepthMapContainer& depth, const BodySegmentation& segmentation, Side side,
                            LimbSection section, int minLengthSquared) {
    LegInfo& leg = m_legs[side];
    const bool upper = section == LIMB_SECTION_UPPER;
    bool& valid = upper ? leg.upperFitValid : leg.lowerFitValid;
    Line3D<float>& line = upper ? leg.upperFitLine : leg.lowerFitLine;
    Line3DFP& lineFP = upper ? leg.upperFitLineFP : leg.lowerFitLineFP;
    Segment3DAccelFP& segment = upper ? leg.upperFitSegment : leg.lowerFitSegment;
    const Statistics3DFP& statistics = leg.medialAxisStatistics[section];
    valid = true;
    if (upper && IsOccludedBySpecificBodyPart(depth, &segmentation, leg.hipAnchor, GetLowerLimbPart(Leg, side))) {
        valid = false;
        return;
    }
    if (statistics.m_nCount < kMinFitPoints) {
        valid = false;
        return;
    }
    // The thigh line is forced through the hip anchor; the lower leg through the tracked foot,
    // else the tracked knee, else it is fitted freely.
    if (upper) {
        line = statistics.GetBestFitLineThroughPoint(leg.hipAnchor, nullptr);
    } else if (leg.footTracked) {
        line = statistics.GetBestFitLineThroughPoint(leg.trackedFoot, nullptr);
    } else if (leg.trackedKneeFound) {
        line = statistics.GetBestFitLineThroughPoint(leg.trackedKnee, nullptr);
    } else {
        Vector3D<float> eigenvalues;
        line = BestFitLine(statistics, eigenvalues);
    }
    const Segment3DAccel<float>& previous = upper ? leg.prevUpperLeg : leg.prevLowerLeg;
    if (line.m_direction.Dot(previous.GetUnitDirection()) < 0.0f) {
        line.m_direction = line.m_direction * -1.0f;
    }
    lineFP = LineQ4(line.m_origin, line.m_direction);
    int lowest = INT_MAX;
    int highest = INT_MIN;
    for (int i = 0; i < leg.medialAxisPoints.Size(); ++i) {
        const MedialAxisPointInfo& info = leg.medialAxisPointInfos[i];
        if (!info.valid || info.section != section) {
            continue;
        }
        const Vector3D<int>& p = leg.medialAxisPoints[i];
        const Vector3D<int> offset((p.x - lineFP.m_origin.x + 8) >> 4, (p.y - lineFP.m_origin.y + 8) >> 4,
                                   (p.z - lineFP.m_origin.z + 8) >> 4);
        // The offset is rounded to whole mm, dotted with the Q14 direction, rounded back to mm and
        // scaled to Q4, so t moves in steps of 16: 10 mm along 16384 gives 163840, then 10, then
        // 160.
        const int t = vela_math::SaturateToInt(((DotQ14(offset, lineFP.m_direction) + 8192) >> 14) * 16);
        lowest = std::min(lowest, t);
        highest = std::max(highest, t);
    }
    const Vector3D<int> start = PointAtQ4(lineFP, lowest);
    const Vector3D<int> end = PointAtQ4(lineFP, highest);
    segment = Segment3DAccelFP(start, end, kPointShift);
    // Differences are rounded to whole mm before squaring; a segment shorter than the minimum is
    // still stored but marked invalid.
    if (SqrNormDiffFP2(end, start, kPointShift) < minLengthSquared) {
        valid = false;
    }
}
