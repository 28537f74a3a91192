// The eight-pixel twins of the background model's per-pixel stages. Each
// gives the plain stage's maps and sums and finishes a row whose width is
// not a multiple of 8 with the plain code.

#include <algorithm>

#include "NACommon/NAFarfield.h"
#include "NACommon/NAFarfieldSSE.h"

using namespace na_sse;

// The row's counter drops to 0 where the shift is non-zero and otherwise grows by one. Both the
// row index and the background row go unused here, so this twin never clears background pixels.
// Both paths wrap a counter of 65535 to 0 alike.
void NAFarfield::UpdateFarfieldLineNoDepth_SSE(int16_t, const uint16_t* shiftRow, uint16_t* counterRow, uint16_t*) {
    const int width = m_nXRes;
    const int width8 = width & ~7;
    const __m128i one = Splat(1);
    int x = 0;
    for (; x < width8; x += 8) {
        // Every lane is incremented; the zero-shift mask then keeps the grown value only where
        // there is no depth and leaves 0 everywhere else.
        const __m128i grown = _mm_add_epi16(Load(counterRow + x), one);
        Store(counterRow + x, _mm_and_si128(IsZero(Load(shiftRow + x)), grown));
    }
    for (; x < width; ++x) {
        counterRow[x] = shiftRow[x] != 0 ? 0 : static_cast<uint16_t>(counterRow[x] + 1);
    }
}

// Step 4 of the background update for one row. A pixel whose no-depth counter exceeds
// kMaxNoDepthFrames loses its background. A non-zero shift beyond a known background replaces it
// only if the three recent shifts agree. The row's zero, receded and transient weights are added
// to the caller's totals.
void NAFarfield::UpdateBackgroundRow_SSE(int row, const uint16_t* counter, uint16_t* background, int64_t& zeros,
                                         int64_t& receded, int64_t& transient) {
    const int width = m_nXRes;
    const int width8 = width & ~7;
    const int offset = row * width;
    const uint16_t* shift = m_pShift->Data() + offset;
    const uint16_t* shift1 = m_pShiftPrev->Data() + offset;
    const uint16_t* shift2 = m_pShiftPrev2->Data() + offset;
    const uint16_t* depth = m_pCurrentDepth->Data() + offset;
    const uint16_t* count = counter + offset;
    uint16_t* bg = background + offset;

    const __m128i maxNoDepth = Splat(kMaxNoDepthFrames);
    const __m128i stableThresh = Splat(m_nStableShiftThresh);
    const __m128i one = Splat(1);
    __m128i zeroCount = _mm_setzero_si128();
    __m128i recededSum = _mm_setzero_si128();
    __m128i transientSum = _mm_setzero_si128();
    alignas(16) uint16_t backgroundDepth[8];
    for (int x = 0; x < width8; x += 8) {
        // The saturating subtraction is 0 exactly when the counter is at most kMaxNoDepthFrames. A
        // count of 10 gives 0 and is kept; a count of 11 gives 1, and the background becomes 0.
        const __m128i keep = IsZero(_mm_subs_epu16(Load(count + x), maxNoDepth));
        const __m128i b = _mm_and_si128(Load(bg + x), keep);
        const __m128i s = Load(shift + x);
        const __m128i noDepth = IsZero(s);
        // IsZero yields all-ones, which is -1, so subtracting it adds one per pixel without depth;
        // each lane counts at most width/8 pixels.
        zeroCount = _mm_sub_epi16(zeroCount, noDepth);
        // Seen farther than a known background.
        const __m128i farther = _mm_andnot_si128(noDepth, _mm_andnot_si128(IsZero(b), GreaterUnsigned(s, b)));
        // Without a farther pixel in the group, only the expiry above can change the background,
        // so the depth lookups are skipped.
        if (_mm_movemask_epi8(farther) == 0) {
            Store(bg + x, b);
            continue;
        }
        // The background's depths, looked up where they count.
        _mm_store_si128(reinterpret_cast<__m128i*>(backgroundDepth), b);
        // DepthOfShift works through a table, so the eight background depths are converted one
        // lane at a time; values beyond the table become 0.
        for (uint16_t& value : backgroundDepth) {
            value = static_cast<uint16_t>(DepthOfShift(value));
        }
        const __m128i depthOfB = _mm_load_si128(reinterpret_cast<const __m128i*>(backgroundDepth));
        // The receded area is the weight of the old background's depth, summed in signed 16-bit
        // lanes, which the header limits to widths up to 640 with real depths.
        recededSum = _mm_add_epi16(recededSum, _mm_and_si128(farther, na_sse::AreaWeight(depthOfB)));
        // A farther pixel whose background is 1 was unknown since a restart, so the current
        // depth's weight is booked as transient rather than as a real recession.
        const __m128i restarted = _mm_and_si128(farther, _mm_cmpeq_epi16(b, one));
        transientSum = _mm_add_epi16(transientSum, _mm_and_si128(restarted, na_sse::AreaWeight(Load(depth + x))));
        const __m128i s1 = Load(shift1 + x);
        const __m128i s2 = Load(shift2 + x);
        const __m128i stable = _mm_and_si128(
            GreaterUnsigned(stableThresh, AbsDiff(s, s1)),
            _mm_and_si128(GreaterUnsigned(stableThresh, AbsDiff(s, s2)), GreaterUnsigned(stableThresh, AbsDiff(s1, s2))));
        // The new shift is taken only where it is both farther and stable; otherwise the expired
        // or kept background is stored.
        Store(bg + x, Select(_mm_and_si128(farther, stable), s, b));
    }
    zeros += SumLanes(zeroCount);
    receded += SumLanes(recededSum);
    transient += SumLanes(transientSum);
    // The tail pixels use absolute image indices, so the call starts at the row offset plus
    // width8.
    UpdateBackgroundPixels(offset + width8, offset + width, counter, background, zeros, receded, transient);
}

// Writes the frame's foreground depth into a newly pushed history slot for rows top..bottom,
// clamped to the image. A pixel with depth is foreground where the background is unknown or lies
// more than the margin beyond its shift.
void NAFarfield::CreateFg_SSE(const Array2D<uint16_t>& background, int top, int bottom) {
    // The saturating add below needs a margin of at least 0, so a negative margin takes the plain
    // stage over the same rows.
    if (m_nFgShiftMargin < 0) {
        CreateFg(background, Box2D<int>(0, top, m_nXRes - 1, bottom));
        return;
    }
    // Clearing the slot that becomes the previous one keeps a foreground from before the restart
    // out of the history.
    if (m_bJustReset != 0) {
        Array2D<uint16_t>& previous = m_fgDepthHistory.GetCurrent();
        std::fill(previous.Data(), previous.Data() + previous.Size(), uint16_t(0));
    }
    uint16_t* fg = m_fgDepthHistory.Push().Data();
    const int width = m_nXRes;
    const int width8 = width & ~7;
    const __m128i margin = Splat(m_nFgShiftMargin);
    for (int y = std::max(top, 0); y <= std::min(bottom, m_nYRes - 1); ++y) {
        const int offset = y * width;
        const uint16_t* shift = m_pShift->Data() + offset;
        const uint16_t* depth = m_pCurrentDepth->Data() + offset;
        const uint16_t* bg = background.Data() + offset;
        uint16_t* out = fg + offset;
        int x = 0;
        for (; x < width8; x += 8) {
            const __m128i s = Load(shift + x);
            const __m128i b = Load(bg + x);
            // With s = 500 and a margin of 8, a background of 509 counts as nearer but 508 does
            // not. Saturation at 65535 matches the plain comparison, because no background can
            // exceed it.
            const __m128i nearer = _mm_or_si128(IsZero(b), GreaterUnsigned(b, _mm_adds_epu16(s, margin)));
            Store(out + x, _mm_and_si128(_mm_andnot_si128(IsZero(s), nearer), Load(depth + x)));
        }
        for (; x < width; ++x) {
            const int s = shift[x];
            const int b = bg[x];
            out[x] = s != 0 && (b == 0 || s + m_nFgShiftMargin < b) ? depth[x] : 0;
        }
    }
}

// A whole-image sum without marking: a pixel counts as entering only if both it and the previous
// depth are non-zero.
int NAFarfield::NumFg_SSE(const uint16_t* depth, const uint16_t* prevDepth, const uint16_t* prevFg) const {
    const int width = m_nXRes;
    const int width8 = width & ~7;
    int64_t sum = 0;
    for (int y = 0; y < m_nYRes; ++y) {
        const int offset = y * width;
        // Squared roots summed in pairs by madd: 32-bit lanes, which a row
        // of any width and depth cannot overflow.
        __m128i lanes = _mm_setzero_si128();
        for (int x = 0; x < width8; x += 8) {
            const __m128i c = Load(depth + offset + x);
            const __m128i p = Load(prevFg + offset + x);
            const __m128i previous = Load(prevDepth + offset + x);
            const __m128i entered = _mm_andnot_si128(IsZero(c), _mm_andnot_si128(IsZero(previous), IsZero(p)));
            const __m128i left = _mm_andnot_si128(IsZero(p), IsZero(c));
            const __m128i gained = _mm_and_si128(entered, na_sse::AreaWeightRoot(c));
            const __m128i lost = _mm_and_si128(left, na_sse::AreaWeightRoot(previous));
            // AreaWeightRoot gives (d + 256) >> 9; a depth of 3000 gives 6, and madd squares it
            // into the weight 36, summing two lanes.
            lanes = _mm_add_epi32(lanes, _mm_sub_epi32(_mm_madd_epi16(gained, gained), _mm_madd_epi16(lost, lost)));
        }
        alignas(16) int32_t sums[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), lanes);
        // Each row's four lanes are moved into the 64-bit total, so the lanes only ever hold one
        // row.
        sum += static_cast<int64_t>(sums[0]) + sums[1] + sums[2] + sums[3];
        for (int x = width8; x < width; ++x) {
            const int i = offset + x;
            if (depth[i] != 0 && prevFg[i] == 0) {
                sum += prevDepth[i] != 0 ? AreaWeight(depth[i]) : 0;
            } else if (depth[i] == 0 && prevFg[i] != 0) {
                sum -= AreaWeight(prevDepth[i]);
            }
        }
    }
    return static_cast<int>(sum);
}

// Marks newFg wherever a pixel enters, even without a previous depth, but adds the gained weight
// only where the previous depth is non-zero.
int NAFarfield::NumFg_SSE(const uint16_t* depth, const uint16_t* prevDepth, const uint16_t* prevFg,
                          const uint16_t* fgEnd, int32_t* newFg) const {
    const int count = static_cast<int>(fgEnd - depth);
    const __m128i one = Splat(1);
    // Pairs of squared roots summed by madd: 32-bit lanes, exact.
    __m128i lanes = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i c = Load(depth + i);
        const __m128i p = Load(prevFg + i);
        const __m128i previous = Load(prevDepth + i);
        const __m128i entered = _mm_andnot_si128(IsZero(c), IsZero(p));
        const __m128i left = _mm_andnot_si128(IsZero(p), IsZero(c));
        const __m128i marks = _mm_and_si128(entered, one);
        // The 16-bit marks of 0 or 1 are widened to the map's 32-bit entries, four at a time.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(newFg + i), _mm_unpacklo_epi16(marks, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(newFg + i + 4), _mm_unpackhi_epi16(marks, _mm_setzero_si128()));
        const __m128i gained =
            _mm_and_si128(_mm_andnot_si128(IsZero(previous), entered), na_sse::AreaWeightRoot(c));
        const __m128i lost = _mm_and_si128(left, na_sse::AreaWeightRoot(previous));
        lanes = _mm_add_epi32(lanes, _mm_sub_epi32(_mm_madd_epi16(gained, gained), _mm_madd_epi16(lost, lost)));
    }
    alignas(16) int32_t sums[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), lanes);
    // Wrapping as NumFg's int would, though no image comes near it.
    const uint32_t sum = static_cast<uint32_t>(sums[0]) + static_cast<uint32_t>(sums[1]) +
                         static_cast<uint32_t>(sums[2]) + static_cast<uint32_t>(sums[3]) +
                         static_cast<uint32_t>(NumFg(depth + i, prevDepth + i, prevFg + i, fgEnd, newFg + i));
    return static_cast<int>(sum);
}

// Marks with 1 the labelled pixels of rows firstRow..lastRow whose four neighbours do not all
// share their label. The first and last row and column are never written here, so neighbour loads
// stay inside the label map.
void NAFarfield::PerformDerivative_SSE(const Box2D<int>& band, int firstRow, int lastRow) {
    int left = 0;
    int right = 0;
    PrepareBorderMap(band, left, right);
    const int width = m_nXRes;
    const __m128i one = Splat(1);
    for (int y = std::max(firstRow, 1); y <= std::min(lastRow, m_nYRes - 2); ++y) {
        const XnLabel* labels = m_ccLabels.Data() + y * width;
        uint16_t* out = m_ccBorder.Data() + y * width;
        int x = 1;
        // The bound keeps the eighth lane at column width - 2 at most, so its right neighbour is
        // still inside the row.
        for (; x + 8 <= width - 1; x += 8) {
            const __m128i c = Load(labels + x);
            // A labelled pixel is on the border unless all four neighbours
            // carry its label.
            const __m128i allEqual = _mm_and_si128(
                _mm_and_si128(_mm_cmpeq_epi16(c, Load(labels + x - 1)), _mm_cmpeq_epi16(c, Load(labels + x + 1))),
                _mm_and_si128(_mm_cmpeq_epi16(c, Load(labels + x - width)), _mm_cmpeq_epi16(c, Load(labels + x + width))));
            Store(out + x, _mm_and_si128(_mm_andnot_si128(allEqual, IsNonZero(c)), one));
        }
        for (; x < width - 1; ++x) {
            out[x] = IsBorderPixel(labels, x, width) ? 1 : 0;
        }
        // Columns outside left..right, as chosen by PrepareBorderMap, are cleared after the whole
        // row is computed.
        ClearOutsideColumns(out, left, right);
    }
}
