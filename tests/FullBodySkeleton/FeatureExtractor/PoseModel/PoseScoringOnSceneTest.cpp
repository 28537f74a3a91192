// Pose scoring, the windowed optimizer and the state machine on rendered
// scenes with the sensor's effects on, through the skeleton test kit in
// truth mode: the renderer's users as labels, its exact poses as the true
// poses, the true torso model in each person's body.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseScoring.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/WindowedPoseOptimizer.h"
#include "ScoringDecoys.h"
#include "SkeletonFrameSession.h"
#include "SkeletonTruth.h"

namespace scoring_on_scene_test {

using namespace skeleton_test_kit;

std::string Scene(int seed, const std::string& people) {
    return "camera resolution=320x240 elevation=1200\nsensor seed=" + std::to_string(seed) + "\n" + people;
}

const char* const kStanding =
    "frames count=16 fps=15\nwall z=4500\nperson height=1750\n  at 0 pos=100,2600 yaw=10\n"
    "  pose 0 stand left_arm=30,20,0,40 right_arm=20,40,0,60\n";
const char* const kWaving =
    "frames count=16 fps=15\nwall z=4000\nperson height=1650\n  at 0 pos=200,2400\n  pose 0 stand\n"
    "  wave 0..2 hand=right amplitude=150 period=0.8\n";
// Toward the camera, facing it: every limb in view.
const char* const kWalking =
    "frames count=16 fps=15\nwall z=5000\nperson height=1750 walk=on\n"
    "  at 0 pos=100,3600 yaw=0\n  at 1.1 pos=0,2700 yaw=0\n  pose 0 stand\n";

SessionOptions TruthMode() {
    SessionOptions options;
    options.mode = LabelMode::kTruth;
    return options;
}

// The bars the true pose must clear against each decoy in 95 % of the
// frames; where a bar is off the rate is only reported:
// - arms swapped: the arms then lie across the torso, where the occluder
//   rule of the segment fit makes them cheap, and the torso's points lie
//   near them;
// - the torso moved sideways: the limbs keep their places and the moved
//   shoulders and hips still project onto the body, which is cheap for the
//   segment fit;
// - the knee bent the wrong way: the body has no foot, and the shin turned
//   forward reaches the shoe's points that the true shin, ending at the
//   ankle, leaves far.
struct Bars {
    bool point;
    bool image;
};
const Bars kBars[kScoringDecoyKinds] = {{true, true}, {true, true}, {false, false}, {true, false}, {false, false}};

struct Candidate {
    Pose pose;
    int kind;  // -1 the truth, else the decoy
    int imageLikelihood;
    int pointDistance;
    float frameScore;
};

struct Tally {
    int frames[kScoringDecoyKinds] = {};
    int pointWins[kScoringDecoyKinds] = {};
    int imageWins[kScoringDecoyKinds] = {};
    int optimizerTrue = 0;
    int singleFrameTrue = 0;
    int optimizerFrames = 0;
};

// The frame score as the feature extractor forms it from the two data
// terms: the model log and the depth log.
float FrameScore(const PoseScoring& scoring, int imageLikelihood, int pointDistance) {
    const float m = static_cast<float>(imageLikelihood);
    const float sigmaM = scoring.modelSampleAvgDistanceStdDev;
    const float modelLog = -(m * m) / (2 * sigmaM * sigmaM);
    const int sigmaD2 = static_cast<int>(2 * scoring.depthSampleAvgDistanceStdDev * scoring.depthSampleAvgDistanceStdDev);
    const int64_t capped = std::min(pointDistance, 524288);
    const int64_t cost = (capped * 1024 + sigmaD2 / 2) / sigmaD2;
    return modelLog - static_cast<float>(cost) / 1024.0f;
}

void RunScene(const char* name, const std::string& people, int seed, Tally& tally) {
    SCOPED_TRACE(std::string(name) + " seed " + std::to_string(seed));
    FrameSession session;
    ASSERT_TRUE(session.Open(Scene(seed, people), TruthMode())) << session.Error();
    const int frames = session.Renderer().FrameCount();
    std::mt19937 noise(static_cast<unsigned>(seed * 7919 + frames));
    // About the gap between the true pose's frame score and its decoys'.
    std::normal_distribution<float> gaussian(0.0f, 0.3f);
    PersonFrame& person = session.Person(0);
    PoseScoring scoring(person.body, nullptr);
    WindowedPoseOptimizer optimizer(scoring);
    ASSERT_TRUE(optimizer.Initialize(5, 5));
    for (int frame = 0; frame < frames && session.Next(); ++frame) {
        ASSERT_TRUE(session.MakeTrueTorsoModel(0));
        const DepthMapContainer& dilated = session.Level(session.Containers().dilatedRes);
        const Array<Vector3D<int>> points = PersonPointSamples(session, 0);
        ASSERT_GT(points.Size(), 100);
        std::vector<Candidate> candidates;
        const Pose truth = session.TruePose(0);
        candidates.push_back({truth, -1, 0, 0, 0});
        for (const ScoringDecoy& decoy : ScoringDecoys(truth, person.body)) {
            candidates.push_back({decoy.pose, decoy.kind, 0, 0, 0});
        }
        PoseScoring::Info info;
        for (Candidate& c : candidates) {
            c.imageLikelihood = scoring.ImageLikelihood(dilated, c.pose, info);
            c.pointDistance = scoring.GetDistanceSquared_IntFP(c.pose, points, info);
            c.frameScore = FrameScore(scoring, c.imageLikelihood, c.pointDistance) + gaussian(noise);
        }
        for (size_t i = 1; i < candidates.size(); ++i) {
            const Candidate& d = candidates[i];
            ++tally.frames[d.kind];
            tally.pointWins[d.kind] += candidates[0].pointDistance < d.pointDistance;
            tally.imageWins[d.kind] += candidates[0].imageLikelihood < d.imageLikelihood;
        }
        // The owner's ranking, the window's capacity of them, its choice.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.frameScore > b.frameScore; });
        optimizer.AdvanceFrame();
        const int count = std::min(static_cast<int>(candidates.size()), optimizer.MaxPosesPerFrame());
        for (int i = 0; i < count; ++i) {
            optimizer.AddPose(candidates[static_cast<size_t>(i)].pose, candidates[static_cast<size_t>(i)].frameScore);
        }
        float best = 0;
        const int chosen = optimizer.ComputeOptimalTrajectory(best);
        ASSERT_GE(chosen, 0);
        optimizer.StoreSelection(chosen, 0);
        ++tally.optimizerFrames;
        tally.optimizerTrue += candidates[static_cast<size_t>(chosen)].kind == -1;
        tally.singleFrameTrue += candidates[0].kind == -1;
    }
}

TEST(PoseScoringOnSceneTest, TruePoseScoresBetterThanItsDecoys) {
    Tally tally;
    const char* names[] = {"standing", "waving", "walking"};
    const char* scenes[] = {kStanding, kWaving, kWalking};
    for (int s = 0; s < 3; ++s) {
        for (int seed : {3, 11}) {
            RunScene(names[s], scenes[s], seed, tally);
        }
    }
    for (int k = 0; k < kScoringDecoyKinds; ++k) {
        const char* name = ScoringDecoyName(k);
        ASSERT_GT(tally.frames[k], 0) << name;
        const double pointRate = static_cast<double>(tally.pointWins[k]) / tally.frames[k];
        const double imageRate = static_cast<double>(tally.imageWins[k]) / tally.frames[k];
        std::printf("%-16s frames %3d: true pose lower point distance %.1f %%, lower image likelihood %.1f %%\n",
                    name, tally.frames[k], 100 * pointRate, 100 * imageRate);
        if (kBars[k].point) {
            EXPECT_GE(pointRate, 0.95) << name;
        }
        if (kBars[k].image) {
            EXPECT_GE(imageRate, 0.95) << name;
        }
    }
    const double optimizerRate = static_cast<double>(tally.optimizerTrue) / tally.optimizerFrames;
    const double singleRate = static_cast<double>(tally.singleFrameTrue) / tally.optimizerFrames;
    std::printf("true pose chosen over %d frames: windowed optimizer %.1f %%, single-frame best %.1f %%\n",
                tally.optimizerFrames, 100 * optimizerRate, 100 * singleRate);
    EXPECT_GT(tally.optimizerTrue, tally.singleFrameTrue);
}

// A person turning on the spot, half round and back: the facing state goes
// through the turned state to facing away and back, each change at a yaw
// the hysteresis allows.
TEST(PoseScoringOnSceneTest, FacingStateFollowsATurningPerson) {
    for (int seed : {2, 9}) {
        FrameSession session;
        ASSERT_TRUE(session.Open(Scene(seed,
                                       "frames count=41 fps=10\nwall z=4500\nperson height=1750\n"
                                       "  at 0 pos=0,2600 yaw=0\n  at 0.2 yaw=0\n  at 1.9 yaw=180\n"
                                       "  at 2.1 yaw=180\n  at 3.8 yaw=0\n  pose 0 stand\n"),
                                 TruthMode()))
            << session.Error();
        PoseTrackerState state;
        std::vector<int> visited;
        const int frames = session.Renderer().FrameCount();
        for (int frame = 0; frame < frames && session.Next(); ++frame) {
            const Pose pose = session.TruePose(0);
            const int before = state.facingDirection;
            const float yaw = PoseTrackerState::Yaw(pose);
            state.UpdateFacingState(pose);
            const int after = state.facingDirection;
            if (after != before) {
                SCOPED_TRACE("yaw " + std::to_string(yaw) + ": " + std::to_string(before) + " to " +
                             std::to_string(after));
                if (before == 0) {
                    EXPECT_GT(std::fabs(yaw), 60.0f);
                } else if (after == 0) {
                    EXPECT_LT(std::fabs(yaw), 30.0f);
                } else if (after == 3) {
                    EXPECT_GT(std::fabs(yaw), 150.0f);
                } else {
                    EXPECT_LT(std::fabs(yaw), 120.0f);
                }
            }
            if (visited.empty() || visited.back() != after) {
                visited.push_back(after);
            }
        }
        ASSERT_EQ(5u, visited.size()) << "seed " << seed;
        EXPECT_EQ(0, visited[0]);
        EXPECT_TRUE(visited[1] == 1 || visited[1] == 2);
        EXPECT_EQ(3, visited[2]);
        EXPECT_EQ(visited[1], visited[3]);
        EXPECT_EQ(0, visited[4]);
    }
}

// A person walking toward the camera until the head leaves the top of the
// image: the flag is clear while the head is in the image and set at the
// end.
TEST(PoseScoringOnSceneTest, HeadLeavesTheTopOfTheImage) {
    for (int seed : {4, 13}) {
        FrameSession session;
        ASSERT_TRUE(session.Open(Scene(seed,
                                       "frames count=30 fps=10\nwall z=4500\nperson height=1850 walk=on\n"
                                       "  at 0 pos=0,3400 yaw=0\n  at 2.6 pos=0,900 yaw=0\n  pose 0 stand\n"),
                                 TruthMode()))
            << session.Error();
        StateMachine machine;
        Array<HeadCandidate> heads;
        std::vector<bool> flags;
        const int frames = session.Renderer().FrameCount();
        for (int frame = 0; frame < frames && session.Next(); ++frame) {
            PersonFrame& person = session.Person(0);
            ASSERT_NE(nullptr, person.user);
            machine.UpdateStatesBeforeFrame(true, session.TruePose(0), session.Containers(), *person.user,
                                            person.body, heads);
            flags.push_back(machine.headOutOfFrame);
        }
        ASSERT_GE(flags.size(), 20u);
        EXPECT_FALSE(flags.front()) << "seed " << seed;
        EXPECT_TRUE(flags.back()) << "seed " << seed;
        // Once set, it stays while the person comes closer.
        const auto first = std::find(flags.begin(), flags.end(), true);
        EXPECT_TRUE(std::all_of(first, flags.end(), [](bool f) { return f; })) << "seed " << seed;
    }
}

}  // namespace scoring_on_scene_test
