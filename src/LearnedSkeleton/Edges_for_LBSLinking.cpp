// Linking, splitting and arranging of the built edges.

#include <algorithm>
#include <cstdlib>

#include "LearnedSkeleton/Edges_for_LBS.h"
#include "NACommon/Edges/EdgeStages.h"

bool LBSEdges::AddEndPixels(Edge& edge) {
    if (edge.first == nullptr) {
        return true;
    }
    if (m_endPixels.Size() + 2 > m_endPixels.Capacity()) {
        // The rest of the ends stay unlinked in this pass.
        LogFullPool("edge ends");
        return false;
    }
    const bool single = edge.length == 1;
    EndPixel* head = m_endPixels.Push();
    EndPixel* tail = m_endPixels.Push();
    head->pixel = edge.first;
    head->kind = single ? EndPixel::Only : EndPixel::First;
    tail->pixel = edge.last;
    tail->kind = single ? EndPixel::Only : EndPixel::Last;
    for (EndPixel* end : {head, tail}) {
        end->candidate = nullptr;
        end->linked = false;
    }
    return true;
}

void LBSEdges::LinkEdges1() {
    if (m_edgePool.Size() < 2) {
        return;
    }
    for (int pass = 0; pass < 2; ++pass) {
        m_endPixels.Clear();
        for (int e = 1; e < m_edgePool.Size(); ++e) {
            Edge& edge = m_edgePool[e];
            if (pass == 0 ? !edge.IsStrong() : (!edge.valid || edge.cyclic)) {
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

void LBSEdges::LinkEdges2() {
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

void LBSEdges::LinkEdgesCommon(bool kindRule) {
    EndPixel* ends = m_endPixels.Elements();
    while (m_endPixels.Size() > 0) {
        const int count = m_endPixels.Size();
        std::sort(ends, ends + count);
        for (int i = 0; i < count; ++i) {
            FindCandidateToLink(&ends[i], kindRule);
        }
        int linked = 0;
        int unmatched = 0;
        for (int i = 0; i < count; ++i) {
            EndPixel& p = ends[i];
            if (p.linked) {
                continue;
            }
            EndPixel* q = p.candidate;
            // The two ends of a one-pixel edge share their pixel: either of
            // them answers.
            if (q != nullptr && q->candidate != nullptr && q->candidate->pixel == p.pixel && !q->linked) {
                p.pixel->edge->LinkThroughPixels(p.pixel, q->pixel);
                q->pixel->edge->LinkThroughPixels(q->pixel, p.pixel);
                p.linked = true;
                q->linked = true;
                ++linked;
            } else {
                ++unmatched;
            }
        }
        if (linked == 0 || unmatched == 0) {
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
    std::sort(m_edgeList.Elements(), m_edgeList.Elements() + m_edgeList.Size(), Edge::CompareEdgePointers);
    UniteEdges(!kindRule);
}

void LBSEdges::FindCandidateToLink(EndPixel* e, bool kindRule) {
    EndPixel* ends = m_endPixels.Elements();
    const int count = m_endPixels.Size();
    const int index = static_cast<int>(e - ends);
    const int reach = m_nLinkDistance;
    const int y = e->pixel->position.y;
    const int window2 = m_nLinkWindow2;
    EndPixel* best = nullptr;
    int bestScore = 1000000;
    const auto consider = [&](EndPixel& o) {
        const int dx = o.pixel->position.x - e->pixel->position.x;
        if (std::abs(dx) > reach || o.pixel->edge == e->pixel->edge) {
            return;
        }
        if (kindRule && o.kind == e->kind && o.kind != EndPixel::Only) {
            return;
        }
        const int r = m_bShiftMode ? o.pixel->position.z - e->pixel->position.z
                                   : static_cast<int>(o.pixel->world.z -
                                                      static_cast<float>(static_cast<int>(e->pixel->world.z)));
        if (r * r > window2) {
            return;
        }
        const int dy = o.pixel->position.y - y;
        const int score = r * r * m_nLinkDistance2 + window2 * (dx * dx + dy * dy);
        if (score < bestScore) {
            bestScore = score;
            best = &o;
        }
    };
    for (int j = index - 1; j >= 0 && ends[j].pixel->position.y >= y - reach; --j) {
        consider(ends[j]);
    }
    for (int j = index + 1; j < count && ends[j].pixel->position.y <= y + reach; ++j) {
        consider(ends[j]);
    }
    e->candidate = best;
}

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
            if (reverse && other->lastLink == edge.last) {
                other->Reverse();
            }
            edge.SwallowEdge(*other, true);
            link = other->lastLink;
        }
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

void LBSEdges::ArrangeEdges() {
    for (int e = 1; e < m_edgePool.Size();) {
        Edge& edge = m_edgePool[e];
        if (edge.valid && (edge.length > 9 || (edge.length > 2 && edge.IsStrong()))) {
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

    PixelSlot& slot = m_pixelRing.Push();
    slot.Clear();
    for (int e = 1; e < m_edgePool.Size(); ++e) {
        Edge& edge = m_edgePool[e];
        EdgePixel* raw = edge.first;
        EdgePixel* firstCopy = nullptr;
        EdgePixel* lastCopy = nullptr;
        int copied = 0;
        int strong = 0;
        for (; raw != nullptr && copied < edge.length; ++copied) {
            // Receives at most the other slot's pixels: never full.
            EdgePixel* copy = slot.Push();
            EdgePixel* following = raw == edge.last ? nullptr : raw->next;
            *copy = *raw;
            copy->edge = &edge;
            copy->next = nullptr;
            if (lastCopy != nullptr) {
                lastCopy->next = copy;
            }
            raw->edge = &edge;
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
