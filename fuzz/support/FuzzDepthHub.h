#pragma once

// A depth hub for the scene-analysis harnesses: the conversions of a fixed
// sensor (a 320x240 stream with the synthetic camera's parameters and a
// table shift = 1090 - 325000 / depth from 400 to 10000 mm, served through
// the adapter's calls while the hub is built) and depth and shift maps at
// 320x240, fed by NextFrame with frames of a wall, with or without a box
// before it. The hub is given a depth node of the sensor's family (a node
// copied without a device has none).

#include <cstdint>
#include <vector>

#include "NACommon/NACommonData.h"
#include "ServedProperties.h"
#include "XnAdapter/XnDepthMetaData.h"
#include "XnAdapter/XnNodes.h"

namespace vela_fuzz {

class FuzzDepthHub {
public:
    FuzzDepthHub() {
        using P = ServedProperties;
        P::Table().clear();
        P::Serve(kZPD, uint64_t{120});
        P::Serve(kZPPS, 0.1042);
        P::Serve(kLDDIS, 7.5);
        P::Serve(kMaxShift, uint64_t{2047});
        P::Serve(kConstShift, uint64_t{200});
        P::Serve(kParamCoeff, uint64_t{4});
        P::Serve(kShiftScale, uint64_t{10});
        P::Serve(ONI_STREAM_PROPERTY_MAX_VALUE, int32_t{10000});
        P::Serve(ONI_STREAM_PROPERTY_HORIZONTAL_FOV, 1.0226f);
        P::Serve(ONI_STREAM_PROPERTY_VERTICAL_FOV, 0.7966f);
        P::Serve(ONI_STREAM_PROPERTY_VIDEO_MODE, OniVideoMode{ONI_PIXEL_FORMAT_DEPTH_1_MM, 320, 240, 30});
        std::vector<uint16_t> shiftToDepth(2048, 0);
        std::vector<uint16_t> depthToShift(10001, 0);
        for (int s = 277; s < 1058; ++s) shiftToDepth[s] = static_cast<uint16_t>(325000 / (1090 - s));
        for (int d = 400; d <= 10000; ++d) depthToShift[d] = static_cast<uint16_t>(1090 - 325000 / d);
        const auto bytes = [](const std::vector<uint16_t>& table) {
            return reinterpret_cast<const uint8_t*>(table.data());
        };
        P::ServeBytes(kS2D, bytes(shiftToDepth), bytes(shiftToDepth) + 2 * shiftToDepth.size());
        P::ServeBytes(kD2S, bytes(depthToShift), bytes(depthToShift) + 2 * depthToShift.size());
        const xn::OniCalls previous = xn::SetOniCalls(P::Calls());
        m_node.SetDeviceFamilies("KV4410");
        m_node.SetStream(reinterpret_cast<OniStreamHandle>(&m_token));
        if (m_hub.InitConversions(m_node, QVGA)) {
            m_hub.m_pDepthGenerator = new xn::DepthGenerator(m_node);
            m_hub.m_pDepthGenerator->SetDeviceFamilies("KV4410");
            NACommonData::Configuration maps;
            maps.pDepthGenerator = &m_node;
            maps.depthResolution = maps.shiftResolution = maps.hybridResolution = QVGA;
            m_ready = m_hub.Initialize(maps) && m_hub.m_shiftResolution == QVGA;
        }
        xn::SetOniCalls(previous);
        m_depth.AllocateData(320, 240);
    }
    ~FuzzDepthHub() { m_node.SetStream(nullptr); }
    FuzzDepthHub(const FuzzDepthHub&) = delete;
    FuzzDepthHub& operator=(const FuzzDepthHub&) = delete;

    // Whether the hub has its conversions.
    bool Ready() const { return m_ready; }
    // The next frame is the first again; the maps and their history keep
    // the frames shown last.
    void Rewind() { m_frame = 0; }
    NACommonData& Hub() { return m_hub; }

    // The next frame: a wall at depth mm, with a box at half that depth in
    // the lower third when box is set.
    void NextFrame(uint16_t depth, bool box) {
        uint16_t* pixels = m_depth.WritableData();
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                const bool inBox = box && y > 160 && x > 100 && x < 220;
                pixels[y * 320 + x] = inBox ? static_cast<uint16_t>(depth / 2) : depth;
            }
        }
        ++m_frame;
        m_depth.FrameID() = m_frame;
        m_depth.Timestamp() = static_cast<XnUInt64>(m_frame) * 33333;
        m_hub.UpdateByDepth(m_depth);
    }

private:
    char m_token = 0;
    xn::DepthGenerator m_node;
    NACommonData m_hub;
    bool m_ready = false;
    xn::DepthMetaData m_depth;
    XnUInt32 m_frame = 0;
};

}  // namespace vela_fuzz
