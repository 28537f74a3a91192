// The pose validator on rendered people with the sensor's effects on,
// through the skeleton test kit in truth mode: the renderer's users as
// labels, its exact poses as the validated poses, the true torso model in
// each person's body, the QQVGA level as the pipeline passes it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Validator.h"
#include "SkeletonFrameSession.h"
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

}  // namespace validator_on_scene_test
