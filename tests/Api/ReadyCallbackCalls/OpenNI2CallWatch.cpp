/*
 * Intercepts each OpenNI2 C function the library imports by defining an extern "C" function of the
 * same name that counts the call and then forwards it, with the same arguments, to the next
 * definition that dlsym(RTLD_NEXT) finds. A call is counted only on a thread where a
 * WatchedCallback lives, so calls from other threads pass through uncounted. The running count is
 * atomic, and the first counted call's name is kept under a mutex for the failure report.
 */
#include "OpenNI2CallWatch.h"

#include <OniCAPI.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vela_test {

namespace {

// Number of live WatchedCallback objects on this thread; nested ones stack, and counting stops
// only when all of them have ended.
thread_local int t_inCallback = 0;
std::atomic<int> g_calls{0};
std::mutex g_firstLock;
std::string g_first;

void Count(const char* name) {
    if (t_inCallback == 0) {
        return;
    }
    // Only the thread whose increment saw 0 stores a name, so g_first names the first counted call
    // even when callbacks on several threads count at once.
    if (g_calls++ == 0) {
        std::lock_guard<std::mutex> lock(g_firstLock);
        g_first = name;
    }
}

// OpenNI2's own definition, the next one after this program's.
void* Next(const char* name) {
    // RTLD_NEXT skips this program's own wrapper and finds the next definition; aborting here
    // makes a missing target fail at once instead of calling through null.
    void* next = dlsym(RTLD_NEXT, name);
    if (next == nullptr) {
        std::fprintf(stderr, "OpenNI2CallWatch: no %s after this program's\n", name);
        std::abort();
    }
    return next;
}

}  // namespace

// The counter is thread-local, so construction and destruction must happen on the same thread.
WatchedCallback::WatchedCallback() { ++t_inCallback; }
WatchedCallback::~WatchedCallback() { --t_inCallback; }

int OpenNI2CallsInCallbacks() { return g_calls.load(); }

std::string FirstOpenNI2CallInCallback() {
    std::lock_guard<std::mutex> lock(g_firstLock);
    return g_first;
}

}  // namespace vela_test

// Each: count, then OpenNI2's function with the same arguments.
#define VELA_WATCH(ret, name, params, args)                                    \
    extern "C" ret name params {                                               \
        vela_test::Count(#name);                                               \
        static auto next = reinterpret_cast<ret(*) params>(vela_test::Next(#name)); \
        return next args;                                                      \
    }

// Each wrapper resolves its target once, on its first call, and counts before forwarding, so a
// call is counted whatever OpenNI2 returns.
VELA_WATCH(OniStatus, oniCoordinateConverterDepthToWorld,
           (OniStreamHandle s, float x, float y, float z, float* wx, float* wy, float* wz), (s, x, y, z, wx, wy, wz))
VELA_WATCH(OniStatus, oniCoordinateConverterWorldToDepth,
           (OniStreamHandle s, float x, float y, float z, float* dx, float* dy, float* dz), (s, x, y, z, dx, dy, dz))
VELA_WATCH(OniStatus, oniDeviceClose, (OniDeviceHandle d), (d))
VELA_WATCH(OniStatus, oniDeviceCreateStream, (OniDeviceHandle d, OniSensorType t, OniStreamHandle* s), (d, t, s))
VELA_WATCH(OniStatus, oniDeviceGetInfo, (OniDeviceHandle d, OniDeviceInfo* i), (d, i))
VELA_WATCH(const OniSensorInfo*, oniDeviceGetSensorInfo, (OniDeviceHandle d, OniSensorType t), (d, t))
VELA_WATCH(OniBool, oniDeviceIsCommandSupported, (OniDeviceHandle d, int c), (d, c))
VELA_WATCH(OniBool, oniDeviceIsPropertySupported, (OniDeviceHandle d, int p), (d, p))
VELA_WATCH(OniStatus, oniDeviceOpen, (const char* uri, OniDeviceHandle* d), (uri, d))
VELA_WATCH(OniStatus, oniDeviceSetProperty, (OniDeviceHandle d, int p, const void* v, int n), (d, p, v, n))
VELA_WATCH(void, oniFrameAddRef, (OniFrame * f), (f))
VELA_WATCH(void, oniFrameRelease, (OniFrame * f), (f))
VELA_WATCH(const char*, oniGetExtendedError, (), ())
VELA_WATCH(OniVersion, oniGetVersion, (), ())
VELA_WATCH(OniStatus, oniInitialize, (int v), (v))
VELA_WATCH(void, oniShutdown, (), ())
VELA_WATCH(void, oniStreamDestroy, (OniStreamHandle s), (s))
VELA_WATCH(OniStatus, oniStreamGetProperty, (OniStreamHandle s, int p, void* v, int* n), (s, p, v, n))
VELA_WATCH(const OniSensorInfo*, oniStreamGetSensorInfo, (OniStreamHandle s), (s))
VELA_WATCH(OniStatus, oniStreamReadFrame, (OniStreamHandle s, OniFrame** f), (s, f))
VELA_WATCH(OniStatus, oniStreamRegisterNewFrameCallback,
           (OniStreamHandle s, OniNewFrameCallback h, void* c, OniCallbackHandle* p), (s, h, c, p))
VELA_WATCH(OniStatus, oniStreamStart, (OniStreamHandle s), (s))
VELA_WATCH(void, oniStreamStop, (OniStreamHandle s), (s))
VELA_WATCH(void, oniStreamUnregisterNewFrameCallback, (OniStreamHandle s, OniCallbackHandle h), (s, h))
VELA_WATCH(OniStatus, oniWaitForAnyStream, (OniStreamHandle * s, int n, int* i, int t), (s, n, i, t))
