#include "LearnedSkeleton/LBSIndexFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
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

}  // namespace

LBSIndexFile::~LBSIndexFile() {
    if (m_fd >= 0) close(m_fd);
}

uint64_t LBSIndexFile::Checksum(const void* data, size_t size, uint64_t hash) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
    return hash;
}

LBSIndexFile::State LBSIndexFile::Check(const std::string& path, uint64_t databaseKey) {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_path = path;
    // Non-blocking, so that a FIFO of that name can't hold the start; then
    // only a regular file is read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? State::kMissing : State::kUnreadable;
    struct stat info {};
    State state = State::kUnreadable;
    uint8_t seal[kSealSize];
    if (fstat(fd, &info) != 0) {
        state = State::kUnreadable;
    } else if (!S_ISREG(info.st_mode)) {
        state = State::kNotRegularFile;
    } else if (static_cast<uint64_t>(info.st_size) < kSealSize ||
               pread(fd, seal, kSealSize, info.st_size - static_cast<off_t>(kSealSize)) !=
                   static_cast<ssize_t>(kSealSize) ||
               std::memcmp(seal + 24, kMagic, sizeof kMagic) != 0 ||
               Get64(seal) != static_cast<uint64_t>(info.st_size) - kSealSize) {
        state = State::kUnsealed;
    } else if (Get64(seal + 16) != databaseKey) {
        state = State::kOtherDatabase;
    } else {
        uint64_t hash = 0;
        if (!ChecksumOfPrefix(fd, Get64(seal), hash)) state = State::kUnreadable;
        else state = hash == Get64(seal + 8) ? State::kSealed : State::kDamaged;
    }
    if (state == State::kSealed) m_fd = fd;
    else close(fd);
    return state;
}

std::string LBSIndexFile::LoadPath() const {
    if (m_fd < 0) return m_path;
    const std::string own = "/proc/self/fd/" + std::to_string(m_fd);
    struct stat named {}, open {};
    // The name must lead to the file held open (not to a file system
    // without /proc, nor to a stale entry).
    if (stat(own.c_str(), &named) == 0 && fstat(m_fd, &open) == 0 && named.st_dev == open.st_dev &&
        named.st_ino == open.st_ino)
        return own;
    return m_path;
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
        case State::kSealed:
            return "it is whole";
    }
    return "";
}
