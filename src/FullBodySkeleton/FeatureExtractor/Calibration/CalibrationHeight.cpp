// Height and shoulder width from the last frames' measurements: a robust
// centre of the narrowest cluster, accepted only when it narrows.

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyProportions.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "NACommon/Edges/EdgesOld.h"
#include "QuorLibrary/Math/Plane.h"
#include "SceneAnalyzer/SceneAnalyzer.h"

// Estimates a user's height and shoulder width from a sliding window of per-frame measurements,
// and derives the body's segment lengths once the height estimate settles. CalibrateHeight stores
// one height sample per frame in the current history entry; once the window is full, it and
// CalibrateShoulderWidth pass the window's nonzero samples to FindCluster. A cluster result is
// accepted only when its spread is strictly narrower than the stored spread, so each stored spread
// can only shrink. Calibrate runs both estimators, then marks the user calibrated once
// s_historyLength frames have passed since the first accepted height and the height spread is
// under the threshold.
int Calibration::s_historyLength = 6;
// When positive, replaces the measured height at calibration; when nonzero,
// SetBodyParametersFromHeight also derives shoulder width from height.
float Calibration::s_overrideHeight = 0.0f;

namespace {

using P = BodyProportions;

// The narrowest range of half + 2 consecutive sorted values, starting from
// spread; then the value whose clipped distances to all others sum least
// (the first on ties) and the inliers around it. False when the range does
// not narrow.
struct SpreadCluster {
    // On input, the spread to beat; on success, the narrowest window range found.
    float spread;
    float centre = 0.0f;
    int inliers = 0;
    float mean = 0.0f;
};

// Sorts values in place. Each window spans half + 2 values: with n = 5 and half = 3, only
// values[4] - values[0] is tried. When n < half + 2, no window fits, d keeps its starting value,
// and the call fails.
bool FindCluster(float* values, int n, int half, bool inclusive, SpreadCluster& cluster) {
    std::sort(values, values + n);
    float d = cluster.spread;
    for (int i = 0; i + half + 1 < n; ++i) {
        d = std::min(d, values[i + half + 1] - values[i]);
    }
    // A window equal to the stored spread does not count as narrower.
    if (d == cluster.spread) {
        return false;
    }
    // Clipped cost picks the point inside the densest group. For {10, 11, 12, 50} with d = 2, the
    // costs are 5, 4, 5 and 6, so the centre is 11.
    float bestCost = 1000000.0f;
    float centre = 0.0f;
    for (int j = 0; j < n; ++j) {
        float cost = 0.0f;
        for (int k = 0; k < n; ++k) {
            cost += std::min(std::abs(values[j] - values[k]), d);
        }
        if (cost < bestCost) {
            bestCost = cost;
            centre = values[j];
        }
    }
    int m = 0;
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) {
        const float off = std::abs(centre - values[k]);
        // Height counts values exactly d away as inliers; shoulder width does not.
        if (inclusive ? off <= d : off < d) {
            ++m;
            sum += values[k];
        }
    }
    cluster.spread = d;
    cluster.centre = centre;
    cluster.inliers = m;
    // With d of zero and the exclusive test, not even the centre qualifies, so m is zero; that
    // zero mean is rejected by CalibrateShoulderWidth.
    cluster.mean = m > 0 ? sum / static_cast<float>(m) : 0.0f;
    return true;
}

float HeightAboveFloor(const Plane<float>& floor, const Vector3D<float>& p) {
    return (p - floor.m_point).Dot(floor.m_normal);
}

}  // namespace

// Picks the pixel with the lowest smoothed world y, the first one on ties; returns null when no
// pixel is below 1000000.
const EdgePixel* Calibration::GetBottomMostEdgePixel() const {
    const auto& pixels = m_edges->m_pixelSlots.GetCurrent();
    const EdgePixel* bottom = nullptr;
    float lowest = 1000000.0f;
    for (int i = 0; i < pixels.Size(); ++i) {
        if (pixels[i].smoothedWorld.y < lowest) {
            lowest = pixels[i].smoothedWorld.y;
            bottom = &pixels[i];
        }
    }
    return bottom;
}

void Calibration::Calibrate() {
    if (m_calibrated || m_userCentre.z == 0) {
        return;
    }
    CalibrateHeight();
    CalibrateShoulderWidth();
    // Waits until a full window has passed since the first accepted height.
    if (m_firstHeightFrame == -1 || m_frame - m_firstHeightFrame < s_historyLength) {
        return;
    }
    const float spread = m_bodyParameters.heightSpread;
    // Heights derived mostly from shoulder width may spread up to twice the threshold.
    const bool calibrated = spread < m_threshold || (m_shoulderBased && spread < 2.0f * m_threshold);
    if (!calibrated) {
        // In ground-truth mode, failure is reported once the recording's last truth frame is
        // reached.
        if (m_compareToGroundTruthMode && m_maxFrame > 1 && m_frame >= m_maxFrame) {
            ReportNoCalibration();
        }
        return;
    }
    m_calibrated = true;
    if (m_firstCalibratedFrame == -1) {
        m_firstCalibratedFrame = m_frame;
    }
    if (s_overrideHeight > 0.0f) {
        m_bodyParameters.height = s_overrideHeight;
    }
    SetBodyParametersFromHeight(m_bodyParameters.height);
    if (m_compareToGroundTruthMode) {
        PrintGroundTruthComparison();
    }
}

void Calibration::CalibrateHeight() {
    // Resetting to zero keeps a frame without a measurement out of the window, since zero samples
    // are skipped below.
    BodyParams& entry = m_history.GetCurrent();
    entry.m_height = 0.0f;
    Plane<float> floor;
    const bool hasFloor = m_sceneAnalyzer != nullptr && m_sceneAnalyzer->GetFloor(floor);
    auto fromShoulderWidth = [&entry]() {
        entry.m_heightFromShoulderWidth = true;
        // Inverts the shoulder-width proportion: height = width / s_shoulderWidth.
        entry.m_height = entry.m_shoulderWidth / P::s_shoulderWidth;
    };
    if (m_headTop != nullptr) {
        if (hasFloor) {
            entry.m_height = HeightAboveFloor(floor, m_headTop->smoothedWorld);
        } else if (m_edges->m_bTouchesSide) {
            if (entry.m_shoulderWidth != 0.0f) {
                fromShoulderWidth();
            }
        } else {
            entry.m_height = m_headTop->smoothedWorld.y - GetBottomMostEdgePixel()->smoothedWorld.y;
        }
    } else if (m_inPose && entry.m_arms.Size() > 0 && entry.m_arms[0].m_hasElbow && entry.m_shoulders.Size() == 2) {
        const Vector3D<float> middle = (entry.m_shoulders[0] + entry.m_shoulders[1]) * 0.5f;
        if (hasFloor) {
            // Shoulder-midpoint height divided by its body proportion gives the full height.
            entry.m_height = HeightAboveFloor(floor, middle) / P::s_shoulderHeight;
        } else if (m_edges->m_bTouchesSide) {
            fromShoulderWidth();
        } else {
            entry.m_height = (middle - GetBottomMostEdgePixel()->smoothedWorld).Magnitude() / P::s_shoulderHeight;
        }
    }

    const int length = s_historyLength;
    // A window needs at least one entry: a shorter one would read before
    // the collected values.
    if (length < 1 || m_history.Count() < length) {
        return;
    }
    float values[kHistoryCapacity];
    int n = 0;
    int fromWidth = 0;
    for (int k = 0; k < length; ++k) {
        const BodyParams& e = m_history.GetPrevious(k);
        // Zero samples are skipped, and n never exceeds the array's capacity.
        if (e.m_height != 0.0f && n < kHistoryCapacity) {
            values[n++] = e.m_height;
        }
        fromWidth += e.m_heightFromShoulderWidth ? 1 : 0;
    }
    const int half = length / 2;
    // More than half of the window must hold a measurement.
    if (n <= half) {
        return;
    }
    SpreadCluster cluster{m_bodyParameters.heightSpread};
    // The inliers must also outnumber half the window length.
    if (!FindCluster(values, n, half, true, cluster) || cluster.inliers <= half) {
        return;
    }
    m_bodyParameters.heightSpread = cluster.spread;
    // fromWidth counts every entry in the window, but it is compared against the nonzero samples
    // only.
    m_shoulderBased = 2 * fromWidth > n;
    m_bodyParameters.height = cluster.mean;
    if (m_firstHeightFrame == -1) {
        m_firstHeightFrame = m_frame;
    }
}

void Calibration::CalibrateShoulderWidth() {
    const int length = s_historyLength;
    // Runs only after some height has been set.
    if (m_bodyParameters.height == 0.0f || length < 1 || m_history.Count() < length) {
        return;
    }
    float values[kHistoryCapacity];
    int n = 0;
    for (int k = 0; k < length; ++k) {
        const BodyParams& e = m_history.GetPrevious(k);
        if (e.m_shoulderWidth != 0.0f && n < kHistoryCapacity) {
            values[n++] = e.m_shoulderWidth;
        }
    }
    const int half = length / 2;
    if (n <= half) {
        return;
    }
    SpreadCluster cluster{m_bodyParameters.shoulderWidthSpread};
    if (!FindCluster(values, n, half, false, cluster) || cluster.inliers <= half || cluster.mean == 0.0f) {
        return;
    }
    m_bodyParameters.shoulderWidth = cluster.mean;
    m_bodyParameters.shoulderWidthSpread = cluster.spread;
}

void Calibration::SetBodyParametersFromHeight(float height) {
    BodyParameters& body = m_bodyParameters;
    m_usingShoulderWidth = m_shoulderBased ? 1 : 0;
    body.height = height;
    m_shoulderComputedUsingHeight = 0;
    float h = height;
    // A shoulder-width spread wider than 30, or an override height, replaces the measured width
    // with the proportional one.
    if (s_overrideHeight != 0.0f || body.shoulderWidthSpread > 30.0f) {
        body.shoulderWidthSpread = 0.0f;
        m_shoulderComputedUsingHeight = 1;
        body.shoulderWidth = P::s_shoulderWidth * h;
    } else if (body.shoulderWidth != 0.0f && (body.shoulderWidth / h < P::s_minShoulderWidth ||
                                              body.shoulderWidth / h > P::s_maxShoulderWidth)) {
        // A measured width outside the allowed proportion range of the height wins instead, and
        // the height is recomputed from it.
        m_usingShoulderWidth = 2;
        h = body.shoulderWidth / P::s_shoulderWidth;
        body.height = h;
    }
    body.hipWidth = P::s_hipWidth * h;
    body.torsoHeight = P::s_torsoHeight * h;
    body.upperArmLength = P::s_upperArm * h;
    body.lowerArmLength = P::s_lowerArmHand * h;
    body.upperLegLength = P::s_upperLeg * h;
    body.lowerLegLength = P::s_lowerLeg * h;
    body.neckHeight = P::s_neckHeight * h;
    // Interpolates linearly between the two head proportions. At h = 1400 the ratio lies halfway
    // between them; outside 1000 to 1800 it is clamped to the nearer end.
    float ratio = P::s_headProportionAt1000mm + (h - 1000.0f) / 800.0f *
                                                    (P::s_headProportionAt1800mm - P::s_headProportionAt1000mm);
    if (h < 1000.0f) {
        ratio = P::s_headProportionAt1000mm;
    } else if (h > 1800.0f) {
        ratio = P::s_headProportionAt1800mm;
    }
    body.headHeight = ratio * h;
}
