#pragma once

// The full-body hypotheses of one frame, in two stages. A partial pose is
// one torso candidate with one head candidate: the torso frame, the head and
// the shoulders and hips the body's dimensions place. A pose candidate is a
// partial pose completed with one arm and one leg hypothesis per side (or
// none), validated, scored, and remembered with where each part came from.
// The feature extractor ranks the valid candidates by score and picks the
// frame's pose among them, through the windowed optimizer.
//
// A pose candidate's snapshot is 577 bytes: the pose (278), the validity,
// the scores and costs, the scoring record, the depth distance, five flags,
// the head candidate, then the limb summaries in the order left arm, left
// leg, right arm, right leg (35 bytes each). The debug text is not saved.

#include <string>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/CandidateSource.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseScoring.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/Utilities/Array.h"

class IOStreamWrapper;

class PartialPoseInfo {
public:
    bool initialised = false;
    // Torso, head, shoulders and hips; no limbs.
    Pose pose;
    // The torso candidate came from a tracker (source 0 or 6); it is a
    // turned copy (source 12).
    bool torsoTracked = false;
    bool torsoFlipped = false;
    TorsoCandidate torso;
    // The head candidate came from the head tracker.
    bool headTracked = false;
    HeadCandidate head;
    // By Side: the arm list of this partial pose may include the hypothesis
    // that the arm is missing.
    bool absentArmAllowed[2] = {true, true};
};

// Where one side's arm or leg of a pose candidate came from, copied from
// its limb candidate: each array by Side.
struct LimbSummaries {
    bool tracked[2] = {false, false};
    CandidateSource source[2] = {CANDIDATE_SOURCE_NONE, CANDIDATE_SOURCE_NONE};
    Vector3D<float> angles[2];
    float middleAngle[2] = {0, 0};
    bool straight[2] = {false, false};
    bool nearSingular[2] = {false, false};
    Vector3D<float> singularAngles[2];

    // One side from its limb candidate; a missing limb (null) is untracked,
    // source 18, zero angles, flags clear.
    void Set(Side side, const LimbCandidateInfo* limb);
    // One side's 35 bytes.
    void ReadOrWrite(IOStreamWrapper& stream, Side side);
};

class PoseCandidateInfo {
public:
    static constexpr int kSnapshotBytes = 577;

    PoseCandidateInfo() = default;
    PoseCandidateInfo(const PoseCandidateInfo&) = default;
    PoseCandidateInfo& operator=(const PoseCandidateInfo&) = default;
    ~PoseCandidateInfo() = default;

    Pose pose;
    // Passed validation; only valid candidates are scored.
    bool valid = false;
    // Ranking log-likelihood: depth log + model log, plus the transition log
    // when the extractor adds it.
    float score = 0;
    // The image likelihood (mean segment-fit penalty m), then replaced by
    // -m^2 / (2 sigma^2).
    float modelLog = 0;
    // Carried and saved, never set.
    float reserved = 0;
    // -depthCost / 1024.
    float depthLog = 0;
    // The mean squared body distance of the point samples, capped at 524288,
    // x 1024 / (2 sigma^2), rounded half away from zero.
    int32_t depthCost = 0;
    float dataLog = 0;
    // -transitionCost / 1024, bounded by the scoring's upper bound.
    float transitionLog = 0;
    // Against the previous frame's pose; 0 without one.
    int32_t transitionCost = 0;
    PoseScoring::Info scoringRecord;
    // The point samples' mean squared distance.
    float depthDistance = 0;
    bool torsoTracked = false;
    bool headTracked = false;
    bool torsoFlipped = false;
    bool crossedLegs = false;
    bool oneLegRaised = false;
    HeadCandidate head;
    LimbSummaries arms;
    LimbSummaries legs;
    // The crossed-legs test's reasons.
    std::string debugText;

    // Saves, or restores all 577 bytes or nothing; a restore recomputes the
    // pose's segments and twins and empties the text.
    void ReadOrWrite(IOStreamWrapper& stream);
    // The development text: what was tracked, the flags, the confidences
    // and the scores (or that the candidate was not scored).
    std::string GetInfo() const;
};

// The candidate arrays of one user's feature extractor, reserved once so an
// ordinary frame allocates nothing for candidates; a full array grows by
// about a third.
struct PoseCandidateArrays {
    static constexpr int kPartCapacity = 32;
    static constexpr int kPoseAndLimbCapacity = 100;

    PoseCandidateArrays();

    Array<TorsoCandidate> torsos;
    Array<HeadCandidate> heads;
    Array<HandCandidate> hands;
    Array<FootCandidate> feet;
    // By Side.
    Array<ArmCandidateInfo> arms[2];
    Array<LegCandidateInfo> legs[2];
    Array<PoseCandidateInfo> poses;
    // The valid pose candidates, sorted by score.
    Array<PoseCandidateInfo*> ranked;
};

