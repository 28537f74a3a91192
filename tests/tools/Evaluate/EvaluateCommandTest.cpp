// vela-evaluate end to end on short scenes of the synthetic camera and on a
// recording of one: one well-formed JSON line per scene with every field,
// whatever the trackers detect today; bad use and unreadable scenes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BoundedWait.h"
#include "EvaluateCommand.h"

#if defined(VELA_EVALUATE_EXE) && defined(VELA_RECORD_ONI_EXE)

namespace {

using vela_test::JsonValue;

// A person at 1.8 m before a wall, the right hand waving in front of the
// body; 12 frames. The scene starts the right hand after frame 3.
const char kWaveScene[] =
    "frames count=12\nwall z=3200\nperson height=1750\n  at 0 pos=0,1800\n"
    "  wave 0..2 hand=right period=0.8\n  track 0.1 hand=right\n";

class EvaluateCommandTest : public vela_test::EvaluateCommand {
protected:
    void SetUp() override {
        EvaluateCommand::SetUp();
        vela_test::WriteWholeFile(m_dir.File("wave.scene"), kWaveScene);
    }

    static void ExpectStats(const JsonValue& stats) {
        ASSERT_EQ(JsonValue::OBJECT, stats.type);
        for (const char* key : {"count", "mean", "median", "p95", "max"}) EXPECT_TRUE(stats.Has(key)) << key;
    }

    // The person is in view from the scene's first frame on.
    static void ExpectUserFields(const JsonValue& line) {
        EXPECT_EQ("users", line["mode"].text);
        EXPECT_EQ(JsonValue::ARRAY, line["false_users"].type);
        EXPECT_EQ(JsonValue::NUMBER, line["false_user_frames"].type);
        EXPECT_TRUE(line.Has("iou_mean"));
        ASSERT_EQ(1u, line["people"].items.size());
        const JsonValue& person = line["people"][0];
        EXPECT_EQ(1, person["id"].number);
        EXPECT_EQ(line["frames"].number, person["visible_frames"].number);
        EXPECT_GE(person["entry_frame"].number, 0);
        for (const char* key : {"first_report_frame", "frames_to_report", "iou_mean", "iou_mean_reported",
                                "identity_switches"}) {
            EXPECT_TRUE(person.Has(key)) << key;
        }
        EXPECT_EQ(JsonValue::ARRAY, person["ids"].type);
        EXPECT_EQ(JsonValue::NUMBER, person["lost_in_view"].type);
        ExpectStats(person["com_error_mm"]);
        const JsonValue& floor = line["floor"];
        ASSERT_EQ(JsonValue::OBJECT, floor.type);
        for (const char* key : {"visible_fraction", "near_fraction", "searched_near_fraction", "first_known_frame", "known_frames",
                                "unknown_after_known", "known_while_hidden", "last_angle_deg", "last_distance_mm",
                                "last_view_distance_mm"}) {
            EXPECT_TRUE(floor.Has(key)) << key;
        }
        for (const char* key : {"angle_deg", "distance_mm", "view_distance_mm"}) ExpectStats(floor[key]);
        // The room's floor is in view.
        EXPECT_GT(floor["visible_fraction"].number, 0.1);
    }

};

TEST_F(EvaluateCommandTest, UserModeOnTheCameraAndOnARecordingOfTheScene) {
    ASSERT_EQ(0, Run("--frames 6 wave.scene")) << m_err;
    std::vector<JsonValue> lines = Lines();
    ASSERT_EQ(1u, lines.size()) << m_out;
    EXPECT_EQ("wave.scene", lines[0]["scene"].text);
    EXPECT_EQ("camera", lines[0]["source"].text);
    EXPECT_NE(std::string::npos, m_err.find("New log started")) << m_err;
    EXPECT_EQ(6, lines[0]["frames"].number);
    EXPECT_EQ(0, lines[0]["people"][0]["entry_frame"].number);
    ExpectUserFields(lines[0]);

    const std::string record = std::string(VELA_RECORD_ONI_EXE) + " --frames 8 '" + m_dir.File("wave.scene") +
                               "' '" + m_dir.File("wave.oni") + "' >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(record.c_str()));
    // Asked for more frames than it holds: it stops at the recording's
    // last (real-time playback may skip a few before the tracker's first
    // read, which the truth follows by frame index).
    ASSERT_EQ(0, Run("--recording wave.oni --frames 20 wave.scene")) << m_err;
    lines = Lines();
    ASSERT_EQ(1u, lines.size()) << m_out;
    EXPECT_EQ("wave.oni", lines[0]["source"].text);
    EXPECT_EQ(8, lines[0]["frames"].number + lines[0]["people"][0]["entry_frame"].number);
    ExpectUserFields(lines[0]);
}

// Skeletons through the public interface: the calibration scene's person
// walks in, takes the calibration pose (held from frame 105) and is
// calibrated. The figures hold whether or not the skeleton reports joints
// yet: before a tracked frame the shares and errors are null.
TEST_F(EvaluateCommandTest, UserModeTracksSkeletonsFromTheCalibrationPose) {
#if defined(__SANITIZE_ADDRESS__) && defined(VELA_LEARNED_FIXTURE)
    // The learned estimator runs on every frame of the person: under the
    // sanitizer on the small fixture, whose search is the same code on a
    // database a hundredth the size (the checks below hold for any data).
    UseLearnedFixture();
#endif
    const std::string scene = std::string(VELA_SCENES_DIR) + "/calibration_short.scene";
    // The summary table goes to a file named, appended to what it holds.
    vela_test::WriteWholeFile(m_dir.File("table.md"), "before\n");
    ASSERT_EQ(0, Run("--frames 150 --table table.md '" + scene + "'")) << m_err;
    const std::string table = vela_test::ReadWholeFile(m_dir.File("table.md"));
    EXPECT_EQ(0u, table.find("before\n### calibration_short.scene (320x240, seeds ")) << table;
    EXPECT_NE(std::string::npos, table.find("| 1 | right_foot | ")) << table;
    std::vector<JsonValue> lines = Lines();
    EXPECT_EQ(0u, lines[0]["user_flickers"].items.size()) << m_out;
    ASSERT_EQ(1u, lines.size()) << m_out;
    EXPECT_TRUE(lines[0]["skeletons"].boolean);
    ASSERT_EQ(1u, lines[0]["people"].items.size());
    const JsonValue& person = lines[0]["people"][0];
    const JsonValue& skeleton = person["skeleton"];
    ASSERT_EQ(JsonValue::OBJECT, skeleton.type) << m_out;
    EXPECT_EQ(105, skeleton["calibration_pose_frame"].number);
    // Pose detection runs: the person is seen calibrating around the pose.
    ASSERT_EQ(JsonValue::NUMBER, skeleton["first_calibrating_frame"].type) << m_out;
    EXPECT_GE(skeleton["first_calibrating_frame"].number, person["entry_frame"].number);
    EXPECT_LE(skeleton["first_calibrating_frame"].number, 120);
    const double tracked = skeleton["tracked_frames"].number;
    const double lost = skeleton["lost_frames"].number;
    EXPECT_GE(tracked, 0);
    EXPECT_GE(lost, 0);
    ASSERT_EQ(static_cast<size_t>(15), skeleton["joints"].items.size());
    EXPECT_EQ("left_hand", skeleton["joints"][6]["joint"].text);
    ExpectStats(skeleton["error_mm"]);
    ExpectStats(skeleton["error_confident_mm"]);
    // Facing the camera throughout, in view to the end.
    EXPECT_EQ(tracked, skeleton["front_facing"]["tracked_frames"].number);
    EXPECT_EQ(0, skeleton["back_facing"]["tracked_frames"].number);
    EXPECT_EQ(0, person["frames_after_exit"].number);
    EXPECT_EQ(0, person["non_finite_joints"].number);
    if (tracked == 0) {
        for (const char* key : {"first_tracked_frame", "frames_to_tracked", "calibration_frames",
                                "calibration_seconds", "calibration_from_pose_frames", "within_100mm",
                                "confident_share"}) {
            EXPECT_EQ(JsonValue::NUL, skeleton[key].type) << key;
        }
    } else {
        const double first = skeleton["first_tracked_frame"].number;
        EXPECT_EQ(first - person["entry_frame"].number, skeleton["frames_to_tracked"].number);
        EXPECT_EQ(first - skeleton["first_calibrating_frame"].number, skeleton["calibration_frames"].number);
        EXPECT_NEAR(skeleton["calibration_frames"].number / 30.0, skeleton["calibration_seconds"].number, 1e-4);
        EXPECT_EQ(first - 105, skeleton["calibration_from_pose_frames"].number);
        // Every frame from the first tracked one to the end is tracked or lost.
        EXPECT_EQ(150 - first, tracked + lost);
        for (const char* key : {"within_100mm", "confident_share"}) {
            EXPECT_GE(skeleton[key].number, 0.0) << key;
            EXPECT_LE(skeleton[key].number, 1.0) << key;
        }
        for (const JsonValue& joint : skeleton["joints"].items) {
            EXPECT_LE(joint["error_mm"]["count"].number, tracked) << joint["joint"].text;
            EXPECT_LE(joint["error_confident_mm"]["count"].number, joint["error_mm"]["count"].number);
        }
    }
    EXPECT_NE(std::string::npos, m_err.find("    skeleton: ")) << m_err;

    // Turned off: no skeleton is started, so nothing calibrates.
    ASSERT_EQ(0, Run("--no-skeleton --frames 120 '" + scene + "'")) << m_err;
    lines = Lines();
    ASSERT_EQ(1u, lines.size()) << m_out;
    EXPECT_FALSE(lines[0]["skeletons"].boolean);
    EXPECT_EQ(JsonValue::NUL, lines[0]["people"][0]["skeleton"].type);
    EXPECT_EQ(std::string::npos, m_err.find("skeleton: ")) << m_err;
    EXPECT_EQ(2, Run("--no-skeleton --hands wave.scene"));
}

// The floor sweep: one line per room of the asked size, named after its
// pose, each with the floor's figures.
TEST_F(EvaluateCommandTest, TheFloorSweepMeasuresEveryRoom) {
#if defined(__SANITIZE_ADDRESS__) && defined(VELA_LEARNED_FIXTURE)
    // Every room starts a tracker, which loads the learned database: under
    // the sanitizer the shipped one takes most of the run, the fixture's
    // goes through the same loading in a fraction of it.
    UseLearnedFixture();
#endif
    // The larger size has no furnished rooms: the sweep's poses alone.
    ASSERT_EQ(0, Run("--floor-sweep --frames 2 --resolution 640x480")) << m_err;
    const std::vector<JsonValue> lines = Lines();
    ASSERT_EQ(100u, lines.size()) << m_out;
    EXPECT_EQ("floor-sweep h600 t0 640x480 wall3500", lines[0]["scene"].text);
    EXPECT_EQ("floor-sweep h2200 t30 640x480 wall6000 person", lines[99]["scene"].text);
    for (const JsonValue& line : lines) {
        EXPECT_EQ(2, line["frames"].number);
        EXPECT_EQ(JsonValue::OBJECT, line["floor"].type);
    }
    EXPECT_NE(std::string::npos, m_err.find("floor: ")) << m_err;
}

// The held-out and the tilted rooms reach the command's lines, one frame
// each: the learned estimator's small fixture keeps the trackers' starts
// short.
TEST_F(EvaluateCommandTest, TheHeldOutAndTheTiltedRoomsAreMeasured) {
#if defined(__SANITIZE_ADDRESS__)
    // 250 starts of a tracker on rooms of the same make as the sweep's,
    // which the sanitizer checks above: half a minute for nothing new.
    GTEST_SKIP() << "the release build runs the rooms";
#endif
#ifdef VELA_LEARNED_FIXTURE
    UseLearnedFixture();
#endif
    const struct {
        const char* arguments;
        size_t rooms;
        const char* first;
        const char* last;
    } sets[] = {
        {"--floor-sweep --held-out --frames 1", 195,
         "floor-sweep held-out coffee-table near1200 h900 t5 x300 wall5500 seed1",
         "floor-sweep held-out h1900 t25 320x240 wall7000 seed3"},
        {"--floor-sweep --tilt 45 --frames 1", 55, "floor-sweep h600 t45 320x240 wall3500 seed1",
         "floor-sweep counter near3000 h1800 t45 seed1"},
    };
    for (const auto& set : sets) {
        SCOPED_TRACE(set.arguments);
        ASSERT_EQ(0, Run(set.arguments)) << m_err;
        const std::vector<JsonValue> lines = Lines();
        ASSERT_EQ(set.rooms, lines.size()) << m_out;
        EXPECT_EQ(set.first, lines.front()["scene"].text);
        EXPECT_EQ(set.last, lines.back()["scene"].text);
        EXPECT_EQ(JsonValue::OBJECT, lines.back()["floor"].type);
    }
}

TEST_F(EvaluateCommandTest, HandModeStartsTheNamedHandsAndListsHandsAndGestures) {
    // The left hand hangs beside the body: named on the command line.
    ASSERT_EQ(0, Run("--hands --frames 10 --start-hand 5:1:left --start-at-gestures wave.scene")) << m_err;
    const std::vector<JsonValue> lines = Lines();
    ASSERT_EQ(1u, lines.size()) << m_out;
    const JsonValue& line = lines[0];
    EXPECT_EQ("hands", line["mode"].text);
    EXPECT_EQ(10, line["frames"].number);
    EXPECT_EQ(JsonValue::NUMBER, line["far_reports"].type);
    for (const char* type : {"wave", "click", "hand_raise"}) {
        EXPECT_EQ(JsonValue::NUMBER, line["false_gestures"][type].type) << type;
    }
    // The scripted wave is one expected gesture.
    ASSERT_EQ(1u, line["gestures"].items.size());
    const JsonValue& wave = line["gestures"][0];
    EXPECT_EQ("wave", wave["type"].text);
    EXPECT_EQ("right", wave["hand"].text);
    EXPECT_EQ(2, wave["end"].number);
    for (const char* key : {"detected", "count", "frames_from_end", "distance_mm"}) EXPECT_TRUE(wave.Has(key)) << key;
    // Hands are listed by person and side once followed: from the frame
    // after their start, unless a tracker reported them earlier.
    ASSERT_EQ(2u, line["hands"].items.size()) << m_out;
    const struct {
        const char* side;
        int from;
    } expected[] = {{"left", 6}, {"right", 4}};
    for (size_t i = 0; i < 2; ++i) {
        const JsonValue& hand = line["hands"][i];
        EXPECT_EQ(1, hand["person"].number);
        EXPECT_EQ(expected[i].side, hand["hand"].text);
        EXPECT_GE(expected[i].from, hand["followed_from_frame"].number);
        EXPECT_LE(hand["visible_frames"].number, 10 - hand["followed_from_frame"].number);
        EXPECT_LE(hand["tracked_frames"].number, hand["visible_frames"].number);
        ExpectStats(hand["error_centroid_mm"]);
        ExpectStats(hand["error_joint_mm"]);
        EXPECT_EQ(JsonValue::ARRAY, hand["losses"].type);
        EXPECT_EQ(JsonValue::ARRAY, hand["ids"].type);
        for (const char* key : {"both", "reported_only", "truth_only"}) {
            EXPECT_EQ(JsonValue::NUMBER, hand["touching"][key].type) << key;
        }
    }
}

TEST_F(EvaluateCommandTest, BadUseAndScenesThatCannotBeRead) {
    EXPECT_EQ(2, Run(""));
    EXPECT_NE(std::string::npos, m_err.find("usage: vela-evaluate")) << m_err;
    EXPECT_EQ(2, Run("--start-hand 3:1:middle --hands wave.scene"));
    EXPECT_EQ(2, Run("--start-hand 3:1:right wave.scene")) << "hands need the hand mode";
    EXPECT_EQ(2, Run("--resolution 160x120 wave.scene"));
    EXPECT_EQ(2, Run("--recording a.oni wave.scene wave.scene"));
    // A missing scene fails with status 1 and its reason; the next scene
    // is still evaluated.
    EXPECT_EQ(1, Run("--frames 2 missing.scene wave.scene"));
    EXPECT_NE(std::string::npos, m_err.find("missing.scene")) << m_err;
    EXPECT_EQ(1u, Lines().size()) << m_out;
    EXPECT_EQ(1, Run("--frames 2 --recording missing.oni wave.scene"));
    EXPECT_NE(std::string::npos, m_err.find("missing.oni")) << m_err;
    // A FIFO as the recording: OpenNI2's player waited on it for ever.
    const std::string fifo = m_dir.File("pipe.oni");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    int status = 0;
    EXPECT_TRUE(vela_test::ReturnsWithin(std::chrono::seconds(20), fifo,
                                         [&] { status = Run("--frames 2 --recording pipe.oni wave.scene"); }))
        << "vela-evaluate waits on the FIFO";
    EXPECT_EQ(1, status);
    EXPECT_NE(std::string::npos, m_err.find("pipe.oni: not a regular file")) << m_err;
}

}  // namespace

#endif
