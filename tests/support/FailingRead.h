#pragma once

// Reads of one file that fail, or end early, for tests of readers that must
// tell a failed read from the end of the file. A program that links
// VelaFailingRead has its read() and pread() replaced by ones that pass
// every call on while no FailingRead lives; while one does, reads of its
// file from the given byte on fail with its error, or find the end of the
// file there.

#include <sys/types.h>

#include <string>

namespace vela_test {

class FailingRead {
public:
    // Every read from the byte on, or only the first: a passing fault, after
    // which the file reads as usual.
    enum class Times { kEvery, kOnce };

    // Reads of the file at `path` (the file itself, under whatever name it is
    // opened) return its bytes before `from` as usual, and from `from` on
    // fail with errno `error`, or with error 0 return the end of the file.
    FailingRead(const std::string& path, off_t from, int error, Times times = Times::kEvery);
    ~FailingRead();
    FailingRead(const FailingRead&) = delete;
    FailingRead& operator=(const FailingRead&) = delete;

    // The reads of the file that failed or ended early so far.
    int Refused() const;
};

}  // namespace vela_test
