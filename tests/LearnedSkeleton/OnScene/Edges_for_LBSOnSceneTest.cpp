// The learned path's edge detector on rendered people with the sensor's
// effects on (truth-mode labels, 320x240 stream), at QVGA and QQVGA, near
// and far, over several sensor seeds: kept edges cover the silhouette, the
// arm in front of the torso gives an edge and the flat torso none, world
// normals point away from the user (or toward the deeper side), and the
// kept edges stay contiguous after every update. Also the converter made
// from the camera's own depth node.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../LBSEdgeFrames.h"
#include "LearnedSkeleton/Edges_for_LBS.h"
#include "LearnedSkeleton/LBSWorldPointConverter.h"
#include "SanitizerBuild.h"
#include "SkeletonFrameSession.h"

namespace {

using skeleton_test_kit::FrameSession;

struct SceneCase {
    const char* name;
    const char* people;  // the scene's person lines, %d the depth in mm
    int personCount;
};

const SceneCase kStanding = {"standing", "person height=1750\n  at 0 pos=0,%d\n  pose 0 stand\n", 1};
// The right forearm bent across the belly.
const SceneCase kArmAcross = {"arm across the torso",
                              "person height=1750\n  at 0 pos=0,%d\n  pose 0 stand right_arm=0,45,-90,100\n", 1};
const SceneCase kSideBySide = {"two people side by side",
                               "person height=1750\n  at 0 pos=-450,%d\n  pose 0 stand\n"
                               "person height=1650\n  at 0 pos=450,%d\n  pose 0 stand\n",
                               2};

const int kFrames = 3;

std::string SceneText(const SceneCase& scene, int depth, int seed) {
    char people[512];
    std::snprintf(people, sizeof(people), scene.people, depth, depth);
    return "camera resolution=320x240 elevation=1000 tilt=0\nsensor seed=" + std::to_string(seed) +
           "\nframes count=" + std::to_string(kFrames) + " fps=30\nwall z=" + std::to_string(depth + 1500) + "\n" +
           people;
}

// The user's box grown by a pixel and kept to columns and rows 1 .. size - 1.
Box2D<int> EstimatorBox(const Box2D<int>& b, int w, int h) {
    return Box2D<int>(std::max(b.min.x - 1, 1), std::max(b.min.y - 1, 1), std::min(b.max.x + 1, w - 1),
                      std::min(b.max.y + 1, h - 1));
}

struct Figures {
    int border = 0;
    int covered = 0;
    int outlinePixels = 0;
    int outlineOut = 0;
    int jumpPixels = 0;
    int jumpDeeper = 0;
};

// Runs the detector for every person in every frame of the scene.
void RunScene(const SceneCase& scene, int depth, Resolution level, int seed,
              const std::function<void(FrameSession&, const LBSEdges&, int label, const Box2D<int>&)>& check) {
    const std::string where = std::string(scene.name) + " at " + std::to_string(depth) + " mm, " +
                              (level == QVGA ? "QVGA" : "QQVGA") + ", seed " + std::to_string(seed);
    SCOPED_TRACE(where);
    skeleton_test_kit::SessionOptions options;
    options.labelLevel = level;
    options.handFilterLevel = level;
    FrameSession session;
    ASSERT_TRUE(session.Open(SceneText(scene, depth, seed), options)) << session.Error();
    // As the estimator's engine binds: the hub's maps at the working
    // resolution.
    ASSERT_TRUE(session.Hub().Initialize(session.Camera().Node(), level, nullptr, nullptr));
    LBSEdges edges(level);
    ASSERT_TRUE(edges.Initialize(&session.Hub()));
    for (int frame = 0; frame < kFrames; ++frame) {
        ASSERT_TRUE(session.Next());
        session.Hub().SetImageBorders(level);
        for (int person = 0; person < scene.personCount; ++person) {
            const skeleton_test_kit::PersonFrame& p = session.Person(person);
            ASSERT_NE(p.user, nullptr);
            const UserLabelInfo& info = session.Driver().GetUserLabelInfo(p.label);
            const Box2D<int> box = EstimatorBox(info.boundsPix[level], g_nXRes[level], g_nYRes[level]);
            edges.Update(box, *session.Level(level).labelMap, p.label, static_cast<int>(info.com.z));
            EXPECT_FALSE(edges.m_bPoolsFull);
            lbs_test::ExpectArrangedEdges(edges);
            check(session, edges, p.label, box);
        }
    }
}

// The kept pixels' positions, and the user pixels on the silhouette against
// background or missing depth (the box's first row and column left out:
// the detector reads nothing before them).
Figures Measure(const LBSEdges& edges, const xn::SceneMetaData& labels, const xn::DepthMetaData& depth, int label,
                const Box2D<int>& box) {
    const int w = labels.XRes();
    const int h = labels.YRes();
    std::vector<const EdgePixel*> at(static_cast<size_t>(w * h), nullptr);
    for (int e = 1; e < edges.EdgeCount(); ++e) {
        const Edge& edge = edges.GetEdge(e);
        for (int i = 0; i < edge.length; ++i) {
            const EdgePixel& p = edge.first[i];
            at[static_cast<size_t>(p.position.y * w + p.position.x)] = &p;
        }
    }
    const auto user = [&](int x, int y) { return labels(x, y) == label && depth(x, y) != 0; };
    const auto open = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && labels(x, y) != label && (labels(x, y) == 0 || depth(x, y) == 0);
    };
    Figures f;
    for (int y = box.min.y + 1; y <= box.max.y; ++y) {
        for (int x = box.min.x + 1; x <= box.max.x; ++x) {
            if (!user(x, y) || !(open(x - 1, y) || open(x + 1, y) || open(x, y - 1) || open(x, y + 1))) {
                continue;
            }
            ++f.border;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy) {
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int u = x + dx;
                    const int v = y + dy;
                    near = u >= 0 && v >= 0 && u < w && v < h && at[static_cast<size_t>(v * w + u)] != nullptr;
                }
            }
            f.covered += near ? 1 : 0;
        }
    }
    // The world normal seen in the image: (n.x, -n.y). On the outline it
    // should point to the non-user side, at an internal jump to the deeper
    // side.
    for (int e = 1; e < edges.EdgeCount(); ++e) {
        const Edge& edge = edges.GetEdge(e);
        if (edge.length < 9) {
            continue;  // not smoothed: no normal
        }
        for (int i = 0; i < edge.length; ++i) {
            const EdgePixel& p = edge.first[i];
            const int x = p.position.x;
            const int y = p.position.y;
            if (x <= box.min.x || y <= box.min.y || x >= box.max.x || y >= box.max.y || labels(x, y) != label) {
                continue;
            }
            float ox = 0.0f;
            float oy = 0.0f;
            bool outline = false;
            const int offsets[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (const auto& o : offsets) {
                if (labels(x + o[0], y + o[1]) != label) {
                    ox += static_cast<float>(o[0]);
                    oy += static_cast<float>(o[1]);
                    outline = true;
                }
            }
            if (!outline) {
                // Toward the neighbours that lie a clear step (20 mm) deeper.
                for (const auto& o : offsets) {
                    const int d = depth(x + o[0], y + o[1]) - depth(x, y);
                    if (depth(x + o[0], y + o[1]) != 0 && d >= 20) {
                        ox += static_cast<float>(o[0] * d);
                        oy += static_cast<float>(o[1] * d);
                    }
                }
            }
            if (ox == 0.0f && oy == 0.0f) {
                continue;
            }
            const bool agrees = p.normal.x * ox - p.normal.y * oy > 0.0f;
            if (outline) {
                ++f.outlinePixels;
                f.outlineOut += agrees ? 1 : 0;
            } else {
                ++f.jumpPixels;
                f.jumpDeeper += agrees ? 1 : 0;
            }
        }
    }
    return f;
}

class LBSEdgesOnScene : public ::testing::TestWithParam<int> {};

TEST_P(LBSEdgesOnScene, KeptEdgesCoverTheSilhouetteWithOutwardNormals) {
    for (Resolution level : {QQVGA, QVGA}) {
        // Few pixels of a scene lie at an internal jump: pooled per level.
        int jumpPixels = 0;
        int jumpDeeper = 0;
        for (const SceneCase* scene : {&kStanding, &kArmAcross, &kSideBySide}) {
            for (int depth : {1500, 2500, 3500}) {
                Figures total;
                RunScene(*scene, depth, level, GetParam(),
                         [&](FrameSession& session, const LBSEdges& edges, int label, const Box2D<int>& box) {
                             const Figures f = Measure(edges, *session.Level(level).labelMap,
                                                       session.Hub().DepthMap(level, 0), label, box);
                             EXPECT_GT(f.border, 20);
                             EXPECT_GE(f.covered * 100, f.border * 97)
                                 << f.covered << " of " << f.border << " border pixels covered";
                             total.border += f.border;
                             total.covered += f.covered;
                             total.outlinePixels += f.outlinePixels;
                             total.outlineOut += f.outlineOut;
                             total.jumpPixels += f.jumpPixels;
                             total.jumpDeeper += f.jumpDeeper;
                         });
                EXPECT_GE(total.outlineOut * 100, total.outlinePixels * 95)
                    << total.outlineOut << " of " << total.outlinePixels << " outline normals point out";
                jumpPixels += total.jumpPixels;
                jumpDeeper += total.jumpDeeper;
                std::printf("seed %d, %s, %s at %d mm: %d of %d border pixels covered (%d missed); normals out on "
                            "%d of %d outline pixels, deeper on %d of %d jump pixels\n",
                            GetParam(), level == QVGA ? "QVGA" : "QQVGA", scene->name, depth, total.covered,
                            total.border, total.border - total.covered, total.outlineOut, total.outlinePixels,
                            total.jumpDeeper, total.jumpPixels);
            }
        }
        EXPECT_GT(jumpPixels, 100);
        EXPECT_GE(jumpDeeper * 100, jumpPixels * 95)
            << jumpDeeper << " of " << jumpPixels << " jump normals point to the deeper side";
    }
}

// The forearm across the belly gives an internal edge on the arm, and the
// flat middle of a standing person's torso none.
TEST_P(LBSEdgesOnScene, AnArmBeforeTheTorsoGivesAnEdgeAndTheFlatTorsoNone) {
    for (Resolution level : {QQVGA, QVGA}) {
        const int reach = level == QVGA ? 4 : 2;
        RunScene(kArmAcross, 2500, level, GetParam(),
                 [&](FrameSession& session, const LBSEdges& edges, int label, const Box2D<int>&) {
                     const xn::SceneMetaData& parts = session.TrueParts(level);
                     const xn::SceneMetaData& labels = *session.Level(level).labelMap;
                     int onArm = 0;
                     for (int e = 1; e < edges.EdgeCount(); ++e) {
                         const Edge& edge = edges.GetEdge(e);
                         for (int i = 0; i < edge.length; ++i) {
                             const int x = edge.first[i].position.x;
                             const int y = edge.first[i].position.y;
                             const int part = parts(x, y);
                             if (labels(x, y) != label || (part != RLArm && part != RUArm)) {
                                 continue;
                             }
                             bool besideTorso = false;
                             for (int dy = -1; dy <= 1; ++dy) {
                                 for (int dx = -1; dx <= 1; ++dx) {
                                     besideTorso = besideTorso || parts(x + dx, y + dy) == Torso;
                                 }
                             }
                             onArm += besideTorso ? 1 : 0;
                         }
                     }
                     EXPECT_GE(onArm, 5);
                 });
        // The sensor's depth steps (one shift value is about 10 mm at
        // 2.5 m) make a few weak jumps on any surface; strong ones only
        // where the body really steps.
        RunScene(kStanding, 2500, level, GetParam(),
                 [&](FrameSession& session, const LBSEdges& edges, int label, const Box2D<int>&) {
                     const xn::SceneMetaData& parts = session.TrueParts(level);
                     const xn::SceneMetaData& labels = *session.Level(level).labelMap;
                     const int w = labels.XRes();
                     const int h = labels.YRes();
                     const auto interior = [&](int x, int y) {
                         if (x < reach || y < reach || x >= w - reach || y >= h - reach) {
                             return false;
                         }
                         for (int dy = -reach; dy <= reach; ++dy) {
                             for (int dx = -reach; dx <= reach; ++dx) {
                                 if (labels(x + dx, y + dy) != label || parts(x + dx, y + dy) != Torso) {
                                     return false;
                                 }
                             }
                         }
                         return true;
                     };
                     int flat = 0;
                     for (int y = 0; y < h; ++y) {
                         for (int x = 0; x < w; ++x) {
                             flat += interior(x, y) ? 1 : 0;
                         }
                     }
                     int strong = 0;
                     int weak = 0;
                     for (int e = 1; e < edges.EdgeCount(); ++e) {
                         const Edge& edge = edges.GetEdge(e);
                         for (int i = 0; i < edge.length; ++i) {
                             const EdgePixel& p = edge.first[i];
                             if (interior(p.position.x, p.position.y)) {
                                 (p.strong ? strong : weak) += 1;
                             }
                         }
                     }
                     EXPECT_GT(flat, 50);
                     EXPECT_EQ(strong, 0);
                     EXPECT_LE(weak * 50, flat) << weak << " weak edge pixels on " << flat << " flat torso pixels";
                 });
    }
}

// Each seed stands on its own: under a sanitizer the first alone.
INSTANTIATE_TEST_SUITE_P(SensorSeeds, LBSEdgesOnScene,
                         ::testing::ValuesIn(vela_test::SensorSeeds({1, 2, 3})));

// The camera's own depth node: tables up to its maximum of 10000 mm, and at
// QVGA a far user is compared by shift with a minimum jump of 2.
TEST(LBSOnCamera, ConverterTablesAndTheShiftModeAtQvga) {
    skeleton_test_kit::SessionOptions options;
    options.labelLevel = QVGA;
    options.handFilterLevel = QVGA;
    FrameSession session;
    ASSERT_TRUE(session.Open(SceneText(kStanding, 4500, 1), options)) << session.Error();
    const auto converter = LoadConverterData(session.Camera().Node(), 320, 240);
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(converter->m_nTableSize, 10002);
    EXPECT_EQ(converter->m_nScaledCenterX, 16 * 160);

    ASSERT_TRUE(session.Hub().Initialize(session.Camera().Node(), QVGA, nullptr, nullptr));
    LBSEdges edges(QVGA);
    ASSERT_TRUE(edges.Initialize(&session.Hub()));
    ASSERT_TRUE(session.Next());
    const int transition = edges.m_nTransitionDepth;
    std::printf("transition from depth to shift at QVGA: %d mm\n", transition);
    ASSERT_GT(transition, 0);
    ASSERT_LT(transition + 201, 10000);
    const skeleton_test_kit::PersonFrame& p = session.Person(0);
    const UserLabelInfo& info = session.Driver().GetUserLabelInfo(p.label);
    const Box2D<int> box = EstimatorBox(info.boundsPix[QVGA], 320, 240);
    edges.Update(box, *session.Level(QVGA).labelMap, p.label, transition + 201);
    EXPECT_TRUE(edges.m_bShiftMode);
    EXPECT_EQ(edges.m_nThreshold, 3);
    EXPECT_EQ(edges.m_nMinJump, 2);
    lbs_test::ExpectArrangedEdges(edges);
    edges.Update(box, *session.Level(QVGA).labelMap, p.label, transition + 200);
    EXPECT_FALSE(edges.m_bShiftMode);
    EXPECT_EQ(edges.m_nThreshold, 40);
    EXPECT_EQ(edges.m_nMinJump, 20);
}

}  // namespace
