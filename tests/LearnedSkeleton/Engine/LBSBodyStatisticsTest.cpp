// The bone histories, body sizes, height and push scale of a user, and the
// frame test for calibration.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "LBSVoteRig.h"

namespace lbs_body_statistics_test {

// A user 2 m away facing the sensor, arms held away from the body (mm):
// upper arms 280 mm, forearms 243, thighs and shins 450, shoulders 400, so
// that the arm and leg heights agree.
const std::map<int, std::array<float, 3>> kBody = {
    {1, {-150, -100, 2000}},  {2, {-150, -550, 2000}}, {3, {-150, -1000, 2000}}, {5, {150, -100, 2000}},
    {6, {150, -550, 2000}},   {7, {150, -1000, 2000}}, {10, {0, 700, 2000}},     {11, {0, 400, 2000}},
    {12, {-200, 400, 2000}},  {13, {-300, 138, 2000}}, {14, {-350, -100, 2000}}, {16, {200, 400, 2000}},
    {17, {300, 138, 2000}},   {18, {350, -100, 2000}}};

class LBSBodyStatistics : public lbs_test::OneEntryRigTest {
protected:
    void SetUp() override {
        OneEntryRigTest::SetUp();
        Pose(kBody);
        lbs().push_scale = 1.0f;
        lbs().robust_depth = 2000;
    }
    void Pose(const std::map<int, std::array<float, 3>>& joints) {
        for (const auto& j : joints) {
            for (int k = 0; k < 3; ++k) lbs().raw_position[k][j.first] = j.second[k];
            lbs().visible[j.first] = true;
        }
    }
    // A bone's history of `count` values (at most 60 are kept) with that mean and spread.
    void Bone(int i, int count, float mean, float spread) {
        lbs().bone_lengths[i].Clear();
        for (int n = 0; n < count; ++n) lbs().bone_lengths[i].Add(mean);
        lbs().bone_length_mean[i] = mean;
        lbs().bone_length_spread[i] = spread;
    }
    bool AllFinite() {
        const LBS& l = lbs();
        for (int i = 0; i < LBS::kBones; ++i)
            if (!std::isfinite(l.bone_length_mean[i]) || !std::isfinite(l.bone_length_spread[i])) return false;
        for (float v : {l.shoulder_width, l.head_neck_length, l.long_segment_1, l.long_segment_2, l.torso_side_length,
                        l.hip_width, l.thigh_length, l.shin_length, l.height, l.arm_height, l.leg_height,
                        l.upper_arm_length, l.forearm_length, l.push_scale})
            if (!std::isfinite(v)) return false;
        return true;
    }
};

// Left and right bones into one measure: the confident side, or for the
// limbs the longer of two confident sides, or the count-weighted mean.
// Confident: at least 50 samples and a spread below 13% of the mean at
// QQVGA (15% for the forearms).
TEST_F(LBSBodyStatistics, BodySizesCombineBothSides) {
    ASSERT_EQ(rig->engine->body_stat_min_count, 50);
    using P = LBS::Pairing;
    const struct {
        const char* name;
        int left, right;
        P pairing;
        int nL;
        float mL, sL;
        int nR;
        float mR, sR;
        float expected;
    } cases[] = {
        {"upper arms, both confident", 2, 6, P::kLonger, 60, 290, 5, 60, 310, 5, 310},
        {"upper arms, only the left", 2, 6, P::kLonger, 60, 290, 5, 10, 310, 5, 290},
        {"upper arms, only the right", 2, 6, P::kLonger, 10, 290, 5, 60, 310, 5, 310},
        {"upper arms, neither", 2, 6, P::kLonger, 10, 290, 5, 30, 310, 5, 305},
        {"upper arms, neither measured", 2, 6, P::kLonger, 0, 0, 0, 0, 0, 0, 250},
        {"upper arms, too spread", 2, 6, P::kLonger, 60, 290, 40, 60, 310, 41, 300},
        {"forearms, 14% spread is confident", 3, 7, P::kLonger, 60, 200, 28, 60, 220, 30.8f, 220},
        {"a longer side 50 times the other", 5, 9, P::kLonger, 60, 20000, 10, 60, 400, 10, 200},
        {"torso sides, both confident", 10, 11, P::kMean, 50, 290, 5, 60, 310, 5, (50 * 290 + 60 * 310) / 110.0f},
        {"thighs, only the right", 4, 8, P::kMean, 20, 290, 5, 150, 310, 5, 310},
    };
    for (const auto& c : cases) {
        Bone(c.left, c.nL, c.mL, c.sL);
        Bone(c.right, c.nR, c.mR, c.sR);
        EXPECT_FLOAT_EQ(lbs().CombineBones(c.left, c.right, c.pairing), c.expected) << c.name;
    }
}

// The height from the arm history alone (legs not seen): at 700 mm or
// less, or 2500 mm or more, the skeleton starts over; otherwise the push
// scale becomes the default height over it.
TEST_F(LBSBodyStatistics, HeightSetsThePushScaleOrResets) {
    const struct {
        float height;
        bool reset;
    } cases[] = {{2600, true}, {2500, true}, {2400, false}, {701, false}, {699, true}};
    for (const auto& c : cases) {
        SetUp();
        lbs().user_id = 3;
        lbs().visible[2] = false;  // a knee: no leg bones this frame
        rig->engine->frame_number = 1001;
        for (int n = 0; n < 60; ++n) lbs().arm_height_samples.Add(c.height / 1.242f);
        lbs().leg_length_samples.Add(800.0f);
        lbs().update_user_body_params();
        if (c.reset) {
            EXPECT_EQ(lbs().user_id, -1) << c.height;
            EXPECT_EQ(lbs().push_scale, LBS::kResetPushScale) << c.height;
            EXPECT_EQ(lbs().arm_height_samples.Count(), 0u) << c.height;
        } else {
            ASSERT_EQ(lbs().arm_height_samples.Count(), 60u) << c.height;
            EXPECT_EQ(lbs().user_id, 3) << c.height;
            EXPECT_NEAR(lbs().push_scale, rig->engine->default_user_height / c.height, 1e-5f) << c.height;
        }
    }
}

// The arm-based height of a user's first frames averages the arm bones
// measured so far: a bone without a mean (a hidden side, or the forearms
// before their gate opens on the first frame) would halve it and push the
// user at twice the scale.
TEST_F(LBSBodyStatistics, FirstFramesMeasureTheWholeArm) {
    const float expected = (280.4f + 243.2f) * 0.5f * 5.4f;
    const struct {
        const char* name;
        std::vector<int> hidden;
        // Without both upper arms the forearms' gate stays shut: no arm
        // height sample.
        bool measured;
        // Only with every arm bone seen do the arms set the scale.
        bool scaled;
    } cases[] = {{"both arms seen", {}, true, true},
                 {"the right hand hidden", {18}, true, false},
                 {"the right arm hidden", {17, 18}, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (int slot : c.hidden) lbs().visible[slot] = false;
        // Knees unconfirmed: the arms alone give the height.
        lbs().visible[2] = lbs().visible[6] = false;
        const float before = lbs().push_scale;
        const float scale = rig->engine->default_user_height / (1.242f * expected);
        float largest = 0.0f;
        for (int frame = 0; frame < 6; ++frame) {
            rig->engine->frame_number = 2 + frame;
            lbs().update_user_body_params();
            largest = std::max(largest, lbs().push_scale);
        }
        EXPECT_EQ(lbs().arm_height_samples.Count() > 0, c.measured);
        for (float v : lbs().arm_height_samples.Values()) EXPECT_NEAR(v, expected, 2.0f);
        EXPECT_NEAR(lbs().push_scale, c.scaled ? scale : before, 0.01f);
        EXPECT_LE(largest, std::max(before, scale));
    }
}

// Frontal: shoulders and hips level in depth, elbows outside the
// shoulders, each hand out beyond its hip or above its shoulder.
TEST_F(LBSBodyStatistics, FrontalPose) {
    const struct {
        const char* name;
        std::map<int, std::array<float, 3>> change;
        bool frontal;
    } cases[] = {
        {"arms held away", {}, true},
        {"a shoulder 151 mm off the mean depth", {{12, {-200, 400, 2200}}, {16, {200, 400, 1900}}}, false},
        {"shoulders 240 mm apart in depth", {{12, {-200, 400, 2120}}, {16, {200, 400, 1880}}}, true},
        {"shoulders 242 mm apart in depth", {{12, {-200, 400, 2121}}, {16, {200, 400, 1879}}}, false},
        {"a left elbow 39 mm outside", {{13, {-239, 138, 2000}}}, false},
        {"a left elbow 40 mm outside", {{13, {-240, 138, 2000}}}, true},
        {"a left hand by the hip", {{14, {-200, -100, 2000}}}, false},
        {"a left hand by the hip but above the shoulder", {{14, {-200, 421, 2000}}}, true},
        {"a right hand by the hip", {{18, {200, -100, 2000}}}, false},
    };
    for (const auto& c : cases) {
        SetUp();
        Pose(c.change);
        EXPECT_EQ(lbs().calc_frontal_pose_and_hands_on_side(), c.frontal) << c.name;
    }
}

// The calibration test needs every flag; at 1300 mm a user is not far enough.
TEST_F(LBSBodyStatistics, GoodFrameForCalibration) {
    lbs().robust_depth = 1300;
    lbs().update_user_body_params();
    EXPECT_FALSE(lbs().far_enough);
    EXPECT_FALSE(lbs().is_good_frame_for_calibarion());
    lbs().robust_depth = 1301;
    lbs().update_user_body_params();
    EXPECT_TRUE(lbs().far_enough);

    bool* flags[] = {&lbs().far_enough,        &lbs().heights_agree,    &lbs().leg_height_stable,
                     &lbs().arm_bones_confident, &lbs().arm_height_steady, &lbs().arm_bones_visible,
                     &lbs().frontal_pose};
    for (bool* f : flags) *f = true;
    lbs().arms_seen_300 = lbs().arms_seen_600 = false;
    EXPECT_TRUE(lbs().is_good_frame_for_calibarion());
    for (bool* f : flags) {
        *f = false;
        EXPECT_FALSE(lbs().is_good_frame_for_calibarion());
        *f = true;
    }
    // Long sight of the arms stands in for agreeing heights and stable legs.
    lbs().heights_agree = lbs().leg_height_stable = false;
    lbs().arms_seen_300 = lbs().arms_seen_600 = true;
    EXPECT_TRUE(lbs().is_good_frame_for_calibarion());
}

// Strange proportions need the shoulders, an upper arm and a forearm each
// measured more than 5 times and three positive measures; then a long
// segment beyond 1.8 x the shoulders or 1.8 x the other long segment (1.5
// once the measures are final) is strange.
TEST_F(LBSBodyStatistics, StrangeBodyProportions) {
    const struct {
        const char* name;
        int shoulders, upperL, upperR, foreL, foreR;  // samples per bone
        float width, segment1, segment2;
        bool final_;
        bool strange;
    } cases[] = {
        {"1.8 x the shoulders", 6, 6, 6, 6, 6, 400, 720, 720, false, false},
        {"beyond 1.8 x the shoulders", 6, 6, 6, 6, 6, 400, 721, 721, false, true},
        {"only the second beyond", 6, 6, 6, 6, 6, 400, 700, 721, false, true},
        {"1.5 x the shoulders, final", 6, 6, 6, 6, 6, 400, 600, 600, true, false},
        {"beyond 1.5 x the shoulders, final", 6, 6, 6, 6, 6, 400, 601, 601, true, true},
        {"segments 1.8 x apart", 6, 6, 6, 6, 6, 1000, 500, 900, false, false},
        {"segments beyond 1.8 x apart", 6, 6, 6, 6, 6, 1000, 500, 901, false, true},
        {"the first segment the longer", 6, 6, 6, 6, 6, 1000, 901, 500, false, true},
        {"segments beyond 1.5 x apart, final", 6, 6, 6, 6, 6, 1000, 500, 751, true, true},
        {"shoulders measured 5 times", 5, 6, 6, 6, 6, 400, 900, 900, false, false},
        {"upper arms measured 5 times", 6, 5, 5, 6, 6, 400, 900, 900, false, false},
        {"only the right upper arm", 6, 5, 6, 6, 6, 400, 900, 900, false, true},
        {"forearms measured 5 times", 6, 6, 6, 5, 5, 400, 900, 900, false, false},
        {"only the left forearm", 6, 6, 6, 6, 5, 400, 900, 900, false, true},
        {"no shoulder width", 6, 6, 6, 6, 6, 0, 900, 900, false, false},
        {"no first segment", 6, 6, 6, 6, 6, 400, 0, 900, false, false},
        {"a negative second segment", 6, 6, 6, 6, 6, 400, 900, -1, false, false},
    };
    for (const auto& c : cases) {
        SetUp();
        const int counts[][2] = {{0, c.shoulders}, {2, c.upperL}, {6, c.upperR}, {3, c.foreL}, {7, c.foreR}};
        for (const auto& b : counts) Bone(b[0], b[1], 300, 1);
        lbs().shoulder_width = c.width;
        lbs().long_segment_1 = c.segment1;
        lbs().long_segment_2 = c.segment2;
        lbs().body_measures_final = c.final_;
        EXPECT_EQ(lbs().is_strange_body_proportions(), c.strange) << c.name;
    }
}

// A frame in which a hip and a shoulder fall on one point (two joints
// without votes both at the reference point) measures no torso side:
// every statistic stays a number.
TEST_F(LBSBodyStatistics, AHipOnItsShoulderMeasuresNothing) {
    for (int frame = 0; frame < 30; ++frame) {
        rig->engine->frame_number = 100 + frame;
        if (frame == 10) Pose({{1, {-200, 400, 2000}}});
        if (frame == 11) Pose(kBody);
        lbs().update_user_body_params();
        ASSERT_TRUE(AllFinite()) << frame;
        if (frame == 10) {
            EXPECT_FALSE(lbs().bone_visible[10]);
        }
    }
    EXPECT_EQ(lbs().bone_lengths[10].Count(), 29u);
    EXPECT_GT(lbs().bone_length_to_parent[1], 0);
    EXPECT_LT(lbs().bone_length_to_parent[1], 1000);
}

// The user of kBody standing still: the flags turn true one by one and the frame passes the calibration test
// once the arm-height trend holds 40 signs (drawn on even frames), which
// fixes the body measures and the push scale. A frame with a hip on its
// shoulder on the way changes nothing of that.
TEST_F(LBSBodyStatistics, AStillUserBecomesReadyForCalibration) {
    for (bool glitch : {false, true}) {
        SetUp();
        int ready = -1;
        for (int frame = 0; frame < 200 && ready < 0; ++frame) {
            rig->engine->frame_number = 2 + frame;
            if (glitch) Pose({{1, frame == 20 ? std::array<float, 3>{-200, 400, 2000} : kBody.at(1)}});
            lbs().update_user_body_params();
            ASSERT_TRUE(AllFinite()) << frame;
            if (lbs().body_measures_final) ready = frame;
        }
        SCOPED_TRACE(glitch ? "with a hip on its shoulder once" : "every frame alike");
        EXPECT_TRUE(lbs().far_enough);
        EXPECT_TRUE(lbs().heights_agree) << lbs().arm_height << " " << lbs().leg_height;
        EXPECT_TRUE(lbs().leg_height_stable);
        EXPECT_TRUE(lbs().arm_bones_confident);
        EXPECT_TRUE(lbs().arm_height_steady) << lbs().arm_height_trend_signs.Count();
        EXPECT_TRUE(lbs().arm_bones_visible);
        EXPECT_TRUE(lbs().frontal_pose);
        ASSERT_GE(ready, 0);
        EXPECT_GE(ready, 80);
        EXPECT_LE(ready, 90);
        EXPECT_FALSE(lbs().arms_seen_300);
        EXPECT_TRUE(lbs().scale_fixed);
        EXPECT_EQ(lbs().final_frame, 2 + ready);
        EXPECT_FLOAT_EQ(lbs().push_scale, rig->engine->default_user_height / lbs().height);
        EXPECT_NEAR(lbs().upper_arm_length, 280.4f, 0.1f);
        EXPECT_NEAR(lbs().shin_length, 450.0f, 0.1f);
        EXPECT_NEAR(lbs().thigh_length, 450.0f, 0.1f);
        EXPECT_NEAR(lbs().shoulder_width, 400.0f, 0.1f);
        std::printf("[ figures  ] ready for calibration after %d frames (%s), height %.1f mm\n", ready + 1,
                    glitch ? "one glitch" : "no glitch", lbs().height);
    }
}

}  // namespace lbs_body_statistics_test
