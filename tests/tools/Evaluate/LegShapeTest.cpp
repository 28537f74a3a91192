// The legs' shape, run against run: the trace's lines read back, the bones
// a second build changed against their standing lengths and the first
// build's bones, and its feet at rest against a standing foot.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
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

// A line's fields, split at its spaces.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream words(line);
    for (std::string word; words >> word;) fields.push_back(word);
    return fields;
}

std::string Joined(const std::vector<std::string>& fields) {
    std::string line;
    for (const std::string& field : fields) line += (line.empty() ? "" : " ") + field;
    return line + "\n";
}

// A line with field `index` (from 0) replaced by `word`, or left out where
// `word` is empty.
std::string WithField(const std::string& line, size_t index, const std::string& word) {
    std::vector<std::string> fields = Fields(line);
    if (word.empty()) {
        fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(index));
    } else {
        fields[index] = word;
    }
    return Joined(fields);
}

TEST(LegShape, TraceLinesReadBack) {
    ReportedSkeleton skeleton;
    for (int joint = 0; joint < 15; ++joint) {
        skeleton.joints[static_cast<size_t>(joint)].position = Vec3(joint, 2.25 * joint, 1000 + joint);
    }
    // What the writer writes of a tiny negative coordinate and a huge one.
    skeleton.joints[9].position = Vec3(-0.0004, 1e300, -123456789.0125);
    vela::scene::UserTruth truth;
    truth.joints[static_cast<size_t>(vela::scene::Joint::RightFoot)].position = Vec3(7, 8, 9);
    const std::string text = vela::evaluate::LegTraceLine(3, 42, 2, true, "kneel", skeleton, truth, Floor()) +
                             vela::evaluate::LegTraceLine(3, 43, 2, false, "-", skeleton, truth, ReportedFloor()) +
                             vela::evaluate::LegTraceLine(UINT64_MAX, 0, 0, true, "standing_before", skeleton,
                                                          truth, Floor());
    std::vector<LegFrame> frames;
    std::string error;
    ASSERT_TRUE(ReadLegTrace(text, frames, error)) << error;
    ASSERT_EQ(3u, frames.size());
    EXPECT_EQ(3u, frames[0].seed);
    EXPECT_EQ(42, frames[0].frame);
    EXPECT_EQ(2, frames[0].person);
    EXPECT_EQ(1, frames[0].phase);
    EXPECT_EQ("kneel", frames[0].segment);
    // Public joints 9 (left hip), 12 (right knee) and 14 (right foot).
    EXPECT_EQ(-0.0, frames[0].joints[0][0].x);
    EXPECT_EQ(1e300, frames[0].joints[0][0].y);
    EXPECT_EQ(-123456789.013, frames[0].joints[0][0].z);
    EXPECT_NEAR(1012, frames[0].joints[1][1].z, 1e-3);
    EXPECT_NEAR(14, frames[0].joints[1][2].x, 1e-3);
    EXPECT_NEAR(8, frames[0].truth[1][2].y, 1e-3);
    EXPECT_TRUE(frames[0].floor.known);
    EXPECT_NEAR(0, frames[0].floor.HeightOf(Vec3(5, -1000, 7)), 1e-9);
    EXPECT_EQ(0, frames[1].phase);
    EXPECT_EQ("-", frames[1].segment);
    EXPECT_FALSE(frames[1].floor.known);
    EXPECT_EQ(UINT64_MAX, frames[2].seed);
    EXPECT_EQ(0, frames[2].frame);
}

// A line the writer could not have written is refused, saying which line
// and why, and so is a second line of a seed, frame and person (a trace
// written twice): read on, such lines gave other figures than the trace
// meant and no error. The fields, from 0: seed, frame, person, phase,
// segment, the reported left hip, knee and foot and right hip, knee and foot
// (5 to 22), the true ones (23 to 40), the floor's flag, point and normal.
TEST(LegShape, LinesTheWriterCouldNotHaveWrittenAreRefused) {
    ReportedSkeleton skeleton;
    const vela::scene::UserTruth truth;
    const std::string line = vela::evaluate::LegTraceLine(3, 42, 2, true, "kneel", skeleton, truth, Floor());
    const std::string unknownFloor =
        vela::evaluate::LegTraceLine(3, 43, 2, false, "-", skeleton, truth, ReportedFloor());
    const std::string kNotAFrame = "line 2: not a frame of a leg trace: ";
    // Beyond the largest double.
    const std::string kHuge = "1" + std::string(400, '0') + ".000";
    const auto notWhole = [&](const std::string& field, const std::string& word) {
        return kNotAFrame + "the " + field + " \"" + word +
               "\" is no whole number as written (digits, no sign or leading zero)";
    };
    const std::string again = "line 2: seed 3, frame 42 and person 2 again, first on line 1";
    const auto notCoordinate = [&](const std::string& coordinate, const std::string& word) {
        return kNotAFrame + "the " + coordinate + " \"" + word + "\" is no number with three decimals as written";
    };
    const struct {
        std::string lines;
        std::string error;
    } cases[] = {
        {WithField(line, 47, ""), kNotAFrame + "47 fields, not 48"},
        {line.substr(0, line.size() - 1) + " 1\n", kNotAFrame + "49 fields, not 48"},
        // Phase and segment run together.
        {WithField(WithField(line, 4, ""), 3, "00.000"), kNotAFrame + "47 fields, not 48"},
        {WithField(line, 3, "00.000"), kNotAFrame + "the phase \"00.000\" is neither 0 nor 1"},
        {WithField(line, 3, "2"), kNotAFrame + "the phase \"2\" is neither 0 nor 1"},
        {WithField(line, 0, "03"), notWhole("seed", "03")},
        {WithField(line, 0, "18446744073709551616"), notWhole("seed", "18446744073709551616")},
        {WithField(line, 1, "4.2e1"), notWhole("frame", "4.2e1")},
        {WithField(line, 1, "2147483648"), notWhole("frame", "2147483648")},
        {WithField(line, 2, "+2"), notWhole("person", "+2")},
        {WithField(line, 2, "-2"), notWhole("person", "-2")},
        {WithField(line, 4, ".000"), kNotAFrame + "the segment \".000\" is no segment's name"},
        {WithField(line, 5, "1e3"), notCoordinate("reported left hip's x", "1e3")},
        {WithField(line, 9, "00.000"), notCoordinate("reported left knee's y", "00.000")},
        {WithField(line, 13, "1.00"), notCoordinate("reported left foot's z", "1.00")},
        {WithField(line, 14, ".500"), notCoordinate("reported right hip's x", ".500")},
        {WithField(line, 22, "nan"), notCoordinate("reported right foot's z", "nan")},
        {WithField(line, 40, kHuge), notCoordinate("true right foot's z", kHuge)},
        {WithField(line, 41, "2"), kNotAFrame + "the floor's flag \"2\" is neither 0 nor 1"},
        {WithField(line, 46, "2.000"), kNotAFrame + "the floor's normal is no unit vector"},
        {WithField(unknownFloor, 43, "-1000.000"),
         kNotAFrame + "a floor not known has a point or normal other than zeros"},
        {line, again},
        // The same key from the other phase, or with other figures.
        {WithField(line, 3, "0"), again},
        {WithField(line, 6, "5.000"), again},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const bool repeat = c.error == again;
        std::vector<LegFrame> frames;
        std::string error;
        EXPECT_FALSE(ReadLegTrace((repeat ? line : "\n") + c.lines, frames, error));
        EXPECT_EQ(c.error, error);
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
