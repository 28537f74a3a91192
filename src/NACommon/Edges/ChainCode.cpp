/*
 * Traces chains of pixels out of a 16-bit chain map and turns them into point runs of a chain
 * collection. A searcher walks from a pixel, zeroing each pixel it leaves and picking the next one
 * by the smallest value difference within its threshold. It writes one code per step, then an end
 * entry, into a shared code buffer. CChainCoder drives the searchers: for each seed, or each
 * still-set pixel, it traces forward and then backward from the same pixel. It converts both code
 * runs to points, farthest backward point first, and appends the chain to the collection. Begin
 * must run before any trace, since it sets the searcher's offsets and the coder's room; End
 * reports traces cut for lack of room.
 */
#include "NACommon/Edges/ChainCode.h"

#include <algorithm>
#include <cstdlib>

#include "OSLayer/XnLog.h"

// Indexed by step code: a step of code c moves by (XshiftTable[c], YshiftTable[c]), two pixels for
// the ring codes.
const int XshiftTable[24] = {1, 1, 0, -1, -1, -1, 0, 1, 2, 2, 2, 1, 0, -1, -2, -2, -2, -2, -2, -1, 0, 1, 2, 2};
const int YshiftTable[24] = {0, -1, -1, -1, 0, 1, 1, 1, 0, -1, -2, -2, -2, -2, -2, -1, 0, 1, 2, 2, 2, 2, 2, 1};
// Entry k of a searcher's offset row holds the turn or ring code BasicSearchPattern_0[k]; searches
// scan a row from k = 0, so earlier entries win ties.
const int BasicSearchPattern_0[24] = {0, 1, 7, 2, 6, 3, 5, 4, 8, 9, 23, 10, 22, 11, 21, 12, 20, 13, 19, 14, 18, 15, 17, 16};

namespace {

// The starting best cost; a candidate is taken only when its cost is below it.
constexpr int kNoCost = 20480;

// The difference is cut to 16 bits before its magnitude is taken: value 5 against current 0x4003
// gives 5 - 16387 = -16382, so the cost is 16382.
inline int Cost(int value, int current) { return std::abs(static_cast<int>(static_cast<int16_t>(value - current))); }

// The earliest of the cheapest entries first..last-1 with a positive value;
// best and index carry over between calls.
inline void SearchPositive(const short* pixel, const int* row, int first, int last, int current, int& best,
                           int& index) {
    for (int k = first; k < last; ++k) {
        const int v = pixel[row[k]];
        if (v > 0) {
            const int cost = Cost(v, current);
            if (cost < best) {
                best = cost;
                index = k;
            }
        }
    }
}

// Applies an accepted entry of the row: moves the pixel and returns the code
// to store (absolute direction for a near step, ring code otherwise).
inline int Step(short*& pixel, const int* row, int index, int& direction) {
    // A near step's code is a turn relative to the current direction, so the direction turns with
    // it; ring codes are absolute and leave the direction unchanged. Direction 2 with turn 1 gives
    // direction 3, and 3 is stored.
    pixel += row[index];
    const int code = BasicSearchPattern_0[index];
    if (index < 8) {
        direction = (direction + code) % 8;
        return direction;
    }
    return code;
}

}  // namespace

// Row d holds the element offsets of the candidates when heading in direction d: near entries are
// rotated by d, ring entries are not. With pitch 640, d = 0 and k = 0 pick code 0, offset 1; d = 2
// and k = 0 pick code 2, offset -640.
void IChainCodeSearcher::InitPitch(int pitch) {
    for (int d = 0; d < 8; ++d) {
        for (int k = 0; k < 24; ++k) {
            const int code = k < 8 ? (d + BasicSearchPattern_0[k]) % 8 : BasicSearchPattern_0[k];
            offsets[d][k] = pitch * YshiftTable[code] + XshiftTable[code];
        }
    }
}

// A candidate must exist as well as lie within the threshold: a threshold at
// or above the starting cost would otherwise accept the empty default entry.
int CChainCodeSearcher::Search(const short* pixel, const int* row, int current) const {
    // A second pass runs only for a trace that started on a strong pixel.
    for (int attempt = 0; attempt < (polarity != 0 ? 2 : 1); ++attempt) {
        int best = kNoCost;
        int index = -1;
        SearchPositive(pixel, row, 0, 8, current, best, index);
        if (index >= 0 && best <= threshold) {
            return index;
        }
        // The ring pass keeps the near pass's best, so a ring entry wins only when it is strictly
        // cheaper than every near candidate.
        SearchPositive(pixel, row, 8, 24, current, best, index);
        if (index >= 0 && best <= threshold) {
            return index;
        }
        // Flips the strong bit of current, so the second pass costs weak neighbours by their plain
        // value; strong neighbours then differ by about 0x4000.
        current ^= 0x4000;
    }
    return -1;
}

int CChainCodeSearcher::EncodePixelChain(short* start, int* codes, int capacity) {
    // The strong bit of the start pixel holds for the whole trace and for later NextPixel calls.
    polarity = static_cast<int16_t>(*start & 0x4000);
    int direction = 0;
    int i = 0;
    short* pixel = start;
    for (;;) {
        // current carries the trace's strong bit even on a weak pixel; zeroing the pixel before
        // the search keeps the trace from stepping back onto it.
        const int current = polarity | *pixel;
        *pixel = 0;
        const int index = Search(pixel, offsets[direction], current);
        // A step exists but there is no room for it plus the end entry, so the trace is cut rather
        // than finished. With capacity 1 the start is consumed and only the end entry is written.
        if (index >= 0 && i + 1 >= capacity) {
            truncated = true;
        }
        if (index < 0 || i + 1 >= capacity) {
            codes[i] = kChainEndCode;
            return i + 1;
        }
        codes[i++] = Step(pixel, offsets[direction], index, direction);
    }
}

// Unlike EncodePixelChain, this returns the entry's code as it is (a turn, not an absolute
// direction) and updates no direction.
int CChainCodeSearcher::NextPixel(short*& pixel, const int* offsetsRow) {
    const int current = polarity | *pixel;
    *pixel = 0;
    const int index = Search(pixel, offsetsRow, current);
    if (index < 0) {
        return kChainEndCode;
    }
    pixel += offsetsRow[index];
    return BasicSearchPattern_0[index];
}

namespace {

// The 3x3 searchers' single step (their NextPixel): seven neighbours, no
// ring, strictly better costs only.
template <typename CostOf>
int EncodePixel3x3Single(short*& pixel, const int* row, int threshold, bool anyNonZero, CostOf costOf) {
    const int current = *pixel;
    *pixel = 0;
    int best = kNoCost;
    int index = -1;
    // k below 7 skips the row's last near entry, the reversal.
    for (int k = 0; k < 7; ++k) {
        const int v = pixel[row[k]];
        // The direction searcher takes any non-zero value; the plain one takes only positive
        // values.
        if (anyNonZero ? v != 0 : v > 0) {
            const int cost = costOf(v, current);
            if (cost < best) {
                best = cost;
                index = k;
            }
        }
    }
    if (index < 0 || best > threshold) {
        return kChainEndCode;
    }
    pixel += row[index];
    return BasicSearchPattern_0[index];
}

template <typename Searcher>
int Encode3x3(Searcher& searcher, short* start, int* codes, int capacity) {
    int direction = 0;
    int i = 0;
    short* pixel = start;
    for (;;) {
        // At the end of the room the step is still searched, only to tell a
        // cut trace from a finished one; the pixel found stays unconsumed.
        short* next = pixel;
        const int code = searcher.NextPixel(next, searcher.offsets[direction]);
        if (code != kChainEndCode && i + 1 >= capacity) {
            searcher.truncated = true;
        }
        if (code == kChainEndCode || i + 1 >= capacity) {
            codes[i] = kChainEndCode;
            return i + 1;
        }
        pixel = next;
        // NextPixel returns a turn; adding it to the direction gives the absolute direction to
        // store, as Step does for the full searcher.
        direction = (direction + code) % 8;
        codes[i++] = direction;
    }
}

// Orientations modulo 180: 170 against 10 gives d = 160, so the cost is min(160, 20) = 20.
int AngularCost(int v, int current) {
    const int d = std::abs(v - current);
    return std::min(d, 180 - d);
}

}  // namespace

int CCCSearcher3x3::NextPixel(short*& pixel, const int* offsetsRow) {
    return EncodePixel3x3Single(pixel, offsetsRow, threshold, false, Cost);
}

int CCCSearcher3x3::EncodePixelChain(short* start, int* codes, int capacity) {
    return Encode3x3(*this, start, codes, capacity);
}

int CCCDirConsistSearcher3x3::NextPixel(short*& pixel, const int* offsetsRow) {
    return EncodePixel3x3Single(pixel, offsetsRow, threshold, true, AngularCost);
}

int CCCDirConsistSearcher3x3::EncodePixelChain(short* start, int* codes, int capacity) {
    return Encode3x3(*this, start, codes, capacity);
}

void CChainCoder::Begin(PointChain* points, int remaining, short* map, int pitch, int* codeBuffer,
                        int codeBufferBytes, IChainCodeSearcher& searcher) {
    searcher.InitPitch(pitch);
    searcher.map = map;
    searcher.codeBuffer = codeBuffer;
    // Capacity in int entries: codeBufferBytes is divided by four.
    searcher.codeCapacity = codeBufferBytes / 4;
    m_pMap = map;
    // A negative point room counts as none, so each trace is refused as an overflow.
    m_nRemaining = std::max(remaining, 0);
    m_pPoints = points;
    m_pSearcher = &searcher;
    m_nCodeCapacity = codeBufferBytes / 4;
    m_bOverflow = false;
}

void CChainCoder::End() {
    if (m_bOverflow) {
        xnLogWarning(XN_LOG_MASK_ALL, "Chain coder: the map holds more than its point, code or chain buffers; "
                                      "traces were cut and the rest dropped");
    }
}

int CChainCoder::Encode(PointChainsCollection& chains, PointChain* points, int remaining, const PointChain* seeds,
                        int seedCount, short* map, int pitch, int* codeBuffer, int codeBufferBytes,
                        const void** infoMap, IChainCodeSearcher& searcher) {
    Begin(points, remaining, map, pitch, codeBuffer, codeBufferBytes, searcher);
    int added = 0;
    for (int s = 0; s < seedCount; ++s) {
        short* pixel = map + seeds[s].y * pitch + seeds[s].x;
        // A seed already consumed by an earlier trace starts no chain.
        if (*pixel != 0) {
            // Each chain's points follow the previous chain's, matching the collection's layout.
            added += EncodeSingleChainDual(chains, seeds[s].x, seeds[s].y, pixel, points + added, codeBuffer);
        }
    }
    if (infoMap != nullptr) {
        CollectInfo(points, seeds, seedCount, added, infoMap, pitch);
    }
    End();
    return added;
}

int CChainCoder::Encode(PointChainsCollection& chains, PointChain* points, int remaining, short* map, int width,
                        int height, int pitch, int* codeBuffer, int codeBufferBytes, IChainCodeSearcher& searcher) {
    Begin(points, remaining, map, pitch, codeBuffer, codeBufferBytes, searcher);
    int added = 0;
    for (int y = 0; y < height; ++y) {
        added += EncodeLine(chains, points + added, map + y * pitch, width, y, codeBuffer);
    }
    End();
    return added;
}

int CChainCoder::EncodeLine(PointChainsCollection& chains, PointChain* points, short* row, int width, int y,
                            int* codes) {
    int added = 0;
    for (int x = 0; x < width; ++x) {
        // Traces zero their pixels, so a pixel taken by an earlier chain starts nothing later in
        // the scan.
        if (row[x] != 0) {
            added += EncodeSingleChainDual(chains, x, y, row + x, points + added, codes);
        }
    }
    return added;
}

int CChainCoder::EncodeSingleChainDual(PointChainsCollection& chains, int x, int y, short* pixel,
                                       PointChain* points, int* codes) {
    // Both traces share the code buffer and their points the remaining point
    // room: the forward trace leaves one code for the backward end entry.
    const int forwardRoom = std::min(m_nCodeCapacity - 1, m_nRemaining);
    if (forwardRoom < 1 || chains.IsFull()) {
        m_bOverflow = true;
        return 0;
    }
    // The forward trace consumes the seed; restoring it lets the backward trace start from the
    // same pixel, whose forward neighbours are already zero.
    const short seed = *pixel;
    m_pSearcher->truncated = false;
    const int nf = m_pSearcher->EncodePixelChain(pixel, codes, forwardRoom);
    *pixel = seed;
    // nf counts the forward steps plus their end entry. Since nf <= forwardRoom, both terms are at
    // least 1, and the backward entries fit in the codes and points left over.
    const int backwardRoom = std::min(m_nCodeCapacity - nf, m_nRemaining - nf + 1);
    // Without its end entry, nb is the backward step count. Three forward steps give nf = 4 points
    // (the seed and three more); two backward steps give nb = 2, six points in all.
    const int nb = m_pSearcher->EncodePixelChain(pixel, codes + nf, backwardRoom) - 1;
    // truncated was reset once before both traces, so a cut in either one counts.
    m_bOverflow = m_bOverflow || m_pSearcher->truncated;
    DirsToPointsBack(points, codes + nf, nb, x, y);
    DirsToPointsStraight(points + nb, codes, nf, x, y);
    chains.Add(points, nf + nb);
    m_nRemaining -= nf + nb;
    return nf + nb;
}

// Walks outward from the seed and fills from the back, so points[0] is the farthest point and the
// seed is left out; with n = 2 the first step lands in points[1].
void CChainCoder::DirsToPointsBack(PointChain* points, const int* codes, int n, int x, int y) {
    for (int k = 0; k < n; ++k) {
        x += XshiftTable[codes[k]];
        y += YshiftTable[codes[k]];
        PointChain& p = points[n - 1 - k];
        p.x = x;
        p.y = y;
        p.info = nullptr;
    }
}

// The seed, then one point per step; the last code, the end entry, is not applied, so n entries
// give n points.
void CChainCoder::DirsToPointsStraight(PointChain* points, const int* codes, int n, int x, int y) {
    if (n < 1) {
        return;
    }
    points[0].x = x;
    points[0].y = y;
    points[0].info = nullptr;
    for (int k = 0; k + 1 < n; ++k) {
        x += XshiftTable[codes[k]];
        y += YshiftTable[codes[k]];
        points[k + 1].x = x;
        points[k + 1].y = y;
        points[k + 1].info = nullptr;
    }
}

void CChainCoder::CollectInfo(PointChain* points, const PointChain* seeds, int seedCount, int pointCount,
                              const void** infoMap, int pitch) {
    // Seed info is written into the map first, a later seed on the same cell overwriting an
    // earlier one. Then each point reads its own cell, so points off seed cells take whatever the
    // caller's info map holds there.
    for (int s = 0; s < seedCount; ++s) {
        infoMap[seeds[s].y * pitch + seeds[s].x] = seeds[s].info;
    }
    for (int i = 0; i < pointCount; ++i) {
        points[i].info = infoMap[points[i].y * pitch + points[i].x];
    }
}

void CChainCoder::SetZeroBoundaries(short* map, int width, int height, int pitch) {
    if (width <= 0 || height <= 0) {
        return;
    }
    // Zeroes the first and last rows, then the first and last columns: a border one pixel wide.
    std::fill(map, map + width, 0);
    std::fill(map + (height - 1) * pitch, map + (height - 1) * pitch + width, 0);
    for (int y = 0; y < height; ++y) {
        map[y * pitch] = 0;
        map[y * pitch + width - 1] = 0;
    }
}
