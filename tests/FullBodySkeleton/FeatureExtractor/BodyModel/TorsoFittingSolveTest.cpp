// The torso fit's fixed-point sums, movement vectors, planar solve and
// convergence test on hand-computed inputs.

#include <gtest/gtest.h>

#include <cstdint>

#include "TorsoFittingScene.h"

namespace torso_fitting_solve_test {

using Pairs = Array<TorsoFitting::PointCorrespondenceFP>;

// Only the data point, model point and weight are set; source, inside and the other fields keep
// their defaults.
TorsoFitting::PointCorrespondenceFP Pair(const Vector3D<int>& data, const Vector3D<int>& model, int weight) {
    TorsoFitting::PointCorrespondenceFP p;
    p.dataPoint = data;
    p.modelPoint = model;
    p.weight = weight;
    return p;
}

TEST(TorsoFittingSolve, SumsOfThreePairsAboutAPivot) {
    Pairs pairs;
    // Weights 32, 12 and 4 count 4, 2 and 1; 3 would count 0.
    pairs.Push(Pair(Vector3D<int>(11, 2, 3), Vector3D<int>(1, 12, 3), 32));
    pairs.Push(Pair(Vector3D<int>(1, 2, 8), Vector3D<int>(6, 2, 3), 12));
    pairs.Push(Pair(Vector3D<int>(-1, 2, 3), Vector3D<int>(1, 2, 0), 4));
    pairs.Push(Pair(Vector3D<int>(100, 100, 100), Vector3D<int>(-50, 7, 9), 3));
    RigidTransformationSolver<int64_t> sums;
    sums.Reset();
    // Relative to the pivot (1, 2, 3), the counted model points are (0, 10, 0) x4, (5, 0, 0) x2
    // and (0, 0, -3) x1, which sum to (10, 40, -3). The data points give (10, 0, 0) x4, (0, 0, 5)
    // x2 and (-2, 0, 0) x1, which sum to (38, 0, 10).
    TorsoFitting::AddPointCorrespondences3D(sums, pairs, Vector3D<int>(1, 2, 3));
    // The weight-3 pair counts 0 and adds nothing to any sum, so the total is 4 + 2 + 1.
    EXPECT_EQ(7, sums.m_totalWeight);
    EXPECT_EQ(Vector3D<int64_t>(10, 40, -3), sums.m_sourceSum);
    EXPECT_EQ(Vector3D<int64_t>(38, 0, 10), sums.m_targetSum);
    // Entry 3r + c sums count * data_r * model_c: 4 * 10 * 10 = 400 at (0, 1), 1 * -2 * -3 = 6 at
    // (0, 2) and 2 * 5 * 5 = 50 at (2, 0).
    const int64_t expected[9] = {0, 400, 6, 0, 0, 0, 50, 0, 0};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(expected[i], sums.m_crossCovariance[i]) << i;
    }

    // A constraint pair of full weight 4096 (512) at metre offsets: its
    // cross term 512 * 2000 * 3000 needs more than 32 bits.
    Pairs far;
    far.Push(Pair(Vector3D<int>(2000, 0, 0), Vector3D<int>(3000, 0, 0), 4096));
    sums.Reset();
    TorsoFitting::AddPointCorrespondences3D(sums, far, Vector3D<int>(0, 0, 0));
    // 512 * 2000 * 3000 = 3.072e9, above the 2147483647 that an int holds.
    EXPECT_EQ(int64_t(512) * 2000 * 3000, sums.m_crossCovariance(0, 0));
    RigidTransformationSolver<float> converted;
    // The conversion scales the weight and the cross term by the same factor, 512 becoming 100.
    FixedPointToFloatingPoint(sums, converted);
    EXPECT_EQ(100.0f, converted.m_totalWeight);
    EXPECT_FLOAT_EQ(100.0f * 2000 * 3000, converted.m_crossCovariance(0, 0));
}

TEST(TorsoFittingSolve, MovementVectors) {
    struct Case {
        Vector3D<int> v;
        int length;
        Vector3D<int> out;
    };
    // r = round(sqrt(1024 |v|^2)); out = 32 L v / r, truncated.
    const Case cases[] = {
        {Vector3D<int>(3, 4, 0), 10, Vector3D<int>(6, 8, 0)},
        {Vector3D<int>(1, 1, 1), 100, Vector3D<int>(58, 58, 58)},  // r = 55
        {Vector3D<int>(-1, -1, -1), 100, Vector3D<int>(-58, -58, -58)},
        {Vector3D<int>(0, 0, 0), 100, Vector3D<int>(0, 0, 0)},
        {Vector3D<int>(2, 0, 0), -5, Vector3D<int>(-5, 0, 0)},
        // 32 L v reaches 3.84e9.
        {Vector3D<int>(3000, 4000, 0), 30000, Vector3D<int>(18000, 24000, 0)},
    };
    for (const Case& c : cases) {
        Vector3D<int> out(7, 7, 7);
        // out starts at (7, 7, 7), so every component must be overwritten, the zero vector's too.
        // For (3, 4, 0) and length 10: r = sqrt(1024 * 25) = 160, giving (320 * 3 / 160, 320 * 4 /
        // 160, 0) = (6, 8, 0). For (2, 0, 0) and -5: r = 64 and 32 * -5 * 2 / 64 = -5. For (3000,
        // 4000, 0): r = 160000 and 3.84e9 / 160000 = 24000.
        TorsoFitting::GetMovementVector(c.v, c.v.x * c.v.x + c.v.y * c.v.y + c.v.z * c.v.z, c.length, out);
        EXPECT_EQ(c.out, out) << c.v << " length " << c.length;
    }
}

TEST(TorsoFittingSolve, PlanarSolveChoosesItsBasisByTheAxis) {
    struct Case {
        Vector3D<float> axis;
        // The basis's second vector v: with the first translation zeroed, a
        // pure translation T leaves v (v . T).
        Vector3D<float> v;
    };
    const Case cases[] = {
        {Vector3D<float>(0, 1, 0), Vector3D<float>(0, 0, -1)},
        {Vector3D<float>(1, 0, 0), Vector3D<float>(0, 0, -1)},
        {Vector3D<float>(0, 0, 1), Vector3D<float>(0, -1, 0)},
        {Vector3D<float>(0.6f, 0, 0.8f), Vector3D<float>(0, -1, 0)},
        {Vector3D<float>(0, 0.6f, 0.8f), Vector3D<float>(-1, 0, 0)},
    };
    const Vector3D<int> shift(10, 20, 30);
    Pairs pairs;
    for (int i = 0; i < 20; ++i) {
        const Vector3D<int> model((i * 37) % 200 - 100, (i * 53) % 300 - 150, (i * 71) % 160 - 80);
        // Every pair is a pure shift by (10, 20, 30), and the model points spread over about ±100,
        // ±150 and ±80 mm.
        pairs.Push(Pair(model + shift, model, 32));
    }
    const BodyParameters body;
    TorsoFitting fitting(body);
    const Vector3D<float> T(10, 20, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.axis);
        // Unit axes are exact in Q12; the tilted ones come within rounding.
        const float tolerance = c.axis.x == 0.6f || c.axis.y == 0.6f ? 0.2f : 1e-4f;
        for (const bool zeroFirst : {true, false}) {
            Matrix3X3<float> rotation;
            Vector3D<float> translation;
            ASSERT_TRUE(fitting.SolveTransformation2D(pairs, nullptr, Vector3D<float>(0, 0, 0), c.axis, false, rotation,
                                                      translation, 2, zeroFirst));
            // Unzeroed, the translation is T less its part along the axis, so axis (0, 1, 0) gives
            // (10, 0, 30). Zeroed, v = (0, 0, -1) gives v * -30 = (0, 0, 30).
            const Vector3D<float> expected = zeroFirst ? c.v * c.v.Dot(T) : T - c.axis * c.axis.Dot(T);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(expected[k], translation[k], tolerance) << k << (zeroFirst ? " zeroed" : "");
            }
            // A pure shift must give no turn.
            EXPECT_LT(torso_fitting_test::AngleBetween(rotation, Matrix3X3<float>::Identity()), 0.05f);
        }
        // From the 3-D sums: the same plane.
        RigidTransformationSolver<int64_t> sums;
        sums.Reset();
        TorsoFitting::AddPointCorrespondences3D(sums, pairs, Vector3D<int>(0, 0, 0));
        RigidTransformationSolver<float> floatSums;
        FixedPointToFloatingPoint(sums, floatSums);
        Matrix3X3<float> rotation;
        Vector3D<float> translation;
        // Passing the converted sums with step 1 must reach the same zeroed-first translation.
        ASSERT_TRUE(fitting.SolveTransformation2D(pairs, &floatSums, Vector3D<float>(0, 0, 0), c.axis, false, rotation,
                                                  translation, 1, true));
        const Vector3D<float> expected = c.v * c.v.Dot(T);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(expected[k], translation[k], 1e-3f) << k << " from sums";
        }
    }
}

TEST(TorsoFittingSolve, PlanarSolveTurnsAboutItsAxisOnly) {
    // Pairs turned 10 degrees about an axis through a pivot.
    const Vector3D<float> axis = Vector3D<float>(0.3f, 0.0f, 0.954f).Normalized();
    const Matrix3X3<float> turn = torso_fitting_test::Rotation(axis, 10.0f);
    const Vector3D<float> pivot(5, 400, -20);
    Pairs pairs;
    for (int i = 0; i < 40; ++i) {
        const Vector3D<float> model(static_cast<float>((i * 37) % 300 - 150), static_cast<float>((i * 53) % 600 - 300),
                                    static_cast<float>((i * 71) % 160 - 80));
        // Each data point is its model point turned about the pivot, so the true motion has no
        // translation of its own and the solve must report exactly zero.
        const Vector3D<float> data = pivot + turn * (model - pivot);
        pairs.Push(Pair(torso_fitting_test::Rounded(data), torso_fitting_test::Rounded(model), 32));
    }
    const BodyParameters body;
    TorsoFitting fitting(body);
    Matrix3X3<float> rotation;
    Vector3D<float> translation;
    ASSERT_TRUE(fitting.SolveTransformation2D(pairs, nullptr, pivot, axis, true, rotation, translation, 2, false));
    EXPECT_EQ(Vector3D<float>(0, 0, 0), translation);
    EXPECT_LT(torso_fitting_test::AngleBetween(turn, rotation), 0.3f);
    // A turn about the axis leaves the axis fixed, to within 1e-5.
    const Vector3D<float> fixed = rotation * axis;
    EXPECT_NEAR(0.0f, (fixed - axis).Magnitude(), 1e-5f);

    // No pairs: nothing to solve.
    Pairs none;
    // Both settings of the fifth argument fail on an empty set.
    EXPECT_FALSE(fitting.SolveTransformation2D(none, nullptr, pivot, axis, true, rotation, translation, 2, false));
    EXPECT_FALSE(fitting.SolveTransformation2D(none, nullptr, pivot, axis, false, rotation, translation, 2, false));
}

TEST(TorsoFittingSolve, ConvergenceByDisplacementAndAngle) {
    const BodyParameters body;
    TorsoFitting fitting(body);
    const Frame3D<float> before(Vector3D<float>(0, 0, 2000), Matrix3X3<float>::Identity());
    // moved shifts the origin by dx along x and turns about y by the given degrees.
    const auto moved = [&](float dx, float degrees) {
        return Frame3D<float>(before.m_origin + Vector3D<float>(dx, 0, 0),
                              torso_fitting_test::Rotation(Vector3D<float>(0, 1, 0), degrees));
    };
    // Defaults: 1 mm and 0.5 degrees.
    EXPECT_TRUE(fitting.IsConverged(before, before, nullptr));
    // 0.9 mm and 0.4 degrees are both under the defaults; 1.1 mm or 0.6 degrees alone is enough to
    // fail.
    EXPECT_TRUE(fitting.IsConverged(before, moved(0.9f, 0.4f), nullptr));
    EXPECT_FALSE(fitting.IsConverged(before, moved(1.1f, 0.0f), nullptr));
    EXPECT_FALSE(fitting.IsConverged(before, moved(0.0f, 0.6f), nullptr));
    // A threshold of 0 switches convergence off, even for no motion.
    fitting.settings.icpStopDisplacementThreshold = 0.0f;
    EXPECT_FALSE(fitting.IsConverged(before, before, nullptr));
    // Restoring the displacement threshold leaves the angle threshold of 0 as the only thing that
    // decides.
    fitting.settings.icpStopDisplacementThreshold = 1.0f;
    fitting.settings.icpStopAngleThresholdDeg = 0.0f;
    EXPECT_FALSE(fitting.IsConverged(before, before, nullptr));
}

}  // namespace torso_fitting_solve_test
