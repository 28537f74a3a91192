// Pose scoring, the windowed optimizer and the state machine on rendered
// scenes with the sensor's effects on, through the skeleton test kit in
// truth mode: the renderer's users as labels, its exact poses as the true
// poses, the true torso model in each person's body.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseGeometry.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseScoring.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/WindowedPoseOptimizer.h"
#include "SanitizerBuild.h"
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

// The share of frames in which the true pose must score strictly lower than
// each decoy: 95 % where the scoring can tell them apart; below that the
// measured floor of this table, for a reason the scoring itself gives
// (checked against a float reference of the body distance):
// - arms swapped: the lower arms stay where they are as a set and the
//   upper arms keep their ends; lying across the chest, the swapped upper
//   arms' cylinders take in torso points that the torso model leaves a few
//   millimetres off, which pays for the arm points they lose (waving: about
//   -90 mm^2 from torso points against +0 from arm points). The image
//   likelihood is only reported: the occluder rule makes arms lying across
//   the torso cheap;
// - the torso alone moved (limbs left in place): the image likelihood
//   samples only the limbs, whose moved shoulder and hip ends still project
//   onto the person, in front of them, where the occluder rule charges the
//   distance to the decoy's own moved torso, about nothing;
// - the shin mirrored about the thigh moves the foot forward: the body has
//   no foot, and the forward shin reaches the shoe's points that the true
//   shin, ending at the ankle, leaves far (the flipped knee, which keeps
//   hip and foot, is the knee decoy with the full bar).
struct Floors {
    double point;
    double image;  // < 0: only reported
};
const Floors kFloors[kScoringDecoyKinds] = {{0.95, 0.95}, {0.95, 0.95}, {0.76, -1},  {0.95, 0.95},
                                            {0.95, 0.95}, {0.95, 0.44}, {0.43, 0.43}};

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
        std::printf("%-20s frames %3d: true pose lower point distance %.1f %%, lower image likelihood %.1f %%\n",
                    name, tally.frames[k], 100 * pointRate, 100 * imageRate);
        EXPECT_GE(pointRate, kFloors[k].point) << name;
        if (kFloors[k].image >= 0) {
            EXPECT_GE(imageRate, kFloors[k].image) << name;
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
// the hysteresis allows. Each seed on its own: under a sanitizer the first
// alone.
TEST(PoseScoringOnSceneTest, FacingStateFollowsATurningPerson) {
    for (int seed : vela_test::SensorSeeds({2, 9})) {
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
// end. Each seed on its own: under a sanitizer the first alone.
TEST(PoseScoringOnSceneTest, HeadLeavesTheTopOfTheImage) {
    for (int seed : vela_test::SensorSeeds({4, 13})) {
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

// The body distance in floats from the pose's float joints and radii: the
// smallest over torso (the fixed-point grid distance), head sphere and limb
// segments of squared distance less squared radius, raised to 0.
float SegmentDistanceSquared(const Vector3D<float>& a, const Vector3D<float>& b, const Vector3D<float>& p) {
    const Vector3D<float> ab = b - a;
    const float length2 = ab.Dot(ab);
    const float t = length2 > 0 ? std::max(0.0f, std::min(1.0f, (p - a).Dot(ab) / length2)) : 0.0f;
    return (p - (a + ab * t)).MagnitudeSquared();
}

double ReferenceBodyDistance(const Pose& pose, const BodyParameters& body, const Vector3D<int>& at) {
    const Vector3D<float> p(static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.z));
    double best = PoseGeometry::GetTorsoDistanceSquared_FP(pose, body, at);
    best = std::min<double>(best, (p - pose.head).MagnitudeSquared() - body.halfHeadHeightSquared);
    const auto joint = [&pose](int row, Side side) { return pose.Joint(static_cast<Pose::Row>(row), side); };
    const int limbs[2][3] = {{kShoulderRow, kElbowRow, kHandRow}, {kHipRow, kKneeRow, kFootRow}};
    for (Side side : {L, R}) {
        for (int limb = 0; limb < 2; ++limb) {
            const int* rows = limbs[limb];
            for (int segment = 0; segment < 2; ++segment) {
                best = std::min<double>(best, SegmentDistanceSquared(joint(rows[segment], side),
                                                                     joint(rows[segment + 1], side), p) -
                                                  body.limbRadiusSquared[2 * limb + segment]);
            }
        }
    }
    return std::max(0.0, best);
}

// The point-sample distance of the true pose and each decoy agrees with a
// float reference on rendered people, so that the rates above measure the
// scoring and not its arithmetic. The joints' rounding to millimetres moves
// a squared distance less its radius by about twice the radius.
TEST(PoseScoringOnSceneTest, PointDistanceAgreesWithAFloatReference) {
    const char* scenes[] = {kStanding, kWaving, kWalking};
    double worst = 0;
    for (const char* people : scenes) {
        FrameSession session;
        ASSERT_TRUE(session.Open(Scene(5, people), TruthMode())) << session.Error();
        PersonFrame& person = session.Person(0);
        const PoseScoring scoring(person.body, nullptr);
        const int frames = session.Renderer().FrameCount();
        for (int frame = 0; frame < frames && session.Next(); ++frame) {
            if (frame % 5 != 0) {
                continue;
            }
            ASSERT_TRUE(session.MakeTrueTorsoModel(0));
            const Array<Vector3D<int>> points = PersonPointSamples(session, 0);
            const Pose truth = session.TruePose(0);
            std::vector<Pose> poses = {truth};
            for (const ScoringDecoy& decoy : ScoringDecoys(truth, person.body)) {
                poses.push_back(decoy.pose);
            }
            for (const Pose& pose : poses) {
                double reference = 0;
                for (int i = 0; i < points.Size(); ++i) {
                    reference += ReferenceBodyDistance(pose, person.body, points[i]);
                }
                reference /= points.Size();
                PoseScoring::Info info;
                const int measured = scoring.GetDistanceSquared_IntFP(pose, points, info);
                worst = std::max(worst, std::fabs(measured - reference));
                EXPECT_NEAR(reference, measured, 40.0) << "frame " << frame;
            }
        }
    }
    std::printf("point distance against the float reference: worst %.1f mm^2\n", worst);
}

// The segment fit of single points (a segment from a point to itself
// scores ten equal samples) against a float reference: the float
// projection rounded to a pixel, the dilated map's depth, and the penalty
// of the sample's depth against it, an occluder's through the float body
// distance of its world point. The points are the ten samples of every limb
// segment of the true pose and its decoys, leaving out those that lie
// within a tenth of a pixel of a rounding tie.
TEST(PoseScoringOnSceneTest, SegmentFitAgreesWithAFloatReference) {
    const char* scenes[] = {kStanding, kWaving, kWalking};
    int samples = 0;
    int agreeing = 0;
    for (const char* people : scenes) {
        FrameSession session;
        ASSERT_TRUE(session.Open(Scene(5, people), TruthMode())) << session.Error();
        PersonFrame& person = session.Person(0);
        PoseScoring scoring(person.body, nullptr);
        const int frames = session.Renderer().FrameCount();
        for (int frame = 0; frame < frames && session.Next(); ++frame) {
            if (frame % 5 != 0) {
                continue;
            }
            ASSERT_TRUE(session.MakeTrueTorsoModel(0));
            const DepthMapContainer& level = session.Level(session.Containers().dilatedRes);
            ASSERT_TRUE(level.dilatedDepthMap != nullptr && level.converter != nullptr);
            const xn::DepthMetaData& map = *level.dilatedDepthMap;
            const Pose truth = session.TruePose(0);
            std::vector<Pose> poses = {truth};
            for (const ScoringDecoy& decoy : ScoringDecoys(truth, person.body)) {
                poses.push_back(decoy.pose);
            }
            for (const Pose& pose : poses) {
                for (Side side : {L, R}) {
                    const Vector3D<int> ends[4][2] = {{pose.shoulderFP[side], pose.elbowFP[side]},
                                                      {pose.elbowFP[side], pose.handFP[side]},
                                                      {pose.hipFP[side], pose.kneeFP[side]},
                                                      {pose.kneeFP[side], pose.footFP[side]}};
                    for (const auto& segment : ends) {
                        for (int i = 0; i < 10; ++i) {
                            const int t = 1024 * i / 9;
                            const Vector3D<int> a = segment[0];
                            const Vector3D<int> d = segment[1] - a;
                            const Vector3D<int> q(a.x + ((d.x * t + 512) >> 10), a.y + ((d.y * t + 512) >> 10),
                                                  a.z + ((d.z * t + 512) >> 10));
                            const Vector3D<float> world(static_cast<float>(q.x), static_cast<float>(q.y),
                                                        static_cast<float>(q.z));
                            const Vector3D<float> projected = level.converter->ProjectivePt(world);
                            const int x = static_cast<int>(std::floor(projected.x + 0.5f));
                            const int y = static_cast<int>(std::floor(projected.y + 0.5f));
                            // Rounding ties between the float and the
                            // fixed-point projection.
                            const auto nearTie = [](float v) { return std::fabs(v - std::floor(v) - 0.5f) < 0.1f; };
                            if (q.z <= 0 || x < 0 || y < 0 || x >= map.XRes() || y >= map.YRes() ||
                                nearTie(projected.x) || nearTie(projected.y)) {
                                continue;
                            }
                            const double h = map.Data()[y * map.XRes() + x];
                            double expected = 500;
                            // An occluder's body distance, the square root
                            // of a squared distance less a squared radius,
                            // moves by several mm near the surface when
                            // its world point moves by one.
                            double tolerance = 0.0;
                            if (h >= q.z) {
                                expected = std::floor((h - q.z) * (h - q.z) / 50);
                            } else if (h > 0) {
                                const Vector3D<float> observed = level.converter->WorldPt(
                                    Vector3D<float>(static_cast<float>(x), static_cast<float>(y), static_cast<float>(h)));
                                const Vector3D<int> at(static_cast<int>(std::lround(observed.x)),
                                                       static_cast<int>(std::lround(observed.y)), static_cast<int>(h));
                                expected = std::min(q.z - h, std::sqrt(ReferenceBodyDistance(pose, person.body, at)));
                                tolerance = 12.0;
                            }
                            PoseScoring::Info info;
                            int count = 0;
                            const int total =
                                scoring.SegmentFitProbability(level, pose, Segment3DFP(q, q), true, LUArm, info, count);
                            ASSERT_EQ(10, count);
                            ++samples;
                            agreeing += std::fabs(total / 10.0 - expected) <= std::max({2.0, 0.02 * expected, tolerance});
                        }
                    }
                }
            }
        }
    }
    std::printf("segment fit against the float reference: %d of %d samples agree\n", agreeing, samples);
    ASSERT_GT(samples, 1000);
    EXPECT_GE(agreeing, 0.99 * samples);
}

}  // namespace scoring_on_scene_test
