// The depth-map normals on painted planes: facing the camera and tilted up,
// down, left and right; the neighbour tests; the rows and columns that are
// never written; the sample box that Preprocess2 hands on.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "TorsoFittingDepthScene.h"

namespace {

using torso_fitting_depth_test::FittingScene;
using torso_fitting_depth_test::kUser;

const Vector3D<int> kSentinel(7, 7, 7);

// The user over a whole level.
class DepthMapNormalsTest : public ::testing::Test {
protected:
    DepthMapNormalsTest(Resolution resolution = QQQVGA, int width = 80, int height = 60)
        : scene(resolution, width, height), all(0, 0, width - 1, height - 1) {
        scene.PaintUser(all, 4000);
        scene.Refresh();
    }

    // Depth of the plane z = z0 + a X + b Y along the pixel's ray, rounded.
    void PaintPlane(float z0, float a, float b) {
        const WorldPointConverter<float>& c = *scene.converter;
        for (int y = 0; y < scene.Height(); ++y) {
            for (int x = 0; x < scene.Width(); ++x) {
                const double k = c.m_fPixelSizeFactor;
                const double z = z0 / (1.0 - a * (x - c.m_nCenterX) * k - b * (c.m_nCenterY - y) * k);
                scene.level.User(x, y, kUser, static_cast<uint16_t>(std::floor(z + 0.5)));
            }
        }
        scene.Refresh();
    }
    void FillNormals(const Vector3D<int>& value) {
        TorsoFitting& fit = scene.fit;
        fit.depthMapNormals.SetSize(scene.Height(), scene.Width(), false);
        std::fill(fit.depthMapNormals.Data(), fit.depthMapNormals.Data() + scene.Width() * scene.Height(), value);
    }
    const Vector3D<int>& Normal(int x, int y) const { return scene.fit.depthMapNormals(y, x); }
    void Compute(const Box2D<int>& box) {
        scene.fit.ComputeDepthMapNormals(scene.Level(), scene.user, scene.edges, box);
    }

    FittingScene scene;
    Box2D<int> all;
};

TEST_F(DepthMapNormalsTest, APlaneFacingTheCameraGivesMinusZEverywhereInside) {
    Compute(all);
    ASSERT_EQ(60, scene.fit.depthMapNormals.Rows());
    ASSERT_EQ(80, scene.fit.depthMapNormals.Columns());
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            const bool inside = x >= 2 && x <= 77 && y >= 2 && y <= 57;
            ASSERT_EQ(inside ? Vector3D<int>(0, 0, -4096) : Vector3D<int>(0, 0, 0), Normal(x, y)) << x << ", " << y;
        }
    }
}

// The depth above goes with the pixel above: a surface tilted up must not
// come out tilted down. Depths rounded to millimetres over 4-pixel
// baselines of about 100 mm keep the error within 40.
TEST_F(DepthMapNormalsTest, TiltedPlanesGiveTheirTrueNormal) {
    struct Case {
        const char* name;
        float a;
        float b;
    };
    const Case cases[] = {{"up", 0.0f, 0.5f}, {"down", 0.0f, -0.5f}, {"left", -0.5f, 0.0f}, {"right", 0.5f, 0.0f},
                          {"up and right", 0.3f, 0.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaintPlane(2500.0f, c.a, c.b);
        Compute(all);
        const double length = std::sqrt(c.a * c.a + c.b * c.b + 1.0);
        const Vector3D<int> truth(static_cast<int>(std::lround(4096 * c.a / length)),
                                  static_cast<int>(std::lround(4096 * c.b / length)),
                                  static_cast<int>(std::lround(-4096 / length)));
        int checked = 0;
        for (int y = 2; y <= 57; ++y) {
            for (int x = 2; x <= 77; ++x) {
                const Vector3D<int>& n = Normal(x, y);
                ASSERT_NE(Vector3D<int>(0, 0, 0), n) << x << ", " << y;
                ASSERT_NEAR(truth.x, n.x, 40) << x << ", " << y;
                ASSERT_NEAR(truth.y, n.y, 40) << x << ", " << y;
                ASSERT_NEAR(truth.z, n.z, 40) << x << ", " << y;
                ++checked;
            }
        }
        EXPECT_EQ(76 * 56, checked);
    }
}

TEST_F(DepthMapNormalsTest, ANeighbourWithoutDepthOrMoreThan80mmOffGivesNoNormal) {
    struct Case {
        const char* name;
        int dx;
        int dy;
        int depth;
        bool normal;
    };
    const Case cases[] = {
        {"left without depth", -2, 0, 0, false}, {"right 81 mm farther", 2, 0, 4081, false},
        {"above 81 mm nearer", 0, -2, 3919, false}, {"below 80 mm farther", 0, 2, 4080, true},
        {"left 80 mm nearer", -2, 0, 3920, true},
        // Its own depth is not tested, only the steps to it.
        {"centre without depth", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.PaintUser(all, 4000);
        scene.level.Depth(40 + c.dx, 30 + c.dy) = static_cast<uint16_t>(c.depth);
        scene.Refresh();
        FillNormals(kSentinel);
        Compute(all);
        EXPECT_EQ(c.normal, Normal(40, 30) != Vector3D<int>(0, 0, 0));
        EXPECT_NE(kSentinel, Normal(40, 30));
    }
}

TEST_F(DepthMapNormalsTest, OnlyTheUsersPixelsOfTheBoxAwayFromTheBorderAreWritten) {
    scene.level.User(20, 20, 2, 4000);
    scene.Refresh();
    FillNormals(kSentinel);
    const Box2D<int> box(10, 12, 30, 25);
    Compute(box);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            const bool written = x >= 10 && x <= 30 && y >= 12 && y <= 25 && !(x == 20 && y == 20);
            ASSERT_EQ(written ? Vector3D<int>(0, 0, -4096) : kSentinel, Normal(x, y)) << x << ", " << y;
        }
    }
    // A box beyond the image: the two outermost rows and columns stay.
    Compute(Box2D<int>(-5, -5, 100, 100));
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            const bool border = x < 2 || x > 77 || y < 2 || y > 57;
            if (border || (x == 20 && y == 20)) {
                ASSERT_EQ(kSentinel, Normal(x, y)) << x << ", " << y;
            }
        }
    }
}

// Preprocess2 works on the samples' level over the box of the three sample
// sets' pixels.
class Preprocess2Test : public DepthMapNormalsTest {
protected:
    Preprocess2Test() : DepthMapNormalsTest(QQVGA, 160, 120) {}
};

TEST_F(Preprocess2Test, NormalsCoverTheBoxOfTheThreeSampleSets) {
    TorsoFitting& fit = scene.fit;
    scene.levels.nativeLevel = VGA;
    fit.Preprocess(scene.levels, QQVGA, scene.user, Vector3D<float>(), Vector3D<float>(1, 2, 3), Frame3D<float>(),
                   scene.edges);
    EXPECT_EQ(QQVGA, fit.workingResolution);
    EXPECT_EQ(Vector3D<float>(1, 2, 3), fit.headPosition);
    TorsoFitting::DepthMapSampleFP s;
    s.column = 40;
    s.row = 50;
    fit.bendSamples.Push(s);
    s.column = 60;
    s.row = 30;
    fit.twistSamples.Push(s);
    s.column = 20;
    s.row = 70;
    fit.thirdSamples.Push(s);
    FillNormals(kSentinel);
    fit.Preprocess2(scene.levels, scene.user, scene.edges);
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            const bool written = x >= 20 && x <= 60 && y >= 30 && y <= 70;
            ASSERT_EQ(written ? Vector3D<int>(0, 0, -4096) : kSentinel, Normal(x, y)) << x << ", " << y;
        }
    }
    // Preprocess empties the three sets; without samples nothing is written.
    fit.Preprocess(scene.levels, QQVGA, scene.user, Vector3D<float>(), Vector3D<float>(), Frame3D<float>(),
                   scene.edges);
    EXPECT_EQ(0, fit.bendSamples.Size() + fit.twistSamples.Size() + fit.thirdSamples.Size());
    FillNormals(kSentinel);
    fit.Preprocess2(scene.levels, scene.user, scene.edges);
    EXPECT_EQ(kSentinel, Normal(40, 50));
}

// The pairing looks a sample's normal up by the sample's own pixel: the
// normals are those of the level the samples were taken at, coarser or
// finer, whichever other level the containers hold beside it.
TEST(Preprocess2Levels, NormalsAreComputedOnTheSamplesLevel) {
    struct Case {
        Resolution samples;
        int width, height;
        Resolution other;
        int otherWidth, otherHeight;
    };
    for (const Case& c : {Case{QQVGA, 160, 120, QQQVGA, 80, 60}, Case{QQQVGA, 80, 60, QQVGA, 160, 120}}) {
        SCOPED_TRACE(c.width);
        FittingScene scene(c.samples, c.width, c.height);
        scene.PaintUser(Box2D<int>(0, 0, c.width - 1, c.height - 1), 4000);
        scene.Refresh();
        const FittingScene other(c.other, c.otherWidth, c.otherHeight);
        scene.levels.levels[c.other] = other.Level();
        scene.levels.nativeLevel = VGA;
        TorsoFitting& fit = scene.fit;
        fit.Preprocess(scene.levels, c.samples, scene.user, Vector3D<float>(), Vector3D<float>(), Frame3D<float>(),
                       scene.edges);
        TorsoFitting::DepthMapSampleFP s;
        s.column = c.width / 4;
        s.row = c.height / 4;
        fit.bendSamples.Push(s);
        s.column = c.width / 2;
        s.row = c.height / 2;
        fit.twistSamples.Push(s);
        fit.Preprocess2(scene.levels, scene.user, scene.edges);
        ASSERT_EQ(c.height, fit.depthMapNormals.Rows());
        ASSERT_EQ(c.width, fit.depthMapNormals.Columns());
        for (int k : {4, 3, 2}) {
            EXPECT_EQ(Vector3D<int>(0, 0, -4096), fit.depthMapNormals(c.height / k, c.width / k)) << k;
        }
    }
}

}  // namespace
