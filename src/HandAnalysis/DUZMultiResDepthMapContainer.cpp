/*
 * Builds a ladder of depth levels from the input size downward. Initialize allocates zeroed
 * records and a converter for every level up to the input one. SetLevel points the base
 * container's depth, shift and converter at one of those levels. Update then refreshes only the
 * current level: it takes the input map itself or a downscaled copy from the common data, and
 * fills the level's shift map through the depth-to-shift table. The input level's depth entry is
 * the caller's own record, so that record must stay alive until the next Update or Initialize.
 */
#include "HandAnalysis/DUZMultiResDepthMapContainer.h"

#include <algorithm>

#include "XnAdapter/XnOniCalls.h"

namespace {

// A record of level's size in its own zeroed buffer, with the input's frame
// id, time stamp and pixel format.
void PrepareLevelRecord(const xn::DepthMetaData& input, NAResolution level, xn::DepthMetaData& record) {
    record.FrameID() = input.FrameID();
    record.Timestamp() = input.Timestamp();
    record.PixelFormat() = input.PixelFormat();
    record.ZRes() = input.ZRes();
    // AllocateData gives the record its own buffer, so later fills write there and not into the
    // input.
    record.AllocateData(static_cast<XnUInt32>(NAResolutionWidth(level)),
                        static_cast<XnUInt32>(NAResolutionHeight(level)));
}

bool IsOfLevelSize(const xn::MapMetaData& map, NAResolution level) {
    return map.XRes() == NAResolutionWidth(level) && map.YRes() == NAResolutionHeight(level);
}

}  // namespace

DUZMultiResDepthMapContainer::DUZMultiResDepthMapContainer()
    : m_inputResolution(NAResolution::NoMatch),
      m_resolution(NAResolution::NoMatch),
      m_levelDepth(),
      m_mode(),
      m_bModeRead(false) {}

DUZMultiResDepthMapContainer::~DUZMultiResDepthMapContainer() = default;

void DUZMultiResDepthMapContainer::Clear() {
    // All level records and converters are released, and the base depth, shift and converter
    // pointers are cleared, so a failed Initialize leaves nothing pointing at freed levels.
    for (int i = 0; i < kNAResolutionLevels; ++i) {
        m_levelDepth[i] = nullptr;
        m_ownedLevelDepth[i].reset();
        m_levelConverter[i].reset();
    }
    m_inputResolution = NAResolution::NoMatch;
    m_resolution = NAResolution::NoMatch;
    m_depth = nullptr;
    m_shift = nullptr;
    m_converter = nullptr;
    m_mode = OniVideoMode();
    m_bModeRead = false;
}

bool DUZMultiResDepthMapContainer::Initialize(const xn::DepthGenerator& generator, const xn::DepthMetaData& depth) {
    Clear();
    const NAResolution input = NAResolutionOfSize(depth.XRes(), depth.YRes());
    if (!IsSizedNAResolution(input)) {
        return false;
    }
    // The input level's index also counts the levels below it: an index of 2 gives owned records
    // for levels 0 and 1.
    const int n = NAResolutionIndex(input);
    for (int j = 0; j < n; ++j) {
        m_ownedLevelDepth[j].reset(new xn::DepthMetaData);
        PrepareLevelRecord(depth, NAResolutionOfIndex(j), *m_ownedLevelDepth[j]);
        m_levelDepth[j] = m_ownedLevelDepth[j].get();
    }
    // The input level uses the caller's record instead of a copy.
    m_levelDepth[n] = &depth;
    for (int i = 0; i <= n; ++i) {
        const NAResolution level = NAResolutionOfIndex(i);
        PrepareLevelRecord(depth, level, m_levelShift[i]);
        m_levelConverter[i].reset(
            new WorldPointConverterBase<float>(generator, NAResolutionWidth(level), NAResolutionHeight(level)));
    }
    m_inputResolution = input;
    SetLevel(input);
    return true;
}

bool DUZMultiResDepthMapContainer::SetLevel(NAResolution level) {
    // Levels above the input level have no records and are refused. Here, unlike in
    // RefreshLevelDepth, the level may equal the input level.
    if (!IsSizedNAResolution(level) || !IsSizedNAResolution(m_inputResolution) || level > m_inputResolution) {
        return false;
    }
    const int i = NAResolutionIndex(level);
    m_resolution = level;
    m_depth = m_levelDepth[i];
    m_shift = &m_levelShift[i];
    m_converter = m_levelConverter[i].get();
    return true;
}

bool DUZMultiResDepthMapContainer::RefreshLevelDepth(const NACommonData& commonData, NAResolution level) {
    if (!IsSizedNAResolution(level) || !IsSizedNAResolution(m_inputResolution) || level >= m_inputResolution) {
        return false;
    }
    const xn::DepthMetaData* input = m_levelDepth[NAResolutionIndex(m_inputResolution)];
    // Example: a 320-wide input and an 80-wide level give a factor of 4.
    const int factor = NAResolutionWidth(m_inputResolution) / NAResolutionWidth(level);
    if (input == nullptr || factor <= 1) {
        return false;
    }
    commonData.Downscale(*input, *m_ownedLevelDepth[NAResolutionIndex(level)], factor);
    return true;
}

bool DUZMultiResDepthMapContainer::Update(const NACommonData* commonData, const xn::DepthGenerator& generator,
                                          const xn::DepthMetaData& depth, uint32_t frameId, SensorTime time) {
    // A frame of another size is refused untouched, since the level records were sized for the
    // initialised input.
    if (!IsSizedNAResolution(m_inputResolution) || !IsOfLevelSize(depth, m_inputResolution)) {
        return false;
    }
    // Read once a frame, at the frame's own update: a hand started from a
    // control updates the same frame again, maybe in a ready callback, where
    // nothing may call OpenNI2. Before the first frame the maps are of the
    // mode's size already.
    if (generator.GetFrame() != nullptr && (!m_bModeRead || frameId != m_frameId || time != m_time)) {
        m_mode = xn::ReadVideoMode(generator.GetStreamHandle());
        m_bModeRead = true;
    }
    m_frameId = frameId;
    m_time = time;
    const OniVideoMode mode = m_mode;
    const int current = NAResolutionIndex(m_resolution);
    // The input level's entry is repointed at this frame's record on every call, even when another
    // level is current, so a later RefreshLevelDepth reduces this frame.
    m_levelDepth[NAResolutionIndex(m_inputResolution)] = &depth;
    int factor = 1;
    if (m_resolution == m_inputResolution) {
        m_depth = &depth;
    } else {
        factor = NAResolutionWidth(m_inputResolution) / NAResolutionWidth(m_resolution);
        if (commonData != nullptr) {
            // Without common data, the lower level keeps the depth of its last refresh.
            RefreshLevelDepth(*commonData, m_resolution);
        }
        m_depth = m_levelDepth[current];
    }

    xn::DepthMetaData& shift = m_levelShift[current];
    // The shift record is reallocated when it has no buffer, holds a buffer it does not own, or
    // has the wrong size for the level.
    if (shift.Data() == nullptr || shift.Data() != shift.OwnedBuffer() || !IsOfLevelSize(shift, m_resolution)) {
        PrepareLevelRecord(depth, m_resolution, shift);
    }
    shift.FrameID() = depth.FrameID();
    shift.Timestamp() = depth.Timestamp();
    m_shift = &shift;
    // Without a table or either buffer, the shift map is left unfilled, yet the call still
    // succeeds.
    if (m_depthToShift == nullptr || m_depth->Data() == nullptr || shift.WritableData() == nullptr) {
        return true;
    }

    // The video mode's extent at this level; every map involved has at least
    // the level's size, so the fill never leaves them.
    int rows = m_depth->YRes();
    int columns = m_depth->XRes();
    if (mode.resolutionX > 0 && mode.resolutionY > 0) {
        // Ceiling division: a mode 640 rows high at factor 4 gives 639 / 4 + 1 = 160 rows, which
        // is then capped by the map's own size.
        rows = std::min(rows, (mode.resolutionY - 1) / factor + 1);
        columns = std::min(columns, (mode.resolutionX - 1) / factor + 1);
    }
    rows = std::min(rows, shift.YRes());
    columns = std::min(columns, shift.XRes());
    // Both maps are indexed with the depth map's width as the row stride, which holds because both
    // have the level's size.
    const int stride = m_depth->XRes();
    const XnDepthPixel* in = m_depth->Data();
    XnDepthPixel* out = shift.WritableData();
    const unsigned short* table = m_depthToShift;
    for (int r = 0; r < rows; ++r) {
        const int row = r * stride;
        for (int c = 0; c < columns; ++c) {
            // Each depth value indexes the table directly, so the table must cover every value the
            // depth map can hold.
            out[row + c] = table[in[row + c]];
        }
    }
    return true;
}
