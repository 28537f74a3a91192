#pragma once

// No exception may cross the C interface: an application in C, or one built
// without exceptions, cannot catch it, and an exception that reaches the end
// of an extern "C" function of another module ends the process. Every
// exported function runs its body through Guarded, which turns an exception
// (above all an allocation that failed) into a logged error.

#include <exception>
#include <new>
#include <type_traits>

#include "OSLayer/XnLog.h"

namespace vela_api {

// Logs "<function>: <what>" without letting the logging throw in turn.
inline void LogEscapedException(const char* function, const char* what) noexcept {
    try {
        xnLogError(XN_LOG_MASK_ALL, "%s: %s", function, what);
    } catch (...) {
    }
}

// body's result, or onFailure after the log line when body throws.
template <class Result, class Body>
Result Guarded(const char* function, Result onFailure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        LogEscapedException(function, "out of memory");
    } catch (const std::exception& e) {
        LogEscapedException(function, e.what());
    } catch (...) {
        LogEscapedException(function, "unexpected exception");
    }
    return onFailure;
}

// The same for a function that returns nothing.
template <class Body>
void GuardedVoid(const char* function, Body&& body) noexcept {
    Guarded(function, 0, [&] {
        body();
        return 0;
    });
}

}  // namespace vela_api
