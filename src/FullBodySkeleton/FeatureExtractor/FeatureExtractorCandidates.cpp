// The frame's head, hand and foot hypotheses: the silhouette analysis, the
// body segmentation and the trackers that follow the previous pose, and the
// extreme-point detectors with their duplicate rules.

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/Globals.h"
#include "QuorLibrary/SensorUtilities/LabelMapAccessors.h"
#include "SceneAnalyzer/SceneAnalyzer.h"

namespace {

// The pixel of a world point at a level and the depth measured there; a
// point not in front of the sensor reads the pixel (0, 0), a pixel off the
// map reads depth 0.
void ProjectAndReadDepth(const DepthMapContainer& level, const Vector3D<float>& point, Vector2D<float>& pixel,
                         unsigned short& depth) {
    // A point at or behind the sensor keeps the pixel (0, 0) and so reads that corner's depth.
    pixel = Vector2D<float>(0, 0);
    if (point.z > 0) {
        const Vector3D<float> p = level.converter->ProjectivePt(point);
        pixel = Vector2D<float>(p.x, p.y);
    }
    depth = 0;
    const xn::DepthMetaData& map = *level.depthMap;
    // The bounds test uses the unrounded pixel, and truncation then picks the pixel that contains
    // it; a coordinate such as -0.5 fails the >= 0 test.
    if (pixel.x >= 0 && pixel.y >= 0 && pixel.x < map.XRes() && pixel.y < map.YRes()) {
        depth = map(static_cast<int>(pixel.x), static_cast<int>(pixel.y));
    }
}

// Only tracker states 1 and 2 count as tracked.
bool IsTrackedState(int32_t state) { return state == 1 || state == 2; }

}  // namespace

// ---- Per-frame preparation ----

void FeatureExtractor::RunPoseIndependentComputations(int index) {
    const DepthMapContainer& level = m_containers[handFilterRes];
    // The medial axis reads only the filter's narrow-line map.
    m_handFilter.Run(level, m_userInfo, !useMedialAxisForExtremes, index);
    m_medialAxis.Run(level, m_userInfo);
    // On the estimator pass, the torso mask comes from the estimator's previous pose, unless that
    // pose came from the tracker and the model is not rebuilt every frame. Otherwise the torso
    // detector works from the depth alone.
    if (m_lbsPass && (!m_lbsOutput.trackerPose || buildTorsoModelEveryFrame)) {
        m_torsoDetector.FindTorsoMaskFromPrevPose(m_lbsOutput.pose, level, m_userInfo, m_bodyParameters, true);
    } else {
        m_torsoDetector.Run(level, m_userInfo, true);
    }
}

void FeatureExtractor::RunPoseDependentComputations(SensorTime timestamp, int index) {
    m_motionModel.PrecomputeForCurrentTime(timestamp);
    // m_bestPose still holds the previous frame's choice.
    if (m_bestPose == nullptr || (!IsCalibrated() && m_lbsPass)) {
        m_havePreviousPose = false;
        ComputeBodySegmentation(timestamp, index);
        return;
    }
    m_havePreviousPose = true;
    // The copy is taken before segmentation because the segmentation, the trackers and the torso
    // hint all read m_previousPose.
    m_previousPose = m_bestPose->pose;
    ComputeBodySegmentation(timestamp, index);
    ComputeTrackedBodyPartCandidates(*m_bestPose, timestamp, index);
    // The hint is the negated third column of the previous torso orientation.
    m_torsoDetector.AdjustTorsoOrientationUsingHint(-m_previousPose.torso.m_orientation.GetColumn(2));
    if (runTorsoSegmentation) {
        TorsoSegmentationTest();
    }
}

void FeatureExtractor::ComputeBodySegmentation(SensorTime timestamp, int index) {
    // With a previous pose but no valid torso model, segmentation is skipped and
    // m_bodySegmentationComputed is not set here.
    if (!m_bodyParameters.torsoModel.valid && m_havePreviousPose) {
        return;
    }
    // The flags are indexed by body part up to Unknown and are all false by default. The upper and
    // lower segment of each limb share that limb's validity.
    bool flags[Unknown + 1] = {};
    if (m_havePreviousPose) {
        const Pose& pose = m_previousPose;
        flags[Torso] = pose.torsoValid;
        flags[Head] = pose.headValid;
        flags[LUArm] = flags[LLArm] = pose.armValid[L];
        flags[RUArm] = flags[RLArm] = pose.armValid[R];
        flags[LULeg] = flags[LLLeg] = pose.legValid[L];
        flags[RULeg] = flags[RLLeg] = pose.legValid[R];
    }
    m_bodySegmentation.Run(m_containers, bodySegmentationRes, bodySegmentationUpscaledRes, m_userInfo, m_previousPose,
                           flags, timestamp, index);
    m_bodySegmentationComputed = true;
}

void FeatureExtractor::ComputeTrackedBodyPartCandidates(const PoseCandidateInfo& previous, SensorTime timestamp,
                                                        int /*index*/) {
    // Arms and legs only refresh the tracked hands and feet. Of these three steps, only the head
    // step pushes into m_candidates.
    UpdateTrackedArmCandidates(previous, timestamp);
    UpdateTrackedLegCandidates(previous, timestamp);
    UpdateTrackedHeadCandidate(previous, timestamp);
}

void FeatureExtractor::UpdateTrackedArmCandidates(const PoseCandidateInfo& /*previous*/, SensorTime timestamp) {
    m_armTracker.Update(m_containers, bodySegmentationRes, m_userInfo, m_bodySegmentation, m_previousPose, timestamp);
    for (Side side : {L, R}) {
        // When a side is not tracked, m_trackedHand keeps its old value, and only the validity
        // flag marks it unused.
        m_trackedHandValid[side] = IsTrackedState(m_armTracker.arms[side].state.trackingState);
        if (m_trackedHandValid[side]) {
            m_trackedHand[side] = m_armTracker.GetHandCandidate(side);
        }
    }
}

void FeatureExtractor::UpdateTrackedLegCandidates(const PoseCandidateInfo& /*previous*/, SensorTime timestamp) {
    // Planes are passed only when a scene analyzer exists, and null otherwise.
    const SAPlanes* planes = m_sceneAnalyzer != nullptr ? &m_sceneAnalyzer->GetPlanes() : nullptr;
    m_legTracker.Update(m_containers, legTrackerRes, m_userInfo, m_bodySegmentation, m_sharedData.m_distanceFromEdges,
                        planes, m_previousPose, timestamp);
    for (Side side : {L, R}) {
        m_trackedFootValid[side] = IsTrackedState(m_legTracker.m_legs[side].state.trackingState);
        if (m_trackedFootValid[side]) {
            m_trackedFoot[side] = m_legTracker.GetFootCandidate(side);
        }
    }
}

void FeatureExtractor::UpdateTrackedHeadCandidate(const PoseCandidateInfo& previous, SensorTime /*timestamp*/) {
    const PointMotionModel& headMotion = m_motionModel.head;
    // The head motion is the displacement across the head model's motion segment for the current
    // time.
    const Vector3D<float> motion = headMotion.motionSegment.GetEnd() - headMotion.motionSegment.GetStart();
    m_headTracker.SetHeadCandidate(m_containers, previous.head, motion);
    m_trackedHeadValid = false;

    if (!m_havePreviousPose) {
        // Without a previous pose, headSource is set to 2 and no tracked head is produced.
        m_headTracker.headSource = 2;
    } else {
        const DepthMapContainer& level = m_containers[std::min(m_containers.labelLevel, QQVGA)];
        Vector3D<float> previousHead = previous.head.position;
        Vector2D<float> previousPixel;
        unsigned short previousDepth = 0;
        ProjectAndReadDepth(level, previousHead, previousPixel, previousDepth);
        // This is the head position implied by the torso: a point on the torso's y axis at half
        // the torso, plus the neck, plus half the head. For example, 500, 100 and 240 mm give 470
        // mm above the torso origin.
        Vector3D<float> torsoHead = previous.pose.torso.FrameToWorld(
            Vector3D<float>(0, m_bodyParameters.headHeight / 2 + m_bodyParameters.neckHeight +
                                   m_bodyParameters.torsoHeight / 2,
                            0));
        torsoHead.z -= m_bodyParameters.headSurfaceOffset;
        Vector2D<float> torsoPixel;
        unsigned short torsoDepth = 0;
        ProjectAndReadDepth(level, torsoHead, torsoPixel, torsoDepth);

        // A successful track gives score 1. AppendDetectedHead then lets this head block nearby
        // detections unless similar candidates are allowed.
        if (m_headTracker.Update(m_containers, m_userInfo, previous.pose.armValid[L], previous.pose.armValid[R],
                                 m_bodySegmentation, m_stateMachine)) {
            m_trackedHead = HeadCandidate();
            m_trackedHead.source = CANDIDATE_SOURCE_TRACKER;
            m_headTracker.GetHeadCandidate(m_containers, m_trackedHead);
            m_trackedHead.score = 1.0f;
            m_trackedHead.state = 2;
            m_trackedHeadValid = true;
            DebugTrace() << "head tracked at " << m_trackedHead.position << std::endl;
        } else {
            // Without a label map both qualities stay 0. That makes previousQuality <= 0.21 true,
            // so the torso-implied head is chosen.
            float previousQuality = 0;
            float torsoQuality = 0;
            if (level.labelMap != nullptr) {
                GetPreviousQuality(*level.depthMap, *level.labelMap, previousHead, previousPixel, previousDepth,
                                   previousQuality);
                GetTorsoQuality(*level.depthMap, *level.labelMap, torsoHead, torsoPixel, torsoDepth, torsoQuality);
            }
            m_trackedHead = previous.head;
            m_trackedHead.source = CANDIDATE_SOURCE_TRACKER;
            m_trackedHead.state = 1;
            m_trackedHead.score = 0;
            m_trackedHeadValid = true;
            // The torso-implied head is used in four cases. The first is when it scores better and
            // lies within 100 mm of the previous head (10000 is that distance squared). The second
            // is when the previous head scored 0 or 0.2. The third is when the torso was not the
            // last choice and scores at least as well. The fourth is when the state machine
            // reports the head lost.
            const bool useTorso =
                (torsoQuality > previousQuality && (torsoHead - previous.head.position).MagnitudeSquared() < 10000) ||
                previousQuality <= 0.21f || (m_headTracker.headSource == 0 && torsoQuality >= previousQuality) ||
                m_stateMachine.headLostOutOfFrame || m_stateMachine.headLost;
            m_headTracker.headSource = useTorso ? 1 : 0;
            // previousHead may have been moved back to the measured depth by GetPreviousQuality.
            m_trackedHead.position = useTorso ? torsoHead : previousHead;
        }
    }

    // With useTrackedCandidates off, the head is still computed but is flagged invalid and not
    // pushed.
    if (!useTrackedCandidates) {
        m_trackedHeadValid = false;
    } else if (m_trackedHeadValid) {
        m_candidates.heads.Push(m_trackedHead);
    }
}

void FeatureExtractor::GetPreviousQuality(const xn::DepthMetaData& depth, const xn::SceneMetaData& labels,
                                          Vector3D<float>& point, const Vector2D<float>& pixel,
                                          unsigned short measured, float& quality) const {
    // Quality is 0 when the label at the pixel is not this user. It is 0.2 when the measured depth
    // lies more than 100 mm beyond the point, and the point then moves to that depth. It is 1
    // otherwise. For example, z 2000 with 2150 measured gives 0.2 and z 2150.
    if (GetClampedUpscaledLabel(labels, depth, pixel, 0) != m_userInfo.userId) {
        quality = 0;
    } else if (measured > point.z + 100) {
        point.z = measured;
        quality = 0.2f;
    } else {
        quality = 1;
    }
}

void FeatureExtractor::GetTorsoQuality(const xn::DepthMetaData& depth, const xn::SceneMetaData& labels,
                                       const Vector3D<float>& point, const Vector2D<float>& pixel,
                                       unsigned short measured, float& quality) const {
    // The torso point is scored on a copy, so torsoHead keeps its depth even when the measurement
    // lies behind it.
    Vector3D<float> unchanged = point;
    GetPreviousQuality(depth, labels, unchanged, pixel, measured, quality);
}

// ---- Detection ----

void FeatureExtractor::RunDetectors(int frameId, int /*index*/) {
    // When calibrated, the detectors run when no best pose exists or on frames that are multiples
    // of bodyPartDetectionRate; a rate of 3 runs frames 0, 3, 6 and so on. When uncalibrated, they
    // run only outside the estimator pass.
    const bool run = IsCalibrated() ? m_bestPose == nullptr || frameId % bodyPartDetectionRate == 0 : !m_lbsPass;
    if (!run) {
        return;
    }
    RunExtremesBasedBodyPartDetector();
    GetDetectedHeads();
    GetDetectedHands();
    GetDetectedFeet();
}

void FeatureExtractor::RunExtremesBasedBodyPartDetector() {
    if (useMedialAxisForExtremes) {
        m_medialAxis.GetExtremePoints(m_extremePoints);
    } else {
        m_handFilter.GetExtremePoints(m_extremePoints);
    }
    // One record is made per extreme point, at the same index, so the head, hand and foot passes
    // can scan the records alone.
    const int count = m_extremePoints.Size();
    m_detectorRecords.Clear();
    // The records are all rewritten by the detector: regrow without copying.
    m_detectorRecords.EnsureCapacity(count, false);
    for (int i = 0; i < count; ++i) {
        m_detectorRecords.Push();
    }
    // The detector is prepared once for the levels, then run on each point.
    m_bodyPartDetector.PrepareToRun(bodyPartDetectorRes, handFilterRes, m_containers.dilatedRes);
    for (int i = 0; i < count; ++i) {
        DebugTrace() << "extreme point " << i << " " << m_extremePoints[i].point << std::endl;
        m_bodyPartDetector.Run(m_containers, m_userInfo, m_extremePoints[i].point, m_detectorRecords[i]);
    }
}

void FeatureExtractor::GetDetectedHeads() {
    for (int i = 0; i < m_detectorRecords.Size(); ++i) {
        BodyPartDetector::DetectorInfo& record = m_detectorRecords[i];
        // A head needs a valid record, an ellipse centre not below the user's centre of mass in y,
        // and a passing head check.
        if (!record.valid || record.ellipseCenterWorld.y < m_userInfo.com.y ||
            !m_bodyPartDetector.CheckHead(m_containers, m_userInfo, record)) {
            continue;
        }
        HeadCandidate head;
        head.source = CANDIDATE_SOURCE_BODY_PART_DETECTOR;
        head.score = 1.0f;
        head.state = 0;
        head.position = record.headCenter;
        head.ellipseCenter = record.ellipseCenter;
        head.ellipseAxes = record.ellipseAxes;
        head.ellipseRadii = Vector2D<float>(record.ellipseMajorRadius, record.ellipseMinorRadius);
        // The radius is the larger ellipse radius.
        head.radius = std::max(record.ellipseMajorRadius, record.ellipseMinorRadius);
        AppendDetectedHead(head);
    }
}

void FeatureExtractor::AppendDetectedHead(const HeadCandidate& head) {
    // The threshold is a squared distance, compared against MagnitudeSquared.
    const float threshold = static_cast<float>(HeadCandidate::sameCandidateDistanceThresholdRWSquared);
    for (int j = 0; j < m_candidates.heads.Size(); ++j) {
        const HeadCandidate& other = m_candidates.heads[j];
        // A tracked head the tracker is sure of stands for this one; a
        // doubtful one does not.
        if ((other.position - head.position).MagnitudeSquared() < threshold &&
            (other.source != CANDIDATE_SOURCE_TRACKER ||
             (other.score == 1.0f && !allowSimilarCandidatesToTrackedOnes))) {
            return;
        }
    }
    m_candidates.heads.Push(head);
}

void FeatureExtractor::GetDetectedHands() {
    for (int i = 0; i < m_detectorRecords.Size(); ++i) {
        BodyPartDetector::DetectorInfo& record = m_detectorRecords[i];
        if (!record.valid || !m_bodyPartDetector.CheckHand(m_containers, record)) {
            continue;
        }
        const HandCandidate hand = record.GetHandCandidate();
        // Detector hands are checked for duplicates; the medial-axis hands below are pushed
        // without that check.
        if (!IsDuplicate(m_candidates.hands, hand)) {
            m_candidates.hands.Push(hand);
        }
    }
    if (!addMedialAxisHandCandidates) {
        return;
    }
    const Array<MedialAxis::LineInfo>& lines = m_medialAxis.Lines();
    const float lowerArm = m_bodyParameters.lowerArmLength;
    for (int i = 0; i < lines.Size(); ++i) {
        if (!lines[i].valid) {
            continue;
        }
        // Each valid line gives four hands. Each end is tried as a hand whose elbow lies lowerArm
        // inward along the line, and as an elbow whose hand lies lowerArm inward. Each direction
        // points from the elbow toward the hand.
        const Vector3D<float> a = lines[i].segment.GetStart();
        const Vector3D<float> b = lines[i].segment.GetEnd();
        const Vector3D<float> u = (b - a).Normalized();
        const Vector3D<float> ends[4] = {a, b, a + u * lowerArm, b - u * lowerArm};
        const Vector3D<float> directions[4] = {-u, u, u, -u};
        for (int k = 0; k < 4; ++k) {
            HandCandidate hand;
            hand.source = CANDIDATE_SOURCE_MEDIAL_AXIS;
            hand.score = 1.0f;
            hand.weight = 1.0f;
            hand.end = ends[k];
            hand.endCounts = true;
            hand.hasDirection = true;
            hand.direction = directions[k];
            m_candidates.hands.Push(hand);
        }
    }
}

void FeatureExtractor::GetDetectedFeet() {
    // The detector's foot test accepts no record, so no detector feet.
    for (int i = 0; i < m_detectorRecords.Size(); ++i) {
        const BodyPartDetector::DetectorInfo& record = m_detectorRecords[i];
        if (record.valid && m_bodyPartDetector.CheckFoot(m_containers[bodyPartDetectorRes], record)) {
            FootCandidate foot;
            foot.source = CANDIDATE_SOURCE_BODY_PART_DETECTOR;
            foot.score = 1.0f;
            foot.end = record.footPosition;
            if (!IsDuplicate(m_candidates.feet, foot)) {
                m_candidates.feet.Push(foot);
            }
        }
    }
    const Array<MedialAxis::LineInfo>& lines = m_medialAxis.Lines();
    if (addMedialAxisFootCandidates) {
        for (int i = 0; i < lines.Size(); ++i) {
            if (!lines[i].valid) {
                continue;
            }
            Vector3D<float> upper = lines[i].segment.GetStart();
            Vector3D<float> lower = lines[i].segment.GetEnd();
            // The end with the larger y is taken as upper, and the foot is placed at the lower
            // end. Its direction points from the lower end toward the upper end.
            if (upper.y < lower.y) {
                std::swap(upper, lower);
            }
            FootCandidate foot;
            foot.source = CANDIDATE_SOURCE_MEDIAL_AXIS;
            // These line feet get score 0 and skip the duplicate check.
            foot.score = 0;
            foot.end = lower;
            foot.endCounts = true;
            foot.hasDirection = true;
            foot.direction = -(lower - upper).Normalized();
            m_candidates.feet.Push(foot);
        }
    }
    if (addMedialAxisFootCandidates2) {
        const float lowerLeg = m_bodyParameters.lowerLegLength;
        for (int i = 0; i < m_medialAxis.footDetections.Size(); ++i) {
            const MedialAxis::FootDetectionInfo& detection = m_medialAxis.footDetections[i];
            FootCandidate foot;
            foot.source = CANDIDATE_SOURCE_MEDIAL_AXIS;
            // The detection's confidence becomes the foot's score.
            foot.score = detection.confidence;
            foot.end = detection.foot;
            foot.endCounts = true;
            foot.hasDirection = true;
            foot.direction = detection.direction;
            // Too near for a leg: the foot or its knee.
            if (foot.end.z < 300 || (foot.end - foot.direction * lowerLeg).z < 300) {
                continue;
            }
            if (allowSimilarCandidates || !IsDuplicate(m_candidates.feet, foot)) {
                m_candidates.feet.Push(foot);
            }
        }
    }
}

bool FeatureExtractor::IsDuplicate(const Array<HandCandidate>& list, const HandCandidate& candidate) const {
    // allowSimilarCandidates turns every duplicate check off.
    if (allowSimilarCandidates) {
        return false;
    }
    const float threshold = static_cast<float>(HandCandidate::sameCandidateDistanceThresholdRWSquared);
    const float lowerArm = m_bodyParameters.lowerArmLength;
    const auto elbowOf = [lowerArm](const HandCandidate& hand) {
        // The elbow is the explicit middle point when present; otherwise it lies lowerArm back
        // from the end along the direction.
        return hand.hasMiddle ? hand.middle : hand.end - hand.direction * lowerArm;
    };
    const Vector3D<float> elbow = elbowOf(candidate);
    for (int i = 0; i < list.Size(); ++i) {
        // A duplicate needs both the hand ends and the elbows within the threshold of one listed
        // hand.
        if ((list[i].end - candidate.end).MagnitudeSquared() < threshold &&
            (elbowOf(list[i]) - elbow).MagnitudeSquared() < threshold) {
            return true;
        }
    }
    return false;
}

bool FeatureExtractor::IsDuplicate(const Array<FootCandidate>& list, const FootCandidate& candidate) const {
    if (allowSimilarCandidates) {
        return false;
    }
    const float threshold = static_cast<float>(FootCandidate::sameCandidateDistanceThresholdRWSquared);
    const float lowerLeg = m_bodyParameters.lowerLegLength;
    const auto lowerLegOf = [lowerLeg](const FootCandidate& foot) {
        // The lower leg runs from the foot to the knee: the explicit middle point, or lowerLeg
        // back along the direction.
        return (foot.hasMiddle ? foot.middle : foot.end - foot.direction * lowerLeg) - foot.end;
    };
    const auto unitOf = [](const Vector3D<float>& v, float length) {
        // A leg of length near zero gets the unit x direction, so the knee comparison stays
        // defined.
        return length <= 1e-8f ? Vector3D<float>(1, 0, 0) : v / length;
    };
    const Vector3D<float> legC = lowerLegOf(candidate);
    const float lengthC = legC.Magnitude();
    for (int i = 0; i < list.Size(); ++i) {
        const FootCandidate& other = list[i];
        // Feet farther apart than the threshold are never duplicates, whatever their legs.
        if ((other.end - candidate.end).MagnitudeSquared() >= threshold) {
            continue;
        }
        // The feet are near: compare the lower legs at a common length.
        const Vector3D<float> legE = lowerLegOf(other);
        const float lengthE = legE.Magnitude();
        // Both knees are placed at the mean length so that a difference in length alone does not
        // separate them. For example, legs of 400 and 440 mm are compared with knees 420 mm from
        // each foot.
        const float mean = (lengthC + lengthE) / 2;
        const Vector3D<float> kneeC = candidate.end + unitOf(legC, lengthC) * mean;
        const Vector3D<float> kneeE = other.end + unitOf(legE, lengthE) * mean;
        if ((kneeC - kneeE).MagnitudeSquared() < threshold) {
            return true;
        }
    }
    return false;
}
