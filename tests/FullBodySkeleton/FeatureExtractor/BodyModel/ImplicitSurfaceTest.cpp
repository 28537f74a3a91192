#include "FullBodySkeleton/FeatureExtractor/BodyModel/ImplicitSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "AsyncSwitch.h"

namespace {

using body_model_test::AsyncSwitch;

// A surface over a grid of the given counts and box, with the torso model's
// fixed-point lookups.
ImplicitSurface SurfaceOver(int nx, int ny, int nz, const Box3D<float>& box) {
    Grid3D<float> grid(nx, ny, nz, box);
    grid.SetMAndM(ImplicitSurface::kLookupShift);
    ImplicitSurface surface;
    surface.Initialize(grid);
    return surface;
}

Box3D<float> BoxOf(float x0, float y0, float z0, float x1, float y1, float z1) {
    return Box3D<float>(Vector3D<float>(x0, y0, z0), Vector3D<float>(x1, y1, z1));
}

// The signed distances from marks: in one call, and in the steps of
// ComputeSignedDistanceAsync with the switch on (eight calls) and off (one).
TEST(ImplicitSurface, SignedDistancesOfTheCellRule) {
    struct Case {
        const char* name;
        float dx;
        std::vector<int> marks;  // along x
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"inside next to outside, 30 mm", 30, {-1, 1}, {-15, 15}},
        {"halves round upward, 25 mm", 25, {-1, 1}, {-12, 13}},
        {"a row", 30, {-1, -1, -1, 1, 1, 1, 1}, {-75, -45, -15, 15, 45, 75, 105}},
        {"no inside cell", 30, {1, 1, 1}, {299985, 299985, 299985}},
        {"no outside cell", 10, {-1, -1}, {-99995, -99995}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.marks.size());
        for (int way = 0; way < 3; ++way) {
            ImplicitSurface s = SurfaceOver(n, 1, 1, BoxOf(0, 0, 0, c.dx * n, 30, 30));
            for (int i = 0; i < n; ++i) {
                s.SetSignedDistance(i, 0, 0, c.marks[i]);
            }
            if (way == 0) {
                s.ComputeSignedDistance();
            } else if (way == 1) {
                AsyncSwitch on(true);
                for (int call = 1; call < 8; ++call) {
                    ASSERT_EQ(1, s.ComputeSignedDistanceAsync(0)) << call;
                }
                ASSERT_EQ(2, s.ComputeSignedDistanceAsync(0));
                EXPECT_EQ(1, s.AsyncStep());
            } else {
                AsyncSwitch off(false);
                ASSERT_EQ(2, s.ComputeSignedDistanceAsync(0));
            }
            EXPECT_EQ(c.expected, std::vector<int>(s.SignedDistance().Data(), s.SignedDistance().Data() + n)) << way;
        }
    }
    // Without an inside cell the outside side is 100000001 cells squared,
    // 1e8 as a float.
    ImplicitSurface s = SurfaceOver(2, 2, 2, BoxOf(0, 0, 0, 60, 60, 60));
    for (int i = 0; i < 8; ++i) {
        s.SetSignedDistance(i / 4, (i / 2) % 2, i % 2, 1);
    }
    s.ComputeSignedDistance();
    EXPECT_EQ(0, s.InsideMask()[5]);
    EXPECT_EQ(100000001, s.OutsideDistanceSquared()[5]);
    EXPECT_EQ(299985, s.SignedDistance()[5]);
    // Its square leaves 32 bits: taken in 64.
    s.PrecomputeDistanceSquared();
    EXPECT_EQ(static_cast<float>(299985LL * 299985LL), s.DistanceSquared()[5]);
}

TEST(ImplicitSurface, TheAuxiliaryQuantitiesInSteps) {
    for (bool async : {true, false}) {
        AsyncSwitch sw(async);
        ImplicitSurface s = SurfaceOver(4, 3, 2, BoxOf(0, 0, 0, 120, 90, 50));
        std::vector<int> results;
        do {
            results.push_back(s.PrecomputeAdditionalQuantitiesAsync());
        } while (results.back() == 1 && results.size() < 10);
        EXPECT_EQ(async ? std::vector<int>({1, 1, 2}) : std::vector<int>({1, 2}), results);
        EXPECT_EQ(1, s.AuxStep());
    }
}

// Normals from central differences, each axis by its own cell size; a
// cell whose neighbours all share its distance gets (4096, 0, 0), and its
// closest point lies s along x from its centre.
TEST(ImplicitSurface, NormalsAndClosestPoints) {
    ImplicitSurface flat = SurfaceOver(3, 3, 3, BoxOf(0, 0, 0, 90, 90, 75));
    ImplicitSurface slope = SurfaceOver(3, 3, 3, BoxOf(0, 0, 0, 90, 90, 75));
    for (int i = 0; i < 27; ++i) {
        flat.SetSignedDistance(i / 9, (i / 3) % 3, i % 3, 40);
        slope.SetSignedDistance(i / 9, (i / 3) % 3, i % 3, 25 * (i % 3) - 10);
    }
    flat.PrecomputeAdditionalQuantities();
    slope.PrecomputeAdditionalQuantities();
    for (int i = 0; i < 27; ++i) {
        EXPECT_EQ(Vector3D<int>(4096, 0, 0), flat.Normal()[i]);
        EXPECT_EQ(1600.0f, flat.DistanceSquared()[i]);
        EXPECT_EQ(Vector3D<int>(0, 0, 4096), slope.Normal()[i]);
    }
    // Centre (45, 45, 37.5).
    EXPECT_EQ(Vector3D<int>(5, 45, 38), flat.ClosestPoint()(1, 1, 1));
    EXPECT_EQ(Vector3D<int>(45, 45, 23), slope.ClosestPoint()(1, 1, 1));
    // Both halves of the x range are written, in steps or at once.
    EXPECT_EQ(Vector3D<int>(-25, 75, 63), flat.ClosestPoint()(0, 2, 2));
    EXPECT_EQ(Vector3D<int>(35, 15, 13), flat.ClosestPoint()(2, 0, 0));

    // Cells so large that the squared gradient is denormal: its reciprocal
    // root estimate is -inf, no usable length, so (4096, 0, 0) as for none.
    ImplicitSurface huge = SurfaceOver(2, 1, 1, BoxOf(0, 0, 0, 2e20f, 1, 1));
    huge.SetSignedDistance(1, 0, 0, 1);
    huge.PrecomputeAdditionalQuantities();
    EXPECT_EQ(Vector3D<int>(4096, 0, 0), huge.Normal()[0]);
    EXPECT_EQ(Vector3D<int>(4096, 0, 0), huge.Normal()[1]);
}

TEST(ImplicitSurface, PointQueries) {
    // Maximum x 500.7: the rounded point is compared with 500.
    ImplicitSurface s = SurfaceOver(5, 1, 1, BoxOf(0.3f, -10, -10, 500.7f, 10, 10));
    for (int i = 0; i < 5; ++i) {
        s.SetSignedDistance(i, 0, 0, -100 + i);
    }
    s.PrecomputeAdditionalQuantities();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vector3D<float> p;
        float expected;
    };
    const Case cases[] = {
        {{500.6f, 0, 0}, ImplicitSurface::MAX_DIST},  // rounds to 501
        {{500.4f, 0, 0}, -96},                        // no interpolation: the cell's value
        {{-0.4f, 0, 0}, -100},                        // rounds to 0, the truncated minimum
        {{-0.6f, 0, 0}, ImplicitSurface::MAX_DIST},   //
        {{250, 10.4f, -10.4f}, -98},                  //
        {{250, 10.6f, 0}, ImplicitSurface::MAX_DIST}, //
        {{nan, 0, 0}, ImplicitSurface::MAX_DIST},     //
        {{1e30f, 0, 0}, ImplicitSurface::MAX_DIST},   //
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, s.GetSignedDistance(c.p)) << c.p;
    }
    // The normal lookup: the box minimum is cell (0, 0, 0).
    ImplicitSurface n = SurfaceOver(3, 3, 3, BoxOf(-30, -30, -25, 60, 60, 50));
    for (int i = 0; i < 27; ++i) {
        n.SetSignedDistance(i / 9, (i / 3) % 3, i % 3, 10 * (i / 9) + (i % 3));
    }
    n.PrecomputeAdditionalQuantities();
    EXPECT_EQ(n.Normal()(0, 0, 0), n.GetNormalFP(Vector3D<int>(-30, -30, -25)));
    EXPECT_EQ(n.Normal()(2, 2, 2), n.GetNormalFP(Vector3D<int>(60, 60, 50)));
    EXPECT_EQ(n.Normal()(1, 0, 2), n.GetNormalFP(Vector3D<int>(15, -1, 40)));
    EXPECT_NE(Vector3D<int>(), n.GetNormalFP(Vector3D<int>(60, 60, 50)));
    EXPECT_EQ(Vector3D<int>(), n.GetNormalFP(Vector3D<int>(61, 0, 0)));
    EXPECT_EQ(Vector3D<int>(), n.GetNormalFP(Vector3D<int>(0, -31, 0)));
}

// A 1 mm row along x whose cells hold inside below x = 50, outside above.
ImplicitSurface Row(int inside, int outside) {
    ImplicitSurface s = SurfaceOver(100, 1, 1, BoxOf(0, 0, 0, 100, 1, 1));
    for (int i = 0; i < 100; ++i) {
        s.SetSignedDistance(i, 0, 0, i < 50 ? inside : outside);
    }
    return s;
}

TEST(ImplicitSurface, TheRayMarch) {
    struct Case {
        const char* name;
        int inside, outside;
        int origin, start;
        int shift;
        bool hit;
        int t;
    };
    const Case cases[] = {
        // From -3 the first step is 10, landing outside: 10 x 3 / (7 + 3).
        {"first step 10", -3, 7, 47, -3, 12, true, 3},
        // From -25 it is 25: 25 x 25 / 100.
        {"first step 25", -25, 75, 25, -25, 12, true, 6},
        // Two steps of 25 (an inside sample at 40), then between t = 25 and
        // 50: (25 x 100 + 25 x 25) / 100. A plain shift-0 direction.
        {"interpolated after inside steps", -25, 75, 15, -25, 0, true, 31},
        // Beyond the grid the border cell is read.
        {"past the grid", -30, 5, 90, -30, 12, true, 25},
        {"all inside: no exit", -4, -4, 10, -4, 12, false, 0},
        {"a start outside leaves at once", 5, 5, 10, 5, 12, true, 0},
        {"shift out of range", -3, 7, 47, -3, 31, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImplicitSurface s = Row(c.inside, c.outside);
        const int unit = 1 << (c.shift >= 0 && c.shift < 31 ? c.shift : 0);
        int t = -1;
        EXPECT_EQ(c.hit, s.IntersectFP(Ray3D<int>(Vector3D<int>(c.origin, 0, 0), Vector3D<int>(unit, 0, 0)), c.start,
                                       t, c.shift));
        if (c.hit) {
            EXPECT_EQ(c.t, t);
        }
    }
    // A zero direction never moves: the march ends at its bound.
    int t = -1;
    EXPECT_FALSE(Row(-3, 7).IntersectFP(Ray3D<int>(Vector3D<int>(47, 0, 0), Vector3D<int>()), -3, t, 12));
    // Nor does a field without an outside cell, however large, make it
    // longer than 700 steps of 10 mm: a stream may hold one 64 m long.
    ImplicitSurface inside = SurfaceOver(4, 4, 4, BoxOf(-32768, -32768, -32768, 32768, 32768, 32768));
    for (int i = 0; i < 64; ++i) {
        inside.SetSignedDistance(i / 16, (i / 4) % 4, i % 4, -4);
    }
    EXPECT_FALSE(inside.IntersectFP(Ray3D<int>(Vector3D<int>(), Vector3D<int>(4096, 0, 0)), -4, t, 12));
    EXPECT_EQ(7000, t);
    // A grid without cells has nothing to march through.
    ImplicitSurface empty = SurfaceOver(0, 4, 4, BoxOf(0, 0, 0, 10, 10, 10));
    EXPECT_FALSE(empty.IntersectFP(Ray3D<int>(Vector3D<int>(), Vector3D<int>(4096, 0, 0)), -5, t, 12));
    EXPECT_EQ(ImplicitSurface::MAX_DIST, empty.GetSignedDistance(Vector3D<float>(1, 1, 1)));
    EXPECT_EQ(Vector3D<int>(), empty.GetNormalFP(Vector3D<int>(1, 1, 1)));
}

// Queries of a constructed surface read its one outside cell (under ASan:
// nothing out of bounds).
TEST(ImplicitSurface, AConstructedSurfaceIsOneOutsideCell) {
    const ImplicitSurface s;
    EXPECT_EQ(Vector3D<int>(1, 1, 1), s.Grid().m_cellCount);
    EXPECT_EQ(1, s.SignedDistance().Size());
    EXPECT_EQ(1, s.SignedDistance()[0]);
    EXPECT_EQ(1.0f, s.DistanceSquared()[0]);
    EXPECT_EQ(Vector3D<int>(), s.Normal()[0]);
    EXPECT_EQ(Vector3D<int>(), s.ClosestPoint()[0]);
    EXPECT_EQ(1.0f, s.GetSignedDistance(Vector3D<float>(0.4f, 1, 0)));
    EXPECT_EQ(ImplicitSurface::MAX_DIST, s.GetSignedDistance(Vector3D<float>(2, 0, 0)));
    EXPECT_EQ(Vector3D<int>(), s.GetNormalFP(Vector3D<int>(1, 0, 1)));
    int t = -1;
    EXPECT_TRUE(s.IntersectFP(Ray3D<int>(Vector3D<int>(), Vector3D<int>(0, 4096, 0)), -2, t, 12));
    EXPECT_EQ(6, t);  // 10 x 2 / (1 + 2)
    EXPECT_TRUE(s.IntersectFP(Ray3D<int>(Vector3D<int>(-500, 900, 7), Vector3D<int>(-4096, 0, 0)), 0, t, 12));
}

// Copies are deep, staged state included; Initialize resizes every cell
// array with the grid.
TEST(ImplicitSurface, CopiesAndRegridding) {
    ImplicitSurface a = SurfaceOver(2, 1, 1, BoxOf(0, 0, 0, 60, 30, 30));
    a.SetSignedDistance(0, 0, 0, -1);
    a.SetSignedDistance(1, 0, 0, 1);
    {
        AsyncSwitch on(true);
        EXPECT_EQ(1, a.ComputeSignedDistanceAsync(0));
    }
    ImplicitSurface b = a;
    b.SetSignedDistance(0, 0, 0, 7);
    EXPECT_EQ(-1, a.SignedDistance()[0]);
    EXPECT_EQ(2, b.AsyncStep());
    b = SurfaceOver(5, 6, 7, BoxOf(0, 0, 0, 50, 60, 70));
    for (const Array3D<int>* array : {&b.SignedDistance()}) {
        EXPECT_EQ(210, array->Size());
    }
    EXPECT_EQ(210, b.DistanceSquared().Size());
    EXPECT_EQ(210, b.Normal().Size());
    EXPECT_EQ(210, b.ClosestPoint().Size());
    EXPECT_EQ(7, b.Normal().Dim2());
}

}  // namespace
