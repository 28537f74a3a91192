// Knees placed without a tracked knee: where a sphere of the upper-leg
// length around the hip meets the fitted lower-leg line, or the apex of the
// hip-knee-foot triangle bent about the knee's hinge axis.

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/Sphere.h"

namespace {

// A knee farther than 1.5 lower-leg lengths from a known foot is none.
const float s_maxKneeToFootFactorSquared = 2.25f;

}  // namespace

bool LegTracker::EstimateKneeFromSphereIntersection(const DepthMapContainer& depth, const UserInfo& user, Side side,
                                                    const Vector3D<float>& hip, bool footKnown,
                                                    const Vector3D<float>& foot, Vector3D<float>& knee) const {
    (void)depth;
    const LegInfo& leg = m_legs[side];
    if (!leg.lowerFitValid) {
        return false;
    }
    const BodyParameters& body = user.bodyParameters;
    Vector3D<float> p1;
    Vector3D<float> p2;
    int count = Sphere<float>(hip, body.upperLegLength).Intersect(leg.lowerFitLine, p1, p2);
    if (count <= 0) {
        return false;
    }
    if (footKnown) {
        const float limit = s_maxKneeToFootFactorSquared * body.lowerLegLengthSquared;
        if (count == 2 && (p2 - foot).MagnitudeSquared() > limit) {
            count = 1;
        }
        if ((p1 - foot).MagnitudeSquared() > limit) {
            p1 = p2;
            --count;
        }
        if (count <= 0) {
            return false;
        }
    }
    if (count == 1) {
        knee = p1;
        return true;
    }
    const Segment3DAccel<float>& motion = user.motionModel.knee[side].motionSegment;
    knee = motion.GetDistanceSquared(p1) < motion.GetDistanceSquared(p2) ? p1 : p2;
    return true;
}

Vector3D<float> LegTracker::ComputeKneePositionUsingHingeDirection(const Vector3D<float>& hip,
                                                                   const Vector3D<float>& foot, float upperLength,
                                                                   float lowerLength,
                                                                   const Vector3D<float>& hingeAxis) {
    const Vector3D<float> along = foot - hip;
    const float distance = std::sqrt(along.MagnitudeSquared());
    const Vector3D<float> u = distance > 1e-8f ? along * (1.0f / distance) : Vector3D<float>(1.0f, 0.0f, 0.0f);
    if (distance < upperLength + lowerLength) {
        Vector3D<float> p = u.Cross(hingeAxis);
        p.Normalize();
        // Hip and foot nearer than the lengths' difference (or together)
        // form no triangle: the cosine leaves [-1, 1], or is infinite, and
        // would put the knee metres away or nowhere. Clamped, the knee stays
        // on the sphere of the upper length, folded back along the line.
        const float cosine = (upperLength * upperLength + distance * distance - lowerLength * lowerLength) /
                             (2.0f * upperLength * distance);
        const float cosA = std::min(1.0f, std::max(-1.0f, cosine));
        const float sinA = std::sqrt(std::max(0.0f, 1.0f - cosA * cosA));
        return hip + (u * cosA + p * sinA) * upperLength;
    }
    return hip + along * (upperLength / (upperLength + lowerLength));
}
