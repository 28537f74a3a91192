/*
 * Keeps only the most recently used version folders of a cache root, judged by the write time of a
 * marker file in each; a cache marks its own folder first, then prunes the others.
 */
#include "SceneRenderer/CacheFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace vela::scene {

bool MarkVersionUsed(const std::string& own, const char* marker) {
    const std::string path = own + "/" + marker;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // Null times set the marker's times to now, so an existing marker is refreshed as well as a
    // new one.
    const bool marked = ::futimens(fd, nullptr) == 0;
    ::close(fd);
    return marked;
}

void RemoveOldVersions(const std::string& root, const std::string& own, const char* marker, int kept) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, fs::path>> others;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path folder = it->path();
        if (folder == fs::path(own) || !fs::exists(folder / marker, ec)) continue;
        const fs::file_time_type used = fs::last_write_time(folder / marker, ec);
        if (!ec) others.emplace_back(used, folder);
    }
    std::sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // `kept` counts `own`, so with kept 2 removal starts at index 1 and only the newest other
    // folder survives; kept 0 or 1 removes every other marked folder.
    for (size_t i = static_cast<size_t>(std::max(kept - 1, 0)); i < others.size(); ++i)
        fs::remove_all(others[i].second, ec);
}

}  // namespace vela::scene
