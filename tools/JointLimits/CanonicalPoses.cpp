/*
 * Builds, once, the fixed table of canonical test poses: 19 shoulder poses followed by 16 hip
 * poses. Each pose is a right limb given by unit upper and lower segment directions, plus whether
 * the range of motion must allow it. Directions are written either as rough vectors made unit by
 * Unit, or as angles turned in a plane by Sagittal and Frontal. The pictures number poses by their
 * place in this one list, so reordering or inserting an entry renumbers every later pose.
 */
#include "JointLimits/CanonicalPoses.h"

#include <cmath>

namespace joint_limit_generator {

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Scales a rough direction to unit length, so (0.08, -1, -0.02), of length about 1.0034, becomes
// about (0.0797, -0.9966, -0.0199); every vector given here is non-zero.
Vector3D<double> Unit(double x, double y, double z) {
    const Vector3D<double> v(x, y, z);
    return v / std::sqrt(v.MagnitudeSquared());
}

// Down, turned by degrees towards the front (negative: towards the back)
// in the sagittal plane.
Vector3D<double> Sagittal(double degrees) { return Unit(0, -std::cos(degrees * kDeg), -std::sin(degrees * kDeg)); }
// Down, turned outwards by degrees in the frontal plane.
Vector3D<double> Frontal(double degrees) { return Unit(std::sin(degrees * kDeg), -std::cos(degrees * kDeg), 0); }

// With y up and -z forward, Sagittal(0) is straight down (0, -1, 0), Sagittal(90) is straight
// forward (0, 0, -1) and Sagittal(-20) is about (0, -0.94, 0.34), down and back. Frontal(30) is
// (0.5, -0.866, 0), out to the right. The bend between two sagittal segments is the difference of
// their degrees, so Sagittal(30) then Sagittal(-5) is a knee bent 35.
std::vector<CanonicalPose> MakePoses() {
    const Joint arm = Joint::Shoulder;
    const Joint leg = Joint::Hip;
    // Fields run name, joint, upper, lower, allowed; the last four arm poses and the last four leg
    // poses are the ones that must be rejected.
    return {
        {"arm hanging relaxed", arm, Unit(0.08, -1, -0.02), Unit(0.05, -1, -0.15), true},
        {"arm hanging, elbow bent 90 forward", arm, Unit(0, -1, 0), Unit(0, 0, -1), true},
        {"arm out sideways (T-pose)", arm, Unit(1, 0, 0), Unit(1, 0, 0), true},
        {"calibration pose", arm, Unit(1, 0, 0), Unit(0, 1, 0), true},
        {"arm raised straight up", arm, Unit(0, 1, 0), Unit(0, 1, 0), true},
        {"arm raised forward, straight", arm, Unit(0, 0, -1), Unit(0, 0, -1), true},
        {"arm raised forward, forearm up", arm, Unit(0, 0, -1), Unit(0, 1, 0), true},
        {"reaching forward", arm, Unit(0.1, -0.3, -1), Unit(0, -0.1, -1), true},
        {"pushing forward", arm, Unit(0.15, -0.6, -0.8), Unit(0, 0.1, -1), true},
        {"arms crossed over the chest", arm, Unit(0.1, -0.75, -0.6), Unit(-1, 0.15, 0), true},
        {"hand on the hip", arm, Unit(0.55, -0.8, 0.25), Unit(-0.6, -0.6, -0.5), true},
        {"hands clasped behind the head", arm, Unit(0.95, 0.3, 0), Unit(-0.9, 0.3, 0.2), true},
        {"waving, forearm up", arm, Unit(0.8, -0.2, -0.55), Unit(0.1, 1, 0), true},
        {"walking, arm swung forward", arm, Sagittal(20), Sagittal(37), true},
        {"walking, arm swung back", arm, Sagittal(-20), Sagittal(-8), true},
        {"elbow bent backwards by 45", arm, Unit(0, -1, 0), Sagittal(-45), false},
        {"hanging arm, forearm straight back", arm, Unit(0, -1, 0), Unit(0, 0, 1), false},
        {"upper arm straight back at shoulder height", arm, Unit(0, 0, 1), Unit(0, 0, 1), false},
        {"upper arm sideways, forearm backwards", arm, Unit(1, 0, 0), Unit(0, 0, 1), false},

        {"standing straight", leg, Unit(0, -1, 0), Unit(0, -1, 0), true},
        {"standing, knee bent 35", leg, Sagittal(17), Sagittal(-18), true},
        {"walking, thigh 30 forward, knee bent 10", leg, Sagittal(30), Sagittal(20), true},
        {"walking, thigh 30 forward, knee bent 35", leg, Sagittal(30), Sagittal(-5), true},
        {"walking, thigh 30 forward, knee bent 60", leg, Sagittal(30), Sagittal(-30), true},
        {"walking, thigh 15 back, knee bent 40", leg, Sagittal(-15), Sagittal(-55), true},
        {"knee raised to hip height, shin hanging", leg, Sagittal(90), Unit(0, -1, 0), true},
        {"sitting", leg, Unit(0.15, -0.05, -1), Unit(0, -1, 0.1), true},
        {"squatting", leg, Unit(0.3, 0.45, -0.85), Unit(0.05, -0.9, 0.45), true},
        {"side step of 30", leg, Frontal(30), Frontal(30), true},
        {"kick 60 forward", leg, Sagittal(60), Sagittal(55), true},
        {"standing with the legs crossed", leg, Unit(-0.3, -1, -0.1), Unit(-0.1, -1, 0), true},
        {"knee bent forwards by 45", leg, Unit(0, -1, 0), Sagittal(45), false},
        {"thigh abducted 80", leg, Frontal(80), Frontal(80), false},
        {"thigh extended 60 backwards", leg, Sagittal(-60), Sagittal(-60), false},
        {"standing thigh, shin turned 90 sideways", leg, Unit(0, -1, 0), Unit(1, 0, 0), false},
    };
}

}  // namespace

const std::vector<CanonicalPose>& CanonicalPoses() {
    // Built by MakePoses on the first call only; C++ runs this initialisation once even if first
    // calls race, and the returned reference stays valid until exit.
    static const std::vector<CanonicalPose> s_poses = MakePoses();
    return s_poses;
}

}  // namespace joint_limit_generator
