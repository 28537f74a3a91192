#pragma once

// Coordinate conversion on a tracker's depth stream, exactly as OpenNI2
// converts. Each returns VELA_STATUS_OK, or VELA_STATUS_ERROR when OpenNI2
// reports an error (or an output is null); the outputs hold whatever OpenNI2
// wrote. The converted depth or world z is not returned. In a ready
// callback, where nothing may call OpenNI2, the same arithmetic runs on the
// stream's projection as the tracker keeps it (TrackerBase::DepthProjection).

#include <cstdint>

#include "Api/TrackerBase.h"

VelaStatus ConvertWorldToDepth(const TrackerBase& tracker, float x, float y, float z, float* outX, float* outY);
VelaStatus ConvertDepthToWorld(const TrackerBase& tracker, int32_t x, int32_t y, uint16_t depth, float* outX,
                               float* outY);

// OpenNI2's converter's arithmetic on a kept projection; false for a
// projection without resolution or field of view.
bool ProjectWorldToDepth(const TrackerBase::DepthProjection& projection, float x, float y, float z, float* outX,
                         float* outY);
bool ProjectDepthToWorld(const TrackerBase::DepthProjection& projection, float x, float y, float depth, float* outX,
                         float* outY);
