// Smoothing of the kept edges by a sliding least-squares quadratic, and the
// world curve quantities of the smoothed edge.

#include <cmath>

#include "LearnedSkeleton/Edges_for_LBS.h"
#include "NACommon/Edges/EdgeStages.h"
#include "NACommon/Edges/EdgesOld.h"
#include "NACommon/NACommonData.h"

void LBSEdges::Smoothing() {
    // The window parameter is 3 when the reference depth exceeds 3000, else 4. Every pool edge
    // from entry 1 on is smoothed with it.
    const int h = m_nReferenceDepth > 3000 ? 3 : 4;
    for (int e = 1; e < m_edgePool.Size(); ++e) {
        SmoothEdge(m_edgePool[e], h);
    }
}

void LBSEdges::SmoothEdge(Edge& edge, int h) {
    edge_stages::SmoothEdge(edge, h, *m_pCommonData, m_resolution, m_fCurvaturePeakThreshold);
}

void LBSEdges::GetWorldNormalAndCurvature(float c0x, float c1x, float c2x, float c0y, float c1y, float c2y,
                                          float c0v, float c1v, float c2v, const Vector3D<float>& point,
                                          Vector3D<float>& normal, Vector3D<float>& tangent, float& curvature,
                                          int t) const {
    // Packed as the x, y and v coefficients, c0 to c2 each.
    const float c[9] = {c0x, c1x, c2x, c0y, c1y, c2y, c0v, c1v, c2v};
    edge_stages::GetWorldNormalAndCurvature(*m_pCommonData, m_resolution, c, point, normal, tangent, curvature, t);
}

void LBSEdges::GetWorldNormalAndCurvature(float c0x, float c1x, float c2x, float c0y, float c1y, float c2y,
                                          float c0v, float c1v, float c2v, float& curvature, int t) const {
    Vector3D<float> normal;
    Vector3D<float> tangent;
    // Curvature only: a default-constructed point is passed, and the normal and tangent are
    // discarded.
    GetWorldNormalAndCurvature(c0x, c1x, c2x, c0y, c1y, c2y, c0v, c1v, c2v, Vector3D<float>(), normal, tangent,
                               curvature, t);
}

float LBSEdges::GetCurvature(float dx, float ddx, float dy, float ddy, float dz, float ddz) {
    // Both overloads forward to EdgesOld::GetCurvature, and the second also fills the normal n and
    // the tangent t.
    return EdgesOld::GetCurvature(dx, ddx, dy, ddy, dz, ddz);
}

float LBSEdges::GetCurvature(float dx, float ddx, float dy, float ddy, float dz, float ddz, Vector3D<float>& n,
                             Vector3D<float>& t) {
    return EdgesOld::GetCurvature(dx, ddx, dy, ddy, dz, ddz, n, t);
}
