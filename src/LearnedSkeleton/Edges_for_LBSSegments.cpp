// Straight segments of the kept edges, and the queries on them (off the
// per-frame path).

#include <algorithm>
#include <cmath>

#include "LearnedSkeleton/Edges_for_LBS.h"
#include "NACommon/NACommonData.h"

void LBSEdges::CreateStraightSegments() {
    m_segmentPool.Clear();
    const Vector3D<float> inverse(m_noise[3], m_noise[4], m_noise[5]);
    const Vector3D<float> scale(m_noise[0], m_noise[1], m_noise[2]);
    for (int e = 1; e < m_edgePool.Size(); ++e) {
        Edge& edge = m_edgePool[e];
        EdgePixel* pixels = edge.first;
        if (pixels == nullptr || edge.length < 2) {
            continue;
        }
        // The smoothed polyline in noise units: 1.0 is one noise level.
        m_polyline.Clear();
        m_polylineFlags.Clear();
        for (int i = 0; i < edge.length; ++i) {
            const Vector3D<float>& s = pixels[i].smoothedPosition;
            m_polyline.Push(Vector3D<float>(s.x * inverse.x, s.y * inverse.y, s.z * inverse.z));
            m_polylineFlags.Push(pixels[i].curvaturePeak);
        }
        m_simplifier.points = m_polyline.Elements();
        m_simplifier.secondPoints = m_polyline.Elements();
        m_simplifier.candidateFlags = m_polylineFlags.Elements();
        m_simplifier.sameArrays = true;
        if (!m_simplifier.Reset(m_polyline.Size())) {
            continue;
        }
        // By distance first, then each piece by angle.
        m_simplifier.SimplifyDPForDist(0, edge.length - 1);
        int from = 0;
        for (int i = 1; i < edge.length; ++i) {
            if (m_simplifier.kept[i]) {
                m_simplifier.SimplifyDPForAngle(from, i);
                from = i;
            }
        }
        m_simplifier.MergeNearlyStraightPieces(m_keptIndices, m_middleIndices);

        StraightSegment* previous = nullptr;
        float arcBase = 0.0f;
        const int pieces = m_keptIndices.Size() - 1;
        for (int j = 0; j < pieces; ++j) {
            StraightSegment* segment = m_segmentPool.Push();
            if (segment == nullptr) {
                LogFullPool("straight segments");
                return;
            }
            const int a = m_keptIndices[j];
            const int b = m_keptIndices[j + 1];
            const EdgePixel* middle = j < m_middleIndices.Size() ? pixels + m_middleIndices[j] : nullptr;
            segment->Create(m_pCommonData, pixels + a, pixels + b, middle, scale, m_resolution);
            if (previous != nullptr) {
                segment->ConnectTo(*previous);
            }
            const Vector3D<float>& direction = segment->GetUnitDirection();
            const int end = j + 1 == pieces ? b : b - 1;
            for (int i = a; i <= end; ++i) {
                pixels[i].segment = segment;
                pixels[i].arcLength = (pixels[i].world - segment->GetStart()).Dot(direction) + arcBase;
            }
            arcBase += segment->GetLength();
            previous = segment;
        }
    }
}

namespace {

// Whether p lies in the arranged run of its edge.
bool InRun(const EdgePixel* p) {
    return p != nullptr && p->edge != nullptr && p->edge->first != nullptr && p >= p->edge->first &&
           p <= p->edge->last;
}

}  // namespace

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
    if (q == nullptr || q == p) {
        return false;
    }
    const EdgePixel* a = std::min(p, q);
    const EdgePixel* b = std::max(p, q);
    if (!skipCheck && b - a >= 2) {
        // Straight when no pixel between turns by 15 degrees or more, by
        // the simplifier's rule on the run's own scaled points.
        const Vector3D<float> inverse(m_noise[3], m_noise[4], m_noise[5]);
        const auto point = [a, inverse](int i) {
            const Vector3D<float>& s = a[i].smoothedPosition;
            return Vector3D<float>(s.x * inverse.x, s.y * inverse.y, s.z * inverse.z);
        };
        const auto flag = [a](int i) { return a[i].curvaturePeak; };
        const auto choice = PolygonSimplification0<Vector3D<float>>::ChooseTurn(
            0, static_cast<int>(b - a), point, point, flag, m_simplifier.distanceThreshold);
        if (choice.candidate >= 0 && choice.cosine <= m_simplifier.cosineThreshold) {
            return false;
        }
    }
    seg.Create(m_pCommonData, a, b, nullptr, Vector3D<float>(m_noise[0], m_noise[1], m_noise[2]), m_resolution);
    return true;
}

EdgePixel* LBSEdges::ClosestEdgePixel(const Vector2D<float>& pt) const {
    if (!(pt.x > -4.0f && pt.y > -4.0f && pt.x < m_pixelMap.Columns() + 3.0f && pt.y < m_pixelMap.Rows() + 3.0f)) {
        return nullptr;
    }
    const int cx = static_cast<int>(pt.x);
    const int cy = static_cast<int>(pt.y);
    // Raw pixels of edges dropped as too short lead to no arranged copy.
    const PixelSlot& arranged = m_pixelRing.GetCurrent();
    const EdgePixel* copies = arranged.Elements();
    const EdgePixel* copiesEnd = copies + arranged.Size();
    EdgePixel* best = nullptr;
    float bestDistance = 0.0f;
    for (int y = std::max(cy - 3, 0); y <= std::min(cy + 3, m_pixelMap.Rows() - 1); ++y) {
        for (int x = std::max(cx - 3, 0); x <= std::min(cx + 3, m_pixelMap.Columns() - 1); ++x) {
            const EdgePixel* raw = m_pixelMap(y, x);
            if (raw == nullptr || raw->next < copies || raw->next >= copiesEnd) {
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
