// One user-tracker frame on the synthetic camera at 320x240, the frame read
// apart: scene analysis, skeleton pipeline, user records and the output
// frame (goal: 3.3 ms).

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

void BM_UserTrackerFrame(benchmark::State& state) {
    DataDirectoryWorkspace workspace;
    vela_bench::ReplayTrackerFrames<BenchUserTracker>(
        state, [](BenchUserTracker&) {},
        [](BenchUserTracker& tracker, VelaUserTrackerFrame* frame) { tracker.userTrackerFrameRelease(frame); });
}
BENCHMARK(BM_UserTrackerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif  // VELA_SYNTHETIC_CAMERA
