#pragma once

// A file replaced whole or not at all. Its new bytes go to a temporary
// beside it, "<file>.tmp.<process id>.<n>" (in its folder, so that the
// rename stays on one file system), renamed over the file once written and
// closed: a reader never opens a half-written file, and a write that fails
// leaves the earlier file as it was. The name is replaced: a symbolic link
// there becomes the file. A writer killed meanwhile leaves its temporary
// behind; RemoveStaleTemporaries removes those. The temporary is locked
// while it lives and this process counts its own live ones, so that no
// writer's temporary is taken for one left by a writer that is gone.

#include <cstddef>
#include <cstdint>
#include <string>

class FileReplacement {
public:
    // Creates and locks the temporary of `path`, with the permissions of the
    // file it replaces when there is one; Ready tells whether it could be.
    explicit FileReplacement(const std::string& path);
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
    // Closes the temporary and renames it over the file; false when the close
    // or the rename fails (the temporary is then removed, the file as it was).
    bool Commit();
    // The last failure, worded to follow the temporary's role: "can't be
    // created: <system's reason>", "can't be written: ...", "can't be
    // closed: ...", "can't replace the file: ...".
    const std::string& Error() const { return m_error; }

private:
    void Fail(const char* what, int error);

    std::string m_path;
    std::string m_temporary;
    uint64_t m_serial;
    int m_fd = -1;
    bool m_created = false;
    bool m_committed = false;
    std::string m_error;
};

// Removes the temporaries of `path` left by writers that are gone: those of
// processes that no longer run, and this process's that no FileReplacement
// holds, unless a live writer holds its lock on them (a process of another
// pid namespace sharing the folder). Other names are left alone. The count
// removed.
int RemoveStaleTemporaries(const std::string& path);

// The file at `path` replaced whole by `bytes` through a FileReplacement,
// after RemoveStaleTemporaries; a symbolic link named is followed, as a
// stream opened on it would write through it (its file is replaced, the
// link stays). False when the name is no regular file (MayWriteOutputFile)
// or the bytes can't be written and renamed over it, the earlier file then
// as it was, with the reason in `error` ("is no regular file to write", or
// the FileReplacement's "its temporary ..."); `stale` gets the count of
// temporaries removed.
bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& error, int& stale);
