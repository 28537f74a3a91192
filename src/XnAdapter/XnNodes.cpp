/*
 * Implements the node classes over OpenNI2. A NodeWrapper puts itself in the registry from
 * construction to destruction, keeps one counted reference to its current frame, and binds a
 * stream that it may own. It caches the maximum depth and the mirroring flag for each video mode
 * it sees. ProductionNode adds a device whose reported name sets two family flags, then turns
 * OpenNI1-era property names into driver ids through per-family tables, trying the first family
 * and then the second in ReadTranslated. MapGenerator describes the current frame, and it falls
 * back to the stream's video mode only when the frame cannot describe its own rows.
 */
#include "XnAdapter/XnNodes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "XnAdapter/XnNodeRegistry.h"
#include "XnAdapter/XnOniCalls.h"

namespace xn {

// The node is registered before any stream is bound. Hand-outs compare against non-null stream
// handles, so a node without a stream receives nothing.
NodeWrapper::NodeWrapper() : m_hStream(nullptr), m_pFrame(nullptr), m_bOwnsStream(false) { RegisterNode(*this); }

// The copy never owns the stream, so only the source destroys it. The added frame reference
// balances the release that the copy's destructor makes through UpdateFrame(nullptr).
NodeWrapper::NodeWrapper(const NodeWrapper& other)
    : m_hStream(other.m_hStream), m_pFrame(other.m_pFrame), m_bOwnsStream(false) {
    if (m_pFrame != nullptr) {
        GetOniCalls().frameAddRef(m_pFrame);
    }
    RegisterNode(*this);
}

// The node is unregistered first, under the registry lock, so no later hand-out can reach it.
// Inside a destructor the virtual UpdateFrame call resolves to NodeWrapper's own version.
NodeWrapper::~NodeWrapper() {
    UnregisterNode(*this);
    UpdateFrame(nullptr);
    ReleaseStream();
}

// Example: if pFrame is the frame already held and this node holds its only reference, releasing
// before adding a reference could free the frame before it is reused.
void NodeWrapper::UpdateFrame(OniFrame* pFrame) {
    // Reference the new frame first: it may be the one held now.
    if (pFrame != nullptr) {
        GetOniCalls().frameAddRef(pFrame);
    }
    if (m_pFrame != nullptr) {
        GetOniCalls().frameRelease(m_pFrame);
    }
    m_pFrame = pFrame;
}

void NodeWrapper::UpdateFrameToAll(OniFrame* pFrame) { xn::UpdateFrameToAll(*this, pFrame); }

void NodeWrapper::SetStream(OniStreamHandle hStream) {
    // Other trackers' frame hand-outs read every registered node's stream.
    xnl::AutoCSLocker lock(g_nodeListLock);
    // Rebinding the same handle keeps both the cached properties and the ownership flag.
    if (hStream == m_hStream) {
        return;
    }
    ReleaseStream();
    m_hStream = hStream;
    // The cached reads belonged to the previous stream, so they are reset.
    m_properties = StreamProperties();
}

void NodeWrapper::AdoptStream(OniStreamHandle hStream) {
    SetStream(hStream);
    // The ownership flag is set after SetStream because ReleaseStream inside it clears the flag.
    m_bOwnsStream = hStream != nullptr;
}

NodeWrapper::StreamProperties& NodeWrapper::PropertiesFor(const OniVideoMode* mode) const {
    // An explicit mode is used first, then the current frame's mode. With neither, the cache is
    // returned untouched, with no mode recorded.
    const OniVideoMode* current = mode != nullptr ? mode : (m_pFrame != nullptr ? &m_pFrame->videoMode : nullptr);
    if (current == nullptr) {
        return m_properties;
    }
    const OniVideoMode& known = m_properties.mode;
    if (!m_properties.bModeKnown) {
        m_properties.bModeKnown = true;
        m_properties.mode = *current;
    } else if (known.pixelFormat != current->pixelFormat || known.resolutionX != current->resolutionX ||
               known.resolutionY != current->resolutionY || known.fps != current->fps) {
        m_properties = StreamProperties();
        m_properties.bModeKnown = true;
        m_properties.mode = *current;
    }
    return m_properties;
}

XnInt32 NodeWrapper::GetMaxDepthValue(const OniVideoMode& mode) const {
    StreamProperties& properties = PropertiesFor(&mode);
    // A failed read is cached as -1 and is not retried until the mode changes. Without a stream
    // nothing is marked read, and the default of -1 is returned.
    if (!properties.bMaxValueRead && m_hStream != nullptr) {
        XnInt32 maximum = 0;
        properties.nMaxValue = StreamGetPropertyZeroed(m_hStream, ONI_STREAM_PROPERTY_MAX_VALUE, &maximum,
                                                       sizeof(maximum), nullptr) == ONI_STATUS_OK
                                   ? maximum
                                   : -1;
        properties.bMaxValueRead = true;
    }
    return properties.nMaxValue;
}

bool NodeWrapper::GetMirroring() const {
    StreamProperties& properties = PropertiesFor(nullptr);
    if (!properties.bMirroringRead && m_hStream != nullptr) {
        OniBool mirrored = FALSE;
        properties.bMirrored = StreamGetPropertyZeroed(m_hStream, ONI_STREAM_PROPERTY_MIRRORING, &mirrored,
                                                       sizeof(mirrored), nullptr) == ONI_STATUS_OK &&
                               mirrored == TRUE;
        properties.bMirroringRead = true;
    }
    return properties.bMirrored;
}

XnUInt64 NodeWrapper::GetTimestamp() const { return m_pFrame != nullptr ? m_pFrame->timestamp : 0; }

XnInt32 NodeWrapper::GetFrameID() const { return m_pFrame != nullptr ? m_pFrame->frameIndex : 0; }

void NodeWrapper::ReleaseStream() {
    // A borrowed handle is only forgotten. An owned one is stopped before it is destroyed.
    if (m_bOwnsStream && m_hStream != nullptr) {
        oniStreamStop(m_hStream);
        oniStreamDestroy(m_hStream);
    }
    m_hStream = nullptr;
    m_bOwnsStream = false;
}

// Each table lists the first family's entries and then the second family's. ReadTranslated offsets
// into a table by family times the per-family count, so both halves must keep the same length and
// order.
const ProductionNode::TranslationPair ProductionNode::m_generalPropertyTranslation[] = {
    {"S2D", 0x10801010}, {"D2S", 0x10801011},  // first family
    {"S2D", 0x12002009}, {"D2S", 0x1200200A},  // second family
};

const ProductionNode::TranslationPair ProductionNode::m_realPropertyTranslation[] = {
    {"ZPPS", 0x1080100D}, {"LDDIS", 0x1080100E},  // first family
    {"ZPPS", 0x12002006}, {"LDDIS", 0x12002008},  // second family
};

const ProductionNode::TranslationPair ProductionNode::m_intPropertyTranslation[] = {
    // first family
    {"ZPD", 0x1080100C},
    {"MaxShift", 0x10801009},
    {"ConstShift", 0x10801007},
    {"ParamCoeff", 0x1080100A},
    {"ShiftScale", 0x1080100B},
    {"MinDepthValue", ONI_STREAM_PROPERTY_MIN_VALUE},
    {"MaxDepthValue", ONI_STREAM_PROPERTY_MAX_VALUE},
    // second family
    {"ZPD", 0x12002002},
    {"MaxShift", 0x12002001},
    {"ConstShift", 0x12002003},
    {"ParamCoeff", 0x12002004},
    {"ShiftScale", 0x12002005},
    {"MinDepthValue", ONI_STREAM_PROPERTY_MIN_VALUE},
    {"MaxDepthValue", ONI_STREAM_PROPERTY_MAX_VALUE},
};

ProductionNode::ProductionNode() : m_hDevice(nullptr), m_bFirstFamily(false), m_bSecondFamily(false) {}

ProductionNode::ProductionNode(const ProductionNode& other)
    : NodeWrapper(other), m_hDevice(nullptr), m_bFirstFamily(false), m_bSecondFamily(false) {
    // The family flags are not copied. They are set again from the name the device reports now.
    SetDevice(other.m_hDevice);
}

void ProductionNode::SetDevice(OniDeviceHandle hDevice) {
    m_hDevice = hDevice;
    OniDeviceInfo info;
    if (hDevice != nullptr && oniDeviceGetInfo(hDevice, &info) == ONI_STATUS_OK) {
        // Terminating the name at its last byte keeps strcmp inside the array even if the driver
        // filled the array completely.
        info.name[sizeof(info.name) - 1] = '\0';
        SetDeviceFamilies(info.name);
    } else {
        SetDeviceFamilies("");
    }
}

void ProductionNode::SetDeviceFamilies(const char* deviceName) {
    // A null name matches nothing, so both flags end up false.
    const auto is = [deviceName](const char* name) { return deviceName != nullptr && std::strcmp(deviceName, name) == 0; };
    const bool recording = is("oni File");
    m_bFirstFamily = recording || is("KV4410") || is("Kinect");
    m_bSecondFamily = recording || is("Tarbus");
}

namespace {

// The generic stream properties, 32-bit ints in every family.
bool IsGenericIntProperty(XnInt32 id) { return id == ONI_STREAM_PROPERTY_MIN_VALUE || id == ONI_STREAM_PROPERTY_MAX_VALUE; }

// A 32-bit signed property, sign-extended.
OniStatus ReadInt32(OniStreamHandle stream, XnInt32 id, XnUInt64& value) {
    XnInt32 raw = 0;
    const OniStatus rc = StreamGetPropertyZeroed(stream, id, &raw, sizeof(raw), nullptr);
    // Example: a raw value of -1 becomes 0xFFFFFFFFFFFFFFFF. On failure the value is 0.
    value = rc == ONI_STATUS_OK ? static_cast<XnUInt64>(static_cast<XnInt64>(raw)) : 0;
    return rc;
}

}  // namespace

template <typename Read>
XnStatus ProductionNode::ReadTranslated(const TranslationPair* table, int perFamily, const XnChar* name,
                                        Read read) const {
    // This status stays NOT_IMPLEMENTED when no family of the device knows the name. Otherwise the
    // status of the last family tried is returned. For example, with a recording whose
    // first-family read fails and whose second-family read succeeds, the result is OK.
    XnStatus status = ONI_STATUS_NOT_IMPLEMENTED;
    const bool families[2] = {m_bFirstFamily, m_bSecondFamily};
    for (int family = 0; family < 2; ++family) {
        // Id 0 marks an unknown name, so no table id may be 0.
        const XnInt32 id = families[family] ? GetKey(table + family * perFamily, perFamily, name) : 0;
        if (id == 0) {
            continue;
        }
        // Without a stream, read is never called and the result is ERROR.
        status = GetStreamHandle() == nullptr ? static_cast<XnStatus>(ONI_STATUS_ERROR) : read(family, id);
        if (status == XN_STATUS_OK) {
            break;
        }
    }
    return status;
}

XnStatus ProductionNode::GetIntProperty(const XnChar* name, XnUInt64& value) const {
    value = 0;
    return ReadTranslated(m_intPropertyTranslation, m_intProperties, name, [&](int family, XnInt32 id) {
        // The second family's ids and the generic ids are read as 32-bit signed values. Other
        // first-family ids are read straight into the 8-byte value.
        if (family == 1 || IsGenericIntProperty(id)) {
            return static_cast<XnStatus>(ReadInt32(GetStreamHandle(), id, value));
        }
        // A shorter answer is the low part of the number: the rest stays zero.
        const OniStatus rc = StreamGetPropertyZeroed(GetStreamHandle(), id, &value, sizeof(value), nullptr);
        if (rc != ONI_STATUS_OK) {
            value = 0;
        }
        return static_cast<XnStatus>(rc);
    });
}

XnStatus ProductionNode::GetRealProperty(const XnChar* name, XnDouble& value) const {
    value = 0.0;
    return ReadTranslated(m_realPropertyTranslation, m_realProperties, name, [&](int, XnInt32 id) {
        // answered receives the number of bytes the driver wrote. Example: an answer of 4 bytes
        // reinterprets the first four bytes of value as a float and widens it to a double.
        int answered = 0;
        OniStatus rc = StreamGetPropertyZeroed(GetStreamHandle(), id, &value, sizeof(value), &answered);
        if (rc == ONI_STATUS_OK && answered == static_cast<int>(sizeof(XnFloat))) {
            XnFloat single = 0.0f;
            std::memcpy(&single, &value, sizeof(single));
            value = single;
        } else if (rc == ONI_STATUS_OK && answered != static_cast<int>(sizeof(value))) {
            // Neither a double nor a float: no number can be made of it.
            rc = ONI_STATUS_ERROR;
        }
        if (rc != ONI_STATUS_OK) {
            value = 0.0;
        }
        return static_cast<XnStatus>(rc);
    });
}

XnStatus ProductionNode::GetGeneralProperty(const XnChar* name, XnUInt32 size, void* buffer) const {
    // The size has to fit the int that is passed on. The buffer is zeroed before any family is
    // tried.
    if (buffer == nullptr || size > static_cast<XnUInt32>(INT32_MAX)) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    std::memset(buffer, 0, size);
    return ReadTranslated(m_generalPropertyTranslation, m_generalProperties, name, [&](int, XnInt32 id) {
        return static_cast<XnStatus>(
            StreamGetPropertyZeroed(GetStreamHandle(), id, buffer, static_cast<int>(size), nullptr));
    });
}

XnStatus MapGenerator::GetMetaData(MapMetaData& metaData) const {
    const OniFrame* pFrame = GetFrame();
    if (pFrame != nullptr) {
        metaData.Timestamp() = pFrame->timestamp;
        metaData.FrameID() = static_cast<XnUInt32>(pFrame->frameIndex);
    }
    // The frame's own size decides how many pixels its buffer holds: a
    // stream shared with the application (a lent device) can be cropped or
    // switched to another mode behind this node's back.
    const XnUInt64 bytesPerPixel = metaData.BytesPerPixel();
    // The buffer holds its rows only if they are tightly packed and the data covers every row.
    // Example: at 640x480 with 2 bytes per pixel, the stride must be 1280 and dataSize at least
    // 614400. A bytesPerPixel of 0 skips the stride and size checks.
    const bool holdsItsRows = pFrame != nullptr && pFrame->data != nullptr && pFrame->width >= 0 &&
                              pFrame->height >= 0 &&
                              (bytesPerPixel == 0 ||
                               (static_cast<XnUInt64>(pFrame->stride) == pFrame->width * bytesPerPixel &&
                                pFrame->dataSize >= 0 &&
                                static_cast<XnUInt64>(pFrame->dataSize) >=
                                    static_cast<XnUInt64>(pFrame->width) * pFrame->height * bytesPerPixel));
    // The stream's mode is read only where the frame cannot tell: a file
    // player replaces its stream properties when a recording starts over,
    // and a read every frame would meet that sooner or later.
    if (!holdsItsRows) {
        const OniVideoMode mode = ReadVideoMode(GetStreamHandle());
        // Negative resolutions are clamped to 0 before the unsigned cast.
        return metaData.AllocateData(static_cast<XnUInt32>(std::max(mode.resolutionX, 0)),
                                     static_cast<XnUInt32>(std::max(mode.resolutionY, 0)));
    }
    const bool cropped = pFrame->croppingEnabled != 0;
    OniVideoMode mode{};
    if (cropped) {
        // The stream's mode is read only for cropped frames, where the full size cannot come from
        // the frame.
        mode = ReadVideoMode(GetStreamHandle());
    }
    metaData.SetData(pFrame->data);
    metaData.XRes() = pFrame->width;
    metaData.YRes() = pFrame->height;
    metaData.FullXRes() = cropped ? mode.resolutionX : pFrame->width;
    metaData.FullYRes() = cropped ? mode.resolutionY : pFrame->height;
    metaData.XOffset() = cropped ? pFrame->cropOriginX : 0;
    metaData.YOffset() = cropped ? pFrame->cropOriginY : 0;
    // DataSize is computed from width, height and bytes per pixel rather than the frame's
    // dataSize, and it is truncated to 32 bits.
    metaData.DataSize() = static_cast<XnUInt32>(static_cast<XnUInt64>(pFrame->width) * pFrame->height * bytesPerPixel);
    return XN_STATUS_OK;
}

bool DepthGenerator::IsMirrored() const { return GetMirroring(); }

// This is a linear search, and the first exact match wins. count limits the search to a single
// family's half of a table.
XnInt32 ProductionNode::GetKey(const TranslationPair* pairs, int count, const char* name) {
    if (pairs == nullptr || name == nullptr) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(pairs[i].name, name) == 0) {
            return pairs[i].id;
        }
    }
    return 0;
}

}  // namespace xn
