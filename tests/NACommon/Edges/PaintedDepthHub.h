#pragma once

// Hand-made depth and label maps through a real depth hub on the fake sensor
// (NAConversionsTestSupport.h: shift = depth / 5), for the per-user edge
// detectors. The hub takes a 320x240 frame; a frame painted at a smaller
// level is handed over with each pixel repeated, so that the hub's level is
// exactly the painted one.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "../NAConversionsTestSupport.h"
#include "NACommon/NACommonData.h"

namespace vela_test {

class PaintedFrame {
public:
    PaintedFrame(int width, int height, uint16_t background)
        : m_nWidth(width), m_nHeight(height), m_depth(width * height, background) {
        m_labels.AllocateData(width, height);
        ClearLabels();
    }

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    // Paints the inclusive rectangle with a depth and, when label is not 0,
    // the label.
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
    void ClearLabels() { std::fill(m_labels.WritableData(), m_labels.WritableData() + m_nWidth * m_nHeight, 0); }
    uint16_t Depth(int x, int y) const { return m_depth[y * m_nWidth + x]; }
    XnLabel Label(int x, int y) const { return m_labels.Data()[y * m_nWidth + x]; }
    const std::vector<uint16_t>& Depths() const { return m_depth; }
    const xn::SceneMetaData& Labels() const { return m_labels; }
    // The bounds of the label's pixels, from `empty` on (a box no pixel
    // widens stays as given).
    Box2D<int> LabelBounds(XnLabel label, Box2D<int> empty) const {
        Box2D<int> box = empty;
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
        return box;
    }

private:
    int m_nWidth;
    int m_nHeight;
    std::vector<uint16_t> m_depth;
    xn::SceneMetaData m_labels;
};

// A hub at 320x240 with one level at the detector's resolution. The hub's
// own Initialize copies the depth node, and a copy of the fake node belongs
// to no device family; so the conversions are made on the fake node itself
// and the level's histories are prepared here as Initialize prepares them.
class PaintedDepthHub {
public:
    // The fake sensor's tables are linear (shift = depth / 5) while its
    // closed forms, which give the world points of shifts, are not; tests of
    // world geometry ask for tables made from the closed forms instead.
    enum class Tables { kLinear, kTransitionAt5000, kClosedForm };

    PaintedDepthHub(Resolution resolution, Tables tables) : m_resolution(resolution) {
        if (tables == Tables::kTransitionAt5000) {
            m_sensor.UseTransitionAt5000();
        }
        m_bConversions = m_hub.InitConversions(m_sensor.m_node, QVGA);
        if (m_bConversions && tables == Tables::kClosedForm) {
            for (uint32_t d = 1; d < m_hub.m_nDepthTableCapacity; ++d) {
                const float shift = std::nearbyint(m_hub.DepthToShift(static_cast<float>(d)));
                m_hub.m_pDepthToShift[d] = static_cast<uint16_t>(std::min(shift, 65535.0f));
            }
            for (uint64_t shift = 1; shift < m_hub.m_nShiftTableSize; ++shift) {
                const float depth = std::nearbyint(m_hub.ShiftToDepth(static_cast<float>(shift)));
                m_hub.m_pShiftToDepth[shift] = static_cast<uint16_t>(std::min(depth, 65535.0f));
            }
        }
        m_hub.m_nativeDepthResolution = QVGA;
        m_hub.m_depthResolution = resolution;
        m_hub.m_shiftResolution = resolution;
        PrepareHistory(m_hub.m_depthPyramids);
        PrepareHistory(m_hub.m_shiftPyramids);
        m_input.AllocateData(320, 240);
    }

    // Hands the frame to the hub as the next frame.
    void Feed(const PaintedFrame& frame) {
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

    NACommonData& Hub() { return m_hub; }
    FakeSensor& Sensor() { return m_sensor; }

protected:
    bool m_bConversions = false;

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
    FakeSensor m_sensor;
    NACommonData m_hub;
    xn::DepthMetaData m_input;
    int m_nFrame = 0;
};

}  // namespace vela_test
