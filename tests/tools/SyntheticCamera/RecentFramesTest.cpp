// A test that reads the synthetic camera takes the truth of a frame from the
// device's own rendering instead of drawing the frame again.

#include <gtest/gtest.h>

#include <string>

#include "OpenNI2TestSupport.h"
#include "SceneRenderer/SceneRenderer.h"
#include "SyntheticCamera/RecentFrames.h"
#include "TempDir.h"

namespace {

using vela::scene::FrameTruthToJson;
using vela::scene::RenderedFrame;
using vela::scene::RenderSettings;
using vela::scene::Scene;
using vela::scene::SceneRenderer;
using vela::synthetic::kRecentFrameProperty;
using vela::synthetic::RecentFrameRequest;
using vela::synthetic::RenderOrTakeRecent;

// A person walking past a box, so that every frame differs.
const char kWalkingPastABox[] =
    "camera resolution=320x240\n"
    "wall z=4200\n"
    "box center=-900,300,3200\n"
    "person height=1750 walk=on\n"
    "  at 0 pos=-600,2600\n"
    "  at 2 pos=600,2400\n";

// Fixture that loads the scene file into m_scene and also opens a scene device on that same file,
// so the test's own renderers and the device draw from one scene; the device and stream go through
// Open and CreateDepthStream, so the base TearDown stops and closes them.
class RecentFrames : public vela_test::OpenNI2Test {
protected:
    void SetUp() override {
        // The base SetUp asserts that OpenNI2 initialised; without this wrapper a failed
        // initialisation would only return from it, and this SetUp would go on to open a device.
        ASSERT_NO_FATAL_FAILURE(vela_test::OpenNI2Test::SetUp());
        const std::string path = m_dir.File("walk.scene");
        vela_test::WriteWholeFile(path, kWalkingPastABox);
        std::string error;
        ASSERT_TRUE(vela::scene::LoadSceneFile(path, m_scene, error)) << error;
        m_device = Open("synthetic://scene?file=" + path);
        ASSERT_NE(nullptr, m_device);
        m_stream = CreateDepthStream(m_device);
        ASSERT_NE(nullptr, m_stream);
        // The stream must run for the device to render frames at all, and Holds only finds frames
        // the device has already rendered.
        ASSERT_EQ(ONI_STATUS_OK, oniStreamStart(m_stream));
    }

    // Whether the device hands out frame `index` for these settings.
    bool Holds(int index, const RenderSettings& settings) {
        // Receives whatever frame the device copies in; it is thrown away, since only bFound is
        // returned.
        RenderedFrame frame;
        RecentFrameRequest request;
        request.nIndex = index;
        request.pSettings = &settings;
        request.pFrame = &frame;
        // The property carries the whole request struct, settings pointer and frame pointer
        // included, so the size passed is that of the struct.
        int size = sizeof request;
        EXPECT_EQ(ONI_STATUS_OK, oniDeviceGetProperty(m_device, kRecentFrameProperty, &request, &size));
        return request.bFound;
    }

    vela_test::TempDir m_dir;
    Scene m_scene;
    OniDeviceHandle m_device = nullptr;
    OniStreamHandle m_stream = nullptr;
};

// Truth is compared through its JSON form rather than field by field, so every field the JSON
// writes is checked.
void ExpectSameFrame(const RenderedFrame& expected, const RenderedFrame& actual) {
    EXPECT_EQ(expected.depth, actual.depth);
    EXPECT_EQ(expected.users, actual.users);
    EXPECT_EQ(expected.parts, actual.parts);
    EXPECT_EQ(FrameTruthToJson(expected.truth), FrameTruthToJson(actual.truth));
}

TEST_F(RecentFrames, TheDevicesFramesAreTheOnesATestWouldRender) {
    SceneRenderer shared(m_scene), own(m_scene);
    auto get = [this](int id, void* data, int* size) {
        return oniDeviceGetProperty(m_device, id, data, size) == ONI_STATUS_OK;
    };
    // Stream frame indices start at 1 while render indices start at 0, so stream frame n is render
    // index n - 1; for example, frame 3 is checked against Render(2).
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        OniFrame* frame = vela_test::ReadFrame(m_stream);
        ASSERT_NE(nullptr, frame);
        ASSERT_EQ(n, frame->frameIndex);
        ASSERT_TRUE(Holds(n - 1, shared.Settings()));
        RenderedFrame fromDevice, rendered;
        // shared takes the device's copy, while own draws the same index itself, so equality shows
        // that taking and rendering give one result.
        RenderOrTakeRecent(get, shared, n - 1, fromDevice);
        own.Render(n - 1, rendered);
        ExpectSameFrame(rendered, fromDevice);
        EXPECT_EQ(vela_test::Pixels(frame), fromDevice.depth);
        // Posed as if it had drawn the frame.
        ASSERT_EQ(own.PersonShapes(0).size(), shared.PersonShapes(0).size());
        for (size_t i = 0; i < own.PersonShapes(0).size(); ++i) {
            EXPECT_EQ(own.PersonShapes(0)[i].origin.x, shared.PersonShapes(0)[i].origin.x);
            EXPECT_EQ(own.PersonShapes(0)[i].origin.z, shared.PersonShapes(0)[i].origin.z);
        }
        oniFrameRelease(frame);
    }
}

// Reading one frame first makes the device render index 0, and the settings of a freshly built
// renderer are the ones the device serves, which Holds(0, served) confirms.
TEST_F(RecentFrames, AFrameItDoesNotHoldIsRenderedByTheCaller) {
    OniFrame* frame = vela_test::ReadFrame(m_stream);
    ASSERT_NE(nullptr, frame);
    oniFrameRelease(frame);
    const RenderSettings served = SceneRenderer(m_scene).Settings();
    ASSERT_TRUE(Holds(0, served));

    // Each variant changes one setting from served, so any one of them alone must make the lookup
    // miss.
    RenderSettings unmirrored = served, reseeded = served, larger = served;
    unmirrored.bMirror = false;
    reseeded.nSeed += 1;
    larger.nWidth = 640;
    larger.nHeight = 480;
    const struct {
        const char* what;
        int index;
        RenderSettings settings;
    } cases[] = {
        {"a frame not rendered yet", 40, served},
        {"unmirrored", 0, unmirrored},
        {"another seed", 0, reseeded},
        {"another size", 0, larger},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Holds(c.index, c.settings));
        SceneRenderer asker(m_scene), own(m_scene);
        // Both renderers get the case's settings, so the fallback render inside RenderOrTakeRecent
        // and own's render draw the same frame.
        ASSERT_TRUE(asker.SetSettings(c.settings));
        ASSERT_TRUE(own.SetSettings(c.settings));
        RenderedFrame taken, rendered;
        RenderOrTakeRecent(
            [this](int id, void* data, int* size) {
                return oniDeviceGetProperty(m_device, id, data, size) == ONI_STATUS_OK;
            },
            asker, c.index, taken);
        own.Render(c.index, rendered);
        ExpectSameFrame(rendered, taken);
    }
}

}  // namespace
