// A whole user-tracker frame as an application runs it through the public
// interface: velaReadUserTrackerFrame (the read, scene analysis, the
// skeleton driver's preparation, the output frame) and the release, per
// frame, at 320x240 and 640x480 with one and with three people walking in.
// The frames come from a recording of a rendered scene played one frame per
// read (the device lent to the tracker, playback speed -1 after creating
// it), so that rendering is not measured; the iteration count is fixed and
// stays within the recording, which would otherwise start over.
//
// With the skeleton (BM_UserTrackerApiFrameWithSkeleton), each new user gets
// skeleton tracking and detection of the calibration pose, as an
// application starts them; the people walk in, take the calibration pose
// and hold it, and the measured frames come after their calibration, the
// first person waving. The counter "skeletons" is the mean number of
// tracked skeletons (with joints) per measured frame, "calibrated" the
// users calibrated when the measured frames begin; without a tracked
// skeleton in the measured frames the benchmark fails.
//
// The figure is the CPU column: the frame thread's own CPU time per frame.
// The Time column (wall time) adds the waits for OpenNI2's player thread,
// which reads and hands over each recorded frame on its own thread, and
// whatever else the machine runs.

#include <benchmark/benchmark.h>

#ifdef VELA_SYNTHETIC_CAMERA

#include <OpenNI.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "../Api/SceneRecording.h"
#include "Vela.h"

namespace {

constexpr int kLeadInFrames = 45;  // the floor, the background and the users settle
constexpr int kMeasuredFrames = 40;
constexpr int kRecordedFrames = kLeadInFrames + kMeasuredFrames + 5;
// With the skeleton: the walk in, the pose held for two seconds from frame
// 105 (a calibration takes at most 60 frames of it) and the arms lowered by
// frame 175.
constexpr int kSkeletonLeadInFrames = 180;
constexpr int kSkeletonMeasuredFrames = 60;
constexpr int kSkeletonRecordedFrames = kSkeletonLeadInFrames + kSkeletonMeasuredFrames + 5;

// People walk in from the sides and stand, before a wall at 4 m.
const char kOnePerson[] =
    "frames count=90\nwall z=4000\n"
    "person height=1750\n  at 0 pos=-1500,2600 yaw=-90\n  at 1.2 pos=0,2600 yaw=0\n";
const char kThreePeople[] =
    "frames count=90\nwall z=4000\n"
    "person height=1750\n  at 0 pos=-1500,2600 yaw=-90\n  at 1.2 pos=0,2600 yaw=0\n"
    "person height=1650 fabric=light\n  at 0 pos=1600,3000 yaw=90\n  at 1.2 pos=800,3000 yaw=0\n"
    "person height=1850\n  at 0 pos=-1700,3300 yaw=-90\n  at 1.2 pos=-900,3300 yaw=0\n";

// After 40 empty frames the people walk in from the sides, stand, take the
// calibration pose, hold it and lower the arms; then the first one waves.
// The two others stand 600 mm further back, one to each side, so that the
// raised arms stay apart and in view.
const char kOnePersonCalibrating[] =
    "frames count=245\ncamera elevation=1100 tilt=5\nsensor seed=1\nwall z=4500\n"
    "person height=1750 girth=1.5\n  at 0 pos=2600,3000 yaw=0\n  at 1.3333 pos=2600,3000\n"
    "  at 2.8333 pos=0,3000\n  pose 0 stand\n  pose 3.1667 stand\n  pose 3.5 psi\n  pose 5.5 psi\n"
    "  pose 5.8333 stand\n  wave 6.2..8.2 hand=right amplitude=150 period=0.8\n";
const char kThreePeopleCalibrating[] =
    "frames count=245\ncamera elevation=1100 tilt=5\nsensor seed=1\nwall z=4500\n"
    "person height=1750 girth=1.5\n  at 0 pos=2600,3000 yaw=0\n  at 1.3333 pos=2600,3000\n"
    "  at 2.8333 pos=0,3000\n  pose 0 stand\n  pose 3.1667 stand\n  pose 3.5 psi\n  pose 5.5 psi\n"
    "  pose 5.8333 stand\n  wave 6.2..8.2 hand=right amplitude=150 period=0.8\n"
    "person height=1650 girth=1.5 fabric=light\n  at 0 pos=-3000,3600 yaw=0\n  at 1.3333 pos=-3000,3600\n"
    "  at 2.8333 pos=-1200,3600\n  pose 0 stand\n  pose 3.1667 stand\n  pose 3.5 psi\n  pose 5.5 psi\n"
    "  pose 5.8333 stand\n"
    "person height=1850 girth=1.5\n  at 0 pos=3000,3600 yaw=0\n  at 1.6667 pos=3000,3600\n"
    "  at 3.0 pos=1200,3600\n  pose 0 stand\n  pose 3.1667 stand\n  pose 3.5 psi\n  pose 5.5 psi\n"
    "  pose 5.8333 stand\n";

// A folder of its own, with "Vela.ini" naming the source tree's data
// directory, a scene file and its recording per size and scene.
class Workspace {
public:
    Workspace() : m_dir("vela-bench") {
        if (!m_dir.Dir().empty()) {
            std::ofstream(m_dir.Dir() + "/Vela.ini") << "[General]\nDataDir=" VELA_DATA_DIR "\n";
        }
    }
    const std::string& Dir() const { return m_dir.Dir(); }

    // The recording of a scene at a size, made on first use; empty when it
    // cannot be made.
    std::string Recording(const char* sceneText, int people, int width, int height, bool skeleton) {
        const auto key = std::make_tuple(people, width, skeleton);
        auto found = m_recordings.find(key);
        if (found != m_recordings.end()) return found->second;
        const std::string base = Dir() + "/scene" + std::to_string(people) + "_" + std::to_string(width) +
                                 (skeleton ? "_calibrating" : "");
        return m_recordings[key] = vela_bench::RecordScene(base, sceneText, width, height,
                                                           skeleton ? kSkeletonRecordedFrames : kRecordedFrames);
    }

private:
    vela_bench::BenchDir m_dir;
    std::map<std::tuple<int, int, bool>, std::string> m_recordings;
};

// Skeletons an application can use in a frame: tracked, with joints.
int TrackedSkeletons(const VelaUserTrackerFrame& frame) {
    int tracked = 0;
    for (int i = 0; i < frame.userCount; ++i) {
        const VelaSkeleton& skeleton = frame.users[i].skeleton;
        if (skeleton.state != VELA_SKELETON_TRACKED) continue;
        for (const VelaSkeletonJoint& joint : skeleton.joints) {
            if (joint.positionConfidence > 0) {
                ++tracked;
                break;
            }
        }
    }
    return tracked;
}

// Users whose skeleton state says calibrated.
int CalibratedUsers(const VelaUserTrackerFrame& frame) {
    int calibrated = 0;
    for (int i = 0; i < frame.userCount; ++i) {
        calibrated += frame.users[i].skeleton.state == VELA_SKELETON_TRACKED ? 1 : 0;
    }
    return calibrated;
}

void UserTrackerApiFrames(benchmark::State& state, bool skeleton) {
    const int width = static_cast<int>(state.range(0));
    const int height = width * 3 / 4;
    const int people = static_cast<int>(state.range(1));
    if (openni::OpenNI::initialize() != openni::STATUS_OK) {
        state.SkipWithError("OpenNI2 does not start");
        return;
    }
    static Workspace workspace;
    const char* scene = skeleton ? (people == 1 ? kOnePersonCalibrating : kThreePeopleCalibrating)
                                 : (people == 1 ? kOnePerson : kThreePeople);
    const std::string recording =
        workspace.Dir().empty() ? std::string() : workspace.Recording(scene, people, width, height, skeleton);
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
        int calibrated = 0;
        auto frame = [&]() {
            VelaUserTrackerFrame* out = nullptr;
            read = read && velaReadUserTrackerFrame(tracker, &out) == VELA_STATUS_OK;
            if (out != nullptr) {
                users = out->userCount;
                if (skeleton) {
                    for (int i = 0; i < out->userCount; ++i) {
                        if ((out->users[i].state & VELA_USER_STATE_NEW) != 0) {
                            velaStartSkeletonTracking(tracker, out->users[i].id);
                            velaStartPoseDetection(tracker, out->users[i].id, VELA_POSE_PSI);
                        }
                    }
                    skeletons += TrackedSkeletons(*out);
                    calibrated = CalibratedUsers(*out);
                }
                velaUserTrackerFrameRelease(tracker, out);
            }
        };
        const int leadIn = skeleton ? kSkeletonLeadInFrames : kLeadInFrames;
        for (int i = 0; i < leadIn; ++i) frame();
        const int calibratedBefore = calibrated;
        skeletons = 0;
        for (auto _ : state) frame();
        if (!read) {
            state.SkipWithError("a frame could not be read");
        } else if (skeleton && skeletons == 0) {
            state.SkipWithError("no skeleton was tracked in the measured frames");
        }
        state.counters["users"] = users;
        if (skeleton) {
            state.counters["skeletons"] = static_cast<double>(skeletons) / static_cast<double>(state.iterations());
            state.counters["calibrated"] = calibratedBefore;
        }
    }
    velaShutdownUserTracker(tracker);
    device.close();
    velaShutdown();
    openni::OpenNI::shutdown();
    if (moved && chdir(previous) != 0) std::perror("chdir");
}

void BM_UserTrackerApiFrame(benchmark::State& state) { UserTrackerApiFrames(state, false); }
void BM_UserTrackerApiFrameWithSkeleton(benchmark::State& state) { UserTrackerApiFrames(state, true); }

BENCHMARK(BM_UserTrackerApiFrame)
    ->ArgNames({"width", "people"})
    ->Args({320, 1})
    ->Args({320, 3})
    ->Args({640, 1})
    ->Args({640, 3})
    ->Iterations(kMeasuredFrames)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UserTrackerApiFrameWithSkeleton)
    ->ArgNames({"width", "people"})
    ->Args({320, 1})
    ->Args({320, 3})
    ->Args({640, 1})
    ->Args({640, 3})
    ->Iterations(kSkeletonMeasuredFrames)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

#endif  // VELA_SYNTHETIC_CAMERA
