// Set-up, thresholds, jumps, non-maximum suppression and edge building.

#include "LearnedSkeleton/Edges_for_LBS.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "NACommon/Edges/EdgeJumps.h"
#include "NACommon/Edges/EdgeStages.h"
#include "NACommon/NACommonData.h"
#include "OSLayer/XnLog.h"

using edge_stages::ClearRow;
using edge_stages::FillMap;
using edge_stages::SizeRow;

// The extents start as an empty box (x0 and y0 at 32767, x1 and y1 at 0), the same sentinel that
// Initialize restores.
LBSEdges::LBSEdges(Resolution resolution)
    : m_resolution(resolution), m_nUserId(0), m_nReferenceDepth(0), m_pCommonData(nullptr), m_pDepthMap(nullptr),
      m_pShiftMap(nullptr), m_pConverter(nullptr), m_pActiveMap(nullptr), m_pLabels(nullptr), m_nWidth(0),
      m_nHeight(0), m_nX0(32767), m_nX1(0), m_nY0(32767), m_nY1(0), m_nBoxWidth(0), m_nThreshold(0), m_nMinJump(0),
      m_nNegativeMinJump(0), m_nLinkWindow2(0), m_bShiftMode(false), m_nTransitionDepth(0),
      m_fCurvaturePeakThreshold(4e-5f), m_edgePool(kEdgeCapacity), m_edgeList(kEdgeCapacity),
      m_endPixels(kEndPixelCapacity), m_noise(), m_segmentPool(kSegmentCapacity), m_segments(m_segmentPool),
      m_polyline(PolygonSimplification0<Vector3D<float>>::kCapacity),
      m_polylineFlags(PolygonSimplification0<Vector3D<float>>::kCapacity),
      m_keptIndices(PolygonSimplification0<Vector3D<float>>::kCapacity),
      m_middleIndices(PolygonSimplification0<Vector3D<float>>::kCapacity), m_bPoolsFull(false),
      m_pixelMapBox(0, 0, -1, -1) {
    // Resolutions up to QQVGA get coarser steps. m_nLinkDistance2 is the square of
    // m_nLinkDistance: 2 squared is 4, and 3 squared is 9.
    const bool coarse = resolution <= QQVGA;
    m_nDepthStep = coarse ? 60 : 40;
    m_nShiftStep = coarse ? 6 : 3;
    m_nLinkDistance = coarse ? 2 : 3;
    m_nLinkDistance2 = coarse ? 4 : 9;
    // Stamps ids 0 to kSegmentCapacity - 1 on the slots in order, then empties the pool.
    for (int i = 0; i < kSegmentCapacity; ++i) {
        m_segmentPool.Push()->id = i;
    }
    m_segmentPool.Clear();
    // Reserves edge pool entry 0; BuildEdges reserves it again each time it clears the pool.
    m_edgePool.Push()->Init(0, nullptr);
}

LBSEdges::~LBSEdges() = default;

bool LBSEdges::Initialize(NACommonData* data) {
    // Short-circuit order matters: the resolution is validated before it indexes
    // m_pWorldPointConverters.
    if (data == nullptr || !IsValidResolution(m_resolution) || data->m_pWorldPointConverters[m_resolution] == nullptr ||
        data->m_pDepthToShift == nullptr) {
        xnLogError(XN_LOG_MASK_ALL, "Learned-path edge detector: the depth hub has no conversions at resolution %d",
                   static_cast<int>(m_resolution));
        return false;
    }
    m_pCommonData = data;
    m_pDepthMap = &data->DepthMap(m_resolution, 0);
    m_nWidth = static_cast<uint16_t>(m_pDepthMap->XRes());
    m_nHeight = static_cast<uint16_t>(m_pDepthMap->YRes());
    m_pConverter = data->m_pWorldPointConverters[m_resolution];
    m_nX0 = 32767;
    m_nY0 = 32767;
    m_nX1 = 0;
    m_nY1 = 0;
    // Must follow the assignment of m_pCommonData, because the scan reads the hub's table.
    FindDepthToShiftTransition();
    m_classMap.SetSize(m_nHeight, m_nWidth, false);
    m_pixelMap.SetSize(m_nHeight, m_nWidth, false);
    m_horizontalDerivative.SetSize(m_nHeight, m_nWidth, false);
    m_verticalDerivative.SetSize(m_nHeight, m_nWidth, false);
    FillMap<int16_t>(m_classMap, 0);
    FillMap<EdgePixel*>(m_pixelMap, nullptr);
    m_pixelMapBox = Box2D<int>(0, 0, -1, -1);
    FillMap<int16_t>(m_horizontalDerivative, 0);
    FillMap<int16_t>(m_verticalDerivative, 0);
    m_columnState.Clear();
    m_columnState.EnsureCapacity(m_nWidth, false);
    for (int x = 0; x < m_nWidth; ++x) {
        m_columnState.Push(0);
    }
    // The row buffers are m_nWidth + 2 wide. Column x uses slots x, x + 1 and x + 2, so columns 0
    // to w - 1 reach slots 0 to w + 1 without going out of range.
    for (int k = 0; k < 2; ++k) {
        SizeRow(m_strongRows.GetPrevious(k), m_nWidth + 2);
        SizeRow(m_weakRows.GetPrevious(k), m_nWidth + 2);
    }
    return true;
}

// Finds the first depth where the table is nonzero and the shift grows by less than m_nShiftStep
// over m_nDepthStep mm. For example, with steps 40 and 3, if s[d] is 500 and s[d + 40] is 502, the
// gap of 2 is below 3, so the transition is d + 40.
void LBSEdges::FindDepthToShiftTransition() {
    const uint16_t* s = m_pCommonData->m_pDepthToShift;
    // Bounds d so that d + m_nDepthStep stays inside the table and d stays at or below 9999. If
    // the table is shorter than one step, the loop never runs and the warning below fires.
    const int last = std::min<int>(9999, static_cast<int>(m_pCommonData->m_nDepthTableCapacity) - 1 - m_nDepthStep);
    for (int d = 0; d <= last; ++d) {
        if (s[d] != 0 && s[d + m_nDepthStep] - s[d] < m_nShiftStep) {
            m_nTransitionDepth = static_cast<uint16_t>(d + m_nDepthStep);
            return;
        }
    }
    // With no match, m_nTransitionDepth keeps its earlier value, which is 0 after construction.
    xnLogWarning(XN_LOG_MASK_ALL, "Learned-path edge detector: no depth/shift transition in the table; keeping %u mm",
                 static_cast<unsigned>(m_nTransitionDepth));
}

// The stages depend on one another's maps and pools, so they must run in this order. When Prepare
// refuses, nothing downstream changes.
void LBSEdges::Update(const Box2D<int>& box, const xn::SceneMetaData& labels, int userId, int referenceDepth) {
    if (!Prepare(box, labels, userId, referenceDepth)) {
        return;
    }
    UpdateThresholds();
    Derivate();
    NonMaximalSuppression();
    BuildEdges();
    LinkEdges1();
    SplitMismatchedEdges();
    LinkEdges2();
    ArrangeEdges();
    Smoothing();
}

bool LBSEdges::Prepare(const Box2D<int>& box, const xn::SceneMetaData& labels, int userId, int referenceDepth) {
    // Before a successful Initialize, no frame is processed.
    if (m_pCommonData == nullptr) {
        return false;
    }
    m_pDepthMap = &m_pCommonData->DepthMap(m_resolution, 0);
    // Ends the process when the hub cannot supply the level.
    m_pShiftMap = &m_pCommonData->ShiftMap(m_resolution, 0);
    const int w = m_nWidth;
    const int h = m_nHeight;
    // Every read stays inside the box, so a box cut to the image is safe.
    m_nX0 = static_cast<uint16_t>(std::max(box.min.x, 0));
    m_nY0 = static_cast<uint16_t>(std::max(box.min.y, 0));
    m_nX1 = static_cast<uint16_t>(std::max(std::min(box.max.x, w - 1), 0));
    m_nY1 = static_cast<uint16_t>(std::max(std::min(box.max.y, h - 1), 0));
    // These fields change even when the box is rejected two lines later.
    m_pLabels = &labels;
    m_nReferenceDepth = referenceDepth;
    m_nUserId = userId;
    // The width is inclusive: x0 = 10 and x1 = 19 give 10.
    m_nBoxWidth = static_cast<uint16_t>(m_nX1 - m_nX0 + 1);
    // A box of a single row or column is refused, which leaves the previous results in place.
    if (m_nY0 >= m_nY1 || m_nX0 >= m_nX1) {
        return false;
    }
    if (!edge_stages::MapsFit(labels, *m_pDepthMap, *m_pShiftMap, w, h)) {
        xnLogError(XN_LOG_MASK_ALL, "Learned-path edge detector: the label, depth or shift map is not %dx%d; skipped",
                   w, h);
        return false;
    }
    // Resets once per processed call, so LogFullPool warns at most once per call.
    m_bPoolsFull = false;
    return true;
}

void LBSEdges::UpdateThresholds() {
    const int z = m_nReferenceDepth;
    if (z == 0) {
        return;
    }
    // Shift mode starts 200 mm past the transition. For example, with the transition at 2000, z =
    // 2300 gives 2100 > 2000, so thresholds come from the shift map.
    m_bShiftMode = z - 200 > m_nTransitionDepth;
    m_pActiveMap = m_bShiftMode ? m_pShiftMap->Data() : m_pDepthMap->Data();
    m_nThreshold = m_bShiftMode ? m_nShiftStep : m_nDepthStep;
    // This equals (2T) squared.
    m_nLinkWindow2 = static_cast<int16_t>(4 * m_nThreshold * m_nThreshold);
    // Fine shift mode has T = 3, and 3 / 2 would truncate to 1, so J is set to 2 directly.
    // Elsewhere, for example, fine depth mode with T = 40 gives J = 20, and coarse depth mode with
    // T = 60 also gives 20.
    if (m_nShiftStep == 3 && m_bShiftMode) {
        m_nMinJump = 2;
    } else {
        m_nMinJump = static_cast<int16_t>(m_resolution <= QQVGA ? m_nThreshold / 3 : m_nThreshold / 2);
    }
    m_nNegativeMinJump = static_cast<int16_t>(-m_nMinJump);

    // dS is the shift change over 80 mm at z, truncated to an integer. a is the hypotenuse of dS
    // and 3.
    const float dS = static_cast<float>(static_cast<int>(m_pCommonData->DepthToShift(static_cast<float>(z + 80)) -
                                                         m_pCommonData->DepthToShift(static_cast<float>(z))));
    const float a = std::sqrt(dS * dS + 9.0f);
    // pixelTerm is 4.5 at width 640 and 1.5 at width 160. depthTerm shrinks as z grows.
    const float pixelTerm = static_cast<float>(m_nWidth) * 4.0f / 640.0f + 0.5f;
    const float depthTerm = 40.0f / (static_cast<float>(z) * m_pConverter->m_fPixelSizeFactor);
    const float b = std::sqrt(pixelTerm * pixelTerm + depthTerm * depthTerm);
    m_noise[0] = b;
    m_noise[1] = b;
    m_noise[2] = a;
    m_noise[3] = 1.0f / b;
    m_noise[4] = 1.0f / b;
    m_noise[5] = 1.0f / a;
}

// Combines the clamped box with the hub's image box for the shared jump and suppression routines.
edge_stages::JumpArea LBSEdges::Area() const {
    return {m_nX0, m_nX1, m_nY0, m_nY1, m_pCommonData->ImageBox(m_resolution)};
}

void LBSEdges::Derivate() {
    // With no reference depth the maps are zeroed, so jumps from an earlier user or frame cannot
    // leak into later stages.
    if (m_nReferenceDepth == 0) {
        FillMap<int16_t>(m_horizontalDerivative, 0);
        FillMap<int16_t>(m_verticalDerivative, 0);
        return;
    }
    edge_stages::ComputeJumps<int16_t>(m_pActiveMap, m_pLabels->Data(), static_cast<XnLabel>(m_nUserId), m_nWidth,
                                       Area(), m_nThreshold, m_nMinJump, kBorderJump, m_horizontalDerivative.Data(),
                                       m_verticalDerivative.Data());
}

void LBSEdges::NonMaximalSuppression() {
    if (m_nReferenceDepth == 0) {
        FillMap<int16_t>(m_classMap, 0);
        return;
    }
    edge_stages::SuppressNonMaxima(m_horizontalDerivative.Data(), m_verticalDerivative.Data(), m_classMap.Data(),
                                   m_columnState.Data(), m_nWidth, Area(), m_nThreshold);
}

void LBSEdges::LogFullPool(const char* what) {
    // The flag is cleared in Prepare, so this logs at most once per call.
    if (!m_bPoolsFull) {
        m_bPoolsFull = true;
        xnLogWarning(XN_LOG_MASK_ALL,
                     "Learned-path edge detector: user %d needs more %s than the detector holds; the rest is dropped",
                     m_nUserId, what);
    }
}

void LBSEdges::AdvanceRows() { edge_stages::AdvanceRows(m_strongRows, m_weakRows); }

// Empties the rest of the box from (x, y) onward, so the map holds no pointer for pixels that were
// never built.
void LBSEdges::ClearPixelMapFrom(int x, int y) { edge_stages::ClearPixelMapFrom(m_pixelMap, x, y, m_nX0, m_nX1, m_nY1); }

void LBSEdges::SetSides(EdgePixel& pixel, int x, int y) const {
    const int w = m_nWidth;
    const int i = y * w + x;
    const XnLabel* labels = m_pLabels->Data();
    const unsigned short* v = m_pActiveMap;
    // c0 is the pixel's value plus J. For example, with v = 1000 and J = 20, a right neighbour of
    // 1030 and a left one of 1005 give +1, while a right neighbour of 1010 gives 0.
    const int c0 = static_cast<int>(v[i]) + m_nMinJump;
    // Toward the neighbour of another label, else toward the deeper
    // neighbour when it lies at least the minimum jump behind.
    const auto side = [&](int o) -> int {
        if (labels[i + o] != labels[i]) {
            return 1;
        }
        if (labels[i - o] != labels[i]) {
            return -1;
        }
        const int a = v[i + o];
        const int b = v[i - o];
        if (a >= b) {
            return a >= c0 ? 1 : 0;
        }
        return b >= c0 ? -1 : 0;
    };
    // On the box's edge columns and rows the side is forced outward. As a result, side() reads i ±
    // 1 and i ± w only at interior positions, which keeps every read inside the box.
    pixel.farSideX = x == m_nX0 ? -1 : (x == m_nX1 ? 1 : side(1));
    pixel.farSideY = y == m_nY0 ? -1 : (y == m_nY1 ? 1 : side(w));
}

void LBSEdges::BuildEdges() {
    // Clearing the pool invalidates every edge from the previous call, so entry 0 is reserved
    // again.
    m_edgePool.Clear();
    m_edgePool.Push()->Init(0, nullptr);
    m_edgeList.Clear();
    // Pushing on the ring switches to the other pixel slot and empties it for this call.
    m_pixelRing.Push().Clear();
    // The map holds this call's pixels only: an earlier call's box (another
    // user's, or this one's last frame) may reach where this one does not,
    // and a call without depth has none.
    edge_stages::ClearPixelMapArea(m_pixelMap, m_pixelMapBox);
    m_pixelMapBox = Box2D<int>(0, 0, -1, -1);
    // A call without depth leaves an empty recorded box, so the next call has nothing to clear.
    if (m_nReferenceDepth == 0) {
        return;
    }
    m_pixelMapBox = Box2D<int>(m_nX0, m_nY0, m_nX1, m_nY1);
    // Clears both row buffers so that no edge from the previous call is continued.
    for (int k = 0; k < 2; ++k) {
        ClearRow(m_strongRows.GetPrevious(k));
        ClearRow(m_weakRows.GetPrevious(k));
    }
    PixelSlot& slot = m_pixelRing.GetCurrent();
    const int w = m_nWidth;
    const unsigned short* v = m_pActiveMap;
    const unsigned short* shifts = m_pShiftMap->Data();
    for (int y = m_nY0; y <= m_nY1; ++y) {
        // Rotates the row buffers so that the last row becomes the previous one.
        AdvanceRows();
        for (int x = m_nX0; x <= m_nX1; ++x) {
            const int i = y * w + x;
            const int c = m_classMap(y, x);
            if (c == 0) {
                // The pixel is explicitly nulled because the clear above covers only the last
                // recorded box.
                m_pixelMap(y, x) = nullptr;
                continue;
            }
            // The pixel is taken before the edge. If the slot is full, the rest of the box is
            // cleared and building stops for the frame.
            EdgePixel* pixel = slot.Push();
            if (pixel == nullptr) {
                LogFullPool("edge pixels");
                ClearPixelMapFrom(x, y);
                return;
            }
            const bool strong = c == 1;
            // Strong and weak pixels are chained in separate buffers, so an edge never mixes the
            // two classes.
            CyclicBuffer<Array<Edge*>, 2>& rows = strong ? m_strongRows : m_weakRows;
            Array<Edge*>& current = rows.GetCurrent();
            Array<Edge*>& previous = rows.GetPrevious(1);
            // Above, above right, above left, left; the first of equal
            // differences wins.
            Edge** const candidates[4] = {&previous[x + 1], &previous[x + 2], &previous[x], &current[x]};
            const int best = edge_stages::ChooseNeighbourEdge(candidates, v, i, w, m_nThreshold);
            Edge* edge = nullptr;
            // The chosen slot is nulled, so one edge can be continued by at most one pixel of this
            // row.
            if (best >= 0) {
                edge = *candidates[best];
                *candidates[best] = nullptr;
            } else {
                // The id is the index the new edge gets. Because entry 0 is reserved, the first
                // new edge has id 1.
                const int id = m_edgePool.Size();
                edge = m_edgePool.Push();
                if (edge == nullptr) {
                    LogFullPool("edges");
                    ClearPixelMapFrom(x, y);
                    return;
                }
                edge->Init(id, nullptr);
                // When the list is full, the edge still lives in the pool but is left out of the
                // list.
                if (m_edgeList.Size() < m_edgeList.Capacity()) {
                    m_edgeList.Push(edge);
                }
            }
            m_pixelMap(y, x) = pixel;
            // The image point's z is the shift value even in depth mode, and the world point comes
            // from the depth map.
            pixel->Init(Vector3D<int>(x, y, shifts[i]), m_pConverter->WorldPt(*m_pDepthMap, Vector2D<int>(x, y)),
                        strong);
            SetSides(*pixel, x, y);
            edge->PushBack(pixel);
            // The edge is stored at this column's slot, so a pixel to the right or in the next row
            // can continue it.
            current[x + 1] = edge;
        }
    }
}
