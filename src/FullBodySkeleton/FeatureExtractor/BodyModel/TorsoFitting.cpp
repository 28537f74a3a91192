/*
 * Builds a torso fitter, loads its settings, chooses the sampling spacing from depth and scores a
 * set of pairs.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"

#include <cstdint>

#include <algorithm>

// workingResolution stays INVALID until a fit's preprocessing sets it.
TorsoFitting::TorsoFitting(const BodyParameters& bodyParameters)
    : body(bodyParameters), workingResolution(INVALID), noHeadMinHeight(0.0f), noHeadMaxHeight(0.0f) {}

void TorsoFitting::ReadParameters(const std::string& fileName, bool verbose) { settings.Read(fileName, verbose); }

void TorsoFitting::ChooseDownscaleFactor(const Vector3D<float>& point, int base, float& stepA, float& stepB) {
    const float z = point.z;
    const float b = static_cast<float>(base);
    float f = b;
    // Spacing grows by one per 700 mm nearer than 2200 mm and shrinks beyond 3200 mm, floored at
    // 1. With base 1, z = 1500 gives f = 2, so the step is 2, while z = 2000 gives about 1.29, so
    // the step is 1.
    if (z < 2200.0f) {
        f = b + (2200.0f - z) / 700.0f;
    } else if (z > 3200.0f) {
        f = std::max(1.0f, b - (z - 3200.0f) / 700.0f);
    }
    stepA = f < 2.0f ? 1.0f : 2.0f;
    stepB = stepA;
}

float TorsoFitting::ComputeDistance(const Array<PointCorrespondenceFP>& pairs) const {
    float sum = 0.0f;
    for (int i = 0; i < pairs.Size(); ++i) {
        const PointCorrespondenceFP& pair = pairs[i];
        const Vector3D<int> d = pair.modelPoint - pair.dataPoint;
        // Fitted pairs lie within the outlier thresholds, where the term
        // fits 32 bits; wider so that any pair set stays defined.
        const int64_t squared = int64_t(d.x) * d.x + int64_t(d.y) * d.y + int64_t(d.z) * d.z;
        // Each term becomes float before it is added, so large totals lose their low bits.
        sum += static_cast<float>(pair.weight * squared);
    }
    return sum;
}
