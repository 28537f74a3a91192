/*
 * Carries the edge pools through the stages shared by both detectors. Edge building gets its row
 * bookkeeping and pixel-map clearing, and linking gets end gathering and candidate search. While
 * edges are still next-linked chains, short edges are dropped, pixel owners restored and edges
 * split where the far side flips. Smoothing, polyline scaling and segment cutting run on arranged
 * edges, since they index each edge's pixels as one array from first. Every edge-pool loop here
 * starts at entry 1.
 */
#include "NACommon/Edges/EdgeStages.h"

#include <cstdlib>

#include "NACommon/Edges/EdgesOld.h"
#include "NACommon/NAConversions.h"

namespace edge_stages {

void ClearRow(Array<Edge*>& row) { std::fill(row.Data(), row.Data() + row.Size(), nullptr); }

void SizeRow(Array<Edge*>& row, int n) {
    row.Clear();
    row.EnsureCapacity(n, false);
    for (int i = 0; i < n; ++i) {
        row.Push(nullptr);
    }
}

void AdvanceRows(CyclicBuffer<Array<Edge*>, 2>& strongRows, CyclicBuffer<Array<Edge*>, 2>& weakRows) {
    ClearRow(strongRows.Push());
    ClearRow(weakRows.Push());
}

// The first row starts at column x and later rows at minX. With x = 5, y = 2, minX = 0, maxX = 9
// and maxY = 3, row 2 is cleared over columns 5..9 and row 3 over 0..9.
void ClearPixelMapFrom(Array2D<EdgePixel*>& pixelMap, int x, int y, int minX, int maxX, int maxY) {
    for (int row = y; row <= maxY; ++row) {
        for (int column = (row == y ? x : minX); column <= maxX; ++column) {
            pixelMap(row, column) = nullptr;
        }
    }
}

int ChooseNeighbourEdge(Edge** const candidates[4], const unsigned short* values, int i, int width, int threshold) {
    const int positions[4] = {i - width, i - width + 1, i - width - 1, i - 1};
    int best = -1;
    // Starting at the threshold makes a difference count only when strictly below it. The strict <
    // keeps the earlier candidate on a tie: with differences of 4 above and 4 left, the one above
    // (k = 0) wins.
    int bestDifference = threshold;
    for (int k = 0; k < 4; ++k) {
        if (*candidates[k] == nullptr) {
            continue;
        }
        const int difference = std::abs(static_cast<int>(values[i]) - static_cast<int>(values[positions[k]]));
        if (difference < bestDifference) {
            bestDifference = difference;
            best = k;
        }
    }
    return best;
}

bool MapsFit(const xn::SceneMetaData& labels, const xn::DepthMetaData& depth, const Array2D<unsigned short>& shift,
             int width, int height) {
    return labels.XRes() == width && labels.YRes() == height && labels.Data() != nullptr && depth.XRes() == width &&
           depth.YRes() == height && shift.Columns() == width && shift.Rows() == height;
}

bool AddEndPixels(Pool<EndPixel>& ends, Edge& edge) {
    // An edge with no pixels adds nothing but is no failure, so gathering goes on.
    if (edge.first == nullptr) {
        return true;
    }
    // Checked before either push, so an edge enters with both ends or none.
    if (ends.Size() + 2 > ends.Capacity()) {
        // An end without its partner would link half an edge.
        return false;
    }
    const bool single = edge.length == 1;
    EndPixel* head = ends.Push();
    EndPixel* tail = ends.Push();
    head->pixel = edge.first;
    // Kind Only is never skipped by FindLinkCandidate's kind rule.
    head->kind = single ? EndPixel::Only : EndPixel::First;
    tail->pixel = edge.last;
    tail->kind = single ? EndPixel::Only : EndPixel::Last;
    // Each end starts with no candidate and unlinked, as LinkMutualEnds expects in its first
    // round.
    for (EndPixel* end : {head, tail}) {
        end->candidate = nullptr;
        end->linked = false;
    }
    return true;
}

bool GatherEndPixels(Pool<Edge>& pool, Pool<EndPixel>& ends, bool strongOnly) {
    ends.Clear();
    for (int e = 1; e < pool.Size(); ++e) {
        Edge& edge = pool[e];
        // The strong pass tests IsStrong alone, without the valid and cyclic tests of the other
        // pass.
        const bool takes = strongOnly ? edge.IsStrong() : (edge.valid && !edge.cyclic);
        if (!takes) {
            continue;
        }
        edge.firstLink = nullptr;
        edge.lastLink = nullptr;
        if (!AddEndPixels(ends, edge)) {
            return false;
        }
    }
    return true;
}

EndPixel* FindLinkCandidate(EndPixel* ends, int count, int index, int reach, int reach2, int window2, bool shiftMode,
                            bool kindRule) {
    const EndPixel* e = &ends[index];
    const int row = e->pixel->position.y;
    const int ez = static_cast<int>(e->pixel->world.z);
    EndPixel* best = nullptr;
    int bestScore = 1000000;
    const auto consider = [&](EndPixel& o) {
        if (kindRule && o.kind == e->kind && o.kind != EndPixel::Only) {
            return;
        }
        const int dx = o.pixel->position.x - e->pixel->position.x;
        if (std::abs(dx) > reach || o.pixel->edge == e->pixel->edge) {
            return;
        }
        // In depth mode, the other depth minus this end's truncated depth is cut toward zero:
        // 1000.7 and 1003.9 give r = 3.
        const int r = shiftMode ? o.pixel->position.z - e->pixel->position.z
                                : static_cast<int>(o.pixel->world.z - static_cast<float>(ez));
        if (r * r > window2) {
            return;
        }
        const int dy = o.pixel->position.y - row;
        // Each term is weighted by the other's limit. With reach2 = 9, window2 = 16, dx = 1, dy =
        // 2 and r = 2, the score is 9 * 4 + 16 * 5 = 116.
        const int score = reach2 * r * r + window2 * (dx * dx + dy * dy);
        if (score < bestScore) {
            bestScore = score;
            best = &o;
        }
    };
    // The ends are sorted by row, so each scan stops at the first end beyond reach rows. The
    // backward scan runs first, so its ends win ties.
    for (int j = index - 1; j >= 0 && ends[j].pixel->position.y >= row - reach; --j) {
        consider(ends[j]);
    }
    for (int j = index + 1; j < count && ends[j].pixel->position.y <= row + reach; ++j) {
        consider(ends[j]);
    }
    return best;
}

void DropShortEdges(Pool<Edge>& pool) {
    // e advances only past a kept edge: after Delete, the pool's last edge sits in this slot and
    // must be tested too.
    for (int e = 1; e < pool.Size();) {
        Edge& edge = pool[e];
        // A 3-pixel edge with 2 strong pixels is strong (3 < 4) and kept; a 2-pixel edge is
        // dropped whatever its pixels.
        if (edge.valid && (edge.length > 9 || (edge.IsStrong() && edge.length > 2))) {
            ++e;
            continue;
        }
        if (edge.valid) {
            for (EdgePixel* p = edge.first; p != nullptr && p != edge.last;) {
                // next is read before it is cleared, or the walk could not go on.
                EdgePixel* following = p->next;
                p->edge = nullptr;
                p->next = nullptr;
                p = following;
            }
        }
        pool.Delete(&edge);
    }
}

namespace {

// inv(A^T A) of the quadratic fit over j = -h .. h with rows (1, j, j^2),
// for h = 2, 3, 4: its entries (0,0), (0,2) = (2,0), (1,1) and (2,2).
struct InverseNormal {
    float p, q, r, s;
};
// Indexed by h - 2. For h = 2 the sums of j^0, j^2 and j^4 are 5, 10 and 34. The even part of A^T
// A then has determinant 5 * 34 - 10 * 10 = 70, giving 34/70, -10/70 and 5/70, while the middle
// entry is 1/10.
const InverseNormal allInvATA[3] = {
    {34.0f / 70.0f, -10.0f / 70.0f, 1.0f / 10.0f, 5.0f / 70.0f},
    {196.0f / 588.0f, -28.0f / 588.0f, 1.0f / 28.0f, 7.0f / 588.0f},
    {708.0f / 2772.0f, -60.0f / 2772.0f, 1.0f / 60.0f, 9.0f / 2772.0f},
};

// Window sums S0 = sum v, S1 = sum j v, S2 = sum j^2 v of one coordinate.
struct WindowSums {
    int s0 = 0;
    int s1 = 0;
    int s2 = 0;

    void Start(const int* values, int h) {
        s0 = s1 = s2 = 0;
        for (int j = -h; j <= h; ++j) {
            const int v = values[j];
            s0 += v;
            s1 += j * v;
            s2 += j * j * v;
        }
    }
    // The window moves by one pixel: its j shift down by one.
    void Slide(int in, int out, int h) {
        s0 = s0 + in - out;
        // These updates must run in this order. s1 drops out's -h * out, adds in at h + 1 and
        // subtracts the new s0 for the shift of j. s2 then expands sum (j - 1)^2 v with the new s1
        // and s0.
        s1 = s1 + (h + 1) * in + h * out - s0;
        s2 = s2 - 2 * s1 + (h + 1) * (h + 1) * in - h * h * out - s0;
    }
    // Odd sums of j vanish over a symmetric window, so c1 needs only S1, while c0 and c2 need only
    // S0 and S2.
    void Coefficients(const InverseNormal& m, float& c0, float& c1, float& c2) const {
        c0 = m.p * static_cast<float>(s0) + m.q * static_cast<float>(s2);
        c1 = m.r * static_cast<float>(s1);
        c2 = m.q * static_cast<float>(s0) + m.s * static_cast<float>(s2);
    }
};

int Component(const EdgePixel& p, int axis) { return axis == 0 ? p.position.x : (axis == 1 ? p.position.y : p.position.z); }

}  // namespace

void FixEdgePointers(Pool<Edge>& pool) {
    for (int e = 1; e < pool.Size(); ++e) {
        Edge& edge = pool[e];
        if (!edge.valid) {
            continue;
        }
        EdgePixel* p = edge.first;
        // Bounded by length as well as by last and null, so a chain that misses last cannot run
        // on.
        for (int n = 0; p != nullptr && n < edge.length; ++n) {
            p->edge = &edge;
            if (p == edge.last) {
                break;
            }
            p = p->next;
        }
    }
}

bool SplitMismatchedEdges(Pool<Edge>& pool) {
    bool fitted = true;
    for (int e = 1; e < pool.Size(); ++e) {
        Edge& edge = pool[e];
        if (!edge.valid) {
            continue;
        }
        if (edge.length <= 3) {
            edge.valid = false;
            continue;
        }
        int a = 0;
        for (EdgePixel* p = edge.first; p != edge.last && p->next != nullptr && p->next != edge.last;) {
            EdgePixel* c = p->next;
            EdgePixel* n = c->next;
            if (n == nullptr) {
                break;
            }
            // s is the cross product of the chord from p to n with c's far side: chord (1, 0) with
            // far side (0, 1), one row down, gives s = 1.
            const int s = (n->position.x - p->position.x) * c->farSideY + (p->position.y - n->position.y) * c->farSideX;
            // a keeps 0 until the first non-zero s, and zero values never cause a split.
            if (a == 0) {
                a = s;
            } else if (s != 0 && (s > 0) != (a > 0)) {
                const int id = pool.Size();
                Edge* tail = pool.Push();
                if (tail == nullptr) {
                    fitted = false;
                    break;
                }
                // Only the first flip is cut here. The tail is pushed at the pool's end, and this
                // loop tests it later because the bound re-reads pool.Size().
                edge.Split(p, *tail, id, s);
                // Reversing a chain flips the sign of its s, so positive pieces are turned to
                // match negative ones.
                if (s > 0) {
                    tail->Reverse();
                }
                break;
            }
            p = c;
        }
        if (a > 0) {
            edge.Reverse();
        }
    }
    return fitted;
}

void SmoothEdge(Edge& edge, int h, const NAConversions& conversions, Resolution resolution, float peakThreshold) {
    EdgePixel* pixels = edge.first;
    const int length = edge.length;
    const int n = 2 * h + 1;
    if (pixels == nullptr) {
        return;
    }
    // Tangent, normal, curvature and peaks are left untouched for such an edge.
    if (length < n) {
        for (int i = 0; i < length; ++i) {
            pixels[i].smoothedPosition = Vector3D<float>(pixels[i].position);
            pixels[i].smoothedWorld = pixels[i].world;
        }
        return;
    }
    // h must be 2, 3 or 4; window and c are sized for h = 4.
    const InverseNormal& m = allInvATA[h - 2];
    WindowSums sums[3];
    const auto value = [&](int i, int axis) { return Component(pixels[i], axis); };
    for (int axis = 0; axis < 3; ++axis) {
        int window[9];
        for (int j = 0; j < n; ++j) {
            window[j] = value(j, axis);
        }
        sums[axis].Start(window + h, h);
    }
    const auto evaluate = [&](int i, int t) {
        float c[9];
        for (int axis = 0; axis < 3; ++axis) {
            sums[axis].Coefficients(m, c[3 * axis], c[3 * axis + 1], c[3 * axis + 2]);
        }
        const float tf = static_cast<float>(t);
        EdgePixel& p = pixels[i];
        p.smoothedPosition = Vector3D<float>(c[0] + c[1] * tf + c[2] * tf * tf, c[3] + c[4] * tf + c[5] * tf * tf,
                                             c[6] + c[7] * tf + c[8] * tf * tf);
        p.smoothedWorld = conversions.ShiftToDepth(resolution, p.smoothedPosition);
        GetWorldNormalAndCurvature(conversions, resolution, c, p.smoothedWorld, p.normal, p.tangent, p.curvature, t);
    };
    // The first h + 1 pixels use the first window's fit at t = -h..0, and the last h use the final
    // window's fit at t = 1..h. For h = 2 and length 7, pixels 0-2 come from the window at 2,
    // pixels 3 and 4 from their own windows, and pixels 5 and 6 from the window at 4 with t = 1
    // and 2.
    for (int i = 0; i <= h; ++i) {
        evaluate(i, i - h);
    }
    for (int centre = h + 1; centre <= length - h - 1; ++centre) {
        for (int axis = 0; axis < 3; ++axis) {
            sums[axis].Slide(value(centre + h, axis), value(centre - h - 1, axis), h);
        }
        evaluate(centre, 0);
    }
    for (int i = length - h; i < length; ++i) {
        evaluate(i, i - (length - h - 1));
    }
    // The first and last pixels are not set here. A peak must be strictly above both neighbours,
    // so two equal top values give none.
    for (int i = 1; i + 1 < length; ++i) {
        EdgePixel& p = pixels[i];
        p.curvaturePeak = p.curvature > peakThreshold && p.curvature > pixels[i - 1].curvature &&
                          p.curvature > pixels[i + 1].curvature;
    }
}

void GetWorldNormalAndCurvature(const NAConversions& conversions, Resolution resolution, const float c[9],
                                const Vector3D<float>& point, Vector3D<float>& normal, Vector3D<float>& tangent,
                                float& curvature, int t) {
    float dX, dY, dZ, ddX, ddY, ddZ;
    if (t == 0) {
        conversions.xysCurve2XYZDerivs(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], dX, dY, dZ, ddX, ddY, ddZ,
                                       resolution);
    } else {
        conversions.xysCurve2XYZDerivs(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], t, dX, dY, dZ, ddX, ddY,
                                       ddZ, resolution);
    }
    tangent = Vector3D<float>(dX, dY, dZ).Normalized();
    // As a cross product, the normal is perpendicular to both the point's position vector and the
    // tangent.
    normal = point.Cross(tangent).Normalized();
    curvature = EdgesOld::GetCurvature(dX, ddX, dY, ddY, dZ, ddZ);
}

void ScaledPolyline(const Edge& edge, const Vector3D<float>& inverse, Pool<Vector3D<float>>& points,
                    Pool<bool>& peaks) {
    points.Clear();
    peaks.Clear();
    const EdgePixel* pixels = edge.first;
    for (int i = 0; i < edge.length; ++i) {
        const Vector3D<float>& s = pixels[i].smoothedPosition;
        points.Push(Vector3D<float>(s.x * inverse.x, s.y * inverse.y, s.z * inverse.z));
        peaks.Push(pixels[i].curvaturePeak);
    }
}

bool CutIntoSegments(EdgePixel* pixels, const Pool<int>& kept, const Pool<int>& middles,
                     Pool<StraightSegment>& segments, const NAConversions* conversions, const Vector3D<float>& scale,
                     Resolution resolution) {
    StraightSegment* previous = nullptr;
    float arcBase = 0.0f;
    // With fewer than two kept indices there are no pieces and nothing is assigned.
    const int pieces = kept.Size() - 1;
    for (int j = 0; j < pieces; ++j) {
        StraightSegment* segment = segments.Push();
        if (segment == nullptr) {
            return false;
        }
        const int from = kept[j];
        const int to = kept[j + 1];
        const EdgePixel* middle = j < middles.Size() ? pixels + middles[j] : nullptr;
        segment->Create(conversions, pixels + from, pixels + to, middle, scale, resolution);
        if (previous != nullptr) {
            segment->ConnectTo(*previous);
        }
        const Vector3D<float>& direction = segment->GetUnitDirection();
        // Each piece stops one pixel short of its end, which the next piece takes, except the last
        // piece, which includes it.
        const int end = j + 1 == pieces ? to : to - 1;
        for (int i = from; i <= end; ++i) {
            pixels[i].segment = segment;
            // A pixel 3 mm along the second segment, after a first segment of 10 mm, gets arc
            // length 13.
            pixels[i].arcLength = (pixels[i].world - segment->GetStart()).Dot(direction) + arcBase;
        }
        arcBase += segment->GetLength();
        previous = segment;
    }
    return true;
}

bool SegmentOfRun(StraightSegment& seg, const EdgePixel* p, const EdgePixel* q, bool skipCheck, const float noise[6],
                  const PolygonSimplification0<Vector3D<float>>& simplifier, const NAConversions* conversions,
                  Resolution resolution) {
    const EdgePixel* a = std::min(p, q);
    const EdgePixel* b = std::max(p, q);
    // b - a >= 2 means at least one pixel lies between the ends to test.
    if (!skipCheck && b - a >= 2) {
        const Vector3D<float> inverse(noise[3], noise[4], noise[5]);
        const auto point = [a, inverse](int i) {
            const Vector3D<float>& s = a[i].smoothedPosition;
            return Vector3D<float>(s.x * inverse.x, s.y * inverse.y, s.z * inverse.z);
        };
        const auto flag = [a](int i) { return a[i].curvaturePeak; };
        const auto choice = PolygonSimplification0<Vector3D<float>>::ChooseTurn(
            0, static_cast<int>(b - a), point, point, flag, simplifier.distanceThreshold);
        // With no candidate, or a cosine above the threshold, the run counts as straight.
        if (choice.candidate >= 0 && choice.cosine <= simplifier.cosineThreshold) {
            return false;
        }
    }
    seg.Create(conversions, a, b, nullptr, Vector3D<float>(noise[0], noise[1], noise[2]), resolution);
    return true;
}

}  // namespace edge_stages
