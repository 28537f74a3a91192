#pragma once

// The fixed-point pieces the leg tracker's per-pixel stages share: Q4
// points (16 = 1 mm), Q14 unit directions, the histograms along an axis
// and the pixel-count threshold of an area at a depth.

#include <climits>
#include <cmath>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "QuorLibrary/Math/FixedPoint.h"
#include "QuorLibrary/Math/Line3DFP.h"
#include "QuorLibrary/Math/SaturatingCast.h"

namespace leg_tracker_fp {

constexpr int kPointShift = 4;
constexpr int kDirectionShift = 14;
// Q4: the histograms' bins are indexed in steps of 32 mm.
constexpr int kBinStepShift = 9;

inline Vector3D<int> ToQ4(const Vector3D<float>& v) {
    Vector3D<int> q;
    Vector3DDoubleToVector3DFP(v, q, kPointShift);
    return q;
}

// Q4 origin, Q14 direction, shift 14.
inline Line3DFP LineQ4(const Vector3D<float>& origin, const Vector3D<float>& direction) {
    Line3DFP line;
    line.SetShift(kDirectionShift);
    Vector3DDoubleToVector3DFP(origin, line.m_origin, kPointShift);
    Vector3DDoubleToVector3DFP(direction, line.m_direction, kDirectionShift);
    return line;
}

// ((p - o) . d + 8192) >> 14: the Q4 parameter of p along a Q4 line with a
// Q14 direction. Formed in 64 bits, so that a far point saturates instead
// of wrapping; equal to the 32-bit form wherever that one does not wrap.
inline int ParameterQ4(const Vector3D<int>& p, const Line3DFP& line) {
    const int64_t dx = static_cast<int64_t>(p.x) - line.m_origin.x;
    const int64_t dy = static_cast<int64_t>(p.y) - line.m_origin.y;
    const int64_t dz = static_cast<int64_t>(p.z) - line.m_origin.z;
    const int64_t dot = dx * line.m_direction.x + dy * line.m_direction.y + dz * line.m_direction.z;
    return vela_math::SaturateToInt((dot + (int64_t{1} << (kDirectionShift - 1))) >> kDirectionShift);
}

// The Q4 point of a Q4 line (Q14 direction) at a Q4 parameter:
// o + ((d t + 8192) >> 14), in 64 bits.
inline Vector3D<int> PointAtQ4(const Line3DFP& line, int t) {
    const auto along = [t](int d) {
        return (static_cast<int64_t>(d) * t + (int64_t{1} << (kDirectionShift - 1))) >> kDirectionShift;
    };
    return Vector3D<int>(vela_math::SaturateToInt(line.m_origin.x + along(line.m_direction.x)),
                         vela_math::SaturateToInt(line.m_origin.y + along(line.m_direction.y)),
                         vela_math::SaturateToInt(line.m_origin.z + along(line.m_direction.z)));
}

// Bins over +-r along an axis, each bQ wide in Q4: as many 32 mm steps as
// cover 2r, one more when the bins fall short (the margin may then be
// negative). r and b are the settings in mm, kept within 10000 mm.
inline LegTracker::HistogramFP MakeHistogramFP(float r, float b) {
    LegTracker::HistogramFP h;
    const int rQ = vela_math::FloatToFixed(r, 16.0f);
    const int bQ = vela_math::FloatToFixed(b, 16.0f);
    int bins = (2 * rQ + 256) >> kBinStepShift;
    if (bins * bQ < 2 * rQ) {
        ++bins;
    }
    const int margin = (bins * bQ - 2 * rQ + 1) >> 1;
    h.min = -rQ - margin;
    h.max = rQ + margin;
    h.binCount = bins;
    h.binSize = bQ;
    return h;
}

// The bin of a Q4 parameter, clamped to the histogram; -1 without bins.
inline int BinOf(int t, const LegTracker::HistogramFP& h) {
    const int64_t b = (static_cast<int64_t>(t) - h.min + 256) >> kBinStepShift;
    if (b > h.binCount - 1) {
        return h.binCount - 1;
    }
    return b < 0 ? 0 : static_cast<int>(b);
}

// The pixel count of an area (mm^2) at a depth, k the pixel size per mm of
// depth: trunc(area / (z k)^2). False when that is no count: a depth of 0,
// or one so small that the count leaves the int range.
inline bool PixelCountOfArea(float area, float depth, float k, int& count) {
    const float size = depth * k;
    const float quotient = area / (size * size);
    // 2^31 as a float: the first value beyond the int range.
    if (!std::isfinite(quotient) || quotient >= 2147483648.0f || quotient < -2147483648.0f) {
        return false;
    }
    count = static_cast<int>(quotient);
    return true;
}

// The histogram scan from bin last down to bin 0: an empty bin starts the
// run afresh, and the scan stops at the first bin where the run gathers the
// pixels of the area (mm^2) at the previous joint's depth (chosen).
// approximate = the run's centroid (integer division, then mm) when it
// holds any pixel: true. False, too, when the area has no pixel count.
inline bool CentroidOfFarthestRun(const int* counts, const Vector3D<int>* sums, int last, float area, float depth,
                                  float k, int& chosen, Vector3D<float>& approximate) {
    int need = 0;
    if (!PixelCountOfArea(area, depth, k, need)) {
        return false;
    }
    int count = 0;
    Vector3D<int> sum;
    for (int b = last; b >= 0; --b) {
        if (counts[b] == 0) {
            count = 0;
            sum = Vector3D<int>();
            continue;
        }
        count += counts[b];
        sum += sums[b];
        if (count >= need) {
            chosen = b;
            break;
        }
    }
    if (count <= 0) {
        return false;
    }
    approximate = Vector3D<float>(static_cast<float>(sum.x / count) / 16.0f, static_cast<float>(sum.y / count) / 16.0f,
                                  static_cast<float>(sum.z / count) / 16.0f);
    return true;
}

}  // namespace leg_tracker_fp
