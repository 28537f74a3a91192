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
#include "LearnedSkeleton/LBS.h"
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

// The mode spacings of the shipped parameter files are those of their design
// in the mean shift's own units (squared distances of halved 1/16-mm points,
// against 64 times the kept value): a climb stops within 50 mm of a mode, a
// start within 100 mm of one is skipped. So a denser cluster of votes 300 mm
// from the first mode found is still climbed and wins.
TEST(ShippedLearnedData, ModesAreSpacedAsDesigned) {
    const std::string base = Shipped("LBSParams");
    for (Resolution r : {QVGA, QQVGA}) {
        SCOPED_TRACE(ToString(r));
        NACommonData hub;
        auto engine = LBSEngine::Create(&hub, r);
        ASSERT_TRUE(engine->LoadFiles(base.c_str(), nullptr, false)) << engine->LastError();
        const auto squaredEighths = [](double mm) { return static_cast<int64_t>(mm * 8.0 * mm * 8.0); };
        EXPECT_EQ(int64_t{64} * engine->ms_max_dist_to_other_modes_iter, squaredEighths(50.0));
        EXPECT_EQ(int64_t{64} * engine->ms_max_dist_to_other_modes_start, squaredEighths(100.0));

        // 20 heavy votes (their starts are climbed first) and 200 light ones
        // 300 mm to the side, each cluster within 10 mm, at 2.8 m.
        std::vector<int> points;
        std::vector<unsigned> weights;
        for (int i = 0; i < 220; ++i) {
            const bool heavy = i < 20;
            const int x = (heavy ? 0 : 300 * 16) + 16 * (i % 7 - 3), y = 16 * (i % 5 - 2), z = 2800 * 16 + 16 * (i % 3);
            points.insert(points.end(), {x, y, z});
            weights.push_back(heavy ? 1000u : 300u);
        }
        LBS lbs(engine.get());
        int mode[3] = {}, score = 0;
        lbs.MeanShift(mode, score, points.data(), weights.data(), 220, false);
        EXPECT_GE(lbs.ms_mode_count, 2);
        EXPECT_NEAR(mode[0], 300 * 16, 20 * 16);
        EXPECT_NEAR(mode[2], 2800 * 16, 20 * 16);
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
