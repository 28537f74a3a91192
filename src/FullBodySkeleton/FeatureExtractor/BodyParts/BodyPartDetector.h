#pragma once

// Decides whether an extreme point of a user's silhouette is the top of the
// head or a hand. Around the point it casts a fan of 16 rays to the user's
// boundary, fits an ellipse to the boundary points, moves to the ellipse's
// inner end and casts a second fan there; the boundary must close around the
// point over a wide sweep. The head and hand checks work on the record this
// analysis fills.
//
// Rays march in fixed point (12 fractional bits) over the detector level's
// depth, following the user's surface: a step away from the camera, a pixel
// without depth or off the user ends the ray; a step towards the camera
// (a nearer part of the same user) is passed over without accepting its
// pixels. The label level says which pixels are the user's (depth-guided
// upscaling when it is coarser). Settings are read from section
// "BodyPartDetector".

#include <cstdint>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/Matrix2X2.h"
#include "QuorLibrary/Math/Segment3D.h"
#include "QuorLibrary/Math/Vector2D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/Utilities/Array.h"

class BodyParameters;
class HandFilter;
class HandCandidate;
class MedialAxis;
class NACommonData;

// The result of one ray.
struct BoundaryInfo {
    // 0 the ray met the boundary; 1 it ran its full length; 2 it ran its
    // full length while passing over a nearer object.
    int32_t status = 0;
    bool valid = false;
    // valid with one-ray gaps closed.
    bool filteredValid = false;
    // Step index of the last pixel accepted as the user's surface.
    int32_t steps = 0;
    Vector2D<float> end;
    Vector2D<int> endPixel;
    uint16_t depth = 0;
    // Nothing of the user close behind the boundary.
    bool strongEdge = false;
};

class BodyPartDetector {
public:
    // The analysis of one extreme point.
    struct DetectorInfo {
        DetectorInfo();
        DetectorInfo(const DetectorInfo& other);
        DetectorInfo& operator=(const DetectorInfo& other);

        Vector3D<float> point;
        Vector2D<float> pointPixel;
        // 0 off the image or without depth.
        uint16_t pointDepth;
        bool valid;
        // The first fan, from pointPixel.
        Array<BoundaryInfo> rays;
        int32_t rayRunStart, rayRunLength;
        bool secondFanComputed;
        Vector3D<float> secondOriginWorld;
        Vector2D<float> secondOrigin;
        uint16_t secondOriginDepth;
        // The second fan, with the silhouette-edge test.
        Array<BoundaryInfo> secondRays;
        int32_t secondRunStart, secondRunLength;
        int32_t secondRawRunStart, secondRawRunLength;
        bool handOriginSet;
        Vector3D<float> handOriginWorld;
        Vector2D<float> handOrigin;
        uint16_t handOriginDepth;
        // The second fan with over-long boundaries opened.
        Array<BoundaryInfo> handRays;
        int32_t handRunStart, handRunLength;
        int32_t handRawRunStart, handRawRunLength;
        bool ellipseValid;
        Vector2D<float> ellipseCenter;
        // Column 0 the major-axis direction, column 1 the minor one.
        Matrix2X2<float> ellipseAxes;
        float ellipseMajorRadius, ellipseMinorRadius;
        Vector3D<float> ellipseCenterWorld;
        bool headChecked, isHead;
        Vector3D<float> headCenter;
        // From the neck side to the head centre.
        Vector3D<float> headDirection;
        Vector2D<int> torsoPixel;
        bool torsoRowWide, shoulderSpanWide;
        bool handChecked, isHand;
        bool handDirectionKnown;
        Vector3D<float> handPosition;
        // From the arm towards the hand.
        Vector3D<float> handDirection;
        // Room for a foot analysis; nothing fills it yet, Run clears it.
        int32_t footCandidateCount;
        uint16_t footDepth;
        std::vector<Vector3D<float>> footContour;
        float handConfidence;
        Array<BoundaryInfo> footRays;
        bool footChecked, isFoot;
        int32_t footRunStart, footRunLength;
        std::vector<Vector3D<float>> footToePoints;
        std::vector<Vector3D<float>> footHeelPoints;
        int32_t footSupportCount;
        uint16_t footSupportDepth;
        Vector3D<float> footPosition;
        Vector3D<float> footSecondPoint;

        HandCandidate GetHandCandidate() const;

    private:
        void ClearFoot();
        friend class BodyPartDetector;
    };

    BodyPartDetector(NACommonData* commonData, const BodyParameters& bodyParameters, const HandFilter& handFilter,
                     const MedialAxis& medialAxis, int userId);
    BodyPartDetector(const BodyPartDetector&) = delete;
    BodyPartDetector& operator=(const BodyPartDetector&) = delete;

    void ReadParameters(const std::string& iniPath, bool verbose);
    // Only the detector level is used.
    void PrepareToRun(Resolution detectorRes, Resolution handFilterRes, Resolution third);
    void InitializeDirs();

    // One ray in fixed point from start along dir (both with 12 fractional
    // bits); does not write `end`.
    void ComputeBoundary(const DepthMapContainer& level, const DepthMapContainer& labelLevel,
                         const Vector2D<int>& start, const Vector2D<int>& dir, int maxSteps, int startDepth,
                         unsigned short maxDepth, bool strongEdgeTest, BoundaryInfo& result) const;
    // A fan of numRays rays of maxRayLengthRW from centre.
    void ComputeBoundary(const DepthMapContainer& level, const DepthMapContainer& labelLevel,
                         const Vector2D<float>& centre, float centreDepth, unsigned short maxDepth,
                         bool strongEdgeTest, Array<BoundaryInfo>& rays) const;
    // One ray in floating point, without the label test; writes `end`, not
    // `endPixel`.
    void ComputeBoundary_double(const DepthMapContainer& level, const Vector2D<float>& start,
                                const Vector2D<float>& dir, int maxSteps, float startDepth, unsigned short maxDepth,
                                bool strongEdgeTest, BoundaryInfo& result) const;

    static void SetBoundaryInfoFromFP(BoundaryInfo& ray);
    static void SetBoundaryFPFromInfoFrom(BoundaryInfo& ray);
    static void SetFPFromBoundaryFrom(Array<BoundaryInfo>& rays);
    static void SetBoundaryFromFP(Array<BoundaryInfo>& rays);

    // A single open ray between two closed ones counts as closed, in
    // strong-edge mode not between two silhouette edges.
    static void ComputeFilteredValid(Array<BoundaryInfo>& rays, bool strongEdgeMode);
    // Longest circular run of rays with the flag set: start -1, length 0
    // when none is; the first of equal runs wins.
    static void FindLongestValidRange(const Array<BoundaryInfo>& rays, bool BoundaryInfo::*flag, int& start,
                                      int& length);
    static void FindLongestValidRange(const Array<BoundaryInfo>& rays, bool filtered, int& start, int& length);

    // Least-squares ellipse through the ends of the first fan's closed rays.
    bool ComputeBestFitEllipse(const DepthMapContainer& level, DetectorInfo& info) const;
    void Run(const MultiResDepthMapContainer& multiRes, const UserInfo& user, const Vector3D<float>& point,
             DetectorInfo& info) const;

    // Whether the analysed point is the top of the head; fills the head
    // fields of the record.
    bool CheckHead(const MultiResDepthMapContainer& multiRes, const UserInfo& user, DetectorInfo& info) const;
    // The torso at the record's torso pixel lies within maxDepthDifference of
    // the head's depth; when it is nearer, points along the head axis
    // around torsoPoint are tried.
    bool CheckHeadTorsoSegmentDepth(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                                    DetectorInfo& info, const Vector3D<float>& torsoPoint,
                                    int maxDepthDifference) const;

    // Whether the analysed point is a hand; fills the hand fields of the
    // record, with the pointing direction and the confidence.
    bool CheckHand(const MultiResDepthMapContainer& multiRes, DetectorInfo& info) const;
    // A ray from origin towards target runs its full length, or ends beyond
    // a forearm's length (farPoint: its end as a world point).
    bool CheckIfAdditionalDirectionIsUnbounded(const DepthMapContainer& level, const Vector2D<float>& origin,
                                               float originDepth, const Vector3D<float>& originWorld,
                                               const Vector2D<float>& target, Vector3D<float>& farPoint) const;
    // 1 when the boundary away from the arm is a silhouette edge and the
    // forearm is no wider than three forearm radii, else 0.
    void ComputeHandConfidence(const DepthMapContainer& level, const DepthMapContainer& labelLevel,
                               DetectorInfo& info) const;
    // The forearm points at the camera.
    bool IsForwardFacing(const DepthMapContainer& level, const Segment3D<float>& forearm) const;
    // No foot comes from the detector.
    bool CheckFoot(const DepthMapContainer& level, const DetectorInfo& info) const;

    const BodyParameters& bodyParameters;
    const HandFilter& handFilter;
    const MedialAxis& medialAxis;
    NACommonData* commonData;
    std::vector<float> rayAngles;
    std::vector<Vector2D<float>> rayDirs;
    std::vector<Vector2D<int>> rayDirsFP;
    // Per ray, the head check's mask test.
    mutable std::vector<int> rayScratch;
    Resolution resolution;
    int32_t numRays;

    int depthEdgeThreshold;
    float maxRayLengthRW;
    float minValidBoundarySweepAngleDeg;
    float minHandValidBoundarySweepAngleDeg;
    // Read and kept; no operation uses them.
    float lowerLegMedialAxisSplitDistanceThresholdRW;
    float neckDirectionMaxAngleFromVerticalDeg;
    int depthEdgeSlopeDeltaPix;
    int depthEdgeMinRelSlope;
    int strongEdgeThreshold;
    bool headCheckMaskHeuristic;

    int32_t userId;
    float degreesPerRay;

private:
    // The upper half of the head outline, seen from its centre's pixel h,
    // closes within the largest head radius and is round enough.
    bool HeadOutlineIsClosed(const DepthMapContainer& level, const DepthMapContainer& labelLevel,
                             const DetectorInfo& info, const Vector2D<float>& h) const;
    uint16_t UserLabelAt(const DepthMapContainer& level, const DepthMapContainer& labelLevel, int x, int y) const;
};
