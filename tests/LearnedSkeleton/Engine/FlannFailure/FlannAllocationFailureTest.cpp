// The engine's FLANN calls when FLANN runs out of memory: its C interface
// catches only its own errors and lets std::bad_alloc through, and no
// exception may reach the host. This program's global operator new fails on
// request, on the calling thread, for allocations made by FLANN's library
// only; everything else allocates as usual. Not while FLANN loads an index,
// nor inside a search's OpenMP region: there FLANN ends the process itself
// (a destructor that throws while the failure unwinds, an exception leaving
// a parallel region), whoever would catch it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <new>
#include <string>

#include <dlfcn.h>
#include <flann/flann.h>

#include "../LbdFiles.h"
#include "MallocDeletes.h"
#include "SanitizerBuild.h"

namespace {

// FLANN's allocations before one fails; -1: none fails.
thread_local long t_flannAllocationsBeforeFailure = -1;
thread_local bool t_failed = false;
// FLANN's allocations made on this thread.
thread_local long t_flannAllocations = 0;

const void* FlannBase() {
    static const void* base = [] {
        Dl_info info{};
        return dladdr(reinterpret_cast<void*>(&flann_build_index_byte), &info) != 0 ? info.dli_fbase : nullptr;
    }();
    return base;
}

int OpenMpLevel() {
    using Level = int (*)();
    static const Level level = reinterpret_cast<Level>(dlsym(RTLD_DEFAULT, "omp_get_level"));
    return level != nullptr ? level() : 0;
}

bool FailsHere(const void* caller) {
    if (t_flannAllocationsBeforeFailure < 0) return false;
    Dl_info info{};
    if (dladdr(caller, &info) == 0 || info.dli_fbase != FlannBase() || OpenMpLevel() > 0) return false;
    ++t_flannAllocations;
    if (t_flannAllocationsBeforeFailure-- > 0) return false;
    t_failed = true;
    return true;
}

void* Allocate(std::size_t size, const void* caller) {
    if (FailsHere(caller)) throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size, __builtin_return_address(0)); }
void* operator new[](std::size_t size) { return Allocate(size, __builtin_return_address(0)); }
// Every form that the plain delete may free comes from malloc here too (a
// sanitizer's own would not match it).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }

// FLANN leaks what it held when an allocation fails mid-way (an index half
// built or loaded): FLANN's own leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libflann.so\n"; }

namespace {

using lbs_test::LbdFiles;

struct Database {
    LbdFiles files;
    std::string parameters = files.ParameterBase(vela_lbd::MinimalParameters());
    std::string path = files.Write("base.lbd", vela_lbd::RandomDatabase(600, 40, 3, 0.0017f, 11));
    std::string index = files.Dir().File("base.idx");
};

// A database row's own entry, found at distance 0.
bool FindsItself(LBSEngine& e, int row) {
    int index[5] = {-1};
    float distance[5] = {-1.0f};
    return e.SearchNeighbours(&e.desc[80 * static_cast<size_t>(row)], 5, 64, index, distance) && index[0] == row &&
           distance[0] == 0.0f;
}

// Runs `run` once to count FLANN's allocations, then again with each of
// them failing in turn (or `samples` of them, spread from the first to the
// last): no run may throw, a run that meets no failure succeeds. The count
// of failed allocations.
template <class Run>
int FailFlannAllocations(Run run, long samples = 0) {
    const auto attempt = [&](long failing) {
        t_failed = false;
        t_flannAllocations = 0;
        t_flannAllocationsBeforeFailure = failing;
        bool ok = false;
        ::testing::internal::CaptureStderr();
        EXPECT_NO_THROW(ok = run()) << "FLANN's allocation " << failing << " failing";
        ::testing::internal::GetCapturedStderr();
        t_flannAllocationsBeforeFailure = -1;
        EXPECT_TRUE(ok || t_failed) << "FLANN's allocation " << failing << " failing";
        return t_flannAllocations;
    };
    const long total = attempt(std::numeric_limits<long>::max());
    const long step = samples > 0 && total > samples ? (total + samples - 1) / samples : 1;
    int failures = 0;
    for (long n = 0; n < total; n += step) {
        attempt(n);
        failures += t_failed ? 1 : 0;
    }
    return failures;
}

// Forty of the build's and the save's allocations, spread over them (ten
// under the sanitizers, whose allocator makes each start slower).
TEST(LBSFlannAllocationFailure, AStartThatBuildsAndSavesTheIndexFailsOrGoesOn) {
    Database db;
    const int failures = FailFlannAllocations(
        [&] {
        std::filesystem::remove(db.index);
        auto e = LBSEngine::Create(nullptr, QVGA);
        if (!e->Initialize(db.parameters.c_str(), db.path.c_str(), true)) {
            EXPECT_FALSE(e->LastError().empty());
            return false;
        }
        return e->IndexBuiltThisRun() && FindsItself(*e, 123);
    }, vela_test::kUnderSanitizer ? 10 : 40);
    EXPECT_GT(failures, 0);
}

// Every allocation of a search (the one FLANN makes outside its parallel
// region).
TEST(LBSFlannAllocationFailure, ASearchFails) {
    Database db;
    auto e = LBSEngine::Create(nullptr, QVGA);
    ASSERT_TRUE(e->Initialize(db.parameters.c_str(), db.path.c_str(), true));
    const int failures = FailFlannAllocations([&] { return FindsItself(*e, 7); });
    EXPECT_GT(failures, 0);
    EXPECT_TRUE(FindsItself(*e, 8));
}

}  // namespace
