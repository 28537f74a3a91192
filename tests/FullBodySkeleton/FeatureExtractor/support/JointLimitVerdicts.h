#pragma once

// The shoulder and hip joint limits applied to a pose's four limbs the way
// the skeleton judges a detected candidate: arms through the fixed-point
// angles against the shoulder model (the YZ mask alone for a straight arm,
// the distance truncated to int, passing at 0 or below), legs through the
// float angles against the hip model (passing at 0 or below). Used by the
// tests of the shipped limits and the evaluation command's skeleton mode.

#include <array>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointLimits.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"

namespace skeleton_test_kit {

struct LimbVerdict {
    bool arm = true;
    Side side = L;
    // False when the joint-angle code finds no angles for the limb; such a
    // limb fails.
    bool computed = false;
    bool straight = false;
    // The model's signed distance in cells (for an arm, as the fixed-point
    // query returns it).
    float distance = 0;
    // Twist, elevation and azimuth of the right-equivalent limb, degrees.
    double twistDeg = 0;
    double elevationDeg = 0;
    double azimuthDeg = 0;
    bool passes = false;

    // "left arm", "right leg", ...
    std::string Name() const;
};

class JointLimitJudge {
public:
    // Loads "s.dat" and "h.dat" from a data directory and makes the
    // fixed-point grid; false with the reason when either does not load.
    bool Load(const std::string& dataDir, std::string& error);
    // Left arm, right arm, left leg, right leg.
    std::array<LimbVerdict, 4> Judge(const Pose& pose) const;

    const JointLimits<float>& Shoulder() const { return m_shoulder; }
    const JointLimits<float>& Hip() const { return m_hip; }

private:
    JointLimits<float> m_shoulder;
    JointLimits<float> m_hip;
};

}  // namespace skeleton_test_kit
