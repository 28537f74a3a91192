// Elbow estimates from the line fits: along the lower-arm fit from the hand,
// by a kernel search at the elbow end of the lower-arm pixels, from the
// shoulder along the upper-arm fit or onto the lower-arm fit, and the blend
// of the lower-arm estimate with the no-hand estimate by the predicted bend.

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTrackerIntegers.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/BasicFunctions.h"
#include "QuorLibrary/Math/Sphere.h"

using namespace arm_tracker;

namespace {

// Produces elbow candidates from the line fits of the lower- and upper-arm pixels. The from-hand
// and from-shoulder estimates step one segment length along a fit direction turned to agree with
// the previous arm line; the lower-arm-fit estimate runs kKernelPasses rounds of a fixed-point
// weighted mean over all arm points; the shoulder-and-lower-arm estimate intersects a sphere of
// upper-arm radius with the lower-arm fit. EstimateElbowInterpolated blends the lower-arm-fit
// estimate with EstimateElbowNoHandCombined by the low end of GetPredictedElbowCosAngleRange.
constexpr int kKernelPasses = 10;

// The fit's direction through q, turned to agree with the previous arm.
Vector3D<float> FitDirectionThrough(const Statistics3DFP& stats, const Vector3D<float>& q,
                                    const Vector3D<float>& previous) {
    // The direction is negated when it points against previous, so the sign the line fit happens
    // to return does not flip the result.
    const Vector3D<float> v = stats.GetBestFitLineThroughPoint(q, nullptr).m_direction;
    return v.Dot(previous) < 0.0f ? Vector3D<float>() - v : v;
}

}  // namespace

// The hand minus one current lower-arm length along the fit direction through the hand; false
// without a valid lower-arm fit or when AcceptElbow rejects it.
bool ArmTracker::EstimateElbowFromHandAndLowerArmFit1(const MultiResDepthMapContainer& multiRes,
                                                      const UserInfo& user, const BodySegmentation&, Side side,
                                                      const Vector3D<float>&, const Vector3D<float>& hand,
                                                      Vector3D<float>& elbow) const {
    const ArmInfo& arm = arms[side];
    if (!arm.fitValid[LIMB_SECTION_LOWER]) {
        return false;
    }
    const Vector3D<float> v =
        FitDirectionThrough(arm.armPixelStats[LIMB_SECTION_LOWER], hand, arm.prevArmLines[1].m_direction);
    const Vector3D<float> E = hand - v * arm.state.currentLowerArmLength;
    return AcceptElbow(multiRes, user, side, E, CheckMotionOfHandEstimate(side), elbow);
}

// The range spans the previous elbow cosine and a predicted one, the cosine between the previous
// upper-arm direction and the unit direction from the previous elbow to the end of the hand's
// motion segment; only the predicted value is clamped to [−1, 1], and first ≤ second.
std::pair<float, float> ArmTracker::GetPredictedElbowCosAngleRange(const UserInfo& user, Side side) const {
    const ArmInfo& arm = arms[side];
    const float previous = arm.prevElbowCos;
    const Vector3D<float>& P = user.motionModel.hand[side].motionSegment.GetEnd();
    float predicted = UnitDiff(P, arm.prevElbow).Dot(arm.prevArmLines[0].m_direction);
    predicted = std::max(-1.0f, std::min(1.0f, predicted));
    return std::make_pair(std::min(previous, predicted), std::max(previous, predicted));
}

bool ArmTracker::EstimateElbowInterpolated(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                                           const BodySegmentation& segmentation, Side side,
                                           const Vector3D<float>& shoulder, Vector3D<float>& elbow) const {
    if (!arms[side].fitValid[LIMB_SECTION_LOWER]) {
        return false;
    }
    // b weights E1 (lower-arm fit) against E2 (no-hand): 0 when the bend angle acos(low) is below
    // pi/3, 1 above pi/2, linear between; e.g. low = 0.25 gives acos ≈ 1.318 and b ≈ (1.318 −
    // 1.047)/0.524 ≈ 0.52. A low below −1 keeps b = 1, above 1 gives 0, and NaN reaches acos and
    // ends at b = 1.
    const float low = GetPredictedElbowCosAngleRange(user, side).first;
    float b = 1.0f;
    if (low > 1.0f) {
        b = 0.0f;
    } else if (!(low < -1.0f)) {
        const float a = std::acos(low);
        b = a < 1.0471976f ? 0.0f : (a <= 1.5707964f ? (a - 1.0471976f) / 0.5235988f : 1.0f);
    }
    Vector3D<float> E1;
    Vector3D<float> E2;
    // A failed estimate is reset to zero so that z == 0 marks it missing;
    // EstimateElbowFromLowerArmFit1 writes its elbow even when it returns false.
    if (!EstimateElbowFromLowerArmFit1(multiRes, user, segmentation, side, shoulder, E1)) {
        E1 = Vector3D<float>();
    }
    if (!EstimateElbowNoHandCombined(multiRes, user, segmentation, side, shoulder, E2)) {
        E2 = Vector3D<float>();
    }
    // take rejects a candidate whose z is not positive, including a zeroed missing one.
    const auto take = [&](const Vector3D<float>& E) {
        if (!(E.z > 0.0f)) {
            return false;
        }
        elbow = E;
        return true;
    };
    if (b == 1.0f) {
        return take(E1);
    }
    if (b == 0.0f) {
        return take(E2);
    }
    // For b strictly between 0 and 1, a missing candidate leaves the other to stand alone.
    if (E1.z == 0.0f) {
        return take(E2);
    }
    if (E2.z == 0.0f) {
        return take(E1);
    }
    // Negative or NaN depths are rejected before blending.
    if (!(E1.z > 0.0f) || !(E2.z > 0.0f)) {
        return false;
    }
    elbow = E2 + (E1 - E2) * b;
    return true;
}

// Starts at the lower fit's point at its smallest parameter and, each pass, recenters on the
// projection of the current center onto the fit line, then takes a kernel-weighted mean of
// allArmPointsInt. elbow is set to the final center even when false is returned because it lies
// outside 0.5 to 1.5 upper-arm lengths from the shoulder.
bool ArmTracker::EstimateElbowFromLowerArmFit1(const MultiResDepthMapContainer&, const UserInfo&,
                                               const BodySegmentation&, Side side, const Vector3D<float>& shoulder,
                                               Vector3D<float>& elbow) const {
    const ArmInfo& arm = arms[side];
    if (!arm.fitValid[LIMB_SECTION_LOWER]) {
        return false;
    }
    const Vector3D<float>& o = arm.fitLines[LIMB_SECTION_LOWER].m_origin;
    const Vector3D<float>& n = arm.fitLines[LIMB_SECTION_LOWER].m_direction;
    Vector3D<float> c = o + n * arm.fitParamBoundsFloat[LIMB_SECTION_LOWER].min;
    // Q10 direction: the dot with an offset, shifted right by 10 with rounding, gives the signed
    // distance s along the line.
    const Vector3D<int> D = Rounded(n * 1024.0f);
    const Array<Vector3D<int> >& points = arm.allArmPointsInt;
    for (int pass = 0; pass < kKernelPasses; ++pass) {
        // The center is projected onto the fit line each pass, so only its position along the line
        // carries over.
        const Vector3D<int> ci = Rounded(o + n * (c - o).Dot(n));
        if (points.Size() == 0) {
            return false;
        }
        int64_t W = 0;
        int64_t sums[3] = {0, 0, 0};
        for (int i = 0; i < points.Size(); ++i) {
            const Vector3D<int>& q = points[i];
            const Vector3D<int> v = q - ci;
            const int64_t s = (Dot64(D, v) + 512) >> 10;
            int64_t r2;
            int64_t a;
            // With |s| below 46341, s² fits in 32 bits and the axial term a = s²·256/10000
            // saturates at 25600 once |s| > 1000; beyond that s² is replaced by INT_MAX.
            if (s > -46341 && s < 46341) {
                r2 = SquaredLength64(v) - s * s;
                a = s * s > 1000000 ? 25600 : s * s * 256 / 10000;
            } else {
                r2 = SquaredLength64(v) - 2147483647;
                a = 25600;
            }
            r2 = std::min<int64_t>(r2, 1000000);
            // k = 256 − 256·(s²/10000 + r²/2500) is positive only inside an ellipsoid of
            // half-length 100 along the line and radius 50 across it; e.g. s = 50 and r² = 625
            // give a = 64, a radial term of 64 and k = 128.
            const int64_t k = 256 - (a + r2 * 256 / 2500);
            if (k <= 0) {
                continue;
            }
            // m falls linearly from 256 at s = −100 to 0 at s = 100, and squared it pulls the mean
            // toward smaller parameters; continuing the example, s = 50 gives m = 64 and w =
            // (128·4096 + 128) >> 8 = 2048.
            const int64_t m = 256 - (s + 100) * 256 / 200;
            const int64_t w = (k * m * m + 128) >> 8;
            // W saturates at 2·10⁹; the sums carry q·w shifted right by 13 with rounding.
            W = std::min<int64_t>(W + w, 2000000000);
            for (int axis = 0; axis < 3; ++axis) {
                sums[axis] += (int64_t(q[axis]) * w + 4096) >> 13;
            }
        }
        if (W == 0) {
            return false;
        }
        // f = 0.125·65536/W = 8192/W undoes the >>13 and divides by W, so c is the weighted mean
        // of the points.
        const float f = 0.125f * (W < 1 ? 65536.0f : 1.0f / (static_cast<float>(W) * 1.5258789e-05f));
        c = Vector3D<float>(static_cast<float>(sums[0]) * f, static_cast<float>(sums[1]) * f,
                            static_cast<float>(sums[2]) * f);
    }
    elbow = c;
    const float Lu = arm.state.currentUpperArmLength;
    const float squared = (shoulder - c).MagnitudeSquared();
    // The distances are compared squared, so no square root is needed.
    return (0.5f * Lu) * (0.5f * Lu) <= squared && squared <= (1.5f * Lu) * (1.5f * Lu);
}

// The shoulder plus one current upper-arm length along the upper fit direction through the
// shoulder, oriented like the previous upper-arm line, with the motion check on.
bool ArmTracker::EstimateElbowFromShoulderAndUpperArmFit(const MultiResDepthMapContainer& multiRes,
                                                         const UserInfo& user, const BodySegmentation&, Side side,
                                                         const Vector3D<float>& shoulder,
                                                         Vector3D<float>& elbow) const {
    const ArmInfo& arm = arms[side];
    if (!arm.fitValid[LIMB_SECTION_UPPER]) {
        return false;
    }
    const Vector3D<float> v =
        FitDirectionThrough(arm.armPixelStats[LIMB_SECTION_UPPER], shoulder, arm.prevArmLines[0].m_direction);
    const Vector3D<float> E = shoulder + v * arm.state.currentUpperArmLength;
    return AcceptElbow(multiRes, user, side, E, true, elbow);
}

// The elbow is a point on the lower-arm fit at one current upper-arm length from the shoulder;
// elbow is written only when true is returned.
bool ArmTracker::EstimateElbowFromShoulderAndLowerArmFit(const MultiResDepthMapContainer& multiRes,
                                                         const UserInfo& user, const BodySegmentation&, Side side,
                                                         const Vector3D<float>& shoulder,
                                                         Vector3D<float>& elbow) const {
    const ArmInfo& arm = arms[side];
    if (!arm.fitValid[LIMB_SECTION_LOWER]) {
        return false;
    }
    const Line3D<float>& line = arm.fitLines[LIMB_SECTION_LOWER];
    const Sphere<float> sphere(shoulder, arm.state.currentUpperArmLength);
    Vector3D<float> P1;
    Vector3D<float> P2;
    int n = sphere.Intersect(line, P1, P2);
    // When the sphere misses the line, the closest line point is used as the single hit if it lies
    // within 2.5 body-parameter upper-arm lengths of the shoulder.
    if (n == 0) {
        const Vector3D<float> Q = line.ClosestPoint(shoulder);
        const float reach = 2.5f * user.bodyParameters.upperArmLength;
        if (!((Q - shoulder).MagnitudeSquared() < reach * reach)) {
            return false;
        }
        n = 1;
        P1 = Q;
    }
    // A negative count from Intersect is treated as failure.
    if (n < 0) {
        return false;
    }
    std::string message;
    // Each invalid point lowers n; when P1 fails, P2 takes its place, and a single hit that fails
    // returns false.
    if (n == 2 && !IsValidElbow(multiRes, user, side, P2, true, true, message)) {
        n = n - 1;
    }
    if (!IsValidElbow(multiRes, user, side, P1, true, true, message)) {
        n = n - 1;
        if (n == 0) {
            return false;
        }
        P1 = P2;
    }
    Vector3D<float> E = P1;
    // With two valid points, the one whose span [t, t + Ll] overlaps the fit's parameter bounds
    // more wins, ties keeping P1; e.g. bounds [0, 200], Ll = 250, t1 = −150, t2 = 50 give O1 = 100
    // and O2 = 150, so P2.
    if (n == 2) {
        const Box1D<float>& bounds = arm.fitParamBoundsFloat[LIMB_SECTION_LOWER];
        const float Ll = arm.state.currentLowerArmLength;
        const float t1 = line.m_direction.Dot(P1 - line.m_origin);
        const float t2 = line.m_direction.Dot(P2 - line.m_origin);
        const float O1 = std::min(t1 + Ll, bounds.max) - std::max(t1, bounds.min);
        const float O2 = std::min(t2 + Ll, bounds.max) - std::max(t2, bounds.min);
        if (O1 < O2) {
            E = P2;
        }
    }
    elbow = E;
    return true;
}
