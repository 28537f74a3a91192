// The hub's per-frame update, map access and image boxes.

#include <algorithm>
#include <cstring>

#include "NACommon/NACommonData.h"
#include "NACommon/NAUtilities.h"
#include "QuorLibrary/Utilities/FatalError.h"

namespace {

// Ends the process through the fatal-error macro with one fixed message; the resolution checks
// below call it instead of returning a map, so callers never see an invalid reference.
[[noreturn]] void UnsupportedResolution() { VELA_FATAL_ERROR("Unsupported resolution requested"); }

}  // namespace

// Maps one row of depths through the hybrid table, so the table needs kDepthToHybridSize entries;
// a depth at or beyond that size reads entry 0, the same as no depth. For example, with a size of
// 10000 a depth of 12000 becomes table[0].
void UpdateHybridMapLine(const unsigned short* source, short* target, int count, const unsigned short* table) {
    for (int i = 0; i < count; ++i) {
        const unsigned short depth = source[i] < NAConversions::kDepthToHybridSize ? source[i] : 0;
        target[i] = static_cast<short>(table[depth]);
    }
}

// Pulls one frame from the live generators, with the main generator's frame ID as the gate. Depth
// and IR metadata are copied only when their generators exist, and image metadata goes through
// RefreshImageMetaData. The frame ID and timestamp are stored before UpdateMaps, which builds the
// derived maps from this metadata.
void NACommonData::Update() {
    const xn::MapGenerator* pMain = GetMainGenerator();
    if (pMain == nullptr) {
        return;
    }
    const int32_t frameID = pMain->GetFrameID();
    // m_nLastFrameID is shared with UpdateByDepth and UpdateByExternalMetadata, so a frame that
    // arrives through any of the three paths is processed once; a second call in the same frame
    // returns at once.
    if (frameID == m_nLastFrameID) {
        return;
    }
    m_nLastFrameID = frameID;
    if (m_pDepthGenerator != nullptr) {
        m_pDepthGenerator->GetMetaData(m_depthMD);
    }
    RefreshImageMetaData();
    if (m_pIRGenerator != nullptr) {
        m_pIRGenerator->GetMetaData(m_irMD);
    }
    m_nFrameID = frameID;
    m_nTimestamp = pMain->GetTimestamp();
    UpdateMaps();
}

// Takes a depth frame from the caller instead of the generators; only the depth metadata is
// replaced, and the image and IR metadata keep their previous contents.
void NACommonData::UpdateByDepth(xn::DepthMetaData& depth) {
    const int32_t frameID = static_cast<int32_t>(depth.FrameID());
    if (frameID == m_nLastFrameID) {
        return;
    }
    m_nLastFrameID = frameID;
    m_depthMD.InitFrom(depth);
    m_nFrameID = frameID;
    m_nTimestamp = depth.Timestamp();
    UpdateMaps();
}

void NACommonData::UpdateByExternalMetadata(xn::DepthMetaData* depth, xn::ImageMetaData* image, xn::IRMetaData* ir) {
    // The frame ID and timestamp come from the first non-null map in the order depth, image, IR;
    // with depth null and image given, the image's ID is used. With all three null, nothing
    // changes.
    const xn::MapMetaData* pMain = depth != nullptr ? static_cast<const xn::MapMetaData*>(depth)
                                                    : (image != nullptr ? static_cast<const xn::MapMetaData*>(image) : ir);
    if (pMain == nullptr) {
        return;
    }
    const int32_t frameID = static_cast<int32_t>(pMain->FrameID());
    if (frameID == m_nLastFrameID) {
        return;
    }
    m_nLastFrameID = frameID;
    if (depth != nullptr) {
        m_depthMD.InitFrom(*depth);
    }
    if (image != nullptr) {
        CopyMap(*image, m_imageMD);
    }
    if (ir != nullptr) {
        CopyMap(*ir, m_irMD);
    }
    m_nFrameID = frameID;
    m_nTimestamp = pMain->Timestamp();
    UpdateMaps();
}

// Order matters: the shift map reads the depth slot pushed just before it. The hybrid map is only
// marked stale here and is built on first use. The crop override goes last so it overwrites the
// image metadata just copied.
void NACommonData::UpdateMaps() {
    UpdateDepthMap();
    if (m_shiftResolution != INVALID) {
        UpdateShiftMap();
    }
    m_bHybridStale = m_hybridResolution != INVALID;
    HandleCroppedImage();
}

// Pushes a new depth slot and fills only its input level from the native map, scaled by a whole
// factor: native width 640 into a 320-wide level downscales by 2, and 160 into 320 upscales by 2.
// ResetMapExist runs before the input level is flagged as filled.
void NACommonData::UpdateDepthMap() {
    if (m_depthResolution == INVALID) {
        return;
    }
    DepthPyramid& slot = m_depthPyramids.Push();
    const Resolution level = slot.m_inputResolution;
    const int width = g_nXRes[level];
    const int inputWidth = m_depthMD.XRes();
    if (inputWidth <= 0 || m_depthMD.Data() == nullptr) {
        // No map at all reads as a frame without depth.
        slot.InitializeInputLevel();
    } else if (inputWidth == width) {
        slot.m_levels[level].InitFrom(m_depthMD);
    } else if (inputWidth > width) {
        Downscale(m_depthMD, slot.m_levels[level], inputWidth / width);
    } else {
        Upscale(m_depthMD, slot.m_levels[level], width / inputWidth);
    }
    slot.ResetMapExist();
    slot.m_bFilled[level] = true;
}

// Pushes a shift slot and fills its input level for the current frame. It must run after
// UpdateDepthMap in the same frame, because it reads the current depth slot.
void NACommonData::UpdateShiftMap() {
    ShiftPyramid& slot = m_shiftPyramids.Push();
    const Resolution level = slot.m_inputResolution;
    DepthPyramid& depthSlot = m_depthPyramids.GetCurrent();
    // The access rule stops the process on an unfilled depth slot or a
    // level finer than its input.
    const xn::DepthMetaData& depth = depthSlot[level];
    Array2D<unsigned short>& shift = slot.m_levels[level];
    XnUInt64 address = 0;
    // The property hands over the buffer address as a 64-bit integer; a failed read or a zero
    // address falls back to converting depth through the table.
    if (m_bHasShiftsMap && m_pDepthGenerator->GetGeneralProperty("ShiftsMap", sizeof(address), &address) == XN_STATUS_OK &&
        address != 0) {
        // The device's own shift map of the current frame, at the input size.
        const unsigned short* pShifts = reinterpret_cast<const unsigned short*>(address);
        const int inputWidth = m_depthMD.XRes();
        const int inputHeight = m_depthMD.YRes();
        // At the slot's input width, the native-size map is copied whole. Otherwise it is
        // downscaled by the ratio of native to level width, e.g. 640 / 160 gives a factor of 4.
        if (inputWidth == g_nXRes[depthSlot.m_inputResolution]) {
            shift.SetSize(inputHeight, inputWidth, false);
            std::memcpy(shift.Data(), pShifts, static_cast<size_t>(shift.Size()) * sizeof(unsigned short));
        } else {
            shift.SetSize(g_nYRes[level], g_nXRes[level], false);
            Downscale(pShifts, shift.Data(), inputWidth, inputHeight,
                      g_nXRes[m_nativeDepthResolution] / g_nXRes[level]);
        }
    } else {
        shift.SetSize(depth.YRes(), depth.XRes(), false);
        const unsigned short* pDepth = depth.Data();
        unsigned short* pShift = shift.Data();
        const int count = shift.Size();
        for (int i = 0; i < count; ++i) {
            // Depths outside the depth table give shift 0, the same as no depth.
            pShift[i] = pDepth[i] < m_nDepthTableSize ? m_pDepthToShift[pDepth[i]] : 0;
        }
    }
    slot.ResetMapExist();
    slot.m_bFilled[level] = true;
}

// Marks the hybrid map stale and builds it now, but only when a hybrid resolution is set.
void NACommonData::UpdateHybridMap() {
    m_bHybridStale = m_hybridResolution != INVALID;
    MakeHybridMapIfStale();
}

// Although const, it rebuilds the map, and it clears the flag first. It reads the current frame's
// depth at the hybrid resolution; the table's values pass through short and are stored back as
// unsigned bits.
void NACommonData::MakeHybridMapIfStale() const {
    if (!m_bHybridStale) {
        return;
    }
    m_bHybridStale = false;
    const Resolution level = m_hybridResolution;
    const xn::DepthMetaData& depth = DepthMap(level, 0);
    Array2D<unsigned short>& hybrid = m_hybridPyramid.m_levels[level];
    const int width = depth.XRes();
    const int height = depth.YRes();
    hybrid.SetSize(height, width, false);
    if (width > 0 && depth.Data() != nullptr) {
        for (int y = 0; y < height; ++y) {
            UpdateHybridMapLine(depth.Data() + y * width, reinterpret_cast<short*>(hybrid.Data() + y * width), width,
                                m_depthToHybrid);
        }
    }
    m_hybridPyramid.ResetMapExist();
    m_hybridPyramid.m_bFilled[level] = true;
}

// At the native resolution, m_depthMD is returned whatever the age. Other levels come from the
// slot `age` frames back. A level finer than the current slot's input stops the process.
const xn::DepthMetaData& NACommonData::DepthMap(Resolution resolution, unsigned short age) const {
    if (resolution == m_nativeDepthResolution && IsValidResolution(resolution)) {
        return m_depthMD;
    }
    const Resolution input = m_depthPyramids.GetCurrent().m_inputResolution;
    if (!IsValidResolution(resolution) || (IsValidResolution(input) && resolution > input)) {
        UnsupportedResolution();
    }
    return m_depthPyramids.GetPrevious(age)[resolution];
}

const Array2D<unsigned short>& NACommonData::ShiftMap(Resolution resolution, unsigned short age) const {
    // The resolution is not checked here; the pyramid's indexing rule applies.
    return m_shiftPyramids.GetPrevious(age)[resolution];
}

const Array2D<unsigned short>& NACommonData::HybridMap() const { return HybridMap(m_hybridResolution); }

const Array2D<unsigned short>& NACommonData::HybridMap(Resolution resolution) const {
    // Built lazily, so every reader in the same frame shares one build.
    MakeHybridMapIfStale();
    return m_hybridPyramid[resolution];
}

// Runs once per frame, whatever the resolution; a second call in the same frame with another
// resolution changes nothing. Borders are found at the given level, then halved down to level 0
// and doubled up to the finest level.
void NACommonData::SetImageBorders(Resolution resolution) {
    if (m_nFrameID == m_nLastBordersFrameID) {
        return;
    }
    m_nLastBordersFrameID = m_nFrameID;
    const xn::DepthMetaData& depth = DepthMap(resolution, 0);
    NAFindImageBorders(depth.XRes(), depth.YRes(), depth.Data(), m_imageBoxes[resolution]);
    for (int r = resolution - 1; r >= 0; --r) {
        const Box2D<int>& finer = m_imageBoxes[r + 1];
        // Halving rounds min up and max down, so the coarser box stays inside the finer one: min.x
        // 3 gives (3 + 1) >> 1 = 2, and max.x 9 gives (9 - 1) >> 1 = 4.
        m_imageBoxes[r] = Box2D<int>((finer.min.x + (finer.min.x & 1)) >> 1, (finer.min.y + (finer.min.y & 1)) >> 1,
                                     (finer.max.x - (finer.max.x & 1)) >> 1, (finer.max.y - (finer.max.y & 1)) >> 1);
    }
    // Doubling goes up to the native depth resolution, or to SXGA when the native one is invalid.
    const int last = IsValidResolution(m_nativeDepthResolution) ? m_nativeDepthResolution : SXGA;
    for (int r = resolution + 1; r <= last; ++r) {
        const Box2D<int>& coarser = m_imageBoxes[r - 1];
        // Doubling lands max on an even pixel: a coarse max of 4 becomes 8, one short of a finer
        // max of 9.
        m_imageBoxes[r] = Box2D<int>(2 * coarser.min.x, 2 * coarser.min.y, 2 * coarser.max.x, 2 * coarser.max.y);
    }
}

void NACommonData::SetImageBorders() {
    // Sets all seven levels to the full frame; a 640 x 480 level gets (0, 0, 639, 479).
    for (int r = 0; r < 7; ++r) {
        m_imageBoxes[r] = Box2D<int>(0, 0, g_nXRes[r] - 1, g_nYRes[r] - 1);
    }
}

const Box2D<int>& NACommonData::ImageBox(Resolution resolution) const {
    // Any level beyond the native depth resolution stops the process; with no valid native
    // resolution, every valid one is accepted.
    if (!IsValidResolution(resolution) ||
        (IsValidResolution(m_nativeDepthResolution) && resolution > m_nativeDepthResolution)) {
        UnsupportedResolution();
    }
    return m_imageBoxes[resolution];
}

// Back-projects a pixel using the current frame's depth. A pixel off the map gets z 0, so the
// point is (0, 0, 0). y is flipped, so rows above the center give positive y.
Vector3D<float> NACommonData::WorldPt(Resolution resolution, const Vector2D<int>& pixel) const {
    const xn::DepthMetaData& depth = DepthMap(resolution, 0);
    const bool onMap = pixel.x >= 0 && pixel.y >= 0 && pixel.x < depth.XRes() && pixel.y < depth.YRes();
    const float z = onMap ? static_cast<float>(depth(pixel.x, pixel.y)) : 0.0f;
    const WorldPointConverter<float>& c = Converter(resolution);
    const float k = c.m_fPixelSizeFactor;
    return Vector3D<float>((static_cast<float>(pixel.x) - c.m_fCenterX) * k * z,
                           (c.m_fCenterY - static_cast<float>(pixel.y)) * k * z, z);
}

// The values take effect at the next HandleCroppedImage, not on the metadata held now.
void NACommonData::SetOverrideImageCrop(int fullWidth, int fullHeight, int xOffset, int yOffset) {
    m_nOverrideFullXRes = fullWidth;
    m_nOverrideFullYRes = fullHeight;
    m_nOverrideXOffset = xOffset;
    m_nOverrideYOffset = yOffset;
    m_bOverrideImageCrop = true;
}

// After each update, replaces the full size and offsets that the image metadata carries; it does
// nothing without an image generator.
void NACommonData::HandleCroppedImage() {
    if (m_pImageGenerator == nullptr || !m_bOverrideImageCrop) {
        return;
    }
    m_imageMD.FullXRes() = m_nOverrideFullXRes;
    m_imageMD.FullYRes() = m_nOverrideFullYRes;
    m_imageMD.XOffset() = m_nOverrideXOffset;
    m_imageMD.YOffset() = m_nOverrideYOffset;
}
