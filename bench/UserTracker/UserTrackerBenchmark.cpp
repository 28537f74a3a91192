// One user-tracker frame on the synthetic camera, the frame read apart:
// scene analysis, skeleton pipeline, user records and the output frame
// (goal: 3.3 ms with one tracked person at 320x240), at 320x240 and 640x480.
// The room is learnt empty, the people walk in and are detected; the frames
// of them standing are then replayed, and every replayed frame must report
// each of them as a visible user.
//
// The argument "phase" is that of the skeletons: 0 none (one or four people
// standing, no skeleton started), 1 the learned estimator's, 2 the
// model-based tracker's (one or three people standing with the arms out,
// skeleton tracking started for each new user; every replayed frame must
// show each person tracked by that tracker). The counters split the CPU
// time per frame, in microseconds: "sceneUs" the scene analysis,
// "prepUs" the skeleton driver's shared preparation (depth-map containers,
// the maps and label statistics, the learned estimator's frame),
// "extractorsUs" all users' feature extractors, "otherUs" the rest (user
// map copy, user records, output frame).

#include <benchmark/benchmark.h>

#ifdef VELA_SYNTHETIC_CAMERA

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "../Api/SceneRecording.h"
#include "../Api/TrackerFrameReplay.h"
#include "BenchDataDirectory.h"
#include "SkeletonPhase.h"
#include "StageTimes.h"
#include "UserTracker/UserTracker.h"

namespace {

// The stages of the tracker being measured; one tracker at a time.
vela_bench::StageTimes g_times;

class BenchUserTracker : public UserTracker {
public:
    BenchUserTracker() : UserTracker(std::make_unique<vela_bench::TimedAlgorithms>(g_times)) {}
    OniFrame* ReadDepth() { return ReadDepthFrame(m_depthStream._getHandle(), "benchmark"); }
    VelaUserTrackerFrame* Process(OniFrame* frame) {
        vela_bench::StageTimer timer(g_times.frame);
        ++g_times.frames;
        return processFrame(frame);
    }
};

// Runs in a folder of its own with a data directory linked to the source
// tree's (BenchDataDirectory.h): a user tracker needs its joint-limit files.
class DataDirectoryWorkspace {
public:
    DataDirectoryWorkspace() : m_dir("vela-bench") {
        char previous[4096];
        const std::string data = m_dir.Dir() + "/Vela2";
        if (!m_dir.Dir().empty() && vela_bench::LinkDataDirectory(VELA_DATA_DIR, VELA_SHIPPED_LEARNED_INDEX, data) &&
            getcwd(previous, sizeof(previous)) != nullptr) {
            m_previous = previous;
            std::ofstream(m_dir.Dir() + "/Vela.ini") << "[General]\nDataDir=" << data << "\n";
            if (chdir(m_dir.Dir().c_str()) != 0) {
                m_previous.clear();
            }
        }
    }
    ~DataDirectoryWorkspace() {
        if (!m_previous.empty() && chdir(m_previous.c_str()) != 0) {
            m_previous.clear();
        }
    }

private:
    vela_bench::BenchDir m_dir;
    std::string m_previous;
};

// An empty room for half a second; the people walk in from the sides one
// after another and stand still from 4 s on, before a wall at 4.5 m.
const char kOnePerson[] =
    "frames count=150 fps=30\ncamera elevation=1000 tilt=0\nwall z=4500\n"
    "person height=1750\n  at 0 pos=-2600,2600 yaw=-90\n  at 0.5 pos=-2600,2600\n  at 2.2 pos=0,2600\n"
    "  at 2.5 yaw=0\n";
const char kFourPeople[] =
    "frames count=150 fps=30\ncamera elevation=1000 tilt=0\nwall z=4500\n"
    "person height=1750\n  at 0 pos=-2900,2600 yaw=-90\n  at 0.5 pos=-2900,2600\n  at 1.8 pos=-1300,2600\n"
    "  at 2.1 yaw=0\n"
    "person height=1700 fabric=light\n  at 0 pos=2900,2600 yaw=90\n  at 1.0 pos=2900,2600\n"
    "  at 2.3 pos=1300,2600\n  at 2.6 yaw=0\n"
    "person height=1650\n  at 0 pos=-2900,3200 yaw=-90\n  at 1.5 pos=-2900,3200\n  at 3.0 pos=-450,3200\n"
    "  at 3.3 yaw=0\n"
    "person height=1800 fabric=light\n  at 0 pos=2900,3200 yaw=90\n  at 2.0 pos=2900,3200\n"
    "  at 3.5 pos=450,3200\n  at 3.8 yaw=0\n";

constexpr int kLeadInFrames = 120;
constexpr int kReplayedFrames = 30;
// With skeletons (the arms-out scenes, whose held frames follow the
// lead-in): the estimator's frames from frame 115 to the last held one, the
// model's from frame 500, after the last hand-over (SkeletonPhase.h).
constexpr int kEstimatorLeadInFrames = 115;
constexpr int kEstimatorMeasuredFrames = 30;
constexpr int kModelLeadInFrames = 500;

void BM_UserTrackerFrame(benchmark::State& state) {
    DataDirectoryWorkspace workspace;
    const int width = static_cast<int>(state.range(0));
    const int people = static_cast<int>(state.range(1));
    const auto phase = static_cast<vela_bench::SkeletonPhase>(state.range(2));
    const bool skeleton = phase != vela_bench::SkeletonPhase::kNone;
    static vela_bench::BenchDir dir("vela-user-bench");
    const std::string file =
        dir.Dir() + "/people" + std::to_string(people) + "_phase" + std::to_string(state.range(2)) + ".scene";
    const std::string text = skeleton ? vela_bench::ArmsOutScene(people, phase)
                                      : std::string(people == 1 ? kOnePerson : kFourPeople);
    if (dir.Dir().empty() || !vela_bench::WriteSceneFile(file, text)) {
        state.SkipWithError("no scene file");
        return;
    }
    const int leadIn = phase == vela_bench::SkeletonPhase::kModel       ? kModelLeadInFrames
                       : phase == vela_bench::SkeletonPhase::kEstimator ? kEstimatorLeadInFrames
                                                                         : kLeadInFrames;
    const vela_bench::ReplayScene scene{vela_bench::SceneUri(file, width, width * 3 / 4), leadIn, kReplayedFrames};
    vela_bench::ReplayTrackerFrames<BenchUserTracker>(
        state, scene,
        [skeleton](BenchUserTracker& tracker, int, VelaUserTrackerFrame* frame) {
            for (int i = 0; skeleton && frame != nullptr && i < frame->userCount; ++i) {
                if ((frame->users[i].state & VELA_USER_STATE_NEW) != 0) tracker.startTracking(frame->users[i].id);
            }
            g_times.Reset();
        },
        [people, phase](const VelaUserTrackerFrame* frame, std::string& why) {
            int visible = 0;
            for (int i = 0; frame != nullptr && i < frame->userCount; ++i) {
                visible += (frame->users[i].state & VELA_USER_STATE_VISIBLE) != 0 ? 1 : 0;
            }
            if (visible != people) {
                why = "a frame shows " + std::to_string(visible) + " visible users, not " + std::to_string(people);
                return false;
            }
            if (!vela_bench::InPhase(frame, people, phase)) {
                why = vela_bench::PhaseMiss(frame, people, phase);
                return false;
            }
            return true;
        },
        [](BenchUserTracker& tracker, VelaUserTrackerFrame* frame) {
            if (frame != nullptr) tracker.userTrackerFrameRelease(frame);
        });
    const double frames = static_cast<double>(std::max<int64_t>(g_times.frames, 1));
    const double prep = static_cast<double>(g_times.driver - g_times.extractors);
    const double other = static_cast<double>(g_times.frame - g_times.scene - g_times.driver);
    state.counters["sceneUs"] = static_cast<double>(g_times.scene) / frames / 1000.0;
    state.counters["prepUs"] = prep / frames / 1000.0;
    state.counters["extractorsUs"] = static_cast<double>(g_times.extractors) / frames / 1000.0;
    state.counters["otherUs"] = other / frames / 1000.0;
}
BENCHMARK(BM_UserTrackerFrame)
    ->ArgNames({"width", "people", "phase"})
    ->Args({320, 1, 0})
    ->Args({320, 4, 0})
    ->Args({640, 1, 0})
    ->Args({640, 4, 0})
    ->Args({320, 1, 2})
    ->Args({320, 3, 2})
    ->Args({640, 1, 2})
    ->Args({640, 3, 2})
    ->Unit(benchmark::kMicrosecond);
// The estimator's phase ends with the hand-over: a fixed count of frames.
BENCHMARK(BM_UserTrackerFrame)
    ->ArgNames({"width", "people", "phase"})
    ->ArgsProduct({{320, 640}, {1, 3}, {1}})
    ->Iterations(kEstimatorMeasuredFrames)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

#endif  // VELA_SYNTHETIC_CAMERA
