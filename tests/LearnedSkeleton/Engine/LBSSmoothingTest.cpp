// Stabilisation of the raw joints against the last frames and smoothing of
// the reported ones.

#include <gtest/gtest.h>

#include <cmath>

#include "LBSVoteRig.h"

namespace lbs_smoothing_test {

class LBSSmoothing : public lbs_test::OneEntryRigTest {
protected:
    void SetUp() override {
        OneEntryRigTest::SetUp();
        rig->NeutralPush();
    }
    void Raw(int j, float x, float y, float z) {
        lbs().raw_position[0][j] = x;
        lbs().raw_position[1][j] = y;
        lbs().raw_position[2][j] = z;
    }
    // Stabilises a stream of x positions of slot 1 (y 0, z 2500 mm).
    void Stream(const std::vector<float>& xs) {
        for (float x : xs) {
            Raw(1, x, 0.0f, 2500.0f);
            lbs().stabilize_joints();
        }
    }
};

float WeightedMean(const std::vector<float>& newestFirst) {
    float sum = 0, weights = 0, w = 1;
    for (float v : newestFirst) {
        sum += w * v;
        weights += w;
        w *= 0.9f;
    }
    return sum / weights;
}

// A joint that keeps within 35 mm for 30 frames is averaged over the 20
// frames before and the current one, weights 1 .. 0.9^20, newest first; the
// ring of 30 frames wraps.
TEST_F(LBSSmoothing, StabilisationAveragesAStillJoint) {
    std::vector<float> xs;
    for (int f = 0; f < 30; ++f) xs.push_back(static_cast<float>(f));
    Stream({xs[0]});
    EXPECT_EQ(lbs().stable_length[1], 1);
    EXPECT_EQ(lbs().raw_position[0][1], 0.0f);
    Stream(std::vector<float>(xs.begin() + 1, xs.end()));
    EXPECT_EQ(lbs().stable_length[1], 21);
    std::vector<float> last21;
    for (int k = 0; k <= 20; ++k) last21.push_back(xs[29 - k]);
    EXPECT_NEAR(lbs().raw_position[0][1], WeightedMean(last21), 1e-3f);
    EXPECT_EQ(lbs().ring_index, 0);
    // The ring keeps the raw positions, not the averaged ones.
    Stream(std::vector<float>(15, 29.0f));
    EXPECT_EQ(lbs().ring_index, 15);
    EXPECT_EQ(lbs().stable_length[1], 21);
    xs.insert(xs.end(), 15, 29.0f);
    EXPECT_NEAR(lbs().raw_position[0][1], WeightedMean(std::vector<float>(xs.rbegin(), xs.rbegin() + 21)), 1e-3f);
}

// The run is the farthest frame back within 35 mm, looking back until the
// fourth miss; the mean takes every frame of the run, misses too.
TEST_F(LBSSmoothing, StabilisationStopsAtTheFourthMiss) {
    const float n = 10.0f, f = 100.0f;  // near the current 0, and far from it
    const struct {
        const char* name;
        std::vector<float> stream;  // oldest first, the current one last
        int length;
    } cases[] = {
        {"four misses before the near frame", {n, f, f, f, n, f, 0}, 3},
        {"three misses", {n, f, f, n, f, 0}, 6},
        {"34 mm back is near, 35 far", {35, 34, 0}, 2},
        {"every frame far", {f, f, f, 0}, 1},
    };
    for (const auto& c : cases) {
        SetUp();
        Stream(c.stream);
        EXPECT_EQ(lbs().stable_length[1], c.length) << c.name;
        std::vector<float> run(c.stream.rbegin(), c.stream.rbegin() + c.length);
        EXPECT_NEAR(lbs().raw_position[0][1], WeightedMean(run), 1e-3f) << c.name;
    }
}

// The reported position moves toward the raw one by 1 / (1 + e): e 0.7 x
// 512 / score for trusted joints (3.5 beyond a ratio of 5, also for score
// 0), 7 for untrusted ones; the first frame reports the raw position.
TEST_F(LBSSmoothing, SmoothingFactors) {
    const struct {
        const char* name;
        bool trusted, trustedBefore;
        int score;
        float factor;
    } cases[] = {{"trusted, score 512", true, false, 512, 0.7f},   {"trusted, score 256", true, false, 256, 1.4f},
                 {"trusted, score 64", true, false, 64, 3.5f},     {"trusted, score 0", true, false, 0, 3.5f},
                 {"trusted before, score 512", false, true, 512, 0.7f},
                 {"untrusted, score 512", false, false, 512, 7.0f}};
    for (const auto& c : cases) {
        SetUp();
        lbs().trusted[1] = c.trusted;
        lbs().trusted_before[1] = c.trustedBefore;
        lbs().frame_score[1] = c.score;
        Raw(1, 100.0f, 50.0f, 2500.0f);
        lbs().smooth_joints();
        EXPECT_EQ(lbs().smoothing_factor[1], 0.0f) << c.name;
        EXPECT_EQ(lbs().output_position[0][1], 100.0f) << c.name;
        Raw(1, 130.0f, 50.0f, 2500.0f);
        lbs().smooth_joints();
        EXPECT_FLOAT_EQ(lbs().smoothing_factor[1], c.factor) << c.name;
        EXPECT_FLOAT_EQ(lbs().output_position[0][1], (100.0f * c.factor + 130.0f) / (1.0f + c.factor)) << c.name;
        EXPECT_EQ(lbs().previous_output[0][1], 100.0f) << c.name;
    }
}

// A trusted joint whose raw position jumps 50 x scale mm or more from both
// its output and its previous output is reported there at once.
TEST_F(LBSSmoothing, AJumpIsReportedAtOnce) {
    const struct {
        const char* name;
        int scale;
        float jump;
        bool trusted;
        bool atOnce;
    } cases[] = {{"60 mm at QVGA", 1, 60.0f, true, true},      {"49 mm at QVGA", 1, 49.0f, true, false},
                 {"60 mm at QQVGA", 2, 60.0f, true, false},    {"110 mm at QQVGA", 2, 110.0f, true, true},
                 {"60 mm at QVGA, untrusted", 1, 60.0f, false, false}};
    for (const auto& c : cases) {
        SetUp();
        rig->engine->scale = c.scale;
        lbs().trusted[1] = c.trusted;
        lbs().frame_score[1] = 512;
        for (int f = 0; f < 2; ++f) {
            Raw(1, 100.0f, 50.0f, 2500.0f);
            lbs().smooth_joints();
        }
        Raw(1, 100.0f + c.jump, 50.0f, 2500.0f);
        lbs().smooth_joints();
        EXPECT_EQ(lbs().smoothing_factor[1] == 0.0f, c.atOnce) << c.name;
        EXPECT_EQ(lbs().output_position[0][1] == 100.0f + c.jump, c.atOnce) << c.name;
        EXPECT_EQ(lbs().previous_output[0][1], 100.0f) << c.name;
    }
    // Both distances must reach the threshold: a jump back to the previous
    // output is smoothed.
    SetUp();
    lbs().trusted[1] = true;
    lbs().frame_score[1] = 512;
    rig->engine->scale = 1;
    for (float x : {100.0f, 100.0f, 155.0f}) {
        Raw(1, x, 50.0f, 2500.0f);
        lbs().smooth_joints();
    }
    ASSERT_EQ(lbs().output_position[0][1], 155.0f);
    Raw(1, 100.0f, 50.0f, 2500.0f);
    lbs().smooth_joints();
    EXPECT_FLOAT_EQ(lbs().smoothing_factor[1], 0.7f);
}

// A smoothed position whose pixel leaves the user, while the raw one is
// on the user, is replaced by the raw one.
TEST_F(LBSSmoothing, SmoothingKeepsTheJointOnTheUser) {
    const struct {
        const char* name;
        int userFrom;  // user pixels from this column to the right
        bool raw;
    } cases[] = {{"the smoothed pixel is off the user", 75, true},
                 {"both on the user", 40, false},
                 {"the raw pixel is off the user", 100, false}};
    for (const auto& c : cases) {
        SetUp();
        for (int y = 0; y < lbs_test::VoteRig::kH; ++y)
            for (int x = c.userFrom; x < lbs_test::VoteRig::kW; ++x) rig->labelImage[y * lbs_test::VoteRig::kW + x] = 1;
        const LrnPoint left = rig->Scaled(50, 60, 2500), right = rig->Scaled(80, 60, 2500);
        lbs().frame_score[1] = 512;
        Raw(1, left.x / 16.0f, left.y / 16.0f, 2500.0f);
        lbs().smooth_joints();
        Raw(1, right.x / 16.0f, right.y / 16.0f, 2500.0f);
        lbs().smooth_joints();  // untrusted: 7 / 8 of the way stays near column 50
        EXPECT_EQ(lbs().output_position[0][1] == right.x / 16.0f, c.raw) << c.name;
    }
}

}  // namespace lbs_smoothing_test
