#pragma once

// The output skeleton built from the pose chosen for a frame: a copy of the
// pose with every confidence reduced to 0 or 1, and an orientation record for
// each limb that was valid when last seen. Records of limbs that drop out
// keep their contents, so a smoother can carry them; the queries answer them
// only while the limb is valid.
//
// Public axes: the right arm's x runs along the limb, the left arm's against
// it; each leg's y runs from the foot towards the hip. The head keeps the
// torso's facing and tilts with the neck.
//
// The snapshot is the pose's, then per side (left first) the arm and the leg
// record.

#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbOrientationInfo.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/SkeletonInterface.h"

class IOStreamWrapper;
class PoseCandidateInfo;

class PoseWithOrientations : public SkeletonInterface {
public:
    Pose pose;
    LimbOrientationInfo armRecords[2];
    LimbOrientationInfo legRecords[2];

    PoseWithOrientations() = default;
    PoseWithOrientations(const PoseWithOrientations&) = default;
    PoseWithOrientations& operator=(const PoseWithOrientations&) = default;

    // The candidate is taken for the callers' sake; nothing is read from it.
    void Update(const Pose& newPose, const PoseCandidateInfo& candidate);
    // A frame without a pose: every confidence 0, everything else kept.
    void UpdateNoPose();

    Vector3D<float> GetHeadPosition(float& confidence) const override;
    Vector3D<float> GetNeckPosition(float& confidence) const override;
    Vector3D<float> GetTorsoCenter(float& confidence) const override;
    Vector3D<float> GetShoulderPosition(Side side, float& confidence) const override;
    Vector3D<float> GetElbowPosition(Side side, float& confidence) const override;
    Vector3D<float> GetHandPosition(Side side, float& confidence) const override;
    Vector3D<float> GetHipPosition(Side side, float& confidence) const override;
    Vector3D<float> GetKneePosition(Side side, float& confidence) const override;
    Vector3D<float> GetFootPosition(Side side, float& confidence) const override;
    Matrix3X3<float> GetHeadOrientation(float& confidence) const override;
    Matrix3X3<float> GetNeckOrientation(float& confidence) const override;
    Matrix3X3<float> GetTorsoOrientation(float& confidence) const override;
    Matrix3X3<float> GetUpperArmOrientation(Side side, float& confidence) const override;
    Matrix3X3<float> GetLowerArmOrientation(Side side, float& confidence) const override;
    Matrix3X3<float> GetUpperLegOrientation(Side side, float& confidence) const override;
    Matrix3X3<float> GetLowerLegOrientation(Side side, float& confidence) const override;
    // Midpoint of the two leg hips.
    virtual Vector3D<float> GetHipCenter(float& confidence) const;
    virtual Vector3D<float> GetShoulderCenter(float& confidence) const;
    // Declared last, so that the queries hold the first slots of the
    // virtual table: the interface's sixteen, then the two centres.
    virtual ~PoseWithOrientations() = default;

    // A failed restore leaves the object as it was.
    void ReadOrWrite(IOStreamWrapper& stream);

private:
    Vector3D<float> Answer(bool valid, const Vector3D<float>& point, int confidenceIndex, float& confidence) const;
    Matrix3X3<float> HeadRotation() const;
    void ReadOrWriteMembers(IOStreamWrapper& stream);
};
