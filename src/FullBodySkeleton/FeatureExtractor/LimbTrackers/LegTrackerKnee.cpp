// The tracked knee of a clearly bent leg: a histogram along the direction
// in which the knee protrudes gives the approximate knee, then the pixels
// beyond a plane just behind it, weighted by the square of their distance
// from it, give the apex, which is checked against the hip, the rest of the
// body, occluders and a ring of leg pixels around it.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTrackerFixedPoint.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTrackerLevelPixels.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseGeometry.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/FixedPointVector.h"
#include "QuorLibrary/Math/GeometryProjector.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Math/Sphere.h"

using namespace leg_tracker_fp;

namespace {

// mm^2: a knee nearer the rest of the body than 200 mm is none.
constexpr float kMinKneeDistanceToBodySquared = 40000.0f;
// A knee more than 1.5 upper-leg lengths from the previous hip is none.
constexpr float kMaxKneeReachFactor = 1.5f;
// mm: the inner ring's radius lies this much inside the validation radius.
constexpr float kRingWidth = 50.0f;
// More leg pixels than this in the ring: the estimate sits on a leg part.
constexpr int kMaxRingPixels = 3;

// The smaller squared distance to the two segments of a limb, less each
// segment's squared radius.
float LimbDistanceSquared(const Segment3DAccel<float>* segments, float upperRadiusSquared, float lowerRadiusSquared,
                          const Vector3D<float>& point) {
    // Subtracting the squared radius gives a rough measure, not the squared distance to the
    // surface, and it goes negative inside the limb. For example, a point 300 mm from the axis
    // with a 100 mm radius gives 90000 - 10000 = 80000, while the true surface distance squared is
    // 40000.
    return std::min(segments[Pose::UPPER_SEGMENT].GetDistanceSquared(point) - upperRadiusSquared,
                    segments[Pose::LOWER_SEGMENT].GetDistanceSquared(point) - lowerRadiusSquared);
}

}  // namespace

// Bins the leg pixels within trackingDistanceRW of a line through the previous knee. That line
// points the way the knee protrudes. The result is the centroid of the farthest qualifying run of
// bins. The axis and its Q4 form are stored on the leg for other stages.
bool LegTracker::ComputeApproximateKneeUsingHistograms(const DepthMapContainer& depth, const UserInfo& user,
                                                       const BodySegmentation& segmentation, Side side,
                                                       LegInfo& leg, Vector3D<float>& approximate) {
    (void)user;
    const WorldPointConverter<float>& converter = *depth.converter;
    Vector3D<float> n = (leg.prevFoot - leg.prevHip).Cross(leg.state.kneeHingeAxis);
    n.Normalize();
    leg.kneeAxis.m_origin = leg.prevKnee;
    leg.kneeAxis.m_direction = n;
    leg.kneeAxisFP = LineQ4(leg.prevKnee, n);

    const float r = trackingDistanceRW;
    const float b = kneeTrackingBinSize;
    KneeHistogram& h = leg.kneeHistogram;
    // Example: with r = 250 and b = 40, 2r/b = 12.5 rounds up to 13 bins. The margin is then (520
    // - 500) / 2 = 10, so the range is [-260, 260] and each bin is 40 wide.
    h.binCount = static_cast<int32_t>(std::ceil(2.0f * r / b));
    const float margin = (b * static_cast<float>(h.binCount) - 2.0f * r) / 2.0f;
    h.min = -r - margin;
    h.max = r + margin;
    h.binWidth = (h.max - h.min) / static_cast<float>(h.binCount);
    // A zero bin count (r of 0) gives a zero width; the inverse is set to 0 instead of dividing by
    // zero.
    h.inverseBinWidth = h.binWidth > 0.0f ? 1.0f / h.binWidth : 0.0f;
    leg.kneeHistogramFP = MakeHistogramFP(r, b);
    const HistogramFP& hFP = leg.kneeHistogramFP;
    // Every fixed-point index has a stored bin.
    const size_t stored = static_cast<size_t>(std::max(h.binCount, hFP.binCount));
    leg.kneeBinCounts.assign(stored, 0);
    leg.kneeBinSums.assign(stored, Vector3D<int>());
    leg.kneeBinWeights.assign(stored, 0.0f);
    leg.kneeBinPointWeights.assign(stored, Vector3D<float>());

    // The search box comes from a 2r segment centred on the previous knee, projected with r of
    // padding and then clamped to the image.
    const Segment3D<float> axisSegment(leg.prevKnee - n * r, leg.prevKnee + n * r);
    const Box2D<float> unclamped =
        GeometryProjector<float>::GetApproximateProjectedBoundsUnclamped(converter, axisSegment, r);
    const int width = depth.depthMap->XRes();
    const int height = depth.depthMap->YRes();
    const Box2D<int> box(std::max(vela_math::SaturatingTruncate(unclamped.min.x), 0),
                         std::max(vela_math::SaturatingTruncate(unclamped.min.y), 0),
                         std::min(vela_math::SaturatingTruncate(unclamped.max.x), width - 1),
                         std::min(vela_math::SaturatingTruncate(unclamped.max.y), height - 1));
    const LegLevelPixels pixels(depth, segmentation, side);
    const int64_t r2 = TrackingRadiusSquared();
    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            // Zero depth means no measurement; such pixels and pixels outside this leg's parts are
            // skipped.
            if (pixels.Depth(x, y) == 0 || !pixels.OnLeg(x, y)) {
                continue;
            }
            const Vector3D<int> p = pixels.PointQ4(x, y);
            const int t = ParameterQ4(p, leg.kneeAxisFP);
            const Vector3D<int> q = PointAtQ4(leg.kneeAxisFP, t);
            // Adding 8 before shifting by 4 rounds the Q4 difference to the nearest mm, so it can
            // be compared with r2 in mm². For example, 24 (1.5 mm) gives 32 >> 4 = 2.
            const int64_t dx = (static_cast<int64_t>(p.x) + 8 - q.x) >> 4;
            const int64_t dy = (static_cast<int64_t>(p.y) + 8 - q.y) >> 4;
            const int64_t dz = (static_cast<int64_t>(p.z) + 8 - q.z) >> 4;
            if (dx * dx + dy * dy + dz * dz > r2) {
                continue;
            }
            const int bin = BinOf(t, hFP);
            ++leg.kneeBinCounts[bin];
            leg.kneeBinSums[bin] += p;
        }
    }

    // The result is CentroidOfFarthestRun's. It receives the float histogram's last index, so only
    // h.binCount bins are searched even when more are stored.
    return CentroidOfFarthestRun(leg.kneeBinCounts.data(), leg.kneeBinSums.data(), h.binCount - 1, kneeTrackingHistogramMinAreaRW, leg.prevKnee.z,
                                 converter.m_fPixelSizeFactor, leg.kneeChosenBin, approximate);
}

// Returns the least squared distance to any body part that is valid in the pose, excluding this
// leg. It returns FLT_MAX when no part is valid, so the distance check in ValidateTrackedKnee then
// passes.
float LegTracker::GetKneeDistanceSquaredToBody(const UserInfo& user, const Pose& pose, const Vector3D<float>& point,
                                               Side side) const {
    const BodyParameters& body = user.bodyParameters;
    float result = FLT_MAX;
    if (pose.torsoValid) {
        result = std::min(result, PoseGeometry::GetTorsoDistanceSquared(pose, body, point));
    }
    if (pose.headValid) {
        result = std::min(result, (pose.head - point).MagnitudeSquared() - body.halfHeadHeightSquared);
    }
    for (int s = L; s <= R; ++s) {
        if (pose.armValid[s]) {
            result = std::min(result, LimbDistanceSquared(pose.armSegments[s], body.limbRadiusSquared[0],
                                                          body.limbRadiusSquared[1], point));
        }
    }
    // The knee's own leg is left out, since the knee lies on it.
    const Side other = side == L ? R : L;
    if (pose.legValid[other]) {
        result = std::min(result, LimbDistanceSquared(pose.legSegments[other], body.limbRadiusSquared[2],
                                                      body.limbRadiusSquared[3], point));
    }
    return result;
}

bool LegTracker::ComputeTrackedKnee(const DepthMapContainer& depth, const UserInfo& user,
                                    const BodySegmentation& segmentation, Side side, const Pose& previousPose,
                                    SensorTime time) {
    (void)time;
    LegInfo& leg = m_legs[side];
    leg.trackedKneeFound = false;
    // Only a bent knee whose previous cosine is below the threshold is tracked. Written as !(a <
    // b), the test also rejects a NaN cosine.
    if (leg.state.kneeState != State::KNEE_BENT || !(leg.prevKneeCos < cosMinKneeTracking)) {
        return false;
    }
    Vector3D<float> approximate;
    if (!ComputeApproximateKneeUsingHistograms(depth, user, segmentation, side, leg, approximate)) {
        return false;
    }
    // This is the same outward direction as the histogram axis, recomputed here because the knee
    // search uses it again.
    leg.kneeOutward = (leg.prevFoot - leg.prevHip).Cross(leg.state.kneeHingeAxis);
    leg.kneeOutward.Normalize();
    Vector3DDoubleToVector3DFP(leg.kneeOutward, leg.kneeOutwardFP, kDirectionShift);
    // The plane sits kneeTrackingOffsetFromApproximateKnee behind the approximate knee. Pixels
    // with parameter t >= 0 lie beyond it, and only those are weighted.
    leg.kneePlaneLine.m_origin = approximate - leg.kneeOutward * kneeTrackingOffsetFromApproximateKnee;
    leg.kneePlaneLine.m_direction = leg.kneeOutward;
    leg.kneePlaneLineFP = LineQ4(leg.kneePlaneLine.m_origin, leg.kneePlaneLine.m_direction);

    const WorldPointConverter<float>& converter = *depth.converter;
    const Segment3DAccel<float>& motionSegment = user.motionModel.knee[side].motionSegment;
    const Box2D<int> box =
        GeometryProjector<float>::GetApproximateProjectedBounds(converter, motionSegment, trackingDistanceRW);
    // An inverted box means the motion segment projects to no pixels, so there is nothing to
    // search.
    if (box.min.x > box.max.x || box.min.y > box.max.y) {
        return false;
    }
    const LegLevelPixels pixels(depth, segmentation, side);
    const int r2 = TrackingRadiusSquared();
    const Segment3DAccelFP motion = MotionSegmentQ4(motionSegment);
    // 64-bit sums: equal to 32-bit ones wherever those would not wrap.
    int64_t weight = 0;
    int64_t sums[3] = {0, 0, 0};
    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            if (pixels.Depth(x, y) == 0 || !pixels.OnLegOrUnknown(x, y)) {
                continue;
            }
            const Vector3D<int> p = pixels.PointQ4(x, y);
            if (motion.GetDistanceSquared(p) > r2) {
                continue;
            }
            const int64_t t = ParameterQ4(p, leg.kneePlaneLineFP);
            if (t < 0) {
                continue;
            }
            // t is Q4, so t² has 8 fraction bits and the rounded shift by 8 gives mm². For
            // example, t = 160 (10 mm) gives (25600 + 128) >> 8 = 100.
            const int64_t w = (t * t + 128) >> 8;
            const int64_t m[3] = {(static_cast<int64_t>(p.x) + 8) >> 4, (static_cast<int64_t>(p.y) + 8) >> 4,
                                  (static_cast<int64_t>(p.z) + 8) >> 4};
            for (int i = 0; i < 3; ++i) {
                // Each coordinate is rounded to mm and multiplied by w / 256, the same scale used
                // for n below, so sums / n is the weighted mean in mm.
                sums[i] += (m[i] * w + 128) >> 8;
            }
            weight += w;
        }
    }
    // A total weight under 128 rounds n to 0 and the knee is rejected. For example, a single pixel
    // 10 mm beyond the plane has w = 100, and (100 + 128) >> 8 = 0.
    const int64_t n = (weight + 128) >> 8;
    if (n < 1) {
        return false;
    }
    // The flag and position are set before validation because ValidateTrackedKnee and
    // CountKneeRingPixels read leg.trackedKnee; the flag is cleared again if validation fails.
    leg.trackedKneeFound = true;
    // Integer division truncates toward zero, so the tracked knee lands on whole millimetres.
    leg.trackedKnee = Vector3D<float>(static_cast<float>(vela_math::SaturateToInt(sums[0] / n)),
                                      static_cast<float>(vela_math::SaturateToInt(sums[1] / n)),
                                      static_cast<float>(vela_math::SaturateToInt(sums[2] / n)));
    if (!ValidateTrackedKnee(depth, user, segmentation, side, previousPose)) {
        leg.trackedKneeFound = false;
        return false;
    }
    return true;
}

// Counts leg pixels on the outward side of a centre placed ahead of the tracked knee. A pixel
// counts when its distance from the centre, within the plane across the outward direction, lies
// between radius - kRingWidth and radius.
int LegTracker::CountKneeRingPixels(const DepthMapContainer& depth, const BodySegmentation& segmentation,
                                    Side side) const {
    const LegInfo& leg = m_legs[side];
    const WorldPointConverter<float>& converter = *depth.converter;
    const Vector3D<float> c = leg.trackedKnee + leg.kneeOutward * kneeValidationLineOffset;
    const Vector3D<int> cQ = ToQ4(c);
    const float radius = kneeValidationRadiusRW;
    const Box2D<int> box = GeometryProjector<float>::GetProjectedBounds(converter, Sphere<float>(c, radius));
    const float inner = radius - kRingWidth;
    // Both bounds are rounded to whole mm² to match the integer squared distances below.
    const int64_t innerSquared = vela_math::SaturatingTruncate(std::floor(inner * inner + 0.5f));
    const int64_t outerSquared = vela_math::SaturatingTruncate(std::floor(radius * radius + 0.5f));
    const LegLevelPixels pixels(depth, segmentation, side);
    int counted = 0;
    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            if (pixels.Depth(x, y) == 0 || !pixels.OnLeg(x, y)) {
                continue;
            }
            const Vector3D<int> v = pixels.PointQ4(x, y) - cQ;
            const Vector3D<int>& o = leg.kneeOutwardFP;
            // A negative dot product puts the pixel behind the centre, so it is not in the ring.
            if (static_cast<int64_t>(v.x) * o.x + static_cast<int64_t>(v.y) * o.y + static_cast<int64_t>(v.z) * o.z <
                0) {
                continue;
            }
            const Vector3D<int> q = ProjectedOnPlane(v, leg.kneeOutwardFP, kDirectionShift);
            // For a Q4 projection, rounded shifts of 2 per component and 4 on the sum take it to
            // mm². For example, 16 (1 mm) becomes 4, which squares to 16 and shifts to 1.
            const int64_t qx = (static_cast<int64_t>(q.x) + 2) >> 2;
            const int64_t qy = (static_cast<int64_t>(q.y) + 2) >> 2;
            const int64_t qz = (static_cast<int64_t>(q.z) + 2) >> 2;
            const int64_t squared = (qx * qx + qy * qy + qz * qz + 8) >> 4;
            if (squared >= innerSquared && squared <= outerSquared) {
                ++counted;
            }
        }
    }
    return counted;
}

// Rejects the tracked knee on any of four checks, in this order: too far from the previous hip,
// too near the rest of the body, occluded, or surrounded by a ring of leg pixels.
bool LegTracker::ValidateTrackedKnee(const DepthMapContainer& depth, const UserInfo& user,
                                     const BodySegmentation& segmentation, Side side, const Pose& previousPose) {
    const LegInfo& leg = m_legs[side];
    // For example, a 450 mm upper leg allows up to 675 mm from the previous hip.
    const float reach = kMaxKneeReachFactor * user.bodyParameters.upperLegLength;
    if ((leg.trackedKnee - leg.prevHip).MagnitudeSquared() > reach * reach) {
        return false;
    }
    if (GetKneeDistanceSquaredToBody(user, previousPose, leg.trackedKnee, side) < kMinKneeDistanceToBodySquared) {
        return false;
    }
    if (!CheckNotOccluded(depth, user, segmentation, Leg, side, leg.trackedKnee, 2, Vector3D<float>(), 0, nullptr)) {
        return false;
    }
    // Four or more leg pixels in the ring reject the knee.
    return CountKneeRingPixels(depth, segmentation, side) <= kMaxRingPixels;
}
