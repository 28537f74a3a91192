#pragma once

// An ordered run of edge pixels. While the detector builds it, its pixels are
// a singly linked chain from first through next to last; once arranged they
// are contiguous in one array from first to last.

#include <ostream>

#include "NACommon/Edges/EdgePixel.h"

class Edges;

class Edge {
public:
    int id;
    Edges* owner;            // the chain-code detector that made it, or null
    int strongCount;
    bool cyclic;
    int length;
    EdgePixel* first;
    EdgePixel* last;
    EdgePixel* firstLink;    // end pixel of another edge linked to the first end
    EdgePixel* lastLink;
    bool valid;
    int splitSign;           // the sign test that cut this edge off, 0 otherwise

    Edge() { Init(0, nullptr); }

    void Init(int edgeId, Edges* edgeOwner);

    // More than half of the pixels are strong.
    bool IsStrong() const { return length < 2 * strongCount; }

    void PushBack(EdgePixel* p);
    void Reverse();
    void LinkThroughPixels(const EdgePixel* end, const EdgePixel* other);
    void LinkThroughPixels1(const EdgePixel* other, bool atFirst);
    // Leaves the swallowed pixels' edge pointing at the swallowed edge; the
    // detector repairs them once all merges are done.
    void SwallowEdge(Edge& other, bool atLast);
    void Split(EdgePixel* at, Edge& tail, int tailId, int sign);

    // Arranged edges only. A cyclic edge wraps any index; on any other edge an
    // index outside the run is a fatal error.
    EdgePixel* operator[](int i) const;

    static bool CompareEdgePointers(const Edge* a, const Edge* b) { return a->length > b->length; }
};

std::ostream& operator<<(std::ostream& out, const Edge& edge);
