#include "FullBodySkeleton/FeatureExtractor/Globals.h"

#include <unistd.h>

#include <iostream>

namespace {

constexpr char kMarkerPath[] = "/tmp/bittest";
constexpr char kLogPath[] = "/tmp/bittest.log";

// Set once while the library loads, only read afterwards.
bool g_traceOn = false;
// Constant-initialised, so it is usable from any static initialiser.
std::mutex g_traceLock;

bool OpenTrace() {
    const uid_t user = geteuid();
    if (!vela_trace::IsOwnMarker(kMarkerPath, user)) {
        return false;
    }
    const int fd = vela_trace::OpenOwnLog(kLogPath, user);
    if (fd >= 0) {
        g_debugOutput.Attach(fd);
        std::cout << "Writing to " << kLogPath << std::endl;
    } else {
        g_debugOutput.setstate(std::ios::failbit);
        std::cout << "Failed to open " << kLogPath << ":" << static_cast<int>(g_debugOutput.rdstate()) << std::endl;
    }
    g_debugOutput.precision(10);
    return fd >= 0;
}

// Defined after g_debugOutput, so it runs once the stream exists.
class DebugOutputInitializer {
public:
    DebugOutputInitializer() { g_traceOn = OpenTrace(); }
};

}  // namespace

DebugOutputStream g_debugOutput;
static DebugOutputInitializer s_debugOutputInitializer;

std::string g_bodyParametersSectionOverride;
std::atomic<bool> g_asyncCalibrationEnabled(true);

DebugTrace::DebugTrace() : m_out(nullptr) {
    if (!g_traceOn) {
        return;
    }
    m_lock = std::unique_lock<std::mutex>(g_traceLock);
    if (!g_debugOutput.fail()) {
        m_out = &g_debugOutput;
    }
}

bool DebugTrace::IsOn() { return g_traceOn; }
