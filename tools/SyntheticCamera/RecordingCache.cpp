/*
 * Keeps .oni recordings in a folder for this camera's version, below the frame cache's folder.
 * FromEnvironment builds the cache from the frame cache and takes its folder and storing flag; the
 * constructor first clears stale temporaries from the version's folder. FileOf hashes the inputs,
 * size and frame count into a file name inside that folder. Fetch copies a kept file out to the
 * caller's path. Keep marks the version as used, prunes old versions, and copies a checked
 * recording in through a FileReplacement.
 */
#include "SyntheticCamera/RecordingCache.h"

#include <OniVersion.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "QuorLibrary/Utilities/FileReplacement.h"
#include "SceneRenderer/CacheFiles.h"
#include "SceneRenderer/FrameCache.h"
#include "SyntheticCamera/CameraSourcesHash.h"

namespace vela::synthetic {

namespace fs = std::filesystem;

namespace {

// Marks a folder as one camera version's recordings: only such folders are
// removed.
constexpr char kMarker[] = "VELARECORDINGS";
constexpr int kVersionsKept = 2;

// Copies the regular file `from` through `writer`; false when it can't be
// read whole.
bool CopyInto(const std::string& from, FileReplacement& writer) {
    // Opening without blocking keeps a FIFO at `from` from stalling the open; fstat then turns
    // away anything that is not a regular file.
    const int fd = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::vector<char> buffer(1 << 20);
    uint64_t copied = 0;
    while (ok) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // A read of zero bytes is the end of the file and counts as success; a negative read,
        // other than an interrupted one, fails the copy.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = writer.Write(buffer.data(), static_cast<size_t>(n));
        copied += static_cast<uint64_t>(n);
    }
    ::close(fd);
    // The byte count must match the size fstat reported, so a file that grew or shrank during the
    // copy is not reported as whole.
    return ok && copied == static_cast<uint64_t>(info.st_size);
}

}  // namespace

const std::string& RecordingCache::BuildVersion() {
    static const std::string version = [] {
        scene::FrameKeyHasher hasher;
        // Each string is hashed with its terminating NUL, so the boundary between the two strings
        // is part of the version.
        for (const char* part : {VELA_CAMERA_SOURCES_HASH, ONI_VERSION_STRING}) {
            hasher.AddBytes(part, std::strlen(part) + 1);
        }
        return hasher.Key().Hex().substr(0, 16);
    }();
    return version;
}

std::unique_ptr<RecordingCache> RecordingCache::FromEnvironment() {
    const std::shared_ptr<scene::FrameCache> frames = scene::FrameCache::FromEnvironment();
    if (!frames) return nullptr;
    return std::make_unique<RecordingCache>(frames->Folder() + "/recordings", frames->Storing());
}

RecordingCache::RecordingCache(const std::string& folder, bool storing, const std::string& version)
    : m_folder(folder), m_version(folder + "/" + version), m_bStoring(storing) {
    RemoveStaleTemporariesIn(m_version);
}

std::string RecordingCache::FileOf(const std::string& inputs, int width, int height, int frames) const {
    scene::FrameKeyHasher hasher;
    // The length goes in before the bytes, so the end of the inputs cannot run into the numbers
    // that follow them.
    hasher.Add(static_cast<uint64_t>(inputs.size()));
    hasher.AddBytes(inputs.data(), inputs.size());
    // Each int is sign-extended to 64 bits before hashing; for example, -1 hashes as all ones.
    for (int value : {width, height, frames}) hasher.Add(static_cast<uint64_t>(static_cast<int64_t>(value)));
    return m_version + "/" + hasher.Key().Hex() + ".oni";
}

bool RecordingCache::Fetch(const std::string& inputs, int width, int height, int frames,
                           const std::string& destination) const {
    const std::string kept = FileOf(inputs, width, height, frames);
    std::error_code ec;
    // symlink_status does not follow links, so a symlink at the kept path counts as nothing kept.
    if (!fs::is_regular_file(fs::symlink_status(kept, ec))) return false;
    if (fs::copy_file(kept, destination, fs::copy_options::overwrite_existing, ec) && !ec) {
        scene::MarkVersionUsed(m_version, kMarker);
        return true;
    }
    // A failed copy may have left a partial file, so it is removed to leave the destination
    // absent.
    fs::remove(destination, ec);
    return false;
}

void RecordingCache::Keep(const std::string& inputs, int width, int height, int frames,
                          const std::string& recording) const {
    if (!m_bStoring) return;
    std::error_code ec;
    fs::create_directories(m_version, ec);
    // Nothing is kept unless the version folder carries the marker, since only marked folders are
    // ever pruned.
    if (!scene::MarkVersionUsed(m_version, kMarker)) return;
    scene::RemoveOldVersions(m_folder, m_version, kMarker, kVersionsKept);
    // Flushed: a fetched recording is not checked.
    FileReplacement writer(FileOf(inputs, width, height, frames));
    // Committed only when CopyInto read the whole recording.
    if (CopyInto(recording, writer)) writer.Commit();
}

}  // namespace vela::synthetic
