#pragma once

// The nearest-neighbour index's cache file: FLANN's saved index followed by
// a seal of our own. FLANN's loader trusts its input (damaged bytes crash it,
// or end the process by throwing from a destructor), so a start hands it only
// a file whose seal shows that this library wrote those very bytes for this
// very database.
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
        kSealed,          // whole, and built from this database
    };

    LBSIndexFile() = default;
    ~LBSIndexFile();
    LBSIndexFile(const LBSIndexFile&) = delete;
    LBSIndexFile& operator=(const LBSIndexFile&) = delete;

    // Reads the file at `path` whole and checks it against its seal and the
    // database key. A sealed file stays open while the object lives.
    State Check(const std::string& path, uint64_t databaseKey);
    // A name under which FLANN's loader opens the very file checked (a
    // later file renamed into place is not read); the path itself where the
    // process can't name its open files.
    std::string LoadPath() const;

    // Appends the seal to the file FLANN saved at `path`; false when the file
    // can't be read or written.
    static bool Seal(const std::string& path, uint64_t databaseKey);
    static const char* Describe(State state);
    // FNV-1a, 64 bits, continuing from `hash`.
    static uint64_t Checksum(const void* data, size_t size, uint64_t hash = kChecksumStart);

private:
    int m_fd = -1;
    std::string m_path;
};
