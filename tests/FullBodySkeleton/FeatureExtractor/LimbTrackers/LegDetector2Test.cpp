// The foot-gap leg detector at 80 x 60: its gap search along the foot
// line, segment and leg validation, duplicate feet, and whole runs on
// painted people (legs apart, legs cut off by the image, one narrow foot,
// too few points).

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "PaintedPerson.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegDetector2.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "NACommon/Edges/EdgesOld.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "TempDir.h"
#include "XnAdapter/XnNodes.h"

namespace {

using skeleton_test::PaintedLevel;
using skeleton_test::StandingPerson;

class OpenLegDetector2 : public LegDetector2 {
public:
    using LegDetector2::ComputeLeg;
};

// Points along x in Q8 from millimetres.
Array<Vector3D<int> > AlongX(const std::vector<int>& mm) {
    Array<Vector3D<int> > points;
    for (int x : mm) {
        points.Push(Vector3D<int>(x * 256, 0, 0));
    }
    return points;
}

TEST(LegDetector2GapTest, TheLongestRunOfEmptyCellsIsTheGap) {
    // Unit x at shift 10 through the origin: parameters are x in Q4.
    Line3DFP line;
    line.SetShift(LegDetector2::DIR_FP_FACTOR);
    line.m_origin = Vector3D<int>(0, 0, 0);
    line.m_direction = Vector3D<int>(1024, 0, 0);
    struct Case {
        const char* name;
        std::vector<int> mm;
        bool found;
        int center;
    };
    // Points 0 and 200 mm: 7 cells of 32 mm from -12 mm (Q4 -192).
    const Case cases[] = {
        {"no point", {}, false, 0},
        {"one point: no cell", {40}, false, 0},
        {"within one cell", {0, 31}, false, 0},
        {"neighbouring cells", {0, 16, 32, 48, 64}, false, 0},
        {"one gap", {0, 3, 200, 190}, true, -192 + 256 * (1 + 6)},
        {"the longer of two gaps", {0, 100, 200}, true, -192 + 256 * (1 + 4)},
        {"ties: the first", {0, 80, 200}, true, -192 + 256 * (1 + 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LegDetector2 detector;
        Array<int> parameters;
        Box1D<int> range;
        int center = -1;
        EXPECT_EQ(c.found, detector.FindLongestGap(line, AlongX(c.mm), parameters, range, center));
        ASSERT_EQ(static_cast<int>(c.mm.size()), parameters.Size());
        for (size_t i = 0; i < c.mm.size(); ++i) {
            EXPECT_EQ(c.mm[i] * 16, parameters[static_cast<int>(i)]);
        }
        if (c.found) {
            EXPECT_EQ(c.center, center);
            EXPECT_EQ(0, range.min);
            EXPECT_EQ(3200, range.max);
        }
    }
}

// The standing person on an 80 x 60 level, painted by the test's choice.
class LegDetector2Test : public ::testing::Test {
protected:
    static constexpr int kWidth = 80;
    static constexpr int kHeight = 60;
    static constexpr float kDepth = StandingPerson::kDepth;

    LegDetector2Test() : m_level(kWidth, kHeight), m_user(m_body, m_motion, 1) {
        m_converter = std::make_unique<WorldPointConverter<float>>(m_node, kWidth, kHeight);
        m_level.Container().resolution = QQQVGA;
        m_level.Container().converter = m_converter.get();
        StandingPerson::Place(m_body, m_pose);
        m_body.lowerLegRadius = 60.0f;
        m_user.com = Vector3D<float>(0, 0, kDepth);
    }

    // Paints the user where inside(X, Y) holds at the person's depth, the
    // rest background, and sets the user's box; then describes the level.
    void Paint(const std::function<bool(float, float)>& inside) {
        m_user.boundsPix[QQQVGA] = StandingPerson::Paint(m_level, *m_converter, inside);
        m_levels.levels[QQQVGA] = m_level.Container();
    }
    static bool Torso(float X, float Y) { return StandingPerson::Torso(X, Y); }
    bool Run() {
        return m_detector.Run(m_levels, m_edges, m_user, m_pose, m_candidates, nullptr, nullptr);
    }

    xn::DepthGenerator m_node;
    std::unique_ptr<WorldPointConverter<float>> m_converter;
    PaintedLevel m_level;
    MultiResDepthMapContainer m_levels;
    BodyParameters m_body;
    MotionModel m_motion;
    UserInfo m_user;
    Pose m_pose;
    OpenLegDetector2 m_detector;
    EdgesOld m_edges{QQQVGA};
    Array<LegCandidateInfo> m_candidates[2];
};

TEST_F(LegDetector2Test, LegsApartGiveOneLegToEachOwnFoot) {
    Paint(StandingPerson::Whole);
    ASSERT_TRUE(Run());
    EXPECT_EQ(2, m_detector.Bin().legCount);
    for (Side side : {L, R}) {
        SCOPED_TRACE(ToString(side));
        ASSERT_EQ(1, m_candidates[side].Size());
        const LegCandidateInfo& c = m_candidates[side][0];
        EXPECT_TRUE(c.valid);
        EXPECT_EQ(side, c.side);
        EXPECT_EQ(LegDetector2::kOwnFootSource, c.source);
        EXPECT_EQ(1.0f, c.middleConfidence);
        EXPECT_EQ(1.0f, c.endConfidence);
        EXPECT_EQ(m_pose.hip[side], c.hip);
        EXPECT_NEAR(side == L ? -150.0f : 150.0f, c.foot.x, 40.0f);
        EXPECT_NEAR(-780.0f, c.foot.y, 50.0f);
        EXPECT_NEAR(kDepth, c.foot.z, 1.0f);
        EXPECT_LT(std::fabs((c.knee - c.hip).MagnitudeSquared() - (c.foot - c.knee).MagnitudeSquared()), 1.0f);
        EXPECT_EQ(-1, c.partnerIndex);
        EXPECT_FALSE(c.paired);
    }
    // A second run on the same arrays finds only duplicates.
    ASSERT_TRUE(Run());
    EXPECT_EQ(1, m_candidates[L].Size());
    EXPECT_EQ(1, m_candidates[R].Size());
    // Kept as invalid, and removed again within the run: the same arrays.
    m_detector.addDuplicatesAsInvalid = true;
    ASSERT_TRUE(Run());
    EXPECT_EQ(1, m_candidates[L].Size());
    EXPECT_EQ(1, m_candidates[R].Size());
}

TEST_F(LegDetector2Test, FacingTheSensorTheLegsArePaired) {
    Paint(StandingPerson::Whole);
    m_detector.forwardFacing = true;
    ASSERT_TRUE(Run());
    // Without the leg tests each side also gets the leg to the other foot.
    ASSERT_EQ(2, m_candidates[L].Size());
    ASSERT_EQ(2, m_candidates[R].Size());
    EXPECT_EQ(LegDetector2::kOwnFootSource, m_candidates[L][0].source);
    EXPECT_EQ(LegDetector2::kOtherFootSource, m_candidates[L][1].source);
    EXPECT_NEAR(150.0f, m_candidates[L][1].foot.x, 40.0f);
    EXPECT_EQ(1, m_candidates[L][1].partnerIndex);
    EXPECT_EQ(1, m_candidates[R][1].partnerIndex);
    EXPECT_TRUE(m_candidates[L][1].paired);
    EXPECT_TRUE(m_candidates[R][1].paired);
    EXPECT_FALSE(m_candidates[L][0].paired);
}

TEST_F(LegDetector2Test, AUserCutOffBelowTheHipsGetsStraightDownLegs) {
    // The image ends less than 150 mm below the hips.
    m_pose.torso.m_origin.y = -650;
    m_pose.hip[L].y = m_pose.hip[R].y = -950;
    Paint([](float X, float Y) { return Y <= -50 && std::fabs(X) <= 200; });
    ASSERT_TRUE(Run());
    for (Side side : {L, R}) {
        SCOPED_TRACE(ToString(side));
        ASSERT_EQ(1, m_candidates[side].Size());
        const LegCandidateInfo& c = m_candidates[side][0];
        EXPECT_EQ(LegDetector2::kStraightDownSource, c.source);
        EXPECT_EQ(0.0f, c.middleConfidence);
        EXPECT_EQ(0.0f, c.endConfidence);
        EXPECT_EQ(m_pose.hip[side] - Vector3D<float>(0, 450, 0), c.knee);
        EXPECT_EQ(m_pose.hip[side] - Vector3D<float>(0, 900, 0), c.foot);
    }
    // Hips nearer than 300 mm fail the leg test.
    for (Side side : {L, R}) {
        m_candidates[side].Clear();
        m_pose.hip[side].z = 299.0f;
    }
    ASSERT_TRUE(Run());
    EXPECT_EQ(0, m_candidates[L].Size());
    EXPECT_EQ(0, m_candidates[R].Size());
}

TEST_F(LegDetector2Test, TwoCloseFeetAreTwoOnlyWithTheBackgroundBetweenThem) {
    // The legs side by side, then one pixel column of background between
    // the shins: the feet about 70 mm apart, closer than MinSeparation.
    Paint([](float X, float Y) { return Torso(X, Y) || (Y <= 100 && Y >= -800 && std::fabs(X) <= 200); });
    const int column = static_cast<int>(m_converter->ProjectivePt(Vector3D<float>(0, 0, kDepth)).x + 0.5f);
    ASSERT_TRUE(Run());
    EXPECT_EQ(1, m_detector.Bin().legCount);
    m_candidates[L].Clear();
    m_candidates[R].Clear();
    for (int y = 0; y < kHeight; ++y) {
        if (m_level.Label(column, y) == 1 && m_converter->WorldPt(Vector3D<float>(column, y, kDepth)).y < -300) {
            m_level.Label(column, y) = 0;
            m_level.Depth(column, y) = 4000;
        }
    }
    ASSERT_TRUE(Run());
    const LegDetector2::BinInfo& bin = m_detector.Bin();
    EXPECT_LE((bin.upperGapEdge - bin.lowerGapEdge + 8) >> 4, m_detector.minSeparation);
    EXPECT_EQ(2, bin.legCount);
    for (Side side : {L, R}) {
        SCOPED_TRACE(ToString(side));
        ASSERT_LE(1, m_candidates[side].Size());
        EXPECT_EQ(LegDetector2::kOwnFootSource, m_candidates[side][0].source);
        EXPECT_LT(0.0f, (side == L ? -1.0f : 1.0f) * m_candidates[side][0].foot.x);
    }
}

TEST_F(LegDetector2Test, LegsWithoutDefinedJointAnglesAreNotProposed) {
    // A lower leg of half a millimetre: every knee lies within 1 mm of its
    // foot, so no leg has joint angles, none is found and none is paired.
    Paint(StandingPerson::Whole);
    m_body.lowerLegLength = 0.5f;
    for (bool facing : {false, true}) {
        SCOPED_TRACE(facing);
        m_detector.forwardFacing = facing;
        m_candidates[L].Clear();
        m_candidates[R].Clear();
        ASSERT_TRUE(Run());
        EXPECT_EQ(2, m_detector.Bin().legCount);
        EXPECT_EQ(0, m_candidates[L].Size());
        EXPECT_EQ(0, m_candidates[R].Size());
    }
    // Straight-down legs likewise.
    m_detector.forwardFacing = false;
    m_pose.torso.m_origin.y = -650;
    m_pose.hip[L].y = m_pose.hip[R].y = -950;
    Paint([](float X, float Y) { return Y <= -50 && std::fabs(X) <= 200; });
    ASSERT_TRUE(Run());
    EXPECT_EQ(0, m_candidates[L].Size());
    EXPECT_EQ(0, m_candidates[R].Size());
}

TEST_F(LegDetector2Test, OneNarrowFootNeedsTheTorsoFacingTheSensor) {
    // Both legs down the middle, one foot region 3 pixels (about 100 mm) wide.
    Paint([](float X, float Y) { return Torso(X, Y) || (Y <= 100 && Y >= -800 && std::fabs(X) <= 50); });
    m_body.lowerLegRadius = 150.0f;
    EXPECT_FALSE(Run());
    EXPECT_EQ(1, m_detector.Bin().legCount);
    EXPECT_EQ(0, m_candidates[L].Size());
    m_body.lowerLegRadius = 10.0f;
    m_detector.forwardFacing = true;
    EXPECT_TRUE(Run());
    EXPECT_LT(0, m_candidates[L].Size());
}

TEST_F(LegDetector2Test, NoUserDepthOrTooFewPointsGiveNothing) {
    Paint([](float X, float Y) { return Torso(X, Y) || (Y <= 100 && Y >= -800 && std::fabs(X) <= 15); });
    // A one-pixel column; the user's depth taken as 5 m makes the lowest
    // 150 mm three rows: three points.
    m_user.com.z = 5000.0f;
    EXPECT_FALSE(Run());
    EXPECT_LE(m_detector.Bin().points.Size(), 3);
    m_user.com.z = 0.0f;
    EXPECT_FALSE(Run());
    m_user.com.z = kDepth;
    // No pixels at the level (an empty box): no rows, not straight-down legs.
    m_user.boundsPix[QQQVGA] = Box2D<int>();
    EXPECT_FALSE(Run());
    EXPECT_EQ(0, m_candidates[L].Size());
    EXPECT_EQ(0, m_candidates[R].Size());
}

TEST_F(LegDetector2Test, SegmentsNeedTheDepthUnderThem) {
    Paint([](float, float) { return true; });
    // Samples at 0, 1/4, 1/2, 3/4 and 1 of a horizontal segment at y = 0.
    const auto q8 = [](float x, float y, float z) {
        return Vector3D<int>(static_cast<int>(x * 256), static_cast<int>(y * 256), static_cast<int>(z * 256));
    };
    const Vector3D<int> a = q8(-400, 0, kDepth);
    const Vector3D<int> b = q8(400, 0, kDepth);
    EXPECT_TRUE(m_detector.ValidateSegment(m_level.Container(), a, b));
    const float k = m_converter->m_fPixelSizeFactor;
    const auto holeAt = [&](float X) {
        const int x = static_cast<int>(m_converter->m_fCenterX + X / (k * kDepth));
        m_level.Depth(x, static_cast<int>(m_converter->m_fCenterY)) = 0;
    };
    holeAt(-400);
    EXPECT_TRUE(m_detector.ValidateSegment(m_level.Container(), a, b));
    holeAt(0);
    EXPECT_FALSE(m_detector.ValidateSegment(m_level.Container(), a, b));
    Paint([](float, float) { return true; });
    // 50 mm in front of the surface is supported, 51 mm is not.
    EXPECT_TRUE(m_detector.ValidateSegment(m_level.Container(), q8(-400, 0, 2450), q8(400, 0, 2450)));
    EXPECT_FALSE(m_detector.ValidateSegment(m_level.Container(), q8(-400, 0, 2449), q8(400, 0, 2449)));
    // Samples off the image are skipped.
    EXPECT_TRUE(m_detector.ValidateSegment(m_level.Container(), q8(0, 0, kDepth), q8(9000, 0, kDepth)));
}

TEST(LegDetector2DuplicateTest, FeetWithin150mmAreTheSame) {
    Array<LegCandidateInfo> candidates;
    EXPECT_FALSE(LegDetector2::IsDuplicateFoot(Vector3D<float>(0, 0, 2000), candidates));
    LegCandidateInfo c;
    c.foot = Vector3D<float>(0, 0, 2000);
    candidates.Push(c);
    EXPECT_TRUE(LegDetector2::IsDuplicateFoot(Vector3D<float>(149.9f, 0, 2000), candidates));
    EXPECT_TRUE(LegDetector2::IsDuplicateFoot(Vector3D<float>(90, 0, 2119.9f), candidates));
    EXPECT_FALSE(LegDetector2::IsDuplicateFoot(Vector3D<float>(150, 0, 2000), candidates));
    EXPECT_FALSE(LegDetector2::IsDuplicateFoot(Vector3D<float>(0, -90, 2120), candidates));
}

TEST_F(LegDetector2Test, AShortLegIsExtendedOnlyOverTheUser) {
    Paint([](float X, float Y) { return Torso(X, Y) || (Y <= 100 && Y >= -800 && std::fabs(X) <= 200); });
    Vector3D<float> hip, knee, foot;
    bool duplicate = true;
    // A foot 500 mm below the hip grows over the leg's pixels to the full
    // 900 mm (the last position still on the user).
    ASSERT_TRUE(m_detector.ComputeLeg(m_level.Container(), m_user, m_pose, m_candidates[L],
                                      Vector3D<float>(-150, -400, kDepth), L, hip, knee, foot, duplicate));
    EXPECT_FALSE(duplicate);
    EXPECT_NEAR(-800.0f, foot.y, 1.0f);
    EXPECT_NEAR(-350.0f, knee.y, 1.0f);
    // Each position of the walk is taken in whole millimetres, a foot
    // walked off the image as well.
    const auto whole = [](const Vector3D<float>& p) {
        return p.x == std::floor(p.x) && p.y == std::floor(p.y) && p.z == std::floor(p.z);
    };
    ASSERT_TRUE(m_detector.ComputeLeg(m_level.Container(), m_user, m_pose, m_candidates[L],
                                      Vector3D<float>(-137.3f, -400.6f, kDepth + 0.4f), L, hip, knee, foot,
                                      duplicate));
    EXPECT_TRUE(whole(foot)) << foot.x << " " << foot.y << " " << foot.z;
    EXPECT_NEAR(-800.0f, foot.y, 40.0f);
    Paint([](float X, float Y) { return Torso(X, Y) || (Y <= 100 && std::fabs(X) <= 200); });
    m_pose.hip[L].y = -600.0f;
    ASSERT_TRUE(m_detector.ComputeLeg(m_level.Container(), m_user, m_pose, m_candidates[L],
                                      Vector3D<float>(-137.3f, -1150.6f, kDepth + 0.4f), L, hip, knee, foot,
                                      duplicate));
    EXPECT_TRUE(whole(foot)) << foot.x << " " << foot.y << " " << foot.z;
    EXPECT_NEAR(-1500.0f, foot.y, 10.0f);
    m_pose.hip[L].y = 100.0f;
    // Without the user under it the foot stays where it was: too short.
    Paint([](float X, float Y) { return Torso(X, Y) || (Y <= 100 && Y >= -420 && std::fabs(X) <= 200); });
    EXPECT_FALSE(m_detector.ComputeLeg(m_level.Container(), m_user, m_pose, m_candidates[L],
                                       Vector3D<float>(-150, -400, kDepth), L, hip, knee, foot, duplicate));
}

TEST(LegDetector2SettingsTest, TheSectionIsReadOverTheDefaults) {
    vela_test::TempDir dir;
    const std::string path = dir.File("FeatureExtraction.ini");
    std::ofstream(path) << "[LegDetector2]\nMinSeparation=70\nAddDuplicatesAsInvalid=1\n";
    LegDetector2 detector;
    EXPECT_EQ(100, detector.minSeparation);
    EXPECT_FALSE(detector.addDuplicatesAsInvalid);
    EXPECT_FALSE(detector.forwardFacing);
    detector.ReadParameters(path, false);
    EXPECT_EQ(70, detector.minSeparation);
    EXPECT_TRUE(detector.addDuplicatesAsInvalid);
    detector.ReadParameters(dir.File("missing.ini"), false);
    EXPECT_EQ(100, detector.minSeparation);
    EXPECT_FALSE(detector.addDuplicatesAsInvalid);
}

}  // namespace
