// The side confidence of both legs from the tracked torso: crossed upper
// legs say nothing about the sides, otherwise the crossed-legs detector's
// image test confirms or contradicts each leg.

#include <algorithm>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"

namespace {

// The step of one frame's verdict.
constexpr double kSideConfidenceStep = 0.3;

}  // namespace

// Each call moves a leg's side confidence by one step of 0.3 from the detector's verdict and
// clamps it to 0..1. Both confidences drop to 0 when either leg is untracked or the upper legs are
// crossed. When useSideConfidence is off they keep their values.
void LegTracker::UpdateStateUsingTrackedTorso(const MultiResDepthMapContainer& containers, const UserInfo& user,
                                              const BodySegmentation& segmentation,
                                              const Frame3D<float>& torsoFrame, bool flag) {
    if (!useSideConfidence) {
        return;
    }
    if (m_legs[L].state.trackingState != State::TRACKED || m_legs[R].state.trackingState != State::TRACKED) {
        m_legs[L].state.sideConfidence = 0.0f;
        m_legs[R].state.sideConfidence = 0.0f;
        return;
    }
    Vector3D<float> hips[2];
    Vector3D<float> knees[2];
    Vector3D<float> feet[2];
    Vector3D<float> torsoHips[2];
    for (int s = L; s <= R; ++s) {
        const Side side = static_cast<Side>(s);
        const FootCandidate candidate = GetFootCandidate(side);
        hips[side] = candidate.root;
        knees[side] = candidate.middle;
        feet[side] = candidate.end;
        torsoHips[side] = TorsoHip(user.bodyParameters, torsoFrame, side);
    }
    std::string text;
    if (CrossedLegsDetector::UpperLegsAreCrossed1(user.bodyParameters, torsoFrame, torsoHips, hips, knees, feet,
                                                  text)) {
        m_legs[L].state.sideConfidence = 0.0f;
        m_legs[R].state.sideConfidence = 0.0f;
        return;
    }
    // 2 is neither verdict: a leg that Run3 leaves at 2 keeps its confidence unchanged.
    int verdicts[2] = {2, 2};
    m_crossedLegsDetector.Run3(containers, user, segmentation, torsoFrame, hips, knees, feet, flag, verdicts);
    for (int s = L; s <= R; ++s) {
        float& confidence = m_legs[s].state.sideConfidence;
        double value = confidence;
        if (verdicts[s] == 0) {
            value += kSideConfidenceStep;
        } else if (verdicts[s] == 1) {
            value -= kSideConfidenceStep;
        }
        // Clamped after the step. For example, 0.9 with verdict 0 becomes 1.2 and is stored as
        // 1.0; 0.2 with verdict 1 becomes -0.1 and is stored as 0.
        confidence = static_cast<float>(std::min(1.0, std::max(0.0, value)));
    }
}
