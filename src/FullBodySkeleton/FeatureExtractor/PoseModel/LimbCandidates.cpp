/*
 * Sets up arm and leg hypotheses and tells whether a detected hand or foot candidate coincides
 * with one. Each subclass's Initialize first runs the base reset and then clears its own flags.
 * The comparisons measure the candidate's end against the hand or foot, and the candidate's middle
 * joint against the elbow or knee. That middle joint is either given, or stepped back from the end
 * along the candidate's direction by the body's lower-segment length. Arms compare in floats or in
 * whole millimetres, and the flipped forms swap hand and elbow to catch a candidate read end to
 * end.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbCandidates.h"

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Truncation.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Math/ScalarOps.h"

namespace {

// Squared so that it can be compared with the squared threshold without a square root.
int32_t SquaredDistanceFP(const Vector3D<int>& a, const Vector3D<int>& b) { return (a - b).MagnitudeSquared(); }

bool Close(const Vector3D<float>& a, const Vector3D<float>& b) {
    // The same integer threshold serves the fixed-point test, so both tests use one radius.
    return (a - b).MagnitudeSquared() < static_cast<float>(HandCandidate::sameCandidateDistanceThresholdRWSquared);
}

bool CloseFP(const Vector3D<int>& a, const Vector3D<int>& b) {
    return SquaredDistanceFP(a, b) < HandCandidate::sameCandidateDistanceThresholdRWSquared;
}

// The direction points from elbow to hand: with no middle, an end of (0,0,1000), a direction of
// (0,0,1) and a lower arm of 250 give an elbow at (0,0,750).
Vector3D<float> CandidateElbow(const HandCandidate& candidate, const BodyParameters& body) {
    return candidate.hasMiddle ? candidate.middle : candidate.end - candidate.direction * body.lowerArmLength;
}

}  // namespace

void LimbCandidateInfo::Initialize(const Pose& limbPose, bool isTracked, Side limbSide, CandidateSource limbSource) {
    valid = true;
    absent = false;
    pose = &limbPose;
    side = limbSide;
    tracked = isTracked;
    source = limbSource;
    torso = limbPose.torso;
    torsoFP = limbPose.torsoFP;
    middleConfidence = endConfidence = 0;
    // ClearAngles resets only the float angles, so the Q12 ones are cleared here.
    anglesFP = singularAnglesFP = Vector3D<int>();
    ClearAngles();
    // ClearAngles marks the limb straight, as a failed computation leaves it; a fresh candidate is
    // not straight until its angles are computed.
    straight = false;
}

// The state a failed angle computation leaves: every float angle 0, straight set, not near
// singular.
void LimbCandidateInfo::ClearAngles() {
    angles = singularAngles = Vector3D<float>();
    middleAngle = 0;
    straight = true;
    nearSingular = false;
}

void ArmCandidateInfo::Initialize(const Pose& limbPose, bool isTracked, Side limbSide, CandidateSource limbSource) {
    LimbCandidateInfo::Initialize(limbPose, isTracked, limbSide, limbSource);
    sameAsOwnTrackedFlipped = sameAsOtherTracked = sameAsOtherTrackedFlipped = false;
}

bool ArmCandidateInfo::IsSame(const HandCandidate& candidate, const BodyParameters& body) const {
    return Close(hand, candidate.end) && Close(elbow, CandidateElbow(candidate, body));
}

// Catches an arm whose hand and elbow were read the other way round.
bool ArmCandidateInfo::IsSameFlipped(const HandCandidate& candidate, const BodyParameters& body) const {
    return Close(elbow, candidate.end) && Close(hand, CandidateElbow(candidate, body));
}

bool ArmCandidateInfo::IsSame_FP(const HandCandidate& candidate, const BodyParameters& body) const {
    // Both points are truncated toward zero before comparing, and the candidate's elbow comes from
    // GetElbowPosInt rather than CandidateElbow, so the result follows the integer data.
    return CloseFP(TruncatedToMillimetres(hand), TruncatedToMillimetres(candidate.end)) &&
           CloseFP(TruncatedToMillimetres(elbow), candidate.GetElbowPosInt(body));
}

bool ArmCandidateInfo::IsSameFlipped_FP(const HandCandidate& candidate, const BodyParameters& body) const {
    return CloseFP(TruncatedToMillimetres(elbow), TruncatedToMillimetres(candidate.end)) &&
           CloseFP(TruncatedToMillimetres(hand), candidate.GetElbowPosInt(body));
}

void LegCandidateInfo::Initialize(const Pose& limbPose, bool isTracked, Side limbSide, CandidateSource limbSource) {
    LimbCandidateInfo::Initialize(limbPose, isTracked, limbSide, limbSource);
    paired = upperLegOnly = duplicate = false;
    // -1 leaves the leg free to combine with any leg of the other side.
    partnerIndex = -1;
}

bool LegCandidateInfo::IsSame(const FootCandidate& candidate, const BodyParameters& body) const {
    // With no middle, an end of (100,0,2000), a direction of (0,-1,0) and a lower leg of 450 give
    // a knee at (100,450,2000).
    const Vector3D<float> candidateKnee =
        candidate.hasMiddle ? candidate.middle : candidate.end - candidate.direction * body.lowerLegLength;
    // Unlike arms, legs are not compared point by point: the lower legs' overlap decides, and
    // there is no flipped test.
    return FootCandidate::LowerLegsAreOverlapping(foot, knee, candidate.end, candidateKnee);
}
