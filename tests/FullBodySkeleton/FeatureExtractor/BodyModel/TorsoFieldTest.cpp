// The torso model's signed-distance field on 20-slice models with known
// slices, against the cross-section rule, a brute-force transform and the
// densely sampled surface.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "AsyncSwitch.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoSurfaceModel.h"
#include "TorsoModels.h"

namespace {

using body_model_test::AsyncSwitch;
using body_model_test::ExpectSameField;
using body_model_test::InsideModel;
using body_model_test::SurfaceSamples;

constexpr float kMargin = 100.0f;

struct NamedModel {
    const char* name;
    TorsoSurfaceModel (*make)();
};
const NamedModel kModels[] = {{"uniform", body_model_test::UniformModel}, {"tapered", body_model_test::TaperedModel}};

Vector3D<float> Centre(const Grid3D<float>& g, int ix, int iy, int iz) {
    return Vector3D<float>(g.m_box.min.x + (ix + 0.5f) * g.m_cellSize.x, g.m_box.min.y + (iy + 0.5f) * g.m_cellSize.y,
                           g.m_box.min.z + (iz + 0.5f) * g.m_cellSize.z);
}

// Calls f(ix, iy, iz) for every cell of the surface's grid.
template <typename F>
void ForEachCell(const ImplicitSurface& s, F f) {
    const Vector3D<int>& n = s.Grid().m_cellCount;
    for (int ix = 0; ix < n.x; ++ix) {
        for (int iy = 0; iy < n.y; ++iy) {
            for (int iz = 0; iz < n.z; ++iz) {
                f(ix, iy, iz);
            }
        }
    }
}

// The marks of a model's field before the distances are computed.
Array3D<int> Marks(TorsoSurfaceModel& model) {
    model.InitializeGrid(kMargin);
    model.InitializeImplicitSurfaceInsideOutside(-1, -1);
    return model.implicitSurface.SignedDistance();
}

TEST(TorsoField, TheDefaultGridIsRealistic) {
    TorsoSurfaceModel model = body_model_test::TaperedModel();
    model.InitializeGrid(kMargin);
    const Grid3D<float>& g = model.implicitSurface.Grid();
    // Exact cells of 30 x 30 x 25 mm over the widened bounding box.
    EXPECT_EQ(Vector3D<int>(19, 27, 17), g.m_cellCount);
    EXPECT_EQ(Vector3D<float>(30, 30, 25), g.m_cellSize);
    EXPECT_FLOAT_EQ(-285.0f, g.m_box.min.x);
    EXPECT_FLOAT_EQ(455.0f, g.m_box.max.y);
    EXPECT_EQ(Vector3D<int>(2185, 2185, 2621), g.m_multiplier);
    EXPECT_EQ(Vector3D<int>(16, 16, 16), g.m_shift);
    // The integer twin: corners and sizes truncated, lookups at shift 15.
    const Grid3D<int>& i = model.implicitSurface.IntegerGrid();
    EXPECT_EQ(Vector3D<int>(-285, -355, -222), i.m_box.min);
    EXPECT_EQ(Vector3D<int>(30, 30, 25), i.m_cellSize);
    EXPECT_EQ(Vector3D<int>(1092, 1092, 1311), i.m_multiplier);
    EXPECT_EQ(Vector3D<int>(15, 15, 15), i.m_shift);
}

TEST(TorsoField, MarksFollowTheCrossSectionRule) {
    for (const NamedModel& named : kModels) {
        SCOPED_TRACE(named.name);
        TorsoSurfaceModel model = named.make();
        const Array3D<int> marks = Marks(model);
        const Grid3D<float>& g = model.implicitSurface.Grid();
        int inside = 0;
        ForEachCell(model.implicitSurface, [&](int ix, int iy, int iz) {
            const Vector3D<float> c = Centre(g, ix, iy, iz);
            ASSERT_NE(0.0f, c.z);  // where the column rule and the cross-section rule differ
            EXPECT_EQ(InsideModel(model, c) ? -1 : 1, marks(ix, iy, iz)) << ix << " " << iy << " " << iz;
            inside += marks(ix, iy, iz) < 0;
        });
        EXPECT_LT(500, inside);
    }
}

// The whole-millimetre rule applied to a squared distance in cells.
int ByTheCellRule(bool inside, long long squared, float dx) {
    const double root = std::sqrt(static_cast<double>(static_cast<float>(squared)));
    const double d = inside ? -dx * root + dx / 2.0 : dx * root - dx / 2.0;
    return static_cast<int>(std::floor(d + 0.5));
}

TEST(TorsoField, SignedDistancesAreTheNearestOppositeCells) {
    for (const NamedModel& named : kModels) {
        SCOPED_TRACE(named.name);
        TorsoSurfaceModel model = named.make();
        const Array3D<int> marks = Marks(model);
        model.implicitSurface.ComputeSignedDistance();
        struct Cell {
            int x, y, z;
            bool inside;
        };
        std::vector<Cell> cells;
        ForEachCell(model.implicitSurface, [&](int ix, int iy, int iz) {
            cells.push_back({ix, iy, iz, marks(ix, iy, iz) < 0});
        });
        const float dx = model.implicitSurface.Grid().m_cellSize.x;
        for (const Cell& a : cells) {
            long long best = -1;
            for (const Cell& b : cells) {
                if (b.inside != a.inside) {
                    const long long q = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
                    best = best < 0 ? q : std::min(best, q);
                }
            }
            ASSERT_EQ(ByTheCellRule(a.inside, best, dx), model.implicitSurface.SignedDistance()(a.x, a.y, a.z))
                << a.x << " " << a.y << " " << a.z;
        }
    }
}

TEST(TorsoField, SignedDistancesFollowTheSurface) {
    for (const NamedModel& named : kModels) {
        SCOPED_TRACE(named.name);
        // Equal cells on every axis: every cell within one cell.
        TorsoSurfaceModel cubic = named.make();
        cubic.implicitSurfaceCellSize = Vector3D<float>(20, 20, 20);
        cubic.ComputeImplicitSurface(60.0f);
        const SurfaceSamples surface(cubic);
        const Grid3D<float>& g = cubic.implicitSurface.Grid();
        ForEachCell(cubic.implicitSurface, [&](int ix, int iy, int iz) {
            const float truth = surface.SignedDistance(Centre(g, ix, iy, iz));
            EXPECT_NEAR(truth, cubic.implicitSurface.SignedDistance()(ix, iy, iz), 20.0f) << ix << " " << iy << " " << iz;
        });
        // The default 30/30/25 cells: near the surface, where the x scale
        // of the z axis has not grown large.
        TorsoSurfaceModel model = named.make();
        model.ComputeImplicitSurface(kMargin);
        const Grid3D<float>& d = model.implicitSurface.Grid();
        int near = 0;
        ForEachCell(model.implicitSurface, [&](int ix, int iy, int iz) {
            const float truth = surface.SignedDistance(Centre(d, ix, iy, iz));
            if (std::fabs(truth) <= 60.0f) {
                ++near;
                EXPECT_NEAR(truth, model.implicitSurface.SignedDistance()(ix, iy, iz), 30.0f)
                    << ix << " " << iy << " " << iz;
            }
        });
        EXPECT_LT(1000, near);
    }
}

// Within one cell of the surface the closest points lie within one cell of
// it, and the normals point outward. Central differences of whole-millimetre
// distances on 30 mm cells turn some normals by up to 45 degrees (the
// staircase of the cells, and the x scale of the 25 mm z axis): most are
// within 25 degrees. Cells whose nearest surface point lies within a cell of
// a cap's plane are left out there, the rim having no single normal.
TEST(TorsoField, NormalsAndClosestPointsNearTheSurface) {
    for (const NamedModel& named : kModels) {
        SCOPED_TRACE(named.name);
        TorsoSurfaceModel model = named.make();
        model.ComputeImplicitSurface(kMargin);
        const SurfaceSamples surface(model);
        const ImplicitSurface& field = model.implicitSurface;
        const Grid3D<float>& g = field.Grid();
        const float cell = g.m_cellSize.x;
        int near = 0;
        int sides = 0;
        int within25Degrees = 0;
        ForEachCell(field, [&](int ix, int iy, int iz) {
            const Vector3D<float> c = Centre(g, ix, iy, iz);
            Vector3D<float> outward;
            const Vector3D<float> q = surface.Nearest(c, &outward);
            if ((c - q).Magnitude() > cell) {
                return;
            }
            ++near;
            const Vector3D<int>& p = field.ClosestPoint()(ix, iy, iz);
            const Vector3D<float> closest(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
            EXPECT_LE(std::fabs(surface.SignedDistance(closest)), cell) << ix << " " << iy << " " << iz;
            if (std::fabs(q.y - model.verticalRange.min) < cell || std::fabs(q.y - model.verticalRange.max) < cell) {
                return;
            }
            ++sides;
            const Vector3D<int>& n = field.Normal()(ix, iy, iz);
            const float dot = Vector3D<float>(n.x / 4096.0f, n.y / 4096.0f, n.z / 4096.0f).Dot(outward);
            EXPECT_GT(dot, 0.7f) << ix << " " << iy << " " << iz;
            within25Degrees += dot > 0.9f;
        });
        EXPECT_LT(1000, near);
        EXPECT_LT(1000, sides);
        EXPECT_GT(within25Degrees, sides * 8 / 10);
    }
}

// A margin near 100 mm that gives no cell a centre at z = 0, where beyond
// -w the column rule marks a cell inside that the cross-section rule does
// not.
float MarginWithoutCentreAtZeroZ(const TorsoSurfaceModel& model) {
    for (float margin = 100.0f;; margin -= 5.0f) {
        TorsoSurfaceModel probe = model;
        probe.InitializeGrid(margin);
        const Grid3D<float>& g = probe.implicitSurface.Grid();
        bool zero = false;
        for (int iz = 0; iz < g.m_cellCount.z; ++iz) {
            zero = zero || Centre(g, 0, 0, iz).z == 0.0f;
        }
        if (!zero) {
            return margin;
        }
    }
}

// The exit of a ray by the analytic inside test, in 0.25 mm steps.
float AnalyticExit(const TorsoSurfaceModel& m, const Vector3D<float>& origin, const Vector3D<float>& direction) {
    float t = 0.0f;
    while (InsideModel(m, origin + direction * t) && t < 5000.0f) {
        t += 0.25f;
    }
    return t;
}

// Rays leave where the surface is, within a cell diagonal, when they start
// at least half a diagonal inside and cross the surface at 30 degrees or
// more: the field places the surface to within half a diagonal, which a
// grazing ray stretches along itself.
TEST(TorsoField, RaysFromInsideLeaveWhereTheSurfaceIs) {
    const Vector3D<float> grids[] = {{30, 30, 25}, {10, 10, 10}};
    for (const NamedModel& named : kModels) {
        for (const Vector3D<float>& cells : grids) {
            SCOPED_TRACE(testing::Message() << named.name << " cells " << cells);
            TorsoSurfaceModel model = named.make();
            model.implicitSurfaceCellSize = cells;
            model.ComputeImplicitSurface(MarginWithoutCentreAtZeroZ(model));
            const SurfaceSamples surface(model);
            const float diagonal = cells.Magnitude();
            std::mt19937 random(11);
            std::uniform_real_distribution<float> x(-150, 150), y(-240, 340), z(-100, 80), angle(-1, 1);
            int rays = 0;
            while (rays < 200) {
                const Vector3D<int> origin(static_cast<int>(x(random)), static_cast<int>(y(random)),
                                           static_cast<int>(z(random)));
                const Vector3D<float> o(static_cast<float>(origin.x), static_cast<float>(origin.y),
                                        static_cast<float>(origin.z));
                const float start = model.implicitSurface.GetSignedDistance(o);
                if (start > 0.0f || surface.SignedDistance(o) > -diagonal / 2) {
                    continue;
                }
                Vector3D<float> d(angle(random), angle(random), angle(random));
                if (d.MagnitudeSquared() < 0.01f) {
                    continue;
                }
                d.Normalize();
                const Ray3D<int> ray(origin, Vector3D<int>(static_cast<int>(std::lround(d.x * 4096)),
                                                           static_cast<int>(std::lround(d.y * 4096)),
                                                           static_cast<int>(std::lround(d.z * 4096))));
                const Vector3D<float> exact(ray.m_direction.x / 4096.0f, ray.m_direction.y / 4096.0f,
                                            ray.m_direction.z / 4096.0f);
                const float truth = AnalyticExit(model, o, exact);
                Vector3D<float> normal;
                surface.Nearest(o + exact * truth, &normal);
                if (normal.Dot(exact) < 0.5f) {
                    continue;
                }
                int t = -1;
                ASSERT_TRUE(model.implicitSurface.IntersectFP(ray, static_cast<int>(start), t, 12));
                EXPECT_NEAR(truth, static_cast<float>(t), diagonal) << "from " << origin << " along " << exact;
                ++rays;
            }
        }
    }
}

TEST(TorsoField, TheStagedFieldEqualsTheOneCallField) {
    TorsoSurfaceModel once = body_model_test::TaperedModel();
    once.ComputeImplicitSurface(kMargin);
    struct Case {
        bool async;
        int calls;
    };
    for (const Case& c : {Case{true, 13}, Case{false, 2}}) {
        SCOPED_TRACE(c.async ? "one step per call" : "switch off");
        AsyncSwitch sw(c.async);
        TorsoSurfaceModel stepped = body_model_test::TaperedModel();
        for (int call = 1; call < c.calls; ++call) {
            ASSERT_EQ(1, stepped.ComputeImplicitSurfaceAsync(kMargin)) << call;
        }
        ASSERT_EQ(2, stepped.ComputeImplicitSurfaceAsync(kMargin));
        ExpectSameField(once.implicitSurface, stepped.implicitSurface);
        // The next call starts a new computation.
        EXPECT_EQ(1, stepped.asyncStep);
        EXPECT_EQ(1, stepped.ComputeImplicitSurfaceAsync(kMargin));
        EXPECT_LT(1, stepped.asyncStep);
        stepped.ResetStagedComputation();
        for (int call = 1; call < c.calls; ++call) {
            ASSERT_EQ(1, stepped.ComputeImplicitSurfaceAsync(kMargin)) << call;
        }
        ASSERT_EQ(2, stepped.ComputeImplicitSurfaceAsync(kMargin));
        ExpectSameField(once.implicitSurface, stepped.implicitSurface);
    }
}

TEST(TorsoField, TheVerticallyUniformFieldIsTheFirstSliceAtEveryHeight) {
    // Its first slice is the widest, so the field's x-z cells are those of
    // a model made of first slices only.
    TorsoSurfaceModel uniform = body_model_test::MakeModel(20, Box1D<float>(-250, 350), [](int k) {
        const float t = static_cast<float>(k) / 19.0f;
        return body_model_test::SliceShape{180 - 50 * t, 115 - 25 * t, 95 - 30 * t};
    });
    constexpr float kUniformMargin = 55.0f;
    uniform.ComputeVerticallyUniformImplicitSurface(kUniformMargin);
    const ImplicitSurface& field = uniform.implicitSurface;
    const Vector3D<int> n = field.Grid().m_cellCount;
    EXPECT_EQ(Vector3D<float>(10, 10, 10), field.Grid().m_cellSize);
    for (int ix = 0; ix < n.x; ++ix) {
        for (int iy = 1; iy < n.y; ++iy) {
            for (int iz = 0; iz < n.z; ++iz) {
                ASSERT_EQ(field.SignedDistance()(ix, 0, iz), field.SignedDistance()(ix, iy, iz));
                ASSERT_EQ(field.Normal()(ix, 0, iz), field.Normal()(ix, iy, iz));
            }
        }
    }
    // A torso as tall as needed, every slice the first one, in the 10 mm
    // cells the uniform path uses (the 3-D default is 30/30/25). No cell
    // centre lies at z = 0, where beyond -w the column rule marks a cell
    // inside that the cross-section rule does not.
    const float w = uniform.halfWidth[0];
    const float f = uniform.frontRadius[0];
    const float b = uniform.backRadius[0];
    TorsoSurfaceModel straight = body_model_test::MakeModel(
        20, Box1D<float>(-300, 300), [&](int) { return body_model_test::SliceShape{w, f, b}; });
    straight.implicitSurfaceCellSize = Vector3D<float>(10, 10, 10);
    straight.ComputeImplicitSurface(kUniformMargin);
    const ImplicitSurface& tall = straight.implicitSurface;
    ASSERT_EQ(n.x, tall.Grid().m_cellCount.x);
    ASSERT_EQ(n.z, tall.Grid().m_cellCount.z);
    ASSERT_EQ(field.Grid().m_box.min.x, tall.Grid().m_box.min.x);
    ASSERT_EQ(field.Grid().m_box.min.z, tall.Grid().m_box.min.z);
    const int middle = tall.Grid().m_cellCount.y / 2;
    for (int ix = 0; ix < n.x; ++ix) {
        for (int iz = 0; iz < n.z; ++iz) {
            ASSERT_NE(0.0f, Centre(tall.Grid(), ix, middle, iz).z);
            EXPECT_EQ(tall.SignedDistance()(ix, middle, iz), field.SignedDistance()(ix, 0, iz)) << ix << " " << iz;
        }
    }
}

}  // namespace
