// The hand-tracker manager's settings: section "HandTrackerManager" of
// "HandAlgorithms.ini" read from the built-in defaults, as the manager's
// set-up reads them, then used as the manager uses them: the resolution
// chosen for the depth sizes it meets, and the box searched around a hand.
// Settings that would invert the box or the resolution order must have been
// refused; reaching one is a finding.
// Input: the file's bytes. The cache is emptied before each input.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "HandAnalysis/DUZHandTrackerManager.h"
#include "QuorLibrary/Utilities/INIFileCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    INIFileCache::GetInstance().ClearCache();
    const std::string path = vela_fuzz::WriteScratchFile("HandAlgorithms.ini", data, size);

    static DUZHandTrackerManager manager;
    // The defaults the set-up gives before it reads the file.
    manager.m_adaptiveDownscaleClosestVGA = 4000;
    manager.m_adaptiveDownscaleClosestQVGA = 2500;
    manager.m_additionalHandsSearchBounds =
        Box3D<float>(Vector3D<float>(-400, -100, -200), Vector3D<float>(400, 100, 200));
    manager.m_allowMultipleHands = 1;
    manager.m_trackAdditionalHands = 0;
    manager.m_useExtremesTracking = 1;
    manager.ReadParameters(path, 0, 1);

    const Box3D<float>& bounds = manager.m_additionalHandsSearchBounds;
    if (!(bounds.min.x <= bounds.max.x && bounds.min.y <= bounds.max.y && bounds.min.z <= bounds.max.z)) {
        __builtin_trap();
    }
    if (manager.m_adaptiveDownscaleClosestQVGA < 0 ||
        manager.m_adaptiveDownscaleClosestQVGA > manager.m_adaptiveDownscaleClosestVGA) {
        __builtin_trap();
    }
    for (const int width : {160, 320, 640}) {
        xn::DepthMetaData depth;
        depth.AllocateData(static_cast<XnUInt32>(width), static_cast<XnUInt32>(width * 3 / 4));
        const NAResolution resolution = manager.GetDesiredResolution(depth);
        if (NAResolutionWidth(resolution) > width) {
            __builtin_trap();
        }
    }
    return 0;
}
