/*
 * Finds the arms of one user's calibration pose from depth edges and records each frame's
 * measurements in a short history. Update runs the steps in a fixed order: user centre, threshold,
 * limbs, tips, limb improvement, arm detection, an alternative arm search, pose test, and
 * calibration. Limbs come from pairs of the edge detector's straight segments that run in opposite
 * directions, face each other and choose each other as best partner. Each limb's tip is then found
 * by walking its two edges. Initialize must bind the edges, common data and converter before the
 * first Update. Every pool has a fixed size, and a full pool ends the step that is filling it.
 */
#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "NACommon/Edges/EdgesOld.h"
#include "NACommon/NACommonData.h"
#include "QuorLibrary/Math/SegmentDistance.h"
#include "SceneAnalyzer/SceneAnalyzer.h"

// Bounds on a limb's length, used by the candidate test, the elbow search and the alternative arm
// search; both bounds are inclusive.
const float Calibration::s_minArmLength = 100.0f;
const float Calibration::s_maxArmLength = 700.0f;

// Empties one history entry and stamps it with its frame, so an entry reused by the cyclic buffer
// keeps no arms or shoulders from an older frame.
void Calibration::BodyParams::Reset(int frame) {
    m_frame = frame;
    m_height = 0.0f;
    m_heightFromShoulderWidth = false;
    m_arms.Clear();
    m_shoulders.Clear();
    m_shoulderWidth = 0.0f;
    m_shoulderMethod = 0;
}

Calibration::Calibration(Resolution resolution)
    : m_resolution(resolution), m_extensionSegments(kMaxSegments), m_pairingRecords(kMaxSegments),
      m_pairingList(kMaxSegments), m_limbs(kMaxLimbs), m_forearms(kMaxLimbs), m_extremePoints(kMaxLimbs),
      m_forearmSegments(kMaxSegments), m_upperArmSegments(kMaxSegments), m_elbows(kMaxLimbs), m_resultsTable(10) {
    // The pools keep the room given here for the whole lifetime; SetNewState only empties them.
    SetNewState();
}

Calibration::~Calibration() { EndOpenComparison(); }

void Calibration::Reset() {
    EndOpenComparison();
    SetNewState();
}

void Calibration::EndOpenComparison() {
    // Only a comparison that never reached a calibration is printed here, so a finished run is not
    // printed a second time.
    if (m_compareToGroundTruthMode && !m_calibrated) {
        PrintGroundTruthComparison();
    }
}

void Calibration::SetNewState() {
    m_frame = 0;
    m_maxFrame = 1;
    m_edges = nullptr;
    m_userCentre = Vector3D<int>(0, 0, 0);
    m_userId = 0;
    m_commonData = nullptr;
    m_sceneAnalyzer = nullptr;
    m_converter = nullptr;
    m_extensionSegments.Clear();
    m_pairingRecords.Clear();
    m_pairingList.Clear();
    m_limbs.Clear();
    m_forearms.Clear();
    m_extremePoints.Clear();
    m_forearmSegments.Clear();
    m_upperArmSegments.Clear();
    m_elbows.Clear();
    // Each limb slot gets its own pool index as its id.
    for (int i = 0; i < kMaxLimbs; ++i) {
        m_limbs[i].m_id = i;
    }
    m_headTop = nullptr;
    m_inPose = false;
    m_inStrictPose = false;
    m_calibrated = false;
    m_threshold = 0.0f;
    m_shoulderBased = false;
    m_firstHeightFrame = -1;
    m_history.Clear();
    // The body parameters start with no height or shoulder width, and with wide spreads so that
    // early measurements are accepted.
    m_bodyParameters = BodyParameters();
    m_bodyParameters.height = 0.0f;
    m_bodyParameters.heightSpread = 200.0f;
    m_bodyParameters.calibrationMargin = 30.0f;
    m_bodyParameters.shoulderWidth = 0.0f;
    m_bodyParameters.shoulderWidthSpread = 200.0f;
    m_upperArmsInFrames.Clear();
    // This is cos 135° (−1/√2). FindPartners pairs two segments only when their unit directions
    // are at least 135° apart.
    m_antiparallelCos = -0.70710677f;
    m_firstPoseFrame = -1;
    m_firstStrictPoseFrame = -1;
    m_lastStrictPoseFrame = -1;
    m_firstCalibratedFrame = -1;
    m_usingShoulderWidth = 0;
    m_shoulderComputedUsingHeight = 0;
    m_status = 0;
    m_improveLimbs = true;
    m_clampElbow = false;
    m_pathToGroundTruth.clear();
    m_compareToGroundTruthMode = false;
    m_fix2 = false;
    m_groundTruth.clear();
    // The stream is closed and its error flags are cleared, so a later run can open it again.
    m_comparisonOutput.close();
    m_comparisonOutput.clear();
    m_resultsTable.Clear();
    m_resultsTable.Initialize(10);
    m_resultsOutput.close();
    m_resultsOutput.clear();
    m_evaluationEnded = false;
}

void Calibration::Initialize(NACommonData* data, int userId, const EdgesOld& edges) {
    m_edges = &edges;
    m_commonData = data;
    m_userId = userId;
    // With no common data there is no converter. ComputeThreshold then falls back to the margin,
    // but the limb and arm steps read the converter directly.
    m_converter = data != nullptr ? data->m_pWorldPointConverters[m_resolution] : nullptr;
    m_calibrated = false;
    m_firstHeightFrame = -1;
    // A placeholder entry with frame −1 gives GetCurrent an entry to return before the first frame
    // pushes its own.
    m_history.Push().Reset(-1);
}

void Calibration::Update(const MultiResDepthMapContainer& /*maps*/, const SceneAnalyzer* analyzer, UserInfo& user,
                         int frameId) {
    m_frame = frameId;
    m_sceneAnalyzer = analyzer;
    UpdateUserCentre(analyzer, user);
    // The status bits are rebuilt from nothing on each frame; the steps below only OR bits into
    // them.
    m_status = 0;
    ComputeThreshold();
    FindLimbs();
    FindExtremePoints();
    if (m_improveLimbs) {
        ImproveLimbs();
    }
    // DetectArms pushes this frame's history entry. The alternative search and DetectPoses write
    // to and read that same entry, so they must come after it.
    DetectArms();
    if (m_history.GetCurrent().m_arms.Size() == 0) {
        // The fallback runs only when the upper-arm path found no pair of arms.
        AlternativeArmsAndPoseDetection();
    }
    DetectPoses();
    Calibrate();
    if (m_inPose && m_firstPoseFrame == -1) {
        m_firstPoseFrame = frameId;
    }
    if (m_inStrictPose) {
        if (m_firstStrictPoseFrame == -1) {
            m_firstStrictPoseFrame = frameId;
        }
        m_lastStrictPoseFrame = frameId;
    }
    // Once a strict pose has been recorded at a positive frame id, every later frame is dumped
    // while s_dumpResults is set.
    if (m_firstStrictPoseFrame > 0 && s_dumpResults) {
        DumpResults();
    }
}

void Calibration::UpdateUserCentre(const SceneAnalyzer* analyzer, const UserInfo& user) {
    if (analyzer != nullptr) {
        // Only ids from 1 to kMaxUsers are looked up. Any other id, or a user that is no longer
        // alive, gives a zero centre, and the depth-dependent steps then skip the frame.
        const bool known = m_userId >= 1 && m_userId <= Segmentation::kMaxUsers;
        const User* record = known ? &analyzer->GetSegmentation().GetUser(m_userId) : nullptr;
        m_userCentre = record != nullptr && record->alive() ? record->CenterOfMass() : Vector3D<int>(0, 0, 0);
        return;
    }
    m_userCentre = Vector3D<int>(static_cast<int>(user.com.x), static_cast<int>(user.com.y),
                                 static_cast<int>(user.com.z));
}

void Calibration::ComputeThreshold() {
    const float pixel = m_converter != nullptr ? m_converter->PixelSizeAt(m_userCentre.z) : 0.0f;
    // Example: a pixel of 4 at the user's depth gives max(8, 30) = 30 with the default margin, so
    // the margin wins until a pixel exceeds 15.
    m_threshold = std::max(2.0f * pixel, m_bodyParameters.calibrationMargin);
}

Vector3D<float> Calibration::EdgeNoise() const {
    // Requires Initialize to have bound the edges.
    return Vector3D<float>(m_edges->m_noise[0], m_edges->m_noise[1], m_edges->m_noise[2]);
}

void Calibration::FindLimbs() {
    m_limbs.Clear();
    m_pairingRecords.Clear();
    m_pairingList.Clear();
    // The tips point into limbs, so they are cleared together with the limbs.
    m_extremePoints.Clear();
    if (m_userCentre.z == 0) {
        m_status |= kNoCentreDepth;
        return;
    }
    const Pool<StraightSegment>& segments = m_edges->m_segmentPool;
    // Strong segments are paired first. Strong records left unpaired stay in the list, so in the
    // second pass weak segments can pair with them as well as with each other.
    for (int pass = 0; pass < 2; ++pass) {
        const bool strong = pass == 0;
        for (int i = 0; i < segments.Size(); ++i) {
            // The cast lets records and limbs refer to the edge detector's segments, which limb
            // building can change.
            StraightSegment* segment = const_cast<StraightSegment*>(&segments[i]);
            if (segment->strong != strong) {
                continue;
            }
            PairingRecord* record = m_pairingRecords.Push();
            // With the record pool full, the rest of this pass's segments are not listed.
            if (record == nullptr) {
                break;
            }
            record->segment = segment;
            record->partner = nullptr;
            m_pairingList.Push(record);
        }
        bool madeLimb = false;
        bool waiting = false;
        // Taking out paired records can make other records mutual best partners. So rounds repeat
        // while a round made a limb and some record still has a partner that did not choose it
        // back.
        do {
            if (!PairListedSegments(madeLimb, waiting)) {
                // No room for more limbs in this frame.
                return;
            }
        } while (madeLimb && waiting);
    }
}

// For each listed record, picks the listed segment with the best overlap-to-distance score. That
// segment must run nearly opposite, lie on a fixed side in x-y, be 20 to 250 away and overlap
// enough.
void Calibration::FindPartners() {
    const int count = m_pairingList.Size();
    for (int k = 0; k < count; ++k) {
        PairingRecord* q = m_pairingList[k];
        const StraightSegment& qs = *q->segment;
        const Vector3D<float>& qStart = qs.GetStart();
        const Vector3D<float>& qDir = qs.GetUnitDirection();
        const float qLength = qs.GetLength();
        PairingRecord* best = nullptr;
        // The start value is below any real score, so the first candidate that passes every test
        // is always taken, even with a negative overlap.
        float bestScore = -1e9f;
        for (int m = 0; m < count; ++m) {
            PairingRecord* r = m_pairingList[m];
            const StraightSegment& rs = *r->segment;
            if (qDir.Dot(rs.GetUnitDirection()) > m_antiparallelCos) {
                continue;
            }
            const Vector3D<float> along = rs.GetEnd() - rs.GetStart();
            // u is where q's start projects onto r, clamped to r's extent, so c is the point of r
            // nearest to q's start.
            const float u = std::min(1.0f, std::max(0.0f, (qStart - rs.GetStart()).Dot(along) *
                                                              rs.GetInverseSquaredLength()));
            const Vector3D<float> c = rs.GetStart() + along * u;
            // c must lie strictly on one side of q's direction, judged by the sign of the 2D cross
            // product. For two facing antiparallel edges, each lies on that same side of the
            // other, so both can choose each other.
            if ((c.y - qStart.y) * qDir.x - (c.x - qStart.x) * qDir.y >= 0.0f) {
                continue;
            }
            if (&rs == &qs) {
                continue;
            }
            const float d = ShortestDistance<float>(qs, rs);
            // Written negated so that a NaN distance is rejected as well.
            if (!(d >= 20.0f && d <= 250.0f)) {
                continue;
            }
            const float a = (rs.GetStart() - qStart).Dot(qDir);
            const float b = (rs.GetEnd() - qStart).Dot(qDir);
            // a and b are r's ends projected on q's axis. The overlap is their span clipped to [0,
            // qLength], and it is negative when there is a gap.
            const float overlap = std::min(std::max(a, b), qLength) - std::max(std::min(a, b), 0.0f);
            // A gap is allowed up to a third of q's length. Example: with qLength 300, an overlap
            // of −90 passes and −110 is skipped.
            if (3.0f * overlap < -qLength) {
                continue;
            }
            // Example: an overlap of 200 at distance 100 scores 2. A later candidate with the same
            // score does not replace it, because the comparison is strict.
            const float score = overlap / d;
            if (score > bestScore) {
                bestScore = score;
                best = r;
            }
        }
        // With no candidate, the partner from an earlier round stays in the record.
        if (best != nullptr) {
            q->partner = best;
        }
    }
}

bool Calibration::PairListedSegments(bool& madeLimb, bool& waiting) {
    FindPartners();
    madeLimb = false;
    waiting = false;
    int i = 0;
    while (i < m_pairingList.Size()) {
        PairingRecord* record = m_pairingList[i];
        // The record leaves the list because its segment already belongs to a limb. i is not
        // advanced, so the entry now at i is still examined.
        if (record->segment->limb != nullptr) {
            m_pairingList.Delete(&m_pairingList[i]);
            continue;
        }
        // Only mutual best partners become a limb; one-sided choices wait for a later round.
        if (record->partner != nullptr && record->partner->partner == record) {
            Limb* limb = m_limbs.Push();
            if (limb == nullptr) {
                return false;
            }
            // The new limb's id is its index in the pool.
            limb->Set(m_limbs.Size() - 1, record->segment, record->partner->segment);
            madeLimb = true;
            m_pairingList.Delete(&m_pairingList[i]);
            continue;
        }
        if (record->partner != nullptr) {
            waiting = true;
        }
        ++i;
    }
    return true;
}

namespace {

// One walk of the tip search along one side's edge.
struct TipWalk {
    bool towardsHigh;  // looking for the largest axis parameter
    // best starts at ±1e6, so the first pixel improves it in either direction.
    float best;
    bool found = false;
    const EdgePixel* candidate = nullptr;

    // A high walk starts at −1e6 and a low walk at +1e6.
    explicit TipWalk(bool high) : towardsHigh(high), best(high ? -1e6f : 1e6f) {}

    bool Improves(float t) const { return towardsHigh ? t > best : t < best; }
};

}  // namespace

void Calibration::FindExtremePoints() {
    for (int i = 0; i < m_limbs.Size(); ++i) {
        FindExtremePoint(m_limbs[i]);
    }
}

void Calibration::FindExtremePoint(Limb& limb) {
    limb.m_extremePoint = nullptr;
    limb.m_length = 0.0f;
    const float depth = static_cast<float>(m_userCentre.z);
    // Example: m_thicknessSquared 6000 gives a width of √9000 ≈ 94.9.
    const float width = std::sqrt(1.5f * limb.m_thicknessSquared);
    const Vector3D<float> noise = EdgeNoise();
    // The width expressed in pixels at the user's depth, plus the detector's pixel noise, bounds a
    // pixel's image offset from the limb line.
    const float pixelLimit = width / (m_converter->m_fPixelSizeFactor * depth) + noise.x;
    // The shift offset is bounded the same way: by the shift noise, plus the width converted
    // through the shift's rate of change with depth.
    const float valueLimit = noise.z + width * m_commonData->DShiftDDepth(depth);

    const Vector3D<float> a = m_commonData->DepthToShift(m_resolution, limb.m_overlapSegment.GetStart());
    const Vector3D<float> b = m_commonData->DepthToShift(m_resolution, limb.m_overlapSegment.GetEnd());
    // The overlap segment is expressed in image-and-shift space, so pixels can be compared with it
    // directly. line2 is its image-plane projection.
    const Line3D<float> line3(a, (b - a).Normalized());
    const Line2D<float> line2(Vector2D<float>(a.x, a.y), Vector2D<float>(b.x - a.x, b.y - a.y).Normalized());
    const Vector3D<float>& axisPoint = limb.m_medialAxis.m_origin;
    const Vector3D<float>& axisDirection = limb.m_medialAxis.m_direction;

    // Visits one pixel; false ends the walk.
    auto visit = [&](const EdgePixel* p, TipWalk& walk) {
        const float t = (p->world - axisPoint).Dot(axisDirection);
        // The walk stops once a pixel lies more than 200 beyond either end of the medial axis.
        if (t < -200.0f || t > limb.m_medialLength + 200.0f) {
            return false;
        }
        const Vector3D<float> projective(p->position);
        const Vector3D<float> off = projective - line3.ClosestPoint(projective);
        if (std::abs(off.x) > pixelLimit || std::abs(off.y) > pixelLimit || std::abs(off.z) > valueLimit) {
            return false;
        }
        const Vector2D<float> flat(projective.x, projective.y);
        const Vector2D<float> across = flat - line2.ClosestPoint(flat);
        const float d2 = across.x * across.x + across.y * across.y;
        // Until a pixel within one pixel of line2 has been seen, the most extreme t among all
        // pixels is kept. The first near pixel replaces it even if it is less extreme, and after
        // that only near pixels count.
        if (!walk.found) {
            if (d2 < 1.0f) {
                walk.found = true;
                walk.candidate = p;
                walk.best = t;
            } else if (walk.Improves(t)) {
                walk.candidate = p;
                walk.best = t;
            }
        } else if (d2 < 1.0f && walk.Improves(t)) {
            walk.candidate = p;
            walk.best = t;
        }
        return true;
    };

    // walks[i][j]: side i, j 0 forwards along the edge, 1 backwards.
    TipWalk walks[2][2] = {{TipWalk(true), TipWalk(false)}, {TipWalk(false), TipWalk(true)}};
    for (int i = 0; i < 2; ++i) {
        const StraightSegment* side = limb.m_edgeSegments[i];
        const EdgePixel* first = side->endPixels[0];
        const EdgePixel* last = side->endPixels[1];
        const Edge* edge = first->edge;
        // The segment's pixels are contiguous, so the pointer difference is its pixel count.
        const int steps = static_cast<int>(last - first);
        for (int j = 0; j < 2; ++j) {
            TipWalk& walk = walks[i][j];
            // Forward walks start three quarters of the way along the segment and backward walks
            // one quarter. Example: 40 steps start the walks at first+30 and first+10.
            const EdgePixel* start = first + (steps / 4) * (j == 0 ? 3 : 1);
            const int step = j == 0 ? 1 : -1;
            const EdgePixel* end = j == 0 ? edge->last : edge->first;
            bool stopped = false;
            // The end pixel is visited before the loop breaks, so it is counted.
            for (const EdgePixel* p = start;; p += step) {
                if (!visit(p, walk)) {
                    stopped = true;
                    break;
                }
                if (p == end) {
                    break;
                }
            }
            // On a cyclic edge, a walk that reached the end without stopping wraps around from the
            // other end. It stops just short of its own start pixel.
            if (!stopped && edge->cyclic) {
                const EdgePixel* from = j == 0 ? edge->first : edge->last;
                for (const EdgePixel* p = from; p != start; p += step) {
                    if (!visit(p, walk)) {
                        break;
                    }
                }
            }
        }
    }

    limb.m_extentStart = -FLT_MAX;
    limb.m_extentEnd = FLT_MAX;
    // High-t walks (i == j) cap the extent's end at the smaller of their bests, and low-t walks
    // raise its start to the larger. A side with no found walk leaves ±FLT_MAX.
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            if (!walks[i][j].found) {
                continue;
            }
            if (i == j) {
                limb.m_extentEnd = std::min(limb.m_extentEnd, walks[i][j].best);
            } else {
                limb.m_extentStart = std::max(limb.m_extentStart, walks[i][j].best);
            }
        }
    }

    // High end first: (side 0 forwards, side 1 backwards), then the low end.
    const TipWalk* pairs[2][2] = {{&walks[0][0], &walks[1][1]}, {&walks[0][1], &walks[1][0]}};
    float bestDistance = 1e9f;
    const EdgePixel* tip = nullptr;
    bool strong = false;
    for (const auto& pair : pairs) {
        // A pair is first considered only when both of its walks found a near pixel.
        if (!(pair[0]->found && pair[1]->found)) {
            continue;
        }
        // The tip is placed at the end where the two edges' candidates lie closest together. It is
        // the candidate with the larger t, and it counts as strong when the candidates are within
        // 100 of each other.
        const float d2 = (pair[0]->candidate->world - pair[1]->candidate->world).MagnitudeSquared();
        if (d2 < bestDistance) {
            bestDistance = d2;
            tip = pair[0]->best > pair[1]->best ? pair[0]->candidate : pair[1]->candidate;
            strong = d2 < 10000.0f;
        }
    }
    // Fallback: only pairs where exactly one walk found a near pixel are considered. Without two
    // candidates the distance is taken as 1e8, which still beats the 1e9 start but never counts as
    // strong.
    if (tip == nullptr) {
        for (const auto& pair : pairs) {
            if (pair[0]->found == pair[1]->found) {
                continue;
            }
            const bool both = pair[0]->candidate != nullptr && pair[1]->candidate != nullptr;
            const float d2 =
                both ? (pair[0]->candidate->world - pair[1]->candidate->world).MagnitudeSquared() : 1e8f;
            if (d2 < bestDistance) {
                bestDistance = d2;
                tip = pair[0]->found ? pair[0]->candidate : pair[1]->candidate;
                strong = d2 < 10000.0f;
            }
        }
    }
    if (tip != nullptr) {
        InitializeExtremePoint(*tip, strong, limb);
    }
}

void Calibration::InitializeExtremePoint(const EdgePixel& pixel, bool strong, Limb& limb) {
    ExtremePoint* tip = m_extremePoints.Push();
    // With the tip pool full, the limb keeps the null tip and zero length set at the start of
    // FindExtremePoint.
    if (tip == nullptr) {
        return;
    }
    tip->Set(pixel, strong, &limb);
    limb.SetExtremePoint(tip, true);
}

void Calibration::ImproveLimbs() {
    for (int i = 0; i < m_limbs.Size(); ++i) {
        m_limbs[i].Improve(m_commonData, EdgeNoise(), m_edges->m_resolution, m_userCentre);
    }
}

bool Calibration::ExtremePointIsLimbCandidate(const ExtremePoint& p) const {
    const Limb& limb = *p.m_limb;
    // A length measured from an elbow replaces the medial segment's length once one is set.
    const float length = limb.m_hasLength ? limb.m_length : limb.m_medialSegment.GetLength();
    // A candidate needs a strength above 4, a length between the arm bounds, and a thickness of at
    // most 200 (squared, 40000).
    return p.m_strength > 4 && length >= s_minArmLength && length <= s_maxArmLength &&
           limb.m_thicknessSquared <= 40000.0f;
}
