#pragma once

// Hand-made depth and label maps through a real depth hub on the fake sensor
// (NAConversionsTestSupport.h), for the learned path's edge detector at
// QQVGA or QVGA. The hub takes a 320x240 frame; a QQVGA frame is painted at
// 160x120 and handed over with each pixel doubled, so that the hub's
// 160x120 level is exactly the painted one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "../NACommon/NAConversionsTestSupport.h"
#include "LearnedSkeleton/Edges_for_LBS.h"
#include "NACommon/NACommonData.h"

namespace lbs_test {

class LbsFrame {
public:
    LbsFrame(int width, int height, uint16_t background)
        : m_nWidth(width), m_nHeight(height), m_depth(width * height, background) {
        m_labels.AllocateData(width, height);
        std::fill(m_labels.WritableData(), m_labels.WritableData() + width * height, 0);
    }

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    // The inclusive rectangle gets the depth and, unless 0, the label.
    void Paint(int x0, int y0, int x1, int y1, uint16_t depth, XnLabel label) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                m_depth[y * m_nWidth + x] = depth;
                if (label != 0) {
                    m_labels.WritableData()[y * m_nWidth + x] = label;
                }
            }
        }
    }
    void SetDepth(int x, int y, uint16_t depth) { m_depth[y * m_nWidth + x] = depth; }
    void SetLabel(int x, int y, XnLabel label) { m_labels.WritableData()[y * m_nWidth + x] = label; }
    uint16_t Depth(int x, int y) const { return m_depth[y * m_nWidth + x]; }
    XnLabel Label(int x, int y) const { return m_labels.Data()[y * m_nWidth + x]; }
    const xn::SceneMetaData& Labels() const { return m_labels; }
    // The label's box grown by one pixel and kept to columns and rows 1 ..
    // size - 1, as the estimator hands it over.
    Box2D<int> BoxOf(XnLabel label) const {
        Box2D<int> box(m_nWidth, m_nHeight, -1, -1);
        for (int y = 0; y < m_nHeight; ++y) {
            for (int x = 0; x < m_nWidth; ++x) {
                if (Label(x, y) == label) {
                    box.min.x = std::min(box.min.x, x);
                    box.min.y = std::min(box.min.y, y);
                    box.max.x = std::max(box.max.x, x);
                    box.max.y = std::max(box.max.y, y);
                }
            }
        }
        return Box2D<int>(std::max(box.min.x - 1, 1), std::max(box.min.y - 1, 1), std::min(box.max.x + 1, m_nWidth - 1),
                          std::min(box.max.y + 1, m_nHeight - 1));
    }

private:
    int m_nWidth;
    int m_nHeight;
    std::vector<uint16_t> m_depth;
    xn::SceneMetaData m_labels;
};

// A hub on the fake sensor with one level at the detector's resolution, and
// the detector on it. The hub's own Initialize copies the depth node, and a
// copy of the fake node belongs to no device family; so the conversions are
// made on the fake node itself and the level's histories are prepared here
// as Initialize prepares them.
class LbsHub {
public:
    enum class Tables { kLinear, kTransitionAt5000 };

    explicit LbsHub(Resolution resolution, Tables tables = Tables::kLinear)
        : m_resolution(resolution), m_detector(resolution) {
        if (tables == Tables::kTransitionAt5000) {
            m_sensor.UseTransitionAt5000();
        }
        m_bReady = m_hub.InitConversions(m_sensor.m_node, QVGA);
        m_hub.m_nativeDepthResolution = QVGA;
        m_hub.m_depthResolution = resolution;
        m_hub.m_shiftResolution = resolution;
        PrepareHistory(m_hub.m_depthPyramids);
        PrepareHistory(m_hub.m_shiftPyramids);
        m_input.AllocateData(320, 240);
        // The detector takes the level's size from the hub's first frame.
        Feed(LbsFrame(g_nXRes[resolution], g_nYRes[resolution], 0));
        m_bReady = m_bReady && m_detector.Initialize(&m_hub);
    }
    bool Ready() const { return m_bReady; }

    void Feed(const LbsFrame& frame) {
        const int factor = 320 / frame.Width();
        XnDepthPixel* out = m_input.WritableData();
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                out[y * 320 + x] = frame.Depth(x / factor, y / factor);
            }
        }
        m_input.FrameID() = ++m_nFrame;
        m_hub.UpdateByDepth(m_input);
        m_hub.SetImageBorders(QVGA);
    }
    void Run(const LbsFrame& frame, XnLabel user, int referenceDepth) {
        Feed(frame);
        m_detector.Update(frame.BoxOf(user), frame.Labels(), user, referenceDepth);
    }

    NACommonData& Hub() { return m_hub; }
    LBSEdges& Detector() { return m_detector; }

private:
    template <typename P>
    void PrepareHistory(CyclicBuffer<P, 3>& history) {
        history.Clear();
        for (int i = 0; i < 3; ++i) {
            P& pyramid = history.Push();
            pyramid.m_inputResolution = m_resolution;
            pyramid.m_pOwner = &m_hub;
            pyramid.ResetMapExist();
            pyramid.InitializeInputLevel();
            pyramid.m_bFilled[m_resolution] = true;
        }
    }

    Resolution m_resolution;
    vela_test::FakeSensor m_sensor;
    NACommonData m_hub;
    LBSEdges m_detector;
    xn::DepthMetaData m_input;
    int m_nFrame = 0;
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
