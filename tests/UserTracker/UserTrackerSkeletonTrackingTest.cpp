// Whole skeletons through the exported calls, on rendered people who walk
// in, calibrate by pose and then move: the joints against the renderer's
// over each phase of the movement, and the behaviours an application sees
// (smoothing, the too-near rule, an arm the body hides, crossed hands, two
// people in turn).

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
#include "UserTrackerOnSceneTest.h"

namespace {

using vela_test::UserTrackerOnSceneTest;

// One frame as the application saw it: every user's record, and the
// renderer's truth when it was asked for.
struct SkeletonFrame {
    int index = 0;
    std::vector<VelaUserData> users;
    vela::scene::FrameTruth truth;
};

const VelaUserData* FindUser(const SkeletonFrame& frame, int16_t id) {
    for (const VelaUserData& user : frame.users) {
        if (user.id == id) return &user;
    }
    return nullptr;
}

double Distance(const VelaPoint3f& a, const vela::scene::Vec3& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

class UserTrackerSkeletonTrackingTest : public UserTrackerOnSceneTest {
protected:
    // The scene's text with its sensor seed set, and its "# name=N" marks.
    static std::string SceneText(const std::string& name, int seed, std::map<std::string, int>& marks) {
        std::ifstream in((std::string(VELA_SCENE_EXAMPLES) + "/" + name + ".scene").c_str());
        std::ostringstream out;
        bool seeded = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("sensor seed=", 0) == 0) {
                line = "sensor seed=" + std::to_string(seed);
                seeded = true;
            }
            const size_t equals = line.find('=');
            if (line.rfind("# ", 0) == 0 && equals != std::string::npos && line.find(' ', 2) > equals) {
                marks[line.substr(2, equals - 2)] = std::stoi(line.substr(equals + 1));
            }
            out << line << '\n';
            if (!seeded && line.rfind("frames ", 0) == 0) {
                out << "sensor seed=" << seed << '\n';
                seeded = true;
            }
        }
        return out.str();
    }

    // Every frame of the scene; the application starts skeleton tracking
    // and the detection of both poses for every new user. `everyFrame` runs
    // before each read (a setting changed mid-way).
    void Play(const std::string& text, bool withTruth, std::vector<SkeletonFrame>& frames,
              const std::function<void(int)>& everyFrame = nullptr) {
        ASSERT_NO_FATAL_FAILURE(m_camera.Open(text));
        ASSERT_NO_FATAL_FAILURE(CreateTracker(m_camera));
        for (int n = 0; n < m_camera.Frames(); ++n) {
            if (everyFrame) everyFrame(n);
            VelaUserTrackerFrame* frame = nullptr;
            ASSERT_EQ(VELA_STATUS_OK, velaReadUserTrackerFrame(m_handle, &frame));
            ASSERT_NE(nullptr, frame);
            SkeletonFrame seen;
            seen.index = frame->frameIndex;
            for (int u = 0; u < frame->userCount; ++u) {
                const VelaUserData& user = frame->users[u];
                seen.users.push_back(user);
                if ((user.state & VELA_USER_STATE_NEW) != 0) {
                    EXPECT_EQ(VELA_STATUS_OK, velaStartSkeletonTracking(m_handle, user.id));
                    EXPECT_EQ(VELA_STATUS_OK, velaStartPoseDetection(m_handle, user.id, VELA_POSE_PSI));
                    EXPECT_EQ(VELA_STATUS_OK, velaStartPoseDetection(m_handle, user.id, VELA_POSE_CROSSED_HANDS));
                }
            }
            if (withTruth) seen.truth = m_camera.Truth(frame->frameIndex).truth;
            frames.push_back(std::move(seen));
            ASSERT_EQ(VELA_STATUS_OK, velaUserTrackerFrameRelease(m_handle, frame));
        }
        ShutdownTracker();
        m_camera.Close();
    }

    // The first user's id, 0 when none appeared.
    static int16_t FirstUser(const std::vector<SkeletonFrame>& frames) {
        for (const SkeletonFrame& frame : frames) {
            if (!frame.users.empty()) return frame.users[0].id;
        }
        return 0;
    }
    static int FirstTrackedFrame(const std::vector<SkeletonFrame>& frames, int16_t id) {
        for (const SkeletonFrame& frame : frames) {
            const VelaUserData* user = FindUser(frame, id);
            if (user != nullptr && user->skeleton.state == VELA_SKELETON_TRACKED) return frame.index;
        }
        return -1;
    }
};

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

class SkeletonPhasesTest : public UserTrackerSkeletonTrackingTest, public ::testing::WithParamInterface<int> {};

TEST_P(SkeletonPhasesTest, JointsFollowTheRenderedPersonThroughEveryPhase) {
    const int seed = GetParam();
    std::map<std::string, int> marks;
    const std::string text = SceneText("skeleton_phases", seed, marks);
    std::vector<SkeletonFrame> frames;
    ASSERT_NO_FATAL_FAILURE(Play(text, true, frames));
    const int16_t id = FirstUser(frames);
    ASSERT_NE(0, id);
    const int firstTracked = FirstTrackedFrame(frames, id);
    ASSERT_GT(firstTracked, 0);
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
