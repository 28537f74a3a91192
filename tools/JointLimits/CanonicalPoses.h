#pragma once

// The limb poses the joint-limit files are judged by: everyday arm and leg
// poses that must be allowed and impossible ones that must be rejected, as
// right limbs in torso coordinates (x to the user's right, y up, z
// backwards; forwards is -z). Tests build them on both sides; the pictures
// mark them by number.

#include <vector>

#include "JointLimits/JointLimitGenerator.h"
#include "QuorLibrary/Math/Vector3D.h"

namespace joint_limit_generator {

struct CanonicalPose {
    const char* name;
    Joint joint;
    // Unit directions of the upper and lower segment.
    Vector3D<double> upper;
    Vector3D<double> lower;
    bool allowed;
};

// Numbered from 1 in the pictures, in this order.
const std::vector<CanonicalPose>& CanonicalPoses();

}  // namespace joint_limit_generator
