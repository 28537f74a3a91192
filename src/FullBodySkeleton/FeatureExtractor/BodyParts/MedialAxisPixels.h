/*
 * Level wraps one depth map, its label map and its converter for pixel reads. Its constructor
 * decides once whether these and the four edge-distance maps share one size. Callers build a
 * Level, return when usable is false, and only then call Depth, IsUser and World. FloorHalf and
 * Clipped are integer helpers on the same pixel grid.
 */
#pragma once

// What the medial axis reads of one level, checked once: a level whose maps
// disagree in size with the depth map (or that lacks one) is not traced.

#include <algorithm>

#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Vector3D.h"

namespace medial_axis {

constexpr int kNoRun = DistanceFromEdges::MAX_EDGE_DIST;

// floor(d / 2): -3 gives -2, -1 gives -1.
inline int FloorHalf(int d) { return d >= 0 ? d / 2 : -((1 - d) / 2); }

// Clamps box to the map's pixels; e.g. (-5, 2)-(170, 130) in a 160x120 map becomes (0, 2)-(159,
// 119). A box lying wholly outside comes back with min above max.
inline Box2D<int> Clipped(const Box2D<int>& box, int width, int height) {
    return Box2D<int>(std::max(box.min.x, 0), std::max(box.min.y, 0), std::min(box.max.x, width - 1),
                      std::min(box.max.y, height - 1));
}

struct Level {
    // Missing maps give zero sizes and null pointers, so usable turns false. The label map's size
    // is read only after labels is known to be non-null.
    Level(const DepthMapContainer& container, const DistanceFromEdges& edges)
        : width(container.depthMap != nullptr ? static_cast<int>(container.depthMap->XRes()) : 0),
          height(container.depthMap != nullptr ? static_cast<int>(container.depthMap->YRes()) : 0),
          depth(container.depthMap != nullptr ? container.depthMap->Data() : nullptr),
          labels(container.labelMap != nullptr ? container.labelMap->Data() : nullptr),
          converter(container.converter),
          usable(false) {
        usable = depth != nullptr && labels != nullptr && converter != nullptr && width > 0 && height > 0 &&
                 static_cast<int>(container.labelMap->XRes()) == width &&
                 static_cast<int>(container.labelMap->YRes()) == height;
        for (const Array2D<int>* map : {&edges.LeftMap(), &edges.RightMap(), &edges.UpMap(), &edges.DownMap()}) {
            usable = usable && map->Columns() == width && map->Rows() == height;
        }
    }

    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    // There is no range check here: x and y must pass Contains or come from traced pixels.
    int Depth(int x, int y) const { return depth[y * width + x]; }
    bool IsUser(int x, int y, int user) const { return labels[y * width + x] == user; }
    // The world point of a pixel at its own depth.
    Vector3D<float> World(int x, int y) const {
        const int d = Depth(x, y);
        const float size = converter->PixelSizeAt(d);
        return Vector3D<float>((static_cast<float>(x) - converter->m_fCenterX) * size,
                               (converter->m_fCenterY - static_cast<float>(y)) * size, static_cast<float>(d));
    }

    int width;
    int height;
    const XnDepthPixel* depth;
    const XnLabel* labels;
    const WorldPointConverter<float>* converter;
    bool usable;
};

}  // namespace medial_axis
