// Limb configurations that are impossible or easily confused: lower arms or
// lower legs lying on one another, feet in one place, upper legs crossing,
// one foot raised. The integer forms run for every pose candidate; the float
// forms compute the same tests and serve as their cross-check.
//
// The image tests always project into the QQVGA level, whatever the
// skeleton resolution, so that their pixel thresholds mean the same on every
// stream.

#include <algorithm>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "QuorLibrary/Math/FixedPoint.h"
#include "QuorLibrary/Math/Line3D.h"
#include "QuorLibrary/Math/Line3DFP.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Math/Segment2D.h"
#include "QuorLibrary/Math/SegmentDistance.h"

namespace {

// A foot higher than the other by more than this along the floor normal
// (mm) is raised.
constexpr int kRaisedFootHeight = 150;
// Fraction bits of the integer floor normal.
constexpr int kFloorNormalShift = 10;

// Both limbs of a kind are present and their middle and end joints were
// seen.
bool BothLimbsSeen(const bool* valid, const float* confidence, int middle, int end) {
    // `middle` and `end` are base indices into the confidence array, and each side's entry sits at
    // base plus the side value. The check passes only when both limbs are valid and all four
    // joints have confidence strictly above 0, so a confidence of exactly 0 counts as unseen.
    return valid[L] && valid[R] && confidence[middle + L] > 0 && confidence[middle + R] > 0 &&
           confidence[end + L] > 0 && confidence[end + R] > 0;
}
// Both lower-arm overlap tests share this gate, so the float and integer forms reject exactly the
// same poses before any geometry is computed.
bool ArmsSeen(const Pose& pose) {
    return BothLimbsSeen(pose.armValid, pose.confidence, Pose::ELBOW_CONFIDENCE, Pose::HAND_CONFIDENCE);
}
// The same gate for legs, covering knees and feet; the lower-leg overlap tests and both
// foot-overlap tests rely on it.
bool LegsSeen(const Pose& pose) {
    return BothLimbsSeen(pose.legValid, pose.confidence, Pose::KNEE_CONFIDENCE, Pose::FOOT_CONFIDENCE);
}

// Only the feet are checked here, not the knees, because the raised-foot test reads nothing but
// the two foot positions.
bool FeetSeen(const Pose& pose) {
    return pose.legValid[L] && pose.legValid[R] && pose.confidence[Pose::FootConfidence(L)] > 0 &&
           pose.confidence[Pose::FootConfidence(R)] > 0;
}
// Requires both legs to be valid and both knees to have positive confidence; the pose forms of the
// crossed-thigh test check nothing further before reading hips, knees and feet.
bool KneesSeen(const Pose& pose) {
    return pose.legValid[L] && pose.legValid[R] && pose.confidence[Pose::KneeConfidence(L)] > 0 &&
           pose.confidence[Pose::KneeConfidence(R)] > 0;
}

// A null array, or a null entry on either side, makes the partial-candidate forms of the
// crossed-thigh test return false before any point is read.
bool BothLegCandidates(const LegCandidateInfo* const* legs) {
    return legs != nullptr && legs[L] != nullptr && legs[R] != nullptr;
}

// The two leg candidates' hips, knees and feet, left first.
template <typename T>
struct LegPoints {
    using Point = Vector3D<T>;
    // Pointers to members let one template serve both the integer fields (hipInt, kneeInt,
    // footInt) and the float fields (hip, knee, foot). Both legs[L] and legs[R] are dereferenced,
    // so callers check BothLegCandidates first.
    LegPoints(const LegCandidateInfo* const* legs, Point LegCandidateInfo::*hip, Point LegCandidateInfo::*knee,
              Point LegCandidateInfo::*foot) {
        for (Side s : {L, R}) {
            hips[s] = legs[s]->*hip;
            knees[s] = legs[s]->*knee;
            feet[s] = legs[s]->*foot;
        }
    }
    // Indexed by Side, matching the hips, knees and feet arrays of a Pose, so the crossed-thigh
    // test reads both sources the same way.
    Point hips[2];
    Point knees[2];
    Point feet[2];
};

// Each side's elbow to hand or knee to foot, left first.
template <typename Segment, typename Point>
Segment* LowerSegments(const Point* middle, const Point* end, Segment* segments) {
    // Fills the caller's two-element array and returns it, so the result can be passed straight
    // into the overlap test in one expression.
    for (Side s : {L, R}) {
        segments[s] = Segment(middle[s], end[s]);
    }
    return segments;
}

// A point not in front of the sensor reads the pixel (0, 0).
Vector2D<float> ImagePoint(const WorldPointConverter<float>& converter, const Vector3D<float>& p) {
    // The negated comparison also catches a NaN depth. Any depth of 0 or less maps to pixel (0, 0)
    // instead of being projected through a division by depth.
    if (!(p.z > 0)) {
        return Vector2D<float>(0, 0);
    }
    // Only x and y of the projected point are kept as pixel coordinates; z is dropped.
    const Vector3D<float> q = converter.ProjectivePt(p);
    return Vector2D<float>(q.x, q.y);
}

Segment2D<float> ImageSegment(const WorldPointConverter<float>& converter, const Segment3D<float>& s) {
    return Segment2D<float>(ImagePoint(converter, s.GetStart()), ImagePoint(converter, s.GetEnd()));
}

// The integer form projects with the unbounded integer projection and has no depth guard like
// ImagePoint's.
Segment2D<int> ImageSegment(const WorldPointConverter<float>& converter, const Segment3DFP& s) {
    return Segment2D<int>(converter.ProjectivePtUnbounded2DIntFP(s.GetStart()),
                          converter.ProjectivePtUnbounded2DIntFP(s.GetEnd()));
}

// Each product is widened to 64 bits before summing. For example, 50000 * 50000 = 2.5e9 would
// already overflow a 32-bit int.
int64_t Dot64(const Vector3D<int>& a, const Vector3D<int>& b) {
    return static_cast<int64_t>(a.x) * b.x + static_cast<int64_t>(a.y) * b.y + static_cast<int64_t>(a.z) * b.z;
}

// Drops z and keeps x and y. On points already mapped into the torso frame, this gives their
// position in the body's frontal plane.
Vector2D<int> FrontalPlane(const Vector3D<int>& p) { return Vector2D<int>(p.x, p.y); }
Vector2D<float> FrontalPlane(const Vector3D<float>& p) { return Vector2D<float>(p.x, p.y); }

}  // namespace

// ---- Lower limbs lying on one another ----

bool FeatureExtractor::LowerLimbsAreOverlapping(Segment3D<float>* segments, float threshold) const {
    // The test has two stages. In 3D, it is enough for either segment to have one endpoint (the
    // nearer one, via min) within the threshold. In the image, one segment must have both
    // endpoints (via max) within the pixel threshold of the other, so the segments lie along each
    // other and do not merely touch. Without a QQVGA converter, the result is false.
    const WorldPointConverter<float>* converter = m_containers[QQVGA].converter;
    if (converter == nullptr) {
        return false;
    }
    const Segment3D<float>& s0 = segments[0];
    const Segment3D<float>& s1 = segments[1];
    // Squared distances are compared against the squared threshold, so no square root is taken.
    const float squaredThreshold = threshold * threshold;
    const bool near =
        std::min(s0.GetDistanceSquared(s1.GetEnd()), s0.GetDistanceSquared(s1.GetStart())) < squaredThreshold ||
        std::min(s1.GetDistanceSquared(s0.GetEnd()), s1.GetDistanceSquared(s0.GetStart())) < squaredThreshold;
    if (!near) {
        return false;
    }
    // Each segment's depth is the mean of its endpoint depths, and the nearer one is kept. Because
    // the pixel threshold is inversely proportional to depth, the nearer limb gives the larger,
    // more lenient pixel bound; halving the depth doubles it.
    const float zMin = std::min((s0.GetStart().z + s0.GetEnd().z) / 2, (s1.GetStart().z + s1.GetEnd().z) / 2);
    const float pixels = threshold / (zMin * converter->m_fPixelSizeFactor);
    const float squaredPixels = pixels * pixels;
    const Segment2D<float> i0 = ImageSegment(*converter, s0);
    const Segment2D<float> i1 = ImageSegment(*converter, s1);
    // Using max here, rather than min as in the 3D stage, means both endpoints of one projected
    // segment must be close to the other projection.
    return std::max(i0.GetDistanceSquared(i1.GetEnd()), i0.GetDistanceSquared(i1.GetStart())) < squaredPixels ||
           std::max(i1.GetDistanceSquared(i0.GetEnd()), i1.GetDistanceSquared(i0.GetStart())) < squaredPixels;
}

// The same two stages as the float form, in integer and 64-bit arithmetic.
bool FeatureExtractor::LowerLimbsAreOverlapping_FP(Segment3DFP* segments, int threshold) const {
    const WorldPointConverter<float>* converter = m_containers[QQVGA].converter;
    if (converter == nullptr) {
        return false;
    }
    const Segment3DFP& s0 = segments[0];
    const Segment3DFP& s1 = segments[1];
    // Widened before squaring: the default of 150 gives 22500, and the widening keeps large
    // configured thresholds from overflowing an int.
    const int64_t squaredThreshold = static_cast<int64_t>(threshold) * threshold;
    const bool near =
        std::min(s0.GetDistanceSquared(s1.GetEnd()), s0.GetDistanceSquared(s1.GetStart())) < squaredThreshold ||
        std::min(s1.GetDistanceSquared(s0.GetEnd()), s1.GetDistanceSquared(s0.GetStart())) < squaredThreshold;
    if (!near) {
        return false;
    }
    // The midpoint depth is rounded to the nearest unit by adding 1 before shifting. For example,
    // ends at 2001 and 2000 give (4002) >> 1 = 2001.
    const int zMin = std::min((s0.GetStart().z + s0.GetEnd().z + 1) >> 1, (s1.GetStart().z + s1.GetEnd().z + 1) >> 1);
    // At mid-depth 0 the pixel threshold has no bound, as in the float form;
    // dividing by it would end the process.
    if (zMin == 0) {
        return true;
    }
    // The truncated inverse pixel-size factor is multiplied by the threshold in 64 bits before
    // dividing by depth, so the division loses little. With a truncated factor F, a threshold of
    // 150 and zMin of 3000, the bound is F * 150 / 3000 = F / 20 pixels, rounded down.
    const int64_t pixels =
        static_cast<int64_t>(vela_math::SaturatingTruncate(converter->m_fInvPixelSizeFactor)) * threshold / zMin;
    const int64_t squaredPixels = pixels * pixels;
    const Segment2D<int> i0 = ImageSegment(*converter, s0);
    const Segment2D<int> i1 = ImageSegment(*converter, s1);
    // The same max-of-endpoints rule as the float form, using the integer distance of the image
    // segments.
    return std::max(i0.GetDistanceSquaredIntFP(i1.GetEnd()), i0.GetDistanceSquaredIntFP(i1.GetStart())) <
               squaredPixels ||
           std::max(i1.GetDistanceSquaredIntFP(i0.GetEnd()), i1.GetDistanceSquaredIntFP(i0.GetStart())) <
               squaredPixels;
}

// Short-circuit evaluation means the scratch segments are built only when both arms were seen.
bool FeatureExtractor::LowerArmsAreOverlapping(const Pose& pose) const {
    Segment3D<float> segments[2];
    return ArmsSeen(pose) &&
           LowerLimbsAreOverlapping(LowerSegments(pose.elbow, pose.hand, segments), lowerArmOverlapThresholdRW);
}

bool FeatureExtractor::LowerArmsAreOverlapping_FP(const Pose& pose) const {
    Segment3DFP segments[2];
    // The float threshold from the configuration is truncated to a whole number of millimetres for
    // the integer test.
    return ArmsSeen(pose) && LowerLimbsAreOverlapping_FP(LowerSegments(pose.elbowFP, pose.handFP, segments),
                                                         vela_math::SaturatingTruncate(lowerArmOverlapThresholdRW));
}

bool FeatureExtractor::LowerLegsAreOverlapping(const Pose& pose) const {
    Segment3D<float> segments[2];
    return LegsSeen(pose) &&
           LowerLimbsAreOverlapping(LowerSegments(pose.knee, pose.foot, segments), lowerLegOverlapThresholdRW);
}

bool FeatureExtractor::LowerLegsAreOverlapping_FP(const Pose& pose) const {
    Segment3DFP segments[2];
    return LegsSeen(pose) && LowerLimbsAreOverlapping_FP(LowerSegments(pose.kneeFP, pose.footFP, segments),
                                                         vela_math::SaturatingTruncate(lowerLegOverlapThresholdRW));
}

// ---- Feet in one place ----

bool FeatureExtractor::FeetAreOverlapping(const Pose& pose) const {
    // The feet count as one place when they are closer than the distance at which two foot
    // candidates are treated as the same candidate; both sides of the comparison are squared.
    return LegsSeen(pose) && (pose.foot[L] - pose.foot[R]).MagnitudeSquared() <
           static_cast<float>(FootCandidate::sameCandidateDistanceThresholdRWSquared);
}

bool FeatureExtractor::FeetAreOverlapping_FP(const Pose& pose) const {
    if (!LegsSeen(pose)) {
        return false;
    }
    // The difference and its square stay in integers, and Dot64 gives the squared distance in 64
    // bits.
    const Vector3D<int> apart = pose.footFP[L] - pose.footFP[R];
    return Dot64(apart, apart) < FootCandidate::sameCandidateDistanceThresholdRWSquared;
}

// ---- One foot raised ----

bool FeatureExtractor::OneLegRaised(const Pose& pose, Side& side) const {
    // Writes `side` only when it returns true; on every false path the caller's value is left
    // unchanged.
    const DepthMapContainer& level = m_containers[QQVGA];
    if (!FeetSeen(pose) || level.converter == nullptr || level.depthMap == nullptr) {
        return false;
    }
    // A foot beyond the bottom edge may stand anywhere below it.
    const int height = level.depthMap->YRes();
    // Only the row is tested, so a foot past the left or right edge still goes on to the height
    // test.
    for (Side s : {L, R}) {
        if (level.converter->ProjectivePtUnbounded2DIntFP(pose.footFP[s]).y >= height) {
            return false;
        }
    }
    // The floor's normal (or the world's up) at 10 fraction bits, as the pose
    // candidates keep it: the height difference stays scaled by 1024.
    Vector3D<int> up(0, 1 << kFloorNormalShift, 0);
    // When no floor is known, the default is world up (0, 1, 0) at the same 10-bit scale, that is,
    // (0, 1024, 0).
    if (m_sharedData.m_floorKnown) {
        Vector3DDoubleToVector3DFP(m_sharedData.m_floor.m_normal, up, kFloorNormalShift);
    }
    // This is the left foot's height above the right along the normal, times 1024. For example, a
    // left foot 200 mm higher gives 204800.
    const int64_t height1024 = Dot64(pose.footFP[L] - pose.footFP[R], up);
    const int64_t limit = static_cast<int64_t>(kRaisedFootHeight) << kFloorNormalShift;
    // The limit is 150 << 10 = 153600, inclusive on both sides. The 204800 above passes, but a
    // difference of exactly 150 mm does not count as raised.
    if (height1024 >= -limit && height1024 <= limit) {
        return false;
    }
    // A positive difference means the left foot is higher, so the left foot is the raised one.
    side = height1024 > 0 ? L : R;
    return true;
}

// The float counterpart of the integer test. It uses the unit normal directly in millimetres, with
// no 1024 scale.
bool FeatureExtractor::OneLegRaised_double(const Pose& pose, Side& side) const {
    const DepthMapContainer& level = m_containers[QQVGA];
    if (!FeetSeen(pose) || level.converter == nullptr || level.depthMap == nullptr) {
        return false;
    }
    const float height = static_cast<float>(level.depthMap->YRes());
    for (Side s : {L, R}) {
        // ImagePoint maps a foot with depth of 0 or less to row 0, so such a foot passes this
        // check.
        if (ImagePoint(*level.converter, pose.foot[s]).y >= height) {
            return false;
        }
    }
    // If no floor is known, world up (0, 1, 0) is used.
    const Vector3D<float> up = m_sharedData.m_floorKnown ? m_sharedData.m_floor.m_normal : Vector3D<float>(0, 1, 0);
    const float d = (pose.foot[L] - pose.foot[R]).Dot(up);
    if (d >= -kRaisedFootHeight && d <= kRaisedFootHeight) {
        return false;
    }
    side = d > 0 ? L : R;
    return true;
}

// ---- Upper legs crossed ----

bool FeatureExtractor::UpperLegsAreCrossed(const BodyParameters& body, const Frame3DFP& torso,
                                           const Vector3D<int>* torsoFrameHips, const Vector3D<int>* hips,
                                           const Vector3D<int>* knees, const Vector3D<int>* feet,
                                           std::string&) const {
    // Method 2 works in the torso's frontal plane. Any other value uses the hip-line test below.
    if (crossedLegsMethod == 2) {
        // Crossing thighs in the frontal plane count only when the feet have
        // changed sides too.
        const Segment2D<int> upperLeft(FrontalPlane(torso.WorldToFrame(hips[L])),
                                       FrontalPlane(torso.WorldToFrame(knees[L])));
        const Segment2D<int> upperRight(FrontalPlane(torso.WorldToFrame(hips[R])),
                                        FrontalPlane(torso.WorldToFrame(knees[R])));
        Vector2D<int> crossing;
        // Besides the thighs crossing in the frontal plane, the right foot must lie at a smaller
        // torso-frame x than the left foot.
        return upperLeft.IntersectInt(upperRight, crossing) &&
               torso.WorldToFrame(feet[R]).x < torso.WorldToFrame(feet[L]).x;
    }
    // The margin is 30% of the hip width, truncated. For example, a hip width of 300 gives 90, and
    // 305 gives 91.
    const int margin = vela_math::SaturatingTruncate(3 * body.hipWidth / 10);
    // The line runs through the torso-frame hips, from the left hip toward the right hip.
    const Line3DFP hipLine(torsoFrameHips[L], torsoFrameHips[R]);
    // The right knee's position along the hip line minus the left knee's. This must be at most
    // -margin, meaning the right knee sits at least a margin on the left-hip side of the left
    // knee. With a margin of 90, -120 goes on to the distance test, while -50 stops here.
    const int along = hipLine.ClosestPointParameter(knees[R], 0) - hipLine.ClosestPointParameter(knees[L], 0);
    // Exactly -margin goes on to the distance test, matching the float form's `!(along <=
    // -margin)`.
    if (along > -margin) {
        return false;
    }
    // The thighs must also pass within the margin of each other as 3D segments; knees that have
    // merely shifted sideways without touching fail this step.
    return ShortestDistanceInt(Segment3DFP(hips[L], knees[L]), Segment3DFP(hips[R], knees[R])) <= margin;
}

bool FeatureExtractor::UpperLegsAreCrossed(const Pose& pose, std::string& text) const {
    // Passes the pose's integer fields: the torso frame, the torso-frame hips, and the world hips,
    // knees and feet.
    return KneesSeen(pose) && UpperLegsAreCrossed(m_bodyParameters, pose.torsoFP, pose.torsoHipFP, pose.hipFP,
                                                  pose.kneeFP, pose.footFP, text);
}

bool FeatureExtractor::UpperLegsAreCrossed(const PartialPoseInfo& partial, const LegCandidateInfo** legs,
                                           std::string& text) const {
    if (!BothLegCandidates(legs)) {
        return false;
    }
    // Takes the candidates' integer points, in the same left-then-right order as the pose arrays.
    const LegPoints<int> p(legs, &LegCandidateInfo::hipInt, &LegCandidateInfo::kneeInt, &LegCandidateInfo::footInt);
    return UpperLegsAreCrossed(m_bodyParameters, partial.pose.torsoFP, partial.pose.torsoHipFP, p.hips, p.knees,
                               p.feet, text);
}

// The float counterpart. Its intersection uses a tolerance of 1e-8f.
bool FeatureExtractor::UpperLegsAreCrossed_double(const BodyParameters& body, const Frame3D<float>& torso,
                                                  const Vector3D<float>* torsoFrameHips, const Vector3D<float>* hips,
                                                  const Vector3D<float>* knees, const Vector3D<float>* feet,
                                                  std::string&) const {
    if (crossedLegsMethod == 2) {
        const Segment2D<float> upperLeft(FrontalPlane(torso.WorldToFrame(hips[L])),
                                         FrontalPlane(torso.WorldToFrame(knees[L])));
        const Segment2D<float> upperRight(FrontalPlane(torso.WorldToFrame(hips[R])),
                                          FrontalPlane(torso.WorldToFrame(knees[R])));
        Vector2D<float> crossing;
        return upperLeft.Intersect(upperRight, crossing, 1e-8f) &&
               torso.WorldToFrame(feet[R]).x < torso.WorldToFrame(feet[L]).x;
    }
    // Not truncated: a hip width of 305 gives 91.5 here against 91 in the integer form.
    const float margin = 3 * body.hipWidth / 10;
    const Line3D<float> hipLine(torsoFrameHips[L], torsoFrameHips[R] - torsoFrameHips[L], true);
    const float along = hipLine.ClosestPointParameter(knees[R]) - hipLine.ClosestPointParameter(knees[L]);
    // The negated comparison also rejects a NaN parameter difference.
    if (!(along <= -margin)) {
        return false;
    }
    return ShortestDistance(Segment3D<float>(hips[L], knees[L]), Segment3D<float>(hips[R], knees[R])) <= margin;
}

// Passes the pose's float fields to the float test after the same knee gate.
bool FeatureExtractor::UpperLegsAreCrossed_double(const Pose& pose, std::string& text) const {
    return KneesSeen(pose) && UpperLegsAreCrossed_double(m_bodyParameters, pose.torso, pose.torsoHip, pose.hip,
                                                         pose.knee, pose.foot, text);
}

bool FeatureExtractor::UpperLegsAreCrossed_double(const PartialPoseInfo& partial, const LegCandidateInfo** legs,
                                                  std::string& text) const {
    if (!BothLegCandidates(legs)) {
        return false;
    }
    // Takes the candidates' float fields, left first.
    const LegPoints<float> p(legs, &LegCandidateInfo::hip, &LegCandidateInfo::knee, &LegCandidateInfo::foot);
    return UpperLegsAreCrossed_double(m_bodyParameters, partial.pose.torso, partial.pose.torsoHip, p.hips, p.knees,
                                      p.feet, text);
}
