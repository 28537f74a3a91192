// The arm's right-equivalent joint angles, in float and in fixed point, and
// the inverse form.

#include <cmath>
#include <cstdlib>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointAngleBasis.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointAngles.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbCandidates.h"
#include "QuorLibrary/Math/FixedPoint.h"
#include "QuorLibrary/Math/FloatOneOverSqrt.h"
#include "QuorLibrary/Math/SaturatingCast.h"

using namespace joint_angles;

namespace {

// Thresholds on the hinge's sine: bent by less than 30 degrees, or by more
// than 175.
constexpr double kStraightSine = 0.5000000126183913;
constexpr double kFoldedSine = 0.0871557402186753;
constexpr int32_t kStraightSineFP = 2048;
constexpr int32_t kFoldedSineFP = 357;

// Unit vector of v by the fast inverse square root; false when v is shorter
// than 1 mm (or cannot be normalised).
bool UnitArmSegment(const Vector3D<float>& v, Vector3D<float>& unit) {
    // The negated comparison also rejects a NaN or infinite inverse, as for a zero-length vector.
    // A squared length below 1 gives an inverse above 1 and is rejected too.
    const float inverse = FloatOneOverSqrt(v.MagnitudeSquared());
    if (!(inverse <= 1.0f)) {
        return false;
    }
    unit = v * inverse;
    return true;
}

// Rounds a Q24 product back to Q12 by adding half a unit before the shift; for example 4096 × 4096
// = 16777216 becomes 4096.
int32_t Down(int64_t q24) { return static_cast<int32_t>((q24 + 2048) >> 12); }

// A dot product of two Q12 vectors, kept in Q24 in 64 bits so it cannot overflow.
int64_t DotFP(const Vector3D<int>& a, const Vector3D<int>& b) {
    return static_cast<int64_t>(a.x) * b.x + static_cast<int64_t>(a.y) * b.y + static_cast<int64_t>(a.z) * b.z;
}

// The cross product of two Q12 vectors, each component rounded back to Q12.
Vector3D<int> CrossFP(const Vector3D<int>& a, const Vector3D<int>& b) {
    return Vector3D<int>(Down(static_cast<int64_t>(a.y) * b.z - static_cast<int64_t>(a.z) * b.y),
                         Down(static_cast<int64_t>(a.z) * b.x - static_cast<int64_t>(a.x) * b.z),
                         Down(static_cast<int64_t>(a.x) * b.y - static_cast<int64_t>(a.y) * b.x));
}

// Adding 0.5 before truncation rounds the root to the nearest integer; the result saturates
// instead of wrapping.
int32_t RoundedRoot(double squared) { return vela_math::SaturatingTruncate(std::sqrt(squared) + 0.5); }

// Q12 unit vector of the segment, false for a length of 0.
bool UnitArmSegmentFP(const Vector3D<int>& from, const Vector3D<int>& to, Vector3D<int>& unit) {
    const double dx = static_cast<double>(to.x) - from.x;
    const double dy = static_cast<double>(to.y) - from.y;
    const double dz = static_cast<double>(to.z) - from.z;
    const int32_t length = RoundedRoot(dx * dx + dy * dy + dz * dz);
    if (length == 0) {
        return false;
    }
    // Each component is scaled to Q12 and divided with truncation toward zero. For a segment of
    // (300, 400, 0), the length is 500 and the unit is (2457, 3276, 0).
    const auto component = [length](double d) {
        return vela_math::SaturatingTruncate(static_cast<double>(static_cast<int64_t>(d) * 4096 / length));
    };
    unit = Vector3D<int>(component(dx), component(dy), component(dz));
    return true;
}

// Near the elevation's singularity (beyond the thresholds) the azimuth is
// folded into the twist.
template <typename T, typename Wrap>
void SingularForm(const Vector3D<T>& angles, T low, T high, Wrap wrap, bool& nearSingular,
                  Vector3D<T>& singularAngles) {
    // `angles.x` is the twist, `y` the elevation and `z` the azimuth. Below `low`, the azimuth is
    // added to the twist; above `high`, it is subtracted. In both cases the azimuth becomes 0 and
    // the twist is wrapped by `wrap`.
    nearSingular = angles.y < low || angles.y > high;
    if (angles.y < low) {
        singularAngles = Vector3D<T>(wrap(angles.x + angles.z), angles.y, 0);
    } else if (angles.y > high) {
        singularAngles = Vector3D<T>(wrap(angles.x - angles.z), angles.y, 0);
    } else {
        singularAngles = angles;
    }
}

}  // namespace

bool ArmCandidateInfo::ComputeRightEquivalentJointAngles(const Frame3D<float>& torso, const Vector3D<float>& shoulder,
                                                         const Vector3D<float>& elbow, const Vector3D<float>& hand,
                                                         Side side, Vector3D<float>& angles, float& middleAngle,
                                                         bool& straight, bool& nearSingular,
                                                         Vector3D<float>& singularAngles) {
    Vector3D<float> upper;
    Vector3D<float> lower;
    if (!UnitArmSegment(elbow - shoulder, upper) || !UnitArmSegment(hand - elbow, lower)) {
        return false;
    }
    const float bend = upper.Dot(lower);
    // The dot is clamped to [-1, 1] because float rounding can push it slightly outside, where
    // `acos` returns NaN.
    middleAngle = std::acos(std::fmin(1.0f, std::fmax(-1.0f, bend)));
    const Vector3D<float> normal = upper.Cross(lower);
    // `sine` is the length of the cross product of two unit vectors, which is the sine of the
    // elbow angle.
    const float sine = std::sqrt(normal.MagnitudeSquared());
    Vector3D<float> hinge = sine > 1e-8f ? normal / sine : Vector3D<float>(1, 0, 0);
    // For a bend under 90 degrees, the arm counts as straight when the sine falls below
    // `kStraightSine`. Otherwise it counts as folded below `kFoldedSine`. In both cases the cross
    // product's direction is unreliable, so the hinge is rebuilt from `upper` alone.
    straight = bend > 0 ? static_cast<double>(sine) < kStraightSine : static_cast<double>(sine) < kFoldedSine;
    if (straight) {
        hinge = PerpendicularHinge(upper);
        hinge.Normalize();
    }
    const Vector3D<float> across = hinge.Cross(upper);
    const Basis<float> basis = ArmBasis(torso.m_orientation, side);
    AnglesFromBasis(basis, upper, hinge, across, angles);
    // A left arm is mirrored into right-equivalent angles by negating twist and elevation; the
    // azimuth keeps its sign.
    if (side == L) {
        angles.x = -angles.x;
        angles.y = -angles.y;
    }
    CanonicalForm(angles);
    SingularForm(angles, kSingularityLowThreshold, kSingularityHighThreshold,
                 [](float twist) { return ModRange(twist, -kPi, kPi); }, nearSingular, singularAngles);
    return true;
}

bool ArmCandidateInfo::ComputeRightEquivalentJointAngles_FP(const Frame3DFP& torso, const Vector3D<int>& shoulder,
                                                            const Vector3D<int>& elbow, const Vector3D<int>& hand,
                                                            Side side, Vector3D<int>& angles, int32_t& middleValue,
                                                            bool& straight, bool& nearSingular,
                                                            Vector3D<int>& singularAngles) {
    Vector3D<int> upper;
    Vector3D<int> lower;
    if (!UnitArmSegmentFP(shoulder, elbow, upper) || !UnitArmSegmentFP(elbow, hand, lower)) {
        return false;
    }
    // The dot of two Q12 unit vectors, so `middleValue` is the cosine of the elbow angle in Q24,
    // not an angle.
    middleValue = static_cast<int32_t>(DotFP(upper, lower));
    const Vector3D<int> normal = CrossFP(upper, lower);
    // The root of a Q24 squared length, so `sine` is in Q12 and compares directly with
    // `kStraightSineFP` (2048 of 4096, that is 0.5).
    const int32_t sine = RoundedRoot(static_cast<double>(DotFP(normal, normal)));
    straight = middleValue > 0 ? sine < kStraightSineFP : sine < kFoldedSineFP;
    Vector3D<int> hinge;
    if (straight) {
        // Not normalised: only ratios of its products are used.
        hinge = PerpendicularHinge(upper);
    } else {
        // Not straight means `sine` is at least `kFoldedSineFP`, so the divisor is nonzero;
        // multiplying by 4096 first gives a Q12 unit hinge.
        hinge = Vector3D<int>(static_cast<int>(static_cast<int64_t>(normal.x) * 4096 / sine),
                              static_cast<int>(static_cast<int64_t>(normal.y) * 4096 / sine),
                              static_cast<int>(static_cast<int64_t>(normal.z) * 4096 / sine));
    }
    const Vector3D<int> across = CrossFP(hinge, upper);
    const Basis<int> basis = ArmBasis(torso.m_orientation, side);
    // `p`, `q` and `r` are the Q12 components of `upper` along the three basis axes.
    const int32_t p = Down(DotFP(upper, basis.a1));
    const int32_t q = Down(DotFP(upper, basis.a2));
    const int32_t r = Down(DotFP(upper, basis.a3));
    const int32_t rho = RoundedRoot(static_cast<double>(q) * q + static_cast<double>(r) * r);
    // `rho` rounds to 0 only when `upper` lies along `basis.a1`. There the azimuth is undefined,
    // so it stays 0 and the elevation is set to ±half pi by the sign of `p`.
    const bool singular = rho < 1;
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    if (!singular) {
        x = Atan2FP(Down(DotFP(across, basis.a1)), Down(DotFP(hinge, basis.a1)));
        y = Atan2FP(-p, rho);
        z = Atan2FP(q, r);
    } else {
        // In the singular case the twist is read from the direction of `across` in the a2–a3
        // plane. Its sign flips with `p`, so the same pose gives the same twist at either pole.
        const int32_t t = Atan2FP(Down(DotFP(across, basis.a3)), Down(DotFP(across, basis.a2)));
        x = p <= 0 ? t : -t;
        y = p <= 0 ? kHalfPiFP : -kHalfPiFP;
    }
    if (side == L) {
        x = -x;
        y = -y;
    }
    angles = Vector3D<int>(x, y, z);
    // Receives whether the pose was regular, since the singular branch already fixed the elevation
    // and azimuth.
    CanonicalFormFP(angles, !singular);
    SingularForm(angles, singularityLowThresholdRad, singularityHighThresholdRad, ModRangePiFP, nearSingular,
                 singularAngles);
    return true;
}

void ArmCandidateInfo::ComputeRightArmFromJointAngles(const Vector3D<float>& angles, float middleAngle,
                                                      Vector3D<float>& upperDirection,
                                                      Vector3D<float>& lowerDirection) {
    // The neutral shoulder orientation in the torso frame, row by row.
    static const Matrix3X3<float> neutralShoulderOrientationInTorsoFrame(1, 0, 0, 0, 0, 1, 0, -1, 0);
    // The matrix is built once, on the first call; its rows map the neutral right shoulder into
    // the torso frame.
    LimbFromAngles(neutralShoulderOrientationInTorsoFrame, angles, middleAngle, upperDirection, lowerDirection);
}

bool ArmCandidateInfo::ComputeRightEquivalentJointAngles_FP() {
    if (ComputeRightEquivalentJointAngles_FP(torsoFP, shoulderInt, elbowInt, handInt, side, anglesFP, middleValueFP,
                                             straight, nearSingular, singularAnglesFP)) {
        // Both fixed-point results are also stored as floating angles, scaled by `kRotationShift`.
        Vector3DFP2Double(anglesFP, angles, vela_math::kRotationShift);
        Vector3DFP2Double(singularAnglesFP, singularAngles, vela_math::kRotationShift);
        return true;
    }
    ClearAngles();
    // The fixed-point outputs are zeroed here in addition to `ClearAngles`, so a failed call
    // leaves no stale angle values.
    anglesFP = singularAnglesFP = Vector3D<int>();
    return false;
}

bool ArmCandidateInfo::ComputeRightEquivalentJointAngles() {
    if (ComputeRightEquivalentJointAngles(torso, shoulder, elbow, hand, side, angles, middleAngle, straight,
                                          nearSingular, singularAngles)) {
        return true;
    }
    // On failure the outputs are reset by `ClearAngles`, so a failed call leaves no stale angles.
    ClearAngles();
    return false;
}
