// Both trackers destroyed while the synthetic camera streams. OpenNI2's
// stream thread calls a tracker's new-frame listener until the tracker takes
// it off the stream; nothing it reaches may be part of the tracker's
// destruction, not even in a class derived once more, whose own destructor
// runs before the tracker's shutdown. A ready callback running when the
// destruction starts has finished before the destruction returns. The race
// itself only shows under ThreadSanitizer (scripts/build tsan).

#include <OpenNI.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "../TrackerTestSupport.h"
#include "BoundedWait.h"
#include "HandTracker/HandTracker.h"
#include "UserTracker/UserTracker.h"

namespace {

using namespace std::chrono_literals;

// Frames at 30 a second whether read or not, as a real camera gives them.
const char kLiveCamera[] = "synthetic://default?pacing=realtime";
// Further derived, as the tests' own trackers are; the ready callback is
// registered through the tracker's own call.
template <class Base, class Callbacks, int (Base::*RegisterFn)(Callbacks*, void*),
          void (Base::*UnregisterFn)(Callbacks*)>
class DerivedTracker : public Base {
public:
    void Register(VelaReadyForNextFrameCallback callback, void* cookie) {
        m_callbacks.readyForNextFrame = callback;
        (this->*RegisterFn)(&m_callbacks, cookie);
    }
    void Unregister() { (this->*UnregisterFn)(&m_callbacks); }

private:
    Callbacks m_callbacks = {};
};

typedef DerivedTracker<UserTracker, VelaUserTrackerCallbacks, &UserTracker::registerUserTrackerCallbacks,
                       &UserTracker::unregisterUserTrackerCallbacks>
    DerivedUserTracker;
typedef DerivedTracker<HandTracker, VelaHandTrackerCallbacks, &HandTracker::registerHandTrackerCallbacks,
                       &HandTracker::unregisterHandTrackerCallbacks>
    DerivedHandTracker;

// What the ready callback saw, and how long it takes.
struct CallbackLog {
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::chrono::milliseconds duration{0};

    static void Ready(void* cookie) {
        CallbackLog* log = static_cast<CallbackLog*>(cookie);
        ++log->started;
        std::this_thread::sleep_for(log->duration);
        ++log->finished;
    }
    bool WaitForStart() const {
        return vela_test::WaitUntil([this] { return started.load() > 0; });
    }
};

class TrackerDestructionTest : public vela_test::TrackerTest {
protected:
    // A tracker of the kind on a lent live camera, its ready callback
    // registered with `log`.
    template <class Tracker>
    std::unique_ptr<Tracker> Start(openni::Device& device, CallbackLog& log) {
        auto tracker = std::make_unique<Tracker>();
        if (tracker->initialize(&device) != VELA_STATUS_OK) {
            ADD_FAILURE() << LogText();
            return nullptr;
        }
        tracker->Register(&CallbackLog::Ready, &log);
        return tracker;
    }

    // Frames arrive, unobserved, until and while the tracker is destroyed:
    // the stream thread's last calls and the destruction are ordered by
    // nothing but the tracker's own shutdown.
    template <class Tracker>
    void ExpectDestroyedWhileFramesArrive() {
        for (int cycle = 0; cycle < 3; ++cycle) {
            SCOPED_TRACE(cycle);
            openni::Device device;
            ASSERT_EQ(openni::STATUS_OK, device.open(kLiveCamera));
            CallbackLog log;
            std::unique_ptr<Tracker> tracker = Start<Tracker>(device, log);
            ASSERT_NE(nullptr, tracker);
            ASSERT_TRUE(log.WaitForStart()) << "no frame arrived";
            tracker->Unregister();
            // A few frames at the camera's 30 per second.
            std::this_thread::sleep_for(150ms);
            tracker.reset();
        }
    }

    // Destroyed while its ready callback runs on the stream thread: the
    // destruction waits for it.
    template <class Tracker>
    void ExpectACallbackInFlightFinishesFirst() {
        openni::Device device;
        ASSERT_EQ(openni::STATUS_OK, device.open(kLiveCamera));
        CallbackLog log;
        log.duration = 200ms;
        std::unique_ptr<Tracker> tracker = Start<Tracker>(device, log);
        ASSERT_NE(nullptr, tracker);
        ASSERT_TRUE(log.WaitForStart()) << "no frame arrived";
        tracker.reset();
        EXPECT_EQ(log.started.load(), log.finished.load());
    }
};

TEST_F(TrackerDestructionTest, ATrackerDestroyedWhileFramesArriveIsNotReachedByThem) {
    ExpectDestroyedWhileFramesArrive<DerivedUserTracker>();
    ExpectDestroyedWhileFramesArrive<DerivedHandTracker>();
}

TEST_F(TrackerDestructionTest, AReadyCallbackInFlightFinishesBeforeTheTrackerIsGone) {
    ExpectACallbackInFlightFinishesFirst<DerivedUserTracker>();
    ExpectACallbackInFlightFinishesFirst<DerivedHandTracker>();
}

}  // namespace
