// One tracked user's feature-extractor update (FeatureExtractor::Update: all
// of the user's stages in a frame) with the skeleton at 160x120 and at
// 320x240, on captured inputs (SkeletonInputs.h) of a 640x480 stream. The
// person takes the calibration pose at once and is calibrated in the
// lead-in; the measured frames follow, the right hand waving. Preparing a
// frame (the replayed frame, the skeleton driver's update) is not timed.
// The counter "tracked" is the share of measured frames in which the update
// selected a pose; without one the benchmark fails.

#include <benchmark/benchmark.h>

#ifdef VELA_SKELETON_INPUTS

#include <string>

#include "SkeletonInputs.h"

namespace {

constexpr int kLeadInFrames = 90;
constexpr int kMeasuredFrames = 60;

// In view from the first frame (the labels are the renderer's): the pose
// held from the tenth frame for two seconds, the arms lowered, then a wave
// through the measured frames.
vela_bench::InputScene CalibratingPerson() {
    const int frames = kLeadInFrames + kMeasuredFrames;
    return vela_bench::InputScene{
        "calibrating", "frames count=" + std::to_string(frames + 1) +
                           "\ncamera elevation=1100 tilt=5\nsensor seed=1\nwall z=4500\n"
                           "person height=1750 girth=1.5\n  at 0 pos=0,3000 yaw=0\n  pose 0 stand\n"
                           "  pose 0.3333 psi\n  pose 2.3333 psi\n  pose 2.6667 stand\n"
                           "  wave 3..5 hand=right amplitude=150 period=0.8\n",
        frames, 1};
}

// Argument: the skeleton's width (160 or 320).
void BM_TrackedUserUpdate(benchmark::State& state) {
    const Resolution level = state.range(0) == 320 ? QVGA : QQVGA;
    vela_bench::SkeletonInputs inputs(CalibratingPerson(), 640, 480, level);
    if (!inputs.Ready()) {
        state.SkipWithError(inputs.Error().c_str());
        return;
    }
    FeatureExtractor* user = inputs.Driver().GetFeatureExtractor(1);
    user->StartPoseDetection(FeatureExtractor::POSE_PSI);
    for (int i = 0; i < kLeadInFrames; ++i) {
        inputs.Next();
    }
    if (!user->IsCalibrated()) {
        state.SkipWithError("the user did not calibrate in the lead-in");
        return;
    }
    inputs.DeferUsers(true);
    int tracked = 0;
    bool ran = true;
    for (auto _ : state) {
        state.PauseTiming();
        inputs.Next();
        state.ResumeTiming();
        ran = inputs.UpdateUser(1) && ran;
        tracked += user->GetTrackingState() == FeatureExtractor::TRACKING_POSE ? 1 : 0;
    }
    if (!ran) {
        state.SkipWithError("the user's update was not held back for the benchmark");
        return;
    }
    state.counters["tracked"] = static_cast<double>(tracked) / static_cast<double>(state.iterations());
    if (tracked == 0) {
        state.SkipWithError("no pose was selected in the measured frames");
    }
}
BENCHMARK(BM_TrackedUserUpdate)
    ->ArgName("skeleton")
    ->Arg(160)
    ->Arg(320)
    ->Iterations(kMeasuredFrames)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
