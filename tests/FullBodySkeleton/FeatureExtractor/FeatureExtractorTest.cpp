// The feature extractor on its own: modes and their transitions, the
// features switch, pose detection's flags, the events it raises, the
// tracking reset, the snapshot, and the order of its frame's steps in each
// mode.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FeatureExtractorProbe.h"
#include "NACommon/NAEventListener.h"
#include "PaintedLevel.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"
#include "XnAdapter/XnNodes.h"

namespace {

using skeleton_test::FeatureExtractorProbe;
// Short name for the event types that Types() and the events' eventType are compared against.
typedef FeatureExtractorEvent E;

// Appends a copy of every event it receives, in arrival order, so tests can compare the full
// sequence.
class ExtractorEventRecorder : public NAEventListener {
public:
    void ProcessEvent(const NAEvent& event) override { events.push_back(event); }
    std::vector<NAEvent> events;
};

// Depth levels QQQVGA to QVGA with converters, labels at QQVGA: what the
// steps that read depth need before Run calls them.
class StageLevels {
public:
    // Builds a painted level and a converter on the one depth node for each of the three
    // resolutions, then points each level's container at its converter.
    StageLevels() {
        for (Resolution r : {QQQVGA, QQVGA, QVGA}) {
            m_levels[r].reset(new skeleton_test::PaintedLevel(g_nXRes[r], g_nYRes[r]));
            m_converters[r].reset(new WorldPointConverter<float>(m_node, g_nXRes[r], g_nYRes[r]));
            m_levels[r]->Container().resolution = r;
            m_levels[r]->Container().converter = m_converters[r].get();
        }
    }
    // Copies the three containers into the given set and makes QQVGA the label level. Other levels
    // in the set are not touched.
    void Into(MultiResDepthMapContainer& containers) const {
        for (Resolution r : {QQQVGA, QQVGA, QVGA}) {
            containers[r] = m_levels[r]->Container();
        }
        containers.labelLevel = QQVGA;
    }

private:
    // Declared before the arrays, so it is destroyed after the converters constructed from it.
    xn::DepthGenerator m_node;
    // Indexed by the Resolution value, so seven slots, of which only QQQVGA, QQVGA and QVGA are
    // filled.
    std::unique_ptr<skeleton_test::PaintedLevel> m_levels[7];
    std::unique_ptr<WorldPointConverter<float>> m_converters[7];
};

class FeatureExtractorTest : public ::testing::Test {
protected:
    // The listener is registered before any extractor exists, so every event they raise is logged.
    // The statics are read from an empty path at QQVGA.
    void SetUp() override {
        m_shared.AddEventListener(&m_log);
        FeatureExtractor::ReadStaticParameters("", false, QQVGA);
    }
    void TearDown() override { m_shared.RemoveEventListener(&m_log); }

    // Every extractor uses an empty settings path and the fixture's empty containers unless a test
    // fills them first. The default user id of 3 lets the events' userId checks tell their user
    // apart.
    std::unique_ptr<FeatureExtractorProbe> Make(int userId = 3) {
        std::unique_ptr<FeatureExtractorProbe> fe(
            new FeatureExtractorProbe(nullptr, m_containers, nullptr, m_shared, userId, nullptr, "data", ""));
        fe->ReadParameters("", false);
        return fe;
    }
    // The eventType of each logged event, in order, for comparing whole sequences.
    std::vector<int> Types() const {
        std::vector<int> types;
        for (const NAEvent& event : m_log.events) {
            types.push_back(event.user.eventType);
        }
        return types;
    }

    skeleton_test::FeatureExtractorStatics m_statics;
    MultiResDepthMapContainer m_containers;
    FeatureExtractorSharedData m_shared;
    ExtractorEventRecorder m_log;
};

// A new extractor is stopped, in TRACKING_RESET, uncalibrated, with INT_MAX as its last frame and
// an invalid timestamp. Setting the mode it already has is not a tracking reset:
// m_havePreviousPose survives. An update while stopped records frame 10 and raises no event.
TEST_F(FeatureExtractorTest, ANewExtractorIsStoppedAndSilent) {
    std::unique_ptr<FeatureExtractorProbe> fe = Make();
    EXPECT_EQ(FeatureExtractor::MODE_STOPPED, fe->GetMode());
    EXPECT_EQ(FeatureExtractor::TRACKING_RESET, fe->GetTrackingState());
    EXPECT_FALSE(fe->IsCalibrated());
    EXPECT_FALSE(fe->IsCalibrating());
    EXPECT_FALSE(fe->IsLBSEnabled());
    EXPECT_EQ(INT_MAX, fe->GetLastFrameId());
    EXPECT_EQ(SensorTime::InvalidTime(), fe->GetLastTimestamp());
    // Stopping it again changes nothing: no reset, no event.
    fe->m_havePreviousPose = true;
    fe->SetMode(FeatureExtractor::MODE_STOPPED);
    EXPECT_TRUE(fe->m_havePreviousPose);
    fe->Update(10, SensorTime(1000), 0);
    EXPECT_EQ(FeatureExtractor::TRACKING_RESET, fe->GetTrackingState());
    EXPECT_EQ(10, fe->GetLastFrameId());
    EXPECT_TRUE(m_log.events.empty());
}

// Each case builds a new extractor, brings it to a state with prepare, applies act, then checks
// the mode and the events of both steps. No case ends with a calibration still running.
TEST_F(FeatureExtractorTest, ModesMoveAsTheControlsAsk) {
    typedef FeatureExtractor F;
    struct Case {
        const char* name;
        void (*prepare)(FeatureExtractorProbe&);
        void (*act)(FeatureExtractorProbe&);
        F::Mode mode;
        std::vector<int> events;
    };
    // Capture-less lambdas, so they convert to the plain function pointers in Case.
    const auto none = [](FeatureExtractorProbe&) {};
    const auto tracking = [](FeatureExtractorProbe& fe) { fe.StartTracking(); };
    const auto calibrating = [](FeatureExtractorProbe& fe) {
        fe.StartTracking();
        fe.CalibrationStarted();
    };
    // Only the calibrated flag is set, and tracking is never started. RequestCalibration then
    // raises CALIBRATION_ENDED at once and the mode stays stopped.
    const auto calibrated = [](FeatureExtractorProbe& fe) { fe.GetBodyParameters().calibrationInfo.calibrated = true; };
    const Case cases[] = {
        {"start tracking", none, tracking, F::MODE_TRACKING, {}},
        {"stop tracking", tracking, [](FeatureExtractorProbe& fe) { fe.StopTracking(); }, F::MODE_STOPPED, {}},
        {"stop while calibrating", calibrating, [](FeatureExtractorProbe& fe) { fe.StopTracking(); },
         F::MODE_STOPPED, {E::CALIBRATION_STARTED, E::CALIBRATION_ENDED}},
        {"request calibration", tracking, [](FeatureExtractorProbe& fe) { fe.RequestCalibration(); },
         F::MODE_CALIBRATING, {}},
        {"request when calibrated", calibrated, [](FeatureExtractorProbe& fe) { fe.RequestCalibration(); },
         F::MODE_STOPPED, {E::CALIBRATION_ENDED}},
        {"abort calibration", calibrating, [](FeatureExtractorProbe& fe) { fe.AbortCalibration(); },
         F::MODE_STOPPED, {E::CALIBRATION_STARTED, E::CALIBRATION_ENDED}},
        {"reset while calibrating", calibrating, [](FeatureExtractorProbe& fe) { fe.Reset(); }, F::MODE_STOPPED,
         {E::CALIBRATION_STARTED}},
        {"reset existing user", tracking, [](FeatureExtractorProbe& fe) { fe.ResetExistingUser(); }, F::MODE_STOPPED,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared per case, so the expected events also count those raised by prepare.
        m_log.events.clear();
        std::unique_ptr<FeatureExtractorProbe> fe = Make();
        c.prepare(*fe);
        c.act(*fe);
        EXPECT_EQ(c.mode, fe->GetMode());
        EXPECT_EQ(c.events, Types());
        EXPECT_FALSE(fe->IsCalibrating());
    }
}

// Two stops raise a single CALIBRATION_ENDED. It is unsuccessful, carries the status bits set
// before the stop and the user id 5 given to Make.
TEST_F(FeatureExtractorTest, StoppingACalibrationEndsItOnceWithTheStatusBits) {
    std::unique_ptr<FeatureExtractorProbe> fe = Make(5);
    fe->StartTracking();
    fe->Update(41, SensorTime(7000), 0);
    fe->CalibrationStarted();
    fe->GetBodyParameters().calibrationInfo.status = CalibrationInfo::kNoArms | CalibrationInfo::kNotInPose;
    m_log.events.clear();
    fe->StopTracking();
    fe->StopTracking();
    ASSERT_EQ(1u, m_log.events.size());
    const FeatureExtractorEvent& ended = m_log.events[0].user;
    EXPECT_EQ(E::CALIBRATION_ENDED, ended.eventType);
    EXPECT_FALSE(ended.calibrationSuccess);
    EXPECT_EQ(CalibrationInfo::kNoArms | CalibrationInfo::kNotInPose, ended.calibrationStatus);
    EXPECT_EQ(5, ended.userId);
}

// The outer header of every event stays zero (frame 0, time 0), while its user part carries the
// frame and time of the last Update, 123 and 456789, whether the event came from the calibration
// calls or from CreateEvent.
TEST_F(FeatureExtractorTest, EveryEventCarriesTheSkeletonHeader) {
    std::unique_ptr<FeatureExtractorProbe> fe = Make(7);
    fe->StartTracking();
    fe->Update(123, SensorTime(456789), 0);
    fe->GetBodyParameters().calibrationInfo.status = CalibrationInfo::kNoHead;
    fe->CalibrationStarted();
    fe->SendCalibrationStatusEvent();
    fe->StopTracking();
    fe->GetBodyParameters().calibrationInfo.calibrated = true;
    // Requesting a calibration when already calibrated raises the fourth event, a successful
    // CALIBRATION_ENDED.
    fe->RequestCalibration();
    ASSERT_EQ((std::vector<int>{E::CALIBRATION_STARTED, E::CALIBRATION_STATUS, E::CALIBRATION_ENDED,
                                E::CALIBRATION_ENDED}),
              Types());
    for (size_t i = 0; i < m_log.events.size(); ++i) {
        SCOPED_TRACE(i);
        const NAEvent& event = m_log.events[i];
        EXPECT_EQ(NAEvent::USER, event.kind);
        EXPECT_EQ(0u, event.frameId);
        EXPECT_EQ(SensorTime(0), event.timestamp);
        EXPECT_EQ(7, event.user.userId);
        EXPECT_EQ(123u, event.user.frameId);
        EXPECT_EQ(SensorTime(456789), event.user.timestamp);
        EXPECT_EQ(0, event.user.poseId);
        EXPECT_EQ(0, event.user.poseStatus);
    }
    // The status kNoHead was set before CalibrationStarted, yet the start event carries 0. The
    // status and end events carry kNoHead.
    EXPECT_EQ(0, m_log.events[0].user.calibrationStatus);
    EXPECT_EQ(CalibrationInfo::kNoHead, m_log.events[1].user.calibrationStatus);
    EXPECT_EQ(CalibrationInfo::kNoHead, m_log.events[2].user.calibrationStatus);
    EXPECT_FALSE(m_log.events[2].user.calibrationSuccess);
    EXPECT_TRUE(m_log.events[3].user.calibrationSuccess);
    // The same header as the raisers fill.
    const NAEvent made = fe->CreateEvent(E::POSE_LOST);
    EXPECT_EQ(NAEvent::USER, made.kind);
    EXPECT_EQ(E::POSE_LOST, made.user.eventType);
    EXPECT_EQ(123u, made.user.frameId);
}

// Each Update during a running calibration raises one CALIBRATION_STATUS. Frames 3 (torso model
// pending) and 4 (calibrated) raise none, so the count stays at 2.
TEST_F(FeatureExtractorTest, AStatusEventEndsEveryUpdateOfARunningCalibration) {
    std::unique_ptr<FeatureExtractorProbe> fe = Make();
    fe->StartTracking();
    fe->CalibrationStarted();
    m_log.events.clear();
    fe->Update(1, SensorTime(1), 0);
    fe->Update(2, SensorTime(2), 0);
    EXPECT_EQ((std::vector<int>{E::CALIBRATION_STATUS, E::CALIBRATION_STATUS}), Types());
    // None once calibrated, nor while a torso model is pending.
    fe->m_torsoModelPending = true;
    fe->Update(3, SensorTime(3), 0);
    fe->m_torsoModelPending = false;
    fe->GetBodyParameters().calibrationInfo.calibrated = true;
    fe->Update(4, SensorTime(4), 0);
    EXPECT_EQ(2u, m_log.events.size());
}

// In these eight cases the result is true exactly when the mode is not stopped, the body is final
// or computePoseBeforeCalibration is set, and the two LBS switches are not both on.
TEST_F(FeatureExtractorTest, FeaturesAreComputedOnlyWhenTheBodyIsKnownAndTheModelBasedStagesRun) {
    typedef FeatureExtractor F;
    struct Case {
        F::Mode mode;
        bool final;
        bool beforeCalibration;
        bool everyFrame;
        bool preferOutput;
        bool expected;
    };
    const Case cases[] = {
        {F::MODE_STOPPED, true, true, false, false, false},  {F::MODE_TRACKING, false, false, false, false, false},
        {F::MODE_TRACKING, true, false, false, false, true},  {F::MODE_TRACKING, false, true, false, false, true},
        {F::MODE_CALIBRATING, true, false, false, false, true}, {F::MODE_TRACKING, true, false, true, false, true},
        {F::MODE_TRACKING, true, false, false, true, true},   {F::MODE_TRACKING, true, false, true, true, false},
    };
    for (const Case& c : cases) {
        // The trace prints the five inputs run together, so a failing case can be read off as, for
        // example, 11000.
        SCOPED_TRACE(testing::Message() << c.mode << c.final << c.beforeCalibration << c.everyFrame << c.preferOutput);
        std::unique_ptr<FeatureExtractorProbe> fe = Make();
        fe->SetMode(c.mode);
        fe->m_bodyParametersFinal = c.final;
        FeatureExtractor::computePoseBeforeCalibration = c.beforeCalibration;
        FeatureExtractor::m_runLBSEveryFrame = c.everyFrame;
        FeatureExtractor::m_preferLBSOutput = c.preferOutput;
        EXPECT_EQ(c.expected, fe->NeedToComputeFeatures());
    }
}

// Starting detection of the same pose again keeps the report flag; only a stop followed by a start
// clears it. A stop for another pose value leaves PSI detection running, and that pose is not
// detected.
TEST_F(FeatureExtractorTest, PoseDetectionStartedAgainKeepsItsReport) {
    std::unique_ptr<FeatureExtractorProbe> fe = Make();
    fe->StartPoseDetection(FeatureExtractor::POSE_PSI);
    EXPECT_TRUE(fe->IsDetectingPose(FeatureExtractor::POSE_PSI));
    fe->m_poseReported = true;
    fe->StartPoseDetection(FeatureExtractor::POSE_PSI);
    EXPECT_TRUE(fe->IsPoseReported());
    // Another pose is ignored, both ways.
    fe->StopPoseDetection(static_cast<FeatureExtractor::DetectablePose>(1));
    EXPECT_TRUE(fe->IsDetectingPose(FeatureExtractor::POSE_PSI));
    EXPECT_FALSE(fe->IsDetectingPose(static_cast<FeatureExtractor::DetectablePose>(1)));
    fe->StopPoseDetection(FeatureExtractor::POSE_PSI);
    fe->StartPoseDetection(FeatureExtractor::POSE_PSI);
    EXPECT_FALSE(fe->IsPoseReported());
    // Reset stops it.
    fe->Reset();
    EXPECT_FALSE(fe->IsDetectingPose(FeatureExtractor::POSE_PSI));
}

// Leaving tracking for stopped is a tracking reset. Unlike the stopped-to-stopped call at the
// start of this document, it clears the smoothed validity flags, the validator's history, the
// window's frame and counts, the candidates and the best pose. It also clears the previous-pose
// flag and sets facing back to FACING.
TEST_F(FeatureExtractorTest, ATrackingResetClearsTheSmootherTheValidatorAndTheWindow) {
    std::unique_ptr<FeatureExtractorProbe> fe = Make();
    fe->StartTracking();
    // A reference, so the checks after the reset read the smoother's own pose.
    Pose& kept = fe->m_poseSmoother.smoothed.pose;
    kept.torsoValid = kept.headValid = true;
    kept.armValid[L] = kept.armValid[R] = kept.legValid[L] = kept.legValid[R] = true;
    Validator::ValidatorScores scores;
    fe->m_validator.PushRecord(fe->m_poseSmoother.smoothed, scores);
    fe->m_windowedPoseOptimizer.AdvanceFrame();
    fe->m_windowedPoseOptimizer.AddPose(Pose(), 1.0f);
    fe->m_candidates.poses.Push();
    // The best pose points into the candidate pool, and the reset must clear it along with the
    // pool.
    fe->m_bestPose = &fe->m_candidates.poses[0];
    fe->m_havePreviousPose = true;
    fe->m_poseTrackerState.facingDirection = PoseTrackerState::FACING_AWAY;
    ASSERT_EQ(1, fe->m_validator.HistorySize());
    ASSERT_NE(0, fe->m_windowedPoseOptimizer.CurrentFrame());

    fe->SetMode(FeatureExtractor::MODE_STOPPED);
    EXPECT_FALSE(kept.torsoValid || kept.headValid || kept.armValid[L] || kept.armValid[R] || kept.legValid[L] ||
                 kept.legValid[R]);
    EXPECT_EQ(0, fe->m_validator.HistorySize());
    EXPECT_EQ(0, fe->m_windowedPoseOptimizer.CurrentFrame());
    for (const WindowedPoseOptimizer::FrameData& frame : fe->m_windowedPoseOptimizer.Frames()) {
        EXPECT_EQ(0, frame.count);
    }
    EXPECT_EQ(0, fe->m_candidates.poses.Size());
    EXPECT_EQ(nullptr, fe->m_bestPose);
    EXPECT_FALSE(fe->m_havePreviousPose);
    EXPECT_EQ(PoseTrackerState::FACING, fe->m_poseTrackerState.facingDirection);
    EXPECT_EQ(FeatureExtractor::TRACKING_RESET, fe->GetTrackingState());
}

// StopTracking drops the smoothed head but keeps the calibration. CalibrateUser then clears it,
// requests a new calibration, makes the body non-final and sets the calibration frame to -1.
TEST_F(FeatureExtractorTest, StopTrackingForgetsTheSmoothedPartsAndKeepsTheCalibration) {
    std::unique_ptr<FeatureExtractorProbe> fe = Make();
    fe->GetBodyParameters().calibrationInfo.calibrated = true;
    fe->m_poseSmoother.smoothed.pose.headValid = true;
    fe->StopTracking();
    EXPECT_FALSE(fe->m_poseSmoother.smoothed.pose.headValid);
    fe->StartTracking();
    EXPECT_TRUE(fe->IsCalibrated());
    fe->CalibrateUser();
    EXPECT_FALSE(fe->IsCalibrated());
    EXPECT_TRUE(fe->m_calibrationRequested);
    EXPECT_FALSE(fe->m_bodyParametersFinal);
    EXPECT_EQ(-1, fe->GetBodyParameters().calibrationInfo.calibrationFrame);
}

// ---- Snapshot ----

std::string ExtractorSnapshot(FeatureExtractor& fe) {
    // The same ReadOrWriteState serves both directions; given a writer it appends the state to the
    // string stream. The write's success is checked here.
    std::ostringstream out;
    OStreamWrapper writer(out);
    EXPECT_TRUE(fe.ReadOrWriteState(writer));
    return out.str();
}

// Returns ReadOrWriteState's result so tests can assert on a refused read.
bool RestoreExtractor(FeatureExtractor& fe, const std::string& bytes) {
    std::istringstream in(bytes);
    IStreamWrapper reader(in);
    return fe.ReadOrWriteState(reader);
}

// A tracking extractor with two candidates and no best pose is saved, then read into one whose
// pose-detection and calibration flags are set. The read replaces mode, tracking state, frame,
// time and candidates, clears those flags and marks the body final.
TEST_F(FeatureExtractorTest, ASnapshotWithoutABestPoseReadsBackWithNoneAndTheBodyFinal) {
    std::unique_ptr<FeatureExtractorProbe> saved = Make();
    saved->StartTracking();
    saved->Update(88, SensorTime(99000), 0);
    saved->m_candidates.poses.Push().score = 2.5f;
    saved->m_candidates.poses.Push().score = 3.5f;
    const std::string bytes = ExtractorSnapshot(*saved);

    std::unique_ptr<FeatureExtractorProbe> restored = Make();
    restored->StartPoseDetection(FeatureExtractor::POSE_PSI);
    restored->m_poseReported = true;
    restored->m_calibrationRequested = true;
    restored->m_calibrationCounter = 4;
    restored->m_torsoModelPending = true;
    ASSERT_TRUE(RestoreExtractor(*restored, bytes));
    EXPECT_EQ(nullptr, restored->m_bestPose);
    EXPECT_TRUE(restored->m_bodyParametersFinal);
    EXPECT_EQ(FeatureExtractor::MODE_TRACKING, restored->GetMode());
    EXPECT_EQ(FeatureExtractor::TRACKING_NO_POSE, restored->GetTrackingState());
    EXPECT_EQ(88, restored->GetLastFrameId());
    EXPECT_EQ(SensorTime(99000), restored->GetLastTimestamp());
    ASSERT_EQ(2, restored->m_candidates.poses.Size());
    EXPECT_EQ(3.5f, restored->m_candidates.poses[1].score);
    EXPECT_FALSE(restored->IsDetectingPose(FeatureExtractor::POSE_PSI));
    EXPECT_FALSE(restored->IsPoseReported());
    EXPECT_FALSE(restored->m_calibrationRequested);
    EXPECT_EQ(0, restored->m_calibrationCounter);
    EXPECT_FALSE(restored->m_torsoModelPending);
    EXPECT_FALSE(restored->IsCalibrating());
    // Written again, the same bytes.
    EXPECT_EQ(bytes, ExtractorSnapshot(*restored));

    // A best pose among the candidates comes back as that candidate.
    saved->m_bestPose = &saved->m_candidates.poses[1];
    ASSERT_TRUE(RestoreExtractor(*restored, ExtractorSnapshot(*saved)));
    ASSERT_NE(nullptr, restored->m_bestPose);
    EXPECT_EQ(&restored->m_candidates.poses[1], restored->m_bestPose);
}

// The index of the best pose is the only difference between a snapshot
// with one and a snapshot without.
size_t BestPoseIndexOffset(FeatureExtractorProbe& fe) {
    // Returns the first byte at which the two snapshots differ, which the next test treats as the
    // start of the four-byte index. It leaves m_bestPose null.
    fe.m_bestPose = &fe.m_candidates.poses[0];
    const std::string with = ExtractorSnapshot(fe);
    fe.m_bestPose = nullptr;
    const std::string without = ExtractorSnapshot(fe);
    size_t i = 0;
    while (i < with.size() && with[i] == without[i]) {
        ++i;
    }
    return i;
}

// Each damaged snapshot is refused and leaves the extractor as it was: stopped, reset, no
// candidates, no best pose, last frame 3. It must still start, run a frame and save.
TEST_F(FeatureExtractorTest, ASnapshotCutShortOrOutOfRangeIsRefusedAndLeavesTheExtractorSound) {
    std::unique_ptr<FeatureExtractorProbe> saved = Make();
    saved->StartTracking();
    saved->Update(5, SensorTime(500), 0);
    saved->m_candidates.poses.Push();
    const size_t bestOffset = BestPoseIndexOffset(*saved);
    const std::string bytes = ExtractorSnapshot(*saved);
    // Keeps the four-byte replace below and the cut at bestOffset - 3 inside the snapshot.
    ASSERT_LT(bestOffset + 4, bytes.size());

    std::string modeOutOfRange = bytes;
    // Byte 4 holds the mode and byte 0 the tracking state in the layout this test writes; 7 and -1
    // fall outside the ranges the read accepts.
    modeOutOfRange[4] = 7;
    std::string trackingOutOfRange = bytes;
    trackingOutOfRange[0] = static_cast<char>(-1);
    std::string bestBeyondTheCandidates = bytes;
    const int32_t one = 1;
    // With one candidate, index 1 is one past the end. The int32 is copied in host byte order.
    bestBeyondTheCandidates.replace(bestOffset, 4, reinterpret_cast<const char*>(&one), 4);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut in the header", bytes.substr(0, 6)},
        {"cut in the candidates", bytes.substr(0, bestOffset - 3)},
        {"cut before the last frame", bytes.substr(0, bytes.size() - 10)},
        {"cut by one byte", bytes.substr(0, bytes.size() - 1)},
        {"mode 7", modeOutOfRange},
        {"tracking state -1", trackingOutOfRange},
        {"best pose beyond the candidates", bestBeyondTheCandidates},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FeatureExtractorProbe> restored = Make();
        // Sets the last frame to 3, so a refused read can be seen to keep it.
        restored->Update(3, SensorTime(300), 0);
        EXPECT_FALSE(RestoreExtractor(*restored, c.bytes));
        EXPECT_EQ(FeatureExtractor::MODE_STOPPED, restored->GetMode());
        EXPECT_EQ(FeatureExtractor::TRACKING_RESET, restored->GetTrackingState());
        EXPECT_EQ(nullptr, restored->m_bestPose);
        EXPECT_EQ(0, restored->m_candidates.poses.Size());
        EXPECT_EQ(3, restored->GetLastFrameId());
        // It goes on: starts, runs a frame and saves.
        restored->StartTracking();
        restored->Update(4, SensorTime(400), 0);
        EXPECT_EQ(FeatureExtractor::TRACKING_NO_POSE, restored->GetTrackingState());
        // Saving after a refused read must succeed; the EXPECT in ExtractorSnapshot checks it.
        ExtractorSnapshot(*restored);
    }
    // The whole snapshot is taken.
    std::unique_ptr<FeatureExtractorProbe> restored = Make();
    // The intact snapshot is accepted, so each refusal above comes from its damage alone.
    EXPECT_TRUE(RestoreExtractor(*restored, bytes));
}

// ---- The frame's steps ----

std::vector<std::string> StepNames(std::initializer_list<const char*> names) {
    // Turns literals into strings so the list compares directly with fe->steps.
    return std::vector<std::string>(names.begin(), names.end());
}

// Each case sets up mode, body, calibration, torso model and the LBS switches, runs one frame on
// painted levels and compares the recorded step names.
TEST_F(FeatureExtractorTest, TheFrameRunsItsStepsInOrderInEveryMode) {
    typedef FeatureExtractor F;
    StageLevels painted;
    painted.Into(m_containers);
    // The two steps that close a frame.
    const std::vector<std::string> post = StepNames({"PosePostProcessing", "ConfidencePostProcessing"});
    const std::vector<std::string> features = StepNames({"RunCalibrationStage1", "RunPoseIndependentComputations",
                                                     "RunPoseDependentComputations", "RunDetectors",
                                                     "CalibrationStage2", "PosePostProcessing",
                                                     "ConfidencePostProcessing"});
    const std::vector<std::string> tracking =
        StepNames({"RunCalibrationStage1", "RunPoseIndependentComputations", "RunPoseDependentComputations",
               "RunDetectors", "CalibrationStage2", "ComputeBestFitTorso", "UpdateLimbStateUsingTrackedTorso",
               "GetTorsoCandidates", "BuildPartialPoses", "BuildPoseCandidates", "SelectBestPose",
               "PosePostProcessing", "ConfidencePostProcessing"});
    // Calibration stage one, then post: the steps of a frame that computes no features.
    std::vector<std::string> stageOne = post;
    stageOne.insert(stageOne.begin(), "RunCalibrationStage1");
    struct Case {
        const char* name;
        F::Mode mode;
        bool final;
        bool calibrated;
        bool torsoModel;
        bool lbsPass;
        bool lbsOnly;
        bool poseDetection;
        std::vector<std::string> steps;
    };
    // In the LBS pass, stage two from the input pose runs between the pose-independent and
    // pose-dependent computations. The validator follows LBS post-processing, and no torso or
    // candidate steps run.
    std::vector<std::string> lbsPass = StepNames({"RunCalibrationStage1", "RunPoseIndependentComputations",
                                              "CalibrationStage2FromInputPose", "RunPoseDependentComputations",
                                              "RunDetectors", "PosePostProcessingLBS", "RunPoseValidator",
                                              "ConfidencePostProcessing"});
    // Pose detection runs last, after post-processing.
    std::vector<std::string> detecting = stageOne;
    detecting.push_back("RunPoseDetection");
    // Without a final body, or with both LBS switches on, only stage one and post run. Without
    // calibration or a torso model the features run but tracking does not. Only calibrated
    // tracking with a torso model adds the torso and candidate steps.
    const Case cases[] = {
        {"stopped", F::MODE_STOPPED, true, true, true, false, false, false, stageOne},
        {"stopped, detecting the pose", F::MODE_STOPPED, true, true, true, false, false, true, detecting},
        {"tracking, body not final", F::MODE_TRACKING, false, false, false, false, false, false, stageOne},
        {"tracking, not calibrated", F::MODE_TRACKING, true, false, true, false, false, false, features},
        {"tracking, no torso model", F::MODE_TRACKING, true, true, false, false, false, false, features},
        {"tracking, calibrated", F::MODE_TRACKING, true, true, true, false, false, false, tracking},
        {"calibrating", F::MODE_CALIBRATING, true, true, true, false, false, false, features},
        {"estimator pass", F::MODE_TRACKING, true, false, false, true, false, false, lbsPass},
        {"estimator output alone", F::MODE_TRACKING, true, true, true, false, true, false, stageOne},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FeatureExtractorProbe> fe = Make();
        fe->SetMode(c.mode);
        fe->m_bodyParametersFinal = c.final;
        fe->GetBodyParameters().calibrationInfo.calibrated = c.calibrated;
        fe->GetBodyParameters().torsoModel.valid = c.torsoModel;
        fe->m_lbsPass = c.lbsPass;
        // Both switches take the same value, so a true lbsOnly is the pair that stops features
        // from being computed.
        FeatureExtractor::m_runLBSEveryFrame = c.lbsOnly;
        FeatureExtractor::m_preferLBSOutput = c.lbsOnly;
        if (c.poseDetection) {
            fe->StartPoseDetection(F::POSE_PSI);
        }
        fe->Update(20, SensorTime(2000), 0);
        EXPECT_EQ(c.steps, fe->steps);
    }
}

// With no containers set up, not even calibration stage one runs and no pose is found. With the
// QVGA level removed, stage one runs but none of the feature steps do.
TEST_F(FeatureExtractorTest, WithoutDepthMapsNoStepThatReadsDepthRuns) {
    // A driver without a stream: containers never set up.
    std::unique_ptr<FeatureExtractorProbe> fe = Make();
    fe->StartTracking();
    fe->m_bodyParametersFinal = true;
    fe->GetBodyParameters().calibrationInfo.calibrated = true;
    fe->GetBodyParameters().torsoModel.valid = true;
    fe->Update(1, SensorTime(10), 0);
    EXPECT_EQ(StepNames({"PosePostProcessing", "ConfidencePostProcessing"}), fe->steps);
    EXPECT_EQ(FeatureExtractor::TRACKING_NO_POSE, fe->GetTrackingState());
    // Nor with a level missing that the features read (the body-part
    // detector's QVGA).
    StageLevels painted;
    painted.Into(m_containers);
    // A default container in place of the QVGA level.
    m_containers[QVGA] = DepthMapContainer();
    // Steps accumulate across updates, so the first frame's names are cleared before the second.
    fe->steps.clear();
    fe->Update(2, SensorTime(20), 0);
    EXPECT_EQ(StepNames({"RunCalibrationStage1", "PosePostProcessing", "ConfidencePostProcessing"}), fe->steps);
}

// The unprobed extractor runs its real steps for three frames, 33000 apart, on the painted levels.
// It ends with no pose, and each output skeleton reports zero confidence.
TEST_F(FeatureExtractorTest, TheRealStepsRunOnPaintedLevelsWithoutHarm) {
    StageLevels painted;
    painted.Into(m_containers);
    FeatureExtractor fe(nullptr, m_containers, nullptr, m_shared, 1, nullptr, "data", "");
    fe.ReadParameters("", false);
    FeatureExtractor::computePoseBeforeCalibration = true;
    fe.GetBodyParameters().calibrationInfo.calibrated = true;
    fe.GetBodyParameters().torsoModel.valid = true;
    fe.StartTracking();
    for (int frame = 1; frame <= 3; ++frame) {
        fe.Update(frame, SensorTime(frame * 33000), 0);
    }
    EXPECT_EQ(FeatureExtractor::TRACKING_NO_POSE, fe.GetTrackingState());
    // No pose: every output skeleton claims nothing.
    for (const SkeletonInterface* skeleton : {fe.GetOutputPose(), fe.GetSmoothedPose(), fe.GetFixedSkeleton()}) {
        ASSERT_NE(nullptr, skeleton);
        // Preset to -1, so the check proves the getter wrote 0.
        float confidence = -1;
        skeleton->GetTorsoCenter(confidence);
        EXPECT_EQ(0.0f, confidence);
        skeleton->GetHandPosition(L, confidence);
        EXPECT_EQ(0.0f, confidence);
    }
    EXPECT_EQ(3, fe.GetLastFrameId());
}

}  // namespace
