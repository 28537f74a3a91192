// What an application may call in a ready-for-next-frame callback, on
// trackers that come and go. The callback runs on OpenNI2's stream thread,
// which ends with its tracker; this OpenNI2 keeps every thread that ever
// called into it and faults on an ended one once its stack is gone. So no
// call made there may reach OpenNI2: each either does its work without it
// or is refused. The program watches every OpenNI2 function the library
// imports (OpenNI2CallWatch.h), and each case runs in a child process of
// its own, whose thread table starts empty. A case that fails shuts its
// trackers down before it closes their devices, so that the failure, not a
// fault of trackers left on closed devices, is what it reports.

#include <OpenNI.h>
#include <Vela.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../ExportedTrackers.h"
#include "BoundedWait.h"
#include "OpenNI2CallWatch.h"
#include "SanitizerBuild.h"
#include "ShippedData.h"
#include "TempDir.h"

#ifndef VELA_NO_SYNTHETIC_CAMERA

namespace {

// Five times over; once under a sanitizer, where a cycle takes five times
// as long and the release build has proved the rest.
const int kCycles = vela_test::kUnderSanitizer ? 1 : 5;
const int kTrackers = 4;

// What each tracker's callback does.
enum class Action {
    // A world point to depth and a pixel to the world.
    kConvert,
    // Releases the last reference of a frame the main thread read.
    kReleaseLast,
    // Adds a reference to such a frame and drops it again.
    kAddRefAndDrop,
    // Starts and stops the tracker's controls, and asks for what is
    // refused there (initialising, creating, reading, shutting down).
    kControls,
};

// The child's codes: a failure names the step, a fault ends it with the
// signal.
enum Failure { kOpen = 10, kCreate, kRead, kShutdown, kHang, kCalledOpenNI2, kCallFailed, kOtherNumbers, kNoCall };

uint32_t Bits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The calls each kind of tracker has beyond ExportedTrackers.h.
struct HandCalls : vela_test::HandApi {
    static VelaStatus ToDepth(Handle h, float x, float y, float z, float* ox, float* oy) {
        return velaConvertHandCoordinatesToDepth(h, x, y, z, ox, oy);
    }
    static VelaStatus ToWorld(Handle h, int32_t x, int32_t y, uint16_t d, float* ox, float* oy) {
        return velaConvertDepthCoordinatesToHand(h, x, y, d, ox, oy);
    }
    static VelaStatus AddRef(Handle h, Frame* f) { return velaHandTrackerFrameAddRef(h, f); }
    // True when every control answered as it does on any thread.
    static bool Controls(Handle h) {
        bool ok = velaStartGestureDetection(h, VELA_GESTURE_WAVE) == VELA_STATUS_OK;
        velaStopGestureDetection(h, VELA_GESTURE_WAVE);
        velaStopAllGestureDetection(h);
        const VelaPoint3f position{0.0f, 0.0f, 1500.0f};
        int16_t handId = 0;
        // Whether a hand is found there is the scene's matter.
        if (velaStartHandTracking(h, &position, &handId) == VELA_STATUS_OK) velaStopHandTracking(h, handId);
        velaStopAllHandTracking(h);
        float factor = -1.0f;
        ok = velaSetHandSmoothingFactor(h, 0.25f) == VELA_STATUS_OK && ok;
        ok = velaGetHandSmoothingFactor(h, &factor) == VELA_STATUS_OK && factor == 0.25f && ok;
        return ok;
    }
};

struct UserCalls : vela_test::UserApi {
    static VelaStatus ToDepth(Handle h, float x, float y, float z, float* ox, float* oy) {
        return velaConvertJointCoordinatesToDepth(h, x, y, z, ox, oy);
    }
    static VelaStatus ToWorld(Handle h, int32_t x, int32_t y, uint16_t d, float* ox, float* oy) {
        return velaConvertDepthCoordinatesToJoint(h, x, y, d, ox, oy);
    }
    static VelaStatus AddRef(Handle h, Frame* f) { return velaUserTrackerFrameAddRef(h, f); }
    static bool Controls(Handle h) {
        // No one is in view: the user's calls answer that there is no such
        // user, as they do anywhere.
        velaStartSkeletonTracking(h, 1);
        velaStopSkeletonTracking(h, 1);
        bool ok = !velaIsSkeletonTracking(h, 1);
        velaStartPoseDetection(h, 1, VELA_POSE_PSI);
        velaStopPoseDetection(h, 1, VELA_POSE_PSI);
        velaStopAllPoseDetection(h, 1);
        float factor = -1.0f;
        ok = velaSetSkeletonSmoothing(h, 0.25f) == VELA_STATUS_OK && ok;
        ok = velaGetSkeletonSmoothing(h, &factor) == VELA_STATUS_OK && factor == 0.25f && ok;
        return ok;
    }
};

const float kWorld[3] = {120.5f, -80.25f, 1750.0f};
const int32_t kPixel[2] = {17, 211};
const uint16_t kDepth = 2345;

// Unregisters and shuts down a live tracker; true, and the handle null,
// once it is shut down.
template <class Api>
bool ShutDownTracker(typename Api::Handle& handle, typename Api::Callbacks& callbacks) {
    if (handle == nullptr) return true;
    Api::Unregister(handle, &callbacks);
    if (Api::Shutdown(handle) != VELA_STATUS_OK) return false;
    handle = nullptr;
    return true;
}

// One tracker's callback and what it did.
template <class Api>
struct Watched {
    Action action = Action::kConvert;
    typename Api::Handle handle = nullptr;
    typename Api::Callbacks callbacks{};
    // A frame the main thread hands over, and gets back after an add-ref
    // and drop.
    std::atomic<typename Api::Frame*> handed{nullptr};
    std::atomic<typename Api::Frame*> returned{nullptr};
    std::atomic<int> calls{0};
    std::atomic<int> failed{0};
    // The conversions' results, as bits.
    std::atomic<uint32_t> depth[2] = {};
    std::atomic<uint32_t> world[2] = {};

    Watched() = default;
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;
    // A tracker still live when its case ends is shut down.
    ~Watched() { ShutDownTracker<Api>(handle, callbacks); }
};

// Reads the next frame, and again after a read that got none, for as long
// as only a hang takes: a loaded machine may hold a camera's frame past the
// 2 seconds a read waits.
template <class Api>
bool ReadFrame(typename Api::Handle handle, typename Api::Frame** frame) {
    return vela_test::WaitUntil([&] { return Api::Read(handle, frame) == VELA_STATUS_OK && *frame != nullptr; });
}

template <class Api>
void OnReady(void* cookie) {
    auto& w = *static_cast<Watched<Api>*>(cookie);
    const vela_test::WatchedCallback inside;
    bool ok = true;
    switch (w.action) {
        case Action::kConvert: {
            float out[4] = {};
            ok = Api::ToDepth(w.handle, kWorld[0], kWorld[1], kWorld[2], &out[0], &out[1]) == VELA_STATUS_OK &&
                 Api::ToWorld(w.handle, kPixel[0], kPixel[1], kDepth, &out[2], &out[3]) == VELA_STATUS_OK;
            for (int i = 0; i < 2; ++i) {
                w.depth[i] = Bits(out[i]);
                w.world[i] = Bits(out[2 + i]);
            }
            break;
        }
        case Action::kReleaseLast: {
            typename Api::Frame* frame = w.handed.exchange(nullptr);
            if (frame == nullptr) return;
            ok = Api::Release(w.handle, frame) == VELA_STATUS_OK;
            break;
        }
        case Action::kAddRefAndDrop: {
            typename Api::Frame* frame = w.handed.exchange(nullptr);
            if (frame == nullptr) return;
            ok = Api::AddRef(w.handle, frame) == VELA_STATUS_OK && Api::Release(w.handle, frame) == VELA_STATUS_OK;
            w.returned = frame;
            break;
        }
        case Action::kControls: {
            ok = Api::Controls(w.handle);
            if (w.calls == 0) {
                velaGetVersion();
                typename Api::Frame* frame = nullptr;
                typename Api::Handle other = nullptr;
                ok = velaInitialize() == VELA_STATUS_ERROR && Api::CreateOnDefault(&other) == VELA_STATUS_ERROR &&
                     other == nullptr && Api::Read(w.handle, &frame) == VELA_STATUS_ERROR && frame == nullptr &&
                     Api::Shutdown(w.handle) == VELA_STATUS_ERROR && ok;
                // A callback may unregister itself and register again.
                Api::Unregister(w.handle, &w.callbacks);
                ok = Api::Register(w.handle, &w.callbacks, &w) == VELA_STATUS_OK && ok;
            }
            break;
        }
    }
    w.failed += ok ? 0 : 1;
    ++w.calls;
}

// Reads a frame and does the main thread's part of the action; 0 or a
// failure code.
template <class Api>
int ReadOne(Watched<Api>& w) {
    typename Api::Frame* frame = nullptr;
    if (!ReadFrame<Api>(w.handle, &frame)) return kRead;
    switch (w.action) {
        case Action::kReleaseLast:
            w.handed = frame;
            return vela_test::WaitUntil([&] { return w.handed.load() == nullptr; }) ? 0 : kHang;
        case Action::kAddRefAndDrop:
            w.handed = frame;
            if (!vela_test::WaitUntil([&] { return w.returned.load() != nullptr; })) return kHang;
            w.returned = nullptr;
            break;
        default:
            break;
    }
    return Api::Release(w.handle, frame) == VELA_STATUS_OK ? 0 : kRead;
}

// The conversions of the callbacks are OpenNI2's own, made here.
template <class Api>
bool ConvertsAsOpenNI2(Watched<Api>& w) {
    float out[4] = {};
    if (Api::ToDepth(w.handle, kWorld[0], kWorld[1], kWorld[2], &out[0], &out[1]) != VELA_STATUS_OK ||
        Api::ToWorld(w.handle, kPixel[0], kPixel[1], kDepth, &out[2], &out[3]) != VELA_STATUS_OK) {
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        if (w.depth[i] != Bits(out[i]) || w.world[i] != Bits(out[2 + i])) return false;
    }
    return true;
}

template <class Api>
int RunCycles(Action action) {
    int seed = 1;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        // The cycle's trackers and then one more on a camera of its own.
        for (int round : {kTrackers, 1}) {
            // Closed after the trackers on them are shut down, also when
            // the round fails.
            std::vector<std::unique_ptr<openni::Device>> devices;
            std::vector<std::unique_ptr<Watched<Api>>> trackers;
            for (int i = 0; i < round; ++i) {
                devices.push_back(std::make_unique<openni::Device>());
                const std::string uri = "synthetic://default?pacing=realtime&seed=" + std::to_string(seed++);
                if (devices.back()->open(uri.c_str()) != openni::STATUS_OK) return kOpen;
                trackers.push_back(std::make_unique<Watched<Api>>());
                Watched<Api>& w = *trackers.back();
                w.action = action;
                if (Api::Create(devices.back().get(), &w.handle) != VELA_STATUS_OK) return kCreate;
                w.callbacks.readyForNextFrame = &OnReady<Api>;
                if (Api::Register(w.handle, &w.callbacks, &w) != VELA_STATUS_OK) return kCreate;
            }
            for (int frame = 0; frame < 3; ++frame) {
                for (auto& w : trackers) {
                    if (const int rc = ReadOne(*w)) return rc;
                }
            }
            for (auto& w : trackers) {
                // At least one call of each tracker's callback did its work.
                if (!vela_test::WaitUntil([&] { return w->calls.load() > 0; })) return kNoCall;
                Api::Unregister(w->handle, &w->callbacks);
                if (w->failed != 0) return kCallFailed;
                if (action == Action::kConvert && !ConvertsAsOpenNI2(*w)) return kOtherNumbers;
                if (!ShutDownTracker<Api>(w->handle, w->callbacks)) return kShutdown;
            }
            for (auto& device : devices) device->close();
        }
    }
    return vela_test::OpenNI2CallsInCallbacks() == 0 ? 0 : kCalledOpenNI2;
}

// The device on a scene written into dir, paced by the reads: each read
// gets the scene's next frame, however slowly a loaded machine reads, and
// raises the ready callback for it. Null, after a failure, when it can't
// be opened.
std::unique_ptr<openni::Device> OpenScene(const vela_test::TempDir& dir, const char* scene) {
    vela_test::WriteWholeFile(dir.File("scene.txt"), scene);
    auto device = std::make_unique<openni::Device>();
    const std::string uri = "synthetic://scene?pacing=demand&file=" + dir.File("scene.txt");
    if (device->open(uri.c_str()) != openni::STATUS_OK) return nullptr;
    return device;
}

// Shuts a case's tracker down when the case returns before it does, ahead
// of the device declared before the guard.
template <class Api>
struct ShutDownOnReturn {
    typename Api::Handle& handle;
    typename Api::Callbacks& callbacks;
    ~ShutDownOnReturn() { ShutDownTracker<Api>(handle, callbacks); }
};

// Reads frames, whose ready callbacks then come, until `reached` holds or
// only a hang would take longer; false then or when a read fails.
template <class Api, class Reached>
bool ReadUntil(typename Api::Handle handle, Reached reached) {
    bool failed = false;
    const bool done = vela_test::WaitUntil([&] {
        typename Api::Frame* frame = nullptr;
        if (reached() || failed) return true;
        failed = !ReadFrame<Api>(handle, &frame);
        if (frame != nullptr) Api::Release(handle, frame);
        return reached();
    });
    return done && !failed && reached();
}

// A user tracker whose callback starts the skeleton and poses of the user
// in view, and stops them once the main thread has tracked a while.
int RunUserControlsOnSomeoneInView(const vela_test::TempDir& dir) {
    struct State {
        VelaUserTrackerHandle handle = nullptr;
        VelaUserTrackerCallbacks callbacks{};
        std::atomic<int16_t> user{0};
        std::atomic<bool> stop{false};
        std::atomic<int> started{0};
        std::atomic<int> stopped{0};
    } state;
    std::unique_ptr<openni::Device> device = OpenScene(dir, vela_test::kWalkIn);
    if (device == nullptr) return kOpen;
    const ShutDownOnReturn<vela_test::UserApi> guard{state.handle, state.callbacks};
    if (velaInitializeUserTrackerByDevice(device.get(), &state.handle) != VELA_STATUS_OK) return kCreate;
    state.callbacks.readyForNextFrame = [](void* cookie) {
        State& s = *static_cast<State*>(cookie);
        const vela_test::WatchedCallback inside;
        const int16_t user = s.user;
        if (user == 0) return;
        if (s.stop) {
            if (s.stopped == 0) {
                velaStopSkeletonTracking(s.handle, user);
                velaStopAllPoseDetection(s.handle, user);
                ++s.stopped;
            }
            return;
        }
        if (s.started == 0 && velaStartSkeletonTracking(s.handle, user) == VELA_STATUS_OK) ++s.started;
        velaIsSkeletonTracking(s.handle, user);
        velaStartPoseDetection(s.handle, user, VELA_POSE_PSI);
        velaStopPoseDetection(s.handle, user, VELA_POSE_PSI);
        velaStartPoseDetection(s.handle, user, VELA_POSE_PSI);
    };
    if (velaRegisterUserTrackerCallbacks(state.handle, &state.callbacks, &state) != VELA_STATUS_OK) return kCreate;
    // The user is in view from about frame 25 on; the scene holds still
    // past its end.
    int tracked = 0;
    for (int i = 0; i < 120 && tracked < 20; ++i) {
        VelaUserTrackerFrame* frame = nullptr;
        if (!ReadFrame<vela_test::UserApi>(state.handle, &frame)) return kRead;
        for (int u = 0; u < frame->userCount; ++u) {
            if (frame->users[u].state == VELA_USER_STATE_VISIBLE) state.user = frame->users[u].id;
        }
        tracked += state.started > 0 ? 1 : 0;
        velaUserTrackerFrameRelease(state.handle, frame);
    }
    if (state.started == 0) return kNoCall;
    state.stop = true;
    if (!ReadUntil<vela_test::UserApi>(state.handle, [&] { return state.stopped > 0; })) return kHang;
    if (!ShutDownTracker<vela_test::UserApi>(state.handle, state.callbacks)) return kShutdown;
    device->close();
    return vela_test::OpenNI2CallsInCallbacks() == 0 ? 0 : kCalledOpenNI2;
}

// A hand tracker whose callback starts tracking the hand where the main
// thread saw a click, and stops it once the hand has been tracked.
int RunHandControlsOnSomeoneInView(const vela_test::TempDir& dir) {
    struct State {
        VelaHandTrackerHandle handle = nullptr;
        VelaHandTrackerCallbacks callbacks{};
        std::atomic<bool> clicked{false};
        VelaPoint3f at{};
        std::atomic<bool> stop{false};
        std::atomic<int16_t> hand{0};
        std::atomic<int> started{0};
        std::atomic<int> stopped{0};
    } state;
    std::unique_ptr<openni::Device> device = OpenScene(dir, vela_test::kClick);
    if (device == nullptr) return kOpen;
    const ShutDownOnReturn<vela_test::HandApi> guard{state.handle, state.callbacks};
    if (velaInitializeHandTrackerByDevice(device.get(), &state.handle) != VELA_STATUS_OK) return kCreate;
    if (velaStartGestureDetection(state.handle, VELA_GESTURE_CLICK) != VELA_STATUS_OK) return kCallFailed;
    state.callbacks.readyForNextFrame = [](void* cookie) {
        State& s = *static_cast<State*>(cookie);
        const vela_test::WatchedCallback inside;
        if (!s.clicked) return;
        if (s.started == 0) {
            int16_t id = 0;
            if (velaStartHandTracking(s.handle, &s.at, &id) == VELA_STATUS_OK) {
                s.hand = id;
                ++s.started;
            }
        } else if (s.stop && s.stopped == 0) {
            velaStopHandTracking(s.handle, s.hand);
            velaStopAllGestureDetection(s.handle);
            ++s.stopped;
        }
    };
    if (velaRegisterHandTrackerCallbacks(state.handle, &state.callbacks, &state) != VELA_STATUS_OK) return kCreate;
    // The click comes at about frame 120 of 165; the scene holds still past
    // its end.
    int trackedFrames = 0;
    for (int i = 0; i < 240 && trackedFrames < 10; ++i) {
        VelaHandTrackerFrame* frame = nullptr;
        if (!ReadFrame<vela_test::HandApi>(state.handle, &frame)) return kRead;
        if (!state.clicked && frame->gestureCount > 0) {
            state.at = frame->gestures[0].currentPosition;
            state.clicked = true;
        }
        trackedFrames += state.started > 0 && frame->handCount > 0 ? 1 : 0;
        velaHandTrackerFrameRelease(state.handle, frame);
    }
    if (trackedFrames == 0) return kNoCall;
    state.stop = true;
    if (!ReadUntil<vela_test::HandApi>(state.handle, [&] { return state.stopped > 0; })) return kHang;
    if (!ShutDownTracker<vela_test::HandApi>(state.handle, state.callbacks)) return kShutdown;
    device->close();
    return vela_test::OpenNI2CallsInCallbacks() == 0 ? 0 : kCalledOpenNI2;
}

// Two trackers on cameras of their own whose callbacks each work 10 ms,
// then unregister the other's callback and register it again: while one
// waits for the other's call to end, that call unregisters the first. Each
// keeps being called, and the application's own unregistrations and
// shut-downs follow.
template <class Api>
int RunTwoThatUnregisterEachOther() {
    struct Tracker {
        typename Api::Handle handle = nullptr;
        typename Api::Callbacks callbacks{};
        Tracker* other = nullptr;
        const std::atomic<bool>* stop = nullptr;
        std::atomic<int> rounds{0};
    };
    std::unique_ptr<openni::Device> devices[2];
    Tracker trackers[2];
    std::atomic<bool> stop{false};
    struct Guard {
        Tracker* trackers;
        std::atomic<bool>& stop;
        // A call that began before `stop` may register the other tracker's
        // callback again after the application unregistered it; one that
        // begins after does not. So the first is unregistered again once
        // the second is, for good, before either is shut down.
        void UnregisterForGood() {
            stop = true;
            for (int i : {0, 1, 0}) {
                if (trackers[i].handle != nullptr) Api::Unregister(trackers[i].handle, &trackers[i].callbacks);
            }
        }
        ~Guard() {
            UnregisterForGood();
            for (int i = 0; i < 2; ++i) ShutDownTracker<Api>(trackers[i].handle, trackers[i].callbacks);
        }
    } guard{trackers, stop};
    for (int i = 0; i < 2; ++i) {
        devices[i] = std::make_unique<openni::Device>();
        const std::string uri = "synthetic://default?pacing=realtime&seed=" + std::to_string(i + 1);
        if (devices[i]->open(uri.c_str()) != openni::STATUS_OK) return kOpen;
        if (Api::Create(devices[i].get(), &trackers[i].handle) != VELA_STATUS_OK) return kCreate;
        trackers[i].other = &trackers[1 - i];
        trackers[i].stop = &stop;
        trackers[i].callbacks.readyForNextFrame = [](void* cookie) {
            Tracker& t = *static_cast<Tracker*>(cookie);
            const vela_test::WatchedCallback inside;
            if (*t.stop) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Api::Unregister(t.other->handle, &t.other->callbacks);
            Api::Register(t.other->handle, &t.other->callbacks, t.other);
            ++t.rounds;
        };
    }
    for (Tracker& t : trackers) {
        if (Api::Register(t.handle, &t.callbacks, &t) != VELA_STATUS_OK) return kCreate;
    }
    // A second of frames: the two cameras' calls overlap many times over.
    if (!vela_test::WaitUntil([&] { return trackers[0].rounds >= 30 && trackers[1].rounds >= 30; })) {
        // The stream threads wait for each other, and so would every
        // unregistration and shut-down from here.
        std::fprintf(stderr, "the callbacks stopped after %d and %d rounds\n", trackers[0].rounds.load(),
                     trackers[1].rounds.load());
        std::fflush(stderr);
        std::_Exit(kHang);
    }
    guard.UnregisterForGood();
    for (Tracker& t : trackers) {
        if (!ShutDownTracker<Api>(t.handle, t.callbacks)) return kShutdown;
    }
    for (auto& device : devices) device->close();
    return vela_test::OpenNI2CallsInCallbacks() == 0 ? 0 : kCalledOpenNI2;
}

// velaShutdown in a tracker's callback, again and again, while the
// application's thread initialises the library and creates trackers of
// both kinds, which read the data directory that velaShutdown frees: each
// creation succeeds or fails, saying why, and none reads freed memory (the
// thread sanitizer's build tells a read unordered with the freeing).
int RunShutdownInCallbackBesideCreations() {
    struct State {
        VelaHandTrackerHandle handle = nullptr;
        VelaHandTrackerCallbacks callbacks{};
        std::atomic<bool> armed{false};
        std::atomic<int> shutdowns{0};
    } state;
    openni::Device shutting, creating;
    if (shutting.open("synthetic://default?pacing=realtime") != openni::STATUS_OK ||
        creating.open("synthetic://default?seed=2") != openni::STATUS_OK) {
        return kOpen;
    }
    const ShutDownOnReturn<vela_test::HandApi> guard{state.handle, state.callbacks};
    if (velaInitializeHandTrackerByDevice(&shutting, &state.handle) != VELA_STATUS_OK) return kCreate;
    state.callbacks.readyForNextFrame = [](void* cookie) {
        State& s = *static_cast<State*>(cookie);
        const vela_test::WatchedCallback inside;
        if (!s.armed) return;
        velaShutdown();
        ++s.shutdowns;
    };
    if (velaRegisterHandTrackerCallbacks(state.handle, &state.callbacks, &state) != VELA_STATUS_OK) return kCreate;
    state.armed = true;
    // Until the callback has run often during the creations.
    for (int i = 0; i < 200 && (i < 20 || state.shutdowns < 10); ++i) {
        if (velaInitialize() != VELA_STATUS_OK) return kCallFailed;
        if (i % 2 == 0) {
            VelaHandTrackerHandle hand = nullptr;
            if (velaInitializeHandTrackerByDevice(&creating, &hand) == VELA_STATUS_OK &&
                velaShutdownHandTracker(hand) != VELA_STATUS_OK) {
                return kShutdown;
            }
        } else {
            VelaUserTrackerHandle user = nullptr;
            if (velaInitializeUserTrackerByDevice(&creating, &user) == VELA_STATUS_OK &&
                velaShutdownUserTracker(user) != VELA_STATUS_OK) {
                return kShutdown;
            }
        }
    }
    if (state.shutdowns < 10) return kNoCall;
    state.armed = false;
    if (!ShutDownTracker<vela_test::HandApi>(state.handle, state.callbacks)) return kShutdown;
    if (velaInitialize() != VELA_STATUS_OK) return kCallFailed;
    return vela_test::OpenNI2CallsInCallbacks() == 0 ? 0 : kCalledOpenNI2;
}

struct Case {
    const char* name;
    Action action;
};

const Case kCases[] = {
    {"conversions", Action::kConvert},
    {"a frame's last release", Action::kReleaseLast},
    {"an add-ref and its release", Action::kAddRefAndDrop},
    {"controls, and what is refused", Action::kControls},
};

class ReadyCallbackCallsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // In the child: the data directory, OpenNI2 and the library up, the
    // cycles, everything down again, and the first OpenNI2 call made in a
    // callback, if any, on standard error.
    template <class Run>
    static void InChild(Run run) {
        vela_test::TempDir dir;
        vela_test::ScopedCwd cwd(dir.Path());
        vela_test::CopyJointLimitFiles(dir.File("Vela2"));
        if (openni::OpenNI::initialize() != openni::STATUS_OK || velaInitialize() != VELA_STATUS_OK) {
            std::exit(kOpen);
        }
        const int rc = run(dir);
        if (rc == kCalledOpenNI2) {
            std::fprintf(stderr, "%s called in a ready callback\n", vela_test::FirstOpenNI2CallInCallback().c_str());
        }
        velaShutdown();
        openni::OpenNI::shutdown();
        std::exit(rc);
    }
};

TEST_F(ReadyCallbackCallsTest, ControlsOnSomeoneInViewReachNoOpenNI2) {
    for (bool user : {true, false}) {
        SCOPED_TRACE(user ? "user tracker" : "hand tracker");
        EXPECT_EXIT(InChild([user](const vela_test::TempDir& dir) {
                        return user ? RunUserControlsOnSomeoneInView(dir) : RunHandControlsOnSomeoneInView(dir);
                    }),
                    ::testing::ExitedWithCode(0), "");
    }
}

// Hand and user trackers alike.
TEST_F(ReadyCallbackCallsTest, CallbacksThatUnregisterEachOtherKeepBeingCalledAndLetTheirTrackersGo) {
    for (bool user : {false, true}) {
        SCOPED_TRACE(user ? "user trackers" : "hand trackers");
        EXPECT_EXIT(InChild([user](const vela_test::TempDir&) {
                        return user ? RunTwoThatUnregisterEachOther<UserCalls>()
                                    : RunTwoThatUnregisterEachOther<HandCalls>();
                    }),
                    ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(ReadyCallbackCallsTest, ShutdownInACallbackBesideCreationsOnTheApplicationsThread) {
    EXPECT_EXIT(InChild([](const vela_test::TempDir&) { return RunShutdownInCallbackBesideCreations(); }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(ReadyCallbackCallsTest, HandTrackersThatComeAndGoWhileTheirCallbacksCall) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(InChild([&c](const vela_test::TempDir&) { return RunCycles<HandCalls>(c.action); }),
                    ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(ReadyCallbackCallsTest, UserTrackersThatComeAndGoWhileTheirCallbacksCall) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(InChild([&c](const vela_test::TempDir&) { return RunCycles<UserCalls>(c.action); }),
                    ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace

#endif  // VELA_NO_SYNTHETIC_CAMERA
