/*
 * Keeps a rolling history of position, frame number and confidence for each joint, and
 * extrapolates each joint one frame ahead. Every Add… method funnels into Add, which pushes onto
 * three parallel buffers and marks a joint predictable once it has held a full window.
 * PredictNextJointPos fits each coordinate separately by least squares over the newest window
 * samples. PredictNextJointPos3D hands the same weighted samples to a single three-dimensional
 * fit.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MovementPredictor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "QuorLibrary/Math/FloatOneOverSqrt.h"
#include "QuorLibrary/Math/LinearExtrapolation3D.h"

MovementPredictor::MovementPredictor(PREDICTION_METHOD methodValue, PREDICTION_MODE modeValue, int32_t windowValue,
                                     int32_t secondCountValue)
    : window(windowValue), secondCount(secondCountValue), method(methodValue), mode(modeValue), predictable{} {
    // The neck never receives samples, so without this flag IsSkeletonPredictable could never
    // become true.
    predictable[JOINT_NECK] = true;
}

int MovementPredictor::UsableSamples(JOINTS joint) const {
    return std::max(0, std::min<int>(window, positions[joint].Count()));
}

void MovementPredictor::Add(JOINTS joint, const Vector3D<float>& position, int32_t frame, float confidence) {
    positions[joint].Push(position);
    frames[joint].Push(static_cast<float>(frame));
    confidences[joint].Push(confidence);
    // A window of 0 or less never makes a joint predictable, and a joint that is already
    // predictable skips the checks.
    if (predictable[joint] || window <= 0 || positions[joint].Count() < window) {
        return;
    }
    if (joint == JOINT_L_ELBOW || joint == JOINT_R_ELBOW) {
        // Elbows need the confidences in their window to sum exactly to the window size. For
        // example, window 5 needs five samples at 1.0, and a single sample at 0.9 holds the flag
        // back until that sample leaves the window.
        if (GetAccumulatedConfidence(joint) != static_cast<float>(window)) {
            return;
        }
    }
    predictable[joint] = true;
}

void MovementPredictor::AddTorsoPosition(const Pose& pose, int32_t frame, float confidence) {
    Add(JOINT_TORSO, pose.torso.m_origin, frame, confidence);
}
void MovementPredictor::AddHeadPosition(const Pose& pose, int32_t frame, float confidence) {
    Add(JOINT_HEAD, pose.head, frame, confidence);
}
void MovementPredictor::AddShoulderPosition(const Pose& pose, Side side, int32_t frame, float confidence) {
    Add(SideJoint(JOINT_L_SHOULDER, side), pose.shoulder[side], frame, confidence);
}
void MovementPredictor::AddElbowPosition(const Pose& pose, Side side, int32_t frame, float confidence) {
    Add(SideJoint(JOINT_L_ELBOW, side), pose.elbow[side], frame, confidence);
}
void MovementPredictor::AddHandPosition(const Pose& pose, Side side, int32_t frame, float confidence) {
    Add(SideJoint(JOINT_L_HAND, side), pose.hand[side], frame, confidence);
}
void MovementPredictor::AddHipPosition(const Pose& pose, Side side, int32_t frame, float confidence) {
    Add(SideJoint(JOINT_L_HIP, side), pose.hip[side], frame, confidence);
}
void MovementPredictor::AddKneePosition(const Pose& pose, Side side, int32_t frame, float confidence) {
    Add(SideJoint(JOINT_L_KNEE, side), pose.knee[side], frame, confidence);
}
void MovementPredictor::AddAnklePosition(const Pose& pose, Side side, int32_t frame, float confidence) {
    Add(SideJoint(JOINT_L_ANKLE, side), pose.foot[side], frame, confidence);
}

void MovementPredictor::AddAllJointsPositions(const Pose& pose, int32_t frame,
                                              const float poseConfidences[Pose::CONFIDENCE_COUNT]) {
    // Shoulders and hips carry the torso confidence because they have no confidence group of their
    // own.
    const float torso = poseConfidences[Pose::TORSO_CONFIDENCE];
    AddTorsoPosition(pose, frame, torso);
    AddHeadPosition(pose, frame, poseConfidences[Pose::HEAD_CONFIDENCE]);
    for (Side side : {L, R}) {
        AddShoulderPosition(pose, side, frame, torso);
        AddElbowPosition(pose, side, frame, poseConfidences[Pose::ElbowConfidence(side)]);
        AddHandPosition(pose, side, frame, poseConfidences[Pose::HandConfidence(side)]);
        AddHipPosition(pose, side, frame, torso);
        AddKneePosition(pose, side, frame, poseConfidences[Pose::KneeConfidence(side)]);
        AddAnklePosition(pose, side, frame, poseConfidences[Pose::FootConfidence(side)]);
    }
}

bool MovementPredictor::IsSkeletonPredictable() const {
    return std::all_of(predictable, predictable + JOINT_COUNT, [](bool flag) { return flag; });
}

void MovementPredictor::PredictNextSkeletonPos(int32_t frame, Vector3D<float> predicted[JOINT_COUNT],
                                               float predictedConfidences[JOINT_COUNT]) const {
    for (int j = 0; j < JOINT_COUNT; ++j) {
        if (j != JOINT_NECK) {
            predicted[j] = PredictNextJointPos(frame, static_cast<JOINTS>(j), predictedConfidences[j]);
        }
    }
}

Vector3D<float> MovementPredictor::PredictNextJointPos(int32_t /*frame*/, JOINTS joint, float& confidence) const {
    const int n = UsableSamples(joint);
    Vector3D<float> result = positions[joint].GetCurrent();
    if (n == 0) {
        confidence = 0;
        return result;
    }
    const float newest = frames[joint].GetCurrent();
    // Each coordinate gets its own weighted least-squares line, value = intercept + slope × frame.
    // Example: frames 10, 11, 12 with values 100, 110, 120 give w 3, t 33, v 330, tt 365 and tv
    // 3650, so stt is 2, slope 10 and intercept 0, and the prediction at frame 13 is 130.
    for (int c = 0; c < 3; ++c) {
        float w = 0;
        float t = 0;
        float v = 0;
        float tt = 0;
        float tv = 0;
        for (int k = n - 1; k >= 0; --k) {
            const float frame = frames[joint].GetPrevious(k);
            const float value = positions[joint].GetPrevious(k)[c];
            // A zero coordinate or a zero confidence drops the sample from this coordinate's fit
            // only; the other coordinates may still use it.
            const float weight = value != 0 && confidences[joint].GetPrevious(k) != 0 ? 1.0f : 0.0f;
            w += weight;
            t += weight * frame;
            v += weight * value;
            tt += weight * frame * frame;
            tv += weight * frame * value;
        }
        const float stt = w >= 1e-4f ? tt - t * (t / w) : 0;
        // Fewer than two samples, too little weight, or frames with no spread leave this
        // coordinate at the newest value. The negated comparison also rejects a NaN spread.
        if (n <= 1 || w < 1e-4f || !(std::fabs(stt * w) > 1e-4f)) {
            confidence = 0;
            continue;
        }
        float slope = (tv - (t / w) * v) / stt;
        const float intercept = v / w - (t / w) * slope;
        const float factor = FloatOneOverSqrt(1 + slope * slope);
        if (factor >= 1e8f) {
            slope = 0;
        }
        result[c] = factor <= 1e-8f ? FLT_MAX : intercept + slope * (newest + 1);
        confidence = 1;
    }
    return result;
}

Vector3D<float> MovementPredictor::PredictNextJointPos3D(int32_t /*frame*/, JOINTS joint, float& confidence) const {
    const int n = UsableSamples(joint);
    LinearExtrapolation3D fit(kHistory);
    for (int k = n - 1; k >= 0; --k) {
        const Vector3D<float>& position = positions[joint].GetPrevious(k);
        // Unlike the per-coordinate fit, a sample is left out only when its whole position is
        // zero.
        const bool usable = position != Vector3D<float>() && confidences[joint].GetPrevious(k) != 0;
        fit.Add(position, frames[joint].GetPrevious(k), usable ? 1.0f : 0.0f);
    }
    if (n > 0 && fit.Calc()) {
        confidence = 1;
        return fit.Extrapolate(frames[joint].GetCurrent() + 1);
    }
    return positions[joint].GetCurrent();
}

float MovementPredictor::GetAccumulatedConfidence(JOINTS joint) const {
    float sum = 0;
    // Sums the confidences of the newest usable samples, at most one window of them.
    for (int k = 0; k < UsableSamples(joint); ++k) {
        sum += confidences[joint].GetPrevious(k);
    }
    return sum;
}

// Returns the newest sample's confidence as it is, with no extrapolation.
float MovementPredictor::GetNextJointConfidence(JOINTS joint) const { return confidences[joint].GetCurrent(); }

void MovementPredictor::GetNextSkeletonConfidence(float next[JOINT_COUNT]) const {
    for (int j = 0; j < JOINT_COUNT; ++j) {
        next[j] = GetNextJointConfidence(static_cast<JOINTS>(j));
    }
}
