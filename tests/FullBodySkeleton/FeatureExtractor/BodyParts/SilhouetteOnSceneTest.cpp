// The hand filter and the medial axis on rendered people at the hand-filter
// level (160x120 of a 320x240 stream), the renderer's labels in truth mode,
// against the true joints and body parts, over several sensor seeds.

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/HandFilter.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/MedialAxis.h"
#include "SanitizerBuild.h"
#include "SilhouetteMeasures.h"
#include "SkeletonFrameSession.h"

namespace {

using skeleton_test_kit::FrameSession;
using skeleton_test_kit::SilhouetteCounts;
using skeleton_test_kit::SilhouetteTargets;
using skeleton_test_kit::SilhouetteTolerances;

// Floors of one scene over its frames, per sensor seed: shares of the
// counts (SilhouetteMeasures.h), -1 where the scene is not judged by one.
struct Floors {
    double arms;        // narrow arm pixels held away from the body, at least
    double legs;        // narrow leg pixels where the legs are apart, at least
    double trunk;       // narrow trunk pixels, at most
    double targets;     // targets with an extreme point within 100 mm, at least
    double tipTargets;  // the same for the full hand filter's tip points
    double feet;        // true feet with a detection within 150 mm and 20 degrees
    double footPrecision;  // detections that are such, at least
};

struct SceneCase {
    const char* name;
    // The person's lines of the scene file.
    const char* person;
    SilhouetteTargets targets;
    Floors floors;
};

// Hands are targets where they are extremities, the top of the head always;
// feet where the legs stand apart in full view. The narrow-line floors are
// 80 % of arms and legs and 10 % of the trunk where the rendered body allows
// it: a trunk seen from the side is narrower than the narrow-line share of
// the shoulder width, and the arms raised beside the head narrow the upper
// trunk. Extreme points are taken 2 pixels inside a line's end and merged
// with neighbours, while the true hand lies in the palm: a hand's point is
// often a little over 100 mm from it, and a sensor hole in a hand two pixels
// high cuts its line short of the tip.
const SceneCase kScenes[] = {
    {"arms out", "person height=1750\n  at 0 pos=0,2600 yaw=0\n  pose 0 tpose\n", {{true, true}, true, false},
     {0.8, -1, 0.1, 0.6, 0.2, -1, -1}},
    {"arms raised",
     "person height=1750\n  at 0 pos=0,2600 yaw=0\n  pose 0 stand left_arm=150,0,0,0 right_arm=150,0,0,0\n",
     {{true, true}, true, false}, {0.8, -1, 0.12, 0.35, 0.6, -1, -1}},
    {"calibration pose", "person height=1800\n  at 0 pos=0,2700 yaw=0\n  pose 0 psi\n", {{true, true}, true, false},
     {0.8, -1, 0.12, 0.85, 0.85, -1, -1}},
    {"wave away from the body",
     "person height=1750\n  at 0 pos=0,2500 yaw=0\n  pose 0 stand right_arm=60,0,0,90\n  wave 0..3 hand=right\n",
     {{false, true}, true, false}, {0.8, -1, 0.1, 0.6, 0.75, -1, -1}},
    {"standing with a gap between the legs",
     "person height=1750\n  at 0 pos=0,3200 yaw=0\n  pose 0 stand left_leg=10,0,0,0 right_leg=10,0,0,0\n",
     {{false, false}, true, true}, {-1, 0.8, 0.1, 0.3, 0.75, 0.5, 0.6}},
    {"walking past",
     "person height=1750\n  at 0 pos=900,3300 yaw=90\n  at 2 pos=-900,3300\n  pose 0 stand\n",
     {{false, false}, true, false}, {-1, 0.8, 0.35, 0.4, 0.6, -1, -1}},
};

constexpr int kFrames = 6;

std::string SceneText(const SceneCase& scene, int seed) {
    return "camera resolution=320x240 elevation=1000\nsensor seed=" + std::to_string(seed) + "\nframes count=" +
           std::to_string(kFrames) + "\nwall z=4500\n" + scene.person;
}

struct SceneResult {
    SilhouetteCounts axis;
    // The full hand filter's tip points, as extreme points.
    SilhouetteCounts tips;
};

// Every frame of the scene: the narrow-line map and the medial axis of the
// person, and the full hand filter.
SceneResult RunScene(const SceneCase& scene, int seed) {
    SceneResult result;
    FrameSession session;
    skeleton_test_kit::SessionOptions options;
    EXPECT_TRUE(session.Open(SceneText(scene, seed), options)) << session.Error();
    const Resolution level = session.HandFilterLevel();
    HandFilter narrow(session.EdgeDistances());
    HandFilter full(session.EdgeDistances());
    MedialAxis axis(session.EdgeDistances());
    const SilhouetteTolerances tolerances;
    for (int frame = 0; frame < kFrames && session.Next(); ++frame) {
        const skeleton_test_kit::PersonFrame& person = session.Person(0);
        if (person.user == nullptr) {
            ADD_FAILURE() << "no user in frame " << frame;
            continue;
        }
        const DepthMapContainer& container = session.Level(level);
        narrow.Run(container, *person.user, false);
        skeleton_test_kit::CountNarrowLines(session, 0, level, narrow.narrowLinesMap, result.axis);

        axis.Run(container, *person.user);
        Array<ExtremePointInfo> points;
        axis.GetExtremePoints(points);
        skeleton_test_kit::CountExtremes(session, 0, level, points, scene.targets, tolerances, result.axis);
        skeleton_test_kit::CountFeet(session, 0, axis.footDetections, scene.targets, tolerances, result.axis);

        full.Run(container, *person.user, true);
        Array<ExtremePointInfo> tips;
        full.GetExtremePoints(tips);
        skeleton_test_kit::CountExtremes(session, 0, level, tips, scene.targets, tolerances, result.tips);
    }
    return result;
}

void Print(const char* name, int seed, const SceneResult& r) {
    const SilhouetteCounts& a = r.axis;
    std::printf("%-40s seed %d: arms %d/%d legs %d/%d torso %d/%d extremes %d/%d targets %d/%d feet %d/%d "
                "true feet %d/%d; tips %d/%d targets %d/%d\n",
                name, seed, a.armMarked, a.armPixels, a.legMarked, a.legPixels, a.torsoMarked, a.torsoPixels,
                a.extremesNearTruth, a.extremes, a.targetsFound, a.targets, a.feetNearTruth, a.feet, a.trueFeetFound,
                a.trueFeet, r.tips.extremesNearTruth, r.tips.extremes, r.tips.targetsFound, r.tips.targets);
}

// The parameter is the sensor's seed.
class SilhouetteOnSceneTest : public ::testing::TestWithParam<int> {};

TEST_P(SilhouetteOnSceneTest, NarrowLinesExtremePointsAndFeet) {
    for (const SceneCase& scene : kScenes) {
        SCOPED_TRACE(scene.name);
        const SceneResult r = RunScene(scene, GetParam());
        Print(scene.name, GetParam(), r);
        const SilhouetteCounts& a = r.axis;
        const Floors& f = scene.floors;
        if (f.arms >= 0) {
            ASSERT_GT(a.armPixels, 0);
            EXPECT_GE(SilhouetteCounts::Share(a.armMarked, a.armPixels), f.arms);
        }
        if (f.legs >= 0) {
            ASSERT_GT(a.legPixels, 0);
            EXPECT_GE(SilhouetteCounts::Share(a.legMarked, a.legPixels), f.legs);
        }
        EXPECT_LE(SilhouetteCounts::Share(a.torsoMarked, a.torsoPixels), f.trunk);
        ASSERT_GT(a.targets, 0);
        EXPECT_GE(SilhouetteCounts::Share(a.targetsFound, a.targets), f.targets);
        EXPECT_GE(SilhouetteCounts::Share(r.tips.targetsFound, r.tips.targets), f.tipTargets);
        if (f.feet >= 0) {
            ASSERT_GT(a.trueFeet, 0);
            EXPECT_GE(SilhouetteCounts::Share(a.trueFeetFound, a.trueFeet), f.feet);
            EXPECT_GE(SilhouetteCounts::Share(a.feetNearTruth, a.feet), f.footPrecision);
        }
    }
}

// Each seed stands on its own: under a sanitizer the first alone.
INSTANTIATE_TEST_SUITE_P(SensorSeeds, SilhouetteOnSceneTest,
                         ::testing::ValuesIn(vela_test::SensorSeeds({1, 2, 3})));

}  // namespace

#endif
