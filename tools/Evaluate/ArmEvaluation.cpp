/*
 * Drives the arm tracker of one person frame by frame and writes each side's tracking state,
 * candidate score, hand and elbow errors and post-selection flags as JSON. While it runs, Step
 * accumulates the measured count, misses, error lists and a histogram of tracking states.
 * WriteSummary turns those totals into the scene's figures, so it only has meaning after the
 * frames have been stepped.
 */
#include "Evaluate/ArmEvaluation.h"

#include <algorithm>
#include <cmath>

#include "Evaluate/JsonWriter.h"
#include "Evaluate/Summary.h"
#include "SkeletonFrameSession.h"

namespace vela::evaluate {

namespace {

// Indexed by Side, which this code uses as 0 for the left arm and 1 for the right.
const char* const kSideKeys[2] = {"left", "right"};

// Misses count in the denominator as failures, e.g. errors {50, 120, 80} with one miss give 2 / 4
// = 0.5; with no errors and no misses the share is NaN rather than a division by zero.
double WithinShare(const std::vector<double>& errors, int misses, double limit) {
    const int all = static_cast<int>(errors.size()) + misses;
    if (all == 0) {
        return NAN;
    }
    return static_cast<double>(std::count_if(errors.begin(), errors.end(), [&](double e) { return e <= limit; })) /
           all;
}

}  // namespace

// The run is fixed to the closed loop, with the body segmentation as its labels, at the given
// skeleton resolution.
ArmEvaluation::ArmEvaluation(Resolution level)
    : m_run(skeleton_test_kit::ArmLoop::kClosed, skeleton_test_kit::ArmLabels::kSegmentation, level) {}

void ArmEvaluation::Step(skeleton_test_kit::FrameSession& frames, int person, JsonWriter& json) {
    skeleton_test_kit::ArmFrame frame;
    json.Key("arm_tracker");
    // A frame the run skips writes null for the whole "arm_tracker" key and leaves every total
    // untouched.
    if (!m_run.Step(frames, person, frame)) {
        json.Null();
        return;
    }
    const ArmTracker& tracker = m_run.Tracker();
    json.BeginObject();
    for (Side side : {L, R}) {
        const ArmTracker::State& state = tracker.arms[side].state;
        const int32_t tracking = frame.stateAfterUpdate[side];
        // Tracking states outside 0..3 are still written to the frame's JSON, but they are not
        // counted in the four-slot histogram.
        if (tracking >= 0 && tracking < 4) {
            ++m_stateFrames[tracking];
        }
        json.Key(kSideKeys[side]).BeginObject();
        json.Key("tracking_state").Integer(tracking);
        json.Key("candidate_score");
        if (frame.hasCandidate[side]) {
            json.Number(frame.candidate[side].score);
        } else {
            json.Null();
        }
        // An error is reported only when the side was measured and its hand error is finite; the
        // elbow error is written or nulled on the same hand-based condition.
        const bool estimated = frame.measured[side] && std::isfinite(frame.handError[side]);
        json.Key("measured").Bool(frame.measured[side]);
        json.Key("hand_error_mm");
        estimated ? json.Number(frame.handError[side]) : json.Null();
        json.Key("elbow_error_mm");
        estimated ? json.Number(frame.elbowError[side]) : json.Null();
        // A measured side without a finite hand error counts as a miss, which lowers both
        // within-100 mm shares in the summary.
        if (frame.measured[side]) {
            ++m_measured;
            if (estimated) {
                m_handErrors.push_back(frame.handError[side]);
                m_elbowErrors.push_back(frame.elbowError[side]);
            } else {
                ++m_misses;
            }
        }
        // The states after the post-selection calls.
        json.Key("elbow_state").Integer(state.elbowState);
        json.Key("occlusion").BeginArray();
        // Always writes exactly four occlusion states, matching the state's array.
        for (int i = 0; i < 4; ++i) {
            json.Integer(state.occlusionStates[i]);
        }
        json.EndArray();
        json.Key("hand_touching_torso").Bool(state.handTouchingTorso);
        json.Key("elbow_touching_torso").Bool(state.elbowTouchingTorso);
        json.Key("lower_arm_facing_sensor").Bool(state.lowerArmFacingSensor);
        json.Key("elbow_constraint").Bool(state.elbowConstraintActive);
        json.EndObject();
    }
    json.EndObject();
}

void ArmEvaluation::WriteSummary(JsonWriter& json) const {
    json.Key("arm_tracker").BeginObject();
    json.Key("measured").Integer(m_measured).Key("misses").Integer(m_misses);
    // The error statistics cover only the estimated sides; misses appear only in the "misses"
    // count and the within shares.
    json.Key("hand_error_mm").Stats(Summarize(m_handErrors));
    json.Key("elbow_error_mm").Stats(Summarize(m_elbowErrors));
    json.Key("hand_within_100mm").Number(WithinShare(m_handErrors, m_misses, 100.0));
    json.Key("elbow_within_100mm").Number(WithinShare(m_elbowErrors, m_misses, 100.0));
    json.Key("state_frames").BeginArray();
    for (int n : m_stateFrames) {
        json.Integer(n);
    }
    json.EndArray().EndObject();
}

}  // namespace vela::evaluate
