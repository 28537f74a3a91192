// Whole-pose candidates: built, validated, scored and one selected.

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"

// Not built yet: placeholders that keep the stage sequence linking.

void FeatureExtractor::BuildPoseCandidates(SensorTime) {}
void FeatureExtractor::SelectBestPose() {}
bool FeatureExtractor::PoseScoreComparison(const PoseCandidateInfo* first, const PoseCandidateInfo* second) {
    return first->score > second->score;
}
bool FeatureExtractor::ValidatePose(PoseCandidateInfo&, const ArmCandidateInfo**, const LegCandidateInfo**) {
    return false;
}
void FeatureExtractor::UpdatePoseState(SensorTime) {}
bool FeatureExtractor::IsNearImageEdge(Vector3D<float>&, const PoseCandidateInfo&) { return false; }
