// The synthetic camera through OpenNI2's C API, as an application sees it.

#include <PS1080.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "OpenNI2TestSupport.h"
#include "SceneRenderer/SceneRenderer.h"
#include "SyntheticCamera/DeviceUri.h"
#include "TempDir.h"

namespace {

using vela::scene::DefaultScene;
using vela::scene::DepthCamera;
using vela::scene::Scene;
using vela::scene::SceneRenderer;
using vela_test::GetStreamProperty;
using vela_test::Pixels;
using vela_test::ReadFrame;
using vela_test::SetStreamProperty;

using SyntheticCamera = vela_test::OpenNI2Test;

// What the device must deliver for camera frame `index` (from 0).
std::vector<uint16_t> Rendered(const Scene& scene, int index, int width, int height, bool mirror) {
    // A fresh renderer per call makes the index absolute, independent of earlier renders; the
    // device's frame n is compared with index n - 1.
    SceneRenderer renderer(scene);
    // SetResolution returns false for a size it refuses, and the test fails then instead of
    // comparing against the wrong size.
    EXPECT_TRUE(renderer.SetResolution(width, height));
    renderer.SetMirror(mirror);
    std::vector<uint16_t> depth(size_t(width) * height);
    renderer.RenderDepth(index, depth.data());
    return depth;
}

// Copies the w by h rectangle at (x0, y0) out of a row-major image `width` pixels wide, row by
// row, the layout of a cropped frame.
std::vector<uint16_t> Window(const std::vector<uint16_t>& image, int width, int x0, int y0, int w, int h) {
    std::vector<uint16_t> out;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) out.push_back(image[size_t(y0 + r) * width + x0 + c]);
    }
    return out;
}

// A person off centre beside a box: mirroring changes every frame.
const char kOffCentreScene[] =
    "camera resolution=320x240\n"
    "wall z=4000\n"
    "box center=-900,300,3000\n"
    "person height=1700\n"
    "  at 0 pos=500,2500\n";

// All modes the device lists are expected at 30 fps, so fps is fixed here rather than passed.
bool SameMode(const OniVideoMode& mode, int format, int width, int height) {
    return mode.pixelFormat == format && mode.resolutionX == width && mode.resolutionY == height && mode.fps == 30;
}

TEST_F(SyntheticCamera, ListsOnlyItsDefaultDeviceAndOpensItAsAnyDevice) {
    OniDeviceInfo* list = nullptr;
    int count = 0;
    ASSERT_EQ(ONI_STATUS_OK, oniGetDeviceList(&list, &count));
    // The harness loads no hardware driver, and the file player lists nothing.
    ASSERT_EQ(1, count);
    EXPECT_STREQ(vela::synthetic::kDefaultDeviceUri, list[0].uri);
    EXPECT_STREQ("KV4410", list[0].name);
    oniReleaseDeviceList(list);

    // An empty URI still opens a device, and its info reports the default URI and name.
    OniDeviceHandle device = Open("");
    ASSERT_NE(nullptr, device);
    OniDeviceInfo info;
    ASSERT_EQ(ONI_STATUS_OK, oniDeviceGetInfo(device, &info));
    EXPECT_STREQ("KV4410", info.name);
    EXPECT_STREQ("synthetic://default", info.uri);

    // Not a recording: no playback speed, no repeat, no seek.
    EXPECT_FALSE(oniDeviceIsPropertySupported(device, ONI_DEVICE_PROPERTY_PLAYBACK_SPEED));
    EXPECT_FALSE(oniDeviceIsPropertySupported(device, ONI_DEVICE_PROPERTY_PLAYBACK_REPEAT_ENABLED));
    EXPECT_FALSE(oniDeviceIsCommandSupported(device, ONI_DEVICE_COMMAND_SEEK));
    float speed = 1.0f;
    EXPECT_NE(ONI_STATUS_OK, oniDeviceSetProperty(device, ONI_DEVICE_PROPERTY_PLAYBACK_SPEED, &speed, sizeof speed));

    const OniSensorInfo* sensor = oniDeviceGetSensorInfo(device, ONI_SENSOR_DEPTH);
    ASSERT_NE(nullptr, sensor);
    // Two depth modes at 1 mm, 320x240 and 640x480; there is no colour sensor, so creating a
    // colour stream fails.
    ASSERT_EQ(2, sensor->numSupportedVideoModes);
    EXPECT_TRUE(SameMode(sensor->pSupportedVideoModes[0], ONI_PIXEL_FORMAT_DEPTH_1_MM, 320, 240));
    EXPECT_TRUE(SameMode(sensor->pSupportedVideoModes[1], ONI_PIXEL_FORMAT_DEPTH_1_MM, 640, 480));
    EXPECT_EQ(nullptr, oniDeviceGetSensorInfo(device, ONI_SENSOR_COLOR));
    OniStreamHandle colour = nullptr;
    EXPECT_NE(ONI_STATUS_OK, oniDeviceCreateStream(device, ONI_SENSOR_COLOR, &colour));
}

TEST_F(SyntheticCamera, FramesAreTheRenderedSceneNumberedFromOne) {
    OniStreamHandle stream = OpenStream(vela::synthetic::kDefaultDeviceUri);
    ASSERT_NE(nullptr, stream);
    const Scene scene = DefaultScene();
    // A blocking read with nothing pending asks the driver for a frame.
    for (int n = 1; n <= 3; ++n) {
        OniFrame* frame = nullptr;
        ASSERT_EQ(ONI_STATUS_OK, oniStreamReadFrame(stream, &frame));
        EXPECT_EQ(n, frame->frameIndex);
        // Timestamps are in microseconds from 0, one 33333 µs period per frame: frame 3 is stamped
        // 66666.
        EXPECT_EQ(uint64_t(n - 1) * 33333u, frame->timestamp);
        EXPECT_EQ(ONI_SENSOR_DEPTH, frame->sensorType);
        EXPECT_EQ(320, frame->width);
        EXPECT_EQ(240, frame->height);
        // Stride is 640 bytes, 320 pixels of two bytes each, so a 320 x 240 frame holds 153600
        // bytes.
        EXPECT_EQ(640, frame->stride);
        EXPECT_EQ(320 * 240 * 2, frame->dataSize);
        EXPECT_TRUE(SameMode(frame->videoMode, ONI_PIXEL_FORMAT_DEPTH_1_MM, 320, 240));
        EXPECT_FALSE(frame->croppingEnabled);
        // The default device mirrors, so the pixels match a mirrored render of scene index n - 1.
        EXPECT_EQ(Rendered(scene, n - 1, 320, 240, true), Pixels(frame)) << "frame " << n;
        oniFrameRelease(frame);
    }
}

// OpenNI2 asks the driver on a read or wait only when no frame is pending,
// so no access pattern skips or repeats a frame.
TEST_F(SyntheticCamera, WaitsAndReadsInAnyPatternSeeEveryFrameOnce) {
    OniStreamHandle stream = OpenStream(vela::synthetic::kDefaultDeviceUri);
    ASSERT_NE(nullptr, stream);
    // expected counts up from 1 across all three patterns, so a skipped or repeated frame anywhere
    // breaks the sequence.
    int expected = 1;
    auto readNext = [&](const char* pattern) {
        OniFrame* frame = nullptr;
        ASSERT_EQ(ONI_STATUS_OK, oniStreamReadFrame(stream, &frame));
        EXPECT_EQ(expected++, frame->frameIndex) << pattern;
        oniFrameRelease(frame);
    };
    int ready = -1;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ONI_STATUS_OK, oniWaitForAnyStream(&stream, 1, &ready, vela_test::kFrameTimeoutMs));
        readNext("wait, read");
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(ONI_STATUS_OK, oniWaitForAnyStream(&stream, 1, &ready, vela_test::kFrameTimeoutMs));
        // The zero-timeout wait must succeed at once because the first wait's frame is still
        // pending, and it must not fetch another.
        ASSERT_EQ(ONI_STATUS_OK, oniWaitForAnyStream(&stream, 1, &ready, 0));
        readNext("wait, wait, read");
    }
    for (int i = 0; i < 2; ++i) readNext("read");
}

// Records what each new-frame callback saw, under a mutex, so the test thread can block in WaitFor
// until enough calls have arrived.
struct CallbackLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> indices;
    // When set, each callback tries to read the frame itself; otherwise it records 0.
    bool readInCallback = false;

    static void OnNewFrame(OniStreamHandle stream, void* cookie) {
        auto* log = static_cast<CallbackLog*>(cookie);
        int index = 0;
        if (log->readInCallback) {
            // Never a blocking read here: the stream may stop meanwhile, and
            // unregistering waits for this call to end.
            OniFrame* frame = nullptr;
            int ready = -1;
            // A zero-timeout wait comes first, so the read happens only when a frame is already
            // pending.
            if (oniWaitForAnyStream(&stream, 1, &ready, 0) == ONI_STATUS_OK &&
                oniStreamReadFrame(stream, &frame) == ONI_STATUS_OK) {
                index = frame->frameIndex;
                oniFrameRelease(frame);
            }
        }
        std::lock_guard<std::mutex> guard(log->lock);
        // 0 is stored when nothing was read, so indices keeps one entry per call.
        log->indices.push_back(index);
        log->changed.notify_all();
    }

    // Until `count` calls, `read` of which read a frame (0 where the frame
    // was already taken).
    bool WaitFor(size_t count, size_t read = 0, int timeoutMs = vela_test::kFrameTimeoutMs) {
        // The predicate is checked under the lock on each notify_all and on the first call; the
        // wait returns false if the timeout passes first.
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
            return indices.size() >= count &&
                   static_cast<size_t>(std::count_if(indices.begin(), indices.end(), [](int i) { return i != 0; })) >= read;
        });
    }
};

// OpenNI2 calls the listeners on a thread of its own and merges the calls for
// frames that arrive before it gets round to them, so the reader here waits
// for each call before asking for the next frame.
TEST_F(SyntheticCamera, NewFrameCallbackFiresForEachFrameRead) {
    OniDeviceHandle device = Open(vela::synthetic::kDefaultDeviceUri);
    ASSERT_NE(nullptr, device);
    OniStreamHandle stream = CreateDepthStream(device);
    ASSERT_NE(nullptr, stream);
    CallbackLog log;
    OniCallbackHandle handle = nullptr;
    // Registered before the start, so the listener already sees the first frame.
    ASSERT_EQ(ONI_STATUS_OK, oniStreamRegisterNewFrameCallback(stream, &CallbackLog::OnNewFrame, &log, &handle));
    ASSERT_EQ(ONI_STATUS_OK, oniStreamStart(stream));
    for (int n = 1; n <= 4; ++n) {
        OniFrame* frame = ReadFrame(stream);
        ASSERT_NE(nullptr, frame);
        EXPECT_EQ(n, frame->frameIndex);
        oniFrameRelease(frame);
        // After n reads there must be n calls; waiting here between reads keeps OpenNI2 from
        // merging two calls into one.
        ASSERT_TRUE(log.WaitFor(n)) << "no call for frame " << n;
    }
    oniStreamUnregisterNewFrameCallback(stream, handle);
}

// Callback-only consumers need frames nobody asks for.
TEST_F(SyntheticCamera, PacedDevicesFeedCallbackOnlyConsumers) {
    // Free and real-time pacing make the device produce frames after start with no read asking for
    // them.
    for (const char* pacing : {"free", "realtime"}) {
        SCOPED_TRACE(pacing);
        OniDeviceHandle device = Open(std::string("synthetic://default?pacing=") + pacing);
        ASSERT_NE(nullptr, device);
        OniStreamHandle stream = CreateDepthStream(device);
        ASSERT_NE(nullptr, stream);
        CallbackLog log;
        log.readInCallback = true;
        OniCallbackHandle handle = nullptr;
        ASSERT_EQ(ONI_STATUS_OK, oniStreamRegisterNewFrameCallback(stream, &CallbackLog::OnNewFrame, &log, &handle));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(ONI_STATUS_OK, oniStreamStart(stream));
        // Five calls, at least three of which found a frame; the reading happens in the callbacks,
        // not on the test thread.
        EXPECT_TRUE(log.WaitFor(5, 3));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // Unregistering comes before the stop, so no callback runs while the stream stops; the log
        // is then read under its lock.
        oniStreamUnregisterNewFrameCallback(stream, handle);
        oniStreamStop(stream);
        std::lock_guard<std::mutex> guard(log.lock);
        ASSERT_GE(log.indices.size(), 5u);
        // Frames read in the callbacks come in order; a call may find its
        // frame already taken (0).
        std::vector<int> read;
        for (const int index : log.indices) {
            if (index != 0) read.push_back(index);
        }
        EXPECT_GE(read.size(), 3u);
        for (size_t i = 1; i < read.size(); ++i) EXPECT_GT(read[i], read[i - 1]);
        if (std::strcmp(pacing, "realtime") == 0) {
            // Five frames at 30 fps span at least four periods.
            EXPECT_GE(elapsed, std::chrono::microseconds(4 * 33333 - 2000));
        }
    }
}

TEST_F(SyntheticCamera, ServesTheStreamPropertiesOfADepthCamera) {
    OniStreamHandle stream = OpenStream(vela::synthetic::kDefaultDeviceUri);
    ASSERT_NE(nullptr, stream);
    OniVideoMode mode;
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_VIDEO_MODE, mode));
    EXPECT_TRUE(SameMode(mode, ONI_PIXEL_FORMAT_DEPTH_1_MM, 320, 240));
    // Filled with 7s so the check sees that the driver really wrote enabled = 0.
    OniCropping cropping{7, 7, 7, 7, 7};
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_CROPPING, cropping));
    EXPECT_EQ(0, cropping.enabled);
    float hfov = 0, vfov = 0;
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_HORIZONTAL_FOV, hfov));
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_VERTICAL_FOV, vfov));
    EXPECT_EQ(DepthCamera::kDefaultHorizontalFov, hfov);
    // 240 / 320 = 0.75, so the vertical field is 2 atan(0.75 tan(hfov / 2)), narrowed to float as
    // the driver reports it.
    EXPECT_EQ(static_cast<float>(2.0 * std::atan(0.75 * std::tan(hfov / 2.0))), vfov);
    int maxValue = 0, minValue = -1, stride = 0;
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_MAX_VALUE, maxValue));
    EXPECT_EQ(10000, maxValue);
    uint64_t maxValue8 = 0;
    // MAX_VALUE is served both as a 4-byte int and as an 8-byte integer; a 2-byte buffer is
    // refused below.
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_MAX_VALUE, maxValue8));
    EXPECT_EQ(10000u, maxValue8);
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_MIN_VALUE, minValue));
    EXPECT_EQ(0, minValue);
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_STRIDE, stride));
    EXPECT_EQ(640, stride);
    OniBool mirror = 0;
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_MIRRORING, mirror));
    EXPECT_EQ(TRUE, mirror);
    // Ids 0 to 7 are OpenNI2's generic stream properties, all served; NUMBER_OF_FRAMES belongs to
    // recordings and is not.
    for (int id : {0, 1, 2, 3, 4, 5, 6, 7}) EXPECT_TRUE(oniStreamIsPropertySupported(stream, id)) << id;
    EXPECT_FALSE(oniStreamIsPropertySupported(stream, ONI_STREAM_PROPERTY_NUMBER_OF_FRAMES));
    // Wrong sizes are refused, not half written.
    int16_t small = 0;
    EXPECT_NE(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_MAX_VALUE, small));
    double wide = 0;
    EXPECT_NE(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_HORIZONTAL_FOV, wide));
    float fov = 1.0f;
    // Setting the horizontal field of view is refused.
    EXPECT_NE(ONI_STATUS_OK, SetStreamProperty(stream, ONI_STREAM_PROPERTY_HORIZONTAL_FOV, fov));
}

TEST_F(SyntheticCamera, VideoModeCroppingAndMirroringCanBeChanged) {
    vela_test::TempDir dir;
    vela_test::WriteWholeFile(dir.File("off.scene"), kOffCentreScene);
    Scene scene;
    std::string error;
    // The same file is parsed here so that expected frames are rendered without going through the
    // device.
    ASSERT_TRUE(vela::scene::LoadSceneFile(dir.File("off.scene"), scene, error)) << error;
    OniStreamHandle stream = OpenStream("synthetic://scene?file=" + dir.File("off.scene"));
    ASSERT_NE(nullptr, stream);

    OniVideoMode vga{ONI_PIXEL_FORMAT_DEPTH_1_MM, 640, 480, 30};
    ASSERT_EQ(ONI_STATUS_OK, SetStreamProperty(stream, ONI_STREAM_PROPERTY_VIDEO_MODE, vga));
    OniFrame* frame = ReadFrame(stream);
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(640, frame->width);
    EXPECT_EQ(1280, frame->stride);
    // The first read after switching to VGA is frame 1, so scene index 0 at 640 x 480, with a
    // stride of 1280 bytes.
    EXPECT_EQ(Rendered(scene, 0, 640, 480, true), Pixels(frame));
    oniFrameRelease(frame);
    // 1280x1024 and the 100 µm format are not among the listed modes, and 60 fps is not 30; each
    // is refused and the mode stays VGA.
    for (const OniVideoMode& bad : {OniVideoMode{ONI_PIXEL_FORMAT_DEPTH_1_MM, 1280, 1024, 30},
                                    OniVideoMode{ONI_PIXEL_FORMAT_DEPTH_100_UM, 640, 480, 30},
                                    OniVideoMode{ONI_PIXEL_FORMAT_DEPTH_1_MM, 640, 480, 60}}) {
        EXPECT_NE(ONI_STATUS_OK, SetStreamProperty(stream, ONI_STREAM_PROPERTY_VIDEO_MODE, bad));
    }
    OniVideoMode mode;
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_VIDEO_MODE, mode));
    EXPECT_TRUE(SameMode(mode, ONI_PIXEL_FORMAT_DEPTH_1_MM, 640, 480));

    // Enabled, origin (100, 50), 200 x 120; the stride becomes 200 x 2 = 400 bytes.
    const OniCropping window{1, 100, 50, 200, 120};
    ASSERT_EQ(ONI_STATUS_OK, SetStreamProperty(stream, ONI_STREAM_PROPERTY_CROPPING, window));
    int stride = 0;
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_STRIDE, stride));
    EXPECT_EQ(400, stride);
    frame = ReadFrame(stream);
    ASSERT_NE(nullptr, frame);
    EXPECT_TRUE(frame->croppingEnabled);
    EXPECT_EQ(100, frame->cropOriginX);
    EXPECT_EQ(50, frame->cropOriginY);
    EXPECT_EQ(200, frame->width);
    EXPECT_EQ(120, frame->height);
    EXPECT_EQ(400, frame->stride);
    // The frame's video mode still reports the full 640 x 480, while width and height are the
    // window's.
    EXPECT_TRUE(SameMode(frame->videoMode, ONI_PIXEL_FORMAT_DEPTH_1_MM, 640, 480));
    // Second read, so scene index 1, cut to the window.
    EXPECT_EQ(Window(Rendered(scene, 1, 640, 480, true), 640, 100, 50, 200, 120), Pixels(frame));
    oniFrameRelease(frame);
    // Refused windows: 500 + 200 passes 640, origin -1, zero width, and 400 + 81 passes 480; the
    // earlier 200-wide window stays set.
    for (const OniCropping& bad : {OniCropping{1, 500, 0, 200, 100}, OniCropping{1, -1, 0, 10, 10},
                                   OniCropping{1, 0, 0, 0, 10}, OniCropping{1, 0, 400, 10, 81}}) {
        EXPECT_NE(ONI_STATUS_OK, SetStreamProperty(stream, ONI_STREAM_PROPERTY_CROPPING, bad));
    }
    OniCropping cropping;
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_CROPPING, cropping));
    EXPECT_EQ(200, cropping.width);
    // A new mode drops the window, which may not fit it.
    const OniVideoMode qvga{ONI_PIXEL_FORMAT_DEPTH_1_MM, 320, 240, 30};
    ASSERT_EQ(ONI_STATUS_OK, SetStreamProperty(stream, ONI_STREAM_PROPERTY_VIDEO_MODE, qvga));
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_CROPPING, cropping));
    EXPECT_EQ(0, cropping.enabled);

    const OniBool off = FALSE;
    ASSERT_EQ(ONI_STATUS_OK, SetStreamProperty(stream, ONI_STREAM_PROPERTY_MIRRORING, off));
    OniBool mirror = TRUE;
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_MIRRORING, mirror));
    EXPECT_EQ(FALSE, mirror);
    frame = ReadFrame(stream);
    ASSERT_NE(nullptr, frame);
    // Third read, frame 3: mode, cropping and mirror changes do not reset the count.
    EXPECT_EQ(3, frame->frameIndex);
    EXPECT_EQ(Rendered(scene, 2, 320, 240, false), Pixels(frame));
    // The off-centre person and box make mirrored and unmirrored renders differ, so this proves
    // mirroring was switched off.
    EXPECT_NE(Rendered(scene, 2, 320, 240, true), Pixels(frame));
    oniFrameRelease(frame);
}

TEST_F(SyntheticCamera, ServesTheFirstFamilySensorPropertiesById) {
    OniStreamHandle stream = OpenStream(vela::synthetic::kDefaultDeviceUri);
    ASSERT_NE(nullptr, stream);
    const struct {
        int id;
        uint64_t value;
    } integers[] = {
        {XN_STREAM_PROPERTY_ZERO_PLANE_DISTANCE, 120}, {XN_STREAM_PROPERTY_MAX_SHIFT, 2047},
        {XN_STREAM_PROPERTY_CONST_SHIFT, 200},         {XN_STREAM_PROPERTY_PARAM_COEFF, 4},
        {XN_STREAM_PROPERTY_SHIFT_SCALE, 10},
    };
    for (const auto& p : integers) {
        // Filled with a sentinel so a value that only partly overwrote the buffer fails the
        // comparison.
        uint64_t wide = 0xDEADBEEFDEADBEEFull;
        EXPECT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, p.id, wide)) << std::hex << p.id;
        EXPECT_EQ(p.value, wide) << std::hex << p.id;
        uint32_t narrow = 0xDEADBEEF;
        EXPECT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, p.id, narrow)) << std::hex << p.id;
        EXPECT_EQ(p.value, narrow) << std::hex << p.id;
        uint16_t other = 0;
        // Integer properties accept 8- and 4-byte buffers; a 2-byte buffer is refused.
        EXPECT_NE(ONI_STATUS_OK, GetStreamProperty(stream, p.id, other)) << std::hex << p.id;
        EXPECT_TRUE(oniStreamIsPropertySupported(stream, p.id));
    }
    const struct {
        int id;
        double value;
    } reals[] = {{XN_STREAM_PROPERTY_ZERO_PLANE_PIXEL_SIZE, 0.1042}, {XN_STREAM_PROPERTY_EMITTER_DCMOS_DISTANCE, 7.5}};
    for (const auto& p : reals) {
        double wide = 0;
        // Real properties come as double or float, and the float must equal the double narrowed.
        EXPECT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, p.id, wide));
        EXPECT_EQ(p.value, wide);
        float narrow = 0;
        EXPECT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, p.id, narrow));
        EXPECT_EQ(static_cast<float>(p.value), narrow);
    }

    // A default SensorModel supplies the tables the driver is expected to serve.
    const vela::scene::SensorModel sensor;
    const struct {
        int id;
        const std::vector<uint16_t>& table;
        int bytes;
    } tables[] = {{XN_STREAM_PROPERTY_S2D_TABLE, sensor.ShiftToDepthTable(), 2 * 2048},
                  {XN_STREAM_PROPERTY_D2S_TABLE, sensor.DepthToShiftTable(), 2 * 10001}};
    for (const auto& t : tables) {
        std::vector<uint16_t> buffer(t.bytes / 2);
        int size = t.bytes;
        ASSERT_EQ(ONI_STATUS_OK, oniStreamGetProperty(stream, t.id, buffer.data(), &size));
        EXPECT_EQ(t.bytes, size);
        EXPECT_EQ(t.table, buffer);
        // A larger request gets the table and its size.
        std::vector<uint16_t> larger(t.bytes, 0xABCD);
        size = t.bytes * 2;
        ASSERT_EQ(ONI_STATUS_OK, oniStreamGetProperty(stream, t.id, larger.data(), &size));
        EXPECT_EQ(t.bytes, size);
        EXPECT_TRUE(std::equal(t.table.begin(), t.table.end(), larger.begin()));
        EXPECT_EQ(0xABCD, larger[t.bytes / 2]);
        // A buffer two bytes short of the table is refused.
        size = t.bytes - 2;
        EXPECT_NE(ONI_STATUS_OK, oniStreamGetProperty(stream, t.id, larger.data(), &size));
    }
    // The second family's ids are not served.
    uint32_t value = 0;
    EXPECT_NE(ONI_STATUS_OK, GetStreamProperty(stream, 0x12002002, value));
}

TEST_F(SyntheticCamera, CoordinateConverterAgreesWithTheRenderersCamera) {
    OniStreamHandle stream = OpenStream(vela::synthetic::kDefaultDeviceUri);
    ASSERT_NE(nullptr, stream);
    for (const int width : {320, 640}) {
        const int height = width * 3 / 4;
        const OniVideoMode mode{ONI_PIXEL_FORMAT_DEPTH_1_MM, width, height, 30};
        ASSERT_EQ(ONI_STATUS_OK, SetStreamProperty(stream, ONI_STREAM_PROPERTY_VIDEO_MODE, mode));
        // A renderer camera of the same size is the reference for the driver's converter.
        const DepthCamera camera(width, height);
        for (const float c : {0.0f, 17.0f, width / 2.0f, width - 1.0f}) {
            for (const float r : {0.0f, 31.0f, height / 2.0f, height - 1.0f}) {
                for (const float z : {500.0f, 2345.0f, 9999.0f}) {
                    float x = 0, y = 0, zw = 0;
                    ASSERT_EQ(ONI_STATUS_OK, oniCoordinateConverterDepthToWorld(stream, c, r, z, &x, &y, &zw));
                    const vela::scene::Point3f expected = camera.PixelToWorld(c, r, z);
                    // A relative tolerance, 1e-4 of the depth: about 1 mm at 9999 mm.
                    const float tolerance = 1e-4f * z;
                    EXPECT_NEAR(expected.x, x, tolerance) << width << " " << c << "," << r << "," << z;
                    EXPECT_NEAR(expected.y, y, tolerance) << width << " " << c << "," << r << "," << z;
                    EXPECT_EQ(z, zw);
                    float cc = 0, rr = 0, zz = 0;
                    ASSERT_EQ(ONI_STATUS_OK, oniCoordinateConverterWorldToDepth(stream, x, y, zw, &cc, &rr, &zz));
                    // Converting back from world to depth must return to the starting pixel within
                    // 0.01.
                    EXPECT_NEAR(c, cc, 1e-2f);
                    EXPECT_NEAR(r, rr, 1e-2f);
                }
            }
        }
    }
}

// The modes that the front end must refuse can be asked for by URI.
TEST_F(SyntheticCamera, UriSelectsModeFormatCroppingAndMirroring) {
    const struct {
        const char* options;
        int format, width, height;
        bool cropped;
        bool mirrored;
    } cases[] = {
        {"resolution=160x120", 100, 160, 120, false, true},
        {"resolution=640x480&mirror=off", 100, 640, 480, false, false},
        {"resolution=1280x1024", 100, 1280, 1024, false, true},
        {"format=100um", 101, 320, 240, false, true},
        {"crop=on", 100, 320, 240, true, true},
        {"mirror=on", 100, 320, 240, false, true},
    };
    const Scene scene = DefaultScene();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        OniStreamHandle stream = OpenStream(std::string("synthetic://default?") + c.options);
        ASSERT_NE(nullptr, stream);
        OniVideoMode mode;
        ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_VIDEO_MODE, mode));
        EXPECT_TRUE(SameMode(mode, c.format, c.width, c.height));
        OniCropping cropping;
        ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_CROPPING, cropping));
        EXPECT_EQ(c.cropped, cropping.enabled != 0);
        OniBool mirror = 0;
        ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_MIRRORING, mirror));
        EXPECT_EQ(c.mirrored, mirror != 0);

        OniFrame* frame = ReadFrame(stream);
        ASSERT_NE(nullptr, frame);
        std::vector<uint16_t> expected = Rendered(scene, 0, c.width, c.height, c.mirrored);
        if (c.cropped) {
            // crop=on opens with a centred window, origin at a quarter of each side and half the
            // size: 80,60 and 160 x 120 at 320 x 240.
            EXPECT_EQ(c.width / 4, cropping.originX);
            EXPECT_EQ(c.height / 4, cropping.originY);
            expected = Window(expected, c.width, c.width / 4, c.height / 4, c.width / 2, c.height / 2);
        }
        if (c.format == ONI_PIXEL_FORMAT_DEPTH_100_UM) {
            // The 100 µm format stores ten units per millimetre; 6553 mm gives 65530, which fits
            // in 16 bits, and deeper pixels become 0.
            for (uint16_t& z : expected) z = static_cast<uint16_t>(z <= 6553 ? z * 10 : 0);
        }
        EXPECT_EQ(expected, Pixels(frame));
        oniFrameRelease(frame);
    }
}

// A device that refuses to start its stream lets callers' error paths run.
TEST_F(SyntheticCamera, StartRefuseFailsEveryStartWithTheReason) {
    // start=refuse still lets the device open and a stream be created; only the start fails.
    OniDeviceHandle device = Open("synthetic://default?start=refuse");
    ASSERT_NE(nullptr, device);
    OniStreamHandle stream = CreateDepthStream(device);
    ASSERT_NE(nullptr, stream);
    // Both attempts fail the same way, with the reason in the extended error and no frame within
    // 100 ms.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_NE(ONI_STATUS_OK, oniStreamStart(stream)) << "attempt " << attempt;
        EXPECT_NE(std::string::npos, std::string(oniGetExtendedError()).find("refuses to start"))
            << oniGetExtendedError();
        EXPECT_EQ(nullptr, ReadFrame(stream, 100));
    }
}

TEST_F(SyntheticCamera, SceneUriRendersTheFileWithTheGivenSeed) {
    vela_test::TempDir dir;
    const std::string text =
        "camera resolution=640x480 mirror=off\n"
        "sensor noise=0.8 seed=2\n"
        "wall z=3500\n"
        "person height=1600\n"
        "  at 0 pos=200,2400\n"
        "  pose 0 psi\n";
    // The space in the file name exercises percent-encoding in the URI.
    vela_test::WriteWholeFile(dir.File("my scene.scene"), text);
    Scene scene;
    std::string error;
    ASSERT_TRUE(vela::scene::ParseScene(text, dir.Path(), scene, error)) << error;

    const std::string uri = "synthetic://scene?file=" + vela::synthetic::EncodeUriValue(dir.File("my scene.scene"));
    // seed=7 in the URI overrides the file's seed=2.
    OniStreamHandle stream = OpenStream(uri + "&seed=7");
    ASSERT_NE(nullptr, stream);
    OniVideoMode mode;
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_VIDEO_MODE, mode));
    // 100 is ONI_PIXEL_FORMAT_DEPTH_1_MM; size and mirror=off come from the scene's camera line,
    // as the URI sets neither.
    EXPECT_TRUE(SameMode(mode, 100, 640, 480));  // the scene's camera
    OniBool mirror = TRUE;
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_MIRRORING, mirror));
    EXPECT_EQ(FALSE, mirror);
    OniFrame* frame = ReadFrame(stream);
    ASSERT_NE(nullptr, frame);
    const std::vector<uint16_t> seven = Pixels(frame);
    oniFrameRelease(frame);
    // Noise 0.8 makes the seed visible: seed 7 must reproduce the device's frame exactly, and seed
    // 2 must not.
    scene.sensor.nSeed = 7;
    EXPECT_EQ(Rendered(scene, 0, 640, 480, false), seven);
    scene.sensor.nSeed = 2;
    EXPECT_NE(Rendered(scene, 0, 640, 480, false), seven);
}

TEST_F(SyntheticCamera, TwoStreamsOnOneDeviceShareItsFrames) {
    OniDeviceHandle device = Open(vela::synthetic::kDefaultDeviceUri);
    ASSERT_NE(nullptr, device);
    OniStreamHandle a = CreateDepthStream(device);
    OniStreamHandle b = CreateDepthStream(device);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    ASSERT_EQ(ONI_STATUS_OK, oniStreamStart(a));
    ASSERT_EQ(ONI_STATUS_OK, oniStreamStart(b));
    // Each stream reads frame n with identical pixels, so both share one device sequence rather
    // than each running its own.
    for (int n = 1; n <= 2; ++n) {
        OniFrame* fa = ReadFrame(a);
        OniFrame* fb = ReadFrame(b);
        ASSERT_NE(nullptr, fa);
        ASSERT_NE(nullptr, fb);
        EXPECT_EQ(n, fa->frameIndex);
        EXPECT_EQ(n, fb->frameIndex);
        EXPECT_EQ(Pixels(fa), Pixels(fb));
        oniFrameRelease(fa);
        oniFrameRelease(fb);
    }
}

TEST_F(SyntheticCamera, BadUrisAndUnreadableScenesFailToOpenWithTheReason) {
    vela_test::TempDir dir;
    vela_test::WriteWholeFile(dir.File("broken.scene"), "camera resolution=320x240\nperson\npose 0 dance\n");
    // max_depth=65535 parses but is refused on open, and the message contains the value.
    vela_test::WriteWholeFile(dir.File("huge.scene"), "sensor max_depth=65535\n");
    // A PGM header with maxval 255 and four one-byte pixels: a valid PGM, but 8-bit.
    vela_test::WriteWholeFile(dir.File("grey8.pgm"), std::string("P5\n2 2\n255\n") + std::string(4, '\x01'));
    const struct {
        std::string uri;
        std::string reason;
    } cases[] = {
        {"synthetic://nothing", "unknown device 'nothing'"},
        {"synthetic://default?resolution=100x100", "resolution must be"},
        {"synthetic://default?colour=on", "unknown option 'colour'"},
        {"synthetic://scene?file=" + dir.File("missing.scene"), "missing.scene"},
        {"synthetic://scene?file=" + dir.File("broken.scene"), "line 3"},
        {"synthetic://scene?file=" + dir.File("huge.scene"), "65535"},
        {"synthetic://scene?file=" + dir.Path(), dir.Path() + ": not a regular file"},
        {"synthetic://images?dir=" + dir.File("nowhere"), "cannot read the folder"},
        {"synthetic://images?dir=" + dir.Path(), "grey8.pgm: not a 16-bit PGM"},
        {"synthetic://scene?file=" + std::string(300, 'x'), "longer than 255"},
    };
    // Each open fails with the reason in oniGetExtendedError; the folder path given as a scene
    // file is not a regular file, and a 300-character name is refused as longer than 255.
    for (const auto& c : cases) {
        OniDeviceHandle device = nullptr;
        EXPECT_NE(ONI_STATUS_OK, oniDeviceOpen(c.uri.c_str(), &device)) << c.uri;
        const std::string error = oniGetExtendedError();
        EXPECT_NE(std::string::npos, error.find(c.reason)) << c.uri << ": " << error;
    }
    // Nothing was left behind that stops a good device from opening.
    OniStreamHandle stream = OpenStream("");
    ASSERT_NE(nullptr, stream);
    OniFrame* frame = ReadFrame(stream);
    ASSERT_NE(nullptr, frame);
    oniFrameRelease(frame);
}

}  // namespace
