#pragma once

// The motion history of one joint: its last two observed positions with
// their times, and, for the query time of the frame, the constant-velocity
// motion segment from the last position to the predicted one. Without an
// observation (current time invalid) the elapsed time is FLT_MAX and the
// frame rate 0.

#include <cstdint>

#include "NACommon/SensorTime.h"
#include "QuorLibrary/Math/Segment3DAccel.h"
#include "QuorLibrary/Math/Vector3D.h"

class IOStreamWrapper;

class PointMotionModel {
public:
    // No observation, no query.
    PointMotionModel();

    // Back to no observation: positions zero, both times invalid. The query
    // and its prediction stay.
    void Reset();
    // The current observation becomes the previous one.
    void Update(const Vector3D<float>& position, SensorTime time);
    // (current - previous) per second in mm/s; zero when either time is
    // invalid or both are equal.
    Vector3D<float> GetVelocity() const;
    // Elapsed time and frame rate from the last observation to t, and the
    // motion segment: from the last position to where the velocity carries
    // it by t (a point at the last position without history).
    void PrecomputeForCurrentTime(SensorTime t);
    // Previous and current position, then previous and current time.
    void ReadOrWrite(IOStreamWrapper& stream);

    Vector3D<float> previousPosition;
    Vector3D<float> currentPosition;
    SensorTime previousTime;
    SensorTime currentTime;
    SensorTime queryTime;
    // floor(1 / elapsed + 0.5): whole frames per second from the last
    // observation to the query; 0 without history or beyond 2 s. A query at
    // the very time of the observation saturates at the largest int32.
    int32_t frameRate;
    // Seconds from the last observation to the query; FLT_MAX without one.
    float elapsed;
    Segment3DAccel<float> motionSegment;
    // The motion segment's end points rounded to whole millimetres; its
    // direction and length stay zero, so distances to it are distances to
    // its start.
    Segment3DAccel<int> motionSegmentFP;
};
