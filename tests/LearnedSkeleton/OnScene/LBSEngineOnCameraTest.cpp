// The engine bound to the synthetic camera's depth node: the depth range, the
// target depth every user is pushed to, and the radii made from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "../Engine/LbdFiles.h"
#include "LBSOnCamera.h"
#include "LearnedSkeleton/LBS.h"
#include "LearnedSkeleton/LBSEngine.h"
#include "SkeletonFrameSession.h"

namespace {

using lbs_test::Bind;
using lbs_test::Bound;
using lbs_test::LbdFiles;
using lbs_test::SceneUser;
using skeleton_test_kit::FrameSession;
using vela_lbd::Field;

const char* const kScene =
    "camera resolution=320x240 elevation=1000 tilt=0\nsensor seed=1\nframes count=2 fps=30\nwall z=4000\n";

// The camera's pixel width per mm of depth at QVGA.
double QvgaBaseSize(FrameSession& session) {
    const auto converter = LoadConverterData(session.Camera().Node(), 320, 240);
    return converter != nullptr ? converter->m_fBaseSize : 0.0;
}

TEST(LBSEngineOnCamera, TargetDepthAndRadii) {
    FrameSession session;
    ASSERT_TRUE(session.Open(kScene, skeleton_test_kit::SessionOptions())) << session.Error();
    const double base = QvgaBaseSize(session);
    ASSERT_GT(base, 0.0);
    struct Case {
        const char* name;
        Resolution resolution;
        bool useDatabase;
        uint16_t defaultTarget;
        std::vector<float> factors;
        int target;
    };
    const float b = static_cast<float>(base);
    const Case cases[] = {
        {"no database, QVGA", QVGA, false, 2000, {b}, 2000},
        {"no database, QQVGA", QQVGA, false, 2600, {b}, 2600},
        {"database at the camera's size, QVGA", QVGA, true, 2000, {b}, 2000},
        {"database at the camera's size, QQVGA", QQVGA, true, 2000, {b}, 2000},
        // Only positive factors count towards the mean.
        {"database at 1.5 times the camera's size", QVGA, true, 2000, {1.5f * b, 0.0f, -4.0f}, 3000},
        {"database factors averaged", QQVGA, true, 1000, {b, 2.0f * b}, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bound bound = Bind(session, c.resolution, c.defaultTarget, c.useDatabase, c.factors);
        ASSERT_TRUE(bound.ok) << bound.error;
        const LBSEngine& e = *bound.engine;
        EXPECT_EQ(e.depth_range, 10001);
        EXPECT_NEAR(e.target_depth, c.target, 1);
        const double pixel = e.converter->Size(e.target_depth);
        EXPECT_EQ(e.patch_radius_mm, static_cast<int>(pixel * e.patch_radius));
        EXPECT_EQ(e.push_radius_mm, c.useDatabase ? 150 : static_cast<int>(std::floor(pixel * e.patch_radius + 0.5)));
        EXPECT_EQ(e.frame_number, 0);
        EXPECT_EQ(e.converter->m_nWidth, g_nXRes[c.resolution]);
    }
    // A radius that rounds up shows the two rules apart.
    const Bound rounded = Bind(session, QVGA, 2000, false, {b});
    ASSERT_TRUE(rounded.ok);
    const double radius = rounded.engine->converter->Size(2000) * 30;
    EXPECT_EQ(rounded.engine->push_radius_mm - rounded.engine->patch_radius_mm,
              radius - std::floor(radius) >= 0.5 ? 1 : 0);
}

TEST(LBSEngineOnCamera, BindingWithoutAUsableTargetDepthFails) {
    FrameSession session;
    ASSERT_TRUE(session.Open(kScene, skeleton_test_kit::SessionOptions())) << session.Error();
    const float b = static_cast<float>(QvgaBaseSize(session));
    struct Case {
        const char* name;
        uint16_t defaultTarget;
        bool useDatabase;
        std::vector<float> factors;
        const char* reason;
    };
    const Case cases[] = {
        {"target 0", 0, false, {b}, "target depth 0"},
        {"target beyond the stream's maximum", 10001, false, {b}, "target depth 10001"},
        {"target 65535", 65535, false, {b}, "target depth 65535"},
        {"pushed beyond 16 bits", 9000, true, {10.0f * b}, "target depth 90000"},
        {"no positive projection factor", 2000, true, {0.0f, -1.0f}, "no positive entry"},
    };
    for (const Case& c : cases) {
        const Bound bound = Bind(session, QVGA, c.defaultTarget, c.useDatabase, c.factors);
        EXPECT_FALSE(bound.ok) << c.name;
        EXPECT_NE(bound.error.find(c.reason), std::string::npos) << c.name << ": " << bound.error;
    }
    // The largest depth the stream reports is still a target.
    const Bound edge = Bind(session, QVGA, 10000, false, {b});
    EXPECT_TRUE(edge.ok) << edge.error;
}

// Binding re-initialises the tracker's hub at the engine's resolution: the
// hub's levels only ever rise, so the skeleton's own maps stay served.
TEST(LBSEngineOnCamera, BindingKeepsTheHubsLevels) {
    struct Case {
        Resolution skeleton, engine;
    };
    const Case cases[] = {{QVGA, QQVGA}, {QQVGA, QVGA}, {QQVGA, QQVGA}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ToString(c.skeleton)) + " skeleton, " + ToString(c.engine) + " engine");
        skeleton_test_kit::SessionOptions options;
        options.labelLevel = c.skeleton;
        options.handFilterLevel = c.skeleton;
        FrameSession session;
        ASSERT_TRUE(session.Open(kScene, options)) << session.Error();
        ASSERT_TRUE(session.Next());
        const Resolution depthBefore = session.Hub().m_depthResolution;
        const Resolution shiftBefore = session.Hub().m_shiftResolution;
        const Bound bound = Bind(session, c.engine, 2000, false, {1.0f});
        ASSERT_TRUE(bound.ok) << bound.error;
        EXPECT_EQ(session.Hub().m_depthResolution, std::max(depthBefore, c.engine));
        EXPECT_EQ(session.Hub().m_shiftResolution, std::max(shiftBefore, c.engine));
        ASSERT_TRUE(session.Next());
        for (Resolution level : {c.skeleton, c.engine}) {
            const xn::DepthMetaData& depth = session.Hub().DepthMap(level, 0);
            EXPECT_EQ(static_cast<int>(depth.XRes()), g_nXRes[level]);
        }
        EXPECT_NE(session.Level(c.skeleton).labelMap, nullptr);
    }
}

// One person standing `distance` mm from the camera in front of a wall.
std::string StandingPerson(int seed, int frames, int distance, int wall) {
    return "camera resolution=320x240 elevation=1000 tilt=0\nsensor seed=" + std::to_string(seed) +
           "\nframes count=" + std::to_string(frames) + " fps=30\nwall z=" + std::to_string(wall) +
           "\nperson height=1750\n  at 0 pos=0," + std::to_string(distance) + "\n  pose 0 stand\n";
}

// A rendered person: each frame runs the shared edge detector inside the
// person's box and, without a database, gives output with every score 0. A
// new user id resets the skeleton before its frame runs.
TEST(LBSOnCamera, AFrameRunsTheEdgesOnTheUsersBox) {
    for (Resolution level : {QQVGA, QVGA}) {
        for (int seed : {1, 2}) {
            SCOPED_TRACE(std::string(ToString(level)) + ", seed " + std::to_string(seed));
            skeleton_test_kit::SessionOptions options;
            options.labelLevel = level;
            options.handFilterLevel = level;
            SceneUser user;
            const int frames = 3;
            ASSERT_TRUE(user.Open(StandingPerson(seed, frames, 2500, 4000), options));
            ASSERT_TRUE(user.Bind(level, 2000, false, {1.0f}, 800));
            LBSEngine& engine = user.Engine();
            LBS& lbs = user.Lbs();
            for (int frame = 0; frame < frames; ++frame) {
                ASSERT_TRUE(user.Next());
                const skeleton_test_kit::PersonFrame& p = user.Person();
                const UserLabelInfo& info = user.Info();
                // Say a different user held the estimator before.
                const bool newUser = frame == frames - 1;
                if (newUser) {
                    lbs.user_id = p.label + 7;
                    lbs.push_scale = 1.4f;
                    lbs.joint_score[12] = 300;
                    lbs.bone_lengths[0].Add(300.0f);
                }
                user.Update();
                ASSERT_TRUE(lbs.output_valid);
                EXPECT_EQ(lbs.user_id, p.label);
                // The push replaces the torso depth by the robust depth of the
                // user's pixels (checked closely below).
                EXPECT_NEAR(lbs.robust_depth, info.com.z, 50);
                for (int slot = 0; slot < LBS::kSlots; ++slot) {
                    float xyz[3];
                    float confidence = -1.0f;
                    lbs.get_joint(slot, xyz, confidence);
                    EXPECT_EQ(confidence, 0.0f) << slot;
                }
                if (newUser) {
                    EXPECT_EQ(lbs.push_scale, 1.15f);
                    EXPECT_EQ(lbs.joint_score[12], 0);
                    EXPECT_EQ(lbs.bone_lengths[0].Count(), 0u);
                }
                // Every kept edge pixel lies in the box the estimator gave.
                int32_t x0, y0, x1, y1;
                lbs.EdgeBox(x0, y0, x1, y1);
                int kept = 0;
                for (int e = 1; e < engine.edges.EdgeCount(); ++e) {
                    const Edge& edge = engine.edges.GetEdge(e);
                    for (const EdgePixel* px = edge.first; px != nullptr && kept < 100000; px = px->next) {
                        ++kept;
                        EXPECT_TRUE(px->position.x >= x0 && px->position.x <= x1 && px->position.y >= y0 &&
                                    px->position.y <= y1);
                    }
                }
                EXPECT_GT(kept, 20);
            }
        }
    }
}

// Rendered people pushed to the target depth (QVGA stream, QQVGA engine):
// the robust depth against the mean of the person's depths within 149 mm of
// their median, every pushed depth against target + s (d - robust), and the
// width against s d / target.
TEST(LBSOnCamera, ThePushOnRenderedPeople) {
    for (int distance : {1500, 2500, 3500}) {
        for (int seed : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(distance) + " mm, seed " + std::to_string(seed));
            SceneUser user;
            const int frames = 2;
            ASSERT_TRUE(user.Open(StandingPerson(seed, frames, distance, 4500), skeleton_test_kit::SessionOptions()));
            ASSERT_TRUE(user.Bind(QQVGA, 2000, false, {1.0f}, 800));
            FrameSession& session = user.session;
            LBSEngine& engine = user.Engine();
            LBS& lbs = user.Lbs();
            for (int frame = 0; frame < frames; ++frame) {
                ASSERT_TRUE(user.Next());
                const skeleton_test_kit::PersonFrame& p = user.Person();
                user.Update();
                ASSERT_TRUE(lbs.output_valid);
                ASSERT_GT(lbs.sample_count, 5);

                const int W = 160, H = 120;
                const uint16_t* depth = session.Hub().DepthMap(QQVGA, 0).Data();
                const XnLabel* labels = session.TrueLabels(QQVGA).Data();
                const XnLabel person = 1;  // the renderer's label of the scene's first person
                std::vector<int> depths;
                for (int i = 0; i < W * H; ++i)
                    if (labels[i] == person && depth[i] != 0) depths.push_back(depth[i]);
                ASSERT_GT(depths.size(), 100u);
                std::vector<int> sorted = depths;
                std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
                const int median = sorted[sorted.size() / 2];
                double sum = 0;
                int n = 0;
                for (int d : depths)
                    if (std::abs(d - median) <= 149) sum += d, ++n;
                const double robust = sum / n;
                EXPECT_NEAR(lbs.robust_depth, robust, 10);
                EXPECT_EQ(lbs.push_dz, engine.target_depth - lbs.robust_depth);

                // Each written pushed depth comes from a user pixel predicted to
                // land within a pixel of it with that depth within a millimetre.
                const double s = lbs.push_scale, C = lbs.robust_depth, T = engine.target_depth;
                std::vector<std::vector<double>> expected(W * H);
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        if (lbs.labels[y * W + x] != p.label) continue;
                        const double d = depth[y * W + x];
                        const double v = T + s * (d - C);
                        if (v <= 0) continue;
                        const double f = s * d / v;
                        const int X = static_cast<int>(std::floor((x - 80) * f + 80.5)) + lbs.shift_x;
                        const int Y = static_cast<int>(std::floor(60.5 - (60 - y) * f)) + lbs.shift_y;
                        for (int ex = X - 1; ex <= X + 1; ++ex)
                            for (int ey = Y - 1; ey <= Y + 1; ++ey)
                                if (ex >= 0 && ex < W && ey >= 0 && ey < H) expected[ey + ex * H].push_back(v);
                    }
                int written = 0, matched = 0;
                for (int i = 0; i < W * H; ++i) {
                    if (lbs.pushed_depth[i] == 0) continue;
                    ++written;
                    for (double v : expected[i])
                        if (std::abs(lbs.pushed_depth[i] - v) <= 1.0) {
                            ++matched;
                            break;
                        }
                }
                EXPECT_GT(written, 100);
                EXPECT_EQ(matched, written);

                // The silhouette's width: each pixel's column scaled about the
                // centre by its own s d / v (s C / T at the robust depth); the
                // extreme columns land there within a pixel.
                int lo = INT_MAX, hi = INT_MIN;
                for (int i = 0; i < W * H; ++i) {
                    if (lbs.labels[i] != p.label) continue;
                    const double d = depth[i], v = T + s * (d - C);
                    if (v <= 0) continue;
                    const int X = static_cast<int>(std::floor((i % W - 80) * (s * d / v) + 80.5));
                    lo = std::min(lo, X), hi = std::max(hi, X);
                }
                EXPECT_NEAR(lbs.pushed_min_x - lbs.shift_x, lo, 1.0);
                EXPECT_NEAR(lbs.pushed_max_x - lbs.pushed_min_x, hi - lo, 1.0);
            }
        }
    }
}

// With a database the frame goes on to the descriptors and the search: every
// sample gets ANN_K entries of the database, nearest first.
TEST(LBSOnCamera, AFrameWithADatabaseSearchesEverySample) {
    for (int seed : {1, 2}) {
        SCOPED_TRACE(seed);
        SceneUser user;
        ASSERT_TRUE(user.Open(StandingPerson(seed, 2, 2500, 4500), skeleton_test_kit::SessionOptions()));
        // A projection factor of the camera's own pixel size: target depth 2000 mm.
        ASSERT_TRUE(user.Bind(QQVGA, 2000, true, {static_cast<float>(QvgaBaseSize(user.session))}, 70));
        LBSEngine& engine = user.Engine();
        EXPECT_EQ(engine.target_depth, 2000);
        LBS& lbs = user.Lbs();
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_TRUE(user.Next());
            std::fill(lbs.nn_index.begin(), lbs.nn_index.end(), -7);
            user.Update();
            ASSERT_TRUE(lbs.output_valid);
            ASSERT_GT(lbs.sample_count, 5);
            EXPECT_LE(lbs.sample_count, 70);
            const int k = engine.ANN_K;
            for (int i = 0; i < lbs.sample_count * k; ++i) {
                ASSERT_GE(lbs.nn_index[i], 0) << i;
                ASSERT_LT(lbs.nn_index[i], engine.entry_count) << i;
                if (i % k > 0) {
                    EXPECT_GE(lbs.nn_distance[i], lbs.nn_distance[i - 1]) << i;
                }
            }
            EXPECT_EQ(engine.SearchChecks(), lbs.search_checks);
            // The rest of the frame ran: every estimated joint has a position
            // (a mode or a fallback) and the frame is remembered.
            EXPECT_EQ(lbs.last_frame, frame + 1);
            for (int j : LBS::calc_joint_order_idxV) {
                for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(lbs.raw_position[c][j])) << j;
                EXPECT_NE(lbs.previous_world[j][0], LBS::kNoPosition) << j;
                EXPECT_GE(lbs.frame_score[j], 0) << j;
                EXPECT_LE(lbs.frame_score[j], 512) << j;
            }
            EXPECT_TRUE(lbs.body_sizes_ready);
        }
    }
}

// The host's rand() sequence runs on across whole frames of the estimator,
// each with its search, and across the engine's release: nothing in them
// reseeds the C library's generator.
TEST(LBSOnCamera, TheHostsRandomSequenceRunsOnAcrossFrames) {
    std::srand(4242);
    std::vector<int> expected(8);
    for (int& v : expected) v = std::rand();
    std::vector<int> drawn;
    {
        SceneUser user;
        ASSERT_TRUE(user.Open(StandingPerson(3, 3, 2500, 4500), skeleton_test_kit::SessionOptions()));
        ASSERT_TRUE(user.Bind(QQVGA, 2000, true, {static_cast<float>(QvgaBaseSize(user.session))}, 70));
        std::srand(4242);
        drawn.push_back(std::rand());
        drawn.push_back(std::rand());
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_TRUE(user.Next());
            user.Update();
            ASSERT_GT(user.Lbs().sample_count, 5);
            drawn.push_back(std::rand());
        }
    }
    while (drawn.size() < expected.size()) drawn.push_back(std::rand());
    EXPECT_EQ(drawn, expected);
}

}  // namespace
