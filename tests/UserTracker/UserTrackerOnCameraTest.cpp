// The user tracker with the library's own algorithms on the synthetic
// camera and on a recording, through the real OpenNI2.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "BoundedWait.h"
#include "UserTrackerTestSupport.h"

#ifdef VELA_RECORD_ONI_EXE

namespace {

using vela_test::ReadUserFrame;

// Runs the user tracker built from the library's own algorithms on the synthetic camera, a lent
// device and a recording, and checks how creation reacts to streams it cannot track, a missing or
// too-long data directory path and missing or broken configuration files. Most tests hand a shared
// fixture helper the tracker or frame type and the expected log prefix. The joint-limit tests
// instead remove, replace or cut one file in the data directory, expect initialize to fail with a
// message naming it, then write the saved bytes back and expect a fresh tracker to initialize.
class UserTrackerOnCameraTest : public vela_test::TrackerTest {};

// A frame of the default scene without users: no users and an all-zero
// user map of the depth frame's size; the room's floor, once found, points
// up.
void ExpectEmptyFrame(const VelaUserTrackerFrame& frame, int width, int height) {
    EXPECT_EQ(0, frame.userCount);
    EXPECT_EQ(nullptr, frame.users);
    EXPECT_EQ(width, frame.userMap.width);
    EXPECT_EQ(height, frame.userMap.height);
    // The stride is in bytes at two bytes per label, so a 320-pixel row spans 640 bytes.
    EXPECT_EQ(2 * width, frame.userMap.stride);
    ASSERT_NE(nullptr, frame.userMap.pixels);
    int labelled = 0;
    for (int i = 0; i < width * height; ++i) {
        labelled += frame.userMap.pixels[i] != 0 ? 1 : 0;
    }
    EXPECT_EQ(0, labelled);
    // The floor is either not found (0) or found (1), never partly; a normal with y above 0.9 lies
    // within about 26 degrees of straight up.
    EXPECT_TRUE(frame.floorConfidence == 0.0f || frame.floorConfidence == 1.0f) << frame.floorConfidence;
    if (frame.floorConfidence == 1.0f) {
        EXPECT_GT(frame.floor.normal.y, 0.9f);
    }
}

TEST_F(UserTrackerOnCameraTest, RunsOnTheDefaultDeviceALentDeviceAndARecording) {
    ExpectRunsOnEverySource<vela_test::UserFrames>(ExpectEmptyFrame);
}

TEST_F(UserTrackerOnCameraTest, RefusesStreamsItCannotTrack) {
    ExpectRefusesStreamsItCannotTrack<UserTracker>("UserTracker");
}

TEST_F(UserTrackerOnCameraTest, WithoutADataDirectoryCreationFails) {
    ExpectTheDataDirectoryAndIniFileAreChecked<UserTracker>("UserTracker", "FeatureExtraction.ini");
}

TEST_F(UserTrackerOnCameraTest, ADataDirectoryTooLongForTheIniPathFailsCreation) {
    ExpectAConfigurationPathTooLongFailsTheTracker<UserTracker>("FeatureExtraction.ini");
}

TEST_F(UserTrackerOnCameraTest, AMissingConfigurationFileIsOnlyReported) {
    // Only the ini file goes: initialize must still return OK and merely log its absence.
    std::filesystem::remove(m_dir.File("Vela2/FeatureExtraction.ini"));
    UserTracker tracker;
    ASSERT_EQ(VELA_STATUS_OK, tracker.initialize());
    EXPECT_TRUE(Logged("UserTracker: Couldn't find configuration file './Vela2/FeatureExtraction.ini'")) << LogText();
}

// Without either joint-limit file no user tracker is created; the message
// names the missing file.
TEST_F(UserTrackerOnCameraTest, AMissingJointLimitFileFailsCreation) {
    // Each file is removed alone while the other stays, so the failure must name the removed one.
    for (const std::string name : {"s.dat", "h.dat"}) {
        SCOPED_TRACE(name);
        const std::string saved = vela_test::ReadWholeFile(m_dir.File("Vela2/" + name));
        std::filesystem::remove(m_dir.File("Vela2/" + name));
        {
            UserTracker tracker;
            testing::internal::CaptureStderr();
            EXPECT_EQ(VELA_STATUS_ERROR, tracker.initialize());
            const std::string errors = testing::internal::GetCapturedStderr();
            // Requiring find to return 0 means stderr must start with this message, not merely
            // contain it.
            EXPECT_EQ(0u, errors.find("Could not find data file ./Vela2/" + name + "\ncurrent working directory = "))
                << errors;
            EXPECT_TRUE(Logged("UserTracker: Couldn't initialize FeatureExtractor")) << LogText();
            EXPECT_TRUE(Logged("Joint limits file ./Vela2/" + name + " cannot be opened: No such file or directory"))
                << LogText();
        }
        // Writing the saved bytes back before the next name keeps one file missing at a time, and
        // the fresh tracker shows the restored file is accepted.
        vela_test::WriteWholeFile(m_dir.File("Vela2/" + name), saved);
        UserTracker tracker;
        EXPECT_EQ(VELA_STATUS_OK, tracker.initialize()) << LogText();
    }
}

// A joint-limit file replaced by a pipe or cut short fails the creation at
// once (a pipe is not waited on), the file and the reason in the log.
TEST_F(UserTrackerOnCameraTest, AJointLimitFileThatIsAPipeOrCutShortFailsCreationWithTheReason) {
    for (const std::string name : {"s.dat", "h.dat"}) {
        const std::string path = m_dir.File("Vela2/" + name);
        const std::string saved = vela_test::ReadWholeFile(path);
        for (bool pipe : {true, false}) {
            SCOPED_TRACE(name + (pipe ? " pipe" : " cut short"));
            std::filesystem::remove(path);
            if (pipe) {
                // A named pipe in the file's place would block a reader that opens it while no
                // writer exists.
                ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
            } else {
                // Six bytes end the file inside the mask sizes, which the expected message names.
                vela_test::WriteWholeFile(path, saved.substr(0, 6));
            }
            m_writer.Clear();
            UserTracker tracker;
            testing::internal::CaptureStderr();
            int created = VELA_STATUS_OK;
            // Initialize runs on its own thread so that blocking on the pipe becomes a failure
            // after the bound instead of a hung test.
            vela_test::LastingThread creating([&] { created = tracker.initialize(); });
            if (!creating.WaitFor(vela_test::kBusyBound)) {
                ADD_FAILURE() << "the creation waits on the pipe";
                // Opening the pipe for writing without blocking and closing it at once lets the
                // blocked reader see end of file, so join returns.
                close(open(path.c_str(), O_WRONLY | O_NONBLOCK));
            }
            creating.join();
            EXPECT_EQ(VELA_STATUS_ERROR, created);
            // Stderr is captured only to keep it quiet; the checks use the log.
            testing::internal::GetCapturedStderr();
            EXPECT_TRUE(Logged("Joint limits file ./Vela2/" + name +
                               (pipe ? " is not a regular file" : " ends inside the sizes of mask XY")))
                << LogText();
            EXPECT_TRUE(Logged("UserTracker: Couldn't initialize FeatureExtractor")) << LogText();
        }
        std::filesystem::remove(path);
        vela_test::WriteWholeFile(path, saved);
    }
    // With both files restored, creation succeeds again.
    UserTracker tracker;
    EXPECT_EQ(VELA_STATUS_OK, tracker.initialize()) << LogText();
}

TEST_F(UserTrackerOnCameraTest, AFailedReadGivesNoFrame) {
    ExpectAFailedReadGivesNoFrame<vela_test::UserFrames>("UserTracker");
}

TEST_F(UserTrackerOnCameraTest, FramesStillHeldAtShutdownAreReleased) {
    ExpectFramesStillHeldAtShutdownAreReleased<vela_test::UserFrames>();
}

}  // namespace

#endif  // VELA_RECORD_ONI_EXE
