// The lock of the skeleton's process-wide settings: frames read side by
// side, a write waits for them, and reads and writes nest on one thread in
// any order, as when an event raised in a frame reaches a listener that
// writes a setting.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/SkeletonSettingsLock.h"
#include "NACommon/NAEventListener.h"
#include "BoundedWait.h"

namespace {

typedef SkeletonSettingsLock::Reading Reading;
typedef SkeletonSettingsLock::Writing Writing;

// Runs f on a thread of its own: false when it has not ended within
// vela_test::kBusyBound (a deadlock; the thread is left behind).
bool EndsInTime(std::function<void()> f) {
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> future = ended->get_future();
    std::thread([f, ended] {
        f();
        ended->set_value();
    }).detach();
    return future.wait_for(vela_test::kBusyBound) == std::future_status::ready;
}

// Whether another thread can write now (nothing is left held).
bool Free() {
    return EndsInTime([] { Writing writing; });
}

TEST(SkeletonSettingsLockTest, ScopesNestOnOneThreadInAnyOrderAndLeaveNothingHeld) {
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"read in read", [] { Reading a; Reading b; }},
        {"write in write", [] { Writing a; Writing b; }},
        {"read in write", [] { Writing a; Reading b; }},
        {"write in read", [] { Reading a; { Writing b; } Reading c; }},
        {"read, write, read, write", [] { Reading a; Writing b; Reading c; Writing d; }},
        {"write, read, write", [] { Writing a; Reading b; Writing c; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ASSERT_TRUE(EndsInTime(c.second));
        ASSERT_TRUE(Free());
    }
}

// After a write nested in a read, the thread reads again: a writer of
// another thread waits until the outer read ends.
TEST(SkeletonSettingsLockTest, AWriteWaitsForEveryReaderAndAReaderIsBackAfterItsOwnWrite) {
    std::atomic<bool> written(false);
    std::thread writer;
    {
        Reading reading;
        { Writing nested; }
        writer = std::thread([&written] {
            Writing writing;
            written = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(written);
    }
    writer.join();
    EXPECT_TRUE(written);
}

// Two frames at once whose listeners both write: neither waits for the
// other's read (an upgrade in place would).
TEST(SkeletonSettingsLockTest, TwoReadersThatBothWriteDoNotDeadlock) {
    const auto frame = [](std::atomic<int>* reading) {
        Reading outer;
        ++*reading;
        while (*reading < 2) {
        }
        Writing nested;
    };
    EXPECT_TRUE(EndsInTime([frame] {
        std::atomic<int> reading(0);
        std::thread a(frame, &reading);
        std::thread b(frame, &reading);
        a.join();
        b.join();
    }));
    EXPECT_TRUE(Free());
}

// A listener of the driver's events that reads and writes the smoothing,
// reached from a pipeline's creation (which holds the lock to read the
// pipeline's settings).
class SmoothingListener : public NAEventListener {
public:
    explicit SmoothingListener(MultiUserFeatureExtractor& driver) : m_driver(driver) {}
    void ProcessEvent(const NAEvent&) override {
        m_driver.SetSmoothingFactor(0.25f);
        m_seen = m_driver.GetSmoothingFactor();
    }
    float m_seen = 0;

private:
    MultiUserFeatureExtractor& m_driver;
};

TEST(SkeletonSettingsLockTest, AListenerOfACreationEventChangesTheSmoothing) {
    MultiUserFeatureExtractor driver;
    SmoothingListener listener(driver);
    driver.GetSharedData().AddEventListener(&listener);
    ASSERT_TRUE(EndsInTime([&driver] {
        driver.CreateFeatureExtractor(1);
        driver.DeleteFeatureExtractor(1);
    }));
    driver.GetSharedData().RemoveEventListener(&listener);
    EXPECT_EQ(0.25f, listener.m_seen);
    EXPECT_TRUE(Free());
    driver.SetSmoothingFactor(0.5f);
}

}  // namespace
