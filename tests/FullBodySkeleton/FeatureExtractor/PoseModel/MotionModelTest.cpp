/*
 * Tests a pose motion model that stores observed torso frames and joint positions with their
 * sensor times and judges whether a candidate pose moved smoothly enough since then, by float and
 * fixed-point checks side by side. Every test follows one order: set limits with ReadParameters,
 * feed observations with Update, fix the query time with PrecomputeForCurrentTime, then query. The
 * checks read thresholds worked out in that precompute step. Further tests cover the
 * constant-velocity prediction of one point, the constant-rate turn of the torso, the byte layout
 * and round trip of the snapshot from ReadOrWrite, and limits read from an ini file.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"
#include "TempDir.h"

namespace {

// Times are in microseconds, as the 33000 for one 30 fps frame and the 2 s limit at 2000001 show;
// kStart sits far enough above zero that kStart - kFrame is still an earlier valid time.
const SensorTime kStart = 5000000;
// One frame at 30 frames per second, as the fixed-point tests count it.
const int64_t kFrame = 33000;

// The angle is in radians; TurnedTorso converts degrees before calling this.
Matrix3X3<float> Turn(const Vector3D<float>& axis, float angle) {
    return Matrix3X3<float>::AxialRotation(axis, angle);
}

// A pose with every part valid: torso, head, arms and legs of a person
// standing 2.5 m away, moved by offset.
Pose StandingPose(const Vector3D<float>& offset = Vector3D<float>()) {
    Pose pose;
    pose.SetTorso(Frame3D<float>(Vector3D<float>(0, 1200, 2500) + offset, Matrix3X3<float>::Identity()), 1);
    pose.headValid = true;
    pose.head = Vector3D<float>(0, 1700, 2500) + offset;
    for (Side side : {L, R}) {
        const float x = side == L ? -1.0f : 1.0f;
        pose.armValid[side] = pose.legValid[side] = true;
        pose.shoulder[side] = Vector3D<float>(200 * x, 1450, 2500) + offset;
        pose.elbow[side] = Vector3D<float>(250 * x, 1150, 2500) + offset;
        pose.hand[side] = Vector3D<float>(280 * x, 900, 2450) + offset;
        pose.hip[side] = Vector3D<float>(150 * x, 950, 2500) + offset;
        pose.knee[side] = Vector3D<float>(160 * x, 500, 2480) + offset;
        pose.foot[side] = Vector3D<float>(160 * x, 80, 2500) + offset;
    }
    // Derives the fixed-point fields that the _FP checks read, such as torsoFP, from the float
    // values set above; every helper below that edits a joint calls it again after the edit.
    pose.SetFPFromDouble();
    return pose;
}

// The empty path leaves the built-in limits in place, 6000 mm/s for the hand among them, and the
// EdgeCases thresholds rest on that; a model that never reads parameters has a hand limit of 0, as
// the Snapshot test shows.
MotionModel DefaultModel() {
    MotionModel model;
    model.ReadParameters("", false);
    return model;
}

// The expected answers of the five checks made for every case, all on the left side.
struct Verdicts {
    bool arm;       // IsLowerArmMotionSmooth (left)
    bool armFP;     // IsLowerArmMotionSmooth_FP (left)
    bool legFP;     // IsLowerLegMotionSmooth_FP (left)
    bool torso;     // IsCloseToCurrentPrediction
    bool torsoFP;   // IsCloseToCurrentPrediction_FP
};

// history runs on a fresh default model, the query time is kStart + queryAfterStart, and candidate
// builds the pose being judged.
struct EdgeCase {
    const char* name;
    std::function<void(MotionModel&)> history;
    int64_t queryAfterStart;
    std::function<Pose()> candidate;
    Verdicts expected;
};

// Moves only the left hand along x by dx mm, so only the left-arm checks see a step.
Pose MovedLeftHand(float dx) {
    Pose pose = StandingPose();
    pose.hand[L].x += dx;
    pose.SetFPFromDouble();
    return pose;
}

// Turns the torso about the vertical axis and keeps its origin, so only the torso checks see a
// change.
Pose TurnedTorso(float degrees) {
    Pose pose = StandingPose();
    pose.SetTorso(Frame3D<float>(pose.torso.m_origin, Turn(Vector3D<float>(0, 1, 0), degrees * 3.1415927f / 180)), 1);
    pose.SetFPFromDouble();
    return pose;
}

TEST(MotionModelTest, EdgeCases) {
    // A single observation at kStart; with a query one frame later the elapsed time is 0.033 s.
    const auto once = [](MotionModel& m) { m.Update(StandingPose(), kStart); };
    const EdgeCase cases[] = {
        {"no history", [](MotionModel&) {}, 0, [] { return StandingPose(); }, {true, false, false, true, false}},
        {"after a reset",
         [](MotionModel& m) {
             // An observation one frame before kStart that Reset then wipes, so this case must
             // give the same verdicts as no history.
             m.Update(StandingPose(), kStart - kFrame);
             m.Reset();
         },
         0, [] { return StandingPose(); }, {true, false, false, true, false}},
        {"invalid arm", once, kFrame,
         [] {
             Pose pose = StandingPose();
             // Only the left arm is made invalid, so both arm checks fail while the leg and torso
             // checks still pass.
             pose.armValid[L] = false;
             return pose;
         },
         {false, false, true, true, true}},
        // One frame later the fixed-point limit is 6000 / 30 = 200 mm; the
        // float limit is 6000 x 0.033 = 198 mm.
        {"hand 198 mm away", once, kFrame, [] { return MovedLeftHand(198); }, {true, true, true, true, true}},
        {"hand 200 mm away", once, kFrame, [] { return MovedLeftHand(200); }, {false, true, true, true, true}},
        {"hand 201 mm away", once, kFrame, [] { return MovedLeftHand(201); }, {false, false, true, true, true}},
        // Two observations at one time: no velocity, the prediction is the
        // last observation.
        {"equal time stamps",
         [](MotionModel& m) {
             // The first observation sits 300 mm to the left; the second replaces it at the same
             // time stamp.
             m.Update(StandingPose(Vector3D<float>(-300, 0, 0)), kStart);
             m.Update(StandingPose(), kStart);
         },
         kFrame, [] { return StandingPose(); }, {true, true, true, true, true}},
        // A threshold of 9416 (49.5 degrees) one frame after the torso.
        {"torso turned 45 degrees", once, kFrame, [] { return TurnedTorso(45); }, {true, true, true, true, true}},
        {"torso turned 50 degrees", once, kFrame, [] { return TurnedTorso(50); }, {true, true, true, false, false}},
        // A tiny elapsed time: the threshold is the identity's trace, which
        // even an identical frame does not exceed.
        {"query 1 us after", once, 1, [] { return StandingPose(); }, {true, true, true, true, false}},
        // An update without valid parts moves no joint.
        {"update without valid parts",
         [](MotionModel& m) {
             // The later empty Pose moves no joint, so the hand's last observation stays at kStart
             // - kFrame and the query is two frames after it: 6000 / 15 = 400 mm fixed-point and
             // 6000 x 0.066 = 396 mm float, both above 390.
             m.Update(StandingPose(), kStart - kFrame);
             m.Update(Pose(), kStart);
         },
         kFrame, [] { return MovedLeftHand(390); }, {true, true, true, true, true}},
    };
    // Each case gets a new model, so no history leaks from one case into the next.
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel model = DefaultModel();
        c.history(model);
        // The checks below use the thresholds fixed here, so the query time must be set before any
        // of them.
        model.PrecomputeForCurrentTime(kStart + c.queryAfterStart);
        const Pose pose = c.candidate();
        // The float and fixed-point limits differ at the 200 mm case: 200 is within the
        // fixed-point 200 but over the float 198.
        EXPECT_EQ(c.expected.arm, model.IsLowerArmMotionSmooth(pose, L));
        EXPECT_EQ(c.expected.armFP, model.IsLowerArmMotionSmooth_FP(pose, L));
        EXPECT_EQ(c.expected.legFP, model.IsLowerLegMotionSmooth_FP(pose, L));
        EXPECT_EQ(c.expected.torso, model.torso.IsCloseToCurrentPrediction(pose.torso));
        EXPECT_EQ(c.expected.torsoFP, model.torso.IsCloseToCurrentPrediction_FP(pose.torsoFP));
    }
}

TEST(MotionModelTest, ThresholdsAndTimes) {
    MotionModel model = DefaultModel();
    // With nothing observed there is no time to measure: elapsed is FLT_MAX, frame rates are 0,
    // and the torso threshold is 12288, the fixed-point trace of the identity.
    model.PrecomputeForCurrentTime(kStart);
    EXPECT_EQ(FLT_MAX, model.elapsedSinceUpdate);
    EXPECT_EQ(12288, model.torso.traceThreshold);
    EXPECT_EQ(0, model.hand[L].frameRate);
    EXPECT_EQ(FLT_MAX, model.hand[L].elapsed);

    model.Update(StandingPose(), kStart);
    model.PrecomputeForCurrentTime(kStart + kFrame);
    // 26.17994 rad/s x 0.033 s = 0.864 rad, 49.5 degrees; a frame turned by that angle has trace 1
    // + 2cos(0.864) = 2.299, and at 4096 per unit (12288 / 3) that is 9416.
    EXPECT_EQ(9416, model.torso.traceThreshold);
    // 1 s / 0.033 s = 30.3, held as the integer 30.
    EXPECT_EQ(30, model.knee[R].frameRate);
    EXPECT_FLOAT_EQ(0.033f, model.elapsedSinceUpdate);
    // After 1 us the allowed turn is about 26e-6 rad, whose trace rounds to the identity's 12288
    // again.
    model.PrecomputeForCurrentTime(kStart + 1);
    EXPECT_EQ(12288, model.torso.traceThreshold);
    // Beyond 2 s a joint has no frame rate.
    model.PrecomputeForCurrentTime(kStart + 2000001);
    EXPECT_EQ(0, model.hand[R].frameRate);

    // An update without valid parts restarts the time since the update only.
    model.Update(Pose(), kStart + 100000);
    // The model-wide update time moves forward while the hand keeps the time of its last real
    // observation.
    EXPECT_EQ(kStart + 100000, static_cast<int64_t>(model.lastUpdateTime));
    EXPECT_EQ(kStart, static_cast<int64_t>(model.hand[L].currentTime));
    model.PrecomputeForCurrentTime(kStart + 110000);
    // Elapsed times are 0.01 s since the empty update but 0.11 s since the hand was last seen;
    // each joint measures from its own observation.
    EXPECT_FLOAT_EQ(0.01f, model.elapsedSinceUpdate);
    EXPECT_FLOAT_EQ(0.11f, model.hand[L].elapsed);

    // ResetLeg clears only the joints of that leg: the right hip is cleared, while the left hip
    // and the right shoulder keep kStart.
    model.ResetLeg(R);
    EXPECT_EQ(SensorTime::InvalidTime(), model.hip[R].currentTime);
    EXPECT_EQ(kStart, static_cast<int64_t>(model.hip[L].currentTime));
    EXPECT_EQ(kStart, static_cast<int64_t>(model.shoulder[R].currentTime));
    // ResetArm clears both times and the stored positions of that arm's joints.
    model.ResetArm(L);
    EXPECT_EQ(SensorTime::InvalidTime(), model.shoulder[L].previousTime);
    EXPECT_EQ(Vector3D<float>(), model.elbow[L].currentPosition);
    // Reset also clears the model-wide update time and the torso.
    model.Reset();
    EXPECT_EQ(SensorTime::InvalidTime(), model.lastUpdateTime);
    EXPECT_EQ(SensorTime::InvalidTime(), model.torso.currentTime);
}

// A query at the time of the last observation: no time has passed, so no
// step is allowed, but staying in place is.
TEST(MotionModelTest, AQueryAtTheObservationTimeAllowsNoStep) {
    MotionModel model = DefaultModel();
    model.Update(StandingPose(), kStart);
    model.PrecomputeForCurrentTime(kStart);
    // With no time elapsed the frame rate saturates at INT_MAX, which gives a limit allowing no
    // step: an unchanged pose passes and a 1 mm shift fails, in float and fixed point alike.
    EXPECT_EQ(0.0f, model.hand[L].elapsed);
    EXPECT_EQ(INT_MAX, model.hand[L].frameRate);
    EXPECT_TRUE(model.IsLowerArmMotionSmooth_FP(StandingPose(), L));
    EXPECT_TRUE(model.IsLowerLegMotionSmooth_FP(StandingPose(), R));
    EXPECT_FALSE(model.IsLowerArmMotionSmooth_FP(MovedLeftHand(1), L));
    EXPECT_TRUE(model.IsLowerArmMotionSmooth(StandingPose(), L));
    EXPECT_FALSE(model.IsLowerArmMotionSmooth(MovedLeftHand(1), L));
}

TEST(MotionModelTest, ConstantVelocityPredictionOfAPoint) {
    PointMotionModel point;
    // Before any observation the prediction segment collapses to a single point.
    point.PrecomputeForCurrentTime(kStart);
    EXPECT_EQ(point.motionSegment.GetStart(), point.motionSegment.GetEnd());
    point.Update(Vector3D<float>(100, 1000, 2000), kStart);
    point.PrecomputeForCurrentTime(kStart + 40000);
    // One observation: the prediction stays at it.
    EXPECT_EQ(Vector3D<float>(100, 1000, 2000), point.motionSegment.GetEnd());
    // A single observation gives no velocity.
    EXPECT_EQ(Vector3D<float>(), point.GetVelocity());
    point.Update(Vector3D<float>(130.4f, 990, 2060), kStart + 40000);
    // (130.4 - 100) / 0.04 s = 760 mm/s in x.
    EXPECT_NEAR(760.0f, point.GetVelocity().x, 1e-2f);
    // The segment runs from the last observation at kStart + 40000 to the prediction 0.06 s later:
    // 130.4 + 760 x 0.06 = 176, 990 - 250 x 0.06 = 975, 2060 + 1500 x 0.06 = 2150.
    point.PrecomputeForCurrentTime(kStart + 100000);
    const Vector3D<float> end = point.motionSegment.GetEnd();
    EXPECT_NEAR(176.0f, end.x, 1e-3f);
    EXPECT_NEAR(975.0f, end.y, 1e-3f);
    EXPECT_NEAR(2150.0f, end.z, 1e-3f);
    EXPECT_EQ(Vector3D<float>(130.4f, 990, 2060), point.motionSegment.GetStart());
    EXPECT_NEAR(point.motionSegment.GetAccelLength(), (end - Vector3D<float>(130.4f, 990, 2060)).Magnitude(), 1e-3f);
    // The fixed-point start holds 130.4 as 130.
    EXPECT_EQ(Vector3D<int>(130, 990, 2060), point.motionSegmentFP.GetStart());
    EXPECT_EQ(Vector3D<int>(176, 975, 2150), point.motionSegmentFP.GetEnd());
    // A zero direction and length make the fixed-point segment a single point, so distances are
    // measured to its start.
    EXPECT_EQ(Vector3D<int>(), point.motionSegmentFP.GetAccelUnitDirection());
    EXPECT_EQ(0, point.motionSegmentFP.GetAccelLength());
    // 1 s / 0.06 s = 16.7, rounded to 17; the gap is counted from the last observation, not from
    // the first.
    EXPECT_EQ(17, point.frameRate);
    // The float test measures to the segment, the fixed-point one to its start.
    EXPECT_NEAR(0.0f, point.motionSegment.GetDistanceSquared(Vector3D<float>(153.2f, 982.5f, 2105)), 0.01f);
    // Offsets from the start (130, 990, 2060) are 23, -7 and 45 mm.
    EXPECT_EQ(23 * 23 + 7 * 7 + 45 * 45, point.motionSegmentFP.GetDistanceSquared(Vector3D<int>(153, 983, 2105)));
}

TEST(MotionModelTest, ConstantRatePredictionOfATurningTorso) {
    // A tilted torso turning about its own y axis at 3 rad/s while moving.
    const Matrix3X3<float> tilt = Turn(Vector3D<float>(1, 0, 0), 0.4f);
    const auto frameAt = [&tilt](float seconds) {
        return Frame3D<float>(Vector3D<float>(10 + 600 * seconds, 1200, 2500 - 300 * seconds),
                              tilt * Turn(Vector3D<float>(0, 1, 0), 0.2f + 3.0f * seconds));
    };
    FrameMotionModel model;
    // Set directly because this model never reads parameters; the value is the built-in default
    // checked in Settings.
    model.maxAngularSpeed = 26.17994f;
    model.Update(frameAt(0), kStart);
    // Between the two frames the torso turns 3 rad/s x 0.04 s = 0.12 rad and its origin moves 24
    // mm in x and -12 mm in z.
    model.Update(frameAt(0.04f), kStart + 40000);
    Vector3D<float> axis;
    float speed = 0;
    model.GetAngularVelocity(axis, speed);
    EXPECT_NEAR(3.0f, speed, 2e-3f);
    EXPECT_NEAR(1.0f, axis.y, 1e-4f);
    // 0.06 s past the last observation the prediction continues both the linear velocity (600, 0,
    // -300) mm/s and the 3 rad/s turn, so it must match frameAt(0.1).
    model.PrecomputeForCurrentTime(kStart + 100000);
    const Frame3D<float> expected = frameAt(0.1f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(expected.m_origin[i], model.predictedFrame.m_origin[i], 1e-2f);
    }
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(expected.m_orientation[i], model.predictedFrame.m_orientation[i], 2e-4f) << i;
    }
    // The closeness tests compare with the last observation, not the
    // prediction.
    EXPECT_TRUE(model.IsCloseToCurrentPrediction(frameAt(0.04f)));
    // The origin of frameAt(0.04) is (10 + 24, 1200, 2500 - 12).
    EXPECT_EQ(Vector3D<int>(34, 1200, 2488), model.currentFrameFP.m_origin);
}

// ReadOrWrite writes through an output wrapper and reads through an input wrapper, so one method
// gives both directions of the snapshot.
std::string Save(MotionModel& model) {
    std::ostringstream out;
    OStreamWrapper writer(out);
    model.ReadOrWrite(writer);
    return out.str();
}

// memcpy reads a value at any byte offset, aligned or not.
template <typename T>
T At(const std::string& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

TEST(MotionModelTest, Snapshot) {
    MotionModel model = DefaultModel();
    model.Update(StandingPose(), kStart);
    Pose later = StandingPose(Vector3D<float>(20, 0, -10));
    later.SetTorso(Frame3D<float>(later.torso.m_origin, Turn(Vector3D<float>(0, 1, 0), 0.1f)), 1);
    model.Update(later, kStart + kFrame);
    // The reset is done before saving so that its marker shows up in the bytes.
    model.ResetLeg(R);
    const std::string bytes = Save(model);
    ASSERT_EQ(static_cast<size_t>(MotionModel::kSnapshotBytes), bytes.size());
    // The torso takes 48 bytes per frame (origin 12, orientation 36): previous frame at 0, current
    // at 48, then previous and current times at 96 and 104.
    EXPECT_EQ(1200.0f, At<float>(bytes, 4));                       // previous torso origin y
    // The orientation follows the origin row by row, so m02 lies 8 bytes into it.
    EXPECT_EQ(later.torso.m_orientation.m02, At<float>(bytes, 48 + 12 + 8));
    EXPECT_EQ(static_cast<int64_t>(kStart), At<int64_t>(bytes, 96));
    EXPECT_EQ(kStart + kFrame, At<int64_t>(bytes, 104));
    // The head takes previous position at 112, current at 124, then two times ending with the
    // current one at 144.
    EXPECT_EQ(1700.0f, At<float>(bytes, 112 + 4));                 // previous head y
    // The current head x is the 20 mm offset of the later pose.
    EXPECT_EQ(20.0f, At<float>(bytes, 124));                       // current head x
    EXPECT_EQ(kStart + kFrame, At<int64_t>(bytes, 144));
    // Per side hand, elbow, shoulder, foot, knee, hip, 40 bytes each.
    EXPECT_EQ(-280.0f, At<float>(bytes, 152));                     // left hand, previous x
    EXPECT_EQ(-230.0f, At<float>(bytes, 192 + 12));                // left elbow, current x
    EXPECT_EQ(1450.0f, At<float>(bytes, 232 + 4));                 // left shoulder
    EXPECT_EQ(80.0f, At<float>(bytes, 272 + 4));                   // left foot
    EXPECT_EQ(500.0f, At<float>(bytes, 312 + 4));                  // left knee
    EXPECT_EQ(950.0f, At<float>(bytes, 352 + 4));                  // left hip
    EXPECT_EQ(280.0f, At<float>(bytes, 392));                      // right hand
    // The right hip is the twelfth 40-byte block, at 152 + 11 x 40 = 592; each block holds
    // previous and current positions, then previous and current times, and a reset time is written
    // as INT64_MAX.
    EXPECT_EQ(INT64_MAX, At<int64_t>(bytes, 592 + 32));            // right hip, reset
    EXPECT_EQ(kStart + kFrame, At<int64_t>(bytes, 632));

    // Built without ReadParameters, so the limits stay at their constructed values.
    MotionModel restored;
    {
        std::istringstream in(bytes);
        IStreamWrapper reader(in);
        restored.ReadOrWrite(reader);
        ASSERT_TRUE(in);
    }
    // Saving the restored model reproduces the snapshot byte for byte.
    EXPECT_EQ(bytes, Save(restored));
    // The fixed-point frames come back equal too, although no offset above points at them.
    EXPECT_EQ(model.torso.currentFrameFP.m_origin, restored.torso.currentFrameFP.m_origin);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(model.torso.currentFrameFP.m_orientation[i], restored.torso.currentFrameFP.m_orientation[i]);
        EXPECT_EQ(model.torso.previousFrameFP.m_orientation[i], restored.torso.previousFrameFP.m_orientation[i]);
    }
    // Limits and queries are not part of it.
    EXPECT_EQ(0.0f, restored.maxHandDeviationSpeed);
    EXPECT_EQ(SensorTime::InvalidTime(), restored.queryTime);

    // A snapshot cut short leaves the history as it was.
    MotionModel untouched = DefaultModel();
    const std::string before = Save(untouched);
    // The first 600 bytes stop in the middle of the right-side joints.
    std::istringstream in(bytes.substr(0, 600));
    IStreamWrapper reader(in);
    untouched.ReadOrWrite(reader);
    // The stream reports the failure, and the model keeps the history it had before the read.
    EXPECT_FALSE(in);
    EXPECT_EQ(before, Save(untouched));
}

TEST(MotionModelTest, Settings) {
    // Points at a float limit and its integer copy, with the built-in default of that limit.
    struct Key {
        const char* key;
        float MotionModel::*member;
        int32_t MotionModel::*rounded;
        float byDefault;
    };
    const Key keys[] = {
        {"MaxHandDeviationSpeed", &MotionModel::maxHandDeviationSpeed, &MotionModel::maxHandDeviationSpeedFP, 6000},
        {"MaxElbowDeviationSpeed", &MotionModel::maxElbowDeviationSpeed, &MotionModel::maxElbowDeviationSpeedFP, 6000},
        {"MaxLowerArmAngularDeviationSpeedRad", &MotionModel::maxLowerArmAngularDeviationSpeedRad,
         &MotionModel::maxLowerArmAngularDeviationSpeedRadFP, 15.707964f},
        {"MaxFootDeviationSpeed", &MotionModel::maxFootDeviationSpeed, &MotionModel::maxFootDeviationSpeedFP, 6000},
        {"MaxKneeDeviationSpeed", &MotionModel::maxKneeDeviationSpeed, &MotionModel::maxKneeDeviationSpeedFP, 6000},
    };
    vela_test::TempDir dir;
    const std::string path = dir.File("FeatureExtraction.ini");
    // The values written are 100.5, 1100.5 and so on, each ending in a half so the rounding of the
    // integer copies is tested.
    std::string text = "[MotionModel]\nMaxTorsoAngularSpeedRad=3.5\n";
    float value = 100.5f;
    for (const Key& k : keys) {
        text += std::string(k.key) + "=" + std::to_string(value) + "\n";
        value += 1000;
    }
    vela_test::WriteWholeFile(path, text);
    MotionModel configured;
    configured.ReadParameters(path, false);
    MotionModel builtIn;
    // A file that does not exist gives the built-in defaults.
    builtIn.ReadParameters(dir.File("missing.ini"), false);
    value = 100.5f;
    for (const Key& k : keys) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(k.byDefault, builtIn.*k.member);
        EXPECT_EQ(static_cast<int32_t>(k.byDefault + 0.5f), builtIn.*k.rounded);
        EXPECT_EQ(value, configured.*k.member);
        // Halves round up.
        EXPECT_EQ(static_cast<int32_t>(value + 0.5f), configured.*k.rounded);
        value += 1000;
    }
    // 15.707964 + 0.5 truncates to 16.
    EXPECT_EQ(16, builtIn.maxLowerArmAngularDeviationSpeedRadFP);
    EXPECT_EQ(26.17994f, builtIn.torso.maxAngularSpeed);
    EXPECT_EQ(3.5f, configured.torso.maxAngularSpeed);
}

}  // namespace
