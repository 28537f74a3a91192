/*
 * Tests the pose scoring code against hand-worked numbers: point-to-pose distances, the depth-map
 * penalty of one limb segment, the image likelihood over a pose's limbs, the quick score built
 * from a torso fitting's point pairs, and the reading and checking of the [PoseScoring] settings.
 * The fixture gives the body fixed head, arm and leg sizes and a tiny torso distance field, then
 * builds a PoseScoring over that body with no torso fitting. Each test changes only the parts of
 * the pose or body its case needs. The settings tests write ini files into a temporary directory
 * and check the kept values, the derived factors, the divisors and the warnings.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseGeometry.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseScoring.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "ScoringFixtures.h"
#include "TempDir.h"

namespace pose_scoring_test {

using scoring_test::FlatLevel;

// A torso field of 4 x 4 x 4 cells of 30, 30 and 25 mm around the torso
// frame's origin, every cell outside (1) but cell (1, 1, 1) at -150.
void SetSmallTorsoField(BodyParameters& body) {
    const Grid3D<float> grid(4, 4, 4, Box3D<float>(Vector3D<float>(-60, -60, -50), Vector3D<float>(60, 60, 50)));
    ImplicitSurface& surface = body.torsoModel.implicitSurface;
    // The field is initialised from the grid first, so the loops below write into cells of that
    // grid.
    surface.Initialize(grid);
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            for (int z = 0; z < 4; ++z) {
                surface.SetSignedDistance(x, y, z, 1);
            }
        }
    }
    // Cell (1, 1, 1) spans -30..0, -30..0 and -25..0 mm, so its centre is near (-15, -15, -13) and
    // its lower corner is (-30, -30, -25); these are the points BodyDistances probes.
    surface.SetSignedDistance(1, 1, 1, -150);
}

// A pose with no valid part: distances to it come back as INT_MAX, and limbs taken from it add
// nothing to a segment's penalty.
Pose Nothing() {
    Pose pose;
    pose.SetFPFromDouble();
    return pose;
}

class PoseScoringTest : public ::testing::Test {
protected:
    // body is declared before scoring, so it is built before scoring is constructed from it. The
    // sizes are set afterwards, and UpdateSquares follows every size change here and in the tests.
    PoseScoringTest() : scoring(body, nullptr) {
        body.headHeight = 200;
        body.upperArmRadius = body.lowerArmRadius = 50;
        body.upperLegRadius = body.lowerLegRadius = 70;
        body.UpdateSquares();
        SetSmallTorsoField(body);
    }

    // A segment whose ten samples are all the same point.
    static Segment3DFP Point(const Vector3D<int>& p) { return Segment3DFP(p, p); }

    BodyParameters body;
    PoseScoring scoring;
    PoseScoring::Info info;
};

TEST_F(PoseScoringTest, BodyDistances) {
    Pose torsoOnly;
    // With the torso frame at z 2000 and no rotation, world point (-15, -15, 1987) is (-15, -15,
    // -13) in the torso frame, the centre of the deep cell.
    torsoOnly.SetTorso(Frame3D<float>(Vector3D<float>(0, 0, 2000), Matrix3X3<float>::Identity()), 1.0f);
    Pose headOnly = Nothing();
    headOnly.headValid = true;
    headOnly.headFP = Vector3D<int>(0, 450, 2000);
    struct Case {
        const char* name;
        const Pose* pose;
        Vector3D<int> point;
        int expected;
    };
    // Head cases use a radius of 100, half of headHeight 200. The distance is the squared centre
    // distance less 100^2, floored at 0: 110 mm out gives 12100 - 10000 = 2100, and on or inside
    // the sphere gives 0.
    const Case cases[] = {
        // The centre of the cell at -150 (-15, -15, -13 in the torso
        // frame): the squared signed distance, never negative.
        {"deep inside the torso", &torsoOnly, Vector3D<int>(-15, -15, 1987), 22500},
        // 10 mm from the cell centre: -150 + 10.
        {"near the deep cell", &torsoOnly, Vector3D<int>(-5, -15, 1987), 19600},
        {"on the head sphere", &headOnly, Vector3D<int>(100, 450, 2000), 0},
        {"inside the head", &headOnly, Vector3D<int>(0, 450, 2000), 0},
        {"beside the head", &headOnly, Vector3D<int>(0, 560, 2000), 12100 - 10000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, PoseGeometry::GetDistanceSquared_FP(*c.pose, body, c.point)) << c.name;
    }
    // The float form measures to the cell's lower corner (-30, -30, -25).
    EXPECT_FLOAT_EQ(std::pow(std::sqrt(15.f * 15 + 15 * 15 + 12 * 12) - 150, 2),
                    PoseGeometry::GetTorsoDistanceSquared(torsoOnly, body, Vector3D<float>(-15, -15, 1987)));
    // With no valid part there is nothing to measure to, so the result is the largest int.
    EXPECT_EQ(INT_MAX, PoseGeometry::GetDistanceSquared_FP(Nothing(), body, Vector3D<int>(0, 0, 0)));
}

TEST_F(PoseScoringTest, PointSampleDistances) {
    Pose headOnly = Nothing();
    headOnly.headValid = true;
    // A head of height 0 makes the head a point, so a sample's distance is its plain squared
    // distance to the head centre.
    body.headHeight = 0;
    body.UpdateSquares();
    Array<Vector3D<int>> points;
    // An empty point list yields 0 and marks info.pointDistance as -1.
    EXPECT_EQ(0, scoring.GetDistanceSquared_IntFP(headOnly, points, info));
    EXPECT_EQ(-1, info.pointDistance);
    points.Push(Vector3D<int>(1, 0, 0));
    points.Push(Vector3D<int>(1, 1, 0));
    // The squares 1 and 2 give 2: the mean of 1.5 does not come back as 1.
    EXPECT_EQ(2, scoring.GetDistanceSquared_IntFP(headOnly, points, info));
    // Without any valid part each point is the largest int: the mean is too.
    Array<Vector3D<int>> many;
    for (int i = 0; i < 10000; ++i) {
        many.Push(Vector3D<int>(i, 0, 2000));
    }
    // Ten thousand INT_MAX values are more than a 32-bit int sum could hold, yet the mean must
    // stay INT_MAX.
    EXPECT_EQ(INT_MAX, scoring.GetDistanceSquared_IntFP(Nothing(), many, info));
    // A valid torso 5 m away: about 2.5e7 per point over 10000 points.
    Pose farTorso;
    farTorso.SetTorso(Frame3D<float>(Vector3D<float>(0, 0, 7000), Matrix3X3<float>::Identity()), 1.0f);
    const int one = PoseGeometry::GetDistanceSquared_FP(farTorso, body, many[0]);
    // The assertion guards the premise: each point costs over 2e7, so the 10000 points sum to
    // about 2.5e11 and the mean must still come back near 2.5e7.
    ASSERT_GT(one, 20000000);
    const int mean = scoring.GetDistanceSquared_IntFP(farTorso, many, info);
    EXPECT_GT(mean, 20000000);
}

TEST_F(PoseScoringTest, SegmentFits) {
    FlatLevel level(2030, 2030);
    const WorldPointConverter<float>& converter = *level.converter;
    const Vector3D<int> centre(0, 0, 2000);
    // The observed point in front of a sample at 2500 mm.
    const Vector3D<int> pixel = converter.ProjectivePtUnboundedInt(Vector3D<int>(0, 0, 2500));
    const Vector3D<int> occluder = converter.WorldPtInt(pixel.x, pixel.y, 2030);
    Pose ownOccluder = Nothing();
    ownOccluder.headValid = true;
    // ownOccluder's head sits 30 mm behind that observed point, so the pose itself is next to what
    // hides the sample; farHead's only part lies 5 m to the side.
    ownOccluder.headFP = occluder + Vector3D<int>(0, 0, 30);
    body.headHeight = 0;
    body.UpdateSquares();
    Pose farHead = Nothing();
    farHead.headValid = true;
    farHead.headFP = Vector3D<int>(5000, 0, 2000);
    struct Case {
        const char* name;
        Segment3DFP segment;
        const Pose* pose;
        bool countMissing;
        int penalty;
        int count;
    };
    const Pose none = Nothing();
    // Each case gives ten samples. A sample 30 mm from the surface costs 30^2 / 50 = 18. A sample
    // off the map costs 500 when missing samples are counted, and adds neither cost nor count when
    // they are skipped.
    const Case cases[] = {
        {"30 mm in front of the surface", Segment3DFP(centre, centre + Vector3D<int>(100, 0, 0)), &none, true, 180,
         10},
        {"on the surface", Point(Vector3D<int>(0, 0, 2030)), &none, false, 0, 10},
        // Samples 5 to 9 round up to the far end: 5 x 30^2 / 50 + 5 x
        // 29^2 / 50 (truncating would give 9 x 18 + 16 = 178).
        {"samples rounded to the millimetre", Segment3DFP(centre, centre + Vector3D<int>(0, 0, 1)), &none, true,
         170, 10},
        {"samples rounded to the millimetre, backwards", Segment3DFP(centre + Vector3D<int>(0, 0, 1), centre), &none,
         true, 170, 10},
        {"outside the map, counted", Point(Vector3D<int>(90000, 0, 2000)), &none, true, 5000, 10},
        {"outside the map, skipped", Point(Vector3D<int>(90000, 0, 2000)), &none, false, 0, 0},
        // Behind the sensor: pixel (0, 0), model depth 0: 2030^2 / 50.
        {"behind the sensor", Point(Vector3D<int>(0, 0, -10)), &none, false, 10 * (2030 * 2030 / 50), 10},
        {"occluded by the pose itself", Point(Vector3D<int>(0, 0, 2500)), &ownOccluder, true, 300, 10},
        {"occluded by something else", Point(Vector3D<int>(0, 0, 2500)), &farHead, true, 4700, 10},
    };
    for (const Case& c : cases) {
        // count is reset before each call, so it holds only the samples used by that case.
        int count = 0;
        EXPECT_EQ(c.penalty, scoring.SegmentFitProbability(level.container, *c.pose, c.segment, c.countMissing,
                                                           LUArm, info, count))
            << c.name;
        EXPECT_EQ(c.count, count) << c.name;
    }
    // Samples without depth cost 500 whatever count-missing says.
    FlatLevel holes(0, 0);
    int count = 0;
    // A depth of 0 everywhere: ten samples at 500 each give 5000, with all ten counted even though
    // countMissing is false.
    EXPECT_EQ(5000, scoring.SegmentFitProbability(holes.container, none, Point(centre), false, LUArm, info, count));
    EXPECT_EQ(10, count);
    // A level without its maps has no pixel.
    DepthMapContainer empty;
    count = 0;
    // With no maps every sample has no pixel and costs 500, as off the map.
    EXPECT_EQ(5000, scoring.SegmentFitProbability(empty, none, Point(centre), true, LUArm, info, count));
}

TEST_F(PoseScoringTest, ImageLikelihoodReadsTheChosenMap) {
    // Depth map 30 mm behind the pose, the dilated map 60 mm behind it.
    FlatLevel level(2030, 2060);
    Pose flat = scoring_test::FullPose();
    for (Side side : {L, R}) {
        flat.hand[side].z = 2000;
    }
    scoring_test::Refresh(flat);
    // 60^2 / 50 per sample on the dilated map, 18 on the depth map.
    EXPECT_EQ(72, scoring.ImageLikelihood(level.container, flat, info));
    EXPECT_EQ(72.0f, info.imageLikelihood);
    // The switch stays off for the rest of this test, so the later cases read the depth map.
    scoring.useDilatedMapForImageLikelihood = false;
    EXPECT_EQ(18, scoring.ImageLikelihood(level.container, flat, info));
    // No valid limb, or no confidence: 0.
    Pose limbless = flat;
    limbless.armValid[L] = limbless.armValid[R] = limbless.legValid[L] = limbless.legValid[R] = false;
    EXPECT_EQ(0, scoring.ImageLikelihood(level.container, limbless, info));
    Pose unsure = flat;
    // Zeroing every confidence from ELBOW_CONFIDENCE up to SPARE_CONFIDENCE makes the likelihood 0
    // even though the limbs stay valid.
    for (int i = Pose::ELBOW_CONFIDENCE; i < Pose::SPARE_CONFIDENCE; ++i) {
        unsure.confidence[i] = 0;
    }
    EXPECT_EQ(0, scoring.ImageLikelihood(level.container, unsure, info));
    // Legs off the map are skipped, arms off the map counted.
    FlatLevel wall(2030, 2030);
    Pose offMap = flat;
    for (Side side : {L, R}) {
        offMap.knee[side].x = offMap.foot[side].x = 90000;
        offMap.hip[side].x = 90000;
    }
    scoring_test::Refresh(offMap);
    // On a wall at 2030 the arm samples cost 18 each; leg samples placed at x 90000 leave that
    // mean unchanged, so they are skipped rather than charged 500.
    EXPECT_EQ(18, scoring.ImageLikelihood(wall.container, offMap, info));
    scoring.imageLikelihoodIgnoreLegs = true;
    // With the legs ignored only the arm samples remain, and at 30 mm each they still average 18.
    EXPECT_EQ(18, scoring.ImageLikelihood(wall.container, flat, info));
}

// A torso fitting whose pairs the test gives.
class GivenPairs : public TorsoFitting {
public:
    explicit GivenPairs(const BodyParameters& body) : TorsoFitting(body) {}
    // Returns the test's pairs in place of computed correspondences, after checking the step, ICP
    // type and constraint mask that ComputeQuickScore passes in.
    void ComputeCorrespondences(const MultiResDepthMapContainer&, const UserInfo&, const Frame3D<float>&,
                                const Array<DepthMapSampleFP>&, int step, Array<PointCorrespondenceFP>& out,
                                const StateMachine&, const Array2D<bool>&, const Box2D<int>&, ICPType type, bool,
                                int constraintMask) const override {
        EXPECT_EQ(1, step);
        EXPECT_EQ(ICPType::INVALID, type);
        EXPECT_EQ(-1, constraintMask);
        // The output list must be empty on entry; this is what makes the repeated call at the end
        // of QuickScoreFromTheTorsoFittingsPairs give the same score.
        EXPECT_EQ(0, out.Size());
        for (const PointCorrespondenceFP& pair : pairs) {
            out.Push(pair);
        }
    }
    std::vector<PointCorrespondenceFP> pairs;
};

TEST_F(PoseScoringTest, QuickScoreFromTheTorsoFittingsPairs) {
    MultiResDepthMapContainer levels;
    MotionModel motion;
    UserInfo user(body, motion, 1);
    StateMachine state;
    Array2D<bool> mask;
    const Box2D<int> box(0, 0, 10, 10);
    const Pose pose = scoring_test::FullPose();
    float mean = -1;
    // Without a fitting, and with the pairing that yields none: 0.
    EXPECT_EQ(0.0f, scoring.ComputeQuickScore(levels, user, pose, state, mask, box, mean));
    TorsoFitting plain(body);
    PoseScoring withPlain(body, &plain);
    EXPECT_EQ(0.0f, withPlain.ComputeQuickScore(levels, user, pose, state, mask, box, mean));
    EXPECT_EQ(0.0f, mean);

    GivenPairs given(body);
    PoseScoring withPairs(body, &given);
    torso_fitting::PointCorrespondenceFP pair;
    pair.weight = 32;
    pair.dataPoint = Vector3D<int>(0, 0, 0);
    pair.modelPoint = Vector3D<int>(10, 0, 0);
    // Pairs are weight 32 at squared distance 10^2 = 100, twice, and weight 16 at 30^2 + 40^2 =
    // 2500.
    given.pairs = {pair, pair};
    pair.weight = 16;
    pair.modelPoint = Vector3D<int>(0, 30, 40);
    given.pairs.push_back(pair);
    // (32 x 100 + 32 x 100 + 16 x 2500) / 3.
    const float d = (3200.0f + 3200.0f + 40000.0f) / 3.0f;
    Array<torso_fitting::PointCorrespondenceFP> all;
    for (const torso_fitting::PointCorrespondenceFP& p : given.pairs) {
        all.Push(p);
    }
    // ComputeDistance gives the weighted sum 3200 + 3200 + 40000 = 46400; the quick score's mean
    // then divides it by the three pairs.
    EXPECT_FLOAT_EQ(46400.0f, given.ComputeDistance(all));
    const float score = withPairs.ComputeQuickScore(levels, user, pose, state, mask, box, mean);
    EXPECT_FLOAT_EQ(d, mean);
    // The score is a Gaussian of the mean with the default torso fitting deviation of 2000:
    // exp(-d^2 / (2 x 2000^2)).
    EXPECT_FLOAT_EQ(std::exp(-(d * d) / (2.0f * 2000.0f * 2000.0f)), score);
    // The pairs are replaced, not added to, on the next call.
    EXPECT_FLOAT_EQ(score, withPairs.ComputeQuickScore(levels, user, pose, state, mask, box, mean));
}

TEST(PoseScoringSettingsTest, DefaultsFactorsAndDivisors) {
    vela_test::TempDir dir;
    const std::string empty = dir.File("empty.ini");
    vela_test::WriteWholeFile(empty, "[PoseScoring]\n");
    BodyParameters body;
    PoseScoring scoring(body, nullptr);
    // Setting 1 before the read shows that a key missing from the file resets the value to its
    // default instead of keeping it.
    scoring.torsoMovementStdDev = 1;
    scoring.ReadParameters(empty, false);
    EXPECT_EQ(2000.0f, scoring.torsoFittingDistanceStdDev);
    EXPECT_EQ(30.0f, scoring.torsoMovementStdDev);
    EXPECT_EQ(120.0f, scoring.headMovementStdDev);
    EXPECT_EQ(150.0f, scoring.handMovementStdDev);
    EXPECT_EQ(200.0f, scoring.elbowMovementStdDev);
    EXPECT_EQ(300.0f, scoring.footMovementStdDev);
    EXPECT_EQ(300.0f, scoring.kneeMovementStdDev);
    EXPECT_EQ(100.0f, scoring.handOverlapStdDev);
    EXPECT_EQ(50.0f, scoring.depthSampleAvgDistanceStdDev);
    EXPECT_EQ(50.0f, scoring.modelSampleAvgDistanceStdDev);
    EXPECT_TRUE(scoring.useDilatedMapForImageLikelihood);
    EXPECT_EQ(0.0f, scoring.poseTransitionMinProbability);
    EXPECT_FALSE(scoring.poseTransitionIgnoreLegs);
    EXPECT_FALSE(scoring.imageLikelihoodIgnoreLegs);
    // Each movement factor is -1 / (2 sigma^2): torso 30 gives 1800, head 120 gives 28800, hand
    // 150 gives 45000, elbow 200 gives 80000, foot and knee 300 give 180000, and overlap 100 gives
    // 20000.
    EXPECT_EQ(-1.0f / 1800.0f, scoring.torsoMovementFactor);
    EXPECT_EQ(-1.0f / 28800.0f, scoring.headMovementFactor);
    EXPECT_EQ(-1.0f / 45000.0f, scoring.handMovementFactor);
    EXPECT_EQ(-1.0f / 80000.0f, scoring.elbowMovementFactor);
    EXPECT_EQ(-1.0f / 180000.0f, scoring.footMovementFactor);
    EXPECT_EQ(-1.0f / 180000.0f, scoring.kneeMovementFactor);
    EXPECT_EQ(-1.0f / 20000.0f, scoring.handOverlapFactor);
    const PoseScoring::Divisors d = scoring.ComputeDivisors();
    EXPECT_EQ(1800, d.torso);
    EXPECT_EQ(28800, d.head);
    EXPECT_EQ(45000, d.hand);
    EXPECT_EQ(80000, d.elbow);
    EXPECT_EQ(180000, d.foot);
    // Foot and knee are divided by an eighth of their divisor: 180000 / 8 = 22500.
    EXPECT_EQ(22500, d.foot / 8);
    EXPECT_EQ(22500, d.knee / 8);
    EXPECT_EQ(8180000, d.overlap);

    const std::string keyed = dir.File("keyed.ini");
    vela_test::WriteWholeFile(keyed,
                              "[PoseScoring]\nTorsoMovementStdDev=10\nHandOverlapStdDev=0\n"
                              "UseDilatedMapForImageLikelihood=0\nPoseTransitionIgnoreLegs=1\n"
                              "ImageLikelihoodIgnoreLegs=1\nPoseTransitionMinProbability=-5\n");
    scoring.ReadParameters(keyed, false);
    EXPECT_EQ(10.0f, scoring.torsoMovementStdDev);
    // A torso deviation of 10 gives a divisor of 2 x 10^2 = 200.
    EXPECT_EQ(200, scoring.ComputeDivisors().torso);
    // An overlap deviation of 0 is accepted and kept, unlike 0 for the movement deviations.
    EXPECT_EQ(0.0f, scoring.handOverlapStdDev);
    EXPECT_FALSE(scoring.useDilatedMapForImageLikelihood);
    EXPECT_TRUE(scoring.poseTransitionIgnoreLegs);
    EXPECT_TRUE(scoring.imageLikelihoodIgnoreLegs);
    EXPECT_EQ(-5.0f, scoring.poseTransitionMinProbability);
}

TEST(PoseScoringSettingsTest, RefusedDeviationsKeepTheirValueWithAWarning) {
    struct Case {
        const char* line;
        float PoseScoring::*member;
        float kept;
    };
    const Case cases[] = {
        {"TorsoMovementStdDev=0", &PoseScoring::torsoMovementStdDev, 30},
        {"TorsoMovementStdDev=0.5", &PoseScoring::torsoMovementStdDev, 30},
        {"HeadMovementStdDev=nan", &PoseScoring::headMovementStdDev, 120},
        {"HandMovementStdDev=inf", &PoseScoring::handMovementStdDev, 150},
        {"ElbowMovementStdDev=-inf", &PoseScoring::elbowMovementStdDev, 200},
        // Foot and knee divide by an eighth of 2 sigma^2.
        {"FootMovementStdDev=1.9", &PoseScoring::footMovementStdDev, 300},
        {"KneeMovementStdDev=1", &PoseScoring::kneeMovementStdDev, 300},
        {"KneeMovementStdDev=1e30", &PoseScoring::kneeMovementStdDev, 300},
        {"HandOverlapStdDev=nan", &PoseScoring::handOverlapStdDev, 100},
        // The torso score and the model term divide by the square: 0 (or
        // a square that is 0 in float) would make them NaN or infinite.
        {"TorsoFittingDistanceStdDev=0", &PoseScoring::torsoFittingDistanceStdDev, 2000},
        {"TorsoFittingDistanceStdDev=1e-30", &PoseScoring::torsoFittingDistanceStdDev, 2000},
        {"TorsoFittingDistanceStdDev=-0.5", &PoseScoring::torsoFittingDistanceStdDev, 2000},
        {"ModelSampleAvgDistanceStdDev=0", &PoseScoring::modelSampleAvgDistanceStdDev, 50},
        {"ModelSampleAvgDistanceStdDev=1e-30", &PoseScoring::modelSampleAvgDistanceStdDev, 50},
        {"ModelSampleAvgDistanceStdDev=-5e-11", &PoseScoring::modelSampleAvgDistanceStdDev, 50},
        {"DepthSampleAvgDistanceStdDev=0", &PoseScoring::depthSampleAvgDistanceStdDev, 50},
        {"DepthSampleAvgDistanceStdDev=40000", &PoseScoring::depthSampleAvgDistanceStdDev, 50},
    };
    vela_test::TempDir dir;
    int files = 0;
    BodyParameters body;
    // Each case writes its own file and builds a fresh PoseScoring, so a refused value can only
    // fall back to the default. The capture is created before the read so that the one expected
    // warning is recorded; it must begin with the file path, the section and the key.
    for (const Case& c : cases) {
        const std::string path = dir.File("refused" + std::to_string(files++) + ".ini");
        vela_test::WriteWholeFile(path, std::string("[PoseScoring]\n") + c.line + "\n");
        PoseScoring scoring(body, nullptr);
        scoring_test::WarningCapture warnings;
        ASSERT_TRUE(warnings.registered);
        scoring.ReadParameters(path, false);
        EXPECT_EQ(c.kept, scoring.*c.member) << c.line;
        EXPECT_EQ(1u, warnings.Count()) << c.line;
        const std::string line = c.line;
        const std::string key = line.substr(0, line.find('='));
        EXPECT_EQ(0u, warnings.Last().find(path + ": [PoseScoring] " + key + "=")) << warnings.Last();
        // The divisors stay usable.
        const PoseScoring::Divisors d = scoring.ComputeDivisors();
        // Torso 0.5 would give 2 x 0.25 = 0.5, which is 0 as an int; foot 1.9 gives 7.22, whose
        // eighth is 0. Knee 1e30 squared overflows a float. Every refused case must still leave
        // every divisor above 0.
        EXPECT_GT(std::min({d.torso, d.head, d.hand, d.elbow, d.foot / 8, d.knee / 8}), 0) << c.line;
    }
    // Accepted: the smallest deviations whose divisors are not 0, and an
    // overlap switched off; deviations squared in float of any size from 1
    // on (the model term's from 1e-10), of either sign.
    const char* accepted[] = {"TorsoMovementStdDev=0.75",     "FootMovementStdDev=2",
                              "HandOverlapStdDev=-1",         "TorsoFittingDistanceStdDev=1",
                              "TorsoFittingDistanceStdDev=1e30", "ModelSampleAvgDistanceStdDev=-1",
                              "ModelSampleAvgDistanceStdDev=100000", "ModelSampleAvgDistanceStdDev=-0.9",
                              "ModelSampleAvgDistanceStdDev=1e-10"};
    // Torso 0.75 gives a divisor of 1.125 and foot 2 gives 8, whose eighth is 1, so both are the
    // smallest accepted; none of these lines may raise a warning.
    for (const char* line : accepted) {
        const std::string path = dir.File("accepted" + std::to_string(files++) + ".ini");
        vela_test::WriteWholeFile(path, std::string("[PoseScoring]\n") + line + "\n");
        PoseScoring scoring(body, nullptr);
        scoring_test::WarningCapture warnings;
        scoring.ReadParameters(path, false);
        EXPECT_EQ(0u, warnings.Count()) << line;
    }
}

}  // namespace pose_scoring_test
