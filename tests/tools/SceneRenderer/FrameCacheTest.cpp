/*
 * Tests of the frame cache: a SceneRenderer given a FrameCache stores each frame it draws as a
 * .frame file under the cache folder and, on a later render with the same inputs, reads the file
 * back instead. Each check compares the cached frame against `Live`, a renderer with no cache, so
 * a hit must match a fresh drawing exactly. The helpers read and write raw file bytes and pull the
 * key out of a stored file's header, so tests can damage or forge files. Tests that inspect stored
 * files skip when `Storing()` reports the disk too full to store anything.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "RendererTestSupport.h"
#include "SceneRenderer/FrameCache.h"
#include "TempDir.h"

// A named namespace: the test program is built as one unit.
namespace frame_cache_test {

using namespace vela::scene;
namespace fs = std::filesystem;

// A person walking past a box in front of a wall, every sensor effect on.
const char kScene[] =
    "camera resolution=160x120 elevation=1100 tilt=8\n"
    "frames count=40 fps=30\n"
    "sensor seed=3\n"
    "wall z=4200\n"
    "box center=-900,300,3000 size=500,600,500\n"
    "person height=1700\n"
    "  at 0 pos=-1200,2700\n"
    "  at 1.2 pos=900,2500\n"
    "  wave 0.3..1.2 hand=right\n";

// The cache stores nothing on a disk short of room, where what a test of
// stored files checks can't be seen: such a test skips, saying so.
const char kNoRoom[] = "the disk holds less than 4 GB or a tenth of its size free: nothing is stored";

// Walks the folder recursively, so the test does not depend on how the cache lays out subfolders.
// Tests count stored frames by the number of .frame files this finds.
std::vector<std::string> FramesIn(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().extension() == ".frame") files.push_back(entry.path().string());
    }
    return files;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncates on open, so a shorter damaged copy replaces the whole file rather than leaving the old
// tail behind it.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads the key from bytes 8 to 23 as two little-endian 64-bit words, hi from bytes 8–15 and lo
// from 16–23. Byte 8 is the lowest byte of hi, so bytes 8 = 0x01 and 9 = 0x02 give hi ending in
// 0x0201. `at` throws on a file shorter than 24 bytes.
FrameKey KeyOfFile(const std::vector<uint8_t>& bytes) {
    FrameKey key;
    for (int i = 0; i < 8; ++i) {
        key.hi |= static_cast<uint64_t>(bytes.at(8 + i)) << (8 * i);
        key.lo |= static_cast<uint64_t>(bytes.at(16 + i)) << (8 * i);
    }
    return key;
}

// Truth is compared through its JSON text, so any field that reaches the JSON must match. Pixels,
// user labels and part labels are compared whole.
void ExpectSameFrame(const RenderedFrame& expected, const RenderedFrame& actual, const std::string& what) {
    EXPECT_EQ(expected.nWidth, actual.nWidth) << what;
    EXPECT_EQ(expected.nHeight, actual.nHeight) << what;
    EXPECT_TRUE(expected.depth == actual.depth) << what;
    EXPECT_TRUE(expected.users == actual.users) << what;
    EXPECT_TRUE(expected.parts == actual.parts) << what;
    EXPECT_EQ(FrameTruthToJson(expected.truth), FrameTruthToJson(actual.truth)) << what;
}

// The cache is set to nullptr so this reference frame is always drawn, never read back.
RenderedFrame Live(const Scene& scene, int index, int width, int height) {
    SceneRenderer renderer(scene);
    renderer.SetFrameCache(nullptr);
    EXPECT_TRUE(renderer.SetResolution(width, height));
    RenderedFrame frame;
    renderer.Render(index, frame);
    return frame;
}

// Frames stored by one renderer are read back by another, pixels and truth
// as the renderer draws them, at either resolution; the second pass stores
// nothing new.
TEST(FrameCache, FramesReadBackAreTheFramesDrawn) {
    vela_test::TempDir dir;
    const Scene scene = scene_test::ParsedScene(kScene);
    auto cache = std::make_shared<FrameCache>(dir.Path(), "v1");
    if (!cache->Storing()) GTEST_SKIP() << kNoRoom;
    size_t stored = 0;
    // Pass 0 fills the cache and pass 1 must read every frame back. Five frames at two resolutions
    // give the 10 files counted after pass 0.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& size : {std::pair<int, int>{160, 120}, std::pair<int, int>{320, 240}}) {
            SceneRenderer renderer(scene);
            renderer.SetFrameCache(cache);
            ASSERT_TRUE(renderer.SetResolution(size.first, size.second));
            for (int index : {0, 9, 18, 27, 36}) {
                RenderedFrame frame;
                renderer.Render(index, frame);
                ExpectSameFrame(Live(scene, index, size.first, size.second), frame,
                                "pass " + std::to_string(pass) + ", " + std::to_string(size.first) + " wide, frame " +
                                    std::to_string(index));
                // Even when the frame comes from the cache, the renderer must still have posed the
                // person.
                EXPECT_FALSE(renderer.PersonShapes(0).empty()) << "the renderer is posed";
            }
        }
        if (pass == 0) stored = FramesIn(cache->Folder()).size();
    }
    EXPECT_EQ(10u, stored);
    // Pass 1 added no files: every frame it asked for was a hit.
    EXPECT_EQ(stored, FramesIn(cache->Folder()).size());
}

// Proof that a stored frame is what the renderer hands out: a stored file
// changed under its own key, intact, comes back changed; then every way a
// file can be damaged is a miss, the frame drawn again and stored whole.
TEST(FrameCache, StoredFilesAreReadAndDamagedOnesAreMisses) {
    vela_test::TempDir dir;
    const Scene scene = scene_test::ParsedScene(kScene);
    auto cache = std::make_shared<FrameCache>(dir.Path(), "v1");
    if (!cache->Storing()) GTEST_SKIP() << kNoRoom;
    SceneRenderer renderer(scene);
    renderer.SetFrameCache(cache);
    RenderedFrame live, frame;
    renderer.Render(12, live);
    const std::vector<std::string> files = FramesIn(cache->Folder());
    // One render of a fresh cache stores exactly one file.
    ASSERT_EQ(1u, files.size());
    const std::vector<uint8_t> stored = ReadBytes(files[0]);
    const FrameKey key = KeyOfFile(stored);
    // `FileOf` must map the key read from the file's own header to that file's path.
    EXPECT_EQ(cache->FileOf(key), files[0]);

    // Re-encodes a frame with one depth value changed under the same key. A correctly formed file
    // that differs from the drawing shows that a render returns what the file holds.
    RenderedFrame changed = live;
    changed.depth[5] = 4321;
    std::vector<uint8_t> bytes;
    EncodeFramePixels(key, changed, bytes);
    WriteBytes(files[0], bytes);
    renderer.Render(12, frame);
    EXPECT_EQ(4321, frame.depth[5]) << "read from the file";

    // Each damage works on a copy of the intact bytes. "another key" flips byte 9, inside hi. "no
    // width" zeroes bytes 24 and 25. "header only" keeps the first 48 bytes.
    const std::vector<std::pair<std::string, std::function<void(std::vector<uint8_t>&)>>> damages = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"header only", [](std::vector<uint8_t>& b) { b.resize(48); }},
        {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
        {"a byte more", [](std::vector<uint8_t>& b) { b.push_back(0); }},
        {"a payload byte changed", [](std::vector<uint8_t>& b) { b[b.size() / 2] ^= 0x10; }},
        {"another magic", [](std::vector<uint8_t>& b) { b[7] = '2'; }},
        {"another key", [](std::vector<uint8_t>& b) { b[9] ^= 1; }},
        {"no width", [](std::vector<uint8_t>& b) { b[24] = b[25] = 0; }},
    };
    // For each damage, the render must equal the live frame (a miss, drawn again). The file is
    // then removed and the frame rendered once more, which must store bytes identical to the first
    // store.
    for (const auto& damage : damages) {
        std::vector<uint8_t> damaged = stored;
        damage.second(damaged);
        WriteBytes(files[0], damaged);
        renderer.Render(12, frame);
        ExpectSameFrame(live, frame, damage.first);
        fs::remove(files[0]);
        renderer.Render(12, frame);
        EXPECT_TRUE(ReadBytes(files[0]) == stored) << damage.first << ": stored again, whole";
    }
    // A folder where the file should be is a miss too.
    fs::remove(files[0]);
    // A folder at the file's path cannot be read as a frame, so the render must fall back to
    // drawing.
    fs::create_directory(files[0]);
    renderer.Render(12, frame);
    ExpectSameFrame(live, frame, "a folder");
}

// Whatever changes the picture changes the key; the same frame of the same
// scene, built again, does not.
TEST(FrameCache, EveryInputOfThePictureIsInTheKey) {
    vela_test::TempDir dir;
    auto cache = std::make_shared<FrameCache>(dir.Path(), "v1");
    if (!cache->Storing()) GTEST_SKIP() << kNoRoom;
    const Scene base = scene_test::ParsedScene(kScene);
    // Each variant changes one input relative to the unchanged base, not cumulatively. "again"
    // repeats "as written" and must be a hit.
    std::vector<std::pair<std::string, std::function<void(Scene&, RenderSettings&, int&)>>> variants = {
        {"as written", [](Scene&, RenderSettings&, int&) {}},
        {"again", [](Scene&, RenderSettings&, int&) {}},
        {"next frame", [](Scene&, RenderSettings&, int& index) { ++index; }},
        {"seed", [](Scene&, RenderSettings& s, int&) { ++s.nSeed; }},
        {"white noise", [](Scene&, RenderSettings& s, int&) { s.dNoise *= 2.0; }},
        {"noise field", [](Scene&, RenderSettings& s, int&) { s.dNoiseField = 0.0; }},
        {"blocks", [](Scene&, RenderSettings& s, int&) { s.dNoiseBlocks = 0.0; }},
        {"dropouts", [](Scene&, RenderSettings& s, int&) { s.dDropouts = 0.01; }},
        {"mirror", [](Scene&, RenderSettings& s, int&) { s.bMirror = false; }},
        {"quantise", [](Scene&, RenderSettings& s, int&) { s.bQuantise = false; }},
        {"shadow", [](Scene&, RenderSettings& s, int&) { s.bShadow = false; }},
        {"levels", [](Scene&, RenderSettings& s, int&) { s.bDeviceLevels = false; }},
        {"edges", [](Scene&, RenderSettings& s, int&) { s.bEdges = false; }},
        {"fragments", [](Scene&, RenderSettings& s, int&) { s.bFragments = false; }},
        {"holes", [](Scene&, RenderSettings& s, int&) { s.bHoles = false; }},
        {"field of view", [](Scene&, RenderSettings& s, int&) { s.fHorizontalFov *= 0.9f; }},
        {"resolution", [](Scene&, RenderSettings& s, int&) { s.nWidth = 80, s.nHeight = 60; }},
        {"sensor", [](Scene& scene, RenderSettings&, int&) { scene.sensor.params.nConstShift += 4; }},
        {"floor", [](Scene& scene, RenderSettings&, int&) { scene.bFloor = false; }},
        {"wall", [](Scene& scene, RenderSettings&, int&) { scene.walls[0].value += 1.0; }},
        {"box", [](Scene& scene, RenderSettings&, int&) { scene.boxes[0].centre.x += 1.0; }},
        {"camera height", [](Scene& scene, RenderSettings&, int&) { scene.camera.dElevation += 1.0; }},
        {"person", [](Scene& scene, RenderSettings&, int&) { scene.people[0].height += 1.0; }},
        {"ground", [](Scene& scene, RenderSettings&, int&) {
             scene.people[0].path[0].hasGround = true;
             scene.people[0].path[0].ground = 1.0;
         }},
        {"clothes", [](Scene& scene, RenderSettings&, int&) { scene.people[0].plainBody = true; }},
    };
    std::set<std::string> files;
    for (const auto& variant : variants) {
        Scene scene = base;
        int index = 20;
        RenderSettings settings = RenderSettings::FromScene(scene);
        variant.second(scene, settings, index);
        SceneRenderer renderer(scene);
        renderer.SetFrameCache(cache);
        ASSERT_TRUE(renderer.SetSettings(settings)) << variant.first;
        RenderedFrame frame;
        renderer.Render(index, frame);
        const std::vector<std::string> now = FramesIn(cache->Folder());
        // `files` holds every path seen so far. Each variant except "again" must add exactly one
        // new file; for example, after "as written" there is 1 file, after "again" still 1, and
        // after "next frame" 2.
        EXPECT_EQ(variant.first == "again" ? files.size() : files.size() + 1, now.size()) << variant.first;
        files.insert(now.begin(), now.end());
    }
}

// Only folders marked as a version's frames are removed, the oldest first,
// two versions kept; a cache that cannot be made still renders.
TEST(FrameCache, KeepsTwoVersionsAndRendersWithoutOne) {
    vela_test::TempDir dir;
    // Makes a folder marked as a version's frames by a VELAFRAMES file whose modification time is
    // set `age` hours in the past.
    const auto version = [&](const std::string& name, int age) {
        fs::create_directories(dir.File(name));
        std::ofstream(dir.File(name + "/VELAFRAMES")).put('\n');
        fs::last_write_time(dir.File(name + "/VELAFRAMES"), fs::file_time_type::clock::now() - std::chrono::hours(age));
    };
    version("older", 2);
    version("oldest", 3);
    version("recent", 1);
    fs::create_directories(dir.File("unmarked"));
    // Creating "current" keeps two versions, itself and the most recent ("recent"). It removes the
    // two older marked folders and leaves the unmarked folder alone.
    FrameCache cache(dir.Path(), "current");
    EXPECT_TRUE(fs::exists(dir.File("current/VELAFRAMES")));
    EXPECT_TRUE(fs::exists(dir.File("recent")));
    EXPECT_FALSE(fs::exists(dir.File("older")));
    EXPECT_FALSE(fs::exists(dir.File("oldest")));
    EXPECT_TRUE(fs::exists(dir.File("unmarked")));

    // A plain file named "file" means "file/below" can't be made as a folder. The renderer must
    // still draw the same frame as with no cache.
    std::ofstream(dir.File("file")).put('\n');
    const Scene scene = scene_test::ParsedScene(kScene);
    SceneRenderer renderer(scene);
    renderer.SetFrameCache(std::make_shared<FrameCache>(dir.File("file/below"), "v1"));
    RenderedFrame frame;
    renderer.Render(3, frame);
    ExpectSameFrame(Live(scene, 3, 160, 120), frame, "no folder for the cache");
}

// The id of a process that has ended.
pid_t GoneProcess() {
    // The child exits at once and the parent reaps it with waitpid, so the returned id names no
    // running process. A failed fork returns -1, which the caller's ASSERT_GT rejects.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    if (gone > 0) waitpid(gone, nullptr, 0);
    return gone;
}

// A process killed while it stores leaves a temporary: the next cache made
// for the folder removes it, and keeps a live writer's.
TEST(FrameCache, ClearsTheTemporariesOfKilledStores) {
    vela_test::TempDir dir;
    const pid_t gone = GoneProcess();
    ASSERT_GT(gone, 0);
    const Scene scene = scene_test::ParsedScene(kScene);
    auto first = std::make_shared<FrameCache>(dir.Path(), "v1");
    if (!first->Storing()) GTEST_SKIP() << kNoRoom;
    SceneRenderer renderer(scene);
    renderer.SetFrameCache(first);
    RenderedFrame frame;
    renderer.Render(5, frame);
    const std::vector<std::string> files = FramesIn(first->Folder());
    ASSERT_EQ(1u, files.size());
    const std::string name = fs::path(files[0]).filename().string();
    // Temporaries are named <frame file>.tmp.<pid>.<n> under tmp. One uses the ended process's id.
    // The other uses getppid(), the test process's parent, which is still running.
    const std::string killed = first->Folder() + "/tmp/" + name + ".tmp." + std::to_string(gone) + ".1";
    const std::string live = first->Folder() + "/tmp/" + name + ".tmp." + std::to_string(getppid()) + ".1";
    ASSERT_TRUE(fs::is_directory(first->Folder() + "/tmp")) << "stores in progress are written there";
    EXPECT_TRUE(fs::is_empty(first->Folder() + "/tmp")) << "no store left its temporary";
    vela_test::WriteWholeFile(killed, "part of a frame");
    vela_test::WriteWholeFile(live, "part of a frame");
    // Making a second cache for the same folder must remove only the temporary whose process has
    // ended.
    FrameCache second(dir.Path(), "v1");
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(live));
}

// VELA_FRAME_CACHE names the process's cache; unset, empty or "off", none.
TEST(FrameCache, TheEnvironmentNamesTheCache) {
    vela_test::TempDir dir;
    // The variable's value is saved and restored at the end, so later tests in the same process
    // see it unchanged.
    const char* before = std::getenv("VELA_FRAME_CACHE");
    const std::string saved = before != nullptr ? before : "";
    for (const char* value : {"", "off"}) {
        setenv("VELA_FRAME_CACHE", value, 1);
        EXPECT_EQ(nullptr, FrameCache::FromEnvironment()) << value;
    }
    unsetenv("VELA_FRAME_CACHE");
    EXPECT_EQ(nullptr, FrameCache::FromEnvironment());
    setenv("VELA_FRAME_CACHE", dir.Path().c_str(), 1);
    const auto cache = FrameCache::FromEnvironment();
    ASSERT_NE(nullptr, cache);
    // The cache folder is the named folder plus the build version, so different builds keep
    // separate frames.
    EXPECT_EQ(dir.Path() + "/" + FrameCache::BuildVersion(), cache->Folder());
    // A second call must return the same shared object, not a new cache.
    EXPECT_EQ(cache, FrameCache::FromEnvironment()) << "one per folder and process";
    if (before != nullptr) {
        setenv("VELA_FRAME_CACHE", saved.c_str(), 1);
    } else {
        unsetenv("VELA_FRAME_CACHE");
    }
}

// The coding holds every depth and label, long runs and jumps between the
// nearest and farthest values; every shorter piece of a file is refused.
TEST(FrameCache, PixelCodingRoundTripsAndRefusesEveryTruncation) {
    RenderedFrame frame;
    frame.nWidth = 7;
    frame.nHeight = 5;
    const size_t pixels = 35;
    for (size_t i = 0; i < pixels; ++i) {
        // Depths cycle so every fourth pixel is 65535, the next 0, and the two after 1000 + 127·i;
        // for example, i = 2 gives 1254 and i = 34 gives 5318. This forces jumps between the
        // extremes. Users are 0 for pixels 0–19 and then 65535, giving two long runs. Parts cycle
        // 0, 1, 2.
        frame.depth.push_back(static_cast<uint16_t>(i % 4 == 0 ? 65535 : i % 4 == 1 ? 0 : 1000 + 127 * i));
        frame.users.push_back(static_cast<uint16_t>(i < 20 ? 0 : 65535));
        frame.parts.push_back(static_cast<uint8_t>(i % 3));
    }
    FrameKey key;
    key.hi = 0x0123456789abcdefull;
    key.lo = 0xfedcba9876543210ull;
    // Hex writes hi then lo, each as 16 lowercase hex digits.
    EXPECT_EQ("0123456789abcdeffedcba9876543210", key.Hex());
    std::vector<uint8_t> bytes;
    EncodeFramePixels(key, frame, bytes);
    RenderedFrame decoded;
    ASSERT_TRUE(DecodeFramePixels(key, bytes.data(), bytes.size(), decoded));
    EXPECT_EQ(7, decoded.nWidth);
    EXPECT_EQ(5, decoded.nHeight);
    EXPECT_TRUE(decoded.depth == frame.depth);
    EXPECT_TRUE(decoded.users == frame.users);
    EXPECT_TRUE(decoded.parts == frame.parts);
    // Every proper prefix of the file, from 0 bytes up to one byte short, must fail to decode.
    for (size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_FALSE(DecodeFramePixels(key, bytes.data(), size, decoded)) << size;
    }
    FrameKey other = key;
    other.lo ^= 1;
    // The same bytes must be refused under a key differing in one bit, so decoding checks the
    // stored key against the key asked for.
    EXPECT_FALSE(DecodeFramePixels(other, bytes.data(), bytes.size(), decoded));
}

}  // namespace frame_cache_test
