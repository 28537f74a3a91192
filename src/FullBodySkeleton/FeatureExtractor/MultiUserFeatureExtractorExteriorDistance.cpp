// The exterior-distance map: how far each pixel lies from the nearest
// active-user pixel along its row and column.

#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"

void MultiUserFeatureExtractor::ComputeExteriorDistanceMap() {
    DepthMapContainer& level = multiResContainer[multiResContainer.distanceTransformRes];
    if (level.depthMap == nullptr) {
        return;
    }
    m_exteriorDistanceFromEdges.ExteriorDistance(level, m_exteriorDistance);
    level.exteriorDistanceMap = &m_exteriorDistance;
}
