#pragma once

// Recordings of rendered scenes kept beside the frame cache. A recording
// is made by drawing every frame (vela-record-oni), which the frame cache
// cannot spare; the benchmarks record the same scenes in every run, so
// their recordings are kept whole. A recording's key is a hash of its
// scene text, size and frame count, and of everything that draws and
// records it: the renderer's version (the frame cache's folder), this
// camera's sources and OpenNI2's version. Recordings live in the frame
// cache's folder of the renderer's version, so they go with it.

#include <memory>
#include <string>

namespace vela::synthetic {

class RecordingCache {
public:
    // The cache beside the frame cache VELA_FRAME_CACHE names, or null.
    static std::unique_ptr<RecordingCache> FromEnvironment();
    // A cache in `folder`; `storing` false keeps nothing new.
    RecordingCache(const std::string& folder, bool storing);

    // Where the recording of these inputs is kept (whether or not it is).
    std::string FileOf(const std::string& sceneText, int width, int height, int frames) const;
    // Copies the kept recording to `destination`; false when none is kept
    // or it cannot be copied (then `destination` is left absent).
    bool Fetch(const std::string& sceneText, int width, int height, int frames,
               const std::string& destination) const;
    // Keeps a copy of `recording`, made of these inputs and checked whole;
    // quietly does nothing when it cannot.
    void Keep(const std::string& sceneText, int width, int height, int frames, const std::string& recording) const;

private:
    std::string m_folder;
    bool m_bStoring;
};

}  // namespace vela::synthetic
