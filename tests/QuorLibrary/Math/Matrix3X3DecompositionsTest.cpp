/*
 * Tests the 3x3 matrix decompositions for float and double: singular value decomposition,
 * pseudo-inverse, polar decomposition, eigenvalues, eigenvectors and the symmetric conversions.
 * Random test matrices are built in double from two random rotations and chosen singular values,
 * then rounded once to the element type, so each matrix's rank and determinant sign are known in
 * advance. Tolerances are multiples of a per-type precision, and the relative rank threshold
 * handed to the decompositions is wider for float. Every random trial uses a fixed seed, so
 * failures reproduce with the reported rank and trial.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "QuorLibrary/Math/Matrix3X3.h"
#include "QuorLibrary/Math/SymmetricMatrix3X3.h"
#include "MatrixTestSupport.h"

namespace {

using matrix_test::IsRotation;
using matrix_test::MatricesNear;
using matrix_test::VectorsNear;

// Base tolerance per element type; only the float and double specialisations are defined, so any
// other type fails to link.
template <typename T>
double Precision();
template <>
double Precision<float>() {
    return 1e-4;
}
template <>
double Precision<double>() {
    return 1e-9;
}

// The relative threshold that separates a rank: float loses about 1e-7 of
// the largest eigenvalue of A^T A, so its zero eigenvalues need a wider cut.
template <typename T>
T RankThreshold() {
    // The choice compares sizes, not types, so any type as large as float takes the wider cut.
    return sizeof(T) == sizeof(float) ? static_cast<T>(1e-5) : static_cast<T>(1e-8);
}

// Converts element by element, so a matrix is built at double accuracy and rounded to T only at
// the end.
template <typename T>
Matrix3X3<T> Round(const Matrix3X3<double>& m) {
    Matrix3X3<T> out;
    for (int i = 0; i < 9; ++i) {
        out[i] = static_cast<T>(m[i]);
    }
    return out;
}

// A random matrix of the given rank with singular values between 1 and 100.
template <typename T>
Matrix3X3<T> RandomMatrixOfRank(std::mt19937& rng, int rank) {
    std::uniform_real_distribution<double> value(1.0, 100.0);
    // Singular values past the rank stay 0; for rank 1 the product is U diag(s, 0, 0) V^T, of
    // exactly that rank before rounding.
    double sigma[3] = {0, 0, 0};
    for (int k = 0; k < rank; ++k) {
        sigma[k] = value(rng);
    }
    const Matrix3X3<double> u = matrix_test::RandomRotation<double>(rng);
    Matrix3X3<double> v = matrix_test::RandomRotation<double>(rng);
    // A flipped column makes V a reflection, which shows as a negative determinant only when all
    // three singular values are nonzero.
    if (rng() % 2 == 0) {
        v.ScaleColumn(0, -1.0);  // a negative determinant
    }
    // Rounding to float leaves tiny nonzero singular values where exact zeros were, which is what
    // the rank threshold must remove.
    return Round<T>(u * Matrix3X3<double>::Diagonal(sigma[0], sigma[1], sigma[2]) * v.Transposed());
}

template <typename T>
Matrix3X3<T> Reconstruct(const Matrix3X3<T>& U, const Vector3D<T>& sigma, const Matrix3X3<T>& V) {
    // Rebuilds U diag(sigma) V^T from the outputs, the product every decomposition test compares
    // with its input.
    return U * Matrix3X3<T>::Diagonal(sigma) * V.Transposed();
}

template <typename T>
class Matrix3X3DecompositionTest : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
// Each TYPED_TEST below runs once with float and once with double.
TYPED_TEST_SUITE(Matrix3X3DecompositionTest, ElementTypes);

TYPED_TEST(Matrix3X3DecompositionTest, SingularValueDecompositionReconstructsRandomMatricesOfEveryRank) {
    using T = TypeParam;
    std::mt19937 rng(3141);
    for (int rank = 1; rank <= 3; ++rank) {
        for (int trial = 0; trial < 300; ++trial) {
            const Matrix3X3<T> a = RandomMatrixOfRank<T>(rng, rank);
            Matrix3X3<T> U;
            Matrix3X3<T> V;
            Vector3D<T> sigma;
            // With the relative threshold, singular values that rounding leaves near zero in a
            // rank-deficient matrix are expected to come out as exactly 0.
            a.SingularValueDecomposition(U, sigma, V, RankThreshold<T>());
            ASSERT_TRUE(MatricesNear(a, Reconstruct(U, sigma, V), 100 * Precision<T>()))
                << "rank " << rank << " trial " << trial;
            // Singular values must come sorted from largest to smallest and never negative.
            ASSERT_TRUE(sigma.x >= sigma.y && sigma.y >= sigma.z && sigma.z >= 0) << sigma;
            ASSERT_TRUE(IsRotation(V, 10 * Precision<T>()));
            // Only a full-rank matrix with a negative determinant needs the reflection in U; in
            // every other case the test demands that U itself be a rotation.
            if (rank == 3 && a.Determinant() < 0) {
                // All three kept with a negative determinant: U reflects.
                Matrix3X3<T> reflected = U;
                reflected.ScaleColumn(2, T(-1));
                ASSERT_TRUE(IsRotation(reflected, 10 * Precision<T>()));
            } else {
                ASSERT_TRUE(IsRotation(U, 10 * Precision<T>())) << "rank " << rank << " trial " << trial;
            }
            if (rank < 3) {
                // Dropped singular values are exactly 0.
                ASSERT_EQ(T(0), sigma.z);
                if (rank == 1) {
                    ASSERT_EQ(T(0), sigma.y);
                }
            }
        }
    }
}

TYPED_TEST(Matrix3X3DecompositionTest, SingularValueDecompositionEdgeCases) {
    using T = TypeParam;
    Matrix3X3<T> U;
    Matrix3X3<T> V;
    Vector3D<T> sigma;
    for (T threshold : {T(0), static_cast<T>(1e-8), T(0.5)}) {
        // The zero matrix must give zero singular values and the identity for U whatever the
        // threshold, 0 included.
        Matrix3X3<T>().ActualSingularValueDecomposition(U, sigma, V, threshold);
        EXPECT_EQ(Vector3D<T>(0, 0, 0), sigma);
        EXPECT_EQ(Matrix3X3<T>::Identity(), U);
    }
    const Matrix3X3<T> positive = Matrix3X3<T>::Diagonal(3, 2, 1);
    positive.ActualSingularValueDecomposition(U, sigma, V, static_cast<T>(1e-8));
    EXPECT_TRUE(VectorsNear(Vector3D<T>(3, 2, 1), sigma, 1e-6));
    EXPECT_TRUE(MatricesNear(positive, Reconstruct(U, sigma, V), 1e-5));
    const Matrix3X3<T> negative = Matrix3X3<T>::Diagonal(3, 2, -1);
    // Singular values stay positive for diag(3, 2, -1), so the minus sign has to appear in U,
    // whose determinant is then -1.
    negative.ActualSingularValueDecomposition(U, sigma, V, static_cast<T>(1e-8));
    EXPECT_TRUE(VectorsNear(Vector3D<T>(3, 2, 1), sigma, 1e-6));
    EXPECT_NEAR(-1.0, static_cast<double>(U.Determinant()), 1e-6);
    EXPECT_TRUE(MatricesNear(negative, Reconstruct(U, sigma, V), 1e-5));
}

TEST(Matrix3X3Decomposition, RankOneOfOnesInDoublePrecision) {
    Matrix3X3<double> ones;
    // Every element is 1: rank one, with singular value 3 along (1, 1, 1) / sqrt(3) and the other
    // two exactly 0.
    ones.Set(1.0);
    Matrix3X3<double> U;
    Matrix3X3<double> V;
    Vector3D<double> sigma;
    ones.ActualSingularValueDecomposition(U, sigma, V, 1e-8);
    EXPECT_TRUE(VectorsNear(Vector3D<double>(3, 0, 0), sigma, 1e-12));
    const double third = 1.0 / std::sqrt(3.0);
    EXPECT_NEAR(1.0, std::abs(U.GetColumn(0).Dot(Vector3D<double>(third, third, third))), 1e-12);
    const Vector3D<double> u1 = U.GetColumn(1);
    // The columns completing U are not unique; the test only requires the second to have a zero
    // component.
    EXPECT_TRUE(u1.x == 0 || u1.y == 0 || u1.z == 0) << u1;
    EXPECT_TRUE(IsRotation(U, 1e-12));
    EXPECT_TRUE(MatricesNear(ones, Reconstruct(U, sigma, V), 1e-12));
}

// The decomposed matrix may also be one of the outputs.
TYPED_TEST(Matrix3X3DecompositionTest, DecompositionIntoItselfGivesTheSameResult) {
    using T = TypeParam;
    const Matrix3X3<T> a(2, -1, 4, 0.5, 3, 1, -2, 2, 5);
    Matrix3X3<T> U;
    Matrix3X3<T> V;
    Vector3D<T> sigma;
    a.ActualSingularValueDecomposition(U, sigma, V, static_cast<T>(1e-8));
    Matrix3X3<T> intoU = a;
    Matrix3X3<T> otherV;
    Vector3D<T> otherSigma;
    // U aliases the source matrix here, and the results must still match the separate-output call
    // bit for bit.
    intoU.ActualSingularValueDecomposition(intoU, otherSigma, otherV, static_cast<T>(1e-8));
    EXPECT_EQ(U, intoU);
    EXPECT_EQ(V, otherV);
    Matrix3X3<T> intoV = a;
    Matrix3X3<T> otherU;
    // The other entry point, with V aliasing the source, must give the same bits for U, V and
    // sigma.
    intoV.SingularValueDecomposition(otherU, otherSigma, intoV, static_cast<T>(1e-8));
    EXPECT_EQ(U, otherU);
    EXPECT_EQ(V, intoV);
    EXPECT_EQ(sigma, otherSigma);
}

TYPED_TEST(Matrix3X3DecompositionTest, PseudoInverseSatisfiesTheMoorePenroseIdentities) {
    using T = TypeParam;
    // Only the kept value is inverted: 1 / 2 = 0.5, while the dropped zeros stay 0.
    EXPECT_TRUE(MatricesNear(Matrix3X3<T>::Diagonal(0.5, 0, 0),
                             Matrix3X3<T>::Diagonal(2, 0, 0).PseudoInverse(static_cast<T>(1e-8)), 1e-7));
    const Matrix3X3<T> invertible(2, -1, 0, 1, 3, 1, 0, 2, 4);
    // For an invertible matrix the pseudo-inverse must agree with the ordinary inverse.
    EXPECT_TRUE(MatricesNear(invertible.Inverse(static_cast<T>(1e-6)),
                             invertible.PseudoInverse(static_cast<T>(1e-8)), 10 * Precision<T>()));
    std::mt19937 rng(99);
    for (int rank = 1; rank <= 3; ++rank) {
        for (int trial = 0; trial < 20; ++trial) {
            const Matrix3X3<T> a = RandomMatrixOfRank<T>(rng, rank);
            const Matrix3X3<T> p = a.PseudoInverse(RankThreshold<T>());
            // The four Moore-Penrose conditions; A P A = A gets the widest tolerance because its
            // entries grow with singular values up to 100.
            EXPECT_TRUE(MatricesNear(a, a * p * a, 200 * Precision<T>())) << rank;
            EXPECT_TRUE(MatricesNear(p, p * a * p, 10 * Precision<T>())) << rank;
            const Matrix3X3<T> ap = a * p;
            const Matrix3X3<T> pa = p * a;
            EXPECT_TRUE(MatricesNear(ap, ap.Transposed(), 10 * Precision<T>())) << rank;
            EXPECT_TRUE(MatricesNear(pa, pa.Transposed(), 10 * Precision<T>())) << rank;
        }
    }
}

TYPED_TEST(Matrix3X3DecompositionTest, PolarDecompositionSeparatesRotationAndStretch) {
    using T = TypeParam;
    std::mt19937 rng(17);
    const Matrix3X3<T> rotation = matrix_test::RandomRotation<T>(rng);
    // The stretch diag(2, 3, 4) is symmetric positive definite, so the polar rotation part of R
    // diag(2, 3, 4) must be R itself.
    const Matrix3X3<T> stretched = rotation * Matrix3X3<T>::Diagonal(2, 3, 4);
    EXPECT_TRUE(MatricesNear(rotation, stretched.PolarDecompositionRotationPart(), 10 * Precision<T>()));

    // A negative determinant gives a reflection, not a rotation.
    const Matrix3X3<T> mirror = Matrix3X3<T>::Diagonal(1, 1, -1);
    // diag(1, 1, -1) is already orthogonal, so the orthogonal factor is the matrix itself.
    EXPECT_TRUE(MatricesNear(mirror, mirror.PolarDecompositionRotationPart(), 1e-6));

    for (int trial = 0; trial < 50; ++trial) {
        const Matrix3X3<T> a = RandomMatrixOfRank<T>(rng, 3);
        Matrix3X3<T> R;
        Matrix3X3<T> V;
        Vector3D<T> sigma;
        // R is the orthogonal factor, and V with sigma gives the symmetric stretch V diag(sigma)
        // V^T, so A = R S.
        a.PolarDecompositionRotationAndScale(R, sigma, V);
        const Matrix3X3<T> stretch = V * Matrix3X3<T>::Diagonal(sigma) * V.Transposed();
        EXPECT_TRUE(MatricesNear(a, R * stretch, 100 * Precision<T>()));
        // Both polar entry points must give the same R, compared exactly.
        EXPECT_EQ(R, a.PolarDecompositionRotationPart());
        Matrix3X3<T> proper = R;
        if (a.Determinant() < 0) {
            EXPECT_LT(R.Determinant(), T(0));
            // With a negative determinant R is a reflection; negating one column gives a matrix
            // that can be checked as a rotation.
            proper.ScaleColumn(0, T(-1));
        }
        EXPECT_TRUE(IsRotation(proper, 10 * Precision<T>()));
    }
}

TEST(Matrix3X3Eigenvalues, CubicFormulaCases) {
    // Prefilled with 7 so any slot left unwritten shows.
    double d[3] = {7, 7, 7};
    // The return value counts the distinct real eigenvalues, written in descending order.
    ASSERT_EQ(3, Matrix3X3<double>::Diagonal(3, 2, 1).GetEigenvalues(d));
    // The single-precision angle offsets show in double.
    EXPECT_NEAR(3.0, d[0], 1e-12);
    EXPECT_NEAR(2.00000013, d[1], 1e-8);
    EXPECT_NEAR(0.99999997, d[2], 1e-8);
    float f[3] = {7, 7, 7};
    ASSERT_EQ(3, Matrix3X3<float>::Diagonal(3, 2, 1).GetEigenvalues(f));
    EXPECT_NEAR(3.0f, f[0], 1e-5);
    EXPECT_NEAR(2.0f, f[1], 1e-5);
    EXPECT_NEAR(1.0f, f[2], 1e-5);

    // A multiple of the identity reports one eigenvalue and leaves the rest.
    float e0 = 7, e1 = 7, e2 = 7;
    ASSERT_EQ(1, Matrix3X3<float>::Identity().GetEigenvalues(e0, e1, e2));
    EXPECT_NEAR(1.0f, e0, 1e-2);  // cubic roots amplify float rounding near a triple root
    EXPECT_EQ(7.0f, e1);
    EXPECT_EQ(7.0f, e2);
    double g0 = 7, g1 = 7, g2 = 7;
    // Without scaling, the double identity yields exactly 1.
    ASSERT_EQ(1, Matrix3X3<double>::Identity().GetEigenvaluesNoScaling(g0, g1, g2));
    EXPECT_EQ(1.0, g0);
    EXPECT_EQ(7.0, g1);

    // Complex pair: one real eigenvalue.
    Vector3D<float> values(7, 7, 7);
    // A quarter turn about z has eigenvalues i, -i and 1, so only the real one is written.
    ASSERT_EQ(1, Matrix3X3<float>(0, -1, 0, 1, 0, 0, 0, 0, 1).GetEigenvalues(values));
    EXPECT_NEAR(1.0f, values.x, 1e-5);
    EXPECT_EQ(7.0f, values.y);
}

// MaxAbs skips m00, so diag(10, 2, 1) is scaled by 1000/2 = 500.
TEST(Matrix3X3Eigenvalues, ScalingIgnoresTheTopLeftElement) {
    float scaled[3];
    ASSERT_EQ(3, Matrix3X3<float>::Diagonal(10, 2, 1).GetEigenvaluesWithScaling(scaled[0], scaled[1], scaled[2]));
    EXPECT_TRUE(VectorsNear(Vector3D<float>(10, 2, 1), Vector3D<float>(scaled[0], scaled[1], scaled[2]), 1e-5));
    float plain[3];
    ASSERT_EQ(3, Matrix3X3<float>::Diagonal(5000, 1000, 500).GetEigenvaluesNoScaling(plain[0], plain[1], plain[2]));
    for (int k = 0; k < 3; ++k) {
        // Scaling diag(10, 2, 1) by 500 gives diag(5000, 1000, 500), so the scaled result must be
        // the unscaled one of that matrix times 1 / 500, bit for bit.
        EXPECT_EQ(plain[k] * (1.0f / 500.0f), scaled[k]) << k;
    }
}

// Where the scale that GetEigenvaluesWithScaling applies overflows the float
// cubic (m00, which that scale leaves out, far above the rest: a covariance
// stretched along x) or is infinite (a tiny matrix), the eigenvalues come from a copy scaled by all
// nine elements and solved in double, instead of three NaNs.
TEST(Matrix3X3Eigenvalues, ExtremeScalesFallBackToTheWholeMatrix) {
    const Matrix3X3<double> stretched(1e5, 2, 1, 2, 3, 0.5, 1, 0.5, 1);
    const auto scaledBase = [](double s) {
        Matrix3X3<double> m(3, 0.5, 0, 0.5, 2, 0.25, 0, 0.25, 1);
        m *= s;
        return m;
    };
    struct Case {
        const char* name;
        Matrix3X3<double> m;
    };
    const Case cases[] = {
        {"m00 dwarfs the rest", stretched},
        {"m00 just past the overflow", Matrix3X3<double>(9000, 1, 0, 1, 1, 0, 0, 0, 0.5)},
        {"tiny", scaledBase(1e-38)},
        {"subnormal", scaledBase(1e-41)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix3X3<float> m;
        Matrix3X3<double> rounded;
        // The float elements are copied back into double, so the double reference solves the same
        // rounded matrix.
        for (int i = 0; i < 9; ++i) {
            m[i] = static_cast<float>(c.m[i]);
            rounded[i] = m[i];
        }
        double expected[3];
        ASSERT_EQ(3, rounded.GetEigenvalues(expected));
        float values[3];
        ASSERT_EQ(3, m.GetEigenvalues(values));
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(std::isfinite(values[k])) << k;
            // The tolerance is relative to the largest expected eigenvalue, since the cases span
            // from 1e5 down to subnormal sizes.
            EXPECT_NEAR(expected[k], values[k], 1e-5 * std::abs(expected[0])) << k;
        }
    }
}

TYPED_TEST(Matrix3X3DecompositionTest, EigenvectorsOfGeneralMatrices) {
    using T = TypeParam;
    // For diag(3, 2, 1) and eigenvalue 3 the eigenvector is the x axis.
    EXPECT_TRUE(VectorsNear(Vector3D<T>(1, 0, 0), Matrix3X3<T>::Diagonal(3, 2, 1).GetEigenvector(T(3)), 1e-6));
    // For the identity every vector is an eigenvector; the expected answer is exactly (1, 0, 0).
    EXPECT_EQ(Vector3D<T>(1, 0, 0), Matrix3X3<T>::Identity().GetEigenvector(T(1)));
    // A non-symmetric matrix with real eigenvalues 4, 2, -1.
    std::mt19937 rng(23);
    Matrix3X3<double> basis;
    do {
        for (int i = 0; i < 9; ++i) {
            basis[i] = std::uniform_real_distribution<double>(-1, 1)(rng);
        }
    } while (std::abs(basis.Determinant()) < 0.2);
    // The similarity transform keeps the eigenvalues 4, 2 and -1 while making the matrix
    // non-symmetric.
    const Matrix3X3<T> a = Round<T>(basis * Matrix3X3<double>::Diagonal(4, 2, -1) * basis.Inverse(1e-12));
    T values[3];
    ASSERT_EQ(3, a.GetEigenvalues(values));
    EXPECT_NEAR(4.0, static_cast<double>(values[0]), 1e-3);
    EXPECT_NEAR(2.0, static_cast<double>(values[1]), 1e-3);
    EXPECT_NEAR(-1.0, static_cast<double>(values[2]), 1e-3);
    for (T lambda : values) {
        const Vector3D<T> v = a.GetEigenvector(lambda);
        // Each eigenvector must have unit length and satisfy A v = lambda v.
        EXPECT_NEAR(1.0, static_cast<double>(v.MagnitudeSquared()), 1e-5);
        EXPECT_TRUE(VectorsNear(v * lambda, a * v, 1e-3)) << lambda;
    }
}

TYPED_TEST(Matrix3X3DecompositionTest, SymmetricConversionsAndNormalEquations) {
    using T = TypeParam;
    const Matrix3X3<T> a(1, 2, 3, -4, 5, 6, 7, -8, 9);
    // ToSymmetricMatrix keeps the upper triangle 1, 2, 3, 5, 6, 9 and ignores the lower one.
    EXPECT_EQ(SymmetricMatrix3X3<T>(1, 2, 3, 5, 6, 9), a.ToSymmetricMatrix());
    // Converting back mirrors the upper triangle into the lower.
    EXPECT_EQ(Matrix3X3<T>(1, 2, 3, 2, 5, 6, 3, 6, 9), Matrix3X3<T>(a.ToSymmetricMatrix()));
    // NormalEquationsMatrix must equal A^T A exactly.
    EXPECT_EQ(Matrix3X3<T>(a.NormalEquationsMatrix()), a.Transposed() * a);

    // The zero matrix has no usable column and falls back to (1, 0, 0).
    EXPECT_EQ(Vector3D<T>(1, 0, 0), Matrix3X3<T>().LargestColumnNormalized());
    // The identity's columns all have length 1, and the expected answer is the last column.
    EXPECT_TRUE(VectorsNear(Vector3D<T>(0, 0, 1), Matrix3X3<T>::Identity().LargestColumnNormalized(), 1e-6));
    // The columns are (0, 0, 0), (1, 1, 1) and (3, 0, -4); the third is longest at length 5 and
    // normalises to (0.6, 0, -0.8).
    EXPECT_TRUE(VectorsNear(Vector3D<T>(0.6, 0, -0.8), Matrix3X3<T>(0, 1, 3, 0, 1, 0, 0, 1, -4).LargestColumnNormalized(),
                            1e-6));
}

// A column whose squared length is a float denormal is treated as null, as
// Normalize treats it, instead of becoming (NaN, -inf, NaN).
TEST(Matrix3X3Decomposition, DenormalLengthsNormaliseToUnitX) {
    // The only nonzero column has length 1e-20, and its square 1e-40 lies below float's smallest
    // normal number.
    const Matrix3X3<float> tiny(0, 0, 0, 0, 1e-20f, 0, 0, 0, 0);
    EXPECT_EQ(Vector3D<float>(1, 0, 0), tiny.LargestColumnNormalized());
    EXPECT_EQ(Vector3D<float>(1, 0, 0), tiny.ToSymmetricMatrix().LargestColumnNormalized());
    // The adjugate of diag(3, 2, 1)e-10 - 1e-10 I has one row of length 2e-20.
    Vector3D<float> v;
    SymmetricMatrix3X3<float>::Diagonal(Vector3D<float>(3e-10f, 2e-10f, 1e-10f)).GetEigenvector(1e-10f, v);
    EXPECT_EQ(Vector3D<float>(1, 0, 0), v);
}

}  // namespace
