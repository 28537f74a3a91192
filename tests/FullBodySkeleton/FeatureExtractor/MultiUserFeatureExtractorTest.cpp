// The multi-user skeleton driver's per-user pipelines, their events and
// the process-wide smoothing settings, and the pipelines' modes.

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/Globals.h"
#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "NACommon/NAEventListener.h"
#include "TempDir.h"

namespace {

// Ordered (user id, event type) pairs, so a test compares the whole sequence of events, order
// included.
typedef std::vector<std::pair<int, int>> Events;

// (user id, event type) of every user and skeleton event.
class EventLog : public NAEventListener {
public:
    // ASSERT_EQ inside a void function only returns from ProcessEvent and marks the test failed,
    // so an event of another kind is never recorded.
    void ProcessEvent(const NAEvent& event) override {
        ASSERT_EQ(NAEvent::USER, event.kind);
        m_events.emplace_back(event.user.userId, event.user.eventType);
    }
    Events m_events;
};

class MultiUserFeatureExtractorTest : public ::testing::Test {
protected:
    // The listener is registered before any test body runs, so the first CreateFeatureExtractor
    // call is already logged.
    void SetUp() override { m_driver.GetSharedData().AddEventListener(&m_log); }
    // Unregistering here matters because m_log is declared after m_driver and is destroyed first.
    void TearDown() override {
        m_driver.GetSharedData().RemoveEventListener(&m_log);
        // Puts the process-wide statics back to true and 0.5, since the smoothing test changes
        // them and later tests in the process would otherwise see those changes.
        FeatureExtractor::usePoseSmoother = true;
        FeatureExtractor::smoothingFactor = 0.5f;
    }

    MultiUserFeatureExtractor m_driver;
    EventLog m_log;
};

TEST_F(MultiUserFeatureExtractorTest, PipelinesAreCreatedAndDeletedWithTheirEvents) {
    typedef FeatureExtractorEvent E;
    FeatureExtractor* three = m_driver.CreateFeatureExtractor(3);
    ASSERT_NE(nullptr, three);
    EXPECT_EQ(three, m_driver.GetFeatureExtractor(3));
    EXPECT_EQ(3, three->GetUserId());
    m_driver.CreateFeatureExtractor(1);
    // Creating an existing id replaces it.
    m_driver.CreateFeatureExtractor(3);
    EXPECT_EQ(2, m_driver.GetActiveFeatureExtractorsNum());
    EXPECT_TRUE(m_driver.DeleteFeatureExtractor(1));
    EXPECT_FALSE(m_driver.DeleteFeatureExtractor(1));
    EXPECT_EQ(nullptr, m_driver.GetFeatureExtractor(1));
    m_driver.CreateFeatureExtractor(2);
    // Reset removes users 2 and 3, and the expected log shows one USER_REMOVED each, 2 before 3.
    m_driver.Reset();
    EXPECT_EQ(0, m_driver.GetActiveFeatureExtractorsNum());
    EXPECT_EQ((Events{{3, E::USER_CREATED},
                      {1, E::USER_CREATED},
                      {3, E::USER_REMOVED},
                      {3, E::USER_CREATED},
                      {1, E::USER_REMOVED},
                      {2, E::USER_CREATED},
                      {2, E::USER_REMOVED},
                      {3, E::USER_REMOVED}}),
              m_log.m_events);
}

TEST_F(MultiUserFeatureExtractorTest, TheSmoothingFactorIsClampedToZeroToOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Pairs of input and stored value: 2 clamps to 1, -1 to 0 and NaN to 0, while values inside
    // the range are kept unchanged.
    const std::pair<float, float> cases[] = {{0.3f, 0.3f}, {2, 1}, {-1, 0}, {nan, 0}, {0.75f, 0.75f}};
    for (const auto& c : cases) {
        m_driver.SetSmoothingFactor(c.first);
        EXPECT_EQ(c.second, m_driver.GetSmoothingFactor());
        // The setter writes through to the FeatureExtractor static, so one driver's setting
        // reaches every pipeline in the process.
        EXPECT_EQ(c.second, FeatureExtractor::smoothingFactor);
    }
    m_driver.SetSmoothingEnabled(false);
    EXPECT_FALSE(m_driver.GetSmoothingEnabled());
    EXPECT_FALSE(FeatureExtractor::usePoseSmoother);
}

// Without the pose model a pipeline keeps its mode and controls but never
// calibrates: it never counts as calibrating or calibrated.
TEST_F(MultiUserFeatureExtractorTest, APipelineKeepsItsModeAndPoseDetection) {
    FeatureExtractor* fe = m_driver.CreateFeatureExtractor(4);
    EXPECT_EQ(FeatureExtractor::MODE_STOPPED, fe->GetMode());
    EXPECT_FALSE(fe->IsLBSEnabled());
    EXPECT_FALSE(m_driver.IsLBSEnabled());
    EXPECT_TRUE(fe->StartTracking());
    EXPECT_EQ(FeatureExtractor::MODE_TRACKING, fe->GetMode());
    EXPECT_TRUE(fe->StopTracking());
    EXPECT_EQ(FeatureExtractor::MODE_STOPPED, fe->GetMode());
    EXPECT_FALSE(fe->IsCalibrating());
    EXPECT_FALSE(fe->IsCalibrated());
    // After StartPoseDetection with pose value 1, the pipeline does not report detecting it; only
    // POSE_PSI is shown to switch on and off.
    fe->StartPoseDetection(static_cast<FeatureExtractor::DetectablePose>(1));
    EXPECT_FALSE(fe->IsDetectingPose(static_cast<FeatureExtractor::DetectablePose>(1)));
    fe->StartPoseDetection(FeatureExtractor::POSE_PSI);
    EXPECT_TRUE(fe->IsDetectingPose(FeatureExtractor::POSE_PSI));
    fe->StopPoseDetection(FeatureExtractor::POSE_PSI);
    EXPECT_FALSE(fe->IsDetectingPose(FeatureExtractor::POSE_PSI));
    // Its place in the frame starts empty.
    EXPECT_EQ(0.0f, fe->GetUserInfo().com.x);
    // The empty bounds start inverted, with min at INT_MAX and max at INT_MIN, so the first
    // included pixel sets both ends through min and max.
    EXPECT_EQ(INT_MAX, fe->GetUserInfo().boundsPix[QVGA].min.x);
    EXPECT_EQ(INT_MIN, fe->GetUserInfo().boundsPix[QVGA].max.y);
    // Its output skeleton exists and claims nothing.
    ASSERT_NE(nullptr, fe->GetFixedSkeleton());
    // The confidence starts at -1 so that the check proves GetHeadPosition wrote 0.
    float confidence = -1;
    fe->GetFixedSkeleton()->GetHeadPosition(confidence);
    EXPECT_EQ(0.0f, confidence);
}

// One tracker reads its configuration while another thread reads the
// process-wide switches, as a frame of a second tracker does (a race that
// ThreadSanitizer reports on plain switches); each ends as read.
TEST(DriverSwitchesTest, ATrackerReadsItsSettingsWhileAnotherUsesTheSwitches) {
    vela_test::TempDir dir;
    const std::string path = dir.File("FeatureExtraction.ini");
    vela_test::WriteWholeFile(path, "[FeatureExtractor]\nSSE=0\nAsyncCalibrationEnabled=0\n");
    MultiUserFeatureExtractor driver;
    testing::internal::CaptureStdout();
    // 200 INI reads on one thread overlap the main thread's 100000 reads of the same switches.
    std::thread reader([&driver, &path] {
        for (int i = 0; i < 200; ++i) {
            driver.ReadParameters(path, false);
        }
    });
    int off = 0;
    for (int i = 0; i < 100000; ++i) {
        // The count depends on timing, so only its sign is checked; the loop exists to make the
        // concurrent reads.
        off += !MultiUserFeatureExtractor::m_bSSE + !g_asyncCalibrationEnabled;
    }
    reader.join();
    // The captured output is thrown away; capturing only keeps the reader's printing out of the
    // test log.
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(MultiUserFeatureExtractor::m_bSSE);
    EXPECT_FALSE(g_asyncCalibrationEnabled);
    EXPECT_GE(off, 0);
    // The INI turned both switches off, so they are set back to true for later tests.
    MultiUserFeatureExtractor::m_bSSE = true;
    g_asyncCalibrationEnabled = true;
}

TEST(SideTest, Names) {
    EXPECT_EQ("L", ToString(L));
    EXPECT_EQ("R", ToString(R));
    EXPECT_EQ("X", ToString(X));
    // The out-of-range values 3 and -1 both map to "INVALID_ENUM".
    EXPECT_EQ("INVALID_ENUM", ToString(static_cast<Side>(3)));
    EXPECT_EQ("INVALID_ENUM", ToString(static_cast<Side>(-1)));
}

}  // namespace
