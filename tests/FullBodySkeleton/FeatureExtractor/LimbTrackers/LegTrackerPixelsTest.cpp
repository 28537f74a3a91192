// The leg pixels' passes and box, the medial-axis scans on painted leg
// strips, the section fits' point tests, the lower-leg line's elongation
// test, and the updated leg's placements.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "LegTrackerFixture.h"

namespace {

using namespace leg_tracker_test;
using State = LegTracker::State;
using Info = LegTracker::MedialAxisPointInfo;

TEST(LegTrackerBoxTest, BoxesBetweenLevels) {
    struct Case {
        const char* name;
        Resolution from, to;
        Box2D<int> box, expected;
    };
    const Case cases[] = {
        {"finer", QQVGA, QVGA, Box2D<int>(10, 20, 30, 40), Box2D<int>(19, 39, 61, 81)},
        {"two levels finer", QQQVGA, QVGA, Box2D<int>(1, 2, 3, 4), Box2D<int>(1, 5, 15, 19)},
        {"coarser", QVGA, QQVGA, Box2D<int>(11, 21, 31, 41), Box2D<int>(5, 10, 15, 20)},
        {"the same", QQVGA, QQVGA, Box2D<int>(1, 2, 3, 4), Box2D<int>(1, 2, 3, 4)},
        {"empty stays empty", QQVGA, QVGA, Box2D<int>(), Box2D<int>()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, LegTracker::ConvertBox(c.box, c.from, c.to)) << c.name;
    }
}

class LegTrackerPixelsTest : public LegTrackerFixture {
protected:
    LegTrackerPixelsTest() { m_body.UpdateSquares(); }

    int CountLegPixels() const {
        return m_tracker.m_legs[L].legPixels.Size() + m_tracker.m_legs[R].legPixels.Size();
    }
    // Every leg pixel of the painted level.
    int AllLegPixels() const {
        int n = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const BodyPart part = PartAt(x, y);
                n += part >= LULeg && part <= RLLeg ? 1 : 0;
            }
        }
        return n;
    }
};

TEST_F(LegTrackerPixelsTest, SmallLegsGetFurtherPassesLargeOnesAQuarter) {
    // Short legs, fewer than 300 pixels in all: every pass runs, every
    // pixel is taken.
    PaintPerson([](float X, float Y) {
        return skeleton_test::StandingPerson::Torso(X, Y) ||
               (skeleton_test::StandingPerson::Legs(X, Y) && Y >= -300.0f);
    });
    m_tracker.m_resolution = QQVGA;
    m_tracker.ComputeSegmentation(m_containers, m_user, m_segmentation);
    ASSERT_LT(AllLegPixels(), 300);
    EXPECT_EQ(AllLegPixels(), CountLegPixels());
    const LegTracker::LegInfo& left = m_tracker.m_legs[L];
    EXPECT_EQ(left.sectionPixels[0].Size() + left.sectionPixels[1].Size(), left.legPixels.Size());
    EXPECT_EQ(left.sectionPixels[0].Size(), left.sectionStatistics[0].m_nCount);
    // The box of the leg pixels, at the tracker's level.
    const Box2D<int> box = m_tracker.m_legPixelBox;
    EXPECT_LE(box.min.x, static_cast<int>(m_converter->ProjectivePt(V3f(-200, 0, kDepth)).x) + 1);
    EXPECT_GE(box.max.x, static_cast<int>(m_converter->ProjectivePt(V3f(200, 0, kDepth)).x) - 1);
    EXPECT_EQ(16 * 2500, left.legPixels[0].z);

    // Wide legs: the first pass over every second row and column finds 300
    // and more, and no other pass runs.
    PaintPerson([](float X, float Y) {
        return skeleton_test::StandingPerson::Torso(X, Y) ||
               (Y <= 100 && Y >= -800 && std::fabs(X) >= 50 && std::fabs(X) <= 450);
    });
    const int all = AllLegPixels();
    ASSERT_GE(all, 4 * 300);
    m_tracker.ComputeSegmentation(m_containers, m_user, m_segmentation);
    EXPECT_GE(CountLegPixels(), 300);
    EXPECT_LE(CountLegPixels(), all / 4 + 40);
    // The first pass starts one column in: every pixel lies on an odd
    // offset from the box's corner.
    const Box2D<int> bounds = m_segmentation.GetBounds(QQVGA);
    for (int i = 0; i < m_tracker.m_legs[L].legPixels.Size(); ++i) {
        const V3i q = m_tracker.m_legs[L].legPixels[i];
        const Vector3D<float> pixel = m_converter->ProjectivePt(V3f(q.x / 16.0f, q.y / 16.0f, q.z / 16.0f));
        const int column = static_cast<int>(std::lround(pixel.x));
        const int row = static_cast<int>(std::lround(pixel.y));
        EXPECT_EQ(1, (column - bounds.min.x) % 2) << i;
        EXPECT_EQ(0, (row - bounds.min.y) % 2) << i;
    }
}

// A user whose body segmentation has no pixels at its main level, or a box
// wholly outside the image, has no leg pixels: what an earlier frame found
// is cleared, and nothing is read outside the level.
TEST_F(LegTrackerPixelsTest, ABoxWithNothingInTheImageGivesNoLegPixels) {
    const Box2D<int> boxes[] = {Box2D<int>(), Box2D<int>(kWidth + 4, kHeight + 4, kWidth + 20, kHeight + 20),
                                Box2D<int>(-20, -20, -4, -4)};
    m_tracker.m_resolution = QQVGA;
    for (const Box2D<int>& box : boxes) {
        SCOPED_TRACE(::testing::PrintToString(box));
        m_segmentation.Bound(Box2D<int>(0, 0, kWidth - 1, kHeight - 1));
        m_tracker.ComputeSegmentation(m_containers, m_user, m_segmentation);
        ASSERT_GT(CountLegPixels(), 0);
        m_segmentation.Bound(box);
        m_tracker.ComputeSegmentation(m_containers, m_user, m_segmentation);
        EXPECT_EQ(0, CountLegPixels());
        EXPECT_EQ(0, m_tracker.m_legs[L].sectionStatistics[LIMB_SECTION_UPPER].m_nCount);
        EXPECT_EQ(Box2D<int>(), m_tracker.m_legPixelBox);
    }
}

// A strip of the left shin, painted alone under the standing pose, whose
// rows and columns the medial-axis scans see.
class LegTrackerMedialAxisTest : public LegTrackerPixelsTest {
protected:
    static constexpr int kTop = 82;
    static constexpr int kBottom = 102;

    LegTrackerMedialAxisTest() {
        PaintPerson([](float, float) { return false; });
        m_column = static_cast<int>(m_converter->ProjectivePt(V3f(-150, -600, kDepth)).x);
    }
    // User pixels at 2500 mm (or the given depth) with a body part.
    void Strip(int x0, int x1, int y0, int y1, BodyPart part, uint16_t depth = 2500) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                m_level.User(x, y, 1, depth);
            }
        }
        m_segmentation.Paint(x0, y0, x1, y1, part);
        m_containers.levels[QQVGA] = m_level.Container();
    }
    // One frame from the standing pose with the left leg restarted (and the
    // right one too when asked).
    void Track(bool bothLegs = false) {
        m_edges.Run(m_level.Container());
        const Pose pose = StandingPose(0.0f);
        FinalUpdate(L, pose, true);
        if (bothLegs) {
            FinalUpdate(R, pose, true);
        }
        Update(pose);
    }
    const Array<V3i>& Points() const { return m_tracker.m_legs[L].medialAxisPoints; }
    const Info& InfoOf(int i) const { return m_tracker.m_legs[L].medialAxisPointInfos[i]; }
    int CountOf(Info::Type type, int orientation) const {
        int n = 0;
        for (int i = 0; i < Points().Size(); ++i) {
            n += InfoOf(i).type == type && InfoOf(i).orientation == orientation ? 1 : 0;
        }
        return n;
    }
    // The pixel column of a Q4 medial-axis point.
    int ColumnOf(const V3i& p) const {
        return static_cast<int>(std::lround(m_converter->ProjectivePt(V3f(p.x / 16.0f, p.y / 16.0f, p.z / 16.0f)).x));
    }

    int m_column;
};

TEST_F(LegTrackerMedialAxisTest, EdgesThreeColumnsApartGiveOneMidpointPerRow) {
    Strip(m_column - 1, m_column + 2, kTop, kBottom, LLLeg);
    Track();
    ASSERT_GT(Points().Size(), 0);
    // Rows with more than two pixels to the strip's ends above and below.
    EXPECT_EQ(kBottom - kTop + 1 - 6, CountOf(Info::MIDPOINT, 1));
    EXPECT_EQ(Points().Size(), CountOf(Info::MIDPOINT, 1));
    for (int i = 0; i < Points().Size(); ++i) {
        EXPECT_EQ(m_column, ColumnOf(Points()[i])) << i;
        EXPECT_EQ(16 * 2500, Points()[i].z);
    }
    EXPECT_EQ(0, m_tracker.m_legs[R].medialAxisPoints.Size());
}

TEST_F(LegTrackerMedialAxisTest, AdjacentEdgesOrAWideRunGiveNoMidpoint) {
    Strip(m_column, m_column + 1, kTop, kBottom, LLLeg);
    Track();
    EXPECT_EQ(0, Points().Size());
    // 14 pixels, about 245 mm: wider than three thigh radii (180 mm).
    PaintPerson([](float, float) { return false; });
    Strip(m_column - 7, m_column + 6, kTop, kBottom, LLLeg);
    Track();
    EXPECT_EQ(0, CountOf(Info::MIDPOINT, 1));
}

TEST_F(LegTrackerMedialAxisTest, LoneStartAndEndEdgesGivePointsOneRadiusInside) {
    // The shin's right edge runs into a nearer torso: a start edge without
    // its end, a type-1 point one thigh radius (60 mm) inside it.
    Strip(m_column - 2, m_column + 3, kTop, kBottom, LLLeg);
    Strip(m_column + 4, m_column + 12, kTop, kBottom, Torso, 2300);
    Track();
    const int radius = m_converter->PixelsAtDepthInt(2500, 60);
    ASSERT_GT(CountOf(Info::OFFSET_FROM_START_EDGE, 1), 0);
    for (int i = 0; i < Points().Size(); ++i) {
        if (InfoOf(i).orientation == 1) {
            EXPECT_EQ(Info::OFFSET_FROM_START_EDGE, InfoOf(i).type);
            EXPECT_EQ(m_column - 2 + radius, ColumnOf(Points()[i]));
        }
    }

    // The shin's left edge behind a nearer torso: an end edge alone, a
    // type-2 point, in rows only.
    PaintPerson([](float, float) { return false; });
    Strip(m_column - 12, m_column - 3, kTop, kBottom, Torso, 2300);
    Strip(m_column - 2, m_column + 3, kTop, kBottom, LLLeg);
    Track();
    ASSERT_GT(CountOf(Info::OFFSET_FROM_END_EDGE, 1), 0);
    EXPECT_EQ(0, CountOf(Info::OFFSET_FROM_END_EDGE, 0));
    for (int i = 0; i < Points().Size(); ++i) {
        if (InfoOf(i).type == Info::OFFSET_FROM_END_EDGE) {
            EXPECT_EQ(m_column + 3 - radius, ColumnOf(Points()[i]));
        }
    }
}

TEST_F(LegTrackerMedialAxisTest, ShortVerticalRunsAreDroppedExceptAtTheBottom) {
    // Five rows: no row has more than two pixels up and down to an edge.
    Strip(m_column - 1, m_column + 2, 90, 94, LLLeg);
    Track();
    EXPECT_EQ(0, CountOf(Info::MIDPOINT, 1));
    // Down to the last row: the downward run may be short there.
    PaintPerson([](float, float) { return false; });
    Strip(m_column - 1, m_column + 2, kHeight - 5, kHeight - 1, LLLeg);
    Track();
    EXPECT_GT(CountOf(Info::MIDPOINT, 1), 0);
}

TEST_F(LegTrackerMedialAxisTest, UnknownEdgePixelsNeedTheOtherLegTracked) {
    // The shin's two edge columns claimed by no part.
    Strip(m_column - 1, m_column + 2, kTop, kBottom, LLLeg);
    m_segmentation.Paint(m_column - 1, kTop, m_column - 1, kBottom, Unknown);
    m_segmentation.Paint(m_column + 2, kTop, m_column + 2, kBottom, Unknown);
    Track(false);
    EXPECT_EQ(0, CountOf(Info::MIDPOINT, 1));
    for (int32_t other : {State::TRACKING_RESTART, State::TRACKED, State::LOST_BUT_KEPT}) {
        m_edges.Run(m_level.Container());
        FinalUpdate(L, StandingPose(0.0f), true);
        FinalUpdate(R, StandingPose(0.0f), true);
        m_tracker.m_legs[R].state.trackingState = other;
        Update(StandingPose(0.0f));
        EXPECT_EQ(kBottom - kTop + 1 - 6, CountOf(Info::MIDPOINT, 1)) << other;
    }
}

TEST_F(LegTrackerMedialAxisTest, FarPointsAndPointsAboveTheHipAreRefused) {
    Strip(m_column - 1, m_column + 2, kTop, kBottom, LLLeg);
    Track();
    LegTracker::LegInfo& leg = m_tracker.m_legs[L];
    leg.medialAxisPoints.Clear();
    leg.medialAxisPointInfos.Clear();
    struct Case {
        V3f point;
        bool valid;
        LimbSection section;
    };
    // Thigh radius 60 mm: 480 mm from both sections is too far.
    const Case cases[] = {
        {V3f(-150, -100, 2500), true, LIMB_SECTION_UPPER},
        {V3f(-150, -600, 2500), true, LIMB_SECTION_LOWER},
        {V3f(-150 + 470, -600, 2500), true, LIMB_SECTION_LOWER},
        {V3f(-150 + 490, -600, 2500), false, LIMB_SECTION_LOWER},
        {V3f(-150, 150, 2500), false, LIMB_SECTION_UPPER},
        {V3f(-150, 90, 2500), true, LIMB_SECTION_UPPER},
    };
    for (const Case& c : cases) {
        leg.AddMedialAxisPoint(V3i(16 * static_cast<int>(c.point.x), 16 * static_cast<int>(c.point.y),
                                   16 * static_cast<int>(c.point.z)),
                               static_cast<Orientation>(1), Info::MIDPOINT);
    }
    m_tracker.FitToMedialAxisPoints(m_level.Container(), m_user, m_segmentation, SensorTime());
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        EXPECT_EQ(cases[i].valid, leg.medialAxisPointInfos[static_cast<int>(i)].valid) << i;
        if (cases[i].valid) {
            EXPECT_EQ(cases[i].section, leg.medialAxisPointInfos[static_cast<int>(i)].section) << i;
        }
    }
    // Parameters along the previous section lines, in Q4 mm.
    EXPECT_EQ(200 * 16, leg.medialAxisPointInfos[0].parameter);
    EXPECT_EQ(250 * 16, leg.medialAxisPointInfos[1].parameter);
}

TEST_F(LegTrackerMedialAxisTest, LowerLegPointsInTheFootRegionAreLeftOut) {
    Strip(m_column - 1, m_column + 2, kTop, kBottom, LLLeg);
    Track();
    LegTracker::LegInfo& leg = m_tracker.m_legs[L];
    // Lower-leg points 100, 200, 250, 260, 300, 301 and 400 mm below the
    // previous knee, along the previous lower leg (straight down).
    const int below[] = {100, 200, 250, 260, 300, 301, 400};
    const int count = static_cast<int>(sizeof(below) / sizeof(below[0]));
    leg.lowerLegLine = Line3D<float>(V3f(-150, -350, 2500), V3f(0, -1, 0));
    struct Case {
        const char* name;
        bool known;
        bool facing;
        State::OcclusionState foot;
        int last;  // the farthest point kept: the rest are left out
        bool flagged;  // left out as in the foot region
    };
    const Case cases[] = {
        // Beyond the known start of the foot, 300 mm along the lower-leg line.
        {"known region", true, false, State::OCCLUSION_HIDDEN, 300, true},
        // The far fifth (90 mm) before the farthest point: beyond 310 mm.
        {"facing, far fifth", false, true, State::OCCLUSION_PARTLY_VISIBLE, 301, false},
        {"not facing", false, false, State::OCCLUSION_PARTLY_VISIBLE, 400, false},
        {"facing, foot hidden", false, true, State::OCCLUSION_HIDDEN, 400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        leg.medialAxisPoints.Clear();
        leg.medialAxisPointInfos.Clear();
        for (int d : below) {
            leg.AddMedialAxisPoint(V3i(-150 * 16, (-350 - d) * 16, 2500 * 16), static_cast<Orientation>(1),
                                   Info::MIDPOINT);
        }
        leg.footRegionKnown = c.known;
        leg.footRegionStartRounded = 300;
        leg.state.legFacingSensor = c.facing;
        leg.state.footOcclusionState = c.foot;
        m_tracker.FitToMedialAxisPoints(m_level.Container(), m_user, m_segmentation, SensorTime());
        for (int i = 0; i < count; ++i) {
            const Info& info = InfoOf(i);
            EXPECT_EQ(LIMB_SECTION_LOWER, info.section) << below[i];
            EXPECT_EQ(below[i] <= c.last, info.valid) << below[i];
            EXPECT_EQ(c.flagged && below[i] > c.last ? 1 : 0, info.inFootRegion) << below[i];
        }
    }
    // Facing the sensor a short lower leg keeps its near half: the farthest
    // point at 260 mm would cut at 170 mm, but never nearer than 225 mm.
    leg.medialAxisPoints.Clear();
    leg.medialAxisPointInfos.Clear();
    for (int d : {100, 200, 225, 226, 260}) {
        leg.AddMedialAxisPoint(V3i(-150 * 16, (-350 - d) * 16, 2500 * 16), static_cast<Orientation>(1),
                               Info::MIDPOINT);
    }
    leg.footRegionKnown = false;
    leg.state.legFacingSensor = true;
    leg.state.footOcclusionState = State::OCCLUSION_FULLY_VISIBLE;
    m_tracker.FitToMedialAxisPoints(m_level.Container(), m_user, m_segmentation, SensorTime());
    const bool kept[] = {true, true, true, false, false};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(kept[i], InfoOf(i).valid) << i;
    }
}

TEST_F(LegTrackerMedialAxisTest, ALowerLegCloudMustBeElongated) {
    Strip(m_column - 1, m_column + 2, kTop, kBottom, LLLeg);
    Track();
    LegTracker::LegInfo& leg = m_tracker.m_legs[L];
    struct Case {
        const char* name;
        float length, width;
        bool line;
    };
    const Case cases[] = {
        {"a shin", 400.0f, 40.0f, true},
        {"a round blob", 120.0f, 120.0f, false},
    };
    for (const Case& c : cases) {
        leg.sectionPixels[LIMB_SECTION_LOWER].Clear();
        leg.sectionStatistics[LIMB_SECTION_LOWER].Clear();
        for (float y = 0; y <= c.length; y += 10.0f) {
            for (float x = -c.width / 2; x <= c.width / 2; x += 10.0f) {
                const V3i p(16 * static_cast<int>(x - 150), 16 * static_cast<int>(-350 - y), 16 * 2500);
                leg.sectionPixels[LIMB_SECTION_LOWER].Push(p);
                leg.sectionStatistics[LIMB_SECTION_LOWER].AddPoint(V3i(p.x / 16, p.y / 16, p.z / 16));
            }
        }
        m_tracker.MyTest(m_containers, m_user, StandingPose(0.0f), m_segmentation, m_edges, Frame3D<float>(),
                         SensorTime());
        EXPECT_EQ(c.line, leg.lowerLegLineValid) << c.name;
        if (c.line) {
            // Along the previous lower leg (downward); the extent of all
            // the lower-leg pixels.
            EXPECT_NEAR(-1.0f, leg.lowerLegLine.m_direction.y, 1e-3f);
            EXPECT_NEAR(400.0f, leg.lowerLegExtent[1] - leg.lowerLegExtent[0], 2.0f);
        }
    }
}

TEST_F(LegTrackerMedialAxisTest, UpdatedLegsFromTheFits) {
    Strip(m_column - 1, m_column + 2, kTop, kBottom, LLLeg);
    Track();
    LegTracker::LegInfo& leg = m_tracker.m_legs[L];
    leg.upperFitValid = true;
    leg.lowerFitValid = true;
    leg.trackedKneeFound = false;
    leg.footTracked = false;
    leg.upperFitLine.m_origin = V3f(-150, 0, 2500);
    leg.upperFitLine.m_direction = V3f(0, -1, 0);
    // A lower fit that the hip's sphere does not reach.
    leg.lowerFitLine.m_origin = V3f(-150 + 1000, -600, 2500);
    leg.lowerFitLine.m_direction = V3f(0, -1, 0);
    leg.state.upperLegOutOfView = false;
    leg.state.lowerLegOutOfView = false;
    m_tracker.ComputeUpdatedLegs(m_containers, m_user, m_segmentation, SensorTime());
    EXPECT_EQ(V3f(-150 + 1000, -600 + 225, 2500), leg.knee);
    EXPECT_EQ(V3f(-150 + 1000, -600 - 225, 2500), leg.foot);
    EXPECT_EQ(V3f(-150, 100, 2500), leg.hip);
    EXPECT_TRUE(leg.updated);
    EXPECT_TRUE(leg.footObserved);

    // The lower leg out of view with a valid upper fit: the foot straight
    // below the knee, not observed.
    leg.state.lowerLegOutOfView = true;
    m_tracker.ComputeUpdatedLegs(m_containers, m_user, m_segmentation, SensorTime());
    EXPECT_FALSE(leg.footObserved);
    EXPECT_EQ(V3f(-150, 100 - 450, 2500), leg.knee);
    EXPECT_EQ(V3f(-150, 100 - 900, 2500), leg.foot);
    EXPECT_TRUE(leg.updated);
}

}  // namespace

namespace {

using namespace leg_tracker_test;

// Two users' trackers on two threads: each keeps its own per-column edge
// records, so each finds on its own level exactly what it finds alone.
class LegTrackerThreadsTest : public LegTrackerFixture {};

TEST_F(LegTrackerThreadsTest, TwoTrackersScanAtOnceAsTheyScanAlone) {
    m_body.UpdateSquares();
    m_edges.Run(m_level.Container());
    const Pose pose = StandingPose(30.0f);
    const auto frame = [&](LegTracker& tracker) {
        for (Side side : {L, R}) {
            tracker.UpdateFinalState(m_level.Container(), m_user, m_segmentation, side, pose, SensorTime(), true);
        }
        tracker.Update(m_containers, QQVGA, m_user, m_segmentation, m_edges, nullptr, pose, SensorTime());
    };
    LegTracker alone;
    frame(alone);
    ASSERT_GT(alone.m_legs[L].medialAxisPoints.Size() + alone.m_legs[R].medialAxisPoints.Size(), 0);
    // Frames whose medial-axis points differ from the lone tracker's.
    const auto run = [&](LegTracker& tracker, int& differing) {
        for (int i = 0; i < 300; ++i) {
            frame(tracker);
            for (Side side : {L, R}) {
                const Array<V3i>& expected = alone.m_legs[side].medialAxisPoints;
                const Array<V3i>& found = tracker.m_legs[side].medialAxisPoints;
                bool same = expected.Size() == found.Size();
                for (int j = 0; same && j < expected.Size(); ++j) {
                    same = expected[j] == found[j];
                }
                differing += same ? 0 : 1;
            }
        }
    };
    LegTracker first;
    LegTracker second;
    int differingFirst = 0;
    int differingSecond = 0;
    std::thread a([&] { run(first, differingFirst); });
    std::thread b([&] { run(second, differingSecond); });
    a.join();
    b.join();
    EXPECT_EQ(0, differingFirst);
    EXPECT_EQ(0, differingSecond);
}

}  // namespace
