/*
 * Places a limb's tip: Set copies an edge pixel's image and world position and the limb's
 * strength, then projects the point onto the limb's medial axis.
 */
#include "FullBodySkeleton/FeatureExtractor/Calibration/ExtremePoint.h"

#include "FullBodySkeleton/FeatureExtractor/Calibration/Limb.h"
#include "NACommon/Edges/EdgePixel.h"

void ExtremePoint::Set(const EdgePixel& pixel, bool strong, Limb* limb) {
    m_pixel[0] = pixel.position.x;
    m_pixel[1] = pixel.position.y;
    m_worldPoint = pixel.world;
    m_limb = limb;
    m_strength = limb->m_strength + (strong ? 3 : 0);
    ComputeLocationOnMedialAxis();
}

void ExtremePoint::ComputeLocationOnMedialAxis() {
    const Line3D<float>& axis = m_limb->m_medialAxis;
    // A distance from the axis origin, since the axis direction is unit length.
    m_axisParameter = (m_worldPoint - axis.m_origin).Dot(axis.m_direction);
    m_location = axis.m_origin + axis.m_direction * m_axisParameter;
}
