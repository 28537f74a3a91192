// The frame's pose: the valid candidates scored against the depth map and
// the previous frame, ranked, and one chosen (through the windowed
// optimizer when it is on); then the choice handed to the trackers and the
// motion history.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "OSLayer/XnLog.h"

namespace {

// Upper cap on the mean squared distance that DepthCost uses: 524288 × 1024 is 536870912. With the
// default divisor 5000 the largest cost is 107374, a depth log of about -104.9.
constexpr int kMaxDepthDistanceSquared = 524288;
// The divisor of the default deviation, 50 mm.
constexpr int kDefaultDepthCostDivisor = 5000;

// Set once per process by the first DepthCostDivisor call; later changes to the scoring's
// deviation do not reach it.
int g_depthCostDivisor = 0;
std::once_flag g_depthCostDivisorOnce;

// The head centre above a torso frame's origin.
Vector3D<float> HeadAboveTorso(const BodyParameters& body) {
    return Vector3D<float>(0, body.headHeight / 2 + body.neckHeight + body.torsoHeight / 2, 0);
}

bool HasLegsUncrossed(const PoseCandidateInfo& candidate) {
    return candidate.pose.legValid[L] && candidate.pose.legValid[R] && !candidate.crossedLegs;
}

}  // namespace

// Orders by descending score for std::sort; candidates with equal scores end up in no set order.
bool FeatureExtractor::PoseScoreComparison(const PoseCandidateInfo* first, const PoseCandidateInfo* second) {
    return first->score > second->score;
}

// The divisor is 2σ², so σ 50 gives 5000, the same as the default. A σ under about 0.71, a NaN
// (both comparisons fail) or a result too large for int falls back to the default with a warning.
int FeatureExtractor::ComputeDepthCostDivisor(float depthSampleStdDev) {
    const float divisor = 2.0f * depthSampleStdDev * depthSampleStdDev;
    if (divisor >= 1.0f && divisor < 2147483648.0f) {
        return static_cast<int>(divisor);
    }
    xnLogWarning(XN_LOG_MASK_ALL,
                 "FeatureExtractor: DepthSampleAvgDistanceStdDev %g gives no usable depth-cost divisor; %d (50 mm) "
                 "is used",
                 static_cast<double>(depthSampleStdDev), kDefaultDepthCostDivisor);
    return kDefaultDepthCostDivisor;
}

int FeatureExtractor::DepthCostDivisor(const PoseScoring& scoring) {
    // The first call computes the value; every later call returns it, whatever scoring object it
    // is given.
    std::call_once(g_depthCostDivisorOnce,
                   [&scoring] { g_depthCostDivisor = ComputeDepthCostDivisor(scoring.depthSampleAvgDistanceStdDev); });
    return g_depthCostDivisor;
}

int32_t FeatureExtractor::DepthCost(int meanSquaredDistance, int divisor) {
    // Distances above the cap are clamped, while negative values pass through unclamped.
    const int64_t scaled = static_cast<int64_t>(std::min(meanSquaredDistance, kMaxDepthDistanceSquared)) * 1024;
    // Rounds |scaled| / divisor to the nearest integer, halves away from zero, then restores the
    // sign. Distance 100 with divisor 5000 gives scaled 102400, and (204800 + 5000) / 10000 = 20,
    // which is 20.48 rounded.
    const int64_t magnitude = (2 * (scaled < 0 ? -scaled : scaled) + divisor) / (2 * static_cast<int64_t>(divisor));
    return static_cast<int32_t>(scaled < 0 ? -magnitude : magnitude);
}

// Two passes over the valid candidates. The first gets the raw image likelihood, the clamped depth
// cost and the transition cost; the second turns them into log terms and the score.
void FeatureExtractor::ScorePoseCandidates() {
    Array<PoseCandidateInfo>& poses = m_candidates.poses;
    // A driver without a dilated level gives the image term nothing to read.
    static const DepthMapContainer kNoLevel;
    const Resolution dilatedRes = m_containers.dilatedRes;
    const DepthMapContainer& dilated = IsValidResolution(dilatedRes) ? m_containers[dilatedRes] : kNoLevel;
    int divisor = 0;
    for (int i = 0; i < poses.Size(); ++i) {
        PoseCandidateInfo& candidate = poses[i];
        if (!candidate.valid) {
            continue;
        }
        if (divisor == 0) {
            divisor = DepthCostDivisor(m_poseScoring);
        }
        // Both the float and fixed-point structures are built before the two scoring calls below
        // use the pose.
        candidate.pose.ComputeAccelerationStructures();
        candidate.pose.ComputeAccelerationStructures_FP();
        candidate.modelLog =
            static_cast<float>(m_poseScoring.ImageLikelihood(dilated, candidate.pose, candidate.scoringRecord));
        const int distance =
            m_poseScoring.GetDistanceSquared_IntFP(candidate.pose, m_pointSamplesFP, candidate.scoringRecord);
        candidate.depthCost = DepthCost(distance, divisor);
        candidate.transitionCost =
            m_havePreviousPose ? m_poseScoring.ComputePoseTransitionScore(m_previousPose, candidate.pose, false,
                                                                         candidate.scoringRecord)
                               : 0;
    }
    const float modelSigma = m_poseScoring.modelSampleAvgDistanceStdDev;
    for (int i = 0; i < poses.Size(); ++i) {
        PoseCandidateInfo& candidate = poses[i];
        if (!candidate.valid) {
            continue;
        }
        // Negates the cost and brings it back to distance/divisor units: a cost of 20480 gives
        // -20.
        candidate.depthLog = -static_cast<float>(candidate.depthCost) / 1024.0f;
        candidate.transitionLog = std::min(-static_cast<float>(candidate.transitionCost) / 1024.0f,
                                           m_poseScoring.poseTransitionMinProbability);
        // The raw likelihood becomes a Gaussian log term. Raw 30 with sigma 15 gives 900 / 450 =
        // 2, so modelLog is -2; with depthLog -20, dataLog and the base score are -22.
        const float model = candidate.modelLog * candidate.modelLog / (2.0f * modelSigma * modelSigma);
        candidate.modelLog = -model;
        candidate.dataLog = candidate.depthLog - model;
        candidate.score = candidate.dataLog;
        if (usePoseSimilarityScore) {
            candidate.score += candidate.transitionLog;
        }
    }
}

// Samples come first because ScorePoseCandidates measures each pose against m_pointSamplesFP.
// ranked then holds pointers into the candidate list, which hold only while that list is
// unchanged.
void FeatureExtractor::SelectBestPose() {
    m_bestPose = nullptr;
    GeneratePointSamples();
    ScorePoseCandidates();

    Array<PoseCandidateInfo>& poses = m_candidates.poses;
    Array<PoseCandidateInfo*>& ranked = m_candidates.ranked;
    ranked.Clear();
    for (int i = 0; i < poses.Size(); ++i) {
        if (poses[i].valid) {
            ranked.Push(&poses[i]);
        }
    }
    std::sort(ranked.Data(), ranked.Data() + ranked.Size(), PoseScoreComparison);

    if (!useWindowedPoseOptimizer) {
        // Without the optimizer the highest score wins; with no valid candidate there is no best
        // pose.
        m_bestPose = ranked.Size() > 0 ? ranked[0] : nullptr;
    } else {
        m_bestPose = SelectWithOptimizer();
    }
    if (m_bestPose == nullptr) {
        return;
    }
    // A head kept by the tracker's fallback sits where the torso puts it.
    HeadCandidate& head = m_bestPose->head;
    // For head state 1, pose.head moves to the torso-derived centre. The candidate's head position
    // is set back by headSurfaceOffset, the same offset InitializePartialPose added.
    if (head.state == 1) {
        const Vector3D<float> point = m_bestPose->pose.torso.FrameToWorld(HeadAboveTorso(m_bodyParameters));
        m_bestPose->pose.head = point;
        head.position = Vector3D<float>(point.x, point.y, point.z - m_bodyParameters.headSurfaceOffset);
    }
}

// Feeds the top MaxPosesPerFrame ranked candidates to the optimizer in rank order. Index i of
// m_optimizerCandidates is therefore the optimizer's pose i, so the pathScores lookups below line
// up.
PoseCandidateInfo* FeatureExtractor::SelectWithOptimizer() {
    WindowedPoseOptimizer& optimizer = m_windowedPoseOptimizer;
    const Array<PoseCandidateInfo*>& ranked = m_candidates.ranked;
    optimizer.AdvanceFrame();
    m_optimizerCandidates.Clear();
    m_optimizerCandidates.EnsureCapacity(optimizer.MaxPosesPerFrame());

    int localBest = -1;
    float localBestScore = 0;
    for (int i = 0; i < optimizer.MaxPosesPerFrame() && i < ranked.Size(); ++i) {
        PoseCandidateInfo* candidate = ranked[i];
        optimizer.AddPose(candidate->pose, candidate->score);
        m_optimizerCandidates.Push(candidate);
        // The local best uses dataLog + transitionLog, not the score, so it can differ from
        // ranked[0] when usePoseSimilarityScore is off.
        const float single = candidate->dataLog + candidate->transitionLog;
        if (localBest < 0 || single > localBestScore) {
            localBest = i;
            localBestScore = single;
        }
    }

    float pathScore = 0;
    // A negative index leaves no best pose, yet StoreSelection still records it.
    int chosen = optimizer.ComputeOptimalTrajectory(pathScore);
    m_lastOptimalIndex = chosen;
    PoseCandidateInfo* best = nullptr;
    if (chosen >= 0) {
        const std::vector<float>& paths = optimizer.Current().pathScores;
        // A chosen candidate with a turned-around torso is kept exactly as the optimizer chose it.
        if (!m_optimizerCandidates[chosen]->torsoFlipped) {
            // This frame's own best is taken unless the path beats it by
            // more than the jump penalty.
            if (localBest >= 0 && localBest != chosen &&
                temporalJumpPenaltyFactorLog + paths[localBest] > pathScore) {
                // For example, with pathScore -10, paths[localBest] -12 and a penalty term of 3:
                // -9 > -10, so the local best is taken.
                chosen = localBest;
            }
            const PoseCandidateInfo& candidate = *m_optimizerCandidates[chosen];
            // Hysteresis applies to crossed legs, except when the disable flag is set and one leg
            // is raised.
            const bool hysteresis = candidate.crossedLegs &&
                                    !(disableCrossedLegsHysteresisWhenLegRaised && candidate.oneLegRaised);
            if (hysteresis) {
                // Crossed legs stay unless an uncrossed two-legged
                // alternative comes close enough to the best path.
                int uncrossed = -1;
                for (int i = 0; i < m_optimizerCandidates.Size(); ++i) {
                    const PoseCandidateInfo& other = *m_optimizerCandidates[i];
                    if (HasLegsUncrossed(other) && (uncrossed < 0 || paths[i] > paths[uncrossed])) {
                        uncrossed = i;
                    }
                }
                // For example, with threshold 2, an uncrossed path of -11.5 and pathScore -10:
                // -9.5 > -10, so the uncrossed pose replaces the crossed one.
                if (uncrossed >= 0 && legUncrossingScoreThresholdLog + paths[uncrossed] > pathScore) {
                    chosen = uncrossed;
                }
            }
        }
        best = m_optimizerCandidates[chosen];
    }
    optimizer.StoreSelection(chosen, localBest);
    return best;
}

// Facing is updated first, then the trackers swap for handed-over limbs, then each side's tracker
// is updated or reset, and last the motion model is reset and updated. With no best pose, facing
// returns to FACING, every limb tracker is reset and the motion model is left as it was.
void FeatureExtractor::UpdatePoseState(SensorTime timestamp) {
    PoseCandidateInfo* best = m_bestPose;
    if (best != nullptr) {
        m_poseTrackerState.UpdateFacingState(best->pose);
        if (best->arms.source[L] == CANDIDATE_SOURCE_HANDED_OVER ||
            best->arms.source[R] == CANDIDATE_SOURCE_HANDED_OVER) {
            m_armTracker.SwapArms();
        }
        if (best->legs.source[L] == CANDIDATE_SOURCE_HANDED_OVER ||
            best->legs.source[R] == CANDIDATE_SOURCE_HANDED_OVER) {
            m_legTracker.SwapLegs();
        }
    } else {
        m_poseTrackerState.facingDirection = PoseTrackerState::FACING;
    }

    const DepthMapContainer& level = m_containers[bodySegmentationRes];
    for (Side side : {L, R}) {
        // Arms are reset when missing, get a final update when tracked or handed over, and
        // otherwise are reset but seeded from this pose at the segmentation level.
        if (best == nullptr || !best->pose.armValid[side]) {
            m_armTracker.ResetState(side);
        } else if (best->arms.tracked[side] || best->arms.source[side] == CANDIDATE_SOURCE_HANDED_OVER) {
            m_armTracker.UpdateFinalState(level, m_userInfo, side, best->pose, timestamp);
        } else {
            m_armTracker.ResetState(level, m_userInfo, side, best->pose);
        }
    }
    for (Side side : {L, R}) {
        if (best != nullptr && best->pose.legValid[side]) {
            const bool fromTracker =
                best->legs.tracked[side] || best->legs.source[side] == CANDIDATE_SOURCE_HANDED_OVER;
            // The last argument is true for a leg that came neither from the tracker nor from a
            // handover.
            m_legTracker.UpdateFinalState(level, m_userInfo, m_bodySegmentation, side, best->pose, timestamp,
                                          !fromTracker);
        } else {
            m_legTracker.ResetState(m_userInfo, side);
        }
    }

    if (best == nullptr) {
        return;
    }
    // Resets run before Update, so a part that is far from its prediction, untracked, or (for the
    // head) not in state 2 starts afresh from this pose.
    if (!m_motionModel.torso.IsCloseToCurrentPrediction(best->pose.torso)) {
        m_motionModel.torso.Reset();
    }
    for (Side side : {L, R}) {
        if (!best->arms.tracked[side]) {
            m_motionModel.ResetArm(side);
        }
        if (!best->legs.tracked[side]) {
            m_motionModel.ResetLeg(side);
        }
    }
    if (best->head.state != 2) {
        m_motionModel.head.Reset();
    }
    m_motionModel.Update(best->pose, timestamp);
}

// Succeeds only when a point at 1.15 times the head offset above the torso is in front of the
// sensor and projects above the image top. The rightmost user-labelled column of row 2, within the
// user's clipped box, then becomes a tracked head. This overwrites m_trackedHead and
// m_trackedHeadValid, which BuildPartialPoses reads.
bool FeatureExtractor::IsNearImageEdge(Vector3D<float>& head, const PoseCandidateInfo& candidate) {
    const Resolution level = m_containers.labelLevel;
    if (!HasDepthLevels({level}) || m_containers[level].labelMap == nullptr) {
        return false;
    }
    const DepthMapContainer& container = m_containers[level];
    const Frame3D<float>& torso = candidate.pose.torso;
    const Vector3D<float> top = torso.FrameToWorld(HeadAboveTorso(m_bodyParameters) * 1.15f);
    if (top.z <= 0 || container.converter->ProjectivePt(top).y >= 0) {
        return false;
    }
    const xn::SceneMetaData& labels = *container.labelMap;
    constexpr int kRow = 2;
    const Box2D<int>& box = m_userInfo.boundsPix[level];
    const int first = std::max(box.min.x, 0);
    const int last = std::min(box.max.x, static_cast<int>(labels.XRes()) - 1);
    // Row 2 must exist in the label map; an empty column range scans nothing and returns false
    // below.
    if (static_cast<int>(labels.YRes()) <= kRow) {
        return false;
    }
    int column = -1;
    // Later matches overwrite earlier ones, so column ends as the rightmost labelled pixel.
    for (int x = first; x <= last; ++x) {
        if (labels(x, kRow) == m_userInfo.userId) {
            column = x;
        }
    }
    if (column < 0) {
        return false;
    }
    // The head centre at the torso's depth below the last labelled pixel
    // of the row, the surface in front of it.
    const Vector3D<float> pixelPoint =
        container.converter->WorldPt(Vector3D<float>(static_cast<float>(column), kRow, torso.m_origin.z));
    m_trackedHead = HeadCandidate();
    m_trackedHead.source = CANDIDATE_SOURCE_TRACKER;
    m_trackedHead.state = 0;
    m_trackedHead.score = 0.04f;
    m_trackedHead.position =
        Vector3D<float>(pixelPoint.x, pixelPoint.y, pixelPoint.z - m_bodyParameters.headSurfaceOffset);
    m_trackedHeadValid = true;
    head = m_trackedHead.position;
    return true;
}
