// The correction of legs through the floor, on legs laid out by hand
// without depth: where it starts, how it grows from there, what it keeps,
// how it goes over from one way to the other between frames, and the lift
// of measured legs.

#include "FullBodySkeleton/FeatureExtractor/PoseModel/LegFloorCorrection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace leg_floor_test {

using Leg = LegFloorCorrection::Leg;
using Result = LegFloorCorrection::Result;
using LegTurn = LegFloorCorrection::Turn;

const Vector3D<float> kUp(0, 1, 0);
// The camera looks along +z: a person facing it has forward -z.
const Vector3D<float> kForward(0, 0, -1);
constexpr float kThigh = 455;
constexpr float kShin = 437;
constexpr float kMark = LegFloorCorrection::kLowestAnkleRW;
const Plane<float> kFloor(Vector3D<float>(0, 0, 0), kUp);

float Distance(const Vector3D<float>& a, const Vector3D<float>& b) { return (a - b).Magnitude(); }
float Height(const Vector3D<float>& p) { return p.y; }

// A leg hanging straight down from a hip at hipHeight over the floor y = 0.
Leg Hanging(float hipHeight, float x = 100) {
    const Vector3D<float> hip(x, hipHeight, 2500);
    return {hip, hip - kUp * kThigh, hip - kUp * (kThigh + kShin)};
}

// The other leg, well out of the way.
Leg Other(float hipHeight) { return Hanging(hipHeight, -400); }

float Moved(const Leg& a, const Leg& b) { return std::max(Distance(a.knee, b.knee), Distance(a.ankle, b.ankle)); }

void ExpectNearPoint(const Vector3D<float>& expected, const Vector3D<float>& actual) {
    EXPECT_LT(Distance(expected, actual), 0.01f) << expected.x << " " << expected.y << " " << expected.z << " against "
                                                 << actual.x << " " << actual.y << " " << actual.z;
}

Result Correct(const Leg& leg, const Result& previous = Result()) {
    return LegFloorCorrection::Correct(leg, Other(Height(leg.hip)), kFloor, kForward, nullptr, previous);
}

// At the mark and above it nothing moves. Below it the ankle comes to the
// mark and the knee stays where it stands above the floor; from a sink of
// kFullPlacementRW on the shin keeps its length and bends back, as a knee
// does (without the depth's say), and short of that the ankle is taken
// part of the way there and lifted straight up the rest.
TEST(LegFloorCorrection, AnAnkleThroughTheFloorComesToTheMarkAndNothingElseMoves) {
    for (float hipHeight : {kThigh + kShin + kMark, kThigh + kShin + kMark + 1, kThigh + kShin}) {
        const Leg leg = Hanging(hipHeight);
        const Result result = Correct(leg);
        EXPECT_EQ(LegTurn::None, result.turn) << hipHeight;
        EXPECT_EQ(0, Moved(leg, result.leg)) << hipHeight;
    }
    float lastMoved = 0;
    for (float sunk : {1.0f, 20.0f, 150.0f, LegFloorCorrection::kFullPlacementRW, 430.0f}) {
        SCOPED_TRACE(sunk);
        const Leg leg = Hanging(kThigh + kShin + kMark - sunk);
        const Result result = Correct(leg);
        EXPECT_EQ(LegTurn::Shin, result.turn);
        EXPECT_NEAR(kMark, Height(result.leg.ankle), 0.05f);
        EXPECT_EQ(leg.hip, result.leg.hip);
        EXPECT_EQ(leg.knee, result.leg.knee);
        EXPECT_LE(Distance(result.leg.knee, result.leg.ankle), kShin + 0.05f);
        EXPECT_GE(result.leg.ankle.z, leg.ankle.z) << "the ankle goes back, if anywhere";
        const float moved = Moved(leg, result.leg);
        EXPECT_GE(moved, sunk - 0.05f);
        EXPECT_GT(moved, lastMoved);
        lastMoved = moved;
        if (sunk >= LegFloorCorrection::kFullPlacementRW) {
            EXPECT_NEAR(kShin, Distance(result.leg.knee, result.leg.ankle), 0.05f);
            EXPECT_GT(result.leg.ankle.z, leg.ankle.z + 200);
        }
    }
}

// The correction grows from nothing at the mark, and however the ankle
// sinks past it a quarter of a millimetre more moves no joint far: a leg
// whose knee stays above the floor, and one whose knee went through it too
// (placed anew). (A knee that sinks through the floor itself changes the
// kind of correction: the sweep of a kept knee ends above it.)
TEST(LegFloorCorrection, TheCorrectionGrowsFromNothingAtTheMark) {
    struct Case {
        const char* what;
        // From the ankle to the knee.
        Vector3D<float> shin;
    };
    for (const Case& c : {Case{"knee above the floor", Vector3D<float>(0, 0.98f, -0.2f)},
                          Case{"knee through the floor", Vector3D<float>(0, -0.3f, -0.954f)}}) {
        SCOPED_TRACE(c.what);
        // The leg as a whole sinks past the mark.
        const auto leg = [&](float sunk) {
            const Vector3D<float> ankle(100, kMark - sunk, 2500);
            const Vector3D<float> knee = ankle + c.shin.Normalized() * kShin;
            return Leg{knee + Vector3D<float>(0, 0.8f, 0.6f) * kThigh, knee, ankle};
        };
        Leg previous = leg(0);
        EXPECT_EQ(0, Moved(previous, Correct(previous).leg));
        Result last;
        float largestStep = 0;
        for (int step = 1; step <= 1500; ++step) {
            const float sunk = 0.25f * static_cast<float>(step);
            const Leg input = leg(sunk);
            // Each frame goes on from the last, as the tracker's do.
            last = Correct(input, last);
            const Leg& output = last.leg;
            if (step == 1) {
                EXPECT_LT(Moved(input, output), 1.0f) << "a quarter of a millimetre through the floor";
            }
            EXPECT_GE(Height(output.ankle), kMark - 0.05f) << sunk;
            largestStep = std::max(largestStep, Moved(previous, output));
            previous = output;
        }
        // The input moves 0.25 mm a step, the output a few millimetres at
        // most.
        EXPECT_LT(largestStep, 5.0f);
    }
}

// Placed anew, the leg is the squat's: the ankle over the floor between
// below the knee and below the hip, the knee ahead, the bones their
// lengths; a hip that sank below the thigh's reach stands the thigh up and
// the shin reaches forward to the floor.
TEST(LegFloorCorrection, ALegPlacedAnewStandsLikeASquat) {
    for (float hipHeight : {290.0f, 500.0f, 700.0f, 60.0f}) {
        SCOPED_TRACE(hipHeight);
        const Leg leg = Hanging(hipHeight);
        for (float back : {0.25f, LegFloorCorrection::kAnkleBackShare, 0.75f}) {
            Leg placed;
            ASSERT_TRUE(LegFloorCorrection::PlaceLeg(leg, kFloor, kForward, back, placed));
            EXPECT_NEAR(kThigh, Distance(placed.hip, placed.knee), 0.1f);
            EXPECT_NEAR(kShin, Distance(placed.knee, placed.ankle), 0.1f);
            EXPECT_GE(Height(placed.knee), Height(placed.ankle));
            if (hipHeight + kThigh >= kShin + LegFloorCorrection::kPlacedAnkleRW) {
                EXPECT_LT(placed.knee.z, leg.hip.z - 1) << "the knee ahead of the hip";
                EXPECT_NEAR(LegFloorCorrection::kPlacedAnkleRW, Height(placed.ankle), 0.1f);
                // back of the way from below the knee to below the hip.
                EXPECT_NEAR(placed.knee.z + (leg.hip.z - placed.knee.z) * back, placed.ankle.z, 0.1f);
            } else {
                EXPECT_NEAR(hipHeight + kThigh, Height(placed.knee), 0.1f) << "the thigh upright";
                EXPECT_LT(placed.ankle.z, placed.knee.z - 1) << "the shin reaching forward";
            }
        }
    }
    // Hips so high that a straight leg does not reach the floor.
    Leg placed;
    EXPECT_FALSE(LegFloorCorrection::PlaceLeg(Hanging(kThigh + kShin + 200), kFloor, kForward, 0.5f, placed));
}

// Without the depth's say neither way is clearly better, and a leg keeps
// the way it went last frame; a knee that went through the floor is no knee
// to keep, and its leg goes over to the one placed anew a tenth of the way
// a frame, from the ankle lifted straight up.
TEST(LegFloorCorrection, ALegGoesOverFromOneWayToTheOtherOverFrames) {
    const Leg kneeAbove = Hanging(kThigh + kShin + kMark - 300);
    const Result kept = Correct(kneeAbove);
    EXPECT_EQ(LegTurn::Shin, kept.turn);
    EXPECT_EQ(0, kept.placedShare);
    Result placedLastFrame;
    placedLastFrame.turn = LegTurn::Placed;
    placedLastFrame.placedShare = 1;
    placedLastFrame.placeAnew = true;
    const Result stays = Correct(kneeAbove, placedLastFrame);
    EXPECT_EQ(LegTurn::Placed, stays.turn);
    EXPECT_EQ(1, stays.placedShare);
    EXPECT_EQ(LegTurn::Shin, Correct(kneeAbove, kept).turn);

    const Leg kneeBelow = Hanging(300);
    const Result placed = Correct(kneeBelow);
    EXPECT_EQ(LegTurn::Placed, placed.turn);
    EXPECT_GE(Height(placed.leg.ankle), kMark - 0.05f);
    EXPECT_GE(Height(placed.leg.knee), 0.0f);
    // The same leg after a frame taken as a kept knee: ten frames over.
    Result last = kept;
    Leg previous = Correct(kneeBelow, kept).leg;
    float largestStep = 0;
    for (int frame = 1; frame <= 10; ++frame) {
        SCOPED_TRACE(frame);
        last = Correct(kneeBelow, last);
        EXPECT_NEAR(0.1f * static_cast<float>(frame), last.placedShare, 1e-5f);
        EXPECT_GE(Height(last.leg.ankle), kMark - 0.05f);
        largestStep = std::max(largestStep, Moved(previous, last.leg));
        previous = last.leg;
    }
    EXPECT_EQ(LegTurn::Placed, last.turn);
    EXPECT_LT(Moved(placed.leg, last.leg), 0.05f);
    EXPECT_LT(largestStep, 0.15f * Moved(kneeBelow, placed.leg));
}

// From frame to frame the shown leg goes toward the correction no further
// than the tracked joints moved, or kStepRW where they moved less; knee and
// ankle the same share of the way, so that the shin keeps within its
// length; an ankle the floor's mark rose above is lifted to it.
TEST(LegFloorCorrection, AShownLegStepsTowardItsCorrectionNoFurtherThanTheTrackedOne) {
    const Leg shown = Hanging(kThigh + kShin);
    const Vector3D<float> back(0, 0, 1);
    const Leg target{shown.hip, shown.knee + back * 100, shown.ankle + back * 400};
    const auto moved = [&](float by) {
        return Leg{shown.hip, shown.knee + kUp * by, shown.ankle + kUp * by};
    };
    const float step = LegFloorCorrection::kStepRW;
    struct Case {
        const char* what;
        Leg tracked;
        Leg target;
        // The share of the way from shown to target.
        float share;
    };
    const Leg near{shown.hip, shown.knee, shown.ankle + back * (step - 1)};
    for (const Case& c : {Case{"tracked still, the target near", shown, near, 1},
                          Case{"tracked still", shown, target, step / 400},
                          Case{"the tracked ankle moved less than the step", moved(-30), target, step / 400},
                          Case{"the tracked ankle moved 300 mm", moved(-300), target, 300.0f / 400},
                          Case{"the tracked leg moved further than the target is", moved(-500), target, 1}}) {
        SCOPED_TRACE(c.what);
        const Leg result = LegFloorCorrection::LimitStep(shown, shown, c.tracked, c.target, kFloor);
        EXPECT_EQ(c.target.hip, result.hip);
        ExpectNearPoint(shown.knee + (c.target.knee - shown.knee) * c.share, result.knee);
        ExpectNearPoint(shown.ankle + (c.target.ankle - shown.ankle) * c.share, result.ankle);
    }
    // The floor rose under a leg shown at the mark: its ankle is lifted.
    const Plane<float> risen(Vector3D<float>(0, 30, 0), kUp);
    const Leg atMark = moved(kMark);
    const Leg lifted = LegFloorCorrection::LimitStep(atMark, atMark, atMark, target, risen);
    EXPECT_NEAR(30 + kMark, Height(lifted.ankle), 0.05f);
}

// A tracked leg sinks fast through the floor, down on its knee, holds
// still, and stands up again: the kept knee's shin, turning about a knee
// that sinks, sweeps its ankle along an arc longer than the sinking, and
// the leg goes over to one placed anew once the knee goes through. Shown
// as the output shows it, no corrected joint moves further in a frame than
// the tracked one or kStepRW, the ankle never below the mark; held still,
// the correction is caught up; standing, the leg is the tracked one again.
TEST(LegFloorCorrection, TheCorrectionAddsNoJumpOfItsOwn) {
    const float standing = kThigh + kShin;
    std::vector<float> hips;
    for (float h = standing; h > 350; h -= 90) {
        hips.push_back(h);
    }
    hips.insert(hips.end(), 25, 350.0f);
    for (float h = 350; h < standing; h += 90) {
        hips.push_back(h);
    }
    hips.insert(hips.end(), 25, standing);
    Leg tracked = Hanging(standing);
    Leg shown = tracked;
    bool shownAsTracked = true;
    Result last;
    float largestTargetExcess = 0;
    Leg target = tracked;
    for (size_t frame = 0; frame < hips.size(); ++frame) {
        SCOPED_TRACE(frame);
        const Leg trackedBefore = tracked;
        const Leg targetBefore = target;
        tracked = Hanging(hips[frame]);
        last = Correct(tracked, last);
        target = last.turn == LegTurn::None ? tracked : last.leg;
        const float trackedKnee = Distance(trackedBefore.knee, tracked.knee);
        const float trackedAnkle = Distance(trackedBefore.ankle, tracked.ankle);
        largestTargetExcess =
            std::max({largestTargetExcess, Distance(targetBefore.knee, target.knee) - trackedKnee,
                      Distance(targetBefore.ankle, target.ankle) - trackedAnkle});
        if (last.turn == LegTurn::None && shownAsTracked) {
            shown = tracked;
            continue;
        }
        const Leg shownBefore = shown;
        shown = LegFloorCorrection::LimitStep(shownBefore, trackedBefore, tracked, target, kFloor);
        shownAsTracked = shown.knee == tracked.knee && shown.ankle == tracked.ankle;
        const float allowance = 0.01f;
        EXPECT_LE(Distance(shownBefore.knee, shown.knee),
                  std::max(trackedKnee, LegFloorCorrection::kStepRW) + allowance);
        EXPECT_LE(Distance(shownBefore.ankle, shown.ankle),
                  std::max(trackedAnkle, LegFloorCorrection::kStepRW) + allowance);
        EXPECT_GE(Height(shown.ankle), kMark - 0.05f);
        EXPECT_LE(Distance(shown.knee, shown.ankle), kShin + 0.05f);
        if (frame + 1 < hips.size() && hips[frame] == 350 && hips[frame + 1] != 350) {
            EXPECT_EQ(LegTurn::Placed, last.turn);
            EXPECT_LT(Moved(target, shown), 0.05f) << "held still, caught up";
        }
    }
    EXPECT_TRUE(shownAsTracked);
    EXPECT_EQ(0, Moved(tracked, shown));
    // Without the limit the correction would have jumped.
    EXPECT_GT(largestTargetExcess, 100.0f);
}

// A candidate that would pass through the other leg is taken only when no
// other reaches the mark.
TEST(LegFloorCorrection, ALegKeepsClearOfTheOtherOne) {
    const Leg leg = Hanging(kThigh + kShin + kMark - LegFloorCorrection::kFullPlacementRW);
    // The other leg lies along the floor behind this one's knee, where its
    // shin would bend back to.
    const Vector3D<float> knee = leg.knee;
    const Leg behind{Vector3D<float>(-100, kThigh + 100, 2500), knee + Vector3D<float>(0, -30, 200),
                     knee + Vector3D<float>(0, -30, 600)};
    EXPECT_FALSE(LegFloorCorrection::Clear(Correct(leg).leg, behind));
    const Result result = LegFloorCorrection::Correct(leg, behind, kFloor, kForward, nullptr, Result());
    EXPECT_TRUE(LegFloorCorrection::Clear(result.leg, behind));
    EXPECT_NEAR(kMark, Height(result.leg.ankle), 0.05f);
    // Walled in: the other leg's shin lies round the knee every way, and
    // the correction still brings the ankle up.
    const Leg around{knee + Vector3D<float>(0, 60, 0), knee + Vector3D<float>(0, -50, 0),
                     knee + Vector3D<float>(0, -50, 1)};
    const Result walled = LegFloorCorrection::Correct(leg, around, kFloor, kForward, nullptr, Result());
    EXPECT_NE(LegTurn::None, walled.turn);
    EXPECT_GE(Height(walled.leg.ankle), kMark - 0.05f);
}

// Measured legs: the ankle goes straight up to the mark, and the knee too
// where it went through the floor, so neither moves away from any true
// joint above the floor.
TEST(LegFloorCorrection, AMeasuredLegsAnkleIsLiftedStraightUp) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> spread(-600, 600);
    std::uniform_real_distribution<float> above(0, 600);
    for (int i = 0; i < 200; ++i) {
        const Vector3D<float> knee(spread(random), 100 + above(random), 2500 + spread(random));
        const Leg leg{knee + Vector3D<float>(0, 400, 0), knee,
                      Vector3D<float>(knee.x + spread(random) / 4, kMark - above(random), knee.z + spread(random) / 4)};
        const Result result = LegFloorCorrection::Lift(leg, kFloor);
        ASSERT_EQ(LegTurn::Lifted, result.turn);
        EXPECT_EQ(leg.knee, result.leg.knee);
        EXPECT_NEAR(kMark, Height(result.leg.ankle), 0.05f);
        EXPECT_EQ(leg.ankle.x, result.leg.ankle.x);
        EXPECT_EQ(leg.ankle.z, result.leg.ankle.z);
        const Vector3D<float> truth(spread(random), kMark + above(random), 2500 + spread(random));
        EXPECT_LE(Distance(result.leg.ankle, truth), Distance(leg.ankle, truth) + 1e-3f);
    }
    // Above the mark nothing moves; a knee through the floor is lifted too.
    EXPECT_EQ(LegTurn::None, LegFloorCorrection::Lift(Hanging(kThigh + kShin), kFloor).turn);
    const Leg deep = Hanging(kThigh - 100);
    const Result lifted = LegFloorCorrection::Lift(deep, kFloor);
    EXPECT_EQ(LegTurn::Lifted, lifted.turn);
    EXPECT_NEAR(kMark, Height(lifted.leg.knee), 0.05f);
    EXPECT_NEAR(kMark, Height(lifted.leg.ankle), 0.05f);
    EXPECT_EQ(deep.knee.z, lifted.leg.knee.z);
}

// Legs of no length, or with coordinates that are no numbers, give no
// coordinate that is none where the input had one.
TEST(LegFloorCorrection, LegsThatAreNoLegsGiveNoNonsense) {
    const float nan = std::nanf("");
    const Vector3D<float> p(0, -200, 2500);
    for (const Leg& leg : {Leg{p, p, p}, Leg{p, p + kUp, p - kUp * 300}, Leg{p, Vector3D<float>(nan, nan, nan), p},
                           Leg{Vector3D<float>(0, 400, nan), p + kUp * 100, p}}) {
        const Result result = Correct(leg);
        EXPECT_TRUE(result.turn == LegTurn::None || std::isfinite(result.leg.ankle.y));
    }
}

}  // namespace leg_floor_test
