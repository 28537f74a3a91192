// Per partial pose, the arm and leg hypotheses of each side.

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"

// Not built yet: placeholders that keep the stage sequence linking.

void FeatureExtractor::GetArmCandidatesForPartialPose(const PartialPoseInfo&, Array<ArmCandidateInfo>* arms) {
    arms[0].Clear();
    arms[1].Clear();
}
void FeatureExtractor::GetLegCandidatesForPartialPose(const PartialPoseInfo&, Array<LegCandidateInfo>* legs) {
    legs[0].Clear();
    legs[1].Clear();
}
void FeatureExtractor::GetArmCandidate(const Pose&, const HandCandidate&, bool, Side, ArmCandidateInfo&) {}
void FeatureExtractor::GetLegCandidate(const Pose&, const FootCandidate&, bool, Side, LegCandidateInfo&) {}
void FeatureExtractor::CompareDetectedHandToTrackedCandidate(const HandCandidate&, const ArmCandidateInfo&, bool& same,
                                                             bool& sameFlipped) const {
    same = sameFlipped = false;
}
bool FeatureExtractor::ValidateArmCandidate(ArmCandidateInfo&, bool) { return false; }
bool FeatureExtractor::ValidateLegCandidate(const Pose&, LegCandidateInfo&, bool) { return false; }
bool FeatureExtractor::CheckHipFootConnectivity(LegCandidateInfo&) { return true; }
