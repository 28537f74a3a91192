#include "Api/VelaLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "Api/ExportGuard.h"
#include "Api/FramesPastShutdown.h"
#include "Api/TrackerBase.h"

#include "OSLayer/XnLog.h"
#include "OSLayer/XnOS.h"
#include "OniCAPI.h"

char* g_configurationDir = nullptr;
OniVersion g_OpenNICompiledVersion = {0, 0, 0, 0};
OniVersion g_OpenNIRunningVersion = {0, 0, 0, 0};

namespace {

const char kIniFile[] = "./Vela.ini";

// Set by the first velaInitialize: until then nothing has turned the log on.
std::atomic<bool> g_initializedOnce{false};

// Guards g_configurationDir: velaShutdown, allowed in a ready callback,
// frees it while the application's thread may be creating a tracker. Never
// destroyed, as a tracker may be created or velaShutdown run while the
// process's static objects are taken down.
std::mutex& DataDirLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// A copy of the data directory; false when there is none.
bool CopyDataDir(std::string& dir) {
    std::lock_guard<std::mutex> lock(DataDirLock());
    if (g_configurationDir == nullptr) {
        dir.clear();
        return false;
    }
    dir = g_configurationDir;
    return true;
}

// "<dir>/<fileName>" in a buffer of kConfigurationPathSize characters.
bool FormPath(const std::string& dir, const char* fileName, std::string& path) {
    char buffer[kConfigurationPathSize] = {};
    if (xnOSStrAppend(buffer, dir.c_str(), sizeof(buffer)) != XN_STATUS_OK ||
        xnOSStrAppend(buffer, "/", sizeof(buffer)) != XN_STATUS_OK ||
        xnOSStrAppend(buffer, fileName, sizeof(buffer)) != XN_STATUS_OK) {
        xnLogError(XN_LOG_MASK_ALL, "Vela: the path of %s in the data directory '%s' is longer than %u characters",
                   fileName, dir.c_str(), kConfigurationPathSize - 1);
        return false;
    }
    path = buffer;
    return true;
}

enum class DataDirSetting { kRead, kAbsent, kEmpty, kTooLong };

// Reads "DataDir" of the file's text into dir (kConfigurationPathSize
// characters), which is left alone unless the value is there and fits.
DataDirSetting ReadDataDir(const std::string& ini, char* dir) {
    // One more character than the buffer holds, to tell a value that fits
    // from one that was cut short.
    char value[kConfigurationPathSize + 1] = {};
    if (xnOSReadStringFromINIText(ini.c_str(), "General", "DataDir", value, sizeof(value)) != XN_STATUS_OK) {
        return DataDirSetting::kAbsent;
    }
    if (std::strlen(value) >= kConfigurationPathSize) {
        return DataDirSetting::kTooLong;
    }
    // An empty directory would put the trackers' files at the root.
    if (value[0] == '\0') {
        return DataDirSetting::kEmpty;
    }
    xnOSStrCopy(dir, value, kConfigurationPathSize);
    return DataDirSetting::kRead;
}

enum class LogSetting { kRead, kAbsent, kUnusable };

// An integer log setting of "Vela.ini"'s text: unusable when the key is
// there but holds no whole integer within [low, high] (or `also`); text gets
// what it holds.
LogSetting ReadLogSetting(const std::string& ini, const char* key, long low, long high, long also, XnInt32& value,
                          std::string& text) {
    char buffer[XN_INI_MAX_LEN + 1] = {};
    if (xnOSReadStringFromINIText(ini.c_str(), "Log", key, buffer, sizeof(buffer)) != XN_STATUS_OK) {
        return LogSetting::kAbsent;
    }
    text = buffer;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(buffer, &end, 10);
    while (end != nullptr && end != buffer && (*end == ' ' || *end == '\t')) {
        ++end;
    }
    if (end == buffer || *end != '\0' || errno != 0 || ((parsed < low || parsed > high) && parsed != also)) {
        return LogSetting::kUnusable;
    }
    value = static_cast<XnInt32>(parsed);
    return LogSetting::kRead;
}

void WarnUnusable(const char* key, const std::string& text, long low, long high, long also) {
    xnLogWarning(XN_LOG_MASK_ALL, "Vela: ignoring %s=%s in section [Log] of %s: not an integer from %ld to %ld%s", key,
                 text.c_str(), kIniFile, low, high, also != low ? " or 10" : "");
}

// Reads one switch; true with the value when it is usable.
bool ReadLogSwitch(const std::string& ini, const char* key, XnInt32& value) {
    std::string text;
    const LogSetting setting = ReadLogSetting(ini, key, INT32_MIN, INT32_MAX, INT32_MIN, value, text);
    if (setting == LogSetting::kUnusable) {
        WarnUnusable(key, text, INT32_MIN, INT32_MAX, INT32_MIN);
    }
    return setting == LogSetting::kRead;
}

void ApplyLogSettings(const std::string& ini) {
    XnInt32 value = 0;
    std::string text;
    // Severities 0 (verbose) to 3 (error), and 10 for none.
    const LogSetting verbosity =
        ReadLogSetting(ini, "Verbosity", XN_LOG_VERBOSE, XN_LOG_ERROR, XN_LOG_SEVERITY_NONE, value, text);
    if (verbosity == LogSetting::kRead) {
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, static_cast<XnLogSeverity>(value));
    } else if (xnLogGetMaskMinSeverity(XN_LOG_MASK_ALL) == XN_LOG_SEVERITY_NONE) {
        // A log that nothing has set yet would hide every error, and the
        // warning about the setting too, from the console or file this
        // file turns on.
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
    }
    if (ReadLogSwitch(ini, "LogToConsole", value)) {
        xnLogSetConsoleOutput(value == 1);
    }
    if (ReadLogSwitch(ini, "LogToFile", value)) {
        xnLogSetFileOutput(value == 1);
    }
    // Last, so that it reaches the outputs just switched on.
    if (verbosity == LogSetting::kUnusable) {
        WarnUnusable("Verbosity", text, XN_LOG_VERBOSE, XN_LOG_ERROR, XN_LOG_SEVERITY_NONE);
    }
}

bool IsDirectory(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

const char kMissing[] = "it does not exist";
const char kTooLarge[] = "it is larger than 4194304 bytes";
static_assert(XN_INI_MAX_FILE_SIZE == 4194304, "kTooLarge names the INI readers' bound");

// What keeps a settings file from being read: empty when it can be, and
// then its bytes in `text` where asked for. Opened without waiting (a FIFO
// would hold the caller), examined and read through that one descriptor
// under one shared lock, so that the text is one version of the file
// whole; its size is checked before a byte of it is read.
std::string ReadSettingsFile(const std::string& path, std::string* text) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? kMissing : std::string("it cannot be opened: ") + std::strerror(errno);
    }
    struct stat info;
    std::string reason;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "it is not a file";
    } else if (!xnOSLockFile(fd, FALSE, XN_OS_FILE_LOCK_WAIT_MS) || fstat(fd, &info) != 0) {
        // A write in place under way is waited for, as the INI readers wait.
        reason = "it is locked exclusively, by a write in place or another program, for more than " +
                 std::to_string(XN_OS_FILE_LOCK_WAIT_MS / 1000) + " s";
    } else if (static_cast<XnUInt64>(info.st_size) > XN_INI_MAX_FILE_SIZE) {
        reason = kTooLarge;
    }
    char buffer[4096];
    bool first = true;
    while (reason.empty()) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            reason = std::string("it cannot be read: ") + std::strerror(errno);
        }
        if (n <= 0) {
            break;
        }
        // Worded as the other readers word a write cut short.
        if (first && buffer[0] == '\0') {
            reason = "it is unfinished: its first byte is zero, as a write cut short leaves it";
        } else if (std::memchr(buffer, '\0', static_cast<size_t>(n)) != nullptr) {
            reason = "it is not text";
        } else if (text != nullptr) {
            // A file that grew past the bound meanwhile is not taken.
            text->append(buffer, static_cast<size_t>(n));
            if (text->size() > XN_INI_MAX_FILE_SIZE) {
                reason = kTooLarge;
            }
        }
        first = false;
    }
    close(fd);
    if (!reason.empty() && text != nullptr) {
        text->clear();
    }
    return reason;
}

std::string UnreadableReason(const std::string& path) { return ReadSettingsFile(path, nullptr); }

// A refused "Vela.ini" on standard error, once a process: the log that
// would show its warning is off until the file turns it on, and a host has
// no other way to learn that its settings were not taken.
void TellRefusedIni(const std::string& reason) {
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
        std::fprintf(stderr, "Vela: Couldn't read %s (%s): built-in settings apply\n", kIniFile, reason.c_str());
        std::fflush(stderr);
    }
}

}  // namespace

bool IsSupportedOpenNIVersion(const OniVersion& running) { return running.major * 1000 + running.minor > 2001; }

VelaStatus CheckOpenNIVersion(const OniVersion& compiled, const OniVersion& running) {
    xnLogVerbose(XN_LOG_MASK_ALL, "Vela: Compiled with OpenNI (%d.%d.%d.%d), Running with (%d.%d.%d.%d)",
                 compiled.major, compiled.minor, compiled.maintenance, compiled.build, running.major, running.minor,
                 running.maintenance, running.build);
    if (IsSupportedOpenNIVersion(running)) {
        return VELA_STATUS_OK;
    }
    xnLogError(XN_LOG_MASK_ALL, "Running with an OpenNI (%d.%d) older than the one with which Vela was compiled (%d.%d)",
               running.major, running.minor, compiled.major, compiled.minor);
    return VELA_STATUS_ERROR;
}

bool OpenTrackerConfiguration(const char* trackerName, const char* fileName, std::string& path, std::string* dataDir) {
    path.clear();
    std::string dir;
    if (!CopyDataDir(dir)) {
        xnLogWarning(XN_LOG_MASK_ALL, "%s: No configuration directory set", trackerName);
        xnLogError(XN_LOG_MASK_ALL, "%s: needs the data directory: call velaInitialize first", trackerName);
        // Before the first velaInitialize, and after velaShutdown unless
        // "Vela.ini" turned an output on, the log shows nothing.
        if (!g_initializedOnce.load() || !xnLogWouldWrite(XN_LOG_MASK_ALL, XN_LOG_ERROR)) {
            std::fprintf(stderr, "%s: needs the data directory: call velaInitialize first\n", trackerName);
            std::fflush(stderr);
        }
        return false;
    }
    if (!FormPath(dir, fileName, path)) {
        return false;
    }
    if (dataDir != nullptr) {
        *dataDir = dir;
    }
    const std::string reason = UnreadableReason(path);
    if (!reason.empty()) {
        if (reason == kMissing) {
            xnLogWarning(XN_LOG_MASK_ALL, "%s: Couldn't find configuration file '%s'", trackerName, path.c_str());
        } else {
            xnLogWarning(XN_LOG_MASK_ALL, "%s: Couldn't read configuration file '%s' (%s): built-in settings apply",
                         trackerName, path.c_str(), reason.c_str());
        }
        // Nothing of it is read, not even what comes before a zero byte.
        path.clear();
    }
    return true;
}

bool FormConfigurationPath(const char* fileName, std::string& path) {
    path.clear();
    std::string dir;
    return !CopyDataDir(dir) || FormPath(dir, fileName, path);
}

extern "C" {

VelaStatus velaInitialize() {
    return vela_api::Guarded("velaInitialize", VELA_STATUS_ERROR, [&]() -> VelaStatus {
        // It asks OpenNI2 for its version.
        if (TrackerBase::RefuseInReadyCallback("Vela", "initialize the library")) {
            return VELA_STATUS_ERROR;
        }
        g_initializedOnce = true;
        // A file that can't be used is refused whole, as the trackers refuse
        // theirs; one that can is read once, so that its keys all come from
        // one version of it.
        std::string ini;
        const std::string refused = ReadSettingsFile(kIniFile, &ini);
        const bool usable = refused.empty();
        char dir[kConfigurationPathSize] = {};
        const DataDirSetting dataDir = usable ? ReadDataDir(ini, dir) : DataDirSetting::kAbsent;
        if (usable) {
            ApplyLogSettings(ini);
        } else if (refused != kMissing) {
            xnLogWarning(XN_LOG_MASK_ALL, "Vela: Couldn't read %s (%s): built-in settings apply", kIniFile,
                         refused.c_str());
            TellRefusedIni(refused);
        }
        // Logged once the file's own log settings apply.
        if (dataDir == DataDirSetting::kTooLong) {
            xnLogWarning(XN_LOG_MASK_ALL, "Vela: DataDir in %s is longer than %u characters; using %s", kIniFile,
                         kConfigurationPathSize - 1, kDefaultConfigurationDir);
        } else if (dataDir == DataDirSetting::kEmpty) {
            xnLogWarning(XN_LOG_MASK_ALL, "Vela: DataDir in %s is empty; using %s", kIniFile,
                         kDefaultConfigurationDir);
        }
        if (dataDir != DataDirSetting::kRead) {
            xnOSStrCopy(dir, kDefaultConfigurationDir, kConfigurationPathSize);
        }
        {
            std::lock_guard<std::mutex> lock(DataDirLock());
            if (g_configurationDir == nullptr) {
                g_configurationDir = new (std::nothrow) char[kConfigurationPathSize];
                if (g_configurationDir == nullptr) {
                    xnLogError(XN_LOG_MASK_ALL, "Vela: out of memory");
                    return VELA_STATUS_ERROR;
                }
            }
            xnOSStrCopy(g_configurationDir, dir, kConfigurationPathSize);
        }
        if (!IsDirectory(dir)) {
            xnLogWarning(XN_LOG_MASK_ALL, "Vela: the data directory '%s'%s does not exist: the trackers use built-in "
                         "settings and cannot find their data files", dir,
                         dataDir == DataDirSetting::kRead ? " (DataDir in ./Vela.ini)" : "");
        }
        g_OpenNICompiledVersion = OniVersion{2, 2, 0, 32};
        g_OpenNIRunningVersion = oniGetVersion();
        return CheckOpenNIVersion(g_OpenNICompiledVersion, g_OpenNIRunningVersion);
    });
}

void velaShutdown() {
    vela_api::GuardedVoid("velaShutdown", [&] {
        vela_api::FreeFramesPastShutdown();
        std::lock_guard<std::mutex> lock(DataDirLock());
        delete[] g_configurationDir;
        g_configurationDir = nullptr;
    });
}

VelaVersion velaGetVersion() { return VelaVersion{2, 2, 0, 11}; }

}  // extern "C"
