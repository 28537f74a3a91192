#pragma once

// The learned estimator's depth-edge detector. One exists per engine and is
// shared by all users: each user's estimator calls Update for its own user
// and reads the result at once. It finds the user's silhouette border and
// internal depth jumps in the engine's working resolution, builds them into
// edges of edge pixels, links and orients them, drops short and weak ones,
// stores the kept edges' pixels contiguously and smooths each edge with a
// sliding quadratic (smoothed image and world points, world tangent, world
// normal and squared curvature per pixel).
//
// Results, valid until the next Update that runs: edge pool entries 1 ..
// Size() - 1 (kept edges, pixels from first to last contiguous in the
// current pixel slot), the pixel map (a raw pixel's next leads to its
// arranged copy), the class and jump maps.
//
// The stages are those of the per-user detector EdgesOld with the learned
// path's own constants, pools, box handling and noise model. Everything is
// allocated at construction and in Initialize. Where a frame needs more than
// the pools hold: a full pixel slot or edge pool ends edge building for the
// frame (the rest of the box gets no pixels), a full edge pool stops
// splitting, and end pixels beyond their pool stay unlinked in that pass;
// each is logged once per call and m_bPoolsFull tells it.

#include <cstdint>

#include "NACommon/Edges/Edge.h"
#include "NACommon/Edges/EdgeJumps.h"
#include "NACommon/Edges/EndPixel.h"
#include "NACommon/Edges/PolygonSimplification0.h"
#include "NACommon/Edges/StraightSegment.h"
#include "NACommon/Edges/StraightSegments.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Vector2D.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "QuorLibrary/Utilities/Array.h"
#include "QuorLibrary/Utilities/Array2D.h"
#include "QuorLibrary/Utilities/CyclicBuffer.h"
#include "QuorLibrary/Utilities/Pool.h"
#include "XnAdapter/XnDepthMetaData.h"
#include "XnAdapter/XnSceneMetaData.h"

class NACommonData;

class LBSEdges {
public:
    static constexpr int kEdgeCapacity = 6000;
    static constexpr int kEndPixelCapacity = 6000;
    static constexpr int kPixelCapacity = 15000;
    static constexpr int kSegmentCapacity = 6000;
    // Jump value of a silhouette border; above every step.
    static constexpr int16_t kBorderJump = 2000;

    using PixelSlot = CapacityTemplatedPool<EdgePixel, kPixelCapacity>;

    explicit LBSEdges(Resolution resolution);
    LBSEdges(const LBSEdges&) = delete;
    LBSEdges& operator=(const LBSEdges&) = delete;
    ~LBSEdges();

    // The hub's maps, converter and depth/shift transition. False, with a
    // logged error, when the hub has no converter or tables at the
    // resolution.
    bool Initialize(NACommonData* data);
    // One user in one frame, inside the box (inclusive, at the working
    // resolution). A box of one column or row leaves the previous results;
    // a reference depth of 0 leaves no edges.
    void Update(const Box2D<int>& box, const xn::SceneMetaData& labels, int userId, int referenceDepth);

    // Update's set-up: maps, box, user; true when the stages are to run.
    bool Prepare(const Box2D<int>& box, const xn::SceneMetaData& labels, int userId, int referenceDepth);
    // Stages, in the order Update runs them after Prepare.
    void FindDepthToShiftTransition();
    void UpdateThresholds();
    void Derivate();
    void NonMaximalSuppression();
    void BuildEdges();
    void LinkEdges1();
    void SplitMismatchedEdges();
    void LinkEdges2();
    void ArrangeEdges();
    void Smoothing();

    void LinkEdgesCommon(bool kindRule);
    void FindCandidateToLink(EndPixel* e, bool kindRule);
    void UniteEdges(bool reverse);
    void FixEdgePointers();

    // World tangent, normal and squared curvature at the integer t of the
    // quadratic curve x(t), y(t), value(t) (value, linear and quadratic
    // coefficient each), with point its world point.
    void GetWorldNormalAndCurvature(float c0x, float c1x, float c2x, float c0y, float c1y, float c2y, float c0v,
                                    float c1v, float c2v, const Vector3D<float>& point, Vector3D<float>& normal,
                                    Vector3D<float>& tangent, float& curvature, int t) const;
    void GetWorldNormalAndCurvature(float c0x, float c1x, float c2x, float c0y, float c1y, float c2y, float c0v,
                                    float c1v, float c2v, float& curvature, int t) const;
    // |r' x r''|^2 / |r'|^6: the square of the curvature (0 where r' is 0).
    static float GetCurvature(float dx, float ddx, float dy, float ddy, float dz, float ddz);
    // |r' x r''| / |r'|^3, negative when the curve bends against n; 0 below
    // 1e-4.
    static float GetCurvature(float dx, float ddx, float dy, float ddy, float dz, float ddz, Vector3D<float>& n,
                              Vector3D<float>& t);

    // Off the per-frame path: straight segments of the kept edges, and the
    // queries on them.
    void CreateStraightSegments();
    bool FindSegment(StraightSegment& seg, const EdgePixel* p, float distance, int direction, bool skipCheck) const;
    const EdgePixel* FindPixel(const EdgePixel* p, float distance, int direction) const;
    const EdgePixel* FindPixel(const EdgePixel* p, float nearDistance, float farDistance, int direction) const;
    EdgePixel* ClosestEdgePixel(const Vector2D<float>& pt) const;

    // The kept edges: pool entries 1 .. EdgeCount() - 1.
    int EdgeCount() const { return m_edgePool.Size(); }
    const Edge& GetEdge(int i) const { return m_edgePool[i]; }

    Resolution m_resolution;
    int m_nUserId;
    int m_nReferenceDepth;
    NACommonData* m_pCommonData;
    const xn::DepthMetaData* m_pDepthMap;
    const Array2D<unsigned short>* m_pShiftMap;
    const WorldPointConverter<float>* m_pConverter;
    const unsigned short* m_pActiveMap;
    const xn::SceneMetaData* m_pLabels;
    Array2D<int16_t> m_classMap;  // 0 none, 1 strong, 2 weak
    Array2D<EdgePixel*> m_pixelMap;
    Array2D<int16_t> m_horizontalDerivative;
    Array2D<int16_t> m_verticalDerivative;
    // One entry per column, the last column of the image included.
    Array<uint8_t> m_columnState;
    uint16_t m_nWidth;
    uint16_t m_nHeight;
    uint16_t m_nX0;
    uint16_t m_nX1;
    uint16_t m_nY0;
    uint16_t m_nY1;
    uint16_t m_nBoxWidth;
    int16_t m_nDepthStep;
    int16_t m_nShiftStep;
    int16_t m_nLinkDistance;
    int16_t m_nLinkDistance2;
    int16_t m_nThreshold;  // T
    int16_t m_nMinJump;    // J
    int16_t m_nNegativeMinJump;
    int16_t m_nLinkWindow2;
    bool m_bShiftMode;
    uint16_t m_nTransitionDepth;
    float m_fCurvaturePeakThreshold;
    Pool<Edge> m_edgePool;  // entry 0 is reserved
    Pool<Edge*> m_edgeList;
    Pool<EndPixel> m_endPixels;
    // One slot holds this call's raw pixels, the other their arranged copies.
    CyclicBuffer<PixelSlot, 2> m_pixelRing;
    CyclicBuffer<Array<Edge*>, 2> m_strongRows;
    CyclicBuffer<Array<Edge*>, 2> m_weakRows;
    // Pixel noise twice, shift noise, and their inverses.
    float m_noise[6];
    Pool<StraightSegment> m_segmentPool;
    StraightSegments m_segments;
    Pool<Vector3D<float>> m_polyline;
    Pool<bool> m_polylineFlags;
    Pool<int> m_keptIndices;
    Pool<int> m_middleIndices;
    PolygonSimplification0<Vector3D<float>> m_simplifier;
    // The last call needed more than a pool holds (logged once per call).
    bool m_bPoolsFull;

private:
    void LogFullPool(const char* what);
    edge_stages::JumpArea Area() const;
    void AdvanceRows();
    void ClearPixelMapFrom(int x, int y);
    void SetSides(EdgePixel& pixel, int x, int y) const;
    void SmoothEdge(Edge& edge, int h);

    // Where the pixel map may hold pixels: the box of the last call that
    // built edges (empty after one without depth). Every user's call shares
    // the map, so another user's box may lie anywhere.
    Box2D<int> m_pixelMapBox;
};
