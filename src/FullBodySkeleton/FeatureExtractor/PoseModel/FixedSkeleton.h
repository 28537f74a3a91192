#pragma once

// The output skeleton whose bone lengths stay fixed: fifteen joints in a tree
// rooted at the torso. Each joint holds a world position and a world
// orientation; every joint but the torso sits at its parent's position plus
// the parent's orientation applied to its fixed offset (UpdateJointPositions).
// Orientations are set per joint, never composed along the tree.
//
// Offsets come from the body in one of two reference styles: 0 with the arms
// stretched sideways, 1 with them hanging down; or they are measured from a
// pose. A segment's orientation is its proximal joint's and its confidence
// that of its distal joint.
//
// The joint table and the child lists point into the skeleton itself, so a
// skeleton is never copied whole: CopyPose moves joint frames between two.

#include <memory>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "FullBodySkeleton/FeatureExtractor/SkeletonInterface.h"
#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Math/Matrix3X3.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/Utilities/Array.h"

class BodyParameters;
class PoseWithOrientations;

enum JOINTS : int32_t {
    JOINT_TORSO = 0,
    JOINT_NECK = 1,
    JOINT_HEAD = 2,
    JOINT_L_SHOULDER = 3,
    JOINT_L_ELBOW = 4,
    JOINT_L_HAND = 5,
    JOINT_L_HIP = 6,
    JOINT_L_KNEE = 7,
    JOINT_L_ANKLE = 8,
    JOINT_R_SHOULDER = 9,
    JOINT_R_ELBOW = 10,
    JOINT_R_HAND = 11,
    JOINT_R_HIP = 12,
    JOINT_R_KNEE = 13,
    JOINT_R_ANKLE = 14,
    JOINT_COUNT = 15,
};

// The joint of a limb on one side: shoulder, elbow, hand, hip, knee, ankle.
inline JOINTS SideJoint(JOINTS leftJoint, Side side) { return static_cast<JOINTS>(leftJoint + 6 * side); }

struct Joint {
    std::string name;
    // 0 torso, 2 head and hands, 1 the rest; carried for callers only.
    int32_t kind = 1;
    // From the parent, in the parent's orientation, mm.
    Vector3D<float> offset;
    float confidence = 0;
    Array<Joint*> children;
    Joint* parent = nullptr;
    // World position and orientation; the orientation's columns are the
    // joint's axes.
    Frame3D<float> frame;
    // Set and counted by the owner while it eases a lost arm.
    bool blending = false;
    int32_t blendFrames = 0;

    Joint() = default;
    Joint(const Joint&) = delete;
    Joint& operator=(const Joint&) = delete;
};

class FixedSkeleton : public SkeletonInterface {
public:
    enum Style { T_STYLE = 0, RELAXED_STYLE = 1 };

    // Every joint at the origin, identity orientations, zero offsets and
    // confidences until Reinitialize.
    explicit FixedSkeleton(const BodyParameters& body);
    FixedSkeleton(const FixedSkeleton&) = delete;
    FixedSkeleton& operator=(const FixedSkeleton&) = delete;
    virtual ~FixedSkeleton() = default;

    // The style's offsets and reference pose at the calibration's torso
    // position, identity torso. Confidences stay.
    void Reinitialize(int style);
    // Offsets from the body; style 0 or 1 also sets the shoulders' and
    // elbows' orientations (any other style sets offsets only).
    void setOffsetsStyle(int style);
    // Offsets measured from a pose; limbs whose middle or end joint has
    // confidence 0 take the body's lengths. Positions are not propagated.
    void ReinitializeJointOffsets(const PoseWithOrientations& pose);

    // New skeletons on the same body in the relaxed or the T style, the torso
    // optionally placed; the other joints are not moved after it.
    std::unique_ptr<FixedSkeleton> GetRelaxedSkeleton() const;
    std::unique_ptr<FixedSkeleton> GetRelaxedSkeleton(const Vector3D<float>& position) const;
    std::unique_ptr<FixedSkeleton> GetRelaxedSkeleton(const Frame3D<float>& frame) const;
    std::unique_ptr<FixedSkeleton> GetTSkeleton() const;
    std::unique_ptr<FixedSkeleton> GetTSkeleton(const Vector3D<float>& position) const;
    std::unique_ptr<FixedSkeleton> GetTSkeleton(const Frame3D<float>& frame) const;

    void SetRootPosition(const Vector3D<float>& position);
    void SetJointOrientation(JOINTS joint, const Matrix3X3<float>& orientation, const float& confidence);
    // Kept for callers with a quaternion form; does nothing.
    void SetJointOrientation(JOINTS joint, float w, float x, float y, const float& z);
    void SetConfidence(float confidence);
    void UpdateJointPositions();
    void propagateRootPosition();
    void propogateJointPositions(const Joint& joint);

    void ResetSkeletonJointOrientations();
    // Every joint at its offset; the torso keeps its position.
    void ResetSkeletonJointPositions();
    void CopyPose(const FixedSkeleton& other);

    // Rodrigues' formula: the turn by angle about the unit axis.
    static Matrix3X3<float> AxisRotation(const Vector3D<float>& axis, float angle);
    // Turn a joint about its own x, y or z axis (radians, right-handed).
    static void RotateJointX(Joint& joint, float angle);
    static void RotateJointY(Joint& joint, float angle);
    static void RotateJointZ(Joint& joint, float angle);

    // Blending of orientations and frames; weight w is that of the second
    // argument. Positions are not propagated.
    void FuseJointRotations(JOINTS joint, const Matrix3X3<float>& orientation, float w);
    void FuseJointRotations(JOINTS joint, const Joint& other, float w);
    static void FuseJoints(Joint& a, const Joint& b, float w);
    void FuseSkeletons(const FixedSkeleton& other, float w);

    // The rotation turning a's axis k onto b's axis k.
    static Matrix3X3<float> GetJointsAxesAlignMatrix(const Joint& a, const Joint& b, int axis);

    // Anatomical angles in radians.
    float GetElbowFlexionAngle(Side side) const;
    float GetKneeFlexionAngle(Side side) const;
    float GetKneeProSupAngle(Side side) const;
    float GetHipProSupAngle(Side side) const;
    float GetHipElevationAngle(Side side) const;
    float GetShoulderElevationAngle(Side side) const;
    float GetHipAnductionAngle(Side side) const;
    float GetShoulderAbductionAngle(Side side) const;
    float GetShoulderAzimuthAngle(Side side) const;
    void SetElbowFlexionAngle(Side side, float angle);
    float SetKneeFlexionAngle(Side side, float angle);
    float SetKneeProSupAngle(Side side, float angle);
    float SetHipProSupAngle(Side side, float angle);

    Joint& GetJoint(JOINTS joint) { return *joints[joint]; }
    const Joint& GetJoint(JOINTS joint) const { return *joints[joint]; }
    const BodyParameters& Body() const { return bodyParameters; }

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

private:
    const BodyParameters& bodyParameters;
    Joint jointRecords[JOINT_COUNT];
    Array<Joint*> joints;

    Vector3D<float> Position(JOINTS joint, float& confidence) const;
    Matrix3X3<float> Orientation(JOINTS proximal, JOINTS distal, float& confidence) const;
    // Places child at its parent's position plus offset, with orientation.
    void PlaceFromParent(JOINTS child, bool identityOrientation);
    std::unique_ptr<FixedSkeleton> NewSkeleton(int style) const;
};

// The rotation t of the way from a to b along the shorter arc.
template <typename T>
Matrix3X3<T> SphericalLinearInterpolation(const Matrix3X3<T>& a, const Matrix3X3<T>& b, T t);

// Positions blended linearly, orientations along the shorter arc.
template <typename T>
Frame3D<T> Interpolate(const Frame3D<T>& a, const Frame3D<T>& b, T t);

template <>
Matrix3X3<float> SphericalLinearInterpolation<float>(const Matrix3X3<float>& a, const Matrix3X3<float>& b, float t);
template <>
Frame3D<float> Interpolate<float>(const Frame3D<float>& a, const Frame3D<float>& b, float t);
