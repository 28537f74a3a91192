#pragma once

// Angle helpers of the right-equivalent joint angles.

#include <cstdint>

// value wrapped into [low, high), computed in double precision.
float ModRange(float value, float low, float high);

namespace joint_angles {

// Single-precision pi and pi / 2, as every angle formula of the limbs uses.
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
// In Q12 radians.
constexpr int32_t kPiFP = 12868;
constexpr int32_t kHalfPiFP = 6434;
constexpr int32_t kTwoPiFP = 25736;
// Elevations beyond which the azimuth is folded into the twist: -60 and
// 80 degrees, in radians and in Q12.
constexpr float kSingularityLowThreshold = -1.0471976f;
constexpr float kSingularityHighThreshold = 1.3962635f;
constexpr int32_t singularityLowThresholdRad = -4289;
constexpr int32_t singularityHighThresholdRad = 5719;

// atan2(y, x) of Q12 values in Q12 radians, by a polynomial on the ratio
// (within about 0.005 rad).
int32_t Atan2FP(int32_t y, int32_t x);
// Wrapped into [-pi, pi) in Q12.
int32_t ModRangePiFP(int32_t value);

}  // namespace joint_angles
