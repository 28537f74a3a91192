// The per-frame run of the segmentation the feature extractor owns, the
// upscaling of its labels and the point queries of the trackers.

#include <emmintrin.h>

#include <algorithm>
#include <cassert>
#include <fstream>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "NACommon/NADepthBasedUpscaler.h"
#include "QuorLibrary/Utilities/FileUtilities.h"

namespace {

bool IsEmpty(const Box2D<int>& box) { return box.min.x > box.max.x || box.min.y > box.max.y; }

// Every element of the map is set, not just those inside some bounds.
void Fill(Array2D<short>& map, BodyPart part) { std::fill(map.Data(), map.Data() + map.Size(), short(part)); }

// Every pixel outside the box set to Unknown (all for an empty box).
void ClearOutside(Array2D<short>& map, const Box2D<int>& box) {
    for (int y = 0; y < map.Rows(); ++y) {
        for (int x = 0; x < map.Columns(); ++x) {
            if (x < box.min.x || x > box.max.x || y < box.min.y || y > box.max.y) {
                map(y, x) = static_cast<short>(Unknown);
            }
        }
    }
}

void WriteMap(std::ofstream& out, const Array2D<short>& map) {
    // The layout is rows and columns as 32-bit integers, followed by the raw 2-byte labels, all in
    // host byte order.
    const int32_t rows = map.Rows();
    const int32_t columns = map.Columns();
    out.write(reinterpret_cast<const char*>(&rows), sizeof(rows));
    out.write(reinterpret_cast<const char*>(&columns), sizeof(columns));
    out.write(reinterpret_cast<const char*>(map.Data()), static_cast<std::streamsize>(map.Size()) * 2);
}

}  // namespace

void BodySegmentation::Run(const MultiResDepthMapContainer& containers, Resolution mainResolution,
                           Resolution upscaledResolution, const UserInfo& userInfo, const Pose& pose,
                           const bool flags[kFlagCount], SensorTime /*time*/, int /*unused*/) {
    const DepthMapContainer& container = containers[mainResolution];
    // The converter, resolutions and bounds are set before the empty-bounds return. Queries
    // therefore always see the current frame's resolutions.
    m_pWorldPointConverter = container.converter;
    m_upscaledResolution = upscaledResolution;
    m_mainResolution = container.resolution;
    m_bounds = userInfo.boundsPix[m_mainResolution];
    m_upscaledBounds = Box2D<int>();
    // An empty user box returns before the maps are refilled. The label maps from the previous run
    // stay, while m_upscaledBounds has already been reset.
    if (IsEmpty(m_bounds)) {
        return;
    }
    CheckOneLegMode(flags);
    const xn::DepthMetaData& depth = *container.depthMap;
    const int width = depth.XRes();
    const int height = depth.YRes();
    // The output is set up at most once. The flag is set even when writing is off, so this check
    // is not repeated.
    if (!m_bOutputInitialized) {
        if (m_bWriteOutput) {
            InitializeOutput(width, height);
        }
        m_bOutputInitialized = true;
    }
    m_initialSegmentation.SetSize(height, width, false);
    m_segmentation.SetSize(height, width, false);
    m_labeledDepth.SetSize(height, width, false);
    // The queries read outside the user's bounds: nothing there is the user.
    Fill(m_initialSegmentation, Invalid);
    Fill(m_segmentation, Invalid);

    // Order: initial labels, the one-leg pruning, components and correction, and then upscaling of
    // the final labels.
    ComputeInitialBodySegmentation(container, pose, userInfo, flags);
    if (m_bOneLegMode) {
        ApplyOneLegMode();
    }
    // The user's depth bounds become the range for the depth bands of the component step.
    ComputeFinalSegmentation(depth, Box1D<short>(static_cast<short>(userInfo.depthBounds.min),
                                                 static_cast<short>(userInfo.depthBounds.max)));
    UpscaleSegmentation(containers, userInfo);
    if (m_bWriteOutput) {
        const Array2D<short> initial(m_initialSegmentation);
        const Array2D<short> final(m_segmentation);
        m_initialOutput.Write(static_cast<int>(depth.FrameID()), initial, width, height);
        m_output.Write(static_cast<int>(depth.FrameID()), final, width, height);
    }
}

bool BodySegmentation::IsOneConnectedOccluded(int a, int b, BodyPart p, BodyPart q) const {
    // This is the mirror of IsOneConnectedOccludes: some j of part p or q lies in front of a, and
    // b lies in front of j.
    return HasOcclusionBetween(a, b, p, q, false);
}

void BodySegmentation::CheckOneLegMode(const bool flags[kFlagCount]) {
    // One-leg mode is on when exactly one lower leg is flagged. Its side is 0 for left and 1 for
    // right. Otherwise m_oneLegSide keeps its old value, and ApplyOneLegMode does not run.
    m_bOneLegMode = flags[LLLeg] != flags[RLLeg];
    if (m_bOneLegMode) {
        m_oneLegSide = flags[LLLeg] ? 0 : 1;
    }
}

void BodySegmentation::ApplyOneLegMode() {
    const int upper = LULeg + m_oneLegSide;
    const int lower = LLLeg + m_oneLegSide;
    for (int y = m_bounds.min.y; y <= m_bounds.max.y; ++y) {
        for (int x = m_bounds.min.x; x <= m_bounds.max.x; ++x) {
            short& label = m_initialSegmentation(y, x);
            // Pixels of that leg whose distance cost exceeds the two-phase constant are set back
            // to Unknown, so the component step may reassign them.
            if ((label == upper || label == lower) && m_distance(y, x) > s_twoPhaseDistanceConstant_Int) {
                label = static_cast<short>(Unknown);
            }
        }
    }
}

void BodySegmentation::LabelUpscaledPixels(const xn::SceneMetaData& users, const xn::DepthMetaData& depth,
                                           int userId) {
    // All three maps are indexed with the upscaled width, which UpscaleSegmentation has checked
    // against the label and depth sizes.
    const int width = m_upscaleDepth.XRes();
    uint16_t* guide = m_upscaleDepth.WritableData();
    for (int y = m_upscaledBounds.min.y; y <= m_upscaledBounds.max.y; ++y) {
        for (int x = m_upscaledBounds.min.x; x <= m_upscaledBounds.max.x; ++x) {
            const int i = y * width + x;
            const bool mine = users.Data()[i] == userId;
            m_upscaledSegmentation.Data()[i] = static_cast<short>(mine ? Unknown : Invalid);
            // The guide keeps depth only for user pixels and is 0 elsewhere.
            guide[i] = mine ? depth.Data()[i] : 0;
        }
    }
}

// The same in aligned groups of 8 pixels in memory order: the groups reach
// up to 7 pixels beyond either end of a row's range, labelled by the same
// rule. Every resolution's width is a multiple of 8, so no group leaves its
// row.
void BodySegmentation::LabelUpscaledPixelsSSE(const xn::SceneMetaData& users, const xn::DepthMetaData& depth,
                                              int userId) {
    const int width = m_upscaleDepth.XRes();
    assert(width % 8 == 0);
    uint16_t* guide = m_upscaleDepth.WritableData();
    short* labels = m_upscaledSegmentation.Data();
    const __m128i id = _mm_set1_epi16(static_cast<short>(userId));
    const __m128i unknown = _mm_set1_epi16(static_cast<short>(Unknown));
    const __m128i invalid = _mm_set1_epi16(static_cast<short>(Invalid));
    for (int y = m_upscaledBounds.min.y; y <= m_upscaledBounds.max.y; ++y) {
        // Example: width 320, row 2 and x from 13 to 100 give first (640 + 13) & ~7 = 648 and last
        // 740. The groups start at 648 through 736 and cover indices up to 743.
        const int first = (y * width + m_upscaledBounds.min.x) & ~7;
        const int last = y * width + m_upscaledBounds.max.x;
        for (int i = first; i <= last; i += 8) {
            const __m128i user = _mm_loadu_si128(reinterpret_cast<const __m128i*>(users.Data() + i));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth.Data() + i));
            const __m128i mine = _mm_cmpeq_epi16(user, id);
            // A lane whose user id matches becomes all ones, which selects Unknown. Every other
            // lane selects Invalid. The same mask keeps or zeroes each depth lane of the guide.
            const __m128i label = _mm_or_si128(_mm_and_si128(mine, unknown), _mm_andnot_si128(mine, invalid));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(labels + i), label);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(guide + i), _mm_and_si128(mine, d));
        }
    }
}

void BodySegmentation::UpscaleSegmentation(const MultiResDepthMapContainer& containers, const UserInfo& userInfo) {
    // The guide image is allocated at the upscaled size on every call. It is only filled when the
    // upscaled resolution is the larger one.
    const int upscaledWidth = g_nXRes[m_upscaledResolution];
    const int upscaledHeight = g_nYRes[m_upscaledResolution];
    m_upscaleDepth.AllocateData(static_cast<XnUInt32>(upscaledWidth), static_cast<XnUInt32>(upscaledHeight));
    if (m_mainResolution < m_upscaledResolution) {
        const int ratio = upscaledWidth / m_segmentation.Columns();
        // Each main pixel covers ratio × ratio fine pixels. Example: ratio 2 and main x 10..20
        // give 20..41.
        m_upscaledBounds = Box2D<int>(ratio * m_bounds.min.x, ratio * m_bounds.min.y, ratio * (m_bounds.max.x + 1) - 1,
                                      ratio * (m_bounds.max.y + 1) - 1);
        m_upscaledSegmentation.SetSize(upscaledHeight, upscaledWidth, false);
        Fill(m_upscaledSegmentation, Invalid);
        const DepthMapContainer& fine = containers[m_upscaledResolution];
        // A level without users' labels or depth of its size (the driver
        // keeps labels only up to its label level) has no pixel of the user:
        // the map keeps its Invalid and the guide its 0.
        const bool usable = fine.labelMap != nullptr && fine.depthMap != nullptr &&
                            fine.labelMap->Data() != nullptr && fine.depthMap->Data() != nullptr &&
                            fine.labelMap->XRes() == upscaledWidth && fine.labelMap->YRes() == upscaledHeight &&
                            fine.depthMap->XRes() == upscaledWidth && fine.depthMap->YRes() == upscaledHeight;
        if (!usable) {
            std::fill(m_upscaleDepth.WritableData(), m_upscaleDepth.WritableData() + upscaledWidth * upscaledHeight,
                      0);
        } else if (s_bSSE) {
            LabelUpscaledPixelsSSE(*fine.labelMap, *fine.depthMap, userInfo.userId);
        } else {
            LabelUpscaledPixels(*fine.labelMap, *fine.depthMap, userInfo.userId);
        }
    }
    const NADepthBasedUpscaler upscaler(100);
    // The upscaler always runs, with the main labels, the guide depth and both bounds.
    upscaler.Run<short>(m_segmentation, m_upscaleDepth, m_bounds, false, 0, m_upscaledSegmentation, m_upscaledBounds);
    // When the upscaled resolution is below the main one, the upscaled bounds are reset to a
    // default box after the upscaler runs.
    if (m_mainResolution > m_upscaledResolution) {
        m_upscaledBounds = Box2D<int>();
    }
}

void BodySegmentation::ToMain(int& x, int& y, Resolution r) const {
    // Resolution steps are treated as powers of two. Example: with main 1 and query r 2, x 100
    // maps to 50; with r 0, x 100 maps to 200.
    const int d = static_cast<int>(r) - static_cast<int>(m_mainResolution);
    if (d > 0) {
        x >>= d;
        y >>= d;
    } else if (d < 0) {
        x <<= -d;
        y <<= -d;
    }
}

bool BodySegmentation::LabelAt(int x, int y, Resolution r, BodyPart& label) const {
    // A negative coordinate or an empty map fails before mapping. After mapping, anything beyond
    // the map fails, so the caller's label is then left unchanged.
    if (x < 0 || y < 0 || m_segmentation.Rows() == 0) {
        return false;
    }
    ToMain(x, y, r);
    if (x >= m_segmentation.Columns() || y >= m_segmentation.Rows()) {
        return false;
    }
    // The whole map is read. Outside the user's bounds this gives the Invalid fill from Run.
    label = static_cast<BodyPart>(m_segmentation(y, x));
    return true;
}

bool BodySegmentation::PointIsOnLowerLegs(bool left, bool right, int x, int y, Resolution r) const {
    BodyPart p;
    // Each query is true only for a pixel of a selected side's matching part. A failed LabelAt is
    // false.
    return LabelAt(x, y, r, p) && ((left && p == LLLeg) || (right && p == RLLeg));
}

bool BodySegmentation::PointIsOnUpperLegs(bool left, bool right, int x, int y, Resolution r) const {
    BodyPart p;
    return LabelAt(x, y, r, p) && ((left && p == LULeg) || (right && p == RULeg));
}

bool BodySegmentation::PointIsOnLowerHands(bool left, bool right, int x, int y, Resolution r) const {
    BodyPart p;
    return LabelAt(x, y, r, p) && ((left && p == LLArm) || (right && p == RLArm));
}

bool BodySegmentation::PointIsOnUpperHands(bool left, bool right, int x, int y, Resolution r) const {
    BodyPart p;
    return LabelAt(x, y, r, p) && ((left && p == LUArm) || (right && p == RUArm));
}

bool BodySegmentation::PointIsOnHands(bool left, bool right, int x, int y, Resolution r) const {
    BodyPart p;
    return LabelAt(x, y, r, p) &&
           ((left && (p == LUArm || p == LLArm)) || (right && (p == RUArm || p == RLArm)));
}

bool BodySegmentation::PointIsOnLowerLimbs(bool leftLeg, bool rightLeg, bool leftArm, bool rightArm, int x, int y,
                                           Resolution r) const {
    BodyPart p;
    return LabelAt(x, y, r, p) && ((leftLeg && p == LLLeg) || (rightLeg && p == RLLeg) ||
                                   (leftArm && p == LLArm) || (rightArm && p == RLArm));
}

bool BodySegmentation::PointIsOnDilatedHandsOrBackground(bool left, bool right, int x, int y, Resolution r) const {
    if (x < 0 || y < 0 || m_segmentation.Rows() == 0 || m_segmentation.Columns() == 0) {
        return false;
    }
    ToMain(x, y, r);
    // The one-pixel border is excluded so the 3 × 3 neighbourhood below stays inside the map.
    if (x < 1 || y < 1 || x > m_segmentation.Columns() - 2 || y > m_segmentation.Rows() - 2) {
        return false;
    }
    const auto isArm = [left, right](int p) {
        return (left && (p == LUArm || p == LLArm)) || (right && (p == RUArm || p == RLArm));
    };
    const int c = m_segmentation(y, x);
    // Invalid counts as background, so a pixel not of the user passes, as does a pixel of a
    // selected arm.
    if (c == Invalid || isArm(c)) {
        return true;
    }
    // An Unknown or Head pixel passes if any of its 8 neighbours, or the pixel itself, is a
    // selected arm.
    if (c == Unknown || c == Head) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (isArm(m_segmentation(y + dy, x + dx))) {
                    return true;
                }
            }
        }
    }
    return false;
}

const Array2D<short>* BodySegmentation::GetSegmentation(Resolution resolution) const {
    // If both resolutions are equal, the main map wins. Any other resolution gives null.
    if (resolution == m_mainResolution) {
        return &m_segmentation;
    }
    if (resolution == m_upscaledResolution) {
        return &m_upscaledSegmentation;
    }
    return nullptr;
}

Box2D<int> BodySegmentation::GetBounds(Resolution resolution) const {
    if (resolution == m_mainResolution) {
        return m_bounds;
    }
    if (resolution == m_upscaledResolution) {
        return m_upscaledBounds;
    }
    return Box2D<int>();
}

BodyPart BodySegmentation::GetBodyPartSafe(const Vector2D<int>& p) const {
    // The point is in main-resolution pixels. Outside the user's bounds the answer is Invalid,
    // whatever the map holds.
    if (p.x < m_bounds.min.x || p.x > m_bounds.max.x || p.y < m_bounds.min.y || p.y > m_bounds.max.y) {
        return Invalid;
    }
    return static_cast<BodyPart>(m_segmentation(p.y, p.x));
}

std::string BodySegmentation::GetInfo() const {
    std::string text;
    // There is one line per part, from Torso through Unknown.
    for (int p = Torso; p <= Unknown; ++p) {
        text += ToString(static_cast<BodyPart>(p)) + ": " + m_bodyPartInfo[p].GetInfo() + "\n";
    }
    return text;
}

std::string BodySegmentation::GetCCInfo(int c) const {
    const int n = m_ccInfo.Size();
    const auto list = [&](const char* name, auto value) {
        std::string text = std::string(name) + "={";
        for (int i = 1; i < n; ++i) {
            // Only components from 1 upward are listed, excluding c itself and those with a zero
            // count.
            if (i != c && value(i) != 0) {
                text += std::to_string(i) + "=" + std::to_string(value(i)) + ",";
            }
        }
        return text + "}\n";
    };
    return m_ccInfo[c].GetInfo() + "\n" + list("adj", [&](int i) { return m_adjacency(c, i); }) +
           list("occludes", [&](int i) { return m_occlusion(c, i); }) +
           list("occluded", [&](int i) { return m_occlusion(i, c); });
}

void BodySegmentation::WriteBitExact(const std::string& path) {
    std::ofstream out;
    OpenOutputFile(out, path, std::ios::binary | std::ios::trunc);
    // Both maps are cleared before the open check. They are changed even when the file could not
    // be opened and nothing is written.
    ClearOutside(m_segmentation, m_bounds);
    ClearOutside(m_upscaledSegmentation, m_upscaledBounds);
    if (!out) {
        return;
    }
    // The main map is written first, then the upscaled map, each with its own size header.
    WriteMap(out, m_segmentation);
    WriteMap(out, m_upscaledSegmentation);
}
