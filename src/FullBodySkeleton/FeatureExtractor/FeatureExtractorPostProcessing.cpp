// The selected pose into the output pose, the smoothed pose and the fixed
// skeleton; the closing confidence rule for users too near the sensor; the
// pose validator's frame.

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbDepthEvidence.h"
#include "NACommon/NACommonData.h"
#include "SceneAnalyzer/SceneAnalyzer.h"

namespace {

// Slerp weights per frame: a lost limb eases toward the relaxed reference
// pose (the upper joint faster than the lower one); a returning arm blends
// back toward the measured orientations for kRecoveryFrames frames.
constexpr float kEaseUpperWeight = 0.2f;
constexpr float kEaseLowerWeight = 0.1f;
constexpr float kRecoveryWeight = 0.3f;
constexpr int32_t kRecoveryFrames = 6;
// Of a joint that is eased or borrowed from the other leg.
constexpr float kGuessedConfidence = 0.5f;
// Hysteresis on the torso centre's depth (mm).
constexpr float kTooNearEnter = 900.0f;
constexpr float kTooNearLeave = 1200.0f;
constexpr float kJumpMargin = 100.0f;

Side OtherSide(Side side) { return side == L ? R : L; }

// A torso lying on its side has no forward along the floor to turn a leg
// by.
constexpr float kMinForward = 1e-3f;

// A limb's root and middle joints (root + 1) take the segments' orientations,
// with the torso's and the middle joint's confidences; the end joint (root +
// 2) its confidence, which the pose keeps two places after the middle one's.
void CopyLimb(FixedSkeleton& skeleton, const Pose& pose, JOINTS root, const Matrix3X3<float>& upper,
              const Matrix3X3<float>& lower, int middleConfidence) {
    skeleton.SetJointOrientation(root, upper, pose.confidence[Pose::TORSO_CONFIDENCE]);
    skeleton.SetJointOrientation(static_cast<JOINTS>(root + 1), lower, pose.confidence[middleConfidence]);
    skeleton.GetJoint(static_cast<JOINTS>(root + 2)).confidence = pose.confidence[middleConfidence + 2];
}

}  // namespace

void FeatureExtractor::PosePostProcessing(SensorTime timestamp) {
    UpdatePoseState(timestamp);
    if (m_bestPose == nullptr) {
        m_outputPose.UpdateNoPose();
    } else if (!useLinearPrediction) {
        m_outputPose.Update(m_bestPose->pose, *m_bestPose);
    } else {
        UpdateOutputPoseByPrediction(*m_bestPose);
    }
    float factor = smoothingFactor;
    // Not a number counts as below 0, as the smoothing control stores it.
    if (!(factor >= 0)) {
        factor = 0;
    }
    if (factor > 1) {
        factor = 1;
    }
    m_poseSmoother.smoothingFactor = factor;
    m_poseSmoother.Update(m_outputPose, timestamp);
    UpdateFixedSkeleton(usePoseSmoother ? m_poseSmoother.smoothed : m_outputPose, false);
}

void FeatureExtractor::UpdateOutputPoseByPrediction(const PoseCandidateInfo& best) {
    const Pose& measured = best.pose;
    m_movementPredictor.AddAllJointsPositions(measured, m_frameId, measured.confidence);
    if (!m_movementPredictor.IsSkeletonPredictable()) {
        m_outputPose.Update(measured, best);
        return;
    }
    Vector3D<float> p[JOINT_COUNT];
    float w[JOINT_COUNT] = {};
    // The predictor reads only its own history; without a hub the frame is
    // this update's.
    const int frame = m_commonData != nullptr ? m_commonData->m_nFrameID : m_frameId;
    m_movementPredictor.PredictNextSkeletonPos(frame, p, w);

    // Whatever is not predicted (the torso-frame hips, a limb without a
    // prediction) stays as measured.
    Pose& predicted = m_secondPose;
    predicted = measured;
    Frame3D<float> torso;
    GetTorsoFrame(p[JOINT_L_SHOULDER], p[JOINT_R_SHOULDER], p[JOINT_TORSO], torso);
    predicted.SetTorso(torso, w[JOINT_TORSO]);
    if (w[JOINT_HEAD] != 0) {
        predicted.head = p[JOINT_HEAD];
        predicted.confidence[Pose::HEAD_CONFIDENCE] = w[JOINT_HEAD];
    }
    predicted.headValid = true;
    // Per limb: the root, middle and end joints and rows follow each other.
    struct Limb {
        JOINTS leftRoot;
        Pose::Row rootRow;
        int middleConfidence;  // left side's; the right's follows it
    };
    static const Limb kLimbs[2] = {{JOINT_L_SHOULDER, Pose::SHOULDER_ROW, Pose::ELBOW_CONFIDENCE},
                                   {JOINT_L_HIP, Pose::HIP_ROW, Pose::KNEE_CONFIDENCE}};
    for (int limb = 0; limb < 2; ++limb) {
        for (Side side : {L, R}) {
            const JOINTS root = SideJoint(kLimbs[limb].leftRoot, side);
            const Pose::Row row = kLimbs[limb].rootRow;
            const int middleConfidence = kLimbs[limb].middleConfidence + side;
            // The end joint's confidence follows the middle one's by two.
            const int endConfidence = middleConfidence + 2;
            bool& valid = limb == 0 ? predicted.armValid[side] : predicted.legValid[side];
            const bool measuredValid = limb == 0 ? measured.armValid[side] : measured.legValid[side];
            if (w[root + 1] != 0) {
                for (int k = 0; k < 3; ++k) {
                    predicted.Joint(static_cast<Pose::Row>(row + k), side) = p[root + k];
                }
                predicted.confidence[middleConfidence] = w[root + 1];
                predicted.confidence[endConfidence] = w[root + 2];
            }
            valid = true;
            // A limb the measured pose lacks is not brought back by its
            // history.
            if (!measuredValid) {
                predicted.Joint(static_cast<Pose::Row>(row + 1), side) = Vector3D<float>();
                predicted.Joint(static_cast<Pose::Row>(row + 2), side) = Vector3D<float>();
                predicted.confidence[middleConfidence] = 0;
                predicted.confidence[endConfidence] = 0;
                valid = false;
            }
        }
    }
    m_outputPose.Update(predicted, best);
}

void FeatureExtractor::UpdateFixedSkeleton(const PoseWithOrientations& pose, bool keepMeasured) {
    m_legsAboveFloor.Undo(m_fixedSkeleton);
    FixedSkeleton& skeleton = m_fixedSkeleton;
    const float* c = pose.pose.confidence;
    const float torsoConfidence = c[Pose::TORSO_CONFIDENCE];
    if (m_bestPose != nullptr) {
        float unused = 0;
        skeleton.SetRootPosition(pose.GetTorsoCenter(unused));
        skeleton.SetJointOrientation(JOINT_TORSO, pose.GetTorsoOrientation(unused), torsoConfidence);
        skeleton.SetJointOrientation(JOINT_NECK, pose.GetNeckOrientation(unused), torsoConfidence);
        skeleton.SetJointOrientation(JOINT_HEAD, pose.GetHeadOrientation(unused), c[Pose::HEAD_CONFIDENCE]);
        for (Side side : {L, R}) {
            skeleton.GetJoint(SideJoint(JOINT_L_SHOULDER, side)).confidence = torsoConfidence;
            skeleton.GetJoint(SideJoint(JOINT_L_HIP, side)).confidence = torsoConfidence;
        }

        const bool postProcess = useSkeletonPostProcessing && !keepMeasured;
        for (Side side : {L, R}) {
            const JOINTS shoulderId = SideJoint(JOINT_L_SHOULDER, side);
            const JOINTS elbowId = SideJoint(JOINT_L_ELBOW, side);
            Joint& shoulder = skeleton.GetJoint(shoulderId);
            Joint& elbow = skeleton.GetJoint(elbowId);
            if (!postProcess) {
                CopyUpperLimbOrientations(pose, side);
            } else if (c[Pose::ElbowConfidence(side)] == 0) {
                // The arm is not seen: it relaxes toward the reference pose.
                shoulder.blending = elbow.blending = true;
                // Every return blends for the full count, however short the
                // last one was.
                shoulder.blendFrames = elbow.blendFrames = 0;
                EaseLimbToReference(shoulderId, elbowId, SideJoint(JOINT_L_HAND, side));
            } else if ((m_havePreviousPose && m_previousPose.confidence[Pose::ElbowConfidence(side)] == 0) ||
                       shoulder.blending) {
                // The arm has just come back: no jump from the relaxed pose.
                float unused = 0;
                skeleton.FuseJointRotations(shoulderId, pose.GetUpperArmOrientation(side, unused), kRecoveryWeight);
                skeleton.FuseJointRotations(elbowId, pose.GetLowerArmOrientation(side, unused), kRecoveryWeight);
                ++shoulder.blendFrames;
                ++elbow.blendFrames;
                if (shoulder.blendFrames >= kRecoveryFrames) {
                    shoulder.blendFrames = elbow.blendFrames = 0;
                    shoulder.blending = elbow.blending = false;
                }
            } else {
                CopyUpperLimbOrientations(pose, side);
            }
        }

        for (Side side : {L, R}) {
            if (!useSkeletonPostProcessing ||
                (pose.pose.legValid[side] && c[Pose::KneeConfidence(side)] != 0)) {
                CopyLowerLimbOrientations(pose, side);
            }
        }

        if (postProcess) {
            const PoseTrackerState::FacingDirection facing = m_poseTrackerState.facingDirection;
            if (facing == PoseTrackerState::TURNED_NEGATIVE || facing == PoseTrackerState::TURNED_POSITIVE) {
                // Turned sideways: one leg often hides behind the other.
                const Side facingSide = static_cast<Side>(GetFacingSide(facing));
                const Side other = OtherSide(facingSide);
                if (c[Pose::KneeConfidence(other)] == 0) {
                    EaseLegToReference(L);
                    EaseLegToReference(R);
                } else if (c[Pose::KneeConfidence(facingSide)] == 0 || !pose.pose.legValid[facingSide]) {
                    float unused = 0;
                    skeleton.SetJointOrientation(SideJoint(JOINT_L_HIP, facingSide),
                                                 pose.GetUpperLegOrientation(other, unused), kGuessedConfidence);
                    skeleton.SetJointOrientation(SideJoint(JOINT_L_KNEE, facingSide),
                                                 pose.GetLowerLegOrientation(other, unused), kGuessedConfidence);
                    skeleton.GetJoint(SideJoint(JOINT_L_ANKLE, facingSide)).confidence = kGuessedConfidence;
                }
            } else {
                for (Side side : {L, R}) {
                    if (!pose.pose.legValid[side] || c[Pose::KneeConfidence(side)] == 0) {
                        EaseLegToReference(side);
                    }
                }
            }
        }
    } else {
        // Without a pose the skeleton keeps its orientations but claims
        // nothing, as the output and smoothed poses do.
        skeleton.SetConfidence(0);
    }
    if (!useFixedLengthSkeleton) {
        skeleton.ReinitializeJointOffsets(pose);
    }
    skeleton.UpdateJointPositions();
#ifndef VELA_NO_LEGS_FLOOR_CORRECTION
    if (m_bestPose != nullptr && useSkeletonPostProcessing) {
        KeepLegsAboveFloor(keepMeasured);
    }
#endif
}

void FeatureExtractor::KeepLegsAboveFloor(bool measuredLengths) {
    if (!m_sharedData.m_floorKnown) {
        return;
    }
    const Plane<float>& floor = m_sharedData.m_floor;
    // Along the floor toward the body's front: the torso's x axis runs to
    // the person's right.
    Vector3D<float> forward =
        floor.m_normal.Cross(m_fixedSkeleton.GetJoint(JOINT_TORSO).frame.m_orientation.GetColumn(0));
    if (forward.NormalizeLen(kMinForward) <= kMinForward) {
        return;
    }
    const Resolution level = m_containers.labelLevel;
    static const DepthMapContainer kNoLevel;
    const LimbDepthEvidence evidence(IsValidResolution(level) ? m_containers[level] : kNoLevel,
                                     static_cast<uint16_t>(m_userInfo.userId), floor);
    m_legsAboveFloor.Apply(m_fixedSkeleton, floor, forward, evidence, measuredLengths);
}

void FeatureExtractor::EaseLimbToReference(JOINTS upper, JOINTS middle, JOINTS end) {
    m_fixedSkeleton.FuseJointRotations(upper, m_referenceSkeleton.GetJoint(upper), kEaseUpperWeight);
    m_fixedSkeleton.FuseJointRotations(middle, m_referenceSkeleton.GetJoint(middle), kEaseLowerWeight);
    m_fixedSkeleton.GetJoint(middle).confidence = kGuessedConfidence;
    m_fixedSkeleton.GetJoint(end).confidence = kGuessedConfidence;
}

void FeatureExtractor::EaseLegToReference(Side side) {
    EaseLimbToReference(SideJoint(JOINT_L_HIP, side), SideJoint(JOINT_L_KNEE, side), SideJoint(JOINT_L_ANKLE, side));
}

void FeatureExtractor::CopyUpperLimbOrientations(const PoseWithOrientations& pose, Side side) {
    float unused = 0;
    CopyLimb(m_fixedSkeleton, pose.pose, SideJoint(JOINT_L_SHOULDER, side), pose.GetUpperArmOrientation(side, unused),
             pose.GetLowerArmOrientation(side, unused), Pose::ElbowConfidence(side));
}

void FeatureExtractor::CopyLowerLimbOrientations(const PoseWithOrientations& pose, Side side) {
    float unused = 0;
    CopyLimb(m_fixedSkeleton, pose.pose, SideJoint(JOINT_L_HIP, side), pose.GetUpperLegOrientation(side, unused),
             pose.GetLowerLegOrientation(side, unused), Pose::KneeConfidence(side));
}

void FeatureExtractor::ConfidencePostProcessing(PoseWithOrientations& pose) {
    if (m_lbsPass && !IsNormalHuman()) {
        SetOutputConfidence(0);
        return;
    }
    float unused = 0;
    const float z = pose.GetTorsoCenter(unused).z;
    if (m_tooNear) {
        if (z > kTooNearLeave) {
            m_tooNear = false;
        } else {
            SetOutputConfidence(0);
        }
    } else if (z < kTooNearEnter) {
        m_tooNear = true;
        SetOutputConfidence(0);
    }
}

void FeatureExtractor::SetOutputConfidence(float confidence) {
    m_fixedSkeleton.SetConfidence(confidence);
    for (float& value : m_outputPose.pose.confidence) {
        value = confidence;
    }
    if (m_bestPose != nullptr) {
        for (float& value : m_bestPose->pose.confidence) {
            value = confidence;
        }
    }
}

void FeatureExtractor::RunPoseValidator(const PoseWithOrientations& pose, int frameId) {
    // The validator reads the QQVGA level with its converter and the
    // analyzer's labels of the same size; without them it cannot judge the
    // frame.
    if (m_sceneAnalyzer == nullptr || !HasDepthLevels({QQVGA})) {
        return;
    }
    const DepthMapContainer& level = m_containers[QQVGA];
    const int width = static_cast<int>(level.depthMap->XRes());
    const int height = static_cast<int>(level.depthMap->YRes());
    Resolution labelLevel = INVALID;
    for (int r = 0; r < INVALID; ++r) {
        if (g_nXRes[r] == width && g_nYRes[r] == height) {
            labelLevel = static_cast<Resolution>(r);
            break;
        }
    }
    if (labelLevel == INVALID) {
        return;
    }
    // The analyzer makes a level of its label pyramid on first request.
    SceneAnalyzer& analyzer = const_cast<SceneAnalyzer&>(*m_sceneAnalyzer);
    const xn::SceneMetaData& labels = analyzer.GetLabelMap(labelLevel);
    if (labels.Data() == nullptr || static_cast<int>(labels.XRes()) != width ||
        static_cast<int>(labels.YRes()) != height) {
        return;
    }
    Plane<float> floor;
    const bool haveFloor = analyzer.GetFloor(floor);
    m_validator.Run(*level.depthMap, level, m_userInfo, labels.Data(), pose, haveFloor ? &floor : nullptr,
                    m_bodyParameters, frameId);
}

bool FeatureExtractor::IsJumping(const PoseWithOrientations& pose) const {
    float unused = 0;
    const float legLength = m_bodyParameters.upperLegLength + m_bodyParameters.lowerLegLength;
    return pose.GetTorsoCenter(unused).y - legLength > kJumpMargin;
}

void FeatureExtractor::SetArmConfidence(Side side, const float& confidence) {
    m_fixedSkeleton.GetJoint(SideJoint(JOINT_L_ELBOW, side)).confidence = confidence;
    m_fixedSkeleton.GetJoint(SideJoint(JOINT_L_HAND, side)).confidence = confidence;
}

void FeatureExtractor::SetLegConfidence(Side side, const float& confidence) {
    m_fixedSkeleton.GetJoint(SideJoint(JOINT_L_KNEE, side)).confidence = confidence;
    m_fixedSkeleton.GetJoint(SideJoint(JOINT_L_ANKLE, side)).confidence = confidence;
}

int FeatureExtractor::GetFacingSide(PoseTrackerState::FacingDirection direction) {
    switch (direction) {
        case PoseTrackerState::TURNED_NEGATIVE:
            return L;
        case PoseTrackerState::TURNED_POSITIVE:
            return R;
        default:
            return -1;
    }
}
