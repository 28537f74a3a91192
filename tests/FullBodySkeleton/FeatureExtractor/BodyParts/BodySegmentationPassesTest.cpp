#include <gtest/gtest.h>

#include <algorithm>

#include "FlatWall.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoSurfaceModel.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"

namespace {

using namespace body_parts_test;

// A torso model facing the camera on the wall: identity frame at (0, 0,
// 2000), so a wall pixel's torso coordinates are its world x and y, z 0.
// Its grid spans x -400..400, y -600..600, z -200..200 in 100 mm cells; the
// lowest slice is at y -300. Each column of cells (by x) holds one signed
// distance, except that the rows below the lowest slice hold 500.
class TorsoSegmentationTest : public FlatWall<BodySegmentation> {
protected:
    static constexpr int kColumnDistance[8] = {199, 200, 2000, 0, 0, 0, -50, 0};

    TorsoSegmentationTest() {
        m_model.verticalRange = Box1D<float>(-300.0f, 600.0f);
        m_model.implicitSurface.Initialize(
            Grid3D<float>(8, 12, 4, Box3D<float>(Vector3D<float>(-400, -600, -200), Vector3D<float>(400, 600, 200))));
        for (int ix = 0; ix < 8; ++ix) {
            for (int iy = 0; iy < 12; ++iy) {
                for (int iz = 0; iz < 4; ++iz) {
                    m_model.implicitSurface.SetSignedDistance(ix, iy, iz, iy < 3 ? 500 : kColumnDistance[ix]);
                }
            }
        }
        m_frame = Frame3D<float>(Vector3D<float>(0, 0, kWallDepth), Matrix3X3<float>::Identity());
    }

    void RunTorso(float thickness = 0.0f) {
        ComputeInitialTorsoSegmentation(m_frame, m_model, m_depth, thickness, kWidth, kHeight);
    }

    TorsoSurfaceModel m_model;
    Frame3D<float> m_frame;
};

TEST_F(TorsoSegmentationTest, PixelsNearTheSurfaceAreTorso) {
    RunTorso();
    const struct {
        const char* name;
        int x, y;
        BodyPart label;
        int32_t distance;
    } cases[] = {
        {"199 mm outside", -350, 0, Torso, 199 * 199 * 1024},
        {"200 mm outside", -250, 0, Unknown, 40960000},
        // e clamped at 1448: its value stays within 32 bits and far.
        {"2000 mm outside", -150, 0, Unknown, 40960000},
        {"inside", 250, 0, Torso, 0},
        {"100 mm below the lowest slice, measured on it", 0, -400, Torso, 0},
        {"more than 150 mm below it", 0, -460, Unknown, 40960000},
        {"outside the grid", 0, 640, Unknown, 40960000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector2D<int> p = PixelAt(c.x, c.y);
        EXPECT_EQ(c.label, Label(p.x, p.y));
        EXPECT_EQ(c.distance, Distance(p.x, p.y));
    }
}

TEST_F(TorsoSegmentationTest, ThicknessAndInvalidPixels) {
    const Vector2D<int> outside = PixelAt(-250, 0);  // 200 mm outside
    const Vector2D<int> invalid = PixelAt(250, 0);
    m_initialSegmentation(invalid.y, invalid.x) = Invalid;
    RunTorso(20.4f);  // rounded to 20 mm
    EXPECT_EQ(Torso, Label(outside.x, outside.y));
    EXPECT_EQ(180 * 180 * 1024, Distance(outside.x, outside.y));
    EXPECT_EQ(Invalid, Label(invalid.x, invalid.y));
    // A cell 50 mm inside, thicker than nothing: 0.
    const Vector2D<int> deep = PixelAt(250, 100);
    EXPECT_EQ(0, Distance(deep.x, deep.y));
}

}  // namespace

namespace {

// The whole initial segmentation on the wall: user 1 on every pixel but one
// column of user 2, a pose with two vertical legs and a head.
class InitialBodySegmentationTest : public FlatWall<BodySegmentation> {
protected:
    InitialBodySegmentationTest() : m_user(m_body, m_motion, 1) {
        m_labels.AllocateData(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                m_labels.WritableData()[y * kWidth + x] = x == 5 ? 2 : 1;
            }
        }
        m_container.depthMap = &m_depth;
        m_container.labelMap = &m_labels;
        m_container.converter = m_converter.get();
        for (Side side : {L, R}) {
            // Left leg on the left of the image (world x < 0).
            const float x = side == L ? -200.0f : 200.0f;
            m_pose.legSegments[side][Pose::UPPER_SEGMENT] =
                Segment(Vector3D<float>(x, 0, kWallDepth), Vector3D<float>(x, -150, kWallDepth));
            m_pose.legSegments[side][Pose::LOWER_SEGMENT] =
                Segment(Vector3D<float>(x, -150, kWallDepth), Vector3D<float>(x, -300, kWallDepth));
        }
        m_pose.head = Vector3D<float>(0, 250, kWallDepth);
    }

    void Run(const bool flags[BodySegmentation::kFlagCount]) {
        // Stale labels that the run must replace.
        std::fill(m_initialSegmentation.Data(), m_initialSegmentation.Data() + kWidth * kHeight, short(Head));
        ComputeInitialBodySegmentation(m_container, m_pose, m_user, flags);
    }

    int Count(BodyPart part) const {
        return static_cast<int>(std::count(m_initialSegmentation.Data(),
                                           m_initialSegmentation.Data() + kWidth * kHeight, short(part)));
    }

    BodyParameters m_body;
    MotionModel m_motion;
    UserInfo m_user;
    Pose m_pose;
    xn::SceneMetaData m_labels;
    DepthMapContainer m_container;
};

TEST_F(InitialBodySegmentationTest, OnlyFlaggedPartsLabelPixels) {
    bool flags[BodySegmentation::kFlagCount] = {};
    flags[RULeg] = flags[RLLeg] = true;
    Run(flags);
    EXPECT_EQ(0, Count(LULeg));
    EXPECT_EQ(0, Count(LLLeg));
    EXPECT_EQ(0, Count(Head));
    EXPECT_GT(Count(RULeg), 0);
    EXPECT_GT(Count(RLLeg), 0);
    EXPECT_EQ(kHeight, Count(Invalid));  // the other user's column
    const Vector2D<int> leftKnee = PixelAt(-200, -150);
    EXPECT_EQ(Unknown, Label(leftKnee.x, leftKnee.y));
    const Vector2D<int> rightFoot = PixelAt(200, -280);
    EXPECT_EQ(RLLeg, Label(rightFoot.x, rightFoot.y));

    // Every flag off: every pixel of the user stays Unknown.
    const bool none[BodySegmentation::kFlagCount] = {};
    Run(none);
    EXPECT_EQ(kWidth * kHeight - kHeight, Count(Unknown));

    // The head joins in, the left leg too.
    flags[Head] = flags[LULeg] = flags[LLLeg] = true;
    Run(flags);
    const Vector2D<int> head = PixelAt(0, 250);
    EXPECT_EQ(Head, Label(head.x, head.y));
    EXPECT_EQ(LLLeg, Label(leftKnee.x, leftKnee.y + 3));
}

}  // namespace
