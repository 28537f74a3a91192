#pragma once

// The hand-made 160x120 frames of EdgeFrames.h through a hub that also makes
// the hybrid map at 160x120, for the chain-code detectors.

#include <memory>

#include "EdgeFrames.h"
#include "NACommon/Edges/Edges.h"

namespace vela_test {

class HybridHub {
public:
    // fill: whether the hybrid pyramid is prepared as the hub's Initialize
    // prepares it (else it never becomes up to date).
    explicit HybridHub(bool prepare = true) : m_hub(new EdgeHub(EdgeHub::Tables::kLinear)) {
        NACommonData& hub = m_hub->Hub();
        hub.m_hybridResolution = QQVGA;
        if (prepare) {
            hub.m_hybridPyramid.m_inputResolution = QQVGA;
            hub.m_hybridPyramid.m_pOwner = &hub;
            hub.m_hybridPyramid.ResetMapExist();
            hub.m_hybridPyramid.InitializeInputLevel();
            hub.m_hybridPyramid.m_bFilled[QQVGA] = true;
        }
    }
    bool Ready() const { return m_hub->Ready(); }
    void Feed(const EdgeFrame& frame) { m_hub->Feed(frame); }
    NACommonData& Hub() { return m_hub->Hub(); }
    FakeSensor& Sensor() { return m_hub->Sensor(); }
    unsigned short Hybrid(int x, int y) { return Hub().HybridMap(QQVGA).Data()[y * 160 + x]; }

private:
    std::unique_ptr<EdgeHub> m_hub;
};

// A QQVGA detector on its own hybrid hub.
class ChainEdges {
public:
    explicit ChainEdges(int suppressionMethod = 0, int derivativeMethod = 2) : m_edges(QQVGA) {
        EdgesConfiguration config(QQVGA);
        config.suppressionMethod = suppressionMethod;
        config.derivativeMethod = derivativeMethod;
        m_bReady = m_hub.Ready() && m_edges.Initialize(&m_hub.Hub(), config);
    }
    bool Ready() const { return m_bReady; }
    // Feeds the frame and updates on the box (x, y inclusive) with the
    // depth range near..far.
    void Run(const EdgeFrame& frame, int x0, int y0, int x1, int y1, int near, int far) {
        m_hub.Feed(frame);
        m_edges.Update(Box3D<int>(Vector3D<int>(x0, y0, near), Vector3D<int>(x1, y1, far)));
    }
    Edges& Detector() { return m_edges; }
    HybridHub& Hub() { return m_hub; }

private:
    HybridHub m_hub;
    Edges m_edges;
    bool m_bReady = false;
};

}  // namespace vela_test
