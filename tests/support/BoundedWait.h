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
// `fifo`, which has nobody at its other end: until the call has returned,
// that end is opened again and again (a reader may open the file more than
// once), and what a writer writes is drained. False when the call had to be
// let go so.
template <typename Call>
bool ReturnsWithin(std::chrono::seconds patience, const std::string& fifo, Call call) {
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(patience) == std::future_status::ready) {
        done.get();
        return true;
    }
    int reader = -1;
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        // A writer that comes and goes lets a waiting reader read the end.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            close(writer);
        }
        if (reader < 0) {
            reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        char bytes[4096];
        while (reader >= 0 && read(reader, bytes, sizeof(bytes)) > 0) {
        }
    }
    if (reader >= 0) {
        close(reader);
    }
    done.get();
    return false;
}

}  // namespace vela_test
