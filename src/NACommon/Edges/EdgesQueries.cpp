/*
 * Answers geometric queries on the edges built from point chains. It computes curvature from the
 * first and second derivatives of a curve, and gets world tangent, normal and curvature from
 * image-space quadratic coefficients through the data's conversion. It walks an edge's run of
 * pixels by arc length, rasterizes the pixel map into a scaled mask, and gathers the pixels near a
 * 3D segment. OutputEdges rebuilds the edges from a chain collection with ChainsToEdges, then
 * writes a header and a sorted summary of edge lengths to the edge stream.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "NACommon/Edges/Edges.h"
#include "NACommon/NACommonData.h"
#include "QuorLibrary/Math/FloatOneOverSqrt.h"

namespace {

// v = (a, c, e), w = (b, d, f).
Vector3D<float> CrossOfDerivatives(float a, float b, float c, float d, float e, float f) {
    // The arguments alternate between first and second derivatives per axis, matching
    // GetCurvature's order.
    return Vector3D<float>(a, c, e).Cross(Vector3D<float>(b, d, f));
}

}  // namespace

// Returns the squared curvature |v×w|²/|v|⁶, where a, c and e are the first derivatives and b, d
// and f the second.
float Edges::GetCurvature(float a, float b, float c, float d, float e, float f) {
    const float v2 = a * a + c * c + e * e;
    if (v2 <= 0.0f) {
        return 0.0f;  // no tangent: no bending to speak of
    }
    return CrossOfDerivatives(a, b, c, d, e, f).MagnitudeSquared() / (v2 * v2 * v2);
}

float Edges::GetCurvature(float a, float b, float c, float d, float e, float f, const Vector3D<float>& normal,
                          const Vector3D<float>& tangent) {
    const float v2 = a * a + c * c + e * e;
    if (v2 <= 0.0f) {
        return 0.0f;
    }
    const float cross = std::sqrt(CrossOfDerivatives(a, b, c, d, e, f).MagnitudeSquared());
    // Takes the unsquared magnitude, |v×w| multiplied by 1/|v|³ from the reciprocal square root of
    // v2³.
    float curvature = cross * FloatOneOverSqrt(v2 * v2 * v2);
    const Vector3D<float> w(b, d, f);
    // Negative when the second derivative's part at right angles to tangent points along normal by
    // more than 0.0001. Smaller magnitudes return 0.
    if ((w - tangent * w.Dot(tangent)).Dot(normal) > 0.0001f) {
        curvature = -curvature;
    }
    return std::fabs(curvature) < 0.0001f ? 0.0f : curvature;
}

void Edges::GetWorldNormalAndCurvature(float x, float x1, float x2, float y, float y1, float y2, float s, float s1,
                                       float s2, const Vector3D<float>& point, Vector3D<float>& normal,
                                       Vector3D<float>& tangent, float& curvature, int mode) const {
    float dX, dY, dZ, ddX, ddY, ddZ;
    // A nonzero mode selects the conversion overload that takes it; mode 0 uses the one without.
    if (mode != 0) {
        data->xysCurve2XYZDerivs(x, x1, x2, y, y1, y2, s, s1, s2, mode, dX, dY, dZ, ddX, ddY, ddZ, resolution);
    } else {
        data->xysCurve2XYZDerivs(x, x1, x2, y, y1, y2, s, s1, s2, dX, dY, dZ, ddX, ddY, ddZ, resolution);
    }
    tangent = Vector3D<float>(dX, dY, dZ);
    tangent.Normalize();
    // The normal lies at right angles to both the point vector and the tangent.
    normal = point.Cross(tangent);
    normal.Normalize();
    // The six-argument form, so this value is the squared, unsigned curvature.
    curvature = GetCurvature(dX, ddX, dY, ddY, dZ, ddZ);
}

void Edges::GetWorldNormalAndCurvature(float x, float x1, float x2, float y, float y1, float y2, float s, float s1,
                                       float s2, float& curvature, int mode) const {
    float dX, dY, dZ, ddX, ddY, ddZ;
    if (mode != 0) {
        data->xysCurve2XYZDerivs(x, x1, x2, y, y1, y2, s, s1, s2, mode, dX, dY, dZ, ddX, ddY, ddZ, resolution);
    } else {
        data->xysCurve2XYZDerivs(x, x1, x2, y, y1, y2, s, s1, s2, dX, dY, dZ, ddX, ddY, ddZ, resolution);
    }
    // Also squared and unsigned, with no tangent or normal computed.
    curvature = GetCurvature(dX, ddX, dY, ddY, dZ, ddZ);
}

namespace {

bool WithinItsEdge(const EdgePixel* pixel) {
    return pixel != nullptr && pixel->edge != nullptr && pixel->edge->first != nullptr &&
           pixel >= pixel->edge->first && pixel <= pixel->edge->last;
}

}  // namespace

// Returns the first pixel at or beyond arc length plus length going forward with direction 1, and
// otherwise the first pixel at or below arc length minus length going back. For example, from 10
// with length 4, forward stops at 14 or more. It returns null when the run ends first.
EdgePixel* Edges::FindPixel(EdgePixel* pixel, float length, int direction) const {
    if (!WithinItsEdge(pixel)) {
        return nullptr;
    }
    const float target = pixel->arcLength + static_cast<float>(direction) * length;
    if (direction == 1) {
        for (EdgePixel* p = pixel; p <= pixel->edge->last; ++p) {
            if (p->arcLength >= target) {
                return p;
            }
        }
        return nullptr;
    }
    for (EdgePixel* p = pixel; p >= pixel->edge->first; --p) {
        if (p->arcLength <= target) {
            return p;
        }
    }
    return nullptr;
}

// Going forward from 10 with from 2 and to 6, it returns the first pixel at 16 or more. If the run
// ends first, it returns the last walked pixel at 12 or more, or null.
EdgePixel* Edges::FindPixel(EdgePixel* pixel, float from, float to, int direction) const {
    if (!WithinItsEdge(pixel)) {
        return nullptr;
    }
    const float a0 = pixel->arcLength;
    const float low = a0 + static_cast<float>(direction) * from;
    const float high = a0 + static_cast<float>(direction) * to;
    const int step = direction == 1 ? 1 : -1;
    EdgePixel* end = direction == 1 ? pixel->edge->last : pixel->edge->first;
    EdgePixel* remembered = nullptr;
    for (EdgePixel* p = pixel;; p += step) {
        if (p->arcLength >= high) {
            return p;
        }
        if (p->arcLength >= low) {
            remembered = p;
        }
        if (p == end) {
            return remembered;
        }
    }
}

// Draws each occupied map cell inside the box, clipped to the map, as a 255 block centred on
// (x*scale, y*scale) in a mask scale times larger. For example, scale 3 gives h=1 and a 3×3 block.
// A scale below 1, an empty map or a failed allocation leaves the mask untouched.
void Edges::GetMask(xn::SceneMetaData& mask, const Box2D<int>& box, int scale) const {
    if (scale < 1 || width <= 0) {
        return;
    }
    const int maskWidth = width * scale;
    const int maskHeight = height * scale;
    if (mask.AllocateData(static_cast<XnUInt32>(maskWidth), static_cast<XnUInt32>(maskHeight)) != XN_STATUS_OK) {
        return;
    }
    XnLabel* labels = mask.WritableData();
    // Clears the whole mask first, so cells outside the box read 0.
    std::fill(labels, labels + maskWidth * maskHeight, 0);
    const int h = scale / 2;
    // Blocks are clipped to the mask: a box near the border loses part of a
    // block instead of writing past the map.
    for (int y = std::max(box.min.y, 0); y <= std::min(box.max.y, height - 1); ++y) {
        for (int x = std::max(box.min.x, 0); x <= std::min(box.max.x, width - 1); ++x) {
            if (pixelMap.Data()[y * width + x] == nullptr) {
                continue;
            }
            for (int my = std::max(y * scale - h, 0); my <= std::min(y * scale + h, maskHeight - 1); ++my) {
                for (int mx = std::max(x * scale - h, 0); mx <= std::min(x * scale + h, maskWidth - 1); ++mx) {
                    labels[my * maskWidth + mx] = 255;
                }
            }
        }
    }
}

// Clears out, then collects pixels whose closest point on the segment lies within margin.x in x
// and y and within margin.z in z. Pixels must also face the segment's 2D normal (d.y,
// -d.x)/length. It stops silently once out is full.
void Edges::FindPixelsNearSegment(const Segment3D<float>& segment, const Vector3D<float>& margin,
                                  Pool<EdgePixel*>& out) const {
    out.Clear();
    if (out.Capacity() == 0 || width <= 0) {
        return;
    }
    const Vector3D<float>& P = segment.GetStart();
    const Vector3D<float>& Q = segment.GetEnd();
    const Vector3D<float> d = Q - P;
    const float length = std::sqrt(d.Dot(d));
    const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
    const float nx = d.y * inverse;
    const float ny = -d.x * inverse;
    auto sign = [](float v) { return v > 0.0f ? 1 : -1; };
    // A normal component counts only when it is at least half the other's size. For example,
    // d=(4,0) gives n=(0,-1), so qy is -1 and qx is 0. sign returns -1 for 0.
    const int qy = std::fabs(ny) >= std::fabs(nx) / 2 ? sign(ny) : 0;
    const int qx = std::fabs(nx) >= std::fabs(ny) / 2 ? sign(nx) : 0;
    auto clampedRound = [](float v, int top) {
        const float r = std::nearbyint(v);
        return r < 0.0f ? 0 : (r > static_cast<float>(top) ? top : static_cast<int>(r));
    };
    // The search box pads the segment's bounds by margin.x on both axes and is clamped to the map.
    const int x0 = clampedRound(std::min(P.x, Q.x) - margin.x, width - 1);
    const int x1 = clampedRound(std::max(P.x, Q.x) + margin.x, width - 1);
    const int y0 = clampedRound(std::min(P.y, Q.y) - margin.x, height - 1);
    const int y1 = clampedRound(std::max(P.y, Q.y) + margin.x, height - 1);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            EdgePixel* pixel = pixelMap.Data()[y * width + x];
            // Keeps only pixels whose far-side offsets point along the chosen quadrant, that is,
            // whose dot product is positive.
            if (pixel == nullptr || pixel->farSideY * qy + pixel->farSideX * qx <= 0) {
                continue;
            }
            const Vector3D<float> p(pixel->position);
            // The projection parameter, clamped to the segment, so a pixel beyond an end measures
            // from that end. A zero-length segment gives u=0 and measures from P.
            float u = (p - P).Dot(d) * inverse * inverse;
            u = std::min(std::max(u, 0.0f), 1.0f);
            const Vector3D<float> c = P + d * u;
            if (std::fabs(c.x - p.x) <= margin.x && std::fabs(c.y - p.y) <= margin.x &&
                std::fabs(c.z - p.z) <= margin.z) {
                if (out.Size() >= out.Capacity()) {
                    return;
                }
                out.Push(pixel);
            }
        }
    }
}

// Replaces all edges. Each chain builds an edge only when it is non-empty and every item carries
// info, and strong counts the items flagged strong. A failed BuildEdge ends the conversion, and
// the remaining chains are ignored.
void Edges::ChainsToEdges(PointChainsCollection& chainSet) {
    m_bOverflow = false;
    edges.Clear();
    edgeList.Clear();
    if (!edgePixels) {
        return;  // nothing to hold pixels before Initialize
    }
    // Pushes a cleared pixel first, so the real pixels start after entry 0.
    edgePixels->Push().Clear();
    for (int c = 0; c < chainSet.Size(); ++c) {
        const PointChainT& chain = chainSet[c];
        int strong = 0;
        bool withInfo = chain.count > 0;
        // The loop stops at the first item without info, and that chain is then skipped.
        for (int i = 0; i < chain.count && withInfo; ++i) {
            withInfo = chain.items[i].info != nullptr;
            strong += withInfo && static_cast<const ChainInfo*>(chain.items[i].info)->strong != 0 ? 1 : 0;
        }
        if (withInfo && !BuildEdge(chain, strong, true, true)) {
            return;
        }
    }
}

// Writes the lengths of valid edges in ascending order, followed by their sum and count. For
// example, lengths 5, 2 and 9 print "2 5 9 " with a total of 16 and a count of 3. The total is
// summed in long long.
void Edges::EdgesToStream(std::ostream& stream) const {
    std::vector<int> lengths;
    for (int i = 0; i < edges.Size(); ++i) {
        if (edges[i].valid) {
            lengths.push_back(edges[i].length);
        }
    }
    std::sort(lengths.begin(), lengths.end());
    long long total = 0;
    for (const int length : lengths) {
        stream << length << ' ';
        total += length;
    }
    stream << '\n' << "total pixels: " << total << "Num chains: " << lengths.size() << '\n';
}

// Rebuilds the edges from chainSet on every call before writing the frame header and the summary.
void Edges::OutputEdges(PointChainsCollection& chainSet) {
    ChainsToEdges(chainSet);
    edgeStream << '\n' << "frame: " << frameId << '\n';
    EdgesToStream(edgeStream);
}
