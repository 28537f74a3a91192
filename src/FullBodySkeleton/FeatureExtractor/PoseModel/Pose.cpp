/*
 * Builds a pose's float joints, their integer twins and its limb segments. Joint and JointFP reach
 * a row through member-pointer tables, so loops can walk the rows by index. The usual order is to
 * set the float torso and joints, then call ComputeAccelerationStructures for the float segments,
 * then SetFPFromDouble. SetFPFromDouble derives the twins and initialises the fixed-point segments
 * from the float ones. ReadOrWrite follows the same order after a restore.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "QuorLibrary/Math/FixedPoint.h"
#include "QuorLibrary/Utilities/Serialization.h"

// Entries must follow the Row enum, because Joint and JointFP index these tables with a Row.
Vector3D<float> (Pose::*const Pose::kRows[ROW_COUNT])[2] = {
    &Pose::shoulder, &Pose::elbow, &Pose::hand, &Pose::torsoHip, &Pose::hip, &Pose::knee, &Pose::foot};
Vector3D<int> (Pose::*const Pose::kRowsFP[ROW_COUNT])[2] = {
    &Pose::shoulderFP, &Pose::elbowFP, &Pose::handFP, &Pose::torsoHipFP, &Pose::hipFP, &Pose::kneeFP, &Pose::footFP};

Pose::Pose()
    : torsoValid(false), headValid(false), armValid{false, false}, legValid{false, false}, confidence{} {}

void Pose::SetTorso(const Frame3D<float>& frame, float torsoConfidence) {
    torso = frame;
    torsoFP.FromDouble(frame);
    torsoValid = true;
    confidence[TORSO_CONFIDENCE] = torsoConfidence;
}

void Pose::SetTorsoFromJoints(float torsoConfidence) {
    const Vector3D<float>& sl = shoulder[L];
    const Vector3D<float>& sr = shoulder[R];
    const Vector3D<float>& hl = hip[L];
    const Vector3D<float>& hr = hip[R];
    // Example: shoulders at (-200, 500, 0) and (200, 500, 0) with hips at (-150, 0, 0) and (150,
    // 0, 0) give origin (0, 250, 0), normal (0, 0, 1), up (0, 1, 0) and side (1, 0, 0). So x
    // points toward the right shoulder.
    const Vector3D<float> origin = (sl + sr + hl + hr) / 4.0f;
    // The two diagonals span the torso plane; up lies in it, so the three
    // axes come out orthonormal.
    Vector3D<float> normal = (sr - hl).Cross(sl - hr);
    normal.Normalize();
    Vector3D<float> up = (sl + sr - hl - hr) / 2.0f;
    up.Normalize();
    Vector3D<float> side = up.Cross(normal);
    side.Normalize();
    SetTorso(Frame3D<float>(origin, Matrix3X3<float>(side, up, normal)), torsoConfidence);
}

void Pose::FillShoulderAndHipPositionsUsingTorsoFrame(const BodyParameters& body) {
    const float halfShoulders = body.shoulderWidth / 2;
    const float halfHips = body.hipWidth / 2;
    const float halfTorso = body.torsoHeight / 2;
    for (Side side : {L, R}) {
        // Shoulders sit half the torso height above the frame origin and hips half below it, so
        // the origin lies midway between them.
        const float sign = side == L ? -1.0f : 1.0f;
        shoulder[side] = torso.FrameToWorld(Vector3D<float>(sign * halfShoulders, halfTorso, 0));
        torsoHip[side] = torso.FrameToWorld(Vector3D<float>(sign * halfHips, -halfTorso, 0));
        // The leg's hip starts at the torso's hip; later leg candidates may move it while the
        // torso-hip row stays put.
        hip[side] = torsoHip[side];
    }
}

void Pose::SetFPFromDouble_PartialPose() {
    torsoFP.FromDouble(torso);
    headFP = head.Round();
    for (Row row : {SHOULDER_ROW, TORSO_HIP_ROW, HIP_ROW}) {
        for (Side side : {L, R}) {
            JointFP(row, side) = Joint(row, side).Round();
        }
    }
}

void Pose::SetJointsFPFromDouble() {
    SetFPFromDouble_PartialPose();
    for (Row row : {ELBOW_ROW, HAND_ROW, KNEE_ROW, FOOT_ROW}) {
        for (Side side : {L, R}) {
            JointFP(row, side) = Joint(row, side).Round();
        }
    }
}

void Pose::SetFPFromDouble() {
    SetJointsFPFromDouble();
    for (int side = 0; side < 2; ++side) {
        for (int segment = 0; segment < 2; ++segment) {
            // The fixed-point segments are copied from the float segments, so
            // ComputeAccelerationStructures must run before this or they will reflect outdated
            // float segments.
            armSegmentsFP[side][segment].Initialize(armSegments[side][segment]);
            legSegmentsFP[side][segment].Initialize(legSegments[side][segment]);
        }
    }
}

void Pose::ComputeAccelerationStructures() {
    for (Side side : {L, R}) {
        Segment3DAccel<float>* arm = armSegments[side];
        Segment3DAccel<float>* leg = legSegments[side];
        if (armValid[side]) {
            arm[UPPER_SEGMENT] = Segment3DAccel<float>(shoulder[side], elbow[side]);
            arm[LOWER_SEGMENT] = Segment3DAccel<float>(elbow[side], hand[side]);
        } else {
            // Invalid limbs get empty segments so that no segment from an earlier state of the
            // pose is scored.
            arm[UPPER_SEGMENT] = arm[LOWER_SEGMENT] = Segment3DAccel<float>();
        }
        if (legValid[side]) {
            leg[UPPER_SEGMENT] = Segment3DAccel<float>(hip[side], knee[side]);
            leg[LOWER_SEGMENT] = Segment3DAccel<float>(knee[side], foot[side]);
        } else {
            leg[UPPER_SEGMENT] = leg[LOWER_SEGMENT] = Segment3DAccel<float>();
        }
    }
}

void Pose::ComputeAccelerationStructures_FP() {
    for (Side side : {L, R}) {
        Segment3DAccelFP* arm = armSegmentsFP[side];
        Segment3DAccelFP* leg = legSegmentsFP[side];
        if (armValid[side]) {
            arm[UPPER_SEGMENT] = Segment3DAccelFP(shoulderFP[side], elbowFP[side], 0);
            arm[LOWER_SEGMENT] = Segment3DAccelFP(elbowFP[side], handFP[side], 0);
        } else {
            arm[UPPER_SEGMENT] = arm[LOWER_SEGMENT] = Segment3DAccelFP();
        }
        if (legValid[side]) {
            leg[UPPER_SEGMENT] = Segment3DAccelFP(hipFP[side], kneeFP[side], 0);
            leg[LOWER_SEGMENT] = Segment3DAccelFP(kneeFP[side], footFP[side], 0);
        } else {
            leg[UPPER_SEGMENT] = leg[LOWER_SEGMENT] = Segment3DAccelFP();
        }
    }
}

void Pose::ReadOrWriteFloats(IOStreamWrapper& stream) {
    // The field order here is the snapshot format, so any change breaks reading snapshots already
    // stored.
    ReadOrWriteBinary(stream, torsoValid, headValid, armValid[L], legValid[L], armValid[R], legValid[R]);
    ReadOrWriteBinary(stream, torso, head);
    for (Side side : {L, R}) {
        for (int row = 0; row < ROW_COUNT; ++row) {
            // Walks the rows per side through the member-pointer table, so both the torso-hip row
            // and the hip row are saved.
            ReadOrWriteBinary(stream, Joint(static_cast<Row>(row), side));
        }
    }
    ReadOrWriteBinaryArray(stream, confidence, CONFIDENCE_COUNT);
}

void Pose::ReadOrWrite(IOStreamWrapper& stream) {
    if (!stream.IsReading()) {
        ReadOrWriteFloats(stream);
        return;
    }
    Pose restored(*this);
    restored.ReadOrWriteFloats(stream);
    if (!stream.GetInternalIStream()) {
        return;
    }
    *this = restored;
    // The float segments come first, because SetFPFromDouble initialises the fixed-point segments
    // from them.
    ComputeAccelerationStructures();
    SetFPFromDouble();
}
