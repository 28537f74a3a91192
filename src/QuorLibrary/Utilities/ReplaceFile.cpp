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

// `bytes` written over the file at `path`, opened (or created) as a stream
// would open it; false with the reason, and with `touched` when the file was
// changed before the failure.
bool WriteInPlace(const std::string& path, const std::string& bytes, std::string& reason, bool& touched) {
    touched = false;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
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
    // Written over from the start and cut to length after: a write that
    // fails part way needs no more room than the earlier file had.
    int error = 0;
    for (size_t done = 0; done < bytes.size() && error == 0;) {
        const ssize_t put = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) error = put < 0 ? errno : EIO;
        else done += static_cast<size_t>(put);
        touched = touched || put > 0;
    }
    if (error == 0 && ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) error = errno;
    touched = touched || (error == 0 && static_cast<size_t>(info.st_size) != bytes.size());
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) reason = std::strerror(error);
    return error == 0;
}

}  // namespace

FileReplacementResult ReplaceFile(const std::string& path, const std::string& bytes) {
    FileReplacementResult result;
    if (!MayWriteOutputFile(path)) {
        result.error = "is no regular file to write";
        return result;
    }
    const std::string target = FollowLinks(path);
    result.stale = RemoveStaleTemporaries(target);
    FileReplacement file(target);
    if (file.Ready()) {
        result.replaced = file.Write(bytes.data(), bytes.size()) && file.Commit();
        if (!result.replaced) result.error = "its temporary " + file.Error();
        return result;
    }
    // Where a stream could write the file, so may this: callers wrote files
    // in folders they may not add to long before the temporaries.
    std::string reason;
    bool touched = false;
    result.replaced = WriteInPlace(target, bytes, reason, touched);
    result.earlierKept = result.replaced || !touched;
    if (result.replaced) {
        xnLogWarning(XN_LOG_MASK_ALL,
                     "%s is written in place, not atomically (a write cut short would leave it cut): its temporary %s",
                     path.c_str(), file.Error().c_str());
    } else {
        result.error = "its temporary " + file.Error() + ", nor can it be written in place: " + reason;
    }
    return result;
}
