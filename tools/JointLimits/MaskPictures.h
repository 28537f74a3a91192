#pragma once

// The three masks of a joint as PNG pictures for a person to check, one
// block per cell: allowed cells green (darker deeper inside), the tolerance
// band (value 1) yellow, the rest red by distance; axes in degrees (through
// the fixed-point cell mapping for the shoulder); the canonical poses marked
// by their number.

#include <string>

#include "JointLimits/JointLimitGenerator.h"

namespace joint_limit_generator {

// Writes "<shoulder|hip>_<XY|XZ|YZ>.png" into the directory; false with the
// reason when a file cannot be written.
bool WriteMaskPictures(Joint joint, const Masks& masks, const std::string& directory, std::string& error);

}  // namespace joint_limit_generator
