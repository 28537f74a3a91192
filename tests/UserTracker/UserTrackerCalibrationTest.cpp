// Calibration by pose through the exported calls, on rendered people who
// walk in, stand, take the calibration pose and hold it.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "UserTrackerOnSceneTest.h"

namespace {

using vela_test::UserTrackerOnSceneTest;

class UserTrackerCalibrationTest : public UserTrackerOnSceneTest {
protected:
    struct FrameRecord {
        int poseState;
        int skeletonState;
    };

    // The scene's text with its sensor seed replaced, and its first frame
    // with the pose held.
    static std::string SceneWithSeed(const std::string& name, int seed, int& firstHeld) {
        std::ifstream in((std::string(VELA_SCENE_EXAMPLES) + "/" + name + ".scene").c_str());
        std::ostringstream out;
        const std::string marker = "# first-held-frame=";
        firstHeld = -1;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("sensor seed=", 0) == 0) {
                line = "sensor seed=" + std::to_string(seed);
            }
            if (line.rfind(marker, 0) == 0) {
                firstHeld = std::stoi(line.substr(marker.size()));
            }
            out << line << '\n';
        }
        return out.str();
    }

    // Every frame of the scene; the application starts tracking and pose
    // detection on the first frame that has the user.
    void Play(const std::string& name, int seed, int& firstHeld, std::vector<FrameRecord>& records) {
        const std::string text = SceneWithSeed(name, seed, firstHeld);
        ASSERT_GT(firstHeld, 0);
        ASSERT_NO_FATAL_FAILURE(m_camera.Open(text));
        ASSERT_NO_FATAL_FAILURE(CreateTracker(m_camera));
        int16_t userId = 0;
        for (int n = 0; n < m_camera.Frames(); ++n) {
            VelaUserTrackerFrame* frame = nullptr;
            ASSERT_EQ(VELA_STATUS_OK, velaReadUserTrackerFrame(m_handle, &frame));
            ASSERT_NE(nullptr, frame);
            FrameRecord record{0, 0};
            if (frame->userCount > 0) {
                const VelaUserData& user = frame->users[0];
                if (userId == 0) {
                    userId = user.id;
                    EXPECT_EQ(VELA_STATUS_OK, velaStartSkeletonTracking(m_handle, userId));
                    EXPECT_EQ(VELA_STATUS_OK, velaStartPoseDetection(m_handle, userId, VELA_POSE_PSI));
                }
                record.poseState = user.poses[0].state;
                record.skeletonState = user.skeleton.state;
            }
            records.push_back(record);
            ASSERT_EQ(VELA_STATUS_OK, velaUserTrackerFrameRelease(m_handle, frame));
        }
        ShutdownTracker();
        m_camera.Close();
    }
};

// The pose is seen as it is taken (state 7, then 3 while held) and
// calibration runs (skeleton state 1) from then on.
TEST_F(UserTrackerCalibrationTest, ThePoseIsDetectedAndCalibrationRunsWhileItIsHeld) {
    for (int seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        int firstHeld = -1;
        std::vector<FrameRecord> records;
        ASSERT_NO_FATAL_FAILURE(Play("calibration_main", seed, firstHeld, records));
        int entered = -1;
        for (size_t n = 0; n < records.size(); ++n) {
            if (records[n].poseState == VELA_POSE_STATE_DETECTING + VELA_POSE_STATE_IN_POSE + VELA_POSE_STATE_ENTERED) {
                entered = static_cast<int>(n);
                break;
            }
        }
        ASSERT_GE(entered, 0);
        // Entered as the arms come up, at most a few frames before the hold.
        EXPECT_LE(entered, firstHeld);
        EXPECT_GE(entered, firstHeld - 10);
        for (int n = entered; n < firstHeld + 15 && n < static_cast<int>(records.size()); ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            if (n > entered) {
                EXPECT_EQ(VELA_POSE_STATE_DETECTING + VELA_POSE_STATE_IN_POSE, records[n].poseState);
            }
            EXPECT_EQ(VELA_SKELETON_CALIBRATING, records[n].skeletonState);
        }
    }
}

// A successful calibration within 60 frames of first holding the pose,
// then a tracked skeleton.
TEST_F(UserTrackerCalibrationTest, APersonWhoHoldsThePoseIsCalibratedWithinSixtyFrames) {
    for (const char* name : {"calibration_main", "calibration_short", "calibration_tall"}) {
        for (int seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(name) + " seed " + std::to_string(seed));
            int firstHeld = -1;
            std::vector<FrameRecord> records;
            ASSERT_NO_FATAL_FAILURE(Play(name, seed, firstHeld, records));
            int tracked = -1;
            for (size_t n = 0; n < records.size(); ++n) {
                if (records[n].skeletonState == VELA_SKELETON_TRACKED) {
                    tracked = static_cast<int>(n);
                    break;
                }
            }
            ASSERT_GE(tracked, firstHeld);
            EXPECT_LE(tracked, firstHeld + 60);
            for (int n = firstHeld; n < tracked; ++n) {
                EXPECT_EQ(VELA_SKELETON_CALIBRATING, records[n].skeletonState) << n;
            }
        }
    }
}

}  // namespace
