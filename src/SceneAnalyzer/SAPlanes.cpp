/*
 * Keeps a grid of plane slots, one row per plane kind and one column per order, refits one slot
 * per frame on the background shift map, and paints every present plane into a plane-id map.
 * Initialize sizes the grid and the id map, builds a shared helper from the settings, and binds
 * each slot from kind 1 up to the hub and that helper. Until Initialize or ReadBinary has sized
 * the grid and the id map, Update does nothing. WriteBinary and ReadBinary move the slots, flags,
 * schedule and settings in one fixed field order; ReadBinary rebuilds the id map and the shared
 * helper instead of reading them.
 */
#include "SceneAnalyzer/SAPlanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "NACommon/NACommonData.h"
#include "QuorLibrary/Utilities/Serialization.h"
#include "SceneAnalyzer/SAStateSimilarity.h"

namespace {

// Both Initialize and ReadBinary pass these settings unchanged to the shared helper's Init, so a
// restored state builds the helper the same way.
constexpr int kHistogramBins = 100;
constexpr int kDownscaleFactor = 2;
constexpr int kStencilStep = 4;

}  // namespace

SAPlanes::SAPlanes()
    : m_pCommonData(nullptr),
      m_resolution(INVALID),
      m_foundExtremePlane(false),
      m_foundAnyPlane(false),
      m_numParallelPlanes(1),
      m_maxSupportedDepth(0),
      m_bSSE(0) {}

SAPlanes::~SAPlanes() = default;

void SAPlanes::Initialize(NACommonData* hub, Resolution res, int sse, int profiling,
                          const std::vector<Vector2D<int> >& floorPoints, unsigned short maxSupportedDepth) {
    // Hub and resolution are stored before the checks. A first call that fails them never sizes
    // the grid, so Floor keeps returning m_noFloor and Update returns at once.
    m_pCommonData = hub;
    m_resolution = res;
    if (hub == nullptr || !IsValidResolution(res) ||
        m_planeIdMap.AllocateData(static_cast<XnUInt32>(g_nXRes[res]), static_cast<XnUInt32>(g_nYRes[res])) !=
            XN_STATUS_OK) {
        return;
    }
    std::memset(m_planeIdMap.WritableData(), 0, m_planeIdMap.DataSize());
    // The grid always has at least one order column. The iterator's plane count must equal the
    // column count, and ReadBinary demands the same.
    const int orders = std::max(1, m_numParallelPlanes);
    m_a2Planes.SetSize(SAPlaneData::kPlaneTypes, orders, false);
    updateIter.m_maxNumOfPlanes = orders;
    m_bSSE = sse;
    m_maxSupportedDepth = maxSupportedDepth;
    m_floorPoints = floorPoints;
    // An empty floor outline is passed as null rather than as an empty vector.
    m_shared.Init(hub, kHistogramBins, sse, res, kDownscaleFactor, kStencilStep,
                  m_floorPoints.empty() ? nullptr : &m_floorPoints, maxSupportedDepth);
    for (int order = 0; order < orders; ++order) {
        // Row 0 stands for no plane and is never initialised; label 0 in the id map means
        // unlabelled.
        for (int kind = 1; kind < SAPlaneData::kPlaneTypes; ++kind) {
            m_a2Planes(kind, order).init(hub, order, static_cast<SAPlaneData::EPlaneType>(kind), profiling,
                                         &m_shared);
        }
    }
}

const SAPlane& SAPlanes::Floor() const {
    // Without a floor row the grid cannot be indexed, so an empty slot is returned instead.
    if (m_a2Planes.Rows() < SAPlaneData::kPlaneTypes || m_a2Planes.Columns() < 1) {
        return m_noFloor;
    }
    return m_a2Planes(SAPlaneData::PLANE_FLOOR, 0);
}

// Ids are kind + 5 x order with kinds 1 to 5, so a remainder of 0 means kind 5. Id 10 gives kind
// 5, and id 6 gives kind 1.
int SAPlanes::PlaneTypeFromID(int id) {
    if (id == 0) {
        return 0;
    }
    const int kind = id % 5;
    return kind == 0 ? 5 : kind;
}

// Order n of kind 5 has id 5n + 5, and ceil((5n + 5) / 5) - 1 = n. For example, id 10 gives order
// 1 and id 5 gives order 0.
int SAPlanes::PlaneOrderFromID(int id) {
    if (id == 0) {
        return 0;
    }
    return static_cast<int>(std::ceil(static_cast<float>(id) / 5.0f)) - 1;
}

void SAPlanes::Update(const Array2D<unsigned short>& background, int backgroundReset) {
    // The background must have the shared helper's size. The id map is cleared every frame, so
    // pixels of planes no longer present lose their label.
    if (!m_shared.IsValid() || m_planeIdMap.WritableData() == nullptr ||
        m_a2Planes.Rows() < SAPlaneData::kPlaneTypes || m_a2Planes.Columns() < 1 ||
        background.Columns() != m_shared.m_nXRes || background.Rows() != m_shared.m_nYRes) {
        return;
    }
    std::memset(m_planeIdMap.WritableData(), 0, m_planeIdMap.DataSize());
    const int orders = m_a2Planes.Columns();
    // A background restart resets the schedule. Otherwise the iterator skips any slot of order 2
    // or more whose kind has no plane one order below; order 1 is always visited.
    if (backgroundReset != 0) {
        updateIter.Reset();
    } else {
        do {
            ++updateIter;
        } while (updateIter.m_PlaneOrder >= 2 &&
                 !m_a2Planes(updateIter.m_PlaneType, updateIter.m_PlaneOrder - 1).m_hasSAPlane);
    }
    const int chosenKind = updateIter.m_PlaneType;
    const int chosenOrder = updateIter.m_PlaneOrder;

    m_foundExtremePlane = false;
    m_foundAnyPlane = false;
    // Paint recomputes both flags from scratch. Planes are painted order by order and kind by
    // kind, so a later plane overwrites shared pixels.
    for (int order = 0; order < orders; ++order) {
        for (int kind = 1; kind < SAPlaneData::kPlaneTypes; ++kind) {
            if ((kind != chosenKind || order != chosenOrder) && m_a2Planes(kind, order).m_hasSAPlane) {
                Paint(m_a2Planes(kind, order), kind, order);
            }
        }
    }
    // The chosen slot is updated and painted last, so its new fit overrides any label painted
    // before it.
    SAPlane& chosen = m_a2Planes(chosenKind, chosenOrder);
    const bool wasPresent = chosen.m_hasSAPlane;
    chosen.m_pCommonData = m_pCommonData;
    chosen.update(background, backgroundReset);
    // The planes above a slot move down only if it held a plane before this update and its order
    // lies strictly between 0 and the last order. With one parallel order this never applies.
    if (chosen.m_hasSAPlane) {
        Paint(chosen, chosenKind, chosenOrder);
    } else if (wasPresent && chosenOrder > 0 && chosenOrder < m_numParallelPlanes - 1) {
        // The planes beyond a lost one move down one order.
        for (int order = chosenOrder; order < m_numParallelPlanes - 1 && m_a2Planes(chosenKind, order + 1).m_hasSAPlane;
             ++order) {
            // With orders 0 to 3 and order 1 lost, order 2 is copied to 1, then order 3 to 2 if it
            // holds a plane. Copying stops at the first higher order with no plane.
            m_a2Planes(chosenKind, order) = m_a2Planes(chosenKind, order + 1);
        }
    }
}

void SAPlanes::Paint(const SAPlane& slot, int kind, int order) {
    SignSAPlane(slot, static_cast<SAPlaneData::EPlaneType>(kind), order);
    m_foundAnyPlane = true;
    // Order 0 is a kind's extreme plane, so painting it also sets m_foundExtremePlane.
    if (order == 0) {
        m_foundExtremePlane = true;
    }
}

void SAPlanes::SignSAPlane(const SAPlane& slot, SAPlaneData::EPlaneType kind, int order) {
    if (!slot.m_hasSAPlane) {
        return;
    }
    const int width = g_nXRes[m_resolution];
    const int height = g_nYRes[m_resolution];
    const int minX = std::max<int>(slot.m_bounds.minX, 0);
    const int maxX = std::min<int>(slot.m_bounds.maxX, width - 1);
    const int minY = std::max<int>(slot.m_bounds.minY, 0);
    const int maxY = std::min<int>(slot.m_bounds.maxY, height - 1);
    // A box that has no width or height after clamping paints nothing.
    if (minX >= maxX || minY >= maxY) {
        return;
    }
    // Labels follow the hub's shift map at the set's resolution; a map of another size skips the
    // plane.
    const Array2D<unsigned short>& shift = m_pCommonData->ShiftMap(m_resolution, 0);
    if (shift.Columns() != width || shift.Rows() != height) {
        return;
    }
    // A plane marking could not evaluate (a state read from a file) claims
    // no pixel.
    int32_t A = 0;
    int32_t B = 0;
    int32_t C = 0;
    if (!SAPlane::FixedPlane(slot, A, B, C)) {
        return;
    }
    const int band = static_cast<int>(slot.m_planeWidth);
    // With one order, any shift at least the plane's minus the band is labelled. With several
    // orders, only shifts within the band on both sides are labelled.
    const bool bandOnly = m_numParallelPlanes != 1;
    const XnLabel label = static_cast<XnLabel>(PlaneIDFromPlaneTypeAndOrder(kind, order));
    XnLabel* labels = m_planeIdMap.WritableData();
    for (int y = minY; y < maxY; ++y) {
        const unsigned short* row = shift.Data() + y * width;
        for (int x = minX; x < maxX; ++x) {
            const int v = row[x];
            // A zero shift holds no measurement and is never labelled.
            if (v == 0) {
                continue;
            }
            // A, B and C carry 10 fractional bits, and the products are taken in 64 bits. A =
            // 2048, B = 512, C = 102400 at x = 10, y = 20 gives 133120 >> 10 = 130.
            const int64_t p = (int64_t{A} * x + int64_t{B} * y + C) >> 10;
            // For p = 130 and a band of 3, one order labels shifts from 127 up; several orders
            // label only 127 to 133.
            if (v >= p - band && (!bandOnly || v <= p + band)) {
                labels[y * width + x] = label;
            }
        }
    }
}

void SAPlanes::WriteBinary(std::ostream& out) const {
    using vela_serialization::WriteRaw;
    // ReadBinary expects this field order: grid size, every slot in storage order, flags, parallel
    // count, iterator, resolution, depth limit, SSE setting and outline.
    WriteRaw(out, static_cast<int32_t>(m_a2Planes.Rows()));
    WriteRaw(out, static_cast<int32_t>(m_a2Planes.Columns()));
    for (int i = 0; i < m_a2Planes.Size(); ++i) {
        m_a2Planes.Data()[i].WriteBinary(out);
    }
    WriteRaw(out, m_foundExtremePlane);
    WriteRaw(out, m_foundAnyPlane);
    WriteRaw(out, m_numParallelPlanes);
    WriteRaw(out, updateIter.m_maxNumOfPlanes);
    WriteRaw(out, updateIter.m_PlaneOrder);
    WriteRaw(out, updateIter.m_PlaneType);
    WriteRaw(out, static_cast<int32_t>(m_resolution));
    WriteRaw(out, m_maxSupportedDepth);
    WriteRaw(out, m_bSSE);
    WriteRaw(out, static_cast<int32_t>(m_floorPoints.size()));
    for (const Vector2D<int>& p : m_floorPoints) {
        WriteRaw(out, static_cast<int32_t>(p.x));
        WriteRaw(out, static_cast<int32_t>(p.y));
    }
}

bool SAPlanes::ReadBinary(std::istream& in) {
    using vela_serialization::ReadRaw;
    // All values go into locals and are committed only after every check, so a refused state marks
    // the stream failed and leaves the set untouched.
    const auto fail = [&in]() {
        vela_serialization::MarkFailed(in);
        return false;
    };
    int32_t rows = 0;
    int32_t columns = 0;
    // The column bound also limits the slot allocation below.
    if (!ReadRaw(in, rows) || !ReadRaw(in, columns) || rows != SAPlaneData::kPlaneTypes || columns < 1 ||
        columns > kMaxOrders) {
        return fail();
    }
    Array2D<SAPlane> slots;
    slots.SetSize(rows, columns, false);
    for (int kind = 0; kind < rows; ++kind) {
        for (int order = 0; order < columns; ++order) {
            // Each row holds its own kind (row 0 none), each column its order.
            SAPlane& slot = slots(kind, order);
            // Each slot must carry its row's kind, and for kinds above 0 its column's order.
            if (!slot.ReadBinary(in) || slot.m_type != kind || (kind > 0 && slot.m_planeOrder != order)) {
                return fail();
            }
        }
    }
    bool extreme = false;
    bool any = false;
    int32_t parallel = 0;
    CCyclicPlaneUpdateIerator iter;
    int32_t resolution = 0;
    unsigned short maxDepth = 0;
    int32_t sse = 0;
    int32_t count = 0;
    if (!ReadRaw(in, extreme) || !ReadRaw(in, any) || !ReadRaw(in, parallel) || !ReadRaw(in, iter.m_maxNumOfPlanes) ||
        !ReadRaw(in, iter.m_PlaneOrder) || !ReadRaw(in, iter.m_PlaneType) || !ReadRaw(in, resolution) ||
        !ReadRaw(in, maxDepth) || !ReadRaw(in, sse) || !ReadRaw(in, count)) {
        return fail();
    }
    // The schedule must name a slot of the set (or its ended state).
    const bool ended = iter.m_PlaneOrder == -1 && iter.m_PlaneType == CPlaneUpdateIeratorBASE::kLastKind + 1;
    const bool inSet = iter.m_PlaneOrder >= 0 && iter.m_PlaneOrder < columns &&
                       iter.m_PlaneType >= CPlaneUpdateIeratorBASE::kFirstKind &&
                       iter.m_PlaneType <= CPlaneUpdateIeratorBASE::kLastKind;
    // Like Initialize, the parallel count and the iterator's plane count must both equal the
    // column count.
    if (parallel != columns || iter.m_maxNumOfPlanes != columns || !(ended || inSet) ||
        !IsValidResolution(static_cast<Resolution>(resolution)) || count < 0 || count > kMaxStoredPoints) {
        return fail();
    }
    // Painting reads the hub's shift map at the state's resolution, which
    // cannot be finer than the hub's own.
    const Resolution hubResolution = m_pCommonData != nullptr ? m_pCommonData->m_shiftResolution : INVALID;
    // A resolution whose value exceeds the hub's shift resolution is refused. Without a hub, or
    // when the hub's resolution is invalid, this check is skipped.
    if (IsValidResolution(hubResolution) && resolution > hubResolution) {
        return fail();
    }
    // Counts of pixels of the state's image, and qualities made of them.
    const int64_t pixels = static_cast<int64_t>(g_nXRes[resolution]) * g_nYRes[resolution];
    for (int i = 0; i < slots.Size(); ++i) {
        const SAPlane& slot = slots.Data()[i];
        if (int64_t{slot.m_count_in} + slot.m_count_below > pixels ||
            !(slot.m_quality >= SAPlane::kNoQuality && slot.m_quality <= pixels) ||
            !(slot.m_maxQuality >= SAPlane::kNoQuality && slot.m_maxQuality <= pixels)) {
            return fail();
        }
    }
    std::vector<Vector2D<int> > points;
    for (int32_t i = 0; i < count; ++i) {
        int32_t x = 0;
        int32_t y = 0;
        if (!ReadRaw(in, x) || !ReadRaw(in, y)) {
            return fail();
        }
        points.emplace_back(x, y);
    }

    // Nothing can refuse the state past this point.
    m_a2Planes.Swap(slots);
    m_foundExtremePlane = extreme;
    m_foundAnyPlane = any;
    m_numParallelPlanes = parallel;
    updateIter = iter;
    m_resolution = static_cast<Resolution>(resolution);
    m_maxSupportedDepth = maxDepth;
    m_bSSE = sse;
    m_floorPoints.swap(points);
    const int width = g_nXRes[m_resolution];
    const int height = g_nYRes[m_resolution];
    // The id map is reallocated and zeroed only when its size is wrong or it has no buffer.
    // Otherwise its old labels remain until the next Update clears them.
    if (static_cast<int>(m_planeIdMap.XRes()) != width || static_cast<int>(m_planeIdMap.YRes()) != height ||
        m_planeIdMap.WritableData() == nullptr) {
        if (m_planeIdMap.AllocateData(static_cast<XnUInt32>(width), static_cast<XnUInt32>(height)) == XN_STATUS_OK) {
            std::memset(m_planeIdMap.WritableData(), 0, m_planeIdMap.DataSize());
        }
    }
    m_shared.Init(m_pCommonData, kHistogramBins, m_bSSE, m_resolution, kDownscaleFactor, kStencilStep,
                  m_floorPoints.empty() ? nullptr : &m_floorPoints, m_maxSupportedDepth);
    // Slots read from the stream, row 0 included, are rebound to the hub and the rebuilt helper.
    for (int i = 0; i < m_a2Planes.Size(); ++i) {
        m_a2Planes.Data()[i].m_pCommonData = m_pCommonData;
        m_a2Planes.Data()[i].SetPointers(&m_shared);
    }
    return true;
}

bool SAPlanes::CheckSimilarity(const SAPlanes& a, const SAPlanes& b, std::string* message) {
    using vela_sa_state::Differs;
    // Different grid sizes compare unequal at once. Otherwise the first differing slot decides,
    // reported with its index. Resolution, depth limit, SSE setting and outline are never
    // compared.
    if (a.m_a2Planes.Size() != b.m_a2Planes.Size()) {
        return !Differs(true, "m_a2Planes", message, "m_size is different\n");
    }
    for (int i = 0; i < a.m_a2Planes.Size(); ++i) {
        std::string inner;
        if (!SAPlane::CheckSimilarity(a.m_a2Planes.Data()[i], b.m_a2Planes.Data()[i], &inner)) {
            return !Differs(true, "m_a2Planes", message, "In item " + std::to_string(i) + ": " + inner);
        }
    }
    return !(Differs(a.m_foundExtremePlane != b.m_foundExtremePlane, "m_foundExtremePlane", message) ||
             Differs(a.m_foundAnyPlane != b.m_foundAnyPlane, "m_foundAnyPlane", message) ||
             Differs(a.m_numParallelPlanes != b.m_numParallelPlanes, "m_numParallelPlanes", message) ||
             Differs(a.updateIter.m_maxNumOfPlanes != b.updateIter.m_maxNumOfPlanes ||
                         a.updateIter.m_PlaneType != b.updateIter.m_PlaneType ||
                         a.updateIter.m_PlaneOrder != b.updateIter.m_PlaneOrder,
                     "updateIter", message));
}
