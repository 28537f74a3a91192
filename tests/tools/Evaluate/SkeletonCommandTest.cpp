// vela-evaluate-skeleton end to end on short scenes: a line per frame and
// one per scene with every field, truth mode's labels equal to the truth,
// the joint limits' verdicts on the true poses, the body parts' table, the
// body-part detector's heads and hands, live mode finding the person who
// walks in, identical output for identical runs, the calibration report and
// its results dump, bad use and scenes that cannot be run.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "BoundedWait.h"
#include "EvaluateCommand.h"

#ifdef VELA_EVALUATE_SKELETON_EXE

namespace {

using vela_test::JsonValue;

const char kTwoPeople[] =
    "frames count=8\nwall z=4500\nperson height=1750\n  at 0 pos=-500,2600\n  pose 0 stand\n"
    "person height=1600\n  at 0 pos=700,3000\n  pose 0 tpose\n";

class SkeletonCommandTest : public vela_test::EvaluateCommand {
protected:
    void SetUp() override {
        EvaluateCommand::SetUp();
        vela_test::WriteWholeFile(m_dir.File("two.scene"), kTwoPeople);
    }
    int Skeleton(const std::string& arguments) { return RunProgram(VELA_EVALUATE_SKELETON_EXE, arguments); }
};

// Truth mode: one line per frame read (scene frames 1 to 5), then the
// scene's; each person's label is their own and covers exactly their true
// pixels; --person limits the report.
// The arm tracker in the closed loop on the body segmentation: nothing in
// the first frame (the segmentation needs a previous pose), then per side
// the tracking state, the errors of an arm in view, the states; the scene's
// errors and the frames per tracking state.
TEST_F(SkeletonCommandTest, ArmTrackerErrorsAndStatesPerFrame) {
    ASSERT_EQ(0, Skeleton("--frames 5 --person 1 two.scene")) << m_err;
    const std::vector<JsonValue> lines = Lines();
    ASSERT_EQ(6u, lines.size()) << m_out;
    EXPECT_EQ(JsonValue::NUL, lines[0]["people"][0]["arm_tracker"].type);
    for (int i = 1; i < 5; ++i) {
        SCOPED_TRACE(i);
        const JsonValue& arms = lines[i]["people"][0]["arm_tracker"];
        ASSERT_EQ(JsonValue::OBJECT, arms.type);
        for (const char* side : {"left", "right"}) {
            const JsonValue& arm = arms[side];
            EXPECT_GE(arm["tracking_state"].number, 0) << side;
            EXPECT_LE(arm["tracking_state"].number, 3) << side;
            EXPECT_EQ(4u, arm["occlusion"].items.size()) << side;
            for (const char* key : {"candidate_score", "measured", "hand_error_mm", "elbow_error_mm", "elbow_state",
                                    "hand_touching_torso", "elbow_touching_torso", "lower_arm_facing_sensor",
                                    "elbow_constraint"}) {
                EXPECT_TRUE(arm.Has(key)) << side << ' ' << key;
            }
        }
    }
    // Straight out sideways, both arms followed from the third frame on.
    for (int i = 2; i < 5; ++i) {
        for (const char* side : {"left", "right"}) {
            const JsonValue& arm = lines[i]["people"][0]["arm_tracker"][side];
            EXPECT_EQ(1, arm["tracking_state"].number) << i << side;
            EXPECT_LT(arm["hand_error_mm"].number, 150) << i << side;
            EXPECT_LT(arm["elbow_error_mm"].number, 150) << i << side;
        }
    }
    const JsonValue& summary = lines[5]["people"][0]["arm_tracker"];
    EXPECT_EQ(6, summary["measured"].number);
    EXPECT_EQ(0, summary["misses"].number);
    EXPECT_EQ(6, summary["hand_error_mm"]["count"].number);
    ASSERT_EQ(4u, summary["state_frames"].items.size());
    EXPECT_TRUE(summary.Has("hand_within_100mm"));
    EXPECT_TRUE(summary.Has("elbow_within_100mm"));
}

TEST_F(SkeletonCommandTest, TruthModeLinesPerFrameAndPerScene) {
    ASSERT_EQ(0, Skeleton("--frames 5 two.scene")) << m_err;
    const std::vector<JsonValue> lines = Lines();
    ASSERT_EQ(6u, lines.size()) << m_out;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i + 1, lines[i]["frame"].number);
        ASSERT_EQ(2u, lines[i]["people"].items.size());
        for (int p = 0; p < 2; ++p) {
            const JsonValue& person = lines[i]["people"][p];
            EXPECT_EQ(p, person["person"].number);
            EXPECT_EQ(p + 1, person["label"].number);
            EXPECT_EQ(1, person["label_iou"].number);
            EXPECT_LT(person["centre_error_mm"].number, 30);
            EXPECT_EQ(4, person["joint_limits"]["passing"].number);
            EXPECT_TRUE(person["joint_limits"]["failing"].items.empty());
            // The edge detector on the person: strong edges along the true
            // silhouette, segments on the person as delivered.
            const JsonValue& edges = person["edges"];
            EXPECT_GE(edges["coverage"].number, 0.9);
            EXPECT_LE(edges["coverage"].number, 1.0);
            EXPECT_GT(edges["border_pixels"].number, 100);
            EXPECT_GT(edges["segments"].number, 10);
            EXPECT_LE(edges["strong_segments"].number, edges["segments"].number);
            EXPECT_LE(edges["end_points_beyond_50mm"]["delivered"].number, 2);
            EXPECT_LT(edges["largest_end_point_mm"]["delivered"].number, 150);
            EXPECT_TRUE(edges["end_points_beyond_50mm"].Has("clean"));
            EXPECT_TRUE(edges["largest_end_point_mm"].Has("clean"));
            // Standing still, the true pose beats the hand moved off the arm.
            const JsonValue& scoring = person["pose_scoring"];
            ASSERT_GE(scoring["decoys"].items.size(), 3u);
            EXPECT_EQ("hand_across", scoring["decoys"][0]["decoy"].text);
            EXPECT_LT(scoring["point_distance"].number, scoring["decoys"][0]["point_distance"].number);
            EXPECT_GE(scoring["point_rank"].number, 1);
            EXPECT_LE(scoring["point_rank"].number, 1 + scoring["decoys"].items.size());
            // The true pose validated: seven scores from 0 to 1.
            const JsonValue& validator = person["validator"];
            ASSERT_EQ(JsonValue::OBJECT, validator.type);
            for (const char* key : {"pose", "joints_depth", "renderer", "depth", "movement", "sitting",
                                    "leg_coverage"}) {
                EXPECT_GE(validator[key].number, 0) << key;
                EXPECT_LE(validator[key].number, 1) << key;
            }
            // The leg tracker on the body segmentation, both legs.
            const JsonValue& legs = person["leg_tracker"];
            ASSERT_EQ(JsonValue::ARRAY, legs.type);
            ASSERT_EQ(2u, legs.items.size());
            EXPECT_EQ("left", legs[0]["side"].text);
            EXPECT_EQ("right", legs[1]["side"].text);
            for (int side = 0; side < 2; ++side) {
                EXPECT_GE(legs[side]["tracking_state"].number, 1);
                EXPECT_LE(legs[side]["tracking_state"].number, 3);
                EXPECT_LE(legs[side]["knee_state"].number, 3);
                EXPECT_GE(legs[side]["side_confidence"].number, 0);
                EXPECT_LE(legs[side]["side_confidence"].number, 1);
                if (legs[side]["tracking_state"].number == 1) {
                    EXPECT_LT(legs[side]["foot_error_mm"].number, 300);
                    EXPECT_LT(legs[side]["knee_error_mm"].number, 300);
                } else {
                    EXPECT_EQ(JsonValue::NUL, legs[side]["foot_error_mm"].type);
                }
            }
            // The motion model has two observations of the true pose from
            // the third frame on; the people stand still.
            if (i < 2) {
                EXPECT_EQ(JsonValue::NUL, person["prediction_error_mm"].type);
                EXPECT_EQ(JsonValue::NUL, person["torso_prediction_error_mm"].type);
            } else {
                EXPECT_LT(person["prediction_error_mm"]["max"].number, 1.0);
                EXPECT_LT(person["torso_prediction_error_mm"].number, 1.0);
            }
        }
    }
    const JsonValue& scene = lines[5];
    EXPECT_EQ("two.scene", scene["scene"].text);
    EXPECT_EQ("truth", scene["mode"].text);
    EXPECT_EQ("320x240", scene["resolution"].text);
    EXPECT_EQ("160x120", scene["label_level"].text);
    EXPECT_EQ(5, scene["frames"].number);
    ASSERT_EQ(2u, scene["people"].items.size());
    for (const char* key : {"count", "mean", "median", "p95", "max"}) {
        EXPECT_TRUE(scene["people"][1]["leg_tracker"]["foot_error_mm"].Has(key)) << key;
        EXPECT_TRUE(scene["people"][1]["leg_tracker"]["knee_error_mm"].Has(key)) << key;
        EXPECT_TRUE(scene["people"][1]["label_iou"].Has(key)) << key;
        EXPECT_TRUE(scene["people"][1]["centre_error_mm"].Has(key)) << key;
        EXPECT_TRUE(scene["people"][1]["prediction_error_mm"].Has(key)) << key;
    }
    EXPECT_EQ(5, scene["people"][1]["labelled_frames"].number);
    // Head and twelve joints in each of frames 3 to 5.
    EXPECT_EQ(3 * 13, scene["people"][1]["prediction_error_mm"]["count"].number);
    EXPECT_EQ(3, scene["people"][1]["torso_prediction_error_mm"]["count"].number);
    for (int p = 0; p < 2; ++p) {
        const JsonValue& edges = scene["people"][p]["edges"];
        EXPECT_EQ(5, edges["coverage"]["count"].number);
        EXPECT_GE(edges["coverage"]["median"].number, 0.9);
        EXPECT_EQ(5, edges["segments"]["count"].number);
        EXPECT_EQ(2 * 5 * edges["segments"]["mean"].number, edges["end_points"].number);
        EXPECT_LE(edges["end_points_beyond_50mm"]["delivered"].number, edges["end_points"].number / 50);
    }
    // Standing and the T pose: every limb of every frame passes.
    for (int p = 0; p < 2; ++p) {
        const JsonValue& limits = scene["people"][p]["joint_limits"];
        EXPECT_EQ(4 * 5, limits["samples"].number);
        EXPECT_EQ(4 * 5, limits["passing"].number);
        EXPECT_EQ(1, limits["rate"].number);
        EXPECT_TRUE(limits["failing"].items.empty());
        const JsonValue& scoring = scene["people"][p]["pose_scoring"];
        EXPECT_EQ(5, scoring["frames"].number);
        EXPECT_EQ(5, scoring["point_rank"]["count"].number);
        ASSERT_EQ(7u, scoring["decoys"].items.size());
        EXPECT_EQ("hand_across", scoring["decoys"][0]["decoy"].text);
        EXPECT_EQ(5, scoring["decoys"][0]["frames"].number);
        EXPECT_EQ(1, scoring["decoys"][0]["true_lower_point_distance"].number);
        // Five records: every user a normal human, none yet a starting one.
        const JsonValue& validator = scene["people"][p]["validator"];
        EXPECT_EQ(5, validator["frames"].number);
        EXPECT_EQ(5, validator["depth"]["count"].number);
        EXPECT_EQ(JsonValue::BOOL, validator["normal_human"].type);
        EXPECT_TRUE(validator["normal_human"].boolean);
        EXPECT_EQ(JsonValue::BOOL, validator["starting_human"].type);
        EXPECT_FALSE(validator["starting_human"].boolean);
    }

    ASSERT_EQ(0, Skeleton("--frames 2 --person 1 --summary-only --label-level 320x240 two.scene")) << m_err;
    const std::vector<JsonValue> one = Lines();
    ASSERT_EQ(1u, one.size()) << m_out;
    EXPECT_EQ("320x240", one[0]["label_level"].text);
    ASSERT_EQ(1u, one[0]["people"].items.size());
    EXPECT_EQ(1, one[0]["people"][0]["person"].number);
    // The edge detector stays at 160x120 at the finer label level.
    EXPECT_EQ(2, one[0]["people"][0]["edges"]["coverage"]["count"].number);
    EXPECT_GE(one[0]["people"][0]["edges"]["coverage"]["median"].number, 0.9);
}

// The silhouette's filters in every frame and their figures per scene: the
// T pose's arms held away from the body are marked narrow and its hands
// and head top found; the standing person holds the hands against the body,
// which count as targets all the same.
TEST_F(SkeletonCommandTest, SilhouetteFiguresPerFrameAndScene) {
    ASSERT_EQ(0, Skeleton("--frames 3 two.scene")) << m_err;
    const std::vector<JsonValue> lines = Lines();
    ASSERT_EQ(4u, lines.size()) << m_out;
    for (int i = 0; i < 3; ++i) {
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(std::to_string(i) + " " + std::to_string(p));
            const JsonValue& s = lines[i]["people"][p]["silhouette"];
            for (const char* key : {"extreme_points", "near_truth", "targets", "targets_found", "feet",
                                    "feet_near_truth", "true_feet_found", "tip_points", "tip_targets_found"}) {
                ASSERT_TRUE(s.Has(key)) << key;
            }
            EXPECT_EQ(3, s["targets"].number);
            EXPECT_LE(s["near_truth"].number, s["extreme_points"].number);
            EXPECT_LE(s["targets_found"].number, 3);
            EXPECT_LE(s["true_feet_found"].number, 2);
        }
    }
    const JsonValue& tpose = lines[3]["people"][1]["silhouette"];
    EXPECT_GE(tpose["narrow_lines"]["arm_recall"].number, 0.8);
    EXPECT_GT(tpose["narrow_lines"]["arm_pixels"].number, 0);
    EXPECT_LE(tpose["narrow_lines"]["trunk_marked"].number, 0.15);
    EXPECT_EQ(9, tpose["extreme_points"]["targets"].number);
    EXPECT_GE(tpose["extreme_points"]["recall"].number, 0.3);
    for (const char* key : {"extreme_points", "feet", "tip_points"}) {
        const JsonValue& figures = tpose[key];
        ASSERT_TRUE(figures.Has("precision")) << key;
        ASSERT_TRUE(figures.Has("recall")) << key;
    }
    // Arms at the sides: no arm pixel is held away from the body.
    const JsonValue& standing = lines[3]["people"][0]["silhouette"]["narrow_lines"];
    EXPECT_TRUE(standing.Has("arm_recall"));
    EXPECT_GT(standing["trunk_pixels"].number, 0);
}

// The body-part detector on the medial axis' extreme points in every frame,
// and its precision and recall of heads and hands per scene. In the
// calibration pose both hands are held away and offered in every frame:
// nearly all are accepted, pointing along the forearm; every accepted head
// is the true one. The per-frame counts add up to the scene's.
TEST_F(SkeletonCommandTest, BodyPartDetectorHeadsAndHandsPerScene) {
    vela_test::WriteWholeFile(m_dir.File("psi.scene"),
                              "camera resolution=320x240 elevation=1000\nframes count=8\nwall z=4500\n"
                              "person height=1800\n  at 0 pos=0,2700 yaw=0\n  pose 0 psi\n");
    for (const char* seed : {"1", "2"}) {
        SCOPED_TRACE(seed);
        ASSERT_EQ(0, Skeleton(std::string("--frames 6 --seed ") + seed + " psi.scene")) << m_err;
        const std::vector<JsonValue> lines = Lines();
        ASSERT_EQ(7u, lines.size()) << m_out;
        int sums[7] = {};
        const char* const keys[7] = {"heads", "heads_near_truth", "hands", "hands_near_truth", "hands_offered",
                                     "hands_offered_found", "hands_offered_aimed"};
        int headOffered = 0;
        int headFound = 0;
        for (int i = 0; i < 6; ++i) {
            const JsonValue& d = lines[i]["people"][0]["body_part_detector"];
            for (int k = 0; k < 7; ++k) {
                ASSERT_EQ(JsonValue::NUMBER, d[keys[k]].type) << keys[k];
                sums[k] += static_cast<int>(d[keys[k]].number);
            }
            EXPECT_LE(d["heads_near_truth"].number, d["heads"].number);
            EXPECT_LE(d["hands_near_truth"].number, d["hands"].number);
            EXPECT_EQ(2, d["hands_offered"].number);
            EXPECT_LE(d["hands_offered_aimed"].number, d["hands_offered_found"].number);
            EXPECT_LE(d["hands_offered_found"].number, d["hands_near_truth"].number);
            headOffered += d["head_offered"].boolean ? 1 : 0;
            headFound += d["head_offered"].boolean && d["head_found"].boolean ? 1 : 0;
        }
        const JsonValue& heads = lines[6]["people"][0]["body_part_detector"]["heads"];
        const JsonValue& hands = lines[6]["people"][0]["body_part_detector"]["hands"];
        EXPECT_EQ(sums[0], heads["accepted"].number);
        EXPECT_EQ(headOffered, heads["offered_frames"].number);
        EXPECT_EQ(sums[2], hands["accepted"].number);
        EXPECT_EQ(12, hands["offered"].number);
        EXPECT_EQ(1, heads["precision"].number);
        ASSERT_GT(headOffered, 0);
        EXPECT_NEAR(static_cast<double>(headFound) / headOffered, heads["recall"].number, 1e-5);
        EXPECT_GE(heads["frames_found"].number, 0.3);
        EXPECT_NEAR(static_cast<double>(sums[3]) / sums[2], hands["precision"].number, 1e-5);
        EXPECT_GE(hands["recall"].number, 0.9);
        EXPECT_NEAR(static_cast<double>(sums[5]) / sums[4], hands["recall"].number, 1e-5);
        EXPECT_GE(hands["aimed"].number, 0.9);
    }
}

// A body that cannot be: the left elbow bent backwards and the right thigh
// swung 90 degrees behind the body. Just those two limbs fail, in every
// frame, with angles that say why (the wrong-way bend turns the twist by
// half a turn; the straight leg points backwards); the others pass.
TEST_F(SkeletonCommandTest, JointLimitVerdictsNameTheImpossibleLimbs) {
    vela_test::WriteWholeFile(m_dir.File("bad.scene"),
                              "frames count=5\nwall z=4500\nperson height=1750\n  at 0 pos=0,2800\n"
                              "  pose 0 stand right_leg=0,-90,0,0 left_arm=0,0,0,-90\n");
    ASSERT_EQ(0, Skeleton("--frames 3 bad.scene")) << m_err;
    const std::vector<JsonValue> lines = Lines();
    ASSERT_EQ(4u, lines.size()) << m_out;
    const auto checkFailing = [](const JsonValue& arm, const JsonValue& leg) {
        EXPECT_EQ("left arm", arm["limb"].text);
        EXPECT_FALSE(arm["straight"].boolean);
        EXPECT_GT(arm["distance"].number, 1);
        EXPECT_GT(std::abs(arm["twist_deg"].number), 170);
        EXPECT_NEAR(90, arm["elevation_deg"].number, 5);
        EXPECT_EQ("right leg", leg["limb"].text);
        EXPECT_TRUE(leg["straight"].boolean);
        EXPECT_GT(leg["distance"].number, 1);
        EXPECT_NEAR(0, leg["elevation_deg"].number, 5);
        EXPECT_NEAR(90, leg["azimuth_deg"].number, 5);
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const JsonValue& limits = lines[i]["people"][0]["joint_limits"];
        EXPECT_EQ(2, limits["passing"].number);
        ASSERT_EQ(2u, limits["failing"].items.size());
        checkFailing(limits["failing"][0], limits["failing"][1]);
        EXPECT_FALSE(limits["failing"][0].Has("frame"));
    }
    const JsonValue& limits = lines[3]["people"][0]["joint_limits"];
    EXPECT_EQ(12, limits["samples"].number);
    EXPECT_EQ(6, limits["passing"].number);
    EXPECT_EQ(0.5, limits["rate"].number);
    ASSERT_EQ(6u, limits["failing"].items.size());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const JsonValue& arm = limits["failing"][2 * i];
        const JsonValue& leg = limits["failing"][2 * i + 1];
        checkFailing(arm, leg);
        EXPECT_EQ(i + 1, arm["frame"].number);
        EXPECT_EQ(i + 1, leg["frame"].number);
    }
}

// The same scene and seed twice print the same JSON, in both modes; the
// live run finds the person of the default scene, who walks in, and the
// motion model predicts their walk.
TEST_F(SkeletonCommandTest, IdenticalRunsPrintIdenticalJson) {
    for (const char* arguments : {"--frames 6 --seed 4 two.scene", "--live --frames 100 default"}) {
        SCOPED_TRACE(arguments);
        ASSERT_EQ(0, Skeleton(arguments)) << m_err;
        const std::string first = m_out;
        ASSERT_EQ(0, Skeleton(arguments)) << m_err;
        EXPECT_EQ(first, m_out);
        ASSERT_FALSE(first.empty());
    }
    const std::vector<JsonValue> lines = Lines();
    const JsonValue& person = lines.back()["people"][0];
    EXPECT_GT(person["labelled_frames"].number, 20);
    // No edges before the person has a feature extractor.
    EXPECT_EQ(JsonValue::NUL, lines.front()["people"][0]["edges"].type);
    EXPECT_EQ(JsonValue::NUL, lines.front()["people"][0]["body_part_detector"].type);
    EXPECT_GT(person["edges"]["coverage"]["count"].number, 20);
    EXPECT_LT(person["edges"]["coverage"]["count"].number, person["labelled_frames"].number + 1);
    EXPECT_GT(person["label_iou"]["median"].number, 0.9);
    // The walk into the room: the constant-velocity predictions of the
    // true joints miss by a few millimetres, more where the legs swing.
    EXPECT_GT(person["prediction_error_mm"]["max"].number, 20);
    EXPECT_LT(person["prediction_error_mm"]["median"].number, 10);
}

// The body segmentation from the previous true pose against the true body
// parts: per person the levels, an IoU for every part and the thigh band's
// labels, mostly torso. At the default skeleton resolution the segmentation
// runs at 80x60, upscaled to 160x120; with labels at 640x480 it runs at
// 320x240, as the skeleton does.
TEST_F(SkeletonCommandTest, BodyPartsTablePerPerson) {
    const struct {
        const char* arguments;
        const char* main;
        const char* upscaled;
    } cases[] = {
        {"--frames 4 --summary-only two.scene", "80x60", "160x120"},
        {"--frames 3 --summary-only --person 0 --resolution 640x480 --label-level 640x480 two.scene", "320x240",
         "640x480"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        ASSERT_EQ(0, Skeleton(c.arguments)) << m_err;
        const std::vector<JsonValue> lines = Lines();
        ASSERT_EQ(1u, lines.size()) << m_out;
        for (const JsonValue& person : lines[0]["people"].items) {
            const JsonValue& parts = person["body_parts"];
            EXPECT_EQ(c.main, parts["main"].text);
            EXPECT_EQ(c.upscaled, parts["upscaled"].text);
            for (const char* level : {"main", "upscaled"}) {
                SCOPED_TRACE(level);
                const JsonValue& iou = parts["iou"][level];
                for (const char* part : {"Torso", "Head", "LUArm", "RUArm", "LLArm", "RLArm", "LULeg", "RULeg",
                                         "LLLeg", "RLLeg"}) {
                    ASSERT_EQ(JsonValue::NUMBER, iou[part].type) << part;
                    EXPECT_GT(iou[part].number, 0.3) << part;
                    EXPECT_LE(iou[part].number, 1.0) << part;
                }
                EXPECT_GT(iou["Torso"].number, 0.75);
            }
            const JsonValue& band = parts["thigh_band"];
            double all = 0;
            for (const auto& label : band.members) {
                all += label.second.number;
            }
            EXPECT_GT(band["Torso"].number, 0.5 * all);
        }
    }
}

// A person walking in from the side has a label before the coarse body
// parts level holds any of their pixels: those frames count their true
// parts as missed instead of reading a segmentation that never ran.
TEST_F(SkeletonCommandTest, BodyPartsWhileAPersonWalksIn) {
    vela_test::WriteWholeFile(m_dir.File("walk_in.scene"),
                              "frames count=16\nwall z=4500\nperson height=1750\n  at 0 pos=2300,3000\n"
                              "  at 0.5 pos=1000,3000\n  pose 0 stand\n");
    ASSERT_EQ(0, Skeleton("walk_in.scene")) << m_err;
    const std::vector<JsonValue> lines = Lines();
    ASSERT_EQ(16u, lines.size()) << m_out;
    const JsonValue& iou = lines.back()["people"][0]["body_parts"]["iou"]["upscaled"];
    ASSERT_EQ(JsonValue::NUMBER, iou["Torso"].type) << m_out;
    EXPECT_GT(iou["Torso"].number, 0.5);
}

// The calibration report on a calibration scene in live mode: the frames
// of pose, first height and height-ready flag, absolute and after the
// scene's marked first held frame, the dimensions against the truth and the
// frames per status. With a results dump the run stops where the dump's
// summary ends it, reported with 1909, and the folder holds the rows and
// the summary; standard output holds JSON lines only.
TEST_F(SkeletonCommandTest, CalibrationReportAndResultsDump) {
    const std::string scene = std::string(VELA_SCENES_DIR) + "/calibration_short.scene";
    ASSERT_EQ(0, Skeleton("--live --summary-only " + scene)) << m_err;
    std::vector<JsonValue> lines = Lines();
    ASSERT_EQ(1u, lines.size()) << m_out;
    const JsonValue& c = lines[0]["people"][0]["calibration"];
    EXPECT_EQ(105, c["first_held_frame"].number);
    const JsonValue& frames = c["frames"];
    ASSERT_EQ(JsonValue::NUMBER, frames["ready"].type) << m_out;
    EXPECT_EQ(6, frames["ready"].number - frames["first_height"].number);
    EXPECT_LE(frames["first_pose"].number, frames["first_height"].number);
    EXPECT_EQ(frames["first_height"].number - 105, c["after_first_held"]["first_height"].number);
    EXPECT_EQ(1600, c["true_height"].number);
    EXPECT_NEAR(c["height"].number - 1600, c["height_error_mm"].number, 1e-3);
    EXPECT_LT(std::abs(c["height_error_mm"].number), 50);
    EXPECT_LT(std::abs(c["shoulder_width_error_mm"].number), 0.15 * c["true_shoulder_width"].number);
    EXPECT_EQ(0, c["shoulder_computed_using_height"].number);
    double counted = 0;
    for (const auto& status : c["status_frames"].members) {
        counted += status.second.number;
    }
    EXPECT_GT(c["status_frames"]["0"].number, 50);
    EXPECT_GT(counted, 100);
    EXPECT_FALSE(c["run_ended"].boolean);
    EXPECT_EQ(JsonValue::NUL, lines[0]["exit_status"].type);
    // The torso model: 14 extraction calls from the height-ready frame (or
    // one more after a failed first call), the user calibrated in the last,
    // the frame and slices against the truth of stage 1's frame.
    const JsonValue& t = lines[0]["people"][0]["torso_model"];
    ASSERT_EQ(JsonValue::OBJECT, t.type) << m_out;
    EXPECT_GE(t["extraction_calls"].number, 14);
    EXPECT_LE(t["calibrated_frame"].number - frames["ready"].number, t["extraction_calls"].number - 1);
    EXPECT_GE(t["calibrated_frame"].number - frames["ready"].number, 13);
    EXPECT_EQ(t["calibrated_frame"].number - 105, t["calibrated_after_first_held"].number);
    EXPECT_LT(t["torso_frame"]["axis_error_deg"].number, 10);
    EXPECT_LT(t["torso_frame"]["origin_error_mm"].number, 100);
    ASSERT_EQ(3u, t["torso_frame"]["origin_offset_mm"].items.size());
    EXPECT_GE(t["slices"]["compared"].number, 10);
    EXPECT_LT(t["slices"]["half_width_error_mm"]["max"].number, 60);
    EXPECT_LT(t["slices"]["front_error_mm"]["max"].number, 60);

    ASSERT_EQ(0, Skeleton("--live --calibration-dump " + m_dir.File("dump/calibration") + " " + scene)) << m_err;
    lines = Lines();
    ASSERT_GT(lines.size(), 100u) << m_out;
    const JsonValue& last = lines.back();
    EXPECT_TRUE(last["calibration_run_ended"].boolean);
    EXPECT_EQ(1909, last["exit_status"].number);
    EXPECT_EQ(1909, last["people"][0]["calibration"]["exit_status"].number);
    // The run stops in the frame the height became ready.
    const double ready = last["people"][0]["calibration"]["frames"]["ready"].number;
    EXPECT_EQ(ready, lines[lines.size() - 2]["frame"].number);
    EXPECT_EQ(JsonValue::NUL, lines.front()["people"][0]["calibration"].type);
    EXPECT_TRUE(lines[lines.size() - 2]["people"][0]["calibration"]["ready"].boolean);
    const std::string rows = vela_test::ReadWholeFile(m_dir.File("dump/calibration/calibration_short.calibration.csv"));
    EXPECT_EQ(0u, rows.find("Frame,IsInCalibrationPose,Height,")) << rows;
    const std::string summary =
        vela_test::ReadWholeFile(m_dir.File("dump/calibration/calibration_short.calibration.summary"));
    EXPECT_NE(std::string::npos, summary.find("FirstFrameOfCalibration=")) << summary;
}

// The learned estimator alone (--learned, on the generator's test fixture):
// a line per frame with the error of each of its 14 joints, then the scene's
// share within 100 mm and mean error per joint; a standing person is found.
// The fixture is small, so the bounds are loose and the search wide.
TEST_F(SkeletonCommandTest, LearnedModeMeasuresTheEstimatorsJoints) {
    std::filesystem::create_directory(m_dir.File("learned"));
    for (const char* name : {"LBSParams1.lbd", "LBSParams2.lbd", "LBSDatabase.lbd"})
        std::filesystem::copy_file(std::string(VELA_LEARNED_FIXTURE) + "/" + name, m_dir.File("learned") + "/" + name);
    vela_test::WriteWholeFile(m_dir.File("one.scene"),
                              "frames count=12\nwall z=4200\nperson height=1720 girth=1.1\n  at 0 pos=0,2600\n"
                              "  pose 0 stand\n");
    ASSERT_EQ(0, Skeleton("--learned learned --learned-checks 256 --frames 10 one.scene")) << m_err;
    const std::vector<JsonValue> lines = Lines();
    ASSERT_EQ(12u, lines.size()) << m_out;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i]["output"].boolean) << i;
        EXPECT_EQ(14u, lines[i]["errors_mm"].items.size()) << i;
    }
    const JsonValue& scene = lines.back();
    EXPECT_EQ("learned", scene["mode"].text);
    EXPECT_EQ(11, scene["frames_in_view"].number);
    EXPECT_EQ(11, scene["frames_with_output"].number);
    EXPECT_GE(scene["joints"]["head"]["within_100mm"].number, 0.5);
    EXPECT_EQ(14u, scene["joints"].members.size());
    for (const auto& [joint, figures] : scene["joints"].members) {
        EXPECT_GE(figures["within_100mm"].number, 0.0) << joint;
        EXPECT_LE(figures["within_100mm"].number, 1.0) << joint;
        EXPECT_LT(figures["mean_mm"].number, 300) << joint;
    }
    // A folder without the files is refused.
    EXPECT_NE(0, Skeleton("--learned missing --frames 2 one.scene"));
    // At QVGA the estimator reads the labels of that level.
    ASSERT_EQ(0, Skeleton("--learned learned --learned-level 320x240 --summary-only --frames 4 one.scene")) << m_err;
    const std::vector<JsonValue> qvga = Lines();
    ASSERT_EQ(1u, qvga.size()) << m_out;
    EXPECT_EQ(5, qvga.back()["frames_with_output"].number);
    EXPECT_EQ(14u, qvga.back()["joints"].members.size());
    EXPECT_EQ(2, Skeleton("--learned learned --learned-level 640x480 one.scene"));
}

// The torso fit's report on the bending scene in live mode: nothing before
// the person is calibrated, then every frame a fitted frame against the
// expected fit and the true torso frame; the scene's summary counts the
// same frames and holds the shares and quantiles of both references.
TEST_F(SkeletonCommandTest, TorsoFitReport) {
    const std::string scene = std::string(VELA_SCENES_DIR) + "/torso_fit_bend.scene";
    ASSERT_EQ(0, Skeleton("--live " + scene)) << m_err;
    const std::vector<JsonValue> lines = Lines();
    ASSERT_GT(lines.size(), 200u) << m_out;
    int fitted = 0;
    int firstFitted = -1;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const JsonValue& f = lines[i]["people"][0]["torso_fit"];
        if (f.type == JsonValue::NUL) {
            EXPECT_EQ(-1, firstFitted) << "a frame without a fit after the first fitted frame";
            continue;
        }
        ASSERT_EQ(JsonValue::OBJECT, f.type) << m_out;
        firstFitted = firstFitted < 0 ? static_cast<int>(lines[i]["frame"].number) : firstFitted;
        ++fitted;
        EXPECT_TRUE(f["fitted"].boolean);
        EXPECT_EQ("staggered", f["path"].text);
        EXPECT_GE(f["expected"]["origin_error_mm"].number, 0.0);
        EXPECT_GE(f["truth"]["angle_error_deg"].number, 0.0);
    }
    const JsonValue& t = lines.back()["people"][0]["torso_fit"];
    ASSERT_EQ(JsonValue::OBJECT, t.type) << m_out;
    EXPECT_EQ(fitted, t["frames"].number);
    EXPECT_EQ(0, t["failed"].number);
    EXPECT_GT(firstFitted, 105);
    EXPECT_LE(t["calibration_frame"].number, firstFitted);
    for (const char* reference : {"expected", "truth"}) {
        const JsonValue& e = t[reference];
        EXPECT_LE(e["within_30mm"].number, e["within_50mm"].number);
        EXPECT_LE(e["within_50mm"].number, e["within_100mm"].number);
        EXPECT_LE(e["median_mm"].number, e["p90_mm"].number);
    }
    EXPECT_EQ(1.0, t["expected"]["within_100mm"].number);
    EXPECT_GE(t["truth"]["within_100mm"].number, 0.9);
    EXPECT_GE(t["within_30mm_5deg"].number, 0.85);
}

TEST_F(SkeletonCommandTest, BadUseAndScenesThatCannotBeRun) {
    // A scene that is no regular file is refused unread: a FIFO held the
    // command until someone wrote to it.
    ASSERT_EQ(0, mkfifo(m_dir.File("pipe.scene").c_str(), 0600));
    ASSERT_EQ(0, mkdir(m_dir.File("folder.scene").c_str(), 0700));
    const struct {
        const char* arguments;
        int status;
        const char* message;
    } cases[] = {
        {"", 2, "no scene"},
        {"--bogus two.scene", 2, "unknown option"},
        {"--label-level 80x60 two.scene", 2, "--label-level"},
        {"--resolution 100x100 two.scene", 2, "--resolution"},
        {"missing.scene", 1, "cannot be read"},
        {"pipe.scene", 1, "pipe.scene: cannot be read, not a regular file"},
        {"folder.scene", 1, "folder.scene: cannot be read, not a regular file"},
        {"--person 2 two.scene", 1, "no person 2"},
        {"--label-level 640x480 two.scene", 1, "finer than the camera"},
        {"--calibration-dump two.scene/dump two.scene", 1, "cannot be made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        int status = 0;
        if (std::string(c.arguments) == "pipe.scene") {
            EXPECT_TRUE(vela_test::ReturnsWithin(std::chrono::seconds(20), m_dir.File("pipe.scene"),
                                                 [&] { status = Skeleton(c.arguments); }))
                << "the command waits on the FIFO";
        } else {
            status = Skeleton(c.arguments);
        }
        EXPECT_EQ(c.status, status);
        EXPECT_NE(std::string::npos, m_err.find(c.message)) << m_err;
    }
}

}  // namespace

#endif
