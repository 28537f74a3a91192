#include "Api/FramesPastShutdown.h"

#include <mutex>
#include <utility>
#include <vector>

namespace vela_api {

namespace {

struct KeptFrames {
    std::mutex lock;
    std::vector<std::pair<void*, void (*)(void*)>> frames;
};

// Never destroyed: a tracker may shut down, and velaShutdown run, while
// the process's static objects are taken down.
KeptFrames& Kept() {
    static KeptFrames* kept = new KeptFrames;
    return *kept;
}

}  // namespace

void KeepFramePastShutdown(void* frame, void (*free)(void*)) noexcept {
    KeptFrames& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.lock);
    try {
        kept.frames.emplace_back(frame, free);
    } catch (...) {
        // Out of memory during a shut-down: the frame stays readable and
        // is never freed, which is better than ending the process.
    }
}

void FreeFramesPastShutdown() {
    std::vector<std::pair<void*, void (*)(void*)>> frames;
    {
        KeptFrames& kept = Kept();
        std::lock_guard<std::mutex> lock(kept.lock);
        frames.swap(kept.frames);
    }
    for (const auto& frame : frames) {
        frame.second(frame.first);
    }
}

}  // namespace vela_api
