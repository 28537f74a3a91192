// The weights of the votes, each joint's mode and score, and the joint's
// world position and history.

#include <gtest/gtest.h>

#include <cmath>

#include "LBSVoteRig.h"

namespace lbs_vote_weights_test {


class LBSVoteWeights : public lbs_test::OneEntryRigTest {
protected:
    void SetUp() override {
        OneEntryRigTest::SetUp();
        rig->NeutralPush();
    }
};

// Base weights: (1434 - 1456 c' / 64)^2 / 1024 with c' the class kept to
// the relevant one; arms scaled by the similarity; far votes of a joint
// with 200 near ones weigh nothing.
TEST_F(LBSVoteWeights, BaseWeightByClassSimilarityAndNearVotes) {
    const struct {
        const char* name;
        int slot;
        uint8_t c, similarity, relevant;
        int nearVotes;
        uint32_t weight;
    } cases[] = {
        {"class 4", 1, 4, 64, 12, 0, 1761},
        {"class 64 allowed", 1, 64, 64, 64, 0, 0},
        {"class 63 allowed", 1, 63, 64, 64, 0, 0},
        {"class 60 allowed", 1, 60, 64, 64, 0, 4},
        {"a far class weighs as the relevant one", 1, 40, 64, 12, 0, 1316},
        {"a far class with 199 near votes", 1, 16, 64, 12, 199, 1316},
        {"a far class with 200 near votes", 1, 16, 64, 12, 200, 0},
        {"a near class with 200 near votes", 1, 12, 64, 12, 200, 1316},
        {"an arm, similarity 255", 12, 4, 255, 12, 0, 1754},
        {"an arm, similarity 64", 18, 4, 64, 12, 0, 440},
        {"the head ignores similarity", 10, 4, 64, 12, 0, 1761},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LBS::BaseWeight(c.slot, c.c, c.similarity, c.relevant, c.nearVotes), c.weight) << c.name;
}

// Location: 1024 less scale x distance (1/16 pixel) x 65536 / max distance
// (300) / 1024, floored at 20; no term beyond 16382 either way.
TEST_F(LBSVoteWeights, LocationFactor) {
    ASSERT_EQ(rig->engine->scale, 2);
    ASSERT_EQ(rig->engine->parent_location_max_dist_inv, 218);
    const struct {
        int dx, dy;
        int32_t factor;
    } cases[] = {{0, 0, 1024},       {160, 0, 956},     {0, -160, 956},         {1600, 0, 343},
                 {16000, 16000, 20}, {16383, 0, 1024},  {0, -16383, 1024},      {-16382, 0, 20}};
    const int32_t sample[3] = {80, 60, 2500};
    for (const auto& c : cases) {
        const LrnPoint L{16 * 80 + c.dx, 16 * 60 + c.dy, 0};
        EXPECT_EQ(lbs().LocationFactor(L, sample), c.factor) << c.dx << ", " << c.dy;
    }
}

// Bone: 1024 less the error against the expected length (400 mm here) x
// 1024 / 80, floored at 30. Tracking: 1024 less the distance x 1024 / 200,
// floored at 40. Both measure in whole millimetres.
TEST_F(LBSVoteWeights, BoneAndTrackingFactors) {
    lbs().bone_length_to_parent[1] = 400;
    const int32_t B[3] = {1600, -800, 16 * 2500};
    const struct {
        int mm;
        int32_t bone, tracking;
    } cases[] = {{0, 30, 1024},   {50, 30, 768},    {100, 30, 512},  {200, 30, 40},
                 {360, 512, 40},  {400, 1024, 40},  {401, 1012, 40}, {440, 512, 40}, {480, 30, 40}};
    for (const auto& c : cases) {
        for (int axis = 0; axis < 3; ++axis) {
            int32_t vote[3] = {B[0], B[1], B[2]};
            vote[axis] += axis == 1 ? -16 * c.mm : 16 * c.mm;
            EXPECT_EQ(lbs().BoneFactor(1, B, vote), c.bone) << c.mm << " mm on axis " << axis;
            EXPECT_EQ(lbs().TrackingFactor(B, vote), c.tracking) << c.mm << " mm on axis " << axis;
        }
    }
}

// Air: a vote whose midpoint with its bone parent, seen from the sensor,
// falls on nothing (no depth, or depth behind the voting sample) is in the
// air (64). On the user, outside the image or behind something nearer than
// the sample, it takes the vote's own factor: 1024, or for the arms 512
// when the vote itself is in the air. Points at or before the push plane: 1.
TEST_F(LBSVoteWeights, AirFactor) {
    enum { kAir = 3000, kNearer = 2000 };
    const struct {
        const char* name;
        int slot;
        XnLabel label;
        uint16_t depth;
        int sampleDepth, pushDz;
        int voteX, bX, voteZ, bZ;
        int32_t factor;
    } cases[] = {
        {"midpoint on the user", 5, 1, 0, 2500, 0, 80, 80, 2500, 2500, 1024},
        {"midpoint in the air", 5, 0, kAir, 2500, 0, 80, 80, 2500, 2500, 64},
        {"midpoint over no depth", 5, 0, 0, 2500, 0, 80, 80, 2500, 2500, 64},
        {"midpoint behind something nearer than the sample", 5, 0, kNearer, 2500, 0, 80, 80, 2500, 2500, 1024},
        {"a sample at the push depth", 5, 0, kNearer, 0, 0, 80, 80, 2500, 2500, 64},
        {"arm: vote and midpoint on the user", 13, 1, 0, 2500, 0, 80, 80, 2500, 2500, 1024},
        {"arm: vote in the air, midpoint outside the image", 13, 0, kAir, 2500, 0, 80, 400, 2500, 2500, 512},
        {"leg: vote in the air, midpoint outside the image", 5, 0, kAir, 2500, 0, 80, 400, 2500, 2500, 1024},
        {"arm: vote outside the image, midpoint in the air", 13, 0, kAir, 2500, 0, 400, -240, 2500, 2500, 64},
        {"midpoint at the push plane", 5, 1, 0, 2500, 2500, 80, 80, 2500, 2500, 1},
        {"arm: vote at the push plane, midpoint beyond it on the user", 13, 1, 0, 2500, 2000, 80, 80, 2000, 3000, 1},
    };
    for (const auto& c : cases) {
        rig->NeutralPush(c.label, c.depth);
        lbs().push_dz = c.pushDz;
        const LrnPoint v = rig->Scaled(c.voteX, 60, c.voteZ), b = rig->Scaled(c.bX, 60, c.bZ);
        const int32_t vote[3] = {v.x, v.y, v.z}, B[3] = {b.x, b.y, b.z}, sample[3] = {80, 60, c.sampleDepth};
        EXPECT_EQ(lbs().AirFactor(c.slot, B, vote, sample, 1024), c.factor) << c.name;
    }
}

// Slot 1 alone: every other joint falls back, slot 1 has no parents and
// no tracking unless the test asks.
class LBSJointScores : public LBSVoteWeights {
protected:
    void SetUp() override {
        LBSVoteWeights::SetUp();
        LBSEngine& e = *rig->engine;
        e.parent_location_weight_c[1] = -1;
        e.parent_bone_length_c[1] = -1;
        e.gt_relevant_displace_dist_c = 64;
        e.tracking_max_dist_c = 1 << 20;  // tracking keeps every weight
        const LrnPoint r = rig->Scaled(80, 60, 2500);
        lbs().reference_world[0] = r.x;
        lbs().reference_world[1] = r.y;
        lbs().reference_world[2] = r.z;
        e.frame_number = 10;
    }
    // One frame with these classes of votes for slot 1, all at (x, y, z) mm.
    void Frame(const std::vector<uint8_t>& classes, int x = 100, int y = 50, int z = 2500) {
        lbs().reset_frame();
        for (uint8_t c : classes) rig->AddVote(1, LrnPoint{16 * x, 16 * y, 16 * z}, LrnPoint{80, 60, 2500}, c);
        lbs().calc_weights_and_estimate_modes();
        ++rig->engine->frame_number;
    }
};

// A density of 800 (the weights of classes 32, 48, 48, 52, 56 at one
// point) scores 512 with one narrow pass; 799 (24, 56, 60) scores 511 and
// runs a wide pass.
TEST_F(LBSJointScores, DensityGivesTheFrameScore) {
    const struct {
        std::vector<uint8_t> classes;
        int score;
        uint32_t lastRadius2;
    } cases[] = {{{32, 48, 48, 52, 56}, 512, 1u << 21}, {{24, 56, 60}, 511, 1u << 23}, {{24}, 770 * 512 / 800, 1u << 23}};
    for (const auto& c : cases) {
        Frame(c.classes);
        EXPECT_EQ(lbs().frame_score[1], c.score);
        EXPECT_EQ(lbs().ms_radius2, c.lastRadius2);
        EXPECT_NEAR(lbs().raw_position[0][1], 100.0f, 1.0f);
        EXPECT_NEAR(lbs().raw_position[1][1], 50.0f, 1.0f);
        EXPECT_NEAR(lbs().raw_position[2][1], 2500.0f, 1.0f);
    }
}

// With 200 near votes the far ones weigh 0 but still count among the mean
// shift's points; with 199 they weigh as the relevant class.
TEST_F(LBSJointScores, FarVotesBesideManyNearOnesWeighNothing) {
    rig->engine->gt_relevant_displace_dist_c = 12;
    for (int near : {200, 199}) {
        lbs().reset_frame();
        for (int v = 0; v < near; ++v) rig->AddVote(1, LrnPoint{1600, 800, 40000}, LrnPoint{80, 60, 2500}, 4);
        for (int v = 0; v < 10; ++v) rig->AddVote(1, LrnPoint{8000, 800, 40000}, LrnPoint{80, 60, 2500}, 16);
        lbs().calc_weights_and_estimate_modes();
        EXPECT_EQ(lbs().vote_weight[lbs().VoteIndex(1, near)], near == 200 ? 0u : 1316u) << near;
        EXPECT_EQ(lbs().vote_weight[lbs().VoteIndex(1, 0)], 1761u) << near;
        EXPECT_EQ(lbs().ms_point_count, near + 10) << near;
    }
}

// The smoothed score: 512 at once after two frames of 512, a quarter of
// the way after a 0; lower frame scores move it a sixth of the way. A
// joint without votes falls back to its last position, then (with a frame
// skipped) to the reference point, with frame score 0.
TEST_F(LBSJointScores, SmoothedScoresAndFallbacks) {
    const std::vector<uint8_t> strong = {4};
    Frame(strong);
    EXPECT_EQ(lbs().frame_score[1], 512);
    EXPECT_EQ(lbs().joint_score[1], 128);
    Frame(strong);
    EXPECT_EQ(lbs().joint_score[1], 512);
    const float x = lbs().raw_position[0][1];
    Frame({});
    EXPECT_EQ(lbs().frame_score[1], 0);
    EXPECT_EQ(lbs().joint_score[1], 5 * 512 / 6);
    // Pushed into the frame and back in 1/16 pixel: within a few mm.
    EXPECT_NEAR(lbs().raw_position[0][1], x, 3.0f);
    Frame({24});  // 770 -> 492
    EXPECT_EQ(lbs().frame_score[1], 492);
    EXPECT_EQ(lbs().joint_score[1], (5 * (5 * 512 / 6) + 492) / 6);
    ++rig->engine->frame_number;  // a frame without output
    Frame({});
    EXPECT_EQ(lbs().frame_score[1], 0);
    EXPECT_NEAR(lbs().raw_position[0][1], lbs().reference_world[0] / 16.0f, 1.0f);
    EXPECT_NEAR(lbs().raw_position[2][1], 2500.0f, 1.0f);
    // The neck is the shoulders' midpoint with their geometric mean score.
    EXPECT_EQ(lbs().frame_score[11], 0);
    EXPECT_EQ(lbs().last_frame, rig->engine->frame_number - 1);
    EXPECT_EQ(lbs().last_frame_2, rig->engine->frame_number - 3);
}

// With body sizes known, an untrusted joint that jumps more than 1.5 x
// long_segment_2 (300 mm here: 450) scores 128; a trusted one, or a
// shorter jump, keeps its score.
TEST_F(LBSJointScores, AnUntrustedJumpScores128) {
    const struct {
        const char* name;
        int jump;
        bool trusted, sizesReady;
        int score;
    } cases[] = {{"untrusted, 500 mm", 500, false, true, 128},
                 {"untrusted, 440 mm", 440, false, true, 512},
                 {"trusted, 500 mm", 500, true, true, 512},
                 {"untrusted, 500 mm, no body sizes", 500, false, false, 512}};
    for (const auto& c : cases) {
        SetUp();
        Frame({4});
        lbs().body_sizes_ready = c.sizesReady;
        lbs().long_segment_2 = 300.0f;
        lbs().trusted[1] = c.trusted;
        Frame({4}, 100 + c.jump);
        EXPECT_EQ(lbs().frame_score[1], c.score) << c.name;
        const int expected = c.score == 512 ? 512 : (5 * 128 + 128) / 6;
        EXPECT_EQ(lbs().joint_score[1], expected) << c.name;
        EXPECT_NEAR(lbs().raw_position[0][1], 100.0f + c.jump, 1.0f) << c.name;
    }
}

// A mode in front of the push plane reports the user's reference point.
TEST_F(LBSJointScores, AModeInFrontOfThePushPlaneReportsTheReferencePoint) {
    lbs().push_dz = 3000;
    Frame({4}, 100, 50, 2500);
    EXPECT_EQ(lbs().frame_score[1], 512);
    EXPECT_NEAR(lbs().raw_position[0][1], lbs().reference_world[0] / 16.0f, 0.1f);
    EXPECT_NEAR(lbs().raw_position[2][1], 2500.0f, 0.1f);
    EXPECT_EQ(lbs().reference_point[0], 80);
    EXPECT_EQ(lbs().reference_point[1], 60);
}

}  // namespace lbs_vote_weights_test
