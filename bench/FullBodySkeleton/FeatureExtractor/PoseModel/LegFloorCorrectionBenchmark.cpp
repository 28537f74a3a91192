// The correction of both legs of a squatting person hung straight down
// through the floor, as an eased tracker leaves them, judged on a rendered
// frame (truth mode of the skeleton test harness, the QQVGA label level the
// user tracker runs the skeleton at): every direction tried for both kinds
// of correction. Legs above the floor cost a height test each.

#include <benchmark/benchmark.h>

#ifdef VELA_SKELETON_INPUTS

#include "FullBodySkeleton/FeatureExtractor/PoseModel/LegFloorCorrection.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbDepthEvidence.h"
#include "SkeletonFrameSession.h"

namespace {

using namespace skeleton_test_kit;

void BM_LegFloorCorrection(benchmark::State& state) {
    SessionOptions options;
    options.mode = LabelMode::kTruth;
    FrameSession session;
    if (!session.Open("camera resolution=320x240 elevation=1100 tilt=5\nframes count=1\nwall z=4800\n"
                      "person height=1750\n  at 0 pos=0,2500 yaw=0\n"
                      "  pose 0 stand spine=40,0,0 left_leg=10,115,0,135 right_leg=10,115,0,135 "
                      "left_arm=10,70,0,10 right_arm=10,70,0,10\n",
                      options) ||
        !session.Next()) {
        state.SkipWithError("the scene does not render");
        return;
    }
    const vela::scene::FrameTruth& truth = session.Truth();
    const Plane<float> floor(Vector3D<float>(static_cast<float>(truth.floorPoint.x),
                                             static_cast<float>(truth.floorPoint.y),
                                             static_cast<float>(truth.floorPoint.z)),
                             Vector3D<float>(static_cast<float>(truth.floorNormal.x),
                                             static_cast<float>(truth.floorNormal.y),
                                             static_cast<float>(truth.floorNormal.z)));
    const PoseJoints joints = session.TrueJoints(0);
    const Vector3D<float> forward = floor.m_normal.Cross(joints.torso.m_orientation.GetColumn(0)).Normalized();
    LegFloorCorrection::Leg legs[2];
    for (Side side : {L, R}) {
        const Vector3D<float>& hip = joints.At(kHipRow, side);
        legs[side] = {hip, hip - floor.m_normal * 455.0f, hip - floor.m_normal * 892.0f};
    }
    const LimbDepthEvidence evidence(session.Level(session.Containers().labelLevel), 1, floor);
    int placed = 0;
    for (auto _ : state) {
        for (Side side : {L, R}) {
            const LegFloorCorrection::Result result = LegFloorCorrection::Correct(
                legs[side], legs[side == L ? R : L], floor, forward, &evidence, LegFloorCorrection::Result(), 35.0f);
            placed += result.turn == LegFloorCorrection::Turn::Placed;
            benchmark::DoNotOptimize(result);
        }
    }
    if (placed != 2 * static_cast<int>(state.iterations())) {
        state.SkipWithError("the squatting legs were not placed anew");
    }
}
BENCHMARK(BM_LegFloorCorrection)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
