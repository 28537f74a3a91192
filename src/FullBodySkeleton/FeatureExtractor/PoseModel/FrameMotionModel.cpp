/*
 * Keeps the last two torso frames with their times, derives linear and angular velocity from them
 * and extrapolates the current frame to a query time. Update shifts current into previous and
 * rebuilds the fixed-point copies that the fixed-point test reads. PrecomputeForCurrentTime must
 * run before either closeness test, because it sets elapsed and traceThreshold, which both tests
 * read.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/FrameMotionModel.h"

#include <cfloat>
#include <cmath>

#include "QuorLibrary/Math/BasicFunctions.h"
#include "QuorLibrary/Math/FixedPoint.h"
#include "QuorLibrary/Math/Quaternion.h"
#include "QuorLibrary/Math/ScalarOps.h"
#include "QuorLibrary/Utilities/Serialization.h"

namespace {

// Trace of the identity rotation at the fixed-point rotation scale, the largest trace any rotation
// has.
constexpr int32_t kIdentityTrace = 3 * vela_math::kRotationScale;

// Velocities divide by the seconds between the two times, so both times must be valid and
// distinct.
bool TimesAllowVelocity(SensorTime previous, SensorTime current) {
    const SensorTime& invalid = SensorTime::InvalidTime();
    return previous != invalid && current != invalid && previous != current;
}

}  // namespace

FrameMotionModel::FrameMotionModel()
    : previousTime(SensorTime::InvalidTime()),
      currentTime(SensorTime::InvalidTime()),
      queryTime(SensorTime::InvalidTime()),
      elapsed(FLT_MAX),
      traceThreshold(kIdentityTrace),
      maxAngularSpeed(0) {}

// elapsed and traceThreshold keep the last query's values, so PrecomputeForCurrentTime must run
// again before the closeness tests.
void FrameMotionModel::Reset() {
    currentFrame = Frame3D<float>();
    previousFrame = currentFrame;
    previousTime = currentTime = SensorTime::InvalidTime();
    Frames2FP();
}

void FrameMotionModel::Update(const Frame3D<float>& frame, SensorTime time) {
    // Previous is copied before current is overwritten, then both fixed-point twins are rebuilt.
    previousFrame = currentFrame;
    previousTime = currentTime;
    currentFrame = frame;
    currentTime = time;
    Frames2FP();
}

Vector3D<float> FrameMotionModel::GetLinearVelocity() const {
    if (!TimesAllowVelocity(previousTime, currentTime)) {
        return Vector3D<float>();
    }
    // Example: origin x from 0.2 to 0.5 over 0.1 s gives 3 units per second along x.
    return (currentFrame.m_origin - previousFrame.m_origin) / currentTime.SecondsSince(previousTime);
}

void FrameMotionModel::GetAngularVelocity(Vector3D<float>& axis, float& speed) const {
    if (!TimesAllowVelocity(previousTime, currentTime)) {
        axis = Vector3D<float>(1, 0, 0);
        speed = 0;
        return;
    }
    // Rotation taking the previous orientation to the current one; example: 0.2 rad between frames
    // 0.1 s apart gives speed 2 rad/s.
    const Matrix3X3<float> relative = previousFrame.m_orientation.Transposed() * currentFrame.m_orientation;
    float angle = 0;
    Quaternion<float>::FromMatrix(relative).GetAngleAndAxis(angle, axis);
    speed = angle / currentTime.SecondsSince(previousTime);
}

void FrameMotionModel::PrecomputeForCurrentTime(SensorTime t) {
    queryTime = t;
    predictedFrame = currentFrame;
    if (currentTime == SensorTime::InvalidTime()) {
        elapsed = FLT_MAX;
    } else {
        elapsed = t.SecondsSince(currentTime);
        // With one observation the prediction stays at the current frame; with two it moves at the
        // constant velocities for elapsed seconds.
        if (previousTime != SensorTime::InvalidTime()) {
            predictedFrame.m_origin = currentFrame.m_origin + GetLinearVelocity() * elapsed;
            Vector3D<float> axis;
            float speed = 0;
            GetAngularVelocity(axis, speed);
            // The step turns the torso about its own axes.
            predictedFrame.m_orientation =
                currentFrame.m_orientation * Matrix3X3<float>::AxialRotation(axis, speed * elapsed);
        }
    }
    if (elapsed == FLT_MAX) {
        traceThreshold = kIdentityTrace;
    } else {
        // A rotation by angle θ has trace 1 + 2 cos θ; with maxAngularSpeed 3 rad/s and elapsed
        // 0.1 s, θ = 0.3 and the limit is about 2.911.
        const float traceLimit = static_cast<float>(2.0 * std::cos(static_cast<double>(elapsed * maxAngularSpeed)) + 1.0);
        traceThreshold = vela_math::FloatToFixed(traceLimit, static_cast<float>(vela_math::kRotationScale));
    }
}

bool FrameMotionModel::IsCloseToCurrentPrediction(const Frame3D<float>& frame) const {
    if (elapsed == FLT_MAX) {
        return true;
    }
    const Matrix3X3<float> relative = currentFrame.m_orientation.Transposed() * frame.m_orientation;
    // acos((trace − 1) / 2) recovers the angle; it is measured from the last observed orientation,
    // not from predictedFrame.
    return SafeAcos((relative.Trace() - 1) * 0.5f) <= maxAngularSpeed * elapsed;
}

bool FrameMotionModel::IsCloseToCurrentPrediction_FP(const Frame3DFP& frame) const {
    using vela_math::Add;
    using vela_math::Mul;
    const Matrix3X3<int>& a = currentFrameFP.m_orientation;
    const Matrix3X3<int>& b = frame.m_orientation;
    int32_t trace = 0;
    for (int i = 0; i < 3; ++i) {
        // Diagonal element i of a^T b, at scale 2^24.
        const int32_t product = Add(Add(Mul(a(0, i), b(0, i)), Mul(a(1, i), b(1, i))), Mul(a(2, i), b(2, i)));
        trace = Add(trace, vela_math::RoundShift(product, vela_math::kRotationShift));
    }
    // A larger trace means a smaller angle, so passing means the angle is below the limit;
    // equality fails.
    return traceThreshold < trace;
}

// Orientations are scaled by the rotation scale; origins use factor 1 and keep their units.
void FrameMotionModel::Frames2FP() {
    MatrixToMatrixFP(previousFrameFP.m_orientation, previousFrame.m_orientation, vela_math::kRotationScale);
    Vector3DDoubleToVector3DFPMult(previousFrame.m_origin, previousFrameFP.m_origin, 1);
    MatrixToMatrixFP(currentFrameFP.m_orientation, currentFrame.m_orientation, vela_math::kRotationScale);
    Vector3DDoubleToVector3DFPMult(currentFrame.m_origin, currentFrameFP.m_origin, 1);
}

void FrameMotionModel::ReadOrWrite(IOStreamWrapper& stream) {
    ReadOrWriteBinary(stream, previousFrame, currentFrame, previousTime, currentTime);
    // Only frames and times are stored, so the fixed-point twins are rebuilt after reading.
    if (stream.IsReading()) {
        Frames2FP();
    }
}
