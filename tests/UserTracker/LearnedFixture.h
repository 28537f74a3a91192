#pragma once

// The small learned fixture (tests/tools/LearnedData/fixture) copied into a
// data directory in place of the shipped learned data. Under the address
// sanitizer the nearest-neighbour search allocates and frees a heap the size
// of its database for every descriptor, which the sanitizer's allocator maps
// afresh each time; the fixture runs the same loading and search on a
// database a hundredth the size.

#include <filesystem>
#include <string>

namespace vela_test {

inline void CopyLearnedFixture(const std::string& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    fs::remove(fs::path(dir) / "LBSDatabase.idx");
    for (const char* name : {"LBSParams1.lbd", "LBSParams2.lbd", "LBSDatabase.lbd"}) {
        // Removed first: the shipped files may be links to the source tree.
        fs::remove(fs::path(dir) / name);
        fs::copy_file(fs::path(VELA_LEARNED_FIXTURE) / name, fs::path(dir) / name);
    }
}

}  // namespace vela_test
