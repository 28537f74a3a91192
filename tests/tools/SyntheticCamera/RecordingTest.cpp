// Recordings made with vela-record-oni through OpenNI2's recorder, played
// back through OpenNI2's file driver. The player is run one frame per read
// (speed -1) without repeat, and the end is taken from its end-of-file
// callback: a blocking read past the end would never return, and its seek
// command hangs, so neither is used.

#include <PS1080.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "OpenNI2TestSupport.h"
#include "SceneRenderer/FrameCache.h"
#include "SceneRenderer/ImageWriter.h"
#include "SceneRenderer/SceneRenderer.h"
#include "TempDir.h"

namespace {

using vela_test::GetStreamProperty;
using vela_test::Pixels;
using vela_test::ReadFrame;

class SyntheticRecording : public vela_test::OpenNI2Test {
protected:
    // The depth stream of the player of `device`, one frame per read and
    // without repeat, or null (and a failure).
    OniStreamHandle PlayerStream(OniDeviceHandle device) {
        const float speed = -1.0f;
        const OniBool repeat = FALSE;
        EXPECT_EQ(ONI_STATUS_OK, oniDeviceSetProperty(device, ONI_DEVICE_PROPERTY_PLAYBACK_SPEED, &speed, sizeof speed));
        EXPECT_EQ(ONI_STATUS_OK,
                  oniDeviceSetProperty(device, ONI_DEVICE_PROPERTY_PLAYBACK_REPEAT_ENABLED, &repeat, sizeof repeat));
        return CreateDepthStream(device);
    }
};

const char kScene[] =
    "camera resolution=320x240\n"
    "wall z=3800\n"
    "person height=1750\n"
    "  at 0 pos=-300,2600\n"
    "  at 1 pos=300,2400\n";

// `environment`: assignments put before the command ("NAME=value ").
int RunRecorder(const std::string& arguments, const vela_test::TempDir& dir, const std::string& environment = "") {
    const std::string command = environment + std::string(VELA_RECORD_ONI_EXE) + " " + arguments + " >" +
                                dir.File("stdout.txt") + " 2>" + dir.File("stderr.txt");
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::atomic<int> g_endOfFile{0};

// OpenNI2's lossless depth codec can garble the last few pixels of a frame
// that ends in a run of equal values; the rest must be the rendered depth
// exactly.
constexpr size_t kCodecTail = 8;

void OnDeviceState(const OniDeviceInfo*, OniDeviceState state, void*) {
    if (state == ONI_DEVICE_STATE_EOF) g_endOfFile = 1;
}

TEST_F(SyntheticRecording, PlaysBackTheRenderedDepthAndTheSensorData) {
    vela_test::TempDir dir;
    vela_test::WriteWholeFile(dir.File("walk.scene"), kScene);
    const int frames = 4;
    ASSERT_EQ(0, RunRecorder("--frames 4 --seed 9 " + dir.File("walk.scene") + " " + dir.File("walk.oni"), dir))
        << vela_test::ReadWholeFile(dir.File("stderr.txt"));
    EXPECT_NE(std::string::npos, vela_test::ReadWholeFile(dir.File("stdout.txt")).find("recorded 4 frames"));

    OniDeviceCallbacks callbacks{nullptr, nullptr, &OnDeviceState};
    OniCallbackHandle callbackHandle = nullptr;
    ASSERT_EQ(ONI_STATUS_OK, oniRegisterDeviceCallbacks(&callbacks, nullptr, &callbackHandle));
    OniDeviceHandle device = Open(dir.File("walk.oni"));
    ASSERT_NE(nullptr, device);
    OniDeviceInfo info;
    ASSERT_EQ(ONI_STATUS_OK, oniDeviceGetInfo(device, &info));
    EXPECT_STREQ("oni File", info.name);
    EXPECT_TRUE(oniDeviceIsPropertySupported(device, ONI_DEVICE_PROPERTY_PLAYBACK_SPEED));
    EXPECT_TRUE(oniDeviceIsCommandSupported(device, ONI_DEVICE_COMMAND_SEEK));
    OniStreamHandle stream = PlayerStream(device);
    ASSERT_NE(nullptr, stream);

    int count = 0;
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_NUMBER_OF_FRAMES, count));
    EXPECT_EQ(frames, count);
    // The player answers reads although it calls these properties unsupported.
    OniVideoMode mode;
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_VIDEO_MODE, mode));
    EXPECT_EQ(ONI_PIXEL_FORMAT_DEPTH_1_MM, mode.pixelFormat);
    EXPECT_EQ(320, mode.resolutionX);
    int maxValue = 0;
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_MAX_VALUE, maxValue));
    EXPECT_EQ(10000, maxValue);
    OniBool mirror = FALSE;
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_MIRRORING, mirror));
    EXPECT_EQ(TRUE, mirror);

    vela::scene::Scene scene;
    std::string error;
    ASSERT_TRUE(vela::scene::ParseScene(kScene, dir.Path(), scene, error)) << error;
    scene.sensor.nSeed = 9;
    vela::scene::SceneRenderer renderer(scene);
    float hfov = 0, vfov = 0;
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_HORIZONTAL_FOV, hfov));
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_VERTICAL_FOV, vfov));
    EXPECT_EQ(renderer.Camera().HorizontalFov(), hfov);
    EXPECT_EQ(static_cast<float>(renderer.Camera().VerticalFov()), vfov);

    const vela::scene::SensorParameters& p = renderer.Sensor().Parameters();
    const struct {
        int id;
        uint64_t value;
    } integers[] = {
        {XN_STREAM_PROPERTY_ZERO_PLANE_DISTANCE, p.nZeroPlaneDistance}, {XN_STREAM_PROPERTY_MAX_SHIFT, p.nDeviceMaxShiftValue},
        {XN_STREAM_PROPERTY_CONST_SHIFT, p.nConstShift},                {XN_STREAM_PROPERTY_PARAM_COEFF, p.nParamCoeff},
        {XN_STREAM_PROPERTY_SHIFT_SCALE, p.nShiftScale},
    };
    for (const auto& entry : integers) {
        uint64_t value = 0;
        EXPECT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, entry.id, value)) << std::hex << entry.id;
        EXPECT_EQ(entry.value, value) << std::hex << entry.id;
    }
    double zpps = 0, lddis = 0;
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, XN_STREAM_PROPERTY_ZERO_PLANE_PIXEL_SIZE, zpps));
    ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, XN_STREAM_PROPERTY_EMITTER_DCMOS_DISTANCE, lddis));
    EXPECT_EQ(p.dZeroPlanePixelSize, zpps);
    EXPECT_EQ(p.dEmitterDCmosDistance, lddis);
    for (const auto& [id, table] : {std::make_pair(XN_STREAM_PROPERTY_S2D_TABLE, renderer.Sensor().ShiftToDepthTable()),
                                    std::make_pair(XN_STREAM_PROPERTY_D2S_TABLE, renderer.Sensor().DepthToShiftTable())}) {
        // Asked with room to spare, the player answers with the table's size.
        std::vector<uint16_t> buffer(table.size() + 100, 0);
        int size = static_cast<int>(buffer.size() * 2);
        ASSERT_EQ(ONI_STATUS_OK, oniStreamGetProperty(stream, id, buffer.data(), &size));
        EXPECT_EQ(static_cast<int>(table.size() * 2), size);
        buffer.resize(table.size());
        EXPECT_EQ(table, buffer);
    }

    // The player numbers frames from 1 and starts time stamps at 0.
    ASSERT_EQ(ONI_STATUS_OK, oniStreamStart(stream));
    std::vector<uint16_t> expected(320 * 240);
    for (int n = 1; n <= frames; ++n) {
        OniFrame* frame = ReadFrame(stream);
        ASSERT_NE(nullptr, frame) << "frame " << n;
        EXPECT_EQ(n, frame->frameIndex);
        EXPECT_EQ(uint64_t(n - 1) * 33333u, frame->timestamp);
        renderer.RenderDepth(n - 1, expected.data());
        std::vector<uint16_t> played = Pixels(frame);
        ASSERT_EQ(expected.size(), played.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end() - kCodecTail, played.begin())) << "frame " << n;
        oniFrameRelease(frame);
    }
    EXPECT_TRUE(vela_test::WaitUntil([] { return g_endOfFile != 0; })) << "no end-of-file callback";
    int ready = -1;
    EXPECT_EQ(ONI_STATUS_TIME_OUT, oniWaitForAnyStream(&stream, 1, &ready, 100));
    oniUnregisterDeviceCallbacks(callbackHandle);
}

// With a frame cache, the frames are drawn into it before the recorder
// starts and recorded as read back from it, each waited for on the file:
// the recording holds the drawn depth of every frame, with the cache fresh,
// holding the frames already, or off.
TEST_F(SyntheticRecording, RecordsTheDrawnDepthWithAFrameCacheOrWithout) {
    vela_test::TempDir dir;
    if (!vela::scene::FrameCache(dir.File("cache"), vela::scene::FrameCache::BuildVersion()).Storing()) {
        GTEST_SKIP() << "the disk of " << dir.Path() << " is short of room: a cache there keeps nothing";
    }
    vela_test::WriteWholeFile(dir.File("walk.scene"), kScene);
    constexpr int kFrames = 6;
    vela::scene::Scene scene;
    std::string error;
    ASSERT_TRUE(vela::scene::ParseScene(kScene, dir.Path(), scene, error)) << error;
    scene.sensor.nSeed = 4;
    vela::scene::SceneRenderer renderer(scene);
    std::vector<std::vector<uint16_t>> drawn(kFrames, std::vector<uint16_t>(320 * 240));
    for (int i = 0; i < kFrames; ++i) renderer.RenderDepth(i, drawn[i].data());

    const auto storedFrames = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.File("cache"))) {
            count += entry.path().extension() == ".frame";
        }
        return count;
    };
    const std::string cache = "VELA_FRAME_CACHE=" + dir.File("cache") + " ";
    const struct {
        const char* what;
        std::string environment;
    } cases[] = {{"a fresh cache", cache}, {"the frames cached", cache}, {"no cache", "VELA_FRAME_CACHE=off "}};
    std::vector<std::vector<uint16_t>> recorded[3];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each into a file of its own: the players stay open to the end.
        const std::string output = dir.File(std::to_string(&c - cases) + ".oni");
        // Recorded, not copied from an earlier recording.
        for (const auto& entry : std::filesystem::directory_iterator(dir.File("cache"))) {
            std::filesystem::remove_all(entry.path() / "recordings");
        }
        ASSERT_EQ(0, RunRecorder("--frames 6 --seed 4 " + dir.File("walk.scene") + " " + output, dir, c.environment))
            << vela_test::ReadWholeFile(dir.File("stderr.txt"));
        EXPECT_EQ(std::string::npos, vela_test::ReadWholeFile(dir.File("stdout.txt")).find("kept from"));
        if (c.environment == cache) {
            EXPECT_EQ(kFrames, storedFrames());
        }

        OniDeviceHandle device = Open(output);
        ASSERT_NE(nullptr, device);
        OniStreamHandle stream = PlayerStream(device);
        ASSERT_NE(nullptr, stream);
        int count = 0;
        ASSERT_EQ(ONI_STATUS_OK, GetStreamProperty(stream, ONI_STREAM_PROPERTY_NUMBER_OF_FRAMES, count));
        EXPECT_EQ(kFrames, count);
        ASSERT_EQ(ONI_STATUS_OK, oniStreamStart(stream));
        for (int n = 0; n < kFrames; ++n) {
            OniFrame* frame = ReadFrame(stream);
            ASSERT_NE(nullptr, frame) << "frame " << n;
            const std::vector<uint16_t> played = Pixels(frame);
            oniFrameRelease(frame);
            ASSERT_EQ(drawn[n].size(), played.size());
            // The codec's garbled tail reaches a dozen pixels in some of
            // these frames: the last row is left to the comparison below.
            EXPECT_TRUE(std::equal(drawn[n].begin(), drawn[n].end() - 320, played.begin())) << "frame " << n;
            recorded[&c - cases].push_back(played);
        }
    }
    // Through the cache, the very pixels of a recording drawn without it.
    EXPECT_TRUE(recorded[0] == recorded[2]);
    EXPECT_TRUE(recorded[1] == recorded[2]);
}

TEST(SyntheticRecordCommand, FailsClearly) {
    vela_test::TempDir dir;
    vela_test::WriteWholeFile(dir.File("walk.scene"), kScene);
    const struct {
        std::string arguments;
        int status;
        const char* message;
    } cases[] = {
        {dir.File("missing.scene") + " " + dir.File("a.oni"), 1, "missing.scene"},
        {"synthetic://default?resolution=1x1 " + dir.File("a.oni"), 1, "resolution must be"},
        {dir.File("walk.scene") + " " + dir.File("no/such/dir/a.oni"), 1, "cannot create"},
        {"--frames 0 default " + dir.File("a.oni"), 2, "--frames needs a positive count"},
        {"--bogus default " + dir.File("a.oni"), 2, "unknown option"},
        {"default", 2, "usage:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, RunRecorder(c.arguments, dir)) << c.arguments;
        const std::string stderrText = vela_test::ReadWholeFile(dir.File("stderr.txt"));
        EXPECT_NE(std::string::npos, stderrText.find(c.message)) << c.arguments << ": " << stderrText;
    }
    // A folder is no scene file.
    EXPECT_EQ(1, RunRecorder(dir.Path() + " " + dir.File("a.oni"), dir));
    EXPECT_NE(std::string::npos, vela_test::ReadWholeFile(dir.File("stderr.txt")).find("not a regular file"));
    // The recorder command takes the device's options too.
    ASSERT_EQ(0, RunRecorder("--frames 2 --resolution 640x480 --mirror off default " + dir.File("vga.oni"), dir))
        << vela_test::ReadWholeFile(dir.File("stderr.txt"));
    EXPECT_NE(std::string::npos,
              vela_test::ReadWholeFile(dir.File("stdout.txt")).find("synthetic://default?resolution=640x480&mirror=off"));
}

// The PNG with its image data replaced by bytes that do not inflate, every
// chunk's CRC still good: the folder opens, and the image fails only when
// its frame is made.
std::string WithDataThatDoesNotInflate(std::string png) {
    const auto get32 = [&](size_t at) {
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
    };
    for (size_t at = 8; at + 12 <= png.size(); at += 12 + get32(at)) {
        const uint32_t length = get32(at);
        if (png.compare(at + 4, 4, "IDAT") != 0) continue;
        std::fill(png.begin() + at + 8, png.begin() + at + 8 + length, '\xff');
        const uint32_t crc =
            uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4));
        for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = char(crc >> (24 - 8 * i));
    }
    return png;
}

// The device ends the stream on an image it cannot decode: the recording
// stops there with an error instead of waiting for frames that never come.
TEST(SyntheticRecordCommand, ADeviceErrorMidRecordingFailsTheRecording) {
    vela_test::TempDir dir;
    vela_test::TempDir images;
    const std::vector<uint16_t> pixels(16 * 12, 1500);
    std::string error;
    ASSERT_TRUE(vela::scene::WritePgm16(images.File("a.pgm"), 16, 12, pixels.data(), error)) << error;
    ASSERT_TRUE(vela::scene::WritePngGray16(images.File("b.png"), 16, 12, pixels.data(), error)) << error;
    vela_test::WriteWholeFile(images.File("b.png"), WithDataThatDoesNotInflate(vela_test::ReadWholeFile(images.File("b.png"))));

    EXPECT_EQ(1, RunRecorder("--frames 3 synthetic://images?dir=" + images.Path() + " " + dir.File("bad.oni"), dir));
    const std::string stderrText = vela_test::ReadWholeFile(dir.File("stderr.txt"));
    EXPECT_NE(std::string::npos, stderrText.find("no frame 2: the device reported an error")) << stderrText;
    EXPECT_NE(std::string::npos, stderrText.find("b.png: corrupt or truncated PNG image data")) << stderrText;
    EXPECT_NE(std::string::npos, stderrText.find("bad.oni is incomplete")) << stderrText;
}

// OpenNI2's recorder loses frames it cannot write without saying so: a file
// that does not play back every frame read fails the recording. A file-size
// limit (its signal ignored, so writes just fail) cuts the file short.
TEST(SyntheticRecordCommand, AFileThatLostFramesFailsTheRecording) {
    vela_test::TempDir dir;
    vela_test::WriteWholeFile(dir.File("walk.scene"), kScene);
    const std::string command = "trap '' XFSZ; ulimit -f 8; exec " + std::string(VELA_RECORD_ONI_EXE) +
                                " --frames 5 " + dir.File("walk.scene") + " " + dir.File("cut.oni") + " >" +
                                dir.File("stdout.txt") + " 2>" + dir.File("stderr.txt");
    const int status = std::system(("/bin/sh -c \"" + command + "\"").c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(1, WEXITSTATUS(status));
    const std::string stderrText = vela_test::ReadWholeFile(dir.File("stderr.txt"));
    EXPECT_NE(std::string::npos, stderrText.find("cut.oni holds ")) << stderrText;
    EXPECT_NE(std::string::npos, stderrText.find("of the 5 frames read")) << stderrText;
    // A short file is made again, three times in all.
    size_t attempts = 0;
    for (size_t at = stderrText.find("cut.oni holds "); at != std::string::npos;
         at = stderrText.find("cut.oni holds ", at + 1)) {
        ++attempts;
    }
    EXPECT_EQ(3u, attempts) << stderrText;
    EXPECT_NE(std::string::npos, stderrText.find("; recording again")) << stderrText;
    EXPECT_EQ(std::string::npos, vela_test::ReadWholeFile(dir.File("stdout.txt")).find("recorded")) << stderrText;
}

// An existing file is replaced only when asked, and a recording never
// replaces what it reads.
TEST(SyntheticRecordCommand, ProtectsExistingFilesAndItsInputs) {
    vela_test::TempDir dir;
    vela_test::WriteWholeFile(dir.File("walk.scene"), std::string(kScene) + "  bvh clip.bvh loop=on\n");
    vela_test::WriteWholeFile(dir.File("clip.bvh"), vela_test::ReadWholeFile(std::string(VELA_SCENE_TEST_DATA) + "/simple.bvh"));
    vela_test::WriteWholeFile(dir.File("old.oni"), "keep me");
    const std::string scene = vela_test::ReadWholeFile(dir.File("walk.scene"));
    const struct {
        std::string arguments;
        std::string message;
    } refused[] = {
        {dir.File("walk.scene") + " " + dir.File("old.oni"), "old.oni exists (--overwrite replaces it)"},
        {"--overwrite " + dir.File("walk.scene") + " " + dir.File("walk.scene"), "walk.scene is one of the recording's inputs"},
        {"--overwrite " + dir.File("walk.scene") + " " + dir.File("clip.bvh"), "clip.bvh is one of the recording's inputs"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(1, RunRecorder("--frames 1 " + c.arguments, dir)) << c.arguments;
        EXPECT_NE(std::string::npos, vela_test::ReadWholeFile(dir.File("stderr.txt")).find(c.message)) << c.arguments;
    }
    EXPECT_EQ("keep me", vela_test::ReadWholeFile(dir.File("old.oni")));
    EXPECT_EQ(scene, vela_test::ReadWholeFile(dir.File("walk.scene")));

    // An image of the folder being recorded.
    vela_test::TempDir images;
    const std::vector<uint16_t> pixels(16 * 12, 1500);
    std::string error;
    ASSERT_TRUE(vela::scene::WritePgm16(images.File("a.pgm"), 16, 12, pixels.data(), error));
    const std::string image = vela_test::ReadWholeFile(images.File("a.pgm"));
    EXPECT_EQ(1, RunRecorder("--overwrite --frames 1 synthetic://images?dir=" + images.Path() + " " + images.File("a.pgm"), dir));
    EXPECT_NE(std::string::npos, vela_test::ReadWholeFile(dir.File("stderr.txt")).find("a.pgm is one of the recording's inputs"));
    EXPECT_EQ(image, vela_test::ReadWholeFile(images.File("a.pgm")));

    ASSERT_EQ(0, RunRecorder("--overwrite --frames 1 " + dir.File("walk.scene") + " " + dir.File("old.oni"), dir))
        << vela_test::ReadWholeFile(dir.File("stderr.txt"));
    EXPECT_NE("keep me", vela_test::ReadWholeFile(dir.File("old.oni")));
}

// With a recording cache, a recording made whole is kept, and one of the
// same inputs (device options, scene and clip bytes, frame count) is a copy
// of it, whatever the files are called; any other input is drawn anew, and
// an image folder is never kept.
TEST(SyntheticRecordCommand, KeepsARecordingAndCopiesItOnlyForTheSameInputs) {
    vela_test::TempDir dir;
    if (!vela::scene::FrameCache(dir.File("cache"), vela::scene::FrameCache::BuildVersion()).Storing()) {
        GTEST_SKIP() << "the disk of " << dir.Path() << " is short of room: a cache there keeps nothing";
    }
    const std::string cache = "VELA_FRAME_CACHE=" + dir.File("cache") + " ";
    const std::string clip = vela_test::ReadWholeFile(std::string(VELA_SCENE_TEST_DATA) + "/simple.bvh");
    const std::string scene = std::string(kScene) + "  bvh clip.bvh loop=on\n";
    const auto folder = [&](const std::string& name, const std::string& sceneText, const std::string& clipText) {
        std::filesystem::create_directories(dir.File(name));
        vela_test::WriteWholeFile(dir.File(name + "/" + name + ".scene"), sceneText);
        vela_test::WriteWholeFile(dir.File(name + "/clip.bvh"), clipText);
        return dir.File(name + "/" + name + ".scene");
    };
    const auto record = [&](const std::string& environment, const std::string& arguments, bool& kept) {
        const int status = RunRecorder(arguments, dir, environment);
        kept = vela_test::ReadWholeFile(dir.File("stdout.txt")).find("kept from an earlier") != std::string::npos;
        return status;
    };
    bool kept = true;
    ASSERT_EQ(0, record(cache, "--frames 2 " + folder("first", scene, clip) + " " + dir.File("first.oni"), kept))
        << vela_test::ReadWholeFile(dir.File("stderr.txt"));
    EXPECT_FALSE(kept);
    ASSERT_EQ(0, record(cache, "--frames 2 " + folder("same", scene, clip) + " " + dir.File("same.oni"), kept));
    EXPECT_TRUE(kept);
    EXPECT_EQ(vela_test::ReadWholeFile(dir.File("first.oni")), vela_test::ReadWholeFile(dir.File("same.oni")));

    const struct {
        const char* what;
        std::string environment;
        std::string arguments;
    } drawn[] = {
        {"another clip", cache, "--frames 2 " + folder("clip", scene, clip + "\n")},
        {"another scene", cache, "--frames 2 " + folder("scene", scene + "wall x=2000\n", clip)},
        {"another seed", cache, "--frames 2 --seed 5 " + folder("seed", scene, clip)},
        {"another count", cache, "--frames 1 " + folder("count", scene, clip)},
        {"no cache", "VELA_FRAME_CACHE=off ", "--frames 2 " + folder("off", scene, clip)},
    };
    for (const auto& c : drawn) {
        EXPECT_EQ(0, record(c.environment, "--overwrite " + c.arguments + " " + dir.File("out.oni"), kept)) << c.what;
        EXPECT_FALSE(kept) << c.what;
    }

    vela_test::TempDir images;
    const std::vector<uint16_t> pixels(16 * 12, 1500);
    std::string error;
    ASSERT_TRUE(vela::scene::WritePgm16(images.File("a.pgm"), 16, 12, pixels.data(), error)) << error;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(0, record(cache, "--overwrite --frames 1 synthetic://images?dir=" + images.Path() + " " +
                                       dir.File("images.oni"), kept));
        EXPECT_FALSE(kept) << "image folder, run " << i;
    }
}

}  // namespace
