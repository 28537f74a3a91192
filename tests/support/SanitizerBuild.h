#pragma once

// Whether the test program runs under a sanitizer. Rendered-scene tests that
// only repeat what the release build proves run a shorter version there
// (fewer frames, one sensor seed), which still passes through every code
// path they exercise.

#include <initializer_list>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELA_TEST_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELA_TEST_UNDER_SANITIZER 1
#endif
#endif

namespace vela_test {

#ifdef VELA_TEST_UNDER_SANITIZER
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif

// The sensor seeds of a scene test: all of them in release, one alone under
// a sanitizer (the first, or the one named: where the test's floors hold
// over all seeds but not on the first alone).
inline std::vector<int> SensorSeeds(std::initializer_list<int> seeds, int sanitizerSeed) {
    return kUnderSanitizer ? std::vector<int>{sanitizerSeed} : std::vector<int>(seeds);
}
inline std::vector<int> SensorSeeds(std::initializer_list<int> seeds) { return SensorSeeds(seeds, *seeds.begin()); }

}  // namespace vela_test
