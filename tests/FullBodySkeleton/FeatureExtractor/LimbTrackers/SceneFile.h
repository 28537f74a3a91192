#pragma once

// The limb trackers' scene files (tools/SceneRenderer/scenes): the text with
// the sensor seed given, and the numbers a scene states in its text (the
// frame count, a marked frame in a comment line).

#include <cstdlib>
#include <regex>
#include <string>

#include "TempDir.h"

namespace skeleton_test {

// Empty when the file cannot be read.
inline std::string ReadSceneFile(const std::string& file, int seed) {
    const std::string text = vela_test::ReadWholeFile(std::string(VELA_SCENES_DIR) + "/" + file);
    return std::regex_replace(text, std::regex("sensor seed=1"), "sensor seed=" + std::to_string(seed));
}

// The first capture of pattern as a number; -1 without a match.
inline int SceneNumber(const std::string& text, const char* pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? std::atoi(m[1].str().c_str()) : -1;
}

}  // namespace skeleton_test
