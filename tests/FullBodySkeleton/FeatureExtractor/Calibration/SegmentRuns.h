#pragma once

// Straight edge segments made by hand, without the edge detector: one edge
// is a polyline of world points; each piece becomes a StraightSegment over
// its own run of pixels (consecutive pieces share no pixel), linked to its
// neighbours as the detector links them. With a hub, each pixel also gets
// its projective point.

#include <cmath>
#include <memory>
#include <vector>

#include "NACommon/Edges/Edge.h"
#include "NACommon/Edges/EdgePixel.h"
#include "NACommon/Edges/StraightSegment.h"
#include "NACommon/NAConversions.h"

class SegmentRun {
public:
    // pixelsPerPiece pixels spread evenly over each piece, both ends included.
    SegmentRun(const std::vector<Vector3D<float>>& corners, bool strong = true, int pixelsPerPiece = 10,
               const NAConversions* conversions = nullptr, Resolution resolution = QQVGA) {
        const int pieces = static_cast<int>(corners.size()) - 1;
        m_pixels.reset(new EdgePixel[pieces * pixelsPerPiece]);
        m_segments.reset(new StraightSegment[pieces]);
        for (int p = 0; p < pieces; ++p) {
            EdgePixel* run = &m_pixels[p * pixelsPerPiece];
            for (int i = 0; i < pixelsPerPiece; ++i) {
                const float f = static_cast<float>(i) / static_cast<float>(pixelsPerPiece - 1);
                const Vector3D<float> world = corners[p] + (corners[p + 1] - corners[p]) * f;
                Vector3D<int> position;
                if (conversions != nullptr) {
                    const Vector3D<float> projective = conversions->DepthToShift(resolution, world);
                    position = Vector3D<int>(static_cast<int>(std::lround(projective.x)),
                                             static_cast<int>(std::lround(projective.y)),
                                             static_cast<int>(std::lround(projective.z)));
                }
                run[i].Init(position, world, strong);
            }
            StraightSegment& s = m_segments[p];
            s.Set(corners[p], corners[p + 1]);
            s.endPixels[0] = &run[0];
            s.endPixels[1] = &run[pixelsPerPiece - 1];
            s.endPixelCount = 2;
            s.strong = strong;
            s.id = p;
            if (p > 0) {
                s.ConnectTo(m_segments[p - 1]);
            }
        }
        m_nPieces = pieces;
        // All pieces make one arranged edge.
        m_edge.first = &m_pixels[0];
        m_edge.last = &m_pixels[pieces * pixelsPerPiece - 1];
        m_edge.length = pieces * pixelsPerPiece;
        m_edge.cyclic = false;
        for (int i = 0; i < m_edge.length; ++i) {
            m_pixels[i].edge = &m_edge;
            m_pixels[i].segment = &m_segments[i / pixelsPerPiece];
        }
        for (int p = 0; p < pieces; ++p) {
            m_segments[p].edge = &m_edge;
        }
    }

    StraightSegment& operator[](int i) { return m_segments[i]; }
    StraightSegment& Last() { return m_segments[m_nPieces - 1]; }
    int Pieces() const { return m_nPieces; }
    EdgePixel* Pixels() { return m_pixels.get(); }
    Edge& GetEdge() { return m_edge; }

private:
    std::unique_ptr<EdgePixel[]> m_pixels;
    std::unique_ptr<StraightSegment[]> m_segments;
    int m_nPieces = 0;
    Edge m_edge;
};
