#pragma once

// One full-body pose hypothesis of one user in one frame: which parts it
// holds, the torso frame, the head, per side seven joint rows, a confidence
// per joint group and the limb segments prepared for scoring. Every point
// and the torso exist in float millimetres (the master copy) and as an
// integer twin for the integer scoring paths. Poses are passed by value many
// times per frame, so the record is one flat block without pointers.
//
// The snapshot (ReadOrWrite) holds only the flags and the floats, 278 bytes:
// six flags (torso, head, left arm, left leg, right arm, right leg), the
// torso frame, the head, the left side's seven rows, the right side's, and
// the eleven confidences. A restore recomputes the twins and segments.

#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Math/Frame3DFP.h"
#include "QuorLibrary/Math/Segment3DAccel.h"
#include "QuorLibrary/Math/Segment3DAccelFP.h"
#include "QuorLibrary/Math/Vector3D.h"

class BodyParameters;
class IOStreamWrapper;

class Pose {
public:
    // The joint rows of each side.
    enum Row {
        SHOULDER_ROW = 0,
        ELBOW_ROW = 1,
        HAND_ROW = 2,
        // The hip as the torso frame and the body dimensions place it; leg
        // candidates never change it.
        TORSO_HIP_ROW = 3,
        // The leg's hip: the torso's hip until a leg candidate replaces it.
        HIP_ROW = 4,
        KNEE_ROW = 5,
        FOOT_ROW = 6,
        ROW_COUNT = 7,
    };
    // Indices into confidence[]; the per-side groups add the side (L 0, R 1).
    enum ConfidenceIndex {
        TORSO_CONFIDENCE = 0,  // also shoulders, hips and neck
        HEAD_CONFIDENCE = 1,
        ELBOW_CONFIDENCE = 2,
        HAND_CONFIDENCE = 4,
        KNEE_CONFIDENCE = 6,
        FOOT_CONFIDENCE = 8,
        // Carried, copied and saved, but nobody sets it.
        SPARE_CONFIDENCE = 10,
        CONFIDENCE_COUNT = 11,
    };
    // Index of a limb's segments: shoulder-elbow, hip-knee; elbow-hand,
    // knee-foot.
    enum LimbSegment { UPPER_SEGMENT = 0, LOWER_SEGMENT = 1 };

    static constexpr int kSnapshotBytes = 278;

    static int ElbowConfidence(Side side) { return ELBOW_CONFIDENCE + side; }
    static int HandConfidence(Side side) { return HAND_CONFIDENCE + side; }
    static int KneeConfidence(Side side) { return KNEE_CONFIDENCE + side; }
    static int FootConfidence(Side side) { return FOOT_CONFIDENCE + side; }

    bool torsoValid;
    bool headValid;
    bool armValid[2];
    bool legValid[2];
    // Columns: x towards the user's right, y from hips to shoulders, z.
    Frame3D<float> torso;
    // Origin in whole millimetres, rotation x 4096.
    Frame3DFP torsoFP;
    Vector3D<float> head;
    Vector3D<int> headFP;
    // The seven rows in Row order, each by side and then its twin by side
    // (whole millimetres).
    Vector3D<float> shoulder[2];
    Vector3D<int> shoulderFP[2];
    Vector3D<float> elbow[2];
    Vector3D<int> elbowFP[2];
    Vector3D<float> hand[2];
    Vector3D<int> handFP[2];
    Vector3D<float> torsoHip[2];
    Vector3D<int> torsoHipFP[2];
    Vector3D<float> hip[2];
    Vector3D<int> hipFP[2];
    Vector3D<float> knee[2];
    Vector3D<int> kneeFP[2];
    Vector3D<float> foot[2];
    Vector3D<int> footFP[2];
    // 0 to 1, by ConfidenceIndex.
    float confidence[CONFIDENCE_COUNT];
    // [side][LimbSegment]; a limb that is not valid has empty segments.
    Segment3DAccel<float> armSegments[2][2];
    Segment3DAccel<float> legSegments[2][2];
    Segment3DAccelFP armSegmentsFP[2][2];
    Segment3DAccelFP legSegmentsFP[2][2];

    // No part valid, identity torso at the origin, every point and
    // confidence zero, every segment empty.
    Pose();

    Vector3D<float>& Joint(Row row, Side side) { return (this->*kRows[row])[side]; }
    const Vector3D<float>& Joint(Row row, Side side) const { return (this->*kRows[row])[side]; }
    Vector3D<int>& JointFP(Row row, Side side) { return (this->*kRowsFP[row])[side]; }
    const Vector3D<int>& JointFP(Row row, Side side) const { return (this->*kRowsFP[row])[side]; }

    // Stores the frame and its twin, sets the torso valid and the confidence
    // as the torso confidence.
    void SetTorso(const Frame3D<float>& frame, float torsoConfidence);
    // The torso frame from the shoulders (shoulder row) and hips (hip row):
    // origin at their mean, z normal to the two diagonals, y from the hip
    // centre to the shoulder centre, x = y cross z. A vector too short to
    // normalise becomes (1, 0, 0).
    void SetTorsoFromJoints(float torsoConfidence);
    // Both shoulders and both hips (torso-hip and hip rows) from the torso
    // frame and the body's shoulder width, torso height and hip width; the
    // left side at negative x. Floats only, no flag.
    void FillShoulderAndHipPositionsUsingTorsoFrame(const BodyParameters& body);

    // The twins a partial pose needs: torso, head, shoulder, torso-hip and
    // hip rows.
    void SetFPFromDouble_PartialPose();
    // The twins of every row, the head and the torso; not the segments.
    void SetJointsFPFromDouble();
    // Every twin, the fixed-point segments from the float segments included.
    void SetFPFromDouble();
    // The float segments from the float rows of the valid limbs.
    void ComputeAccelerationStructures();
    // The fixed-point segments from the integer rows of the valid limbs.
    void ComputeAccelerationStructures_FP();

    // Saves, or restores and then recomputes segments and twins. A restore
    // from a stream that fails on the way leaves the pose as it was.
    void ReadOrWrite(IOStreamWrapper& stream);

private:
    static Vector3D<float> (Pose::*const kRows[ROW_COUNT])[2];
    static Vector3D<int> (Pose::*const kRowsFP[ROW_COUNT])[2];

    void ReadOrWriteFloats(IOStreamWrapper& stream);
};
