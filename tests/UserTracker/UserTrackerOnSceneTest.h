#pragma once

// The fixture of the user tracker's end-to-end tests through the exported
// calls: a scene camera and the tracker made on it, both shut down whether
// the test ran through or not.

#include <algorithm>
#include <functional>

#include "../Api/SceneCamera.h"
#include "QuorLibrary/Utilities/INIFileCache.h"
#include "UserTrackerTestSupport.h"

namespace vela_test {

class UserTrackerOnSceneTest : public TrackerTest {
protected:
    // The exported user tracker on the camera's device.
    void CreateTracker(SceneCamera& camera) {
        ASSERT_EQ(VELA_STATUS_OK, velaInitializeUserTrackerByDevice(&camera.Device(), &m_handle)) << LogText();
    }
    void ShutdownTracker() {
        if (m_handle != nullptr) {
            velaShutdownUserTracker(m_handle);
            m_handle = nullptr;
        }
    }
    // Every frame of the opened camera's scene (its first `frames` with a
    // positive count) through a tracker made on it, with the frame's truth;
    // the tracker is shut down and the camera closed after the last.
    void PlayWithTruth(
        const std::function<void(const VelaUserTrackerFrame&, const vela::scene::RenderedFrame&)>& each,
        int frames = 0) {
        ASSERT_NO_FATAL_FAILURE(CreateTracker(m_camera));
        const int count = frames > 0 ? std::min(frames, m_camera.Frames()) : m_camera.Frames();
        for (int n = 0; n < count; ++n) {
            VelaUserTrackerFrame* frame = nullptr;
            ASSERT_EQ(VELA_STATUS_OK, velaReadUserTrackerFrame(m_handle, &frame));
            ASSERT_NE(nullptr, frame);
            each(*frame, m_camera.Truth(frame->frameIndex));
            ASSERT_EQ(VELA_STATUS_OK, velaUserTrackerFrameRelease(m_handle, frame));
        }
        ShutdownTracker();
        m_camera.Close();
    }
    void TearDown() override {
        ShutdownTracker();
        m_camera.Close();
        // Settings files are cached by their relative path, which the next
        // test's data directory shares.
        INIFileCache::GetInstance().ClearCache();
        TrackerTest::TearDown();
    }

    SceneCamera m_camera;
    VelaUserTrackerHandle m_handle = nullptr;
};

}  // namespace vela_test
