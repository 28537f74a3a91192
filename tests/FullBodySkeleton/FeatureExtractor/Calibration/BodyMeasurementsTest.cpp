#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../BodyParts/Silhouette.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/BodyMeasurements.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseWithOrientations.h"

#ifdef VELA_SKELETON_ON_CAMERA
#include "SceneRenderer/Scene.h"
#include "SceneRenderer/SceneRenderer.h"
#include "SkeletonTruth.h"
#include "TruePose.h"
#endif

namespace body_measurements_test {

using body_parts_test::Silhouette;

constexpr int kDepth = 2000;

// A standing user at 320x240, 2 m away: columns 150 to 170 from row 20 (the
// head's top) to row 171 (the soles), a wall at 3 m above and beside, and
// the floor (no user label) at the user's depth below. The label map at
// 160x120 takes every second row and column, so row 172 is the first
// without the user's label. The learned pose
// stands straight: head at row 40, shoulders 70, hips 110, knees 140, feet
// 165; the hands hang beside the hips.
struct Standing {
    Standing() : s(320, 240) {
        s.Rect(0, 0, 319, 171, 3000, 0);
        s.Rect(150, 20, 170, 171, kDepth);
        s.Rect(0, 172, 319, 239, kDepth, 0);
        labels.AllocateData(160, 120);
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 160; ++x) {
                labels.WritableData()[y * 160 + x] = s.level.Label(2 * x, 2 * y);
            }
        }
        Pose& p = pose.pose;
        p.torsoValid = p.headValid = true;
        p.armValid[L] = p.armValid[R] = true;
        p.legValid[L] = p.legValid[R] = true;
        p.head = At(160, 40);
        p.shoulder[L] = At(155, 70);
        p.shoulder[R] = At(165, 70);
        p.hip[L] = At(155, 110);
        p.hip[R] = At(165, 110);
        p.knee[L] = At(155, 140);
        p.knee[R] = At(165, 140);
        p.foot[L] = At(155, 165);
        p.foot[R] = At(165, 165);
        p.hand[L] = At(120, 110);
        p.hand[R] = At(200, 110);
    }
    // The world point at the pixel's centre at the user's depth.
    Vector3D<float> At(int col, int row, float depth = kDepth) const {
        const float k = s.converter.m_fPixelSizeFactor * depth;
        return Vector3D<float>((static_cast<float>(col) + 0.25f - s.converter.m_fCenterX) * k,
                               (s.converter.m_fCenterY - static_cast<float>(row) - 0.25f) * k, depth);
    }
    const xn::DepthMetaData& Depth() { return s.level.DepthMap(); }
    // The depth around a foot 300 mm behind it: the foot no longer fits.
    void HideFoot(Side side) { s.Rect(side == L ? 154 : 164, 163, side == L ? 156 : 166, 167, kDepth + 300); }
    // The world point the walks give for a pixel at the user's depth.
    Vector3D<float> Walked(int col, int row) const {
        const float size = s.converter.PixelSizeAt(kDepth);
        return Vector3D<float>((static_cast<float>(col) - s.converter.m_fCenterX) * size,
                               (s.converter.m_fCenterY - static_cast<float>(row)) * size, kDepth);
    }

    Silhouette s;
    xn::SceneMetaData labels;
    PoseWithOrientations pose;
};

// The mean covers every stored measurement from the eighth on; the ring
// keeps the newest 30.
TEST(BodyMeasurementsTest, HistoryAndMean) {
    BodyMeasurements m;
    BodyParameters body;
    for (int i = 1; i <= 7; ++i) {
        m.UpdateHeightArray(body, 1000.0f + static_cast<float>(i));
        EXPECT_FALSE(m.meanHeightAvailable) << i;
    }
    m.UpdateHeightArray(body, 1008.0f);
    ASSERT_TRUE(m.meanHeightAvailable);
    EXPECT_FLOAT_EQ(m.meanParameters.height, 1004.5f);
    EXPECT_EQ(m.heightHistory.GetCurrent().height, 1008.0f);
    EXPECT_EQ(m.heightHistory.GetCurrent().heightSpread, 0.0f);
    EXPECT_EQ(m.heightHistory.GetCurrent().calibrationMargin, 0.0f);
    EXPECT_EQ(m.heightHistory.GetCurrent().shoulderWidthSpread, 0.0f);
    for (int i = 9; i <= 35; ++i) {
        m.UpdateHeightArray(body, 1000.0f + static_cast<float>(i));
    }
    EXPECT_EQ(m.heightHistory.Count(), 30);
    EXPECT_FLOAT_EQ(m.meanParameters.height, 1020.5f);  // 1006 to 1035
    // Not bounded: a negative measurement enters too.
    m.UpdateHeightArray(body, -3000.0f);
    EXPECT_FLOAT_EQ(m.meanParameters.height, (30.0f * 1020.5f - 1006.0f - 3000.0f) / 30.0f);
    m.Reset();
    EXPECT_FALSE(m.meanHeightAvailable);
    EXPECT_EQ(m.heightHistory.Count(), 0);
}

// The margin in pixels at the point's depth against the asked borders; a
// head 99 mm below the image top is near it, 110 mm is not (rows are whole
// pixels of about 7 mm at 2 m).
TEST(BodyMeasurementsTest, PointNearFOV) {
    Standing w;
    const float p = w.s.converter.InvPixelSizeAt(kDepth);
    const auto rowFor = [&](float mm) { return mm * p; };
    const auto below = [&](float rows) {
        const float k = w.s.converter.m_fPixelSizeFactor * kDepth;
        return Vector3D<float>(0.0f, (w.s.converter.m_fCenterY - rows) * k, kDepth);
    };
    const auto beside = [&](float cols) {
        const float k = w.s.converter.m_fPixelSizeFactor * kDepth;
        return Vector3D<float>((cols - w.s.converter.m_fCenterX) * k, 0.0f, kDepth);
    };
    struct Case {
        const char* name;
        Vector3D<float> point;
        bool top, bottom, sides;
        bool near;
    };
    const Case cases[] = {
        {"99 mm below the top", below(rowFor(99.0f) + 0.01f), true, false, false, true},
        {"110 mm below the top", below(rowFor(110.0f)), true, false, false, false},
        {"99 mm below the top, top not asked", below(rowFor(99.0f) + 0.01f), false, true, true, false},
        {"99 mm above the bottom", below(240.0f - rowFor(99.0f) + 0.5f), false, true, false, true},
        {"110 mm above the bottom", below(240.0f - rowFor(110.0f)), false, true, false, false},
        {"left side", beside(rowFor(99.0f) + 0.01f), false, false, true, true},
        {"right side", beside(320.0f - rowFor(99.0f) + 0.5f), false, false, true, true},
        {"centre", Vector3D<float>(0.0f, 0.0f, kDepth), true, true, true, false},
        {"far off the image", Vector3D<float>(1e12f, -1e12f, 0.001f), false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BodyMeasurements::PointNearFOV(w.s.converter, c.point, 100.0f, c.top, c.bottom, c.sides), c.near);
    }
    // Points the pose may give that have no pixel: answered without
    // undefined conversions (the sanitizer build checks).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Vector3D<float>& p : {Vector3D<float>(0.0f, 0.0f, -5.0f), Vector3D<float>(nan, 0.0f, kDepth),
                                     Vector3D<float>(0.0f, 0.0f, nan), Vector3D<float>(0.0f, 0.0f, 1e30f)}) {
        BodyMeasurements::PointNearFOV(w.s.converter, p, 100.0f, true, true, true);
    }
}

// The measured surface may lie up to 200 mm before the joint and 60 mm
// behind it.
TEST(BodyMeasurementsTest, JointFitsDepth) {
    Standing w;
    struct Case {
        const char* name;
        Vector3D<float> joint;
        bool fits;
    };
    const Case cases[] = {
        {"on the surface", w.At(160, 100), true},
        {"surface 200 mm before", w.At(160, 100, kDepth + 200.0f), true},
        {"surface 201 mm before", w.At(160, 100, kDepth + 201.0f), false},
        {"surface 60 mm behind", w.At(160, 100, kDepth - 60.0f), true},
        {"surface 61 mm behind", w.At(160, 100, kDepth - 61.0f), false},
        {"rounded depth: 200.4 mm before", w.At(160, 100, kDepth + 200.4f), true},
        {"pixel off the map", w.At(400, 100), false},
        {"behind the camera", Vector3D<float>(0.0f, 0.0f, -2000.0f), false},
        {"not a number", Vector3D<float>(0.0f, std::nanf(""), kDepth), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BodyMeasurements::JointFitsDepth(w.Depth(), w.s.converter, c.joint), c.fits);
    }
    Standing hole;
    hole.s.Rect(160, 100, 160, 100, 0);
    EXPECT_FALSE(BodyMeasurements::JointFitsDepth(hole.Depth(), hole.s.converter, hole.At(160, 100)));
}

// Each leg segment against the spine: a dot product of 0.89 makes the pose
// unsuitable, 0.91 does not; the left knee must fit the depth map.
TEST(BodyMeasurementsTest, SkeletonIsStraight) {
    struct Case {
        const char* name;
        int segment;  // 0 left lower, 1 left upper, 2 right lower, 3 right upper, -1 none
        float dot;
        bool kneeOffDepth;
        bool straight;
    };
    const Case cases[] = {
        {"straight", -1, 1.0f, false, true},
        {"left lower leg at 0.91", 0, 0.91f, false, true},
        {"left lower leg at 0.89", 0, 0.89f, false, false},
        {"left upper leg at 0.89", 1, 0.89f, false, false},
        {"right lower leg at 0.89", 2, 0.89f, false, false},
        {"right upper leg at 0.89", 3, 0.89f, false, false},
        {"left knee off the depth map", -1, 1.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Standing w;
        Pose& p = w.pose.pose;
        // A segment of 200 mm turned about the z axis to the dot product.
        const float sine = std::sqrt(1.0f - c.dot * c.dot);
        const Vector3D<float> turned(200.0f * sine, 200.0f * c.dot, 0.0f);
        const Vector3D<float> spine = (p.shoulder[L] + p.shoulder[R] - p.hip[L] - p.hip[R]) * 0.5f;
        ASSERT_NEAR(spine.x, 0.0f, 1e-3f);
        ASSERT_NEAR(spine.z, 0.0f, 1e-3f);
        if (c.segment >= 0) {
            const Side side = c.segment < 2 ? L : R;
            if (c.segment % 2 == 0) {
                p.foot[side] = p.knee[side] - turned;
            } else {
                p.knee[side] = p.hip[side] - turned;
                p.foot[side] = p.knee[side] - Vector3D<float>(0.0f, 200.0f, 0.0f);
            }
        }
        if (c.kneeOffDepth) {
            p.knee[L].z += 300.0f;
        }
        EXPECT_EQ(BodyMeasurements::SkeletonIsStraight(w.Depth(), w.s.converter, w.pose), c.straight);
    }
}

// The walk up from the head to the jump behind its top row (row 20).
TEST(BodyMeasurementsTest, HeadTop) {
    struct Case {
        const char* name;
        void (*change)(Standing&);
        bool found;
    };
    const Case cases[] = {
        {"the top", [](Standing&) {}, true},
        {"pixels without depth are passed over", [](Standing& w) { w.s.Rect(160, 25, 160, 30, 0); }, true},
        {"something nearer above the head", [](Standing& w) { w.s.Rect(150, 28, 170, 29, 1850, 0); }, false},
        {"another user above the head",
         [](Standing& w) {
             w.labels.WritableData()[14 * 160 + 80] = 2;
         },
         false},
        {"a hand 390 mm from the top", [](Standing& w) { w.pose.pose.hand[R] = w.Walked(160, 20) + Vector3D<float>(0, 0, -390.0f); }, false},
        {"a hand 410 mm from the top", [](Standing& w) { w.pose.pose.hand[R] = w.Walked(160, 20) + Vector3D<float>(0, 0, -410.0f); }, true},
        {"the top beyond 300 mm", [](Standing& w) { w.pose.pose.head = w.At(160, 70); }, false},
        {"head at row 2", [](Standing& w) { w.pose.pose.head = w.At(160, 2); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Standing w;
        c.change(w);
        Vector3D<float> top(-1.0f, -1.0f, -1.0f);
        EXPECT_EQ(BodyMeasurements::GetHeadTop(w.Depth(), w.s.converter, w.s.user, w.labels, w.pose, top), c.found);
        if (c.found) {
            EXPECT_EQ(top, w.Walked(160, 20));
        }
    }
}

// The walk down from each foot to the first pixel without the user's label
// (row 172); both feet give their midpoint.
TEST(BodyMeasurementsTest, FootBottoms) {
    struct Case {
        const char* name;
        void (*change)(Standing&);
        int found;
        int col;  // of the bottom (the midpoint's for both)
    };
    const Case cases[] = {
        {"both feet", [](Standing&) {}, 2, 160},
        {"left foot off the depth map", [](Standing& w) { w.HideFoot(L); }, 1, 165},
        {"the surface breaks off below the right foot", [](Standing& w) { w.s.Rect(163, 168, 167, 169, 2200); }, 1,
         155},
        {"floor beyond 150 mm", [](Standing& w) { w.s.Rect(150, 172, 170, 200, kDepth); }, 0, 0},
        {"right foot near the image bottom",
         [](Standing& w) {
             w.HideFoot(L);
             w.pose.pose.foot[R] = w.At(165, 230);
         },
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Standing w;
        c.change(w);
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 160; ++x) {
                w.labels.WritableData()[y * 160 + x] = w.s.level.Label(2 * x, 2 * y);
            }
        }
        Vector3D<float> foot(-1.0f, -1.0f, -1.0f);
        EXPECT_EQ(BodyMeasurements::GetFootPosition(w.Depth(), w.s.converter, w.s.user, w.labels, w.pose, foot),
                  c.found);
        if (c.found == 2) {
            const Vector3D<float> mid = (w.Walked(155, 172) + w.Walked(165, 172)) * 0.5f;
            EXPECT_NEAR(foot.x, mid.x, 1e-3f);
            EXPECT_NEAR(foot.y, mid.y, 1e-3f);
        } else if (c.found == 1) {
            EXPECT_EQ(foot, w.Walked(c.col, 172));
        }
    }
}

// The walk down never enters the label map's last two rows.
TEST(BodyMeasurementsTest, FootWalkStopsAboveTheLabelMapsLastRows) {
    for (const int labelRow : {117, 118}) {
        SCOPED_TRACE(labelRow);
        Standing w;
        // The user reaches down to depth row 2 * labelRow - 1; below it the
        // floor.
        w.s.Rect(150, 171, 170, 2 * labelRow - 1, kDepth);
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 160; ++x) {
                w.labels.WritableData()[y * 160 + x] = w.s.level.Label(2 * x, 2 * y);
            }
        }
        const Vector3D<float> foot = w.At(160, 2 * labelRow - 5);
        Vector3D<float> bottom;
        EXPECT_EQ(BodyMeasurements::GetFootBottom(w.Depth(), w.s.converter, w.s.user, w.labels, foot, bottom),
                  labelRow == 117);
    }
}

// The floor's height of the head top against the feet: within 10% it
// stands; beyond, both feet give their distance and one foot gives none.
// Without a floor the feet's distance, or nothing without a foot.
TEST(BodyMeasurementsTest, HeightFromTheFloorOrTheFeet) {
    struct Case {
        const char* name;
        bool floor;
        float floorRatio;  // head top's height above the floor per distance to the feet
        bool oneFoot;
        bool noFoot;
        bool measured;
        bool fromFeet;
    };
    const Case cases[] = {
        {"floor agrees within 10%", true, 0.95f, false, false, true, false},
        {"floor 1800 against feet 1990: the feet", true, 1800.0f / 1990.0f, false, false, true, true},
        {"floor 1800 against one foot 1990: none", true, 1800.0f / 1990.0f, true, false, false, false},
        {"floor and no foot: the floor", true, 0.5f, false, true, true, false},
        {"no floor: the feet", false, 0.0f, false, false, true, true},
        {"no floor, one foot: that foot", false, 0.0f, true, false, true, true},
        {"no floor, no foot: none", false, 0.0f, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Standing w;
        if (c.oneFoot || c.noFoot) {
            w.HideFoot(R);
        }
        if (c.noFoot) {
            w.HideFoot(L);
        }
        ASSERT_TRUE(BodyMeasurements::IsPoseSuitableForheightEstimation(w.Depth(), w.s.converter, w.pose));
        const Vector3D<float> top = w.Walked(160, 20);
        const Vector3D<float> feet =
            c.oneFoot ? w.Walked(155, 172) : (w.Walked(155, 172) + w.Walked(165, 172)) * 0.5f;
        const float toFeet = (top - feet).Magnitude();
        const Vector3D<float> up(0.0f, 1.0f, 0.0f);
        const float aboveFloor = c.floorRatio * toFeet;
        const Plane<float> floor(top - up * aboveFloor, up);
        BodyMeasurements m;
        BodyParameters body;
        for (int i = 0; i < 8; ++i) {
            m.ImproveHeight(w.Depth(), w.s.converter, w.s.user, w.labels, c.floor ? &floor : nullptr, w.pose, body);
        }
        ASSERT_EQ(m.heightHistory.Count(), c.measured ? 8 : 0);
        if (c.measured) {
            EXPECT_NEAR(m.meanParameters.height, c.fromFeet ? toFeet : aboveFloor, 0.01f);
        }
    }
}

// An unsuitable pose adds nothing: the head near the top, the head off the
// depth map, a bent leg.
TEST(BodyMeasurementsTest, UnsuitablePosesAddNothing) {
    struct Case {
        const char* name;
        void (*change)(Standing&);
    };
    const Case cases[] = {
        {"head near the top", [](Standing& w) { w.pose.pose.head = w.At(160, 10); }},
        {"head off the depth map", [](Standing& w) { w.pose.pose.head.z += 300.0f; }},
        {"bent leg", [](Standing& w) { w.pose.pose.foot[L] = w.pose.pose.knee[L] + Vector3D<float>(0, 0, -200.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Standing w;
        c.change(w);
        EXPECT_FALSE(BodyMeasurements::IsPoseSuitableForheightEstimation(w.Depth(), w.s.converter, w.pose));
        BodyMeasurements m;
        m.ImproveHeight(w.Depth(), w.s.converter, w.s.user, w.labels, nullptr, w.pose, BodyParameters());
        EXPECT_EQ(m.heightHistory.Count(), 0);
    }
    Standing w;
    EXPECT_TRUE(BodyMeasurements::IsPoseSuitableForheightEstimation(w.Depth(), w.s.converter, w.pose));
}

#ifdef VELA_SKELETON_ON_CAMERA

// A rendered person of 1750 mm standing straight at 2.8 m, every sensor
// effect on, with the true pose as the learned pose and the true floor: no
// mean after 7 measurements, and after 8 the mean within 30 mm of the true
// height, for several sensor seeds.
TEST(BodyMeasurementsTest, HeightOfARenderedStandingPerson) {
    for (const int seed : {1, 2, 3}) {
        SCOPED_TRACE(seed);
        const std::string text = "camera resolution=320x240 elevation=1000 tilt=0\nsensor seed=" +
                                 std::to_string(seed) +
                                 "\nframes count=12 fps=30\nwall z=4000\nperson height=1750\n"
                                 "  at 0 pos=0,2800 yaw=0\n  pose 0 stand\n";
        vela::scene::Scene scene;
        std::string error;
        ASSERT_TRUE(vela::scene::ParseScene(text, "", scene, error)) << error;
        vela::scene::SceneRenderer renderer(scene);
        ASSERT_TRUE(renderer.SetResolution(320, 240));
        xn::DepthGenerator node;
        const WorldPointConverter<float> converter(node, 320, 240);
        BodyParameters body;
        MotionModel motion;
        UserInfo user(body, motion, 1);
        BodyMeasurements m;
        int frames = 0;
        for (int i = 0; i < renderer.FrameCount() && m.heightHistory.Count() < 8; ++i, ++frames) {
            vela::scene::RenderedFrame frame;
            renderer.Render(i, frame);
            ASSERT_EQ(frame.truth.users.size(), 1u);
            xn::DepthMetaData depth;
            depth.AllocateData(320, 240);
            for (int k = 0; k < 320 * 240; ++k) {
                depth.WritableData()[k] = frame.depth[static_cast<size_t>(k)];
            }
            xn::SceneMetaData labels;
            labels.AllocateData(160, 120);
            skeleton_test_kit::SampleUserLabels(frame, labels);
            const vela::scene::Vec3& fp = frame.truth.floorPoint;
            const vela::scene::Vec3& fn = frame.truth.floorNormal;
            const Plane<float> floor(Vector3D<float>(static_cast<float>(fp.x), static_cast<float>(fp.y),
                                                     static_cast<float>(fp.z)),
                                     Vector3D<float>(static_cast<float>(fn.x), static_cast<float>(fn.y),
                                                     static_cast<float>(fn.z)));
            PoseWithOrientations learned;
            learned.pose = skeleton_test_kit::TruePose(frame.truth.users[0]);
            const int before = m.heightHistory.Count();
            m.ImproveHeight(depth, converter, user, labels, &floor, learned, body);
            if (m.heightHistory.Count() == before + 1) {
                RecordProperty("height_" + std::to_string(seed) + "_" + std::to_string(i),
                               std::to_string(m.heightHistory.GetCurrent().height));
            }
            if (m.heightHistory.Count() == 7) {
                EXPECT_FALSE(m.meanHeightAvailable);
            }
        }
        ASSERT_EQ(m.heightHistory.Count(), 8) << "measured frames of " << frames;
        ASSERT_TRUE(m.meanHeightAvailable);
        EXPECT_NEAR(m.meanParameters.height, 1750.0f, 30.0f);
    }
}

#endif

}  // namespace body_measurements_test
