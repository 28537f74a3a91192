// The elbow from all arm pixels at once: with a tracked hand, the pixels
// (and the hidden elbows behind the lower arm) at an upper-arm length from
// the shoulder and a lower-arm length from the hand, along the lower arm;
// without one, the pixels at an upper-arm length from the shoulder behind
// the hand end of the lower-arm pixels.

#include <algorithm>
#include <climits>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmImage.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTrackerIntegers.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/BasicFunctions.h"
#include "QuorLibrary/Math/FixedPoint.h"
#include "QuorLibrary/Math/QuadraticEquation.h"

using namespace arm_tracker;

namespace {

// Computes an elbow point as a weighted mean of arm pixels. With a tracked hand, fixed-point
// weights use each pixel's distance from the hand against the lower-arm length, its distance from
// the shoulder against the upper-arm length, and its alignment with a lower-arm axis; hidden
// candidates solved along sensor rays behind the lower-arm pixels are added to the same mean.
// Without a hand, a float version weights pixels by shoulder distance and by how far they lie back
// from the end of the lower-arm fit. Both return false when the elbow point is not fully visible
// or no weight gathers, and hand the mean to AcceptElbow, which writes elbow only on acceptance.
int Clamp32(int64_t v) { return static_cast<int>(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, v))); }

// The Gaussian exponent of a distance against a length, at the spread the
// scale gives (10240: 0.4 of the length, 5120: 0.8).
int DistanceExponent(int distance, int length, int scale) {
    // The relative error (distance − length)/length is scaled by scale and clamped to int before
    // Gauss; e.g. distance 300, length 250, scale 10240 gives Rdiv(50·10240, 250), about 2048.
    return Gauss(Clamp32(Rdiv((int64_t(distance) - length) * scale, length)));
}

// The Q12 cosine between the axis and the direction from p to the hand.
int AxisCosine(const Vector3D<int>& axis, const Vector3D<int>& hand, const Vector3D<int>& p) {
    const Vector3D<int> toHand = hand - p;
    // The length is floored at 1 so a point at the hand divides by 1 rather than 0; the result
    // carries the axis's own scale, 4096 for the Q12 axis the caller passes.
    return Clamp32(Rdiv(Dot64(axis, toHand), std::max(RoundedLength(toHand), 1)));
}

}  // namespace

// Returns false without touching elbow when the elbow point is not fully visible, a rounded
// current arm length is zero or negative, or every weight is zero; otherwise elbow is set only if
// AcceptElbow validates the mean, with the motion check chosen by CheckMotionOfHandEstimate.
bool ArmTracker::EstimateElbowCombined(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                                       const BodySegmentation& segmentation, Side side,
                                       const Vector3D<float>& shoulder, const Vector3D<float>& hand,
                                       Vector3D<float>& elbow) const {
    const ArmInfo& arm = arms[side];
    if (arm.state.occlusionStates[State::ELBOW_POINT] != State::OCCLUSION_FULLY_VISIBLE) {
        return false;
    }
    const Vector3D<float>& dl = arm.prevArmLines[1].m_direction;
    Vector3D<float> axis = dl;
    // With a valid lower-arm fit the axis moves from the previous lower-arm direction toward the
    // fitted one by b, which grows with the fit's spread l = sqrt(eigenvalue): 0 below 0.1·L, 1
    // above 0.3·L, linear between; e.g. L = 300, l = 60 gives b = (60 − 30)/60 = 0.5. L here is
    // the body-parameter length, not the current one.
    if (arm.fitValid[LIMB_SECTION_LOWER]) {
        const float L = user.bodyParameters.lowerArmLength;
        const float l = std::sqrt(arm.fitEigenvalues[LIMB_SECTION_LOWER].x);
        const float b = l < 0.1f * L ? 0.0f : (l > 0.3f * L ? 1.0f : (l - 0.1f * L) / (0.2f * L));
        axis = (dl + (arm.fitLines[LIMB_SECTION_LOWER].m_direction - dl) * b).Normalized();
    }
    // A unit direction times 4096, so its dot products with offsets give cosines in Q12 once
    // divided by the offset length.
    const Vector3D<int> A = Rounded(axis * 4096.0f);
    const int Lu = vela_math::SaturatingTruncate(std::floor(arm.state.currentUpperArmLength + 0.5f));
    const int Ll = vela_math::SaturatingTruncate(std::floor(arm.state.currentLowerArmLength + 0.5f));
    // Lengths are rounded to the nearest integer; a zero or negative length would be a divisor in
    // DistanceExponent.
    if (Lu <= 0 || Ll <= 0) {
        return false;
    }
    const Vector3D<int> Si = Rounded(shoulder);
    const Vector3D<int> Hi = Rounded(hand);

    // Weights multiply coordinates, so the sums are 64-bit; the mean below is sum/total with
    // integer truncation.
    Vector3D<int64_t> sum(0, 0, 0);
    int64_t total = 0;
    const auto add = [&](const Vector3D<int>& p, int64_t w) {
        sum.x += w * p.x;
        sum.y += w * p.y;
        sum.z += w * p.z;
        total += w;
    };

    const ArmImage image(multiRes[resolution], &segmentation);
    const WorldPointConverter<float>& converter = image.Converter();
    // Pixel to world: the pixel's offset from the center times LengthAt(depth), divided by
    // 2^m_nLengthShift; y is flipped so that rows above the center give positive y.
    const int64_t scale = int64_t{1} << converter.m_nLengthShift;
    const Box2D<int>& box = image.Box();
    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            const int d = image.Depth(x, y);
            // Zero depth is no measurement; only pixels the segmentation assigns to this side's
            // arm count.
            if (d == 0 || !image.OnArm(x, y, side)) {
                continue;
            }
            const int64_t length = converter.LengthAt(d);
            const Vector3D<int> p(static_cast<int>((int64_t(x) - converter.m_nCenterX) * length / scale),
                                  static_cast<int>((int64_t(converter.m_nCenterY) - y) * length / scale), d);
            const int dH = RoundedLength(Hi - p);
            const int g1 = DistanceExponent(dH, Ll, 10240);
            const int g2 = DistanceExponent(NormDiff_Int(p, Si), Lu, 5120);
            // The same cosine as AxisCosine, reusing dH as the divisor.
            const int c = Clamp32(Rdiv(Dot64(A, Hi - p), std::max(dH, 1)));
            // The two distance exponents are summed and passed to Ew together, then multiplied by
            // Cw of the axis cosine.
            add(p, int64_t(Cw(c)) * Ew(g1 + g2));
        }
    }

    // Ll squared, saturated: beyond 46340 the square would exceed INT_MAX, since 46341² > 2³¹ − 1.
    const int L2 = std::abs(Ll) > 46340 ? 2147483647 : Ll * Ll;
    const Array<Vector3D<float> >& lowerPoints = arm.armPixelPoints[LIMB_SECTION_LOWER];
    // For each lower-arm pixel, look for a point along its sensor ray that is Ll from the hand:
    // with m = Pi − Hi, |m + t·u|² = Ll² gives |u|²t² + 2(u·m)t + |m|² − Ll² = 0.
    for (int i = 0; i < lowerPoints.Size(); ++i) {
        const Vector3D<int> Pi = Rounded(lowerPoints[i]);
        const Vector3D<int> ray = rounddiv3D(Pi * 1024, std::max(RoundedLength(Pi), 1));
        const Vector3D<int> u = UnitVector(ray, 512);
        const Vector3D<int> m = Pi - Hi;
        // Each coefficient is divided by 64 with rounding so it can pass as int32; pixels whose c
        // or b still exceed the bounds below are skipped.
        const int64_t c = (SquaredLength64(m) - L2 + 32) >> 6;
        const int64_t b = (2 * (Dot64(u, m) + 16)) >> 6;
        const int64_t a = (SquaredLength64(u) + 32) >> 6;
        if (c > 25999 || c < -25999 || b > 20699 || b < -20699) {
            continue;
        }
        QuadraticEquation<float> equation;
        equation.SetIntCoefficients(static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c));
        Vector3D<int> first;
        Vector3D<int> second;
        // Only pixels with two roots contribute; the second root is the offset from Pi.
        if (equation.FindRoots_Int(first, second, u) != 2) {
            continue;
        }
        const Vector3D<int> E2 = Pi + second;
        // The candidate must lie more than 99 depth units beyond the pixel, that is behind the
        // lower arm as seen from the sensor.
        if (!(int64_t(E2.z) - Pi.z > 99)) {
            continue;
        }
        const int g = DistanceExponent(NormDiff_Int(E2, Si), Lu, 5120);
        const int c2 = AxisCosine(A, Hi, E2);
        // Shoulder-distance and axis weights for the hidden candidate, rounded back from Q12 by
        // the >>12.
        const int64_t w1 = (int64_t(Cw(c2)) * Ew(g) + 2048) >> 12;
        const Vector3D<int> q1 = UnitVector(Vector3D<int>() - E2, 4096);
        const Vector3D<int> q2 = UnitVector(Hi - E2, 4096);
        // c3 is the Q12 cosine between the directions from E2 to the sensor origin and to the
        // hand; at or below 512 (0.125) the candidate is added with zero weight and changes
        // nothing.
        const int c3 = Clamp32((Dot64(q1, q2) + 2048) >> 12);
        add(E2, c3 <= 512 ? 0 : int64_t(Cw(c3)) * w1);
    }
    // Neither a pixel nor a candidate carried weight.
    if (total == 0) {
        return false;
    }
    const Vector3D<float> E(static_cast<float>(sum.x / total), static_cast<float>(sum.y / total),
                            static_cast<float>(sum.z / total));
    // The motion check is dropped only when a tracked hand was found on an arm that is not
    // TRACKED.
    return AcceptElbow(multiRes, user, side, E, CheckMotionOfHandEstimate(side), elbow);
}

// Unlike EstimateElbowCombined this needs a valid lower-arm fit and works in float; elbow is
// written only through AcceptElbow.
bool ArmTracker::EstimateElbowNoHandCombined(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                                             const BodySegmentation& segmentation, Side side,
                                             const Vector3D<float>& shoulder, Vector3D<float>& elbow) const {
    const ArmInfo& arm = arms[side];
    if (arm.state.occlusionStates[State::ELBOW_POINT] != State::OCCLUSION_FULLY_VISIBLE ||
        !arm.fitValid[LIMB_SECTION_LOWER]) {
        return false;
    }
    const Line3D<float>& fit = arm.fitLines[LIMB_SECTION_LOWER];
    // q is the fit's point at its upper parameter bound; back points from it toward smaller
    // parameters.
    const Vector3D<float> q = fit.GetPoint(arm.fitParamBoundsFloat[LIMB_SECTION_LOWER].max);
    const Vector3D<float> back = Vector3D<float>() - fit.m_direction;
    const float Lu = arm.state.currentUpperArmLength;
    const float Ll = arm.state.currentLowerArmLength;
    // The shoulder-distance spread is 20% of the current upper-arm length.
    const float spread = 0.2f * Lu;

    const ArmImage image(multiRes[resolution], &segmentation);
    const Box2D<int>& box = image.Box();
    Vector3D<float> sum;
    float weight = 0.0f;
    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            const int d = image.Depth(x, y);
            if (d == 0 || !image.OnArm(x, y, side)) {
                continue;
            }
            const Vector3D<float> p = image.WorldPoint(x, y, d);
            const float delta = NormDiff(p, shoulder) - Lu;
            const float e = -(delta * delta) / (2.0f * spread * spread);
            // e is a Gaussian exponent, but the weight is 1/(1 + 2e²) rather than exp(e), cut to
            // zero once e ≤ −10; e.g. Lu = 300, spread 60, delta 60 gives e = −0.5 and w1 = 1/1.5
            // ≈ 0.67.
            const float w1 = e > -10.0f ? 1.0f / (1.0f + 2.0f * e * e) : 0.0f;
            const float s = (p - q).Dot(back);
            // Pixels beyond q on the far side from back get no weight.
            if (s < 0.0f) {
                continue;
            }
            // The weight ramps linearly with the distance back from q and is full at 2·Ll; e.g. Ll
            // = 250 and s = 125 scale w1 by 0.25.
            const float w = w1 * std::min(s / (2.0f * Ll), 1.0f);
            sum += p * w;
            weight += w;
        }
    }
    // Written as !(weight > 0) so a NaN weight fails too.
    if (!(weight > 0.0f)) {
        return false;
    }
    const Vector3D<float> E = sum / weight;
    // Here the motion check is always on.
    return AcceptElbow(multiRes, user, side, E, true, elbow);
}
