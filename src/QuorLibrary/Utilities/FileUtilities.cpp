/*
 * Answers questions about paths, and reads, lists, compares and creates files and directories, on
 * top of POSIX calls and the xnOS layer. Reads of a named file go through OpenRegularFile, which
 * opens without waiting and then checks the descriptor it got, so FIFOs and devices are turned
 * away before anything blocks on them. RegularFileBuffer streams such a descriptor, and
 * FilesAreIdentical and GetLinesFromFile read through it, checking ReadFailed afterwards because a
 * failed read looks like the end of the file. Listings start from GetFileList; GetSubdirectories
 * and the recursive FindFiles are built on it.
 */
#include "QuorLibrary/Utilities/FileUtilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <utility>

#include "OSLayer/XnLog.h"
#include "OSLayer/XnOS.h"
#include "QuorLibrary/Utilities/FatalError.h"

namespace {

// Room for the path getcwd writes, its terminating NUL included.
const size_t kWorkingDirectoryBufferSize = 1024;
// Bytes fetched by one read in RegularFileBuffer::underflow.
const size_t kRegularFileBufferSize = 65536;

// Both separators are accepted, so "a\b/c" splits before "c".
std::string::size_type FindLastSeparator(const std::string& path) {
    return path.find_last_of("/\\");
}

// Formats the pattern with n the way "%d" formatting would, without handing
// a caller's text to printf: "%d" becomes n, "%%" becomes "%", and any other
// "%" stays as it is. hasNumber tells whether the pattern held a "%d".
std::string FormatCounter(const std::string& pattern, long long n, bool* hasNumber) {
    // Example: pattern "run%%_%d", n 3 gives "run%_3" with hasNumber true; a "%" as the last
    // character is copied, since it has no next character to pair with.
    std::string result;
    *hasNumber = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == 'd') {
                result += std::to_string(n);
                *hasNumber = true;
                ++i;
                continue;
            }
            if (pattern[i + 1] == '%') {
                result += '%';
                ++i;
                continue;
            }
        }
        result += pattern[i];
    }
    return result;
}

// The counter starts at 1 and the first name that exists rejects is returned. For "log%d.txt" with
// log1.txt present, log1.txt is tried, then log2.txt is returned. The loop has no upper bound.
template <typename Exists>
std::string GetUniqueName(const std::string& pattern, Exists exists) {
    bool hasNumber = false;
    // The text formatted with 0 is thrown away; the call only reports whether "%d" is present.
    FormatCounter(pattern, 0, &hasNumber);
    if (!hasNumber) {
        // The pattern comes back as given, so a "%%" in it is not reduced to "%".
        return pattern;
    }
    for (long long n = 1;; ++n) {
        std::string candidate = FormatCounter(pattern, n, &hasNumber);
        if (!exists(candidate)) {
            return candidate;
        }
    }
}

// Creates every component of the path in turn, as "mkdir -p" does, but
// without a shell: blanks and shell characters in the path stay literal.
bool MakeDirectoryTree(const std::string& path) {
    // Each prefix ending just before a "/", and the whole path, is created in turn. Starting at 1
    // means a leading "/" never yields the empty prefix. For "/a/b" the calls are mkdir("/a"),
    // then mkdir("/a/b").
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') {
            continue;
        }
        std::string prefix = path.substr(0, i);
        // A doubled or trailing "/" would repeat the prefix already made, so it is skipped.
        if (prefix.back() == '/') {
            continue;
        }
        // EEXIST is accepted even when the existing entry is a file; CreateDirectoryIfNecessary
        // checks IsDirectory afterwards to catch that. The mode is reduced by the process umask.
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

// Identifies a directory by device and inode, so the same directory reached through different
// names compares equal.
struct DirectoryId {
    dev_t device;
    ino_t inode;
    // Orders by device first, then inode, as std::set needs.
    bool operator<(const DirectoryId& other) const {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};

// stat follows links, so a linked directory gets the identity of its target.
bool GetDirectoryId(const std::string& path, DirectoryId* id) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    id->device = info.st_dev;
    id->inode = info.st_ino;
    return true;
}

// ancestors holds the directories on the way down to dir: a directory link
// that leads back to one of them would otherwise recurse without end.
std::vector<std::string> FindFilesBelow(const std::string& dir, const std::string& pattern, int32_t depth,
                                        std::set<DirectoryId>& ancestors) {
    std::vector<std::string> result;
    // The pattern is matched inside dir, and only regular files are kept, so matching directories
    // are not reported.
    for (const std::string& name : GetFileList(dir + "/" + pattern, false)) {
        if (IsRegularFile(dir + "/" + name)) {
            result.push_back(name);
        }
    }
    // A depth of -1 never runs out. Depth 1 searches dir and its direct subdirectories, which are
    // called with 0 and list only their own files.
    if (depth > 0 || depth == -1) {
        const int32_t nextDepth = depth == -1 ? -1 : depth - 1;
        for (const std::string& sub : GetSubdirectories(dir, false)) {
            const std::string subPath = dir + "/" + sub;
            DirectoryId id;
            // A subdirectory that cannot be stat'ed is skipped, as is one already on the current
            // path down.
            if (!GetDirectoryId(subPath, &id) || ancestors.count(id) != 0) {
                continue;
            }
            // Only the current chain is tracked: the id is removed after the subtree is searched.
            // A directory reached by two separate links is therefore searched, and listed, twice.
            ancestors.insert(id);
            for (const std::string& file : FindFilesBelow(subPath, pattern, nextDepth, ancestors)) {
                // The subdirectory's name is prefixed at each level, so each path comes back
                // relative to the top dir.
                result.push_back(sub + "/" + file);
            }
            ancestors.erase(id);
        }
    }
    return result;
}

// Modification time in nanoseconds; files that cannot be queried count as oldest.
long long ModificationTime(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return -1;
    }
    // st_mtim gives seconds and nanoseconds. Example: 12 s and 5 ns give 12000000005.
    return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

}  // namespace

bool IsRegularFile(const std::string& path) {
    XnBool exists = FALSE;
    XnBool isDirectory = FALSE;
    // A path is reported regular only when both xnOS queries succeed and the path exists but is
    // not a directory.
    if (xnOSDoesFileExist(path.c_str(), &exists) != XN_STATUS_OK ||
        xnOSDoesDirectoryExist(path.c_str(), &isDirectory) != XN_STATUS_OK) {
        return false;
    }
    return exists && !isDirectory;
}

bool IsDirectory(const std::string& path) {
    XnBool isDirectory = FALSE;
    return xnOSDoesDirectoryExist(path.c_str(), &isDirectory) == XN_STATUS_OK && isDirectory;
}

bool DirectoryExists(const std::string& path) {
    return IsDirectory(path);
}

bool FileExists(const std::string& path) {
    // Without waiting: a FIFO opens at once, where a stream would wait for
    // a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A path that exists but cannot be read, for example for lack of permission, counts as absent
    // here.
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

bool IsFileExists(const std::string& path) {
    return FileExists(path);
}

int32_t FileLength(std::istream& stream) {
    if (!stream.good()) {
        return 0;
    }
    // The end's offset is returned whatever the current position is, and the position is put back,
    // so reading can resume where it was.
    const std::istream::pos_type position = stream.tellg();
    stream.seekg(0, std::ios::end);
    const std::istream::pos_type end = stream.tellg();
    stream.seekg(position);
    return static_cast<int32_t>(static_cast<std::streamoff>(end));
}

int32_t FileLength(const std::string& path) {
    std::string reason;
    // A FIFO or device is refused here and counts as length 0, instead of a size being taken from
    // the path.
    const int fd = OpenRegularFile(path, reason);
    if (fd < 0) {
        return 0;
    }
    struct stat info;
    // fstat is asked about the opened descriptor, so the size is that of the file actually opened.
    const int32_t length = fstat(fd, &info) == 0 ? static_cast<int32_t>(info.st_size) : 0;
    close(fd);
    return length;
}

int32_t CompareFileLengths(std::istream& a, std::istream& b) {
    const int32_t lengthA = FileLength(a);
    const int32_t lengthB = FileLength(b);
    if (lengthA < lengthB) {
        return -1;
    }
    return lengthA > lengthB ? 1 : 0;
}

int32_t CompareFileLengths(const std::string& a, const std::string& b) {
    // Each file is opened here and again by FileLength.
    if (!IsReadableRegularFile(a) || !IsReadableRegularFile(b)) {
        return -1;
    }
    const int32_t lengthA = FileLength(a);
    const int32_t lengthB = FileLength(b);
    return lengthA < lengthB ? -1 : lengthA > lengthB ? 1 : 0;
}

int32_t CompareFileTimes(const std::string& /*a*/, const std::string& /*b*/) {
    return 0;
}

bool CompareFileTimeHelper(const std::string& /*a*/, const std::string& /*b*/) {
    return false;
}

bool FilesAreIdentical(const std::string& a, const std::string& b) {
    RegularFileBuffer bufferA;
    RegularFileBuffer bufferB;
    std::string reason;
    if (!bufferA.Open(a, reason) || !bufferB.Open(b, reason)) {
        return false;
    }
    // Files of different lengths differ at the first end.
    std::istream streamA(&bufferA);
    std::istream streamB(&bufferB);
    std::istreambuf_iterator<char> itA(streamA), itB(streamB), end;
    bool identical = true;
    for (; itA != end; ++itA, ++itB) {
        if (itB == end || *itA != *itB) {
            identical = false;
            break;
        }
    }
    identical = identical && itB == end;
    // Read errors are checked only after the loop because a failed read ends a stream like the end
    // of the file; without this check, two files that both fail at the same offset would compare
    // identical.
    for (const auto* file : {&bufferA, &bufferB}) {
        if (file->ReadFailed()) {
            xnLogError(XN_LOG_MASK_ALL, "File %s %s: not compared", (file == &bufferA ? a : b).c_str(),
                       file->ReadError().c_str());
            return false;
        }
    }
    return identical;
}

int OpenRegularFile(const std::string& path, std::string& reason) {
    // O_NONBLOCK keeps the open from waiting for a FIFO writer. Reads from a regular file do not
    // depend on that flag.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::string("cannot be opened: ") + std::strerror(errno);
        return -1;
    }
    struct stat info;
    // The type is checked with fstat on the open descriptor rather than on the path, so what is
    // checked is what will be read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        reason = "is not a regular file";
        return -1;
    }
    return fd;
}

bool IsReadableRegularFile(const std::string& path) {
    std::string reason;
    const int fd = OpenRegularFile(path, reason);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

bool IsRegularFileOrAbsent(const std::string& path, std::string& reason) {
    struct stat info;
    // stat follows links; ENOENT (nothing there yet) allows writing, while any other failure, such
    // as a permission error, refuses.
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        reason = std::string("cannot be examined: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = "is not a regular file";
        return false;
    }
    return true;
}

bool MayWriteOutputFile(const std::string& path) {
    std::string reason;
    if (!IsRegularFileOrAbsent(path, reason)) {
        xnLogError(XN_LOG_MASK_ALL, "Output file %s %s: nothing is written to it", path.c_str(), reason.c_str());
        return false;
    }
    return true;
}

bool OpenOutputFile(std::ofstream& out, const std::string& path, std::ios::openmode mode) {
    if (!MayWriteOutputFile(path)) {
        // Setting failbit makes a caller that only tests the stream see the same failure as a
        // failed open.
        out.setstate(std::ios::failbit);
        return false;
    }
    out.open(path, mode);
    return out.is_open();
}

// m_fd -1 marks the buffer as closed; m_readError 0 means no read has failed.
RegularFileBuffer::RegularFileBuffer() : m_fd(-1), m_readError(0) {}

RegularFileBuffer::~RegularFileBuffer() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool RegularFileBuffer::Open(const std::string& path, std::string& reason, bool lockShared) {
    // A buffer opened again first lets go of its previous file and lock.
    if (m_fd >= 0) {
        close(m_fd);
    }
    // Emptying the get area drops bytes still buffered from the previous file, so they cannot be
    // read as part of the new one.
    setg(nullptr, nullptr, nullptr);
    m_readError = 0;
    m_fd = OpenRegularFile(path, reason);
    // The lock is asked for only after OpenRegularFile succeeded. A refused lock closes the
    // descriptor again, so Open returns false and leaves nothing open.
    if (m_fd >= 0 && lockShared && !xnOSLockFile(m_fd, FALSE, XN_OS_FILE_LOCK_WAIT_MS)) {
        close(m_fd);
        m_fd = -1;
        reason = "is locked exclusively, by a write in place or another program, for more than " +
                 std::to_string(XN_OS_FILE_LOCK_WAIT_MS / 1000) + " s";
    }
    return m_fd >= 0;
}

std::string RegularFileBuffer::ReadError() const {
    // An empty text while no read has failed.
    return m_readError != 0 ? std::string("cannot be read: ") + std::strerror(m_readError) : std::string();
}

RegularFileBuffer::int_type RegularFileBuffer::underflow() {
    // The streambuf calls this when its get area is used up; the check covers a call made while
    // bytes remain.
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    // After a failed read nothing more is read: bytes after a gap would
    // join those before it.
    if (m_fd < 0 || m_readError != 0) {
        return traits_type::eof();
    }
    // The resize allocates only on the first fill, since the size stays the same afterwards.
    m_data.resize(kRegularFileBufferSize);
    for (;;) {
        const ssize_t n = read(m_fd, m_data.data(), m_data.size());
        // A read broken off by a signal is retried instead of counting as an error.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            m_readError = errno;
        }
        // 0 is the true end of the file; a negative result was recorded just above and also ends
        // the input.
        if (n <= 0) {
            return traits_type::eof();
        }
        // The get area covers just the n bytes read, so a short read is never padded out.
        setg(m_data.data(), m_data.data(), m_data.data() + n);
        return traits_type::to_int_type(*gptr());
    }
}

void MyCopyFile(const std::string& /*source*/, const std::string& /*target*/, bool /*overwrite*/) {
    // File and line 11: part of the message's text (see FatalError.h).
    NotImplemented("MyCopyFile", "QuorLibrary/Utilities/FileUtilities", 11);
}

std::string GetUniqueFilename(const std::string& pattern) {
    // Existence is judged by FileExists, so a name counts as taken only when it can be opened for
    // reading.
    return GetUniqueName(pattern, [](const std::string& path) { return FileExists(path); });
}

std::string GetUniqueDirectoryName(const std::string& pattern) {
    // Only an existing directory makes a name taken here.
    return GetUniqueName(pattern, [](const std::string& path) { return IsDirectory(path); });
}

std::string GetCurrentWorkingDirectory() {
    char buffer[kWorkingDirectoryBufferSize];
    if (getcwd(buffer, sizeof(buffer)) == nullptr) {
        std::cerr << "ERROR: GetCurrentWorkingDirectory (getcwd) failed due to small buffer" << std::endl;
        return std::string();
    }
    return std::string(buffer);
}

void ChangeDirectory(const std::string& path) {
    if (chdir(path.c_str()) != 0) {
        std::cerr << "ERROR: ChangeDirectory to " << path << " failed!" << std::endl;
    }
}

bool CreateDirectoryIfNecessary(const std::string& path, bool exitOnFailure) {
    // An empty path and an existing directory both count as success without creating anything.
    if (path.empty() || IsDirectory(path)) {
        return true;
    }
    // The line names the equivalent command so that logs stay comparable.
    std::cout << "Attempting to create directory using commandline 'mkdir -p " << path << "'" << std::endl;
    // The IsDirectory check catches a file already standing at the path, which MakeDirectoryTree
    // accepts through EEXIST.
    if (MakeDirectoryTree(path) && IsDirectory(path)) {
        std::cout << "Success" << std::endl;
        return true;
    }
    std::cout << "Creating directory, Failed!" << std::endl;
    if (!exitOnFailure) {
        return false;
    }
    std::cout << "Exiting." << std::endl;
    DebuggableExit(1);
}

std::vector<std::string> GetFileList(const std::string& pattern, bool withDirectory) {
    std::vector<std::string> result;
    // Count first so that the listing is never cut short; retry when files
    // appear between counting and listing.
    for (int attempt = 0; attempt < 4; ++attempt) {
        XnInt32 count = 0;
        // A failed count and an empty match both give an empty list.
        if (xnOSCountFiles(pattern.c_str(), &count) != XN_STATUS_OK || count <= 0) {
            return result;
        }
        // One slot more than counted: if that slot is filled as well, files appeared after
        // counting. Example: count 5 gives 6 slots; 6 names found means a retry.
        const XnUInt32 slots = static_cast<XnUInt32>(count) + 1;
        std::unique_ptr<XnChar[][XN_FILE_MAX_PATH]> names(new XnChar[slots][XN_FILE_MAX_PATH]());
        XnUInt32 found = 0;
        if (xnOSGetFileList(pattern.c_str(), nullptr, names.get(), slots, &found) != XN_STATUS_OK) {
            return result;
        }
        // The fourth attempt takes what fits instead of retrying again.
        if (found >= slots && attempt < 3) {
            continue;
        }
        std::string directory;
        if (withDirectory) {
            const std::string::size_type separator = FindLastSeparator(pattern);
            if (separator != std::string::npos) {
                directory = pattern.substr(0, separator + 1) + "/";
            }
        }
        // Slots were zero-filled, so a slot left unwritten holds an empty name and is skipped.
        for (XnUInt32 i = 0; i < found && i < slots; ++i) {
            if (names[i][0] != '\0') {
                result.push_back(directory + names[i]);
            }
        }
        return result;
    }
    return result;
}

std::vector<std::string> GetRecordingsFromDirectory(const std::string& dir) {
    std::vector<std::string> recordings;
    GetRecordingsFromDirectory(dir, recordings);
    return recordings;
}

void GetRecordingsFromDirectory(const std::string& dir, std::vector<std::string>& recordings) {
    // Appends to whatever recordings already holds: all .oni files, then all .xns files.
    for (const char* pattern : {"/*.oni", "/*.xns"}) {
        std::vector<std::string> files = GetFileList(dir + pattern, true);
        recordings.insert(recordings.end(), files.begin(), files.end());
    }
}

std::vector<std::string> GetLinesFromFile(const std::string& path) {
    std::vector<std::string> lines;
    RegularFileBuffer buffer;
    std::string reason;
    if (!buffer.Open(path, reason)) {
        return lines;
    }
    std::istream stream(&buffer);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    // A read error drops every line read so far, so a caller never gets a list cut short without
    // knowing.
    if (buffer.ReadFailed()) {
        xnLogError(XN_LOG_MASK_ALL, "File %s %s: no line is taken", path.c_str(), buffer.ReadError().c_str());
        lines.clear();
    }
    return lines;
}

std::vector<std::string> GetSubdirectories(const std::string& dir, bool fullPaths) {
    std::vector<std::string> result;
    for (const std::string& name : GetFileList(dir + "/*", false)) {
        // The listing returns the "." and ".." entries as well; without this skip they would be
        // reported as subdirectories.
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = dir + "/" + name;
        if (IsDirectory(path)) {
            result.push_back(fullPaths ? path : name);
        }
    }
    return result;
}

std::vector<std::string> FindFiles(const std::string& dir, const std::string& pattern, int32_t depth,
                                   bool fullPaths) {
    std::set<DirectoryId> ancestors;
    DirectoryId id;
    // The root's identity is recorded first, so a link inside leading back to dir is not followed.
    if (GetDirectoryId(dir, &id)) {
        ancestors.insert(id);
    }
    std::vector<std::string> result = FindFilesBelow(dir, pattern, depth, ancestors);
    if (fullPaths) {
        for (std::string& file : result) {
            // Prefixing after the search keeps the recursion working on relative names.
            file = dir + "/" + file;
        }
    }
    return result;
}

void SortFilesByTime(std::vector<std::string>& files, bool ascending) {
    std::vector<std::pair<long long, std::string>> timed;
    timed.reserve(files.size());
    for (std::string& file : files) {
        // Each name is moved into a pair with its time, so the time is queried once per file
        // rather than once per comparison.
        timed.emplace_back(ModificationTime(file), std::move(file));
    }
    // The stable sort keeps equal times in their input order. Example: a, b and c at times 30, 10
    // and 10 give b, c, a.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const std::pair<long long, std::string>& a, const std::pair<long long, std::string>& b) {
                         return a.first < b.first;
                     });
    for (size_t i = 0; i < timed.size(); ++i) {
        files[i] = std::move(timed[i].second);
    }
    if (!ascending) {
        // Descending order reverses the whole list, ties included: the example above becomes a, c,
        // b.
        std::reverse(files.begin(), files.end());
    }
}

std::string GetParentDirectory(const std::string& path) {
    const std::string::size_type separator = FindLastSeparator(path);
    if (separator == std::string::npos) {
        return std::string();
    }
    // The separator is kept: "dir/file.txt" gives "dir/".
    return path.substr(0, separator + 1);
}

std::string GetBasename(const std::string& path) {
    const std::string::size_type dot = path.rfind('.');
    if (dot == std::string::npos) {
        return path;
    }
    const std::string::size_type separator = FindLastSeparator(path);
    // A dot that comes before the last separator belongs to a directory name, so "v1.2/file" stays
    // whole.
    if (separator != std::string::npos && separator > dot) {
        return path;
    }
    // Only the last extension is removed: "a/b.tar.gz" gives "a/b.tar".
    return path.substr(0, dot);
}
