#pragma once

// What the frame cache and the recording cache share on disk: files written
// aside and renamed into place, and folders of versions of which only the
// most recently used are kept.

#include <cstddef>
#include <string>

namespace vela::scene {

// A cache file written under a temporary name in `folder` and renamed to
// `file` once whole, so that a reader sees the whole file or none. The
// writer holds a lock on the temporary until then, so that a temporary left
// by a killed process can be told from a live writer's, whatever process-id
// namespace the writer runs in.
class CacheFileWriter {
public:
    CacheFileWriter(const std::string& folder, const std::string& file);
    // Removes the temporary unless it was renamed.
    ~CacheFileWriter();
    CacheFileWriter(const CacheFileWriter&) = delete;
    CacheFileWriter& operator=(const CacheFileWriter&) = delete;

    // False once a write failed or when no temporary could be made.
    bool Write(const void* data, size_t size);
    // Renames the temporary to the file; false when anything failed (the
    // temporary is then removed and the file left as it was).
    bool Commit();

private:
    std::string m_temp, m_file;
    int m_fd = -1;
    bool m_bFailed = false;
};

// Removes the temporaries of CacheFileWriter in `folder` whose writer is
// gone: its process ended and no lock is held on them. A live writer's
// stay, and so do this process's. The number removed.
int RemoveStaleTemporaries(const std::string& folder);

// Marks `own` as used now (the time of its file `marker`); false when the
// marker can't be written.
bool MarkVersionUsed(const std::string& own, const char* marker);
// Removes the folders of `root` marked by `marker` but `own` and the most
// recently used others, `kept` in all with `own`; unmarked folders stay, and
// a folder another process removes meanwhile is no error.
void RemoveOldVersions(const std::string& root, const std::string& own, const char* marker, int kept);

}  // namespace vela::scene
