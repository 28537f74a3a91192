#include <gtest/gtest.h>

#include "FlatWall.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentationBase.h"

namespace {

using namespace body_parts_test;

class InitialSegmentationTest : public FlatWall<BodySegmentationBase> {
protected:
    // A vertical bone offset sideways from pixel (x, y)'s world point by dx mm.
    Segment3DAccel<float> BoneBeside(int x, int y, int dx) const {
        const Vector3D<float> p = ToFloat(World(x, y));
        const float offset = static_cast<float>(dx);
        return Segment(p + Vector3D<float>(offset, -200, 0), p + Vector3D<float>(offset, 200, 0));
    }
};

TEST_F(InitialSegmentationTest, LowerArmDistancesInsideAndOutsideTheRadius) {
    const Segment3DAccel<float> farMotion = Segment(Vector3D<float>(0, 0, 9000), Vector3D<float>(0, 0, 9000));
    const struct {
        int x, dx;
        int32_t expected;
    } cases[] = {
        {40, 30, 369},       // (900 x 1024 + 1250) / 2500
        {80, 60, 1127424},   // (3600 - 2500) x 1024 + 1024
        {120, 50, 1024},     // at the radius
    };
    for (const auto& c : cases) {
        UpdateInitialSegmentation(m_depth, Box2D<int>(c.x, 60, c.x, 60), BoneBeside(c.x, 60, c.dx), farMotion, 50.0f,
                                  LLArm, 1024);
        EXPECT_EQ(c.expected, Distance(c.x, 60)) << c.dx;
        EXPECT_EQ(LLArm, Label(c.x, 60));
    }
}

TEST_F(InitialSegmentationTest, ALowerArmPixelInsideItsRadiusIsProtectedFromTheUpperArm) {
    const Segment3DAccel<float> farMotion = Segment(Vector3D<float>(0, 0, 9000), Vector3D<float>(0, 0, 9000));
    // Two pixels of the lower arm: one just inside its radius, one outside.
    UpdateInitialSegmentation(m_depth, Box2D<int>(50, 60, 50, 60), BoneBeside(50, 60, 49), farMotion, 50.0f, LLArm,
                              1024);
    UpdateInitialSegmentation(m_depth, Box2D<int>(70, 60, 70, 60), BoneBeside(70, 60, 55), farMotion, 50.0f, LLArm,
                              1024);
    ASSERT_LT(Distance(50, 60), 1024);
    ASSERT_GT(Distance(70, 60), 1024);
    // An upper arm through both pixels.
    for (int x : {50, 70}) {
        UpdateInitialSegmentation(m_depth, Box2D<int>(x, 60, x, 60), BoneBeside(x, 60, 0), 50.0f, LUArm, 1024, false,
                                  LLArm);
    }
    EXPECT_EQ(LLArm, Label(50, 60));
    EXPECT_EQ(LUArm, Label(70, 60));
    EXPECT_EQ(0, Distance(70, 60));
}

TEST_F(InitialSegmentationTest, TheHalfSpaceTestSkipsPixelsBehindTheStart) {
    // An upper leg from a hip above pixel row 60 downwards: pixels above the
    // hip are behind its start.
    const Vector3D<float> hip = ToFloat(World(80, 60));
    const Segment3DAccel<float> leg = Segment(hip, hip + Vector3D<float>(0, -400, 0));
    UpdateInitialSegmentation(m_depth, Box2D<int>(80, 50, 80, 70), leg, 100.0f, LULeg, 1024, true, LLLeg);
    EXPECT_EQ(Unknown, Label(80, 55));
    EXPECT_EQ(LULeg, Label(80, 60));
    EXPECT_EQ(LULeg, Label(80, 65));
    UpdateInitialSegmentation(m_depth, Box2D<int>(80, 50, 80, 70), leg, 100.0f, LULeg, 1024, false, LLLeg);
    EXPECT_EQ(LULeg, Label(80, 55));
}

TEST_F(InitialSegmentationTest, SkippedPixelsAndTheBoundsAreLeftAlone) {
    m_initialSegmentation(60, 10) = Invalid;
    m_initialSegmentation(60, 11) = Torso;
    m_distance(60, 11) = 0;
    m_depth.WritableData()[60 * kWidth + 12] = 0;
    m_bounds = Box2D<int>(0, 0, 13, kHeight - 1);
    const Segment3DAccel<float> bone = BoneBeside(12, 60, 0);
    UpdateInitialSegmentation(m_depth, m_all, bone, bone, 50.0f, RLArm, 1024);
    EXPECT_EQ(Invalid, Label(10, 60));
    EXPECT_EQ(Torso, Label(11, 60));
    EXPECT_EQ(Unknown, Label(12, 60));  // no depth
    EXPECT_EQ(RLArm, Label(13, 60));
    EXPECT_EQ(Unknown, Label(14, 60));  // outside the bounds
    // The unused three-segment form takes pixels without depth too: their
    // world point is the camera's origin.
    const Segment3DAccel<float> atCamera = Segment(Vector3D<float>(0, 0, -10), Vector3D<float>(0, 0, 10));
    UpdateInitialSegmentation(m_depth, m_all, bone, bone, atCamera, 50.0f, RUArm, 1024);
    EXPECT_EQ(RUArm, Label(12, 60));
}

TEST_F(InitialSegmentationTest, TheHeadTakesNoTorsoPixelAndTiesKeepTheEarlierLabel) {
    const Vector3D<float> head = ToFloat(World(80, 30));
    m_initialSegmentation(30, 80) = Torso;
    m_distance(30, 80) = 0;  // inside the torso surface
    m_initialSegmentation(30, 81) = LUArm;
    const Vector3D<int> step = World(81, 30) - World(80, 30);
    const int32_t d81 = step.x * step.x + step.y * step.y + step.z * step.z;
    m_distance(30, 81) = TwoPhaseDistance_Int(d81, 22500, 1024);  // the same value the head offers
    ComputeInitialHeadSegmentation(150.0f, head, m_depth, kWidth, kHeight, 1024);
    EXPECT_EQ(Torso, Label(80, 30));
    EXPECT_EQ(LUArm, Label(81, 30));
    EXPECT_EQ(Head, Label(82, 30));
    EXPECT_EQ(Head, Label(80, 31));
    // Far outside the head's search box.
    EXPECT_EQ(Unknown, Label(10, 110));
    EXPECT_EQ(40960000, Distance(10, 110));
}

}  // namespace
