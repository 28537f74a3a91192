#pragma once

// Anthropometric ratios that derive body dimensions from a body height:
// ratios of the height unless marked as millimetres.

class BodyProportions {
public:
    static constexpr float s_shoulderWidth = 0.1835f;
    // Plausible shoulder widths per height, for the calibration.
    static constexpr float s_minShoulderWidth = 0.17f;
    static constexpr float s_maxShoulderWidth = 0.215f;
    static constexpr float s_shoulderHeight = 0.818f;
    static constexpr float s_hipWidth = 0.12f;
    static constexpr float s_torsoHeight = 0.26f;
    static constexpr float s_upperArm = 0.17f;
    // The forearm without and with the hand.
    static constexpr float s_lowerArm = 0.14f;
    static constexpr float s_lowerArmHand = 0.17f;
    static constexpr float s_hand = 0.108f;
    static constexpr float s_lowerArmToHandCom = 0.194f;
    static constexpr float s_lowerArmFull = 0.248f;
    static constexpr float s_armFull = 0.418f;
    // Ratios of the arm tracker.
    static constexpr float s_armLowerRatio = 0.9129412f;
    static constexpr float s_armUpperRatio = 1.7505882f;
    static constexpr float s_upperLeg = 0.26f;
    static constexpr float s_lowerLeg = 0.25f;
    // Limits of the arm tracker's elbow test.
    static constexpr float s_upperLimitElbowsLowerArm = 2.6984537f;
    static constexpr float s_lowerLimitElbowsLowerArm = 1.9820162f;
    // The head's share of the height at 1800 mm and above, and at 1000 mm
    // and below.
    static constexpr float s_headProportionAt1800mm = 0.125f;
    static constexpr float s_headProportionAt1000mm = 0.17f;
    // Millimetres.
    static constexpr float s_halfHeadDepth = 90.0f;
    static constexpr float s_neckHeight = 0.06f;
    // Millimetres.
    static constexpr float s_lowerArmBoneRadius = 50.0f;
    static constexpr float s_upperArmBoneRadius = 80.0f;
};
