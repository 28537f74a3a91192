// The correction of legs through the floor, on legs laid out by hand
// without depth: where it starts, how it grows from there, that it only
// ever turns bones, how it goes over from one way to the other between
// frames and steps from frame to frame, and the measured legs' lift.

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
constexpr float kFull = LegFloorCorrection::kFullCorrectionRW;
// Where a standing foot is shown, over the floor.
constexpr float kResting = 35;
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

void ExpectNearPoint(const Vector3D<float>& expected, const Vector3D<float>& actual, float within = 0.01f) {
    EXPECT_LT(Distance(expected, actual), within) << expected.x << " " << expected.y << " " << expected.z
                                                  << " against " << actual.x << " " << actual.y << " " << actual.z;
}

// The bones of `leg` as long as those of `lengths`, the hip where it was.
void ExpectLengthsOf(const Leg& lengths, const Leg& leg, float within = 0.05f) {
    EXPECT_NEAR(Distance(lengths.hip, lengths.knee), Distance(leg.hip, leg.knee), within) << "thigh";
    EXPECT_NEAR(Distance(lengths.knee, lengths.ankle), Distance(leg.knee, leg.ankle), within) << "shin";
}

Result Correct(const Leg& leg, const Result& previous = Result(), float resting = kResting) {
    return LegFloorCorrection::Correct(leg, Other(Height(leg.hip)), kFloor, kForward, nullptr, previous, resting);
}

// At the mark and above it nothing moves. Below it the knee stays where it
// stands above the floor and the shin turns about it, back (the way a knee
// bends, without the depth's say), keeping its length: the ankle comes to
// the mark at first and, as it sinks past it, rises to where a standing
// foot is shown, there from a sink of kFullCorrectionRW on.
TEST(LegFloorCorrection, AnAnkleThroughTheFloorComesUpByATurnOfItsShin) {
    for (float hipHeight : {kThigh + kShin + kMark, kThigh + kShin + kMark + 1, kThigh + kShin}) {
        const Leg leg = Hanging(hipHeight);
        const Result result = Correct(leg);
        EXPECT_EQ(LegTurn::None, result.turn) << hipHeight;
        EXPECT_EQ(0, Moved(leg, result.leg)) << hipHeight;
    }
    float lastHeight = kMark;
    for (float sunk : {1.0f, 20.0f, 40.0f, kFull, 150.0f, 430.0f}) {
        SCOPED_TRACE(sunk);
        const Leg leg = Hanging(kThigh + kShin + kMark - sunk);
        const Result result = Correct(leg);
        EXPECT_EQ(LegTurn::Shin, result.turn);
        EXPECT_EQ(leg.hip, result.leg.hip);
        EXPECT_EQ(leg.knee, result.leg.knee);
        ExpectLengthsOf(leg, result.leg);
        EXPECT_GT(result.leg.ankle.z, leg.ankle.z) << "the ankle goes back";
        const float height = Height(result.leg.ankle);
        EXPECT_GE(height, lastHeight - 0.05f);
        lastHeight = height;
        if (sunk >= kFull) {
            EXPECT_NEAR(kResting, height, 0.05f);
        } else {
            EXPECT_GE(height, kMark - 0.05f);
            EXPECT_LT(height, kResting);
        }
    }
    // A standing foot shown below the mark: the ankle stops at the mark.
    EXPECT_NEAR(kMark, Height(Correct(Hanging(200), Result(), kMark - 30).leg.ankle), 0.05f);
}

// The shin turns about the knee only toward the way it is given: where no
// turn that way brings the ankle up to the height asked (a shin lying along
// that way, or one leaning so far to the side that turning it forward or
// back cannot lift its end so high) there is no such turn, though a turn
// straight up would reach; the kept knee's candidates round the body would
// otherwise count a shin turned up as one turned their way.
TEST(LegFloorCorrection, AShinTurnsOnlyTowardItsWay) {
    const Vector3D<float> back = kForward * -1.0f;
    const Vector3D<float> knee(100, 100, 2500);
    // 75 degrees from straight down, toward the person's side.
    const float lean = 75 * 3.14159265f / 180;
    const Vector3D<float> sideways(std::sin(lean), -std::cos(lean), 0);
    const struct {
        const char* what;
        Vector3D<float> shin;
        Vector3D<float> toward;
        float height;
        bool turns;
    } cases[] = {
        {"hanging, turned back", kUp * -1.0f, back, kResting, true},
        {"hanging, turned forward", kUp * -1.0f, kForward, kResting, true},
        {"lying back along the floor, turned back", back, back, 250, false},
        {"leaning to the side, turned forward higher than that way reaches", sideways, kForward, 250, false},
        {"leaning to the side, turned forward within that way's reach", sideways, kForward, 150, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Leg leg{knee + kUp * kThigh, knee, knee + c.shin * kShin};
        Leg turned = leg;
        const bool turns = LegFloorCorrection::TurnShin(leg, kFloor, c.toward, c.height, turned);
        EXPECT_EQ(c.turns, turns);
        if (!turns || !c.turns) continue;
        EXPECT_EQ(leg.hip, turned.hip);
        EXPECT_EQ(leg.knee, turned.knee);
        ExpectLengthsOf(leg, turned);
        EXPECT_NEAR(c.height, Height(turned.ankle), 0.05f);
        // Turned in the plane of the shin and its way, toward that way.
        EXPECT_GT((turned.ankle - leg.ankle).Dot(c.toward), 1.0f);
        EXPECT_NEAR(0, (turned.ankle - knee).Dot(c.shin.Cross(c.toward).Normalized()), 0.05f);
    }
}

// The correction grows from nothing at the mark: a quarter of a millimetre
// through the floor moves the ankle little more than the least turn that
// lifts it that far, and as the leg sinks on through the ramp and past it
// no frame moves it far. A leg whose knee stays above the floor, and one
// whose knee went through it too (placed anew).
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
        for (int step = 1; step <= 600; ++step) {
            const float sunk = 0.25f * static_cast<float>(step);
            const Leg input = leg(sunk);
            // Each frame goes on from the last, as the tracker's do.
            last = Correct(input, last);
            const Leg& output = last.leg;
            ExpectLengthsOf(input, output);
            if (step == 1) {
                // A turn of a shin that lifts its ankle by d swings it about
                // sqrt(2 d shin) along the floor.
                EXPECT_LT(Moved(input, output), std::sqrt(2 * sunk * kShin) + 2) << "0.25 mm through the floor";
            }
            EXPECT_GE(Height(output.ankle), kMark - 0.05f) << sunk;
            if (step > 1) {
                largestStep = std::max(largestStep, Moved(previous, output));
            }
            previous = output;
        }
        // The input moves 0.25 mm a step: a change of way (at the ramp, a
        // tenth a frame) moves the output a few centimetres at most.
        EXPECT_LT(largestStep, 40.0f);
    }
}

// Placed anew, the leg is the squat's: the ankle at the height asked for,
// between below the knee and below the hip, the knee ahead, the bones their
// lengths; a hip that sank below the thigh's reach stands the thigh up and
// the shin reaches forward to the floor.
TEST(LegFloorCorrection, ALegPlacedAnewStandsLikeASquat) {
    for (float hipHeight : {290.0f, 500.0f, 700.0f, 60.0f}) {
        SCOPED_TRACE(hipHeight);
        const Leg leg = Hanging(hipHeight);
        for (float back : {0.25f, LegFloorCorrection::kAnkleBackShare, 0.75f}) {
            Leg placed;
            ASSERT_TRUE(LegFloorCorrection::PlaceLeg(leg, kFloor, kForward, back, kResting, placed));
            ExpectLengthsOf(leg, placed, 0.1f);
            EXPECT_GE(Height(placed.knee), Height(placed.ankle));
            if (hipHeight + kThigh >= kShin + kResting) {
                EXPECT_LT(placed.knee.z, leg.hip.z - 1) << "the knee ahead of the hip";
                EXPECT_NEAR(kResting, Height(placed.ankle), 0.1f);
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
    EXPECT_FALSE(LegFloorCorrection::PlaceLeg(Hanging(kThigh + kShin + 200), kFloor, kForward, 0.5f, kResting, placed));
}

// Whatever the leg, the way it was taken last frame and where a standing
// foot is shown, the correction only turns bones: the thigh and shin keep
// their lengths (a measured bone gives a twentieth, or down to the standing
// one's length where it was measured longer), the hip stays, and the ankle
// ends at or above the mark. The same for a measured leg's lift, for the
// step limit and for legs turned part of the way toward another.
TEST(LegFloorCorrection, CorrectedLegsKeepTheirBonesLengths) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_real_distribution<float> share(0, 1);
    const auto direction = [&](float down) {
        return (Vector3D<float>(unit(random), -down - std::fabs(unit(random)), unit(random))).Normalized();
    };
    const auto randomLeg = [&]() {
        const Vector3D<float> hip(unit(random) * 300, 250 + 700 * share(random), 2500 + unit(random) * 300);
        const Vector3D<float> knee = hip + direction(0.3f) * (kThigh * (0.8f + 0.4f * share(random)));
        return Leg{hip, knee, knee + direction(0.1f) * (kShin * (0.8f + 0.4f * share(random)))};
    };
    int corrected = 0;
    for (int i = 0; i < 2000; ++i) {
        SCOPED_TRACE(i);
        const Leg leg = randomLeg();
        Result previous;
        previous.turn = i % 3 == 0 ? LegTurn::None : (i % 3 == 1 ? LegTurn::Shin : LegTurn::Placed);
        previous.placedShare = previous.turn == LegTurn::None ? 0 : share(random);
        previous.placeAnew = share(random) < 0.5f;
        const float resting = -60 + 160 * share(random);
        const Result result = Correct(leg, previous, resting);
        const Result lifted = LegFloorCorrection::Lift(leg, kFloor, kForward, resting);
        // The person's standing bones, which the measured ones may be
        // longer or shorter than.
        const LegFloorCorrection::Lengths standing{kThigh, kShin};
        const Result liftedNearer = LegFloorCorrection::Lift(leg, kFloor, kForward, resting, nullptr, standing);
        // A measured bone gives a twentieth of its length at most, and one
        // measured longer than the standing ones down to their length:
        // nearer the person's length, never further from it than a
        // twentieth.
        const auto expectBonesGiveATwentieth = [&](const Result& r, float thigh, float shin) {
            const float thighBefore = Distance(leg.hip, leg.knee);
            const float shinBefore = Distance(leg.knee, leg.ankle);
            EXPECT_LE(Distance(r.leg.hip, r.leg.knee), thighBefore + 0.05f);
            EXPECT_GE(Distance(r.leg.hip, r.leg.knee), std::min(0.95f * thighBefore, thigh) - 0.05f);
            EXPECT_LE(Distance(r.leg.knee, r.leg.ankle), shinBefore + 0.05f);
            EXPECT_GE(Distance(r.leg.knee, r.leg.ankle), std::min(0.95f * shinBefore, shin) - 0.05f);
        };
        expectBonesGiveATwentieth(liftedNearer, kThigh, kShin);
        expectBonesGiveATwentieth(lifted, HUGE_VALF, HUGE_VALF);
        for (const Result* r : {&result, &lifted, &liftedNearer}) {
            EXPECT_EQ(leg.hip, r->leg.hip);
            if (r == &result) {
                ExpectLengthsOf(leg, r->leg);
            }
            if (r->turn != LegTurn::None) {
                ++corrected;
                EXPECT_GE(Height(r->leg.ankle), kMark - 0.05f);
            }
        }
        // Last frame's shown leg, stepped toward this frame's correction:
        // this frame's lengths.
        const Leg shown = randomLeg();
        const Leg stepped = LegFloorCorrection::LimitStep(shown, shown, shown, result.leg, kFloor, kForward);
        ExpectLengthsOf(leg, stepped);
        EXPECT_EQ(leg.hip, stepped.hip);
        const Leg mixed = LegFloorCorrection::Mix(shown, result.leg, share(random), leg.hip, leg);
        ExpectLengthsOf(leg, mixed);
    }
    EXPECT_GT(corrected, 1000) << "the legs go through the floor often enough to tell";
}

// Without the depth's say, a knee above the floor is kept: the least
// correction. A leg that was going over to one placed anew goes back, a
// tenth of the way a frame, unless enough of the placed leg is seen. A knee
// that went through the floor is no knee to keep: its leg goes over to the
// one placed anew a tenth of the way a frame, turning its bones (its knee
// stays a thigh from the hip throughout).
TEST(LegFloorCorrection, ALegGoesOverFromOneWayToTheOtherOverFrames) {
    const Leg kneeAbove = Hanging(kThigh + kShin + kMark - 300);
    const Result kept = Correct(kneeAbove);
    EXPECT_EQ(LegTurn::Shin, kept.turn);
    EXPECT_EQ(0, kept.placedShare);
    Result goingOver;
    goingOver.turn = LegTurn::Placed;
    goingOver.placedShare = 0.5f;
    goingOver.placeAnew = true;
    const Result back = Correct(kneeAbove, goingOver);
    EXPECT_FALSE(back.placeAnew);
    EXPECT_NEAR(0.4f, back.placedShare, 1e-6f);
    EXPECT_EQ(LegTurn::Shin, back.turn);

    const Leg kneeBelow = Hanging(300);
    const Result placed = Correct(kneeBelow);
    EXPECT_EQ(LegTurn::Placed, placed.turn);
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
        ExpectLengthsOf(kneeBelow, last.leg);
        largestStep = std::max(largestStep, Moved(previous, last.leg));
        previous = last.leg;
    }
    EXPECT_EQ(LegTurn::Placed, last.turn);
    EXPECT_LT(Moved(placed.leg, last.leg), 0.05f);
    EXPECT_LT(largestStep, 0.25f * Moved(kneeBelow, placed.leg));
}

// A leg the depth calls to be placed anew (here a knee that went through
// the floor) is the squat's whole once its ankle sank 50 mm past the mark,
// its ankle where a standing foot is shown: the tracker's hanging legs sink
// from 80 mm, and a leg taken only a share of the way is a squat given
// away.
TEST(LegFloorCorrection, ALegPlacedAnewIsTakenWholeSoonPastTheMark) {
    for (float sunk : {50.0f, 100.0f, 400.0f}) {
        SCOPED_TRACE(sunk);
        // The thigh straight down to a knee 200 mm below the ankle, the shin
        // rising forward from it.
        const float rise = 200;
        const Vector3D<float> knee(100, kMark - sunk - rise, 2500);
        const Leg leg{knee + kUp * kThigh, knee,
                      knee + Vector3D<float>(0, rise, -std::sqrt(kShin * kShin - rise * rise))};
        const Result result = Correct(leg);
        Leg whole;
        ASSERT_TRUE(LegFloorCorrection::PlaceLeg(leg, kFloor, kForward, LegFloorCorrection::kAnkleBackShare, kResting,
                                                 whole));
        EXPECT_EQ(LegTurn::Placed, result.turn);
        ExpectNearPoint(whole.knee, result.leg.knee, 0.1f);
        ExpectNearPoint(whole.ankle, result.leg.ankle, 0.1f);
    }
}

// From frame to frame the shown leg turns toward the correction, its knee
// and ankle moving no further than the tracked joints moved, or kStepRW
// where they moved less, at their lengths: a knee the correction keeps
// where the tracker has it stays, only its shin turning; otherwise the
// ankle comes straight on; an ankle the floor's mark rose above is turned
// up to it.
TEST(LegFloorCorrection, AShownLegStepsTowardItsCorrectionNoFurtherThanTheTrackedOne) {
    const Leg shown = Hanging(kThigh + kShin);
    Leg target = shown;
    ASSERT_TRUE(LegFloorCorrection::TurnShin(shown, kFloor, kForward * -1.0f, 100, target));
    const auto moved = [&](float by) {
        return Leg{shown.hip, shown.knee + kUp * by, shown.ankle + kUp * by};
    };
    const float step = LegFloorCorrection::kStepRW;
    struct Case {
        const char* what;
        Leg tracked;
        // How far the ankle may step.
        float allowed;
    };
    const float whole = Distance(shown.ankle, target.ankle);
    ASSERT_GT(whole, 250.0f);
    for (const Case& c : {Case{"tracked still", shown, step},
                          Case{"the tracked ankle moved less than the step", moved(-30), step},
                          Case{"the tracked ankle moved 200 mm", moved(-200), 200},
                          Case{"the tracked ankle moved further than the target is", moved(-400), whole}}) {
        SCOPED_TRACE(c.what);
        const Leg result = LegFloorCorrection::LimitStep(shown, shown, c.tracked, target, kFloor, kForward);
        EXPECT_EQ(target.hip, result.hip);
        ExpectLengthsOf(target, result);
        // As far as allowed: the ankle or the knee (which bends a little as
        // the ankle comes nearer the hip) at its bound.
        const float ankleStep = Distance(shown.ankle, result.ankle);
        const float kneeStep = Distance(shown.knee, result.knee);
        const float bound = std::max(step, Distance(shown.knee, c.tracked.knee));
        EXPECT_LE(ankleStep, c.allowed + 0.1f);
        EXPECT_LE(kneeStep, bound + 0.1f);
        EXPECT_TRUE(std::fabs(ankleStep - c.allowed) < 0.1f || std::fabs(kneeStep - bound) < 0.1f)
            << ankleStep << " " << kneeStep;
        if (c.tracked.knee == target.knee) {
            // The knee kept where the target keeps the tracked one, the shin
            // turned about it.
            ExpectNearPoint(target.knee, result.knee);
        } else {
            // The ankle on the straight way from the shown one to the
            // target's.
            const Vector3D<float> way = (target.ankle - shown.ankle).Normalized();
            EXPECT_NEAR(0, (result.ankle - shown.ankle).Cross(way).Magnitude(), 0.1f);
        }
    }
    // Near enough: the target itself.
    const Leg close = LegFloorCorrection::Mix(shown, target, 0.05f, shown.hip, shown);
    ASSERT_LT(Distance(shown.ankle, close.ankle), step);
    EXPECT_EQ(close.ankle, LegFloorCorrection::LimitStep(shown, shown, shown, close, kFloor, kForward).ankle);
    // The floor rose under a leg shown at the mark: its ankle comes up.
    const Plane<float> risen(Vector3D<float>(0, 30, 0), kUp);
    const Leg atMark = Hanging(kThigh + kShin + kMark);
    const Leg lifted = LegFloorCorrection::LimitStep(atMark, atMark, atMark, atMark, risen, kForward);
    EXPECT_NEAR(30 + kMark, Height(lifted.ankle), 0.05f);
    ExpectLengthsOf(atMark, lifted);
}

// A leg shown with its shin turned back about the kept knee; in the next
// frame the tracked hips sink 60 mm and the thigh leans forward, and the
// correction keeps the new knee and turns the shin forward, out of one
// step's reach. The knee follows the tracked one and only the shin is held
// back: bending the knee off it to ease the ankle's way shows a knee the
// tracker never had.
TEST(LegFloorCorrection, AKeptKneeFollowsTheTrackedOneUnderTheStepLimit) {
    const Leg trackedBefore = Hanging(kThigh + kShin + kMark - 20);
    Leg shown = trackedBefore;
    ASSERT_TRUE(LegFloorCorrection::TurnShin(trackedBefore, kFloor, kForward * -1.0f, kResting, shown));
    Leg tracked = Hanging(kThigh + kShin + kMark - 80);
    const Vector3D<float> lean = kForward * std::sin(0.25f) - kUp * std::cos(0.25f);
    tracked.knee = tracked.hip + lean * kThigh;
    tracked.ankle = tracked.knee - kUp * kShin;
    Leg target = tracked;
    ASSERT_TRUE(LegFloorCorrection::TurnShin(tracked, kFloor, kForward, kResting, target));
    const float kneeBound = std::max(Distance(trackedBefore.knee, tracked.knee), LegFloorCorrection::kStepRW);
    const float ankleBound = std::max(Distance(trackedBefore.ankle, tracked.ankle), LegFloorCorrection::kStepRW);
    ASSERT_GT(Distance(shown.ankle, target.ankle), 3 * ankleBound);
    const Leg result = LegFloorCorrection::LimitStep(shown, trackedBefore, tracked, target, kFloor, kForward);
    ExpectNearPoint(tracked.knee, result.knee);
    EXPECT_LE(Distance(shown.knee, result.knee), kneeBound + 0.1f);
    EXPECT_NEAR(ankleBound, Distance(shown.ankle, result.ankle), 0.1f) << "as far as the step allows";
    EXPECT_GE(Height(result.ankle), kMark - 0.05f);
    ExpectLengthsOf(tracked, result);
}

// Two frames of a deep squat stepping sideways (camera space, mm): the
// tracked hips move 77 mm, down and toward the camera, while the knee
// moves 74, so that even the shown leg's feet kept where they were step
// its knee a little too far. The foot, which could move
// its own step, still comes on toward the correction: held where it was,
// it lagged frames behind the hips.
TEST(LegFloorCorrection, AFootComesOnWhileTheHipsJump) {
    const Plane<float> floor(Vector3D<float>(0, -1053.682f, 586.164f), Vector3D<float>(0, 0.996f, -0.089f));
    const Vector3D<float> forward(0.011f, -0.089f, -0.996f);
    const Leg shown{{-367.701f, -474.527f, 2850.677f},
                    {-488.740f, -855.639f, 2637.879f},
                    {-461.069f, -872.277f, 2203.532f}};
    const Leg trackedBefore{shown.hip, {-491.177f, -855.809f, 2639.592f}, {-611.663f, -1100.900f, 2300.308f}};
    const Leg tracked{{-352.904f, -525.106f, 2794.333f},
                      {-482.276f, -928.689f, 2634.448f},
                      {-629.923f, -1198.959f, 2326.464f}};
    const Leg target{tracked.hip, {-550.165f, -917.138f, 2682.179f}, {-366.839f, -786.233f, 2309.412f}};
    const float kneeBound = std::max(Distance(trackedBefore.knee, tracked.knee), LegFloorCorrection::kStepRW);
    const float ankleBound = std::max(Distance(trackedBefore.ankle, tracked.ankle), LegFloorCorrection::kStepRW);
    const Leg footKept = LegFloorCorrection::Mix(shown, target, 0, target.hip, target);
    ASSERT_GT(Distance(shown.knee, footKept.knee), kneeBound);
    const Leg result = LegFloorCorrection::LimitStep(shown, trackedBefore, tracked, target, floor, forward);
    EXPECT_LE(Distance(shown.knee, result.knee), Distance(shown.knee, footKept.knee) + 0.1f);
    EXPECT_LE(Distance(shown.ankle, result.ankle), ankleBound + 0.1f);
    EXPECT_LT(Distance(result.ankle, target.ankle), Distance(shown.ankle, target.ankle) - 0.5f * ankleBound);
    EXPECT_GE((result.ankle - floor.m_point).Dot(floor.m_normal), kMark - 0.05f);
    ExpectLengthsOf(target, result);
}

// A leg shown with its shin turned back about the kept knee, the ankle at
// the mark; in the next frame the tracked hips sink a little and the
// correction now calls for a leg placed anew, far out of one step's reach.
// The step taken toward it, carried down with the hips, leaves the ankle
// below the mark: the shin turns up the few millimetres, and the knee
// keeps within its step, where going on toward the placed leg until its
// ankle is up would swing the knee a hand's breadth.
TEST(LegFloorCorrection, TheFloorComesFirstByTheLeastMove) {
    const float hip = kThigh + kShin + kMark - 60;
    const Leg trackedBefore = Hanging(hip);
    Leg shown;
    ASSERT_TRUE(LegFloorCorrection::TurnShin(trackedBefore, kFloor, kForward * -1.0f, kMark, shown));
    for (float sink : {10.0f, 20.0f, 40.0f}) {
        SCOPED_TRACE(sink);
        const Leg tracked = Hanging(hip - sink);
        Leg target;
        ASSERT_TRUE(LegFloorCorrection::PlaceLeg(tracked, kFloor, kForward, LegFloorCorrection::kAnkleBackShare,
                                                 kResting, target));
        const float bound = std::max(sink, LegFloorCorrection::kStepRW);
        ASSERT_GT(Distance(shown.knee, target.knee), 3 * bound);
        const Leg result = LegFloorCorrection::LimitStep(shown, trackedBefore, tracked, target, kFloor, kForward);
        EXPECT_GE(Height(result.ankle), kMark - 0.05f);
        EXPECT_LE(Distance(shown.knee, result.knee), bound + 0.1f);
        EXPECT_LE(Distance(shown.ankle, result.ankle), bound + 0.1f);
        ExpectLengthsOf(target, result);
    }
}

// The tracker measures the bones afresh in every frame. Where it makes
// them much shorter, the shown leg takes the new lengths along its own
// bones: bending its knee about a foot kept in place would throw the knee
// further than the tracked one moved. The legs of two frames of a squat
// (camera space, mm), where the tracker shortened the thigh by an eighth
// and the shin by two fifths and its ankle came back above the floor,
// while the leg was shown placed as in a squat; going back to the tracked
// leg, whose knee the bones turned one by one would follow, and placed
// anew again, where only the shown bones' own directions keep the knee
// within its step.
TEST(LegFloorCorrection, AShownLegTakesNewBoneLengthsWithoutAJump) {
    const Plane<float> floor(Vector3D<float>(0, -1055.283f, 586.164f), Vector3D<float>(0, 0.996f, -0.088f));
    const Vector3D<float> forward = floor.m_normal.Cross(Vector3D<float>(1, 0, 0));
    const Leg trackedBefore{{-129.230f, -406.670f, 2820.959f},
                            {-124.533f, -617.697f, 2418.070f},
                            {-170.796f, -1039.097f, 2310.606f}};
    const Leg shown{trackedBefore.hip, {-95.776f, -398.085f, 2367.438f}, {-156.930f, -830.666f, 2347.427f}};
    const Leg tracked{{-130.863f, -422.285f, 2822.133f},
                      {-131.539f, -666.376f, 2507.586f},
                      {-142.857f, -869.876f, 2347.338f}};
    ASSERT_LT(Distance(tracked.knee, tracked.ankle), 0.65f * Distance(trackedBefore.knee, trackedBefore.ankle));
    const float kneeBound = std::max(Distance(trackedBefore.knee, tracked.knee), LegFloorCorrection::kStepRW);
    const float ankleBound = std::max(Distance(trackedBefore.ankle, tracked.ankle), LegFloorCorrection::kStepRW);
    Leg placed;
    ASSERT_TRUE(
        LegFloorCorrection::PlaceLeg(tracked, floor, forward, LegFloorCorrection::kAnkleBackShare, 115, placed));
    struct Case {
        const char* what;
        Leg target;
    };
    for (const Case& c : {Case{"going back to the tracked leg", tracked}, Case{"placed anew again", placed}}) {
        SCOPED_TRACE(c.what);
        const Leg result = LegFloorCorrection::LimitStep(shown, trackedBefore, tracked, c.target, floor, forward);
        ASSERT_GT(Distance(shown.knee, c.target.knee), kneeBound) << "out of one step's reach";
        EXPECT_LE(Distance(shown.knee, result.knee), kneeBound + 0.1f);
        EXPECT_LE(Distance(shown.ankle, result.ankle), ankleBound + 0.1f);
        ExpectLengthsOf(tracked, result);
    }
}

// A tracked leg sinks fast through the floor, down on its knee, holds
// still, and stands up again: the kept knee's shin, turning about a knee
// that sinks, sweeps its ankle along an arc longer than the sinking, and
// the leg goes over to one placed anew once the knee goes through. Shown
// as the output shows it, no corrected joint moves further in a frame than
// the tracked one or kStepRW, but where the floor comes first (the ankle
// turned up to the mark: a straight shin whose knee sinks sweeps its ankle
// further than it sank); the ankle never below the mark, the bones their
// lengths; held still, the correction is caught up; standing, the leg is
// the tracked one again.
TEST(LegFloorCorrection, TheCorrectionAddsNoJumpOfItsOwn) {
    const float standing = kThigh + kShin;
    std::vector<float> hips;
    for (float h = standing; h > 350; h -= 90) {
        hips.push_back(h);
    }
    const int sinking = static_cast<int>(hips.size()) - 1;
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
    int floorFirst = 0;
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
        shown = LegFloorCorrection::LimitStep(shownBefore, trackedBefore, tracked, target, kFloor, kForward);
        shownAsTracked = shown.knee == tracked.knee && shown.ankle == tracked.ankle;
        const float allowance = 0.05f;
        if (std::fabs(Height(shown.ankle) - kMark) > allowance) {
            EXPECT_LE(Distance(shownBefore.knee, shown.knee),
                      std::max(trackedKnee, LegFloorCorrection::kStepRW) + allowance);
            EXPECT_LE(Distance(shownBefore.ankle, shown.ankle),
                      std::max(trackedAnkle, LegFloorCorrection::kStepRW) + allowance);
        } else {
            ++floorFirst;
        }
        EXPECT_GE(Height(shown.ankle), kMark - 0.05f);
        ExpectLengthsOf(tracked, shown);
        if (frame + 1 < hips.size() && hips[frame] == 350 && hips[frame + 1] != 350) {
            EXPECT_EQ(LegTurn::Placed, last.turn);
            EXPECT_LT(Moved(target, shown), 0.05f) << "held still, caught up";
        }
    }
    EXPECT_TRUE(shownAsTracked);
    EXPECT_EQ(0, Moved(tracked, shown));
    EXPECT_LE(floorFirst, sinking) << "the floor comes first only while the leg sinks";
    // Without the limit the correction would have jumped.
    EXPECT_GT(largestTargetExcess, 100.0f);
}

// A candidate that would pass through the other leg is taken only when no
// other reaches the floor.
TEST(LegFloorCorrection, ALegKeepsClearOfTheOtherOne) {
    const Leg leg = Hanging(kThigh + kShin + kMark - 400);
    // The other leg lies along the floor behind this one's knee, where its
    // shin would bend back to.
    const Vector3D<float> knee = leg.knee;
    const Leg behind{Vector3D<float>(-100, kThigh + 100, 2500), knee + Vector3D<float>(0, -30, 200),
                     knee + Vector3D<float>(0, -30, 600)};
    EXPECT_FALSE(LegFloorCorrection::Clear(Correct(leg).leg, behind));
    const Result result = LegFloorCorrection::Correct(leg, behind, kFloor, kForward, nullptr, Result(), kResting);
    EXPECT_TRUE(LegFloorCorrection::Clear(result.leg, behind));
    EXPECT_NEAR(kResting, Height(result.leg.ankle), 0.05f);
    // Walled in: the other leg's shin lies round the knee every way, and
    // the correction still brings the ankle up.
    const Leg around{knee + Vector3D<float>(0, 60, 0), knee + Vector3D<float>(0, -50, 0),
                     knee + Vector3D<float>(0, -50, 1)};
    const Result walled = LegFloorCorrection::Correct(leg, around, kFloor, kForward, nullptr, Result(), kResting);
    EXPECT_NE(LegTurn::None, walled.turn);
    EXPECT_GE(Height(walled.leg.ankle), kMark - 0.05f);
}

// A turned shin keeps its foot on its own side of the other foot, a few
// centimetres clear across the body, and where the depth sees the tracked
// feet well apart in front and behind, in the same order: without the
// depth's say a foot swung across or past the other one crosses the legs,
// which a torso taken a few degrees off makes likelier still.
TEST(LegFloorCorrection, AFootKeepsItsSideOfTheOtherOne) {
    const Leg leg = Hanging(kThigh + kShin + kMark - 400);
    // The camera at the origin looks along +z: the other foot lies where
    // this shin bent back would put its foot, a little inside it.
    const Vector3D<float> behind = leg.knee + Vector3D<float>(-60, -200, kShin - 40);
    const Leg besideTheKnee{Vector3D<float>(-100, leg.hip.y, 2500), behind + Vector3D<float>(0, 300, -200), behind};
    const Result beside =
        LegFloorCorrection::Correct(leg, besideTheKnee, kFloor, kForward, nullptr, Result(), kResting);
    EXPECT_EQ(LegTurn::Shin, beside.turn);
    EXPECT_GE(beside.leg.ankle.x - behind.x, LegFloorCorrection::kLegsApartRW) << "outward, clear of the other foot";
    ExpectLengthsOf(leg, beside.leg);
    // The other foot well behind this one, and the tracked legs so: this
    // shin turns forward rather than past it.
    const Leg farBack{Vector3D<float>(-100, leg.hip.y, 2500), Vector3D<float>(-100, 0, 2800),
                      Vector3D<float>(-100, -20, 2850)};
    const Result before = LegFloorCorrection::Correct(leg, farBack, kFloor, kForward, nullptr, Result(), kResting);
    EXPECT_LT(before.leg.ankle.z, farBack.ankle.z);
    ExpectLengthsOf(leg, before.leg);
}

// Measured legs: the knee that went through the floor comes up to the
// mark, and the ankle as far up as a kept knee's would: each straight up
// while its bone gives no more than a twentieth of its length (a measured
// bone varies more from frame to frame), then by the least turn. Lifting
// both joints straight up would leave a shin of nothing.
TEST(LegFloorCorrection, AMeasuredLegIsTurnedUpKeepingItsLengths) {
    // Above the mark nothing moves.
    EXPECT_EQ(LegTurn::None, LegFloorCorrection::Lift(Hanging(kThigh + kShin), kFloor, kForward, kResting).turn);
    // A shin leaning back a little, its ankle 10 mm below the mark: lifted
    // straight up, a little shorter.
    const Vector3D<float> shin = Vector3D<float>(0, -355, 200).Normalized() * kShin;
    const Vector3D<float> knee(100, kMark - 10 - shin.y, 2500);
    const Leg shallow{knee + kUp * kThigh, knee, knee + shin};
    ASSERT_NEAR(kMark - 10, Height(shallow.ankle), 0.01f);
    const Result up = LegFloorCorrection::Lift(shallow, kFloor, kForward, -200);
    EXPECT_EQ(shallow.knee, up.leg.knee);
    EXPECT_NEAR(kMark, Height(up.leg.ankle), 0.05f);
    EXPECT_NEAR(shallow.ankle.z, up.leg.ankle.z, 0.05f);
    EXPECT_GT(Distance(up.leg.knee, up.leg.ankle), 0.95f * kShin);
    for (float hipHeight : {kThigh + kShin - 300, kThigh + 100, kThigh - 100, 200.0f}) {
        SCOPED_TRACE(hipHeight);
        const Leg leg = Hanging(hipHeight);
        const Result lifted = LegFloorCorrection::Lift(leg, kFloor, kForward, kResting);
        EXPECT_EQ(LegTurn::Lifted, lifted.turn);
        EXPECT_NEAR(0.95f * kShin, Distance(lifted.leg.knee, lifted.leg.ankle), 0.05f);
        EXPECT_NEAR(kResting, Height(lifted.leg.ankle), 0.05f);
        if (Height(leg.knee) >= kMark) {
            EXPECT_EQ(leg.knee, lifted.leg.knee);
        } else {
            // The thigh too comes straight up as far as it gives.
            EXPECT_NEAR(kMark, Height(lifted.leg.knee), 0.05f);
            EXPECT_NEAR(0.95f * kThigh, Distance(lifted.leg.hip, lifted.leg.knee), 0.05f);
        }
    }
}

// A bone the estimator measured far longer than the same tracker's
// standing ones comes up straight, shortening toward their length, as far
// as that takes it (then turned the way it leans, back here): swung about
// its root at its measured length, its end would sweep along the floor.
// Coming straight up, its ankle rises to where standing feet are as soon
// as a model leg's does.
TEST(LegFloorCorrection, AMeasuredBoneLongerThanStandingOnesComesStraightUp) {
    // A thigh half as long again, its knee 170 mm through the floor.
    const Vector3D<float> hip(100, 500, 2500);
    const Vector3D<float> thigh = Vector3D<float>(0, -1, -0.2f).Normalized() * (1.5f * kThigh);
    const Leg through{hip, hip + thigh, hip + thigh + Vector3D<float>(0, 0, kShin)};
    ASSERT_LT(Height(through.knee), -150);
    const Result knee = LegFloorCorrection::Lift(through, kFloor, kForward, kResting, nullptr, {kThigh, kShin});
    EXPECT_NEAR(kMark, Height(knee.leg.knee), 0.05f);
    EXPECT_NEAR(through.knee.x, knee.leg.knee.x, 0.05f);
    EXPECT_NEAR(through.knee.z, knee.leg.knee.z, 0.05f);
    EXPECT_GT(Distance(knee.leg.hip, knee.leg.knee), kThigh);
    EXPECT_NEAR(kShin, Distance(knee.leg.knee, knee.leg.ankle), 0.05f);

    // A shin four fifths as long again.
    const Vector3D<float> shin = Vector3D<float>(0, -1, 0.2f).Normalized() * (1.8f * kShin);
    for (float kneeHeight : {520.0f, 300.0f}) {
        SCOPED_TRACE(kneeHeight);
        const Vector3D<float> knee(100, kneeHeight, 2500);
        const Leg leg{knee + kUp * kThigh, knee, knee + shin};
        const Result swung = LegFloorCorrection::Lift(leg, kFloor, kForward, kResting);
        const Result lifted = LegFloorCorrection::Lift(leg, kFloor, kForward, kResting, nullptr, {kThigh, kShin});
        EXPECT_EQ(leg.knee, lifted.leg.knee);
        EXPECT_NEAR(kResting, Height(lifted.leg.ankle), 0.05f);
        EXPECT_NEAR(leg.ankle.x, lifted.leg.ankle.x, 0.05f);
        const float lengthNow = Distance(lifted.leg.knee, lifted.leg.ankle);
        EXPECT_GE(lengthNow, kShin - 0.05f);
        EXPECT_LT(lengthNow, Distance(leg.knee, leg.ankle));
        if (kneeHeight == 520) {
            EXPECT_NEAR(leg.ankle.z, lifted.leg.ankle.z, 0.05f);
        } else {
            EXPECT_NEAR(kShin, lengthNow, 0.05f);
            EXPECT_GT(lifted.leg.ankle.z, leg.ankle.z);
        }
        const auto alongFloor = [&](const Result& r) {
            return std::hypot(r.leg.ankle.x - leg.ankle.x, r.leg.ankle.z - leg.ankle.z);
        };
        EXPECT_LT(alongFloor(lifted) + 200, alongFloor(swung));
    }
    // Straight up swings nothing: a shallow dip comes as far as the model's
    // legs do, where only a turn waits for the estimator's longer ramp.
    const Vector3D<float> dipping(100, kMark - 60 - shin.y, 2500);
    const Leg dip{dipping + kUp * kThigh, dipping, dipping + shin};
    const Result straight = LegFloorCorrection::Lift(dip, kFloor, kForward, kResting, nullptr, {kThigh, kShin});
    EXPECT_NEAR(kResting, Height(straight.leg.ankle), 0.05f);
    EXPECT_NEAR(dip.ankle.x, straight.leg.ankle.x, 0.05f);
    EXPECT_NEAR(dip.ankle.z, straight.leg.ankle.z, 0.05f);
}

// A measured shin that must turn to come up (as long as the person's
// standing one, hanging straight down from a knee that stays) brings its
// ankle to where a standing foot is only over four times the sinking: the
// estimator's feet dip past the mark for a frame or two, and a dip of a few
// centimetres lifted as far as a model leg's swings the foot along the
// floor. Its ankle still never stays below the mark.
TEST(LegFloorCorrection, AMeasuredShinThatMustTurnComesUpOverALongerRamp) {
    struct Case {
        float sunk;
        // The most of the way from the mark to a standing foot it comes.
        float share;
    };
    for (const Case& c : {Case{30, 0.1f}, Case{60, 0.25f}, Case{4 * kFull, 1}, Case{300, 1}}) {
        SCOPED_TRACE(c.sunk);
        const Vector3D<float> knee(100, kMark - c.sunk + kShin, 2500);
        const Leg leg{knee + kUp * kThigh, knee, knee - kUp * kShin};
        const Result lifted = LegFloorCorrection::Lift(leg, kFloor, kForward, kResting, nullptr, {kThigh, kShin});
        EXPECT_EQ(LegTurn::Lifted, lifted.turn);
        EXPECT_EQ(leg.knee, lifted.leg.knee);
        EXPECT_GT(lifted.leg.ankle.z, knee.z + 1) << "turned";
        const float height = Height(lifted.leg.ankle);
        EXPECT_GE(height, kMark - 0.05f);
        EXPECT_LE(height, kMark + c.share * (kResting - kMark) + 0.05f);
        if (c.share == 1) {
            EXPECT_NEAR(kResting, height, 0.05f);
        }
    }
}

// A knee through the floor comes up by turning its thigh the way it leans,
// to the side too: the estimator put the hips at the floor (a person
// leaving), and a knee swung forward off a thigh that leans out carried
// the foot half a metre from where it was measured.
TEST(LegFloorCorrection, AMeasuredKneeComesUpTheWayItsThighLeans) {
    const Vector3D<float> hip(100, 100, 2500);
    for (const Vector3D<float>& lean : {Vector3D<float>(0.6f, -1, 0), Vector3D<float>(-0.5f, -1, 0.3f)}) {
        SCOPED_TRACE(lean.x);
        const Vector3D<float> knee = hip + lean.Normalized() * kThigh;
        const Leg leg{hip, knee, knee - kUp * kShin};
        ASSERT_LT(Height(knee), -250);
        const Result lifted = LegFloorCorrection::Lift(leg, kFloor, kForward, kResting, nullptr, {kThigh, kShin});
        EXPECT_NEAR(kMark, Height(lifted.leg.knee), 0.05f);
        EXPECT_NEAR(0.95f * kThigh, Distance(hip, lifted.leg.knee), 0.05f);
        // In the thigh's own upright plane, on its side of the hip.
        const Vector3D<float> was = (knee - hip).ProjectedOnPlane(kUp);
        const Vector3D<float> now = (lifted.leg.knee - hip).ProjectedOnPlane(kUp);
        EXPECT_NEAR(0, was.Cross(now).Magnitude() / was.Magnitude(), 0.05f);
        EXPECT_GT(was.Dot(now), 0);
        EXPECT_NEAR(kResting, Height(lifted.leg.ankle), 0.05f);
    }
}

// The shin turns the way the estimator measured it leaning, whatever the
// last frame showed: an ankle held toward where it was shown last lags the
// person, who walks off and leaves it across the other foot. Only a shin
// leaning neither way turns toward the last ankle.
TEST(LegFloorCorrection, AMeasuredShinTurnsTheWayItLeans) {
    const Vector3D<float> knee(100, 150, 2500);
    for (float lean : {0.4f, -0.4f, 0.0f}) {
        SCOPED_TRACE(lean);
        const Vector3D<float> shin = Vector3D<float>(0, -1, lean).Normalized() * kShin;
        const Leg leg{knee + kUp * kThigh, knee, knee + shin};
        const Vector3D<float> lastAnkle = knee + Vector3D<float>(-300, -100, 0);
        const Result lifted = LegFloorCorrection::Lift(leg, kFloor, kForward, kResting, &lastAnkle);
        EXPECT_NEAR(kResting, Height(lifted.leg.ankle), 0.05f);
        if (lean != 0) {
            EXPECT_NEAR(leg.ankle.x, lifted.leg.ankle.x, 0.05f);
            EXPECT_GT((lifted.leg.ankle.z - knee.z) * std::copysign(1.0f, lean), 300);
        } else {
            EXPECT_LT(lifted.leg.ankle.x - knee.x, -300);
        }
    }
}

// A shin leaning neither way turns toward where its ankle was shown last
// frame only where that keeps the foot on its own side of the body and of
// the other leg: the last ankle inward of the knee (though on its own side
// of the hips) would swing the foot across the other one, and it turns back
// instead; the last ankle outward, it turns there, moving least.
TEST(LegFloorCorrection, AMeasuredFootKeepsItsSideOfTheOtherOne) {
    const Vector3D<float> knee(100, 150, 2500);
    const Leg leg{knee + kUp * kThigh, knee, knee - kUp * kShin};
    const Leg other = Hanging(leg.hip.y, -100);
    struct Case {
        const char* what;
        Vector3D<float> lastAnkle;
        bool outward;
    };
    for (const Case& c : {Case{"inward", knee + Vector3D<float>(-60, -150, 0), false},
                          Case{"outward", knee + Vector3D<float>(60, -150, 0), true}}) {
        SCOPED_TRACE(c.what);
        const Result lifted =
            LegFloorCorrection::Lift(leg, kFloor, kForward, kResting, &c.lastAnkle, {kThigh, kShin}, &other);
        EXPECT_EQ(LegTurn::Lifted, lifted.turn);
        EXPECT_EQ(leg.knee, lifted.leg.knee);
        EXPECT_NEAR(kResting, Height(lifted.leg.ankle), 0.05f);
        EXPECT_GE(lifted.leg.ankle.x - other.ankle.x, LegFloorCorrection::kLegsApartRW);
        EXPECT_GE(lifted.leg.ankle.x - leg.hip.x, -LegFloorCorrection::kLegsApartRW);
        if (c.outward) {
            EXPECT_GT(lifted.leg.ankle.x - knee.x, 300);
        } else {
            EXPECT_NEAR(knee.x, lifted.leg.ankle.x, 0.05f);
            EXPECT_GT(lifted.leg.ankle.z - knee.z, 300) << "back";
        }
    }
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
        const Result lifted = LegFloorCorrection::Lift(leg, kFloor, kForward, kResting);
        EXPECT_TRUE(lifted.turn == LegTurn::None || std::isfinite(lifted.leg.ankle.y));
    }
}

}  // namespace leg_floor_test
