#pragma once

// Stream properties served to the adapter in place of OpenNI2's, for the
// harnesses that build a depth hub or its conversions from a sensor's
// calibration: a process-wide table of answers by property id, and the
// adapter's calls that read it (a property asked for with more bytes than
// it holds is answered short, as OpenNI2's file player does; streams give
// no frames).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "XnAdapter/XnOniCalls.h"

namespace vela_fuzz {

// First-family property ids, as the synthetic camera and the recordings of
// that family carry them.
enum SensorProperty : int {
    kConstShift = 0x10801007,
    kMaxShift = 0x10801009,
    kParamCoeff = 0x1080100A,
    kShiftScale = 0x1080100B,
    kZPD = 0x1080100C,
    kZPPS = 0x1080100D,
    kLDDIS = 0x1080100E,
    kS2D = 0x10801010,
    kD2S = 0x10801011,
};

class ServedProperties {
public:
    static std::map<int, std::vector<uint8_t>>& Table() {
        static std::map<int, std::vector<uint8_t>> table;
        return table;
    }
    template <typename V>
    static void Serve(int id, const V& value) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
        Table()[id].assign(p, p + sizeof(V));
    }
    static void ServeBytes(int id, const uint8_t* begin, const uint8_t* end) { Table()[id].assign(begin, end); }
    // The adapter's calls answering from the table.
    static xn::OniCalls Calls() { return xn::OniCalls{&GetProperty, &NoWait, &NoFrame, &NoRef, &NoRef}; }

private:
    static OniStatus GetProperty(OniStreamHandle, int id, void* data, int* pDataSize) {
        const auto it = Table().find(id);
        if (it == Table().end() || *pDataSize < 0) {
            return ONI_STATUS_NOT_SUPPORTED;
        }
        const size_t answered = std::min(it->second.size(), static_cast<size_t>(*pDataSize));
        if (answered > 0) {
            std::memcpy(data, it->second.data(), answered);
        }
        *pDataSize = static_cast<int>(answered);
        return ONI_STATUS_OK;
    }
    static OniStatus NoWait(OniStreamHandle*, int, int*, int) { return ONI_STATUS_TIME_OUT; }
    static OniStatus NoFrame(OniStreamHandle, OniFrame**) { return ONI_STATUS_ERROR; }
    static void NoRef(OniFrame*) {}
};

}  // namespace vela_fuzz
