// The skeleton driver's settings: section "FeatureExtractor" of
// "FeatureExtraction.ini" read by the multi-user driver at each skeleton
// resolution, as the user tracker reads them after its set-up. The levels
// of the dilated and distance maps must stay where the driver has maps
// (QQQVGA up to the skeleton resolution, QQVGA until set up); leaving them is a finding.
// Input: the file's bytes. The cache is emptied before each input.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "FuzzInput.h"
#include "QuorLibrary/Utilities/INIFileCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    INIFileCache::GetInstance().ClearCache();
    const std::string path = vela_fuzz::WriteScratchFile("FeatureExtraction.ini", data, size);

    static MultiUserFeatureExtractor driver;
    driver.ReadParameters(path, false);
    const MultiResDepthMapContainer& containers = driver.GetContainers();
    for (const Resolution level : {containers.dilatedRes, containers.distanceTransformRes}) {
        if (level < QQQVGA || level > QQVGA) {
            __builtin_trap();
        }
    }
    MultiUserFeatureExtractor::m_bSSE = true;
    return 0;
}
