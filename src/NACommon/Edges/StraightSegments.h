#pragma once

// A self-contained segment maker: turns a list of arranged edges into
// simplified polylines and fits one straight segment to each piece, and lists
// segments as text. The per-user edge detector holds one over its own pool
// so that others reach its segments through the reported pool.

#include <string>

#include "NACommon/Edges/ChainCode.h"
#include "NACommon/Edges/PolygonSimplification0.h"
#include "NACommon/Edges/StraightSegment.h"

class StraightSegments {
public:
    // Reports the given pool; the own pool gets its capacity.
    explicit StraightSegments(Pool<StraightSegment>& pool);
    // Reports its own pool of n segments, numbered 0 to n - 1.
    explicit StraightSegments(int n);
    StraightSegments(const StraightSegments&) = delete;
    StraightSegments& operator=(const StraightSegments&) = delete;

    void Clear();

    // Replaces the own pool's segments by those of the edges. Edges of fewer
    // than two pixels, or without depth, give none; a full pool stops it.
    void Create(const NAConversions* conversions, const Edge* edges, int edgeCount, Resolution resolution,
                float shiftNoise, float pixelNoise, float depthNoise);

    // Simplifies one chain, walked from its first point (forward) or its
    // last, into the kept and middle index lists, scaled by the noise at the
    // depth of its middle point; makes no segment. The points' info are
    // ChainPointInfo records. False with empty lists for a chain of fewer
    // than two points, a point without info, or sizes of no resolution.
    bool Create(const NAConversions* conversions, const PointChainT& chain, int width, int height, bool forward,
                float shiftNoise, float pixelNoise, float depthNoise);
    const Pool<int>& KeptIndices() const { return m_keptIndices; }
    const Pool<int>& MiddleIndices() const { return m_middleIndices; }

    // Appends the listing of the reported pool to the file. Only appending
    // is supported: false (and a logged error) without it. An append that
    // fails is not reported.
    bool WriteSegmentsToTxtFile(const std::string& fileName, const std::string& header, bool append) const;
    // The listing itself: the header, one text form per segment, an empty line.
    std::string SegmentsText(const std::string& header) const;

    Pool<StraightSegment>& ReportedPool() { return *m_pReportedPool; }
    const Pool<StraightSegment>& ReportedPool() const { return *m_pReportedPool; }
    Pool<StraightSegment>& OwnPool() { return m_ownPool; }
    Resolution GetResolution() const { return m_resolution; }
    PolygonSimplification0<Vector3D<float>>& Simplifier() { return m_simplifier; }

private:
    void CreateForEdge(const NAConversions* conversions, const Edge& edge, float shiftNoise, float pixelNoise,
                       float depthNoise);

    Resolution m_resolution;
    int m_nWidth;
    int m_nHeight;
    Pool<StraightSegment>* m_pReportedPool;
    Pool<StraightSegment> m_ownPool;
    Pool<Vector3D<float>> m_firstPoints;
    Pool<Vector3D<float>> m_secondPoints;
    Pool<bool> m_pointFlags;
    Pool<int> m_keptIndices;
    Pool<int> m_middleIndices;
    PolygonSimplification0<Vector3D<float>> m_simplifier;
};
