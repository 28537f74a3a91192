// The INI operations that work on the file on disk, the writers that are not
// provided, and the cache under concurrent readers.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../../OSLayer/XnLogTestWriter.h"
#include "BoundedWait.h"
#include "FailingRead.h"
#include "FileSizeLimit.h"
#include "OSLayer/XnOS.h"
#include "OtherUser.h"
#include "QuorLibrary/Utilities/SimpleINI.h"
#include "SmallHeap.h"
#include "TempDir.h"

namespace {

using Strings = std::vector<std::string>;
using vela_test::ReadWholeFile;
using vela_test::TempDir;
using vela_test::WriteWholeFile;

// The readers of a settings file on disk, each true when it took the file
// ("[A]" "x=1" read, "[Drop]" removed).
struct SettingsReader {
    const char* name;
    std::function<bool(const std::string& file)> takes;
};

std::vector<SettingsReader> SettingsReaders() {
    return {
        {"xnOSReadStringFromINI",
         [](const std::string& file) {
             char value[16] = {};
             return xnOSReadStringFromINI(file.c_str(), "A", "x", value, sizeof(value)) == XN_STATUS_OK;
         }},
        {"ReadFromINI",
         [](const std::string& file) {
             int value = 0;
             return ReadFromINI(file, "A", "x", value, false);
         }},
        {"ReadFromINIRepeatedKeys",
         [](const std::string& file) {
             Strings values;
             return ReadFromINIRepeatedKeys(file, "A", "x", values) && !values.empty();
         }},
        {"RemoveSectionFromINI", [](const std::string& file) { return RemoveSectionFromINI(file, "Drop"); }},
    };
}

// The messages logged at warning and above while `call` runs.
Strings Logged(const std::function<void()>& call) {
    vela_test::CapturingLogWriter log;
    log.Register();
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
    call();
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
    Strings logged;
    for (const vela_test::CapturedEntry& entry : log.m_entries) {
        if (entry.nSeverity == XN_LOG_WARNING || entry.nSeverity == XN_LOG_ERROR) {
            logged.push_back(entry.strMessage);
        }
    }
    return logged;
}

TEST(IniRepeatedKeysTest, EveryMatchingLineOfEveryBlock) {
    TempDir temp;
    const std::string file = temp.File("repeated.ini");
    WriteWholeFile(file,
                   "Item=orphan\n[Sec]\nItem=a\n  Item = b \t\r\nItemX=c\nOther=d\nItem\n; Item=comment?\n"
                   "[Other]\nItem=e\n[Sec]\nItem=f=g\n");
    Strings values = {"stale"};
    EXPECT_TRUE(ReadFromINIRepeatedKeys(file, "Sec", "Item", values));
    // Prefix matching: "ItemX" counts too; comments are not recognised here.
    EXPECT_EQ(values, Strings({"a", "b", "c", "f=g"}));

    values = {"stale"};
    EXPECT_TRUE(ReadFromINIRepeatedKeys(temp.File("missing.ini"), "Sec", "Item", values));
    EXPECT_TRUE(values.empty());
}

TEST(IniRemoveSectionTest, DropsEveryBlockAndEndsEveryLineWithLf) {
    TempDir temp;
    const std::string file = temp.File("remove.ini");
    WriteWholeFile(file, "top=0\n[A]\nx=1\n[B]\r\ny=2\r\n  [A]  \nz=3\n[C]\nw=4");
    EXPECT_TRUE(RemoveSectionFromINI(file, "A"));
    EXPECT_EQ(ReadWholeFile(file), "top=0\n[B]\r\ny=2\r\n[C]\nw=4\n");

    // A section that is not there rewrites nothing: the file is the same.
    struct stat before {}, after {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    EXPECT_FALSE(RemoveSectionFromINI(file, "Missing"));
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadWholeFile(file), "top=0\n[B]\r\ny=2\r\n[C]\nw=4\n");
}

// A settings file the process may write, in a folder it may not (a user's
// settings in a shared folder), loses its section all the same: written in
// place, with a warning that the write is not atomic. It used to be
// refused once the rewrite went through a temporary beside the file.
TEST(IniRemoveSectionTest, AWritableFileInAFolderThatIsNotIsRewrittenInPlace) {
    TempDir temp;
    const std::string file = temp.File("settings.ini");
    WriteWholeFile(file, "[A]\nx=1\n[B]\ny=2\n");
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    const vela_test::ReadOnlyFolder readOnly(temp.Path());
    if (!readOnly.WhyNoOtherUser().empty()) {
        GTEST_SKIP() << readOnly.WhyNoOtherUser();
    }
    const int status = vela_test::RunAsOtherUser([&] {
        vela_test::CapturingLogWriter log;
        log.Register();
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
        if (!RemoveSectionFromINI(file, "A")) {
            return 1;
        }
        for (const vela_test::CapturedEntry& entry : log.m_entries) {
            if (entry.nSeverity == XN_LOG_WARNING &&
                entry.strMessage.find(file + " is written in place, not atomically") == 0) {
                return 0;
            }
        }
        return 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadWholeFile(file), "[B]\ny=2\n");
}

// A rewrite whose write fails part way (a file-size limit below the kept
// text) leaves the settings file as it was, logs why and leaves no
// temporary beside it; a section that is not there rewrites nothing.
TEST(IniRemoveSectionDeathTest, ARewriteWhoseWriteFailsKeepsTheFile) {
    const auto run = [] {
        TempDir temp;
        const std::string file = temp.File("settings.ini");
        const std::string content = "[A]\nx=1\n[B]\n" + std::string(3000, 'y') + "=2\n";
        WriteWholeFile(file, content);
        std::string faults;
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            faults += "no file-size limit; ";
        }
        vela_test::CapturingLogWriter log;
        log.Register();
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
        if (RemoveSectionFromINI(file, "A")) {
            faults += "the rewrite succeeded; ";
        }
        bool logged = false;
        for (const vela_test::CapturedEntry& entry : log.m_entries) {
            logged = logged || entry.strMessage.find(file + " its temporary can't be written: ") == 0;
        }
        if (!logged) {
            faults += "nothing logged; ";
        }
        if (ReadWholeFile(file) != content) {
            faults += "the file changed; ";
        }
        for (const auto& entry : std::filesystem::directory_iterator(temp.Path())) {
            if (entry.path().filename() != "settings.ini") {
                faults += "left " + entry.path().filename().string() + "; ";
            }
        }
        std::fprintf(stderr, "%s\n", faults.c_str());
        return faults.empty() ? 0 : 1;
    };
    EXPECT_EXIT(_exit(run()), ::testing::ExitedWithCode(0), "");
}

// A section's removal written in place (a folder the process may not
// write) that is cut short, by a file-size limit at a share of the new text
// or by the writer killed there, leaves a file that every reader refuses,
// and the caller is told so. The new text used to lie over the earlier one,
// which read as a whole file: lines joined, sections twice.
TEST(IniRemoveSectionDeathTest, ARewriteInPlaceCutShortLeavesAFileNoReaderTakes) {
    std::string kept = "[A]\nx=1\n[B]\n";
    std::string dropped = "[Drop]\n";
    for (int i = 0; i < 300; ++i) {
        kept += "key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
        dropped += "gone" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    }
    const std::string earlier = dropped + kept;
    for (const int percent : {10, 25, 50, 75, 90, 99}) {
        for (const bool killed : {false, true}) {
            SCOPED_TRACE(std::to_string(percent) + "% of the new text" + (killed ? ", the writer killed" : ""));
            TempDir temp;
            const std::string file = temp.File("settings.ini");
            WriteWholeFile(file, earlier);
            ASSERT_EQ(chmod(file.c_str(), 0666), 0);
            const vela_test::ReadOnlyFolder readOnly(temp.Path());
            if (!readOnly.WhyNoOtherUser().empty()) {
                GTEST_SKIP() << readOnly.WhyNoOtherUser();
            }
            const int status = vela_test::RunAsOtherUser([&] {
                if (!vela_test::LimitFileSize(kept.size() * percent / 100, killed)) {
                    return 2;
                }
                bool removed = true;
                const Strings logged = Logged([&] { removed = RemoveSectionFromINI(file, "Drop"); });
                const Strings expected = {file + " its temporary can't be created: " + std::strerror(EACCES) +
                                          ", nor can it be written in place: " + std::strerror(EFBIG) +
                                          ": the file is left unfinished, which no reader takes"};
                if (logged != expected) {
                    std::fprintf(stderr, "logged: %s\n", logged.empty() ? "nothing" : logged[0].c_str());
                }
                return !removed && logged == expected ? 0 : 1;
            });
            EXPECT_EQ(status, killed ? -1 : 0);
            const std::string holds = ReadWholeFile(file);
            ASSERT_FALSE(holds.empty());
            EXPECT_EQ(holds[0], '\0');
            for (const SettingsReader& reader : SettingsReaders()) {
                SCOPED_TRACE(reader.name);
                bool took = true;
                const Strings logged = Logged([&] { took = reader.takes(file); });
                EXPECT_FALSE(took);
                EXPECT_EQ(logged, Strings{file + " is unfinished (its first byte is zero, as a write cut short "
                                                 "leaves it): it is not read"});
            }
            EXPECT_EQ(ReadWholeFile(file), holds);
        }
    }
}

TEST(IniRemoveSectionTest, CacheKeepsTheTextLoadedBefore) {
    TempDir temp;
    const std::string file = temp.File("cached.ini");
    WriteWholeFile(file, "[A]\nx=1\n");
    int x = 0;
    ASSERT_TRUE(ReadFromINI(file, "A", "x", x, false));
    ASSERT_TRUE(RemoveSectionFromINI(file, "A"));
    x = 0;
    EXPECT_TRUE(ReadFromINI(file, "A", "x", x, false));
    EXPECT_EQ(x, 1);
}

TEST(IniRemoveSectionTest, MissingFileIsNotCreated) {
    TempDir temp;
    const std::string file = temp.File("missing.ini");
    EXPECT_FALSE(RemoveSectionFromINI(file, "A"));
    EXPECT_NE(access(file.c_str(), F_OK), 0);
}

// A file the process may write but not read keeps its sections: a child
// process without root (which reads anything) tries to remove one.
TEST(IniRemoveSectionDeathTest, UnreadableFileIsLeftAlone) {
    TempDir temp;
    const std::string file = temp.File("write only.ini");
    const std::string content = "[A]\nx=1\n[B]\ny=2\n";
    WriteWholeFile(file, content);
    ASSERT_EQ(chmod(temp.Path().c_str(), 0755), 0);
    const std::string why = vela_test::WhyNoOtherUser(temp.Path());
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(chmod(file.c_str(), 0222), 0);
    EXPECT_EQ(vela_test::RunAsOtherUser([&] { return RemoveSectionFromINI(file, "A") ? 10 : 11; }), 11);
    chmod(file.c_str(), 0644);
    EXPECT_EQ(ReadWholeFile(file), content);

    // A path that opens but cannot be read (a directory) is not rewritten either.
    EXPECT_FALSE(RemoveSectionFromINI(temp.Path(), "A"));
}

// A FIFO in the file's place is refused at once, as a file that can't be
// opened is; waiting for a writer would hold the caller for ever.
TEST(IniFileOperationsTest, AFifoInPlaceOfTheFileIsNotWaitedFor) {
    TempDir temp;
    const std::string fifo = temp.File("fifo.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Strings values = {"stale"};
    bool repeated = false;
    EXPECT_TRUE(vela_test::ReturnsWithin(std::chrono::seconds(10), fifo,
                                         [&] { repeated = ReadFromINIRepeatedKeys(fifo, "Sec", "Item", values); }));
    EXPECT_FALSE(repeated);
    EXPECT_TRUE(values.empty());
    bool removed = true;
    EXPECT_TRUE(vela_test::ReturnsWithin(std::chrono::seconds(10), fifo,
                                         [&] { removed = RemoveSectionFromINI(fifo, "A"); }));
    EXPECT_FALSE(removed);
}

// An INI file larger than the readers take (a sparse file of 3 GB) is
// refused by each, its size logged, before any of it is read: the child
// process that asks them grows by less than 64 MB. Each used to read the
// whole file into memory first.
TEST(IniReadersDeathTest, AFileLargerThanSettingsMayBeIsRefusedUnread) {
    vela_test::ExpectZeroOnSmallHeap(256, [] {
        TempDir temp;
        const std::string large = temp.File("large.ini");
        const int fd = open(large.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ftruncate(fd, off_t{3} << 30) != 0) return 2;
        close(fd);
        vela_test::CapturingLogWriter log;
        log.Register();
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
        const long before = vela_test::PeakResidentKb();
        char value[64];
        const XnStatus os = xnOSReadStringFromINI(large.c_str(), "S", "K", value, sizeof(value));
        const bool cached = INIFileCache::GetInstance().LoadFileIntoCache(large);
        std::string text;
        const bool typed = ReadFromINI(large, "S", "K", text, false);
        const long grown = vela_test::PeakResidentKb() - before;
        int refusals = 0;
        for (const vela_test::CapturedEntry& entry : log.m_entries) {
            refusals += entry.strMessage ==
                        large + " is 3221225472 bytes, more than the 4194304 its reader takes: it is not read";
        }
        std::fprintf(stderr, "grew by %ld kB; %d refusals logged\n", grown, refusals);
        return os == XN_STATUS_INTERNAL_BUFFER_TOO_SMALL && !cached && !typed && refusals == 3 && grown < (64 << 10)
                   ? 0
                   : 1;
    });
}

// A settings file whose read fails part way (an I/O error) or ends before
// its size (cut meanwhile) gives no reader a value, not even one read
// before the fault, and is not rewritten; the reason is logged: a caller
// used to take the key for absent without a word, the repeated keys took
// the bytes before the end for the whole file, and a section's removal
// rewrote the file cut there.
TEST(IniReadersTest, AReadThatFailsIsLoggedWithItsReason) {
    std::string text = "[Drop]\ny=2\n[A]\nx=1\n";
    for (int i = 0; i < 200; ++i) {
        text += "; padding line " + std::to_string(i) + "\n";
    }
    const off_t half = static_cast<off_t>(text.size() / 2);
    const struct {
        int error;
        std::string logged;
    } faults[] = {
        {EIO, std::string(" cannot be read: ") + std::strerror(EIO)},
        {0, " ends after " + std::to_string(half) + " of its " + std::to_string(text.size()) +
                " bytes: it is not read"},
    };
    for (const auto& fault : faults) {
        for (const SettingsReader& reader : SettingsReaders()) {
            SCOPED_TRACE(std::string(reader.name) + (fault.error != 0 ? ", an I/O error" : ", cut short"));
            TempDir temp;
            const std::string file = temp.File("settings.ini");
            WriteWholeFile(file, text);
            bool took = true;
            int refused = 0;
            const Strings logged = Logged([&] {
                vela_test::FailingRead failing(file, half, fault.error);
                took = reader.takes(file);
                refused = failing.Refused();
            });
            EXPECT_GT(refused, 0);
            EXPECT_FALSE(took);
            EXPECT_EQ(logged, Strings{file + fault.logged});
            EXPECT_EQ(ReadWholeFile(file), text);
            EXPECT_TRUE(reader.takes(file)) << "the file itself reads";
        }
    }
}

// A settings file the process may not open (a child process without root)
// fails every reader with the reason logged, where the readers of values
// failed without a word and the repeated keys' reader took it for a file
// without the key.
TEST(IniReadersDeathTest, AFileThatCannotBeOpenedIsLoggedWithItsReason) {
    TempDir temp;
    const std::string file = temp.File("settings.ini");
    WriteWholeFile(file, "[A]\nx=1\n[Drop]\ny=2\n");
    ASSERT_EQ(chmod(temp.Path().c_str(), 0755), 0);
    const std::string why = vela_test::WhyNoOtherUser(temp.Path());
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(chmod(file.c_str(), 0222), 0);
    const int status = vela_test::RunAsOtherUser([&] {
        std::string faults;
        for (const SettingsReader& reader : SettingsReaders()) {
            bool took = true;
            const Strings logged = Logged([&] { took = reader.takes(file); });
            const Strings expected = {file + " cannot be opened: " + std::strerror(EACCES)};
            if (took || logged != expected) {
                faults += std::string(reader.name) + (took ? " took it" : " logged: ") +
                          (logged.empty() ? std::string() : logged[0]) + "; ";
            }
        }
        std::fprintf(stderr, "%s\n", faults.c_str());
        return faults.empty() ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

// A settings file holding a zero byte is no text, and every reader refuses
// it whole with the reason logged: one whose first byte is zero (as a write
// in place cut short leaves it, whatever the rest holds) and one with a
// zero further on. The readers of values read up to the zero, the repeated
// keys' reader and the section's removal past it: a rewrite cut short was
// read as a whole file.
TEST(IniReadersTest, AFileHoldingAZeroByteIsNoText) {
    const std::string text = "[A]\nx=1\n[Drop]\ny=2\n[B]\nz=3\n";
    const struct {
        const char* name;
        size_t zero;
        const char* logged;
    } cases[] = {
        {"the first byte zero", 0,
         " is unfinished (its first byte is zero, as a write cut short leaves it): it is not read"},
        {"a zero further on", 16, " holds a zero byte, so it is no text: it is not read"},
    };
    for (const auto& c : cases) {
        for (const SettingsReader& reader : SettingsReaders()) {
            SCOPED_TRACE(std::string(reader.name) + ", " + c.name);
            TempDir temp;
            const std::string file = temp.File("settings.ini");
            std::string bytes = text;
            bytes[c.zero] = '\0';
            WriteWholeFile(file, bytes);
            bool took = true;
            const Strings logged = Logged([&] { took = reader.takes(file); });
            EXPECT_FALSE(took);
            EXPECT_EQ(logged, Strings{file + c.logged});
            EXPECT_EQ(ReadWholeFile(file), bytes);
        }
    }
}

TEST(IniWriterDeathTest, WritersAreNotImplemented) {
    EXPECT_EXIT(WriteStringToINI("f.ini", "S", "K", "v"), ::testing::ExitedWithCode(1),
                "NOT IMPLEMENTED: function 'WriteStringToINI' file 'QuorLibrary/Utilities/SimpleINI' line 22");
    EXPECT_EXIT(WriteIntToINI("f.ini", "S", "K", 1), ::testing::ExitedWithCode(1),
                "NOT IMPLEMENTED: function 'WriteIntToINI' file 'QuorLibrary/Utilities/SimpleINI' line 33");
}

TEST(IniCacheTest, ConcurrentFirstReadsOfManyFiles) {
    TempDir temp;
    const int kFiles = 200;
    const int kThreads = 8;
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) {
        files.push_back(temp.File("file" + std::to_string(i) + ".ini"));
        WriteWholeFile(files.back(), "[S]\nValue=" + std::to_string(i) + "\n");
    }
    std::atomic<int> ready(0);
    std::atomic<int> mismatches(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Start together so that first loads of the same files collide.
            ++ready;
            while (ready.load() < kThreads) {
            }
            for (int k = 0; k < kFiles; ++k) {
                const int i = (t % 2 == 0) ? k : kFiles - 1 - k;
                int value = -1;
                if (!ReadFromINI(files[i], "S", "Value", value, false) || value != i) {
                    ++mismatches;
                }
                if (t == 0 && k % 50 == 0) {
                    INIFileCache::GetInstance().LoadFileIntoCache(files[i]);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
