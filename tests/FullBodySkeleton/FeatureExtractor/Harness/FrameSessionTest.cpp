// The harness's frames: the side convention under the default mirrored
// stream, the containers in truth mode against the renderer's labels, the
// label hook, and live mode's labels against the truth.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "SceneAnalyzer/SceneAnalyzer.h"
#include "SkeletonFrameSession.h"

namespace {

using skeleton_test_kit::FrameSession;
using skeleton_test_kit::LabelMode;
using skeleton_test_kit::SessionOptions;

// Two people facing the camera in front of a wall, the second with the arms
// out to the side.
std::string TwoPeople(int seed) {
    return "camera resolution=320x240 elevation=1000\nsensor seed=" + std::to_string(seed) +
           "\nframes count=4\nwall z=4500\n"
           "person height=1750\n  at 0 pos=-500,2600 yaw=0\n  pose 0 stand\n"
           "person height=1650\n  at 0 pos=700,3000 yaw=0\n  pose 0 tpose\n";
}

SessionOptions Truth(Resolution labelLevel = QQVGA) {
    SessionOptions options;
    options.mode = LabelMode::kTruth;
    options.labelLevel = labelLevel;
    options.handFilterLevel = labelLevel;
    return options;
}

// A person facing the camera on the default mirrored stream has a torso
// frame whose x axis is world +x (their right side shows at the image's
// right) and whose z axis points away from the camera; their right
// shoulder, hand and hip lie at larger x than the left ones.
TEST(FrameSessionTest, SideConventionOfTheMirroredStream) {
    FrameSession session;
    ASSERT_TRUE(session.Open(TwoPeople(1), Truth())) << session.Error();
    ASSERT_TRUE(session.Next());
    for (int person = 0; person < 2; ++person) {
        SCOPED_TRACE(person);
        const skeleton_test_kit::PoseJoints joints = session.TrueJoints(person);
        const Matrix3X3<float>& r = joints.torso.m_orientation;
        EXPECT_GT(r.GetColumn(0).x, 0.99f);
        EXPECT_GT(r.GetColumn(1).y, 0.99f);
        EXPECT_GT(r.GetColumn(2).z, 0.99f);
        for (skeleton_test_kit::PoseRow row :
             {skeleton_test_kit::kShoulderRow, skeleton_test_kit::kHandRow, skeleton_test_kit::kHipRow}) {
            EXPECT_GT(joints.At(row, R).x, joints.At(row, L).x) << row;
        }
        // The right hand shows right of the left one in the image too.
        const WorldPointConverter<float>& converter = *session.Level(QQVGA).converter;
        EXPECT_GT(converter.ProjectivePt(joints.At(skeleton_test_kit::kHandRow, R)).x,
                  converter.ProjectivePt(joints.At(skeleton_test_kit::kHandRow, L)).x);
    }
}

// The parameter: the sensor's seed and the label level.
class TruthContainersTest : public ::testing::TestWithParam<std::tuple<int, Resolution>> {};

// In truth mode the label level holds the renderer's users sampled as the
// hub samples depth, and every coarser level the containers' own
// downscaling of it; each person's mask is set exactly on their pixels
// (their extractors are active), the dilated depth map is non-zero on and
// within two pixels of them, and the distance-from-edges maps hold run
// lengths on them.
TEST_P(TruthContainersTest, LevelsFollowTheRenderersLabels) {
    const Resolution top = std::get<1>(GetParam());
    FrameSession session;
    ASSERT_TRUE(session.Open(TwoPeople(std::get<0>(GetParam())), Truth(top))) << session.Error();
    ASSERT_TRUE(session.Skip(2));
    const vela::scene::RenderedFrame& frame = session.Rendered();
    const MultiResDepthMapContainer& levels = session.Containers();
    ASSERT_EQ(top, levels.labelLevel);
    const int factor = frame.nWidth / g_nXRes[top];
    const xn::SceneMetaData& labels = *levels[top].labelMap;
    for (int y = 0; y < g_nYRes[top]; ++y) {
        for (int x = 0; x < g_nXRes[top]; ++x) {
            ASSERT_EQ(frame.users[static_cast<size_t>(y * factor * frame.nWidth + x * factor)], labels(x, y))
                << x << "," << y;
        }
    }
    for (int level = top; level >= levels.lowestLevel; --level) {
        SCOPED_TRACE(ToString(static_cast<Resolution>(level)));
        const DepthMapContainer& c = levels.levels[level];
        const xn::SceneMetaData& truth = session.TrueLabels(static_cast<Resolution>(level));
        int personPixels = 0;
        for (int y = 0; y < g_nYRes[level]; ++y) {
            for (int x = 0; x < g_nXRes[level]; ++x) {
                ASSERT_EQ(truth(x, y), (*c.labelMap)(x, y)) << x << "," << y;
                ASSERT_EQ(truth(x, y) != 0 ? 255 : 0, (*c.userMask)(y, x)) << x << "," << y;
                personPixels += truth(x, y) != 0;
            }
        }
        EXPECT_GT(personPixels, g_nXRes[level] * g_nYRes[level] / 50);
    }
    // The dilated map on and around the people.
    const DepthMapContainer& dilatedLevel = levels[levels.dilatedRes];
    ASSERT_NE(nullptr, dilatedLevel.dilatedDepthMap);
    const xn::SceneMetaData& near = session.TrueLabels(levels.dilatedRes);
    for (int y = 2; y < g_nYRes[levels.dilatedRes] - 2; ++y) {
        for (int x = 2; x < g_nXRes[levels.dilatedRes] - 2; ++x) {
            bool around = false;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    around = around || near(x + dx, y + dy) != 0;
                }
            }
            if (around) {
                ASSERT_NE(0, (*dilatedLevel.dilatedDepthMap)(x, y)) << x << "," << y;
            }
        }
    }
    // Each person's frame context: their label's statistics, referring to
    // the person's own body and motion model.
    for (int i = 0; i < 2; ++i) {
        const skeleton_test_kit::PersonFrame& person = session.Person(i);
        ASSERT_NE(nullptr, person.user);
        EXPECT_EQ(i + 1, person.user->userId);
        EXPECT_EQ(&person.body, &person.user->bodyParameters);
        EXPECT_EQ(&person.motion, &person.user->motionModel);
        const vela::scene::Vec3& centroid = session.Truth().users[static_cast<size_t>(i)].centroid;
        EXPECT_LT((person.user->com - skeleton_test_kit::ToVector(centroid)).Magnitude(), 50.0f) << i;
        EXPECT_LE(person.user->boundsPix[top].min.x, person.user->boundsPix[top].max.x);
    }
    // Run lengths on each person in the edge distances.
    const Resolution edgeLevel = session.HandFilterLevel();
    const xn::SceneMetaData& truth = session.TrueLabels(edgeLevel);
    for (int person = 1; person <= 2; ++person) {
        int pixels = 0;
        int runs = 0;
        for (int y = 0; y < g_nYRes[edgeLevel]; ++y) {
            for (int x = 0; x < g_nXRes[edgeLevel]; ++x) {
                if (truth(x, y) == person) {
                    ++pixels;
                    const int d = session.EdgeDistances().LeftMap()(y, x);
                    runs += d > 0 && d != DistanceFromEdges::MAX_EDGE_DIST;
                }
            }
        }
        EXPECT_GT(runs, pixels / 2) << person;
    }
}

INSTANTIATE_TEST_SUITE_P(SeedsAndLevels, TruthContainersTest,
                         ::testing::Values(std::make_tuple(1, QQVGA), std::make_tuple(2, QQVGA),
                                           std::make_tuple(3, QVGA)));

// The hook labels pixels of a board beside the first person as that
// person: the containers take them into the person's label, mask and
// statistics, and the truth maps do not.
TEST(FrameSessionTest, HookLabelsABoardAsThePerson) {
    FrameSession session;
    ASSERT_TRUE(session.Open(
                    "camera resolution=320x240 elevation=1000\nframes count=3\nwall z=4500\n"
                    "box center=-1100,1000,2600 size=400,600,20\n"
                    "person height=1750\n  at 0 pos=0,2600 yaw=0\n  pose 0 stand\n",
                    Truth()))
        << session.Error();
    ASSERT_TRUE(session.Next());
    const Box2D<int> withoutBoard = session.Person(0).user->boundsPix[QQVGA];
    // The board's pixels: its depth where the truth has no person, above
    // the floor's rows of that depth.
    session.SetLabelHook([](const vela::scene::RenderedFrame& frame, xn::SceneMetaData& labels) {
        const int factor = frame.nWidth / static_cast<int>(labels.XRes());
        for (int y = 0; y < static_cast<int>(labels.YRes()) * 3 / 4; ++y) {
            for (int x = 0; x < static_cast<int>(labels.XRes()); ++x) {
                const size_t i = static_cast<size_t>(y * factor * frame.nWidth + x * factor);
                if (frame.users[i] == 0 && frame.depth[i] > 2500 && frame.depth[i] < 2700) {
                    labels.WritableData()[y * labels.XRes() + x] = 1;
                }
            }
        }
    });
    ASSERT_TRUE(session.Next());
    const DepthMapContainer& level = session.Level(QQVGA);
    const xn::SceneMetaData& truth = session.TrueLabels(QQVGA);
    int board = 0;
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            if (truth(x, y) == 0 && (*level.labelMap)(x, y) == 1) {
                ++board;
                EXPECT_EQ(255, (*level.userMask)(y, x));
            }
        }
    }
    EXPECT_GT(board, 100);
    // The board, at the room's -x, shows right of the person on the
    // mirrored stream's image; the person's box now reaches over it.
    EXPECT_GT(session.Person(0).user->boundsPix[QQVGA].max.x, withoutBoard.max.x + 20);
}

// Live mode: the scene analyzer finds the person who walks in and keeps
// them; in every frame from then on the label map's intersection over
// union with the true person is above 0.8 and the user's pixels are in the
// mask (their extractor runs from the frame after the one that found
// them).
TEST(FrameSessionTest, LiveLabelsCoverTheTruePerson) {
    for (int seed : {1, 2}) {
        SCOPED_TRACE(seed);
        SessionOptions options;
        options.mode = LabelMode::kLive;
        FrameSession session;
        ASSERT_TRUE(session.Open("camera resolution=320x240 elevation=1000\nsensor seed=" + std::to_string(seed) +
                                     "\nframes count=90\nwall z=4500\nwall x=-3000\n"
                                     "person height=1750\n  at 0 pos=-2700,2500 yaw=0\n  at 0.8 pos=-2700,2500\n"
                                     "  at 2.2 pos=0,2600\n",
                                 options))
            << session.Error();
        int found = -1;
        double worst = 1.0;
        for (int frame = 2; frame <= 90; ++frame) {
            ASSERT_TRUE(session.Next());
            const skeleton_test_kit::PersonFrame& person = session.Person(0);
            if (person.label == 0 || person.user == nullptr) {
                ASSERT_EQ(-1, found) << "lost in frame " << frame;
                continue;
            }
            found = found < 0 ? frame : found;
            const xn::SceneMetaData& truth = session.TrueLabels(QQVGA);
            const xn::SceneMetaData& live = *session.Level(QQVGA).labelMap;
            const Array2D<uint8_t>& mask = *session.Level(QQVGA).userMask;
            int both = 0;
            int either = 0;
            int unmasked = 0;
            for (int i = 0; i < 160 * 120; ++i) {
                const bool t = truth.Data()[i] == 1;
                const bool l = live.Data()[i] == person.label;
                both += t && l;
                either += t || l;
                // The extractor ran this frame: the user's pixels are masked.
                unmasked += l && mask.Data()[i] != 255;
            }
            worst = std::min(worst, static_cast<double>(both) / either);
            EXPECT_EQ(0, unmasked) << frame;
        }
        EXPECT_GT(found, 0);
        EXPECT_LT(found, 75);
        EXPECT_GT(worst, 0.8);
    }
}

}  // namespace
