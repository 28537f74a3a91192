/*
 * Holds the buffers and lookup tables a plane search uses at one depth resolution, derived from a
 * hub (NACommonData) that it borrows and never frees. Init must run first: it checks that the hub
 * has the resolution's converters and depth-to-shift table, then sizes full and reduced maps,
 * fills fixed-point shift coefficient tables it owns until FreeCoefficients or destruction, and
 * draws an optional floor outline into a mask. m_bValid is set only when all of that has been
 * done. ShiftOfDepth and AreaAtShift read the hub's tables and give 0 where a table or entry is
 * missing.
 */
#include "SceneAnalyzer/CSAPlanesCommonData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "NACommon/NACommonData.h"

CSAPlanesCommonData::CSAPlanesCommonData()
    : m_pCommonData(nullptr),
      m_resolution(INVALID),
      m_nXRes(0),
      m_nYRes(0),
      m_nPixels(0),
      m_nXRes8(0),
      m_nCenterX(0),
      m_nCenterY(0),
      m_halfResolution(INVALID),
      m_nHalfXRes(0),
      m_nHalfYRes(0),
      m_nHalfPixels(0),
      m_nFactor(2),
      m_nStep(4),
      m_nBins(100),
      m_bSSE(0),
      m_nMaxShift(0),
      m_nMarkRangeLimit(0),
      m_nMaxValue(1),
      m_nPointsPerThread(1),
      m_pCoeff11(nullptr),
      m_pCoeff31(nullptr),
      m_pCoeff33(nullptr),
      m_nCoeffCount(0),
      m_bUsePolygon(false),
      m_bValid(false) {}

CSAPlanesCommonData::~CSAPlanesCommonData() { FreeCoefficients(); }

// The pointers are nulled after deletion, so a later call, a second Init or the destructor deletes
// only null.
void CSAPlanesCommonData::FreeCoefficients() {
    delete[] m_pCoeff11;
    delete[] m_pCoeff31;
    delete[] m_pCoeff33;
    m_pCoeff11 = m_pCoeff31 = m_pCoeff33 = nullptr;
    m_nCoeffCount = 0;
}

// A depth past the table is clamped to its last entry, so any depth yields a shift; without hub,
// table or capacity the answer is 0.
unsigned short CSAPlanesCommonData::ShiftOfDepth(uint32_t depth) const {
    const NACommonData* hub = m_pCommonData;
    if (hub == nullptr || hub->m_pDepthToShift == nullptr || hub->m_nDepthTableCapacity == 0) {
        return 0;
    }
    return hub->m_pDepthToShift[std::min<uint32_t>(depth, hub->m_nDepthTableCapacity - 1)];
}

// 0 when the reduced size matched no known resolution in GetResolution, when the hub has no area
// table for it, or when shift is past the table.
int32_t CSAPlanesCommonData::AreaAtShift(unsigned int shift) const {
    if (!IsValidResolution(m_halfResolution) || m_pCommonData->m_pAreaAtShiftInt[m_halfResolution] == nullptr ||
        shift >= m_pCommonData->m_nShiftTableSize) {
        return 0;
    }
    return m_pCommonData->m_pAreaAtShiftInt[m_halfResolution][shift];
}

void CSAPlanesCommonData::Init(NACommonData* hub, int bins, int useSSE, Resolution resolution, int factor, int step,
                               const std::vector<Vector2D<int> >* floorPoints, unsigned short maxSupportedDepth) {
    // Cleared first and set only at the end, so every early return leaves the object invalid; the
    // hub and resolution are stored even then.
    m_bValid = false;
    m_pCommonData = hub;
    m_resolution = resolution;
    // Without the conversions of the resolution there is nothing to search.
    if (hub == nullptr || !IsValidResolution(resolution) || factor <= 0 || bins < 3 ||
        hub->m_pWorldPointConverters[resolution] == nullptr || hub->m_pDepthToShift == nullptr) {
        return;
    }
    // Example: a 640x480 resolution with factor 2 gives 320x240 reduced maps, 76800 reduced
    // pixels, 80 for m_nXRes8 and the centre (320, 240).
    m_nXRes = g_nXRes[resolution];
    m_nYRes = g_nYRes[resolution];
    m_nPixels = m_nXRes * m_nYRes;
    m_nXRes8 = m_nXRes / 8;
    m_nCenterX = m_nXRes / 2;
    m_nCenterY = m_nYRes / 2;
    m_nFactor = factor;
    m_nStep = step;
    m_nHalfXRes = m_nXRes / factor;
    m_nHalfYRes = m_nYRes / factor;
    m_nHalfPixels = m_nHalfXRes * m_nHalfYRes;
    m_halfResolution = GetResolution(m_nHalfXRes, m_nHalfYRes);
    m_nBins = bins;
    m_bSSE = useSSE;

    m_halfBackground.SetSize(m_nHalfYRes, m_nHalfXRes, false);
    m_distanceMap.SetSize(m_nHalfYRes, m_nHalfXRes, false);
    m_tempMap.SetSize(m_nHalfYRes, m_nHalfXRes, false);
    std::memset(m_distanceMap.Data(), 0, sizeof(short) * static_cast<size_t>(m_nHalfPixels));
    std::memset(m_tempMap.Data(), 0, sizeof(short) * static_cast<size_t>(m_nHalfPixels));
    m_candidates.EnsureCapacity(m_nHalfPixels, false);
    m_candidateDistances.EnsureCapacity(m_nHalfPixels, false);
    m_candidateSelected.EnsureCapacity(m_nHalfPixels, false);
    m_residuals.EnsureCapacity(m_nHalfPixels, false);
    m_histogram.EnsureCapacity(bins, false);
    m_histogram.Clear();
    for (int b = 0; b < bins; ++b) {
        m_histogram.push_back_fast(0);
    }
    m_polygonMask.SetSize(m_nYRes, m_nXRes, false);
    std::memset(m_polygonMask.Data(), 0, static_cast<size_t>(m_nPixels));
    // The mask was just cleared, so the outline it was drawn from goes too:
    // the same outline given again (a second Init, as after loading a saved
    // plane set) is drawn again rather than leaving the floor masked out.
    m_polygonPoints.clear();
    handleExternalPoints(floorPoints);

    // The background holds any shift of the device, so the tables cover the
    // whole shift range.
    FreeCoefficients();
    // One entry per shift of the hub's table, capped at 65536 and at least 1, so no table has zero
    // length.
    const int count = static_cast<int>(std::max<uint64_t>(1, std::min<uint64_t>(hub->m_nShiftTableSize, 65536)));
    InitializeShiftToDepthVectors(count, resolution, &m_pCoeff11, &m_pCoeff31, &m_pCoeff33);
    m_nCoeffCount = count;

    for (Array2D<unsigned short>& marks : m_marks) {
        marks.SetSize(m_nYRes, m_nXRes, false);
    }
    m_nMaxShift = ShiftOfDepth(maxSupportedDepth);
    m_nMarkRangeLimit = std::min<int>(ShiftOfDepth(kMarkingRangeDepth), 32767);

    const uint32_t largest = static_cast<uint32_t>(std::max(m_nXRes, m_nYRes));
    const uint32_t deepest = ShiftOfDepth(hub->m_sensorParams.nDeviceMaxDepthValue);
    // The largest image side times the larger of that side and the deepest device shift;
    // m_nPointsPerThread is how many such values fit in a 32-bit sum. Example: side 640 and
    // deepest shift 1000 give 640000 and 4294967295 / 640000 = 6710.
    m_nMaxValue = std::max<uint32_t>(1, largest * std::max(largest, deepest));
    m_nPointsPerThread = std::max<uint32_t>(1, 4294967295u / m_nMaxValue);
    m_bValid = true;
}

// Allocates three arrays of count ints with new[] and hands them to the caller, who frees them
// with delete[] (FreeCoefficients for the members). Only the first coefficient depends on the
// resolution.
void CSAPlanesCommonData::InitializeShiftToDepthVectors(int count, Resolution resolution, int** coeff11,
                                                        int** coeff31, int** coeff33) const {
    *coeff11 = new int[count];
    *coeff31 = new int[count];
    *coeff33 = new int[count];
    const auto fixed = [](float k) {
        // Fixed point with 14 fraction bits, rounded to nearest: 0.75 becomes 12288.
        const double v = std::floor(static_cast<double>(k) * 16384.0 + 0.5);
        // Past the sensor's pole the coefficients are meaningless; no pixel
        // with such a shift reaches the tables.
        return std::isfinite(v) && std::fabs(v) < 2147483647.0 ? static_cast<int>(v) : 0;
    };
    for (int s = 0; s < count; ++s) {
        const float shift = static_cast<float>(s);
        (*coeff11)[s] = fixed(m_pCommonData->S2DNormCoeff11(shift, resolution));
        (*coeff31)[s] = fixed(m_pCommonData->S2DNormCoeff31(shift));
        (*coeff33)[s] = fixed(m_pCommonData->S2DNormCoeff33(shift));
    }
}

// Fewer than three points enclose no area, so the polygon is switched off and the mask left as it
// is; any usable outline, even an unchanged one, turns off m_bSSE.
void CSAPlanesCommonData::handleExternalPoints(const std::vector<Vector2D<int> >* points) {
    if (points == nullptr || points->size() < 3) {
        m_bUsePolygon = false;
        return;
    }
    m_bUsePolygon = true;
    m_bSSE = 0;
    if (*points == m_polygonPoints) {
        return;
    }
    std::memset(m_polygonMask.Data(), 0, static_cast<size_t>(m_polygonMask.Size()));
    m_polygonPoints = *points;
    int minX = points->front().x;
    int maxX = minX;
    int minY = points->front().y;
    int maxY = minY;
    for (const Vector2D<int>& p : *points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Only the outline's bounding box, clamped to the image, is tested; pixels outside it stay 0.
    minX = std::max(minX, 0);
    minY = std::max(minY, 0);
    maxX = std::min(maxX, m_nXRes - 1);
    maxY = std::min(maxY, m_nYRes - 1);
    for (int y = minY; y <= maxY; ++y) {
        for (int x = minX; x <= maxX; ++x) {
            m_polygonMask(y, x) = IsInsidePolygon(*points, x, y) ? 1 : 0;
        }
    }
}

// Winding-angle test: sums the signed turns, seen from the pixel, from vertex to vertex and back
// to the first. An enclosing outline sums to about 2 pi in either sign, an outside one to about 0,
// so the pi threshold leaves room for float error; a square around the pixel gives four turns of
// pi/2. A pixel on a vertex or edge counts as inside.
bool CSAPlanesCommonData::IsInsidePolygon(const std::vector<Vector2D<int> >& points, int x, int y) {
    const float pi = 3.1415927f;
    // Adds the turn from one angle to the next, brought into [-pi, pi];
    // false when it is exactly half a turn (the pixel lies on that edge).
    float sum = 0.0f;
    const auto turn = [pi, &sum](float from, float to) {
        float d = to - from;
        if (d > pi) {
            d -= 2.0f * pi;
        } else if (d < -pi) {
            d += 2.0f * pi;
        }
        sum += d;
        return d != pi && d != -pi;
    };
    float first = 0.0f;
    float previous = 0.0f;
    for (size_t i = 0; i < points.size(); ++i) {
        // Outlines may reach far beyond the image.
        const int64_t dx = int64_t{points[i].x} - x;
        const int64_t dy = int64_t{points[i].y} - y;
        if (dx == 0 && dy == 0) {
            return true;
        }
        const float angle = std::atan2(static_cast<float>(dy), static_cast<float>(dx));
        if (i == 0) {
            first = angle;
        } else if (!turn(previous, angle)) {
            return true;
        }
        previous = angle;
    }
    if (!turn(previous, first)) {
        return true;
    }
    return std::fabs(sum) >= pi;
}
