// One validator run (point samples, the seven scores, both histories) on a
// rendered frame of a standing person (truth mode of the skeleton test
// harness, the true pose and torso model) at the QQVGA and the QVGA level,
// each with its own label map; the history is full after the first runs.

#include <benchmark/benchmark.h>

#ifdef VELA_SKELETON_INPUTS

#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Validator.h"
#include "SkeletonFrameSession.h"
#include "XnAdapter/XnSceneMetaData.h"

namespace {

using namespace skeleton_test_kit;

void BM_ValidatorRun(benchmark::State& state) {
    const Resolution level = static_cast<Resolution>(state.range(0));
    SessionOptions options;
    options.mode = LabelMode::kTruth;
    options.labelLevel = level;
    options.handFilterLevel = level;
    FrameSession session;
    if (!session.Open("camera resolution=320x240 elevation=1200\nframes count=2\nwall z=4500\n"
                      "person height=1750\n  at 0 pos=100,2600 yaw=10\n"
                      "  pose 0 stand left_arm=30,20,0,40 right_arm=20,40,0,60\n",
                      options) ||
        !session.Next() || !session.MakeTrueTorsoModel(0) || session.Person(0).user == nullptr) {
        state.SkipWithError("the scene does not render");
        return;
    }
    PersonFrame& person = session.Person(0);
    const DepthMapContainer& container = session.Level(level);
    PoseWithOrientations pose;
    pose.Update(session.TruePose(0), PoseCandidateInfo());
    Validator validator;
    int32_t frame = 0;
    for (auto _ : state) {
        validator.Run(*container.depthMap, container, *person.user, container.labelMap->Data(), pose, nullptr,
                      person.body, frame++);
    }
    state.counters["samples"] = static_cast<double>(validator.Samples().Size());
}
BENCHMARK(BM_ValidatorRun)->Arg(QQVGA)->Arg(QVGA)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
