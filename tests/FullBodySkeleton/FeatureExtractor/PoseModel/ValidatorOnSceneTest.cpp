// The pose validator on rendered people with the sensor's effects on,
// through the skeleton test kit in truth mode: the renderer's users as
// labels, its exact poses as the validated poses, each person's body from
// their bone lengths, the QQVGA level as the pipeline passes it. (The
// validator reads no torso model: its renderer score boxes the torso from
// the pose's shoulders and hips.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Validator.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "PoseDecoys.h"
#include "SanitizerBuild.h"
#include "SkeletonFrameSession.h"
#include "XnAdapter/XnDepthMetaData.h"
#include "XnAdapter/XnSceneMetaData.h"

namespace validator_on_scene_test {

using namespace skeleton_test_kit;

std::string Scene(int seed, const std::string& people) {
    return "camera resolution=320x240 elevation=1200\nsensor seed=" + std::to_string(seed) + "\n" + people;
}

const char* const kStanding =
    "frames count=14 fps=15\nwall z=4500\nperson height=1750\n  at 0 pos=100,2600 yaw=10\n"
    "  pose 0 stand left_arm=30,20,0,40 right_arm=20,40,0,60\n";
const char* const kWalking =
    "frames count=14 fps=15\nwall z=5000\nperson height=1750 walk=on\n"
    "  at 0 pos=100,3600 yaw=0\n  at 1.1 pos=0,2700 yaw=0\n  pose 0 stand\n";

struct Figures {
    float minimum[7];
    float mean[7];
    int frames = 0;
    bool normal = false;
    bool starting = false;
    int firstFrame = -1;  // the first frame validated
    // The verdicts once 10 frames are validated.
    bool normalAfter10 = false;
    bool startingAfter10 = false;
    float startingShareAfter10 = 0;
    int startingFrom = -1;  // validated frames until the first starting verdict
};

const char* const kScoreNames[7] = {"pose", "joints depth", "renderer", "depth", "movement", "sitting", "legs"};

void Scores(const Validator::ValidatorScores& s, float out[7]) {
    const float values[7] = {s.poseScore,     s.jointsDepthScore, s.rendererScore,   s.depthScore,
                             s.movementScore, s.sittingScore,     s.legCoverageScore};
    std::copy(values, values + 7, out);
}

// Validates person 0's true pose in every frame where they have a user.
Figures Validate(const std::string& scene, LabelMode mode = LabelMode::kTruth) {
    Figures figures;
    std::fill(figures.minimum, figures.minimum + 7, 1.0f);
    std::fill(figures.mean, figures.mean + 7, 0.0f);
    SessionOptions options;
    options.mode = mode;
    FrameSession session;
    EXPECT_TRUE(session.Open(scene, options)) << session.Error();
    Validator validator;
    const int frames = session.Renderer().FrameCount();
    for (int frame = 0; frame < frames && session.Next(); ++frame) {
        PersonFrame& person = session.Person(0);
        if (person.user == nullptr) {
            continue;
        }
        const DepthMapContainer& level = session.Level(QQVGA);
        PoseWithOrientations output;
        output.Update(session.TruePose(0), PoseCandidateInfo());
        validator.Run(*level.depthMap, level, *person.user, level.labelMap->Data(), output, nullptr, person.body,
                      frame);
        float values[7];
        Scores(validator.ScoreRecord(0), values);
        for (int k = 0; k < 7; ++k) {
            figures.minimum[k] = std::min(figures.minimum[k], values[k]);
            figures.mean[k] += values[k];
        }
        figures.firstFrame = figures.firstFrame < 0 ? frame : figures.firstFrame;
        if (++figures.frames == 10) {
            figures.normalAfter10 = validator.IsNormalHuman();
            figures.startingAfter10 = validator.IsStartingHuman();
            figures.startingShareAfter10 = validator.StartingHumanPercentage();
        }
        if (figures.startingFrom < 0 && validator.IsStartingHuman()) {
            figures.startingFrom = figures.frames;
        }
    }
    for (float& mean : figures.mean) {
        mean /= std::max(1, figures.frames);
    }
    figures.normal = validator.IsNormalHuman();
    figures.starting = validator.IsStartingHuman();
    return figures;
}

// Floors measured on the first table (three seeds each). The joints-depth
// score is 0 in any frame where one of the head's three test points falls
// on a depth hole of the sensor (a pixel without depth is not "on depth"):
// 1 of 14 frames standing (seed 1), 3 of 14 walking (seed 1), so that the
// walking person of seed 1 passes the starting test in 11 of 14 records,
// below its 80 %. The other scores are 1 in every frame but sitting, which
// the walking legs' bend lowers to 0.79 at its least.
TEST(ValidatorOnSceneTest, TruePosesOfStandingAndWalkingPeopleAreHumans) {
    const struct {
        const char* name;
        const char* people;
        int startingSeeds;  // of three
    } scenes[] = {{"standing", kStanding, 3}, {"walking", kWalking, 2}};
    for (const auto& scene : scenes) {
        int starting = 0;
        for (int seed : {1, 2, 3}) {
            SCOPED_TRACE(std::string(scene.name) + " seed " + std::to_string(seed));
            const Figures figures = Validate(Scene(seed, scene.people));
            ASSERT_GE(figures.frames, 10);
            std::printf("%s seed %d:", scene.name, seed);
            for (int k = 0; k < 7; ++k) {
                std::printf(" %s %.3f (min %.3f)", kScoreNames[k], figures.mean[k], figures.minimum[k]);
            }
            std::printf("; normal %d starting %d\n", figures.normal, figures.starting);
            EXPECT_TRUE(figures.normal);
            starting += figures.starting ? 1 : 0;
            for (int k = 0; k < 7; ++k) {
                EXPECT_GE(figures.mean[k], k == 1 ? 0.75f : 0.9f) << kScoreNames[k];
            }
        }
        EXPECT_GE(starting, scene.startingSeeds) << scene.name;
    }
}

// People who walk in after empty frames, labelled by the scene analyzer:
// one then stands, one walks on across the room toward the camera.
const char* const kStandingLive =
    "frames count=100 fps=30\nwall z=4500\nperson height=1750 walk=on\n"
    "  at 0 pos=-2700,2600 yaw=10\n  at 0.4 pos=-2700,2600\n  at 1.6 pos=100,2600\n"
    "  pose 0 stand left_arm=30,20,0,40 right_arm=20,40,0,60\n";
const char* const kWalkingLive =
    "frames count=100 fps=30\nwall z=5000\nperson height=1750 walk=on\n"
    "  at 0 pos=-2700,3600 yaw=0\n  at 0.4 pos=-2700,3600\n  at 3.3 pos=900,2700\n  pose 0 stand\n";

// Floors measured on the first table (three seeds each, about 70 frames
// validated). The standing person is a normal and a starting human after
// 10 frames. The walking person is normal after 10 but starting only later
// (after 20 to 40 frames): while entering, the user is a strip at the
// image's side, too flat for the depth score, and at 3 m and more the
// sensor's dropouts put a hole under one of the head's test points in up to
// 9 frames of 66, each of which zeroes the joints-depth score.
TEST(ValidatorOnSceneTest, TruePosesOnLiveLabelsAreHumans) {
    const struct {
        const char* name;
        const char* people;
        bool startingAfter10;
    } scenes[] = {{"standing", kStandingLive, true}, {"walking", kWalkingLive, false}};
    for (const auto& scene : scenes) {
        // Under a sanitizer on the first seed alone: the figures over every
        // seed are the release build's.
        for (int seed : vela_test::SensorSeeds({1, 2, 3})) {
            SCOPED_TRACE(std::string(scene.name) + " seed " + std::to_string(seed));
            const Figures figures = Validate(Scene(seed, scene.people), LabelMode::kLive);
            std::printf("live %s seed %d: from frame %d, %d frames:", scene.name, seed, figures.firstFrame,
                        figures.frames);
            for (int k = 0; k < 7; ++k) {
                std::printf(" %s %.3f (min %.3f)", kScoreNames[k], figures.mean[k], figures.minimum[k]);
            }
            std::printf("; after 10: normal %d starting %d (%.2f); starting from %d; at the end: normal %d starting %d\n",
                        figures.normalAfter10, figures.startingAfter10, figures.startingShareAfter10,
                        figures.startingFrom, figures.normal, figures.starting);
            ASSERT_GE(figures.frames, 40);
            EXPECT_TRUE(figures.normalAfter10);
            if (scene.startingAfter10) {
                EXPECT_TRUE(figures.startingAfter10);
            }
            EXPECT_TRUE(figures.normal);
            EXPECT_TRUE(figures.starting);
            for (int k = 0; k < 7; ++k) {
                EXPECT_GE(figures.mean[k], k == 1 ? 0.75f : 0.9f) << kScoreNames[k];
            }
        }
    }
}

// A flat board of a person's size, 2.6 m away, labelled as the person
// (who stands out of view) by the session's hook from its second frame on,
// with the person's true pose moved onto it: its samples lie on a plane but
// for the sensor's noise, so the depth score is above 0.5 in at most a
// fifth of the frames (a fragment a little off the plane lifts one frame's
// residual) and the board is never a starting human. Each seed on its own:
// under a sanitizer the first alone.
TEST(ValidatorOnSceneTest, FlatBoardLabelledAsAPersonIsNoStartingHuman) {
    for (int seed : vela_test::SensorSeeds({1, 2, 3})) {
        SCOPED_TRACE(seed);
        FrameSession session;
        ASSERT_TRUE(session.Open(Scene(seed, "frames count=14 fps=15\nwall z=4500\n"
                                             "box center=0,925,2600 size=500,1850,20\nperson height=1750\n"
                                             "  at 0 pos=-4000,2600 yaw=0\n  pose 0 stand\n"),
                                 SessionOptions()))
            << session.Error();
        ASSERT_TRUE(session.Next());
        const WorldPointConverter<float>* converter = session.Level(QQVGA).converter;
        const float elevation = 1200;
        // The board's pixels: its depth, over 300 mm above the floor (which
        // meets it at its depth), within its width.
        session.SetLabelHook([converter, elevation](const vela::scene::RenderedFrame& frame,
                                                    xn::SceneMetaData& labels) {
            const int factor = frame.nWidth / static_cast<int>(labels.XRes());
            for (int y = 0; y < static_cast<int>(labels.YRes()); ++y) {
                for (int x = 0; x < static_cast<int>(labels.XRes()); ++x) {
                    const size_t i = static_cast<size_t>(y * factor * frame.nWidth + x * factor);
                    const int d = frame.depth[i];
                    if (frame.users[i] != 0 || d < 2450 || d > 2750) {
                        continue;
                    }
                    const Vector3D<float> p = converter->WorldPt(
                        Vector3D<float>(static_cast<float>(x), static_cast<float>(y), static_cast<float>(d)));
                    if (p.y + elevation > 300 && std::fabs(p.x) < 300) {
                        labels.WritableData()[y * labels.XRes() + x] = 1;
                    }
                }
            }
        });
        Validator validator;
        const int frames = session.Renderer().FrameCount();
        int validated = 0;
        int relief = 0;
        for (int frame = 1; frame < frames && session.Next(); ++frame) {
            PersonFrame& person = session.Person(0);
            ASSERT_NE(nullptr, person.user);
            const DepthMapContainer& level = session.Level(QQVGA);
            int board = 0;
            for (int i = 0; i < 160 * 120; ++i) {
                board += level.labelMap->Data()[i] == 1 ? 1 : 0;
            }
            ASSERT_GT(board, 500);
            const Pose truth = session.TruePose(0);
            const Vector3D<float> torso = truth.torso.m_origin;
            PoseWithOrientations output;
            output.Update(BodyShifted(truth, Vector3D<float>(-torso.x, 0, 2600 - torso.z)), PoseCandidateInfo());
            validator.Run(*level.depthMap, level, *person.user, level.labelMap->Data(), output, nullptr, person.body,
                          frame);
            EXPECT_GT(validator.Samples().Size(), 20);
            relief += validator.ScoreRecord(0).depthScore > 0.5f ? 1 : 0;
            EXPECT_FALSE(validator.IsStartingHuman()) << "frame " << frame;
            ++validated;
            if (validated == 1) {
                std::printf("board seed %d: %d pixels, %d samples", seed, board, validator.Samples().Size());
            }
        }
        EXPECT_GE(validated, 12);
        EXPECT_LE(relief, validated / 5);
        float values[7];
        Scores(validator.ScoreRecord(0), values);
        std::printf("; last frame's scores:");
        for (int k = 0; k < 7; ++k) {
            std::printf(" %s %.3f", kScoreNames[k], values[k]);
        }
        std::printf("; normal %d starting %d (%.2f)\n", validator.IsNormalHuman(), validator.IsStartingHuman(),
                    validator.StartingHumanPercentage());
    }
}

// Decoys of the true pose on the standing person, frame by frame over three
// seeds (under a sanitizer the first alone): the left thigh raised backwards to horizontal and beyond gives pose
// score 0; the head moved 400 mm sideways, where the wall 1.9 m behind it
// shows, gives joints-depth score 0. The true pose scores 1 on both.
TEST(ValidatorOnSceneTest, DecoysOfTheTruePoseScoreZero) {
    for (int seed : vela_test::SensorSeeds({1, 2, 3})) {
        SCOPED_TRACE(seed);
        SessionOptions options;
        options.mode = LabelMode::kTruth;
        FrameSession session;
        ASSERT_TRUE(session.Open(Scene(seed, kStanding), options)) << session.Error();
        const int frames = session.Renderer().FrameCount();
        int headFrames = 0;
        for (int frame = 0; frame < frames && session.Next(); ++frame) {
            PersonFrame& person = session.Person(0);
            ASSERT_NE(nullptr, person.user);
            const DepthMapContainer& level = session.Level(QQVGA);
            const Pose truth = session.TruePose(0);
            PoseWithOrientations output;
            output.Update(truth, PoseCandidateInfo());
            const Validator validator;
            EXPECT_EQ(1, Validator::CheckBackwardLegs(output));
            for (float pitch : {1.5707964f, 1.9f, 2.3f}) {
                Pose raised = truth;
                const Matrix3X3<float> turn =
                    Matrix3X3<float>::AxialRotation(truth.torso.m_orientation.GetColumn(0), -pitch);
                raised.knee[L] = raised.hip[L] + turn * (truth.knee[L] - truth.hip[L]);
                raised.foot[L] = raised.hip[L] + turn * (truth.foot[L] - truth.hip[L]);
                PoseWithOrientations decoy;
                decoy.Update(raised, PoseCandidateInfo());
                const Vector3D<float>& u = decoy.legRecords[L].upperDirection;
                ASSERT_LT(-truth.torso.m_orientation.GetColumn(2).Dot(u), -0.5f) << pitch;
                EXPECT_EQ(0, validator.ComputePurePoseScores(decoy)) << pitch;
            }
            // The true head is never too wide (its score is 0 only over a
            // depth hole, as measured above).
            EXPECT_FALSE(Validator::IsHeadTooWide(*level.depthMap, *level.converter, level.labelMap->Data(), output))
                << "frame " << frame;
            Pose moved = truth;
            moved.head = truth.head + truth.torso.m_orientation.GetColumn(0) * 400.0f;
            PoseWithOrientations decoy;
            decoy.Update(moved, PoseCandidateInfo());
            const Vector3D<float> pixel = level.converter->ProjectivePt(moved.head);
            const int x = static_cast<int>(pixel.x);
            const int y = static_cast<int>(pixel.y);
            ASSERT_TRUE(x >= 0 && y >= 0 && x < 160 && y < 120);
            if ((*level.depthMap)(x, y) > moved.head.z + 300) {
                ++headFrames;
                EXPECT_EQ(0, validator.ComputeJointsDepthScore(*level.depthMap, level, level.labelMap->Data(), decoy))
                    << "frame " << frame;
            }
        }
        EXPECT_GE(headFrames, frames - 2);
    }
}

// The standing person with a box at the head's depth just beside the head,
// on one side and then on the other: along the head's row the box's edge
// ends the scan on that side and the wall 1.9 m behind ends the other in a
// depth jump, so neither side measures the head as too wide, and the true
// pose stays a normal human in every frame (three seeds each; under a
// sanitizer the first alone).
TEST(ValidatorOnSceneTest, ABoxBesideTheHeadOnEitherSideIsNoWideHead) {
    for (const int side : {-1, 1}) {
        for (int seed : vela_test::SensorSeeds({1, 2, 3})) {
            SCOPED_TRACE((side < 0 ? "box at room x -160, seed " : "box at room x +360, seed ") +
                         std::to_string(seed));
            // The head's centre is at about room (100, 1630, 2600); the box's
            // front 2550 lies just behind the head's sides.
            const std::string box = "box center=" + std::to_string(100 + side * 260) + ",1630,2600 size=400,300,100\n";
            SessionOptions options;
            options.mode = LabelMode::kTruth;
            FrameSession session;
            ASSERT_TRUE(session.Open(Scene(seed, box + kStanding), options)) << session.Error();
            Validator validator;
            int frames = 0;
            int tooWide = 0;
            int normal = 0;
            for (int frame = 0; frame < session.Renderer().FrameCount() && session.Next(); ++frame) {
                PersonFrame& person = session.Person(0);
                ASSERT_NE(nullptr, person.user);
                const DepthMapContainer& level = session.Level(QQVGA);
                PoseWithOrientations output;
                output.Update(session.TruePose(0), PoseCandidateInfo());
                tooWide += Validator::IsHeadTooWide(*level.depthMap, *level.converter, level.labelMap->Data(),
                                                    output)
                               ? 1
                               : 0;
                validator.Run(*level.depthMap, level, *person.user, level.labelMap->Data(), output, nullptr,
                              person.body, frame);
                normal += validator.IsSinglePoseGoodForNormalHuman(0) ? 1 : 0;
                ++frames;
                EXPECT_TRUE(validator.IsNormalHuman()) << "frame " << frame;
            }
            std::printf("box %s seed %d: head too wide in %d of %d frames, normal-human share %.2f\n",
                        side < 0 ? "-160" : "+360", seed, tooWide, frames, validator.NormalHumanPercentage());
            EXPECT_EQ(14, frames);
            EXPECT_EQ(0, tooWide);
            EXPECT_GE(normal, frames - 3);
        }
    }
}

// The depth tests on a painted 160 x 120 depth map, with the camera's own
// converter at that size.
class ValidatorDepthTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_session.Open(Scene(1, "frames count=2 fps=15\nwall z=4000\n"), SessionOptions()))
            << m_session.Error();
        ASSERT_TRUE(m_session.Next());
        m_converter = m_session.Level(QQVGA).converter;
        ASSERT_NE(nullptr, m_converter);
        ASSERT_EQ(160, m_converter->m_nXRes);
        m_depth.AllocateData(160, 120);
        std::fill(m_depth.WritableData(), m_depth.WritableData() + 160 * 120, 0);
        m_labels.assign(160 * 120, 0);
        m_body.height = 1750;
    }
    uint16_t& Depth(int x, int y) { return m_depth.WritableData()[y * 160 + x]; }
    // The world point seen at pixel (x, y) at depth z.
    Vector3D<float> At(int x, int y, float z) const {
        return m_converter->WorldPt(Vector3D<float>(static_cast<float>(x), static_cast<float>(y), z));
    }
    // The head's rows, 30 to 49: the user at 2500 mm from column 80 - left
    // to 80 + right, surfaces of no user at the given depths either side.
    void PaintHeadRows(int left, int right, int leftBackground, int rightBackground) {
        for (int y = 30; y < 50; ++y) {
            for (int x = 0; x < 160; ++x) {
                const bool user = x >= 80 - left && x <= 80 + right;
                const int background = x < 80 ? leftBackground : rightBackground;
                Depth(x, y) = static_cast<uint16_t>(user ? 2500 : background);
                m_labels[y * 160 + x] = user ? 3 : 0;
            }
        }
    }
    // A pose of a head alone, at pixel (80, 40) and 2500 mm.
    PoseWithOrientations HeadOnItsRows() const {
        Pose pose;
        pose.headValid = true;
        pose.head = At(80, 40, 2500);
        PoseWithOrientations output;
        output.Update(pose, PoseCandidateInfo());
        return output;
    }

    FrameSession m_session;
    const WorldPointConverter<float>* m_converter = nullptr;
    xn::DepthMetaData m_depth;
    std::vector<uint16_t> m_labels;
    // The painted user, id 3.
    BodyParameters m_body;
    MotionModel m_motion;
    UserInfo m_user{m_body, m_motion, 3};
};

TEST_F(ValidatorDepthTest, JointOnDepth) {
    const Vector3D<float> joint = At(80, 60, 2000);
    const struct {
        const char* name;
        int depth;
        Vector3D<float> point;
        bool onDepth;
    } cases[] = {
        {"surface 300 mm behind", 2300, joint, true},
        {"surface 301 mm behind", 2301, joint, false},
        {"surface in front", 1500, joint, true},
        {"no depth", 0, joint, false},
        {"behind the camera", 2000, Vector3D<float>(joint.x, joint.y, -2000), false},
        {"off the image", 2000, At(400, 60, 2000), false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Depth(80, 60) = static_cast<uint16_t>(test.depth);
        EXPECT_EQ(test.onDepth, Validator::IsJointOnDepth(m_depth, *m_converter, test.point));
    }
}

TEST_F(ValidatorDepthTest, HeadOnDepthSkipsPointsOutOfView) {
    Pose pose;
    pose.torsoValid = pose.headValid = true;
    // Shoulders in view on depth, the head above the top of the image.
    pose.shoulder[L] = At(70, 20, 2000);
    pose.shoulder[R] = At(90, 20, 2000);
    const Vector3D<float> shoulders = (pose.shoulder[L] + pose.shoulder[R]) / 2.0f;
    pose.head = shoulders + Vector3D<float>(0, 600, 0);
    PoseWithOrientations output;
    output.Update(pose, PoseCandidateInfo());
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            Depth(x, y) = 2100;
        }
    }
    // Only the lowest test point is in view, and it is on depth.
    const Vector3D<float> lowest = shoulders * 0.75f + pose.head * 0.25f;
    ASSERT_LT(m_converter->ProjectivePt((shoulders + pose.head) / 2.0f).y, 0);
    ASSERT_GT(m_converter->ProjectivePt(lowest).y, 0);
    EXPECT_TRUE(Validator::IsHeadOnDepth(m_depth, *m_converter, output));
    // The same point over a hole is not.
    const Vector3D<float> pixel = m_converter->ProjectivePt(lowest);
    Depth(static_cast<int>(pixel.x), static_cast<int>(pixel.y)) = 0;
    EXPECT_FALSE(Validator::IsHeadOnDepth(m_depth, *m_converter, output));
}

TEST_F(ValidatorDepthTest, HeadScanReachStaysWithinTheTable) {
    const int last = m_converter->m_nDepthTableSize - 1;
    const int atLast = Validator::HeadScanPixels(*m_converter, static_cast<float>(last));
    EXPECT_GT(atLast, 1);
    // A head at 10000 mm plus the surface offset, or farther than the
    // stream reaches, reads the last entry.
    for (float z : {10000.0f + 100.0f, static_cast<float>(last) + 1, 70000.0f, 1e9f}) {
        SCOPED_TRACE(z);
        EXPECT_EQ(atLast, Validator::HeadScanPixels(*m_converter, z));
    }
    EXPECT_EQ(static_cast<int>(600 * m_converter->m_pInvPixelSizeAtDepth[2000]),
              Validator::HeadScanPixels(*m_converter, 2000.2f));
}

// A user painted as a flat board, or as a body with relief, sampled at the
// step its depth gives.
TEST_F(ValidatorDepthTest, FlatUserScoresDepthZero) {
    m_user.boundsPix[QQVGA] = Box2D<int>(Vector2D<int>(60, 20), Vector2D<int>(100, 110));
    DepthMapContainer level = m_session.Level(QQVGA);
    Pose pose;
    pose.SetTorso(Frame3D<float>(At(80, 60, 2500), Matrix3X3<float>::Identity()), 1);
    PoseWithOrientations output;
    output.Update(pose, PoseCandidateInfo());
    const struct {
        const char* name;
        int relief;  // mm of depth across the body, as a bulge
        float score;
    } cases[] = {{"flat board", 0, 0}, {"body", 150, 1}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        for (int y = 20; y < 110; ++y) {
            for (int x = 60; x < 100; ++x) {
                const int dx = x - 80;
                Depth(x, y) = static_cast<uint16_t>(2500 - test.relief + test.relief * dx * dx / 400);
                m_labels[y * 160 + x] = 3;
            }
        }
        Validator validator;
        validator.GeneratePointSamples(m_depth, level, m_user, m_labels.data(), output, m_body);
        // Step 7 at QQVGA for a torso nearer than 2 m, 2 beyond 4 m: 2500 mm
        // gives round(7 - 5 * 0.25) = 6.
        EXPECT_EQ(6, Validator::GetDownsample(2500, m_body.height, QQVGA));
        EXPECT_EQ(7 * 15, validator.Samples().Size());
        EXPECT_EQ(test.score, validator.ComputePureDepthScores());
    }
}

// A 10 x 10 grid of samples on a torso wide enough to hold them all, some
// pushed 3 m behind it: with a valid head elsewhere those are outliers; with
// no valid limb or head they are not (no part is near enough to compare).
TEST_F(ValidatorDepthTest, RendererScoreFollowsTheOutlierShare) {
    m_user.boundsPix[QQVGA] = Box2D<int>(Vector2D<int>(50, 30), Vector2D<int>(110, 90));
    DepthMapContainer level = m_session.Level(QQVGA);
    Pose pose;
    const Vector3D<float> centre = At(80, 60, 2500);
    pose.SetTorso(Frame3D<float>(centre, Matrix3X3<float>::Identity()), 1);
    for (Side side : {L, R}) {
        const float x = side == L ? -2000.0f : 2000.0f;
        pose.shoulder[side] = centre + Vector3D<float>(x, 1500, 0);
        pose.hip[side] = centre + Vector3D<float>(x, -1500, 0);
    }
    pose.head = centre + Vector3D<float>(0, 3000, 0);
    const struct {
        int far;
        bool head;
        float score;
    } cases[] = {{0, true, 1}, {10, true, 1}, {15, true, 0.5f}, {20, true, 0}, {30, true, 0}, {30, false, 1}};
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.far) + (test.head ? " with head" : " without head"));
        pose.headValid = test.head;
        PoseWithOrientations output;
        output.Update(pose, PoseCandidateInfo());
        int painted = 0;
        for (int y = 30; y < 90; ++y) {
            for (int x = 50; x < 110; ++x) {
                const bool grid = (x - 50) % 6 == 0 && (y - 30) % 6 == 0;
                const bool far = grid && painted < test.far;
                painted += far ? 1 : 0;
                Depth(x, y) = far ? 5500 : 2500;
                m_labels[y * 160 + x] = 3;
            }
        }
        Validator validator;
        validator.GeneratePointSamples(m_depth, level, m_user, m_labels.data(), output, m_body);
        ASSERT_EQ(100, validator.Samples().Size());
        EXPECT_FLOAT_EQ(test.score, validator.ComputePoseRendererScore(output, m_body));
        EXPECT_EQ(test.head ? test.far : 0, validator.Outliers());
        // Outliers are unknown, every other sample the torso's.
        int unknown = 0;
        for (int i = 0; i < validator.SampleLabels().Size(); ++i) {
            unknown += validator.SampleLabels()[i] == Unknown ? 1 : 0;
            EXPECT_TRUE(validator.SampleLabels()[i] == Unknown || validator.SampleLabels()[i] == Torso);
        }
        EXPECT_EQ(validator.Outliers(), unknown);
    }
}

// The head's width along its row: the scan follows the surface from the
// head's pixel to the first pixel of no user on either side; a head seen
// against a far background ends in a depth jump and is never too wide, one
// flush with a surface at its own depth measures the user's span there.
TEST_F(ValidatorDepthTest, HeadTooWideMeasuresTheUsersSpanOnTheHeadsRow) {
    const float size = m_converter->PixelSizeAt(2500);
    // Half-spans in pixels: the span (2 h + 1) pixels either side of 600 mm.
    const int narrow = static_cast<int>(450 / size / 2);
    const int wide = static_cast<int>(750 / size / 2);
    ASSERT_LT(wide + 2, Validator::HeadScanPixels(*m_converter, 2500) - 2);
    const struct {
        const char* name;
        int half;
        int background;
        bool tooWide;
    } cases[] = {
        {"narrow, far background", narrow, 4500, false},
        {"wide, far background", wide, 4500, false},
        {"narrow, flush surface", narrow, 2500, false},
        {"wide, flush surface", wide, 2500, true},
        {"wide, surface 100 mm behind", wide, 2600, true},
        {"wide, surface 101 mm behind", wide, 2601, false},
    };
    const PoseWithOrientations output = HeadOnItsRows();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PaintHeadRows(test.half, test.half, test.background, test.background);
        EXPECT_EQ(test.tooWide, Validator::IsHeadTooWide(m_depth, *m_converter, m_labels.data(), output));
    }
    // A head off the image is never measured.
    PoseWithOrientations away = output;
    away.pose.head = At(400, 40, 2500);
    EXPECT_FALSE(Validator::IsHeadTooWide(m_depth, *m_converter, m_labels.data(), away));
}

// Both sides of the head's row are read alike: a side that ends in a depth
// jump, or that shows no edge within the scan's reach, measures nothing, so
// the head is not too wide whichever side it is; a side flush with a
// surface at the head's depth measures the user's span there. The scans
// reach from the head's column to 600 mm less two columns to the left and
// three to the right: an edge on the last column read is found, one a
// column beyond is not.
TEST_F(ValidatorDepthTest, HeadTooWideReadsBothSidesAlike) {
    const float size = m_converter->PixelSizeAt(2500);
    const int wide = static_cast<int>(750 / size / 2);
    const int reach = Validator::HeadScanPixels(*m_converter, 2500);
    // The left scan's last column is 80 - reach + 2, the right's
    // 80 + reach - 3; the first column of no user is the edge.
    const int lastLeft = reach - 3;
    const int lastRight = reach - 4;
    const int beyond = reach + 2;
    ASSERT_LT(wide + 2, lastRight);
    ASSERT_LT(beyond, 80);
    const struct {
        const char* name;
        int left, right;  // the user's columns either side of column 80
        int leftBackground, rightBackground;
        bool tooWide;
    } cases[] = {
        {"flush on both sides", wide, wide, 2500, 2500, true},
        {"jump on the left", wide, wide, 4500, 2500, false},
        {"jump on the right", wide, wide, 2500, 4500, false},
        {"no edge within reach on the left", beyond, wide, 2500, 2500, false},
        {"no edge within reach on the right", wide, beyond, 2500, 2500, false},
        {"left edge on the last column read", lastLeft, wide, 2500, 2500, true},
        {"left edge a column beyond", lastLeft + 1, wide, 2500, 2500, false},
        {"right edge on the last column read", wide, lastRight, 2500, 2500, true},
        {"right edge a column beyond", wide, lastRight + 1, 2500, 2500, false},
    };
    const PoseWithOrientations output = HeadOnItsRows();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PaintHeadRows(test.left, test.right, test.leftBackground, test.rightBackground);
        EXPECT_EQ(test.tooWide, Validator::IsHeadTooWide(m_depth, *m_converter, m_labels.data(), output));
    }
}

// The tests read the joints as the skeleton interface answers them: a part
// that is not valid sits at the origin, whatever its rows still hold from an
// earlier pose. A pose with such stale rows scores exactly as the same pose
// with those rows at the origin, and the stale rows here would change every
// score read.
TEST_F(ValidatorDepthTest, InvalidPartsAreReadAsTheSkeletonAnswersThem) {
    // A user at 2500 mm over columns 50 to 110, rows 5 to 115, the head's
    // rows only over columns 62 to 98 (about 700 mm), on a surface flush with
    // it, with a hole of no depth left of the user at rows 100 and below.
    for (int y = 0; y < 120; ++y) {
        const int left = y <= 20 ? 62 : 50;
        const int right = y <= 20 ? 98 : 110;
        for (int x = 0; x < 160; ++x) {
            Depth(x, y) = static_cast<uint16_t>(y >= 100 && x < 50 ? 0 : 2500);
            m_labels[y * 160 + x] = x >= left && x <= right && y >= 5 && y <= 115 ? 3 : 0;
        }
    }
    // Joints 100 mm behind the surface; the arms hang over the hole, the
    // left hand within 350 mm of the head.
    Pose valid;
    valid.headValid = valid.torsoValid = true;
    valid.head = At(80, 15, 2600);
    for (Side side : {L, R}) {
        const float s = side == L ? 1.0f : -1.0f;
        valid.shoulder[side] = At(80 + s * 12, 30, 2600);
        valid.hip[side] = valid.torsoHip[side] = At(80 + s * 8, 60, 2600);
        valid.knee[side] = At(80 + s * 8, 85, 2600);
        valid.foot[side] = At(80 + s * 8, 110, 2600);
        valid.elbow[side] = At(40 + s * 4, 105, 2600);
        valid.hand[side] = At(40 + s * 8, 110, 2600);
        valid.armValid[side] = valid.legValid[side] = true;
    }
    valid.hand[L] = At(86, 22, 2600);
    valid.SetTorsoFromJoints(1);
    const Plane<float> floor(At(80, 110, 2600), Vector3D<float>(0, 1, 0));
    const struct {
        const char* name;
        // Marks a part invalid; then puts its rows at the origin, or not.
        void (*invalidate)(Pose&);
        void (*clear)(Pose&);
        // How far the stale shoulders and hips shake from frame to frame.
        int shake;
    } cases[] = {
        {"head", [](Pose& p) { p.headValid = false; }, [](Pose& p) { p.head = Vector3D<float>(); }, 0},
        {"torso", [](Pose& p) {
             p.torsoValid = false;
             // Shoulders crossed against the hips: the stale torso would be
             // twisted.
             std::swap(p.shoulder[L], p.shoulder[R]);
         },
         [](Pose& p) {
             for (Side side : {L, R}) {
                 p.shoulder[side] = p.hip[side] = Vector3D<float>();
             }
         },
         300},
        {"arms", [](Pose& p) { p.armValid[L] = p.armValid[R] = false; },
         [](Pose& p) {
             for (Side side : {L, R}) {
                 p.elbow[side] = p.hand[side] = Vector3D<float>();
             }
         },
         0},
        {"legs", [](Pose& p) { p.legValid[L] = p.legValid[R] = false; },
         [](Pose& p) {
             for (Side side : {L, R}) {
                 p.knee[side] = p.foot[side] = Vector3D<float>();
             }
         },
         0},
    };
    // Every score that reads joints, and the torso's box representation.
    const auto scores = [this, &floor](const Pose& pose, int jitter) {
        PoseWithOrientations output;
        output.Update(pose, PoseCandidateInfo());
        std::vector<float> values = {
            static_cast<float>(Validator::IsHeadOccludedByHands(output)),
            Validator::IsHeadFeasible(output),
            Validator::ComputeShoulderHipScore(output),
            Validator::DistanceFromFloorScore(output, &floor, m_body),
            Validator::SideFacingFactor(output),
            static_cast<float>(Validator::IsLowerArmOnDepth(m_depth, *m_converter, output, L)),
            static_cast<float>(Validator::IsLowerArmOnDepth(m_depth, *m_converter, output, R)),
            static_cast<float>(Validator::IsHeadOnDepth(m_depth, *m_converter, output)),
            static_cast<float>(Validator::IsHeadTooWide(m_depth, *m_converter, m_labels.data(), output)),
            Validator::ObservedPercentageOfLegs(output, m_labels.data(), m_depth, *m_converter, 3),
        };
        BodyParameters body = m_body;
        Validator validator;
        validator.ComputePoseRendererScore(output, body);
        for (int half = 0; half < 2; ++half) {
            const Box3D<float>& box = body.torsoModel.boxes[half];
            const Frame3D<float>& frame = body.torsoModel.boxFrames[half];
            values.insert(values.end(), {box.min.x, box.max.y, frame.m_origin.x, frame.m_origin.z});
        }
        // A history of the pose, its shoulders and hips shaking by `jitter` mm.
        for (int frame = 0; frame < 8; ++frame) {
            Pose shaken = pose;
            const Vector3D<float> offset(frame % 2 == 0 ? static_cast<float>(jitter) : 0.0f, 0, 0);
            for (Side side : {L, R}) {
                shaken.shoulder[side] = shaken.shoulder[side] + offset;
                shaken.hip[side] = shaken.hip[side] + offset;
            }
            PoseWithOrientations record;
            record.Update(shaken, PoseCandidateInfo());
            validator.PushRecord(record, Validator::ValidatorScores());
        }
        values.push_back(validator.ComputeMovementScores());
        return values;
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Pose stale = valid;
        test.invalidate(stale);
        Pose cleared = stale;
        test.clear(cleared);
        EXPECT_EQ(scores(cleared, 0), scores(stale, test.shake));
    }
}


// The legs' share of the user's pixels that the pose predicts, from the
// user's labels under eight points along the legs: each point counts where
// the label map holds the user's id, inside a one-pixel frame of the image.
TEST_F(ValidatorDepthTest, ObservedLegsCountTheUsersLabelsUnderTheLegPoints) {
    const struct {
        const char* name;
        int labelled;    // points whose pixel holds the id, in order
        uint16_t id;     // the id painted there
        int footRow;     // of both feet; -1: the left foot behind the camera
        int footColumn;  // of the left foot
        float expected;
    } cases[] = {
        {"no point on the user", 0, 3, 100, 70, 0},
        {"one point", 1, 3, 100, 70, 0.04f},
        {"four points", 4, 3, 100, 70, 0.04f + 0.16f * 3 / 7},
        {"all eight", 8, 3, 100, 70, 0.2f},
        {"another user's pixels", 8, 4, 100, 70, 0},
        {"feet on the last row", 8, 3, 119, 70, 0.04f + 0.16f * 5 / 7},
        {"left foot on the first column", 8, 3, 100, 0, 0.04f + 0.16f * 6 / 7},
        {"left foot on the last column", 8, 3, 100, 159, 0.04f + 0.16f * 6 / 7},
        // Its half-way point to the knee then has depth 0 as well.
        {"left foot behind the camera", 8, 3, -1, 70, 0.04f + 0.16f * 5 / 7},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Pose pose;
        pose.torsoValid = true;
        for (Side side : {L, R}) {
            const int x = side == L ? 70 : 90;
            pose.hip[side] = At(x, 50, 2500);
            pose.knee[side] = At(x, 76, 2500);
            pose.foot[side] = At(side == L ? test.footColumn : x, test.footRow < 0 ? 100 : test.footRow, 2500);
            pose.legValid[side] = true;
        }
        if (test.footRow < 0) {
            pose.foot[L] = pose.knee[L] * 2.0f - pose.foot[L];
            pose.foot[L].z = -pose.knee[L].z;
        }
        PoseWithOrientations output;
        output.Update(pose, PoseCandidateInfo());
        std::fill(m_labels.begin(), m_labels.end(), 0);
        int painted = 0;
        for (Side side : {L, R}) {
            const Vector3D<float> points[4] = {(pose.hip[side] + pose.knee[side]) / 2.0f, pose.knee[side],
                                               (pose.knee[side] + pose.foot[side]) / 2.0f, pose.foot[side]};
            for (const Vector3D<float>& point : points) {
                if (painted++ >= test.labelled || point.z <= 0) {
                    continue;
                }
                const Vector3D<float> pixel = m_converter->ProjectivePt(point);
                m_labels[static_cast<int>(pixel.y + 0.5f) * 160 + static_cast<int>(pixel.x + 0.5f)] = test.id;
            }
        }
        EXPECT_NEAR(test.expected,
                    Validator::ObservedPercentageOfLegs(output, m_labels.data(), m_depth, *m_converter, 3), 1e-6f);
    }
}

// A painted user, a torso block on two one-pixel legs that the sampling grid
// (step 6 at 2500 mm) runs down, with a bar above the hips widened to thin
// the legs' share of the samples (the samples of no part count too). The score compares the legs' share the
// labels predict (all eight points on the user: 0.2) with the share of
// samples nearest the legs: at least that share scores 1, half of it or
// less 0, the straight line between. Legs the labels do not show predict
// nothing and score 1.
TEST_F(ValidatorDepthTest, LegCoverageComparesTheLegsSeenWithTheLegSamples) {
    m_user.boundsPix[QQVGA] = Box2D<int>(Vector2D<int>(0, 10), Vector2D<int>(160, 110));
    DepthMapContainer level = m_session.Level(QQVGA);
    // Joints 100 mm behind the painted surface, as inside a body.
    Pose pose;
    pose.torsoValid = true;
    pose.shoulder[L] = At(66, 16, 2600);
    pose.shoulder[R] = At(90, 16, 2600);
    pose.head = At(78, 4, 2600);
    pose.headValid = true;
    for (Side side : {L, R}) {
        const int x = side == L ? 72 : 84;
        pose.hip[side] = At(x, 49, 2600);
        pose.knee[side] = At(x, 75, 2600);
        pose.foot[side] = At(x, 101, 2600);
        pose.legValid[side] = true;
    }
    pose.SetTorsoFromJoints(1);
    PoseWithOrientations output;
    output.Update(pose, PoseCandidateInfo());
    float confidence = 0;
    ASSERT_EQ(6, Validator::GetDownsample(output.GetTorsoCenter(confidence).z, m_body.height, QQVGA));
    const struct {
        const char* name;
        int bar;  // half-width of the bar, pixels either side of column 78
        bool legsLabelled;
        int samples;
        float score;
    } cases[] = {
        // 14 samples on the legs (two columns, rows 64 to 100).
        {"legs in proportion", 12, true, 53, 1},
        {"14 of 89", 30, true, 89, 2 - 0.2f * 89 / 14},
        {"14 of 125", 48, true, 125, 2 - 0.2f * 125 / 14},
        {"14 of 161: the share under 0.1", 66, true, 161, 0},
        {"legs not labelled", 66, false, 143, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::fill(m_labels.begin(), m_labels.end(), 0);
        std::fill(m_depth.WritableData(), m_depth.WritableData() + 160 * 120, 4500);
        for (int y = 10; y < 50; ++y) {
            const int half = y < 46 ? test.bar : 12;
            for (int x = std::max(0, 78 - half); x <= std::min(159, 78 + half); ++x) {
                Depth(x, y) = 2500;
                m_labels[y * 160 + x] = 3;
            }
        }
        for (int y = 50; y <= 101; ++y) {
            for (int x : {72, 84}) {
                Depth(x, y) = 2500;
                m_labels[y * 160 + x] = test.legsLabelled ? 3 : 0;
            }
        }
        Validator validator;
        validator.GeneratePointSamples(m_depth, level, m_user, m_labels.data(), output, m_body);
        validator.ComputePoseRendererScore(output, m_body);
        ASSERT_EQ(test.samples, validator.Samples().Size());
        // The samples on the leg pixels, and only those, are the legs', but
        // for the thighs' tops (rows 52 and 58) within the torso's box.
        for (int i = 0; i < validator.Samples().Size(); ++i) {
            const Vector3D<float> pixel = m_converter->ProjectivePt(validator.Samples()[i]);
            const BodyPart part = validator.SampleLabels()[i];
            EXPECT_EQ(pixel.y > 60, part == LULeg || part == RULeg) << pixel.x << ", " << pixel.y;
        }
        EXPECT_NEAR(test.score, validator.ComputeLegCoverageScore(output, m_labels.data(), m_depth, level, m_user),
                    1e-5f);
    }
    // Without samples there is nothing to compare.
    const Validator fresh;
    EXPECT_EQ(1, fresh.ComputeLegCoverageScore(output, m_labels.data(), m_depth, level, m_user));
}

// The lower arm is on depth when any of hand, elbow and their midpoint is,
// and counts as on depth when any of them cannot be tested.
TEST_F(ValidatorDepthTest, LowerArmOnDepth) {
    Pose pose;
    pose.torsoValid = true;
    pose.armValid[R] = true;
    pose.elbow[R] = At(60, 60, 2000);
    pose.hand[R] = At(100, 60, 2000);
    const int midpoint = 80;
    const struct {
        const char* name;
        int elbow, middle, hand;  // depth painted under each
        bool handBehindCamera;
        bool handOffImage;
        bool onDepth;
    } cases[] = {
        {"all three on depth", 2100, 2100, 2100, false, false, true},
        {"none on depth", 2400, 2400, 0, false, false, false},
        {"only the elbow", 2000, 2400, 2400, false, false, true},
        {"only the midpoint", 2400, 2300, 2400, false, false, true},
        {"only the hand", 2400, 2400, 1000, false, false, true},
        {"hand behind the camera", 2400, 2400, 2400, true, false, true},
        {"hand off the image", 2400, 2400, 2400, false, true, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Pose p = pose;
        if (test.handBehindCamera) {
            p.hand[R].z = -2000;
        }
        if (test.handOffImage) {
            p.hand[R] = At(200, 60, 2000);
        }
        Depth(60, 60) = static_cast<uint16_t>(test.elbow);
        Depth(midpoint, 60) = static_cast<uint16_t>(test.middle);
        Depth(100, 60) = static_cast<uint16_t>(test.hand);
        PoseWithOrientations output;
        output.Update(p, PoseCandidateInfo());
        EXPECT_EQ(test.onDepth, Validator::IsLowerArmOnDepth(m_depth, *m_converter, output, R));
        // The left arm, not valid, projects to no pixel in view.
        EXPECT_TRUE(Validator::IsLowerArmOnDepth(m_depth, *m_converter, output, L));
    }
}

// The user's pixels in the two columns just inside the image box's sides,
// each worth the torso depth's pixel size: touching the side of the view
// once they add up to more than half the body's height.
TEST_F(ValidatorDepthTest, UserTouchingTheSideOfTheView) {
    DepthMapContainer level = m_session.Level(QQVGA);
    level.imageBox = Box2D<int>(Vector2D<int>(1, 1), Vector2D<int>(159, 119));
    Pose pose;
    pose.SetTorso(Frame3D<float>(At(80, 60, 2500), Matrix3X3<float>::Identity()), 1);
    PoseWithOrientations output;
    output.Update(pose, PoseCandidateInfo());
    // Pixels of 2500 * k mm: the count that first exceeds 875 mm.
    const float pixelSize = 2500 * m_converter->m_fPixelSizeFactor;
    const int enough = static_cast<int>(875 / pixelSize) + 1;
    ASSERT_LT(enough, 100);
    const struct {
        const char* name;
        int column;
        int pixels;
        uint16_t id;
        bool touching;
    } cases[] = {
        {"left column, one pixel short", 3, enough - 1, 3, false},
        {"left column, enough", 3, enough, 3, true},
        {"right column, enough", 157, enough, 3, true},
        {"enough, one column inside", 4, enough, 3, false},
        {"enough, one column outside", 2, enough, 3, false},
        {"another user", 3, enough, 4, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::fill(m_labels.begin(), m_labels.end(), 0);
        for (int y = 10; y < 10 + test.pixels; ++y) {
            m_labels[y * 160 + test.column] = test.id;
        }
        EXPECT_EQ(test.touching, Validator::IsUserTouchingSideFOV(level, m_labels.data(), m_user, output, m_body));
    }
    // Half on each side adds up as well.
    std::fill(m_labels.begin(), m_labels.end(), 0);
    for (int y = 10; y < 10 + enough; ++y) {
        m_labels[y * 160 + (y % 2 == 0 ? 3 : 157)] = 3;
    }
    EXPECT_TRUE(Validator::IsUserTouchingSideFOV(level, m_labels.data(), m_user, output, m_body));
}

// At QVGA the columns are read with twice the converter's width per row and
// every second row, which leaves a label map of the level's size half way
// down the box: what lies past the map's end is never read.
TEST_F(ValidatorDepthTest, UserTouchingTheSideOfTheViewReadsWithinTheLabelMap) {
    DepthMapContainer level = m_session.Level(QVGA);
    ASSERT_EQ(320, level.converter->m_nXRes);
    ASSERT_EQ(240u, level.depthMap->YRes());
    level.imageBox = Box2D<int>(Vector2D<int>(1, 1), Vector2D<int>(319, 239));
    Pose pose;
    pose.SetTorso(Frame3D<float>(At(80, 60, 2500), Matrix3X3<float>::Identity()), 1);
    PoseWithOrientations output;
    output.Update(pose, PoseCandidateInfo());
    // The map, then as much again of the user's id behind it.
    const int cells = 320 * 240;
    std::vector<uint16_t> labels(2 * cells, 0);
    std::fill(labels.begin() + cells, labels.end(), 3);
    EXPECT_FALSE(Validator::IsUserTouchingSideFOV(level, labels.data(), m_user, output, m_body));
    // Both columns (1 + 4 and 319 - 4) as the doubled rows reach them within
    // the map: 60 rows each, 120 pixels of 2500 * k mm, over 875 mm.
    ASSERT_GT(120 * 2500 * level.converter->m_fPixelSizeFactor, 875);
    for (int y = 1; y * 640 + 315 < cells; y += 2) {
        labels[y * 640 + 5] = labels[y * 640 + 315] = 3;
    }
    EXPECT_TRUE(Validator::IsUserTouchingSideFOV(level, labels.data(), m_user, output, m_body));
}

}  // namespace validator_on_scene_test
