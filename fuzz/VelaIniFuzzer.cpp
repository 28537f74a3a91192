// The library's own settings: "./Vela.ini" as velaInitialize reads and
// applies it (the data directory and the log settings), then the paths the
// trackers form from it. Whatever the file holds, the data directory must
// be a usable one (never empty, never longer than its buffer) and the log
// left at a severity it knows; anything else is a finding.
// Input: the file's bytes, written as ./Vela.ini in a scratch folder that
// is the working directory.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Api/VelaLibrary.h"
#include "FuzzInput.h"
#include "OSLayer/XnLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool inScratch = chdir(vela_fuzz::ScratchDir().c_str()) == 0;
    if (!inScratch) {
        return 0;
    }
    vela_fuzz::WriteScratchFile("Vela.ini", data, size);
    velaInitialize();
    if (g_configurationDir == nullptr || g_configurationDir[0] == '\0' ||
        std::strlen(g_configurationDir) >= kConfigurationPathSize) {
        __builtin_trap();
    }
    const XnLogSeverity severity = xnLogGetMaskMinSeverity(XN_LOG_MASK_ALL);
    if (!((severity >= XN_LOG_VERBOSE && severity <= XN_LOG_ERROR) || severity == XN_LOG_SEVERITY_NONE)) {
        __builtin_trap();
    }
    std::string path;
    if (FormConfigurationPath("HandAlgorithms.ini", path) && path.compare(0, 1, "/") == 0 &&
        g_configurationDir[0] != '/') {
        __builtin_trap();
    }
    // Nothing of one input's logging reaches the next, nor the console.
    xnLogSetConsoleOutput(FALSE);
    xnLogSetFileOutput(FALSE);
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
    velaShutdown();
    return 0;
}
