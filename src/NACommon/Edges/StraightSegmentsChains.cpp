/*
 * Simplifies one point chain into the kept and middle index lists, which callers read through
 * KeptIndices and MiddleIndices, without making any segment. The resolution comes from the chain's
 * width and height, a noise model is built at the depth of the chain's middle point, and each
 * point's x, y and shift are multiplied by that model's inverse sigmas in walking order. The same
 * simplifier as the edge path then runs over these points.
 */
#include "NACommon/Edges/ChainConnector.h"
#include "NACommon/Edges/NoiseModel.h"
#include "NACommon/Edges/StraightSegments.h"

bool StraightSegments::Create(const NAConversions* conversions, const PointChainT& chain, int width, int height,
                              bool forward, float shiftNoise, float pixelNoise, float depthNoise) {
    m_nWidth = width;
    m_nHeight = height;
    m_ownPool.Clear();
    m_firstPoints.Clear();
    m_pointFlags.Clear();
    m_keptIndices.Clear();
    m_middleIndices.Clear();
    m_resolution = INVALID;
    // The last of the seven resolutions whose size matches wins; with no match the resolution
    // stays INVALID and the call fails.
    for (int r = 0; r < 7; ++r) {
        if (g_nXRes[r] == width && g_nYRes[r] == height) {
            m_resolution = static_cast<Resolution>(r);
        }
    }
    const int count = chain.count;
    // A chain longer than the scratch capacity is refused as well, with the lists left empty.
    if (count < 2 || count > m_firstPoints.Capacity() || m_resolution == INVALID) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (chain.items[i].info == nullptr) {
            return false;
        }
    }
    // Middle in walking order: with 4 points, forward gives item 2 and backward item 4 - 1 - 2 =
    // 1, the third point walked backwards.
    const int middle = forward ? count / 2 : count - 1 - count / 2;
    const ChainPointInfo& middleInfo = *static_cast<const ChainPointInfo*>(chain.items[middle].info);
    NoiseModel noise;
    if (!noise.Update(conversions, m_resolution, middleInfo.depth, shiftNoise, pixelNoise, depthNoise)) {
        return false;
    }
    const Vector3D<float>& inverse = noise.inverseImageSigma;
    for (int k = 0; k < count; ++k) {
        const PointChain& point = chain.items[forward ? k : count - 1 - k];
        const ChainPointInfo& info = *static_cast<const ChainPointInfo*>(point.info);
        m_firstPoints.Push(Vector3D<float>(info.x * inverse.x, info.y * inverse.y,
                                           static_cast<float>(info.shift) * inverse.z));
        // No point is offered as a candidate break point.
        m_pointFlags.Push(false);
    }
    m_simplifier.points = m_firstPoints.Elements();
    m_simplifier.secondPoints = m_firstPoints.Elements();
    m_simplifier.candidateFlags = m_pointFlags.Elements();
    m_simplifier.sameArrays = true;
    if (!m_simplifier.Reset(count)) {
        return false;
    }
    m_simplifier.Simplify();
    m_simplifier.MergeNearlyStraightPieces(m_keptIndices, m_middleIndices);
    return true;
}
