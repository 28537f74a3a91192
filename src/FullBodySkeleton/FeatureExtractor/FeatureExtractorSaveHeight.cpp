// The save-height development mode: its switch, its file and the state a
// run ends in, instead of ending the host's process.

#include <atomic>

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "OSLayer/XnLog.h"

namespace {

std::atomic<bool> g_saveHeightRunEnded(false);

}  // namespace

bool FeatureExtractor::sSaveHeight = false;
std::string FeatureExtractor::sSaveHeightFilename;

void FeatureExtractor::SetSaveHeightParams(bool on, const std::string& filename) {
    sSaveHeight = on;
    sSaveHeightFilename = filename;
}

void FeatureExtractor::EndSaveHeightRun() {
    g_saveHeightRunEnded = true;
    xnLogWarning(XN_LOG_MASK_ALL, "Save-height run ended (status %d)", kSaveHeightRunStatus);
}

bool FeatureExtractor::IsSaveHeightRunEnded() { return g_saveHeightRunEnded; }
