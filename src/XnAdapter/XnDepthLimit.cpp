#include "XnAdapter/XnDepthLimit.h"

#include <emmintrin.h>

namespace xn {

bool AnyDepthAbove(const XnUInt16* pixels, int count, XnUInt16 limit) {
    bool above = false;
    for (int i = 0; i < count; ++i) {
        above |= pixels[i] > limit;
    }
    return above;
}

bool AnyDepthAbove_SSE(const XnUInt16* pixels, int count, XnUInt16 limit) {
    const __m128i bound = _mm_set1_epi16(static_cast<short>(limit));
    // A saturating subtraction leaves a lane non-zero exactly where the
    // pixel is above the bound.
    __m128i excess = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        excess = _mm_or_si128(excess, _mm_subs_epu16(p, bound));
    }
    const bool above = _mm_movemask_epi8(_mm_cmpeq_epi16(excess, _mm_setzero_si128())) != 0xFFFF;
    return above || AnyDepthAbove(pixels + i, count - i, limit);
}

}  // namespace xn
