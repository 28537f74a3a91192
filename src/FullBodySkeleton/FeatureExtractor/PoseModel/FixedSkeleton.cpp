/*
 * Builds and poses the fixed-length skeleton. The constructor links fifteen joint records into a
 * tree through pointers into the skeleton's own array. setOffsetsStyle or ReinitializeJointOffsets
 * then fill each joint's offset from its parent, and Reinitialize places every joint down from the
 * calibration's torso position. Callers set world orientations joint by joint and call
 * UpdateJointPositions, which walks the tree from the torso. Elbow and hand offsets lie along the
 * parent's x axis and knee and ankle offsets along its negative y, so the relaxed style hangs the
 * arms by turning shoulders and elbows a quarter turn about z.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/FixedSkeleton.h"

#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseWithOrientations.h"

namespace {

constexpr float kQuarterTurn = 1.5707964f;

struct JointShape {
    const char* name;  // after the side's "L" or "R" for side joints
    int32_t kind;
    JOINTS parent;  // JOINT_COUNT for none
};

// In JOINTS order; the torso's children follow from it in the order neck,
// left shoulder, right shoulder, left hip, right hip.
const JointShape kShapes[JOINT_COUNT] = {
    {"Torso", 0, JOINT_COUNT},          {"Neck", 1, JOINT_TORSO},          {"Head", 2, JOINT_NECK},
    {"_Shoulder", 1, JOINT_TORSO},      {"_Elbow", 1, JOINT_L_SHOULDER},   {"_Hand", 2, JOINT_L_ELBOW},
    {"_Hip", 1, JOINT_TORSO},           {"_Knee", 1, JOINT_L_HIP},         {"_Ankle", 1, JOINT_L_KNEE},
    {"_Shoulder", 1, JOINT_TORSO},      {"_Elbow", 1, JOINT_R_SHOULDER},   {"_Hand", 2, JOINT_R_ELBOW},
    {"_Hip", 1, JOINT_TORSO},           {"_Knee", 1, JOINT_R_HIP},         {"_Ankle", 1, JOINT_R_KNEE},
};
// Linked by a separate loop so the torso's child list follows this order rather than JOINTS order,
// where the left hip comes before the right shoulder.
const JOINTS kTorsoChildren[] = {JOINT_NECK, JOINT_L_SHOULDER, JOINT_R_SHOULDER, JOINT_L_HIP, JOINT_R_HIP};

float Distance(const Vector3D<float>& a, const Vector3D<float>& b) { return std::sqrt((a - b).MagnitudeSquared()); }

}  // namespace

// Sums cos(angle) on the diagonal, sin(angle) times the axis' cross-product matrix and (1 -
// cos(angle)) times the axis' outer product with itself. The axis must be unit length for the
// result to be a rotation; at angle 0 the last two terms vanish and the identity is returned.
Matrix3X3<float> FixedSkeleton::AxisRotation(const Vector3D<float>& axis, float angle) {
    const float c = std::cos(angle);
    Matrix3X3<float> cosine = Matrix3X3<float>::Diagonal(c);
    Matrix3X3<float> sine = Matrix3X3<float>::CrossProductMatrix(axis);
    sine *= std::sin(angle);
    Matrix3X3<float> outer = Matrix3X3<float>::OuterProduct(axis);
    outer *= 1 - c;
    return cosine + sine + outer;
}

namespace {

// Left-multiplies by a turn about the joint's own column in world coordinates, which leaves that
// column unchanged. The column is normalised first because AxisRotation needs a unit axis.
void RotateAboutOwnAxis(Joint& joint, int column, float angle) {
    Matrix3X3<float>& orientation = joint.frame.m_orientation;
    orientation = FixedSkeleton::AxisRotation(orientation.GetColumn(column).Normalized(), angle) * orientation;
}

}  // namespace

FixedSkeleton::FixedSkeleton(const BodyParameters& body) : bodyParameters(body) {
    for (int i = 0; i < JOINT_COUNT; ++i) {
        Joint& joint = jointRecords[i];
        const JointShape& shape = kShapes[i];
        // Torso, neck and head take the table's fragment alone; side joints get the side's text in
        // front, e.g. L followed by _Shoulder.
        joint.name = i < JOINT_L_SHOULDER ? std::string(shape.name)
                                          : ToString(i < JOINT_R_SHOULDER ? L : R) + shape.name;
        joint.kind = shape.kind;
        joints.Push(&joint);
    }
    // Links each joint whose parent is not the torso: head under neck, elbow under shoulder, hand
    // under elbow, knee under hip, ankle under knee. The torso's five children are left to the
    // next loop.
    for (int i = 0; i < JOINT_COUNT; ++i) {
        if (kShapes[i].parent != JOINT_COUNT && kShapes[i].parent != JOINT_TORSO) {
            jointRecords[i].parent = &jointRecords[kShapes[i].parent];
            jointRecords[kShapes[i].parent].children.Push(&jointRecords[i]);
        }
    }
    for (JOINTS child : kTorsoChildren) {
        jointRecords[child].parent = &jointRecords[JOINT_TORSO];
        jointRecords[JOINT_TORSO].children.Push(&jointRecords[child]);
    }
}

// Left-side x values are negated, so the two sides mirror each other. Example: shoulderWidth 400
// and torsoHeight 600 put the left shoulder at (-200, 300, 0) from the torso.
void FixedSkeleton::setOffsetsStyle(int style) {
    const BodyParameters& body = bodyParameters;
    GetJoint(JOINT_TORSO).offset = Vector3D<float>();
    GetJoint(JOINT_NECK).offset = Vector3D<float>(0, 0.5f * body.torsoHeight, 0);
    GetJoint(JOINT_HEAD).offset = Vector3D<float>(0, 0.5f * body.headHeight + body.neckHeight, 0);
    for (Side side : {L, R}) {
        const float sign = side == L ? -1.0f : 1.0f;
        GetJoint(SideJoint(JOINT_L_SHOULDER, side)).offset =
            Vector3D<float>(sign * 0.5f * body.shoulderWidth, 0.5f * body.torsoHeight, 0);
        GetJoint(SideJoint(JOINT_L_ELBOW, side)).offset = Vector3D<float>(sign * body.upperArmLength, 0, 0);
        GetJoint(SideJoint(JOINT_L_HAND, side)).offset = Vector3D<float>(sign * body.lowerArmLength, 0, 0);
        GetJoint(SideJoint(JOINT_L_HIP, side)).offset =
            Vector3D<float>(sign * 0.5f * body.hipWidth, -0.5f * body.torsoHeight, 0);
        GetJoint(SideJoint(JOINT_L_KNEE, side)).offset = Vector3D<float>(0, -body.upperLegLength, 0);
        GetJoint(SideJoint(JOINT_L_ANKLE, side)).offset = Vector3D<float>(0, -body.lowerLegLength, 0);
    }
    if (style != T_STYLE && style != RELAXED_STYLE) {
        return;
    }
    // Both styles start from identity arms: turning the arms' current
    // orientations would hang them a further quarter turn at every call.
    for (JOINTS joint : {JOINT_L_SHOULDER, JOINT_L_ELBOW, JOINT_R_SHOULDER, JOINT_R_ELBOW}) {
        GetJoint(joint).frame.m_orientation = Matrix3X3<float>::Identity();
    }
    // Shoulder and elbow each need their own quarter turn because orientations are world
    // orientations, not composed: the hand's offset is applied with the elbow's own orientation.
    // Turning the left side +90 degrees and the right -90 about z carries both mirrored x offsets
    // onto -y, e.g. a left lower arm of 250 goes from (-250, 0, 0) to (0, -250, 0).
    if (style == RELAXED_STYLE) {
        RotateJointZ(GetJoint(JOINT_L_SHOULDER), kQuarterTurn);
        RotateJointZ(GetJoint(JOINT_L_ELBOW), kQuarterTurn);
        RotateJointZ(GetJoint(JOINT_R_SHOULDER), -kQuarterTurn);
        RotateJointZ(GetJoint(JOINT_R_ELBOW), -kQuarterTurn);
    }
}

// The parent must already be placed, since its current frame is read; the torso has no parent and
// is never passed here.
void FixedSkeleton::PlaceFromParent(JOINTS child, bool identityOrientation) {
    Joint& joint = GetJoint(child);
    const Frame3D<float>& parent = joint.parent->frame;
    joint.frame.m_origin = parent.m_origin + parent.m_orientation * joint.offset;
    if (identityOrientation) {
        joint.frame.m_orientation = Matrix3X3<float>::Identity();
    }
}

// Joints are placed parent before child, so each step reads an up-to-date parent. Shoulders and
// elbows keep the orientations setOffsetsStyle left, which lets the relaxed style's elbows and
// hands land below the shoulders; every other joint is reset to identity.
void FixedSkeleton::Reinitialize(int style) {
    setOffsetsStyle(style);
    Joint& torso = GetJoint(JOINT_TORSO);
    torso.frame.m_origin = bodyParameters.calibrationInfo.torsoFrame.m_origin;
    torso.frame.m_orientation = Matrix3X3<float>::Identity();
    PlaceFromParent(JOINT_NECK, true);
    PlaceFromParent(JOINT_HEAD, true);
    for (Side side : {L, R}) {
        PlaceFromParent(SideJoint(JOINT_L_SHOULDER, side), false);
        PlaceFromParent(SideJoint(JOINT_L_ELBOW, side), false);
        PlaceFromParent(SideJoint(JOINT_L_HAND, side), true);
        PlaceFromParent(SideJoint(JOINT_L_HIP, side), true);
        PlaceFromParent(SideJoint(JOINT_L_KNEE, side), true);
        PlaceFromParent(SideJoint(JOINT_L_ANKLE, side), true);
    }
}

void FixedSkeleton::ReinitializeJointOffsets(const PoseWithOrientations& pose) {
    // c only receives the torso-level joints' confidences, which are ignored: spans and spine are
    // measured whatever they are.
    float c = 0;
    const float shoulderSpan = Distance(pose.GetShoulderPosition(R, c), pose.GetShoulderPosition(L, c));
    const float hipSpan = Distance(pose.GetHipPosition(R, c), pose.GetHipPosition(L, c));
    const Vector3D<float> neck = pose.GetNeckPosition(c);
    // This one neck-to-centre distance becomes the neck's offset and also the height of both
    // shoulders above and both hips below the torso.
    const float spine = Distance(neck, pose.GetTorsoCenter(c));
    GetJoint(JOINT_NECK).offset = Vector3D<float>(0, spine, 0);
    GetJoint(JOINT_HEAD).offset = Vector3D<float>(0, Distance(pose.GetHeadPosition(c), neck), 0);
    for (Side side : {L, R}) {
        float middle = 0;
        float end = 0;
        const Vector3D<float> elbow = pose.GetElbowPosition(side, middle);
        const Vector3D<float> hand = pose.GetHandPosition(side, end);
        float upperArm = bodyParameters.upperArmLength;
        float lowerArm = bodyParameters.lowerArmLength;
        // Measured arm lengths are used only when both elbow and hand confidences are non-zero;
        // the shoulder's confidence is not checked.
        if (middle != 0 && end != 0) {
            upperArm = Distance(elbow, pose.GetShoulderPosition(side, c));
            lowerArm = Distance(hand, elbow);
        }
        // The same two variables are reused for the knee's and the foot's confidences.
        const Vector3D<float> knee = pose.GetKneePosition(side, middle);
        const Vector3D<float> foot = pose.GetFootPosition(side, end);
        float upperLeg = bodyParameters.upperLegLength;
        float lowerLeg = bodyParameters.lowerLegLength;
        if (middle != 0 && end != 0) {
            upperLeg = Distance(knee, pose.GetHipPosition(side, c));
            lowerLeg = Distance(foot, knee);
        }
        const float sign = side == L ? -1.0f : 1.0f;
        // Measured lengths go on the same axes setOffsetsStyle uses, so the style orientations
        // still lay the limbs out. Example: a shoulder span of 380 puts each shoulder 190 to its
        // side.
        GetJoint(SideJoint(JOINT_L_SHOULDER, side)).offset = Vector3D<float>(sign * shoulderSpan / 2, spine, 0);
        GetJoint(SideJoint(JOINT_L_ELBOW, side)).offset = Vector3D<float>(sign * upperArm, 0, 0);
        GetJoint(SideJoint(JOINT_L_HAND, side)).offset = Vector3D<float>(sign * lowerArm, 0, 0);
        GetJoint(SideJoint(JOINT_L_HIP, side)).offset = Vector3D<float>(sign * hipSpan / 2, -spine, 0);
        GetJoint(SideJoint(JOINT_L_KNEE, side)).offset = Vector3D<float>(0, -upperLeg, 0);
        GetJoint(SideJoint(JOINT_L_ANKLE, side)).offset = Vector3D<float>(0, -lowerLeg, 0);
    }
}

// The new skeleton refers to the same BodyParameters, which must outlive it.
std::unique_ptr<FixedSkeleton> FixedSkeleton::NewSkeleton(int style) const {
    std::unique_ptr<FixedSkeleton> skeleton(new FixedSkeleton(bodyParameters));
    skeleton->Reinitialize(style);
    return skeleton;
}

std::unique_ptr<FixedSkeleton> FixedSkeleton::GetRelaxedSkeleton() const { return NewSkeleton(RELAXED_STYLE); }

std::unique_ptr<FixedSkeleton> FixedSkeleton::GetRelaxedSkeleton(const Vector3D<float>& position) const {
    std::unique_ptr<FixedSkeleton> skeleton = NewSkeleton(RELAXED_STYLE);
    skeleton->SetRootPosition(position);
    return skeleton;
}

std::unique_ptr<FixedSkeleton> FixedSkeleton::GetRelaxedSkeleton(const Frame3D<float>& frame) const {
    std::unique_ptr<FixedSkeleton> skeleton = NewSkeleton(RELAXED_STYLE);
    skeleton->GetJoint(JOINT_TORSO).frame = frame;
    return skeleton;
}

std::unique_ptr<FixedSkeleton> FixedSkeleton::GetTSkeleton() const { return NewSkeleton(T_STYLE); }

std::unique_ptr<FixedSkeleton> FixedSkeleton::GetTSkeleton(const Vector3D<float>& position) const {
    std::unique_ptr<FixedSkeleton> skeleton = NewSkeleton(T_STYLE);
    skeleton->SetRootPosition(position);
    return skeleton;
}

std::unique_ptr<FixedSkeleton> FixedSkeleton::GetTSkeleton(const Frame3D<float>& frame) const {
    std::unique_ptr<FixedSkeleton> skeleton = NewSkeleton(T_STYLE);
    skeleton->GetJoint(JOINT_TORSO).frame = frame;
    return skeleton;
}

void FixedSkeleton::SetRootPosition(const Vector3D<float>& position) {
    GetJoint(JOINT_TORSO).frame.m_origin = position;
}

// Only this joint changes; children's orientations and all positions stay until
// UpdateJointPositions.
void FixedSkeleton::SetJointOrientation(JOINTS joint, const Matrix3X3<float>& orientation, const float& confidence) {
    GetJoint(joint).frame.m_orientation = orientation;
    GetJoint(joint).confidence = confidence;
}

void FixedSkeleton::SetJointOrientation(JOINTS, float, float, float, const float&) {}

void FixedSkeleton::SetConfidence(float confidence) {
    for (Joint& joint : jointRecords) {
        joint.confidence = confidence;
    }
}

void FixedSkeleton::UpdateJointPositions() { propagateRootPosition(); }

void FixedSkeleton::propagateRootPosition() { propogateJointPositions(GetJoint(JOINT_TORSO)); }

// Depth-first from the given joint, which itself stays put. Each child is placed before its own
// children, so a hand uses its elbow's new position. Orientations are only read.
void FixedSkeleton::propogateJointPositions(const Joint& joint) {
    for (int i = 0; i < joint.children.Size(); ++i) {
        Joint& child = *joint.children[i];
        child.frame.m_origin = joint.frame.m_origin + joint.frame.m_orientation * child.offset;
        propogateJointPositions(child);
    }
}

void FixedSkeleton::ResetSkeletonJointOrientations() {
    for (Joint& joint : jointRecords) {
        joint.frame.m_orientation = Matrix3X3<float>::Identity();
    }
}

// Offsets are not summed along the tree: the left hand lands at (-lowerArmLength, 0, 0) from the
// world origin, not past the elbow.
void FixedSkeleton::ResetSkeletonJointPositions() {
    for (int i = JOINT_TORSO + 1; i < JOINT_COUNT; ++i) {
        jointRecords[i].frame.m_origin = jointRecords[i].offset;
    }
}

// World frames only; offsets, confidences, names and blending state stay with this skeleton.
void FixedSkeleton::CopyPose(const FixedSkeleton& other) {
    for (int i = 0; i < JOINT_COUNT; ++i) {
        jointRecords[i].frame = other.jointRecords[i].frame;
    }
}

void FixedSkeleton::RotateJointX(Joint& joint, float angle) { RotateAboutOwnAxis(joint, 0, angle); }
void FixedSkeleton::RotateJointY(Joint& joint, float angle) { RotateAboutOwnAxis(joint, 1, angle); }
void FixedSkeleton::RotateJointZ(Joint& joint, float angle) { RotateAboutOwnAxis(joint, 2, angle); }

Vector3D<float> FixedSkeleton::Position(JOINTS joint, float& confidence) const {
    confidence = GetJoint(joint).confidence;
    return GetJoint(joint).frame.m_origin;
}

Matrix3X3<float> FixedSkeleton::Orientation(JOINTS proximal, JOINTS distal, float& confidence) const {
    confidence = GetJoint(distal).confidence;
    return GetJoint(proximal).frame.m_orientation;
}

Vector3D<float> FixedSkeleton::GetHeadPosition(float& c) const { return Position(JOINT_HEAD, c); }
Vector3D<float> FixedSkeleton::GetNeckPosition(float& c) const { return Position(JOINT_NECK, c); }
Vector3D<float> FixedSkeleton::GetTorsoCenter(float& c) const { return Position(JOINT_TORSO, c); }
Vector3D<float> FixedSkeleton::GetShoulderPosition(Side s, float& c) const {
    return Position(SideJoint(JOINT_L_SHOULDER, s), c);
}
Vector3D<float> FixedSkeleton::GetElbowPosition(Side s, float& c) const {
    return Position(SideJoint(JOINT_L_ELBOW, s), c);
}
Vector3D<float> FixedSkeleton::GetHandPosition(Side s, float& c) const {
    return Position(SideJoint(JOINT_L_HAND, s), c);
}
Vector3D<float> FixedSkeleton::GetHipPosition(Side s, float& c) const { return Position(SideJoint(JOINT_L_HIP, s), c); }
Vector3D<float> FixedSkeleton::GetKneePosition(Side s, float& c) const {
    return Position(SideJoint(JOINT_L_KNEE, s), c);
}
Vector3D<float> FixedSkeleton::GetFootPosition(Side s, float& c) const {
    return Position(SideJoint(JOINT_L_ANKLE, s), c);
}
// For head, neck and torso proximal and distal are the same joint, so orientation and confidence
// both come from it.
Matrix3X3<float> FixedSkeleton::GetHeadOrientation(float& c) const { return Orientation(JOINT_HEAD, JOINT_HEAD, c); }
Matrix3X3<float> FixedSkeleton::GetNeckOrientation(float& c) const { return Orientation(JOINT_NECK, JOINT_NECK, c); }
Matrix3X3<float> FixedSkeleton::GetTorsoOrientation(float& c) const {
    return Orientation(JOINT_TORSO, JOINT_TORSO, c);
}
Matrix3X3<float> FixedSkeleton::GetUpperArmOrientation(Side s, float& c) const {
    return Orientation(SideJoint(JOINT_L_SHOULDER, s), SideJoint(JOINT_L_ELBOW, s), c);
}
Matrix3X3<float> FixedSkeleton::GetLowerArmOrientation(Side s, float& c) const {
    return Orientation(SideJoint(JOINT_L_ELBOW, s), SideJoint(JOINT_L_HAND, s), c);
}
Matrix3X3<float> FixedSkeleton::GetUpperLegOrientation(Side s, float& c) const {
    return Orientation(SideJoint(JOINT_L_HIP, s), SideJoint(JOINT_L_KNEE, s), c);
}
Matrix3X3<float> FixedSkeleton::GetLowerLegOrientation(Side s, float& c) const {
    return Orientation(SideJoint(JOINT_L_KNEE, s), SideJoint(JOINT_L_ANKLE, s), c);
}
