// The head choice for the torso fit until the head candidates choose one:
// no head, so the fit runs on the plain samples without a head constraint.

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"

int FeatureExtractor::ChooseBestHead(const Frame3D<float>&, Vector3D<float>&) { return -1; }
