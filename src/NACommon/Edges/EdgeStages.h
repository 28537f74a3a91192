#pragma once

// Stages that both per-user edge detectors (EdgesOld and the learned path's
// LBSEdges) run alike on their edge pools.

#include <algorithm>

#include "NACommon/Edges/Edge.h"
#include "NACommon/Edges/EndPixel.h"
#include "NACommon/Edges/PolygonSimplification0.h"
#include "NACommon/Edges/StraightSegment.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Vector2D.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/Utilities/Array.h"
#include "QuorLibrary/Utilities/Array2D.h"
#include "QuorLibrary/Utilities/CyclicBuffer.h"
#include "QuorLibrary/Utilities/Pool.h"
#include "XnAdapter/XnDepthMetaData.h"
#include "XnAdapter/XnSceneMetaData.h"

class NAConversions;

namespace edge_stages {

template <typename T>
void FillMap(Array2D<T>& map, const T& value) {
    std::fill(map.Data(), map.Data() + map.Rows() * map.Columns(), value);
}

// n null entries.
void SizeRow(Array<Edge*>& row, int n);

void ClearRow(Array<Edge*>& row);

// Edge building's two rows of edges (the row above and the current one)
// move on by one row; the new current row is empty.
void AdvanceRows(CyclicBuffer<Array<Edge*>, 2>& strongRows, CyclicBuffer<Array<Edge*>, 2>& weakRows);

// Nulls the pixel map from (x, y) to the end of the box [minX, maxX] x
// [.., maxY] in scan order, so that no pixel of an older frame is found.
void ClearPixelMapFrom(Array2D<EdgePixel*>& pixelMap, int x, int y, int minX, int maxX, int maxY);
// Nulls the pixel map over the box (nothing for an empty box).
void ClearPixelMapArea(Array2D<EdgePixel*>& pixelMap, const Box2D<int>& box);

// Edge building: which of the four edges that end next to pixel i (above,
// above right, above left, left; null where none) takes it: the one whose
// pixel differs least from it, below the threshold; the first of equal
// differences wins. -1 when none does.
int ChooseNeighbourEdge(Edge** const candidates[4], const unsigned short* values, int i, int width, int threshold);

// Both ends of the edge go into the end-pixel pool (a one-pixel edge's
// two ends have kind Only). False, with nothing added, when the pool cannot
// take the pair.
bool AddEndPixels(Pool<EndPixel>& ends, Edge& edge);

// Empties the end-pixel pool and puts in the ends of every edge of the
// pool from 1 on that is strong (strongOnly) or else valid and not cyclic,
// clearing its links first. False when the end-pixel pool filled up: the
// remaining edges' ends stay out.
bool GatherEndPixels(Pool<Edge>& pool, Pool<EndPixel>& ends, bool strongOnly);

// The end pixel that end `index` of the sorted ends would link to: within
// reach columns and rows, of another edge, value difference r with r^2 <=
// window2 (shift values, or whole millimetres of depth), least
// r^2 reach2 + window2 (dx^2 + dy^2) below 1000000, the first found of equal
// scores (backward scan first). With kindRule an end of the same kind is
// skipped unless both are single pixels. Null when none qualifies.
EndPixel* FindLinkCandidate(EndPixel* ends, int count, int index, int reach, int reach2, int window2, bool shiftMode,
                            bool kindRule);

// Whether the labels, depth and shift maps all have the detector's size
// (and the labels their data).
bool MapsFit(const xn::SceneMetaData& labels, const xn::DepthMetaData& depth, const Array2D<unsigned short>& shift,
             int width, int height);

// Linking's passes: unless headToTail, first the strong edges' ends, then
// every valid, non-cyclic edge's ends, each pass linked by link(false) when
// it gathered any; with headToTail the valid, non-cyclic edges' ends, linked
// by link(true). onFull() when the end-pixel pool filled. Nothing with
// fewer than two pool entries.
template <typename Link, typename OnFull>
void LinkEdgeEnds(Pool<Edge>& pool, Pool<EndPixel>& ends, bool headToTail, Link link, OnFull onFull) {
    if (pool.Size() < 2) {
        return;
    }
    if (headToTail) {
        if (!GatherEndPixels(pool, ends, false)) {
            onFull();
        }
        link(true);
        return;
    }
    for (int pass = 0; pass < 2; ++pass) {
        if (!GatherEndPixels(pool, ends, pass == 0)) {
            onFull();
        }
        if (ends.Size() > 0) {
            link(false);
        }
    }
}

// Links the ends that choose each other, in rounds: sort the ends (row,
// then column), let find(end) set each one's candidate, then in sorted
// order link an unlinked end p with its unlinked candidate q when q chose p
// (mutualByPixel: chose an end at p's pixel, so either end of a one-pixel
// edge answers). Stops after a round that linked none or left none
// unmatched; otherwise the linked ends leave the pool and another round
// runs.
template <typename FindCandidate>
void LinkMutualEnds(Pool<EndPixel>& pool, bool mutualByPixel, FindCandidate find) {
    EndPixel* ends = pool.Elements();
    while (pool.Size() > 0) {
        const int count = pool.Size();
        std::sort(ends, ends + count);
        for (int i = 0; i < count; ++i) {
            find(&ends[i]);
        }
        int linked = 0;
        int unmatched = 0;
        for (int i = 0; i < count; ++i) {
            EndPixel& p = ends[i];
            if (p.linked) {
                continue;
            }
            EndPixel* q = p.candidate;
            const bool mutual =
                q != nullptr && (mutualByPixel ? q->candidate != nullptr && q->candidate->pixel == p.pixel
                                               : q->candidate == &p);
            if (mutual && !q->linked) {
                p.pixel->edge->LinkThroughPixels(p.pixel, q->pixel);
                q->pixel->edge->LinkThroughPixels(q->pixel, p.pixel);
                p.linked = true;
                q->linked = true;
                ++linked;
            } else {
                ++unmatched;
            }
        }
        if (linked == 0 || unmatched == 0) {
            break;
        }
        for (int i = 0; i < pool.Size();) {
            if (ends[i].linked) {
                pool.Delete(&ends[i]);
            } else {
                ++i;
            }
        }
    }
}

// Arranging's first half: drops each edge from pool entry 1 on that is not
// valid, or not longer than 9 pixels unless strong and longer than 2; a
// dropped valid edge's pixels but its last lose next and owner. The pool's
// last edge takes a dropped edge's place.
void DropShortEdges(Pool<Edge>& pool);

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

// The edge's smoothed image points in noise units (inverse holds the
// reciprocals of the noise levels: 1.0 is one noise level) and its
// curvature peaks, for the simplifier.
void ScaledPolyline(const Edge& edge, const Vector3D<float>& inverse, Pool<Vector3D<float>>& points,
                    Pool<bool>& peaks);

// Cuts the arranged run `pixels` into connected segments between the kept
// indices (each piece through its middle, where one was chosen); every
// pixel gets its segment (a corner pixel the later one) and its arc length
// along the chain. False when the segment pool filled: the rest of the run
// gets none.
bool CutIntoSegments(EdgePixel* pixels, const Pool<int>& kept, const Pool<int>& middles,
                     Pool<StraightSegment>& segments, const NAConversions* conversions, const Vector3D<float>& scale,
                     Resolution resolution);

// A segment over the arranged run between p and q (either order), unless
// the run turns: a pixel between that the simplifier would keep by its
// angle rule, on the run's own scaled points and peaks (skipCheck skips
// that test). noise: the three noise levels, then their reciprocals.
bool SegmentOfRun(StraightSegment& seg, const EdgePixel* p, const EdgePixel* q, bool skipCheck, const float noise[6],
                  const PolygonSimplification0<Vector3D<float>>& simplifier, const NAConversions* conversions,
                  Resolution resolution);

// The arranged copy of the raw pixel nearest (squared image distance) to
// pt within 3 pixels in x and y, among the raw pixels that usable(raw)
// accepts; the first found of equal distances. Null when none.
template <typename Usable>
EdgePixel* NearestArrangedPixel(const Array2D<EdgePixel*>& pixelMap, const Vector2D<float>& pt, Usable usable) {
    // Beyond this no pixel lies within the scanned window; it also keeps
    // huge or not-a-number coordinates away from the integer conversion.
    if (!(pt.x > -4.0f && pt.y > -4.0f && pt.x < pixelMap.Columns() + 3.0f && pt.y < pixelMap.Rows() + 3.0f)) {
        return nullptr;
    }
    const int cx = static_cast<int>(pt.x);
    const int cy = static_cast<int>(pt.y);
    EdgePixel* best = nullptr;
    float bestDistance = 0.0f;
    for (int y = std::max(cy - 3, 0); y <= std::min(cy + 3, pixelMap.Rows() - 1); ++y) {
        for (int x = std::max(cx - 3, 0); x <= std::min(cx + 3, pixelMap.Columns() - 1); ++x) {
            const EdgePixel* raw = pixelMap(y, x);
            if (raw == nullptr || !usable(raw)) {
                continue;
            }
            const float dx = pt.x - static_cast<float>(x);
            const float dy = pt.y - static_cast<float>(y);
            const float d = dx * dx + dy * dy;
            if (best == nullptr || d < bestDistance) {
                best = raw->next;
                bestDistance = d;
            }
        }
    }
    return best;
}

}  // namespace edge_stages
