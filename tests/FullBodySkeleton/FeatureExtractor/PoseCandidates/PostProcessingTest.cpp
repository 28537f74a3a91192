// The selected pose into the output skeletons, on a scripted best pose: the
// too-near rule, the fixed skeleton's easing of lost limbs and its leg rules,
// fixed bone lengths, the smoothing factor, linear prediction, frames without
// a pose, the output confidence and the pose validator's inputs.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FeatureExtractorProbe.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LegFloorCorrection.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LegsAboveFloor.h"
#include "PaintedLevel.h"
#include "PoseModel/OutputPoseFixtures.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "SceneAnalyzer/SceneAnalyzer.h"
#include "XnAdapter/XnNodes.h"

namespace post_processing_test {

using output_pose_test::ExpectNear;
using output_pose_test::PersonPose;
using output_pose_test::Updated;

// The real post-processing with its members in reach.
class PostProcessingProbe : public FeatureExtractor {
public:
    using FeatureExtractor::FeatureExtractor;
    using FeatureExtractor::ConfidencePostProcessing;
    using FeatureExtractor::GetFacingSide;
    using FeatureExtractor::IsJumping;
    using FeatureExtractor::PosePostProcessing;
    using FeatureExtractor::ResetTracking;
    using FeatureExtractor::RunPoseValidator;
    using FeatureExtractor::SetArmConfidence;
    using FeatureExtractor::SetLegConfidence;
    using FeatureExtractor::SetOutputConfidence;
    using FeatureExtractor::UpdateFixedSkeleton;
    using FeatureExtractor::m_bestPose;
    using FeatureExtractor::m_candidates;
    using FeatureExtractor::m_fixedSkeleton;
    using FeatureExtractor::m_havePreviousPose;
    using FeatureExtractor::m_lbsPass;
    using FeatureExtractor::m_legsAboveFloor;
    using FeatureExtractor::m_outputPose;
    using FeatureExtractor::m_poseSmoother;
    using FeatureExtractor::m_poseTrackerState;
    using FeatureExtractor::m_referenceSkeleton;
    using FeatureExtractor::m_validator;
};

// The output settings the general statics guard does not cover.
class OutputStatics {
public:
    OutputStatics()
        : m_usePoseSmoother(FeatureExtractor::usePoseSmoother), m_smoothingFactor(FeatureExtractor::smoothingFactor) {}
    ~OutputStatics() {
        FeatureExtractor::usePoseSmoother = m_usePoseSmoother;
        FeatureExtractor::smoothingFactor = m_smoothingFactor;
    }
    OutputStatics(const OutputStatics&) = delete;
    OutputStatics& operator=(const OutputStatics&) = delete;

private:
    bool m_usePoseSmoother;
    float m_smoothingFactor;
};

Matrix3X3<float> Orientation(const FixedSkeleton& skeleton, JOINTS joint) {
    return skeleton.GetJoint(joint).frame.m_orientation;
}

float Confidence(const FixedSkeleton& skeleton, JOINTS joint) { return skeleton.GetJoint(joint).confidence; }

float Length(const Vector3D<float>& a, const Vector3D<float>& b) { return std::sqrt((a - b).MagnitudeSquared()); }

// The person at depth z with every confidence 1.
Pose PersonAt(float z, float x = 100, float y = 900) {
    Pose pose = PersonPose();
    Frame3D<float> torso = pose.torso;
    const Vector3D<float> shift = Vector3D<float>(x, y, z) - torso.m_origin;
    torso.m_origin = torso.m_origin + shift;
    pose.SetTorso(torso, 1);
    pose.head = pose.head + shift;
    for (int row = 0; row < Pose::ROW_COUNT; ++row) {
        for (Side side : {L, R}) {
            pose.Joint(static_cast<Pose::Row>(row), side) = pose.Joint(static_cast<Pose::Row>(row), side) + shift;
        }
    }
    for (float& confidence : pose.confidence) {
        confidence = 1;
    }
    return pose;
}

class PostProcessingTest : public ::testing::Test {
protected:
    void SetUp() override {
        FeatureExtractor::ReadStaticParameters("", false, QQVGA);
        FeatureExtractor::useFixedLengthSkeleton = false;
        FeatureExtractor::useSkeletonPostProcessing = true;
        FeatureExtractor::useLinearPrediction = false;
        FeatureExtractor::usePoseSmoother = true;
        FeatureExtractor::smoothingFactor = 0.5f;
        m_fe = Make(nullptr);
    }

    std::unique_ptr<PostProcessingProbe> Make(const SceneAnalyzer* analyzer) {
        std::unique_ptr<PostProcessingProbe> fe(
            new PostProcessingProbe(nullptr, m_containers, analyzer, m_shared, 3, nullptr, "data", ""));
        fe->ReadParameters("", false);
        BodyParameters& body = fe->GetBodyParameters();
        body.height = 1750;
        body.shoulderWidth = 360;
        body.hipWidth = 200;
        body.torsoHeight = 500;
        body.neckHeight = 80;
        body.headHeight = 220;
        body.upperArmLength = 290;
        body.lowerArmLength = 260;
        body.upperLegLength = 430;
        body.lowerLegLength = 400;
        body.calibrationInfo.torsoFrame = Frame3D<float>(Vector3D<float>(0, 900, 2500), Matrix3X3<float>::Identity());
        fe->m_fixedSkeleton.Reinitialize(FixedSkeleton::T_STYLE);
        fe->m_referenceSkeleton.Reinitialize(FixedSkeleton::RELAXED_STYLE);
        return fe;
    }

    // The frame's selected pose, or none.
    void Best(const Pose* pose) {
        m_fe->m_candidates.poses.Clear();
        m_fe->m_bestPose = nullptr;
        if (pose != nullptr) {
            PoseCandidateInfo& candidate = m_fe->m_candidates.poses.Push();
            candidate.pose = *pose;
            m_fe->m_bestPose = &candidate;
        }
    }

    // One whole frame of a stopped user (no stage before post-processing
    // runs) with the scripted best pose.
    void Frame(const Pose* pose) {
        Best(pose);
        ++m_frame;
        m_fe->Update(m_frame, SensorTime(33333 * static_cast<int64_t>(m_frame)), 0);
    }

    skeleton_test::FeatureExtractorStatics m_statics;
    OutputStatics m_outputStatics;
    MultiResDepthMapContainer m_containers;
    FeatureExtractorSharedData m_shared;
    std::unique_ptr<PostProcessingProbe> m_fe;
    int m_frame = 0;
};

TEST_F(PostProcessingTest, ConfidencesAreZeroWhileTheTorsoIsTooNear) {
    struct Step {
        float z;
        bool zero;
    };
    // The flag starts set: nothing before the torso is seen beyond 1200 mm;
    // then nothing once it comes nearer than 900 mm, until beyond 1200 again.
    const std::vector<Step> steps = {{950, true},  {1250, false}, {1100, false}, {890, true},
                                     {1150, true}, {1201, false}, {900, false},  {899, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.z);
        const Pose pose = PersonAt(step.z);
        Frame(&pose);
        const float expected = step.zero ? 0.0f : 1.0f;
        for (float confidence : m_fe->m_outputPose.pose.confidence) {
            EXPECT_EQ(expected, confidence);
        }
        for (int joint = 0; joint < JOINT_COUNT; ++joint) {
            EXPECT_EQ(expected, Confidence(m_fe->m_fixedSkeleton, static_cast<JOINTS>(joint))) << joint;
        }
        EXPECT_EQ(expected, m_fe->m_bestPose->pose.confidence[Pose::TORSO_CONFIDENCE]);
        float torso = -1;
        m_fe->GetFixedSkeleton()->GetTorsoCenter(torso);
        EXPECT_EQ(expected, torso);
    }

    // On the estimator's pass a user not judged human shows nothing, however
    // far.
    Validator::ValidatorScores failed;
    for (int i = 0; i < 10; ++i) {
        m_fe->m_validator.PushRecord(m_fe->m_outputPose, failed);
    }
    ASSERT_FALSE(m_fe->IsNormalHuman());
    m_fe->m_lbsPass = true;
    m_fe->m_outputPose = Updated(PersonAt(2500));
    m_fe->ConfidencePostProcessing(m_fe->m_outputPose);
    EXPECT_EQ(0.0f, m_fe->m_outputPose.pose.confidence[Pose::TORSO_CONFIDENCE]);
}

TEST_F(PostProcessingTest, AnUnseenArmEasesTowardTheReferenceAndBlendsBackForSixFrames) {
    const Pose person = PersonAt(2500);
    Best(&person);
    FixedSkeleton& s = m_fe->m_fixedSkeleton;
    const FixedSkeleton& reference = m_fe->m_referenceSkeleton;
    const PoseWithOrientations seen = Updated(person);
    PoseWithOrientations unseen = seen;
    unseen.pose.confidence[Pose::ElbowConfidence(L)] = 0;
    float c = 0;
    const Matrix3X3<float> upper = seen.GetUpperArmOrientation(L, c);
    const Matrix3X3<float> lower = seen.GetLowerArmOrientation(L, c);

    m_fe->UpdateFixedSkeleton(seen, false);
    ExpectNear(upper, Orientation(s, JOINT_L_SHOULDER), 1e-6f);
    ExpectNear(lower, Orientation(s, JOINT_L_ELBOW), 1e-6f);
    EXPECT_EQ(1.0f, Confidence(s, JOINT_L_ELBOW));

    // Lost: 0.2 of the way to the reference shoulder, 0.1 to the reference
    // elbow, every frame, with confidence 0.5.
    Matrix3X3<float> shoulder = upper;
    Matrix3X3<float> elbow = lower;
    const auto lose = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            m_fe->UpdateFixedSkeleton(unseen, false);
            shoulder = SphericalLinearInterpolation(shoulder, Orientation(reference, JOINT_L_SHOULDER), 0.2f);
            elbow = SphericalLinearInterpolation(elbow, Orientation(reference, JOINT_L_ELBOW), 0.1f);
            ExpectNear(shoulder, Orientation(s, JOINT_L_SHOULDER), 1e-5f);
            ExpectNear(elbow, Orientation(s, JOINT_L_ELBOW), 1e-5f);
            EXPECT_EQ(0.5f, Confidence(s, JOINT_L_ELBOW));
            EXPECT_EQ(0.5f, Confidence(s, JOINT_L_HAND));
            EXPECT_EQ(1.0f, Confidence(s, JOINT_L_SHOULDER));
        }
    };
    // Back: 0.3 of the way to the measured arm per frame, confidences still
    // 0.5, for `frames` frames.
    const auto blend = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            m_fe->UpdateFixedSkeleton(seen, false);
            shoulder = SphericalLinearInterpolation(shoulder, upper, 0.3f);
            elbow = SphericalLinearInterpolation(elbow, lower, 0.3f);
            ExpectNear(shoulder, Orientation(s, JOINT_L_SHOULDER), 1e-5f);
            ExpectNear(elbow, Orientation(s, JOINT_L_ELBOW), 1e-5f);
            EXPECT_EQ(0.5f, Confidence(s, JOINT_L_ELBOW));
        }
    };
    lose(20);
    // Twenty frames bring the shoulder close to the relaxed pose.
    ExpectNear(Orientation(reference, JOINT_L_SHOULDER), Orientation(s, JOINT_L_SHOULDER), 0.05f);
    blend(6);
    // Then copied as measured.
    m_fe->UpdateFixedSkeleton(seen, false);
    ExpectNear(upper, Orientation(s, JOINT_L_SHOULDER), 1e-6f);
    ExpectNear(lower, Orientation(s, JOINT_L_ELBOW), 1e-6f);
    EXPECT_EQ(1.0f, Confidence(s, JOINT_L_ELBOW));
    EXPECT_EQ(1.0f, Confidence(s, JOINT_L_HAND));

    // An arm lost again after a short return blends for six frames again.
    shoulder = upper;
    elbow = lower;
    lose(3);
    blend(3);
    lose(2);
    blend(6);
    m_fe->UpdateFixedSkeleton(seen, false);
    ExpectNear(upper, Orientation(s, JOINT_L_SHOULDER), 1e-6f);

    // The right arm, seen throughout, was copied every frame.
    ExpectNear(seen.GetUpperArmOrientation(R, c), Orientation(s, JOINT_R_SHOULDER), 1e-6f);

    // Without post-processing the lost arm is copied as it is.
    FeatureExtractor::useSkeletonPostProcessing = false;
    m_fe->UpdateFixedSkeleton(unseen, false);
    EXPECT_EQ(0.0f, Confidence(s, JOINT_L_ELBOW));
    ExpectNear(upper, Orientation(s, JOINT_L_SHOULDER), 1e-6f);
}

TEST_F(PostProcessingTest, LegRulesFollowTheFacingDirection) {
    enum Expect { COPIED, EASED, FROM_OTHER };
    struct Case {
        const char* name;
        PoseTrackerState::FacingDirection facing;
        float kneeConfidence[2];
        bool legValid[2];
        Expect expected[2];
    };
    using P = PoseTrackerState;
    const std::vector<Case> cases = {
        {"turned 1, right knee 0", P::TURNED_NEGATIVE, {1, 0}, {true, true}, {EASED, EASED}},
        {"turned 1, left knee 0", P::TURNED_NEGATIVE, {0, 1}, {true, true}, {FROM_OTHER, COPIED}},
        {"turned 1, left leg invalid", P::TURNED_NEGATIVE, {1, 1}, {false, true}, {FROM_OTHER, COPIED}},
        {"turned 2, right knee 0", P::TURNED_POSITIVE, {1, 0}, {true, true}, {COPIED, FROM_OTHER}},
        {"turned 2, left knee 0", P::TURNED_POSITIVE, {0, 1}, {true, true}, {EASED, EASED}},
        {"facing, left knee 0", P::FACING, {0, 1}, {true, true}, {EASED, COPIED}},
        {"away, right leg invalid", P::FACING_AWAY, {1, 1}, {true, false}, {COPIED, EASED}},
        {"facing, both seen", P::FACING, {1, 1}, {true, true}, {COPIED, COPIED}},
    };
    const Pose person = PersonAt(2500);
    Best(&person);
    const PoseWithOrientations full = Updated(person);
    FixedSkeleton& s = m_fe->m_fixedSkeleton;
    const FixedSkeleton& reference = m_fe->m_referenceSkeleton;
    // The skeleton's legs start from a third orientation, so that eased,
    // copied and borrowed legs all differ.
    const Matrix3X3<float> start = output_pose_test::RotationAbout(Vector3D<float>(1, 0, 0), 0.6f);
    float c = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        m_fe->m_poseTrackerState.facingDirection = k.facing;
        PoseWithOrientations w = full;
        for (Side side : {L, R}) {
            w.pose.confidence[Pose::KneeConfidence(side)] = k.kneeConfidence[side];
            w.pose.legValid[side] = k.legValid[side];
            for (JOINTS joint : {JOINT_L_HIP, JOINT_L_KNEE, JOINT_L_ANKLE}) {
                s.SetJointOrientation(SideJoint(joint, side), start, 0.9f);
            }
        }
        m_fe->UpdateFixedSkeleton(w, false);
        for (Side side : {L, R}) {
            SCOPED_TRACE(ToString(side));
            const JOINTS hip = SideJoint(JOINT_L_HIP, side);
            const JOINTS knee = SideJoint(JOINT_L_KNEE, side);
            const JOINTS ankle = SideJoint(JOINT_L_ANKLE, side);
            const Side other = side == L ? R : L;
            switch (k.expected[side]) {
                case COPIED:
                    ExpectNear(full.GetUpperLegOrientation(side, c), Orientation(s, hip), 1e-6f);
                    ExpectNear(full.GetLowerLegOrientation(side, c), Orientation(s, knee), 1e-6f);
                    EXPECT_EQ(1.0f, Confidence(s, knee));
                    EXPECT_EQ(1.0f, Confidence(s, ankle));
                    break;
                case EASED: {
                    // A seen leg is copied first, then eased with the other.
                    const bool seen = k.legValid[side] && k.kneeConfidence[side] != 0;
                    const Matrix3X3<float> upper = seen ? full.GetUpperLegOrientation(side, c) : start;
                    const Matrix3X3<float> lower = seen ? full.GetLowerLegOrientation(side, c) : start;
                    ExpectNear(SphericalLinearInterpolation(upper, Orientation(reference, hip), 0.2f),
                               Orientation(s, hip), 1e-5f);
                    ExpectNear(SphericalLinearInterpolation(lower, Orientation(reference, knee), 0.1f),
                               Orientation(s, knee), 1e-5f);
                    EXPECT_EQ(0.5f, Confidence(s, knee));
                    EXPECT_EQ(0.5f, Confidence(s, ankle));
                    break;
                }
                case FROM_OTHER:
                    ExpectNear(full.GetUpperLegOrientation(other, c), Orientation(s, hip), 1e-6f);
                    ExpectNear(full.GetLowerLegOrientation(other, c), Orientation(s, knee), 1e-6f);
                    EXPECT_EQ(0.5f, Confidence(s, hip));
                    EXPECT_EQ(0.5f, Confidence(s, knee));
                    EXPECT_EQ(0.5f, Confidence(s, ankle));
                    break;
            }
        }
    }
}

// A leg the fixed skeleton would put through the floor the scene analysis
// knows comes back above it: eased straight down from low hips or copied
// from a pose whose foot sank, the shin turns about the knee until the
// ankle is where the tracker showed a foot standing on the floor (without
// depth the knee is kept); on the learned estimator's path, whose bones
// are measured each frame, the same with its own standing feet. The bones
// keep their lengths (a measured shin gives a twentieth, or down to the
// standing one's length where it was measured longer). Nothing changes
// above the floor, within its noise, or without a floor.
TEST_F(PostProcessingTest, LegsThroughTheKnownFloorComeBackAboveIt) {
    const Pose person = PersonAt(2500);
    Best(&person);
    PoseWithOrientations w = Updated(person);
    // The left leg is not seen (eased from straight down), the right copied.
    w.pose.confidence[Pose::KneeConfidence(L)] = 0;
    FixedSkeleton& s = m_fe->m_fixedSkeleton;
    const FixedSkeleton& reference = m_fe->m_referenceSkeleton;
    const auto run = [&](bool floorKnown, const Plane<float>& floor, bool keepMeasured) {
        m_shared.m_floorKnown = floorKnown;
        m_shared.m_floor = floor;
        for (Side side : {L, R}) {
            for (JOINTS joint : {JOINT_L_HIP, JOINT_L_KNEE}) {
                s.SetJointOrientation(SideJoint(joint, side), Orientation(reference, SideJoint(joint, side)), 1.0f);
            }
        }
        m_fe->UpdateFixedSkeleton(w, keepMeasured);
        std::vector<Vector3D<float>> joints;
        for (int j = 0; j < JOINT_COUNT; ++j) {
            joints.push_back(s.GetJoint(static_cast<JOINTS>(j)).frame.m_origin);
        }
        return joints;
    };
    // Further below the feet than any step they could stand on.
    const Plane<float> low(Vector3D<float>(0, -700, 0), Vector3D<float>(0, 1, 0));
    // Tilted as a camera looking down sees it, above both ankles (about
    // -200) and below the hips (about 430 above it).
    const float tilt = 0.0872665f;
    const Plane<float> high(Vector3D<float>(0, 0, 0), Vector3D<float>(0, std::cos(tilt), -std::sin(tilt)));
    const std::vector<Vector3D<float>> free = run(false, low, false);
    const auto expectUnchanged = [&](const std::vector<Vector3D<float>>& joints, const char* what) {
        for (int j = 0; j < JOINT_COUNT; ++j) {
            ExpectNear(free[static_cast<size_t>(j)], joints[static_cast<size_t>(j)], 1e-3f);
        }
        EXPECT_EQ(0.5f, Confidence(s, JOINT_L_ANKLE)) << what;
        EXPECT_EQ(1.0f, Confidence(s, JOINT_R_ANKLE)) << what;
    };
    expectUnchanged(run(true, low, false), "floor below the feet");
    expectUnchanged(run(false, high, false), "floor not known");
    // Within the floor's noise of the ankles (about -180 and -200): feet
    // standing on the floor, shown 20 and 40 mm over it, for two seconds;
    // then for a third of a second hanging legs sinking through it pass
    // the same way (as in a squat), which do not move where feet rest.
    const Plane<float> standing(Vector3D<float>(0, -220, 0), Vector3D<float>(0, 1, 0));
    const Plane<float> sinking(Vector3D<float>(0, -190, 0), Vector3D<float>(0, 1, 0));
    for (bool measured : {false, true}) {
        EXPECT_EQ(0, m_fe->m_legsAboveFloor.RestingAnkle(measured));
        EXPECT_EQ(0, m_fe->m_legsAboveFloor.StandingLengths(measured).thigh);
        EXPECT_EQ(0, m_fe->m_legsAboveFloor.StandingLengths(measured).shin);
        for (int frame = 0; frame < 60; ++frame) {
            expectUnchanged(run(true, standing, measured), "feet standing on the floor");
        }
        for (int frame = 0; frame < 10; ++frame) {
            expectUnchanged(run(true, sinking, measured), "feet at the floor");
        }
    }
    const float resting = m_fe->m_legsAboveFloor.RestingAnkle(false);
    EXPECT_NEAR(30, resting, 6);
    EXPECT_EQ(resting, m_fe->m_legsAboveFloor.RestingAnkle(true));
    // And the standing legs' bones, both legs' alike.
    const auto bothLegs = [&](JOINTS from, JOINTS to) {
        return (Length(free[from], free[to]) + Length(free[SideJoint(from, R)], free[SideJoint(to, R)])) / 2;
    };
    const LegFloorCorrection::Lengths bones = m_fe->m_legsAboveFloor.StandingLengths(true);
    EXPECT_NEAR(bothLegs(JOINT_L_HIP, JOINT_L_KNEE), bones.thigh, 0.5f);
    EXPECT_NEAR(bothLegs(JOINT_L_KNEE, JOINT_L_ANKLE), bones.shin, 0.5f);
    EXPECT_EQ(bones.shin, m_fe->m_legsAboveFloor.StandingLengths(false).shin);

    const Vector3D<float>& up = high.m_normal;
    const auto height = [&](const Vector3D<float>& p) { return (p - high.m_point).Dot(up); };
    for (bool measured : {false, true}) {
        SCOPED_TRACE(measured ? "the estimator's path" : "the model's path");
        const std::vector<Vector3D<float>> corrected = run(true, high, measured);
        for (Side side : {L, R}) {
            SCOPED_TRACE(ToString(side));
            const Vector3D<float>& hip = corrected[SideJoint(JOINT_L_HIP, side)];
            const Vector3D<float>& knee = corrected[SideJoint(JOINT_L_KNEE, side)];
            const Vector3D<float>& ankle = corrected[SideJoint(JOINT_L_ANKLE, side)];
            const Vector3D<float>& freeAnkle = free[SideJoint(JOINT_L_ANKLE, side)];
            const Vector3D<float>& freeKnee = free[SideJoint(JOINT_L_KNEE, side)];
            ASSERT_LT(height(freeAnkle), -150.0f);
            ExpectNear(free[SideJoint(JOINT_L_HIP, side)], hip, 1e-3f);
            ExpectNear(freeKnee, knee, 1e-3f);
            EXPECT_NEAR(resting, height(ankle), 0.05f);
            if (measured) {
                // A measured shin gives a twentieth of its length at most,
                // or down to the standing ones' where it is longer.
                EXPECT_GE(Length(knee, ankle), std::min(bones.shin, 0.95f * Length(freeKnee, freeAnkle)) - 0.05f);
            } else {
                EXPECT_NEAR(Length(freeKnee, freeAnkle), Length(knee, ankle), 0.05f);
            }
            EXPECT_EQ(0.5f, Confidence(s, SideJoint(JOINT_L_ANKLE, side)));
        }
    }
}

// Feet come to rest where they were shown standing: on a step 250 mm over
// the known floor, a squat on it whose legs sink through the floor brings
// them back onto the step, not onto the floor below; stepped down from it
// after ten seconds there, two seconds on the floor are enough for a leg to
// come to rest on the floor again, while the tracker's long memory of
// standing feet still says the step.
TEST_F(PostProcessingTest, FeetComeToRestWhereTheyLastStood) {
    const auto legsAt = [&](float y, bool floorKnown, bool measured) {
        const Pose person = PersonAt(2500, 100, y);
        Best(&person);
        m_shared.m_floorKnown = floorKnown;
        m_fe->UpdateFixedSkeleton(Updated(person), measured);
        std::array<Vector3D<float>, 4> joints;
        for (Side side : {L, R}) {
            joints[2 * side] = m_fe->m_fixedSkeleton.GetJoint(SideJoint(JOINT_L_KNEE, side)).frame.m_origin;
            joints[2 * side + 1] = m_fe->m_fixedSkeleton.GetJoint(SideJoint(JOINT_L_ANKLE, side)).frame.m_origin;
        }
        return joints;
    };
    const auto height = [&](const Vector3D<float>& p) {
        return (p - m_shared.m_floor.m_point).Dot(m_shared.m_floor.m_normal);
    };
    const std::array<Vector3D<float>, 4> free = legsAt(900, false, false);
    const float lower = std::min(free[1].y, free[3].y);
    const float higher = std::max(free[1].y, free[3].y);
    ASSERT_LT(higher - lower, 20.0f);
    const auto standFor = [&](int frames, bool measured) {
        for (int frame = 0; frame < frames; ++frame) {
            const std::array<Vector3D<float>, 4> standing = legsAt(900, true, measured);
            for (size_t i = 0; i < free.size(); ++i) {
                ExpectNear(free[i], standing[i], 1e-3f);
            }
        }
    };
    // From feet `above` the floor, sunk until the ankles lie 100 mm past
    // the mark, where the correction is whole: the knee is kept (no depth)
    // and the shin turns up to where the leg's foot rests.
    const auto sinkFrom = [&](float above) {
        const float sink = above + 145 + (higher - lower);
        std::array<Vector3D<float>, 4> shown;
        for (int frame = 0; frame < 15; ++frame) {
            shown = legsAt(900 - sink, true, false);
        }
        for (Side side : {L, R}) {
            SCOPED_TRACE(ToString(side));
            EXPECT_NEAR(m_fe->m_legsAboveFloor.RestingAnkle(false, side), height(shown[2 * side + 1]), 0.05f);
            EXPECT_NEAR(free[2 * side].y - sink, shown[2 * side].y, 1e-2f);
        }
    };
    const auto expectRestingAbout = [&](float resting, float above) {
        EXPECT_GE(resting, above - LegsAboveFloor::kRestingBinRW);
        EXPECT_LE(resting, above + (higher - lower) + LegsAboveFloor::kRestingBinRW);
    };
    // Ten seconds on the step, and a squat.
    m_shared.m_floor = Plane<float>(Vector3D<float>(0, lower - 250, 0), Vector3D<float>(0, 1, 0));
    for (bool measured : {false, true}) {
        SCOPED_TRACE(measured ? "the estimator's path" : "the model's path");
        standFor(300, measured);
        const float resting = m_fe->m_legsAboveFloor.RestingAnkle(measured);
        expectRestingAbout(resting, 250);
        for (Side side : {L, R}) {
            EXPECT_EQ(resting, m_fe->m_legsAboveFloor.RestingAnkle(measured, side));
        }
    }
    sinkFrom(250);
    // Two seconds on the floor, and a squat.
    m_shared.m_floor = Plane<float>(Vector3D<float>(0, lower - 30, 0), Vector3D<float>(0, 1, 0));
    legsAt(900, true, false);
    standFor(60, false);
    expectRestingAbout(m_fe->m_legsAboveFloor.RestingAnkle(false), 250);
    for (Side side : {L, R}) {
        expectRestingAbout(m_fe->m_legsAboveFloor.RestingAnkle(false, side), 30);
    }
    sinkFrom(30);
}

// The correction changes only the frame's output: an eased leg starts the
// next frame from where the tracking left it, as if the floor had never
// been known, unless that frame's legs go through the floor again.
TEST_F(PostProcessingTest, TheFloorCorrectionIsNotCarriedIntoTheNextFrame) {
    const Pose person = PersonAt(2500);
    Best(&person);
    PoseWithOrientations w = Updated(person);
    w.pose.confidence[Pose::KneeConfidence(L)] = 0;
    w.pose.confidence[Pose::KneeConfidence(R)] = 0;
    FixedSkeleton& s = m_fe->m_fixedSkeleton;
    const FixedSkeleton& reference = m_fe->m_referenceSkeleton;
    const float tilt = 0.0872665f;
    const Plane<float> high(Vector3D<float>(0, 0, 0), Vector3D<float>(0, std::cos(tilt), -std::sin(tilt)));
    // Two frames of eased legs: the first with or without the floor, the
    // second without; the legs as the second frame leaves them.
    const auto secondFrame = [&](bool floorFirst) {
        for (Side side : {L, R}) {
            for (JOINTS joint : {JOINT_L_HIP, JOINT_L_KNEE}) {
                s.SetJointOrientation(SideJoint(joint, side), Orientation(reference, SideJoint(joint, side)), 1.0f);
            }
        }
        m_shared.m_floor = high;
        m_shared.m_floorKnown = floorFirst;
        m_fe->UpdateFixedSkeleton(w, false);
        const float firstAnkle = (s.GetJoint(JOINT_L_ANKLE).frame.m_origin - high.m_point).Dot(high.m_normal);
        EXPECT_EQ(floorFirst, firstAnkle > -150) << firstAnkle;
        m_shared.m_floorKnown = false;
        m_fe->UpdateFixedSkeleton(w, false);
        std::vector<Vector3D<float>> joints;
        for (JOINTS joint : {JOINT_L_KNEE, JOINT_L_ANKLE, JOINT_R_KNEE, JOINT_R_ANKLE}) {
            joints.push_back(s.GetJoint(joint).frame.m_origin);
        }
        return joints;
    };
    const std::vector<Vector3D<float>> never = secondFrame(false);
    const std::vector<Vector3D<float>> once = secondFrame(true);
    for (size_t i = 0; i < never.size(); ++i) {
        ExpectNear(never[i], once[i], 1e-3f);
    }
}

// The tracked person sinks through the floor, 60 mm a frame, holds still
// and comes back up: no corrected knee or ankle moves further in a frame
// than the tracked one or kStepRW, though the shins turned about sinking
// knees sweep their ankles along arcs, but where the floor comes first (a
// leg whose ankle the step would leave below the mark, shown with it at
// the mark); held still, the correction is caught up, and back above the
// floor the legs are the tracked ones.
TEST_F(PostProcessingTest, TheCorrectionAddsNoJumpOfItsOwn) {
    const Plane<float> floor(Vector3D<float>(0, -200, 0), Vector3D<float>(0, 1, 0));
    m_shared.m_floorKnown = true;
    m_shared.m_floor = floor;
    std::vector<float> heights;
    for (int frame = 0; frame <= 10; ++frame) {
        heights.push_back(900.0f - 60.0f * static_cast<float>(frame));
    }
    heights.insert(heights.end(), 25, heights.back());
    for (int frame = 9; frame >= 0; --frame) {
        heights.push_back(900.0f - 60.0f * static_cast<float>(frame));
    }
    heights.insert(heights.end(), 10, 900.0f);
    const JOINTS legJoints[] = {JOINT_L_KNEE, JOINT_L_ANKLE, JOINT_R_KNEE, JOINT_R_ANKLE};
    // The same frames without a floor: the tracked legs.
    std::unique_ptr<PostProcessingProbe> tracker = Make(nullptr);
    const auto legsOf = [&](PostProcessingProbe& fe, bool floorKnown, const PoseWithOrientations& w) {
        m_shared.m_floorKnown = floorKnown;
        fe.UpdateFixedSkeleton(w, false);
        std::vector<Vector3D<float>> joints;
        for (JOINTS joint : legJoints) {
            joints.push_back(fe.m_fixedSkeleton.GetJoint(joint).frame.m_origin);
        }
        return joints;
    };
    std::vector<Vector3D<float>> trackedBefore;
    std::vector<Vector3D<float>> shownBefore;
    float lowest = 0;
    int floorFirst = 0;
    for (size_t frame = 0; frame < heights.size(); ++frame) {
        SCOPED_TRACE(frame);
        const Pose person = PersonAt(2500, 100, heights[frame]);
        const PoseWithOrientations w = Updated(person);
        Best(&person);
        std::swap(tracker, m_fe);
        Best(&person);
        const std::vector<Vector3D<float>> tracked = legsOf(*m_fe, false, w);
        std::swap(tracker, m_fe);
        const std::vector<Vector3D<float>> shown = legsOf(*m_fe, true, w);
        float largestStep = 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            // The leg's ankle: the knee and ankle of a side follow each other.
            if ((i & 1) != 0) {
                lowest = std::min(lowest, (shown[i] - floor.m_point).Dot(floor.m_normal));
            }
            const float ankleHeight = (shown[i | 1] - floor.m_point).Dot(floor.m_normal);
            if (frame > 0) {
                const float step = Length(shownBefore[i], shown[i]);
                largestStep = std::max(largestStep, step);
                if (std::fabs(ankleHeight - LegFloorCorrection::kLowestAnkleRW) < 0.05f) {
                    ++floorFirst;
                    continue;
                }
                EXPECT_LE(step, std::max(Length(trackedBefore[i], tracked[i]), LegFloorCorrection::kStepRW) + 0.01f)
                    << "joint " << legJoints[i];
            }
        }
        if (frame == 35) {
            EXPECT_EQ(0, largestStep) << "held still, caught up";
            EXPECT_EQ(0.5f, Confidence(m_fe->m_fixedSkeleton, JOINT_R_ANKLE));
        }
        trackedBefore = tracked;
        shownBefore = shown;
    }
    EXPECT_GE(lowest, LegFloorCorrection::kLowestAnkleRW - 0.05f);
    // Only while sinking: two legs' knees and ankles, ten frames at most.
    EXPECT_LE(floorFirst, 40);
    for (size_t i = 0; i < shownBefore.size(); ++i) {
        ExpectNear(trackedBefore[i], shownBefore[i], 0.0f);
    }
    EXPECT_EQ(1.0f, Confidence(m_fe->m_fixedSkeleton, JOINT_R_ANKLE));

    // Halfway down again, tracking is reset and someone else comes in a
    // metre aside, legs through the floor: their legs owe nothing to the
    // last person's, and come out as from an extractor that tracked no one.
    for (size_t frame = 0; frame <= 5; ++frame) {
        const Pose person = PersonAt(2500, 100, heights[frame]);
        Best(&person);
        legsOf(*m_fe, true, Updated(person));
    }
    m_fe->ResetTracking();
    const Pose newcomer = PersonAt(2500, 1100, 300);
    const PoseWithOrientations w = Updated(newcomer);
    Best(&newcomer);
    const std::vector<Vector3D<float>> after = legsOf(*m_fe, true, w);
    std::swap(tracker, m_fe);
    m_fe = Make(nullptr);
    Best(&newcomer);
    const std::vector<Vector3D<float>> fresh = legsOf(*m_fe, true, w);
    for (size_t i = 0; i < fresh.size(); ++i) {
        ExpectNear(fresh[i], after[i], 1e-3f);
    }
}

TEST_F(PostProcessingTest, FixedLengthBonesKeepTheBodysLengthsOtherwiseFollowThePose) {
    FeatureExtractor::smoothingFactor = 0;
    // The second pose has longer forearms and shins than the body.
    Pose first = PersonAt(2500);
    Pose second = first;
    for (Side side : {L, R}) {
        second.hand[side] = second.elbow[side] + (second.hand[side] - second.elbow[side]) * 1.25f;
        second.foot[side] = second.knee[side] + (second.foot[side] - second.knee[side]) * 1.1f;
    }
    for (bool fixedLength : {true, false}) {
        SCOPED_TRACE(fixedLength ? "fixed length" : "following the pose");
        FeatureExtractor::useFixedLengthSkeleton = fixedLength;
        m_fe = Make(nullptr);
        for (const Pose* pose : {&first, &second, &first, &second}) {
            Frame(pose);
            const FixedSkeleton& s = m_fe->m_fixedSkeleton;
            for (Side side : {L, R}) {
                const float forearm = Length(s.GetJoint(SideJoint(JOINT_L_HAND, side)).frame.m_origin,
                                             s.GetJoint(SideJoint(JOINT_L_ELBOW, side)).frame.m_origin);
                const float shin = Length(s.GetJoint(SideJoint(JOINT_L_ANKLE, side)).frame.m_origin,
                                          s.GetJoint(SideJoint(JOINT_L_KNEE, side)).frame.m_origin);
                if (fixedLength) {
                    EXPECT_NEAR(260.0f, forearm, 0.01f);
                    EXPECT_NEAR(400.0f, shin, 0.01f);
                } else {
                    EXPECT_NEAR(Length(pose->hand[side], pose->elbow[side]), forearm, 0.01f);
                    EXPECT_NEAR(Length(pose->foot[side], pose->knee[side]), shin, 0.01f);
                }
            }
            // The root follows the pose either way.
            ExpectNear(pose->torso.m_origin, m_fe->m_fixedSkeleton.GetJoint(JOINT_TORSO).frame.m_origin, 0.01f);
        }
    }
}

TEST_F(PostProcessingTest, TheSmoothingFactorIsClampedToZeroAndOne) {
    struct Case {
        float setting;
        float used;
    };
    const std::vector<Case> cases = {
        {-0.5f, 0.0f}, {0.25f, 0.25f}, {1.5f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    const Pose first = PersonAt(2500, 100);
    const Pose second = PersonAt(2500, 300);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.setting);
        FeatureExtractor::smoothingFactor = k.setting;
        m_fe = Make(nullptr);
        Frame(&first);
        Frame(&second);
        EXPECT_EQ(k.used, m_fe->m_poseSmoother.smoothingFactor);
        // The kept torso moves a fraction 1 - f of the way to the new one.
        EXPECT_NEAR(300.0f - 200.0f * k.used, m_fe->m_poseSmoother.smoothed.pose.torso.m_origin.x, 1e-3f);
        // The fixed skeleton follows the smoothed pose.
        EXPECT_NEAR(300.0f - 200.0f * k.used, m_fe->m_fixedSkeleton.GetJoint(JOINT_TORSO).frame.m_origin.x, 1e-3f);
    }
    // Without the smoother the fixed skeleton follows the unsmoothed pose.
    FeatureExtractor::smoothingFactor = 1;
    FeatureExtractor::usePoseSmoother = false;
    m_fe = Make(nullptr);
    Frame(&first);
    Frame(&second);
    EXPECT_NEAR(300.0f, m_fe->m_fixedSkeleton.GetJoint(JOINT_TORSO).frame.m_origin.x, 1e-3f);
}

TEST_F(PostProcessingTest, AFrameWithoutAPoseClaimsNothingAndKeepsTheOrientations) {
    // The skeletons the user tracker reads are the members themselves, with
    // nothing claimed before any pose.
    EXPECT_EQ(&m_fe->m_fixedSkeleton, m_fe->GetFixedSkeleton());
    EXPECT_EQ(&m_fe->m_poseSmoother.smoothed, m_fe->GetSmoothedPose());
    EXPECT_EQ(&m_fe->m_outputPose, m_fe->GetOutputPose());
    float c = -1;
    for (const SkeletonInterface* skeleton :
         {m_fe->GetFixedSkeleton(), m_fe->GetSmoothedPose(), m_fe->GetOutputPose()}) {
        skeleton->GetHandPosition(R, c);
        EXPECT_EQ(0.0f, c);
        skeleton->GetTorsoCenter(c);
        EXPECT_EQ(0.0f, c);
    }

    const Pose person = PersonAt(2500);
    Frame(&person);
    Frame(&person);
    const FixedSkeleton& s = m_fe->m_fixedSkeleton;
    std::vector<Matrix3X3<float>> before;
    for (int joint = 0; joint < JOINT_COUNT; ++joint) {
        before.push_back(Orientation(s, static_cast<JOINTS>(joint)));
    }
    ASSERT_EQ(1.0f, Confidence(s, JOINT_R_HAND));

    Frame(nullptr);
    for (int joint = 0; joint < JOINT_COUNT; ++joint) {
        ExpectNear(before[joint], Orientation(s, static_cast<JOINTS>(joint)), 0.0f);
        EXPECT_EQ(0.0f, Confidence(s, static_cast<JOINTS>(joint))) << joint;
    }
    for (float confidence : m_fe->m_outputPose.pose.confidence) {
        EXPECT_EQ(0.0f, confidence);
    }
    for (float confidence : m_fe->m_poseSmoother.smoothed.pose.confidence) {
        EXPECT_EQ(0.0f, confidence);
    }
    // The bones still follow the last known pose.
    EXPECT_NEAR(Length(person.hand[R], person.elbow[R]),
                Length(s.GetJoint(JOINT_R_HAND).frame.m_origin, s.GetJoint(JOINT_R_ELBOW).frame.m_origin), 0.01f);
}

TEST_F(PostProcessingTest, LinearPredictionExtrapolatesOnceEveryJointIsPredictable) {
    FeatureExtractor::useLinearPrediction = true;
    FeatureExtractor::smoothingFactor = 0;
    m_fe = Make(nullptr);
    // Walking 10 mm per frame along x.
    const auto at = [](int frame) { return PersonAt(2500, 100 + 10.0f * frame); };
    for (int frame = 1; frame <= 2; ++frame) {
        const Pose pose = at(frame);
        Frame(&pose);
        // Not yet a window of samples: the measured pose.
        ExpectNear(pose.hand[R], m_fe->m_outputPose.pose.hand[R], 1e-3f);
    }
    for (int frame = 3; frame <= 5; ++frame) {
        SCOPED_TRACE(frame);
        const Pose pose = at(frame);
        Frame(&pose);
        const Pose next = at(frame + 1);
        const Pose& output = m_fe->m_outputPose.pose;
        ExpectNear(next.torso.m_origin, output.torso.m_origin, 0.05f);
        ExpectNear(next.head, output.head, 0.05f);
        for (Side side : {L, R}) {
            ExpectNear(next.hand[side], output.hand[side], 0.05f);
            ExpectNear(next.knee[side], output.knee[side], 0.05f);
        }
        EXPECT_EQ(1.0f, output.confidence[Pose::HandConfidence(R)]);
    }
    // A limb the measured pose lacks stays out, whatever its history says.
    Pose armless = at(6);
    armless.armValid[L] = false;
    armless.legValid[R] = false;
    Frame(&armless);
    const Pose& output = m_fe->m_outputPose.pose;
    EXPECT_FALSE(output.armValid[L]);
    EXPECT_FALSE(output.legValid[R]);
    ExpectNear(Vector3D<float>(), output.hand[L], 0.0f);
    ExpectNear(Vector3D<float>(), output.foot[R], 0.0f);
    EXPECT_EQ(0.0f, output.confidence[Pose::ElbowConfidence(L)]);
    EXPECT_EQ(0.0f, output.confidence[Pose::FootConfidence(R)]);
    EXPECT_TRUE(output.armValid[R]);
    ExpectNear(at(7).hand[R], output.hand[R], 0.05f);
}

TEST_F(PostProcessingTest, TheOutputConfidenceLeavesTheSmoothedPoseAlone) {
    const Pose person = PersonAt(2500);
    Frame(&person);
    for (float& confidence : m_fe->m_poseSmoother.smoothed.pose.confidence) {
        confidence = 0.7f;
    }
    m_fe->SetOutputConfidence(0.25f);
    for (int i = 0; i < Pose::CONFIDENCE_COUNT; ++i) {
        EXPECT_EQ(0.25f, m_fe->m_outputPose.pose.confidence[i]);
        EXPECT_EQ(0.25f, m_fe->m_bestPose->pose.confidence[i]);
        EXPECT_EQ(0.7f, m_fe->m_poseSmoother.smoothed.pose.confidence[i]);
    }
    for (int joint = 0; joint < JOINT_COUNT; ++joint) {
        EXPECT_EQ(0.25f, Confidence(m_fe->m_fixedSkeleton, static_cast<JOINTS>(joint)));
    }
    // Without a best pose only the outputs change.
    Best(nullptr);
    m_fe->SetOutputConfidence(0);
    EXPECT_EQ(0.0f, m_fe->m_outputPose.pose.confidence[Pose::TORSO_CONFIDENCE]);
    EXPECT_EQ(0.0f, Confidence(m_fe->m_fixedSkeleton, JOINT_HEAD));

    // The per-side helpers touch the middle and end joints only.
    m_fe->SetArmConfidence(L, 0.3f);
    m_fe->SetLegConfidence(R, 0.6f);
    const FixedSkeleton& s = m_fe->m_fixedSkeleton;
    EXPECT_EQ(0.3f, Confidence(s, JOINT_L_ELBOW));
    EXPECT_EQ(0.3f, Confidence(s, JOINT_L_HAND));
    EXPECT_EQ(0.0f, Confidence(s, JOINT_L_SHOULDER));
    EXPECT_EQ(0.6f, Confidence(s, JOINT_R_KNEE));
    EXPECT_EQ(0.6f, Confidence(s, JOINT_R_ANKLE));
    EXPECT_EQ(0.0f, Confidence(s, JOINT_R_HIP));
    EXPECT_EQ(0.0f, Confidence(s, JOINT_L_KNEE));
}

TEST_F(PostProcessingTest, TheValidatorRunsOnlyWithTheAnalyzersLabelsOfTheLevelsSize) {
    const std::unique_ptr<SceneAnalyzer> analyzer(new SceneAnalyzer);
    const PoseWithOrientations pose = Updated(PersonAt(2500));
    xn::DepthGenerator node;
    struct Case {
        const char* name;
        bool analyzer;
        int width, height;
        bool runs;
    };
    const std::vector<Case> cases = {
        {"no level", true, 0, 0, false},
        {"no analyzer", false, 160, 120, false},
        {"QQVGA", true, 160, 120, true},
        // A level of no resolution's size has no label map to match it.
        {"100 x 100", true, 100, 100, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        m_fe = Make(k.analyzer ? analyzer.get() : nullptr);
        std::unique_ptr<skeleton_test::PaintedLevel> level;
        std::unique_ptr<WorldPointConverter<float>> converter;
        if (k.width > 0) {
            level.reset(new skeleton_test::PaintedLevel(k.width, k.height));
            for (int y = 40; y < 100; ++y) {
                for (int x = 30; x < 70; ++x) {
                    level->User(x, y, 3, 2500);
                }
            }
            converter.reset(new WorldPointConverter<float>(node, k.width, k.height));
            level->Container().resolution = QQVGA;
            level->Container().converter = converter.get();
            m_containers[QQVGA] = level->Container();
        }
        m_fe->RunPoseValidator(pose, 42);
        EXPECT_EQ(k.runs ? 1 : 0, m_fe->m_validator.HistorySize());
        if (k.runs) {
            EXPECT_EQ(42, m_fe->m_validator.ScoreRecord(0).frameId);
        }
        m_containers[QQVGA] = DepthMapContainer();
    }
}

TEST_F(PostProcessingTest, FacingSideAndJumping) {
    using P = PoseTrackerState;
    EXPECT_EQ(-1, PostProcessingProbe::GetFacingSide(P::FACING));
    EXPECT_EQ(static_cast<int>(L), PostProcessingProbe::GetFacingSide(P::TURNED_NEGATIVE));
    EXPECT_EQ(static_cast<int>(R), PostProcessingProbe::GetFacingSide(P::TURNED_POSITIVE));
    EXPECT_EQ(-1, PostProcessingProbe::GetFacingSide(P::FACING_AWAY));
    EXPECT_EQ(-1, PostProcessingProbe::GetFacingSide(static_cast<P::FacingDirection>(7)));

    // Legs of 430 + 400 mm: a torso centre more than 100 mm above that.
    PoseWithOrientations pose = Updated(PersonAt(2500));
    for (float y : {930.0f, 931.0f}) {
        pose.pose.torso.m_origin.y = y;
        EXPECT_EQ(y > 930.0f, m_fe->IsJumping(pose)) << y;
    }
}

}  // namespace post_processing_test
