#pragma once

// The nearest-neighbour index's cache file: FLANN's saved index followed by
// a seal of our own. FLANN's loader trusts its input (damaged bytes crash it,
// or end the process by throwing from a destructor), so a start hands it only
// bytes whose seal shows that this library wrote them for this very
// database. FLANN's loader takes a file name and reads the file itself, and
// the file may change after the check (rewritten in place, through a hard
// link of another name): the check copies the file into a private in-memory
// file, sealed against every change, checks that copy, and FLANN reads that
// copy through the process's name for it (/proc/self/fd).
//
// The seal, the file's last 32 bytes, little-endian: the length of FLANN's
// part, its checksum, the key of the database it was built from, and the
// magic "VLBSIDX1". FLANN reads its own part and stops where it ends.

#include <cstddef>
#include <cstdint>
#include <string>

class LBSIndexFile {
public:
    static constexpr size_t kSealSize = 32;
    static constexpr uint64_t kChecksumStart = 0xcbf29ce484222325ull;

    enum class State {
        kMissing,         // no file of that name
        kNotRegularFile,  // a folder, a FIFO, a device ...: never read
        kUnreadable,
        kUnsealed,        // no seal: not written by this library (or cut)
        kDamaged,         // the bytes differ from those sealed
        kOtherDatabase,   // sealed for another database or build
        kNoPrivateCopy,   // no unchangeable copy FLANN could read by name (no memfd, no /proc)
        kSealed,          // whole, and built from this database
    };

    LBSIndexFile() = default;
    ~LBSIndexFile();
    LBSIndexFile(const LBSIndexFile&) = delete;
    LBSIndexFile& operator=(const LBSIndexFile&) = delete;

    // Checks the file at `path` against its seal and the database key, on a
    // private copy once the seal is of this database. The copy of a sealed
    // file stays while the object lives.
    State Check(const std::string& path, uint64_t databaseKey);
    // After Check gave kSealed: the name under which FLANN's loader opens the
    // copy that was checked, whatever becomes of the file meanwhile.
    std::string LoadPath() const;

    // Appends the seal to the file FLANN saved at `path`; false when the file
    // can't be read or written.
    static bool Seal(const std::string& path, uint64_t databaseKey);
    static const char* Describe(State state);
    // Describe(state), with the system's reason where the last Check could
    // not read the file.
    std::string Explain(State state) const;
    // FNV-1a, 64 bits, continuing from `hash`.
    static uint64_t Checksum(const void* data, size_t size, uint64_t hash = kChecksumStart);

private:
    int m_fd = -1;    // the checked copy
    int m_error = 0;  // why the last Check could not read the file
};
