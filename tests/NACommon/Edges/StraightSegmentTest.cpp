/*
 * Exercises one StraightSegment at a time. The tests cover how Create sets the strong flag and
 * orientation by votes over a pixel run, how ComputeBestFitLine and the point-based Create fit a
 * line under scaled axes, and what the fit falls back to on degenerate input. They also cover
 * which fields re-creation, copying and self-assignment keep, and the text form. The fixture sets
 * up the fake sensor's conversions at QVGA, while segments are created at QQVGA.
 */
#include "NACommon/Edges/StraightSegment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "../NAConversionsTestSupport.h"
#include "NACommon/NACommonData.h"

namespace {

// Conversions of the fake sensor up to 320x240; segments at 160x120.
class StraightSegmentTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_hub.InitConversions(m_sensor.m_node, QVGA)); }

    // Pixels of one run; farSide gives each pixel's (farSideX, farSideY).
    static std::vector<EdgePixel> Run(const std::vector<Vector3D<int>>& positions, const std::vector<bool>& strong,
                                      const std::vector<std::pair<int, int>>& farSide = {}) {
        // Pixels past the end of strong are weak, and those past the end of farSide keep their
        // default far side.
        std::vector<EdgePixel> pixels(positions.size());
        for (size_t i = 0; i < positions.size(); ++i) {
            pixels[i].Init(positions[i], Vector3D<float>(), i < strong.size() && strong[i]);
            if (i < farSide.size()) {
                pixels[i].farSideX = farSide[i].first;
                pixels[i].farSideY = farSide[i].second;
            }
        }
        return pixels;
    }

    void Create(StraightSegment& segment, std::vector<EdgePixel>& run) {
        // The middle pixel is run[size / 2], so a run of 4 uses run[2]. The unit scale leaves the
        // axes unweighted.
        segment.Create(&m_hub, &run.front(), &run.back(), &run[run.size() / 2], Vector3D<float>(1, 1, 1), QQVGA);
    }

    vela_test::FakeSensor m_sensor;
    NACommonData m_hub;
};

// The outcomes show the rules. The run is strong only when strong pixels outnumber weak ones, so 2
// of 4 is not enough. Only interior pixels vote on orientation: the two end pixels' far sides
// change nothing. Two right votes give false. Left votes, a tie or no votes give true.
TEST_F(StraightSegmentTest, StrongFlagAndOrientationVoteOverTheRun) {
    const Vector3D<int> a(10, 10, 400), b(11, 10, 400), c(12, 10, 400), d(13, 10, 400);
    struct Case {
        const char* name;
        std::vector<bool> strong;
        std::vector<std::pair<int, int>> farSide;  // walking +x, far side +y votes right (positive)
        bool expectStrong;
        bool expectOrientation;
    };
    const std::vector<Case> cases = {
        {"two strong pixels, no interior pixel", {true, true}, {{0, 1}, {0, 1}}, true, true},
        {"two pixels, one weak", {true, false}, {{0, 1}, {0, 1}}, false, true},
        {"as many strong as weak", {true, false, true, false}, {}, false, true},
        {"no interior votes", {true, true, true, true}, {{0, 1}, {0, 0}, {0, 0}, {0, 1}}, true, true},
        {"far side right of the walk", {true, true, true, true}, {{0, 0}, {0, 1}, {0, 1}, {0, 0}}, true, false},
        {"far side left of the walk", {true, true, true, true}, {{0, 0}, {0, -1}, {0, -1}, {0, 0}}, true, true},
        {"one vote each way", {true, true, true, true}, {{0, 0}, {0, 1}, {0, -1}, {0, 0}}, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Trimmed to the case's pixel count.
        std::vector<Vector3D<int>> positions = {a, b, c, d};
        positions.resize(k.strong.size());
        std::vector<EdgePixel> run = Run(positions, k.strong, k.farSide);
        StraightSegment segment;
        Create(segment, run);
        EXPECT_EQ(segment.strong, k.expectStrong);
        EXPECT_EQ(segment.orientation, k.expectOrientation);
        EXPECT_EQ(segment.endPixelCount, 2);
        EXPECT_EQ(segment.endPixels[0], &run.front());
        EXPECT_EQ(segment.endPixels[1], &run.back());
        EXPECT_EQ(segment.middlePixel, &run[run.size() / 2]);
    }
}

// The twelve points lie exactly on direction (3, -2, 5). The fitted origin's x is their mean: 20 +
// 3 * 5.5 = 36.5. The direction is compared by absolute dot product, so either sign passes. Each
// scale, including very uneven ones, must give the same line. The segment ends must match the
// first and last points converted to world coordinates.
TEST_F(StraightSegmentTest, ExactLineGivesTheSameLineAtAnyScale) {
    std::vector<Vector3D<float>> points;
    for (int i = 0; i < 12; ++i) {
        points.emplace_back(20.0f + 3.0f * i, 90.0f - 2.0f * i, 300.0f + 5.0f * i);
    }
    const Vector3D<float> expected = Vector3D<float>(3, -2, 5).Normalized();
    const Vector3D<float> worldFirst = m_hub.ShiftToDepth(QQVGA, points.front());
    const Vector3D<float> worldLast = m_hub.ShiftToDepth(QQVGA, points.back());
    for (const Vector3D<float>& scale : {Vector3D<float>(1, 1, 1), Vector3D<float>(0.4f, 0.4f, 7.0f),
                                         Vector3D<float>(5.0f, 5.0f, 0.05f)}) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        Line3D<float> line;
        StraightSegment::ComputeBestFitLine(&points.front(), &points.back(), scale, line);
        EXPECT_NEAR(std::fabs(line.m_direction.Dot(expected)), 1.0f, 1e-5f);
        EXPECT_NEAR(line.m_origin.x, 36.5f, 1e-3f);
        StraightSegment segment;
        segment.Create(&m_hub, &points.front(), &points.back(), scale, QQVGA);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(segment.GetStart()[axis], worldFirst[axis], 0.05f) << axis;
            EXPECT_NEAR(segment.GetEnd()[axis], worldLast[axis], 0.05f) << axis;
        }
    }
}

TEST_F(StraightSegmentTest, EmptyAndDegenerateRunsFallBackToTheXAxis) {
    std::vector<Vector3D<float>> same(5, Vector3D<float>(40, 40, 500));
    Line3D<float> line;
    // Normalised by the processor's estimate: 1 to a few units in the last
    // place.
    StraightSegment::ComputeBestFitLine(&same.front(), &same.back(), Vector3D<float>(1, 1, 1), line);
    EXPECT_FLOAT_EQ(line.m_direction.x, 1.0f);
    // With the pointers reversed the range is empty: origin zero and direction along x.
    StraightSegment::ComputeBestFitLine(&same.back(), &same.front(), Vector3D<float>(1, 1, 1), line);
    EXPECT_EQ(line.m_origin.MagnitudeSquared(), 0.0f);
    EXPECT_FLOAT_EQ(line.m_direction.x, 1.0f);
}

// The point-based Create resets only endPixelCount. It keeps edge, previous, strong, orientation,
// middle pixel and the old end-pixel pointers from the pixel-based Create.
TEST_F(StraightSegmentTest, PointCreationAndAssignmentKeepWhatTheyMust) {
    std::vector<EdgePixel> run = Run({{5, 5, 400}, {6, 6, 400}, {7, 7, 400}}, {true, true, true});
    Edge edge;
    edge.Init(3, nullptr);
    run[0].edge = &edge;
    StraightSegment before;
    StraightSegment reused;
    before.id = 11;
    reused.id = 12;
    Create(reused, run);
    // Links both ways: before.next and reused.previous.
    reused.ConnectTo(before);
    EXPECT_EQ(before.next, &reused);
    const bool orientation = reused.orientation;

    std::vector<Vector3D<float>> points = {{50, 50, 420}, {60, 50, 420}};
    reused.Create(&m_hub, &points.front(), &points.back(), Vector3D<float>(1, 1, 1), QQVGA);
    EXPECT_EQ(reused.endPixelCount, 0);
    EXPECT_EQ(reused.edge, &edge);
    EXPECT_EQ(reused.previous, &before);
    EXPECT_TRUE(reused.strong);
    EXPECT_EQ(reused.orientation, orientation);
    EXPECT_EQ(reused.middlePixel, &run[1]);
    EXPECT_EQ(reused.endPixels[0], &run[0]);  // the slots keep their old pointers

    Create(reused, run);
    // Assignment keeps the target's own id and does not copy previous. It copies the end pixels
    // into the target's own slots and copies the geometry.
    StraightSegment copy;
    copy.id = 5;
    copy = reused;
    EXPECT_EQ(copy.id, 5);
    EXPECT_EQ(copy.previous, nullptr);
    EXPECT_EQ(copy.endPixelCount, 2);
    EXPECT_EQ(copy.endPixels[1], &run[2]);
    EXPECT_NE(copy.endPixels, reused.endPixels);
    EXPECT_EQ(copy.GetStart().x, reused.GetStart().x);

    const Vector3D<float> start = reused.GetStart();
    // Self-assignment through a reference must leave pixels, geometry and id unchanged.
    StraightSegment& self = reused;
    reused = self;
    EXPECT_EQ(reused.endPixelCount, 2);
    EXPECT_EQ(reused.endPixels[0], &run[0]);
    EXPECT_EQ(reused.GetStart().x, start.x);
    EXPECT_EQ(reused.id, 12);
}

// World coordinates print truncated: 1.5 gives 1 and -2.75 gives -2. The length 33.5 - 1.5 = 32
// prints as 3.2cm, followed by the unit direction, the two flags and a trailing word.
TEST_F(StraightSegmentTest, TextFormListsIdGeometryAndFlags) {
    StraightSegment segment;
    segment.id = 7;
    segment.Set(Vector3D<float>(1.5f, -2.75f, 1000.25f), Vector3D<float>(33.5f, -2.75f, 1000.25f));
    segment.strong = true;
    segment.orientation = false;
    std::ostringstream text;
    text << segment;
    EXPECT_EQ(text.str(), "Seg Id:7\n Wrld:1 -2 1000 33 -2 1000,Nrm:3.2cm,dir:1 0 0\n Strong:1,RtOrient:0,Friend");
}

}  // namespace
