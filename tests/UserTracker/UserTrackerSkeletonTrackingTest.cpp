// Whole skeletons through the exported calls, on rendered people who walk
// in, calibrate by pose and then move: the joints against the renderer's
// over each phase of the movement, and the behaviours an application sees
// (smoothing, the too-near rule, an arm the body hides, crossed hands, two
// people in turn).
//
// Each phase prints its table of joint hits.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Evaluate/JointAccuracy.h"
#include "UserTrackerSkeletonSceneTest.h"

namespace {

using vela_test::Distance;
using vela_test::FindUser;
using vela_test::SkeletonFrame;

// The phases of skeleton_phases.scene, by their marks.
struct Phase {
    const char* name;
    const char* firstMark;
    const char* endMark;  // null: to the end of the scene
};
const Phase kPhases[] = {
    {"still", "first-still-frame", "first-wave-frame"},
    {"wave", "first-wave-frame", "first-arms-frame"},
    {"arms", "first-arms-frame", "first-step-frame"},
    {"step", "first-step-frame", nullptr},
};

// Joints of the body's core must be within 100 mm in 90 % of a phase's
// frames, the limbs' in 75 %; a frame without a tracked skeleton or a
// joint of confidence 0 is a miss.
double Floor(int joint) {
    switch (joint) {
        case VELA_JOINT_HEAD:
        case VELA_JOINT_NECK:
        case VELA_JOINT_TORSO:
        case VELA_JOINT_LEFT_SHOULDER:
        case VELA_JOINT_RIGHT_SHOULDER:
        case VELA_JOINT_LEFT_HIP:
        case VELA_JOINT_RIGHT_HIP:
            return 0.90;
        default:
            return 0.75;
    }
}

class SkeletonPhasesTest : public vela_test::UserTrackerSkeletonSceneTest, public ::testing::WithParamInterface<int> {};

TEST_P(SkeletonPhasesTest, JointsFollowTheRenderedPersonThroughEveryPhase) {
    const int seed = GetParam();
    std::map<std::string, int> marks;
    const std::string text = SceneText("skeleton_phases", seed, marks);
    std::vector<SkeletonFrame> frames;
    ASSERT_NO_FATAL_FAILURE(Play(text, true, frames));
    int firstTracked = -1;
    const int16_t id = FirstTrackedUser(frames, firstTracked);
    ASSERT_NE(0, id) << "no skeleton was tracked";
    ASSERT_LT(firstTracked, marks["first-still-frame"]) << "not tracked before the person stands still";

    for (const Phase& phase : kPhases) {
        const int first = marks[phase.firstMark];
        const int end = phase.endMark != nullptr ? marks[phase.endMark] : static_cast<int>(frames.size()) + 1;
        std::array<int, VELA_JOINT_COUNT> hits{};
        int count = 0;
        int rightHandHigher = 0;
        for (const SkeletonFrame& frame : frames) {
            if (frame.index < first || frame.index >= end || frame.truth.users.empty()) continue;
            ++count;
            const VelaUserData* user = FindUser(frame, id);
            if (user == nullptr || user->skeleton.state != VELA_SKELETON_TRACKED) continue;
            const vela::scene::UserTruth& truth = frame.truth.users[0];
            for (int j = 0; j < VELA_JOINT_COUNT; ++j) {
                const VelaSkeletonJoint& joint = user->skeleton.joints[j];
                const double error = Distance(joint.position, truth.joints[static_cast<int>(
                                                                  vela::evaluate::TruthJoint(j))].position);
                if (joint.positionConfidence > 0 && error <= vela::evaluate::kJointHitMm) ++hits[j];
            }
            rightHandHigher += user->skeleton.joints[VELA_JOINT_RIGHT_HAND].position.y >
                                       user->skeleton.joints[VELA_JOINT_LEFT_HAND].position.y + 300
                                   ? 1
                                   : 0;
        }
        ASSERT_GT(count, 50) << phase.name;
        std::ostringstream table;
        table << "seed " << seed << " " << phase.name << " (" << count << " frames):";
        for (int j = 0; j < VELA_JOINT_COUNT; ++j) {
            const double share = static_cast<double>(hits[j]) / count;
            table << " " << vela::evaluate::PublicJointName(j) << "=" << share;
            EXPECT_GE(share, Floor(j)) << phase.name << " " << vela::evaluate::PublicJointName(j);
        }
        std::printf("%s\n", table.str().c_str());
        // The renderer's right hand waves up beside the head: the tracker's
        // right hand is the high one.
        if (std::string(phase.name) == "wave") {
            EXPECT_GT(rightHandHigher, count * 3 / 4);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SkeletonPhasesTest, ::testing::Values(1, 2, 3));

}  // namespace
