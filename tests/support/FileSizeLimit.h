#pragma once

// A file-size limit for a child process's writes, to cut a write short at
// a chosen byte: past it, a write fails (EFBIG) or ends the process as a
// writer killed there.

#include <sys/resource.h>

#include <csignal>

namespace vela_test {

// Writes of this process past `bytes` of a file fail, or, with `killed`,
// end the process (SIGXFSZ, without a core file). False when the limit
// can't be set.
inline bool LimitFileSize(rlim_t bytes, bool killed) {
    const rlimit noCore{0, 0};
    const rlimit limit{bytes, RLIM_INFINITY};
    std::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
    return setrlimit(RLIMIT_CORE, &noCore) == 0 && setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

}  // namespace vela_test
