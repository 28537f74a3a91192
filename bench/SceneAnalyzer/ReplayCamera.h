#pragma once

// The synthetic camera's default scene at 320x240 (a person walks into the
// room and stands), bound to a depth node, with a run of its frames held
// and replayed as a live camera delivers them: every replayed frame gets
// the next frame index and a time stamp 33,333 us after the previous one.

#include <OniCAPI.h>

#include <string>
#include <vector>

#include "XnAdapter/XnNodeRegistry.h"
#include "XnAdapter/XnNodes.h"
#include "XnAdapter/XnOniCalls.h"

namespace vela_bench {

// Frames of the person standing, after the walk into the room.
constexpr int kSkippedFrames = 120;
constexpr int kReplayedFrames = 30;

// The synthetic camera's default scene at 320x240 (or any device URI, a
// recording's path among them), bound to a depth node, with a run of its
// frames held for replay after `skipped` frames of the walk.
class Camera {
public:
    explicit Camera(const std::string& uri = "synthetic://default?resolution=320x240", int skipped = kSkippedFrames,
                    int replayed = kReplayedFrames)
        : m_replayed(replayed) {
        if (oniInitialize(ONI_API_VERSION) != ONI_STATUS_OK) {
            return;
        }
        m_initialized = true;
        if (oniDeviceOpen(uri.c_str(), &m_device) != ONI_STATUS_OK) {
            m_device = nullptr;
            return;
        }
        // A recording plays one frame per read, not in real time.
        float speed = -1.0f;
        oniDeviceSetProperty(m_device, ONI_DEVICE_PROPERTY_PLAYBACK_SPEED, &speed, sizeof(speed));
        if (oniDeviceCreateStream(m_device, ONI_SENSOR_DEPTH, &m_stream) != ONI_STATUS_OK ||
            oniStreamStart(m_stream) != ONI_STATUS_OK) {
            return;
        }
        m_node.SetDevice(m_device);
        m_node.SetStream(m_stream);
        for (int i = 0; i < skipped + replayed; ++i) {
            OniFrame* frame = nullptr;
            if (oniStreamReadFrame(m_stream, &frame) != ONI_STATUS_OK) {
                return;
            }
            (i < skipped ? m_walk : m_frames).push_back(frame);
            if (i >= skipped) {
                m_sceneFrames.push_back(frame->frameIndex - 1);
            }
        }
    }
    ~Camera() {
        m_node.UpdateFrame(nullptr);
        m_node.SetStream(nullptr);
        for (OniFrame* frame : m_walk) {
            oniFrameRelease(frame);
        }
        for (OniFrame* frame : m_frames) {
            oniFrameRelease(frame);
        }
        if (m_stream != nullptr) {
            oniStreamStop(m_stream);
            oniStreamDestroy(m_stream);
        }
        if (m_device != nullptr) {
            oniDeviceClose(m_device);
        }
        if (m_initialized) {
            oniShutdown();
        }
    }
    bool Ready() const { return m_replayed > 0 && m_frames.size() == static_cast<size_t>(m_replayed); }
    // The held frames' count, and the scene frame each shows (the camera's
    // frame index less one, as delivered before replay renumbered it).
    int Replayed() const { return m_replayed; }
    int SceneFrame(int replayed) const { return m_sceneFrames.at(static_cast<size_t>(replayed)); }
    xn::DepthGenerator& Node() { return m_node; }
    // Hands the frames of the walk into the room to the node, as live
    // frames before the replayed ones.
    template <class Analyzer>
    void Walk(Analyzer& analyzer) {
        for (OniFrame* frame : m_walk) {
            Deliver(frame);
            analyzer.Update(nullptr, 1);
        }
    }
    // Hands the next replayed frame to the node as the next live frame.
    void Next() {
        OniFrame* frame = m_frames[m_next];
        m_next = (m_next + 1) % m_frames.size();
        Deliver(frame);
    }

private:
    void Deliver(OniFrame* frame) {
        // Indices and times go on from the first delivered frame, walk or
        // not.
        frame->frameIndex = ++m_index;
        frame->timestamp = static_cast<uint64_t>(m_index - 1) * 33333;
        xn::UpdateFrameToAll(m_node, frame);
    }

    bool m_initialized = false;
    OniDeviceHandle m_device = nullptr;
    OniStreamHandle m_stream = nullptr;
    xn::DepthGenerator m_node;
    std::vector<OniFrame*> m_walk;
    std::vector<OniFrame*> m_frames;
    std::vector<int> m_sceneFrames;
    int m_replayed;
    size_t m_next = 0;
    int m_index = 0;
};

}  // namespace vela_bench
