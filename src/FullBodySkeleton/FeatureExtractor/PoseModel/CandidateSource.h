#pragma once

// Where a body-part, limb or torso hypothesis came from. The pose model only
// stores, copies, saves (as four bytes) and compares it; the producers below
// set it, and a default-built candidate carries CANDIDATE_SOURCE_NONE.
// Other producers of the pipeline use further values below 18.

#include <cstdint>

enum CandidateSource : int32_t {
    // A part followed by the arm, leg or head tracker.
    CANDIDATE_SOURCE_TRACKER = 0,
    CANDIDATE_SOURCE_BODY_PART_DETECTOR = 1,
    // The medial axis' extreme points and foot detection.
    CANDIDATE_SOURCE_MEDIAL_AXIS = 2,
    CANDIDATE_SOURCE_TORSO_DETECTOR = 4,
    // The calibration's torso model, once complete.
    CANDIDATE_SOURCE_CALIBRATION_TORSO = 5,
    CANDIDATE_SOURCE_TORSO_FITTING = 6,
    // The torso frame the feature extractor keeps for the user.
    CANDIDATE_SOURCE_KEPT_TORSO = 8,
    CANDIDATE_SOURCE_ROW_BIN_LEG_DETECTOR = 10,
    CANDIDATE_SOURCE_LEG_GROWING_DETECTOR = 11,
    // A torso candidate turned 180 degrees about its y axis, about its z axis.
    CANDIDATE_SOURCE_TORSO_TURNED_Y = 12,
    CANDIDATE_SOURCE_TORSO_TURNED_Z = 13,
    // A tracked hand or foot handed to the other side's limb because the
    // torso candidate is flipped.
    CANDIDATE_SOURCE_HANDED_OVER = 14,
    CANDIDATE_SOURCE_NONE = 18,
};
