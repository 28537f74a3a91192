// Calibration driven by the learned estimator's pose: body dimensions made
// final on a good frame, the torso model extracted from a pose that faces
// the sensor with the arms away from the body inside the view, and the
// decision whether the estimator's user is a human.

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"

namespace {

// A head the estimator proposes, not one of the pipeline's own producers.
constexpr CandidateSource kExternalHeadSource = static_cast<CandidateSource>(16);

// The calibration tests' level: the label level, at most QQVGA.
const DepthMapContainer& TestLevel(const MultiResDepthMapContainer& containers) {
    return containers[std::min(containers.labelLevel, QQVGA)];
}

// A world point's pixel, unrounded; depth 0 or less gives (0, 0).
Vector2D<float> Project(const WorldPointConverter<float>& c, const Vector3D<float>& p) {
    if (p.z <= 0) {
        return Vector2D<float>(0, 0);
    }
    const float s = p.z * c.m_fPixelSizeFactor;
    return Vector2D<float>(p.x / s + c.m_fCenterX, c.m_fCenterY - p.y / s);
}

Vector2D<int> ProjectRounded(const WorldPointConverter<float>& c, const Vector3D<float>& p) {
    if (p.z <= 0) {
        return Vector2D<int>(0, 0);
    }
    const Vector2D<float> q = Project(c, p);
    return Vector2D<int>(static_cast<int>(q.x + 0.5f), static_cast<int>(q.y + 0.5f));
}

Vector3D<float> Unit(const Vector3D<float>& v) {
    const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return n > 0 ? Vector3D<float>(v.x / n, v.y / n, v.z / n) : v;
}

}  // namespace

// Unless the torso model is rebuilt every frame, stage 1 acts only once. It returns while the body
// parameters are already final, while stopped, once calibrated, or while an asynchronous torso
// extraction is pending. A missing input or a frame the estimator does not mark as good for
// calibration is ignored.
void FeatureExtractor::CalibrationStage1FromInputPose(const LBSOutputData* input) {
    if (!buildTorsoModelEveryFrame &&
        (m_bodyParametersFinal || m_mode == MODE_STOPPED || IsCalibrated() || m_torsoModelPending)) {
        return;
    }
    if (input == nullptr || !input->goodFrameForCalibration) {
        return;
    }
    // With computePoseBeforeCalibration, the torso model goes back to the default built from the
    // user info, and both skeletons are reinitialized before the parameters are frozen.
    if (computePoseBeforeCalibration) {
        TorsoModelCreator::InitializeDefaultTorsoModel(m_userInfo, m_torsoFitting, m_bodyParameters.torsoModel);
        m_fixedSkeleton.Reinitialize(0);
        m_referenceSkeleton.Reinitialize(1);
    }
    // Setting this flag makes every later call return at the first test, unless
    // buildTorsoModelEveryFrame is set.
    m_bodyParametersFinal = true;
    SaveHeight();
}

void FeatureExtractor::CalibrationStage2FromInputPose(const LBSOutputData& input, int frameId, SensorTime timestamp) {
    // Stage 2 yields when the estimator's output is preferred. When validation is on, it waits for
    // ValidateHuman to accept the user. It stops once calibrated unless the model is rebuilt every
    // frame.
    if (m_preferLBSOutput || (useValidation && !m_startingHuman) || (IsCalibrated() && !buildTorsoModelEveryFrame)) {
        return;
    }
    // A pending asynchronous extraction is continued whatever the current frame's pose is; only a
    // new extraction needs a pose that passes all three suitability tests.
    if (!buildTorsoModelEveryFrame && !m_torsoModelPending && !PoseSuitableForCalibration(input)) {
        return;
    }
    CalibrationInfo& info = m_bodyParameters.calibrationInfo;
    info.status = 0;
    // The head list is replaced by one candidate: the estimator's head, moved toward the sensor by
    // the head surface offset.
    m_candidates.heads.Clear();
    HeadCandidate head;
    head.source = kExternalHeadSource;
    head.score = 0;
    head.lost = false;
    head.position = input.pose.pose.head;
    head.position.z -= m_bodyParameters.headSurfaceOffset;
    const WorldPointConverter<float>* qvga = m_containers[QVGA].converter;
    // The radius is half the head height in mm times the QVGA pixels per mm at the head's depth,
    // or 0 with no QVGA converter. For example, a 240 mm head at 0.1 px/mm gives a radius of 12.
    const float pixelsPerMm = qvga != nullptr ? qvga->InvPixelSizeAt(static_cast<int>(head.position.z)) : 0.0f;
    head.radius = 0.5f * input.bodyParameters.headHeight * pixelsPerMm;
    m_candidates.heads.Push(head);

    const DepthMapContainer& level = m_containers[handFilterRes];
    // The synchronous call finishes within the frame. The asynchronous one may return IN_PROGRESS
    // and be resumed by later calls with the same arguments.
    const int result =
        buildTorsoModelEveryFrame
            ? m_torsoModelCreator.ExtractTorsoSurfaceModel(
                  level, m_userInfo, m_torsoFitting, m_torsoDetector.detectedTorsoMask,
                  m_torsoDetector.detectedTorsoBox, m_candidates.heads, frameId, timestamp,
                  m_bodyParameters.torsoModel, info, &input)
            : m_torsoModelCreator.ExtractTorsoSurfaceModelAsync(
                  level, m_userInfo, m_torsoFitting, m_torsoDetector.detectedTorsoMask,
                  m_torsoDetector.detectedTorsoBox, m_candidates.heads, frameId, timestamp,
                  m_bodyParameters.torsoModel, info, &input);
    // Only a finished extraction keeps the torso and records the height.
    if (result == TorsoModelCreator::DONE) {
        KeepCalibrationTorso();
        SaveHeight();
    }
    // Any result other than IN_PROGRESS clears the pending flag, so after a failure stage 2 tests
    // a fresh pose on a later frame.
    m_torsoModelPending = result == TorsoModelCreator::IN_PROGRESS;
}

bool FeatureExtractor::PoseSuitableForCalibration(const LBSOutputData& input) const {
    return PoseFacingSuitableForCalibration(input) && HandLocationSuitableForCalibration(input) &&
           FOVSuitableForCalibration(input);
}

bool FeatureExtractor::PoseFacingSuitableForCalibration(const LBSOutputData& input) const {
    const Pose& pose = input.pose.pose;
    // The torso's third axis must have a z component of at least 0.8, which means within about 37
    // degrees of the sensor axis. Writing the test as a negated >= also rejects NaN.
    if (!(pose.torso.m_orientation(2, 2) >= 0.8f)) {
        return false;
    }
    const Vector3D<float> shoulders = Unit(pose.shoulder[L] - pose.shoulder[R]);
    const Vector3D<float> hips = Unit(pose.hip[L] - pose.hip[R]);
    // The cosine between the shoulder line and the hip line must be at least 0.8, so the shoulders
    // may be twisted at most about 37 degrees against the hips.
    return shoulders.x * hips.x + shoulders.y * hips.y + shoulders.z * hips.z >= 0.8f;
}

bool FeatureExtractor::HandLocationSuitableForCalibration(const LBSOutputData& input) const {
    const WorldPointConverter<float>* converter = TestLevel(m_containers).converter;
    if (converter == nullptr) {
        return false;
    }
    const Pose& pose = input.pose.pose;
    Box2D<float> box;
    bool first = true;
    // The box bounds the rounded pixels of the four torso joints at the test level.
    for (const Vector3D<float>& p : {pose.shoulder[L], pose.shoulder[R], pose.hip[L], pose.hip[R]}) {
        const Vector2D<int> q = ProjectRounded(*converter, p);
        if (first) {
            box = Box2D<float>(Vector2D<float>(q.x, q.y), Vector2D<float>(q.x, q.y));
            first = false;
        } else {
            box.min.x = std::min(box.min.x, static_cast<float>(q.x));
            box.min.y = std::min(box.min.y, static_cast<float>(q.y));
            box.max.x = std::max(box.max.x, static_cast<float>(q.x));
            box.max.y = std::max(box.max.y, static_cast<float>(q.y));
        }
    }
    // Pixels per mm at the torso origin's depth turn the 30 mm and 60 mm margins into pixels. For
    // example, 0.05 px/mm gives 1.5 and 3 pixels.
    const float perMm = converter->InvPixelSizeAt(static_cast<int>(pose.torso.m_origin.z));
    const auto outside = [&box](const Vector2D<int>& q, float margin) {
        return q.x < box.min.x - margin || q.x > box.max.x + margin || q.y < box.min.y - margin ||
               q.y > box.max.y + margin;
    };
    // Each elbow must lie outside the box grown by 30 mm. An arm marked invalid is tested at pixel
    // (0, 0), so it passes only when that corner lies outside the grown box.
    for (Side side : {L, R}) {
        const Vector2D<int> elbow =
            pose.armValid[side] ? ProjectRounded(*converter, pose.elbow[side]) : Vector2D<int>(0, 0);
        if (!outside(elbow, 30 * perMm)) {
            return false;
        }
    }
    // Each hand must lie outside the box grown by the wider 60 mm margin; one hand inside rejects
    // the pose.
    for (Side side : {R, L}) {
        const Vector2D<int> hand =
            pose.armValid[side] ? ProjectRounded(*converter, pose.hand[side]) : Vector2D<int>(0, 0);
        if (!outside(hand, 60 * perMm)) {
            return false;
        }
    }
    return true;
}

bool FeatureExtractor::FOVSuitableForCalibration(const LBSOutputData& input) const {
    const DepthMapContainer& level = TestLevel(m_containers);
    if (level.converter == nullptr) {
        return false;
    }
    const Pose& pose = input.pose.pose;
    const float width = static_cast<float>(level.converter->m_nXRes);
    const float height = static_cast<float>(level.converter->m_nYRes);
    // Every torso joint must fall inside the pixel grid, from 0 to width - 1 and from 0 to height
    // - 1. A joint at depth 0 or less projects to (0, 0) and so passes.
    for (const Vector3D<float>& p : {pose.shoulder[L], pose.shoulder[R], pose.hip[L], pose.hip[R]}) {
        const Vector2D<float> q = Project(*level.converter, p);
        if (!(q.x >= 0 && q.x <= width - 1 && q.y >= 0 && q.y <= height - 1)) {
            return false;
        }
    }
    return true;
}

void FeatureExtractor::ValidateHuman(int frameId) {
    // Each frame id raises the count once; repeated or older ids leave it unchanged.
    if (frameId > m_largestFrameIdSeen) {
        ++m_lbsFrameCount;
        m_largestFrameIdSeen = frameId;
    }
    // Once the user is accepted, the decision stays; only the frame count keeps advancing.
    if (m_startingHuman) {
        return;
    }
    // On acceptance, calibration ends successfully and the skeletons are reset. Past
    // framesToDecideIfHuman frames without acceptance, it ends with false and code 128. Because
    // m_startingHuman stays false, the test and that ending repeat on each later call.
    if (IsStartingHumanThisFrame(-1)) {
        CalibrationEnded(true, -1);
        m_startingHuman = true;
        ReinitializeSkeletons();
    } else if (m_lbsFrameCount > framesToDecideIfHuman) {
        CalibrationEnded(false, 128);
    }
}
