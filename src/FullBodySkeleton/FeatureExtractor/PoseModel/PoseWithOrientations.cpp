/*
 * Turns the chosen pose into the answers of the skeleton interface. Update copies the pose,
 * rebuilds the orientation record of each valid limb from the torso and the limb's three joints,
 * and cuts every confidence to 0 or 1. The position queries go through Answer and the limb
 * orientation queries through LimbAnswer; both give confidence 0 and an empty value for an invalid
 * part. Limb orientations are the records' upper or lower frames turned into the public axes by
 * the fixed matrices below. Serialization reads into a copy and commits it only if the stream
 * held.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseWithOrientations.h"

#include <algorithm>

#include "QuorLibrary/Math/BasicFunctions.h"
#include "QuorLibrary/Math/Quaternion.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"

namespace {

// Limb frames to public axes, multiplied on the right.
const Matrix3X3<float> kArmAxes[2] = {
    Matrix3X3<float>(-1, 0, 0, 0, 0, -1, 0, -1, 0),  // left
    Matrix3X3<float>(1, 0, 0, 0, 0, -1, 0, 1, 0),    // right
};
// Both legs share one matrix, while the two arm matrices differ from each other in the signs of
// two entries.
const Matrix3X3<float> kLegAxes(0, -1, 0, 0, 0, 1, -1, 0, 0);

// An invalid limb gets a default-constructed matrix, unlike the torso and head queries, which
// return the identity.
Matrix3X3<float> LimbAnswer(bool valid, const Matrix3X3<float>& orientation, float value, float& confidence) {
    if (!valid) {
        confidence = 0;
        return Matrix3X3<float>();
    }
    confidence = value;
    return orientation;
}

}  // namespace

void PoseWithOrientations::Update(const Pose& newPose, const PoseCandidateInfo& /*candidate*/) {
    pose = newPose;
    for (Side side : {L, R}) {
        if (pose.armValid[side]) {
            armRecords[side].Initialize(pose.torso, pose.shoulder[side], pose.elbow[side], pose.hand[side]);
        }
        if (pose.legValid[side]) {
            legRecords[side].Initialize(pose.torso, pose.hip[side], pose.knee[side], pose.foot[side]);
        }
    }
    // Any positive confidence becomes 1 and zero or negative becomes 0: 0.3 gives 1, -0.2 gives 0.
    for (float& confidence : pose.confidence) {
        confidence = confidence > 0 ? 1.0f : 0.0f;
    }
}

void PoseWithOrientations::UpdateNoPose() {
    for (float& confidence : pose.confidence) {
        confidence = 0;
    }
}

Vector3D<float> PoseWithOrientations::Answer(bool valid, const Vector3D<float>& point, int confidenceIndex,
                                             float& confidence) const {
    if (!valid) {
        confidence = 0;
        return Vector3D<float>();
    }
    confidence = pose.confidence[confidenceIndex];
    return point;
}

Vector3D<float> PoseWithOrientations::GetHeadPosition(float& confidence) const {
    return Answer(pose.headValid, pose.head, Pose::HEAD_CONFIDENCE, confidence);
}

// Valid only with the head, yet it is the shoulder midpoint and reports the torso confidence;
// GetShoulderCenter returns the same point under the torso's validity.
Vector3D<float> PoseWithOrientations::GetNeckPosition(float& confidence) const {
    return Answer(pose.headValid, (pose.shoulder[L] + pose.shoulder[R]) / 2.0f, Pose::TORSO_CONFIDENCE, confidence);
}

Vector3D<float> PoseWithOrientations::GetTorsoCenter(float& confidence) const {
    return Answer(pose.torsoValid, pose.torso.m_origin, Pose::TORSO_CONFIDENCE, confidence);
}

Vector3D<float> PoseWithOrientations::GetShoulderPosition(Side side, float& confidence) const {
    return Answer(pose.torsoValid, pose.shoulder[side], Pose::TORSO_CONFIDENCE, confidence);
}

Vector3D<float> PoseWithOrientations::GetElbowPosition(Side side, float& confidence) const {
    return Answer(pose.armValid[side], pose.elbow[side], Pose::ElbowConfidence(side), confidence);
}

Vector3D<float> PoseWithOrientations::GetHandPosition(Side side, float& confidence) const {
    return Answer(pose.armValid[side], pose.hand[side], Pose::HandConfidence(side), confidence);
}

Vector3D<float> PoseWithOrientations::GetHipPosition(Side side, float& confidence) const {
    return Answer(pose.torsoValid, pose.hip[side], Pose::TORSO_CONFIDENCE, confidence);
}

Vector3D<float> PoseWithOrientations::GetKneePosition(Side side, float& confidence) const {
    return Answer(pose.legValid[side], pose.knee[side], Pose::KneeConfidence(side), confidence);
}

Vector3D<float> PoseWithOrientations::GetFootPosition(Side side, float& confidence) const {
    return Answer(pose.legValid[side], pose.foot[side], Pose::FootConfidence(side), confidence);
}

Vector3D<float> PoseWithOrientations::GetHipCenter(float& confidence) const {
    return Answer(pose.torsoValid, (pose.hip[L] + pose.hip[R]) / 2.0f, Pose::TORSO_CONFIDENCE, confidence);
}

Vector3D<float> PoseWithOrientations::GetShoulderCenter(float& confidence) const {
    return Answer(pose.torsoValid, (pose.shoulder[L] + pose.shoulder[R]) / 2.0f, Pose::TORSO_CONFIDENCE,
                  confidence);
}

// Rotates the torso's up axis (column 1) onto the unit direction between neck and head and applies
// that on the left, so a head lying straight along the torso's up axis gets exactly the torso
// orientation.
Matrix3X3<float> PoseWithOrientations::HeadRotation() const {
    const Vector3D<float> neck = (pose.shoulder[L] + pose.shoulder[R]) / 2.0f;
    const Vector3D<float> up = pose.torso.m_orientation.GetColumn(1);
    const Quaternion<float> tilt = Quaternion<float>::RotationBetweenUnitVectors(up, UnitDiff(pose.head, neck));
    return tilt.ToMatrix() * pose.torso.m_orientation;
}

Matrix3X3<float> PoseWithOrientations::GetHeadOrientation(float& confidence) const {
    if (!pose.headValid) {
        confidence = 0;
        return Matrix3X3<float>::Identity();
    }
    float neckConfidence = 0;
    GetNeckPosition(neckConfidence);
    // Since the head is valid here, the neck confidence is the torso's, so this is the smaller of
    // head and torso confidence; after Update both are 0 or 1.
    confidence = std::min(pose.confidence[Pose::HEAD_CONFIDENCE], neckConfidence);
    return HeadRotation();
}

// The neck shares the head's orientation and confidence.
Matrix3X3<float> PoseWithOrientations::GetNeckOrientation(float& confidence) const {
    return GetHeadOrientation(confidence);
}

Matrix3X3<float> PoseWithOrientations::GetTorsoOrientation(float& confidence) const {
    if (!pose.torsoValid) {
        confidence = 0;
        return Matrix3X3<float>::Identity();
    }
    confidence = pose.confidence[Pose::TORSO_CONFIDENCE];
    return pose.torso.m_orientation;
}

// The upper segment takes the elbow's confidence and the lower one the hand's; the legs use knee
// and foot the same way.
Matrix3X3<float> PoseWithOrientations::GetUpperArmOrientation(Side side, float& confidence) const {
    return LimbAnswer(pose.armValid[side], armRecords[side].GetUpperLimbOrientation() * kArmAxes[side],
                      pose.confidence[Pose::ElbowConfidence(side)], confidence);
}

Matrix3X3<float> PoseWithOrientations::GetLowerArmOrientation(Side side, float& confidence) const {
    return LimbAnswer(pose.armValid[side], armRecords[side].GetLowerLimbOrientation() * kArmAxes[side],
                      pose.confidence[Pose::HandConfidence(side)], confidence);
}

Matrix3X3<float> PoseWithOrientations::GetUpperLegOrientation(Side side, float& confidence) const {
    return LimbAnswer(pose.legValid[side], legRecords[side].GetUpperLimbOrientation() * kLegAxes,
                      pose.confidence[Pose::KneeConfidence(side)], confidence);
}

Matrix3X3<float> PoseWithOrientations::GetLowerLegOrientation(Side side, float& confidence) const {
    return LimbAnswer(pose.legValid[side], legRecords[side].GetLowerLimbOrientation() * kLegAxes,
                      pose.confidence[Pose::FootConfidence(side)], confidence);
}

// Reading and writing share this one order, so a snapshot only loads back into the same layout.
void PoseWithOrientations::ReadOrWriteMembers(IOStreamWrapper& stream) {
    pose.ReadOrWrite(stream);
    for (Side side : {L, R}) {
        armRecords[side].ReadOrWrite(stream);
        legRecords[side].ReadOrWrite(stream);
    }
}

void PoseWithOrientations::ReadOrWrite(IOStreamWrapper& stream) {
    if (!stream.IsReading()) {
        ReadOrWriteMembers(stream);
        return;
    }
    // The copy starts from the current contents and is assigned back only when the stream's
    // internal input stream tests true after the read.
    PoseWithOrientations restored(*this);
    restored.ReadOrWriteMembers(stream);
    if (stream.GetInternalIStream()) {
        *this = restored;
    }
}
