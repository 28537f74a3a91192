// The skeleton scenes over five sensor seeds, through vela-evaluate as the
// scene suite runs them (tools/Evaluate/run-suite), shortened to fit CI:
// in every seed every person is tracked, no joint coordinate is anything
// but finite, no skeleton is reported for someone who left, no identity
// switch among several people but a reported flicker before the first
// tracked skeleton, and on a single person's scenes, from the first tracked
// frame and while the person faces the camera, the joints lie within 100 mm
// of the renderer's (the feet within 200 mm) as often as the bars ask. The
// figures of each seed go to standard output; the full suite's tables:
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
    double limbs;  // elbows, knees, feet
    double hands;
};
constexpr Bars kSinglePerson = {0.90, 0.75, 0.75};
// The forearms crossed over the chest are not followed (the hands lie
// ~500 mm off for those two seconds) and the hand lags in the circle, the
// push and the swipe, which leaves the hands at 0.72 to 0.91 over the scene
// (0.69 to 0.91 on a processor whose square-root estimate rounds otherwise).
constexpr Bars kGesturing = {0.90, 0.75, 0.65};
constexpr Bars kNoJointBars = {0.0, 0.0, 0.0};

struct SceneCase {
    const char* name;  // the test's
    const char* scene;
    int frames;  // 0: the scene's own
    Bars bars;
    bool severalPeople;
    // The model-based tracker's feet stay above the reported floor.
    bool feetAboveFloor = false;
};

// Point the suite at other scenes here.
const SceneCase kScenes[] = {
    {"Standing", "skeleton_standing.scene", 0, kSinglePerson, false},
    {"Gesturing", "skeleton_gesturing.scene", 0, kGesturing, false},
    {"TwoPeople", "skeleton_two_people.scene", 0, kNoJointBars, true},
    // Out of view from frame 250: no skeleton may be claimed for the 50
    // frames kept after it. The joints are not held to bars: the
    // model-based tracker's arms and head lie within 100 mm in 73 to 89 %
    // of the frames.
    {"Leaving", "skeleton_leaving.scene", 300, kNoJointBars, false},
    // The camera 2.3 m high, tilted down 25 degrees: through the step toward
    // it.
    {"HighCamera", "skeleton_high_camera.scene", 300, kSinglePerson, false},
    // Through the full squat (to frame 645), which starts well after the
    // hand-over. Legs the tracker loses there used to hang through the
    // floor from the low hips, up to 900 mm below it.
    {"Squat", "skeleton_squat.scene", 645, kNoJointBars, false, true},
};

// ctest names the case by its scene.
void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.scene; }

bool IsCore(const std::string& joint) {
    return joint == "head" || joint == "neck" || joint == "torso" || joint.find("shoulder") != std::string::npos ||
           joint.find("hip") != std::string::npos;
}

bool IsFoot(const std::string& joint) { return joint.find("foot") != std::string::npos; }
bool IsHand(const std::string& joint) { return joint.find("hand") != std::string::npos; }

// A user that flickered new, lost and new again as the person came in at
// the image's edge gave the person a second id before any skeleton: such
// switches are reported with their frames and are the only ones allowed.
int FlickersBefore(const JsonValue& run, int person, int frame) {
    int count = 0;
    for (const JsonValue& flicker : run["user_flickers"].items) {
        if (static_cast<int>(flicker["person"].number) != person) continue;
        std::printf("  flicker of person %d: user %.0f new at %.0f, lost at %.0f, user %.0f new at %.0f\n", person,
                    flicker["id"].number, flicker["new_frame"].number, flicker["lost_frame"].number,
                    flicker["next_id"].number, flicker["next_new_frame"].number);
        if (flicker["next_new_frame"].number < frame) ++count;
    }
    return count;
}

class SkeletonSeedsTest : public vela_test::EvaluateCommand, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(SkeletonSeedsTest, EveryPersonTrackedWithinTheBarsInEverySeed) {
    const SceneCase& c = GetParam();
    std::string arguments = std::string("--resolution 320x240 --seeds ") + kSeeds;
    if (c.frames > 0) arguments += " --frames " + std::to_string(c.frames);
    ASSERT_EQ(0, Run(arguments + " " + VELA_SCENES_DIR + "/" + c.scene)) << m_err;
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
            if (c.severalPeople && skeleton["first_tracked_frame"].type != JsonValue::NUL) {
                EXPECT_EQ(FlickersBefore(run, id, static_cast<int>(skeleton["first_tracked_frame"].number)),
                          person["identity_switches"].number);
            }
            if (c.feetAboveFloor) {
                const JsonValue& model = skeleton["feet"]["model"];
                std::printf("  model phase: %.0f tracked frames, lowest foot %.0f mm below the floor\n",
                            model["tracked_frames"].number, model["lowest_foot_below_floor_mm"].number);
                EXPECT_LT(100, model["tracked_frames"].number) << "the squat after the hand-over";
                EXPECT_EQ(0, model["foot_below_floor_frames"].number)
                    << "lowest foot " << model["lowest_foot_below_floor_mm"].number << " mm below the floor";
            }
            if (c.bars.core <= 0.0) continue;
            ASSERT_EQ(15u, front["joints"].items.size());
            for (const JsonValue& joint : front["joints"].items) {
                const std::string& name = joint["joint"].text;
                // The reported foot is a point of the shoe, ~125 mm from the
                // renderer's ankle once the model-based tracker reports it:
                // held within 200 mm.
                const char* within = IsFoot(name) ? "within_200mm" : "within_100mm";
                const double bar = IsCore(name) ? c.bars.core : IsHand(name) ? c.bars.hands : c.bars.limbs;
                EXPECT_LE(bar, joint[within].number)
                    << name << " " << within << " (error mean " << joint["error_mm"]["mean"].number << " mm)";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, SkeletonSeedsTest, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

}  // namespace
