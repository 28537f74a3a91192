// The recording cache: one file per scene text, size and frame count, kept
// whole or not at all, fetched only as a regular file, two camera versions
// kept, no temporary of a killed run left, and none without a frame cache.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "SceneRenderer/FrameCache.h"
#include "SyntheticCamera/RecordingCache.h"
#include "TempDir.h"

namespace {

using vela::synthetic::RecordingCache;

const char kCachedScene[] = "frames count=10\nwall z=4000\n";

// Every input of a recording gives it a file of its own.
TEST(RecordingCache, EveryInputNamesAFileOfItsOwn) {
    const RecordingCache cache("/cache/recordings", true);
    const std::string base = cache.FileOf(kCachedScene, 320, 240, 600);
    EXPECT_EQ(base, cache.FileOf(kCachedScene, 320, 240, 600));
    EXPECT_EQ(0u, base.rfind("/cache/recordings/", 0)) << base;
    const struct {
        const char* what;
        std::string file;
    } others[] = {
        {"scene", cache.FileOf("frames count=10\nwall z=4001\n", 320, 240, 600)},
        {"empty scene", cache.FileOf("", 320, 240, 600)},
        {"width", cache.FileOf(kCachedScene, 640, 240, 600)},
        {"height", cache.FileOf(kCachedScene, 320, 480, 600)},
        {"frames", cache.FileOf(kCachedScene, 320, 240, 601)},
        {"width and height swapped", cache.FileOf(kCachedScene, 240, 320, 600)},
    };
    for (const auto& other : others) EXPECT_NE(base, other.file) << other.what;
}

TEST(RecordingCache, KeepsWholeRecordingsAndFetchesOnlyThem) {
    vela_test::TempDir dir;
    const std::string recording = dir.File("made.oni");
    vela_test::WriteWholeFile(recording, std::string(100000, 'r'));
    const RecordingCache cache(dir.File("cache/recordings"), true);
    const std::string fetched = dir.File("fetched.oni");

    EXPECT_FALSE(cache.Fetch(kCachedScene, 320, 240, 10, fetched)) << "nothing kept yet";
    EXPECT_FALSE(std::filesystem::exists(fetched));

    cache.Keep(kCachedScene, 320, 240, 10, recording);
    ASSERT_TRUE(cache.Fetch(kCachedScene, 320, 240, 10, fetched));
    EXPECT_EQ(vela_test::ReadWholeFile(recording), vela_test::ReadWholeFile(fetched));
    EXPECT_FALSE(cache.Fetch(kCachedScene, 320, 240, 11, dir.File("other.oni"))) << "another frame count";
    // Only the kept file is left in the folder, beside the version's
    // marker, no temporary.
    const std::filesystem::path version = std::filesystem::path(cache.FileOf(kCachedScene, 320, 240, 10)).parent_path();
    EXPECT_EQ(dir.File("cache/recordings"), version.parent_path().string());
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(version)) {
        if (entry.path().filename() == "VELARECORDINGS") continue;
        EXPECT_EQ(cache.FileOf(kCachedScene, 320, 240, 10), entry.path().string());
        ++files;
    }
    EXPECT_EQ(1, files);

    // A fetch replaces what the destination held.
    vela_test::WriteWholeFile(fetched, "stale");
    ASSERT_TRUE(cache.Fetch(kCachedScene, 320, 240, 10, fetched));
    EXPECT_EQ(100000u, vela_test::ReadWholeFile(fetched).size());

    // A cache short of room keeps nothing new; what it holds is still read.
    const RecordingCache full(dir.File("cache/recordings"), false);
    full.Keep(kCachedScene, 640, 480, 10, recording);
    EXPECT_FALSE(full.Fetch(kCachedScene, 640, 480, 10, dir.File("none.oni")));
    EXPECT_TRUE(full.Fetch(kCachedScene, 320, 240, 10, dir.File("again.oni")));

    // A recording that cannot be read keeps nothing.
    cache.Keep(kCachedScene, 80, 60, 10, dir.File("missing.oni"));
    EXPECT_FALSE(cache.Fetch(kCachedScene, 80, 60, 10, dir.File("none.oni")));
}

// What stands in a kept recording's place but is no regular file is never
// read: a FIFO would hold the benchmark for good.
TEST(RecordingCache, WhatIsNoRegularFileIsNotFetched) {
    vela_test::TempDir dir;
    const RecordingCache cache(dir.Path(), true);
    const std::string fifo = cache.FileOf(kCachedScene, 320, 240, 1);
    std::filesystem::create_directories(std::filesystem::path(fifo).parent_path());
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string folder = cache.FileOf(kCachedScene, 320, 240, 2);
    std::filesystem::create_directory(folder);
    const std::string link = cache.FileOf(kCachedScene, 320, 240, 3);
    vela_test::WriteWholeFile(dir.File("target"), "x");
    std::filesystem::create_symlink(dir.File("target"), link);
    for (int frames : {1, 2, 3}) {
        const std::string destination = dir.File("out" + std::to_string(frames) + ".oni");
        EXPECT_FALSE(cache.Fetch(kCachedScene, 320, 240, frames, destination)) << frames;
        EXPECT_FALSE(std::filesystem::exists(destination)) << frames;
    }
}

// Only folders marked as a camera version's recordings are removed, the
// least recently used first (a fetch is a use), two versions kept.
TEST(RecordingCache, KeepsTwoCameraVersions) {
    vela_test::TempDir dir;
    const std::string root = dir.File("recordings");
    const std::string recording = dir.File("made.oni");
    vela_test::WriteWholeFile(recording, std::string(1000, 'r'));
    namespace fs = std::filesystem;
    const auto used = [&](const std::string& version, int age) {
        const std::string marker = root + "/" + version + "/VELARECORDINGS";
        fs::create_directories(root + "/" + version);
        std::ofstream(marker).put('\n');
        fs::last_write_time(marker, fs::file_time_type::clock::now() - std::chrono::hours(age));
    };
    RecordingCache(root, true, "fetched").Keep(kCachedScene, 320, 240, 10, recording);
    used("fetched", 4);
    used("older", 2);
    used("oldest", 3);
    fs::create_directories(root + "/unmarked");
    ASSERT_TRUE(RecordingCache(root, true, "fetched").Fetch(kCachedScene, 320, 240, 10, dir.File("out.oni")));
    RecordingCache(root, true, "current").Keep(kCachedScene, 320, 240, 10, recording);
    for (const char* version : {"current", "fetched", "unmarked"}) EXPECT_TRUE(fs::exists(root + "/" + version)) << version;
    for (const char* version : {"older", "oldest"}) EXPECT_FALSE(fs::exists(root + "/" + version)) << version;
    EXPECT_TRUE(RecordingCache(root, true, "current").Fetch(kCachedScene, 320, 240, 10, dir.File("out.oni")));
}

// A run killed while it keeps a recording leaves a temporary: the next cache
// made for the folder removes it, and keeps a live writer's.
TEST(RecordingCache, ClearsTheTemporariesOfKilledKeeps) {
    vela_test::TempDir dir;
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(gone, waitpid(gone, nullptr, 0));
    const std::string recording = dir.File("made.oni");
    vela_test::WriteWholeFile(recording, std::string(1000, 'r'));
    const RecordingCache first(dir.Path(), true, "v");
    first.Keep(kCachedScene, 320, 240, 10, recording);
    const std::string file = first.FileOf(kCachedScene, 320, 240, 10);
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string killed = file + ".tmp." + std::to_string(gone) + ".1";
    const std::string live = file + ".tmp." + std::to_string(getppid()) + ".1";
    vela_test::WriteWholeFile(killed, "part of a recording");
    vela_test::WriteWholeFile(live, "part of a recording");
    const RecordingCache second(dir.Path(), false, "v");
    EXPECT_FALSE(std::filesystem::exists(killed));
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(file));
}

// The cache lives in the frame cache's folder of this renderer, and only
// where VELA_FRAME_CACHE names one.
TEST(RecordingCache, LivesBesideTheFrameCacheItNames) {
    vela_test::TempDir dir;
    const char* before = std::getenv("VELA_FRAME_CACHE");
    const std::string saved = before != nullptr ? before : "";
    setenv("VELA_FRAME_CACHE", "off", 1);
    EXPECT_EQ(nullptr, RecordingCache::FromEnvironment());
    setenv("VELA_FRAME_CACHE", dir.Path().c_str(), 1);
    const auto cache = RecordingCache::FromEnvironment();
    ASSERT_NE(nullptr, cache);
    const std::string folder = dir.Path() + "/" + vela::scene::FrameCache::BuildVersion() + "/recordings/";
    EXPECT_EQ(0u, cache->FileOf(kCachedScene, 320, 240, 1).rfind(folder, 0)) << cache->FileOf(kCachedScene, 320, 240, 1);
    if (before != nullptr) {
        setenv("VELA_FRAME_CACHE", saved.c_str(), 1);
    } else {
        unsetenv("VELA_FRAME_CACHE");
    }
}

}  // namespace
