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
#include <mutex>
#include <set>

namespace {

// The serials of this process's live temporaries: a temporary of this
// process's id whose serial is not here was left by an earlier process of
// that id. The locks alone would not tell, where a file system keeps them
// per process or has none.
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
// Names taken already (a writer of another pid namespace, or one left by an
// earlier process of this id) are passed over this many times.
const int kNameAttempts = 16;

// A temporary's name "<file>.tmp.<pid>.<serial>" (both decimal) split into
// the file's name, the writer's process id and its serial; false for any
// other name.
bool ParseTemporary(const char* name, std::string& file, pid_t& pid, uint64_t& serial) {
    const char* mark = nullptr;
    for (const char* at = std::strstr(name, kTemporaryMark); at != nullptr; at = std::strstr(at + 1, kTemporaryMark))
        mark = at;
    if (mark == nullptr || mark == name) return false;
    const char* rest = mark + sizeof kTemporaryMark - 1;
    const char* dot = std::strchr(rest, '.');
    if (dot == nullptr || dot == rest || dot[1] == '\0') return false;
    for (const char* c = rest; *c != '\0'; ++c)
        if (c != dot && (*c < '0' || *c > '9')) return false;
    errno = 0;
    const long long id = std::strtoll(rest, nullptr, 10);
    const unsigned long long count = std::strtoull(dot + 1, nullptr, 10);
    if (errno != 0 || id <= 0 || id > 0x7FFFFFFF) return false;
    file.assign(name, mark);
    pid = static_cast<pid_t>(id);
    serial = count;
    return true;
}

bool ProcessRuns(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// Removes the temporaries in `folder` of writers that are gone: those of the
// file named `file`, or of every file when it is null.
int Sweep(const std::string& folder, const std::string* file) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return 0;
    int removed = 0;
    std::string of;
    while (const dirent* entry = readdir(dir)) {
        pid_t owner = 0;
        uint64_t serial = 0;
        if (!ParseTemporary(entry->d_name, of, owner, serial) || (file != nullptr && of != *file)) continue;
        if (owner == getpid() ? IsLive(serial) : ProcessRuns(owner)) continue;
        const int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // A writer's lock shows it live, whatever its id. The name must
        // still be the file locked.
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

}  // namespace

FileReplacement::FileReplacement(const std::string& path, const std::string& temporaryFolder) : m_path(path) {
    const std::string stem = temporaryFolder.empty() ? path : temporaryFolder + "/" + path.substr(path.rfind('/') + 1);
    int error = 0;
    for (int attempt = 0; attempt < kNameAttempts && m_fd < 0; ++attempt) {
        if (m_serial != 0) Unregister(m_serial);
        m_serial = Register();
        m_temporary = stem + kTemporaryMark + std::to_string(getpid()) + "." + std::to_string(m_serial);
        // Never an existing file's: not another writer's, nor a link's target.
        m_fd = open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = errno;
        if (m_fd < 0 && error != EEXIST) break;
    }
    if (m_fd < 0) {
        Fail(Step::kCreate, error);
        return;
    }
    // Where the file system has no locks, the writer's process id and this
    // process's count mark the temporary as live.
    flock(m_fd, LOCK_EX | LOCK_NB);
    struct stat replaced {};
    if (stat(m_path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
        // Owner and group where the process may give them (root both, an
        // owner a group of theirs); the mode after, as a change of owner
        // clears the set-id bits.
        if (fchown(m_fd, replaced.st_uid, replaced.st_gid) != 0) fchown(m_fd, static_cast<uid_t>(-1), replaced.st_gid);
        fchmod(m_fd, replaced.st_mode & 07777);
    }
}

FileReplacement::~FileReplacement() {
    // Removed while still locked: no sweep finds it free before.
    if (m_fd >= 0 && !m_committed) unlink(m_temporary.c_str());
    if (m_fd >= 0) close(m_fd);
    Unregister(m_serial);
}

void FileReplacement::Fail(Step step, int error) {
    m_failedStep = step;
    m_errorNumber = error;
}

std::string FileReplacement::Error() const {
    static const char* const kWhat[] = {"", "can't be created", "can't be written", "can't be flushed",
                                        "can't replace the file"};
    if (m_failedStep == Step::kNone) return std::string();
    return std::string(kWhat[static_cast<int>(m_failedStep)]) + ": " + std::strerror(m_errorNumber);
}

bool FileReplacement::Write(const void* data, size_t size) {
    if (m_fd < 0) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t put = write(m_fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            Fail(Step::kWrite, put < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

bool FileReplacement::Commit() { return Finish(true); }

bool FileReplacement::CommitUnflushed() { return Finish(false); }

bool FileReplacement::Finish(bool flush) {
    if (m_fd < 0 || m_committed) return false;
    // On disk before its name is: a crash leaves the earlier file or the
    // whole new one under the name, never a renamed file without its bytes.
    if (flush && fsync(m_fd) != 0) {
        Fail(Step::kFlush, errno);
        return false;
    }
    // Renamed while still locked: no sweep finds it free before.
    if (std::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        Fail(Step::kRename, errno);
        return false;
    }
    m_committed = true;
    close(m_fd);
    m_fd = -1;
    return true;
}

int RemoveStaleTemporaries(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string file = path.substr(slash == std::string::npos ? 0 : slash + 1);
    return Sweep(folder, &file);
}

int RemoveStaleTemporariesIn(const std::string& folder) { return Sweep(folder, nullptr); }
