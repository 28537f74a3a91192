// Library entry: "Vela.ini", the data directory, the log settings and the
// OpenNI2 version check.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "../OSLayer/XnLogTestWriter.h"
#include "Api/VelaLibrary.h"
#include "FailingRead.h"
#include "LastingThread.h"
#include "OSLayer/XnOS.h"
#include "OniCAPI.h"
#include "TempDir.h"

namespace {

// The next this many nothrow array allocations of the program fail.
std::atomic<int> g_failingNothrowArrays{0};

// While set, every flock of the program that locks its file calls it then.
std::function<void(int fd)>* g_locked = nullptr;

}  // namespace

extern "C" int flock(int fd, int operation) {
    static const auto next = reinterpret_cast<int (*)(int, int)>(dlsym(RTLD_NEXT, "flock"));
    const int result = next != nullptr ? next(fd, operation) : static_cast<int>(syscall(SYS_flock, fd, operation));
    const int error = errno;
    if (result == 0 && g_locked != nullptr) {
        (*g_locked)(fd);
    }
    errno = error;
    return result;
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    int failing = g_failingNothrowArrays.load();
    while (failing > 0) {
        if (g_failingNothrowArrays.compare_exchange_weak(failing, failing - 1)) {
            return nullptr;
        }
    }
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

class VelaLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The default data directory is there: a missing one is reported.
        std::filesystem::create_directories(m_dir.File("Vela2"));
        ASSERT_EQ(XN_STATUS_OK, m_writer.Register());
        m_writer.Clear();
    }
    void TearDown() override {
        velaShutdown();
        m_writer.Unregister();
        xnLogSetConsoleOutput(FALSE);
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
    }

    void WriteIni(const std::string& text) { vela_test::WriteWholeFile(m_dir.File("Vela.ini"), text); }

    // velaInitialize's result, with what it wrote to standard output.
    VelaStatus InitializeCapturingStdout(std::string& out) {
        testing::internal::CaptureStdout();
        const VelaStatus status = velaInitialize();
        std::fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        return status;
    }

    std::string VersionLine() const {
        const OniVersion running = oniGetVersion();
        char line[128];
        std::snprintf(line, sizeof(line), "Vela: Compiled with OpenNI (2.2.0.32), Running with (%d.%d.%d.%d)",
                      running.major, running.minor, running.maintenance, running.build);
        return line;
    }

    vela_test::TempDir m_dir;
    vela_test::ScopedCwd m_cwd{m_dir.Path()};
    vela_test::CapturingLogWriter m_writer;
};

TEST_F(VelaLibraryTest, WithoutIniTheDataDirectoryIsVela2InTheWorkingDirectory) {
    EXPECT_EQ(nullptr, g_configurationDir);
    ASSERT_EQ(VELA_STATUS_OK, velaInitialize());
    EXPECT_STREQ("./Vela2", g_configurationDir);
    std::string path;
    EXPECT_TRUE(FormConfigurationPath("FeatureExtraction.ini", path));
    EXPECT_EQ("./Vela2/FeatureExtraction.ini", path);
    const OniVersion running = oniGetVersion();
    EXPECT_EQ(running.build, g_OpenNIRunningVersion.build);
    EXPECT_EQ(2, g_OpenNICompiledVersion.minor);
    EXPECT_EQ(32, g_OpenNICompiledVersion.build);
    // Nothing is logged until a minimum severity is set.
    EXPECT_TRUE(m_writer.m_entries.empty());

    velaShutdown();
    EXPECT_EQ(nullptr, g_configurationDir);
    EXPECT_TRUE(FormConfigurationPath("HandAlgorithms.ini", path));
    EXPECT_EQ("", path);
}

TEST_F(VelaLibraryTest, IniSetsTheDataDirectoryAndTheConsoleShowsTheVersionLine) {
    struct Case {
        const char* consoleKey;
        bool consoleBefore;
        bool shown;
    };
    // Console output on for exactly 1, off for any other value; a missing key
    // leaves it as it was.
    const Case cases[] = {{"LogToConsole=1\n", false, true},
                          {"LogToConsole=2\n", true, false},
                          {"", false, false},
                          {"", true, true}};
    for (const Case& c : cases) {
        WriteIni(std::string("[General]\nDataDir=/opt/vela data\n[Log]\nVerbosity=0\n") + c.consoleKey);
        xnLogSetConsoleOutput(c.consoleBefore);
        std::string out;
        ASSERT_EQ(VELA_STATUS_OK, InitializeCapturingStdout(out));
        xnLogSetConsoleOutput(FALSE);
        EXPECT_STREQ("/opt/vela data", g_configurationDir);
        EXPECT_EQ(c.shown, out.find(VersionLine()) != std::string::npos) << c.consoleKey << c.consoleBefore << out;
        ASSERT_FALSE(m_writer.m_entries.empty());
        EXPECT_EQ(VersionLine(), m_writer.m_entries.back().strMessage);
        EXPECT_EQ(XN_LOG_VERBOSE, m_writer.m_entries.back().nSeverity);
        m_writer.Clear();
    }
}

// Values of "Vela.ini" that cannot be used are reported with their key and
// change nothing: an empty DataDir falls back as a missing one does (not to
// the file system's root), a Verbosity that is no severity leaves the log as
// it was (not verbose, not silent), and so does a console switch that is no
// number. A data directory that does not exist is reported too.
TEST_F(VelaLibraryTest, UnusableValuesAreReportedAndChangeNothing) {
    struct Case {
        const char* text;
        const char* dataDir;
        const char* warning;  // the start of the one warning
    };
    const Case cases[] = {
        {"[General]\nDataDir=\n", "./Vela2", "Vela: DataDir in ./Vela.ini is empty; using ./Vela2"},
        {"[General]\nDataDir=./nowhere\n", "./nowhere",
         "Vela: the data directory './nowhere' (DataDir in ./Vela.ini) does not exist"},
        {"[Log]\nVerbosity=abc\n", "./Vela2", "Vela: ignoring Verbosity=abc in section [Log] of ./Vela.ini"},
        {"[Log]\nVerbosity=1000\n", "./Vela2", "Vela: ignoring Verbosity=1000 in section [Log]"},
        {"[Log]\nVerbosity=nan\n", "./Vela2", "Vela: ignoring Verbosity=nan in section [Log]"},
        {"[Log]\nVerbosity=99999999999999999999\n", "./Vela2", "Vela: ignoring Verbosity=99999999999999999999"},
        {"[Log]\nVerbosity=-1\n", "./Vela2", "Vela: ignoring Verbosity=-1"},
        {"[Log]\nVerbosity=2x\n", "./Vela2", "Vela: ignoring Verbosity=2x"},
        {"[Log]\nLogToConsole=yes\n", "./Vela2", "Vela: ignoring LogToConsole=yes in section [Log]"},
        {"[Log]\nLogToFile=\x01\n", "./Vela2", "Vela: ignoring LogToFile=\x01 in section [Log]"},
        {"[Log]\nVerbosity=2\nLogToConsole=0\n", "./Vela2", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteIni(c.text);
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
        m_writer.Clear();
        ASSERT_EQ(VELA_STATUS_OK, velaInitialize());
        EXPECT_STREQ(c.dataDir, g_configurationDir);
        EXPECT_EQ(XN_LOG_WARNING, xnLogGetMaskMinSeverity(XN_LOG_MASK_ALL));
        if (c.warning == nullptr) {
            EXPECT_TRUE(m_writer.m_entries.empty());
            continue;
        }
        ASSERT_EQ(1u, m_writer.m_entries.size());
        EXPECT_EQ(XN_LOG_WARNING, m_writer.m_entries[0].nSeverity);
        EXPECT_EQ(0u, m_writer.m_entries[0].strMessage.find(c.warning)) << m_writer.m_entries[0].strMessage;
    }
}

TEST_F(VelaLibraryTest, ADataDirectoryTooLongForItsBufferFallsBackWithAWarning) {
    const std::string fits(255, 'd');
    std::filesystem::create_directories(m_dir.File(fits));
    WriteIni("[General]\nDataDir=" + fits + "\n[Log]\nVerbosity=2\n");
    ASSERT_EQ(VELA_STATUS_OK, velaInitialize());
    EXPECT_EQ(fits, g_configurationDir);
    EXPECT_TRUE(m_writer.m_entries.empty());
    // Later calls read the file again into the same buffer.
    char* const first = g_configurationDir;

    for (size_t length : {256u, 300u}) {
        WriteIni("[General]\nDataDir=" + std::string(length, 'd') + "\n[Log]\nVerbosity=2\n");
        ASSERT_EQ(VELA_STATUS_OK, velaInitialize());
        EXPECT_EQ(first, g_configurationDir);
        EXPECT_STREQ("./Vela2", g_configurationDir);
        ASSERT_EQ(1u, m_writer.m_entries.size()) << length;
        EXPECT_EQ(XN_LOG_WARNING, m_writer.m_entries[0].nSeverity);
        EXPECT_NE(std::string::npos, m_writer.m_entries[0].strMessage.find("longer than 255 characters"));
        m_writer.Clear();
    }
}

// A "Vela.ini" that can't be used is refused whole, with one warning, as
// the trackers refuse theirs: a folder or a FIFO in its place (which used
// to be taken for no file without a word), a file holding a zero byte (not
// text, whose settings before the zero byte used to apply), one whose first
// byte is zero (unfinished, as a write in place cut short leaves it, which
// was called not text) or one larger than an INI file may be. None of its
// settings applies.
TEST_F(VelaLibraryTest, AnIniThatCannotBeUsedIsRefusedWithAWarning) {
    const std::string settings = "[General]\nDataDir=./elsewhere\n[Log]\nVerbosity=0\n";
    std::filesystem::create_directories(m_dir.File("elsewhere"));
    const std::string ini = m_dir.File("Vela.ini");
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string reason;
    };
    const Case cases[] = {
        {"a folder", [&] { std::filesystem::create_directories(ini); }, "it is not a file"},
        {"a FIFO", [&] { ASSERT_EQ(0, mkfifo(ini.c_str(), 0600)); }, "it is not a file"},
        {"not text", [&] { WriteIni(settings + std::string(1, '\0') + "\n"); }, "it is not text"},
        {"unfinished", [&] { WriteIni(std::string(1, '\0') + settings.substr(1)); },
         "it is unfinished: its first byte is zero, as a write cut short leaves it"},
        {"too large", [&] { WriteIni(settings + std::string(XN_INI_MAX_FILE_SIZE, ';')); },
         "it is larger than 4194304 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(ini);
        c.make();
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
        m_writer.Clear();
        ASSERT_EQ(VELA_STATUS_OK, velaInitialize());
        EXPECT_STREQ("./Vela2", g_configurationDir);
        EXPECT_EQ(XN_LOG_WARNING, xnLogGetMaskMinSeverity(XN_LOG_MASK_ALL));
        ASSERT_EQ(1u, m_writer.m_entries.size());
        EXPECT_EQ(XN_LOG_WARNING, m_writer.m_entries[0].nSeverity);
        EXPECT_EQ("Vela: Couldn't read ./Vela.ini (" + c.reason + "): built-in settings apply",
                  m_writer.m_entries[0].strMessage);
    }
    // A read that fails gives the system's reason.
    std::filesystem::remove_all(ini);
    WriteIni(settings);
    m_writer.Clear();
    {
        vela_test::FailingRead failing(ini, 0, EIO);
        ASSERT_EQ(VELA_STATUS_OK, velaInitialize());
    }
    EXPECT_STREQ("./Vela2", g_configurationDir);
    ASSERT_EQ(1u, m_writer.m_entries.size());
    EXPECT_EQ(std::string("Vela: Couldn't read ./Vela.ini (it cannot be read: ") + std::strerror(EIO) +
                  "): built-in settings apply",
              m_writer.m_entries[0].strMessage);
}

// A "Vela.ini" being written in place (its writer holds its lock, its
// first byte still zero) is waited for and read once the write ends, whole:
// it used to be refused as unfinished, or read half written.
TEST_F(VelaLibraryTest, AnIniBeingWrittenInPlaceIsReadOnceTheWriteEnds) {
    std::filesystem::create_directories(m_dir.File("elsewhere"));
    const std::string settings = "[General]\nDataDir=./elsewhere\n";
    WriteIni(std::string(1, '\0') + settings.substr(1));
    const int writer = open(m_dir.File("Vela.ini").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(0, flock(writer, LOCK_EX));
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
    std::atomic<bool> done{false};
    VelaStatus status = VELA_STATUS_ERROR;
    // It asks OpenNI2 for its version: a thread that called OpenNI2 and
    // ended could bring a later test's new thread down (LastingThread.h).
    vela_test::LastingThread initializing([&] {
        status = velaInitialize();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done.load()) << "read while the write was under way";
    // The first byte last, as a write in place ends.
    EXPECT_EQ(1, pwrite(writer, settings.data(), 1, 0));
    close(writer);
    initializing.join();
    EXPECT_EQ(VELA_STATUS_OK, status);
    EXPECT_STREQ("./elsewhere", g_configurationDir);
    for (const vela_test::CapturedEntry& entry : m_writer.m_entries) {
        ADD_FAILURE() << entry.strMessage;
    }
}

// "Vela.ini" is read once, so that its keys all come from one version of
// it, while saves replace it (here one as soon as a reader has locked it,
// as a save through a temporary renames its file over the name, which needs
// no lock). Each key used to be read with an open and a lock of its own: a
// start-up took the data directory from one version and the log's severity
// from another.
TEST_F(VelaLibraryTest, TheKeysOfIniComeFromOneVersionOfIt) {
    const struct {
        const char* dataDir;
        XnLogSeverity severity;
    } versions[] = {{"./first", XN_LOG_WARNING}, {"./second", XN_LOG_ERROR}};
    std::string texts[2];
    for (int v = 0; v < 2; ++v) {
        std::filesystem::create_directories(m_dir.File(versions[v].dataDir));
        texts[v] = std::string("[General]\nDataDir=") + versions[v].dataDir + "\n[Log]\nVerbosity=" +
                   std::to_string(versions[v].severity) + "\n";
    }
    WriteIni(texts[0]);
    int reads = 0;
    std::function<void(int)> save = [&](int fd) {
        struct stat locked {}, named {};
        if (fstat(fd, &locked) != 0 || stat(m_dir.File("Vela.ini").c_str(), &named) != 0 ||
            locked.st_ino != named.st_ino || locked.st_dev != named.st_dev) {
            return;
        }
        ++reads;
        const std::string saved = m_dir.File("Vela.ini.saved");
        vela_test::WriteWholeFile(saved, texts[reads % 2]);
        std::rename(saved.c_str(), m_dir.File("Vela.ini").c_str());
    };
    g_locked = &save;
    const VelaStatus status = velaInitialize();
    g_locked = nullptr;
    ASSERT_EQ(VELA_STATUS_OK, status);
    EXPECT_EQ(1, reads);
    const std::string dataDir = g_configurationDir;
    const XnLogSeverity severity = xnLogGetMaskMinSeverity(XN_LOG_MASK_ALL);
    EXPECT_TRUE((dataDir == versions[0].dataDir && severity == versions[0].severity) ||
                (dataDir == versions[1].dataDir && severity == versions[1].severity))
        << "the data directory " << dataDir << ", the severity " << severity;
}

// A refused "Vela.ini" is told on standard error, once a process, where a
// host sees it: the log's outputs stay off until the file turns them on, and
// the interface has no log call, so its warning alone reached no host. A
// missing file is no refusal. Each process is a fresh one (the death test
// runs the test program again), so that no earlier refusal was told.
TEST(VelaLibraryDeathTest, ARefusedIniIsToldOnStandardErrorOncePerProcess) {
    const auto initialize = [](const std::function<void(const std::string& ini)>& make) {
        {
            vela_test::TempDir dir;
            vela_test::ScopedCwd cwd(dir.Path());
            make(dir.File("Vela.ini"));
            for (int call = 0; call < 2; ++call) {
                velaInitialize();
                velaShutdown();
            }
        }
        std::fflush(stderr);
        _exit(0);
    };
    EXPECT_EXIT(initialize([](const std::string& ini) { std::filesystem::create_directories(ini); }),
                ::testing::ExitedWithCode(0),
                "^Vela: Couldn't read \\./Vela\\.ini \\(it is not a file\\): built-in settings apply\n$");
    EXPECT_EXIT(initialize([](const std::string&) {}), ::testing::ExitedWithCode(0), "^$");
}

// A tracker's settings file that can't be used is reported and none of it
// is read: the tracker gets no path, so its built-in settings apply, as the
// warning says. A file holding a zero byte used to be read up to it.
TEST_F(VelaLibraryTest, ATrackersSettingsFileThatCannotBeUsedIsNotRead) {
    ASSERT_EQ(VELA_STATUS_OK, velaInitialize());
    const std::string file = m_dir.File("Vela2/FeatureExtraction.ini");
    struct Case {
        const char* what;
        std::string bytes;  // none: no file
        bool read;
        std::string warning;
    };
    const Case cases[] = {
        {"text", "[Generator]\nPreference=QVGA\n", true, ""},
        {"missing", "", false, "UserTracker: Couldn't find configuration file './Vela2/FeatureExtraction.ini'"},
        {"not text", std::string("[Generator]\nPreference=QVGA\n\0", 29), false,
         "UserTracker: Couldn't read configuration file './Vela2/FeatureExtraction.ini' (it is not text): built-in "
         "settings apply"},
        {"unfinished", std::string("\0Generator]\nPreference=QVGA\n", 28), false,
         "UserTracker: Couldn't read configuration file './Vela2/FeatureExtraction.ini' (it is unfinished: its first "
         "byte is zero, as a write cut short leaves it): built-in settings apply"},
        {"too large", "[Generator]\n" + std::string(XN_INI_MAX_FILE_SIZE, ';'), false,
         "UserTracker: Couldn't read configuration file './Vela2/FeatureExtraction.ini' (it is larger than 4194304 "
         "bytes): built-in settings apply"},
    };
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(file);
        if (!c.bytes.empty()) {
            vela_test::WriteWholeFile(file, c.bytes);
        }
        m_writer.Clear();
        std::string path = "stale";
        ASSERT_TRUE(OpenTrackerConfiguration("UserTracker", "FeatureExtraction.ini", path));
        EXPECT_EQ(c.read ? "./Vela2/FeatureExtraction.ini" : "", path);
        if (c.warning.empty()) {
            EXPECT_TRUE(m_writer.m_entries.empty());
        } else {
            ASSERT_EQ(1u, m_writer.m_entries.size());
            EXPECT_EQ(c.warning, m_writer.m_entries[0].strMessage);
        }
    }
}

// An application that calls in through C must get a status, not an exception.
TEST_F(VelaLibraryTest, AFailedAllocationIsReportedAsAnError) {
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_ERROR);
    g_failingNothrowArrays = 1;
    EXPECT_EQ(VELA_STATUS_ERROR, velaInitialize());
    g_failingNothrowArrays = 0;
    EXPECT_EQ(nullptr, g_configurationDir);
    ASSERT_EQ(1u, m_writer.m_entries.size());
    EXPECT_EQ("Vela: out of memory", m_writer.m_entries[0].strMessage);
    ASSERT_EQ(VELA_STATUS_OK, velaInitialize());
    EXPECT_STREQ("./Vela2", g_configurationDir);
}

TEST_F(VelaLibraryTest, ConfigurationPathsThatDoNotFitFailWithAnError) {
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_ERROR);
    // 234 characters, a separator and 21: one too many for 255.
    WriteIni("[General]\nDataDir=" + std::string(234, 'd') + "\n");
    ASSERT_EQ(VELA_STATUS_OK, velaInitialize());
    std::string path = "stale";
    EXPECT_FALSE(FormConfigurationPath("FeatureExtraction.ini", path));
    EXPECT_EQ("", path);
    ASSERT_EQ(1u, m_writer.m_entries.size());
    EXPECT_NE(std::string::npos, m_writer.m_entries[0].strMessage.find("FeatureExtraction.ini"));
    // One character less fits exactly.
    WriteIni("[General]\nDataDir=" + std::string(233, 'd') + "\n");
    ASSERT_EQ(VELA_STATUS_OK, velaInitialize());
    EXPECT_TRUE(FormConfigurationPath("FeatureExtraction.ini", path));
    EXPECT_EQ(255u, path.size());
}

TEST(VelaVersionTest, OpenNIFromTwoPointTwoOnIsSupported) {
    struct Case {
        OniVersion running;
        bool supported;
    };
    const Case cases[] = {{{2, 1, 9, 99}, false}, {{1, 9, 0, 0}, false}, {{2, 2, 0, 0}, true},
                          {{2, 2, 0, 33}, true},  {{2, 2, 7, 1}, true},  {{3, 0, 0, 0}, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.supported, IsSupportedOpenNIVersion(c.running)) << c.running.major << "." << c.running.minor;
    }
}

TEST(VelaVersionTest, AnOlderOpenNIIsReportedRunningVersionFirst) {
    vela_test::CapturingLogWriter writer;
    ASSERT_EQ(XN_STATUS_OK, writer.Register());
    writer.Clear();
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE);
    EXPECT_EQ(VELA_STATUS_ERROR, CheckOpenNIVersion(OniVersion{2, 2, 0, 32}, OniVersion{2, 1, 0, 4}));
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
    ASSERT_EQ(2u, writer.m_entries.size());
    EXPECT_EQ("Vela: Compiled with OpenNI (2.2.0.32), Running with (2.1.0.4)", writer.m_entries[0].strMessage);
    EXPECT_EQ("Running with an OpenNI (2.1) older than the one with which Vela was compiled (2.2)",
              writer.m_entries[1].strMessage);
    EXPECT_EQ(XN_LOG_ERROR, writer.m_entries[1].nSeverity);
    EXPECT_EQ("ALL", writer.m_entries[1].strMask);
}

TEST(VelaVersionTest, GetVersionNeedsNoInitialisation) {
    const VelaVersion version = velaGetVersion();
    EXPECT_EQ(2, version.major);
    EXPECT_EQ(2, version.minor);
    EXPECT_EQ(0, version.maintenance);
    EXPECT_EQ(11, version.build);
}

}  // namespace
