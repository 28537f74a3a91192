#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Validator.h"
#include "OutputPoseFixtures.h"

namespace {

using namespace output_pose_test;

Validator::ValidatorScores Scores(float product, int32_t frameId = 0) {
    Validator::ValidatorScores s;
    s.poseScore = product;
    s.jointsDepthScore = s.rendererScore = s.depthScore = s.movementScore = s.sittingScore = s.legCoverageScore = 1;
    s.frameId = frameId;
    return s;
}

// A person facing the camera: the verdicts' threshold is 0.5.
const PoseWithOrientations& Facing() {
    static const PoseWithOrientations pose = Updated(PersonPose(0));
    return pose;
}

TEST(ValidatorTest, HistoryVerdicts) {
    ASSERT_EQ(1.0f, Validator::SideFacingFactor(Facing()));
    const struct {
        const char* name;
        int records;
        int passing;  // the newest ones pass with product 1, the rest 0
        float passValue;
        bool normal;
        bool starting;
        float normalShare;
    } cases[] = {
        {"empty", 0, 0, 1, true, false, 0},
        {"9 zero records", 9, 0, 1, true, false, 0},
        {"10 with one passing", 10, 1, 1, true, false, 0.1f},
        {"10 with none passing", 10, 0, 1, false, false, 0},
        {"32 with 26 passing", 32, 26, 1, true, true, 26.0f / 32},
        {"32 with 25 passing", 32, 25, 1, true, false, 25.0f / 32},
        // Equal to the threshold is not above it.
        {"32 at the threshold", 32, 32, 0.5f, false, false, 0},
        {"32 just above", 32, 32, 0.5001f, true, true, 1},
        // Only the last 32 count.
        {"40 with the last 26 passing", 40, 26, 1, true, true, 26.0f / 32},
        {"40 with the first 8 passing", 40, -8, 1, false, false, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Validator validator;
        for (int i = 0; i < test.records; ++i) {
            const bool passes = test.passing >= 0 ? i >= test.records - test.passing : i < -test.passing;
            validator.PushRecord(Facing(), Scores(passes ? test.passValue : 0, i));
        }
        EXPECT_EQ(std::min(test.records, Validator::kHistory), validator.HistorySize());
        EXPECT_EQ(test.normal, validator.IsNormalHuman());
        EXPECT_EQ(test.starting, validator.IsStartingHuman());
        EXPECT_FLOAT_EQ(test.normalShare, validator.NormalHumanPercentage());
        EXPECT_FLOAT_EQ(test.normalShare, validator.StartingHumanPercentage());
    }
}

TEST(ValidatorTest, ThresholdFollowsTheNewestPosesFacing) {
    // Seen side-on the threshold drops to 0.1: a product of 0.2 passes.
    Pose sideways = PersonPose(kPi / 2);
    Validator validator;
    for (int i = 0; i < 10; ++i) {
        validator.PushRecord(Facing(), Scores(0.2f));
    }
    EXPECT_FALSE(validator.IsSinglePoseGoodForNormalHuman(3));
    validator.PushRecord(Updated(sideways), Scores(0.2f));
    EXPECT_NEAR(0, Validator::SideFacingFactor(Updated(sideways)), 1e-6f);
    EXPECT_TRUE(validator.IsSinglePoseGoodForNormalHuman(3));
    EXPECT_TRUE(validator.IsStartingHuman());
    // Only the normal test's four scores count for a normal human.
    Validator sitting;
    Validator::ValidatorScores s = Scores(1);
    s.sittingScore = s.depthScore = s.legCoverageScore = 0;
    for (int i = 0; i < 12; ++i) {
        sitting.PushRecord(Facing(), s);
    }
    EXPECT_TRUE(sitting.IsNormalHuman());
    EXPECT_FALSE(sitting.IsStartingHuman());
}

TEST(ValidatorTest, RelevantFramesAndReset) {
    Validator validator;
    EXPECT_FALSE(validator.IsRelevantFrame(0));
    validator.PushRecord(Facing(), Scores(1, 100));
    const struct {
        int32_t frame;
        bool relevant;
    } cases[] = {{100, true}, {105, true}, {106, false}, {99, false}};
    for (const auto& test : cases) {
        EXPECT_EQ(test.relevant, validator.IsRelevantFrame(test.frame)) << test.frame;
    }
    for (int i = 0; i < 12; ++i) {
        validator.PushRecord(Facing(), Scores(1, 101 + i));
    }
    ASSERT_TRUE(validator.IsStartingHuman());
    const Validator::ValidatorScores newest = validator.ScoreRecord(0);
    validator.ResetHistories();
    EXPECT_EQ(0, validator.HistorySize());
    EXPECT_FALSE(validator.IsStartingHuman());
    EXPECT_TRUE(validator.IsNormalHuman());
    EXPECT_FALSE(validator.IsRelevantFrame(newest.frameId));
    // The next record starts a history of one.
    validator.PushRecord(Facing(), Scores(1, 7));
    EXPECT_EQ(1, validator.HistorySize());
    EXPECT_EQ(7, validator.ScoreRecord(0).frameId);
}

// A history of poses whose shoulders and hips jerk by jitter mm every frame.
void FillHistory(Validator& validator, int count, float jitter) {
    const Pose base = PersonPose(0);
    for (int i = 0; i < count; ++i) {
        Pose pose = base;
        const float shift = (i % 2 == 0 ? 1.0f : -1.0f) * jitter + 20.0f * i;
        for (Side side : {L, R}) {
            pose.shoulder[side].x += shift;
            pose.hip[side].x += shift;
        }
        validator.PushRecord(Updated(pose), Scores(1, i));
    }
}

TEST(ValidatorTest, MovementScore) {
    const struct {
        const char* name;
        int poses;
        float jitter;
        float score;
    } cases[] = {
        {"six poses", 6, 400, 1},
        {"steady walk", 10, 0, 1},
        // Velocity changes of 4 x jitter: four joints each, |4 j|^2 per
        // change, mean over four changes = 4 * 16 j^2 / ... checked by ramp.
        {"small jitter", 10, 20, 1},
        {"large jitter", 10, 200, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Validator validator;
        FillHistory(validator, test.poses, test.jitter);
        // The same history scores the same on every call.
        const float first = validator.ComputeMovementScores();
        EXPECT_EQ(first, validator.ComputeMovementScores());
        EXPECT_EQ(first, validator.ComputeMovementScores());
        EXPECT_EQ(test.score, first);
    }
    // A jitter on the ramp: the exact mean is 4 * (4 j)^2 = 64 j^2.
    Validator ramp;
    FillHistory(ramp, 10, 50);
    for (int call = 0; call < 3; ++call) {
        EXPECT_NEAR(SigmoidLinear(64.0f * 50 * 50, 100000, 200000, 1, 0), ramp.ComputeMovementScores(), 1e-3f);
    }
}

TEST(ValidatorTest, TwoValidatorsOnTwoThreadsScoreAsAlone) {
    Validator a;
    Validator b;
    FillHistory(a, 12, 50);
    FillHistory(b, 12, 35);
    const float aloneA = a.ComputeMovementScores();
    const float aloneB = b.ComputeMovementScores();
    ASSERT_NE(aloneA, aloneB);
    bool sameA = true;
    bool sameB = true;
    std::thread first([&]() {
        for (int i = 0; i < 20000; ++i) {
            sameA = sameA && a.ComputeMovementScores() == aloneA;
        }
    });
    std::thread second([&]() {
        for (int i = 0; i < 20000; ++i) {
            sameB = sameB && b.ComputeMovementScores() == aloneB;
        }
    });
    first.join();
    second.join();
    EXPECT_TRUE(sameA);
    EXPECT_TRUE(sameB);
}

// The left thigh raised backwards, or forwards, by pitch radians about the
// torso's x axis (positive: the knee goes behind the body).
PoseWithOrientations LegRaised(Side side, float pitch, bool valid = true, float kneeConfidence = 1) {
    Pose pose = PersonPose(0);
    const Matrix3X3<float> turn = RotationAbout(pose.torso.m_orientation.GetColumn(0), -pitch);
    pose.knee[side] = pose.hip[side] + turn * Vector3D<float>(0, -430, 0);
    pose.foot[side] = pose.knee[side] + turn * Vector3D<float>(0, -420, 0);
    pose.legValid[side] = valid;
    PoseWithOrientations output = Updated(pose);
    output.pose.confidence[Pose::KneeConfidence(side)] = kneeConfidence;
    return output;
}

TEST(ValidatorTest, BackwardLegs) {
    // Forward is -z of the torso; the camera looks along +z, so a thigh
    // raised backwards points along +z.
    const struct {
        const char* name;
        PoseWithOrientations pose;
        float expected;
    } cases[] = {
        {"standing", Updated(PersonPose(0)), 1},
        {"left thigh back and horizontal", LegRaised(L, kPi / 2), 0},
        {"left thigh back and above horizontal", LegRaised(L, 2.0f), 0},
        {"left thigh back 45 degrees", LegRaised(L, kPi / 4), 1},
        {"left thigh forward and horizontal", LegRaised(L, -kPi / 2), 1},
        {"right thigh back and horizontal", LegRaised(R, kPi / 2), 0},
        {"left knee unsure", LegRaised(L, kPi / 2, true, 0), 1},
        // A left leg not checked stops the test: the right is never looked at.
        {"right back, left knee unsure", [] {
             PoseWithOrientations p = LegRaised(R, kPi / 2);
             p.pose.confidence[Pose::KneeConfidence(L)] = 0;
             return p;
         }(), 1},
        {"right back, left leg not valid", [] {
             PoseWithOrientations p = LegRaised(R, kPi / 2);
             p.pose.legValid[L] = false;
             return p;
         }(), 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(test.expected, Validator::CheckBackwardLegs(test.pose));
        if (test.expected == 0) {
            EXPECT_EQ(0, Validator().ComputePurePoseScores(test.pose));
        }
    }
}

TEST(ValidatorTest, PurePoseAndSittingScores) {
    const PoseWithOrientations standing = Updated(PersonPose(0));
    const Validator validator;
    EXPECT_NEAR(1, validator.ComputePurePoseScores(standing), 1e-6f);
    EXPECT_EQ(1, Validator::ComputeShoulderHipScore(standing));
    EXPECT_NEAR(1, Validator::MinAngleBetweenUpperLegAndSpine(standing), 0.02f);
    // No floor: factor 1; a floor 1.1 m below the torso puts the head high.
    EXPECT_EQ(1, Validator::DistanceFromFloorScore(standing, nullptr, BodyParameters()));
    BodyParameters body;
    body.height = 1750;
    const Plane<float> floor(Vector3D<float>(0, standing.pose.torso.m_origin.y - 1100, 0), Vector3D<float>(0, 1, 0));
    EXPECT_EQ(1, Validator::DistanceFromFloorScore(standing, &floor, body));
    EXPECT_NEAR(1, validator.ComputeSittingScore(standing, nullptr, body), 0.02f);
    const Plane<float> high(Vector3D<float>(0, standing.pose.head.y - 100, 0), Vector3D<float>(0, 1, 0));
    EXPECT_EQ(0, Validator::DistanceFromFloorScore(standing, &high, body));

    // An invalid torso: no spine, so no sitting and no feasible head.
    PoseWithOrientations noTorso = standing;
    noTorso.pose.torsoValid = false;
    EXPECT_EQ(0, Validator::MinAngleBetweenUpperLegAndSpine(noTorso));
    EXPECT_EQ(0, validator.ComputeSittingScore(noTorso, nullptr, body));
    EXPECT_EQ(0, Validator::IsHeadFeasible(noTorso));

    // Thighs horizontal forward (sitting): the sitting score drops to 0.
    Pose seated = PersonPose(0);
    for (Side side : {L, R}) {
        seated.knee[side] = seated.hip[side] + seated.torso.m_orientation * Vector3D<float>(0, 0, -430);
        seated.foot[side] = seated.knee[side] + Vector3D<float>(0, -420, 0);
    }
    EXPECT_EQ(0, validator.ComputeSittingScore(Updated(seated), nullptr, body));
    // Invalid legs count as straight.
    PoseWithOrientations legless = standing;
    legless.pose.legValid[L] = legless.pose.legValid[R] = false;
    EXPECT_EQ(1, Validator::CheckBentLegs(legless));

    // The head far from the shoulders, or beside them, is not feasible.
    PoseWithOrientations far = standing;
    far.pose.head = far.pose.head + far.pose.torso.m_orientation * Vector3D<float>(0, 500, 0);
    EXPECT_EQ(0, Validator::IsHeadFeasible(far));
    PoseWithOrientations beside = standing;
    beside.pose.head = (standing.pose.shoulder[L] + standing.pose.shoulder[R]) / 2.0f +
                       standing.pose.torso.m_orientation * Vector3D<float>(250, -10, 0);
    EXPECT_EQ(0, Validator::IsHeadFeasible(beside));
    // Shoulders crossed against the hips.
    PoseWithOrientations twisted = standing;
    std::swap(twisted.pose.shoulder[L], twisted.pose.shoulder[R]);
    EXPECT_EQ(0, Validator::ComputeShoulderHipScore(twisted));
}

TEST(ValidatorTest, SamplingStep) {
    const struct {
        float z;
        float height;
        Resolution resolution;
        int step;
    } cases[] = {
        {1500, 1750, QVGA, 15}, {2000, 1750, QVGA, 15}, {3000, 1750, QVGA, 10}, {4000, 1750, QVGA, 5},
        {6000, 1750, QVGA, 5},  {1500, 1750, QQVGA, 7}, {3000, 1750, QQVGA, 5}, {4500, 1750, QQVGA, 2},
        {4500, 1750, VGA, 2},   {2000, 160, QVGA, 15},
        // Heights in millimetres never reach the ramp below 160.
        {2000, 100, QVGA, 12},  {2000, 140, QVGA, 13},  {2000, 100, QQVGA, 6}, {2000, 140, QQVGA, 6},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.z) + " " + std::to_string(test.height) + " " +
                     std::to_string(static_cast<int>(test.resolution)));
        EXPECT_EQ(test.step, Validator::GetDownsample(test.z, test.height, test.resolution));
    }
}

}  // namespace
