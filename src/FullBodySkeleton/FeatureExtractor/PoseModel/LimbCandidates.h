#pragma once

// One hypothesis for one arm or leg of one partial pose: the limb's three
// joints, their confidences, the producer and the pose's torso frame, with
// the limb's right-equivalent joint angles: the upper segment's twist (x),
// elevation (y) and azimuth (z) relative to the torso, in radians, and the
// bend of the middle joint. A left limb is described by the angles of its
// mirror image through the torso's y-z plane, so one set of joint limits
// serves both sides.

#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/CandidateSource.h"
#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Math/Frame3DFP.h"
#include "QuorLibrary/Math/Vector3D.h"

class BodyParameters;
class FootCandidate;
class HandCandidate;
class Pose;

class LimbCandidateInfo {
public:
    // Valid and present, for the pose (kept by pointer, not owned) and side;
    // the pose's torso copied; confidences and angles cleared. The joints
    // are left for the builder.
    virtual void Initialize(const Pose& pose, bool isTracked, Side limbSide, CandidateSource limbSource);

    bool valid = false;
    // The hypothesis is that the limb is missing.
    bool absent = false;
    const Pose* pose = nullptr;
    Side side = L;
    // From this side's limb tracker.
    bool tracked = false;
    // Of the elbow or knee, and of the hand or foot.
    float middleConfidence = 0;
    float endConfidence = 0;
    CandidateSource source = CANDIDATE_SOURCE_NONE;
    Frame3D<float> torso;
    Frame3DFP torsoFP;
    // Right-equivalent angles of the upper segment, radians, and (arm only)
    // the same in Q12.
    Vector3D<float> angles;
    Vector3D<int> anglesFP;
    // Bend of the middle joint, radians (float computations only).
    float middleAngle = 0;
    // The fixed-point arm computation's dot product of the two segment
    // directions, Q24.
    int32_t middleValueFP = 0;
    // Too straight (or too folded) for a bending axis; also set on failure.
    bool straight = false;
    // Arm: the elevation is close to +-90 degrees.
    bool nearSingular = false;
    // Arm: the angles with the azimuth folded into the twist near the
    // singularity; leg: a copy of the angles.
    Vector3D<float> singularAngles;
    Vector3D<int> singularAnglesFP;

protected:
    LimbCandidateInfo() = default;
    LimbCandidateInfo(const LimbCandidateInfo&) = default;
    LimbCandidateInfo& operator=(const LimbCandidateInfo&) = default;
    // Never deleted through the base.
    ~LimbCandidateInfo() = default;

    void ClearAngles();
};

class ArmCandidateInfo final : public LimbCandidateInfo {
public:
    void Initialize(const Pose& pose, bool isTracked, Side limbSide, CandidateSource limbSource) override;

    // Hand and elbow each closer than the hand distance to the candidate's
    // hand and elbow (hand - direction x lower-arm length without one).
    bool IsSame(const HandCandidate& candidate, const BodyParameters& body) const;
    // The candidate's hand on this elbow and its elbow on this hand.
    bool IsSameFlipped(const HandCandidate& candidate, const BodyParameters& body) const;
    // The same in whole millimetres: points truncated toward zero, the
    // candidate's elbow from HandCandidate::GetElbowPosInt.
    bool IsSame_FP(const HandCandidate& candidate, const BodyParameters& body) const;
    bool IsSameFlipped_FP(const HandCandidate& candidate, const BodyParameters& body) const;

    // The fixed-point computation on the torso twin and the integer joints:
    // Q12 angles, their float copies, the Q24 middle value; the float middle
    // angle stays. On failure (a segment of 0 mm) every angle is 0 and the
    // arm is straight.
    bool ComputeRightEquivalentJointAngles_FP();
    // The float computation; on failure (a segment under 1 mm) every angle
    // is 0 and the arm is straight.
    bool ComputeRightEquivalentJointAngles();

    // Float arm angles; false when a segment is shorter than 1 mm.
    static bool ComputeRightEquivalentJointAngles(const Frame3D<float>& torso, const Vector3D<float>& shoulder,
                                                  const Vector3D<float>& elbow, const Vector3D<float>& hand,
                                                  Side side, Vector3D<float>& angles, float& middleAngle,
                                                  bool& straight, bool& nearSingular,
                                                  Vector3D<float>& singularAngles);
    // Q12 arm angles and the Q24 middle dot product; false when a segment
    // rounds to 0 mm.
    static bool ComputeRightEquivalentJointAngles_FP(const Frame3DFP& torso, const Vector3D<int>& shoulder,
                                                     const Vector3D<int>& elbow, const Vector3D<int>& hand,
                                                     Side side, Vector3D<int>& angles, int32_t& middleValue,
                                                     bool& straight, bool& nearSingular,
                                                     Vector3D<int>& singularAngles);
    // The unit directions of the upper and lower arm in torso coordinates
    // for the right arm of these angles. Zero angles: the arm sideways,
    // bending forward about the torso's y axis.
    static void ComputeRightArmFromJointAngles(const Vector3D<float>& angles, float middleAngle,
                                               Vector3D<float>& upperDirection, Vector3D<float>& lowerDirection);

    Vector3D<float> shoulder;
    Vector3D<float> elbow;
    Vector3D<float> hand;
    // Truncated toward zero.
    Vector3D<int> shoulderInt;
    Vector3D<int> elbowInt;
    Vector3D<int> handInt;
    // Set for a candidate from a detected hand: it matches this side's
    // tracked arm flipped; the other side's tracked arm; the other side's
    // tracked arm flipped.
    bool sameAsOwnTrackedFlipped = false;
    bool sameAsOtherTracked = false;
    bool sameAsOtherTrackedFlipped = false;
};

class LegCandidateInfo final : public LimbCandidateInfo {
public:
    // Also clears paired, upper leg only and duplicate and frees the partner.
    void Initialize(const Pose& pose, bool isTracked, Side limbSide, CandidateSource limbSource) override;

    // The lower legs overlap (FootCandidate::LowerLegsAreOverlapping); the
    // candidate's knee is foot - direction x lower-leg length without one.
    bool IsSame(const FootCandidate& candidate, const BodyParameters& body) const;

    // The float computation (upper leg alone when upperLegOnly), the tracked
    // flag allowing a wider bend as straight; on failure angles 0 and
    // straight. Never near singular; the singular angles copy the angles.
    bool ComputeRightEquivalentJointAngles();

    // Float leg angles; false when a segment is shorter than 1 mm. A tracked
    // leg counts as straight up to a bend of 50 degrees, others up to 30.
    static bool ComputeRightEquivalentJointAngles(const Frame3D<float>& torso, const Vector3D<float>& hip,
                                                  const Vector3D<float>& knee, const Vector3D<float>& foot,
                                                  Side side, bool isTracked, Vector3D<float>& angles,
                                                  float& middleAngle, bool& straight);
    // The same for the upper leg alone, as a straight leg.
    static bool ComputeRightEquivalentUpperLegJointAngles(const Frame3D<float>& torso, const Vector3D<float>& hip,
                                                          const Vector3D<float>& knee, Side side, bool isTracked,
                                                          Vector3D<float>& angles, float& middleAngle,
                                                          bool& straight);
    // The unit directions of the upper and lower leg in torso coordinates
    // for the right leg of these angles. Zero angles: the leg down, the knee
    // bending backwards.
    static void ComputeRightLegFromJointAngles(const Vector3D<float>& angles, float middleAngle,
                                               Vector3D<float>& upperDirection, Vector3D<float>& lowerDirection);

    Vector3D<float> hip;
    Vector3D<float> knee;
    Vector3D<float> foot;
    // Set by the producers that need them.
    Vector3D<int> hipInt;
    Vector3D<int> kneeInt;
    Vector3D<int> footInt;
    // The only leg candidate of the other side this one may be combined
    // with; -1 for any.
    int32_t partnerIndex = -1;
    // Found by a leg detector together with a partner.
    bool paired = false;
    // No lower leg: the angles come from the upper leg alone.
    bool upperLegOnly = false;
    // Built from a foot candidate that coincides (IsSame) with a tracked leg
    // candidate; set by the leg-candidate builder only.
    bool duplicate = false;
};
