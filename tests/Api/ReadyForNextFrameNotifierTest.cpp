// The application's ready-for-next-frame callback, registered on one thread
// and called on another.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "Api/ReadyForNextFrameNotifier.h"
#include "BoundedWait.h"

namespace {

struct Calls {
    std::atomic<int> count{0};
};

void Count(void* cookie) { ++static_cast<Calls*>(cookie)->count; }

TEST(ReadyForNextFrameNotifierTest, CallsTheRecordsFirstEntryWithTheCookieWhileRegistered) {
    ReadyForNextFrameNotifier notifier;
    notifier.Notify();  // nothing registered

    Calls first, second;
    VelaUserTrackerCallbacks record = {&Count};
    notifier.Register(&record.readyForNextFrame, &first);
    notifier.Notify();
    notifier.Notify();
    EXPECT_EQ(2, first.count);

    // A new registration replaces the old pair.
    notifier.Register(&record.readyForNextFrame, &second);
    notifier.Notify();
    EXPECT_EQ(2, first.count);
    EXPECT_EQ(1, second.count);

    // The entry is read at each call, and a null entry or record calls nothing.
    record.readyForNextFrame = nullptr;
    notifier.Notify();
    notifier.Register(nullptr, &second);
    notifier.Notify();
    EXPECT_EQ(1, second.count);

    record.readyForNextFrame = &Count;
    notifier.Register(&record.readyForNextFrame, &second);
    notifier.Unregister();
    notifier.Notify();
    EXPECT_EQ(1, second.count);
}

// The callback record may be freed as soon as unregistration returns, so a
// call already running on another thread must have finished by then.
TEST(ReadyForNextFrameNotifierTest, UnregisterWaitsForACallRunningOnAnotherThread) {
    struct Blocking {
        std::promise<void> entered;
        std::promise<void> release;
        std::atomic<bool> finished{false};
    } blocking;
    VelaHandTrackerCallbacks record = {[](void* cookie) {
        Blocking* pBlocking = static_cast<Blocking*>(cookie);
        pBlocking->entered.set_value();
        pBlocking->release.get_future().wait();
        pBlocking->finished = true;
    }};
    ReadyForNextFrameNotifier notifier;
    notifier.Register(&record.readyForNextFrame, &blocking);
    std::thread streamThread([&] { notifier.Notify(); });
    blocking.entered.get_future().wait();

    std::atomic<bool> unregistered{false};
    std::thread appThread([&] {
        notifier.Unregister();
        unregistered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(unregistered);
    blocking.release.set_value();
    appThread.join();
    EXPECT_TRUE(blocking.finished);
    EXPECT_TRUE(unregistered);
    streamThread.join();
}

TEST(ReadyForNextFrameNotifierTest, ACallbackMayUnregisterItself) {
    struct Self {
        ReadyForNextFrameNotifier notifier;
        int count = 0;
    } self;
    VelaUserTrackerCallbacks record = {[](void* cookie) {
        Self* pSelf = static_cast<Self*>(cookie);
        ++pSelf->count;
        pSelf->notifier.Unregister();
    }};
    self.notifier.Register(&record.readyForNextFrame, &self);
    std::thread streamThread([&] {
        self.notifier.Notify();
        self.notifier.Notify();
    });
    streamThread.join();
    EXPECT_EQ(1, self.count);
}

// Callbacks of a ring of notifiers, each called on a thread of its own,
// that each unregister the next one's while all of them run: each waits
// for the next one's call, which waits for the one after it, and so
// around. The unregistration that would close the circle forgets the
// registration without waiting; the others wait as ever.
struct Ring {
    struct Member {
        ReadyForNextFrameNotifier notifier;
        VelaHandTrackerCallbacks record{};
        Ring* ring = nullptr;
        Member* next = nullptr;
        std::atomic<bool> finished{false};
        // Whether the next one's call had finished when unregistering it
        // returned.
        std::atomic<bool> nextFinishedFirst{false};
        std::atomic<bool> returned{false};
    };
    explicit Ring(int size) : members(size) {
        for (int i = 0; i < size; ++i) {
            Member& m = members[i];
            m.ring = this;
            m.next = &members[(i + 1) % size];
            m.record.readyForNextFrame = [](void* cookie) {
                Member& m = *static_cast<Member*>(cookie);
                // Only once every call runs, so that the circle closes.
                ++m.ring->entered;
                if (!vela_test::WaitUntil([&] { return m.ring->entered == static_cast<int>(m.ring->members.size()); })) {
                    return;
                }
                m.next->notifier.Unregister();
                m.nextFinishedFirst = m.next->finished.load();
                if (!m.nextFinishedFirst && m.ring->holdCloser) {
                    m.ring->closer = &m;
                    vela_test::WaitUntil([&] { return m.ring->release.load(); });
                }
                m.finished = true;
            };
            m.notifier.Register(&m.record.readyForNextFrame, &m);
        }
    }
    std::vector<Member> members;
    std::atomic<int> entered{0};
    // Set before the calls: the call whose unregistration closed the
    // circle says so and holds on until released.
    bool holdCloser = false;
    std::atomic<Member*> closer{nullptr};
    std::atomic<bool> release{false};
};

// The ring's members are called, each on a thread of its own; true when
// every call returned within the bound only a hang meets. A hung ring is
// left behind with its threads, which wait on it for ever.
bool CallRound(const std::shared_ptr<Ring>& ring) {
    for (Ring::Member& m : ring->members) {
        std::thread([ring, &m] {
            m.notifier.Notify();
            m.returned = true;
        }).detach();
    }
    return vela_test::WaitUntil([&] {
        for (const Ring::Member& m : ring->members) {
            if (!m.returned) return false;
        }
        return true;
    });
}

TEST(ReadyForNextFrameNotifierTest, CallbacksThatUnregisterEachOtherInACircleAllReturn) {
    for (int size : {2, 3}) {
        SCOPED_TRACE(size);
        const auto ring = std::make_shared<Ring>(size);
        ASSERT_TRUE(CallRound(ring)) << "a circle of unregistrations waits for ever";
        // One unregistration closed the circle and returned while the call
        // it unregistered was still waiting; every other one waited for it.
        int early = 0;
        for (const Ring::Member& m : ring->members) {
            early += m.nextFinishedFirst ? 0 : 1;
        }
        EXPECT_EQ(1, early);
        // And each registration is forgotten all the same.
        for (Ring::Member& m : ring->members) {
            m.finished = false;
            m.notifier.Notify();
            EXPECT_FALSE(m.finished);
        }
    }
}

// The application's own unregistration runs no callback, so nothing waits
// for it: it waits even for a call that the unregistration closing a
// circle left running, after which the application may free what that
// call uses.
TEST(ReadyForNextFrameNotifierTest, AnUnregistrationOutsideCallbacksWaitsForACallACircleLeftRunning) {
    const auto ring = std::make_shared<Ring>(2);
    ring->holdCloser = true;
    std::thread([ring] { CallRound(ring); }).detach();
    ASSERT_TRUE(vela_test::WaitUntil([&] { return ring->closer.load() != nullptr; }));
    // The call the circle left running waits until the closer's returns.
    Ring::Member& left = *ring->closer.load()->next;
    std::atomic<bool> unregistered{false};
    std::atomic<bool> finishedBefore{false};
    std::thread appThread([&] {
        left.notifier.Unregister();
        finishedBefore = left.finished.load();
        unregistered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(unregistered);
    ring->release = true;
    appThread.join();
    EXPECT_TRUE(finishedBefore);
    for (const Ring::Member& m : ring->members) {
        EXPECT_TRUE(vela_test::WaitUntil([&] { return m.returned.load(); }));
    }
}

// A callback may run another notifier's call on its thread; an
// unregistration there does not wait for the thread's outer call.
TEST(ReadyForNextFrameNotifierTest, AnUnregistrationInANestedCallDoesNotWaitForItsThreadsOuterCall) {
    struct Nested {
        ReadyForNextFrameNotifier outer, inner;
        VelaHandTrackerCallbacks outerRecord{}, innerRecord{};
        int outerCalls = 0;
        std::atomic<bool> returned{false};
    };
    const auto nested = std::make_shared<Nested>();
    nested->outerRecord.readyForNextFrame = [](void* cookie) {
        Nested& n = *static_cast<Nested*>(cookie);
        ++n.outerCalls;
        n.inner.Notify();
        EXPECT_TRUE(ReadyForNextFrameNotifier::IsNotifyingOnThisThread());
    };
    nested->innerRecord.readyForNextFrame = [](void* cookie) { static_cast<Nested*>(cookie)->outer.Unregister(); };
    nested->outer.Register(&nested->outerRecord.readyForNextFrame, nested.get());
    nested->inner.Register(&nested->innerRecord.readyForNextFrame, nested.get());
    std::thread([nested] {
        nested->outer.Notify();
        nested->outer.Notify();
        EXPECT_FALSE(ReadyForNextFrameNotifier::IsNotifyingOnThisThread());
        nested->returned = true;
    }).detach();
    ASSERT_TRUE(vela_test::WaitUntil([&] { return nested->returned.load(); }));
    EXPECT_EQ(1, nested->outerCalls);
}

}  // namespace
