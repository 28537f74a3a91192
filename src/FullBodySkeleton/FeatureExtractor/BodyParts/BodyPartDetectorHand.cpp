// The hand check: the outline closes around the point over a wide sweep
// except on one side (the arm), and a region of forearm width leads away.
// It also gives the hand's pointing direction and a confidence.

#include <cmath>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPartDetector.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPartDetectorPixels.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "QuorLibrary/Math/BasicFunctions.h"

namespace bpd = body_part_detector;

namespace {

// Whether any ray outside the circular run [start, start + length) has the
// flag; a run over every ray leaves none outside.
bool AnyOutsideRun(const Array<BoundaryInfo>& rays, int start, int length, bool BoundaryInfo::*flag) {
    // Returns true as soon as one ray outside the run has the flag. A run of length n or more
    // covers the whole fan, so nothing lies outside it and the result is false.
    const int n = rays.Size();
    if (length >= n) {
        return false;
    }
    for (int j = 0; j < n - length; ++j) {
        // The double modulo keeps the index non-negative even for the start of -1 that
        // FindLongestValidRange gives when no ray has the flag. For example, with start -1, length
        // 0, j 0 and n 16, the index is ((-1 % 16) + 16) % 16 = 15.
        if (rays[((start + length + j) % n + n) % n].*flag) {
            return true;
        }
    }
    return false;
}

Vector2D<float> UnitOr(const Vector2D<float>& v, const Vector2D<float>& fallback) {
    const float length = std::sqrt(v.Dot(v));
    // A zero-length vector cannot be normalised, so the caller's fallback is returned instead.
    return length > 0.0f ? v * (1.0f / length) : fallback;
}

}  // namespace

bool BodyPartDetector::CheckHand(const MultiResDepthMapContainer& multiRes, DetectorInfo& info) const {
    // The hand origin and hand fan are copied from the second fan before any early return, so a
    // caller sees them even when the check fails.
    info.handChecked = true;
    info.isHand = false;
    info.handOriginSet = true;
    info.handOriginWorld = info.secondOriginWorld;
    info.handOrigin = info.secondOrigin;
    info.handOriginDepth = info.secondOriginDepth;
    info.handRays = info.secondRays;
    SetBoundaryFromFP(info.handRays);
    if (resolution < 0 || resolution >= INVALID) {
        return false;
    }
    const DepthMapContainer& level = multiRes[resolution];
    const DepthMapContainer& labelLevel = multiRes[multiRes.labelLevel];
    const WorldPointConverter<float>& converter = *level.converter;
    const int n = numRays;
    // The loops below index rays 0 to n-1 in both fans, so a shorter fan ends the check.
    if (info.handRays.Size() < n || info.rays.Size() < n) {
        return false;
    }

    // Boundaries farther than a forearm from the hand are the arm's side.
    const int64_t ox = static_cast<int64_t>(std::floor(info.handOriginWorld.x + 0.5f));
    const int64_t oy = static_cast<int64_t>(std::floor(info.handOriginWorld.y + 0.5f));
    const int64_t oz = static_cast<int64_t>(std::floor(info.handOriginWorld.z + 0.5f));
    const int shift = converter.m_nLengthShift;
    const int64_t half = int64_t{1} << (shift - 1);
    const int64_t limit = static_cast<int64_t>(bodyParameters.lowerArmLength * bodyParameters.lowerArmLength);
    for (int i = 0; i < n; ++i) {
        BoundaryInfo& ray = info.handRays[i];
        if (!ray.valid) {
            continue;
        }
        // Converts the ray's end pixel and depth to world coordinates in the converter's fixed
        // point. Adding half before the shift rounds to nearest instead of truncating.
        const int64_t x =
            ((static_cast<int64_t>(ray.endPixel.x) - converter.m_nCenterX) * converter.m_nLengthFactor * ray.depth +
             half) >> shift;
        const int64_t y =
            ((static_cast<int64_t>(converter.m_nCenterY) - ray.endPixel.y) * converter.m_nLengthFactor * ray.depth +
             half) >> shift;
        const int64_t z = ray.depth;
        // This compares squared distances, so no square root is needed. For example, with
        // lowerArmLength 250 the limit is 62500. An end 300 from the origin gives 90000, so its
        // ray is reopened as a full-length ray without an edge.
        if ((x - ox) * (x - ox) + (y - oy) * (y - oy) + (z - oz) * (z - oz) > limit) {
            ray.valid = false;
            ray.status = 1;
            ray.strongEdge = false;
        }
    }
    // Strong-edge mode does not bridge a single open ray that lies between two silhouette edges.
    ComputeFilteredValid(info.handRays, true);
    // The filtered run decides the sweep and the single-opening tests. The raw run decides below
    // where the arm leaves.
    FindLongestValidRange(info.handRays, &BoundaryInfo::filteredValid, info.handRunStart, info.handRunLength);
    FindLongestValidRange(info.handRays, &BoundaryInfo::valid, info.handRawRunStart, info.handRawRunLength);
    // For example, with 22.5 degrees per ray and a 200-degree minimum, 9 closed rays (202.5) pass
    // and 8 (180) fail.
    if (static_cast<float>(info.handRunLength) * degreesPerRay < minHandValidBoundarySweepAngleDeg) {
        return false;
    }
    // One opening only, in both fans.
    if (info.rayRunLength < n &&
        AnyOutsideRun(info.rays, info.rayRunStart, info.rayRunLength, &BoundaryInfo::filteredValid)) {
        return false;
    }
    if (AnyOutsideRun(info.handRays, info.handRunStart, info.handRunLength, &BoundaryInfo::filteredValid)) {
        return false;
    }

    info.handPosition = info.handOriginWorld;
    // When some rays are open, the hand direction comes from the arm. Otherwise a way out is
    // searched for.
    if (info.handRawRunLength < n) {
        // The arm: the nearest open ends outside the closed run.
        const int outside = n - info.handRawRunLength;
        const auto rayOutside = [&](int j) -> const BoundaryInfo& {
            return info.handRays[((info.handRawRunStart + info.handRawRunLength + j) % n + n) % n];
        };
        // The value 10000 is a sentinel. If every outside ray is closed, it stays in place and the
        // depth test below accepts any depth.
        int m = 10000;
        for (int j = 0; j < outside; ++j) {
            const BoundaryInfo& ray = rayOutside(j);
            if (!ray.valid) {
                const int d = bpd::DepthAt(level, ray.end);
                m = d < m ? d : m;
            }
        }
        Vector3D<float> sum;
        int count = 0;
        for (int j = 0; j < outside; ++j) {
            const BoundaryInfo& ray = rayOutside(j);
            const uint16_t d = bpd::DepthAt(level, ray.end);
            // Only rays that ran their full length without passing over a nearer object are used.
            // Their ends must lie within 100 depth units of the nearest open end, which keeps the
            // arm's own surface and drops background farther behind.
            if (ray.status == 1 && d <= static_cast<uint16_t>(m + 100)) {
                sum += bpd::World(level, static_cast<int>(ray.end.x), static_cast<int>(ray.end.y), d);
                ++count;
            }
        }
        // With no usable arm point there is no direction, and the point is not taken as a hand.
        if (count == 0) {
            return false;
        }
        info.handDirection = UnitDiff(info.handPosition, sum * (1.0f / static_cast<float>(count)));
        info.handDirectionKnown = true;
    } else {
        // Closed all round: look for an unbounded way out between the
        // farthest end and its neighbours.
        int farthest = -1;
        float best = 0.0f;
        for (int i = 0; i < n; ++i) {
            const Vector2D<float> d = info.handRays[i].end - info.handOrigin;
            if (d.Dot(d) > best) {
                best = d.Dot(d);
                farthest = i;
            }
        }
        if (farthest >= 0) {
            const Vector2D<float>& end = info.handRays[farthest].end;
            // Both neighbours wrap around the fan. For example, with n 16 and farthest 0, the rays
            // tried are 15 and 1.
            for (int neighbour : {(farthest + n - 1) % n, (farthest + 1) % n}) {
                const Vector2D<float> mid = (end + info.handRays[neighbour].end) * 0.5f;
                Vector3D<float> far;
                if (CheckIfAdditionalDirectionIsUnbounded(level, info.handOrigin, info.handOriginDepth,
                                                          info.handOriginWorld, mid, far)) {
                    info.handDirection = UnitDiff(info.handPosition, far);
                    info.handDirectionKnown = true;
                    break;
                }
            }
        }
        if (!info.handDirectionKnown) {
            // From the hand towards the camera.
            const float length = std::sqrt(info.handPosition.MagnitudeSquared());
            info.handDirection = length > 0.0f ? info.handPosition * (-1.0f / length) : Vector3D<float>(-1.0f, -0.0f, -0.0f);
            info.handDirectionKnown = true;
        }
    }
    ComputeHandConfidence(level, labelLevel, info);
    info.isHand = info.handConfidence != 0.0f;
    return info.isHand;
}

bool BodyPartDetector::CheckIfAdditionalDirectionIsUnbounded(const DepthMapContainer& level,
                                                             const Vector2D<float>& origin, float originDepth,
                                                             const Vector3D<float>& originWorld,
                                                             const Vector2D<float>& target,
                                                             Vector3D<float>& farPoint) const {
    const Vector2D<float> dir = UnitOr(target - origin, Vector2D<float>(1.0f, 0.0f));
    const float k = level.converter->m_fPixelSizeFactor;
    // This is the number of pixels that covers maxRayLengthRW at the origin's depth. Without depth
    // it is 0 steps.
    const int steps = originDepth > 0.0f ? vela_math::SaturatingTruncate(maxRayLengthRW / (k * originDepth)) : 0;
    BoundaryInfo ray;
    ComputeBoundary_double(level, origin, dir, steps, originDepth, 0, false, ray);
    const float depth = static_cast<float>(ray.depth);
    farPoint = Vector3D<float>((ray.end.x - level.converter->m_fCenterX) * k * depth,
                               (level.converter->m_fCenterY - ray.end.y) * k * depth, depth);
    // A ray that ran its full length found no boundary, so the direction is unbounded.
    if (ray.status == 1) {
        return true;
    }
    // A ray that met the boundary still counts when its end is farther than a forearm from the
    // origin. A ray that passed over a nearer object (status 2) never counts.
    return ray.status == 0 && (farPoint - originWorld).MagnitudeSquared() >
                                  bodyParameters.lowerArmLength * bodyParameters.lowerArmLength;
}

void BodyPartDetector::ComputeHandConfidence(const DepthMapContainer& level, const DepthMapContainer& labelLevel,
                                             DetectorInfo& info) const {
    info.handConfidence = 0.0f;
    const int n = numRays;
    const float k = level.converter->m_fPixelSizeFactor;
    // The elbow is placed one forearm length back along the pointing direction from the hand.
    const Vector3D<float> elbow = info.handPosition - info.handDirection * bodyParameters.lowerArmLength;
    const Segment3D<float> forearm(elbow, info.handPosition);
    const Vector2D<float> handPixel = bpd::Project(level, info.handPosition);
    const Vector2D<int> h(bpd::ToFixed(handPixel.x), bpd::ToFixed(handPixel.y));
    // The ray length is converted to pixels at the hand's depth, rounded. It is 0 steps when the
    // hand has no depth.
    const int maxSteps = info.handPosition.z > 0.0f
                             ? vela_math::SaturatingTruncate(maxRayLengthRW / (k * info.handPosition.z) + 0.5f)
                             : 0;
    const int startDepth = vela_math::SaturatingTruncate(info.handPosition.z + 0.5f);
    BoundaryInfo ray;
    const auto silhouetteEdge = [&](const Vector2D<int>& from, const Vector2D<int>& dir) {
        ray = BoundaryInfo();
        ComputeBoundary(level, labelLevel, from, dir, maxSteps, startDepth, 0, true, ray);
        return ray.valid && ray.strongEdge;
    };

    // A forearm pointing at the camera has no image direction to favour, so every ray of the fan
    // is tested instead of a half circle.
    if (IsForwardFacing(level, forearm)) {
        int edges = 0;
        for (int i = 0; i < n; ++i) {
            ray = BoundaryInfo();
            ComputeBoundary(level, labelLevel, h, rayDirsFP[i], maxSteps, startDepth, 0, true, ray);
            if (!ray.valid) {
                return;
            }
            edges += ray.strongEdge ? 1 : 0;
        }
        // For example, with 16 rays the check needs 14 edges, because 0.85 times 16 is 13.6. Any
        // open ray has already ended the check with confidence 0.
        info.handConfidence = static_cast<float>(edges) >= 0.85f * static_cast<float>(n) ? 1.0f : 0.0f;
        return;
    }

    // The half circle around the pointing direction in the image.
    const Vector2D<float> u = UnitOr(handPixel - bpd::Project(level, elbow), Vector2D<float>(0.0f, 0.0f));
    // The small offset avoids dividing zero by zero when u is zero.
    const float t = std::fabs(u.y) + 1e-10f;
    float a = 0.0f;
    if (u.x < 0.0f) {
        const float r = (u.x + t) / (t - u.x);
        a = 2.3561945f + (0.1963f * r * r - 0.9817f) * r;
    } else {
        const float r = (u.x - t) / (u.x + t);
        a = 0.7853982f + (0.1963f * r * r - 0.9817f) * r;
    }
    if (u.y < 0.0f) {
        a = -a;
    }
    if (a < 0.0f) {
        a += 6.2831855f;
    }
    // The angle a is scaled by n over the same constant that made negative angles positive, then
    // rounded. This gives j, the fan ray nearest the pointing direction in the image.
    int j = vela_math::SaturatingTruncate(static_cast<float>(n) * a / 6.2831855f + 0.5f);
    j = j < 0 ? 0 : (j > n - 1 ? n - 1 : j);
    const int q = n / 4;
    // The check covers 2q+1 rays centred on j. For example, n 16 gives q 4 and 9 rays, all of
    // which must end at a silhouette edge.
    for (int i = j - q; i <= j + q; ++i) {
        if (!silhouetteEdge(h, rayDirsFP[((i % n) + n) % n])) {
            return;
        }
    }
    // The forearm's width across it, at its middle.
    const Vector2D<int> across = rayDirsFP[(j + q) % n];
    const Vector3D<float> middle = (elbow + info.handPosition) * 0.5f;
    const Vector2D<float> middlePixel = bpd::Project(level, middle);
    const Vector2D<int> m(bpd::ToFixed(middlePixel.x), bpd::ToFixed(middlePixel.y));
    if (!silhouetteEdge(m, across)) {
        return;
    }
    // The steps must be read here, because the next call reuses ray and overwrites them.
    const int oneSide = ray.steps;
    if (!silhouetteEdge(m, Vector2D<int>(-across.x, -across.y))) {
        return;
    }
    const float width = 3.0f * bodyParameters.lowerArmRadius / (k * middle.z);
    // The sum of both sides' steps is the forearm width in pixels. It must not exceed three
    // forearm radii at the middle's depth. The negated test also rejects a NaN width.
    if (!(static_cast<float>(oneSide + ray.steps) <= width)) {
        return;
    }
    info.handConfidence = 1.0f;
}

bool BodyPartDetector::IsForwardFacing(const DepthMapContainer&, const Segment3D<float>& forearm) const {
    const Vector3D<float> m = (forearm.GetStart() + forearm.GetEnd()) * 0.5f;
    const float length = std::sqrt(m.MagnitudeSquared());
    const Vector3D<float> v = length > 0.0f ? m * (1.0f / length) : Vector3D<float>(1.0f, 0.0f, 0.0f);
    // The length of the cross product with the unit view direction through the forearm's middle is
    // the hand's distance from that line of sight. The forearm faces the camera when this distance
    // is under one forearm radius.
    return forearm.GetEnd().Cross(v).MagnitudeSquared() < bodyParameters.lowerArmRadius * bodyParameters.lowerArmRadius;
}

// The foot check always fails, whatever the input.
bool BodyPartDetector::CheckFoot(const DepthMapContainer&, const DetectorInfo&) const { return false; }

HandCandidate BodyPartDetector::DetectorInfo::GetHandCandidate() const {
    HandCandidate candidate;
    candidate.source = CANDIDATE_SOURCE_BODY_PART_DETECTOR;
    candidate.score = 1.0f;
    candidate.lost = false;
    candidate.end = handPosition;
    candidate.endCounts = true;
    candidate.hasMiddle = false;
    candidate.hasRoot = false;
    candidate.hasDirection = handDirectionKnown;
    if (handDirectionKnown) {
        candidate.direction = handDirection;
    }
    // The fixed-point direction is zeroed, and the weight carries the confidence, which is 0 or 1.
    candidate.directionFP = Vector3D<int>(0, 0, 0);
    candidate.tag = -1;
    candidate.weight = handConfidence;
    return candidate;
}
