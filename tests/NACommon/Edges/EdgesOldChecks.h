#pragma once

// What every result of the edge detector must hold, on hand-made and on
// rendered frames.

#include <gtest/gtest.h>

#include "NACommon/Edges/EdgesOld.h"

namespace vela_test {

// Right after splitting: every valid edge walks with its far side on one
// hand, s <= 0 for every triple of consecutive pixels.
inline void ExpectFarSidesOnOneHand(const EdgesOld& d) {
    for (int e = 1; e < d.m_edgePool.Size(); ++e) {
        const Edge& edge = d.m_edgePool[e];
        if (!edge.valid) {
            continue;
        }
        for (const EdgePixel* p = edge.first; p != edge.last && p->next != edge.last; p = p->next) {
            const EdgePixel* c = p->next;
            const EdgePixel* q = c->next;
            const int s = (q->position.x - p->position.x) * c->farSideY + (p->position.y - q->position.y) * c->farSideX;
            ASSERT_LE(s, 0) << "edge " << e << " at " << c->position.x << "," << c->position.y;
        }
    }
}

// After the stages: kept edges valid, long enough for their class (unless
// a pool ran full and cut one short), arranged and contiguous in the
// arranged slot, their pixels pointing at them and reached from the raw
// pixel at their position; a raw pixel whose next is not its copy (the
// last pixel of a dropped edge, or one of an edge dropped earlier, keeps
// its old chain link) leads to no segment; segments within their pool,
// owning their runs but the last pixel, chained along one edge.
inline void ExpectConsistent(const EdgesOld& d) {
    const auto& slot = d.m_pixelSlots.GetCurrent();
    const EdgePixel* begin = slot.Elements();
    const EdgePixel* end = begin + slot.Size();
    int pixels = 0;
    for (int e = 1; e < d.m_edgePool.Size(); ++e) {
        const Edge& edge = d.m_edgePool[e];
        ASSERT_TRUE(edge.valid) << e;
        ASSERT_GE(edge.length, 3) << e;
        if (!d.m_bPoolsFull) {
            EXPECT_TRUE(edge.length > 9 || edge.IsStrong()) << e;
        }
        ASSERT_EQ(edge.last - edge.first + 1, edge.length) << e;
        ASSERT_TRUE(edge.first >= begin && edge.last < end) << e;
        int strong = 0;
        for (const EdgePixel* p = edge.first; p <= edge.last; ++p) {
            ASSERT_EQ(p->edge, &edge);
            ASSERT_EQ(p->next, nullptr);
            ASSERT_EQ(d.m_pixelMap(p->position.y, p->position.x)->next, p);
            strong += p->strong ? 1 : 0;
            if (p->segment != nullptr) {
                ASSERT_TRUE(p->segment >= d.m_segmentPool.Elements() && p->segment < d.m_pSegmentsEnd);
                ASSERT_EQ(p->segment->edge, &edge);
            }
        }
        EXPECT_EQ(strong, edge.strongCount) << e;
        pixels += edge.length;
    }
    EXPECT_EQ(pixels, slot.Size());
    for (int y = d.m_nMinY; y <= d.m_nMaxY; ++y) {
        for (int x = d.m_nMinX; x <= d.m_nMaxX; ++x) {
            const EdgePixel* raw = d.m_pixelMap(y, x);
            if (raw == nullptr || raw->next == nullptr) {
                continue;
            }
            if (raw->next >= begin && raw->next < end) {
                EXPECT_EQ(raw->next->position, raw->position);
            } else {
                EXPECT_EQ(raw->next->segment, nullptr) << x << "," << y;
            }
        }
    }
    for (const StraightSegment* s = d.m_segmentPool.Elements(); s < d.m_pSegmentsEnd; ++s) {
        EXPECT_EQ(s->id, s - d.m_segmentPool.Elements());
        ASSERT_NE(s->edge, nullptr);
        ASSERT_EQ(s->endPixelCount, 2);
        ASSERT_TRUE(s->endPixels[0] >= s->edge->first && s->endPixels[1] <= s->edge->last &&
                    s->endPixels[0] <= s->endPixels[1]);
        for (const EdgePixel* p = s->endPixels[0]; p < s->endPixels[1]; ++p) {
            ASSERT_EQ(p->segment, s);
        }
        if (s->previous != nullptr) {
            EXPECT_EQ(s->previous->next, s);
            EXPECT_EQ(s->previous->edge, s->edge);
        }
    }
}

}  // namespace vela_test
