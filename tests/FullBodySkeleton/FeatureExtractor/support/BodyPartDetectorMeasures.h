#pragma once

// The body-part detector on a person in a frame, driven as the feature
// extractor drives it on the medial axis' extreme points, and what it
// accepts counted against the renderer's true head and hands:
// - heads: accepted heads whose centre lies near the true head, and the
//   frames that have one, among all frames and among the frames whose
//   extreme points offer a point near the true head;
// - hands: accepted hands near a true hand; per true hand offered (an
//   extreme point near it) whether it was accepted, and whether with a
//   known direction close to its forearm's; the same for the hands a scene
//   names as held away from the body.

#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPartDetector.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/ExtremePointInfo.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/Utilities/Array.h"
#include "SkeletonFrameSession.h"

namespace skeleton_test_kit {

struct BodyPartDetectorCounts {
    int frames = 0;
    // Frames with an accepted head near the true head.
    int headFrames = 0;
    // Frames with an extreme point near the true head, and those of them
    // with an accepted head near it.
    int headOffered = 0;
    int headOfferedFound = 0;
    // Accepted heads, and those near the true head.
    int heads = 0;
    int headsNearTruth = 0;
    // Accepted hands, and those near a true hand.
    int hands = 0;
    int handsNearTruth = 0;
    // True hands (per frame) with an extreme point near them, those with an
    // accepted hand near them and those of them aimed along the forearm.
    int handsOffered = 0;
    int handsOfferedFound = 0;
    int handsOfferedAimed = 0;
    // The scene's named hands (per frame), and those accepted and aimed.
    int targetHands = 0;
    int targetHandsAimed = 0;

    void Add(const BodyPartDetectorCounts& o);
    // Shares in [0, 1]; 1 when nothing was counted.
    static double Share(int part, int whole) { return whole > 0 ? static_cast<double>(part) / whole : 1.0; }
};

struct BodyPartDetectorTolerances {
    float headMm = 150.0f;     // accepted head centre to the true head joint
    float handMm = 150.0f;     // accepted hand to the true hand joint
    float offeredMm = 200.0f;  // extreme point to the true head or hand
    float aimDegrees = 30.0f;  // hand direction to the true elbow-to-hand
};

// Runs the detector at the level on the points as the feature extractor
// does: records sized to the points, the detector prepared, each point run,
// then over the valid records the head check (skipping those whose ellipse
// centre lies below the user's centre of mass), the hand check and the foot
// check.
void RunBodyPartDetector(const FrameSession& session, BodyPartDetector& detector, const UserInfo& user,
                         Resolution level, const Array<ExtremePointInfo>& points,
                         std::vector<BodyPartDetector::DetectorInfo>& records);

// Counts the records of one frame against the person's truth; `targetHands`
// (by Side) names the hands held away from the body, may be null.
void CountBodyParts(const FrameSession& session, int person, const Array<ExtremePointInfo>& points,
                    const std::vector<BodyPartDetector::DetectorInfo>& records, const bool* targetHands,
                    const BodyPartDetectorTolerances& tolerances, BodyPartDetectorCounts& counts);

}  // namespace skeleton_test_kit
