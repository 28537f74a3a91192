// The training scenes: every kind of motion comes up, each scene whose joint
// angles are sampled keeps all four limbs inside the shipped shoulder and
// hip limits on every learnt frame (most raw draws do not), and each stretch
// of a motion-capture clip keeps the person facing the camera, in view and
// above the floor (the clips turn, travel and kneel).

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "JointLimitVerdicts.h"
#include "LearnedData/TrainingScenes.h"
#include "SceneRenderer/Scene.h"
#include "SceneRenderer/SceneRenderer.h"
#include "TempDir.h"
#include "TruePose.h"

namespace {

constexpr int kFrames = 9, kStep = 4;

vela_learned::TrainingScenes& Maker() {
    static vela_learned::TrainingScenes maker;
    static const bool loaded = [] {
        std::vector<std::string> clips;
        std::string error;
        const bool ok = vela_learned::DefaultClipPaths(clips, error) &&
                        maker.Load(vela_learned::DefaultJointLimitsDir(), clips, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }();
    EXPECT_TRUE(loaded);
    return maker;
}

// Renders the learnt frames of a scene as the generator gets it (a clip read
// from its file) and hands each one's truth to `check`.
template <typename Check>
void ForEachLearntFrame(const std::string& text, Check check) {
    vela::scene::Scene scene;
    std::string error;
    ASSERT_TRUE(vela::scene::ParseScene(text, "", scene, error)) << error;
    vela::scene::SceneRenderer renderer(scene);
    ASSERT_TRUE(renderer.SetResolution(160, 120));
    vela::scene::RenderedFrame frame;
    for (int f = 0; f < kFrames; f += kStep) {
        renderer.Render(f, frame);
        ASSERT_EQ(frame.truth.users.size(), 1u);
        SCOPED_TRACE("frame " + std::to_string(f));
        check(frame.truth, frame.truth.users[0]);
    }
}

TEST(LearnedDataScenes, SampledJointAnglesStayInsideTheJointLimits) {
    const vela_learned::TrainingScenes& maker = Maker();
    std::string error;
    skeleton_test_kit::JointLimitJudge judge;
    ASSERT_TRUE(judge.Load(VELA_SHIPPED_DATA, error)) << error;
    int sampled = 0, clips = 0;
    for (int index = 0; index < 40; ++index) {
        const std::string text = maker.Scene(64, index, kFrames, kStep);
        SCOPED_TRACE(text);
        EXPECT_EQ(text, maker.Scene(64, index, kFrames, kStep));
        if (text.find("  bvh ") != std::string::npos) ++clips;
        if (text.find("left_arm=") == std::string::npos) continue;
        ++sampled;
        ForEachLearntFrame(text, [&](const vela::scene::FrameTruth&, const vela::scene::UserTruth& user) {
            for (const skeleton_test_kit::LimbVerdict& limb : judge.Judge(skeleton_test_kit::TruePose(user)))
                EXPECT_TRUE(limb.passes) << limb.Name() << " " << limb.distance;
        });
    }
    EXPECT_GE(sampled, 5);
    EXPECT_GE(clips, 5);
}

// The scene text as the generator renders it (the clip read from its file):
// every clip comes up, from a time well into it, and each learnt frame has
// the person facing the camera within 70 degrees, 1.2 to 4.5 m away, well
// inside the view, no joint below the floor.
TEST(LearnedDataScenes, ClipStretchesFaceTheCameraInViewAboveTheFloor) {
    const vela_learned::TrainingScenes& maker = Maker();
    const std::vector<std::string> names = maker.ClipNames();
    ASSERT_GE(names.size(), 4u);  // the package's three and the renderer's own
    EXPECT_TRUE(maker.Skipped().empty());
    std::set<std::string> drawn;
    int clips = 0, later = 0;
    for (int index = 0; index < 160 && clips < 24; ++index) {
        const std::string text = maker.Scene(7, index, kFrames, kStep);
        const size_t at = text.find("  bvh ");
        if (at == std::string::npos) continue;
        SCOPED_TRACE(text);
        ++clips;
        for (const std::string& name : names)
            if (text.find("/" + name + " ", at) != std::string::npos) drawn.insert(name);
        const size_t from = text.find(" from=", at);
        ASSERT_NE(from, std::string::npos);
        if (std::stod(text.substr(from + 6)) > 1.0) ++later;
        ForEachLearntFrame(text, [](const vela::scene::FrameTruth& truth, const vela::scene::UserTruth& user) {
            const auto& torso = user.joints[static_cast<size_t>(vela::scene::Joint::Torso)];
            const double facing = vela::scene::Degrees(std::atan2(torso.orientation.m[0][2], torso.orientation.m[2][2]));
            EXPECT_LE(std::fabs(facing), 70.0);
            EXPECT_GE(torso.position.z, 1200.0);
            EXPECT_LE(torso.position.z, 4500.0);
            EXPECT_LE(std::fabs(torso.position.x), 0.4 * torso.position.z);
            for (const vela::scene::JointTruth& joint : user.joints)
                EXPECT_GE(Dot(joint.position - truth.floorPoint, truth.floorNormal), 0.0);
            EXPECT_GT(user.nVisiblePixels, 0);
        });
    }
    EXPECT_EQ(clips, 24);
    EXPECT_EQ(drawn.size(), names.size());
    EXPECT_GE(later, clips / 2);
}

TEST(LearnedDataScenes, MissingClipsAreNamed) {
    vela_learned::TrainingScenes maker;
    std::string error;
    std::vector<std::string> clips;
    ASSERT_TRUE(vela_learned::DefaultClipPaths(clips, error)) << error;
    const std::string repository = clips.back();
    // A clip that does not load is left out; with none left the load fails.
    EXPECT_FALSE(maker.Load(vela_learned::DefaultJointLimitsDir(), {"/nonexistent/clip.bvh"}, error));
    EXPECT_NE(error.find("no motion-capture clip loads; /nonexistent/clip.bvh: "), std::string::npos) << error;
    ASSERT_TRUE(maker.Load(vela_learned::DefaultJointLimitsDir(), {"/nonexistent/clip.bvh", repository}, error));
    ASSERT_EQ(maker.Skipped().size(), 1u);
    EXPECT_EQ(maker.Skipped()[0].rfind("/nonexistent/clip.bvh: ", 0), 0u) << maker.Skipped()[0];
    EXPECT_EQ(maker.ClipNames(), std::vector<std::string>{"arm_raise.bvh"});
    EXPECT_FALSE(maker.Load("/nonexistent", clips, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(maker.Load(vela_learned::DefaultJointLimitsDir(), {"/a folder/clip.bvh"}, error));
    EXPECT_NE(error.find("holds a blank"), std::string::npos) << error;
    // A clip folder that is missing or holds no clip fails with its name.
    std::vector<std::string> found;
    EXPECT_FALSE(vela_learned::ClipsInFolder("/nonexistent/BVH", found, error));
    EXPECT_NE(error.find("can't read the clip folder /nonexistent/BVH: "), std::string::npos) << error;
    vela_test::TempDir dir;
    vela_test::WriteWholeFile(dir.File("notes.txt"), "not a clip");
    EXPECT_FALSE(vela_learned::ClipsInFolder(dir.Path(), found, error));
    EXPECT_EQ(error, "no motion-capture clip (*.bvh) in " + dir.Path());
    EXPECT_TRUE(found.empty());
}

}  // namespace
