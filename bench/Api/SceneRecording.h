#pragma once

// Recordings of rendered scenes for the benchmarks: the scene file and its
// recording made once, by vela-record-oni, in a temporary folder removed at
// exit, so that the benchmarks play frames back one per read and measure the
// tracker, not the renderer.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "SyntheticCamera/DeviceUri.h"

namespace vela_bench {

// A folder of its own under /tmp, removed with it; Dir() is empty when none
// could be made.
class BenchDir {
public:
    explicit BenchDir(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            m_dir = pattern;
        }
    }
    ~BenchDir() {
        if (!m_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
        }
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;

    const std::string& Dir() const { return m_dir; }

private:
    std::string m_dir;
};

// The synthetic camera rendering the scene file at width x height.
inline std::string SceneUri(const std::string& path, int width, int height) {
    return "synthetic://scene?file=" + vela::synthetic::EncodeUriValue(path) + "&resolution=" + std::to_string(width) +
           "x" + std::to_string(height);
}

// Writes sceneText to path; false when it cannot.
inline bool WriteSceneFile(const std::string& path, const std::string& sceneText) {
    std::ofstream file(path);
    return static_cast<bool>(file << sceneText) && (file.close(), static_cast<bool>(file));
}

// Writes sceneText to base + ".scene" and records the first `frames` depth
// frames of the synthetic camera rendering it at width x height into
// base + ".oni"; the recording's path, or empty when it cannot be made.
// OpenNI2's recorder, fed in this process, lost frames without a word
// (the first, the last, or all after some hundred when frames came from the
// frame cache faster than it wrote them), and a benchmark then measured other
// frames than its scene's; vela-record-oni waits for each frame to reach
// the file, plays the file back and makes a short recording again, and its
// recording cache spares later runs the drawing.
inline std::string RecordScene(const std::string& base, const std::string& sceneText, int width, int height,
                               int frames) {
    const std::string scenePath = base + ".scene";
    const std::string recording = base + ".oni";
    if (!WriteSceneFile(scenePath, sceneText)) {
        return "";
    }
    const std::string recorder = VELA_RECORD_ONI_EXE;
    const std::string count = std::to_string(frames);
    const std::string resolution = std::to_string(width) + "x" + std::to_string(height);
    const char* const argv[] = {recorder.c_str(), "--overwrite", "--frames", count.c_str(), "--resolution",
                                resolution.c_str(), scenePath.c_str(), recording.c_str(), nullptr};
    // Its report of success would land among the benchmark's figures; its
    // errors go to standard error.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int status = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) == 0) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "";
    }
    return recording;
}

}  // namespace vela_bench
