/*
 * Turns each arranged edge into a chain of fitted straight segments, and lists the reported pool
 * as text. Create clears the own pool, then for each edge CreateForEdge copies the pixels'
 * projective positions into scratch pools, divides a second copy by the noise levels at the edge's
 * middle depth, and runs the simplifier on it. One StraightSegment is then fitted between each
 * pair of consecutive kept indices, linked to the previous segment of the same edge and stamped
 * onto its pixels with a running arc length. The scratch pools and the simplifier are members
 * reused by every call, so one caller at a time may use the object.
 */
#include "NACommon/Edges/StraightSegments.h"

#include <cmath>
#include <sstream>

#include "NACommon/NAConversions.h"
#include "OSLayer/XnLog.h"
#include "OSLayer/XnOS.h"

// Every scratch pool takes the given pool's capacity, and CreateForEdge pushes one point per edge
// pixel into them.
StraightSegments::StraightSegments(Pool<StraightSegment>& pool)
    : m_resolution(INVALID), m_nWidth(0), m_nHeight(0), m_pReportedPool(&pool), m_ownPool(pool.Capacity()),
      m_firstPoints(pool.Capacity()), m_secondPoints(pool.Capacity()), m_pointFlags(pool.Capacity()),
      m_keptIndices(pool.Capacity()), m_middleIndices(pool.Capacity()) {}

StraightSegments::StraightSegments(int n)
    : m_resolution(INVALID), m_nWidth(0), m_nHeight(0), m_pReportedPool(&m_ownPool), m_ownPool(n), m_firstPoints(n),
      m_secondPoints(n), m_pointFlags(n), m_keptIndices(n), m_middleIndices(n) {
    // Pushing every slot once stamps ids 0 to n - 1 in the order Push hands slots out; Clear then
    // leaves the pool empty for Create.
    for (int i = 0; i < m_ownPool.Capacity(); ++i) {
        m_ownPool.Push()->id = i;
    }
    m_ownPool.Clear();
}

// The reported pool, when it is another object's, and the resolution are left as they are.
void StraightSegments::Clear() {
    m_ownPool.Clear();
    m_firstPoints.Clear();
    m_secondPoints.Clear();
    m_pointFlags.Clear();
    m_keptIndices.Clear();
    m_middleIndices.Clear();
}

void StraightSegments::Create(const NAConversions* conversions, const Edge* edges, int edgeCount,
                              Resolution resolution, float shiftNoise, float pixelNoise, float depthNoise) {
    // Stored first because CreateForEdge reads m_resolution for the converter and the image width.
    m_resolution = resolution;
    m_ownPool.Clear();
    for (int e = 0; e < edgeCount; ++e) {
        CreateForEdge(conversions, edges[e], shiftNoise, pixelNoise, depthNoise);
    }
}

void StraightSegments::CreateForEdge(const NAConversions* conversions, const Edge& edge, float shiftNoise,
                                     float pixelNoise, float depthNoise) {
    // A segment needs two distinct pixels, so a shorter or empty edge adds nothing.
    if (edge.first == nullptr || edge.length < 2) {
        return;
    }
    // Noise levels at the edge's depth, so that one unit is one noise level.
    const int z = static_cast<int>(std::floor(edge.first[edge.length / 2].world.z + 0.5f));
    const WorldPointConverter<float>* converter = conversions->m_pWorldPointConverters[m_resolution];
    // No depth at the middle pixel, or no converter at this resolution, leaves the edge without
    // segments.
    if (z <= 0 || converter == nullptr) {
        return;
    }
    const float k = converter->m_fPixelSizeFactor;
    const float width = static_cast<float>(g_nXRes[m_resolution]);
    const float depthTerm = depthNoise / (static_cast<float>(z) * k);
    // The pixel noise is scaled by the width over 640, plus 0.5; for example a pixelNoise of 1 at
    // width 320 gives 0.5 + 0.5 = 1.0.
    const float pixelTerm = pixelNoise * width / 640.0f + 0.5f;
    // The two terms add in quadrature, e.g. 0.6 and 0.8 give 1.0.
    const float pixelLevel = std::sqrt(depthTerm * depthTerm + pixelTerm * pixelTerm);
    // The shift change of depthNoise millimetres at depth z, rounded to whole shift units, then
    // combined with shiftNoise in quadrature.
    const float q = std::nearbyint(conversions->DShiftDDepth(static_cast<float>(z)) * depthNoise);
    const float shiftLevel = std::sqrt(q * q + shiftNoise * shiftNoise);

    m_firstPoints.Clear();
    m_secondPoints.Clear();
    m_pointFlags.Clear();
    for (int i = 0; i < edge.length; ++i) {
        const EdgePixel& p = edge.first[i];
        const Vector3D<float> point(p.position);
        m_firstPoints.Push(point);
        // The first copy stays unscaled for the fits; the second is in noise units, so the
        // simplifier's tolerances mean the same at any depth.
        m_secondPoints.Push(Vector3D<float>(point.x / pixelLevel, point.y / pixelLevel, point.z / shiftLevel));
        // Curvature peaks are offered to the simplifier as candidate break points.
        m_pointFlags.Push(p.curvaturePeak);
    }
    const int count = m_secondPoints.Size();
    m_simplifier.points = m_secondPoints.Elements();
    m_simplifier.secondPoints = m_secondPoints.Elements();
    m_simplifier.candidateFlags = m_pointFlags.Elements();
    m_simplifier.sameArrays = true;
    // On failure this edge gets no segments; those of earlier edges stay in the pool.
    if (!m_simplifier.Reset(count)) {
        return;
    }
    m_simplifier.Simplify();
    m_simplifier.MergeNearlyStraightPieces(m_keptIndices, m_middleIndices);

    const Vector3D<float> scale(pixelLevel, pixelLevel, shiftLevel);
    StraightSegment* previous = nullptr;
    float arcBase = 0.0f;
    // Each consecutive pair i, j of kept indices gives one segment over pixels i..j, so the pixel
    // at j is the end of one piece and the start of the next.
    for (int k = 0; k + 1 < m_keptIndices.Size(); ++k) {
        StraightSegment* segment = m_ownPool.Push();
        if (segment == nullptr) {
            // With the pool full, this edge keeps only the segments already made.
            return;
        }
        const int i = m_keptIndices[k];
        const int j = m_keptIndices[k + 1];
        segment->Create(conversions, &m_firstPoints[i], &m_firstPoints[j], scale, m_resolution);
        // There may be fewer middle indices than pieces; a piece without one gets no middle pixel.
        EdgePixel* middle = k < m_middleIndices.Size() ? edge.first + m_middleIndices[k] : nullptr;
        segment->SetEdgesInfo(edge.first + i, edge.first + j, middle);
        const bool endsTheEdge = j == edge.length - 1;
        const Vector3D<float>& direction = segment->GetUnitDirection();
        // Pixel j goes to the next piece, except on the piece that ends the edge: with kept
        // indices 0, 5, 9 on ten pixels, pixels 0..4 take the first segment and 5..9 the second.
        for (int p = i; p < j || (endsTheEdge && p == j); ++p) {
            EdgePixel& pixel = edge.first[p];
            pixel.segment = segment;
            // The projection onto the segment's direction from its start, plus the lengths of the
            // earlier pieces, so the arc length runs on along the whole edge.
            pixel.arcLength = (pixel.world - segment->GetStart()).Dot(direction) + arcBase;
        }
        if (previous != nullptr) {
            // Sets this segment's previous and the earlier segment's next.
            segment->ConnectTo(*previous);
        }
        // The piece reaching the edge's last pixel does not advance the base or the link.
        if (!endsTheEdge) {
            arcBase += segment->GetLength();
            previous = segment;
        }
    }
}

std::string StraightSegments::SegmentsText(const std::string& header) const {
    std::ostringstream text;
    text << header << '\n';
    // This is the reported pool, which after the pool constructor belongs to another object, not
    // the segments Create made here.
    const Pool<StraightSegment>& pool = *m_pReportedPool;
    for (int i = 0; i < pool.Size(); ++i) {
        text << pool[i] << '\n';
    }
    text << '\n';
    return text.str();
}

bool StraightSegments::WriteSegmentsToTxtFile(const std::string& fileName, const std::string& header,
                                              bool append) const {
    if (!append) {
        xnLogError(XN_LOG_MASK_ALL, "Straight segments: only appending to \"%s\" is supported", fileName.c_str());
        return false;
    }
    const std::string text = SegmentsText(header);
    xnOSAppendFile(fileName.c_str(), text.data(), static_cast<XnUInt32>(text.size()));
    return true;
}
