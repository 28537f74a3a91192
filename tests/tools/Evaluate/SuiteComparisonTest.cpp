// Suite runs of several builds side by side: the runs read from the lines
// vela-evaluate writes over seeds, the tables, and the commands that make
// them (vela-compare-suites, run-suite --compare), with the kneeling knee of
// their leg traces.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Evaluate/LegShape.h"
#include "Evaluate/SuiteComparison.h"
#include "TempDir.h"

namespace {

using vela::evaluate::BuildRun;
using vela::evaluate::ComparisonTable;
using vela::evaluate::ReadSuiteRun;

// A figure over seeds as vela-evaluate writes it; the reader takes the
// seeds' values ("null": a seed without it).
std::string Figure(const std::string& perSeed) {
    return "{\"mean\":0,\"min\":0,\"max\":0,\"per_seed\":[" + perSeed + "]}";
}

// One phase of a segment over two seeds; `steps` the largest steps'
// object, or nothing, as an older command wrote it, and `legs` the knees'
// and feet's figures a newer one writes (the knees within 100 mm, the feet's
// mean error, the crossed frames), or nothing.
std::string Phase(const std::string& tracked, const std::string& within, const std::string& lowest,
                  const std::string& below, const std::string& steps, const std::string& legs = "") {
    std::string text = "{\"tracked_frames\":" + Figure(tracked) + ",\"within_100mm\":" + Figure(within) +
                       ",\"feet_within_200mm\":" + Figure("1,1") + ",\"lowest_foot_below_floor_mm\":" + Figure(lowest) +
                       ",\"foot_below_floor_frames\":" + Figure(below);
    if (!legs.empty()) text += "," + legs;
    if (!steps.empty()) text += ",\"largest_step_mm\":" + steps;
    return text + "}";
}

std::string Legs(const std::string& knees, const std::string& feetError, const std::string& crossed) {
    return "\"knees_within_100mm\":" + Figure(knees) + ",\"feet_error_mm\":" + Figure(feetError) +
           ",\"feet_crossed_frames\":" + Figure(crossed);
}

std::string Steps(const std::string& leftKnee, const std::string& rightKnee, const std::string& leftFoot,
                  const std::string& rightFoot) {
    return "{\"left_knee\":" + Figure(leftKnee) + ",\"right_knee\":" + Figure(rightKnee) +
           ",\"left_foot\":" + Figure(leftFoot) + ",\"right_foot\":" + Figure(rightFoot) + "}";
}

std::string Segment(const std::string& name, const std::string& estimator, const std::string& model) {
    return "{\"segment\":\"" + name + "\",\"estimator\":" + estimator + ",\"model\":" + model + "}";
}

// The line of one scene over seeds 1 and 2 (the runs left out), its people
// each a list of segments.
std::string Line(const std::vector<std::vector<std::string>>& people, const std::string& seeds = "1,2") {
    std::string text = "{\"scene\":\"x.scene\",\"mode\":\"users\",\"seeds\":[" + seeds + "],\"runs\":[],"
                       "\"over_seeds\":{\"seeds\":2,\"people\":[";
    for (size_t p = 0; p < people.size(); ++p) {
        text += (p > 0 ? "," : "") + std::string("{\"id\":") + std::to_string(p + 1) + ",\"skeleton\":{\"segments\":[";
        for (size_t s = 0; s < people[p].size(); ++s) text += (s > 0 ? "," : "") + people[p][s];
        text += "]}}";
    }
    return text + "]}}";
}

const std::string kUntracked = Phase("0,0", "null,null", "null,null", "null,null", Steps("null,null", "null,null",
                                                                                       "null,null", "null,null"));

// A new build's run: two segments of one person; the kneel's steps differ
// by side and seed, one seed without a left foot step.
std::string NewRun() {
    return Line({{Segment("standing_before",
                          Phase("100,120", "1,0.99", "-50,-40", "0,0", Steps("20,30", "25,10", "40,45", "50,35")),
                          kUntracked),
                  Segment("kneel", kUntracked,
                          Phase("75,75", "0.8,0.7", "12,30", "0,2", Steps("40,30", "60,20", "null,400", "80,90"),
                                Legs("0.9,0.85", "150,170", "3,0")))}});
}

TEST(SuiteComparison, ReadsEachPersonsSegmentsAndPhasesOverTheSeeds) {
    BuildRun run;
    std::string error;
    ASSERT_TRUE(ReadSuiteRun(NewRun(), run, error)) << error;
    EXPECT_EQ((std::vector<uint64_t>{1, 2}), run.seeds);
    ASSERT_EQ(4u, run.rows.size());
    const BuildRun::Row& kneel = run.rows[3];
    EXPECT_EQ(1, kneel.person);
    EXPECT_EQ("kneel", kneel.segment);
    EXPECT_EQ(1, kneel.phase);
    EXPECT_EQ((std::vector<double>{75, 75}), kneel.tracked.values);
    EXPECT_EQ((std::vector<double>{0.8, 0.7}), kneel.within.values);
    EXPECT_EQ((std::vector<double>{12, 30}), kneel.lowestBelowFloor.values);
    EXPECT_EQ((std::vector<double>{0, 2}), kneel.belowFloorFrames.values);
    // The larger side's, seed by seed; a side without a step gives way.
    EXPECT_EQ((std::vector<double>{60, 30}), kneel.kneeStep.values);
    EXPECT_EQ((std::vector<double>{80, 400}), kneel.footStep.values);
    EXPECT_EQ(1, run.rows[1].phase);
    EXPECT_TRUE(std::isnan(run.rows[1].within.values[0]));
    // A run of an older command, without steps: none, not an error.
    ASSERT_TRUE(ReadSuiteRun(Line({{Segment("all", Phase("5,5", "1,1", "0,0", "0,0", ""), kUntracked)}}), run, error))
        << error;
    ASSERT_EQ(2u, run.rows.size());
    EXPECT_TRUE(std::isnan(run.rows[0].kneeStep.values[0]) && std::isnan(run.rows[0].footStep.values[1]));
    // Without skeletons a person has no segments.
    ASSERT_TRUE(ReadSuiteRun("{\"seeds\":[3],\"over_seeds\":{\"people\":[{\"id\":1,\"skeleton\":null}]}}", run, error))
        << error;
    EXPECT_TRUE(run.rows.empty());
    EXPECT_EQ((std::vector<uint64_t>{3}), run.seeds);
}

TEST(SuiteComparison, RefusesWhatIsNoRunOverSeeds) {
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "not one JSON value"},
        {NewRun() + "{}", "not one JSON value"},
        {"[1,2]", "no figures over seeds"},
        {"{\"seeds\":[1],\"runs\":[]}", "no figures over seeds"},
        {"{\"seeds\":[],\"over_seeds\":{\"people\":[]}}", "no seeds or people"},
        {"{\"seeds\":[1],\"over_seeds\":{\"people\":{}}}", "no seeds or people"},
        {"{\"seeds\":[1.5],\"over_seeds\":{\"people\":[]}}", "a seed that is no whole number"},
        {"{\"seeds\":[-1],\"over_seeds\":{\"people\":[]}}", "a seed that is no whole number"},
        {"{\"seeds\":[1],\"over_seeds\":{\"people\":[{\"skeleton\":{}}]}}", "a person without an id"},
        {"{\"seeds\":[1],\"over_seeds\":{\"people\":[{\"id\":1,\"skeleton\":{\"segments\":{}}}]}}",
         "segments that are no list"},
        {"{\"seeds\":[1],\"over_seeds\":{\"people\":[{\"id\":1,\"skeleton\":{\"segments\":[{}]}}]}}",
         "a segment without a name"},
        {"{\"seeds\":[1],\"over_seeds\":{\"people\":[{\"id\":1,\"skeleton\":{\"segments\":[{\"segment\":\"all\","
         "\"estimator\":{}}]}}]}}",
         "a segment without its model phase"},
    };
    for (const auto& c : cases) {
        BuildRun run;
        std::string error;
        EXPECT_FALSE(ReadSuiteRun(c.text, run, error)) << c.text;
        EXPECT_NE(std::string::npos, error.find(c.error)) << c.text << " gave: " << error;
    }
}

// A column per build for each figure; "-" where a build has no figure; a
// build not read, or over other seeds, is said under the table.
TEST(SuiteComparison, TableHasAColumnPerBuildForEachFigure) {
    std::vector<BuildRun> builds(4);
    std::string error;
    builds[0].label = "no correction";
    ASSERT_TRUE(ReadSuiteRun(NewRun(), builds[0], error)) << error;
    builds[0].read = true;
    // An older command's run, without steps, the kneel untracked and a
    // segment of its own.
    builds[1].label = "fold";
    ASSERT_TRUE(ReadSuiteRun(Line({{Segment("standing_before", Phase("90,90", "1,1", "-60,-60", "0,0", ""), kUntracked),
                                    Segment("kneel", kUntracked, kUntracked),
                                    Segment("lunge", kUntracked, Phase("10,0", "0.5,null", "100,null", "3,null", ""))}},
                                  "1,3"),
                             builds[1], error))
        << error;
    builds[1].read = true;
    builds[2].label = "new rule";
    builds[2].note = "runs/x_320x240.json: cannot open";
    builds[3].label = "copy";
    ASSERT_TRUE(ReadSuiteRun(NewRun(), builds[3], error)) << error;
    builds[3].read = true;

    const std::string table = ComparisonTable("x.scene", "320x240", builds);
    EXPECT_EQ(0u, table.find("### x.scene (320x240, seeds 1,2)\n\n")) << table;
    EXPECT_NE(std::string::npos,
              table.find("| person | segment | phase | within 100 mm, no correction | within 100 mm, fold | "
                         "within 100 mm, new rule | within 100 mm, copy | knees within 100 mm, no correction |"))
        << table;
    EXPECT_NE(std::string::npos, table.find("| mean foot error mm, copy | lowest foot below floor mm, no correction |"))
        << table;
    EXPECT_NE(std::string::npos, table.find("| frames a foot below floor, copy | frames feet crossed, no correction |"))
        << table;
    std::string rule = "|---|---|---|";
    for (int column = 0; column < 9 * 4; ++column) rule += "---|";
    EXPECT_NE(std::string::npos, table.find("| largest foot step mm, new rule | largest foot step mm, copy |\n" + rule +
                                            "\n"))
        << table;
    // Shares in percent to a tenth; a figure an older command did not
    // write, or a build did not track, is "-".
    EXPECT_NE(std::string::npos,
              table.find("| 1 | standing_before | estimator | 99.5% (99.0%..100.0%) | 100.0% | - | "
                         "99.5% (99.0%..100.0%) | - | - | - | - | 100.0% | 100.0% | - | 100.0% | - | - | - | - | "
                         "-45 (-50..-40) | -60 | - | -45 (-50..-40) | 0 | 0 | - | 0 | - | - | - | - | 28 (25..30) | "
                         "- | - | 28 (25..30) | 48 (45..50) | - | - | 48 (45..50) |\n"))
        << table;
    EXPECT_NE(std::string::npos,
              table.find("| 1 | kneel | model | 75.0% (70.0%..80.0%) | - | - | 75.0% (70.0%..80.0%) | "
                         "87.5% (85.0%..90.0%) | - | - | 87.5% (85.0%..90.0%) | 100.0% | - | - | 100.0% | "
                         "160 (150..170) | - | - | 160 (150..170) | 21 (12..30) | - | - | 21 (12..30) | "
                         "1.0 (0..2) | - | - | 1.0 (0..2) | 1.5 (0..3) | - | - | 1.5 (0..3) | 45 (30..60) | - | - | "
                         "45 (30..60) | 240 (80..400) | - | - | 240 (80..400) |\n"))
        << table;
    // The lunge only the fold tracked, in one of its seeds.
    EXPECT_NE(std::string::npos,
              table.find("| 1 | lunge | model | - | 50.0% | - | - | - | - | - | - | - | 100.0% | - | - | - | - | - | - | "
                         "- | 100 | - | - | - | 3 |"))
        << table;
    // No row where no build tracked.
    EXPECT_EQ(std::string::npos, table.find("| kneel | estimator |")) << table;
    EXPECT_EQ(std::string::npos, table.find("| standing_before | model |")) << table;
    EXPECT_NE(std::string::npos, table.find("**fold**: seeds 1,3\n")) << table;
    EXPECT_NE(std::string::npos, table.find("**new rule**: not read (runs/x_320x240.json: cannot open)\n")) << table;
    EXPECT_EQ(std::string::npos, table.find("**copy**")) << table;
    // Nothing read: the heading and the notes.
    const std::string none = ComparisonTable("y.scene", "640x480", {builds[2]});
    EXPECT_EQ("### y.scene (640x480)\n\n**new rule**: not read (runs/x_320x240.json: cannot open)\n\n", none);
}

class CompareCommand : public ::testing::Test {
protected:
    // The command's exit status, with its standard output and error.
    int Run(const std::string& command) {
        const std::string line = command + " >'" + m_dir.File("out") + "' 2>'" + m_dir.File("err") + "'";
        const int status = std::system(line.c_str());
        m_out = vela_test::ReadWholeFile(m_dir.File("out"));
        m_err = vela_test::ReadWholeFile(m_dir.File("err"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A build's suite folder with runs of these names.
    std::string Folder(const std::string& name, const std::vector<std::string>& runs) {
        const std::string folder = m_dir.File(name);
        std::filesystem::create_directories(folder);
        for (const std::string& run : runs) vela_test::WriteWholeFile(folder + "/" + run + ".json", NewRun() + "\n");
        return folder;
    }

    vela_test::TempDir m_dir;
    std::string m_out, m_err;
};

TEST_F(CompareCommand, WritesATablePerRunAndSaysWhatItCouldNotRead) {
    const std::string exe = VELA_COMPARE_SUITES_EXE;
    const std::string a = Folder("a", {"b_scene_640x480", "a_scene_320x240"});
    const std::string b = Folder("b", {"a_scene_320x240"});
    // Every run of the folders in name order; a run a folder lacks is said.
    EXPECT_EQ(1, Run(exe + " 'first build=" + a + "' second=" + b));
    const size_t first = m_out.find("### a_scene.scene (320x240, seeds 1,2)");
    const size_t second = m_out.find("### b_scene.scene (640x480, seeds 1,2)");
    EXPECT_NE(std::string::npos, first) << m_out;
    EXPECT_LT(first, second) << m_out;
    EXPECT_NE(std::string::npos, m_out.find("- first build: " + a + "\n")) << m_out;
    EXPECT_NE(std::string::npos, m_out.find("| within 100 mm, first build | within 100 mm, second |")) << m_out;
    EXPECT_NE(std::string::npos, m_out.find("**second**: not read (" + b + "/b_scene_640x480.json: cannot open"))
        << m_out;
    EXPECT_NE(std::string::npos, m_err.find(b + "/b_scene_640x480.json")) << m_err;
    // Named runs in the order given, into a file; a line that is no run
    // is said.
    vela_test::WriteWholeFile(b + "/b_scene_640x480.json", "{\"scene\":\"b\"}\n");
    EXPECT_EQ(1, Run(exe + " --names b_scene_640x480,a_scene_320x240 --out " + m_dir.File("table.md") +
                     " x=" + a + " y=" + b));
    const std::string table = vela_test::ReadWholeFile(m_dir.File("table.md"));
    EXPECT_LT(table.find("### b_scene"), table.find("### a_scene")) << table;
    EXPECT_NE(std::string::npos, table.find("**y**: not read (" + b + "/b_scene_640x480.json: no figures over seeds"))
        << table;
    EXPECT_TRUE(m_out.empty()) << m_out;
    EXPECT_EQ(0, Run(exe + " --names a_scene_320x240 x=" + a + " y=" + b));
    // Bad usage.
    for (const std::string& args : {std::string(""), std::string("--names a"), std::string("x"),
                                    std::string("=a"), std::string("x="), std::string("--out")}) {
        EXPECT_EQ(2, Run(exe + " " + args)) << args;
        EXPECT_NE(std::string::npos, m_err.find("usage:")) << args;
    }
    EXPECT_EQ(1, Run(exe + " --out " + m_dir.File("no/such/folder/t.md") + " x=" + a));
    EXPECT_NE(std::string::npos, m_err.find("cannot write")) << m_err;
}

// A leg trace's line of person 1 in the model's phase, kneeling on the left
// knee (the renderer's lower), the reported left knee `moved` mm along x from
// the renderer's.
std::string KneelLine(uint64_t seed, int frame, const std::string& segment, double moved) {
    const vela::scene::Vec3 left(-100, -900, 2500), right(100, -600, 2300);
    // Public joint types.
    const int leftKnee = vela::evaluate::kStepJoints[0], rightKnee = vela::evaluate::kStepJoints[1];
    vela::scene::UserTruth truth;
    truth.joints[static_cast<size_t>(vela::evaluate::TruthJoint(leftKnee))].position = left;
    truth.joints[static_cast<size_t>(vela::evaluate::TruthJoint(rightKnee))].position = right;
    vela::evaluate::ReportedSkeleton skeleton;
    skeleton.joints[static_cast<size_t>(leftKnee)].position = left + vela::scene::Vec3(moved, 0, 0);
    skeleton.joints[static_cast<size_t>(rightKnee)].position = right;
    return vela::evaluate::LegTraceLine(seed, frame, 1, true, segment, skeleton, truth,
                                        vela::evaluate::ReportedFloor());
}

// Under each run's legs' shape, the kneeling knee of each other build
// against the first over a segment, and at the end over every run; a run
// without frames of the segment has no such table, and a segment named that
// no run has fails the command.
TEST_F(CompareCommand, KneelingKneeOfEachRunAndOverEveryRun) {
    const std::string exe = VELA_COMPARE_SUITES_EXE;
    const std::vector<std::string> runs = {"a_scene_320x240", "b_scene_320x240", "c_scene_320x240"};
    const std::string off = Folder("off", runs), on = Folder("on", runs);
    vela_test::WriteWholeFile(off + "/a_scene_320x240.legs", KneelLine(1, 1, "kneel", 0) + KneelLine(1, 2, "kneel", 0) +
                                                                 KneelLine(1, 3, "kneel", 0) +
                                                                 KneelLine(1, 4, "going_down", 0));
    vela_test::WriteWholeFile(on + "/a_scene_320x240.legs", KneelLine(1, 1, "kneel", 150) +
                                                                KneelLine(1, 2, "kneel", 150) +
                                                                KneelLine(1, 3, "kneel", 50) +
                                                                KneelLine(1, 4, "going_down", 200));
    vela_test::WriteWholeFile(off + "/b_scene_320x240.legs", KneelLine(2, 1, "kneel", 0));
    vela_test::WriteWholeFile(on + "/b_scene_320x240.legs", KneelLine(2, 1, "kneel", 300));
    vela_test::WriteWholeFile(off + "/c_scene_320x240.legs", KneelLine(1, 1, "standing_before", 0));
    vela_test::WriteWholeFile(on + "/c_scene_320x240.legs", KneelLine(1, 1, "standing_before", 0));
    const std::string rule = "|---|---|---|---|---|---|---|---|---|---|---|\n";

    EXPECT_EQ(0, Run(exe + " off=" + off + " on=" + on)) << m_err;
    const size_t a = m_out.find("### a_scene.scene"), b = m_out.find("### b_scene.scene"),
                 c = m_out.find("### c_scene.scene"), every = m_out.find("### Every run\n\n");
    ASSERT_TRUE(a < b && b < c && c < every && every != std::string::npos) << m_out;
    const size_t aKnee = m_out.find("Kneeling knee against off over the segment `kneel`", a);
    EXPECT_LT(m_out.find("Legs' shape against off", a), aKnee) << m_out;
    EXPECT_EQ(m_out.find(rule + "| on | model | 3 | 2 | 66.7% | 2 | 150 | 2 | 150 | 1: 2 | 0 |\n\n", a),
              m_out.find(rule, aKnee))
        << m_out;
    EXPECT_NE(std::string::npos, m_out.find(rule + "| on | model | 1 | 1 | 100.0% | 1 | 300 | 1 | 300 | 2: 1 | 0 |\n\n", b))
        << m_out;
    EXPECT_EQ(std::string::npos, m_out.substr(c, every - c).find("Kneeling knee")) << m_out;
    EXPECT_EQ(every, m_out.find("### Every run\n\nKneeling knee against off over the segment `kneel`")) << m_out;
    EXPECT_NE(std::string::npos,
              m_out.find(rule + "| on | model | 4 | 3 | 75.0% | 2 | 300 | 3 | 300 | 1: 2, 2: 1 | 0 |\n\n", every))
        << m_out;

    // Another segment and limit.
    EXPECT_EQ(0, Run(exe + " --knee-segment going_down --knee-limit 199.5 off=" + off + " on=" + on)) << m_err;
    EXPECT_NE(std::string::npos, m_out.find("over the segment `going_down`")) << m_out;
    EXPECT_NE(std::string::npos, m_out.find(" more than 199.5 mm from off's")) << m_out;
    const size_t everyDown = m_out.find("### Every run");
    EXPECT_NE(std::string::npos, m_out.find(rule + "| on | model | 1 | 1 | 100.0% | 1 | 200 | 1 | 200 | 1: 1 | 0 |\n\n",
                                            everyDown))
        << m_out;
    const size_t bDown = m_out.find("### b_scene.scene");
    EXPECT_EQ(std::string::npos, m_out.substr(bDown, everyDown - bDown).find("Kneeling knee")) << m_out;

    // A segment no run has: said, and the tables still written.
    EXPECT_EQ(1, Run(exe + " --knee-segment kneeling off=" + off + " on=" + on));
    EXPECT_NE(std::string::npos, m_err.find("no run's leg traces have a frame of the segment kneeling")) << m_err;
    EXPECT_NE(std::string::npos, m_out.find("Legs' shape against off")) << m_out;
    EXPECT_EQ(std::string::npos, m_out.find("Kneeling knee")) << m_out;
    for (const std::string& args : {std::string("--knee-limit 0"), std::string("--knee-limit -5"),
                                    std::string("--knee-limit 100mm"), std::string("--knee-limit nan"),
                                    std::string("--knee-limit 1e999"), std::string("--knee-limit inf"),
                                    std::string("--knee-limit ''"), std::string("--knee-segment ''"),
                                    std::string("--knee-limit")}) {
        EXPECT_EQ(2, Run(exe + " " + args + " off=" + off + " on=" + on)) << args;
        EXPECT_NE(std::string::npos, m_err.find("usage:")) << args;
    }
}

// run-suite's comparison of build trees, from the runs already made:
// OUT/<label> per tree (the label's other characters made dashes), the
// list's scenes at each resolution, into OUT/comparison.md.
TEST_F(CompareCommand, RunSuiteComparesTheRunsOfEachLabel) {
    namespace fs = std::filesystem;
    const fs::path build = fs::path(VELA_COMPARE_SUITES_EXE).parent_path().parent_path().parent_path();
    Folder("no-correction", {"skeleton_kneel_320x240", "skeleton_squat_320x240"});
    Folder("new-rule", {"skeleton_kneel_320x240"});
    const std::string suite = "cd '" + std::string(VELA_SOURCE_DIR) + "' && tools/Evaluate/run-suite ";
    EXPECT_EQ(1, Run(suite + "--tables-only --compare 'no correction=x' --compare 'new rule=y' --build '" +
                     build.string() + "' --scenes skeleton_squat,skeleton_kneel --resolutions 320x240 --out '" +
                     m_dir.Path() + "'"));
    const std::string table = vela_test::ReadWholeFile(m_dir.File("comparison.md"));
    // The list's order: the squat comes before the kneel.
    EXPECT_LT(table.find("### skeleton_squat.scene (320x240"), table.find("### skeleton_kneel.scene (320x240"))
        << table;
    EXPECT_NE(std::string::npos, table.find("| within 100 mm, no correction | within 100 mm, new rule |")) << table;
    EXPECT_NE(std::string::npos, table.find("**new rule**: not read")) << table;
    // Labels that share a folder, and a comparison without labels.
    EXPECT_EQ(2, Run(suite + "--tables-only --compare 'a b=x' --compare 'a-b=y' --build '" + build.string() +
                     "' --out '" + m_dir.Path() + "'"));
    EXPECT_NE(std::string::npos, m_err.find("two labels share the folder a-b")) << m_err;
    EXPECT_EQ(2, Run(suite + "--tables-only --out '" + m_dir.Path() + "'"));
}

}  // namespace
