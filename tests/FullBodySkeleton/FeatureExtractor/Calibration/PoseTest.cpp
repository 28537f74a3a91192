#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ConversionHub.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyProportions.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "NACommon/Edges/EdgesOld.h"
#include "SegmentRuns.h"

namespace {

using V = Vector3D<float>;

const float kPoseDepth = 3000.0f;

// A calibration bound to a real hub, with the user's centre at 1 m height
// and 3 m depth, and edge pixels laid into the edge detector's current slot.
struct PoseFixture {
    PoseFixture() : edges(QQVGA), calibration(QQVGA) {
        calibration.Initialize(&hub.Hub(), 1, edges);
        calibration.m_userCentre = Vector3D<int>(0, 1000, static_cast<int>(kPoseDepth));
        edges.m_pixelSlots.GetCurrent().Clear();
    }
    EdgePixel& AddPixel(int column, float y) {
        EdgePixel* p = edges.m_pixelSlots.GetCurrent().Push();
        p->position = Vector3D<int>(column, 10, 0);
        p->smoothedWorld = V(0.0f, y, kPoseDepth);
        return *p;
    }
    int Column(float x) {
        return hub.Hub().m_pWorldPointConverters[QQVGA]->ProjectivePtXInt(static_cast<int>(x),
                                                                          static_cast<int>(kPoseDepth));
    }

    ConversionHub hub;
    EdgesOld edges;
    Calibration calibration;
};

TEST(Shoulders, FromHorizontalUpperArmsOfElbowsAMetreApart) {
    PoseFixture f;
    // The left upper arm is traced from the elbow to the shoulder, the right
    // one from the shoulder to the elbow: both along +x.
    SegmentRun left({V(-500.0f, 1300.0f, kPoseDepth), V(-250.0f, 1300.0f, kPoseDepth)});
    SegmentRun right({V(250.0f, 1300.0f, kPoseDepth), V(500.0f, 1300.0f, kPoseDepth)});
    float width = 0.0f;
    ASSERT_TRUE(f.calibration.EstimateShoulders(V(-500.0f, 1300.0f, kPoseDepth), V(500.0f, 1300.0f, kPoseDepth),
                                                left[0], right[0], width));
    const double k = 0.1835 / 0.17;
    EXPECT_NEAR(1000.0 * k / (2.0 + k), width, 1e-3);
    EXPECT_NEAR(350.5, width, 0.05);

    // Upper arms pointing up make no shoulders: the discriminant is negative.
    SegmentRun up({V(-500.0f, 1300.0f, kPoseDepth), V(-500.0f, 1500.0f, kPoseDepth)});
    SegmentRun up2({V(500.0f, 1300.0f, kPoseDepth), V(500.0f, 1500.0f, kPoseDepth)});
    width = -1.0f;
    EXPECT_FALSE(f.calibration.EstimateShoulders(V(-500.0f, 1300.0f, kPoseDepth), V(500.0f, 1300.0f, kPoseDepth),
                                                 up[0], up2[0], width));
    EXPECT_EQ(-1.0f, width);
}

TEST(Shoulders, FromElbowsAndHeadOfAnUprightSymmetricPose) {
    PoseFixture f;
    // Head straight above the centre and both elbows at its depth: neither
    // rotation moves anything. Relative to the head the elbows are at
    // (-+400, -300, 0).
    const V head(0.0f, 1600.0f, kPoseDepth);
    float width = 0.0f;
    ASSERT_TRUE(f.calibration.EstimateShouldersByElbowsAndHead(V(-400.0f, 1300.0f, kPoseDepth),
                                                               V(400.0f, 1300.0f, kPoseDepth), head, width));
    const double q = (0.125 - 0.17) + 0.17 + 0.06;
    const double a = 0.17 / q;
    const double w = 0.5 * 0.1835 / q;
    const double x = w * w + 1.0 - a * a;
    const double b = w * -400.0 - 300.0;
    const double r = (b + std::sqrt(b * b - (400.0 * 400.0 + 300.0 * 300.0) * x)) / x;
    EXPECT_NEAR(-w * 2.0 * r, width, 0.01);
    // The shoulder lies one upper arm from its elbow.
    const double sx = w * r;
    EXPECT_NEAR(a * std::abs(r), std::hypot(-400.0 - sx, -300.0 - r), 0.01);

    // Elbows level with the head and half a metre behind it leave no
    // solution.
    width = -1.0f;
    EXPECT_FALSE(f.calibration.EstimateShouldersByElbowsAndHead(V(-1.0f, 1600.0f, kPoseDepth + 500.0f),
                                                                V(1.0f, 1600.0f, kPoseDepth + 500.0f), head, width));
    EXPECT_EQ(-1.0f, width);
}

TEST(HeadTop, HighestPixelStrictlyInsideTheWindow) {
    PoseFixture f;
    f.AddPixel(70, 1700.0f);
    f.AddPixel(80, 1750.0f);   // highest inside
    f.AddPixel(90, 1760.0f);   // on the window's right column
    f.AddPixel(75, 1500.0f);   // at the minimum height
    EdgePixel& best = f.edges.m_pixelSlots.GetCurrent()[1];
    EXPECT_TRUE(f.calibration.DetectHead(69.0f, 90.0f, 1500.0f));
    EXPECT_EQ(&best, f.calibration.m_headTop);
    // A closed window answers false but keeps what an earlier call found.
    EXPECT_TRUE(f.calibration.DetectHead(85.0f, 80.0f, 1500.0f) == false);
    EXPECT_EQ(&best, f.calibration.m_headTop);
    f.calibration.m_headTop = nullptr;
    EXPECT_FALSE(f.calibration.DetectHead(70.0f, 75.0f, 1500.0f));
    EXPECT_EQ(nullptr, f.calibration.m_headTop);

    // Touching the top: the first pixel in the window confirms the head.
    f.edges.m_bTouchesTop = true;
    EXPECT_TRUE(f.calibration.DetectHead(60.0f, 100.0f, 1600.0f));
    EXPECT_EQ(nullptr, f.calibration.m_headTop);
    EXPECT_FALSE(f.calibration.DetectHead(60.0f, 100.0f, 1800.0f));
}

// Two forearm candidates with elbows at the given x, tips 400 mm above them.
struct PairFixture : PoseFixture {
    PairFixture(float elbowI, float elbowJ, float tipI, float tipJ) {
        const float elbows[2] = {elbowI, elbowJ};
        const float tips[2] = {tipI, tipJ};
        for (int k = 0; k < 2; ++k) {
            limbs[k].m_length = 400.0f;
            limbs[k].m_thicknessSquared = 6400.0f;
            limbs[k].m_extremeLocation = V(tips[k], 1700.0f, kPoseDepth);
            calibration.m_forearms.Push(&limbs[k]);
            calibration.m_elbows.Push(V(elbows[k], 1300.0f, kPoseDepth));
        }
    }
    Limb limbs[2];
};

TEST(ArmPair, ElbowsOnOppositeSidesWithinAFactorOfTwo) {
    struct Case {
        float elbowI;
        float elbowJ;
        bool pairs;
    };
    const Case cases[] = {
        {-200.0f, 400.0f, true},   {-400.0f, 200.0f, true},  {-199.9f, 400.0f, false},
        {-400.1f, 200.0f, false},  {200.0f, 400.0f, false},  {-300.0f, -300.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elbowI);
        SCOPED_TRACE(c.elbowJ);
        PairFixture f(c.elbowI, c.elbowJ, c.elbowI, c.elbowJ);
        int left = -1;
        int right = -1;
        EXPECT_EQ(c.pairs, f.calibration.PairIsPlausible(0, 1, left, right));
    }

    // Tips at the same x: the second of the pair is the left arm.
    PairFixture same(-300.0f, 300.0f, 0.0f, 0.0f);
    int left = -1;
    int right = -1;
    ASSERT_TRUE(same.calibration.PairIsPlausible(0, 1, left, right));
    EXPECT_EQ(1, left);
    EXPECT_EQ(0, right);
    PairFixture ordered(-300.0f, 300.0f, -1.0f, 0.0f);
    ASSERT_TRUE(ordered.calibration.PairIsPlausible(0, 1, left, right));
    EXPECT_EQ(0, left);
    EXPECT_EQ(1, right);
}

// A pair of arms with elbows as the main path builds them, put straight
// into the frame's history entry, with the head's edge pixel above them.
struct PoseEntry : PoseFixture {
    PoseEntry() {
        for (int side = 0; side < 2; ++side) {
            const float s = side == 0 ? -1.0f : 1.0f;
            limbs[side].m_extremePoint = &tips[side];
            tips[side].m_pixel[0] = Column(s * 400.0f);
            upper[side].Set(V(s * 400.0f, 1300.0f, kPoseDepth), V(s * 400.0f + 250.0f, 1300.0f, kPoseDepth));
        }
        Calibration::BodyParams& entry = calibration.m_history.Push();
        entry.Reset(1);
        for (int side = 0; side < 2; ++side) {
            const float s = side == 0 ? -1.0f : 1.0f;
            ArmForCalibration arm;
            arm.Set(side, limbs[side], upper[side], upper[side], V(s * 400.0f, 1300.0f, kPoseDepth));
            arm.m_directions[0] = V(0.0f, -1.0f, 0.0f);
            arm.m_angles[1] = 0.0f;
            entry.m_arms.Push(arm);
            entry.m_shoulders.Push(V(s * 200.0f, 1300.0f, kPoseDepth));
        }
        AddPixel(Column(0.0f), 1700.0f);
    }
    Calibration::BodyParams& Entry() { return calibration.m_history.GetCurrent(); }
    void Detect() {
        calibration.m_status = 0;
        calibration.DetectPoses();
    }

    Limb limbs[2];
    ExtremePoint tips[2];
    StraightSegment upper[2];
};

TEST(PoseTest, UpperArmAngleLimitsAreExclusive) {
    struct Case {
        float angle;
        bool inPose;
    };
    const Case cases[] = {
        {0.0f, true},
        {-0.5235988f, false},
        {std::nextafter(-0.5235988f, 0.0f), true},
        {1.0471976f, false},
        {std::nextafter(1.0471976f, 0.0f), true},
    };
    for (int side = 0; side < 2; ++side) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.angle);
            PoseEntry f;
            f.Entry().m_arms[side].m_angles[1] = c.angle;
            f.Detect();
            EXPECT_EQ(c.inPose, f.calibration.m_inPose);
            EXPECT_EQ(c.inPose, f.calibration.m_inStrictPose);
            EXPECT_EQ(c.inPose ? 0u : unsigned{Calibration::kNotInPose}, f.calibration.m_status);
        }
    }
}

TEST(PoseTest, ElbowsOutsideTheShouldersHeadAndStrictSlope) {
    struct Case {
        const char* name;
        V upperDirection;     // of arm 1's upper-arm segment
        V forearmDirection;   // of both forearms, tip towards body
        bool headVisible;
        bool inPose;
        bool strict;
    };
    const Case cases[] = {
        {"upper arm vertical (x = 0)", V(0, 1, 0), V(0, -1, 0), true, true, true},
        {"elbow inside the shoulder", V(-0.1f, 1, 0), V(0, -1, 0), true, false, false},
        {"no head between the forearms", V(1, 0, 0), V(0, -1, 0), false, false, false},
        {"forearms at exactly 1:2", V(1, 0, 0), V(2, -1, 0), true, true, false},
        {"forearms just steeper than 1:2", V(1, 0, 0), V(2, -1.001f, 0), true, true, true},
        {"forearms pointing down", V(1, 0, 0), V(0, 1, 0), true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoseEntry f;
        f.Entry().m_arms[1].m_segments[1].Set(V(400.0f, 1300.0f, kPoseDepth), V(400.0f, 1300.0f, kPoseDepth) + c.upperDirection * 100.0f);
        for (int side = 0; side < 2; ++side) {
            f.Entry().m_arms[side].m_directions[0] = c.forearmDirection;
        }
        if (!c.headVisible) {
            f.edges.m_pixelSlots.GetCurrent().Clear();
        }
        f.Detect();
        EXPECT_EQ(c.inPose, f.calibration.m_inPose);
        EXPECT_EQ(c.strict, f.calibration.m_inStrictPose);
        EXPECT_EQ(c.strict ? 0u : unsigned{Calibration::kNotInPose}, f.calibration.m_status);
    }

    // No arms: bit 8 only.
    PoseEntry none;
    none.Entry().m_arms.Clear();
    none.Detect();
    EXPECT_FALSE(none.calibration.m_inPose);
    EXPECT_EQ(unsigned{Calibration::kNoArms}, none.calibration.m_status);
}

}  // namespace

namespace {

// Both arms of the calibration pose as two hand-made edges, traced the same
// way round the silhouette: the right one out along the upper arm's top,
// up the forearm's inner side, across the hand, down its outer side and
// back under the upper arm; the left one its mirror image. Forearms 80 mm
// thick centred at x = -+480 from y = 1360 to the hand at 1750; upper arms'
// tops at y = 1440 from x = -+200. The limbs and their tips are set as limb
// finding would leave them.
// The right arm's outline by default: upper arm's top edge, forearm's inner
// side, cap, outer side, upper arm's lower edge.
const float z0 = kPoseDepth;
const std::vector<V> kRightArm = {V(200, 1440, z0), V(440, 1440, z0), V(440, 1750, z0), V(520, 1750, z0),
                                  V(520, 1360, z0), V(200, 1360, z0)};

// An arm's outline mirrored to the other side, in the detector's order.
std::vector<V> Mirrored(const std::vector<V>& arm) {
    std::vector<V> mirrored;
    for (auto p = arm.rbegin(); p != arm.rend(); ++p) {
        mirrored.emplace_back(-p->x, p->y, p->z);
    }
    return mirrored;
}

// The default right arm moved out by dx.
std::vector<V> RightArmMovedOut(float dx) {
    std::vector<V> arm = kRightArm;
    for (V& p : arm) {
        p.x += dx;
    }
    return arm;
}

struct ArmsInPose : PoseFixture {
    // rightArm: the right arm's corners; rightSide: the piece of its
    // forearm's inner side (the outer side two pieces on, the cap between);
    // the left arm mirrors the default right one unless given.
    explicit ArmsInPose(const std::vector<V>& rightArm = kRightArm, int rightSide = 1,
                        const std::vector<V>& leftArm = Mirrored(kRightArm)) {
        right.reset(new SegmentRun(rightArm, true, 12, &hub.Hub(), QQVGA));
        left.reset(new SegmentRun(leftArm, true, 12, &hub.Hub(), QQVGA));
        SegmentRun* runs[2] = {right.get(), left.get()};
        const float z = kPoseDepth;
        // Tips in the middle of the caps.
        const V tips[2] = {(rightArm[rightSide + 1] + rightArm[rightSide + 2]) * 0.5f,
                           (leftArm[2] + leftArm[3]) * 0.5f};
        for (int k = 0; k < 2; ++k) {
            Limb* limb = calibration.m_limbs.Push();
            const int side = k == 0 ? rightSide : 1;
            limb->Set(k, &(*runs[k])[side], &(*runs[k])[side + 2]);
            tipPixels[k].Init(Vector3D<int>(Column(tips[k].x), 20, 0), V(tips[k].x, tips[k].y, z), true);
            ExtremePoint* tip = calibration.m_extremePoints.Push();
            tip->Set(tipPixels[k], true, limb);
            limb->SetExtremePoint(tip, true);
        }
        AddPixel(Column(0.0f), 1750.0f);
    }
    void Detect() {
        calibration.m_status = 0;
        calibration.DetectArms();
        calibration.DetectPoses();
    }

    std::unique_ptr<SegmentRun> right;
    std::unique_ptr<SegmentRun> left;
    EdgePixel tipPixels[2];
};

TEST(ArmDetection, ArmsOfTheCalibrationPoseFromForearmsAndUpperArms) {
    ArmsInPose f;
    ASSERT_TRUE(f.calibration.ExtremePointIsLimbCandidate(f.calibration.m_extremePoints[0]));
    f.Detect();
    const Calibration::BodyParams& entry = f.calibration.m_history.GetCurrent();
    ASSERT_EQ(2, entry.m_arms.Size());
    EXPECT_EQ(1, entry.m_shoulderMethod);
    // The elbow lies where the bisector of forearm and upper arm meets the
    // forearm's axis; shoulders one upper arm further in.
    const double k = 0.1835 / 0.17;
    const double width = 960.0 * k / (2.0 + k);
    EXPECT_NEAR(width, entry.m_shoulderWidth, 0.05);
    for (int side = 0; side < 2; ++side) {
        const float s = side == 0 ? -1.0f : 1.0f;
        const ArmForCalibration& arm = entry.m_arms[side];
        EXPECT_EQ(side, arm.m_side);
        EXPECT_TRUE(arm.m_hasElbow);
        EXPECT_NEAR(s * 480.0f, arm.m_joint.m_position.x, 1e-3f);
        EXPECT_NEAR(1400.0f, arm.m_joint.m_position.y, 1e-3f);
        EXPECT_NEAR(350.0f, arm.m_limbs[0].m_length, 1e-3f);
        EXPECT_NEAR(s * (480.0 - 960.0 / (2.0 + k)), entry.m_shoulders[side].x, 0.05);
        EXPECT_NEAR(0.0f, arm.m_angles[1], 1e-6f);
    }
    EXPECT_TRUE(f.calibration.m_inPose);
    EXPECT_TRUE(f.calibration.m_inStrictPose);
    EXPECT_EQ(0u, f.calibration.m_status);
}

TEST(ArmDetection, UpperArmSearchAndElbowClamp) {
    struct Case {
        const char* name;
        int centreY;
        bool clamp;
        bool arms;
        float elbowY;
    };
    const Case cases[] = {
        // The upper arm's segment dips below the centre: passed over, and
        // the edge has nothing further.
        {"upper arm below the centre", 1441, false, false, 0.0f},
        {"upper arm at the centre's height", 1440, false, true, 1400.0f},
        // The axis is confirmed from 60 mm above its start (y = 1420).
        {"elbow clamped to the confirmed stretch", 1000, true, true, 1420.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArmsInPose f;
        f.calibration.m_userCentre.y = c.centreY;
        f.calibration.m_clampElbow = c.clamp;
        for (int k = 0; k < 2; ++k) {
            f.calibration.m_limbs[k].m_extentStart = 60.0f;
            f.calibration.m_limbs[k].m_extentEnd = 300.0f;
        }
        f.Detect();
        const Calibration::BodyParams& entry = f.calibration.m_history.GetCurrent();
        ASSERT_EQ(c.arms ? 2 : 0, entry.m_arms.Size());
        EXPECT_EQ(c.arms ? 2 : 0, f.calibration.m_forearms.Size());
        if (c.arms) {
            EXPECT_NEAR(c.elbowY, entry.m_arms[0].m_joint.m_position.y, 1e-3f);
            EXPECT_NEAR(c.elbowY, entry.m_arms[1].m_joint.m_position.y, 1e-3f);
        } else {
            EXPECT_EQ(unsigned{Calibration::kNoArms}, f.calibration.m_status);
        }
    }
}

// Walking from the forearm's inner side, segments that dip below the
// user's centre are passed over; the upper arm found beyond them must start
// within a quarter of the forearm's length of the forearm, else the walk
// gives up and the arm has no elbow.
TEST(ArmDetection, UpperArmBeyondAGapOfAQuarterForearm) {
    float length = 0.0f;
    {
        ArmsInPose f;
        length = f.calibration.m_limbs[0].m_length;
    }
    ASSERT_GT(length, 200.0f);
    for (const float beyond : {-2.0f, 2.0f}) {
        const float gap = 0.25f * length + beyond;
        SCOPED_TRACE(gap);
        const float z = kPoseDepth;
        // A notch down to y = 1200 between the upper arm's top edge and the
        // forearm, the upper arm's top edge 160 mm long (too short for a cut).
        ArmsInPose f({V(280 - gap, 1440, z), V(440 - gap, 1440, z), V(440 - gap / 2, 1200, z), V(440, 1440, z),
                      V(440, 1750, z), V(520, 1750, z), V(520, 1360, z), V(200, 1360, z)},
                     3);
        f.calibration.m_userCentre.y = 1300;
        f.Detect();
        const Calibration::BodyParams& entry = f.calibration.m_history.GetCurrent();
        if (beyond < 0.0f) {
            ASSERT_EQ(2, entry.m_arms.Size());
            EXPECT_NEAR(480.0f, entry.m_arms[1].m_joint.m_position.x, 1e-3f);
            EXPECT_NEAR(1400.0f, entry.m_arms[1].m_joint.m_position.y, 1e-3f);
        } else {
            EXPECT_EQ(0, entry.m_arms.Size());
            EXPECT_EQ(1, f.calibration.m_forearms.Size());
            EXPECT_EQ(unsigned{Calibration::kNoArms}, f.calibration.m_status);
        }
    }
}

// The alternative path takes a pair only when the elbows lie apart by
// between 1.982 and 2.698 forearm lengths, each widened by two pixels at the
// user's depth (the forearms here 350 mm long, equal).
TEST(ArmDetection, AlternativePathElbowSpanLimits) {
    ConversionHub hub;
    const float pix = hub.Hub().m_pWorldPointConverters[QQVGA]->PixelSizeAt(static_cast<int>(kPoseDepth));
    const float lowest = (350.0f - 2.0f * pix) * 1.9820162f;
    const float highest = (350.0f + 2.0f * pix) * 2.6984537f;
    const struct {
        float span;
        bool arms;
    } cases[] = {{lowest - 2.0f, false}, {lowest + 2.0f, true}, {highest - 2.0f, true}, {highest + 2.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span);
        const std::vector<V> rightArm = RightArmMovedOut(0.5f * (c.span - 960.0f));
        ArmsInPose f(rightArm, 1, Mirrored(rightArm));
        f.calibration.m_history.Push().Reset(1);
        f.calibration.m_status = 0;
        f.calibration.AlternativeArmsAndPoseDetection();
        const Calibration::BodyParams& entry = f.calibration.m_history.GetCurrent();
        EXPECT_EQ(2, f.calibration.m_forearms.Size());
        ASSERT_EQ(c.arms ? 2 : 0, entry.m_arms.Size());
        if (c.arms) {
            EXPECT_NEAR(c.span, entry.m_arms[1].m_joint.m_position.x - entry.m_arms[0].m_joint.m_position.x, 0.01f);
        }
    }
}

// A right arm whose forearm, 350 mm long and 80 mm thick, rises outward
// from (440, 1440) at the given slope (rise over run); the upper arm's
// edges run in from its lower corners.
std::vector<V> RightArmRaisedBy(float slope) {
    const float z = kPoseDepth;
    const V u = V(1.0f, slope, 0.0f).Normalized();
    const V out(u.y, -u.x, 0.0f);
    const V inner(440.0f, 1440.0f, z);
    const V outer = inner + out * 80.0f;
    return {V(200, 1440, z), inner, inner + u * 350.0f, outer + u * 350.0f, outer, V(200, outer.y, z)};
}

// The alternative path wants both forearms raised more steeply than 1:2
// (about 26.6 degrees above horizontal).
TEST(ArmDetection, AlternativePathWantsForearmsSteeperThanOneInTwo) {
    for (const float slope : {0.52f, 0.48f}) {
        SCOPED_TRACE(slope);
        const std::vector<V> rightArm = RightArmRaisedBy(slope);
        ArmsInPose f(rightArm, 1, Mirrored(rightArm));
        f.calibration.m_history.Push().Reset(1);
        f.calibration.m_status = 0;
        f.calibration.AlternativeArmsAndPoseDetection();
        EXPECT_EQ(2, f.calibration.m_forearms.Size());
        EXPECT_EQ(slope > 0.5f ? 2 : 0, f.calibration.m_history.GetCurrent().m_arms.Size());
    }
}

}  // namespace

namespace {

TEST(ArmDetection, AlternativePathFromTheForearmsAndTheHeadTop) {
    struct Case {
        const char* name;
        bool touchesTop;
        float headX;
        bool arms;
    };
    const Case cases[] = {
        {"head top above the elbows' middle", false, 0.0f, true},
        {"head top 100 mm to the side", false, 100.0f, true},
        {"head top 101 mm to the side", false, 101.0f, false},
        // With the box at the image's top the path is not tried at all.
        {"box touching the top", true, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArmsInPose f;
        f.edges.m_bTouchesTop = c.touchesTop;
        f.edges.m_pixelSlots.GetCurrent()[0].smoothedWorld.x = c.headX;
        f.calibration.m_history.Push().Reset(1);
        f.calibration.m_status = 0;
        f.calibration.AlternativeArmsAndPoseDetection();
        f.calibration.DetectPoses();
        const Calibration::BodyParams& entry = f.calibration.m_history.GetCurrent();
        ASSERT_EQ(c.arms ? 2 : 0, entry.m_arms.Size());
        if (!c.arms) {
            EXPECT_EQ(unsigned{Calibration::kNoArms}, f.calibration.m_status);
            if (!c.touchesTop) {
                EXPECT_EQ(nullptr, f.calibration.m_headTop);
            }
            continue;
        }
        // Elbows midway between the far ends of the medial and the overlap
        // segments: (-+480, 1400), 350 mm below the tips.
        EXPECT_EQ(2, entry.m_shoulderMethod);
        EXPECT_EQ(0, entry.m_shoulders.Size());
        for (int side = 0; side < 2; ++side) {
            EXPECT_FALSE(entry.m_arms[side].m_hasElbow);
            EXPECT_NEAR(side == 0 ? -480.0f : 480.0f, entry.m_arms[side].m_joint.m_position.x, 1e-3f);
            EXPECT_NEAR(1400.0f, entry.m_arms[side].m_joint.m_position.y, 1e-3f);
        }
        float width = 0.0f;
        ASSERT_TRUE(f.calibration.EstimateShouldersByElbowsAndHead(V(-480.0f, 1400.0f, kPoseDepth),
                                                                   V(480.0f, 1400.0f, kPoseDepth),
                                                                   V(c.headX, 1750.0f, kPoseDepth), width));
        EXPECT_EQ(width, entry.m_shoulderWidth);
        EXPECT_GT(width, 250.0f);
        EXPECT_LT(width, 450.0f);
        // No second head test; both forearms point straight up.
        EXPECT_TRUE(f.calibration.m_inPose);
        EXPECT_TRUE(f.calibration.m_inStrictPose);
        EXPECT_EQ(0u, f.calibration.m_status);
    }
}

}  // namespace
