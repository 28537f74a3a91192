// The crossed-legs detector on rendered people, in truth mode at QQVGA
// (the renderer's users and body parts, the sensor's depth with its
// effects), with the legs and the torso frame of the true joints, over
// several sensor seeds.

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/CrossedLegsDetector.h"
#include "SanitizerBuild.h"
#include "SkeletonFrameSession.h"
#include "SkeletonTruth.h"
#include "TrueSegmentation.h"

namespace {

using skeleton_test::TrueSegmentation;
using skeleton_test_kit::PoseJoints;

struct Verdicts {
    int verdict[2] = {-1, -1};
    bool hipOnOwnPart[2] = {false, false};
};

// The detector on the person's true legs, or with knees and feet of the
// two sides exchanged (hips kept).
Verdicts Detect(const skeleton_test_kit::FrameSession& session, bool exchanged, bool hipCheck) {
    const PoseJoints joints = session.TrueJoints(0);
    Vector3D<float> hips[2];
    Vector3D<float> knees[2];
    Vector3D<float> feet[2];
    for (Side side : {L, R}) {
        const Side leg = exchanged ? static_cast<Side>(1 - side) : side;
        hips[side] = joints.At(skeleton_test_kit::kHipRow, side);
        knees[side] = joints.At(skeleton_test_kit::kKneeRow, leg);
        feet[side] = joints.At(skeleton_test_kit::kFootRow, leg);
    }
    const TrueSegmentation segmentation(session.TrueParts(QQVGA), QQVGA);
    CrossedLegsDetector detector;
    Verdicts result;
    detector.Run3(session.Containers(), *session.Person(0).user, segmentation, joints.torso, hips, knees, feet,
                  hipCheck, result.verdict);
    for (int i = 0; i < 2; ++i) {
        result.hipOnOwnPart[i] = detector.hipInfo[i].onOwnPart;
    }
    return result;
}

TEST(CrossedLegsOnSceneTest, LegsApartExchangedAndTurned) {
    struct Case {
        const char* what;
        int yaw;
        bool exchanged;
        bool hipCheck;
        // -1: any verdict.
        int expected[2];
        bool hipsWellPlaced;
    };
    const Case cases[] = {
        {"facing, legs apart", 0, false, true, {0, 0}, true},
        {"knees and feet exchanged", 0, true, true, {1, 1}, true},
        // No normal-order verdict: the hips never count as placed.
        {"turned 70 degrees", 70, false, true, {-1, -1}, false},
        {"facing, no hip check", 0, false, false, {0, 0}, false},
    };
    for (const Case& c : cases) {
        // Each seed on its own: under a sanitizer the first alone.
        for (int seed : vela_test::SensorSeeds({1, 2, 3})) {
            char scene[512];
            std::snprintf(scene, sizeof(scene),
                          "camera resolution=320x240 elevation=1000\nframes count=3 fps=30\nsensor seed=%d\n"
                          "wall z=4500\nperson height=1750\n  at 0 pos=0,2600 yaw=%d\n"
                          "  pose 0 stand left_leg=14,0,0,0 right_leg=14,0,0,0\n",
                          seed, c.yaw);
            SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
            skeleton_test_kit::FrameSession session;
            ASSERT_TRUE(session.Open(scene, skeleton_test_kit::SessionOptions())) << session.Error();
            int frames = 0;
            // The camera starts the scene over after its last frame.
            while (session.Next() && session.SceneFrame() < 3) {
                ASSERT_NE(nullptr, session.Person(0).user);
                const Verdicts v = Detect(session, c.exchanged, c.hipCheck);
                for (int i = 0; i < 2; ++i) {
                    if (c.expected[i] >= 0) {
                        EXPECT_EQ(c.expected[i], v.verdict[i]) << "leg " << i;
                    }
                    EXPECT_EQ(c.hipsWellPlaced, v.hipOnOwnPart[i]) << "leg " << i;
                }
                ++frames;
            }
            EXPECT_GE(frames, 2);
        }
    }
}

}  // namespace

#endif  // VELA_SKELETON_ON_CAMERA
