// The nearest-neighbour index cached beside the database: built and saved on
// the first start, loaded on later ones, built again when the file is
// damaged or was built from other descriptors, never cached under a name the
// database could hold, and never seen half-written by a tracker starting
// meanwhile.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include <flann/flann.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../../OSLayer/XnLogTestWriter.h"
#include "FailingRead.h"
#include "LbdFiles.h"
#include "LearnedSkeleton/LBSIndexFile.h"
#include "QuorLibrary/Utilities/FileReplacement.h"

// FLANN's loader keeps its read buffers when a damaged index makes it throw
// (a few hundred KiB, once per start that meets such a file): FLANN's own
// leak, which the engine cannot free, so LeakSanitizer skips FLANN here.
extern "C" const char* __lsan_default_suppressions() { return "leak:libflann.so\n"; }

namespace {

using lbs_test::LbdFiles;

constexpr int kEntries = 600;

std::vector<vela_lbd::Field> DatabaseFields(uint32_t seed) {
    return vela_lbd::RandomDatabase(kEntries, 40, 3, 0.0017f, seed);
}

struct Database {
    LbdFiles files;
    std::string parameters = files.ParameterBase(vela_lbd::MinimalParameters());
    std::string path = files.Write("base.lbd", DatabaseFields(11));
    std::string index = files.Dir().File("base.idx");
};

std::unique_ptr<LBSEngine> Started(const std::string& parameters, const std::string& database) {
    auto e = LBSEngine::Create(nullptr, QVGA);
    ::testing::internal::CaptureStderr();
    const bool ok = e->Initialize(parameters.c_str(), database.c_str(), true);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok) << e->LastError();
    return ok ? std::move(e) : nullptr;
}

std::unique_ptr<LBSEngine> Started(const Database& db) { return Started(db.parameters, db.path); }

int FilesIn(const std::string& dir) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        (void)entry;
        ++files;
    }
    return files;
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
    EXPECT_EQ(FilesIn(db.files.Dir().Path()), 3);
}

// Whatever became of the cached file (damaged, cut, grown, unsealed as an
// earlier version wrote it, sealed for other descriptors) or of the database
// under it, the start builds the index again, saves it, and the next start
// loads what it saved; FLANN's loader never sees bytes it did not write.
TEST(LBSEngineIndex, AnIndexThatIsNotWholeOrNotOfThisDatabaseIsBuiltAgain) {
    using Bytes = std::string;
    const auto changeIndex = [](std::function<Bytes(const Bytes&)> change) {
        return [change](Database& db) {
            vela_test::WriteWholeFile(db.index, change(vela_test::ReadWholeFile(db.index)));
        };
    };
    // n random bytes of FLANN's part past its header changed.
    const auto scattered = [](int n, uint32_t seed) {
        return [n, seed](const Bytes& s) {
            Bytes out = s;
            std::mt19937 random(seed);
            const size_t flann = s.size() - LBSIndexFile::kSealSize;
            for (int i = 0; i < n; ++i) out[256 + random() % (flann - 256)] ^= static_cast<char>(1 + random() % 255);
            return out;
        };
    };
    const auto flannPart = [](const Bytes& s) { return s.substr(0, s.size() - LBSIndexFile::kSealSize); };
    const auto writeDatabase = [](std::function<void(std::vector<uint8_t>&)> change) {
        return [change](Database& db) {
            auto fields = DatabaseFields(11);
            for (vela_lbd::Field& f : fields)
                if (f.name == "desc") {
                    std::vector<uint8_t> desc(f.bytes.begin(), f.bytes.end());
                    change(desc);
                    f = vela_lbd::Field::Matrix("desc", vela_lbd::kUInt8, 80, kEntries, desc);
                }
            vela_test::WriteWholeFile(db.path, vela_lbd::Bytes(fields));
        };
    };
    struct Case {
        const char* name;
        std::function<void(Database&)> damage;
    };
    const Case cases[] = {
        {"cut in half", changeIndex([](const Bytes& s) { return s.substr(0, s.size() / 2); })},
        {"cut after its header", changeIndex([](const Bytes& s) { return s.substr(0, 64); })},
        {"empty", changeIndex([](const Bytes&) { return Bytes(); })},
        {"header overwritten", changeIndex([](const Bytes& s) { return Bytes(16, 'x') + s.substr(16); })},
        {"8 bytes changed past the header", changeIndex(scattered(8, 1))},
        {"8 other bytes changed", changeIndex(scattered(8, 2))},
        {"8 more bytes changed", changeIndex(scattered(8, 3))},
        {"one byte changed", changeIndex(scattered(1, 4))},
        {"the last byte of FLANN's part changed",
         changeIndex([](const Bytes& s) {
             Bytes out = s;
             out[s.size() - LBSIndexFile::kSealSize - 1] ^= 0x40;
             return out;
         })},
        {"cut by a byte", changeIndex([](const Bytes& s) { return s.substr(0, s.size() - 1); })},
        {"grown by a byte", changeIndex([](const Bytes& s) { return s + 'x'; })},
        {"without its seal, as an earlier version saved it", changeIndex(flannPart)},
        {"FLANN's part doubled", changeIndex([&](const Bytes& s) { return flannPart(s) + s; })},
        {"another database's index of as many entries",
         [](Database& db) {
             LbdFiles other;
             const std::string path = other.Write("other.lbd", DatabaseFields(12));
             ASSERT_NE(Started(other.ParameterBase(vela_lbd::MinimalParameters()), path), nullptr);
             std::filesystem::copy_file(other.Dir().File("other.idx"), db.index,
                                        std::filesystem::copy_options::overwrite_existing);
         }},
        {"the database's entries in reverse order",
         writeDatabase([](std::vector<uint8_t>& desc) {
             for (int a = 0, b = kEntries - 1; a < b; ++a, --b)
                 std::swap_ranges(desc.begin() + 80 * a, desc.begin() + 80 * (a + 1), desc.begin() + 80 * b);
         })},
        {"a byte of the database's descriptors changed", writeDatabase([](std::vector<uint8_t>& desc) { desc[4000] ^= 1; })},
    };
    Database db;
    ASSERT_NE(Started(db), nullptr);
    const std::string database = vela_test::ReadWholeFile(db.path), index = vela_test::ReadWholeFile(db.index);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vela_test::WriteWholeFile(db.path, database);
        vela_test::WriteWholeFile(db.index, index);
        c.damage(db);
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

// A host that chose another distance for FLANN's indexes of its own, before
// the start or between searches, still gets the Euclidean index: a row with
// two bytes 3 apart from a database row is at squared distance 18 (6 by the
// sum of differences), on the start that builds and on the one that loads.
TEST(LBSEngineIndex, TheIndexIsEuclideanWhateverDistanceTheHostChose) {
    Database db;
    for (const char* start : {"building", "loading"}) {
        SCOPED_TRACE(start);
        flann_set_distance_type(FLANN_DIST_MANHATTAN, 1);
        const auto e = Started(db);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->IndexBuiltThisRun(), std::string(start) == "building");
        flann_set_distance_type(FLANN_DIST_MANHATTAN, 1);
        std::vector<uint8_t> query(e->desc.begin() + 80 * 100, e->desc.begin() + 80 * 101);
        query[7] = static_cast<uint8_t>(query[7] < 128 ? query[7] + 3 : query[7] - 3);
        query[50] = static_cast<uint8_t>(query[50] < 128 ? query[50] + 3 : query[50] - 3);
        int indices[5] = {};
        float distances[5] = {};
        ASSERT_TRUE(e->SearchNeighbours(query.data(), 5, 64, indices, distances));
        EXPECT_EQ(indices[0], 100);
        EXPECT_EQ(distances[0], 18.0f);
    }
    flann_set_distance_type(FLANN_DIST_EUCLIDEAN, 2);
}

// A database whose name does not end in ".lbd" has no cache: with "base.idx"
// the index would take the database's own name and be renamed over it.
TEST(LBSEngineIndex, ADatabaseNotNamedLbdHasItsIndexBuiltEachStart) {
    for (const char* name : {"base.idx", "base.dat", "base"}) {
        SCOPED_TRACE(name);
        LbdFiles files;
        const std::string parameters = files.ParameterBase(vela_lbd::MinimalParameters());
        const std::string database = files.Write(name, DatabaseFields(11));
        const std::string bytes = vela_test::ReadWholeFile(database);
        for (int start = 0; start < 2; ++start) {
            const auto e = Started(parameters, database);
            ASSERT_NE(e, nullptr);
            EXPECT_TRUE(e->IndexBuiltThisRun());
            EXPECT_EQ(e->IndexPath(), "");
            Neighbours(*e);
        }
        EXPECT_TRUE(vela_test::ReadWholeFile(database) == bytes);
        EXPECT_EQ(FilesIn(files.Dir().Path()), 2);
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

// A start that builds the index leaves the host's rand() sequence where it
// stood, whatever state the host gave the C library's generator (glibc's
// own, seeded with srand; or one of its own through initstate, of another
// generator), and builds the same index whatever that state.
TEST(LBSEngineIndex, ABuildLeavesTheHostsRandSequenceAlone) {
    Database db;
    std::string reference;
    for (size_t hostStateBytes : {size_t{0}, size_t{8}, size_t{256}}) {
        SCOPED_TRACE(hostStateBytes == 0 ? "glibc's state" : std::to_string(hostStateBytes) + "-byte host state");
        alignas(int32_t) static char hostState[256];
        char* glibcState = hostStateBytes == 0 ? nullptr : initstate(7, hostState, hostStateBytes);
        std::srand(4242);
        std::vector<int> expected(8);
        for (int& v : expected) v = std::rand();
        std::srand(4242);
        std::vector<int> drawn = {std::rand(), std::rand(), std::rand()};
        std::filesystem::remove(db.index);
        {
            const auto e = Started(db);
            ASSERT_NE(e, nullptr);
            EXPECT_TRUE(e->IndexBuiltThisRun());
            // Searches and the release draw nothing either.
            Neighbours(*e);
        }
        while (drawn.size() < expected.size()) drawn.push_back(std::rand());
        if (glibcState != nullptr) setstate(glibcState);
        EXPECT_EQ(drawn, expected);
        const std::string saved = vela_test::ReadWholeFile(db.index);
        if (reference.empty()) reference = saved;
        EXPECT_TRUE(saved == reference) << "the index differs from the one built from glibc's state";
    }
}

// Starts that build on two threads at once each build the index one start
// builds alone, and the host's rand() sequence runs on across them. (A
// database of 4000 entries, whose builds last long enough to overlap.)
TEST(LBSEngineIndex, BuildsOnTwoThreadsAtOnceEachBuildTheSameIndex) {
    struct Larger {
        LbdFiles files;
        std::string parameters = files.ParameterBase(vela_lbd::MinimalParameters());
        std::string path = files.Write("base.lbd", vela_lbd::RandomDatabase(4000, 40, 3, 0.0017f, 5));
        std::string index = files.Dir().File("base.idx");
    };
    const auto start = [](const Larger& db) {
        auto e = LBSEngine::Create(nullptr, QVGA);
        return e->Initialize(db.parameters.c_str(), db.path.c_str(), true) && e->IndexBuiltThisRun();
    };
    Larger alone;
    ASSERT_TRUE(start(alone));
    const std::string reference = vela_test::ReadWholeFile(alone.index);
    std::srand(99);
    std::vector<int> expected(6);
    for (int& v : expected) v = std::rand();
    std::srand(99);
    std::vector<int> drawn = {std::rand(), std::rand()};
    Larger databases[2];
    bool built[2] = {};
    std::atomic<int> waiting{2};
    const auto run = [&](int i) {
        --waiting;
        while (waiting > 0) std::this_thread::yield();
        built[i] = start(databases[i]);
    };
    std::thread other(run, 1);
    run(0);
    other.join();
    while (drawn.size() < expected.size()) drawn.push_back(std::rand());
    EXPECT_EQ(drawn, expected);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(built[i]) << i;
        EXPECT_TRUE(vela_test::ReadWholeFile(databases[i].index) == reference) << "thread " << i << "'s index";
    }
}

// A start killed while saving leaves its temporary beside the index. The
// next start removes those whose writer is gone (a process that no longer
// runs, or an earlier process of this process's id), whether it builds and
// saves the index or loads a whole one, and keeps a live writer's (a
// running process's, one that holds its lock, as a process of another pid
// namespace sharing the folder does, or this process's own) and every other
// name.
TEST(LBSEngineIndex, AStartRemovesTheTemporariesOfSavesCutShort) {
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const pid_t live = fork();
    ASSERT_GE(live, 0);
    if (live == 0) {
        pause();
        _exit(0);
    }
    const std::string temporary = "base.idx.tmp.", goneId = std::to_string(gone);
    struct Case {
        std::string name;
        bool stale;
    };
    const Case cases[] = {
        {temporary + goneId + ".1", true},
        {temporary + std::to_string(getpid()) + ".2", true},
        {temporary + std::to_string(live) + ".3", false},
        {temporary + goneId + ".4", false},  // locked below
        {temporary + goneId, false},
        {temporary + goneId + ".", false},
        {temporary + "x.5", false},
        {temporary + goneId + ".5x", false},
        {"base.idx.tmp", false},
        {"other.idx.tmp." + goneId + ".1", false},
    };
    for (const bool indexWhole : {false, true}) {
        SCOPED_TRACE(indexWhole ? "the index loaded" : "the index built and saved");
        Database db;
        if (indexWhole) {
            ASSERT_NE(Started(db), nullptr);
        }
        for (const Case& c : cases) vela_test::WriteWholeFile(db.files.Dir().File(c.name), "partial index");
        const int locked = open(db.files.Dir().File(cases[3].name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(locked, 0);
        ASSERT_EQ(flock(locked, LOCK_EX), 0);
        // A writer of this process meanwhile.
        const FileReplacement writing(db.index);
        ASSERT_TRUE(writing.Ready());

        const auto e = Started(db);
        close(locked);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->IndexBuiltThisRun(), !indexWhole);
        EXPECT_TRUE(std::filesystem::exists(writing.TemporaryPath()));
        int kept = 1;
        for (const Case& c : cases) {
            const bool exists = std::filesystem::exists(db.files.Dir().File(c.name));
            EXPECT_EQ(exists, !c.stale) << c.name;
            kept += exists ? 1 : 0;
        }
        // The database, its parameter file, its index and what was kept.
        EXPECT_EQ(FilesIn(db.files.Dir().Path()), 3 + kept);
        EXPECT_FALSE(Started(db)->IndexBuiltThisRun());
    }
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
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

// An index whose read fails (an I/O error in its seal) is built again, and
// the warning gives the system's reason: it used to say that the file was
// cut short or not written by this library.
TEST(LBSEngineIndex, AnIndexThatCannotBeReadIsBuiltAgainWithTheReason) {
    Database db;
    ASSERT_NE(Started(db), nullptr);
    const off_t size = static_cast<off_t>(std::filesystem::file_size(db.index));
    vela_test::CapturingLogWriter log;
    log.Register();
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
    std::unique_ptr<LBSEngine> again;
    int refused = 0;
    {
        vela_test::FailingRead failing(db.index, size - static_cast<off_t>(LBSIndexFile::kSealSize), EIO);
        again = Started(db);
        refused = failing.Refused();
    }
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
    ASSERT_NE(again, nullptr);
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(again->IndexBuiltThisRun());
    std::string warned;
    for (const vela_test::CapturedEntry& entry : log.m_entries)
        if (entry.nSeverity == XN_LOG_WARNING) warned += entry.strMessage + "\n";
    EXPECT_EQ(warned, "Learned estimator: index \"" + db.index + "\" can't be used (it can't be read: " +
                          std::strerror(EIO) + "); building it again\n");
    EXPECT_FALSE(Started(db)->IndexBuiltThisRun());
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
    EXPECT_EQ(FilesIn(db.files.Dir().Path()), 3);
}

// A FIFO at the index's name is neither read (opening it would wait for a
// writer for ever) nor replaced: the start keeps its index in memory. The
// start runs in a child process, so that one that waits fails the test
// instead of holding it.
TEST(LBSEngineIndex, AFifoAtTheIndexsNameIsNeitherReadNorReplaced) {
    Database db;
    ASSERT_EQ(mkfifo(db.index.c_str(), 0600), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("LBS_INDEX_CHILD_DATABASE", db.path.c_str(), 1);
        setenv("LBS_INDEX_CHILD_PARAMETERS", db.parameters.c_str(), 1);
        execl("/proc/self/exe", "LearnedSkeletonEngineTests",
              "--gtest_filter=LBSEngineIndexChild.StartsOnTheDatabaseOfItsParent", static_cast<char*>(nullptr));
        _exit(2);
    }
    int status = 0;
    pid_t done = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the start waits on the FIFO";
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    struct stat info {};
    ASSERT_EQ(stat(db.index.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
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
