#include "Api/TrackerBase.h"

#include <new>

#include "OSLayer/XnLog.h"
#include "QuorLibrary/SensorUtilities/SensorDeviceUtilities.h"
#include "OniCAPI.h"
#include "XnAdapter/XnOniCalls.h"

namespace {

// The OpenNI2 interface version the trackers ask for.
const int kOpenNIApiVersion = 2002;

// The player's speed at which a recording gives a frame only when read.
const float kPlaybackHeld = -1.0f;

void SetPlaybackSpeed(openni::PlaybackControl* pPlayback, float speed) {
    if (pPlayback != nullptr && pPlayback->setSpeed(speed) != openni::STATUS_OK) {
        xnLogWarning(XN_LOG_MASK_ALL, "Failed to set playback speed: %s", oniGetExtendedError());
    }
}

// Holds a recording for its lifetime, then lets it play in real time,
// whether the set-up succeeded or not. Nothing for a live device.
class PlaybackHold {
public:
    explicit PlaybackHold(openni::PlaybackControl* pPlayback) : m_pPlayback(pPlayback) {
        SetPlaybackSpeed(m_pPlayback, kPlaybackHeld);
    }
    ~PlaybackHold() { SetPlaybackSpeed(m_pPlayback, 1.0f); }
    PlaybackHold(const PlaybackHold&) = delete;
    PlaybackHold& operator=(const PlaybackHold&) = delete;

private:
    openni::PlaybackControl* m_pPlayback;
};

// Points `view` at the stream without letting it own the stream: the
// tracker stops and destroys its stream itself, and must be able to leave
// it alone (releaseOpenNIObjects).
void ViewStream(openni::VideoStream& view, OniStreamHandle stream) {
    view.~VideoStream();
    new (&view) openni::VideoStream(stream);
}

}  // namespace

TrackerBase::TrackerBase()
    : m_device(nullptr),
      m_deviceHandle(nullptr),
      m_ownsDevice(false),
      m_shutDown(false),
      m_openNIInitialized(false),
      m_newFrameCallback(nullptr) {
    if (oniInitialize(kOpenNIApiVersion) != ONI_STATUS_OK) {
        xnLogError(XN_LOG_MASK_ALL, "Couldn't initialize OpenNI: \n%s", oniGetExtendedError());
        return;
    }
    m_openNIInitialized = true;
}

TrackerBase::~TrackerBase() {
    // The derived destructor has run shutdown(); this only catches what a
    // half-built tracker left.
    releaseOpenNIObjects();
    // Every tracker balances its own initialisation, successful or not.
    oniShutdown();
}

int TrackerBase::initialize(openni::Device* device) {
    if (!m_openNIInitialized) {
        return VELA_STATUS_ERROR;
    }
    if (device == nullptr || !device->isValid()) {
        xnLogError(XN_LOG_MASK_ALL, "Vela: the device given is not open");
        return VELA_STATUS_ERROR;
    }
    if (!m_shutDown) {
        shutdown();
    }
    m_shutDown = true;
    return initializeOnDevice(device, false);
}

int TrackerBase::initialize() {
    if (!m_openNIInitialized) {
        return VELA_STATUS_ERROR;
    }
    shutdown();
    m_shutDown = true;
    openni::Device* device = new openni::Device;
    if (device->open(openni::ANY_DEVICE) != openni::STATUS_OK) {
        xnLogError(XN_LOG_MASK_ALL, "Failed to open default device: %s", oniGetExtendedError());
        delete device;
        return VELA_STATUS_ERROR;
    }
    return initializeOnDevice(device, true);
}

int TrackerBase::initializeOnDevice(openni::Device* device, bool ownsDevice) {
    m_device = device;
    m_deviceHandle = device->_getHandle();
    m_ownsDevice = ownsDevice;
    OniStreamHandle stream = nullptr;
    if (oniDeviceCreateStream(m_deviceHandle, ONI_SENSOR_DEPTH, &stream) != ONI_STATUS_OK) {
        xnLogError(XN_LOG_MASK_ALL, "Failed to create stream: %s", oniGetExtendedError());
        return VELA_STATUS_ERROR;
    }
    ViewStream(m_depthStream, stream);
    const OniVideoMode mode = xn::ReadVideoMode(m_depthStream._getHandle());
    if (mode.resolutionX < kMinWidth || mode.resolutionY < kMinHeight) {
        xnLogError(XN_LOG_MASK_ALL, "Vela requires QVGA (or higher) resolution on this platform.");
        return VELA_STATUS_ERROR;
    }
    // A recording plays in real time, but only once the tracker is set up:
    // until then it is held (a recording gives frames only when read), so
    // that a short recording cannot start over, and have the player set the
    // stream's properties anew, while the set-up reads them.
    const PlaybackHold hold(m_device->getPlaybackControl());
    if (m_depthStream.start() != openni::STATUS_OK) {
        xnLogError(XN_LOG_MASK_ALL, "Failed to start stream: %s", oniGetExtendedError());
        return VELA_STATUS_ERROR;
    }
    m_depthGenerator.SetDevice(m_device->_getHandle());
    m_depthGenerator.SetStream(m_depthStream._getHandle());
    // Every world-point converter of the algorithms is built from these.
    if (!HasUsableFieldsOfView(m_depthGenerator)) {
        return VELA_STATUS_ERROR;
    }
    keepDepthProjection();
    if (m_depthGenerator.GetMetaData(m_depthMetaData) != XN_STATUS_OK) {
        xnLogError(XN_LOG_MASK_ALL, "Failed to allocate the depth map of %dx%d", mode.resolutionX, mode.resolutionY);
        return VELA_STATUS_ERROR;
    }
    OniCallbackHandle callback = nullptr;
    if (xn::GetOniCalls().streamRegisterNewFrameCallback(m_depthStream._getHandle(), &TrackerBase::OnNewFrame, this,
                                                         &callback) != ONI_STATUS_OK ||
        callback == nullptr) {
        xnLogError(XN_LOG_MASK_ALL, "Failed to register for new frames: %s", oniGetExtendedError());
        return VELA_STATUS_ERROR;
    }
    m_newFrameCallback = callback;
    const int rc = initializeTracker();
    m_shutDown = false;
    return rc;
}

void TrackerBase::shutdown() {
    // No frame may reach the tracker while its own part is taken down.
    stopListening();
    shutdownTracker();
    releaseOpenNIObjects();
}

void TrackerBase::stopListening() {
    if (m_newFrameCallback != nullptr && m_depthStream.isValid()) {
        // OpenNI2 unregisters under the lock it holds while it calls the
        // listeners, so this waits for a call running on the stream thread.
        xn::GetOniCalls().streamUnregisterNewFrameCallback(m_depthStream._getHandle(), m_newFrameCallback);
    }
    m_newFrameCallback = nullptr;
}

void TrackerBase::releaseOpenNIObjects() {
    releaseDeferredDepthFrames();
    m_depthGenerator.UpdateFrame(nullptr);
    stopListening();
    if (m_depthStream.isValid()) {
        const OniStreamHandle stream = m_depthStream._getHandle();
        // A stream on a device the application closed is left to OpenNI2:
        // stopping it would reach the driver's part, gone with the device.
        if (!DeviceWasClosed()) {
            oniStreamStop(stream);
            // Waits for OpenNI2's stream thread: no new-frame call after this.
            oniStreamDestroy(stream);
        }
        m_depthStream.destroy();
    }
    // A later stream may reuse the handle's address: the node must not
    // receive its frames.
    m_depthGenerator.SetStream(nullptr);
    m_depthGenerator.SetDevice(nullptr);
    if (m_ownsDevice && m_device != nullptr) {
        m_device->close();
        delete m_device;
    }
    m_device = nullptr;
    m_deviceHandle = nullptr;
    m_ownsDevice = false;
    std::lock_guard<std::mutex> lock(m_projectionLock);
    m_depthProjection = DepthProjection();
}

void TrackerBase::keepDepthProjection() {
    const OniStreamHandle stream = m_depthStream._getHandle();
    DepthProjection projection;
    const OniVideoMode mode = xn::ReadVideoMode(stream);
    projection.resolutionX = mode.resolutionX;
    projection.resolutionY = mode.resolutionY;
    // 0 where a field of view can't be read as a float.
    const auto readFov = [stream](int id) {
        float fov = 0.0f;
        int size = sizeof(fov);
        return xn::StreamGetProperty(stream, id, &fov, &size) == ONI_STATUS_OK && size == static_cast<int>(sizeof(fov))
                   ? fov
                   : 0.0f;
    };
    projection.horizontalFov = readFov(ONI_STREAM_PROPERTY_HORIZONTAL_FOV);
    projection.verticalFov = readFov(ONI_STREAM_PROPERTY_VERTICAL_FOV);
    std::lock_guard<std::mutex> lock(m_projectionLock);
    m_depthProjection = projection;
}

void TrackerBase::keepDepthProjectionOf(const OniVideoMode& frameMode) {
    {
        std::lock_guard<std::mutex> lock(m_projectionLock);
        if (frameMode.resolutionX == m_depthProjection.resolutionX &&
            frameMode.resolutionY == m_depthProjection.resolutionY) {
            return;
        }
    }
    keepDepthProjection();
}

TrackerBase::DepthProjection TrackerBase::GetDepthProjection() const {
    std::lock_guard<std::mutex> lock(m_projectionLock);
    return m_depthProjection;
}

void TrackerBase::releaseDepthFrame(OniFrame* depthFrame) {
    if (depthFrame == nullptr) {
        return;
    }
    if (!ReadyForNextFrameNotifier::IsNotifyingOnThisThread()) {
        xn::GetOniCalls().frameRelease(depthFrame);
        return;
    }
    std::lock_guard<std::mutex> lock(m_deferredLock);
    try {
        m_deferredDepthFrames.push_back(depthFrame);
    } catch (const std::bad_alloc&) {
        // Neither call OpenNI2 here nor end the process: the frame stays
        // with OpenNI2 until its stream goes.
        xnLogError(XN_LOG_MASK_ALL, "Vela: out of memory: a depth frame released in a ready callback is kept");
    }
}

void TrackerBase::releaseDeferredDepthFrames() {
    std::vector<OniFrame*> frames;
    {
        std::lock_guard<std::mutex> lock(m_deferredLock);
        if (m_deferredDepthFrames.empty()) {
            return;
        }
        frames.swap(m_deferredDepthFrames);
    }
    for (OniFrame* frame : frames) {
        xn::GetOniCalls().frameRelease(frame);
    }
    frames.clear();
    std::lock_guard<std::mutex> lock(m_deferredLock);
    // Unless a callback has deferred more meanwhile, the list keeps its room.
    if (m_deferredDepthFrames.empty()) {
        m_deferredDepthFrames.swap(frames);
    }
}

bool TrackerBase::DeviceWasClosed() const { return m_device != nullptr && m_device->_getHandle() != m_deviceHandle; }

void TrackerBase::raiseReadyForNextFrame() { m_readyForNextFrame.Notify(); }

void TrackerBase::registerReadyForNextFrame(const VelaReadyForNextFrameCallback* pCallback, void* cookie) {
    m_readyForNextFrame.Register(pCallback, cookie);
}

void TrackerBase::unregisterReadyForNextFrame() { m_readyForNextFrame.Unregister(); }

void ONI_CALLBACK_TYPE TrackerBase::OnNewFrame(OniStreamHandle, void* cookie) {
    static_cast<TrackerBase*>(cookie)->raiseReadyForNextFrame();
}

bool TrackerBase::RefuseInReadyCallback(const char* trackerName, const char* what) {
    if (!ReadyForNextFrameNotifier::IsNotifyingOnThisThread()) {
        return false;
    }
    xnLogError(XN_LOG_MASK_ALL,
               "%s: can't %s in a ready-for-next-frame callback, which runs on OpenNI2's thread: do it on a thread "
               "of the application's",
               trackerName, what);
    return true;
}
