#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "OSLayer/XnLog.h"
#include "QuorLibrary/Utilities/FileReplacement.h"
#include "QuorLibrary/Utilities/FileUtilities.h"

namespace {

// The kernel's own bound on links followed in one lookup.
const int kMostLinks = 40;

// The name `path` leads to once the symbolic links in its place are
// followed, as an open would follow them: a link whose file is missing
// leads to the name where the open would create it.
std::string FollowLinks(const std::string& path) {
    std::string target = path;
    std::string link(4096, '\0');
    for (int hop = 0; hop < kMostLinks; ++hop) {
        const ssize_t length = readlink(target.c_str(), &link[0], link.size());
        if (length <= 0 || static_cast<size_t>(length) >= link.size()) break;
        const std::string to(link, 0, static_cast<size_t>(length));
        const size_t slash = target.rfind('/');
        target = to[0] == '/' || slash == std::string::npos ? to : target.substr(0, slash + 1) + to;
    }
    return target;
}

using Holds = FileReplacementResult::Holds;

// Whether `file` failed where the folder or the name refuses what a plain
// open for writing allows: a temporary beside the file (a folder the process
// may not write, or on a read-only file system where the file is mounted on
// its own; a name too long for the temporary's longer one), or its rename
// over the file (a folder others may add to but not replace in; a file
// mounted on its own). A full disk, a quota or an I/O error is no such
// refusal: a write in place would fail the same way, part way.
bool RefusesTemporaries(const FileReplacement& file) {
    const int error = file.ErrorNumber();
    switch (file.FailedStep()) {
        case FileReplacement::Step::kCreate:
            return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG;
        case FileReplacement::Step::kRename:
            return error == EPERM || error == EBUSY || error == EXDEV;
        default:
            return false;
    }
}

// All of `size` bytes written at `offset`; the error number, or 0.
int WriteAt(int fd, const char* data, size_t size, off_t offset) {
    for (size_t done = 0; done < size;) {
        const ssize_t put = pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return put < 0 ? errno : EIO;
        done += static_cast<size_t>(put);
    }
    return 0;
}

// `bytes` written over the file at `path`, opened (or created) as a stream
// would open it; `holds` tells what the file holds after, and a failure
// gives its reason. Its first byte is made zero, and flushed, before
// anything else changes, and written last: a write cut short at any point,
// the process killed included, leaves a file no reader takes (or the
// earlier one whole, or the new one), never a mix of new and earlier bytes
// that reads as whole. Written over from the start and cut to length after:
// it needs no more room than the earlier file had.
bool WriteInPlace(const std::string& path, const std::string& bytes, Holds& holds, std::string& reason) {
    holds = Holds::kEarlier;
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
        created = fd >= 0;
    }
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        reason = "it is no regular file";
        return false;
    }
    const char unfinished = '\0';
    const off_t size = static_cast<off_t>(bytes.size());
    int error = WriteAt(fd, &unfinished, 1, 0);
    if (error == 0) holds = Holds::kUnfinished;
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (error == 0 && size > 1) error = WriteAt(fd, bytes.data() + 1, bytes.size() - 1, 1);
    if (error == 0 && ftruncate(fd, size) != 0) error = errno;
    if (error == 0 && size > 0 && fsync(fd) != 0) error = errno;
    if (error == 0 && size > 0) error = WriteAt(fd, bytes.data(), 1, 0);
    if (error == 0) holds = Holds::kUnflushed;
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0) holds = Holds::kNew;
    // A file this write made goes again: the name is left as it was.
    if (error != 0 && created && unlink(path.c_str()) == 0) holds = Holds::kEarlier;
    if (error != 0) reason = std::strerror(error);
    return error == 0;
}

}  // namespace

const char* DescribeFile(Holds holds) {
    switch (holds) {
        case Holds::kEarlier: return "the file is left as it was";
        case Holds::kNew: return "the file holds the new bytes";
        case Holds::kUnfinished: return "the file is left unfinished, which no reader takes";
        case Holds::kUnflushed: return "the file holds the new bytes, not flushed to disk";
    }
    return "";
}

FileReplacementResult ReplaceFile(const std::string& path, const std::string& bytes) {
    FileReplacementResult result;
    if (!MayWriteOutputFile(path)) {
        result.error = "is no regular file to write";
        return result;
    }
    const std::string target = FollowLinks(path);
    result.stale = RemoveStaleTemporaries(target);
    std::string temporaryError;
    bool inPlace = false;
    {
        FileReplacement file(target);
        if (file.Ready() && file.Write(bytes.data(), bytes.size()) && file.Commit()) {
            result.replaced = true;
            result.holds = Holds::kNew;
            return result;
        }
        temporaryError = "its temporary " + file.Error();
        inPlace = RefusesTemporaries(file);
    }
    if (!inPlace) {
        result.error = temporaryError;
        return result;
    }
    // Where a stream could write the file, so may this: callers wrote files
    // in folders they may not add to long before the temporaries.
    std::string reason;
    result.replaced = WriteInPlace(target, bytes, result.holds, reason);
    if (result.replaced) {
        xnLogWarning(XN_LOG_MASK_ALL,
                     "%s is written in place, not atomically (a write cut short leaves it unfinished): %s",
                     path.c_str(), temporaryError.c_str());
    } else {
        result.error = temporaryError + ", nor can it be written in place: " + reason;
    }
    return result;
}
