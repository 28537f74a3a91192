#pragma once

// Moves the hands of the learned estimator's pose onto the depth edges of the
// current frame. Per side, the edge points of the estimator's edge detector in
// a box beyond the hand along the forearm that lie nearer that arm than any
// other body part are grouped into clusters; the most hand-like cluster's
// centre becomes the hand when it is within reach. Every other hand is pushed
// a fifth of its forearm further along the forearm, since the estimator puts
// hands short of the fingertips.
//
// One object per feature extractor (per user), frame-processing thread only.
// Only the array capacities and the last hand estimates survive a call.

#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/Utilities/Array.h"
#include "XnAdapter/XnDepthMetaData.h"

class BodyParameters;
class LBS;

class HandFix {
public:
    struct EdgeData {
        Vector3D<float> point;       // the edge pixel's world point W
        Vector3D<float> innerPoint;  // W - 25 N, inside the silhouette
        Vector3D<float> normal;      // N
    };

    struct ClusterData {
        float score = 0;  // accumulated misfit, smaller is better
        float sum[3] = {0, 0, 0};
        float count = 0;
        // Bounds of the members' normals projected on the image plane and
        // scaled to unit length; empty until a member enlarges it.
        Box2D<float> directionBox;
    };

    HandFix();
    ~HandFix() = default;
    HandFix(const HandFix&) = delete;
    HandFix& operator=(const HandFix&) = delete;

    // Storage for 128 edge points and 16 clusters when there is less.
    void Initialize();
    void ClearArrays();
    void ClearResearchArrays() {}

    // in and out may be the same pose.
    void ImproveLBSHandPoints(const LBS* estimator, const BodyParameters& body, const DepthMapContainer& level,
                              const Pose& in, Pose& out);

    // The float limb segments of out from the joints of in, forearm and upper
    // leg lengthened by a fifth at both ends.
    void PrepareLimbSegments(const Pose& in, Pose& out);
    bool HandPositionSuitableForFix(const Pose& pose, Side side, const DepthMapContainer& level,
                                    const xn::DepthMetaData& depthMap);
    // Origin at the hand, x along elbow to hand.
    void ComputeHandFrame(const Pose& pose, Frame3D<float>& frame, Side side);
    void FindEdgePointsInHandNeighborhood(const DepthMapContainer& level, const Pose& pose, const LBS* estimator,
                                          const BodyParameters& body, Side side);
    bool IsPointClosestToHand(const Pose& pose, const Vector3D<float>& point, const BodyParameters& body, Side side);
    bool EstimateHandCenterFromPoints(const Pose& pose, const DepthMapContainer& level, const Array<EdgeData>& points,
                                      Side side);
    // The box test of the neighbourhood search on a point in hand-frame
    // coordinates.
    static bool IsEdgeNearHand(const Vector3D<float>& local);

    // Whether an estimate is near enough the estimator's hand to replace it:
    // within the forearm's length, and never nearer than 200 mm is required.
    static bool WithinReach(const Vector3D<float>& hand, const Vector3D<float>& elbow,
                            const Vector3D<float>& estimate);

    static void AddClusterFromPoint(const EdgeData& point, Array<ClusterData>& clusters);
    static void UpdateClusterFromPoint(const EdgeData& point, ClusterData& cluster);
    static bool IsPointInCluster(const ClusterData& cluster, const EdgeData& point);
    static Vector3D<float> ComputeClusterCenter3D(const ClusterData& cluster);
    // Index of the best cluster, or -1.
    static int FindBestCluster(const DepthMapContainer& level, Array<ClusterData>& clusters);
    static void UniteClusters(Array<ClusterData>& clusters, int best);
    static void AddTwoClusters(ClusterData& from, ClusterData& into);
    static void EnlargeBoxFrom3DNormal(const Vector3D<float>& normal, Box2D<float>& box);

    // Whether the last call moved the hand of the side onto a cluster.
    bool HandOk(Side side) const { return m_handOk[side]; }
    const Vector3D<float>& HandEstimate(Side side) const { return m_handEstimate[side]; }
    const Array<EdgeData>& EdgePoints() const { return m_edgePoints; }
    const Array<ClusterData>& Clusters() const { return m_clusters; }

private:
    Array<EdgeData> m_edgePoints;
    Array<ClusterData> m_clusters;
    Vector3D<float> m_handEstimate[2];
    bool m_handOk[2] = {false, false};
};
