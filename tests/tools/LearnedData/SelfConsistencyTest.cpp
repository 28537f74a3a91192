// A database learnt from a few rendered frames at QQVGA, one sample per edge
// record, and the run-time estimator on the same frames: most run-time
// samples lie on a training sample, whose byte descriptor they equal except
// for the direction bins (the two modes choose their reference direction
// differently); those equal in every byte find their entry at distance 0,
// and the votes of such entries land on the frame's true pushed joints.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "LbdWriter/LbdWriter.h"
#include "LearnedData/LearnedDatabase.h"
#include "LearnedData/ParameterDesign.h"
#include "LearnedData/TrainingFrames.h"
#include "LearnedSkeleton/LBS.h"
#include "LearnedSkeleton/LBSEngine.h"
#include "SkeletonFrameSession.h"
#include "TempDir.h"

namespace {

using vela_learned::Collected;
using vela_learned::Entry;

std::string SelfConsistencyScene(int seed) {
    return "camera resolution=320x240 elevation=1100 tilt=3\nsensor seed=" + std::to_string(seed) +
           "\nframes count=3 fps=30\nwall z=4200\nperson height=1750 girth=1.2\n  at 0 pos=100,2700 yaw=15\n"
           "  pose 0 stand\n  pose 0.1 psi\n";
}

// An entry's projp holds a column, a row and a depth, with the column and row at twice the
// run-time values. The run-time index is column-major: with height 120, index 250 is column 2, row
// 10, so it matches projp (4, 20, depth).
bool SameSample(const Entry& e, int index, int16_t depth, int height) {
    return e.projp[0] == 2 * (index / height) && e.projp[1] == 2 * (index % height) && e.projp[2] == depth;
}

TEST(LearnedDataSelfConsistency, RunTimeFindsAndVotesForItsOwnFrames) {
    for (int seed : {3, 11}) {
        SCOPED_TRACE("sensor seed " + std::to_string(seed));
        const std::string scene = SelfConsistencyScene(seed);
        vela_test::TempDir dir;
        const std::string base = dir.File("P");
        // The second argument of 1 keeps every edge record on learning. The fixture's files use 2.
        for (int scale : {1, 2})
            ASSERT_TRUE(vela_lbd::Save(base + std::to_string(scale) + ".lbd",
                                       vela_lbd::Bytes(vela_learned::ParameterFields(scale, 1))));
        Collected collected;
        std::string error;
        ASSERT_TRUE(vela_learned::CollectScene(scene, 3, 1, base, collected, error)) << error;
        ASSERT_EQ(collected.frames.size(), 3u);
        vela_learned::DatabaseCounts counts;
        // A cap of 1 << 30 entries keeps everything the three frames gave, which the size check
        // below confirms.
        const Collected kept = vela_learned::Reduce(collected, 1 << 30, 1, counts);
        ASSERT_EQ(kept.frames.size(), 3u);
        const std::string database = dir.File("D.lbd");
        ASSERT_TRUE(vela_lbd::Save(database, vela_lbd::Bytes(vela_learned::DatabaseFields(kept))));
        double seconds = 0.0;
        // The index is built before Initialize, so the engine starts from this database and its
        // index.
        ASSERT_TRUE(vela_learned::BuildIndex(base, database, seconds, error)) << error;

        skeleton_test_kit::SessionOptions options;
        skeleton_test_kit::FrameSession session;
        ASSERT_TRUE(session.Open(scene, options)) << session.Error();
        auto engine = LBSEngine::Create(&session.Hub(), QQVGA);
        ASSERT_TRUE(engine->Initialize(base.c_str(), database.c_str(), true)) << engine->LastError();
        ASSERT_TRUE(engine->use_oni_file(session.Camera().Node(), 0)) << engine->LastError();
        // These values are put back after every Update, so each frame starts the estimator from
        // the same state the collection saw.
        const uint32_t w = engine->mwc_w, z = engine->mwc_z;
        LBS lbs(engine.get());
        lbs.Initialize(LBS::kMaxSamples, 1024);
        xn::SceneMetaData planes;
        // The 160 by 120 planes are the QQVGA frame size the engine was created with.
        planes.AllocateData(160, 120);
        const int K = engine->ANN_K;
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            ASSERT_TRUE(session.Next());
            engine->Update(frame + 1);
            engine->mwc_w = w;
            engine->mwc_z = z;
            ASSERT_TRUE(vela_learned::UpdateEstimator(lbs, session, 0, planes));
            ASSERT_TRUE(lbs.output_valid);
            ASSERT_LE(lbs.edge_count, LBS::kMaxSamples) << "the frame has more edge records than the training cap";
            const std::vector<Entry>& trained = kept.frames[static_cast<size_t>(frame)].entries;
            int exact = 0, compared = 0, fullyEqual = 0;
            // Each run-time sample searches for its own training entry among its K neighbours.
            for (int i = 0; i < lbs.sample_count; ++i) {
                const int index = lbs.sample_index[i];
                const int16_t depth = lbs.sample_depth[i];
                bool found = false;
                for (int j = 0; j < K; ++j) {
                    int32_t& e = lbs.nn_index[static_cast<size_t>(i * K + j)];
                    // A match needs distance 0, an entry from this frame (gt_idx counts frames
                    // from 1, as Update does) and the same column, row and depth.
                    const bool match = e >= 0 && lbs.nn_distance[static_cast<size_t>(i * K + j)] == 0.0f &&
                                       engine->gt_idx[static_cast<size_t>(e)] == frame + 1 &&
                                       engine->projp[3 * static_cast<size_t>(e)] == 2 * (index / lbs.image_height) &&
                                       engine->projp[3 * static_cast<size_t>(e) + 1] == 2 * (index % lbs.image_height) &&
                                       engine->projp[3 * static_cast<size_t>(e) + 2] == depth;
                    found = found || match;
                    if (!match) e = -1;  // only exact matches vote below
                }
                exact += found ? 1 : 0;
                // Only the first training entry at the same place is compared, because of the
                // break.
                for (const Entry& t : trained) {
                    if (!SameSample(t, index, depth, lbs.image_height)) continue;
                    ++compared;
                    const uint8_t* runtime = &lbs.descriptors[static_cast<size_t>(i) * 80];
                    bool equal = true;
                    for (int k = 0; k < 80; ++k) {
                        equal = equal && runtime[k] == t.desc[k];
                        // Direction bins still count towards full equality but are not expected to
                        // agree.
                        if (k < 36 && LBS::alternating_bin_type_pos[k] == 0) continue;
                        EXPECT_EQ(runtime[k], t.desc[k]) << "sample " << i << " value " << k;
                    }
                    fullyEqual += equal ? 1 : 0;
                    break;
                }
            }
            // Most run-time samples lie where a training sample lay; every one
            // whose bytes equal it is found at distance 0; the direction bins
            // differ where a bin mixes directions across the wrap (0 and 120 ..
            // 179), which with the first record as reference is about half of them.
            EXPECT_GT(lbs.sample_count, 50);
            // For example, with 200 samples at least 120 must have a training twin. If 50 of those
            // are equal in every byte, at least 48 must be found, and 50 is above the 48 that 40
            // per cent of 120 requires.
            EXPECT_GE(10 * compared, 6 * lbs.sample_count) << compared << " of " << lbs.sample_count;
            EXPECT_GE(100 * exact, 95 * fullyEqual) << exact << " found of " << fullyEqual;
            EXPECT_GE(10 * fullyEqual, 4 * compared) << fullyEqual << " of " << compared;

            // The exact matches' votes, every class let through.
            engine->gt_relevant_displace_dist_c = 64;
            lbs.reset_frame();
            lbs.collect_suggested_joint_locations();
            engine->gt_relevant_displace_dist_c = 24;
            // TrueJoints fills 45 doubles, presumably 15 joints of three coordinates each.
            double joints[45];
            vela_learned::TrueJoints(session.Truth().users[0], joints);
            // Slot 11 is left out of the vote checks.
            for (int slot : LBS::ordered_search_point_idxV) {
                if (slot == 11) continue;
                double world[3], pushed[3];
                ASSERT_TRUE(vela_learned::SlotPoint(joints, slot, world));
                vela_learned::PushWorldPoint(lbs, world, pushed);
                // Each kept slot must get votes from at least half of the exact matches.
                EXPECT_GE(lbs.vote_count[slot], exact / 2) << "slot " << slot;
                double worst = 0.0;
                for (int v = 0; v < lbs.vote_count[slot]; ++v) {
                    const int32_t* p = lbs.VotePosition(slot, v);
                    // Vote x and y are compared to the pushed point in sixteenths and then divided
                    // by 16. Vote z is divided by 16 first, so the pushed z is already in
                    // millimetres and each difference is in millimetres.
                    worst = std::max({worst, std::abs(p[0] - pushed[0]) / 16.0, std::abs(p[1] - pushed[1]) / 16.0,
                                      std::abs(p[2] / 16.0 - pushed[2])});
                }
                // A vote off by 48 units in x is 3 mm away and still passes.
                EXPECT_LE(worst, 3.0) << "slot " << slot << ": a vote " << worst << " mm from the pushed joint";
            }
        }
    }
}

}  // namespace
