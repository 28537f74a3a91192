/*
 * Tracks one joint's last two observations and, for each query time, the predicted
 * constant-velocity step from the last one. Update shifts the observations along, and
 * PrecomputeForCurrentTime derives the elapsed time, frame rate and motion segments that
 * MotionModel's tests read.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PointMotionModel.h"

#include <cfloat>
#include <cmath>

#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Utilities/Serialization.h"

PointMotionModel::PointMotionModel()
    : previousTime(SensorTime::InvalidTime()),
      currentTime(SensorTime::InvalidTime()),
      queryTime(SensorTime::InvalidTime()),
      frameRate(0),
      elapsed(FLT_MAX) {}

void PointMotionModel::Reset() {
    previousPosition = currentPosition = Vector3D<float>();
    previousTime = currentTime = SensorTime::InvalidTime();
}

void PointMotionModel::Update(const Vector3D<float>& position, SensorTime time) {
    previousPosition = currentPosition;
    previousTime = currentTime;
    currentPosition = position;
    currentTime = time;
}

Vector3D<float> PointMotionModel::GetVelocity() const {
    const SensorTime& invalid = SensorTime::InvalidTime();
    if (previousTime == invalid || currentTime == invalid || previousTime == currentTime) {
        return Vector3D<float>();
    }
    return (currentPosition - previousPosition) / currentTime.SecondsSince(previousTime);
}

void PointMotionModel::PrecomputeForCurrentTime(SensorTime t) {
    queryTime = t;
    elapsed = currentTime == SensorTime::InvalidTime() ? FLT_MAX : t.SecondsSince(currentTime);
    // An elapsed time of 0 would make the rate infinite: it saturates, so
    // the fixed-point tests allow no step at all.
    frameRate = elapsed == FLT_MAX ? 0 : vela_math::SaturatingTruncate(std::floor(1.0f / elapsed + 0.5f));
    Vector3D<float> predicted = currentPosition;
    if (elapsed < FLT_MAX) {
        // Without a previous observation the velocity is zero, so the segment collapses to the
        // last position.
        predicted = currentPosition + GetVelocity() * elapsed;
    }
    motionSegment = Segment3DAccel<float>(currentPosition, predicted);
    // Cleared first so nothing of the previous query's segment survives the Set.
    motionSegmentFP = Segment3DAccel<int>();
    motionSegmentFP.Set(currentPosition.Round(), predicted.Round());
}

void PointMotionModel::ReadOrWrite(IOStreamWrapper& stream) {
    // The query time, elapsed time, frame rate and segments are not stored, so
    // PrecomputeForCurrentTime has to run again after a restore.
    ReadOrWriteBinary(stream, previousPosition, currentPosition, previousTime, currentTime);
}
