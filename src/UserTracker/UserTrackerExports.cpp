// The user-tracker family of the exported functions: each forwards to one
// operation of the tracker its handle holds.

#include "Api/CoordinateConversion.h"
#include "Api/ExportGuard.h"
#include "Api/TrackerHandle.h"
#include "UserTracker/UserTracker.h"

// The object a VelaUserTrackerHandle refers to: a single pointer to its tracker.
struct VelaUserTracker {
    UserTracker* pTracker;
};

using vela_api::TrackerOf;

extern "C" {

// Each export runs inside vela_api::Guarded under its own name, with the value it returns on
// failure. This one creates a tracker with no device and false, where
// velaInitializeUserTrackerByDevice passes its device and true.
VelaStatus velaInitializeUserTracker(VelaUserTrackerHandle* handle) {
    return vela_api::Guarded("velaInitializeUserTracker", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        return vela_api::CreateTrackerHandle<UserTracker>(nullptr, false, handle, "UserTracker");
    });
}

VelaStatus velaInitializeUserTrackerByDevice(openni::Device* device, VelaUserTrackerHandle* handle) {
    return vela_api::Guarded("velaInitializeUserTrackerByDevice", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        return vela_api::CreateTrackerHandle<UserTracker>(device, true, handle, "UserTracker");
    });
}

// DestroyTrackerHandle takes the tracker down; the UserTracker destructor calls shutdown.
VelaStatus velaShutdownUserTracker(VelaUserTrackerHandle handle) {
    return vela_api::Guarded("velaShutdownUserTracker", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        return vela_api::DestroyTrackerHandle(handle, "UserTracker");
    });
}

// A handle without a tracker gives VELA_STATUS_ERROR. A tracker without a pipeline for the id
// gives VELA_STATUS_BAD_USER_ID from startTracking, so a user must have appeared in a frame first.
VelaStatus velaStartSkeletonTracking(VelaUserTrackerHandle handle, int16_t userId) {
    return vela_api::Guarded("velaStartSkeletonTracking", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        UserTracker* tracker = TrackerOf(handle);
        return tracker != nullptr ? static_cast<VelaStatus>(tracker->startTracking(userId)) : VELA_STATUS_ERROR;
    });
}

// The void exports do nothing for a handle without a tracker; the caller gets no sign of it.
void velaStopSkeletonTracking(VelaUserTrackerHandle handle, int16_t userId) {
    vela_api::GuardedVoid("velaStopSkeletonTracking", [&] {
        if (UserTracker* tracker = TrackerOf(handle)) {
            tracker->stopTracking(userId);
        }
    });
}

// False covers both an unknown handle and a user that is not tracking; the caller cannot tell them
// apart.
bool velaIsSkeletonTracking(VelaUserTrackerHandle handle, int16_t userId) {
    return vela_api::Guarded("velaIsSkeletonTracking", false, [&]() -> bool {
        UserTracker* tracker = TrackerOf(handle);
        return tracker != nullptr && tracker->isTracking(userId);
    });
}

// Per the tracker's own rules, a factor above 0 turns smoothing on and any other value turns it
// off, for every tracker in the process.
VelaStatus velaSetSkeletonSmoothing(VelaUserTrackerHandle handle, float factor) {
    return vela_api::Guarded("velaSetSkeletonSmoothing", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        UserTracker* tracker = TrackerOf(handle);
        return tracker != nullptr ? static_cast<VelaStatus>(tracker->setSmoothing(factor)) : VELA_STATUS_ERROR;
    });
}

// A null factor pointer is logged and reported as VELA_STATUS_ERROR by getSmoothing itself.
VelaStatus velaGetSkeletonSmoothing(VelaUserTrackerHandle handle, float* factor) {
    return vela_api::Guarded("velaGetSkeletonSmoothing", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        UserTracker* tracker = TrackerOf(handle);
        return tracker != nullptr ? static_cast<VelaStatus>(tracker->getSmoothing(factor)) : VELA_STATUS_ERROR;
    });
}

// Pose types other than psi and crossed hands come back as VELA_STATUS_ERROR. Psi also needs the
// user's pipeline.
VelaStatus velaStartPoseDetection(VelaUserTrackerHandle handle, int16_t userId, VelaPoseType pose) {
    return vela_api::Guarded("velaStartPoseDetection", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        UserTracker* tracker = TrackerOf(handle);
        return tracker != nullptr ? static_cast<VelaStatus>(tracker->startPoseDetection(userId, pose)) : VELA_STATUS_ERROR;
    });
}

// A psi stop for a user without a pipeline leaves the pose state as it was.
void velaStopPoseDetection(VelaUserTrackerHandle handle, int16_t userId, VelaPoseType pose) {
    vela_api::GuardedVoid("velaStopPoseDetection", [&] {
        if (UserTracker* tracker = TrackerOf(handle)) {
            tracker->stopPoseDetection(userId, pose);
        }
    });
}

// Stops psi and crossed hands, one after the other.
void velaStopAllPoseDetection(VelaUserTrackerHandle handle, int16_t userId) {
    vela_api::GuardedVoid("velaStopAllPoseDetection", [&] {
        if (UserTracker* tracker = TrackerOf(handle)) {
            tracker->stopPoseDetection(userId);
        }
    });
}

// callbacks may be null; the cookie is passed through unchanged.
VelaStatus velaRegisterUserTrackerCallbacks(VelaUserTrackerHandle handle, VelaUserTrackerCallbacks* callbacks,
                                            void* cookie) {
    return vela_api::Guarded("velaRegisterUserTrackerCallbacks", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        UserTracker* tracker = TrackerOf(handle);
        return tracker != nullptr ? static_cast<VelaStatus>(tracker->registerUserTrackerCallbacks(callbacks, cookie))
                                  : VELA_STATUS_ERROR;
    });
}

// The callbacks pointer is forwarded, but unregisterUserTrackerCallbacks ignores it.
void velaUnregisterUserTrackerCallbacks(VelaUserTrackerHandle handle, VelaUserTrackerCallbacks* callbacks) {
    vela_api::GuardedVoid("velaUnregisterUserTrackerCallbacks", [&] {
        if (UserTracker* tracker = TrackerOf(handle)) {
            tracker->unregisterUserTrackerCallbacks(callbacks);
        }
    });
}

// On success *frame holds one reference. It must be released through velaUserTrackerFrameRelease
// with the same handle, because each tracker keeps its own frame table.
VelaStatus velaReadUserTrackerFrame(VelaUserTrackerHandle handle, VelaUserTrackerFrame** frame) {
    return vela_api::Guarded("velaReadUserTrackerFrame", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        UserTracker* tracker = TrackerOf(handle);
        return tracker != nullptr ? static_cast<VelaStatus>(tracker->getNextFrame(frame)) : VELA_STATUS_ERROR;
    });
}

// The status is always VELA_STATUS_OK once a tracker is found; a frame this tracker did not make
// is only warned about.
VelaStatus velaUserTrackerFrameAddRef(VelaUserTrackerHandle handle, VelaUserTrackerFrame* frame) {
    return vela_api::Guarded("velaUserTrackerFrameAddRef", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        UserTracker* tracker = TrackerOf(handle);
        return tracker != nullptr ? static_cast<VelaStatus>(tracker->userTrackerFrameAddRef(frame)) : VELA_STATUS_ERROR;
    });
}

// The last release frees the frame and hands back its depth frame.
VelaStatus velaUserTrackerFrameRelease(VelaUserTrackerHandle handle, VelaUserTrackerFrame* frame) {
    return vela_api::Guarded("velaUserTrackerFrameRelease", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        UserTracker* tracker = TrackerOf(handle);
        return tracker != nullptr ? static_cast<VelaStatus>(tracker->userTrackerFrameRelease(frame)) : VELA_STATUS_ERROR;
    });
}

// The status is whatever ConvertWorldToDepth returns for this tracker.
VelaStatus velaConvertJointCoordinatesToDepth(VelaUserTrackerHandle handle, float x, float y, float z, float* outX,
                                              float* outY) {
    return vela_api::Guarded("velaConvertJointCoordinatesToDepth", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        UserTracker* tracker = TrackerOf(handle);
        return tracker != nullptr ? ConvertWorldToDepth(*tracker, x, y, z, outX, outY) : VELA_STATUS_ERROR;
    });
}

// The status is whatever ConvertDepthToWorld returns for this tracker.
VelaStatus velaConvertDepthCoordinatesToJoint(VelaUserTrackerHandle handle, int32_t x, int32_t y, uint16_t depth,
                                              float* outX, float* outY) {
    return vela_api::Guarded("velaConvertDepthCoordinatesToJoint", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        UserTracker* tracker = TrackerOf(handle);
        return tracker != nullptr ? ConvertDepthToWorld(*tracker, x, y, depth, outX, outY) : VELA_STATUS_ERROR;
    });
}

}  // extern "C"
