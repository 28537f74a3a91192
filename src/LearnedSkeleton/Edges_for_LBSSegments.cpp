// Straight segments of the kept edges, and the queries on them (off the
// per-frame path).

#include <algorithm>
#include <cmath>

#include "LearnedSkeleton/Edges_for_LBS.h"
#include "NACommon/Edges/EdgeStages.h"
#include "NACommon/NACommonData.h"

// Rebuilds m_segmentPool from empty. For each edge of at least two pixels, it scales the polyline
// and simplifies it by distance, then piece by piece by angle. It then merges nearly straight
// pieces and cuts the result into segments.
void LBSEdges::CreateStraightSegments() {
    m_segmentPool.Clear();
    // m_noise[3..5] scale the polyline for simplification, while m_noise[0..2] go to the segment
    // cutter.
    const Vector3D<float> inverse(m_noise[3], m_noise[4], m_noise[5]);
    const Vector3D<float> scale(m_noise[0], m_noise[1], m_noise[2]);
    for (int e = 1; e < m_edgePool.Size(); ++e) {
        Edge& edge = m_edgePool[e];
        EdgePixel* pixels = edge.first;
        if (pixels == nullptr || edge.length < 2) {
            continue;
        }
        // The smoothed polyline in noise units: 1.0 is one noise level.
        edge_stages::ScaledPolyline(edge, inverse, m_polyline, m_polylineFlags);
        m_simplifier.points = m_polyline.Elements();
        m_simplifier.secondPoints = m_polyline.Elements();
        m_simplifier.candidateFlags = m_polylineFlags.Elements();
        m_simplifier.sameArrays = true;
        // An edge that the simplifier can't take is skipped and gets no segments.
        if (!m_simplifier.Reset(m_polyline.Size())) {
            continue;
        }
        // By distance first, then each piece by angle.
        m_simplifier.SimplifyDPForDist(0, edge.length - 1);
        int from = 0;
        // Each piece lies between consecutive kept indices. Kept indices 0, 4 and 9 give angle
        // passes on [0, 4] and [4, 9].
        for (int i = 1; i < edge.length; ++i) {
            if (m_simplifier.kept[i]) {
                m_simplifier.SimplifyDPForAngle(from, i);
                from = i;
            }
        }
        m_simplifier.MergeNearlyStraightPieces(m_keptIndices, m_middleIndices);

        if (!edge_stages::CutIntoSegments(pixels, m_keptIndices, m_middleIndices, m_segmentPool, m_pCommonData, scale,
                                          m_resolution)) {
            LogFullPool("straight segments");
            // A failed cut ends the whole pass, so later edges get no segments in this call.
            return;
        }
    }
}

namespace {

// Whether p lies in the arranged run of its edge.
bool InRun(const EdgePixel* p) {
    // The pointer comparison holds only for the contiguous runs that ArrangeEdges builds.
    return p != nullptr && p->edge != nullptr && p->edge->first != nullptr && p >= p->edge->first &&
           p <= p->edge->last;
}

}  // namespace

// Walks the run from p, forward for direction 1 and backward otherwise, to the first pixel whose
// arc length reaches the target. It returns null if the run's end comes first. Example: with an
// arcLength of 10 and a distance of 5, the forward target is 15 and the backward target is 5. A
// distance of 0 returns p.
const EdgePixel* LBSEdges::FindPixel(const EdgePixel* p, float distance, int direction) const {
    if (!InRun(p)) {
        return nullptr;
    }
    const float sign = direction == 1 ? 1.0f : -1.0f;
    const float target = p->arcLength + sign * distance;
    const int step = direction == 1 ? 1 : -1;
    const EdgePixel* end = direction == 1 ? p->edge->last : p->edge->first;
    for (const EdgePixel* q = p;; q += step) {
        if (sign * (q->arcLength - target) >= 0.0f) {
            return q;
        }
        if (q == end) {
            return nullptr;
        }
    }
}

// Prefers the first pixel past the far target. When the run ends before that, it falls back to the
// last visited pixel past the near target, or returns null.
const EdgePixel* LBSEdges::FindPixel(const EdgePixel* p, float nearDistance, float farDistance, int direction) const {
    if (!InRun(p)) {
        return nullptr;
    }
    const float sign = direction == 1 ? 1.0f : -1.0f;
    const float nearTarget = p->arcLength + sign * nearDistance;
    const float farTarget = p->arcLength + sign * farDistance;
    const int step = direction == 1 ? 1 : -1;
    const EdgePixel* end = direction == 1 ? p->edge->last : p->edge->first;
    const EdgePixel* reachedNear = nullptr;
    for (const EdgePixel* q = p;; q += step) {
        if (sign * (q->arcLength - farTarget) >= 0.0f) {
            return q;
        }
        if (sign * (q->arcLength - nearTarget) >= 0.0f) {
            reachedNear = q;
        }
        if (q == end) {
            return reachedNear;
        }
    }
}

bool LBSEdges::FindSegment(StraightSegment& seg, const EdgePixel* p, float distance, int direction,
                           bool skipCheck) const {
    const EdgePixel* q = FindPixel(p, distance, direction);
    // A zero step, where q is p itself, spans no segment.
    if (q == nullptr || q == p) {
        return false;
    }
    // Straight when no pixel between turns by 15 degrees or more, by the
    // simplifier's rule on the run's own scaled points.
    return edge_stages::SegmentOfRun(seg, p, q, skipCheck, m_noise, m_simplifier, m_pCommonData, m_resolution);
}

EdgePixel* LBSEdges::ClosestEdgePixel(const Vector2D<float>& pt) const {
    // Raw pixels of edges dropped as too short lead to no arranged copy.
    const PixelSlot& arranged = m_pixelRing.GetCurrent();
    const EdgePixel* copies = arranged.Elements();
    const EdgePixel* copiesEnd = copies + arranged.Size();
    // Accepts a raw pixel only when ArrangeEdges redirected its next into the current slot, so
    // pixels arranged into an earlier slot also fail.
    return edge_stages::NearestArrangedPixel(m_pixelMap, pt, [copies, copiesEnd](const EdgePixel* raw) {
        return raw->next >= copies && raw->next < copiesEnd;
    });
}
