#pragma once

// Bounds that the skeleton's settings readers share (ReadFromINIInRange), so
// that like settings are refused alike.

namespace setting_limits {

// Lengths, distances and depth steps in millimetres: the sensor sees no
// farther than 10 m, so no length of a body or step of the depth map means
// anything beyond, and such lengths, their squares and their Q12 products
// stay far inside 32 bits.
constexpr float kMillimetres = 10000.0f;

}  // namespace setting_limits
