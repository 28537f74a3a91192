/*
 * Keeps the skeleton's legs above the floor each frame, and learns from standing legs where feet
 * rest and how long standing bones are. The learned values are faded height histograms and bone
 * sums, kept apart for each tracker, and for recent feet also per leg. Apply reads hip, knee and
 * ankle, learns from them, and corrects the left leg and then the right against it; for the
 * model-based tracker it also limits each joint's step from the last frame's shown leg. It then
 * turns the hip and knee orientations and sets the positions. Undo restores those orientations and
 * hands the frame's result on as `previous`, and it also sets m_appliedBefore, so stepping needs
 * each Apply preceded by Undo.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LegsAboveFloor.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/FixedSkeleton.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbDepthEvidence.h"
#include "QuorLibrary/Math/Quaternion.h"

namespace {

// Of a joint whose place the correction guessed.
constexpr float kCorrectedConfidence = 0.5f;
// Standing feet counted before their median is the resting height: a
// second of them.
constexpr float kFewStandingFeet = 30.0f;

// Each leg's recent standing feet counted before they can say where its
// foot rests: half a second of them.
constexpr float kFewRecentFeet = 15.0f;

Side OtherLeg(Side side) { return side == L ? R : L; }

float Total(const float* counts) {
    float total = 0;
    for (int i = 0; i < LegsAboveFloor::kRestingBins; ++i) {
        total += counts[i];
    }
    return total;
}

// The median height of the feet counted, spread evenly over its bin.
float MedianHeight(const float* counts, float total) {
    float below = 0;
    for (int i = 0; i < LegsAboveFloor::kRestingBins; ++i) {
        if (below + counts[i] >= total / 2) {
            // Example: counts {2, 4, …} with total 10 give a half of 5. Bin 0 reaches 2 and bin 1
            // reaches 6, so within = (5 − 2) / 4 = 0.75 and the height is kLowestAnkleRW + 1.75
            // bins. An empty total returns the bottom edge at once.
            const float within = counts[i] > 0 ? (total / 2 - below) / counts[i] : 0;
            return LegFloorCorrection::kLowestAnkleRW +
                   LegsAboveFloor::kRestingBinRW * (static_cast<float>(i) + within);
        }
        below += counts[i];
    }
    // This is reached only if rounding leaves the running sum under half, and gives the top edge.
    return LegFloorCorrection::kLowestAnkleRW + LegsAboveFloor::kRestingBinRW * LegsAboveFloor::kRestingBins;
}

// One more foot counted at `bin`, the others faded over `memory` feet.
void Count(float* counts, int bin, float memory) {
    // This is an exponential fade: with a steady stream of feet the total tends toward `memory`.
    const float fade = 1 - 1 / memory;
    for (int i = 0; i < LegsAboveFloor::kRestingBins; ++i) {
        counts[i] *= fade;
    }
    counts[bin] += 1;
}

// The joint turned by the shortest arc that takes the unit vector `from`
// onto `to`.
void TurnJointBy(Joint& joint, const Vector3D<float>& from, const Vector3D<float>& to) {
    // The turn multiplies on the left, so it is taken in world axes and the joint keeps its own
    // twist about the bone.
    joint.frame.m_orientation = Quaternion<float>::RotationBetweenUnitVectors(from, to).ToMatrix() *
                                joint.frame.m_orientation;
}

bool SameKneeAndAnkle(const LegFloorCorrection::Leg& a, const LegFloorCorrection::Leg& b) {
    // Exact equality tells a leg shown as tracked from one the correction moved.
    return a.knee == b.knee && a.ankle == b.ankle;
}

}  // namespace

void LegsAboveFloor::Undo(FixedSkeleton& skeleton) {
    m_appliedBefore = m_applied;
    m_applied = false;
    for (Side side : {L, R}) {
        LegState& leg = m_legs[side];
        leg.previous = leg.result;
        leg.result = LegFloorCorrection::Result();
        if (!leg.turned) {
            continue;
        }
        leg.turned = false;
        Joint& hip = skeleton.GetJoint(SideJoint(JOINT_L_HIP, side));
        Joint& knee = skeleton.GetJoint(SideJoint(JOINT_L_KNEE, side));
        // Orientations are restored only if nothing rewrote them after Apply. Positions are not
        // restored here.
        if (hip.frame.m_orientation == leg.hipAfter && knee.frame.m_orientation == leg.kneeAfter) {
            hip.frame.m_orientation = leg.hipBefore;
            knee.frame.m_orientation = leg.kneeBefore;
        }
    }
}

void LegsAboveFloor::Reset() {
    m_applied = false;
    for (LegState& leg : m_legs) {
        leg.result = LegFloorCorrection::Result();
        leg.previous = LegFloorCorrection::Result();
    }
    for (auto& counts : m_standingFeet) {
        std::fill(std::begin(counts), std::end(counts), 0.0f);
    }
    for (auto& tracker : m_recentFeet) {
        for (auto& counts : tracker) {
            std::fill(std::begin(counts), std::end(counts), 0.0f);
        }
    }
    std::fill(std::begin(m_standingBones), std::end(m_standingBones), LegFloorCorrection::Lengths{0, 0});
}

float LegsAboveFloor::StandingFeet(bool measuredLengths) const {
    return Total(m_standingFeet[measuredLengths ? 1 : 0]);
}

LegFloorCorrection::Lengths LegsAboveFloor::StandingLengths(bool measuredLengths) const {
    const LegFloorCorrection::Lengths& sums = m_standingBones[measuredLengths ? 1 : 0];
    const float feet = StandingFeet(measuredLengths);
    // The bone sums fade and grow with the same factor and steps as m_standingFeet, so dividing
    // gives a faded mean of standing bone lengths; 0 means not yet known.
    if (!(feet >= kFewStandingFeet)) {
        return {0, 0};
    }
    return {sums.thigh / feet, sums.shin / feet};
}

float LegsAboveFloor::RestingAnkle(bool measuredLengths) const {
    const float total = StandingFeet(measuredLengths);
    if (!(total >= kFewStandingFeet)) {
        // Until enough feet are counted the resting height is 0, the floor itself.
        return 0;
    }
    return MedianHeight(m_standingFeet[measuredLengths ? 1 : 0], total);
}

float LegsAboveFloor::RestingAnkle(bool measuredLengths, Side side) const {
    return LegRestingAnkle(RestingAnkle(measuredLengths), measuredLengths, side);
}

float LegsAboveFloor::LegRestingAnkle(float resting, bool measuredLengths, Side side) const {
    const float* recent = m_recentFeet[measuredLengths ? 1 : 0][side];
    const float total = Total(recent);
    if (!(total >= kFewRecentFeet)) {
        return resting;
    }
    const float own = MedianHeight(recent, total);
    // A leg's own recent median takes over only where it differs from the shared one by more than
    // kOtherSurfaceRW, as for a foot on a step.
    return std::fabs(own - resting) > kOtherSurfaceRW ? own : resting;
}

void LegsAboveFloor::LearnStandingLeg(const LegFloorCorrection::Leg& leg, Side side, const Plane<float>& floor,
                                       bool measuredLengths) {
    Vector3D<float> shin = leg.ankle - leg.knee;
    const float shinLength = shin.NormalizeLen(1e-3f);
    // Only a shin pointing down close to the floor's normal, by kStandingShinCos, counts as
    // standing.
    if (shinLength <= 1e-3f || !(-shin.Dot(floor.m_normal) >= kStandingShinCos)) {
        return;
    }
    const float height = (leg.ankle - floor.m_point).Dot(floor.m_normal);
    if (!(height >= LegFloorCorrection::kLowestAnkleRW && height <= kStandingAnkleRW)) {
        return;
    }
    const int tracker = measuredLengths ? 1 : 0;
    const float fade = 1 - 1 / kRestingMemory;
    LegFloorCorrection::Lengths& bones = m_standingBones[tracker];
    bones.thigh = bones.thigh * fade + (leg.knee - leg.hip).Magnitude();
    bones.shin = bones.shin * fade + shinLength;
    // A height above the top edge is counted in the last bin. The clamp at 0 guards rounding,
    // since the height is at least kLowestAnkleRW here.
    const int bin = static_cast<int>((height - LegFloorCorrection::kLowestAnkleRW) / kRestingBinRW);
    const int counted = std::min(std::max(bin, 0), kRestingBins - 1);
    Count(m_standingFeet[tracker], counted, kRestingMemory);
    Count(m_recentFeet[tracker][side], counted, kRecentMemory);
}

void LegsAboveFloor::Apply(FixedSkeleton& skeleton, const Plane<float>& floor, const Vector3D<float>& forward,
                           const LimbDepthEvidence& evidence, bool measuredLengths) {
    // Joints from the other tracker start afresh; the estimator measures
    // each frame afresh, and its corrected legs step as its own do.
    const bool sameTracker = m_appliedBefore && m_appliedMeasured == measuredLengths;
    // Only the model-based tracker carries shown legs on from frame to frame.
    const bool goOn = sameTracker && !measuredLengths;
    m_applied = true;
    m_appliedMeasured = measuredLengths;
    LegFloorCorrection::Leg legs[2];
    for (Side side : {L, R}) {
        legs[side] = {skeleton.GetJoint(SideJoint(JOINT_L_HIP, side)).frame.m_origin,
                      skeleton.GetJoint(SideJoint(JOINT_L_KNEE, side)).frame.m_origin,
                      skeleton.GetJoint(SideJoint(JOINT_L_ANKLE, side)).frame.m_origin};
        // Learning uses the tracked legs before any correction of this frame.
        LearnStandingLeg(legs[side], side, floor, measuredLengths);
    }
    const float resting = RestingAnkle(measuredLengths);
    const LegFloorCorrection::Lengths standing = StandingLengths(measuredLengths);
    // Each leg's correction, the right judged against the left as
    // corrected.
    LegFloorCorrection::Leg targets[2] = {legs[L], legs[R]};
    for (Side side : {L, R}) {
        const LegFloorCorrection::Leg& leg = legs[side];
        LegState& state = m_legs[side];
        const float upper = (leg.knee - leg.hip).Magnitude();
        const float lower = (leg.ankle - leg.knee).Magnitude();
        state.result = LegFloorCorrection::Result();
        if (!(upper > 0 && lower > 0)) {
            continue;
        }
        const LegFloorCorrection::Leg& other = targets[OtherLeg(side)];
        const LegFloorCorrection::Leg* otherTracked = &legs[OtherLeg(side)];
        const float legResting = LegRestingAnkle(resting, measuredLengths, side);
        state.result = measuredLengths
                           ? LegFloorCorrection::Lift(leg, floor, forward, legResting,
                                                      sameTracker ? &state.shown.ankle : nullptr, standing,
                                                      &other, otherTracked)
                           : LegFloorCorrection::Correct(leg, other, floor, forward, &evidence, state.previous,
                                                         legResting, otherTracked);
        // An uncorrected leg stays its tracked self as the other leg's reference.
        if (state.result.turn != LegFloorCorrection::Turn::None) {
            targets[side] = state.result.leg;
        }
    }
    bool turned = false;
    for (Side side : {L, R}) {
        const LegFloorCorrection::Leg leg = legs[side];
        LegState& state = m_legs[side];
        // These still hold the last frame's legs until the next line overwrites them.
        const LegFloorCorrection::Leg trackedBefore = state.tracked;
        const LegFloorCorrection::Leg shownBefore = state.shown;
        state.tracked = state.shown = leg;
        const float upper = (leg.knee - leg.hip).Magnitude();
        const float lower = (leg.ankle - leg.knee).Magnitude();
        const bool correcting = state.result.turn != LegFloorCorrection::Turn::None;
        // An uncorrected leg is still processed when going on and last frame showed it moved:
        // LimitStep then eases it back toward the tracked leg, its target.
        if (!(upper > 0 && lower > 0) || (!correcting && (!goOn || SameKneeAndAnkle(shownBefore, trackedBefore)))) {
            continue;
        }
        const LegFloorCorrection::Leg target = targets[side];
        const LegFloorCorrection::Leg shown =
            goOn ? LegFloorCorrection::LimitStep(shownBefore, trackedBefore, leg, target, floor, forward) : target;
        state.shown = shown;
        if (SameKneeAndAnkle(shown, leg)) {
            continue;
        }
        legs[side] = shown;
        Joint& hip = skeleton.GetJoint(SideJoint(JOINT_L_HIP, side));
        Joint& knee = skeleton.GetJoint(SideJoint(JOINT_L_KNEE, side));
        Joint& ankle = skeleton.GetJoint(SideJoint(JOINT_L_ANKLE, side));
        // These are saved so Undo can restore them.
        state.hipBefore = hip.frame.m_orientation;
        state.kneeBefore = knee.frame.m_orientation;
        // The bones turned onto the shown joints, which keep the tracked
        // lengths; the positions are set below all the same, so that
        // rounding leaves them exactly where the correction put them.
        const Vector3D<float> thigh = shown.knee - leg.hip;
        const Vector3D<float> shin = shown.ankle - shown.knee;
        if (thigh.Magnitude() > 0) {
            // The hip stays the tracked one, so the tracked thigh direction is turned onto the
            // direction from it to the shown knee.
            TurnJointBy(hip, (leg.knee - leg.hip) / upper, thigh / thigh.Magnitude());
        }
        if (shin.Magnitude() > 0) {
            TurnJointBy(knee, (leg.ankle - leg.knee) / lower, shin / shin.Magnitude());
        }
        if (shown.knee != leg.knee) {
            // A knee left where tracked keeps its confidence; the ankle's is always capped, since
            // it moved.
            knee.confidence = std::min(knee.confidence, kCorrectedConfidence);
        }
        ankle.confidence = std::min(ankle.confidence, kCorrectedConfidence);
        state.hipAfter = hip.frame.m_orientation;
        state.kneeAfter = knee.frame.m_orientation;
        state.turned = true;
        turned = true;
    }
    if (!turned) {
        return;
    }
    // Positions recomputed from the turned orientations are overwritten for the corrected joints,
    // so rounding cannot move them off the correction.
    skeleton.UpdateJointPositions();
    for (Side side : {L, R}) {
        if (m_legs[side].turned) {
            skeleton.GetJoint(SideJoint(JOINT_L_KNEE, side)).frame.m_origin = legs[side].knee;
            skeleton.GetJoint(SideJoint(JOINT_L_ANKLE, side)).frame.m_origin = legs[side].ankle;
        }
    }
}
