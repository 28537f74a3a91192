// Trackers that come and go, as an application that reconnects cameras or
// restarts several sees them: each on a camera that makes its frames on a
// thread of its own, as a real camera's driver does. OpenNI2's stream
// threads end with their trackers; this OpenNI2 keeps a table of every
// thread that ever called into it and, when a thread it has not seen calls,
// asks after every one in the table, ended ones included, which faults once
// their stacks are gone. So nothing may call into OpenNI2 on a thread that
// OpenNI2 or the camera starts and ends. Each case runs in a child process
// of its own, whose table starts empty.

#include <OpenNI.h>
#include <Vela.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../ExportedTrackers.h"
#include "BoundedWait.h"
#include "SanitizerBuild.h"
#include "ShippedData.h"
#include "TempDir.h"

#ifndef VELA_NO_SYNTHETIC_CAMERA

namespace {

// A paced camera: a frame every 33 ms, on the camera's own thread; more
// options of its URI after "&".
std::string PacedCamera(int seed, const std::string& options) {
    return "synthetic://default?pacing=realtime&seed=" + std::to_string(seed) + options;
}

// Five times over; once under a sanitizer, where a cycle takes five times
// as long and the release build has proved the rest.
const int kCycles = vela_test::kUnderSanitizer ? 1 : 5;

// The cycles run in the child; a failure ends it with a code that names the
// step, a fault with the signal.
enum Failure { kOpen = 10, kCreate, kRead, kShutdown };

// One frame read and released.
template <class Api>
bool ReadOne(typename Api::Handle handle) {
    typename Api::Frame* frame = nullptr;
    if (Api::Read(handle, &frame) != VELA_STATUS_OK || frame == nullptr) return false;
    return Api::Release(handle, frame) == VELA_STATUS_OK;
}

// A round's cameras and the trackers on them. However the round ends, the
// trackers go before their cameras: OpenNI2 frees its part of a live stream
// when its device closes, the camera's thread goes on raising frames into
// it, and the child would die of that fault instead of naming the step
// that failed.
template <class Api>
struct Round {
    std::vector<std::unique_ptr<openni::Device>> devices;
    std::vector<typename Api::Handle> handles;

    ~Round() {
        for (typename Api::Handle handle : handles) Api::Shutdown(handle);
        for (auto& device : devices) device->close();
    }
};

// Each read may wait up to `readBound` for a frame: on a core shared with
// busy programs the camera's thread may not make one within the library's
// 2 s, and only a hang outlasts kBusyBound. `lastCameraOptions` go to the
// URI of each round's last camera.
template <class Api>
int RunCycles(int trackers, int cycles, const std::string& lastCameraOptions,
              std::chrono::steady_clock::duration readBound) {
    int seed = 1;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // The cycle's trackers and then one more on a camera of its own.
        for (int count : {trackers, 1}) {
            Round<Api> round;
            for (int i = 0; i < count; ++i) {
                round.devices.push_back(std::make_unique<openni::Device>());
                const std::string uri = PacedCamera(seed++, i + 1 == count ? lastCameraOptions : "");
                if (round.devices.back()->open(uri.c_str()) != openni::STATUS_OK) return kOpen;
                typename Api::Handle handle = nullptr;
                if (Api::Create(round.devices.back().get(), &handle) != VELA_STATUS_OK) return kCreate;
                round.handles.push_back(handle);
            }
            for (int frame = 0; frame < 3; ++frame) {
                for (typename Api::Handle handle : round.handles) {
                    if (!vela_test::WaitUntil([&] { return ReadOne<Api>(handle); }, readBound)) return kRead;
                }
            }
            while (!round.handles.empty()) {
                const typename Api::Handle handle = round.handles.front();
                round.handles.erase(round.handles.begin());
                if (Api::Shutdown(handle) != VELA_STATUS_OK) return kShutdown;
            }
        }
    }
    return 0;
}

class TrackersComeAndGoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // In the child: the data directory, OpenNI2 and the library up, the
    // cycles, and everything down again.
    template <class Api>
    static void Child(int trackers, int cycles, const std::string& lastCameraOptions = "",
                      std::chrono::steady_clock::duration readBound = vela_test::kBusyBound) {
        vela_test::TempDir dir;
        vela_test::ScopedCwd cwd(dir.Path());
        vela_test::CopyJointLimitFiles(dir.File("Vela2"));
        if (openni::OpenNI::initialize() != openni::STATUS_OK || velaInitialize() != VELA_STATUS_OK) {
            std::exit(kOpen);
        }
        const int rc = RunCycles<Api>(trackers, cycles, lastCameraOptions, readBound);
        velaShutdown();
        openni::OpenNI::shutdown();
        std::exit(rc);
    }
};

TEST_F(TrackersComeAndGoTest, FourAndSixHandTrackersFiveTimesOver) {
    for (int trackers : {4, 6}) {
        SCOPED_TRACE(std::to_string(trackers) + " hand trackers");
        EXPECT_EXIT(Child<vela_test::HandApi>(trackers, kCycles), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(TrackersComeAndGoTest, FourUserTrackersFiveTimesOver) {
    EXPECT_EXIT(Child<vela_test::UserApi>(4, kCycles), ::testing::ExitedWithCode(0), "");
}

// A step that fails ends the child with the step's code, and nothing
// closes a camera under a live tracker on the way: the last camera stops
// after its second frame and fails a read while the others run on.
TEST_F(TrackersComeAndGoTest, AFailedStepEndsTheChildWithItsCode) {
    EXPECT_EXIT(Child<vela_test::HandApi>(4, 1, "&stop-after=2", std::chrono::seconds(0)),
                ::testing::ExitedWithCode(kRead), "");
}

// A 16-bit PGM of 160x120 pixels, all at one depth.
std::string Pgm(uint16_t depth) {
    std::string pgm = "P5\n160 120\n65535\n";
    for (int i = 0; i < 160 * 120; ++i) {
        pgm += static_cast<char>(depth >> 8);
        pgm += static_cast<char>(depth & 0xff);
    }
    return pgm;
}

std::atomic<int> g_errorStates{0};

// A paced camera whose images go bad ends its stream on the camera's own
// thread and tells the application; that thread ends with the stream. The
// next thread that calls into OpenNI2 must find nothing of it there. The
// threads get stacks large enough that glibc keeps none of the ended ones
// (it keeps 40 MiB of them), as under `ulimit -s 32768`.
TEST_F(TrackersComeAndGoTest, ACameraThatFailsOnItsOwnThreadLeavesNothingBehind) {
    auto child = [] {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 32u << 20);
        pthread_setattr_default_np(&attr);
        vela_test::TempDir dir;
        vela_test::WriteWholeFile(dir.File("frame_01.pgm"), Pgm(1500));
        vela_test::WriteWholeFile(dir.File("frame_02.pgm"), Pgm(1600));
        if (openni::OpenNI::initialize() != openni::STATUS_OK) std::exit(kOpen);
        OniDeviceCallbacks callbacks{nullptr, nullptr, [](const OniDeviceInfo*, OniDeviceState state, void*) {
                                         if (state == ONI_DEVICE_STATE_ERROR) ++g_errorStates;
                                     }};
        OniCallbackHandle handle = nullptr;
        if (oniRegisterDeviceCallbacks(&callbacks, nullptr, &handle) != ONI_STATUS_OK) std::exit(kOpen);
        {
            openni::Device device;
            const std::string uri = "synthetic://images?pacing=realtime&dir=" + dir.Path();
            if (device.open(uri.c_str()) != openni::STATUS_OK) std::exit(kOpen);
            openni::VideoStream stream;
            if (stream.create(device, openni::SENSOR_DEPTH) != openni::STATUS_OK || stream.start() != openni::STATUS_OK) {
                std::exit(kOpen);
            }
            vela_test::WriteWholeFile(dir.File("frame_02.pgm"), "P5\n160 120\n65535\n");
            if (!vela_test::WaitUntil([] { return g_errorStates > 0; })) std::exit(kRead);
            stream.destroy();
            device.close();
        }
        // Threads that come and go push the camera thread's stack out.
        for (int i = 0; i < 3; ++i) std::thread([] {}).join();
        std::thread([] { oniGetExtendedError(); }).join();
        oniUnregisterDeviceCallbacks(handle);
        openni::OpenNI::shutdown();
        std::exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

#endif  // VELA_NO_SYNTHETIC_CAMERA
