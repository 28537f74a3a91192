#pragma once

// Bounds that the skeleton's settings readers share (ReadFromINIInRange), so
// that like settings are refused alike.

namespace setting_limits {

// Lengths, distances and depth steps in millimetres: the sensor sees no
// farther than 10 m, so no length of a body or step of the depth map means
// anything beyond, and such lengths, their squares and their Q12 products
// stay far inside 32 bits.
constexpr float kMillimetres = 10000.0f;
constexpr int kMillimetresInt = 10000;

// Pixels along a row or column: no depth stream the user tracker takes is
// wider than VGA.
constexpr int kPixels = 640;

// Frames to wait: five minutes at 30 frames per second.
constexpr int kFrames = 9000;

}  // namespace setting_limits
