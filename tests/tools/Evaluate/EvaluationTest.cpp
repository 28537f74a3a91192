// The user and hand evaluations and the gesture windows on crafted frames:
// a few pixels of truth and what a tracker might have reported.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "Evaluate/FloorEvaluation.h"
#include "Evaluate/FloorSweep.h"
#include "Evaluate/GestureWindows.h"
#include "Evaluate/HandEvaluation.h"
#include "Evaluate/JointAccuracy.h"
#include "Evaluate/SeedSummary.h"
#include "Evaluate/Segments.h"
#include "Evaluate/SuiteComparison.h"
#include "Evaluate/SuiteTable.h"
#include "Evaluate/UserEvaluation.h"
#include "Evaluate/UserFlickers.h"
#include "JsonValue.h"
#include "TempDir.h"

namespace {

using namespace vela::evaluate;
using vela::scene::FrameTruth;
using vela::scene::MotionKind;
using vela::scene::MotionTruth;
using vela::scene::Vec3;
using vela::evaluate::FloorError;
using vela::evaluate::FloorErrorOf;
using vela::evaluate::FloorEvaluation;
using vela::evaluate::FloorSweepCase;
using vela::evaluate::FloorSweepCases;
using vela::evaluate::FloorSweepRoom;
using vela::evaluate::FloorSweepRooms;
using vela::evaluate::FurnitureSweepCase;
using vela::evaluate::FurnitureSweepCases;
using vela::evaluate::FurnitureSweepScene;
using vela::evaluate::FloorSweepScene;
using vela::evaluate::HeldOutFloorRooms;
using vela::evaluate::TiltedFloorRooms;
using vela::evaluate::FloorView;
using vela::evaluate::ViewOfFloor;

FrameTruth TruthOf(int frame, int people) {
    FrameTruth truth;
    truth.nFrame = frame;
    truth.dTime = frame / 30.0;
    truth.users.resize(static_cast<size_t>(people));
    for (int i = 0; i < people; ++i) truth.users[static_cast<size_t>(i)].nId = i + 1;
    return truth;
}

MotionTruth Motion(MotionKind kind, int side, double start, double end) {
    MotionTruth m;
    m.kind = kind;
    m.side = side;
    m.start = start;
    m.end = end;
    return m;
}

TEST(GestureWindows, ScriptedGesturesBecomeWindowsThatHoldDetectionsUpToASecondAfter) {
    EXPECT_EQ(0, GestureOfMotion(MotionKind::Wave));
    EXPECT_EQ(1, GestureOfMotion(MotionKind::Push));
    EXPECT_EQ(2, GestureOfMotion(MotionKind::Raise));
    for (MotionKind none : {MotionKind::Walk, MotionKind::Swipe, MotionKind::Circle}) {
        EXPECT_EQ(-1, GestureOfMotion(none));
    }
    GestureWindows windows;
    FrameTruth truth = TruthOf(40, 2);
    truth.users[0].motions = {Motion(MotionKind::Wave, 1, 1.0, 4.0), Motion(MotionKind::Walk, -1, 0.0, 9.0)};
    truth.users[1].motions = {Motion(MotionKind::Raise, 0, 2.0, 3.0), Motion(MotionKind::Swipe, 1, 2.0, 3.0)};
    windows.Observe(truth);
    windows.Observe(truth);  // the same motions in the next frame add nothing
    truth.users[0].motions = {Motion(MotionKind::Wave, 1, 4.5, 6.0), Motion(MotionKind::Push, 0, 5.0, 6.0)};
    truth.users[1].motions.clear();
    windows.Observe(truth);
    ASSERT_EQ(4u, windows.Windows().size());
    EXPECT_EQ(2, windows.Windows()[1].person);
    EXPECT_EQ(0, windows.Windows()[1].side);

    const struct {
        int type;
        double time;
        int window;
    } cases[] = {
        {0, 0.99, -1}, {0, 1.0, 0}, {0, 4.4, 0},
        {0, 4.8, 0},   // both waves hold it: the earlier one takes it
        {0, 5.0, 0},   {0, 5.01, 2}, {0, 7.0, 2}, {0, 7.01, -1},
        {1, 5.5, 3},   {1, 4.9, -1}, {2, 3.5, 1}, {2, 1.5, -1},
        {3, 2.5, -1},  // a swipe is no public gesture
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.window, windows.Match(c.type, c.time)) << c.type << " at " << c.time;
    }
}

TEST(UserEvaluation, EntryReportOverlapSwitchesFalseUsersAndCentreError) {
    UserEvaluation evaluation;
    std::vector<ReportedUser> none;
    const std::vector<uint16_t> empty = {0, 0, 0, 0, 0};
    const std::vector<uint16_t> labels = {1, 1, 1, 0, 0};
    FrameTruth truth = TruthOf(0, 1);
    evaluation.AddFrame(truth, empty, nullptr, none);  // not in view yet

    truth = TruthOf(1, 1);
    truth.users[0].nVisiblePixels = 3;
    truth.users[0].centroid = Vec3(0, 0, 2000);
    evaluation.AddFrame(truth, labels, nullptr, none);  // in view, not reported

    const std::vector<int16_t> first = {1, 1, 0, 0, 0};
    truth.nFrame = 2;
    // New: its centre is not measured yet and does not count.
    evaluation.AddFrame(truth, labels, first.data(), {{1, 3, Vec3()}});

    // Another id on the person; a user on the background; one reported
    // visible without pixels; a lost one that counts for nothing.
    const std::vector<int16_t> second = {2, 2, 2, 3, 0};
    truth.nFrame = 3;
    evaluation.AddFrame(truth, labels, second.data(),
                        {{2, 1, Vec3(0, 0, 2100)}, {3, 1, Vec3()}, {4, 1, Vec3()}, {1, 4, Vec3()}});

    ASSERT_EQ(1u, evaluation.People().size());
    const UserEvaluation::Person& p = evaluation.People()[0];
    EXPECT_EQ(3, p.visibleFrames);
    EXPECT_EQ(1, p.entryFrame);
    EXPECT_EQ(2, p.firstReportFrame);
    ASSERT_EQ(3u, p.iou.size());
    EXPECT_DOUBLE_EQ(0.0, p.iou[0]);
    EXPECT_DOUBLE_EQ(2.0 / 3.0, p.iou[1]);
    EXPECT_DOUBLE_EQ(1.0, p.iou[2]);
    EXPECT_EQ(2u, p.iouReported.size());
    EXPECT_EQ((std::vector<int>{1, 2}), p.identity.Ids());
    EXPECT_EQ(1, p.identity.Switches());
    EXPECT_EQ((std::vector<double>{100.0}), p.comErrors);
    EXPECT_EQ((std::vector<int>{3, 4}), evaluation.FalseUserIds());
    EXPECT_EQ(2, evaluation.FalseUserFrames());
    EXPECT_EQ(4, evaluation.Frames());
}

// A true person whose joints are spread out, and a skeleton placed on them
// with every joint moved by `offset` and given `confidence`.
FrameTruth SkeletonTruth(int frame) {
    FrameTruth truth = TruthOf(frame, 1);
    truth.users[0].nVisiblePixels = 2;
    for (int j = 0; j < vela::scene::kJointCount; ++j) {
        truth.users[0].joints[static_cast<size_t>(j)].position = Vec3(100.0 * j, 1000.0 - 50.0 * j, 2500.0 + j);
    }
    return truth;
}

ReportedSkeleton SkeletonOn(const FrameTruth& truth, int state, const Vec3& offset, float confidence) {
    ReportedSkeleton skeleton;
    skeleton.state = state;
    for (int i = 0; i < kPublicJointCount; ++i) {
        const Vec3& at = truth.users[0].joints[static_cast<size_t>(TruthJoint(i))].position;
        skeleton.joints[static_cast<size_t>(i)] = {at + offset, confidence};
    }
    return skeleton;
}

vela_test::JsonValue Parsed(const JsonWriter& json) {
    vela_test::JsonValue value;
    std::string error;
    EXPECT_TRUE(vela_test::JsonParser::Parse(json.Text(), value, error)) << error << ": " << json.Text();
    return value;
}

// The person's "skeleton" object, parsed.
vela_test::JsonValue Written(const JointAccuracy& accuracy, int entryFrame, int poseFrame) {
    JsonWriter json;
    json.BeginObject();
    accuracy.Write(json, entryFrame, poseFrame, 30.0);
    json.EndObject();
    return Parsed(json);
}

// The public joint types against the renderer's joints of the same name,
// whose own order differs (arms grouped by side).
TEST(JointAccuracy, PublicJointTypesMeetTheRenderersJointsOfTheSameName) {
    const char* const names[kPublicJointCount] = {
        "head",     "neck",      "left_shoulder", "right_shoulder", "left_elbow", "right_elbow", "left_hand",
        "right_hand", "torso", "left_hip",      "right_hip",      "left_knee",  "right_knee",  "left_foot",
        "right_foot"};
    for (int i = 0; i < kPublicJointCount; ++i) {
        EXPECT_STREQ(names[i], PublicJointName(i)) << i;
        EXPECT_STREQ(names[i], vela::scene::JointName(TruthJoint(i))) << i;
    }
    EXPECT_EQ(vela::scene::Joint::RightShoulder, TruthJoint(3));
    EXPECT_EQ(vela::scene::Joint::LeftHand, TruthJoint(6));
}

// Hits within 100 mm (inclusive) with a confidence above 0, errors over
// every reported position and over the confident ones, the calibration
// course and the frames lost after the first tracked one.
TEST(JointAccuracy, HitsErrorsConfidenceCalibrationAndLostFrames) {
    enum { kNone = 0, kCalibrating = 1, kTracked = 2, kNotInPose = 3 };
    JointAccuracy accuracy;
    FrameTruth truth = SkeletonTruth(10);
    accuracy.AddFrame(10, nullptr, truth.users[0]);  // in view, no user covers it
    ReportedSkeleton none = SkeletonOn(truth, kNone, Vec3(), 0.0f);
    accuracy.AddFrame(11, &none, truth.users[0]);
    ReportedSkeleton calibrating = SkeletonOn(truth, kCalibrating, Vec3(), 0.0f);
    accuracy.AddFrame(12, &calibrating, truth.users[0]);
    ReportedSkeleton notInPose = SkeletonOn(truth, kNotInPose, Vec3(), 1.0f);
    accuracy.AddFrame(13, &notInPose, truth.users[0]);
    EXPECT_EQ(0, accuracy.TrackedFrames());
    EXPECT_EQ(0, accuracy.LostFrames()) << "nothing is lost before the first tracked frame";

    // First tracked frame: every joint first at the origin (no position).
    truth = SkeletonTruth(14);
    ReportedSkeleton first = SkeletonOn(truth, kTracked, Vec3(), 1.0f);
    for (ReportedJoint& j : first.joints) j = {Vec3(), 0.0f};
    const auto set = [&](int type, const Vec3& offset, float confidence) {
        const Vec3& at = truth.users[0].joints[static_cast<size_t>(TruthJoint(type))].position;
        first.joints[static_cast<size_t>(type)] = {at + offset, confidence};
    };
    set(0, Vec3(0, 0, 100.0), 1.0f);    // head: on the boundary, a hit
    set(1, Vec3(0, 100.001, 0), 1.0f);  // neck: just beyond it
    set(2, Vec3(), 0.0f);               // left shoulder: on the joint, confidence 0: a miss
    set(3, Vec3(), 0.5f);               // right shoulder: a hit, not confident
    set(6, Vec3(60.0, 0, 80.0), 0.51f);  // left hand: 100 mm, confident
    accuracy.AddFrame(14, &first, truth.users[0]);
    accuracy.AddFrame(15, nullptr, truth.users[0]);  // no user covers it: lost
    accuracy.AddFrame(16, &calibrating, truth.users[0]);  // calibrating again: lost, not a new start
    truth = SkeletonTruth(18);
    ReportedSkeleton second = SkeletonOn(truth, kTracked, Vec3(0, 50.0, 0), 1.0f);
    accuracy.AddFrame(18, &second, truth.users[0]);

    EXPECT_EQ(2, accuracy.TrackedFrames());
    EXPECT_EQ(12, accuracy.FirstCalibratingFrame());
    EXPECT_EQ(14, accuracy.FirstTrackedFrame());
    EXPECT_EQ(2, accuracy.LostFrames());
    const struct {
        int type, hits, confident;
        std::vector<double> errors, confidentErrors;
    } cases[] = {
        {0, 2, 2, {100.0, 50.0}, {100.0, 50.0}},
        {1, 1, 2, {100.001, 50.0}, {100.001, 50.0}},
        {2, 1, 1, {0.0, 50.0}, {50.0}},
        {3, 2, 1, {0.0, 50.0}, {50.0}},
        {6, 2, 2, {100.0, 50.0}, {100.0, 50.0}},
        {7, 1, 1, {50.0}, {50.0}},  // no position in the first frame
    };
    for (const auto& c : cases) {
        const JointAccuracy::Joint& j = accuracy.Joints()[static_cast<size_t>(c.type)];
        EXPECT_EQ(c.hits, j.hits) << PublicJointName(c.type);
        EXPECT_EQ(c.confident, j.confident) << PublicJointName(c.type);
        ASSERT_EQ(c.errors.size(), j.errors.size()) << PublicJointName(c.type);
        for (size_t k = 0; k < c.errors.size(); ++k) EXPECT_NEAR(c.errors[k], j.errors[k], 1e-9);
        ASSERT_EQ(c.confidentErrors.size(), j.confidentErrors.size()) << PublicJointName(c.type);
    }
    // Hits: 2 + 1 + 1 + 2 + 2 and ten joints once; confident: 2 + 2 + 1 +
    // 1 + 2 and ten joints once, of 30 joint-frames.
    EXPECT_DOUBLE_EQ(18.0 / 30.0, accuracy.HitShare());
    EXPECT_DOUBLE_EQ(18.0 / 30.0, accuracy.ConfidentShare());
    EXPECT_EQ(20u, accuracy.AllErrors().size());

    // Entry at frame 9, the calibration pose held from frame 13, 30 fps.
    const vela_test::JsonValue value = Written(accuracy, 9, 13);
    EXPECT_EQ(2, value["tracked_frames"].number);
    EXPECT_EQ(12, value["first_calibrating_frame"].number);
    EXPECT_EQ(14, value["first_tracked_frame"].number);
    EXPECT_EQ(5, value["frames_to_tracked"].number);
    EXPECT_EQ(13, value["calibration_pose_frame"].number);
    EXPECT_EQ(2, value["calibration_frames"].number);
    EXPECT_NEAR(2.0 / 30.0, value["calibration_seconds"].number, 1e-6);
    EXPECT_EQ(1, value["calibration_from_pose_frames"].number);
    EXPECT_NEAR(1.0 / 30.0, value["calibration_from_pose_seconds"].number, 1e-6);
    EXPECT_EQ(2, value["lost_frames"].number);
    EXPECT_NEAR(0.6, value["within_100mm"].number, 1e-6);
    EXPECT_NEAR(0.6, value["confident_share"].number, 1e-6);
    EXPECT_EQ(20, value["error_mm"]["count"].number);
    EXPECT_EQ(18, value["error_confident_mm"]["count"].number);
    ASSERT_EQ(static_cast<size_t>(kPublicJointCount), value["joints"].items.size());
    const vela_test::JsonValue& neck = value["joints"][1];
    EXPECT_EQ("neck", neck["joint"].text);
    EXPECT_NEAR(0.5, neck["within_100mm"].number, 1e-6);
    EXPECT_NEAR(1.0, neck["confident_share"].number, 1e-6);
    EXPECT_NEAR(75.0005, neck["error_mm"]["mean"].number, 1e-3);
    EXPECT_EQ(2, neck["error_confident_mm"]["count"].number);
}

// The estimator's skeleton (every confidence at most 0.7) is reported apart
// from the model-based tracker's, which takes over with the first frame of
// a higher confidence and keeps the phase whatever its later confidences.
TEST(JointAccuracy, TheEstimatorPhaseEndsAtTheFirstConfidenceAboveItsScale) {
    JointAccuracy accuracy;
    const struct {
        int frame;
        float confidence;
        double offsetMm;
    } frames[] = {{20, 0.7f, 150.0}, {21, 0.7f, 50.0}, {22, 0.0f, 50.0}, {23, 0.71f, 10.0}, {24, 0.7f, 10.0}};
    for (const auto& f : frames) {
        const FrameTruth truth = SkeletonTruth(f.frame);
        ReportedSkeleton s = SkeletonOn(truth, 2, Vec3(0, 0, f.offsetMm), 0.7f);
        s.joints[0].confidence = f.confidence;
        accuracy.AddFrame(f.frame, &s, truth.users[0]);
    }
    EXPECT_EQ(23, accuracy.HandoverFrame());
    EXPECT_EQ(3, accuracy.BeforeHandover().TrackedFrames());
    EXPECT_EQ(2, accuracy.FromHandover().TrackedFrames());
    EXPECT_EQ(5, accuracy.TrackedFrames());
    // Before: frame 20 misses everywhere, 21 hits, 22 hits but the head (confidence 0).
    EXPECT_DOUBLE_EQ((15.0 + 14.0) / 45.0, accuracy.BeforeHandover().HitShare());
    EXPECT_DOUBLE_EQ(1.0, accuracy.FromHandover().HitShare());
    const vela_test::JsonValue value = Written(accuracy, 15, -1);
    EXPECT_EQ(23, value["handover_frame"].number);
    EXPECT_EQ(3, value["frames_to_handover"].number);
    EXPECT_EQ(3, value["phases"]["estimator"]["tracked_frames"].number);
    EXPECT_NEAR(29.0 / 45.0, value["phases"]["estimator"]["within_100mm"].number, 1e-6);
    EXPECT_NEAR(1.0 / 3.0, value["phases"]["estimator"]["joints"][0]["within_100mm"].number, 1e-6);
    EXPECT_EQ(2, value["phases"]["model"]["tracked_frames"].number);
    EXPECT_EQ(15u, value["phases"]["model"]["joints"].items.size());

    // Without a confidence above 0.7 there is no hand-over.
    JointAccuracy estimatorOnly;
    const FrameTruth truth = SkeletonTruth(30);
    ReportedSkeleton s = SkeletonOn(truth, 2, Vec3(), 0.7f);
    estimatorOnly.AddFrame(30, &s, truth.users[0]);
    const vela_test::JsonValue only = Written(estimatorOnly, 30, -1);
    EXPECT_EQ(vela_test::JsonValue::NUL, only["handover_frame"].type);
    EXPECT_EQ(vela_test::JsonValue::NUL, only["frames_to_handover"].type);
    EXPECT_EQ(0, only["phases"]["model"]["tracked_frames"].number);
    EXPECT_EQ(vela_test::JsonValue::NUL, only["phases"]["model"]["within_100mm"].type);
}

// Never tracked: counts of zero, shares and errors null, the calibration
// times null whatever else is known.
TEST(JointAccuracy, NeverTrackedWritesNullsNotZeros) {
    JointAccuracy accuracy;
    const FrameTruth truth = SkeletonTruth(3);
    ReportedSkeleton calibrating = SkeletonOn(truth, 1, Vec3(), 0.0f);
    accuracy.AddFrame(3, &calibrating, truth.users[0]);
    const vela_test::JsonValue value = Written(accuracy, 3, 5);
    EXPECT_EQ(0, value["tracked_frames"].number);
    EXPECT_EQ(3, value["first_calibrating_frame"].number);
    EXPECT_EQ(5, value["calibration_pose_frame"].number);
    for (const char* key : {"first_tracked_frame", "frames_to_tracked", "calibration_frames", "calibration_seconds",
                            "calibration_from_pose_frames", "calibration_from_pose_seconds", "within_100mm",
                            "confident_share"}) {
        EXPECT_EQ(vela_test::JsonValue::NUL, value[key].type) << key;
    }
    EXPECT_EQ(0, value["lost_frames"].number);
    EXPECT_EQ(vela_test::JsonValue::NUL, value["joints"][0]["within_100mm"].type);
    EXPECT_EQ(vela_test::JsonValue::NUL, value["error_mm"]["mean"].type);
}

// The first frame in the scripted calibration pose, from the pose keys as
// the renderer blends them (frame n at n / fps seconds).
TEST(JointAccuracy, CalibrationPoseFrameFollowsThePoseKeys) {
    const struct {
        const char* keys;
        int frames;
        int expected;
    } cases[] = {
        // The calibration scenes: reached at the key, held to the next one.
        {"pose 0 stand\n pose 3.1667 stand\n pose 3.5 psi\n pose 5.5 psi\n pose 5.8333 stand\n", 180, 105},
        {"pose 1 stand\n pose 2 calibration\n pose 4 calibration\n", 180, 60},
        // Held only at the key's instant: a frame there or none.
        {"pose 1 stand\n pose 2 psi\n pose 3 stand\n", 180, 60},
        {"pose 1 stand\n pose 2.01 psi\n pose 3 stand\n", 180, -1},
        // Before the first key the pose is the first key's.
        {"pose 1 psi\n pose 2 stand\n", 180, 0},
        // Beyond the frames run.
        {"pose 0 stand\n pose 5 psi\n", 150, -1},
        {"pose 0 stand\n pose 5 psi\n", 151, 150},
        // Arm angles make it another pose; a leg's keep it.
        {"pose 1 stand\n pose 2 psi left_arm=90,0,90,60\n pose 4 psi left_arm=90,0,90,60\n", 180, -1},
        {"pose 1 stand\n pose 2 psi left_leg=10,0,0,0\n pose 4 psi\n", 180, 60},
        // A later key at the same time replaces the earlier.
        {"pose 1 stand\n pose 2 psi\n pose 2 stand\n pose 4 stand\n", 180, -1},
        // A hand motion moves the arm away while it runs (ends inclusive).
        {"pose 1 stand\n pose 2 psi\n pose 4 psi\n wave 1..2.5\n", 180, 76},
        {"pose 0 stand\n", 180, -1},
        {"", 180, -1},
    };
    for (const auto& c : cases) {
        vela::scene::Scene scene;
        std::string error;
        const std::string text = std::string("frames count=180 fps=30\nperson height=1750\n ") + c.keys;
        ASSERT_TRUE(vela::scene::ParseScene(text, ".", scene, error)) << error << "\n" << text;
        ASSERT_EQ(1u, scene.people.size());
        EXPECT_EQ(c.expected, CalibrationPoseFrame(scene.people[0], 30.0, c.frames)) << c.keys;
    }
    // The example scenes' own marks of the first held frame; the controls
    // mark where they do not take the pose.
    int marked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VELA_SCENES_DIR)) {
        const std::string text = vela_test::ReadWholeFile(entry.path().string());
        std::smatch match;
        if (!std::regex_search(text, match, std::regex("# first-held-frame=([0-9]+)"))) continue;
        vela::scene::Scene scene;
        std::string error;
        ASSERT_TRUE(vela::scene::LoadSceneFile(entry.path().string(), scene, error)) << error;
        const bool control = entry.path().filename().string().find("no_pose") != std::string::npos;
        EXPECT_EQ(control ? -1 : std::stoi(match[1]),
                  CalibrationPoseFrame(scene.people.at(0), scene.dFps, scene.nFrames))
            << entry.path();
        ++marked;
    }
    EXPECT_GE(marked, 3);
}

// The person of SkeletonTruth, its torso on the camera's axis, turned about
// the vertical by `yawDeg` (0: facing the camera).
FrameTruth TurnedTruth(int frame, double yawDeg) {
    FrameTruth truth = SkeletonTruth(frame);
    vela::scene::JointTruth& torso = truth.users[0].joints[static_cast<size_t>(vela::scene::Joint::Torso)];
    torso.position = Vec3(0, 0, 2500.0);
    torso.orientation = vela::scene::RotY(yawDeg * M_PI / 180.0);
    return truth;
}

TEST(JointAccuracy, FacingAwayIsATorsoTurnedBeyondARightAngle) {
    const struct {
        double yawDeg;
        bool away;
    } cases[] = {{0.0, false}, {-80.0, false}, {89.0, false}, {91.0, true}, {180.0, true}, {-120.0, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.away, FacesAway(TurnedTruth(0, c.yawDeg).users[0])) << c.yawDeg;
    }
    // Beside the line of sight it is the turn from that line that counts,
    // not the turn from the camera's axis.
    FrameTruth aside = TurnedTruth(0, 60.0);
    aside.users[0].joints[static_cast<size_t>(vela::scene::Joint::Torso)].position = Vec3(-3000.0, 0, 1000.0);
    EXPECT_TRUE(FacesAway(aside.users[0]));
    for (int type = 0; type < kPublicJointCount; ++type) {
        const std::string name = PublicJointName(type), other = PublicJointName(OtherSide(type));
        EXPECT_EQ(OtherSide(OtherSide(type)), type) << name;
        if (name.rfind("left_", 0) == 0) EXPECT_EQ("right_" + name.substr(5), other);
        else if (name.rfind("right_", 0) == 0) EXPECT_EQ("left_" + name.substr(6), other);
        else EXPECT_EQ(name, other);
    }
}

// A back-facing frame counts in the figures of every tracked frame as
// before, but not in the front-facing ones; its sides, the tracker's own,
// meet the renderer's when exchanged.
TEST(JointAccuracy, BackFacingFramesApartAsReportedAndWithTheSidesExchanged) {
    JointAccuracy accuracy;
    FrameTruth front = TurnedTruth(5, 0.0);
    const ReportedSkeleton onFront = SkeletonOn(front, 2, Vec3(), 1.0f);
    accuracy.AddFrame(5, &onFront, front.users[0]);
    FrameTruth back = TurnedTruth(6, 180.0);
    ReportedSkeleton onBack = SkeletonOn(back, 2, Vec3(), 1.0f);
    for (int type = 0; type < kPublicJointCount; ++type) {
        onBack.joints[static_cast<size_t>(type)].position =
            back.users[0].joints[static_cast<size_t>(TruthJoint(OtherSide(type)))].position;
    }
    accuracy.AddFrame(6, &onBack, back.users[0]);

    EXPECT_EQ(2, accuracy.TrackedFrames());
    EXPECT_DOUBLE_EQ(18.0 / 30.0, accuracy.HitShare()) << "every tracked frame, as before";
    EXPECT_EQ(1, accuracy.FrontFacing().TrackedFrames());
    EXPECT_DOUBLE_EQ(1.0, accuracy.FrontFacing().HitShare());
    EXPECT_EQ(1, accuracy.BackAsReported().TrackedFrames());
    EXPECT_DOUBLE_EQ(3.0 / 15.0, accuracy.BackAsReported().HitShare()) << "head, neck and torso";
    EXPECT_DOUBLE_EQ(1.0, accuracy.BackSidesExchanged().HitShare());

    const vela_test::JsonValue value = Written(accuracy, 0, -1);
    EXPECT_NEAR(0.6, value["within_100mm"].number, 1e-6);
    const vela_test::JsonValue& f = value["front_facing"];
    EXPECT_EQ(1, f["tracked_frames"].number);
    EXPECT_NEAR(1.0, f["within_100mm"].number, 1e-6);
    EXPECT_NEAR(1.0, f["confident_share"].number, 1e-6);
    EXPECT_EQ(15, f["error_mm"]["count"].number);
    EXPECT_EQ(15, f["error_confident_mm"]["count"].number);
    EXPECT_EQ(15u, f["joints"].items.size());
    const vela_test::JsonValue& b = value["back_facing"];
    EXPECT_EQ(1, b["tracked_frames"].number);
    EXPECT_NEAR(0.2, b["as_reported"]["within_100mm"].number, 1e-6);
    EXPECT_NEAR(0.0, b["as_reported"]["joints"][2]["within_100mm"].number, 1e-6);
    EXPECT_NEAR(1.0, b["sides_exchanged"]["within_100mm"].number, 1e-6);
    EXPECT_NEAR(0.0, b["sides_exchanged"]["error_mm"]["max"].number, 1e-9);
    EXPECT_EQ("left_shoulder", b["sides_exchanged"]["joints"][2]["joint"].text);
}

// Front-facing frames whose shoulders lie on the person's other sides are
// counted: the torso turned half round with the person facing the camera.
// Shoulders a little off stay their own; without both shoulders, or in a
// back-facing frame (whose sides are the tracker's own), nothing is counted.
TEST(JointAccuracy, FrontFacingFramesWithTheShouldersExchangedAreCounted) {
    JointAccuracy accuracy;
    const auto exchangedOn = [](const FrameTruth& truth) {
        ReportedSkeleton skeleton = SkeletonOn(truth, 2, Vec3(), 1.0f);
        for (int type = 0; type < kPublicJointCount; ++type) {
            skeleton.joints[static_cast<size_t>(type)].position =
                truth.users[0].joints[static_cast<size_t>(TruthJoint(OtherSide(type)))].position;
        }
        return skeleton;
    };
    const FrameTruth front = TurnedTruth(1, 0.0);
    const ReportedSkeleton exchanged = exchangedOn(front);
    EXPECT_TRUE(ShouldersExchanged(exchanged, front.users[0]));
    accuracy.AddFrame(1, &exchanged, front.users[0]);
    ReportedSkeleton off = SkeletonOn(front, 2, Vec3(120.0, 0, 0), 1.0f);
    EXPECT_FALSE(ShouldersExchanged(off, front.users[0])) << "120 mm across is less than half the shoulder line";
    accuracy.AddFrame(2, &off, front.users[0]);
    ReportedSkeleton oneShoulder = exchanged;
    oneShoulder.joints[3].confidence = 0.0f;
    EXPECT_FALSE(ShouldersExchanged(oneShoulder, front.users[0]));
    accuracy.AddFrame(3, &oneShoulder, front.users[0]);
    const FrameTruth back = TurnedTruth(4, 180.0);
    const ReportedSkeleton onBack = exchangedOn(back);
    accuracy.AddFrame(4, &onBack, back.users[0]);
    const FrameTruth turned = TurnedTruth(5, 0.0);
    const ReportedSkeleton again = exchangedOn(turned);
    accuracy.AddFrame(5, &again, turned.users[0]);

    EXPECT_EQ(2, accuracy.SidesExchangedFrames());
    EXPECT_EQ(2, Written(accuracy, 0, -1)["front_facing"]["sides_exchanged_frames"].number);
}

// Coordinates that are not finite are counted in any state; a tracked joint
// with one is a miss whose error stays out of the statistics.
TEST(JointAccuracy, NonFiniteCoordinatesAreCountedAndMissWithoutAnError) {
    JointAccuracy accuracy;
    const FrameTruth truth = SkeletonTruth(3);
    ReportedSkeleton calibrating = SkeletonOn(truth, 1, Vec3(), 0.0f);
    calibrating.joints[4].position.y = std::numeric_limits<double>::infinity();
    accuracy.AddFrame(3, &calibrating, truth.users[0]);
    ReportedSkeleton tracked = SkeletonOn(truth, 2, Vec3(), 1.0f);
    tracked.joints[0].position.x = std::nan("");
    tracked.joints[0].position.z = std::nan("");
    accuracy.AddFrame(4, &tracked, truth.users[0]);
    EXPECT_EQ(3, accuracy.NonFiniteJoints());
    EXPECT_EQ(0, accuracy.Joints()[0].hits);
    EXPECT_TRUE(accuracy.Joints()[0].errors.empty());
    EXPECT_DOUBLE_EQ(14.0 / 15.0, accuracy.HitShare());
    const vela_test::JsonValue value = Written(accuracy, 0, -1);
    EXPECT_EQ(3, value["non_finite_joints"].number);
    EXPECT_EQ(14, value["error_mm"]["count"].number);
    EXPECT_NEAR(0.0, value["error_mm"]["max"].number, 1e-9);
}

// The user that covered a person last, still tracked once the person is out
// of view, reports a skeleton for someone who left; not when it is lost,
// not tracked, or covers someone in view.
// A person passing behind another shows a few pixels that the front
// person's user holds: hidden for those frames, not that user's, so their
// own user coming back is no identity switch.
TEST(UserEvaluation, APersonBehindAnotherIsNotTheFrontUsersPerson) {
    UserEvaluation evaluation;
    FrameTruth truth = TruthOf(0, 2);
    truth.users[0].nVisiblePixels = 4;
    truth.users[1].nVisiblePixels = 2;
    const std::vector<uint16_t> apart = {1, 1, 1, 1, 2, 2};
    const std::vector<int16_t> users = {1, 1, 1, 1, 2, 2};
    const std::vector<uint16_t> behind = {1, 1, 1, 1, 2, 0};
    const std::vector<int16_t> merged = {1, 1, 1, 1, 1, 0};
    const std::vector<ReportedUser> both = {{1, 1, Vec3()}, {2, 1, Vec3()}};
    evaluation.AddFrame(truth, apart, users.data(), both);
    truth.nFrame = 1;
    truth.users[1].nVisiblePixels = 1;
    evaluation.AddFrame(truth, behind, merged.data(), both);
    truth.nFrame = 2;
    truth.users[1].nVisiblePixels = 2;
    evaluation.AddFrame(truth, apart, users.data(), both);
    ASSERT_EQ(2u, evaluation.People().size());
    const UserEvaluation::Person& back = evaluation.People()[1];
    EXPECT_EQ((std::vector<int>{2}), back.identity.Ids());
    EXPECT_EQ(0, back.identity.Switches());
    EXPECT_EQ((std::vector<double>{1.0, 0.0, 1.0}), back.iou);
    EXPECT_EQ(0, evaluation.People()[0].identity.Switches());
}

TEST(UserEvaluation, FramesAfterExitCountTheLastUsersTrackedSkeletonOutOfView) {
    UserEvaluation evaluation;
    const std::vector<uint16_t> first = {1, 1, 0, 0}, second = {0, 0, 2, 2}, nobody = {0, 0, 0, 0};
    const int16_t onFirst[] = {1, 1, 0, 0}, onSecond[] = {0, 0, 1, 1}, none[] = {0, 0, 0, 0};
    FrameTruth truth = SkeletonTruth(0);
    truth.users.resize(2);
    truth.users[1].nId = 2;
    const ReportedSkeleton tracked = SkeletonOn(truth, 2, Vec3(), 1.0f);
    const ReportedSkeleton unconfident = SkeletonOn(truth, 2, Vec3(), 0.0f);
    ReportedSkeleton calibrating = tracked;
    calibrating.state = 1;
    calibrating.joints[3].position.z = std::nan("");
    const struct {
        const std::vector<uint16_t>* labels;
        const int16_t* map;
        int state;
        const ReportedSkeleton* skeleton;
        bool secondInView;
    } frames[] = {
        {&first, onFirst, 1, &tracked, false},  // in view: user 1's
        {&nobody, none, 1, &tracked, false},    // out of view, user 1 tracked: counted
        {&nobody, none, 0, &tracked, false},    // not visible, still tracked: counted
        {&nobody, none, 0, &unconfident, false},  // tracked, every confidence 0: claims nothing
        {&nobody, none, 4, &tracked, false},    // lost
        {&nobody, none, 1, &calibrating, false},  // not tracked; its NaN is the person's
        {&second, onSecond, 1, &tracked, true},  // user 1 now covers person 2
    };
    for (size_t n = 0; n < std::size(frames); ++n) {
        truth.nFrame = static_cast<int>(n);
        truth.users[0].nVisiblePixels = n == 0 ? 2 : 0;
        truth.users[1].nVisiblePixels = frames[n].secondInView ? 2 : 0;
        evaluation.AddFrame(truth, *frames[n].labels, frames[n].map, {{1, frames[n].state, Vec3(), *frames[n].skeleton}});
    }
    const UserEvaluation::Person& p = evaluation.People()[0];
    EXPECT_EQ(2, p.framesAfterExit);
    // Tracked without a pixel of the map, confident or not.
    EXPECT_EQ(3, p.trackedWithoutPixels);
    EXPECT_EQ(1, UserEvaluation::NonFiniteJoints(p));
    EXPECT_EQ(0, evaluation.People()[1].framesAfterExit);
    EXPECT_EQ(0, evaluation.People()[1].trackedWithoutPixels);
    JsonWriter json;
    json.BeginObject();
    evaluation.Write(json);
    json.EndObject();
    const vela_test::JsonValue value = Parsed(json);
    EXPECT_EQ(2, value["people"][0]["frames_after_exit"].number);
    EXPECT_EQ(3, value["people"][0]["tracked_without_pixels"].number);
    EXPECT_EQ(1, value["people"][0]["non_finite_joints"].number);
}

// Two people in view whose users merge: user 1 takes every pixel of both,
// user 2 holds none and still reports a tracked skeleton, which counts for
// the person it covered last; nobody left, so no frame after exit.
TEST(UserEvaluation, TrackedSkeletonsOfUsersWithoutPixelsCountForTheirLastPerson) {
    UserEvaluation evaluation;
    const std::vector<uint16_t> labels = {1, 1, 2, 2};
    const int16_t apart[] = {1, 1, 2, 2}, merged[] = {1, 1, 1, 1};
    FrameTruth truth = SkeletonTruth(0);
    truth.users.resize(2);
    truth.users[1] = truth.users[0];
    truth.users[1].nId = 2;
    const ReportedSkeleton tracked = SkeletonOn(truth, 2, Vec3(), 1.0f);
    for (int n = 0; n < 4; ++n) {
        truth.nFrame = n;
        evaluation.AddFrame(truth, labels, n == 0 ? apart : merged, {{1, 1, Vec3(), tracked}, {2, 0, Vec3(), tracked}});
    }
    ASSERT_EQ(2u, evaluation.People().size());
    EXPECT_EQ(0, evaluation.People()[0].trackedWithoutPixels);
    EXPECT_EQ(3, evaluation.People()[1].trackedWithoutPixels);
    EXPECT_EQ(0, evaluation.People()[1].framesAfterExit);
}

// Each hide after the first report (out of view, or covered by no user) and
// the return under a user, with the frames until it is tracked again.
TEST(UserEvaluation, EachReturnFromHidingWithTheFramesUntilTrackedAgain) {
    UserEvaluation evaluation;
    const std::vector<uint16_t> labels = {1, 1, 0, 0}, nobody = {0, 0, 0, 0};
    const int16_t covered[] = {1, 1, 0, 0}, uncovered[] = {0, 0, 0, 0};
    FrameTruth truth = SkeletonTruth(0);
    const ReportedSkeleton tracked = SkeletonOn(truth, 2, Vec3(), 1.0f);
    const ReportedSkeleton calibrating = SkeletonOn(truth, 1, Vec3(), 0.0f);
    const struct {
        bool inView, isCovered;
        const ReportedSkeleton* skeleton;
    } frames[] = {
        {true, false, &tracked},     // 0: not reported yet: no hide
        {true, true, &tracked},      // 1
        {true, false, &tracked},     // 2: hidden: no user covers it
        {false, false, &tracked},    // 3: out of view
        {true, true, &calibrating},  // 4: back
        {true, true, &tracked},      // 5: tracked again
        {false, false, &tracked},    // 6: hidden
        {true, true, &calibrating},  // 7: back, never tracked again
    };
    for (size_t n = 0; n < std::size(frames); ++n) {
        truth.nFrame = static_cast<int>(n);
        truth.users[0].nVisiblePixels = frames[n].inView ? 2 : 0;
        evaluation.AddFrame(truth, frames[n].inView ? labels : nobody, frames[n].isCovered ? covered : uncovered,
                            {{1, 1, Vec3(), *frames[n].skeleton}});
    }
    JsonWriter json;
    json.BeginObject();
    evaluation.Write(json);
    json.EndObject();
    const vela_test::JsonValue returns = Parsed(json)["people"][0]["retracked"];
    ASSERT_EQ(2u, returns.items.size()) << json.Text();
    EXPECT_EQ(2, returns[0]["hidden_from"].number);
    EXPECT_EQ(4, returns[0]["visible_again"].number);
    EXPECT_EQ(5, returns[0]["tracked_again_frame"].number);
    EXPECT_EQ(1, returns[0]["frames_to_retrack"].number);
    EXPECT_EQ(6, returns[1]["hidden_from"].number);
    EXPECT_EQ(7, returns[1]["visible_again"].number);
    EXPECT_EQ(vela_test::JsonValue::NUL, returns[1]["tracked_again_frame"].type);
    EXPECT_EQ(vela_test::JsonValue::NUL, returns[1]["frames_to_retrack"].type);
}

// A user new, then lost or gone, and within five frames a new user on the
// same person: reported with both ids and frames.
TEST(UserFlickers, ANewUserOnTheSamePersonSoonAfterTheLastWasLost) {
    UserFlickers flickers;
    using U = UserFlickers::User;
    const struct {
        std::vector<U> users;
        std::vector<std::pair<int, int>> covers;
    } frames[] = {
        {{{1, 3}, {3, 3}, {6, 3}}, {{1, 1}, {3, 2}, {6, 3}}},  // 0
        {{{1, 1}, {3, 1}, {6, 1}}, {{1, 1}, {3, 2}, {6, 3}}},  // 1
        {{{1, 1}, {3, 1}}, {{1, 1}, {3, 2}}},                  // 2: 6 gone
        {{{1, 4}, {3, 1}, {7, 2}}, {{3, 2}}},                  // 3: 1 lost; 7 new, on no one yet
        {{{7, 1}}, {{7, 1}}},                                  // 4: 3 gone; 7 covers person 1
        {{{7, 1}, {4, 2}}, {{7, 1}, {4, 3}}},                  // 5: 4 new on person 3
        {{{7, 1}}, {{7, 1}}},                                  // 6
        {{{7, 1}, {3, 2}}, {{7, 1}, {3, 2}}},                  // 7: id 3 given again, on person 2
    };
    for (size_t n = 0; n < std::size(frames); ++n) flickers.AddFrame(static_cast<int>(n), frames[n].users, frames[n].covers);
    const std::vector<UserFlickers::Flicker> found = flickers.Flickers();
    // User 6 (person 3, gone at 2) is followed by user 4 on person 3 at 5;
    // user 1 (person 1, lost at 3) by user 7 at 3; user 3 (person 2, gone
    // at 4) by id 3 again at 7.
    ASSERT_EQ(3u, found.size());
    const int expected[3][6] = {{3, 6, 0, 2, 4, 5}, {1, 1, 0, 3, 7, 3}, {2, 3, 0, 4, 3, 7}};
    for (size_t i = 0; i < 3; ++i) {
        const UserFlickers::Flicker& f = found[i];
        EXPECT_EQ((std::vector<int>(expected[i], expected[i] + 6)),
                  (std::vector<int>{f.person, f.id, f.newFrame, f.lostFrame, f.nextId, f.nextNewFrame}))
            << i;
    }
    // Six frames later is no flicker, nor a new user on another person.
    UserFlickers late;
    late.AddFrame(0, {{1, 3}}, {{1, 1}});
    late.AddFrame(1, {}, {});
    late.AddFrame(4, {{2, 3}}, {{2, 2}});
    late.AddFrame(7, {{3, 3}}, {{3, 1}});
    EXPECT_TRUE(late.Flickers().empty());
    // A user still reported but no longer visible has left its person too,
    // each time it does; one seen again with no one new on its person is no
    // flicker.
    UserFlickers hidden;
    hidden.AddFrame(20, {{1, 3}}, {{1, 1}});
    hidden.AddFrame(21, {{1, 0}}, {});
    hidden.AddFrame(22, {{1, 1}}, {{1, 1}});
    hidden.AddFrame(30, {{1, 0}}, {});
    hidden.AddFrame(33, {{1, 0}, {2, 3}}, {{2, 1}});
    const std::vector<UserFlickers::Flicker> again = hidden.Flickers();
    ASSERT_EQ(1u, again.size());
    EXPECT_EQ((std::vector<int>{1, 1, 20, 30, 2, 33}), (std::vector<int>{again[0].person, again[0].id, again[0].newFrame,
                                                                          again[0].lostFrame, again[0].nextId,
                                                                          again[0].nextNewFrame}));
    JsonWriter json;
    json.BeginObject();
    json.Key("user_flickers");
    flickers.Write(json);
    json.EndObject();
    EXPECT_NE(std::string::npos,
              json.Text().find("{\"person\":1,\"id\":1,\"new_frame\":0,\"lost_frame\":3,\"next_id\":7,\"next_new_frame\":3}"))
        << json.Text();
}

// The user evaluation hands each person the skeleton of the user covering
// it most (never a lost user's), the scene's pose frames and frame rate,
// and writes the figures per person; null without skeletons.
TEST(UserEvaluation, TheSkeletonOfThePersonsUser) {
    vela::scene::Scene scene;
    std::string error;
    ASSERT_TRUE(vela::scene::ParseScene("frames count=30 fps=15\nperson\n pose 0 stand\n pose 1 psi\nperson\n",
                                        ".", scene, error))
        << error;
    UserEvaluation evaluation;
    evaluation.SetScene(scene, 30);
    EXPECT_EQ(15, evaluation.CalibrationPoseFrameOf(1));
    EXPECT_EQ(-1, evaluation.CalibrationPoseFrameOf(2));
    EXPECT_EQ(-1, evaluation.CalibrationPoseFrameOf(3));

    const std::vector<uint16_t> labels = {1, 1, 1, 0};
    const std::vector<int16_t> map = {2, 2, 1, 0};
    FrameTruth truth = SkeletonTruth(20);
    const ReportedSkeleton tracked = SkeletonOn(truth, 2, Vec3(0, 0, 30.0), 1.0f);
    const ReportedSkeleton calibrating = SkeletonOn(truth, 1, Vec3(), 0.0f);
    // User 2 covers most of the person; user 1 is reported tracked but
    // covers less, and a lost record of id 2 carries a tracked skeleton.
    evaluation.AddFrame(truth, labels, map.data(), {{1, 1, Vec3(), tracked}, {2, 1, Vec3(), calibrating}});
    truth.nFrame = 21;
    evaluation.AddFrame(truth, labels, map.data(), {{2, 4, Vec3(), tracked}, {1, 1, Vec3(), tracked}});
    truth.nFrame = 22;
    evaluation.AddFrame(truth, labels, map.data(), {{2, 1, Vec3(), tracked}});
    ASSERT_EQ(1u, evaluation.People().size());
    const JointAccuracy& s = evaluation.People()[0].skeleton;
    EXPECT_EQ(20, s.FirstCalibratingFrame());
    EXPECT_EQ(22, s.FirstTrackedFrame());
    EXPECT_EQ(1, s.TrackedFrames());
    EXPECT_DOUBLE_EQ(1.0, s.HitShare());

    JsonWriter json;
    json.BeginObject();
    evaluation.Write(json);
    json.EndObject();
    vela_test::JsonValue value = Parsed(json);
    EXPECT_TRUE(value["skeletons"].boolean);
    const vela_test::JsonValue& skeleton = value["people"][0]["skeleton"];
    EXPECT_EQ(2, skeleton["calibration_frames"].number);
    EXPECT_NEAR(2.0 / 15.0, skeleton["calibration_seconds"].number, 1e-6);
    EXPECT_EQ(15, skeleton["calibration_pose_frame"].number);
    EXPECT_EQ(7, skeleton["calibration_from_pose_frames"].number);
    EXPECT_EQ(2, skeleton["frames_to_tracked"].number);

    evaluation.SetSkeletons(false);
    JsonWriter off;
    off.BeginObject();
    evaluation.Write(off);
    off.EndObject();
    value = Parsed(off);
    EXPECT_FALSE(value["skeletons"].boolean);
    EXPECT_EQ(vela_test::JsonValue::NUL, value["people"][0]["skeleton"].type);
}

// A camera 1 m above a level floor (y = -1000 in its frame): the pixels
// whose depth puts them on the floor are what the view counts, persons and
// a wall in front excluded; the reported plane's angle and its distances at
// the point below the camera and at the floor in view.
TEST(FloorEvaluation, TheFloorInViewAndThePlaneAgainstIt) {
    const vela::scene::DepthCamera camera(40, 30);
    FrameTruth truth = TruthOf(0, 0);
    truth.floorPoint = Vec3(0, -1000, 0);
    truth.floorNormal = Vec3(0, 1, 0);
    std::vector<uint16_t> depth(40 * 30, 0);
    std::vector<uint16_t> labels(40 * 30, 0);
    int floorPixels = 0;
    int searchedPixels = 0;
    for (int r = 0; r < 30; ++r) {
        for (int c = 0; c < 40; ++c) {
            const size_t i = static_cast<size_t>(r * 40 + c);
            const double along = camera.RayDirection(c, r).y;
            // Below the horizon the floor; above, a wall at 4 m.
            const double z = along < 0.0 ? std::min(-1000.0 / along, 9000.0) : 4000.0;
            depth[i] = static_cast<uint16_t>(z);
            if (along >= 0.0 || z >= 9000.0) continue;
            if (c < 4) {
                labels[i] = 1;  // a person's pixels are no floor
                continue;
            }
            ++floorPixels;
            searchedPixels += r >= 20 && z < FloorView::kNearDepth ? 1 : 0;
        }
    }
    const FloorView view = ViewOfFloor(truth, camera, depth, labels);
    EXPECT_NEAR(floorPixels / 1200.0, view.fraction, 1e-9);
    ASSERT_GT(searchedPixels, 0);
    EXPECT_NEAR(searchedPixels / 1200.0, view.searchedNearFraction, 1e-9);
    EXPECT_GT(view.fraction, view.nearFraction);
    EXPECT_NEAR(-1000.0, view.centre.y, 1.0);
    const FloorView none = ViewOfFloor(truth, camera, std::vector<uint16_t>(1200, 500), labels);
    EXPECT_EQ(0.0, none.fraction);

    // 10 mm low, then tilted by 2 degrees about the x axis through the
    // floor in view.
    FloorError e = FloorErrorOf(truth, view, Vec3(0, -1010, 2000), Vec3(0, 2, 0));
    EXPECT_NEAR(0.0, e.angleDeg, 1e-9);
    EXPECT_NEAR(10.0, e.distanceMm, 1e-9);
    EXPECT_NEAR(10.0, e.viewDistanceMm, 1e-9);
    const double t = 2.0 * M_PI / 180.0;
    e = FloorErrorOf(truth, view, view.centre, Vec3(0, std::cos(t), -std::sin(t)));
    EXPECT_NEAR(2.0, e.angleDeg, 1e-6);
    EXPECT_NEAR(0.0, e.viewDistanceMm, 1e-6);
    EXPECT_NEAR(std::sin(t) * view.centre.z, std::fabs(e.distanceMm), 1.0);

    FloorEvaluation evaluation;
    vela::scene::RenderedFrame frame;
    frame.depth = depth;
    frame.users = labels;
    frame.truth = truth;
    for (int n = 0; n < 4; ++n) {
        frame.truth.nFrame = n;
        evaluation.AddFrame(frame, camera, n >= 2, Vec3(0, -1000, 0), Vec3(0, 1, 0));
    }
    EXPECT_EQ(2, evaluation.FirstKnownFrame());
    ASSERT_EQ(4u, evaluation.Frames().size());
    EXPECT_FALSE(evaluation.Frames()[1].known);
    EXPECT_NEAR(0.0, evaluation.Frames()[3].error.distanceMm, 1e-9);
}

// The sweep's 200 rooms, each pose once with and once without a person.
TEST(FloorSweep, TheRoomsOfTheSweep) {
    const std::vector<FloorSweepCase> cases = FloorSweepCases();
    ASSERT_EQ(200u, cases.size());
    EXPECT_EQ("h600 t0 320x240 wall3500", cases[0].Name());
    EXPECT_EQ("h600 t0 320x240 wall3500 person", cases[1].Name());
    EXPECT_EQ("h1800 t0 320x240 wall3500", cases[120].Name());
    EXPECT_EQ("h2200 t30 640x480 wall6000 person", cases[199].Name());
    const std::string scene = FloorSweepScene(cases[199], 31, 3);
    EXPECT_EQ(
        "camera resolution=640x480 elevation=2200 tilt=30\nframes count=31 fps=30\nwall z=6000\nsensor seed=3\n"
        "person height=1750\n  at 0 pos=-400,2300\n",
        scene);
    EXPECT_EQ(std::string::npos, FloorSweepScene(cases[0], 60).find("sensor"));
}

// The furnished rooms: a solid bed, and a table whose top stands on legs
// at the corners, its near edge where the case says.
TEST(FloorSweep, TheFurnishedRooms) {
    const std::vector<FurnitureSweepCase> cases = FurnitureSweepCases();
    ASSERT_EQ(180u, cases.size());
    EXPECT_EQ("coffee-table near1000 h800 t0", cases[0].Name());
    EXPECT_EQ("bed near1000 h1300 t10", cases[36 + 4 + 1].Name());
    EXPECT_EQ("counter near3000 h1800 t30", cases[179].Name());
    EXPECT_EQ(
        "camera resolution=320x240 elevation=1300 tilt=10\nframes count=31 fps=30\nwall z=6000\nsensor seed=2\n"
        "box center=0,225,1800 size=2000,450,1600\n",
        FurnitureSweepScene(cases[36 + 4 + 1], 31, 2));
    EXPECT_EQ(
        "camera resolution=320x240 elevation=800 tilt=0\nframes count=60 fps=30\nwall z=6000\n"
        "box center=0,430,1300 size=1200,40,600\n"
        "box center=-575,205,1025 size=50,410,50\nbox center=-575,205,1575 size=50,410,50\n"
        "box center=575,205,1025 size=50,410,50\nbox center=575,205,1575 size=50,410,50\n",
        FurnitureSweepScene(cases[0], 60));
}

// What vela-evaluate --floor-sweep runs: the poses of the asked size, then
// the furnished rooms, which are 320x240 only; each named and written as
// its case says.
TEST(FloorSweep, TheCommandsRoomsAndTheFurnishedOnesLast) {
    const std::vector<FloorSweepCase> cases = FloorSweepCases();
    const std::vector<FurnitureSweepCase> furnished = FurnitureSweepCases();
    const struct {
        int width;
        size_t poses;
        size_t furnished;
    } sizes[] = {{0, 200, 180}, {320, 100, 180}, {640, 100, 0}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.width);
        const std::vector<FloorSweepRoom> rooms = FloorSweepRooms(size.width, 31);
        ASSERT_EQ(size.poses + size.furnished, rooms.size());
        std::vector<std::string> expected;
        for (const FloorSweepCase& c : cases) {
            if (size.width == 0 || c.width == size.width) expected.push_back(FloorSweepScene(c, 31));
        }
        for (size_t i = 0; i < size.furnished; ++i) expected.push_back(FurnitureSweepScene(furnished[i], 31));
        for (size_t i = 0; i < rooms.size(); ++i) ASSERT_EQ(expected[i], rooms[i].text) << i;
        EXPECT_EQ("floor-sweep " + (size.width == 640 ? cases[4] : cases[0]).Name(), rooms[0].name);
        if (size.furnished != 0) {
            EXPECT_EQ("floor-sweep coffee-table near1000 h800 t0", rooms[size.poses].name);
            EXPECT_EQ("floor-sweep counter near3000 h1800 t30", rooms.back().name);
        }
    }
}

// The rooms no test was tuned on: every kind, near edge, height and tilt of
// the furnished ones, the piece off the centre line and the wall and the
// sensor seed changing from room to room; then the empty rooms.
TEST(FloorSweep, TheHeldOutRooms) {
    const std::vector<FloorSweepRoom> rooms = HeldOutFloorRooms(40);
    ASSERT_EQ(135u + 60u, rooms.size());
    EXPECT_EQ("floor-sweep held-out coffee-table near1200 h900 t5 x300 wall5500 seed1", rooms[0].name);
    EXPECT_EQ("floor-sweep held-out coffee-table near1200 h900 t15 x-300 wall5500 seed2", rooms[1].name);
    EXPECT_EQ("floor-sweep held-out bed near1200 h900 t5 x-300 wall7000 seed4", rooms[27].name);
    EXPECT_EQ(
        "camera resolution=320x240 elevation=900 tilt=5\nframes count=40 fps=30\nwall z=7000\nsensor seed=4\n"
        "box center=-300,225,2000 size=2000,450,1600\n",
        rooms[27].text);
    EXPECT_EQ(
        "camera resolution=320x240 elevation=900 tilt=5\nframes count=40 fps=30\nwall z=5500\nsensor seed=1\n"
        "box center=300,430,1500 size=1200,40,600\n"
        "box center=-275,205,1225 size=50,410,50\nbox center=-275,205,1775 size=50,410,50\n"
        "box center=875,205,1225 size=50,410,50\nbox center=875,205,1775 size=50,410,50\n",
        rooms[0].text);
    EXPECT_EQ("floor-sweep held-out counter near2400 h1500 t25 x300 wall7000 seed3", rooms[134].name);
    EXPECT_EQ("floor-sweep held-out h700 t0 320x240 wall4000 seed4", rooms[135].name);
    EXPECT_EQ("floor-sweep held-out h1900 t25 320x240 wall7000 seed3", rooms[194].name);
    EXPECT_EQ("camera resolution=320x240 elevation=1900 tilt=25\nframes count=40 fps=30\nwall z=7000\nsensor seed=3\n",
              rooms[194].text);
}

// The sweep's 320x240 rooms without a person at one steep tilt: the empty
// ones, then the furnished ones, the sensor seed changing from room to room.
TEST(FloorSweep, TheTiltedRooms) {
    const std::vector<FloorSweepRoom> rooms = TiltedFloorRooms(45, 31);
    ASSERT_EQ(10u + 45u, rooms.size());
    EXPECT_EQ("floor-sweep h600 t45 320x240 wall3500 seed1", rooms[0].name);
    EXPECT_EQ("floor-sweep h600 t45 320x240 wall6000 seed2", rooms[1].name);
    EXPECT_EQ("floor-sweep h2200 t45 320x240 wall6000 seed1", rooms[9].name);
    EXPECT_EQ("camera resolution=320x240 elevation=2200 tilt=45\nframes count=31 fps=30\nwall z=6000\nsensor seed=1\n",
              rooms[9].text);
    EXPECT_EQ("floor-sweep coffee-table near1000 h800 t45 seed2", rooms[10].name);
    EXPECT_EQ("floor-sweep bed near1000 h1300 t45 seed3", rooms[20].name);
    EXPECT_EQ(
        "camera resolution=320x240 elevation=1300 tilt=45\nframes count=31 fps=30\nwall z=6000\nsensor seed=3\n"
        "box center=0,225,1800 size=2000,450,1600\n",
        rooms[20].text);
    EXPECT_EQ("floor-sweep counter near3000 h1800 t45 seed1", rooms[54].name);
}

TEST(HandEvaluation, BorderAtTheWorkingResolution) {
    EXPECT_EQ(1, WorkingFactor(320, 0.0));
    EXPECT_EQ(2, WorkingFactor(320, 2499.0));
    EXPECT_EQ(1, WorkingFactor(320, 2500.0));
    EXPECT_EQ(4, WorkingFactor(640, 1000.0));
    EXPECT_EQ(2, WorkingFactor(640, 3999.0));
    EXPECT_EQ(1, WorkingFactor(640, 4000.0));
    const struct {
        int left, top, right, bottom, width, height, factor;
        bool touching;
    } cases[] = {
        {3, 100, 20, 120, 320, 240, 2, true},     // column 3 is working column 1
        {4, 100, 20, 120, 320, 240, 2, false},    // working column 2
        {7, 100, 20, 120, 640, 480, 4, true},
        {8, 100, 20, 120, 640, 480, 4, false},
        {100, 100, 315, 120, 320, 240, 2, false}, // working 157 of 160
        {100, 100, 316, 120, 320, 240, 2, true},
        {100, 1, 120, 20, 320, 240, 1, true},
        {100, 100, 120, 237, 320, 240, 1, false},
        {100, 100, 120, 238, 320, 240, 1, true},
        {5, 5, 4, 4, 320, 240, 2, false},         // no pixels
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.touching, TouchesBorder(c.left, c.top, c.right, c.bottom, c.width, c.height, c.factor))
            << c.left << "," << c.top << " " << c.right << "," << c.bottom << " x" << c.factor;
    }
}

// An 8 x 5 image: the right hand of person 1 on row 2, columns 0..1 (at
// the left border) or 4..5, or hidden.
struct HandFrames {
    std::vector<uint16_t> users = std::vector<uint16_t>(40, 0);
    std::vector<uint8_t> parts = std::vector<uint8_t>(40, 0);
    FrameTruth Frame(int frame, int firstPixel) {
        FrameTruth truth = TruthOf(frame, 1);
        std::fill(users.begin(), users.end(), 0);
        std::fill(parts.begin(), parts.end(), 0);
        auto& user = truth.users[0];
        user.joints[static_cast<int>(vela::scene::Joint::RightHand)].position = Vec3(0, 0, 1030);
        user.joints[static_cast<int>(vela::scene::Joint::LeftHand)].position = Vec3(-600, 0, 1000);
        if (firstPixel >= 0) {
            for (int i = 16 + firstPixel; i < 16 + firstPixel + 2; ++i) {
                users[static_cast<size_t>(i)] = 1;
                parts[static_cast<size_t>(i)] = vela::scene::kPartRightHand;
            }
            user.hands[vela::scene::kRight].nVisiblePixels = 2;
            user.hands[vela::scene::kRight].centroid = Vec3(0, 0, 1000);
        }
        return truth;
    }
};

TEST(HandEvaluation, FollowsAStartedHandItsErrorsTouchingLossAndFarReports) {
    HandEvaluation evaluation(30.0);
    HandFrames frames;
    const int right = vela::scene::kRight;
    evaluation.AddFrame(frames.Frame(0, 4), frames.users, frames.parts, 8, 5, {}, {});
    evaluation.NoteStart(1, right, 7);
    // Tracked 40 mm off; then at the border: reported touching, then not.
    evaluation.AddFrame(frames.Frame(1, 4), frames.users, frames.parts, 8, 5, {{7, 3, Vec3(0, 40, 1000)}}, {});
    evaluation.AddFrame(frames.Frame(2, 0), frames.users, frames.parts, 8, 5, {{7, 6, Vec3(0, 0, 1000)}}, {});
    evaluation.AddFrame(frames.Frame(3, 0), frames.users, frames.parts, 8, 5, {{7, 2, Vec3(0, 0, 1000)}}, {});
    // Not tracked while seen; then hidden, still reported, then lost two
    // frames after it disappeared; a report far from every hand.
    evaluation.AddFrame(frames.Frame(4, 4), frames.users, frames.parts, 8, 5, {}, {});
    evaluation.AddFrame(frames.Frame(5, -1), frames.users, frames.parts, 8, 5,
                        {{7, 2, Vec3(0, 0, 1000)}, {9, 2, Vec3(900, 0, 1000)}}, {});
    evaluation.AddFrame(frames.Frame(6, -1), frames.users, frames.parts, 8, 5, {}, {});
    evaluation.AddFrame(frames.Frame(7, -1), frames.users, frames.parts, 8, 5, {{7, 0, Vec3()}}, {});

    ASSERT_EQ(2u, evaluation.Hands().size());
    EXPECT_EQ(-1, evaluation.Hands()[0].followedFrom) << "the left hand was never followed";
    const HandEvaluation::Hand& hand = evaluation.Hands()[1];
    EXPECT_EQ(1, hand.followedFrom);
    EXPECT_EQ(4, hand.visibleFrames);
    EXPECT_EQ(3, hand.trackedFrames);
    EXPECT_EQ(1, hand.trackedHidden);
    EXPECT_EQ((std::vector<double>{40.0, 0.0, 0.0}), hand.centroidErrors);
    EXPECT_EQ((std::vector<double>{50.0, 30.0, 30.0}), hand.jointErrors);
    EXPECT_EQ(1, hand.touchingBoth);
    EXPECT_EQ(0, hand.touchingReportedOnly);
    EXPECT_EQ(1, hand.touchingTruthOnly);
    ASSERT_EQ(1u, hand.losses.size());
    EXPECT_EQ(5, hand.losses[0].disappeared);
    EXPECT_EQ(2, hand.losses[0].frames);
    EXPECT_EQ((std::vector<int>{7}), hand.identity.Ids());
    EXPECT_EQ(1, evaluation.FarReports());
}

TEST(HandEvaluation, AHandStartedAtAGestureBelongsToTheNearestHandAndGesturesMeetTheirWindows) {
    HandEvaluation evaluation(30.0);
    HandFrames frames;
    FrameTruth truth = frames.Frame(30, 4);
    truth.users[0].motions = {Motion(MotionKind::Wave, vela::scene::kRight, 0.5, 0.9)};
    // A wave 20 mm from the hand, and a click no push asked for.
    evaluation.AddFrame(truth, frames.users, frames.parts, 8, 5, {},
                        {{0, Vec3(0, 20, 1000)}, {1, Vec3(0, 0, 1000)}});
    evaluation.NoteStartAt(Vec3(0, 20, 1000), 3);
    truth = frames.Frame(31, 4);
    truth.users[0].motions.clear();
    evaluation.AddFrame(truth, frames.users, frames.parts, 8, 5, {{3, 3, Vec3(0, 0, 1000)}},
                        {{0, Vec3(0, 0, 1000)}});
    // Past the window's second of grace (0.9 + 1 s is frame 57).
    evaluation.AddFrame(frames.Frame(58, 4), frames.users, frames.parts, 8, 5, {}, {{0, Vec3()}});

    EXPECT_EQ(31, evaluation.Hands()[vela::scene::kRight].followedFrom);
    EXPECT_EQ(1, evaluation.Hands()[vela::scene::kRight].trackedFrames);
    const std::vector<HandEvaluation::GestureResult> gestures = evaluation.Gestures();
    ASSERT_EQ(1u, gestures.size());
    EXPECT_EQ(2, gestures[0].count);
    EXPECT_EQ(30, gestures[0].firstFrame);
    EXPECT_DOUBLE_EQ(20.0, gestures[0].distance);
    EXPECT_EQ(1, evaluation.FalseGestures()[0]);
    EXPECT_EQ(1, evaluation.FalseGestures()[1]);
    EXPECT_EQ(0, evaluation.FalseGestures()[2]);
}

// Three seeds of one scene: the wave found in two, tracked hands pooled,
// the detections outside the window counted seed by seed; two people's
// overlaps and switches gathered per seed.
TEST(SeedSummary, GathersEachGestureHandAndPersonOverTheSeeds) {
    HandSeedSummary hands;
    const int right = vela::scene::kRight;
    for (int seed = 1; seed <= 3; ++seed) {
        HandEvaluation evaluation(30.0);
        HandFrames frames;
        FrameTruth truth = frames.Frame(30, 4);
        truth.users[0].motions = {Motion(MotionKind::Wave, right, 0.5, 0.9)};
        evaluation.AddFrame(truth, frames.users, frames.parts, 8, 5, {}, {});
        evaluation.NoteStart(1, right, 5);
        // Seed 2 misses the wave and reports it late instead; seed 3 loses
        // the hand and starts it again under a new id.
        std::vector<ReportedGesture> gestures;
        if (seed != 2) gestures.push_back({0, Vec3(0, 30.0 * seed, 1000)});
        evaluation.AddFrame(frames.Frame(31, 4), frames.users, frames.parts, 8, 5, {{5, 2, Vec3(0, 10, 1000)}},
                            gestures);
        evaluation.AddFrame(frames.Frame(32, 4), frames.users, frames.parts, 8, 5,
                            {{seed == 3 ? 6 : 5, 2, Vec3(0, 20, 1000)}}, {});
        evaluation.AddFrame(frames.Frame(33, 4), frames.users, frames.parts, 8, 5, {}, gestures);
        evaluation.AddFrame(frames.Frame(90, 4), frames.users, frames.parts, 8, 5, {},
                            seed == 2 ? std::vector<ReportedGesture>{{0, Vec3()}, {0, Vec3()}, {2, Vec3()}}
                                      : std::vector<ReportedGesture>{{0, Vec3()}});
        hands.Add(static_cast<uint64_t>(seed), evaluation);
    }
    ASSERT_EQ(1u, hands.Gestures().size());
    const HandSeedSummary::Gesture& wave = hands.Gestures()[0];
    EXPECT_EQ((std::vector<uint64_t>{1, 3}), wave.detectedIn);
    EXPECT_EQ((std::vector<uint64_t>{2}), wave.missedIn);
    EXPECT_EQ((std::vector<double>{30.0, 90.0}), wave.distances);
    EXPECT_EQ((std::vector<double>{4.0, 4.0}), wave.framesFromEnd);
    ASSERT_EQ(3u, hands.FalseGestures().size());
    const int falseWaves[] = {1, 2, 1};
    const int falseRaises[] = {0, 1, 0};
    for (size_t s = 0; s < 3; ++s) {
        EXPECT_EQ(falseWaves[s], hands.FalseGestures()[s][0]) << "seed " << s + 1;
        EXPECT_EQ(falseRaises[s], hands.FalseGestures()[s][2]) << "seed " << s + 1;
    }
    ASSERT_EQ(1u, hands.Hands().size());
    const HandSeedSummary::Hand& hand = hands.Hands()[0];
    EXPECT_EQ(right, hand.side);
    EXPECT_EQ((std::vector<int>{4, 4, 4}), hand.visible);
    EXPECT_EQ((std::vector<int>{2, 2, 2}), hand.tracked);
    EXPECT_EQ(6u, hand.centroidErrors.size());
    EXPECT_EQ(1, hand.idsBeyondOne);
    JsonWriter json;
    json.BeginObject();
    hands.Write(json);
    json.EndObject();
    EXPECT_NE(std::string::npos, json.Text().find("\"missed_seeds\":[2]")) << json.Text();
    EXPECT_NE(std::string::npos, json.Text().find("\"hand_raise\":{\"total\":1,\"seeds_with_any\":[2],\"per_seed\":[0,1,0]}"))
        << json.Text();
    EXPECT_NE(std::string::npos, json.Text().find("\"tracked_share\":0.5,")) << json.Text();
    EXPECT_NE(std::string::npos, hands.Table().find("wave        0.50-0.90         2/3    2 ")) << hands.Table();

    UserSeedSummary users;
    for (int seed = 1; seed <= 2; ++seed) {
        UserEvaluation evaluation;
        FrameTruth truth = TruthOf(0, 1);
        truth.users[0].nVisiblePixels = 2;
        const std::vector<uint16_t> labels = {1, 1, 0, 0};
        const int16_t map[] = {1, static_cast<int16_t>(seed == 1 ? 1 : 0), 0, 0};
        evaluation.AddFrame(truth, labels, map, {{1, 1, Vec3()}});
        truth.nFrame = 1;
        const int16_t later[] = {static_cast<int16_t>(seed), static_cast<int16_t>(seed), 0, 0};
        evaluation.AddFrame(truth, labels, later, {{static_cast<int>(seed), 1, Vec3()}});
        users.Add(static_cast<uint64_t>(seed), evaluation);
    }
    ASSERT_EQ(1u, users.People().size());
    EXPECT_EQ((std::vector<double>{1.0, 0.75}), users.People()[0].iou);
    EXPECT_EQ((std::vector<int>{0, 1}), users.People()[0].switches);
    EXPECT_EQ((std::vector<int>{0, 0}), users.People()[0].framesToReport);
}


// The skeleton figures over the seeds: mean, min and max over the seeds
// that have each, and every seed's value (null where a seed has none).
TEST(SeedSummary, GathersTheSkeletonFiguresOfEachPersonOverTheSeeds) {
    vela::scene::Scene scene;
    std::string error;
    ASSERT_TRUE(vela::scene::ParseScene("frames count=30 fps=10\nperson\n", ".", scene, error)) << error;
    UserSeedSummary summary;
    const std::vector<uint16_t> labels = {1, 1, 0, 0};
    const int16_t map[] = {1, 1, 0, 0};
    for (int seed = 1; seed <= 3; ++seed) {
        UserEvaluation evaluation;
        evaluation.SetScene(scene, 30);
        evaluation.SetResolution(320, 240);
        // Seed 1: calibrating at 2, tracked from 4 on the joints; seed 2 the
        // same 50 mm off the hands from 6; seed 3 never tracked.
        for (int frame = 0; frame < 8; ++frame) {
            FrameTruth truth = SkeletonTruth(frame);
            const int from = seed == 1 ? 4 : 6;
            ReportedSkeleton s = SkeletonOn(truth, seed == 3 || frame < 2 ? 0 : frame < from ? 1 : 2, Vec3(), 1.0f);
            if (seed == 2) {
                s.joints[6].position.x += 150.0;
                s.joints[7].position.x += 50.0;
            }
            evaluation.AddFrame(truth, labels, map, {{1, frame == 0 ? 3 : 1, Vec3(), s}});
        }
        summary.Add(static_cast<uint64_t>(seed), evaluation);
    }
    ASSERT_EQ(1u, summary.People().size());
    const UserSeedSummary::Person& p = summary.People()[0];
    EXPECT_EQ((std::vector<double>{1.0, 0.0}), std::vector<double>(p.front.jointWithin[6].values.begin(),
                                                                   p.front.jointWithin[6].values.begin() + 2));
    EXPECT_TRUE(std::isnan(p.front.jointWithin[6].values[2]));
    EXPECT_DOUBLE_EQ(0.5, p.front.jointWithin[6].Mean());
    EXPECT_DOUBLE_EQ(0.0, p.front.jointWithin[6].Min());
    EXPECT_DOUBLE_EQ(25.0, p.all.jointError[7].Mean());
    EXPECT_DOUBLE_EQ(50.0, p.all.jointError[7].Max());

    JsonWriter json;
    json.BeginObject();
    summary.Write(json);
    json.EndObject();
    const vela_test::JsonValue skeleton = Parsed(json)["people"][0]["skeleton"];
    const vela_test::JsonValue& toTracked = skeleton["frames_to_tracked"];
    EXPECT_EQ(5, toTracked["mean"].number);
    EXPECT_EQ(4, toTracked["min"].number);
    EXPECT_EQ(6, toTracked["max"].number);
    ASSERT_EQ(3u, toTracked["per_seed"].items.size());
    EXPECT_EQ(vela_test::JsonValue::NUL, toTracked["per_seed"][2].type);
    EXPECT_NEAR(0.3, skeleton["calibration_seconds"]["mean"].number, 1e-9);
    for (const char* key : {"confident_share", "lost_frames", "identity_switches", "frames_after_exit",
                            "non_finite_joints", "user_flickers"}) {
        EXPECT_EQ(3u, skeleton[key]["per_seed"].items.size()) << key;
    }
    EXPECT_EQ("left_hand", skeleton["front_facing"]["joints"][6]["joint"].text);
    EXPECT_NEAR(0.5, skeleton["front_facing"]["joints"][6]["within_100mm"]["mean"].number, 1e-9);
    EXPECT_EQ(0, skeleton["back_facing"]["tracked_frames"]["max"].number);
    EXPECT_EQ(vela_test::JsonValue::NUL, skeleton["back_facing"]["sides_exchanged"]["within_100mm"]["mean"].type);

    const std::string table = SuiteTable("scenes/x.scene", summary);
    EXPECT_EQ(0u, table.find("### x.scene (320x240, seeds 1,2,3)\n")) << table;
    EXPECT_NE(std::string::npos, table.find("| 1 | left_hand | 50% (0%..100%) | 50% (0%..100%) | 75 | 100% |")) << table;
    EXPECT_NE(std::string::npos, table.find("| 1 | 5.0 (4..6) | 3.0 (2..4) | 0.30 (0.20..0.40) | 0 | 0 | 0 | 0 | 0 | 0 |")) << table;
    EXPECT_NE(std::string::npos, table.find("Never tracked: 1 person-seeds")) << table;
}

TEST(Segments, TheScriptsMarksSplitTheSceneInOrder) {
    const struct {
        const char* text;
        std::vector<std::string> names;
        std::vector<int> firsts;  // each segment ends where the next begins, the last at 40
    } cases[] = {
        {"# first-bend-frame=20\n#first-squat-frame=10\n# first-standing-after-frame=30\nframes count=40\n",
         {"standing_before", "squat", "bend", "standing_after"},
         {0, 10, 20, 30}},
        {"# first-bend-frame=15\n# first-standing-after-frame=25\n", {"standing_before", "bend", "standing_after"}, {0, 15, 25}},
        // A mark at frame 0 leaves no standing before; one at the end or
        // beyond, or on the frame of another, begins nothing.
        {"# first-squat-frame=0\n# first-bend-frame=0\n# first-standing-after-frame=40\n", {"squat"}, {0}},
        {"# first-held-frame=12\nframes count=40\n", {}, {}},
        // The marks of a step up, a squat held on it and the ways down and up.
        {"# first-step-up-frame=4\n# first-on-step-frame=8\n# first-going-down-frame=20\n"
         "# first-squat-held-frame=25\n# first-getting-up-frame=30\n# first-standing-after-frame=35\n",
         {"standing_before", "step_up", "on_step", "going_down", "squat_held", "getting_up", "standing_after"},
         {0, 4, 8, 20, 25, 30, 35}},
        {"# first-turn-side-on-frame=2\n# first-kneel-frame=6\n# first-sit-frame=12\n# first-lunge-frame=18\n"
         "# first-side-steps-frame=24\n",
         {"standing_before", "turn", "kneel", "sit", "lunge", "side_steps"},
         {0, 2, 6, 12, 18, 24}},
    };
    for (const auto& c : cases) {
        const std::vector<SceneSegment> segments = SceneSegments(c.text, 40);
        ASSERT_EQ(c.names.size(), segments.size()) << c.text;
        for (size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(c.names[i], segments[i].name) << c.text;
            EXPECT_EQ(c.firsts[i], segments[i].first) << c.text;
            EXPECT_EQ(i + 1 < segments.size() ? c.firsts[i + 1] : 40, segments[i].end) << c.text;
        }
    }
    // The example scenes' marks fall on their person's pose keys, where each
    // motion starts.
    int marked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VELA_SCENES_DIR)) {
        const std::string text = vela_test::ReadWholeFile(entry.path().string());
        vela::scene::Scene scene;
        std::string error;
        if (entry.path().extension() != ".scene" || !vela::scene::LoadSceneFile(entry.path().string(), scene, error)) {
            continue;
        }
        const std::vector<SceneSegment> segments = SceneSegments(text, scene.nFrames);
        for (size_t i = 1; i < segments.size(); ++i) {
            const auto& keys = scene.people.at(0).poses;
            EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [&](const vela::scene::PoseKey& k) {
                return std::lround(k.time * scene.dFps) == segments[i].first;
            })) << entry.path() << " " << segments[i].name;
        }
        marked += segments.empty() ? 0 : 1;
    }
    EXPECT_GE(marked, 9);
    // Every mark the scripts may hold begins its segment.
    for (const SegmentMark& mark : kSegmentMarks) {
        const std::vector<SceneSegment> segments = SceneSegments(std::string("# ") + mark.mark + "=5\n", 40);
        ASSERT_EQ(2u, segments.size()) << mark.mark;
        EXPECT_EQ(mark.segment, segments[1].name);
    }
}

// An evaluation splits a run without marks into one segment, the whole run.
TEST(Segments, ARunWithoutMarksIsOneSegment) {
    const std::vector<SceneSegment> all = RunSegments("# first-held-frame=12\nframes count=40\n", 40);
    ASSERT_EQ(1u, all.size());
    EXPECT_EQ("all", all[0].name);
    EXPECT_EQ(0, all[0].first);
    EXPECT_EQ(40, all[0].end);
    const std::vector<SceneSegment> marked = RunSegments("# first-squat-frame=10\n", 40);
    ASSERT_EQ(2u, marked.size());
    EXPECT_EQ("squat", marked[1].name);
    EXPECT_TRUE(RunSegments("", 0).empty());
}

// A person with hips and ankles 200 mm apart; the other joints as
// SkeletonTruth places them.
FrameTruth FeetTruth(int frame) {
    FrameTruth truth = SkeletonTruth(frame);
    using vela::scene::Joint;
    auto& joints = truth.users[0].joints;
    joints[static_cast<size_t>(Joint::LeftHip)].position = Vec3(-100, 0, 2500);
    joints[static_cast<size_t>(Joint::RightHip)].position = Vec3(100, 0, 2500);
    joints[static_cast<size_t>(Joint::LeftFoot)].position = Vec3(-100, -930, 2500);
    joints[static_cast<size_t>(Joint::RightFoot)].position = Vec3(100, -930, 2500);
    return truth;
}

TEST(Segments, FeetBelowTheReportedFloorAndOnTheOtherSide) {
    ReportedFloor floor;
    floor.Set(true, Vec3(0, -1000, 0), Vec3(0, 2, 0));  // a normal of any length
    ReportedFloor none;
    none.Set(false, Vec3(0, -1000, 0), Vec3(0, 1, 0));
    const struct {
        Vec3 left, right;
        float rightConfidence;
        const ReportedFloor* floor;
    } frames[] = {
        {Vec3(-100, -900, 2400), Vec3(100, -900, 2400), 1.0f, &floor},   // 100 mm above the floor
        {Vec3(-100, -1080, 2400), Vec3(100, -960, 2400), 1.0f, &floor},  // left 80 mm below
        {Vec3(150, -940, 2400), Vec3(-150, -940, 2400), 0.5f, &floor},   // crossed
        {Vec3(-100, -990, 2400), Vec3(-300, -3000, 2400), 0.0f, &floor}, // a right foot of confidence 0 counts nowhere
        {Vec3(-100, -3000, 2400), Vec3(100, -900, 2400), 1.0f, &none},   // no floor
    };
    FeetFigures feet;
    for (const auto& f : frames) {
        const FrameTruth truth = FeetTruth(3);
        ReportedSkeleton s = SkeletonOn(truth, kSkeletonTracked, Vec3(), 1.0f);
        s.joints[13] = {f.left, 1.0f};
        s.joints[14] = {f.right, f.rightConfidence};
        feet.Add(s, truth.users[0], *f.floor);
    }
    EXPECT_EQ(5, feet.TrackedFrames());
    EXPECT_EQ(4, feet.FramesWithFloor());
    EXPECT_NEAR(80.0, feet.LowestBelowFloor(), 1e-9);
    EXPECT_EQ(1, feet.BelowFloorFrames());
    EXPECT_EQ(1, feet.CrossedFrames());
    EXPECT_TRUE(std::isnan(FeetFigures().LowestBelowFloor()));
}

// How far each reported knee and foot moves between consecutive tracked
// frames of one phase, counted in the later frame's segment: not across an
// untracked frame or the hand-over, nor from or to a joint of confidence 0.
TEST(Segments, LargestKneeAndFootStepsWithinAPhase) {
    SkeletonSegments segments;
    segments.SetSegments(SceneSegments("# first-kneel-frame=3\n", 10));
    ReportedFloor floor;
    floor.Set(true, Vec3(0, -1000, 0), Vec3(0, 1, 0));
    const struct {
        int frame;
        bool model;
        double leftKnee;  // moved along y, mm
        double leftFoot;  // moved along x, mm
        float leftFootConfidence;
    } frames[] = {
        {0, false, 0, 0, 1.0f},       // no frame before
        {1, false, 30, 0, 1.0f},      // the left knee 30
        {2, false, 30, 40, 1.0f},     // the left foot 40
        {4, false, 500, 400, 1.0f},   // after an untracked frame: none
        {5, false, 520, 400, 0.0f},   // the knee 20; the foot of confidence 0 none
        {6, false, 520, 250, 1.0f},   // the foot from confidence 0: none
        {7, true, 900, 900, 1.0f},    // the hand-over: none
        {8, true, 960, 900, 1.0f},    // the knee 60
    };
    const FrameTruth truth = FeetTruth(0);
    for (const auto& f : frames) {
        ReportedSkeleton s = SkeletonOn(truth, kSkeletonTracked, Vec3(), 1.0f);
        s.joints[11].position.y += f.leftKnee;
        s.joints[13].position.x += f.leftFoot;
        s.joints[13].confidence = f.leftFootConfidence;
        segments.AddTracked(f.frame, s, truth.users[0], floor, f.model);
    }
    const auto& phases = segments.Phases();
    ASSERT_EQ(2u, phases.size());
    const auto expect = [](const SegmentPhase& phase, std::array<double, 4> steps, const char* what) {
        for (size_t i = 0; i < steps.size(); ++i) {
            if (std::isnan(steps[i])) {
                EXPECT_TRUE(std::isnan(phase.largestStep[i])) << what << " " << i;
            } else {
                EXPECT_NEAR(steps[i], phase.largestStep[i], 1e-9) << what << " " << i;
            }
        }
    };
    const double none = std::nan("");
    expect(phases[0][0], {30, 0, 40, 0}, "standing before, estimator");
    expect(phases[0][1], {none, none, none, none}, "standing before, model");
    expect(phases[1][0], {20, 0, none, 0}, "kneel, estimator");
    expect(phases[1][1], {60, 0, 0, 0}, "kneel, model");
    EXPECT_NEAR(20.0, phases[1][0].LargestStep(0), 1e-9);
    EXPECT_NEAR(0.0, phases[1][0].LargestStep(1), 1e-9);
    EXPECT_TRUE(std::isnan(phases[0][1].LargestStep(1)));
    // Set again, the segments forget the last frame.
    segments.SetSegments(SceneSegments("# first-kneel-frame=3\n", 10));
    ReportedSkeleton s = SkeletonOn(truth, kSkeletonTracked, Vec3(), 1.0f);
    segments.AddTracked(9, s, truth.users[0], floor, true);
    EXPECT_TRUE(std::isnan(segments.Phases()[1][1].largestStep[0]));
}

// The evaluation splits each person's tracked frames by segment and phase;
// the seeds' summary and the suite's table carry them.
TEST(Segments, PerSegmentAndPhaseThroughTheSeedsIntoTheTable) {
    vela::scene::Scene scene;
    std::string error;
    const std::string text = "# first-squat-frame=4\n# first-standing-after-frame=6\nframes count=8 fps=10\nperson\n";
    ASSERT_TRUE(vela::scene::ParseScene(text, ".", scene, error)) << error;
    UserSeedSummary summary;
    const std::vector<uint16_t> labels = {1, 1, 0, 0};
    const int16_t map[] = {1, 1, 0, 0};
    for (int seed = 1; seed <= 2; ++seed) {
        UserEvaluation evaluation;
        evaluation.SetScene(scene, 8);
        evaluation.SetSegments(SceneSegments(text, 8));
        evaluation.SetResolution(320, 240);
        ReportedFloor floor;
        floor.Set(true, Vec3(0, -1000, 0), Vec3(0, 1, 0));
        evaluation.SetReportedFloor(floor);
        // Tracked from frame 1 by the estimator (0.7), the model from 3 (1.0);
        // in the squat (4, 5) the feet sink 300 mm below the floor in seed 2.
        for (int frame = 0; frame < 8; ++frame) {
            const FrameTruth truth = FeetTruth(frame);
            ReportedSkeleton s = SkeletonOn(truth, frame == 0 ? 1 : 2, Vec3(), frame < 3 ? 0.7f : 1.0f);
            if (seed == 2 && (frame == 4 || frame == 5)) {
                s.joints[13].position.y = s.joints[14].position.y = -1300.0;
            }
            evaluation.AddFrame(truth, labels, map, {{1, frame == 0 ? 3 : 1, Vec3(), s}});
        }
        summary.Add(static_cast<uint64_t>(seed), evaluation);
        if (seed == 2) {
            JsonWriter json;
            json.BeginObject();
            evaluation.Write(json);
            json.EndObject();
            const vela_test::JsonValue skeleton = Parsed(json)["people"][0]["skeleton"];
            EXPECT_EQ(2, skeleton["feet"]["estimator"]["tracked_frames"].number);
            EXPECT_EQ(2, skeleton["feet"]["model"]["foot_below_floor_frames"].number);
            ASSERT_EQ(3u, skeleton["segments"].items.size());
            const vela_test::JsonValue& squat = skeleton["segments"][1];
            EXPECT_EQ("squat", squat["segment"].text);
            EXPECT_EQ(4, squat["first_frame"].number);
            EXPECT_EQ(6, squat["end_frame"].number);
            EXPECT_EQ(0, squat["estimator"]["tracked_frames"].number);
            EXPECT_EQ(vela_test::JsonValue::NUL, squat["estimator"]["lowest_foot_below_floor_mm"].type);
            EXPECT_EQ(2, squat["model"]["tracked_frames"].number);
            EXPECT_NEAR(300.0, squat["model"]["lowest_foot_below_floor_mm"].number, 1e-6);
            EXPECT_EQ(0, squat["model"]["feet_within_200mm"].number);
            // The knees where the truth has them, the feet 370 mm below the
            // ankles.
            EXPECT_EQ(1, squat["model"]["knees_within_100mm"].number);
            EXPECT_NEAR(370.0, squat["model"]["feet_error_mm"].number, 1e-6);
            EXPECT_EQ(vela_test::JsonValue::NUL, squat["estimator"]["feet_error_mm"].type);
            EXPECT_EQ(2, skeleton["segments"][0]["estimator"]["tracked_frames"].number);
            EXPECT_EQ(1, skeleton["segments"][0]["model"]["tracked_frames"].number);
            // The feet sink 370 mm into the squat's first frame and come back
            // in the standing after's; no step across the hand-over.
            EXPECT_NEAR(370.0, squat["model"]["largest_step_mm"]["left_foot"].number, 1e-6);
            EXPECT_EQ(0, squat["model"]["largest_step_mm"]["left_knee"].number);
            EXPECT_NEAR(370.0, skeleton["segments"][2]["model"]["largest_step_mm"]["right_foot"].number, 1e-6);
            EXPECT_EQ(vela_test::JsonValue::NUL,
                      skeleton["segments"][0]["model"]["largest_step_mm"]["left_knee"].type);
        }
    }
    const std::string table = SuiteTable("x.scene", summary);
    EXPECT_NE(std::string::npos, table.find("| 1 | standing_before | estimator | 2 | 100% | 100% | -70 | 0 | 0 |"))
        << table;
    EXPECT_NE(std::string::npos, table.find("| 1 | squat | model | 2 | 93% (87%..100%) | 50% (0%..100%) | "
                                            "115 (-70..300) | 1.0 (0..2) | 0 |"))
        << table;
    // The largest knee and foot steps, the larger side's, over the seeds.
    EXPECT_NE(std::string::npos, table.find("| 1 | squat | model | 2 | 93% (87%..100%) | 50% (0%..100%) | "
                                            "115 (-70..300) | 1.0 (0..2) | 0 | 0 | 185 (0..370) |"))
        << table;
    EXPECT_NE(std::string::npos, table.find("| 1 | standing_before | model | 1 | 100% | 100% | -70 | 0 | 0 | - | - |"))
        << table;
    // No estimator row for a segment no seed tracked in that phase.
    EXPECT_EQ(std::string::npos, table.find("| 1 | squat | estimator |")) << table;
    // The hand-over two frames after the first skeleton, and the phases
    // on either side of it.
    EXPECT_NE(std::string::npos, table.find("| 1 | 2 | 2 | 100% | 5 | 97% (95%..100%) |")) << table;
    JsonWriter json;
    json.BeginObject();
    summary.Write(json);
    json.EndObject();
    const vela_test::JsonValue skeleton = Parsed(json)["people"][0]["skeleton"];
    EXPECT_EQ(2, skeleton["frames_to_handover"]["max"].number);
    EXPECT_EQ(2, skeleton["phases"]["estimator"]["tracked_frames"]["mean"].number);
    EXPECT_EQ(1, skeleton["phases"]["estimator"]["within_100mm"]["min"].number);
    EXPECT_NEAR(71.0 / 75.0, skeleton["phases"]["model"]["within_100mm"]["min"].number, 1e-6);
    // The comparison of builds reads the line over the seeds as the command
    // writes it, to the same cells.
    JsonWriter line;
    line.BeginObject();
    line.Key("seeds").Integers({1, 2});
    line.Key("over_seeds").BeginObject();
    summary.Write(line);
    line.EndObject();
    line.EndObject();
    BuildRun run;
    run.label = "a";
    ASSERT_TRUE(ReadSuiteRun(line.Text(), run, error)) << error;
    run.read = true;
    ASSERT_EQ(6u, run.rows.size());
    const std::string compared = ComparisonTable("x.scene", "320x240", {run});
    EXPECT_NE(std::string::npos, compared.find("| 1 | squat | model | 93.3% (86.7%..100.0%) | 100.0% | "
                                               "50.0% (0.0%..100.0%) | 185 (0..370) | 115 (-70..300) | 1.0 (0..2) | 0 | "
                                               "0 | 185 (0..370) |\n"))
        << compared;
    EXPECT_NE(std::string::npos,
              compared.find("| 1 | standing_before | model | 100.0% | 100.0% | 100.0% | 0 | -70 | 0 | 0 | - | - |\n"))
        << compared;
}

}  // namespace
