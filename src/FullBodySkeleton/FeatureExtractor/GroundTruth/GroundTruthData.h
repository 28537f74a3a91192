#pragma once

// A feature extractor's ground truth: the motion-capture recording that a
// ground-truth configuration designates, for comparing tracked skeletons
// with it during development. Without a configuration (an empty path) the
// capture settings keep their defaults and nothing is loaded.

#include <cstddef>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/GroundTruth/MotionCaptureData.h"

class GroundTruthData {
public:
    GroundTruthData() = default;

    // Reads the capture settings (section "MotionCaptureData") from
    // configPath and loads the capture file it designates, unless that file
    // is the one loaded last:
    //  - for "<name>.truth.ini" (in any case), "<name>.txt" when it exists;
    //  - else key "MocapFilename" of section "GroundTruth": a name that exists
    //    from the working directory, or else a relative name taken from the
    //    configuration's directory.
    // A designated file that cannot be read is reported on standard error
    // ("Mocap file <path> not found") and the data loaded before stays.
    void ReadParameters(const std::string& configPath, bool verbose);

    // The capture file loaded last (also when its header was refused); empty
    // until one is.
    const std::string& GetLoadedPath() const { return m_loadedPath; }
    const MotionCaptureData& GetMotionCaptureData() const { return m_data; }
    size_t GetFrameCount() const { return m_data.GetFrameCount(); }
    // Null when index is not below GetFrameCount().
    const MotionCaptureFrameData* GetFrame(size_t index) const { return m_data.GetFrame(index); }

private:
    std::string m_loadedPath;
    MotionCaptureData m_data;
};
