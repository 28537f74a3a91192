#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "ConversionHub.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "NACommon/Edges/EdgesOld.h"
#include "SegmentRuns.h"

namespace {

using V = Vector3D<float>;

const float kTipDepth = 2000.0f;

// A raised forearm's outline as one edge, made of straight pieces through
// the corners, the limb of two of its pieces (its first and second sides).
struct ForearmOutline {
    ForearmOutline(ConversionHub& hub, const std::vector<V>& corners, bool closed, int firstSide, int secondSide)
        : edges(QQVGA), calibration(QQVGA) {
        run.reset(new SegmentRun(corners, true, 31, &hub.Hub(), QQVGA));
        run->GetEdge().cyclic = closed;
        edges.m_noise[0] = edges.m_noise[1] = 1.0f;
        edges.m_noise[2] = 1.0f;
        calibration.Initialize(&hub.Hub(), 1, edges);
        calibration.m_userCentre = Vector3D<int>(0, 500, static_cast<int>(kTipDepth));
        Limb* limb = calibration.m_limbs.Push();
        limb->Set(0, &(*run)[firstSide], &(*run)[secondSide]);
    }
    // Up the left side (x = -40) from y = 700 to the top of the sides,
    // across the cap to x = +40 at capY, and down the right side; the limb
    // is made of the two sides.
    ForearmOutline(ConversionHub& hub, float sideTop, float capY)
        : ForearmOutline(hub, OpenCorners(sideTop, capY), false, 0, capY > sideTop ? 4 : 2) {}

    static std::vector<V> OpenCorners(float sideTop, float capY) {
        std::vector<V> corners = {V(-40.0f, 700.0f, kTipDepth), V(-40.0f, sideTop, kTipDepth)};
        if (capY > sideTop) {
            corners.push_back(V(-40.0f, capY, kTipDepth));
        }
        corners.push_back(V(40.0f, capY, kTipDepth));
        if (capY > sideTop) {
            corners.push_back(V(40.0f, sideTop, kTipDepth));
        }
        corners.push_back(V(40.0f, 700.0f, kTipDepth));
        return corners;
    }

    // The pixels of a piece between the given fractions of its run pushed
    // off the outline by 200 mm, outwards (-1 to the left, 1 to the right).
    void PushOff(float from, float to, int piece = 0, int outwards = -1) {
        EdgePixel* first = (*run)[piece].endPixels[0];
        const int steps = static_cast<int>((*run)[piece].endPixels[1] - first);
        for (int i = static_cast<int>(from * steps); i <= static_cast<int>(to * steps); ++i) {
            first[i].position.x += 30 * outwards;
            first[i].world.x += 200.0f * outwards;
        }
    }

    Limb& GetLimb() { return calibration.m_limbs[0]; }

    std::unique_ptr<SegmentRun> run;
    EdgesOld edges;
    Calibration calibration;
};

TEST(TipSearch, TipOnTheCapWhereTheAxisCrossesIt) {
    ConversionHub hub;
    ASSERT_TRUE(hub.Ready());
    struct Case {
        const char* name;
        float pushFrom;
        float pushTo;
    };
    // The forward walk starts at three quarters of the side, the backward
    // walk at one quarter: a disturbance between them is never walked over.
    const Case cases[] = {
        {"clean outline", 1.0f, 0.0f},
        {"left side disturbed between its quarters", 0.3f, 0.65f},
    };
    // A disturbance at the forward walk's start leaves only the other side's
    // walk at the cap: the tip is still found, but it is not strong.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForearmOutline outline(hub, 1000.0f, 1000.0f);
        outline.PushOff(c.pushFrom, c.pushTo);
        outline.calibration.FindExtremePoints();
        Limb& limb = outline.GetLimb();
        ASSERT_NE(nullptr, limb.m_extremePoint);
        EXPECT_EQ(1, outline.calibration.m_extremePoints.Size());
        const ExtremePoint& tip = *limb.m_extremePoint;
        EXPECT_EQ(5, tip.m_strength);
        EXPECT_NEAR(0.0f, tip.m_worldPoint.x, 15.0f);
        EXPECT_FLOAT_EQ(1000.0f, tip.m_worldPoint.y);
        EXPECT_NEAR(300.0f, limb.m_length, 1.0f);
        EXPECT_TRUE(limb.m_hasLength);
        // Both sides' walks towards the cap crossed the axis there.
        EXPECT_NEAR(300.0f, limb.m_extentEnd, 1.0f);
        EXPECT_EQ(-FLT_MAX, limb.m_extentStart);
        EXPECT_TRUE(outline.calibration.ExtremePointIsLimbCandidate(tip));
    }
    ForearmOutline outline(hub, 1000.0f, 1000.0f);
    outline.PushOff(0.7f, 0.75f);
    outline.calibration.FindExtremePoints();
    ASSERT_NE(nullptr, outline.GetLimb().m_extremePoint);
    EXPECT_FLOAT_EQ(1000.0f, outline.GetLimb().m_extremePoint->m_worldPoint.y);
    EXPECT_EQ(2, outline.GetLimb().m_extremePoint->m_strength);
}

// A raised forearm's whole outline as one closed edge whose pixels start
// on the cap, left of the axis (x = -20): along the cap to x = +40, down the
// right side (the limb's second side), on down to y = 300, across and up
// the left (the limb's first side) to the cap and along it back to x = -20.
// The first side's walk up towards the cap reaches the edge's last pixel
// before the axis; the walk goes on from the edge's first pixel and crosses
// the axis there.
std::vector<V> ClosedCorners() {
    return {V(-20.0f, 1000.0f, kTipDepth), V(40.0f, 1000.0f, kTipDepth),  V(40.0f, 700.0f, kTipDepth),
            V(40.0f, 300.0f, kTipDepth),   V(-40.0f, 300.0f, kTipDepth),  V(-40.0f, 700.0f, kTipDepth),
            V(-40.0f, 1000.0f, kTipDepth), V(-20.0f, 1000.0f, kTipDepth)};
}

TEST(TipSearch, OnAClosedEdgeTheWalkGoesOnFromTheEdgesFirstPixel) {
    ConversionHub hub;
    ASSERT_TRUE(hub.Ready());
    struct Case {
        const char* name;
        bool rightDisturbed;
        int strength;
    };
    // Undisturbed, both sides' walks cross the axis on the cap: a strong
    // tip. With the right side's walk stopped at once, the tip is the one
    // that the left side's walk found past the edge's end, not strong.
    for (const Case& c : {Case{"both sides", false, 5}, Case{"right side disturbed at its top", true, 2}}) {
        SCOPED_TRACE(c.name);
        ForearmOutline outline(hub, ClosedCorners(), true, 5, 1);
        if (c.rightDisturbed) {
            // From the right side's top: its own walk stops at once.
            outline.PushOff(0.0f, 0.5f, 1, 1);
        }
        outline.calibration.FindExtremePoints();
        Limb& limb = outline.GetLimb();
        ASSERT_NEAR(300.0f, limb.m_medialLength, 1e-3f);
        ASSERT_NE(nullptr, limb.m_extremePoint);
        const ExtremePoint& tip = *limb.m_extremePoint;
        EXPECT_EQ(c.strength, tip.m_strength);
        EXPECT_NEAR(0.0f, tip.m_worldPoint.x, 15.0f);
        EXPECT_FLOAT_EQ(1000.0f, tip.m_worldPoint.y);
        EXPECT_NEAR(300.0f, limb.m_extentEnd, 1.0f);
        // The walks down the sides stop 200 mm below the medial segment,
        // before the outline's bottom.
        EXPECT_EQ(-FLT_MAX, limb.m_extentStart);
    }
}

TEST(TipSearch, WalksStopWithin200MillimetresOfTheMedialSegment) {
    ConversionHub hub;
    ASSERT_TRUE(hub.Ready());
    struct Case {
        float capY;
        bool tip;
    };
    // The limb's sides end at y = 1000; the outline goes on up to the cap.
    for (const Case c : {Case{1190.0f, true}, Case{1215.0f, false}}) {
        SCOPED_TRACE(c.capY);
        ForearmOutline outline(hub, 1000.0f, c.capY);
        // The limb's sides are the outline's first and last pieces.
        outline.calibration.FindExtremePoints();
        const Limb& limb = outline.GetLimb();
        ASSERT_NEAR(300.0f, limb.m_medialLength, 1e-3f);
        if (c.tip) {
            ASSERT_NE(nullptr, limb.m_extremePoint);
            EXPECT_FLOAT_EQ(c.capY, limb.m_extremePoint->m_worldPoint.y);
        } else {
            EXPECT_EQ(nullptr, limb.m_extremePoint);
            EXPECT_EQ(0, outline.calibration.m_extremePoints.Size());
        }
    }
}

TEST(CalibrationFrame, ThresholdIsTwoPixelsOrTheMargin) {
    ConversionHub hub;
    ASSERT_TRUE(hub.Ready());
    EdgesOld edges(QQVGA);
    Calibration calibration(QQVGA);
    calibration.Initialize(&hub.Hub(), 1, edges);
    const WorldPointConverter<float>& converter = *hub.Hub().m_pWorldPointConverters[QQVGA];
    EXPECT_EQ(30.0f, calibration.m_bodyParameters.calibrationMargin);
    int crossing = 0;
    for (int z = 0; z <= 9000; z += 50) {
        calibration.m_userCentre = Vector3D<int>(0, 0, z);
        calibration.ComputeThreshold();
        const float pixel = converter.PixelSizeAt(z);
        EXPECT_EQ(std::max(30.0f, 2.0f * pixel), calibration.m_threshold) << z;
        if (crossing == 0 && calibration.m_threshold > 30.0f) {
            crossing = z;
        }
    }
    // Above 30 mm once one pixel is wider than 15 mm.
    ASSERT_GT(crossing, 0);
    EXPECT_GT(converter.PixelSizeAt(crossing), 15.0f);
    EXPECT_LE(converter.PixelSizeAt(crossing - 50), 15.0f);
}

TEST(CalibrationFrame, UserCentreWithoutAnalyzerTruncatesTheCentreOfMass) {
    Calibration calibration(QQVGA);
    BodyParameters body;
    MotionModel motion;
    UserInfo user(body, motion, 1);
    user.com = V(-12.7f, 803.9f, 2999.99f);
    calibration.UpdateUserCentre(nullptr, user);
    EXPECT_EQ(Vector3D<int>(-12, 803, 2999), calibration.m_userCentre);
}

}  // namespace

#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"

namespace {

TEST(CalibrationFrame, NoDepthAtTheUserCentreReportsStatus9) {
    ConversionHub hub;
    ASSERT_TRUE(hub.Ready());
    // The outline's fixture leaves a limb of an earlier frame behind.
    ForearmOutline outline(hub, 1000.0f, 1000.0f);
    BodyParameters body;
    MotionModel motion;
    UserInfo user(body, motion, 1);
    user.com = V(100.0f, 900.0f, 0.4f);
    MultiResDepthMapContainer maps;
    outline.calibration.Update(maps, nullptr, user, 12);
    EXPECT_EQ(12, outline.calibration.m_frame);
    EXPECT_EQ(unsigned{Calibration::kNoCentreDepth | Calibration::kNoArms}, outline.calibration.m_status);
    EXPECT_EQ(0, outline.calibration.m_limbs.Size());
    EXPECT_EQ(0, outline.calibration.m_extremePoints.Size());
    const Calibration::BodyParams& entry = outline.calibration.m_history.GetCurrent();
    EXPECT_EQ(12, entry.m_frame);
    EXPECT_EQ(0, entry.m_arms.Size());
    EXPECT_EQ(0.0f, entry.m_height);
    EXPECT_FALSE(outline.calibration.m_inPose);
    EXPECT_EQ(-1, outline.calibration.m_firstPoseFrame);
    EXPECT_EQ(2, outline.calibration.m_history.Count());
}

}  // namespace
