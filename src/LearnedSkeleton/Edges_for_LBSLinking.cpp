// Linking, splitting and arranging of the built edges.

#include <algorithm>
#include <cstdlib>

#include "LearnedSkeleton/Edges_for_LBS.h"
#include "NACommon/Edges/EdgeStages.h"

// Differs from LinkEdges2 only in passing false as the flag of edge_stages::LinkEdgeEnds. Both
// hand each linking pass to LinkEdgesCommon and give the logging callback the name "edge ends".
void LBSEdges::LinkEdges1() {
    edge_stages::LinkEdgeEnds(
        m_edgePool, m_endPixels, false, [this](bool headToTail) { LinkEdgesCommon(headToTail); },
        [this] { LogFullPool("edge ends"); });
}

void LBSEdges::LinkEdges2() {
    edge_stages::LinkEdgeEnds(
        m_edgePool, m_endPixels, true, [this](bool headToTail) { LinkEdgesCommon(headToTail); },
        [this] { LogFullPool("edge ends"); });
}

// Chooses a candidate for every end, sorts the edge list, then unites linked edges. Reversal
// during the union is allowed only when kindRule is false.
void LBSEdges::LinkEdgesCommon(bool kindRule) {
    // The two ends of a one-pixel edge share their pixel: either of them
    // answers.
    edge_stages::LinkMutualEnds(m_endPixels, true, [&](EndPixel* e) { FindCandidateToLink(e, kindRule); });
    // UniteEdges walks m_edgeList in this order, and each valid edge swallows the edges linked to
    // it, so the order decides which edge survives a union.
    std::sort(m_edgeList.Elements(), m_edgeList.Elements() + m_edgeList.Size(), Edge::CompareEdgePointers);
    UniteEdges(!kindRule);
}

void LBSEdges::FindCandidateToLink(EndPixel* e, bool kindRule) {
    EndPixel* ends = m_endPixels.Elements();
    // e must point into m_endPixels, because its index is taken from the pointer difference.
    e->candidate = edge_stages::FindLinkCandidate(ends, m_endPixels.Size(), static_cast<int>(e - ends),
                                                  m_nLinkDistance, m_nLinkDistance2, m_nLinkWindow2, m_bShiftMode,
                                                  kindRule);
}

// Each valid edge swallows the edges linked at its tail, one after another. It stops when a link
// returns to the edge itself, when there is no link, or when the link reaches an edge already
// swallowed.
void LBSEdges::UniteEdges(bool reverse) {
    for (int i = 0; i < m_edgeList.Size(); ++i) {
        Edge& edge = *m_edgeList[i];
        if (!edge.valid) {
            continue;
        }
        bool closed = false;
        for (EdgePixel* link = edge.lastLink; link != nullptr;) {
            Edge* other = link->edge;
            if (other == &edge) {
                edge.cyclic = true;
                closed = true;
                break;
            }
            if (other == nullptr || !other->valid) {
                break;
            }
            // The two edges meet tail to tail. Reversing the other first turns its meeting end
            // into its head, ready to be appended.
            if (reverse && other->lastLink == edge.last) {
                other->Reverse();
            }
            edge.SwallowEdge(*other, true);
            link = other->lastLink;
        }
        // A closed loop has no free head to extend.
        if (closed) {
            continue;
        }
        // The head side reads the edge's own head link again after a
        // swallow, which leads to the swallowed (now invalid) edge: one
        // edge at most is put in front.
        EdgePixel* link = edge.firstLink;
        Edge* other = link != nullptr ? link->edge : nullptr;
        if (other == &edge) {
            edge.cyclic = true;
        } else if (other != nullptr && other->valid) {
            if (reverse && other->firstLink == edge.first) {
                other->Reverse();
            }
            edge.SwallowEdge(*other, false);
        }
    }
    FixEdgePointers();
}

void LBSEdges::FixEdgePointers() { edge_stages::FixEdgePointers(m_edgePool); }

void LBSEdges::SplitMismatchedEdges() {
    if (!edge_stages::SplitMismatchedEdges(m_edgePool)) {
        LogFullPool("edges");
    }
}

// Copies each kept edge's pixels into one new slot of the pixel ring, so every edge's pixels lie
// contiguously from first to last. InRun, FindPixel and HandFix walk these runs by pointer steps,
// and ClosestEdgePixel recognises a raw pixel by its next pointing into this slot.
void LBSEdges::ArrangeEdges() {
    edge_stages::DropShortEdges(m_edgePool);

    PixelSlot& slot = m_pixelRing.Push();
    slot.Clear();
    for (int e = 1; e < m_edgePool.Size(); ++e) {
        Edge& edge = m_edgePool[e];
        EdgePixel* raw = edge.first;
        EdgePixel* firstCopy = nullptr;
        EdgePixel* lastCopy = nullptr;
        int copied = 0;
        int strong = 0;
        // The count bound stops a chain that loops back on itself.
        for (; raw != nullptr && copied < edge.length; ++copied) {
            // Receives at most the other slot's pixels: never full.
            EdgePixel* copy = slot.Push();
            // Read before raw->next is overwritten below. At the last pixel the walk stops even if
            // the chain continues.
            EdgePixel* following = raw == edge.last ? nullptr : raw->next;
            *copy = *raw;
            copy->edge = &edge;
            copy->next = nullptr;
            if (lastCopy != nullptr) {
                lastCopy->next = copy;
            }
            raw->edge = &edge;
            // From here on the raw chain can no longer be walked: next leads to the copy.
            raw->next = copy;
            firstCopy = firstCopy == nullptr ? copy : firstCopy;
            lastCopy = copy;
            strong += copy->strong ? 1 : 0;
            raw = following;
        }
        // The same unless a chain and its count disagree.
        edge.length = copied;
        edge.strongCount = strong;
        edge.first = firstCopy;
        edge.last = lastCopy;
    }
}
