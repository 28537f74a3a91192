// The limb trackers' shared tests on a painted QQVGA level: the extent of
// points along a line, the occlusion check per mode and occluder, the
// surrounding occlusions and the visibility they give, and the direction
// tables they sample along.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "../PaintedLevel.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/BaseTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/RadialDirections.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "PaintedSegmentation.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "SceneAnalyzer/SAPlanes.h"
#include "XnAdapter/XnNodes.h"

namespace {

using skeleton_test::PaintedLevel;
using skeleton_test::PaintedSegmentation;

template <typename T>
Array<Vector3D<T> > Points(const std::vector<Vector3D<T> >& points) {
    Array<Vector3D<T> > out;
    for (const Vector3D<T>& p : points) {
        out.Push(p);
    }
    return out;
}

// A line through the origin with a direction set as it is, not normalised,
// so that single products land on the rounding boundary.
Line3DFP RawLine(const Vector3D<int>& direction) {
    Line3DFP line;
    line.m_origin = Vector3D<int>(0, 0, 0);
    line.m_direction = direction;
    return line;
}

const Box1D<int> kEmpty(INT_MAX, INT_MIN);

TEST(BaseTrackerBoundsTest, ParametersAreRoundedAtTheLinesShift) {
    const BaseTracker tracker;
    const Line3DFP axis = RawLine(Vector3D<int>(1, 0, 0));
    struct Case {
        const char* name;
        std::vector<Vector3D<int> > points;
        Box1D<int> bounds;
    };
    const Case cases[] = {
        {"no point", {}, kEmpty},
        {"half a millimetre rounds up", {Vector3D<int>(8192, 5, 5)}, Box1D<int>(1, 1)},
        {"just below half rounds down", {Vector3D<int>(8191, 5, 5)}, Box1D<int>(0, 0)},
        {"minus a half rounds toward plus", {Vector3D<int>(-8192, 0, 0)}, Box1D<int>(0, 0)},
        {"just beyond minus a half", {Vector3D<int>(-8193, 0, 0)}, Box1D<int>(-1, -1)},
        {"several points", {Vector3D<int>(3 * 16384, 0, 0), Vector3D<int>(-5 * 16384, 9, 9), Vector3D<int>(0, 1, 1)},
         Box1D<int>(-5, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bounds, tracker.ComputeParamBounds(axis, Points(c.points)));
    }
    // A unit line from two points: parameters in whole millimetres.
    const Line3DFP line(Vector3D<int>(10, 20, 30), Vector3D<int>(10, 20, 130));
    EXPECT_EQ(Box1D<int>(-40, 70), tracker.ComputeParamBounds(line, Points<int>({{10, 20, -10}, {99, -5, 100}})));
    // Float coordinates are truncated toward zero before the product.
    EXPECT_EQ(Box1D<int>(-40, 70),
              tracker.ComputeParamBounds(line, Points<float>({{10.9f, 20.9f, -10.9f}, {99.5f, -5.5f, 100.99f}})));
}

TEST(BaseTrackerBoundsTest, ExtendedBoundsKeepOnlyPointsCloserThanTheDistance) {
    const BaseTracker tracker;
    // Along x through the origin, unit length at shift 14.
    const Line3DFP line(Vector3D<int>(0, 0, 0), Vector3D<int>(100, 0, 0));
    struct Case {
        const char* name;
        std::vector<Vector3D<float> > points;
        int maxDistance;
        Box1D<int> bounds;
    };
    const Case cases[] = {
        {"no point", {}, 30, kEmpty},
        {"exactly at the distance is left out", {{50, 30, 0}}, 30, kEmpty},
        {"a millimetre inside", {{50, 30, 0}}, 31, Box1D<int>(50, 50)},
        {"a point off the line in two axes", {{-20, 18, 24}}, 30, kEmpty},
        {"the same just inside", {{-20, 18, 23}}, 30, Box1D<int>(-20, -20)},
        {"only the close points count", {{50, 10, 0}, {-70, 0, 5}, {400, 40, 0}}, 30, Box1D<int>(-70, 50)},
        // Cross components beyond 46340 in Q6 would wrap when squared in 32
        // bits and pass as close.
        {"a point 1 m away", {{5, 1000, 0}}, 800, kEmpty},
        {"a point 2.5 m away", {{5, 0, 2500}}, 2000, kEmpty},
        {"1 m away within 1.2 m", {{5, 1000, 0}}, 1200, Box1D<int>(5, 5)},
        {"truncated coordinates", {{7.9f, 29.99f, 0}}, 30, Box1D<int>(7, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bounds, tracker.ComputeExtendedParamBounds(line, Points(c.points), c.maxDistance));
    }
}

TEST(RadialDirectionsTest, DirectionsGoRightThenDownInFixedAndFloat) {
    const RadialDirections* four = RadialDirectionsCache::GetRadialDirections(4);
    ASSERT_NE(nullptr, four);
    EXPECT_EQ(12, four->shift);
    EXPECT_EQ(4, four->count);
    const std::vector<Vector2D<int> > fourFP = {{4096, 0}, {0, 4096}, {-4096, 0}, {0, -4096}};
    EXPECT_EQ(fourFP, four->directionsFP);
    const RadialDirections* eight = RadialDirectionsCache::GetRadialDirections(8);
    ASSERT_NE(nullptr, eight);
    const std::vector<Vector2D<int> > eightFP = {{4096, 0},   {2896, 2896},   {0, 4096},  {-2896, 2896},
                                                 {-4096, 0}, {-2896, -2896}, {0, -4096}, {2896, -2896}};
    EXPECT_EQ(eightFP, eight->directionsFP);
    for (int i = 0; i < 8; ++i) {
        const float angle = (static_cast<float>(i) / 8.0f) * 6.2831855f;
        EXPECT_EQ(angle, eight->angles[i]);
        EXPECT_NEAR(eightFP[i].x / 4096.0, eight->directions[i].x, 1e-4);
        EXPECT_NEAR(eightFP[i].y / 4096.0, eight->directions[i].y, 1e-4);
    }
    // One record per count for the life of the process.
    EXPECT_EQ(four, RadialDirectionsCache::GetRadialDirections(4));
    const RadialDirections* none = RadialDirectionsCache::GetRadialDirections(0);
    ASSERT_NE(nullptr, none);
    EXPECT_TRUE(none->directions.empty());
    EXPECT_EQ(128, RadialDirectionsCache::GetRadialDirections(128)->count);
}

TEST(RadialDirectionsTest, CountsWithoutASlotAreRefused) {
    EXPECT_EQ(nullptr, RadialDirectionsCache::GetRadialDirections(129));
    EXPECT_EQ(nullptr, RadialDirectionsCache::GetRadialDirections(-1));
    EXPECT_EQ(nullptr, RadialDirectionsCache::GetRadialDirections(INT_MIN));
}

TEST(RadialDirectionsTest, ThreadsAskingForANewCountTogetherShareOneRecord) {
    // Each test runs in a process of its own: count 77 is new here.
    std::vector<const RadialDirections*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&seen, i] { seen[i] = RadialDirectionsCache::GetRadialDirections(77); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const RadialDirections* record : seen) {
        ASSERT_EQ(seen[0], record);
    }
    EXPECT_EQ(77, seen[0]->count);
    EXPECT_EQ(77u, seen[0]->directionsFP.size());
}

TEST(LimbTypeTest, LimbsMapToTheirSegmentsParts) {
    EXPECT_EQ(LUArm, GetUpperLimbPart(Arm, L));
    EXPECT_EQ(RUArm, GetUpperLimbPart(Arm, R));
    EXPECT_EQ(LLArm, GetLowerLimbPart(Arm, L));
    EXPECT_EQ(RLArm, GetLowerLimbPart(Arm, R));
    EXPECT_EQ(LULeg, GetUpperLimbPart(Leg, L));
    EXPECT_EQ(RULeg, GetUpperLimbPart(Leg, R));
    EXPECT_EQ(LLLeg, GetLowerLimbPart(Leg, L));
    EXPECT_EQ(RLLeg, GetLowerLimbPart(Leg, R));
}

// User 1 fills a QQVGA level at 2000 mm, all of it the left upper arm; the
// limb point is the image centre's at 2000 mm.
class BaseTrackerOcclusionTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    BaseTrackerOcclusionTest()
        : m_level(kWidth, kHeight),
          m_segmentation(QQVGA, kWidth, kHeight),
          m_user(m_body, m_motion, 1),
          m_point(0.0f, 0.0f, 2000.0f) {
        m_converter = std::make_unique<WorldPointConverter<float>>(m_node, kWidth, kHeight);
        m_level.Container().resolution = QQVGA;
        m_level.Container().converter = m_converter.get();
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                m_level.User(x, y, 1, 2000);
            }
        }
        m_segmentation.Paint(0, 0, kWidth - 1, kHeight - 1, LUArm);
    }

    // The pixel `distance` mm from the limb point in image direction
    // (dx, dy), rows growing downward.
    Vector2D<int> Toward(float dx, float dy, float distance) const {
        const Vector3D<float> p =
            m_converter->ProjectivePt(Vector3D<float>(distance * dx, -distance * dy, m_point.z));
        return Vector2D<int>(static_cast<int>(p.x), static_cast<int>(p.y));
    }
    // Paints 3 x 3 pixels around q: label, depth and body part.
    void Occluder(const Vector2D<int>& q, uint16_t label, uint16_t depth, BodyPart part) {
        for (int y = q.y - 1; y <= q.y + 1; ++y) {
            for (int x = q.x - 1; x <= q.x + 1; ++x) {
                m_level.Depth(x, y) = depth;
                m_level.Label(x, y) = label;
            }
        }
        m_segmentation.Paint(q.x - 1, q.y - 1, q.x + 1, q.y + 1, part);
    }
    bool NotOccluded(int mode, const Vector3D<float>& direction = Vector3D<float>(1, 0, 0), int margin = 50,
                     const SAPlanes* planes = nullptr, LimbType limb = Arm) const {
        return m_tracker.CheckNotOccluded(m_level.Container(), m_user, m_segmentation, limb, L, m_point, mode,
                                          direction, margin, planes);
    }

    xn::DepthGenerator m_node;
    std::unique_ptr<WorldPointConverter<float>> m_converter;
    PaintedLevel m_level;
    PaintedSegmentation m_segmentation;
    BodyParameters m_body;
    MotionModel m_motion;
    UserInfo m_user;
    Vector3D<float> m_point;
    BaseTracker m_tracker;
};

TEST_F(BaseTrackerOcclusionTest, EachModeSamplesItsOwnDirections) {
    const float h = std::sqrt(0.5f);
    struct Where {
        const char* name;
        float dx, dy;
        // Not occluded in modes 0, 1, 2, 3 and 7 (any other: all eight).
        bool clear[5];
    };
    // The limb runs toward growing columns.
    const Where places[] = {
        {"nothing", 0, 0, {true, true, true, true, true}},
        {"ahead", 1, 0, {false, false, false, true, false}},
        {"behind", -1, 0, {true, true, false, true, false}},
        {"ahead and below", h, h, {true, false, false, true, false}},
        {"behind and above", -h, -h, {true, true, false, true, false}},
        {"below", 0, 1, {true, true, false, false, false}},
        // Straight up lies a hair on the forward side in float (cos of the
        // float 3/4 turn is +1.2e-8), straight down a hair behind it.
        {"above", 0, -1, {true, false, false, false, false}},
    };
    const int modes[] = {0, 1, 2, 3, 7};
    for (const Where& w : places) {
        SCOPED_TRACE(w.name);
        if (w.dx != 0 || w.dy != 0) {
            Occluder(Toward(w.dx, w.dy, 100), 1, 1500, Torso);
        }
        for (int m = 0; m < 5; ++m) {
            EXPECT_EQ(w.clear[m], NotOccluded(modes[m])) << "mode " << modes[m];
        }
        // Mode 2 reads no direction.
        for (const Vector3D<float>& d : {Vector3D<float>(0, 0, 0), Vector3D<float>(0, 1, 0),
                                         Vector3D<float>(0, 0, 1), Vector3D<float>(NAN, 0, 0)}) {
            EXPECT_EQ(w.clear[2], NotOccluded(2, d));
        }
        Occluder(Toward(w.dx, w.dy, 100), 1, 2000, LUArm);
    }
    // A direction along the line of sight projects to no image direction:
    // the limb counts as running toward growing columns.
    Occluder(Toward(1, 0, 100), 1, 1500, Torso);
    EXPECT_FALSE(NotOccluded(0, Vector3D<float>(0, 0, 100)));
    EXPECT_TRUE(NotOccluded(0, Vector3D<float>(-1, 0, 0)));
}

TEST_F(BaseTrackerOcclusionTest, OccludersAreOtherPartsOrOtherSurfacesInFront) {
    struct Case {
        const char* name;
        uint16_t label;
        uint16_t depth;
        BodyPart part;
        bool clear;
    };
    // Mode 2, margin 50: the user's own parts hide below 1950 mm, anything
    // else below 1850 mm.
    const Case cases[] = {
        {"the torso 51 mm in front", 1, 1949, Torso, false},
        {"the torso 50 mm in front", 1, 1950, Torso, true},
        {"the other arm in front", 1, 1000, RLArm, false},
        {"the head in front", 1, 1000, Head, false},
        {"the own lower arm in front", 1, 1000, LLArm, true},
        {"the own upper arm in front", 1, 1000, LUArm, true},
        {"an Unknown user pixel in front", 1, 1000, Unknown, true},
        {"another user 151 mm in front", 2, 1849, Invalid, false},
        {"another user 150 mm in front", 2, 1850, Invalid, true},
        {"the background 151 mm in front", 0, 1849, Invalid, false},
        {"no depth", 0, 0, Invalid, true},
        {"the background behind", 0, 3000, Invalid, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Occluder(Toward(0, 1, 100), c.label, c.depth, c.part);
        EXPECT_EQ(c.clear, NotOccluded(2));
        Occluder(Toward(0, 1, 100), 1, 2000, LUArm);
    }
    // A sample off the image box hides the point.
    EXPECT_TRUE(NotOccluded(2));
    const Vector2D<int> right = Toward(1, 0, 100);
    m_level.SetBox(0, 0, right.x - 2, kHeight - 1);
    EXPECT_FALSE(NotOccluded(2));
    EXPECT_TRUE(NotOccluded(3));
}

TEST_F(BaseTrackerOcclusionTest, TheFloorInFrontOfAFootHidesNothing) {
    // A plane-id map at QVGA, twice the level's columns: the floor's first
    // plane (id 1) under the sample below the foot, 300 mm in front of it.
    SAPlanes planes;
    planes.m_resolution = QVGA;
    planes.m_planeIdMap.AllocateData(320, 240);
    std::fill(planes.m_planeIdMap.WritableData(), planes.m_planeIdMap.WritableData() + 320 * 240, 0);
    const Vector2D<int> below = Toward(0, 1, 100);
    Occluder(below, 0, 1700, Invalid);
    struct Case {
        const char* name;
        uint16_t planeId;
        bool withPlanes;
        bool clear;
    };
    const Case cases[] = {
        {"the floor with the planes", 1, true, true},
        {"the floor without the planes", 1, false, false},
        {"another plane", 6, true, false},
        {"no plane", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int y = 2 * (below.y - 1); y <= 2 * (below.y + 1) + 1; ++y) {
            for (int x = 2 * (below.x - 1); x <= 2 * (below.x + 1) + 1; ++x) {
                planes.m_planeIdMap.WritableData()[y * 320 + x] = c.planeId;
            }
        }
        EXPECT_EQ(c.clear, NotOccluded(2, Vector3D<float>(0, -1, 0), 50, c.withPlanes ? &planes : nullptr, Leg));
    }
    // A plane map of no size marks no floor: read nowhere.
    SAPlanes empty;
    empty.m_resolution = QVGA;
    EXPECT_FALSE(NotOccluded(2, Vector3D<float>(0, -1, 0), 50, &empty, Leg));
}

TEST_F(BaseTrackerOcclusionTest, APointWithoutDepthIsOccluded) {
    for (float z : {0.0f, -5.0f, NAN}) {
        m_point = Vector3D<float>(0, 0, z);
        for (int mode : {0, 1, 2, 3}) {
            EXPECT_FALSE(NotOccluded(mode)) << z << " mode " << mode;
        }
    }
}

TEST_F(BaseTrackerOcclusionTest, WithoutLabelsAtTheLevelEveryPartIsUnknown) {
    // Labels kept for another resolution only: the user's own pixels never
    // hide the point, other surfaces still do.
    Occluder(Toward(0, 1, 100), 1, 1000, Torso);
    EXPECT_FALSE(NotOccluded(2));
    m_segmentation.MoveTo(QVGA);
    EXPECT_TRUE(NotOccluded(2));
    Occluder(Toward(0, -1, 100), 0, 1000, Invalid);
    EXPECT_FALSE(NotOccluded(2));
}

TEST_F(BaseTrackerOcclusionTest, SurroundingSamplesInFrontGiveTheVisibility) {
    // Samples 50 mm around the point: right, down, left, up.
    struct Case {
        const char* name;
        float dx, dy;
        uint16_t depth;
        BodyPart part;
        int appended;
        float visibility;
        BodyPart specific;
        bool occludedBySpecific;
    };
    const Case cases[] = {
        {"nothing in front", 1, 0, 2000, LUArm, 0, 1.0f, LUArm, false},
        {"the torso 101 mm in front", 1, 0, 1899, Torso, 1, 0.75f, Torso, true},
        {"the torso 100 mm in front", 1, 0, 1900, Torso, 0, 1.0f, Torso, false},
        {"the other arm in front", 0, -1, 1000, RLArm, 1, 0.75f, RLArm, true},
        {"asked for another part", 0, -1, 1000, RLArm, 1, 0.75f, Head, false},
        {"the own lower arm in front", -1, 0, 1000, LLArm, 1, 1.0f, LLArm, true},
        {"an Unknown pixel in front", 0, 1, 1000, Unknown, 1, 0.75f, Unknown, true},
        {"no depth", 0, 1, 0, Torso, 0, 1.0f, Torso, false},
    };
    BodyPart parts[4];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector2D<int> q = Toward(c.dx, c.dy, 50);
        Occluder(q, 1, c.depth, c.part);
        EXPECT_EQ(c.appended,
                  m_tracker.ComputeSurroundingOcclusions(m_level.Container(), &m_segmentation, m_point, 4, parts));
        if (c.appended == 1) {
            EXPECT_EQ(c.part, parts[0]);
        }
        EXPECT_EQ(c.visibility, m_tracker.ComputePointVisibility(m_level.Container(), &m_segmentation, Arm, L, m_point));
        EXPECT_EQ(c.occludedBySpecific,
                  m_tracker.IsOccludedBySpecificBodyPart(m_level.Container(), &m_segmentation, m_point, c.specific));
        Occluder(q, 1, 2000, LUArm);
    }
}

TEST_F(BaseTrackerOcclusionTest, SamplesWithoutALabelCountAsUnknown) {
    const Vector2D<int> q = Toward(1, 0, 50);
    Occluder(q, 1, 1000, LUArm);
    BodyPart parts[4];
    EXPECT_EQ(1.0f, m_tracker.ComputePointVisibility(m_level.Container(), &m_segmentation, Arm, L, m_point));
    // Without a segmentation.
    EXPECT_EQ(1, m_tracker.ComputeSurroundingOcclusions(m_level.Container(), nullptr, m_point, 4, parts));
    EXPECT_EQ(Unknown, parts[0]);
    EXPECT_EQ(0.75f, m_tracker.ComputePointVisibility(m_level.Container(), nullptr, Arm, L, m_point));
    // Outside the segmentation's bounds.
    m_segmentation.Bound(Box2D<int>(0, 0, q.x - 2, kHeight - 1));
    EXPECT_EQ(0.75f, m_tracker.ComputePointVisibility(m_level.Container(), &m_segmentation, Arm, L, m_point));
    // Labels kept for another resolution only.
    m_segmentation.Bound(Box2D<int>(0, 0, kWidth - 1, kHeight - 1));
    m_segmentation.MoveTo(QVGA);
    EXPECT_EQ(0.75f, m_tracker.ComputePointVisibility(m_level.Container(), &m_segmentation, Arm, L, m_point));
}

TEST_F(BaseTrackerOcclusionTest, PointsOffTheImageOrWithoutDepthAreInvisible) {
    BodyPart parts[8];
    struct Case {
        const char* name;
        Vector3D<float> point;
    };
    // 2 m to the side or up at 2 m lies far beyond the image's edge; left
    // and above, the point projects to negative coordinates.
    const Case cases[] = {
        {"off the image", {2000, 0, 2000}},
        {"off the image to the left", {-2000, 0, 2000}},
        {"above the image", {0, 2000, 2000}},
        {"depth 0", {0, 0, 0}},
        {"negative depth", {0, 0, -3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(4, m_tracker.ComputeSurroundingOcclusions(m_level.Container(), &m_segmentation, c.point, 4, parts));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Unknown, parts[i]);
        }
        EXPECT_EQ(0.0f, m_tracker.ComputePointVisibility(m_level.Container(), &m_segmentation, Arm, L, c.point));
        EXPECT_EQ(0.0f, m_tracker.ComputePointVisibility(m_level.Container(), &m_segmentation, Arm, L,
                                                         Vector3D<int>(c.point)));
    }
    // A count without directions appends nothing.
    EXPECT_EQ(0, m_tracker.ComputeSurroundingOcclusions(m_level.Container(), &m_segmentation, m_point, 129, parts));
    EXPECT_EQ(8, m_tracker.ComputeSurroundingOcclusions(m_level.Container(), &m_segmentation,
                                                        Vector3D<int>(0, 0, 0), 8, parts));
}

TEST_F(BaseTrackerOcclusionTest, WholeMillimetrePointsSeeWhatFloatPointsSee) {
    // Occluders of several parts and depths around the image centre.
    Occluder(Toward(1, 0, 50), 1, 1000, Torso);
    Occluder(Toward(0, 1, 50), 1, 1000, LLArm);
    Occluder(Toward(-1, 0, 60), 1, 1200, Head);
    for (int i = 0; i < 200; ++i) {
        const Vector3D<int> whole((i * 37) % 400 - 200, (i * 53) % 300 - 150, 1700 + (i * 11) % 600);
        const Vector3D<float> fine(whole.x + 0.25f * (i % 3 - 1), whole.y - 0.4f, whole.z + 0.3f);
        ASSERT_EQ(m_tracker.ComputePointVisibility(m_level.Container(), &m_segmentation, Arm, L, whole),
                  m_tracker.ComputePointVisibility(m_level.Container(), &m_segmentation, Arm, L, fine))
            << whole.x << "," << whole.y << "," << whole.z;
    }
}

}  // namespace
