// Skeleton tracking of rendered people through the user tracker's public
// calls on the synthetic camera: a user's skeleton started and stopped
// while its person walks through, trackers whose settings and controls
// are used on other threads while they read frames, and two trackers that
// track skeletons on two threads at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Evaluate/JointAccuracy.h"
#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "LearnedFixture.h"
#include "QuorLibrary/Utilities/INIFileCache.h"
#include "SanitizerBuild.h"
#include "UserTrackerOnSceneTest.h"

#ifdef VELA_RECORD_ONI_EXE

namespace {

using vela_test::ReadUserFrame;
using vela_test::UserFrame;

// A person walks in from the side, stands at 2.8 m from frame 90 to 180
// and walks out again; gone from the image well before frame 300.
constexpr char kWalkInOut[] = "walk_in_out.scene";
constexpr int kStandingFrom = 100;
constexpr int kStandingUntil = 170;

// The scene at a sensor seed, with its frame count given when frames > 0.
std::string SceneText(const char* scene, int seed, int frames = 0) {
    std::string text = vela_test::ReadWholeFile(std::string(VELA_SCENE_EXAMPLES) + "/" + scene);
    if (frames > 0) {
        const size_t count = text.find("frames count=");
        const size_t end = text.find(' ', count + 13);
        if (count != std::string::npos && end != std::string::npos) {
            text.replace(count + 13, end - count - 13, std::to_string(frames));
        }
    }
    return text + "sensor seed=" + std::to_string(seed) + "\n";
}

std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) return "line " + std::to_string(i) + ": " + a[i] + " | " + b[i];
    }
    return a.size() == b.size() ? "" : "sizes " + std::to_string(a.size()) + " " + std::to_string(b.size());
}

// A frame's user records, one line each, to the bit. The skeleton's state
// only with withSkeleton: controls of another thread change it.
void AppendUsers(const VelaUserTrackerFrame& frame, bool withSkeleton, std::vector<std::string>& lines) {
    char line[300];
    for (int u = 0; u < frame.userCount; ++u) {
        const VelaUserData& user = frame.users[u];
        std::snprintf(line, sizeof(line), "frame %d: user %d state %d at %.9g %.9g %.9g box %g %g %g %g",
                      frame.frameIndex, user.id, user.state, user.centerOfMass.x, user.centerOfMass.y,
                      user.centerOfMass.z, user.boundingBox.min.x, user.boundingBox.min.y, user.boundingBox.max.x,
                      user.boundingBox.max.y);
        lines.push_back(withSkeleton ? std::string(line) + " skeleton " + std::to_string(user.skeleton.state) : line);
    }
}

using vela_test::DriverKeepingAlgorithms;

class UserTrackerSkeletonOnSceneTest : public vela_test::UserTrackerOnSceneTest {
protected:
    // A device of its own on the scene file m_camera opened: OpenNI2 gives
    // an open device again to an open with the same URI, so each gets an
    // option of its own, with its default value.
    void OpenDevice(openni::Device& device, const std::string& option) {
        const std::string uri =
            "synthetic://scene?file=" + vela::synthetic::EncodeUriValue(m_camera.SceneFile()) + "&" + option;
        ASSERT_EQ(openni::STATUS_OK, device.open(uri.c_str())) << uri;
    }

    // Reads every frame of the scene. With steer, the skeletons of the users
    // present at kStandingFrom are started there and stopped at
    // kStandingUntil, with the answers in the lines, and the process-wide
    // smoothing is asked for every frame (not kept: other trackers set it).
    static void Run(UserTracker& tracker, int frames, bool steer, std::vector<std::string>& lines) {
        std::vector<short> started;
        for (int n = 0; n < frames; ++n) {
            UserFrame frame = ReadUserFrame(tracker);
            if (frame.get() == nullptr) {
                return;
            }
            AppendUsers(*frame, steer, lines);
            if (!steer) {
                continue;
            }
            float factor = 0;
            EXPECT_EQ(VELA_STATUS_OK, tracker.getSmoothing(&factor));
            if (frame->frameIndex == kStandingFrom) {
                for (int u = 0; u < frame->userCount; ++u) {
                    started.push_back(frame->users[u].id);
                    lines.push_back("start " + std::to_string(tracker.startTracking(frame->users[u].id)));
                }
            }
            for (short id : started) {
                lines.push_back("tracking " + std::to_string(tracker.isTracking(id)));
                if (frame->frameIndex == kStandingUntil) {
                    tracker.stopTracking(id);
                }
            }
        }
    }
};

// The person becomes a user without a skeleton; its skeleton is started and
// counts as tracked until stopped; when the person has left, the user is
// reported lost once and its id has no skeleton any more. Each seed on its
// own: under a sanitizer the first alone.
TEST_F(UserTrackerSkeletonOnSceneTest, AWalkingPersonsSkeletonIsStartedAndStopped) {
    for (int seed : vela_test::SensorSeeds({1, 2, 3})) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // A user out of view is held for 300 frames before it is lost.
        ASSERT_NO_FATAL_FAILURE(m_camera.Open(SceneText(kWalkInOut, seed, 640)));
        ASSERT_EQ(640, m_camera.Frames());
        ASSERT_NO_FATAL_FAILURE(CreateTracker(m_camera));
        short id = 0;
        int firstFrame = 0;
        int lostReports = 0;
        int framesAfterLost = 0;
        for (int n = 0; n < m_camera.Frames(); ++n) {
            VelaUserTrackerFrame* frame = nullptr;
            ASSERT_EQ(VELA_STATUS_OK, velaReadUserTrackerFrame(m_handle, &frame));
            ASSERT_NE(nullptr, frame);
            const int index = frame->frameIndex;
            ASSERT_LE(frame->userCount, 1) << "frame " << index;
            if (frame->userCount == 1) {
                const VelaUserData& user = frame->users[0];
                if (id == 0) {
                    id = user.id;
                    firstFrame = index;
                    EXPECT_EQ(VELA_USER_STATE_NEW | VELA_USER_STATE_VISIBLE, user.state);
                }
                EXPECT_EQ(id, user.id) << "frame " << index;
                // Never calibrated here (no calibration pose): no skeleton
                // while stopped; once started, at most the calibration error
                // of the frame's status bits.
                const bool started = index >= kStandingFrom && index < kStandingUntil;
                if (started) {
                    EXPECT_NE(VELA_SKELETON_TRACKED, user.skeleton.state) << "frame " << index;
                    EXPECT_NE(VELA_SKELETON_CALIBRATING, user.skeleton.state) << "frame " << index;
                } else {
                    EXPECT_EQ(VELA_SKELETON_NONE, user.skeleton.state) << "frame " << index;
                }
                EXPECT_EQ(started, velaIsSkeletonTracking(m_handle, id)) << "frame " << index;
                if ((user.state & VELA_USER_STATE_LOST) != 0) {
                    ++lostReports;
                    EXPECT_EQ(VELA_STATUS_BAD_USER_ID, velaStartSkeletonTracking(m_handle, id));
                    EXPECT_FALSE(velaIsSkeletonTracking(m_handle, id));
                }
            } else if (lostReports > 0) {
                ++framesAfterLost;
            }
            if (index == kStandingFrom - 1) {
                ASSERT_NE(0, id) << "the person is a user while standing";
                EXPECT_EQ(VELA_STATUS_BAD_USER_ID, velaStartSkeletonTracking(m_handle, id + 1));
                EXPECT_EQ(VELA_STATUS_OK, velaStartSkeletonTracking(m_handle, id));
            }
            if (index == kStandingUntil - 1) {
                velaStopSkeletonTracking(m_handle, id);
            }
            ASSERT_EQ(VELA_STATUS_OK, velaUserTrackerFrameRelease(m_handle, frame));
        }
        std::printf("seed %d: user %d from frame %d to frame %d\n", seed, id, firstFrame,
                    m_camera.Frames() - framesAfterLost);
        EXPECT_GT(firstFrame, 1) << "the room is empty at first";
        EXPECT_EQ(1, lostReports);
        EXPECT_LT(0, framesAfterLost);
        ShutdownTracker();
        m_camera.Close();
    }
}

// One tracker reads frames and starts and stops its user's skeleton while a
// second tracker, on another thread, reads its configuration again and
// again (switching the process-wide SSE forms of the per-pixel loops, which
// give the same results, off and on) and changes the
// process-wide smoothing: the first tracker's users are exactly those of a
// tracker alone.
TEST_F(UserTrackerSkeletonOnSceneTest, ATrackerReadingItsSettingsLeavesAnotherTrackersFramesAlone) {
    ASSERT_NO_FATAL_FAILURE(m_camera.Open(SceneText(kWalkInOut, 2)));
    const int frames = m_camera.Frames();
    std::vector<std::string> alone;
    {
        UserTracker lone;
        ASSERT_EQ(VELA_STATUS_OK, lone.initialize(&m_camera.Device())) << LogText();
        Run(lone, frames, true, alone);
    }
    ASSERT_LT(100u, alone.size());

    openni::Device first;
    openni::Device second;
    ASSERT_NO_FATAL_FAILURE(OpenDevice(first, "pacing=demand"));
    ASSERT_NO_FATAL_FAILURE(OpenDevice(second, "format=1mm"));
    UserTracker running;
    ASSERT_EQ(VELA_STATUS_OK, running.initialize(&first)) << LogText();
    auto algorithms = std::make_unique<DriverKeepingAlgorithms>();
    DriverKeepingAlgorithms* reading = algorithms.get();
    UserTracker reader(std::move(algorithms));
    ASSERT_EQ(VELA_STATUS_OK, reader.initialize(&second)) << LogText();
    ASSERT_NE(nullptr, reading->m_driver);

    // "Feature Extractor SSE disabled!" at every read with SSE=0.
    testing::internal::CaptureStdout();
    std::atomic<bool> done(false);
    int reads = 0;
    std::thread other([&] {
        for (; !done || reads < 20; ++reads) {
            WriteDataFile("FeatureExtraction.ini", "[FeatureExtractor]\nSSE=" + std::to_string(reads % 2) + "\n");
            // The file is read again from disk.
            INIFileCache::GetInstance().ClearCache();
            reading->m_driver->ReadParameters();
            reader.setSmoothing(reads % 3 == 0 ? 0.0f : 0.25f * (reads % 3));
        }
    });
    std::vector<std::string> together;
    Run(running, frames, true, together);
    done = true;
    other.join();
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    WriteDataFile("FeatureExtraction.ini", "");
    INIFileCache::GetInstance().ClearCache();
    reading->m_driver->ReadParameters();
    reader.setSmoothing(0.5f);
    EXPECT_TRUE(MultiUserFeatureExtractor::m_bSSE);
    EXPECT_NE(std::string::npos, printed.find("Feature Extractor SSE disabled!\n"));
    std::printf("%d configuration reads during %d frames\n", reads, frames);
    EXPECT_EQ(alone, together) << FirstDifference(alone, together);
}

// The skeleton and pose controls, from another thread, wait for the frame
// that the tracker is reading: they meet its users' pipelines while the
// frames create and delete them, and the users stay those of a tracker
// alone.
TEST_F(UserTrackerSkeletonOnSceneTest, ControlsOfAnotherThreadWaitForTheFrame) {
    ASSERT_NO_FATAL_FAILURE(m_camera.Open(SceneText(kWalkInOut, 3)));
    const int frames = m_camera.Frames();
    std::vector<std::string> alone;
    {
        UserTracker lone;
        ASSERT_EQ(VELA_STATUS_OK, lone.initialize(&m_camera.Device())) << LogText();
        Run(lone, frames, false, alone);
    }

    openni::Device device;
    ASSERT_NO_FATAL_FAILURE(OpenDevice(device, "pacing=demand"));
    UserTracker tracker;
    ASSERT_EQ(VELA_STATUS_OK, tracker.initialize(&device)) << LogText();
    // "Starting pose detection" on every start.
    testing::internal::CaptureStdout();
    std::atomic<bool> done(false);
    int met = 0;
    std::thread controls([&] {
        while (!done) {
            for (short id = 1; id <= 2; ++id) {
                met += tracker.startTracking(id) == VELA_STATUS_OK ? 1 : 0;
                tracker.isTracking(id);
                tracker.startPoseDetection(id, VELA_POSE_PSI);
                tracker.startPoseDetection(id, VELA_POSE_CROSSED_HANDS);
                tracker.setSmoothing(0.25f * id);
                float factor = 0;
                tracker.getSmoothing(&factor);
                tracker.stopPoseDetection(id);
                tracker.stopTracking(id);
            }
            // Many rounds a frame, without flooding the captured output.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<std::string> together;
    Run(tracker, frames, false, together);
    done = true;
    controls.join();
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    tracker.setSmoothing(0.5f);
    std::printf("the controls met a pipeline %d times\n", met);
    EXPECT_LT(0, met);
    EXPECT_EQ(alone, together) << FirstDifference(alone, together);
}

// The calibration scene of two trackers that track at once: a person walks
// in from the side, takes the calibration pose at frame 105 and holds it
// for two seconds.
constexpr char kCalibrating[] = "calibration_short.scene";

// Every frame of the scene as an application reads it: each new user's
// skeleton and both poses started; each user's record, skeleton and joints
// to the bit, one line. Tracked skeletons must have finite joints and
// confidences in 0..1.
struct TrackedSkeletons {
    // Those that do.
    int count = 0;
    // The highest joint confidence of the first; -1 before there is one.
    float firstConfidence = -1.0f;
};
// `framesRead`, when given, counts the frames read so far.
void TrackSkeletons(UserTracker& tracker, int frames, std::vector<std::string>& lines, TrackedSkeletons& tracked,
                    std::atomic<int>* framesRead = nullptr) {
    tracked = TrackedSkeletons();
    char text[160];
    for (int n = 0; n < frames; ++n) {
        UserFrame frame = ReadUserFrame(tracker);
        if (framesRead != nullptr) {
            ++*framesRead;
        }
        if (frame.get() == nullptr) {
            return;
        }
        const size_t first = lines.size();
        AppendUsers(*frame, true, lines);
        for (int u = 0; u < frame->userCount; ++u) {
            const VelaUserData& user = frame->users[u];
            std::string& line = lines[first + static_cast<size_t>(u)];
            std::snprintf(text, sizeof(text), " poses %d %d", user.poses[0].state, user.poses[1].state);
            line += text;
            bool sound = true;
            float confidence = 0.0f;
            for (const VelaSkeletonJoint& joint : user.skeleton.joints) {
                const VelaPoint3f& p = joint.position;
                const VelaQuaternion& q = joint.orientation;
                std::snprintf(text, sizeof(text), " | %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g",
                              joint.jointType, p.x, p.y, p.z, joint.positionConfidence, q.x, q.y, q.z, q.w,
                              joint.orientationConfidence);
                line += text;
                sound = sound && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) &&
                        joint.positionConfidence >= 0.0f && joint.positionConfidence <= 1.0f;
                confidence = std::max(confidence, joint.positionConfidence);
            }
            if (user.skeleton.state == VELA_SKELETON_TRACKED) {
                EXPECT_TRUE(sound) << line;
                tracked.count += sound ? 1 : 0;
                if (tracked.firstConfidence < 0.0f) {
                    tracked.firstConfidence = confidence;
                }
            }
            if ((user.state & VELA_USER_STATE_NEW) != 0) {
                EXPECT_EQ(VELA_STATUS_OK, tracker.startTracking(user.id));
                EXPECT_EQ(VELA_STATUS_OK, tracker.startPoseDetection(user.id, VELA_POSE_PSI));
                EXPECT_EQ(VELA_STATUS_OK, tracker.startPoseDetection(user.id, VELA_POSE_CROSSED_HANDS));
            }
        }
    }
}

// Two trackers, each on its own thread and camera (the scene at sensor
// seeds of their own), read their frames side by side while a person
// calibrates: both track their user's skeleton, and each tracker's frames
// are to the bit those of a tracker alone on its camera. Different seeds
// keep one tracker's data from passing for the other's. Meant to run under
// ThreadSanitizer too (scripts/build tsan). The first tracked skeleton's
// confidences are at most firstConfidence; with frames > 0 only the scene's
// first frames are read, and without withLoneTrackers the trackers alone
// are left out.
class UserTrackersOnTwoThreadsTest : public UserTrackerSkeletonOnSceneTest {
protected:
    void TearDown() override {
        UserTrackerSkeletonOnSceneTest::TearDown();
        // A later test of the same process reads settings of its own at the
        // same relative path.
        INIFileCache::GetInstance().ClearCache();
    }

    void TrackSideBySide(float firstConfidence, int frames = 0, bool withLoneTrackers = true) {
        ASSERT_NO_FATAL_FAILURE(
            m_camera.Open(vela_test::ReadWholeFile(std::string(VELA_SCENE_EXAMPLES) + "/" + kCalibrating)));
        frames = frames > 0 ? std::min(frames, m_camera.Frames()) : m_camera.Frames();
        const std::string seeds[2] = {"seed=2", "seed=3"};
        std::vector<std::string> alone[2];
        for (int t = 0; withLoneTrackers && t < 2; ++t) {
            openni::Device device;
            ASSERT_NO_FATAL_FAILURE(OpenDevice(device, seeds[t]));
            UserTracker lone;
            ASSERT_EQ(VELA_STATUS_OK, lone.initialize(&device)) << LogText();
            TrackedSkeletons tracked;
            TrackSkeletons(lone, frames, alone[t], tracked);
            ASSERT_LT(0, tracked.count) << seeds[t] << ": the person calibrates";
        }

        openni::Device devices[2];
        UserTracker trackers[2];
        for (int t = 0; t < 2; ++t) {
            ASSERT_NO_FATAL_FAILURE(OpenDevice(devices[t], seeds[t]));
            ASSERT_EQ(VELA_STATUS_OK, trackers[t].initialize(&devices[t])) << LogText();
        }
        std::vector<std::string> together[2];
        TrackedSkeletons tracked[2];
        // The second starts when the first has read kStagger frames: its
        // user's pipeline is then made, and reads its settings, while the
        // first's runs, and the two run side by side to the first's last frame.
        constexpr int kStagger = 30;
        std::atomic<int> firstRead(0);
        std::vector<std::unique_ptr<vela_test::LastingThread>> threads;
        for (int t = 0; t < 2; ++t) {
            threads.push_back(std::make_unique<vela_test::LastingThread>([&, t] {
                while (t > 0 && firstRead < kStagger) {
                    std::this_thread::yield();
                }
                TrackSkeletons(trackers[t], frames, together[t], tracked[t], t == 0 ? &firstRead : nullptr);
                if (t == 0) {
                    // The second never waits for frames the first did not get.
                    firstRead = kStagger;
                }
            }));
        }
        for (auto& thread : threads) {
            thread->join();
        }
        EXPECT_NE(together[0], together[1]);
        for (int t = 0; t < 2; ++t) {
            SCOPED_TRACE(seeds[t]);
            std::printf("%s: %d tracked skeletons, the first's confidences up to %g\n", seeds[t].c_str(),
                        tracked[t].count, tracked[t].firstConfidence);
            EXPECT_LT(0, tracked[t].count);
            EXPECT_LE(tracked[t].firstConfidence, firstConfidence);
            if (withLoneTrackers) {
                EXPECT_EQ(alone[t], together[t]) << FirstDifference(alone[t], together[t]);
            }
        }
    }
};

// Without the learned data: calibrated by the pose.
TEST_F(UserTrackersOnTwoThreadsTest, EachTrackTheirUsersSkeletonAfterThePose) { TrackSideBySide(1.0f); }

// With the shipped learned data (one database and index, each tracker's
// estimator loading them): the estimator validates the user and reports its
// skeleton, with its scaled confidences, until the hand-over.
TEST_F(UserTrackersOnTwoThreadsTest, EachTrackTheirUsersSkeletonWithTheLearnedEstimator) {
#if defined(__SANITIZE_ADDRESS__)
    // The small fixture: the same loading and search on the two threads.
    vela_test::CopyLearnedFixture(m_dir.File("Vela2"));
#else
    vela_test::LinkShippedLearnedData(m_dir.File("Vela2"));
#endif
    WriteDataFile("FeatureExtraction.ini", "[LBS]\nDatabaseFilename=LBSDatabase.lbd\nParameterFilename=LBSParams\n");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The nearest-neighbour search maps a buffer the size of its database
    // afresh for every descriptor under the sanitizers' allocators: their
    // runs check the two trackers side by side up to their first tracked
    // skeletons (about frame 105); the comparison with trackers alone is the
    // release build's.
    TrackSideBySide(vela::evaluate::kEstimatorConfidence, 130, false);
#else
    TrackSideBySide(vela::evaluate::kEstimatorConfidence);
#endif
}

}  // namespace

#endif  // VELA_RECORD_ONI_EXE
