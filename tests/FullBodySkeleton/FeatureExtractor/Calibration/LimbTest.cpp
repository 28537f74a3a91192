/*
 * Tests how a Limb is built from two edge segments, how a tip is attached to it, the line helpers
 * behind its axis, and the arm hypotheses built from a limb. Each test lays sides out as
 * SegmentRuns, pairs one segment from each run with Limb::Set, and checks the axis, overlap,
 * lengths and thickness Set derives. Where a tip is needed, ExtremePoint::Set places it on that
 * axis first; only then does Limb::SetExtremePoint give the limb its length.
 * ArmForCalibration::Set then reads the limb, its tip and an optional upper-arm segment.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "FullBodySkeleton/FeatureExtractor/Calibration/ArmForCalibration.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/ExtremePoint.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/Limb.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/UpperArmsInFrame.h"
#include "SegmentRuns.h"

namespace {

using V = Vector3D<float>;

// Checks each coordinate on its own against the same tolerance, so a failure names the axis that
// is off.
void ExpectNear(const V& expected, const V& actual, float tolerance) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

TEST(LimbGeometry, AntiparallelEqualSidesMakeTheAxisMidwayWithFullOverlap) {
    struct Case {
        float width;
        float length;
    };
    // Widths from 20 to 250 mm and lengths from 120 to 1000 mm; every case shares the bottom at y
    // = 100.
    for (const Case c : {Case{80.0f, 300.0f}, Case{20.0f, 1000.0f}, Case{250.0f, 120.0f}}) {
        SCOPED_TRACE(c.width);
        const float z = 3000.0f;
        // Traced along the silhouette, the two sides run opposite ways.
        SegmentRun a({V(-c.width / 2, 100.0f, z), V(-c.width / 2, 100.0f + c.length, z)}, true);
        SegmentRun b({V(c.width / 2, 100.0f + c.length, z), V(c.width / 2, 100.0f, z)}, false);
        Limb limb;
        // One run is built with true and the other with false, and the expected strength here is
        // 1; the two runs built with the defaults below expect 2.
        limb.Set(7, &a[0], &b[0]);
        EXPECT_EQ(7, limb.m_id);
        EXPECT_EQ(1, limb.m_strength);
        EXPECT_EQ(&limb, a[0].limb);
        EXPECT_EQ(&limb, b[0].limb);
        // The axis starts midway between a's start (-w/2, 100) and b's end (w/2, 100), at (0,
        // 100), and runs along a, +y. Both sides cover the same y range, so the overlap runs from
        // 0 to the full length. The squared thickness is the width squared, 6400 for 80 mm, with a
        // relative tolerance.
        ExpectNear(V(0.0f, 100.0f, z), limb.m_medialAxis.m_origin, 1e-3f);
        ExpectNear(V(0.0f, 1.0f, 0.0f), limb.m_medialAxis.m_direction, 1e-6f);
        EXPECT_NEAR(0.0f, limb.m_overlapStart, 1e-3f);
        EXPECT_NEAR(c.length, limb.m_overlapEnd, 1e-3f);
        EXPECT_NEAR(c.length, limb.m_medialLength, 1e-3f);
        EXPECT_NEAR(c.length, limb.m_edgeLength, 1e-3f);
        EXPECT_NEAR(c.width * c.width, limb.m_thicknessSquared, c.width * c.width * 1e-5f);
        ExpectNear(V(0.0f, 100.0f + c.length, z), limb.m_medialSegment.GetEnd(), 1e-3f);
        // No tip is attached yet, so the tip length stays zero.
        EXPECT_FLOAT_EQ(0.0f, limb.m_length);
    }
}

TEST(LimbGeometry, SidesThatDoNotOverlapGiveABackwardOverlap) {
    SegmentRun a({V(-20.0f, 0.0f, 2000.0f), V(-20.0f, 100.0f, 2000.0f)});
    SegmentRun b({V(20.0f, 300.0f, 2000.0f), V(20.0f, 200.0f, 2000.0f)});
    Limb limb;
    limb.Set(0, &a[0], &b[0]);
    // On the axis from y = 0, a covers 0 to 100 and b covers 200 to 300. The overlap therefore
    // starts at 200, after it ends at 100, while the medial length spans all 300 mm.
    EXPECT_NEAR(200.0f, limb.m_overlapStart, 1e-3f);
    EXPECT_NEAR(100.0f, limb.m_overlapEnd, 1e-3f);
    EXPECT_LT(limb.m_overlapEnd, limb.m_overlapStart);
    EXPECT_NEAR(300.0f, limb.m_medialLength, 1e-3f);
    EXPECT_EQ(2, limb.m_strength);
}

TEST(LimbGeometry, ClosestPointOfTwoLines) {
    struct Case {
        const char* name;
        Line3D<float> a;
        Line3D<float> b;
        V expected;
    };
    // cos 2.5 degrees is just above 0.999, cos 2.7 degrees just below.
    const float nearlyParallel = 2.5f * 3.14159265f / 180.0f;
    // Line b starts at (0, 10) and reaches y = 0 at x = -10 / tan 2.7 degrees, about -212.
    const float justApart = 2.7f * 3.14159265f / 180.0f;
    const Case cases[] = {
        {"parallel: midpoint of the origins", Line3D<float>(V(0, 0, 0), V(1, 0, 0)),
         Line3D<float>(V(4, 10, 0), V(1, 0, 0)), V(2, 5, 0)},
        {"within 0.999: midpoint of the origins", Line3D<float>(V(0, 0, 0), V(1, 0, 0)),
         Line3D<float>(V(0, 10, 0), V(std::cos(nearlyParallel), std::sin(nearlyParallel), 0)), V(0, 5, 0)},
        {"skew: midpoint of the closest points", Line3D<float>(V(0, 0, 0), V(1, 0, 0)),
         Line3D<float>(V(5, 3, 10), V(0, 1, 0)), V(5, 0, 5)},
        {"just apart: the lines' crossing", Line3D<float>(V(0, 0, 0), V(1, 0, 0)),
         Line3D<float>(V(0, 10, 0), V(std::cos(justApart), std::sin(justApart), 0)),
         V(-10.0f / std::tan(justApart), 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance grows with |x|, so the crossing near x = -212 is allowed about 0.2 mm.
        ExpectNear(c.expected, GetClosestPoint(c.a, c.b), 1e-3f * (1.0f + std::abs(c.expected.x)));
    }
    // Cancelling directions leave no usable axis direction.
    const Line3D<float> axis =
        GetMedialAxis(Line3D<float>(V(0, 0, 0), V(0, 1, 0)), Line3D<float>(V(10, 0, 0), V(0, -1, 0)));
    // Zero tolerance: the fallback direction is exactly +x, and the origin is exactly the midpoint
    // of (0,0,0) and (10,0,0).
    ExpectNear(V(1, 0, 0), axis.m_direction, 0.0f);
    ExpectNear(V(5, 0, 0), axis.m_origin, 0.0f);
}

TEST(LimbTip, LocationLengthStrengthAndPointing) {
    SegmentRun a({V(-40.0f, 0.0f, 2500.0f), V(-40.0f, 300.0f, 2500.0f)}, true);
    SegmentRun b({V(40.0f, 300.0f, 2500.0f), V(40.0f, 0.0f, 2500.0f)}, true);
    Limb limb;
    limb.Set(0, &a[0], &b[0]);
    EdgePixel pixel;
    // The image coordinates go into m_pixel unchanged. The world point (-10, 350, 2480) is
    // projected onto the axis from (0, 0, 2500) along +y, giving parameter 350 and location (0,
    // 350, 2500); its x and depth offsets are dropped.
    pixel.Init(Vector3D<int>(80, 30, 700), V(-10.0f, 350.0f, 2480.0f), true);
    ExtremePoint tip;
    tip.Set(pixel, true, &limb);
    EXPECT_EQ(80, tip.m_pixel[0]);
    EXPECT_EQ(30, tip.m_pixel[1]);
    EXPECT_EQ(5, tip.m_strength);
    EXPECT_NEAR(350.0f, tip.m_axisParameter, 1e-3f);
    ExpectNear(V(0.0f, 350.0f, 2500.0f), tip.m_location, 1e-3f);
    tip.Set(pixel, false, &limb);
    EXPECT_EQ(2, tip.m_strength);

    // Passing false leaves the limb without a length. Passing true gives 350, the tip's distance
    // from the medial start at y = 0.
    limb.SetExtremePoint(&tip, false);
    EXPECT_FALSE(limb.m_hasLength);
    limb.SetExtremePoint(&tip, true);
    EXPECT_TRUE(limb.m_hasLength);
    EXPECT_NEAR(350.0f, limb.m_length, 1e-3f);
    // Side 0 runs from y = 0 up to 300, towards the tip at 350; side 1 runs from 300 down to 0,
    // away from it.
    EXPECT_TRUE(limb.SegmentIsPointingTowardsExtremePoint(0));
    EXPECT_FALSE(limb.SegmentIsPointingTowardsExtremePoint(1));

    // A tip as far from a side's start as from its end is not pointed at.
    pixel.world = V(0.0f, 150.0f, 2500.0f);
    tip.Set(pixel, false, &limb);
    // Exactly halfway: placed on the axis, the tip would be off it by the
    // rounding of the processor's square-root estimate, either way.
    tip.m_location = pixel.world;
    limb.SetExtremePoint(&tip, true);
    EXPECT_FALSE(limb.SegmentIsPointingTowardsExtremePoint(0));
    EXPECT_FALSE(limb.SegmentIsPointingTowardsExtremePoint(1));
}

TEST(ArmHypothesis, DirectionsAndElevations) {
    // A forearm raised 45 degrees from an elbow at the origin, tip up and out.
    const float r = std::sqrt(0.5f);
    // Both sides lie 20 mm off a 45-degree axis through the origin and are 300 mm long; the tip
    // pixel sits 320 mm along that axis.
    SegmentRun a({V(-20.0f * r, 20.0f * r, 3000.0f), V(300.0f * r - 20.0f * r, 300.0f * r + 20.0f * r, 3000.0f)});
    SegmentRun b({V(300.0f * r + 20.0f * r, 300.0f * r - 20.0f * r, 3000.0f), V(20.0f * r, -20.0f * r, 3000.0f)});
    Limb limb;
    limb.Set(0, &a[0], &b[0]);
    EdgePixel pixel;
    pixel.Init(Vector3D<int>(), V(320.0f * r, 320.0f * r, 3000.0f), true);
    ExtremePoint tip;
    tip.Set(pixel, true, &limb);
    limb.SetExtremePoint(&tip, true);
    // An upper arm running from the elbow down and out by 10 degrees.
    const float down = 10.0f * 3.14159265f / 180.0f;
    SegmentRun upper({V(0.0f, 0.0f, 3000.0f), V(-250.0f * std::cos(down), -250.0f * std::sin(down), 3000.0f)});

    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const float s = side == 0 ? 1.0f : -1.0f;
        ArmForCalibration arm;
        // Side 1 mirrors side 0: the expected angles and the upper-arm direction are multiplied by
        // s = -1.
        arm.Set(side, limb, upper[0], a[0], V(0.0f, 0.0f, 3000.0f));
        ASSERT_EQ(1, arm.m_limbs.Size());
        ASSERT_EQ(2, arm.m_segments.Size());
        ASSERT_EQ(2, arm.m_directions.Size());
        ASSERT_EQ(2, arm.m_angles.Size());
        EXPECT_TRUE(arm.m_hasElbow);
        EXPECT_EQ(side, arm.m_side);
        // From the tip towards the body.
        ExpectNear(V(-r, -r, 0.0f), arm.m_directions[0], 1e-5f);
        EXPECT_NEAR(s * 3.14159265f / 4, arm.m_angles[0], 1e-5f);
        // The upper arm runs from the elbow to (-250 cos 10, -250 sin 10), so its direction is
        // that unit vector, with the sign of s, at 10 degrees.
        ExpectNear(V(-std::cos(down), -std::sin(down), 0.0f) * s, arm.m_directions[1], 1e-5f);
        EXPECT_NEAR(s * down, arm.m_angles[1], 1e-5f);
        EXPECT_FLOAT_EQ(upper[0].GetEnd().x, arm.m_segments[1].GetEnd().x);
        EXPECT_FLOAT_EQ(a[0].GetStart().y, arm.m_segments[0].GetStart().y);
        EXPECT_EQ(limb.m_medialLength, arm.m_limbs[0].m_medialLength);

        // Set again without an elbow: the lists are emptied first.
        arm.Set(side, limb, V(1.0f, 2.0f, 3.0f));
        EXPECT_FALSE(arm.m_hasElbow);
        EXPECT_EQ(1, arm.m_limbs.Size());
        EXPECT_EQ(1, arm.m_directions.Size());
        EXPECT_EQ(1, arm.m_angles.Size());
        // Without an elbow the joint is the position passed in.
        ExpectNear(V(1.0f, 2.0f, 3.0f), arm.m_joint.m_position, 0.0f);

        // A copy stays whole once the original is remade.
        const ArmForCalibration copy(arm);
        arm.Set(1 - side, limb, upper[0], a[0], V());
        EXPECT_EQ(1, copy.m_directions.Size());
        EXPECT_EQ(side, copy.m_side);
    }

    // A tip equally far from both medial ends: the negated axis direction.
    pixel.world = (limb.m_medialSegment.GetStart() + limb.m_medialSegment.GetEnd()) * 0.5f;
    tip.Set(pixel, true, &limb);
    limb.SetExtremePoint(&tip, true);
    ArmForCalibration arm;
    arm.Set(0, limb, V());
    // Zero tolerance: the direction is exactly the negated axis direction, not a recomputed one.
    ExpectNear(-limb.m_medialAxis.m_direction, arm.m_directions[0], 0.0f);
}

TEST(ArmHypothesis, UpperArmLinesStartAlongX) {
    // A default-built frame has each line at the origin pointing along +x.
    const UpperArmsInFrame frame;
    for (const Line3D<float>& line : frame.m_lines) {
        ExpectNear(V(0, 0, 0), line.m_origin, 0.0f);
        ExpectNear(V(1, 0, 0), line.m_direction, 0.0f);
    }
}

}  // namespace
