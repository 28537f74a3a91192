/*
 * Marches rays over a depth map through a per-ray state machine held in m_lastRay. Every public
 * entry point resets that state and sets noDepth to 0. Transition moves each sample between
 * SEARCHING, ON_SURFACE and OCCLUDED, ending in BOUNDARY or LOST. It works from depth jumps
 * against the two thresholds and, when a label map is given, from leaving the user's label.
 * FindBoundary steps in float, while FindBoundaryHead steps in 1/1024-pixel fixed point and
 * switches to head rules after plainSteps. CalcNewDepth interpolates a depth at a target, and
 * IsContinuouslyConnected checks a segment.
 */
#include "FullBodySkeleton/FeatureExtractor/DepthMapRayMarchingOld.h"

#include <algorithm>
#include <cmath>

#include "NACommon/NACommonData.h"
#include "QuorLibrary/Math/FloatOneOverSqrt.h"
#include "QuorLibrary/SensorUtilities/LabelMapAccessors.h"
#include "QuorLibrary/SensorUtilities/SensorDeviceUtilities.h"

namespace {

template <typename Position>
bool LeavesUser(const xn::DepthMetaData& depthMap, const Position& position, const xn::SceneMetaData* labelMap,
                uint16_t userLabel) {
    // Without a label map a ray never counts as leaving the user.
    return labelMap != nullptr && GetClampedUpscaledLabel(*labelMap, depthMap, position, 0) != userLabel;
}

// The margin every march keeps from the sides of the level.
float Margin(const NACommonData& commonData, const DepthMapContainer& container) {
    // Uses the image box's lower y at this resolution, at least 1.
    return static_cast<float>(std::max(1, commonData.ImageBox(container.resolution).min.y));
}

bool CanMarch(const DepthMapContainer& container) {
    // The resolution must be a valid index below INVALID.
    return container.depthMap != nullptr && container.depthMap->Data() != nullptr && container.resolution >= 0 &&
           container.resolution < INVALID;
}

// floor(1024 v + 0.5), or false beyond a million pixels (and for NaN),
// where no map reaches: the stepping then stays far inside int.
bool ToFixed(float v, int64_t& fixed) {
    // Example: 1.3 gives floor(1331.2 + 0.5) = 1331.
    const float scaled = std::floor(1024.0f * v + 0.5f);
    if (!(std::fabs(scaled) < 1073741824.0f)) {
        return false;
    }
    fixed = static_cast<int64_t>(scaled);
    return true;
}

// Where the float marches and the integer march keep their last accepted
// position.
Vector2D<float>& AcceptedPosition(DepthMapRayMarchingOld::Iterator& it, const Vector2D<float>&) {
    return it.lastPosition;
}
Vector2D<int>& AcceptedPosition(DepthMapRayMarchingOld::Iterator& it, const Vector2D<int>&) { return it.lastPixel; }

// Rounds to the nearest pixel with an arithmetic shift: 1331 gives 1, 1536 (1.5) gives 2, and −513
// gives −1.
inline int FromFixed(int64_t v) { return static_cast<int>((v + 512) >> 10); }

uint16_t DepthAt(const xn::DepthMetaData& depthMap, int x, int y) {
    // Pixels off the map read as no depth.
    if (x < 0 || y < 0 || x >= static_cast<int>(depthMap.XRes()) || y >= static_cast<int>(depthMap.YRes())) {
        return 0;
    }
    return depthMap.Data()[y * depthMap.XRes() + x];
}

}  // namespace

// Both thresholds are in depth units. A jump of 80 or more separates surfaces.
DepthMapRayMarchingOld::DepthMapRayMarchingOld()
    : occlusionThreshold(80), continuityThreshold(80), noDepth(0), m_lastRay() {}

template <bool kHead, typename Position>
bool DepthMapRayMarchingOld::Transition(const xn::DepthMetaData& depthMap, Iterator& iterator, uint16_t depth,
                                        const Position& position, const xn::SceneMetaData* labelMap,
                                        uint16_t userLabel) const {
    // Widening to 64 bits keeps the differences of unsigned depths from wrapping.
    const int64_t d = depth;
    const int64_t last = iterator.lastDepth;
    const int64_t occlusion = occlusionThreshold;
    const int64_t continuity = continuityThreshold;
    const bool none = static_cast<int>(depth) == noDepth;
    const auto leaves = [&] { return LeavesUser(depthMap, position, labelMap, userLabel); };
    const auto returns = [&] {
        // Back on the surface after an occlusion: the depth rises more than the occlusion
        // threshold over the previous sample and lies within twice the continuity threshold of the
        // last accepted depth.
        return d > static_cast<int64_t>(iterator.previousDepth) + occlusion && std::llabs(d - last) < 2 * continuity;
    };
    int32_t state = iterator.state;
    switch (state) {
        // Stays SEARCHING on no depth or a farther pixel. A depth within continuity of the last
        // accepted one joins the surface, and a much nearer one counts as an occluder.
        case SEARCHING:
            if (none) {
            } else if (std::llabs(d - last) < continuity) {
                state = ON_SURFACE;
            } else if (d < last - continuity) {
                state = OCCLUDED;
            }
            break;
        case ON_SURFACE:
            // Head rules end the surface at any rise that leaves the user's label and treat only
            // falls beyond the occlusion threshold as occluders. Plain rules end it at a rise
            // beyond occlusion and treat falls beyond continuity as occluders. Example with plain
            // rules and last 1000: 1100 is BOUNDARY, 900 is OCCLUDED, and 1050 is accepted.
            if (kHead) {
                if (none || (d > last && leaves())) {
                    state = BOUNDARY;
                } else if (d < last - occlusion) {
                    state = OCCLUDED;
                }
            } else {
                if (none || d > last + occlusion) {
                    state = BOUNDARY;
                } else if (d < last - continuity) {
                    state = OCCLUDED;
                }
            }
            break;
        case OCCLUDED:
            // Under the head rules a ray behind an occluder is lost only on no depth or on a
            // farther pixel outside the label. The plain rules also lose it on any pixel outside
            // the label or a rise beyond occlusion.
            if (kHead) {
                if (none || (d > last && leaves())) {
                    state = LOST;
                } else if (returns()) {
                    state = ON_SURFACE;
                }
            } else {
                if (none || leaves() || d > last + occlusion) {
                    state = LOST;
                } else if (returns()) {
                    state = ON_SURFACE;
                }
            }
            break;
        // BOUNDARY and LOST are final: later samples keep the state and are never accepted.
        default:
            // The ray has ended.
            break;
    }
    iterator.state = state;
    // previousDepth follows every sample, while lastDepth and the position change only when the
    // sample is accepted.
    iterator.previousDepth = depth;
    if (state != ON_SURFACE) {
        return false;
    }
    iterator.lastDepth = depth;
    // The overload picks lastPosition or lastPixel from the type of position.
    AcceptedPosition(iterator, position) = position;
    return true;
}

bool DepthMapRayMarchingOld::Step(const xn::DepthMetaData& depthMap, Iterator& iterator, uint16_t depth,
                                  const Vector2D<float>& position, const xn::SceneMetaData* labelMap,
                                  uint16_t userLabel) const {
    return Transition<false>(depthMap, iterator, depth, position, labelMap, userLabel);
}

bool DepthMapRayMarchingOld::Step(const xn::DepthMetaData& depthMap, Iterator& iterator, uint16_t depth,
                                  const Vector2D<int>& position, const xn::SceneMetaData* labelMap,
                                  uint16_t userLabel) const {
    return Transition<false>(depthMap, iterator, depth, position, labelMap, userLabel);
}

bool DepthMapRayMarchingOld::StepHead(const xn::DepthMetaData& depthMap, Iterator& iterator, uint16_t depth,
                                      const Vector2D<float>& position, const xn::SceneMetaData* labelMap,
                                      uint16_t userLabel) const {
    return Transition<true>(depthMap, iterator, depth, position, labelMap, userLabel);
}

bool DepthMapRayMarchingOld::StepHead(const xn::DepthMetaData& depthMap, Iterator& iterator, uint16_t depth,
                                      const Vector2D<int>& position, const xn::SceneMetaData* labelMap,
                                      uint16_t userLabel) const {
    return Transition<true>(depthMap, iterator, depth, position, labelMap, userLabel);
}

int DepthMapRayMarchingOld::FindBoundary(const NACommonData& commonData, const DepthMapContainer& container,
                                         const Vector2D<float>& start, uint16_t referenceDepth,
                                         const Vector2D<float>& step, int minSteps, int maxSteps,
                                         Vector2D<float>& endPoint, uint16_t& endDepth,
                                         const xn::SceneMetaData* labelMap, uint16_t userLabel) {
    // Starts on the surface at referenceDepth, or searching when the start pixel lies off the
    // user's label. Sample 0 is the start itself. endPoint stays at the start until a sample is
    // accepted.
    noDepth = 0;
    Iterator& it = m_lastRay;
    it = Iterator();
    it.state = ON_SURFACE;
    it.lastDepth = referenceDepth;
    it.lastPosition = start;
    endPoint = start;
    endDepth = referenceDepth;
    if (!CanMarch(container)) {
        return NOT_FOUND;
    }
    const xn::DepthMetaData& depthMap = *container.depthMap;
    it.previousDepth = GetDepth(depthMap, start);
    if (LeavesUser(depthMap, start, labelMap, userLabel)) {
        it.state = SEARCHING;
    }
    const float m = Margin(commonData, container);
    const float xMax = static_cast<float>(depthMap.XRes()) - m;
    const float yMax = static_cast<float>(depthMap.YRes()) - m;
    // Only x is checked for the start here. y is checked on every sample inside the loop.
    if (maxSteps < 1 || start.x < m || start.x > xMax) {
        return NOT_FOUND;
    }
    bool reached = false;
    for (int i = 0; i < maxSteps; ++i) {
        const Vector2D<float> position = start + step * static_cast<float>(i);
        // The negated form also stops on NaN.
        if (!(position.y >= m && position.y <= yMax)) {
            break;
        }
        Step(depthMap, it, GetDepth(depthMap, position), position, labelMap, userLabel);
        // A boundary counts only after the ray has been on the surface at or beyond minSteps.
        if (it.state == ON_SURFACE && i >= minSteps) {
            reached = true;
        }
        if (it.state == BOUNDARY || it.state == LOST) {
            break;
        }
        // The next x is checked before stepping, so the ray never samples outside the margin.
        const float nextX = start.x + step.x * static_cast<float>(i + 1);
        if (!(nextX >= m && nextX <= xMax)) {
            break;
        }
    }
    endPoint = it.lastPosition;
    endDepth = it.lastDepth;
    if (reached && it.state == BOUNDARY) {
        return FOUND_BOUNDARY;
    }
    if (reached && it.state == LOST) {
        return LOST_BEHIND_OCCLUDER;
    }
    // Running out of steps or hitting a margin without a final state also gives NOT_FOUND.
    return NOT_FOUND;
}

bool DepthMapRayMarchingOld::FindBoundaryHead(const NACommonData& commonData, const DepthMapContainer& container,
                                              const Vector2D<float>& start, uint16_t referenceDepth,
                                              const Vector2D<float>& step, int minSteps, int plainSteps,
                                              int maxSteps, Vector2D<float>& endPoint, uint16_t& endDepth,
                                              int& meanDepth, const xn::SceneMetaData* labelMap,
                                              uint16_t userLabel) {
    noDepth = 0;
    Iterator& it = m_lastRay;
    it = Iterator();
    it.state = ON_SURFACE;
    it.lastDepth = referenceDepth;
    it.lastPosition = start;
    meanDepth = 0;
    endPoint = start;
    endDepth = referenceDepth;
    int64_t sx = 0, sy = 0, dx = 0, dy = 0;
    // Start and step are converted to fixed point so each sample rounds to a whole pixel without
    // accumulating float error.
    if (!CanMarch(container) || !ToFixed(start.x, sx) || !ToFixed(start.y, sy) || !ToFixed(step.x, dx) ||
        !ToFixed(step.y, dy)) {
        return false;
    }
    const xn::DepthMetaData& depthMap = *container.depthMap;
    // Until a pixel is accepted the ray ends where it started.
    it.lastPixel = Vector2D<int>(static_cast<int>(start.x), static_cast<int>(start.y));
    endPoint = Vector2D<float>(it.lastPixel);
    it.previousDepth = GetDepth(depthMap, start);
    if (LeavesUser(depthMap, start, labelMap, userLabel)) {
        it.state = SEARCHING;
    }
    const int m = static_cast<int>(Margin(commonData, container));
    const int xMax = static_cast<int>(depthMap.XRes()) - m;
    const int yMax = static_cast<int>(depthMap.YRes()) - m;
    // The march runs max(plainSteps, maxSteps) samples at most.
    const int total = std::max(plainSteps, maxSteps);
    if (total < 1 || FromFixed(sx) < m) {
        return false;
    }
    int accepted = 0;
    int64_t depthSum = 0;
    bool reached = false;
    int64_t px = sx;
    int64_t py = sy;
    for (int i = 0;; ++i) {
        const int x = FromFixed(px);
        const int y = FromFixed(py);
        if (x > xMax || y < m || y > yMax) {
            break;
        }
        const Vector2D<int> pixel(x, y);
        const uint16_t d = DepthAt(depthMap, x, y);
        // Samples 0 to plainSteps use the plain rules and later ones the head rules. Example:
        // plainSteps 2 uses the plain rules for samples 0, 1 and 2.
        const bool isAccepted = i <= plainSteps ? Step(depthMap, it, d, pixel, labelMap, userLabel)
                                                : StepHead(depthMap, it, d, pixel, labelMap, userLabel);
        if (isAccepted) {
            ++accepted;
            depthSum += d;
            if (i >= minSteps) {
                reached = true;
            }
        }
        if (it.state == BOUNDARY || it.state == LOST || i + 1 >= total) {
            break;
        }
        px += dx;
        py += dy;
        if (FromFixed(px) < m) {
            break;
        }
    }
    if (accepted > 0) {
        // Integer mean of the accepted depths: 3001 over 3 samples gives 1000.
        meanDepth = static_cast<int>(depthSum / accepted);
    }
    endPoint = Vector2D<float>(it.lastPixel);
    endDepth = it.lastDepth;
    // true only for a boundary reached after minSteps. A lost ray or exhausted steps give false.
    return reached && it.state == BOUNDARY;
}

int DepthMapRayMarchingOld::CalcNewDepth(const xn::DepthMetaData& depthMap, const Vector2D<float>& point,
                                         uint16_t depth, const Vector2D<float>& target, int maxSteps,
                                         uint16_t& newDepth) {
    noDepth = 0;
    const Vector2D<float> toTarget = target - point;
    const float inverseLength = FloatOneOverSqrt(toTarget.x * toTarget.x + toTarget.y * toTarget.y);
    // A zero or unusable length falls back to stepping along +x.
    const Vector2D<float> u =
        IsUsableReciprocalLength(inverseLength) ? toTarget * inverseLength : Vector2D<float>(1.0f, 0.0f);
    Iterator& it = m_lastRay;
    it = Iterator();
    it.state = ON_SURFACE;
    it.previousDepth = GetDepth(depthMap, point);
    it.lastDepth = depth;
    it.lastPosition = point;
    // A start without depth gives no result, and newDepth is left untouched.
    if (static_cast<int>(it.previousDepth) == noDepth) {
        return NO_NEW_DEPTH;
    }
    // (depth, projection onto u relative to the target) of the last accepted
    // pixels at or before and at or beyond the target.
    struct Sample {
        float depth;
        float projection;
    };
    Sample before = {static_cast<float>(depth), 0.0f};
    // Projection −10 marks that no accepted sample at or beyond the target has been seen, since
    // real values there are never negative.
    Sample after = {static_cast<float>(depth), -10.0f};
    for (int i = 0; i < maxSteps; ++i) {
        const Vector2D<float> position = point + u * static_cast<float>(i);
        const uint16_t d = GetDepth(depthMap, position);
        if (Step(depthMap, it, d, position, nullptr, 0)) {
            const float p = (position - target).Dot(u);
            // A sample exactly on the target updates both sides, which then share projection 0 and
            // return that depth.
            if (p <= 0.0f) {
                before = {static_cast<float>(d), p};
            }
            if (p >= 0.0f) {
                after = {static_cast<float>(d), p};
            }
        }
        if (it.state == BOUNDARY || it.state == LOST) {
            break;
        }
    }
    // The surface ended before the target was reached.
    if (it.state == BOUNDARY && (it.lastPosition - target).Dot(u) < 0.0f) {
        return NO_NEW_DEPTH;
    }
    if (before.projection != after.projection && after.projection != -10.0f) {
        // Linear interpolation to projection 0. Example: before (1000, −2) and after (1010, 3)
        // give (3000 + 2020) / 5 = 1004.
        const float interpolated = (before.depth * after.projection - after.depth * before.projection) /
                                   (after.projection - before.projection);
        newDepth = static_cast<uint16_t>(static_cast<int>(static_cast<double>(interpolated) + 0.5));
        return INTERPOLATED_DEPTH;
    }
    newDepth = static_cast<uint16_t>(before.depth);
    // Without a sample beyond the target, the last accepted depth before it is used, which starts
    // as the input depth.
    return DEPTH_BEFORE_TARGET;
}

bool DepthMapRayMarchingOld::IsContinuouslyConnected(const xn::DepthMetaData& depthMap, const Vector2D<float>& from,
                                                     const Vector2D<float>& to) {
    noDepth = 0;
    const Vector2D<float> toEnd = to - from;
    const float length = std::sqrt(toEnd.x * toEnd.x + toEnd.y * toEnd.y);
    const Vector2D<float> u = toEnd.Normalized();
    Iterator& it = m_lastRay;
    it = Iterator();
    it.state = ON_SURFACE;
    it.previousDepth = GetDepth(depthMap, from);
    it.lastDepth = it.previousDepth;
    it.lastPosition = from;
    // A start without depth or a non-finite length fails before marching.
    if (static_cast<int>(it.previousDepth) == noDepth || !std::isfinite(length)) {
        return false;
    }
    // Samples at unit spacing from `from` up to the segment length, with the start itself as
    // sample 0.
    for (int i = 0; static_cast<float>(i) <= length; ++i) {
        const Vector2D<float> position = from + u * static_cast<float>(i);
        Step(depthMap, it, GetDepth(depthMap, position), position, nullptr, 0);
        if (it.state == BOUNDARY || it.state == LOST) {
            return false;
        }
    }
    // A ray still behind an occluder at the end also gives false.
    return it.state == ON_SURFACE;
}
