#include "SceneRenderer/CacheFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace vela::scene {

namespace {

constexpr char kTempTag[] = ".tmp";

// The writer's process id in a temporary's name ("<name>.tmp<pid>-<n>"),
// or 0 when the name is not one.
pid_t TemporaryOwner(const char* name) {
    const char* tag = nullptr;
    for (const char* at = std::strstr(name, kTempTag); at != nullptr; at = std::strstr(at + 1, kTempTag)) tag = at;
    if (tag == nullptr) return 0;
    const char* p = tag + sizeof kTempTag - 1;
    long long pid = 0;
    const char* digits = p;
    for (; *p >= '0' && *p <= '9' && pid <= 0x7FFFFFFF; ++p) pid = pid * 10 + (*p - '0');
    if (p == digits || *p != '-' || pid <= 0 || pid > 0x7FFFFFFF) return 0;
    const char* count = ++p;
    while (*p >= '0' && *p <= '9') ++p;
    return p != count && *p == '\0' ? static_cast<pid_t>(pid) : 0;
}

bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

CacheFileWriter::CacheFileWriter(const std::string& folder, const std::string& file) : m_file(file) {
    static std::atomic<unsigned> s_nTemp{0};
    const std::string name = file.substr(file.rfind('/') + 1);
    m_temp = folder + "/" + name + kTempTag + std::to_string(::getpid()) + "-" + std::to_string(++s_nTemp);
    m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) m_bFailed = true;
}

CacheFileWriter::~CacheFileWriter() {
    if (m_fd < 0) return;
    ::unlink(m_temp.c_str());
    ::close(m_fd);
}

bool CacheFileWriter::Write(const void* data, size_t size) {
    if (m_fd < 0) m_bFailed = true;
    const char* p = static_cast<const char*>(data);
    while (!m_bFailed && size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_bFailed = true;
            break;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return !m_bFailed;
}

bool CacheFileWriter::Commit() {
    if (m_fd < 0 || m_bFailed) return false;
    // Renamed while still locked: a sweep never sees it free before.
    if (::rename(m_temp.c_str(), m_file.c_str()) != 0) return false;
    ::close(m_fd);
    m_fd = -1;
    return true;
}

int RemoveStaleTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t owner = TemporaryOwner(entry->d_name);
        if (owner == 0 || owner == ::getpid() || ProcessRuns(owner)) continue;
        const int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // A writer's lock shows it live, whatever its id (a process of
        // another pid namespace sharing the folder). The name must still be
        // the file locked.
        struct stat held {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::fstatat(::dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
            ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

bool MarkVersionUsed(const std::string& own, const char* marker) {
    const std::string path = own + "/" + marker;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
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
    for (size_t i = static_cast<size_t>(std::max(kept - 1, 0)); i < others.size(); ++i)
        fs::remove_all(others[i].second, ec);
}

}  // namespace vela::scene
