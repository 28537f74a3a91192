/*
 * Finds candidate legs by walking the user's silhouette borders down from the projected hip
 * center, collecting the strong straight edge segments the walks touch, and placing knee and foot
 * along each segment shifted inward. RunLegGrowing clears the previous frame's results, then calls
 * IdentifyRelevantSegments, which fills m_relevantSegments through MarkSegmentAt, and GrowLegs,
 * which turns those entries into m_edges, grows m_detectedLegs per side and sets m_selected.
 * ValidateHipAngle and ValidateSegment reject legs outside the hip limits or contradicted by the
 * depth map. AddLegCandidates reads only m_detectedLegs and m_selected, so it offers this frame's
 * legs only after RunLegGrowing has run.
 */
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegDetector3.h"

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "NACommon/Edges/EdgePixel.h"
#include "NACommon/Edges/EdgesOld.h"
#include "NACommon/Edges/StraightSegment.h"
#include "QuorLibrary/Math/FloatOneOverSqrt.h"
#include "QuorLibrary/Math/Line3D.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Math/Sphere.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

using vela_math::SaturatingTruncate;

const char* const kSection = "LegDetector3";

// A level is usable only with a converter and both maps present and of one size, because
// LevelReader indexes the label map with the depth map's width and height.
bool HasLevel(const DepthMapContainer& level) {
    return level.converter != nullptr && level.depthMap != nullptr && level.depthMap->Data() != nullptr &&
           level.labelMap != nullptr && level.labelMap->Data() != nullptr &&
           level.labelMap->XRes() == level.depthMap->XRes() && level.labelMap->YRes() == level.depthMap->YRes();
}

// The float projection, truncated; (0, 0) at depth 0 or less.
Vector2D<int> Pixel(const DepthMapContainer& level, const Vector3D<float>& p) {
    // The negated test also catches a NaN depth, which fails every comparison. Example: centre
    // (160, 120), pixel size factor 0.005 and point (100, 200, 2000) give kz = 10 and pixel (170,
    // 100); a larger y gives a smaller row.
    if (!(p.z > 0.0f)) {
        return Vector2D<int>(0, 0);
    }
    const WorldPointConverter<float>& c = *level.converter;
    const float kz = c.m_fPixelSizeFactor * p.z;
    return Vector2D<int>(SaturatingTruncate(c.m_fCenterX + p.x / kz), SaturatingTruncate(c.m_fCenterY - p.y / kz));
}

// A map's pixel: off the map it is no user's and has no depth.
struct LevelReader {
    const DepthMapContainer& level;
    int width;
    int height;
    // Width and height come from the depth map; the label map matches them only under HasLevel,
    // which RunLegGrowing checks before any reader is built.
    explicit LevelReader(const DepthMapContainer& l)
        : level(l), width(static_cast<int>(l.depthMap->XRes())), height(static_cast<int>(l.depthMap->YRes())) {}
    bool OnMap(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    // Maps are read row-major at y * width + x; off-map coordinates read as label 0 and depth 0
    // instead of indexing outside the buffers.
    int Label(int x, int y) const { return OnMap(x, y) ? level.labelMap->Data()[y * width + x] : 0; }
    int Depth(int x, int y) const { return OnMap(x, y) ? level.depthMap->Data()[y * width + x] : 0; }
};

// Normalises through the fast reciprocal square root and returns fallback whenever
// IsUsableReciprocalLength rejects the reciprocal, so each caller chooses what a degenerate vector
// becomes.
Vector3D<float> Unit(const Vector3D<float>& v, const Vector3D<float>& fallback) {
    const float inverse = FloatOneOverSqrt(v.MagnitudeSquared());
    return IsUsableReciprocalLength(inverse) ? v * inverse : fallback;
}

}  // namespace

// A selection of -1 on each side means no leg, which AddLegCandidates skips.
LegDetector3::LegDetector3(Calibration& calibration, EdgesOld& edges, const JointLimits<float>& hipLimits)
    : resolution(INVALID),
      upperLegMaxAngleFromVerticalDeg(60.0f),
      lowerLegMaxAngleFromVerticalDeg(45.0f),
      maxSegmentAngleFromVerticalDeg(45.0f),
      addDuplicatesAsInvalid(false),
      addDetectedLegOnlyIfNotTracked(false),
      m_calibration(calibration),
      m_edgesDetector(edges),
      m_hipLimits(hipLimits),
      m_selected{-1, -1} {}

// Each member is set to its default just before its key is read, so each read starts from the
// default rather than from a value left by an earlier call.
void LegDetector3::ReadParameters(const std::string& iniFile, bool verbose) {
    upperLegMaxAngleFromVerticalDeg = 60.0f;
    ReadFromINI(iniFile, kSection, "UpperLegMaxAngleFromVerticalDeg", upperLegMaxAngleFromVerticalDeg, verbose);
    lowerLegMaxAngleFromVerticalDeg = 45.0f;
    ReadFromINI(iniFile, kSection, "LowerLegMaxAngleFromVerticalDeg", lowerLegMaxAngleFromVerticalDeg, verbose);
    maxSegmentAngleFromVerticalDeg = 45.0f;
    ReadFromINI(iniFile, kSection, "MaxSegmentAngleFromVerticalDeg", maxSegmentAngleFromVerticalDeg, verbose);
    addDuplicatesAsInvalid = false;
    ReadFromINI(iniFile, kSection, "AddDuplicatesAsInvalid", addDuplicatesAsInvalid, verbose);
    addDetectedLegOnlyIfNotTracked = false;
    ReadFromINI(iniFile, kSection, "AddDetectedLegOnlyIfNotTracked", addDetectedLegOnlyIfNotTracked, verbose);
}

// Records the strong straight segment owning the edge pixel at (x, y): the raw pixel's next field
// leads to the arranged pixel that carries the segment. Out-of-range positions, empty pixels and
// weak segments are ignored. Entries are keyed by segment id, so the many pixels of one segment
// collapse into one entry whose border flags accumulate, and a segment touched by both walks has
// both flags.
void LegDetector3::MarkSegmentAt(int x, int y, int border) {
    const Array2D<EdgePixel*>& pixels = m_edgesDetector.m_pixelMap;
    if (x < 0 || y < 0 || x >= pixels.Columns() || y >= pixels.Rows()) {
        return;
    }
    const EdgePixel* raw = pixels(y, x);
    const EdgePixel* arranged = raw != nullptr ? raw->next : nullptr;
    const StraightSegment* segment = arranged != nullptr ? arranged->segment : nullptr;
    if (segment == nullptr || !segment->strong) {
        return;
    }
    StraightSegmentExtraInfo& info = m_relevantSegments[segment->id];
    info.segment = segment;
    info.border[border] = true;
}

// Walks two paths down the image from start's row, one along the user's lower-column border (flag
// L) and one along the higher-column border (flag R), marking the segment under each border pixel.
// A start column outside the image or a start row below it gives no segments; each walk stops at
// its first row with no border it can follow, so rows below a gap are never visited.
void LegDetector3::IdentifyRelevantSegments(const DepthMapContainer& level, const UserInfo& user,
                                            const Vector2D<int>& start) {
    m_relevantSegments.clear();
    const LevelReader map(level);
    if (start.x < 0 || start.x > map.width - 1 || start.y >= map.height) {
        return;
    }
    const auto isUser = [&](int x, int y) { return map.Label(x, y) == user.userId; };
    // A hip above the image: the walks start at its top row.
    const int first = std::max(start.y, 0);

    // k is kept on the first user pixel of its run. Example: with user pixels at columns 40..60
    // and k = 50, k moves left to 40; if the next row's run is 45..62, k = 40 is off the user and
    // moves right to 45.
    int k = start.x;
    for (int row = first; row < map.height; ++row) {
        bool ended = false;
        // Off the user the search only moves right; reaching the last column without a user pixel
        // ends the walk.
        if (!isUser(k, row)) {
            while (!isUser(k, row)) {
                if (k >= map.width - 1) {
                    ended = true;
                    break;
                }
                ++k;
            }
        } else {
            // A run reaching column 0 ends the walk, since the border is then the image edge.
            while (!ended && k > 0 && isUser(k - 1, row)) {
                --k;
            }
            ended = k == 0;
        }
        if (ended) {
            break;
        }
        MarkSegmentAt(k, row, L);
    }

    // i mirrors k: on the user it moves right to the run's last pixel, and a run reaching the last
    // column ends the walk.
    int i = start.x;
    for (int row = first; row < map.height; ++row) {
        bool ended = false;
        if (isUser(i, row)) {
            while (!ended) {
                if (i >= map.width - 1) {
                    ended = true;
                } else if (isUser(i + 1, row)) {
                    ++i;
                } else {
                    break;
                }
            }
        } else {
            // Off the user the search moves left to the nearest user pixel and ends the walk when
            // none lies in columns 1 to i - 1; column 0 is never searched.
            int j = i - 1;
            while (j >= 1 && !isUser(j, row)) {
                --j;
            }
            if (j < 1) {
                ended = true;
            } else {
                i = j;
            }
        }
        if (ended) {
            break;
        }
        MarkSegmentAt(i, row, R);
    }
}

// A failed angle conversion rejects the leg; with upperOnly the foot argument is not read.
bool LegDetector3::ValidateHipAngle(const Pose& pose, const Vector3D<float>& hip, const Vector3D<float>& knee,
                                    const Vector3D<float>& foot, Side side, bool upperOnly) const {
    Vector3D<float> angles;
    float middleAngle = 0.0f;
    bool straight = false;
    const bool done =
        upperOnly ? LegCandidateInfo::ComputeRightEquivalentUpperLegJointAngles(pose.torso, hip, knee, side, false,
                                                                               angles, middleAngle, straight)
                  : LegCandidateInfo::ComputeRightEquivalentJointAngles(pose.torso, hip, knee, foot, side, false,
                                                                        angles, middleAngle, straight);
    if (!done) {
        return false;
    }
    // When the conversion reports a straight leg, only the YZ form of the signed distance is used.
    const float distance = straight ? m_hipLimits.GetRightJointRotationSignedDistanceYZ(angles)
                                    : m_hipLimits.GetRightJointRotationSignedDistance(angles);
    return distance <= 1e-5f;
}

bool LegDetector3::ValidateSegment(const DepthMapContainer& level, const UserInfo& user, const Vector3D<float>& a,
                                   const Vector3D<float>& b) const {
    const LevelReader map(level);
    bool failed = false;
    // Samples at the ends, quarters and middle; a sample projecting off the map is skipped, so a
    // segment wholly off the map passes.
    for (float f : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        const Vector3D<float> sample = a + (b - a) * f;
        const Vector2D<int> pixel = Pixel(level, sample);
        if (!map.OnMap(pixel.x, pixel.y)) {
            continue;
        }
        // Rounded to whole mm and widened to 64 bits below, so a saturated z cannot overflow when
        // 150 is added or 100 subtracted.
        const int z = SaturatingTruncate(sample.z + 0.5f);
        const int D = map.Depth(pixel.x, pixel.y);
        // On the user's pixels a sample too far in front marks failure but sampling goes on; on
        // any other pixel the sample passes only when that pixel's depth is more than 100 mm
        // nearer, e.g. at z = 2000 a depth of 1850 passes while 1950 or 0 rejects at once.
        if (map.Label(pixel.x, pixel.y) == user.userId) {
            // The body's surface lies more than 150 mm behind the leg.
            if (static_cast<int64_t>(z) + 150 < D) {
                failed = true;
            }
        } else if (D == 0 || D > static_cast<int64_t>(z) - 100) {
            // Seen against what lies behind it: not there.
            return false;
        }
    }
    return !failed;
}

// Clears every result first, so a frame with no valid resolution or usable level keeps no legs or
// selection from the previous frame.
void LegDetector3::RunLegGrowing(const MultiResDepthMapContainer& levels, const UserInfo& user, const Pose& pose) {
    m_edges.clear();
    m_detectedLegs[L].clear();
    m_detectedLegs[R].clear();
    m_selected[L] = m_selected[R] = -1;
    m_relevantSegments.clear();
    if (!IsValidResolution(resolution) || !HasLevel(levels[resolution])) {
        return;
    }
    const DepthMapContainer& level = levels[resolution];
    // The walks start at the pixel of the hip center placed by the torso frame; a hip center at
    // depth 0 or less starts them at pixel (0, 0).
    const Vector3D<float> hipCenter =
        pose.torso.FrameToWorld(user.bodyParameters.GetTorsoFrameHipCenterOffset());
    IdentifyRelevantSegments(level, user, Pixel(level, hipCenter));
    GrowLegs(level, user, pose);
}

void LegDetector3::GrowLegs(const DepthMapContainer& level, const UserInfo& user, const Pose& pose) {
    const float UL = user.bodyParameters.upperLegLength;
    const float LL = user.bodyParameters.lowerLegLength;
    const LevelReader map(level);
    m_edges.clear();
    m_detectedLegs[L].clear();
    m_detectedLegs[R].clear();
    m_selected[L] = m_selected[R] = -1;
    // Edges follow the map's ascending segment-id order; a leg's edge index refers into this
    // vector.
    for (const auto& entry : m_relevantSegments) {
        const StraightSegment& segment = *entry.second.segment;
        DataEdgeInfo edge;
        edge.segment = &segment;
        // The orientation flag fixes which end is a, and so the direction a to b that sets the
        // side of the offset below.
        if (segment.orientation) {
            edge.copy.Set(segment.GetStart(), segment.GetEnd());
        } else {
            edge.copy.Set(segment.GetEnd(), segment.GetStart());
        }
        edge.border[L] = entry.second.border[L];
        edge.border[R] = entry.second.border[R];
        m_edges.push_back(edge);
    }

    for (int e = 0; e < static_cast<int>(m_edges.size()); ++e) {
        DataEdgeInfo& edge = m_edges[e];
        const Vector3D<float> a = edge.copy.GetStart();
        const Vector3D<float> b = edge.copy.GetEnd();
        // u is the direction from the coordinate origin, where the projection puts the sensor, to
        // the segment's midpoint; o is 50 mm long and perpendicular to both u and the segment.
        const Vector3D<float> u = Unit((a + b) * 0.5f, Vector3D<float>(1.0f, 0.0f, 0.0f));
        const Vector3D<float> d = Unit(b - a, Vector3D<float>());
        const Vector3D<float> o = Unit(d.Cross(u), Vector3D<float>(1.0f, 0.0f, 0.0f)) * kInsideOffset;
        edge.displaced.Set(a + o, b + o);
        const Vector3D<float> A = a + o;
        const Vector3D<float> B = b + o;
        // p0 is the displaced end with the larger y, which projects to the smaller row; dir runs
        // from it down the segment and len is the segment's length.
        const Vector3D<float> p0 = A.y > B.y ? A : B;
        const Vector3D<float> p1 = A.y > B.y ? B : A;
        const float len = std::sqrt((p1 - p0).MagnitudeSquared());
        const Vector3D<float> dir = Unit(p1 - p0, Vector3D<float>());
        // A segment of no length carries no leg.
        if (dir.MagnitudeSquared() == 0.0f) {
            continue;
        }
        const Line3D<float> line(p0, dir);
        const auto at = [&](float t) { return p0 + dir * t; };
        for (Side s : {L, R}) {
            // The L border's edge must rise from a to b and the R border's must fall, so d, and
            // with it the offset's sideways sense, is reversed between the two borders; a side not
            // marked on this edge is skipped.
            if (!edge.border[s] || (s == L ? !(a.y <= b.y) : !(b.y <= a.y))) {
                continue;
            }
            const Vector3D<float> hip = pose.hip[s];
            const Vector3D<float> ab = B - A;
            const float abSquared = ab.MagnitudeSquared();
            // f projects the hip onto the displaced segment clamped to its ends, so eSquared is
            // the squared hip-to-segment distance; tHip and closest use the unbounded line.
            const float f = abSquared > 0.0f ? std::min(1.0f, std::max(0.0f, (hip - A).Dot(ab) / abSquared)) : 0.0f;
            const float eSquared = (hip - (A + ab * f)).MagnitudeSquared();
            const float tHip = (hip - p0).Dot(dir);
            const Vector3D<float> closest = at(tHip);

            // The upper leg alone, when the knee is hidden.
            if (eSquared <= UL * UL && (hip - closest).MagnitudeSquared() <= 22500.0f) {
                // The knee is placed one upper-leg length down the line from the hip's foot point
                // on it.
                const Vector3D<float> knee = at(tHip + UL);
                const Vector2D<int> pixel = Pixel(level, knee);
                const int depth = map.Depth(pixel.x, pixel.y);
                // Hidden means projecting into the image's last three rows or below, or onto a
                // non-user pixel with depth more than 100 mm nearer than the knee.
                const bool hidden =
                    pixel.y >= map.height - 3 ||
                    (map.Label(pixel.x, pixel.y) != user.userId && depth != 0 &&
                     depth < static_cast<int64_t>(SaturatingTruncate(knee.z + 0.5f)) - 100);
                // Such a leg keeps a zero foot and support 0, so it is selected only when no whole
                // leg on its side has positive support; the same edge and side may also yield a
                // whole leg below.
                if (hidden && ValidateHipAngle(pose, hip, knee, Vector3D<float>(), s, true) &&
                    ValidateSegment(level, user, hip, knee)) {
                    DetectedLegInfo leg;
                    leg.edge = e;
                    leg.side = s;
                    leg.upperLegOnly = true;
                    leg.hip = hip;
                    leg.knee = knee;
                    m_detectedLegs[s].push_back(leg);
                }
            }

            // The whole leg.
            if (!(eSquared <= (UL + LL) * (UL + LL))) {
                continue;
            }
            const float start = std::sqrt((hip - p0).MagnitudeSquared());
            // Example: with a 400 mm upper leg, distances from 300 to 500 mm count.
            const auto nearUpperLength = [&](float distance) { return distance >= 0.75f * UL && distance <= 1.25f * UL; };
            bool accepted = false;
            float t = 0.0f;
            // An upper end about one upper leg from the hip and below it becomes the knee
            // directly, at t = 0.
            if (nearUpperLength(start) && p0.y < hip.y) {
                accepted = true;
            } else {
                float t1 = 0.0f;
                float t2 = 0.0f;
                // Otherwise the knee is where the sphere of upper-leg radius around the hip meets
                // the line; every branch needs the knee below the hip and t < len, while a
                // negative t puts the knee on the line above the segment.
                const int roots = Sphere<float>(hip, UL).Intersect(line, t1, t2);
                if (roots == 0) {
                    t = tHip;
                    accepted = nearUpperLength(std::sqrt((closest - hip).MagnitudeSquared())) && closest.y < hip.y &&
                               t < len;
                } else if (roots == 1) {
                    t = t1;
                    accepted = t < len && at(t).y < hip.y;
                } else if (roots == 2) {
                    // Of two intersections the first is kept unless it is at or above the hip.
                    t = at(t1).y >= hip.y ? t2 : t1;
                    accepted = t < len && at(t).y < hip.y;
                }
            }
            if (!accepted) {
                continue;
            }
            const Vector3D<float> knee = at(t);
            const Vector3D<float> foot = at(t + LL);
            // Hip limits on the whole leg and the depth test on both parts must all pass.
            if (ValidateHipAngle(pose, hip, knee, foot, s, false) && ValidateSegment(level, user, hip, knee) &&
                ValidateSegment(level, user, knee, foot)) {
                DetectedLegInfo leg;
                leg.edge = e;
                leg.side = s;
                leg.hip = hip;
                leg.knee = knee;
                leg.foot = foot;
                // The lower leg [t, t + LL] overlapping the segment [0, len]; e.g. t = 100, LL =
                // 450, len = 400 give 400 - 100 = 300 mm.
                leg.support = std::min(t + LL, len) - std::max(t, 0.0f);
                m_detectedLegs[s].push_back(leg);
            }
        }
    }

    // Per side the leg with the largest support is selected, the first on ties; best starts at -1
    // so a side with any leg of support 0 or more gets a selection. Every leg is then listed on
    // its edge as (side, index).
    for (Side s : {L, R}) {
        float best = -1.0f;
        for (int i = 0; i < static_cast<int>(m_detectedLegs[s].size()); ++i) {
            if (m_detectedLegs[s][i].support > best) {
                best = m_detectedLegs[s][i].support;
                m_selected[s] = i;
            }
        }
        if (m_selected[s] >= 0) {
            m_detectedLegs[s][m_selected[s]].selected = true;
        }
        for (int i = 0; i < static_cast<int>(m_detectedLegs[s].size()); ++i) {
            m_edges[m_detectedLegs[s][i].edge].legs.emplace_back(s, i);
        }
    }
}

void LegDetector3::AddLegCandidates(const UserInfo& /*user*/, const Pose& pose, Array<LegCandidateInfo>* candidates,
                                    Array<LegCandidateInfo>* /*others*/) {
    for (Side s : {L, R}) {
        if (m_selected[s] < 0) {
            continue;
        }
        // With this setting a side already holding any tracker candidate gets no detected leg.
        if (addDetectedLegOnlyIfNotTracked) {
            bool tracked = false;
            for (int i = 0; i < candidates[s].Size(); ++i) {
                tracked = tracked || candidates[s][i].source == CANDIDATE_SOURCE_TRACKER;
            }
            if (tracked) {
                continue;
            }
        }
        const DetectedLegInfo& leg = m_detectedLegs[s][m_selected[s]];
        LegCandidateInfo candidate;
        // The candidate starts from the pose for the side, then takes the detected joints; an
        // upper-leg-only leg carries a zero foot and end confidence 0.
        candidate.Initialize(pose, false, s, kSource);
        candidate.hip = leg.hip;
        candidate.knee = leg.knee;
        candidate.foot = leg.foot;
        candidate.middleConfidence = 1.0f;
        candidate.upperLegOnly = leg.upperLegOnly;
        candidate.endConfidence = leg.upperLegOnly ? 0.0f : 1.0f;
        candidate.valid = true;
        candidates[s].Push(candidate);
    }
}
