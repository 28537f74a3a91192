/*
 * Tests the file helpers on real files in scratch directories: listing by pattern, recursive
 * search by depth, path predicates, file lengths and comparisons, sorting by modification time,
 * numbered unique names, line reading, the read-failure rule of RegularFileBuffer, path splitting,
 * changing the working directory and creating directories. FileTreeTest builds one small tree per
 * test in SetUp, and most other tests build their own files with WriteWholeFile under a TempDir.
 * Expected vectors are compared with EXPECT_EQ, so they also fix the order of results. Death tests
 * run code that ends the process in a child and check its exit code and output.
 */
#include "QuorLibrary/Utilities/FileUtilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FailingRead.h"
#include "TempDir.h"

namespace {

using Strings = std::vector<std::string>;
using vela_test::ReadWholeFile;
using vela_test::TempDir;
using vela_test::WriteWholeFile;

// A tree with blanks in its directory names:
//   my dir/a.txt, b.dat, rec one.oni, rec.xns
//   my dir/sub one/c.txt, deeper/d.txt
//   my dir/sub two/ (empty)
class FileTreeTest : public ::testing::Test {
protected:
    // mkdir is not recursive, so the list runs parents first: the empty entry creates m_root
    // itself, and "/sub one" comes before "/sub one/deeper". An ASSERT failure stops SetUp at the
    // first directory that cannot be made.
    void SetUp() override {
        m_root = m_temp.File("my dir");
        for (const char* dir : {"", "/sub one", "/sub one/deeper", "/sub two"}) {
            ASSERT_EQ(mkdir((m_root + dir).c_str(), 0755), 0) << dir;
        }
        for (const char* file : {"/a.txt", "/b.dat", "/rec one.oni", "/rec.xns", "/sub one/c.txt",
                                 "/sub one/deeper/d.txt"}) {
            // Only names matter here: ".txt" feeds the pattern tests, and ".oni" and ".xns" are
            // the recordings. Each file holds the single byte "x".
            WriteWholeFile(m_root + file, "x");
        }
    }

    // m_root is a path inside m_temp, so m_temp is declared first.
    TempDir m_temp;
    std::string m_root;
};

// Folders whose path reaches 256 bytes or more list their files like any
// other.
TEST(FileListTest, ListingsUnderLongFolderPaths) {
    TempDir temp;
    std::string root = temp.Path();
    // Each pass adds a 91-byte segment until the path reaches 300 bytes. For example, a 20-byte
    // temp path grows to 20 + 4 × 91 = 384 bytes, well past 256.
    while (root.size() < 300) {
        root += "/" + std::string(90, 'd');
    }
    std::filesystem::create_directories(root + "/sub");
    for (const char* file : {"/a.txt", "/rec.oni", "/sub/c.txt"}) {
        WriteWholeFile(root + file, "x");
    }
    EXPECT_EQ(GetFileList(root + "/*.txt", false), Strings({"a.txt"}));
    // Only rec.oni counts as a recording, not a.txt. The root has no trailing slash, yet the
    // result still holds two slashes.
    EXPECT_EQ(GetRecordingsFromDirectory(root), Strings({root + "//rec.oni"}));
    EXPECT_EQ(GetSubdirectories(root, false), Strings({"sub"}));
    // Depth -1 reaches sub/c.txt, and results are relative to root.
    EXPECT_EQ(FindFiles(root, "*.txt", -1, false), Strings({"a.txt", "sub/c.txt"}));
}

TEST_F(FileTreeTest, FileListNamesOrJoinsTheDirectoryPart) {
    EXPECT_EQ(GetFileList(m_root + "/*.txt", false), Strings({"a.txt"}));
    // The directory part keeps its separator and gets another.
    EXPECT_EQ(GetFileList(m_root + "/*.txt", true), Strings({m_root + "//a.txt"}));
    // "*" also lists directories, though not "." or "..". The expected vector fixes alphabetical
    // order with files and directories mixed.
    EXPECT_EQ(GetFileList(m_root + "/*", false),
              Strings({"a.txt", "b.dat", "rec one.oni", "rec.xns", "sub one", "sub two"}));
    EXPECT_TRUE(GetFileList(m_root + "/*.none", true).empty());
    // A missing directory gives an empty list rather than an error.
    EXPECT_TRUE(GetFileList(m_temp.File("missing dir/*"), false).empty());
}

TEST_F(FileTreeTest, BarePatternGetsNoRootPrefix) {
    // A bare pattern is matched against the current directory. With true the names still get no
    // prefix, because there is no directory part to join.
    vela_test::ScopedCwd cwd(m_root);
    EXPECT_EQ(GetFileList("*.txt", true), Strings({"a.txt"}));
    EXPECT_EQ(GetFileList("*.txt", false), Strings({"a.txt"}));
}

TEST(FileListTest, ListingIsNotCutShort) {
    TempDir temp;
    const int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        // Zero padding makes name order match numeric order, so the first and last of the 300
        // names are f0000 and f0299.
        std::snprintf(name, sizeof(name), "f%04d", i);
        WriteWholeFile(temp.File(name), "");
    }
    const Strings files = GetFileList(temp.File("f*"), false);
    ASSERT_EQ(files.size(), static_cast<size_t>(kFiles));
    EXPECT_EQ(files.front(), "f0000");
    EXPECT_EQ(files.back(), "f0299");
}

TEST_F(FileTreeTest, RecordingsAreJoinedWithSlash) {
    const Strings expected = {m_root + "//rec one.oni", m_root + "//rec.xns"};
    EXPECT_EQ(GetRecordingsFromDirectory(m_root), expected);

    // The overload that takes a vector appends to it and keeps the entries already there.
    Strings extended = {"first"};
    GetRecordingsFromDirectory(m_root, extended);
    EXPECT_EQ(extended, Strings({"first", expected[0], expected[1]}));
}

TEST_F(FileTreeTest, SubdirectoriesByNameOrPath) {
    EXPECT_EQ(GetSubdirectories(m_root, false), Strings({"sub one", "sub two"}));
    EXPECT_EQ(GetSubdirectories(m_root, true), Strings({m_root + "/sub one", m_root + "/sub two"}));
    // An empty directory yields no names.
    EXPECT_TRUE(GetSubdirectories(m_root + "/sub two", false).empty());
}

TEST_F(FileTreeTest, FindFilesByDepth) {
    struct Case {
        int32_t depth;
        Strings expected;
    };
    // Depth 0 and any negative depth other than -1 (here -2) stay at the top level. Depth 1 adds
    // one level of subdirectories, and -1 has no limit.
    const Case cases[] = {
        {0, {"a.txt"}},
        {-2, {"a.txt"}},
        {1, {"a.txt", "sub one/c.txt"}},
        {2, {"a.txt", "sub one/c.txt", "sub one/deeper/d.txt"}},
        {-1, {"a.txt", "sub one/c.txt", "sub one/deeper/d.txt"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindFiles(m_root, "*.txt", c.depth, false), c.expected) << "depth " << c.depth;
    }
    EXPECT_EQ(FindFiles(m_root, "*.txt", 1, true), Strings({m_root + "/a.txt", m_root + "/sub one/c.txt"}));
    // Directories match the pattern too but are not files.
    EXPECT_TRUE(FindFiles(m_root, "sub*", -1, false).empty());
}

TEST_F(FileTreeTest, FindFilesStopsAtDirectoryLinkLoops) {
    // "back up" points from "sub one" back to m_root. Following it would revisit the tree forever,
    // and the expected list shows no file reached through the link.
    ASSERT_EQ(symlink("..", (m_root + "/sub one/back up").c_str()), 0);
    EXPECT_EQ(FindFiles(m_root, "*.txt", -1, false),
              Strings({"a.txt", "sub one/c.txt", "sub one/deeper/d.txt"}));
}

TEST_F(FileTreeTest, PathTests) {
    struct Case {
        std::string path;
        bool regular;
        bool directory;
        bool exists;
    };
    // The empty path counts as neither a file nor a directory, and as not existing.
    const Case cases[] = {
        {m_root + "/a.txt", true, false, true},
        {m_root + "/sub one", false, true, true},
        {m_root + "/nothing", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsRegularFile(c.path), c.regular) << c.path;
        EXPECT_EQ(IsDirectory(c.path), c.directory) << c.path;
        // DirectoryExists must agree with IsDirectory on every case.
        EXPECT_EQ(DirectoryExists(c.path), c.directory) << c.path;
        // A directory opens as an input stream on Linux.
        EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
        EXPECT_EQ(IsFileExists(c.path), c.exists) << c.path;
    }
}

TEST(FileLengthTest, LengthsOfPathsAndStreams) {
    TempDir temp;
    WriteWholeFile(temp.File("ten"), "0123456789");
    WriteWholeFile(temp.File("empty"), "");
    EXPECT_EQ(FileLength(temp.File("ten")), 10);
    EXPECT_EQ(FileLength(temp.File("empty")), 0);
    // A missing file reports 0, the same as an empty one.
    EXPECT_EQ(FileLength(temp.File("missing")), 0);

    std::ifstream stream(temp.File("ten"), std::ios::binary);
    // The read position is moved to 3 to show that the stream overload measures the whole file,
    // not the rest from the current position.
    stream.seekg(3);
    EXPECT_EQ(FileLength(stream), 10);
    EXPECT_EQ(stream.tellg(), 3);  // the read position is kept
    stream.setstate(std::ios::failbit);
    // A stream in a failed state reports length 0.
    EXPECT_EQ(FileLength(stream), 0);
}

TEST(FileLengthTest, FilesThatCannotBeWrittenHaveTheirLength) {
    TempDir temp;
    const std::string readOnly = temp.File("read only");
    WriteWholeFile(readOnly, "abc");
    // Mode 0444 removes write permission, so FileLength must succeed without opening the file for
    // writing.
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    EXPECT_EQ(FileLength(readOnly), 3);

    // The running executable refuses writers even to root (ETXTBSY).
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    // This confirms the executable really refuses a read-write open before its length is checked
    // against stat.
    ASSERT_EQ(open(self, O_RDWR), -1);
    struct stat info;
    ASSERT_EQ(stat(self, &info), 0);
    EXPECT_EQ(FileLength(std::string(self)), static_cast<int32_t>(info.st_size));
}

TEST(FileCompareTest, LengthsAndContents) {
    TempDir temp;
    WriteWholeFile(temp.File("abc"), "abc");
    WriteWholeFile(temp.File("abd"), "abd");
    WriteWholeFile(temp.File("ab"), "ab");
    WriteWholeFile(temp.File("empty1"), "");
    WriteWholeFile(temp.File("empty2"), "");
    const std::string missing = temp.File("missing");

    struct Case {
        const char* a;
        const char* b;
        int32_t lengthOrder;
        bool identical;
    };
    // lengthOrder is -1, 0 or 1 for shorter, equal or longer. abc and abd have equal length but
    // are not identical, so a length match alone is not enough.
    const Case cases[] = {
        {"abc", "abc", 0, true},  {"abc", "abd", 0, false}, {"ab", "abc", -1, false},
        {"abc", "ab", 1, false},  {"empty1", "empty2", 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareFileLengths(temp.File(c.a), temp.File(c.b)), c.lengthOrder) << c.a << " " << c.b;
        EXPECT_EQ(FilesAreIdentical(temp.File(c.a), temp.File(c.b)), c.identical) << c.a << " " << c.b;
    }
    // Whenever either side is missing, even both, the result is -1.
    EXPECT_EQ(CompareFileLengths(missing, temp.File("abc")), -1);
    EXPECT_EQ(CompareFileLengths(missing, missing), -1);
    EXPECT_EQ(CompareFileLengths(temp.File("abc"), missing), -1);
    EXPECT_FALSE(FilesAreIdentical(missing, missing));

    std::ifstream a(temp.File("ab")), b(temp.File("abc"));
    // The stream overload also compares lengths: b holds "abc" and is longer than a, giving 1.
    EXPECT_EQ(CompareFileLengths(b, a), 1);
}

TEST(FileTimeTest, SortByModificationTimeWhileHelpersStayInert) {
    TempDir temp;
    const Strings names = {"old", "new", "middle"};
    const long long seconds[] = {1000, 3000, 2000};
    for (size_t i = 0; i < names.size(); ++i) {
        WriteWholeFile(temp.File(names[i]), "");
        // Access and modification times are both set to the given seconds. The names are created
        // out of time order so that sorting has work to do.
        const struct timespec times[2] = {{seconds[i], 0}, {seconds[i], 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, temp.File(names[i]).c_str(), times, 0), 0);
    }
    Strings files = {temp.File("new"), temp.File("old"), temp.File("middle")};
    // true sorts oldest first and false sorts newest first.
    SortFilesByTime(files, true);
    EXPECT_EQ(files, Strings({temp.File("old"), temp.File("middle"), temp.File("new")}));
    SortFilesByTime(files, false);
    EXPECT_EQ(files, Strings({temp.File("new"), temp.File("middle"), temp.File("old")}));

    // Despite the different times, CompareFileTimes gives 0 and the helper gives false in both
    // argument orders.
    EXPECT_EQ(CompareFileTimes(temp.File("old"), temp.File("new")), 0);
    EXPECT_FALSE(CompareFileTimeHelper(temp.File("old"), temp.File("new")));
    EXPECT_FALSE(CompareFileTimeHelper(temp.File("new"), temp.File("old")));
}

TEST(UniqueNameTest, CountsUpFromOne) {
    TempDir temp;
    const std::string fixed = temp.File("fixed.txt");
    WriteWholeFile(fixed, "");
    // A name without "%d" comes back unchanged, even though that file exists.
    EXPECT_EQ(GetUniqueFilename(fixed), fixed);

    const std::string pattern = temp.File("run %d.txt");
    // Counting starts at 1. Once 1 and 2 exist, the first free number is 3.
    EXPECT_EQ(GetUniqueFilename(pattern), temp.File("run 1.txt"));
    WriteWholeFile(temp.File("run 1.txt"), "");
    WriteWholeFile(temp.File("run 2.txt"), "");
    EXPECT_EQ(GetUniqueFilename(pattern), temp.File("run 3.txt"));

    // Directories count for directory names only.
    EXPECT_EQ(GetUniqueDirectoryName(pattern), temp.File("run 1.txt"));
    ASSERT_EQ(mkdir(temp.File("dir1").c_str(), 0755), 0);
    // dir1 exists as a directory, so the next name offered is dir2.
    EXPECT_EQ(GetUniqueDirectoryName(temp.File("dir%d")), temp.File("dir2"));
}

TEST(UniqueNameTest, PatternIsNotUsedAsAFormat) {
    TempDir temp;
    // Only "%d" is replaced, and "%s" and "%n" stay as literal text.
    EXPECT_EQ(GetUniqueFilename(temp.File("a%s%n_%d")), temp.File("a%s%n_1"));
    // "%%" collapses to a single "%", as in a printf format.
    EXPECT_EQ(GetUniqueFilename(temp.File("100%%_%d")), temp.File("100%_1"));
    const std::string longPattern = temp.File(std::string(3000, 'x') + "%d");
    // A 3000-byte prefix comes back whole, not truncated.
    EXPECT_EQ(GetUniqueFilename(longPattern), temp.File(std::string(3000, 'x') + "1"));
}

TEST(FileLinesTest, LinesKeepTheirBytes) {
    TempDir temp;
    struct Case {
        std::string content;
        Strings lines;
    };
    // Lines split on "\n" only, so "\r" stays in the line. A final newline adds no empty line,
    // leading blank lines are kept, and an empty file gives no lines.
    const Case cases[] = {
        {"one\ntwo\n", {"one", "two"}},
        {"one\ntwo", {"one", "two"}},
        {"one\r\ntwo\r\n", {"one\r", "two\r"}},
        {"\n\nx", {"", "", "x"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        WriteWholeFile(temp.File("lines"), c.content);
        EXPECT_EQ(GetLinesFromFile(temp.File("lines")), c.lines);
    }
    EXPECT_TRUE(GetLinesFromFile(temp.File("missing")).empty());
}

// After a read that fails the buffer reads nothing more, even where the
// next read would succeed (a passing fault, or a reader that clears the
// stream and asks again): the bytes after the gap would join those before
// it.
TEST(RegularFileBufferTest, NothingIsReadAfterAFailedRead) {
    TempDir temp;
    const std::string path = temp.File("bytes");
    // The bytes cycle through the alphabet, so any shift at the failure point would change the
    // compared text.
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>('a' + i % 26);
    }
    WriteWholeFile(path, bytes);
    RegularFileBuffer buffer;
    std::string reason;
    ASSERT_TRUE(buffer.Open(path, reason)) << reason;
    std::istream in(&buffer);
    // The expectations below show that this refuses exactly one read, with EIO, and that the first
    // 70000 bytes still arrive.
    vela_test::FailingRead failing(path, 70000, EIO, vela_test::FailingRead::Times::kOnce);
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(buffer.ReadFailed());
    // Clearing the stream state asks the buffer to read again. It must still return nothing.
    in.clear();
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(1, failing.Refused());
    EXPECT_TRUE(before == bytes.substr(0, 70000));
    EXPECT_EQ(0u, after.size());
    // The stored error joins a fixed prefix with the strerror text of the failing call.
    EXPECT_EQ(std::string("cannot be read: ") + std::strerror(EIO), buffer.ReadError());
}

TEST(PathSplitTest, ParentDirectoryAndBasename) {
    struct Case {
        const char* path;
        const char* parent;
        const char* base;
    };
    // The parent keeps its trailing separator, and both "/" and "\\" count as separators. The
    // basename keeps the directory part and drops only the last extension, so "archive.tar.gz"
    // loses just ".gz" and a dot inside a directory name is not an extension.
    const Case cases[] = {
        {"file.txt", "", "file"},
        {"dir/file.txt", "dir/", "dir/file"},
        {"dir\\file.txt", "dir\\", "dir\\file"},
        {"my.dir/file", "my.dir/", "my.dir/file"},
        {"my.dir\\file", "my.dir\\", "my.dir\\file"},
        {"dir/", "dir/", "dir/"},
        {"a/b/archive.tar.gz", "a/b/", "a/b/archive.tar"},
        {"noext", "", "noext"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetParentDirectory(c.path), c.parent) << c.path;
        EXPECT_EQ(GetBasename(c.path), c.base) << c.path;
    }
}

TEST(WorkingDirectoryTest, ReadAndChange) {
    TempDir temp;
    const std::string target = temp.File("with blank");
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    const std::string before = GetCurrentWorkingDirectory();
    ASSERT_FALSE(before.empty());

    ChangeDirectory(target);
    char real[PATH_MAX];
    // The working directory is compared with realpath, because the temp path may pass through
    // symbolic links.
    ASSERT_NE(realpath(target.c_str(), real), nullptr);
    EXPECT_EQ(GetCurrentWorkingDirectory(), real);

    testing::internal::CaptureStderr();
    // A failed change prints an error to stderr and leaves the working directory where it was.
    ChangeDirectory(temp.File("missing"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: ChangeDirectory to " + temp.File("missing") + " failed!\n");
    EXPECT_EQ(GetCurrentWorkingDirectory(), real);
    // The original directory is restored so later tests run from where they started.
    ChangeDirectory(before);
}

TEST(CreateDirectoryTest, NothingToDoPrintsNothing) {
    TempDir temp;
    testing::internal::CaptureStdout();
    // An empty path and an existing directory both succeed without printing.
    EXPECT_TRUE(CreateDirectoryIfNecessary("", true));
    EXPECT_TRUE(CreateDirectoryIfNecessary(temp.Path(), true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(CreateDirectoryTest, CreatesEveryMissingLevelLiterally) {
    TempDir temp;
    // Blanks and shell syntax are plain characters of the names.
    const std::string path = temp.File("out dir/$(touch injected); echo x/last level/");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(CreateDirectoryIfNecessary(path, true));
    // The message quotes the path inside a mkdir -p command line, yet the names are created
    // literally.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Attempting to create directory using commandline 'mkdir -p " + path + "'\nSuccess\n");
    EXPECT_TRUE(IsDirectory(temp.File("out dir/$(touch injected); echo x/last level")));
    // No file named "injected" appears in the current directory or the temp directory.
    EXPECT_FALSE(FileExists("injected"));
    EXPECT_FALSE(FileExists(temp.File("injected")));
}

TEST(CreateDirectoryTest, FailureReturnsFalse) {
    TempDir temp;
    WriteWholeFile(temp.File("plain file"), "");
    const std::string path = temp.File("plain file/sub");
    testing::internal::CaptureStdout();
    // The parent is a regular file, so creation fails. With false the function returns false
    // instead of ending the process.
    EXPECT_FALSE(CreateDirectoryIfNecessary(path, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Attempting to create directory using commandline 'mkdir -p " + path +
                  "'\nCreating directory, Failed!\n");
}

// Runs in the death-test child: standard input is a pipe nobody writes to, so
// a read would hang until the alarm kills the child.
void CreateWithStdinThatNeverAnswers(const std::string& path, const std::string& output) {
    int fds[2];
    if (pipe(fds) != 0 || dup2(fds[0], STDIN_FILENO) < 0) {
        // The exit codes 3 and 4 differ from the expected 1, so a failed setup shows as a wrong
        // exit code rather than passing.
        _exit(3);
    }
    if (std::freopen(output.c_str(), "w", stdout) == nullptr) {
        _exit(4);
    }
    // If the call blocks on input, the alarm kills the child by signal, which also fails the
    // exit-code check.
    alarm(10);
    CreateDirectoryIfNecessary(path, true);
    // Code 5 is used only if the call returns, so the test passes only when
    // CreateDirectoryIfNecessary itself exits with 1.
    _exit(5);
}

TEST(CreateDirectoryDeathTest, FailureEndsTheProcessWithoutReadingInput) {
    // The child must write to this test's folder, not a fresh run's.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir temp;
    WriteWholeFile(temp.File("plain file"), "");
    const std::string path = temp.File("plain file/sub");
    const std::string output = temp.File("stdout.txt");
    // The child writes its stdout to a file, which the parent reads after the child has ended.
    EXPECT_EXIT(CreateWithStdinThatNeverAnswers(path, output), ::testing::ExitedWithCode(1), "");
    // After the failure line, the output ends with "Exiting.".
    EXPECT_EQ(ReadWholeFile(output), "Attempting to create directory using commandline 'mkdir -p " + path +
                                         "'\nCreating directory, Failed!\nExiting.\n");
}

TEST(FileCopyDeathTest, IsNotImplemented) {
    // The expected stderr text names the function and its source file.
    EXPECT_EXIT(MyCopyFile("a", "b", true), ::testing::ExitedWithCode(1),
                "NOT IMPLEMENTED: function 'MyCopyFile' file 'QuorLibrary/Utilities/FileUtilities' line 11");
}

}  // namespace
