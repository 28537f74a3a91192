#pragma once

// The scoring tests' candidates for a frame: the true pose's decoys that
// pose scoring must rank below it, and the person's point samples. Used by
// the pose model's on-scene tests and the evaluation command's skeleton
// mode, so both report the same ranks.

#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "QuorLibrary/Utilities/Array.h"
#include "QuorLibrary/Math/Vector3D.h"

namespace skeleton_test_kit {

class FrameSession;

enum ScoringDecoyKind : int {
    kHandAcross = 0,      // the right hand 100 mm across the lower arm, away from the body
    kElbowAcross,         // the left elbow the same
    kArmsSwapped,
    kTorsoSideways,       // the torso with head and limbs 100 mm along world x
    kKneeWrongWay,        // the left knee mirrored about the hip-foot line
    kTorsoAloneSideways,  // the torso frame, shoulders and hips 100 mm along world x, limbs kept
    kShinForward,         // the left shin mirrored about the thigh: the foot moves
    kScoringDecoyKinds,
};

// "hand_across", "elbow_across", "arms_swapped", "torso_sideways",
// "knee_wrong_way", "torso_alone_sideways", "shin_forward".
const char* ScoringDecoyName(int kind);

struct ScoringDecoy {
    int kind;
    Pose pose;
};

// A decoy that moves no joint by this much (a straight knee bent the other
// way) is left out of the frame.
constexpr float kScoringDecoyMinimumMove = 40.0f;

// The knee is flipped only when it bends by this much (degrees): a
// straighter knee has no wrong way that differs from the truth by more
// than the leg's thickness.
constexpr float kScoringDecoyMinimumKneeBend = 10.0f;

// The decoys of the true pose in kind order, each only when it moves a
// joint or the torso by kScoringDecoyMinimumMove or more (the flipped knee
// also needs kScoringDecoyMinimumKneeBend).
std::vector<ScoringDecoy> ScoringDecoys(const Pose& truth, const BodyParameters& body);

// The person's pixels with depth at the label level, as integer world
// points (the feature extractor's point samples stand-in).
Array<Vector3D<int>> PersonPointSamples(const FrameSession& session, int person);

}  // namespace skeleton_test_kit
