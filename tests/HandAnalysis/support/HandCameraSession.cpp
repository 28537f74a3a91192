/*
 * Runs an OpenNI2 depth device for hand tests. OpenScene parses scene text, writes it to a
 * temporary file, sets up a renderer and opens the file through a synthetic URI. OpenUri
 * initialises OpenNI2, opens the device and its depth stream, binds them to the node, builds the
 * hub and reads the shift tables. Next waits for a frame, refreshes the node's metadata and the
 * hub, then renders the matching scene frame. Every failed step goes through Fail, which records
 * the error and closes, so a failed open holds nothing.
 */
#include "HandCameraSession.h"

#include "NACommon/NAUtilities.h"
#include "OSLayer/XnOS.h"
#include "SyntheticCamera/DeviceUri.h"
#include "SyntheticCamera/RecentFrames.h"
#include "TempDir.h"
#include "XnAdapter/XnNodeRegistry.h"

namespace hand_test_kit {

CameraSession::CameraSession()
    : m_bInitialized(false),
      m_device(nullptr),
      m_stream(nullptr),
      m_depthToShift(nullptr),
      m_shiftToDepth(nullptr),
      m_nMaxShift(0) {}

CameraSession::~CameraSession() { Close(); }

// Always false, so each open step can return its result directly.
bool CameraSession::Fail(const std::string& error) {
    m_error = error;
    Close();
    return false;
}

void CameraSession::Close() {
    // Every frame reference goes back before OpenNI2 shuts down: the hub's
    // node copy first, then the session's node.
    m_hub.reset();
    m_node.UpdateFrame(nullptr);
    m_node.SetStream(nullptr);
    if (m_stream != nullptr) {
        oniStreamStop(m_stream);
        oniStreamDestroy(m_stream);
        m_stream = nullptr;
    }
    if (m_device != nullptr) {
        oniDeviceClose(m_device);
        m_device = nullptr;
    }
    // The flag pairs oniShutdown with the one successful oniInitialize, so a second Close (the
    // destructor's after Fail) does not shut down again.
    if (m_bInitialized) {
        oniShutdown();
        m_bInitialized = false;
    }
    xnOSFreeAligned(m_depthToShift);
    xnOSFreeAligned(m_shiftToDepth);
    // Nulling the pointers means a later Close, such as the destructor's, does not free the same
    // blocks twice.
    m_depthToShift = nullptr;
    m_shiftToDepth = nullptr;
}

bool CameraSession::OpenScene(const std::string& sceneText, int width, int height) {
    vela::scene::Scene scene;
    std::string error;
    if (!vela::scene::ParseScene(sceneText, "", scene, error)) {
        return Fail("scene: " + error);
    }
    m_dir.reset(new vela_test::TempDir);
    const std::string path = m_dir->File("hand.scene");
    vela_test::WriteWholeFile(path, sceneText);
    m_renderer.reset(new vela::scene::SceneRenderer(scene));
    if (!m_renderer->SetResolution(width, height)) {
        return Fail("the renderer refuses the size");
    }
    return OpenUri("synthetic://scene?file=" + vela::synthetic::EncodeUriValue(path) +
                   "&resolution=" + std::to_string(width) + "x" + std::to_string(height));
}

bool CameraSession::OpenUri(const std::string& uri) {
    if (oniInitialize(ONI_API_VERSION) != ONI_STATUS_OK) {
        return Fail(std::string("OpenNI2: ") + oniGetExtendedError());
    }
    m_bInitialized = true;
    if (oniDeviceOpen(uri.c_str(), &m_device) != ONI_STATUS_OK) {
        // Clears whatever the failed call left in m_device, so Close does not try to close a
        // device that never opened.
        m_device = nullptr;
        return Fail(uri + ": " + oniGetExtendedError());
    }
    if (oniDeviceCreateStream(m_device, ONI_SENSOR_DEPTH, &m_stream) != ONI_STATUS_OK) {
        m_stream = nullptr;
        return Fail(std::string("depth stream: ") + oniGetExtendedError());
    }
    // m_stream is already set here, so the Close inside Fail destroys the created stream.
    if (oniStreamStart(m_stream) != ONI_STATUS_OK) {
        return Fail(std::string("start: ") + oniGetExtendedError());
    }
    m_node.SetDevice(m_device);
    m_node.SetStream(m_stream);
    // As the hand tracker: the hub chooses its working resolution.
    m_hub.reset(new NACommonData);
    if (!m_hub->Initialize(m_node, INVALID, nullptr, nullptr)) {
        return Fail("the hub does not initialise");
    }
    XnUInt64 maxShift = 0;
    if (m_node.GetIntProperty("MaxShift", maxShift) != XN_STATUS_OK) {
        return Fail("no MaxShift");
    }
    m_nMaxShift = static_cast<int>(maxShift);
    if (!CopyShiftLookupTables(m_node, m_depthToShift, m_shiftToDepth)) {
        return Fail("no shift tables");
    }
    m_node.GetMetaData(m_depth);
    return true;
}

bool CameraSession::Next() {
    // Without an open stream the node is never polled, and the call reports "no frame".
    if (m_stream == nullptr || xn::UpdateUntil(m_node) != XN_STATUS_OK) {
        m_error = "no frame";
        return false;
    }
    m_node.GetMetaData(m_depth);
    m_hub->Update();
    if (m_renderer) {
        // Frame n of the camera shows the scene's frame n - 1.
        vela::synthetic::RenderOrTakeRecent(
            [this](int id, void* data, int* size) {
                return m_device != nullptr && oniDeviceGetProperty(m_device, id, data, size) == ONI_STATUS_OK;
            },
            *m_renderer, static_cast<int>(FrameId()) - 1, m_rendered);
    }
    return true;
}

uint32_t CameraSession::FrameId() const { return static_cast<uint32_t>(m_node.GetFrameID()); }

SensorTime CameraSession::Time() const { return SensorTime(static_cast<int64_t>(m_node.GetTimestamp())); }

void HandLabelMap(const vela::scene::RenderedFrame& frame, int person, int side, int factor, int value,
                  Array2D<int>& map) {
    // Integer division drops leftover pixels: a width of 321 with factor 2 gives 160 columns.
    const int width = frame.nWidth / factor;
    const int height = frame.nHeight / factor;
    map.SetSize(height, width, false);
    const uint8_t part = static_cast<uint8_t>(vela::scene::kPartLeftHand + side);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            // Each cell samples the top-left pixel of its factor x factor block. With factor 2 and
            // width 320, cell (3, 5) reads index 3*2*320 + 5*2 = 1930.
            const size_t i = static_cast<size_t>(r) * factor * frame.nWidth + static_cast<size_t>(c) * factor;
            // User labels start at 1, so person 0 matches label 1. The part is the left-hand part
            // offset by side.
            const bool hand = frame.users[i] == person + 1 && frame.parts[i] == part;
            map(r, c) = hand ? value : 0;
        }
    }
}

Vector3D<float> ToVector(const vela::scene::Vec3& v) {
    return Vector3D<float>(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

}  // namespace hand_test_kit
