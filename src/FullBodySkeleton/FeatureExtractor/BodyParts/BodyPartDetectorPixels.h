#pragma once

// Pixel access of the body-part detector: depth and user label of the
// detector level, projections and world points with its converter. Every
// position is checked before it becomes an index; coordinates beyond int or
// not numbers count as off the map.

#include <cmath>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Math/Vector2D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/SensorUtilities/LabelMapAccessors.h"

namespace body_part_detector {

inline int Width(const DepthMapContainer& level) { return level.depthMap->XRes(); }
inline int Height(const DepthMapContainer& level) { return level.depthMap->YRes(); }

inline bool InMap(const DepthMapContainer& level, int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < Width(level) && y < Height(level);
}

inline int DepthAt(const DepthMapContainer& level, int x, int y) {
    return level.depthMap->Data()[y * Width(level) + x];
}

// 0 off the map.
inline int DepthOrZero(const DepthMapContainer& level, int64_t x, int64_t y) {
    return InMap(level, x, y) ? DepthAt(level, static_cast<int>(x), static_cast<int>(y)) : 0;
}

// The pixel of a float position, truncated toward zero; false when it lies
// off the map.
inline bool TruncatedInMap(const DepthMapContainer& level, const Vector2D<float>& p, int& x, int& y) {
    if (!(std::fabs(p.x) < 1e9f && std::fabs(p.y) < 1e9f)) {
        return false;
    }
    x = static_cast<int>(p.x);
    y = static_cast<int>(p.y);
    return InMap(level, x, y);
}

// The user label at a pixel of the detector level (0 off the map).
inline uint16_t LabelAt(const DepthMapContainer& level, const DepthMapContainer& labelLevel, int x, int y) {
    if (labelLevel.labelMap == nullptr || !InMap(level, x, y)) {
        return 0;
    }
    return GetClampedUpscaledLabel(*labelLevel.labelMap, *level.depthMap, Vector2D<int>(x, y), 0);
}

inline uint16_t LabelAt(const DepthMapContainer& level, const DepthMapContainer& labelLevel,
                        const Vector2D<float>& p) {
    int x = 0;
    int y = 0;
    return TruncatedInMap(level, p, x, y) ? LabelAt(level, labelLevel, x, y) : 0;
}

inline uint16_t DepthAt(const DepthMapContainer& level, const Vector2D<float>& p) {
    int x = 0;
    int y = 0;
    return TruncatedInMap(level, p, x, y) ? static_cast<uint16_t>(DepthAt(level, x, y)) : 0;
}

// floor(4096 v + 0.5), saturated.
inline int ToFixed(float v) { return vela_math::SaturatingTruncate(std::floor(4096.0 * v + 0.5)); }

// Image point of a world point; (0, 0) at or behind the camera.
inline Vector2D<float> Project(const DepthMapContainer& level, const Vector3D<float>& p) {
    if (!(p.z > 0.0f)) {
        return Vector2D<float>(0.0f, 0.0f);
    }
    const WorldPointConverter<float>& c = *level.converter;
    const float s = c.m_fPixelSizeFactor * p.z;
    return Vector2D<float>(p.x / s + c.m_fCenterX, c.m_fCenterY - p.y / s);
}

// World point of pixel (x, y) at depth d.
inline Vector3D<float> World(const DepthMapContainer& level, int x, int y, int d) {
    const WorldPointConverter<float>& c = *level.converter;
    const float size = c.PixelSizeAt(d);
    return Vector3D<float>((static_cast<float>(x) - c.m_fCenterX) * size, (c.m_fCenterY - static_cast<float>(y)) * size,
                           static_cast<float>(d));
}

}  // namespace body_part_detector
