// A whole user-tracker frame as an application runs it through the public
// interface: velaReadUserTrackerFrame (the read, scene analysis, the
// skeleton driver's preparation, the output frame) and the release, per
// frame, at 320x240 and 640x480 with one and with three people walking in.
// The frames come from a recording of a rendered scene played one frame per
// read (the device lent to the tracker, playback speed -1 after creating
// it), so that rendering is not measured; the iteration count is fixed and
// stays within the recording, which would otherwise start over.
//
// The argument "phase" says which skeleton the measured frames carry: 0 none
// (no skeleton started), 1 the learned estimator's (every person tracked,
// before any hand-over), 2 the model-based tracker's (every person handed
// over). With skeletons, each new user gets skeleton tracking and detection
// of the calibration pose, as an application starts them; the people walk
// in, take the calibration pose and hold it, lower their arms and the first
// one waves. The lead-in runs up to the phase (counter "leadIn": the frames
// before the measured ones); "inPhase" counts the measured frames in the
// phase and the benchmark fails unless all of them are; "skeletons" is the
// mean number of tracked skeletons per measured frame.
//
// The figure is the CPU column: the frame thread's own CPU time per frame.
// The Time column (wall time) adds the waits for OpenNI2's player thread,
// which reads and hands over each recorded frame on its own thread, and
// whatever else the machine runs.

#include <benchmark/benchmark.h>

#ifdef VELA_SYNTHETIC_CAMERA

#include <OpenNI.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "../Api/SceneRecording.h"
#include "SkeletonPhase.h"
#include "Vela.h"

namespace {

constexpr int kLeadInFrames = 45;  // the floor, the background and the users settle
constexpr int kMeasuredFrames = 40;
constexpr int kRecordedFrames = kLeadInFrames + kMeasuredFrames + 5;
// With skeletons the lead-in runs up to the first frame in the phase and a
// few frames on, past the hand-over's one-off work; the measured frames
// must stay within the recording.
constexpr int kPhaseSettleFrames = 3;

// People walk in from the sides and stand, before a wall at 4 m.
const char kOnePerson[] =
    "frames count=90\nwall z=4000\n"
    "person height=1750\n  at 0 pos=-1500,2600 yaw=-90\n  at 1.2 pos=0,2600 yaw=0\n";
const char kThreePeople[] =
    "frames count=90\nwall z=4000\n"
    "person height=1750\n  at 0 pos=-1500,2600 yaw=-90\n  at 1.2 pos=0,2600 yaw=0\n"
    "person height=1650 fabric=light\n  at 0 pos=1600,3000 yaw=90\n  at 1.2 pos=800,3000 yaw=0\n"
    "person height=1850\n  at 0 pos=-1700,3300 yaw=-90\n  at 1.2 pos=-900,3300 yaw=0\n";

// A folder of its own, with "Vela.ini" naming the source tree's data
// directory, a scene file and its recording per size and scene.
class Workspace {
public:
    Workspace() : m_dir("vela-bench") {
        if (!m_dir.Dir().empty()) {
            std::ofstream(m_dir.Dir() + "/Vela.ini") << "[General]\nDataDir=" << VELA_DATA_DIR << "\n";
        }
    }
    const std::string& Dir() const { return m_dir.Dir(); }

    // The recording of `frames` frames of a scene at a size, made on first
    // use; empty when it cannot be made.
    std::string Recording(const std::string& sceneText, int people, int width, int height, int phase, int frames) {
        const auto key = std::make_tuple(people, width, phase);
        auto found = m_recordings.find(key);
        if (found != m_recordings.end()) return found->second;
        const std::string base = Dir() + "/scene" + std::to_string(people) + "_" + std::to_string(width) + "_phase" +
                                 std::to_string(phase);
        return m_recordings[key] = vela_bench::RecordScene(base, sceneText, width, height, frames);
    }

private:
    vela_bench::BenchDir m_dir;
    std::map<std::tuple<int, int, int>, std::string> m_recordings;
};

void UserTrackerApiFrames(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = width * 3 / 4;
    const int people = static_cast<int>(state.range(1));
    const auto phase = static_cast<vela_bench::SkeletonPhase>(state.range(2));
    const bool skeleton = phase != vela_bench::SkeletonPhase::kNone;
    if (openni::OpenNI::initialize() != openni::STATUS_OK) {
        state.SkipWithError("OpenNI2 does not start");
        return;
    }
    static Workspace workspace;
    const std::string scene = skeleton ? vela_bench::ArmsOutScene(people, phase)
                                       : std::string(people == 1 ? kOnePerson : kThreePeople);
    const int recorded = !skeleton ? kRecordedFrames
                         : phase == vela_bench::SkeletonPhase::kModel ? vela_bench::kModelSceneFrames
                                                                      : vela_bench::kEstimatorSceneFrames;
    const std::string recording = workspace.Dir().empty() ? std::string()
                                                          : workspace.Recording(scene, people, width, height,
                                                                                static_cast<int>(phase), recorded);
    const int lastPhaseStart = recorded - kMeasuredFrames - kPhaseSettleFrames - 2;
    char previous[4096];
    const bool moved = !recording.empty() && getcwd(previous, sizeof(previous)) != nullptr &&
                       chdir(workspace.Dir().c_str()) == 0;
    openni::Device device;
    VelaUserTrackerHandle tracker = nullptr;
    if (!moved || velaInitialize() != VELA_STATUS_OK || device.open(recording.c_str()) != openni::STATUS_OK ||
        velaInitializeUserTrackerByDevice(&device, &tracker) != VELA_STATUS_OK) {
        state.SkipWithError("no user tracker on the recording");
    } else {
        device.getPlaybackControl()->setSpeed(-1.0f);
        bool read = true;
        int users = 0;
        int skeletons = 0;
        bool inPhase = false;
        auto frame = [&]() {
            VelaUserTrackerFrame* out = nullptr;
            read = read && velaReadUserTrackerFrame(tracker, &out) == VELA_STATUS_OK;
            inPhase = vela_bench::InPhase(out, people, phase);
            if (out != nullptr) {
                users = out->userCount;
                if (skeleton) {
                    for (int i = 0; i < out->userCount; ++i) {
                        if ((out->users[i].state & VELA_USER_STATE_NEW) != 0) {
                            velaStartSkeletonTracking(tracker, out->users[i].id);
                            
                        }
                    }
                    skeletons += vela_bench::CountSkeletons(*out).tracked;
                }
                velaUserTrackerFrameRelease(tracker, out);
            }
        };
        // Without skeletons a fixed lead-in; with them, up to the first frame
        // in the phase and a few more past the hand-over's one-off work.
        int leadIn = 0;
        if (!skeleton) {
            for (; leadIn < kLeadInFrames; ++leadIn) frame();
        } else {
            for (; read && !inPhase && leadIn < lastPhaseStart; ++leadIn) frame();
            for (int i = 0; read && inPhase && i < kPhaseSettleFrames; ++i, ++leadIn) frame();
        }
        skeletons = 0;
        int measuredInPhase = 0;
        if (read && (!skeleton || inPhase)) {
            for (auto _ : state) {
                frame();
                measuredInPhase += inPhase ? 1 : 0;
            }
        }
        const std::string phaseName = vela_bench::PhaseName(phase);
        if (!read) {
            state.SkipWithError("a frame could not be read");
        } else if (skeleton && !inPhase && measuredInPhase == 0) {
            state.SkipWithError(("the " + phaseName + " phase is not reached within the recording").c_str());
        } else if (measuredInPhase != static_cast<int>(state.iterations())) {
            state.SkipWithError(("a measured frame is not in the " + phaseName + " phase").c_str());
        }
        state.counters["users"] = users;
        state.counters["leadIn"] = leadIn;
        if (skeleton) {
            state.counters["inPhase"] = measuredInPhase;
            state.counters["skeletons"] =
                static_cast<double>(skeletons) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
        }
    }
    velaShutdownUserTracker(tracker);
    device.close();
    velaShutdown();
    openni::OpenNI::shutdown();
    if (moved && chdir(previous) != 0) std::perror("chdir");
}

void BM_UserTrackerApiFrame(benchmark::State& state) { UserTrackerApiFrames(state); }

BENCHMARK(BM_UserTrackerApiFrame)
    ->ArgNames({"width", "people", "phase"})
    ->ArgsProduct({{320, 640}, {1, 3}, {0, 1, 2}})
    ->Iterations(kMeasuredFrames)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

#endif  // VELA_SYNTHETIC_CAMERA
