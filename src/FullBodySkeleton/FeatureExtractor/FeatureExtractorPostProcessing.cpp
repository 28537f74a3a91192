// The selected pose into the output pose, the smoothed pose and the fixed skeleton.

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"

// Not built yet: placeholders that keep the stage sequence linking.

void FeatureExtractor::PosePostProcessing(SensorTime) {}
void FeatureExtractor::RunPoseValidator(const PoseWithOrientations&, int) {}
void FeatureExtractor::ConfidencePostProcessing(PoseWithOrientations&) {}
void FeatureExtractor::SetOutputConfidence(float) {}
void FeatureExtractor::UpdateFixedSkeleton(const PoseWithOrientations&, bool) {}
void FeatureExtractor::CopyUpperLimbOrientations(const PoseWithOrientations&, Side) {}
void FeatureExtractor::CopyLowerLimbOrientations(const PoseWithOrientations&, Side) {}
bool FeatureExtractor::IsJumping(const PoseWithOrientations&) const { return false; }
void FeatureExtractor::SetArmConfidence(Side, const float&) {}
void FeatureExtractor::SetLegConfidence(Side, const float&) {}
int FeatureExtractor::GetFacingSide(PoseTrackerState::FacingDirection) { return -1; }
