/*
 * Sets up the per-user depth-edge detector and runs its first stages, from a frame's set-up
 * through building edges from edge pixels. Initialize picks per-resolution steps and link radii,
 * finds the depth beyond which shift steps are used, and sizes and zeroes the maps. Update calls
 * Prepare and then every stage in a fixed order, each reading the fields the one before wrote.
 * ComputeThresholds chooses the shift or depth map and its step from the reference depth. The jump
 * and suppression stages turn that map into an edge class per pixel, and BuildEdges walks the box
 * row by row, extending neighbouring edges of the same class.
 */
#include "NACommon/Edges/EdgesOld.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "NACommon/Edges/EdgeJumps.h"
#include "NACommon/Edges/EdgeStages.h"
#include "NACommon/NACommonData.h"
#include "OSLayer/XnLog.h"

using edge_stages::ClearRow;
using edge_stages::FillMap;
using edge_stages::SizeRow;

// Every pool gets its fixed capacity here, so a frame allocates nothing; the box limits start at
// 32767 and 0 until Initialize or Prepare sets them.
EdgesOld::EdgesOld(Resolution resolution)
    : m_nFrameId(0), m_resolution(resolution), m_nUserId(0), m_nReferenceDepth(0), m_bTouchesBorder(false),
      m_bTouchesTop(false), m_bTouchesSide(false), m_pCommonData(nullptr), m_pDepthMap(nullptr), m_pShiftMap(nullptr),
      m_pConverter(nullptr), m_pValues(nullptr), m_pLabels(nullptr), m_nWidth(0), m_nHeight(0), m_nMinX(32767),
      m_nMaxX(0), m_nMinY(32767), m_nMaxY(0), m_nBoxWidth(0), m_nDepthStep(0), m_nShiftStep(0), m_nLinkRadius(0),
      m_nDepthStep2(0), m_nShiftStep2(0), m_nLinkRadius2(0), m_noise(), m_fShiftNoise(0.0f), m_fPixelNoise(0.0f),
      m_fDepthNoise(0.0f), m_nStep(0), m_nHalfStep(0), m_nMinusHalfStep(0), m_nDoubleStep(0), m_nDoubleStep2(0),
      m_bUseShift(false), m_nTransitionDepth(0), m_fCurvaturePeakThreshold(4e-5f), m_edgePool(kEdgeCapacity),
      m_edgeList(kEdgeCapacity), m_endPixels(kEndPixelCapacity), m_points(kPixelCapacity),
      m_cornerFlags(kPixelCapacity), m_keptIndices(kPixelCapacity), m_middleIndices(kPixelCapacity),
      m_segmentPool(kSegmentCapacity), m_segments(m_segmentPool), m_pSegmentsEnd(nullptr), m_bPoolsFull(false),
      m_pixelMapBox(0, 0, -1, -1) {
    // Each segment slot is numbered by its position once, and the pool is then emptied; the
    // segment ids are not rewritten per frame.
    for (int i = 0; i < kSegmentCapacity; ++i) {
        m_segmentPool.Push()->id = i;
    }
    m_segmentPool.Clear();
    m_pSegmentsEnd = m_segmentPool.Elements();
}

EdgesOld::~EdgesOld() = default;

// Must run before Update, because Prepare returns false while m_pCommonData is null; on failure no
// field is changed.
bool EdgesOld::Initialize(NACommonData* data) {
    if (data == nullptr || !IsValidResolution(m_resolution) || data->m_pWorldPointConverters[m_resolution] == nullptr ||
        data->m_pDepthToShift == nullptr) {
        xnLogError(XN_LOG_MASK_ALL, "Edge detector: the depth hub has no conversions at resolution %d",
                   static_cast<int>(m_resolution));
        return false;
    }
    m_pCommonData = data;
    m_nWidth = static_cast<uint16_t>(g_nXRes[m_resolution]);
    m_nHeight = static_cast<uint16_t>(g_nYRes[m_resolution]);
    m_pConverter = data->m_pWorldPointConverters[m_resolution];
    // Integer steps: a coefficient of 100 gives 100 / 4 = 25, then 25 * 3 = 75.
    const uint16_t s0 = static_cast<uint16_t>(static_cast<uint16_t>(data->m_sensorParams.nParamCoeff / 4) * 3);
    // Resolutions up to QQVGA in the enum's order use a 60 mm depth step, twice s0 as shift step
    // (150 for s0 75) and link radius 2; the others use 40 mm, s0 * 4 / 3 (100) and radius 3. The
    // fields ending in 2 hold the squares.
    if (m_resolution <= QQVGA) {
        m_nDepthStep = 60;
        m_nShiftStep = static_cast<int16_t>(2 * s0);
        m_nLinkRadius = 2;
        m_nDepthStep2 = 3600;
        m_nLinkRadius2 = 4;
    } else {
        m_nDepthStep = 40;
        m_nShiftStep = static_cast<int16_t>((s0 * 4) / 3);
        m_nLinkRadius = 3;
        m_nDepthStep2 = 1600;
        m_nLinkRadius2 = 9;
    }
    m_nShiftStep2 = static_cast<uint16_t>(m_nShiftStep * m_nShiftStep);
    m_nMinX = 32767;
    m_nMaxX = 0;
    m_nMinY = 32767;
    m_nMaxY = 0;
    // Must follow the step assignments, since the search compares table differences against
    // m_nDepthStep and m_nShiftStep.
    FindDepthToShiftTransition();
    m_pixelMap.SetSize(m_nHeight, m_nWidth, false);
    m_edgeClass.SetSize(m_nHeight, m_nWidth, false);
    m_horizontalJump.SetSize(m_nHeight, m_nWidth, false);
    m_verticalJump.SetSize(m_nHeight, m_nWidth, false);
    // The map starts all null and its box empty, so the first BuildEdges has no earlier pixels to
    // clear.
    FillMap<EdgePixel*>(m_pixelMap, nullptr);
    m_pixelMapBox = Box2D<int>(0, 0, -1, -1);
    FillMap<unsigned short>(m_edgeClass, 0);
    FillMap<unsigned short>(m_horizontalJump, 0);
    FillMap<unsigned short>(m_verticalJump, 0);
    // One flag per column, the last one included.
    m_columnRising.Clear();
    m_columnRising.EnsureCapacity(m_nWidth, false);
    for (int x = 0; x < m_nWidth; ++x) {
        m_columnRising.Push(false);
    }
    // Each row holds width + 2 entries because BuildEdges indexes it by column + 1 and also reads
    // one column to either side: column 0 reads index 0 and column width - 1 reads index width +
    // 1.
    for (int slot = 0; slot < 2; ++slot) {
        SizeRow(m_strongRowEdges.GetPrevious(slot), m_nWidth + 2);
        SizeRow(m_weakRowEdges.GetPrevious(slot), m_nWidth + 2);
    }
    return true;
}

// Scans depths 0 to 9999 mm for the first nonzero table entry where one depth step further raises
// the shift by less than the shift step; the transition is that depth plus the step. With step 40
// and shift step 100, a first rise of 98 from 1200 mm gives 1240.
void EdgesOld::FindDepthToShiftTransition() {
    const uint16_t* d2s = m_pCommonData->m_pDepthToShift;
    for (int i = 0; i <= 9999; ++i) {
        if (d2s[i] != 0 && d2s[i + m_nDepthStep] - d2s[i] < m_nShiftStep) {
            m_nTransitionDepth = static_cast<uint16_t>(i + m_nDepthStep);
            return;
        }
    }
    // Without a transition the stages compare depths at every distance.
    const uint32_t largest = m_pCommonData->m_nDepthTableCapacity > 0 ? m_pCommonData->m_nDepthTableCapacity - 1 : 0;
    m_nTransitionDepth = static_cast<uint16_t>(std::min<uint32_t>(largest, 65535u));
    xnLogWarning(XN_LOG_MASK_ALL,
                 "Edge detector: no depth/shift transition in the device's table; comparing depths up to %u mm",
                 static_cast<unsigned>(m_nTransitionDepth));
}

// When Prepare fails no stage runs, so the previous frame's pixel map, edges and segments stay
// readable.
bool EdgesOld::Update(const Box2D<int>& box, const xn::SceneMetaData& labels, int userId, int referenceDepth) {
    if (!Prepare(box, labels, userId, referenceDepth)) {
        return false;
    }
    ComputeThresholds();
    ComputeDerivatives();
    NonMaximumSuppression();
    BuildEdges();
    LinkEdges();
    SplitMismatchedEdges();
    LinkEdges2();
    ArrangeEdges();
    Smoothing();
    CreateStraightSegments();
    return true;
}

bool EdgesOld::Prepare(const Box2D<int>& box, const xn::SceneMetaData& labels, int userId, int referenceDepth) {
    if (m_pCommonData == nullptr) {
        return false;
    }
    const int w = m_nWidth;
    const int h = m_nHeight;
    // The flags use the box before clipping: the top within 3 rows, and the sides within 4
    // columns, so at width 160 a max x of 156 or more counts as touching.
    m_bTouchesTop = box.min.y <= 3;
    m_bTouchesSide = box.min.x <= 3 || box.max.x >= w - 4;
    m_bTouchesBorder = m_bTouchesSide || m_bTouchesTop || box.max.y >= h - 4;
    // LogFullPool names this frame id in its warning.
    m_nFrameId = static_cast<uint32_t>(m_pCommonData->m_nFrameID);
    m_pDepthMap = &m_pCommonData->DepthMap(m_resolution, 0);
    // Ends the process when the hub cannot supply the level.
    m_pShiftMap = &m_pCommonData->ShiftMap(m_resolution, 0);

    // A box reaching off the image is cut to it; an empty box stays empty.
    const int minX = std::max(box.min.x, 0);
    const int minY = std::max(box.min.y, 0);
    const int maxX = std::min(box.max.x, w - 1);
    const int maxY = std::min(box.max.y, h - 1);
    m_nMinX = static_cast<uint16_t>(minX);
    m_nMaxX = static_cast<uint16_t>(maxX);
    m_nMinY = static_cast<uint16_t>(minY);
    m_nMaxY = static_cast<uint16_t>(maxY);
    m_pLabels = &labels;
    m_nUserId = userId;
    m_nReferenceDepth = referenceDepth;
    // For a clipped box from 10 to 49 this gives 40.
    m_nBoxWidth = static_cast<uint16_t>(m_nMaxX + 1 - m_nMinX);
    // After clipping, at least two rows and two columns are required; otherwise the frame stops
    // here.
    if (!(m_nMaxY > m_nMinY && m_nMaxX > m_nMinX)) {
        return false;
    }
    // The stages index the label, depth and shift maps by y * width + x, so all three must match
    // the detector's size.
    if (!edge_stages::MapsFit(labels, *m_pDepthMap, *m_pShiftMap, w, h)) {
        xnLogError(XN_LOG_MASK_ALL, "Edge detector: the label, depth or shift map is not %dx%d; frame skipped", w, h);
        return false;
    }
    // Re-arms LogFullPool so this frame can warn once.
    m_bPoolsFull = false;
    return true;
}

// With a reference depth of 0 nothing is chosen and the earlier values stay; the later stages test
// m_nReferenceDepth themselves.
void EdgesOld::ComputeThresholds() {
    const int z = m_nReferenceDepth;
    if (z == 0) {
        return;
    }
    // Shift values are used only beyond 200 mm past the transition: with a transition at 1240, a
    // depth of 1441 picks shift and 1440 picks depth.
    m_bUseShift = z - 200 > m_nTransitionDepth;
    if (m_bUseShift) {
        m_pValues = m_pShiftMap->Data();
        m_nStep = m_nShiftStep;
    } else {
        m_pValues = m_pDepthMap->Data();
        m_nStep = m_nDepthStep;
    }
    // A third of the step at the coarse resolutions and half otherwise: 60 gives 20, and 40 gives
    // 20.
    m_nHalfStep = static_cast<int16_t>(m_resolution <= QQVGA ? m_nStep / 3 : m_nStep / 2);
    m_nMinusHalfStep = static_cast<int16_t>(-m_nHalfStep);
    m_nDoubleStep = static_cast<int16_t>(2 * m_nStep);
    m_nDoubleStep2 = static_cast<int32_t>(m_nDoubleStep) * m_nDoubleStep;

    const float k = m_pConverter->m_fPixelSizeFactor;
    // Pixel noise is the root of the sum of squares of a width term and a depth term: width 160
    // gives 160 * 4 / 640 + 0.5 = 1.5.
    const float pixelTerm = static_cast<float>(m_nWidth) * 4.0f / 640.0f + 0.5f;
    const float depthTerm = 40.0f / (static_cast<float>(z) * k);
    const float pixelNoise = std::sqrt(pixelTerm * pixelTerm + depthTerm * depthTerm);
    const float s0 = static_cast<float>(static_cast<uint16_t>(
        static_cast<uint16_t>(m_pCommonData->m_sensorParams.nParamCoeff / 4) * 3));
    // The shift change over the next 80 mm at z, truncated to an integer; it is combined with s0
    // in the same root of a sum of squares.
    const float t = static_cast<float>(static_cast<int>(m_pCommonData->DepthToShift(static_cast<float>(z + 80)) -
                                                        m_pCommonData->DepthToShift(static_cast<float>(z))));
    const float shiftNoise = std::sqrt(s0 * s0 + t * t);
    // The depth change in mm that one shift noise causes at z, converted through the device's
    // shift table and back.
    const float depthNoise =
        m_pCommonData->ShiftToDepth(m_pCommonData->DepthToShift(static_cast<float>(z)) + shiftNoise) -
        static_cast<float>(z);
    m_noise[0] = pixelNoise;
    m_noise[1] = pixelNoise;
    m_noise[2] = shiftNoise;
    m_noise[3] = 1.0f / pixelNoise;
    m_noise[4] = 1.0f / pixelNoise;
    m_noise[5] = 1.0f / shiftNoise;
    m_fShiftNoise = shiftNoise;
    m_fPixelNoise = pixelNoise;
    m_fDepthNoise = depthNoise;
}

// The clipped box together with the image box at this resolution.
edge_stages::JumpArea EdgesOld::Area() const {
    return {m_nMinX, m_nMaxX, m_nMinY, m_nMaxY, m_pCommonData->ImageBox(m_resolution)};
}

// Without a reference depth both jump maps are zeroed, so suppression sees no jumps.
void EdgesOld::ComputeDerivatives() {
    if (m_nReferenceDepth == 0) {
        FillMap<unsigned short>(m_horizontalJump, 0);
        FillMap<unsigned short>(m_verticalJump, 0);
        return;
    }
    edge_stages::ComputeJumps<unsigned short>(m_pValues, m_pLabels->Data(), static_cast<XnLabel>(m_nUserId), m_nWidth,
                                              Area(), m_nStep, m_nHalfStep, kBorderJump, m_horizontalJump.Data(),
                                              m_verticalJump.Data());
}

// Without a reference depth every pixel is classed none.
void EdgesOld::NonMaximumSuppression() {
    if (m_nReferenceDepth == 0) {
        FillMap<unsigned short>(m_edgeClass, 0);
        return;
    }
    edge_stages::SuppressNonMaxima(m_horizontalJump.Data(), m_verticalJump.Data(), m_edgeClass.Data(),
                                   m_columnRising.Data(), m_nWidth, Area(), m_nStep);
}

// Only the first overflow of a frame is logged; Prepare resets the flag.
void EdgesOld::LogFullPool(const char* what) {
    if (!m_bPoolsFull) {
        m_bPoolsFull = true;
        xnLogWarning(XN_LOG_MASK_ALL, "Edge detector: frame %u needs more %s than the detector holds; the rest is dropped",
                     m_nFrameId, what);
    }
}

// The list's capacity is checked before pushing to the pool, so both stay the same length. The id
// is the pool index before the push; slot 0 holds BuildEdges' placeholder, so real edges start at
// 1.
Edge* EdgesOld::NewEdge() {
    if (m_edgeList.Size() >= m_edgeList.Capacity()) {
        LogFullPool("edges");
        return nullptr;
    }
    const int id = m_edgePool.Size();
    Edge* edge = m_edgePool.Push();
    if (edge == nullptr) {
        LogFullPool("edges");
        return nullptr;
    }
    edge->Init(id, nullptr);
    m_edgeList.Push(edge);
    return edge;
}

void EdgesOld::AdvanceRows() { edge_stages::AdvanceRows(m_strongRowEdges, m_weakRowEdges); }

// Nulls the rest of the box from (x, y) on, so no pointer from an earlier frame survives where
// building stopped.
void EdgesOld::ClearPixelMapFrom(int x, int y) { edge_stages::ClearPixelMapFrom(m_pixelMap, x, y, m_nMinX, m_nMaxX, m_nMaxY); }

void EdgesOld::ClearPixelMapArea(const Box2D<int>& box) {
    edge_stages::ClearPixelMapFrom(m_pixelMap, box.min.x, box.min.y, box.min.x, box.max.x, box.max.y);
}

// Gives each axis a direction, -1, 0 or +1. With a half step of 20, neighbours of 1000 and 1060,
// and a pixel of 1030, the lifted value 1050 reaches 1060, so the result is +1; a pixel of 1045
// lifts to 1065 and gives 0.
void EdgesOld::SetFarSide(EdgePixel& pixel, int x, int y) const {
    const int w = m_nWidth;
    const int i = y * w + x;
    const XnLabel* labels = m_pLabels->Data();
    const unsigned short* v = m_pValues;
    const unsigned short lifted = static_cast<unsigned short>(v[i] + m_nHalfStep);
    // Towards the neighbour of another label, else towards the deeper
    // neighbour when the pixel lies half a step or more in front of it.
    const auto side = [&](int o) -> int {
        if (labels[i + o] != labels[i]) {
            return 1;
        }
        if (labels[i - o] != labels[i]) {
            return -1;
        }
        const unsigned short a = v[i - o];
        const unsigned short b = v[i + o];
        if (a > b) {
            return lifted <= a ? -1 : 0;
        }
        return lifted <= b ? 1 : 0;
    };
    // On the box's first and last column or row the side is fixed outward and no neighbour is
    // compared.
    pixel.farSideX = x == m_nMinX ? -1 : (x == m_nMaxX ? 1 : side(1));
    pixel.farSideY = y == m_nMinY ? -1 : (y == m_nMaxY ? 1 : side(w));
}

void EdgesOld::BuildEdges() {
    m_edgePool.Clear();
    // The placeholder edge 0 makes real edges number from 1, which is where ArrangeEdges starts.
    m_edgePool.Push()->Init(0, nullptr);
    m_edgeList.Clear();
    // A fresh, emptied slot receives this frame's raw pixels.
    m_pixelSlots.Push().Clear();
    AdvanceRows();
    // The map holds this frame's pixels only: an earlier box may reach where
    // this one does not, and a frame without depth has none.
    ClearPixelMapArea(m_pixelMapBox);
    m_pixelMapBox = Box2D<int>(0, 0, -1, -1);
    if (m_nReferenceDepth == 0) {
        return;
    }
    m_pixelMapBox = Box2D<int>(m_nMinX, m_nMinY, m_nMaxX, m_nMaxY);
    CapacityTemplatedPool<EdgePixel, kPixelCapacity>& slot = m_pixelSlots.GetCurrent();
    const int w = m_nWidth;
    const int step = m_nStep;
    const unsigned short* v = m_pValues;
    const unsigned short* shifts = m_pShiftMap->Data();
    for (int y = m_nMinY; y <= m_nMaxY; ++y) {
        AdvanceRows();
        for (int x = m_nMinX; x <= m_nMaxX; ++x) {
            const int i = y * w + x;
            const unsigned short c = m_edgeClass(y, x);
            if (c == 0) {
                m_pixelMap(y, x) = nullptr;
                continue;
            }
            // When the pixel pool is full, the rest of the box is nulled and building stops; the
            // later stages run on the edges built so far.
            EdgePixel* pixel = slot.Push();
            if (pixel == nullptr) {
                LogFullPool("edge pixels");
                ClearPixelMapFrom(x, y);
                return;
            }
            // Class 1 is strong and any other nonzero class is weak; a pixel only joins an edge
            // from its own class's row buffers.
            const bool strong = c == 1;
            Array<Edge*>& current = (strong ? m_strongRowEdges : m_weakRowEdges).GetCurrent();
            Array<Edge*>& previous = (strong ? m_strongRowEdges : m_weakRowEdges).GetPrevious(1);
            // The candidate edges: above, above right, above left, left.
            Edge** const candidates[4] = {&previous[x + 1], &previous[x + 2], &previous[x], &current[x]};
            // A negative result means no candidate fits, and a new edge is started.
            const int best = edge_stages::ChooseNeighbourEdge(candidates, v, i, w, step);
            Edge* edge = best >= 0 ? *candidates[best] : NewEdge();
            if (edge == nullptr) {
                ClearPixelMapFrom(x, y);
                return;
            }
            m_pixelMap(y, x) = pixel;
            // The stored coordinate always carries the shift value, even when the frame compares
            // depths.
            pixel->Init(Vector3D<int>(x, y, shifts[i]),
                        m_pConverter->WorldPt(*m_pDepthMap, Vector2D<int>(x, y)), strong);
            SetFarSide(*pixel, x, y);
            edge->PushBack(pixel);
            // The continued edge is taken off its old position and recorded at this column, so a
            // later pixel finds it only through this one.
            if (best >= 0) {
                *candidates[best] = nullptr;
            }
            current[x + 1] = edge;
        }
    }
}
