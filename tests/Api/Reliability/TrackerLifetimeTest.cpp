// Both trackers' lives through the exported functions, as applications
// live them: a frame still held when its tracker shuts down, a shut-down or
// read from the tracker's own ready callback, a read after the application
// closed the device it lent, the hand controls on a thread beside a reading
// one, and a tracker created before velaInitialize.

#include <OpenNI.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../SceneCamera.h"
#include "../TrackerTestSupport.h"
#include "BoundedWait.h"
#include "../ExportedTrackers.h"
#include "HeapInUse.h"
#include "Vela.h"

namespace tracker_lifetime_test {

using vela_test::CountingFrameCalls;
using vela_test::HandApi;
using vela_test::kClick;
using vela_test::kWalkIn;
using vela_test::UserApi;

// Everything a frame's records say, as bytes, for comparing a frame with
// itself after its tracker is gone.
std::string Contents(const VelaUserTrackerFrame& frame) {
    std::string bytes(reinterpret_cast<const char*>(&frame.userCount), sizeof frame.userCount);
    bytes.append(reinterpret_cast<const char*>(frame.users), sizeof(VelaUserData) * frame.userCount);
    bytes.append(reinterpret_cast<const char*>(&frame.userMap.width), 3 * sizeof(int32_t));
    if (frame.userMap.pixels != nullptr) {
        bytes.append(reinterpret_cast<const char*>(frame.userMap.pixels),
                     sizeof(int16_t) * frame.userMap.width * frame.userMap.height);
    }
    bytes.append(reinterpret_cast<const char*>(&frame.timestamp), sizeof frame.timestamp);
    bytes.append(reinterpret_cast<const char*>(&frame.frameIndex), sizeof frame.frameIndex);
    bytes.append(reinterpret_cast<const char*>(&frame.floorConfidence),
                 sizeof frame.floorConfidence + sizeof frame.floor);
    return bytes;
}

std::string Contents(const VelaHandTrackerFrame& frame) {
    std::string bytes(reinterpret_cast<const char*>(&frame.handCount), sizeof frame.handCount);
    bytes.append(reinterpret_cast<const char*>(frame.hands), sizeof(VelaHandData) * frame.handCount);
    bytes.append(reinterpret_cast<const char*>(&frame.gestureCount), sizeof frame.gestureCount);
    bytes.append(reinterpret_cast<const char*>(frame.gestures), sizeof(VelaGestureData) * frame.gestureCount);
    bytes.append(reinterpret_cast<const char*>(&frame.timestamp), sizeof frame.timestamp);
    bytes.append(reinterpret_cast<const char*>(&frame.frameIndex), sizeof frame.frameIndex);
    return bytes;
}

class TrackerLifetimeTest : public vela_test::TrackerTest {
protected:
    // Frames held past their tracker's shut-down read as before it, bar the
    // depth frame, whose reference went back with the tracker.
    template <class Api>
    void ExpectHeldFramesOutliveTheirTracker(typename Api::Handle handle,
                                             const std::vector<typename Api::Frame*>& held,
                                             CountingFrameCalls& calls) {
        std::vector<std::string> before;
        for (typename Api::Frame* frame : held) {
            ASSERT_NE(nullptr, frame->depthFrame);
            before.push_back(Contents(*frame));
        }
        EXPECT_EQ(static_cast<int>(held.size()), calls.FramesHeld());
        m_writer.Clear();
        EXPECT_EQ(VELA_STATUS_OK, Api::Shutdown(handle));
        EXPECT_EQ(0, calls.FramesHeld()) << "a depth frame outlives its stream";
        // The freed memory of a frame would be reused here.
        std::vector<std::vector<char>> reuse;
        for (int i = 0; i < 64; ++i) {
            reuse.emplace_back(sizeof(typename Api::Frame), 'x');
        }
        for (size_t i = 0; i < held.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            EXPECT_EQ(nullptr, held[i]->depthFrame);
            EXPECT_EQ(before[i], Contents(*held[i]));
        }
        EXPECT_TRUE(m_writer.m_entries.empty()) << LogText();
    }

    // The tracker's ready callback tries to read and to shut its own tracker
    // down, and another tracker too: each is refused with the reason, and
    // the tracker reads and shuts down as usual afterwards on the test's
    // thread.
    template <class Api>
    void ExpectTheReadyCallbackCannotReadOrShutDown() {
        openni::Device device;
        ASSERT_EQ(openni::STATUS_OK, device.open("synthetic://default?pacing=realtime"));
        struct Calls {
            typename Api::Handle own = nullptr;
            typename Api::Handle other = nullptr;
            std::mutex lock;
            std::condition_variable done;
            bool called = false;
            VelaStatus read = VELA_STATUS_OK;
            typename Api::Frame* frame = nullptr;
            VelaStatus shutOwn = VELA_STATUS_OK;
            VelaStatus shutOther = VELA_STATUS_OK;
            VelaStatus created = VELA_STATUS_OK;
            typename Api::Handle createdHandle = nullptr;
            VelaStatus initialized = VELA_STATUS_OK;
        } calls;
        ASSERT_EQ(VELA_STATUS_OK, Api::Create(&device, &calls.own)) << LogText();
        ASSERT_EQ(VELA_STATUS_OK, Api::CreateOnDefault(&calls.other)) << LogText();
        m_writer.Clear();
        typename Api::Callbacks callbacks = {[](void* cookie) {
            Calls& c = *static_cast<Calls*>(cookie);
            std::lock_guard<std::mutex> lock(c.lock);
            if (c.called) return;
            c.frame = reinterpret_cast<typename Api::Frame*>(&c);
            c.read = Api::Read(c.own, &c.frame);
            c.shutOwn = Api::Shutdown(c.own);
            c.shutOther = Api::Shutdown(c.other);
            c.created = Api::CreateOnDefault(&c.createdHandle);
            c.initialized = velaInitialize();
            c.called = true;
            c.done.notify_all();
        }};
        ASSERT_EQ(VELA_STATUS_OK, Api::Register(calls.own, &callbacks, &calls));
        {
            std::unique_lock<std::mutex> lock(calls.lock);
            ASSERT_TRUE(calls.done.wait_for(lock, vela_test::kBusyBound, [&] { return calls.called; }));
        }
        Api::Unregister(calls.own, &callbacks);
        EXPECT_EQ(VELA_STATUS_ERROR, calls.read);
        EXPECT_EQ(nullptr, calls.frame);
        EXPECT_EQ(VELA_STATUS_ERROR, calls.shutOwn);
        EXPECT_EQ(VELA_STATUS_ERROR, calls.shutOther);
        EXPECT_EQ(VELA_STATUS_ERROR, calls.created);
        EXPECT_EQ(nullptr, calls.createdHandle);
        EXPECT_EQ(VELA_STATUS_ERROR, calls.initialized);
        const std::string refusal = std::string(Api::kName) + ": can't %s in a ready-for-next-frame callback, "
                                                              "which runs on OpenNI2's thread: do it on a thread "
                                                              "of the application's";
        for (const char* what : {"read a frame", "shut down", "create a tracker"}) {
            std::string message = refusal;
            message.replace(message.find("%s"), 2, what);
            EXPECT_TRUE(Logged(message)) << LogText();
        }
        std::string initialize = refusal;
        initialize.replace(0, std::strlen(Api::kName), "Vela").replace(initialize.find("%s"), 2, "initialize the library");
        EXPECT_TRUE(Logged(initialize)) << LogText();
        EXPECT_EQ(5u, m_writer.m_entries.size()) << LogText();
        for (typename Api::Handle handle : {calls.own, calls.other}) {
            typename Api::Frame* frame = nullptr;
            EXPECT_EQ(VELA_STATUS_OK, Api::Read(handle, &frame)) << LogText();
            EXPECT_EQ(VELA_STATUS_OK, Api::Release(handle, frame));
            EXPECT_EQ(VELA_STATUS_OK, Api::Shutdown(handle));
        }
        device.close();
    }

    // A frame's last release in a ready callback gives nothing back to
    // OpenNI2 there: its depth frame keeps its references until the
    // tracker's next read, on the application's thread, and no reference
    // outlives the shut-down.
    template <class Api>
    void ExpectALastReleaseInTheCallbackWaitsForTheNextRead() {
        openni::Device device;
        ASSERT_EQ(openni::STATUS_OK, device.open("synthetic://default?pacing=realtime"));
        CountingFrameCalls counting;
        struct Handover {
            typename Api::Handle handle = nullptr;
            std::atomic<typename Api::Frame*> frame{nullptr};
            std::atomic<int> released{0};
        } handover;
        ASSERT_EQ(VELA_STATUS_OK, Api::Create(&device, &handover.handle)) << LogText();
        typename Api::Callbacks callbacks = {[](void* cookie) {
            Handover& h = *static_cast<Handover*>(cookie);
            if (typename Api::Frame* frame = h.frame.exchange(nullptr)) {
                h.released += Api::Release(h.handle, frame) == VELA_STATUS_OK ? 1 : 100;
            }
        }};
        ASSERT_EQ(VELA_STATUS_OK, Api::Register(handover.handle, &callbacks, &handover));
        for (bool thenShutDown : {false, true}) {
            SCOPED_TRACE(thenShutDown ? "then a shut-down" : "then a read");
            typename Api::Frame* frame = nullptr;
            ASSERT_EQ(VELA_STATUS_OK, Api::Read(handover.handle, &frame));
            const OniFrame* depth = frame->depthFrame;
            // The frame's and the tracker's current ones.
            const int held = counting.Held(depth);
            ASSERT_LE(2, held);
            const int released = handover.released;
            handover.frame = frame;
            ASSERT_TRUE(vela_test::WaitUntil([&] { return handover.released > released; }));
            EXPECT_EQ(released + 1, handover.released.load());
            EXPECT_EQ(held, counting.Held(depth));
            if (thenShutDown) {
                Api::Unregister(handover.handle, &callbacks);
                EXPECT_EQ(VELA_STATUS_OK, Api::Shutdown(handover.handle));
                EXPECT_EQ(0, counting.FramesHeld());
            } else {
                ASSERT_EQ(VELA_STATUS_OK, Api::Read(handover.handle, &frame));
                EXPECT_EQ(0, counting.Held(depth));
                EXPECT_EQ(VELA_STATUS_OK, Api::Release(handover.handle, frame));
            }
        }
        device.close();
    }

    // The application closes the device it lent: every later read fails
    // with the reason, and the tracker still shuts down.
    template <class Api>
    void ExpectReadsAfterTheDeviceWasClosedFail() {
        CountingFrameCalls calls;
        openni::Device device;
        ASSERT_EQ(openni::STATUS_OK, device.open("synthetic://default"));
        typename Api::Handle handle = nullptr;
        ASSERT_EQ(VELA_STATUS_OK, Api::Create(&device, &handle)) << LogText();
        typename Api::Frame* frame = nullptr;
        ASSERT_EQ(VELA_STATUS_OK, Api::Read(handle, &frame));
        EXPECT_EQ(VELA_STATUS_OK, Api::Release(handle, frame));
        device.close();
        for (int i = 0; i < 2; ++i) {
            m_writer.Clear();
            frame = reinterpret_cast<typename Api::Frame*>(&device);
            EXPECT_EQ(VELA_STATUS_ERROR, Api::Read(handle, &frame));
            EXPECT_EQ(nullptr, frame);
            ASSERT_EQ(1u, m_writer.m_entries.size()) << LogText();
            EXPECT_EQ(std::string(Api::kName) + ": Couldn't read a depth frame: the application closed the device",
                      m_writer.m_entries[0].strMessage);
        }
        EXPECT_EQ(VELA_STATUS_OK, Api::Shutdown(handle));
        EXPECT_EQ(0, calls.FramesHeld());
    }

    vela_test::SceneCamera m_camera;
};

// A user tracker's frame with a user and its map, and a hand tracker's
// frame with a gesture and the next with the hand started there: held past
// the shut-down, each reads as it did, until velaShutdown frees them.
TEST_F(TrackerLifetimeTest, AFrameHeldPastItsTrackersShutdownStaysReadable) {
    {
        SCOPED_TRACE("user tracker");
        ASSERT_NO_FATAL_FAILURE(m_camera.Open(kWalkIn));
        CountingFrameCalls calls;
        VelaUserTrackerHandle user = nullptr;
        ASSERT_EQ(VELA_STATUS_OK, velaInitializeUserTrackerByDevice(&m_camera.Device(), &user)) << LogText();
        std::vector<VelaUserTrackerFrame*> held;
        for (int i = 0; i < m_camera.Frames() && held.empty(); ++i) {
            VelaUserTrackerFrame* frame = nullptr;
            ASSERT_EQ(VELA_STATUS_OK, velaReadUserTrackerFrame(user, &frame));
            // A user past its first frame has its box and centre.
            if (frame->userCount > 0 && frame->users[0].state == VELA_USER_STATE_VISIBLE) {
                held.push_back(frame);
            } else {
                velaUserTrackerFrameRelease(user, frame);
            }
        }
        ASSERT_EQ(1u, held.size()) << "no user";
        ExpectHeldFramesOutliveTheirTracker<UserApi>(user, held, calls);
        m_camera.Close();
    }
    {
        SCOPED_TRACE("hand tracker");
        vela_test::SceneCamera camera;
        ASSERT_NO_FATAL_FAILURE(camera.Open(kClick));
        CountingFrameCalls calls;
        VelaHandTrackerHandle hand = nullptr;
        ASSERT_EQ(VELA_STATUS_OK, velaInitializeHandTrackerByDevice(&camera.Device(), &hand)) << LogText();
        ASSERT_EQ(VELA_STATUS_OK, velaStartGestureDetection(hand, VELA_GESTURE_CLICK));
        std::vector<VelaHandTrackerFrame*> held;
        for (int i = 0; i < camera.Frames() && held.size() < 2; ++i) {
            VelaHandTrackerFrame* frame = nullptr;
            ASSERT_EQ(VELA_STATUS_OK, velaReadHandTrackerFrame(hand, &frame));
            if (held.empty() && frame->gestureCount > 0) {
                int16_t id = 0;
                ASSERT_EQ(VELA_STATUS_OK, velaStartHandTracking(hand, &frame->gestures[0].currentPosition, &id));
                held.push_back(frame);
            } else if (!held.empty()) {
                EXPECT_LE(1, frame->handCount);
                held.push_back(frame);
            } else {
                velaHandTrackerFrameRelease(hand, frame);
            }
        }
        ASSERT_EQ(2u, held.size()) << "no click";
        ExpectHeldFramesOutliveTheirTracker<HandApi>(hand, held, calls);
    }
    // velaShutdown frees them: the user map alone holds 320x240 pixels.
    const long heldHeap = vela_test::HeapInUse();
    velaShutdown();
    EXPECT_GE(heldHeap - vela_test::HeapInUse(), static_cast<long>(320 * 240 * sizeof(int16_t)));
}

TEST_F(TrackerLifetimeTest, TheReadyCallbackCannotReadOrShutATrackerDown) {
    ExpectTheReadyCallbackCannotReadOrShutDown<UserApi>();
    ExpectTheReadyCallbackCannotReadOrShutDown<HandApi>();
}

TEST_F(TrackerLifetimeTest, ALastReleaseInTheReadyCallbackLeavesTheDepthFrameToTheApplicationsThread) {
    ExpectALastReleaseInTheCallbackWaitsForTheNextRead<UserApi>();
    ExpectALastReleaseInTheCallbackWaitsForTheNextRead<HandApi>();
}

// OpenNI2 keeps the stream of a device the application closed, and stops
// it when it is shut down itself, reaching the driver's part that went with
// the device: each tracker runs in a process of its own that ends without
// shutting OpenNI2 down.
TEST_F(TrackerLifetimeTest, ReadsAfterTheApplicationClosedTheDeviceFail) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ExpectReadsAfterTheDeviceWasClosedFail<UserApi>();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            ExpectReadsAfterTheDeviceWasClosedFail<HandApi>();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A control thread starts and stops hands and gestures and changes the
// smoothing while the test's thread reads: every call waits for the frame
// in work, and the frames carry the hands the controls made. The reads go
// on past their 60 frames until a hand was started and a frame carried one,
// however slowly a loaded machine runs the two threads.
TEST_F(TrackerLifetimeTest, HandControlsOnAnotherThreadRunBesideARead) {
    openni::Device device;
    ASSERT_EQ(openni::STATUS_OK, device.open("synthetic://default"));
    VelaHandTrackerHandle hand = nullptr;
    ASSERT_EQ(VELA_STATUS_OK, velaInitializeHandTrackerByDevice(&device, &hand)) << LogText();
    std::atomic<bool> done{false};
    std::atomic<int> started{0};
    vela_test::LastingThread controls([&] {
        const VelaPoint3f position = {0, 0, 1500};
        for (int round = 0; !done; ++round) {
            // Calls back to back kept a loaded core's reads waiting for the
            // lock for minutes: resting as long as the round took leaves
            // them a turn, and the calls still meet reads in work.
            const auto began = std::chrono::steady_clock::now();
            int16_t id = 0;
            started += velaStartHandTracking(hand, &position, &id) == VELA_STATUS_OK ? 1 : 0;
            velaSetHandSmoothingFactor(hand, round % 2 == 0 ? 0.0f : 0.2f);
            float factor = 0;
            velaGetHandSmoothingFactor(hand, &factor);
            velaStartGestureDetection(hand, static_cast<VelaGestureType>(round % 3));
            velaStopGestureDetection(hand, static_cast<VelaGestureType>((round + 1) % 3));
            if (round % 2 == 0) {
                velaStopHandTracking(hand, id);
            } else {
                velaStopAllHandTracking(hand);
            }
            velaStopAllGestureDetection(hand);
            std::this_thread::sleep_for(std::chrono::steady_clock::now() - began);
        }
    });
    int hands = 0;
    const auto hang = std::chrono::steady_clock::now() + vela_test::kBusyBound;
    for (int i = 0; i < 60 || ((hands == 0 || started == 0) && std::chrono::steady_clock::now() < hang); ++i) {
        VelaHandTrackerFrame* frame = nullptr;
        ASSERT_EQ(VELA_STATUS_OK, velaReadHandTrackerFrame(hand, &frame));
        hands += frame->handCount;
        velaHandTrackerFrameRelease(hand, frame);
    }
    done = true;
    controls.join();
    EXPECT_LT(0, started.load());
    EXPECT_LT(0, hands);
    EXPECT_EQ(VELA_STATUS_OK, velaShutdownHandTracker(hand));
}

// Before the first velaInitialize, and after velaShutdown where no
// "Vela.ini" turned a log output on, the log shows nothing: a tracker's
// creation fails and says why on standard error. Each runs in a process of
// its own, the first one never calling velaInitialize.
TEST(TrackerBeforeInitializeTest, ATrackerCreatedWithoutTheLibrarySaysWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto create = [](bool user, bool afterShutdown) {
        vela_test::TempDir dir;
        vela_test::ScopedCwd cwd(dir.Path());
        if (openni::OpenNI::initialize() != openni::STATUS_OK) std::exit(2);
        if (afterShutdown) {
            if (velaInitialize() != VELA_STATUS_OK) std::exit(3);
            velaShutdown();
        }
        VelaUserTrackerHandle userHandle = nullptr;
        VelaHandTrackerHandle handHandle = nullptr;
        const VelaStatus status =
            user ? velaInitializeUserTracker(&userHandle) : velaInitializeHandTracker(&handHandle);
        openni::OpenNI::shutdown();
        std::exit(status == VELA_STATUS_ERROR && userHandle == nullptr && handHandle == nullptr ? 0 : 1);
    };
    for (bool afterShutdown : {false, true}) {
        SCOPED_TRACE(afterShutdown ? "after velaShutdown" : "before the first velaInitialize");
        EXPECT_EXIT(create(true, afterShutdown), ::testing::ExitedWithCode(0),
                    "UserTracker: needs the data directory: call velaInitialize first");
        EXPECT_EXIT(create(false, afterShutdown), ::testing::ExitedWithCode(0),
                    "HandTracker: needs the data directory: call velaInitialize first");
    }
}

}  // namespace tracker_lifetime_test
