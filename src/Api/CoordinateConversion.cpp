/*
 * Converts points between world coordinates and depth-image pixels for a tracker's depth stream.
 * Each exported conversion checks its outputs and inputs, then calls either OpenNI2's converter
 * or, while this thread runs a ready callback, the local arithmetic on the tracker's kept
 * DepthProjection. Both routes end in Checked, which maps the status and rejects results that are
 * not finite. The two Project functions share ViewFactors, so they agree with each other and fail
 * together on an unusable projection.
 */
#include "Api/CoordinateConversion.h"

#include <cmath>

#include "OSLayer/XnLog.h"
#include "OniCAPI.h"

namespace {

bool HaveOutputs(const float* outX, const float* outY) {
    if (outX == nullptr || outY == nullptr) {
        xnLogError(XN_LOG_MASK_ALL, "Vela: a coordinate conversion needs both outputs");
        return false;
    }
    return true;
}

// OpenNI2 divides by z and answers success with NaN or infinite results.
bool IsProjectable(float x, float y, float z) {
    // The negated comparison makes z of 0, a negative z and a NaN z all fail; z of 0 would divide
    // by zero.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !(z > 0.0f)) {
        xnLogError(XN_LOG_MASK_ALL, "Vela: the point (%f, %f, %f) is not in front of the camera", x, y, z);
        return false;
    }
    return true;
}

// Either result that is not finite makes the conversion fail.
VelaStatus Checked(OniStatus rc, const float* outX, const float* outY) {
    if (rc != ONI_STATUS_OK) {
        return VELA_STATUS_ERROR;
    }
    // Dereferencing is sound only because every caller has passed HaveOutputs first.
    if (!std::isfinite(*outX) || !std::isfinite(*outY)) {
        xnLogError(XN_LOG_MASK_ALL, "Vela: the conversion gave no finite point");
        return VELA_STATUS_ERROR;
    }
    return VELA_STATUS_OK;
}

// OpenNI2's own status for a conversion on a stream it can't convert on.
OniStatus NoProjection() {
    xnLogError(XN_LOG_MASK_ALL, "Vela: the depth stream has no field of view to convert with");
    return ONI_STATUS_ERROR;
}

// The widths of the view at unit depth, as OpenNI2's converter derives them;
// false for a projection without resolution or field of view.
bool ViewFactors(const TrackerBase::DepthProjection& projection, float& xzFactor, float& yzFactor) {
    if (projection.resolutionX <= 0 || projection.resolutionY <= 0 || !(projection.horizontalFov > 0.0f) ||
        !(projection.verticalFov > 0.0f)) {
        return false;
    }
    // For a field of view of π/2 radians, tan(π/4)·2 gives 2, so at depth 1 the view spans 2
    // units.
    xzFactor = std::tan(projection.horizontalFov / 2) * 2;
    yzFactor = std::tan(projection.verticalFov / 2) * 2;
    return true;
}

}  // namespace

bool ProjectWorldToDepth(const TrackerBase::DepthProjection& projection, float x, float y, float z, float* outX,
                         float* outY) {
    float xzFactor = 0, yzFactor = 0;
    if (!ViewFactors(projection, xzFactor, yzFactor)) {
        return false;
    }
    const float resolutionX = static_cast<float>(projection.resolutionX);
    const float resolutionY = static_cast<float>(projection.resolutionY);
    // Pixels per world unit at depth 1. For example, resolutionX 640 and xzFactor 1 give coeffX
    // 640, so x 0.25 at z 1 lands at 640·0.25 + 320 = 480.
    const float coeffX = resolutionX / xzFactor;
    // Rows grow downward while world y grows upward, hence the subtraction from the centre row
    // below.
    const float coeffY = resolutionY / yzFactor;
    *outX = coeffX * x / z + resolutionX / 2;
    *outY = resolutionY / 2 - coeffY * y / z;
    return true;
}

bool ProjectDepthToWorld(const TrackerBase::DepthProjection& projection, float x, float y, float depth, float* outX,
                         float* outY) {
    float xzFactor = 0, yzFactor = 0;
    if (!ViewFactors(projection, xzFactor, yzFactor)) {
        return false;
    }
    // The offset from the image centre is a fraction of the width. Pixel 480 of 640 gives 0.25,
    // which at depth 1 with xzFactor 1 is world x 0.25, undoing the forward example.
    const float normalizedX = x / static_cast<float>(projection.resolutionX) - .5f;
    const float normalizedY = .5f - y / static_cast<float>(projection.resolutionY);
    *outX = normalizedX * depth * xzFactor;
    *outY = normalizedY * depth * yzFactor;
    return true;
}

VelaStatus ConvertWorldToDepth(const TrackerBase& tracker, float x, float y, float z, float* outX, float* outY) {
    if (!HaveOutputs(outX, outY) || !IsProjectable(x, y, z)) {
        return VELA_STATUS_ERROR;
    }
    OniStatus rc = ONI_STATUS_OK;
    // Inside a callback the local arithmetic stands in for OpenNI2. A projection it cannot use is
    // reported with OpenNI2's error status, so both branches feed Checked alike.
    if (ReadyForNextFrameNotifier::IsNotifyingOnThisThread()) {
        rc = ProjectWorldToDepth(tracker.GetDepthProjection(), x, y, z, outX, outY) ? ONI_STATUS_OK : NoProjection();
    } else {
        float depthZ = 0;
        rc = oniCoordinateConverterWorldToDepth(tracker.GetDepthStream()._getHandle(), x, y, z, outX, outY, &depthZ);
    }
    return Checked(rc, outX, outY);
}

VelaStatus ConvertDepthToWorld(const TrackerBase& tracker, int32_t x, int32_t y, uint16_t depth, float* outX,
                               float* outY) {
    if (!HaveOutputs(outX, outY)) {
        return VELA_STATUS_ERROR;
    }
    // With depth 0 the arithmetic gives (0, 0) for every pixel, a finite result that Checked would
    // accept, so it is refused here.
    if (depth == 0) {
        xnLogError(XN_LOG_MASK_ALL, "Vela: a pixel without depth has no world point");
        return VELA_STATUS_ERROR;
    }
    OniStatus rc = ONI_STATUS_OK;
    if (ReadyForNextFrameNotifier::IsNotifyingOnThisThread()) {
        rc = ProjectDepthToWorld(tracker.GetDepthProjection(), static_cast<float>(x), static_cast<float>(y),
                                 static_cast<float>(depth), outX, outY)
                 ? ONI_STATUS_OK
                 : NoProjection();
    } else {
        float worldZ = 0;
        // The call needs worldZ, but its value is dropped.
        rc = oniCoordinateConverterDepthToWorld(tracker.GetDepthStream()._getHandle(), static_cast<float>(x),
                                                static_cast<float>(y), static_cast<float>(depth), outX, outY, &worldZ);
    }
    return Checked(rc, outX, outY);
}
