/*
 * Gives a pyramid level at any supported resolution and fills missing levels on demand. A level
 * absent on request is built from the nearest filled finer level by downscaling, or, with none,
 * from the nearest filled coarser one by upscaling, and is then marked filled so later requests
 * return it directly. The depth and label pyramids hand downscaling to their owner. The shift
 * pyramid first checks that the sizes divide evenly. The label pyramid upscales with the help of
 * the owner's depth map at the target resolution. Broken invariants end the process through Stop.
 */
#include "NACommon/Pyramid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "NACommon/NACommonData.h"
#include "NACommon/NADepthBasedUpscalerHelper.h"
#include "QuorLibrary/Utilities/FatalError.h"

namespace {

// The pyramids' internal invariants are broken: nothing sensible can be read.
[[noreturn]] void Stop(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    // Flushed so that the message is written out before the process ends.
    std::fflush(stderr);
    DebuggableExit(1);
}

// Depth margin of the label enlargement, in millimetres.
const int kLabelDepthMargin = 100;

// A metadata level of its resolution's size in its own buffer, zero-filled.
void ZeroLevel(xn::MapMetaData& level, Resolution resolution) {
    // The level is zeroed only when its allocation succeeds; Data() is read-only, hence the
    // const_cast to clear it.
    if (level.AllocateData(g_nXRes[resolution], g_nYRes[resolution]) == XN_STATUS_OK) {
        std::memset(const_cast<void*>(level.Data()), 0, level.DataSize());
    }
}

}  // namespace

// A request above the input resolution is refused unless upscaling is allowed; otherwise the
// nearest filled finer level, searched from r + 1 upward, is the source.
template <typename T>
T& Pyramid<T>::operator[](Resolution r) {
    if (!IsValidResolution(r)) {
        VELA_FATAL_ERROR("Unsupported resolution requested");
    }
    if (!IsValidResolution(m_inputResolution) || !m_bFilled[m_inputResolution]) {
        Stop("Pyramid is not up to date.");
    }
    if (r > m_inputResolution && !m_bUpscalingAllowed) {
        Stop("Can't give upscaled resolution");
    }
    if (m_bFilled[r]) {
        return m_levels[r];
    }
    for (int finer = r + 1; finer <= SXGA; ++finer) {
        if (m_bFilled[finer]) {
            Downscale(static_cast<Resolution>(finer), r);
            m_bFilled[r] = true;
            return m_levels[r];
        }
    }
    // Reached only when r is finer than the input level, so the filled input level is found at the
    // latest.
    int coarser = r - 1;
    while (coarser >= 0 && !m_bFilled[coarser]) {
        --coarser;
    }
    Upscale(static_cast<Resolution>(coarser >= 0 ? coarser : r), r);
    m_bFilled[r] = true;
    return m_levels[r];
}

// Explicit instantiations: the template's member is defined in this file, so other files link
// against these three types only.
template class Pyramid<xn::DepthMetaData>;
template class Pyramid<Array2D<unsigned short> >;
template class Pyramid<xn::SceneMetaData>;

void DepthPyramid::InitializeInputLevel() { ZeroLevel(m_levels[m_inputResolution], m_inputResolution); }

void DepthPyramid::Downscale(Resolution source, Resolution target, int width, int) {
    // The scale factor is the source width over the target width, for example 640 / 320 = 2; the
    // height argument is unused.
    m_pOwner->Downscale(m_levels[source], m_levels[target], m_levels[source].XRes() / width);
}

void ShiftPyramid::InitializeInputLevel() {
    Array2D<unsigned short>& level = m_levels[m_inputResolution];
    // SetSize takes rows, then columns.
    level.SetSize(g_nYRes[m_inputResolution], g_nXRes[m_inputResolution], false);
    std::fill(level.Data(), level.Data() + level.Size(), static_cast<unsigned short>(0));
}

void ShiftPyramid::Downscale(Resolution source, Resolution target, int width, int) {
    const Array2D<unsigned short>& from = m_levels[source];
    Array2D<unsigned short>& to = m_levels[target];
    // Example: 640x480 to a 320-wide target gives 2, and 640/2 and 480/2 must equal the target's
    // 320 and 240; a zero factor also stops a division by zero.
    const int factor = from.Columns() / width;
    to.SetSize(g_nYRes[target], g_nXRes[target], false);
    if (factor <= 0 || from.Columns() / factor != to.Columns() || from.Rows() / factor != to.Rows()) {
        // A source that is not of its resolution's size gives no level.
        std::fill(to.Data(), to.Data() + to.Size(), static_cast<unsigned short>(0));
        return;
    }
    m_pOwner->Downscale(from.Data(), to.Data(), from.Columns(), from.Rows(), factor);
}

void LabelPyramid::InitializeInputLevel() { ZeroLevel(m_levels[m_inputResolution], m_inputResolution); }

void LabelPyramid::Downscale(Resolution source, Resolution target, int width, int) {
    m_pOwner->Downscale(m_levels[source], m_levels[target], m_levels[source].XRes() / width);
}

// The owner's depth map at the target resolution guides the upscale and must have the target's
// size.
void LabelPyramid::Upscale(Resolution source, Resolution target, int width, int height) {
    xn::SceneMetaData& fine = m_levels[target];
    fine.AllocateData(static_cast<XnUInt32>(width), static_cast<XnUInt32>(height));
    upscaleLabel(m_pOwner->DepthMap(target, 0), m_levels[source], fine);
}

void LabelPyramid::upscaleLabel(const xn::DepthMetaData& depth, const xn::SceneMetaData& coarse,
                                xn::SceneMetaData& fine) {
    // Example: coarse 160x120 and fine 640x480 give n = 4, and 480 / 120 must also be 4.
    const int n = coarse.XRes() > 0 ? fine.XRes() / coarse.XRes() : 0;
    if (n <= 0 || coarse.YRes() <= 0 || fine.XRes() != depth.XRes() || fine.YRes() != depth.YRes() ||
        n != fine.YRes() / coarse.YRes() || coarse.Data() == nullptr || depth.Data() == nullptr) {
        std::fputs("invalid data in upscaleLabel\n", stderr);
        return;
    }
    // Data outside the level's own buffer is replaced by a fresh allocation of the same size
    // before writing.
    if (fine.Data() != fine.OwnedBuffer() &&
        fine.AllocateData(static_cast<XnUInt32>(fine.XRes()), static_cast<XnUInt32>(fine.YRes())) != XN_STATUS_OK) {
        return;
    }
    XnLabel* out = fine.WritableData();
    // Cleared first, so any pixel that UpscaleCells leaves untouched reads as label 0.
    std::fill(out, out + static_cast<long>(fine.XRes()) * fine.YRes(), static_cast<XnLabel>(0));
    // The cells span the whole coarse grid; both corners are inclusive.
    const Box2D<int> cells(0, 0, coarse.XRes() - 1, coarse.YRes() - 1);
    NADepthBasedUpscalerHelper<XnLabel>::UpscaleCells(coarse.Data(), coarse.XRes(), depth, out, n, cells,
                                                      kLabelDepthMargin, false, true);
}
