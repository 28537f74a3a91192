// The shipped learned data (data/Vela2): each file matches its line of the
// manifest (size and checksum), the counts match what the engine loads, both
// resolutions load and pass the engine's checks, and the committed data stays
// within its budget. The index is not checked here: the fixture's tests build
// and load one, and the shipped one is built on first use.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "LearnedData/LearnedDataRun.h"
#include "LearnedSkeleton/LBSEngine.h"
#include "NACommon/NACommonData.h"
#include "TempDir.h"

#include <unistd.h>

namespace {

std::string Shipped(const std::string& name) { return std::string(VELA_SHIPPED_DATA) + "/" + name; }

struct Manifest {
    std::map<std::string, std::string> values;
    std::map<std::string, std::pair<long long, std::string>> files;  // name: size, checksum
};

Manifest ReadManifest(const std::string& path) {
    Manifest m;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "file") {
            std::string name, checksum;
            long long size = -1;
            words >> name >> size >> checksum;
            m.files[name] = {size, checksum};
        } else if (first.find('=') != std::string::npos) {
            m.values[first.substr(0, first.find('='))] = first.substr(first.find('=') + 1);
        }
    }
    return m;
}

TEST(ShippedLearnedData, FilesMatchTheirManifest) {
    const Manifest m = ReadManifest(Shipped("LBSData.manifest"));
    ASSERT_EQ(m.files.size(), 3u);
    long long total = 0;
    for (const char* name : {"LBSParams1.lbd", "LBSParams2.lbd", "LBSDatabase.lbd"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(m.files.count(name), 1u);
        const auto& [size, checksum] = m.files.at(name);
        EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(Shipped(name))), size);
        EXPECT_EQ("fnv1a64:" + vela_learned::FileChecksum(Shipped(name)), checksum);
        total += size;
    }
    EXPECT_LE(total, 64LL << 20);
    for (const char* key : {"seed", "scenes", "frames", "entries", "max_entries", "skip_edge_points_on_learning"})
        EXPECT_EQ(m.values.count(key), 1u) << key;
}

TEST(ShippedLearnedData, LoadsAtBothResolutions) {
    const Manifest m = ReadManifest(Shipped("LBSData.manifest"));
    const std::string base = Shipped("LBSParams");
    const std::string database = Shipped("LBSDatabase.lbd");
    for (Resolution r : {QVGA, QQVGA}) {
        SCOPED_TRACE(ToString(r));
        NACommonData hub;
        auto engine = LBSEngine::Create(&hub, r);
        ASSERT_TRUE(engine->LoadFiles(base.c_str(), database.c_str(), true)) << engine->LastError();
        EXPECT_EQ(std::to_string(engine->entry_count), m.values.at("entries"));
        EXPECT_EQ(std::to_string(engine->gt_wp.size() / 57), m.values.at("frames"));
        EXPECT_EQ(engine->descriptor_length, 80);
        EXPECT_EQ(engine->patch_radius, 30 / engine->scale);
    }
}

// Where the database's folder can't be written, the engine still starts with
// its index in memory (as root every folder is writable: skipped).
TEST(ShippedLearnedData, AReadOnlyFolderKeepsTheIndexInMemory) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    vela_test::TempDir dir;
    const std::string data = dir.File("data");
    std::filesystem::create_directory(data);
    for (const char* name : {"LBSParams1.lbd", "LBSParams2.lbd", "LBSDatabase.lbd"})
        std::filesystem::copy_file(std::string(VELA_LEARNED_FIXTURE) + "/" + name, data + "/" + name);
    std::filesystem::permissions(data, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    NACommonData hub;
    auto engine = LBSEngine::Create(&hub, QQVGA);
    const std::string base = data + "/LBSParams", database = data + "/LBSDatabase.lbd";
    const bool started = engine->Initialize(base.c_str(), database.c_str(), true);
    std::filesystem::permissions(data, std::filesystem::perms::owner_all);
    ASSERT_TRUE(started) << engine->LastError();
    EXPECT_TRUE(engine->IndexBuiltThisRun());
    EXPECT_FALSE(std::filesystem::exists(data + "/LBSDatabase.idx"));
    int index[1];
    float distance[1];
    EXPECT_TRUE(engine->SearchNeighbours(engine->desc.data(), 1, 64, index, distance));
}

}  // namespace
