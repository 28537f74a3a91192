#pragma once

// One end of an edge while the detector links edges.

#include "NACommon/Edges/EdgePixel.h"

class EndPixel {
public:
    enum Kind { First = 0, Last = 1, Only = 2 };

    EdgePixel* pixel;
    EndPixel* candidate;   // best end of another edge to link to, or null
    bool linked;
    int kind;

    // Row first, then column.
    bool operator<(const EndPixel& o) const {
        if (pixel->position.y != o.pixel->position.y) {
            return pixel->position.y < o.pixel->position.y;
        }
        return pixel->position.x < o.pixel->position.x;
    }
    static bool CompareByX(const EndPixel& a, const EndPixel& b) { return a.pixel->position.x < b.pixel->position.x; }
};
