/*
 * Checks how three joint positions become right-equivalent joint angles and a middle (bend) value,
 * in float and in Q12 fixed point where 4096 stands for one radian. It also covers the canonical
 * folding of angle triples and the inverse forms that rebuild limb directions from angles. Small
 * wrappers call the static ArmCandidateInfo and LegCandidateInfo computations and gather their
 * output parameters into result structs. Mirrored reflects points through the torso's y-z plane so
 * each left limb can be compared with its right image. Fixed tables pin down the straightness
 * thresholds and the singular branch, and RandomLimbs feeds seeded torsos and segments to the
 * float-versus-fixed-point and right-versus-left comparisons.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointAngleBasis.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointAngles.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"

namespace {

// The float nearest pi. Several checks compare results against it with exact equality, for example
// ModRange(kPi, -kPi, kPi) must give exactly -kPi.
constexpr float kPi = 3.1415927f;
// One degree in radians, so 177 * kDegree is about 3.0892.
constexpr float kDegree = kPi / 180;

// The smallest difference of two angles modulo 2 pi.
float AngleDifference(float a, float b) {
    // ModRange folds into the half-open [-pi, pi), so the absolute value is at most pi. For
    // example a = 3.0 and b = -3.0 differ by 6.0, which folds to about -0.283, giving 0.283.
    return std::fabs(ModRange(a - b, -kPi, kPi));
}

// Compares the three components modulo 2 pi, so an expected pi and an actual -pi count as equal;
// the tolerance is in radians.
void ExpectSameAngles(const Vector3D<float>& expected, const Vector3D<float>& actual, float tolerance) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_LE(AngleDifference(expected[i], actual[i]), tolerance)
            << "angle " << i << ": " << expected[i] << " vs " << actual[i];
    }
}

// Q12 to radians: 12867 becomes about 3.14136, which lies within 3e-3 of pi.
Vector3D<float> FromFP(const Vector3D<int>& angles) {
    return Vector3D<float>(angles.x / 4096.0f, angles.y / 4096.0f, angles.z / 4096.0f);
}

// Output parameters of the float arm computation, in call order; ok holds its return value.
struct ArmResult {
    bool ok;
    Vector3D<float> angles;
    float middleAngle;
    bool straight;
    bool nearSingular;
    Vector3D<float> singular;
};

// Fixed-point counterpart. The middle value is compared further down against the cosine of the
// float middle angle scaled by 2^24.
struct ArmResultFP {
    bool ok;
    Vector3D<int> angles;
    int32_t middleValue;
    bool straight;
    bool nearSingular;
    Vector3D<int> singular;
};

// Value-initialising r means any output the call leaves untouched reads as zero or false.
ArmResult ArmAngles(const Frame3D<float>& torso, const Vector3D<float>& s, const Vector3D<float>& e,
                    const Vector3D<float>& h, Side side) {
    ArmResult r{};
    r.ok = ArmCandidateInfo::ComputeRightEquivalentJointAngles(torso, s, e, h, side, r.angles, r.middleAngle,
                                                               r.straight, r.nearSingular, r.singular);
    return r;
}

ArmResultFP ArmAnglesFP(const Frame3D<float>& torso, const Vector3D<float>& s, const Vector3D<float>& e,
                        const Vector3D<float>& h, Side side) {
    ArmResultFP r{};
    // The fixed-point form takes the torso as Frame3DFP and integer points. Callers therefore pass
    // whole-number points whenever both forms must see the same limb.
    r.ok = ArmCandidateInfo::ComputeRightEquivalentJointAngles_FP(Frame3DFP(torso), s.Round(), e.Round(), h.Round(),
                                                                  side, r.angles, r.middleValue, r.straight,
                                                                  r.nearSingular, r.singular);
    return r;
}

// The point mirrored through the torso's y-z plane.
Vector3D<float> Mirrored(const Frame3D<float>& torso, const Vector3D<float>& p) {
    // Mirror in the torso's own frame. With kUpright, world (200, 1450, 2500) becomes local (200,
    // 250, 0), then (-200, 250, 0), then world (-200, 1450, 2500).
    Vector3D<float> local = torso.WorldToFrame(p);
    local.x = -local.x;
    return torso.FrameToWorld(local);
}

// Identity rotation, so frame axes equal world axes and a local point only moves by the origin (0,
// 1200, 2500).
const Frame3D<float> kUpright(Vector3D<float>(0, 1200, 2500), Matrix3X3<float>::Identity());

// One table row; angles is read only when checkAngles is set.
struct LimbCase {
    const char* name;
    Vector3D<float> root, middle, end;  // relative to the torso origin, right side
    bool straight;
    bool checkAngles;
    Vector3D<float> angles;
};

// Right arms with the upright torso; each is also run mirrored as a left arm,
// which must give the same angles.
TEST(JointAnglesTest, ArmCases) {
    const float bend177 = 177 * kDegree;
    const float bend31 = 31 * kDegree;
    // Each elbow-angle row names the angle between the forearm and the upper arm's direction (29,
    // 31, 90), or how far the forearm is folded back (170, 177). The rows bracket the straightness
    // thresholds: 29 is straight and 31 is not; 177 is straight and 170 is not.
    const LimbCase cases[] = {
        // Hanging straight down: the upper arm along the torso's y axis.
        {"hanging straight", {200, 250, 0}, {200, -50, 0}, {200, -300, 0}, true, true, {kPi, kPi / 2, 0}},
        // Straight out sideways.
        {"straight sideways", {200, 250, 0}, {500, 250, 0}, {750, 250, 0}, true, true, {-kPi, 0, 0}},
        // A right angle at the elbow: judged with the 5-degree margin.
        {"elbow at 90 degrees", {200, 250, 0}, {500, 250, 0}, {500, 250, -250}, false, false, {}},
        {"elbow at 177 degrees", {200, 250, 0}, {500, 250, 0},
         {500 - 250 * std::cos(bend177 - kPi), 250, 250 * std::sin(bend177 - kPi)}, true, false, {}},
        {"elbow at 170 degrees", {200, 250, 0}, {500, 250, 0},
         {500 - 250 * std::cos(10 * kDegree), 250, -250 * std::sin(10 * kDegree)}, false, false, {}},
        {"elbow at 29 degrees", {200, 250, 0}, {500, 250, 0},
         {500 + 250 * std::cos(29 * kDegree), 250, -250 * std::sin(29 * kDegree)}, true, false, {}},
        {"elbow at 31 degrees", {200, 250, 0}, {500, 250, 0},
         {500 + 250 * std::cos(bend31), 250, -250 * std::sin(bend31)}, false, false, {}},
        // Raised straight up: the other end of the singularity.
        {"raised straight", {200, 250, 0}, {200, 550, 0}, {200, 800, 0}, true, true, {-kPi, -kPi / 2, 0}},
    };
    for (const LimbCase& c : cases) {
        for (Side side : {R, L}) {
            SCOPED_TRACE(std::string(c.name) + " " + ToString(side));
            // The right side uses the local point as is. The left side uses its mirror image, so
            // both sides describe the same limb.
            const auto place = [side](const Vector3D<float>& p) {
                const Vector3D<float> world = kUpright.FrameToWorld(p);
                return side == R ? world : Mirrored(kUpright, world);
            };
            const ArmResult f = ArmAngles(kUpright, place(c.root), place(c.middle), place(c.end), side);
            const ArmResultFP i = ArmAnglesFP(kUpright, place(c.root), place(c.middle), place(c.end), side);
            // ASSERT rather than EXPECT, since the checks below read outputs that are meaningful
            // only on success.
            ASSERT_TRUE(f.ok);
            ASSERT_TRUE(i.ok);
            EXPECT_EQ(c.straight, f.straight);
            EXPECT_EQ(c.straight, i.straight);
            if (c.checkAngles) {
                ExpectSameAngles(c.angles, f.angles, 1e-5f);
                // The looser bound covers Q12 rounding, where one unit is about 2.4e-4 rad; the
                // hanging case alone lands one unit short of pi.
                ExpectSameAngles(c.angles, FromFP(i.angles), 3e-3f);
                // In the three checked rows |y| is either 0 or pi/2, so only the hanging and
                // raised arms count as near singular.
                EXPECT_EQ(std::fabs(c.angles.y) > 1.0f, f.nearSingular);
                EXPECT_EQ(std::fabs(c.angles.y) > 1.0f, i.nearSingular);
            }
        }
    }
    // The singular branch gives exactly +pi/2 and an azimuth of 0, wrapped
    // twist -pi; the raised arm folds the azimuth into the twist.
    const ArmResult hanging = ArmAngles(kUpright, {200, 1450, 2500}, {200, 1150, 2500}, {200, 900, 2500}, R);
    // 1.5707964f is the float nearest pi/2, so exact equality holds.
    EXPECT_EQ(1.5707964f, hanging.angles.y);
    EXPECT_EQ(0.0f, hanging.angles.z);
    // The twist is -pi rather than pi because results lie in [-pi, pi).
    EXPECT_EQ(-kPi, hanging.angles.x);
    EXPECT_TRUE(hanging.nearSingular);
    // 6434 is pi/2 * 4096 rounded. Since 12867 is below the Q12 pi of 12868, the twist stays
    // positive here, and it still matches the float -pi modulo 2 pi.
    const ArmResultFP hangingFP = ArmAnglesFP(kUpright, {200, 1450, 2500}, {200, 1150, 2500}, {200, 900, 2500}, R);
    // The integer arc tangent of (0, -1) falls one unit short of pi.
    EXPECT_EQ(Vector3D<int>(12867, 6434, 0), hangingFP.angles);
    const ArmResult sideways = ArmAngles(kUpright, {200, 1450, 2500}, {500, 1450, 2500}, {750, 1450, 2500}, R);
    EXPECT_EQ(-kPi, sideways.angles.x);
    EXPECT_EQ(0.0f, sideways.angles.y);
    EXPECT_EQ(0.0f, sideways.angles.z);
    EXPECT_FALSE(sideways.nearSingular);
    // Away from the singularity the singular output repeats the regular angles.
    EXPECT_EQ(sideways.angles, sideways.singular);
}

TEST(JointAnglesTest, LegCases) {
    // The shin rows swing the foot from straight down towards +z by the named angle, keeping the
    // 400 shin length.
    const float c40 = std::cos(40 * kDegree);
    const float s40 = std::sin(40 * kDegree);
    struct LegCase {
        const char* name;
        Vector3D<float> foot;  // relative to a knee at (150, -700, 0), hip at (150, -250, 0)
        bool tracked;
        bool straight;
    };
    // The bend threshold depends on tracking. Untracked, 25 degrees is straight and 40 is not;
    // tracked, 40 is straight and 55 is not. A shin folded back 177 degrees also counts as
    // straight.
    const LegCase cases[] = {
        {"tracked, bent 40 degrees", {0, -400 * c40, 400 * s40}, true, true},
        {"untracked, bent 40 degrees", {0, -400 * c40, 400 * s40}, false, false},
        {"untracked, bent 25 degrees", {0, -400 * std::cos(25 * kDegree), 400 * std::sin(25 * kDegree)}, false, true},
        {"tracked, bent 55 degrees", {0, -400 * std::cos(55 * kDegree), 400 * std::sin(55 * kDegree)}, true, false},
        {"folded back 177 degrees", {0, 400 * std::cos(3 * kDegree), 400 * std::sin(3 * kDegree)}, false, true},
    };
    for (const LegCase& c : cases) {
        for (Side side : {R, L}) {
            SCOPED_TRACE(std::string(c.name) + " " + ToString(side));
            const auto place = [side](const Vector3D<float>& p) {
                const Vector3D<float> world = kUpright.FrameToWorld(p);
                return side == R ? world : Mirrored(kUpright, world);
            };
            // The knee sits 450 below the hip, in torso-local coordinates, before placement.
            const Vector3D<float> knee(150, -700, 0);
            Vector3D<float> angles;
            float middle = 0;
            bool straight = false;
            ASSERT_TRUE(LegCandidateInfo::ComputeRightEquivalentJointAngles(
                kUpright, place({150, -250, 0}), place(knee), place(knee + c.foot), side, c.tracked, angles, middle,
                straight));
            EXPECT_EQ(c.straight, straight);
        }
    }
    // The upper leg alone is a straight leg.
    Vector3D<float> angles;
    // Seeded to 1 so the check below shows the call wrote a middle value of about 0.
    float middle = 1;
    bool straight = false;
    // Hip and knee only, with no foot, so the result reads as a straight leg.
    ASSERT_TRUE(LegCandidateInfo::ComputeRightEquivalentUpperLegJointAngles(
        kUpright, {150, 950, 2500}, {150, 500, 2650}, R, false, angles, middle, straight));
    EXPECT_TRUE(straight);
    EXPECT_NEAR(0.0f, middle, 1e-3f);
}

TEST(JointAnglesTest, CanonicalForm) {
    struct Case {
        Vector3D<float> raw;
        Vector3D<float> canonical;
    };
    const Case cases[] = {
        {{0.5f, 100 * kDegree, -1}, {0.5f + kPi - 2 * kPi, 80 * kDegree, -1 + kPi}},
        {{0.5f, -100 * kDegree, 1}, {0.5f - kPi, -80 * kDegree, 1 - kPi}},
        {{4, 30 * kDegree, -4}, {4 - 2 * kPi, 30 * kDegree, -4 + 2 * kPi}},
        {{kPi, 0, kPi}, {-kPi, 0, -kPi}},
    };
    for (const Case& c : cases) {
        Vector3D<float> angles = c.raw;
        joint_angles::CanonicalForm(angles);
        ExpectSameAngles(c.canonical, angles, 1e-5f);
        // y is checked without wrapping because the canonical y must itself lie inside the range.
        EXPECT_NEAR(c.canonical.y, angles.y, 1e-5f);
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(angles[i], -kPi);
            EXPECT_LT(angles[i], kPi);
        }
        // Raw angles in Q12, rounded: 0.5 becomes 2048.
        Vector3D<int> fp((c.raw * 4096).Round());
        joint_angles::CanonicalFormFP(fp, true);
        ExpectSameAngles(c.canonical, FromFP(fp), 2e-3f);
        EXPECT_NEAR(c.canonical.y, fp.y / 4096.0f, 2e-3f);
    }
    // With the fold enabled, y 7149 becomes 12868 - 7149 = 5719. x 1000 + 12868 = 13868 then wraps
    // by 25736, and z -2000 + 12868 = 10868. With the flag false this input comes back unchanged.
    Vector3D<int> fp(1000, 7149, -2000);
    joint_angles::CanonicalFormFP(fp, true);
    EXPECT_EQ(Vector3D<int>(13868 - 25736, 5719, 10868), fp);
    fp = Vector3D<int>(1000, 7149, -2000);
    joint_angles::CanonicalFormFP(fp, false);
    EXPECT_EQ(Vector3D<int>(1000, 7149, -2000), fp);

    // Both ends of the half-open range map to its lower end.
    EXPECT_EQ(-kPi, ModRange(-kPi, -kPi, kPi));
    EXPECT_EQ(-kPi, ModRange(kPi, -kPi, kPi));
    // The width is pi here, so pi/2 + 0.25 moves down to -pi/2 + 0.25.
    EXPECT_FLOAT_EQ(-kPi / 2 + 0.25f, ModRange(kPi / 2 + 0.25f, -kPi / 2, kPi / 2));
    // In Q12 the pi range is [-12868, 12868) with width 25736, so 12868 wraps down and -12869
    // wraps up to 12867.
    EXPECT_EQ(-12868, joint_angles::ModRangePiFP(12868));
    EXPECT_EQ(12867, joint_angles::ModRangePiFP(-12869));
}

TEST(JointAnglesTest, SegmentsTooShortFail) {
    Pose pose;
    pose.SetTorso(kUpright, 1);
    // A zero gap and a 0.6 gap both fail in float. The integer elbow is set equal to the integer
    // shoulder, so the fixed-point form sees a zero-length upper arm in both rounds.
    for (float gap : {0.0f, 0.6f}) {
        SCOPED_TRACE(gap);
        ArmCandidateInfo arm;
        arm.Initialize(pose, false, R, CANDIDATE_SOURCE_TRACKER);
        arm.shoulder = Vector3D<float>(200, 1450, 2500);
        arm.elbow = arm.shoulder + Vector3D<float>(gap, 0, 0);
        arm.hand = Vector3D<float>(200, 1000, 2300);
        arm.shoulderInt = arm.shoulder.Round();
        arm.elbowInt = arm.shoulderInt;
        arm.handInt = arm.hand.Round();
        // Outputs are preset to non-zero values so the checks show failure resets them: zero
        // angles, zero middle, straight set, nearSingular cleared.
        arm.angles = arm.singularAngles = Vector3D<float>(1, 1, 1);
        arm.anglesFP = arm.singularAnglesFP = Vector3D<int>(1, 1, 1);
        arm.middleAngle = 1;
        arm.nearSingular = true;
        EXPECT_FALSE(arm.ComputeRightEquivalentJointAngles());
        EXPECT_EQ(Vector3D<float>(), arm.angles);
        EXPECT_EQ(Vector3D<float>(), arm.singularAngles);
        EXPECT_EQ(0.0f, arm.middleAngle);
        EXPECT_TRUE(arm.straight);
        EXPECT_FALSE(arm.nearSingular);
        arm.angles = Vector3D<float>(1, 1, 1);
        arm.middleAngle = 1;
        arm.nearSingular = true;
        // Failure of the fixed-point form also zeroes the float angles and middle angle.
        EXPECT_FALSE(arm.ComputeRightEquivalentJointAngles_FP());
        EXPECT_EQ(Vector3D<int>(), arm.anglesFP);
        EXPECT_EQ(Vector3D<int>(), arm.singularAnglesFP);
        EXPECT_EQ(Vector3D<float>(), arm.angles);
        EXPECT_EQ(0.0f, arm.middleAngle);
        EXPECT_TRUE(arm.straight);
        EXPECT_FALSE(arm.nearSingular);

        LegCandidateInfo leg;
        leg.Initialize(pose, false, L, CANDIDATE_SOURCE_TRACKER);
        leg.hip = Vector3D<float>(-150, 950, 2500);
        // The gap lies between hip and knee, so the upper-leg-only form fails as well.
        leg.knee = leg.hip + Vector3D<float>(0, gap, 0);
        leg.foot = Vector3D<float>(-150, 100, 2500);
        leg.angles = Vector3D<float>(1, 1, 1);
        EXPECT_FALSE(leg.ComputeRightEquivalentJointAngles());
        EXPECT_EQ(Vector3D<float>(), leg.angles);
        EXPECT_EQ(Vector3D<float>(), leg.singularAngles);
        EXPECT_TRUE(leg.straight);
        leg.upperLegOnly = true;
        EXPECT_FALSE(leg.ComputeRightEquivalentJointAngles());
    }
}

TEST(JointAnglesTest, CandidateFormsKeepTheirOutputs) {
    Pose pose;
    pose.SetTorso(kUpright, 1);
    ArmCandidateInfo arm;
    arm.Initialize(pose, false, L, CANDIDATE_SOURCE_TRACKER);
    arm.shoulder = Vector3D<float>(-200, 1450, 2500);
    arm.elbow = Vector3D<float>(-230, 1160, 2450);
    arm.hand = Vector3D<float>(-100, 1000, 2250);
    arm.shoulderInt = Vector3D<int>(-200, 1450, 2500);
    arm.elbowInt = Vector3D<int>(-230, 1160, 2450);
    arm.handInt = Vector3D<int>(-100, 1000, 2250);
    // Preset so the check below can show the fixed-point form does not write the float middle
    // angle.
    arm.middleAngle = 0.75f;
    ASSERT_TRUE(arm.ComputeRightEquivalentJointAngles_FP());
    // The fixed-point form leaves the float middle angle alone.
    EXPECT_EQ(0.75f, arm.middleAngle);
    // On success the float angles are exactly the Q12 results divided by 4096.
    EXPECT_EQ(FromFP(arm.anglesFP), arm.angles);
    EXPECT_EQ(FromFP(arm.singularAnglesFP), arm.singularAngles);
    // Here the upper arm (-30, -290, -50) and forearm (130, -160, -200) have the positive dot
    // product 52500.
    EXPECT_GT(arm.middleValueFP, 0);
    const Vector3D<int> fixedAngles = arm.anglesFP;
    // The float run then overwrites angles, staying within 0.01 rad of the fixed-point ones, and
    // does set the middle angle.
    ASSERT_TRUE(arm.ComputeRightEquivalentJointAngles());
    ExpectSameAngles(FromFP(fixedAngles), arm.angles, 0.01f);
    EXPECT_NE(0.75f, arm.middleAngle);

    LegCandidateInfo leg;
    leg.Initialize(pose, true, R, CANDIDATE_SOURCE_TRACKER);
    leg.hip = Vector3D<float>(150, 950, 2500);
    leg.knee = Vector3D<float>(200, 520, 2350);
    leg.foot = Vector3D<float>(210, 100, 2500);
    // Preset to true; success on this leg clears it and makes the singular angles equal the
    // regular ones.
    leg.nearSingular = true;
    ASSERT_TRUE(leg.ComputeRightEquivalentJointAngles());
    EXPECT_FALSE(leg.nearSingular);
    EXPECT_EQ(leg.angles, leg.singularAngles);
}

// Seeded random arms and legs: a random torso, segments of 200 to 400 mm in
// random directions, on whole millimetres so both forms see the same points.
class RandomLimbs {
public:
    // A fixed seed gives the same sequence on every run, since mt19937 is fully specified by the
    // standard.
    explicit RandomLimbs(unsigned seed) : m_random(seed) {}

    // The origin is drawn from a box and the rotation from a random unit axis with an angle in
    // [-pi, pi).
    Frame3D<float> Torso() {
        Vector3D<float> axis(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
        axis.Normalize();
        return Frame3D<float>(Vector3D<float>(Uniform(-500, 500), Uniform(800, 1500), Uniform(1500, 3500)),
                              Matrix3X3<float>::AxialRotation(axis, Uniform(-kPi, kPi)));
    }
    Vector3D<float> Step(const Vector3D<float>& from) {
        Vector3D<float> direction(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
        direction.Normalize();
        // Rounding the end point keeps every point on whole numbers, so rounding the inputs of the
        // fixed-point form changes nothing. The segment length is then only close to the drawn 200
        // to 400.
        return Vector3D<float>((from + direction * Uniform(200, 400)).Round());
    }
    // A fresh distribution on each call, drawing from the shared engine over [low, high).
    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(m_random); }

private:
    std::mt19937 m_random;
};

// Three seeds of 2000 limbs each: 6000 arms, of which the filter below skips some.
TEST(JointAnglesTest, FixedPointArmsAgreeWithFloat) {
    int compared = 0;
    float worst = 0;
    for (unsigned seed : {1u, 2u, 3u}) {
        RandomLimbs random(seed);
        for (int n = 0; n < 2000; ++n) {
            const Frame3D<float> torso = random.Torso();
            // The shoulder is rounded too, so all three inputs are whole numbers.
            const Vector3D<float> shoulder = Vector3D<float>(torso.FrameToWorld({200, 250, 0}).Round());
            const Vector3D<float> elbow = random.Step(shoulder);
            const Vector3D<float> hand = random.Step(elbow);
            const Side side = n % 2 == 0 ? L : R;
            const ArmResult f = ArmAngles(torso, shoulder, elbow, hand, side);
            const ArmResultFP i = ArmAnglesFP(torso, shoulder, elbow, hand, side);
            ASSERT_TRUE(f.ok && i.ok);
            // Away from the thresholds, where rounding may decide otherwise.
            const float sine = std::sin(f.middleAngle);
            // Samples are skipped when the sine of the bend or the y angle falls within a margin
            // of a threshold, or near the |y| = pi/2 singularity. There float and fixed-point
            // rounding may choose different branches.
            if (std::fabs(sine - 0.5f) < 0.02f || std::fabs(sine - 0.0872f) < 0.02f ||
                std::fabs(std::fabs(f.angles.y) - kPi / 2) < 0.1f || std::fabs(f.angles.y + 1.0472f) < 0.01f ||
                std::fabs(f.angles.y - 1.3963f) < 0.01f) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "seed " << seed << " limb " << n);
            // ASSERT stops at the first branch mismatch, and the trace shows its seed and index.
            ASSERT_EQ(f.straight, i.straight);
            ASSERT_EQ(f.nearSingular, i.nearSingular);
            for (int k = 0; k < 3; ++k) {
                // worst only feeds the printed summary; the bound is enforced by the next line.
                worst = std::fmax(worst, AngleDifference(f.angles[k], i.angles[k] / 4096.0f));
            }
            ExpectSameAngles(f.angles, FromFP(i.angles), 0.02f);
            // Unit vectors truncated to Q12 move the product by up to a few units.
            EXPECT_NEAR(std::cos(f.middleAngle), i.middleValue / 16777216.0f, 4e-3f);
            ++compared;
        }
    }
    std::printf("compared %d arms, largest difference %.4f rad\n", compared, worst);
    // This guards against the filter silently skipping most samples: at least 4000 of 6000 must be
    // compared.
    EXPECT_GT(compared, 4000);
}

// A straight limb's hinge is taken from the world axis farthest from the
// upper segment, which the mirror image need not share: its twist is then
// not comparable.
void ExpectMirroredAngles(const Vector3D<float>& right, const Vector3D<float>& left, bool straight) {
    // For a straight limb only y and z are compared, for the reason given above.
    if (straight) {
        EXPECT_LE(AngleDifference(right.y, left.y), 2e-3f);
        EXPECT_LE(AngleDifference(right.z, left.z), 2e-3f);
    } else {
        ExpectSameAngles(right, left, 2e-3f);
    }
}

TEST(JointAnglesTest, LeftLimbsReadAsTheirMirrorImages) {
    // The same three points serve first as an arm and then as an untracked leg.
    RandomLimbs random(7);
    for (int n = 0; n < 1000; ++n) {
        SCOPED_TRACE(n);
        const Frame3D<float> torso = random.Torso();
        const Vector3D<float> root = torso.FrameToWorld({200, 250, 0});
        const Vector3D<float> middle = random.Step(root);
        const Vector3D<float> end = random.Step(middle);
        const ArmResult right = ArmAngles(torso, root, middle, end, R);
        const ArmResult left =
            ArmAngles(torso, Mirrored(torso, root), Mirrored(torso, middle), Mirrored(torso, end), L);
        ASSERT_EQ(right.straight, left.straight);
        // Near |y| = pi/2, x and z trade off against each other, so those samples are compared
        // only on straightness and bend.
        if (std::fabs(std::fabs(right.angles.y) - kPi / 2) > 0.01f) {
            ExpectMirroredAngles(right.angles, left.angles, right.straight);
        }
        EXPECT_NEAR(right.middleAngle, left.middleAngle, 1e-3f);

        Vector3D<float> legRight;
        Vector3D<float> legLeft;
        float bendRight = 0;
        float bendLeft = 0;
        bool straightRight = false;
        bool straightLeft = false;
        ASSERT_TRUE(LegCandidateInfo::ComputeRightEquivalentJointAngles(torso, root, middle, end, R, false, legRight,
                                                                        bendRight, straightRight));
        ASSERT_TRUE(LegCandidateInfo::ComputeRightEquivalentJointAngles(torso, Mirrored(torso, root),
                                                                        Mirrored(torso, middle), Mirrored(torso, end),
                                                                        L, false, legLeft, bendLeft, straightLeft));
        ASSERT_EQ(straightRight, straightLeft);
        if (std::fabs(std::fabs(legRight.y) - kPi / 2) > 0.01f) {
            ExpectMirroredAngles(legRight, legLeft, straightRight);
        }
    }
}

TEST(JointAnglesTest, InverseForms) {
    Vector3D<float> upper;
    Vector3D<float> lower;
    // Zero angles with a right-angle bend: the upper arm lies along +x and the forearm along -z.
    ArmCandidateInfo::ComputeRightArmFromJointAngles(Vector3D<float>(), kPi / 2, upper, lower);
    // Sideways, the forearm forward (towards the camera).
    EXPECT_NEAR(1.0f, upper.x, 1e-6f);
    EXPECT_NEAR(-1.0f, lower.z, 1e-6f);
    ArmCandidateInfo::ComputeRightArmFromJointAngles(Vector3D<float>(), 0, upper, lower);
    // With a zero bend the forearm continues the upper arm exactly.
    EXPECT_EQ(upper, lower);
    // For the leg, zero angles point the thigh down -y, and a right-angle bend points the shin
    // along +z.
    LegCandidateInfo::ComputeRightLegFromJointAngles(Vector3D<float>(), kPi / 2, upper, lower);
    // Down, the shin bent backwards.
    EXPECT_NEAR(-1.0f, upper.y, 1e-6f);
    EXPECT_NEAR(1.0f, lower.z, 1e-6f);
}

// The forward computation of a bent limb built by the inverse form returns
// its angles and bend, for arms and legs alike.
TEST(JointAnglesTest, ForwardOfInverse) {
    const Vector3D<float> table[] = {
        {0, 0, 0}, {0.3f, 0, 0}, {0, 0.4f, 0}, {0, 0, 0.5f}, {0.3f, 0.4f, 0.5f}, {-1.0f, 0.2f, -0.7f},
    };
    // One radian of bend keeps every row clear of the straightness thresholds.
    const float middle = 1.0f;
    for (const Vector3D<float>& angles : table) {
        Vector3D<float> upper;
        Vector3D<float> lower;
        ArmCandidateInfo::ComputeRightArmFromJointAngles(angles, middle, upper, lower);
        const Vector3D<float> shoulder(0, 0, 0);
        // The segment lengths are arbitrary, since only directions enter the angles.
        const Vector3D<float> elbow = upper * 300;
        const Vector3D<float> hand = elbow + lower * 250;
        const ArmResult arm = ArmAngles(Frame3D<float>(), shoulder, elbow, hand, R);
        Vector3D<float> legAngles;
        float legMiddle = 0;
        bool straight = false;
        // upper and lower are overwritten with the leg directions before the leg's forward
        // computation.
        LegCandidateInfo::ComputeRightLegFromJointAngles(angles, middle, upper, lower);
        LegCandidateInfo::ComputeRightEquivalentJointAngles(Frame3D<float>(), shoulder, upper * 400,
                                                            upper * 400 + lower * 400, R, false, legAngles,
                                                            legMiddle, straight);
        // A diagnostic line per row; the checks follow.
        std::printf("angles (%6.3f %6.3f %6.3f) m %.3f -> arm (%6.3f %6.3f %6.3f) m %.3f, leg (%6.3f %6.3f %6.3f) "
                    "m %.3f\n",
                    angles.x, angles.y, angles.z, middle, arm.angles.x, arm.angles.y, arm.angles.z, arm.middleAngle,
                    legAngles.x, legAngles.y, legAngles.z, legMiddle);
        ExpectSameAngles(angles, arm.angles, 1e-4f);
        ExpectSameAngles(angles, legAngles, 1e-4f);
        EXPECT_NEAR(middle, arm.middleAngle, 1e-3f);
        EXPECT_NEAR(middle, legMiddle, 1e-3f);
    }
}

}  // namespace
