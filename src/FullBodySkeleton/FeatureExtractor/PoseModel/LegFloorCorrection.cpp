#include "FullBodySkeleton/FeatureExtractor/PoseModel/LegFloorCorrection.h"

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbDepthEvidence.h"
#include "QuorLibrary/Math/Quaternion.h"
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
// And how much of it the depth must show at all: a few samples at the
// image's edge or round a thing in front clear the margin as easily as a
// leg in view does, and a knee placed anew on them is thrown half a metre.
constexpr int kPlaceAnewSeen = LimbDepthEvidence::kSamples;
// A knee up to this far (mm) past the mark may be a kneeling knee the
// tracker placed low (its kneeling knees lie up to some 60 mm past it):
// lifted to the mark, it is kept where the depth bears that out clearly
// better than a leg placed anew; placed anew, a kneeling leg's knee is
// thrown half a metre up and back while the leg goes over and back.
constexpr float kLowKneeRW = 100.0f;
// How far a leg goes over from one kind of turn to the other in a frame:
// a third of a second for the whole way.
constexpr float kShareChangePerFrame = 0.1f;
constexpr int kClearanceSamples = 10;
// A measured ankle that must turn to come up comes to rest over this much
// more sinking (mm): the estimator's feet dip past the mark for a frame or
// two, and a dip lifted to where a standing foot is turns the shin a long
// way. Straight up it swings nothing, and comes as a model leg's does.
constexpr float kMeasuredFullCorrectionRW = 4 * LegFloorCorrection::kFullCorrectionRW;
// What a measured bone gives of its length before it turns: the learned
// estimator's own bones vary by more from frame to frame.
constexpr float kBoneGive = 0.05f;
// Bisection steps of the step limit's share, and its grid where even no
// turn at all steps too far.
constexpr int kStepBisections = 20;
constexpr int kStepGrid = 16;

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

// The unit vector `from` turned toward the unit vector `to` by `share` of
// the angle between them; opposite ones turn about `fallbackAxis`.
Vector3D<float> TurnedToward(const Vector3D<float>& from, const Vector3D<float>& to, float share,
                             const Vector3D<float>& fallbackAxis) {
    Vector3D<float> axis = from.Cross(to);
    const float sine = axis.NormalizeLen(kMinAxis);
    const float cosine = from.Dot(to);
    if (sine <= kMinAxis) {
        if (cosine > 0) {
            return from + (to - from) * share;
        }
        axis = fallbackAxis.ProjectedOnPlane(from);
        if (axis.NormalizeLen(kMinAxis) <= kMinAxis) {
            return share < 0.5f ? from : to;
        }
    }
    const float angle = share * std::atan2(sine, cosine);
    return from * std::cos(angle) + axis.Cross(from) * std::sin(angle);
}

// A bone leaning less than this (the sine of its angle from the floor's
// normal) leans nowhere: which way is the sensor's noise.
constexpr float kClearLean = 0.17f;

// The unit vector along the floor toward which the bone from `from` to `to`
// leans, or `otherwise` for one that leans nowhere.
Vector3D<float> LeanOr(const Vector3D<float>& from, const Vector3D<float>& to, const Vector3D<float>& up,
                       const Vector3D<float>& otherwise) {
    const Vector3D<float> bone = to - from;
    Vector3D<float> lean = bone.ProjectedOnPlane(up);
    const float length = bone.Magnitude();
    return length > 0 && lean.Magnitude() >= kClearLean * length ? lean.Normalized() : otherwise;
}

// The same, forward or back only: a bone the depth has no say on turns
// where a knee bends, not across the body, where it would cross the legs.
Vector3D<float> SagittalLeanOr(const Vector3D<float>& from, const Vector3D<float>& to, const Vector3D<float>& forward,
                               const Vector3D<float>& otherwise) {
    const Vector3D<float> bone = to - from;
    const float along = bone.Dot(forward);
    return std::fabs(along) >= kClearLean * bone.Magnitude() && along != 0 ? forward * std::copysign(1.0f, along)
                                                                           : otherwise;
}

// The bone from `root` to `end` turned about `root` by the least angle that
// brings `end` to `height` over the floor, toward `toward`; the joints below
// it move with it. Where no turn toward `toward` reaches (a bone lying along
// it has none), toward the floor's normal instead, unless `towardOnly`.
// False where no turn reaches, the joints as they were.
bool RaiseBone(const Vector3D<float>& root, Vector3D<float>& end, Vector3D<float>* below, const Plane<float>& floor,
               const Vector3D<float>& toward, float height, bool towardOnly = false) {
    const Vector3D<float> bone = end - root;
    const float length = bone.Magnitude();
    if (!(length > 0)) {
        return false;
    }
    const Vector3D<float> u = bone / length;
    const float wanted = (height - HeightAbove(floor, root)) / length;
    Vector3D<float> turned;
    if (!TurnUnit(u, floor.m_normal, toward, wanted, turned) &&
        (towardOnly || !TurnUnit(u, floor.m_normal, floor.m_normal, wanted, turned))) {
        return false;
    }
    const Vector3D<float> moved = root + turned * length;
    if (below != nullptr) {
        const Vector3D<float> lower = *below - end;
        *below = moved + Quaternion<float>::RotationBetweenUnitVectors(u, turned).Rotate(lower);
    }
    end = moved;
    return true;
}

// The same for a bone measured afresh, which first comes straight up toward
// `height` as far as it gives (no shorter than `shortest`, no longer than it
// was) where it hangs, and only then turns, up to `turnHeight`: a bone
// turned to lift its end a few millimetres swings it centimetres along the
// floor. The joint below it keeps its place on the bone.
void LiftBone(const Vector3D<float>& root, Vector3D<float>& end, Vector3D<float>* below, const Plane<float>& floor,
              const Vector3D<float>& toward, float height, float shortest, float turnHeight) {
    const float under = height - HeightAbove(floor, end);
    const Vector3D<float> down = end - root;
    const float length = down.Magnitude();
    if (!(under > 0 && length > 0)) {
        return;
    }
    const Vector3D<float> raised = end + floor.m_normal * under;
    const float raisedLength = (raised - root).Magnitude();
    Vector3D<float> moved = raised;
    if (!(raisedLength >= shortest && raisedLength <= length)) {
        const float along = down.Dot(floor.m_normal);
        const Vector3D<float> across = down - floor.m_normal * along;
        const float acrossLength = across.Magnitude();
        moved = along < 0 && acrossLength < shortest
                    ? root + across - floor.m_normal * std::sqrt(shortest * shortest - acrossLength * acrossLength)
                    : end;
    }
    if (below != nullptr) {
        *below = *below + (moved - end);
    }
    end = moved;
    if (HeightAbove(floor, end) < turnHeight) {
        RaiseBone(root, end, below, floor, toward, turnHeight);
    }
}

// The knee brought up to the mark by the least turn of the thigh about the
// hip, forward or back as it leans (forward where it leans neither way),
// the ankle with it. False, the leg as it was, where no turn reaches.
bool KneeUpToMark(LegFloorCorrection::Leg& leg, const Plane<float>& floor, const Vector3D<float>& forward) {
    return RaiseBone(leg.hip, leg.knee, &leg.ankle, floor, SagittalLeanOr(leg.hip, leg.knee, forward, forward),
                     LegFloorCorrection::kLowestAnkleRW);
}

// The depth's say on a leg: the thigh, which carries the knee, counts twice.
struct Say {
    int score = 0;
    int borneOut = 0;
};
Say SayOn(const LimbDepthEvidence* evidence, const LegFloorCorrection::Leg& leg) {
    Say say;
    if (evidence != nullptr) {
        const LimbDepthEvidence::Say s = evidence->Score(leg.hip, leg.knee, leg.ankle);
        say.score = 2 * s.thigh + s.shin;
        say.borneOut = s.borneOut;
    }
    return say;
}

struct Candidate {
    bool found = false;
    float score = 0;
    Say say;
    LegFloorCorrection::Leg leg;
    Vector3D<float> toward;

    void Consider(const LegFloorCorrection::Leg& candidate, const Vector3D<float>& direction, const Say& s,
                  float preference) {
        constexpr float kSayScale =
            1.0f / static_cast<float>(3 * LimbDepthEvidence::kSamples * LimbDepthEvidence::kSampleWeight);
        const float value = static_cast<float>(s.score) * kSayScale + preference;
        if (!found || value > score) {
            found = true;
            score = value;
            say = s;
            leg = candidate;
            toward = direction;
        }
    }
};

float Length(const Vector3D<float>& a, const Vector3D<float>& b) { return (b - a).Magnitude(); }

// How far along the ramp from the mark the correction is, from the ankle's
// sink past it: 0 at the mark, 1 from kFullCorrectionRW, smooth between.
float RampWeight(float sunk, float full = LegFloorCorrection::kFullCorrectionRW) {
    const float t = std::fmin(1.0f, sunk / full);
    return t * t * (3 - 2 * t);
}

// Where the ankle comes to at that weight: from the mark up to where a
// standing foot is shown (never below the mark).
float AnkleHeightAt(float weight, float restingAnkle) {
    const float mark = LegFloorCorrection::kLowestAnkleRW;
    const float rest = restingAnkle > mark ? restingAnkle : mark;
    return mark + (rest - mark) * weight;
}

// Whether a candidate for `leg` keeps its ankle on its own side of the body
// and of the other leg: across the body (along the hips) no further in
// than kLegsApartRW inside its own hip, and on its own side of the other
// leg's ankle, at least kLegsApartRW from it; and, where the tracked ankles
// lie that far apart along the camera's line of sight, on the same side of
// the other one along it. A foot swung toward or across the other one
// crosses the legs, which a torso taken a few degrees off, or turned away
// from the person altogether, makes likelier still; the depth shows which
// foot is in front, and no correction bears out a crossing.
bool KeepsItsSide(const LegFloorCorrection::Leg& candidate, const LegFloorCorrection::Leg& leg,
                  const LegFloorCorrection::Leg& other, const LegFloorCorrection::Leg& otherTracked,
                  const Vector3D<float>& up) {
    // Across the body toward this leg's side.
    Vector3D<float> out = (leg.hip - other.hip).ProjectedOnPlane(up);
    if (out.NormalizeLen(kMinAxis) > kMinAxis &&
        !((candidate.ankle - leg.hip).Dot(out) >= -LegFloorCorrection::kLegsApartRW &&
          (candidate.ankle - other.ankle).Dot(out) >= LegFloorCorrection::kLegsApartRW)) {
        return false;
    }
    // The camera is at the origin.
    Vector3D<float> sight = leg.hip + other.hip;
    if (sight.NormalizeLen(kMinAxis) <= kMinAxis) {
        return true;
    }
    const float before = (leg.ankle - otherTracked.ankle).Dot(sight);
    return std::fabs(before) < LegFloorCorrection::kLegsApartRW ||
           (before > 0) == ((candidate.ankle - other.ankle).Dot(sight) > 0);
}

// Whether a candidate is one to take where another will do: it passes
// through the other leg, or it crosses it (KeepsItsSide) without the depth
// showing enough of it there to bear that out.
bool Through(const LegFloorCorrection::Leg& candidate, const Say& say, const LegFloorCorrection::Leg& leg,
             const LegFloorCorrection::Leg& other, const LegFloorCorrection::Leg& otherTracked,
             const Vector3D<float>& up) {
    return !LegFloorCorrection::Clear(candidate, other) ||
           (say.borneOut < kPlaceAnewSeen && !KeepsItsSide(candidate, leg, other, otherTracked, up));
}

// Whether the depth bears out candidate `a` clearly better than `b` and
// shows enough of it; a leg that was going over to `a` (`goingOver`) keeps
// going until `b` is clearly better.
bool ClearlyBetter(const Candidate& a, const Candidate& b, bool goingOver) {
    return a.say.borneOut >= kPlaceAnewSeen &&
           (goingOver ? a.say.score + kPlaceAnewMargin > b.say.score : a.say.score >= b.say.score + kPlaceAnewMargin);
}

// The best candidate of one kind over the directions round the body,
// evenly from the body's forward (only the front half with `frontOnly`):
// `make(toward, along, candidate, preference)` gives a direction's
// candidate and the preference added to the depth's say, or false for none.
// The best clear of the other leg and on its own side of it (`leg`'s side),
// or the best of the others where none is.
template <typename Make>
Candidate BestOverDirections(const LegFloorCorrection::Leg& leg, const LegFloorCorrection::Leg& other,
                             const LegFloorCorrection::Leg& otherTracked, const Plane<float>& floor,
                             const Vector3D<float>& forward, const LimbDepthEvidence* evidence, bool frontOnly,
                             const Make& make) {
    const Vector3D<float> side = floor.m_normal.Cross(forward);
    Candidate clear;
    Candidate through;
    for (int i = 0; i < LegFloorCorrection::kDirections; ++i) {
        const float angle = 2 * kPi * static_cast<float>(i) / static_cast<float>(LegFloorCorrection::kDirections);
        const float along = std::cos(angle);
        if (frontOnly && along < -kMinAxis) {
            continue;
        }
        const Vector3D<float> toward = forward * along + side * std::sin(angle);
        LegFloorCorrection::Leg candidate;
        float preference = 0;
        if (make(toward, along, candidate, preference)) {
            const Say say = SayOn(evidence, candidate);
            (Through(candidate, say, leg, other, otherTracked, floor.m_normal) ? through : clear)
                .Consider(candidate, toward, say, preference);
        }
    }
    return clear.found ? clear : through;
}

// Between a share that `holds` and one that does not, the share nearest
// the boundary that still holds, by kStepBisections halvings.
template <typename Holds>
float Bisect(const Holds& holds, float held, float failed) {
    for (int i = 0; i < kStepBisections; ++i) {
        const float middle = 0.5f * (held + failed);
        (holds(middle) ? held : failed) = middle;
    }
    return held;
}

// Along the step limit's grid from `from` toward 1: the last share at which
// `holds` still holds (`from` where none does), and the first at which it
// no longer does (-1 where it holds throughout).
struct GridScan {
    float held;
    float failed;
};
template <typename Holds>
GridScan ScanGrid(const Holds& holds, float from) {
    GridScan scan{from, -1};
    for (int i = 1; i <= kStepGrid; ++i) {
        const float share = from + (1 - from) * static_cast<float>(i) / static_cast<float>(kStepGrid);
        if (!holds(share)) {
            scan.failed = share;
            break;
        }
        scan.held = share;
    }
    return scan;
}

// The largest share in [0, 1] at which `step` (of a share) is at most 1,
// the step growing with the share; -1 where even no share keeps within it.
template <typename Step>
float LargestShareWithin(const Step& step) {
    if (step(0.0f) > 1) {
        return -1;
    }
    if (step(1.0f) <= 1) {
        return 1;
    }
    return Bisect([&](float share) { return step(share) <= 1; }, 0.0f, 1.0f);
}

// The leg at the target's hip, each bone turned from the shown leg's
// direction toward the target's by the largest share that keeps its end's
// step within what is allowed, the thigh first: the knee follows the
// target's where the step limit's mixed way would bend it off to ease the
// ankle's. Taken only where it gets nearer the target than the mixed way;
// holding the knee always swung the feet along the floor instead. False
// where even no turn keeps a joint within its step.
bool TurnEachBone(const LegFloorCorrection::Leg& shown, const LegFloorCorrection::Leg& target, float kneeAllowed,
                  float ankleAllowed, const Vector3D<float>& side, LegFloorCorrection::Leg& turned) {
    Vector3D<float> thighFrom = shown.knee - shown.hip;
    Vector3D<float> shinFrom = shown.ankle - shown.knee;
    Vector3D<float> thighTo = target.knee - target.hip;
    Vector3D<float> shinTo = target.ankle - target.knee;
    thighFrom.NormalizeLen(kMinAxis);
    shinFrom.NormalizeLen(kMinAxis);
    const float thighLength = thighTo.NormalizeLen(kMinAxis);
    const float shinLength = shinTo.NormalizeLen(kMinAxis);
    const auto kneeAt = [&](float share) {
        return target.hip + TurnedToward(thighFrom, thighTo, share, side) * thighLength;
    };
    const float thighShare =
        LargestShareWithin([&](float share) { return Length(shown.knee, kneeAt(share)) / kneeAllowed; });
    if (thighShare < 0) {
        return false;
    }
    const Vector3D<float> knee = kneeAt(thighShare);
    const auto ankleAt = [&](float share) { return knee + TurnedToward(shinFrom, shinTo, share, side) * shinLength; };
    const float shinShare =
        LargestShareWithin([&](float share) { return Length(shown.ankle, ankleAt(share)) / ankleAllowed; });
    if (shinShare < 0) {
        return false;
    }
    turned = {target.hip, knee, ankleAt(shinShare)};
    return true;
}

}  // namespace

bool LegFloorCorrection::TurnShin(const Leg& leg, const Plane<float>& floor, const Vector3D<float>& toward,
                                  float ankleHeight, Leg& turned) {
    Leg raised = leg;
    if (!RaiseBone(raised.knee, raised.ankle, nullptr, floor, toward, ankleHeight, true)) {
        return false;
    }
    turned = raised;
    return true;
}

bool LegFloorCorrection::PlaceLeg(const Leg& leg, const Plane<float>& floor, const Vector3D<float>& toward,
                                  float back, float ankleHeight, Leg& placed) {
    const Vector3D<float>& up = floor.m_normal;
    const float thighLength = Length(leg.hip, leg.knee);
    const float shinLength = Length(leg.knee, leg.ankle);
    if (!(thighLength > 0 && shinLength > 0)) {
        return false;
    }
    // With h the hip's height over the ankle, the shin reaches `back` of
    // the knee's reach r' behind it: shin^2 = back^2 r'^2 + (h + r)^2 with
    // r'^2 = thigh^2 - r^2, so the knee rises r over the hip where
    // (1 - back^2) r^2 + 2 h r + h^2 + back^2 thigh^2 - shin^2 = 0.
    const float h = HeightAbove(floor, leg.hip) - ankleHeight;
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
        placed.ankle =
            placed.knee - up * drop + toward * std::sqrt(std::fmax(0.0f, shinLength * shinLength - drop * drop));
    }
    // The root's rounding aside, the shin keeps its length exactly.
    const Vector3D<float> shin = placed.ankle - placed.knee;
    const float placedShin = shin.Magnitude();
    if (placedShin > 0) {
        placed.ankle = placed.knee + shin * (shinLength / placedShin);
    }
    return true;
}

LegFloorCorrection::Leg LegFloorCorrection::Mix(const Leg& from, const Leg& to, float share,
                                                const Vector3D<float>& hip, const Leg& lengths) {
    const float thighLength = Length(lengths.hip, lengths.knee);
    const float shinLength = Length(lengths.knee, lengths.ankle);
    Vector3D<float> toThigh = to.knee - to.hip;
    if (toThigh.NormalizeLen(kMinAxis) <= kMinAxis) {
        toThigh = Vector3D<float>(0, -1, 0);
    }
    Vector3D<float> fromThigh = from.knee - from.hip;
    if (fromThigh.NormalizeLen(kMinAxis) <= kMinAxis) {
        fromThigh = toThigh;
    }
    // The ankle slides straight from one place to the other, so that it
    // never passes lower than both; the knee bends toward where the thigh
    // turned by the share points.
    const Vector3D<float> pole = TurnedToward(fromThigh, toThigh, share, fromThigh.Cross(to.ankle - to.knee));
    const Vector3D<float> wanted = from.ankle + (to.ankle - from.ankle) * share;
    Vector3D<float> reach = wanted - hip;
    float distance = reach.NormalizeLen(kMinAxis);
    if (distance <= kMinAxis) {
        reach = pole;
    }
    // Out of reach, the leg straight toward it; too near, as near as the
    // bones fold.
    distance = std::fmax(std::fabs(thighLength - shinLength), std::fmin(distance, thighLength + shinLength));
    Vector3D<float> bend = pole.ProjectedOnPlane(reach);
    if (bend.NormalizeLen(kMinAxis) <= kMinAxis) {
        bend = Vector3D<float>(0, 1, 0).Cross(reach);
        if (bend.NormalizeLen(kMinAxis) <= kMinAxis) {
            bend = Vector3D<float>(1, 0, 0);
        }
    }
    const float along = distance > 0 ? (thighLength * thighLength + distance * distance - shinLength * shinLength) /
                                           (2 * distance)
                                     : 0;
    const float across = std::sqrt(std::fmax(0.0f, thighLength * thighLength - along * along));
    Leg mixed;
    mixed.hip = hip;
    mixed.knee = hip + reach * along + bend * across;
    mixed.ankle = hip + reach * distance;
    // The root's rounding aside, the shin keeps its length exactly.
    const Vector3D<float> shin = mixed.ankle - mixed.knee;
    const float shinNow = shin.Magnitude();
    if (shinNow > 0) {
        mixed.ankle = mixed.knee + shin * (shinLength / shinNow);
    }
    return mixed;
}

bool LegFloorCorrection::KeepAbove(Leg& leg, const Plane<float>& floor, const Vector3D<float>& shinToward,
                                   float ankleHeight) {
    return HeightAbove(floor, leg.ankle) >= ankleHeight ||
           RaiseBone(leg.knee, leg.ankle, nullptr, floor, shinToward, ankleHeight);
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

LegFloorCorrection::Result LegFloorCorrection::Lift(const Leg& leg, const Plane<float>& floor,
                                                    const Vector3D<float>& forward, float restingAnkle,
                                                    const Vector3D<float>* lastAnkle, const Lengths& standing,
                                                    const Leg* other, const Leg* otherTracked) {
    Result result;
    result.leg = leg;
    const float sunk = kLowestAnkleRW - HeightAbove(floor, leg.ankle);
    const float thigh = Length(leg.hip, leg.knee);
    const float shin = Length(leg.knee, leg.ankle);
    if (!(sunk > 0 && thigh > 0 && shin > 0)) {
        return result;
    }
    // A bone measured longer than the same tracker's standing ones comes
    // nearer their length as it shortens, down to it.
    const auto shortest = [](float length, float standingLength) {
        const float given = (1 - kBoneGive) * length;
        return standingLength > 0 ? std::fmin(given, standingLength) : given;
    };
    // The knee up to the mark where it went through, the thigh turning the
    // way it leans, forward where it leans no way: a knee through the floor
    // hangs from hips the estimator put at the floor (a person walking out
    // of view), and swung forward off a thigh that leans to the side it
    // carries the foot half a metre from where it was measured. Then the
    // ankle to where a kept knee's would come, its shin turning forward or
    // back as the estimator measured it leaning, or where it leans neither
    // way, toward where the ankle was shown last frame, so that it moves
    // least, but only where that keeps the foot on its own side as Correct
    // keeps a corrected one: a shin turned toward a last ankle inward of its
    // knee swung the foot across the other one. Else back.
    Leg& lifted = result.leg;
    LiftBone(lifted.hip, lifted.knee, &lifted.ankle, floor, LeanOr(lifted.hip, lifted.knee, floor.m_normal, forward),
             kLowestAnkleRW, shortest(thigh, standing.thigh), kLowestAnkleRW);
    const Leg kneeUp = lifted;
    const auto shinUp = [&](const Vector3D<float>& toward) {
        lifted = kneeUp;
        LiftBone(lifted.knee, lifted.ankle, nullptr, floor, toward, AnkleHeightAt(RampWeight(sunk), restingAnkle),
                 shortest(shin, standing.shin),
                 AnkleHeightAt(RampWeight(sunk, kMeasuredFullCorrectionRW), restingAnkle));
    };
    const Vector3D<float> back = forward * -1.0f;
    const Vector3D<float> lean = SagittalLeanOr(kneeUp.knee, kneeUp.ankle, forward, back);
    const Vector3D<float> toward =
        lastAnkle != nullptr
            ? SagittalLeanOr(kneeUp.knee, kneeUp.ankle, forward, LeanOr(kneeUp.knee, *lastAnkle, floor.m_normal, back))
            : lean;
    shinUp(toward);
    if (!(toward == lean) && other != nullptr &&
        !KeepsItsSide(lifted, leg, *other, otherTracked != nullptr ? *otherTracked : *other, floor.m_normal)) {
        shinUp(lean);
    }
    result.turn = Turn::Lifted;
    return result;
}

LegFloorCorrection::Leg LegFloorCorrection::LimitStep(const Leg& shown, const Leg& trackedBefore, const Leg& tracked,
                                                      const Leg& target, const Plane<float>& floor,
                                                      const Vector3D<float>& forward) {
    const float kneeAllowed = std::max(Length(trackedBefore.knee, tracked.knee), kStepRW);
    const float ankleAllowed = std::max(Length(trackedBefore.ankle, tracked.ankle), kStepRW);
    // The step from the shown leg as a part of what is allowed: at most 1
    // keeps within it.
    const auto stepOf = [&](const Leg& leg) {
        return std::max(Length(shown.knee, leg.knee) / kneeAllowed, Length(shown.ankle, leg.ankle) / ankleAllowed);
    };
    // An ankle below the mark turned up to it about its knee, the way the
    // shin leans or else back.
    const auto upToMark = [&](Leg& leg) {
        return KeepAbove(leg, floor, LeanOr(leg.knee, leg.ankle, floor.m_normal, forward * -1.0f), kLowestAnkleRW);
    };
    if (stepOf(target) <= 1) {
        Leg stepped = target;
        upToMark(stepped);
        return stepped;
    }
    // The way toward the target starts from the shown leg carried along
    // with the hip, which moved as the tracked one did, or from its feet
    // where they were, the knee bending to the hip: a leg whose hips sink
    // keeps its shape, one whose hips jump keeps its feet. The tracker
    // measures the bones afresh each frame, and a knee bent to lengths it
    // changed much would be thrown: so also from the shown bones' own
    // directions at the new lengths. Of these, the one that gets nearest
    // the target within the step, or else steps least.
    const Vector3D<float> carried = target.hip - shown.hip;
    Vector3D<float> thigh = shown.knee - shown.hip;
    Vector3D<float> shin = shown.ankle - shown.knee;
    thigh.NormalizeLen(kMinAxis);
    shin.NormalizeLen(kMinAxis);
    const Vector3D<float> keptKnee = target.hip + thigh * Length(target.hip, target.knee);
    const Leg starts[3] = {{target.hip, shown.knee + carried, shown.ankle + carried},
                           shown,
                           {target.hip, keptKnee, keptKnee + shin * Length(target.knee, target.ankle)}};
    Leg best;
    float bestStep = 0;
    float bestShare = 0;
    float bestLeft = 0;
    const Leg* bestFrom = nullptr;
    // The leg a share of the way from a start, and its step.
    const Leg* from = nullptr;
    const auto stepAt = [&](float share, Leg& leg) {
        leg = Mix(*from, target, share, target.hip, target);
        return stepOf(leg);
    };
    for (const Leg& start : starts) {
        from = &start;
        Leg stepped;
        float share = 0;
        float step = stepAt(0, stepped);
        if (step <= 1) {
            share = Bisect([&](float s) { return stepAt(s, stepped) <= 1; }, 0.0f, 1.0f);
            step = stepAt(share, stepped);
        } else {
            // Even no turn at all steps too far: the share that steps least,
            // then on toward the target while neither joint steps further
            // than there or than allowed. The joint that must step too far
            // (a knee carried by hips that jump) would otherwise hold the
            // other one where it was, short of the target.
            for (int i = 1; i <= kStepGrid; ++i) {
                const float s = static_cast<float>(i) / static_cast<float>(kStepGrid);
                Leg leg;
                const float at = stepAt(s, leg);
                if (at < step) {
                    step = at;
                    share = s;
                }
            }
            stepAt(share, stepped);
            const float kneeBound = std::max(1.0f, Length(shown.knee, stepped.knee) / kneeAllowed);
            const float ankleBound = std::max(1.0f, Length(shown.ankle, stepped.ankle) / ankleAllowed);
            const auto holds = [&](float s) {
                Leg leg;
                stepAt(s, leg);
                return Length(shown.knee, leg.knee) / kneeAllowed <= kneeBound &&
                       Length(shown.ankle, leg.ankle) / ankleAllowed <= ankleBound;
            };
            const GridScan scan = ScanGrid(holds, share);
            share = scan.failed < 0 ? scan.held : Bisect(holds, scan.held, scan.failed);
            step = stepAt(share, stepped);
        }
        const float left = Length(stepped.knee, target.knee) + Length(stepped.ankle, target.ankle);
        const bool within = step <= 1;
        const bool bestWithin = bestFrom != nullptr && bestStep <= 1;
        if (bestFrom == nullptr || (within && (!bestWithin || left < bestLeft)) ||
            (!within && !bestWithin && step < bestStep)) {
            best = stepped;
            bestStep = step;
            bestShare = share;
            bestLeft = left;
            bestFrom = &start;
        }
    }
    // A target that keeps the tracked knee: each bone turned on its own, if
    // that gets nearer it. Where it does not, the mixed way below bends the
    // shown knee off the tracked one, over a kneel the depth hides by up to
    // half a metre, and further from the person's knee than the tracked one.
    Leg turned;
    if (target.knee == tracked.knee &&
        TurnEachBone(shown, target, kneeAllowed, ankleAllowed, floor.m_normal.Cross(forward), turned) &&
        HeightAbove(floor, turned.ankle) >= kLowestAnkleRW &&
        (bestStep > 1 || Length(turned.knee, target.knee) + Length(turned.ankle, target.ankle) < bestLeft)) {
        return turned;
    }
    Leg stepped = best;
    const float share = bestShare;
    from = bestFrom;
    // The floor first: where the step leaves the ankle below the mark, it
    // comes up to it by the least turn of the shin, or by going on toward
    // the target, whose ankle is above it, as far as needed; whichever
    // steps less. Going on alone would swing a knee that sinks with the
    // hips, its ankle held at the mark, a hand's breadth a frame toward a
    // target of another kind.
    if (HeightAbove(floor, stepped.ankle) < kLowestAnkleRW) {
        Leg turnedUp = stepped;
        const bool up = upToMark(turnedUp);
        const auto ankleUp = [&](float s) {
            stepAt(s, stepped);
            return HeightAbove(floor, stepped.ankle) >= kLowestAnkleRW;
        };
        const GridScan scan = ScanGrid([&](float s) { return !ankleUp(s); }, share);
        const float above = Bisect(ankleUp, scan.failed < 0 ? 1.0f : scan.failed, scan.held);
        stepAt(above, stepped);
        // A target below the mark too (the floor rose under it): turned up.
        upToMark(stepped);
        if (up && stepOf(turnedUp) <= stepOf(stepped)) {
            return turnedUp;
        }
    }
    return stepped;
}

LegFloorCorrection::Result LegFloorCorrection::Correct(const Leg& leg, const Leg& other, const Plane<float>& floor,
                                                       const Vector3D<float>& forward,
                                                       const LimbDepthEvidence* evidence, const Result& previous,
                                                       float restingAnkle, const Leg* otherTracked) {
    Result result;
    result.leg = leg;
    const Leg& tracked = otherTracked != nullptr ? *otherTracked : other;
    const float sunk = kLowestAnkleRW - HeightAbove(floor, leg.ankle);
    if (!(sunk > 0 && Length(leg.hip, leg.knee) > 0 && Length(leg.knee, leg.ankle) > 0)) {
        return result;
    }
    const float weight = RampWeight(sunk);
    const float height = AnkleHeightAt(weight, restingAnkle);
    const float fullHeight = AnkleHeightAt(1.0f, restingAnkle);
    // A knee through the floor is no knee to keep, but one a little past
    // the mark may be kept, lifted to it by the least turn of the thigh.
    const float kneeHeight = HeightAbove(floor, leg.knee);
    const bool kneeAbove = kneeHeight >= kLowestAnkleRW;
    Leg keptLeg = leg;
    const bool keepable =
        kneeAbove || (kneeHeight >= kLowestAnkleRW - kLowKneeRW && KneeUpToMark(keptLeg, floor, forward));
    // Per kind, the best candidate clear of the other leg and on its own
    // side of it, or the best of the others where none is; judged whole:
    // the shin turned about the kept knee by the depth, the way a knee bends
    // and the least move; the leg placed anew (a thigh does not reach
    // behind the hips) by the depth and the way a knee bends.
    const float legLength = Length(keptLeg.hip, keptLeg.knee) + Length(keptLeg.knee, keptLeg.ankle);
    const Candidate kept =
        keepable ? BestOverDirections(keptLeg, other, tracked, floor, forward, evidence, false,
                                      [&](const Vector3D<float>& toward, float along, Leg& candidate,
                                          float& preference) {
                                          if (!TurnShin(keptLeg, floor, toward, fullHeight, candidate)) {
                                              return false;
                                          }
                                          preference = -kBendPreference * along -
                                                       kMovementCost * Length(candidate.ankle, keptLeg.ankle) /
                                                           legLength;
                                          return true;
                                      })
                 : Candidate();
    const Candidate placed = BestOverDirections(
        leg, other, tracked, floor, forward, evidence, true,
        [&](const Vector3D<float>& toward, float along, Leg& candidate, float& preference) {
            preference = kBendPreference * along;
            return PlaceLeg(leg, floor, toward, kAnkleBackShare, fullHeight, candidate);
        });
    // A knee above the mark stays unless the depth bears out a leg placed
    // anew clearly better, and shows enough of it; one lifted to the mark
    // only where the depth so bears out the knee kept. A leg corrected last
    // frame goes over to the other kind a tenth of the way a frame: the
    // depth's say on one frame is noisy, and a change moves the knee a long
    // way.
    const bool corrected = previous.turn == Turn::Shin || previous.turn == Turn::Placed;
    bool placeAnew = placed.found && !kept.found;
    if (placed.found && kept.found) {
        placeAnew = kneeAbove ? ClearlyBetter(placed, kept, corrected && previous.placeAnew)
                              : !ClearlyBetter(kept, placed, corrected && !previous.placeAnew);
    }
    result.placeAnew = placeAnew;
    float share = placeAnew ? 1.0f : 0.0f;
    if (corrected) {
        const float last = previous.placedShare;
        share = share > last ? std::fmin(share, last + kShareChangePerFrame)
                             : std::fmax(share, last - kShareChangePerFrame);
    }
    if (!placed.found) {
        share = 0;
    }
    // From the kept knee's leg, its shin turned only as far as the ramp has
    // the ankle come up (without a knee to keep, the least turn of the
    // shin), toward the leg placed anew as far as the ramp and the
    // going-over have it. A knee through the floor that is not kept stays
    // there (one a little past the mark, at the mark) only while the leg
    // goes over, which lifts it.
    const Vector3D<float> shinToward =
        kept.found ? kept.toward : SagittalLeanOr(leg.knee, leg.ankle, forward, forward * -1.0f);
    Leg base = keptLeg;
    if (!(kept.found && TurnShin(keptLeg, floor, kept.toward, height, base))) {
        base = keptLeg;
        KeepAbove(base, floor, shinToward, height);
    }
    result.leg = placed.found && share * weight > 0 ? Mix(base, placed.leg, share * weight, leg.hip, leg) : base;
    KeepAbove(result.leg, floor, LeanOr(result.leg.knee, result.leg.ankle, floor.m_normal, shinToward), height);
    result.turn = share >= 0.5f ? Turn::Placed : Turn::Shin;
    result.placedShare = share;
    return result;
}
