#pragma once

// The per-user depth-edge detector. Once per frame, for one user, it finds the
// user's depth discontinuities in a low-resolution image (the silhouette
// border, and internal jumps where a nearer body part covers another), builds
// them into edges of edge pixels, links, orients and smooths them, and cuts
// them into straight 3-D segments.
//
// Later stages of the skeleton read the results directly: the pixel map (a
// raw pixel's next leads to its arranged copy), the segment pool (a segment's
// id is its position), the segments' strong and orientation flags, the noise
// levels and the border flags. Everything stays valid until the next Update
// that runs the stages; an Update with an empty box leaves it as it was.
//
// All pools, maps and rows are allocated at construction and in Initialize; a
// frame allocates nothing. When a frame needs more edges, end pixels or
// segments than the pools hold, the detector stops adding, keeps what it has
// (the later stages run on it) and logs it once in that frame.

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

class EdgesOld {
public:
    static constexpr int kEdgeCapacity = 3000;
    static constexpr int kEndPixelCapacity = 6000;
    static constexpr int kPixelCapacity = 4000;
    static constexpr int kSegmentCapacity = 4000;
    // Jump value of a silhouette border; above every step.
    static constexpr unsigned short kBorderJump = 2000;

    explicit EdgesOld(Resolution resolution);
    EdgesOld(const EdgesOld&) = delete;
    EdgesOld& operator=(const EdgesOld&) = delete;
    ~EdgesOld();

    // Per-resolution constants, the depth/shift transition and the maps.
    // False, with a logged error, when the hub has no converter for the
    // resolution.
    bool Initialize(NACommonData* data);
    // One frame of one user: the box and the labels at the detector's
    // resolution; a reference depth of 0 makes the frame empty. False when
    // the stages did not run (see Prepare): the last result then stays.
    bool Update(const Box2D<int>& box, const xn::SceneMetaData& labels, int userId, int referenceDepth);

    // The frame's set-up: border flags, maps, box, user; true when the stages
    // are to run (a box of at least 2x2 pixels and maps of the detector's
    // size).
    bool Prepare(const Box2D<int>& box, const xn::SceneMetaData& labels, int userId, int referenceDepth);
    // Stages, in the order Update runs them after Prepare.
    void FindDepthToShiftTransition();
    void ComputeThresholds();
    void ComputeDerivatives();
    void NonMaximumSuppression();
    void BuildEdges();
    void LinkEdges();
    void SplitMismatchedEdges();
    void LinkEdges2();
    void ArrangeEdges();
    void Smoothing();
    void CreateStraightSegments();

    // Parts of the linking stages.
    void LinkEdgesCommon(bool headToTail);
    void FindCandidateToLink(EndPixel* e, bool headToTail);
    void MergeLinkedEdges(bool mayReverse);
    void FixEdgePointers();

    // The world tangent, normal and squared curvature of the quadratic
    // curve x(t), y(t), shift(t) (value, linear and quadratic coefficient of
    // each) at the integer t, at the world point of the curve there.
    void GetWorldNormalAndCurvature(float c0x, float c1x, float c2x, float c0y, float c1y, float c2y, float c0s,
                                    float c1s, float c2s, const Vector3D<float>& point, Vector3D<float>& normal,
                                    Vector3D<float>& tangent, float& curvature, int t) const;
    void GetWorldNormalAndCurvature(float c0x, float c1x, float c2x, float c0y, float c1y, float c2y, float c0s,
                                    float c1s, float c2s, float& curvature, int t) const;
    // |v x w|^2 / |v|^6 for v the first and w the second derivative: the
    // squared curvature (0 where the curve does not move).
    static float GetCurvature(float dx, float ddx, float dy, float ddy, float dz, float ddz);
    // The signed curvature: negative when the curve bends against n, 0 below
    // 1e-4.
    static float GetCurvature(float dx, float ddx, float dy, float ddy, float dz, float ddz, const Vector3D<float>& n,
                              const Vector3D<float>& t);

    // Fits seg to the run from p to the pixel distance mm of arc length
    // further along p's edge (direction 1 towards its last pixel, else towards
    // its first). Unless skipCheck, a run that turns by 15 degrees or more
    // (by the simplifier's rule on the run's own scaled points) gives none.
    bool FindSegment(StraightSegment& seg, const EdgePixel* p, float distance, int direction, bool skipCheck) const;
    // The first pixel from p along its arranged edge whose arc length reaches
    // p's plus direction times distance; null when the edge ends first or p
    // is not in its edge's run.
    const EdgePixel* FindPixel(const EdgePixel* p, float distance, int direction) const;
    // The first pixel that reaches farDistance, else the last one that
    // reached nearDistance when the edge ends (or null).
    const EdgePixel* FindPixel(const EdgePixel* p, float nearDistance, float farDistance, int direction) const;
    // The arranged pixel of the nearest raw pixel within 3 columns and rows.
    EdgePixel* ClosestEdgePixel(const Vector2D<float>& pt) const;

    // Queries on the frame's result.
    bool IsValueAt(int x, int y) const { return x >= 0 && y >= 0 && x < m_nWidth && y < m_nHeight; }
    bool IsUserAt(int x, int y) const { return m_pLabels->Data()[y * m_nWidth + x] == m_nUserId; }
    unsigned short ValueAt(int x, int y) const { return m_pValues[y * m_nWidth + x]; }
    // The segments of the last frame that made them: pool entries 0 up to
    // SegmentCount().
    int SegmentCount() const { return m_segmentPool.Size(); }

    uint32_t m_nFrameId;
    Resolution m_resolution;
    int m_nUserId;
    int m_nReferenceDepth;
    bool m_bTouchesBorder;  // the box within 4 pixels of any image side
    bool m_bTouchesTop;     // min y <= 3
    bool m_bTouchesSide;    // min x <= 3 or max x >= width - 4
    NACommonData* m_pCommonData;
    const xn::DepthMetaData* m_pDepthMap;
    const Array2D<unsigned short>* m_pShiftMap;
    const WorldPointConverter<float>* m_pConverter;
    const unsigned short* m_pValues;  // the shift or the depth map, by the frame's choice
    const xn::SceneMetaData* m_pLabels;
    Array2D<unsigned short> m_edgeClass;  // 0 none, 1 strong, 2 weak
    Array2D<EdgePixel*> m_pixelMap;       // this frame's raw pixel at each position, or null
    Array2D<unsigned short> m_horizontalJump;
    Array2D<unsigned short> m_verticalJump;
    Array<bool> m_columnRising;
    uint16_t m_nWidth;
    uint16_t m_nHeight;
    uint16_t m_nMinX;
    uint16_t m_nMaxX;
    uint16_t m_nMinY;
    uint16_t m_nMaxY;
    uint16_t m_nBoxWidth;
    int16_t m_nDepthStep;
    int16_t m_nShiftStep;
    uint16_t m_nLinkRadius;
    uint16_t m_nDepthStep2;
    uint16_t m_nShiftStep2;
    uint16_t m_nLinkRadius2;
    // Pixel noise twice, shift noise, and their inverses.
    float m_noise[6];
    float m_fShiftNoise;
    float m_fPixelNoise;
    float m_fDepthNoise;  // mm
    int16_t m_nStep;
    int16_t m_nHalfStep;
    int16_t m_nMinusHalfStep;
    int16_t m_nDoubleStep;
    int32_t m_nDoubleStep2;
    bool m_bUseShift;
    uint16_t m_nTransitionDepth;
    float m_fCurvaturePeakThreshold;
    Pool<Edge> m_edgePool;  // edge 0 is never used
    Pool<Edge*> m_edgeList;
    Pool<EndPixel> m_endPixels;
    // One slot holds this frame's raw pixels, the other their arranged copies.
    CyclicBuffer<CapacityTemplatedPool<EdgePixel, kPixelCapacity>, 2> m_pixelSlots;
    Pool<Vector3D<float>> m_points;
    Pool<bool> m_cornerFlags;
    Pool<int> m_keptIndices;
    Pool<int> m_middleIndices;
    PolygonSimplification0<Vector3D<float>> m_simplifier;
    Pool<StraightSegment> m_segmentPool;
    StraightSegments m_segments;
    StraightSegment* m_pSegmentsEnd;
    // Edges ending in the previous and the current row, by column + 1.
    CyclicBuffer<Array<Edge*>, 2> m_strongRowEdges;
    CyclicBuffer<Array<Edge*>, 2> m_weakRowEdges;
    // The last frame needed more pixels, edges, ends or segments than the
    // pools hold (logged once per frame).
    bool m_bPoolsFull;

private:
    // A new edge from the pool, numbered by its position, listed; null (and
    // logged once per frame) when the pool or the list is full.
    Edge* NewEdge();
    void LogFullPool(const char* what);
    edge_stages::JumpArea Area() const;
    void AdvanceRows();
    // The box's remaining positions from (x, y) on get no pixel.
    void ClearPixelMapFrom(int x, int y);
    void ClearPixelMapArea(const Box2D<int>& box);
    void SetFarSide(EdgePixel& pixel, int x, int y) const;
    // Adds the two end pixels of the edge; false when the end-pixel pool is
    // full.
    void SmoothEdge(Edge& edge, int halfWindow);
    // Follows the links of one end of the edge, swallowing each linked edge;
    // true when the links lead back to the edge (it is then cyclic).
    bool SwallowLinkedEdges(Edge& edge, bool atLast, bool mayReverse);

    // Where the pixel map may hold pixels: the box of the last frame that
    // built edges (empty after one without depth).
    Box2D<int> m_pixelMapBox;
};
