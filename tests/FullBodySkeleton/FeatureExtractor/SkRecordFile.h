#pragma once

// An "sk" record file in a test's folder: a writer that opens it and can
// also put any payload into a frame, and a reader with the first frame's id.

#include <string>

#include "FullBodySkeleton/FeatureExtractor/SKOutput.h"
#include "TempDir.h"

namespace skeleton_test {

class SkRecord : public SKOutput {
public:
    explicit SkRecord(Mode mode) : SKOutput(mode) {}
    bool Open(const std::string& folder) {
        if (!InitializeWriting(folder + "/", "clip.oni", "sk")) {
            return false;
        }
        FinalizeHeader();
        return true;
    }
    void RawFrame(int frameId, const std::string& payload) {
        StartFrame(frameId);
        m_file.write(payload.data(), static_cast<std::streamsize>(payload.size()));
        FinalizeFrame();
    }
    int FirstFrameId() const { return m_nFirstFrameId; }
};

inline std::string SkPath(const vela_test::TempDir& dir) { return dir.File("clip.oni.sk.sk"); }

}  // namespace skeleton_test
