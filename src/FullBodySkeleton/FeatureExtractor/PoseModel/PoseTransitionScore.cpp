// The cost of moving between the poses of two frames: Gaussian movement
// models of the torso, head and limb joints, fixed costs for limbs that
// vanish or change side, and a term against two arms lying on each other.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseScoring.h"
#include "QuorLibrary/Math/IntegerRounding.h"
#include "QuorLibrary/Math/SaturatingCast.h"

namespace {

// cos 45 degrees, in the two forms the flip tests compare with.
constexpr float kCos45 = 0.70710677f;
constexpr double kCos45Double = 0.7071067657322372;
// Squared distances beyond this (about 721 mm) cost as much as it.
constexpr int64_t kDistanceCap = 520000;
constexpr int32_t kCappedNumerator = 532480000;
constexpr int64_t kOverlapCap = 10000000;
// The transition terms are stored x 2^-12.
constexpr float kInfoScale = 0.000244140625f;

// Differences beyond a kilometre are held at one: the square then still lies
// far beyond every cap it meets, and three of them cannot overflow.
int64_t ClampedDifference(int p, int q) {
    constexpr int64_t kLimit = int64_t(1) << 20;
    return std::max(-kLimit, std::min(kLimit, int64_t(p) - q));
}

int64_t SquaredDistance(const Vector3D<float>& a, const Vector3D<float>& b) {
    const Vector3D<int> p = a.Round();
    const Vector3D<int> q = b.Round();
    const int64_t dx = ClampedDifference(p.x, q.x);
    const int64_t dy = ClampedDifference(p.y, q.y);
    const int64_t dz = ClampedDifference(p.z, q.z);
    return dx * dx + dy * dy + dz * dz;
}

int DistanceTerm(int64_t squared, int divisor) {
    const int32_t n = squared > kDistanceCap ? kCappedNumerator : static_cast<int32_t>(squared * 1024);
    return vela_math::RoundedDivide(n, divisor);
}

// Foot and knee: the squared distance and the divisor both by 8.
int ReducedDistanceTerm(int64_t squared, int divisor) {
    return DistanceTerm(squared / 8, divisor / 8);
}

Vector3D<float> Axis(const Pose& pose, int column) {
    return pose.torso.m_orientation.GetColumn(column);
}

bool IsTurnAround(const Pose& a, const Pose& b) {
    const Vector3D<float> za = Axis(a, 2);
    const Vector3D<float> zb = Axis(b, 2);
    return za.z < 0 && zb.z > 0 && za.Dot(zb) < -kCos45;
}

bool IsUpsideDown(const Pose& a, const Pose& b) {
    const Vector3D<float> ya = Axis(a, 1);
    const Vector3D<float> yb = Axis(b, 1);
    return ya.y < -kCos45Double && yb.y > kCos45Double && ya.Dot(yb) < -kCos45;
}

int RotationTerm(const Pose& a, const Pose& b) {
    const Vector3D<float> za = Axis(a, 2);
    const Vector3D<float> zb = Axis(b, 2);
    int64_t dot = 0;
    for (int i = 0; i < 3; ++i) {
        const int64_t ca = vela_math::SaturatingTruncate(std::floor(16384.0f * za[i] + 0.5f));
        const int64_t cb = vela_math::SaturatingTruncate(std::floor(16384.0f * zb[i] + 0.5f));
        dot += ca * cb;
    }
    // 268443648 = 2^28 + 2^13; 25735 is about 8192 pi: the angle between
    // the axes, x 1024, from a linear fit of the arc cosine.
    const int64_t term = ((((268443648 - dot) >> 14) * 25735) + 131072) >> 18;
    return vela_math::SaturateToInt(term);
}

}  // namespace

PoseScoring::Divisors PoseScoring::ComputeDivisors() const {
    const auto divisor = [](float factor) {
        return -vela_math::SaturatingTruncate(std::floor(1.0f / factor + 0.5f));
    };
    Divisors d;
    d.torso = divisor(torsoMovementFactor);
    d.head = divisor(headMovementFactor);
    d.hand = divisor(handMovementFactor);
    d.elbow = divisor(elbowMovementFactor);
    d.foot = divisor(footMovementFactor);
    d.knee = divisor(kneeMovementFactor);
    d.overlap = vela_math::SaturateToInt(
        int64_t(vela_math::SaturatingTruncate(std::floor(1.0f / handOverlapFactor + 0.5f))) * -409);
    return d;
}

int PoseScoring::ComputePoseTransitionScore(const Pose& a, const Pose& b, bool flipPermitted, Info& info) const {
    const Divisors d = ComputeDivisors();
    const bool turnAround = IsTurnAround(a, b);
    const bool upsideDown = IsUpsideDown(a, b);

    int torsoPosition = 0;
    int torsoRotation = 0;
    if (a.torsoValid && b.torsoValid) {
        torsoPosition = DistanceTerm(SquaredDistance(a.torso.m_origin, b.torso.m_origin), d.torso);
        // A flip that is not permitted is not charged here; callers that
        // refuse flips never produce them.
        if (!((turnAround || upsideDown) && !flipPermitted)) {
            torsoRotation = RotationTerm(a, b);
        }
    }
    int head = 0;
    if (a.headValid && b.headValid && a.confidence[Pose::HEAD_CONFIDENCE] == 1.0f &&
        b.confidence[Pose::HEAD_CONFIDENCE] == 1.0f && !upsideDown) {
        head = DistanceTerm(SquaredDistance(a.head, b.head), d.head);
    }

    int hand[2] = {0, 0};
    int elbow[2] = {0, 0};
    int foot[2] = {0, 0};
    int knee[2] = {0, 0};
    for (Side i : {L, R}) {
        // After a turn-around the earlier pose's other side is the one that
        // is judged, while the joints are still compared side by side.
        const Side p = turnAround ? static_cast<Side>(1 - i) : i;
        if (!a.armValid[p]) {
        } else if (!b.armValid[i]) {
            hand[i] = kLimbChangeCost;
        } else if (b.confidence[Pose::HandConfidence(i)] > a.confidence[Pose::HandConfidence(p)]) {
        } else {
            hand[i] = DistanceTerm(SquaredDistance(a.hand[i], b.hand[i]), d.hand);
            elbow[i] = DistanceTerm(SquaredDistance(a.elbow[i], b.elbow[i]), d.elbow);
        }
        if (poseTransitionIgnoreLegs || !a.legValid[p]) {
        } else if (!b.legValid[i]) {
            foot[i] = kLimbChangeCost;
        } else if (b.confidence[Pose::FootConfidence(i)] > a.confidence[Pose::FootConfidence(p)]) {
        } else {
            foot[i] = ReducedDistanceTerm(SquaredDistance(a.foot[i], b.foot[i]), d.foot);
            knee[i] = ReducedDistanceTerm(SquaredDistance(a.knee[i], b.knee[i]), d.knee);
        }
    }

    int64_t total = int64_t(torsoPosition) + torsoRotation + head;
    for (Side i : {L, R}) {
        total += int64_t(hand[i]) + elbow[i] + foot[i] + knee[i];
    }

    if (handOverlapStdDev > 0 && b.armValid[L] && b.armValid[R]) {
        const int64_t apart = std::max(SquaredDistance(b.hand[L], b.hand[R]), SquaredDistance(b.elbow[L], b.elbow[R]));
        const int64_t crossed =
            std::max(SquaredDistance(b.elbow[L], b.hand[R]), SquaredDistance(b.hand[L], b.elbow[R]));
        int64_t P = std::min(apart, crossed);
        P = std::min(std::max<int64_t>(P, 1), kOverlapCap);
        total += vela_math::RoundedDivide<int64_t>(d.overlap, P);
    }

    const auto exactlyOne = [](const bool valid[2]) { return valid[L] != valid[R]; };
    if (exactlyOne(a.armValid) && exactlyOne(b.armValid) && a.armValid[L] != b.armValid[L]) {
        total += kLimbChangeCost;
    }
    if (!poseTransitionIgnoreLegs && exactlyOne(a.legValid) && exactlyOne(b.legValid) &&
        a.legValid[L] != b.legValid[L]) {
        total += kLimbChangeCost;
    }

    info.torsoPosition = static_cast<float>(torsoPosition) * kInfoScale;
    info.torsoRotation = static_cast<float>(torsoRotation) * kInfoScale;
    info.head = static_cast<float>(head) * kInfoScale;
    for (Side i : {L, R}) {
        info.hand[i] = static_cast<float>(hand[i]) * kInfoScale;
        info.elbow[i] = static_cast<float>(elbow[i]) * kInfoScale;
        info.foot[i] = static_cast<float>(foot[i]) * kInfoScale;
        info.knee[i] = static_cast<float>(knee[i]) * kInfoScale;
    }
    return vela_math::SaturateToInt(total);
}

std::string PoseScoring::Info::GetInfo() const {
    const auto p = [](float t) { return static_cast<double>(std::exp(-t)); };
    char text[256];
    std::snprintf(text, sizeof(text), "%.2f * %.2f * %.2f * %.2f * %.2f * %.2f\n%.2f * %.2f * %.2f * %.2f * %.2f\n",
                  p(torsoPosition), p(torsoRotation), p(head), p(hand[L]), p(elbow[L]), p(hand[R]), p(elbow[R]),
                  p(foot[L]), p(knee[L]), p(foot[R]), p(knee[R]));
    return text;
}
