#pragma once

// The result record of a user's calibration, kept in the user's body
// parameters: whether the user counts as calibrated, when, why the pose or
// the torso extraction failed in the current frame, and the torso frame
// found while building the torso model.

#include <cstdint>
#include <vector>

#include "NACommon/SensorTime.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Math/Vector2D.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"

// Carried and copied with the record; nothing sets it beyond its reset
// values except a loaded calibration, which sets the resolution.
struct CalibrationContext {
    float quadruples[3][4];
    Box2D<int> box;
    Resolution resolution;
    std::vector<Vector2D<int>> points;

    CalibrationContext() { Reset(); }
    void Reset();
};

struct CalibrationInfo {
    // Status bits: why the calibration pose or the torso extraction failed.
    static constexpr int32_t kNoUserDepth = 1;
    static constexpr int32_t kTouchesTop = 2;
    static constexpr int32_t kTouchesSide = 4;
    static constexpr int32_t kNoArms = 8;
    static constexpr int32_t kNoHead = 16;
    static constexpr int32_t kTorsoFailed = 32;
    static constexpr int32_t kNotInPose = 64;

    // A torso model was extracted or loaded: the user counts as calibrated.
    bool calibrated;
    // The frame that completed the calibration, -1 for none.
    int32_t calibrationFrame;
    SensorTime calibrationTime;
    CalibrationContext calibrationContext;
    int32_t status;
    Frame3D<float> torsoFrame;

    CalibrationInfo() { Reset(); }
    void Reset();
};
