// The best-fit torso: the calibrated torso model fitted to the frame by ICP
// from the previous pose, guided by the chosen head and the tracked elbows;
// and the frame's torso candidates with their turned copies.

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/Globals.h"
#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "QuorLibrary/Math/FixedPoint.h"
#include "QuorLibrary/Math/MatrixVectorFunctions.h"

namespace {

// A hand this near the torso surface (mm) may be taken for the torso.
constexpr float kHandNearTorsoMm = 120.0f;
// A third axis this far towards the sensor, or a second axis this far
// downwards, marks a turned torso: cos(135 degrees).
constexpr float kTurnedAxisLimit = -0.70710677f;
// Score of the previous torso when it is kept beside a fitted torso that strays from the motion
// prediction.
constexpr float kKeptTorsoScore = 0.5f;
// Score of a copy turned 180 degrees about Y.
constexpr float kBackFacingCopyScore = 0.5f;
// Score of a copy turned 180 degrees about Z.
constexpr float kUpsideDownCopyScore = 0.75f;
// The sampled torso candidates' source, which no repair turns.
constexpr CandidateSource kSampledTorsoSource = static_cast<CandidateSource>(15);

// Builds the candidate from the frame alone, then overrides its source and score, so every
// candidate made here carries the caller's source and score.
TorsoCandidate MakeTorsoCandidate(const Frame3D<float>& frame, CandidateSource source, float score) {
    TorsoCandidate candidate(frame);
    candidate.source = source;
    candidate.score = score;
    return candidate;
}

// Converts to integers with zero fractional bits, giving the whole-millimetre points that the
// torso fitter's constraints take.
Vector3D<int> WholeMillimetres(const Vector3D<float>& p) {
    Vector3D<int> out;
    Vector3DDoubleToVector3DFP(p, out, 0);
    return out;
}

}  // namespace

// Fits the calibrated torso for this frame. It does nothing when both torso-candidate switches are
// off. It starts from the previous pose's torso, else the linear-blend output, else the detector's
// centre. It sets the head and elbow constraints, runs the staggered or plain ICP, and hands a
// successful fit to SetFittedTorso. When only sampled candidates are wanted, it stops after the
// constraints are set.
void FeatureExtractor::ComputeBestFitTorso(int frameId, SensorTime timestamp, int index) {
    if (!addSampledTorsoCandidates && !addTorsoCandidateFromFitting) {
        return;
    }
    // Start frame in order of preference; with no previous torso, no linear-blend pass, no tracked
    // head and no head candidates, there is nothing to fit from.
    Frame3D<float> start;
    if (m_havePreviousPose && m_previousPose.torsoValid) {
        start = m_previousPose.torso;
    } else if (m_lbsPass) {
        start = m_lbsOutput.pose.pose.torso;
    } else if (m_trackedHeadValid || m_candidates.heads.Size() > 0) {
        // Axis-aligned orientation at the detected torso centre, used only when some head evidence
        // exists.
        start = Frame3D<float>(m_torsoDetector.torsoCenter, Matrix3X3<float>::Identity());
    } else {
        return;
    }

    Vector3D<float> head;
    const int headChoice = ChooseBestHead(start, head);
    // Kept as the configuration's value until the next frame's choice.
    staggeredICP = headChoice != -1;
    // Without a chosen head the head point is zeroed, so Preprocess and the sample builders
    // receive the origin rather than a leftover value.
    if (headChoice == -1) {
        head = Vector3D<float>();
    }
    DebugTrace() << "head at " << head << std::endl;

    const DistanceFromEdges& edges = m_sharedData.m_distanceFromEdges;
    const Vector3D<float>& torsoCentre = m_torsoDetector.torsoCenter;
    if (!m_torsoFitting.Preprocess(m_containers, handFilterRes, m_userInfo, torsoCentre, head, start, edges)) {
        return;
    }
    const float quality = EstimateICPDataQuality();

    m_torsoFitting.ResetConstraints();
    // Only choice 1 pins the fit to the head.
    if (headChoice == 1) {
        const Vector3D<int> headFP = WholeMillimetres(head);
        m_torsoFitting.AddHeadConstraint(headFP);
        DebugTrace() << "Using head constraint at " << headFP << std::endl;
    }
    // An elbow constraint is added only for an arm that is tracked with its elbow constraint
    // active. The allowed distance runs from the shorter to the longer of the measured
    // shoulder-elbow distance and the calibrated upper-arm length, each rounded to the nearest
    // millimetre. For example, length 290 and distance 301.6 give the range 290 to 302.
    for (const Side side : {L, R}) {
        const ArmTracker::ArmInfo& arm = m_armTracker.arms[side];
        if (arm.state.trackingState != ArmTracker::State::TRACKED || !arm.state.elbowConstraintActive) {
            continue;
        }
        const float d = (arm.elbow - arm.shoulder).Magnitude();
        const float length = m_bodyParameters.upperArmLength;
        const Vector3D<int> elbow = WholeMillimetres(arm.elbow);
        m_torsoFitting.AddElbowConstraint(side, elbow, static_cast<int>(std::floor(std::min(length, d) + 0.5f)),
                                          static_cast<int>(std::floor(std::max(length, d) + 0.5f)));
        DebugTrace() << "Using " << ToString(side) << " elbow constraint at " << elbow << std::endl;
    }
    if (!addTorsoCandidateFromFitting) {
        return;
    }

    // Intermediate ICP states are recorded only when their samples are requested.
    TorsoFitting::ICPDebugInfo* debug = addICPIntermediateTorsoSamples ? &m_icpDebugInfo : nullptr;
    const Array2D<bool>& mask = m_torsoDetector.detectedTorsoMask;
    const Box2D<int>& maskBox = m_torsoDetector.detectedTorsoBox;
    // The fitter's own sample sets: Preprocess2 computes the depth-map
    // normals only over their pixels.
    Array<TorsoFitting::DepthMapSampleFP>& step1 = m_torsoFitting.bendSamples;
    bool fitted;
    // Staggered path: it builds the bend and twist samples, computes normals over them, then runs
    // three ICP steps over the bend, twist and third sample sets.
    if (staggeredICP) {
        PrecomputeDepthSamplesForStaggered(index, timestamp, start, head);
        m_torsoFitting.Preprocess2(m_containers, m_userInfo, edges);
        fitted = m_torsoFitting.ComputeFitByStaggeredICP(
            m_containers, m_userInfo, m_userInfo.com, torsoCentre, start, step1, icpTypeStep1,
            m_torsoFitting.twistSamples, icpTypeStep2, m_torsoFitting.thirdSamples, m_fittedFrame,
            m_pointCorrespondences, debug, quality, m_stateMachine, mask, maskBox, frameId, -1);
    } else {
        // When the plain samples cannot be built, this frame yields no new fit.
        if (!m_torsoFitting.PrecomputeDepthMapSamples(m_containers, m_userInfo, mask, maskBox, head, start, true,
                                                      step1)) {
            return;
        }
        // The pairs need this frame's depth-map normals over the samples:
        // without them the fit drifts towards the sensor.
        m_torsoFitting.Preprocess2(m_containers, m_userInfo, edges);
        fitted = m_torsoFitting.ComputeFitByICP(m_containers, m_userInfo, m_userInfo.com, torsoCentre, start, step1,
                                                icpTypeStep1, m_fittedFrame, m_pointCorrespondences, debug,
                                                m_stateMachine, mask, maskBox);
    }
    // Only a successful fit updates the fitted frame and candidate.
    if (fitted) {
        SetFittedTorso(m_fittedFrame, quality);
    }
}

// Orthonormalises the orientation by Gram-Schmidt before storing it, so the stored frame and
// candidate hold a rotation. The score is 1, or 0.5 when the data quality is 0, that is, when
// hands lie against the torso.
void FeatureExtractor::SetFittedTorso(Frame3D<float> fitted, float quality) {
    m_haveFittedTorso = true;
    ApplyGramSchmidt(fitted.m_orientation);
    m_fittedFrame = fitted;
    m_fittedTorso = MakeTorsoCandidate(fitted, CANDIDATE_SOURCE_TORSO_FITTING, 1.0f);
    DebugTrace() << "ICP Result:\n" << fitted << std::endl;
    if (quality == 0.0f) {
        m_fittedTorso.score = 0.5f;
    }
}

void FeatureExtractor::PrecomputeDepthSamplesForStaggered(int, SensorTime timestamp, Frame3D<float>& start,
                                                          Vector3D<float>& head) {
    // The flags start false; HadLimbsInPreviousFrame can only raise them.
    bool leftArm = false, rightArm = false, leftLeg = false, rightLeg = false;
    HadLimbsInPreviousFrame(leftArm, rightArm, leftLeg, rightLeg);
    TorsoFitting& fitting = m_torsoFitting;
    const TorsoFittingSettings& settings = fitting.Settings();
    const Array2D<bool>& mask = m_torsoDetector.detectedTorsoMask;
    const Box2D<int>& maskBox = m_torsoDetector.detectedTorsoBox;
    // With the head out of frame or lost, one call fills both the twist and bend samples without a
    // head; otherwise bend and twist are built separately, each with its own downscale.
    if (m_stateMachine.headOutOfFrame || m_stateMachine.headLostOutOfFrame || m_stateMachine.headLost) {
        fitting.PrecomputeDepthMapSamplesWithoutHeadWithOutliers(
            m_containers, m_userInfo, mask, maskBox, head, start, m_sharedData.m_distanceFromEdges,
            settings.depthMapSampleDownscale, fitting.twistSamples, fitting.bendSamples, m_bodySegmentation,
            m_motionModel.torso, m_handFilter.narrowLinesMap, m_stateMachine, leftArm, rightArm, leftLeg, rightLeg,
            timestamp);
        return;
    }
    fitting.PrecomputeDepthMapSamplesForBendWithOutliers(m_containers, m_userInfo, mask, maskBox, head, start,
                                                         settings.depthMapSampleDownscale, fitting.bendSamples,
                                                         m_bodySegmentation, m_motionModel.torso, leftArm, rightArm,
                                                         leftLeg, rightLeg, timestamp);
    // The twist samples take the limb flags legs first.
    fitting.PrecomputeDepthMapSamplesForTwistWithOutliers(m_containers, m_userInfo, mask, maskBox, head, start,
                                                          settings.depthMapSampleDownscale2, fitting.twistSamples,
                                                          m_bodySegmentation, m_motionModel.torso, leftLeg, rightLeg,
                                                          leftArm, rightArm, timestamp);
}

// Leaves the flags untouched without a previous pose or best pose; otherwise it raises each flag
// whose limb is valid in the best pose and never clears one.
void FeatureExtractor::HadLimbsInPreviousFrame(bool& leftArm, bool& rightArm, bool& leftLeg, bool& rightLeg) const {
    if (!m_havePreviousPose || m_bestPose == nullptr) {
        return;
    }
    const Pose& pose = m_bestPose->pose;
    leftArm = pose.armValid[L] ? true : leftArm;
    rightArm = pose.armValid[R] ? true : rightArm;
    leftLeg = pose.legValid[L] ? true : leftLeg;
    rightLeg = pose.legValid[R] ? true : rightLeg;
}

// Rates how far ICP can trust the frame. The result is 1 without a previous pose. It is 0 when all
// hand candidates lie near the predicted torso and the previous head, when a previously valid hand
// did so, or when at most one arm was valid and no hand candidate exists. For example, two hands
// 80 mm outside the surface and 200 mm from the head, with a 250 mm head height, give 0.
float FeatureExtractor::EstimateICPDataQuality() const {
    if (!m_havePreviousPose) {
        return 1.0f;
    }
    const Frame3D<float>& predicted = m_motionModel.torso.predictedFrame;
    const ImplicitSurface& surface = m_bodyParameters.torsoModel.implicitSurface;
    const Vector3D<float>& previousHead = m_previousPose.head;
    const float headHeightSquared = m_bodyParameters.headHeight * m_bodyParameters.headHeight;

    const Array<HandCandidate>& hands = m_candidates.hands;
    bool anyAway = false;
    for (int i = 0; i < hands.Size(); ++i) {
        const Vector3D<float>& hand = hands[i].end;
        const float distance = surface.GetSignedDistance(predicted.WorldToFrame(hand));
        // A hand is away when it lies more than 120 mm outside the torso surface or more than a
        // head height from the previous head; squared lengths avoid a square root.
        if (distance > kHandNearTorsoMm || (hand - previousHead).MagnitudeSquared() > headHeightSquared) {
            anyAway = true;
        }
    }
    // With no hand candidates, this test is skipped rather than returning 0.
    if (hands.Size() > 0 && !anyAway) {
        return 0.0f;
    }

    float quality = 1.0f;
    int validArms = 0;
    for (const Side side : {L, R}) {
        if (!m_previousPose.armValid[side]) {
            continue;
        }
        ++validArms;
        const Vector3D<float>& hand = m_previousPose.hand[side];
        if (surface.GetSignedDistance(predicted.WorldToFrame(hand)) < kHandNearTorsoMm &&
            (hand - previousHead).MagnitudeSquared() < headHeightSquared) {
            quality = 0.0f;
        }
    }
    // Overrides a quality of 1 when the evidence is too thin: at most one valid arm and no hand
    // candidates.
    if (validArms <= 1 && hands.Size() == 0) {
        return 0.0f;
    }
    return quality;
}

// Runs only after a fit this frame. Both hands count only when both arms are tracked and each hand
// was seen.
void FeatureExtractor::UpdateLimbStateUsingTrackedTorso() {
    if (!m_haveFittedTorso) {
        return;
    }
    bool bothHands = true;
    for (const Side side : {L, R}) {
        const ArmTracker::ArmInfo& arm = m_armTracker.arms[side];
        bothHands = bothHands && arm.state.trackingState == ArmTracker::State::TRACKED && arm.handSeen;
    }
    m_legTracker.UpdateStateUsingTrackedTorso(m_containers, m_userInfo, m_bodySegmentation, m_fittedTorso.frame,
                                              bothHands);
}

// Fills the torso candidates in order: the fitted torso, the kept previous torso when the fit
// disagrees with the motion prediction, and the sampled ones. With none of these, it adds the
// previous torso at score 0 and the detector's candidates. Otherwise it adds the detector's
// candidates only when configured. Turned copies of everything gathered so far come last.
void FeatureExtractor::GetTorsoCandidates(SensorTime) {
    Array<TorsoCandidate>& torsos = m_candidates.torsos;
    if (m_haveFittedTorso && addTorsoCandidateFromFitting) {
        torsos.Push(m_fittedTorso);
        if (m_havePreviousPose && !m_motionModel.torso.IsCloseToCurrentPrediction(m_fittedTorso.frame)) {
            torsos.Push(MakeTorsoCandidate(m_previousPose.torso, CANDIDATE_SOURCE_KEPT_TORSO, kKeptTorsoScore));
        }
    }
    if (addSampledTorsoCandidates) {
        AddSampledTorsoCandidates(torsos);
    }
    if (torsos.Size() == 0) {
        if (m_havePreviousPose) {
            torsos.Push(MakeTorsoCandidate(m_previousPose.torso, CANDIDATE_SOURCE_KEPT_TORSO, 0.0f));
        }
        m_torsoDetector.GetTorsoCandidates(torsos);
    } else if (alwaysUseTorsoDetectorCandidate) {
        m_torsoDetector.GetTorsoCandidates(torsos);
    }
    AddRepairedTorsoCandidates();
}

// Adds turned copies of candidates that point the wrong way, except the sampled ones.
void FeatureExtractor::AddRepairedTorsoCandidates() {
    Array<TorsoCandidate>& torsos = m_candidates.torsos;
    if (backfacingTorsoFix) {
        // The count is taken before the loop, so copies pushed here are not examined again in this
        // pass.
        const int count = torsos.Size();
        for (int i = 0; i < count; ++i) {
            // Entry (2,2) is the third axis's z component: for example, -0.9 is below the limit
            // and gets a copy turned about Y at score 0.5.
            if (torsos[i].source == kSampledTorsoSource || !(torsos[i].frame.m_orientation(2, 2) < kTurnedAxisLimit)) {
                continue;
            }
            Frame3D<float> turned = torsos[i].frame;
            turned.m_orientation.Rotate180AroundY();
            torsos.Push(MakeTorsoCandidate(turned, CANDIDATE_SOURCE_TORSO_TURNED_Y, kBackFacingCopyScore));
        }
    }
    if (upsidedownTorsoFix) {
        // Counted after the back-facing pass, so a Y-turned copy can itself receive an upside-down
        // copy.
        const int count = torsos.Size();
        for (int i = 0; i < count; ++i) {
            // Entry (1,1) is the second axis's y component, which is below the limit when that
            // axis points downwards.
            if (torsos[i].source == kSampledTorsoSource || !(torsos[i].frame.m_orientation(1, 1) < kTurnedAxisLimit)) {
                continue;
            }
            Frame3D<float> turned = torsos[i].frame;
            turned.m_orientation.Rotate180AroundZ();
            torsos.Push(MakeTorsoCandidate(turned, CANDIDATE_SOURCE_TORSO_TURNED_Z, kUpsideDownCopyScore));
        }
    }
}

// Appends the stored sampled candidates in their stored order.
void FeatureExtractor::AddSampledTorsoCandidates(Array<TorsoCandidate>& candidates) const {
    for (int i = 0; i < m_sampledTorsoCandidates.Size(); ++i) {
        candidates.Push(m_sampledTorsoCandidates[i]);
    }
}

// Uses the floor normal as up while the floor is known, else +Y.
Vector3D<float> FeatureExtractor::GetWorldUpVector() const {
    return m_sharedData.m_floorKnown ? m_sharedData.m_floor.m_normal : Vector3D<float>(0, 1, 0);
}

Vector3D<int> FeatureExtractor::GetWorldUpVectorIntFP() const {
    // The shared integer up vector is never updated from the floor.
    return m_sharedData.m_floorKnown ? Vector3D<int>(1, 0, 0) : Vector3D<int>(0, 1, 0);
}

// Hint for the torso's normal: the previous torso's negated third axis, else (0, 0, -1).
Vector3D<float> FeatureExtractor::GetTorsoNormalDirectionHint() const {
    return m_havePreviousPose ? -m_previousPose.torso.m_orientation.GetColumn(2) : Vector3D<float>(0, 0, -1);
}
