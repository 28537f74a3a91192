// Linking, splitting and arranging of the built edges.

#include <algorithm>
#include <cstdlib>

#include "NACommon/Edges/EdgeStages.h"
#include "NACommon/Edges/EdgesOld.h"

// Both linking passes share LinkEdgesCommon and the same pool-full log; only the flag given to
// LinkEdgeEnds differs, true here in the pass after SplitMismatchedEdges.
void EdgesOld::LinkEdges() {
    edge_stages::LinkEdgeEnds(
        m_edgePool, m_endPixels, false, [this](bool headToTail) { LinkEdgesCommon(headToTail); },
        [this] { LogFullPool("edge ends"); });
}

void EdgesOld::LinkEdges2() {
    edge_stages::LinkEdgeEnds(
        m_edgePool, m_endPixels, true, [this](bool headToTail) { LinkEdgesCommon(headToTail); },
        [this] { LogFullPool("edge ends"); });
}

// Each end pixel first gets a link candidate, then the edges are sorted with
// Edge::CompareEdgePointers and merged; reversing is allowed only in the pass that is not head to
// tail.
void EdgesOld::LinkEdgesCommon(bool headToTail) {
    edge_stages::LinkMutualEnds(m_endPixels, false, [&](EndPixel* e) { FindCandidateToLink(e, headToTail); });
    if (m_edgeList.Size() > 0) {
        std::sort(m_edgeList.Elements(), m_edgeList.Elements() + m_edgeList.Size(), Edge::CompareEdgePointers);
        MergeLinkedEdges(!headToTail);
    }
}

void EdgesOld::FindCandidateToLink(EndPixel* e, bool headToTail) {
    EndPixel* ends = m_endPixels.Elements();
    // The end's index is its position in the end-pixel pool; the radii and the squared double step
    // bound the search.
    e->candidate = edge_stages::FindLinkCandidate(ends, m_endPixels.Size(), static_cast<int>(e - ends), m_nLinkRadius,
                                                  m_nLinkRadius2, m_nDoubleStep2, m_bUseShift, headToTail);
}

void EdgesOld::MergeLinkedEdges(bool mayReverse) {
    for (int i = 0; i < m_edgeList.Size(); ++i) {
        Edge& edge = *m_edgeList[i];
        if (!edge.valid) {
            continue;
        }
        // The first end is followed only when the last end's links did not close a cycle.
        if (!SwallowLinkedEdges(edge, true, mayReverse)) {
            SwallowLinkedEdges(edge, false, mayReverse);
        }
    }
    // Runs once after all merges, over the whole edge pool.
    FixEdgePointers();
}

// Each linked edge is swallowed into this one, and the next link is read from the swallowed edge's
// same end. The walk stops at a null link or at an invalid or ownerless edge (false), or on
// reaching this edge again (true, marked cyclic).
bool EdgesOld::SwallowLinkedEdges(Edge& edge, bool atLast, bool mayReverse) {
    for (EdgePixel* link = atLast ? edge.lastLink : edge.firstLink; link != nullptr;) {
        Edge* other = link->edge;
        if (other == &edge) {
            edge.cyclic = true;
            return true;
        }
        if (other == nullptr || !other->valid) {
            return false;
        }
        // An edge linked end to the same end runs the other way.
        if (mayReverse && (atLast ? other->lastLink == edge.last : other->firstLink == edge.first)) {
            other->Reverse();
        }
        edge.SwallowEdge(*other, atLast);
        link = atLast ? other->lastLink : other->firstLink;
    }
    return false;
}

void EdgesOld::FixEdgePointers() { edge_stages::FixEdgePointers(m_edgePool); }

void EdgesOld::SplitMismatchedEdges() {
    if (!edge_stages::SplitMismatchedEdges(m_edgePool)) {
        LogFullPool("edges");
    }
}

// Short edges are dropped first; each remaining edge's raw chain is then copied in order into a
// new slot, so its arranged pixels are contiguous.
void EdgesOld::ArrangeEdges() {
    edge_stages::DropShortEdges(m_edgePool);

    CapacityTemplatedPool<EdgePixel, kPixelCapacity>& slot = m_pixelSlots.Push();
    slot.Clear();
    for (int e = 1; e < m_edgePool.Size(); ++e) {
        Edge& edge = m_edgePool[e];
        EdgePixel* raw = edge.first;
        EdgePixel* firstCopy = nullptr;
        EdgePixel* lastCopy = nullptr;
        int copied = 0;
        int strong = 0;
        // Copying stops at the edge's length or at a null link, whichever comes first.
        while (raw != nullptr && copied < edge.length) {
            EdgePixel* copy = slot.Push();
            if (copy == nullptr) {
                break;
            }
            // Read before raw->next is redirected below.
            EdgePixel* following = raw == edge.last ? nullptr : raw->next;
            *copy = *raw;
            copy->edge = &edge;
            copy->next = nullptr;
            // Each raw pixel now points at its copy, so a pixel-map lookup reaches the arranged
            // pixel.
            raw->edge = &edge;
            raw->next = copy;
            firstCopy = firstCopy == nullptr ? copy : firstCopy;
            lastCopy = copy;
            strong += copy->strong ? 1 : 0;
            ++copied;
            raw = following;
        }
        if (copied < edge.length) {
            // Only when the chain and its count disagree, or the slot is
            // full: the edge keeps what was copied, the rest of the pool goes.
            LogFullPool("arranged pixels");
            // An edge left with fewer than 2 pixels is deleted, and e is stepped back so the same
            // index is visited again.
            if (copied < 2) {
                m_edgePool.Delete(&edge);
                --e;
                continue;
            }
            edge.length = copied;
            edge.strongCount = strong;
        }
        edge.first = firstCopy;
        edge.last = lastCopy;
    }
}
