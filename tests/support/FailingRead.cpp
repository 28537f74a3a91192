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

using Read = ssize_t (*)(int, void*, size_t);

ssize_t PassOn(int fd, void* buffer, size_t count) {
    // The read the program would have called (a sanitizer's, which checks
    // the buffer, or the C library's).
    static const Read next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    return next != nullptr ? next(fd, buffer, count) : syscall(SYS_read, fd, buffer, count);
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    if (g_armed.load(std::memory_order_acquire)) {
        struct stat info;
        if (fstat(fd, &info) == 0 && info.st_dev == g_device && info.st_ino == g_inode) {
            const off_t at = lseek(fd, 0, SEEK_CUR);
            if (at >= g_from) {
                ++g_refused;
                if (g_error == 0) {
                    return 0;
                }
                errno = g_error;
                return -1;
            }
            if (at >= 0 && static_cast<off_t>(count) > g_from - at) {
                count = static_cast<size_t>(g_from - at);
            }
        }
    }
    return PassOn(fd, buffer, count);
}

namespace vela_test {

FailingRead::FailingRead(const std::string& path, off_t from, int error) {
    struct stat info {};
    stat(path.c_str(), &info);
    g_device = info.st_dev;
    g_inode = info.st_ino;
    g_from = from;
    g_error = error;
    g_refused = 0;
    g_armed.store(true, std::memory_order_release);
}

FailingRead::~FailingRead() { g_armed.store(false, std::memory_order_release); }

int FailingRead::Refused() const { return g_refused.load(); }

}  // namespace vela_test
