#pragma once

// One pixel of a user's depth discontinuity: image position (column, row,
// shift), world point, and once the edge is smoothed its smoothed point,
// tangent, normal and squared curvature. Pixels live in the detector's fixed
// slots and are re-initialised, never reallocated, every frame.

#include <ostream>
#include <string>

#include "QuorLibrary/Math/Vector3D.h"

class Edge;
class StraightSegment;

class EdgePixel {
public:
    Vector3D<int> position;          // column, row, shift
    Vector3D<float> world;           // mm
    Vector3D<float> smoothedPosition;
    Vector3D<float> smoothedWorld;
    Vector3D<float> tangent;
    Vector3D<float> normal;          // smoothedWorld x tangent
    // Squared curvature (mm^-2) of the smoothed world curve, |v x w|^2 / |v|^6
    // of its first and damped second derivatives (xysCurve2XYZDerivs,
    // NAConversions.h): not the exact kappa^2 where the edge bends in depth.
    float curvature;
    int hybridValue;
    int farSideX;                    // -1, 0, +1 towards the far side of the jump
    int farSideY;                    // +1 is the next row down
    bool strong;
    float arcLength;
    EdgePixel* next;                 // chain link; after arranging a raw pixel's copy
    Edge* edge;
    StraightSegment* segment;
    bool marked;
    bool curvaturePeak;
    std::string tag;

    // Fields not named here are left for Init and the detector to set; they
    // start defined so that a pixel read before its first use is harmless.
    EdgePixel()
        : curvature(0.0f), hybridValue(0), farSideX(0), farSideY(0), strong(false), arcLength(0.0f),
          next(nullptr), edge(nullptr), segment(nullptr), marked(false), curvaturePeak(false) {}

    // Keeps next, the smoothed fields, curvature and the far side as they are.
    void Init(const Vector3D<int>& pos, const Vector3D<float>& worldPoint, bool isStrong) {
        position = pos;
        world = worldPoint;
        strong = isStrong;
        arcLength = 0.0f;
        marked = false;
        curvaturePeak = false;
        edge = nullptr;
        segment = nullptr;
    }
    void Init(int x, int y, unsigned short shift, int worldX, int worldY, unsigned short depth, bool isStrong) {
        Init(Vector3D<int>(x, y, shift),
             Vector3D<float>(static_cast<float>(worldX), static_cast<float>(worldY), static_cast<float>(depth)),
             isStrong);
    }
};

std::ostream& operator<<(std::ostream& out, const EdgePixel& pixel);
