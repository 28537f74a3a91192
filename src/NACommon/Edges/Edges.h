#pragma once

// A depth-edge detector on the depth hub's hybrid map: pixels on the near
// side of depth jumps inside a 3D box (derivatives and non-maximum
// suppression), traced into chains, cut where the deeper side changes sides,
// joined head to tail, and kept as edges with a per-pixel index. Every buffer
// is fixed at construction or Initialize; a frame that needs more keeps what
// fits and drops the rest (Overflowed()).

#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>

#include "NACommon/Edges/ChainCode.h"
#include "NACommon/Edges/ChainConnector.h"
#include "NACommon/Edges/Edge.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Box3D.h"
#include "QuorLibrary/Math/Segment3D.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "QuorLibrary/Utilities/Array2D.h"
#include "QuorLibrary/Utilities/CyclicBuffer.h"
#include "QuorLibrary/Utilities/Pool.h"
#include "XnAdapter/XnSceneMetaData.h"

class NACommonData;

struct EdgesConfiguration {
    EdgesConfiguration() = default;
    explicit EdgesConfiguration(Resolution res)
        : resolution(res), derivativeMethod(2), suppressionMethod(res == QQVGA ? 0 : 1) {}

    Resolution resolution = INVALID;
    bool unused = false;
    int32_t derivativeMethod = 0;   // below 2 plain, else SSE
    int32_t suppressionMethod = 0;  // 0 two-line, 1 three-line
};

class Edges {
public:
    static constexpr int kPixelCapacity = 16000;
    static constexpr int kChainCapacity = 13000;
    static constexpr int kCodeBufferBytes = 64000;
    static constexpr short kStrongBit = 0x4000;
    // Stages timed by the trace: the hybrid map, derivatives, suppression,
    // chaining, breaking, linking and arranging.
    static constexpr int kTracedStages = 7;

    // One per chained pixel.
    struct ChainInfo {
        int16_t value = 0;     // hybrid value
        int16_t farSideX = 0;  // -1, 0, +1 towards the deeper side
        int16_t farSideY = 0;
        int16_t strong = 0;
    };

    class CEdges_ChainConnectorFunctions : public CChainConnectorFunctions {
    public:
        bool shouldConnectChain(const PointChainT& chain) const override { return !chain.cyclic; }
        int GetConnectElmVal(const PointChain& point) const override {
            return point.info != nullptr ? static_cast<const ChainInfo*>(point.info)->value : 0;
        }
        int Dist(const CConnectElm1& a, const CConnectElm1& b) const override;

        bool requireOppositeEnds = false;
    };

    explicit Edges(Resolution resolution);
    Edges(const Edges&) = delete;
    Edges& operator=(const Edges&) = delete;

    // False (with a logged error) when the hub has no converter or hybrid
    // tables at the detector's resolution.
    bool Initialize(NACommonData* data, const EdgesConfiguration& config);
    // The box in pixels (x, y) and mm (z). A stale hub pyramid ends the
    // process with status 1 (the hub's own stop).
    void Update(const Box3D<int>& box);
    void FindDepthToShiftTransition();

    // Stages of Update, in order.
    void Derivate();
    void DerivateSSE();
    void DerivateSimple();
    void NonMaximalSuppression(Array<PointChain>& strong, Array<PointChain>& weak);
    void ChainingWithLink5x5();
    void Chaining();
    void BreakEdges(PointChainsCollection& out, PointChainsCollection& in);
    void BreakEdgeSingle(PointChainsCollection& out, PointChainT& chain);
    void LinkEdges();
    void LinkEdges2();
    void ArrangeEdges(PointChainsCollection& chains);
    void ArrangeEdges(PointChainsCollection& in, PointChain* points, PointChainsCollection& out);
    void CollectDataChain(PointChainsCollection& chains, int strongChains, int strongPoints, ChainInfo* infos,
                          PointChain* points, int pitch);
    void CollectPixelData(ChainInfo& info, const PointChain& point, const unsigned short* map, int pitch) const;

    // Queries on the last update's edges.
    static float GetCurvature(float a, float b, float c, float d, float e, float f);
    static float GetCurvature(float a, float b, float c, float d, float e, float f, const Vector3D<float>& normal,
                              const Vector3D<float>& tangent);
    void GetWorldNormalAndCurvature(float x, float x1, float x2, float y, float y1, float y2, float s, float s1,
                                    float s2, const Vector3D<float>& point, Vector3D<float>& normal,
                                    Vector3D<float>& tangent, float& curvature, int mode) const;
    void GetWorldNormalAndCurvature(float x, float x1, float x2, float y, float y1, float y2, float s, float s1,
                                    float s2, float& curvature, int mode) const;
    EdgePixel* FindPixel(EdgePixel* pixel, float length, int direction) const;
    EdgePixel* FindPixel(EdgePixel* pixel, float from, float to, int direction) const;
    void GetMask(xn::SceneMetaData& mask, const Box2D<int>& box, int scale) const;
    void FindPixelsNearSegment(const Segment3D<float>& segment, const Vector3D<float>& margin,
                               Pool<EdgePixel*>& out) const;
    void ChainsToEdges(PointChainsCollection& chains);
    void EdgesToStream(std::ostream& stream) const;
    void OutputEdges(PointChainsCollection& chains);

    // Whether the last update (or ChainsToEdges) dropped pixels, chains or
    // edges for want of room.
    bool Overflowed() const { return m_bOverflow; }
    EdgePixel* PixelAt(int x, int y) const { return pixelMap[y * width + x]; }
    // The slot the last edges were made in; Initialize makes the slots.
    Pool<EdgePixel>& CurrentPixels() { return edgePixels->GetCurrent(); }

    uint32_t frameId = 0;
    Resolution resolution;
    NACommonData* data = nullptr;
    const Array2D<unsigned short>* hybridMap = nullptr;
    const uint16_t* shiftToDepth = nullptr;
    const uint16_t* depthToHybrid = nullptr;
    const uint16_t* hybridToShift = nullptr;
    const WorldPointConverter<float>* converter = nullptr;
    int16_t transitionDepth = 0;
    int16_t transitionShift = 0;
    bool touchesBorder = false;
    bool touchesTop = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t roiMinX = 0, roiMaxX = 0, roiMinY = 0, roiMaxY = 0, nearDepth = 0, farDepth = 0, roiWidth = 0;
    int16_t linkRadius;
    int16_t linkRadiusSq;
    int16_t jumpStep = 0;
    int16_t twiceStep = 0;
    int32_t twiceStepSq = 0;
    int16_t sideStep = 0;
    int16_t minusSideStep = 0;
    Array2D<int16_t> dxMap;
    Array2D<int16_t> dyMap;
    Array2D<int16_t> enableMask;
    Array2D<EdgePixel*> pixelMap;
    Array2D<int16_t> chainMap;
    Array<PointChain> strongPixels;
    Array<PointChain> weakPixels;
    PointChainsCollection brokenChains;
    PointChainsCollection chains;
    Array<PointChain> chainPoints;
    Array<PointChain> linkedPoints;
    Array<int> codeBuffer;
    Array<ChainInfo> chainInfos;
    CChainCoder coder;
    ChainConnectorMeta connector;
    CEdges_ChainConnectorFunctions connectFunctions;
    CEdges_ChainConnectorFunctions orderedConnectFunctions;
    Pool<Edge> edges;
    Pool<Edge*> edgeList;
    // Made by Initialize, not with the detector: the skeleton's driver holds a
    // detector that it never initialises, and the slots are most of its size.
    std::unique_ptr<CyclicBuffer<CapacityTemplatedPool<EdgePixel, kPixelCapacity>, 2>> edgePixels;
    // Development outputs, opened by whoever wants them. With traceEnabled
    // each Update writes a line: the frame id, each stage's microseconds and
    // the whole update's, comma-separated; an empty box writes ten zeros.
    std::ofstream traceStream;
    std::ofstream edgeStream;
    bool traceEnabled = false;
    bool initialized = false;
    EdgesConfiguration configuration;

private:
    void NoteOverflow(const char* what);
    // Both coder passes (strong seeds, then weak ones) into out over points,
    // with every point's ChainInfo.
    void EncodeStrongThenWeak(PointChainsCollection& out, Array<PointChain>& points, IChainCodeSearcher& searcher,
                              int16_t strongBit);
    // Makes an edge of a chain's points in the current pixel slot; false when
    // the pool or the slot is full. withWorldFloat uses the float converter.
    bool BuildEdge(const PointChainT& chain, int strongCount, bool withWorldFloat, bool list);
    int HybridOfDepth(int depth) const;

    bool m_bOverflow = false;
};
