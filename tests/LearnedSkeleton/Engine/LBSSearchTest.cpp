// The nearest database entries of each sample's descriptor, through the
// engine's shared index and search parameters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>

#include "LbdFiles.h"
#include "LearnedSkeleton/LBS.h"

namespace lbs_search_test {

using lbs_test::LbdFiles;

struct Database {
    LbdFiles files;
    std::vector<vela_lbd::Field> fields;
    std::unique_ptr<LBSEngine> engine;
    bool ok = false;

    explicit Database(int entries) {
        fields = vela_lbd::RandomDatabase(entries, 20, 2, 0.0017f, 21);
        const std::string path = files.Write("db.lbd", fields);
        const std::string base = files.ParameterBase(vela_lbd::MinimalParameters(), QQVGA);
        engine = LBSEngine::Create(nullptr, QQVGA);
        ::testing::internal::CaptureStderr();
        ok = engine->Initialize(base.c_str(), path.c_str(), true);
        ::testing::internal::GetCapturedStderr();
    }
    const uint8_t* Row(int i) const { return engine->desc.data() + 80 * static_cast<size_t>(i); }
};

// Rows of the database asked for as samples come back as their own nearest
// entry at distance 0, ANN_K neighbours each, in sample order; each user's
// checks are the shared parameters' during its query.
TEST(LBSSearch, RowsOfTheDatabaseFindThemselves) {
    Database db(300);
    ASSERT_TRUE(db.ok) << db.engine->LastError();
    const int k = db.engine->ANN_K;
    ASSERT_EQ(k, 5);
    struct User {
        int checks;
        std::vector<int> rows;
    };
    for (const User& u : {User{256, {0, 17, 299, 150}}, User{64, {42, 42, 7}}}) {
        LBS lbs(db.engine.get());
        lbs.Initialize(70, u.checks);
        lbs.sample_count = static_cast<int>(u.rows.size());
        for (size_t i = 0; i < u.rows.size(); ++i) std::memcpy(&lbs.descriptors[80 * i], db.Row(u.rows[i]), 80);
        lbs.search_descriptors();
        EXPECT_EQ(db.engine->SearchChecks(), u.checks);
        for (size_t i = 0; i < u.rows.size(); ++i) {
            EXPECT_EQ(lbs.nn_distance[i * k], 0.0f) << i;
            // Equal rows may exist only by chance in random data: the match is
            // a row equal to the query.
            const int found = lbs.nn_index[i * k];
            ASSERT_GE(found, 0);
            EXPECT_EQ(std::memcmp(db.Row(found), db.Row(u.rows[i]), 80), 0) << i;
            for (int j = 1; j < k; ++j) EXPECT_GE(lbs.nn_distance[i * k + j], lbs.nn_distance[i * k + j - 1]);
        }
    }
}

// The threads of this process (each is an entry of /proc/self/task).
int ThreadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    int n = 0;
    while (const dirent* e = readdir(tasks))
        if (e->d_name[0] != '.') ++n;
    closedir(tasks);
    return n;
}

// The library starts no thread: the index is built and searched on the
// calling thread, whatever the machine's cores (the search library's
// default would spread a query over all of them).
TEST(LBSSearch, IndexAndSearchRunOnTheCallingThread) {
    const int before = ThreadCount();
    ASSERT_GT(before, 0);
    Database db(2000);
    ASSERT_TRUE(db.ok) << db.engine->LastError();
    LBS lbs(db.engine.get());
    lbs.Initialize(70, 32);
    lbs.sample_count = 70;
    for (int i = 0; i < 70; ++i) std::memcpy(&lbs.descriptors[80 * i], db.Row(i * 13), 80);
    lbs.search_descriptors();
    EXPECT_EQ(lbs.nn_distance[0], 0.0f);
    EXPECT_EQ(ThreadCount(), before);
}

// Fewer entries than neighbours: the missing ones are negative entries,
// which the votes skip. Without an index every entry is negative.
TEST(LBSSearch, MissingNeighboursAreNegative) {
    Database db(3);
    ASSERT_TRUE(db.ok) << db.engine->LastError();
    LBS lbs(db.engine.get());
    lbs.Initialize(70, 32);
    lbs.sample_count = 1;
    std::memcpy(&lbs.descriptors[0], db.Row(1), 80);
    lbs.search_descriptors();
    EXPECT_EQ(lbs.nn_index[0], 1);
    for (int j = 3; j < db.engine->ANN_K; ++j) EXPECT_LT(lbs.nn_index[j], 0) << j;

    LbdFiles files;
    auto bare = LBSEngine::Create(nullptr, QQVGA);
    ASSERT_TRUE(bare->Initialize(files.ParameterBase(vela_lbd::MinimalParameters(), QQVGA).c_str(), nullptr, false));
    LBS alone(bare.get());
    alone.Initialize(70, 0);
    alone.sample_count = 2;
    std::fill(alone.nn_index.begin(), alone.nn_index.end(), 7);
    alone.search_descriptors();
    for (int j = 0; j < 2 * bare->ANN_K; ++j) EXPECT_EQ(alone.nn_index[j], -1) << j;
}

// The index copies every slot from scratch it never cleared, so a slot
// nothing was found for may hold any entry's number. Scratch this large is
// fresh memory from the system, all zeros: entry 0's number in every such
// slot unless the search marks them.
TEST(LBSSearch, SlotsOfNeighboursNotFoundHoldNoEntry) {
    Database db(3);
    ASSERT_TRUE(db.ok) << db.engine->LastError();
    const int rows = 5000, k = 1000;
    std::vector<uint8_t> descriptors(static_cast<size_t>(rows) * 80);
    for (int i = 0; i < rows; ++i) std::memcpy(&descriptors[80 * static_cast<size_t>(i)], db.Row(i % 3), 80);
    std::vector<int> indices(static_cast<size_t>(rows) * k, 7);
    std::vector<float> distances(indices.size(), 7.0f);
    ASSERT_TRUE(db.engine->SearchNeighbours(descriptors.data(), rows, k, 32, indices.data(), distances.data()));
    int found = 0, empty = 0, wrong = 0;
    for (size_t i = 0; i < indices.size(); ++i) {
        if (indices[i] >= 0 && indices[i] < 3) ++found;
        else if (indices[i] == -1) ++empty;
        else ++wrong;
    }
    EXPECT_EQ(rows * 3, found);
    EXPECT_EQ(rows * (k - 3), empty);
    EXPECT_EQ(0, wrong);
}

}  // namespace lbs_search_test
