// Limb configurations that are impossible or easily confused.

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"

// Not built yet: placeholders that keep the stage sequence linking.

bool FeatureExtractor::LowerLimbsAreOverlapping(Segment3D<float>*, float) const { return false; }
bool FeatureExtractor::LowerLimbsAreOverlapping_FP(Segment3DFP*, int) const { return false; }
bool FeatureExtractor::LowerArmsAreOverlapping(const Pose&) const { return false; }
bool FeatureExtractor::LowerArmsAreOverlapping_FP(const Pose&) const { return false; }
bool FeatureExtractor::LowerLegsAreOverlapping(const Pose&) const { return false; }
bool FeatureExtractor::LowerLegsAreOverlapping_FP(const Pose&) const { return false; }
bool FeatureExtractor::FeetAreOverlapping(const Pose&) const { return false; }
bool FeatureExtractor::FeetAreOverlapping_FP(const Pose&) const { return false; }
bool FeatureExtractor::OneLegRaised(const Pose&, Side&) const { return false; }
bool FeatureExtractor::OneLegRaised_double(const Pose&, Side&) const { return false; }
bool FeatureExtractor::UpperLegsAreCrossed(const BodyParameters&, const Frame3DFP&, const Vector3D<int>*,
                                           const Vector3D<int>*, const Vector3D<int>*, const Vector3D<int>*,
                                           std::string&) const {
    return false;
}
bool FeatureExtractor::UpperLegsAreCrossed(const Pose&, std::string&) const { return false; }
bool FeatureExtractor::UpperLegsAreCrossed(const PartialPoseInfo&, const LegCandidateInfo**, std::string&) const {
    return false;
}
bool FeatureExtractor::UpperLegsAreCrossed_double(const BodyParameters&, const Frame3D<float>&,
                                                  const Vector3D<float>*, const Vector3D<float>*,
                                                  const Vector3D<float>*, const Vector3D<float>*,
                                                  std::string&) const {
    return false;
}
bool FeatureExtractor::UpperLegsAreCrossed_double(const Pose&, std::string&) const { return false; }
bool FeatureExtractor::UpperLegsAreCrossed_double(const PartialPoseInfo&, const LegCandidateInfo**,
                                                  std::string&) const {
    return false;
}
