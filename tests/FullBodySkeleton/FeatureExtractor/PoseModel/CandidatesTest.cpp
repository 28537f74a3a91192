/*
 * Checks the body-part and limb candidate types: their defaults after construction, the static
 * same-candidate distance thresholds read from an INI file, and the float and whole-millimetre
 * (_FP) tests that decide whether an arm or leg candidate matches a hand or foot candidate. The
 * SameCandidateThresholds fixture writes each configuration to a new file and, in TearDown, puts
 * the three static thresholds back to their defaults, so a test that reads a new value cannot leak
 * it into later tests. Each table-driven test names its row with SCOPED_TRACE, so a failure shows
 * which case broke.
 */
#include <gtest/gtest.h>

#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "TempDir.h"

namespace {

// Restores the process-wide thresholds a test changes.
class SameCandidateThresholds : public ::testing::Test {
protected:
    // Static members outlive each test; these are the squares of 100, 150 and 150 mm, the defaults
    // ReadFromTheConfiguration expects before any read.
    void TearDown() override {
        HeadCandidate::sameCandidateDistanceThresholdRWSquared = 10000;
        HandCandidate::sameCandidateDistanceThresholdRWSquared = 22500;
        FootCandidate::sameCandidateDistanceThresholdRWSquared = 22500;
    }

    // A file of its own per call: the INI cache keeps the first text of a path.
    std::string Ini(const std::string& lines) {
        // The counter runs across the test's calls, so settings0.ini, settings1.ini and so on are
        // never written twice within one fixture instance.
        const std::string path = dir.File("settings" + std::to_string(files++) + ".ini");
        // Every file starts with the [FeatureExtractor] section, so callers pass only key lines.
        vela_test::WriteWholeFile(path, "[FeatureExtractor]\n" + lines);
        return path;
    }

    vela_test::TempDir dir;
    int files = 0;
};

TEST(CandidatesTest, DefaultBuiltCandidates) {
    const HeadCandidate head;
    const HandCandidate hand;
    const FootCandidate foot;
    const TorsoCandidate torso(Frame3D<float>(Vector3D<float>(1, 2, 3), Matrix3X3<float>::Diagonal(1, -1, -1)));
    const BodyPartCandidate* all[] = {&head, &hand, &foot, &torso};
    for (const BodyPartCandidate* candidate : all) {
        // Every candidate type starts with the same source, zero score, not lost and an empty info
        // string.
        EXPECT_EQ(18, candidate->source);
        EXPECT_EQ(0.0f, candidate->score);
        EXPECT_FALSE(candidate->lost);
        EXPECT_EQ("", candidate->GetInfo());
    }
    EXPECT_EQ(0, head.state);
    EXPECT_EQ(1.0f, head.ellipseAxes.m00);
    EXPECT_EQ(0.0f, head.ellipseAxes.m01);
    EXPECT_EQ(1.0f, head.ellipseAxes.m11);
    EXPECT_TRUE(hand.endCounts);
    EXPECT_FALSE(hand.hasMiddle || hand.hasRoot || hand.hasDirection);
    EXPECT_EQ(-1, hand.tag);
    EXPECT_EQ(Vector3D<float>(1, 2, 3), torso.frame.m_origin);
    EXPECT_EQ(-1.0f, torso.frame.m_orientation.m22);
    // The twin is not derived from the frame.
    EXPECT_EQ(4096, torso.frameFP.m_orientation.m22);
    EXPECT_EQ(Vector3D<int>(), torso.frameFP.m_origin);
    EXPECT_EQ(0.0f, torso.detectorValue);
    EXPECT_EQ(4, torso.producerValues[0]);
    EXPECT_EQ(-1, torso.producerValues[1]);
    EXPECT_EQ(-1, torso.producerValues[2]);

    // Limb infos start with the same source as the candidates; a leg starts unpaired, with
    // partnerIndex -1.
    ArmCandidateInfo arm;
    LegCandidateInfo leg;
    EXPECT_EQ(18, arm.source);
    EXPECT_EQ(18, leg.source);
    EXPECT_EQ(-1, leg.partnerIndex);
}

// Each row ties a ReadStaticParameters function to the static it writes; the key holds a distance
// in mm and the static its square, so 120 becomes 14400.
TEST_F(SameCandidateThresholds, ReadFromTheConfiguration) {
    struct Case {
        const char* name;
        void (*read)(const std::string&, bool);
        int32_t* setting;
        const char* key;
        int32_t byDefault;
    };
    const Case cases[] = {
        {"head", HeadCandidate::ReadStaticParameters, &HeadCandidate::sameCandidateDistanceThresholdRWSquared,
         "HeadCandidateSameCandidateDistanceThreshold", 10000},
        {"hand", HandCandidate::ReadStaticParameters, &HandCandidate::sameCandidateDistanceThresholdRWSquared,
         "HandCandidateSameCandidateDistanceThreshold", 22500},
        {"foot", FootCandidate::ReadStaticParameters, &FootCandidate::sameCandidateDistanceThresholdRWSquared,
         "FootCandidateSameCandidateDistanceThreshold", 22500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.byDefault, *c.setting);
        c.read(Ini(std::string(c.key) + "=120\n"), false);
        EXPECT_EQ(14400, *c.setting);
        // A missing key, or a missing file, gives the default distance.
        c.read(Ini("Other=5\n"), false);
        EXPECT_EQ(c.byDefault, *c.setting);
        *c.setting = 1;
        c.read(dir.File("missing.ini"), false);
        EXPECT_EQ(c.byDefault, *c.setting);
    }
}

// The tracked arm: hand above the elbow, which lies 300 mm below.
ArmCandidateInfo TrackedArm(const Vector3D<float>& shift = Vector3D<float>()) {
    ArmCandidateInfo arm;
    arm.hand = Vector3D<float>(0, 1300, 2000) + shift;
    arm.elbow = Vector3D<float>(0, 1000, 2000) + shift;
    return arm;
}

// Only the lower lengths are set: 300 matches TrackedArm's hand-to-elbow spacing, and 400 is the
// length used to estimate a foot candidate's knee.
BodyParameters Body() {
    BodyParameters body;
    body.lowerArmLength = 300;
    body.lowerLegLength = 400;
    return body;
}

TEST_F(SameCandidateThresholds, SameHands) {
    const BodyParameters body = Body();
    struct Case {
        const char* name;
        float offset;             // of the candidate from the arm, along x
        bool elbowGiven;          // else estimated from the direction
        bool flipped;             // the candidate's hand on the arm's elbow
        Vector3D<float> armShift; // of the arm
        bool same;
        bool sameFP;
    };
    // The candidate is the tracked arm moved along x; with the default 150 mm threshold, 149 mm
    // matches and 150 mm does not, so the squared distance must be strictly below the threshold.
    // same and sameFP disagree only where truncating to whole millimetres moves the distance
    // across 150 mm.
    const Case cases[] = {
        {"with elbow, 149 mm", 149, true, false, {}, true, true},
        {"with elbow, 150 mm", 150, true, false, {}, false, false},
        {"estimated elbow, 149 mm", 149, false, false, {}, true, true},
        {"estimated elbow, 150 mm", 150, false, false, {}, false, false},
        {"flipped, 149 mm", 149, true, true, {}, true, true},
        {"flipped, 150 mm", 150, true, true, {}, false, false},
        {"flipped estimate, 149 mm", 149, false, true, {}, true, true},
        // 149.6 mm apart in float; truncated, 150 mm apart in whole millimetres.
        {"truncated apart", 150.5f, true, false, {0.9f, 0, 0}, true, false},
        {"truncated together", 149.9f, true, false, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ArmCandidateInfo arm = TrackedArm(c.armShift);
        const Vector3D<float> shift(c.offset, 0, 0);
        // Flipped candidates swap hand and elbow, so only the flipped tests may match them and the
        // plain tests must not.
        const Vector3D<float> candidateHand = (c.flipped ? TrackedArm().elbow : TrackedArm().hand) + shift;
        const Vector3D<float> candidateElbow = (c.flipped ? TrackedArm().hand : TrackedArm().elbow) + shift;
        HandCandidate candidate;
        candidate.end = candidateHand;
        if (c.elbowGiven) {
            candidate.hasMiddle = true;
            candidate.middle = candidateElbow;
        } else {
            candidate.hasDirection = true;
            // Dividing by the 300 mm spacing gives a unit direction, (0, 1, 0) or, when flipped,
            // (0, -1, 0), which directionFP repeats in Q12 as ±4096 for the _FP tests.
            candidate.direction = (candidateHand - candidateElbow) / 300.0f;
            candidate.directionFP = Vector3D<int>(0, c.flipped ? -4096 : 4096, 0);
        }
        if (c.flipped) {
            EXPECT_EQ(c.same, arm.IsSameFlipped(candidate, body));
            EXPECT_EQ(c.sameFP, arm.IsSameFlipped_FP(candidate, body));
            EXPECT_FALSE(arm.IsSame(candidate, body));
            EXPECT_FALSE(arm.IsSame_FP(candidate, body));
        } else {
            EXPECT_EQ(c.same, arm.IsSame(candidate, body));
            EXPECT_EQ(c.sameFP, arm.IsSame_FP(candidate, body));
            EXPECT_FALSE(arm.IsSameFlipped(candidate, body));
            EXPECT_FALSE(arm.IsSameFlipped_FP(candidate, body));
        }
    }
}

// With a zero threshold, even a candidate lying exactly on the arm fails, since a squared distance
// of 0 is not below 0.
TEST_F(SameCandidateThresholds, AHandDistanceOfZeroMatchesNothing) {
    HandCandidate::ReadStaticParameters(Ini("HandCandidateSameCandidateDistanceThreshold=0\n"), false);
    ASSERT_EQ(0, HandCandidate::sameCandidateDistanceThresholdRWSquared);
    const ArmCandidateInfo arm = TrackedArm();
    HandCandidate candidate;
    candidate.end = arm.hand;
    candidate.hasMiddle = true;
    candidate.middle = arm.elbow;
    EXPECT_FALSE(arm.IsSame(candidate, Body()));
    EXPECT_FALSE(arm.IsSame_FP(candidate, Body()));
}

TEST_F(SameCandidateThresholds, LowerLegsOverlapping) {
    const Vector3D<float> foot(0, 100, 2500);
    const Vector3D<float> up(0, 1, 0);
    struct Case {
        const char* name;
        Vector3D<float> footB;
        float lengthA, lengthB;  // up from foot A, down from foot B
        bool sameDirection;
        bool overlapping;
    };
    // In the parallel rows both lower legs run 400 mm upward: 149 mm apart overlaps, while 150 mm
    // (along z) and 200 mm do not. In the opposite rows, knee B points down from the shared foot:
    // 2 × 74 = 148 mm overlaps and 2 × 76 = 152 mm does not.
    const Case cases[] = {
        {"parallel, feet 149 mm apart", foot + Vector3D<float>(149, 0, 0), 400, 400, true, true},
        {"feet 200 mm apart", foot + Vector3D<float>(200, 0, 0), 400, 400, true, false},
        {"feet 150 mm apart", foot + Vector3D<float>(0, 0, 150), 400, 400, true, false},
        // Opposite knees: the cut ends lie twice the mean length apart.
        {"opposite, mean 74 mm", foot, 60, 88, false, true},
        {"opposite, mean 76 mm", foot, 60, 92, false, false},
        {"opposite, long legs", foot, 400, 400, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector3D<float> kneeA = foot + up * c.lengthA;
        const Vector3D<float> kneeB = c.footB + up * (c.sameDirection ? c.lengthB : -c.lengthB);
        EXPECT_EQ(c.overlapping, FootCandidate::LowerLegsAreOverlapping(foot, kneeA, c.footB, kneeB));
    }

    // A leg candidate against a foot candidate whose knee is estimated from
    // its direction and the lower-leg length.
    LegCandidateInfo leg;
    leg.foot = foot;
    leg.knee = foot + up * 400;
    FootCandidate candidate;
    candidate.end = foot + Vector3D<float>(100, 0, 0);
    candidate.hasDirection = true;
    candidate.direction = -up;
    // The estimated knee is the end minus the direction times the 400 mm lower-leg length, as
    // GetElbowPosInt also does. Direction -up puts it 400 mm above the foot, beside the leg's
    // knee; direction up puts it 400 mm below.
    EXPECT_TRUE(leg.IsSame(candidate, Body()));
    candidate.direction = up;
    EXPECT_FALSE(leg.IsSame(candidate, Body()));
}

TEST(CandidatesTest, ElbowInWholeMillimetres) {
    BodyParameters body;
    body.lowerArmLength = 250.6f;
    HandCandidate candidate;
    candidate.end = Vector3D<float>(100.7f, 0, 2000.9f);
    candidate.directionFP = Vector3D<int>(0, 0, 4096);
    // A +z direction of 4096 puts the elbow behind the end. The end truncates to (100, 0, 2000)
    // and the length to 250, giving z = 2000 - 250 = 1750.
    EXPECT_EQ(Vector3D<int>(100, 0, 1750), candidate.GetElbowPosInt(body));
    // A diagonal direction rounds back from Q12.
    candidate.directionFP = Vector3D<int>(2896, 0, 2896);
    // The expected values fit 250 × 2896 / 4096 ≈ 176.8, rounded to 177 and taken from the
    // truncated end: 100 - 177 = -77 and 2000 - 177 = 1823.
    EXPECT_EQ(Vector3D<int>(-77, 0, 1823), candidate.GetElbowPosInt(body));
    // A given elbow is taken, truncated toward zero.
    candidate.hasMiddle = true;
    candidate.middle = Vector3D<float>(-10.9f, 5.5f, 1799.99f);
    EXPECT_EQ(Vector3D<int>(-10, 5, 1799), candidate.GetElbowPosInt(body));
}

// Initialize sets valid and resets the flags, partner, angles and confidences. It records pose,
// side, tracked and source, and copies the pose's torso frame in float and in whole millimetres;
// joint positions such as the knee keep their earlier values.
TEST(CandidatesTest, InitializeClearsTheStateButNotTheJoints) {
    Pose pose;
    pose.SetTorso(Frame3D<float>(Vector3D<float>(5, 6, 7), Matrix3X3<float>::Identity()), 1);
    LegCandidateInfo leg;
    leg.knee = Vector3D<float>(1, 2, 3);
    leg.partnerIndex = 4;
    leg.paired = leg.upperLegOnly = leg.duplicate = leg.straight = leg.nearSingular = leg.absent = true;
    leg.angles = leg.singularAngles = Vector3D<float>(1, 1, 1);
    leg.middleAngle = leg.middleConfidence = leg.endConfidence = 0.5f;
    leg.Initialize(pose, true, R, CANDIDATE_SOURCE_ROW_BIN_LEG_DETECTOR);
    EXPECT_TRUE(leg.valid);
    EXPECT_FALSE(leg.absent || leg.paired || leg.upperLegOnly || leg.duplicate || leg.straight || leg.nearSingular);
    EXPECT_EQ(-1, leg.partnerIndex);
    EXPECT_EQ(&pose, leg.pose);
    EXPECT_EQ(R, leg.side);
    EXPECT_TRUE(leg.tracked);
    EXPECT_EQ(10, leg.source);
    EXPECT_EQ(Vector3D<float>(5, 6, 7), leg.torso.m_origin);
    EXPECT_EQ(Vector3D<int>(5, 6, 7), leg.torsoFP.m_origin);
    EXPECT_EQ(Vector3D<float>(), leg.angles);
    EXPECT_EQ(Vector3D<float>(), leg.singularAngles);
    EXPECT_EQ(0.0f, leg.middleAngle + leg.middleConfidence + leg.endConfidence);
    EXPECT_EQ(Vector3D<float>(1, 2, 3), leg.knee);

    // Arms also clear their comparison flags and their fixed-point angles.
    ArmCandidateInfo arm;
    arm.sameAsOwnTrackedFlipped = arm.sameAsOtherTracked = arm.sameAsOtherTrackedFlipped = true;
    arm.anglesFP = arm.singularAnglesFP = Vector3D<int>(1, 1, 1);
    arm.Initialize(pose, false, L, CANDIDATE_SOURCE_BODY_PART_DETECTOR);
    EXPECT_FALSE(arm.sameAsOwnTrackedFlipped || arm.sameAsOtherTracked || arm.sameAsOtherTrackedFlipped);
    EXPECT_EQ(Vector3D<int>(), arm.anglesFP);
    EXPECT_EQ(Vector3D<int>(), arm.singularAnglesFP);
}

}  // namespace
