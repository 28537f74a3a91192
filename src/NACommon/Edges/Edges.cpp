/*
 * Finds depth-edge pixels in the hub's hybrid map for one frame and drives the chain stages that
 * follow. Initialize sizes every per-pixel map and list once from the hub's resolution and hybrid
 * window, and derives the step thresholds. Update must follow Initialize. It clips the box to a
 * region of interest and runs derivatives, suppression, chaining, breaking, linking and arranging
 * in that order, each stage reading what the previous one left. Derivate writes per-pixel rises
 * into dxMap and dyMap, and NonMaximalSuppression sorts the pixels that stand out into strong and
 * weak lists. The connector cost here decides which chain ends may be joined.
 */
#include "NACommon/Edges/Edges.h"

#include <emmintrin.h>

#include <algorithm>

#include "NACommon/NACommonData.h"
#include "OSLayer/XnLog.h"
#include "OSLayer/XnOS.h"

// Cost of joining two chain ends. noFitCost rules the pair out when the squared value gap exceeds
// maxValueDifference, when the ordered set needs opposite ends and both are the same end, or when
// b's chain is the left or right link of a's chain. Otherwise the cost is a sum of weighted
// squares: with jumpStep 6 and linkRadiusSq 9, a gap of 3 at offset (1, 2) costs 9*9 + 5*36 = 261.
int Edges::CEdges_ChainConnectorFunctions::Dist(const CConnectElm1& a, const CConnectElm1& b) const {
    const int dv = a.value - b.value;
    if (dv * dv > maxValueDifference || (requireOppositeEnds && a.end == b.end) || b.chain == a.chain->left ||
        b.chain == a.chain->right) {
        return noFitCost;
    }
    const int dx = a.x - b.x;
    const int dy = a.y - b.y;
    return dv * dv * valueWeight + (dx * dx + dy * dy) * distanceWeight;
}

namespace {

// Update only takes differences of these stamps, so their epoch does not matter.
uint64_t MicrosecondsNow() {
    XnUInt64 now = 0;
    xnOSGetHighResTimeStamp(&now);
    return now;
}

}  // namespace

// The link radius is 3 pixels above QQVGA and 2 at or below it, and its square becomes the
// connector's value weight. The edge pools are sized here; the per-pixel buffers are sized only in
// Initialize.
Edges::Edges(Resolution res)
    : resolution(res), linkRadius(static_cast<int16_t>(res > QQVGA ? 3 : 2)),
      linkRadiusSq(static_cast<int16_t>(res > QQVGA ? 9 : 4)), edges(kChainCapacity), edgeList(kChainCapacity) {}

void Edges::NoteOverflow(const char* what) {
    // The flag is reset at the start of each Update, so only a frame's first shortfall is logged.
    if (!m_bOverflow) {
        m_bOverflow = true;
        xnLogWarning(XN_LOG_MASK_ALL, "Chain-code edges: frame %u needs more %s than the detector holds; the rest is "
                                      "dropped", frameId, what);
    }
}

bool Edges::Initialize(NACommonData* hub, const EdgesConfiguration& config) {
    // Every table the stages read is checked before any state changes, so a failed call leaves the
    // detector as it was.
    if (hub == nullptr || !IsValidResolution(resolution) || hub->m_pWorldPointConverters[resolution] == nullptr ||
        hub->m_pHybridToShift == nullptr || hub->m_pShiftToDepth == nullptr) {
        xnLogError(XN_LOG_MASK_ALL, "Chain-code edges: the depth hub has no converter or hybrid tables at resolution %d",
                   static_cast<int>(resolution));
        return false;
    }
    data = hub;
    // The two pixel slots are made on the first successful call only and are kept on later calls.
    if (!edgePixels) {
        edgePixels.reset(new CyclicBuffer<CapacityTemplatedPool<EdgePixel, kPixelCapacity>, 2>());
    }
    traceEnabled = false;
    initialized = true;
    width = g_nXRes[resolution];
    height = g_nYRes[resolution];
    converter = hub->m_pWorldPointConverters[resolution];
    // Thresholds scale with the hybrid depth window. A window of 4 gives jumpStep 12 and sideStep
    // 4 at QQVGA or below, and jumpStep 8 and sideStep 4 above it; twiceStep is then 24 or 16.
    jumpStep = static_cast<int16_t>((resolution <= QQVGA ? 3 : 2) * hub->m_nHybridDepthWindow);
    twiceStep = static_cast<int16_t>(2 * jumpStep);
    twiceStepSq = static_cast<int32_t>(twiceStep) * twiceStep;
    sideStep = static_cast<int16_t>(resolution <= QQVGA ? jumpStep / 3 : jumpStep / 2);
    minusSideStep = static_cast<int16_t>(-sideStep);
    FindDepthToShiftTransition();

    dxMap.SetSize(height, width, false);
    dyMap.SetSize(height, width, false);
    enableMask.SetSize(height, width, false);
    pixelMap.SetSize(height, width, false);
    chainMap.SetSize(height, width, false);
    std::fill(dxMap.Data(), dxMap.Data() + width * height, 0);
    std::fill(dyMap.Data(), dyMap.Data() + width * height, 0);
    std::fill(enableMask.Data(), enableMask.Data() + width * height, 1);
    std::fill(pixelMap.Data(), pixelMap.Data() + width * height, nullptr);
    std::fill(chainMap.Data(), chainMap.Data() + width * height, 0);
    strongPixels.EnsureCapacity(kPixelCapacity, false);
    weakPixels.EnsureCapacity(kPixelCapacity, false);
    chainPoints.EnsureCapacity(kPixelCapacity, false);
    linkedPoints.EnsureCapacity(kPixelCapacity, false);
    chainInfos.EnsureCapacity(kPixelCapacity, false);
    // The coder is given the size in bytes as Capacity()*4, so the int capacity is a quarter of
    // kCodeBufferBytes.
    codeBuffer.EnsureCapacity(kCodeBufferBytes / 4, false);

    // Both cost sets share their weights and limits and differ only in requireOppositeEnds. With
    // jumpStep 8, a value gap above 8 is never joined.
    for (CEdges_ChainConnectorFunctions* f : {&connectFunctions, &orderedConnectFunctions}) {
        f->noFitCost = 1 << 30;
        f->maxElements = kChainCapacity;
        f->rowBins = height;
        f->valueWeight = linkRadiusSq;
        f->distanceWeight = static_cast<int32_t>(jumpStep) * jumpStep;
        f->maxValueDifference = static_cast<int32_t>(jumpStep) * jumpStep;
    }
    connectFunctions.requireOppositeEnds = false;
    orderedConnectFunctions.requireOppositeEnds = true;
    connector.Initialize(&connectFunctions, linkRadius, linkRadius, twiceStep);
    brokenChains.Reserve(kChainCapacity, true);
    chains.Reserve(kChainCapacity, true);
    configuration = config;
    return true;
}

void Edges::FindDepthToShiftTransition() {
    transitionDepth = static_cast<int16_t>(data->m_nHybridTransitionDepth);
    transitionShift = static_cast<int16_t>(data->m_nHybridTransitionShift);
    shiftToDepth = data->m_pShiftToDepth;
    depthToHybrid = data->m_depthToHybrid;
    hybridToShift = data->m_pHybridToShift;
}

// Suppression skips pixels whose hybrid value exceeds this. A negative far depth therefore
// excludes every nonzero value, and a depth past the table excludes none.
int Edges::HybridOfDepth(int depth) const {
    if (depth < 0) {
        return 0;
    }
    // Beyond the table every value counts as nearer.
    return depth < NAConversions::kDepthToHybridSize ? depthToHybrid[depth] : 65535;
}

void Edges::Update(const Box3D<int>& box) {
    if (!initialized) {
        xnLogError(XN_LOG_MASK_ALL, "Chain-code edges: Update before Initialize");
        return;
    }
    // For an empty box no stage runs, so the previous frame's chains and edges stay.
    if (box.max.x < box.min.x) {
        if (traceEnabled) {
            // A line of the same shape as a timed frame's, so the columns stay aligned.
            for (int i = 0; i < 10; ++i) {
                traceStream << "0 ";
            }
            traceStream << '\n';
        }
        return;
    }
    // Marks after each stage, for the timing trace; only taken when it is on.
    uint64_t marks[kTracedStages + 1] = {};
    int marked = 0;
    const auto mark = [&]() {
        if (traceEnabled) {
            marks[marked++] = MicrosecondsNow();
        }
    };
    // There are eight marks in all, the first before setup and the last after ArrangeEdges, so
    // marks[i] - marks[i-1] times stage i.
    mark();
    m_bOverflow = false;
    touchesBorder = !(box.min.x > 3 && box.max.x < width - 4 && box.min.y > 3 && box.max.y < height - 4);
    touchesTop = box.min.y < 4;
    frameId = static_cast<uint32_t>(data->m_nFrameID);
    // The region is the box grown by two pixels and clipped two pixels inside the image, so every
    // ±1 neighbour read stays in the map. At width 160, a box ending at x 158 gives roiMaxX 157.
    roiMinX = std::max(box.min.x - 2, 2);
    roiMaxX = std::min(box.max.x + 2, width - 3);
    roiMinY = std::max(box.min.y - 2, 2);
    roiMaxY = std::min(box.max.y + 2, height - 3);
    nearDepth = box.min.z;
    farDepth = box.max.z;
    roiWidth = roiMaxX - roiMinX + 1;
    hybridMap = &data->HybridMap(resolution);
    mark();
    // A mismatched map would put every row offset wrong, so the frame is dropped before any stage
    // runs and writes no trace line.
    if (hybridMap->Columns() != width || hybridMap->Rows() != height) {
        xnLogError(XN_LOG_MASK_ALL, "Chain-code edges: the hybrid map is not %dx%d; frame skipped", width, height);
        return;
    }
    // Collapsing the region keeps every stage's pixel loops empty while the stages still run and
    // clear the previous chains and edges.
    if (roiMaxX < roiMinX || roiMaxY < roiMinY) {
        // A box wholly off the image: nothing to find.
        roiMaxX = roiMinX - 1;
        roiMaxY = roiMinY - 1;
    }
    Derivate();
    mark();
    NonMaximalSuppression(strongPixels, weakPixels);
    mark();
    ChainingWithLink5x5();
    mark();
    // BreakEdges appends, so brokenChains is emptied first. chains is emptied only after
    // BreakEdges has read it, and LinkEdges2 then refills it from the pieces.
    brokenChains.Clear();
    BreakEdges(brokenChains, chains);
    mark();
    chains.Clear();
    LinkEdges2();
    mark();
    brokenChains.Clear();
    ArrangeEdges(chains);
    mark();
    if (traceEnabled) {
        traceStream << frameId << ",  ";
        for (int i = 1; i <= kTracedStages; ++i) {
            traceStream << marks[i] - marks[i - 1] << ",  ";
        }
        traceStream << marks[kTracedStages] - marks[0] << '\n';
    }
}

namespace {

// Clears rows y0..y1 (clipped to the map) of columns x0..x1 of a map.
void ClearBlock(Array2D<int16_t>& map, int x0, int x1, int y0, int y1) {
    x0 = std::max(x0, 0);
    x1 = std::min(x1, map.Columns() - 1);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, map.Rows() - 1);
    // The x0 <= x1 test keeps a block clipped away entirely from writing anything.
    for (int y = y0; y <= y1 && x0 <= x1; ++y) {
        std::fill(map.Data() + y * map.Columns() + x0, map.Data() + y * map.Columns() + x1 + 1, 0);
    }
}

// The rise from a pixel to its larger neighbour, floored at zero: 100 beside 130 gives 30, and 100
// beside 90 gives 0.
inline int16_t Jump(int deeper, int value) { return static_cast<int16_t>(std::max(deeper - value, 0)); }

}  // namespace

void Edges::Derivate() {
    // The suppression reads one pixel around the region: no value there may
    // be left from an earlier frame's region.
    ClearBlock(dxMap, roiMinX - 1, roiMaxX + 1, roiMinY - 1, roiMaxY + 1);
    ClearBlock(dyMap, roiMinX - 1, roiMaxX + 1, roiMinY - 1, roiMaxY + 1);
    if (configuration.derivativeMethod >= 2) {
        DerivateSSE();
    } else {
        DerivateSimple();
    }
}

void Edges::DerivateSimple() {
    const unsigned short* v = hybridMap->Data();
    int16_t* dx = dxMap.Data();
    int16_t* dy = dyMap.Data();
    // Each adjacent pair gives its difference to the nearer pixel.
    for (int y = roiMinY + 1; y <= roiMaxY - 1; ++y) {
        for (int x = roiMinX + 1; x <= roiMaxX - 1; ++x) {
            const int i = y * width + x;
            // With values 100 then 130, h is 30, and the left pixel keeps 30 unless a larger step
            // already reached it from its other side.
            const int h = static_cast<int>(v[i]) - static_cast<int>(v[i - 1]);
            if (h > 0) {
                dx[i - 1] = std::max<int16_t>(dx[i - 1], static_cast<int16_t>(h));
            } else if (h < 0) {
                dx[i] = std::max<int16_t>(dx[i], static_cast<int16_t>(-h));
            }
            const int g = static_cast<int>(v[i]) - static_cast<int>(v[i - width]);
            if (g > 0) {
                dy[i - width] = std::max<int16_t>(dy[i - width], static_cast<int16_t>(g));
            } else if (g < 0) {
                dy[i] = std::max<int16_t>(dy[i], static_cast<int16_t>(-g));
            }
        }
        // roiMinX is credited from its right neighbour only, so that half-seen column is zeroed.
        dx[y * width + roiMinX] = 0;
    }
    // The region's first and last rows have only one vertical neighbour inside it, so they get no
    // vertical value.
    ClearBlock(dyMap, roiMinX, roiMaxX, roiMinY, roiMinY);
    ClearBlock(dyMap, roiMinX, roiMaxX, roiMaxY, roiMaxY);
}

void Edges::DerivateSSE() {
    if (roiMaxX < roiMinX) {
        return;
    }
    // The span widens to whole blocks of eight: roiMinX 13 and roiMaxX 30 give x0 8 and x1 31.
    // Every column of the span is rewritten each row, so no earlier frame's values remain in it.
    const int x0 = roiMinX / 8 * 8;
    const int x1 = std::min(roiMaxX / 8 * 8 + 7, width - 1);
    const unsigned short* v = hybridMap->Data();
    const __m128i zero = _mm_setzero_si128();
    // Hybrid values stay below 2^15, so signed 16-bit maxima are exact. The
    // rows around the region lie inside the map (it keeps two pixels off the
    // border), so the loads one pixel before and after the span are safe;
    // those two pixels are redone below.
    for (int y = roiMinY + 1; y <= roiMaxY; ++y) {
        const unsigned short* row = v + y * width;
        int16_t* dx = dxMap.Data() + y * width;
        int16_t* dy = dyMap.Data() + y * width;
        const bool withDy = y <= roiMaxY - 1;
        int x = x0;
        for (; x + 7 <= x1; x += 8) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x - 1));
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 1));
            // Computes max(left, right) minus the centre, floored at zero, for eight pixels at
            // once. This is the same rise Jump computes.
            const __m128i gx = _mm_max_epi16(_mm_sub_epi16(_mm_max_epi16(l, r), c), zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dx + x), gx);
            if (withDy) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x - width));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + width));
                const __m128i gy = _mm_max_epi16(_mm_sub_epi16(_mm_max_epi16(a, b), c), zero);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dy + x), gy);
            }
        }
        // The tail covers a span cut short at the image's last column.
        for (; x <= x1; ++x) {
            const int left = x > x0 ? row[x - 1] : row[x];
            const int right = x < x1 ? row[x + 1] : row[x];
            dx[x] = Jump(std::max(left, right), row[x]);
            if (withDy) {
                dy[x] = Jump(std::max<int>(row[x - width], row[x + width]), row[x]);
            }
        }
        // The span's ends have no neighbour beyond them: they count as the
        // pixel itself.
        dx[x0] = Jump(std::max<int>(row[x0], row[x0 + 1]), row[x0]);
        dx[x1] = Jump(std::max<int>(row[x1 - 1], row[x1]), row[x1]);
    }
    // These rows get no value on the axis whose neighbours fall outside the region, which clears
    // anything an earlier frame left there.
    ClearBlock(dxMap, x0, x1, roiMinY, roiMinY);
    ClearBlock(dxMap, x0, x1, roiMaxY + 1, roiMaxY + 1);
    ClearBlock(dyMap, x0, x1, roiMinY, roiMinY);
    ClearBlock(dyMap, x0, x1, roiMaxY, roiMaxY);
}

void Edges::NonMaximalSuppression(Array<PointChain>& strong, Array<PointChain>& weak) {
    strong.Clear();
    weak.Clear();
    const unsigned short* v = hybridMap->Data();
    const int16_t* dx = dxMap.Data();
    const int16_t* dy = dyMap.Data();
    const int16_t* enable = enableMask.Data();
    const int farHybrid = HybridOfDepth(farDepth);
    const int s = sideStep;
    const int t = jumpStep;
    // Any suppressionMethod other than 1 takes the two-line test.
    const bool threeLine = configuration.suppressionMethod == 1;
    // Level of one axis: g along the axis, o across it, before/after the
    // neighbours along it (below/above, right/left).
    auto level = [&](int g, int o, int after, int before) {
        // An axis counts only when its rise reaches sideStep and the rise across it is at most
        // twice as large.
        if (g < s || o > 2 * g) {
            return 0;
        }
        if (threeLine) {
            return g > after && g >= before ? (g >= t ? 2 : 1) : 0;
        }
        // q is half the rise, or g - 10 capped at sideStep when that is larger. With g 20 and
        // sideStep 4, q is 10, so neighbours 15 and 11 reject the pixel, while 12 and 3 keep it.
        const int q = std::max(g / 2, std::min(g - 10, s));
        if (!(after < q) && !(before < q)) {
            return 0;  // wider than two pixels
        }
        // Once past the width test, a rise of jumpStep or more is strong even when a neighbour is
        // higher.
        if (g >= t) {
            return 2;
        }
        return g > after && g >= before ? 1 : 0;
    };
    for (int y = roiMinY; y <= roiMaxY; ++y) {
        for (int x = roiMinX; x <= roiMaxX - 1; ++x) {
            const int i = y * width + x;
            if (enable[i] == 0 || static_cast<int>(v[i]) > farHybrid) {
                continue;
            }
            const int gx = dx[i];
            const int gy = dy[i];
            const int l = std::max(level(gy, gx, dy[i + width], dy[i - width]), level(gx, gy, dx[i + 1], dx[i - 1]));
            if (l == 0) {
                continue;
            }
            Array<PointChain>& list = l == 2 ? strong : weak;
            // A full list drops only this pixel; later pixels may still enter the other list.
            if (list.Size() >= list.Capacity()) {
                NoteOverflow("edge pixels");
                continue;
            }
            PointChain p;
            p.x = x;
            p.y = y;
            list.push_back_fast(p);
        }
    }
}
