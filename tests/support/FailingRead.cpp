/*
 * Substitutes read, pread and pread64 so that, while a FailingRead is armed, reads of one file
 * (matched by device and inode) at or past an offset fail or report end of file, and reads before
 * it stop at that offset; every other call passes to the next definition dlsym finds, or to the
 * raw system call.
 */
#include "FailingRead.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> g_armed{false};
std::atomic<int> g_refused{0};
dev_t g_device = 0;
ino_t g_inode = 0;
off_t g_from = 0;
int g_error = 0;
bool g_once = false;

using Read = ssize_t (*)(int, void*, size_t);
using ReadAt = ssize_t (*)(int, void*, size_t, off_t);

// Whether a read of `count` bytes of fd at `at` is refused (then with
// `result`), or else how many bytes it may read.
bool Refuses(int fd, off_t at, size_t& count, ssize_t& result) {
    // Checked first so that an unarmed fault costs no fstat.
    if (!g_armed.load(std::memory_order_acquire)) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_dev != g_device || info.st_ino != g_inode) return false;
    if (at >= g_from) {
        // With kOnce only the first refused read fails; later ones read on as usual.
        if (g_once && g_refused.load() > 0) return false;
        ++g_refused;
        // Error 0 makes the read report end of file by returning 0 bytes.
        if (g_error == 0) {
            result = 0;
            return true;
        }
        errno = g_error;
        result = -1;
        return true;
    }
    // Shortens a read that would cross the offset: with from 100, at 90 and count 64, count
    // becomes 10.
    if (at >= 0 && static_cast<off_t>(count) > g_from - at) count = static_cast<size_t>(g_from - at);
    return false;
}

// The calls the program would have made (a sanitizer's, which checks the
// buffer, or the C library's).
ssize_t PassOn(int fd, void* buffer, size_t count) {
    static const Read next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    return next != nullptr ? next(fd, buffer, count) : syscall(SYS_read, fd, buffer, count);
}

ssize_t ReadAtOffset(ReadAt next, int fd, void* buffer, size_t count, off_t offset) {
    ssize_t result = 0;
    if (Refuses(fd, offset, count, result)) return result;
    return next != nullptr ? next(fd, buffer, count, offset) : syscall(SYS_pread64, fd, buffer, count, offset);
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    ssize_t result = 0;
    // The read starts at the descriptor's current offset, which lseek with 0 and SEEK_CUR finds
    // without moving it.
    if (g_armed.load(std::memory_order_acquire) && Refuses(fd, lseek(fd, 0, SEEK_CUR), count, result)) return result;
    return PassOn(fd, buffer, count);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const ReadAt next = reinterpret_cast<ReadAt>(dlsym(RTLD_NEXT, "pread"));
    return ReadAtOffset(next, fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    static const ReadAt next = reinterpret_cast<ReadAt>(dlsym(RTLD_NEXT, "pread64"));
    return ReadAtOffset(next, fd, buffer, count, offset);
}

namespace vela_test {

FailingRead::FailingRead(const std::string& path, off_t from, int error, Times times) {
    struct stat info {};
    stat(path.c_str(), &info);
    g_device = info.st_dev;
    g_inode = info.st_ino;
    g_from = from;
    g_error = error;
    g_once = times == Times::kOnce;
    g_refused = 0;
    // Armed last with release order, so a reader that sees it armed also sees the file, offset and
    // error set above.
    g_armed.store(true, std::memory_order_release);
}

FailingRead::~FailingRead() { g_armed.store(false, std::memory_order_release); }

int FailingRead::Refused() const { return g_refused.load(); }

}  // namespace vela_test
