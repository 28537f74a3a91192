// The hub's set-up, configuration and lifetime.

#include "NACommon/NACommonData.h"

#include <cpuid.h>

#include <cstring>

#include "QuorLibrary/Utilities/FatalError.h"
#include "XnAdapter/XnOniCalls.h"

namespace {

// Marks that no frame has been handled; Initialize writes it back after any change so that
// per-frame work is not skipped as already done.
const int32_t kNoFrame = -2147483647;

bool ProcessorHasSSSE3() {
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    // A processor without CPUID leaf 1 counts as having no SSSE3.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    return (ecx & (1u << 9)) != 0;
}

// The path of the recording the device plays, when it is OpenNI2's file
// player: the URI it was opened with.
bool RecordingPath(const xn::ProductionNode& node, std::string& path) {
    OniDeviceInfo info;
    if (node.GetDeviceHandle() == nullptr || oniDeviceGetInfo(node.GetDeviceHandle(), &info) != ONI_STATUS_OK) {
        return false;
    }
    // Both fields are terminated inside their arrays before strcmp and the string copy read them.
    info.name[sizeof(info.name) - 1] = '\0';
    info.uri[sizeof(info.uri) - 1] = '\0';
    if (std::strcmp(info.name, "oni File") != 0) {
        return false;
    }
    path = info.uri;
    return true;
}

}  // namespace

// Evaluated once, during static initialisation.
std::atomic<bool> NACommonData::m_bSupplementalSSE3{ProcessorHasSSSE3()};

NACommonData::NACommonData()
    : m_pDepthGenerator(nullptr),
      m_pImageGenerator(nullptr),
      m_pIRGenerator(nullptr),
      m_depthResolution(INVALID),
      m_shiftResolution(INVALID),
      m_hybridResolution(INVALID),
      m_bHasShiftsMap(false),
      m_nRefCount(0),
      m_nFrameID(0),
      m_nTimestamp(9223372036854775807ull),
      m_bIsRecording(false),
      m_mainGenerator(0),
      m_nativeDepthResolution(INVALID),
      m_imageResolution(INVALID),
      m_nGrayImageFrameID(kNoFrame),
      m_pGrayImageSource(nullptr),
      m_bResolutionsMatch(true),
      m_bOverrideImageCrop(false),
      m_nOverrideFullXRes(0),
      m_nOverrideFullYRes(0),
      m_nOverrideXOffset(0),
      m_nOverrideYOffset(0),
      m_nLastFrameID(kNoFrame),
      m_nDownscaleMode(0),
      m_nLastBordersFrameID(kNoFrame),
      m_bHybridStale(false) {}

// Only the depth copy is owned; the image and infrared nodes belong to the caller.
NACommonData::~NACommonData() { ReleaseDepthGenerator(); }

void NACommonData::ReleaseDepthGenerator() {
    // The node's destructor unregisters it and releases its frame.
    delete m_pDepthGenerator;
    m_pDepthGenerator = nullptr;
}

bool IsNewGenerator(const xn::MapGenerator* current, const xn::MapGenerator* requested) {
    if (requested == nullptr) {
        return false;
    }
    // Stream handles are compared, not pointers, so another wrapper of the same stream is not new
    // and keeps the hub's state.
    return current == nullptr || current->GetStreamHandle() == nullptr ||
           current->GetStreamHandle() != requested->GetStreamHandle();
}

template <typename P>
void NACommonData::PreparePyramid(P& pyramid, Resolution resolution) {
    pyramid.m_inputResolution = resolution;
    pyramid.m_pOwner = this;
    // All levels are marked missing, then only the input level is made and marked filled; coarser
    // levels are made when read.
    pyramid.ResetMapExist();
    pyramid.InitializeInputLevel();
    pyramid.m_bFilled[resolution] = true;
}

template <typename P>
void NACommonData::PrepareHistory(CyclicBuffer<P, 3>& history, Resolution resolution) {
    history.Clear();
    for (int i = 0; i < 3; ++i) {
        // Each of the three slots is prepared, so a read one or two frames back finds a set-up
        // pyramid before those frames arrive.
        PreparePyramid(history.Push(), resolution);
    }
}

bool NACommonData::Initialize(const Configuration& configuration) {
    bool changed = false;
    // A depth copy whose conversions failed is taken again: without them no
    // map can be made.
    const bool conversionsMissing = m_pDepthGenerator != nullptr && m_pDepthToShift == nullptr;
    const bool newDepth = IsNewGenerator(m_pDepthGenerator, configuration.pDepthGenerator) ||
                          (configuration.pDepthGenerator != nullptr && conversionsMissing);
    const bool newImage = IsNewGenerator(m_pImageGenerator, configuration.pImageGenerator);
    const bool newIR = IsNewGenerator(m_pIRGenerator, configuration.pIRGenerator);
    // A new depth node, or new image or infrared nodes without a depth copy, rebuild everything;
    // resolutions go back to INVALID so the raise step below prepares the histories again for the
    // new node.
    if (newDepth || (m_pDepthGenerator == nullptr && (newImage || newIR))) {
        ReleaseDepthGenerator();
        m_depthResolution = INVALID;
        m_shiftResolution = INVALID;
        m_hybridResolution = INVALID;
        m_pImageGenerator = nullptr;
        m_pIRGenerator = nullptr;
        m_depthPyramids.Clear();
        m_shiftPyramids.Clear();
        SetDepthGenerator(configuration.pDepthGenerator);
        if (m_pDepthGenerator != nullptr && !InitializeDepthGeneratorData()) {
            return false;
        }
        m_pImageGenerator = configuration.pImageGenerator;
        if (m_pImageGenerator != nullptr && !InitializeImageGeneratorData()) {
            return false;
        }
        m_pIRGenerator = configuration.pIRGenerator;
        if (m_pIRGenerator != nullptr) {
            m_pIRGenerator->GetMetaData(m_irMD);
        }
        changed = true;
    } else if (m_pDepthGenerator != nullptr) {
        if (newImage) {
            m_pImageGenerator = configuration.pImageGenerator;
            if (!InitializeImageGeneratorData()) {
                return false;
            }
            changed = true;
        }
        if (newIR) {
            m_pIRGenerator = configuration.pIRGenerator;
            m_pIRGenerator->GetMetaData(m_irMD);
            changed = true;
        }
    }

    if (m_pDepthGenerator != nullptr && m_pDepthToShift != nullptr) {
        // Finer resolutions have larger values: a hub at QVGA is raised by VGA, never lowered by a
        // coarser request.
        const auto raises = [](Resolution requested, Resolution current) {
            return IsValidResolution(requested) && (current == INVALID || requested > current);
        };
        if (raises(configuration.depthResolution, m_depthResolution)) {
            m_depthResolution = configuration.depthResolution;
            PrepareHistory(m_depthPyramids, m_depthResolution);
            changed = true;
        }
        if (raises(configuration.shiftResolution, m_shiftResolution)) {
            m_shiftResolution = configuration.shiftResolution;
            PrepareHistory(m_shiftPyramids, m_shiftResolution);
            changed = true;
        }
        if (raises(configuration.hybridResolution, m_hybridResolution)) {
            m_hybridResolution = configuration.hybridResolution;
            PreparePyramid(m_hybridPyramid, m_hybridResolution);
            // Freshly prepared, so no stale mark is kept.
            m_bHybridStale = false;
            changed = true;
        }
    }
    if (changed) {
        // Any change forces the next frame's maps and image boxes to be made again.
        m_nLastFrameID = kNoFrame;
        m_nLastBordersFrameID = kNoFrame;
    }
    return true;
}

bool NACommonData::Initialize(const xn::DepthGenerator& depth, Resolution resolution, const xn::ImageGenerator* image,
                              const xn::IRGenerator* ir) {
    const Resolution native = GetResolution(depth);
    Configuration configuration;
    configuration.pDepthGenerator = &depth;
    configuration.pImageGenerator = image;
    configuration.pIRGenerator = ir;
    Resolution maps = resolution;
    if (maps == INVALID) {
        // For example, a VGA node gives depth and shift maps one step coarser than VGA; a node at
        // QQQQVGA or coarser gives none.
        maps = native > QQQQVGA ? static_cast<Resolution>(native - 1) : INVALID;
    }
    configuration.depthResolution = maps;
    configuration.shiftResolution = maps;
    // The hybrid map is always asked for at the node's native size.
    configuration.hybridResolution = native;
    return Initialize(configuration);
}

void NACommonData::incRef() { ++m_nRefCount; }

void NACommonData::decRef() {
    --m_nRefCount;
    // A later decRef below zero releases again, which deletes a null pointer and does nothing.
    if (m_nRefCount <= 0) {
        ReleaseDepthGenerator();
    }
}

void NACommonData::SetDepthGenerator(const xn::DepthGenerator* depth) {
    ReleaseDepthGenerator();
    if (depth == nullptr) {
        return;
    }
    // The hub keeps its own copy, so the caller's node may go away; any earlier copy was already
    // deleted above.
    m_pDepthGenerator = new xn::DepthGenerator(*depth);
    // True only when a device family knows the property and answers it;
    // neither family of this adapter has it.
    XnUInt64 address = 0;
    m_bHasShiftsMap = m_pDepthGenerator->GetGeneralProperty("ShiftsMap", sizeof(address), &address) == XN_STATUS_OK;
}

bool NACommonData::InitializeDepthGeneratorData() {
    m_pDepthGenerator->GetMetaData(m_depthMD);
    // The native resolution comes from the size of the first metadata the node gives.
    m_nativeDepthResolution = GetResolution(m_depthMD.XRes(), m_depthMD.YRes());
    if (!InitConversions(*m_pDepthGenerator, m_nativeDepthResolution)) {
        return false;
    }
    std::string path;
    m_bIsRecording = RecordingPath(*m_pDepthGenerator, path);
    m_strRecordingPath = path;
    // Both slash kinds split off the folder: a path ending in "rec.oni" gives the file name
    // "rec.oni" and the name "rec"; for a live device all three stay empty.
    const size_t slash = path.find_last_of("/\\");
    m_strRecordingFileName = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = m_strRecordingFileName.find_last_of('.');
    m_strRecordingName = dot == std::string::npos ? m_strRecordingFileName : m_strRecordingFileName.substr(0, dot);
    return true;
}

void NACommonData::RefreshImageMetaData() {
    if (m_pImageGenerator == nullptr) {
        return;
    }
    // The pixel format is set from the stream's video mode before the rest of the metadata is
    // read.
    m_imageMD.PixelFormat() = xn::ReadVideoMode(m_pImageGenerator->GetStreamHandle()).pixelFormat - 199;
    m_pImageGenerator->GetMetaData(m_imageMD);
}

bool NACommonData::InitializeImageGeneratorData() {
    RefreshImageMetaData();
    m_imageResolution = GetResolution(m_imageMD.XRes(), m_imageMD.YRes());
    const Resolution r = m_imageResolution;
    if ((r == WXGA720c || r == SXGA) && m_pWorldPointConverters[r] == nullptr && m_pDepthGenerator != nullptr) {
        // Made once per resolution and only with a depth node; the height passed is the width
        // times 3/4, e.g. 1280 gives 960.
        m_pWorldPointConverters[r] = new WorldPointConverter<float>(*m_pDepthGenerator, g_nXRes[r], g_nXRes[r] * 3 / 4);
    }
    return true;
}

const xn::MapGenerator* NACommonData::GetMainGenerator() const {
    // Any value other than 0, 1 or 2 ends the process.
    switch (m_mainGenerator) {
        case 0:
            return m_pDepthGenerator;
        case 1:
            return m_pImageGenerator;
        case 2:
            return m_pIRGenerator;
        default:
            FatalError("NACommonData::GetMainGenerator", __FILE__, __LINE__, nullptr);
    }
}
