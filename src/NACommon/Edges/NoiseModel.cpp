#include "NACommon/Edges/NoiseModel.h"

#include <cmath>

#include "OSLayer/XnLog.h"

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
    inverseImageSigma = Vector3D<float>(1.0f / pixelLevelTotal, 1.0f / pixelLevelTotal, 1.0f / shiftLevel);
    worldSigma = Vector3D<float>(lateralSigma, lateralSigma, depthSigma);
    return true;
}
