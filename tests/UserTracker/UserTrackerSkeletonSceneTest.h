#pragma once

// The fixture of the skeleton's end-to-end tests through the exported calls:
// a rendered scene played with its sensor seed set, every new user's
// skeleton tracking and pose detection started as an application does, and
// every frame's user records (with the renderer's truth when asked for).

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Evaluate/JointAccuracy.h"
#include "UserTrackerOnSceneTest.h"

namespace vela_test {

// One frame as the application saw it: every user's record, and the
// renderer's truth when it was asked for.
struct SkeletonFrame {
    int index = 0;
    std::vector<VelaUserData> users;
    vela::scene::FrameTruth truth;
};

inline const VelaUserData* FindUser(const SkeletonFrame& frame, int16_t id) {
    for (const VelaUserData& user : frame.users) {
        if (user.id == id) return &user;
    }
    return nullptr;
}

// The tracker's foot is a point on the visible foot, the renderer's foot
// joint the ankle's centre, about 125 mm behind and above it; the renderer
// has no joint for the tracker's point, so feet are held within 100 mm more
// than the other joints.
constexpr double kFootReachMm = vela::evaluate::kJointHitMm + 100.0;

// The joints of the body's core, held to more than the limbs'.
inline bool IsCoreJoint(int joint) {
    switch (joint) {
        case VELA_JOINT_HEAD:
        case VELA_JOINT_NECK:
        case VELA_JOINT_TORSO:
        case VELA_JOINT_LEFT_SHOULDER:
        case VELA_JOINT_RIGHT_SHOULDER:
        case VELA_JOINT_LEFT_HIP:
        case VELA_JOINT_RIGHT_HIP:
            return true;
        default:
            return false;
    }
}

inline bool IsFoot(int joint) { return joint == VELA_JOINT_LEFT_FOOT || joint == VELA_JOINT_RIGHT_FOOT; }

inline double Distance(const VelaPoint3f& a, const vela::scene::Vec3& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

class UserTrackerSkeletonSceneTest : public UserTrackerOnSceneTest {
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

    // The first user whose skeleton is tracked, 0 when none is, and the
    // frame index where that happens.
    static int16_t FirstTrackedUser(const std::vector<SkeletonFrame>& frames, int& frameIndex) {
        for (const SkeletonFrame& frame : frames) {
            for (const VelaUserData& user : frame.users) {
                if (user.skeleton.state == VELA_SKELETON_TRACKED) {
                    frameIndex = frame.index;
                    return user.id;
                }
            }
        }
        frameIndex = -1;
        return 0;
    }
};

}  // namespace vela_test
