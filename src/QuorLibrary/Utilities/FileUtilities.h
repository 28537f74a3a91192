#pragma once

// Small helpers on path texts: tests, lengths and comparisons, unique names,
// the working directory, directory trees, listings and path splitting; and
// opening files named from outside without letting them hold the process.
// Functions that split a path accept "/" and "\" as separators; functions
// that join a directory and a name use "/".

#include <cstdint>
#include <fstream>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

// True when the path exists and is not a directory.
bool IsRegularFile(const std::string& path);
bool IsDirectory(const std::string& path);
bool DirectoryExists(const std::string& path);
// True when the path can be opened for reading.
bool FileExists(const std::string& path);
bool IsFileExists(const std::string& path);

// The stream's total length, its read position kept; 0 when the stream is
// not good.
int32_t FileLength(std::istream& stream);
// 0 when the file cannot be opened for reading or is not a regular file.
int32_t FileLength(const std::string& path);
// -1, 0 or 1 as a is shorter, as long as, or longer than b.
int32_t CompareFileLengths(std::istream& a, std::istream& b);
// As above; -1 when either file cannot be opened or is not a regular file.
int32_t CompareFileLengths(const std::string& a, const std::string& b);
// Comparing file times is not provided: always 0 and false.
int32_t CompareFileTimes(const std::string& a, const std::string& b);
bool CompareFileTimeHelper(const std::string& a, const std::string& b);
// Byte-by-byte comparison; false when either file cannot be opened or is
// not a regular file, and false with a logged error when a read fails.
bool FilesAreIdentical(const std::string& a, const std::string& b);

// Not provided: ends the process with status 1.
[[noreturn]] void MyCopyFile(const std::string& source, const std::string& target, bool overwrite);

// The pattern with "%d" replaced by the first n = 1, 2, ... that names no
// existing file (directory); a pattern without "%d" is returned unchanged.
std::string GetUniqueFilename(const std::string& pattern);
std::string GetUniqueDirectoryName(const std::string& pattern);

// The empty text (and a message on standard error) on failure.
std::string GetCurrentWorkingDirectory();
void ChangeDirectory(const std::string& path);

// Creates the directory and every missing parent, reporting the attempt on
// standard output. On failure returns false, or ends the process with
// status 1 when exitOnFailure is set.
bool CreateDirectoryIfNecessary(const std::string& path, bool exitOnFailure);

// Names matching the shell pattern in sorted order; with withDirectory, each
// prefixed by the pattern's directory part and "/".
std::vector<std::string> GetFileList(const std::string& pattern, bool withDirectory);
// The "*.oni" files of the directory, then its "*.xns" files.
std::vector<std::string> GetRecordingsFromDirectory(const std::string& dir);
void GetRecordingsFromDirectory(const std::string& dir, std::vector<std::string>& recordings);
// Lines split at LF, otherwise unchanged (a CR before the LF stays); none
// when the path is not a regular file, and none, with a logged error, when a
// read fails.
std::vector<std::string> GetLinesFromFile(const std::string& path);
std::vector<std::string> GetSubdirectories(const std::string& dir, bool fullPaths);
// Files matching the pattern in dir and, down to depth levels (-1: all), in
// its subdirectories; relative to dir unless fullPaths.
std::vector<std::string> FindFiles(const std::string& dir, const std::string& pattern, int32_t depth,
                                   bool fullPaths);
// Orders by modification time, oldest first unless ascending is false.
void SortFilesByTime(std::vector<std::string>& files, bool ascending);

// The path up to and including its last separator; empty without one.
std::string GetParentDirectory(const std::string& path);
// The path without its extension; the directory part stays.
std::string GetBasename(const std::string& path);

// Files named from outside are opened so that nothing in their place can
// hold the process: a FIFO would wait for a writer (or, written to, for a
// reader) and a device may never end. Reasons are worded to follow the
// path: "cannot be opened: <system's reason>", "is not a regular file",
// "cannot be examined: <system's reason>".
//
// path opened for reading, without waiting, when it is a regular file; -1
// otherwise, with the reason.
int OpenRegularFile(const std::string& path, std::string& reason);
// Whether OpenRegularFile would open path.
bool IsReadableRegularFile(const std::string& path);
// True when path names nothing yet or a regular file, so that a writer may
// open it; otherwise false, with the reason.
bool IsRegularFileOrAbsent(const std::string& path, std::string& reason);

// Whether a writer may open path (IsRegularFileOrAbsent); the refusal is
// logged.
bool MayWriteOutputFile(const std::string& path);
// out opened on path with mode when path names nothing yet or a regular
// file; otherwise out stays closed and failed, as after a failed open, and
// the refusal is logged.
bool OpenOutputFile(std::ofstream& out, const std::string& path, std::ios::openmode mode);

// Input from a regular file (OpenRegularFile), read as the stream asks and
// closed with the buffer: std::istream in(&buffer). A read that fails ends
// the input as the end of the file would, for good: a stream can't tell the
// two apart, so a reader asks ReadFailed before it takes what it read for
// the whole file.
class RegularFileBuffer : public std::streambuf {
public:
    RegularFileBuffer();
    ~RegularFileBuffer() override;
    RegularFileBuffer(const RegularFileBuffer&) = delete;
    RegularFileBuffer& operator=(const RegularFileBuffer&) = delete;

    // With `lockShared`, for a file that may be written in place (a saved
    // calibration), the buffer holds the file's shared lock until it is
    // closed (xnOSLockFile): a write in place under way is waited for, and
    // none starts before the buffer is done; a lock not let go within
    // XN_OS_FILE_LOCK_WAIT_MS refuses the file ("is locked exclusively, by a
    // write in place or another program, for more than 10 s").
    bool Open(const std::string& path, std::string& reason, bool lockShared = false);
    // Whether a read of the file failed; then the reason, worded to follow
    // the path: "cannot be read: <system's reason>".
    bool ReadFailed() const { return m_readError != 0; }
    std::string ReadError() const;

protected:
    int_type underflow() override;

private:
    int m_fd;
    int m_readError;
    std::vector<char> m_data;
};
