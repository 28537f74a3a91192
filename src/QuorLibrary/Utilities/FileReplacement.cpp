#include "QuorLibrary/Utilities/FileReplacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "QuorLibrary/Utilities/FileUtilities.h"

namespace {

// The serials of this process's live temporaries: a temporary of this
// process's id whose serial is not here was left by an earlier process of
// that id. The locks alone would not tell, where a file system keeps them
// per process.
std::mutex& LiveLock() {
    static std::mutex lock;
    return lock;
}

std::set<uint64_t>& Live() {
    static std::set<uint64_t> live;
    return live;
}

bool IsLive(uint64_t serial) {
    std::lock_guard<std::mutex> lock(LiveLock());
    return Live().count(serial) != 0;
}

uint64_t Register() {
    static std::atomic<uint64_t> next{1};
    const uint64_t serial = next++;
    std::lock_guard<std::mutex> lock(LiveLock());
    Live().insert(serial);
    return serial;
}

void Unregister(uint64_t serial) {
    std::lock_guard<std::mutex> lock(LiveLock());
    Live().erase(serial);
}

const char kTemporaryMark[] = ".tmp.";

// The writer's process id and serial in a temporary's name past
// "<file>.tmp.": "<pid>.<serial>", both decimal; false for any other name.
bool ParseTemporary(const char* rest, pid_t& pid, uint64_t& serial) {
    const char* dot = std::strchr(rest, '.');
    if (dot == nullptr || dot == rest || dot[1] == '\0') return false;
    for (const char* c = rest; *c != '\0'; ++c)
        if (c != dot && (*c < '0' || *c > '9')) return false;
    errno = 0;
    const long long id = std::strtoll(rest, nullptr, 10);
    const unsigned long long count = std::strtoull(dot + 1, nullptr, 10);
    if (errno != 0 || id <= 0 || id > 0x7FFFFFFF) return false;
    pid = static_cast<pid_t>(id);
    serial = count;
    return true;
}

bool ProcessRuns(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

FileReplacement::FileReplacement(const std::string& path)
    : m_path(path),
      m_temporary(path + kTemporaryMark + std::to_string(getpid()) + "."),
      m_serial(Register()) {
    m_temporary += std::to_string(m_serial);
    // Not waiting on a FIFO of that name, nor writing through a link.
    m_fd = open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        Fail("can't be created", errno);
        return;
    }
    struct stat held {};
    if (fstat(m_fd, &held) != 0 || !S_ISREG(held.st_mode)) {
        Fail("can't be created", EINVAL);
        close(m_fd);
        m_fd = -1;
        return;
    }
    m_created = true;
    // Where the file system has no locks, the writer's process id and this
    // process's count mark the temporary as live.
    flock(m_fd, LOCK_EX | LOCK_NB);
    struct stat replaced {};
    if (stat(m_path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode))
        fchmod(m_fd, replaced.st_mode & 07777);
}

FileReplacement::~FileReplacement() {
    if (m_fd >= 0) close(m_fd);
    if (m_created && !m_committed) unlink(m_temporary.c_str());
    Unregister(m_serial);
}

void FileReplacement::Fail(const char* what, int error) { m_error = std::string(what) + ": " + std::strerror(error); }

bool FileReplacement::Write(const void* data, size_t size) {
    if (m_fd < 0) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t put = write(m_fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            Fail("can't be written", put < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

bool FileReplacement::Commit() {
    if (m_fd < 0) return false;
    const int closed = close(m_fd);
    m_fd = -1;
    if (closed != 0) {
        Fail("can't be closed", errno);
        return false;
    }
    if (std::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        Fail("can't replace the file", errno);
        return false;
    }
    m_committed = true;
    return true;
}

int RemoveStaleTemporaries(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + kTemporaryMark;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        pid_t owner = 0;
        uint64_t serial = 0;
        if (!ParseTemporary(entry->d_name + prefix.size(), owner, serial)) continue;
        if (owner == getpid() ? IsLive(serial) : ProcessRuns(owner)) continue;
        const int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // A writer's lock shows it live, whatever its id.
        struct stat held {}, named {};
        if (!(flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) && fstat(fd, &held) == 0 &&
            S_ISREG(held.st_mode) && fstatat(dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino && unlinkat(dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
        close(fd);
    }
    closedir(dir);
    return removed;
}

bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& error, int& stale) {
    stale = 0;
    if (!MayWriteOutputFile(path)) {
        error = "is no regular file to write";
        return false;
    }
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    const std::string target = resolved != nullptr ? resolved.get() : path;
    stale = RemoveStaleTemporaries(target);
    FileReplacement file(target);
    if (!file.Ready() || !file.Write(bytes.data(), bytes.size()) || !file.Commit()) {
        error = "its temporary " + file.Error();
        return false;
    }
    return true;
}
