// The arm tracker's frame (Update, both arms) on captured inputs
// (SkeletonInputs.h) of one standing person at 320x240, with the renderer's
// body parts as the segmentation. Each frame restarts both arms from the
// person's true pose outside the timing, as the owner does for arms the
// chosen pose did not take from the tracker.

#include <benchmark/benchmark.h>

#ifdef VELA_SKELETON_INPUTS

#include <algorithm>
#include <cstdint>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "../../SkeletonInputs.h"
#include "../../../../../tests/FullBodySkeleton/FeatureExtractor/LimbTrackers/TrueSegmentation.h"
#include "TruePose.h"

namespace {

const std::string kArmSettings = std::string(VELA_DATA_DIR) + "/FeatureExtraction.ini";

void BM_ArmTrackerUpdate(benchmark::State& state) {
    vela_bench::SkeletonInputs inputs(320, 240, 1, QVGA);
    if (!inputs.Ready()) {
        state.SkipWithError(inputs.Error().c_str());
        return;
    }
    BodyParameters body = skeleton_test_kit::TrueBodyParameters(inputs.PersonDimensions(0), kArmSettings);
    MotionModel motion;
    motion.ReadParameters(kArmSettings, false);
    UserInfo info(body, motion, 1);
    const Pose pose = skeleton_test_kit::TruePose(inputs.FirstTruth().users.at(0));
    ArmTracker tracker;
    tracker.ReadParameters(kArmSettings, false);
    long valid = 0;
    long arms = 0;
    int64_t frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        inputs.Next();
        inputs.CopyUserStatistics(1, info);
        const MultiResDepthMapContainer& levels = inputs.Driver().GetContainers();
        const SensorTime time(frame++ * 33333);
        motion.PrecomputeForCurrentTime(time);
        for (Side side : {L, R}) {
            tracker.ResetState(levels[QVGA], info, side, pose);
        }
        // The body parts from the renderer's labels (test-only facility).
        const skeleton_test::TrueSegmentation parts(inputs.Parts(), QVGA);
        state.ResumeTiming();
        tracker.Update(levels, QVGA, info, parts, pose, time);
        state.PauseTiming();
        for (Side side : {L, R}) {
            valid += tracker.arms[side].armValid ? 1 : 0;
            ++arms;
        }
        motion.Update(pose, time);
        state.ResumeTiming();
    }
    state.counters["valid_arm_share"] = arms > 0 ? static_cast<double>(valid) / arms : 0.0;
}
BENCHMARK(BM_ArmTrackerUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif  // VELA_SKELETON_INPUTS
