#pragma once

// A feature extractor whose partial poses and limb hypotheses are built from
// scripted candidates: a body of fixed dimensions, a torso frame facing the
// sensor 2.5 m away, and the trackers' limbs set directly.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "FeatureExtractorProbe.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "TempDir.h"

namespace partial_poses_test {

class PartialPosesProbe : public FeatureExtractor {
public:
    using FeatureExtractor::FeatureExtractor;
    using FeatureExtractor::BuildPartialPoses;
    using FeatureExtractor::GetArmCandidate;
    using FeatureExtractor::GetArmCandidatesForPartialPose;
    using FeatureExtractor::GetLegCandidate;
    using FeatureExtractor::GetLegCandidatesForPartialPose;
    using FeatureExtractor::InitializePartialPose;
    using FeatureExtractor::ValidateArmCandidate;
    using FeatureExtractor::ValidateLegCandidate;
    using FeatureExtractor::addLegDetector2Candidates;
    using FeatureExtractor::allowMissingArms;
    using FeatureExtractor::allowMissingLegs;
    using FeatureExtractor::allowSimilarCandidatesToTrackedOnes;
    using FeatureExtractor::forceCrossedLegs;
    using FeatureExtractor::m_armTracker;
    using FeatureExtractor::m_candidates;
    using FeatureExtractor::m_legTracker;
    using FeatureExtractor::m_partialPoses;
    using FeatureExtractor::m_trackedFootValid;
    using FeatureExtractor::m_trackedHandValid;
    using FeatureExtractor::m_trackedHead;
    using FeatureExtractor::m_trackedHeadValid;
    using FeatureExtractor::partialModelLegHeuristic;
    using FeatureExtractor::useHipJointLimits;
    using FeatureExtractor::useOtherSideTrackedFootCandidates;
    using FeatureExtractor::useShoulderJointLimits;

    Resolution GetHeadTrackerResolution() const { return m_headTracker.GetResolution(); }
};

// The scripted body: shoulders 400 mm apart, hips 300, upper arm 300, lower
// arm 250, upper leg 450, lower leg 400; the head centre 460 mm above the
// torso centre.
class PartialPosesFixture : public ::testing::Test {
protected:
    static constexpr float kDepth = 2500;

    void SetUp() override { FeatureExtractor::ReadStaticParameters("", false, QQVGA); }

    std::unique_ptr<PartialPosesProbe> Make() {
        std::unique_ptr<PartialPosesProbe> fe(
            new PartialPosesProbe(nullptr, m_containers, nullptr, m_shared, 1, nullptr, "data", ""));
        fe->ReadParameters("", false);
        BodyParameters& body = fe->GetBodyParameters();
        body.shoulderWidth = 400;
        body.hipWidth = 300;
        body.upperArmLength = 300;
        body.lowerArmLength = 250;
        body.upperLegLength = 450;
        body.lowerLegLength = 400;
        body.headHeight = 220;
        body.neckHeight = 100;
        body.torsoHeight = 500;
        body.headSurfaceOffset = 80;
        // The leg detectors read depth; these tests script every limb.
        fe->addLegDetector2Candidates = false;
        return fe;
    }

    // Every rotation one mask value: 1 x 1 cells per mask.
    void UniformLimits(JointLimits<float>& limits, int xy, int xz, int yz) {
        Array2D<int8_t> masks[3];
        const int values[3] = {xy, xz, yz};
        for (int i = 0; i < 3; ++i) {
            masks[i].SetSize(1, 1, false);
            masks[i](0, 0) = static_cast<int8_t>(values[i]);
        }
        limits.m_dataFile = m_dir.File("limits" + std::to_string(m_limitFiles++) + ".dat");
        {
            std::ofstream out(limits.m_dataFile, std::ios::binary);
            ASSERT_TRUE(JointLimits<float>::WriteMasks(out, masks[0], masks[1], masks[2]));
        }
        ASSERT_TRUE(limits.ReadJointLimitsData());
        limits.CreateFPGrid();
    }

    // A torso facing the sensor at kDepth, or its copy turned about its up
    // axis (back-facing).
    static Frame3D<float> Facing() { return Frame3D<float>(Vector3D<float>(0, 0, kDepth), Matrix3X3<float>::Identity()); }
    static Frame3D<float> BackFacing() {
        Frame3D<float> frame = Facing();
        frame.m_orientation.Rotate180AroundY();
        return frame;
    }
    static TorsoCandidate Torso(CandidateSource source, float score, const Frame3D<float>& frame = Facing()) {
        TorsoCandidate torso(frame);
        torso.source = source;
        torso.score = score;
        return torso;
    }
    static HeadCandidate Head(CandidateSource source, float score, const Vector3D<float>& position) {
        HeadCandidate head;
        head.source = source;
        head.score = score;
        head.position = position;
        return head;
    }
    // The front surface of the head the body places above Facing().
    static Vector3D<float> HeadSurface() { return Vector3D<float>(0, 460, kDepth - 80); }

    // A hand with its elbow.
    static HandCandidate Hand(CandidateSource source, const Vector3D<float>& elbow, const Vector3D<float>& hand) {
        HandCandidate candidate;
        candidate.source = source;
        candidate.score = 1;
        candidate.weight = 1;
        candidate.end = hand;
        candidate.hasMiddle = true;
        candidate.middle = elbow;
        candidate.hasDirection = true;
        candidate.direction = (hand - elbow).Normalized();
        return candidate;
    }
    // A foot with its knee.
    static FootCandidate Foot(CandidateSource source, const Vector3D<float>& knee, const Vector3D<float>& foot) {
        FootCandidate candidate;
        candidate.source = source;
        candidate.score = 1;
        candidate.end = foot;
        candidate.hasMiddle = true;
        candidate.middle = knee;
        candidate.hasDirection = true;
        candidate.direction = (foot - knee).Normalized();
        return candidate;
    }

    // One partial pose of fe from a torso and a head, kept in fe's list.
    static const PartialPoseInfo& Partial(PartialPosesProbe& fe, const TorsoCandidate& torso,
                                          const HeadCandidate& head) {
        fe.m_partialPoses.Clear();
        PartialPoseInfo& partial = fe.m_partialPoses.Push();
        fe.InitializePartialPose(partial, torso, head, false);
        return partial;
    }

    skeleton_test::FeatureExtractorStatics m_statics;
    MultiResDepthMapContainer m_containers;
    FeatureExtractorSharedData m_shared;
    vela_test::TempDir m_dir;
    int m_limitFiles = 0;
};

}  // namespace partial_poses_test
