// Smoothing of the kept edges by a sliding least-squares quadratic, and the
// world curve quantities of the smoothed edge.

#include <cmath>

#include "LearnedSkeleton/Edges_for_LBS.h"
#include "NACommon/Edges/EdgesOld.h"
#include "NACommon/NACommonData.h"

namespace {

// inv(A^T A) of the quadratic fit over j = -h .. h with rows (1, j, j^2),
// for h = 2, 3, 4; only the entries the fit reads are non-zero off the
// diagonal.
struct InverseNormalMatrix {
    float m[3][3];
};
const InverseNormalMatrix kAllInvATA[3] = {
    {{{34.0f / 70.0f, 0.0f, -10.0f / 70.0f}, {0.0f, 1.0f / 10.0f, 0.0f}, {-10.0f / 70.0f, 0.0f, 5.0f / 70.0f}}},
    {{{196.0f / 588.0f, 0.0f, -28.0f / 588.0f}, {0.0f, 1.0f / 28.0f, 0.0f}, {-28.0f / 588.0f, 0.0f, 7.0f / 588.0f}}},
    {{{708.0f / 2772.0f, 0.0f, -60.0f / 2772.0f}, {0.0f, 1.0f / 60.0f, 0.0f}, {-60.0f / 2772.0f, 0.0f, 9.0f / 2772.0f}}},
};

int Coordinate(const EdgePixel& p, int axis) {
    return axis == 0 ? p.position.x : (axis == 1 ? p.position.y : p.position.z);
}

}  // namespace

void LBSEdges::Smoothing() {
    const int h = m_nReferenceDepth > 3000 ? 3 : 4;
    for (int e = 1; e < m_edgePool.Size(); ++e) {
        SmoothEdge(m_edgePool[e], h);
    }
}

void LBSEdges::SmoothEdge(Edge& edge, int h) {
    EdgePixel* pixels = edge.first;
    const int length = edge.length;
    if (pixels == nullptr) {
        return;
    }
    if (length < 2 * h + 1) {
        for (int i = 0; i < length; ++i) {
            pixels[i].smoothedPosition = Vector3D<float>(pixels[i].position);
            pixels[i].smoothedWorld = pixels[i].world;
        }
        return;
    }
    const float(&inv)[3][3] = kAllInvATA[h - 2].m;
    // Per coordinate: sum v, sum j v and sum j^2 v over the window around
    // the centre pixel.
    int sums[3][3] = {};
    for (int axis = 0; axis < 3; ++axis) {
        for (int j = -h; j <= h; ++j) {
            const int v = Coordinate(pixels[h + j], axis);
            sums[axis][0] += v;
            sums[axis][1] += j * v;
            sums[axis][2] += j * j * v;
        }
    }
    const auto evaluate = [&](int i, int j) {
        float c[3][3];
        for (int axis = 0; axis < 3; ++axis) {
            const float s0 = static_cast<float>(sums[axis][0]);
            const float s1 = static_cast<float>(sums[axis][1]);
            const float s2 = static_cast<float>(sums[axis][2]);
            c[axis][0] = inv[0][0] * s0 + inv[0][2] * s2;
            c[axis][1] = inv[1][1] * s1;
            c[axis][2] = inv[2][0] * s0 + inv[2][2] * s2;
        }
        const float t = static_cast<float>(j);
        EdgePixel& p = pixels[i];
        p.smoothedPosition = Vector3D<float>(c[0][0] + c[0][1] * t + c[0][2] * t * t,
                                             c[1][0] + c[1][1] * t + c[1][2] * t * t,
                                             c[2][0] + c[2][1] * t + c[2][2] * t * t);
        p.smoothedWorld = m_pCommonData->ShiftToDepth(m_resolution, p.smoothedPosition);
        GetWorldNormalAndCurvature(c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2], c[2][0], c[2][1], c[2][2],
                                   p.smoothedWorld, p.normal, p.tangent, p.curvature, j);
    };
    for (int i = 0; i <= h; ++i) {
        evaluate(i, i - h);
    }
    for (int centre = h + 1; centre + h < length; ++centre) {
        for (int axis = 0; axis < 3; ++axis) {
            // The window moves by one: its coordinates j shift down by one.
            const int in = Coordinate(pixels[centre + h], axis);
            const int out = Coordinate(pixels[centre - h - 1], axis);
            int* s = sums[axis];
            s[0] += in - out;
            s[1] += (h + 1) * in + h * out - s[0];
            s[2] += (h + 1) * (h + 1) * in - h * h * out - 2 * s[1] - s[0];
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

void LBSEdges::GetWorldNormalAndCurvature(float c0x, float c1x, float c2x, float c0y, float c1y, float c2y,
                                          float c0v, float c1v, float c2v, const Vector3D<float>& point,
                                          Vector3D<float>& normal, Vector3D<float>& tangent, float& curvature,
                                          int t) const {
    float dX, dY, dZ, ddX, ddY, ddZ;
    if (t == 0) {
        m_pCommonData->xysCurve2XYZDerivs(c0x, c1x, c2x, c0y, c1y, c2y, c0v, c1v, c2v, dX, dY, dZ, ddX, ddY, ddZ,
                                          m_resolution);
    } else {
        m_pCommonData->xysCurve2XYZDerivs(c0x, c1x, c2x, c0y, c1y, c2y, c0v, c1v, c2v, t, dX, dY, dZ, ddX, ddY, ddZ,
                                          m_resolution);
    }
    tangent = Vector3D<float>(dX, dY, dZ).Normalized();
    normal = point.Cross(tangent).Normalized();
    curvature = GetCurvature(dX, ddX, dY, ddY, dZ, ddZ);
}

void LBSEdges::GetWorldNormalAndCurvature(float c0x, float c1x, float c2x, float c0y, float c1y, float c2y,
                                          float c0v, float c1v, float c2v, float& curvature, int t) const {
    Vector3D<float> normal;
    Vector3D<float> tangent;
    GetWorldNormalAndCurvature(c0x, c1x, c2x, c0y, c1y, c2y, c0v, c1v, c2v, Vector3D<float>(), normal, tangent,
                               curvature, t);
}

float LBSEdges::GetCurvature(float dx, float ddx, float dy, float ddy, float dz, float ddz) {
    return EdgesOld::GetCurvature(dx, ddx, dy, ddy, dz, ddz);
}

float LBSEdges::GetCurvature(float dx, float ddx, float dy, float ddy, float dz, float ddz, Vector3D<float>& n,
                             Vector3D<float>& t) {
    return EdgesOld::GetCurvature(dx, ddx, dy, ddy, dz, ddz, n, t);
}
