/*
 * Opens the trace marker and log by descriptor, and checks with fstat on that descriptor that each
 * is a regular file owned by the given uid, so the object checked is the one opened. The log is
 * emptied only after that check passes. FileDescriptorBuffer buffers stream output in 4096 bytes
 * and writes it to an attached descriptor. Before Attach it has no put area, so the first
 * character reaches overflow and fails. A full buffer and sync both flush through Flush, and the
 * destructor flushes and closes the descriptor.
 */
#include "FullBodySkeleton/FeatureExtractor/DebugTraceFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vela_trace {

namespace {

bool IsOwnRegularFile(int fd, uid_t uid) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == uid;
}

}  // namespace

bool IsOwnMarker(const char* path, uid_t uid) {
    // Non-blocking: a FIFO planted under the name must not hold the load.
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool own = IsOwnRegularFile(fd, uid);
    close(fd);
    return own;
}

int OpenOwnLog(const char* path, uid_t uid) {
    // Without O_EXCL an existing file is opened too. Its ownership is checked before ftruncate
    // runs, so a foreign file is never emptied.
    const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    if (!IsOwnRegularFile(fd, uid) || ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

FileDescriptorBuffer::~FileDescriptorBuffer() {
    if (m_fd >= 0) {
        Flush();
        close(m_fd);
    }
}

void FileDescriptorBuffer::Attach(int fd) {
    m_fd = fd;
    setp(m_data, m_data + sizeof(m_data));
}

// Called when the put area is full: flushes first, then stores c in the emptied buffer.
FileDescriptorBuffer::int_type FileDescriptorBuffer::overflow(int_type c) {
    if (m_fd < 0 || !Flush()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int FileDescriptorBuffer::sync() { return m_fd >= 0 && Flush() ? 0 : -1; }

bool FileDescriptorBuffer::Flush() {
    const char* next = pbase();
    const char* end = pptr();
    while (next < end) {
        const ssize_t written = write(m_fd, next, static_cast<size_t>(end - next));
        // An interrupted write is retried, and a partial write advances through the rest.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        next += written;
    }
    // The put area is reset only after every byte is written. On failure the pending bytes stay
    // buffered.
    setp(m_data, m_data + sizeof(m_data));
    return true;
}

}  // namespace vela_trace
