#pragma once

// The files of the development trace, opened so that another local user
// cannot aim them: the marker and the log live in the shared temporary
// folder under fixed names, so each must be a regular file of the user
// running the process, and a link is never followed.

#include <sys/types.h>

#include <streambuf>

namespace vela_trace {

// Whether path can be opened for reading as a regular file (not through a
// link) owned by uid.
bool IsOwnMarker(const char* path, uid_t uid);

// path opened for writing and emptied, without following a link: created
// with mode 0600, or an existing regular file owned by uid. -1 otherwise,
// with an existing file left untouched.
int OpenOwnLog(const char* path, uid_t uid);

// Buffered output to a file descriptor, which it closes when it goes.
// Without one every write fails.
class FileDescriptorBuffer : public std::streambuf {
public:
    FileDescriptorBuffer() : m_fd(-1) {}
    ~FileDescriptorBuffer() override;
    FileDescriptorBuffer(const FileDescriptorBuffer&) = delete;
    FileDescriptorBuffer& operator=(const FileDescriptorBuffer&) = delete;

    // Takes fd over (the buffer must not have one yet).
    void Attach(int fd);

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool Flush();

    int m_fd;
    char m_data[4096];
};

}  // namespace vela_trace
