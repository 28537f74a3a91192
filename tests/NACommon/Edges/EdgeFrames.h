#pragma once

// Hand-made 160x120 frames through a real depth hub on the fake sensor
// (NAConversionsTestSupport.h: shift = depth / 5), for the edge detector.
// A frame is painted at 160x120 and handed to the hub at 320x240, each pixel
// doubled, so that the hub's 160x120 level is exactly the painted one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "../NAConversionsTestSupport.h"
#include "NACommon/Edges/EdgesOld.h"
#include "NACommon/NACommonData.h"

namespace vela_test {

class EdgeFrame {
public:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    explicit EdgeFrame(uint16_t background = 4000) : m_depth(kWidth * kHeight, background) {
        m_labels.AllocateData(kWidth, kHeight);
        ClearLabels();
    }

    // Paints the inclusive rectangle with a depth and, when label is not 0,
    // the label.
    void Paint(int x0, int y0, int x1, int y1, uint16_t depth, XnLabel label) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                m_depth[y * kWidth + x] = depth;
                if (label != 0) {
                    m_labels.WritableData()[y * kWidth + x] = label;
                }
            }
        }
    }
    void SetDepth(int x, int y, uint16_t depth) { m_depth[y * kWidth + x] = depth; }
    void SetLabel(int x, int y, XnLabel label) { m_labels.WritableData()[y * kWidth + x] = label; }
    void ClearLabels() { std::fill(m_labels.WritableData(), m_labels.WritableData() + kWidth * kHeight, 0); }
    uint16_t Depth(int x, int y) const { return m_depth[y * kWidth + x]; }
    const std::vector<uint16_t>& Depths() const { return m_depth; }
    const xn::SceneMetaData& Labels() const { return m_labels; }
    // The box of the label's pixels; empty without any.
    Box2D<int> BoxOf(XnLabel label) const {
        Box2D<int> box(2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (m_labels.Data()[y * kWidth + x] == label) {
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
    std::vector<uint16_t> m_depth;
    xn::SceneMetaData m_labels;
};

// A hub at 320x240 with its 160x120 level, and a detector on it.
class EdgeHub {
public:
    // The hub's own Initialize copies the depth node, and a copy of the fake
    // node belongs to no device family; so the conversions are made on the
    // fake node itself and the histories are prepared here as Initialize
    // prepares them.
    // The fake sensor's tables are linear (shift = depth / 5) while its
    // closed forms, which give the world points of shifts, are not; tests of
    // world geometry ask for tables made from the closed forms instead.
    enum class Tables { kLinear, kTransitionAt5000, kClosedForm };

    explicit EdgeHub(Tables tables = Tables::kLinear) : m_detector(QQVGA) {
        if (tables == Tables::kTransitionAt5000) {
            m_sensor.UseTransitionAt5000();
        }
        m_bReady = m_hub.InitConversions(m_sensor.m_node, QVGA);
        if (m_bReady && tables == Tables::kClosedForm) {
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
        m_hub.m_depthResolution = QQVGA;
        m_hub.m_shiftResolution = QQVGA;
        PrepareHistory(m_hub.m_depthPyramids);
        PrepareHistory(m_hub.m_shiftPyramids);
        m_bReady = m_bReady && m_detector.Initialize(&m_hub);
        m_input.AllocateData(320, 240);
    }
    bool Ready() const { return m_bReady; }

    // Hands the frame to the hub as the next frame.
    void Feed(const EdgeFrame& frame) {
        XnDepthPixel* out = m_input.WritableData();
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                out[y * 320 + x] = frame.Depth(x / 2, y / 2);
            }
        }
        m_input.FrameID() = ++m_nFrame;
        m_hub.UpdateByDepth(m_input);
        m_hub.SetImageBorders(QVGA);
    }
    // Feeds the frame and updates the detector for the user with the
    // label's box.
    void Run(const EdgeFrame& frame, XnLabel user, int referenceDepth) {
        Feed(frame);
        m_detector.Update(frame.BoxOf(user), frame.Labels(), user, referenceDepth);
    }

    // Feeds the frame and runs the detector up to edge building, so that the
    // edges are seen as built.
    void Build(const EdgeFrame& frame, XnLabel user, int referenceDepth) {
        Feed(frame);
        if (m_detector.Prepare(frame.BoxOf(user), frame.Labels(), user, referenceDepth)) {
            m_detector.ComputeThresholds();
            m_detector.ComputeDerivatives();
            m_detector.NonMaximumSuppression();
            m_detector.BuildEdges();
        }
    }

    NACommonData& Hub() { return m_hub; }
    EdgesOld& Detector() { return m_detector; }
    FakeSensor& Sensor() { return m_sensor; }

private:
    template <typename P>
    void PrepareHistory(CyclicBuffer<P, 3>& history) {
        history.Clear();
        for (int i = 0; i < 3; ++i) {
            P& pyramid = history.Push();
            pyramid.m_inputResolution = QQVGA;
            pyramid.m_pOwner = &m_hub;
            pyramid.ResetMapExist();
            pyramid.InitializeInputLevel();
            pyramid.m_bFilled[QQVGA] = true;
        }
    }

    FakeSensor m_sensor;
    NACommonData m_hub;
    EdgesOld m_detector;
    xn::DepthMetaData m_input;
    int m_nFrame = 0;
    bool m_bReady = false;
};

}  // namespace vela_test
