// The arm tracker's records and states: settings, the snapshot, the side
// exchange, the tracking-state transitions of the tentative update, the
// touching, facing and elbow-constraint hysteresis of the pose updates, the
// elbow state at a restart, and the candidates.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "ArmFixture.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"
#include "TempDir.h"

namespace {

using namespace arm_test;
using State = ArmTracker::State;

// A default-built tracker: the cosines are Q15 integers, so 32768 stands for 1.0. 16384 is 0.5,
// the cosine of the 60 degrees at which facing is left, and 29698 is the threshold that
// ElbowStateAtARestart below meets exactly at 25 degrees.
TEST(ArmTrackerSettingsTest, DefaultsAndDerivedCosines) {
    const ArmTracker tracker;
    EXPECT_EQ(25102, tracker.cosFacingEnterQ15);
    EXPECT_EQ(16384, tracker.cosFacingLeaveQ15);
    // The flexed threshold is the extended one negated, so a bend with a cosine below about -0.906
    // counts as fully flexed.
    EXPECT_EQ(29698, tracker.cosExtendedQ15);
    EXPECT_EQ(-29698, tracker.cosFlexedQ15);
    // The float threshold is not in Q15; 0.70710677 is one over the square root of two.
    EXPECT_FLOAT_EQ(0.70710677f, tracker.cosMinElbowBendForTracking);
    EXPECT_EQ(10.0f, tracker.approximateHandBinSize);
    EXPECT_TRUE(tracker.allowLostArms);
    EXPECT_EQ(1, tracker.handTrackingMethod);
    for (const ArmTracker::ArmInfo& arm : tracker.arms) {
        EXPECT_EQ(State::NOT_TRACKED, arm.state.trackingState);
        EXPECT_EQ(State::ELBOW_NOT_SET, arm.state.elbowState);
        for (State::OcclusionState o : arm.state.occlusionStates) {
            EXPECT_EQ(State::OCCLUSION_NOT_COMPUTED, o);
        }
        // The point lists start with the same reserved capacity, which SwapArms must leave in
        // place.
        EXPECT_EQ(ArmTracker::kInitialPointCapacity, arm.allArmPoints.Capacity());
        EXPECT_EQ(ArmTracker::kInitialPointCapacity, arm.allArmPointsInt.Capacity());
        EXPECT_EQ(ArmTracker::kInitialPointCapacity, arm.armPixelPoints[1].Capacity());
    }
}

// Bin sizes that are missing, zero, negative, tiny, NaN or infinite all give 10, while 1 and 20
// are kept as written.
TEST(ArmTrackerSettingsTest, TheSectionIsReadAndTheBinSizeGuarded) {
    // INI texts are cached by path: one file per case.
    vela_test::TempDir dir;
    struct Case {
        const char* name;
        const char* text;
        float binSize;
    };
    const Case cases[] = {
        {"no key", "[ArmTracker]\n", 10.0f},
        {"zero", "[ArmTracker]\nApproximateHandBinSize=0\n", 10.0f},
        {"negative", "[ArmTracker]\nApproximateHandBinSize=-5\n", 10.0f},
        {"tiny", "[ArmTracker]\nApproximateHandBinSize=1e-9\n", 10.0f},
        {"not a number", "[ArmTracker]\nApproximateHandBinSize=nan\n", 10.0f},
        {"infinite", "[ArmTracker]\nApproximateHandBinSize=inf\n", 10.0f},
        {"one millimetre", "[ArmTracker]\nApproximateHandBinSize=1\n", 1.0f},
        {"twenty", "[ArmTracker]\nApproximateHandBinSize=20\n", 20.0f},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("FeatureExtraction" + std::to_string(n++) + ".ini");
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before ReadParameters opens it.
        std::ofstream(path) << c.text;
        ArmTracker tracker;
        // 77 is set first so that an ignored key shows as 10, the default, and not as whatever
        // value the tracker held before.
        tracker.approximateHandBinSize = 77.0f;
        tracker.ReadParameters(path, false);
        EXPECT_EQ(c.binSize, tracker.approximateHandBinSize);
    }

    // Every key of the section at once: with both hysteresis settings at 0, the enter and leave
    // cosines of facing come out equal.
    const std::string path = dir.File("AllKeys.ini");
    std::ofstream(path) << "[ArmTracker]\nElbowFullyExtendedAngleThresholdDeg=20\nElbowStateHysteresisDeg=0\n"
                           "LowerArmFacingSensorAngleThresholdDeg=60\nLowerArmFacingSensorAngleHysteresisDeg=0\n"
                           "AllowLostArms=0\nHandTrackingMethod=2\nHandTrackingMaxIterations=0\n"
                           "WristLocationOffset=7\nUseTrackedElbow=1\nMinElbowAngleForElbowTrackingDeg=60\n";
    ArmTracker tracker;
    tracker.ReadParameters(path, false);
    EXPECT_FALSE(tracker.allowLostArms);
    EXPECT_EQ(2, tracker.handTrackingMethod);
    EXPECT_EQ(0, tracker.handTrackingMaxIterations);
    EXPECT_EQ(7.0f, tracker.wristLocationOffset);
    EXPECT_TRUE(tracker.useTrackedElbow);
    EXPECT_EQ(30792, tracker.cosExtendedQ15);  // cos 20 degrees
    // A 60-degree facing threshold with no hysteresis puts both cosines at cos 60 degrees, 16384.
    EXPECT_EQ(16384, tracker.cosFacingEnterQ15);
    EXPECT_EQ(16384, tracker.cosFacingLeaveQ15);
    // MinElbowAngleForElbowTrackingDeg=60 gives cos 60 degrees, 0.5.
    EXPECT_NEAR(0.5f, tracker.cosMinElbowBendForTracking, 1e-6f);
}

// ReadOrWriteState writes when handed an output wrapper and reads when handed an input one (as at
// 824), so this returns the snapshot bytes exactly as the tracker would store them.
std::string Written(ArmTracker& tracker) {
    std::ostringstream out;
    OStreamWrapper writer(out);
    tracker.ReadOrWriteState(writer);
    return out.str();
}

// Values are derived from the seed so that the two arms differ in every field. A field that lands
// at the wrong offset, or on the wrong arm, then shows. The hand, elbow, previous hand, point list
// and tracked-hand flag lie outside the snapshot and are there for the swap test.
void Fill(ArmTracker::ArmInfo& arm, int seed) {
    State& s = arm.state;
    s.trackingState = seed % 4;
    s.elbowState = static_cast<State::ElbowState>((seed + 1) % 4);
    s.handTouchingTorso = seed % 2 == 0;
    s.elbowTouchingTorso = seed % 3 == 0;
    s.elbowConstraintActive = seed % 2 == 1;
    for (int i = 0; i < 4; ++i) {
        s.occlusionStates[i] = static_cast<State::OcclusionState>((seed + i) % 4);
    }
    s.elbowIsTracked = seed % 5 == 0;
    s.handIsTracked = seed % 2 == 1;
    s.lowerArmFacingSensor = seed % 3 == 1;
    s.currentLowerArmLength = 240.5f + seed;
    s.currentUpperArmLength = 281.25f + seed;
    arm.resetUpperArmLength = 290.0f + seed;
    arm.resetLowerArmLength = 250.75f + seed;
    arm.hand = V3f(1.0f * seed, 2, 3);
    arm.elbow = V3f(4, 5.0f * seed, 6);
    arm.prevHand = V3f(7, 8, 9.0f + seed);
    arm.allArmPoints.Push(V3f(10.0f + seed, 11, 12));
    arm.trackedHandFound = seed % 2 == 0;
}

// memcpy writes in native byte order and needs no alignment, which matters because many offsets in
// the snapshot, such as 11 and 30, are not multiples of four.
template <typename T>
void Put(std::string& bytes, size_t offset, T value) {
    std::memcpy(&bytes[offset], &value, sizeof(T));
}

// Each arm takes 46 packed bytes: two int32, three one-byte flags, four int32 occlusion states,
// three more flags and four floats, 8 + 3 + 16 + 3 + 16 = 46. The left arm comes first, so the
// total is 92 with no padding.
TEST(ArmTrackerSnapshotTest, NinetyTwoBytesInOrderAndRoundTrip) {
    ArmTracker tracker;
    Fill(tracker.arms[L], 1);
    Fill(tracker.arms[R], 6);
    const std::string bytes = Written(tracker);
    ASSERT_EQ(static_cast<size_t>(ArmTracker::kSnapshotBytes), bytes.size());

    std::string expected(92, '\0');
    for (Side side : {L, R}) {
        const ArmTracker::ArmInfo& arm = tracker.arms[side];
        // The right arm's record starts directly after the left's 46 bytes.
        const size_t o = side == L ? 0 : 46;
        Put<int32_t>(expected, o + 0, arm.state.trackingState);
        Put<int32_t>(expected, o + 4, arm.state.elbowState);
        Put<uint8_t>(expected, o + 8, arm.state.handTouchingTorso);
        Put<uint8_t>(expected, o + 9, arm.state.elbowTouchingTorso);
        Put<uint8_t>(expected, o + 10, arm.state.elbowConstraintActive);
        for (int i = 0; i < 4; ++i) {
            Put<int32_t>(expected, o + 11 + 4 * i, arm.state.occlusionStates[i]);
        }
        Put<uint8_t>(expected, o + 27, arm.state.elbowIsTracked);
        Put<uint8_t>(expected, o + 28, arm.state.handIsTracked);
        Put<uint8_t>(expected, o + 29, arm.state.lowerArmFacingSensor);
        Put<float>(expected, o + 30, arm.state.currentLowerArmLength);
        Put<float>(expected, o + 34, arm.state.currentUpperArmLength);
        Put<float>(expected, o + 38, arm.resetUpperArmLength);
        Put<float>(expected, o + 42, arm.resetLowerArmLength);
    }
    EXPECT_EQ(expected, bytes);

    // Reading restores exactly these fields; the frame's estimates are not
    // part of the snapshot.
    ArmTracker restored;
    // A hand value that reading must not overwrite, since the hand is not part of the snapshot.
    restored.arms[L].hand = V3f(-1, -1, -1);
    std::istringstream in(bytes);
    IStreamWrapper reader(in);
    restored.ReadOrWriteState(reader);
    // Writing the restored tracker again must give identical bytes, which covers every field of
    // the layout, not just the two checked by name.
    EXPECT_EQ(bytes, Written(restored));
    EXPECT_EQ(V3f(-1, -1, -1), restored.arms[L].hand);
    EXPECT_EQ(tracker.arms[R].resetLowerArmLength, restored.arms[R].resetLowerArmLength);
}

// Seeds 2 and 5 make each swapped field recognisable. The hand's x is the seed, the elbow's y is
// five times it, the previous hand's z is 9 plus it and the stored point's x is 10 plus it.
TEST(ArmTrackerSnapshotTest, SwappingTwiceRestoresBothRecords) {
    ArmTracker tracker;
    Fill(tracker.arms[L], 2);
    Fill(tracker.arms[R], 5);
    const std::string before = Written(tracker);
    tracker.SwapArms();
    // One swap must change the snapshot, because the two records differ in every written field.
    EXPECT_NE(before, Written(tracker));
    EXPECT_EQ(V3f(5, 2, 3), tracker.arms[L].hand);
    tracker.SwapArms();
    EXPECT_EQ(before, Written(tracker));
    // After two swaps, fields outside the snapshot are back on their own arm as well, for example
    // the right elbow's y of 5 x 5 = 25.
    EXPECT_EQ(V3f(2, 2, 3), tracker.arms[L].hand);
    EXPECT_EQ(V3f(4, 25, 6), tracker.arms[R].elbow);
    EXPECT_EQ(V3f(7, 8, 14), tracker.arms[R].prevHand);
    ASSERT_EQ(1, tracker.arms[R].allArmPoints.Size());
    EXPECT_EQ(V3f(15, 11, 12), tracker.arms[R].allArmPoints[0]);
    // The point lists are swapped along with their reserved capacity.
    EXPECT_EQ(ArmTracker::kInitialPointCapacity, tracker.arms[R].allArmPointsInt.Capacity());
}

class ArmTrackerStatesTest : public ArmFixture {
protected:
    // The left arm straight out sideways at the torso's depth.
    const V3f kShoulder{-200, 400, 2000};
    // An upper arm of 280 mm and a lower arm of 250 mm, the lengths the tests below expect the
    // tracker to report.
    const V3f kElbow{-480, 400, 2000};
    const V3f kHand{-730, 400, 2000};

    // A pose whose left hand lies h mm in front of the torso frame's origin
    // (torso distance h - 200) and the elbow e mm in front.
    static Pose FrontPose(float h, float e) {
        // The elbow and hand lie on the depth axis at the torso's x and y, nearer the sensor than
        // z 2000 by e and h mm.
        return MakePose(L, V3f(-200, 0, 2000), V3f(0, 0, 2000 - e), V3f(0, 0, 2000 - h));
    }
};

// States are compared as raw numbers. A found arm goes from 0, 1 or 2 to 1. An arm not found goes
// to 2 when lost arms are allowed and to 3 when they are not. In these cases state 3 stays 3
// whether found or not.
TEST_F(ArmTrackerStatesTest, TrackingStateOfTheTentativeUpdate) {
    struct Case {
        int32_t from;
        bool found;
        bool allowLost;
        int32_t to;
    };
    const Case cases[] = {
        {0, true, true, 1},  {1, true, true, 1},   {2, true, true, 1},   {0, false, true, 2},
        {1, false, true, 2}, {2, false, true, 2},  {1, false, false, 3}, {2, false, false, 3},
        {0, false, false, 3}, {3, true, true, 3},  {3, false, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << (c.found ? " found" : " not found") << " allow " << c.allowLost);
        ArmTracker tracker;
        tracker.allowLostArms = c.allowLost;
        ArmTracker::ArmInfo& arm = tracker.arms[L];
        arm.state.trackingState = c.from;
        // Set on entry so that each case shows whether the update clears the constraint or keeps
        // it.
        arm.state.elbowConstraintActive = true;
        arm.armValid = c.found;
        arm.shoulder = kShoulder;
        arm.elbow = kElbow;
        arm.hand = kHand;
        tracker.UpdateTentativeState(Level(), m_user, m_segmentation, SensorTime());
        EXPECT_EQ(c.to, arm.state.trackingState);
        // An arm that is not found always drops its elbow constraint.
        if (c.from != 3 && !c.found) {
            EXPECT_FALSE(arm.state.elbowConstraintActive);
        }
        if (c.from != 3 && c.found) {
            // Over a background without depth every test sees it whole.
            for (State::OcclusionState o : arm.state.occlusionStates) {
                EXPECT_EQ(State::OCCLUSION_FULLY_VISIBLE, o);
            }
            // A found arm keeps it: the lower arm here runs along -x, 90 degrees from the depth
            // axis, past the 60 degrees the next test shows is needed.
            EXPECT_TRUE(arm.state.elbowConstraintActive);
        }
    }
    // Restart, stop, reset.
    ArmTracker tracker;
    // The right arm's pose is the left one mirrored through the origin.
    tracker.ResetState(Level(), m_user, R, MakePose(R, -kShoulder, -kElbow, -kHand));
    EXPECT_EQ(State::RESTARTED, tracker.arms[R].state.trackingState);
    tracker.Reset();
    EXPECT_EQ(State::NOT_TRACKED, tracker.arms[R].state.trackingState);
}

TEST_F(ArmTrackerStatesTest, ALowerArmPointingAwayClearsTheElbowConstraint) {
    ArmTracker::ArmInfo& arm = m_tracker.arms[L];
    arm.state.trackingState = State::TRACKED;
    arm.armValid = true;
    arm.shoulder = kShoulder;
    arm.elbow = kElbow;
    // 61 degrees from the depth axis keeps it, 59 clears it.
    for (float degrees : {61.0f, 59.0f}) {
        // Degrees to radians. The lower arm tilts in the x-z plane by this angle from +z.
        const float a = degrees * 0.017453292f;
        arm.hand = kElbow + V3f(-std::sin(a), 0, std::cos(a)) * 250.0f;
        // Re-armed on each pass, so that each angle is judged from an active constraint.
        arm.state.elbowConstraintActive = true;
        m_tracker.UpdateTentativeState(Level(), m_user, m_segmentation, SensorTime());
        EXPECT_EQ(degrees > 60.0f, arm.state.elbowConstraintActive) << degrees;
    }
}

// A flag is set below 150 mm, so 149 mm sets it and 150 mm does not. Once set, it holds through
// 200 mm and clears at 201 mm. 175 mm only keeps what was there before.
TEST_F(ArmTrackerStatesTest, TouchingTheTorsoHasHysteresis) {
    struct Case {
        bool before;
        float distance;
        bool after;
    };
    const Case cases[] = {
        {false, 150, false}, {false, 149, true}, {false, 0, true},   {true, 200, true},
        {true, 201, false},  {true, 150, true},  {false, 175, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.before << " at " << c.distance);
        ArmTracker tracker;
        ArmTracker::ArmInfo& arm = tracker.arms[L];
        arm.state.handTouchingTorso = c.before;
        arm.state.elbowTouchingTorso = c.before;
        // FrontPose puts the torso distance at h - 200, so 200 is added to get the wanted
        // distance. Hand and elbow share the point, so both flags follow the same distance.
        const Pose pose = FrontPose(c.distance + 200, c.distance + 200);
        tracker.UpdateFinalState(Level(), m_user, L, pose, SensorTime());
        EXPECT_EQ(c.distance, arm.handTorsoDistance);
        EXPECT_EQ(c.after, arm.state.handTouchingTorso);
        EXPECT_EQ(c.after, arm.state.elbowTouchingTorso);
    }
    // A restart starts the flags below 150 mm only.
    ArmTracker tracker;
    tracker.arms[L].state.handTouchingTorso = true;
    // A hand 200 mm from the torso gives no touch, even though the flag was set before the
    // restart. An elbow 149 mm away does touch.
    tracker.ResetState(Level(), m_user, L, FrontPose(400, 349));
    EXPECT_FALSE(tracker.arms[L].state.handTouchingTorso);
    EXPECT_TRUE(tracker.arms[L].state.elbowTouchingTorso);
}

// Between 40 and 60 degrees, for example at 50, the state that came in is kept.
TEST_F(ArmTrackerStatesTest, FacingTheSensorEntersBelowFortyAndLeavesAboveSixtyDegrees) {
    struct Case {
        bool before;
        float degrees;
        bool after;
    };
    const Case cases[] = {
        {false, 30, true},  {false, 39.5f, true}, {false, 40.5f, false}, {false, 50, false}, {false, 70, false},
        {true, 30, true},   {true, 50, true},     {true, 59.5f, true},   {true, 60.5f, false}, {true, 70, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.before << " at " << c.degrees);
        const float a = c.degrees * 0.017453292f;
        // Shift 14 makes the direction Q14, 16384 being 1.0. (sin a, 0, -cos a) points toward the
        // sensor, a degrees off the depth axis, rounded to the nearest integer.
        Line3DFP line;
        line.SetShift(14);
        line.m_origin = V3i(0, 0, 2000);
        line.m_direction = V3i(static_cast<int>(std::floor(16384 * std::sin(a) + 0.5f)), 0,
                               static_cast<int>(std::floor(-16384 * std::cos(a) + 0.5f)));
        EXPECT_EQ(c.after, m_tracker.ComputeLowerArmFacingSensorState(c.before, line));
    }
}

// A lower arm whose Q15 bend cosine against an upper arm along x is exactly
// target.
V3i LowerArmWithCosine(int target) {
    // A brute-force search over integer vectors (a, b, 0). Their length is rounded to m, and the
    // cosine a * 32768 / m is truncated. The first vector whose result equals target exactly is
    // returned.
    for (int a = 100; a < 400; ++a) {
        for (int b = 1; b < 400; ++b) {
            const int m = static_cast<int>(std::sqrt(static_cast<double>(a * a + b * b)) + 0.5);
            if (a * 32768 / m == target) {
                return V3i(a, b, 0);
            }
        }
    }
    // The zero vector means no match; the caller asserts x is not 0.
    return V3i();
}

TEST_F(ArmTrackerStatesTest, ElbowStateAtARestart) {
    // No vector of rounded length 250 fits, since a = 226 and 227 give 29622 and 29753. The exact
    // case's lower arm is therefore not 250 mm long.
    const V3i exact = LowerArmWithCosine(29698);
    ASSERT_NE(0, exact.x);
    struct Case {
        const char* name;
        V3f lower;
        State::ElbowState state;
    };
    const Case cases[] = {
        {"straight", V3f(250, 0, 0), State::ELBOW_EXTENDED},
        {"24 degrees", V3f(250 * std::cos(0.41887903f), 250 * std::sin(0.41887903f), 0), State::ELBOW_EXTENDED},
        {"exactly 25 degrees", V3f(exact.x, exact.y, 0), State::ELBOW_BENT},
        {"90 degrees", V3f(0, 250, 0), State::ELBOW_BENT},
        {"160 degrees", V3f(-250 * std::cos(0.34906585f), 250 * std::sin(0.34906585f), 0), State::ELBOW_FULLY_FLEXED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArmTracker tracker;
        const V3f shoulder(100, 300, 2000);
        const V3f elbow = shoulder + V3f(280, 0, 0);
        const Pose pose = MakePose(R, shoulder, elbow, elbow + c.lower);
        tracker.ResetState(Level(), m_user, R, pose);
        EXPECT_EQ(c.state, tracker.arms[R].state.elbowState);
        EXPECT_EQ(State::RESTARTED, tracker.arms[R].state.trackingState);
        EXPECT_EQ(280.0f, tracker.arms[R].state.currentUpperArmLength);
        // 250 in every case, the exact one included, so the reset lower length does not follow
        // this pose's lower arm.
        EXPECT_EQ(250.0f, tracker.arms[R].resetLowerArmLength);
    }
}

TEST_F(ArmTrackerStatesTest, TheFinalUpdateKeepsTheElbowStateAndAStopKeepsLengthsAndFlags) {
    const Pose straight = MakePose(L, kShoulder, kElbow, kHand);
    m_tracker.ResetState(Level(), m_user, L, straight);
    ArmTracker::ArmInfo& arm = m_tracker.arms[L];
    ASSERT_EQ(State::ELBOW_EXTENDED, arm.state.elbowState);
    // The hand is folded back toward the shoulder, a lower arm of about 243 mm, yet the elbow
    // state stays extended.
    const Pose folded = MakePose(L, kShoulder, kElbow, kElbow + V3f(240, 40, 0));
    arm.trackedHandFound = true;
    m_tracker.UpdateFinalState(Level(), m_user, L, folded, SensorTime());
    EXPECT_EQ(State::ELBOW_EXTENDED, arm.state.elbowState);
    // A tracked hand measures the lengths, clamped to the body's.
    EXPECT_EQ(280.0f, arm.state.currentUpperArmLength);
    EXPECT_EQ(250.0f, arm.state.currentLowerArmLength);
    arm.state.currentLowerArmLength = 262.0f;
    arm.state.handTouchingTorso = true;
    arm.state.lowerArmFacingSensor = true;
    // The one-argument ResetState stops the arm. It clears the tracking, elbow and occlusion
    // states but keeps the lengths and touching and facing flags set above.
    m_tracker.ResetState(L);
    EXPECT_EQ(State::NOT_TRACKED, arm.state.trackingState);
    EXPECT_EQ(State::ELBOW_NOT_SET, arm.state.elbowState);
    EXPECT_EQ(262.0f, arm.state.currentLowerArmLength);
    EXPECT_TRUE(arm.state.handTouchingTorso);
    EXPECT_TRUE(arm.state.lowerArmFacingSensor);
    EXPECT_EQ(State::OCCLUSION_NOT_COMPUTED, arm.state.occlusionStates[2]);
}

TEST_F(ArmTrackerStatesTest, ElbowConstraintEntryAndExit) {
    struct Case {
        const char* name;
        bool before;
        float handDistance;
        State::OcclusionState lowerArm;
        float awayDegrees;  // lower arm's angle from the depth axis
        bool after;
    };
    // Entry needs a hand more than 150 mm from the torso, a fully visible lower arm and more than
    // 60 degrees from the depth axis. Once active, the constraint survives down to 100 mm, even
    // partly hidden and pointing straight along the axis.
    const Case cases[] = {
        {"enters clear of the torso", false, 400, State::OCCLUSION_FULLY_VISIBLE, 90, true},
        {"not at 150 mm", false, 150, State::OCCLUSION_FULLY_VISIBLE, 90, false},
        {"just beyond 150 mm", false, 151, State::OCCLUSION_FULLY_VISIBLE, 90, true},
        {"not with a partly hidden lower arm", false, 400, State::OCCLUSION_PARTLY_VISIBLE, 90, false},
        {"not pointing away", false, 400, State::OCCLUSION_FULLY_VISIBLE, 60, false},
        {"stays at 100 mm", true, 100, State::OCCLUSION_PARTLY_VISIBLE, 0, true},
        {"leaves at 99 mm", true, 99, State::OCCLUSION_FULLY_VISIBLE, 90, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArmTracker tracker;
        ArmTracker::ArmInfo& arm = tracker.arms[L];
        arm.state.elbowConstraintActive = c.before;
        // The upper arm is fully visible in every case, so only the lower arm's state varies.
        arm.state.occlusionStates[0] = State::OCCLUSION_FULLY_VISIBLE;
        arm.state.occlusionStates[1] = c.lowerArm;
        const float a = c.awayDegrees * 0.017453292f;
        arm.elbow = V3f(0, 0, 1600);
        arm.hand = arm.elbow + V3f(std::sin(a), 0, std::cos(a)) * 250.0f;
        // The hand h - 200 mm from the torso, the elbow well clear of it.
        const Pose pose = MakePose(L, V3f(-100, 0, 1500), V3f(-300, 0, 1500), V3f(0, 0, 2000 - 200 - c.handDistance));
        tracker.UpdateFinalState(Level(), m_user, L, pose, SensorTime());
        EXPECT_EQ(c.after, arm.state.elbowConstraintActive);
    }
}

TEST_F(ArmTrackerStatesTest, CandidatesCarryScoresAndLostArms) {
    ArmTracker::ArmInfo& arm = m_tracker.arms[L];
    // Fractional coordinates: without a torso frame the candidate's end is the hand as it stands,
    // with no truncation.
    arm.hand = V3f(-700.6f, 400.9f, 1990.2f);
    arm.elbow = V3f(-480, 400, 2000);
    arm.handSeen = false;
    struct Case {
        int32_t state;
        bool trackedHand;
        float score;
        bool lost;
    };
    // State 1 scores 1.0 with a tracked hand and 0.75 without. State 2 is lost with score 0.
    // States 0 and 3 give score 0 and are not lost.
    const Case cases[] = {{1, true, 1.0f, false}, {1, false, 0.75f, false}, {2, true, 0.0f, true},
                          {0, true, 0.0f, false}, {3, false, 0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        arm.state.trackingState = c.state;
        arm.trackedHandFound = c.trackedHand;
        const HandCandidate candidate = m_tracker.GetHandCandidate(L);
        EXPECT_EQ(c.score, candidate.score);
        EXPECT_EQ(c.lost, candidate.lost);
        EXPECT_EQ(CANDIDATE_SOURCE_TRACKER, candidate.source);
        EXPECT_EQ(arm.hand, candidate.end);
        EXPECT_FALSE(candidate.endCounts);
        EXPECT_TRUE(candidate.hasMiddle);
        EXPECT_EQ(arm.elbow, candidate.middle);
        EXPECT_FALSE(candidate.hasRoot);
        EXPECT_TRUE(candidate.hasDirection);
        // Elbow to hand is about (-220.6, 0.9, -9.8), so its unit direction has x close to -1.
        EXPECT_NEAR(-1.0f, candidate.direction.x, 1e-3f);
        EXPECT_EQ(V3i(), candidate.directionFP);
        EXPECT_EQ(-1, candidate.tag);
    }
    // On a torso hypothesis a tracked arm gives its Q12 direction only.
    arm.state.trackingState = 1;
    // The last case left trackedHandFound false, so this tracked arm scores 0.75, as in the second
    // case.
    const HandCandidate onTorso = m_tracker.GetHandCandidate(L, Frame3DFP());
    EXPECT_EQ(V3f(), onTorso.direction);
    EXPECT_EQ(V3i(-4096, 0, -186), onTorso.directionFP);  // (-220, 0, -10) x 4096 / 220
    EXPECT_EQ(0.75f, onTorso.score);
}

TEST_F(ArmTrackerStatesTest, ALostArmIsCarriedIntoTheTorsoFrame) {
    ArmTracker::ArmInfo& arm = m_tracker.arms[R];
    arm.state.trackingState = State::LOST_BUT_KEPT;
    arm.handSeen = true;
    arm.prevHand = V3f(500.9f, -20.7f, 1800.5f);
    arm.prevElbow = V3f(300.2f, 100.99f, 1900.0f);
    const Frame3D<float> torso(V3f(10, 400, 2000), Matrix3X3<float>::Identity());
    arm.prevTorsoFrameFP.FromDouble(torso);
    // Identical frames: the previous joints truncated to whole millimetres.
    HandCandidate same = m_tracker.GetHandCandidate(R, arm.prevTorsoFrameFP);
    // Truncation is toward zero, so -20.7 becomes -20 and 1800.5 becomes 1800.
    EXPECT_EQ(V3f(500, -20, 1800), same.end);
    EXPECT_EQ(V3f(300, 100, 1900), same.middle);
    EXPECT_EQ(0.0f, same.score);
    EXPECT_FALSE(same.lost);
    EXPECT_TRUE(same.endCounts);
    EXPECT_EQ(V3f(), same.direction);
    // (200, -120, -100) x 4096 / 254
    EXPECT_EQ(V3i(3225, -1935, -1612), same.directionFP);
    // A torso moved 100 mm to the side takes the arm along.
    const Frame3DFP moved(Frame3D<float>(V3f(110, 400, 2000), Matrix3X3<float>::Identity()));
    EXPECT_EQ(V3f(600, -20, 1800), m_tracker.GetHandCandidate(R, moved).end);
    // Turned 180 degrees about y around its origin.
    Matrix3X3<float> turn = Matrix3X3<float>::Identity();
    turn(0, 0) = -1;
    turn(2, 2) = -1;
    const Frame3DFP turned(Frame3D<float>(V3f(10, 400, 2000), turn));
    // The truncated hand relative to the origin is (490, -420, -200). The turn makes it (-490,
    // -420, 200), and adding back the origin gives (-480, -20, 2200).
    EXPECT_EQ(V3f(-480, -20, 2200), m_tracker.GetHandCandidate(R, turned).end);
}

}  // namespace

namespace {

using namespace arm_test;
using State = ArmTracker::State;

class ArmTrackerWithoutImageTest : public ArmFixture {};

// An empty container and two levels the tracker does not take must still leave a consistent lost
// arm.
TEST_F(ArmTrackerWithoutImageTest, ALevelWithoutDepthLosesTheArmsWithoutReadingIt) {
    const Pose pose = MakePose(L, V3f(-200, 400, 2000), V3f(-480, 400, 2000), V3f(-730, 400, 2000));
    // A restart on a container without an image leaves the occlusion states
    // not computed.
    m_tracker.ResetState(DepthMapContainer(), m_user, L, pose);
    EXPECT_EQ(State::RESTARTED, m_tracker.arms[L].state.trackingState);
    for (State::OcclusionState o : m_tracker.arms[L].state.occlusionStates) {
        EXPECT_EQ(State::OCCLUSION_NOT_COMPUTED, o);
    }
    // Levels the tracker cannot read: the arm is lost, nothing is read, and
    // its candidate carries no hand or elbow of the frame before.
    for (Resolution level : {INVALID, QQVGA}) {
        SCOPED_TRACE(static_cast<int>(level));
        ArmTracker::ArmInfo& arm = m_tracker.arms[L];
        arm.state.trackingState = State::TRACKED;
        // Hand and elbow are preset so that their zeroing by Update shows; the shoulder's (1, 2,
        // 3) must give way to the pose's.
        arm.hand = pose.hand[L];
        arm.elbow = pose.elbow[L];
        arm.shoulder = V3f(1, 2, 3);
        arm.handSeen = false;
        m_tracker.Update(m_multiRes, level, m_user, m_segmentation, pose, SensorTime());
        EXPECT_EQ(State::LOST_BUT_KEPT, arm.state.trackingState);
        EXPECT_FALSE(arm.armValid);
        EXPECT_EQ(V3f(), arm.hand);
        EXPECT_EQ(V3f(), arm.elbow);
        EXPECT_EQ(pose.shoulder[L], arm.shoulder);
        const HandCandidate candidate = m_tracker.GetHandCandidate(L);
        EXPECT_EQ(V3f(), candidate.end);
        EXPECT_EQ(V3f(), candidate.middle);
        EXPECT_TRUE(candidate.endCounts);
    }
}

TEST_F(ArmTrackerWithoutImageTest, WithoutATorsoFieldNothingTouchesTheTorso) {
    // A body whose torso model has no field: its grid box is empty, and
    // clamping into it would measure from nowhere.
    BodyParameters body;
    body.upperArmLength = 280.0f;
    body.lowerArmLength = 250.0f;
    ImplicitSurface::StreamBlock empty;
    // A grid of zero cells over a 200 mm box gives the torso model no field at all.
    empty.grid.Initialize(0, 0, 0, Box3D<float>(V3f(-100, -100, -100), V3f(100, 100, 100)));
    body.torsoModel.implicitSurface.ApplyBlock(empty);
    ASSERT_EQ(0, body.torsoModel.implicitSurface.IntegerGrid().m_cellCount.x);
    UserInfo user(body, m_motion, 1);
    const Pose pose = MakePose(L, V3f(-200, 0, 2000), V3f(0, 0, 1900), V3f(0, 0, 1850));
    m_tracker.ResetState(Level(), user, L, pose);
    // The distance stays at FLT_MAX, which no touching threshold reaches.
    EXPECT_EQ(FLT_MAX, m_tracker.arms[L].handTorsoDistance);
    EXPECT_FALSE(m_tracker.arms[L].state.handTouchingTorso);
    m_tracker.UpdateFinalState(Level(), user, L, pose, SensorTime());
    EXPECT_FALSE(m_tracker.arms[L].state.elbowTouchingTorso);
    // With the field the same hand lies 50 mm inside the surface.
    m_tracker.ResetState(Level(), m_user, L, pose);
    // The hand at z 1850 on the axis lies inside the surface. The negative distance is below 150
    // mm, so it counts as touching.
    EXPECT_EQ(-50.0f, m_tracker.arms[L].handTorsoDistance);
    EXPECT_TRUE(m_tracker.arms[L].state.handTouchingTorso);
}

}  // namespace
