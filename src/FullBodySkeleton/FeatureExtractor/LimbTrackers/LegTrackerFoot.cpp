// The tracked foot: a histogram along the previous lower leg gives the
// approximate foot, then the pixels beyond a plane set back from it, each
// weighted by its distance from the plane, give the foot, which is checked
// against the silhouette, occluders and the bottom of the view.

#include <algorithm>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTrackerFixedPoint.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTrackerLevelPixels.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/BasicFunctions.h"
#include "QuorLibrary/Math/GeometryProjector.h"
#include "QuorLibrary/Math/Quaternion.h"
#include "QuorLibrary/Math/SaturatingCast.h"

using namespace leg_tracker_fp;

namespace {

// 45 degrees: the toes point this far beyond the lower leg, about the knee
// hinge.
constexpr float kFootAngle = 0.7853982f;
// mm^2: a foot whose silhouette runs into the bottom rows must lie farther
// than 300 mm from the column's lowest user pixel.
const int s_minDistanceToBottomSquared = 90000;
// mm: a strict occlusion check accepts parts up to 80 mm behind.
constexpr int kStrictDepthMargin = -80;

}  // namespace

// Clips a pixel box to the segmentation's bounds and to the image; the result may be empty (min
// above max), which callers check before scanning.
Box2D<int> LegTracker::SearchBox(const DepthMapContainer& depth, const BodySegmentation& segmentation,
                                 const Box2D<int>& box) {
    const Box2D<int> bounds = segmentation.GetBounds(depth.resolution);
    return Box2D<int>(std::max(std::max(box.min.x, bounds.min.x), 0), std::max(std::max(box.min.y, bounds.min.y), 0),
                      std::min(std::min(box.max.x, bounds.max.x), depth.depthMap->XRes() - 1),
                      std::min(std::min(box.max.y, bounds.max.y), depth.depthMap->YRes() - 1));
}

// Squared tracking distance as an int, compared against GetDistanceSquared of Q4 points from the
// foot's motion segment.
int LegTracker::TrackingRadiusSquared() const {
    return vela_math::FloatToFixed(trackingDistanceRW * trackingDistanceRW, 1.0f);
}

Segment3DAccelFP LegTracker::MotionSegmentQ4(const Segment3DAccel<float>& segment) {
    return Segment3DAccelFP(ToQ4(segment.GetStart()), ToQ4(segment.GetEnd()), kPointShift);
}

// Bins leg pixels near the foot's motion segment by their parameter along an axis through the
// previous foot, then takes the farthest run of filled bins holding enough pixels for the minimum
// foot area at the previous foot's depth.
bool LegTracker::ComputeApproximateFootUsingHistograms(const DepthMapContainer& depth, const UserInfo& user,
                                                       const BodySegmentation& segmentation, Side side,
                                                       LegInfo& leg, Vector3D<float>& approximate, SensorTime time) {
    (void)time;
    const WorldPointConverter<float>& converter = *depth.converter;
    const float r = trackingDistanceRW;
    leg.footAxis.m_origin = leg.prevFoot;
    leg.footAxis.m_direction = UnitDiff(leg.prevFoot, leg.prevKnee);
    leg.footAxisFP = LineQ4(leg.footAxis.m_origin, leg.footAxis.m_direction);

    // With r = 300 mm and 32 mm bins: rQ = 4800, bQ = 512, (9600 + 256) >> 9 = 19 bins covering
    // 9728, margin 64, so the range runs from -4864 to 4864.
    leg.footHistogram = MakeHistogramFP(r, footTrackingBinSize);
    const HistogramFP& h = leg.footHistogram;
    leg.footBinCounts.Clear();
    leg.footBinSums.Clear();
    // Counts and sums are reset to zero on every call, one entry per bin, so BinOf's clamped index
    // lands inside them.
    for (int i = 0; i < h.binCount; ++i) {
        leg.footBinCounts.Push(0);
        leg.footBinSums.Push(Vector3D<int>());
    }

    const Vector3D<float>& d = leg.footAxis.m_direction;
    const Segment3D<float> axisSegment(leg.prevFoot - d * r, leg.prevFoot + d * r);
    const Box2D<float> unclamped = GeometryProjector<float>::GetApproximateProjectedBoundsUnclamped(converter,
                                                                                                   axisSegment, r);
    const Box2D<int> box =
        SearchBox(depth, segmentation,
                  Box2D<int>(vela_math::SaturatingTruncate(unclamped.min.x),
                             vela_math::SaturatingTruncate(unclamped.min.y),
                             vela_math::SaturatingTruncate(unclamped.max.x),
                             vela_math::SaturatingTruncate(unclamped.max.y)));
    // An empty box means the projected axis falls outside the user's bounds or the image.
    if (box.min.x > box.max.x || box.min.y > box.max.y) {
        return false;
    }
    const LegLevelPixels pixels(depth, segmentation, side);
    const int r2 = TrackingRadiusSquared();
    const Segment3DAccelFP motion = MotionSegmentQ4(user.motionModel.foot[side].motionSegment);
    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            if (!pixels.OnLeg(x, y)) {
                continue;
            }
            const Vector3D<int> p = pixels.PointQ4(x, y);
            // Only pixels within the tracking distance of the motion segment are binned.
            if (motion.GetDistanceSquared(p) > r2) {
                continue;
            }
            const int b = BinOf(ParameterQ4(p, leg.footAxisFP), h);
            ++leg.footBinCounts[b];
            leg.footBinSums[b] += p;
        }
    }

    // The scan starts from the last bin, the far end along the axis; the bin where it stops goes
    // to footChosenBin.
    return CentroidOfFarthestRun(leg.footBinCounts.Data(), leg.footBinSums.Data(), h.binCount - 1, footTrackingHistogramMinAreaRW, leg.prevFoot.z,
                                 converter.m_fPixelSizeFactor, leg.footChosenBin, approximate);
}

// Refines the approximate foot. Pixels ahead of a plane set back from it, facing along the lower
// leg turned by kFootAngle about the knee hinge, are averaged, each weighted by its distance ahead
// of the plane.
bool LegTracker::ComputeTrackedFoot(const DepthMapContainer& depth, const UserInfo& user,
                                    const BodySegmentation& segmentation, const SAPlanes* planes, Side side,
                                    const Pose& previousPose, SensorTime time) {
    (void)previousPose;
    LegInfo& leg = m_legs[side];
    // Cleared first, so every early return leaves the foot untracked.
    leg.footTracked = false;
    Vector3D<float> approximate;
    if (!ComputeApproximateFootUsingHistograms(depth, user, segmentation, side, leg, approximate, time)) {
        return false;
    }
    leg.approximateFoot = approximate;

    const WorldPointConverter<float>& converter = *depth.converter;
    const Segment3DAccel<float>& motionSegment = user.motionModel.foot[side].motionSegment;
    const Box2D<int> box = SearchBox(
        depth, segmentation,
        GeometryProjector<float>::GetApproximateProjectedBounds(converter, motionSegment, trackingDistanceRW));
    if (box.min.x > box.max.x || box.min.y > box.max.y) {
        return false;
    }

    leg.footDirection = Quaternion<float>(kFootAngle, leg.state.kneeHingeAxis).Rotate(leg.prevLowerLegLine.m_direction);
    leg.footPlanePoint = leg.approximateFoot - leg.footDirection * footTrackingOffsetFromApproximateFoot;
    leg.footPlaneLineFP = LineQ4(leg.footPlanePoint, leg.footDirection);

    const LegLevelPixels pixels(depth, segmentation, side);
    const int r2 = TrackingRadiusSquared();
    const Segment3DAccelFP motion = MotionSegmentQ4(motionSegment);
    // 64-bit sums: equal to 32-bit ones wherever those would not wrap.
    int64_t weight = 0;
    int64_t sx = 0;
    int64_t sy = 0;
    int64_t sz = 0;
    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            if (!pixels.OnLegOrUnknown(x, y)) {
                continue;
            }
            const uint16_t value = pixels.Depth(x, y);
            const Vector3D<int> p = pixels.PointQ4(x, y);
            if (motion.GetDistanceSquared(p) > r2) {
                continue;
            }
            // The pixel's distance ahead of the plane in Q4, then rounded to quarter millimetres
            // as its weight; pixels behind the plane add nothing.
            const int64_t h = ParameterQ4(p, leg.footPlaneLineFP);
            // Quarter millimetres ahead of the plane.
            const int64_t w = (h + 2) >> 2;
            if (w < 0) {
                continue;
            }
            weight += w;
            // x and y are weighted in whole mm and z is the raw depth value; each term is divided
            // by 4, and so is the weight total below, so the quotient is a weighted mean. One
            // pixel with w = 40 and x = 1600 (100 mm) gives sx = 1000 and n = 10, hence 100.
            sx += (w * ((static_cast<int64_t>(p.x) + 8) >> 4) + 2) >> 2;
            sy += (w * ((static_cast<int64_t>(p.y) + 8) >> 4) + 2) >> 2;
            sz += (w * value + 2) >> 2;
        }
    }
    // n is zero when the total weight is below 2, so no pixel lies far enough ahead of the plane.
    const int64_t n = (weight + 2) >> 2;
    if (n == 0) {
        return false;
    }
    leg.trackedFootMM = Vector3D<int>(vela_math::SaturateToInt(sx / n), vela_math::SaturateToInt(sy / n),
                                      vela_math::SaturateToInt(sz / n));
    leg.trackedFoot = Vector3D<float>(static_cast<float>(leg.trackedFootMM.x), static_cast<float>(leg.trackedFootMM.y),
                                      static_cast<float>(leg.trackedFootMM.z));
    // Set before validation and cleared again if the foot is rejected.
    leg.footTracked = true;
    if (!ValidateTrackedFoot(depth, user, segmentation, planes, side)) {
        leg.footTracked = false;
        return false;
    }
    return true;
}

// Rejects the tracked foot unless it projects into the image onto a user pixel and passes the
// occlusion checks. When its column's silhouette reaches the bottom rows, it must also lie far
// enough from the lowest user pixel there.
bool LegTracker::ValidateTrackedFoot(const DepthMapContainer& depth, UserInfo user,
                                     const BodySegmentation& segmentation, const SAPlanes* planes, Side side) {
    const LegInfo& leg = m_legs[side];
    const Vector3D<float>& f = leg.trackedFoot;
    const WorldPointConverter<float>& converter = *depth.converter;
    const int width = depth.depthMap->XRes();
    const int height = depth.depthMap->YRes();
    int px = 0;
    int py = 0;
    // Perspective projection with image y growing downward; a foot at zero or negative depth is
    // checked at pixel (0, 0).
    if (f.z > 0.0f) {
        const float kz = converter.m_fPixelSizeFactor * f.z;
        px = vela_math::SaturatingTruncate(f.x / kz + converter.m_fCenterX);
        py = vela_math::SaturatingTruncate(converter.m_fCenterY - f.y / kz);
        if (px < 0 || px > width - 1 || py < 0) {
            return false;
        }
    }
    if (py > height - 1) {
        return false;
    }
    const XnLabel* sceneLabels = depth.labelMap->Data();
    const auto isUser = [&](int x, int y) { return sceneLabels[y * width + x] == user.userId; };
    bool onSilhouette = false;
    // Any user pixel in the 2x2 window at the projection counts; the window is clipped at the
    // right and bottom edges.
    for (int y = py; y <= std::min(py + 1, height - 1); ++y) {
        for (int x = px; x <= std::min(px + 1, width - 1); ++x) {
            onSilhouette = onSilhouette || isUser(x, y);
        }
    }
    if (!onSilhouette) {
        return false;
    }

    // When strict, the call gets 1 and kStrictDepthMargin, otherwise 0 and 0; only this call is
    // given the planes.
    const bool strict = useStrictOcclusionCheck && !leg.state.lowerLegOutOfView;
    const Vector3D<float>& direction = leg.prevLowerLegLine.m_direction;
    if (!CheckNotOccluded(depth, user, segmentation, Leg, side, f, strict ? 1 : 0, direction,
                          strict ? kStrictDepthMargin : 0, planes)) {
        return false;
    }
    // Failing this second check, made without planes, rejects the foot only when it lies within
    // 0.8 of the leg's length from the hip anchor.
    if (!CheckNotOccluded(depth, user, segmentation, Leg, side, f, 3, direction, 0, nullptr)) {
        const float reach = 0.8f * (leg.upperLegLength + leg.lowerLegLength);
        if ((leg.hipAnchor - f).MagnitudeSquared() < reach * reach) {
            return false;
        }
    }

    int bottom = py;
    // Follows the silhouette down the foot's column to its last contiguous user pixel.
    for (int y = py + 1; y <= height - 1 && isUser(px, y); ++y) {
        bottom = y;
    }
    // If that pixel is within the last three rows (237 or more for 240 rows), the foot must lie at
    // least 300 mm from its world point.
    if (bottom >= height - 3) {
        const Vector3D<float> lowest = converter.WorldPt(*depth.depthMap, Vector2D<int>(px, bottom));
        if ((f - lowest).MagnitudeSquared() < static_cast<float>(s_minDistanceToBottomSquared)) {
            return false;
        }
    }
    return true;
}
