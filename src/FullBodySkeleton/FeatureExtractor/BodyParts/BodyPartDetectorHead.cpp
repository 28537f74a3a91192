// The head check: an extreme point is the top of the head when the outline
// around it opens downwards close to vertical (the neck), a torso of the
// user's proportions lies below at a consistent depth, wide enough for
// shoulders, and (optionally) the outline above is closed and round.

#include <cmath>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPartDetector.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPartDetectorPixels.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapRayMarching.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapRayMarchingOld.h"
#include "NACommon/NAConverterTables.h"
#include "QuorLibrary/Math/BasicFunctions.h"

namespace bpd = body_part_detector;

namespace {

// The pixel of a projection, truncated; false off the map.
bool PixelOf(const DepthMapContainer& level, const Vector3D<float>& p, Vector2D<int>& pixel) {
    return bpd::TruncatedInMap(level, bpd::Project(level, p), pixel.x, pixel.y);
}

}  // namespace

// Accepts when the torso pixel lies on the user and its depth is within maxDepthDifference of the
// head centre's depth. A torso more than that behind the head fails at once. One more than that in
// front, e.g. H = 2000, T = 200, dT = 1700, is retried at points offset along the head direction.
bool BodyPartDetector::CheckHeadTorsoSegmentDepth(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                                                  DetectorInfo& info, const Vector3D<float>& torsoPoint,
                                                  int maxDepthDifference) const {
    const DepthMapContainer& level = multiRes[resolution];
    const DepthMapContainer& labelLevel = multiRes[multiRes.labelLevel];
    const int T = maxDepthDifference;
    const int H = vela_math::SaturatingTruncate(info.headCenter.z);
    const Vector2D<int>& tp = info.torsoPixel;
    // DepthAt does no bounds check, so the pixel is tested before it is read.
    if (!bpd::InMap(level, tp.x, tp.y)) {
        return false;
    }
    const int dT = bpd::DepthAt(level, tp.x, tp.y);
    if (dT == 0 || bpd::LabelAt(level, labelLevel, tp.x, tp.y) != user.userId) {
        return false;
    }
    // Torso farther than the head by more than T: the head point is not in front of this body.
    if (dT - H > T) {
        return false;
    }
    if (std::abs(dT - H) <= T) {
        return true;
    }
    // Something in front of the body: look a little above and below.
    for (int s : {-1, 1, 2, 3}) {
        const Vector3D<float> q =
            torsoPoint - info.headDirection * (static_cast<float>(s) * 0.1f * bodyParameters.torsoHeight);
        Vector2D<int> pixel;
        if (!PixelOf(level, q, pixel)) {
            return false;
        }
        const int d = bpd::DepthAt(level, pixel.x, pixel.y);
        if (d == 0 || bpd::LabelAt(level, labelLevel, pixel.x, pixel.y) != user.userId || d - H > T) {
            return false;
        }
        if (std::abs(d - H) <= T) {
            return true;
        }
    }
    return false;
}

// Each stage may end the check, in this order: neck direction, torso point and its depth,
// recentred torso row, user surface from head to torso, row width, shoulder span, then the
// optional outline test.
bool BodyPartDetector::CheckHead(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                                 DetectorInfo& info) const {
    // Cleared first so that every early return leaves isHead false and each width flag true only
    // if its stage passed.
    info.headChecked = true;
    info.isHead = false;
    info.torsoRowWide = false;
    info.shoulderSpanWide = false;
    if (resolution < 0 || resolution >= INVALID) {
        return false;
    }
    const DepthMapContainer& level = multiRes[resolution];
    const DepthMapContainer& labelLevel = multiRes[multiRes.labelLevel];
    const WorldPointConverter<float>& converter = *level.converter;
    const float k = converter.m_fPixelSizeFactor;
    const int n = numRays;

    // The neck: the open rays of the second fan outside its longest closed run.
    if (info.secondRawRunLength >= n || info.secondRays.Size() < n) {
        return false;
    }
    Vector3D<float> neck;
    int neckCount = 0;
    // Walks the rays after the raw run, wrapping around the fan. With n = 32, start 30 and length
    // 5, indices 3 through 29 are visited. The extra + n keeps the index non-negative for a
    // negative start.
    for (int j = 0; j < n - info.secondRawRunLength; ++j) {
        const BoundaryInfo& ray = info.secondRays[((info.secondRawRunStart + info.secondRawRunLength + j) % n + n) % n];
        // Only open rays count; the neck is the mean world point of their ends.
        if (ray.valid) {
            continue;
        }
        int x = 0;
        int y = 0;
        if (!bpd::TruncatedInMap(level, ray.end, x, y)) {
            continue;
        }
        neck += bpd::World(level, x, y, bpd::DepthAt(level, x, y));
        ++neckCount;
    }
    if (neckCount == 0) {
        return false;
    }
    neck = neck * (1.0f / static_cast<float>(neckCount));

    info.headCenter = info.ellipseCenterWorld;
    info.headDirection = UnitDiff(info.headCenter, neck);
    // The direction is a unit vector whose world y grows upward, as World maps smaller image rows
    // to larger y. With a 30° limit the threshold is cos 30° ≈ 0.866.
    if (info.headDirection.y < std::cos(neckDirectionMaxAngleFromVerticalDeg * 0.017453292f)) {
        return false;
    }

    // Distance from the head centre to a point 20% down the torso. With head, neck and torso
    // heights of 240, 100 and 600 this is 120 + 100 + 120 = 340.
    const float D = 0.5f * bodyParameters.headHeight + bodyParameters.neckHeight + 0.2f * bodyParameters.torsoHeight;
    Vector3D<float> torso = info.headCenter - info.headDirection * D;
    const Vector2D<float> torsoProjection = bpd::Project(level, torso);
    // torsoPixel is written here and read by CheckHeadTorsoSegmentDepth, so it must be set before
    // that call.
    if (!bpd::TruncatedInMap(level, torsoProjection, info.torsoPixel.x, info.torsoPixel.y)) {
        return false;
    }
    if (!CheckHeadTorsoSegmentDepth(multiRes, user, info, torso, 200)) {
        return false;
    }

    // The torso row: its ends within the shoulder width, on one surface.
    const int ty = info.torsoPixel.y;
    // walk compares each step with the depth at the current pixel, so the row's start needs a
    // depth.
    if (!bpd::InMap(level, info.torsoPixel.x, ty) || bpd::DepthAt(level, info.torsoPixel.x, ty) == 0) {
        return false;
    }
    // Shoulder width minus 50 in pixels at the head's depth, where one pixel spans k * z. For
    // example, 350 / (0.0017 * 2000) ≈ 102.
    const int w = info.headCenter.z > 0.0f
                      ? vela_math::SaturatingTruncate((bodyParameters.shoulderWidth - 50.0f) / (k * info.headCenter.z))
                      : 0;
    // Steps outward at most w - 1 pixels and stops at a missing depth or a jump of more than 80
    // away from the camera. A jump toward the camera is allowed. Returns the last accepted column.
    const auto walk = [&](int step) {
        int x = info.torsoPixel.x;
        if (w <= 0) {
            return x;
        }
        for (int i = 1; i != w; ++i) {
            const int next = info.torsoPixel.x + step * i;
            if (!bpd::InMap(level, next, ty)) {
                break;
            }
            const int d = bpd::DepthAt(level, next, ty);
            if (d == 0 || d - bpd::DepthAt(level, x, ty) > 80) {
                break;
            }
            x = next;
        }
        return x;
    };
    const int l = walk(-1);
    const int r = walk(1);
    // The torso point moves to the middle of the row and is checked again at that pixel's depth.
    info.torsoPixel.x = l + (r - l) / 2;
    torso = bpd::World(level, info.torsoPixel.x, ty, bpd::DepthAt(level, info.torsoPixel.x, ty));
    if (!CheckHeadTorsoSegmentDepth(multiRes, user, info, torso, 200)) {
        return false;
    }

    // Nothing but the user's surface between the head and the torso.
    const Vector2D<float> headPixel = bpd::Project(level, info.headCenter);
    // Unit image direction from torso to head, or zero when both project to the same point.
    Vector2D<float> u = headPixel - bpd::Project(level, torso);
    const float uLength = std::sqrt(u.Dot(u));
    u = uLength > 0.0f ? u * (1.0f / uLength) : Vector2D<float>(0.0f, 0.0f);
    // The head–torso distance D expressed in pixels at the torso's depth, used as the march limit.
    const float L = D * InvPixelSizeAt(converter, bpd::DepthAt(level, info.torsoPixel.x, ty));
    int hx = 0;
    int hy = 0;
    if (!bpd::TruncatedInMap(level, headPixel, hx, hy) || bpd::DepthAt(level, hx, hy) == 0 || commonData == nullptr) {
        return false;
    }
    DepthMapRayMarchingOld oldMarcher;
    Vector2D<float> end;
    uint16_t endDepth = 0;
    // Marches from the head toward the torso. Finding a boundary, or losing the surface behind an
    // occluder, means the user's surface does not run continuously between them.
    const int marched = oldMarcher.FindBoundary(
        *commonData, level, headPixel, static_cast<uint16_t>(bpd::DepthAt(level, hx, hy)), u * -1.0f, 2,
        vela_math::SaturatingTruncate(L), end, endDepth, labelLevel.labelMap, static_cast<uint16_t>(user.userId));
    if (marched == DepthMapRayMarchingOld::FOUND_BOUNDARY || marched == DepthMapRayMarchingOld::LOST_BEHIND_OCCLUDER) {
        return false;
    }

    const float minWidth = bodyParameters.shoulderWidth - 50.0f;
    const Vector3D<float> left = bpd::World(level, l, ty, bpd::DepthAt(level, l, ty));
    const Vector3D<float> right = bpd::World(level, r, ty, bpd::DepthAt(level, r, ty));
    // Squared lengths are compared, so no square root is taken.
    info.torsoRowWide = (right - left).MagnitudeSquared() > minWidth * minWidth;
    if (!info.torsoRowWide) {
        return false;
    }

    // The shoulders: across the head axis from the torso pixel.
    const DepthMapRayMarching marcher(80, false);
    const Vector2D<float> start(static_cast<float>(info.torsoPixel.x), static_cast<float>(ty));
    Vector3D<float> spanEnds[2];
    // The two perpendiculars of u; both are zero when u is zero.
    const Vector2D<float> across[2] = {Vector2D<float>(-u.y, u.x), Vector2D<float>(u.y, -u.x)};
    for (int side = 0; side < 2; ++side) {
        int steps = 0;
        Vector2D<float> spanEnd;
        // Only a bad start rejects. An end off the map gets depth 0 for its world point.
        if (marcher.FindBoundary(*level.depthMap, start, across[side], w, 0, steps, spanEnd) ==
            DepthMapRayMarching::INVALID_START) {
            return false;
        }
        int x = 0;
        int y = 0;
        const int d = bpd::TruncatedInMap(level, spanEnd, x, y) ? bpd::DepthAt(level, x, y) : 0;
        spanEnds[side] = bpd::World(level, static_cast<int>(spanEnd.x), static_cast<int>(spanEnd.y), d);
    }
    info.shoulderSpanWide = (spanEnds[1] - spanEnds[0]).MagnitudeSquared() > minWidth * minWidth;
    if (!info.shoulderSpanWide) {
        return false;
    }

    if (headCheckMaskHeuristic && !HeadOutlineIsClosed(level, labelLevel, info, headPixel)) {
        return false;
    }
    info.isHead = true;
    return true;
}

// Casts rays from the head pixel in fixed point with 12 fractional bits; +2048 >> 12 rounds to the
// nearest pixel. Every ray must leave the user's label within R steps and inside the map,
// otherwise the outline is open.
bool BodyPartDetector::HeadOutlineIsClosed(const DepthMapContainer& level, const DepthMapContainer& labelLevel,
                                           const DetectorInfo& info, const Vector2D<float>& h) const {
    const int sx = bpd::ToFixed(h.x);
    const int sy = bpd::ToFixed(h.y);
    // Largest head radius in pixels at the head's depth; 0 when the head has no positive depth.
    const int R = info.headCenter.z > 0.0f
                      ? vela_math::SaturatingTruncate(bodyParameters.maxHeadRadius /
                                                      (level.converter->m_fPixelSizeFactor * info.headCenter.z))
                      : 0;
    if (R < 1) {
        return false;
    }
    const int64_t cx = vela_math::SaturatingTruncate(h.x);
    const int64_t cy = vela_math::SaturatingTruncate(h.y);
    int64_t largest = 0;
    for (int i = numRays / 2; i < numRays; ++i) {
        rayScratch[i] = 0;
        for (int step = 0;; ++step) {
            if (step == R) {
                return false;
            }
            const int64_t x = (static_cast<int64_t>(sx) + static_cast<int64_t>(rayDirsFP[i].x) * step + 2048) >> 12;
            const int64_t y = (static_cast<int64_t>(sy) + static_cast<int64_t>(rayDirsFP[i].y) * step + 2048) >> 12;
            if (!bpd::InMap(level, x, y)) {
                return false;
            }
            if (bpd::LabelAt(level, labelLevel, static_cast<int>(x), static_cast<int>(y)) != userId) {
                const int64_t distance = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                rayScratch[i] = static_cast<int>(distance);
                largest = distance > largest ? distance : largest;
                break;
            }
        }
    }
    int wide = 0;
    // Compares squared distances, so 40% of the largest square is about 63% of the longest ray.
    // With numRays = 32, rays 16 to 31 are cast and at least 6 of them must pass.
    for (int i = numRays / 2; i < numRays; ++i) {
        wide += rayScratch[i] > (4 * largest) / 10 ? 1 : 0;
    }
    return wide >= numRays / 5;
}
