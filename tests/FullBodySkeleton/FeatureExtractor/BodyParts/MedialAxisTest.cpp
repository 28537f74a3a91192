/*
 * Exercises MedialAxis: tracing lines through the midpoints of runs, the start and offset maps
 * those lines leave, examining piece ends for extreme points and feet, merging close extremes, and
 * running two axes at once on two threads. Each test paints rectangles into a Silhouette and calls
 * Finish before handing its edges and container to the axis. Pieces and Describe reduce
 * axis.Lines() to literals to compare against and to text for failure messages. SetPiece writes
 * pixels straight into linePoints, so CheckMedialAxisForExtremes can be called without a Run.
 * RunOnce collects the points and feet of one Run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/MedialAxis.h"
#include "Silhouette.h"

namespace body_parts_test {
namespace {

// One traced line reduced to its orientation, integer image ends and pixel count, so expected
// lines can be written as brace literals.
struct Piece {
    Orientation orientation;
    Vector2D<int> first;
    Vector2D<int> last;
    int count;
};

// Keeps the order in which axis.Lines() lists the lines; the float image ends are truncated toward
// zero by static_cast.
std::vector<Piece> Pieces(const MedialAxis& axis) {
    std::vector<Piece> pieces;
    for (int i = 0; i < axis.Lines().Size(); ++i) {
        const MedialAxis::LineInfo& line = axis.Lines()[i];
        pieces.push_back({line.orientation,
                          Vector2D<int>(static_cast<int>(line.imageStart.x), static_cast<int>(line.imageStart.y)),
                          Vector2D<int>(static_cast<int>(line.imageEnd.x), static_cast<int>(line.imageEnd.y)),
                          line.pixelCount});
    }
    return pieces;
}

// One text line per piece; used only in failure messages, so a mismatch shows every traced piece
// and not just the one that differs.
std::string Describe(const std::vector<Piece>& pieces) {
    std::string text;
    for (const Piece& p : pieces) {
        text += (p.orientation == ORIENTATION_ROWS ? "row " : "column ") + std::to_string(p.first.x) + "," +
                std::to_string(p.first.y) + " to " + std::to_string(p.last.x) + "," + std::to_string(p.last.y) +
                " (" + std::to_string(p.count) + ")\n";
    }
    return text;
}

// The scenes of the line tracing at 2000 mm on a 160 x 120 level, where the
// default sideways reach is 14 pixels.
TEST(MedialAxisTest, LinesFollowTheRunMidpoints) {
    // paint draws the scene and may also change axis settings before Finish; expected lists pieces
    // in the order Lines() gives them.
    struct Case {
        const char* name;
        std::function<void(Silhouette&, MedialAxis&)> paint;
        std::vector<Piece> expected;
    };
    const Case cases[] = {
        {"5 x 40 bar",
         [](Silhouette& s, MedialAxis&) { s.Rect(20, 10, 24, 49, 2000); },
         {{ORIENTATION_ROWS, {22, 10}, {22, 49}, 40}, {ORIENTATION_COLUMNS, {20, 29}, {24, 29}, 5}}},
        {"6 wide: the left centre",
         [](Silhouette& s, MedialAxis&) { s.Rect(20, 10, 25, 49, 2000); },
         {{ORIENTATION_ROWS, {22, 10}, {22, 49}, 40}, {ORIENTATION_COLUMNS, {20, 29}, {25, 29}, 6}}},
        {"next midpoint beyond the run",
         [](Silhouette& s, MedialAxis&) {
             // Rows 10 to 29 run from 20 to 24, midpoint 22; rows 30 to 49 run from 20 to 30,
             // midpoint 25, which lies past the upper run's end at 24, so the line breaks into two
             // pieces.
             s.Rect(20, 10, 24, 29, 2000);
             s.Rect(20, 30, 30, 49, 2000);
         },
         {{ORIENTATION_ROWS, {22, 10}, {22, 29}, 20}, {ORIENTATION_ROWS, {25, 30}, {25, 49}, 20}}},
        {"next midpoint beyond the reach",
         [](Silhouette& s, MedialAxis&) {
             // Midpoints 40 (run 20 to 60) and 60 (run 20 to 100) are 20 pixels apart, more than
             // the 14-pixel reach, so the line breaks at row 30.
             s.Rect(20, 10, 60, 29, 2000);
             s.Rect(20, 30, 100, 49, 2000);
         },
         {{ORIENTATION_ROWS, {40, 10}, {40, 29}, 20}, {ORIENTATION_ROWS, {60, 30}, {60, 49}, 20}}},
        {"within a wider reach",
         [](Silhouette& s, MedialAxis& axis) {
             s.Rect(20, 10, 60, 29, 2000);
             s.Rect(20, 30, 100, 49, 2000);
             // A 1000 mm reach covers the 20-pixel jump, so one piece runs from (40, 10) to (60,
             // 49) over all 40 rows.
             axis.lineGrowingMaxXYJumpRW = 1000.0f;
         },
         {{ORIENTATION_ROWS, {40, 10}, {60, 49}, 40}}},
        {"depth step splits",
         [](Silhouette& s, MedialAxis&) {
             // The lower half lies 150 mm farther than the upper half; that step alone splits the
             // line.
             s.Rect(20, 10, 24, 29, 2000);
             s.Rect(20, 30, 24, 49, 2150);
         },
         {{ORIENTATION_ROWS, {22, 10}, {22, 29}, 20}, {ORIENTATION_ROWS, {22, 30}, {22, 49}, 20}}},
        {"depth step without the test",
         [](Silhouette& s, MedialAxis& axis) {
             s.Rect(20, 10, 24, 29, 2000);
             s.Rect(20, 30, 24, 49, 2150);
             // With the depth jump set to 0 the same 150 mm step no longer splits, as the single
             // expected piece shows.
             axis.lineGrowingMaxDepthJump = 0.0f;
         },
         {{ORIENTATION_ROWS, {22, 10}, {22, 49}, 40}}},
        {"box top row cuts two legs",
         [](Silhouette& s, MedialAxis&) {
             // Two legs 20 pixels apart joined by a bar over rows 5 to 9; with the box top moved
             // to row 20, each leg gives its own 30-pixel row piece from row 20 to 49.
             s.Rect(20, 10, 24, 49, 2000);
             s.Rect(40, 10, 44, 49, 2000);
             s.Rect(20, 5, 44, 9, 2000);
         },
         {{ORIENTATION_ROWS, {22, 20}, {22, 49}, 30}, {ORIENTATION_ROWS, {42, 20}, {42, 49}, 30}}},
    };
    // Each case gets a fresh Silhouette and axis, so settings changed by one paint function never
    // reach the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Silhouette s;
        MedialAxis axis(s.edges);
        c.paint(s, axis);
        s.Finish();
        // The box is cut after Finish and before Run, so tracing starts at row 20 and the joining
        // bar is never reached.
        if (std::string(c.name) == "box top row cuts two legs") {
            s.UserBox().min.y = 20;
        }
        axis.Run(s.Container(), s.user);
        std::vector<Piece> pieces = Pieces(axis);
        std::vector<Piece> selected;
        // The scenes with a second row piece or a cut box don't list their
        // column pieces.
        const bool rowsOnly = c.expected.size() != 2 || c.expected[1].orientation == ORIENTATION_ROWS;
        for (const Piece& p : pieces) {
            if (!rowsOnly || p.orientation == ORIENTATION_ROWS) {
                selected.push_back(p);
            }
        }
        ASSERT_EQ(selected.size(), c.expected.size()) << Describe(pieces);
        for (size_t i = 0; i < selected.size(); ++i) {
            EXPECT_EQ(selected[i].orientation, c.expected[i].orientation) << i << "\n" << Describe(pieces);
            EXPECT_EQ(selected[i].first, c.expected[i].first) << i << "\n" << Describe(pieces);
            EXPECT_EQ(selected[i].last, c.expected[i].last) << i << "\n" << Describe(pieces);
            EXPECT_EQ(selected[i].count, c.expected[i].count) << i << "\n" << Describe(pieces);
        }
    }
}

// lineStarts holds each line's start pixel by orientation: the row line starts at the bar's top
// midpoint (22, 10), the column line at its left end on the middle row (20, 29).
TEST(MedialAxisTest, OffsetsAndStartsOfTheBar) {
    Silhouette s;
    s.Rect(20, 10, 24, 49, 2000);
    s.Finish();
    MedialAxis axis(s.edges);
    axis.Run(s.Container(), s.user);
    ASSERT_EQ(axis.lineStarts[0].Size(), 1);
    EXPECT_EQ(axis.lineStarts[0][0], Vector2D<int>(22, 10));
    ASSERT_EQ(axis.lineStarts[1].Size(), 1);
    EXPECT_EQ(axis.lineStarts[1][0], Vector2D<int>(20, 29));
    // Along a straight midline each step down moves 0 pixels sideways; offsets are indexed (row,
    // column).
    for (int y = 10; y < 49; ++y) {
        EXPECT_EQ(axis.offsets[0](y, 22), 0) << y;
    }
    // The bottom row has no row below in the box: the line ends there.
    EXPECT_EQ(axis.offsets[0](49, 22), MedialAxis::INVALID_OFFSET);
    // A pixel off the midline carries no offset, nor does the column line's last pixel (24, 29).
    EXPECT_EQ(axis.offsets[0](30, 21), MedialAxis::INVALID_OFFSET);
    EXPECT_EQ(axis.offsets[1](29, 24), MedialAxis::INVALID_OFFSET);
}

TEST(MedialAxisTest, GrowingFromSeedsGivesTheSameLines) {
    Silhouette s;
    s.Rect(20, 10, 24, 49, 2000);
    s.Finish();
    MedialAxis axis(s.edges);
    axis.ComputeLines(s.Container(), s.user, s.UserBox(), ORIENTATION_ROWS);
    axis.ComputeLines(s.Container(), s.user, s.UserBox(), ORIENTATION_COLUMNS);
    const std::vector<Piece> pieces = Pieces(axis);
    ASSERT_EQ(pieces.size(), 2u) << Describe(pieces);
    EXPECT_EQ(pieces[0].first, Vector2D<int>(22, 10));
    EXPECT_EQ(pieces[0].last, Vector2D<int>(22, 49));
    EXPECT_EQ(pieces[0].count, 40);
    EXPECT_EQ(pieces[1].first, Vector2D<int>(20, 29));
    EXPECT_EQ(pieces[1].last, Vector2D<int>(24, 29));
    EXPECT_EQ(pieces[1].count, 5);
    for (int y = 10; y <= 49; ++y) {
        for (int x = 20; x <= 24; ++x) {
            EXPECT_EQ(axis.lineLabels[0](y, x), x == 22 ? 1 : 0) << x << "," << y;
        }
    }
}

// The 3 x 2 block adds pieces shorter than 4 pixels; exactly 2 lines are valid, those of the long
// bar, yet more than 2 are listed.
TEST(MedialAxisTest, LineRecordsHoldTheirWorldEnds) {
    Silhouette s;
    s.Rect(20, 10, 24, 49, 2000);
    s.Rect(60, 10, 62, 11, 2000);
    s.Finish();
    MedialAxis axis(s.edges);
    axis.Run(s.Container(), s.user);
    int valid = 0;
    for (int i = 0; i < axis.Lines().Size(); ++i) {
        const MedialAxis::LineInfo& line = axis.Lines()[i];
        const Vector2D<int> a(static_cast<int>(line.imageStart.x), static_cast<int>(line.imageStart.y));
        const Vector2D<int> b(static_cast<int>(line.imageEnd.x), static_cast<int>(line.imageEnd.y));
        // Each line's world segment runs between the world points of its truncated image ends, at
        // the painted depth.
        EXPECT_EQ(line.segment.GetStart(), s.World(a.x, a.y));
        EXPECT_EQ(line.segment.GetEnd(), s.World(b.x, b.y));
        EXPECT_FALSE(line.midpointComputed);
        // Pieces too short to examine are listed, not valid.
        EXPECT_EQ(line.valid, line.pixelCount >= 4) << line.pixelCount;
        valid += line.valid ? 1 : 0;
    }
    EXPECT_EQ(valid, 2);
    EXPECT_GT(axis.Lines().Size(), 2);
}

// ---- ends of pieces ----

// The piece given straight to the end examination.
void SetPiece(MedialAxis& axis, const std::vector<Vector2D<int> >& pixels) {
    // Every given pixel is written, including any past the length later passed to
    // CheckMedialAxisForExtremes, so a test can place pixels beyond the piece.
    axis.linePoints.EnsureCapacity(static_cast<int>(pixels.size()) + 8, false);
    for (size_t i = 0; i < pixels.size(); ++i) {
        axis.linePoints[static_cast<int>(i)] = pixels[i];
    }
}

TEST(MedialAxisTest, PiecesShorterThanTheMinimumGiveNothing) {
    // A lying bar below the centre: both column ends would be extremes and
    // feet if the piece were long enough.
    Silhouette s;
    s.Rect(20, 100, 22, 103, 2000);
    s.Finish();
    s.user.com = Vector3D<float>(0, 2000, 2000);
    MedialAxis axis(s.edges);
    // A 3-pixel column piece along row 101 of the bar.
    SetPiece(axis, {{20, 101}, {21, 101}, {22, 101}});
    MedialAxis::LineInfo line;
    axis.CheckMedialAxisForExtremes(s.Container(), s.user, s.UserBox(), ORIENTATION_COLUMNS, s.edges.UpMap(),
                                    s.edges.DownMap(), {20, 101}, {22, 101}, 3, line);
    EXPECT_EQ(axis.extremes[1].Size(), 0);
    EXPECT_EQ(axis.footDetections.Size(), 0);
    // Lowering the minimum to 3 pixels lets the same piece yield one column extreme.
    axis.extremesMinPixelCount = 3;
    axis.CheckMedialAxisForExtremes(s.Container(), s.user, s.UserBox(), ORIENTATION_COLUMNS, s.edges.UpMap(),
                                    s.edges.DownMap(), {20, 101}, {22, 101}, 3, line);
    EXPECT_EQ(axis.extremes[1].Size(), 1);
}

// The arm spans columns 60 to 89 over rows 40 to 43; its only extreme is at (87, 41), 2 pixels in
// from column 89. No row extremes and no feet, and GetExtremePoints passes the single point on
// unchanged.
TEST(MedialAxisTest, AnArmHeldOutEndsInOneExtremePoint) {
    // A torso with an arm out to the right at the same depth, its hand in
    // free space: the arm's column line ends with a depth jump, 3 pixels
    // wide 2 pixels inside its end.
    Silhouette s;
    s.Rect(20, 20, 59, 79, 2000);
    s.Rect(60, 40, 89, 43, 2000);
    s.Finish();
    MedialAxis axis(s.edges);
    axis.Run(s.Container(), s.user);
    EXPECT_EQ(axis.extremes[ORIENTATION_ROWS].Size(), 0);
    ASSERT_EQ(axis.extremes[ORIENTATION_COLUMNS].Size(), 1);
    EXPECT_EQ(axis.extremes[ORIENTATION_COLUMNS][0].point, s.World(87, 41));
    Array<ExtremePointInfo> points;
    axis.GetExtremePoints(points);
    ASSERT_EQ(points.Size(), 1);
    EXPECT_EQ(points[0].point, s.World(87, 41));
    EXPECT_EQ(axis.footDetections.Size(), 0);
}

TEST(MedialAxisTest, CloseEndsMergeIntoTheirMidpoint) {
    // A short floating bar: both ends of each line are extremes 3 pixels
    // (20 mm) apart.
    Silhouette s;
    // An 8 x 4 bar: the column ends (42, 21) and (45, 21) and the row ends (43, 22) and (43, 21)
    // each merge into one midpoint.
    s.Rect(40, 20, 47, 23, 2000);
    s.Finish();
    MedialAxis axis(s.edges);
    axis.Run(s.Container(), s.user);
    ASSERT_EQ(axis.extremes[ORIENTATION_COLUMNS].Size(), 1);
    EXPECT_EQ(axis.extremes[ORIENTATION_COLUMNS][0].point, (s.World(42, 21) + s.World(45, 21)) * 0.5f);
    ASSERT_EQ(axis.extremes[ORIENTATION_ROWS].Size(), 1);
    EXPECT_EQ(axis.extremes[ORIENTATION_ROWS][0].point, (s.World(43, 22) + s.World(43, 21)) * 0.5f);
    // Apart by more than the separation, both stay.
    axis.extremesMinSeparationRW = 10.0f;
    // The separation and its square are held in separate fields and both are set; 20 mm apart now
    // exceeds 10 mm, so both column ends stay.
    axis.extremesMinSeparationRWSquared = 100.0f;
    axis.Run(s.Container(), s.user);
    EXPECT_EQ(axis.extremes[ORIENTATION_COLUMNS].Size(), 2);
}

// A standing lower leg 7 pixels wide from row 30 to row 100 at 2000 mm;
// the lower-leg stretch examined is 48 pixels long.
struct LegScene {
    // kFloor adds a floor 10 mm behind the leg below row 100, painted with label 0 and so not the
    // user's.
    enum Below { kNothing, kFloor };
    LegScene(Below below, int boxBottom) {
        s.Rect(40, 30, 46, 100, 2000);
        if (below == kFloor) {
            s.Rect(0, 101, 159, 119, 2010, 0);
        }
        s.Finish();
        // The box is set after Finish; the cases show that the pixel examined beyond the leg's end
        // row 100 is inside the box when its bottom is 102 and outside when it is 101.
        s.level.SetBox(0, 1, 159, boxBottom);
        axis.Run(s.Container(), s.user);
    }
    Silhouette s;
    MedialAxis axis{s.edges};
};

TEST(MedialAxisTest, TheBottomOfALowerLegIsAFoot) {
    struct Case {
        const char* name;
        LegScene::Below below;
        int boxBottom;
        int feet;
    };
    const Case cases[] = {
        {"above no depth", LegScene::kNothing, 119, 1},
        {"standing on the floor, no jump", LegScene::kFloor, 119, 1},
        {"beyond pixel on the box's last row", LegScene::kNothing, 102, 1},
        {"beyond pixel off the box", LegScene::kNothing, 101, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LegScene scene(c.below, c.boxBottom);
        const MedialAxis& axis = scene.axis;
        // With that pixel outside the box, no foot is reported.
        ASSERT_EQ(axis.footDetections.Size(), c.feet);
        if (c.feet == 0) {
            continue;
        }
        const MedialAxis::FootDetectionInfo& foot = axis.footDetections[0];
        EXPECT_EQ(foot.confidence, 1.0f);
        // The direction points down the leg in world terms and is a unit vector.
        EXPECT_GT(foot.direction.Dot(Vector3D<float>(0, -1, 0)), 0.999f);
        EXPECT_NEAR(foot.direction.Magnitude(), 1.0f, 1e-4f);
        // The inner pixel lies 0.75 lower legs up the line, the cut the
        // first pixel 0.2 lower legs from the end; the foot is the mean of
        // the pixels below the cut.
        const float legLength = scene.s.body.lowerLegLength;
        // inner is truncated and cut rounded up; since the leg is a straight vertical line at
        // column 43, the mean of the pixels from row 100 up to just below the cut equals the mean
        // of its two outermost pixels.
        const int inner = static_cast<int>(0.75f * legLength * InvPixelSizeAt(scene.s.converter, 2000));
        const int cut =
            static_cast<int>(std::ceil(0.2f * legLength / scene.s.converter.PixelSizeAt(2000)));
        // Keeps the inner pixel, the cut and the end distinct and in order, so the expected points
        // below are not the same pixel.
        ASSERT_GT(inner - cut, 3);
        EXPECT_EQ(foot.inner, scene.s.World(43, 100 - inner));
        EXPECT_EQ(foot.cut, scene.s.World(43, 100 - cut));
        const Vector3D<float> mean = (scene.s.World(43, 100) + scene.s.World(43, 100 - cut + 1)) * 0.5f;
        EXPECT_NEAR(foot.foot.y, mean.y, 1.0f);
        EXPECT_NEAR(foot.foot.x, mean.x, 1.0f);
        EXPECT_NEAR(foot.foot.z, 2000.0f, 1.0f);
    }
}

TEST(MedialAxisTest, OnlyRowLineTopsAreNeverFeet) {
    // With the centre above everything, a hanging leg has two line ends
    // below it: only its bottom is a foot. A lying leg's column line may
    // give a foot at both ends, each pointing outward.
    Silhouette hanging;
    hanging.Rect(40, 10, 46, 90, 2000);
    hanging.Finish();
    // The centre at 5000 mm lies above the whole silhouette.
    hanging.user.com.y = 5000.0f;
    MedialAxis down(hanging.edges);
    down.Run(hanging.Container(), hanging.user);
    ASSERT_EQ(down.footDetections.Size(), 1);
    // The single foot points straight down and lies below the leg's pixel on row 80.
    EXPECT_LT(down.footDetections[0].direction.y, -0.999f);
    EXPECT_LT(down.footDetections[0].foot.y, hanging.World(43, 80).y);

    Silhouette lying;
    lying.Rect(20, 60, 110, 66, 2000);
    lying.Finish();
    lying.user.com.y = 5000.0f;
    MedialAxis across(lying.edges);
    across.Run(lying.Container(), lying.user);
    // The lying leg gives one foot at each end, listed left end first and each pointing outward
    // along x beyond the leg's pixels near that end.
    ASSERT_EQ(across.footDetections.Size(), 2);
    EXPECT_LT(across.footDetections[0].direction.x, -0.999f);
    EXPECT_GT(across.footDetections[1].direction.x, 0.999f);
    EXPECT_LT(across.footDetections[0].foot.x, lying.World(30, 63).x);
    EXPECT_GT(across.footDetections[1].foot.x, lying.World(100, 63).x);
}

TEST(MedialAxisTest, LegsTogetherAreTooWideForAFoot) {
    // Two legs side by side without a gap make one run of twice the width:
    // wider than three lower-leg radii.
    Silhouette s;
    // One 40-pixel run in place of two 7-pixel legs, so no foot.
    s.Rect(40, 30, 79, 100, 2000);
    s.Finish();
    MedialAxis axis(s.edges);
    axis.Run(s.Container(), s.user);
    EXPECT_EQ(axis.footDetections.Size(), 0);
}

TEST(MedialAxisTest, AColumnPointMergesWithNearRowPointsInTurn) {
    Silhouette s;
    s.Finish();
    MedialAxis axis(s.edges);
    const Vector3D<float> rows[] = {{0, 0, 2000}, {0, 90, 2000}, {500, 0, 2000}};
    for (const Vector3D<float>& p : rows) {
        axis.extremes[ORIENTATION_ROWS].Push(ExtremePointInfo2(p));
    }
    // Column points are merged in the order pushed, so (0, 50) takes the row points before (0, 10)
    // does; (500, 0) is near no column point and is passed on unchanged.
    axis.extremes[ORIENTATION_COLUMNS].Push(ExtremePointInfo2(Vector3D<float>(0, 50, 2000)));
    axis.extremes[ORIENTATION_COLUMNS].Push(ExtremePointInfo2(Vector3D<float>(0, 10, 2000)));
    Array<ExtremePointInfo> points;
    axis.GetExtremePoints(points);
    ASSERT_EQ(points.Size(), 3);
    // (0, 50) with (0, 0) gives (0, 25), which with (0, 90) gives (0, 57.5);
    // the second column point finds both taken.
    EXPECT_EQ(points[0].point, Vector3D<float>(0, 57.5f, 2000));
    EXPECT_EQ(points[1].point, Vector3D<float>(0, 10, 2000));
    EXPECT_EQ(points[2].point, Vector3D<float>(500, 0, 2000));
}

TEST(MedialAxisTest, AWidthPixelBeyondThePieceSkipsThatEnd) {
    // A floating bar's 4-pixel column piece; what lies in linePoints beyond
    // it is a narrow pixel of the bar, which must not be read.
    struct Case {
        int pixelsFromEdge;
        int points;
    };
    // Each case gives pixelsFromEdge and the points expected: 4 on a 4-pixel piece, and -1, both
    // give no point; 3 and 2 give one.
    for (const Case& c : {Case{4, 0}, Case{-1, 0}, Case{3, 1}, Case{2, 1}}) {
        Silhouette s;
        s.Rect(40, 20, 43, 23, 2000);
        s.Finish();
        MedialAxis axis(s.edges);
        axis.extremesPixelsFromEdge = c.pixelsFromEdge;
        // The fifth pixel lies past the 4-pixel length passed below; it repeats (41, 21), a pixel
        // inside the bar.
        SetPiece(axis, {{40, 21}, {41, 21}, {42, 21}, {43, 21}, {41, 21}});
        MedialAxis::LineInfo line;
        axis.CheckMedialAxisForExtremes(s.Container(), s.user, s.UserBox(), ORIENTATION_COLUMNS, s.edges.UpMap(),
                                        s.edges.DownMap(), {40, 21}, {43, 21}, 4, line);
        EXPECT_EQ(axis.extremes[ORIENTATION_COLUMNS].Size(), c.points) << c.pixelsFromEdge;
    }
}

struct Outcome {
    std::vector<Vector3D<float> > points;
    std::vector<Vector3D<float> > feet;
    // Exact comparison of points and feet, in order.
    bool operator==(const Outcome& o) const { return points == o.points && feet == o.feet; }
};

// Runs the axis once and copies its extreme points and feet into plain vectors for comparison.
Outcome RunOnce(Silhouette& s, MedialAxis& axis) {
    axis.Run(s.Container(), s.user);
    Array<ExtremePointInfo> points;
    axis.GetExtremePoints(points);
    Outcome outcome;
    for (int i = 0; i < points.Size(); ++i) {
        outcome.points.push_back(points[i].point);
    }
    for (int i = 0; i < axis.footDetections.Size(); ++i) {
        outcome.feet.push_back(axis.footDetections[i].foot);
    }
    return outcome;
}

TEST(MedialAxisTest, TwoUsersOnTwoThreadsGetWhatEachGetsAlone) {
    // Different silhouettes with merged points, so that shared merge state
    // would mix their marks.
    Silhouette first;
    first.Rect(20, 20, 59, 79, 2000);
    first.Rect(60, 40, 89, 43, 2000);
    first.Rect(40, 80, 46, 110, 2000);
    first.Finish();
    Silhouette second;
    for (int i = 0; i < 6; ++i) {
        second.Rect(10 + 24 * i, 20, 17 + 24 * i, 23, 2000);
    }
    second.Finish();
    // Each scene has its own axis, and each thread below touches only its own pair.
    MedialAxis axes[2] = {MedialAxis(first.edges), MedialAxis(second.edges)};
    Silhouette* scenes[2] = {&first, &second};
    Outcome alone[2];
    for (int i = 0; i < 2; ++i) {
        alone[i] = RunOnce(*scenes[i], axes[i]);
        // An empty result would make the threaded comparison prove nothing.
        ASSERT_FALSE(alone[i].points.empty());
    }
    bool same[2] = {true, true};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        // i is captured by value; same[i] is written only by thread i and read only after both
        // joins.
        threads.emplace_back([&, i] {
            for (int n = 0; n < 300; ++n) {
                same[i] = same[i] && RunOnce(*scenes[i], axes[i]) == alone[i];
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_TRUE(same[0]);
    EXPECT_TRUE(same[1]);
}

}  // namespace
}  // namespace body_parts_test
