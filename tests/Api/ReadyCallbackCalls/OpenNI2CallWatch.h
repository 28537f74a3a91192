#pragma once

// Counts the calls that reach OpenNI2 while the test's ready callback runs.
// The program defines every OpenNI2 function the library imports and
// exports it, so that the library's calls come here first; each passes the
// call on to OpenNI2 and, on a thread inside WatchedCallback, counts it.

#include <string>

namespace vela_test {

// Marks the calling thread as inside a ready callback while it lives.
class WatchedCallback {
public:
    WatchedCallback();
    ~WatchedCallback();
    WatchedCallback(const WatchedCallback&) = delete;
    WatchedCallback& operator=(const WatchedCallback&) = delete;
};

// The calls counted so far, and the name of the first.
int OpenNI2CallsInCallbacks();
std::string FirstOpenNI2CallInCallback();

}  // namespace vela_test
