// The recording cache: one file per scene text, size and frame count, kept
// whole or not at all, fetched only as a regular file, and none without a
// frame cache.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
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
    // Only the kept file is left in the folder, no temporary.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("cache/recordings"))) {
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
