// vela-evaluate-skeleton end to end on short scenes: a line per frame and
// one per scene with every field, truth mode's labels equal to the truth,
// live mode finding the person who walks in, identical output for
// identical runs, bad use and scenes that cannot be run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
        EXPECT_TRUE(scene["people"][1]["label_iou"].Has(key)) << key;
        EXPECT_TRUE(scene["people"][1]["centre_error_mm"].Has(key)) << key;
        EXPECT_TRUE(scene["people"][1]["prediction_error_mm"].Has(key)) << key;
    }
    EXPECT_EQ(5, scene["people"][1]["labelled_frames"].number);
    // Head and twelve joints in each of frames 3 to 5.
    EXPECT_EQ(3 * 13, scene["people"][1]["prediction_error_mm"]["count"].number);
    EXPECT_EQ(3, scene["people"][1]["torso_prediction_error_mm"]["count"].number);

    ASSERT_EQ(0, Skeleton("--frames 2 --person 1 --summary-only --label-level 320x240 two.scene")) << m_err;
    const std::vector<JsonValue> one = Lines();
    ASSERT_EQ(1u, one.size()) << m_out;
    EXPECT_EQ("320x240", one[0]["label_level"].text);
    ASSERT_EQ(1u, one[0]["people"].items.size());
    EXPECT_EQ(1, one[0]["people"][0]["person"].number);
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
    EXPECT_GT(person["label_iou"]["median"].number, 0.9);
    // The walk into the room: the constant-velocity predictions of the
    // true joints miss by a few millimetres, more where the legs swing.
    EXPECT_GT(person["prediction_error_mm"]["max"].number, 20);
    EXPECT_LT(person["prediction_error_mm"]["median"].number, 10);
}

TEST_F(SkeletonCommandTest, BadUseAndScenesThatCannotBeRun) {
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
        {"--person 2 two.scene", 1, "no person 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(c.status, Skeleton(c.arguments));
        EXPECT_NE(std::string::npos, m_err.find(c.message)) << m_err;
    }
}

}  // namespace

#endif
