// The legs' shape, run against run: the trace's lines read back, the bones
// a second build changed against their standing lengths and the first
// build's bones, and its feet at rest against a standing foot.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Evaluate/LegShape.h"

namespace {

using vela::evaluate::CompareLegShapes;
using vela::evaluate::LegFrame;
using vela::evaluate::LegShapeFigures;
using vela::evaluate::ReadLegTrace;
using vela::evaluate::ReportedFloor;
using vela::evaluate::ReportedSkeleton;
using vela::scene::Vec3;

constexpr double kThigh = 450;
constexpr double kShin = 430;

ReportedFloor Floor() {
    ReportedFloor floor;
    floor.Set(true, Vec3(0, -1000, 0), Vec3(0, 1, 0));
    return floor;
}

// A frame of one person: both legs straight down from hips 1000 mm over the
// floor, the right one's knee and foot as given.
LegFrame Frame(int frame, const std::string& segment, const Vec3& rightKnee, const Vec3& rightFoot) {
    LegFrame f;
    f.seed = 1;
    f.frame = frame;
    f.person = 1;
    f.phase = 1;
    f.segment = segment;
    for (size_t side = 0; side < 2; ++side) {
        const Vec3 hip(side == 0 ? -100 : 100, 0, 2500);
        f.joints[side] = {hip, hip - Vec3(0, kThigh, 0), hip - Vec3(0, kThigh + kShin, 0)};
    }
    f.joints[1][1] = rightKnee;
    f.joints[1][2] = rightFoot;
    f.floor = Floor();
    return f;
}

const Vec3 kKnee(100, -kThigh, 2500);
const Vec3 kFoot(100, -kThigh - kShin, 2500);

TEST(LegShape, TraceLinesReadBackAndWhatIsNoTraceIsRefused) {
    ReportedSkeleton skeleton;
    for (int joint = 0; joint < 15; ++joint) {
        skeleton.joints[static_cast<size_t>(joint)].position = Vec3(joint, 2.25 * joint, 1000 + joint);
    }
    vela::scene::UserTruth truth;
    truth.joints[static_cast<size_t>(vela::scene::Joint::RightFoot)].position = Vec3(7, 8, 9);
    const std::string text = vela::evaluate::LegTraceLine(3, 42, 2, true, "kneel", skeleton, truth, Floor()) +
                             vela::evaluate::LegTraceLine(3, 43, 2, false, "-", skeleton, truth, ReportedFloor());
    std::vector<LegFrame> frames;
    std::string error;
    ASSERT_TRUE(ReadLegTrace(text, frames, error)) << error;
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ(3u, frames[0].seed);
    EXPECT_EQ(42, frames[0].frame);
    EXPECT_EQ(2, frames[0].person);
    EXPECT_EQ(1, frames[0].phase);
    EXPECT_EQ("kneel", frames[0].segment);
    // Public joints 9 (left hip), 12 (right knee) and 14 (right foot).
    EXPECT_NEAR(20.25, frames[0].joints[0][0].y, 1e-3);
    EXPECT_NEAR(1012, frames[0].joints[1][1].z, 1e-3);
    EXPECT_NEAR(14, frames[0].joints[1][2].x, 1e-3);
    EXPECT_NEAR(8, frames[0].truth[1][2].y, 1e-3);
    EXPECT_TRUE(frames[0].floor.known);
    EXPECT_NEAR(0, frames[0].floor.HeightOf(Vec3(5, -1000, 7)), 1e-9);
    EXPECT_EQ(0, frames[1].phase);
    EXPECT_FALSE(frames[1].floor.known);

    const std::string line = text.substr(0, text.find('\n'));
    for (const std::string& bad : {line.substr(0, line.rfind(' ')), line + " 1", "1 2 3 2" + line.substr(7),
                                   line.substr(0, line.find(" 1 0.000 -1000.000")) + " 2 0 0 0 0 1 0"}) {
        SCOPED_TRACE(bad);
        std::vector<LegFrame> none;
        EXPECT_FALSE(ReadLegTrace("\n" + bad + "\n", none, error));
        EXPECT_EQ("line 2: not a frame of a leg trace", error);
    }
}

// Against the first build's standing lengths (its standing frames' median),
// a bone the second build changed counts where it lies a tenth of its
// standing length further from it than the first build's bone: a leg
// turned at its lengths does not, one whose shin shrank to half does, and
// one whose first build's shin was short already and is shorter by less
// than a tenth does not.
TEST(LegShape, ABoneChangedFurtherFromItsStandingLengthCounts) {
    std::vector<LegFrame> first;
    for (int frame = 0; frame < 5; ++frame) first.push_back(Frame(frame, "standing_before", kKnee, kFoot));
    std::vector<LegFrame> second = first;
    // Frame 5: turned about the knee; 6: the shin halved; 7: the first
    // build's shin at 0.8 of its length, the second's at 0.75.
    first.push_back(Frame(5, "kneel", kKnee, kFoot));
    second.push_back(Frame(5, "kneel", kKnee, kKnee + Vec3(0, 0, kShin)));
    first.push_back(Frame(6, "kneel", kKnee, kFoot));
    second.push_back(Frame(6, "kneel", kKnee, kKnee - Vec3(0, kShin / 2, 0)));
    first.push_back(Frame(7, "kneel", kKnee, kKnee - Vec3(0, 0.8 * kShin, 0)));
    second.push_back(Frame(7, "kneel", kKnee, kKnee + Vec3(0, 0, 0.75 * kShin)));
    const std::array<LegShapeFigures, 2> figures = CompareLegShapes(first, second);
    EXPECT_EQ(0, figures[0].legFrames);
    const LegShapeFigures& model = figures[1];
    EXPECT_EQ(16, model.legFrames);
    EXPECT_EQ(3, model.changedLegFrames);
    EXPECT_EQ(1, model.furtherLegFrames);
    EXPECT_NEAR(0.5, model.worstRatio, 1e-6);
    EXPECT_NEAR(1.0, model.worstRatioBefore, 1e-6);
    const std::string table = vela::evaluate::LegShapeTable("off", {{"on", figures}});
    EXPECT_NE(std::string::npos, table.find("| on | model | 16 | 3 | 1 | 0.50 (1.00) |")) << table;
    EXPECT_EQ(std::string::npos, table.find("| on | estimator |")) << table;
}

// Feet at rest where the first build's sank deep through the floor: each
// frame after the foot moved less than a few millimetres a frame for three
// frames counts; those lower than a standing foot (the first build's, 30 mm
// over the floor here) less 20 mm are counted apart.
TEST(LegShape, FeetAtRestAgainstAStandingFoot) {
    const Vec3 standingFoot(100, -970, 2500);
    std::vector<LegFrame> first;
    for (int frame = 0; frame < 3; ++frame) first.push_back(Frame(frame, "standing_before", kKnee, standingFoot));
    std::vector<LegFrame> second = first;
    const Vec3 deep(100, -1200, 2500);
    // Coming to rest 30 mm lower than the standing foot, then 10 mm lower;
    // then a frame where the first build's foot is not deep.
    const double heights[] = {-1040, -1000, -1000, -1000, -1000, -980, -980, -980, -980, -980};
    for (int i = 0; i < 10; ++i) {
        first.push_back(Frame(3 + i, "squat", kKnee, i == 9 ? Vec3(100, -1050, 2500) : deep));
        second.push_back(Frame(3 + i, "squat", kKnee, Vec3(100, heights[i], 2500)));
    }
    const LegShapeFigures model = CompareLegShapes(first, second)[1];
    EXPECT_EQ(2, model.restingFeet);
    EXPECT_EQ(1, model.restingLow);
    EXPECT_NEAR(-30, model.restingLowest, 1e-6);
}

}  // namespace
