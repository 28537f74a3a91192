// One frame of the calibration as the skeleton runs it for a user in the
// pose: the user's edges at 160x120 and Calibration::Update, on the held
// calibration pose of calibration_main.scene (640x480, the scene analyzer's
// users). Preparing a frame (rendering, scene analysis, the driver) is not
// timed. The scene holds the pose for 60 frames; one pass measures them.

#include <benchmark/benchmark.h>

#ifdef VELA_SKELETON_INPUTS

#include <regex>
#include <string>

#include "CalibrationRun.h"
#include "EdgeTruth.h"
#include "SkeletonFrameSession.h"
#include "TempDir.h"

namespace {

constexpr int kHeldFrames = 60;

void BM_CalibrationFrame(benchmark::State& state) {
    std::string text = vela_test::ReadWholeFile(std::string(VELA_SCENES_DIR) + "/calibration_main.scene");
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("first-held-frame=(\\d+)"))) {
        state.SkipWithError("the scene marks no held frame");
        return;
    }
    const int firstHeld = std::stoi(m[1].str());
    skeleton_test_kit::SessionOptions options;
    options.width = 640;
    options.height = 480;
    options.mode = skeleton_test_kit::LabelMode::kLive;
    skeleton_test_kit::FrameSession session;
    if (!session.Open(text, options)) {
        state.SkipWithError(session.Error().c_str());
        return;
    }
    // The component runs from the user's first frame, as in the skeleton.
    skeleton_test_kit::CalibrationRun run(std::string(VELA_DATA_DIR) + "/FeatureExtraction.ini");
    while (session.SceneFrame() + 1 < firstHeld && session.Next()) {
        run.Step(session, 0);
    }
    const Calibration* calibration = run.Component(0);
    if (calibration == nullptr) {
        state.SkipWithError("the user was not found before the held pose");
        return;
    }
    Calibration& c = const_cast<Calibration&>(*calibration);
    EdgesOld& edges = const_cast<EdgesOld&>(*run.Edges(0));
    long strict = 0;
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool next = session.Next() && session.Person(0).user != nullptr;
        state.ResumeTiming();
        if (!next) {
            state.SkipWithError("the user was lost in the held pose");
            break;
        }
        skeleton_test_kit::UpdateEdges(session, 0, edges);
        c.Update(session.Containers(), session.Analyzer(), session.Person(0).info, session.CameraFrame());
        strict += c.m_inStrictPose ? 1 : 0;
        ++frames;
    }
    state.counters["strict_pose_share"] = frames > 0 ? static_cast<double>(strict) / frames : 0.0;
}
BENCHMARK(BM_CalibrationFrame)->Iterations(kHeldFrames)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
