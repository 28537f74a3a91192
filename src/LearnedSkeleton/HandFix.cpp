/*
 * Moves the estimator's hands using the edge pixels of the engine's LBSEdges. ImproveLBSHandPoints
 * copies in to out and lays lengthened limb segments on out. Per side, it checks confidence and
 * depth, then collects edge pixels beyond the hand whose inner points lie nearest that arm. It
 * groups them greedily into clusters, picks the best cluster against the depth map, merges near
 * neighbours into it and takes its centre when within reach. m_edgePoints and m_clusters are
 * shared by both sides and cleared for each, so after a call they hold at most the right side's
 * data.
 */
#include "LearnedSkeleton/HandFix.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "LearnedSkeleton/LBS.h"
#include "LearnedSkeleton/LBSEngine.h"
#include "QuorLibrary/Math/FloatOneOverSqrt.h"
#include "QuorLibrary/Math/Matrix3X3.h"
#include "QuorLibrary/Math/Segment3DAccel.h"

namespace {

constexpr int kEdgeCapacity = 128;
constexpr int kClusterCapacity = 16;
// A hand more than this behind the surface at its pixel is not on the user.
constexpr int kBehindSurface = 150;
// A point may lie at most this far in front of the surface at its pixel.
constexpr int kInFrontOfSurface = 250;
// The forearm extension of hands that no cluster moved.
constexpr float kExtension = 0.2f;
constexpr float kMinReachSquared = 200.0f * 200.0f;
constexpr float kInnerOffset = 25.0f;
// A point joins a cluster within 160 mm of its centre, and clusters within 65 mm of the best
// centre are merged into it.
constexpr float kClusterRadiusSquared = 160.0f * 160.0f;
constexpr float kUniteRadiusSquared = 65.0f * 65.0f;
// Weight of the outward step along the normal in a cluster's score.
constexpr float kMisfitNormalWeight = 150.0f;

// A depth in whole millimetres as the depth map stores it (modulo 2^16);
// nothing that is not a number of a sane size converts.
int Depth16(float z) {
    // Rounds half up for positive values. The range check rejects NaN and magnitudes the int64
    // cast can't hold. Example: 1234.6 gives 1235, and 70000 gives 4464.
    const float rounded = z + 0.5f;
    if (!(std::fabs(rounded) < 4.0e18f)) {
        return 0;
    }
    return static_cast<uint16_t>(static_cast<int64_t>(rounded));
}

// The depth at the truncated pixel of the projective point (u, v), 0 outside
// the map (or for coordinates that are not numbers).
int DepthAtPixel(const xn::DepthMetaData& map, float u, float v) {
    // Written negated so that NaN fails. A u in (-1, 0) passes and truncates to column 0.
    if (!(u > -1.0f && v > -1.0f && u < static_cast<float>(map.XRes()) && v < static_cast<float>(map.YRes()))) {
        return 0;
    }
    return map(static_cast<int>(u), static_cast<int>(v));
}

// The depth under a world point in front of the sensor, else 0.
int DepthUnder(const DepthMapContainer& level, const Vector3D<float>& p) {
    // Points at or behind the sensor plane, or with a NaN depth, aren't projected.
    if (level.depthMap == nullptr || level.converter == nullptr || !(p.z > 0)) {
        return 0;
    }
    const Vector3D<float> q = level.converter->ProjectivePt(p);
    return DepthAtPixel(*level.depthMap, q.x, q.y);
}

// Example: a 300 mm segment gains 60 mm at each end, 420 mm in all.
Segment3DAccel<float> Lengthened(const Vector3D<float>& start, const Vector3D<float>& end) {
    const Segment3DAccel<float> plain(start, end);
    const Vector3D<float> step = plain.GetAccelUnitDirection() * (kExtension * plain.GetAccelLength());
    return Segment3DAccel<float>(start - step, end + step);
}

}  // namespace

HandFix::HandFix() { Initialize(); }

// Capacity only grows, so repeated calls keep the existing storage.
void HandFix::Initialize() {
    if (m_edgePoints.Capacity() < kEdgeCapacity) {
        m_edgePoints.EnsureCapacity(kEdgeCapacity, false);
    }
    if (m_clusters.Capacity() < kClusterCapacity) {
        m_clusters.EnsureCapacity(kClusterCapacity, false);
    }
}

void HandFix::ClearArrays() {
    m_edgePoints.Clear();
    m_clusters.Clear();
}

void HandFix::ImproveLBSHandPoints(const LBS* estimator, const BodyParameters& body, const DepthMapContainer& level,
                                   const Pose& in, Pose& out) {
    // Self-assignment is skipped when in and out are the same pose.
    if (&out != &in) {
        out = in;
    }
    Initialize();
    PrepareLimbSegments(in, out);
    // Copies: out may be in, and its hands move below.
    Vector3D<float> hands[2] = {in.hand[L], in.hand[R]};
    Vector3D<float> elbows[2] = {in.elbow[L], in.elbow[R]};
    // Both hand and elbow confidence must be nonzero to try a fix.
    const bool confident[2] = {
        in.confidence[Pose::HandConfidence(L)] != 0 && in.confidence[Pose::ElbowConfidence(L)] != 0,
        in.confidence[Pose::HandConfidence(R)] != 0 && in.confidence[Pose::ElbowConfidence(R)] != 0};
    for (Side side : {L, R}) {
        m_handOk[side] = false;
        // The arrays are reset before the skip checks, so a skipped side leaves them empty rather
        // than holding the other side's points.
        ClearArrays();
        if (!confident[side] || level.depthMap == nullptr ||
            !HandPositionSuitableForFix(out, side, level, *level.depthMap)) {
            continue;
        }
        FindEdgePointsInHandNeighborhood(level, out, estimator, body, side);
        if (EstimateHandCenterFromPoints(out, level, m_edgePoints, side)) {
            // Compared with the estimator's hand, not with any earlier estimate.
            m_handOk[side] = WithinReach(hands[side], elbows[side], m_handEstimate[side]);
        }
    }
    // Runs after both sides were evaluated, so the right side's search sees the pose with the left
    // hand unmoved.
    for (Side side : {L, R}) {
        if (m_handOk[side]) {
            out.hand[side] = m_handEstimate[side];
            continue;
        }
        const Vector3D<float> forearm = hands[side] - elbows[side];
        const float length = std::sqrt(forearm.MagnitudeSquared());
        // A zero-length forearm gets an arbitrary direction but moves by nothing. Example: a 250
        // mm forearm moves the hand 50 mm further from the elbow.
        const Vector3D<float> unit = length <= 1e-8f ? Vector3D<float>(1, 0, 0) : forearm * (1.0f / length);
        out.hand[side] = hands[side] + unit * (kExtension * length);
    }
}

bool HandFix::WithinReach(const Vector3D<float>& hand, const Vector3D<float>& elbow, const Vector3D<float>& estimate) {
    // Example: a 150 mm forearm gives 22500, below the floor of 40000, so an estimate 190 mm from
    // the hand is accepted.
    const float reach = std::max((hand - elbow).MagnitudeSquared(), kMinReachSquared);
    return (hand - estimate).MagnitudeSquared() <= reach;
}

void HandFix::PrepareLimbSegments(const Pose& in, Pose& out) {
    for (Side side : {L, R}) {
        // The upper arm and lower leg keep their joint-to-joint length.
        const Segment3DAccel<float> upperArm(in.shoulder[side], in.elbow[side]);
        const Segment3DAccel<float> forearm = Lengthened(in.elbow[side], in.hand[side]);
        const Segment3DAccel<float> upperLeg = Lengthened(in.hip[side], in.knee[side]);
        const Segment3DAccel<float> lowerLeg(in.knee[side], in.foot[side]);
        out.armSegments[side][Pose::UPPER_SEGMENT] = upperArm;
        out.armSegments[side][Pose::LOWER_SEGMENT] = forearm;
        out.legSegments[side][Pose::UPPER_SEGMENT] = upperLeg;
        out.legSegments[side][Pose::LOWER_SEGMENT] = lowerLeg;
    }
}

bool HandFix::HandPositionSuitableForFix(const Pose& pose, Side side, const DepthMapContainer& level,
                                         const xn::DepthMetaData& depthMap) {
    const Vector3D<float>& hand = pose.hand[side];
    const Vector3D<float>& elbow = pose.elbow[side];
    const int hz = Depth16(hand.z);
    if (!(hand.z > 0) || level.converter == nullptr) {
        return false;
    }
    const Vector3D<float> q = level.converter->ProjectivePt(hand);
    const int d = DepthAtPixel(depthMap, q.x, q.y);
    // A pixel with no depth reads 0, so a hand deeper than 150 mm fails here. Example: a hand at
    // 1200 mm over a depth of 0 gives 1200 > 150.
    if (hz - d > kBehindSurface) {
        return false;
    }
    // Keeps two pixels of margin: on a 640-column map, x must lie in [2, 637].
    if (!(q.x >= 2 && q.y >= 2 && q.x <= static_cast<float>(depthMap.XRes() - 3) &&
          q.y <= static_cast<float>(depthMap.YRes() - 3))) {
        return false;
    }
    int de = 0;
    if (elbow.z > 0) {
        const Vector3D<float> e = level.converter->ProjectivePt(elbow);
        de = DepthAtPixel(depthMap, e.x, e.y);
    }
    const int ez = Depth16(elbow.z);
    // Accepts when the surface under the hand, or else under the elbow, is known and lies no more
    // than 250 mm beyond that joint.
    return (d != 0 && d - hz <= kInFrontOfSurface) || (de != 0 && de - ez <= kInFrontOfSurface);
}

void HandFix::ComputeHandFrame(const Pose& pose, Frame3D<float>& frame, Side side) {
    const Vector3D<float> x = (pose.hand[side] - pose.elbow[side]).Normalized();
    const float a = x.x, b = x.y, c = x.z;
    Vector3D<float> y;
    // Each candidate for y is orthogonal to x by construction. The choice by magnitudes always
    // builds it from the two largest components of x, so it never vanishes for a unit x.
    if (std::fabs(a) < std::fabs(b)) {
        y = std::fabs(c) <= std::fabs(a) ? Vector3D<float>(b, -a, 0) : Vector3D<float>(0, c, -b);
    } else {
        y = std::fabs(b) < std::fabs(c) ? Vector3D<float>(-c, 0, a) : Vector3D<float>(b, -a, 0);
    }
    y.Normalize();
    frame.m_origin = pose.hand[side];
    // z = x × y completes a right-handed orthonormal frame.
    frame.m_orientation = Matrix3X3<float>(x, y, x.Cross(y));
}

bool HandFix::IsEdgeNearHand(const Vector3D<float>& local) {
    // Accepts points up to 200 mm ahead of the hand along the forearm and within 300 mm either way
    // across it.
    return local.x >= 0 && local.x <= 200 && local.y >= -300 && local.y <= 300 && local.z >= -300 && local.z <= 300;
}

void HandFix::FindEdgePointsInHandNeighborhood(const DepthMapContainer& /*level*/, const Pose& pose,
                                               const LBS* estimator, const BodyParameters& body, Side side) {
    if (estimator == nullptr || estimator->engine == nullptr) {
        return;
    }
    Frame3D<float> frame;
    ComputeHandFrame(pose, frame, side);
    const LBSEdges& edges = estimator->engine->edges;
    // Entry 0 is the detector's reserved one.
    for (int i = 1; i < edges.EdgeCount(); ++i) {
        const Edge& edge = edges.GetEdge(i);
        if (edge.first == nullptr || edge.last == nullptr || edge.last < edge.first) {
            continue;
        }
        // Pointer stepping assumes the contiguous runs laid out by ArrangeEdges.
        for (const EdgePixel* p = edge.first; p <= edge.last; ++p) {
            if (!IsEdgeNearHand(frame.WorldToFrame(p->world))) {
                continue;
            }
            const EdgeData data{p->world, p->world - p->normal * kInnerOffset, p->normal};
            // Ownership is tested at the inner point, not at the edge pixel itself.
            if (IsPointClosestToHand(pose, data.innerPoint, body, side)) {
                m_edgePoints.Push(data);
            }
        }
    }
}

bool HandFix::IsPointClosestToHand(const Pose& pose, const Vector3D<float>& point, const BodyParameters& body,
                                   Side side) {
    enum Part { NONE, ARM, LEG, HEAD };
    float best = FLT_MAX;
    Part nearest = NONE;
    Side nearestSide = L;
    // A limb's misfit is that of its nearer segment; ties keep the earlier part.
    const auto consider = [&](bool valid, const Segment3DAccel<float>* segments, int upperRadius, Part part, Side s) {
        if (!valid) {
            return;
        }
        // Misfit is the squared distance minus the squared limb radius. Arms use radii 0 and 1,
        // legs use radii 2 and 3, and the lower segment takes the higher index.
        const float misfit = std::min(
            segments[Pose::LOWER_SEGMENT].GetDistanceSquared(point) - body.limbRadiusSquared[upperRadius + 1],
            segments[Pose::UPPER_SEGMENT].GetDistanceSquared(point) - body.limbRadiusSquared[upperRadius]);
        if (misfit < best) {
            best = misfit;
            nearest = part;
            nearestSide = s;
        }
    };
    for (Side s : {L, R}) {
        consider(pose.armValid[s], pose.armSegments[s], 0, ARM, s);
        consider(pose.legValid[s], pose.legSegments[s], 2, LEG, s);
    }
    // The head can only take a point from a nearer limb. It doesn't update best because nothing
    // follows.
    if (pose.headValid && (pose.head - point).MagnitudeSquared() - body.halfHeadHeightSquared < best) {
        nearest = HEAD;
    }
    return nearest == ARM && nearestSide == side;
}

bool HandFix::EstimateHandCenterFromPoints(const Pose& /*pose*/, const DepthMapContainer& level,
                                           const Array<EdgeData>& points, Side side) {
    // With fewer than two points, the previous estimate for the side stays untouched.
    if (points.Size() < 2) {
        return false;
    }
    m_clusters.Clear();
    AddClusterFromPoint(points[0], m_clusters);
    // A greedy single pass: each point joins the first cluster whose current centre accepts it, so
    // the result depends on point order.
    for (int i = 1; i < points.Size(); ++i) {
        int joined = -1;
        for (int k = 0; k < m_clusters.Size() && joined < 0; ++k) {
            if (IsPointInCluster(m_clusters[k], points[i])) {
                joined = k;
            }
        }
        if (joined >= 0) {
            UpdateClusterFromPoint(points[i], m_clusters[joined]);
        } else {
            AddClusterFromPoint(points[i], m_clusters);
        }
    }
    const int best = FindBestCluster(level, m_clusters);
    // Merging happens before the centre is read, so the best cluster's estimate includes its
    // neighbours. With no best cluster, nothing merges.
    UniteClusters(m_clusters, best);
    if (best < 0) {
        m_handEstimate[side] = Vector3D<float>(0, 0, 0);
        return false;
    }
    m_handEstimate[side] = ComputeClusterCenter3D(m_clusters[best]);
    return true;
}

void HandFix::AddClusterFromPoint(const EdgeData& point, Array<ClusterData>& clusters) {
    ClusterData cluster;
    cluster.sum[0] = point.innerPoint.x;
    cluster.sum[1] = point.innerPoint.y;
    cluster.sum[2] = point.innerPoint.z;
    cluster.count = 1;
    EnlargeBoxFrom3DNormal(point.normal, cluster.directionBox);
    clusters.Push(cluster);
}

void HandFix::UpdateClusterFromPoint(const EdgeData& point, ClusterData& cluster) {
    // The count and sum grow first, so the centre used for the score already includes the point.
    // Example: a point 100 mm from the centre along its own normal adds 10000 - 15000 = -5000.
    cluster.count += 1;
    cluster.sum[0] += point.innerPoint.x;
    cluster.sum[1] += point.innerPoint.y;
    cluster.sum[2] += point.innerPoint.z;
    const Vector3D<float> d = point.point - ComputeClusterCenter3D(cluster);
    cluster.score += d.MagnitudeSquared() - kMisfitNormalWeight * d.Dot(point.normal);
    EnlargeBoxFrom3DNormal(point.normal, cluster.directionBox);
}

bool HandFix::IsPointInCluster(const ClusterData& cluster, const EdgeData& point) {
    const Vector3D<float> d = point.point - ComputeClusterCenter3D(cluster);
    // The point must be within 160 mm of the centre, and its normal must point away from the
    // centre both in 3D and in the image plane.
    return d.MagnitudeSquared() < kClusterRadiusSquared && d.Dot(point.normal) > 0 &&
           d.x * point.normal.x + d.y * point.normal.y > 0;
}

Vector3D<float> HandFix::ComputeClusterCenter3D(const ClusterData& cluster) {
    // Written negated so that a zero or NaN count gives the origin.
    if (!(cluster.count >= 1)) {
        return Vector3D<float>(0, 0, 0);
    }
    return Vector3D<float>(cluster.sum[0] / cluster.count, cluster.sum[1] / cluster.count,
                           cluster.sum[2] / cluster.count);
}

int HandFix::FindBestCluster(const DepthMapContainer& level, Array<ClusterData>& clusters) {
    float bestScore = FLT_MAX;
    float bestCount = 0;
    float bestArea = 0;
    int best = -1;
    for (int k = 0; k < clusters.Size(); ++k) {
        const ClusterData& cluster = clusters[k];
        const Vector3D<float> centre = ComputeClusterCenter3D(cluster);
        const float d = static_cast<float>(DepthUnder(level, centre));
        // No depth under the centre reads 0, which rejects any centre deeper than 150 mm. Example:
        // a centre z of 1000 over a depth of 0 gives 1000 > 150.
        if (!(d - centre.z <= kInFrontOfSurface && centre.z - d <= kBehindSurface)) {
            continue;
        }
        const Box2D<float>& box = cluster.directionBox;
        // Negative widths count as zero area.
        const float area = std::max(0.0f, box.max.x - box.min.x) * std::max(0.0f, box.max.y - box.min.y);
        // A later cluster is compared with the best score, count and spread seen among accepted
        // clusters, each tracked separately. The first cluster that passes the depth test is
        // always accepted, since bestCount starts at 0 and every cluster has a positive count.
        const bool accepted = cluster.score < 0.8 * bestScore || cluster.count > 2 * bestCount ||
                              area > 2 * bestArea ||
                              (cluster.score < bestScore && area > 0.9 * bestArea && cluster.count > 0.8 * bestCount);
        if (accepted) {
            best = k;
            bestScore = std::min(bestScore, cluster.score);
            bestCount = std::max(bestCount, cluster.count);
            bestArea = std::max(bestArea, area);
        }
    }
    return best;
}

void HandFix::UniteClusters(Array<ClusterData>& clusters, int best) {
    if (best < 0) {
        return;
    }
    // The best centre is read once, before merging, so merged clusters don't shift the radius
    // test. Merged clusters stay in the array.
    const Vector3D<float> centre = ComputeClusterCenter3D(clusters[best]);
    for (int k = 0; k < clusters.Size(); ++k) {
        if (k != best && (ComputeClusterCenter3D(clusters[k]) - centre).MagnitudeSquared() <= kUniteRadiusSquared) {
            AddTwoClusters(clusters[k], clusters[best]);
        }
    }
}

void HandFix::AddTwoClusters(ClusterData& from, ClusterData& into) {
    for (int i = 0; i < 3; ++i) {
        into.sum[i] += from.sum[i];
    }
    into.count += from.count;
    into.score += from.score;
    into.directionBox.min.x = std::min(into.directionBox.min.x, from.directionBox.min.x);
    into.directionBox.min.y = std::min(into.directionBox.min.y, from.directionBox.min.y);
    into.directionBox.max.x = std::max(into.directionBox.max.x, from.directionBox.max.x);
    into.directionBox.max.y = std::max(into.directionBox.max.y, from.directionBox.max.y);
}

void HandFix::EnlargeBoxFrom3DNormal(const Vector3D<float>& normal, Box2D<float>& box) {
    // Example: normals along +x and +y give the box [0, 1] × [0, 1], with an area of 1.
    Vector2D<float> direction(normal.x, normal.y);
    direction.Normalize();
    box.min.x = std::min(box.min.x, direction.x);
    box.min.y = std::min(box.min.y, direction.y);
    box.max.x = std::max(box.max.x, direction.x);
    box.max.y = std::max(box.max.y, direction.y);
}
