#pragma once

// Pixel access shared by the torso fit's sampling: the user's box at a
// level clipped to its maps, and the integer world point of a pixel.

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Math/Vector3D.h"

namespace torso_fitting {

inline int Width(const DepthMapContainer& level) { return level.depthMap->XRes(); }
inline int Height(const DepthMapContainer& level) { return level.depthMap->YRes(); }

// The box cut to the level's image, so that no caller's box reads beyond
// the maps; an empty box stays empty.
inline Box2D<int> ClippedToLevel(const Box2D<int>& box, const DepthMapContainer& level) {
    return Box2D<int>(std::max(box.min.x, 0), std::max(box.min.y, 0), std::min(box.max.x, Width(level) - 1),
                      std::min(box.max.y, Height(level) - 1));
}

// The user's box at the level's resolution, clipped to the level.
inline Box2D<int> UserBox(const UserInfo& user, const DepthMapContainer& level) {
    return ClippedToLevel(user.boundsPix[level.resolution], level);
}

inline int DepthAt(const DepthMapContainer& level, int column, int row) { return (*level.depthMap)(column, row); }

inline bool IsUsers(const DepthMapContainer& level, const UserInfo& user, int column, int row) {
    return (*level.labelMap)(column, row) == user.userId;
}

// The pixel's world point in whole millimetres, its depth as z.
inline Vector3D<int> WorldPoint(const DepthMapContainer& level, int column, int row) {
    return level.converter->WorldPtIntFP(column, row, DepthAt(level, column, row));
}

inline bool InLevel(const DepthMapContainer& level, int column, int row) {
    return column >= 0 && row >= 0 && column < Width(level) && row < Height(level);
}

// floor(x + 0.5) and trunc(x), saturated.
inline int Rounded(float x) { return vela_math::SaturatingTruncate(std::floor(static_cast<double>(x) + 0.5)); }
inline int Truncated(float x) { return vela_math::SaturatingTruncate(static_cast<double>(x)); }

}  // namespace torso_fitting
