#include "SyntheticCamera/RecordingCache.h"

#include <OniVersion.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "SceneRenderer/FrameCache.h"
#include "SyntheticCamera/CameraSourcesHash.h"

namespace vela::synthetic {

namespace fs = std::filesystem;

std::unique_ptr<RecordingCache> RecordingCache::FromEnvironment() {
    const std::shared_ptr<scene::FrameCache> frames = scene::FrameCache::FromEnvironment();
    if (!frames) return nullptr;
    return std::make_unique<RecordingCache>(frames->Folder() + "/recordings", frames->Storing());
}

RecordingCache::RecordingCache(const std::string& folder, bool storing) : m_folder(folder), m_bStoring(storing) {}

std::string RecordingCache::FileOf(const std::string& sceneText, int width, int height, int frames) const {
    scene::FrameKeyHasher hasher;
    for (const char* part : {VELA_CAMERA_SOURCES_HASH, ONI_VERSION_STRING}) {
        hasher.AddBytes(part, std::string(part).size() + 1);
    }
    hasher.Add(static_cast<uint64_t>(sceneText.size()));
    hasher.AddBytes(sceneText.data(), sceneText.size());
    for (int value : {width, height, frames}) hasher.Add(static_cast<uint64_t>(static_cast<int64_t>(value)));
    return m_folder + "/" + hasher.Key().Hex() + ".oni";
}

bool RecordingCache::Fetch(const std::string& sceneText, int width, int height, int frames,
                           const std::string& destination) const {
    const std::string kept = FileOf(sceneText, width, height, frames);
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(kept, ec))) return false;
    if (fs::copy_file(kept, destination, fs::copy_options::overwrite_existing, ec) && !ec) return true;
    fs::remove(destination, ec);
    return false;
}

void RecordingCache::Keep(const std::string& sceneText, int width, int height, int frames,
                          const std::string& recording) const {
    if (!m_bStoring) return;
    const std::string kept = FileOf(sceneText, width, height, frames);
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    // Copied aside and renamed, so that a reader sees the whole recording
    // or none, whatever other processes keep at once.
    static std::atomic<unsigned> s_nTemp{0};
    const std::string temp = kept + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++s_nTemp);
    if (!fs::copy_file(recording, temp, ec) || ec) {
        fs::remove(temp, ec);
        return;
    }
    fs::rename(temp, kept, ec);
    if (ec) fs::remove(temp, ec);
}

}  // namespace vela::synthetic
