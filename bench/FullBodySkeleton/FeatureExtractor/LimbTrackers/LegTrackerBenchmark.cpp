// The leg tracker's update per frame on captured inputs (SkeletonInputs.h)
// of one standing person at 320x240 with labels at 160x120, the leg
// tracker's level, from the person's true pose, driven as the pipeline
// drives it (the "drive:" lines, outside the timing), the renderer's body
// parts standing in for the body segmentation.

#include <benchmark/benchmark.h>

#ifdef VELA_SKELETON_INPUTS

#include <algorithm>
#include <cstdint>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "../SkeletonInputs.h"
#include "../../../../tests/FullBodySkeleton/FeatureExtractor/LimbTrackers/TrueSegmentation.h"
#include "TruePose.h"

namespace {

const std::string kLegSettings = std::string(VELA_DATA_DIR) + "/FeatureExtraction.ini";
constexpr int64_t kLegFrameMicroseconds = 33333;

void BM_LegTrackerUpdate(benchmark::State& state) {
    vela_bench::SkeletonInputs inputs(320, 240, 1, QQVGA);
    if (!inputs.Ready()) {
        state.SkipWithError(inputs.Error().c_str());
        return;
    }
    BodyParameters body = skeleton_test_kit::TrueBodyParameters(inputs.PersonDimensions(0), kLegSettings);
    MotionModel motion;
    motion.ReadParameters(kLegSettings, false);
    UserInfo user(body, motion, 1);
    const Pose pose = skeleton_test_kit::TruePose(inputs.FirstTruth().users.at(0));
    LegTracker tracker;
    tracker.ReadParameters(kLegSettings, false);
    long tracked = 0;
    long legs = 0;
    int64_t frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        inputs.Next();
        inputs.CopyUserStatistics(1, user);
        const MultiResDepthMapContainer& levels = inputs.Driver().GetContainers();
        const SensorTime time(frame * kLegFrameMicroseconds);
        // drive: the motion model's predictions for the frame.
        motion.PrecomputeForCurrentTime(time);
        // drive: the body parts from the renderer's labels (test-only facility).
        const skeleton_test::TrueSegmentation parts(inputs.Parts(), QQVGA);
        state.ResumeTiming();
        tracker.Update(levels, QQVGA, user, parts, inputs.Edges(), nullptr, pose, time);
        state.PauseTiming();
        for (Side side : {L, R}) {
            const int32_t s = tracker.m_legs[side].state.trackingState;
            // drive: the candidates of legs in states 1 and 2.
            if (s == LegTracker::State::TRACKED || s == LegTracker::State::LOST_BUT_KEPT) {
                benchmark::DoNotOptimize(tracker.GetFootCandidate(side));
            }
            tracked += s == LegTracker::State::TRACKED ? 1 : 0;
            ++legs;
        }
        // drive: the side confidence from the true torso frame.
        tracker.UpdateStateUsingTrackedTorso(levels, user, parts, pose.torso, true);
        // drive: the chosen pose is the truth, whose legs did not come from the
        // tracker: each leg restarts from it; the motion model takes it.
        for (Side side : {L, R}) {
            tracker.UpdateFinalState(levels[QQVGA], user, parts, side, pose, time, true);
        }
        motion.Update(pose, time);
        ++frame;
        state.ResumeTiming();
    }
    state.counters["tracked_share"] = legs > 0 ? static_cast<double>(tracked) / legs : 0.0;
}
BENCHMARK(BM_LegTrackerUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
