// The hand-tracker family of the exported functions: each forwards to one
// operation of the tracker its handle holds.

#include "Api/CoordinateConversion.h"
#include "Api/ExportGuard.h"
#include "Api/TrackerHandle.h"
#include "HandTracker/HandTracker.h"

// Holds a HandTracker pointer; no export below reads this field directly, since each one gets its
// tracker through TrackerOf on the handle.
struct VelaHandTracker {
    HandTracker* pTracker;
};

using vela_api::TrackerOf;

extern "C" {

// Each export runs its body through Guarded, which is given the export's name and
// VELA_STATUS_ERROR. The status returned here is whatever CreateTrackerHandle returns for a
// HandTracker built with a null device and the flag false.
VelaStatus velaInitializeHandTracker(VelaHandTrackerHandle* handle) {
    return vela_api::Guarded("velaInitializeHandTracker", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        return vela_api::CreateTrackerHandle<HandTracker>(nullptr, false, handle, "HandTracker");
    });
}

// Differs from velaInitializeHandTracker only in what it passes to CreateTrackerHandle: the
// caller's device and true, where the plain variant passes null and false.
VelaStatus velaInitializeHandTrackerByDevice(openni::Device* device, VelaHandTrackerHandle* handle) {
    return vela_api::Guarded("velaInitializeHandTrackerByDevice", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        return vela_api::CreateTrackerHandle<HandTracker>(device, true, handle, "HandTracker");
    });
}

// Creation and shutdown pass the same "HandTracker" label to the handle helpers.
VelaStatus velaShutdownHandTracker(VelaHandTrackerHandle handle) {
    return vela_api::Guarded("velaShutdownHandTracker", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        return vela_api::DestroyTrackerHandle(handle, "HandTracker");
    });
}

// The tracker is checked before the position, so a bad handle returns the error without logging. A
// null position is logged and rejected before it is dereferenced. handId is handed on unchecked,
// and the tracker's int result is cast to VelaStatus, so its codes pass through as numbers.
VelaStatus velaStartHandTracking(VelaHandTrackerHandle handle, const VelaPoint3f* position, int16_t* handId) {
    return vela_api::Guarded("velaStartHandTracking", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        HandTracker* tracker = TrackerOf(handle);
        if (tracker == nullptr) {
            return VELA_STATUS_ERROR;
        }
        if (position == nullptr) {
            xnLogError(XN_LOG_MASK_ALL, "HandTracker: no hand position was given");
            return VELA_STATUS_ERROR;
        }
        return static_cast<VelaStatus>(tracker->startHandTracking(*position, handId));
    });
}

// The void exports use GuardedVoid and have no status to return, so an unknown handle is ignored
// silently.
void velaStopHandTracking(VelaHandTrackerHandle handle, int16_t handId) {
    vela_api::GuardedVoid("velaStopHandTracking", [&] {
        if (HandTracker* tracker = TrackerOf(handle)) {
            tracker->stopHandTracking(handId);
        }
    });
}

// Calls the stopHandTracking overload that takes no id; that is the only difference from
// velaStopHandTracking.
void velaStopAllHandTracking(VelaHandTrackerHandle handle) {
    vela_api::GuardedVoid("velaStopAllHandTracking", [&] {
        if (HandTracker* tracker = TrackerOf(handle)) {
            tracker->stopHandTracking();
        }
    });
}

// The factor is not range-checked here; any check is left to setSmoothingFactor.
VelaStatus velaSetHandSmoothingFactor(VelaHandTrackerHandle handle, float factor) {
    return vela_api::Guarded("velaSetHandSmoothingFactor", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        HandTracker* tracker = TrackerOf(handle);
        return tracker != nullptr ? static_cast<VelaStatus>(tracker->setSmoothingFactor(factor)) : VELA_STATUS_ERROR;
    });
}

// Unlike the setter, this one takes an out pointer. It is checked before the tracker writes
// through the reference made from it.
VelaStatus velaGetHandSmoothingFactor(VelaHandTrackerHandle handle, float* factor) {
    return vela_api::Guarded("velaGetHandSmoothingFactor", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        HandTracker* tracker = TrackerOf(handle);
        if (tracker == nullptr) {
            return VELA_STATUS_ERROR;
        }
        if (factor == nullptr) {
            xnLogError(XN_LOG_MASK_ALL, "HandTracker: no place for the smoothing factor was given");
            return VELA_STATUS_ERROR;
        }
        return static_cast<VelaStatus>(tracker->getSmoothingFactor(*factor));
    });
}

// The callbacks pointer and cookie go to the tracker as given; neither is checked here, unlike the
// pointers in velaStartHandTracking and velaGetHandSmoothingFactor.
VelaStatus velaRegisterHandTrackerCallbacks(VelaHandTrackerHandle handle, VelaHandTrackerCallbacks* callbacks,
                                            void* cookie) {
    return vela_api::Guarded("velaRegisterHandTrackerCallbacks", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        HandTracker* tracker = TrackerOf(handle);
        return tracker != nullptr ? static_cast<VelaStatus>(tracker->registerHandTrackerCallbacks(callbacks, cookie))
                                  : VELA_STATUS_ERROR;
    });
}

void velaUnregisterHandTrackerCallbacks(VelaHandTrackerHandle handle, VelaHandTrackerCallbacks* callbacks) {
    vela_api::GuardedVoid("velaUnregisterHandTrackerCallbacks", [&] {
        if (HandTracker* tracker = TrackerOf(handle)) {
            tracker->unregisterHandTrackerCallbacks(callbacks);
        }
    });
}

// Only the handle is checked; the frame out pointer is handed to getNextFrame as is.
VelaStatus velaReadHandTrackerFrame(VelaHandTrackerHandle handle, VelaHandTrackerFrame** frame) {
    return vela_api::Guarded("velaReadHandTrackerFrame", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        HandTracker* tracker = TrackerOf(handle);
        return tracker != nullptr ? static_cast<VelaStatus>(tracker->getNextFrame(frame)) : VELA_STATUS_ERROR;
    });
}

// Frame reference counting is done by the tracker; this export and the release below check only
// the handle.
VelaStatus velaHandTrackerFrameAddRef(VelaHandTrackerHandle handle, VelaHandTrackerFrame* frame) {
    return vela_api::Guarded("velaHandTrackerFrameAddRef", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        HandTracker* tracker = TrackerOf(handle);
        return tracker != nullptr ? static_cast<VelaStatus>(tracker->handTrackerFrameAddRef(frame)) : VELA_STATUS_ERROR;
    });
}

VelaStatus velaHandTrackerFrameRelease(VelaHandTrackerHandle handle, VelaHandTrackerFrame* frame) {
    return vela_api::Guarded("velaHandTrackerFrameRelease", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        HandTracker* tracker = TrackerOf(handle);
        return tracker != nullptr ? static_cast<VelaStatus>(tracker->handTrackerFrameRelease(frame)) : VELA_STATUS_ERROR;
    });
}

// The gesture type is passed through unvalidated.
VelaStatus velaStartGestureDetection(VelaHandTrackerHandle handle, VelaGestureType type) {
    return vela_api::Guarded("velaStartGestureDetection", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        HandTracker* tracker = TrackerOf(handle);
        return tracker != nullptr ? static_cast<VelaStatus>(tracker->startGestureDetection(type)) : VELA_STATUS_ERROR;
    });
}

void velaStopGestureDetection(VelaHandTrackerHandle handle, VelaGestureType type) {
    vela_api::GuardedVoid("velaStopGestureDetection", [&] {
        if (HandTracker* tracker = TrackerOf(handle)) {
            tracker->stopGestureDetection(type);
        }
    });
}

// Uses the stopGestureDetection overload with no type, as velaStopAllHandTracking does for hands.
void velaStopAllGestureDetection(VelaHandTrackerHandle handle) {
    vela_api::GuardedVoid("velaStopAllGestureDetection", [&] {
        if (HandTracker* tracker = TrackerOf(handle)) {
            tracker->stopGestureDetection();
        }
    });
}

// The conversion is done by ConvertWorldToDepth on the tracker. The output pointers are not
// checked here.
VelaStatus velaConvertHandCoordinatesToDepth(VelaHandTrackerHandle handle, float x, float y, float z, float* outX,
                                             float* outY) {
    return vela_api::Guarded("velaConvertHandCoordinatesToDepth", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        HandTracker* tracker = TrackerOf(handle);
        return tracker != nullptr ? ConvertWorldToDepth(*tracker, x, y, z, outX, outY) : VELA_STATUS_ERROR;
    });
}

// The depth arrives as uint16_t and the pixel position as int32_t; both go to ConvertDepthToWorld
// unchanged.
VelaStatus velaConvertDepthCoordinatesToHand(VelaHandTrackerHandle handle, int32_t x, int32_t y, uint16_t depth,
                                             float* outX, float* outY) {
    return vela_api::Guarded("velaConvertDepthCoordinatesToHand", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        HandTracker* tracker = TrackerOf(handle);
        return tracker != nullptr ? ConvertDepthToWorld(*tracker, x, y, depth, outX, outY) : VELA_STATUS_ERROR;
    });
}

}  // extern "C"
