/*
 * Checks TorsoSurfaceModel against hand-worked values: its defaults and slice storage, the
 * slice-centre interpolation, its bounds, the sampled surface points, the two boxes built from
 * four joints, deep copies, and the implicit-surface grid. Models come from the helpers in
 * TorsoModels.h. Those fill the slices through MakeModel, so bounding box and sphere are already
 * computed when a test reads them. The last test runs the three ways of computing a field (plain,
 * async and vertically uniform) with body_model_test::AsyncSwitch set first to false and then to
 * true.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoSurfaceModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AsyncSwitch.h"
#include "TorsoModels.h"

namespace {

TEST(TorsoSurfaceModel, ConstructionAndSlices) {
    TorsoSurfaceModel m;
    EXPECT_FALSE(m.valid);
    EXPECT_EQ(1, m.sliceCount);
    EXPECT_EQ(Box1D<float>(0, 1), m.verticalRange);
    EXPECT_EQ(3.0f, m.exponent);
    EXPECT_EQ(Vector3D<int>(0, 0, 0), m.maxImplicitSurfaceGridCellCount);
    EXPECT_EQ(Vector3D<float>(30, 30, 25), m.implicitSurfaceCellSize);
    EXPECT_EQ(4, m.asyncStepCount);
    EXPECT_EQ(Box3D<float>::EmptyBox().min, m.boxes[0].min);

    // 20 slices over a 600 mm range make sliceHeight 600 / 20 = 30, and each of the three
    // per-slice arrays is sized to 20 and zeroed.
    m.InitializeSlices(20, Box1D<float>(-250, 350));
    EXPECT_EQ(30.0f, m.sliceHeight);
    EXPECT_EQ(1.0f / 30.0f, m.inverseSliceHeight);
    for (const Array<float>* values : {&m.halfWidth, &m.frontRadius, &m.backRadius}) {
        ASSERT_EQ(20, values->Size());
        for (int k = 0; k < 20; ++k) {
            EXPECT_EQ(0.0f, (*values)[k]);
        }
    }
    EXPECT_EQ(20, m.sliceEllipses.Size());
    EXPECT_EQ(20, m.sliceVectors.Size());
    // Storage only grows; the values are zero again.
    m.halfWidth[3] = 5;
    // Shrinking to 10 slices keeps the capacity of at least 20, yet index 3, set to 5 above, reads
    // 0 again.
    m.InitializeSlices(10, Box1D<float>(0, 100));
    EXPECT_EQ(10, m.halfWidth.Size());
    EXPECT_LE(20, m.halfWidth.Capacity());
    EXPECT_EQ(0.0f, m.halfWidth[3]);
    // Zero slices give a zero height and a zero inverse, not an infinite one.
    m.InitializeSlices(0, Box1D<float>(0, 100));
    EXPECT_EQ(0.0f, m.sliceHeight);
    EXPECT_EQ(0.0f, m.inverseSliceHeight);
}

TEST(TorsoSurfaceModel, Interpolation) {
    const TorsoSurfaceModel m = body_model_test::TaperedModel();
    const float first = m.halfWidth[0];
    const float last = m.halfWidth[19];
    struct Case {
        float y;
        float expected;
    };
    // With 30 mm slices from -250, slice k's centre is at -235 + 30k. At y = -220 the slice
    // position is 30 / 30 - 0.5 = 0.5, halfway between slices 0 and 1. At -205 it is exactly 1. At
    // 335 it is 19, the last centre, and anything beyond is clamped to it.
    const Case cases[] = {
        {-1000, first}, {-250, first}, {-235, first},            // below the first centre
        {-220, (m.halfWidth[0] + m.halfWidth[1]) / 2},           // between the first two
        {-205, m.halfWidth[1]},                                  // a centre
        {335, last}, {350, last}, {9000, last},                  // above the last centre
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(c.expected, m.InterpolateAtHeight(m.halfWidth, c.y)) << c.y;
    }
    // A single slice answers with its own value at any height; with no slices the answer is 0.
    TorsoSurfaceModel one;
    one.InitializeSlices(1, Box1D<float>(0, 10));
    one.halfWidth[0] = 7;
    EXPECT_EQ(7.0f, one.InterpolateAtHeight(one.halfWidth, 3));
    one.InitializeSlices(0, Box1D<float>(0, 10));
    EXPECT_EQ(0.0f, one.InterpolateAtHeight(one.halfWidth, 3));
}

TEST(TorsoSurfaceModel, Bounds) {
    TorsoSurfaceModel empty;
    empty.InitializeSlices(0, Box1D<float>(-10, 20));
    empty.ComputeBoundingBox();
    EXPECT_EQ(Vector3D<float>(0, -10, 0), empty.boundingBox.min);
    // The empty model's x and z minima compare equal to 0 but carry the sign bit, so they are -0.
    EXPECT_TRUE(std::signbit(empty.boundingBox.min.x));
    EXPECT_TRUE(std::signbit(empty.boundingBox.min.z));
    EXPECT_EQ(Vector3D<float>(0, 20, 0), empty.boundingBox.max);
    empty.ComputeBoundingSphere();
    EXPECT_EQ(0.0f, empty.boundingSphereRadius);

    const TorsoSurfaceModel m = body_model_test::TaperedModel();
    // Widest 180 at the top, front 115 and back 95 at the bottom.
    EXPECT_EQ(Vector3D<float>(-180, -250, -115), m.boundingBox.min);
    // In y the box spans the whole vertical range, -250 to 350, not just the slice centres. The
    // front radius reaches toward -z and the back toward +z.
    EXPECT_EQ(Vector3D<float>(180, 350, 95), m.boundingBox.max);
    // The top slice: centre 335, largest value 180.
    EXPECT_FLOAT_EQ(std::sqrt(180.0f * 180.0f + 335.0f * 335.0f), m.boundingSphereRadius);
    EXPECT_FLOAT_EQ(m.boundingSphereRadius * m.boundingSphereRadius, m.boundingSphereRadiusSquared);
}

TEST(TorsoSurfaceModel, PointSamples) {
    TorsoSurfaceModel m = body_model_test::UniformModel();
    // Three levels spread evenly over (-250, 350) sit at -250, 50 and 350, with four angles at
    // each. Angle 90 reaches the back (+z, radius 80) and angle 270 the front (-z, radius 100).
    m.ComputePointSamples(3, 4);
    // Per level: 0, 90, 180 and 270 degrees. Single-precision cosines of 90
    // and 270 degrees are not 0, nor is the sine of 180. Every coordinate is
    // truncated toward zero to a multiple of the single-precision 0.001,
    // which lies above 0.001: 160 becomes 159999 of them.
    const auto thousandths = [](long long k) { return static_cast<float>(k * static_cast<double>(0.001f)); };
    std::vector<Vector3D<float>> expected;
    for (long long y : {-249999LL, 49999LL, 349999LL}) {
        expected.emplace_back(thousandths(159999), thousandths(y), 0);
        expected.emplace_back(thousandths(-1), thousandths(y), thousandths(79999));
        expected.emplace_back(thousandths(-159999), thousandths(y), -0.0f);
        expected.emplace_back(0, thousandths(y), thousandths(-99999));
    }
    ASSERT_EQ(static_cast<int>(expected.size()), m.pointSamples.Size());
    ASSERT_EQ(m.pointSamples.Size(), m.pointSamplesFP.Size());
    for (int i = 0; i < m.pointSamples.Size(); ++i) {
        EXPECT_EQ(expected[i], m.pointSamples[i]) << i;
        // The fixed-point samples are the float samples rounded half up to integers.
        EXPECT_EQ(Vector3D<int>(static_cast<int>(std::floor(expected[i].x + 0.5f)),
                                static_cast<int>(std::floor(expected[i].y + 0.5f)),
                                static_cast<int>(std::floor(expected[i].z + 0.5f))),
                  m.pointSamplesFP[i])
            << i;
    }
    // Ten angles on a tapered model: every sample on the surface, to the
    // truncation.
    TorsoSurfaceModel t = body_model_test::TaperedModel();
    t.ComputePointSamples(10, 10);
    ASSERT_EQ(100, t.pointSamples.Size());
    for (int i = 0; i < 100; ++i) {
        const Vector3D<float>& p = t.pointSamples[i];
        const float w = t.InterpolateAtHeight(t.halfWidth, p.y);
        // Each sample is put back into the cross-section rule (exponent 3 behind, where z > 0, and
        // an ellipse in front). It should give 1, that is, lie on the side surface.
        const float e = p.z > 0 ? std::pow(std::fabs(p.x / w), 3.0f) +
                                      std::pow(std::fabs(p.z / t.InterpolateAtHeight(t.backRadius, p.y)), 3.0f)
                                : (p.x / w) * (p.x / w) +
                                      std::pow(p.z / t.InterpolateAtHeight(t.frontRadius, p.y), 2.0f);
        EXPECT_NEAR(1.0f, e, 1e-4f) << p;
    }
    // None for fewer than two levels, no angle, or more than a million.
    struct Case {
        int levels, angles;
    };
    // 1001 x 1000 is just over the million limit. 65536 x 65537 is 2^32 + 65536, which wraps to
    // 65536 in 32-bit arithmetic and would look small, yet no samples are expected for it either.
    for (const Case& c : {Case{1, 10}, Case{0, 10}, Case{10, 0}, Case{-3, -3}, Case{1001, 1000}, Case{65536, 65537}}) {
        t.ComputePointSamples(c.levels, c.angles);
        EXPECT_EQ(0, t.pointSamples.Size()) << c.levels << " " << c.angles;
        EXPECT_EQ(0, t.pointSamplesFP.Size());
    }
    // Exactly 1000 x 1000 samples are accepted, so the million limit is inclusive.
    t.ComputePointSamples(1000, 1000);
    EXPECT_EQ(1000000, t.pointSamples.Size());
    // Levels whose slices are all zero are skipped.
    TorsoSurfaceModel zero = body_model_test::MakeModel(20, Box1D<float>(0, 600), [](int k) {
        return k < 10 ? body_model_test::SliceShape{0, 0, 0} : body_model_test::SliceShape{100, 50, 50};
    });
    // Two levels fall at y = 0 and y = 600. The bottom one interpolates the all-zero slice 0 and
    // is skipped, leaving only the top level's six samples.
    zero.ComputePointSamples(2, 6);
    ASSERT_EQ(6, zero.pointSamples.Size());
    EXPECT_EQ(static_cast<float>(599999 * static_cast<double>(0.001f)), zero.pointSamples[0].y);
}

TEST(TorsoSurfaceModel, BoxRepresentation) {
    TorsoSurfaceModel m;
    m.CreateBoxRepresentationFromJoints(Vector3D<float>(-150, 200, 0), Vector3D<float>(150, 200, 0),
                                        Vector3D<float>(-100, -200, 0), Vector3D<float>(100, -200, 0));
    struct Expected {
        Vector3D<float> origin, x, y, z;
        float across, along;
    };
    // Box 0 (upper) has its y axis pointing down and box 1's points up. Both frames are
    // right-handed: (1,0,0) x (0,-1,0) and (-1,0,0) x (0,1,0) each give (0,0,-1). The across
    // values, 180 and 120, are 1.2 times the half shoulder span of 150 and the half hip span of
    // 100.
    const Expected expected[2] = {
        {{0, 400.0f / 3, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}, 180, 160},
        {{0, -400.0f / 3, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 120, 160},
    };
    for (int b = 0; b < 2; ++b) {
        const Frame3D<float>& f = m.boxFrames[b];
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(expected[b].origin[i], f.m_origin[i], 1e-3f) << b;
            EXPECT_NEAR(expected[b].x[i], f.m_orientation.GetColumn(0)[i], 1e-5f) << b;
            EXPECT_NEAR(expected[b].y[i], f.m_orientation.GetColumn(1)[i], 1e-5f) << b;
            EXPECT_NEAR(expected[b].z[i], f.m_orientation.GetColumn(2)[i], 1e-5f) << b;
        }
        // Across is checked on -x and +z only, and along symmetrically in y.
        EXPECT_FLOAT_EQ(-expected[b].across, m.boxes[b].min.x);
        EXPECT_FLOAT_EQ(expected[b].across, m.boxes[b].max.z);
        EXPECT_NEAR(expected[b].along, m.boxes[b].max.y, 1e-3f);
        EXPECT_NEAR(-expected[b].along, m.boxes[b].min.y, 1e-3f);
    }
    // Shoulders at one point: the x axis falls back to (1, 0, 0) and the box
    // has no x or z extent.
    m.CreateBoxRepresentationFromJoints(Vector3D<float>(10, 200, 30), Vector3D<float>(10, 200, 30),
                                        Vector3D<float>(-100, -200, 0), Vector3D<float>(100, -200, 0));
    // With both shoulders at one point there is no shoulder direction to measure, so the test
    // expects the default axis.
    EXPECT_EQ(Vector3D<float>(1, 0, 0), m.boxFrames[0].m_orientation.GetColumn(0));
    EXPECT_EQ(0.0f, m.boxes[0].min.x);
    EXPECT_EQ(0.0f, m.boxes[0].max.x);
    EXPECT_EQ(0.0f, m.boxes[0].min.z);
    EXPECT_EQ(0.0f, m.boxes[0].max.z);
    EXPECT_LT(0.0f, m.boxes[0].max.y);
}

TEST(TorsoSurfaceModel, CopiesAreDeep) {
    TorsoSurfaceModel original = body_model_test::TaperedModel();
    original.ComputePointSamples(4, 5);
    original.ComputeImplicitSurface(100);
    original.valid = true;
    // The field is copied out before any copy is touched, so it can be compared with the original
    // afterwards.
    const std::vector<int> field(original.implicitSurface.SignedDistance().Data(),
                                 original.implicitSurface.SignedDistance().Data() +
                                     original.implicitSurface.SignedDistance().Size());
    TorsoSurfaceModel copy(original);
    TorsoSurfaceModel assigned;
    assigned = original;
    // Every array, the field and the boxes are changed through both the copy-constructed and the
    // assigned model. Any storage shared with the original would show up in the checks below.
    for (TorsoSurfaceModel* changed : {&copy, &assigned}) {
        EXPECT_TRUE(changed->valid);
        EXPECT_EQ(original.pointSamples.Size(), changed->pointSamples.Size());
        changed->halfWidth[4] = 1;
        changed->pointSamples[0].x = 1;
        changed->pointSamplesFP[0].x = 1;
        // Re-slicing a copy must leave the original's sliceCount at 20.
        changed->InitializeSlices(30, Box1D<float>(0, 1));
        changed->implicitSurface.SetSignedDistance(0, 0, 0, 12345);
        changed->boxes[1].max.x = 3;
    }
    const TorsoSurfaceModel fresh = body_model_test::TaperedModel();
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(fresh.halfWidth[k], original.halfWidth[k]);
    }
    EXPECT_EQ(20, original.sliceCount);
    EXPECT_NE(1.0f, original.pointSamples[0].x);
    EXPECT_NE(1, original.pointSamplesFP[0].x);
    EXPECT_EQ(field, std::vector<int>(original.implicitSurface.SignedDistance().Data(),
                                      original.implicitSurface.SignedDistance().Data() + field.size()));
    EXPECT_NE(3.0f, original.boxes[1].max.x);
}

// The field's cell cap: the configured counts, 150 where none is set.
TEST(TorsoSurfaceModel, TheFieldGridIsCapped) {
    struct Case {
        Vector3D<int> cap;
        Vector3D<int> counts;
    };
    // 3 mm cells over 364 x 604 x 214 mm: 122 x 202 x 72 before the cap.
    const Case cases[] = {
        {{0, 0, 0}, {122, 150, 72}},       // constructed: 150 each
        {{150, 150, 150}, {122, 150, 72}}, //
        {{50, 202, 10}, {50, 202, 10}},    //
        {{-4, 1, 0}, {122, 1, 72}},        //
    };
    for (const Case& c : cases) {
        TorsoSurfaceModel m = body_model_test::TaperedModel();
        m.implicitSurfaceCellSize = Vector3D<float>(3, 3, 3);
        m.maxImplicitSurfaceGridCellCount = c.cap;
        m.InitializeGrid(2);
        const Grid3D<float>& g = m.implicitSurface.Grid();
        EXPECT_EQ(c.counts, g.m_cellCount) << c.cap;
        // The widened box stays; the cells stretch over it.
        EXPECT_FLOAT_EQ(-183.0f, g.m_box.min.x);
        EXPECT_FLOAT_EQ(353.0f, g.m_box.max.y);
        // When a count is capped, the cells stretch: y capped at 150 makes each cell 606 / 150 =
        // 4.04 mm tall.
        EXPECT_FLOAT_EQ(366.0f / c.counts.x, g.m_cellSize.x);
        EXPECT_FLOAT_EQ(606.0f / c.counts.y, g.m_cellSize.y);
        EXPECT_EQ(g.m_cellCount.x * g.m_cellCount.y * g.m_cellCount.z, m.implicitSurface.SignedDistance().Size());
    }
}

// A margin that eats the whole torso leaves a field without cells: it is
// computed and queried without touching memory.
TEST(TorsoSurfaceModel, AFieldWithoutCells) {
    for (bool async : {false, true}) {
        body_model_test::AsyncSwitch sw(async);
        TorsoSurfaceModel m = body_model_test::TaperedModel();
        // A margin of -1000 shrinks the 360 mm wide box to nothing, so the grid has no cells.
        m.ComputeImplicitSurface(-1000);
        EXPECT_EQ(0, m.implicitSurface.SignedDistance().Size());
        int result = 0;
        // The async form is called repeatedly until it returns 2, and it must do so within 20
        // calls.
        for (int call = 0; call < 20 && result != 2; ++call) {
            result = m.ComputeImplicitSurfaceAsync(-1000);
        }
        EXPECT_EQ(2, result);
        m.ComputeVerticallyUniformImplicitSurface(-1000);
        const ImplicitSurface& field = m.implicitSurface;
        EXPECT_EQ(0, field.Normal().Size());
        // A field with no cells answers every query with the far value MAX_DIST, a zero normal and
        // no ray hit.
        EXPECT_EQ(ImplicitSurface::MAX_DIST, field.GetSignedDistance(Vector3D<float>()));
        EXPECT_EQ(Vector3D<int>(), field.GetNormalFP(Vector3D<int>()));
        int t = 0;
        EXPECT_FALSE(field.IntersectFP(Ray3D<int>(Vector3D<int>(), Vector3D<int>(4096, 0, 0)), -5, t, 12));
    }
}

}  // namespace
