// The torso detector on rendered people, against the renderer's body parts.

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/HandFilter.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoDetector.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseWithOrientations.h"
#include "SkeletonFrameSession.h"
#include "TempDir.h"

namespace {

constexpr int kFrames = 4;

struct PoseScene {
    const char* name;
    const char* person;
};

const PoseScene kScenes[] = {
    {"calibration pose", "person height=1750\n  at 0 pos=0,3000 yaw=0\n  pose 0 psi\n"},
    {"arms hanging", "person height=1750 girth=1.3\n  at 0 pos=0,2800 yaw=0\n  pose 0 stand\n"},
    {"arms out", "person height=1650\n  at 0 pos=300,2600 yaw=20\n  pose 0 tpose\n"},
};

// The frames of a scene from `first` on, stopping at its frame count: the
// hand filter's narrow lines at its level, then a detector over them handed
// to check (frames without the person's user are skipped).
template <typename Check>
void ForEachSceneFrame(const std::string& text, int frames, int first, skeleton_test_kit::LabelMode mode,
                       Check&& check) {
    skeleton_test_kit::FrameSession session;
    skeleton_test_kit::SessionOptions options;
    options.mode = mode;
    ASSERT_TRUE(session.Open(text, options)) << session.Error();
    const Resolution level = session.HandFilterLevel();
    HandFilter filter(session.EdgeDistances());
    while (session.Next()) {
        const int frame = session.SceneFrame();
        const skeleton_test_kit::PersonFrame& user = session.Person(0);
        if (frame >= first && user.user != nullptr) {
            const DepthMapContainer& container = session.Level(level);
            filter.Run(container, *user.user, false);
            TorsoDetector detector(user.body, filter);
            check(session, session.TrueParts(level), container, user, detector, frame);
        }
        if (frame + 1 >= frames) {
            break;
        }
    }
}

// kFrames frames of the person's scene at the seed, the person in view from
// the first frame and labelled from the truth (the session's first frame
// is the scene's second, so the scene has one frame more).
template <typename Check>
void ForEachFrame(const char* person, int seed, Check&& check) {
    const std::string text = "camera resolution=320x240 elevation=1000\nsensor seed=" + std::to_string(seed) +
                             "\nframes count=" + std::to_string(kFrames + 1) + "\nwall z=4500\n" + person;
    int seen = 0;
    ForEachSceneFrame(text, kFrames + 1, 0, skeleton_test_kit::LabelMode::kTruth,
                      [&](const skeleton_test_kit::FrameSession& session, const xn::SceneMetaData& parts,
                          const DepthMapContainer& container, const skeleton_test_kit::PersonFrame& user,
                          TorsoDetector& detector, int frame) {
                          ++seen;
                          check(session, parts, container, user, detector, frame);
                      });
    EXPECT_EQ(seen, kFrames) << "the person has no user in some frame";
}

// The mask from the true previous pose holds most of the torso's pixels,
// whatever the pose does with the limbs, over several sensor seeds. The arm
// and leg pixels it keeps are reported: the limbs' cylinders from the body
// dimensions leave some pixels the renderer labels as limbs, near the
// shoulders and hips and where hanging forearms lie beside the hips.
TEST(TorsoDetectorOnScene, MaskFromTheTruePreviousPose) {
    for (const PoseScene& scene : kScenes) {
        for (const int seed : {1, 2, 3}) {
            SCOPED_TRACE(std::string(scene.name) + " seed " + std::to_string(seed));
            int armPixels = 0;
            int legPixels = 0;
            int torsoPixels = 0;
            int trueTorsoPixels = 0;
            ForEachFrame(scene.person, seed,
                         [&](const skeleton_test_kit::FrameSession& session, const xn::SceneMetaData& parts,
                             const DepthMapContainer& container, const skeleton_test_kit::PersonFrame& person,
                             TorsoDetector& detector, int) {
                             PoseWithOrientations previous;
                             previous.pose = session.TruePose(0);
                             detector.FindTorsoMaskFromPrevPose(previous, container, *person.user, person.body, true);
                             const Array2D<bool>& mask = detector.detectedTorsoMask;
                             ASSERT_EQ(mask.Columns(), static_cast<int>(parts.XRes()));
                             for (int y = 0; y < mask.Rows(); ++y) {
                                 for (int x = 0; x < mask.Columns(); ++x) {
                                     const int part = parts(x, y);
                                     trueTorsoPixels += part == Torso ? 1 : 0;
                                     if (!mask(y, x)) {
                                         continue;
                                     }
                                     armPixels += part >= LUArm && part <= RLArm ? 1 : 0;
                                     legPixels += part >= LULeg && part <= RLLeg ? 1 : 0;
                                     torsoPixels += part == Torso ? 1 : 0;
                                 }
                             }
                         });
            std::printf("%-18s seed %d: mask from the true pose: %d torso pixels of %d, %d arm and %d leg pixels\n",
                        scene.name, seed, torsoPixels, trueTorsoPixels, armPixels, legPixels);
            EXPECT_GT(torsoPixels, trueTorsoPixels / 2);
        }
    }
}

// Run on a person standing with the arms hanging, the hand filter on: the
// box, the mask's extent, whether the box was thinned (narrower than the
// mask, which thinning leaves as it is) and the true arm pixels in the mask
// and in the box are reported. The box lies on the user and holds the
// torso's middle. Many hanging-arm pixels stay in the mask (not all lie on
// the hand filter's narrow lines), and the box is not thinned: the gap
// beside the torso is a wedge, closed at the armpit, so no column of the
// box is empty over its rows, as thinning needs.
TEST(TorsoDetectorOnScene, RunWithHangingArms) {
    // The stock standing pose (arms nearly touching the torso) in view from
    // the first frame, and the scene whose person walks in and stands with a
    // visible gap between arms and torso (its last 10 frames).
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {{"arms hanging", ""}, {"arms hanging, gap", "arms_hanging_gap.scene"}};
    for (const Case& c : cases) {
        for (const int seed : {1, 2, 3}) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
            int checked = 0;
            const auto check = [&](const skeleton_test_kit::FrameSession&, const xn::SceneMetaData& parts,
                                   const DepthMapContainer& container, const skeleton_test_kit::PersonFrame& person,
                                   TorsoDetector& detector, int frame) {
                detector.Run(container, *person.user, true);
                const Box2D<int>& box = detector.detectedTorsoBox;
                Box2D<int> extent;
                const Array2D<bool>& mask = detector.detectedTorsoMask;
                int armPixels = 0;
                int armPixelsInBox = 0;
                for (int y = 0; y < mask.Rows(); ++y) {
                    for (int x = 0; x < mask.Columns(); ++x) {
                        if (mask(y, x)) {
                            const bool arm = parts(x, y) >= LUArm && parts(x, y) <= RLArm;
                            armPixels += arm ? 1 : 0;
                            armPixelsInBox += arm && x >= box.min.x && x <= box.max.x && y >= box.min.y &&
                                                      y <= box.max.y
                                                  ? 1
                                                  : 0;
                            extent.min.x = std::min(extent.min.x, x);
                            extent.max.x = std::max(extent.max.x, x);
                            extent.min.y = std::min(extent.min.y, y);
                            extent.max.y = std::max(extent.max.y, y);
                        }
                    }
                }
                const bool thinned = box.min.x > extent.min.x || box.max.x < extent.max.x;
                std::printf("%s seed %d frame %d: box x %d..%d y %d..%d, mask x %d..%d, %s; arm pixels in the mask "
                            "%d, in the box %d\n",
                            c.name, seed, frame, box.min.x, box.max.x, box.min.y, box.max.y, extent.min.x,
                            extent.max.x, thinned ? "thinned" : "not thinned", armPixels, armPixelsInBox);
                ++checked;
                ASSERT_LE(box.min.x, box.max.x);
                const Vector2D<int> middle((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2);
                EXPECT_EQ(parts(middle.x, middle.y), Torso);
            };
            if (c.file.empty()) {
                ForEachFrame(kScenes[1].person, seed, check);
                continue;
            }
            std::string text = vela_test::ReadWholeFile(std::string(VELA_SCENES_DIR) + "/" + c.file);
            ASSERT_FALSE(text.empty());
            text = std::regex_replace(text, std::regex("sensor seed=1"), "sensor seed=" + std::to_string(seed));
            std::smatch m;
            ASSERT_TRUE(std::regex_search(text, m, std::regex("frames count=(\\d+)")));
            const int frames = std::stoi(m[1]);
            ForEachSceneFrame(text, frames, frames - 10, skeleton_test_kit::LabelMode::kLive, check);
            EXPECT_EQ(checked, 10) << "the person has no user in some of the last frames";
        }
    }
}

}  // namespace

#endif
