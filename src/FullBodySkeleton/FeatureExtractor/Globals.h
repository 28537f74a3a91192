#pragma once

// The skeleton side's process-wide development trace and switches, shared by
// every user of every user tracker in the process.
//
// The trace is decided once, when the library is loaded: when the marker
// "/tmp/bittest" is a regular file of the user running the process, the
// stream writes to "/tmp/bittest.log" (emptied, never through a link) and
// "Writing to /tmp/bittest.log" is printed; a log that cannot be opened
// prints "Failed to open /tmp/bittest.log:" with the stream's state and
// leaves the trace off. Creating the marker later changes nothing. The
// stream writes numbers with 10 significant digits.
//
// Trace points write one line per expression through DebugTrace, which
// does nothing at all while the trace is off and otherwise holds one
// process-wide lock for the line, so trackers on several threads give
// whole lines:
//
//     DebugTrace() << "Frame " << frameId << std::endl;

#include <atomic>
#include <mutex>
#include <ostream>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/DebugTraceFile.h"

// The trace stream; write to it only through DebugTrace.
class DebugOutputStream : public std::ostream {
public:
    DebugOutputStream() : std::ostream(nullptr) { rdbuf(&m_buffer); }
    DebugOutputStream(const DebugOutputStream&) = delete;
    DebugOutputStream& operator=(const DebugOutputStream&) = delete;

    // Writes to fd from now on (the load-time decision's).
    void Attach(int fd) { m_buffer.Attach(fd); }

private:
    vela_trace::FileDescriptorBuffer m_buffer;
};

extern DebugOutputStream g_debugOutput;

class DebugTrace {
public:
    DebugTrace();
    DebugTrace(const DebugTrace&) = delete;
    DebugTrace& operator=(const DebugTrace&) = delete;

    // Whether the load-time decision switched the trace on.
    static bool IsOn();

    template <typename T>
    DebugTrace& operator<<(const T& value) {
        if (m_out != nullptr) {
            *m_out << value;
        }
        return *this;
    }
    DebugTrace& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
        if (m_out != nullptr) {
            manipulator(*m_out);
        }
        return *this;
    }

private:
    std::unique_lock<std::mutex> m_lock;
    // Null while the trace is off or the stream has failed.
    std::ostream* m_out;
};

// When not empty, the section the feature extractors read the users' body
// parameters from instead of "BodyParameters". Nothing sets it: change it
// only before any tracker exists.
extern std::string g_bodyParametersSectionOverride;

// The calibration's staged computations advance one stage per frame (true
// until the configuration's "AsyncCalibrationEnabled" says otherwise).
extern std::atomic<bool> g_asyncCalibrationEnabled;
