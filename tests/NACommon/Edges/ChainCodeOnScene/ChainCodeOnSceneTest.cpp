// The chain-code edge detector and the ridge detector on rendered people, on
// the hub's hybrid map at 160x120 as the skeleton's driver leaves it: edges
// on the near side of the true silhouette (with the per-user detector's
// coverage beside them), and a ridge chain along a forearm held up in front
// of the chest. Each over several sensor seeds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"
#include "NACommon/Edges/Edges.h"
#include "NACommon/Edges/EdgesOld.h"
#include "NACommon/Edges/Ridges.h"
#include "NACommon/NACommonData.h"
#include "SanitizerBuild.h"
#include "SkeletonFrameSession.h"

namespace {

using skeleton_test_kit::FrameSession;
using skeleton_test_kit::LabelMode;
using skeleton_test_kit::SessionOptions;

// The maps here are 160x120 (QQVGA), and every index below is y * kWidth + x, so the label, depth
// and part maps read through it must have these sizes.
constexpr int kWidth = 160;
constexpr int kHeight = 120;

// The labels come from the renderer's truth, not from the tracker, and both the label level and
// the hand-filter level are QQVGA, the level every map here is read at.
SessionOptions Truth() {
    SessionOptions options;
    options.mode = LabelMode::kTruth;
    options.labelLevel = QQVGA;
    options.handFilterLevel = QQVGA;
    return options;
}

// The person stands `distance` mm from the camera, in front of a wall at 4000 mm. `motion` is
// appended as it stands, so it must supply the pose lines and end in a newline.
std::string OnePerson(int seed, int frames, int distance, const std::string& motion) {
    return "camera resolution=320x240 elevation=1000\nsensor seed=" + std::to_string(seed) + "\nframes count=" +
           std::to_string(frames) + "\nwall z=4000\nperson height=1750\n  at 0 pos=0," + std::to_string(distance) +
           " yaw=0\n" + motion;
}

// The person's pixels at 160x120 with their depths.
struct Silhouette {
    // A pixel is marked only where the truth label matches the person and the depth is nonzero.
    // Labelled pixels without depth stay off the person.
    std::vector<int> label;     // 1 on the person
    std::vector<int> depth;
    Box3D<int> box;
    int meanDepth = 0;

    // The box starts inverted (min at 160, 120, 65535; max at -1, -1, 0), so the first person
    // pixel sets both corners. With no person pixel the box stays inverted and meanDepth stays 0,
    // which the test's ASSERT_GT on meanDepth catches.
    Silhouette(const xn::SceneMetaData& labels, const xn::DepthMetaData& depths, int person)
        : label(kWidth * kHeight, 0), depth(kWidth * kHeight, 0),
          box(Vector3D<int>(kWidth, kHeight, 65535), Vector3D<int>(-1, -1, 0)) {
        long long sum = 0;
        int count = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const int i = y * kWidth + x;
                depth[i] = depths.Data()[i];
                if (labels.Data()[i] != person || depth[i] == 0) {
                    continue;
                }
                label[i] = 1;
                box.min = Vector3D<int>(std::min(box.min.x, x), std::min(box.min.y, y), std::min(box.min.z, depth[i]));
                box.max = Vector3D<int>(std::max(box.max.x, x), std::max(box.max.y, y), std::max(box.max.z, depth[i]));
                sum += depth[i];
                ++count;
            }
        }
        // The sum is divided as integers, so the mean truncates: depths 2290 and 2311 sum to 4601
        // and give 2300.
        meanDepth = count > 0 ? static_cast<int>(sum / count) : 0;
    }
    bool On(int x, int y) const { return x >= 0 && y >= 0 && x < kWidth && y < kHeight && label[y * kWidth + x]; }
    // A person pixel with a 4-neighbour off the person that lies 100 mm or
    // more deeper (or has no depth): the near side of a jump.
    bool NearSide(int x, int y) const {
        // Pixels on the image border are refused, so all four neighbours read below are inside the
        // map.
        if (!On(x, y) || x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1) {
            return false;
        }
        const int d = depth[y * kWidth + x];
        const int neighbours[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& n : neighbours) {
            const int nx = x + n[0], ny = y + n[1];
            const int nd = depth[ny * kWidth + nx];
            // For example, a person pixel at 2300 mm beside wall pixels at 4000 mm counts. An
            // off-person neighbour at 2350 mm does not, and neither does a neighbour on the person
            // at any depth.
            if (!On(nx, ny) && (nd == 0 || nd >= d + 100)) {
                return true;
            }
        }
        return false;
    }
};

// Share of the near-side pixels with a marked pixel within one pixel.
template <typename Marked>
double Coverage(const Silhouette& s, Marked marked, int& border) {
    // `border` returns the number of near-side pixels. The result is the share of them that have a
    // marked pixel in their 3x3 neighbourhood. `marked` is called with coordinates from 0 to the
    // width or height minus 1. With no near-side pixels the result is 0, which is why callers also
    // check that `border` is large.
    border = 0;
    int covered = 0;
    for (int y = 1; y < kHeight - 1; ++y) {
        for (int x = 1; x < kWidth - 1; ++x) {
            if (!s.NearSide(x, y)) {
                continue;
            }
            ++border;
            bool found = false;
            // The `!found` guards stop both loops at the first marked neighbour.
            for (int dy = -1; dy <= 1 && !found; ++dy) {
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    found = marked(x + dx, y + dy);
                }
            }
            covered += found;
        }
    }
    return border > 0 ? static_cast<double>(covered) / border : 0.0;
}

// The parameter is the sensor seed given to the scene.
class ChainCodeOnScene : public ::testing::TestWithParam<int> {};

TEST_P(ChainCodeOnScene, EdgesOnTheNearSideOfStandingAndWavingPeople) {
    struct Clip {
        const char* name;
        std::string motion;
        int frames;
        int measuredFrom;
    };
    // The waving clip runs 14 frames, but only frames 9 to 13 are measured. Earlier frames still
    // advance the session; the detectors just skip them.
    const std::vector<Clip> clips = {
        {"standing", "  pose 0 stand\n", 3, 0},
        {"waving", "  pose 0 stand\n  wave 0..2 hand=right amplitude=150 period=0.8\n", 14, 9},
    };
    for (const Clip& clip : clips) {
        SCOPED_TRACE(clip.name);
        FrameSession session;
        ASSERT_TRUE(session.Open(OnePerson(GetParam(), clip.frames, 2300, clip.motion), Truth())) << session.Error();
        NACommonData& hub = session.Hub();
        // Both detectors share the session's hub and are initialised once per clip. The chain-code
        // detector is then updated each measured frame with the person's 3D box, depth range
        // included.
        Edges edges(QQVGA);
        ASSERT_TRUE(edges.Initialize(&hub, EdgesConfiguration(QQVGA)));
        EdgesOld old(QQVGA);
        ASSERT_TRUE(old.Initialize(&hub));
        for (int frame = 0; frame < clip.frames; ++frame) {
            ASSERT_TRUE(session.Next());
            if (frame < clip.measuredFrom) {
                continue;
            }
            const Silhouette person(session.TrueLabels(QQVGA), *session.Level(QQVGA).depthMap, 1);
            ASSERT_GT(person.meanDepth, 0);
            edges.Update(person.box);
            EXPECT_FALSE(edges.Overflowed());
            // Only pixels whose edge pixel is flagged strong count. A null pixel is treated as no
            // edge.
            auto strongAt = [&](int x, int y) {
                const EdgePixel* p = edges.PixelAt(x, y);
                return p != nullptr && p->strong;
            };
            int border = 0;
            const double coverage = Coverage(person, strongAt, border);
            // The strong pixels beside the silhouette lie on the person.
            int beside = 0, onPerson = 0;
            for (int y = 1; y < kHeight - 1; ++y) {
                for (int x = 1; x < kWidth - 1; ++x) {
                    if (!strongAt(x, y)) {
                        continue;
                    }
                    bool nearBorder = false;
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx) {
                            nearBorder = nearBorder || person.NearSide(x + dx, y + dy);
                        }
                    }
                    beside += nearBorder;
                    onPerson += nearBorder && person.On(x, y);
                }
            }
            // The per-user detector on the same frame, for comparison.
            const Box2D<int> box(person.box.min.x, person.box.min.y, person.box.max.x, person.box.max.y);
            // The per-user detector gets the truth label map, the person's label 1 and the
            // silhouette's mean depth as the depth it works at.
            old.Update(box, *session.Level(QQVGA).labelMap, 1, person.meanDepth);
            std::vector<char> oldMarks(kWidth * kHeight, 0);
            // The pool is read from index 1. Invalid edges and edges without pixels are skipped.
            // Each edge's pixels are read as `length` consecutive entries from `first`, and
            // positions outside the map are dropped.
            for (int e = 1; e < old.m_edgePool.Size(); ++e) {
                const Edge& edge = old.m_edgePool[e];
                if (!edge.valid || edge.first == nullptr) {
                    continue;
                }
                for (int i = 0; i < edge.length; ++i) {
                    const Vector3D<int>& p = edge.first[i].position;
                    if (p.x >= 0 && p.y >= 0 && p.x < kWidth && p.y < kHeight) {
                        oldMarks[p.y * kWidth + p.x] = 1;
                    }
                }
            }
            int oldBorder = 0;
            const double oldCoverage =
                Coverage(person, [&](int x, int y) { return oldMarks[y * kWidth + x] != 0; }, oldBorder);
            std::printf("[ figures  ] seed %d %s frame %d: near side %d px, chain-code strong coverage %.3f, "
                        "per-user coverage %.3f, strong pixels beside it %d (%.3f on the person)\n",
                        GetParam(), clip.name, frame, border, coverage, oldCoverage, beside,
                        beside > 0 ? static_cast<double>(onPerson) / beside : 0.0);
            // More than 150 near-side pixels keeps the coverage share from resting on a handful of
            // pixels.
            EXPECT_GT(border, 150);
            EXPECT_GE(coverage, 0.85);
            // The integer division truncates: with 95 pixels beside the border, 85 must be on the
            // person.
            EXPECT_GE(onPerson, beside * 9 / 10);
        }
    }
}

TEST_P(ChainCodeOnScene, ARidgeChainAlongAForearmHeldUp) {
    FrameSession session;
    // Upper arm forward, elbow bent so that the forearm stands up in front
    // of the chest.
    ASSERT_TRUE(session.Open(OnePerson(GetParam(), 2, 1500, "  pose 0 stand right_arm=0,60,0,120\n"), Truth()))
        << session.Error();
    NACommonData& hub = session.Hub();
    Ridges ridges;
    RidgesConfiguration config;
    // A threshold of 3 is the pipeline's own (see the figures comment below). The wall step comes
    // from the hub's hybrid depth window, so it follows the hub's setup.
    config.chainThreshold = 3;
    config.ridgeDepth = 20;
    config.wallStep = hub.m_nHybridDepthWindow;
    // The detector is given the QQVGA world-point converter and the hub's hybrid-to-depth and
    // hybrid-to-shift tables, so its depths follow the hub's hybrid encoding.
    ASSERT_TRUE(ridges.Initialize(config, kWidth, kHeight, hub.m_pWorldPointConverters[QQVGA], hub.m_pHybridToDepth,
                                  hub.m_pHybridToShift));
    ASSERT_TRUE(session.Next());
    const Array2D<unsigned short>& hybrid = hub.HybridMap(QQVGA);
    ASSERT_EQ(hybrid.Columns(), kWidth);
    // The same 7 passed here is passed to GetChains below.
    ridges.Update(hybrid, 7);
    const xn::SceneMetaData& parts = session.TrueParts(QQVGA);
    // A point counts as on the forearm if any truth pixel in its 3x3 neighbourhood is RLArm, which
    // allows one pixel of slack.
    auto onForearm = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int px = x + dx, py = y + dy;
                if (px >= 0 && py >= 0 && px < kWidth && py < kHeight) {
                    const int part = parts.Data()[py * kWidth + px];
                    if (part == RLArm) {
                        return true;
                    }
                }
            }
        }
        return false;
    };
    int forearmPixels = 0;
    // These start past the image, so after the ASSERT on forearmPixels they hold the forearm's
    // first and last row.
    int forearmRows = kHeight, forearmLastRow = -1;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int part = parts.Data()[y * kWidth + x];
            if (part == RLArm) {
                ++forearmPixels;
                forearmRows = std::min(forearmRows, y);
                forearmLastRow = std::max(forearmLastRow, y);
            }
        }
    }
    ASSERT_GT(forearmPixels, 0);
    const PointChainsCollection& rows = ridges.GetChains(0, 0, 7);
    int best = 0, bestCount = 0;
    std::vector<char> rowSeen(kHeight, 0);
    // Only chains of two or more points mark rows as seen, so isolated single points do not add to
    // the rows covered.
    for (int c = 0; c < rows.Size(); ++c) {
        int on = 0;
        for (int i = 0; i < rows[c].count; ++i) {
            const bool there = onForearm(rows[c].items[i].x, rows[c].items[i].y);
            on += there;
            if (there && rows[c].count > 1) {
                rowSeen[rows[c].items[i].y] = 1;
            }
        }
        // The strict comparison keeps the first chain among equals. `bestCount` is that chain's
        // full length, off-forearm points included.
        if (on > best) {
            best = on;
            bestCount = rows[c].count;
        }
    }
    const int covered = static_cast<int>(std::count(rowSeen.begin(), rowSeen.end(), 1));
    std::printf("[ figures  ] seed %d: forearm rows %d..%d, %d row-pass chains, best along the forearm %d of %d "
                "points, forearm rows on chains of 2 or more %d\n",
                GetParam(), forearmRows, forearmLastRow, rows.Size(), best, bestCount, covered);
    // The pipeline's chain threshold (3) stops a chain at every step of the
    // sensor's depth quantisation, so the forearm comes in pieces; the
    // longest still follows it, and pieces cover at least half its rows.
    EXPECT_GE(best, 10);
    // At least 80% of the best chain's points must lie on the forearm: 12 of 15 passes, 11 of 15
    // does not.
    EXPECT_GE(best * 10, bestCount * 8) << "the chain stays on the forearm";
    // Covered rows must reach half the forearm's row span: rows 40 to 69 (30 rows) need 15.
    EXPECT_GE(2 * covered, forearmLastRow - forearmRows + 1);
}

// Each seed stands on its own: under a sanitizer the first alone.
INSTANTIATE_TEST_SUITE_P(SensorSeeds, ChainCodeOnScene,
                         ::testing::ValuesIn(vela_test::SensorSeeds({1, 2, 3})));

}  // namespace
