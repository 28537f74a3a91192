#pragma once

// Narrow structures and tips of one user's depth silhouette.
//
// Every frame the filter either marks the narrow-line map only (the user's
// pixels lying on a thin structure, an arm or a leg, bounded by depth edges
// on both sides; the torso detector reads it), inside the user's box, or runs
// the full filter over the whole image: four directional tip maps (pixels
// bounded on three sides), connected components of their union, up to four
// tip regions per component and a world point for each. GetExtremePoints
// hands out those points.
//
// The edge distances are the pipeline's shared maps of the same level,
// refreshed before any user runs. Maps keep their storage between frames and
// only grow. Settings are read from section "HandFilter".

#include <cstdint>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/ExtremePointInfo.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Vector2D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/SensorUtilities/ConnectedComponentDetector.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/Utilities/Array.h"
#include "QuorLibrary/Utilities/Array2D.h"
#include "XnAdapter/XnSceneMetaData.h"

class HandFilter {
public:
    // The side of a component a tip points to; each tip map holds the pixels
    // bounded on that side and the two sides across it.
    enum Direction : int32_t { Left = 0, Right = 1, Up = 2, Down = 3 };

    // One tip of a component: the strip of the component at one side.
    struct SubregionInfo {
        SubregionInfo() : direction(Left), valid(false), depth(0), depthLimit(0), tipCount(0), area(0.0f) {}

        Direction direction;
        bool valid;
        Box2D<int> box;
        // Mean pixel of the strip's near pixels.
        Vector2D<int> center;
        uint16_t depth;
        Vector3D<float> point;
        // A strip pixel farther than this is not near.
        uint16_t depthLimit;
        // Near pixels set in the direction's tip map.
        int32_t tipCount;
        float area;
    };

    // One connected component of tip pixels.
    struct CCInfo {
        CCInfo() : valid(false), pixelCount(0), depth(0), pixelArea(0.0f), area(0.0f) {}

        bool valid;
        int32_t pixelCount;
        // The sum of depths while accumulating, their mean after analysis.
        int32_t depth;
        float pixelArea;
        float area;
        Box2D<int> box;
        std::vector<SubregionInfo> subregions;
    };

    explicit HandFilter(const DistanceFromEdges& edges);
    HandFilter(const HandFilter&) = delete;
    HandFilter& operator=(const HandFilter&) = delete;

    void ReadParameters(const std::string& iniPath, bool verbose);

    // One frame on the container of the hand-filter level: the narrow-line
    // map inside the user's box, or with fullFilter the whole filter over the
    // image. The last argument is not used.
    void Run(const DepthMapContainer& container, const UserInfo& user, bool fullFilter, int unused = 0);

    void ComputeNarrowLines(const DepthMapContainer& container, const Box2D<int>& box, const UserInfo& user);
    void ComputeHandFilter(const DepthMapContainer& container, const Box2D<int>& box);
    void ComputeExtremePoints(const DepthMapContainer& container, const Box2D<int>& box);
    void AnalyzeConnectedComponent(const DepthMapContainer& container, int label);
    void AnalyzeConnectedComponentDirWithSplit(const DepthMapContainer& container, int label, int stripLength,
                                               const Array2D<bool>& tipMap, const Box2D<int>& box, Direction dir);
    void AnalyzeConnectedComponentDir(const DepthMapContainer& container, int label, int stripLength,
                                      const Array2D<bool>& tipMap, const Box2D<int>& box, Direction dir);
    // The tight box of the pixels inside box labelled label with a depth of
    // at most maxDepth; empty when there is none.
    Box2D<int> GetBoundsGivenDepthRange(const DepthMapContainer& container, int label, const Box2D<int>& box,
                                        unsigned short maxDepth) const;

    // Appends the point of every valid tip region, components in label
    // order, after what points holds.
    void GetExtremePoints(Array<ExtremePointInfo>& points) const;

    const DistanceFromEdges& distanceFromEdges;
    Array2D<bool> tipMaps[4];
    Resolution resolution;
    // One flag per depth-map pixel, row-major.
    Array2D<bool> narrowLinesMap;
    Array2D<bool> tipUnionMap;
    Array2D<unsigned short> tipDepthImage;
    ConnectedComponentDetector ccDetector;
    xn::SceneMetaData ccLabels;
    // Index = label; index 0 is never analysed.
    std::vector<CCInfo> ccInfos;

    // Kept for the configuration's sake: the edge distances carry their own.
    int32_t depthEdgeStartThreshold;
    int32_t depthEdgeEndThreshold;
    // mm: a side nearer to an edge than this is bounded.
    float distanceFromEdge;
    // mm: how far to the side the neighbour depth is probed.
    float sideOffsetDistance;
    // mm: a probe farther than this bounds its side.
    int32_t sideJumpThreshold;
    // mm: tip pixels closer in depth than this join one component.
    int32_t CCDepthThreshold;
    // 1: both runs of a direction shorter than a fixed distance; 2: a
    // direction's whole run narrower than a share of the shoulder width.
    int32_t narrowLinesMethod;

private:
    // Sizes map to the level and sets every flag false.
    static void ClearMap(Array2D<bool>& map, int width, int height);
    // True when the four edge-distance maps have the level's size.
    bool EdgesMatch(int width, int height) const;
};
