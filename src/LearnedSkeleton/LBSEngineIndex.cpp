// The k-means index over the database descriptors. Building it is the slow
// step of start-up, so it is cached beside the database, sealed
// (LBSIndexFile) with the key of the database and build it came from; the
// cache is written under a temporary name and renamed into place, so that a
// tracker starting meanwhile never opens a half-written index.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include <flann/config.h>
#include <flann/flann.h>

#include "LearnedSkeleton/LBSEngine.h"
#include "LearnedSkeleton/LBSIndexFile.h"
#include "OSLayer/XnLog.h"
#include "QuorLibrary/Utilities/FileReplacement.h"

namespace {

constexpr int kBuildSeed = 1234;

// FLANN's C interface catches only some of what its C++ throws (no
// std::bad_alloc, for one): no exception of it may reach the host. False,
// with a logged error, when the call threw.
template <typename Call>
bool FlannCall(const char* what, Call call) {
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        xnLogError(XN_LOG_MASK_ALL, "Learned estimator: FLANN failed to %s: %s", what, e.what());
    } catch (...) {
        xnLogError(XN_LOG_MASK_ALL, "Learned estimator: FLANN failed to %s", what);
    }
    return false;
}

// FLANN's C interface picks the index's distance from a process-wide setting
// at every call: a host that chose another distance for its own indexes
// would otherwise get an index of that metric built, saved and searched.
bool UseEuclideanDistance() {
    return FlannCall("set its distance", [] { flann_set_distance_type(FLANN_DIST_EUCLIDEAN, 2); });
}

// The build seeds the C library's generator (srand) and draws its k-means++
// centres from it (rand), which would restart the host's rand() sequence.
// glibc's rand() draws from random()'s state, so the build runs on a state
// of its own, put in place with initstate and the host's put back with
// setstate, where its sequence stood. The state has the size of glibc's
// default one (128 bytes, the same generator), so that a seeded build draws
// what it always drew. A host thread calling rand() during the build still
// draws from the build's state, as it did from the build's seed before.
// One build at a time in the process: a second one would take the first's
// state for the host's, draw from it, and put it back after it is gone.
class BuildRandomState {
public:
    BuildRandomState() : m_lock(Builds()), m_host(initstate(kBuildSeed, m_state, sizeof m_state)) {}
    ~BuildRandomState() {
        if (m_host != nullptr) setstate(m_host);
    }
    BuildRandomState(const BuildRandomState&) = delete;
    BuildRandomState& operator=(const BuildRandomState&) = delete;

private:
    static std::mutex& Builds() {
        static std::mutex builds;
        return builds;
    }

    std::lock_guard<std::mutex> m_lock;
    alignas(int32_t) char m_state[128];
    char* m_host;
};

}  // namespace

bool LBSEngine::build_tree() {
    FLANNParameters& p = *flann_params;
    p = DEFAULT_FLANN_PARAMETERS;
    p.algorithm = FLANN_INDEX_KMEANS;
    p.checks = flann_checks;
    p.cb_index = flann_cb_index;
    p.eps = 0.0001f;
    p.trees = 4;
    p.leaf_max_size = 10;
    p.branching = flann_branching;
    p.iterations = 5;  // whatever "flann_iteration" says
    // FLANN's random centres are drawn through std::random_device, which no
    // seed reaches, so every build would differ and each first start would
    // track differently. k-means++ draws from the C generator that FLANN
    // seeds with random_seed before the build: the same database always gives
    // the same index.
    p.centers_init = FLANN_CENTERS_KMEANSPP;
    p.target_precision = -1.0f;
    p.build_weight = 0.01f;
    p.memory_weight = 0.0f;
    p.sample_fraction = 0.1f;
    p.log_level = FLANN_LOG_NONE;
    // FLANN's C interface reseeds the C library's generator at every call
    // given a positive seed (searches and the release too): only the build
    // gets it.
    p.random_seed = 0;
    // The library starts no thread: FLANN's default (0) spreads every query
    // over all the machine's cores, on a pool of threads it keeps.
    p.cores = 1;

    m_indexPath = IndexFilePath(database_path);
    m_indexBuilt = false;
    const uint64_t key = IndexKey();
    if (!UseEuclideanDistance()) return Fail("the nearest-neighbour index's distance can't be set");
    if (m_indexPath.empty()) {
        xnLogWarning(XN_LOG_MASK_ALL,
                     "Learned estimator: the index of \"%s\" is not cached, since the database's name does not end "
                     "in \".lbd\"; every start builds it again",
                     database_path.c_str());
    }
    bool cacheable = !m_indexPath.empty();
    if (cacheable) {
        // A start killed while it saved the index left its temporary beside
        // it: cleared whether this start loads the index or builds it.
        const int stale = RemoveStaleTemporaries(m_indexPath);
        if (stale > 0)
            xnLogInfo(XN_LOG_MASK_ALL,
                      "Learned estimator: removed %d temporary index file(s) of \"%s\" left by starts cut short",
                      stale, m_indexPath.c_str());
    }
    if (!cacheable || !LoadIndex(key, cacheable)) {
        float speedup = -1.0f;
        FLANNParameters seeded = p;
        seeded.random_seed = kBuildSeed;
        const auto start = std::chrono::steady_clock::now();
        {
            BuildRandomState own;
            FlannCall("build the index", [&] {
                flann_index = flann_build_index_byte(desc.data(), entry_count, descriptor_length, &speedup, &seeded);
            });
        }
        if (flann_index == nullptr) return Fail("the nearest-neighbour index can't be built");
        m_indexBuilt = true;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (cacheable) SaveIndex(key, seconds);
    }
    FlannCall("set its log level", [] { flann_log_verbosity(0); });
    return true;
}

uint64_t LBSEngine::IndexKey() const {
    // What the index is a function of: FLANN's version, the build's
    // settings, and the descriptors. Numbers go in as their bytes (text
    // would follow the host's locale).
    const char version[] = "flann " FLANN_VERSION_ " kmeans++ iterations 5 seed 1234";
    const int32_t numbers[] = {flann_branching, entry_count, descriptor_length};
    uint32_t cbIndex = 0;
    std::memcpy(&cbIndex, &flann_cb_index, sizeof cbIndex);
    uint64_t key = LBSIndexFile::Checksum(version, sizeof version);
    key = LBSIndexFile::Checksum(numbers, sizeof numbers, key);
    key = LBSIndexFile::Checksum(&cbIndex, sizeof cbIndex, key);
    return LBSIndexFile::Checksum(desc.data(), desc.size(), key);
}

bool LBSEngine::LoadIndex(uint64_t key, bool& cacheable) {
    LBSIndexFile file;
    const LBSIndexFile::State state = file.Check(m_indexPath, key);
    if (state == LBSIndexFile::State::kMissing) return false;
    if (state == LBSIndexFile::State::kNotRegularFile || state == LBSIndexFile::State::kNoPrivateCopy) {
        // The file, whatever it holds, is left as it is.
        cacheable = false;
        xnLogWarning(XN_LOG_MASK_ALL,
                     "Learned estimator: index \"%s\" can't be used (%s): the index is built and kept in memory, "
                     "and every start builds it again",
                     m_indexPath.c_str(), file.Explain(state).c_str());
        return false;
    }
    if (state == LBSIndexFile::State::kSealed) {
        void* index = nullptr;
        unsigned size = 0, length = 0;
        const std::string path = file.LoadPath();
        FlannCall("load the index", [&] {
            index = flann_load_index_byte(const_cast<char*>(path.c_str()), desc.data(), entry_count, descriptor_length);
            if (index != nullptr) {
                size = flann_size_byte(index);
                length = flann_veclen_byte(index);
            }
        });
        if (index != nullptr && size == static_cast<unsigned>(entry_count) &&
            length == static_cast<unsigned>(descriptor_length)) {
            flann_index = index;
            return true;
        }
        if (index != nullptr) FlannCall("free an index", [&] { flann_free_index_byte(index, flann_params.get()); });
    }
    xnLogWarning(XN_LOG_MASK_ALL, "Learned estimator: index \"%s\" can't be used (%s); building it again",
                 m_indexPath.c_str(), state == LBSIndexFile::State::kSealed ? "FLANN can't load it"
                                                                            : file.Explain(state).c_str());
    return false;
}

void LBSEngine::SaveIndex(uint64_t key, double buildSeconds) {
    // Written under a temporary name and locked, so that no other start
    // takes it for one left by a start cut short.
    FileReplacement index(m_indexPath);
    int saved = -1;
    if (index.Ready())
        FlannCall("save the index",
                  [&] { saved = flann_save_index_byte(flann_index, const_cast<char*>(index.TemporaryPath().c_str())); });
    if (saved != 0 || !LBSIndexFile::Seal(index.TemporaryPath(), key) || !index.Commit())
        xnLogWarning(XN_LOG_MASK_ALL,
                     "Learned estimator: index \"%s\" can't be saved; it is kept in memory only, and every start "
                     "builds it again (%.1f s this time): let the process write to the database's folder to keep it",
                     m_indexPath.c_str(), buildSeconds);
}

bool LBSEngine::SearchNeighbours(const uint8_t* descriptor, int k, int checks, int* indices, float* distances) {
    return SearchNeighbours(descriptor, 1, k, checks, indices, distances);
}

bool LBSEngine::SearchNeighbours(const uint8_t* descriptors, int rows, int k, int checks, int* indices,
                                 float* distances) {
    if (flann_index == nullptr || k < 1 || rows < 1) return false;
    flann_params->checks = checks;
    // FLANN writes only the neighbours it found, but copies every index slot
    // from a buffer it never cleared: a slot past them may hold any entry's
    // number. A distance is never negative, so one still negative marks a
    // slot nothing was found for.
    const size_t slots = static_cast<size_t>(rows) * static_cast<size_t>(k);
    std::fill(distances, distances + slots, -1.0f);
    int result = -1;
    const bool searched = UseEuclideanDistance() && FlannCall("search the index", [&] {
                              result = flann_find_nearest_neighbors_index_byte(
                                  flann_index, const_cast<uint8_t*>(descriptors), rows, indices, distances, k,
                                  flann_params.get());
                          }) && result == 0;
    if (!searched) return false;
    for (size_t i = 0; i < slots; ++i) {
        if (distances[i] < 0) indices[i] = -1;
    }
    return true;
}

int LBSEngine::SearchChecks() const { return flann_params->checks; }

void LBSEngine::FreeIndex() {
    if (flann_index == nullptr) return;
    UseEuclideanDistance();
    FlannCall("free the index", [&] { flann_free_index_byte(flann_index, flann_params.get()); });
    flann_index = nullptr;
}
