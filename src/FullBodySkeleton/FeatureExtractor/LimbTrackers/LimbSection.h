#pragma once

// The two sections of a limb (upper arm or thigh, lower arm or shank), the
// index of every per-section record of the limb trackers.

#include <cstdint>

enum LimbSection : int32_t {
    LIMB_SECTION_UPPER = 0,
    LIMB_SECTION_LOWER = 1,
    LIMB_SECTION_NONE = 2,
};
