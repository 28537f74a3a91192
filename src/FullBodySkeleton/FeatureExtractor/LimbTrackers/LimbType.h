#pragma once

// The limb a tracker's test concerns, and the body parts of its two
// segments.

#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"
#include "FullBodySkeleton/FeatureExtractor/Side.h"

enum LimbType : int32_t {
    Arm = 0,
    Leg = 1,
};

// Upper arm or upper leg of the side (L or R).
inline BodyPart GetUpperLimbPart(LimbType limb, Side side) {
    return static_cast<BodyPart>((limb == Arm ? LUArm : LULeg) + side);
}

// Lower arm or lower leg of the side (L or R).
inline BodyPart GetLowerLimbPart(LimbType limb, Side side) {
    return static_cast<BodyPart>((limb == Arm ? LLArm : LLLeg) + side);
}
