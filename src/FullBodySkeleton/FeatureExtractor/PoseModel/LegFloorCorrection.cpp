#include "FullBodySkeleton/FeatureExtractor/PoseModel/LegFloorCorrection.h"

#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbDepthEvidence.h"
#include "QuorLibrary/Math/Segment3D.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// Below this a cross product has no direction.
constexpr float kMinAxis = 1e-3f;
// The preferences, against the depth's say scaled to -1 to 1: the way a leg
// bends (the shin backward, the thigh forward), and for a kept knee the
// least move of the ankle over the leg's length.
constexpr float kBendPreference = 0.15f;
constexpr float kMovementCost = 0.2f;
// What a leg placed anew must have borne out above the kept knee: four
// samples of the shin, or two of the thigh, which counts twice.
constexpr int kPlaceAnewMargin = 4 * LimbDepthEvidence::kSampleWeight;
constexpr int kClearanceSamples = 10;

float HeightAbove(const Plane<float>& floor, const Vector3D<float>& p) {
    return (p - floor.m_point).Dot(floor.m_normal);
}

// The unit vector u turned toward `toward` by the least angle that gives it
// the component `wanted` along up, when the turn raises it from the start:
// then the angle shrinks to nothing as `wanted` comes down to u's own.
bool TurnUnit(const Vector3D<float>& u, const Vector3D<float>& up, const Vector3D<float>& toward, float wanted,
              Vector3D<float>& turned) {
    Vector3D<float> axis = u.Cross(toward);
    if (axis.NormalizeLen(kMinAxis) <= kMinAxis) {
        return false;
    }
    // Perpendicular to u, in the plane of u and toward, on toward's side:
    // u turned by t is u cos t + w sin t, whose component along up is
    // a cos t + b sin t = r cos(t - phi), rising from t = 0 while b >= 0 up
    // to its top at t = phi.
    const Vector3D<float> w = axis.Cross(u);
    const float a = u.Dot(up);
    const float b = w.Dot(up);
    const float r = std::sqrt(a * a + b * b);
    if (!(b >= -kMinAxis && r > 0 && wanted >= a && wanted <= r)) {
        return false;
    }
    const float phi = std::atan2(b, a);
    const float angle = phi - std::acos(std::fmin(1.0f, wanted / r));
    turned = u * std::cos(angle) + w * std::sin(angle);
    return true;
}

// The depth's say on a leg: the thigh, which carries the knee, counts twice.
int BorneOut(const LimbDepthEvidence* evidence, const LegFloorCorrection::Leg& leg) {
    int thigh = 0;
    int shin = 0;
    if (evidence != nullptr) {
        evidence->Score(leg.hip, leg.knee, leg.ankle, thigh, shin);
    }
    return 2 * thigh + shin;
}

struct Candidate {
    bool found = false;
    float score = 0;
    int borneOut = 0;
    LegFloorCorrection::Leg leg;
    Vector3D<float> toward;

    void Consider(const LegFloorCorrection::Leg& candidate, const Vector3D<float>& direction, int say,
                  float preference) {
        constexpr float kSayScale =
            1.0f / static_cast<float>(3 * LimbDepthEvidence::kSamples * LimbDepthEvidence::kSampleWeight);
        const float s = static_cast<float>(say) * kSayScale + preference;
        if (!found || s > score) {
            found = true;
            score = s;
            borneOut = say;
            leg = candidate;
            toward = direction;
        }
    }
};

}  // namespace

bool LegFloorCorrection::TurnShin(const Leg& leg, const Plane<float>& floor, const Vector3D<float>& toward,
                                  Leg& turned) {
    const Vector3D<float> shin = leg.ankle - leg.knee;
    const float shinLength = shin.Magnitude();
    const float kneeHeight = HeightAbove(floor, leg.knee);
    Vector3D<float> direction;
    if (!(shinLength > 0) ||
        !TurnUnit(shin / shinLength, floor.m_normal, toward, (kLowestAnkleRW - kneeHeight) / shinLength, direction)) {
        return false;
    }
    turned = leg;
    turned.ankle = leg.knee + direction * shinLength;
    return true;
}

bool LegFloorCorrection::PlaceLeg(const Leg& leg, const Plane<float>& floor, const Vector3D<float>& toward,
                                  float back, Leg& placed) {
    const Vector3D<float>& up = floor.m_normal;
    const float thighLength = (leg.knee - leg.hip).Magnitude();
    const float shinLength = (leg.ankle - leg.knee).Magnitude();
    if (!(thighLength > 0 && shinLength > 0)) {
        return false;
    }
    // With h the hip's height over the ankle, the shin reaches `back` of
    // the knee's reach r' behind it: shin^2 = back^2 r'^2 + (h + r)^2 with
    // r'^2 = thigh^2 - r^2, so the knee rises r over the hip where
    // (1 - back^2) r^2 + 2 h r + h^2 + back^2 thigh^2 - shin^2 = 0.
    const float h = HeightAbove(floor, leg.hip) - kPlacedAnkleRW;
    const float a = 1 - back * back;
    const float b = 2 * h;
    const float c = h * h + back * back * thighLength * thighLength - shinLength * shinLength;
    const float discriminant = b * b - 4 * a * c;
    if (!(a > 0 && discriminant >= 0)) {
        return false;
    }
    // The higher knee, the thigh upright at most.
    const float rise = std::fmin((-b + std::sqrt(discriminant)) / (2 * a), thighLength);
    if (!(rise >= -thighLength)) {
        return false;
    }
    const float reach = std::sqrt(std::fmax(0.0f, thighLength * thighLength - rise * rise));
    placed.hip = leg.hip;
    placed.knee = leg.hip + up * rise + toward * reach;
    if (rise < thighLength) {
        placed.ankle = leg.hip - up * h + toward * ((1 - back) * reach);
    } else {
        const float drop = h + rise;
        placed.ankle = placed.knee - up * drop + toward * std::sqrt(std::fmax(0.0f, shinLength * shinLength - drop * drop));
    }
    return true;
}

bool LegFloorCorrection::Clear(const Leg& leg, const Leg& other) {
    const Segment3D<float> bones[2] = {Segment3D<float>(other.hip, other.knee),
                                       Segment3D<float>(other.knee, other.ankle)};
    for (int i = 0; i < kClearanceSamples; ++i) {
        // From a third of the way down the thigh (0) to the ankle (2).
        const float t = (1.0f + 5.0f * static_cast<float>(i) / static_cast<float>(kClearanceSamples - 1)) / 3.0f;
        const Vector3D<float> p =
            t <= 1 ? leg.hip + (leg.knee - leg.hip) * t : leg.knee + (leg.ankle - leg.knee) * (t - 1);
        for (const Segment3D<float>& bone : bones) {
            if (bone.GetDistanceSquared(p) < kLegsApartRW * kLegsApartRW) {
                return false;
            }
        }
    }
    return true;
}

LegFloorCorrection::Result LegFloorCorrection::Lift(const Leg& leg, const Plane<float>& floor) {
    Result result;
    result.leg = leg;
    const float sunk = kLowestAnkleRW - HeightAbove(floor, leg.ankle);
    if (sunk > 0 && HeightAbove(floor, leg.knee) > kLowestAnkleRW) {
        result.turn = Turn::Lifted;
        result.leg.ankle = leg.ankle + floor.m_normal * sunk;
    }
    return result;
}

LegFloorCorrection::Result LegFloorCorrection::Correct(const Leg& leg, const Leg& other, const Plane<float>& floor,
                                                       const Vector3D<float>& forward,
                                                       const LimbDepthEvidence* evidence, Turn previous) {
    Result result;
    result.leg = leg;
    const float sunk = kLowestAnkleRW - HeightAbove(floor, leg.ankle);
    if (!(sunk > 0)) {
        return result;
    }
    const Vector3D<float> side = floor.m_normal.Cross(forward);
    // A knee below the floor is no knee to keep.
    const bool kneeAbove = HeightAbove(floor, leg.knee) >= kLowestAnkleRW;
    const float legLength = (leg.knee - leg.hip).Magnitude() + (leg.ankle - leg.knee).Magnitude();
    Candidate kept;
    Candidate placed;
    // Legs that would pass through the other one only when nothing else
    // reaches the mark.
    for (int pass = 0; pass < 2 && !kept.found && !placed.found; ++pass) {
        for (int i = 0; i < kDirections; ++i) {
            const float angle = 2 * kPi * static_cast<float>(i) / static_cast<float>(kDirections);
            const float along = std::cos(angle);
            const Vector3D<float> toward = forward * along + side * std::sin(angle);
            Leg candidate;
            if (kneeAbove && TurnShin(leg, floor, toward, candidate) && (pass > 0 || Clear(candidate, other))) {
                kept.Consider(candidate, toward, BorneOut(evidence, candidate),
                              -kBendPreference * along -
                                  kMovementCost * (candidate.ankle - leg.ankle).Magnitude() / legLength);
            }
            // A thigh does not reach behind the hips.
            if (along < -kMinAxis) {
                continue;
            }
            if (PlaceLeg(leg, floor, toward, kAnkleBackShare, candidate) && (pass > 0 || Clear(candidate, other))) {
                placed.Consider(candidate, toward, BorneOut(evidence, candidate), kBendPreference * along);
            }
        }
    }
    bool placeAnew = placed.found && !kept.found;
    if (placed.found && kept.found) {
        placeAnew = previous == Turn::Placed ? placed.borneOut + kPlaceAnewMargin > kept.borneOut
                                             : placed.borneOut >= kept.borneOut + kPlaceAnewMargin;
    }
    if (!placeAnew) {
        if (kept.found) {
            result.turn = Turn::Shin;
            result.leg = kept.leg;
        }
        return result;
    }
    // Part of the way there, as far as the ankle sank past the mark.
    const float t = std::fmin(1.0f, sunk / kFullPlacementRW);
    const float weight = t * t * (3 - 2 * t);
    const float thighLength = (leg.knee - leg.hip).Magnitude();
    const float shinLength = (leg.ankle - leg.knee).Magnitude();
    const Vector3D<float> thigh = (leg.knee - leg.hip) / thighLength;
    const Vector3D<float> shin = (leg.ankle - leg.knee) / shinLength;
    const Vector3D<float> placedThigh = (placed.leg.knee - leg.hip) / thighLength;
    const Vector3D<float> placedShin = (placed.leg.ankle - placed.leg.knee) / shinLength;
    Leg partway;
    partway.hip = leg.hip;
    partway.knee = leg.hip + (thigh + (placedThigh - thigh) * weight).Normalized() * thighLength;
    partway.ankle = partway.knee + (shin + (placedShin - shin) * weight).Normalized() * shinLength;
    result.turn = Turn::Placed;
    result.leg = partway;
    // The shin turns from there by the least it must; where it cannot reach
    // the mark from that knee, the leg is placed whole.
    if (HeightAbove(floor, partway.ankle) < kLowestAnkleRW) {
        bool turned = false;
        float least = 0;
        for (int i = 0; i < kDirections; ++i) {
            const float angle = 2 * kPi * static_cast<float>(i) / static_cast<float>(kDirections);
            Leg candidate;
            if (TurnShin(partway, floor, forward * std::cos(angle) + side * std::sin(angle), candidate)) {
                const float moved = (candidate.ankle - partway.ankle).Magnitude();
                if (!turned || moved < least) {
                    turned = true;
                    least = moved;
                    result.leg = candidate;
                }
            }
        }
        if (!turned) {
            result.leg = placed.leg;
        }
    }
    return result;
}
