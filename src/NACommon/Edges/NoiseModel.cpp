#include "NACommon/Edges/NoiseModel.h"

#include <cmath>

#include "OSLayer/XnLog.h"

namespace {

// 1 / level for a positive level whose inverse is finite, else 0.
float Inverse(float level) {
    const float inverse = 1.0f / level;
    return level > 0.0f && std::isfinite(inverse) ? inverse : 0.0f;
}

}  // namespace

bool NoiseModel::Update(const NAConversions* data, Resolution resolution, float depth, float shiftNoise,
                        float pixelNoise, float depthNoise) {
    if (data == nullptr || !IsValidResolution(resolution) || data->m_pWorldPointConverters[resolution] == nullptr) {
        xnLogError(XN_LOG_MASK_ALL, "Noise model: no converter at resolution %d", static_cast<int>(resolution));
        return false;
    }
    const float z = depth;
    const float k = data->m_pWorldPointConverters[resolution]->m_fPixelSizeFactor;
    const float width = static_cast<float>(g_nXRes[resolution]);
    const float dsdz = data->DShiftDDepth(z);
    const float dzds = data->DDepthDShift(data->DepthToShift(z));
    pixelLevel = width * pixelNoise / 640.0f + 0.5f;
    shiftLevel = std::sqrt(shiftNoise * shiftNoise + (depthNoise * dsdz) * (depthNoise * dsdz));
    const float worldInPixels = depthNoise / (z * k);
    pixelLevelTotal = std::sqrt(pixelLevel * pixelLevel + worldInPixels * worldInPixels);
    const float depthSigma = std::sqrt((shiftNoise * dzds) * (shiftNoise * dzds) + depthNoise * depthNoise);
    const float pixelWorld = pixelLevel * k * z;
    const float lateralSigma = std::sqrt(pixelWorld * pixelWorld + depthNoise * depthNoise);
    imageSigma = Vector3D<float>(pixelLevelTotal, pixelLevelTotal, shiftLevel);
    worldSigma = Vector3D<float>(lateralSigma, lateralSigma, depthSigma);
    // A level of 0 (no noise in the figures) or one that is not a number
    // has no usable inverse: weighting by infinity would turn every point
    // into infinities and NaNs. Such a level weighs nothing instead, and
    // the model is reported unusable.
    const float inversePixel = Inverse(pixelLevelTotal);
    const float inverseShift = Inverse(shiftLevel);
    inverseImageSigma = Vector3D<float>(inversePixel, inversePixel, inverseShift);
    if (inversePixel == 0.0f || inverseShift == 0.0f) {
        xnLogError(XN_LOG_MASK_ALL,
                   "Noise model: noise levels of %g pixels and %g shift units at %g mm have no inverse",
                   static_cast<double>(pixelLevelTotal), static_cast<double>(shiftLevel), static_cast<double>(depth));
        return false;
    }
    return true;
}
