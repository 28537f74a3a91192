// The head that guides the torso fit (tracked, detected or the torso's own),
// the nearest head candidates, the tracked head's occlusion by an arm, and
// the user's depth edges for the calibration.

#include <algorithm>
#include <climits>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/Globals.h"
#include "NACommon/NACommonData.h"
#include "NACommon/Pyramid.h"
#include "QuorLibrary/SensorUtilities/LabelMapAccessors.h"
#include "SceneAnalyzer/SceneAnalyzer.h"

namespace {

// No stage of this system makes external heads; the choice still honours
// one.
constexpr CandidateSource kExternalHeadSource = static_cast<CandidateSource>(16);

// Counts every label from LUArm to RLArm, both ends included, as an arm, so it relies on the arm
// labels being numbered one after another in that order.
bool IsArmLabel(int label) { return label >= LUArm && label <= RLArm; }

// The image pixel of a world point at a level; false behind the sensor or
// without a converter.
bool Project(const DepthMapContainer& level, const Vector3D<float>& point, Vector2D<float>& pixel) {
    // Written as a negated test so that a NaN depth is also refused, because any comparison with
    // NaN is false; a point with z of zero or less gives no pixel.
    if (level.converter == nullptr || !(point.z > 0)) {
        return false;
    }
    // Only the x and y of the projected point are kept; its depth is dropped.
    const Vector3D<float> p = level.converter->ProjectivePt(point);
    pixel = Vector2D<float>(p.x, p.y);
    return true;
}

// The segmentation label at a pixel of a map, -1 off the map.
int LabelAt(const Array2D<short>* map, float x, float y) {
    // The negated test also refuses NaN coordinates. Fractions are truncated toward zero on
    // lookup, so (3.7, 2.2) reads row 2, column 3; negatives are refused before truncation could
    // round them to 0.
    if (map == nullptr || !(x >= 0 && y >= 0 && x < map->Columns() && y < map->Rows())) {
        return -1;
    }
    // The map is indexed row first, so y comes before x.
    return (*map)(static_cast<int>(y), static_cast<int>(x));
}

}  // namespace

// Maps a local point straight up the torso frame's y axis into the world: half the torso, the
// neck, then half the head. For example, torso 500, neck 100 and head 240 put it 250 + 100 + 120 =
// 470 above the frame origin.
Vector3D<float> FeatureExtractor::TorsoHeadPoint(const Frame3D<float>& frame) const {
    const BodyParameters& body = m_bodyParameters;
    return frame.FrameToWorld(Vector3D<float>(0, body.headHeight / 2 + body.neckHeight + body.torsoHeight / 2, 0));
}

// Scores the tracked head from 0 to 1. It gives 0 with no valid tracked head or a state other than
// 1 or 2, and 0.3 when its surface pixel is not this user's label. It gives 0.5 for state 1 or an
// arm under it at its depth, 0.6 when a tracked hand is too near, and 1 otherwise. The outputs
// stay untouched only in the first case.
float FeatureExtractor::GetTrackedHeadScore(Vector3D<float>& centre, Vector3D<float>& surface,
                                            Vector2D<float>& image) {
    if (!m_trackedHeadValid) {
        return 0;
    }
    const HeadCandidate& head = m_trackedHead;
    // The centre lies headSurfaceOffset further along z than the seen surface point, which is what
    // the candidate stores as its position.
    centre = head.position + Vector3D<float>(0, 0, m_bodyParameters.headSurfaceOffset);
    surface = head.position;
    image = head.ellipseCenter;

    // The label lookup uses labelLevel or QQVGA, whichever compares lower in the Resolution order.
    const Resolution levelRes = std::min(m_containers.labelLevel, QQVGA);
    const DepthMapContainer& level = m_containers[levelRes];
    Vector2D<float> pixel(0, 0);
    const bool inFront = Project(level, surface, pixel);
    // Behind the sensor, or with no label map, the label is taken as 0. That fails the user test
    // for any user id other than 0.
    const int label = inFront && level.labelMap != nullptr ? GetClampedLabel(*level.labelMap, pixel, 0) : 0;
    if (label != m_userInfo.userId) {
        return 0.3f;
    }
    if (head.state == 1) {
        return 0.5f;
    }
    if (head.state != 2) {
        return 0;
    }
    // Either valid tracked hand ending within the legal hand-to-head distance of the surface
    // lowers the score to 0.6, before the arm test runs.
    for (Side side : {L, R}) {
        if (m_trackedHandValid[side] &&
            (m_trackedHand[side].end - surface).MagnitudeSquared() < minLegalHandHeadDistanceRWSquared) {
            return 0.6f;
        }
    }
    // A face the arm covers: the tracked head may sit on the arm.
    const xn::DepthMetaData& depth = *level.depthMap;
    // The projected pixel can fall outside the depth map, so it is bounds-checked before the read.
    if (pixel.x >= 0 && pixel.y >= 0 && pixel.x < depth.XRes() && pixel.y < depth.YRes()) {
        const int measured = depth(static_cast<int>(pixel.x), static_cast<int>(pixel.y));
        const Resolution segmentationRes = m_bodySegmentation.GetMainResolution();
        // Requires a real measurement (0 is no depth) within 40 of the head surface's z. The
        // segmentation label there then describes what lies at the head's own depth.
        if (measured != 0 && std::abs(measured - surface.z) <= 40 && IsValidResolution(segmentationRes)) {
            // Converts the label-level pixel to segmentation pixels by the ratio of their widths.
            // For example, a 160-wide level and a 320-wide segmentation give a scale of 2.
            const float scale = static_cast<float>(g_nXRes[segmentationRes]) / g_nXRes[levelRes];
            if (IsArmLabel(LabelAt(m_bodySegmentation.GetSegmentation(segmentationRes), pixel.x * scale,
                                   pixel.y * scale))) {
                return 0.5f;
            }
        }
    }
    return 1.0f;
}

// Scores the non-tracker head candidate nearest the torso's predicted head: 0 with none or without
// a body segmentation, 0.35 for an elongated outline, 0.4 when its surface pixel is labelled arm,
// and 0.9 otherwise.
float FeatureExtractor::GetDetectedHeadScore(const Frame3D<float>& frame, Vector3D<float>& centre,
                                             Vector3D<float>& surface, Vector2D<float>& image) {
    const float offset = m_bodyParameters.headSurfaceOffset;
    Vector3D<float> target = TorsoHeadPoint(frame);
    // ClosestHead measures each candidate's position plus offset against this target. A
    // maxDistance of 0 puts no limit on how far the nearest one may be.
    target.z -= offset;
    const HeadCandidate* head = GetNonTrackHeadCandidateClosestTo(target, 0);
    if (head == nullptr || !m_bodySegmentationComputed) {
        return 0;
    }
    centre = head->position + Vector3D<float>(0, 0, offset);
    surface = head->position;
    // Here image receives the ellipse radii, which the elongation test below reads; the tracked
    // and external paths return the ellipse centre instead.
    image = head->ellipseRadii;
    // An elongated outline is more likely an arm than a head.
    const float larger = std::max(image.x, image.y);
    const float smaller = std::min(image.x, image.y);
    // For example, radii 30 and 12 give 30 > 2.1 × 12 = 25.2, so the score is 0.35; radii 30 and
    // 15 pass this test.
    if (larger > 2.1f * smaller) {
        return 0.35f;
    }
    const Resolution segmentationRes = m_bodySegmentation.GetMainResolution();
    Vector2D<float> pixel;
    // The surface point is projected directly at the segmentation resolution, so unlike the
    // tracked path no scaling is needed.
    if (IsValidResolution(segmentationRes) && Project(m_containers[segmentationRes], surface, pixel) &&
        IsArmLabel(LabelAt(m_bodySegmentation.GetSegmentation(segmentationRes), pixel.x, pixel.y))) {
        return 0.4f;
    }
    return 0.9f;
}

// Returns 1 for the candidate nearest the target whose source is kExternalHeadSource, at any
// distance, and 0 when there is none.
float FeatureExtractor::GetExternalHeadScore(const Frame3D<float>& frame, Vector3D<float>& centre,
                                             Vector3D<float>& surface, Vector2D<float>& image) {
    const float offset = m_bodyParameters.headSurfaceOffset;
    Vector3D<float> target = TorsoHeadPoint(frame);
    target.z -= offset;
    const HeadCandidate* head = GetExternalHeadCandidateClosestTo(target, 0);
    if (head == nullptr) {
        return 0;
    }
    centre = head->position + Vector3D<float>(0, 0, offset);
    surface = head->position;
    image = head->ellipseCenter;
    return 1.0f;
}

// Writes the head point the torso fit should follow. It returns 1 for an external head or a
// full-score tracked head, -1 when the tracked and detected scores are both 0, and 0 otherwise.
int FeatureExtractor::ChooseBestHead(const Frame3D<float>& frame, Vector3D<float>& out) {
    Vector3D<float> trackedCentre, trackedSurface, detectedCentre, detectedSurface, externalCentre, externalSurface;
    Vector2D<float> trackedImage, detectedImage, externalImage;
    const float tracked = GetTrackedHeadScore(trackedCentre, trackedSurface, trackedImage);
    const float detected = GetDetectedHeadScore(frame, detectedCentre, detectedSurface, detectedImage);
    const float external = GetExternalHeadScore(frame, externalCentre, externalSurface, externalImage);
    // The external score is only ever 0 or 1, so any external candidate wins. Its surface plus the
    // offset equals its centre.
    if (static_cast<double>(external) > 0.9) {
        out = externalSurface + Vector3D<float>(0, 0, m_bodyParameters.headSurfaceOffset);
        return 1;
    }
    DebugTrace() << "ChooseBestHead: " << tracked << "  " << detected << std::endl;
    // The strict comparison sends ties to the detected branch. For example, tracked 0.6 against
    // detected 0.4 takes the tracked centre and returns 0.
    if (tracked > detected) {
        out = trackedCentre;
        DebugTrace() << "ChooseBestHead A " << out << std::endl;
        return tracked == 1.0f ? 1 : 0;
    }
    // Taken for detected 0.9, or for any detected score when tracked is 0 or 0.3. For example,
    // tracked 0.3 and detected 0.35 pick the detected centre. With the scores above, the torso's
    // own point is reached only when both scores are 0.
    if (detected > 0.5f || (tracked <= 0.31f && detected > 0)) {
        out = detectedCentre;
        DebugTrace() << "ChooseBestHead B " << out << std::endl;
    } else {
        out = TorsoHeadPoint(frame);
        DebugTrace() << "ChooseBestHead C " << out << std::endl;
    }
    return tracked == 0 && detected == 0 ? -1 : 0;
}

namespace {

// Does a linear scan using squared distances, so ties keep the earlier candidate. It returns a
// pointer into the array, which stays usable only while the array is not resized or cleared.
template <typename Accept>
HeadCandidate* ClosestHead(Array<HeadCandidate>& heads, float offset, const Vector3D<float>& point,
                           float maxDistance, Accept accept) {
    HeadCandidate* best = nullptr;
    float bestDistance = 0;
    for (int i = 0; i < heads.Size(); ++i) {
        if (!accept(heads[i])) {
            continue;
        }
        const float distance =
            (heads[i].position + Vector3D<float>(0, 0, offset) - point).MagnitudeSquared();
        if (best == nullptr || distance < bestDistance) {
            best = &heads[i];
            bestDistance = distance;
        }
    }
    // A maxDistance of zero or less means no limit. For example, a limit of 200 refuses a best
    // squared distance of 50000, because that exceeds 40000.
    if (best != nullptr && maxDistance > 0 && bestDistance > maxDistance * maxDistance) {
        return nullptr;
    }
    return best;
}

}  // namespace

// Searches every head candidate, whatever its source.
HeadCandidate* FeatureExtractor::GetHeadCandidateClosestTo(const Vector3D<float>& point, float maxDistance) {
    return ClosestHead(m_candidates.heads, m_bodyParameters.headSurfaceOffset, point, maxDistance,
                       [](const HeadCandidate&) { return true; });
}

// Skips candidates that came from the head tracker.
HeadCandidate* FeatureExtractor::GetNonTrackHeadCandidateClosestTo(const Vector3D<float>& point, float maxDistance) {
    return ClosestHead(m_candidates.heads, m_bodyParameters.headSurfaceOffset, point, maxDistance,
                       [](const HeadCandidate& head) { return head.source != CANDIDATE_SOURCE_TRACKER; });
}

HeadCandidate* FeatureExtractor::GetExternalHeadCandidateClosestTo(const Vector3D<float>& point, float maxDistance) {
    return ClosestHead(m_candidates.heads, m_bodyParameters.headSurfaceOffset, point, maxDistance,
                       [](const HeadCandidate& head) { return head.source == kExternalHeadSource; });
}

// Reports the tracked head as covered by an arm. This holds when a tracked hand is near it and, in
// a square window about its projection, arm pixels reach 1.5 times the head pixels.
bool FeatureExtractor::IsOccluded() const {
    bool handNear = false;
    for (Side side : {L, R}) {
        handNear = handNear || (m_trackedHandValid[side] && (m_trackedHand[side].end - m_trackedHead.position)
                                                                    .MagnitudeSquared() < minLegalHandHeadDistanceRWSquared);
    }
    const Resolution segmentationRes = m_bodySegmentation.GetMainResolution();
    if (!handNear || !IsValidResolution(segmentationRes)) {
        return false;
    }
    const DepthMapContainer& level = m_containers[segmentationRes];
    const Array2D<short>* map = m_bodySegmentation.GetSegmentation(segmentationRes);
    Vector2D<float> pixel;
    if (map == nullptr || !Project(level, m_trackedHead.position, pixel)) {
        return false;
    }
    // The half side is maxHeadRadius in pixels at the head's depth, so the window spans 2 × half +
    // 1 pixels each way.
    const int half = level.converter->PixelsAtDepthInt(static_cast<int>(m_trackedHead.position.z),
                                                       static_cast<int>(m_bodyParameters.maxHeadRadius));
    int heads = 0;
    int arms = 0;
    for (int y = static_cast<int>(pixel.y) - half; y <= static_cast<int>(pixel.y) + half; ++y) {
        for (int x = static_cast<int>(pixel.x) - half; x <= static_cast<int>(pixel.x) + half; ++x) {
            // Pixels off the map read as -1, which counts as neither head nor arm.
            const int label = LabelAt(map, static_cast<float>(x), static_cast<float>(y));
            heads += label == Head ? 1 : 0;
            arms += IsArmLabel(label) ? 1 : 0;
        }
    }
    // For example, 12 arm and 8 head pixels give 24 >= 24, which is occluded. A window with
    // neither arm nor head pixels also returns true.
    return 2 * arms >= 3 * heads;
}

// Refreshes the user's depth edges at QQVGA. With a scene analyzer it reads the analyzer's label
// map and user box. Without one it uses the container's label map, or builds one by upscaling the
// QQQVGA labels.
void FeatureExtractor::EdgesUpdate() {
    const Resolution r = QQVGA;
    const int id = m_userInfo.userId;
    if (m_sceneAnalyzer != nullptr) {
        // The analyzer makes a level of its label pyramid on first request.
        SceneAnalyzer& analyzer = const_cast<SceneAnalyzer&>(*m_sceneAnalyzer);
        const xn::SceneMetaData& labels = analyzer.GetLabelMap(r);
        // An id outside 1 to kMaxUsers, or a user who is not alive, gets an inverted box (min
        // INT_MAX, max INT_MIN) and depth 0, so the edges are rebuilt from no region.
        if (id < 1 || id > Segmentation::kMaxUsers || !analyzer.GetSegmentation().GetUser(id).alive()) {
            m_edges.Update(Box2D<int>(INT_MAX, INT_MAX, INT_MIN, INT_MIN), labels, id, 0);
            return;
        }
        const User& user = analyzer.GetSegmentation().GetUser(id);
        const Box3D<int>& userBox = user.box();
        Box2D<int> box(userBox.min.x, userBox.min.y, userBox.max.x, userBox.max.y);
        const Resolution s = analyzer.GetConfiguration().m_resolution;
        // Compares the Resolution enum order and rescales the box by the ratio of widths.
        if (r < s) {
            const int ratio = g_nXRes[s] / g_nXRes[r];
            // Shrinking uses integer division, so with ratio 2 a box from 101 to 201 becomes 50 to
            // 100.
            box = Box2D<int>(box.min.x / ratio, box.min.y / ratio, box.max.x / ratio, box.max.y / ratio);
        } else if (r > s) {
            const int ratio = g_nXRes[r] / g_nXRes[s];
            const Box2D<int> image = m_commonData != nullptr ? m_commonData->ImageBox(r)
                                                             : Box2D<int>(0, 0, g_nXRes[r] - 1, g_nYRes[r] - 1);
            // Growing pads by 2 pixels on each side and clips to the image box. With ratio 2, a
            // box from 10 to 40 becomes 18 to 82.
            box = Box2D<int>(std::max(box.min.x * ratio - 2, image.min.x), std::max(box.min.y * ratio - 2, image.min.y),
                             std::min(box.max.x * ratio + 2, image.max.x), std::min(box.max.y * ratio + 2, image.max.y));
        }
        m_edges.Update(box, labels, id, user.CenterOfMass().z);
        return;
    }
    const xn::SceneMetaData* labels = m_containers[r].labelMap;
    if (labels == nullptr) {
        const xn::SceneMetaData* coarse = m_containers[QQQVGA].labelMap;
        const xn::DepthMetaData* depth = m_containers[QQVGA].depthMap;
        // Nothing to read the user from: the edges stay as they were.
        if (coarse == nullptr || depth == nullptr) {
            return;
        }
        // The upscale buffer persists across frames and is reallocated only when its size differs
        // from QQVGA.
        if (m_edgeLabels.XRes() != g_nXRes[QQVGA] ||
            m_edgeLabels.YRes() != g_nYRes[QQVGA]) {
            m_edgeLabels.AllocateData(g_nXRes[QQVGA], g_nYRes[QQVGA]);
        }
        // The coarse labels are brought up to QQVGA with the QQVGA depth map as a guide.
        LabelPyramid::upscaleLabel(*depth, *coarse, m_edgeLabels);
        labels = &m_edgeLabels;
    }
    // This path takes the box and depth from m_userInfo, truncating the centre of mass's z to an
    // int.
    m_edges.Update(m_userInfo.boundsPix[r], *labels, id, static_cast<int>(m_userInfo.com.z));
}
