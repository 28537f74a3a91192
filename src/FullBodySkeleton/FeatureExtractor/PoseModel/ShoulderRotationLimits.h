#pragma once

// An analytic model of the arm's axial rotation (torsion) about the upper arm
// as a function of the upper arm's elevation and azimuth relative to the
// torso, and a test of a shoulder, elbow and hand against it. Nothing in the
// per-frame path calls it; the joint-limit masks are what the tracker uses.

#include <string>

#include "QuorLibrary/Math/Matrix3X3.h"
#include "QuorLibrary/Math/Vector3D.h"

class ShoulderRotationLimits {
public:
    // A short text describing the last test.
    struct DebugData {
        std::string text;
    };

    // The two ends of the allowed torsion range, radians, for elevation th
    // (0 hanging, pi straight up) and azimuth et (0 forward, -pi/2 out to
    // the side), radians.
    static void GetLimits(float th, float et, float& first, float& second);

    // armPoseAllowed: the upper arm's direction is possible (with strict
    // elevation nothing above 110 degrees). torsionAllowed: with a hand, the
    // forearm's torsion lies in the range widened (factor above 1) or
    // narrowed about its middle; a nearly straight arm has no torsion and
    // never passes. The torso's columns are its axes in world coordinates.
    static void IsHandInTorsionLimits(const Vector3D<float>& shoulder, const Vector3D<float>& elbow,
                                      const Vector3D<float>* hand, bool leftArm, const Matrix3X3<float>& torso,
                                      float rangeFactor, bool strictElevation, bool& armPoseAllowed,
                                      bool& torsionAllowed, DebugData* debug);
    // Both tests passed.
    static bool IsHandInTorsionLimits(const Vector3D<float>& shoulder, const Vector3D<float>& elbow,
                                      const Vector3D<float>& hand, bool leftArm, const Matrix3X3<float>& torso,
                                      float rangeFactor, bool strictElevation);
    // The arm pose test alone.
    static bool IsHandInTorsionLimits(const Vector3D<float>& shoulder, const Vector3D<float>& elbow, bool leftArm,
                                      const Matrix3X3<float>& torso, float rangeFactor, bool strictElevation);
};
