#include "FullBodySkeleton/FeatureExtractor/PoseModel/LegFloorCorrection.h"

#include <algorithm>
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
// How far a leg goes over from one kind of turn to the other in a frame:
// a third of a second for the whole way.
constexpr float kShareChangePerFrame = 0.1f;
// The direction a leg is turned toward follows the depth's choice by at
// most this much a frame (radians) while the leg stays corrected: the
// depth's say on neighbouring directions differs by little more than its
// noise, and a thigh turned 30 degrees moves its knee a quarter metre.
constexpr float kDirectionTurnPerFrame = 0.1745f;
constexpr int kClearanceSamples = 10;

float HeightAbove(const Plane<float>& floor, const Vector3D<float>& p) {
    return (p - floor.m_point).Dot(floor.m_normal);
}

// The unit vector u turned toward `toward` by the least angle that gives it
// the component `wanted` along up (a turn that lowers it first passes its
// start's height again).
bool TurnUnit(const Vector3D<float>& u, const Vector3D<float>& up, const Vector3D<float>& toward, float wanted,
              Vector3D<float>& turned) {
    Vector3D<float> axis = u.Cross(toward);
    if (axis.NormalizeLen(kMinAxis) <= kMinAxis) {
        return false;
    }
    // Perpendicular to u, in the plane of u and toward, on toward's side:
    // u turned by t is u cos t + w sin t, whose component along up is
    // a cos t + b sin t = r cos(t - phi).
    const Vector3D<float> w = axis.Cross(u);
    const float a = u.Dot(up);
    const float b = w.Dot(up);
    const float r = std::sqrt(a * a + b * b);
    if (!(r > 0 && wanted >= a && wanted <= r)) {
        return false;
    }
    const float phi = std::atan2(b, a);
    const float spread = std::acos(std::fmin(1.0f, wanted / r));
    float angle = -1;
    for (float t : {phi - spread, phi + spread}) {
        if (t < 0) {
            t += 2 * kPi;
        }
        if (t >= 0 && t <= kPi && (angle < 0 || t < angle)) {
            angle = t;
        }
    }
    if (angle < 0) {
        return false;
    }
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

// When the depth's choice lies further from last frame's direction
// (`lastToward`; none when zero) than a frame's turn, the leg that `make`
// makes toward the direction a frame's turn from last frame's instead,
// where it can make one.
template <typename Make>
void FollowDirection(const Vector3D<float>& lastToward, const Plane<float>& floor, Candidate& chosen, Make make) {
    Vector3D<float> last = lastToward.ProjectedOnPlane(floor.m_normal);
    if (last.NormalizeLen(kMinAxis) <= kMinAxis) {
        return;
    }
    const float turnedBy = std::atan2(last.Cross(chosen.toward).Dot(floor.m_normal), last.Dot(chosen.toward));
    if (!(std::fabs(turnedBy) > kDirectionTurnPerFrame)) {
        return;
    }
    const float a = std::copysign(kDirectionTurnPerFrame, turnedBy);
    const Vector3D<float> toward = last * std::cos(a) + floor.m_normal.Cross(last) * std::sin(a);
    LegFloorCorrection::Leg candidate;
    if (make(toward, candidate)) {
        chosen.leg = candidate;
        chosen.toward = toward;
    }
}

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
    if (!(sunk > 0)) {
        return result;
    }
    result.turn = Turn::Lifted;
    result.leg.ankle = leg.ankle + floor.m_normal * sunk;
    const float kneeSunk = kLowestAnkleRW - HeightAbove(floor, leg.knee);
    if (kneeSunk > 0) {
        result.leg.knee = leg.knee + floor.m_normal * kneeSunk;
    }
    return result;
}

LegFloorCorrection::Leg LegFloorCorrection::LimitStep(const Leg& shown, const Leg& trackedBefore, const Leg& tracked,
                                                      const Leg& target, const Plane<float>& floor) {
    float share = 1;
    const auto limit = [&](const Vector3D<float>& from, const Vector3D<float>& to, float trackedStep) {
        const float needed = (to - from).Magnitude();
        const float allowed = std::max(trackedStep, kStepRW);
        if (needed > allowed) {
            share = std::min(share, allowed / needed);
        }
    };
    limit(shown.knee, target.knee, (tracked.knee - trackedBefore.knee).Magnitude());
    limit(shown.ankle, target.ankle, (tracked.ankle - trackedBefore.ankle).Magnitude());
    if (share == 1) {
        return target;
    }
    Leg stepped = target;
    stepped.knee = shown.knee + (target.knee - shown.knee) * share;
    stepped.ankle = shown.ankle + (target.ankle - shown.ankle) * share;
    return Lift(stepped, floor).leg;
}

LegFloorCorrection::Result LegFloorCorrection::Correct(const Leg& leg, const Leg& other, const Plane<float>& floor,
                                                       const Vector3D<float>& forward,
                                                       const LimbDepthEvidence* evidence, const Result& previous) {
    Result result;
    result.leg = leg;
    const float sunk = kLowestAnkleRW - HeightAbove(floor, leg.ankle);
    if (!(sunk > 0)) {
        return result;
    }
    const Vector3D<float> side = floor.m_normal.Cross(forward);
    // A knee below the floor is no knee to keep: its shin is turned only for
    // a leg going over from a kept knee to one placed anew.
    const bool kneeAbove = HeightAbove(floor, leg.knee) >= kLowestAnkleRW;
    const float legLength = (leg.knee - leg.hip).Magnitude() + (leg.ankle - leg.knee).Magnitude();
    // Per kind, the best candidate clear of the other leg, and the best of
    // those that would pass through it, taken only when no other is found.
    Candidate kept;
    Candidate placed;
    Candidate keptThrough;
    Candidate placedThrough;
    for (int i = 0; i < kDirections; ++i) {
        const float angle = 2 * kPi * static_cast<float>(i) / static_cast<float>(kDirections);
        const float along = std::cos(angle);
        const Vector3D<float> toward = forward * along + side * std::sin(angle);
        Leg candidate;
        if (TurnShin(leg, floor, toward, candidate)) {
            (Clear(candidate, other) ? kept : keptThrough)
                .Consider(candidate, toward, BorneOut(evidence, candidate),
                          -kBendPreference * along -
                              kMovementCost * (candidate.ankle - leg.ankle).Magnitude() / legLength);
        }
        // A thigh does not reach behind the hips.
        if (along >= -kMinAxis && PlaceLeg(leg, floor, toward, kAnkleBackShare, candidate)) {
            (Clear(candidate, other) ? placed : placedThrough)
                .Consider(candidate, toward, BorneOut(evidence, candidate), kBendPreference * along);
        }
    }
    if (!kept.found) {
        kept = keptThrough;
    }
    if (!placed.found) {
        placed = placedThrough;
    }
    // Each kind's direction follows last frame's by a few degrees at most.
    if (kept.found) {
        FollowDirection(previous.keptToward, floor, kept, [&](const Vector3D<float>& toward, Leg& candidate) {
            return TurnShin(leg, floor, toward, candidate);
        });
    }
    if (placed.found) {
        FollowDirection(previous.placedToward, floor, placed, [&](const Vector3D<float>& toward, Leg& candidate) {
            return PlaceLeg(leg, floor, toward, kAnkleBackShare, candidate);
        });
    }
    // The knee stays unless the depth bears out a leg placed anew clearly
    // better. A leg corrected last frame goes over to the other kind a
    // tenth of the way a frame: the depth's say on one frame is noisy, and a
    // change moves the knee a long way.
    const bool corrected = previous.turn == Turn::Shin || previous.turn == Turn::Placed;
    bool placeAnew = placed.found && (!kept.found || !kneeAbove);
    if (placed.found && kept.found && kneeAbove) {
        // A leg that was going over to one kind keeps going until the other
        // is clearly better.
        placeAnew = corrected && previous.placeAnew ? placed.borneOut + kPlaceAnewMargin > kept.borneOut
                                                    : placed.borneOut >= kept.borneOut + kPlaceAnewMargin;
    }
    result.placeAnew = placeAnew;
    float share = placeAnew ? 1.0f : 0.0f;
    if (corrected) {
        const float last = previous.placedShare;
        share = share > last ? std::fmin(share, last + kShareChangePerFrame)
                             : std::fmax(share, last - kShareChangePerFrame);
    }
    // Without a leg placed anew there is nothing to mix in; without a turned
    // shin the kept knee's leg has its ankle lifted straight up.
    if (!placed.found) {
        share = 0;
    }
    // Part of the way there, as far as the ankle sank past the mark; the
    // rest of the way the ankle is lifted straight up, which moves it no
    // more than it sank (a turn of an upright shin would swing it a long way
    // for the first millimetres).
    const float t = std::fmin(1.0f, sunk / kFullPlacementRW);
    const float weight = t * t * (3 - 2 * t);
    Leg keptLeg = leg;
    keptLeg.ankle = leg.ankle + floor.m_normal * sunk;
    if (kept.found) {
        keptLeg.ankle = keptLeg.ankle * (1 - weight) + kept.leg.ankle * weight;
    }
    Leg placedLeg = leg;
    if (placed.found) {
        const float thighLength = (leg.knee - leg.hip).Magnitude();
        const float shinLength = (leg.ankle - leg.knee).Magnitude();
        const Vector3D<float> thigh = (leg.knee - leg.hip) / thighLength;
        const Vector3D<float> shin = (leg.ankle - leg.knee) / shinLength;
        const Vector3D<float> placedThigh = (placed.leg.knee - leg.hip) / thighLength;
        const Vector3D<float> placedShin = (placed.leg.ankle - placed.leg.knee) / shinLength;
        placedLeg.knee = leg.hip + (thigh + (placedThigh - thigh) * weight).Normalized() * thighLength;
        placedLeg.ankle = placedLeg.knee + (shin + (placedShin - shin) * weight).Normalized() * shinLength;
        const float below = kLowestAnkleRW - HeightAbove(floor, placedLeg.ankle);
        if (below > 0) {
            placedLeg.ankle += floor.m_normal * below;
        }
    }
    result.turn = share >= 0.5f ? Turn::Placed : Turn::Shin;
    result.placedShare = share;
    result.keptToward = kept.found ? kept.toward : Vector3D<float>();
    result.placedToward = placed.found ? placed.toward : Vector3D<float>();
    result.leg.knee = keptLeg.knee * (1 - share) + placedLeg.knee * share;
    result.leg.ankle = keptLeg.ankle * (1 - share) + placedLeg.ankle * share;
    return result;
}
