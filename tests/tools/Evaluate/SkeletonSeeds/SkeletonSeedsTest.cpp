// The skeleton scenes over five sensor seeds, through vela-evaluate as the
// scene suite runs them (tools/Evaluate/run-suite), shortened to fit CI:
// in every seed every person is tracked, no joint coordinate is anything
// but finite, no skeleton is reported for someone who left, no identity
// switches among several people, and on a single person's scenes, from the
// first tracked frame and while the person faces the camera, the joints lie
// within 100 mm of the renderer's (the feet within 200 mm) as often as the
// bars ask. The figures of
// each seed go to standard output; the full suite's tables:
// tools/Evaluate/README.md.

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "EvaluateCommand.h"

namespace {

using vela_test::JsonValue;

const char kSeeds[] = "2,3,4,5,6";
constexpr int kSeedCount = 5;

// The share of front-facing tracked frames each joint must lie within
// 100 mm in; 0: no bar (a scene with several people is held to its
// identities alone).
struct Bars {
    double core;   // head, neck, torso, shoulders, hips
    double limbs;  // elbows, hands, knees, feet
};
constexpr Bars kSinglePerson = {0.90, 0.75};
constexpr Bars kNoJointBars = {0.0, 0.0};

struct SceneCase {
    const char* name;  // the test's
    const char* scene;
    int frames;  // 0: the scene's own
    Bars bars;
    bool severalPeople;
};

// Point the suite at other scenes here.
const SceneCase kScenes[] = {
    {"Standing", "skeleton_standing.scene", 0, kSinglePerson, false},
    {"Gesturing", "skeleton_gesturing.scene", 0, kSinglePerson, false},
    {"TwoPeople", "skeleton_two_people.scene", 0, kNoJointBars, true},
};

// ctest names the case by its scene.
void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.scene; }

bool IsCore(const std::string& joint) {
    return joint == "head" || joint == "neck" || joint == "torso" || joint.find("shoulder") != std::string::npos ||
           joint.find("hip") != std::string::npos;
}

bool IsFoot(const std::string& joint) { return joint.find("foot") != std::string::npos; }

class SkeletonSeedsTest : public vela_test::EvaluateCommand, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(SkeletonSeedsTest, EveryPersonTrackedWithinTheBarsInEverySeed) {
    const SceneCase& c = GetParam();
    std::string arguments = std::string("--resolution 320x240 --seeds ") + kSeeds;
    if (c.frames > 0) arguments += " --frames " + std::to_string(c.frames);
    ASSERT_EQ(0, Run(arguments + " " VELA_SCENES_DIR "/" + c.scene)) << m_err;
    const std::vector<JsonValue> lines = Lines();
    ASSERT_EQ(1u, lines.size()) << m_out;
    const JsonValue& runs = lines[0]["runs"];
    ASSERT_EQ(static_cast<size_t>(kSeedCount), runs.items.size());
    for (const JsonValue& run : runs.items) {
        const int seed = static_cast<int>(run["seed"].number);
        ASSERT_LE(1u, run["people"].items.size());
        for (const JsonValue& person : run["people"].items) {
            const int id = static_cast<int>(person["id"].number);
            SCOPED_TRACE(std::string(c.scene) + " seed " + std::to_string(seed) + " person " + std::to_string(id));
            const JsonValue& skeleton = person["skeleton"];
            const JsonValue& front = skeleton["front_facing"];
            std::string shares;
            for (const JsonValue& joint : front["joints"].items) {
                char item[64];
                std::snprintf(item, sizeof item, " %s %.3f", joint["joint"].text.c_str(), joint["within_100mm"].number);
                shares += item;
            }
            std::printf("%s seed %d person %d: first tracked %s, front-facing frames %.0f, back-facing %.0f, "
                        "switches %.0f, lost %.0f, after exit %.0f, non-finite %.0f, flickers %zu;%s\n",
                        c.scene, seed, id,
                        skeleton["first_tracked_frame"].type == JsonValue::NUL
                            ? "never"
                            : std::to_string(static_cast<int>(skeleton["first_tracked_frame"].number)).c_str(),
                        front["tracked_frames"].number, skeleton["back_facing"]["tracked_frames"].number,
                        person["identity_switches"].number, skeleton["lost_frames"].number,
                        person["frames_after_exit"].number, person["non_finite_joints"].number,
                        run["user_flickers"].items.size(), shares.c_str());
            EXPECT_NE(JsonValue::NUL, skeleton["first_tracked_frame"].type) << "never tracked";
            EXPECT_EQ(0, person["non_finite_joints"].number);
            EXPECT_EQ(0, person["frames_after_exit"].number) << "a skeleton for someone who left";
            if (c.severalPeople) EXPECT_EQ(0, person["identity_switches"].number);
            if (c.bars.core <= 0.0) continue;
            ASSERT_EQ(15u, front["joints"].items.size());
            for (const JsonValue& joint : front["joints"].items) {
                const std::string& name = joint["joint"].text;
                // The reported foot is a point of the shoe, ~125 mm from the
                // renderer's ankle once the model-based tracker reports it:
                // held within 200 mm.
                const char* within = IsFoot(name) ? "within_200mm" : "within_100mm";
                EXPECT_LE(IsCore(name) ? c.bars.core : c.bars.limbs, joint[within].number)
                    << name << " " << within << " (error mean " << joint["error_mm"]["mean"].number << " mm)";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, SkeletonSeedsTest, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

}  // namespace
