// The learned estimator in the feature extractor: the body dimensions it
// suggests, its joints as a pose, its post-processing, what it is handed,
// frames without its output and its reset; on a rendered person, its pose
// as the frame's pose before calibration and the tracker's after.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "FeatureExtractorProbe.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyProportions.h"
#include "LearnedSkeleton/LBSEngine.h"
#include "PaintedLevel.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "SanitizerBuild.h"
#include "XnAdapter/XnNodes.h"

namespace {

// The estimator's steps and state in reach; every stage stays as built.
class LBSUseProbe : public FeatureExtractor {
public:
    using FeatureExtractor::FeatureExtractor;
    using FeatureExtractor::ApplyLBS;
    using FeatureExtractor::ChooseHeightCoefficients;
    using FeatureExtractor::ImproveBodyParameters;
    using FeatureExtractor::LBSTorsoCentre;
    using FeatureExtractor::PosePostProcessingLBS;
    using FeatureExtractor::ResetLBSData;
    using FeatureExtractor::RunCalibrationStage1;
    using FeatureExtractor::UpdateFixedSkeletonWithLBS;
    using FeatureExtractor::m_bestPose;
    using FeatureExtractor::m_bodyMeasurements;
    using FeatureExtractor::m_bodyParametersFinal;
    using FeatureExtractor::m_candidates;
    using FeatureExtractor::m_fixedSkeleton;
    using FeatureExtractor::m_havePreviousPose;
    using FeatureExtractor::m_largestFrameIdSeen;
    using FeatureExtractor::m_lbs;
    using FeatureExtractor::m_lbsFrameCount;
    using FeatureExtractor::m_lbsOutput;
    using FeatureExtractor::m_lbsPass;
    using FeatureExtractor::m_outputPose;
    using FeatureExtractor::m_poseSmoother;
    using FeatureExtractor::m_previousPose;
    using FeatureExtractor::m_startingHuman;
    using FeatureExtractor::useValidation;

    // A single candidate as the frame's best pose, with a recognisable head.
    void ScriptBestPose(const Vector3D<float>& head) {
        m_candidates.poses.Clear();
        PoseCandidateInfo& candidate = m_candidates.poses.Push();
        candidate = PoseCandidateInfo();
        candidate.pose.torsoValid = candidate.pose.headValid = true;
        candidate.pose.head = head;
        for (float& c : candidate.pose.confidence) {
            c = 1;
        }
        m_bestPose = &candidate;
    }
};

// Makes the estimator's verdict on its frame "good for calibration".
void GoodFrame(LBS& lbs, bool good) {
    lbs.far_enough = lbs.heights_agree = lbs.leg_height_stable = lbs.arm_bones_confident = lbs.arm_height_steady =
        lbs.arm_bones_visible = lbs.frontal_pose = good;
}

// An estimator joint at p, confident or not.
void SetJoint(LBS& lbs, int slot, const Vector3D<float>& p, bool confident) {
    lbs.output_position[0][slot] = lbs.raw_position[0][slot] = p.x;
    lbs.output_position[1][slot] = lbs.raw_position[1][slot] = p.y;
    lbs.output_position[2][slot] = lbs.raw_position[2][slot] = p.z;
    lbs.joint_score[slot] = confident ? lbs.engine->confidence_threshold + 1 : 0;
    lbs.out_of_view[slot] = false;
}

class FeatureExtractorLBSTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_levels.Lay(m_node, m_containers);
        FeatureExtractor::ReadStaticParameters("", false, QQVGA);
        // No hub: the estimator never has output of its own; the tests
        // script it.
        m_engine = LBSEngine::Create(nullptr, QQVGA);
        ASSERT_NE(nullptr, m_engine);
        m_smoothing = FeatureExtractor::smoothingFactor;
        m_useSmoother = FeatureExtractor::usePoseSmoother;
    }
    void TearDown() override {
        FeatureExtractor::smoothingFactor = m_smoothing;
        FeatureExtractor::usePoseSmoother = m_useSmoother;
    }

    std::unique_ptr<LBSUseProbe> Make() {
        std::unique_ptr<LBSUseProbe> fe(
            new LBSUseProbe(nullptr, m_containers, nullptr, m_shared, 3, m_engine.get(), "data", ""));
        fe->ReadParameters("", false);
        return fe;
    }

    skeleton_test::FeatureExtractorStatics m_statics;
    xn::DepthGenerator m_node;
    skeleton_test::PaintedLevels m_levels;
    MultiResDepthMapContainer m_containers;
    FeatureExtractorSharedData m_shared;
    std::unique_ptr<LBSEngine> m_engine;
    float m_smoothing = 0.5f;
    bool m_useSmoother = true;
};

// The height comes from the depth measurement when there is one, else from
// the estimator's two heights on a good frame; the dimensions follow it, and
// the shoulders are always the height's proportion.
TEST_F(FeatureExtractorLBSTest, HeightCoefficientsChooseTheDimensions) {
    struct Case {
        const char* name;
        float legHeight, armHeight, estimatorHeight;
        bool good;
        float measured;  // 0: no measurement
        float c0, c1, c2;
        float chosen;      // what ChooseHeightCoefficients returns
        float height;      // the body's height afterwards
        float upperArm;    // the body's upper arm afterwards
    };
    const float longSegment = 300;
    const Case cases[] = {
        {"heights 50 mm apart", 1750, 1700, 1690, true, 0, 0, 0.5f, 0.5f, 1725, 1725,
         0.5f * longSegment + 0.5f * BodyProportions::s_upperArm * 1700},
        {"heights 70 mm apart, legs longer", 1750, 1680, 1690, true, 0, 0, 1, 0, 1750, 1750, longSegment},
        {"heights 70 mm apart, arms longer", 1680, 1750, 1690, true, 0, 0, 0, 1, 1750, 1750,
         BodyProportions::s_upperArm * 1750},
        {"a measured height", 1750, 1700, 1690, true, 1810, 1, 0, 0, 1810, 1810, BodyProportions::s_upperArm * 1810},
        {"measured on a bad frame", 1750, 1700, 1690, false, 1810, 1, 0, 0, 1810, 1810,
         BodyProportions::s_upperArm * 1810},
        {"not a good frame", 1750, 1700, 1690, false, 0, 0, 0, 0, 0, 1690, BodyProportions::s_upperArm * 1690},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LBSUseProbe> fe = Make();
        LBS& lbs = *fe->m_lbs;
        lbs.leg_height = c.legHeight;
        lbs.arm_height = c.armHeight;
        lbs.height = c.estimatorHeight;
        lbs.shoulder_width = 999;
        lbs.long_segment_1 = lbs.long_segment_2 = longSegment;
        lbs.torso_side_length = 500;
        lbs.thigh_length = 450;
        lbs.shin_length = 420;
        lbs.height_fraction_b = 100;
        GoodFrame(lbs, c.good);
        fe->m_bodyMeasurements.meanHeightAvailable = c.measured > 0;
        fe->m_bodyMeasurements.meanParameters.height = c.measured;

        float values[3] = {-1, -1, -1};
        Array<float> coefficients;
        coefficients.Borrow(values, 3, 0);
        EXPECT_EQ(c.chosen, fe->ChooseHeightCoefficients(&lbs, fe->m_bodyMeasurements, coefficients));
        ASSERT_EQ(3, coefficients.Size());
        EXPECT_EQ(c.c0, coefficients[0]);
        EXPECT_EQ(c.c1, coefficients[1]);
        EXPECT_EQ(c.c2, coefficients[2]);

        BodyParameters& body = fe->GetBodyParameters();
        fe->ImproveBodyParameters(&fe->m_lbsOutput, body, &lbs);
        EXPECT_FLOAT_EQ(c.height, body.height);
        EXPECT_FLOAT_EQ(c.upperArm, body.upperArmLength);
        EXPECT_EQ(body.height * BodyProportions::s_shoulderWidth, body.shoulderWidth);
        EXPECT_EQ(body.height, fe->m_lbsOutput.bodyParameters.height);
        EXPECT_EQ(body.shoulderWidth, fe->m_lbsOutput.bodyParameters.shoulderWidth);
    }
}

// The estimator's own lengths, with the head by the height's proportion.
TEST_F(FeatureExtractorLBSTest, TheEstimatorsLengthsBecomeTheBody) {
    std::unique_ptr<LBSUseProbe> fe = Make();
    LBS& lbs = *fe->m_lbs;
    lbs.leg_height = 1400;
    lbs.arm_height = 1200;
    lbs.long_segment_1 = 280;
    lbs.long_segment_2 = 260;
    lbs.torso_side_length = 480;
    lbs.thigh_length = 410;
    lbs.shin_length = 390;
    lbs.height_fraction_b = 84;
    GoodFrame(lbs, true);
    BodyParameters& body = fe->GetBodyParameters();
    fe->ImproveBodyParameters(&fe->m_lbsOutput, body, &lbs);
    EXPECT_EQ(1400.0f, body.height);
    EXPECT_EQ(280.0f, body.upperArmLength);
    EXPECT_EQ(260.0f, body.lowerArmLength);
    EXPECT_EQ(480.0f, body.torsoHeight);
    EXPECT_EQ(410.0f, body.upperLegLength);
    EXPECT_EQ(390.0f, body.lowerLegLength);
    EXPECT_EQ(84.0f, body.neckHeight);
    EXPECT_FLOAT_EQ(0.12f * 1400, body.hipWidth);
    EXPECT_FLOAT_EQ(1400 * (0.17f + 400.0f / 800.0f * (0.125f - 0.17f)), body.headHeight);
    EXPECT_FLOAT_EQ(0.4f * body.headHeight, body.headSurfaceOffset);
}

// Calibration stage 1 improves the dimensions from the estimator's output
// only while the user is not calibrated and has no torso model.
TEST_F(FeatureExtractorLBSTest, CalibrationImprovesTheDimensionsOnlyBeforeATorsoModel) {
    struct Case {
        bool calibrated, torsoModel, output;
        bool improved;
    };
    const Case cases[] = {
        {false, false, true, true},
        {true, false, true, false},
        {false, true, true, false},
        {false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.calibrated << c.torsoModel << c.output);
        std::unique_ptr<LBSUseProbe> fe = Make();
        fe->StartTracking();
        ASSERT_TRUE(fe->m_lbsPass);
        LBS& lbs = *fe->m_lbs;
        lbs.leg_height = 1600;
        lbs.arm_height = 1580;
        GoodFrame(lbs, true);
        lbs.output_valid = c.output;
        BodyParameters& body = fe->GetBodyParameters();
        body.calibrationInfo.calibrated = c.calibrated;
        body.torsoModel.valid = c.torsoModel;
        const float before = body.height;
        fe->RunCalibrationStage1(1, SensorTime(0));
        EXPECT_EQ(c.improved ? 1590.0f : before, body.height);
    }
}

// A middle joint is confident only with its root, an end joint only with
// its middle; the limbs are present whatever their confidences.
TEST_F(FeatureExtractorLBSTest, JointConfidencesNeedTheirNeighbourTowardsTheBody) {
    struct Case {
        bool root, middle, end;
        float middleConfidence, endConfidence;
    };
    const Case cases[] = {
        {true, true, true, 1, 1},  {false, true, true, 0, 1}, {true, false, true, 0, 0},
        {true, true, false, 1, 0}, {false, false, false, 0, 0},
    };
    const int limbs[4][3] = {{12, 13, 14}, {16, 17, 18}, {1, 2, 3}, {5, 6, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.root << c.middle << c.end);
        std::unique_ptr<LBSUseProbe> fe = Make();
        LBS& lbs = *fe->m_lbs;
        SetJoint(lbs, 10, Vector3D<float>(0, 700, 2000), true);
        for (int limb = 0; limb < 4; ++limb) {
            const float x = limb % 2 == 0 ? -200.0f : 200.0f;
            const float y = limb < 2 ? 400.0f : -100.0f;
            SetJoint(lbs, limbs[limb][0], Vector3D<float>(x, y, 2000), c.root);
            SetJoint(lbs, limbs[limb][1], Vector3D<float>(x, y - 300, 2000), c.middle);
            SetJoint(lbs, limbs[limb][2], Vector3D<float>(x, y - 600, 2000), c.end);
        }
        fe->UpdateFixedSkeletonWithLBS(&lbs, fe->m_lbsOutput);
        const Pose& pose = fe->m_lbsOutput.pose.pose;
        EXPECT_TRUE(pose.torsoValid && pose.headValid);
        EXPECT_EQ(1.0f, pose.confidence[Pose::HEAD_CONFIDENCE]);
        EXPECT_EQ(c.root ? 1.0f : 0.0f, pose.confidence[Pose::TORSO_CONFIDENCE]);
        for (Side side : {L, R}) {
            EXPECT_TRUE(pose.armValid[side] && pose.legValid[side]);
            EXPECT_EQ(c.middleConfidence, pose.confidence[Pose::ElbowConfidence(side)]);
            EXPECT_EQ(c.endConfidence, pose.confidence[Pose::HandConfidence(side)]);
            EXPECT_EQ(c.middleConfidence, pose.confidence[Pose::KneeConfidence(side)]);
            EXPECT_EQ(c.endConfidence, pose.confidence[Pose::FootConfidence(side)]);
        }
        // The slots' places: left arm 12 to 14, right leg 5 to 7.
        EXPECT_EQ(Vector3D<float>(-200, 400, 2000), pose.shoulder[L]);
        EXPECT_EQ(Vector3D<float>(-200, -200, 2000), pose.hand[L]);
        EXPECT_EQ(Vector3D<float>(200, -100, 2000), pose.hip[R]);
        EXPECT_EQ(Vector3D<float>(200, -700, 2000), pose.foot[R]);
        EXPECT_EQ(Vector3D<float>(0, 150, 2000), pose.torso.m_origin);
    }
}

// The smoother's factor on this path is the eighth power of the setting;
// the pose becomes the previous pose and, before the user is found human,
// every output confidence is 0.
TEST_F(FeatureExtractorLBSTest, PostProcessingSmoothsByTheEighthPower) {
    struct Case {
        float setting, factor;
    };
    const Case cases[] = {{0.5f, 0.00390625f}, {0.9f, 0.43046721f}, {1.0f, 1.0f}, {1.2f, 1.0f}, {-1.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        std::unique_ptr<LBSUseProbe> fe = Make();
        FeatureExtractor::smoothingFactor = c.setting;
        fe->m_lbs->output_valid = true;
        fe->ScriptBestPose(Vector3D<float>(10, 600, 2000));
        fe->PosePostProcessingLBS(SensorTime(1000));
        EXPECT_FLOAT_EQ(c.factor, fe->m_poseSmoother.smoothingFactor);
        EXPECT_TRUE(fe->m_havePreviousPose);
        EXPECT_EQ(Vector3D<float>(10, 600, 2000), fe->m_previousPose.head);
        EXPECT_EQ(Vector3D<float>(10, 600, 2000), fe->m_outputPose.pose.head);
        EXPECT_EQ(0.0f, fe->m_outputPose.pose.confidence[Pose::HEAD_CONFIDENCE]);
    }
    std::unique_ptr<LBSUseProbe> fe = Make();
    fe->m_lbs->output_valid = true;
    fe->m_startingHuman = true;
    fe->ScriptBestPose(Vector3D<float>(10, 600, 2000));
    fe->PosePostProcessingLBS(SensorTime(1000));
    EXPECT_EQ(1.0f, fe->m_outputPose.pose.confidence[Pose::HEAD_CONFIDENCE]);
}

// The centre handed to the estimator: the user's centre as a pixel of the
// estimator's level, or pixel (0, 0) without a positive depth; the box is
// the QQVGA box with the world box's depth range.
TEST_F(FeatureExtractorLBSTest, TheEstimatorGetsTheCentreAsAPixel) {
    std::unique_ptr<LBSUseProbe> fe = Make();
    struct Case {
        Vector3D<float> com;
        Vector3D<int> expected;
    };
    const WorldPointConverter<float>& c = *m_levels.converter[QQVGA];
    const Vector3D<float> far(300, -200, 2500.7f);
    const float s = far.z * c.m_fPixelSizeFactor;
    const Case cases[] = {
        {Vector3D<float>(300, -200, 0), Vector3D<int>(0, 0, 0)},
        {Vector3D<float>(300, -200, 0.5f), Vector3D<int>(0, 0, 0)},
        {Vector3D<float>(300, -200, -40), Vector3D<int>(0, 0, -40)},
        {far, Vector3D<int>(static_cast<int>(far.x / s + c.m_fCenterX), static_cast<int>(c.m_fCenterY - far.y / s),
                            2500)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.com.z);
        fe->GetUserInfo().com = k.com;
        const Vector3D<int> centre = fe->LBSTorsoCentre(QQVGA);
        if (k.com.z > 0 && k.com.z < 1) {
            // Positive depth: projected, and the depth truncated to 0.
            EXPECT_EQ(0, centre.z);
            continue;
        }
        EXPECT_EQ(k.expected, centre);
    }
    // Depths beyond the int range saturate rather than wrap to a negative
    // depth (which the estimator would refuse).
    fe->GetUserInfo().com = Vector3D<float>(0, 0, 3e9f);
    EXPECT_EQ(INT_MAX, fe->LBSTorsoCentre(QQVGA).z);
    // What the estimator itself reads back: the truncated depth 0 and the
    // QQVGA box.
    fe->StartTracking();
    fe->GetUserInfo().com = Vector3D<float>(300, -200, 0);
    fe->GetUserInfo().boundsPix[QQVGA] = Box2D<int>(10, 20, 50, 90);
    fe->GetUserInfo().boundsRW = Box3D<float>(Vector3D<float>(-500, -900, 1800.9f), Vector3D<float>(500, 900, 2600.2f));
    fe->m_lbs->reference_depth = 77;
    fe->ApplyLBS(SensorTime(0), 1);
    EXPECT_EQ(0, fe->m_lbs->reference_depth);
    EXPECT_EQ(10, fe->m_lbs->box_min_x);
    EXPECT_EQ(20, fe->m_lbs->box_min_y);
    EXPECT_EQ(50, fe->m_lbs->box_max_x);
    EXPECT_EQ(90, fe->m_lbs->box_max_y);
}

// A frame without the estimator's output keeps the best pose, clears the
// previous-pose flag and still counts for the human decision.
TEST_F(FeatureExtractorLBSTest, AFrameWithoutOutputKeepsTheBestPose) {
    std::unique_ptr<LBSUseProbe> fe = Make();
    fe->StartTracking();
    fe->ScriptBestPose(Vector3D<float>(10, 600, 2000));
    PoseCandidateInfo* const best = fe->m_bestPose;
    fe->m_havePreviousPose = true;
    fe->GetUserInfo().com = Vector3D<float>(0, 0, 2000);
    fe->GetUserInfo().boundsPix[QQVGA] = Box2D<int>(10, 20, 50, 90);
    fe->Update(5, SensorTime(5000), 0);
    EXPECT_FALSE(fe->m_lbs->output_valid);
    EXPECT_TRUE(fe->m_lbsPass);
    EXPECT_EQ(best, fe->m_bestPose);
    EXPECT_EQ(1, fe->m_candidates.poses.Size());
    EXPECT_EQ(Vector3D<float>(10, 600, 2000), fe->m_bestPose->pose.head);
    EXPECT_FALSE(fe->m_havePreviousPose);
    EXPECT_EQ(1, fe->m_lbsFrameCount);
    EXPECT_EQ(5, fe->m_largestFrameIdSeen);
}

// The estimator's reset: its pass, the human decision and the output's
// flags start over; without an estimator only the height history.
TEST_F(FeatureExtractorLBSTest, ResetForgetsTheEstimatorsState) {
    for (bool withEngine : {true, false}) {
        SCOPED_TRACE(withEngine);
        std::unique_ptr<LBSUseProbe> fe(new LBSUseProbe(nullptr, m_containers, nullptr, m_shared, 3,
                                                         withEngine ? m_engine.get() : nullptr, "data", ""));
        fe->ReadParameters("", false);
        fe->StartTracking();
        fe->m_lbsFrameCount = 7;
        fe->m_largestFrameIdSeen = 40;
        fe->m_startingHuman = true;
        fe->m_lbsOutput.trackerPose = true;
        fe->m_lbsOutput.goodFrameForCalibration = true;
        fe->m_bodyMeasurements.meanHeightAvailable = true;
        if (withEngine) {
            fe->m_lbs->user_id = 3;
        }
        fe->ResetLBSData();
        EXPECT_FALSE(fe->m_bodyMeasurements.meanHeightAvailable);
        EXPECT_FALSE(fe->m_lbsPass);
        EXPECT_EQ(withEngine ? 0 : 7, fe->m_lbsFrameCount);
        EXPECT_EQ(withEngine ? -1 : 40, fe->m_largestFrameIdSeen);
        EXPECT_EQ(!withEngine, fe->m_startingHuman);
        EXPECT_EQ(!withEngine, fe->m_lbsOutput.trackerPose);
        EXPECT_EQ(!withEngine, fe->m_lbsOutput.goodFrameForCalibration);
        if (withEngine) {
            EXPECT_EQ(-1, fe->m_lbs->user_id);
        }
    }
}

}  // namespace

#ifdef VELA_SKELETON_ON_CAMERA

#include "SkeletonDriverFixture.h"

namespace {

// A person walking in over the learned estimator's committed data, followed
// by an extractor of the test's own beside the driver's.
class FeatureExtractorLBSOnScene : public skeleton_test::SkeletonDriverFixture,
                                   public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        CopyLearnedData();
        const std::string scene = "camera resolution=320x240 elevation=1000\nsensor seed=" +
                                  std::to_string(GetParam()) +
                                  "\nframes count=60 fps=30\nwall z=4500\nperson height=1750\n"
                                  "  at 0 pos=-2700,2400\n  at 0.2 pos=-2700,2400\n  at 0.8 pos=0,2400\n";
        ASSERT_NO_FATAL_FAILURE(OpenScene(
            scene, 320, 240, QQVGA, "[LBS]\nDatabaseFilename=LBSDatabase.lbd\nParameterFilename=LBSParams\n"));
        ASSERT_TRUE(m_driver.InitializeLBS(m_session.Node()));
        Users({1});
        m_fe.reset(new LBSUseProbe(&m_session.Hub(), const_cast<MultiResDepthMapContainer&>(Containers()), nullptr,
                                   m_driver.GetSharedData(), 1, const_cast<LBSEngine*>(m_driver.GetLBSEngine()),
                                   m_dir.Path(), m_iniPath));
        m_fe->ReadParameters(m_iniPath, false);
        m_fe->StartTracking();
    }
    void TearDown() override {
        m_fe.reset();
        SkeletonDriverFixture::TearDown();
    }
    // The next frame through the driver, then through the test's extractor
    // with the driver's view of the user.
    void Step() {
        ASSERT_NO_FATAL_FAILURE(SceneFrame());
        const UserLabelInfo& label = m_driver.GetUserLabelInfo(1);
        UserInfo& user = m_fe->GetUserInfo();
        user.com = label.com;
        for (int r = 0; r < 7; ++r) {
            user.boundsPix[r] = label.boundsPix[r];
        }
        user.depthBounds = label.depthBounds;
        user.boundsRW = label.boundsRW;
        m_fe->Update(m_session.Node().GetFrameID(), m_session.Node().GetTimestamp(), 0);
    }

    skeleton_test::FeatureExtractorStatics m_statics;
    std::unique_ptr<LBSUseProbe> m_fe;
};

TEST_P(FeatureExtractorLBSOnScene, TheEstimatorsPoseLeadsUntilCalibration) {
    // Before calibration: frames without output keep the best pose; frames
    // with output make the estimator's pose the only candidate and the
    // output pose, centred between shoulders and hips.
    int outputs = 0;
    for (int frame = 0; frame < 30; ++frame) {
        SCOPED_TRACE(frame);
        const PoseCandidateInfo* before = m_fe->m_bestPose;
        ASSERT_NO_FATAL_FAILURE(Step());
        ASSERT_TRUE(m_fe->m_lbsPass);
        if (!m_fe->m_lbs->output_valid) {
            EXPECT_EQ(before, m_fe->m_bestPose);
            EXPECT_FALSE(m_fe->m_havePreviousPose);
            continue;
        }
        ++outputs;
        const Pose& estimator = m_fe->m_lbsOutput.pose.pose;
        ASSERT_NE(nullptr, m_fe->m_bestPose);
        EXPECT_EQ(1, m_fe->m_candidates.poses.Size());
        EXPECT_EQ(estimator.head, m_fe->m_bestPose->pose.head);
        EXPECT_EQ(estimator.hand[L], m_fe->m_bestPose->pose.hand[L]);
        for (Side side : {L, R}) {
            EXPECT_EQ(estimator.hip[side], m_fe->m_bestPose->pose.torsoHip[side]);
        }
        EXPECT_EQ(estimator.head, m_fe->m_outputPose.pose.head);
        EXPECT_TRUE(m_fe->m_havePreviousPose);
        const Vector3D<float> centre =
            ((estimator.shoulder[L] + estimator.shoulder[R]) / 2.0f + (estimator.hip[L] + estimator.hip[R]) / 2.0f) /
            2.0f;
        EXPECT_NEAR(centre.x, m_fe->GetUserInfo().com.x, 0.01f);
        EXPECT_NEAR(centre.z, m_fe->GetUserInfo().com.z, 0.01f);
    }
    EXPECT_GE(outputs, 10);

    // Calibrated, the estimator rests unless it runs every frame; then its
    // output keeps coming while the tracker's pose stays the best pose.
    m_fe->GetBodyParameters().calibrationInfo.calibrated = true;
    m_fe->ScriptBestPose(Vector3D<float>(1, 2, 3000));
    m_fe->m_lbsOutput.pose = PoseWithOrientations();
    ASSERT_NO_FATAL_FAILURE(Step());
    EXPECT_FALSE(m_fe->m_lbsOutput.pose.pose.torsoValid);
    FeatureExtractor::SetRunLBSEveryFrame(true);
    int refreshed = 0;
    for (int frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE(frame);
        m_fe->m_lbsOutput.pose = PoseWithOrientations();
        ASSERT_NO_FATAL_FAILURE(Step());
        ASSERT_NE(nullptr, m_fe->m_bestPose);
        EXPECT_EQ(Vector3D<float>(1, 2, 3000), m_fe->m_bestPose->pose.head);
        EXPECT_EQ(Vector3D<float>(1, 2, 3000), m_fe->m_outputPose.pose.head);
        if (m_fe->m_lbs->output_valid) {
            EXPECT_TRUE(m_fe->m_lbsOutput.pose.pose.torsoValid);
            EXPECT_EQ(m_fe->m_lbs->is_good_frame_for_calibarion(), m_fe->m_lbsOutput.goodFrameForCalibration);
            ++refreshed;
        }
    }
    EXPECT_GE(refreshed, 6);
}

// Each seed stands on its own: under a sanitizer the first alone.
INSTANTIATE_TEST_SUITE_P(SensorSeeds, FeatureExtractorLBSOnScene,
                         ::testing::ValuesIn(vela_test::SensorSeeds({1, 2, 3})));

}  // namespace

#endif
