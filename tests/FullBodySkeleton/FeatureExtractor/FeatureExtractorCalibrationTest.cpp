// The feature extractor's calibration: the estimator's suitability tests at
// their thresholds, the body dimensions made final by the estimator, the
// decision whether the estimator's user is a human, the pose events, the
// save-height mode, and saving and loading a calibration.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../OSLayer/XnLogTestWriter.h"
#include "BoundedWait.h"
#include "FailingRead.h"
#include "FileSizeLimit.h"
#include "LoadsBesideSaves.h"
#include "FeatureExtractorProbe.h"
#include "FullBodySkeleton/FeatureExtractor/GroundTruth/MotionCaptureData.h"
#include "FullBodySkeleton/FeatureExtractor/SKOutput.h"
#include "NACommon/NACommonData.h"
#include "NACommon/NAEventListener.h"
#include "OSLayer/XnOS.h"
#include "OtherUser.h"
#include "PaintedLevel.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "QuorLibrary/Utilities/DataTable.h"
#include "QuorLibrary/Utilities/FileUtilities.h"
#include "QuorLibrary/Utilities/SimpleINI.h"
#include "SceneAnalyzer/PointFile.h"
#include "TempDir.h"
#include "XnAdapter/XnNodes.h"

namespace {

typedef FeatureExtractorEvent E;

// The calibration's own steps in reach; the other stages stay as built.
class CalibrationProbe : public FeatureExtractor {
public:
    using FeatureExtractor::FeatureExtractor;
    using FeatureExtractor::CalibrationStage1FromInputPose;
    using FeatureExtractor::CalibrationStage2;
    using FeatureExtractor::CalibrationStage2FromInputPose;
    using FeatureExtractor::FOVSuitableForCalibration;
    using FeatureExtractor::HandLocationSuitableForCalibration;
    using FeatureExtractor::PoseFacingSuitableForCalibration;
    using FeatureExtractor::PoseSuitableForCalibration;
    using FeatureExtractor::ResetCalibrationData;
    using FeatureExtractor::RunPoseDetection;
    using FeatureExtractor::ValidateHuman;
    using FeatureExtractor::m_bodyParametersFinal;
    using FeatureExtractor::m_calibration;
    using FeatureExtractor::m_calibrationRequested;
    using FeatureExtractor::m_frameId;
    using FeatureExtractor::m_havePreviousPose;
    using FeatureExtractor::m_lbsFrameCount;
    using FeatureExtractor::m_lbsPass;
    using FeatureExtractor::m_referenceSkeleton;
    using FeatureExtractor::m_startingHuman;
    using FeatureExtractor::m_torsoModelCreator;
    using FeatureExtractor::m_torsoModelPending;
    using FeatureExtractor::buildTorsoModelEveryFrame;
    using FeatureExtractor::framesToDecideIfHuman;
    using FeatureExtractor::useValidation;
};

class Recorder : public NAEventListener {
public:
    void ProcessEvent(const NAEvent& event) override { events.push_back(event); }
    std::vector<NAEvent> events;
};

class FeatureExtractorCalibrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_levels.Lay(m_node, m_containers);
        m_shared.AddEventListener(&m_log);
        FeatureExtractor::ReadStaticParameters("", false, QQVGA);
    }
    void TearDown() override { m_shared.RemoveEventListener(&m_log); }

    std::unique_ptr<CalibrationProbe> Make() {
        std::unique_ptr<CalibrationProbe> fe(
            new CalibrationProbe(nullptr, m_containers, nullptr, m_shared, 3, nullptr, "data", ""));
        fe->ReadParameters("", false);
        return fe;
    }
    const WorldPointConverter<float>& Qqvga() const { return *m_levels.converter[QQVGA]; }
    // The world point of a QQVGA pixel at 2 m.
    Vector3D<float> At(float x, float y) const { return Qqvga().WorldPt(Vector3D<float>(x, y, 2000.0f)); }

    // An estimator pose facing the sensor: shoulders at rows 30, hips at
    // rows 60, columns 70 and 90 of QQVGA; arms stretched out sideways.
    LBSOutputData Standing() const {
        LBSOutputData out;
        Pose& p = out.pose.pose;
        p.torsoValid = p.headValid = true;
        p.torso = Frame3D<float>(At(80, 45), Matrix3X3<float>::Identity());
        p.head = At(80, 15);
        for (Side side : {L, R}) {
            const float x = side == L ? 90.0f : 70.0f;
            const float out_ = side == L ? 1.0f : -1.0f;
            p.armValid[side] = p.legValid[side] = true;
            p.shoulder[side] = At(x, 30);
            p.hip[side] = At(x, 60);
            p.elbow[side] = At(x + out_ * 20, 30);
            p.hand[side] = At(x + out_ * 40, 30);
        }
        return out;
    }
    std::vector<NAEvent> OfType(int type) const {
        std::vector<NAEvent> out;
        for (const NAEvent& e : m_log.events) {
            if (e.user.eventType == type) {
                out.push_back(e);
            }
        }
        return out;
    }

    skeleton_test::FeatureExtractorStatics m_statics;
    xn::DepthGenerator m_node;
    skeleton_test::PaintedLevels m_levels;
    MultiResDepthMapContainer m_containers;
    FeatureExtractorSharedData m_shared;
    Recorder m_log;
};

TEST_F(FeatureExtractorCalibrationTest, FacingNeedsTheTorsoDepthAxisAndParallelShouldersAndHips) {
    std::unique_ptr<CalibrationProbe> fe = Make();
    struct Case {
        float depthAxis;
        float hipDirX, hipDirY;
        bool suitable;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0.0f, true},    {0.8f, 1.0f, 0.0f, true},    {0.79f, 1.0f, 0.0f, false},
        {1.0f, 0.8f, 0.6f, true},    {1.0f, 0.79f, 0.6131f, false}, {1.0f, -1.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        LBSOutputData out = Standing();
        Pose& p = out.pose.pose;
        p.torso.m_orientation(2, 2) = c.depthAxis;
        p.hip[R] = Vector3D<float>(0, 0, 2000);
        p.hip[L] = Vector3D<float>(100 * c.hipDirX, 100 * c.hipDirY, 2000);
        EXPECT_EQ(c.suitable, fe->PoseFacingSuitableForCalibration(out)) << c.depthAxis << ' ' << c.hipDirX;
        if (!c.suitable) {
            EXPECT_FALSE(fe->PoseSuitableForCalibration(out));
        }
    }
}

TEST_F(FeatureExtractorCalibrationTest, ElbowsAndHandsMustKeepClearOfTheTorsoBox) {
    std::unique_ptr<CalibrationProbe> fe = Make();
    // The torso box spans columns 70 to 90 and rows 30 to 60; the margins are
    // 30 and 60 mm in QQVGA pixels at the torso's depth.
    const float perMm = Qqvga().InvPixelSizeAt(2000);
    const float m1 = 30 * perMm;
    const float m2 = 60 * perMm;
    ASSERT_NE(m1, std::floor(m1));
    ASSERT_NE(m2, std::floor(m2));
    EXPECT_TRUE(fe->PoseSuitableForCalibration(Standing()));
    struct Case {
        const char* name;
        bool hand;
        Side side;
        float column;
        bool suitable;
    };
    const Case cases[] = {
        {"left elbow just outside", false, L, 90 + std::floor(m1) + 1, true},
        {"left elbow on the margin", false, L, 90 + std::floor(m1), false},
        {"right elbow just outside", false, R, 70 - std::floor(m1) - 1, true},
        {"right elbow on the margin", false, R, 70 - std::floor(m1), false},
        {"right hand just outside", true, R, 70 - std::floor(m2) - 1, true},
        {"right hand on the margin", true, R, 70 - std::floor(m2), false},
        {"left hand on the margin", true, L, 90 + std::floor(m2), false},
    };
    for (const Case& c : cases) {
        LBSOutputData out = Standing();
        (c.hand ? out.pose.pose.hand : out.pose.pose.elbow)[c.side] = At(c.column, 30);
        EXPECT_EQ(c.suitable, fe->HandLocationSuitableForCalibration(out)) << c.name;
    }
    // A hand resting on the hip.
    LBSOutputData resting = Standing();
    resting.pose.pose.hand[L] = At(90, 60);
    EXPECT_FALSE(fe->HandLocationSuitableForCalibration(resting));
    EXPECT_FALSE(fe->PoseSuitableForCalibration(resting));
}

TEST_F(FeatureExtractorCalibrationTest, ShouldersAndHipsMustProjectIntoTheView) {
    std::unique_ptr<CalibrationProbe> fe = Make();
    const float w = g_nXRes[QQVGA] - 1.0f;
    const float h = g_nYRes[QQVGA] - 1.0f;
    struct Case {
        float x, y;
        bool suitable;
    };
    const Case cases[] = {{0.25f, 50, true}, {-0.25f, 50, false}, {w - 0.25f, 50, true}, {w + 0.25f, 50, false},
                          {80, 0.25f, true}, {80, -0.25f, false}, {80, h - 0.25f, true}, {80, h + 0.25f, false}};
    for (const Case& c : cases) {
        LBSOutputData out = Standing();
        out.pose.pose.hip[R] = At(c.x, c.y);
        EXPECT_EQ(c.suitable, fe->FOVSuitableForCalibration(out)) << c.x << ' ' << c.y;
    }
    // No depth counts as pixel (0, 0), which is in view.
    LBSOutputData noDepth = Standing();
    noDepth.pose.pose.shoulder[L] = Vector3D<float>(5000, 5000, 0);
    EXPECT_TRUE(fe->FOVSuitableForCalibration(noDepth));
}

TEST_F(FeatureExtractorCalibrationTest, TheEstimatorMakesTheBodyFinalOnlyOnAGoodFrame) {
    struct Case {
        const char* name;
        bool good;
        bool null;
        bool stopped;
        bool calibrated;
        bool everyFrame;
        bool final_;
    };
    const Case cases[] = {
        {"good frame", true, false, false, false, false, true},
        {"not a good frame", false, false, false, false, false, false},
        {"no output", true, true, false, false, false, false},
        {"stopped", true, false, true, false, false, false},
        {"calibrated", true, false, false, true, false, false},
        {"calibrated, model every frame", true, false, false, true, true, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CalibrationProbe> fe = Make();
        if (!c.stopped) {
            fe->StartTracking();
        }
        fe->GetBodyParameters().calibrationInfo.calibrated = c.calibrated;
        LBSOutputData out = Standing();
        out.goodFrameForCalibration = c.good;
        fe->buildTorsoModelEveryFrame = c.everyFrame;
        fe->CalibrationStage1FromInputPose(c.null ? nullptr : &out);
        EXPECT_EQ(c.final_, fe->m_bodyParametersFinal) << c.name;
    }
    EXPECT_TRUE(m_log.events.empty());
}

TEST_F(FeatureExtractorCalibrationTest, ValidationEndsTheEstimatorsCalibration) {
    // Without validation every user is a human at once.
    {
        std::unique_ptr<CalibrationProbe> fe = Make();
        fe->useValidation = false;
        fe->ValidateHuman(7);
        ASSERT_EQ(1u, m_log.events.size());
        EXPECT_EQ(E::CALIBRATION_ENDED, m_log.events[0].user.eventType);
        EXPECT_TRUE(m_log.events[0].user.calibrationSuccess);
        EXPECT_TRUE(fe->m_startingHuman);
        fe->ValidateHuman(8);
        EXPECT_EQ(1u, m_log.events.size());
    }
    m_log.events.clear();
    // With it, and no verdict: failure with status 128 past the frame
    // count, again on every later frame; a repeated frame is not counted.
    std::unique_ptr<CalibrationProbe> fe = Make();
    ASSERT_TRUE(fe->useValidation);
    ASSERT_EQ(150, fe->framesToDecideIfHuman);
    for (int frame = 1; frame <= 150; ++frame) {
        fe->ValidateHuman(frame);
        fe->ValidateHuman(frame);
    }
    EXPECT_EQ(150, fe->m_lbsFrameCount);
    EXPECT_TRUE(m_log.events.empty());
    fe->ValidateHuman(151);
    fe->ValidateHuman(152);
    ASSERT_EQ(2u, m_log.events.size());
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(E::CALIBRATION_ENDED, m_log.events[i].user.eventType);
        EXPECT_FALSE(m_log.events[i].user.calibrationSuccess);
        EXPECT_EQ(128, m_log.events[i].user.calibrationStatus);
    }
    EXPECT_FALSE(fe->m_startingHuman);
}

// An arm that is not seen eases toward the reference skeleton, which must
// hang it beside the torso once the estimator has found a human (it held
// the arms straight out to the sides).
TEST_F(FeatureExtractorCalibrationTest, AHumanFoundByTheEstimatorGetsTheRelaxedReferenceArms) {
    std::unique_ptr<CalibrationProbe> fe = Make();
    fe->useValidation = false;
    BodyParameters& body = fe->GetBodyParameters();
    body.shoulderWidth = 320;
    body.torsoHeight = 500;
    body.upperArmLength = 300;
    body.lowerArmLength = 300;
    body.calibrationInfo.torsoFrame = Frame3D<float>(Vector3D<float>(0, 900, 2500), Matrix3X3<float>::Identity());
    FixedSkeleton relaxed(body);
    relaxed.Reinitialize(FixedSkeleton::RELAXED_STYLE);

    fe->ValidateHuman(7);
    ASSERT_TRUE(fe->m_startingHuman);
    const FixedSkeleton& reference = fe->m_referenceSkeleton;
    for (JOINTS joint : {JOINT_L_SHOULDER, JOINT_L_ELBOW, JOINT_R_SHOULDER, JOINT_R_ELBOW}) {
        const Matrix3X3<float>& want = relaxed.GetJoint(joint).frame.m_orientation;
        const Matrix3X3<float>& got = reference.GetJoint(joint).frame.m_orientation;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(want(r, c), got(r, c), 1e-6f) << "joint " << joint << " (" << r << ", " << c << ")";
            }
        }
    }
    for (Side side : {L, R}) {
        const Vector3D<float> shoulder = reference.GetJoint(SideJoint(JOINT_L_SHOULDER, side)).frame.m_origin;
        const Vector3D<float> hand = reference.GetJoint(SideJoint(JOINT_L_HAND, side)).frame.m_origin;
        EXPECT_NEAR(shoulder.x, hand.x, 1.0f) << side;
        EXPECT_NEAR(shoulder.y - 600.0f, hand.y, 1.0f) << side;
    }
}

TEST_F(FeatureExtractorCalibrationTest, PoseEventsFollowTheStrictPoseFlag) {
    std::unique_ptr<CalibrationProbe> fe = Make();
    fe->StartPoseDetection(FeatureExtractor::POSE_PSI);
    // In pose from frame 10 to 20: detected once, lost at 26 (more than 5
    // frames after 20), not at 25.
    std::vector<int> detectedAt, lostAt;
    for (int frame = 10; frame <= 30; ++frame) {
        fe->m_frameId = frame;
        fe->m_calibration.m_inStrictPose = frame <= 20;
        // The plain flag alone is not enough.
        fe->m_calibration.m_inPose = true;
        m_log.events.clear();
        fe->RunPoseDetection();
        for (const NAEvent& e : m_log.events) {
            EXPECT_EQ(0, e.user.poseId);
            if (e.user.eventType == E::POSE_DETECTED) {
                detectedAt.push_back(frame);
            } else if (e.user.eventType == E::POSE_LOST) {
                lostAt.push_back(frame);
            }
        }
        ASSERT_FALSE(m_log.events.empty());
        EXPECT_EQ(E::POSE_STATUS, m_log.events.back().user.eventType);
    }
    EXPECT_EQ(std::vector<int>{10}, detectedAt);
    EXPECT_EQ(std::vector<int>{26}, lostAt);

    // The status value from the frame's bits.
    const int bits[][2] = {{0, 0}, {1 | 2, 1}, {2 | 64, 2}, {4 | 8, 3}, {8, 4}, {64, 4}, {32, 4}};
    for (const auto& b : bits) {
        fe->GetBodyParameters().calibrationInfo.status = b[0];
        m_log.events.clear();
        fe->RunPoseDetection();
        ASSERT_EQ(1u, m_log.events.size());
        EXPECT_EQ(b[1], m_log.events[0].user.poseStatus) << b[0];
    }
}

// Stage 1's events with the calibration component's flags scripted (it
// does not run without the hub's conversions): started on the first frame
// in pose, ended unsuccessfully more than 10 frames after the last one, and
// not while an extraction is pending.
TEST_F(FeatureExtractorCalibrationTest, CalibrationEndsElevenFramesAfterThePoseIsLeft) {
    for (bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "extraction pending" : "no extraction");
        m_log.events.clear();
        std::unique_ptr<CalibrationProbe> fe = Make();
        fe->StartTracking();
        fe->GetUserInfo().boundsPix[QQVGA] = Box2D<int>(60, 20, 100, 110);
        std::vector<std::pair<int, int>> events;  // frame, type
        for (int frame = 95; frame <= 115; ++frame) {
            fe->m_calibration.m_frame = frame;
            fe->m_calibration.m_inStrictPose = frame >= 98 && frame <= 100;
            if (pending && frame == 101) {
                fe->m_torsoModelPending = true;
            }
            const size_t before = m_log.events.size();
            fe->Update(frame, SensorTime(frame * 33333), 0);
            for (size_t i = before; i < m_log.events.size(); ++i) {
                if (m_log.events[i].user.eventType != E::CALIBRATION_STATUS) {
                    events.emplace_back(frame, m_log.events[i].user.eventType);
                }
            }
        }
        std::vector<std::pair<int, int>> expected = {{98, E::CALIBRATION_STARTED}};
        if (!pending) {
            expected.emplace_back(111, E::CALIBRATION_ENDED);
        }
        EXPECT_EQ(expected, events);
        EXPECT_EQ(!pending, !fe->IsCalibrating());
    }
}

// Stage 2's trigger, with the calibration component's flags scripted: the
// torso model's extraction is tried (the creator then holds the frame's id;
// every try fails here, for want of a depth map) once the user has been in
// the relevant pose for the threshold's number of frames in a row, and in
// every later frame in pose; a frame out of pose starts the count again. A
// threshold of 0 tries every frame, in pose or not. Without AutoCalibrate
// the pose triggers nothing, a requested calibration does; nothing is tried
// before the body parameters are final.
TEST_F(FeatureExtractorCalibrationTest, TheTorsoModelIsExtractedAfterTheThresholdsFramesInPose) {
    struct Case {
        const char* name;
        bool autoCalibrate;
        int threshold;
        bool final;
        bool requested;
        std::string pose;      // per frame from 1: P in the relevant pose
        std::string expected;  // per frame: A where the extraction is tried
    };
    const Case cases[] = {
        {"threshold 1", true, 1, true, false, "xPPxP", ".AA.A"},
        {"threshold 3", true, 3, true, false, "PPPPxPPPP", "..AA...AA"},
        {"threshold 3, broken runs", true, 3, true, false, "PPxPPxPPP", "........A"},
        {"threshold 0", true, 0, true, false, "xPxx", "AAAA"},
        {"AutoCalibrate 0", false, 1, true, false, "PPPP", "...."},
        {"AutoCalibrate 0, requested", false, 1, true, true, "xPxx", "AAAA"},
        {"parameters not final", true, 1, false, false, "PPPP", "...."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeatureExtractor::autoCalibrate = c.autoCalibrate;
        FeatureExtractor::calibrationPoseFrameCountThreshold = c.threshold;
        std::unique_ptr<CalibrationProbe> fe = Make();
        fe->GetUserInfo().boundsPix[QQVGA] = Box2D<int>(60, 20, 100, 110);
        fe->m_bodyParametersFinal = c.final;
        fe->m_calibrationRequested = c.requested;
        std::string tried;
        for (size_t i = 0; i < c.pose.size(); ++i) {
            const int frame = static_cast<int>(i) + 1;
            fe->m_frameId = frame;
            fe->m_calibration.m_frame = frame;
            fe->m_calibration.m_inStrictPose = c.pose[i] == 'P';
            fe->CalibrationStage2(frame, SensorTime(frame * 33333));
            tried += fe->m_torsoModelCreator.lastFrameId == frame ? 'A' : '.';
            EXPECT_FALSE(fe->IsCalibrated());
        }
        EXPECT_EQ(c.expected, tried);
    }
}

// The save-height mode, set for one test and put back after it.
class SaveHeightMode {
public:
    explicit SaveHeightMode(const std::string& file)
        : m_on(FeatureExtractor::sSaveHeight), m_file(FeatureExtractor::sSaveHeightFilename) {
        FeatureExtractor::SetSaveHeightParams(true, file);
    }
    ~SaveHeightMode() { FeatureExtractor::SetSaveHeightParams(m_on, m_file); }

private:
    bool m_on;
    std::string m_file;
};

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path.c_str());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST_F(FeatureExtractorCalibrationTest, SaveHeightWritesItsLineAndTheFramesGoOn) {
    vela_test::TempDir dir;
    const std::string file = dir.File("heights.txt");
    SaveHeightMode mode(file);
    FeatureExtractor::autoBodyParameters = false;
    Calibration::s_overrideHeight = 1800;

    std::unique_ptr<CalibrationProbe> fe = Make();
    fe->StartTracking();
    fe->Update(1, SensorTime(1000), 0);
    ASSERT_TRUE(fe->m_bodyParametersFinal);
    EXPECT_FLOAT_EQ(1800, fe->GetBodyParameters().height);
    // The line is written and the file closed: it can be read whole now.
    std::vector<std::string> lines = Lines(file);
    ASSERT_EQ(1u, lines.size());
    std::istringstream line(lines[0]);
    float height = 0, shoulders = 0;
    line >> height >> shoulders;
    EXPECT_FLOAT_EQ(1800, height);
    EXPECT_FLOAT_EQ(fe->GetBodyParameters().shoulderWidth, shoulders);
    EXPECT_TRUE(FeatureExtractor::IsSaveHeightRunEnded());
    EXPECT_EQ(1909, FeatureExtractor::kSaveHeightRunStatus);

    // The frames go on, and the next finalisation writes its line again.
    fe->Update(2, SensorTime(2000), 0);
    EXPECT_EQ(2, fe->GetLastFrameId());
    EXPECT_EQ(1u, Lines(file).size());
    fe->ResetCalibrationData();
    fe->Update(3, SensorTime(3000), 0);
    EXPECT_EQ(3, fe->GetLastFrameId());
    EXPECT_EQ(2u, Lines(file).size());

    // The estimator's finalisation writes it too.
    std::unique_ptr<CalibrationProbe> other = Make();
    other->StartTracking();
    LBSOutputData out = Standing();
    out.goodFrameForCalibration = true;
    other->CalibrationStage1FromInputPose(&out);
    EXPECT_EQ(3u, Lines(file).size());
}

using skeleton_test::Calibrate;

TEST_F(FeatureExtractorCalibrationTest, ACalibrationRoundTripsThroughAStringAndAFile) {
    vela_test::TempDir dir;
    std::unique_ptr<CalibrationProbe> source = Make();
    Calibrate(*source);
    std::string bytes;
    ASSERT_TRUE(source->SaveCalibration(bytes));
    ASSERT_FALSE(bytes.empty());
    const std::string path = dir.File("user.bin");
    ASSERT_TRUE(source->SaveCalibrationToFile(path));

    for (bool fromFile : {false, true}) {
        std::unique_ptr<CalibrationProbe> fe = Make();
        fe->StartTracking();
        fe->m_havePreviousPose = true;
        fe->m_calibrationRequested = true;
        ASSERT_TRUE(fromFile ? fe->LoadCalibrationFromFile(path) : fe->LoadCalibration(bytes)) << fromFile;
        EXPECT_TRUE(fe->IsCalibrated());
        EXPECT_TRUE(fe->GetBodyParameters().torsoModel.valid);
        EXPECT_TRUE(fe->m_bodyParametersFinal);
        EXPECT_FALSE(fe->m_calibrationRequested);
        EXPECT_FALSE(fe->m_havePreviousPose);
        EXPECT_FLOAT_EQ(1750, fe->GetBodyParameters().height);
        std::string again;
        ASSERT_TRUE(fe->SaveCalibration(again));
        EXPECT_EQ(bytes, again);
    }
}

// A calibration that could not be loaded again is not saved: a height taken
// off a floor found far away gives lengths beyond any body's. An earlier
// file stays as it was.
TEST_F(FeatureExtractorCalibrationTest, WhatCouldNotBeLoadedAgainIsNotSaved) {
    vela_test::TempDir dir;
    std::unique_ptr<CalibrationProbe> good = Make();
    Calibrate(*good);
    const std::string path = dir.File("user.bin");
    ASSERT_TRUE(good->SaveCalibrationToFile(path));
    const std::string before = vela_test::ReadWholeFile(path);

    std::unique_ptr<CalibrationProbe> giant = Make();
    Calibrate(*giant);
    giant->GetBodyParameters().SetFromHeight(40000);
    std::string bytes = "kept";
    EXPECT_FALSE(giant->SaveCalibration(bytes));
    EXPECT_EQ("kept", bytes);
    std::ostringstream stream;
    EXPECT_FALSE(giant->GetBodyParameters().SaveToBinaryStream(stream));
    EXPECT_TRUE(stream.str().empty());
    EXPECT_FALSE(giant->SaveCalibrationToFile(path));
    EXPECT_EQ(before, vela_test::ReadWholeFile(path));
}

TEST_F(FeatureExtractorCalibrationTest, RefusedCalibrationsLeaveTheUserAsItWas) {
    vela_test::TempDir dir;
    // Nothing to save for a user who is not calibrated; no file appears.
    std::unique_ptr<CalibrationProbe> fe = Make();
    std::string bytes = "kept";
    EXPECT_FALSE(fe->SaveCalibration(bytes));
    EXPECT_EQ("kept", bytes);
    EXPECT_FALSE(fe->SaveCalibrationToFile(dir.File("none.bin")));
    EXPECT_FALSE(std::ifstream(dir.File("none.bin").c_str()).good());
    // A folder that does not exist.
    std::unique_ptr<CalibrationProbe> calibrated = Make();
    Calibrate(*calibrated);
    EXPECT_FALSE(calibrated->SaveCalibrationToFile(dir.File("missing/user.bin")));

    std::string good;
    ASSERT_TRUE(calibrated->SaveCalibration(good));
    const std::string wrongVersion = std::string("\x03\x00\x00\x00", 4) + good.substr(4);
    const std::string truncated = good.substr(0, good.size() / 2);
    std::ofstream(dir.File("truncated.bin").c_str(), std::ios::binary) << truncated;
    struct Case {
        const char* name;
        bool fromFile;
        std::string data;
    };
    const Case cases[] = {{"empty", false, ""},
                          {"wrong version", false, wrongVersion},
                          {"truncated", false, truncated},
                          {"missing file", true, dir.File("absent.bin")},
                          {"truncated file", true, dir.File("truncated.bin")}};
    for (const Case& c : cases) {
        fe->StartTracking();
        fe->m_havePreviousPose = true;
        fe->m_calibrationRequested = true;
        EXPECT_FALSE(c.fromFile ? fe->LoadCalibrationFromFile(c.data) : fe->LoadCalibration(c.data)) << c.name;
        EXPECT_FALSE(fe->IsCalibrated()) << c.name;
        EXPECT_FALSE(fe->GetBodyParameters().torsoModel.valid) << c.name;
        EXPECT_FALSE(fe->m_bodyParametersFinal) << c.name;
        EXPECT_TRUE(fe->m_calibrationRequested) << c.name;
        EXPECT_TRUE(fe->m_havePreviousPose) << c.name;
    }
}

// Every reader and writer of a file named from outside, with a FIFO, a
// folder or a device in the file's place: each fails at once, the refusal
// logged with the file, where a FIFO used to hold it until someone opened
// the other end (the user's frame, the tracker's creation) and a device
// might never end.
TEST_F(FeatureExtractorCalibrationTest, WhatIsNoRegularFileIsRefusedAtOnce) {
    std::unique_ptr<CalibrationProbe> fe = Make();
    struct Reader {
        const char* name;
        // True when the call refused the file.
        std::function<bool(const std::string& path)> refuses;
        // The start of the logged line; empty where nothing is logged.
        const char* logged;
    };
    const std::vector<Reader> readers = {
        {"data table", [](const std::string& path) { return !DataTable<double>(2).Read(path, nullptr); },
         "Data table "},
        {"data table's kind", [](const std::string& path) { return DataTable<double>::IsBinaryFile(path); }, ""},
        {"data table written",
         [](const std::string& path) {
             DataTable<double>(2).Write(path, false);
             return true;
         },
         "Output file "},
        {"calibration file", [&fe](const std::string& path) { return !fe->LoadCalibrationFromFile(path); },
         "Calibration file "},
        {"point file",
         [](const std::string& path) {
             NACommonData hub;
             hub.m_strRecordingPath = path.substr(0, path.size() - 6);
             PointFile points;
             points.Initialize(&hub, PointFile::RES_160);
             return !points.IsRecording() && points.Lines().empty();
         },
         "PointFile: '"},
        {"record file", [](const std::string& path) { return !SKOutput(AlgoOutput::MODE_READ).InitializeReading(path); },
         "Record file "},
        {"capture text", [](const std::string& path) { return !MotionCaptureData().LoadFromText(path); }, ""},
        {"file helpers",
         [](const std::string& path) {
             return GetLinesFromFile(path).empty() && FileLength(path) == 0 && CompareFileLengths(path, path) == -1 &&
                    !FilesAreIdentical(path, path);
         },
         ""},
        {"whole-file load",
         [](const std::string& path) {
             char bytes[16];
             return xnOSLoadFile(path.c_str(), bytes, sizeof(bytes)) == XN_STATUS_OS_FILE_READ_FAILED;
         },
         ""},
    };
    struct Kind {
        const char* name;
        std::function<int(const std::string& path)> make;
    };
    const Kind kinds[] = {
        {"FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0600); }},
        {"folder", [](const std::string& path) { return mkdir(path.c_str(), 0700); }},
        {"device", [](const std::string& path) { return symlink("/dev/null", path.c_str()); }},
    };
    vela_test::CapturingLogWriter log;
    log.Register();
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
    for (const Kind& kind : kinds) {
        for (const Reader& reader : readers) {
            SCOPED_TRACE(std::string(reader.name) + " on a " + kind.name);
            vela_test::TempDir dir;
            const std::string path = dir.File("take.oni.point");
            ASSERT_EQ(0, kind.make(path));
            log.Clear();
            bool refused = false;
            EXPECT_TRUE(vela_test::ReturnsWithin(std::chrono::seconds(5), path,
                                                 [&] { refused = reader.refuses(path); }))
                << "waits on the FIFO";
            EXPECT_TRUE(refused);
            std::string logged;
            for (const vela_test::CapturedEntry& entry : log.m_entries) {
                logged += entry.strMessage + "\n";
            }
            if (*reader.logged != '\0') {
                const std::string line = reader.logged + path + (*reader.logged == 'P' ? "' " : " ");
                EXPECT_NE(std::string::npos, logged.find(line + "is not a regular file")) << logged;
            }
            struct stat status;
            ASSERT_EQ(0, lstat(path.c_str(), &status));
            EXPECT_EQ(kind.name == std::string("FIFO"), S_ISFIFO(status.st_mode));
        }
    }
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
}

// The names in a folder.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A save whose write fails part way (the process's file-size limit reached,
// in a fresh child process) fails with a logged error and leaves the earlier
// file byte for byte, with no temporary beside it: the file used to be cut
// to the limit.
TEST_F(FeatureExtractorCalibrationTest, ASaveWhoseWriteFailsKeepsTheEarlierFile) {
    const auto run = [this] {
        vela_test::TempDir dir;
        const std::string path = dir.File("user.bin");
        std::unique_ptr<CalibrationProbe> fe = Make();
        Calibrate(*fe);
        std::string faults;
        if (!fe->SaveCalibrationToFile(path)) {
            faults += "the first save failed; ";
        }
        const std::string before = vela_test::ReadWholeFile(path);
        fe->GetBodyParameters().SetFromHeight(1600);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, RLIM_INFINITY};
        if (before.size() <= limit.rlim_cur || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            faults += "no limit below the file's size; ";
        }
        vela_test::CapturingLogWriter log;
        log.Register();
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
        const bool saved = fe->SaveCalibrationToFile(path);
        std::string logged;
        for (const vela_test::CapturedEntry& entry : log.m_entries) {
            logged += entry.strMessage + "\n";
        }
        if (saved) {
            faults += "the save succeeded; ";
        }
        if (logged.find("Calibration not saved to " + path + ": its temporary can't be written: ") ==
            std::string::npos) {
            faults += "logged: " + logged;
        }
        if (vela_test::ReadWholeFile(path) != before) {
            faults += "the earlier file changed; ";
        }
        if (Names(dir.Path()) != std::vector<std::string>{"user.bin"}) {
            faults += "a temporary is left; ";
        }
        std::fprintf(stderr, "%s\n", faults.c_str());
        return faults.empty() ? 0 : 1;
    };
    EXPECT_EXIT(_exit(run()), ::testing::ExitedWithCode(0), "");
}

// A save replaces the file a link leads to, keeps the link and the file's
// permissions, and removes temporaries of saves cut short (of a process
// that has ended), not those of other names.
TEST_F(FeatureExtractorCalibrationTest, ASaveReplacesTheFileTheNameLeadsTo) {
    vela_test::TempDir dir;
    const std::string file = dir.File("calibrations/user.bin");
    std::filesystem::create_directories(dir.File("calibrations"));
    vela_test::WriteWholeFile(file, "earlier");
    ASSERT_EQ(0, chmod(file.c_str(), 0600));
    ASSERT_EQ(0, symlink("calibrations/user.bin", dir.File("current.bin").c_str()));
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) {
        _exit(0);
    }
    ASSERT_EQ(gone, waitpid(gone, nullptr, 0));
    const std::string stale = "user.bin.tmp." + std::to_string(gone) + ".1";
    const std::string other = "other.bin.tmp." + std::to_string(gone) + ".1";
    vela_test::WriteWholeFile(dir.File("calibrations/" + stale), "cut");
    vela_test::WriteWholeFile(dir.File("calibrations/" + other), "cut");

    std::unique_ptr<CalibrationProbe> fe = Make();
    Calibrate(*fe);
    std::string bytes;
    ASSERT_TRUE(fe->SaveCalibration(bytes));
    ASSERT_TRUE(fe->SaveCalibrationToFile(dir.File("current.bin")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("current.bin")));
    EXPECT_TRUE(bytes == vela_test::ReadWholeFile(file));
    struct stat status;
    ASSERT_EQ(0, stat(file.c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 07777);
    EXPECT_EQ((std::vector<std::string>{other, "user.bin"}), Names(dir.File("calibrations")));
}

// A calibration saved to a file the process may write, in a folder it may
// not (a child process without root), is written in place with a warning
// that the write is not atomic, as a save wrote it before saves went
// through a temporary beside the file; such a save was refused.
TEST_F(FeatureExtractorCalibrationTest, ASaveToAWritableFileInAFolderThatIsNotIsWrittenInPlace) {
    vela_test::TempDir dir;
    const std::string path = dir.File("user.bin");
    vela_test::WriteWholeFile(path, "earlier");
    ASSERT_EQ(0, chmod(path.c_str(), 0666));
    const vela_test::ReadOnlyFolder readOnly(dir.Path());
    if (!readOnly.WhyNoOtherUser().empty()) {
        GTEST_SKIP() << readOnly.WhyNoOtherUser();
    }
    std::unique_ptr<CalibrationProbe> fe = Make();
    Calibrate(*fe);
    std::string bytes;
    ASSERT_TRUE(fe->SaveCalibration(bytes));
    const int status = vela_test::RunAsOtherUser([&] {
        vela_test::CapturingLogWriter log;
        log.Register();
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
        if (!fe->SaveCalibrationToFile(path)) {
            return 1;
        }
        int warnings = 0;
        for (const vela_test::CapturedEntry& entry : log.m_entries) {
            warnings += entry.nSeverity == XN_LOG_WARNING &&
                        entry.strMessage.find(path + " is written in place, not atomically") == 0;
        }
        return warnings == 1 ? 0 : 2;
    });
    EXPECT_EQ(0, status);
    EXPECT_TRUE(bytes == vela_test::ReadWholeFile(path));
    EXPECT_EQ(std::vector<std::string>{"user.bin"}, Names(dir.Path()));
}

// A calibration saved in place (a folder the process may not write) that
// is cut short, by a file-size limit at a share of the new file or by the
// writer killed there, leaves a file that no load takes, and the save says
// so. A 1650 mm user's save cut short over a 1750 mm user's file used to
// load as a 1650 mm user, the earlier file's bytes after the cut.
TEST_F(FeatureExtractorCalibrationTest, ASaveInPlaceCutShortLeavesAFileNoLoadTakes) {
    std::unique_ptr<CalibrationProbe> taller = Make();
    Calibrate(*taller, 1750);
    std::string earlier;
    ASSERT_TRUE(taller->SaveCalibration(earlier));
    std::unique_ptr<CalibrationProbe> fe = Make();
    Calibrate(*fe, 1650);
    std::string later;
    ASSERT_TRUE(fe->SaveCalibration(later));
    for (const int percent : {10, 25, 50, 75, 90, 99}) {
        for (const bool killed : {false, true}) {
            SCOPED_TRACE(std::to_string(percent) + "% of the new file" + (killed ? ", the writer killed" : ""));
            vela_test::TempDir dir;
            const std::string path = dir.File("user.bin");
            vela_test::WriteWholeFile(path, earlier);
            ASSERT_EQ(0, chmod(path.c_str(), 0666));
            const vela_test::ReadOnlyFolder readOnly(dir.Path());
            if (!readOnly.WhyNoOtherUser().empty()) {
                GTEST_SKIP() << readOnly.WhyNoOtherUser();
            }
            const int status = vela_test::RunAsOtherUser([&] {
                if (!vela_test::LimitFileSize(later.size() * percent / 100, killed)) {
                    return 2;
                }
                vela_test::CapturingLogWriter log;
                log.Register();
                xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
                const bool saved = fe->SaveCalibrationToFile(path);
                const std::string told = "Calibration not saved to " + path + ": its temporary can't be created: " +
                                         std::strerror(EACCES) + ", nor can it be written in place: " +
                                         std::strerror(EFBIG) + "; the file is left unfinished, which no reader takes";
                int errors = 0;
                for (const vela_test::CapturedEntry& entry : log.m_entries) {
                    errors += entry.nSeverity == XN_LOG_ERROR && entry.strMessage == told;
                }
                return !saved && errors == 1 ? 0 : 1;
            });
            EXPECT_EQ(killed ? -1 : 0, status);
            const std::string holds = vela_test::ReadWholeFile(path);
            ASSERT_FALSE(holds.empty());
            EXPECT_EQ('\0', holds[0]);

            std::unique_ptr<CalibrationProbe> loader = Make();
            vela_test::CapturingLogWriter log;
            log.Register();
            xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
            EXPECT_FALSE(loader->LoadCalibrationFromFile(path));
            xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
            EXPECT_FALSE(loader->IsCalibrated());
            std::string logged;
            for (const vela_test::CapturedEntry& entry : log.m_entries) {
                logged += entry.nSeverity == XN_LOG_ERROR ? entry.strMessage + "\n" : std::string();
            }
            EXPECT_EQ("Calibration file " + path +
                          " is unfinished (its first byte is zero, as a save cut short leaves it): not loaded\n",
                      logged);
        }
    }
}

// Loads of a calibration while another process saves calibrations in place
// to the same file (as another user, in a folder neither may write): a load
// takes one save's calibration whole, waiting for a save under way. A load
// used to take a mix of the earlier and the new bytes for a good
// calibration.
TEST_F(FeatureExtractorCalibrationTest, ALoadBesideASaveInPlaceTakesOneSaveWhole) {
    const skeleton_test::LoadsBesideSavesFigures figures = skeleton_test::CalibrationLoadsBesideSaves(
        [this]() -> std::unique_ptr<FeatureExtractor> { return Make(); }, 3.0, 5);
    if (!figures.skipped.empty()) {
        GTEST_SKIP() << figures.skipped;
    }
    ASSERT_EQ("", figures.failed);
    std::printf("%s\n", figures.Describe().c_str());
    // Saves went on beside the loads: the loads wait for them however slowly
    // the machine saves, so fewer means a save that hangs.
    EXPECT_GE(figures.saves, 5) << figures.Describe();
    EXPECT_EQ(0, figures.mixed) << figures.Describe();
    EXPECT_EQ(0, figures.refused) << figures.Describe();
}

// Every reader of files named from outside that reads through the
// regular-file buffer, with a read of its file failing half way (an I/O
// error): each fails with the error logged with the file, and leaves the
// file as it was. Each used to take the bytes before the failure for the
// whole file: a table of fewer rows, a capture of fewer frames, fewer
// points or lines, two files alike, a settings file rewritten cut.
TEST_F(FeatureExtractorCalibrationTest, AReadThatFailsIsNoEndOfTheFile) {
    std::unique_ptr<CalibrationProbe> calibrated = Make();
    Calibrate(*calibrated);
    std::string calibration;
    ASSERT_TRUE(calibrated->SaveCalibration(calibration));
    std::unique_ptr<CalibrationProbe> fe = Make();
    std::string table = "a b\n";
    std::string points = "1\n";
    std::string capture = "TimeStamp FrameNumber Hand.X Hand.Y Hand.Z\n";
    std::string settings = "[Keep]\nKey=0\n[Drop]\n";
    for (int i = 0; i < 400; ++i) {
        const std::string n = std::to_string(i);
        table += n + " " + n + "\n";
        points += n + " 10 20 \n";
        capture += n + ".5 " + n + " 1 2 3\n";
        settings += "Key=" + n + "\n";
    }
    settings += "[Keep]\nKey=1\n";
    struct Reader {
        const char* name;
        const std::string& bytes;
        // True when the call failed and took nothing.
        std::function<bool(const std::string& path)> fails;
    };
    const std::vector<Reader> readers = {
        {"data table", table,
         [](const std::string& path) {
             DataTable<double> read(2);
             return !read.Read(path, nullptr) && read.GetNumRows() == 0;
         }},
        {"calibration file", calibration,
         [&fe](const std::string& path) { return !fe->LoadCalibrationFromFile(path) && !fe->IsCalibrated(); }},
        {"point file", points,
         [](const std::string& path) {
             NACommonData hub;
             hub.m_strRecordingPath = path.substr(0, path.size() - 6);
             PointFile file;
             file.Initialize(&hub, PointFile::RES_160);
             return file.Lines().empty();
         }},
        {"capture text", capture,
         [](const std::string& path) {
             MotionCaptureData data;
             return !data.LoadFromText(path) && data.GetFrameCount() == 0;
         }},
        {"file lines", table, [](const std::string& path) { return GetLinesFromFile(path).empty(); }},
        {"file comparison", table, [](const std::string& path) { return !FilesAreIdentical(path, path); }},
        {"settings' repeated keys", settings,
         [](const std::string& path) {
             std::vector<std::string> values;
             return !ReadFromINIRepeatedKeys(path, "Keep", "Key", values) && values.empty();
         }},
        {"settings' section removed", settings,
         [](const std::string& path) { return !RemoveSectionFromINI(path, "Drop"); }},
    };
    vela_test::CapturingLogWriter log;
    log.Register();
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        vela_test::TempDir dir;
        const std::string path = dir.File("take.oni.point");
        vela_test::WriteWholeFile(path, reader.bytes);
        log.Clear();
        bool failed = false;
        int refused = 0;
        {
            vela_test::FailingRead failing(path, static_cast<off_t>(reader.bytes.size() / 2), EIO);
            failed = reader.fails(path);
            refused = failing.Refused();
        }
        EXPECT_GT(refused, 0) << "the read did not reach the failure";
        EXPECT_TRUE(failed);
        std::string logged;
        for (const vela_test::CapturedEntry& entry : log.m_entries) {
            logged += entry.strMessage + "\n";
        }
        EXPECT_NE(std::string::npos, logged.find(path)) << logged;
        EXPECT_NE(std::string::npos, logged.find(std::string("cannot be read: ") + std::strerror(EIO))) << logged;
        EXPECT_TRUE(reader.bytes == vela_test::ReadWholeFile(path));
    }
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
}

TEST_F(FeatureExtractorCalibrationTest, ResetForgetsTheCalibration) {
    std::unique_ptr<CalibrationProbe> fe = Make();
    Calibrate(*fe);
    fe->m_bodyParametersFinal = true;
    fe->m_calibrationRequested = true;
    fe->GetBodyParameters().heightSpread = 12;
    fe->Reset();
    EXPECT_FALSE(fe->IsCalibrated());
    EXPECT_FALSE(fe->GetBodyParameters().torsoModel.valid);
    EXPECT_EQ(-1, fe->GetBodyParameters().calibrationInfo.calibrationFrame);
    EXPECT_EQ(0, fe->GetBodyParameters().heightSpread);
    EXPECT_FALSE(fe->m_bodyParametersFinal);
    EXPECT_FALSE(fe->m_calibrationRequested);
}

}  // namespace
