// A depth stream's calibration as a recording carries it: the sensor
// parameters, the maximum value, the field of view and the shift/depth
// tables, read by name through the adapter exactly as from a device, then
// used for the conversions every tracker frame runs. Whatever the values,
// the set-up refuses them or the conversions run: a stop (an exit) is a
// finding, since the library must never end its host over a device's data.
//
// Input: a fixed header (see Header), then the shift-to-depth table (up to
// 2 x (MaxShift + 1) bytes), then the depth-to-shift table (the rest). A
// property asked for with more bytes than the input holds is answered short,
// as OpenNI2's file player does.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "NACommon/NAConversions.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "ServedProperties.h"
#include "QuorLibrary/Utilities/Array2D.h"
#include "XnAdapter/XnNodes.h"
#include "XnAdapter/XnOniCalls.h"

namespace {

#pragma pack(push, 1)
struct Header {
    uint64_t zpd;
    double zpps;
    double lddis;
    uint64_t maxShift;
    uint64_t constShift;
    uint64_t paramCoeff;
    uint64_t shiftScale;
    int32_t maxValue;
    float horizontalFov;
    float verticalFov;
};
#pragma pack(pop)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Header header;
    if (size < sizeof(header)) {
        return 0;
    }
    std::memcpy(&header, data, sizeof(header));
    data += sizeof(header);
    size -= sizeof(header);

    using namespace vela_fuzz;
    ServedProperties::Table().clear();
    ServedProperties::Serve(kZPD, header.zpd);
    ServedProperties::Serve(kZPPS, header.zpps);
    ServedProperties::Serve(kLDDIS, header.lddis);
    ServedProperties::Serve(kMaxShift, header.maxShift);
    ServedProperties::Serve(kConstShift, header.constShift);
    ServedProperties::Serve(kParamCoeff, header.paramCoeff);
    ServedProperties::Serve(kShiftScale, header.shiftScale);
    ServedProperties::Serve(ONI_STREAM_PROPERTY_MAX_VALUE, header.maxValue);
    ServedProperties::Serve(ONI_STREAM_PROPERTY_HORIZONTAL_FOV, header.horizontalFov);
    ServedProperties::Serve(ONI_STREAM_PROPERTY_VERTICAL_FOV, header.verticalFov);
    OniVideoMode mode{ONI_PIXEL_FORMAT_DEPTH_1_MM, 320, 240, 30};
    ServedProperties::Serve(ONI_STREAM_PROPERTY_VIDEO_MODE, mode);
    const size_t shiftBytes = std::min<size_t>(size, 2 * (std::min<uint64_t>(header.maxShift, 1u << 20) + 1));
    ServedProperties::ServeBytes(kS2D, data, data + shiftBytes);
    ServedProperties::ServeBytes(kD2S, data + shiftBytes, data + size);

    const xn::OniCalls previous = xn::SetOniCalls(ServedProperties::Calls());
    char token = 0;
    {
        xn::DepthGenerator node;
        node.SetDeviceFamilies("KV4410");
        node.SetStream(reinterpret_cast<OniStreamHandle>(&token));
        NAConversions conversions;
        if (conversions.InitConversions(node, QVGA)) {
            // Map values from the tables' own bytes, so that every entry and
            // the values just beyond the tables are looked up.
            Array2D<unsigned short> input;
            Array2D<unsigned short> output;
            input.SetSize(24, 32, false);
            output.SetSize(24, 32, false);
            for (int i = 0; i < 32 * 24; ++i) {
                uint16_t value = 0;
                if (size >= 2) {
                    std::memcpy(&value, data + (2 * static_cast<size_t>(i)) % (size - 1), 2);
                }
                input.Data()[i] = value;
            }
            conversions.DepthToShift(input, output);
            conversions.ShiftToDepth(input, output);
            for (float value : {1.0f, 500.0f, 4000.0f, 9999.0f, 65535.0f}) {
                conversions.DepthToShift(value);
                conversions.ShiftToDepth(value);
                conversions.DShiftDDepth(value);
                conversions.DDepthDShift(value);
                conversions.ShiftToDepth(QVGA, Vector3D<float>(160.0f, 120.0f, value));
                conversions.DepthToShift(QVGA, Vector3D<float>(160.0f, 120.0f, value));
            }
        }
        node.SetStream(nullptr);
    }
    xn::SetOniCalls(previous);
    return 0;
}
