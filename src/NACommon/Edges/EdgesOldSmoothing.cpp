// Smoothing of the arranged edges by a sliding least-squares quadratic, and
// the world curve quantities of the smoothed edge.

#include <cmath>

#include "NACommon/Edges/EdgeStages.h"
#include "NACommon/Edges/EdgesOld.h"
#include "NACommon/NACommonData.h"

// The window half-width shrinks with reference depth: above 3000 it is 2, from 2001 to 3000 it is
// 3, and otherwise it is 4. For example, a depth of 2500 gives 3. Edges are smoothed from index 1.
void EdgesOld::Smoothing() {
    const int z = m_nReferenceDepth;
    const int h = z > 3000 ? 2 : (z > 2000 ? 3 : 4);
    for (int e = 1; e < m_edgePool.Size(); ++e) {
        SmoothEdge(m_edgePool[e], h);
    }
}

void EdgesOld::SmoothEdge(Edge& edge, int h) {
    edge_stages::SmoothEdge(edge, h, *m_pCommonData, m_resolution, m_fCurvaturePeakThreshold);
}

void EdgesOld::GetWorldNormalAndCurvature(float c0x, float c1x, float c2x, float c0y, float c1y, float c2y,
                                          float c0s, float c1s, float c2s, const Vector3D<float>& point,
                                          Vector3D<float>& normal, Vector3D<float>& tangent, float& curvature,
                                          int t) const {
    // Packs the coefficients in x, y, s order, three per coordinate, for the shared stage.
    const float c[9] = {c0x, c1x, c2x, c0y, c1y, c2y, c0s, c1s, c2s};
    edge_stages::GetWorldNormalAndCurvature(*m_pCommonData, m_resolution, c, point, normal, tangent, curvature, t);
}

// Passes a zero point and throws away the normal and tangent, keeping only the curvature.
void EdgesOld::GetWorldNormalAndCurvature(float c0x, float c1x, float c2x, float c0y, float c1y, float c2y,
                                          float c0s, float c1s, float c2s, float& curvature, int t) const {
    Vector3D<float> normal;
    Vector3D<float> tangent;
    GetWorldNormalAndCurvature(c0x, c1x, c2x, c0y, c1y, c2y, c0s, c1s, c2s, Vector3D<float>(), normal, tangent,
                               curvature, t);
}

// Returns the square of the curvature, |v×w|²/|v|⁶. For example, v=(1,0,0) and w=(0,2,0) give a
// cross product of (0,0,2) and 4/1=4, the square of a curvature of 2. A zero velocity returns 0.
float EdgesOld::GetCurvature(float dx, float ddx, float dy, float ddy, float dz, float ddz) {
    const Vector3D<float> v(dx, dy, dz);
    const Vector3D<float> w(ddx, ddy, ddz);
    const float v2 = v.MagnitudeSquared();
    if (v2 == 0.0f) {
        return 0.0f;
    }
    return v.Cross(w).MagnitudeSquared() / (v2 * v2 * v2);
}

float EdgesOld::GetCurvature(float dx, float ddx, float dy, float ddy, float dz, float ddz, const Vector3D<float>& n,
                             const Vector3D<float>& t) {
    const Vector3D<float> v(dx, dy, dz);
    const Vector3D<float> w(ddx, ddy, ddz);
    // r is 1/|v|. A reciprocal that IsUsableReciprocalLength rejects gives 0 instead of a huge
    // value.
    const float r = FloatOneOverSqrt(v.MagnitudeSquared());
    if (!IsUsableReciprocalLength(r)) {
        return 0.0f;
    }
    // The unsquared curvature, |v×w|/|v|³.
    float kappa = v.Cross(w).Magnitude() * r * r * r;
    // The sign turns negative when the part of w at right angles to t points along n by more than
    // 1e-4. Magnitudes below 1e-4 snap to 0.
    if ((w - t * w.Dot(t)).Dot(n) > 1e-4f) {
        kappa = -kappa;
    }
    return std::fabs(kappa) < 1e-4f ? 0.0f : kappa;
}
