#pragma once

// Ridges of a 16-bit depth-like map: narrow runs of pixels nearer than the
// pixels on both sides of them along a row (row pass) or a column (column
// pass). One ridge pixel marks the middle of each run; ridge pixels of
// neighbouring lines are traced into chains and joined, per pass.

#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

#include "NACommon/Edges/ChainCode.h"
#include "NACommon/Edges/ChainConnector.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "QuorLibrary/Utilities/Array2D.h"
#include "QuorLibrary/Utilities/Pool.h"

struct RidgesConfiguration {
    int16_t chainThreshold = 30;  // largest value step along a chain
    int16_t ridgeDepth = 20;      // smallest drop and rise around a ridge
    int32_t wallStep = 20;        // smallest one-pixel rise of a wall (low 16 bits used)
};

class Ridges {
public:
    struct RidgePixelData {
        float centre = 0.0f;  // middle of the run along the line (half-way for an even run); x once in image orientation
        float line = 0.0f;    // the line; y once in image orientation
        uint16_t value = 0;
        int32_t runStart = 0;
        int32_t runEnd = 0;
        int32_t wallStart = 0;
        int32_t wallEnd = 0;
        int32_t unused[4] = {};
    };

    struct RidgePixel {
        int32_t x = 0;
        int32_t shift = 0;
        uint8_t unused[8] = {};
    };

    class CRidges_ChainConnectorFunctions : public CChainConnectorFunctions {
    public:
        void Initialize(int scale, int width, int height, const WorldPointConverter<float>* worldConverter,
                        const uint16_t* depths);
        bool shouldConnectChain(const PointChainT& chain) const override { return !chain.cyclic && chain.count > 1; }
        int GetConnectElmVal(const PointChain& point) const override {
            return point.info != nullptr ? static_cast<const RidgePixelData*>(point.info)->value : 0;
        }
        int Dist(const CConnectElm1& a, const CConnectElm1& b) const override;

        int32_t maxWorldDistanceSq = 0;
        bool requireOppositeEnds = false;
        const WorldPointConverter<float>* converter = nullptr;
        const uint16_t* depthTable = nullptr;
    };

    // Line window of one pass: positions start .. end along each line, lines
    // first .. last.
    struct Window {
        int start, end, first, last;
    };

    using RidgePools = std::vector<std::unique_ptr<Pool<RidgePixel>>>;

    Ridges();
    Ridges(const Ridges&) = delete;
    Ridges& operator=(const Ridges&) = delete;

    // depthTable turns map values into mm and shiftTable into shift values;
    // either may be null. False (with a logged error) for sizes of no image.
    // The chain buffers are taken by the first Update (ReserveBuffers): every
    // feature extractor initialises a ridge detector that it never updates.
    bool Initialize(const RidgesConfiguration& config, int width, int height,
                    const WorldPointConverter<float>* converter, const uint16_t* depthTable,
                    const uint16_t* shiftTable);
    // The map must be width x height; the box x and y inclusive. False,
    // with a logged error and nothing changed, before Initialize, for a box
    // not inside the image or a map of another size; a box under 3 pixels
    // wide or high is stored and finds nothing.
    bool Update(const Array2D<unsigned short>& map, int minX, int maxX, int minY, int maxY, int frame);
    bool Update(const Array2D<unsigned short>& map, int frame);
    // Sizes the seed lists, point, info and code buffers, the chain
    // collections and the connector for the initialised size; once.
    void ReserveBuffers();

    // type 0 or 1, direction 0 rows or 1 columns. Unless frame is -1 the
    // last update must have been of that frame; else (logged) no chains.
    PointChainsCollection& GetChains(int type, int direction, int frame);
    // False, with a logged error, when the last update was of another frame.
    bool VerifyUpdate(int frame) const;
    void PaintMaps(int, bool) {}
    void PaintChainMaps(bool) {}

    virtual int RidgeAndChain(RidgePools& pools, PointChain* points, RidgePixelData* infos, int capacity,
                              PointChainsCollection& rawChains, PointChain* connectedPoints,
                              PointChainsCollection& connectedChains, const Array2D<unsigned short>& map,
                              Array<PointChain>& seeds, bool valid, bool transposed);
    virtual int UpdateXRidges(RidgePools& pools, Array<PointChain>& seeds, RidgePixelData* infos, int infoCapacity,
                              const Array2D<unsigned short>& map, const Window& window, bool transposed);
    // Declared after the two passes, which hold the first slots of the
    // virtual table.
    virtual ~Ridges() = default;
    // One line of a pass; appends to seeds and infos while they have room
    // (infoCount counts them) and returns the ridge pixels found.
    static int UpdateXRidgesLine(RidgePools& pools, Array<PointChain>& seeds, const unsigned short* line,
                                 RidgePixelData* infos, int infoCapacity, int& infoCount, const Window& window,
                                 bool transposed, int ridgeDepth, int wallStep, int lineIndex,
                                 const uint16_t* shiftTable);

    static void TransposeInplace(PointChain* points, int n);
    static void TransposeInplaceInfo(PointChain* points, int n);

    bool Overflowed() const { return m_bOverflow; }
    int Scale() const { return m_nScale; }

    bool initialized = false;
    int32_t frameId = -1;
    const Array2D<unsigned short>* map = nullptr;
    const uint16_t* shiftTable = nullptr;
    int boxMinX = 0, boxMaxX = -1, boxMinY = 0, boxMaxY = -1;
    int width = 0;
    int height = 0;
    RidgePools rowPools;
    RidgePools columnPools;
    Array2D<unsigned short> transposed;
    Array2D<const void*> infoMap;
    Array2D<int16_t> ridgeMap;
    CChainCoder coder;
    ChainConnectorMeta connector;
    CRidges_ChainConnectorFunctions connectFunctions;
    // [type][direction]
    PointChainsCollection rawChains[2][2];
    PointChainsCollection connectedChains[2][2];
    Array<PointChain> seeds[4];
    Array<PointChain> chainPoints;
    Array<PointChain> connectedPoints;
    Array<RidgePixelData> infos;
    Array<int> codeBuffer;
    RidgesConfiguration configuration;
    std::ofstream stream;

private:
    void NoteOverflow();

    PointChainsCollection m_empty;
    int m_nScale = 0;
    bool m_bReserved = false;
    bool m_bOverflow = false;
};

// Offsets along a line from p (steps of step): the first i with
// (p[i + step] - p[i]) * sign >= threshold, or end.
int GetFirstGrad(const unsigned short* p, int threshold, int step, int end, int sign);
// Backwards from p[-1] over at most n values: the offset (0, -1, ...) from
// p[-1] of the first value at least (at most) v, or the last offset tried.
int GetFirstGreater(const unsigned short* p, int v, int n);
int GetFirstSmaller(const unsigned short* p, int v, int n);
// Clears the map and marks one pixel per chain point in its row.
void Draw(Array2D<unsigned char>& map, const PointChainsCollection& chains);
