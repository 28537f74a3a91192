// The legs' shape, run against run: the trace's lines read back, the bones
// a second build changed against their standing lengths and the first
// build's bones, its feet at rest against a standing foot, and how far it
// moved the kneeling knee.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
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

// A reported joint whose coordinates are not finite is written as "nan",
// "inf" and "-inf" (a NaN whatever its sign bit), and read back as such: the
// reader refused the writer's "nan", so one such joint anywhere in a run
// lost the whole run's comparison of legs.
TEST(LegShape, CoordinatesThatAreNotFiniteReadBack) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ReportedSkeleton skeleton;
    // The left knee (public joint 11) and the right foot (14).
    skeleton.joints[11].position = Vec3(nan, kInf, -kInf);
    skeleton.joints[14].position = Vec3(std::copysign(nan, -1.0), 5, 6);
    const std::string line =
        vela::evaluate::LegTraceLine(3, 42, 2, true, "kneel", skeleton, vela::scene::UserTruth(), Floor());
    const std::vector<std::string> fields = Fields(line);
    ASSERT_EQ(48u, fields.size());
    // From 0: the left knee at 8 to 10, the right foot at 20 to 22.
    EXPECT_EQ("nan", fields[8]);
    EXPECT_EQ("inf", fields[9]);
    EXPECT_EQ("-inf", fields[10]);
    EXPECT_EQ("nan", fields[20]);
    std::vector<LegFrame> frames;
    std::string error;
    ASSERT_TRUE(ReadLegTrace(line, frames, error)) << error;
    ASSERT_EQ(1u, frames.size());
    EXPECT_TRUE(std::isnan(frames[0].joints[0][1].x));
    EXPECT_EQ(kInf, frames[0].joints[0][1].y);
    EXPECT_EQ(-kInf, frames[0].joints[0][1].z);
    EXPECT_TRUE(std::isnan(frames[0].joints[1][2].x));
    EXPECT_EQ(6, frames[0].joints[1][2].z);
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
        return kNotAFrame + "the " + coordinate + " \"" + word +
               "\" is no number as written (three decimals, or nan, inf or -inf)";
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
        // Not finite, in another form than the writer's "nan", "inf" and
        // "-inf".
        {WithField(line, 22, "-nan"), notCoordinate("reported right foot's z", "-nan")},
        {WithField(line, 21, "NaN"), notCoordinate("reported right foot's y", "NaN")},
        {WithField(line, 20, "nan(1)"), notCoordinate("reported right foot's x", "nan(1)")},
        {WithField(line, 19, "infinity"), notCoordinate("reported right knee's z", "infinity")},
        {WithField(line, 18, "+inf"), notCoordinate("reported right knee's y", "+inf")},
        {WithField(line, 42, "nan"), kNotAFrame + "a floor known has a point or normal that is not finite"},
        {WithField(line, 47, "inf"), kNotAFrame + "a floor known has a point or normal that is not finite"},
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
    // Against the first build's bones of the same frame: the thighs kept,
    // the shins from half (frame 6) to kept (frame 5).
    EXPECT_NEAR(1.0, model.lowestToFirst[0], 1e-6);
    EXPECT_NEAR(1.0, model.highestToFirst[0], 1e-6);
    EXPECT_NEAR(0.5, model.lowestToFirst[1], 1e-6);
    EXPECT_NEAR(1.0, model.highestToFirst[1], 1e-6);
    const std::string table = vela::evaluate::LegShapeTable("off", {{"on", figures}});
    EXPECT_NE(std::string::npos, table.find("| on | model | 16 | 3 | 1 | 0.50 (1.00) |")) << table;
    EXPECT_NE(std::string::npos, table.find("| thighs over off's | shins over off's |\n")) << table;
    EXPECT_NE(std::string::npos, table.find(" | 1.00..1.00 | 0.50..1.00 |\n")) << table;
    EXPECT_EQ(std::string::npos, table.find("| on | estimator |")) << table;
}

// A joint with a coordinate that is not finite has no position: two such
// are the same joint, one beside a position is a change, and no length is
// taken from it. Compared as numbers, the trace compared with itself
// changed every such leg.
TEST(LegShape, JointsWithoutAPosition) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Vec3 none(nan, 0, 2500);
    const struct {
        const char* what;
        Vec3 firstKnee, secondKnee;
        int changed;
    } cases[] = {
        {"none in either", none, none, 0},
        {"none in the second", kKnee, none, 1},
        {"none in the first", none, kKnee, 1},
        {"an infinite one in both", Vec3(100, std::numeric_limits<double>::infinity(), 2500),
         Vec3(100, std::numeric_limits<double>::infinity(), 2500), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LegFrame> first;
        for (int frame = 0; frame < 3; ++frame) first.push_back(Frame(frame, "standing_before", kKnee, kFoot));
        std::vector<LegFrame> second = first;
        first.push_back(Frame(3, "kneel", c.firstKnee, kFoot));
        second.push_back(Frame(3, "kneel", c.secondKnee, kFoot));
        const LegShapeFigures model = CompareLegShapes(first, second)[1];
        EXPECT_EQ(8, model.legFrames);
        EXPECT_EQ(c.changed, model.changedLegFrames);
        EXPECT_EQ(0, model.furtherLegFrames);
        EXPECT_TRUE(std::isnan(model.worstRatio));
        EXPECT_TRUE(std::isnan(model.lowestToFirst[1]));
    }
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

// The kneeling knee: person `person` of seed `seed` kneeling on the left
// knee, which the renderer has 20 mm below the right one on level ground
// but, further back, above it along a floor tilted towards the camera; the
// reported knees where the renderer has them, on a level floor.
LegFrame Kneeling(uint64_t seed, int person, int frame, int phase = 1, const std::string& segment = "kneel") {
    LegFrame f = Frame(frame, segment, kKnee, kFoot);
    f.seed = seed;
    f.person = person;
    f.phase = phase;
    f.truth = f.joints;
    f.truth[0][1] = Vec3(-100, -500, 2000);
    f.truth[1][1] = Vec3(100, -480, 2600);
    f.joints[0][1] = f.truth[0][1];
    f.joints[1][1] = f.truth[1][1];
    return f;
}

// The frame with the reported left knee `mm` further along x.
LegFrame LeftKneeMoved(LegFrame f, double mm) {
    f.joints[0][1].x += mm;
    return f;
}

ReportedFloor FloorAlong(const Vec3& normal) {
    ReportedFloor floor;
    floor.Set(true, Vec3(0, -1000, 0), normal);
    return floor;
}

// The knee compared is the one the renderer has lower along the first
// trace's floor normal (made to point up), or along +y without a floor;
// neither the reported knees nor the second trace's floor choose it.
TEST(KneelingKnee, TheRenderersLowerKneeAlongTheFirstTracesFloor) {
    const ReportedFloor level = FloorAlong(Vec3(0, 1, 0));
    const ReportedFloor tilted = FloorAlong(Vec3(0, 0.8, -0.6));
    const struct {
        const char* what;
        ReportedFloor first, second;
        int moved;  // 1 where the left knee, the one moved, is compared
    } cases[] = {
        {"level floor", level, level, 1},
        {"floor tilted towards the camera", tilted, level, 0},
        {"its normal given pointing down", FloorAlong(Vec3(0, -0.8, 0.6)), level, 0},
        {"no floor in the first trace", ReportedFloor(), tilted, 1},
        {"no floor in the second trace", tilted, ReportedFloor(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LegFrame first = Kneeling(1, 1, 10);
        // Reported, the right knee is far the lower along either up.
        first.joints[0][1] = Vec3(-100, 0, 2000);
        first.joints[1][1] = Vec3(100, -900, 2600);
        first.floor = c.first;
        LegFrame second = LeftKneeMoved(first, 150);
        second.floor = c.second;
        const vela::evaluate::KneeMoves model = vela::evaluate::CompareKneelingKnees({first}, {second})[1];
        EXPECT_EQ(1, model.frames);
        EXPECT_EQ(c.moved, model.moved);
        EXPECT_DOUBLE_EQ(c.moved == 1 ? 150 : 0, model.largest);
    }
}

// A knee moved by more than the limit counts; by the limit, it does not.
TEST(KneelingKnee, MovedFurtherThanTheLimit) {
    const struct {
        double limit;
        int moved;
    } cases[] = {{100, 2}, {99.5, 3}, {300, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        std::vector<LegFrame> first, second;
        const double distances[] = {0, 100, 100.5, 250};
        for (int i = 0; i < 4; ++i) {
            first.push_back(Kneeling(1, 1, 2 * i));
            second.push_back(LeftKneeMoved(first.back(), distances[i]));
        }
        const vela::evaluate::KneeMoves model =
            vela::evaluate::CompareKneelingKnees(first, second, "kneel", c.limit)[1];
        EXPECT_EQ(4, model.frames);
        EXPECT_EQ(c.moved, model.moved);
        EXPECT_DOUBLE_EQ(250, model.largest);
        EXPECT_EQ((std::map<uint64_t, int>{{1, c.moved}}), model.movedPerSeed);
    }
}

// Of the moved frames, those whose knee lies further from the renderer's
// than the first build's, and by how much at most: a knee moved 150 and
// 250 mm off the truth, one brought back to it from 300 mm off, and one
// moved 50 mm off it, within the limit.
TEST(KneelingKnee, MovedOffTheTruth) {
    const struct {
        double firstOff, secondOff;
    } knees[] = {{0, 150}, {0, 250}, {300, 0}, {0, 50}};
    std::vector<LegFrame> first, second;
    for (int i = 0; i < 4; ++i) {
        const LegFrame truth = Kneeling(1, 1, 2 * i);
        first.push_back(LeftKneeMoved(truth, knees[i].firstOff));
        second.push_back(LeftKneeMoved(truth, knees[i].secondOff));
    }
    const vela::evaluate::KneeMoves model = vela::evaluate::CompareKneelingKnees(first, second)[1];
    EXPECT_EQ(3, model.moved);
    EXPECT_EQ(2, model.furtherFromTruth);
    EXPECT_DOUBLE_EQ(250, model.mostFurther);
}

// A knee with a position in one trace only has moved, whatever the limit,
// and adds no distance; one without a position in either has not.
TEST(KneelingKnee, KneesWithoutAPosition) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        bool firstHas, secondHas;
        int moved;
    } cases[] = {
        {"none in the second", true, false, 1},
        {"none in the first", false, true, 1},
        {"none in either", false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LegFrame first = Kneeling(1, 1, 1);
        LegFrame second = first;
        if (!c.firstHas) first.joints[0][1].y = nan;
        if (!c.secondHas) second.joints[0][1].x = nan;
        const vela::evaluate::KneeMoves model = vela::evaluate::CompareKneelingKnees({first}, {second})[1];
        EXPECT_EQ(1, model.frames);
        EXPECT_EQ(c.moved, model.moved);
        EXPECT_TRUE(std::isnan(model.largest));
        EXPECT_EQ(0, model.furtherFromTruth);
    }
}

// The longest run is of moved frames in consecutive scene frames of one
// seed, person and phase, whatever the order of the lines.
TEST(KneelingKnee, RunsOfMovedFrames) {
    struct Moved {
        uint64_t seed;
        int person, phase, frame;
        bool moved;
    };
    const struct {
        const char* what;
        std::vector<Moved> frames;
        std::array<int, 2> longest;
        std::map<uint64_t, int> perSeed;
    } cases[] = {
        {"a frame not moved ends a run",
         {{1, 1, 1, 1, true}, {1, 1, 1, 2, true}, {1, 1, 1, 3, true}, {1, 1, 1, 4, false}, {1, 1, 1, 5, true},
          {1, 1, 1, 6, true}},
         {0, 3},
         {{1, 5}}},
        {"a frame not traced ends a run",
         {{1, 1, 1, 1, true}, {1, 1, 1, 2, true}, {1, 1, 1, 4, true}, {1, 1, 1, 5, true}, {1, 1, 1, 6, true}},
         {0, 3},
         {{1, 5}}},
        {"another seed's frames end a run",
         {{1, 1, 1, 1, true}, {1, 1, 1, 2, true}, {1, 1, 1, 3, true}, {2, 1, 1, 4, true}, {2, 1, 1, 5, true}},
         {0, 3},
         {{1, 3}, {2, 2}}},
        {"another person's frames end a run",
         {{1, 1, 1, 1, true}, {1, 1, 1, 2, true}, {1, 1, 1, 3, true}, {1, 2, 1, 4, true}, {1, 2, 1, 5, true}},
         {0, 3},
         {{1, 5}}},
        {"the other phase's frames end a run",
         {{1, 1, 0, 1, true}, {1, 1, 0, 2, true}, {1, 1, 1, 3, true}, {1, 1, 1, 4, true}, {1, 1, 1, 5, true}},
         {2, 3},
         {{1, 5}}},
        {"lines out of order",
         {{1, 1, 1, 3, true}, {2, 1, 1, 7, false}, {1, 1, 1, 1, true}, {1, 1, 1, 2, true}},
         {0, 3},
         {{1, 3}, {2, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LegFrame> first, second;
        for (const Moved& m : c.frames) {
            first.push_back(Kneeling(m.seed, m.person, m.frame, m.phase));
            second.push_back(LeftKneeMoved(first.back(), m.moved ? 150 : 50));
        }
        const std::array<vela::evaluate::KneeMoves, 2> figures = vela::evaluate::CompareKneelingKnees(first, second);
        EXPECT_EQ(c.longest[0], figures[0].longestRun);
        EXPECT_EQ(c.longest[1], figures[1].longestRun);
        std::map<uint64_t, int> perSeed = figures[1].movedPerSeed;
        for (const auto& [seed, count] : figures[0].movedPerSeed) perSeed[seed] += count;
        EXPECT_EQ(c.perSeed, perSeed);
    }
}

// Frames are paired by seed, frame and person; a frame of the segment in
// one trace only (not traced in the other, or in another segment there) is
// counted apart, under its trace's phase; other segments count for nothing.
TEST(KneelingKnee, FramesOfOneTraceOnlyAndPersonsApart) {
    // Person 2 beside person 1, 1 m to the right.
    const auto besides = [](LegFrame f) {
        for (auto* joints : {&f.joints, &f.truth}) {
            for (auto& leg : *joints) {
                for (Vec3& joint : leg) joint.x += 1000;
            }
        }
        return f;
    };
    const std::vector<LegFrame> first = {
        Kneeling(1, 1, 1), Kneeling(1, 1, 2), Kneeling(1, 1, 3), besides(Kneeling(1, 2, 1)),
        Kneeling(1, 1, 5, 1, "getting_up"), Kneeling(1, 1, 6, 1, "going_down")};
    // Person 2 before person 1; frame 2 in another segment, 3 not traced, 4
    // in the estimator's phase and not in the first trace, 6 moved out of
    // the other segment.
    const std::vector<LegFrame> second = {
        besides(Kneeling(1, 2, 1)), LeftKneeMoved(Kneeling(1, 1, 1), 150), Kneeling(1, 1, 2, 1, "going_down"),
        Kneeling(1, 1, 4, 0), LeftKneeMoved(Kneeling(1, 1, 5, 1, "getting_up"), 150),
        LeftKneeMoved(Kneeling(1, 1, 6, 1, "going_down"), 150)};
    const std::array<vela::evaluate::KneeMoves, 2> figures = vela::evaluate::CompareKneelingKnees(first, second);
    EXPECT_EQ(2, figures[1].frames);
    EXPECT_EQ(1, figures[1].moved);
    EXPECT_DOUBLE_EQ(150, figures[1].largest);
    EXPECT_EQ(2, figures[1].oneTraceOnly);
    EXPECT_EQ(0, figures[0].frames);
    EXPECT_EQ(1, figures[0].oneTraceOnly);
    EXPECT_TRUE(std::isnan(figures[0].largest));
    // Over another segment.
    const std::array<vela::evaluate::KneeMoves, 2> down =
        vela::evaluate::CompareKneelingKnees(first, second, "going_down");
    EXPECT_EQ(1, down[1].frames);
    EXPECT_EQ(1, down[1].moved);
    EXPECT_EQ(1, down[1].oneTraceOnly);
}

// A row per build and phase with frames of the segment in either trace;
// nothing where no build has one. Runs add up: counts summed, the longest
// run and the largest distance the larger.
TEST(KneelingKnee, TableOfEachBuildAndOverRuns) {
    vela::evaluate::KneeMoves run;
    run.frames = 4;
    run.moved = 2;
    run.longestRun = 2;
    run.largest = 250.4;
    run.furtherFromTruth = 1;
    run.mostFurther = 120.6;
    run.movedPerSeed = {{1, 2}, {3, 0}};
    vela::evaluate::KneeMoves other;
    other.frames = 6;
    other.moved = 1;
    other.longestRun = 1;
    other.largest = 320;
    other.furtherFromTruth = 1;
    other.mostFurther = 90;
    other.movedPerSeed = {{3, 1}};
    other.oneTraceOnly = 2;
    vela::evaluate::KneeMoves total = run;
    total.Add(other);
    vela::evaluate::KneeMoves onlyOne;
    onlyOne.oneTraceOnly = 1;
    using Phases = std::array<vela::evaluate::KneeMoves, 2>;
    const std::string table = vela::evaluate::KneeMovesTable(
        "off", "kneel", 100, {{"on", Phases{onlyOne, run}}, {"sum", Phases{vela::evaluate::KneeMoves(), total}}});
    EXPECT_EQ(0u, table.find("Kneeling knee against off over the segment `kneel` ")) << table;
    EXPECT_NE(std::string::npos, table.find(" more than 100 mm from off's")) << table;
    EXPECT_NE(std::string::npos,
              table.find("| build | phase | frames | moved | share | longest run | largest mm | further from the "
                         "truth | by up to mm | moved per seed | in one build only |\n"
                         "|---|---|---|---|---|---|---|---|---|---|---|\n"
                         "| on | estimator | 0 | 0 | - | 0 | - | 0 | - | - | 1 |\n"
                         "| on | model | 4 | 2 | 50.0% | 2 | 250 | 1 | 121 | 1: 2, 3: 0 | 0 |\n"
                         "| sum | model | 10 | 3 | 30.0% | 2 | 320 | 2 | 121 | 1: 2, 3: 1 | 2 |\n\n"))
        << table;
    EXPECT_EQ(std::string::npos, table.find("| sum | estimator")) << table;
    EXPECT_EQ("", vela::evaluate::KneeMovesTable("off", "kneel", 100, {{"on", Phases()}}));
    EXPECT_NE(std::string::npos,
              vela::evaluate::KneeMovesTable("off", "squat", 42.5, {{"on", Phases{run, run}}}).find("`squat`"));
}

}  // namespace
