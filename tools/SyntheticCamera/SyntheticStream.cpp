/*
 * Serves the synthetic camera's depth stream to OpenNI2. Frames come from ProduceFrame, which is
 * called either by OnTriggerRequest on the caller's thread or by RunPacing on the stream's own
 * thread. It copies the current mode, cropping and mirroring under m_stateLock, renders the full
 * image under the device's source lock, and crops and converts the image into a frame from the
 * driver services. Property reads and writes share the same m_state. The calibration is fixed once
 * at construction by ServedCalibration, and it is what both getProperty and notifyAllProperties
 * hand out.
 */
#include "SyntheticCamera/SyntheticStream.h"

#include <PS1080.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

namespace vela::synthetic {

namespace {

// Integers as 8-byte unsigned (the first family's width) or 4 bytes.
OniStatus PutInteger(uint64_t value, void* data, int* pDataSize) {
    // Both sizes carry the same value: an 8-byte buffer gets it whole, and a 4-byte buffer keeps
    // only its low 32 bits. Any other size is refused.
    if (*pDataSize == static_cast<int>(sizeof(uint64_t))) {
        std::memcpy(data, &value, sizeof value);
    } else if (*pDataSize == static_cast<int>(sizeof(uint32_t))) {
        const uint32_t narrow = static_cast<uint32_t>(value);
        std::memcpy(data, &narrow, sizeof narrow);
    } else {
        return ONI_STATUS_BAD_PARAMETER;
    }
    return ONI_STATUS_OK;
}

// Reals as 8-byte doubles, or rounded to a 4-byte float.
OniStatus PutReal(double value, void* data, int* pDataSize) {
    // An 8-byte buffer gets the double unchanged. A 4-byte buffer gets it rounded to the nearest
    // float.
    if (*pDataSize == static_cast<int>(sizeof(double))) {
        std::memcpy(data, &value, sizeof value);
    } else if (*pDataSize == static_cast<int>(sizeof(float))) {
        const float narrow = static_cast<float>(value);
        std::memcpy(data, &narrow, sizeof narrow);
    } else {
        return ONI_STATUS_BAD_PARAMETER;
    }
    return ONI_STATUS_OK;
}

template <typename T>
OniStatus PutExact(const T& value, void* data, int* pDataSize) {
    // Used for structs and 4-byte scalars whose size is fixed by OpenNI2, so anything but an exact
    // match is refused.
    if (*pDataSize != static_cast<int>(sizeof(T))) return ONI_STATUS_BAD_PARAMETER;
    std::memcpy(data, &value, sizeof value);
    return ONI_STATUS_OK;
}

// A larger buffer gets the table and its size, as OpenNI2's file player
// answers; a smaller one nothing.
OniStatus PutTable(const std::vector<uint16_t>& table, void* data, int* pDataSize) {
    // A buffer smaller than the whole table is refused rather than cut short. On success the byte
    // count written is reported back through pDataSize.
    const int bytes = static_cast<int>(table.size() * sizeof(uint16_t));
    if (*pDataSize < bytes) return ONI_STATUS_BAD_PARAMETER;
    std::memcpy(data, table.data(), bytes);
    *pDataSize = bytes;
    return ONI_STATUS_OK;
}

bool SameMode(const OniVideoMode& a, const OniVideoMode& b) {
    // Every one of format, width, height and fps must match, so 640x480 at a different fps is a
    // different mode.
    return a.pixelFormat == b.pixelFormat && a.resolutionX == b.resolutionX && a.resolutionY == b.resolutionY &&
           a.fps == b.fps;
}

int StrideOf(const OniVideoMode& mode, const OniCropping& cropping) {
    // Gives bytes per row, which is two per pixel: 640 wide gives 1280, and a 320-wide crop gives
    // 640.
    return (cropping.enabled ? cropping.width : mode.resolutionX) * static_cast<int>(sizeof(uint16_t));
}

// isPropertySupported answers from this list. getProperty handles the same ids, but setProperty
// accepts only video mode, cropping and mirroring.
const int kSupportedProperties[] = {
    ONI_STREAM_PROPERTY_CROPPING,
    ONI_STREAM_PROPERTY_HORIZONTAL_FOV,
    ONI_STREAM_PROPERTY_VERTICAL_FOV,
    ONI_STREAM_PROPERTY_VIDEO_MODE,
    ONI_STREAM_PROPERTY_MAX_VALUE,
    ONI_STREAM_PROPERTY_MIN_VALUE,
    ONI_STREAM_PROPERTY_STRIDE,
    ONI_STREAM_PROPERTY_MIRRORING,
    XN_STREAM_PROPERTY_ZERO_PLANE_DISTANCE,
    XN_STREAM_PROPERTY_ZERO_PLANE_PIXEL_SIZE,
    XN_STREAM_PROPERTY_EMITTER_DCMOS_DISTANCE,
    XN_STREAM_PROPERTY_MAX_SHIFT,
    XN_STREAM_PROPERTY_CONST_SHIFT,
    XN_STREAM_PROPERTY_PARAM_COEFF,
    XN_STREAM_PROPERTY_SHIFT_SCALE,
    XN_STREAM_PROPERTY_S2D_TABLE,
    XN_STREAM_PROPERTY_D2S_TABLE,
};

}  // namespace

SyntheticStream::Calibration SyntheticStream::ServedCalibration(const FrameSource& source,
                                                               const DeviceConfig& config) {
    // Starts from the sensor's own parameters, the source's fields of view and its tables; then at
    // most one named value is replaced by the URI's patch.
    const scene::SensorParameters& p = source.Sensor().Parameters();
    Calibration c{p.nZeroPlaneDistance,
                  p.nDeviceMaxShiftValue,
                  p.nConstShift,
                  p.nParamCoeff,
                  p.nShiftScale,
                  p.nDeviceMaxDepthValue,
                  p.dZeroPlanePixelSize,
                  p.dEmitterDCmosDistance,
                  source.HorizontalFov(),
                  source.VerticalFov(),
                  source.Sensor().ShiftToDepthTable(),
                  source.Sensor().DepthToShiftTable()};
    const std::string& name = config.patchName;
    const double v = config.dPatchValue;
    // Integers as a device would store a negative number: two's complement.
    const uint64_t n = std::isfinite(v) && std::fabs(v) < 9.2e18 ? static_cast<uint64_t>(static_cast<int64_t>(v)) : 0;
    // Each name is compared on its own, and a name matching none of them leaves the calibration as
    // the sensor gives it.
    if (name == "ZPD") c.zpd = n;
    if (name == "ZPPS") c.zpps = v;
    if (name == "LDDIS") c.lddis = v;
    if (name == "MaxShift") c.maxShift = n;
    if (name == "ConstShift") c.constShift = n;
    if (name == "ParamCoeff") c.paramCoeff = n;
    if (name == "ShiftScale") c.shiftScale = n;
    if (name == "MaxDepth") c.maxValue = n;
    if (name == "HFOV") c.hfov = static_cast<float>(v);
    if (name == "VFOV") c.vfov = static_cast<float>(v);
    // A table patch sets every entry to the low 16 bits of n. Only the served table changes, never
    // the rendering.
    if (name == "S2D") std::fill(c.s2d.begin(), c.s2d.end(), static_cast<uint16_t>(n));
    if (name == "D2S") std::fill(c.d2s.begin(), c.d2s.end(), static_cast<uint16_t>(n));
    return c;
}

SyntheticStream::SyntheticStream(FrameSource& source, std::mutex& sourceLock, std::atomic<int>& frameCounter,
                                 const std::vector<OniVideoMode>& modes, const OniVideoMode& initialMode,
                                 const DeviceConfig& config, bool mirror, oni::driver::DriverServices& services,
                                 FailureCallback onFailure)
    : m_source(source),
      m_sourceLock(sourceLock),
      m_frameCounter(frameCounter),
      m_services(services),
      m_modes(modes),
      m_pacing(config.pacing),
      m_bRefuseStart(config.bRefuseStart),
      m_nStopAfter(config.nStopAfter),
      m_calibration(ServedCalibration(source, config)),
      m_onFailure(std::move(onFailure)) {
    // initialMode is expected to be one of modes, so that a later SetVideoMode check and
    // getRequiredFrameSize stay consistent with it.
    m_state.mode = initialMode;
    m_state.cropping = config.bCropping ? CentreCropping(initialMode) : OniCropping{0, 0, 0, 0, 0};
    m_state.bMirror = mirror;
}

SyntheticStream::~SyntheticStream() { stop(); }

OniCropping SyntheticStream::CentreCropping(const OniVideoMode& mode) {
    // Gives a window half the size in each direction, centred: 640x480 gives origin (160, 120) and
    // size 320x240.
    return OniCropping{1, mode.resolutionX / 4, mode.resolutionY / 4, mode.resolutionX / 2, mode.resolutionY / 2};
}

OniStatus SyntheticStream::start() {
    // The refusal is checked before m_bStarted is touched, so a refused stream stays stopped.
    if (m_bRefuseStart) {
        m_services.errorLoggerAppend("synthetic camera: the depth stream refuses to start (start=refuse)");
        return ONI_STATUS_ERROR;
    }
    // A second start while started is a no-op, and only the first one may launch the pacing
    // thread.
    if (m_bStarted.exchange(true)) return ONI_STATUS_OK;
    if (m_pacing != Pacing::OnDemand) {
        {
            std::lock_guard<std::mutex> lock(m_pacingLock);
            // Cleared before the thread starts; otherwise the flag left by an earlier stop would
            // end the new thread at once.
            m_bStopPacing = false;
        }
        // On-demand streams have no thread; their frames come only from OnTriggerRequest.
        m_pacingThread = std::thread(&SyntheticStream::RunPacing, this);
    }
    return ONI_STATUS_OK;
}

void SyntheticStream::stop() {
    if (m_pacingThread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_pacingLock);
            // The flag is set under the pacing lock so a thread about to wait cannot miss the
            // notify that follows.
            m_bStopPacing = true;
        }
        m_pacingWake.notify_all();
        // Joining before clearing m_bStarted means no ProduceFrame from this thread runs after
        // stop returns. The destructor relies on this.
        m_pacingThread.join();
    }
    m_bStarted = false;
}

void SyntheticStream::OnTriggerRequest() {
    // Paced streams ignore triggers, and an ended stream produces nothing.
    if (m_bStarted && m_pacing == Pacing::OnDemand && !m_bEnded) ProduceFrame(false);
}

void SyntheticStream::RunPacing() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::microseconds(kFramePeriodUs);
    auto next = Clock::now();
    std::unique_lock<std::mutex> lock(m_pacingLock);
    // m_bEnded is set by ProduceFrame after a failed render, which ends the loop at its next test.
    // The wait predicate only watches m_bStopPacing.
    while (!m_bStopPacing && !m_bEnded) {
        lock.unlock();
        // The lock is dropped while rendering so stop can set its flag without waiting for a
        // frame.
        ProduceFrame(true);
        lock.lock();
        // Any pacing other than RealTime loops back to back, without waiting.
        if (m_pacing == Pacing::RealTime) {
            next += period;
            const auto now = Clock::now();
            // For example, if a render took three periods, next is reset to now instead of
            // producing two catch-up frames at once.
            if (next + period < now) next = now;  // fell behind: no burst of late frames
            m_pacingWake.wait_until(lock, next, [this] { return m_bStopPacing; });
        }
    }
}

void SyntheticStream::ProduceFrame(bool onOwnThread) {
    // A snapshot taken once, so a mode or cropping change mid-render cannot mix two settings in
    // one frame.
    State state;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        state = m_state;
    }
    // A camera that stops: nothing more, and no error either.
    if (m_nStopAfter > 0 && m_frameCounter.load() >= m_nStopAfter) return;
    // Given back on every way out, a thread cancelled in the rendering
    // included (see SyntheticDevice::tryManualTrigger).
    const auto release = [this](OniFrame* frame) { getServices().releaseFrame(frame); };
    // The unique_ptr returns the frame to the services on any early return. After raiseNewFrame it
    // returns the stream's own reference.
    std::unique_ptr<OniFrame, decltype(release)> held(getServices().acquireFrame(), release);
    OniFrame* const frame = held.get();
    if (frame == nullptr) return;

    // The counter is shared by the device's streams. The first frame gets index 1, renders source
    // frame 0 and has time stamp 0; the second gets 33333 us.
    const int index = m_frameCounter.fetch_add(1) + 1;
    const int width = state.mode.resolutionX, height = state.mode.resolutionY;
    const bool cropped = state.cropping.enabled != 0;
    const int x0 = cropped ? state.cropping.originX : 0, y0 = cropped ? state.cropping.originY : 0;
    const int outWidth = cropped ? state.cropping.width : width;
    const int outHeight = cropped ? state.cropping.height : height;
    // In 100 um format each millimetre value is multiplied by ten.
    const bool tenths = state.mode.pixelFormat == ONI_PIXEL_FORMAT_DEPTH_100_UM;
    std::string error;
    bool rendered = false;
    {
        std::lock_guard<std::mutex> lock(m_sourceLock);
        // The full mode is rendered and then cropped, because the crop origin is relative to the
        // full image.
        m_scratch.resize(size_t(width) * size_t(height));
        rendered = m_source.Render(index - 1, width, height, state.bMirror, m_scratch.data(), error);
        uint16_t* out = static_cast<uint16_t*>(frame->data);
        for (int r = 0; r < outHeight; ++r) {
            // For example, a 640x480 centre crop reads row 120 + r starting at column 160 and
            // writes 320 values.
            const uint16_t* in = m_scratch.data() + size_t(y0 + r) * width + x0;
            uint16_t* row = out + size_t(r) * outWidth;
            for (int c = 0; c < outWidth; ++c) {
                // For example, 6553 mm becomes 65530, while 6554 mm would be 65540 and is written
                // as 0.
                const uint32_t z = in[c];
                // 100 um units hold depths up to 6553 mm; farther is no depth.
                row[c] = static_cast<uint16_t>(!tenths ? z : (z * 10u <= 65535u ? z * 10u : 0u));
            }
        }
    }
    if (!rendered) {
        // A frame without its depth would pass for an empty scene: end the
        // stream instead and tell the application.
        held.reset();
        // The exchange ensures only the first failure is logged and reported, even when a trigger
        // and the pacing thread fail together.
        if (!m_bEnded.exchange(true)) {
            const std::string reason = "frame " + std::to_string(index) + ": " + error;
            m_services.log(3, __FILE__, __LINE__, "SyntheticCamera", reason.c_str());
            // A failure on the pacing thread is reported with onCallersThread false, so the
            // callback leaves OpenNI2's error text alone there.
            if (m_onFailure) m_onFailure(reason, !onOwnThread);
        }
        return;
    }

    // Size, width, height and stride describe the cropped output, while videoMode still names the
    // full mode.
    frame->dataSize = outWidth * outHeight * static_cast<int>(sizeof(uint16_t));
    frame->sensorType = ONI_SENSOR_DEPTH;
    frame->timestamp = static_cast<uint64_t>(index - 1) * kFramePeriodUs;
    frame->frameIndex = index;
    frame->width = outWidth;
    frame->height = outHeight;
    frame->videoMode = state.mode;
    frame->croppingEnabled = cropped ? TRUE : FALSE;
    frame->cropOriginX = x0;
    frame->cropOriginY = y0;
    frame->stride = outWidth * static_cast<int>(sizeof(uint16_t));
    raiseNewFrame(frame);
}

int SyntheticStream::getRequiredFrameSize() {
    // Frame buffers must fit any mode the application may switch to later, so the largest mode is
    // used: 640x480 needs 614400 bytes. Cropped frames are smaller.
    int largest = 0;
    for (const OniVideoMode& mode : m_modes) {
        largest = std::max(largest, mode.resolutionX * mode.resolutionY * static_cast<int>(sizeof(uint16_t)));
    }
    return largest;
}

OniBool SyntheticStream::isPropertySupported(int propertyId) {
    for (const int id : kSupportedProperties) {
        if (id == propertyId) return TRUE;
    }
    return FALSE;
}

OniStatus SyntheticStream::getProperty(int propertyId, void* data, int* pDataSize) {
    // Every property writes through both pointers.
    if (data == nullptr || pDataSize == nullptr) return ONI_STATUS_BAD_PARAMETER;
    State state;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        // A single copy under the lock keeps a reply consistent with concurrent setProperty calls.
        state = m_state;
    }
    // The calibration never changes after opening.
    const Calibration& p = m_calibration;
    switch (propertyId) {
        case ONI_STREAM_PROPERTY_CROPPING: return PutExact(state.cropping, data, pDataSize);
        case ONI_STREAM_PROPERTY_HORIZONTAL_FOV: return PutExact(p.hfov, data, pDataSize);
        case ONI_STREAM_PROPERTY_VERTICAL_FOV: return PutExact(p.vfov, data, pDataSize);
        case ONI_STREAM_PROPERTY_VIDEO_MODE: return PutExact(state.mode, data, pDataSize);
        case ONI_STREAM_PROPERTY_MAX_VALUE: return PutInteger(p.maxValue, data, pDataSize);
        // The minimum depth is always 0, which is also the "no depth" value written for
        // out-of-range pixels.
        case ONI_STREAM_PROPERTY_MIN_VALUE: return PutInteger(0, data, pDataSize);
        case ONI_STREAM_PROPERTY_STRIDE: return PutInteger(StrideOf(state.mode, state.cropping), data, pDataSize);
        case ONI_STREAM_PROPERTY_MIRRORING: return PutExact<OniBool>(state.bMirror ? TRUE : FALSE, data, pDataSize);
        case XN_STREAM_PROPERTY_ZERO_PLANE_DISTANCE: return PutInteger(p.zpd, data, pDataSize);
        case XN_STREAM_PROPERTY_ZERO_PLANE_PIXEL_SIZE: return PutReal(p.zpps, data, pDataSize);
        case XN_STREAM_PROPERTY_EMITTER_DCMOS_DISTANCE: return PutReal(p.lddis, data, pDataSize);
        case XN_STREAM_PROPERTY_MAX_SHIFT: return PutInteger(p.maxShift, data, pDataSize);
        case XN_STREAM_PROPERTY_CONST_SHIFT: return PutInteger(p.constShift, data, pDataSize);
        case XN_STREAM_PROPERTY_PARAM_COEFF: return PutInteger(p.paramCoeff, data, pDataSize);
        case XN_STREAM_PROPERTY_SHIFT_SCALE: return PutInteger(p.shiftScale, data, pDataSize);
        case XN_STREAM_PROPERTY_S2D_TABLE: return PutTable(p.s2d, data, pDataSize);
        case XN_STREAM_PROPERTY_D2S_TABLE: return PutTable(p.d2s, data, pDataSize);
        default: return ONI_STATUS_NOT_SUPPORTED;
    }
}

OniStatus SyntheticStream::setProperty(int propertyId, const void* data, int dataSize) {
    // Each case requires the exact struct size before copying out of data.
    if (data == nullptr) return ONI_STATUS_BAD_PARAMETER;
    switch (propertyId) {
        case ONI_STREAM_PROPERTY_VIDEO_MODE: {
            if (dataSize != static_cast<int>(sizeof(OniVideoMode))) return ONI_STATUS_BAD_PARAMETER;
            OniVideoMode mode;
            std::memcpy(&mode, data, sizeof mode);
            return SetVideoMode(mode);
        }
        case ONI_STREAM_PROPERTY_CROPPING: {
            if (dataSize != static_cast<int>(sizeof(OniCropping))) return ONI_STATUS_BAD_PARAMETER;
            OniCropping cropping;
            std::memcpy(&cropping, data, sizeof cropping);
            return SetCropping(cropping);
        }
        case ONI_STREAM_PROPERTY_MIRRORING: {
            if (dataSize != static_cast<int>(sizeof(OniBool))) return ONI_STATUS_BAD_PARAMETER;
            OniBool mirror;
            std::memcpy(&mirror, data, sizeof mirror);
            // Any nonzero value is stored and raised as TRUE, so listeners see only TRUE or FALSE.
            mirror = mirror ? TRUE : FALSE;
            {
                std::lock_guard<std::mutex> lock(m_stateLock);
                m_state.bMirror = mirror != 0;
            }
            RaiseChanged(ONI_STREAM_PROPERTY_MIRRORING, &mirror, sizeof mirror);
            return ONI_STATUS_OK;
        }
        default:
            return ONI_STATUS_NOT_SUPPORTED;
    }
}

OniStatus SyntheticStream::SetVideoMode(const OniVideoMode& mode) {
    bool known = false;
    // A mode not in the list is refused, and the current mode and cropping stay as they were.
    for (const OniVideoMode& m : m_modes) known = known || SameMode(m, mode);
    if (!known) {
        m_services.errorLoggerAppend("synthetic camera: video mode %dx%d, format %d, %d fps is not supported",
                                     mode.resolutionX, mode.resolutionY, static_cast<int>(mode.pixelFormat),
                                     mode.fps);
        return ONI_STATUS_NOT_SUPPORTED;
    }
    OniCropping cropping;
    int stride = 0;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_state.mode = mode;
        // A window of the old size may not fit the new one.
        m_state.cropping = OniCropping{0, 0, 0, 0, 0};
        cropping = m_state.cropping;
        stride = StrideOf(mode, cropping);
    }
    // Events are raised after the lock is released, in the order mode, cropping and then stride.
    RaiseChanged(ONI_STREAM_PROPERTY_VIDEO_MODE, &mode, sizeof mode);
    RaiseChanged(ONI_STREAM_PROPERTY_CROPPING, &cropping, sizeof cropping);
    RaiseChanged(ONI_STREAM_PROPERTY_STRIDE, &stride, sizeof stride);
    return ONI_STATUS_OK;
}

OniStatus SyntheticStream::SetCropping(const OniCropping& requested) {
    OniCropping cropping = requested;
    int stride = 0;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        const OniVideoMode& mode = m_state.mode;
        if (cropping.enabled) {
            // Any nonzero enabled value is stored as TRUE.
            cropping.enabled = TRUE;
            // Width and height are tested against the room left after the origin, which keeps the
            // sum from overflowing. For example, at 640 wide, origin 600 and width 50 are refused
            // because only 40 columns remain.
            if (cropping.originX < 0 || cropping.originY < 0 || cropping.width < 1 || cropping.height < 1 ||
                cropping.width > mode.resolutionX - cropping.originX ||
                cropping.height > mode.resolutionY - cropping.originY) {
                m_services.errorLoggerAppend("synthetic camera: cropping window does not fit %dx%d",
                                             mode.resolutionX, mode.resolutionY);
                return ONI_STATUS_BAD_PARAMETER;
            }
        } else {
            // A disabled window is stored as all zeros, whatever origin and size were sent.
            cropping = OniCropping{0, 0, 0, 0, 0};
        }
        m_state.cropping = cropping;
        stride = StrideOf(mode, cropping);
    }
    RaiseChanged(ONI_STREAM_PROPERTY_CROPPING, &cropping, sizeof cropping);
    RaiseChanged(ONI_STREAM_PROPERTY_STRIDE, &stride, sizeof stride);
    return ONI_STATUS_OK;
}

void SyntheticStream::setPropertyChangedCallback(oni::driver::PropertyChangedCallback handler, void* pCookie) {
    StreamBase::setPropertyChangedCallback(handler, pCookie);
    // Remembered so that RaiseChanged does nothing before a handler is set or after it is cleared.
    m_bHasPropertyCallback = handler != nullptr;
}

void SyntheticStream::RaiseChanged(int propertyId, const void* data, int dataSize) {
    if (m_bHasPropertyCallback) raisePropertyChanged(propertyId, data, dataSize);
}

// OpenNI2's recorder stores what is raised here, so a recording carries the
// sensor parameters and tables in the same ids and sizes.
void SyntheticStream::notifyAllProperties() {
    State state;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        state = m_state;
    }
    const Calibration& p = m_calibration;
    const float hfov = p.hfov, vfov = p.vfov;
    // The maximum and minimum are raised as 4-byte ints, while getProperty also accepts 8-byte
    // reads of the maximum.
    const int maxValue = static_cast<int>(p.maxValue), minValue = 0;
    const int stride = StrideOf(state.mode, state.cropping);
    const OniBool mirror = state.bMirror ? TRUE : FALSE;
    RaiseChanged(ONI_STREAM_PROPERTY_VIDEO_MODE, &state.mode, sizeof state.mode);
    RaiseChanged(ONI_STREAM_PROPERTY_CROPPING, &state.cropping, sizeof state.cropping);
    RaiseChanged(ONI_STREAM_PROPERTY_HORIZONTAL_FOV, &hfov, sizeof hfov);
    RaiseChanged(ONI_STREAM_PROPERTY_VERTICAL_FOV, &vfov, sizeof vfov);
    RaiseChanged(ONI_STREAM_PROPERTY_MAX_VALUE, &maxValue, sizeof maxValue);
    RaiseChanged(ONI_STREAM_PROPERTY_MIN_VALUE, &minValue, sizeof minValue);
    RaiseChanged(ONI_STREAM_PROPERTY_STRIDE, &stride, sizeof stride);
    RaiseChanged(ONI_STREAM_PROPERTY_MIRRORING, &mirror, sizeof mirror);

    // The integer sensor parameters are raised as 8-byte values, matching the first family's width
    // that PutInteger serves by default.
    const uint64_t integers[][2] = {
        {XN_STREAM_PROPERTY_ZERO_PLANE_DISTANCE, p.zpd},
        {XN_STREAM_PROPERTY_MAX_SHIFT, p.maxShift},
        {XN_STREAM_PROPERTY_CONST_SHIFT, p.constShift},
        {XN_STREAM_PROPERTY_PARAM_COEFF, p.paramCoeff},
        {XN_STREAM_PROPERTY_SHIFT_SCALE, p.shiftScale},
    };
    for (const auto& entry : integers) {
        RaiseChanged(static_cast<int>(entry[0]), &entry[1], sizeof entry[1]);
    }
    // The two real parameters are raised as 8-byte doubles.
    RaiseChanged(XN_STREAM_PROPERTY_ZERO_PLANE_PIXEL_SIZE, &p.zpps, sizeof(double));
    RaiseChanged(XN_STREAM_PROPERTY_EMITTER_DCMOS_DISTANCE, &p.lddis, sizeof(double));
    const std::vector<uint16_t>& s2d = p.s2d;
    const std::vector<uint16_t>& d2s = p.d2s;
    // The whole tables are raised, in the same byte count that PutTable reports.
    RaiseChanged(XN_STREAM_PROPERTY_S2D_TABLE, s2d.data(), static_cast<int>(s2d.size() * sizeof(uint16_t)));
    RaiseChanged(XN_STREAM_PROPERTY_D2S_TABLE, d2s.data(), static_cast<int>(d2s.size() * sizeof(uint16_t)));
}

}  // namespace vela::synthetic
