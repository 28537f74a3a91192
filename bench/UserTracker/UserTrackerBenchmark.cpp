// One user-tracker frame on the synthetic camera, the frame read apart:
// scene analysis, skeleton pipeline, user records and the output frame
// (goal: 3.3 ms), at 320x240 and 640x480 with one and four people standing
// in the room. The room is learnt empty, the people walk in and are detected;
// the frames of them standing are then replayed, and every replayed frame
// must report each of them as a visible user.

#include <benchmark/benchmark.h>

#ifdef VELA_SYNTHETIC_CAMERA

#include <unistd.h>

#include <fstream>
#include <string>

#include "../Api/SceneRecording.h"
#include "../Api/TrackerFrameReplay.h"
#include "UserTracker/UserTracker.h"

namespace {

class BenchUserTracker : public UserTracker {
public:
    OniFrame* ReadDepth() { return ReadDepthFrame(m_depthStream._getHandle(), "benchmark"); }
    VelaUserTrackerFrame* Process(OniFrame* frame) { return processFrame(frame); }
};

// Runs in a folder of its own whose "Vela.ini" names the source tree's data
// directory: a user tracker needs its joint-limit files.
class DataDirectoryWorkspace {
public:
    DataDirectoryWorkspace() : m_dir("vela-bench") {
        char previous[4096];
        if (!m_dir.Dir().empty() && getcwd(previous, sizeof(previous)) != nullptr) {
            m_previous = previous;
            std::ofstream(m_dir.Dir() + "/Vela.ini") << "[General]\nDataDir=" VELA_DATA_DIR "\n";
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

void BM_UserTrackerFrame(benchmark::State& state) {
    DataDirectoryWorkspace workspace;
    const int width = static_cast<int>(state.range(0));
    const int people = static_cast<int>(state.range(1));
    static vela_bench::BenchDir dir("vela-user-bench");
    const std::string file = dir.Dir() + "/people" + std::to_string(people) + ".scene";
    if (dir.Dir().empty() || !vela_bench::WriteSceneFile(file, people == 1 ? kOnePerson : kFourPeople)) {
        state.SkipWithError("no scene file");
        return;
    }
    const vela_bench::ReplayScene scene{vela_bench::SceneUri(file, width, width * 3 / 4), kLeadInFrames,
                                        kReplayedFrames};
    vela_bench::ReplayTrackerFrames<BenchUserTracker>(
        state, scene, [](BenchUserTracker&, int, VelaUserTrackerFrame*) {},
        [people](const VelaUserTrackerFrame* frame, std::string& why) {
            int visible = 0;
            for (int i = 0; frame != nullptr && i < frame->userCount; ++i) {
                visible += (frame->users[i].state & VELA_USER_STATE_VISIBLE) != 0 ? 1 : 0;
            }
            why = "a frame shows " + std::to_string(visible) + " visible users, not " + std::to_string(people);
            return visible == people;
        },
        [](BenchUserTracker& tracker, VelaUserTrackerFrame* frame) {
            if (frame != nullptr) tracker.userTrackerFrameRelease(frame);
        });
}
BENCHMARK(BM_UserTrackerFrame)
    ->ArgNames({"width", "people"})
    ->Args({320, 1})
    ->Args({320, 4})
    ->Args({640, 1})
    ->Args({640, 4})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

#endif  // VELA_SYNTHETIC_CAMERA
