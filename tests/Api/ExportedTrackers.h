#pragma once

// Each kind of tracker through its family of exported functions, for tests
// that run both alike, a scene in which a user appears and one with a click.

#include <Vela.h>

namespace vela_test {

struct UserApi {
    typedef VelaUserTrackerHandle Handle;
    typedef VelaUserTrackerFrame Frame;
    typedef VelaUserTrackerCallbacks Callbacks;
    static constexpr const char* kName = "UserTracker";
    static VelaStatus Create(openni::Device* device, Handle* handle) {
        return velaInitializeUserTrackerByDevice(device, handle);
    }
    static VelaStatus CreateOnDefault(Handle* handle) { return velaInitializeUserTracker(handle); }
    static VelaStatus Read(Handle handle, Frame** frame) { return velaReadUserTrackerFrame(handle, frame); }
    static VelaStatus Release(Handle handle, Frame* frame) { return velaUserTrackerFrameRelease(handle, frame); }
    static VelaStatus Shutdown(Handle handle) { return velaShutdownUserTracker(handle); }
    static VelaStatus Register(Handle handle, Callbacks* callbacks, void* cookie) {
        return velaRegisterUserTrackerCallbacks(handle, callbacks, cookie);
    }
    static void Unregister(Handle handle, Callbacks* callbacks) { velaUnregisterUserTrackerCallbacks(handle, callbacks); }
};

struct HandApi {
    typedef VelaHandTrackerHandle Handle;
    typedef VelaHandTrackerFrame Frame;
    typedef VelaHandTrackerCallbacks Callbacks;
    static constexpr const char* kName = "HandTracker";
    static VelaStatus Create(openni::Device* device, Handle* handle) {
        return velaInitializeHandTrackerByDevice(device, handle);
    }
    static VelaStatus CreateOnDefault(Handle* handle) { return velaInitializeHandTracker(handle); }
    static VelaStatus Read(Handle handle, Frame** frame) { return velaReadHandTrackerFrame(handle, frame); }
    static VelaStatus Release(Handle handle, Frame* frame) { return velaHandTrackerFrameRelease(handle, frame); }
    static VelaStatus Shutdown(Handle handle) { return velaShutdownHandTracker(handle); }
    static VelaStatus Register(Handle handle, Callbacks* callbacks, void* cookie) {
        return velaRegisterHandTrackerCallbacks(handle, callbacks, cookie);
    }
    static void Unregister(Handle handle, Callbacks* callbacks) { velaUnregisterHandTrackerCallbacks(handle, callbacks); }
};

// Someone walks in after a few empty frames and stops: the detection path
// runs within a second, a user from about frame 25 on.
inline const char kWalkIn[] =
    "camera resolution=320x240 elevation=1100 tilt=5\n"
    "frames count=60 fps=30\n"
    "wall z=5000\n"
    "person height=1700 face=motion\n"
    "  at 0 pos=-2600,2800 yaw=0\n"
    "  at 0.2 pos=-2600,2800\n"
    "  at 1 pos=0,2600\n";

// A person at 1.5 m pushes the right hand toward the camera and back: a
// click at about frame 120.
inline const char kClick[] =
    "camera resolution=320x240 elevation=1200\n"
    "frames count=165 fps=30\n"
    "wall z=3000\n"
    "person height=1750 walk=off\n"
    "  at 0 pos=0,1500\n"
    "  pose 0 stand\n"
    "  push 3..4.4 hand=right reach=250 blend=0.3\n";

}  // namespace vela_test
