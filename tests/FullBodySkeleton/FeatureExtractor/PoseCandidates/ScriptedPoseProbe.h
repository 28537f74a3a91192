#pragma once

// A feature extractor whose partial poses and limb hypotheses are the
// test's: each partial pose gets the arm and leg lists scripted for its
// index, so the pose candidates, their validation and the selection run on
// known limbs. Scripted limbs lie where the body puts them: arms out to
// the sides, legs straight down under the hips.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "FeatureExtractorProbe.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "PaintedLevel.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "XnAdapter/XnNodes.h"

namespace pose_selection_test {

class ScriptedPoseProbe : public FeatureExtractor {
public:
    using FeatureExtractor::FeatureExtractor;
    using FeatureExtractor::BuildPoseCandidates;
    using FeatureExtractor::FillPoseCandidate;
    using FeatureExtractor::IsNearImageEdge;
    using FeatureExtractor::SelectBestPose;
    using FeatureExtractor::SelectWithOptimizer;
    using FeatureExtractor::UpdatePoseState;
    using FeatureExtractor::ValidatePose;
    using FeatureExtractor::disableCrossedLegsHysteresisWhenLegRaised;
    using FeatureExtractor::forceCrossedLegs;
    using FeatureExtractor::legUncrossingScoreThresholdLog;
    using FeatureExtractor::temporalJumpPenaltyFactorLog;
    using FeatureExtractor::m_armTracker;
    using FeatureExtractor::m_bestPose;
    using FeatureExtractor::m_candidates;
    using FeatureExtractor::m_havePreviousPose;
    using FeatureExtractor::m_lastOptimalIndex;
    using FeatureExtractor::m_legTracker;
    using FeatureExtractor::m_optimizerCandidates;
    using FeatureExtractor::m_partialPoses;
    using FeatureExtractor::m_pointSamplesFP;
    using FeatureExtractor::m_poseScoring;
    using FeatureExtractor::m_poseTrackerState;
    using FeatureExtractor::m_previousPose;
    using FeatureExtractor::m_trackedHead;
    using FeatureExtractor::m_trackedHeadValid;
    using FeatureExtractor::m_windowedPoseOptimizer;
    using FeatureExtractor::usePoseSimilarityScore;
    using FeatureExtractor::useWindowedPoseOptimizer;

    // By partial-pose index, then by Side.
    std::vector<std::vector<ArmCandidateInfo>> scriptedArms[2];
    std::vector<std::vector<LegCandidateInfo>> scriptedLegs[2];
    // How often each hook ran.
    int armCalls = 0;
    int legCalls = 0;

protected:
    void GetArmCandidatesForPartialPose(const PartialPoseInfo& partial, Array<ArmCandidateInfo>* arms) override {
        ++armCalls;
        const size_t index = static_cast<size_t>(&partial - m_partialPoses.Data());
        for (Side side : {L, R}) {
            arms[side].Clear();
            if (index < scriptedArms[side].size()) {
                for (const ArmCandidateInfo& arm : scriptedArms[side][index]) {
                    arms[side].Push(arm);
                }
            }
        }
    }
    void GetLegCandidatesForPartialPose(const PartialPoseInfo& partial, Array<LegCandidateInfo>* legs) override {
        ++legCalls;
        const size_t index = static_cast<size_t>(&partial - m_partialPoses.Data());
        for (Side side : {L, R}) {
            legs[side].Clear();
            if (index < scriptedLegs[side].size()) {
                for (const LegCandidateInfo& leg : scriptedLegs[side][index]) {
                    legs[side].Push(leg);
                }
            }
        }
    }
};

// A rotation by angle (radians) about the world's y axis, then about z.
inline Matrix3X3<float> Turned(float aboutY, float aboutZ = 0.0f) {
    const float c = std::cos(aboutY), s = std::sin(aboutY);
    const Matrix3X3<float> y(c, 0, s, 0, 1, 0, -s, 0, c);
    const float cz = std::cos(aboutZ), sz = std::sin(aboutZ);
    const Matrix3X3<float> z(cz, -sz, 0, sz, cz, 0, 0, 0, 1);
    return z * y;
}

class ScriptedPoseFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The limb-configuration tests project into an empty QQVGA level.
        m_blank.reset(new skeleton_test::PaintedLevel(g_nXRes[QQVGA], g_nYRes[QQVGA]));
        m_blankConverter.reset(new WorldPointConverter<float>(m_blankNode, g_nXRes[QQVGA], g_nYRes[QQVGA]));
        m_blank->Container().resolution = QQVGA;
        m_blank->Container().converter = m_blankConverter.get();
        m_containers[QQVGA] = m_blank->Container();
        FeatureExtractor::ReadStaticParameters("", false, QQVGA);
        m_fe.reset(new ScriptedPoseProbe(nullptr, m_containers, nullptr, m_shared, 3, nullptr, "data", ""));
        m_fe->ReadParameters("", false);
        // A 1.75 m user: hips 210 mm apart, so the scripted feet and lower
        // legs never overlap.
        m_fe->GetBodyParameters().SetFromHeight(1750.0f);
        m_fe->GetBodyParameters().headSurfaceOffset = 80.0f;
    }

    const BodyParameters& Body() const { return m_fe->GetBodyParameters(); }

    // A partial pose of a torso whose origin is at (x, 0, 2500) with the
    // given rotation and torso source (0 and 6 tracked, 12 turned).
    PartialPoseInfo& AddPartial(CandidateSource source, const Matrix3X3<float>& rotation = Matrix3X3<float>::Identity(),
                                float x = 0.0f) {
        PartialPoseInfo& partial = m_fe->m_partialPoses.Push();
        partial = PartialPoseInfo();
        const Frame3D<float> frame(Vector3D<float>(x, 0, 2500), rotation);
        partial.torso = TorsoCandidate(frame);
        partial.torso.source = source;
        partial.torsoTracked = source == CANDIDATE_SOURCE_TRACKER || source == CANDIDATE_SOURCE_TORSO_FITTING;
        partial.torsoFlipped = source == CANDIDATE_SOURCE_TORSO_TURNED_Y;
        partial.pose.SetTorso(frame, 1.0f);
        partial.head.source = CANDIDATE_SOURCE_BODY_PART_DETECTOR;
        partial.head.score = 1.0f;
        partial.head.position = frame.FrameToWorld(Vector3D<float>(0, 550, -100));
        partial.pose.head = partial.head.position + Vector3D<float>(0, 0, Body().headSurfaceOffset);
        partial.pose.headValid = true;
        partial.pose.confidence[Pose::HEAD_CONFIDENCE] = 1.0f;
        partial.pose.FillShoulderAndHipPositionsUsingTorsoFrame(Body());
        partial.pose.SetFPFromDouble_PartialPose();
        partial.initialised = true;
        const size_t index = static_cast<size_t>(m_fe->m_partialPoses.Size() - 1);
        for (Side side : {L, R}) {
            m_fe->scriptedArms[side].resize(index + 1);
            m_fe->scriptedLegs[side].resize(index + 1);
        }
        return partial;
    }

    // An arm out to its side in the partial pose's torso frame, lowered by
    // drop mm at the hand.
    ArmCandidateInfo Arm(int partialIndex, Side side, CandidateSource source, bool tracked, float handConfidence = 1.0f,
                         float drop = 0.0f) {
        const PartialPoseInfo& partial = m_fe->m_partialPoses[partialIndex];
        const Frame3D<float>& torso = partial.pose.torso;
        const float out = side == L ? -1.0f : 1.0f;
        ArmCandidateInfo arm;
        arm.Initialize(partial.pose, tracked, side, source);
        arm.shoulder = partial.pose.shoulder[side];
        arm.elbow = arm.shoulder + torso.m_orientation * Vector3D<float>(out * 280, -50, -60);
        arm.hand = arm.elbow + torso.m_orientation * Vector3D<float>(out * 250, -drop, -40);
        arm.middleConfidence = 1.0f;
        arm.endConfidence = handConfidence;
        return arm;
    }
    static ArmCandidateInfo MissingArm() {
        ArmCandidateInfo arm;
        arm.valid = true;
        arm.absent = true;
        return arm;
    }
    // A leg straight down from its hip, the foot moved sideways (outwards)
    // by spread mm.
    LegCandidateInfo Leg(int partialIndex, Side side, CandidateSource source, bool tracked, float spread = 100.0f) {
        const PartialPoseInfo& partial = m_fe->m_partialPoses[partialIndex];
        const Frame3D<float>& torso = partial.pose.torso;
        const float out = side == L ? -1.0f : 1.0f;
        LegCandidateInfo leg;
        leg.Initialize(partial.pose, tracked, side, source);
        leg.hip = partial.pose.hip[side];
        leg.knee = leg.hip + torso.m_orientation * Vector3D<float>(out * spread / 2, -450, 0);
        leg.foot = leg.knee + torso.m_orientation * Vector3D<float>(out * spread / 2, -450, 0);
        leg.middleConfidence = 1.0f;
        leg.endConfidence = 1.0f;
        return leg;
    }
    static LegCandidateInfo MissingLeg() {
        LegCandidateInfo leg;
        leg.valid = true;
        leg.absent = true;
        return leg;
    }

    std::vector<ArmCandidateInfo>& Arms(int partialIndex, Side side) { return m_fe->scriptedArms[side][partialIndex]; }
    std::vector<LegCandidateInfo>& Legs(int partialIndex, Side side) { return m_fe->scriptedLegs[side][partialIndex]; }

    // One arm and one leg (tracked, from the trackers) on each side of the
    // partial pose.
    void OneLimbPerSide(int partialIndex) {
        for (Side side : {L, R}) {
            Arms(partialIndex, side).push_back(Arm(partialIndex, side, CANDIDATE_SOURCE_TRACKER, true));
            Legs(partialIndex, side).push_back(Leg(partialIndex, side, CANDIDATE_SOURCE_TRACKER, true));
        }
    }

    int CandidateCount() const { return m_fe->m_candidates.poses.Size(); }
    int ValidCount() const {
        int n = 0;
        for (int i = 0; i < m_fe->m_candidates.poses.Size(); ++i) {
            n += m_fe->m_candidates.poses[i].valid ? 1 : 0;
        }
        return n;
    }

    skeleton_test::FeatureExtractorStatics m_statics;
    xn::DepthGenerator m_blankNode;
    std::unique_ptr<skeleton_test::PaintedLevel> m_blank;
    std::unique_ptr<WorldPointConverter<float>> m_blankConverter;
    MultiResDepthMapContainer m_containers;
    FeatureExtractorSharedData m_shared;
    std::unique_ptr<ScriptedPoseProbe> m_fe;
};

}  // namespace pose_selection_test
