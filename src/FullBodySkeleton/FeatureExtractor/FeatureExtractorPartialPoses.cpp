// Torso and head candidates paired into partial poses.

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"

// Not built yet: placeholders that keep the stage sequence linking.

void FeatureExtractor::BuildPartialPoses() {}
void FeatureExtractor::InitializePartialPose(PartialPoseInfo&, const TorsoCandidate&, const HeadCandidate&, bool) {}
void FeatureExtractor::ValidatePartialPose(PartialPoseInfo&) {}
