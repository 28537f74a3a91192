#pragma once

// Coordinate conversion on a tracker's depth stream, with OpenNI2's
// converter's numbers. Each returns VELA_STATUS_OK, or VELA_STATUS_ERROR when
// an output is null, the point is not in front of the camera (world to depth:
// a coordinate not finite or z not above 0, which OpenNI2 answers with NaN or
// infinity), the pixel has no depth (depth to world: depth 0), OpenNI2 fails
// the conversion, or a result is not finite; each but OpenNI2's own failure
// is logged. A refused input leaves the outputs as they were. The converted
// depth or world z is not returned. In a ready callback, where nothing may
// call OpenNI2, the same arithmetic runs on the stream's projection as the
// tracker keeps it (TrackerBase::DepthProjection); one without resolution or
// field of view fails the conversion.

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
