// The arm tracker's pixels and fits: which pixels an arm gets, when a
// section's line fit is usable, the fit's orientation, and the image tests
// (the hand's boundary contacts and a segment's visibility beside it).

#include <gtest/gtest.h>

#include <cmath>

#include "ArmFixture.h"

namespace {

using namespace arm_test;
using State = ArmTracker::State;

class ArmTrackerPixelsTest : public ArmFixture {
protected:
    ArmTrackerPixelsTest() {
        for (Side side : {L, R}) {
            ArmTracker::ArmInfo& arm = m_tracker.arms[side];
            arm.state.trackingState = State::TRACKED;
            arm.state.currentLowerArmLength = 250.0f;
            arm.state.currentUpperArmLength = 280.0f;
            arm.prevArmLines[0] = Line3D<float>(V3f(-200, 400, 2000), V3f(-1, 0, 0));
            arm.prevArmLines[1] = Line3D<float>(V3f(-480, 400, 2000), V3f(-1, 0, 0));
        }
    }

    // Points of the lower arm along x at y 400, z 2000, every step mm from
    // x0 to x1, straight into the section's records.
    void LowerArmPoints(int x0, int x1, int step, Side side = L) {
        ArmTracker::ArmInfo& arm = m_tracker.arms[side];
        arm.armPixelStats[1].Clear();
        arm.armPixelPoints[1].Clear();
        for (int x = x0; x <= x1; x += step) {
            arm.armPixelStats[1].AddPoint(V3i(x, 400 + (x % 3), 2000));
            arm.armPixelPoints[1].Push(V3f(x, 400 + (x % 3), 2000));
        }
    }

    void Fit(Side side = L) { m_tracker.ComputeFit(Level(), m_user, m_segmentation, side, SensorTime()); }
};

TEST_F(ArmTrackerPixelsTest, EachArmGetsTheUsersPixelsOfItsParts) {
    PaintLimb(V3f(-200, 400, 2000), V3f(-480, 400, 2000), 40, LUArm);
    PaintLimb(V3f(-480, 400, 2000), V3f(-730, 400, 2000), 35, LLArm);
    PaintLimb(V3f(200, 400, 2000), V3f(480, 400, 2000), 40, RUArm);
    PaintLimb(V3f(0, 0, 2000), V3f(0, 200, 2000), 60, Torso);
    // A right lower arm of another user is left out.
    PaintLimb(V3f(480, 400, 2000), V3f(730, 400, 2000), 35, RLArm);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (m_segmentation.GetSegmentation()(y, x) == RLArm) {
                m_level.Label(x, y) = 2;
            }
        }
    }
    m_tracker.ComputeSegmentation(Level(), m_user, m_segmentation);
    const ArmTracker::ArmInfo& left = m_tracker.arms[L];
    const ArmTracker::ArmInfo& right = m_tracker.arms[R];
    EXPECT_GT(left.armPixelPoints[0].Size(), 50);
    EXPECT_GT(left.armPixelPoints[1].Size(), 50);
    EXPECT_GT(right.armPixelPoints[0].Size(), 50);
    EXPECT_EQ(0, right.armPixelPoints[1].Size());
    EXPECT_EQ(left.armPixelPoints[0].Size() + left.armPixelPoints[1].Size(), left.allArmPoints.Size());
    EXPECT_EQ(left.armPixelPoints[1].Size(), left.armPixelStats[1].m_nCount);
    ASSERT_EQ(left.allArmPoints.Size(), left.allArmPointsInt.Size());
    for (int i = 0; i < left.allArmPoints.Size(); ++i) {
        const V3f& p = left.allArmPoints[i];
        EXPECT_EQ(V3i(p.x, p.y, p.z), left.allArmPointsInt[i]);
        EXPECT_EQ(2000.0f, p.z);
        EXPECT_LT(p.x, -150.0f);
    }
}

TEST_F(ArmTrackerPixelsTest, FitsOfManyPixelsAtArmDepthsFollowTheArm) {
    // A thick lower arm 2.5 m away and a metre to the side: far more pixels
    // than 32-bit moments of whole-millimetre points could sum.
    PaintLimb(V3f(-800, 400, 2500), V3f(-1300, 300, 2500), 60, LLArm);
    m_tracker.ComputeSegmentation(Level(), m_user, m_segmentation);
    ArmTracker::ArmInfo& arm = m_tracker.arms[L];
    ASSERT_GT(arm.armPixelStats[1].m_nCount, 800);
    Fit();
    EXPECT_TRUE(arm.fitValid[1]);
    const V3f expected = V3f(-500, -100, 0).Normalized();
    EXPECT_GT(arm.fitLines[1].m_direction.Dot(expected), 0.999f);
    EXPECT_NEAR(-1050.0f, arm.fitLines[1].m_origin.x, 5.0f);
    EXPECT_NEAR(350.0f, arm.fitLines[1].m_origin.y, 5.0f);
}

TEST_F(ArmTrackerPixelsTest, ThreePointsGiveNoFitAndFourAreFittedAndTested) {
    ArmTracker::ArmInfo& arm = m_tracker.arms[L];
    LowerArmPoints(-730, -530, 100);
    Fit();
    EXPECT_FALSE(arm.fitValid[1]);
    EXPECT_EQ(Line3D<float>().m_direction, arm.fitLines[1].m_direction);
    LowerArmPoints(-730, -430, 100);
    Fit();
    EXPECT_TRUE(arm.fitValid[1]);
    EXPECT_FALSE(arm.fitValid[0]);
    // Too short along its axis, though elongated.
    LowerArmPoints(-730, -700, 10);
    Fit();
    EXPECT_FALSE(arm.fitValid[1]);
    // Nothing is fitted for an arm that is not tracked.
    arm.state.trackingState = State::NOT_TRACKED;
    arm.fitValid[1] = true;
    Fit();
    EXPECT_TRUE(arm.fitValid[1]);
}

TEST_F(ArmTrackerPixelsTest, ASpanBelowSixTenthsOfTheLowerArmIsNotUsable) {
    ArmTracker::ArmInfo& arm = m_tracker.arms[L];
    struct Case {
        int span;
        bool usable;
    };
    // 0.6 x 250 = 150 mm.
    for (const Case& c : {Case{140, false}, Case{148, false}, Case{150, true}, Case{160, true}}) {
        SCOPED_TRACE(c.span);
        LowerArmPoints(-730, -730 + c.span, 2);
        Fit();
        EXPECT_EQ(c.usable, arm.fitValid[1]);
        EXPECT_EQ(c.span, arm.fitParamBounds[1].max - arm.fitParamBounds[1].min);
    }
    // A failed section keeps the bounds of an earlier frame.
    const Box1D<int> kept = arm.fitParamBounds[1];
    LowerArmPoints(-730, -720, 5);
    Fit();
    EXPECT_FALSE(arm.fitValid[1]);
    EXPECT_EQ(kept, arm.fitParamBounds[1]);
}

TEST_F(ArmTrackerPixelsTest, ALowerArmFacingTheSensorMustReachBackFromTheHand) {
    ArmTracker::ArmInfo& arm = m_tracker.arms[L];
    arm.trackedHandFound = true;
    arm.trackedHand = V3f(-730, 400, 2000);
    struct Case {
        bool facing;
        int reach;
        bool usable;
    };
    // 0.7 x 250 = 175 mm.
    const Case cases[] = {{true, 175, true}, {true, 165, false}, {true, 200, true}, {false, 165, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.facing << " " << c.reach);
        arm.state.lowerArmFacingSensor = c.facing;
        LowerArmPoints(-730, -730 + c.reach, 5);
        Fit();
        EXPECT_EQ(c.usable, arm.fitValid[1]);
    }
}

TEST_F(ArmTrackerPixelsTest, AFlippedFitAgreesInFloatAndFixedPoint) {
    ArmTracker::ArmInfo& arm = m_tracker.arms[L];
    for (float previous : {-1.0f, 1.0f}) {
        SCOPED_TRACE(previous);
        arm.prevArmLines[1] = Line3D<float>(V3f(-480, 400, 2000), V3f(previous, 0, 0));
        LowerArmPoints(-730, -480, 5);
        Fit();
        ASSERT_TRUE(arm.fitValid[1]);
        const V3f& d = arm.fitLines[1].m_direction;
        const V3i& dFP = arm.fitLinesFP[1].m_direction;
        EXPECT_GT(d.x * previous, 0.99f);
        EXPECT_GT(dFP.x * previous, 4050.0f);
        EXPECT_NEAR(d.x * 4096.0f, dFP.x, 1.0f);
        EXPECT_NEAR(d.y * 4096.0f, dFP.y, 1.0f);
        EXPECT_NEAR(d.z * 4096.0f, dFP.z, 1.0f);
        EXPECT_EQ(12, arm.fitLinesFP[1].GetShift());
        EXPECT_EQ(static_cast<float>(arm.fitParamBounds[1].min), arm.fitParamBoundsFloat[1].min);
    }
}

// Visibility of segments over a torso patch at 2000 mm on the left half of
// the image, with the background (no depth) on the right.
class ArmSegmentVisibilityTest : public ArmTrackerPixelsTest {
protected:
    ArmSegmentVisibilityTest() {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth / 2; ++x) {
                m_level.User(x, y, 1, 2000);
                m_segmentation.Paint(x, y, x, y, Torso);
            }
        }
    }

    float Visibility(const V3f& a, const V3f& b, const BodySegmentation* segmentation) const {
        return m_tracker.ComputeArmSegmentVisibility(Level(), segmentation, L, Segment3D<float>(a, b));
    }
    float VisibilityFP(const V3f& a, const V3f& b, const BodySegmentation* segmentation) const {
        return m_tracker.ComputeArmSegmentVisibility(Level(), segmentation, L,
                                                    Segment3DFP(V3i(a.x, a.y, a.z), V3i(b.x, b.y, b.z)));
    }
    // A world x at depth z whose pixel is column c + 0.5.
    float XAtColumn(float c, float z) const {
        return (c + 0.5f - m_converter->m_fCenterX) * m_converter->m_fPixelSizeFactor * z;
    }
};

TEST_F(ArmSegmentVisibilityTest, NearerTorsoOccludesBackgroundAndOwnPixelsDoNot) {
    struct Case {
        const char* name;
        float z;
        float fromColumn;
        float toColumn;
        float visibility;
    };
    const Case cases[] = {
        {"over the background without depth", 2300, 200, 280, 1.0f},
        {"behind the torso by 300 mm", 2300, 20, 100, 0.0f},
        {"behind the torso by 90 mm", 2090, 20, 100, 1.0f},
        {"in front of the torso", 1700, 20, 100, 1.0f},
        {"three of five samples behind the torso", 2300, 20, 260, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const V3f a(XAtColumn(c.fromColumn, c.z), 0.0f, c.z);
        const V3f b(XAtColumn(c.toColumn, c.z), 0.0f, c.z);
        EXPECT_FLOAT_EQ(c.visibility, Visibility(a, b, &m_segmentation));
        EXPECT_FLOAT_EQ(c.visibility, VisibilityFP(a, b, &m_segmentation));
    }
    // The same torso patch labelled as the arm's own lower arm hides nothing;
    // the other arm's pixels do.
    const V3f a(XAtColumn(20, 2300), 0.0f, 2300);
    const V3f b(XAtColumn(100, 2300), 0.0f, 2300);
    m_segmentation.Paint(0, 0, kWidth / 2 - 1, kHeight - 1, LLArm);
    EXPECT_EQ(1.0f, Visibility(a, b, &m_segmentation));
    EXPECT_EQ(1.0f, VisibilityFP(a, b, &m_segmentation));
    m_segmentation.Paint(0, 0, kWidth / 2 - 1, kHeight - 1, RLArm);
    EXPECT_EQ(0.0f, Visibility(a, b, &m_segmentation));
    EXPECT_EQ(0.0f, VisibilityFP(a, b, &m_segmentation));
    // Without a segmentation every label is Unknown.
    m_segmentation.Paint(0, 0, kWidth / 2 - 1, kHeight - 1, LLArm);
    EXPECT_EQ(0.0f, Visibility(a, b, nullptr));
    // Samples whose sides leave the image are occluded.
    const V3f edgeA(XAtColumn(300, 2300), 0.0f, 2300);
    const V3f edgeB(XAtColumn(300, 2300), 900.0f, 2300);
    EXPECT_EQ(1.0f, Visibility(edgeA, edgeB, &m_segmentation));
    const V3f offA(XAtColumn(318.5f, 2300), 0.0f, 2300);
    const V3f offB(XAtColumn(318.5f, 2300), 300.0f, 2300);
    EXPECT_EQ(0.0f, Visibility(offA, offB, &m_segmentation));
    EXPECT_EQ(0.0f, VisibilityFP(offA, offB, &m_segmentation));
}

// The lower-arm pixels of a hand: a 7 x 7 block around pixel (cx, cy) at
// 2000 mm.
class ArmHandOcclusionTest : public ArmTrackerPixelsTest {
protected:
    void Block(int cx, int cy) {
        for (int y = cy - 3; y <= cy + 3; ++y) {
            for (int x = cx - 3; x <= cx + 3; ++x) {
                m_level.User(x, y, 1, 2000);
                m_segmentation.Paint(x, y, x, y, LLArm);
            }
        }
    }
    // Paints a 1-pixel ring around the block.
    void Ring(int cx, int cy, uint16_t label, uint16_t depth, BodyPart part) {
        for (int y = cy - 4; y <= cy + 4; ++y) {
            for (int x = cx - 4; x <= cx + 4; ++x) {
                if (std::abs(x - cx) == 4 || std::abs(y - cy) == 4) {
                    m_level.Depth(x, y) = depth;
                    m_level.Label(x, y) = label;
                    m_segmentation.Paint(x, y, x, y, part);
                }
            }
        }
    }
    bool NotOccluded(const V3f& p) const {
        return m_tracker.CheckNotOccluded2(Level(), m_user, m_segmentation, LIMB_SECTION_LOWER, L, p);
    }
    V3f PointAt(int x, int y) const {
        return m_converter->WorldPt(V3f(static_cast<float>(x), static_cast<float>(y), 2000.0f));
    }
};

TEST_F(ArmHandOcclusionTest, BoundaryContactsWithNearerThingsOrTheBorderOcclude) {
    Block(100, 100);
    EXPECT_TRUE(NotOccluded(PointAt(100, 100)));
    struct Case {
        const char* name;
        uint16_t label;
        uint16_t depth;
        BodyPart part;
        bool notOccluded;
    };
    const Case cases[] = {
        {"torso 40 mm behind", 1, 2040, Torso, false},
        {"torso 41 mm behind", 1, 2041, Torso, true},
        {"torso in front", 1, 1800, Torso, false},
        {"the arm's own upper arm in front", 1, 1800, LUArm, true},
        {"another user in front", 2, 1800, Unknown, false},
        {"the user's Unknown pixels in front", 1, 1800, Unknown, true},
        {"the user's pixels without depth", 1, 0, Torso, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ring(100, 100, c.label, c.depth, c.part);
        EXPECT_EQ(c.notOccluded, NotOccluded(PointAt(100, 100)));
    }
    // The image border counts as an occluder.
    Block(3, 3);
    EXPECT_FALSE(NotOccluded(PointAt(3, 3)));
    Block(3, 60);
    EXPECT_FALSE(NotOccluded(PointAt(3, 60)));
    // Depth outside 120 mm of the point: the block is not looked at.
    EXPECT_TRUE(NotOccluded(PointAt(3, 60) * (2130.0f / 2000.0f)));
    // No point at or behind the sensor.
    EXPECT_FALSE(NotOccluded(V3f(0, 0, 0)));
}

}  // namespace
