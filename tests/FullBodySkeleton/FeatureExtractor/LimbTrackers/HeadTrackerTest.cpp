// The head tracker on a painted QVGA user: seeding, the refinement steps,
// the ellipse fit and its size bounds, the validity test, the arm in front
// of the face, the state machine's lost head, settings and snapshot.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "../PaintedLevel.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/HeadTracker.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "NACommon/NACommonData.h"
#include "PaintedSegmentation.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"
#include "TempDir.h"
#include "XnAdapter/XnNodes.h"

namespace {

using skeleton_test::PaintedLevel;
using skeleton_test::PaintedSegmentation;

// Opens the tracker's steps to the tests.
class OpenHeadTracker : public HeadTracker {
public:
    using HeadTracker::CalcCenter;
    using HeadTracker::HeadTracker;
    using HeadTracker::TestHeadValidity;
    using HeadTracker::m_boundaryPoints;
    using HeadTracker::m_depth;
    using HeadTracker::m_found;
};

// User 1 at QVGA: a head, an upright ellipse 10 x 12 pixels around (160,
// 80) at 2000 mm, on a torso from row 95 down at 2100 mm; the background at
// 4000 mm. Labels at QVGA.
class HeadTrackerTest : public ::testing::Test {
protected:
    // The painted level is QVGA, 320 by 240 pixels, and every pixel coordinate in these tests is
    // in that level.
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;
    // The painted head's centre in pixels; PaintHead measures each pixel's centre, x + 0.5, from
    // this point.
    static constexpr float kHeadX = 160.0f;
    static constexpr float kHeadY = 80.0f;

    // Sets up the scene in order: the image borders, the converter, the level's entry in the
    // container, the body's head radii, and then the depth painted back to front (background, then
    // head, then torso).
    HeadTrackerTest()
        : m_level(kWidth, kHeight),
          m_segmentation(QVGA, kWidth, kHeight),
          m_user(m_body, m_motion, 1),
          m_tracker(&m_hub) {
        m_hub.SetImageBorders();
        // The converter ties pixels and depth to world millimetres; Candidate and the expected
        // seed centres below all depend on its pixel size factor and image centre.
        m_converter = std::make_unique<WorldPointConverter<float>>(m_node, kWidth, kHeight);
        m_level.Container().resolution = QVGA;
        m_level.Container().converter = m_converter.get();
        m_levels.levels[QVGA] = m_level.Container();
        m_levels.labelLevel = QVGA;
        // With these radii, the fitted size in pixels at 2000 mm must lie between 50 / (k * 2000)
        // and 150 / (k * 2000), where k is the converter's pixel size factor.
        m_body.minHeadRadius = 50.0f;
        m_body.maxHeadRadius = 150.0f;
        // Fills the background with depth only and no user label, so a ray that leaves the head
        // meets a 2000 mm jump.
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                m_level.Depth(x, y) = 4000;
            }
        }
        // The head covers rows 68 to 91 and columns 150 to 169, and the torso starts at row 95, so
        // three background rows separate them.
        PaintHead(2000, Head);
        for (int y = 95; y < kHeight; ++y) {
            for (int x = 120; x <= 200; ++x) {
                m_level.User(x, y, 1, 2100);
            }
        }
        m_segmentation.Paint(120, 95, 200, kHeight - 1, Torso);
    }

    // Paints every pixel whose centre lies inside an upright ellipse with semi-axes of 10 columns
    // and 12 rows, both as user 1 at the given depth and under the given label. For example, (169,
    // 80) gives u = 0.95 and is painted, while (170, 80) gives u = 1.05 and is not. The ratio 12 /
    // 10 = 1.2 matches the fit's own ratio.
    void PaintHead(uint16_t depth, BodyPart part) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const float u = (x + 0.5f - kHeadX) / 10.0f;
                const float v = (y + 0.5f - kHeadY) / 12.0f;
                if (u * u + v * v <= 1.0f) {
                    m_level.User(x, y, 1, depth);
                    m_segmentation.Paint(x, y, x, y, part);
                }
            }
        }
    }
    // A head candidate at pixel (x, y) and depth z of the level.
    HeadCandidate Candidate(float x, float y, float z, float radius = 12.0f) const {
        HeadCandidate head;
        head.position = m_converter->WorldPt(Vector3D<float>(x, y, z));
        head.radius = radius;
        return head;
    }
    // Seeds the tracker and runs one Update with both arm flags set to `arms`, returning whether
    // the head was tracked.
    bool Track(const HeadCandidate& head, StateMachine& state, bool arms = false,
               const Vector3D<float>& offset = Vector3D<float>()) {
        m_tracker.SetHeadCandidate(m_levels, head, offset);
        return m_tracker.Update(m_levels, m_user, arms, arms, m_segmentation, state);
    }

    NACommonData m_hub;
    xn::DepthGenerator m_node;
    std::unique_ptr<WorldPointConverter<float>> m_converter;
    PaintedLevel m_level;
    MultiResDepthMapContainer m_levels;
    PaintedSegmentation m_segmentation;
    BodyParameters m_body;
    MotionModel m_motion;
    // Declared after m_body and m_motion because its initialiser uses them, and members are built
    // in declaration order.
    UserInfo m_user;
    OpenHeadTracker m_tracker;
};

TEST_F(HeadTrackerTest, ANewTrackerHoldsNoHead) {
    EXPECT_EQ(QVGA, m_tracker.GetResolution());
    EXPECT_EQ(5, m_tracker.GetMaxIterations());
    EXPECT_EQ(10.0f, m_tracker.GetDistanceThresholdRW());
    EXPECT_EQ(2, m_tracker.headSource);
    EXPECT_FALSE(m_tracker.verifyTrackedHead);
    EXPECT_FALSE(m_tracker.IsValid());
    HeadCandidate head = Candidate(1, 2, 3);
    // A failed read leaves the candidate as it was, so z stays at the 3 passed in.
    EXPECT_FALSE(m_tracker.GetHeadCandidate(m_levels, head));
    EXPECT_EQ(3.0f, head.position.z);
    const Ellipse2D<float>& e = m_tracker.GetEllipse();
    EXPECT_EQ(Vector2D<float>(0, 0), e.m_center);
    EXPECT_EQ(Vector2D<float>(0, 0), e.m_axisLengths);
    EXPECT_EQ(1.0f, e.m_axes.m00);
    EXPECT_EQ(1.0f, e.m_axes.m11);
    // Ray 0 toward growing columns, ray 8 down the image, ray 24 up.
    EXPECT_EQ(Vector2D<float>(1, 0), m_tracker.GetDirection(0));
    // Rays 8 and 24 are a quarter turn and three quarters of a turn from ray 0. Image rows grow
    // downward, so ray 8 has y = +1.
    EXPECT_NEAR(1.0f, m_tracker.GetDirection(8).y, 1e-6);
    EXPECT_NEAR(-1.0f, m_tracker.GetDirection(24).y, 1e-6);
    EXPECT_NEAR(0.0f, m_tracker.GetDirection(24).x, 1e-6);
}

TEST_F(HeadTrackerTest, SeedingPlacesTheCandidateAndItsOffset) {
    struct Case {
        const char* name;
        Vector3D<float> position;
        Vector3D<float> offset;
        Vector2D<float> center;
        float depth;
        float offsetLength;
    };
    // A world offset of w mm at depth z spans w / (z * k) pixels; the expected centres and offset
    // lengths below use this.
    const float k = m_converter->m_fPixelSizeFactor;
    // The offset's z is added to the depth (2000 + 40 = 2040). Its length, sqrt(30² + 40²) = 50
    // mm, is turned into pixels at the seed's depth of 2000, not 2040. World y up maps to image
    // rows down. A seed with zero or negative depth gives the centre (0, 0), and its depth is just
    // the offset's z (12 or 0).
    const Case cases[] = {
        {"image centre", {0, 0, 2000}, {0, 0, 0}, {160, 120}, 2000, 0},
        {"offset 30 mm", {0, 0, 2000}, {0, 30, 40}, {160, 120}, 2040, 50 / (2000 * k)},
        {"off centre", {200, -100, 1000}, {0, 0, 0}, {160 + 200 / (1000 * k), 120 + 100 / (1000 * k)}, 1000, 0},
        {"no depth", {50, 50, 0}, {3, 4, 12}, {0, 0}, 12, 0},
        {"negative depth", {50, 50, -10}, {0, 0, 0}, {0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadCandidate head;
        head.position = c.position;
        head.radius = 9.5f;
        m_tracker.SetHeadCandidate(m_levels, head, c.offset);
        // Seeding alone makes the tracker valid, even for a seed without depth.
        EXPECT_TRUE(m_tracker.IsValid());
        EXPECT_NEAR(c.center.x, m_tracker.GetCenter().x, 1e-3);
        EXPECT_NEAR(c.center.y, m_tracker.GetCenter().y, 1e-3);
        EXPECT_FLOAT_EQ(c.depth, m_tracker.GetDepth());
        EXPECT_FLOAT_EQ(c.offsetLength, m_tracker.GetOffsetLength());
        // The seed's radius is held as the size without change.
        EXPECT_EQ(9.5f, m_tracker.GetSize());
    }
}

TEST_F(HeadTrackerTest, NoStepsGiveTheSeededHead) {
    for (int n : {0, -3}) {
        SCOPED_TRACE(n);
        m_tracker.SetMaxIterations(n);
        StateMachine state;
        state.headTracked = false;
        // The seed lies at row 300, below the 240-row image, so the head is tracked only because
        // no refinement step runs.
        const HeadCandidate seed = Candidate(kHeadX, 300.0f, 2000.0f);  // below the image: no step could run
        ASSERT_TRUE(Track(seed, state, false, Vector3D<float>(0, 0, 25)));
        EXPECT_TRUE(state.headTracked);
        HeadCandidate head;
        ASSERT_TRUE(m_tracker.GetHeadCandidate(m_levels, head));
        // The 25 mm offset moves the head from 2000 to 2025 mm along the ray from the camera, so x
        // and y scale by 2025 / 2000. The radius stays at 12.
        EXPECT_NEAR(seed.position.x * 2025 / 2000, head.position.x, 1e-2);
        EXPECT_NEAR(seed.position.y * 2025 / 2000, head.position.y, 1e-2);
        EXPECT_FLOAT_EQ(2025.0f, head.position.z);
        EXPECT_EQ(12.0f, head.radius);
    }
}

TEST_F(HeadTrackerTest, TheHeadIsFoundFromANearbySeed) {
    struct Case {
        const char* name;
        float x, y, z, radius;
    };
    const Case seeds[] = {
        {"on the head", kHeadX, kHeadY, 2000, 12},
        {"five pixels off", kHeadX + 5, kHeadY - 4, 2000, 12},
        {"depth 60 mm off", kHeadX - 3, kHeadY + 3, 2060, 12},
        {"size too small", kHeadX, kHeadY, 2000, 8},
    };
    for (const Case& c : seeds) {
        SCOPED_TRACE(c.name);
        StateMachine state;
        ASSERT_TRUE(Track(Candidate(c.x, c.y, c.z, c.radius), state));
        EXPECT_TRUE(state.headTracked);
        EXPECT_NEAR(kHeadX, m_tracker.GetCenter().x, 1.0);
        EXPECT_NEAR(kHeadY, m_tracker.GetCenter().y, 1.5);
        EXPECT_NEAR(2000.0f, m_tracker.GetDepth(), 1.0);
        EXPECT_NEAR(12.0f, m_tracker.GetSize(), 1.5);
        HeadCandidate head;
        ASSERT_TRUE(m_tracker.GetHeadCandidate(m_levels, head));
        const Vector3D<float> truth = m_converter->WorldPt(Vector3D<float>(kHeadX, kHeadY, 2000));
        // The 15 mm world tolerance covers the pixel rounding at 2000 mm.
        EXPECT_LT((head.position - truth).MagnitudeSquared(), 15.0f * 15.0f);
        EXPECT_EQ(m_tracker.GetSize(), head.radius);
        // The returned ellipse has the size as its vertical radius and the size / 1.2 as its
        // horizontal one, the same 12 to 10 shape as the painted head.
        EXPECT_FLOAT_EQ(head.radius, head.ellipseRadii.y);
        EXPECT_FLOAT_EQ(head.radius / 1.2f, head.ellipseRadii.x);
        EXPECT_EQ(m_tracker.GetCenter(), head.ellipseCenter);
    }
}

// The seed at (40, 40) lands on background at 4000 mm. With a limit of 2, the first failure only
// counts and the second marks the head lost.
TEST_F(HeadTrackerTest, ASeedOffTheUserFailsAndTheStateMachineCountsIt) {
    StateMachine state;
    state.lostFrameLimit = 2;
    EXPECT_FALSE(Track(Candidate(40, 40, 2000), state));
    EXPECT_FALSE(m_tracker.IsValid());
    HeadCandidate head;
    EXPECT_FALSE(m_tracker.GetHeadCandidate(m_levels, head));
    EXPECT_FALSE(state.headTracked);
    EXPECT_FALSE(state.headLost);
    EXPECT_EQ(1, state.FailedHeadFrames());
    EXPECT_FALSE(Track(Candidate(40, 40, 2000), state));
    EXPECT_TRUE(state.headLost);
    // With the feature extractor's limit of 1 the first failure marks it.
    StateMachine strict;
    EXPECT_EQ(1, strict.lostFrameLimit);
    EXPECT_FALSE(Track(Candidate(40, 40, 2000), strict));
    EXPECT_TRUE(strict.headLost);
}

// While headLost or headLostOutOfFrame is set, even a seed right on the head fails; only clearing
// both lets the next Update succeed.
TEST_F(HeadTrackerTest, ALostHeadFailsUntilTheMarkIsCleared) {
    StateMachine state;
    state.headLost = true;
    EXPECT_FALSE(Track(Candidate(kHeadX, kHeadY, 2000), state));
    EXPECT_FALSE(Track(Candidate(kHeadX, kHeadY, 2000), state));
    state.headLost = false;
    state.headLostOutOfFrame = true;
    EXPECT_FALSE(Track(Candidate(kHeadX, kHeadY, 2000), state));
    // That failure marked the head lost as well.
    EXPECT_TRUE(state.headLost);
    state.headLostOutOfFrame = false;
    EXPECT_FALSE(Track(Candidate(kHeadX, kHeadY, 2000), state));
    state.headLost = false;
    EXPECT_TRUE(Track(Candidate(kHeadX, kHeadY, 2000), state));
    EXPECT_TRUE(state.headTracked);
}

// Each StateMachine keeps its own failure count, and one success brings that count back to 0.
TEST_F(HeadTrackerTest, OneUsersFailuresLeaveAnotherUsersStateAlone) {
    OpenHeadTracker other(&m_hub);
    StateMachine first;
    StateMachine second;
    first.lostFrameLimit = 3;
    second.lostFrameLimit = 3;
    EXPECT_FALSE(Track(Candidate(40, 40, 2000), first));
    EXPECT_FALSE(Track(Candidate(40, 40, 2000), first));
    other.SetHeadCandidate(m_levels, Candidate(40, 40, 2000), Vector3D<float>());
    EXPECT_FALSE(other.Update(m_levels, m_user, false, false, m_segmentation, second));
    EXPECT_EQ(2, first.FailedHeadFrames());
    EXPECT_EQ(1, second.FailedHeadFrames());
    EXPECT_FALSE(first.headLost);
    EXPECT_FALSE(second.headLost);
    other.SetHeadCandidate(m_levels, Candidate(kHeadX, kHeadY, 2000), Vector3D<float>());
    EXPECT_TRUE(other.Update(m_levels, m_user, false, false, m_segmentation, second));
    EXPECT_EQ(2, first.FailedHeadFrames());
    EXPECT_EQ(0, second.FailedHeadFrames());
}

// Ray lengths in pixels grow as the depth shrinks, so a tiny or denormal depth would exceed int,
// while zero and negative depths give no length at all.
TEST_F(HeadTrackerTest, AHeldDepthWithoutAUsableRayLengthFails) {
    // Depth 0 (the seed of a candidate without depth) and a depth so small
    // that the shortest ray leaves the int range.
    for (float z : {0.0f, 1e-30f, -1.0f, std::numeric_limits<float>::denorm_min()}) {
        SCOPED_TRACE(z);
        StateMachine state;
        HeadCandidate head;
        head.position = Vector3D<float>(0, 0, z);
        head.radius = 12.0f;
        m_tracker.SetHeadCandidate(m_levels, head, Vector3D<float>());
        EXPECT_FALSE(m_tracker.Update(m_levels, m_user, false, false, m_segmentation, state));
        EXPECT_FALSE(state.headTracked);
        // The same depth reached through the offset.
        m_tracker.SetHeadCandidate(m_levels, Candidate(kHeadX, kHeadY, 2000), Vector3D<float>(0, 0, z - 2000));
        EXPECT_FALSE(m_tracker.Update(m_levels, m_user, false, false, m_segmentation, state));
    }
}

TEST_F(HeadTrackerTest, AnArmInFrontOfTheFacePushesTheDepthBehindIt) {
    // The head at 2050 mm; the left lower arm across it at 1950 mm, rows
    // 77 to 83; the held depth 1990 mm, 40 mm behind the arm.
    PaintHead(2050, Head);
    // The arm covers rows 77 to 83 across the head's centre and reaches past both sides of it
    // (columns 140 to 180 against 150 to 169).
    for (int y = 77; y <= 83; ++y) {
        for (int x = 140; x <= 180; ++x) {
            m_level.User(x, y, 1, 1950);
        }
    }
    m_segmentation.Paint(140, 77, 180, 83, LLArm);
    // With one step, the depth has to be pushed from 1990 to about 2050 in that single pass.
    m_tracker.SetMaxIterations(1);
    StateMachine state;
    const HeadCandidate seed = Candidate(kHeadX, kHeadY, 1990);
    ASSERT_TRUE(Track(seed, state, true));
    EXPECT_NEAR(kHeadX, m_tracker.GetCenter().x, 1.0);
    EXPECT_NEAR(kHeadY, m_tracker.GetCenter().y, 1.5);
    EXPECT_NEAR(12.0f, m_tracker.GetSize(), 1.5);
    EXPECT_NEAR(2050.0f, m_tracker.GetDepth(), 10.0);
    // The arm's side not flagged: the rays take the arm for the head's
    // surface, which ends a few rows above and below the centre.
    StateMachine other;
    m_tracker.SetHeadCandidate(m_levels, seed, Vector3D<float>());
    const bool tracked = m_tracker.Update(m_levels, m_user, false, true, m_segmentation, other);
    // Any of the three outcomes passes: a failure, a wrong depth or a wrong size. This only rules
    // out finding the real head without the flag.
    EXPECT_TRUE(!tracked || std::fabs(m_tracker.GetDepth() - 2050.0f) > 10.0f ||
                std::fabs(m_tracker.GetSize() - 12.0f) > 1.5f);
}

// Boundary points on an upright ellipse of semi-axes (r / 1.2, r) around
// (100, 60), truncated to pixels as the rays give them.
void LayEllipse(OpenHeadTracker& tracker, float r, int foundCount) {
    // Puts each ray's point at floor(centre + direction * semi-axis), so the points sit up to a
    // pixel off the true ellipse.
    for (int i = 0; i < HeadTracker::kRayCount; ++i) {
        const Vector2D<float>& d = tracker.GetDirection(i);
        tracker.m_boundaryPoints[i] =
            Vector2D<float>(std::floor(100.0f + d.x * r / 1.2f), std::floor(60.0f + d.y * r));
        tracker.m_found[i] = false;
    }
    for (int i = 0; i < foundCount; ++i) {
        // Because 7 and 32 share no factor, (i * 7) % 32 hits distinct rays spread around the
        // circle; five found rays are 0, 7, 14, 21 and 28.
        tracker.m_found[(i * 7) % HeadTracker::kRayCount] = true;
    }
}

TEST_F(HeadTrackerTest, TheFitNeedsFiveRaysAndAHeadSizedResult) {
    Vector2D<float> center;
    // With depth 1 and a pixel size of 1, the size bounds compare directly with the body's radii.
    m_tracker.m_depth = 1.0f;
    m_body.minHeadRadius = 1.0f;
    m_body.maxHeadRadius = 100.0f;
    // Four found rays are one too few for the fit.
    LayEllipse(m_tracker, 24.0f, 4);
    EXPECT_FALSE(m_tracker.CalcCenter(m_user, 1.0f, center));
    // Five evenly spread rays already recover the centre within a pixel and the size of 24, the
    // vertical semi-axis, within 1.5.
    for (int found : {5, 9, 32}) {
        SCOPED_TRACE(found);
        LayEllipse(m_tracker, 24.0f, found);
        ASSERT_TRUE(m_tracker.CalcCenter(m_user, 1.0f, center));
        EXPECT_NEAR(100.0f, center.x, 1.0);
        EXPECT_NEAR(60.0f, center.y, 1.0);
        EXPECT_NEAR(24.0f, m_tracker.GetSize(), 1.5);
        EXPECT_EQ(center, m_tracker.GetEllipse().m_center);
    }
    // Bounds inclusive: at depth x pixel size 1 they are the radii themselves.
    const float size = m_tracker.GetSize();
    struct Case {
        float minRadius, maxRadius;
        bool fits;
    };
    // nextafter moves a bound one float step past the fitted size, which shows that both bounds
    // are inclusive.
    const Case cases[] = {
        {size, 100.0f, true},
        {std::nextafter(size, 1000.0f), 100.0f, false},
        {1.0f, size, true},
        {1.0f, std::nextafter(size, 0.0f), false},
    };
    for (const Case& c : cases) {
        m_body.minHeadRadius = c.minRadius;
        m_body.maxHeadRadius = c.maxRadius;
        EXPECT_EQ(c.fits, m_tracker.CalcCenter(m_user, 1.0f, center)) << c.minRadius << " " << c.maxRadius;
    }
    // All points on column 0: no ellipse.
    m_body.minHeadRadius = 0.0f;
    m_body.maxHeadRadius = 1e30f;
    for (int i = 0; i < HeadTracker::kRayCount; ++i) {
        m_tracker.m_boundaryPoints[i] = Vector2D<float>(0.0f, static_cast<float>(i));
        m_tracker.m_found[i] = true;
    }
    EXPECT_FALSE(m_tracker.CalcCenter(m_user, 1.0f, center));
}

TEST(HeadTrackerSectionsTest, LongestSectionsWrapAround) {
    struct Case {
        const char* name;
        std::vector<int> flags;
        bool value;
        int longest;
    };
    // A ring that is all false counts 32 once, not twice across the wrap.
    std::vector<int> allFalse(32, 0);
    std::vector<int> wrap(32, 1);
    // The false runs are rays 29 to 2, which wrap across the end (6 rays), and rays 10 to 11. The
    // true runs are 3 to 9 (7 rays) and 12 to 28 (17 rays).
    for (int i : {0, 1, 2, 29, 30, 31, 10, 11}) {
        wrap[i] = 0;
    }
    const Case cases[] = {
        {"32 false", allFalse, false, 32},
        {"32 false asked for true", allFalse, true, 0},
        {"a run across the end counts once", wrap, false, 6},
        {"the runs of true between", wrap, true, 17},
        {"one entry", {1}, true, 1},
        {"none", {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the first size entries are set; the count passed in limits the search to them.
        bool flags[32] = {};
        for (size_t i = 0; i < c.flags.size(); ++i) {
            flags[i] = c.flags[i] != 0;
        }
        EXPECT_EQ(c.longest, HeadTracker::FindLongestSection(flags, c.value, static_cast<int>(c.flags.size())));
    }
    bool flags[1] = {true};
    // A negative count finds no section.
    EXPECT_EQ(0, HeadTracker::FindLongestSection(flags, true, -1));
}

TEST_F(HeadTrackerTest, OutOfFrameHalfTheRaysMayMiss) {
    struct Case {
        const char* name;
        int missing;
        bool outOfFrame, lostOutOfFrame, lost;
        bool valid;
    };
    const Case cases[] = {
        {"in frame, 20 missing", 20, false, false, false, true},
        {"out of frame, 16 missing", 16, true, false, false, true},
        {"out of frame, 17 missing", 17, true, false, false, false},
        {"lost out of frame", 0, false, true, false, false},
        {"lost", 0, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool found[HeadTracker::kRayCount];
        for (int i = 0; i < HeadTracker::kRayCount; ++i) {
            // The missing run starts at ray 24 and wraps past ray 31.
            found[i] = ((i - 24 + 32) % 32) >= c.missing;
        }
        StateMachine state;
        state.headOutOfFrame = c.outOfFrame;
        state.headLostOutOfFrame = c.lostOutOfFrame;
        state.headLost = c.lost;
        // Either lost flag makes the head invalid even when all rays are found.
        EXPECT_EQ(c.valid, m_tracker.TestHeadValidity(found, state));
    }
}

TEST(HeadTrackerSettingsTest, TheSectionIsReadOverTheDefaults) {
    // INI texts are cached by path: one file per case.
    vela_test::TempDir dir;
    struct Case {
        const char* name;
        const char* text;
        int maxIterations;
        float threshold;
    };
    // 100 steps is accepted and 101 falls back to 5, while a negative threshold is kept. The
    // lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit in an
    // int.
    const Case cases[] = {
        {"no section", "[Other]\nMaxIterations=9\n", 5, 10.0f},
        {"both keys", "[HeadTracker]\nMaxIterations=7\nDistanceThresholdRW=2.5\n", 7, 2.5f},
        {"one key", "[HeadTracker]\nMaxIterations=0\n", 0, 10.0f},
        {"not a number", "[HeadTracker]\nMaxIterations=many\nDistanceThresholdRW=x\n", 5, 10.0f},
        {"the most steps", "[HeadTracker]\nMaxIterations=100\n", 100, 10.0f},
        {"too many steps", "[HeadTracker]\nMaxIterations=101\nDistanceThresholdRW=-3\n", 5, -3.0f},
        {"no steps", "[HeadTracker]\nMaxIterations=-2147483648\n", -2147483647 - 1, 10.0f},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("FeatureExtraction" + std::to_string(n++) + ".ini");
        std::ofstream(path) << c.text;
        NACommonData hub;
        HeadTracker tracker(&hub);
        // Setting 99 first shows that reading restores the defaults for keys that are absent or
        // unreadable, instead of keeping the earlier value.
        tracker.SetMaxIterations(99);
        tracker.ReadParameters(path, false);
        EXPECT_EQ(c.maxIterations, tracker.GetMaxIterations());
        EXPECT_EQ(c.threshold, tracker.GetDistanceThresholdRW());
    }
    NACommonData hub;
    HeadTracker tracker(&hub);
    // A missing file leaves the default of 5 steps.
    tracker.ReadParameters(dir.File("missing.ini"), false);
    EXPECT_EQ(5, tracker.GetMaxIterations());
}

TEST(HeadTrackerSnapshotTest, FiveBytesRoundTrip) {
    NACommonData hub;
    HeadTracker tracker(&hub);
    tracker.headSource = 0x01020304;
    tracker.verifyTrackedHead = true;
    std::ostringstream out;
    OStreamWrapper writer(out);
    tracker.ReadOrWriteState(writer);
    const std::string bytes = out.str();
    // The snapshot is the 4-byte headSource followed by one byte for verifyTrackedHead.
    ASSERT_EQ(static_cast<size_t>(HeadTracker::kSnapshotBytes), bytes.size());
    int32_t source = 0;
    // Reading the first four bytes back in host byte order gives the value that was written.
    std::memcpy(&source, bytes.data(), 4);
    EXPECT_EQ(0x01020304, source);
    EXPECT_EQ(1, bytes[4]);

    HeadTracker restored(&hub);
    std::istringstream in(bytes);
    IStreamWrapper reader(in);
    restored.ReadOrWriteState(reader);
    EXPECT_EQ(0x01020304, restored.headSource);
    EXPECT_TRUE(restored.verifyTrackedHead);

    // Cut short: nothing changes.
    for (size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        HeadTracker cut(&hub);
        std::istringstream shortIn(bytes.substr(0, n));
        IStreamWrapper shortReader(shortIn);
        cut.ReadOrWriteState(shortReader);
        EXPECT_EQ(2, cut.headSource);
        EXPECT_FALSE(cut.verifyTrackedHead);
    }
    // Any non-zero byte reads as true.
    std::string other = bytes;
    // Uses 0x80, a non-zero byte other than 1, for the flag.
    other[4] = static_cast<char>(0x80);
    std::istringstream otherIn(other);
    IStreamWrapper otherReader(otherIn);
    HeadTracker any(&hub);
    any.ReadOrWriteState(otherReader);
    EXPECT_TRUE(any.verifyTrackedHead);
}

}  // namespace
