// Trackers created and shut down a hundred times leave nothing behind (no
// leak, no heap growth), and two trackers of each kind created and read on
// two threads at once share nothing unguarded (run under ThreadSanitizer).
// Runs only with VELA_LONG_RUN=1 (see README.md).

#include <OpenNI.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../TrackerTestSupport.h"
#include "HeapInUse.h"
#include "Vela.h"

namespace {

using vela_test::HeapInUse;
using vela_test::ResidentKb;

constexpr int kCycles = 100;
constexpr int kWarmUpCycles = 5;
constexpr int kFramesPerCycle = 3;
constexpr int kThreadFrames = 300;
constexpr long kAllowedGrowth = 256 << 10;

bool LongRunEnabled() {
    const char* enabled = std::getenv("VELA_LONG_RUN");
    return enabled != nullptr && std::string(enabled) == "1";
}

// One user tracker and one hand tracker, each on a camera of its own that
// the tracker opens and closes (the default device) or, with `camera` 0 or
// above, lent from cameras of their own (seeds 2 camera and 2 camera + 1),
// reading `frames` frames; false at the first call that fails.
bool CreateReadAndShutDown(int frames, int camera = -1) {
    openni::Device userDevice;
    openni::Device handDevice;
    VelaUserTrackerHandle user = nullptr;
    VelaHandTrackerHandle hand = nullptr;
    bool ok = true;
    if (camera < 0) {
        ok = velaInitializeUserTracker(&user) == VELA_STATUS_OK && velaInitializeHandTracker(&hand) == VELA_STATUS_OK;
    } else {
        const std::string uri = "synthetic://default?seed=";
        ok = userDevice.open((uri + std::to_string(2 * camera)).c_str()) == openni::STATUS_OK &&
             handDevice.open((uri + std::to_string(2 * camera + 1)).c_str()) == openni::STATUS_OK &&
             velaInitializeUserTrackerByDevice(&userDevice, &user) == VELA_STATUS_OK &&
             velaInitializeHandTrackerByDevice(&handDevice, &hand) == VELA_STATUS_OK;
    }
    ok = ok && velaStartGestureDetection(hand, VELA_GESTURE_WAVE) == VELA_STATUS_OK;
    for (int i = 0; ok && i < frames; ++i) {
        VelaUserTrackerFrame* userFrame = nullptr;
        VelaHandTrackerFrame* handFrame = nullptr;
        ok = velaReadUserTrackerFrame(user, &userFrame) == VELA_STATUS_OK &&
             velaReadHandTrackerFrame(hand, &handFrame) == VELA_STATUS_OK;
        if (ok && i == 0) {
            const VelaPoint3f position = {0, 0, 1500};
            int16_t id = 0;
            velaStartHandTracking(hand, &position, &id);
        }
        if (userFrame != nullptr) {
            velaUserTrackerFrameRelease(user, userFrame);
        }
        if (handFrame != nullptr) {
            velaHandTrackerFrameRelease(hand, handFrame);
        }
    }
    velaShutdownHandTracker(hand);
    velaShutdownUserTracker(user);
    userDevice.close();
    handDevice.close();
    return ok;
}

class TrackerCyclesLongRun : public vela_test::TrackerTest {};

TEST_F(TrackerCyclesLongRun, AHundredCreateShutdownCyclesLeaveNothingBehind) {
    if (!LongRunEnabled()) {
        GTEST_SKIP() << "set VELA_LONG_RUN=1 to run";
    }
    for (int i = 0; i < kWarmUpCycles; ++i) {
        ASSERT_TRUE(CreateReadAndShutDown(kFramesPerCycle)) << LogText();
    }
    const long heapBefore = HeapInUse();
    const long residentBefore = ResidentKb();
    long largest = heapBefore;
    for (int i = 0; i < kCycles; ++i) {
        ASSERT_TRUE(CreateReadAndShutDown(kFramesPerCycle)) << "cycle " << i << "\n" << LogText();
        largest = std::max(largest, HeapInUse());
    }
    const long heapAfter = HeapInUse();
    std::printf("%d cycles of both trackers: heap in use %ld bytes before, %ld after, at most %ld; resident %ld kB "
                "before, %ld kB after\n",
                kCycles, heapBefore, heapAfter, largest, residentBefore, ResidentKb());
    EXPECT_LT(heapAfter - heapBefore, kAllowedGrowth);
}

TEST_F(TrackerCyclesLongRun, TwoTrackersOfEachKindOnTwoThreads) {
    if (!LongRunEnabled()) {
        GTEST_SKIP() << "set VELA_LONG_RUN=1 to run";
    }
    // Both threads create their trackers at the same moment, then read, each
    // tracker on a camera of its own.
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::unique_ptr<vela_test::LastingThread>> threads;
    for (int t = 0; t < 2; ++t) {
        threads.push_back(std::make_unique<vela_test::LastingThread>([&, t] {
            ++ready;
            while (ready.load() < 2) {
                std::this_thread::yield();
            }
            failures += CreateReadAndShutDown(kThreadFrames, t) ? 0 : 1;
        }));
    }
    for (auto& thread : threads) {
        thread->join();
    }
    std::printf("2 threads, each a user and a hand tracker, %d frames each: %d failed\n", kThreadFrames,
                failures.load());
    EXPECT_EQ(0, failures.load()) << LogText();
}

}  // namespace
