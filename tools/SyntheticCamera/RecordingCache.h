#pragma once

// Recordings of rendered scenes kept beside the frame cache. A recording
// passes every frame through OpenNI2's recorder (vela-record-oni), which
// the frame cache cannot spare; the tests and benchmarks record the same
// scenes in every run and in both builds, so vela-record-oni keeps its
// recordings. A recording's key is a hash of its inputs (the text of what
// it is drawn from: the device's options and its scene's bytes), size and
// frame count, and of everything that draws and records it: the renderer's
// version (the frame cache's folder) and the camera's version (this
// camera's sources and OpenNI2's version, a folder below).
// Recordings live in the frame cache's folder of the renderer's version, so
// they go with it; of the camera's versions the two most recently used are
// kept, as the frame cache keeps two of the renderer's.

#include <memory>
#include <string>

namespace vela::synthetic {

class RecordingCache {
public:
    // The cache beside the frame cache VELA_FRAME_CACHE names, or null.
    static std::unique_ptr<RecordingCache> FromEnvironment();
    // A cache in `folder` for recordings of this camera's `version`;
    // `storing` false keeps nothing new. Removes the temporaries that killed
    // processes left in the version's folder.
    RecordingCache(const std::string& folder, bool storing, const std::string& version = BuildVersion());

    // Where the recording of these inputs is kept (whether or not it is).
    std::string FileOf(const std::string& inputs, int width, int height, int frames) const;
    // Copies the kept recording to `destination`; false when none is kept
    // or it cannot be copied (then `destination` is left absent).
    bool Fetch(const std::string& inputs, int width, int height, int frames,
               const std::string& destination) const;
    // Keeps a copy of `recording`, which the caller made of these inputs
    // and checked whole (vela-record-oni succeeds only once its file plays
    // back every frame); the copy is kept only once it holds all of the
    // recording's bytes. Quietly does nothing when it cannot.
    void Keep(const std::string& inputs, int width, int height, int frames, const std::string& recording) const;
    // False where the frame cache stores nothing new (nor this cache).
    bool Storing() const { return m_bStoring; }

    // The version of this build's camera: a hash of its sources and
    // OpenNI2's version.
    static const std::string& BuildVersion();

private:
    std::string m_folder;   // every version's
    std::string m_version;  // this version's folder
    bool m_bStoring;
};

}  // namespace vela::synthetic
