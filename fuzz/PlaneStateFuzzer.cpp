// The scene analyzer's saved plane set (SAPlanes::ReadBinary), read into a
// set on a depth hub with a sensor's conversions. A state that is accepted
// must write back to bytes that read again into a set that writes the same
// bytes, and then track planes over frames of a wall and a box:
// its slots search, mark, refit and paint with the bands, counts and
// qualities it brought. One that is refused must leave the set as it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "FuzzDepthHub.h"
#include "SceneAnalyzer/SAPlanes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vela_fuzz::FuzzDepthHub fuzzHub;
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
    // Frames of a wall, with and without a box, as the background: every
    // kind takes its turn, the floor again on the reset frames.
    for (int frame = 0; frame < 12; ++frame) {
        fuzzHub.NextFrame(static_cast<uint16_t>(2500 + 100 * (frame % 3)), frame % 2 == 1);
        planes.Update(hub.ShiftMap(planes.m_resolution, 0), frame % 5 == 0 ? 1 : 0);
    }
    return 0;
}
