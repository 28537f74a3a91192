#pragma once

// A call run in a fresh child process held to a small heap, for tests of
// readers that must refuse a large file, or fail its allocation, without
// taking the machine's memory: a faulty reader fails there instead.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "SanitizerBuild.h"

namespace vela_test {

// The high-water mark of this process's resident set, in kB.
inline long PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Expects `child` (an exit status) to give 0 in a child process whose heap
// is held to heapMb: the test program run again up to here (gtest's
// threadsafe style), its data limited, or under a sanitizer its allocator
// bounded through the options it reads as it starts (allocations beyond
// return null). Only the child runs `child`.
template <typename Child>
void ExpectZeroOnSmallHeap(long heapMb, Child child) {
    const char* names[] = {"ASAN_OPTIONS", "TSAN_OPTIONS"};
    bool had[2];
    std::string saved[2];
    for (int i = 0; i < 2; ++i) {
        const char* value = std::getenv(names[i]);
        had[i] = value != nullptr;
        saved[i] = had[i] ? value : "";
        setenv(names[i],
               (saved[i] + ":allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(heapMb)).c_str(),
               1);
    }
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [&] {
        if (!kUnderSanitizer) {
            const rlimit limit{static_cast<rlim_t>(heapMb) << 20, static_cast<rlim_t>(heapMb) << 20};
            setrlimit(RLIMIT_DATA, &limit);
        }
        return child();
    };
    EXPECT_EXIT(_exit(run()), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
    for (int i = 0; i < 2; ++i) {
        had[i] ? setenv(names[i], saved[i].c_str(), 1) : unsetenv(names[i]);
    }
}

}  // namespace vela_test
