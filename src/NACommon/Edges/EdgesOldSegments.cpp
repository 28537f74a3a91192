// Straight segments of the arranged edges, and the queries on them.

#include <algorithm>
#include <cmath>

#include "NACommon/Edges/EdgesOld.h"
#include "NACommon/NACommonData.h"

void EdgesOld::CreateStraightSegments() {
    m_segmentPool.Clear();
    m_points.Clear();
    const Vector3D<float> inverse(m_noise[3], m_noise[4], m_noise[5]);
    const Vector3D<float> scale(m_noise[0], m_noise[1], m_noise[2]);
    bool full = false;
    for (int e = 1; e < m_edgePool.Size() && !full; ++e) {
        Edge& edge = m_edgePool[e];
        EdgePixel* pixels = edge.first;
        m_points.Clear();
        m_cornerFlags.Clear();
        for (int i = 0; i < edge.length; ++i) {
            const Vector3D<float>& s = pixels[i].smoothedPosition;
            m_points.Push(Vector3D<float>(s.x * inverse.x, s.y * inverse.y, s.z * inverse.z));
            m_cornerFlags.Push(pixels[i].curvaturePeak);
        }
        m_simplifier.points = m_points.Elements();
        m_simplifier.secondPoints = m_points.Elements();
        m_simplifier.candidateFlags = m_cornerFlags.Elements();
        m_simplifier.sameArrays = true;
        if (pixels == nullptr || !m_simplifier.Reset(m_points.Size())) {
            continue;
        }
        m_simplifier.Simplify();
        m_simplifier.MergeNearlyStraightPieces(m_keptIndices, m_middleIndices);

        StraightSegment* previous = nullptr;
        float arcBase = 0.0f;
        const int pieces = m_keptIndices.Size() - 1;
        for (int j = 0; j < pieces; ++j) {
            StraightSegment* segment = m_segmentPool.Push();
            if (segment == nullptr) {
                LogFullPool("straight segments");
                full = true;
                break;
            }
            const int from = m_keptIndices[j];
            const int to = m_keptIndices[j + 1];
            const EdgePixel* middle = j < m_middleIndices.Size() ? pixels + m_middleIndices[j] : nullptr;
            segment->Create(m_pCommonData, pixels + from, pixels + to, middle, scale, m_resolution);
            if (previous != nullptr) {
                segment->ConnectTo(*previous);
            }
            const Vector3D<float>& direction = segment->GetUnitDirection();
            const int end = j + 1 == pieces ? to : to - 1;
            for (int i = from; i <= end; ++i) {
                pixels[i].segment = segment;
                pixels[i].arcLength = (pixels[i].world - segment->GetStart()).Dot(direction) + arcBase;
            }
            arcBase += segment->GetLength();
            previous = segment;
        }
    }
    m_pSegmentsEnd = m_segmentPool.Elements() + m_segmentPool.Size();
}

namespace {

// Whether p lies in the arranged run of its edge.
bool InRun(const EdgePixel* p) {
    return p != nullptr && p->edge != nullptr && p->edge->first != nullptr && p >= p->edge->first &&
           p <= p->edge->last;
}

}  // namespace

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

bool EdgesOld::FindSegment(StraightSegment& seg, const EdgePixel* p, float distance, int direction,
                           bool skipCheck) const {
    const EdgePixel* q = FindPixel(p, distance, direction);
    if (q == nullptr || q == p) {
        return false;
    }
    const EdgePixel* a = p < q ? p : q;
    const EdgePixel* b = p < q ? q : p;
    if (!skipCheck && b - a >= 2) {
        // The run's own points, scaled by the noise levels as the stage
        // scales them, and its own curvature peaks.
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

EdgePixel* EdgesOld::ClosestEdgePixel(const Vector2D<float>& pt) const {
    const int cx = static_cast<int>(pt.x);
    const int cy = static_cast<int>(pt.y);
    EdgePixel* best = nullptr;
    float bestDistance = 0.0f;
    for (int y = std::max(cy - 3, 0); y <= std::min(cy + 3, m_pixelMap.Rows() - 1); ++y) {
        for (int x = std::max(cx - 3, 0); x <= std::min(cx + 3, m_pixelMap.Columns() - 1); ++x) {
            const EdgePixel* raw = m_pixelMap(y, x);
            if (raw == nullptr || raw->next == nullptr) {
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
