// The analytic shoulder torsion model: the arm-pose test, the torsion test
// and its range factor, on both sides.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/ShoulderRotationLimits.h"

namespace {

// Torso axes (columns): x to the user's right, y up, z backwards; the local
// arm frame then has a outwards, b up, c forwards.
Matrix3X3<float> UprightTorso() { return Matrix3X3<float>::Identity(); }

// A right-arm point from local arm coordinates (outwards, up, forwards).
Vector3D<float> ArmLocal(float a, float b, float c) { return Vector3D<float>(a, b, -c); }

TEST(ShoulderRotationLimitsTest, EdgeCases) {
    struct Case {
        const char* name;
        Vector3D<float> elbow;
        bool hasHand;
        Vector3D<float> hand;
        bool strict;
        bool armPose;
        // -1: either.
        int torsion;
        // The debug text begins with prefix and holds part; an empty prefix
        // means no text.
        const char* prefix;
        const char* part;
    };
    const float s120 = std::sin(120 * 0.017453292f);
    const float c120 = std::cos(120 * 0.017453292f);
    const std::vector<Case> cases = {
        {"hanging arm, strict", ArmLocal(0, -300, 0), false, {}, true, true, 0, "", ""},
        {"hanging arm", ArmLocal(0, -300, 0), false, {}, false, true, 0, "", ""},
        // Raised 120 degrees from hanging, pointing back (azimuth 180).
        {"raised above 110 degrees, strict", ArmLocal(0, -300 * c120, -300 * s120), false, {}, true, false, 0,
         "th=2.09", ""},
        {"raised above 110 degrees and back", ArmLocal(0, -300 * c120, -300 * s120), false, {}, false, false, 0,
         "th=2.09 et=", "3.14"},
        {"raised above 110 degrees forwards", ArmLocal(0, -300 * c120, 300 * s120), false, {}, false, true, 0, "", ""},
        // Elbow bent by about 10 degrees.
        {"straighter than 20 degrees", ArmLocal(0, -300, 0), true, ArmLocal(0, -565, 47), false, true, 0,
         "th=0.00 et=", " ph=0.18"},
        {"straight arm", ArmLocal(300, 0, 0), true, ArmLocal(570, 0, 0), false, true, 0, "th=1.57 et=-1.57 ph=", "ph=0.00"},
        // Folded by 170 degrees: the torsion is judged.
        {"folded arm", ArmLocal(300, 0, 0), true, ArmLocal(300 - 266, 0, 47), false, true, -1,
         "th=1.57 et=-1.57 ph=2.97 zet=", "wristValid="},
        {"sideways, forearm forward", ArmLocal(300, 0, 0), true, ArmLocal(300, 0, 250), false, true, 1,
         "th=1.57 et=-1.57 ph=1.57 zet=", "wristValid=1"},
    };
    for (const bool left : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (left ? ", left" : ", right"));
            const Vector3D<float> mirror(left ? -1.0f : 1.0f, 1, 1);
            const Vector3D<float> shoulder(left ? -180.0f : 180.0f, 400, 2500);
            auto place = [&](const Vector3D<float>& p) {
                return shoulder + Vector3D<float>(p.x * mirror.x, p.y, p.z);
            };
            bool armPose = !c.armPose;
            bool torsion = true;
            ShoulderRotationLimits::DebugData debug;
            const Vector3D<float> hand = place(c.hand);
            ShoulderRotationLimits::IsHandInTorsionLimits(shoulder, place(c.elbow), c.hasHand ? &hand : nullptr, left,
                                                          UprightTorso(), 1.0f, c.strict, armPose, torsion, &debug);
            EXPECT_EQ(c.armPose, armPose);
            if (c.torsion >= 0) {
                EXPECT_EQ(c.torsion == 1, torsion);
            }
            if (c.prefix[0] == '\0') {
                EXPECT_EQ("", debug.text);
            } else {
                EXPECT_EQ(0u, debug.text.find(c.prefix)) << debug.text;
                EXPECT_NE(std::string::npos, debug.text.find(c.part)) << debug.text;
                // Each ending reports only what it looked at.
                const bool torsionLooked = std::string(c.prefix).find("zet=") != std::string::npos;
                EXPECT_EQ(torsionLooked, debug.text.find("zet=") != std::string::npos) << debug.text;
                if (std::string(c.prefix) == "th=2.09") {
                    EXPECT_EQ("th=2.09", debug.text);
                }
            }
        }
    }
}

// The factor scales the range about its middle: 1 keeps the polynomial's
// ends, 0 leaves only the middle.
TEST(ShoulderRotationLimitsTest, TheRangeFactorScalesTheRangeAboutItsMiddle) {
    const Vector3D<float> shoulder(0, 0, 0);
    const Vector3D<float> elbow = ArmLocal(300, 0, 0);
    const Vector3D<float> hand = ArmLocal(300, 0, 250);
    float first = 0;
    float second = 0;
    ShoulderRotationLimits::GetLimits(1.5707964f, -1.5707964f, first, second);
    const float middle = (first + second) / 2;
    for (const float factor : {1.0f, 0.0f, 2.0f}) {
        SCOPED_TRACE(factor);
        bool armPose = false;
        bool torsion = false;
        ShoulderRotationLimits::DebugData debug;
        ShoulderRotationLimits::IsHandInTorsionLimits(shoulder, elbow, &hand, false, UprightTorso(), factor, false, armPose,
                                                      torsion, &debug);
        char range[64];
        std::snprintf(range, sizeof(range), "(range=%.2f,%.2f)", middle + (first - middle) * factor,
                      middle + (second - middle) * factor);
        EXPECT_NE(std::string::npos, debug.text.find(range)) << debug.text;
    }
    // The forearm forward lies inside the full range and off its middle.
    EXPECT_TRUE(ShoulderRotationLimits::IsHandInTorsionLimits(shoulder, elbow, hand, false, UprightTorso(), 1.0f, false));
    EXPECT_FALSE(ShoulderRotationLimits::IsHandInTorsionLimits(shoulder, elbow, hand, false, UprightTorso(), 0.0f, false));
    EXPECT_TRUE(ShoulderRotationLimits::IsHandInTorsionLimits(shoulder, elbow, false, UprightTorso(), 0.0f, false));
}

}  // namespace
