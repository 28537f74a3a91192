// Straight segments of the arranged edges, and the queries on them.

#include <algorithm>
#include <cmath>

#include "NACommon/Edges/EdgeStages.h"
#include "NACommon/Edges/EdgesOld.h"
#include "NACommon/NACommonData.h"

// Rebuilds the segment pool and the point list from scratch, edge by edge from index 1, so entry 0
// is never cut. Each edge becomes a scaled polyline, the simplifier marks kept and middle points,
// nearly straight pieces are merged, and the result is cut into segments. A full segment pool
// stops the loop for all later edges.
void EdgesOld::CreateStraightSegments() {
    m_segmentPool.Clear();
    m_points.Clear();
    // Noise entries 3 to 5 go to the polyline builder and entries 0 to 2 go to the cutting step.
    const Vector3D<float> inverse(m_noise[3], m_noise[4], m_noise[5]);
    const Vector3D<float> scale(m_noise[0], m_noise[1], m_noise[2]);
    bool full = false;
    for (int e = 1; e < m_edgePool.Size() && !full; ++e) {
        Edge& edge = m_edgePool[e];
        EdgePixel* pixels = edge.first;
        edge_stages::ScaledPolyline(edge, inverse, m_points, m_cornerFlags);
        // Both point arrays are the same list, so sameArrays is true and the simplifier skips its
        // extra test on secondPoints. The pointers are set after each polyline is built because
        // the simplifier reads through them during Reset and Simplify.
        m_simplifier.points = m_points.Elements();
        m_simplifier.secondPoints = m_points.Elements();
        m_simplifier.candidateFlags = m_cornerFlags.Elements();
        m_simplifier.sameArrays = true;
        // Skips edges without pixels, and polylines with fewer than 2 points or more than the
        // simplifier's capacity, because Reset refuses those.
        if (pixels == nullptr || !m_simplifier.Reset(m_points.Size())) {
            continue;
        }
        m_simplifier.Simplify();
        // Leaves the final kept and middle index lists, in index order, in m_keptIndices and
        // m_middleIndices for the cutting step.
        m_simplifier.MergeNearlyStraightPieces(m_keptIndices, m_middleIndices);

        // When the pool fills, the message is logged once and the segments already cut stay in the
        // pool.
        if (!edge_stages::CutIntoSegments(pixels, m_keptIndices, m_middleIndices, m_segmentPool, m_pCommonData, scale,
                                          m_resolution)) {
            LogFullPool("straight segments");
            full = true;
        }
    }
    // The end pointer covers whatever was pushed, including after an early stop.
    m_pSegmentsEnd = m_segmentPool.Elements() + m_segmentPool.Size();
}

namespace {

// Whether p lies in the arranged run of its edge.
bool InRun(const EdgePixel* p) {
    // A pointer comparison that relies on the run being one contiguous array from first to last.
    return p != nullptr && p->edge != nullptr && p->edge->first != nullptr && p >= p->edge->first &&
           p <= p->edge->last;
}

}  // namespace

// Walks from p until the arc length reaches p's arc length plus or minus distance. For example,
// with an arc length of 10, a distance of 5 and direction 1, it returns the first pixel at 15 or
// more; with any other direction it returns the first pixel at 5 or less going back. The result is
// null if the run ends first, and p itself when distance is 0.
const EdgePixel* EdgesOld::FindPixel(const EdgePixel* p, float distance, int direction) const {
    if (!InRun(p)) {
        return nullptr;
    }
    const float target = p->arcLength + static_cast<float>(direction) * distance;
    if (direction == 1) {
        for (const EdgePixel* q = p; q <= p->edge->last; ++q) {
            if (q->arcLength >= target) {
                return q;
            }
        }
    } else {
        for (const EdgePixel* q = p; q >= p->edge->first; --q) {
            if (q->arcLength <= target) {
                return q;
            }
        }
    }
    return nullptr;
}

// Going forward from an arc length of 10 with near 3 and far 8, it returns the first pixel at 18
// or more. If the run ends first, it returns the last walked pixel at 13 or more, or null if there
// is none.
const EdgePixel* EdgesOld::FindPixel(const EdgePixel* p, float nearDistance, float farDistance, int direction) const {
    if (!InRun(p)) {
        return nullptr;
    }
    const float nearTarget = p->arcLength + static_cast<float>(direction) * nearDistance;
    const float farTarget = p->arcLength + static_cast<float>(direction) * farDistance;
    const int stepBy = direction == 1 ? 1 : -1;
    const EdgePixel* end = direction == 1 ? p->edge->last : p->edge->first;
    const EdgePixel* remembered = nullptr;
    for (const EdgePixel* q = p;; q += stepBy) {
        if (q->arcLength >= farTarget) {
            return q;
        }
        if (q->arcLength >= nearTarget) {
            remembered = q;
        }
        if (q == end) {
            break;
        }
    }
    return remembered;
}

// Fails when no pixel lies at the distance, or when the walk stops on p itself, such as at a
// distance of 0. Otherwise it builds the segment over the run from p to q.
bool EdgesOld::FindSegment(StraightSegment& seg, const EdgePixel* p, float distance, int direction,
                           bool skipCheck) const {
    const EdgePixel* q = FindPixel(p, distance, direction);
    if (q == nullptr || q == p) {
        return false;
    }
    return edge_stages::SegmentOfRun(seg, p, q, skipCheck, m_noise, m_simplifier, m_pCommonData, m_resolution);
}

// Only pixels whose next link is set can be returned.
EdgePixel* EdgesOld::ClosestEdgePixel(const Vector2D<float>& pt) const {
    return edge_stages::NearestArrangedPixel(m_pixelMap, pt, [](const EdgePixel* raw) { return raw->next != nullptr; });
}
