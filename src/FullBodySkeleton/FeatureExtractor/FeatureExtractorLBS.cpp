// The learned estimator in the feature extractor: its run on the user each
// frame, its joints as the frame's pose and output skeleton while the user
// is being calibrated, its post-processing, the body dimensions it suggests,
// its reset, and development aids that disturb the tracked pose.

#include <algorithm>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyProportions.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "SceneAnalyzer/SceneAnalyzer.h"

namespace {

// The estimator's joint slots: root, middle and end of each limb in the
// order left arm, right arm, left leg, right leg.
constexpr int kHeadSlot = 10;
// Indexed as [limb][joint], with joint 0 the shoulder or hip, 1 the elbow or knee and 2 the hand
// or foot; kLimbSides gives each row's side.
constexpr int kLimbSlots[4][3] = {{12, 13, 14}, {16, 17, 18}, {1, 2, 3}, {5, 6, 7}};
constexpr Side kLimbSides[4] = {L, R, L, R};

// Estimator heights closer than this (squared mm) count as one.
constexpr float kSameHeightSquared = 4900.0f;

// A plane map without planes, for a frame without the scene analyzer.
const xn::SceneMetaData& NoPlanes() {
    // A function-local static that is built on first use, default-constructed and shared by every
    // caller.
    static const xn::SceneMetaData empty;
    return empty;
}

}  // namespace

// Runs the estimator only while the pass is enabled and an estimator exists. Before calibration, a
// successful update feeds its pose to the motion model.
void FeatureExtractor::ApplyLBS(SensorTime timestamp, int frameId) {
    if (!m_lbsPass || m_lbs == nullptr) {
        return;
    }
    // Before calibration, UpdateLBS returns true only after setting m_bestPose, so the pose read
    // here exists.
    if (UpdateLBS(m_lbsOutput, m_lbs.get()) && !IsCalibrated()) {
        m_motionModel.Update(m_bestPose->pose, timestamp);
    }
    ValidateHuman(frameId);
    // After validation, a frame left without a best pose is not reported as a tracker pose.
    if (m_lbsPass && m_bestPose == nullptr) {
        m_lbsOutput.trackerPose = false;
    }
}

Vector3D<int> FeatureExtractor::LBSTorsoCentre(Resolution level) const {
    const Vector3D<float>& com = m_userInfo.com;
    const int depth = vela_math::SaturatingTruncate(com.z);
    const WorldPointConverter<float>* converter = IsValidResolution(level) ? m_containers[level].converter : nullptr;
    // The negated test also catches a NaN depth. Without a positive depth or a converter, the
    // pixel is (0, 0) with the saturated depth.
    if (!(com.z > 0) || converter == nullptr) {
        return Vector3D<int>(0, 0, depth);
    }
    const float scale = com.z * converter->m_fPixelSizeFactor;
    return Vector3D<int>(vela_math::SaturatingTruncate(com.x / scale + converter->m_fCenterX),
                         vela_math::SaturatingTruncate(converter->m_fCenterY - com.y / scale), depth);
}

// Always uses the QQVGA pixel bounds, whatever the estimator's resolution, paired with the world
// depth range.
Box3D<int> FeatureExtractor::LBSUserBox() const {
    const Box2D<int>& pixels = m_userInfo.boundsPix[QQVGA];
    return Box3D<int>(Vector3D<int>(pixels.min.x, pixels.min.y, vela_math::SaturatingTruncate(m_userInfo.boundsRW.min.z)),
                      Vector3D<int>(pixels.max.x, pixels.max.y, vela_math::SaturatingTruncate(m_userInfo.boundsRW.max.z)));
}

// Runs the estimator on this user's labels. It returns true when the output is valid, and either
// calibration is done with every-frame running on, or the estimator's pose has become the only
// candidate and the best pose.
bool FeatureExtractor::UpdateLBS(LBSOutputData& output, LBS* estimator) {
    // Once the user is calibrated, the estimator runs only if m_runLBSEveryFrame is set.
    if (!m_runLBSEveryFrame && IsCalibrated()) {
        return false;
    }
    const Resolution level = estimator->resolution;
    // The user labels of the estimator's level: the analyzer's pyramid, or
    // the driver's own map of that level when it runs without an analyzer.
    const xn::SceneMetaData* labels = nullptr;
    // Starts from the shared empty plane map, so the estimator always receives a plane map even
    // without an analyzer.
    const xn::SceneMetaData* planes = &NoPlanes();
    if (m_sceneAnalyzer != nullptr) {
        SceneAnalyzer& analyzer = const_cast<SceneAnalyzer&>(*m_sceneAnalyzer);
        labels = &analyzer.GetLabelMap(level);
        planes = &analyzer.GetPlanes().m_planeIdMap;
    } else if (IsValidResolution(level)) {
        labels = m_containers[level].labelMap;
    }
    // Clearing output_valid makes PosePostProcessingLBS treat the frame as having no estimator
    // output.
    if (labels == nullptr) {
        estimator->output_valid = false;
        return false;
    }
    estimator->Update(*labels, m_userInfo.userId, LBSTorsoCentre(level), LBSUserBox(), *planes);
    if (!estimator->output_valid) {
        return false;
    }
    // Body sizes are computed before the skeleton is read. The hand points are then refined in
    // place, because the same pose is passed as input and output.
    estimator->calculate_body_sizes();
    UpdateFixedSkeletonWithLBS(estimator, output);
    ImproveLBSHandPoints(estimator, output.pose.pose, output.pose.pose);
    output.goodFrameForCalibration = estimator->is_good_frame_for_calibarion();
    // After calibration, the estimator's pose is produced but does not replace the tracker's
    // candidates.
    if (m_runLBSEveryFrame && IsCalibrated()) {
        return true;
    }
    // Both candidate lists are cleared, so the estimator's pose is the only candidate. m_bestPose
    // then points into m_candidates.poses until that list changes.
    m_candidates.poses.Clear();
    m_candidates.ranked.Clear();
    PoseCandidateInfo& candidate = m_candidates.poses.Push();
    candidate = PoseCandidateInfo();
    candidate.pose = output.pose.pose;
    for (Side side : {L, R}) {
        // The torso's hips are set to the estimator's leg roots so that the torso and legs agree.
        candidate.pose.torsoHip[side] = candidate.pose.hip[side];
    }
    m_bestPose = &candidate;
    m_outputPose = output.pose;
    float unused = 0;
    // The centre of mass becomes the midpoint of the shoulder and hip centres; their confidence
    // outputs are discarded.
    m_userInfo.com = (output.pose.GetShoulderCenter(unused) + output.pose.GetHipCenter(unused)) / 2.0f;
    return true;
}

// Builds a pose from the estimator's joint slots. Each middle or end confidence is 1 only when the
// joint and the one before it both have positive confidence. For example, shoulder 0.8, elbow 0
// and hand 0.9 give elbow 0 and hand 0.
void FeatureExtractor::UpdateFixedSkeletonWithLBS(LBS* estimator, LBSOutputData& output) {
    Pose pose;
    float xyz[3];
    float confidence = 0;
    estimator->get_joint(kHeadSlot, xyz, confidence);
    pose.head = Vector3D<float>(xyz[0], xyz[1], xyz[2]);
    pose.confidence[Pose::HEAD_CONFIDENCE] = confidence;
    bool torsoSeen = false;
    for (int limb = 0; limb < 4; ++limb) {
        const Side side = kLimbSides[limb];
        const bool arm = limb < 2;
        Vector3D<float> joints[3];
        float confidences[3];
        for (int j = 0; j < 3; ++j) {
            estimator->get_joint(kLimbSlots[limb][j], xyz, confidences[j]);
            joints[j] = Vector3D<float>(xyz[0], xyz[1], xyz[2]);
        }
        // The torso counts as seen when any of the four limb roots, the two shoulders or the two
        // hips, has positive confidence.
        torsoSeen = torsoSeen || confidences[0] > 0;
        const float middle = confidences[1] > 0 && confidences[0] > 0 ? 1.0f : 0.0f;
        const float end = confidences[1] > 0 && confidences[2] > 0 ? 1.0f : 0.0f;
        if (arm) {
            pose.shoulder[side] = joints[0];
            pose.elbow[side] = joints[1];
            pose.hand[side] = joints[2];
            pose.confidence[Pose::ElbowConfidence(side)] = middle;
            pose.confidence[Pose::HandConfidence(side)] = end;
        } else {
            pose.hip[side] = joints[0];
            pose.knee[side] = joints[1];
            pose.foot[side] = joints[2];
            pose.confidence[Pose::KneeConfidence(side)] = middle;
            pose.confidence[Pose::FootConfidence(side)] = end;
        }
    }
    // The torso is as sure as any of the shoulders and hips it is made of.
    pose.SetTorsoFromJoints(torsoSeen ? 1.0f : 0.0f);
    // Every part is marked valid here; a limb the estimator missed shows up only through its zero
    // confidences.
    pose.torsoValid = true;
    pose.headValid = true;
    for (Side side : {L, R}) {
        pose.armValid[side] = true;
        pose.legValid[side] = true;
    }
    // The member m_workPoseCandidate is reused as scratch, reset each call before being passed
    // with the pose to the output update.
    PoseCandidateInfo& candidate = m_workPoseCandidate;
    candidate = PoseCandidateInfo();
    candidate.pose = pose;
    candidate.torsoTracked = false;
    candidate.headTracked = false;
    candidate.torsoFlipped = false;
    candidate.crossedLegs = false;
    output.pose.Update(pose, candidate);
}

// The input and output may be the same pose, as in UpdateLBS; the copy happens only when they
// differ.
void FeatureExtractor::ImproveLBSHandPoints(const LBS* estimator, const Pose& in, Pose& out) {
    if (&in != &out) {
        out = in;
    }
    m_handFix.ImproveLBSHandPoints(estimator, m_bodyParameters, m_containers[QVGA], in, out);
}

// Does nothing when either the output or the estimator is null.
void FeatureExtractor::ImproveBodyParameters(LBSOutputData* output, BodyParameters& body, LBS* estimator) {
    if (output == nullptr || estimator == nullptr) {
        return;
    }
    UpdateBodyParams(*output, estimator, body, m_bodyMeasurements);
}

// Measurements run only with a scene analyzer and a QVGA depth map and converter. Otherwise the
// measurements kept from earlier frames feed the height choice.
void FeatureExtractor::UpdateBodyParams(LBSOutputData& output, LBS* estimator, BodyParameters& body,
                                        BodyMeasurements& measurements) {
    const DepthMapContainer& level = m_containers[QVGA];
    if (m_sceneAnalyzer != nullptr && level.depthMap != nullptr && level.converter != nullptr) {
        measurements.Run(*level.depthMap, *level.converter, m_userInfo, const_cast<SceneAnalyzer&>(*m_sceneAnalyzer),
                         output.pose, body);
    }
    // The coefficient array borrows this local buffer of three floats, so it is valid only during
    // this call.
    float values[3];
    Array<float> coefficients;
    coefficients.Borrow(values, 3, 0);
    body.height = ChooseHeightCoefficients(estimator, measurements, coefficients);
    CopyParamsFromLBS(estimator, body, measurements, coefficients);
    output.bodyParameters = body;
}

// Fills the weights (measured, leg, arm) and returns the height they select. The measured mean
// height comes first. On a good calibration frame the estimator heights follow. With neither, all
// weights are 0 and the height is 0.
float FeatureExtractor::ChooseHeightCoefficients(const LBS* estimator, const BodyMeasurements& measurements,
                                                 Array<float>& coefficients) const {
    float c[3] = {0, 0, 0};
    float height = 0;
    if (measurements.meanHeightAvailable) {
        c[0] = 1;
        height = measurements.meanParameters.height;
    } else if (estimator->is_good_frame_for_calibarion()) {
        const float legs = estimator->leg_height;
        const float arms = estimator->arm_height;
        // Heights within 70 mm count as one, since 70² = 4900. For example, legs 1700 and arms
        // 1750 differ by 50, giving 1725 with 0.5 and 0.5. Legs 1700 and arms 1800 take the arm
        // height, 1800.
        if ((legs - arms) * (legs - arms) < kSameHeightSquared) {
            c[1] = 0.5f;
            c[2] = 0.5f;
            height = (legs + arms) / 2;
        } else if (legs > arms) {
            c[1] = 1;
            height = legs;
        } else {
            c[2] = 1;
            height = arms;
        }
    }
    // The weights are always pushed in the order measured, leg, arm, which CopyParamsFromLBS reads
    // by index.
    coefficients.Clear();
    for (float value : c) {
        coefficients.Push(value);
    }
    return height;
}

void FeatureExtractor::CopyParamsFromLBS(const LBS* estimator, BodyParameters& body,
                                         const BodyMeasurements& measurements, const Array<float>& coefficients) {
    const float measured = measurements.meanHeightAvailable ? measurements.meanParameters.height : 0.0f;
    const float c0 = coefficients[0];
    const float c1 = coefficients[1];
    const float c2 = coefficients[2];
    // The exact comparisons hold because ChooseHeightCoefficients only writes 0, 0.5 or 1.
    if (c0 == 1) {
        body.SetFromHeight(measured);
    } else if (c2 == 1) {
        body.SetFromHeight(estimator->arm_height);
    } else if (c1 == 1) {
        SetParamsFromLBS(estimator, body);
    } else if (c1 > 0 && c1 < 1) {
        // Only the ten lengths take part: records without a torso model.
        BodyParameters fromMeasure;
        BodyParameters fromLengths;
        BodyParameters fromArms;
        fromMeasure.SetFromHeight(measured);
        SetParamsFromLBS(estimator, fromLengths);
        fromArms.SetFromHeight(estimator->arm_height);
        // With weights 0, 0.5 and 0.5 this averages the leg-based parameters and the arm-height
        // parameters; the measured set gets weight 0.
        body.SetFromCalibration(fromMeasure * c0 + fromLengths * c1 + fromArms * c2);
    } else if (c0 == 0 && c1 == 0 && c2 == 0) {
        body.SetFromHeight(estimator->height);
    }
    // Runs on every branch, so shoulder width always follows height by proportion, even after
    // SetParamsFromLBS copies the estimator's width.
    body.shoulderWidth = body.height * BodyProportions::s_shoulderWidth;
}

// Copies the estimator's segment lengths and derives the hip width and head height from the leg
// height. The head proportion is interpolated linearly between 1000 and 1800 mm and held fixed
// outside that range.
void FeatureExtractor::SetParamsFromLBS(const LBS* estimator, BodyParameters& body) {
    body.height = estimator->leg_height;
    body.shoulderWidth = estimator->shoulder_width;
    body.upperArmLength = estimator->long_segment_1;
    body.lowerArmLength = estimator->long_segment_2;
    body.torsoHeight = estimator->torso_side_length;
    body.upperLegLength = estimator->thigh_length;
    body.lowerLegLength = estimator->shin_length;
    body.neckHeight = estimator->height_fraction_b;
    body.hipWidth = body.height * BodyProportions::s_hipWidth;
    const float h = body.height;
    float proportion = BodyProportions::s_headProportionAt1000mm;
    // For example, a height of 1400 sits halfway, so it uses the mean of the two proportions; 900
    // uses the 1000 mm value.
    if (h > 1800.0f) {
        proportion = BodyProportions::s_headProportionAt1800mm;
    } else if (h >= 1000.0f) {
        proportion = BodyProportions::s_headProportionAt1000mm +
                     (h - 1000.0f) / 800.0f *
                         (BodyProportions::s_headProportionAt1800mm - BodyProportions::s_headProportionAt1000mm);
    }
    body.headHeight = h * proportion;
    // Called last, after every field is set, so the precomputed values reflect the new dimensions.
    body.SetPrecomputed();
}

// Smooths and publishes the best pose. Without a valid estimator output, the previous pose is
// forgotten; with no best pose, the previous-pose state is left as it was.
void FeatureExtractor::PosePostProcessingLBS(SensorTime timestamp) {
    if (m_lbs == nullptr || !m_lbs->output_valid) {
        m_havePreviousPose = false;
        return;
    }
    if (m_bestPose == nullptr) {
        return;
    }
    m_outputPose.Update(m_bestPose->pose, *m_bestPose);
    // The eighth power: this path smooths far less than the tracker's.
    const float s = smoothingFactor;
    const float s2 = s * s;
    const float s4 = s2 * s2;
    // For example, a smoothing factor of 0.5 gives 0.5⁸ ≈ 0.0039; values above 1 are capped at 1.
    m_poseSmoother.smoothingFactor = std::min(1.0f, s4 * s4);
    m_poseSmoother.Update(m_outputPose, timestamp);
    // usePoseSmoother chooses between the smoothed pose and the unsmoothed output pose for the
    // fixed skeleton.
    UpdateFixedSkeleton(usePoseSmoother ? m_poseSmoother.smoothed : m_outputPose, true);
    // The output confidence stays 0 until m_startingHuman is set.
    if (!m_startingHuman) {
        SetOutputConfidence(0);
    }
    m_havePreviousPose = true;
    m_previousPose = m_bestPose->pose;
}

void FeatureExtractor::ResetLBSData() {
    if (m_lbsEnabled && m_lbs != nullptr) {
        m_lbs->reset_skeleton();
        m_lbsPass = false;
        m_bodyMeasurements.Reset();
        m_validator.ResetHistories();
        m_lbsFrameCount = 0;
        m_largestFrameIdSeen = -1;
        m_startingHuman = false;
        m_lbsOutput.trackerPose = false;
        m_lbsOutput.goodFrameForCalibration = false;
    }
    // Body measurements are reset even when the estimator is disabled or absent.
    m_bodyMeasurements.Reset();
}

// ---- Development aids, not on the per-frame path ----

void FeatureExtractor::UpdateTrackStatesForLBS() {
    // The trackers keep one tracking state per side, the final one: it takes
    // the final value of the pair (tentative 0, final 2).
    for (Side side : {L, R}) {
        m_armTracker.arms[side].state.trackingState = ArmTracker::State::LOST_BUT_KEPT;
        m_legTracker.m_legs[side].state.trackingState = LegTracker::State::LOST_BUT_KEPT;
    }
}

// Clears one valid arm of the best pose and resets that side's arm tracker. Unlike the other
// perturbations, it does not call ResetAfterPerturbation.
void FeatureExtractor::PerturbationRemoveArm(Side side) {
    if (m_bestPose == nullptr || !m_bestPose->pose.armValid[side]) {
        return;
    }
    Pose& pose = m_bestPose->pose;
    pose.elbow[side] = Vector3D<float>();
    pose.hand[side] = Vector3D<float>();
    pose.elbowFP[side] = Vector3D<int>();
    pose.handFP[side] = Vector3D<int>();
    pose.confidence[Pose::ElbowConfidence(side)] = 0;
    pose.confidence[Pose::HandConfidence(side)] = 0;
    pose.armValid[side] = false;
    m_armTracker.ResetState(side);
}

// Swaps only the knees and feet, leaving the hips in place, and only when both legs are valid; the
// leg tracker swaps to match.
void FeatureExtractor::PerturbationSwapLegs() {
    if (m_bestPose == nullptr || !m_bestPose->pose.legValid[L] || !m_bestPose->pose.legValid[R]) {
        return;
    }
    Pose& pose = m_bestPose->pose;
    std::swap(pose.knee[L], pose.knee[R]);
    std::swap(pose.foot[L], pose.foot[R]);
    m_legTracker.SwapLegs();
    ResetAfterPerturbation();
}

void FeatureExtractor::PerturbationMoveTorso(const Frame3D<float>& frame) {
    if (m_bestPose == nullptr || !m_bestPose->pose.torsoValid) {
        return;
    }
    Pose& pose = m_bestPose->pose;
    // Composes the torso frame with the given frame, then recomputes the shoulders and hips from
    // the moved torso.
    pose.torso *= frame;
    pose.FillShoulderAndHipPositionsUsingTorsoFrame(m_bodyParameters);
    ResetAfterPerturbation();
}

// Restarts the temporal models from the disturbed best pose. The pose's derived structures and
// fixed-point copies are rebuilt before it seeds the motion model and the windowed optimizer.
void FeatureExtractor::ResetAfterPerturbation() {
    m_motionModel.Reset();
    m_windowedPoseOptimizer.Reset();
    if (m_bestPose != nullptr) {
        Pose& pose = m_bestPose->pose;
        pose.ComputeAccelerationStructures();
        // Fixed-point fields are refreshed from the floats, so the _FP validation code sees the
        // perturbed joints.
        pose.SetFPFromDouble();
        m_motionModel.Update(pose, m_lastTimestamp);
        m_windowedPoseOptimizer.Restart(pose, m_bestPose->score);
    }
    m_poseSmoother.ResetValidity();
    m_poseTrackerState.facingDirection = PoseTrackerState::FACING;
    // The pose candidates are cleared, so the next frame rebuilds them.
    m_candidates.poses.Clear();
}
