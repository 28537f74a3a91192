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
    if (!std::isfinite(*outX) || !std::isfinite(*outY)) {
        xnLogError(XN_LOG_MASK_ALL, "Vela: the conversion gave no finite point");
        return VELA_STATUS_ERROR;
    }
    return VELA_STATUS_OK;
}

}  // namespace

VelaStatus ConvertWorldToDepth(const TrackerBase& tracker, float x, float y, float z, float* outX, float* outY) {
    if (!HaveOutputs(outX, outY) || !IsProjectable(x, y, z)) {
        return VELA_STATUS_ERROR;
    }
    float depthZ = 0;
    const OniStatus rc =
        oniCoordinateConverterWorldToDepth(tracker.GetDepthStream()._getHandle(), x, y, z, outX, outY, &depthZ);
    return Checked(rc, outX, outY);
}

VelaStatus ConvertDepthToWorld(const TrackerBase& tracker, int32_t x, int32_t y, uint16_t depth, float* outX,
                               float* outY) {
    if (!HaveOutputs(outX, outY)) {
        return VELA_STATUS_ERROR;
    }
    if (depth == 0) {
        xnLogError(XN_LOG_MASK_ALL, "Vela: a pixel without depth has no world point");
        return VELA_STATUS_ERROR;
    }
    float worldZ = 0;
    const OniStatus rc =
        oniCoordinateConverterDepthToWorld(tracker.GetDepthStream()._getHandle(), static_cast<float>(x),
                                           static_cast<float>(y), static_cast<float>(depth), outX, outY, &worldZ);
    return Checked(rc, outX, outY);
}
