// The index file's check in front of FLANN's loader, which opens the file by
// name after the check: it must read the very bytes that were checked, on
// the learned fixture's index, whatever becomes of the file in between.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <flann/flann.h>

#include "LearnedSkeleton/LBSEngine.h"
#include "LearnedSkeleton/LBSIndexFile.h"
#include "TempDir.h"

namespace {

// The database key of a sealed index: its seal's third number.
uint64_t SealedKey(const std::string& index) {
    uint64_t key = 0;
    for (int i = 7; i >= 0; --i) key = (key << 8) | static_cast<uint8_t>(index[index.size() - 16 + i]);
    return key;
}

// Whatever becomes of the file after the check (rewritten in place through
// a hard link of another name, a copy of another size, cut, removed and
// replaced), FLANN's loader reads the checked bytes and its index finds a
// database entry's own descriptor at distance 0.
TEST(LBSIndexFile, FlannReadsTheBytesThatWereCheckedWhateverBecomesOfTheFile) {
    vela_test::TempDir dir;
    for (const char* name : {"LBSParams2.lbd", "LBSDatabase.lbd"})
        std::filesystem::copy_file(std::string(VELA_LEARNED_FIXTURE) + "/" + name, dir.File(name));
    auto engine = LBSEngine::Create(nullptr, QQVGA);
    ASSERT_TRUE(engine->Initialize(dir.File("LBSParams").c_str(), dir.File("LBSDatabase.lbd").c_str(), true))
        << engine->LastError();
    const std::string path = engine->IndexPath();
    const std::string index = vela_test::ReadWholeFile(path);
    ASSERT_GT(index.size(), LBSIndexFile::kSealSize);
    const uint64_t key = SealedKey(index);
    const std::string link = dir.File("linked.idx");

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"rewritten in place through a hard link",
         [&] {
             std::string other = index;
             for (size_t i = 0; i < other.size(); i += 7) other[i] = static_cast<char>(other[i] ^ 0x5A);
             vela_test::WriteWholeFile(link, other);
         }},
        {"rewritten in place with the database's bytes",
         [&] { vela_test::WriteWholeFile(path, vela_test::ReadWholeFile(dir.File("LBSDatabase.lbd"))); }},
        {"cut in place", [&] { std::filesystem::resize_file(path, index.size() / 3); }},
        {"removed and replaced", [&] {
             std::filesystem::remove(path);
             vela_test::WriteWholeFile(path, "not an index");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(link);
        vela_test::WriteWholeFile(path, index);
        std::filesystem::create_hard_link(path, link);
        LBSIndexFile file;
        ASSERT_EQ(file.Check(path, key), LBSIndexFile::State::kSealed);
        c.change();
        ASSERT_TRUE(vela_test::ReadWholeFile(file.LoadPath()) == index) << "the loader would read other bytes";
        void* loaded = flann_load_index_byte(const_cast<char*>(file.LoadPath().c_str()), engine->desc.data(),
                                             engine->entry_count, engine->descriptor_length);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(flann_size_byte(loaded), static_cast<unsigned>(engine->entry_count));
        FLANNParameters search = DEFAULT_FLANN_PARAMETERS;
        search.checks = 256;
        search.cores = 1;
        const int entry = engine->entry_count / 2;
        int found[1] = {-1};
        float distance[1] = {-1.0f};
        flann_set_distance_type(FLANN_DIST_EUCLIDEAN, 2);
        EXPECT_EQ(flann_find_nearest_neighbors_index_byte(loaded, &engine->desc[80 * static_cast<size_t>(entry)], 1,
                                                          found, distance, 1, &search),
                  0);
        EXPECT_EQ(distance[0], 0.0f);
        flann_free_index_byte(loaded, &search);
    }
}

}  // namespace
