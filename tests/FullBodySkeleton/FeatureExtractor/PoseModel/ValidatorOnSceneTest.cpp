// The pose validator on rendered people with the sensor's effects on,
// through the skeleton test kit in truth mode: the renderer's users as
// labels, its exact poses as the validated poses, the true torso model in
// each person's body, the QQVGA level as the pipeline passes it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Validator.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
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
};

const char* const kScoreNames[7] = {"pose", "joints depth", "renderer", "depth", "movement", "sitting", "legs"};

void Scores(const Validator::ValidatorScores& s, float out[7]) {
    const float values[7] = {s.poseScore,     s.jointsDepthScore, s.rendererScore,   s.depthScore,
                             s.movementScore, s.sittingScore,     s.legCoverageScore};
    std::copy(values, values + 7, out);
}

// Validates person 0's true pose in every frame of the scene.
Figures Validate(const std::string& scene) {
    Figures figures;
    std::fill(figures.minimum, figures.minimum + 7, 1.0f);
    std::fill(figures.mean, figures.mean + 7, 0.0f);
    SessionOptions options;
    options.mode = LabelMode::kTruth;
    FrameSession session;
    EXPECT_TRUE(session.Open(scene, options)) << session.Error();
    Validator validator;
    const int frames = session.Renderer().FrameCount();
    for (int frame = 0; frame < frames && session.Next(); ++frame) {
        PersonFrame& person = session.Person(0);
        if (person.user == nullptr) {
            continue;
        }
        EXPECT_TRUE(session.MakeTrueTorsoModel(0));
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
        ++figures.frames;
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

// Decoys of the true pose on the standing person, frame by frame over three
// seeds: the left thigh raised backwards to horizontal and beyond gives pose
// score 0; the head moved 400 mm sideways, where the wall 1.9 m behind it
// shows, gives joints-depth score 0. The true pose scores 1 on both.
TEST(ValidatorOnSceneTest, DecoysOfTheTruePoseScoreZero) {
    for (int seed : {1, 2, 3}) {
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
            ASSERT_TRUE(session.MakeTrueTorsoModel(0));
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
    }
    uint16_t& Depth(int x, int y) { return m_depth.WritableData()[y * 160 + x]; }
    // The world point seen at pixel (x, y) at depth z.
    Vector3D<float> At(int x, int y, float z) const {
        return m_converter->WorldPt(Vector3D<float>(static_cast<float>(x), static_cast<float>(y), z));
    }

    FrameSession m_session;
    const WorldPointConverter<float>* m_converter = nullptr;
    xn::DepthMetaData m_depth;
    std::vector<uint16_t> m_labels;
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
    BodyParameters body;
    body.height = 1750;
    MotionModel motion;
    UserInfo user(body, motion, 3);
    user.boundsPix[QQVGA] = Box2D<int>(Vector2D<int>(60, 20), Vector2D<int>(100, 110));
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
        validator.GeneratePointSamples(m_depth, level, user, m_labels.data(), output, body);
        // Step 7 at QQVGA for a torso nearer than 2 m, 2 beyond 4 m: 2500 mm
        // gives round(7 - 5 * 0.25) = 6.
        EXPECT_EQ(6, Validator::GetDownsample(2500, body.height, QQVGA));
        EXPECT_EQ(7 * 15, validator.Samples().Size());
        EXPECT_EQ(test.score, validator.ComputePureDepthScores());
    }
}

// A 10 x 10 grid of samples on a torso wide enough to hold them all, some
// pushed 3 m behind it: with a valid head elsewhere those are outliers; with
// no valid limb or head they are not (no part is near enough to compare).
TEST_F(ValidatorDepthTest, RendererScoreFollowsTheOutlierShare) {
    BodyParameters body;
    body.height = 1750;
    MotionModel motion;
    UserInfo user(body, motion, 3);
    user.boundsPix[QQVGA] = Box2D<int>(Vector2D<int>(50, 30), Vector2D<int>(110, 90));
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
        validator.GeneratePointSamples(m_depth, level, user, m_labels.data(), output, body);
        ASSERT_EQ(100, validator.Samples().Size());
        EXPECT_FLOAT_EQ(test.score, validator.ComputePoseRendererScore(output, body));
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
    Pose pose;
    pose.headValid = true;
    pose.head = At(80, 40, 2500);
    PoseWithOrientations output;
    output.Update(pose, PoseCandidateInfo());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        for (int y = 30; y < 50; ++y) {
            for (int x = 0; x < 160; ++x) {
                const bool user = x >= 80 - test.half && x <= 80 + test.half;
                Depth(x, y) = static_cast<uint16_t>(user ? 2500 : test.background);
                m_labels[y * 160 + x] = user ? 3 : 0;
            }
        }
        EXPECT_EQ(test.tooWide, Validator::IsHeadTooWide(m_depth, *m_converter, m_labels.data(), output));
    }
    // A head off the image is never measured.
    PoseWithOrientations away = output;
    away.pose.head = At(400, 40, 2500);
    EXPECT_FALSE(Validator::IsHeadTooWide(m_depth, *m_converter, m_labels.data(), away));
}

}  // namespace validator_on_scene_test
