// A scene played back from its recording, one frame per read, gives the
// same users as the scene live: ids, states, user maps and floor, frame by
// frame, through the exported user-tracker calls; and for a person who
// calibrates, the same skeletons, pose and calibration events and joints,
// bit for bit.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../FullBodySkeleton/FeatureExtractor/FeatureExtractorProbe.h"
#include "QuorLibrary/Utilities/INIFileCache.h"
#include "UserTrackerSkeletonSceneTest.h"

#ifdef VELA_RECORD_ONI_EXE


namespace {

// What one user-tracker frame reported.
struct ReportedFrame {
    uint64_t timestamp = 0;
    std::map<int, int> states;  // by user id
    std::map<int, int> pixels;  // user-map pixels by user id
    uint64_t mapHash = 0;       // of the whole user map
    float floorConfidence = 0.0f;
    VelaPlane floor = {};
    // Filled when the run starts skeletons: by user id, the skeleton (its
    // state tells calibration starting and ending with its result) and the
    // pose states (the psi pose's and crossed hands' events).
    std::map<int, VelaSkeleton> skeletons;
    std::map<int, std::array<int32_t, 2>> poses;
};

// Bit for bit: the same inputs must give the same floats, NaNs included.
bool SameJoint(const VelaSkeletonJoint& a, const VelaSkeletonJoint& b) {
    return std::memcmp(&a, &b, sizeof(VelaSkeletonJoint)) == 0;
}

std::string JointText(const VelaSkeletonJoint& j) {
    char text[256];
    std::snprintf(text, sizeof(text), "(%.9g %.9g %.9g) %.9g [%.9g %.9g %.9g %.9g] %.9g", j.position.x, j.position.y,
                  j.position.z, j.positionConfidence, j.orientation.x, j.orientation.y, j.orientation.z,
                  j.orientation.w, j.orientationConfidence);
    return text;
}

// FNV-1a over the user map's rows.
uint64_t HashUserMap(const VelaUserMap& map) {
    uint64_t hash = 14695981039346656037ull;
    for (int y = 0; y < map.height; ++y) {
        const auto* row = reinterpret_cast<const uint8_t*>(map.pixels) + static_cast<size_t>(y) * map.stride;
        for (size_t i = 0; i < static_cast<size_t>(map.width) * sizeof(int16_t); ++i) {
            hash = (hash ^ row[i]) * 1099511628211ull;
        }
    }
    return hash;
}

// The live scene plays on m_camera.
class UserTrackerRecordingTest : public vela_test::UserTrackerSkeletonSceneTest {
protected:
    void TearDown() override {
        ShutdownTracker();
        if (m_played) m_played->Close();
        vela_test::UserTrackerSkeletonSceneTest::TearDown();
        // A later test of the same process reads its own settings, which
        // have the same relative path.
        INIFileCache::GetInstance().ClearCache();
    }

    // Trackers made after this read `content` as their feature extraction
    // settings.
    void Settings(const std::string& content) {
        WriteDataFile("FeatureExtraction.ini", content);
        INIFileCache::GetInstance().ClearCache();
    }

    // Reads frames until the one with index `last`, keyed by frame index.
    // With m_skeletons, every new user's skeleton tracking and the detection
    // of both poses are started, as an application does.
    void Run(vela_test::SceneCamera& camera, int last, bool oneFramePerRead, std::map<int, ReportedFrame>& frames) {
        ASSERT_NO_FATAL_FAILURE(CreateTracker(camera));
        if (oneFramePerRead) {
            ASSERT_NO_FATAL_FAILURE(camera.PlayOneFramePerRead());
            ASSERT_EQ(openni::STATUS_OK, camera.Device().getPlaybackControl()->setRepeatEnabled(false));
        }
        int index = 0;
        while (index < last) {
            VelaUserTrackerFrame* frame = nullptr;
            ASSERT_EQ(VELA_STATUS_OK, velaReadUserTrackerFrame(m_handle, &frame));
            ASSERT_NE(nullptr, frame);
            ASSERT_GT(frame->frameIndex, index) << "frames go back";
            index = frame->frameIndex;
            ReportedFrame& seen = frames[index];
            seen.timestamp = frame->timestamp;
            for (int u = 0; u < frame->userCount; ++u) {
                const VelaUserData& user = frame->users[u];
                seen.states[user.id] = user.state;
                if (!m_skeletons) continue;
                seen.skeletons[user.id] = user.skeleton;
                seen.poses[user.id] = {user.poses[0].state, user.poses[1].state};
                if ((user.state & VELA_USER_STATE_NEW) != 0) {
                    EXPECT_EQ(VELA_STATUS_OK, velaStartSkeletonTracking(m_handle, user.id));
                    EXPECT_EQ(VELA_STATUS_OK, velaStartPoseDetection(m_handle, user.id, VELA_POSE_PSI));
                    EXPECT_EQ(VELA_STATUS_OK, velaStartPoseDetection(m_handle, user.id, VELA_POSE_CROSSED_HANDS));
                }
            }
            for (int i = 0; i < frame->userMap.width * frame->userMap.height; ++i) {
                if (frame->userMap.pixels[i] != 0) {
                    ++seen.pixels[frame->userMap.pixels[i]];
                }
            }
            seen.mapHash = HashUserMap(frame->userMap);
            seen.floorConfidence = frame->floorConfidence;
            seen.floor = frame->floor;
            ASSERT_EQ(VELA_STATUS_OK, velaUserTrackerFrameRelease(m_handle, frame));
        }
        ShutdownTracker();
    }

    // The scene live on m_camera and from its recording on m_played, the
    // first `frames` frames of each.
    void RunLiveAndPlayed(const std::string& sceneText, int frames, std::map<int, ReportedFrame>& live,
                          std::map<int, ReportedFrame>& played) {
        ASSERT_NO_FATAL_FAILURE(m_camera.Open(sceneText));
        ASSERT_NO_FATAL_FAILURE(Run(m_camera, frames, false, live));
        m_camera.Close();
        // One frame more than is read: OpenNI2's player thread now and then
        // crashes when the stream is destroyed while it waits at the end of
        // a recording with repeat off.
        m_played = std::make_unique<vela_test::SceneCamera>();
        ASSERT_NO_FATAL_FAILURE(m_played->OpenRecording(sceneText, frames + 1));
        ASSERT_NO_FATAL_FAILURE(Run(*m_played, frames, true, played));
        m_played->Close();
    }

    // The recording is held while the tracker sets itself up and from then
    // on gives one frame per read: the tracker sees every frame from the
    // first, as live, and reports the same.
    static void ExpectSameFrames(const std::map<int, ReportedFrame>& live, const std::map<int, ReportedFrame>& played) {
        ASSERT_FALSE(played.empty());
        ASSERT_EQ(1, played.begin()->first) << "the recording played before the first read";
        ASSERT_EQ(live.size(), played.size()) << "frames were skipped";
        for (const auto& entry : played) {
            const int index = entry.first;
            SCOPED_TRACE("frame " + std::to_string(index));
            const ReportedFrame& expected = live.at(index);
            const ReportedFrame& seen = entry.second;
            EXPECT_EQ(expected.timestamp, seen.timestamp);
            ASSERT_EQ(expected.states, seen.states);
            ASSERT_EQ(expected.pixels, seen.pixels);
            ASSERT_EQ(expected.mapHash, seen.mapHash);
            ASSERT_EQ(expected.floorConfidence, seen.floorConfidence);
            ASSERT_EQ(0, std::memcmp(&expected.floor, &seen.floor, sizeof(VelaPlane)));
            ASSERT_EQ(expected.poses, seen.poses);
            ASSERT_EQ(expected.skeletons.size(), seen.skeletons.size());
            for (const auto& user : seen.skeletons) {
                const VelaSkeleton& want = expected.skeletons.at(user.first);
                ASSERT_EQ(want.state, user.second.state) << "user " << user.first;
                for (int j = 0; j < VELA_JOINT_COUNT; ++j) {
                    ASSERT_TRUE(SameJoint(want.joints[j], user.second.joints[j]))
                        << "user " << user.first << " joint " << j << ": live " << JointText(want.joints[j])
                        << ", played " << JointText(user.second.joints[j]);
                }
            }
        }
    }

    std::unique_ptr<vela_test::SceneCamera> m_played;
    bool m_skeletons = false;
};

// The first person of the scene walks in after the empty room and is
// detected; the recording of those frames gives the same frames.
TEST_F(UserTrackerRecordingTest, ARecordingGivesTheUsersOfTheLiveScene) {
    const int frames = 110;
    std::ifstream file(std::string(VELA_USER_TRACKER_SCENES) + "/walk_in_pass_behind.scene");
    std::stringstream sceneText;
    sceneText << file.rdbuf();
    ASSERT_FALSE(sceneText.str().empty());

    std::map<int, ReportedFrame> live;
    std::map<int, ReportedFrame> played;
    ASSERT_NO_FATAL_FAILURE(RunLiveAndPlayed(sceneText.str(), frames, live, played));

    // The live run saw every frame and found the person.
    ASSERT_EQ(static_cast<size_t>(frames), live.size());
    int userFrames = 0;
    for (const auto& entry : live) {
        userFrames += entry.second.states.empty() ? 0 : 1;
    }
    ASSERT_GT(userFrames, 20);
    ExpectSameFrames(live, played);
}

// A person walks in, takes the calibration pose, is calibrated and tracked,
// then crosses the forearms and lets them hang: the recording gives the same
// skeleton states, pose events and joints in every frame as the live scene,
// calibrated by the pose (settings that change nothing) and by the learned
// estimator (the shipped settings and data).
TEST_F(UserTrackerRecordingTest, ARecordingGivesTheSkeletonsOfTheLiveScene) {
    struct Case {
        const char* name;
        bool shipped;
        int seeds;
    };
#if defined(__SANITIZE_ADDRESS__)
    // The learned estimator's search maps a buffer afresh for every
    // descriptor under the sanitizer: one seed of the pose path there.
    const Case cases[] = {{"pose", false, 1}};
#else
    const Case cases[] = {{"pose", false, 3}, {"learned", true, 2}};
#endif
    // Values the shipped settings write for the whole process, put back
    // after the test.
    skeleton_test::FeatureExtractorStatics statics;
    m_skeletons = true;
    // The scene's last frame is left out of the recording's reads (see
    // RunLiveAndPlayed).
    const int frames = 249;
    for (const Case& c : cases) {
        if (c.shipped) {
            vela_test::LinkShippedLearnedData(m_dir.File("Vela2"));
            Settings(vela_test::ReadWholeFile(vela_test::ShippedDataDir() + "/FeatureExtraction.ini"));
        } else {
            Settings("");
        }
        for (int seed = 1; seed <= c.seeds; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            std::map<std::string, int> marks;
            const std::string text = SceneText("skeleton_crossed_hands", seed, marks);
            std::map<int, ReportedFrame> live;
            std::map<int, ReportedFrame> played;
            ASSERT_NO_FATAL_FAILURE(RunLiveAndPlayed(text, frames, live, played));

            // The live run went through calibration to tracking. Crossed
            // hands are compared as well but not required: the tracker often
            // loses the covered rear forearm, which freezes that pose's
            // state.
            int calibrating = 0, tracked = 0, psiEntered = 0, psiLeft = 0, crossedEntered = 0, crossedLeft = 0;
            for (const auto& entry : live) {
                for (const auto& user : entry.second.skeletons) {
                    calibrating += user.second.state == VELA_SKELETON_CALIBRATING ? 1 : 0;
                    tracked += user.second.state == VELA_SKELETON_TRACKED ? 1 : 0;
                }
                for (const auto& user : entry.second.poses) {
                    psiEntered += (user.second[VELA_POSE_PSI] & VELA_POSE_STATE_ENTERED) != 0 ? 1 : 0;
                    psiLeft += (user.second[VELA_POSE_PSI] & VELA_POSE_STATE_EXITED) != 0 ? 1 : 0;
                    crossedEntered += (user.second[VELA_POSE_CROSSED_HANDS] & VELA_POSE_STATE_ENTERED) != 0 ? 1 : 0;
                    crossedLeft += (user.second[VELA_POSE_CROSSED_HANDS] & VELA_POSE_STATE_EXITED) != 0 ? 1 : 0;
                }
            }
            std::printf("%s, seed %d: %d calibrating and %d tracked user frames; psi pose entered in %d frames, "
                        "left in %d; crossed hands entered in %d, left in %d\n",
                        c.name, seed, calibrating, tracked, psiEntered, psiLeft, crossedEntered, crossedLeft);
            EXPECT_GT(psiEntered, 0);
            EXPECT_GT(psiLeft, 0);
            EXPECT_GT(calibrating, 0);
            EXPECT_GT(tracked, 30);
            ExpectSameFrames(live, played);
        }
    }
}

}  // namespace

#endif  // VELA_RECORD_ONI_EXE
