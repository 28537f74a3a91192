// Thousands of user-tracker frames at 640x480 from a recording in which
// people walk in, calibrate and walk out again and again, played one frame
// per read and starting over at its end (which rebuilds the scene
// analysis), with the shipped data directory (its settings, joint limits
// and learned data): no leak (LeakSanitizer, when built with it), no growth
// of the heap in use once the first passes have settled the sizes,
// skeletons tracked in every pass, first on the learned estimator's joints
// and then on the model-based tracker's, and only finite joints. Runs only
// with VELA_LONG_RUN=1 (see README.md); VELA_LONG_RUN_FRAMES sets another
// frame count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../UserTrackerOnSceneTest.h"
#include "HeapInUse.h"
#include "QuorLibrary/Utilities/INIFileCache.h"

#ifdef VELA_RECORD_ONI_EXE

namespace {

// An empty room learnt first; one person walks in from the image's left,
// stands facing the camera with both arms a little away from the body
// (never the calibration pose) until well past the learned estimator's
// hand-over to the model-based tracker, and walks out again; a second comes
// from the right as the first leaves, stands the same way and leaves in
// turn; once both users are released (each is held for 300 frames after
// walking out), the first comes in once more and is still in view when the
// recording starts over.
const char* const kComingAndGoing =
    "camera resolution=640x480 elevation=1100 tilt=5\n"
    "frames count=1500 fps=30\n"
    "wall z=5000\n"
    "person height=1750\n"
    "  at 0 pos=-2600,2500 yaw=0\n"
    "  at 1.4 pos=-2600,2500\n"
    "  at 3.2 pos=-300,2500\n"
    "  pose 3.2 stand\n"
    "  pose 3.7 stand left_arm=35,0,0,0 right_arm=35,0,0,0\n"
    "  pose 17.5 stand left_arm=35,0,0,0 right_arm=35,0,0,0\n"
    "  pose 18.0 stand\n"
    "  at 18.0 pos=-300,2500\n"
    "  at 19.3 pos=-2900,2500\n"
    "  at 46.5 pos=-2900,2500\n"
    "  at 48.3 pos=-200,2600\n"
    "  at 50.0 pos=-200,2600\n"
    "person height=1700\n"
    "  at 0 pos=2900,3200 yaw=0\n"
    "  at 18.5 pos=2900,3200\n"
    "  at 20.0 pos=600,3200\n"
    "  pose 20.0 stand\n"
    "  pose 20.5 stand left_arm=35,0,0,0 right_arm=35,0,0,0\n"
    "  pose 34.5 stand left_arm=35,0,0,0 right_arm=35,0,0,0\n"
    "  pose 35.0 stand\n"
    "  at 35.0 pos=600,3200\n"
    "  at 36.5 pos=2900,3200\n";

constexpr int kRecordedFrames = 1500;
constexpr int kFrames = 10000;
// The heap is measured from the third pass of the recording on, after two
// rebuilds of the scene analysis. Each user's skeleton pipeline holds
// megabytes while the user exists, so a later pass is compared with the
// third at the same frame of the recording, when the same users exist.
constexpr int kSettledFrame = 2 * kRecordedFrames + 10;
constexpr int kReferencePass = 2;
constexpr long kAllowedGrowth = 1 << 20;
// While a user's skeleton follows the learned estimator the tracker scales
// its confidences to at most this; the model-based tracker's go above it.
constexpr float kEstimatorConfidence = 0.7f;

using vela_test::HeapInUse;
using vela_test::ResidentKb;

int FrameCount() {
    const char* count = std::getenv("VELA_LONG_RUN_FRAMES");
    return count != nullptr ? std::max(1, std::atoi(count)) : kFrames;
}

class UserTrackerLongRun : public vela_test::UserTrackerOnSceneTest {
protected:
    void SetUp() override {
        vela_test::UserTrackerOnSceneTest::SetUp();
        // The shipped data directory in place of the fixture's empty one.
        std::filesystem::remove_all(m_dir.File("Vela2"));
        vela_test::CopyDataDir(vela_test::ShippedDataDir(), m_dir.File("Vela2"));
        INIFileCache::GetInstance().ClearCache();
    }
};

TEST_F(UserTrackerLongRun, PeopleComingAndGoingOverARecordingThatStartsOverNeitherLeakNorGrow) {
    const char* enabled = std::getenv("VELA_LONG_RUN");
    if (enabled == nullptr || std::string(enabled) != "1") {
        GTEST_SKIP() << "set VELA_LONG_RUN=1 to run";
    }
    const int frames = FrameCount();
    ASSERT_NO_FATAL_FAILURE(m_camera.OpenRecording(kComingAndGoing, kRecordedFrames));
    ASSERT_NO_FATAL_FAILURE(CreateTracker(m_camera));
    ASSERT_NO_FATAL_FAILURE(m_camera.PlayOneFramePerRead());

    const long residentAtStart = ResidentKb();
    long settled = 0;
    long largest = 0;
    // Per frame of the recording: the reference pass's heap in use, and the
    // largest excess of a later pass over it.
    std::vector<long> reference(kRecordedFrames, -1);
    long largestExcess = 0;
    long residentSettled = 0;
    int restarts = 0;
    int newUsers = 0;
    int lostUsers = 0;
    int skeletonStarts = 0;
    int lastIndex = 0;
    std::set<int> idsSeen;
    // Per pass of the recording, the users whose skeleton was tracked.
    std::vector<std::set<int>> trackedInPass(static_cast<size_t>((frames + kRecordedFrames - 1) / kRecordedFrames));
    int trackedFrames = 0;
    int nonFinite = 0;
    // Per pass: frames of tracked users on the estimator's and on the
    // model-based tracker's joints, and the resident size at its end.
    std::vector<int> estimatorFrames(trackedInPass.size(), 0);
    std::vector<int> modelFrames(trackedInPass.size(), 0);
    std::vector<long> residentAtPassEnd(trackedInPass.size(), 0);
    for (int i = 0; i < frames; ++i) {
        VelaUserTrackerFrame* frame = nullptr;
        ASSERT_EQ(VELA_STATUS_OK, velaReadUserTrackerFrame(m_handle, &frame)) << "frame " << i;
        ASSERT_NE(nullptr, frame) << "frame " << i;
        restarts += frame->frameIndex < lastIndex ? 1 : 0;
        const int pass = i / kRecordedFrames;
        const int position = i % kRecordedFrames;
        lastIndex = frame->frameIndex;
        ASSERT_LE(frame->userCount, 2 * 10) << "frame " << i;
        for (int u = 0; u < frame->userCount; ++u) {
            const VelaUserData& user = frame->users[u];
            idsSeen.insert(user.id);
            if ((user.state & VELA_USER_STATE_NEW) != 0) {
                ++newUsers;
                // The skeleton driver's per-user state comes and goes
                // with the users.
                skeletonStarts += velaStartSkeletonTracking(m_handle, user.id) == VELA_STATUS_OK ? 1 : 0;
                EXPECT_EQ(VELA_STATUS_OK, velaStartPoseDetection(m_handle, user.id, VELA_POSE_PSI));
                EXPECT_EQ(VELA_STATUS_OK, velaStartPoseDetection(m_handle, user.id, VELA_POSE_CROSSED_HANDS));
            }
            lostUsers += (user.state & VELA_USER_STATE_LOST) != 0 ? 1 : 0;
            if (user.skeleton.state == VELA_SKELETON_TRACKED) {
                ++trackedFrames;
                trackedInPass[static_cast<size_t>(pass)].insert(user.id);
                float largest = 0.0f;
                for (const VelaSkeletonJoint& joint : user.skeleton.joints) {
                    largest = std::max(largest, joint.positionConfidence);
                }
                ++(largest > kEstimatorConfidence ? modelFrames : estimatorFrames)[static_cast<size_t>(pass)];
            }
            for (const VelaSkeletonJoint& joint : user.skeleton.joints) {
                const float values[] = {joint.position.x,    joint.position.y,    joint.position.z,
                                        joint.orientation.x, joint.orientation.y, joint.orientation.z,
                                        joint.orientation.w, joint.positionConfidence, joint.orientationConfidence};
                if (!std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); })) {
                    if (nonFinite++ == 0) {
                        ADD_FAILURE() << "frame " << i << " (index " << frame->frameIndex << ") user " << user.id
                                      << " joint " << joint.jointType << " is not finite";
                    }
                }
            }
        }
        ASSERT_EQ(VELA_STATUS_OK, velaUserTrackerFrameRelease(m_handle, frame));
        if (position == kRecordedFrames - 1 || i == frames - 1) {
            residentAtPassEnd[static_cast<size_t>(pass)] = ResidentKb();
        }
        if (pass == kReferencePass) {
            reference[position] = HeapInUse();
        } else if (pass > kReferencePass && reference[position] >= 0) {
            largestExcess = std::max(largestExcess, HeapInUse() - reference[position]);
        }
        if (i == kSettledFrame) {
            settled = HeapInUse();
            residentSettled = ResidentKb();
        } else if (i > kSettledFrame) {
            largest = std::max(largest, HeapInUse());
        }
    }
    const long residentAtEnd = ResidentKb();
    std::printf("%d frames, %d restarts of the recording; %d new users (ids", frames, restarts, newUsers);
    for (int id : idsSeen) {
        std::printf(" %d", id);
    }
    std::printf("), %d lost, %d skeleton starts; %d tracked user frames, users tracked per pass:", lostUsers,
                skeletonStarts, trackedFrames);
    for (const std::set<int>& tracked : trackedInPass) {
        std::printf(" %zu", tracked.size());
    }
    std::printf("; %d joints not finite\n", nonFinite);
    std::printf("tracked user frames per pass on the estimator / the model-based tracker, resident kB at the "
                "pass's end:");
    for (size_t pass = 0; pass < trackedInPass.size(); ++pass) {
        std::printf(" %d/%d %ld", estimatorFrames[pass], modelFrames[pass], residentAtPassEnd[pass]);
    }
    std::printf("\n");
    std::printf("resident %ld kB at the start, %ld kB at frame %d, %ld kB at the end\n", residentAtStart,
                residentSettled, kSettledFrame, residentAtEnd);
    if (frames > kSettledFrame) {
        std::printf("heap in use at frame %d: %ld bytes, at most %ld after it\n", kSettledFrame, settled, largest);
    }
    if (frames > (kReferencePass + 1) * kRecordedFrames) {
        std::printf("later passes at most %ld bytes above the pass from frame %d at the same frame\n", largestExcess,
                    kReferencePass * kRecordedFrames);
        EXPECT_LT(largestExcess, kAllowedGrowth);
    }
    // Users came and went in every pass.
    const int passes = frames / kRecordedFrames;
    EXPECT_EQ((frames - 1) / kRecordedFrames, restarts);
    EXPECT_GE(newUsers, 3 * passes);
    EXPECT_GE(lostUsers, 2 * passes);
    // Both people were calibrated and tracked in every whole pass, on both
    // trackers, and no reported joint held a NaN or an infinity.
    for (int pass = 0; pass < passes; ++pass) {
        EXPECT_GE(trackedInPass[static_cast<size_t>(pass)].size(), 2u) << "pass " << pass;
        EXPECT_GT(estimatorFrames[static_cast<size_t>(pass)], 0) << "pass " << pass;
        EXPECT_GT(modelFrames[static_cast<size_t>(pass)], 0) << "pass " << pass;
    }
    EXPECT_EQ(0, nonFinite);
}

}  // namespace

#endif  // VELA_RECORD_ONI_EXE
