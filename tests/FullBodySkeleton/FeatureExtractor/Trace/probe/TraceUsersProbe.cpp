// Runs a user tracker of the shipped shared library, through its exported
// calls, over the first frames of a scene on the synthetic camera or of a
// recording (a path ending in ".oni", played one frame per read), with the
// data directory "Vela2" of the working directory:
//   vela-trace-users-probe SCENE|RECORDING FRAMES [calibrate]
// With "calibrate" the first user's skeleton and calibration-pose detection
// are started. For every user record it prints "frame <index> user <id> com
// <x> <y> <z>" (9 significant digits) and, with "calibrate", " skeleton
// <state>"; anything else on standard output is the library's. Exits with 1
// when the tracker cannot be made or a frame cannot be read.

#include <OpenNI.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SyntheticCamera/DeviceUri.h"
#include "Vela.h"

namespace {

int Track(openni::Device& device, int frames, bool calibrate) {
    VelaUserTrackerHandle tracker = nullptr;
    if (velaInitializeUserTrackerByDevice(&device, &tracker) != VELA_STATUS_OK) {
        std::fprintf(stderr, "no user tracker\n");
        return 1;
    }
    // The tracker set up on a recording asks for real time.
    if (device.getPlaybackControl() != nullptr) {
        device.getPlaybackControl()->setSpeed(-1.0f);
    }
    int16_t started = 0;
    int status = 0;
    for (int n = 0; n < frames && status == 0; ++n) {
        VelaUserTrackerFrame* frame = nullptr;
        if (velaReadUserTrackerFrame(tracker, &frame) != VELA_STATUS_OK || frame == nullptr) {
            std::fprintf(stderr, "no frame %d\n", n + 1);
            status = 1;
            break;
        }
        for (int u = 0; u < frame->userCount; ++u) {
            const VelaUserData& user = frame->users[u];
            std::printf("frame %d user %d com %.9g %.9g %.9g", frame->frameIndex, user.id, user.centerOfMass.x,
                        user.centerOfMass.y, user.centerOfMass.z);
            if (calibrate) {
                std::printf(" skeleton %d", user.skeleton.state);
                if (started == 0) {
                    started = user.id;
                    velaStartSkeletonTracking(tracker, user.id);
                    velaStartPoseDetection(tracker, user.id, VELA_POSE_PSI);
                }
            }
            std::printf("\n");
        }
        velaUserTrackerFrameRelease(tracker, frame);
    }
    velaShutdownUserTracker(tracker);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const bool calibrate = argc == 4 && std::string(argv[3]) == "calibrate";
    if (argc != 3 && !calibrate) {
        std::fprintf(stderr, "usage: %s SCENE|RECORDING FRAMES [calibrate]\n", argv[0]);
        return 2;
    }
    if (openni::OpenNI::initialize() != openni::STATUS_OK || velaInitialize() != VELA_STATUS_OK) {
        std::fprintf(stderr, "OpenNI2 or the library did not start\n");
        return 1;
    }
    int status = 1;
    {
        openni::Device device;
        const std::string source = argv[1];
        const bool recording = source.size() > 4 && source.compare(source.size() - 4, 4, ".oni") == 0;
        const std::string uri =
            recording ? source : "synthetic://scene?file=" + vela::synthetic::EncodeUriValue(source);
        if (device.open(uri.c_str()) == openni::STATUS_OK) {
            status = Track(device, std::atoi(argv[2]), calibrate);
            device.close();
        } else {
            std::fprintf(stderr, "cannot open %s\n", uri.c_str());
        }
    }
    velaShutdown();
    openni::OpenNI::shutdown();
    std::fflush(stdout);
    return status;
}
