/*
 * Exercises the slice-building steps of TorsoModelCreator on painted silhouettes and on hand-made
 * point sets. It covers the sorting of pixels into slices, the front-parabola and ellipse fits,
 * the front crossing, whole-model builds from flat and single-column patches, the post-processing
 * width check and gap filling, peak finding, smoothing that keeps the ends, and PolynomialFit2's
 * weighted quadratic fit. Two tests set the static switches oldExtractionMethod and
 * suspiciousRadiusFactor. They put them back to true and 2.5 right after the call, so other tests
 * see those values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "TorsoSliceScene.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/CalibrationInfo.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/PolynomialFit2.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"

namespace torso_slices_test {

using body_parts_test::Silhouette;
using torso_test::SliceScene;

// Pixel (80, 60) lies on the camera's axis (world x = y = 0), so a frame at
// (0, -y, 0) puts it exactly at height y. 20 slices over [-300, 300], 30 mm
// each.
TEST(TorsoSlicesTest, EachPointGoesToItsSliceAndTheNeighbourOnItsSide) {
    // y is the point's height in the frame; slices lists the slice indices expected to receive it.
    struct Case {
        const char* name;
        float y;
        std::vector<int> slices;
    };
    // Slice i's centre lies at -300 + 30 i + 15, so slice 5's centre is -135. A point exactly at a
    // centre also goes to the slice above, and one just below goes to the slice below. Slices 0
    // and 19 have no neighbour past the range. Points outside [-300, 300] go nowhere.
    const Case cases[] = {
        {"centre of slice 5: also the slice above", -135.0f, {5, 6}},
        {"just below the centre of slice 5", -135.5f, {4, 5}},
        {"below the centre of slice 0", -295.0f, {0}},
        {"bottom edge", -300.0f, {0}},
        {"top edge: slice 19", 300.0f, {19}},
        {"below the range", -300.5f, {}},
        {"above the range", 300.5f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SliceScene scene;
        // A single torso pixel at the axis pixel, 2000 mm deep.
        scene.Patch(80, 60, 80, 60, 2000);
        TorsoSurfaceModel model;
        model.InitializeSlices(20, Box1D<float>(-300.0f, 300.0f));
        std::vector<std::vector<Vector2D<float>>> points;
        Array<Box1D<float>> xExtents;
        Array<Box1D<float>> zExtents;
        // The origin 1900 mm deep puts the point at frame depth 2000 - 1900 = 100. Negating y puts
        // it at height c.y.
        const Frame3D<float> frame(Vector3D<float>(0.0f, -c.y, 1900.0f), Matrix3X3<float>::Identity());
        scene.creator.CreateSlicePoints(scene.s.Container(), Box2D<int>(70, 50, 90, 70), frame, model, points,
                                        xExtents, zExtents);
        // CreateSlicePoints gives points one list per slice, empty or not.
        ASSERT_EQ(points.size(), 20u);
        for (int i = 0; i < 20; ++i) {
            const bool expected = std::find(c.slices.begin(), c.slices.end(), i) != c.slices.end();
            ASSERT_EQ(points[i].size(), expected ? 1u : 0u) << i;
            if (expected) {
                // Points are stored as (x, z) in the frame: (0, 100).
                EXPECT_EQ(points[i][0], Vector2D<float>(0.0f, 100.0f));
                EXPECT_EQ(xExtents[i].min, 0.0f);
                EXPECT_EQ(zExtents[i].max, 100.0f);
            } else {
                // A slice that got no point keeps an inverted x extent.
                EXPECT_GT(xExtents[i].min, xExtents[i].max);
            }
        }
    }
}

TEST(TorsoSlicesTest, FrontParabolaRadius) {
    struct Case {
        const char* name;
        // The points lie on an exact parabola in x, so the fit's intercept a is known.
        float a, b;                 // z = a + b x²
        std::vector<float> xs;
        bool fitted;
        float radius;
    };
    // A negative intercept gives the radius -a, as in -(-150) = 150. A positive intercept still
    // fits but gives radius 0. The fit fails with no points, and when every point has the same x²,
    // as with the three zeros or with -50 and 50.
    const Case cases[] = {
        {"a front surface 150 mm before the axis", -150.0f, 0.002f, {-120, -60, 0, 40, 110}, true, 150.0f},
        {"intercept behind the axis", 20.0f, 0.001f, {-100, -30, 50, 90}, true, 0.0f},
        {"every point on the axis", -150.0f, 0.0f, {0, 0, 0}, false, 0.0f},
        {"no points", 0.0f, 0.0f, {}, false, 0.0f},
        {"one x, mirrored", -80.0f, 0.0f, {-50, 50}, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Vector2D<float>> points;
        for (float x : c.xs) {
            points.push_back(Vector2D<float>(x, c.a + c.b * x * x));
        }
        // A -1 sentinel; the radius is compared only when the fit succeeds.
        float radius = -1.0f;
        EXPECT_EQ(TorsoModelCreator::FrontParabolaRadius(points, radius), c.fitted);
        if (c.fitted) {
            EXPECT_NEAR(radius, c.radius, 1e-3f);
        }
    }
}

// A flat patch 20 columns wide at 2000 mm across every slice, with the frame's
// origin behind it (the patch before the axis: front radius 100) or before it
// (the fit's intercept behind the axis: front radius 0). Either way the half
// width comes from the x extent and the back radius is 100.
TEST(TorsoSlicesTest, SlicesFromAFlatPatch) {
    // With the origin at 2100 the patch sits at frame z = -100, so it is fitted as a front radius
    // of 100. With the origin at 1900 it sits at +100, and the front radius is 0.
    for (float originZ : {2100.0f, 1900.0f}) {
        SCOPED_TRACE(originZ);
        SliceScene scene;
        // Columns 70 to 89 around the axis column 80, and rows 40 to 80, at 2000 mm.
        scene.Patch(70, 40, 89, 80, 2000);
        TorsoSurfaceModel model;
        const Frame3D<float> frame(Vector3D<float>(0.0f, 0.0f, originZ), Matrix3X3<float>::Identity());
        scene.creator.BuildTorsoModel(scene.s.Container(), scene.s.user, Box2D<int>(70, 40, 89, 80),
                                      Box1D<float>(-300.0f, 300.0f), frame, model);
        const float s = scene.s.converter.PixelSizeAt(2000);
        // Worked: the outer columns lie 10 and 9 pixels from column 80, so the expected half width
        // is (10 s + 9 s) / 2 = 9.5 s.
        const float halfWidth = (std::fabs((70.0f - 80.0f) * s) + std::fabs((89.0f - 80.0f) * s)) / 2.0f;
        ASSERT_EQ(model.sliceCount, 20);
        for (int i = 0; i < 20; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(model.frontRadius[i], originZ > 2000.0f ? 100.0f : 0.0f, 1e-3f);
            EXPECT_EQ(model.backRadius[i], 100.0f);
            EXPECT_FLOAT_EQ(model.halfWidth[i], halfWidth);
            // The parabola path leaves each slice ellipse with identity axes.
            EXPECT_EQ(model.sliceEllipses[i].m_axes.m00, 1.0f);
            EXPECT_EQ(model.sliceEllipses[i].m_axes.m11, 1.0f);
        }
    }
}

// The ellipse method reads the user's label instead of the mask: a flat
// patch, in the label map only, has no ellipse through any slice's points
// (zeros), while the mask-based parabola sees no pixel at all (zeros too);
// a patch in the mask but not the label map gives the parabola its values.
TEST(TorsoSlicesTest, EllipseMethodReadsTheLabelMap) {
    // oldMethod selects the extraction path. inMask paints the patch with label 1, which feeds the
    // torso mask, rather than label 2, which feeds the label map. values says whether the slices
    // get a width and a back radius of 100.
    struct Case {
        bool oldMethod;
        bool inMask;
        bool values;
    };
    // Only the old method with the patch in the mask yields values.
    for (const Case& c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false},
                          Case{false, false, false}}) {
        SCOPED_TRACE(std::to_string(c.oldMethod) + " " + std::to_string(c.inMask));
        SliceScene scene;
        scene.s.Rect(70, 40, 89, 80, 2000, c.inMask ? 1 : 2);
        // A 160 x 120 label map filled row by row, at index y * 160 + x: 1 where the silhouette
        // has label 2.
        scene.creator.labelMap.AllocateData(160, 120);
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 160; ++x) {
                scene.creator.labelMap.WritableData()[y * 160 + x] = scene.s.level.Label(x, y) == 2 ? 1 : 0;
                scene.creator.torsoMask(y, x) = scene.s.level.Label(x, y) == 1;
            }
        }
        TorsoSurfaceModel model;
        const Frame3D<float> frame(Vector3D<float>(0.0f, 0.0f, 2100.0f), Matrix3X3<float>::Identity());
        // The static switch is set just for this build and restored to true right after, before
        // the checks.
        TorsoModelCreator::oldExtractionMethod = c.oldMethod;
        scene.creator.BuildTorsoModel(scene.s.Container(), scene.s.user, Box2D<int>(70, 40, 89, 80),
                                      Box1D<float>(-300.0f, 300.0f), frame, model);
        TorsoModelCreator::oldExtractionMethod = true;
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(model.halfWidth[i] > 0.0f, c.values) << i;
            EXPECT_EQ(model.backRadius[i] == 100.0f, c.values) << i;
        }
    }
}

// A patch of one column: every point lies on the axis, the parabola is
// singular and the slices hold zeros.
TEST(TorsoSlicesTest, SingularSlicesHoldZeros) {
    // A single column at the axis column 80, so every slice point has x = 0.
    SliceScene scene;
    scene.Patch(80, 40, 80, 80, 2000);
    TorsoSurfaceModel model;
    const Frame3D<float> frame(Vector3D<float>(0.0f, 0.0f, 2100.0f), Matrix3X3<float>::Identity());
    // The search box still spans columns 70 to 89, but only column 80 is in the mask.
    scene.creator.BuildTorsoModel(scene.s.Container(), scene.s.user, Box2D<int>(70, 40, 89, 80),
                                  Box1D<float>(-300.0f, 300.0f), frame, model);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(model.halfWidth[i], 0.0f) << i;
        EXPECT_EQ(model.frontRadius[i], 0.0f) << i;
        EXPECT_EQ(model.backRadius[i], 0.0f) << i;
    }
}

// An ellipse centred at (10, 20) with radii 150 across and 100 in depth,
// turned by `angle`: the fit recovers it from 24 of its points, and the ray
// from the axis toward the camera leaves it at the crossing nearer the camera.
TEST(TorsoSlicesTest, EllipseFromItsPointsAndItsFrontCrossing) {
    // One ellipse aligned with the axes and one turned by 0.3 rad.
    for (float angle : {0.0f, 0.3f}) {
        SCOPED_TRACE(angle);
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        std::vector<Vector2D<float>> points;
        for (int k = 0; k < 24; ++k) {
            // 24 points evenly spaced in the ellipse's parameter, each rotated by the angle and
            // moved to the centre.
            const float t = static_cast<float>(k) * 6.2831853f / 24.0f;
            const float u = 150.0f * std::cos(t);
            const float v = 100.0f * std::sin(t);
            points.push_back(Vector2D<float>(10.0f + c * u - s * v, 20.0f + s * u + c * v));
        }
        Ellipse2D<float> ellipse;
        ASSERT_TRUE(TorsoModelCreator::FitEllipse(points, ellipse));
        EXPECT_NEAR(ellipse.m_center.x, 10.0f, 0.05f);
        EXPECT_NEAR(ellipse.m_center.y, 20.0f, 0.05f);
        EXPECT_NEAR(ellipse.m_axisLengths.x, 150.0f, 0.1f);
        EXPECT_NEAR(ellipse.m_axisLengths.y, 100.0f, 0.1f);
        // Only the magnitude of the first axis's x component is compared, since an axis may point
        // either way.
        EXPECT_NEAR(std::fabs(ellipse.m_axes.m00), c, 1e-3f);

        // Where x = 0 meets the ellipse, the smaller of the two depths.
        float nearest = 1e9f;
        // Reference by brute force: it scans x = 0 from z = -200 upward in steps of 0.002 and
        // takes the first z inside the ellipse. At angle 0 that is 20 - 100 √(1 - (10/150)²),
        // about -79.8.
        for (int k = 0; k < 200000; ++k) {
            const float z = -200.0f + 0.002f * static_cast<float>(k);
            const float u = c * (0.0f - 10.0f) + s * (z - 20.0f);
            const float v = -s * (0.0f - 10.0f) + c * (z - 20.0f);
            if ((u / 150.0f) * (u / 150.0f) + (v / 100.0f) * (v / 100.0f) <= 1.0f) {
                nearest = z;
                break;
            }
        }
        float crossing = 0.0f;
        ASSERT_TRUE(TorsoModelCreator::FrontCrossing(ellipse, crossing));
        EXPECT_NEAR(crossing, nearest, 0.1f);
        // The front crossing lies on the camera's side, at negative z.
        EXPECT_LT(crossing, 0.0f);
    }
    // Centred at x = 500 with a half axis of 100 along x, this ellipse never reaches x = 0, so
    // there is no crossing.
    Ellipse2D<float> beside;
    beside.m_center = Vector2D<float>(500.0f, 0.0f);
    beside.m_axes.m00 = beside.m_axes.m11 = 1.0f;
    beside.m_axisLengths = Vector2D<float>(100.0f, 50.0f);
    float crossing = 0.0f;
    EXPECT_FALSE(TorsoModelCreator::FrontCrossing(beside, crossing));
}

TEST(TorsoSlicesTest, EllipseNeedsThreePointsAndAnEllipse) {
    Ellipse2D<float> ellipse;
    // Two points are too few.
    EXPECT_FALSE(TorsoModelCreator::FitEllipse({{0, 0}, {10, 5}}, ellipse));
    // Points on a line: no ellipse through them.
    EXPECT_FALSE(TorsoModelCreator::FitEllipse({{0, 0}, {10, 5}, {20, 10}, {30, 15}, {40, 20}}, ellipse));
}

// Builds a model over [-300, 300] from given half widths. A nonzero width gets a front radius of
// half the width and a back radius of 100. A zero width gets zeros everywhere, which marks an
// empty slice.
TorsoSurfaceModel ModelWithWidths(const std::vector<float>& widths) {
    TorsoSurfaceModel model;
    model.InitializeSlices(static_cast<int>(widths.size()), Box1D<float>(-300.0f, 300.0f));
    for (int i = 0; i < static_cast<int>(widths.size()); ++i) {
        model.halfWidth[i] = widths[i];
        model.frontRadius[i] = widths[i] > 0.0f ? widths[i] / 2.0f : 0.0f;
        model.backRadius[i] = widths[i] > 0.0f ? 100.0f : 0.0f;
    }
    return model;
}

TEST(TorsoSlicesTest, SuspiciousWidthFailsWithBit32) {
    struct Case {
        float factor;
        float width;
        bool passes;
    };
    // Shoulder width 400: the limit is 200 times the factor.
    const Case cases[] = {{2.5f, 500.0f, true}, {2.5f, 500.01f, false}, {0.0f, 1e6f, true}, {-1.0f, 1e6f, true}};
    BodyParameters body;
    body.shoulderWidth = 400.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.factor) + " " + std::to_string(c.width));
        TorsoModelCreator creator(nullptr);
        TorsoModelCreator::suspiciousRadiusFactor = c.factor;
        TorsoSurfaceModel model = ModelWithWidths({150, 160, c.width, 170});
        CalibrationInfo record;
        // The status starts at 4, so a failure must add 32 and keep the bits already set.
        record.status = 4;
        const bool passed = creator.PostProcessing(model, body, record);
        // Restored before the checks, so the next case and other tests see 2.5.
        TorsoModelCreator::suspiciousRadiusFactor = 2.5f;
        EXPECT_EQ(passed, c.passes);
        EXPECT_EQ(record.status, c.passes ? 4 : 4 | 32);
    }
}

// A zero slice between two nonzero ones takes their averages. Slice 1 between 100 and 140 gets
// width 120, front radius (50 + 70) / 2 = 60 and back radius 100. Slices 3 and 4 form a run of two
// and the last slice has one neighbour, so they all stay zero.
TEST(TorsoSlicesTest, OnlySingleEmptySlicesAreFilled) {
    TorsoModelCreator creator(nullptr);
    BodyParameters body;
    body.shoulderWidth = 400.0f;
    TorsoSurfaceModel model = ModelWithWidths({100, 0, 140, 0, 0, 160, 0});
    CalibrationInfo record;
    ASSERT_TRUE(creator.PostProcessing(model, body, record));
    const std::vector<float> widths = {100, 120, 140, 0, 0, 160, 0};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(model.halfWidth[i], widths[i]);
    }
    EXPECT_EQ(model.frontRadius[1], 60.0f);
    EXPECT_EQ(model.backRadius[1], 100.0f);
    EXPECT_EQ(model.backRadius[3], 0.0f);
}

// Thresholds 60 mm at the first value and 25 mm elsewhere, as the learned
// way uses them.
TEST(TorsoSlicesTest, PeaksStandOutFromTheirNeighbours) {
    // values are 20 slice values; peaks are searched from first to last inclusive, and the
    // expected indices are in order.
    struct Case {
        const char* name;
        std::vector<float> values;
        int first, last;
        std::vector<int> peaks;
    };
    // The with helper starts from a flat profile of 100 and overwrites the given slices.
    const std::vector<float> flat(20, 100.0f);
    const auto with = [&](std::vector<std::pair<int, float>> changes) {
        std::vector<float> v = flat;
        for (const auto& c : changes) {
            v[static_cast<size_t>(c.first)] = c.second;
        }
        return v;
    };
    // A peak differs from both neighbours by more than 25 in the same direction. 140 is 40 above
    // both and counts; 125 is exactly 25 and does not. Slice 0 compares with its one neighbour
    // against 60, so 161 counts and 150 does not. Slice 19 compares against 25, so 130 counts.
    // With spikes at 8 and 10, slice 9 is a dip 100 below both and counts too.
    const Case cases[] = {
        {"a spike of 40 at slice 7", with({{7, 140}}), 0, 10, {7}},
        {"a dip of 40 at slice 7", with({{7, 60}}), 0, 10, {7}},
        {"25 above both is no peak", with({{7, 125}}), 0, 10, {}},
        {"above one neighbour only", with({{7, 140}, {8, 140}}), 0, 10, {}},
        {"a jump of 50 at the first value", with({{0, 150}}), 0, 10, {}},
        {"a jump of 61 at the first value", with({{0, 161}}), 0, 10, {0}},
        {"a jump of 30 at the last value", with({{19, 130}}), 10, 19, {19}},
        {"a jump of 25 at the last value", with({{19, 125}}), 10, 19, {}},
        {"outside the range", with({{7, 140}}), 10, 19, {}},
        {"four spikes, the last two apart", with({{2, 200}, {5, 200}, {8, 200}, {10, 200}}), 0, 10,
         {2, 5, 8, 9, 10}},
        {"alternating: the dips count too", with({{1, 200}, {3, 200}}), 0, 4, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int peaks[20] = {0};
        const int count =
            TorsoModelCreator::FindPeaksInArray(c.values.data(), 20, c.first, c.last, peaks, 60.0f, 25.0f);
        ASSERT_EQ(count, static_cast<int>(c.peaks.size()));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(peaks[i], c.peaks[static_cast<size_t>(i)]);
        }
    }
    // A one-value array yields no peak and writes nothing into the output.
    const float single = 5.0f;
    int peaks[1] = {-1};
    EXPECT_EQ(TorsoModelCreator::FindPeaksInArray(&single, 1, 0, 0, peaks, 60.0f, 25.0f), 0);
}

TEST(TorsoSlicesTest, SmoothingKeepsTheEnds) {
    std::vector<float> values = {10, 20, 60, 20, 10};
    // 0.8 is the weight of each value itself; the ends are not changed.
    TorsoModelCreator::SmoothArrayContEnds(values.data(), 5, 0.8f);
    // Each from the values before the pass: 0.8 v + 0.1 (left + right).
    EXPECT_FLOAT_EQ(values[0], 10.0f);
    EXPECT_FLOAT_EQ(values[1], 0.8f * 20 + 0.1f * (10 + 60));
    EXPECT_FLOAT_EQ(values[2], 0.8f * 60 + 0.1f * (20 + 20));
    EXPECT_FLOAT_EQ(values[3], 0.8f * 20 + 0.1f * (60 + 10));
    EXPECT_FLOAT_EQ(values[4], 10.0f);
    // With only two values both are ends, so nothing changes.
    std::vector<float> two = {10, 90};
    TorsoModelCreator::SmoothArrayContEnds(two.data(), 2, 0.8f);
    EXPECT_EQ(two, (std::vector<float>{10, 90}));
}

TEST(TorsoSlicesTest, WeightedParabolaFit) {
    PolynomialFit2<float> exact;
    // Exact samples of 0.5 x² - 3 x + 170 at x from -10 to 9. The solution holds the x², x and
    // constant coefficients in that order.
    for (int s = 0; s < 20; ++s) {
        const float x = static_cast<float>(s - 10);
        exact.Add(x, 0.5f * x * x - 3.0f * x + 170.0f);
    }
    Vector3D<float> solution;
    ASSERT_TRUE(exact.Solve(solution));
    EXPECT_NEAR(solution.x, 0.5f, 1e-4f);
    EXPECT_NEAR(solution.y, -3.0f, 1e-3f);
    EXPECT_NEAR(solution.z, 170.0f, 1e-2f);
    // A row of weight 0 counts for nothing: an outlier there leaves the fit.
    PolynomialFit2<float> weighted = exact;
    // The third argument is the row's weight; weight 0 leaves the result equal to the exact fit.
    weighted.Add(3.0f, 5000.0f, 0.0f);
    Vector3D<float> same;
    ASSERT_TRUE(weighted.Solve(same));
    EXPECT_EQ(same, solution);
    // Two abscissas cannot fix three coefficients.
    PolynomialFit2<float> two;
    // Each abscissa is given twice, which still leaves only two distinct ones.
    for (float x : {-1.0f, -1.0f, 2.0f, 2.0f}) {
        two.Add(x, x);
    }
    Vector3D<float> untouched(7, 7, 7);
    // A failed solve leaves its output vector unchanged.
    EXPECT_FALSE(two.Solve(untouched));
    EXPECT_EQ(untouched, Vector3D<float>(7, 7, 7));
}

}  // namespace torso_slices_test
