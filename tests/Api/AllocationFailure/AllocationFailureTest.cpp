// An allocation that fails inside an exported function becomes an error
// with a log line: no exception may leave the C interface, where a C caller
// cannot catch it. This program's global operator new fails on request, on
// the calling thread only, after a given number of allocations; everything
// else allocates as usual.

#include <OpenNI.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "../TrackerTestSupport.h"
#include "MallocDeletes.h"
#include "Vela.h"
#include "XnAdapter/XnOniCalls.h"

namespace {

// Allocations on this thread before one fails; -1: none fails.
thread_local long t_allocationsBeforeFailure = -1;

// OpenNI2 and its driver allocate as usual: only the library's own
// allocations fail (a frame the driver cannot make would only make the read
// wait out its time-out).
class OpenNI2AllocatesAsUsual {
public:
    OpenNI2AllocatesAsUsual() {
        s_previous = xn::GetOniCalls();
        xn::SetOniCalls(xn::OniCalls{s_previous.streamGetProperty, &Wait, &Read, s_previous.frameAddRef,
                                     s_previous.frameRelease});
    }
    ~OpenNI2AllocatesAsUsual() { xn::SetOniCalls(s_previous); }

private:
    struct Suspended {
        long saved = t_allocationsBeforeFailure;
        Suspended() { t_allocationsBeforeFailure = -1; }
        ~Suspended() { t_allocationsBeforeFailure = saved; }
    };
    static OniStatus Wait(OniStreamHandle* streams, int count, int* index, int timeout) {
        Suspended suspended;
        return s_previous.waitForAnyStream(streams, count, index, timeout);
    }
    static OniStatus Read(OniStreamHandle stream, OniFrame** frame) {
        Suspended suspended;
        return s_previous.streamReadFrame(stream, frame);
    }
    static inline xn::OniCalls s_previous;
};

// Arms the failure for the scope's lifetime; Fired() tells whether it came.
class FailingAllocation {
public:
    explicit FailingAllocation(long after) { t_allocationsBeforeFailure = after; }
    ~FailingAllocation() { t_allocationsBeforeFailure = -1; }
    static bool Fired() { return t_allocationsBeforeFailure == -1; }
};

}  // namespace

void* operator new(std::size_t size) {
    if (t_allocationsBeforeFailure == 0) {
        t_allocationsBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (t_allocationsBeforeFailure > 0) {
        --t_allocationsBeforeFailure;
    }
    if (void* p = std::malloc(size != 0 ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// Every form that the plain delete may free comes from malloc here too (a
// sanitizer's own would not match it).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }

namespace {

class AllocationFailureTest : public vela_test::TrackerTest {};

// Every allocation of one read in turn fails: each read returns (an error,
// or a frame when the failure met a path that copes), and once the failures
// stop the tracker reads frames again.
template <class Read, class Release>
void ExpectEveryFailingAllocationOfAReadIsAnError(Read read, Release release, int& errors) {
    bool failureCame = true;
    for (long n = 0; failureCame && n < 5000; ++n) {
        VelaStatus status = VELA_STATUS_OK;
        void* frame = nullptr;
        {
            FailingAllocation failing(n);
            status = read(&frame);
            failureCame = FailingAllocation::Fired();
        }
        if (status == VELA_STATUS_OK) {
            release(frame);
        } else {
            ++errors;
            EXPECT_EQ(nullptr, frame);
        }
    }
    EXPECT_FALSE(failureCame) << "a read making thousands of allocations";
    void* frame = nullptr;
    EXPECT_EQ(VELA_STATUS_OK, read(&frame));
    release(frame);
}

TEST_F(AllocationFailureTest, AFailedAllocationInAReadIsAnErrorForBothTrackers) {
    const OpenNI2AllocatesAsUsual openNI2;
    openni::Device device;
    ASSERT_EQ(openni::STATUS_OK, device.open("synthetic://default"));
    VelaUserTrackerHandle user = nullptr;
    VelaHandTrackerHandle hand = nullptr;
    ASSERT_EQ(VELA_STATUS_OK, velaInitializeUserTrackerByDevice(&device, &user));
    ASSERT_EQ(VELA_STATUS_OK, velaInitializeHandTrackerByDevice(&device, &hand));
    ASSERT_EQ(VELA_STATUS_OK, velaStartGestureDetection(hand, VELA_GESTURE_WAVE));
    const VelaPoint3f position = {0, 0, 1500};
    int16_t id = 0;
    ASSERT_EQ(VELA_STATUS_OK, velaStartHandTracking(hand, &position, &id));

    int errors = 0;
    ExpectEveryFailingAllocationOfAReadIsAnError(
        [&](void** frame) {
            return velaReadUserTrackerFrame(user, reinterpret_cast<VelaUserTrackerFrame**>(frame));
        },
        [&](void* frame) { velaUserTrackerFrameRelease(user, static_cast<VelaUserTrackerFrame*>(frame)); }, errors);
    EXPECT_LT(0, errors);
    EXPECT_TRUE(Logged("velaReadUserTrackerFrame: out of memory")) << LogText();

    errors = 0;
    ExpectEveryFailingAllocationOfAReadIsAnError(
        [&](void** frame) {
            return velaReadHandTrackerFrame(hand, reinterpret_cast<VelaHandTrackerFrame**>(frame));
        },
        [&](void* frame) { velaHandTrackerFrameRelease(hand, static_cast<VelaHandTrackerFrame*>(frame)); }, errors);
    EXPECT_LT(0, errors);
    EXPECT_TRUE(Logged("velaReadHandTrackerFrame: out of memory")) << LogText();

    // Creation and a start, failing at their first allocations.
    for (long n = 0; n < 3; ++n) {
        VelaUserTrackerHandle another = nullptr;
        VelaStatus status = VELA_STATUS_OK;
        {
            FailingAllocation failing(n);
            status = velaInitializeUserTrackerByDevice(&device, &another);
        }
        EXPECT_EQ(VELA_STATUS_ERROR, status) << n;
        EXPECT_EQ(nullptr, another);
        {
            FailingAllocation failing(n);
            status = velaStartHandTracking(hand, &position, &id);
        }
        if (status == VELA_STATUS_OK) {
            velaStopHandTracking(hand, id);
        }
    }
    EXPECT_EQ(VELA_STATUS_OK, velaShutdownUserTracker(user));
    EXPECT_EQ(VELA_STATUS_OK, velaShutdownHandTracker(hand));
}

}  // namespace
