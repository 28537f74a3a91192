// The leg's right-equivalent joint angles, whole or from the upper leg
// alone, and the inverse form.

#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointAngleBasis.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointAngles.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbCandidates.h"
#include "QuorLibrary/Math/FloatOneOverSqrt.h"

using namespace joint_angles;

namespace {

// Compared against the sine of the bend when the two segments point more than a right angle apart
// (bend at or below 0): under it the leg is folded back nearly onto itself, counts as straight,
// and takes the perpendicular hinge.
constexpr double kFoldedSine = 0.0871557402186753;

// sin of the bend up to which a leg counts as straight, from the degrees
// as the leg tests take them.
double StraightSine(bool tracked) { return std::sin(static_cast<double>((tracked ? 50.0f : 30.0f) * 0.017453292f)); }

// Angles of a leg with unit upper and lower directions.
void LegAngles(const Frame3D<float>& torso, const Vector3D<float>& upper, const Vector3D<float>& lower, Side side,
               bool tracked, Vector3D<float>& angles, float& middleAngle, bool& straight) {
    // The dot of the unit segments is the cosine of the bend; it is clamped because rounding can
    // push it just past ±1, where acos gives NaN. middleAngle is 0 for a straight leg and π for
    // one folded back.
    const float bend = upper.Dot(lower);
    middleAngle = std::acos(std::fmin(1.0f, std::fmax(-1.0f, bend)));
    const Vector3D<float> normal = upper.Cross(lower);
    const float sine = std::sqrt(normal.MagnitudeSquared());
    // The x-axis fallback is never kept: a sine at or below 1e-8 is under both StraightSine and
    // kFoldedSine, so the straight branch replaces it.
    Vector3D<float> hinge = sine > 1e-8f ? normal / sine : Vector3D<float>(1, 0, 0);
    // Example: a dot of 0.8 gives a sine of 0.6, about 37°. A tracked leg counts as straight (sin
    // 50° ≈ 0.766 > 0.6), another does not (sin 30° = 0.5).
    straight = bend > 0 ? StraightSine(tracked) > sine : static_cast<double>(sine) < kFoldedSine;
    if (straight) {
        hinge = PerpendicularHinge(upper);
        hinge.Normalize();
    }
    // The thigh direction, the hinge and their cross product make the leg's frame, which
    // AnglesFromBasis reads against the leg basis of the torso's orientation.
    AnglesFromBasis(LegBasis(torso.m_orientation), upper, hinge, hinge.Cross(upper), angles);
    // A left leg is mirrored by negating x and y, so both sides give angles in the right leg's
    // ranges before CanonicalForm.
    if (side == L) {
        angles.x = -angles.x;
        angles.y = -angles.y;
    }
    CanonicalForm(angles);
}

// Unit vector by the true length; false when shorter than 1 mm.
bool UnitLegSegment(const Vector3D<float>& v, Vector3D<float>& unit) {
    unit = v;
    // A segment under 1 mm is rejected, so near-coincident joints give no angles; `unit` is still
    // overwritten.
    const float length = unit.NormalizeLen(1e-8f);
    return length >= 1.0f;
}

}  // namespace

bool LegCandidateInfo::ComputeRightEquivalentJointAngles(const Frame3D<float>& torso, const Vector3D<float>& hip,
                                                         const Vector3D<float>& knee, const Vector3D<float>& foot,
                                                         Side side, bool isTracked, Vector3D<float>& angles,
                                                         float& middleAngle, bool& straight) {
    Vector3D<float> upper;
    Vector3D<float> lower;
    if (!UnitLegSegment(knee - hip, upper) || !UnitLegSegment(foot - knee, lower)) {
        return false;
    }
    LegAngles(torso, upper, lower, side, isTracked, angles, middleAngle, straight);
    return true;
}

bool LegCandidateInfo::ComputeRightEquivalentUpperLegJointAngles(const Frame3D<float>& torso,
                                                                 const Vector3D<float>& hip,
                                                                 const Vector3D<float>& knee, Side side,
                                                                 bool isTracked, Vector3D<float>& angles,
                                                                 float& middleAngle, bool& straight) {
    const Vector3D<float> thigh = knee - hip;
    // An inverse above 1 means a thigh under 1 mm. The negated test also rejects NaN.
    const float inverse = FloatOneOverSqrt(thigh.MagnitudeSquared());
    if (!(inverse <= 1.0f)) {
        return false;
    }
    const Vector3D<float> upper = thigh * inverse;
    // With the same direction for both segments the bend is 1 and the sine 0, so the leg is
    // straight, middleAngle is 0, and the hinge comes from PerpendicularHinge.
    LegAngles(torso, upper, upper, side, isTracked, angles, middleAngle, straight);
    return true;
}

void LegCandidateInfo::ComputeRightLegFromJointAngles(const Vector3D<float>& angles, float middleAngle,
                                                      Vector3D<float>& upperDirection,
                                                      Vector3D<float>& lowerDirection) {
    // The neutral hip orientation in the torso frame, row by row.
    static const Matrix3X3<float> neutralHipOrientationInTorsoFrame(0, 0, -1, -1, 0, 0, 0, 1, 0);
    // This is the inverse of the right-equivalent angles: it gives right-leg unit directions only,
    // so a left leg needs the mirroring undone by the caller.
    LimbFromAngles(neutralHipOrientationInTorsoFrame, angles, middleAngle, upperDirection, lowerDirection);
}

bool LegCandidateInfo::ComputeRightEquivalentJointAngles() {
    const bool done = upperLegOnly ? ComputeRightEquivalentUpperLegJointAngles(torso, hip, knee, side, tracked, angles,
                                                                              middleAngle, straight)
                                   : ComputeRightEquivalentJointAngles(torso, hip, knee, foot, side, tracked, angles,
                                                                       middleAngle, straight);
    // On failure the candidate reads as a straight leg with zero angles, and the result is
    // returned so the caller can still tell.
    if (!done) {
        angles = Vector3D<float>();
        middleAngle = 0;
        straight = true;
    }
    nearSingular = false;
    singularAngles = angles;
    return done;
}
