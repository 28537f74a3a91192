// The crossed-legs detector on hand-painted QQVGA maps: two leg bars or one
// wide blob of the user's label with body parts painted beside them, and the
// geometric crossed-thighs test.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../../XnAdapter/XnNodesTestSupport.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/CrossedLegsDetector.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "PaintedSegmentation.h"
#include "QuorLibrary/Math/BasicFunctions.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"

namespace {

using V3f = Vector3D<float>;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kUser = 1;

// Pixel columns of the two leg bars and rows of the joints.
constexpr int kLeftColumn = 69;
constexpr int kRightColumn = 90;
constexpr int kHipRow = 38;
constexpr int kKneeRow = 70;
constexpr int kFootRow = 102;

class CrossedLegsDetectorTest : public ::testing::Test {
protected:
    CrossedLegsDetectorTest() {
        m_oni.SetProperty(m_stream, ONI_STREAM_PROPERTY_HORIZONTAL_FOV, 1.0226f);
        m_oni.SetProperty(m_stream, ONI_STREAM_PROPERTY_VERTICAL_FOV, 0.7966f);
        m_oni.SetProperty(m_stream, ONI_STREAM_PROPERTY_MAX_VALUE, 10000);
        m_depthNode.SetStream(m_stream);
        m_converter.reset(new WorldPointConverter<float>(m_depthNode, kWidth, kHeight));
        EXPECT_EQ(XN_STATUS_OK, m_depth.AllocateData(kWidth, kHeight));
        EXPECT_EQ(XN_STATUS_OK, m_labels.AllocateData(kWidth, kHeight));
        m_containers.labelLevel = QVGA;  // the detector stays at QQVGA
        DepthMapContainer& level = m_containers.levels[QQVGA];
        level.resolution = QQVGA;
        level.depthMap = &m_depth;
        level.labelMap = &m_labels;
        level.converter = m_converter.get();
        m_body.hipWidth = 300.0f;
        PaintUser(0, 0, kWidth - 1, kHeight - 1, 0, 0);
    }

    // The user's label and depth over a box, others' label 0 and no depth
    // elsewhere.
    void PaintUser(int x0, int y0, int x1, int y1, int depth, int label = kUser) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                m_depth.WritableData()[y * kWidth + x] = static_cast<XnDepthPixel>(label == kUser ? depth : 0);
                m_labels.WritableData()[y * kWidth + x] = static_cast<XnLabel>(label);
            }
        }
    }

    // Two leg bars five pixels either side of the leg columns, torso above
    // the hips, thighs and shanks labelled by side.
    void PaintLegBars(int depth) {
        PaintUser(kLeftColumn - 5, 5, kRightColumn + 5, kHipRow + 2, depth);
        m_segmentation.Paint(kLeftColumn - 5, 5, kRightColumn + 5, kHipRow + 2, Torso);
        const int columns[2] = {kLeftColumn, kRightColumn};
        const BodyPart upper[2] = {LULeg, RULeg};
        const BodyPart lower[2] = {LLLeg, RLLeg};
        for (int i = 0; i < 2; ++i) {
            PaintUser(columns[i] - 5, kHipRow, columns[i] + 5, kFootRow + 5, depth);
            m_segmentation.Paint(columns[i] - 5, kHipRow, columns[i] + 5, kKneeRow - 1, upper[i]);
            m_segmentation.Paint(columns[i] - 5, kKneeRow, columns[i] + 5, kFootRow + 5, lower[i]);
        }
    }

    // One blob over both legs and the gap between them: every line between
    // the joints lies on the user.
    void PaintBlob(int depth) {
        PaintLegBars(depth);
        PaintUser(kLeftColumn, kHipRow, kRightColumn, kFootRow + 5, depth);
    }

    // The world point at the centre of a pixel at a depth.
    V3f At(int column, int row, int depth) const {
        return m_converter->WorldPt(V3f(column + 0.5f, row + 0.5f, static_cast<float>(depth)));
    }

    // Joints on the bars, each leg's knee and foot on the given columns.
    void PlaceJoints(int depth, int leftKneeColumn, int rightKneeColumn) {
        m_hips[0] = At(kLeftColumn, kHipRow, depth);
        m_hips[1] = At(kRightColumn, kHipRow, depth);
        m_knees[0] = At(leftKneeColumn, kKneeRow, depth);
        m_knees[1] = At(rightKneeColumn, kKneeRow, depth);
        m_feet[0] = At(leftKneeColumn, kFootRow, depth);
        m_feet[1] = At(rightKneeColumn, kFootRow, depth);
    }

    void Run(const Frame3D<float>& torso, bool hipCheck, int verdicts[2]) {
        m_detector.Run3(m_containers, m_user, m_segmentation, torso, m_hips, m_knees, m_feet, hipCheck, verdicts);
    }

    vela_test::FakeOniStreams m_oni;
    OniStreamHandle m_stream = m_oni.NewStream();
    xn::DepthGenerator m_depthNode;
    std::unique_ptr<WorldPointConverter<float>> m_converter;
    xn::DepthMetaData m_depth;
    xn::SceneMetaData m_labels;
    MultiResDepthMapContainer m_containers;
    // Body-part labels painted by hand at the main resolution.
    skeleton_test::PaintedSegmentation m_segmentation{QQVGA, kWidth, kHeight};
    BodyParameters m_body;
    MotionModel m_motion;
    UserInfo m_user{m_body, m_motion, kUser};
    CrossedLegsDetector m_detector;
    V3f m_hips[2];
    V3f m_knees[2];
    V3f m_feet[2];
};

// A torso frame turned about the vertical axis.
Frame3D<float> Turned(float degrees) {
    const float a = degrees * 3.14159265f / 180.0f;
    return Frame3D<float>(V3f(0, 0, 2000),
                          Matrix3X3<float>(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)));
}

TEST_F(CrossedLegsDetectorTest, VerdictsOnPaintedLegs) {
    struct Case {
        const char* what;
        bool blob;
        bool exchanged;  // knees and feet on the other leg's bar
        int depth;
        float turn;
        bool hipCheck;
        int left;
        int right;
    };
    const Case cases[] = {
        // Normal order and each leg's own lines on the user, not the
        // crossing ones: confirmed.
        {"apart, facing", false, false, 2000, 0, true, 0, 0},
        // Without the hip check the normal order cannot pass; the lines
        // still confirm.
        {"apart, no hip check", false, false, 2000, 0, false, 0, 0},
        // Knees and feet exchanged, hips kept: the crossing lines lie on the
        // user, the own ones do not.
        {"exchanged", false, true, 2000, 0, true, 1, 1},
        // Every line on the user: only the normal order can decide.
        {"blob, facing", true, false, 2000, 0, true, 0, 0},
        {"blob, no hip check", true, false, 2000, 0, false, 2, 2},
        {"blob, turned 59 degrees", true, false, 2000, 59, true, 0, 0},
        {"blob, turned 61 degrees", true, false, 2000, 61, true, 2, 2},
        {"blob, turned 180 degrees", true, false, 2000, 180, true, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaintUser(0, 0, kWidth - 1, kHeight - 1, 0, 0);
        if (c.blob) {
            PaintBlob(c.depth);
        } else {
            PaintLegBars(c.depth);
        }
        PlaceJoints(c.depth, c.exchanged ? kRightColumn : kLeftColumn, c.exchanged ? kLeftColumn : kRightColumn);
        int verdicts[2] = {-7, -7};
        Run(Turned(c.turn), c.hipCheck, verdicts);
        EXPECT_EQ(c.left, verdicts[0]);
        EXPECT_EQ(c.right, verdicts[1]);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(c.hipCheck && c.turn < 60, m_detector.hipInfo[i].onOwnPart) << i;
            EXPECT_FALSE(m_detector.hipInfo[i].nearerOtherLeg);
            EXPECT_EQ(c.depth, m_detector.kneeInfo[i].depth);
            EXPECT_EQ(!c.exchanged, m_detector.kneeInfo[i].onOwnPart) << i;
        }
    }
}

TEST_F(CrossedLegsDetectorTest, JointPixelsAndSurfacePoints) {
    PaintLegBars(2000);
    PlaceJoints(2000, kLeftColumn, kRightColumn);
    // The right foot behind the sensor, the left one beside the image.
    m_feet[1] = V3f(100, 100, -5);
    m_feet[0] = At(kLeftColumn, kFootRow, 2000) + V3f(5000, 0, 0);
    int verdicts[2];
    Run(Turned(0), true, verdicts);
    const CrossedLegsDetector::JointInfo& knee = m_detector.kneeInfo[0];
    EXPECT_EQ(kLeftColumn, knee.column);
    EXPECT_EQ(kKneeRow, knee.row);
    const float size = m_converter->PixelSizeAt(2000);
    EXPECT_EQ(V3f((kLeftColumn - m_converter->m_fCenterX) * size, (m_converter->m_fCenterY - kKneeRow) * size, 2000),
              knee.surfacePoint);
    const CrossedLegsDetector::JointInfo& behind = m_detector.footInfo[1];
    EXPECT_EQ(0, behind.column);
    EXPECT_EQ(0, behind.row);
    EXPECT_EQ(0, behind.depth);  // (0, 0) is off the user: no depth there
    const CrossedLegsDetector::JointInfo& beside = m_detector.footInfo[0];
    EXPECT_GE(beside.column, kWidth);
    EXPECT_EQ(0, beside.depth);
    EXPECT_EQ(V3f(0, 0, 0), beside.surfacePoint);
    EXPECT_FALSE(beside.onOwnPart);
}

TEST_F(CrossedLegsDetectorTest, LineSamples) {
    PaintBlob(2000);
    PlaceJoints(2000, kLeftColumn, kRightColumn);
    int verdicts[2];
    Run(Turned(0), false, verdicts);
    for (int i = 0; i < 2; ++i) {
        for (int s = 0; s < 2; ++s) {
            const CrossedLegsDetector::SegmentInfo& direct = m_detector.directSegments[i][s];
            EXPECT_EQ(10, direct.samplesInImage);
            EXPECT_TRUE(direct.IsAllOnUser());
            EXPECT_TRUE(direct.smooth);
            EXPECT_EQ(0, direct.smallestStep);
            EXPECT_EQ(0, direct.largestStep);
            EXPECT_TRUE(m_detector.swappedSegments[i][s].IsAllOnUser());
        }
    }
    // The swapped lower line is a copy of the other leg's direct one.
    EXPECT_EQ(m_detector.directSegments[1][1].samplesOnUser, m_detector.swappedSegments[0][1].samplesOnUser);

    // One sample of the left thigh line off the user (the sixth, on row 56):
    // neither all on the user nor smooth.
    PaintUser(kLeftColumn - 5, 56, kLeftColumn + 5, 56, 2000, 0);
    // A depth step of 80 mm stays smooth, 81 does not.
    PaintUser(kRightColumn - 5, kKneeRow + 10, kRightColumn + 5, kFootRow + 5, 2080);
    Run(Turned(0), false, verdicts);
    const CrossedLegsDetector::SegmentInfo& holed = m_detector.directSegments[0][0];
    EXPECT_EQ(10, holed.samplesInImage);
    EXPECT_EQ(9, holed.samplesOnUser);
    EXPECT_FALSE(holed.IsAllOnUser());
    EXPECT_FALSE(holed.smooth);
    // Down to no depth, then up from the 10000 passed on.
    EXPECT_EQ(2000 - 10000, holed.smallestStep);
    EXPECT_EQ(0, holed.largestStep);
    const CrossedLegsDetector::SegmentInfo& stepped = m_detector.directSegments[1][1];
    EXPECT_TRUE(stepped.smooth);
    EXPECT_EQ(80, stepped.largestStep);
    PaintUser(kRightColumn - 5, kKneeRow + 10, kRightColumn + 5, kFootRow + 5, 2081);
    Run(Turned(0), false, verdicts);
    EXPECT_FALSE(m_detector.directSegments[1][1].smooth);
    EXPECT_TRUE(m_detector.directSegments[1][1].IsAllOnUser());
}

TEST_F(CrossedLegsDetectorTest, AVoteAgainstTheNormalOrderLeavesThatLegUndecided) {
    // At 10 m a sample without depth passes on 10000 mm: a thigh line whose
    // first sample (the left hip's pixel) is off the user is still smooth,
    // so the normal order holds, while the line from the right hip to the
    // left knee is all on the user and the left thigh's is not: a vote 1
    // for the left leg only.
    PaintBlob(10000);
    PlaceJoints(10000, kLeftColumn, kRightColumn);
    PaintUser(kLeftColumn, kHipRow, kLeftColumn, kHipRow, 0, 0);
    int verdicts[2];
    Run(Turned(0), true, verdicts);
    ASSERT_TRUE(m_detector.directSegments[0][0].smooth);
    ASSERT_FALSE(m_detector.directSegments[0][0].IsAllOnUser());
    EXPECT_EQ(2, verdicts[0]);
    EXPECT_EQ(0, verdicts[1]);
}

TEST_F(CrossedLegsDetectorTest, TheOtherKneeOnThisShankConfirmsThisLeg) {
    // Every line on the user, facing, but the right knee seen on the left
    // shank (its point 150 mm inside the leg, nearer the left lower leg than
    // its own): the knees are not in normal order, and only the left leg,
    // whose own joints are well placed, is confirmed.
    PaintBlob(2000);
    PlaceJoints(2000, kLeftColumn, kRightColumn);
    m_knees[1] = At(kLeftColumn + 1, kKneeRow + 4, 2000) + V3f(0, 0, 150);
    int verdicts[2];
    Run(Turned(0), true, verdicts);
    ASSERT_TRUE(m_detector.kneeInfo[1].nearerOtherLeg);
    ASSERT_FALSE(m_detector.kneeInfo[0].nearerOtherLeg);
    EXPECT_FALSE(m_detector.kneeInfo[1].onOwnPart);
    EXPECT_EQ(0, verdicts[0]);
    EXPECT_EQ(2, verdicts[1]);
    // Without the hip check the left leg is not well placed either.
    Run(Turned(0), false, verdicts);
    EXPECT_EQ(2, verdicts[0]);
    EXPECT_EQ(2, verdicts[1]);
}

TEST_F(CrossedLegsDetectorTest, ALevelWithoutLabelsDecidesNothing) {
    PaintLegBars(2000);
    PlaceJoints(2000, kLeftColumn, kRightColumn);
    m_containers.levels[QQVGA].labelMap = nullptr;
    int verdicts[2] = {0, 0};
    Run(Turned(0), true, verdicts);
    EXPECT_EQ(2, verdicts[0]);
    EXPECT_EQ(2, verdicts[1]);
}

TEST(CrossedUpperLegsTest, KneeOrderAndThighDistance) {
    BodyParameters body;
    body.hipWidth = 300.0f;
    const float d = 0.3f * body.hipWidth;
    // Frame hips on the x axis: the direction between them is exactly x.
    const V3f frameHips[2] = {V3f(0, 0, 2000), V3f(200, 0, 2000)};
    ASSERT_EQ(V3f(1, 0, 0), UnitDiff(frameHips[1], frameHips[0]));
    struct Case {
        const char* what;
        float hipWidth;
        V3f hips[2];
        V3f knees[2];
        bool crossed;
    };
    const V3f leftKnee(0, -400, 2000);
    const Case cases[] = {
        // Thighs that cross, but knees in normal order: no distance test.
        {"normal order", 300, {V3f(200, 0, 2000), V3f(0, 0, 2000)}, {leftKnee, V3f(200, -400, 2000)}, false},
        // Reversed by exactly d: the distance test runs, thighs touching.
        {"reversed by d, touching", 300, {V3f(-d, 0, 2000), V3f(0, 0, 2000)}, {leftKnee, V3f(-d, -400, 2000)},
         true},
        {"reversed by d, thighs 0.9 d apart", 300, {V3f(0, 0, 2000 - 0.9f * d), V3f(0, 0, 2000)},
         {V3f(0, -400, 2000 - 0.9f * d), V3f(-d, -400, 2000)}, true},
        {"reversed by d, thighs 1.1 d apart", 300, {V3f(0, 0, 2000 - 1.1f * d), V3f(0, 0, 2000)},
         {V3f(0, -400, 2000 - 1.1f * d), V3f(-d, -400, 2000)}, false},
        // Just short of d: not crossed however close the thighs.
        {"reversed by 0.99 d", 300, {V3f(-d, 0, 2000), V3f(0, 0, 2000)}, {leftKnee, V3f(-0.99f * d, -400, 2000)},
         false},
        // Hip width 0: any reversal counts, and only touching thighs cross.
        // The thighs meet where the left one ends.
        {"no hip width, touching", 0, {V3f(-50, 0, 2000), V3f(0, -400, 2000)}, {leftKnee, V3f(-50, -800, 2000)},
         true},
        {"no hip width, 1 mm apart", 0, {V3f(-50, 0, 2001), V3f(0, 0, 2000)},
         {V3f(0, -400, 2001), V3f(-50, -400, 2000)}, false},
    };
    for (const Case& c : cases) {
        body.hipWidth = c.hipWidth;
        std::string text = "kept";
        const V3f feet[2] = {V3f(0, -800, 2000), V3f(0, -800, 2000)};
        EXPECT_EQ(c.crossed, CrossedLegsDetector::UpperLegsAreCrossed1(body, Frame3D<float>(), frameHips, c.hips,
                                                                       c.knees, feet, text))
            << c.what;
        EXPECT_EQ("kept", text);
    }
}

}  // namespace
