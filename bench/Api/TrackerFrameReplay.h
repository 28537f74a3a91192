#pragma once

// One tracker frame, without the camera: a rendered scene is read live from
// the synthetic camera; its first frames (the empty room, then the people
// walking in and settling) go through the tracker's frame pipeline once, the
// last ones are held and handed to the pipeline again and again, as a live
// camera would deliver them: every replayed frame gets the next frame index
// and a time stamp 33,333 us after the previous one, going on from the last
// frame processed. The held frames must show a still scene, or one whose
// motion closes on itself over the run (a hand circling once), so that a
// wrap is no jump; every replayed output is checked, and a frame that fails
// the check stops the benchmark with an error, so that a figure is never
// that of a tracker that lost what it was meant to be tracking.

#include <benchmark/benchmark.h>

#include <OpenNI.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Api/DepthFrameReader.h"
#include "Vela.h"
#include "XnAdapter/XnOniCalls.h"

namespace vela_bench {

struct ReplayScene {
    std::string uri;     // the synthetic camera's device URI
    int leadInFrames;    // read and processed once
    int replayedFrames;  // then held and replayed
};

// Tracker offers ReadDepth (the next frame of its stream) and Process (its
// frame pipeline on a frame already read). leadIn(tracker, i, out) sees the
// output of lead-in frame i (from 0) and may set the tracker up; check(out)
// says whether a replayed output shows what the scene holds (false with a
// message in why); release frees an output frame.
template <class Tracker, class LeadIn, class Check, class Release>
void ReplayTrackerFrames(benchmark::State& state, const ReplayScene& scene, LeadIn leadIn, Check check,
                         Release release) {
    if (openni::OpenNI::initialize() != openni::STATUS_OK) {
        state.SkipWithError("OpenNI2 does not start");
        return;
    }
    velaInitialize();
    {
        openni::Device device;
        Tracker tracker;
        if (device.open(scene.uri.c_str()) != openni::STATUS_OK || tracker.initialize(&device) != VELA_STATUS_OK) {
            state.SkipWithError("no tracker on the synthetic camera");
        } else {
            std::vector<OniFrame*> frames;
            bool read = true;
            uint64_t timestamp = 0;
            int index = 0;
            for (int i = 0; read && i < scene.leadInFrames + scene.replayedFrames; ++i) {
                OniFrame* frame = tracker.ReadDepth();
                read = frame != nullptr;
                if (!read) {
                    break;
                }
                if (i >= scene.leadInFrames) {
                    frames.push_back(frame);
                    continue;
                }
                timestamp = frame->timestamp;
                index = frame->frameIndex;
                auto* out = tracker.Process(frame);
                leadIn(tracker, i, out);
                release(tracker, out);
                xn::GetOniCalls().frameRelease(frame);
            }
            std::string why;
            if (!read || frames.empty()) {
                state.SkipWithError("the scene's frames could not be read");
            } else {
                size_t next = 0;
                for (auto _ : state) {
                    OniFrame* frame = frames[next];
                    next = (next + 1) % frames.size();
                    timestamp += 33333;
                    frame->timestamp = timestamp;
                    frame->frameIndex = ++index;
                    auto* out = tracker.Process(frame);
                    const bool good = check(out, why);
                    release(tracker, out);
                    if (!good) {
                        state.SkipWithError(why.c_str());
                        break;
                    }
                }
            }
            for (OniFrame* frame : frames) {
                xn::GetOniCalls().frameRelease(frame);
            }
        }
    }
    velaShutdown();
    openni::OpenNI::shutdown();
}

}  // namespace vela_bench
