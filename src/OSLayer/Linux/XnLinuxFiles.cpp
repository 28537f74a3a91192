/*
 * Implements the xnOS file layer on Linux over POSIX descriptors: opening, reading, writing,
 * seeking, locking and truncating files, loading and saving whole files, and querying files,
 * directories and paths. Reads and writes loop over short transfers and EINTR, so a call moves the
 * whole buffer or stops at end of file or on an error. Whole-file loads go through
 * OpenRegularForReading, which refuses anything but a regular file and waits for a shared lock
 * before it takes the size. xnOSLoadTextFile adds a zero-byte check to xnOSLoadWholeFile. Every
 * entry point reports an XnStatus, and a closed handle is set back to XN_INVALID_FILE_HANDLE.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <glob.h>
#include <libgen.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "OSLayer/XnLog.h"
#include "OSLayer/XnOS.h"

namespace {

// The log mask used by xnLogWrite in xnOSGetFullPathName.
const XnChar kMask[] = "xnOS";

// Read alone, or no mode at all, opens read-only; write alone gives O_WRONLY|O_CREAT, and both
// give O_RDWR|O_CREAT. For example, WRITE|TRUNCATE yields O_CLOEXEC|O_WRONLY|O_CREAT|O_TRUNC.
// O_CLOEXEC keeps the descriptor out of programs started by exec.
int ToPosixFlags(XnUInt32 nFlags) {
    const bool bRead = (nFlags & XN_OS_FILE_READ) != 0;
    const bool bWrite = (nFlags & XN_OS_FILE_WRITE) != 0;
    int flags = O_CLOEXEC;
    if (bRead && bWrite) {
        flags |= O_RDWR | O_CREAT;
    } else if (bWrite) {
        flags |= O_WRONLY | O_CREAT;
    } else {
        flags |= O_RDONLY;
    }
    if (nFlags & XN_OS_FILE_CREATE_NEW_ONLY) {
        // O_EXCL makes open fail with EEXIST when the file is already there, which xnOSOpenFile
        // maps to ALREDY_EXISTS.
        flags |= O_CREAT | O_EXCL;
    }
    if (nFlags & XN_OS_FILE_TRUNCATE) {
        flags |= O_TRUNC;
    }
    if (nFlags & XN_OS_FILE_APPEND) {
        flags |= O_APPEND;
    }
    // O_SYNC is added only when writing is requested; a read-only open ignores the write-through
    // flag.
    if (bWrite && (nFlags & XN_OS_FILE_WRITE_THROUGH)) {
        flags |= O_SYNC;
    }
    return flags;
}

int ToWhence(XnOSSeekType origin) {
    switch (origin) {
        case XN_OS_SEEK_SET: return SEEK_SET;
        case XN_OS_SEEK_CUR: return SEEK_CUR;
        case XN_OS_SEEK_END: return SEEK_END;
    }
    // An unknown seek type yields -1, which xnOSSeekFile64 turns into
    // XN_STATUS_OS_INVALID_SEEK_TYPE.
    return -1;
}

// On a write failure the file is still closed, but WRITE_FAILED is returned whatever the close
// gives; after a full write, the close status is the result, so a failing close is reported.
XnStatus WriteWholeFile(const XnChar* cpFileName, const void* pBuffer, XnUInt32 nBufferSize, XnUInt32 nFlags) {
    if (cpFileName == nullptr || pBuffer == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    XN_FILE_HANDLE hFile = XN_INVALID_FILE_HANDLE;
    XnStatus rc = xnOSOpenFile(cpFileName, nFlags, &hFile);
    if (rc != XN_STATUS_OK) {
        return rc;
    }
    rc = xnOSWriteFile(hFile, pBuffer, nBufferSize);
    if (rc != XN_STATUS_OK) {
        xnOSCloseFile(&hFile);
        return XN_STATUS_OS_FILE_WRITE_FAILED;
    }
    return xnOSCloseFile(&hFile);
}

// The file opened for reading and its size, from the descriptor. Only a
// regular file holds the bytes its size promises: a FIFO would wait for its
// writer, a device give anything. With `bLog`, a refusal other than a
// missing file is logged with its reason: a caller's failure alone reads as
// a setting that is not there.
XnStatus OpenRegularForReading(const XnChar* cpFileName, XN_FILE_HANDLE* phFile, XnUInt64* pnSize, bool bLog) {
    XnStatus rc = xnOSOpenFile(cpFileName, XN_OS_FILE_READ, phFile);
    if (rc != XN_STATUS_OK) {
        if (bLog && rc != XN_STATUS_OS_FILE_NOT_FOUND) {
            xnLogError(XN_LOG_MASK_ALL, "%s cannot be opened: %s", cpFileName, strerror(errno));
        }
        return rc;
    }
    struct stat info;
    // fstat on the descriptor checks the very file that was opened, not whatever the path names by
    // now.
    if (fstat(*phFile, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (bLog) {
            xnLogError(XN_LOG_MASK_ALL, "%s is not a regular file: it is not read", cpFileName);
        }
        // On refusal the handle is closed here, so the caller has nothing to close.
        xnOSCloseFile(phFile);
        return XN_STATUS_OS_FILE_READ_FAILED;
    }
    // A write in place under way is waited for, and its size taken after.
    if (!xnOSLockFile(*phFile, FALSE, XN_OS_FILE_LOCK_WAIT_MS) || fstat(*phFile, &info) != 0) {
        if (bLog) {
            xnLogError(XN_LOG_MASK_ALL,
                       "%s is locked exclusively, by a write in place or another program, for more than %u s: it "
                       "is not read",
                       cpFileName, XN_OS_FILE_LOCK_WAIT_MS / 1000);
        }
        xnOSCloseFile(phFile);
        return XN_STATUS_OS_FILE_READ_FAILED;
    }
    *pnSize = (XnUInt64)info.st_size;
    // The size is read after the lock is taken, so it reflects a completed write in place.
    return XN_STATUS_OK;
}

// What basename gives, without a working copy of bounded length: the last
// component, trailing slashes ignored ("/" for a path of slashes only).
std::string LastComponent(const XnChar* strPath) {
    // Examples: "a/b//" trims to "a/b" and gives "b"; "///" trims to "/" and gives "/"; "name",
    // which has no slash, is returned whole.
    std::string path(strPath);
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const std::string::size_type nSlash = path.find_last_of('/');
    return nSlash == std::string::npos || path.size() == 1 ? path : path.substr(nSlash + 1);
}

}  // namespace

// The mode 0644 applies only when the open creates the file, and the process umask still narrows
// it.
XnStatus xnOSOpenFile(const XnChar* cpFileName, XnUInt32 nFlags, XN_FILE_HANDLE* pFile) {
    if (cpFileName == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    if (pFile == nullptr) {
        return XN_STATUS_NULL_OUTPUT_PTR;
    }
    // Opened without waiting, so that a FIFO in the file's place fails (no
    // reader) or opens at once instead of holding the caller; later reads
    // and writes block as usual.
    *pFile = open(cpFileName, ToPosixFlags(nFlags) | O_NONBLOCK, 0644);
    if (*pFile == -1) {
        // EEXIST maps to ALREDY_EXISTS only when exclusive creation was asked for; any other errno
        // gives OPEN_FAILED.
        if (errno == ENOENT) {
            return XN_STATUS_OS_FILE_NOT_FOUND;
        }
        if (errno == EEXIST && (nFlags & XN_OS_FILE_CREATE_NEW_ONLY)) {
            return XN_STATUS_OS_FILE_ALREDY_EXISTS;
        }
        return XN_STATUS_OS_FILE_OPEN_FAILED;
    }
    // Clearing O_NONBLOCK restores blocking transfers; if that fails, the descriptor is closed so
    // that no half-configured handle escapes.
    const int flags = fcntl(*pFile, F_GETFL);
    if (flags == -1 || fcntl(*pFile, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        close(*pFile);
        *pFile = XN_INVALID_FILE_HANDLE;
        return XN_STATUS_OS_FILE_OPEN_FAILED;
    }
    return XN_STATUS_OK;
}

// When close fails, *pFile is left unchanged and CLOSE_FAILED is returned.
XnStatus xnOSCloseFile(XN_FILE_HANDLE* pFile) {
    if (pFile == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    if (*pFile == XN_INVALID_FILE_HANDLE) {
        return XN_STATUS_OS_INVALID_FILE;
    }
    if (close(*pFile) != 0) {
        return XN_STATUS_OS_FILE_CLOSE_FAILED;
    }
    *pFile = XN_INVALID_FILE_HANDLE;
    return XN_STATUS_OK;
}

// Reads until the buffer is full or end of file, retrying on EINTR. On success *pnBufferSize holds
// the count read: asking 100 bytes of a 60-byte file gives OK and 60. After an error the count is
// not updated.
XnStatus xnOSReadFile(const XN_FILE_HANDLE File, void* pBuffer, XnUInt32* pnBufferSize) {
    if (pBuffer == nullptr || pnBufferSize == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    if (File == XN_INVALID_FILE_HANDLE) {
        return XN_STATUS_OS_INVALID_FILE;
    }
    XnUInt32 nRead = 0;
    while (nRead < *pnBufferSize) {
        ssize_t n = read(File, (XnUInt8*)pBuffer + nRead, *pnBufferSize - nRead);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return XN_STATUS_OS_FILE_READ_FAILED;
        }
        if (n == 0) {
            break;
        }
        nRead += (XnUInt32)n;
    }
    *pnBufferSize = nRead;
    return XN_STATUS_OK;
}

// Bytes written before a failure stay in the file. A write that returns 0 counts as a failure, so
// the loop cannot spin without progress.
XnStatus xnOSWriteFile(const XN_FILE_HANDLE File, const void* pBuffer, XnUInt32 nBufferSize) {
    if (pBuffer == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    if (File == XN_INVALID_FILE_HANDLE) {
        return XN_STATUS_OS_INVALID_FILE;
    }
    XnUInt32 nWritten = 0;
    while (nWritten < nBufferSize) {
        ssize_t n = write(File, (const XnUInt8*)pBuffer + nWritten, nBufferSize - nWritten);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return XN_STATUS_OS_FILE_WRITE_FAILED;
        }
        nWritten += (XnUInt32)n;
    }
    return XN_STATUS_OK;
}

XnStatus xnOSSeekFile(const XN_FILE_HANDLE File, const XnOSSeekType SeekType, const XnInt32 nOffset) {
    // The 32-bit offset is widened with its sign, so negative moves from CUR or END still work.
    return xnOSSeekFile64(File, SeekType, nOffset);
}

XnStatus xnOSSeekFile64(const XN_FILE_HANDLE File, const XnOSSeekType SeekType, const XnInt64 nOffset) {
    if (File == XN_INVALID_FILE_HANDLE) {
        return XN_STATUS_OS_INVALID_FILE;
    }
    int whence = ToWhence(SeekType);
    if (whence < 0) {
        return XN_STATUS_OS_INVALID_SEEK_TYPE;
    }
    return lseek(File, (off_t)nOffset, whence) == (off_t)-1 ? XN_STATUS_OS_FILE_SEEK_FAILED : XN_STATUS_OK;
}

// Positions above 0xFFFFFFFF are refused with BUFFER_TOO_SMALL rather than cut to 32 bits.
XnStatus xnOSTellFile(const XN_FILE_HANDLE File, XnUInt32* nFilePos) {
    if (nFilePos == nullptr) {
        return XN_STATUS_NULL_OUTPUT_PTR;
    }
    XnUInt64 nPos = 0;
    XnStatus rc = xnOSTellFile64(File, &nPos);
    if (rc != XN_STATUS_OK) {
        return rc;
    }
    if (nPos > 0xFFFFFFFFull) {
        return XN_STATUS_INTERNAL_BUFFER_TOO_SMALL;
    }
    *nFilePos = (XnUInt32)nPos;
    return XN_STATUS_OK;
}

XnStatus xnOSTellFile64(const XN_FILE_HANDLE File, XnUInt64* nFilePos) {
    if (nFilePos == nullptr) {
        return XN_STATUS_NULL_OUTPUT_PTR;
    }
    if (File == XN_INVALID_FILE_HANDLE) {
        return XN_STATUS_OS_INVALID_FILE;
    }
    // Seeking by 0 from the current position reports the position without moving it.
    off_t pos = lseek(File, 0, SEEK_CUR);
    if (pos == (off_t)-1) {
        return XN_STATUS_OS_FILE_TELL_FAILED;
    }
    *nFilePos = (XnUInt64)pos;
    return XN_STATUS_OK;
}

XnStatus xnOSFlushFile(const XN_FILE_HANDLE File) {
    if (File == XN_INVALID_FILE_HANDLE) {
        return XN_STATUS_OS_INVALID_FILE;
    }
    // fsync returns once the file's data and metadata reach the device; descriptors keep no
    // user-space buffer to flush.
    return fsync(File) == 0 ? XN_STATUS_OK : XN_STATUS_OS_FILE_FLUSH_FAILED;
}

// flock is tried without blocking and retried until nMaxWaitMs has passed on the monotonic clock.
// The result is TRUE once the lock is held, or when the file system keeps no locks. It is FALSE on
// EBADF, or on timeout with errno set to EWOULDBLOCK. With nMaxWaitMs 0, a single attempt is made.
XnBool xnOSLockFile(const XN_FILE_HANDLE File, XnBool bExclusive, XnUInt32 nMaxWaitMs) {
    const int operation = (bExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    // Asked again and again rather than waited for in the call: a lock that
    // is never let go can't hold the caller for good.
    long pauseNs = 50000;
    for (;;) {
        if (flock(File, operation) == 0) {
            return TRUE;
        }
        // An interrupted attempt is retried at once; the time it took still counts toward the
        // limit.
        if (errno == EINTR) {
            continue;
        }
        if (errno == EBADF) {
            return FALSE;
        }
        // ENOLCK, EOPNOTSUPP: a file system that keeps no locks.
        if (errno != EWOULDBLOCK) {
            return TRUE;
        }
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Example: start at 5 s + 900000000 ns and now at 6 s + 100000000 ns gives 200000000 ns,
        // that is 200 ms.
        const long long waitedNs = (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
        if (waitedNs >= (long long)nMaxWaitMs * 1000000LL) {
            errno = EWOULDBLOCK;
            return FALSE;
        }
        const timespec pause = {0, pauseNs};
        nanosleep(&pause, nullptr);
        // The pauses run 50, 100, 200, 400 and 800 µs, then stay at 1 ms.
        pauseNs = pauseNs * 2 < 1000000 ? pauseNs * 2 : 1000000;
    }
}

// The position is read first and restored after ftruncate, which may leave it past the new end.
// Growing the file adds bytes that read as zero. A failed ftruncate is reported as SEEK_FAILED.
XnStatus xnOSTruncateFile64(const XN_FILE_HANDLE File, XnUInt64 nFileSize) {
    if (File == XN_INVALID_FILE_HANDLE) {
        return XN_STATUS_OS_INVALID_FILE;
    }
    XnUInt64 nPos = 0;
    XnStatus rc = xnOSTellFile64(File, &nPos);
    if (rc != XN_STATUS_OK) {
        return rc;
    }
    // The file ends at nFileSize and the position stays where it was.
    if (ftruncate(File, (off_t)nFileSize) != 0) {
        return XN_STATUS_OS_FILE_SEEK_FAILED;
    }
    return xnOSSeekFile64(File, XN_OS_SEEK_SET, (XnInt64)nPos);
}

// Exactly nBufferSize bytes must be read: a shorter file fails, and a longer one has only its
// first nBufferSize bytes read. Refusals are not logged here.
XnStatus xnOSLoadFile(const XnChar* cpFileName, void* pBuffer, const XnUInt32 nBufferSize) {
    if (cpFileName == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    if (pBuffer == nullptr || nBufferSize == 0) {
        return XN_STATUS_NULL_OUTPUT_PTR;
    }
    XN_FILE_HANDLE hFile = XN_INVALID_FILE_HANDLE;
    XnUInt64 nSize = 0;
    XnStatus rc = OpenRegularForReading(cpFileName, &hFile, &nSize, false);
    if (rc != XN_STATUS_OK) {
        return rc;
    }
    XnUInt32 nRead = nBufferSize;
    rc = xnOSReadFile(hFile, pBuffer, &nRead);
    if (rc != XN_STATUS_OK || nRead != nBufferSize) {
        xnOSCloseFile(&hFile);
        return XN_STATUS_OS_FILE_READ_FAILED;
    }
    return xnOSCloseFile(&hFile);
}

// On success *ppText holds nSize bytes plus a terminating zero and belongs to the caller, who
// frees it with xnOSFree. On any failure *ppText stays nullptr, while *pnSize keeps the file size
// once the file was opened.
XnStatus xnOSLoadWholeFile(const XnChar* cpFileName, XnUInt64 nMaxSize, XnChar** ppText, XnUInt64* pnSize) {
    if (cpFileName == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    if (ppText == nullptr || pnSize == nullptr) {
        return XN_STATUS_NULL_OUTPUT_PTR;
    }
    *ppText = nullptr;
    XN_FILE_HANDLE hFile = XN_INVALID_FILE_HANDLE;
    XnStatus rc = OpenRegularForReading(cpFileName, &hFile, pnSize, true);
    if (rc != XN_STATUS_OK) {
        return rc;
    }
    const XnUInt64 nSize = *pnSize;
    // xnOSReadFile counts in 32 bits.
    const XnUInt64 nLargest = nMaxSize < 0xFFFFFFFEull ? nMaxSize : 0xFFFFFFFEull;
    if (nSize > nLargest) {
        xnLogError(XN_LOG_MASK_ALL, "%s is %llu bytes, more than the %llu its reader takes: it is not read",
                   cpFileName, (unsigned long long)nSize, (unsigned long long)nLargest);
        xnOSCloseFile(&hFile);
        return XN_STATUS_INTERNAL_BUFFER_TOO_SMALL;
    }
    XnChar* pText = (XnChar*)xnOSMalloc((XnSizeT)nSize + 1);
    if (pText == nullptr) {
        xnOSCloseFile(&hFile);
        return XN_STATUS_ALLOC_FAILED;
    }
    XnUInt32 nRead = (XnUInt32)nSize;
    rc = xnOSReadFile(hFile, pText, &nRead);
    // errno is saved before the close, which may overwrite it.
    const int nError = errno;
    xnOSCloseFile(&hFile);
    // Said here, as the callers' failure alone reads as a key that is not
    // there.
    if (rc != XN_STATUS_OK) {
        xnLogError(XN_LOG_MASK_ALL, "%s cannot be read: %s", cpFileName, strerror(nError));
    } else if (nRead != nSize) {
        xnLogError(XN_LOG_MASK_ALL, "%s ends after %u of its %llu bytes: it is not read", cpFileName, nRead,
                   (unsigned long long)nSize);
    }
    if (rc != XN_STATUS_OK || nRead != nSize) {
        xnOSFree(pText);
        return XN_STATUS_OS_FILE_READ_FAILED;
    }
    // The terminator lets the text be used as a C string; it is not counted in *pnSize.
    pText[nSize] = '\0';
    *ppText = pText;
    return XN_STATUS_OK;
}

// A file that holds any zero byte is refused and its buffer freed, so a caller never sees text
// silently cut at that zero. Example: "ab\0c" gives the second message, and "\0ab" gives the
// first.
XnStatus xnOSLoadTextFile(const XnChar* cpFileName, XnUInt64 nMaxSize, XnChar** ppText, XnUInt64* pnSize) {
    XnStatus rc = xnOSLoadWholeFile(cpFileName, nMaxSize, ppText, pnSize);
    if (rc != XN_STATUS_OK) {
        return rc;
    }
    // Only the file's own bytes are searched, not the terminator that xnOSLoadWholeFile added.
    const void* pZero = memchr(*ppText, '\0', (size_t)*pnSize);
    if (pZero == nullptr) {
        return XN_STATUS_OK;
    }
    // Read up to the zero, the file would pass for one that ends there.
    if (pZero == *ppText) {
        xnLogError(XN_LOG_MASK_ALL, "%s is unfinished (its first byte is zero, as a write cut short leaves it): it is "
                   "not read", cpFileName);
    } else {
        xnLogError(XN_LOG_MASK_ALL, "%s holds a zero byte, so it is no text: it is not read", cpFileName);
    }
    xnOSFree(*ppText);
    *ppText = nullptr;
    return XN_STATUS_OS_FILE_READ_FAILED;
}

XnStatus xnOSSaveFile(const XnChar* cpFileName, const void* pBuffer, XnUInt32 nBufferSize) {
    // O_CREAT comes with the write flag, so a missing file is created, and an existing one is
    // emptied first.
    return WriteWholeFile(cpFileName, pBuffer, nBufferSize, XN_OS_FILE_WRITE | XN_OS_FILE_TRUNCATE);
}

XnStatus xnOSAppendFile(const XnChar* cpFileName, const void* pBuffer, XnUInt32 nBufferSize) {
    // O_APPEND places every write at the current end of the file.
    return WriteWholeFile(cpFileName, pBuffer, nBufferSize, XN_OS_FILE_WRITE | XN_OS_FILE_APPEND);
}

XnStatus xnOSDoesFileExist(const XnChar* cpFileName, XnBool* pbResult) {
    if (cpFileName == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    if (pbResult == nullptr) {
        return XN_STATUS_NULL_OUTPUT_PTR;
    }
    *pbResult = access(cpFileName, F_OK) == 0;
    return XN_STATUS_OK;
}

XnStatus xnOSFileExists(const XnChar* cpFileName, XnBool* pbResult) {
    return xnOSDoesFileExist(cpFileName, pbResult);
}

XnStatus xnOSDoesDirectoryExist(const XnChar* cpDirName, XnBool* pbResult) {
    if (cpDirName == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    if (pbResult == nullptr) {
        return XN_STATUS_NULL_OUTPUT_PTR;
    }
    struct stat st;
    *pbResult = stat(cpDirName, &st) == 0 && S_ISDIR(st.st_mode);
    return XN_STATUS_OK;
}

XnStatus xnOSGetFileSize(const XnChar* cpFileName, XnUInt32* pnFileSize) {
    if (pnFileSize == nullptr) {
        return XN_STATUS_NULL_OUTPUT_PTR;
    }
    XnUInt64 nSize = 0;
    XnStatus rc = xnOSGetFileSize64(cpFileName, &nSize);
    if (rc != XN_STATUS_OK) {
        return rc;
    }
    // Sizes above 0xFFFFFFFF are refused rather than cut to 32 bits.
    if (nSize > 0xFFFFFFFFull) {
        return XN_STATUS_INTERNAL_BUFFER_TOO_SMALL;
    }
    *pnFileSize = (XnUInt32)nSize;
    return XN_STATUS_OK;
}

XnStatus xnOSGetFileSize64(const XnChar* cpFileName, XnUInt64* pnFileSize) {
    if (cpFileName == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    if (pnFileSize == nullptr) {
        return XN_STATUS_NULL_OUTPUT_PTR;
    }
    struct stat st;
    // The size comes from stat on the path, without opening the file, and follows symbolic links.
    if (stat(cpFileName, &st) != 0) {
        return XN_STATUS_OS_FILE_GET_SIZE_FAILED;
    }
    *pnFileSize = (XnUInt64)st.st_size;
    return XN_STATUS_OK;
}

XnStatus xnOSCreateDirectory(const XnChar* cpDirName) {
    if (cpDirName == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    // The mode 0777 is narrowed by the umask; a directory that already exists makes mkdir fail.
    return mkdir(cpDirName, 0777) == 0 ? XN_STATUS_OK : XN_STATUS_OS_FAILED_TO_CREATE_DIR;
}

XnStatus xnOSDeleteFile(const XnChar* cpFileName) {
    if (cpFileName == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    return unlink(cpFileName) == 0 ? XN_STATUS_OK : XN_STATUS_OS_FAILED_TO_DELETE_FILE;
}

XnStatus xnOSCountFiles(const XnChar* cpSearchPattern, XnInt32* pnFoundFiles) {
    if (cpSearchPattern == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    if (pnFoundFiles == nullptr) {
        return XN_STATUS_NULL_OUTPUT_PTR;
    }
    glob_t found;
    *pnFoundFiles = glob(cpSearchPattern, 0, nullptr, &found) == 0 ? (XnInt32)found.gl_pathc : 0;
    globfree(&found);
    return XN_STATUS_OK;
}

// No match yields FILE_NOT_FOUND and a count of 0. Otherwise at most nMaxFiles names are stored,
// each prefixed with cpPrefixPath when one is given, and further matches are dropped.
XnStatus xnOSGetFileList(const XnChar* cpSearchPattern, const XnChar* cpPrefixPath,
                         XnChar cpFileList[][XN_FILE_MAX_PATH], const XnUInt32 nMaxFiles,
                         XnUInt32* pnFoundFiles) {
    if (cpSearchPattern == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    if (cpFileList == nullptr || pnFoundFiles == nullptr) {
        return XN_STATUS_NULL_OUTPUT_PTR;
    }
    glob_t found;
    if (glob(cpSearchPattern, 0, nullptr, &found) != 0 || found.gl_pathc == 0) {
        globfree(&found);
        *pnFoundFiles = 0;
        return XN_STATUS_OS_FILE_NOT_FOUND;
    }
    XnUInt32 nCount = 0;
    for (size_t i = 0; i < found.gl_pathc && nCount < nMaxFiles; ++i) {
        // The last component is taken from the match itself, whatever the
        // length of the folder above it; only a name that does not fit its
        // slot is skipped, and a skipped name takes no slot.
        if (xnOSStrCopy(cpFileList[nCount], LastComponent(found.gl_pathv[i]).c_str(), XN_FILE_MAX_PATH) !=
            XN_STATUS_OK) {
            continue;
        }
        if (cpPrefixPath != nullptr) {
            xnOSStrPrefix(cpPrefixPath, cpFileList[nCount], XN_FILE_MAX_PATH);
        }
        ++nCount;
    }
    globfree(&found);
    *pnFoundFiles = nCount;
    return XN_STATUS_OK;
}

XnStatus xnOSGetDirName(const XnChar* cpFilePath, XnChar* cpDirName, const XnUInt32 nBufferSize) {
    if (cpFilePath == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    if (cpDirName == nullptr) {
        return XN_STATUS_NULL_OUTPUT_PTR;
    }
    // dirname and basename may modify their argument, hence the working copy; a path that does not
    // fit XN_FILE_MAX_PATH fails at this copy.
    XnChar csWork[XN_FILE_MAX_PATH];
    XnStatus rc = xnOSStrCopy(csWork, cpFilePath, sizeof(csWork));
    if (rc != XN_STATUS_OK) {
        return rc;
    }
    // Examples: "/a/b/c" gives "/a/b", and "c" gives ".".
    return xnOSStrCopy(cpDirName, dirname(csWork), nBufferSize);
}

XnStatus xnOSGetFileName(const XnChar* cpFilePath, XnChar* cpFileName, const XnUInt32 nBufferSize) {
    if (cpFilePath == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    if (cpFileName == nullptr) {
        return XN_STATUS_NULL_OUTPUT_PTR;
    }
    XnChar csWork[XN_FILE_MAX_PATH];
    XnStatus rc = xnOSStrCopy(csWork, cpFilePath, sizeof(csWork));
    if (rc != XN_STATUS_OK) {
        return rc;
    }
    // Example: "/a/b/" gives "b".
    return xnOSStrCopy(cpFileName, basename(csWork), nBufferSize);
}

XnStatus xnOSGetFullPathName(const XnChar* strFilePath, XnChar* strFullPath, XnUInt32 nBufferSize) {
    if (strFilePath == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    if (strFullPath == nullptr) {
        return XN_STATUS_NULL_OUTPUT_PTR;
    }
    XnChar csResolved[PATH_MAX];
    // realpath resolves symbolic links and ".." and needs the path to exist; its result may be up
    // to PATH_MAX bytes long.
    if (realpath(strFilePath, csResolved) == nullptr) {
        xnLogWrite(kMask, XN_LOG_WARNING, __FILE__, __LINE__, "Failed getting full path name: errno is %d", errno);
        return XN_STATUS_ERROR;
    }
    // The check uses >= to leave room for the terminating zero.
    if (strlen(csResolved) >= nBufferSize) {
        return XN_STATUS_OUTPUT_BUFFER_OVERFLOW;
    }
    strcpy(strFullPath, csResolved);
    return XN_STATUS_OK;
}

XnStatus xnOSGetCurrentDir(XnChar* cpDirName, const XnUInt32 nBufferSize) {
    if (cpDirName == nullptr) {
        return XN_STATUS_NULL_OUTPUT_PTR;
    }
    if (getcwd(cpDirName, nBufferSize) == nullptr) {
        // ERANGE means the buffer is too small for the current directory's path.
        return errno == ERANGE ? XN_STATUS_OUTPUT_BUFFER_OVERFLOW : XN_STATUS_ERROR;
    }
    return XN_STATUS_OK;
}

XnStatus xnOSSetCurrentDir(const XnChar* cpDirName) {
    if (cpDirName == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    return chdir(cpDirName) == 0 ? XN_STATUS_OK : XN_STATUS_ERROR;
}

XnBool xnOSIsAbsoluteFilePath(const XnChar* strFilePath) {
    // Only a leading '/' makes a path absolute.
    return strFilePath != nullptr && xnOSIsDirSep(strFilePath[0]);
}

XnBool xnOSIsDirSep(XnChar c) {
    return c == '/';
}

// Only one trailing separator is removed: "a//" becomes "a/".
XnStatus xnOSStripDirSep(XnChar* strDirName) {
    if (strDirName == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    size_t nLength = strlen(strDirName);
    if (nLength > 0 && xnOSIsDirSep(strDirName[nLength - 1])) {
        strDirName[nLength - 1] = '\0';
    }
    return XN_STATUS_OK;
}

// An absolute file name replaces the destination. Otherwise the two parts are joined with one '/',
// so "dir/" and "f" give "dir/f", while "" or "/" with "f" give "/f".
XnStatus xnOSAppendFilePath(XnChar* strDestPath, const XnChar* strFileName, XnUInt32 nDestSize) {
    if (strDestPath == nullptr || strFileName == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    if (xnOSIsAbsoluteFilePath(strFileName)) {
        return xnOSStrCopy(strDestPath, strFileName, nDestSize);
    }
    xnOSStripDirSep(strDestPath);
    XnStatus rc = xnOSStrAppend(strDestPath, "/", nDestSize);
    if (rc != XN_STATUS_OK) {
        return rc;
    }
    return xnOSStrAppend(strDestPath, strFileName, nDestSize);
}
