#pragma once

// A synthetic depth camera: one depth sensor, named like a first-family
// device ("KV4410") so that the system reads its sensor parameters, and
// without playback properties or the seek command, so that it does not look
// like a recording.

#include <Driver/OniDriverAPI.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "SyntheticCamera/DeviceUri.h"
#include "SyntheticCamera/FrameSource.h"
#include "SyntheticCamera/SyntheticStream.h"

namespace vela::synthetic {

constexpr const char* kDeviceName = "KV4410";
constexpr const char* kDeviceVendor = "Vela";

class SyntheticDevice : public oni::driver::DeviceBase {
public:
    // `onFailure` is called when the source cannot produce a frame; the
    // stream has ended then.
    SyntheticDevice(const DeviceConfig& config, std::unique_ptr<FrameSource> source,
                    oni::driver::DriverServices& services, FailureCallback onFailure);
    ~SyntheticDevice() override;

    OniStatus getSensorInfoList(OniSensorInfo** pSensorInfos, int* numSensors) override;
    oni::driver::StreamBase* createStream(OniSensorType sensorType) override;
    void destroyStream(oni::driver::StreamBase* pStream) override;
    OniStatus tryManualTrigger() override;
    // Only the recent renderings of RecentFrames.h.
    OniStatus getProperty(int propertyId, void* data, int* pDataSize) override;
    OniBool isPropertySupported(int propertyId) override;

    // The depth modes offered: 320x240 and 640x480 for scenes (the images'
    // own size for a folder), plus the mode the URI asked for.
    const std::vector<OniVideoMode>& Modes() const { return m_modes; }

private:
    DeviceConfig m_config;
    std::unique_ptr<FrameSource> m_source;
    oni::driver::DriverServices& m_services;
    FailureCallback m_onFailure;
    std::vector<OniVideoMode> m_modes;
    OniVideoMode m_initialMode;
    OniSensorInfo m_sensorInfo;

    std::mutex m_sourceLock;
    std::atomic<int> m_frameCounter{0};
    std::mutex m_streamLock;  // guards m_pStream and m_nTriggersRunning
    SyntheticStream* m_pStream = nullptr;
    int m_nTriggersRunning = 0;  // triggers raising a frame without the lock
    std::condition_variable m_triggersDone;
};

}  // namespace vela::synthetic
