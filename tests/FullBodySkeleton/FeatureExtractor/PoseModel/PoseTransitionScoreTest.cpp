#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseScoring.h"
#include "ScoringFixtures.h"

namespace transition_test {

using scoring_test::FullPose;
using scoring_test::Refresh;

constexpr float kPi = 3.14159265358979f;

Matrix3X3<float> AboutY(float degrees) {
    const float a = degrees * kPi / 180.0f;
    Matrix3X3<float> r = Matrix3X3<float>::Identity();
    r.SetColumn(0, Vector3D<float>(std::cos(a), 0, -std::sin(a)));
    r.SetColumn(2, Vector3D<float>(std::sin(a), 0, std::cos(a)));
    return r;
}

Matrix3X3<float> AboutX(float degrees) {
    const float a = degrees * kPi / 180.0f;
    Matrix3X3<float> r = Matrix3X3<float>::Identity();
    r.SetColumn(1, Vector3D<float>(0, std::cos(a), std::sin(a)));
    r.SetColumn(2, Vector3D<float>(0, -std::sin(a), std::cos(a)));
    return r;
}

Pose Turned(Pose pose, const Matrix3X3<float>& rotation) {
    pose.torso.m_orientation = rotation;
    Refresh(pose);
    return pose;
}

Pose Moved(Pose pose, const Vector3D<float>& by) {
    pose.torso.m_origin += by;
    Refresh(pose);
    return pose;
}

class TransitionScore : public ::testing::Test {
protected:
    TransitionScore() : scoring(body, nullptr) { scoring.handOverlapStdDev = 0; }

    int Score(const Pose& a, const Pose& b, bool flipPermitted = false) {
        return scoring.ComputePoseTransitionScore(a, b, flipPermitted, info);
    }

    BodyParameters body;
    PoseScoring scoring;
    PoseScoring::Info info;
};

const std::string kAllOnes = "1.00 * 1.00 * 1.00 * 1.00 * 1.00 * 1.00\n1.00 * 1.00 * 1.00 * 1.00 * 1.00\n";

TEST_F(TransitionScore, EdgeCases) {
    const Pose a = FullPose();
    Pose onlyLeft = a;
    onlyLeft.armValid[R] = false;
    Refresh(onlyLeft);
    Pose onlyRight = a;
    onlyRight.armValid[L] = false;
    Refresh(onlyRight);
    Pose surer = a;
    surer.confidence[Pose::HandConfidence(L)] = 0.5f;
    Pose handMoved = a;
    handMoved.hand[L].x += 300;
    handMoved.elbow[L].x += 200;
    Refresh(handMoved);
    Pose footMoved = a;
    footMoved.foot[R].z += 300;
    footMoved.knee[R].z += 150;
    Refresh(footMoved);
    Pose legLost = a;
    legLost.legValid[L] = false;
    Refresh(legLost);
    // Hands at the far ends of what a pose may hold: their squared distance
    // does not fit 64 bits and must cost the capped term.
    Pose handFarLeft = a;
    handFarLeft.hand[L].x = -2.0e9f;
    Refresh(handFarLeft);
    Pose handFarRight = a;
    handFarRight.hand[L].x = 2.0e9f;
    Refresh(handFarRight);
    struct Case {
        const char* name;
        Pose earlier;
        Pose later;
        int expected;
    };
    const Case cases[] = {
        {"identical", a, a, 0},
        {"torso moved 30 mm", a, Moved(a, Vector3D<float>(30, 0, 0)), 512},
        {"torso moved 721 mm", a, Moved(a, Vector3D<float>(0, 721, 0)), 295732},
        {"torso moved 722 mm", a, Moved(a, Vector3D<float>(0, 0, 722)), 295822},
        {"torso moved 5 m", a, Moved(a, Vector3D<float>(5000, 0, 0)), 295822},
        {"turned 30 degrees", a, Turned(a, AboutY(30)), 215},
        {"turned 90 degrees", a, Turned(a, AboutY(90)), 1608},
        {"turned 180 degrees, facing away", a, Turned(a, AboutY(180)), 3217},
        // Towards the sensor after facing away: a turn-around, not charged.
        {"turn-around", Turned(a, AboutY(180)), a, 0},
        {"upside down", Turned(a, AboutX(180)), a, 0},
        {"a lost arm", a, onlyLeft, 709},
        {"a gained arm", onlyLeft, a, 0},
        {"left arm to right arm", onlyLeft, onlyRight, 709 + 709},
        // 300^2 x 1024 / 45000 and 200^2 x 1024 / 80000.
        {"hand and elbow moved", a, handMoved, 2048 + 512},
        {"higher hand confidence", surer, handMoved, 0},
        // (300^2 / 8) x 1024 / 22500 and (150^2 / 8) x 1024 / 22500.
        {"foot and knee moved", a, footMoved, 512 + 128},
        {"a lost leg", a, legLost, 709},
        // 532480000 / 45000, as for any hand moved more than 721 mm.
        {"hand moved 4e9 mm", handFarLeft, handFarRight, 11833},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, Score(c.earlier, c.later)) << c.name;
    }
    EXPECT_EQ(0, Score(a, a));
    EXPECT_EQ(kAllOnes, info.GetInfo());
    // Permitted, the half turn is charged in full.
    EXPECT_EQ(3217, Score(Turned(a, AboutY(180)), a, true));
}

TEST_F(TransitionScore, InfoRecordHoldsTheTermsScaled) {
    const Pose a = FullPose();
    Pose b = Moved(a, Vector3D<float>(30, 0, 0));
    b.head = a.head + Vector3D<float>(120, 0, 0);
    b.hand[R] = a.hand[R] + Vector3D<float>(0, 150, 0);
    Refresh(b);
    // The head moved 120 mm more than the torso: 1024 / 2; the right hand
    // 150 mm (relative to the pose's points, not to the torso): 512.
    EXPECT_EQ(512 + 512 + 512, Score(a, b));
    EXPECT_EQ(512.0f / 4096, info.torsoPosition);
    EXPECT_EQ(0.0f, info.torsoRotation);
    EXPECT_EQ(512.0f / 4096, info.head);
    EXPECT_EQ(512.0f / 4096, info.hand[R]);
    EXPECT_EQ(0.0f, info.hand[L]);
    char expected[200];
    const double t = std::exp(-0.125);
    std::snprintf(expected, sizeof(expected),
                  "%.2f * 1.00 * %.2f * 1.00 * 1.00 * %.2f\n1.00 * 1.00 * 1.00 * 1.00 * 1.00\n", t, t, t);
    EXPECT_EQ(expected, info.GetInfo());
    // The head needs both confidences at exactly 1.
    b.confidence[Pose::HEAD_CONFIDENCE] = 0.99f;
    EXPECT_EQ(512 + 512, Score(a, b));
}

TEST_F(TransitionScore, ArmOverlap) {
    scoring.handOverlapStdDev = 100;
    const Pose a = FullPose();
    // Identical poses cost the overlap term alone; its terms stay out of
    // the record. Hands 500 mm apart, elbows 460: the larger is the hands';
    // the crossed pairs are farther apart.
    const int P = 500 * 500;
    EXPECT_EQ((8180000 + P / 2) / P, Score(a, a));
    EXPECT_EQ(kAllOnes, info.GetInfo());
    Pose touching = a;
    touching.hand[R] = touching.hand[L];
    touching.elbow[R] = touching.elbow[L];
    Refresh(touching);
    // From touching arms to touching arms: every arm term 0 but the overlap.
    EXPECT_EQ(8180000, Score(touching, touching));
    // Without both of B's arms there is no overlap term.
    Pose oneArm = touching;
    oneArm.armValid[R] = false;
    Refresh(oneArm);
    EXPECT_EQ(0, Score(oneArm, oneArm));
    // Arms 10 m apart: P capped at 10000000.
    Pose apart = a;
    apart.hand[L].x = apart.elbow[L].x = -6000;
    apart.hand[R].x = apart.elbow[R].x = 6000;
    Refresh(apart);
    EXPECT_EQ(1, Score(apart, apart));
}

TEST_F(TransitionScore, TurnAroundComparesTheOtherSidesValidity) {
    // A faces away with only its right arm; B faces the sensor with only its
    // left arm. B's left arm is judged by A's right arm's validity, while its
    // hand is still compared with A's left hand.
    Pose a = Turned(FullPose(), AboutY(180));
    a.armValid[L] = false;
    a.hand[L] = a.hand[L] + Vector3D<float>(300, 0, 0);
    Refresh(a);
    Pose b = FullPose();
    b.armValid[R] = false;
    Refresh(b);
    // Left: 300^2 x 1024 / 45000 = 2048; the elbows are equal. Right: A's
    // left arm is not valid, so nothing. Side change: 709.
    EXPECT_EQ(2048 + 709, Score(a, b));
    EXPECT_EQ(2048.0f / 4096, info.hand[L]);
    EXPECT_EQ(0.0f, info.hand[R]);
}

TEST_F(TransitionScore, IgnoredLegs) {
    scoring.poseTransitionIgnoreLegs = true;
    const Pose a = FullPose();
    Pose b = a;
    b.foot[L].x += 500;
    b.legValid[R] = false;
    Refresh(b);
    EXPECT_EQ(0, Score(a, b));
    Pose onlyLeftLeg = a;
    onlyLeftLeg.legValid[R] = false;
    Pose onlyRightLeg = a;
    onlyRightLeg.legValid[L] = false;
    EXPECT_EQ(0, Score(onlyLeftLeg, onlyRightLeg));
    scoring.poseTransitionIgnoreLegs = false;
    EXPECT_EQ(709 + 709, Score(onlyLeftLeg, onlyRightLeg));
}

}  // namespace transition_test
