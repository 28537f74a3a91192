#include "SyntheticCamera/SyntheticDevice.h"

#include <cxxabi.h>

#include "SyntheticCamera/RecentFrames.h"
#include "SyntheticCamera/SyntheticStream.h"

namespace vela::synthetic {

namespace {

constexpr int kFps = 30;

void AddMode(std::vector<OniVideoMode>& modes, const OniVideoMode& mode) {
    for (const OniVideoMode& m : modes) {
        if (m.pixelFormat == mode.pixelFormat && m.resolutionX == mode.resolutionX &&
            m.resolutionY == mode.resolutionY && m.fps == mode.fps) {
            return;
        }
    }
    modes.push_back(mode);
}

}  // namespace

SyntheticDevice::SyntheticDevice(const DeviceConfig& config, std::unique_ptr<FrameSource> source,
                                 oni::driver::DriverServices& services,
                                 FailureCallback onFailure)
    : m_config(config), m_source(std::move(source)), m_services(services), m_onFailure(std::move(onFailure)) {
    if (config.kind == SourceKind::Images) {
        AddMode(m_modes, {ONI_PIXEL_FORMAT_DEPTH_1_MM, m_source->NativeWidth(), m_source->NativeHeight(), kFps});
    } else {
        AddMode(m_modes, {ONI_PIXEL_FORMAT_DEPTH_1_MM, 320, 240, kFps});
        AddMode(m_modes, {ONI_PIXEL_FORMAT_DEPTH_1_MM, 640, 480, kFps});
    }
    const int width = config.nWidth > 0 ? config.nWidth : m_source->NativeWidth();
    const int height = config.nHeight > 0 ? config.nHeight : m_source->NativeHeight();
    m_initialMode = {static_cast<OniPixelFormat>(config.nPixelFormat), width, height, kFps};
    AddMode(m_modes, m_initialMode);

    m_sensorInfo.sensorType = ONI_SENSOR_DEPTH;
    m_sensorInfo.numSupportedVideoModes = static_cast<int>(m_modes.size());
    m_sensorInfo.pSupportedVideoModes = m_modes.data();
}

SyntheticDevice::~SyntheticDevice() {
    std::unique_lock<std::mutex> lock(m_streamLock);
    m_triggersDone.wait(lock, [this] { return m_nTriggersRunning == 0; });
    delete m_pStream;
    m_pStream = nullptr;
}

OniStatus SyntheticDevice::getSensorInfoList(OniSensorInfo** pSensorInfos, int* numSensors) {
    *pSensorInfos = &m_sensorInfo;
    *numSensors = 1;
    return ONI_STATUS_OK;
}

oni::driver::StreamBase* SyntheticDevice::createStream(OniSensorType sensorType) {
    if (sensorType != ONI_SENSOR_DEPTH) {
        m_services.errorLoggerAppend("synthetic camera: only a depth sensor");
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_streamLock);
    if (m_pStream != nullptr) {
        // OpenNI2 shares one driver stream among all streams of a sensor.
        m_services.errorLoggerAppend("synthetic camera: the depth stream exists already");
        return nullptr;
    }
    const bool mirror = m_config.nMirror >= 0 ? m_config.nMirror != 0 : m_source->DefaultMirror();
    m_pStream = new SyntheticStream(*m_source, m_sourceLock, m_frameCounter, m_modes, m_initialMode, m_config,
                                    mirror, m_services, m_onFailure);
    return m_pStream;
}

void SyntheticDevice::destroyStream(oni::driver::StreamBase* pStream) {
    std::unique_lock<std::mutex> lock(m_streamLock);
    m_triggersDone.wait(lock, [this] { return m_nTriggersRunning == 0; });
    if (pStream != nullptr && pStream == m_pStream) {
        delete m_pStream;
        m_pStream = nullptr;
    }
}

// The frame is raised without the lock held: a listener may call back into
// the stream (read it, stop it) while it is told of the frame. The stream
// stays alive meanwhile, since destroying it waits for running triggers.
OniStatus SyntheticDevice::tryManualTrigger() {
    SyntheticStream* pStream = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        pStream = m_pStream;
        if (pStream == nullptr) return ONI_STATUS_OK;
        ++m_nTriggersRunning;
    }
    // Counted down on every way out: the reading thread may be cancelled
    // while it makes the frame (OpenNI2 cancels a stream's thread that
    // outlives its stream by 2 s, and an application's listener may read
    // there), and a count left up would keep the stream's destruction and
    // the device's close waiting for ever.
    struct Running {
        SyntheticDevice& device;
        ~Running() {
            {
                std::lock_guard<std::mutex> lock(device.m_streamLock);
                --device.m_nTriggersRunning;
            }
            device.m_triggersDone.notify_all();
        }
    } running{*this};
    // Nothing may leave the driver through OpenNI2's C code: a frame that
    // cannot be made (its memory, say) is simply not raised. A cancellation
    // goes on, as the C library requires: caught for good, it would end the
    // process.
    try {
        pStream->OnTriggerRequest();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

OniStatus SyntheticDevice::getProperty(int propertyId, void* data, int* pDataSize) {
    if (propertyId != kRecentFrameProperty) return DeviceBase::getProperty(propertyId, data, pDataSize);
    if (data == nullptr || pDataSize == nullptr || *pDataSize != static_cast<int>(sizeof(RecentFrameRequest))) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    RecentFrameRequest& request = *static_cast<RecentFrameRequest*>(data);
    if (request.pSettings == nullptr || request.pFrame == nullptr) return ONI_STATUS_BAD_PARAMETER;
    std::lock_guard<std::mutex> lock(m_sourceLock);
    request.bFound = m_source->RecentFrame(request.nIndex, *request.pSettings, *request.pFrame);
    return ONI_STATUS_OK;
}

OniBool SyntheticDevice::isPropertySupported(int propertyId) { return propertyId == kRecentFrameProperty; }

}  // namespace vela::synthetic
