#pragma once

// One tracked user's short motion history: the last two observations of the
// torso frame, the head and twelve limb joints. Each frame it predicts them
// at constant velocity for the frame's time and answers whether a torso
// hypothesis turns no faster, and a lower arm or lower leg moves no faster,
// than the configured limits (section "MotionModel").
//
// The snapshot (ReadOrWrite) holds the history only, 640 bytes: the torso's
// two frames and times, then head, then for the left and the right side
// hand, elbow, shoulder, foot, knee and hip, each as two positions and two
// times, then the last update time.

#include <cstdint>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/FrameMotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PointMotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "NACommon/SensorTime.h"

class IOStreamWrapper;
class Pose;

class MotionModel {
public:
    static constexpr int kSnapshotBytes = 640;

    // Without history; the limits are set by ReadParameters.
    MotionModel();

    // The limits of section "MotionModel", each default first.
    void ReadParameters(const std::string& iniFile, bool verbose);

    // Every part back to no observation, the last update time invalid.
    void Reset();
    void ResetArm(Side side);
    void ResetLeg(Side side);
    // One observation of each valid part of the pose (the hip is the leg's
    // hip row); the last update time becomes t even when nothing is valid.
    void Update(const Pose& pose, SensorTime t);
    // The predictions and tests' thresholds for the frame at t.
    void PrecomputeForCurrentTime(SensorTime t);

    // Hand and elbow each within the speed limit of their motion segment
    // (a part without history passes); false for an arm that is not valid.
    bool IsLowerArmMotionSmooth(const Pose& pose, Side side) const;
    // Hand and elbow (foot and knee) each within the limit per frame of
    // their last position, in whole millimetres; a joint without history,
    // or last seen more than 2 s ago, fails.
    bool IsLowerArmMotionSmooth_FP(const Pose& pose, Side side) const;
    bool IsLowerLegMotionSmooth_FP(const Pose& pose, Side side) const;

    // A restore from a stream that fails on the way leaves the history as
    // it was.
    void ReadOrWrite(IOStreamWrapper& stream);

    FrameMotionModel torso;
    PointMotionModel head;
    PointMotionModel hand[2];
    PointMotionModel elbow[2];
    PointMotionModel shoulder[2];
    PointMotionModel foot[2];
    PointMotionModel knee[2];
    PointMotionModel hip[2];
    SensorTime lastUpdateTime;
    SensorTime queryTime;
    // Seconds from the last update to the query; FLT_MAX without one.
    float elapsedSinceUpdate;

    // mm/s, the angular one rad/s.
    float maxHandDeviationSpeed;
    float maxElbowDeviationSpeed;
    // Read and rounded; no test uses it.
    float maxLowerArmAngularDeviationSpeedRad;
    float maxFootDeviationSpeed;
    float maxKneeDeviationSpeed;
    // The same rounded to whole numbers, for the fixed-point tests.
    int32_t maxHandDeviationSpeedFP;
    int32_t maxElbowDeviationSpeedFP;
    int32_t maxLowerArmAngularDeviationSpeedRadFP;
    int32_t maxFootDeviationSpeedFP;
    int32_t maxKneeDeviationSpeedFP;

private:
    void ReadOrWriteHistory(IOStreamWrapper& stream);
};
