// The shipped joint-limit files judged the way the skeleton judges limb
// candidates: arms through the fixed-point angles against the shoulder
// model (the YZ mask alone for straight arms, the distance truncated to
// int), legs through the float angles against the hip model; with the
// allowance of a detected candidate and of a tracked one, both sides, in a
// turned and leaning torso. Then the shoulder model against the analytic
// shoulder model.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/ShoulderRotationLimits.h"
#include "JointLimitVerdicts.h"
#include "JointLimits/CanonicalPoses.h"
#include "JointLimits/RangeOfMotion.h"
#include "SceneRenderer/SceneRenderer.h"
#include "ShippedData.h"
#include "TruePose.h"

namespace {

using namespace joint_limit_generator;

constexpr double kDeg = 3.14159265358979323846 / 180.0;

class ShippedJointLimitsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (JointLimits<float>* model : {&s_shoulder, &s_hip}) {
            model->m_dataFile = vela_test::ShippedDataDir() + (model == &s_shoulder ? "/s.dat" : "/h.dat");
            ASSERT_TRUE(model->ReadJointLimitsData());
            model->CreateFPGrid();
        }
        std::string error;
        ASSERT_TRUE(s_judge.Load(vela_test::ShippedDataDir(), error)) << error;
    }

    // A torso turned 25 degrees and leaning 5 degrees forwards.
    static Frame3D<float> Torso() {
        const float yaw = static_cast<float>(25 * kDeg);
        const float lean = static_cast<float>(5 * kDeg);
        Matrix3X3<float> turn;
        turn.Set(std::cos(yaw), 0, std::sin(yaw), 0, 1, 0, -std::sin(yaw), 0, std::cos(yaw));
        Matrix3X3<float> tilt;
        tilt.Set(1, 0, 0, 0, std::cos(lean), -std::sin(lean), 0, std::sin(lean), std::cos(lean));
        return Frame3D<float>(Vector3D<float>(100, 900, 2600), turn * tilt);
    }
    // A right-limb direction in torso coordinates, for a side, in the world.
    static Vector3D<float> World(const Frame3D<float>& torso, const Vector3D<double>& d, Side side) {
        const Vector3D<float> local(static_cast<float>(side == L ? -d.x : d.x), static_cast<float>(d.y),
                                    static_cast<float>(d.z));
        return torso.m_orientation * local;
    }

    // The signed distance a candidate of the pose gets, and whether it is
    // straight.
    static float ArmDistance(const CanonicalPose& pose, Side side, bool& straight) {
        const Frame3D<float> torso = Torso();
        ArmCandidateInfo arm;
        arm.side = side;
        arm.torso = torso;
        arm.torsoFP = Frame3DFP(torso);
        arm.shoulder = torso.FrameToWorld(Vector3D<float>(side == L ? -180.0f : 180.0f, 250, 0));
        arm.elbow = arm.shoulder + World(torso, pose.upper, side) * 300.0f;
        arm.hand = arm.elbow + World(torso, pose.lower, side) * 270.0f;
        auto truncate = [](const Vector3D<float>& p) {
            return Vector3D<int>(static_cast<int>(p.x), static_cast<int>(p.y), static_cast<int>(p.z));
        };
        arm.shoulderInt = truncate(arm.shoulder);
        arm.elbowInt = truncate(arm.elbow);
        arm.handInt = truncate(arm.hand);
        EXPECT_TRUE(arm.ComputeRightEquivalentJointAngles_FP());
        straight = arm.straight;
        return straight ? s_shoulder.GetRightJointRotationSignedDistanceYZFP(arm.anglesFP)
                        : s_shoulder.GetRightJointRotationSignedDistanceFP(arm.anglesFP);
    }
    static float LegDistance(const CanonicalPose& pose, Side side, bool tracked, bool& straight) {
        const Frame3D<float> torso = Torso();
        LegCandidateInfo leg;
        leg.side = side;
        leg.tracked = tracked;
        leg.torso = torso;
        leg.hip = torso.FrameToWorld(Vector3D<float>(side == L ? -100.0f : 100.0f, -250, 0));
        leg.knee = leg.hip + World(torso, pose.upper, side) * 450.0f;
        leg.foot = leg.knee + World(torso, pose.lower, side) * 420.0f;
        EXPECT_TRUE(leg.ComputeRightEquivalentJointAngles());
        straight = leg.straight;
        return straight ? s_hip.GetRightJointRotationSignedDistanceYZ(leg.angles)
                        : s_hip.GetRightJointRotationSignedDistance(leg.angles);
    }

    static JointLimits<float> s_shoulder;
    static JointLimits<float> s_hip;
    static skeleton_test_kit::JointLimitJudge s_judge;
};

JointLimits<float> ShippedJointLimitsTest::s_shoulder;
JointLimits<float> ShippedJointLimitsTest::s_hip;
skeleton_test_kit::JointLimitJudge ShippedJointLimitsTest::s_judge;

TEST_F(ShippedJointLimitsTest, CanonicalPosesOnBothSides) {
    for (const CanonicalPose& pose : CanonicalPoses()) {
        for (const Side side : {R, L}) {
            SCOPED_TRACE(std::string(pose.name) + (side == L ? ", left" : ", right"));
            bool straight = false;
            if (pose.joint == Joint::Shoulder) {
                const int distance = static_cast<int>(ArmDistance(pose, side, straight));
                if (pose.allowed) {
                    EXPECT_LE(distance, 0) << "detected";
                } else {
                    EXPECT_GT(distance, 1) << "even when tracked";
                }
                continue;
            }
            const float detected = LegDistance(pose, side, false, straight);
            if (pose.allowed) {
                EXPECT_LE(detected, 1e-5f) << "detected";
                EXPECT_LE(LegDistance(pose, side, true, straight), 1.1f) << "tracked";
            } else {
                // A tracked leg bent by less than 50 degrees counts as straight
                // and is judged by its swing alone; the allowance is tested on
                // the detected leg's angles.
                EXPECT_GT(detected, 1.1f) << "even with the tracked allowance";
            }
        }
    }
}

// Every frame of the renderer's example scenes, through the true poses of
// the skeleton's test harness, with the allowance of a detected candidate:
// standing, walking, turning, the calibration pose, crossed arms and legs,
// wave, push, raise, swipe and circle; and the motion-capture clip.
TEST_F(ShippedJointLimitsTest, TheRenderersMotionsAreAllowed) {
    const char* scenes[] = {"standing.scene", "walk_across.scene", "turning.scene", "calibration.scene",
                            "crossed.scene",  "gestures.scene",    "bvh_clip.scene"};
    for (const char* name : scenes) {
        SCOPED_TRACE(name);
        vela::scene::Scene scene;
        std::string error;
        ASSERT_TRUE(vela::scene::LoadSceneFile(std::string(VELA_SCENE_EXAMPLES) + "/" + name, scene, error)) << error;
        vela::scene::SceneRenderer renderer(scene);
        ASSERT_TRUE(renderer.SetResolution(160, 120));
        int samples = 0;
        int passed = 0;
        std::string failures;
        vela::scene::RenderedFrame frame;
        for (int index = 0; index < renderer.FrameCount(); ++index) {
            renderer.Render(index, frame);
            for (const vela::scene::UserTruth& user : frame.truth.users) {
                for (const skeleton_test_kit::LimbVerdict& limb : s_judge.Judge(skeleton_test_kit::TruePose(user))) {
                    ++samples;
                    passed += limb.passes ? 1 : 0;
                    if (!limb.passes) {
                        failures += "frame " + std::to_string(index) + " " + limb.Name() + " " +
                                    std::to_string(limb.distance) + "\n";
                    }
                }
            }
        }
        std::cout << name << ": " << passed << " of " << samples << " limb samples pass\n";
        EXPECT_GT(samples, 0);
        EXPECT_EQ(samples, passed) << failures;
    }
}

// Straight arms, where only the swing is judged: away from its boundary the
// shoulder's YZ mask agrees with the analytic model's arm-pose test.
TEST_F(ShippedJointLimitsTest, TheSwingAgreesWithTheAnalyticArmPoseTest) {
    const double margin = range_of_motion::kToleranceDeg + 5.0;
    int compared = 0;
    for (int th = 0; th <= 180; th += 3) {
        for (int et = -180; et < 180; et += 3) {
            // Outwards a, up b, forwards c; torso coordinates (a, b, -c).
            const Vector3D<double> direction(-std::sin(et * kDeg) * std::sin(th * kDeg), -std::cos(th * kDeg),
                                             -std::cos(et * kDeg) * std::sin(th * kDeg));
            const double outside = std::min(range_of_motion::ArmSwingExcessDeg(direction), std::max(0.0, 179.0 - th));
            const Vector3D<float> elbow(static_cast<float>(direction.x * 300), static_cast<float>(direction.y * 300),
                                        static_cast<float>(direction.z * 300));
            const bool analytic = ShoulderRotationLimits::IsHandInTorsionLimits(Vector3D<float>(0, 0, 0), elbow, false,
                                                                                Matrix3X3<float>::Identity(), 1.0f,
                                                                                false);
            if (analytic != (outside == 0)) {
                continue;  // on the analytic model's own boundary
            }
            if (!analytic && outside < margin) {
                continue;
            }
            SCOPED_TRACE(::testing::Message() << "th " << th << " et " << et);
            const CanonicalPose pose{"straight", Joint::Shoulder, direction, direction, analytic};
            bool straight = false;
            const int distance = static_cast<int>(ArmDistance(pose, R, straight));
            ASSERT_TRUE(straight);
            EXPECT_EQ(analytic, distance <= 0);
            ++compared;
        }
    }
    EXPECT_GT(compared, 5000);
}

// How often the analytic torsion range and the shoulder masks agree on bent
// arms raised 25 to 155 degrees: a figure for the notes, not a limit.
TEST_F(ShippedJointLimitsTest, AgreementOfTheAnalyticTorsionRange) {
    int agree = 0;
    int total = 0;
    int maskOnly = 0;
    int analyticOnly = 0;
    for (int th = 25; th <= 155; th += 5) {
        for (int et = -135; et <= 60; et += 5) {
            const Vector3D<double> upper(-std::sin(et * kDeg) * std::sin(th * kDeg), -std::cos(th * kDeg),
                                         -std::cos(et * kDeg) * std::sin(th * kDeg));
            for (int twist = -180; twist < 180; twist += 10) {
                // The forearm bent 90 degrees, turned about the upper arm.
                const Vector3D<double> a = std::abs(upper.y) < 0.9 ? Vector3D<double>(0, 1, 0) : Vector3D<double>(1, 0, 0);
                Vector3D<double> e = a - upper * upper.Dot(a);
                e = e / std::sqrt(e.MagnitudeSquared());
                const Vector3D<double> g = upper.Cross(e);
                const Vector3D<double> lower = e * std::cos(twist * kDeg) + g * std::sin(twist * kDeg);
                const CanonicalPose pose{"bent", Joint::Shoulder, upper, lower, true};
                bool straight = false;
                const bool mask = static_cast<int>(ArmDistance(pose, R, straight)) <= 0;
                const Vector3D<float> elbow(static_cast<float>(upper.x * 300), static_cast<float>(upper.y * 300),
                                            static_cast<float>(upper.z * 300));
                const Vector3D<float> hand = elbow + Vector3D<float>(static_cast<float>(lower.x * 270),
                                                                     static_cast<float>(lower.y * 270),
                                                                     static_cast<float>(lower.z * 270));
                const bool analytic = ShoulderRotationLimits::IsHandInTorsionLimits(
                    Vector3D<float>(0, 0, 0), elbow, hand, false, Matrix3X3<float>::Identity(), 1.0f, false);
                agree += mask == analytic ? 1 : 0;
                maskOnly += mask && !analytic ? 1 : 0;
                analyticOnly += analytic && !mask ? 1 : 0;
                ++total;
            }
        }
    }
    const double rate = static_cast<double>(agree) / total;
    std::cout << "torsion agreement " << agree << " of " << total << " (" << 100.0 * rate << " %), masks alone "
              << maskOnly << ", analytic alone " << analyticOnly << "\n";
    RecordProperty("TorsionAgreementPercent", std::to_string(100.0 * rate));
    EXPECT_GT(total, 0);
}

}  // namespace
