#pragma once

// The medial axis of one user's silhouette, traced in two directions: the
// midpoint of every horizontal run of the user's pixels between depth edges
// is chained row by row into lines running down (orientation 0), the
// midpoint of every vertical run column by column into lines running right
// (orientation 1). A line ends where the silhouette or a depth edge ends it.
// The ends of each line piece are examined: an end behind which the depth
// falls away and where the silhouette is narrow is an extreme point (a head,
// a hand, a foot for the body-part detector); an end below the user's centre
// whose last stretch looks like a lower leg is a foot detection.
//
// The run lengths are the pipeline's shared edge distances of the same
// level, refreshed before any user runs. Buffers keep their storage between
// frames and only grow. Settings are read from section "MedialAxis".

#include <cstdint>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/ExtremePointInfo.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/SegmentBase.h"
#include "QuorLibrary/Math/Vector2D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/Utilities/Array.h"
#include "QuorLibrary/Utilities/Array2D.h"

// Row midpoints (lines advance one row down per step) or column midpoints
// (one column right per step).
enum Orientation : int32_t { ORIENTATION_ROWS = 0, ORIENTATION_COLUMNS = 1 };

class MedialAxis {
public:
    // The offset of a pixel where no line continues.
    static constexpr signed char INVALID_OFFSET = 127;

    // One examined line piece, for the pipeline's optional readers of lines.
    struct LineInfo {
        LineInfo() : valid(false), midpointComputed(false), orientation(ORIENTATION_ROWS), pixelCount(0) {}
        void Reset() { *this = LineInfo(); }

        // Long enough to be examined, and both ends have depth.
        bool valid;
        // World points of the first and the last pixel.
        SegmentBase<Vector3D<float> > segment;
        Vector2D<float> imageStart;
        Vector2D<float> imageEnd;
        // The mean of the two image ends, filled by its first reader.
        Vector2D<float> imageMidpoint;
        bool midpointComputed;
        Orientation orientation;
        int32_t pixelCount;
    };

    struct FootDetectionInfo {
        FootDetectionInfo() : confidence(0.0f) {}

        // The mean of the pixels beyond the cut, on the lower-leg axis.
        Vector3D<float> foot;
        Vector3D<float> cut;
        Vector3D<float> inner;
        // Unit lower-leg axis, from the inner point towards the end.
        Vector3D<float> direction;
        float confidence;
    };

    explicit MedialAxis(const DistanceFromEdges& distanceFromEdges);
    MedialAxis(const MedialAxis&) = delete;
    MedialAxis& operator=(const MedialAxis&) = delete;

    void ReadParameters(const std::string& iniPath, bool verbose);

    // One frame on the container of the hand-filter level.
    void Run(const DepthMapContainer& container, const UserInfo& user);
    void ComputeOffsets(const DepthMapContainer& container, const UserInfo& user, const Box2D<int>& box);
    void ProcessMedialAxesUsingOffsets(const DepthMapContainer& container, const UserInfo& user,
                                       const Box2D<int>& box);

    // Lines grown from seed pixels instead of offsets; no frame runs it.
    void ComputeLines(const DepthMapContainer& container, const UserInfo& user, const Box2D<int>& box,
                      Orientation o);
    void GrowLine(const DepthMapContainer& container, const UserInfo& user, const Box2D<int>& box, Orientation o,
                  int column, int row, int lineId, const Array2D<int>& mapA, const Array2D<int>& mapB,
                  Array2D<int>& labels, LineInfo& line);

    // Examines both ends of the piece in linePoints[0 .. count - 1]; mapA and
    // mapB are the orientation's run-length maps (left and right, or top and
    // bottom).
    void CheckMedialAxisForExtremes(const DepthMapContainer& container, const UserInfo& user, const Box2D<int>& box,
                                    Orientation o, const Array2D<int>& mapA, const Array2D<int>& mapB,
                                    const Vector2D<int>& first, const Vector2D<int>& last, int count,
                                    LineInfo& line);
    // A foot at end 0 (the first pixel) or 1 (the last) of the piece; true
    // when a detection was appended.
    bool RunFootDetection(const DepthMapContainer& container, const UserInfo& user, const Box2D<int>& box,
                          const Array2D<int>& mapA, const Array2D<int>& mapB, Orientation o, int end, int count,
                          LineInfo& line);
    // Appends the frame's extreme points: the column lines' points, each
    // merged with the row lines' points near it, then the other row points.
    void GetExtremePoints(Array<ExtremePointInfo>& points);

    // The examined pieces of this frame, one record each.
    const Array<LineInfo>& Lines() const { return lines; }

    const DistanceFromEdges& distanceFromEdges;
    Box2D<int> userBox;
    Array<Vector2D<int> > linePoints;
    Array2D<int> lineLabels[2];
    Array<ExtremePointInfo2> extremes[2];
    Array<FootDetectionInfo> footDetections;
    Array<Vector2D<int> > lineStarts[2];
    Array2D<signed char> offsets[2];

    // Read and kept; no operation uses them.
    float maxWidthRW;
    float lineGrowingMaxWidthRW;
    // mm: the largest sideways step of a line from one row (column) to the next.
    float lineGrowingMaxXYJumpRW;
    // mm: the largest depth step between consecutive line pixels; 0: no test.
    float lineGrowingMaxDepthJump;
    // Rows (columns) without a run that a grown line may skip.
    int32_t lineGrowingMaxGap;
    // Read and kept; no operation uses them.
    float segmentSplitDistanceThresholdRW;
    float segmentSplitMaxAngleDeg;
    float segmentMinLengthRW;
    float segmentMaxAvgWidthRW;
    float segmentMaxWidthSlope;
    // Pixels beyond an end where the depth is looked at.
    int32_t extremesDepthJumpPixelSkip;
    // mm: a beyond pixel this much farther makes a depth jump.
    int32_t extremesDepthJumpThreshold;
    int32_t extremesMinPixelCount;
    // Pixels inside an end where the width is measured and the point taken.
    int32_t extremesPixelsFromEdge;
    float extremesMaxWidthRW;
    // mm: closer extreme points are merged.
    float extremesMinSeparationRW;
    bool runFootDetection;
    float extremesMinSeparationRWSquared;

private:
    // Per medial axis, so that users tracked on different threads never
    // share merge state.
    Array<bool> duplicate;
    Array<LineInfo> lines;
    // The foot fits' pixels in the inward order of the end examined.
    Array<const Vector2D<int>*> pixelOrder;
};
