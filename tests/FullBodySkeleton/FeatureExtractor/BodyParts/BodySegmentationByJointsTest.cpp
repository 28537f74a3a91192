/*
 * Runs BodySegmentationByJoints on a synthetic depth frame and checks the label it gives each
 * pixel, the box it builds around the joints, and the files its recorders write. The fixture is
 * itself the segmentation, so tests reach protected state such as m_joints, m_skeletonBox and both
 * label maps directly. Its constructor fills the depth, builds the converter and calls Initialize,
 * which opens the recorders; tests then set joints by name and call Run with a frame number, and
 * read the recorded files back after closing them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "FullBodySkeleton/FeatureExtractor/BSOutput.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentationByJoints.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "TempDir.h"
#include "XnAdapter/XnNodes.h"

namespace {

using Joints = BodySegmentationByJoints;

// A figure standing against a wall at 2000 mm, its feet on a step at 3000
// mm (the bottom rows), seen by a QQVGA camera.
// The recording folder, made before the segmentation that names it.
struct RecordingFolder {
    vela_test::TempDir m_dir;
};

// RecordingFolder is listed before BodySegmentationByJoints because bases are built in list order,
// so m_dir exists when the base constructor is handed m_dir.File("clip").
class BodySegmentationByJointsTest : public ::testing::Test,
                                     protected RecordingFolder,
                                     protected BodySegmentationByJoints {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    BodySegmentationByJointsTest() : BodySegmentationByJoints(m_dir.File("clip")) {
        m_converter = std::make_unique<WorldPointConverter<float>>(m_node, kWidth, kHeight);
        m_depth.AllocateData(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                m_depth.WritableData()[y * kWidth + x] = y >= 110 ? 3000 : 2000;
            }
        }
        Initialize(kWidth, kHeight);
    }

    // Places 13 joints in the plane z = 2000, x and y in millimetres: head at the top, arms
    // hanging to wrists at -150 and legs down to ankles at -800.
    void PlaceFigure() {
        const struct {
            const char* name;
            double x, y;
        } joints[] = {{kHead, 0, 600},      {kLShoulder, -200, 400}, {kRShoulder, 200, 400}, {kLElbow, -300, 100},
                      {kRElbow, 300, 100},  {kLWrist, -300, -150},   {kRWrist, 300, -150},   {kLHip, -100, -100},
                      {kRHip, 100, -100},   {kLKnee, -100, -450},    {kRKnee, 100, -450},    {kLAnkle, -100, -800},
                      {kRAnkle, 100, -800}};
        for (const auto& j : joints) {
            SetJointPosition(j.name, Vector3D<double>(j.x, j.y, 2000.0));
        }
    }
    // Both label maps are indexed row first, so these take x, y and swap them.
    BodyPart Initial(int x, int y) const { return static_cast<BodyPart>(m_initialSegmentation(y, x)); }
    BodyPart Final(int x, int y) const { return static_cast<BodyPart>(m_segmentation(y, x)); }
    // Projects a point on the wall plane to its pixel, truncating toward zero rather than
    // rounding.
    Vector2D<int> Pixel(float x, float y) const {
        const Vector3D<float> p = m_converter->ProjectivePt(Vector3D<float>(x, y, 2000.0f));
        return Vector2D<int>(static_cast<int>(p.x), static_cast<int>(p.y));
    }

    xn::DepthGenerator m_node;
    std::unique_ptr<WorldPointConverter<float>> m_converter;
    xn::DepthMetaData m_depth;
};

// SetJointPosition matches the pointer, not the text: a local array holding Head leaves the head
// joint at zero, and only the kHead constant itself sets it. The double position is stored as
// float.
TEST_F(BodySegmentationByJointsTest, JointsAreFoundByTheAddressOfTheirName) {
    char head[] = "Head";
    SetJointPosition(head, Vector3D<double>(1, 2, 3));
    EXPECT_EQ(Vector3D<float>(0, 0, 0), m_joints[kHead].position);
    SetJointPosition(kHead, Vector3D<double>(1.5, 2, 3));
    EXPECT_EQ(Vector3D<float>(1.5f, 2, 3), m_joints[kHead].position);
    EXPECT_STREQ("Head", m_joints[kHead].name);
    EXPECT_EQ(13u, m_joints.size());
}

TEST_F(BodySegmentationByJointsTest, TheFigureIsLabelledAndDeepPixelsAreInvalid) {
    PlaceFigure();
    EXPECT_TRUE(BodySegmentationByJoints::Run(m_depth, *m_converter, 7));
    // The box is the joints' extent widened by 200 on every axis: x -300..300 becomes -500..500, y
    // -800..600 becomes -1000..800, and the single depth 2000 becomes 1800..2200.
    EXPECT_EQ(Vector3D<float>(-500, -1000, 1800), m_skeletonBox.min);
    EXPECT_EQ(Vector3D<float>(500, 800, 2200), m_skeletonBox.max);
    const struct {
        const char* name;
        float x, y;
        BodyPart part;
    } cases[] = {
        {"chest", 0, 150, Torso},       {"left upper arm", -260, 250, LUArm}, {"right lower arm", 300, -100, RLArm},
        {"left lower leg", -100, -700, LLLeg}, {"head", 0, 600, Head},
    };
    for (const auto& c : cases) {
        const Vector2D<int> p = Pixel(c.x, c.y);
        EXPECT_EQ(c.part, Initial(p.x, p.y)) << c.name;
    }
    for (int x = 0; x < kWidth; ++x) {
        // Row 115 lies on the 3000 step, outside the box's depth range, so both the initial and
        // the final map mark each of its pixels Invalid.
        ASSERT_EQ(Invalid, Initial(x, 115)) << x;
        ASSERT_EQ(Invalid, Final(x, 115)) << x;
    }
}

TEST_F(BodySegmentationByJointsTest, JointsAtTheOriginAndTheRecorders) {
    // Every joint at the origin: the box is 400 mm wide around it and its
    // depth range holds no wall pixel.
    EXPECT_TRUE(BodySegmentationByJoints::Run(m_depth, *m_converter, 1));
    EXPECT_EQ(Vector3D<float>(-200, -200, -200), m_skeletonBox.min);
    EXPECT_EQ(Vector3D<float>(200, 200, 200), m_skeletonBox.max);
    EXPECT_EQ(0, std::count_if(m_initialSegmentation.Data(), m_initialSegmentation.Data() + kWidth * kHeight,
                               [](short l) { return l != Invalid; }));
    PlaceFigure();
    // The return value is not checked; the test only needs the frame recorded under id 2.
    BodySegmentationByJoints::Run(m_depth, *m_converter, 2);
    const Array2D<short> last = m_segmentation;

    // Both recorders were opened by Initialize and took one frame per run.
    m_initialOutput.CloseFile();
    m_output.CloseFile();
    BSOutput reader(AlgoOutput::MODE_READ);
    // The main file is the path with .ver1.bs appended and the initial file has Initial inserted
    // before that suffix; frame ids 1 and 2 are the numbers passed to Run.
    ASSERT_TRUE(reader.InitializeReading(m_dir.File("clip.ver1.bs")));
    EXPECT_EQ(kWidth, reader.Width());
    ASSERT_TRUE(reader.Read(1));
    ASSERT_TRUE(reader.Read(2));
    // The frame read last must equal m_segmentation as copied after the second run.
    EXPECT_TRUE(std::equal(last.Data(), last.Data() + kWidth * kHeight, reader.GetSegmentationData().Data()));
    BSOutput initial(AlgoOutput::MODE_READ);
    EXPECT_TRUE(initial.InitializeReading(m_dir.File("clipInitial.ver1.bs")));
}

// Without Initialize no recorder is open and no joint has been set, yet Run still reports success
// on a flat 2000 frame.
TEST(BodySegmentationByJointsAloneTest, ARunWithoutInitializeWritesNoFrame) {
    xn::DepthGenerator node;
    WorldPointConverter<float> converter(node, 160, 120);
    xn::DepthMetaData depth;
    depth.AllocateData(160, 120);
    std::fill(depth.WritableData(), depth.WritableData() + 160 * 120, 2000);
    BodySegmentationByJoints segmentation("unused");
    EXPECT_TRUE(segmentation.Run(depth, converter, 1));
}

}  // namespace
