// One hand-tracker frame on the synthetic camera, the frame read apart:
// gesture recognition with wave, click and hand raise on, hand tracking of
// one hand, the records and the output frame (goal: 0.25 ms at 320x240,
// 0.5 ms at 640x480). The person holds the right hand up and circles it
// once every two seconds; the hand is started at its true position during
// the lead-in, and the replayed frames are one whole circle, so that the
// replay runs on without a jump. Every replayed frame must report the hand
// tracked.

#include <benchmark/benchmark.h>

#ifdef VELA_SYNTHETIC_CAMERA

#include <string>

#include "../Api/TrackerFrameReplay.h"
#include "HandSceneRecording.h"
#include "HandTracker/HandTracker.h"

namespace {

class BenchHandTracker : public HandTracker {
public:
    OniFrame* ReadDepth() { return ReadDepthFrame(m_depthStream._getHandle(), "benchmark"); }
    VelaHandTrackerFrame* Process(OniFrame* frame) { return processFrame(frame); }
};

// The right hand circles from 1 s to 6 s with a period of 2 s: the lead-in
// ends at 3 s and the replay holds the next 60 frames.
constexpr int kLeadInFrames = 90;
constexpr int kReplayedFrames = 60;
// The lead-in frame (from 0) after which the hand is started.
constexpr int kStartFrame = 60;

void BM_HandTrackerFrame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    static vela_bench::BenchDir dir("vela-hand-frame-bench");
    const std::string file = dir.Dir() + "/circling.scene";
    vela_bench::HandSceneTruth truth(vela_bench::kTwoRaisedHands);
    if (dir.Dir().empty() || !vela_bench::WriteSceneFile(file, vela_bench::kTwoRaisedHands) || !truth.Valid()) {
        state.SkipWithError("no scene file");
        return;
    }
    const vela_bench::ReplayScene scene{vela_bench::SceneUri(file, width, width * 3 / 4), kLeadInFrames,
                                        kReplayedFrames};
    bool started = false;
    vela_bench::ReplayTrackerFrames<BenchHandTracker>(
        state, scene,
        [&](BenchHandTracker& tracker, int i, VelaHandTrackerFrame*) {
            if (i == 0) {
                tracker.startGestureDetection(VELA_GESTURE_WAVE);
                tracker.startGestureDetection(VELA_GESTURE_CLICK);
                tracker.startGestureDetection(VELA_GESTURE_HAND_RAISE);
            }
            if (i == kStartFrame) {
                short id = 0;
                // Frame indices count from 1; side 1 is the right hand.
                started = tracker.startHandTracking(truth.Hand(i + 1, 1), &id) == VELA_STATUS_OK;
            }
        },
        [&started](const VelaHandTrackerFrame* frame, std::string& why) {
            for (int i = 0; frame != nullptr && i < frame->handCount; ++i) {
                if ((frame->hands[i].state & VELA_HAND_STATE_TRACKED) != 0) {
                    return true;
                }
            }
            why = started ? "a frame shows no tracked hand" : "the hand did not start";
            return false;
        },
        [](BenchHandTracker& tracker, VelaHandTrackerFrame* frame) {
            if (frame != nullptr) tracker.handTrackerFrameRelease(frame);
        });
}
BENCHMARK(BM_HandTrackerFrame)->ArgName("width")->Arg(320)->Arg(640)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif  // VELA_SYNTHETIC_CAMERA
