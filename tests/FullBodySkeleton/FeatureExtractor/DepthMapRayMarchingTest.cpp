// The two depth-map ray marchers on depth profiles laid into small maps:
// the simple marcher's results, every transition of Step and StepHead, and
// the stateful marcher's boundary, head and depth searches.

#include <gtest/gtest.h>

#include <vector>

#include "FullBodySkeleton/FeatureExtractor/DepthMapRayMarching.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapRayMarchingOld.h"
#include "NACommon/NACommonData.h"
#include "PaintedLevel.h"

namespace {

using skeleton_test::PaintedLevel;
typedef DepthMapRayMarchingOld Old;

// A level whose row `row` holds the profile from column 0 on (0 = no depth),
// every other pixel without depth.
void LayRow(PaintedLevel& level, int row, const std::vector<int>& profile) {
    for (size_t x = 0; x < profile.size(); ++x) {
        level.Depth(static_cast<int>(x), row) = static_cast<uint16_t>(profile[x]);
    }
}

// The hub's image boxes are the whole image, so every march keeps a margin
// of one pixel.
class RayMarchingTest : public ::testing::Test {
protected:
    RayMarchingTest() { m_hub.SetImageBorders(); }
    NACommonData m_hub;
};

// Along row 1 of a 12 x 3 map from column 1, one pixel per step, with the
// head check's threshold of 80 mm.
TEST(DepthMapRayMarchingTest, TheSimpleMarcherStopsWhereTheSurfaceEnds) {
    struct Case {
        const char* name;
        std::vector<int> profile;
        Vector2D<float> start;
        int stepCount;
        uint16_t maxDepth;
        bool stopAtOccluder;
        int result;
        int accepted;
        float endX;
    };
    const std::vector<int> ramp = {0, 2000, 2080, 2160, 2240, 2320, 2400, 2480, 2560, 2640, 2720, 2800};
    const Vector2D<float> start(1.5f, 1.5f);
    const Case cases[] = {
        {"start without depth", {0, 0, 2000, 2000}, start, 5, 0, false, 4, -1, 1.5f},
        {"start off the map", ramp, Vector2D<float>(-1.5f, 1.5f), 5, 0, false, 4, -1, -1.5f},
        {"one position only", ramp, start, 1, 0, false, 1, -1, 1.5f},
        {"+80 mm continues to the last position", ramp, start, 5, 0, false, 1, 4, 5.5f},
        {"+81 mm stops at the pixel before", {0, 2000, 2080, 2161, 2161}, start, 5, 0, false, 0, 1, 2.5f},
        {"a pixel without depth stops", {0, 2000, 2000, 0, 2000}, start, 5, 0, false, 0, 1, 2.5f},
        {"the map's end stops", ramp, Vector2D<float>(8.5f, 1.5f), 9, 0, false, 0, 3, 11.5f},
        {"deeper than the limit stops", ramp, start, 9, 2240, false, 0, 3, 4.5f},
        {"-81 mm stops before an occluder", {0, 2000, 1920, 1839, 1839}, start, 5, 0, true, 2, 1, 2.5f},
        {"-81 mm passes without the occluder test", {0, 2000, 1920, 1839, 1839}, start, 5, 0, false, 1, 4, 5.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaintedLevel level(12, 3);
        std::vector<int> profile = c.profile;
        profile.resize(12, profile.back());
        if (c.result == 1 && c.accepted == 4) {
            profile[6] = 0;  // beyond the last position: never looked at
        }
        LayRow(level, 1, profile);
        DepthMapRayMarching marcher(80, c.stopAtOccluder);
        int accepted = -1;
        Vector2D<float> end(-9, -9);
        EXPECT_EQ(c.result, marcher.FindBoundary(level.DepthMap(), c.start, Vector2D<float>(1, 0), c.stepCount,
                                                 c.maxDepth, accepted, end));
        EXPECT_EQ(c.accepted, accepted);
        EXPECT_EQ(Vector2D<float>(c.endX, c.start.y), end);
    }
}

// Every transition, from a last accepted depth of 2000 and a previous
// pixel's depth of 1900, with a label map whose pixel (1, 1) is the user's
// (2) or another's (3) when the row says so.
TEST(DepthMapRayMarchingTest, StepAndStepHeadFollowTheirTables) {
    enum Labels { NONE, USER, OTHER };
    struct Case {
        bool head;
        int before;
        int depth;
        Labels labels;
        int after;
        int continuity;  // the occlusion threshold is 80
    };
    const int S = Old::SEARCHING, N = Old::ON_SURFACE, O = Old::OCCLUDED, B = Old::BOUNDARY, L = Old::LOST;
    const Case cases[] = {
        // Searching (both the same).
        {false, S, 0, NONE, S, 80},
        {false, S, 2079, NONE, N, 80},
        {false, S, 1921, NONE, N, 80},
        {false, S, 2080, NONE, S, 80},
        {false, S, 1920, NONE, S, 80},
        {false, S, 1919, NONE, O, 80},
        {true, S, 2079, OTHER, N, 80},
        {true, S, 1919, NONE, O, 80},
        // Step on the surface: labels are not looked at.
        {false, N, 0, NONE, B, 80},
        {false, N, 2081, NONE, B, 80},
        {false, N, 2080, OTHER, N, 80},
        {false, N, 1920, NONE, N, 80},
        {false, N, 1919, NONE, O, 80},
        {false, N, 1949, NONE, O, 50},
        // Step occluded.
        {false, O, 0, NONE, L, 80},
        {false, O, 1950, OTHER, L, 80},
        {false, O, 2081, NONE, L, 80},
        {false, O, 2080, USER, N, 80},
        {false, O, 1981, NONE, N, 80},
        {false, O, 1980, NONE, O, 80},
        {false, O, 1981, NONE, N, 10},
        {false, O, 1981, NONE, O, 9},
        // StepHead on the surface: deeper ends it only off the user.
        {true, N, 0, NONE, B, 80},
        {true, N, 2001, OTHER, B, 80},
        {true, N, 2000, OTHER, N, 80},
        {true, N, 1990, OTHER, N, 80},
        {true, N, 3000, NONE, N, 80},
        {true, N, 3000, USER, N, 80},
        {true, N, 1920, NONE, N, 80},
        {true, N, 1919, NONE, O, 80},
        {true, N, 1940, NONE, N, 50},
        // StepHead occluded: never lost by depth alone.
        {true, O, 0, NONE, L, 80},
        {true, O, 2001, OTHER, L, 80},
        {true, O, 1800, OTHER, O, 80},
        {true, O, 3000, NONE, O, 80},
        {true, O, 2050, USER, N, 80},
        {true, O, 1981, NONE, N, 80},
        {true, O, 1980, NONE, O, 80},
        {true, O, 1981, NONE, O, 9},
    };
    PaintedLevel level(3, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.head ? "StepHead " : "Step ") << c.before << " " << c.depth << " "
                                        << c.labels << " continuity " << c.continuity);
        level.Label(1, 1) = c.labels == USER ? 2 : 3;
        const xn::SceneMetaData* labels = c.labels == NONE ? nullptr : &level.LabelMap();
        Old marcher;
        marcher.continuityThreshold = c.continuity;
        for (int form = 0; form < 2; ++form) {
            Old::Iterator it = {c.before, 1900, 2000, Vector2D<float>(0, 0), Vector2D<int>(0, 0)};
            const uint16_t d = static_cast<uint16_t>(c.depth);
            bool accepted = false;
            if (form == 0) {
                const Vector2D<float> position(1.5f, 1.5f);
                accepted = c.head ? marcher.StepHead(level.DepthMap(), it, d, position, labels, 2)
                                  : marcher.Step(level.DepthMap(), it, d, position, labels, 2);
                EXPECT_EQ(accepted ? position : Vector2D<float>(0, 0), it.lastPosition);
            } else {
                const Vector2D<int> position(1, 1);
                accepted = c.head ? marcher.StepHead(level.DepthMap(), it, d, position, labels, 2)
                                  : marcher.Step(level.DepthMap(), it, d, position, labels, 2);
                EXPECT_EQ(accepted ? position : Vector2D<int>(0, 0), it.lastPixel);
            }
            EXPECT_EQ(c.after, it.state);
            EXPECT_EQ(c.after == N, accepted);
            EXPECT_EQ(accepted ? d : 2000, it.lastDepth);
            EXPECT_EQ(d, it.previousDepth);
        }
    }
}

// FindBoundary along row 2 of a 16 x 5 level from column 1.
TEST_F(RayMarchingTest, FindBoundaryEndsAtTheSurfacesEnd) {
    struct Case {
        const char* name;
        std::vector<int> profile;
        int minSteps;
        int maxSteps;
        float startX;
        int result;
        float endX;
        int endDepth;
    };
    const Case cases[] = {
        {"the surface ends", {0, 2000, 2010, 2020, 2030, 4000}, 2, 20, 1, Old::FOUND_BOUNDARY, 4, 2030},
        {"over an occluder 200 mm in front and back", {0, 2000, 2000, 1800, 1800, 1800, 2000, 2000, 0}, 2, 20, 1,
         Old::FOUND_BOUNDARY, 7, 2000},
        {"the ray ends behind the occluder", {0, 2000, 2000, 2000, 1800, 1800, 0}, 2, 20, 1, Old::LOST_BEHIND_OCCLUDER,
         3, 2000},
        {"the end comes before minSteps", {0, 2000, 2000, 4000}, 2, 20, 1, Old::NOT_FOUND, 2, 2000},
        {"the end comes at minSteps", {0, 2000, 2000, 2000, 4000}, 2, 20, 1, Old::FOUND_BOUNDARY, 3, 2000},
        {"lost before minSteps", {0, 2000, 1800, 0}, 2, 20, 1, Old::NOT_FOUND, 1, 2000},
        {"no end within maxSteps", {0, 2000, 2000, 2000, 2000, 2000, 4000}, 2, 4, 1, Old::NOT_FOUND, 4, 2000},
        {"no steps", {0, 2000, 4000}, 0, 0, 1, Old::NOT_FOUND, 1, 2000},
        {"a start inside the margin", {2000, 2000, 4000}, 0, 20, 0.5f, Old::NOT_FOUND, 0.5f, 2000},
        {"the margin stops the march", std::vector<int>(16, 2000), 2, 40, 1, Old::NOT_FOUND, 15, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaintedLevel level(16, 5);
        std::vector<int> profile = c.profile;
        profile.resize(16, profile.back());
        LayRow(level, 2, profile);
        Old marcher;
        Vector2D<float> end;
        uint16_t endDepth = 0;
        EXPECT_EQ(c.result, marcher.FindBoundary(m_hub, level.Container(), Vector2D<float>(c.startX, 2.5f), 2000,
                                                 Vector2D<float>(1, 0), c.minSteps, c.maxSteps, end, endDepth,
                                                 nullptr, 0));
        EXPECT_EQ(Vector2D<float>(c.endX, 2.5f), end);
        EXPECT_EQ(c.endDepth, endDepth);
    }
}

// An occluded ray that leaves the user is lost where the labels end, with
// a label map of the depth map's size or a coarser one (read through the
// depth-guided upscaling); a start off the user's label searches for the
// surface near the reference depth.
TEST_F(RayMarchingTest, FindBoundaryReadsLabelsOfEitherSize) {
    for (int factor : {1, 2}) {
        SCOPED_TRACE(factor);
        // User 2 at 2000 mm up to column 3, then an occluder 200 mm nearer:
        // user 2's own at columns 4 and 5, user 3's at columns 6 to 9;
        // user 3 at 2040 mm from column 10.
        PaintedLevel level(16, 6);
        PaintedLevel labels(16 / factor, 6 / factor);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 16; ++x) {
                const uint16_t label = x < 6 ? 2 : 3;
                level.User(x, y, label, x < 4 ? 2000 : x < 10 ? 1800 : 2040);
                labels.Label(x / factor, y / factor) = label;
            }
        }
        Old marcher;
        Vector2D<float> end;
        uint16_t endDepth = 0;
        EXPECT_EQ(Old::LOST_BEHIND_OCCLUDER,
                  marcher.FindBoundary(m_hub, level.Container(), Vector2D<float>(1, 2), 2000, Vector2D<float>(1, 0),
                                       1, 20, end, endDepth, &labels.LabelMap(), 2));
        EXPECT_EQ(Vector2D<float>(3, 2), end);
        EXPECT_EQ(Old::LOST, marcher.LastRay().state);
        // Without labels the same ray comes back to the surface behind the
        // occluder and runs to the margin.
        EXPECT_EQ(Old::NOT_FOUND, marcher.FindBoundary(m_hub, level.Container(), Vector2D<float>(1, 2), 2000,
                                                       Vector2D<float>(1, 0), 1, 20, end, endDepth, nullptr, 0));
        EXPECT_EQ(Vector2D<float>(15, 2), end);
        // From user 3's pixel at 2040 mm the search takes that surface.
        EXPECT_EQ(Old::LOST_BEHIND_OCCLUDER,
                  marcher.FindBoundary(m_hub, level.Container(), Vector2D<float>(12, 2), 2000,
                                       Vector2D<float>(-1, 0), 1, 20, end, endDepth, &labels.LabelMap(), 2));
        EXPECT_EQ(Vector2D<float>(10, 2), end);
        EXPECT_EQ(2040, endDepth);
    }
}

// Head rays step through rounded pixels of 10-bit fixed-point positions:
// only the pixels of that path have depth here (2000 mm and 10 mm more per
// position), so a ray on any other path would end early.
TEST_F(RayMarchingTest, FindBoundaryHeadStepsThroughRoundedPixels) {
    const int path[][2] = {{2, 3}, {3, 3}, {4, 4}, {5, 4}, {5, 5}, {6, 6}, {7, 6}};
    PaintedLevel level(12, 10);
    for (int i = 0; i < 7; ++i) {
        level.Depth(path[i][0], path[i][1]) = static_cast<uint16_t>(2000 + 10 * i);
    }
    Old marcher;
    Vector2D<float> end;
    uint16_t endDepth = 0;
    int mean = -1;
    EXPECT_TRUE(marcher.FindBoundaryHead(m_hub, level.Container(), Vector2D<float>(2.3f, 2.6f), 2000,
                                         Vector2D<float>(0.8f, 0.6f), 2, 0, 20, end, endDepth, mean, nullptr, 0));
    EXPECT_EQ(Vector2D<float>(7, 6), end);
    EXPECT_EQ(2060, endDepth);
    EXPECT_EQ(2030, mean);
    // Ending after fewer positions than minSteps reports no boundary.
    EXPECT_FALSE(marcher.FindBoundaryHead(m_hub, level.Container(), Vector2D<float>(2.3f, 2.6f), 2000,
                                          Vector2D<float>(0.8f, 0.6f), 7, 0, 20, end, endDepth, mean, nullptr, 0));
    EXPECT_EQ(Old::BOUNDARY, marcher.LastRay().state);
}

// Along row 2 from column 1 with a user label everywhere: positions up to
// plainSteps end the surface at a pixel 200 mm deeper, later ones only
// where the label leaves the user; a ray that found nothing ends where it
// started.
TEST_F(RayMarchingTest, FindBoundaryHeadSwitchesToTheHeadRuleAfterPlainSteps) {
    PaintedLevel level(16, 5);
    for (int x = 1; x < 16; ++x) {
        level.User(x, 2, 2, x < 4 ? 2000 : x < 10 ? 2200 : 2300);
    }
    level.Label(10, 2) = 0;
    struct Case {
        int plainSteps;
        bool result;
        float endX;
        int mean;
    };
    const Case cases[] = {{5, true, 3, 2000}, {2, true, 9, (3 * 2000 + 6 * 2200) / 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plainSteps);
        Old marcher;
        Vector2D<float> end;
        uint16_t endDepth = 0;
        int mean = -1;
        EXPECT_EQ(c.result, marcher.FindBoundaryHead(m_hub, level.Container(), Vector2D<float>(1, 2), 2000,
                                                     Vector2D<float>(1, 0), 1, c.plainSteps, 20, end, endDepth, mean,
                                                     &level.LabelMap(), 2));
        EXPECT_EQ(Vector2D<float>(c.endX, 2), end);
        EXPECT_EQ(c.mean, mean);
    }
    // Nothing accepted: searching from a pixel without depth.
    Old marcher;
    Vector2D<float> end(-9, -9);
    uint16_t endDepth = 0;
    int mean = -1;
    EXPECT_FALSE(marcher.FindBoundaryHead(m_hub, level.Container(), Vector2D<float>(0.7f, 3.2f), 2500,
                                          Vector2D<float>(1, 0), 1, 0, 20, end, endDepth, mean, &level.LabelMap(), 2));
    EXPECT_EQ(Vector2D<float>(0, 3), end);
    EXPECT_EQ(2500, endDepth);
    EXPECT_EQ(0, mean);
}

// The depth at a target from a walk along row 1 of a ramp of 10 mm per
// column from column 1.
TEST(DepthMapRayMarchingTest, CalcNewDepthInterpolatesAtTheTarget) {
    struct Case {
        const char* name;
        std::vector<int> profile;
        float pointX;
        int depth;
        float targetX;
        int maxSteps;
        int result;
        int newDepth;
    };
    const std::vector<int> ramp = {0, 2010, 2020, 2030, 2040, 2050, 2060, 2070, 2080, 2090, 2100, 2110};
    const Case cases[] = {
        {"between two pixels", ramp, 1.5f, 2010, 4.0f, 10, Old::INTERPOLATED_DEPTH, 2035},
        {"further on", ramp, 1.5f, 2010, 4.2f, 10, Old::INTERPOLATED_DEPTH, 2037},
        {"a point without depth", ramp, 0.5f, 2010, 4.5f, 10, Old::NO_NEW_DEPTH, -1},
        {"the surface ends before the target", {0, 2000, 2000, 0, 2000}, 1.5f, 2000, 4.5f, 10, Old::NO_NEW_DEPTH, -1},
        {"no pixel beyond the target", ramp, 1.5f, 2010, 4.5f, 3, Old::DEPTH_BEFORE_TARGET, 2030},
        {"no pixel accepted at all", std::vector<int>(12, 1800), 1.5f, 2000, 4.5f, 10, Old::DEPTH_BEFORE_TARGET, 2000},
        {"the target on a pixel", ramp, 1.5f, 2010, 4.5f, 4, Old::DEPTH_BEFORE_TARGET, 2040},
        {"the target at the point", ramp, 4.5f, 2040, 4.5f, 10, Old::INTERPOLATED_DEPTH, 2040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaintedLevel level(12, 3);
        LayRow(level, 1, c.profile);
        Old marcher;
        uint16_t newDepth = 65535;
        EXPECT_EQ(c.result, marcher.CalcNewDepth(level.DepthMap(), Vector2D<float>(c.pointX, 1.5f),
                                                 static_cast<uint16_t>(c.depth), Vector2D<float>(c.targetX, 1.5f),
                                                 c.maxSteps, newDepth));
        EXPECT_EQ(c.newDepth < 0 ? 65535 : c.newDepth, newDepth);
    }
}

TEST(DepthMapRayMarchingTest, ContinuityNeedsTheSurfaceAllTheWay) {
    PaintedLevel level(12, 3);
    LayRow(level, 1, {0, 2000, 2010, 2020, 2030, 2200, 2210, 2220, 1800, 1800, 2220, 2230});
    Old marcher;
    EXPECT_TRUE(marcher.IsContinuouslyConnected(level.DepthMap(), Vector2D<float>(1.5f, 1.5f),
                                                Vector2D<float>(4.5f, 1.5f)));
    EXPECT_FALSE(marcher.IsContinuouslyConnected(level.DepthMap(), Vector2D<float>(1.5f, 1.5f),
                                                 Vector2D<float>(6.5f, 1.5f)));
    EXPECT_FALSE(marcher.IsContinuouslyConnected(level.DepthMap(), Vector2D<float>(0.5f, 1.5f),
                                                 Vector2D<float>(3.5f, 1.5f)));
    // Ending behind an occluder is not connected; passing one is.
    EXPECT_FALSE(marcher.IsContinuouslyConnected(level.DepthMap(), Vector2D<float>(6.5f, 1.5f),
                                                 Vector2D<float>(9.5f, 1.5f)));
    EXPECT_TRUE(marcher.IsContinuouslyConnected(level.DepthMap(), Vector2D<float>(6.5f, 1.5f),
                                                Vector2D<float>(11.5f, 1.5f)));
}

}  // namespace
