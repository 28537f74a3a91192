// The votes every database neighbour of every sample casts for the joints.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

#include "LBSVoteRig.h"

namespace lbs_votes_test {

using lbs_test::HandDatabase;
using lbs_test::HandEntry;
using lbs_test::VoteRig;

constexpr int kVotingSlots[] = {1, 2, 3, 5, 6, 7, 10, 12, 13, 14, 16, 17, 18};
constexpr int kSilentSlots[] = {0, 4, 8, 9, 11, 15};

// Entries at the database image's centre and off it (projection factor
// 1/16, so that an entry's offset is (px - 160) x pz scaled units exactly):
// each vote is the entry's joint moved from the entry's sample to ours.
// Negative neighbours cast nothing; a vote that lands at or behind the
// sensor (z <= 0) is dropped.
TEST(LBSVotes, EachNeighbourVotesForEveryJointFromItsSample) {
    HandDatabase db;
    db.projectionFactor = {0.5f, 0.0625f};
    const int f1 = db.AddFrame(1), f2 = db.AddFrame(2), f3 = db.AddFrame(2);
    for (int j = 0; j < 19; ++j) {
        db.SetJoint(f1, j, static_cast<int16_t>(100 * j), static_cast<int16_t>(-50 * j), static_cast<int16_t>(2000 + j));
        db.SetJoint(f2, j, static_cast<int16_t>(-7 * j), static_cast<int16_t>(3 * j), static_cast<int16_t>(1400 + j));
    }
    // Frame 3: slot 1 lands exactly on the sensor plane, slot 2 one step in
    // front of it. Entry 1 reads file 2's factor (file 1's is 8 times larger).
    db.SetJoint(f3, 1, 0, 0, 500);
    db.SetJoint(f3, 2, 0, 0, 501);
    db.entries = {HandEntry{160, 120, 2000, f1, {}}, HandEntry{200, 100, 1500, f2, {}}, HandEntry{160, 120, 3000, f3, {}}};
    VoteRig rig(db);
    ASSERT_TRUE(rig.loaded) << rig.engine->LastError();
    rig.AddSample(80, 60, 2500, {{-1, 0.0f}, {0, 0.0f}, {1, 4.0f}, {-1, 0.0f}});
    rig.AddSample(10, 20, 2500, {{2, 1.0f}});
    LBS& lbs = *rig.lbs;
    lbs.collect_suggested_joint_locations();

    const LrnPoint q = rig.Scaled(80, 60, 2500);
    const LrnPoint q2 = rig.Scaled(10, 20, 2500);
    for (int j : kVotingSlots) {
        const int expected = j == 1 ? 2 : (j == 2 ? 3 : 2);
        ASSERT_EQ(lbs.vote_count[j], expected) << j;
        EXPECT_EQ(lbs.near_vote_count[j], expected) << j;
        const int32_t* a = lbs.VotePosition(j, 0);
        EXPECT_EQ(a[0], 100 * j + q.x) << j;
        EXPECT_EQ(a[1], -50 * j + q.y) << j;
        EXPECT_EQ(a[2], 16 * (2000 + j) - 16 * 2000 + q.z) << j;
        // (200 - 160) x 1500 and (120 - 100) x 1500 scaled units off the centre.
        const int32_t* b = lbs.VotePosition(j, 1);
        EXPECT_EQ(b[0], -7 * j - 60000 + q.x) << j;
        EXPECT_EQ(b[1], 3 * j - 30000 + q.y) << j;
        EXPECT_EQ(b[2], 16 * (1400 + j) - 16 * 1500 + q.z) << j;
        EXPECT_EQ(lbs.vote_similarity[lbs.VoteIndex(j, 0)], 255) << j;
        EXPECT_EQ(lbs.vote_similarity[lbs.VoteIndex(j, 1)], 64) << j;
        for (int v = 0; v < 2; ++v) {
            EXPECT_EQ(lbs.vote_class[lbs.VoteIndex(j, v)], 4) << j;
            const int32_t* s = lbs.VoteSample(j, v);
            EXPECT_EQ(s[0], 80);
            EXPECT_EQ(s[1], 60);
            EXPECT_EQ(s[2], 2500);
        }
    }
    const int32_t* front = lbs.VotePosition(2, 2);
    EXPECT_EQ(front[2], 16 * 501 - 16 * 3000 + q2.z);
    EXPECT_EQ(front[2], 16);
    EXPECT_EQ(lbs.VoteSample(2, 2)[0], 10);
    for (int j : kSilentSlots) EXPECT_EQ(lbs.vote_count[j], 0) << j;
}

// The similarity of a neighbour from its squared descriptor distance: only
// an equal descriptor (distance 0) or one within 0.55 beats the floor of 64.
TEST(LBSVotes, SimilarityOfANeighbour) {
    const struct {
        float distance;
        int similarity;
    } cases[] = {{0.0f, 255}, {0.09f, 115}, {0.2f, 64}, {0.3025f, 64}, {1.0f, 64}, {4.0f, 64}, {NAN, 64}};
    HandDatabase db;
    db.AddFrame();
    db.entries = {HandEntry{}};
    for (const auto& c : cases) {
        VoteRig rig(db);
        ASSERT_TRUE(rig.loaded) << rig.engine->LastError();
        rig.AddSample(80, 60, 2500, {{0, c.distance}});
        rig.lbs->collect_suggested_joint_locations();
        ASSERT_EQ(rig.lbs->vote_count[1], 1);
        EXPECT_EQ(rig.lbs->vote_similarity[rig.lbs->VoteIndex(1, 0)], c.similarity) << c.distance;
    }
}

// The engine's multiply-with-carry generator, written out.
struct Mwc {
    uint32_t w, z;
    uint32_t Next() {
        z = 36969u * (z & 0xFFFFu) + (z >> 16);
        w = 18000u * (w & 0xFFFFu) + (w >> 16);
        return (z << 16) + (w & 0xFFFFu);
    }
};

// Classes: the even entry of a pair has its class in the byte's high
// nibble, the odd one in the low. Near classes (up to the relevant one,
// 12 here) always vote and draw nothing; every far (entry, joint) draws the
// engine's generator once, even when the joint's votes are full, and passes
// when the draw modulo P + 1 is below 10, P growing as the fifth power of
// the share of planned samples taken. A joint keeps at most 1000 votes.
TEST(LBSVotes, FarClassesPassARandomGate) {
    HandDatabase db;
    const int f = db.AddFrame();
    for (int j = 0; j < 19; ++j) db.SetJoint(f, j, 0, 0, 2000);
    HandEntry near, far;
    for (int j = 0; j < 19; ++j) {
        near.nibble[j] = 2;                                // class 12
        far.nibble[j] = static_cast<uint8_t>(3 + j % 13);  // classes 16 .. 64
    }
    db.entries = {near, far};
    const struct {
        const char* name;
        int samples;      // taken, of 70 planned
        int nearVotes;    // near neighbours per sample
        uint32_t span;    // P + 1
    } cases[] = {{"all planned samples taken: P 100", 70, 1, 101},
                 {"half of them: P 3, every far vote passes", 35, 1, 4},
                 {"twice as many: P 3200", 140, 1, 3201},
                 {"seven times as many, votes full at 1000: P 1680700", 490, 3, 1680701}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VoteRig rig(db);
        ASSERT_TRUE(rig.loaded) << rig.engine->LastError();
        ASSERT_EQ(rig.engine->gt_relevant_displace_dist_c, 12);
        std::vector<std::pair<int, float>> neighbours(c.nearVotes, {0, 9.0f});
        neighbours.push_back({1, 9.0f});
        for (int i = 0; i < c.samples; ++i) rig.AddSample(i % 160, 60, 2500, neighbours);
        Mwc replay{rig.engine->mwc_w, rig.engine->mwc_z};
        LBS& lbs = *rig.lbs;
        lbs.collect_suggested_joint_locations();

        int total[19] = {}, near_[19] = {}, firstFar[19];
        std::fill(std::begin(firstFar), std::end(firstFar), -1);
        for (int i = 0; i < c.samples; ++i)
            for (size_t n = 0; n < neighbours.size(); ++n)
                for (int j : kVotingSlots) {
                    const bool isFar = neighbours[n].first == 1;
                    if (isFar && replay.Next() % c.span >= 10u) continue;
                    if (total[j] < 1000) {
                        if (isFar && firstFar[j] < 0) firstFar[j] = total[j];
                        if (!isFar) ++near_[j];
                        ++total[j];
                    }
                }
        EXPECT_EQ(rig.engine->mwc_w, replay.w);
        EXPECT_EQ(rig.engine->mwc_z, replay.z);
        for (int j : kVotingSlots) {
            EXPECT_EQ(lbs.vote_count[j], total[j]) << j;
            EXPECT_EQ(lbs.near_vote_count[j], near_[j]) << j;
            if (c.span == 4) {
                EXPECT_EQ(total[j], c.samples * (c.nearVotes + 1)) << j;
            }
            if (firstFar[j] >= 0) {
                EXPECT_EQ(lbs.vote_class[lbs.VoteIndex(j, firstFar[j])], 4 * (3 + j % 13) + 4) << j;
            }
            if (firstFar[j] > 0) {
                EXPECT_EQ(lbs.vote_class[lbs.VoteIndex(j, 0)], 12) << j;
            }
            if (c.samples == 490) {
                EXPECT_EQ(lbs.vote_count[j], 1000) << j;
            }
        }
    }
}

// Only samples with a depth inside the sensor's range vote.
TEST(LBSVotes, SamplesOutsideTheDepthRangeCastNothing) {
    HandDatabase db;
    const int f = db.AddFrame();
    for (int j = 0; j < 19; ++j) db.SetJoint(f, j, 0, 0, 2000);
    db.entries = {HandEntry{}};
    const struct {
        int depth;
        bool votes;
    } cases[] = {{0, false}, {-5, false}, {1, true}, {10000, true}, {10001, false}};
    for (const auto& c : cases) {
        VoteRig rig(db);
        ASSERT_TRUE(rig.loaded) << rig.engine->LastError();
        rig.AddSample(80, 60, c.depth, {{0, 0.0f}});
        rig.lbs->collect_suggested_joint_locations();
        EXPECT_EQ(rig.lbs->vote_count[1], c.votes ? 1 : 0) << c.depth;
    }
}

// Scripted samples over a person at 2.5 m, each with one entry that puts
// every joint at a known place (give or take 3 mm) and one entry of a
// scattered body: the strongest mode of each joint's equally weighted votes
// lies within 3 mm of the joint.
TEST(LBSVotes, ModesOfTheVotesRecoverTheJoints) {
    HandDatabase db;
    const auto joint = [](int j) { return LrnPoint{16 * (100 * j - 900), 16 * (400 - 60 * j), 16 * (2600 + 5 * j)}; };
    const LBSWorldPointConverter converter(VoteRig::kW, VoteRig::kH, 1.0225, 10000);
    std::mt19937 random(11);
    struct Sample {
        int x, y;
    };
    std::vector<Sample> samples;
    for (int x = 60; x <= 100; x += 8)
        for (int y = 30; y <= 90; y += 12) samples.push_back({x, y});
    for (size_t i = 0; i < samples.size(); ++i) {
        LrnPoint q;
        OneProjectiveToScaledWorldPointFX(q, LrnPoint{samples[i].x, samples[i].y, 2500}, converter);
        const int exact = db.AddFrame(), scattered = db.AddFrame();
        const int jitter = 16 * (static_cast<int>(i % 7) - 3);
        for (int j = 0; j < 19; ++j) {
            const LrnPoint p = joint(j);
            db.SetJoint(exact, j, static_cast<int16_t>(p.x - q.x + jitter), static_cast<int16_t>(p.y - q.y - jitter),
                        static_cast<int16_t>((p.z - q.z) / 16 + 2500));
            db.SetJoint(scattered, j, static_cast<int16_t>(static_cast<int>(random() % 32000) - 16000),
                        static_cast<int16_t>(static_cast<int>(random() % 32000) - 16000),
                        static_cast<int16_t>(2000 + random() % 1000));
        }
        db.entries.push_back(HandEntry{160, 120, 2500, exact, {}});
        db.entries.push_back(HandEntry{160, 120, 2500, scattered, {}});
    }
    VoteRig rig(db);
    ASSERT_TRUE(rig.loaded) << rig.engine->LastError();
    for (size_t i = 0; i < samples.size(); ++i)
        rig.AddSample(samples[i].x, samples[i].y, 2500, {{static_cast<int>(2 * i), 0.0f}, {static_cast<int>(2 * i + 1), 0.0f}});
    LBS& lbs = *rig.lbs;
    lbs.collect_suggested_joint_locations();
    for (int j : kVotingSlots) {
        const int n = lbs.vote_count[j];
        ASSERT_EQ(n, static_cast<int>(2 * samples.size())) << j;
        std::vector<unsigned> weights(n, 1761);
        int mode[3], score = 0;
        lbs.MeanShift(mode, score, lbs.VotePosition(j, 0), weights.data(), n, false);
        ASSERT_GT(score, 0) << j;
        const LrnPoint p = joint(j);
        EXPECT_NEAR(mode[0], p.x, 48) << j;
        EXPECT_NEAR(mode[1], p.y, 48) << j;
        EXPECT_NEAR(mode[2], p.z, 48) << j;
    }
}

// Random databases, samples, neighbours (missing ones too) and weights,
// a thousand frames: every vote stays inside its joint's 1000, every mode
// inside the reach of its votes, and the stages after the votes keep every
// joint a number (the sanitizer build checks the reads).
TEST(LBSVotes, RandomFramesStayInRange) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        lbs_test::LbdFiles files;
        const std::string dbPath = files.Write("db.lbd", vela_lbd::RandomDatabase(300, 40, 3, 0.0017f, seed));
        auto engine = LBSEngine::Create(nullptr, QQVGA);
        ASSERT_TRUE(engine->LoadFiles(files.ParameterBase(vela_lbd::MinimalParameters(), QQVGA).c_str(), dbPath.c_str(),
                                      true))
            << engine->LastError();
        engine->converter = std::make_unique<LBSWorldPointConverter>(160, 120, 1.0225, 10000);
        engine->depth_range = 10001;
        LBS lbs(engine.get());
        lbs.Initialize(70, 0);
        std::mt19937 random(seed);
        std::vector<XnLabel> labels(160 * 120);
        std::vector<uint16_t> depth(160 * 120);
        for (int frame = 0; frame < 250; ++frame) {
            lbs.reset_frame();
            lbs.sample_count = 1 + static_cast<int>(random() % LBS::kMaxSamples);
            for (int i = 0; i < lbs.sample_count; ++i) {
                lbs.sample_index[i] = static_cast<int32_t>(random() % (160 * 120));
                lbs.sample_depth[i] = static_cast<int16_t>(static_cast<int>(random() % 12000) - 1000);
            }
            for (size_t n = 0; n < lbs.nn_index.size(); ++n) {
                lbs.nn_index[n] = static_cast<int32_t>(random() % 330) - 30;
                lbs.nn_distance[n] = static_cast<float>(random() % 3);
            }
            lbs.collect_suggested_joint_locations();
            for (int j = 0; j < LBS::kSlots; ++j) {
                const int n = lbs.vote_count[j];
                ASSERT_LE(n, LBS::kMaxVotes);
                ASSERT_LE(lbs.near_vote_count[j], n);
                if (n == 0) continue;
                std::vector<unsigned> weights(n);
                for (unsigned& w : weights) w = random() % 1762;
                int mode[3] = {0, 0, 0}, score = 0;
                int32_t lo = INT32_MAX, hi = INT32_MIN;
                for (int v = 0; v < n; ++v) {
                    lo = std::min(lo, lbs.VotePosition(j, v)[0]);
                    hi = std::max(hi, lbs.VotePosition(j, v)[0]);
                }
                lbs.MeanShift(mode, score, lbs.VotePosition(j, 0), weights.data(), n, frame % 2 == 1);
                if (score > 0) {
                    EXPECT_GE(mode[0], lo - 2);
                    EXPECT_LE(mode[0], hi + 2);
                }
            }

            // The rest of the frame over these votes, a random push and
            // random user and depth images.
            lbs.push_scale = 0.8f + static_cast<float>(random() % 60) / 100.0f;
            lbs.push_dz = static_cast<int32_t>(random() % 600);
            for (int k = 0; k < 3; ++k) lbs.shift_fx[k] = static_cast<int32_t>(random() % 3200) - 1600;
            lbs.reference_world[0] = lbs.reference_world[1] = 0;
            lbs.reference_world[2] = 16 * (1000 + static_cast<int32_t>(random() % 3000));
            for (size_t i = 0; i < labels.size(); ++i) {
                labels[i] = static_cast<XnLabel>(random() % 2);
                depth[i] = static_cast<uint16_t>(random() % 5000);
            }
            lbs.labels = labels.data();
            lbs.depth_map = depth.data();
            lbs.current_user = 1;
            lbs.first_row = 0;
            lbs.last_row = 119;
            std::fill(lbs.row_first_x.begin(), lbs.row_first_x.end(), static_cast<int16_t>(random() % 20));
            std::fill(lbs.row_last_x.begin(), lbs.row_last_x.end(), static_cast<int16_t>(140 + random() % 20));
            lbs.calc_weights_and_estimate_modes();
            lbs.update_joint_visibility_and_trust();
            if (!lbs.body_measures_final) lbs.update_user_body_params();
            lbs.stabilize_joints();
            lbs.smooth_joints();
            ++engine->frame_number;
            for (int j : LBS::calc_joint_order_idxV)
                for (int k = 0; k < 3; ++k) {
                    ASSERT_TRUE(std::isfinite(lbs.raw_position[k][j])) << frame << " " << j;
                    ASSERT_TRUE(std::isfinite(lbs.output_position[k][j])) << frame << " " << j;
                }
        }
    }
}

}  // namespace lbs_votes_test
