// The true torso model against the renderer's torso: its field near the
// exact signed distance of the solids, and the field's integer cell lookup
// against the float one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "SkeletonTruth.h"
#include "TrueTorsoModel.h"

namespace {

using namespace skeleton_test_kit;
namespace scene = vela::scene;

struct TorsoCase {
    scene::SceneRenderer* renderer = nullptr;
    Frame3D<float> frame;
    float neckY = 0.0f;
    Solids solids;
};

// A standing person of the plain body (two round cones labelled torso),
// facing the camera, turned a little, or leaning.
class TrueTorsoModelTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(scene::ParseScene(std::string("frames count=1\nperson height=1750 body=plain\n") + GetParam(), "",
                                      m_scene, error))
            << error;
        m_renderer.reset(new scene::SceneRenderer(m_scene));
        scene::RenderedFrame frame;
        m_renderer->Render(0, frame);
        const scene::UserTruth& user = frame.truth.users[0];
        m_frame = TrueTorsoFrame(user);
        m_neckY = m_frame.WorldToFrame(ToVector(user.joints[static_cast<int>(scene::Joint::Neck)].position)).y;
        m_solids = Solids(m_renderer->PersonShapes(0), scene::kPartTorso);
        m_body = TrueBodyParameters(m_renderer->PersonDimensions(0), "");
        ASSERT_TRUE(FillTrueTorsoModel(m_solids, m_frame, m_neckY, TorsoFittingSettings(), m_body.torsoModel));
    }
    bool Inside(const Vector3D<float>& local) const { return m_solids.Contains(m_frame.FrameToWorld(local)); }
    // Where the horizontal ray from the torso's axis at height y, at angle
    // a in the x-z plane, leaves the solids: halving between the axis and
    // 400 mm out (the torso's cross-sections are star-shaped about its
    // axis). The axis point when it is not inside.
    Vector3D<float> SurfaceAt(float y, float a) const {
        const Vector3D<float> axis(0, y, 0);
        const Vector3D<float> dir(std::cos(a), 0.0f, std::sin(a));
        if (!Inside(axis)) {
            return axis;
        }
        float in = 0.0f;
        float out = 400.0f;
        while (out - in > 0.01f) {
            const float mid = 0.5f * (in + out);
            (Inside(axis + dir * mid) ? in : out) = mid;
        }
        return axis + dir * in;
    }

    scene::Scene m_scene;
    std::unique_ptr<scene::SceneRenderer> m_renderer;
    Frame3D<float> m_frame;
    float m_neckY = 0.0f;
    Solids m_solids;
    BodyParameters m_body;
};

// At points on the solids' surface and 50 mm inside and outside it
// (horizontally, from the torso's axis), the field's signed distance lies
// within one cell of the exact distance to the solids on the front half,
// where both are half ellipses: within the cell's diagonal (a query takes
// the value of the cell's centre, and the surface lies between cell
// centres), and within half a cell on average. All round the largest
// difference is reported: the back of the model is a superellipse over an
// elliptic body.
TEST_P(TrueTorsoModelTest, FieldNearTheExactDistanceOnTheFront) {
    const TorsoSurfaceModel& model = m_body.torsoModel;
    ASSERT_TRUE(model.valid);
    EXPECT_EQ(20, model.sliceCount);
    EXPECT_NEAR(m_neckY, model.verticalRange.max, 1e-3f);
    // The surface of the solids densely, over the model's range.
    std::vector<Vector3D<float>> surface;
    for (float y = model.verticalRange.min; y <= model.verticalRange.max; y += 3.0f) {
        for (int k = 0; k < 360; ++k) {
            surface.push_back(SurfaceAt(y, static_cast<float>(k) * 3.14159265f / 180.0f));
        }
    }
    // Searched out from q.x both ways until the x difference alone is no
    // nearer: the points in x order.
    std::sort(surface.begin(), surface.end(),
              [](const Vector3D<float>& a, const Vector3D<float>& b) { return a.x < b.x; });
    const auto exact = [&](const Vector3D<float>& q) {
        float best = std::numeric_limits<float>::max();
        const auto nearer = [&](const Vector3D<float>& s) {
            const float dx = s.x - q.x;
            if (dx * dx >= best) return false;
            best = std::min(best, (s - q).MagnitudeSquared());
            return true;
        };
        const auto from = std::lower_bound(surface.begin(), surface.end(), q.x,
                                           [](const Vector3D<float>& s, float x) { return s.x < x; });
        for (auto s = from; s != surface.end() && nearer(*s); ++s) {
        }
        for (auto s = from; s != surface.begin() && nearer(*(s - 1)); --s) {
        }
        return Inside(q) ? -std::sqrt(best) : std::sqrt(best);
    };
    const Vector3D<float>& cell = model.implicitSurfaceCellSize;
    const float diagonal = cell.Magnitude();
    float worstFront = 0.0f;
    float worstAll = 0.0f;
    double sumFront = 0.0;
    int front = 0;
    const float margin = 80.0f;
    for (float y = model.verticalRange.min + margin; y <= model.verticalRange.max - margin; y += 37.0f) {
        for (int k = 0; k < 24; ++k) {
            const float a = (static_cast<float>(k) + 0.5f) * 2.0f * 3.14159265f / 24.0f;
            const Vector3D<float> dir(std::cos(a), 0.0f, std::sin(a));
            const Vector3D<float> s = SurfaceAt(y, a);
            for (float offset : {-50.0f, 0.0f, 50.0f}) {
                const Vector3D<float> q = s + dir * offset;
                const float d = model.implicitSurface.GetSignedDistance(q);
                const float difference = std::fabs(d - exact(q));
                worstAll = std::max(worstAll, difference);
                if (dir.z < -0.05f) {
                    ++front;
                    worstFront = std::max(worstFront, difference);
                    sumFront += difference;
                    EXPECT_LE(difference, diagonal) << "y " << y << " angle " << a << " offset " << offset;
                }
            }
        }
    }
    EXPECT_GT(front, 100);
    EXPECT_LT(sumFront / front, std::max(cell.x, cell.y) / 2.0);
    RecordProperty("largest_difference_front_mm", std::to_string(worstFront));
    RecordProperty("largest_difference_all_round_mm", std::to_string(worstAll));
    std::cout << GetParam() << ": largest difference front " << worstFront << " mm (mean " << sumFront / front
              << " mm), all round " << worstAll << " mm\n";
}

// Away from cell borders (2 mm or more), the integer grid's lookup of an
// integer point and the float grid's lookup (float and fixed point) give
// the same cell.
TEST_P(TrueTorsoModelTest, IntegerCellLookupAgreesWithTheFloatOne) {
    const ImplicitSurface& field = m_body.torsoModel.implicitSurface;
    const Grid3D<float>& grid = field.Grid();
    const Grid3D<int>& integer = field.IntegerGrid();
    int checked = 0;
    for (int x = static_cast<int>(grid.m_box.min.x) - 20; x <= grid.m_box.max.x + 20; x += 7) {
        for (int y = static_cast<int>(grid.m_box.min.y) - 20; y <= grid.m_box.max.y + 20; y += 11) {
            for (int z = static_cast<int>(grid.m_box.min.z) - 20; z <= grid.m_box.max.z + 20; z += 5) {
                const Vector3D<int> p(x, y, z);
                bool nearBorder = false;
                for (int axis = 0; axis < 3; ++axis) {
                    const float u = (static_cast<float>(p[axis]) - grid.m_box.min[axis]) / grid.m_cellSize[axis];
                    const float fromBorder = std::fabs(u - std::round(u)) * grid.m_cellSize[axis];
                    nearBorder = nearBorder || fromBorder < 2.0f;
                }
                if (nearBorder) {
                    continue;
                }
                ++checked;
                const Vector3D<int> cell = integer.GetCellIfIntersects(p);
                ASSERT_EQ(grid.GetCellIfIntersects(Vector3D<float>(x, y, z)), cell) << x << "," << y << "," << z;
                ASSERT_EQ(grid.GetCellIfIntersectsInt(p), cell) << x << "," << y << "," << z;
            }
        }
    }
    EXPECT_GT(checked, 1000);
}

// The section query at the torso's lower, middle and upper heights: the
// half width is the cross-section's reach along x (at least the horizontal
// rays' along +x and -x from the axis), and the front point lies on the
// mid-line where the ray along -z from the axis leaves the solids. Above
// the torso's solids there is no section.
TEST_P(TrueTorsoModelTest, SectionQueryOnTheSolidsSurface) {
    for (const float share : {0.1f, 0.5f, 0.8f}) {
        SCOPED_TRACE(share);
        const float y = m_body.torsoModel.verticalRange.min + share * (m_neckY - m_body.torsoModel.verticalRange.min);
        float halfWidth = 0.0f;
        Vector3D<float> front;
        ASSERT_TRUE(TrueTorsoSectionAt(m_solids, m_frame, y, halfWidth, front));
        const float alongX = std::max(SurfaceAt(y, 0.0f).x, -SurfaceAt(y, 3.14159265f).x);
        EXPECT_GE(halfWidth, alongX - 0.2f);
        EXPECT_LT(halfWidth, alongX + 40.0f);
        const Vector3D<float> local = m_frame.WorldToFrame(front);
        EXPECT_NEAR(local.x, 0.0f, 0.01f);
        EXPECT_NEAR(local.y, y, 0.01f);
        EXPECT_NEAR(local.z, SurfaceAt(y, -1.57079633f).z, 0.2f);
        EXPECT_LT(local.z, -50.0f);
    }
    float halfWidth = 0.0f;
    Vector3D<float> front;
    EXPECT_FALSE(TrueTorsoSectionAt(m_solids, m_frame, m_neckY + 300.0f, halfWidth, front));
}

// A cross-section's inside tests skip the solids whose boxes miss the point:
// the answers are the solids' own, for every part of a dressed, bending,
// turned person (round cones, ellipsoids and boxes), in frames turned every
// way, on grids whose points fall on and just beside the surfaces.
TEST(SolidsSection, AnswersAsTheSolidsDo) {
    scene::Scene bending;
    std::string error;
    ASSERT_TRUE(scene::ParseScene("frames count=1\nperson height=1800\n  at 0 pos=200,2500 yaw=35\n"
                                  "  pose 0 stand spine=40,10,-15\n",
                                  "", bending, error))
        << error;
    scene::SceneRenderer renderer(bending);
    scene::RenderedFrame frame;
    renderer.Render(0, frame);
    const Frame3D<float> torso = TrueTorsoFrame(frame.truth.users[0]);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> angle(-3.14159265f, 3.14159265f);
    std::uniform_real_distribution<float> offset(-0.6f, 0.6f);
    int inside = 0;
    int outside = 0;
    for (int part = scene::kPartHead; part < scene::kPartLabelCount; ++part) {
        const Solids solids(renderer.PersonShapes(0), static_cast<uint8_t>(part));
        if (solids.Empty()) continue;
        for (int turn = 0; turn < 4; ++turn) {
            Frame3D<float> f = torso;
            if (turn > 0) {
                f.m_orientation =
                    torso.m_orientation * Matrix3X3<float>::FixedXYZRotation(angle(random), angle(random), angle(random));
            }
            for (float y = -1100.0f; y <= 800.0f; y += 47.0f) {
                const SolidsSection section(solids, f, y);
                for (float x = -350.0f; x <= 350.0f; x += 17.0f) {
                    for (float z = -350.0f; z <= 350.0f; z += 17.0f) {
                        const float px = x + offset(random), pz = z + offset(random);
                        const bool expected = solids.Contains(f.FrameToWorld(Vector3D<float>(px, y, pz)));
                        ASSERT_EQ(expected, section.Contains(px, pz))
                            << "part " << part << " turn " << turn << " at " << px << "," << y << "," << pz;
                        ++(expected ? inside : outside);
                    }
                }
            }
        }
    }
    EXPECT_GT(inside, 10000);
    EXPECT_GT(outside, 10 * inside);
}

INSTANTIATE_TEST_SUITE_P(People, TrueTorsoModelTest,
                         ::testing::Values("  at 0 pos=0,2600 yaw=0\n  pose 0 stand\n",
                                           "  at 0 pos=300,2400 yaw=25\n  pose 0 stand\n",
                                           "  at 0 pos=0,2600 yaw=0\n  pose 0 stand spine=20,0,10\n"));

}  // namespace
