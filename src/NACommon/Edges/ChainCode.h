#pragma once

// Chains of pixels traced out of a 16-bit chain map (every non-zero pixel
// lies on some curve: an edge, a ridge), and the chain records that the
// connector and both chain-code detectors share. The elements of a
// collection's chains live in one buffer owned by the caller, each chain's
// run right after the previous chain's.

#include <cstdint>

#include "QuorLibrary/Utilities/Array.h"

// Which end of a chain.
enum E_CHAIN_ORIENTATION { CHAIN_NONE = 0, CHAIN_HEAD = 1, CHAIN_TAIL = 2 };

inline E_CHAIN_ORIENTATION invertPolarity(E_CHAIN_ORIENTATION end) {
    return end == CHAIN_HEAD ? CHAIN_TAIL : (end == CHAIN_TAIL ? CHAIN_HEAD : CHAIN_NONE);
}

struct PointChain {
    int32_t x = 0;
    int32_t y = 0;
    // Whatever the chain's builder attaches to the point; null from the coder.
    const void* info = nullptr;
};

inline const void* GetPixelInfo(const PointChain* point) { return point->info; }
inline const void* GetPixelInfo(const PointChain& point) { return point.info; }

template <typename T>
struct CChainT {
    CChainT* left = nullptr;   // joined at this chain's first element
    CChainT* right = nullptr;  // joined at its last element
    bool leftIsHead = false;   // the joined chain meets us with its own first element
    bool rightIsHead = false;
    bool used = false;         // already copied out by the connector
    bool cyclic = false;
    int32_t value = 0;         // the builder's number; joins add them up
    uint8_t reserved[8] = {};
    int32_t count = 0;
    int32_t kind = 0;          // 0 traced or binned, 1 rebuilt or cut
    T* items = nullptr;
    CChainT* parent = nullptr; // the chain this one was cut from

    T& First() { return items[0]; }
    T& Last() { return items[count - 1]; }
    const T& First() const { return items[0]; }
    const T& Last() const { return items[count - 1]; }
};

// A growable list of chains over elements stored elsewhere. A collection
// with a limit stops taking chains at the limit instead of growing.
template <typename T>
class ChainsCollectionT {
public:
    ChainsCollectionT() = default;
    ChainsCollectionT(const ChainsCollectionT&) = delete;
    ChainsCollectionT& operator=(const ChainsCollectionT&) = delete;

    // Room for n chains; with fixed set, never more than n.
    void Reserve(int n, bool fixed) {
        chains.EnsureCapacity(n, true);
        m_nLimit = fixed ? n : 0;
    }
    bool IsFull() const { return m_nLimit > 0 && chains.Size() >= m_nLimit; }

    // A new chain over count elements at items, every other field zero;
    // null when the collection is full.
    CChainT<T>* Add(T* items, int count) {
        if (IsFull()) {
            return nullptr;
        }
        CChainT<T>& chain = chains.Push();
        chain = CChainT<T>();
        chain.items = items;
        chain.count = count;
        totalItems += count;
        return &chain;
    }
    void Clear() {
        chains.Clear();
        totalItems = 0;
    }
    int Size() const { return chains.Size(); }
    CChainT<T>& operator[](int i) { return chains[i]; }
    const CChainT<T>& operator[](int i) const { return chains[i]; }
    // The first free element after the last chain's (items when empty).
    T* End(T* items) const { return Size() == 0 ? items : chains[Size() - 1].items + chains[Size() - 1].count; }

    Array<CChainT<T>> chains;
    int32_t totalItems = 0;

private:
    int m_nLimit = 0;
};

using PointChainT = CChainT<PointChain>;
using PointChainsCollection = ChainsCollectionT<PointChain>;

// Step codes: 0..7 the eight neighbours counter-clockwise from east (2 is
// up), 8..23 the 5x5 ring counter-clockwise from (+2, 0), 25 no step.
extern const int XshiftTable[24];
extern const int YshiftTable[24];
extern const int BasicSearchPattern_0[24];
constexpr int kChainEndCode = 25;

// Walks a chain map one pixel at a time, consuming (zeroing) every pixel it
// visits. The map needs a zero border as wide as the searcher's reach.
class IChainCodeSearcher {
public:
    // Traces one run from start into codes (absolute directions 0..7 or
    // ring codes), at most capacity entries; the last one written is always
    // the end entry. Returns the number of entries written (>= 1).
    virtual int EncodePixelChain(short* start, int* codes, int capacity) = 0;
    // One step from *pixel with the given offset row: the step code (turn
    // 0..7 or ring code 8..23) with pixel moved, or 25 with pixel unchanged.
    virtual int NextPixel(short*& pixel, const int* offsetsRow) = 0;
    virtual void InitPitch(int pitch);

    short* map = nullptr;
    int* codeBuffer = nullptr;
    int codeCapacity = 0;
    int offsets[8][25] = {};
    int16_t threshold = -1;  // largest accepted value difference
    int16_t polarity = 0;    // strong bit of the pixel that started the trace
    bool truncated = false;  // a trace stopped at the end of its room, not of its run

protected:
    ~IChainCodeSearcher() = default;
};

// Eight neighbours then the 5x5 ring, with the strong bit (0x4000): a strong
// trace runs into weak pixels only when no strong one qualifies.
class CChainCodeSearcher : public IChainCodeSearcher {
public:
    int EncodePixelChain(short* start, int* codes, int capacity) override;
    int NextPixel(short*& pixel, const int* offsetsRow) override;
    int EncodePixel(short* start, int* codes, int capacity) { return EncodePixelChain(start, codes, capacity); }

private:
    // Index of the best entry of the row within threshold, or -1.
    int Search(const short* pixel, const int* row, int current) const;
};

// Seven neighbours (no reversal), plain value difference, no ring.
class CCCSearcher3x3 : public IChainCodeSearcher {
public:
    int EncodePixelChain(short* start, int* codes, int capacity) override;
    int NextPixel(short*& pixel, const int* offsetsRow) override;
};

// Seven neighbours whose values are orientations in degrees modulo 180.
class CCCDirConsistSearcher3x3 : public IChainCodeSearcher {
public:
    int EncodePixelChain(short* start, int* codes, int capacity) override;
    int NextPixel(short*& pixel, const int* offsetsRow) override;
};

class CChainCoder {
public:
    // Traces a chain from every seed whose pixel is still set, in order, into
    // points (at most remaining of them, the rest of the seeds dropped), and
    // with an info map attaches each seed's info to its chain point. Returns
    // the number of points added.
    int Encode(PointChainsCollection& chains, PointChain* points, int remaining, const PointChain* seeds,
               int seedCount, short* map, int pitch, int* codeBuffer, int codeBufferBytes, const void** infoMap,
               IChainCodeSearcher& searcher);
    // Traces every set pixel of the map row by row.
    int Encode(PointChainsCollection& chains, PointChain* points, int remaining, short* map, int width, int height,
               int pitch, int* codeBuffer, int codeBufferBytes, IChainCodeSearcher& searcher);
    int EncodeLine(PointChainsCollection& chains, PointChain* points, short* row, int width, int y, int* codes);
    // One chain through the seed: the backward run (farthest first), the
    // seed, the forward run. Returns its point count, 0 when nothing fits.
    int EncodeSingleChainDual(PointChainsCollection& chains, int x, int y, short* pixel, PointChain* points,
                              int* codes);

    static void DirsToPointsBack(PointChain* points, const int* codes, int n, int x, int y);
    static void DirsToPointsStraight(PointChain* points, const int* codes, int n, int x, int y);
    static void CollectInfo(PointChain* points, const PointChain* seeds, int seedCount, int pointCount,
                            const void** infoMap, int pitch);
    static void SetZeroBoundaries(short* map, int width, int height, int pitch);

    // Whether the last Encode ran out of points, codes or chains.
    bool Overflowed() const { return m_bOverflow; }

private:
    void Begin(PointChain* points, int remaining, short* map, int pitch, int* codeBuffer, int codeBufferBytes,
               IChainCodeSearcher& searcher);
    void End();

    short* m_pMap = nullptr;
    int m_nRemaining = 0;
    PointChain* m_pPoints = nullptr;
    IChainCodeSearcher* m_pSearcher = nullptr;
    int m_nCodeCapacity = 0;
    bool m_bOverflow = false;
};

template <typename T>
int ReverseInplace(T* items, int n) {
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        const T t = items[i];
        items[i] = items[j];
        items[j] = t;
    }
    return n;
}
