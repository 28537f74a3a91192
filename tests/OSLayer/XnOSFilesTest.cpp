/*
 * Tests the xnOS file layer against real files in a temporary folder. It covers open flags and the
 * status code of each failure; reading, seeking, telling and truncating through a handle; saving,
 * appending and loading whole files; FIFOs in a file's place; directory queries and sorted file
 * lists; path helpers; the working directory; and bounded waits for flock-style file locks.
 * Handles come from xnOSOpenFile and are released by xnOSCloseFile, which resets them to
 * XN_INVALID_FILE_HANDLE. Whole-file calls take a path instead of a handle. Calls that could block
 * on a FIFO run under ReturnsWithin, so a hang fails the test instead of holding it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "BoundedWait.h"
#include "OSLayer/XnOS.h"
#include "TempDir.h"

namespace {

using vela_test::TempDir;

TEST(XnOSFiles, OpenFlagsAndErrors) {
    TempDir dir;
    const std::string path = dir.File("f.bin");
    // 123 is not the invalid handle, so the check below shows that a failed open resets it.
    XN_FILE_HANDLE h = 123;
    // Opening for reading does not create the file.
    EXPECT_EQ(XN_STATUS_OS_FILE_NOT_FOUND, xnOSOpenFile(path.c_str(), XN_OS_FILE_READ, &h));
    EXPECT_EQ(XN_INVALID_FILE_HANDLE, h);

    // Write mode creates the missing file.
    ASSERT_EQ(XN_STATUS_OK, xnOSOpenFile(path.c_str(), XN_OS_FILE_WRITE, &h));
    ASSERT_EQ(XN_STATUS_OK, xnOSWriteFile(h, "hello", 5));
    ASSERT_EQ(XN_STATUS_OK, xnOSCloseFile(&h));
    EXPECT_EQ(XN_INVALID_FILE_HANDLE, h);
    // A second close on the reset handle is refused.
    EXPECT_EQ(XN_STATUS_OS_INVALID_FILE, xnOSCloseFile(&h));

    // CREATE_NEW_ONLY refuses an existing path and again leaves the handle invalid.
    EXPECT_EQ(XN_STATUS_OS_FILE_ALREDY_EXISTS,
              xnOSOpenFile(path.c_str(), XN_OS_FILE_CREATE_NEW_ONLY | XN_OS_FILE_WRITE, &h));
    EXPECT_EQ(XN_INVALID_FILE_HANDLE, h);
    // A missing folder on the way reads as a missing file.
    EXPECT_EQ(XN_STATUS_OS_FILE_NOT_FOUND, xnOSOpenFile(dir.File("missing/x").c_str(), XN_OS_FILE_WRITE, &h));
    // A directory can't be opened for writing, and this is reported as a general open failure, not
    // as a missing file.
    EXPECT_EQ(XN_STATUS_OS_FILE_OPEN_FAILED, xnOSOpenFile(dir.Path().c_str(), XN_OS_FILE_WRITE, &h));
    EXPECT_EQ(XN_STATUS_NULL_INPUT_PTR, xnOSOpenFile(nullptr, XN_OS_FILE_READ, &h));
    EXPECT_EQ(XN_STATUS_NULL_OUTPUT_PTR, xnOSOpenFile(path.c_str(), XN_OS_FILE_READ, nullptr));

    // Every operation on the absent handle says so.
    XnUInt32 n = 1;
    char c;
    XnUInt64 pos64;
    XnUInt32 pos;
    EXPECT_EQ(XN_STATUS_OS_INVALID_FILE, xnOSReadFile(h, &c, &n));
    EXPECT_EQ(XN_STATUS_OS_INVALID_FILE, xnOSWriteFile(h, "x", 1));
    EXPECT_EQ(XN_STATUS_OS_INVALID_FILE, xnOSSeekFile(h, XN_OS_SEEK_SET, 0));
    EXPECT_EQ(XN_STATUS_OS_INVALID_FILE, xnOSTellFile64(h, &pos64));
    EXPECT_EQ(XN_STATUS_OS_INVALID_FILE, xnOSTellFile(h, &pos));
    EXPECT_EQ(XN_STATUS_OS_INVALID_FILE, xnOSFlushFile(h));
    EXPECT_EQ(XN_STATUS_OS_INVALID_FILE, xnOSTruncateFile64(h, 0));
}

TEST(XnOSFiles, ReadSeekTellTruncate) {
    TempDir dir;
    const std::string path = dir.File("data");
    ASSERT_EQ(XN_STATUS_OK, xnOSSaveFile(path.c_str(), "0123456789", 10));
    XN_FILE_HANDLE h;
    ASSERT_EQ(XN_STATUS_OK, xnOSOpenFile(path.c_str(), XN_OS_FILE_READ | XN_OS_FILE_WRITE, &h));
    // Seeking 3 back from the end of a 10-byte file gives position 7.
    ASSERT_EQ(XN_STATUS_OK, xnOSSeekFile(h, XN_OS_SEEK_END, -3));
    XnUInt32 pos = 0;
    ASSERT_EQ(XN_STATUS_OK, xnOSTellFile(h, &pos));
    EXPECT_EQ(7u, pos);
    char buf[8] = {};
    // n holds the room on input and the count read on output: 8 are asked for, and only 3 lie
    // between 7 and 10.
    XnUInt32 n = sizeof(buf);
    ASSERT_EQ(XN_STATUS_OK, xnOSReadFile(h, buf, &n));
    EXPECT_EQ(3u, n);  // fewer at the end of the file
    EXPECT_EQ(0, memcmp(buf, "789", 3));
    // 3 is outside the seek types.
    EXPECT_EQ(XN_STATUS_OS_INVALID_SEEK_TYPE, xnOSSeekFile(h, (XnOSSeekType)3, 0));
    // A negative absolute position is refused.
    EXPECT_EQ(XN_STATUS_OS_FILE_SEEK_FAILED, xnOSSeekFile(h, XN_OS_SEEK_SET, -1));
    ASSERT_EQ(XN_STATUS_OK, xnOSSeekFile64(h, XN_OS_SEEK_SET, 2));
    // Truncating to 5 while at position 2 leaves the position at 2, as the tell below shows.
    ASSERT_EQ(XN_STATUS_OK, xnOSTruncateFile64(h, 5));
    XnUInt64 pos64 = 0;
    ASSERT_EQ(XN_STATUS_OK, xnOSTellFile64(h, &pos64));
    EXPECT_EQ(2u, pos64);
    ASSERT_EQ(XN_STATUS_OK, xnOSFlushFile(h));
    ASSERT_EQ(XN_STATUS_OK, xnOSCloseFile(&h));
    XnUInt32 size = 0;
    // The size after close reflects the truncation: 5 of the 10 bytes.
    ASSERT_EQ(XN_STATUS_OK, xnOSGetFileSize(path.c_str(), &size));
    EXPECT_EQ(5u, size);
}

TEST(XnOSFiles, WholeFiles) {
    TempDir dir;
    const std::string path = dir.File("whole");
    ASSERT_EQ(XN_STATUS_OK, xnOSSaveFile(path.c_str(), "abc", 3));
    ASSERT_EQ(XN_STATUS_OK, xnOSAppendFile(path.c_str(), "def", 3));
    char buf[6];
    // Save then append gives six bytes, and a load asking for exactly that many succeeds.
    ASSERT_EQ(XN_STATUS_OK, xnOSLoadFile(path.c_str(), buf, 6));
    EXPECT_EQ(0, memcmp(buf, "abcdef", 6));
    char big[10];
    // Asking for more bytes than the file holds fails instead of returning a short read.
    EXPECT_EQ(XN_STATUS_OS_FILE_READ_FAILED, xnOSLoadFile(path.c_str(), big, 10));
    // A zero size is reported as a null output.
    EXPECT_EQ(XN_STATUS_NULL_OUTPUT_PTR, xnOSLoadFile(path.c_str(), buf, 0));
    EXPECT_EQ(XN_STATUS_OS_FILE_NOT_FOUND, xnOSLoadFile(dir.File("none").c_str(), buf, 1));
    // Saving again replaces the content, so the size drops to 1.
    ASSERT_EQ(XN_STATUS_OK, xnOSSaveFile(path.c_str(), "x", 1));
    XnUInt64 size = 0;
    ASSERT_EQ(XN_STATUS_OK, xnOSGetFileSize64(path.c_str(), &size));
    EXPECT_EQ(1u, size);
    // A missing file has no size.
    EXPECT_EQ(XN_STATUS_OS_FILE_GET_SIZE_FAILED, xnOSGetFileSize64(dir.File("none").c_str(), &size));
}

// A FIFO in a file's place never holds the open: without a reader a writer
// fails at once, a reader opens at once; a whole-file load refuses it. The
// handle then blocks as any other, so a writer with a reader writes all.
TEST(XnOSFiles, AFifoNeverHoldsTheOpen) {
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    XnStatus writeOpen = XN_STATUS_OK;
    XnStatus readOpen = XN_STATUS_ERROR;
    XnStatus load = XN_STATUS_OK;
    XnUInt32 n = 4;
    char bytes[4];
    // ReturnsWithin lets go a call that waits on the FIFO and then returns false, so a blocking
    // open fails here instead of hanging.
    EXPECT_TRUE(vela_test::ReturnsWithin(std::chrono::seconds(5), fifo, [&] {
        XN_FILE_HANDLE h = XN_INVALID_FILE_HANDLE;
        // No reader exists, so the write open fails at once instead of waiting for one.
        writeOpen = xnOSOpenFile(fifo.c_str(), XN_OS_FILE_WRITE | XN_OS_FILE_TRUNCATE, &h);
        if (writeOpen == XN_STATUS_OK) {
            xnOSCloseFile(&h);
        }
        // A read open succeeds with no writer, and its handle must still block as usual, without
        // O_NONBLOCK.
        readOpen = xnOSOpenFile(fifo.c_str(), XN_OS_FILE_READ, &h);
        if (readOpen == XN_STATUS_OK) {
            EXPECT_EQ(0, fcntl(h, F_GETFL) & O_NONBLOCK);
            // With no writer, the read meets end of file and sets n to 0.
            xnOSReadFile(h, bytes, &n);
            xnOSCloseFile(&h);
        }
        // A whole-file load of a FIFO fails as a read failure.
        load = xnOSLoadFile(fifo.c_str(), bytes, sizeof(bytes));
    })) << "an open waits on the FIFO";
    EXPECT_EQ(XN_STATUS_OS_FILE_OPEN_FAILED, writeOpen);
    EXPECT_EQ(XN_STATUS_OK, readOpen);
    EXPECT_EQ(0u, n);
    EXPECT_EQ(XN_STATUS_OS_FILE_READ_FAILED, load);

    // A nonblocking reader opens without waiting and gives the next write open a reader to pair
    // with.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    XN_FILE_HANDLE h = XN_INVALID_FILE_HANDLE;
    ASSERT_EQ(XN_STATUS_OK, xnOSOpenFile(fifo.c_str(), XN_OS_FILE_WRITE, &h));
    // The write handle must block too.
    EXPECT_EQ(0, fcntl(h, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(XN_STATUS_OK, xnOSWriteFile(h, "abc", 3));
    EXPECT_EQ(XN_STATUS_OK, xnOSCloseFile(&h));
    // The reader still holds the three bytes after the writer has closed.
    EXPECT_EQ(3, read(reader, bytes, sizeof(bytes)));
    close(reader);
}

TEST(XnOSFiles, QueriesDirectoriesAndLists) {
    TempDir dir;
    const std::string sub = dir.File("sub dir");
    ASSERT_EQ(XN_STATUS_OK, xnOSCreateDirectory(sub.c_str()));
    // Creating a folder that already exists fails.
    EXPECT_EQ(XN_STATUS_OS_FAILED_TO_CREATE_DIR, xnOSCreateDirectory(sub.c_str()));
    for (const char* name : {"c.txt", "a.txt", "b.txt", "other.dat"}) {
        ASSERT_EQ(XN_STATUS_OK, xnOSSaveFile((sub + "/" + name).c_str(), "1", 1));
    }
    XnBool exists = FALSE;
    ASSERT_EQ(XN_STATUS_OK, xnOSDoesFileExist(sub.c_str(), &exists));
    EXPECT_TRUE(exists);  // a directory counts as existing
    ASSERT_EQ(XN_STATUS_OK, xnOSDoesDirectoryExist(sub.c_str(), &exists));
    EXPECT_TRUE(exists);
    // A regular file is not a directory.
    ASSERT_EQ(XN_STATUS_OK, xnOSDoesDirectoryExist((sub + "/a.txt").c_str(), &exists));
    EXPECT_FALSE(exists);
    ASSERT_EQ(XN_STATUS_OK, xnOSDoesDirectoryExist(dir.File("none").c_str(), &exists));
    EXPECT_FALSE(exists);
    // A null output is refused whatever the path.
    EXPECT_EQ(XN_STATUS_NULL_OUTPUT_PTR, xnOSDoesFileExist("x", nullptr));

    const std::string pattern = sub + "/*.txt";
    XnInt32 count = 0;
    // The pattern matches the three .txt files and not other.dat.
    ASSERT_EQ(XN_STATUS_OK, xnOSCountFiles(pattern.c_str(), &count));
    EXPECT_EQ(3, count);
    // No match counts 0 with success, while the list call below reports FILE_NOT_FOUND for the
    // same pattern.
    ASSERT_EQ(XN_STATUS_OK, xnOSCountFiles((sub + "/*.none").c_str(), &count));
    EXPECT_EQ(0, count);

    XnChar names[3][XN_FILE_MAX_PATH];
    XnUInt32 found = 0;
    // With room for 2, the list stops at 2. Names come back in sorted order although they were
    // created c, a, b.
    ASSERT_EQ(XN_STATUS_OK, xnOSGetFileList(pattern.c_str(), nullptr, names, 2, &found));
    EXPECT_EQ(2u, found);
    EXPECT_STREQ("a.txt", names[0]);
    EXPECT_STREQ("b.txt", names[1]);
    // The prefix goes before each name, and with room for 3, c.txt fills the last slot.
    ASSERT_EQ(XN_STATUS_OK, xnOSGetFileList(pattern.c_str(), "pre/", names, 3, &found));
    EXPECT_EQ(3u, found);
    EXPECT_STREQ("pre/c.txt", names[2]);
    EXPECT_EQ(XN_STATUS_OS_FILE_NOT_FOUND, xnOSGetFileList((sub + "/*.none").c_str(), nullptr, names, 3, &found));

    ASSERT_EQ(XN_STATUS_OK, xnOSDeleteFile((sub + "/a.txt").c_str()));
    // Deleting a file that is already gone fails.
    EXPECT_EQ(XN_STATUS_OS_FAILED_TO_DELETE_FILE, xnOSDeleteFile((sub + "/a.txt").c_str()));
}

// Each match's last component, however long the folder above it; every
// slot counted is filled.
TEST(XnOSFiles, FileListUnderLongFolderPath) {
    vela_test::TempDir dir;
    std::string folder = dir.Path();
    // Each step adds 101 characters and creates that folder, until the path is at least 300
    // characters long.
    while (folder.size() < 300) {
        folder += "/" + std::string(100, 'f');
        ASSERT_EQ(XN_STATUS_OK, xnOSCreateDirectory(folder.c_str()));
    }
    for (const char* name : {"/one.txt", "/two.txt"}) {
        vela_test::WriteWholeFile(folder + name, "x");
    }
    // Zeroed so that an unfilled slot reads as an empty string.
    XnChar names[3][XN_FILE_MAX_PATH] = {};
    XnUInt32 found = 0;
    ASSERT_EQ(XN_STATUS_OK, xnOSGetFileList((folder + "/*.txt").c_str(), "p/", names, 3, &found));
    // Only each match's last component follows the prefix, however long the folder.
    ASSERT_EQ(2u, found);
    EXPECT_STREQ("p/one.txt", names[0]);
    EXPECT_STREQ("p/two.txt", names[1]);
    // The third slot has no match, so it stays empty.
    EXPECT_STREQ("", names[2]);
}

TEST(XnOSFiles, PathHelpers) {
    struct AppendCase {
        const char* path;
        const char* name;
        const char* result;
    } appends[] = {{"data/", "a.ini", "data/a.ini"}, {"data", "a.ini", "data/a.ini"}, {"data", "/etc/x", "/etc/x"}};
    for (const AppendCase& c : appends) {
        char path[32];
        strcpy(path, c.path);
        ASSERT_EQ(XN_STATUS_OK, xnOSAppendFilePath(path, c.name, sizeof(path)));
        EXPECT_STREQ(c.result, path);
    }
    char small[8] = "data";
    // "data/long.ini" needs 14 bytes with its terminator, more than the 8 available.
    EXPECT_EQ(XN_STATUS_INTERNAL_BUFFER_TOO_SMALL, xnOSAppendFilePath(small, "long.ini", sizeof(small)));

    char part[64];
    ASSERT_EQ(XN_STATUS_OK, xnOSGetDirName("/a/b/c.txt", part, sizeof(part)));
    EXPECT_STREQ("/a/b", part);
    ASSERT_EQ(XN_STATUS_OK, xnOSGetFileName("/a/b/c.txt", part, sizeof(part)));
    EXPECT_STREQ("c.txt", part);
    // "c.txt" with its terminator needs 6 bytes, more than 3.
    EXPECT_EQ(XN_STATUS_INTERNAL_BUFFER_TOO_SMALL, xnOSGetFileName("/a/b/c.txt", part, 3));
    // A 300-character name can't fit in 64 bytes.
    EXPECT_EQ(XN_STATUS_INTERNAL_BUFFER_TOO_SMALL, xnOSGetFileName(std::string(300, 'a').c_str(), part, 64));

    EXPECT_TRUE(xnOSIsAbsoluteFilePath("/x"));
    EXPECT_FALSE(xnOSIsAbsoluteFilePath("x/"));
    EXPECT_TRUE(xnOSIsDirSep('/'));
    EXPECT_FALSE(xnOSIsDirSep('\0'));
    // Only '/' counts as a separator; a backslash is an ordinary character.
    EXPECT_FALSE(xnOSIsDirSep('\\'));
    char strip[8] = "a//";
    // Only one trailing separator is removed: "a//" becomes "a/".
    xnOSStripDirSep(strip);
    EXPECT_STREQ("a/", strip);
}

TEST(XnOSFiles, WorkingDirectoryAndFullPaths) {
    TempDir dir;
    // Relative paths below are taken from the temporary folder.
    vela_test::ScopedCwd cwd(dir.Path());
    ASSERT_EQ(XN_STATUS_OK, xnOSCreateDirectory("inner"));
    char full[XN_FILE_MAX_PATH];
    // The full path resolves ".." and "." back to inner itself.
    ASSERT_EQ(XN_STATUS_OK, xnOSGetFullPathName("inner/../inner/.", full, sizeof(full)));
    char real[XN_FILE_MAX_PATH];
    // The expected path is the temporary folder with every link resolved, as realpath gives it.
    ASSERT_NE(nullptr, realpath(dir.Path().c_str(), real));
    EXPECT_EQ(std::string(real) + "/inner", full);
    // A 4-byte buffer can't hold the full path.
    EXPECT_EQ(XN_STATUS_OUTPUT_BUFFER_OVERFLOW, xnOSGetFullPathName("inner", full, 4));
    // A path through a missing folder can't be resolved.
    EXPECT_EQ(XN_STATUS_ERROR, xnOSGetFullPathName("missing/x", full, sizeof(full)));

    ASSERT_EQ(XN_STATUS_OK, xnOSSetCurrentDir("inner"));
    char current[XN_FILE_MAX_PATH];
    ASSERT_EQ(XN_STATUS_OK, xnOSGetCurrentDir(current, sizeof(current)));
    EXPECT_EQ(std::string(real) + "/inner", current);
    // Room for 2 bytes is too little for any full path.
    EXPECT_EQ(XN_STATUS_OUTPUT_BUFFER_OVERFLOW, xnOSGetCurrentDir(current, 2));
    // A relative folder that doesn't exist can't be entered.
    EXPECT_EQ(XN_STATUS_ERROR, xnOSSetCurrentDir("no such dir"));
}

// The lock of files written in place: shared locks of two open files go
// together, an exclusive one waits for every other and they for it, on
// two opens within one process as between processes; a wait that runs out
// fails with EWOULDBLOCK after about its length, and a lock let go within
// the wait is taken.
TEST(XnOSFiles, TheLockOfAFileWrittenInPlaceIsWaitedForABoundedTime) {
    TempDir dir;
    const std::string path = dir.File("settings.ini");
    ASSERT_EQ(XN_STATUS_OK, xnOSSaveFile(path.c_str(), "[A]\n", 4));
    // Two separate opens of one file. flock locks belong to each open file description, so the two
    // conflict even within this process.
    const int held = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int other = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_GE(other, 0);
    const struct {
        bool heldExclusive;
        bool otherExclusive;
        bool taken;
    } cases[] = {{false, false, true}, {false, true, false}, {true, false, false}, {true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.heldExclusive ? "exclusive" : "shared") + " held, " +
                     (c.otherExclusive ? "exclusive" : "shared") + " asked");
        // A wait of 0 is enough here, since nothing holds the file.
        ASSERT_TRUE(xnOSLockFile(held, c.heldExclusive, 0));
        const auto start = std::chrono::steady_clock::now();
        // Cleared so that the EWOULDBLOCK check sees only this call's errno.
        errno = 0;
        EXPECT_EQ(c.taken, xnOSLockFile(other, c.otherExclusive, 100) == TRUE);
        const auto waited = std::chrono::steady_clock::now() - start;
        if (!c.taken) {
            EXPECT_EQ(EWOULDBLOCK, errno);
            // The 100 ms wait is used up before failing, and it ends well within a second.
            EXPECT_GE(waited, std::chrono::milliseconds(100));
            EXPECT_LT(waited, std::chrono::milliseconds(1000));
        }
        // Both locks are released, so each case starts unlocked.
        ASSERT_EQ(0, flock(held, LOCK_UN));
        ASSERT_EQ(0, flock(other, LOCK_UN));
    }
    // Let go a moment into the wait: taken then.
    ASSERT_TRUE(xnOSLockFile(held, TRUE, 0));
    // Closing held drops its lock 50 ms into the other's 5000 ms wait.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        close(held);
    });
    // Taken once the lock is let go, long before the wait runs out.
    EXPECT_TRUE(xnOSLockFile(other, TRUE, 5000));
    release.join();
    // held was closed by the thread, so only other is left to close.
    close(other);
    // An invalid descriptor can't be locked.
    EXPECT_FALSE(xnOSLockFile(-1, FALSE, 0));
}

}  // namespace
