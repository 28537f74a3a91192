#pragma once

// Joins pixel chains end to end: ends that choose each other as best fit
// (found in repeated passes over ends binned by row and sorted by x) are
// linked, and every run of linked chains is copied out as one chain in
// walking order. What may join and at which cost is the functions object's.

#include <cstdint>
#include <memory>

#include "NACommon/Edges/ChainCode.h"
#include "QuorLibrary/Utilities/Pool.h"

class NAConversions;
class StraightSegments;

// One chain end.
struct CConnectElm1 {
    int32_t x = 0;
    int32_t y = 0;
    int32_t value = 0;
    E_CHAIN_ORIENTATION end = CHAIN_NONE;  // CHAIN_NONE for a row's sentinel
    PointChainT* chain = nullptr;
    CConnectElm1* match = nullptr;
};

struct ConnectSortElm1 {
    int32_t key = 0;
    CConnectElm1* element = nullptr;
};

// What the points of chains split into lines carry as their info: image
// position, shift value and depth.
struct ChainPointInfo {
    float x = 0.0f;
    float y = 0.0f;
    uint16_t shift = 0;
    float depth = 0.0f;
};

class CChainConnectorFunctions {
public:
    virtual bool shouldConnectChain(const PointChainT& chain) const = 0;
    virtual int GetConnectElmVal(const PointChain& point) const = 0;
    // Cost of joining a to b; noFitCost or more is no join.
    virtual int Dist(const CConnectElm1& a, const CConnectElm1& b) const = 0;
    // Declared after the three operations, which hold the first slots of
    // the virtual table.
    virtual ~CChainConnectorFunctions() = default;

    int32_t noFitCost = 0;
    int32_t maxElements = 0;  // ends the connector holds (two per chain)
    int32_t rowBins = 0;      // at least the rows of any map connected
    int32_t valueWeight = 0;
    int32_t distanceWeight = 0;
    int32_t maxValueDifference = 0;
};

class ChainConnectorMeta {
public:
    static constexpr int kEndsPerRow = 100;
    static constexpr int kMaxCandidates = 64;
    static constexpr int kMaxPasses = 100;

    ChainConnectorMeta() = default;
    ChainConnectorMeta(const ChainConnectorMeta&) = delete;
    ChainConnectorMeta& operator=(const ChainConnectorMeta&) = delete;

    void Initialize(CChainConnectorFunctions* functions, int searchRadius, int rowWindow, int cyclicValueDifference);
    void Set(int first, int width, int rows, CChainConnectorFunctions* functions);

    // Links raw's chains (rewriting their links and flags) and copies every
    // run into out, its points into outPoints (room for outCapacity points;
    // negative trusts the caller to give raw.totalItems). Returns the points
    // copied.
    int ConnectRawChains(PointChainsCollection& raw, PointChainsCollection& out, PointChain* outPoints,
                         int outCapacity = -1);
    void MarkCyclic(PointChainsCollection& chains, int radius, int maxValueDifference) const;
    static void ReorderZigzag(PointChainsCollection& chains);
    static void ReorderZigzagSingle(PointChain* points, int count, bool cyclic);
    static void ReorderZigzagPixel(PointChain* p0, PointChain* p1, PointChain* p2, PointChain* p3);

    // Cuts each chain of in with at least minLength points at the break
    // points of its simplification; pieces of at least minLength points go
    // to out over the source's points, sharing their break points.
    static void SplitToLines(const NAConversions* data, PointChainsCollection& out, PointChainsCollection& in,
                             int width, int height, StraightSegments& segments, int minLength, float shiftNoise,
                             float pixelNoise, float depthNoise);

    static int magSquare(const PointChain& p, const PointChain& q);

    void ChainToElm(CConnectElm1& end, PointChainT* chain, const PointChain& point,
                    E_CHAIN_ORIENTATION orientation) const;
    static int CopyConnectForward(PointChain* points, const PointChainT& chain);
    static int CopyConnectBackward(PointChain* points, const PointChainT& chain);
    static int ProcessElmCopy(PointChain* points, const PointChainT& chain, bool forward);

    // Whether the last connection ran out of some room (row bins, candidate
    // lists, end arrays, output chains or points).
    bool Overflowed() const { return m_bOverflow; }
    int Width() const { return m_nWidth; }
    int Rows() const { return m_nRows; }

private:
    using EndRows = ChainsCollectionT<CConnectElm1>;

    void ChainToConnectElm(PointChainsCollection& raw);
    void GetMatchListAll();
    void GetMatchList(EndRows& rows);
    void GetBestFit(CConnectElm1& end, CConnectElm1* const* candidates, int count) const;
    int ReorderMutualFits(const Array<CConnectElm1>& ends, int count, EndRows& outRows, Array<CConnectElm1>& outEnds);
    int CompactMatchesAll2(PointChain* points, PointChainsCollection& out, PointChainsCollection& raw,
                           bool allowLeftStart);
    int CompactMatches2(PointChain* points, PointChainsCollection& out, PointChainsCollection& raw, bool firstPass,
                        bool allowLeftStart);
    int CopyRemainingChians(PointChain* points, PointChainsCollection& out, PointChainsCollection& raw);
    // Copies one run starting at start into points after m_nCopied; false
    // when out or the points are full.
    bool WalkRun(PointChain* points, PointChainsCollection& out, PointChainT& start, bool walkRight);
    // Copies a chain unchanged (unless out or the points are full).
    void CopyAlone(PointChain* points, PointChainsCollection& out, PointChainT& chain);
    bool HasRoom(int copied, int more);
    void NoteOverflow();

    CChainConnectorFunctions* m_pFunctions = nullptr;
    Array<CConnectElm1> m_endsA;
    Array<CConnectElm1> m_endsB;
    int m_nEndsA = 0;
    int m_nEndsB = 0;
    EndRows m_rowsA;
    EndRows m_rowsB;
    std::unique_ptr<CapacityTemplatedPool<ConnectSortElm1, kEndsPerRow>[]> m_bins;
    int m_nBins = 0;
    int m_nFirst = 0;
    int m_nWidth = 0;
    int m_nRows = 0;
    int m_nSearchRadius = 0;
    int m_nRowWindow = 0;
    int m_nCyclicValueDifference = 0;
    int m_nOutCapacity = -1;
    int m_nCopied = 0;
    bool m_bOverflow = false;
};
