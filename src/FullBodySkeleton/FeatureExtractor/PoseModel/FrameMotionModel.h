#pragma once

// The motion history of the torso frame: its last two observations with
// their times, the frame extrapolated to the query time at constant linear
// and angular velocity, and the two tests of a torso hypothesis against the
// last observed rotation.

#include <cstdint>

#include "NACommon/SensorTime.h"
#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Math/Frame3DFP.h"
#include "QuorLibrary/Math/Vector3D.h"

class IOStreamWrapper;

class FrameMotionModel {
public:
    // Identity frames, invalid times. The elapsed time and trace threshold
    // come with the first query, the angular speed limit from the settings.
    FrameMotionModel();

    // Back to no observation: both frames the identity, both times invalid.
    // The prediction, the query and the speed limit stay.
    void Reset();
    void Update(const Frame3D<float>& frame, SensorTime time);
    // Origin motion per second; zero when either time is invalid or both
    // are equal.
    Vector3D<float> GetLinearVelocity() const;
    // The relative rotation from the previous to the current frame per
    // second: its unit axis and speed in rad/s; (1, 0, 0) and 0 when the
    // times do not allow it.
    void GetAngularVelocity(Vector3D<float>& axis, float& speed) const;
    // The predicted frame and the fixed-point closeness threshold for t.
    void PrecomputeForCurrentTime(SensorTime t);
    // The angle between the last observed rotation and the frame's is at
    // most the speed limit times the elapsed time (always true without
    // history).
    bool IsCloseToCurrentPrediction(const Frame3D<float>& frame) const;
    // The trace of (last rotation)^T x (frame's rotation) in Q12 exceeds the
    // threshold (never without history, nor for a tiny elapsed time).
    bool IsCloseToCurrentPrediction_FP(const Frame3DFP& frame) const;
    // The twins of both observed frames.
    void Frames2FP();
    // Previous and current frame, then previous and current time.
    void ReadOrWrite(IOStreamWrapper& stream);

    Frame3D<float> previousFrame;
    Frame3D<float> currentFrame;
    Frame3DFP previousFrameFP;
    Frame3DFP currentFrameFP;
    SensorTime previousTime;
    SensorTime currentTime;
    SensorTime queryTime;
    // Seconds from the last observation to the query; FLT_MAX without one.
    float elapsed;
    // Smallest trace (x 4096) the fixed-point test accepts; 12288 without
    // history.
    int32_t traceThreshold;
    // rad/s.
    float maxAngularSpeed;
    Frame3D<float> predictedFrame;
};
