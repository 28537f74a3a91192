#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "OSLayer/XnLog.h"
#include "OSLayer/XnOS.h"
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

// How often a write in place opens the file again when the name no longer
// leads to the file it locked (another writer removed it or renamed another
// over it meanwhile).
const int kMostOpens = 8;

// The file at `path` opened for writing, as a stream would open it (created
// where missing), and locked exclusively (xnOSLockFile): `fd`, and whether
// this write made the file (`created`); false with the reason when it can't
// be. Once locked, the name must still lead to the locked file, and a file
// another writer made meanwhile and wrote to is not this write's.
bool OpenLocked(const std::string& path, int& fd, bool& created, std::string& reason) {
    for (int attempt = 0; attempt < kMostOpens; ++attempt) {
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        created = false;
        if (fd < 0 && errno == ENOENT) {
            fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
            created = fd >= 0;
            if (fd < 0 && errno == EEXIST) continue;
        }
        if (fd < 0) {
            reason = std::strerror(errno);
            return false;
        }
        struct stat held {}, named {};
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(fd);
            reason = "it is no regular file";
            return false;
        }
        if (!xnOSLockFile(fd, TRUE, XN_OS_FILE_LOCK_WAIT_MS)) {
            close(fd);
            // flock's locks belong to open files: a holder in this process
            // (another thread's write or load) looks like any other.
            reason = "it is locked through another open of it, in this process or another, for more than " +
                     std::to_string(XN_OS_FILE_LOCK_WAIT_MS / 1000) + " s";
            return false;
        }
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            created = created && held.st_size == 0;
            return true;
        }
        close(fd);
    }
    reason = "its name is taken by other files again and again";
    return false;
}

// Whether the file system of `fd` plainly lacks the room for `size` bytes
// of the file (`held` as it is): more blocks needed than all that are free,
// even if every block the file takes now were one of them. A reservation
// of them could only be refused, and what a refused one got is given back
// by a cut (below), which may take away what another process appends
// meanwhile; where nothing can be reserved, the write could only fail part
// way: such room is not asked for. A file system that tells no blocks is
// not judged.
bool PlainlyShort(int fd, const struct stat& held, off_t size) {
    struct statvfs room {};
    if (fstatvfs(fd, &room) != 0 || room.f_frsize == 0 || room.f_blocks == 0) return false;
    const unsigned long long block = room.f_frsize;
    const unsigned long long needed = (static_cast<unsigned long long>(size) + block - 1) / block;
    const unsigned long long taken = (static_cast<unsigned long long>(held.st_blocks) * 512 + block - 1) / block;
    return needed > taken && needed - taken > room.f_bfree;
}

// Room for `size` bytes of the file held before anything of it changes
// (the file's size as it was): 0 once held or where the file system can't
// hold room ahead, or the error number (a full disk, a quota). A refused
// reservation gives back what it got: ext4 keeps the blocks it took past
// the file's end until the file is next written, so that a full disk
// stays full after a save it refused. Only a cut to the file's own size
// frees them there (a hole punched past the end frees nothing), and
// another process may append to the file meanwhile without its lock: the
// cut is to the size read just before it, never to the size before the
// reservation, which would take those appends away; one that falls
// between the read and the cut is lost all the same, which no call of a
// process outside the file system can rule out. The modification time
// that the reservation and the cut set is put back where the process may
// (the file's owner, or root) and nothing changed the size meanwhile: the
// time of such a change is not taken back.
int ReserveRoom(int fd, off_t size) {
    if (size == 0) return 0;
    struct stat held {};
    const bool known = fstat(fd, &held) == 0;
    if (known && PlainlyShort(fd, held, size)) return ENOSPC;
    int result = 0;
    do {
        result = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size);
    } while (result != 0 && errno == EINTR);
    if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return 0;
    const int error = errno;
    struct stat now {};
    if (fstat(fd, &now) == 0 && ftruncate(fd, now.st_size) == 0 && known && now.st_size == held.st_size) {
        const timespec times[2] = {{0, UTIME_OMIT}, held.st_mtim};
        futimens(fd, times);
    }
    return error;
}

// `bytes` written over the file at `path`, opened (or created) as a stream
// would open it; `holds` tells what the file holds after, and a failure
// gives its reason. The file's exclusive lock is held from the open to the
// last flush, so that readers (which hold it shared) and other writes in
// place wait for it. The room for the new bytes is held first, where the
// file system can: a full disk or a quota then refuses the write with the
// file as it was. Its first byte is made zero, and flushed, before
// anything else changes, and written last: a write cut short at any point,
// the process killed included, leaves a file no reader takes (or the
// earlier one whole, or the new one), never a mix of new and earlier bytes
// that reads as whole. Written over from the start and cut to length after.
bool WriteInPlace(const std::string& path, const std::string& bytes, Holds& holds, std::string& reason) {
    holds = Holds::kEarlier;
    int fd = -1;
    bool created = false;
    if (!OpenLocked(path, fd, created, reason)) return false;
    const char unfinished = '\0';
    const off_t size = static_cast<off_t>(bytes.size());
    int error = ReserveRoom(fd, size);
    if (error == 0) error = WriteAt(fd, &unfinished, 1, 0);
    if (error == 0) holds = Holds::kUnfinished;
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (error == 0 && size > 1) error = WriteAt(fd, bytes.data() + 1, bytes.size() - 1, 1);
    if (error == 0 && ftruncate(fd, size) != 0) error = errno;
    if (error == 0 && size > 0 && fsync(fd) != 0) error = errno;
    if (error == 0 && size > 0) error = WriteAt(fd, bytes.data(), 1, 0);
    if (error == 0) holds = Holds::kUnflushed;
    if (error == 0 && fsync(fd) != 0) error = errno;
    // A file this write made goes again, while still locked: the name is
    // left as it was.
    if (error != 0 && created && unlink(path.c_str()) == 0) holds = Holds::kEarlier;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0) holds = Holds::kNew;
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
