/*
 * Casts fans of rays across a depth map from a centre point to find where a user's surface ends.
 * Each ray advances one fixed-point direction unit per sample and follows the surface through
 * SurfaceWalk until a depth jump, the map edge, a sample with no depth, the depth limit or another
 * user's label stops it. It records its last accepted pixel, depth, status and edge strength.
 * Single-ray gaps can then be bridged and the longest circular run of valid rays found.
 * DetectorInfo holds several such fans with their runs and results.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPartDetector.h"

#include <cmath>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPartDetectorPixels.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

using body_part_detector::DepthAt;
using body_part_detector::InMap;
using body_part_detector::ToFixed;

namespace {

const char* const kSection = "BodyPartDetector";

// The occluded ray comes back to the surface within this much of it,
// whatever the edge threshold.
constexpr int kReturnBand = 80;

// The surface a ray follows: the depth of the last accepted sample, of the
// previous sample, and whether the ray is passing over something nearer.
struct SurfaceWalk {
    // ref and prev both start at the centre's depth, so the first sample is judged against the
    // centre.
    SurfaceWalk(int threshold, int startDepth) : T(threshold), ref(startDepth), prev(startDepth) {}

    // One sample of depth d (not 0); false at a boundary, else accepted
    // tells whether it joined the surface. isUser is asked last.
    template <typename IsUser>
    bool Step(int d, unsigned short maxDepth, const IsUser& isUser, bool& accepted) {
        accepted = false;
        const int64_t rise = static_cast<int64_t>(d) - ref;
        // While occluded, the surface is taken back only when the depth jumps more than T beyond
        // the previous sample and lands no more than kReturnBand nearer than ref. With T 80 and
        // ref 2000, a sample of 1850 starts occlusion and 1855 and 1860 keep it. A 2010 after 1860
        // then ends it and is accepted as the new ref.
        if (occluded) {
            if (static_cast<int64_t>(d) - prev > T && d >= ref - kReturnBand) {
                occluded = false;
                if (rise > T) {
                    return false;
                }
            }
        } else if (rise > T) {
            return false;
        }
        // A maxDepth of 0 means there is no depth limit.
        if ((maxDepth != 0 && d > maxDepth) || !isUser()) {
            return false;
        }
        if (!occluded) {
            // A sample more than T nearer than the surface starts occlusion and is not accepted;
            // any sample within T either way becomes the new surface depth.
            if (rise < -T) {
                occluded = true;
            } else {
                ref = d;
                accepted = true;
            }
        }
        return true;
    }

    // 64-bit, so that any threshold read from the settings can be negated.
    int64_t T;
    int ref;
    int prev;
    bool occluded = false;
};

// Leaves exactly count entries by clearing and pushing; capacity is requested only when count
// exceeds the current size, with keep passed through.
void SizeRays(Array<BoundaryInfo>& rays, int count, bool keep) {
    if (count > rays.Size()) {
        rays.EnsureCapacity(count, keep);
    }
    rays.Clear();
    for (int i = 0; i < count; ++i) {
        rays.Push();
    }
}

void CopyRays(const Array<BoundaryInfo>& from, Array<BoundaryInfo>& to) {
    SizeRays(to, from.Size(), false);
    for (int i = 0; i < from.Size(); ++i) {
        to[i] = from[i];
    }
}

}  // namespace

BodyPartDetector::DetectorInfo::DetectorInfo()
    : pointDepth(0),
      valid(false),
      rayRunStart(0),
      rayRunLength(0),
      secondFanComputed(false),
      secondOriginDepth(0),
      secondRunStart(0),
      secondRunLength(0),
      secondRawRunStart(0),
      secondRawRunLength(0),
      handOriginSet(false),
      handOriginDepth(0),
      handRunStart(0),
      handRunLength(0),
      handRawRunStart(0),
      handRawRunLength(0),
      ellipseValid(false),
      ellipseAxes(1.0f, 0.0f, 0.0f, 1.0f),
      ellipseMajorRadius(0.0f),
      ellipseMinorRadius(0.0f),
      headChecked(false),
      isHead(false),
      torsoRowWide(false),
      shoulderSpanWide(false),
      handChecked(false),
      isHand(false),
      handDirectionKnown(false),
      footCandidateCount(0),
      footDepth(0),
      handConfidence(0.0f),
      footChecked(false),
      isFoot(false),
      footRunStart(0),
      footRunLength(0),
      footSupportCount(0),
      footSupportDepth(0) {}

// Runs the default constructor first, so the ray arrays exist before operator= rebuilds them
// through CopyRays.
BodyPartDetector::DetectorInfo::DetectorInfo(const DetectorInfo& other) : DetectorInfo() { *this = other; }

BodyPartDetector::DetectorInfo& BodyPartDetector::DetectorInfo::operator=(const DetectorInfo& other) {
    // CopyRays clears and refills the target before copying, so assigning an object to itself
    // would rebuild the very arrays being read; the guard returns first.
    if (this == &other) {
        return *this;
    }
    point = other.point;
    pointPixel = other.pointPixel;
    pointDepth = other.pointDepth;
    valid = other.valid;
    CopyRays(other.rays, rays);
    rayRunStart = other.rayRunStart;
    rayRunLength = other.rayRunLength;
    secondFanComputed = other.secondFanComputed;
    secondOriginWorld = other.secondOriginWorld;
    secondOrigin = other.secondOrigin;
    secondOriginDepth = other.secondOriginDepth;
    CopyRays(other.secondRays, secondRays);
    secondRunStart = other.secondRunStart;
    secondRunLength = other.secondRunLength;
    secondRawRunStart = other.secondRawRunStart;
    secondRawRunLength = other.secondRawRunLength;
    handOriginSet = other.handOriginSet;
    handOriginWorld = other.handOriginWorld;
    handOrigin = other.handOrigin;
    handOriginDepth = other.handOriginDepth;
    CopyRays(other.handRays, handRays);
    handRunStart = other.handRunStart;
    handRunLength = other.handRunLength;
    handRawRunStart = other.handRawRunStart;
    handRawRunLength = other.handRawRunLength;
    ellipseValid = other.ellipseValid;
    ellipseCenter = other.ellipseCenter;
    ellipseAxes = other.ellipseAxes;
    ellipseMajorRadius = other.ellipseMajorRadius;
    ellipseMinorRadius = other.ellipseMinorRadius;
    ellipseCenterWorld = other.ellipseCenterWorld;
    headChecked = other.headChecked;
    isHead = other.isHead;
    headCenter = other.headCenter;
    headDirection = other.headDirection;
    torsoPixel = other.torsoPixel;
    torsoRowWide = other.torsoRowWide;
    shoulderSpanWide = other.shoulderSpanWide;
    handChecked = other.handChecked;
    isHand = other.isHand;
    handDirectionKnown = other.handDirectionKnown;
    handPosition = other.handPosition;
    handDirection = other.handDirection;
    footCandidateCount = other.footCandidateCount;
    footDepth = other.footDepth;
    footContour = other.footContour;
    handConfidence = other.handConfidence;
    CopyRays(other.footRays, footRays);
    footChecked = other.footChecked;
    isFoot = other.isFoot;
    footRunStart = other.footRunStart;
    footRunLength = other.footRunLength;
    footToePoints = other.footToePoints;
    footHeelPoints = other.footHeelPoints;
    footSupportCount = other.footSupportCount;
    footSupportDepth = other.footSupportDepth;
    footPosition = other.footPosition;
    footSecondPoint = other.footSecondPoint;
    return *this;
}

// Resets only the foot results; footRays, the foot run, footCandidateCount and footDepth keep
// their values.
void BodyPartDetector::DetectorInfo::ClearFoot() {
    footContour.clear();
    footToePoints.clear();
    footHeelPoints.clear();
    footChecked = false;
    isFoot = false;
    footSupportCount = 0;
    footSupportDepth = 0;
    footPosition = Vector3D<float>();
    footSecondPoint = Vector3D<float>();
}

// These defaults match the ones ReadParameters restores. numRays is fixed at 16, so InitializeDirs
// builds 16 directions 22.5 degrees apart.
BodyPartDetector::BodyPartDetector(NACommonData* commonData_, const BodyParameters& bodyParameters_,
                                   const HandFilter& handFilter_, const MedialAxis& medialAxis_, int userId_)
    : bodyParameters(bodyParameters_),
      handFilter(handFilter_),
      medialAxis(medialAxis_),
      commonData(commonData_),
      resolution(INVALID),
      numRays(16),
      depthEdgeThreshold(80),
      maxRayLengthRW(200.0f),
      minValidBoundarySweepAngleDeg(200.0f),
      minHandValidBoundarySweepAngleDeg(200.0f),
      lowerLegMedialAxisSplitDistanceThresholdRW(75.0f),
      neckDirectionMaxAngleFromVerticalDeg(75.0f),
      depthEdgeSlopeDeltaPix(4),
      depthEdgeMinRelSlope(10),
      strongEdgeThreshold(150),
      headCheckMaskHeuristic(true),
      userId(userId_),
      degreesPerRay(0.0f) {
    InitializeDirs();
}

void BodyPartDetector::ReadParameters(const std::string& iniPath, bool verbose) {
    // Each value is reset to its default just before its key is read, so every call starts from
    // the same defaults. numRays is not read, so the directions built at construction stay in
    // force.
    depthEdgeThreshold = 80;
    ReadFromINI(iniPath, kSection, "DepthEdgeThreshold", depthEdgeThreshold, verbose);
    maxRayLengthRW = 200.0f;
    ReadFromINI(iniPath, kSection, "MaxRayLengthRW", maxRayLengthRW, verbose);
    minValidBoundarySweepAngleDeg = 200.0f;
    ReadFromINI(iniPath, kSection, "MinValidBoundarySweepAngleDeg", minValidBoundarySweepAngleDeg, verbose);
    minHandValidBoundarySweepAngleDeg = 200.0f;
    ReadFromINI(iniPath, kSection, "MinHandValidBoundarySweepAngleDeg", minHandValidBoundarySweepAngleDeg, verbose);
    lowerLegMedialAxisSplitDistanceThresholdRW = 75.0f;
    ReadFromINI(iniPath, kSection, "LowerLegMedialAxisSplitDistanceThresholdRW",
                lowerLegMedialAxisSplitDistanceThresholdRW, verbose);
    neckDirectionMaxAngleFromVerticalDeg = 75.0f;
    ReadFromINI(iniPath, kSection, "NeckDirectionMaxAngleFromVerticalDeg", neckDirectionMaxAngleFromVerticalDeg,
                verbose);
    depthEdgeSlopeDeltaPix = 4;
    ReadFromINI(iniPath, kSection, "DepthEdgeSlopeDeltaPix", depthEdgeSlopeDeltaPix, verbose);
    depthEdgeMinRelSlope = 10;
    ReadFromINI(iniPath, kSection, "DepthEdgeMinRelSlope", depthEdgeMinRelSlope, verbose);
    strongEdgeThreshold = 150;
    ReadFromINI(iniPath, kSection, "StrongEdgeThreshold", strongEdgeThreshold, verbose);
    headCheckMaskHeuristic = true;
    ReadFromINI(iniPath, kSection, "HeadCheckMaskHeuristic", headCheckMaskHeuristic, verbose);
}

// Only the detector resolution is kept; the other two are ignored.
void BodyPartDetector::PrepareToRun(Resolution detectorRes, Resolution, Resolution) { resolution = detectorRes; }

void BodyPartDetector::InitializeDirs() {
    const int n = numRays > 0 ? numRays : 0;
    rayAngles.resize(n);
    rayDirs.resize(n);
    rayDirsFP.resize(n);
    rayScratch.resize(n, 0);
    for (int i = 0; i < n; ++i) {
        // Angles are spread evenly over the full circle, starting along +x. The fixed-point forms
        // carry 12 fractional bits and are rounded to nearest: ray 2 of 16 is at 45 degrees, and
        // 4096 * 0.7071 rounds to 2896 on both axes.
        const float angle = static_cast<float>(i) / static_cast<float>(n) * 6.2831855f;
        rayAngles[i] = angle;
        rayDirs[i] = Vector2D<float>(std::cos(angle), std::sin(angle));
        rayDirsFP[i] = Vector2D<int>(static_cast<int>(std::floor(4096.0f * rayDirs[i].x + 0.5f)),
                                     static_cast<int>(std::floor(4096.0f * rayDirs[i].y + 0.5f)));
    }
    degreesPerRay = 360.0f / static_cast<float>(numRays);
}

uint16_t BodyPartDetector::UserLabelAt(const DepthMapContainer& level, const DepthMapContainer& labelLevel, int x,
                                       int y) const {
    return body_part_detector::LabelAt(level, labelLevel, x, y);
}

void BodyPartDetector::ComputeBoundary(const DepthMapContainer& level, const DepthMapContainer& labelLevel,
                                       const Vector2D<int>& start, const Vector2D<int>& dir, int maxSteps,
                                       int startDepth, unsigned short maxDepth, bool strongEdgeTest,
                                       BoundaryInfo& result) const {
    SurfaceWalk walk(depthEdgeThreshold, startDepth);
    // start is in the same 12-bit fixed point as dir, and adding 2048 before the shift rounds to
    // the nearest pixel. This pixel stays the end if no sample is accepted.
    Vector2D<int> last(static_cast<int>((static_cast<int64_t>(start.x) + 2048) >> 12),
                       static_cast<int>((static_cast<int64_t>(start.y) + 2048) >> 12));
    int lastStep = 0;
    result.valid = false;
    result.strongEdge = false;
    // A ray with no length reports status 1 and not valid, ending at the start pixel with the
    // start depth.
    if (maxSteps <= 0) {
        result.status = 1;
        result.steps = 0;
        result.endPixel = last;
        result.depth = static_cast<uint16_t>(walk.ref);
        return;
    }
    // Status 0 with valid set means the walk met a boundary: a refused sample, zero depth or the
    // map edge. Status 1 means maxSteps samples ran out on the surface, and status 2 means they
    // ran out while occluded. steps and endPixel name the last accepted sample, not the last one
    // visited.
    for (int l = 0;; ++l) {
        const int64_t sx = static_cast<int64_t>(start.x) + static_cast<int64_t>(dir.x) * l + 2048;
        const int64_t sy = static_cast<int64_t>(start.y) + static_cast<int64_t>(dir.y) * l + 2048;
        // A negative sum lies left of or above the map and stops the ray here, before the shift.
        if (sx < 0 || sy < 0) {
            break;
        }
        const int64_t px = sx >> 12;
        const int64_t py = sy >> 12;
        if (!InMap(level, px, py)) {
            break;
        }
        const int x = static_cast<int>(px);
        const int y = static_cast<int>(py);
        const int d = DepthAt(level, x, y);
        bool accepted = false;
        if (d == 0 || !walk.Step(d, maxDepth, [&] { return UserLabelAt(level, labelLevel, x, y) == userId; },
                                 accepted)) {
            break;
        }
        if (accepted) {
            last = Vector2D<int>(x, y);
            lastStep = l;
        }
        // The check follows the sample, so samples l = 0 to maxSteps - 1 are visited, and the
        // first of them is the start pixel itself.
        if (l + 1 == maxSteps) {
            result.status = walk.occluded ? 2 : 1;
            result.steps = lastStep;
            result.endPixel = last;
            result.depth = static_cast<uint16_t>(walk.ref);
            return;
        }
        // prev is updated only when the walk goes on, so Step always compares a sample with the
        // one just before it.
        walk.prev = d;
    }
    result.status = 0;
    result.valid = true;
    result.steps = lastStep;
    result.endPixel = last;
    result.depth = static_cast<uint16_t>(walk.ref);
    // The edge is weak when the pixel two steps past the last accepted one has depth, belongs to
    // this user and is at most strongEdgeThreshold farther than the surface. With a threshold of
    // 150 and ref 2000, 2100 is weak and 2300 strong. A probe off the map or without depth counts
    // as strong.
    if (strongEdgeTest) {
        const int64_t qx = (static_cast<int64_t>(last.x) * 4096 + 2 * static_cast<int64_t>(dir.x) + 2048) >> 12;
        const int64_t qy = (static_cast<int64_t>(last.y) * 4096 + 2 * static_cast<int64_t>(dir.y) + 2048) >> 12;
        bool weak = false;
        if (InMap(level, qx, qy)) {
            const int dq = DepthAt(level, static_cast<int>(qx), static_cast<int>(qy));
            weak = dq != 0 && dq - walk.ref <= strongEdgeThreshold &&
                   UserLabelAt(level, labelLevel, static_cast<int>(qx), static_cast<int>(qy)) == userId;
        }
        result.strongEdge = !weak;
    }
}

void BodyPartDetector::ComputeBoundary(const DepthMapContainer& level, const DepthMapContainer& labelLevel,
                                       const Vector2D<float>& centre, float centreDepth, unsigned short maxDepth,
                                       bool strongEdgeTest, Array<BoundaryInfo>& rays) const {
    // maxSteps is maxRayLengthRW divided by k * centreDepth: 200 over 2000 * 0.0017 = 3.4 gives
    // 58.8, truncated to 58.
    const float k = level.converter->m_fPixelSizeFactor;
    // No depth gives no length rather than an infinite one.
    const int maxSteps = centreDepth > 0.0f ? vela_math::SaturatingTruncate(maxRayLengthRW / (k * centreDepth)) : 0;
    SizeRays(rays, numRays, false);
    const Vector2D<int> start(ToFixed(centre.x), ToFixed(centre.y));
    const int startDepth = vela_math::SaturatingTruncate(std::floor(centreDepth + 0.5f));
    // Every ray is reset before it is cast, so nothing from an earlier fan survives; the float
    // ends are then set from the end pixels.
    for (int i = 0; i < numRays; ++i) {
        rays[i] = BoundaryInfo();
        ComputeBoundary(level, labelLevel, start, rayDirsFP[i], maxSteps, startDepth, maxDepth, strongEdgeTest,
                        rays[i]);
    }
    SetBoundaryFromFP(rays);
}

// The same walk in float pixel coordinates, but with no user-label test, so any pixel with depth
// counts as the user's; the end goes to end, not endPixel.
void BodyPartDetector::ComputeBoundary_double(const DepthMapContainer& level, const Vector2D<float>& start,
                                              const Vector2D<float>& dir, int maxSteps, float startDepth,
                                              unsigned short maxDepth, bool strongEdgeTest,
                                              BoundaryInfo& result) const {
    SurfaceWalk walk(depthEdgeThreshold, static_cast<uint16_t>(vela_math::SaturatingTruncate(startDepth)));
    Vector2D<float> last = start;
    int lastStep = 0;
    result.valid = false;
    result.strongEdge = false;
    if (maxSteps <= 0) {
        result.status = 1;
        result.steps = 0;
        result.end = start;
        result.depth = static_cast<uint16_t>(walk.ref);
        return;
    }
    for (int l = 0;; ++l) {
        const Vector2D<float> sample = start + dir * static_cast<float>(l);
        int x = 0;
        int y = 0;
        if (!body_part_detector::TruncatedInMap(level, sample, x, y)) {
            break;
        }
        const int d = DepthAt(level, x, y);
        bool accepted = false;
        if (d == 0 || !walk.Step(d, maxDepth, [] { return true; }, accepted)) {
            break;
        }
        if (accepted) {
            last = sample;
            lastStep = l;
        }
        if (l + 1 == maxSteps) {
            result.status = walk.occluded ? 2 : 1;
            result.steps = lastStep;
            result.end = last;
            result.depth = static_cast<uint16_t>(walk.ref);
            return;
        }
        walk.prev = d;
    }
    result.status = 0;
    result.valid = true;
    result.steps = lastStep;
    result.end = last;
    result.depth = static_cast<uint16_t>(walk.ref);
    if (strongEdgeTest) {
        int qx = 0;
        int qy = 0;
        bool weak = false;
        // This strong-edge probe has no user test either; a probe off the map counts as strong.
        if (body_part_detector::TruncatedInMap(level, last + dir * 2.0f, qx, qy)) {
            const int dq = DepthAt(level, qx, qy);
            weak = dq != 0 && dq - walk.ref <= strongEdgeThreshold;
        }
        result.strongEdge = !weak;
    }
}

void BodyPartDetector::SetBoundaryInfoFromFP(BoundaryInfo& ray) {
    ray.end = Vector2D<float>(static_cast<float>(ray.endPixel.x), static_cast<float>(ray.endPixel.y));
}

void BodyPartDetector::SetBoundaryFPFromInfoFrom(BoundaryInfo& ray) {
    ray.endPixel = Vector2D<int>(vela_math::SaturatingTruncate(ray.end.x), vela_math::SaturatingTruncate(ray.end.y));
}

void BodyPartDetector::SetFPFromBoundaryFrom(Array<BoundaryInfo>& rays) {
    for (int i = 0; i < rays.Size(); ++i) {
        SetBoundaryFPFromInfoFrom(rays[i]);
    }
}

void BodyPartDetector::SetBoundaryFromFP(Array<BoundaryInfo>& rays) {
    for (int i = 0; i < rays.Size(); ++i) {
        SetBoundaryInfoFromFP(rays[i]);
    }
}

// An invalid ray counts as valid when both circular neighbours are valid, which bridges a one-ray
// gap. Neighbours are read by their raw valid flag, so two invalid rays in a row both stay
// invalid. In strong-edge mode a gap between two strong edges stays open. A lone ray is its own
// neighbour, so it stays invalid.
void BodyPartDetector::ComputeFilteredValid(Array<BoundaryInfo>& rays, bool strongEdgeMode) {
    const int n = rays.Size();
    for (int i = 0; i < n; ++i) {
        BoundaryInfo& ray = rays[i];
        if (ray.valid) {
            ray.filteredValid = true;
            continue;
        }
        const BoundaryInfo& before = rays[(i + n - 1) % n];
        const BoundaryInfo& after = rays[(i + 1) % n];
        ray.filteredValid = before.valid && after.valid && !(strongEdgeMode && before.strongEdge && after.strongEdge);
    }
}

// Scanning starts just after the first unset ray and ends on it, so a run that wraps past the last
// ray is counted whole, and ties keep the run found first. All set gives start 0 and length n;
// none set gives start -1 and length 0; an empty array gives 0 and 0. Flags T T F T T T F T give
// runs 3 to 5 and 7, 0, 1, both of length 3, so the result is start 3, length 3.
void BodyPartDetector::FindLongestValidRange(const Array<BoundaryInfo>& rays, bool BoundaryInfo::*flag, int& start,
                                             int& length) {
    const int n = rays.Size();
    start = 0;
    length = 0;
    if (n == 0) {
        return;
    }
    int first = -1;
    for (int i = 0; i < n; ++i) {
        if (!(rays[i].*flag)) {
            first = i;
            break;
        }
    }
    if (first < 0) {
        length = n;
        return;
    }
    start = -1;
    int runStart = 0;
    int runLength = 0;
    for (int k = 1; k <= n; ++k) {
        const int i = (first + k) % n;
        if (rays[i].*flag) {
            if (runLength == 0) {
                runStart = i;
            }
            ++runLength;
        } else {
            if (runLength > length) {
                start = runStart;
                length = runLength;
            }
            runLength = 0;
        }
    }
}

// filteredValid is the flag ComputeFilteredValid sets; otherwise the raw valid flag is used.
void BodyPartDetector::FindLongestValidRange(const Array<BoundaryInfo>& rays, bool filtered, int& start,
                                             int& length) {
    FindLongestValidRange(rays, filtered ? &BoundaryInfo::filteredValid : &BoundaryInfo::valid, start, length);
}
