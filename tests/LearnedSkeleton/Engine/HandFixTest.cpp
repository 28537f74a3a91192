// Hand refinement on crafted poses, depth maps and edge points: the forearm
// extension, the surface and border tests, the clusters and the reach test.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "LearnedSkeleton/HandFix.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "XnAdapter/XnDepthMetaData.h"
#include "XnAdapter/XnNodes.h"

namespace hand_fix_test {

// The depth map, the converter and the image box all use this 320 x 240 size, and SetDepth indexes
// pixels row by row with it.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Each test gets a fresh fixture: a depth map with every pixel at 2000, a converter built for the
// same size, and a level that points at both, so the world points from AtPixel fall on that
// surface.
class HandFixTest : public ::testing::Test {
protected:
    HandFixTest() {
        // The converter is built before the level takes its address, and the unique_ptr keeps it
        // alive as long as the level's pointer.
        m_converter = std::make_unique<WorldPointConverter<float>>(m_node, kWidth, kHeight);
        m_depth.AllocateData(kWidth, kHeight);
        Fill(2000);
        m_level.depthMap = &m_depth;
        m_level.converter = m_converter.get();
        // As in the enlarged normal boxes below, the corners read min x, min y, max x, max y, so
        // this box starts at row 1 and ends at the last column and row.
        m_level.imageBox = Box2D<int>(0, 1, kWidth - 1, kHeight - 1);
    }

    void Fill(int depth) { std::fill(m_depth.WritableData(), m_depth.WritableData() + kWidth * kHeight, depth); }
    // Row-major index: pixel (100, 60) is element 60 * 320 + 100 = 19300, the elbow pixel used
    // below.
    void SetDepth(int u, int v, int depth) { m_depth.WritableData()[v * kWidth + u] = static_cast<XnDepthPixel>(depth); }
    // Takes an image position plus a depth in mm and returns the world point the converter gives,
    // so test joints land on chosen pixels.
    Vector3D<float> AtPixel(float u, float v, float z) const { return m_converter->WorldPt(Vector3D<float>(u, v, z)); }

    // Both arms the same, shoulder 250 mm above the elbow, hands and elbows
    // confident.
    static Pose ArmPose(const Vector3D<float>& hand, const Vector3D<float>& elbow) {
        Pose pose;
        pose.armValid[L] = pose.armValid[R] = true;
        for (Side s : {L, R}) {
            pose.hand[s] = hand;
            pose.elbow[s] = elbow;
            // The upper arm is 250 mm long on each side, which is the unchanged UPPER_SEGMENT
            // length the first test expects.
            pose.shoulder[s] = elbow + Vector3D<float>(0, 250, 0);
            pose.confidence[Pose::HandConfidence(s)] = 1;
            pose.confidence[Pose::ElbowConfidence(s)] = 1;
        }
        return pose;
    }

    static HandFix::EdgeData Point(const Vector3D<float>& w, const Vector3D<float>& n) {
        // The second point sits 25 mm back along the normal: an edge 40 mm out along x gives an
        // inner point 15 mm from the centre.
        return HandFix::EdgeData{w, w - n * 25.0f, n};
    }

    xn::DepthGenerator m_node;
    std::unique_ptr<WorldPointConverter<float>> m_converter;
    xn::DepthMetaData m_depth;
    DepthMapContainer m_level;
    BodyParameters m_body;
};

// Compares each coordinate separately; a tolerance of 0 demands exact equality.
void ExpectNear(const Vector3D<float>& a, const Vector3D<float>& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The push is a fifth of the forearm: 300 mm gives 60 mm, and the oblique forearm of length 200
// gives 40 mm, split as (0, 24, -32).
TEST_F(HandFixTest, HandsWithoutAClusterArePushedAlongTheForearm) {
    // A 300 mm forearm along x: the hand moves 60 mm on. Without edges no side
    // finds a cluster, so a confident hand on the surface is pushed as well.
    const Vector3D<float> hand = AtPixel(160, 120, 2000);
    const struct {
        const char* name;
        float handConfidence, elbowConfidence;
        Vector3D<float> forearm;  // hand - elbow
        bool sameObject;
        Vector3D<float> moved;  // expected hand - hand
    } cases[] = {
        {"hand confidence 0", 0, 1, {300, 0, 0}, false, {60, 0, 0}},
        {"elbow confidence 0", 1, 0, {300, 0, 0}, false, {60, 0, 0}},
        {"confident, no edges", 1, 1, {300, 0, 0}, false, {60, 0, 0}},
        {"in and out the same pose", 1, 1, {300, 0, 0}, true, {60, 0, 0}},
        {"oblique forearm", 0, 0, {0, 120, -160}, false, {0, 24, -32}},
        {"zero-length forearm keeps the hand", 1, 1, {0, 0, 0}, false, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The elbow is placed so that hand - elbow equals the case's forearm.
        Pose in = ArmPose(hand, hand - c.forearm);
        in.confidence[Pose::HandConfidence(L)] = c.handConfidence;
        in.confidence[Pose::ElbowConfidence(L)] = c.elbowConfidence;
        Pose separate;
        // With sameObject set, input and output are one Pose, so the push must also work in place.
        Pose& out = c.sameObject ? in : separate;
        HandFix fix;
        // No edge source is passed, so neither side can form a cluster and HandOk stays false on
        // both.
        fix.ImproveLBSHandPoints(nullptr, m_body, m_level, in, out);
        EXPECT_FALSE(fix.HandOk(L));
        EXPECT_FALSE(fix.HandOk(R));
        ExpectNear(out.hand[L], hand + c.moved, 1e-3f);
        // Only the hand moves; the elbow is copied unchanged.
        ExpectNear(out.elbow[L], hand - c.forearm, 0);
        if (!c.sameObject) {
            ExpectNear(in.hand[L], hand, 0);
        }
        // The segments come from the joints before the push; the forearm is
        // lengthened by a fifth at both ends, the upper arm is not.
        const float length = c.forearm.Magnitude();
        // A fifth added at each end gives 1 + 0.2 + 0.2 = 1.4 times the forearm, and 0 for the
        // zero-length case.
        EXPECT_NEAR(out.armSegments[L][Pose::LOWER_SEGMENT].GetAccelLength(), 1.4f * length, 1e-3f);
        EXPECT_NEAR(out.armSegments[L][Pose::UPPER_SEGMENT].GetAccelLength(), 250.0f, 1e-3f);
    }
}

// A hand qualifies up to 150 mm behind or 250 mm in front of the depth at its pixel; further in
// front it still qualifies when the elbow lies on its own pixel's depth. It must also be at least
// 2 pixels from the left and top borders and 3 from the right and bottom.
TEST_F(HandFixTest, OnlyAHandOnTheSurfaceAndInsideTheBorderIsRefined) {
    const struct {
        const char* name;
        float u, v, z;
        int handDepth;   // at the hand's pixel
        int elbowDepth;  // at the elbow's pixel
        float elbowZ;
        bool suitable;
    } cases[] = {
        {"on the surface", 160.5f, 120.5f, 2000, 2000, 2000, 2000, true},
        {"no depth at the hand's pixel", 160.5f, 120.5f, 2000, 0, 2000, 2000, false},
        {"150 mm behind the surface", 160.5f, 120.5f, 2150, 2000, 2000, 2000, true},
        {"151 mm behind the surface", 160.5f, 120.5f, 2151, 2000, 2000, 2000, false},
        {"250 mm in front of the surface", 160.5f, 120.5f, 1750, 2000, 0, 2000, true},
        {"251 mm in front, elbow on the surface", 160.5f, 120.5f, 1749, 2000, 2000, 2000, true},
        {"251 mm in front, elbow 251 mm in front", 160.5f, 120.5f, 1749, 2000, 2000, 1749, false},
        {"251 mm in front, elbow without depth", 160.5f, 120.5f, 1749, 2000, 0, 2000, false},
        {"2 pixels from the left border", 2.2f, 120.5f, 2000, 2000, 2000, 2000, true},
        {"1 pixel from the left border", 1.2f, 120.5f, 2000, 2000, 2000, 2000, false},
        {"2 pixels from the top border", 160.5f, 2.2f, 2000, 2000, 2000, 2000, true},
        {"1 pixel from the top border", 160.5f, 1.2f, 2000, 2000, 2000, 2000, false},
        {"3 pixels from the right border", kWidth - 3.2f, 120.5f, 2000, 2000, 2000, 2000, true},
        {"2 pixels from the right border", kWidth - 2.8f, 120.5f, 2000, 2000, 2000, 2000, false},
        {"2 pixels from the bottom border", 160.5f, kHeight - 2.8f, 2000, 2000, 2000, 2000, false},
        {"outside the image", -5.5f, 120.5f, 2000, 0, 2000, 2000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Refilling undoes the previous case's two pixel writes.
        Fill(2000);
        const Vector3D<float> hand = AtPixel(c.u, c.v, c.z);
        const Vector3D<float> elbow = AtPixel(100.5f, 60.5f, c.elbowZ);
        // The off-image case writes nothing, because a negative u would index before the buffer.
        if (c.u >= 0) {
            // Truncation picks the pixel AtPixel aimed at: 160.5 becomes 160.
            SetDepth(static_cast<int>(c.u), static_cast<int>(c.v), c.handDepth);
        }
        SetDepth(100, 60, c.elbowDepth);
        HandFix fix;
        EXPECT_EQ(fix.HandPositionSuitableForFix(ArmPose(hand, elbow), L, m_level, m_depth), c.suitable);
    }
    HandFix fix;
    // A hand at the world origin has depth 0 and is rejected whatever the map holds.
    Pose behind = ArmPose(Vector3D<float>(0, 0, 0), Vector3D<float>(0, 0, 1000));
    EXPECT_FALSE(fix.HandPositionSuitableForFix(behind, L, m_level, m_depth)) << "a hand at depth 0";
}

// The frame's origin is the hand, its x axis is the unit forearm, or (1, 0, 0) for a zero forearm,
// y is a unit vector across it and z is x cross y.
TEST_F(HandFixTest, TheHandFrameRunsAlongTheForearm) {
    const Vector3D<float> forearms[] = {{300, 0, 0}, {0, 300, 0}, {0, 0, -300}, {100, -200, 50}, {-3, 4, 1000},
                                        {0, 0, 0}};
    for (const Vector3D<float>& forearm : forearms) {
        SCOPED_TRACE(::testing::Message() << forearm.x << ' ' << forearm.y << ' ' << forearm.z);
        const Vector3D<float> hand(10, 20, 2000);
        Frame3D<float> frame;
        HandFix fix;
        fix.ComputeHandFrame(ArmPose(hand, hand - forearm), frame, R);
        const Vector3D<float> x = frame.m_orientation.GetColumn(0), y = frame.m_orientation.GetColumn(1),
                              z = frame.m_orientation.GetColumn(2);
        ExpectNear(frame.m_origin, hand, 0);
        ExpectNear(x, forearm.MagnitudeSquared() > 0 ? forearm * (1.0f / forearm.Magnitude())
                                                      : Vector3D<float>(1, 0, 0),
                   1e-3f);
        EXPECT_NEAR(y.Magnitude(), 1.0f, 1e-3f);
        EXPECT_NEAR(x.Dot(y), 0.0f, 1e-3f);
        ExpectNear(z, x.Cross(y), 0);
        // The box beyond the hand: 200 mm on along the forearm, 300 mm aside.
        EXPECT_TRUE(HandFix::IsEdgeNearHand(frame.WorldToFrame(hand + x * 199.0f + y * 290.0f)));
        EXPECT_FALSE(HandFix::IsEdgeNearHand(frame.WorldToFrame(hand + x * 201.0f)));
        EXPECT_FALSE(HandFix::IsEdgeNearHand(frame.WorldToFrame(hand - x * 1.0f)));
        EXPECT_FALSE(HandFix::IsEdgeNearHand(frame.WorldToFrame(hand + x * 10.0f + z * 301.0f)));
    }
}

// Each edge point is kept only for the arm whose lengthened segments it is nearest, where nearness
// is squared distance minus the limb's squared radius.
TEST_F(HandFixTest, OnlyPointsNearestTheSidesArmAreKept) {
    Pose pose = ArmPose(Vector3D<float>(300, 0, 2000), Vector3D<float>(0, 0, 2000));
    pose.hand[R] = Vector3D<float>(-300, 0, 2000);
    pose.elbow[R] = Vector3D<float>(0, 0, 2000);
    pose.shoulder[L] = pose.shoulder[R] = Vector3D<float>(0, 300, 2000);
    pose.legValid[L] = true;
    // The thigh, lengthened by 80 mm at both ends, starts at y = -120.
    pose.hip[L] = Vector3D<float>(300, -200, 2000);
    pose.knee[L] = Vector3D<float>(300, -600, 2000);
    pose.foot[L] = Vector3D<float>(300, -1000, 2000);
    pose.headValid = true;
    pose.head = Vector3D<float>(0, 700, 2000);
    // Radii of 60 mm for the upper arm, 50 for the forearm, 80 for both remaining entries and 100
    // for half the head, matching the numbers in the case comments.
    m_body.limbRadiusSquared[0] = 3600;
    m_body.limbRadiusSquared[1] = 2500;
    m_body.limbRadiusSquared[2] = m_body.limbRadiusSquared[3] = 6400;
    m_body.halfHeadHeightSquared = 10000;
    HandFix fix;
    // The segments are built here, once, before any point is tested against them.
    fix.PrepareLimbSegments(pose, pose);
    const struct {
        const char* name;
        Vector3D<float> point;
        bool left, right;
    } cases[] = {
        {"beyond the left hand", {380, 0, 2000}, true, false},
        {"beyond the right hand", {-380, 10, 2000}, false, true},
        {"on the left thigh", {300, -400, 2000}, false, false},
        // 70 mm below the forearm, 50 mm above the lengthened thigh.
        {"beyond the hip, on the thigh's extension", {300, -70, 2000}, false, false},
        // Forearm 2025 - 2500, thigh 5625 - 6400.
        {"between hand and thigh, by the radii", {300, -45, 2000}, false, false},
        {"in the head", {0, 680, 2000}, false, false},
        // Upper arm 192^2 - 3600 = head 208^2 - 10000: the earlier part stays.
        {"as near the head as the upper arm", {0, 492, 2000}, true, false},
        {"far from everything, the nearest part decides", {2000, 0, 2000}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fix.IsPointClosestToHand(pose, c.point, m_body, L), c.left);
        EXPECT_EQ(fix.IsPointClosestToHand(pose, c.point, m_body, R), c.right);
    }
    // An invalid arm keeps no point, even one just beyond its hand.
    pose.armValid[L] = false;
    EXPECT_FALSE(fix.IsPointClosestToHand(pose, Vector3D<float>(380, 0, 2000), m_body, L)) << "arm not valid";
}

TEST_F(HandFixTest, TheBestClusterLiesOnTheSurface) {
    // Two edge points around a hand centre c form one cluster with centre
    // c + (7.5, 7.5, 0): its inner points are 15 mm from c.
    const struct {
        const char* name;
        int mapDepth;
        float z;
        bool chosen;
    } cases[] = {
        {"on the surface", 2000, 2000, true},
        {"150 mm behind", 2000, 2150, true},
        {"151 mm behind", 2000, 2151, false},
        {"250 mm in front", 2000, 1750, true},
        {"251 mm in front", 2000, 1749, false},
        {"no depth, 150 mm from the sensor", 0, 150, true},
        {"no depth, 151 mm from the sensor", 0, 151, false},
        {"no depth, at an ordinary depth", 0, 2000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fill of 0 is a map with no depth; then only a centre within 150 mm of the sensor
        // passes.
        Fill(c.mapDepth);
        const Vector3D<float> centre = AtPixel(160.5f, 120.5f, c.z);
        Array<HandFix::EdgeData> points;
        points.Push(Point(centre + Vector3D<float>(40, 0, 0), Vector3D<float>(1, 0, 0)));
        points.Push(Point(centre + Vector3D<float>(0, 40, 0), Vector3D<float>(0, 1, 0)));
        HandFix fix;
        // A default Pose is enough here because only the points and the map decide the cluster.
        EXPECT_EQ(fix.EstimateHandCenterFromPoints(Pose(), m_level, points, R), c.chosen);
        // The cluster is formed either way; the surface test only decides whether it becomes the
        // estimate.
        ASSERT_EQ(fix.Clusters().Size(), 1);
        const HandFix::ClusterData& cluster = fix.Clusters()[0];
        EXPECT_EQ(cluster.count, 2);
        // The outer point (40, 0) lies 32.5 mm along x and 7.5 mm across from the centre (7.5,
        // 7.5), which is where these terms come from.
        EXPECT_FLOAT_EQ(cluster.score, 7.5f * 7.5f + 32.5f * 32.5f - 150 * 32.5f);
        // The normals' unit lengths are the processor's square-root
        // estimate's.
        ExpectNear(Vector3D<float>(cluster.directionBox.min.x, cluster.directionBox.min.y, 0), Vector3D<float>(), 1e-6f);
        ExpectNear(Vector3D<float>(cluster.directionBox.max.x, cluster.directionBox.max.y, 0), Vector3D<float>(1, 1, 0),
                   1e-6f);
        // A fresh HandFix starts at the zero vector, and a rejected cluster leaves it there.
        ExpectNear(fix.HandEstimate(R), c.chosen ? centre + Vector3D<float>(7.5f, 7.5f, 0) : Vector3D<float>(),
                   1e-2f);
    }

    // A single point gives no estimate and leaves the last one.
    HandFix fix;
    Fill(2000);
    const Vector3D<float> centre = AtPixel(160.5f, 120.5f, 2000);
    Array<HandFix::EdgeData> points;
    points.Push(Point(centre + Vector3D<float>(40, 0, 0), Vector3D<float>(1, 0, 0)));
    points.Push(Point(centre + Vector3D<float>(0, 40, 0), Vector3D<float>(0, 1, 0)));
    ASSERT_TRUE(fix.EstimateHandCenterFromPoints(Pose(), m_level, points, L));
    Array<HandFix::EdgeData> single;
    single.Push(points[0]);
    // One point forms no usable cluster, so the call fails and the left estimate from the earlier
    // call stays.
    EXPECT_FALSE(fix.EstimateHandCenterFromPoints(Pose(), m_level, single, L));
    ExpectNear(fix.HandEstimate(L), centre + Vector3D<float>(7.5f, 7.5f, 0), 1e-2f);
}

// The cluster holds one member and a zero sum, so its centre is the origin. A point joins if it is
// under 160 mm away and its normal points away from the centre in the image plane, not only in
// depth.
TEST_F(HandFixTest, PointsJoinTheFirstClusterFacingThem) {
    HandFix::ClusterData cluster;
    cluster.count = 1;  // centre at the origin
    const struct {
        const char* name;
        Vector3D<float> point, normal;
        bool joins;
    } cases[] = {
        {"159 mm out along its normal", {159, 0, 0}, {1, 0, 0}, true},
        {"160 mm out", {160, 0, 0}, {1, 0, 0}, false},
        {"normal facing the centre", {50, 0, 0}, {-1, 0, 0}, false},
        {"normal across", {50, 0, 0}, {0, 1, 0}, false},
        {"facing it only in depth", {0, 0, 50}, {0, 0, 1}, false},
        {"facing it in depth and in the image", {10, 0, 50}, {0.1f, 0, 1}, true},
        {"facing it in the image, away in depth", {10, 0, -50}, {0.1f, 0, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HandFix::IsPointInCluster(cluster, HandFix::EdgeData{c.point, c.point, c.normal}), c.joins);
    }
    Box2D<float> box;
    // A default box takes its first direction as both corners.
    HandFix::EnlargeBoxFrom3DNormal(Vector3D<float>(0, 0, 1), box);
    EXPECT_EQ(box, Box2D<float>(1, 0, 1, 0)) << "a normal along the view gives (1, 0)";
    // (-3, 4) scaled to unit length in the image plane is (-0.6, 0.8), which stretches the box to
    // x from -0.6 to 1 and y from 0 to 0.8.
    HandFix::EnlargeBoxFrom3DNormal(Vector3D<float>(-3, 4, 7), box);
    EXPECT_EQ(box, Box2D<float>(-0.6f, 0, 1, 0.8f));
}

// Builds a cluster whose centre is at x mm and depth 2000, on the filled surface, with a direction
// box of area `area`.
HandFix::ClusterData Cluster(float score, float count, float area, float x = 0) {
    HandFix::ClusterData c;
    c.score = score;
    c.count = count;
    c.sum[0] = x * count;
    c.sum[2] = 2000 * count;
    c.directionBox = Box2D<float>(0, 0, area, 1);
    return c;
}

TEST_F(HandFixTest, BestClusterByScoreCountAndSpread) {
    Fill(2000);
    // Lower scores are better. A later cluster replaces the best if its score is below 0.8 of the
    // best, if it has over twice the count or over twice the spread, or if it scores better with
    // at least 0.9 of the count and more than 0.9 of the spread. The running score, count and
    // spread are each the best seen so far, not the chosen cluster's, and -1 means no cluster.
    const struct {
        const char* name;
        std::vector<HandFix::ClusterData> clusters;
        int best;
    } cases[] = {
        {"none", {}, -1},
        {"the first is taken", {Cluster(500, 1, 0)}, 0},
        {"a score below 0.8 of the best", {Cluster(500, 4, 1), Cluster(399, 1, 0)}, 1},
        {"0.8 of the best is not enough", {Cluster(500, 4, 1), Cluster(400, 1, 0)}, 0},
        {"more than twice the members", {Cluster(-100, 4, 1), Cluster(900, 9, 0)}, 1},
        {"twice the members is not enough", {Cluster(-100, 4, 1), Cluster(900, 8, 0)}, 0},
        {"more than twice the spread", {Cluster(-100, 4, 1), Cluster(900, 1, 2.5f)}, 1},
        {"better, nearly as spread and as many", {Cluster(500, 10, 1), Cluster(450, 9, 0.95f)}, 1},
        {"better, but fewer", {Cluster(500, 10, 1), Cluster(450, 8, 0.95f)}, 0},
        {"better, but less spread", {Cluster(500, 10, 1), Cluster(450, 9, 0.9f)}, 0},
        {"better, as many, 0.9 of the spread", {Cluster(500, 10, 10), Cluster(450, 9, 9)}, 0},
        {"off the surface is skipped", {Cluster(500, 4, 1), Cluster(-1000, 40, 4, 1e6f)}, 0},
        {"running values are the best of each kind",
         {Cluster(500, 10, 1), Cluster(900, 21, 0), Cluster(390, 10, 0)}, 2},
        {"a cluster taken for its count keeps the best score",
         {Cluster(500, 10, 1), Cluster(900, 21, 0), Cluster(450, 10, 0)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Array<HandFix::ClusterData> clusters;
        for (const HandFix::ClusterData& cluster : c.clusters) {
            clusters.Push(cluster);
        }
        // The map is filled with 2000, so a centre at x = 1e6 falls off the surface and is
        // skipped.
        EXPECT_EQ(HandFix::FindBestCluster(m_level, clusters), c.best);
    }
}

TEST_F(HandFixTest, ClustersWithin65MillimetresJoinTheBest) {
    Array<HandFix::ClusterData> clusters;
    clusters.Push(Cluster(10, 2, 1, 0));
    clusters.Push(Cluster(20, 3, 2, 65));
    clusters.Push(Cluster(40, 5, 4, 66));
    clusters.Push(Cluster(80, 7, 8, -60));
    // With no best cluster given, nothing is merged.
    HandFix::UniteClusters(clusters, -1);
    EXPECT_EQ(clusters[0].count, 2);
    HandFix::UniteClusters(clusters, 0);
    // The clusters at 65 mm and -60 mm join the first; the one at 66 mm stays apart, so the count
    // is 2 + 3 + 7.
    EXPECT_EQ(clusters[0].count, 12);
    EXPECT_EQ(clusters[0].score, 110);
    // The direction boxes are united, so the widest one, with max x = 8, sets the result.
    EXPECT_EQ(clusters[0].directionBox, Box2D<float>(0, 0, 8, 1));
    EXPECT_FLOAT_EQ(clusters[0].sum[0], 3 * 65 - 7 * 60);
    EXPECT_EQ(clusters.Size(), 4) << "merged clusters stay";
    EXPECT_EQ(clusters[2].count, 5);
}

// Reach is the larger of the forearm length and 200 mm: a 300 mm forearm allows 300, while 100 mm
// and 0 mm forearms both allow 200.
TEST_F(HandFixTest, AnEstimateMustBeWithinReach) {
    const Vector3D<float> hand(0, 0, 2000);
    const struct {
        float forearm, distance;
        bool ok;
    } cases[] = {
        {200, 250, false}, {300, 250, true}, {300, 300, true}, {300, 301, false},
        {100, 200, true},  {100, 201, false}, {0, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.forearm << " mm forearm, " << c.distance << " mm away");
        // The elbow lies along y and the estimate along x, so the distance tested is measured from
        // the hand.
        EXPECT_EQ(HandFix::WithinReach(hand, hand - Vector3D<float>(0, c.forearm, 0),
                                       hand + Vector3D<float>(c.distance, 0, 0)),
                  c.ok);
    }
}

// The edge-point and cluster arrays are sized in the constructor, and both hand estimates start at
// zero.
TEST_F(HandFixTest, ArraysStartWithRoomAndKeepIt) {
    HandFix fix;
    EXPECT_GE(fix.EdgePoints().Capacity(), 128);
    EXPECT_GE(fix.Clusters().Capacity(), 16);
    ExpectNear(fix.HandEstimate(L), Vector3D<float>(), 0);
    ExpectNear(fix.HandEstimate(R), Vector3D<float>(), 0);
}

}  // namespace hand_fix_test
