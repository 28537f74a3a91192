// Scoring and selection of the pose candidates: the depth cost and its
// process-wide divisor, the ranking without the windowed optimizer, the
// optimizer's jump and leg-uncrossing hysteresis, the head of a pose whose
// head the tracker's fallback kept, and the selection handed to the limb
// trackers, the facing state and the motion history.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "PoseModel/ScoringFixtures.h"
#include "ScriptedPoseProbe.h"
#include "TempDir.h"

namespace {

using pose_selection_test::ScriptedPoseFixture;
using pose_selection_test::ScriptedPoseProbe;

TEST(PoseSelectionDepthCost, TheDivisorIsTwiceTheSquaredDeviationAndNeverBelowOne) {
    struct Case {
        float sigma;
        int divisor;
        bool warned;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {50.0f, 5000, false}, {100.0f, 20000, false}, {10.5f, 220, false}, {0.71f, 1, false},
        // Truncated to 0: would divide by zero.
        {0.5f, 5000, true}, {0.7f, 5000, true}, {0.0f, 5000, true}, {nan, 5000, true}, {inf, 5000, true},
        // Beyond the int range.
        {1e6f, 5000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sigma);
        scoring_test::WarningCapture warnings;
        ASSERT_TRUE(warnings.registered);
        EXPECT_EQ(c.divisor, FeatureExtractor::ComputeDepthCostDivisor(c.sigma));
        EXPECT_EQ(c.warned ? 1u : 0u, warnings.Count());
        if (c.warned) {
            EXPECT_NE(std::string::npos, warnings.Last().find("DepthSampleAvgDistanceStdDev")) << warnings.Last();
        }
    }
}

TEST(PoseSelectionDepthCost, TheDistanceIsCappedAndTheCostRoundedHalfAwayFromZero) {
    struct Case {
        int distance;
        int divisor;
        int32_t cost;
    };
    const Case cases[] = {
        {0, 5000, 0},
        {5000, 5000, 1024},
        // 1024 / 2048 = 0.5 rounds up, 1023 / 2048 down.
        {1, 2048, 1},
        {-1, 2048, -1},
        {1, 2049, 0},
        {524288, 5000, 107374},
        // Beyond the cap: the cap's cost (and no overflow of x 1024).
        {524289, 5000, 107374},
        {INT_MAX, 5000, 107374},
        {524288, 1, 536870912},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_EQ(c.cost, FeatureExtractor::DepthCost(c.distance, c.divisor));
    }
}

// The divisor is set once per process: each case runs in a fresh process
// (whatever ran before in this one), as it would be the first to score.
TEST(PoseSelectionDepthCostDeathTest, TheFirstScoringSetsTheDivisorForTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* first;
        const char* second;
        int divisor;
    };
    const Case cases[] = {
        // A deviation of 0.5 mm truncates to 0: the default's divisor, a
        // warning, no crash.
        {"0.5", "100", 5000},
        // Later settings, or other users', never change it.
        {"100", "50", 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EXIT(
            {
                vela_test::TempDir dir;
                const std::string ini = dir.File("FeatureExtraction.ini");
                vela_test::WriteWholeFile(ini, std::string("[PoseScoring]\nDepthSampleAvgDistanceStdDev=") +
                                                   c.first + "\n");
                const std::string ini2 = dir.File("Second.ini");
                vela_test::WriteWholeFile(
                    ini2, std::string("[PoseScoring]\nDepthSampleAvgDistanceStdDev=") + c.second + "\n");
                skeleton_test::FeatureExtractorStatics statics;
                FeatureExtractor::ReadStaticParameters("", false, QQVGA);
                MultiResDepthMapContainer containers;
                FeatureExtractorSharedData shared;
                scoring_test::WarningCapture warnings;
                ScriptedPoseProbe first(nullptr, containers, nullptr, shared, 1, nullptr, "data", "");
                first.ReadParameters(ini, false);
                // One valid candidate, scored by the selection.
                PoseCandidateInfo& candidate = first.m_candidates.poses.Push();
                candidate = PoseCandidateInfo();
                candidate.valid = true;
                first.SelectBestPose();
                const bool selected = first.m_bestPose == &first.m_candidates.poses[0];
                const size_t warned = warnings.Count();
                ScriptedPoseProbe second(nullptr, containers, nullptr, shared, 2, nullptr, "data", "");
                second.ReadParameters(ini2, false);
                const bool same = FeatureExtractor::DepthCostDivisor(second.m_poseScoring) == c.divisor &&
                                  FeatureExtractor::DepthCostDivisor(first.m_poseScoring) == c.divisor;
                std::exit(selected && same && warned == (c.divisor == 5000 ? 1u : 0u) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

class PoseSelectionTest : public ScriptedPoseFixture {
protected:
    // The QQVGA level becomes the label level, the pixels of the box (the
    // whole level by default) the user's at the given depth.
    void PaintUser(uint16_t depth, int x0 = 0, int y0 = 0, int x1 = g_nXRes[QQVGA] - 1, int y1 = g_nYRes[QQVGA] - 1) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                m_blank->User(x, y, static_cast<uint16_t>(m_fe->GetUserId()), depth);
            }
        }
        m_containers.labelLevel = QQVGA;
    }

    // Two whole candidates: the first at x = 0, the second moved by shift
    // mm to the right.
    void TwoCandidates(float shift) {
        AddPartial(CANDIDATE_SOURCE_TORSO_FITTING);
        AddPartial(CANDIDATE_SOURCE_TORSO_FITTING, Matrix3X3<float>::Identity(), shift);
        OneLimbPerSide(0);
        OneLimbPerSide(1);
    }
    // Scripted candidates for the optimizer: score, single-frame terms,
    // crossed legs, one leg raised, both legs, turned torso.
    struct Scripted {
        float score;
        float dataLog;
        float transitionLog;
        bool crossed;
        bool raised;
        bool bothLegs;
        bool turned;
    };
    PoseCandidateInfo* Optimize(const std::vector<Scripted>& scripted) {
        Array<PoseCandidateInfo>& poses = m_fe->m_candidates.poses;
        poses.Clear();
        for (const Scripted& s : scripted) {
            PoseCandidateInfo& candidate = poses.Push();
            candidate = PoseCandidateInfo();
            candidate.valid = true;
            candidate.score = s.score;
            candidate.dataLog = s.dataLog;
            candidate.transitionLog = s.transitionLog;
            candidate.crossedLegs = s.crossed;
            candidate.oneLegRaised = s.raised;
            candidate.torsoFlipped = s.turned;
            candidate.pose.torsoValid = true;
            candidate.pose.legValid[L] = true;
            candidate.pose.legValid[R] = s.bothLegs;
        }
        m_fe->m_candidates.ranked.Clear();
        for (int i = 0; i < poses.Size(); ++i) {
            m_fe->m_candidates.ranked.Push(&poses[i]);
        }
        return m_fe->SelectWithOptimizer();
    }
    int IndexOf(const PoseCandidateInfo* candidate) const {
        return candidate == nullptr ? -1 : static_cast<int>(candidate - m_fe->m_candidates.poses.Data());
    }
};

TEST_F(PoseSelectionTest, WithoutTheOptimizerTheHighestScoreIsSelected) {
    TwoCandidates(300.0f);
    m_fe->BuildPoseCandidates(SensorTime(0));
    ASSERT_EQ(2, ValidCount());
    // The second candidate is where the previous frame's pose was.
    m_fe->m_previousPose = m_fe->m_candidates.poses[1].pose;
    m_fe->m_havePreviousPose = true;
    m_fe->usePoseSimilarityScore = true;
    m_fe->useWindowedPoseOptimizer = false;
    m_fe->BuildPoseCandidates(SensorTime(33000));
    m_fe->SelectBestPose();
    const Array<PoseCandidateInfo>& poses = m_fe->m_candidates.poses;
    ASSERT_EQ(2, m_fe->m_candidates.ranked.Size());
    EXPECT_EQ(&poses[1], m_fe->m_bestPose);
    EXPECT_EQ(&poses[1], m_fe->m_candidates.ranked[0]);
    EXPECT_LT(poses[1].transitionCost, poses[0].transitionCost);
    EXPECT_GT(poses[1].score, poses[0].score);
    for (int i = 0; i < 2; ++i) {
        const PoseCandidateInfo& c = poses[i];
        EXPECT_FLOAT_EQ(-static_cast<float>(c.depthCost) / 1024.0f, c.depthLog);
        EXPECT_FLOAT_EQ(std::min(-static_cast<float>(c.transitionCost) / 1024.0f, 0.0f), c.transitionLog);
        EXPECT_FLOAT_EQ(c.depthLog + c.modelLog, c.dataLog);
        EXPECT_FLOAT_EQ(c.dataLog + c.transitionLog, c.score);
        // Scored poses carry their segments.
        EXPECT_EQ(c.pose.hand[L].x, c.pose.armSegments[L][Pose::LOWER_SEGMENT].GetEnd().x);
    }
    // The window was not touched.
    EXPECT_EQ(-1, m_fe->m_lastOptimalIndex);
    // Without the similarity term both score alike: either comes first.
    m_fe->usePoseSimilarityScore = false;
    m_fe->BuildPoseCandidates(SensorTime(66000));
    m_fe->SelectBestPose();
    EXPECT_EQ(poses[0].score, poses[1].score);
    EXPECT_EQ(m_fe->m_candidates.ranked[0], m_fe->m_bestPose);
    // Nothing valid: nothing selected.
    m_fe->m_candidates.poses.Clear();
    m_fe->SelectBestPose();
    EXPECT_EQ(nullptr, m_fe->m_bestPose);
    EXPECT_EQ(0, m_fe->m_candidates.ranked.Size());
}

TEST_F(PoseSelectionTest, TheDepthCostComesFromTheUsersPointSamplesAndStopsAtTheCap) {
    AddPartial(CANDIDATE_SOURCE_TORSO_FITTING);
    OneLimbPerSide(0);
    m_fe->useWindowedPoseOptimizer = false;
    // A patch of the user's pixels on the chest just behind the body's
    // front, then 3 m behind it: the second lies beyond the cap of 524288
    // mm^2 (about 724 mm).
    int32_t costs[2] = {0, 0};
    int distances[2] = {0, 0};
    const uint16_t depths[2] = {2550, 5500};
    for (int i = 0; i < 2; ++i) {
        PaintUser(depths[i], 75, 45, 85, 55);
        m_fe->BuildPoseCandidates(SensorTime(33000));
        m_fe->SelectBestPose();
        ASSERT_NE(nullptr, m_fe->m_bestPose);
        const PoseCandidateInfo& best = *m_fe->m_bestPose;
        costs[i] = best.depthCost;
        PoseScoring::Info info;
        distances[i] = m_fe->m_poseScoring.GetDistanceSquared_IntFP(best.pose, m_fe->m_pointSamplesFP, info);
        EXPECT_GT(m_fe->m_pointSamplesFP.Size(), 0);
        EXPECT_FLOAT_EQ(-static_cast<float>(costs[i]) / 1024.0f, best.depthLog);
    }
    const int divisor = FeatureExtractor::DepthCostDivisor(m_fe->m_poseScoring);
    EXPECT_LT(distances[0], 524288);
    EXPECT_GT(distances[0], 0);
    EXPECT_EQ(FeatureExtractor::DepthCost(distances[0], divisor), costs[0]);
    EXPECT_GT(distances[1], 524288);
    EXPECT_EQ(FeatureExtractor::DepthCost(524288, divisor), costs[1]);
}

TEST_F(PoseSelectionTest, ATorsoWhoseHeadLeavesTheTopOfTheImageGetsAHeadFromTheTopRowsLabels) {
    PaintUser(2500);
    m_fe->GetUserInfo().boundsPix[QQVGA] = Box2D<int>(40, 0, 100, 119);
    AddPartial(CANDIDATE_SOURCE_TORSO_FITTING);
    OneLimbPerSide(0);
    m_fe->BuildPoseCandidates(SensorTime(33000));
    ASSERT_EQ(1, ValidCount());
    PoseCandidateInfo candidate = m_fe->m_candidates.poses[0];
    Vector3D<float> head;
    // At 2.5 m the head is well inside the image.
    EXPECT_FALSE(m_fe->IsNearImageEdge(head, candidate));
    EXPECT_FALSE(m_fe->m_trackedHeadValid);
    // Raised by 1.5 m it is above the top row; the user's last pixel of
    // row 2 within the box is column 100.
    candidate.pose.torso.m_origin.y += 1500;
    EXPECT_TRUE(m_fe->IsNearImageEdge(head, candidate));
    EXPECT_TRUE(m_fe->m_trackedHeadValid);
    EXPECT_EQ(CANDIDATE_SOURCE_TRACKER, m_fe->m_trackedHead.source);
    EXPECT_EQ(0, m_fe->m_trackedHead.state);
    EXPECT_FLOAT_EQ(0.04f, m_fe->m_trackedHead.score);
    EXPECT_EQ(head, m_fe->m_trackedHead.position);
    const Vector3D<float> pixel = m_blankConverter->ProjectivePt(head + Vector3D<float>(0, 0, Body().headSurfaceOffset));
    EXPECT_NEAR(100.0f, pixel.x, 1e-3f);
    EXPECT_NEAR(2.0f, pixel.y, 1e-3f);
    // Without the user's label in that row: no head.
    for (int x = 0; x < g_nXRes[QQVGA]; ++x) {
        m_blank->Label(x, 2) = 0;
    }
    m_fe->m_trackedHeadValid = false;
    EXPECT_FALSE(m_fe->IsNearImageEdge(head, candidate));
    EXPECT_FALSE(m_fe->m_trackedHeadValid);
}

TEST_F(PoseSelectionTest, TheOptimizerTakesTheRankedCandidatesAndRecordsItsChoice) {
    TwoCandidates(300.0f);
    m_fe->BuildPoseCandidates(SensorTime(0));
    m_fe->m_previousPose = m_fe->m_candidates.poses[1].pose;
    m_fe->m_havePreviousPose = true;
    m_fe->usePoseSimilarityScore = true;
    ASSERT_TRUE(m_fe->useWindowedPoseOptimizer);
    const int before = m_fe->m_windowedPoseOptimizer.CurrentFrame();
    m_fe->BuildPoseCandidates(SensorTime(33000));
    m_fe->SelectBestPose();
    const WindowedPoseOptimizer& optimizer = m_fe->m_windowedPoseOptimizer;
    EXPECT_EQ((before + 1) % optimizer.NumFrames(), optimizer.CurrentFrame());
    ASSERT_EQ(2, optimizer.Current().count);
    EXPECT_EQ(0, m_fe->m_lastOptimalIndex);
    EXPECT_EQ(0, optimizer.Current().selectedIndex);
    EXPECT_EQ(0, optimizer.Current().bestSingleFrameIndex);
    EXPECT_EQ(&m_fe->m_candidates.poses[1], m_fe->m_bestPose);
    EXPECT_EQ(m_fe->m_candidates.ranked[0], m_fe->m_optimizerCandidates[0]);

    // No valid candidate: the frame is recorded empty, nothing selected.
    m_fe->m_candidates.poses.Clear();
    m_fe->SelectBestPose();
    EXPECT_EQ(nullptr, m_fe->m_bestPose);
    EXPECT_EQ(-1, m_fe->m_lastOptimalIndex);
    EXPECT_EQ(0, optimizer.Current().count);
    EXPECT_EQ(-1, optimizer.Current().selectedIndex);
    EXPECT_EQ(-1, optimizer.Current().bestSingleFrameIndex);
}

TEST_F(PoseSelectionTest, TheOptimizerHoldsCrossedLegsUnlessAnUncrossedPoseComesWithinLn2) {
    const float ln2 = std::log(2.0f);
    ASSERT_FLOAT_EQ(ln2, m_fe->legUncrossingScoreThresholdLog);
    struct Case {
        const char* name;
        std::vector<Scripted> candidates;
        bool disableWhenRaised;
        int selected;
        int localBest;
    };
    const Case cases[] = {
        {"uncrossed 0.70 behind", {{0, 0, 0, true, false, true, false}, {-0.70f, -0.70f, 0, false, false, true, false}},
         false, 0, 0},
        {"uncrossed exactly ln 2 behind",
         {{0, 0, 0, true, false, true, false}, {-ln2, -ln2, 0, false, false, true, false}}, false, 0, 0},
        {"uncrossed 0.69 behind", {{0, 0, 0, true, false, true, false}, {-0.69f, -0.69f, 0, false, false, true, false}},
         false, 1, 0},
        // The best uncrossed one among several.
        {"best of two uncrossed",
         {{0, 0, 0, true, false, true, false},
          {-0.6f, -0.6f, 0, false, false, true, false},
          {-0.3f, -0.3f, 0, false, false, true, false}},
         false, 2, 0},
        // Only a two-legged uncrossed candidate counts.
        {"uncrossed with one leg", {{0, 0, 0, true, false, true, false}, {-0.1f, -0.1f, 0, false, false, false, false}},
         false, 0, 0},
        {"raised leg, hysteresis off",
         {{0, 0, 0, true, true, true, false}, {-0.69f, -0.69f, 0, false, false, true, false}}, true, 0, 0},
        {"raised leg, hysteresis on",
         {{0, 0, 0, true, true, true, false}, {-0.69f, -0.69f, 0, false, false, true, false}}, false, 1, 0},
        // A turned torso is taken as the path gives it.
        {"turned torso", {{0, 0, 0, true, false, true, true}, {-0.69f, -0.69f, 0, false, false, true, false}}, false, 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        m_fe->disableCrossedLegsHysteresisWhenLegRaised = c.disableWhenRaised;
        EXPECT_EQ(c.selected, IndexOf(Optimize(c.candidates)));
        EXPECT_EQ(c.selected, m_fe->m_windowedPoseOptimizer.Current().selectedIndex);
        EXPECT_EQ(c.localBest, m_fe->m_windowedPoseOptimizer.Current().bestSingleFrameIndex);
        EXPECT_EQ(0, m_fe->m_lastOptimalIndex);
    }
}

TEST_F(PoseSelectionTest, TheFramesOwnBestReplacesThePathsWithinTheJumpPenalty) {
    const float ln2 = std::log(2.0f);
    ASSERT_FLOAT_EQ(ln2, m_fe->temporalJumpPenaltyFactorLog);
    struct Case {
        const char* name;
        std::vector<Scripted> candidates;
        int selected;
        int localBest;
    };
    // The first leads the path; the second is better on this frame alone.
    const Case cases[] = {
        {"0.5 behind", {{0, 0, -2, false, false, true, false}, {-0.5f, -0.5f, 0, false, false, true, false}}, 1, 1},
        {"0.8 behind", {{0, 0, -2, false, false, true, false}, {-0.8f, -0.8f, 0, false, false, true, false}}, 0, 1},
        {"turned torso", {{0, 0, -2, false, false, true, true}, {-0.5f, -0.5f, 0, false, false, true, false}}, 0, 1},
        // Equal single-frame terms: the first one is the frame's best.
        {"tie", {{0, -1, 0, false, false, true, false}, {-0.5f, -1, 0, false, false, true, false}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EXPECT_EQ(c.selected, IndexOf(Optimize(c.candidates)));
        EXPECT_EQ(c.localBest, m_fe->m_windowedPoseOptimizer.Current().bestSingleFrameIndex);
    }
}

TEST_F(PoseSelectionTest, AHeadKeptByTheTrackersFallbackIsPlacedAboveTheSelectedTorso) {
    AddPartial(CANDIDATE_SOURCE_TORSO_FITTING);
    OneLimbPerSide(0);
    for (int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        m_fe->m_partialPoses[0].head.state = kind;
        m_fe->BuildPoseCandidates(SensorTime(33000));
        m_fe->SelectBestPose();
        ASSERT_NE(nullptr, m_fe->m_bestPose);
        const BodyParameters& body = Body();
        const Vector3D<float> above(0, body.headHeight / 2 + body.neckHeight + body.torsoHeight / 2, 2500);
        const PoseCandidateInfo& best = *m_fe->m_bestPose;
        if (kind == 1) {
            EXPECT_EQ(above, best.pose.head);
            EXPECT_EQ(Vector3D<float>(0, above.y, 2500 - body.headSurfaceOffset), best.head.position);
        } else {
            EXPECT_EQ(m_fe->m_partialPoses[0].pose.head, best.pose.head);
            EXPECT_EQ(m_fe->m_partialPoses[0].head.position, best.head.position);
        }
    }
}

TEST_F(PoseSelectionTest, TheSelectionResetsUpdatesAndSwapsTheLimbTrackers) {
    AddPartial(CANDIDATE_SOURCE_TORSO_FITTING);
    constexpr int kRestarted = 0;
    constexpr int kTracked = 1;
    constexpr int kNotTracked = 3;
    struct Case {
        const char* name;
        bool selected;
        // Per side: the limb's source (-1: missing) and tracked flag.
        int armSource[2];
        bool armTracked[2];
        int legSource[2];
        bool legTracked[2];
        // After the update, by side.
        int armState[2];
        bool armFinal[2];
        int legState[2];
        bool legFinal[2];
        // The arm records (and leg records) changed sides.
        bool armsSwapped;
        bool legsSwapped;
    };
    const int T = CANDIDATE_SOURCE_TRACKER;
    const int D = CANDIDATE_SOURCE_BODY_PART_DETECTOR;
    const int H = CANDIDATE_SOURCE_HANDED_OVER;
    const Case cases[] = {
        {"no pose", false, {T, T}, {true, true}, {T, T}, {true, true},
         {kNotTracked, kNotTracked}, {false, false}, {kNotTracked, kNotTracked}, {false, false}, false, false},
        // Tracked limbs are accepted, detected ones restart from the pose.
        {"tracked and detected", true, {T, D}, {true, false}, {D, T}, {false, true},
         {kTracked, kRestarted}, {true, true}, {kRestarted, kTracked}, {true, true}, false, false},
        {"missing limbs", true, {-1, T}, {false, true}, {T, -1}, {true, false},
         {kNotTracked, kTracked}, {false, true}, {kTracked, kNotTracked}, {true, false}, false, false},
        // A limb handed over from the other side: the records swap first,
        // and the handed-over limb is accepted as tracked.
        {"handed-over left arm", true, {H, -1}, {false, false}, {T, T}, {true, true},
         {kTracked, kNotTracked}, {true, false}, {kTracked, kTracked}, {true, true}, true, false},
        {"handed-over right leg", true, {T, T}, {true, true}, {D, H}, {false, false},
         {kTracked, kTracked}, {true, true}, {kRestarted, kTracked}, {true, true}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        AddPartial(CANDIDATE_SOURCE_TORSO_FITTING);
        for (Side side : {L, R}) {
            Arms(0, side).push_back(c.armSource[side] < 0
                                        ? MissingArm()
                                        : Arm(0, side, static_cast<CandidateSource>(c.armSource[side]),
                                              c.armTracked[side]));
            Legs(0, side).push_back(c.legSource[side] < 0
                                        ? MissingLeg()
                                        : Leg(0, side, static_cast<CandidateSource>(c.legSource[side]),
                                              c.legTracked[side]));
        }
        m_fe->BuildPoseCandidates(SensorTime(33000));
        ASSERT_EQ(1, ValidCount());
        m_fe->m_bestPose = c.selected ? &m_fe->m_candidates.poses[0] : nullptr;
        // Both trackers follow both limbs; each record marked by its side.
        for (Side side : {L, R}) {
            m_fe->m_armTracker.arms[side].state.trackingState = kTracked;
            m_fe->m_armTracker.arms[side].prevHand.x = side == L ? 111.0f : 222.0f;
            m_fe->m_legTracker.m_legs[side].state.trackingState = kTracked;
            m_fe->m_legTracker.m_legs[side].prevHip.x = side == L ? 11.0f : 22.0f;
        }
        m_fe->m_poseTrackerState.facingDirection = PoseTrackerState::TURNED_POSITIVE;
        m_fe->UpdatePoseState(SensorTime(33000));
        const Pose& pose = m_fe->m_candidates.poses[0].pose;
        for (Side side : {L, R}) {
            SCOPED_TRACE(ToString(side));
            const ArmTracker::ArmInfo& arm = m_fe->m_armTracker.arms[side];
            EXPECT_EQ(c.armState[side], arm.state.trackingState);
            EXPECT_EQ(c.armFinal[side], arm.finalHandInt == pose.handFP[side] && pose.armValid[side]);
            const Side armFrom = c.armsSwapped ? (side == L ? R : L) : side;
            EXPECT_EQ(armFrom == L ? 111.0f : 222.0f, arm.prevHand.x);
            const LegTracker::LegInfo& leg = m_fe->m_legTracker.m_legs[side];
            EXPECT_EQ(c.legState[side], leg.state.trackingState);
            EXPECT_EQ(c.legFinal[side], leg.finalFoot == pose.foot[side] && pose.legValid[side]);
            const Side legFrom = c.legsSwapped ? (side == L ? R : L) : side;
            EXPECT_EQ(legFrom == L ? 11.0f : 22.0f, leg.prevHip.x);
        }
        // The facing state follows a facing torso, and without a pose
        // starts again from facing.
        EXPECT_EQ(PoseTrackerState::FACING, m_fe->m_poseTrackerState.facingDirection);
    }
}

TEST_F(PoseSelectionTest, TheMotionHistoryKeepsOnlyTheTrackedPartsOfTheSelection) {
    AddPartial(CANDIDATE_SOURCE_TORSO_FITTING);
    Arms(0, L).push_back(Arm(0, L, CANDIDATE_SOURCE_TRACKER, true));
    Arms(0, R).push_back(Arm(0, R, CANDIDATE_SOURCE_BODY_PART_DETECTOR, false));
    Legs(0, L).push_back(Leg(0, L, CANDIDATE_SOURCE_BODY_PART_DETECTOR, false));
    Legs(0, R).push_back(Leg(0, R, CANDIDATE_SOURCE_TRACKER, true));
    m_fe->BuildPoseCandidates(SensorTime(0));
    MotionModel& motion = m_fe->GetMotionModel();
    const SensorTime first(1000000);
    const SensorTime second(1033000);
    for (int kind : {0, 2}) {
        SCOPED_TRACE(kind);
        motion.Reset();
        m_fe->m_candidates.poses[0].head.state = kind;
        m_fe->m_bestPose = &m_fe->m_candidates.poses[0];
        m_fe->UpdatePoseState(first);
        m_fe->UpdatePoseState(second);
        // Tracked parts keep their previous observation; the others start
        // again from this one.
        EXPECT_EQ(first, motion.hand[L].previousTime);
        EXPECT_NE(first, motion.hand[R].previousTime);
        EXPECT_EQ(first, motion.foot[R].previousTime);
        EXPECT_NE(first, motion.foot[L].previousTime);
        EXPECT_EQ(second, motion.hand[R].currentTime);
        EXPECT_EQ(second, motion.lastUpdateTime);
        // The head keeps its history only while the head tracker has it.
        EXPECT_EQ(kind == 2, motion.head.previousTime == first);
        // The torso stayed where it was predicted.
        EXPECT_EQ(first, motion.torso.previousTime);
    }
}

}  // namespace
