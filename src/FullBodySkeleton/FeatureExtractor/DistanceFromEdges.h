#pragma once

// How far each pixel of the active users lies from the nearest depth edge in
// the four image directions, and how far each other pixel lies from the
// nearest active-user pixel along its row and column (the exterior distance).
//
// A distance map holds per pixel (element x + y * width):
// - 0 where the neighbour on that side is background (label 0) or lies more
//   than depthEdgeStartThreshold farther from the camera: an edge pixel;
// - n where the pixel lies n pixels from such an edge pixel, along a run of
//   pixels of its own label whose consecutive depth steps pass both
//   thresholds;
// - MAX_EDGE_DIST where there is no such distance: outside the user mask or
//   the image box, on the box's first column or row in that direction, or
//   where the run meets a neighbour nearer by more than
//   depthEdgeEndThreshold, another user's label, or a pixel that has no
//   distance itself. Consumers compare with <, so it counts as far away.
// Only the neighbour's label is consulted, never its mask byte.
//
// The exterior-distance map holds 0 on user-mask pixels and elsewhere the
// smallest distance to a mask pixel along the row (either way) or the column
// (either way); MAX_EDGE_DIST when neither holds one. Diagonals don't count.
//
// Maps persist between calls, are resized to the level processed last (grown
// only, 16-byte aligned) and overwritten whole by every call, so a frame
// allocates nothing once the largest level has been seen. ExteriorDistance
// uses the left map's storage as scratch: on an instance that builds the
// exterior map the left map holds no distances.

#include <cstdint>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "QuorLibrary/Math/Vector2D.h"
#include "QuorLibrary/Utilities/Array2D.h"

class DistanceFromEdges {
public:
    // Every byte 1, so that a byte fill initialises the maps.
    static constexpr int MAX_EDGE_DIST = 0x01010101;

    DistanceFromEdges();
    DistanceFromEdges(const DistanceFromEdges&) = delete;
    DistanceFromEdges& operator=(const DistanceFromEdges&) = delete;

    // Both thresholds start at 100 and take "DepthEdgeStartThreshold" and
    // "DepthEdgeEndThreshold" of section "DistanceFromEdges" when present.
    void ReadParameters(const std::string& iniPath, bool verbose);

    // The four maps for the level, which must carry a label map and a user
    // mask of its size: a level without them gets maps of MAX_EDGE_DIST.
    void Run(const DepthMapContainer& level);
    // out := the level's exterior-distance map (all MAX_EDGE_DIST without a
    // user mask of the level's size).
    void ExteriorDistance(const DepthMapContainer& level, Array2D<int>& out);

    // For a pixel off the map's outermost rows and columns whose value is a
    // distance (not 0, not MAX_EDGE_DIST) and whose four neighbours all hold
    // distances: true, with value and the central differences
    // (right - left, down - up), not halved. On the outermost rows and
    // columns false with value untouched; otherwise false with value set.
    static bool GetExteriorDistanceData(const Array2D<int>& map, const Vector2D<int>& pixel, int& value,
                                        Vector2D<int>& gradient);

    const Array2D<int>& LeftMap() const { return m_left; }
    const Array2D<int>& RightMap() const { return m_right; }
    const Array2D<int>& UpMap() const { return m_up; }
    const Array2D<int>& DownMap() const { return m_down; }

    // mm: a neighbour farther by more than this makes an edge.
    int32_t depthEdgeStartThreshold;
    // mm: a neighbour nearer by more than this ends the run without distance.
    int32_t depthEdgeEndThreshold;

private:
    // Sizes the four maps to width x height, every element MAX_EDGE_DIST.
    void ResetMaps(int width, int height);

    Array2D<int> m_left;
    Array2D<int> m_right;
    Array2D<int> m_up;
    Array2D<int> m_down;
    // The exterior distance's per-column runs (grown only).
    Array<int> m_columnRuns;
};
