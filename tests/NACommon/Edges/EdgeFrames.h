#pragma once

// Hand-made 160x120 frames through a real depth hub on the fake sensor
// (NAConversionsTestSupport.h: shift = depth / 5), for the edge detector.
// A frame is painted at 160x120 and handed to the hub at 320x240, each pixel
// doubled, so that the hub's 160x120 level is exactly the painted one.

#include <gtest/gtest.h>

#include "NACommon/Edges/EdgesOld.h"
#include "PaintedDepthHub.h"

namespace vela_test {

class EdgeFrame : public PaintedFrame {
public:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    explicit EdgeFrame(uint16_t background = 4000) : PaintedFrame(kWidth, kHeight, background) {}

    // The box of the label's pixels; empty without any.
    Box2D<int> BoxOf(XnLabel label) const {
        return LabelBounds(label, Box2D<int>(2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1));
    }
};

// A hub at 320x240 with its 160x120 level, and a detector on it.
class EdgeHub : public PaintedDepthHub {
public:
    explicit EdgeHub(Tables tables = Tables::kLinear) : PaintedDepthHub(QQVGA, tables), m_detector(QQVGA) {
        m_bReady = m_bConversions && m_detector.Initialize(&Hub());
    }
    bool Ready() const { return m_bReady; }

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

    EdgesOld& Detector() { return m_detector; }

private:
    EdgesOld m_detector;
    bool m_bReady = false;
};

}  // namespace vela_test
