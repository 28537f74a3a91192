// Smoothing of the arranged edges by a sliding least-squares quadratic, and
// the world curve quantities of the smoothed edge.

#include <cmath>

#include "NACommon/Edges/EdgesOld.h"
#include "NACommon/NACommonData.h"

namespace {

// Entries p, q, r, s of the inverse normal matrix of a least-squares
// quadratic over the window j = -h..h, for h = 2, 3, 4.
struct InverseNormal {
    float p, q, r, s;
};
const InverseNormal kAllInvATA[3] = {
    {34.0f / 70.0f, -10.0f / 70.0f, 1.0f / 10.0f, 5.0f / 70.0f},
    {196.0f / 588.0f, -28.0f / 588.0f, 1.0f / 28.0f, 7.0f / 588.0f},
    {708.0f / 2772.0f, -60.0f / 2772.0f, 1.0f / 60.0f, 9.0f / 2772.0f},
};

// Window sums S0 = sum v, S1 = sum j v, S2 = sum j^2 v of one component.
struct WindowSums {
    int s0 = 0;
    int s1 = 0;
    int s2 = 0;

    void Start(const int* values, int h) {
        s0 = s1 = s2 = 0;
        for (int j = -h; j <= h; ++j) {
            const int v = values[j];
            s0 += v;
            s1 += j * v;
            s2 += j * j * v;
        }
    }
    void Slide(int in, int out, int h) {
        s0 = s0 + in - out;
        s1 = s1 + (h + 1) * in + h * out - s0;
        s2 = s2 - 2 * s1 + (h + 1) * (h + 1) * in - h * h * out - s0;
    }
    void Coefficients(const InverseNormal& m, float& c0, float& c1, float& c2) const {
        c0 = m.p * static_cast<float>(s0) + m.q * static_cast<float>(s2);
        c1 = m.r * static_cast<float>(s1);
        c2 = m.q * static_cast<float>(s0) + m.s * static_cast<float>(s2);
    }
};

int Component(const EdgePixel& p, int axis) { return axis == 0 ? p.position.x : (axis == 1 ? p.position.y : p.position.z); }

}  // namespace

void EdgesOld::Smoothing() {
    const int z = m_nReferenceDepth;
    const int h = z > 3000 ? 2 : (z > 2000 ? 3 : 4);
    for (int e = 1; e < m_edgePool.Size(); ++e) {
        SmoothEdge(m_edgePool[e], h);
    }
}

void EdgesOld::SmoothEdge(Edge& edge, int h) {
    EdgePixel* pixels = edge.first;
    const int length = edge.length;
    const int n = 2 * h + 1;
    if (pixels == nullptr) {
        return;
    }
    if (length < n) {
        for (int i = 0; i < length; ++i) {
            pixels[i].smoothedPosition = Vector3D<float>(pixels[i].position);
            pixels[i].smoothedWorld = pixels[i].world;
        }
        return;
    }
    const InverseNormal& m = kAllInvATA[h - 2];
    WindowSums sums[3];
    const auto value = [&](int i, int axis) { return Component(pixels[i], axis); };
    for (int axis = 0; axis < 3; ++axis) {
        int window[9];
        for (int j = 0; j < n; ++j) {
            window[j] = value(j, axis);
        }
        sums[axis].Start(window + h, h);
    }
    const auto evaluate = [&](int i, int t) {
        float c[3][3];
        for (int axis = 0; axis < 3; ++axis) {
            sums[axis].Coefficients(m, c[axis][0], c[axis][1], c[axis][2]);
        }
        const float tf = static_cast<float>(t);
        EdgePixel& p = pixels[i];
        p.smoothedPosition = Vector3D<float>(c[0][0] + c[0][1] * tf + c[0][2] * tf * tf,
                                             c[1][0] + c[1][1] * tf + c[1][2] * tf * tf,
                                             c[2][0] + c[2][1] * tf + c[2][2] * tf * tf);
        p.smoothedWorld = m_pCommonData->ShiftToDepth(m_resolution, p.smoothedPosition);
        GetWorldNormalAndCurvature(c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2], c[2][0], c[2][1], c[2][2],
                                   p.smoothedWorld, p.normal, p.tangent, p.curvature, t);
    };
    for (int i = 0; i <= h; ++i) {
        evaluate(i, i - h);
    }
    for (int centre = h + 1; centre <= length - h - 1; ++centre) {
        for (int axis = 0; axis < 3; ++axis) {
            sums[axis].Slide(value(centre + h, axis), value(centre - h - 1, axis), h);
        }
        evaluate(centre, 0);
    }
    for (int i = length - h; i < length; ++i) {
        evaluate(i, i - (length - h - 1));
    }
    for (int i = 1; i + 1 < length; ++i) {
        EdgePixel& p = pixels[i];
        p.curvaturePeak = p.curvature > m_fCurvaturePeakThreshold && p.curvature > pixels[i - 1].curvature &&
                          p.curvature > pixels[i + 1].curvature;
    }
}

void EdgesOld::GetWorldNormalAndCurvature(float c0x, float c1x, float c2x, float c0y, float c1y, float c2y,
                                          float c0s, float c1s, float c2s, const Vector3D<float>& point,
                                          Vector3D<float>& normal, Vector3D<float>& tangent, float& curvature,
                                          int t) const {
    float dX, dY, dZ, ddX, ddY, ddZ;
    if (t == 0) {
        m_pCommonData->xysCurve2XYZDerivs(c0x, c1x, c2x, c0y, c1y, c2y, c0s, c1s, c2s, dX, dY, dZ, ddX, ddY, ddZ,
                                          m_resolution);
    } else {
        m_pCommonData->xysCurve2XYZDerivs(c0x, c1x, c2x, c0y, c1y, c2y, c0s, c1s, c2s, t, dX, dY, dZ, ddX, ddY, ddZ,
                                          m_resolution);
    }
    tangent = Vector3D<float>(dX, dY, dZ).Normalized();
    normal = point.Cross(tangent).Normalized();
    curvature = GetCurvature(dX, ddX, dY, ddY, dZ, ddZ);
}

void EdgesOld::GetWorldNormalAndCurvature(float c0x, float c1x, float c2x, float c0y, float c1y, float c2y,
                                          float c0s, float c1s, float c2s, float& curvature, int t) const {
    Vector3D<float> normal;
    Vector3D<float> tangent;
    GetWorldNormalAndCurvature(c0x, c1x, c2x, c0y, c1y, c2y, c0s, c1s, c2s, Vector3D<float>(), normal, tangent,
                               curvature, t);
}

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
    const float r = FloatOneOverSqrt(v.MagnitudeSquared());
    if (!IsUsableReciprocalLength(r)) {
        return 0.0f;
    }
    float kappa = v.Cross(w).Magnitude() * r * r * r;
    if ((w - t * w.Dot(t)).Dot(n) > 1e-4f) {
        kappa = -kappa;
    }
    return std::fabs(kappa) < 1e-4f ? 0.0f : kappa;
}
