#pragma once

// Runs a call that must not wait on a FIFO, for tests of readers and
// writers of named files, so that a faulty one fails its test instead of
// holding the test program for ever.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

namespace vela_test {

// Runs call on a thread of its own and waits up to `patience` for it. A
// call still running then is taken for one that waits to open the FIFO at
// `fifo`, which has nobody at its other end: that end is opened (and, for a
// waiting writer, drained) until the call has returned. False when the
// call had to be let go so.
template <typename Call>
bool ReturnsWithin(std::chrono::seconds patience, const std::string& fifo, Call call) {
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(patience) == std::future_status::ready) {
        done.get();
        return true;
    }
    // A reader waits for a writer: one that comes and goes lets it read the
    // end. A writer waits for a reader, which must stay while it writes.
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        fd = -1;
    } else {
        fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        char bytes[4096];
        while (fd >= 0 && read(fd, bytes, sizeof(bytes)) > 0) {
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    done.get();
    return false;
}

}  // namespace vela_test
