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

// The sensor seeds of a scene test: all of them in release, the first alone
// under a sanitizer.
inline std::vector<int> SensorSeeds(std::initializer_list<int> seeds) {
    return kUnderSanitizer ? std::vector<int>(seeds.begin(), seeds.begin() + 1) : std::vector<int>(seeds);
}

}  // namespace vela_test
