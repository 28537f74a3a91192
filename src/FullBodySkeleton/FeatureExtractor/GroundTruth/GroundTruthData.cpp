#include "FullBodySkeleton/FeatureExtractor/GroundTruth/GroundTruthData.h"

#include <iostream>

#include "QuorLibrary/Utilities/FileUtilities.h"
#include "QuorLibrary/Utilities/INIFileCache.h"
#include "QuorLibrary/Utilities/StringUtils.h"

namespace {

const std::string kTruthSuffix = ".TRUTH.INI";

// A relative name taken from the configuration's directory. Without a
// directory part the configuration is in the working directory, where the
// name was looked for already; an absolute name is where it says.
std::string FromConfigurationDirectory(const std::string& configPath, const std::string& name) {
    const std::string directory = GetParentDirectory(configPath);
    if (directory.empty() || name[0] == '/') {
        return name;
    }
    // The directory ends with its separator.
    return directory + name;
}

}  // namespace

void GroundTruthData::ReadParameters(const std::string& configPath, bool verbose) {
    m_data.ReadParameters(configPath, verbose);

    std::string candidate;
    const size_t stem = configPath.size() - kTruthSuffix.size();
    if (configPath.size() > kTruthSuffix.size() && Uppercase(configPath.substr(stem)) == kTruthSuffix) {
        candidate = configPath.substr(0, stem) + ".txt";
    }
    if (!MotionCaptureData::IsReadable(candidate)) {
        candidate.clear();
        ReadStringFromINIInternal(configPath, "GroundTruth", "MocapFilename", candidate);
        if (candidate.empty()) {
            return;
        }
        if (!MotionCaptureData::IsReadable(candidate)) {
            candidate = FromConfigurationDirectory(configPath, candidate);
        }
    }
    if (candidate == m_loadedPath) {
        return;
    }
    if (!MotionCaptureData::IsReadable(candidate)) {
        std::cerr << "Mocap file " << candidate << " not found" << std::endl;
        return;
    }
    m_loadedPath = candidate;
    m_data.LoadFromText(candidate);
}
