// Linking, splitting and arranging of the built edges.

#include <algorithm>
#include <cstdlib>

#include "NACommon/Edges/EdgeStages.h"
#include "NACommon/Edges/EdgesOld.h"

bool EdgesOld::AddEndPixels(Edge& edge) {
    if (edge.first == nullptr) {
        return true;
    }
    const bool single = edge.length == 1;
    EndPixel* ends[2] = {m_endPixels.Push(), m_endPixels.Push()};
    if (ends[0] == nullptr || ends[1] == nullptr) {
        // An end without its partner would link half an edge.
        if (ends[0] != nullptr) {
            m_endPixels.Delete(ends[0]);
        }
        LogFullPool("edge ends");
        return false;
    }
    ends[0]->pixel = edge.first;
    ends[0]->kind = single ? EndPixel::Only : EndPixel::First;
    ends[1]->pixel = edge.last;
    ends[1]->kind = single ? EndPixel::Only : EndPixel::Last;
    for (EndPixel* end : ends) {
        end->candidate = nullptr;
        end->linked = false;
    }
    return true;
}

void EdgesOld::LinkEdges() {
    if (m_edgePool.Size() < 2) {
        return;
    }
    for (int pass = 0; pass < 2; ++pass) {
        m_endPixels.Clear();
        for (int e = 1; e < m_edgePool.Size(); ++e) {
            Edge& edge = m_edgePool[e];
            const bool takes = pass == 0 ? edge.IsStrong() : (edge.valid && !edge.cyclic);
            if (!takes) {
                continue;
            }
            edge.firstLink = nullptr;
            edge.lastLink = nullptr;
            if (!AddEndPixels(edge)) {
                break;
            }
        }
        if (m_endPixels.Size() > 0) {
            LinkEdgesCommon(false);
        }
    }
}

void EdgesOld::LinkEdges2() {
    if (m_edgePool.Size() < 2) {
        return;
    }
    m_endPixels.Clear();
    for (int e = 1; e < m_edgePool.Size(); ++e) {
        Edge& edge = m_edgePool[e];
        if (!edge.valid || edge.cyclic) {
            continue;
        }
        edge.firstLink = nullptr;
        edge.lastLink = nullptr;
        if (!AddEndPixels(edge)) {
            break;
        }
    }
    LinkEdgesCommon(true);
}

void EdgesOld::LinkEdgesCommon(bool headToTail) {
    EndPixel* ends = m_endPixels.Elements();
    while (m_endPixels.Size() > 0) {
        const int count = m_endPixels.Size();
        std::sort(ends, ends + count);
        for (int i = 0; i < count; ++i) {
            FindCandidateToLink(&ends[i], headToTail);
        }
        int links = 0;
        int unmatched = 0;
        for (int i = 0; i < count; ++i) {
            EndPixel& p = ends[i];
            if (p.linked) {
                continue;
            }
            EndPixel* b = p.candidate;
            if (b != nullptr && b->candidate == &p && !b->linked) {
                p.pixel->edge->LinkThroughPixels(p.pixel, b->pixel);
                b->pixel->edge->LinkThroughPixels(b->pixel, p.pixel);
                p.linked = true;
                b->linked = true;
                ++links;
            } else {
                ++unmatched;
            }
        }
        if (links == 0 || unmatched == 0) {
            break;
        }
        for (int i = 0; i < m_endPixels.Size();) {
            if (ends[i].linked) {
                m_endPixels.Delete(&ends[i]);
            } else {
                ++i;
            }
        }
    }
    if (m_edgeList.Size() > 0) {
        std::sort(m_edgeList.Elements(), m_edgeList.Elements() + m_edgeList.Size(), Edge::CompareEdgePointers);
        MergeLinkedEdges(!headToTail);
    }
}

void EdgesOld::FindCandidateToLink(EndPixel* e, bool headToTail) {
    const EndPixel* ends = m_endPixels.Elements();
    const int count = m_endPixels.Size();
    const int index = static_cast<int>(e - ends);
    const int radius = m_nLinkRadius;
    const int row = e->pixel->position.y;
    const int ez = static_cast<int>(e->pixel->world.z);
    EndPixel* best = nullptr;
    int bestCost = 1000000;
    const auto consider = [&](int j) {
        EndPixel& o = const_cast<EndPixel&>(ends[j]);
        if (headToTail && o.kind == e->kind && o.kind != EndPixel::Only) {
            return;
        }
        const int dx = o.pixel->position.x - e->pixel->position.x;
        if (std::abs(dx) > radius || o.pixel->edge == e->pixel->edge) {
            return;
        }
        const int dz = m_bUseShift ? o.pixel->position.z - e->pixel->position.z
                                   : static_cast<int>(o.pixel->world.z - static_cast<float>(ez));
        if (dz * dz > m_nDoubleStep2) {
            return;
        }
        const int dy = o.pixel->position.y - row;
        const int cost = static_cast<int>(m_nLinkRadius2) * dz * dz + m_nDoubleStep2 * (dx * dx + dy * dy);
        if (cost < bestCost) {
            bestCost = cost;
            best = &o;
        }
    };
    for (int j = index - 1; j >= 0 && ends[j].pixel->position.y >= row - radius; --j) {
        consider(j);
    }
    for (int j = index + 1; j < count && ends[j].pixel->position.y <= row + radius; ++j) {
        consider(j);
    }
    e->candidate = best;
}

void EdgesOld::MergeLinkedEdges(bool mayReverse) {
    for (int i = 0; i < m_edgeList.Size(); ++i) {
        Edge& edge = *m_edgeList[i];
        if (!edge.valid) {
            continue;
        }
        if (!SwallowLinkedEdges(edge, true, mayReverse)) {
            SwallowLinkedEdges(edge, false, mayReverse);
        }
    }
    FixEdgePointers();
}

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

void EdgesOld::ArrangeEdges() {
    for (int e = 1; e < m_edgePool.Size();) {
        Edge& edge = m_edgePool[e];
        if (edge.valid && (edge.length > 9 || (edge.IsStrong() && edge.length > 2))) {
            ++e;
            continue;
        }
        if (edge.valid) {
            for (EdgePixel* p = edge.first; p != nullptr && p != edge.last;) {
                EdgePixel* following = p->next;
                p->edge = nullptr;
                p->next = nullptr;
                p = following;
            }
        }
        m_edgePool.Delete(&edge);
    }

    CapacityTemplatedPool<EdgePixel, kPixelCapacity>& slot = m_pixelSlots.Push();
    slot.Clear();
    for (int e = 1; e < m_edgePool.Size(); ++e) {
        Edge& edge = m_edgePool[e];
        EdgePixel* raw = edge.first;
        EdgePixel* firstCopy = nullptr;
        EdgePixel* lastCopy = nullptr;
        int copied = 0;
        int strong = 0;
        while (raw != nullptr && copied < edge.length) {
            EdgePixel* copy = slot.Push();
            if (copy == nullptr) {
                break;
            }
            EdgePixel* following = raw == edge.last ? nullptr : raw->next;
            *copy = *raw;
            copy->edge = &edge;
            copy->next = nullptr;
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
