// The scene analyzer's saved plane set (SAPlanes::ReadBinary), read into a
// set on a depth hub with a sensor's conversions. A state that is accepted
// must write back to bytes that read again into a set that writes the same
// bytes, and then track planes over frames of a wall and a box:
// its slots search, mark, refit and paint with the bands, counts and
// qualities it brought. One that is refused must leave the set as it was.
// The hub is built once (its conversions are most of an input's cost), run
// through the frames once, and rewound for each input, which thus meets
// the same hub.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "FuzzDepthHub.h"
#include "SceneAnalyzer/SAPlanes.h"

namespace {

// Frames of a wall, with and without a box, as the background: every kind
// takes its turn, the floor again on the reset frames.
void RunFrames(vela_fuzz::FuzzDepthHub& fuzzHub, SAPlanes* planes) {
    fuzzHub.Rewind();
    for (int frame = 0; frame < 12; ++frame) {
        fuzzHub.NextFrame(static_cast<uint16_t>(2500 + 100 * (frame % 3)), frame % 2 == 1);
        if (planes != nullptr) {
            planes->Update(fuzzHub.Hub().ShiftMap(planes->m_resolution, 0), frame % 5 == 0 ? 1 : 0);
        }
    }
}

vela_fuzz::FuzzDepthHub& TheHub() {
    static vela_fuzz::FuzzDepthHub* hub = [] {
        auto* built = new vela_fuzz::FuzzDepthHub;
        if (built->Ready()) {
            RunFrames(*built, nullptr);
        }
        return built;
    }();
    return *hub;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vela_fuzz::FuzzDepthHub& fuzzHub = TheHub();
    if (!fuzzHub.Ready()) {
        std::abort();
    }
    NACommonData& hub = fuzzHub.Hub();
    SAPlanes planes;
    planes.m_pCommonData = &hub;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    if (!planes.ReadBinary(in)) {
        if (planes.m_a2Planes.Size() != 0) {
            std::abort();
        }
        return 0;
    }
    std::ostringstream out(std::ios::binary);
    planes.WriteBinary(out);
    SAPlanes again;
    again.m_pCommonData = &hub;
    std::istringstream back(out.str(), std::ios::binary);
    if (!again.ReadBinary(back)) {
        std::abort();
    }
    std::ostringstream outAgain(std::ios::binary);
    again.WriteBinary(outAgain);
    if (outAgain.str() != out.str()) {
        std::abort();
    }
    std::string message;
    SAPlanes::CheckSimilarity(planes, again, &message);
    RunFrames(fuzzHub, &planes);
    return 0;
}
