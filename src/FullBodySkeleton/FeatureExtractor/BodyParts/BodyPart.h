#pragma once

// The body part a pixel of a user belongs to, stored as a 32-bit int (as a
// 16-bit value in label maps). The left member of each limb pair is even:
// side s (L 0, R 1) has upper arm 2 + s, lower arm 4 + s, upper leg 6 + s
// and lower leg 8 + s.

#include <cstdint>
#include <string>

enum BodyPart : int32_t {
    Torso = 0,
    Head = 1,
    LUArm = 2,
    RUArm = 3,
    LLArm = 4,
    RLArm = 5,
    LULeg = 6,
    RULeg = 7,
    LLLeg = 8,
    RLLeg = 9,
    Unknown = 10,  // a pixel of the user that no part claims
    Invalid = 11,  // a pixel that is not the user's
};

// The enumerator's name; "INVALID_ENUM" for any other value.
inline std::string ToString(BodyPart part) {
    static const char* const kNames[] = {"Torso", "Head",  "LUArm", "RUArm",   "LLArm",  "RLArm",
                                         "LULeg", "RULeg", "LLLeg", "RLLeg", "Unknown", "Invalid"};
    const int32_t value = static_cast<int32_t>(part);
    return value >= 0 && value <= Invalid ? kNames[value] : "INVALID_ENUM";
}
