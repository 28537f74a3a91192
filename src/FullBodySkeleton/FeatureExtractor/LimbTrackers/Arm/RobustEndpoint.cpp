/*
 * Finds the far end of a point set along a line by binning the points' line parameters. Bins about
 * binSize wide cover the parameter span, and each bin keeps the sum and count of its points. The
 * bins are then walked back from the far end until the running count reaches the number of pixels
 * that minArea covers at the far end's depth. That bin's mean is the end point. The members keep
 * the layout from the last call that got that far.
 */
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/RobustEndpoint.h"

#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "QuorLibrary/Math/SaturatingCast.h"

bool RobustEndpoint::Run(const DepthMapContainer& container, const Line3D<float>& line,
                         const Array<Vector3D<float> >& points, Vector3D<float>& endPoint) {
    const Vector3D<float>& o = line.m_origin;
    const Vector3D<float>& d = line.m_direction;
    tMin = 3.4028235e38f;
    tMax = -3.4028235e38f;
    for (int i = 0; i < points.Size(); ++i) {
        const float t = d.Dot(points[i] - o);
        tMin = t < tMin ? t : tMin;
        tMax = t > tMax ? t : tMax;
    }
    // With no points, tMin stays above tMax.
    if (tMin > tMax || tMax - tMin < 1e-8f) {
        return false;
    }
    const float spread = tMax - tMin;
    // For example, a spread of 35 with binSize 10 gives n = 4 and pad 2.5, so the bins run from
    // tMin − 2.5 to tMax + 2.5 and each is 10 wide.
    const int n = vela_math::SaturatingTruncate(std::ceil(spread / binSize));
    if (n < 1) {
        return false;
    }
    const float pad = (binSize * static_cast<float>(n) - spread) * 0.5f;
    binStart = tMin - pad;
    binEnd = tMax + pad;
    binCount = n;
    binWidth = (binEnd - binStart) / static_cast<float>(n);
    binWidthInverse = binWidth > 0.0f ? 1.0f / binWidth : 0.0f;

    binSums.EnsureCapacity(n);
    binCounts.EnsureCapacity(n);
    binSums.Clear();
    binCounts.Clear();
    for (int b = 0; b < n; ++b) {
        binSums.Push(Vector3D<float>());
        binCounts.Push(0.0f);
    }
    for (int i = 0; i < points.Size(); ++i) {
        const float t = d.Dot(points[i] - o);
        int b = vela_math::SaturatingTruncate((t - binStart) * binWidthInverse);
        // Clamping keeps points on the outer edges, where float rounding can give −1 or n, inside
        // the bins.
        b = b < 0 ? 0 : (b > n - 1 ? n - 1 : b);
        binSums[b] += points[i];
        binCounts[b] += 1.0f;
    }

    const Vector3D<float> farEnd = o + d * tMax;
    const float pixelSize = container.converter->m_fPixelSizeFactor * farEnd.z;
    // The number of pixels that minArea mm² spans at the depth of the line's far end.
    const float needed = minArea / (pixelSize * pixelSize);
    float total = 0.0f;
    int found = -1;
    for (int b = n - 1; b >= 0; --b) {
        total += binCounts[b];
        if (total >= needed) {
            found = b;
            break;
        }
    }
    if (found < 0) {
        return false;
    }
    const float count = binCounts[found];
    if (!(count > 0.0f)) {
        return false;
    }
    // Only the found bin's points are averaged; the bins beyond it only count toward the area.
    endPoint = binSums[found] / count;
    return true;
}
