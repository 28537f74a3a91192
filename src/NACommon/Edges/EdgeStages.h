#pragma once

// Stages that both per-user edge detectors (EdgesOld and the learned path's
// LBSEdges) run alike on their edge pools.

#include "NACommon/Edges/Edge.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/Utilities/Pool.h"

class NAConversions;

namespace edge_stages {

// Every pixel of every valid edge from pool entry 1 on gets its edge as
// owner (merging leaves swallowed pixels with their old edge).
void FixEdgePointers(Pool<Edge>& pool);

// Splits each valid edge from pool entry 1 on (edges split off included)
// where the far side flips along it, so that the far side keeps one side of
// the edge's direction, and orients each piece the same way; edges of 3
// pixels or fewer become invalid. False when the pool could not take a
// split-off piece (that edge stays whole).
bool SplitMismatchedEdges(Pool<Edge>& pool);

// Smooths an arranged edge by a least-squares quadratic over a sliding
// window of 2h + 1 pixels (h = 2, 3 or 4): smoothed image and world points,
// world tangent, normal and squared curvature, and the curvature peaks
// above peakThreshold. An edge shorter than the window only gets its raw
// points as its smoothed ones.
void SmoothEdge(Edge& edge, int h, const NAConversions& conversions, Resolution resolution, float peakThreshold);

// The world tangent, normal (point x tangent) and squared curvature at the
// integer t of the quadratic curve x(t), y(t), shift(t) (value, linear and
// quadratic coefficient each); a too short tangent or normal is (1, 0, 0).
void GetWorldNormalAndCurvature(const NAConversions& conversions, Resolution resolution, const float c[9],
                                const Vector3D<float>& point, Vector3D<float>& normal, Vector3D<float>& tangent,
                                float& curvature, int t);

}  // namespace edge_stages
