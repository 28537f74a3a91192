#pragma once

// Where each skeleton joint will be in the next frame: the last 40 positions
// of every joint, with frame number and confidence, and per coordinate a
// weighted straight-line fit of the last few against the frame number,
// read one frame after the newest sample. Samples at 0 or with confidence 0
// take no part in a coordinate's fit. The neck is never filled nor
// predicted.

#include "FullBodySkeleton/FeatureExtractor/PoseModel/FixedSkeleton.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/Utilities/CyclicBuffer.h"

enum PREDICTION_METHOD : int32_t { PREDICTION_METHOD_LINEAR = 0 };
enum PREDICTION_MODE : int32_t { PREDICTION_MODE_DEFAULT = 0 };

class MovementPredictor {
public:
    static constexpr int kHistory = 40;

    // Window: the number of newest samples a fit uses. The method, the mode
    // and the second count are kept for the owner; nothing reads them.
    MovementPredictor(PREDICTION_METHOD method, PREDICTION_MODE mode, int32_t window, int32_t secondCount);
    MovementPredictor(const MovementPredictor&) = delete;
    MovementPredictor& operator=(const MovementPredictor&) = delete;

    // Every joint but the neck, valid or not, with the confidences of the
    // pose record's order (the last one unread).
    void AddAllJointsPositions(const Pose& pose, int32_t frame, const float confidences[Pose::CONFIDENCE_COUNT]);
    void AddTorsoPosition(const Pose& pose, int32_t frame, float confidence);
    void AddHeadPosition(const Pose& pose, int32_t frame, float confidence);
    void AddShoulderPosition(const Pose& pose, Side side, int32_t frame, float confidence);
    void AddElbowPosition(const Pose& pose, Side side, int32_t frame, float confidence);
    void AddHandPosition(const Pose& pose, Side side, int32_t frame, float confidence);
    void AddHipPosition(const Pose& pose, Side side, int32_t frame, float confidence);
    void AddKneePosition(const Pose& pose, Side side, int32_t frame, float confidence);
    void AddAnklePosition(const Pose& pose, Side side, int32_t frame, float confidence);

    // Every joint has held a window of samples (the elbows a window of
    // confidence 1.0); stays true once reached.
    bool IsSkeletonPredictable() const;

    // Every joint but the neck, whose entries are left as they are.
    void PredictNextSkeletonPos(int32_t frame, Vector3D<float> positions[JOINT_COUNT],
                                float confidences[JOINT_COUNT]) const;
    // Confidence 1 when the z fit succeeded, else 0. A coordinate whose fit
    // fails keeps the newest sample's value.
    Vector3D<float> PredictNextJointPos(int32_t frame, JOINTS joint, float& confidence) const;
    // One three-dimensional fit; on failure the newest position and the
    // confidence as it was.
    Vector3D<float> PredictNextJointPos3D(int32_t frame, JOINTS joint, float& confidence) const;

    float GetAccumulatedConfidence(JOINTS joint) const;
    float GetNextJointConfidence(JOINTS joint) const;
    void GetNextSkeletonConfidence(float confidences[JOINT_COUNT]) const;

    int32_t Window() const { return window; }
    PREDICTION_METHOD Method() const { return method; }
    PREDICTION_MODE Mode() const { return mode; }
    int32_t SecondCount() const { return secondCount; }

private:
    int32_t window;
    int32_t secondCount;
    PREDICTION_METHOD method;
    PREDICTION_MODE mode;
    CyclicBuffer<Vector3D<float>, kHistory> positions[JOINT_COUNT];
    CyclicBuffer<float, kHistory> frames[JOINT_COUNT];
    CyclicBuffer<float, kHistory> confidences[JOINT_COUNT];
    bool predictable[JOINT_COUNT];

    void Add(JOINTS joint, const Vector3D<float>& position, int32_t frame, float confidence);
    // The samples a fit reads: the window, but never more than are held.
    int UsableSamples(JOINTS joint) const;
};
