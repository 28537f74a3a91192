// Files replaced whole or not at all: which temporaries a sweep removes, the
// flush before the rename, the replaced file's owner, group and mode, links
// followed to their file (a missing one created), and the file written in
// place where its folder or name refuses a temporary: what the file holds
// when that write fails or is killed part way, and which failures keep the
// file byte for byte.

#include "QuorLibrary/Utilities/FileReplacement.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "../../OSLayer/XnLogTestWriter.h"
#include "BoundedWait.h"
#include "OSLayer/XnOS.h"
#include "OtherUser.h"
#include "QuorLibrary/Utilities/FileUtilities.h"
#include "TempDir.h"
#include "WritesInPlaceAtOnce.h"

namespace file_replacement_test {

// While set, every pwrite, ftruncate and fsync of the program calls it
// first with the call's name; a result other than 0 fails the call with
// that error.
std::function<int(const char* call, int fd)>* g_onCall = nullptr;
// While above 0, a pwrite writes at most this many bytes at once.
size_t g_mostWritten = 0;
// While set, every open of the program calls it first; a result other than
// 0 fails the call with that error.
std::function<int(const char* path, int flags)>* g_onOpen = nullptr;
// While set, every rename of the program calls it first; a result other
// than 0 fails the call with that error.
std::function<int(const char* from)>* g_onRename = nullptr;

// While set, every fallocate of the program calls it first; a result other
// than 0 fails the call with that error.
std::function<int(int fd)>* g_onReserve = nullptr;

// While set, every flock of the program calls it before the call (`error`
// -1) and after it (`error` 0 once done, or the call's error number).
std::function<void(int fd, int operation, int error)>* g_onLock = nullptr;
// While set, every unlink of the program calls it first.
std::function<void(const char* path)>* g_onUnlink = nullptr;

// The error g_onCall gives `call` on `fd`; 0 to let it run.
int Intercepted(const char* call, int fd) { return g_onCall != nullptr ? (*g_onCall)(call, fd) : 0; }

template <typename Call>
Call Next(const char* name) {
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

}  // namespace file_replacement_test

extern "C" int rename(const char* from, const char* to) {
    using file_replacement_test::g_onRename;
    const int error = g_onRename != nullptr ? (*g_onRename)(from) : 0;
    if (error != 0) {
        errno = error;
        return -1;
    }
    static const auto next = file_replacement_test::Next<int (*)(const char*, const char*)>("rename");
    return next != nullptr ? next(from, to) : static_cast<int>(syscall(SYS_rename, from, to));
}

extern "C" int fsync(int fd) {
    const int error = file_replacement_test::Intercepted("fsync", fd);
    if (error != 0) {
        errno = error;
        return -1;
    }
    static const auto next = file_replacement_test::Next<int (*)(int)>("fsync");
    return next != nullptr ? next(fd) : static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int ftruncate(int fd, off_t length) {
    const int error = file_replacement_test::Intercepted("ftruncate", fd);
    if (error != 0) {
        errno = error;
        return -1;
    }
    static const auto next = file_replacement_test::Next<int (*)(int, off_t)>("ftruncate");
    return next != nullptr ? next(fd, length) : static_cast<int>(syscall(SYS_ftruncate, fd, length));
}

extern "C" ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    const int error = file_replacement_test::Intercepted("pwrite", fd);
    if (error != 0) {
        errno = error;
        return -1;
    }
    if (file_replacement_test::g_mostWritten > 0) count = std::min(count, file_replacement_test::g_mostWritten);
    static const auto next = file_replacement_test::Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return next != nullptr ? next(fd, data, count, offset) : syscall(SYS_pwrite64, fd, data, count, offset);
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
    using file_replacement_test::g_onReserve;
    const int error = g_onReserve != nullptr ? (*g_onReserve)(fd) : 0;
    if (error != 0) {
        errno = error;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fallocate, fd, mode, offset, length));
}

extern "C" int fallocate64(int fd, int mode, off_t offset, off_t length) { return fallocate(fd, mode, offset, length); }

extern "C" int flock(int fd, int operation) {
    using file_replacement_test::g_onLock;
    if (g_onLock != nullptr) (*g_onLock)(fd, operation, -1);
    static const auto next = file_replacement_test::Next<int (*)(int, int)>("flock");
    const int result = next != nullptr ? next(fd, operation) : static_cast<int>(syscall(SYS_flock, fd, operation));
    const int error = result == 0 ? 0 : errno;
    if (g_onLock != nullptr) (*g_onLock)(fd, operation, error);
    if (result != 0) errno = error;
    return result;
}

extern "C" int unlink(const char* path) {
    using file_replacement_test::g_onUnlink;
    if (g_onUnlink != nullptr) (*g_onUnlink)(path);
    static const auto next = file_replacement_test::Next<int (*)(const char*)>("unlink");
    return next != nullptr ? next(path) : static_cast<int>(syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list rest;
        va_start(rest, flags);
        mode = static_cast<mode_t>(va_arg(rest, int));
        va_end(rest);
    }
    using file_replacement_test::g_onOpen;
    const int error = g_onOpen != nullptr ? (*g_onOpen)(path, flags) : 0;
    if (error != 0) {
        errno = error;
        return -1;
    }
    static const auto next = file_replacement_test::Next<int (*)(const char*, int, ...)>("open");
    return next != nullptr ? next(path, flags, mode)
                           : static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

namespace file_replacement_test {
namespace {

using vela_test::ReadWholeFile;
using vela_test::TempDir;
using vela_test::WriteWholeFile;
namespace fs = std::filesystem;

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

pid_t GoneProcess() {
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    if (gone > 0) waitpid(gone, nullptr, 0);
    return gone;
}

// The messages logged at warning and above while `call` runs.
std::string Logged(const std::function<void()>& call) {
    vela_test::CapturingLogWriter log;
    log.Register();
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
    call();
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
    std::string logged;
    for (const vela_test::CapturedEntry& entry : log.m_entries)
        if (entry.nSeverity == XN_LOG_WARNING || entry.nSeverity == XN_LOG_ERROR) logged += entry.strMessage + "\n";
    return logged;
}

// A temporary is removed only when its writer is gone: its process ended,
// or it is of this process's id and no writer of this process holds it (an
// earlier process of that id left it). A running process's stay, so does
// one a writer holds its lock on (a writer of another pid namespace sharing
// the folder), and so does every other name. A file's sweep leaves other
// files' temporaries alone; a folder's takes them all.
TEST(FileReplacementTest, OnlyTemporariesOfWritersThatAreGoneAreRemoved) {
    TempDir dir;
    const pid_t gone = GoneProcess();
    ASSERT_GT(gone, 0);
    const std::string temporary = "a.frame.tmp.", goneId = std::to_string(gone);
    const struct {
        std::string name;
        bool stale;
        bool ofA;
    } cases[] = {
        {temporary + goneId + ".1", true, true},
        {"b.oni.tmp." + goneId + ".12", true, false},
        {"a.frame.tmp." + goneId + ".tmp." + goneId + ".7", true, false},
        {temporary + goneId + ".2", false, true},  // locked below
        {temporary + std::to_string(getppid()) + ".3", false, true},
        {temporary + std::to_string(getpid()) + ".99999999", true, true},
        {temporary + goneId, false, true},
        {temporary + goneId + ".", false, true},
        {temporary + goneId + ".5x", false, true},
        {temporary + "x.5", false, true},
        {".tmp." + goneId + ".5", false, false},
        {"a.frame", false, true},
        {"a.frame.tmp", false, true},
    };
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "the folder's sweep" : "a.frame's sweep");
        int stale = 0;
        for (const auto& c : cases) {
            WriteWholeFile(dir.File(c.name), "part of a file");
            stale += c.stale && (folder || c.ofA) ? 1 : 0;
        }
        const int locked = open(dir.File(cases[3].name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(locked, 0);
        ASSERT_EQ(0, flock(locked, LOCK_EX));
        EXPECT_EQ(stale, folder ? RemoveStaleTemporariesIn(dir.Path()) : RemoveStaleTemporaries(dir.File("a.frame")));
        close(locked);
        for (const auto& c : cases)
            EXPECT_EQ(!(c.stale && (folder || c.ofA)), fs::exists(dir.File(c.name))) << c.name;
    }
    EXPECT_EQ(0, RemoveStaleTemporariesIn(dir.File("absent")));
    EXPECT_EQ(0, RemoveStaleTemporaries(dir.File("absent/a.frame")));
}

// The descriptor of this process open on the file at `path`; -1 for none.
int DescriptorOf(const std::string& path) {
    struct stat named {};
    if (stat(path.c_str(), &named) != 0) return -1;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    int found = -1;
    while (const dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        struct stat held {};
        if (fd != dirfd(fds) && entry->d_name[0] != '.' && fstat(fd, &held) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            found = fd;
    }
    closedir(fds);
    return found;
}

// This process's writers are told live by their count, not only by their
// locks: where the file system has no locks, or keeps them per process
// (NFS), the lock tells nothing within the process. Here the writer's lock
// is let go through its own descriptor, as on such a file system.
TEST(FileReplacementTest, ThisProcesssWritersStayWithoutTheirLocks) {
    TempDir dir;
    const std::string file = dir.File("a.ini");
    FileReplacement writer(file);
    ASSERT_TRUE(writer.Ready()) << writer.Error();
    const int fd = DescriptorOf(writer.TemporaryPath());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, flock(fd, LOCK_UN));
    const int other = open(writer.TemporaryPath().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(0, flock(other, LOCK_EX | LOCK_NB)) << "the writer still holds its lock";
    close(other);

    EXPECT_EQ(0, RemoveStaleTemporaries(file));
    EXPECT_EQ(0, RemoveStaleTemporariesIn(dir.Path()));
    ASSERT_TRUE(fs::exists(writer.TemporaryPath()));
    ASSERT_TRUE(writer.Write("whole", 5));
    ASSERT_TRUE(writer.Commit()) << writer.Error();
    EXPECT_EQ("whole", ReadWholeFile(file));
}

// The temporary is on disk, whole, before the rename gives it the file's
// name: a crash then leaves the earlier file or the new one whole. A flush
// that fails fails the replacement, leaving the earlier file and no
// temporary.
TEST(FileReplacementTest, TheNewBytesAreOnDiskBeforeTheirName) {
    TempDir dir;
    const std::string file = dir.File("settings.ini");
    WriteWholeFile(file, "earlier");
    int flushes = 0;
    std::string named, flushed;
    std::function<int(const char*, int)> watch = [&](const char* call, int fd) {
        if (std::strcmp(call, "fsync") != 0) return 0;
        ++flushes;
        named = ReadWholeFile(file);
        flushed = ReadWholeFile("/proc/self/fd/" + std::to_string(fd));
        return 0;
    };
    g_onCall = &watch;
    const FileReplacementResult replaced = ReplaceFile(file, "later");
    watch = [](const char* call, int) { return std::strcmp(call, "fsync") == 0 ? EIO : 0; };
    const FileReplacementResult failed = ReplaceFile(file, "third");
    g_onCall = nullptr;

    EXPECT_TRUE(replaced.replaced) << replaced.error;
    EXPECT_EQ(1, flushes);
    EXPECT_EQ("earlier", named) << "renamed before it was flushed";
    EXPECT_EQ("later", flushed);
    EXPECT_FALSE(failed.replaced);
    EXPECT_TRUE(failed.holds == FileReplacementResult::Holds::kEarlier);
    EXPECT_EQ(std::string("its temporary can't be flushed: ") + std::strerror(EIO), failed.error);
    EXPECT_EQ("later", ReadWholeFile(file));
    EXPECT_EQ(std::vector<std::string>{"settings.ini"}, Names(dir.Path()));
}

// The temporary is still locked when it is renamed: a sweep of another pid
// namespace, which knows the writer only by its lock, never finds it free
// and removes it before the rename.
TEST(FileReplacementTest, TheTemporaryIsRenamedWhileLocked) {
    TempDir dir;
    const std::string file = dir.File("a.frame");
    int renames = 0;
    bool locked = false;
    std::function<int(const char*)> watch = [&](const char* from) {
        ++renames;
        const int fd = open(from, O_RDONLY | O_CLOEXEC);
        locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (fd >= 0) close(fd);
        return 0;
    };
    for (const bool flushed : {true, false}) {
        SCOPED_TRACE(flushed ? "Commit" : "CommitUnflushed");
        renames = 0;
        locked = false;
        FileReplacement writer(file, dir.Path());
        ASSERT_TRUE(writer.Write("whole", 5));
        g_onRename = &watch;
        const bool committed = flushed ? writer.Commit() : writer.CommitUnflushed();
        g_onRename = nullptr;
        EXPECT_TRUE(committed) << writer.Error();
        EXPECT_EQ(1, renames);
        EXPECT_TRUE(locked);
        EXPECT_EQ("whole", ReadWholeFile(file));
    }
}

// A temporary's name that is taken already (left by an earlier process of
// this id, or held by a writer of another pid namespace) is passed over,
// never written: the writer takes the next free one.
TEST(FileReplacementTest, ATakenNameIsPassedOver) {
    TempDir dir;
    const std::string file = dir.File("settings.ini");
    uint64_t serial = 0;
    {
        const FileReplacement first(file);
        ASSERT_TRUE(first.Ready());
        const std::string name = first.TemporaryPath();
        serial = std::stoull(name.substr(name.rfind('.') + 1));
    }
    const std::string stem = file + ".tmp." + std::to_string(getpid()) + ".";
    for (uint64_t next = serial + 1; next <= serial + 3; ++next) WriteWholeFile(stem + std::to_string(next), "taken");
    FileReplacement writer(file);
    ASSERT_TRUE(writer.Ready()) << writer.Error();
    EXPECT_EQ(stem + std::to_string(serial + 4), writer.TemporaryPath());
    ASSERT_TRUE(writer.Write("whole", 5));
    ASSERT_TRUE(writer.Commit());
    for (uint64_t next = serial + 1; next <= serial + 3; ++next)
        EXPECT_EQ("taken", ReadWholeFile(stem + std::to_string(next)));
    EXPECT_EQ("whole", ReadWholeFile(file));
}

// The replaced file keeps its owner, group and mode (root rewriting a
// user's file used to leave it root's); another hard link of the earlier
// file keeps the earlier bytes.
TEST(FileReplacementTest, TheReplacedFileKeepsItsOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file another user's owner";
    TempDir dir;
    const std::string file = dir.File("settings.ini");
    WriteWholeFile(file, "earlier");
    ASSERT_EQ(0, chown(file.c_str(), 65534, 65534));
    ASSERT_EQ(0, chmod(file.c_str(), 0640));
    ASSERT_EQ(0, link(file.c_str(), dir.File("other name").c_str()));
    const FileReplacementResult result = ReplaceFile(file, "later");
    ASSERT_TRUE(result.replaced) << result.error;
    struct stat info {};
    ASSERT_EQ(0, stat(file.c_str(), &info));
    EXPECT_EQ(65534u, info.st_uid);
    EXPECT_EQ(65534u, info.st_gid);
    EXPECT_EQ(0640u, info.st_mode & 07777);
    EXPECT_EQ("later", ReadWholeFile(file));
    EXPECT_EQ("earlier", ReadWholeFile(dir.File("other name")));
}

// A link in the file's place is followed, as a stream opened on it would
// follow it, through every link: the file it leads to is replaced, or
// created where it is missing, and the links stay. A link whose file was
// missing used to be replaced by a file of its own.
TEST(FileReplacementTest, LinksAreFollowedToTheFileTheyName) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name, target
        const char* file;
        bool earlier;
    };
    const Case cases[] = {
        {"a link to a file", {{"current.ini", "kept/settings.ini"}}, "kept/settings.ini", true},
        {"a link to a missing file", {{"current.ini", "kept/new.ini"}}, "kept/new.ini", false},
        {"links to a missing file", {{"current.ini", "second.ini"}, {"second.ini", "kept/../kept/new.ini"}},
         "kept/new.ini", false},
        {"a link in a folder to a missing file", {{"current.ini", "kept/link.ini"}, {"kept/link.ini", "new.ini"}},
         "kept/new.ini", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir.File("kept"));
        if (c.earlier) WriteWholeFile(dir.File(c.file), "earlier");
        for (const auto& link : c.links) ASSERT_EQ(0, symlink(link.second.c_str(), dir.File(link.first).c_str()));
        const FileReplacementResult result = ReplaceFile(dir.File("current.ini"), "later");
        ASSERT_TRUE(result.replaced) << result.error;
        for (const auto& link : c.links) EXPECT_TRUE(fs::is_symlink(dir.File(link.first))) << link.first;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.File(c.file))));
        EXPECT_EQ("later", ReadWholeFile(dir.File(c.file)));
    }
}

// What ReplaceFile did with `file` in a folder that takes no temporary
// (its temporary's failure given): written in place with a warning that
// says so, its inode kept and nothing left beside it; the faults found,
// empty when none.
std::string WrittenInPlace(const std::string& file, const std::string& temporaryError) {
    struct stat before {}, after {};
    stat(file.c_str(), &before);
    FileReplacementResult result;
    const std::string logged = Logged([&] { result = ReplaceFile(file, "later"); });
    std::string faults;
    if (!result.replaced) faults += "not replaced: " + result.error + "; ";
    if (result.holds != FileReplacementResult::Holds::kNew) faults += "not told it holds the new bytes; ";
    const std::string warning =
        file + " is written in place, not atomically (a write cut short leaves it unfinished): its temporary " +
        temporaryError + "\n";
    if (logged != warning) faults += "logged: " + logged + "; ";
    if (ReadWholeFile(file) != "later") faults += "holds " + ReadWholeFile(file) + "; ";
    if (stat(file.c_str(), &after) != 0 || after.st_ino != before.st_ino) faults += "not the same file; ";
    const std::string folder = file.substr(0, file.rfind('/'));
    if (Names(folder).size() != 1) faults += "more than the file in its folder; ";
    return faults;
}

// Where no temporary can be made beside the file but the file can be
// written (a folder the process may not write, a name too long for the
// temporary's longer one), the file is written in place, as a stream would
// write it, with a warning that the write is not atomic; such a save used
// to be refused. Where the file can't be written either, nothing changes
// and both reasons are told.
TEST(FileReplacementTest, WhereNoTemporaryCanBeMadeTheFileIsWrittenInPlace) {
    {
        SCOPED_TRACE("a name too long for a temporary beside it");
        TempDir dir;
        const std::string file = dir.File(std::string(NAME_MAX - 4, 'n'));
        WriteWholeFile(file, "earlier");
        EXPECT_EQ("", WrittenInPlace(file, std::string("can't be created: ") + std::strerror(ENAMETOOLONG)));
    }
    TempDir dir;
    const std::string file = dir.File("settings.ini");
    WriteWholeFile(file, "earlier");
    ASSERT_EQ(0, chmod(file.c_str(), 0666));
    const vela_test::ReadOnlyFolder readOnly(dir.Path());
    if (!readOnly.WhyNoOtherUser().empty()) GTEST_SKIP() << readOnly.WhyNoOtherUser();
    const int status = vela_test::RunAsOtherUser([&] {
        const std::string faults = WrittenInPlace(file, std::string("can't be created: ") + std::strerror(EACCES));
        if (!faults.empty()) std::fprintf(stderr, "%s\n", faults.c_str());
        return faults.empty() ? 0 : 1;
    });
    EXPECT_EQ(0, status) << "a folder the process may not write";

    WriteWholeFile(file, "earlier");
    ASSERT_EQ(0, chmod(file.c_str(), 0444));
    const int refused = vela_test::RunAsOtherUser([&] {
        const FileReplacementResult result = ReplaceFile(file, "later");
        const std::string expected = std::string("its temporary can't be created: ") + std::strerror(EACCES) +
                                     ", nor can it be written in place: " + std::strerror(EACCES);
        if (result.error != expected) std::fprintf(stderr, "%s\n", result.error.c_str());
        return !result.replaced && result.holds == FileReplacementResult::Holds::kEarlier && result.error == expected
                   ? 0
                   : 1;
    });
    EXPECT_EQ(0, refused) << "nor the file";
    EXPECT_EQ("earlier", ReadWholeFile(file));
}

// While it lives, the temporaries' creation fails with `error`, as in a
// folder that refuses them, so that ReplaceFile writes in place.
class NoTemporaries {
public:
    explicit NoTemporaries(int error)
        : m_refuse([error](const char* path, int flags) {
              return (flags & O_EXCL) != 0 && std::strstr(path, ".tmp.") != nullptr ? error : 0;
          }) {
        g_onOpen = &m_refuse;
    }
    ~NoTemporaries() { g_onOpen = nullptr; }
    NoTemporaries(const NoTemporaries&) = delete;
    NoTemporaries& operator=(const NoTemporaries&) = delete;

private:
    std::function<int(const char*, int)> m_refuse;
};

// Whether `fd` is open on the file of inode `inode`.
bool OnFile(int fd, ino_t inode) {
    struct stat held {};
    return fstat(fd, &held) == 0 && held.st_ino == inode;
}

ino_t InodeOf(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_ino;
}

// Earlier and new bytes of a settings file, the new longer and shorter.
struct Rewrite {
    const char* name;
    std::string earlier;
    std::string later;
};

std::vector<Rewrite> Rewrites() {
    std::string shortText = "[Kept]\nA=1\n", longText = "[Kept]\nA=2\n";
    for (int i = 0; i < 12; ++i) longText += "[Section" + std::to_string(i) + "]\nKey=" + std::to_string(i) + "\n";
    return {{"the new bytes longer", shortText, longText}, {"the new bytes shorter", longText, shortText}};
}

std::string Printable(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) text += c == '\0' ? std::string("\\0") : std::string(1, c);
    return text;
}

// A write in place whose call on the file fails, each in turn (the zero
// first byte, its flush, the rest, the cut to length, their flush, the
// first byte, the last flush), tells what the file holds, and holds it: the
// earlier file while nothing changed; from then on a file whose first byte
// is zero, which no reader takes; the new bytes, not flushed, where only
// the last flush failed. A write that failed part way used to leave new
// bytes over the earlier ones, which read as a whole file, and to call a
// file holding all the new bytes cut.
TEST(FileReplacementTest, AWriteInPlaceThatFailsSaysWhatTheFileHolds) {
    using Holds = FileReplacementResult::Holds;
    for (const Rewrite& rewrite : Rewrites()) {
        SCOPED_TRACE(rewrite.name);
        std::vector<Holds> told;
        for (int failing = 1; failing < 64; ++failing) {
            SCOPED_TRACE("call " + std::to_string(failing) + " fails");
            TempDir dir;
            const std::string file = dir.File("settings.ini");
            WriteWholeFile(file, rewrite.earlier);
            const ino_t inode = InodeOf(file);
            int calls = 0;
            std::function<int(const char*, int)> fail = [&](const char*, int fd) {
                return OnFile(fd, inode) && ++calls == failing ? EIO : 0;
            };
            FileReplacementResult result;
            {
                const NoTemporaries none(EACCES);
                g_onCall = &fail;
                result = ReplaceFile(file, rewrite.later);
                g_onCall = nullptr;
            }
            const std::string holds = ReadWholeFile(file);
            if (calls < failing) {
                EXPECT_TRUE(result.replaced) << result.error;
                EXPECT_TRUE(result.holds == Holds::kNew);
                EXPECT_EQ(rewrite.later, holds);
                break;
            }
            EXPECT_FALSE(result.replaced);
            EXPECT_EQ(std::string("its temporary can't be created: ") + std::strerror(EACCES) +
                          ", nor can it be written in place: " + std::strerror(EIO),
                      result.error);
            told.push_back(result.holds);
            if (result.holds == Holds::kEarlier) {
                EXPECT_EQ(rewrite.earlier, holds);
            } else if (result.holds == Holds::kUnfinished) {
                EXPECT_TRUE(!holds.empty() && holds[0] == '\0') << Printable(holds);
            } else {
                EXPECT_TRUE(result.holds == Holds::kUnflushed);
                EXPECT_EQ(rewrite.later, holds);
            }
            EXPECT_EQ(std::vector<std::string>{"settings.ini"}, Names(dir.Path()));
        }
        ASSERT_GE(told.size(), 5u);
        EXPECT_TRUE(told.front() == Holds::kEarlier);
        EXPECT_TRUE(told.back() == Holds::kUnflushed);
        for (size_t i = 1; i + 1 < told.size(); ++i) EXPECT_TRUE(told[i] == Holds::kUnfinished) << "call " << i + 1;
    }
    EXPECT_STREQ("the file is left as it was", DescribeFile(FileReplacementResult::Holds::kEarlier));
    EXPECT_STREQ("the file is left unfinished, which no reader takes",
                 DescribeFile(FileReplacementResult::Holds::kUnfinished));
    EXPECT_STREQ("the file holds the new bytes, not flushed to disk",
                 DescribeFile(FileReplacementResult::Holds::kUnflushed));
}

// A writer killed at any point of a write in place (before any of its calls
// on the file, the bytes written a few at a time) leaves the earlier file
// whole, the new one, or one whose first byte is zero, which no reader
// takes; never new bytes over earlier ones that read as a whole file.
TEST(FileReplacementTest, AWriteInPlaceKilledAtAnyPointLeavesNoMix) {
    for (const Rewrite& rewrite : Rewrites()) {
        SCOPED_TRACE(rewrite.name);
        int unfinished = 0;
        bool finished = false;
        for (int killed = 1; killed < 256 && !finished; ++killed) {
            SCOPED_TRACE("killed before call " + std::to_string(killed));
            TempDir dir;
            const std::string file = dir.File("settings.ini");
            WriteWholeFile(file, rewrite.earlier);
            const ino_t inode = InodeOf(file);
            const pid_t writer = fork();
            ASSERT_GE(writer, 0);
            if (writer == 0) {
                int calls = 0;
                std::function<int(const char*, int)> kill = [&](const char*, int fd) {
                    if (OnFile(fd, inode) && ++calls == killed) raise(SIGKILL);
                    return 0;
                };
                const NoTemporaries none(EACCES);
                g_mostWritten = 5;
                g_onCall = &kill;
                _exit(ReplaceFile(file, rewrite.later).replaced ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(writer, waitpid(writer, &status, 0));
            const std::string holds = ReadWholeFile(file);
            finished = WIFEXITED(status);
            if (finished) {
                EXPECT_EQ(0, WEXITSTATUS(status));
                EXPECT_EQ(rewrite.later, holds);
                continue;
            }
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            const bool marked = !holds.empty() && holds[0] == '\0';
            unfinished += marked ? 1 : 0;
            EXPECT_TRUE(holds == rewrite.earlier || holds == rewrite.later || marked) << Printable(holds);
        }
        EXPECT_TRUE(finished);
        EXPECT_GT(unfinished, 5) << "killed part way too seldom";
    }
}

// Only where the folder or the name refuses a temporary that a plain open
// for writing would not (the temporary's creation refused for want of
// permission, on a read-only file system, for a name too long; its rename
// refused by a folder others may add to but not replace in, or by a file
// mounted on its own) is the file written in place. A full disk, a quota,
// an I/O error, too many open files: the replacement fails and the file
// keeps its bytes, where a full disk used to send it to the write in place,
// which left it holding neither the earlier bytes nor the new.
TEST(FileReplacementTest, OnlyWhereTemporariesAreRefusedIsTheFileWrittenInPlace) {
    const struct {
        bool renamed;
        int error;
        bool inPlace;
    } cases[] = {
        {false, ENOSPC, false}, {false, EDQUOT, false}, {false, EIO, false},   {false, EMFILE, false},
        {false, EACCES, true},  {false, EPERM, true},   {false, EROFS, true},  {false, ENAMETOOLONG, true},
        {true, ENOSPC, false},  {true, EIO, false},     {true, EPERM, true},   {true, EBUSY, true},
        {true, EXDEV, true},
    };
    const std::string earlier(4096, 'e');
    for (const auto& c : cases) {
        const std::string temporaryError =
            std::string(c.renamed ? "can't replace the file: " : "can't be created: ") + std::strerror(c.error);
        SCOPED_TRACE(temporaryError);
        TempDir dir;
        const std::string file = dir.File("settings.ini");
        WriteWholeFile(file, earlier);
        std::function<int(const char*)> refuseRename = [&](const char* from) {
            return std::strstr(from, ".tmp.") != nullptr ? c.error : 0;
        };
        std::unique_ptr<NoTemporaries> none(c.renamed ? nullptr : new NoTemporaries(c.error));
        g_onRename = c.renamed ? &refuseRename : nullptr;
        if (c.inPlace) {
            EXPECT_EQ("", WrittenInPlace(file, temporaryError));
        } else {
            FileReplacementResult result;
            EXPECT_EQ("", Logged([&] { result = ReplaceFile(file, "later"); }));
            EXPECT_FALSE(result.replaced);
            EXPECT_TRUE(result.holds == FileReplacementResult::Holds::kEarlier);
            EXPECT_EQ("its temporary " + temporaryError, result.error);
            EXPECT_TRUE(earlier == ReadWholeFile(file));
            EXPECT_EQ(std::vector<std::string>{"settings.ini"}, Names(dir.Path()));
        }
        g_onRename = nullptr;
    }
}

// A folder others may add to but not replace in (root's, with the sticky
// bit, as the system's temporary folder): another user's temporary is made
// there but may not be renamed over root's file, which that user may write.
// The file is written in place, as a plain open for writing would write it;
// such a save used to fail.
TEST(FileReplacementTest, InAFolderOthersMayAddToButNotReplaceInTheFileIsWrittenInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may make a file that another user may not replace";
    TempDir dir;
    ASSERT_EQ(0, chmod(dir.Path().c_str(), 0755));
    const std::string shared = dir.File("shared");
    ASSERT_EQ(0, mkdir(shared.c_str(), 0700));
    ASSERT_EQ(0, chmod(shared.c_str(), 01777));
    const std::string why = vela_test::WhyNoOtherUser(shared);
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string file = shared + "/settings.ini";
    WriteWholeFile(file, "earlier");
    ASSERT_EQ(0, chmod(file.c_str(), 0666));
    const int status = vela_test::RunAsOtherUser([&] {
        const std::string faults =
            WrittenInPlace(file, std::string("can't replace the file: ") + std::strerror(EPERM));
        if (!faults.empty()) std::fprintf(stderr, "%s\n", faults.c_str());
        return faults.empty() ? 0 : 1;
    });
    EXPECT_EQ(0, status);
    EXPECT_EQ("later", ReadWholeFile(file));
    struct stat info {};
    ASSERT_EQ(0, stat(file.c_str(), &info));
    EXPECT_EQ(0u, info.st_uid);
}


// Two processes write one settings file in place at the same moment, round
// after round (as another user, in a folder that user may not write), their
// bytes written a few hundred at a time, as a write may be split: both are
// told the file holds their bytes, and after every round it holds one
// writer's text whole. Both used to write over each other: the file ended
// as one text cut at the other's length with zeros after it, or cut cleanly
// there, which every settings reader takes for a whole file.
TEST(FileReplacementTest, TwoWritesInPlaceAtOnceLeaveOneWritersTextWhole) {
    const vela_test::WritesAtOnceFigures figures =
        vela_test::TwoWritesInPlaceAtOnce(40, [] { g_mostWritten = 64; });
    if (!figures.skipped.empty()) GTEST_SKIP() << figures.skipped;
    ASSERT_EQ("", figures.failed);
    std::printf("%s\n", figures.Describe().c_str());
    EXPECT_EQ(40, figures.rounds);
    EXPECT_EQ(0, figures.neither) << figures.Describe();
    EXPECT_EQ(0, figures.notTold) << figures.Describe();
}

// Two threads of one process writing one file in place, each a few times
// and each with its own texts, the bytes a few at a time, while a third
// loads the file as the settings readers load it: every load takes one
// write's text whole, never a file left unfinished, and the file ends whole.
// The writes' lock belongs to the open file, not to the process (a lock of
// the process would let its threads through).
TEST(FileReplacementTest, WritesInPlaceOnThreadsOfOneProcessWaitForEachOther) {
    TempDir dir;
    const std::string file = dir.File("settings.ini");
    const std::string texts[] = {vela_test::SettingsText(3000, "a"), vela_test::SettingsText(200, "b"),
                                 vela_test::SettingsText(1000, "c"), vela_test::SettingsText(50, "d")};
    WriteWholeFile(file, texts[0]);
    const NoTemporaries none(EACCES);
    g_mostWritten = 64;
    std::atomic<int> writing{2}, notTold{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            for (int write = 0; write < 12; ++write) {
                const FileReplacementResult result = ReplaceFile(file, texts[2 * w + write % 2]);
                if (!result.replaced || result.holds != FileReplacementResult::Holds::kNew) ++notTold;
            }
            --writing;
        });
    }
    int loads = 0, refused = 0, mixed = 0;
    while (writing > 0) {
        XnChar* text = nullptr;
        XnUInt64 size = 0;
        ++loads;
        if (xnOSLoadTextFile(file.c_str(), XN_INI_MAX_FILE_SIZE, &text, &size) != XN_STATUS_OK) {
            ++refused;
            continue;
        }
        const std::string loaded(text, static_cast<size_t>(size));
        xnOSFree(text);
        mixed += std::find(std::begin(texts), std::end(texts), loaded) == std::end(texts) ? 1 : 0;
    }
    for (std::thread& writer : writers) writer.join();
    g_mostWritten = 0;
    EXPECT_EQ(0, notTold.load());
    EXPECT_GT(loads, 0);
    EXPECT_EQ(0, refused) << "of " << loads << " loads";
    EXPECT_EQ(0, mixed) << "of " << loads << " loads";
    const std::string holds = ReadWholeFile(file);
    EXPECT_TRUE(holds == texts[1] || holds == texts[3]) << holds.substr(0, 40);
}

// The names of the files a failed write in place left in `folder`, and
// whether it told the right thing, for a write that made its file.
std::string FaultsOfAFailedWriteThatMadeItsFile(const std::string& folder, const FileReplacementResult& result) {
    std::string faults;
    if (result.replaced) faults += "replaced; ";
    if (result.holds != FileReplacementResult::Holds::kEarlier) faults += "not told the file is as it was; ";
    for (const std::string& name : Names(folder)) faults += "left " + name + "; ";
    return faults;
}

// A write in place that made its file (nothing was there) and fails at any
// of its calls on it, the reservation of its room among them, removes the
// file again: the name holds nothing, as before, and the write says the
// file is as it was. A file that was there, even an empty one, stays.
TEST(FileReplacementTest, AFailedWriteInPlaceRemovesOnlyAFileItMade) {
    const std::string bytes = "[Kept]\nA=1\n";
    int failures = 0;
    for (int failing = 0; failing < 64; ++failing) {
        SCOPED_TRACE(failing == 0 ? "the room not reserved" : "call " + std::to_string(failing) + " fails");
        TempDir dir;
        const std::string file = dir.File("settings.ini");
        int calls = 0;
        std::function<int(const char*, int)> fail = [&](const char*, int fd) {
            struct stat held {}, named {};
            const bool onFile = fstat(fd, &held) == 0 && stat(file.c_str(), &named) == 0 &&
                                held.st_ino == named.st_ino;
            return onFile && ++calls == failing ? EIO : 0;
        };
        std::function<int(int)> full = [](int) { return ENOSPC; };
        FileReplacementResult result;
        {
            const NoTemporaries none(EACCES);
            g_onCall = &fail;
            g_onReserve = failing == 0 ? &full : nullptr;
            result = ReplaceFile(file, bytes);
            g_onReserve = nullptr;
            g_onCall = nullptr;
        }
        if (failing > 0 && calls < failing) {
            EXPECT_TRUE(result.replaced) << result.error;
            EXPECT_EQ(bytes, ReadWholeFile(file));
            break;
        }
        ++failures;
        EXPECT_EQ("", FaultsOfAFailedWriteThatMadeItsFile(dir.Path(), result));
    }
    EXPECT_GE(failures, 6);

    TempDir dir;
    const std::string file = dir.File("settings.ini");
    WriteWholeFile(file, "");
    std::function<int(const char*, int)> fail = [](const char* call, int) {
        return std::strcmp(call, "ftruncate") == 0 ? EIO : 0;
    };
    const NoTemporaries none(EACCES);
    g_onCall = &fail;
    const FileReplacementResult result = ReplaceFile(file, bytes);
    g_onCall = nullptr;
    EXPECT_FALSE(result.replaced);
    EXPECT_TRUE(result.holds == FileReplacementResult::Holds::kUnfinished);
    EXPECT_EQ(std::vector<std::string>{"settings.ini"}, Names(dir.Path()));
}

// Set on the thread of the second writer of a test that runs two.
thread_local bool t_secondWriter = false;

// The second writer of a test: ReplaceFile of `bytes` on a thread of its
// own, which counts the times the file's lock refused it.
class SecondWriter {
public:
    SecondWriter(const std::string& path, const std::string& bytes)
        : m_count([this](int, int operation, int error) {
              if (t_secondWriter && (operation & LOCK_EX) != 0 && error == EWOULDBLOCK) ++m_refused;
          }) {
        g_onLock = &m_count;
        m_thread = std::thread([this, path, bytes] {
            t_secondWriter = true;
            m_result = ReplaceFile(path, bytes);
            m_done = true;
        });
    }
    ~SecondWriter() {
        Join();
        g_onLock = nullptr;
    }
    SecondWriter(const SecondWriter&) = delete;
    SecondWriter& operator=(const SecondWriter&) = delete;

    int Refused() const { return m_refused.load(); }
    bool Done() const { return m_done.load(); }
    const FileReplacementResult& Join() {
        if (m_thread.joinable()) m_thread.join();
        return m_result;
    }

private:
    std::function<void(int, int, int)> m_count;
    std::atomic<int> m_refused{0};
    std::atomic<bool> m_done{false};
    FileReplacementResult m_result;
    std::thread m_thread;
};

// What a second writer was told and what the file holds after it, against
// what it wrote: empty when it was told the file holds its bytes and the
// file does.
std::string FaultsOfTheSecondWrite(const std::string& file, const FileReplacementResult& told,
                                   const std::string& bytes) {
    std::string faults;
    if (!told.replaced || told.holds != FileReplacementResult::Holds::kNew) faults += "not told replaced; ";
    if (access(file.c_str(), F_OK) != 0) return faults + "told replaced, but the name holds nothing";
    if (ReadWholeFile(file) != bytes) faults += "told replaced, but the name holds other bytes";
    return faults;
}

// A write in place that made its file and fails removes it before it lets
// the file's lock go: a second write in place waiting for that lock then
// finds the name free and makes the file anew, and it holds its bytes. A
// removal after the close would take away the file the second write had
// meanwhile locked, written and been told holds its bytes.
TEST(FileReplacementTest, AFileAFailedWriteInPlaceMadeIsRemovedBeforeItsLockIsLetGo) {
    TempDir dir;
    const std::string file = dir.File("settings.ini"), second = "[Second]\nA=2\n";
    const NoTemporaries none(EACCES);
    std::unique_ptr<SecondWriter> writer;
    bool waited = true;
    // The first write's room refused once the second waits for its lock.
    std::function<int(int)> full = [&](int) {
        if (t_secondWriter) return 0;
        writer.reset(new SecondWriter(file, second));
        waited = vela_test::WaitUntil([&] { return writer->Refused() > 0; });
        return ENOSPC;
    };
    // Until the second write, whose lock is free once the first lets it go,
    // is done, or is refused again, as while the first still holds it.
    std::function<void(const char*)> removing = [&](const char* path) {
        if (t_secondWriter || file != path || writer == nullptr) return;
        const int refused = writer->Refused();
        waited = waited && vela_test::WaitUntil([&] { return writer->Done() || writer->Refused() > refused; });
    };
    g_onReserve = &full;
    g_onUnlink = &removing;
    const FileReplacementResult first = ReplaceFile(file, "[First]\nA=1\n");
    g_onUnlink = nullptr;
    g_onReserve = nullptr;
    ASSERT_NE(nullptr, writer);
    const FileReplacementResult& told = writer->Join();
    EXPECT_TRUE(waited);
    EXPECT_FALSE(first.replaced);
    EXPECT_TRUE(first.holds == FileReplacementResult::Holds::kEarlier);
    EXPECT_EQ("", FaultsOfTheSecondWrite(file, told, second));
}

// A write in place waiting for the file's lock while another save renames
// its file over the name (through a temporary) writes, once the lock is let
// go, the file the name leads to. A write into the earlier file it locked,
// which no name leads to any more, would be told that the name holds its
// bytes while it holds the other save's.
TEST(FileReplacementTest, AWriteInPlaceWritesTheFileTheNameLeadsTo) {
    TempDir dir;
    const std::string file = dir.File("settings.ini"), renamed = dir.File("renamed"), second = "[Second]\nA=2\n";
    WriteWholeFile(file, "[Earlier]\nA=0\n");
    WriteWholeFile(renamed, "[Renamed]\nA=1\n");
    // Another write in place under way.
    const int held = open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, flock(held, LOCK_EX));
    const NoTemporaries none(EACCES);
    SecondWriter writer(file, second);
    EXPECT_TRUE(vela_test::WaitUntil([&] { return writer.Refused() > 0; }));
    ASSERT_EQ(0, rename(renamed.c_str(), file.c_str()));
    close(held);
    EXPECT_EQ("", FaultsOfTheSecondWrite(file, writer.Join(), second));
}

// A write in place that made its file, when another write in place locks
// that file first and writes it, does not take the file for its own: where
// it then fails it leaves the other write's file, which that write was told
// holds its bytes, instead of removing it as a file it made.
TEST(FileReplacementTest, AFileAnotherWriterWroteIsNotTakenForOneThisWriteMade) {
    TempDir dir;
    const std::string file = dir.File("settings.ini"), second = "[Second]\nA=2\n";
    const NoTemporaries none(EACCES);
    std::unique_ptr<SecondWriter> writer;
    // The second write made and done between the first's creation of the
    // file and its lock.
    std::function<void(int, int, int)> locking = [&](int, int operation, int error) {
        if (t_secondWriter || writer != nullptr || (operation & LOCK_EX) == 0 || error != -1) return;
        writer.reset(new SecondWriter(file, second));
        writer->Join();
    };
    std::function<int(int)> full = [](int) { return t_secondWriter ? 0 : ENOSPC; };
    g_onLock = &locking;
    g_onReserve = &full;
    const FileReplacementResult first = ReplaceFile(file, "[First]\nA=1\n");
    g_onReserve = nullptr;
    g_onLock = nullptr;
    ASSERT_NE(nullptr, writer);
    EXPECT_FALSE(first.replaced);
    EXPECT_TRUE(first.holds == FileReplacementResult::Holds::kEarlier);
    EXPECT_EQ("", FaultsOfTheSecondWrite(file, writer->Join(), second));
}

// A file locked exclusively through another open of it in this process, as
// a write in place on another thread locks it, for longer than the wait:
// a save in place and the loads (the text loader's, the stream buffer's)
// are refused, each saying what it knows. flock's lock belongs to an open
// file, so a save can't tell this process's holder from another's (it used
// to blame "another process"); a load knows only that the lock is
// exclusive, which a write in place takes but so may any other program (it
// used to blame "a writer").
TEST(FileReplacementTest, ALockHeldTooLongIsToldAsWhatIsKnownOfIt) {
    TempDir dir;
    const std::string file = dir.File("settings.ini");
    WriteWholeFile(file, "[Kept]\nA=1\n");
    const int held = open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, flock(held, LOCK_EX));
    const NoTemporaries none(EACCES);
    const std::string seconds = std::to_string(XN_OS_FILE_LOCK_WAIT_MS / 1000) + " s";
    FileReplacementResult saved;
    std::string buffered;
    std::thread saving([&] { saved = ReplaceFile(file, "[Kept]\nA=2\n"); });
    std::thread buffering([&] {
        RegularFileBuffer buffer;
        EXPECT_FALSE(buffer.Open(file, buffered, true));
    });
    const std::string logged = Logged([&] {
        XnChar* text = nullptr;
        XnUInt64 size = 0;
        EXPECT_EQ(XN_STATUS_OS_FILE_READ_FAILED, xnOSLoadTextFile(file.c_str(), XN_INI_MAX_FILE_SIZE, &text, &size));
    });
    saving.join();
    buffering.join();
    close(held);
    EXPECT_FALSE(saved.replaced);
    EXPECT_EQ(std::string("its temporary can't be created: ") + std::strerror(EACCES) +
                  ", nor can it be written in place: it is locked through another open of it, in this process or "
                  "another, for more than " + seconds,
              saved.error);
    EXPECT_EQ("is locked exclusively, by a write in place or another program, for more than " + seconds, buffered);
    EXPECT_EQ(file + " is locked exclusively, by a write in place or another program, for more than " + seconds +
                  ": it is not read\n",
              logged);
    EXPECT_EQ("[Kept]\nA=1\n", ReadWholeFile(file));
}

// A write in place reserves the room for its new bytes before the first
// byte changes: where the file system refuses it (a full disk, a quota, a
// file too large) the write fails and the file keeps its bytes; where the
// file system can't reserve room ahead, the file is written as before.
TEST(FileReplacementTest, AWriteInPlaceWhoseRoomIsRefusedLeavesTheFileAsItWas) {
    const struct {
        int error;
        bool written;
    } cases[] = {{ENOSPC, false}, {EDQUOT, false}, {EFBIG, false}, {EIO, false}, {EOPNOTSUPP, true}, {ENOSYS, true}};
    const std::string earlier = "[Kept]\nA=1\n", later = vela_test::SettingsText(500, "n");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        TempDir dir;
        const std::string file = dir.File("settings.ini");
        WriteWholeFile(file, earlier);
        std::function<int(int)> refuse = [&](int) { return c.error; };
        FileReplacementResult result;
        {
            const NoTemporaries none(EACCES);
            g_onReserve = &refuse;
            result = ReplaceFile(file, later);
            g_onReserve = nullptr;
        }
        EXPECT_EQ(c.written, result.replaced) << result.error;
        EXPECT_TRUE(result.holds == (c.written ? FileReplacementResult::Holds::kNew
                                               : FileReplacementResult::Holds::kEarlier));
        EXPECT_EQ(c.written ? later : earlier, ReadWholeFile(file));
        if (!c.written) {
            EXPECT_EQ(std::string("its temporary can't be created: ") + std::strerror(EACCES) +
                          ", nor can it be written in place: " + std::strerror(c.error),
                      result.error);
        }
    }
}

// The exit status of `body` run in a child process with a mount namespace
// of its own, whose mounts no other process sees; 77, with the reason in
// `why`, when there can't be one (a process without the right to mount) or
// when `body` returns 77 with its own reason.
int InOwnMountNamespace(const std::function<int(std::string& why)>& body, std::string& why) {
    int reason[2];
    if (pipe(reason) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        close(reason[0]);
        std::string told;
        int status = 77;
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            told = std::string("no mount namespace of its own: ") + std::strerror(errno);
        else
            status = body(told);
        if (status == 77 && write(reason[1], told.data(), told.size()) < 0) _exit(2);
        _exit(status);
    }
    close(reason[1]);
    char told[256];
    const ssize_t n = read(reason[0], told, sizeof told);
    close(reason[0]);
    why.assign(told, n > 0 ? static_cast<size_t>(n) : 0);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A file written in place on a full file system (a 64 KiB tmpfs, mounted
// where only a child process sees it), the new bytes needing more room than
// is left: the write is refused and the file keeps its bytes, where it used
// to be left unfinished, the earlier file lost. Where the room is there the
// write goes through; a file the refused write would have made is not left
// behind.
TEST(FileReplacementTest, AWriteInPlaceOnAFullFileSystemLeavesTheFileAsItWas) {
    TempDir dir;
    const std::string small = dir.File("small");
    ASSERT_EQ(0, mkdir(small.c_str(), 0700));
    const std::string earlier = vela_test::SettingsText(100, "e"), later = vela_test::SettingsText(800, "n");
    std::string why;
    const int status = InOwnMountNamespace(
        [&](std::string& skip) {
            if (mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0) {
                skip = std::string("a tmpfs can't be mounted: ") + std::strerror(errno);
                return 77;
            }
            const std::string file = small + "/settings.ini", filler = small + "/filler";
            std::string faults;
            WriteWholeFile(file, earlier);
            // The rest of the room taken.
            const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const std::string block(4096, 'f');
            while (write(fd, block.data(), block.size()) > 0) {
            }
            const NoTemporaries none(EACCES);
            FileReplacementResult result = ReplaceFile(file, later);
            if (result.replaced || result.holds != FileReplacementResult::Holds::kEarlier)
                faults += std::string("the full file system's write was not refused: ") + DescribeFile(result.holds) + "; ";
            if (result.error.find(std::strerror(ENOSPC)) == std::string::npos) faults += result.error + "; ";
            if (ReadWholeFile(file) != earlier) faults += "the file changed; ";
            result = ReplaceFile(small + "/made.ini", later);
            if (result.replaced || access((small + "/made.ini").c_str(), F_OK) == 0)
                faults += "a file made by the refused write is left; ";
            // Room for the new bytes again.
            if (ftruncate(fd, 0) != 0) faults += "the room can't be given back; ";
            close(fd);
            result = ReplaceFile(file, later);
            if (!result.replaced || ReadWholeFile(file) != later) faults += "not written with room: " + result.error;
            if (!faults.empty()) std::fprintf(stderr, "%s\n", faults.c_str());
            return faults.empty() ? 0 : 1;
        },
        why);
    if (status == 77) GTEST_SKIP() << why;
    EXPECT_EQ(0, status);
}

// The exit status of the program `arguments` names (looked up on the path,
// then in the system's folders of administration programs, which a path
// may leave out), its output dropped; 127 where it is nowhere.
int RunQuietly(const std::vector<std::string>& arguments) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0) _exit(126);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        for (const char* folder : {"/usr/sbin/", "/sbin/"}) execv((folder + arguments[0]).c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A file system of `type` made on a 4 MiB image at `image` (blocks of
// `block` bytes, none kept for root) and mounted at `at` through a loop
// device that lets the image go once unmounted, as the end of the mount
// namespace unmounts it: empty once mounted, or why it can't be.
std::string MountImage(const std::string& type, const std::string& image, const std::string& at, int block = 1024) {
    const int made = open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool sized = made >= 0 && ftruncate(made, 4 << 20) == 0;
    if (made >= 0) close(made);
    if (!sized) return "no image can be made: " + std::string(std::strerror(errno));
    const int formatted = RunQuietly({"mkfs." + type, "-q", "-F", "-b", std::to_string(block), "-m", "0", image});
    if (formatted == 127) return "mkfs." + type + " is not installed (e2fsprogs)";
    if (formatted != 0) return "mkfs." + type + " failed with status " + std::to_string(formatted);
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return std::string("no loop devices: /dev/loop-control: ") + std::strerror(errno);
    const int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
    std::string why = "the image can't be opened";
    // Another process may take the free device first.
    for (int attempt = 0; attempt < 16 && backing >= 0; ++attempt) {
        const int number = ioctl(control, LOOP_CTL_GET_FREE);
        const std::string device = "/dev/loop" + std::to_string(number);
        const int loop = number >= 0 ? open(device.c_str(), O_RDWR | O_CLOEXEC) : -1;
        if (loop < 0) {
            why = std::string("no free loop device: ") + std::strerror(errno);
            break;
        }
        loop_config config {};
        config.fd = static_cast<__u32>(backing);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        const bool attached = ioctl(loop, LOOP_CONFIGURE, &config) == 0;
        const int error = errno;
        why = attached ? std::string() : "the image can't be put on " + device + ": " + std::strerror(error);
        if (attached && mount(device.c_str(), at.c_str(), type.c_str(), MS_NOSUID | MS_NODEV, nullptr) != 0)
            why = "an " + type + " image can't be mounted: " + std::strerror(errno);
        close(loop);
        if (attached || error != EBUSY) break;
    }
    if (backing >= 0) close(backing);
    close(control);
    return why;
}

// The bytes free on the file system of `folder`, its writes flushed first:
// those a writer may take, or with `all` those the file system also keeps
// for itself.
unsigned long long FreeBytes(const std::string& folder, bool all = false) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct statvfs room {};
    const bool known = fd >= 0 && syncfs(fd) == 0 && fstatvfs(fd, &room) == 0;
    if (fd >= 0) close(fd);
    return known ? static_cast<unsigned long long>(all ? room.f_bfree : room.f_bavail) * room.f_frsize : 0;
}

// The longest new bytes for `file` that the file system of `folder` is
// not plainly short of room for: as many blocks as are free, the blocks
// that it keeps for itself among them, and every block the file takes now.
// On ext4, which keeps blocks for itself, no writer gets room for them.
std::string LongestNotPlainlyShort(const std::string& file, const std::string& folder) {
    struct stat held {};
    if (stat(file.c_str(), &held) != 0) return std::string();
    return std::string(static_cast<size_t>(held.st_blocks) * 512 + FreeBytes(folder, true), 'n');
}

// Why the file system of `folder` would give a writer room for every block
// it has free (so that LongestNotPlainlyShort fits): empty where it keeps
// some for itself.
std::string WhyNoBlocksKept(const std::string& folder) {
    return FreeBytes(folder, true) > FreeBytes(folder) ? std::string() : "the file system keeps no blocks for itself";
}

// The file system of `folder` filled but for `left` bytes (what a write
// held back for blocks not yet placed comes free once flushed): empty, or
// what failed.
std::string FillAllBut(const std::string& folder, off_t left) {
    const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(1024, 'f');
    for (bool grew = true; grew && fsync(fd) == 0;) {
        grew = false;
        while (write(fd, block.data(), block.size()) > 0) grew = true;
    }
    struct stat filled {};
    const bool cut = fstat(fd, &filled) == 0 && ftruncate(fd, filled.st_size - left) == 0;
    if (fd >= 0) close(fd);
    return cut ? std::string() : "the filler can't be cut; ";
}

// The exit status of `body`, run as InOwnMountNamespace runs it (77, with
// the reason in `why`, where it can't be), on a file "settings.ini" that
// holds `earlier` on a fresh file system of `type` (blocks of `block`
// bytes) with 64 KiB free besides, in a folder that other users may pass.
// `body` gets the file system's folder and the file, and may return 77
// with its own reason.
using OnFileSystem = std::function<int(const std::string& folder, const std::string& file, std::string& why)>;
int OnAFullFileSystem(const std::string& type, int block, const std::string& earlier, const OnFileSystem& body,
                      std::string& why) {
    TempDir dir;
    const std::string small = dir.File("small");
    if (mkdir(small.c_str(), 0700) != 0 || chmod(dir.Path().c_str(), 0755) != 0) {
        why = std::string("no folder to mount on: ") + std::strerror(errno);
        return 77;
    }
    return InOwnMountNamespace(
        [&](std::string& skip) {
            skip = MountImage(type, dir.File("image"), small, block);
            if (!skip.empty()) return 77;
            const std::string file = small + "/settings.ini";
            WriteWholeFile(file, earlier);
            const std::string unfilled = FillAllBut(small, 64 << 10);
            if (!unfilled.empty()) std::fprintf(stderr, "%s\n", unfilled.c_str());
            return unfilled.empty() ? body(small, file, skip) : 1;
        },
        why);
}

// Writes in place refused on a full file system (a 4 MiB image with 64 KiB
// free, mounted where only a child process sees it), over a file of 20 KiB.
// New bytes plainly too many for the room (200 KiB) are refused before any
// room is reserved: the file keeps its bytes and its modification time, and
// the room is as it was. New bytes for which all the free blocks would do,
// counting the blocks ext4 keeps for itself, which no writer gets: ext4
// refuses their reservation part way, and what it got is given back, where
// it used to stay taken (the disk full) until the file was next written;
// the file keeps its bytes. The file's owner gets its modification time
// back; a writer that is not its owner (the usual write in place, in a
// folder it may not write) may not set the time, and the file shows the
// time of the refusal. ext3 and ext2 can't reserve room ahead: new bytes
// plainly too many are refused all the same, others fill the disk part way
// and the file is left unfinished, as the writer is told.
TEST(FileReplacementTest, AWriteInPlaceRefusedOnAFullExt4GivesItsRoomBack) {
    using Holds = FileReplacementResult::Holds;
    const struct {
        const char* type;
        bool plainlyShort;
        bool byOwner;
        Holds holds;
    } cases[] = {{"ext4", true, true, Holds::kEarlier},     {"ext4", true, false, Holds::kEarlier},
                 {"ext4", false, true, Holds::kEarlier},    {"ext4", false, false, Holds::kEarlier},
                 {"ext3", true, true, Holds::kEarlier},     {"ext2", true, true, Holds::kEarlier},
                 {"ext3", false, true, Holds::kUnfinished}, {"ext2", false, true, Holds::kUnfinished}};
    const std::string earlier(20 << 10, 'e'), plainly(200 << 10, 'n');
    std::string skipped;
    for (const auto& c : cases) {
        const std::string name = std::string(c.type) + (c.plainlyShort ? ", plainly short" : ", not plainly short") +
                                 (c.byOwner ? "" : ", written by another user");
        SCOPED_TRACE(name);
        std::string why;
        const int status = OnAFullFileSystem(
            c.type, 1024, earlier,
            [&](const std::string& small, const std::string& file, std::string& skip) {
                if (!c.byOwner) skip = vela_test::WhyNoOtherUser(small);
                if (skip.empty() && !c.plainlyShort && c.holds == Holds::kEarlier) skip = WhyNoBlocksKept(small);
                if (!skip.empty()) return 77;
                struct stat before {}, after {};
                std::string faults;
                const std::string later = c.plainlyShort ? plainly : LongestNotPlainlyShort(file, small);
                const unsigned long long freeBefore = FreeBytes(small);
                stat(file.c_str(), &before);
                // What the writer was told that it should not have been.
                const auto save = [&] {
                    std::unique_ptr<NoTemporaries> none;
                    if (c.byOwner) none.reset(new NoTemporaries(EACCES));
                    const FileReplacementResult result = ReplaceFile(file, later);
                    std::string told;
                    if (result.replaced || result.holds != c.holds)
                        told += std::string("told: ") + DescribeFile(result.holds) + "; ";
                    if (result.error.find(std::strerror(ENOSPC)) == std::string::npos) told += result.error + "; ";
                    return told;
                };
                if (c.byOwner) {
                    faults += save();
                } else {
                    // The file is the owner's (root's), the folder no
                    // other user's to write: no temporary is made.
                    chmod(file.c_str(), 0666);
                    const int other = vela_test::RunAsOtherUser([&] {
                        const std::string told = save();
                        if (!told.empty()) std::fprintf(stderr, "%s\n", told.c_str());
                        return told.empty() ? 0 : 1;
                    });
                    if (other != 0) faults += "the other user's write: status " + std::to_string(other) + "; ";
                }
                const unsigned long long freeAfter = FreeBytes(small);
                stat(file.c_str(), &after);
                std::fprintf(stderr, "%s: %zu bytes refused; %llu bytes free before, %llu after\n", name.c_str(),
                             later.size(), freeBefore, freeAfter);
                const std::string holds = ReadWholeFile(file);
                const bool sameTime = after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                                      after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
                if (c.holds == Holds::kEarlier) {
                    if (freeBefore == 0 || freeAfter != freeBefore) faults += "the room is not given back; ";
                    if (holds != earlier) faults += "the file changed; ";
                    if ((c.byOwner || c.plainlyShort) && !sameTime) faults += "the file's modification time changed; ";
                    if (!c.byOwner && !c.plainlyShort && (sameTime || after.st_mtim.tv_sec < before.st_mtim.tv_sec))
                        faults += "the file does not show the time of the refusal; ";
                } else if (holds.empty() || holds[0] != '\0') {
                    faults += "the file is not left unfinished; ";
                }
                if (!faults.empty()) std::fprintf(stderr, "%s\n", faults.c_str());
                return faults.empty() ? 0 : 1;
            },
            why);
        if (status == 77) {
            skipped += name + ": " + why + "; ";
            continue;
        }
        EXPECT_EQ(0, status);
    }
    // Where one type can't be mounted the others still count.
    if (skipped.find("ext4, ") == 0) GTEST_SKIP() << skipped;
    if (!skipped.empty()) std::printf("skipped %s\n", skipped.c_str());
}

// The bytes of the file at `path` that its file system holds past its
// end (its extent tree aside); -1 where that can't be told.
long long BytesPastTheEnd(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat held {};
    const size_t most = 64;
    std::vector<char> map(sizeof(fiemap) + most * sizeof(fiemap_extent));
    fiemap* const extents = reinterpret_cast<fiemap*>(map.data());
    extents->fm_length = FIEMAP_MAX_OFFSET;
    extents->fm_flags = FIEMAP_FLAG_SYNC;
    extents->fm_extent_count = most;
    const bool known = fd >= 0 && fstat(fd, &held) == 0 && ioctl(fd, FS_IOC_FIEMAP, extents) == 0;
    if (fd >= 0) close(fd);
    if (!known) return -1;
    long long past = 0;
    for (unsigned i = 0; i < extents->fm_mapped_extents; ++i) {
        const fiemap_extent& extent = extents->fm_extents[i];
        const long long end = static_cast<long long>(extent.fe_logical + extent.fe_length);
        past += std::max(0LL, end - std::max(static_cast<long long>(extent.fe_logical),
                                             (static_cast<long long>(held.st_size) + held.st_blksize - 1) /
                                                 held.st_blksize * held.st_blksize));
    }
    return past;
}

// A reservation that ext4 refuses part way (new bytes for which all the
// free blocks would do, counting those it keeps for itself) while another
// writer appends a line to the file without its lock: the room is given
// back by a cut to the size the file has by then, which keeps the line,
// where the cut to the size before the reservation took it away; nothing
// stays taken past the file's end (one block of the file's extent tree
// may), and the time of the append is not put back to the time before it.
TEST(FileReplacementTest, ARefusedReservationKeepsWhatWasAppendedMeanwhile) {
    const std::string earlier(20 << 10, 'e'), line = "appended\n";
    std::string why;
    const int status = OnAFullFileSystem(
        "ext4", 1024, earlier,
        [&](const std::string& small, const std::string& file, std::string& skip) {
            skip = WhyNoBlocksKept(small);
            if (!skip.empty()) return 77;
            std::string faults;
            const std::string later = LongestNotPlainlyShort(file, small);
            struct stat appended {}, after {};
            std::function<int(int)> append = [&](int) {
                const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
                    fstat(fd, &appended) != 0)
                    faults += "the line can't be appended; ";
                if (fd >= 0) close(fd);
                return 0;
            };
            FileReplacementResult result;
            {
                const NoTemporaries none(EACCES);
                g_onReserve = &append;
                result = ReplaceFile(file, later);
                g_onReserve = nullptr;
            }
            stat(file.c_str(), &after);
            if (result.replaced || result.holds != FileReplacementResult::Holds::kEarlier)
                faults += std::string("told: ") + DescribeFile(result.holds) + "; ";
            if (ReadWholeFile(file) != earlier + line) faults += "the file does not hold the appended line; ";
            const long long past = BytesPastTheEnd(file);
            if (past != 0) faults += std::to_string(past) + " bytes taken past the file's end; ";
            const long long taken = static_cast<long long>(after.st_blocks) * 512, bytes = after.st_size;
            std::fprintf(stderr, "%lld bytes taken for %lld of the file's\n", taken, bytes);
            // Where the reservation's pieces outgrew the inode, the block
            // of the file's extent tree that took them stays.
            if (taken > (bytes + 1023) / 1024 * 1024 + 1024) faults += "more than the extent tree's block stays; ";
            if (after.st_mtim.tv_sec < appended.st_mtim.tv_sec ||
                (after.st_mtim.tv_sec == appended.st_mtim.tv_sec && after.st_mtim.tv_nsec < appended.st_mtim.tv_nsec))
                faults += "the time of the append is taken back; ";
            if (!faults.empty()) std::fprintf(stderr, "%s\n", faults.c_str());
            return faults.empty() ? 0 : 1;
        },
        why);
    if (status == 77) GTEST_SKIP() << why;
    EXPECT_EQ(0, status);
}

// The lines another process appends to a file without its lock while
// writes in place of it are refused, each line numbered: how many the
// appender was told were written and how many of those the file holds.
struct Appended {
    int told = 0;
    int kept = 0;
    int saves = 0;
    std::string faults;
};

// Refused writes in place of `later` over `file` while a child process
// appends 8-byte numbered lines to it (O_APPEND, no lock), `lines` of them
// at most, until both have had their turns: the saves go on until the
// appender has made all its tries. The file holds `earlier` and the lines
// after it.
Appended AppendWhileRefused(const std::string& file, const std::string& earlier, const std::string& later,
                            int lines) {
    struct Shared {
        std::atomic<int> tried;
        std::atomic<bool> stop;
    };
    Appended appended;
    const size_t bytes = sizeof(Shared) + static_cast<size_t>(lines);
    void* const memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        appended.faults = "no shared memory; ";
        return appended;
    }
    Shared* const shared = new (memory) Shared{{0}, {false}};
    // Whether the appender was told line n was written.
    char* const told = static_cast<char*>(memory) + sizeof(Shared);
    const pid_t appender = fork();
    if (appender == 0) {
        const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        for (int n = 0; fd >= 0 && n < lines && !shared->stop; ++n) {
            char line[16];
            std::snprintf(line, sizeof line, "%07d\n", n);
            // Told written only when all of the line is.
            told[n] = write(fd, line, 8) == 8;
            shared->tried = n + 1;
            // Its appends spread over the refused writes.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        _exit(fd >= 0 ? 0 : 1);
    }
    if (appender < 0) appended.faults = "no appender; ";
    const auto end = std::chrono::steady_clock::now() + vela_test::kBusyBound;
    while (appender > 0 && shared->tried < lines && std::chrono::steady_clock::now() < end) {
        const NoTemporaries none(EACCES);
        const FileReplacementResult result = ReplaceFile(file, later);
        if (result.replaced || result.holds != FileReplacementResult::Holds::kEarlier)
            appended.faults = std::string("a write told: ") + DescribeFile(result.holds) + "; ";
        ++appended.saves;
    }
    shared->stop = true;
    int status = 0;
    if (appender > 0 && (waitpid(appender, &status, 0) != appender || !WIFEXITED(status) || WEXITSTATUS(status) != 0))
        appended.faults += "the appender failed; ";
    if (shared->tried < lines) appended.faults += "the appender made " + std::to_string(shared->tried) + " tries; ";
    const std::string holds = ReadWholeFile(file);
    if (holds.compare(0, earlier.size(), earlier) != 0) appended.faults += "the earlier bytes changed; ";
    std::vector<bool> kept(static_cast<size_t>(lines), false);
    for (size_t at = earlier.size(); at + 8 <= holds.size(); at += 8) {
        const int n = std::atoi(holds.substr(at, 7).c_str());
        if (holds[at + 7] == '\n' && n >= 0 && n < lines) kept[static_cast<size_t>(n)] = true;
    }
    if ((holds.size() - earlier.size()) % 8 != 0) appended.faults += "a line is cut; ";
    for (int n = 0; n < lines; ++n) {
        appended.told += told[n];
        appended.kept += told[n] && kept[static_cast<size_t>(n)];
    }
    munmap(memory, bytes);
    return appended;
}

// Writes in place of 200 KiB refused on a full ext4 (1 KiB and 4 KiB
// blocks, 64 KiB free) while another process appends numbered lines to the
// file without its lock, as a log would be written: the appends that the
// appender was told were written stay (one in a hundred may be lost). The
// room that each refused write reserved used to be given back by a cut to
// the size the file had before the reservation, which took away every line
// appended meanwhile: more than a third of them, and with a cut to the size
// read just before it, an append that fell between the read and the cut
// (2 % to 31 % of them in runs here). Room plainly lacking is no more
// reserved.
TEST(FileReplacementTest, RefusedWritesInPlaceKeepWhatAnotherProcessAppends) {
    const std::string earlier(20 << 10, 'e'), later(200 << 10, 'n');
    const int lines = 3000;
    for (const int block : {1024, 4096}) {
        SCOPED_TRACE(std::to_string(block) + "-byte blocks");
        std::string why;
        const int status = OnAFullFileSystem(
            "ext4", block, earlier,
            [&](const std::string& small, const std::string& file, std::string&) {
                const unsigned long long freeBefore = FreeBytes(small);
                const Appended appended = AppendWhileRefused(file, earlier, later, lines);
                const unsigned long long freeAfter = FreeBytes(small);
                struct stat after {};
                stat(file.c_str(), &after);
                std::fprintf(stderr,
                             "%d-byte blocks: %d refused writes; %d of %d lines told written are kept; "
                             "%llu bytes free before, %llu after; the file takes %lld bytes for %lld\n",
                             block, appended.saves, appended.kept, appended.told, freeBefore, freeAfter,
                             static_cast<long long>(after.st_blocks) * 512, static_cast<long long>(after.st_size));
                std::string faults = appended.faults;
                if (appended.told < lines / 2) faults += "too few appends told written; ";
                if ((appended.told - appended.kept) * 100 > appended.told) faults += "appends lost; ";
                if (!faults.empty()) std::fprintf(stderr, "%s\n", faults.c_str());
                return faults.empty() ? 0 : 1;
            },
            why);
        if (status == 77) GTEST_SKIP() << why;
        EXPECT_EQ(0, status);
    }
}

}  // namespace
}  // namespace file_replacement_test
