#pragma once

// A data directory of the benchmark's own: every file of the source tree's
// data directory linked in, and for the learned database the index the build
// made for it (target VelaShippedLearnedIndex), so that a run neither writes
// an index into the source tree nor spends half a minute building one.

#include <filesystem>
#include <string>
#include <system_error>

namespace vela_bench {

// Links the files of `from` into `to` (made), without index files; false
// when any link can't be made.
inline bool LinkDataDirectory(const std::string& from, const std::string& builtIndex, const std::string& to) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(to, error);
    if (error) return false;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, error)) {
        if (entry.path().extension() == ".idx" || !entry.is_regular_file(error)) continue;
        fs::create_symlink(fs::absolute(entry.path()), fs::path(to) / entry.path().filename(), error);
        if (error) return false;
    }
    if (!builtIndex.empty() && fs::exists(builtIndex, error))
        fs::create_symlink(builtIndex, fs::path(to) / "LBSDatabase.idx", error);
    return !error;
}

}  // namespace vela_bench
