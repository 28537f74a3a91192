#include "LearnedSkeleton/LBSIndexFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMagic[8] = {'V', 'L', 'B', 'S', 'I', 'D', 'X', '1'};
constexpr size_t kBlock = size_t{1} << 20;

void Put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t Get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Reads up to n bytes, through interruptions; the count read, -1 on error.
ssize_t ReadFully(int fd, uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = read(fd, data + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool WriteFully(int fd, const uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t put = write(fd, data + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// The checksum of the file's first `length` bytes read from the start of
// fd; false when fewer can be read.
bool ChecksumOfPrefix(int fd, uint64_t length, uint64_t& hash) {
    std::vector<uint8_t> block(kBlock);
    hash = LBSIndexFile::kChecksumStart;
    for (uint64_t left = length; left > 0;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kBlock));
        if (ReadFully(fd, block.data(), want) != static_cast<ssize_t>(want)) return false;
        hash = LBSIndexFile::Checksum(block.data(), want, hash);
        left -= want;
    }
    return true;
}

std::string OwnName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether `name` leads to the file open at fd (not where /proc is missing,
// nor to a stale entry).
bool NamesOpenFile(const std::string& name, int fd) {
    struct stat named {}, held {};
    return stat(name.c_str(), &named) == 0 && fstat(fd, &held) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
}

// A sealed in-memory copy of the first `length` bytes of `file` (fewer
// where it ends before), which this process can open by name; -1, with
// `state` saying why (and `error` the system's reason for kUnreadable),
// when there is none.
int PrivateCopy(int file, uint64_t length, LBSIndexFile::State& state, int& error) {
    using State = LBSIndexFile::State;
    const int copy = memfd_create("vela-lbs-index", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (copy < 0) {
        state = State::kNoPrivateCopy;
        return -1;
    }
    std::vector<uint8_t> block(kBlock);
    for (uint64_t left = length; left > 0 && state == State::kSealed;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kBlock));
        const ssize_t got = pread(file, block.data(), want, static_cast<off_t>(length - left));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            state = State::kUnreadable;
            error = errno;
        } else if (!WriteFully(copy, block.data(), static_cast<size_t>(got))) {
            state = State::kNoPrivateCopy;
        }
        if (got <= 0) break;
        left -= static_cast<uint64_t>(got);
    }
    // Sealed, nothing can change the copy any more: what is checked next is
    // what FLANN reads. And FLANN must be able to open it by name.
    if (state == State::kSealed &&
        (fcntl(copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 ||
         !NamesOpenFile(OwnName(copy), copy)))
        state = State::kNoPrivateCopy;
    if (state == State::kSealed) return copy;
    close(copy);
    return -1;
}

}  // namespace

LBSIndexFile::~LBSIndexFile() {
    if (m_fd >= 0) close(m_fd);
}

uint64_t LBSIndexFile::Checksum(const void* data, size_t size, uint64_t hash) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
    return hash;
}

namespace {

// The seal at the end of fd against its length and the database key, and
// with `bytes` the checksum of what it seals; `error` gets the system's
// reason for kUnreadable.
LBSIndexFile::State CheckSeal(int fd, uint64_t databaseKey, bool bytes, int& error) {
    using State = LBSIndexFile::State;
    struct stat info {};
    uint8_t seal[LBSIndexFile::kSealSize];
    if (fstat(fd, &info) != 0) {
        error = errno;
        return State::kUnreadable;
    }
    ssize_t got = 0;
    if (static_cast<uint64_t>(info.st_size) >= sizeof seal) {
        do got = pread(fd, seal, sizeof seal, info.st_size - static_cast<off_t>(sizeof seal));
        while (got < 0 && errno == EINTR);
    }
    // A failed read is no missing seal.
    if (got < 0) {
        error = errno;
        return State::kUnreadable;
    }
    if (got != static_cast<ssize_t>(sizeof seal) || std::memcmp(seal + 24, kMagic, sizeof kMagic) != 0 ||
        Get64(seal) != static_cast<uint64_t>(info.st_size) - sizeof seal)
        return State::kUnsealed;
    if (Get64(seal + 16) != databaseKey) return State::kOtherDatabase;
    if (!bytes) return State::kSealed;
    uint64_t hash = 0;
    errno = 0;
    if (lseek(fd, 0, SEEK_SET) != 0 || !ChecksumOfPrefix(fd, Get64(seal), hash)) {
        error = errno;
        return State::kUnreadable;
    }
    return hash == Get64(seal + 8) ? State::kSealed : State::kDamaged;
}

}  // namespace

LBSIndexFile::State LBSIndexFile::Check(const std::string& path, uint64_t databaseKey) {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_error = 0;
    // Non-blocking, so that a FIFO of that name can't hold the start; then
    // only a regular file is read.
    const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        m_error = errno;
        return m_error == ENOENT ? State::kMissing : State::kUnreadable;
    }
    struct stat info {};
    State state = State::kUnreadable;
    if (fstat(file, &info) == 0)
        state = S_ISREG(info.st_mode) ? CheckSeal(file, databaseKey, false, m_error) : State::kNotRegularFile;
    else
        m_error = errno;
    // Only a file whose seal is of this database is copied; the copy is
    // checked whole.
    const int copy =
        state == State::kSealed ? PrivateCopy(file, static_cast<uint64_t>(info.st_size), state, m_error) : -1;
    close(file);
    if (copy < 0) return state;
    state = CheckSeal(copy, databaseKey, true, m_error);
    if (state == State::kSealed) m_fd = copy;
    else close(copy);
    return state;
}

std::string LBSIndexFile::LoadPath() const { return m_fd >= 0 ? OwnName(m_fd) : std::string(); }

std::string LBSIndexFile::Explain(State state) const {
    std::string text = Describe(state);
    if (state == State::kUnreadable && m_error != 0) text += std::string(": ") + std::strerror(m_error);
    return text;
}

bool LBSIndexFile::Seal(const std::string& path, uint64_t databaseKey) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    uint64_t hash = 0;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              ChecksumOfPrefix(fd, static_cast<uint64_t>(info.st_size), hash);
    if (ok) {
        uint8_t seal[kSealSize];
        Put64(seal, static_cast<uint64_t>(info.st_size));
        Put64(seal + 8, hash);
        Put64(seal + 16, databaseKey);
        std::memcpy(seal + 24, kMagic, sizeof kMagic);
        ok = lseek(fd, info.st_size, SEEK_SET) == info.st_size && WriteFully(fd, seal, kSealSize);
    }
    return close(fd) == 0 && ok;
}

const char* LBSIndexFile::Describe(State state) {
    switch (state) {
        case State::kMissing:
            return "there is none";
        case State::kNotRegularFile:
            return "it is not a regular file";
        case State::kUnreadable:
            return "it can't be read";
        case State::kUnsealed:
            return "it is cut short or was not written by this library";
        case State::kDamaged:
            return "its bytes are damaged";
        case State::kOtherDatabase:
            return "it was built from another database";
        case State::kNoPrivateCopy:
            return "no unchangeable copy of it can be handed to FLANN";
        case State::kSealed:
            return "it is whole";
    }
    return "";
}
