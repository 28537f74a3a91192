/*
 * Joins a compiled-in tree root with a relative path and keeps the result in a process-wide set
 * behind a mutex. Each distinct path is stored once, and the returned pointer stays valid for the
 * rest of the run.
 */
#include "BuildPaths.h"

#include <mutex>
#include <set>
#include <string>

namespace vela_build {
namespace {

// Node-based, so the strings handed out never move.
const char* Intern(const char* root, const char* relative) {
    static std::mutex mutex;
    static std::set<std::string> paths;
    std::string path(root);
    // An empty relative path yields the root itself, with no trailing slash.
    if (relative[0] != '\0') path += std::string("/") + relative;
    const std::lock_guard<std::mutex> lock(mutex);
    // A path already in the set is not added again, so repeated calls for the same path return the
    // same pointer.
    return paths.insert(std::move(path)).first->c_str();
}

}  // namespace

const char* SourcePath(const char* relative) { return Intern(VELA_SOURCE_ROOT, relative); }
const char* BinaryPath(const char* relative) { return Intern(VELA_BINARY_ROOT, relative); }

}  // namespace vela_build
