// The nearest-neighbour index cached beside the database: built and saved on
// the first start, loaded on later ones, built again when the file is
// damaged, and never seen half-written by a tracker starting meanwhile.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

#include "LbdFiles.h"

// FLANN's loader keeps its read buffers when a damaged index makes it throw
// (a few hundred KiB, once per start that meets such a file): FLANN's own
// leak, which the engine cannot free, so LeakSanitizer skips FLANN here.
extern "C" const char* __lsan_default_suppressions() { return "leak:libflann.so\n"; }

namespace {

using lbs_test::LbdFiles;

constexpr int kEntries = 600;

struct Database {
    LbdFiles files;
    std::string parameters = files.ParameterBase(vela_lbd::MinimalParameters());
    std::string path = files.Write("base.lbd", vela_lbd::RandomDatabase(kEntries, 40, 3, 0.0017f, 11));
    std::string index = files.Dir().File("base.idx");
};

std::unique_ptr<LBSEngine> Started(const Database& db) {
    auto e = LBSEngine::Create(nullptr, QVGA);
    ::testing::internal::CaptureStderr();
    const bool ok = e->Initialize(db.parameters.c_str(), db.path.c_str(), true);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok) << e->LastError();
    return ok ? std::move(e) : nullptr;
}

// Neighbours of database rows and of random descriptors.
std::vector<int> Neighbours(LBSEngine& e) {
    std::mt19937 random(3);
    std::vector<int> out;
    for (int q = 0; q < 20; ++q) {
        std::vector<uint8_t> query(80);
        if (q < 10) {
            std::copy_n(e.desc.begin() + 80 * (q * 37), 80, query.begin());
        } else {
            for (uint8_t& b : query) b = static_cast<uint8_t>(random() & 0xFF);
        }
        int indices[5] = {-1, -1, -1, -1, -1};
        float distances[5] = {};
        EXPECT_TRUE(e.SearchNeighbours(query.data(), 5, 64, indices, distances));
        if (q < 10) {
            EXPECT_EQ(indices[0], q * 37);
        }
        out.insert(out.end(), indices, indices + 5);
    }
    return out;
}

TEST(LBSEngineIndex, TheFirstStartSavesTheIndexAndLaterOnesLoadIt) {
    Database db;
    const auto first = Started(db);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->IndexPath(), db.index);
    EXPECT_TRUE(first->IndexBuiltThisRun());
    ASSERT_TRUE(std::filesystem::exists(db.index));
    const auto second = Started(db);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->IndexBuiltThisRun());
    EXPECT_EQ(Neighbours(*first), Neighbours(*second));
    // Nothing but the database, its index and the parameter file.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(db.files.Dir().Path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 3);
}

TEST(LBSEngineIndex, ADamagedIndexIsBuiltAgain) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> damage;
    };
    const Case cases[] = {
        {"cut in half", [](const std::string& s) { return s.substr(0, s.size() / 2); }},
        {"cut after its header", [](const std::string& s) { return s.substr(0, 64); }},
        {"empty", [](const std::string&) { return std::string(); }},
        {"header overwritten", [](const std::string& s) { return std::string(16, 'x') + s.substr(16); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database db;
        const auto first = Started(db);
        ASSERT_NE(first, nullptr);
        const std::string good = vela_test::ReadWholeFile(db.index);
        vela_test::WriteWholeFile(db.index, c.damage(good));
        const auto again = Started(db);
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(again->IndexBuiltThisRun());
        // The rebuilt index is judged by the rows it finds (inside
        // Neighbours) and by the next start, which loads what it saved.
        const std::vector<int> rebuilt = Neighbours(*again);
        const auto third = Started(db);
        ASSERT_NE(third, nullptr);
        EXPECT_FALSE(third->IndexBuiltThisRun());
        EXPECT_EQ(Neighbours(*third), rebuilt);
    }
}

// Two builds of one database save the same bytes (FLANN's random centres
// would differ on every build: no seed reaches them), so that every first
// start of a tracker searches the same index.
TEST(LBSEngineIndex, BuildsOfOneDatabaseSaveTheSameIndex) {
    Database db;
    std::string saved[2];
    for (std::string& bytes : saved) {
        std::filesystem::remove(db.index);
        const auto e = Started(db);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->IndexBuiltThisRun());
        bytes = vela_test::ReadWholeFile(db.index);
        ASSERT_FALSE(bytes.empty());
    }
    EXPECT_TRUE(saved[0] == saved[1]) << "the two builds' index files differ";
}

// Run only as a child of the test below (a fresh process, not a fork of one
// whose threads may hold locks): starts an engine on the database named by
// the environment and exits 0 when its index finds entry 5 for entry 5.
TEST(LBSEngineIndexChild, StartsOnTheDatabaseOfItsParent) {
    const char* database = std::getenv("LBS_INDEX_CHILD_DATABASE");
    const char* parameters = std::getenv("LBS_INDEX_CHILD_PARAMETERS");
    if (database == nullptr || parameters == nullptr) GTEST_SKIP() << "run by ProcessesStartingAtOnceAllGetAWorkingIndex";
    if (const char* delay = std::getenv("LBS_INDEX_CHILD_DELAY_US")) usleep(static_cast<useconds_t>(std::atoi(delay)));
    auto e = LBSEngine::Create(nullptr, QVGA);
    bool ok = e->Initialize(parameters, database, true);
    int indices[5] = {-1};
    float distances[5] = {};
    ok = ok && e->SearchNeighbours(e->desc.data() + 80 * 5, 5, 64, indices, distances) && indices[0] == 5;
    std::fflush(nullptr);
    _exit(ok ? 0 : 1);
}

// Processes starting on one fresh database at once: whichever saves last
// renames a whole file into place, and each start loads or builds a working
// index.
TEST(LBSEngineIndex, ProcessesStartingAtOnceAllGetAWorkingIndex) {
    Database db;
    for (int round = 0; round < 6; ++round) {
        std::filesystem::remove(db.index);
        // Starts a little apart, so that later ones meet an index being
        // written by an earlier one.
        pid_t children[4];
        for (int i = 0; i < 4; ++i) {
            pid_t& child = children[i];
            child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                setenv("LBS_INDEX_CHILD_DELAY_US", std::to_string(i * 4000 * (round % 3)).c_str(), 1);
                setenv("LBS_INDEX_CHILD_DATABASE", db.path.c_str(), 1);
                setenv("LBS_INDEX_CHILD_PARAMETERS", db.parameters.c_str(), 1);
                execl("/proc/self/exe", "LearnedSkeletonEngineTests",
                      "--gtest_filter=LBSEngineIndexChild.StartsOnTheDatabaseOfItsParent", static_cast<char*>(nullptr));
                _exit(2);
            }
        }
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << " status " << status;
        }
        const auto later = Started(db);
        ASSERT_NE(later, nullptr);
        EXPECT_FALSE(later->IndexBuiltThisRun());
    }
}

// An index that can't be saved (here its name is taken by a folder) is kept
// in memory: the start succeeds, and no temporary file is left behind.
TEST(LBSEngineIndex, AnIndexThatCannotBeSavedIsKeptInMemory) {
    Database db;
    std::filesystem::create_directory(db.index);
    const auto e = Started(db);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->IndexBuiltThisRun());
    Neighbours(*e);
    EXPECT_TRUE(std::filesystem::is_directory(db.index));
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(db.files.Dir().Path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 3);
}

TEST(LBSEngineIndex, WithoutADatabaseThereIsNoIndex) {
    Database db;
    auto e = LBSEngine::Create(nullptr, QVGA);
    ASSERT_TRUE(e->Initialize(db.parameters.c_str(), db.path.c_str(), false)) << e->LastError();
    EXPECT_FALSE(std::filesystem::exists(db.index));
    uint8_t query[80] = {};
    int indices[5];
    float distances[5];
    EXPECT_FALSE(e->SearchNeighbours(query, 5, 64, indices, distances));
    EXPECT_EQ(e->database_path, db.path);
}

}  // namespace
