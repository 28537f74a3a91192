// The torso fit's mask for fitting and its plain samples on a painted user:
// the sphere edits and their boundary, the chest sphere of a head at depth
// 0, the head removed and added back, the two switch sets, the sampler
// without a mask, and steady frames without allocation.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "QuorLibrary/Math/GeometryProjector.h"
#include "QuorLibrary/Math/Sphere.h"
#include "TorsoFittingDepthScene.h"

namespace {

using torso_fitting_depth_test::FittingScene;
using torso_fitting_depth_test::kUser;

// The level's size at QQVGA (160x120) and the depth of the painted user plane in millimetres.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr uint16_t kDepth = 3000;

// Rounds the centre to the nearest integer point with floor(v + 0.5) and squares the differences
// in 64 bits. For example, a centre x of 10.5 rounds to 11, so a point at x = 8 gives dx = -3 and
// adds 9.
int64_t SquaredDistance(const Vector3D<int>& p, const Vector3D<float>& centre) {
    const int64_t dx = p.x - static_cast<int64_t>(std::floor(centre.x + 0.5));
    const int64_t dy = p.y - static_cast<int64_t>(std::floor(centre.y + 0.5));
    const int64_t dz = p.z - static_cast<int64_t>(std::floor(centre.z + 0.5));
    return dx * dx + dy * dy + dz * dz;
}

// Whether a user pixel lies strictly inside the sphere, within the image
// box the sphere is edited in: its centre's pixel widened by the radius in
// pixels at the centre's depth, which can miss the rim of a sphere off the
// optical axis.
bool InSphere(const FittingScene& scene, int x, int y, const Sphere<float>& sphere) {
    // Pixels outside this approximate box count as outside even when their world point lies within
    // the radius.
    const Box2D<int> box = GeometryProjector<float>::GetApproximateProjectedBounds(*scene.converter, sphere);
    // Strictly inside means the squared distance is below the truncated square of the radius. A
    // pixel whose squared distance equals that value is neither inside nor outside.
    return scene.level.Label(x, y) == kUser && x >= box.min.x && x <= box.max.x && y >= box.min.y &&
           y <= box.max.y &&
           SquaredDistance(scene.World(x, y), sphere.m_center) <
               static_cast<int64_t>(sphere.m_radius * sphere.m_radius);
}

// The smallest float radius whose square truncates to d2.
float RadiusFor(int64_t d2) {
    // Starts just below the root so the loop only ever steps upwards. For d2 = 100, r starts at
    // 9.99 and r * r truncates to 99. The loop then moves r up one float step at a time until the
    // truncated square reaches 100.
    float r = std::sqrt(static_cast<float>(d2)) * 0.999f;
    while (static_cast<int64_t>(r * r) < d2) {
        r = std::nextafter(r, 1e9f);
    }
    return r;
}

// A user plane at 3000 mm over most of a QQVGA level.
class TorsoMaskTest : public ::testing::Test {
protected:
    // Every edit to the level in these tests is followed by Refresh before the fit reads it. The
    // constructor paints first and refreshes last.
    TorsoMaskTest() : scene(QQVGA, kWidth, kHeight) {
        scene.PaintUser(kUserBox, kDepth);
        scene.SetUserBox(kUserBox);
        scene.Refresh();
    }

    // The mask is indexed as (row, column), so the helper swaps the (x, y) it is given.
    bool Flag(int x, int y) const { return scene.fit.torsoMaskForFitting(y, x); }
    // Sizes the mask to the whole level, then sets every cell, so each test starts from a known
    // uniform mask.
    void FillMask(bool value) {
        scene.fit.torsoMaskForFitting.SetSize(kHeight, kWidth, false);
        std::fill(scene.fit.torsoMaskForFitting.Data(), scene.fit.torsoMaskForFitting.Data() + kWidth * kHeight,
                  value);
    }

    // The box is inclusive, so it covers 120 x 110 = 13200 user pixels.
    const Box2D<int> kUserBox{20, 5, 139, 114};
    FittingScene scene;
};

TEST_F(TorsoMaskTest, SphereEditsLeaveAPixelExactlyOnTheSphereAlone) {
    // Centred 60 mm in front of the plane, so that the user pixels within
    // the sphere lie well inside its projected box.
    const Vector3D<float> centre = scene.WorldFloat(80, 60) + Vector3D<float>(0, 0, -60);
    // The sphere passes exactly through pixel (90, 60). Its radius is chosen so the truncated
    // square equals this distance.
    const int64_t d2 = SquaredDistance(scene.World(90, 60), centre);
    const Sphere<float> sphere(centre, RadiusFor(d2));
    // Guards the premise of the test. If RadiusFor overshot, pixel (90, 60) would fall inside the
    // sphere and be edited.
    ASSERT_EQ(d2, static_cast<int64_t>(sphere.m_radius * sphere.m_radius));
    // Another user's pixel inside the sphere is never touched.
    scene.level.User(80, 61, 2, kDepth);
    scene.Refresh();

    struct Case {
        bool remove;
        bool inside;
    };
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << "remove " << c.remove << " inside " << c.inside);
        // Removing starts from a full mask and adding from an empty one, so every edit has pixels
        // it can change.
        const bool before = c.remove;
        FillMask(before);
        // The expectation below ignores this inverted box. The test therefore holds only if such a
        // box does not limit the edit to a region.
        scene.fit.IntersectSphereWithMask(scene.Level(), scene.user, scene.fit.torsoMaskForFitting,
                                          Box2D<int>(0, 0, -1, -1), sphere, c.remove, c.inside);
        int changed = 0;
        int kept = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                bool expected = before;
                if (scene.level.Label(x, y) == kUser) {
                    const int64_t q = SquaredDistance(scene.World(x, y), centre);
                    // Inside edits take q < d2 and outside edits take q > d2. A pixel with q == d2
                    // keeps its old value in all four cases.
                    if (c.inside ? q < d2 : q > d2) {
                        expected = !c.remove;
                    }
                }
                ASSERT_EQ(expected, Flag(x, y)) << x << ", " << y;
                (expected == before ? kept : changed)++;
            }
        }
        // The pixel exactly on the sphere and the other user's pixel both keep the starting value.
        EXPECT_EQ(before, Flag(90, 60));
        EXPECT_EQ(before, Flag(80, 61));
        // Requiring more than 100 on each side shows the sphere really splits the user instead of
        // covering all or none of it.
        EXPECT_GT(changed, 100);
        EXPECT_GT(kept, 100);
    }
}

TEST_F(TorsoMaskTest, KeepingTheChestOfAHeadAtDepthZeroKeepsOnlyPixelZero) {
    // The head's projected box is pixel (0, 0); that pixel, a user pixel
    // without depth, lies at the world origin near the head.
    scene.level.User(0, 0, kUser, 0);
    scene.SetUserBox(Box2D<int>(0, 0, 139, 114));
    scene.Refresh();
    // An empty array stands for the caller's mask. Only pixel (0, 0) may end up set.
    const Array2D<bool> none;
    EXPECT_TRUE(scene.fit.ComputeTorsoMaskForFitting(scene.Level(), scene.user, none, Box2D<int>(0, 0, -1, -1),
                                                     Frame3D<float>(), Vector3D<float>(50, -30, 0), false, false,
                                                     false, true, false, false));
    int set = 0;
    for (int y = 0; y <= 114; ++y) {
        for (int x = 0; x <= 139; ++x) {
            set += Flag(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(1, set);
    EXPECT_TRUE(Flag(0, 0));
}

TEST_F(TorsoMaskTest, RemovingAndAddingTheHeadRestoresTheUsersPixelsInsideTheSphere) {
    // The caller's mask lacks a patch of head pixels and covers a pixel of
    // another user.
    Array2D<bool> detector;
    detector.SetSize(kHeight, kWidth, false);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The detector mask copies the user's labels except for a 9 x 5 hole of 45 head pixels
            // around (80, 16).
            detector(y, x) = scene.level.Label(x, y) == kUser && !(x >= 76 && x <= 84 && y >= 14 && y <= 18);
        }
    }
    // Label 2 marks another user. The detector still flags this pixel, and InSphere never counts
    // it because it checks for kUser.
    scene.level.User(90, 16, 2, kDepth);
    detector(16, 90) = true;
    scene.Refresh();
    const Vector3D<float> head = scene.WorldFloat(80, 16) + Vector3D<float>(0, 0, -50);
    const Sphere<float> sphere(head, 0.75f * scene.body.headHeight);

    for (const bool add : {false, true}) {
        SCOPED_TRACE(add ? "removed and added" : "removed");
        // In the first pass the head sphere is only cut out. In the second pass it is also added
        // back, so pixels inside the sphere become true, including those in the detector's hole.
        scene.fit.ComputeTorsoMaskForFitting(scene.Level(), scene.user, detector, kUserBox, Frame3D<float>(), head,
                                             true, true, add, false, false, false);
        int inside = 0;
        for (int y = kUserBox.min.y; y <= kUserBox.max.y; ++y) {
            for (int x = kUserBox.min.x; x <= kUserBox.max.x; ++x) {
                const bool inSphere = InSphere(scene, x, y, sphere);
                inside += inSphere ? 1 : 0;
                // Outside the sphere the detector's value passes through unchanged, including its
                // true flag on the other user's pixel.
                const bool expected = inSphere ? add : detector(y, x);
                ASSERT_EQ(expected, Flag(x, y)) << x << ", " << y;
            }
        }
        EXPECT_GT(inside, 50);
    }
}

// The left shoulder at the torso frame's (-sw/2, th/2, 0), the right at
// (sw/2, th/2, 0), each a sphere of half the shoulder width; a frame turned
// half a turn about y swaps which image side each one lies on.
TEST_F(TorsoMaskTest, RemovingTheShouldersCutsTwoSpheresAtTheTopOfTheTorso) {
    const Array2D<bool> none;
    const Vector3D<float> origin = scene.WorldFloat(80, 80);
    Matrix3X3<float> turned = Matrix3X3<float>::Identity();
    // Negating x and z is a half turn about y. Frame x then points the other way in the image, so
    // the left and right shoulders change sides.
    turned.m00 = -1.0f;
    turned.m22 = -1.0f;
    for (const Matrix3X3<float>& rotation : {Matrix3X3<float>::Identity(), turned}) {
        const Frame3D<float> torso(origin, rotation);
        scene.fit.ComputeTorsoMaskForFitting(scene.Level(), scene.user, none, Box2D<int>(0, 0, -1, -1), torso,
                                             Vector3D<float>(), false, false, false, false, true, false);
        for (const float side : {-1.0f, 1.0f}) {
            // Shoulder width 400 and torso height 500 put the centres at (±200, 250, 0) in the
            // frame, each sphere with radius 200.
            const Vector3D<float> centre = torso.FrameToWorld(Vector3D<float>(side * 200.0f, 250.0f, 0.0f));
            const Sphere<float> shoulder(centre, 200.0f);
            int removed = 0;
            for (int y = kUserBox.min.y; y <= kUserBox.max.y; ++y) {
                for (int x = kUserBox.min.x; x <= kUserBox.max.x; ++x) {
                    if (InSphere(scene, x, y, shoulder)) {
                        ASSERT_FALSE(Flag(x, y)) << x << ", " << y;
                        ++removed;
                    }
                }
            }
            EXPECT_GT(removed, 50);
        }
        // The torso's centre and the point between the shoulders stay.
        EXPECT_TRUE(Flag(80, 80));
        int kept = 0;
        for (int y = kUserBox.min.y; y <= kUserBox.max.y; ++y) {
            for (int x = kUserBox.min.x; x <= kUserBox.max.x; ++x) {
                kept += Flag(x, y) ? 1 : 0;
            }
        }
        // More than 1000 of the box's 13200 pixels stay, so the cut stays near the top and does
        // not clear the torso.
        EXPECT_GT(kept, 1000);
    }
}

TEST_F(TorsoMaskTest, TheFirstSetsDefaultsCutTheHeadAndBelowTheTorsoFromTheDetectorsMask) {
    TorsoFitting& fit = scene.fit;
    const TorsoFittingSettings& s = fit.Settings();
    ASSERT_TRUE(s.useTorsoMaskForFitting);
    ASSERT_EQ(2, s.depthMapSampleDownscale);

    Array2D<bool> detector;
    detector.SetSize(kHeight, kWidth, false);
    std::fill(detector.Data(), detector.Data() + kWidth * kHeight, false);
    const Box2D<int> detectorBox(30, 5, 129, 114);
    for (int y = detectorBox.min.y; y <= detectorBox.max.y; ++y) {
        for (int x = detectorBox.min.x; x <= detectorBox.max.x; ++x) {
            // Clears one pixel in every seven along each diagonal, so the result must follow the
            // detector mask, not the labels.
            detector(y, x) = (x + y) % 7 != 0;
        }
    }
    const Vector3D<float> head = scene.WorldFloat(80, 15) + Vector3D<float>(0, 0, -50);
    const Frame3D<float> torso(scene.WorldFloat(80, 60), Matrix3X3<float>::Identity());
    EXPECT_TRUE(fit.Preprocess(scene.levels, QQVGA, scene.user, Vector3D<float>(), head, torso, scene.edges));
    Array<TorsoFitting::DepthMapSampleFP> samples;
    // The head argument is not read: the stored head is the centre.
    EXPECT_TRUE(fit.PrecomputeDepthMapSamples(scene.levels, scene.user, detector, detectorBox, Vector3D<float>(),
                                              torso, true, samples));
    // One sample per pixel of the 100 x 110 detector box would be 11000. The capacity check looks
    // for storage of that order.
    EXPECT_GE(samples.Capacity(), 10000);

    const Sphere<float> sphere(head, 0.75f * scene.body.headHeight);
    // The identity rotation makes frame y equal world y. Comparing rounded world y with the
    // rounded origin gives the height under the torso centre.
    const int originY = static_cast<int>(std::floor(torso.m_origin.y + 0.5f));
    int k = 0;
    int headCut = 0;
    int legCut = 0;
    for (int y = kUserBox.min.y; y <= kUserBox.max.y; ++y) {
        for (int x = kUserBox.min.x; x <= kUserBox.max.x; ++x) {
            const Vector3D<int> p = scene.World(x, y);
            const bool inHead = InSphere(scene, x, y, sphere);
            // A pixel more than 250 mm below the torso origin counts as below the torso and is
            // cut.
            const bool below = p.y - originY < -250;
            headCut += detector(y, x) && inHead ? 1 : 0;
            legCut += detector(y, x) && below ? 1 : 0;
            const bool expected = detector(y, x) && !inHead && !below;
            ASSERT_EQ(expected, Flag(x, y)) << x << ", " << y;
            if (!expected) {
                continue;
            }
            // Samples come in raster order over the user box, one for each pixel left set in the
            // mask, with its own pixel and world point.
            ASSERT_LT(k, samples.Size());
            const TorsoFitting::DepthMapSampleFP& sample = samples[k++];
            EXPECT_EQ(x, sample.column);
            EXPECT_EQ(y, sample.row);
            EXPECT_EQ(p, sample.point);
            EXPECT_EQ(32, sample.weight);
            EXPECT_FALSE(sample.flag);
        }
    }
    // No samples remain beyond the set mask pixels.
    EXPECT_EQ(k, samples.Size());
    EXPECT_GT(headCut, 50);
    EXPECT_GT(legCut, 50);
}

TEST_F(TorsoMaskTest, TheSecondSetKeepsTheChestOfTheUsersLabels) {
    const Vector3D<float> head = scene.WorldFloat(80, 15) + Vector3D<float>(0, 0, -50);
    const Frame3D<float> torso(scene.WorldFloat(80, 60), Matrix3X3<float>::Identity());
    scene.fit.Preprocess(scene.levels, QQVGA, scene.user, Vector3D<float>(), head, torso, scene.edges);
    // An empty detector mask: the second set starts from the labels.
    Array2D<bool> detector;
    detector.SetSize(kHeight, kWidth, false);
    std::fill(detector.Data(), detector.Data() + kWidth * kHeight, false);
    Array<TorsoFitting::DepthMapSampleFP> samples;
    scene.fit.PrecomputeDepthMapSamples(scene.levels, scene.user, detector, kUserBox, head, torso, false, samples);
    // Samples of the second set lie within the head-to-shoulder distance plus 100 mm of the head,
    // and outside the head sphere.
    const float chest = scene.body.GetHeadToShoulderDistance() + 100.0f;
    const Sphere<float> headSphere(head, 0.75f * scene.body.headHeight);
    ASSERT_GT(samples.Size(), 100);
    for (int i = 0; i < samples.Size(); ++i) {
        EXPECT_LE(SquaredDistance(samples[i].point, head), static_cast<int64_t>(chest * chest));
        EXPECT_FALSE(InSphere(scene, samples[i].column, samples[i].row, headSphere));
    }
}

TEST_F(TorsoMaskTest, WithoutTheMaskEveryPixelOfTheBoxIsASampleAndTheArrayGrows) {
    // Background, pixels without depth and another user's pixel included.
    scene.level.User(3, 3, 2, 2500);
    // The user's box now spans the whole level, 19200 pixels.
    scene.SetUserBox(Box2D<int>(0, 0, kWidth - 1, kHeight - 1));
    scene.Refresh();
    TorsoFitting& fit = scene.fit;
    fit.settings.useTorsoMaskForFitting = false;
    fit.Preprocess(scene.levels, QQVGA, scene.user, Vector3D<float>(), Vector3D<float>(), Frame3D<float>(),
                   scene.edges);
    Array2D<bool> detector;
    detector.SetSize(kHeight, kWidth, false);
    std::fill(detector.Data(), detector.Data() + kWidth * kHeight, false);
    Array<TorsoFitting::DepthMapSampleFP> samples;
    // kUserBox is smaller than the level, yet the count below is the whole level. The samples
    // therefore span the user's box set above, not this argument.
    fit.PrecomputeDepthMapSamples(scene.levels, scene.user, detector, kUserBox, Vector3D<float>(), Frame3D<float>(),
                                  true, samples);
    ASSERT_EQ(kWidth * kHeight, samples.Size());
    EXPECT_GT(samples.Capacity(), 10000);
    for (int i = 0; i < samples.Size(); ++i) {
        ASSERT_EQ(i % kWidth, samples[i].column);
        ASSERT_EQ(i / kWidth, samples[i].row);
        ASSERT_EQ(scene.World(i % kWidth, i / kWidth), samples[i].point);
    }
    // Pixel (0, 0) is background without depth, so its world point has z = 0.
    EXPECT_EQ(0, samples[0].point.z);
}

TEST_F(TorsoMaskTest, SteadyFramesReuseTheMaskTheSamplesAndTheNormals) {
    Array2D<bool> detector;
    detector.SetSize(kHeight, kWidth, false);
    std::fill(detector.Data(), detector.Data() + kWidth * kHeight, true);
    const Vector3D<float> head = scene.WorldFloat(80, 15);
    const Frame3D<float> torso(scene.WorldFloat(80, 60), Matrix3X3<float>::Identity());
    // Each frame works at QQVGA with VGA as the native level.
    scene.levels.nativeLevel = VGA;
    TorsoFitting& fit = scene.fit;
    const TorsoFitting::DepthMapSampleFP* samples = nullptr;
    const bool* mask = nullptr;
    const Vector3D<int>* normals = nullptr;
    for (int frame = 0; frame < 3; ++frame) {
        fit.Preprocess(scene.levels, QQVGA, scene.user, Vector3D<float>(), head, torso, scene.edges);
        // Preprocess empties the sample set each frame, so samples from the last frame never carry
        // over.
        EXPECT_EQ(0, fit.bendSamples.Size());
        fit.PrecomputeDepthMapSamples(scene.levels, scene.user, detector, kUserBox, head, torso, true,
                                      fit.bendSamples);
        fit.Preprocess2(scene.levels, scene.user, scene.edges);
        ASSERT_GT(fit.bendSamples.Size(), 1000);
        if (frame > 0) {
            // Equal data pointers across frames show that the samples, mask and normals reuse
            // their storage instead of reallocating.
            EXPECT_EQ(samples, fit.bendSamples.Data());
            EXPECT_EQ(mask, fit.torsoMaskForFitting.Data());
            EXPECT_EQ(normals, fit.depthMapNormals.Data());
        }
        samples = fit.bendSamples.Data();
        mask = fit.torsoMaskForFitting.Data();
        normals = fit.depthMapNormals.Data();
    }
}

}  // namespace
