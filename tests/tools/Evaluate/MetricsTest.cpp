// The evaluation's measures on crafted maps, ids and values.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Evaluate/EvaluationOptions.h"
#include "Evaluate/IdentityHistory.h"
#include "Evaluate/JsonWriter.h"
#include "Evaluate/LabelOverlap.h"
#include "Evaluate/Summary.h"

namespace {

using namespace vela::evaluate;

TEST(LabelOverlap, IntersectionOverUnionAndBestUserOnACraftedMap) {
    // Person 1 covers 6 pixels, person 2 covers 2; user 5 covers four of
    // person 1 and one background pixel, user 3 two of person 1 and both
    // of person 2.
    const std::vector<uint16_t> truth = {1, 1, 1, 1, 1, 1, 2, 2, 0, 0};
    // Worked figures: person 1 is indices 0 to 5, user 5 is indices 0 to 3 plus 8 (5 pixels), and
    // user 3 is indices 4 to 7. The trailing 0 on both maps is background and counts for nobody.
    const std::vector<int16_t> users = {5, 5, 5, 5, 3, 3, 3, 3, 5, 0};
    LabelOverlap overlap;
    // Count tallies per-label pixel totals and the shared pixels of every (person, user) pair over
    // the given pixel count. The accessors below only read those tallies.
    overlap.Count(truth.data(), users.data(), truth.size());
    EXPECT_EQ(6, overlap.TruePixels(1));
    EXPECT_EQ(5, overlap.ReportedPixels(5));
    EXPECT_EQ(4, overlap.Shared(1, 5));
    EXPECT_DOUBLE_EQ(4.0 / 7.0, overlap.IoU(1, 5));
    // IoU is shared / (true + reported − shared). Here user 3 gives 2 / (6 + 4 − 2) and user 5
    // gives 4 / (6 + 5 − 4).
    EXPECT_DOUBLE_EQ(2.0 / 8.0, overlap.IoU(1, 3));
    EXPECT_DOUBLE_EQ(2.0 / 4.0, overlap.IoU(2, 3));
    EXPECT_EQ(5, overlap.BestUser(1));
    EXPECT_EQ(3, overlap.BestUser(2));
    // User 3 holds two pixels of each person: the lower id.
    EXPECT_EQ(1, overlap.BestPerson(3));
    // BestPerson ranks by shared pixel count, not IoU: for user 3, IoU with person 2 (0.5) beats
    // person 1 (0.25), yet the two-pixel tie goes to person 1.
    EXPECT_EQ(1, overlap.BestPerson(5));
    EXPECT_EQ(0, overlap.BestPerson(9));
    // Reported users come back ascending, with 0 left out.
    EXPECT_EQ((std::vector<int>{3, 5}), overlap.ReportedUsers());
    // Absent labels: nothing shared, IoU 0 rather than a division by zero.
    EXPECT_EQ(0, overlap.BestUser(4));
    EXPECT_EQ(0.0, overlap.IoU(4, 9));

    // A tie goes to the lower id; no user map reports nobody.
    const std::vector<int16_t> tie = {7, 7, 7, 2, 2, 2, 0, 0, 0, 0};
    // Counting again on the same object replaces the earlier tallies. User 5 from the first map no
    // longer competes here.
    overlap.Count(truth.data(), tie.data(), truth.size());
    EXPECT_EQ(2, overlap.BestUser(1));
    // Users 7 and 2 each share 3 of person 1's 6 pixels and report 3 pixels, so both score 3 / (6
    // + 3 − 3). The lower id, 2, wins.
    EXPECT_DOUBLE_EQ(0.5, overlap.IoU(1, 7));
    // A null user map still counts the truth, so TruePixels survives while every user query comes
    // back empty.
    overlap.Count(truth.data(), nullptr, truth.size());
    EXPECT_EQ(0, overlap.BestUser(1));
    EXPECT_TRUE(overlap.ReportedUsers().empty());
    EXPECT_EQ(6, overlap.TruePixels(1));
}

// An observed id of 0 means the person was not seen that frame. Only a change between two
// consecutive seen ids counts as a switch, so in {0,3,3,4,0,4} only 3→4 counts.
TEST(IdentityHistory, CountsSwitchesBetweenSeenFramesOnly) {
    const struct {
        std::vector<int> observed;
        int switches;
        std::vector<int> ids;
    } cases[] = {
        {{}, 0, {}},
        {{0, 0}, 0, {}},
        {{1, 1, 1}, 0, {1}},
        // A gap (occlusion) with the same id again is no switch.
        {{1, 0, 0, 1}, 0, {1}},
        {{1, 0, 2}, 1, {1, 2}},
        // Back and forth: every change counts, ids listed once.
        {{1, 2, 1, 2}, 3, {1, 2}},
        {{0, 3, 3, 4, 0, 4}, 1, {3, 4}},
    };
    for (const auto& c : cases) {
        IdentityHistory history;
        for (int id : c.observed) history.Observe(id);
        // The observed sequence is printed so a failing case can be told apart.
        EXPECT_EQ(c.switches, history.Switches()) << ::testing::PrintToString(c.observed);
        EXPECT_EQ(c.ids, history.Ids()) << ::testing::PrintToString(c.observed);
        // Seen holds exactly when at least one nonzero id was observed.
        EXPECT_EQ(!c.ids.empty(), history.Seen());
    }
}

TEST(Summary, PercentilesInterpolateBetweenRanks) {
    const std::vector<double> one_to_twenty = [] {
        std::vector<double> v;
        // Summarize sorts its input itself, so the descending fill checks that.
        for (int i = 20; i >= 1; --i) v.push_back(i);  // unsorted on purpose
        return v;
    }();
    const Summary s = Summarize(one_to_twenty);
    EXPECT_EQ(20, s.count);
    EXPECT_DOUBLE_EQ(10.5, s.mean);
    EXPECT_DOUBLE_EQ(10.5, s.median);
    // Percentiles interpolate at rank p/100 × (n − 1). For p95 over 20 values the rank is 18.05,
    // which gives 19 + 0.05 × (20 − 19).
    EXPECT_DOUBLE_EQ(19.05, s.p95);
    EXPECT_DOUBLE_EQ(20.0, s.max);

    const struct {
        std::vector<double> sorted;
        double p, expected;
    } cases[] = {
        {{}, 50, 0.0},
        {{7}, 95, 7.0},
        {{1, 2, 3, 4}, 50, 2.5},
        {{1, 2, 3, 4}, 0, 1.0},
        {{1, 2, 3, 4}, 100, 4.0},
        {{1, 2, 3, 4}, 150, 4.0},  // clamped
        {{0, 10}, 95, 9.5},
    };
    // Percentile expects sorted input. An empty vector gives 0, and p is clamped to [0, 100]. With
    // {0, 10} at p95 the rank is 0.95, so the result is 9.5.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(c.expected, Percentile(c.sorted, c.p)) << c.p;
    }
    EXPECT_EQ(0, Summarize({}).count);
}

// Keys and values chain, and the writer inserts commas between siblings at every nesting level.
TEST(JsonWriter, NestsKeysAndCommasAndWritesNullForMissingValues) {
    JsonWriter json;
    json.BeginObject();
    json.Key("a").Integer(1);
    json.Key("b").BeginArray().Number(0.5).Null().String("q\"\\\n").EndArray();
    json.Key("c").BeginObject().Key("d").Bool(true).EndObject();
    // A NaN number is written as null rather than as an invalid JSON token.
    json.Key("e").Number(std::nan(""));
    // An empty summary writes its count as 0 and each of mean, median, p95 and max as null.
    json.Key("f").Stats(Summarize({}));
    json.Key("g").Integers({});
    json.EndObject();
    EXPECT_EQ("{\"a\":1,\"b\":[0.5,null,\"q\\\"\\\\\\u000a\"],\"c\":{\"d\":true},\"e\":null,"
              "\"f\":{\"count\":0,\"mean\":null,\"median\":null,\"p95\":null,\"max\":null},\"g\":[]}",
              json.Text());
}

// A count gives the seeds from 1; a list gives its own, each once.
TEST(EvaluationOptions, SeedsAreACountOrAList) {
    const struct {
        const char* text;
        bool ok;
        std::vector<uint64_t> seeds;
    } cases[] = {
        {"3", true, {1, 2, 3}},
        {"1", true, {1}},
        {"7,1,15", true, {7, 1, 15}},
        {"0,4294967295", true, {0, 4294967295u}},
        {"0", false, {}},
        {"1001", false, {}},
        {"1,,2", false, {}},
        {"1,2,1", false, {}},
        {"1,4294967296", false, {}},
        {"x", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        // The 99 preset shows that a refused text leaves the output vector untouched.
        std::vector<uint64_t> seeds = {99};
        EXPECT_EQ(c.ok, ParseSeeds(c.text, seeds)) << c.text;
        // The accepted cases show the rules: a bare number n in 1..1000 gives 1..n, and a list
        // must have no empty items or repeats. Each seed must fit in 32 bits, since 4294967295
        // passes and 4294967296 does not.
        EXPECT_EQ(c.ok ? c.seeds : std::vector<uint64_t>{99}, seeds) << c.text;
    }
}

// A hand start is frame:person:side. The frame must be ≥ 0 and the person ≥ 1, and the side is
// lowercase left (0) or right (1).
TEST(EvaluationOptions, HandStartsAndTheRulesBetweenOptions) {
    const struct {
        const char* text;
        bool ok;
        int frame, person, side;
    } starts[] = {
        {"30:1:right", true, 30, 1, 1}, {"0:2:left", true, 0, 2, 0}, {"30:0:right", false, 0, 0, 0},
        {"-1:1:left", false, 0, 0, 0},  {"30:1", false, 0, 0, 0},    {"30:1:Right", false, 0, 0, 0},
        {":1:left", false, 0, 0, 0},    {"3x:1:left", false, 0, 0, 0}, {"99999999999999999999:1:left", false, 0, 0, 0},
    };
    for (const auto& c : starts) {
        HandStart start;
        // ASSERT stops the loop on a wrong verdict, so a failed parse's fields are never read as
        // expected values.
        ASSERT_EQ(c.ok, ParseHandStart(c.text, start)) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(c.frame, start.frame) << c.text;
        EXPECT_EQ(c.person, start.person) << c.text;
        EXPECT_EQ(c.side, start.side) << c.text;
    }

    // These lines encode the cross-option rules. --start-hand needs --hands, and --recording
    // allows a single scene. --floor-sweep takes no scene and no --hands. --held-out and --tilt (0
    // to under 90) need --floor-sweep at 320x240 and exclude each other. --seeds excludes --seed
    // and --recording, and --no-skeleton and --table exclude --hands.
    const struct {
        std::vector<std::string> args;
        bool ok;
    } lines[] = {
        {{"a.scene"}, true},
        {{"--hands", "--start-hand", "5:1:left", "--start-at-gestures", "a.scene", "b.scene"}, true},
        {{"--recording", "a.oni", "--resolution", "640x480", "--seed", "7", "--frames", "10", "a.scene"}, true},
        {{}, false},
        {{"--frames"}, false},
        {{"--frames", "0", "a.scene"}, false},
        {{"--seed", "-1", "a.scene"}, false},
        {{"--start-hand", "5:1:left", "a.scene"}, false},
        {{"--recording", "a.oni", "a.scene", "b.scene"}, false},
        {{"--colour", "a.scene"}, false},
        {{"--floor-sweep"}, true},
        {{"--floor-sweep", "--resolution", "640x480", "--frames", "30", "--seed", "2"}, true},
        {{"--floor-sweep", "a.scene"}, false},
        {{"--floor-sweep", "--hands"}, false},
        {{"--floor-sweep", "--held-out", "--resolution", "320x240", "--frames", "40"}, true},
        {{"--floor-sweep", "--held-out", "--resolution", "640x480"}, false},
        {{"--held-out", "a.scene"}, false},
        {{"--floor-sweep", "--tilt", "45", "--resolution", "320x240", "--frames", "31"}, true},
        {{"--floor-sweep", "--tilt", "0"}, true},
        {{"--floor-sweep", "--tilt", "90"}, false},
        {{"--floor-sweep", "--tilt", "-1"}, false},
        {{"--floor-sweep", "--tilt", "45", "--resolution", "640x480"}, false},
        {{"--floor-sweep", "--tilt", "45", "--held-out"}, false},
        {{"--tilt", "45", "a.scene"}, false},
        {{"--hands", "--seeds", "20", "a.scene", "b.scene"}, true},
        {{"--seeds", "3,1,7", "a.scene"}, true},
        {{"--seeds", "20", "--seed", "3", "a.scene"}, false},
        {{"--seeds", "20", "--recording", "a.oni", "a.scene"}, false},
        {{"--no-skeleton", "--seeds", "2", "a.scene"}, true},
        {{"--no-skeleton", "--hands", "a.scene"}, false},
        {{"--table", "t.md", "--seeds", "2", "a.scene"}, true},
        {{"--table", "t.md", "--hands", "a.scene"}, false},
        {{"a.scene", "--table"}, false},
    };
    for (const auto& c : lines) {
        EvaluationOptions options;
        std::string error;
        EXPECT_EQ(c.ok, ParseEvaluationOptions(c.args, options, error)) << ::testing::PrintToString(c.args);
        // An error message is set exactly when parsing fails.
        EXPECT_EQ(c.ok, error.empty()) << error;
    }
    EvaluationOptions options;
    std::string error;
    ASSERT_TRUE(ParseEvaluationOptions({"a.scene"}, options, error));
    EXPECT_TRUE(options.skeletons);
    // The same options object is parsed again, so this also checks that a later parse overwrites
    // the earlier default of true.
    ASSERT_TRUE(ParseEvaluationOptions({"--no-skeleton", "a.scene"}, options, error));
    EXPECT_FALSE(options.skeletons);
}

}  // namespace
