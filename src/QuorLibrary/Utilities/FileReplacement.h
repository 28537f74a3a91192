#pragma once

// A file replaced whole or not at all. Its new bytes go to a temporary,
// "<name>.tmp.<process id>.<serial>", beside the file or in a folder of the
// caller's on the same file system (so that the rename stays on one file
// system); once written it is flushed to disk and renamed over the file,
// still locked: a reader never opens a half-written file, a write that fails
// leaves the earlier file as it was, and after a crash the name holds the
// earlier file or the new one whole. The new file takes the earlier one's
// permissions, and its owner and group where the process may give them.
// The name is replaced, not the file: a symbolic link there becomes the
// file (ReplaceFile follows links first), and other hard links to the
// earlier file keep its old bytes.
//
// A writer killed meanwhile leaves its temporary behind;
// RemoveStaleTemporaries removes those. The temporary is locked while it
// lives and this process counts its own live ones, so that no writer's
// temporary is taken for one left by a writer that is gone: the lock tells
// a writer of another pid namespace sharing the folder, the count this
// process's own where the file system keeps locks per process (NFS) or has
// none.

#include <cstddef>
#include <cstdint>
#include <string>

class FileReplacement {
public:
    // Creates and locks the temporary of `path`, beside it or, when
    // `temporaryFolder` is given, in that folder; with the permissions, owner
    // and group of the file it replaces when there is one. Ready tells
    // whether it could be created.
    explicit FileReplacement(const std::string& path, const std::string& temporaryFolder = std::string());
    // Removes the temporary unless it was committed.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    bool Ready() const { return m_fd >= 0; }
    // The temporary's name, for writers that open it themselves.
    const std::string& TemporaryPath() const { return m_temporary; }
    // Appends the bytes to the temporary; false when they can't all be
    // written.
    bool Write(const void* data, size_t size);
    // Flushes the temporary to disk and renames it over the file; false when
    // the flush or the rename fails (the temporary is then removed, the file
    // as it was).
    bool Commit();
    // Commit without the flush, for a cache whose reader checks what it
    // reads: after a crash of the machine the file may hold other bytes.
    bool CommitUnflushed();
    // The step that failed last, and the system's error number of it.
    enum class Step { kNone, kCreate, kWrite, kFlush, kRename };
    Step FailedStep() const { return m_failedStep; }
    int ErrorNumber() const { return m_errorNumber; }
    // The last failure, worded to follow the temporary's role: "can't be
    // created: <system's reason>", "can't be written: ...", "can't be
    // flushed: ...", "can't replace the file: ...".
    std::string Error() const;

private:
    bool Finish(bool flush);
    void Fail(Step step, int error);

    std::string m_path;
    std::string m_temporary;
    uint64_t m_serial = 0;
    int m_fd = -1;
    bool m_committed = false;
    Step m_failedStep = Step::kNone;
    int m_errorNumber = 0;
};

// Removes the temporaries of `path` left by writers that are gone: those of
// processes that no longer run, and this process's that no FileReplacement
// holds, unless a live writer holds its lock on them (a process of another
// pid namespace sharing the folder). Other names are left alone. The count
// removed.
int RemoveStaleTemporaries(const std::string& path);
// The same for the temporaries of every file in `folder`.
int RemoveStaleTemporariesIn(const std::string& folder);

// What ReplaceFile did.
struct FileReplacementResult {
    // What the file holds once ReplaceFile returns.
    enum class Holds {
        // As it was (still nothing, where there was no file).
        kEarlier,
        // The new bytes, flushed to disk.
        kNew,
        // A write in place cut short: its first byte is zero, which no
        // reader of the file takes (a settings file holding a zero byte is
        // no text, a calibration starts with its version), whatever the rest
        // holds.
        kUnfinished,
        // The new bytes, written in place whole, but their flush failed.
        kUnflushed,
    };
    bool replaced = false;
    Holds holds = Holds::kEarlier;
    // Temporaries of writers that are gone, removed first.
    int stale = 0;
    // Why it failed: "is no regular file to write", or the FileReplacement's
    // "its temporary ...", followed where it was tried by ", nor can it be
    // written in place: <reason>".
    std::string error;
};

// What the file holds, for a caller's message: "the file is left as it
// was", "the file holds the new bytes", "the file is left unfinished, which
// no reader takes", "the file holds the new bytes, not flushed to disk".
const char* DescribeFile(FileReplacementResult::Holds holds);

// The file at `path` replaced whole by `bytes` through a FileReplacement,
// after RemoveStaleTemporaries; a symbolic link named is followed, as a
// stream opened on it would write through it (its file is replaced, the
// link stays; a link whose file is missing gets it). Refused when the name
// is no regular file (MayWriteOutputFile). Where the folder or the name
// refuses a temporary that a plain open for writing would not (a folder the
// process may not write or on a read-only file system, a name too long for
// a temporary beside it, a folder others may add to but not replace in, as
// the system's temporary folder, or a file mounted on its own) the file is
// written in place, with a logged warning that the write is not atomic.
// That write holds the file's exclusive lock (xnOSLockFile) from its open
// to its last flush, where its readers hold it shared: a reader waits for
// it and a second write in place too, so that no reader takes part of it
// and after any overlap the file holds one writer's bytes whole. The room
// for the new bytes is reserved first where the file system can (a full
// disk or a quota then leaves the file as it was, and the room as it was
// too); its first byte is made zero before anything else changes and
// written last, so that a write cut short at any point leaves a file no
// reader takes, never a mix of new and earlier bytes; a file that the
// failed write made is removed again. Any other failure of the temporary
// (a full disk, a quota, an I/O error) leaves the file as it was.
FileReplacementResult ReplaceFile(const std::string& path, const std::string& bytes);
