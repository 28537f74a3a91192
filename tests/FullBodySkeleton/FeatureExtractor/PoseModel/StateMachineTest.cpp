/*
 * Tests the per-user pose states with hand-built poses and no sensor data. PoseTrackerState's
 * facing direction follows the torso's yaw with hysteresis and keeps its value when the torso is
 * steeper than 45 degrees. StateMachine's head-out-of-frame flag depends on the rows where the
 * head and the torso-placed head project, and only while the user's box reaches the image top. The
 * tests also cover how failed head-tracking frames lead to the lost states, and how a detected
 * head near the expected surface point ends them. The last test checks that a snapshot holds
 * exactly five flag bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "XnAdapter/XnNodes.h"

namespace state_machine_test {

constexpr float kPi = 3.14159265358979f;

// An upright torso at the origin turned about the vertical so that its yaw
// is `degrees`; tilted forward by `tilt` degrees about its x axis.
Pose TurnedTorso(float degrees, float tilt) {
    // Degrees to radians: a yaw of 90 gives b = pi/2, so column 0 becomes about (0, 0, 1) and the
    // torso's x axis points along depth.
    const float b = degrees * kPi / 180.0f;
    const float t = tilt * kPi / 180.0f;
    // Rotation about the vertical y axis; its columns are the turned x, y and z axes.
    Matrix3X3<float> yaw = Matrix3X3<float>::Identity();
    yaw.SetColumn(0, Vector3D<float>(std::cos(b), 0.0f, std::sin(b)));
    yaw.SetColumn(1, Vector3D<float>(0.0f, 1.0f, 0.0f));
    yaw.SetColumn(2, Vector3D<float>(-std::sin(b), 0.0f, std::cos(b)));
    Matrix3X3<float> bend = Matrix3X3<float>::Identity();
    // Rotation about x by t; the y axis tips toward +z, by 50 degrees in the steep-torso test.
    bend.SetColumn(1, Vector3D<float>(0.0f, std::cos(t), std::sin(t)));
    bend.SetColumn(2, Vector3D<float>(0.0f, -std::sin(t), std::cos(t)));
    Pose pose;
    // yaw * bend applies the bend in the torso's own frame and then turns it; the torso sits 2000
    // mm in front with confidence 1.
    pose.SetTorso(Frame3D<float>(Vector3D<float>(0, 0, 2000), yaw * bend), 1.0f);
    return pose;
}

Pose TorsoWithYaw(float degrees, float tilt = 0.0f) {
    return TurnedTorso(degrees, tilt);
}

TEST(PoseTrackerStateTest, FacingSequencesMoveWithHysteresis) {
    struct Case {
        const char* name;
        std::vector<float> yaws;
        std::vector<int> states;
    };
    // Expected states are compared as ints against facingDirection, where 0 is FACING and 2
    // TURNED_POSITIVE. The hysteresis shows in the sequences: -40 keeps state 1 after -70, and
    // only -20 returns to 0.
    const Case cases[] = {
        {"turning negative and back", {0, -70, -40, -20}, {0, 1, 1, 0}},
        {"turning positive, away and back", {70, 160, 170, 130, 110}, {2, 3, 3, 3, 2}},
        {"60 keeps facing", {59.999f, 60.5f}, {0, 2}},
        {"away to negative", {-70, -160, -100}, {1, 3, 1}},
        {"a half turn keeps away", {70, 160, 179.5f, -170}, {2, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        // A fresh state for each case, so no hysteresis carries over between cases.
        PoseTrackerState state;
        for (size_t i = 0; i < c.yaws.size(); ++i) {
            const Pose pose = TorsoWithYaw(c.yaws[i]);
            // Yaw must give back the built angle within 1e-3 degrees, including 179.5 and -170
            // across the wrap.
            EXPECT_NEAR(c.yaws[i], PoseTrackerState::Yaw(pose), 1e-3f) << c.name;
            state.UpdateFacingState(pose);
            EXPECT_EQ(c.states[i], state.facingDirection) << c.name << " step " << i;
        }
    }
}

TEST(PoseTrackerStateTest, SteepTorsoKeepsTheState) {
    PoseTrackerState state;
    state.UpdateFacingState(TorsoWithYaw(90));
    ASSERT_EQ(PoseTrackerState::TURNED_POSITIVE, state.facingDirection);
    // Bent 50 degrees: its z axis is steeper than 45 degrees; at 40 it is not.
    state.UpdateFacingState(TorsoWithYaw(0, 50));
    EXPECT_EQ(PoseTrackerState::TURNED_POSITIVE, state.facingDirection);
    state.UpdateFacingState(TorsoWithYaw(0, 40));
    EXPECT_EQ(PoseTrackerState::FACING, state.facingDirection);
    // A value outside the four states is kept.
    state.facingDirection = static_cast<PoseTrackerState::FacingDirection>(7);
    state.UpdateFacingState(TorsoWithYaw(90));
    EXPECT_EQ(7, state.facingDirection);
}

TEST(PoseTrackerStateTest, ForwardFacingDirections) {
    struct Case {
        Vector3D<float> v;
        bool forward;
    };
    // r45 and r46 bracket the 45-degree azimuth limit; the 0.999 factor keeps the 45-degree case
    // just inside despite float rounding.
    const float r45 = 45.0f * kPi / 180.0f;
    const float r46 = 46.0f * kPi / 180.0f;
    // (0, -0.8, -0.6) is about 53 degrees off level and is rejected; (0, 0.7, -0.71) is about 44.6
    // degrees and is accepted.
    const Case cases[] = {
        {Vector3D<float>(0, 0, -1), true},
        {Vector3D<float>(1, 0, -1), true},
        {Vector3D<float>(-1, 0, -1), true},
        {Vector3D<float>(std::sin(r45) * 0.999f, 0, -std::cos(r45)), true},
        {Vector3D<float>(std::sin(r46), 0, -std::cos(r46)), false},
        {Vector3D<float>(-std::sin(r46), 0, -std::cos(r46)), false},
        {Vector3D<float>(0, 0, 1), false},
        // Within the azimuth, but steeper than 45 degrees.
        {Vector3D<float>(0, -0.8f, -0.6f), false},
        {Vector3D<float>(0, 0.7f, -0.71f), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.forward, PoseTrackerState::IsApproximatelyForwardFacing(c.v))
            << c.v.x << " " << c.v.y << " " << c.v.z;
    }
}

// A 160x120 level with a user box, and poses whose head and torso-placed
// head project to chosen rows.
class HeadOutOfFrame : public ::testing::Test {
protected:
    // user takes references to body and motion, which are declared before it and so already
    // constructed; reordering those fields would break that.
    HeadOutOfFrame() : user(body, motion, 1) {
        converter = std::make_unique<WorldPointConverter<float>>(node, 160, 120);
        // The pipeline's native level is QVGA, but the tests only fill the QQVGA level, whose
        // image box starts at row 1.
        containers.nativeLevel = QVGA;
        DepthMapContainer& level = containers[QQVGA];
        level.resolution = QQVGA;
        level.converter = converter.get();
        level.imageBox = Box2D<int>(0, 1, 159, 119);
        // Every dimension 0: the torso places the head at its own origin.
        user.boundsPix[QQVGA] = Box2D<int>(40, 1, 100, 119);
    }

    // The height at 2000 mm whose row is `row`, exactly for whole rows.
    float HeightAtRow(float row) const {
        // m is mm per pixel at 2000 mm; the converter's row is centerY - y / m, so start inverts
        // it.
        const float m = 2000.0f * converter->m_fPixelSizeFactor;
        const float start = (converter->m_fCenterY - row) * m;
        // Float rounding of the inverse can miss the row by an ulp. The loop steps through up to
        // 64 neighbouring floats upward, then downward, for a height whose row computes exactly.
        for (float direction : {1e9f, -1e9f}) {
            float y = start;
            for (int i = 0; i < 64; ++i, y = std::nextafter(y, direction)) {
                if (converter->m_fCenterY - y / m == row) {
                    return y;
                }
            }
        }
        // The thresholds' own rows must be met exactly.
        EXPECT_TRUE(row != 6 && row != 15) << "no height projects exactly to row " << row;
        return start;
    }

    // Both points sit at 2000 mm with an identity torso, so only their heights choose the rows.
    Pose PoseWithRows(float headRow, float torsoRow) const {
        Pose pose;
        pose.SetTorso(Frame3D<float>(Vector3D<float>(0, HeightAtRow(torsoRow), 2000), Matrix3X3<float>::Identity()),
                      1.0f);
        pose.head = Vector3D<float>(0, HeightAtRow(headRow), 2000);
        pose.headValid = true;
        return pose;
    }

    xn::DepthGenerator node;
    std::unique_ptr<WorldPointConverter<float>> converter;
    MultiResDepthMapContainer containers;
    BodyParameters body;
    MotionModel motion;
    UserInfo user;
    // Stays empty; it only fills the candidate argument.
    Array<HeadCandidate> heads;
};

TEST_F(HeadOutOfFrame, SetWithHysteresisOnlyWhenTheUserReachesTheTop) {
    struct Step {
        int boxTop;
        float headRow;
        float torsoRow;
        bool expected;
    };
    // One machine runs all steps in order, so each result depends on the one before. The flag is
    // set when either row is below 6 and stays set while either is below 15. A box top of 2 or
    // more clears it.
    const Step steps[] = {
        {2, -20, -20, false},  // the box does not reach the top: never set
        {1, 6, 40, false},     // 6 is not below 6
        {1, 40, 5.5f, true},
        {1, 14.5f, 40, true},  // set: stays below 15
        {1, 40, 14.9f, true},
        {1, 15, 15, false},    // both rows at 15
        {1, 5.9f, 40, true},
        {0, 5.9f, 40, true},   // a box above the image box's top counts too
        {3, 0, 0, false},
    };
    StateMachine machine;
    for (const Step& s : steps) {
        user.boundsPix[QQVGA].min.y = s.boxTop;
        machine.UpdateStatesBeforeFrame(true, PoseWithRows(s.headRow, s.torsoRow), containers, user, body, heads);
        EXPECT_EQ(s.expected, machine.headOutOfFrame) << s.boxTop << " " << s.headRow << " " << s.torsoRow;
    }
}

TEST_F(HeadOutOfFrame, HeadBehindTheSensorCountsAsRowZero) {
    StateMachine machine;
    Pose pose = PoseWithRows(40, 40);
    // A head at zero depth has no valid projection; this checks it counts as row 0.
    pose.head.z = 0;
    machine.UpdateHeadOutOfFrame(pose, containers, user, body);
    EXPECT_TRUE(machine.headOutOfFrame);
}

TEST_F(HeadOutOfFrame, WithoutUpdateEveryFlagIsCleared) {
    StateMachine machine;
    // Chained assignment sets all five flags to true.
    machine.reservedFlag = machine.headOutOfFrame = machine.headTracked = machine.headLostOutOfFrame =
        machine.headLost = true;
    machine.UpdateStatesBeforeFrame(false, Pose(), containers, user, body, heads);
    EXPECT_FALSE(machine.reservedFlag || machine.headOutOfFrame || machine.headTracked ||
                 machine.headLostOutOfFrame || machine.headLost);
}

TEST(StateMachineTest, HeadTrackerResults) {
    StateMachine machine;
    // The default lostFrameLimit is 1 (see the restored snapshot), so one failure marks the head
    // lost and resets the count.
    machine.SetAccordingToTrackedHead(true);
    EXPECT_TRUE(machine.headTracked);
    EXPECT_FALSE(machine.headLost);
    // One failed frame is enough with the default limit.
    machine.SetAccordingToTrackedHead(false);
    EXPECT_FALSE(machine.headTracked);
    EXPECT_TRUE(machine.headLost);
    EXPECT_FALSE(machine.headLostOutOfFrame);
    EXPECT_EQ(0, machine.FailedHeadFrames());
    machine.headOutOfFrame = true;
    machine.SetAccordingToTrackedHead(false);
    EXPECT_TRUE(machine.headLostOutOfFrame);
    EXPECT_EQ(0, machine.FailedHeadFrames());
    // Tracking again does not end the lost states by itself.
    machine.SetAccordingToTrackedHead(true);
    EXPECT_TRUE(machine.headTracked);
    EXPECT_TRUE(machine.headLost);
}

TEST(StateMachineTest, TwoUsersKeepSeparateFailureCounts) {
    StateMachine a;
    StateMachine b;
    // With a limit of 2, each machine needs two failures of its own.
    a.lostFrameLimit = b.lostFrameLimit = 2;
    a.SetAccordingToTrackedHead(false);
    b.SetAccordingToTrackedHead(false);
    EXPECT_FALSE(a.headLost);
    EXPECT_FALSE(b.headLost);
    EXPECT_EQ(1, a.FailedHeadFrames());
    EXPECT_EQ(1, b.FailedHeadFrames());
    b.SetAccordingToTrackedHead(false);
    EXPECT_TRUE(b.headLost);
    EXPECT_FALSE(a.headLost);
}

TEST(StateMachineTest, ReturningDetectedHeadEndsTheLostStates) {
    BodyParameters body;
    // Worked point: half the head (120), the neck (100) and half the torso (250) give 470 above y
    // 200, so 670. Depth is 2500 - 60 = 2440.
    body.headHeight = 240;
    body.neckHeight = 100;
    body.torsoHeight = 500;
    body.headSurfaceOffset = 60;
    Pose pose;
    pose.SetTorso(Frame3D<float>(Vector3D<float>(100, 200, 2500), Matrix3X3<float>::Identity()), 1.0f);
    // (0, 120 + 100 + 250, 0) from the torso, 60 mm toward the sensor.
    const Vector3D<float> expected(100, 670, 2440);
    EXPECT_EQ(expected, StateMachine::ExpectedHeadSurfacePoint(pose, body));
    struct Case {
        CandidateSource source;
        float score;
        Vector3D<float> offset;
        bool ends;
    };
    // Distance is taken in x and z only. At (120, 159) it is about 199.2 mm and ends the lost
    // states; at (120, 160) it is exactly 200 and does not, since 40000 is not below
    // headReturnDistanceSquared. A score below 1 or a tracker source never ends them.
    const Case cases[] = {
        {CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1.0f, Vector3D<float>(150, 0, 0), true},
        {CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1.0f, Vector3D<float>(120, 0, 159), true},
        {CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1.0f, Vector3D<float>(120, 0, 160), false},  // exactly 200 mm
        {CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1.0f, Vector3D<float>(0, 900, 0), true},     // height ignored
        {CANDIDATE_SOURCE_BODY_PART_DETECTOR, 0.99f, Vector3D<float>(0, 0, 0), false},
        {CANDIDATE_SOURCE_TRACKER, 1.0f, Vector3D<float>(0, 0, 0), false},
    };
    for (const Case& c : cases) {
        // Runs with headLost on and off, with headLostOutOfFrame always on, so both flags must
        // clear together.
        for (int lost = 0; lost < 2; ++lost) {
            StateMachine machine;
            machine.headLost = lost == 0;
            machine.headLostOutOfFrame = true;
            HeadCandidate head;
            head.source = c.source;
            head.score = c.score;
            head.position = expected + c.offset;
            machine.UpdateHeadAfterFrame(pose, head, body);
            EXPECT_EQ(!c.ends, machine.headLost || machine.headLostOutOfFrame) << c.offset.x << " " << c.offset.z;
            if (c.ends) {
                EXPECT_FALSE(machine.headLost || machine.headLostOutOfFrame);
            }
        }
    }
    // Nothing lost: nothing to end, nothing set.
    StateMachine machine;
    HeadCandidate head;
    head.source = CANDIDATE_SOURCE_BODY_PART_DETECTOR;
    head.score = 1.0f;
    head.position = expected;
    machine.UpdateHeadAfterFrame(pose, head, body);
    EXPECT_FALSE(machine.headLost || machine.headLostOutOfFrame);
}

TEST(StateMachineTest, SnapshotIsTheFiveFlags) {
    StateMachine machine;
    machine.headOutOfFrame = true;
    machine.headLost = true;
    machine.lostFrameLimit = 4;
    std::ostringstream out;
    OStreamWrapper writer(out);
    machine.ReadOrWrite(writer);
    // Byte order, from the restore below: reservedFlag, headOutOfFrame, headTracked,
    // headLostOutOfFrame, headLost. lostFrameLimit 4 is not written.
    ASSERT_EQ(std::string("\0\1\0\0\1", 5), out.str());
    ASSERT_EQ(StateMachine::kSnapshotBytes, static_cast<int>(out.str().size()));
    std::istringstream in(std::string("\1\0\1\1\0", 5));
    IStreamWrapper reader(in);
    StateMachine restored;
    restored.ReadOrWrite(reader);
    EXPECT_TRUE(restored.reservedFlag);
    EXPECT_FALSE(restored.headOutOfFrame);
    EXPECT_TRUE(restored.headTracked);
    EXPECT_TRUE(restored.headLostOutOfFrame);
    EXPECT_FALSE(restored.headLost);
    // Fields outside the snapshot keep their defaults: a limit of 1 and 200 mm squared.
    EXPECT_EQ(1, restored.lostFrameLimit);
    EXPECT_EQ(40000.0f, restored.headReturnDistanceSquared);
}

}  // namespace state_machine_test
