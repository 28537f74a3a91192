// The weighted rigid solves of one ICP step of the torso fit: the integer
// pair sums in space and in a plane, the planar solve about an axis, and the
// convergence test between two steps.

#include <cmath>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingVectors.h"

namespace {

using torso_fitting::InverseLength;
using torso_fitting::kMaxInverseLength;

// A Q5 pair weight brought to Q2, rounded: full weight counts 4.
int64_t SolveWeight(int weight) { return (int64_t(weight) + 4) >> 3; }

// Columns u, v and the unit axis a, u and v spanning the plane across it.
Matrix3X3<float> PlaneBasis(const Vector3D<float>& a) {
    // u is built perpendicular to a by zeroing one component of a and swapping the other two with
    // one sign flipped. The zeroed component is always one of smallest magnitude, so u stays as
    // long as possible. Example: a = (0, 0, 1) takes the first branch and gives u = (-1, 0, 0).
    const float ax = std::fabs(a.x);
    const float ay = std::fabs(a.y);
    const float az = std::fabs(a.z);
    Vector3D<float> u;
    if (ay <= ax && ay < az) {
        u = Vector3D<float>(-a.z, 0.0f, a.x);
    } else if (ay > ax && ax < az) {
        u = Vector3D<float>(0.0f, a.z, -a.y);
    } else {
        u = Vector3D<float>(a.y, -a.x, 0.0f);
    }
    const float inverse = InverseLength(u);
    // An infinite or huge inverse length means u is null or nearly so, as for a null or tiny axis;
    // u then falls back to (1, 0, 0).
    u = inverse >= kMaxInverseLength ? Vector3D<float>(1.0f, 0.0f, 0.0f) : u * inverse;
    // v is a unit vector perpendicular to both only if a is a unit vector, so the basis is
    // orthonormal just for unit axes.
    const Vector3D<float> v = a.Cross(u);
    Matrix3X3<float> basis;
    for (int r = 0; r < 3; ++r) {
        basis(r, 0) = u[r];
        basis(r, 1) = v[r];
        basis(r, 2) = a[r];
    }
    return basis;
}

// Rounds to the nearest 1/4096 step, halves upward: 0.5 gives 2048 and 1.0 gives 4096.
int FloatToQ12(float x) { return static_cast<int>(std::floor(x * 4096.0f + 0.5f)); }

}  // namespace

// Adds to sums without clearing them, so the caller decides when a step starts. Points are taken
// relative to the integer pivot to keep the products small. Model points go into m_sourceSum and
// data points into m_targetSum, and cross covariance entry (r, c) sums w times data element r
// times model element c.
void TorsoFitting::AddPointCorrespondences3D(RigidTransformationSolver<int64_t>& sums,
                                             const Array<PointCorrespondenceFP>& pairs, const Vector3D<int>& pivot) {
    for (int i = 0; i < pairs.Size(); ++i) {
        const PointCorrespondenceFP& pair = pairs[i];
        // Example: full weight 32 gives (32 + 4) >> 3 = 4; any weight below 4 gives 0 and drops
        // the pair.
        const int64_t w = SolveWeight(pair.weight);
        const Vector3D<int> a = pair.dataPoint - pivot;
        const Vector3D<int> b = pair.modelPoint - pivot;
        sums.m_totalWeight += w;
        for (int r = 0; r < 3; ++r) {
            const int64_t wa = w * a[r];
            sums.m_sourceSum[r] += w * b[r];
            sums.m_targetSum[r] += wa;
            for (int c = 0; c < 3; ++c) {
                sums.m_crossCovariance(r, c) += wa * b[c];
            }
        }
    }
}

// Unlike the 3D sums, these start from zero in 64-bit integers and are then assigned, replacing
// out's previous sums. Each point has the pivot subtracted and is projected onto the Q12 plane
// axes u and v.
void TorsoFitting::AddPointCorrespondences2D(RigidTransformationSolver2D<float>& out,
                                             const Array<PointCorrespondenceFP>& pairs, const Matrix3X3<float>& basis,
                                             const Vector3D<int>& pivot) {
    const Vector3D<int> u(FloatToQ12(basis(0, 0)), FloatToQ12(basis(1, 0)), FloatToQ12(basis(2, 0)));
    const Vector3D<int> v(FloatToQ12(basis(0, 1)), FloatToQ12(basis(1, 1)), FloatToQ12(basis(2, 1)));
    const auto inPlane = [&](const Vector3D<int>& p) {
        const Vector3D<int> q = p - pivot;
        const int64_t x = int64_t(u.x) * q.x + int64_t(u.y) * q.y + int64_t(u.z) * q.z;
        const int64_t y = int64_t(v.x) * q.x + int64_t(v.y) * q.y + int64_t(v.z) * q.z;
        // Back from Q12 to millimetres, rounded: u = (4096, 0, 0) and q.x = 100 give (409600 +
        // 2048) >> 12 = 100.
        return Vector2D<int64_t>((x + 2048) >> 12, (y + 2048) >> 12);
    };
    int64_t total = 0;
    int64_t model[2] = {0, 0};
    int64_t data[2] = {0, 0};
    int64_t cross[2][2] = {{0, 0}, {0, 0}};
    for (int i = 0; i < pairs.Size(); ++i) {
        const PointCorrespondenceFP& pair = pairs[i];
        const int64_t w = SolveWeight(pair.weight);
        const Vector2D<int64_t> a = inPlane(pair.dataPoint);
        const Vector2D<int64_t> b = inPlane(pair.modelPoint);
        total += w;
        const int64_t wa[2] = {w * a.x, w * a.y};
        model[0] += w * b.x;
        model[1] += w * b.y;
        data[0] += wa[0];
        data[1] += wa[1];
        for (int r = 0; r < 2; ++r) {
            cross[r][0] += wa[r] * b.x;
            cross[r][1] += wa[r] * b.y;
        }
    }
    out.m_totalWeight = static_cast<float>(total);
    out.m_sourceSum = Vector2D<float>(static_cast<float>(model[0]), static_cast<float>(model[1]));
    out.m_targetSum = Vector2D<float>(static_cast<float>(data[0]), static_cast<float>(data[1]));
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            out.m_crossCovariance(r, c) = static_cast<float>(cross[r][c]);
        }
    }
}

// Given 3D sums, they are projected into the plane, and the pairs and pivot go unused; otherwise
// the pairs are summed directly in the plane. The planar result is lifted back into a rotation
// about the axis and a translation across it.
bool TorsoFitting::SolveTransformation2D(const Array<PointCorrespondenceFP>& pairs,
                                         const RigidTransformationSolver<float>* sums3D, const Vector3D<float>& pivot,
                                         const Vector3D<float>& axis, bool rotationOnly, Matrix3X3<float>& rotation,
                                         Vector3D<float>& translation, int, bool zeroFirstTranslation) {
    const Matrix3X3<float> basis = PlaneBasis(axis);
    // floor(x + 0.5) rounds halves upward: -2.5 becomes -2.
    const Vector3D<int> fixedPivot(static_cast<int>(std::floor(pivot.x + 0.5f)),
                                   static_cast<int>(std::floor(pivot.y + 0.5f)),
                                   static_cast<int>(std::floor(pivot.z + 0.5f)));
    solver2D.Reset();
    if (sums3D != nullptr) {
        const Vector3D<float> u(basis(0, 0), basis(1, 0), basis(2, 0));
        const Vector3D<float> v(basis(0, 1), basis(1, 1), basis(2, 1));
        solver2D.m_totalWeight = sums3D->m_totalWeight;
        solver2D.m_sourceSum = Vector2D<float>(u.Dot(sums3D->m_sourceSum), v.Dot(sums3D->m_sourceSum));
        solver2D.m_targetSum = Vector2D<float>(u.Dot(sums3D->m_targetSum), v.Dot(sums3D->m_targetSum));
        // B^T C B expresses the cross covariance in (u, v, a) coordinates; only its top-left 2×2
        // block, the part in the plane, is kept.
        const Matrix3X3<float> inPlane = basis.Transposed() * sums3D->m_crossCovariance * basis;
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 2; ++c) {
                solver2D.m_crossCovariance(r, c) = inPlane(r, c);
            }
        }
    } else {
        AddPointCorrespondences2D(solver2D, pairs, basis, fixedPivot);
    }

    Matrix2X2<float> r2;
    Vector2D<float> t2(0.0f, 0.0f);
    // On this path t2 stays zero, so the returned translation is zero.
    if (rotationOnly) {
        if (!solver2D.SolveRotationOnly(r2)) {
            return false;
        }
    } else if (!solver2D.Solve(r2, t2)) {
        return false;
    }
    Matrix3X3<float> inPlaneRotation = Matrix3X3<float>::Identity();
    inPlaneRotation(0, 0) = r2(0, 0);
    inPlaneRotation(0, 1) = r2(0, 1);
    inPlaneRotation(1, 0) = r2(1, 0);
    inPlaneRotation(1, 1) = r2(1, 1);
    // Conjugating by the basis leaves the axis column fixed, because inPlaneRotation(2, 2) stays
    // 1.
    rotation = basis * inPlaneRotation * basis.Transposed();
    if (zeroFirstTranslation) {
        t2.x = 0.0f;
    }
    // The third coordinate is 0, so the translation never has a component along the axis.
    translation = basis * Vector3D<float>(t2.x, t2.y, 0.0f);
    return true;
}

// Converged only when both the displacement and the rotation between the two frames are within
// their thresholds.
bool TorsoFitting::IsConverged(const Frame3D<float>& before, const Frame3D<float>& after, ICPDebugInfo*) const {
    if (settings.icpStopDisplacementThreshold == 0.0f || settings.icpStopAngleThresholdDeg == 0.0f) {
        return false;
    }
    if ((after.m_origin - before.m_origin).MagnitudeSquared() > settings.icpStopDisplacementThresholdSquared) {
        return false;
    }
    const Matrix3X3<float> relative = before.m_orientation.Transposed() * after.m_orientation;
    // For a rotation matrix, trace = 1 + 2 cos(angle), so this is the cosine of the relative
    // rotation angle. A larger cosine means a smaller angle; at a 0.5 degree threshold the cosine
    // must reach about 0.99996.
    const float cosine = (relative(0, 0) + relative(1, 1) + relative(2, 2) - 1.0f) / 2.0f;
    return cosine >= settings.icpStopCosineThreshold;
}
