#pragma once

// Hand-made depth and label maps through a real depth hub on the fake sensor
// (NAConversionsTestSupport.h), for the learned path's edge detector at
// QQVGA or QVGA. The hub takes a 320x240 frame; a QQVGA frame is painted at
// 160x120 and handed over with each pixel doubled, so that the hub's
// 160x120 level is exactly the painted one.

#include <gtest/gtest.h>

#include <algorithm>

#include "../NACommon/Edges/PaintedDepthHub.h"
#include "LearnedSkeleton/Edges_for_LBS.h"

namespace lbs_test {

class LbsFrame : public vela_test::PaintedFrame {
public:
    LbsFrame(int width, int height, uint16_t background) : PaintedFrame(width, height, background) {}

    // The label's box grown by one pixel and kept to columns and rows 1 ..
    // size - 1, as the estimator hands it over.
    Box2D<int> BoxOf(XnLabel label) const {
        const Box2D<int> box = LabelBounds(label, Box2D<int>(Width(), Height(), -1, -1));
        return Box2D<int>(std::max(box.min.x - 1, 1), std::max(box.min.y - 1, 1), std::min(box.max.x + 1, Width() - 1),
                          std::min(box.max.y + 1, Height() - 1));
    }
};

// A hub on the fake sensor with one level at the detector's resolution, and
// the detector on it.
class LbsHub : public vela_test::PaintedDepthHub {
public:
    explicit LbsHub(Resolution resolution, Tables tables = Tables::kLinear)
        : PaintedDepthHub(resolution, tables), m_detector(resolution) {
        // The detector takes the level's size from the hub's first frame.
        Feed(LbsFrame(g_nXRes[resolution], g_nYRes[resolution], 0));
        m_bReady = m_bConversions && m_detector.Initialize(&Hub());
    }
    bool Ready() const { return m_bReady; }

    void Run(const LbsFrame& frame, XnLabel user, int referenceDepth) {
        Feed(frame);
        m_detector.Update(frame.BoxOf(user), frame.Labels(), user, referenceDepth);
    }

    LBSEdges& Detector() { return m_detector; }

private:
    LBSEdges m_detector;
    bool m_bReady = false;
};

// What every Update leaves: each kept edge's pixels are consecutive records
// of the arranged slot, owned by the edge, and following next pointers from
// the first visits the same records. Returns the kept pixels' count.
inline int ExpectArrangedEdges(const LBSEdges& lbs) {
    int pixels = 0;
    const LBSEdges::PixelSlot& slot = lbs.m_pixelRing.GetCurrent();
    for (int e = 1; e < lbs.EdgeCount(); ++e) {
        const Edge& edge = lbs.GetEdge(e);
        EXPECT_TRUE(edge.valid) << e;
        EXPECT_GT(edge.length, 0) << e;
        if (edge.first == nullptr || edge.length <= 0) {
            continue;
        }
        EXPECT_EQ(edge.last - edge.first + 1, edge.length) << e;
        EXPECT_GE(edge.first, slot.Elements()) << e;
        EXPECT_LE(edge.last, slot.Elements() + slot.Size() - 1) << e;
        const EdgePixel* p = edge.first;
        int strong = 0;
        for (int i = 0; i < edge.length; ++i) {
            EXPECT_EQ(p, edge.first + i) << e << " " << i;
            EXPECT_EQ(p->edge, &edge) << e << " " << i;
            strong += p->strong ? 1 : 0;
            if (p != edge.first + i) {
                break;
            }
            p = p->next;
        }
        EXPECT_EQ(p, nullptr) << e;
        EXPECT_EQ(strong, edge.strongCount) << e;
        pixels += edge.length;
    }
    return pixels;
}

}  // namespace lbs_test
