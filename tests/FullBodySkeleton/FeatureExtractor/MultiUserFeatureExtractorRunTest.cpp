// The multi-user driver's frame as a whole: what it shares is ready before
// the first user runs (the edge distances at the hand filter's level, the
// label statistics, the learned estimator's frame), the users run in id
// order, the user events carry the last frame; the learned estimator as
// section "LBS" asks for it; the multi-user state stream.

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "LearnedSkeleton/LBSEngine.h"
#include "NACommon/NAEventListener.h"
#include "SceneAnalyzer/SceneAnalyzer.h"
#include "../../OSLayer/XnLogTestWriter.h"
#include "SkeletonDriverFixture.h"

namespace {

using skeleton_test::Flat;

// Every user event: id, type, frame id, time stamp.
struct UserEvents : NAEventListener {
    void ProcessEvent(const NAEvent& event) override {
        events.emplace_back(event.user.userId, event.user.eventType, static_cast<int>(event.user.frameId),
                            static_cast<int64_t>(event.user.timestamp));
    }
    std::vector<std::tuple<int, int, int, int64_t>> events;
};

// The errors logged while it lives, one a line.
class ErrorLog {
public:
    ErrorLog() {
        m_writer.Register();
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_ERROR);
    }
    ~ErrorLog() {
        m_writer.Unregister();
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
    }
    std::string Text() const {
        std::string text;
        for (const vela_test::CapturedEntry& entry : m_writer.m_entries) {
            if (entry.nSeverity == XN_LOG_ERROR) {
                text += entry.strMessage + "\n";
            }
        }
        return text;
    }

private:
    vela_test::CapturingLogWriter m_writer;
};

std::vector<int> Values(const Array2D<int>& map) { return std::vector<int>(map.Data(), map.Data() + map.Size()); }

// Depth stepping at column 160 of the stream, so that the users' runs meet
// depth edges of their own.
std::vector<uint16_t> Steps() {
    std::vector<uint16_t> depth(320 * 240);
    for (size_t i = 0; i < depth.size(); ++i) {
        depth[i] = static_cast<uint16_t>(i % 320 < 160 ? 2000 : 2300);
    }
    return depth;
}

class DriverRunTest : public skeleton_test::SkeletonDriverFixture {
protected:
    void TearDown() override {
        SkeletonDriverFixture::TearDown();
        FeatureExtractor::handFilterRes = QQVGA;
    }

    const FeatureExtractorSharedData& Shared() { return m_driver.GetSharedData(); }
};

const char* const kLearned = "[LBS]\nDatabaseFilename=LBSDatabase.lbd\nParameterFilename=LBSParams\n";

// In two frames with the users painted elsewhere: the first user finds the
// edge distances already made for this frame's labels at the hand filter's
// level with the section's thresholds, and its own label statistics; the
// users run in ascending id with their index.
TEST_F(DriverRunTest, SharedMapsAreReadyBeforeTheUsersRunInIdOrder) {
    ASSERT_NO_FATAL_FAILURE(Open({Steps()}, 320, 240, QQVGA,
                                 "[FeatureExtractor]\nHandFilterRes=QQQVGA\n"
                                 "[DistanceFromEdges]\nDepthEdgeStartThreshold=37\nDepthEdgeEndThreshold=41\n"));
    EXPECT_EQ(37, Shared().m_distanceFromEdges.depthEdgeStartThreshold);
    EXPECT_EQ(41, Shared().m_distanceFromEdges.depthEdgeEndThreshold);
    TrackedUsers({5, 2});
    std::vector<std::tuple<int, int, int>> runs;
    m_driver.onRun = [&](FeatureExtractor& fe, int frameId, SensorTime, int index) {
        runs.emplace_back(fe.GetUserId(), index, frameId);
        if (index != 0) {
            return;
        }
        DistanceFromEdges expected;
        expected.depthEdgeStartThreshold = 37;
        expected.depthEdgeEndThreshold = 41;
        expected.Run(Containers()[QQQVGA]);
        const DistanceFromEdges& shared = Shared().m_distanceFromEdges;
        EXPECT_EQ(80, shared.LeftMap().Columns());
        EXPECT_EQ(60, shared.LeftMap().Rows());
        EXPECT_EQ(Values(expected.LeftMap()), Values(shared.LeftMap()));
        EXPECT_EQ(Values(expected.RightMap()), Values(shared.RightMap()));
        EXPECT_EQ(Values(expected.UpMap()), Values(shared.UpMap()));
        EXPECT_EQ(Values(expected.DownMap()), Values(shared.DownMap()));
        const UserLabelInfo& label = m_driver.GetUserLabelInfo(fe.GetUserId());
        EXPECT_GT(label.pixelCount, 0);
        EXPECT_EQ(label.com, fe.GetUserInfo().com);
    };
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        runs.clear();
        ClearLabels();
        Paint(20 + 50 * frame, 20, 100 + 50 * frame, 60, 2);
        Paint(40, 70, 110, 110, 5);
        Frame();
        const int id = m_session.Node().GetFrameID();
        EXPECT_EQ((std::vector<std::tuple<int, int, int>>{{2, 0, id}, {5, 1, id}}), runs);
    }
}

// Created and removed users carry the frame id and time stamp of the
// driver's last update, also when the user is replaced or deleted later.
TEST_F(DriverRunTest, UserEventsCarryTheLastUpdatesFrame) {
    ASSERT_NO_FATAL_FAILURE(Open({Flat(320, 240, 2000)}, 320, 240, QQVGA));
    UserEvents log;
    m_driver.GetSharedData().AddEventListener(&log);
    Frame();
    const int first = m_session.Node().GetFrameID();
    const int64_t firstTime = static_cast<int64_t>(m_session.Node().GetTimestamp());
    m_driver.CreateFeatureExtractor(3);
    Frame();
    Frame();
    const int third = m_session.Node().GetFrameID();
    const int64_t thirdTime = static_cast<int64_t>(m_session.Node().GetTimestamp());
    ASSERT_NE(first, third);
    EXPECT_EQ(third, m_driver.GetLastFrameId());
    m_driver.CreateFeatureExtractor(3);
    m_driver.DeleteFeatureExtractor(3);
    typedef FeatureExtractorEvent E;
    EXPECT_EQ((std::vector<std::tuple<int, int, int, int64_t>>{{3, E::USER_CREATED, first, firstTime},
                                                               {3, E::USER_REMOVED, third, thirdTime},
                                                               {3, E::USER_CREATED, third, thirdTime},
                                                               {3, E::USER_REMOVED, third, thirdTime}}),
              log.events);
    m_driver.GetSharedData().RemoveEventListener(&log);
}

// Ids outside 1 to 99 have no place in the masks and label statistics: no
// extractor, no event, an error.
TEST_F(DriverRunTest, IdsOutsideOneTo99AreRefused) {
    ASSERT_NO_FATAL_FAILURE(Open({Flat(320, 240, 2000)}, 320, 240, QQVGA));
    UserEvents log;
    m_driver.GetSharedData().AddEventListener(&log);
    for (int id : {100, 1000, 0, -1, INT_MAX}) {
        ErrorLog errors;
        EXPECT_EQ(nullptr, m_driver.CreateFeatureExtractor(id)) << id;
        EXPECT_NE(std::string::npos, errors.Text().find("user id " + std::to_string(id))) << errors.Text();
    }
    EXPECT_EQ(0, m_driver.GetActiveFeatureExtractorsNum());
    EXPECT_TRUE(log.events.empty());
    ASSERT_NE(nullptr, m_driver.CreateFeatureExtractor(99));
    TrackedUsers({1});
    Paint(10, 10, 20, 20, 99);
    Paint(30, 30, 40, 40, 1);
    Frame();
    EXPECT_EQ(121, m_driver.GetUserLabelInfo(99).pixelCount);
    m_driver.GetSharedData().RemoveEventListener(&log);
}

// With the learned estimator every user gets it, and it has the frame's id
// when the first user runs.
TEST_F(DriverRunTest, TheLearnedEstimatorHasTheFramesIdBeforeTheUsersRun) {
    CopyLearnedData();
    ASSERT_NO_FATAL_FAILURE(Open({Flat(320, 240, 2000)}, 320, 240, QQVGA, kLearned));
    EXPECT_TRUE(m_driver.InitializeLBS(m_session.Node()));
    ASSERT_NE(nullptr, m_driver.GetLBSEngine());
    TrackedUsers({1, 4});
    EXPECT_TRUE(m_driver.GetFeatureExtractor(1)->IsLBSEnabled());
    // Asked again, the driver keeps the estimator its users hold.
    const LBSEngine* engine = m_driver.GetLBSEngine();
    EXPECT_TRUE(m_driver.InitializeLBS(m_session.Node()));
    EXPECT_EQ(engine, m_driver.GetLBSEngine());
    int seen = 0;
    m_driver.onRun = [&](FeatureExtractor&, int frameId, SensorTime, int) {
        EXPECT_EQ(frameId, m_driver.GetLBSEngine()->frame_number);
        ++seen;
    };
    for (int frame = 0; frame < 3; ++frame) {
        Frame();
        EXPECT_EQ(m_session.Node().GetFrameID(), m_driver.GetLBSEngine()->frame_number);
    }
    EXPECT_EQ(6, seen);
}

// What InitializeLBS makes of section "LBS": no estimator when it is off or
// a name is missing (the tracker goes on); one with the section's values;
// false with the cause logged when the configuration asks for one that
// can't be had (the tracker then fails).
TEST_F(DriverRunTest, TheLearnedEstimatorIsMadeAsSectionLbsAsks) {
    CopyLearnedData();
    vela_test::WriteWholeFile(m_dir.File("garbage.lbd"), "not a learned-data file");
    ASSERT_NO_FATAL_FAILURE(Open({Flat(320, 240, 2000)}, 320, 240, QQVGA));
    struct Case {
        std::string ini;
        bool result;
        bool enabled;
        bool engine;
        std::string logged;  // part of the last message logged; empty: none
    };
    const std::string names = "DatabaseFilename=LBSDatabase.lbd\nParameterFilename=LBSParams\n";
    const Case cases[] = {
        {"", false, false, false, ""},
        {"[LBS]\nUseAutoCalibration=0\n" + names, false, false, false, ""},
        {"[LBS]\nParameterFilename=LBSParams\n", false, false, false, ""},
        {"[LBS]\nDatabaseFilename=LBSDatabase.lbd\n", false, false, false, ""},
        {"[LBS]\nDatabaseFilename=\nParameterFilename=LBSParams\n", false, false, false, ""},
        {"[LBS]\n" + names, true, true, true, ""},
        {"[LBS]\nResolution=QVGA\nLBSPatchN=50\nLBSSearchN=4\nLBSConfidenceThreshold=120\n" + names, true, true,
         true, ""},
        {"[LBS]\nResolution=VGA\n" + names, false, true, false, "\"Resolution\""},
        {"[LBS]\nResolution=QQQVGA\n" + names, false, true, false, "\"Resolution\""},
        {"[LBS]\nDatabaseFilename=missing.lbd\nParameterFilename=LBSParams\n", false, true, false,
         "\"" + m_dir.File("missing.lbd") + "\"; the learned data is made by the vela-learned-data command"},
        {"[LBS]\nDatabaseFilename=LBSDatabase.lbd\nParameterFilename=None\n", false, true, false,
         "\"" + m_dir.File("None2.lbd") + "\""},
        {"[LBS]\nDatabaseFilename=garbage.lbd\nParameterFilename=LBSParams\n", false, true, false,
         m_dir.File("garbage.lbd")},
        // A folder and a device are no data files (reading a device might
        // never end).
        {"[LBS]\nDatabaseFilename=.\nParameterFilename=LBSParams\n", false, true, false, m_dir.File(".")},
        {"[LBS]\nDatabaseFilename=../../../../../../../../dev/zero\nParameterFilename=LBSParams\n", false, true,
         false, "/dev/zero\""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        // Each text its own file: the INI reader keeps what it has read.
        const std::string path = m_dir.File("lbs" + std::to_string(n++) + ".ini");
        vela_test::WriteWholeFile(path, c.ini);
        MultiUserFeatureExtractor driver;
        ASSERT_TRUE(driver.Initialize(&m_session.Hub(), m_session.Node(), m_session.Depth(), QQVGA, nullptr, path,
                                      m_dir.Path()));
        ErrorLog errors;
        EXPECT_EQ(c.result, driver.InitializeLBS(m_session.Node()));
        EXPECT_EQ(c.enabled, driver.IsLBSEnabled());
        EXPECT_EQ(c.engine, driver.GetLBSEngine() != nullptr);
        if (c.logged.empty()) {
            EXPECT_EQ("", errors.Text());
        } else {
            EXPECT_NE(std::string::npos, errors.Text().find(c.logged)) << errors.Text();
        }
        // The extractors get the estimator only when it is ready.
        EXPECT_EQ(c.engine, driver.CreateFeatureExtractor(1)->IsLBSEnabled());
    }
    MultiUserFeatureExtractor driver;
    // The case with the section's values.
    const std::string path = m_dir.File("lbs6.ini");
    ASSERT_TRUE(driver.Initialize(&m_session.Hub(), m_session.Node(), m_session.Depth(), QQVGA, nullptr, path,
                                  m_dir.Path()));
    ASSERT_TRUE(driver.InitializeLBS(m_session.Node()));
    const LBSEngine& engine = *driver.GetLBSEngine();
    EXPECT_EQ(QVGA, engine.resolution);
    EXPECT_EQ(50, engine.patch_count);
    EXPECT_EQ(4, engine.search_checks);
    EXPECT_EQ(120, engine.confidence_threshold);
    EXPECT_EQ(m_dir.File("LBSParams1.lbd"), engine.parameter_path);
    EXPECT_EQ(m_dir.File("LBSDatabase.lbd"), engine.database_path);
}

// A 160x120 stream: the estimator is made, and InitializeLBS says false, so
// that the user tracker fails.
TEST_F(DriverRunTest, WithA160x120StreamTheEstimatorIsMadeButRefused) {
    CopyLearnedData();
    ASSERT_NO_FATAL_FAILURE(Open({Flat(160, 120, 2000)}, 160, 120, QQVGA, kLearned));
    EXPECT_FALSE(m_driver.InitializeLBS(m_session.Node()));
    EXPECT_TRUE(m_driver.IsLBSEnabled());
    ASSERT_NE(nullptr, m_driver.GetLBSEngine());
    EXPECT_EQ(QQVGA, m_driver.GetLBSEngine()->resolution);
}

// The driver's stream of its users' state, and the driver restored from it.
class DriverStateTest : public DriverRunTest {
protected:
    void SetUp() override { m_driver.GetSharedData().AddEventListener(&m_log); }
    void TearDown() override {
        m_driver.GetSharedData().RemoveEventListener(&m_log);
        DriverRunTest::TearDown();
    }
    // Two tracked users scripted as calibrated (2 and 4) and one not (6),
    // through two frames; the stream they make.
    std::string TwoCalibratedUsers() {
        TrackedUsers({2, 4, 6});
        Calibrated(m_driver, {2, 4});
        Paint(20, 20, 50, 100, 2);
        Paint(60, 20, 90, 100, 4);
        Paint(100, 20, 130, 100, 6);
        Frame();
        Frame();
        std::ostringstream out;
        m_driver.WriteState(out);
        return out.str();
    }
    static void Calibrated(MultiUserFeatureExtractor& driver, std::initializer_list<int> ids) {
        for (int id : ids) {
            driver.GetFeatureExtractor(id)->GetUserInfo().bodyParameters.calibrationInfo.calibrated = true;
        }
    }
    // What a refused stream must leave as it was: the extractors themselves
    // and everything the driver would write.
    struct Snapshot {
        std::vector<const FeatureExtractor*> extractors;
        std::string state;
        bool operator==(const Snapshot& other) const {
            return extractors == other.extractors && state == other.state;
        }
    };
    Snapshot Take() {
        std::ostringstream out;
        m_driver.WriteState(out);
        return {m_driver.GetAllFeatureExtractors(), out.str()};
    }
    std::vector<int> Ids(const MultiUserFeatureExtractor& driver) const {
        std::vector<int> ids;
        for (const FeatureExtractor* fe : driver.GetAllFeatureExtractors()) {
            ids.push_back(fe->GetUserId());
        }
        return ids;
    }

    UserEvents m_log;
};

template <typename T>
T At(const std::string& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

template <typename T>
void Put(std::string& bytes, size_t offset, T value) {
    std::memcpy(&bytes[offset], &value, sizeof(T));
}

// Offsets of the stream's header fields.
const size_t kFrameAt = 12;
const size_t kCountAt = 20;
const size_t kFirstIdAt = 24;

// The calibrated users' state goes into another driver, which makes their
// extractors (with events carrying the restored frame) and writes the same
// stream once they count as calibrated there too. Restored into the first
// driver after more frames: the missing user is made again, the user that
// exists keeps its extractor, and those of another last frame go.
TEST_F(DriverStateTest, TheCalibratedUsersStateRoundTrips) {
    ASSERT_NO_FATAL_FAILURE(Open({Steps()}, 320, 240, QQVGA));
    const std::string saved = TwoCalibratedUsers();
    const int frame = m_driver.GetLastFrameId();
    const int64_t time = static_cast<int64_t>(m_driver.GetLastTimestamp());
    ASSERT_GT(saved.size(), kFirstIdAt + 4);
    EXPECT_EQ(4, At<int32_t>(saved, 0));
    EXPECT_EQ(time, At<int64_t>(saved, 4));
    EXPECT_EQ(frame, At<int32_t>(saved, kFrameAt));
    EXPECT_EQ(m_driver.GetLowestHeight(), At<float>(saved, 16));
    EXPECT_EQ(2, At<int32_t>(saved, kCountAt));
    EXPECT_EQ(2, At<int32_t>(saved, kFirstIdAt));

    typedef FeatureExtractorEvent E;
    {
        MultiUserFeatureExtractor other;
        ASSERT_TRUE(other.Initialize(&m_session.Hub(), m_session.Node(), m_session.Depth(), QQVGA, nullptr,
                                     m_iniPath, m_dir.Path()));
        UserEvents log;
        other.GetSharedData().AddEventListener(&log);
        std::istringstream in(saved);
        ASSERT_TRUE(other.ReadState(in));
        EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(saved.size()));
        EXPECT_EQ((std::vector<std::tuple<int, int, int, int64_t>>{{2, E::USER_CREATED, frame, time},
                                                                   {4, E::USER_CREATED, frame, time}}),
                  log.events);
        EXPECT_EQ((std::vector<int>{2, 4}), Ids(other));
        EXPECT_EQ(frame, other.GetLastFrameId());
        EXPECT_EQ(time, static_cast<int64_t>(other.GetLastTimestamp()));
        EXPECT_EQ(m_driver.GetLowestHeight(), other.GetLowestHeight());
        for (int id : {2, 4}) {
            EXPECT_EQ(frame, other.GetFeatureExtractor(id)->GetLastFrameId());
            EXPECT_EQ(FeatureExtractor::MODE_TRACKING, other.GetFeatureExtractor(id)->GetMode());
        }
        Calibrated(other, {2, 4});
        std::ostringstream again;
        other.WriteState(again);
        EXPECT_EQ(saved, again.str());
        other.GetSharedData().RemoveEventListener(&log);
    }

    m_driver.DeleteFeatureExtractor(4);
    Frame();
    m_driver.CreateFeatureExtractor(9);
    const FeatureExtractor* two = m_driver.GetFeatureExtractor(2);
    m_log.events.clear();
    std::istringstream in(saved);
    ASSERT_TRUE(m_driver.ReadState(in));
    EXPECT_EQ((std::vector<std::tuple<int, int, int, int64_t>>{{4, E::USER_CREATED, frame, time},
                                                               {6, E::USER_REMOVED, frame, time},
                                                               {9, E::USER_REMOVED, frame, time}}),
              m_log.events);
    EXPECT_EQ((std::vector<int>{2, 4}), Ids(m_driver));
    EXPECT_EQ(two, m_driver.GetFeatureExtractor(2));
    EXPECT_TRUE(two->IsCalibrated());
    EXPECT_EQ(frame, m_driver.GetLastFrameId());
}

// Streams of another version, cut short anywhere or with a count or id out
// of range are refused, and the driver stays as it was: same extractors,
// same state, no event. Another version is refused after its first four
// bytes.
TEST_F(DriverStateTest, BrokenStreamsAreRefusedWithNothingChanged) {
    ASSERT_NO_FATAL_FAILURE(Open({Steps()}, 320, 240, QQVGA));
    const std::string saved = TwoCalibratedUsers();
    m_driver.DeleteFeatureExtractor(4);
    Frame();
    m_driver.CreateFeatureExtractor(9);
    m_log.events.clear();
    const Snapshot before = Take();

    std::vector<std::pair<std::string, std::string>> broken;
    for (int32_t version : {5, 3, 0, -4}) {
        std::string bytes = saved;
        Put(bytes, 0, version);
        broken.emplace_back("version " + std::to_string(version), bytes);
    }
    for (int32_t count : {101, 1000, -1, INT_MIN}) {
        std::string bytes = saved;
        Put(bytes, kCountAt, count);
        broken.emplace_back("count " + std::to_string(count), bytes);
    }
    for (int32_t id : {0, 100, -2, INT_MAX}) {
        std::string bytes = saved;
        Put(bytes, kFirstIdAt, id);
        broken.emplace_back("id " + std::to_string(id), bytes);
    }
    // A third user announced but not there.
    std::string more = saved;
    Put(more, kCountAt, 3);
    broken.emplace_back("count 3", more);
    // Every cut in the header and the first id, a dozen in the snapshots.
    std::vector<size_t> cuts;
    for (size_t size = 0; size < kFirstIdAt + 8; ++size) {
        cuts.push_back(size);
    }
    for (size_t i = 1; i <= 12; ++i) {
        cuts.push_back(kFirstIdAt + 8 + (saved.size() - kFirstIdAt - 9) * i / 12);
    }
    for (size_t size : cuts) {
        broken.emplace_back("cut at " + std::to_string(size), saved.substr(0, size));
    }
    for (const auto& entry : broken) {
        SCOPED_TRACE(entry.first);
        std::istringstream in(entry.second);
        EXPECT_FALSE(m_driver.ReadState(in));
        ASSERT_TRUE(before == Take());
        ASSERT_TRUE(m_log.events.empty());
    }
    std::istringstream other(broken.front().second + "more bytes");
    EXPECT_FALSE(m_driver.ReadState(other));
    EXPECT_EQ(4, other.tellg());
}

// The calls on all users: the list of those with a pose (here restored
// from a stream that says so), a user's calibration forgotten, every user
// reset without events; the process-wide output switches.
TEST_F(DriverStateTest, TheCallsOnAllUsers) {
    ASSERT_NO_FATAL_FAILURE(Open({Steps()}, 320, 240, QQVGA));
    std::string posed = TwoCalibratedUsers();
    // User 2's snapshot starts with its tracking state: a pose.
    Put<int32_t>(posed, kFirstIdAt + 4, FeatureExtractor::TRACKING_POSE);
    std::istringstream in(posed);
    ASSERT_TRUE(m_driver.ReadState(in));
    FeatureExtractor* two = m_driver.GetFeatureExtractor(2);
    FeatureExtractor* four = m_driver.GetFeatureExtractor(4);
    // Not in the stream, but of its last frame.
    FeatureExtractor* six = m_driver.GetFeatureExtractor(6);
    EXPECT_EQ((std::vector<const FeatureExtractor*>{two}), m_driver.GetAllActiveFeatureExtractors());
    EXPECT_EQ((std::vector<const FeatureExtractor*>{two, four, six}), m_driver.GetAllFeatureExtractors());
    EXPECT_EQ((std::vector<FeatureExtractor*>{two, four, six}), m_driver.GetAllFeatureExtractorsNonConst());

    EXPECT_FALSE(m_driver.CalibrateUser(3));
    EXPECT_TRUE(m_driver.CalibrateUser(4));
    EXPECT_FALSE(four->IsCalibrated());
    EXPECT_TRUE(two->IsCalibrated());
    m_log.events.clear();
    m_driver.ResetExistingUsers();
    EXPECT_TRUE(m_log.events.empty());
    for (const FeatureExtractor* fe : m_driver.GetAllFeatureExtractors()) {
        EXPECT_EQ(FeatureExtractor::MODE_STOPPED, fe->GetMode());
        EXPECT_EQ(FeatureExtractor::TRACKING_RESET, fe->GetTrackingState());
    }
    EXPECT_TRUE(m_driver.GetAllActiveFeatureExtractors().empty());

    const bool fixed = FeatureExtractor::useFixedLengthSkeleton;
    const bool post = FeatureExtractor::useSkeletonPostProcessing;
    for (bool on : {true, false}) {
        m_driver.SetFixedLengthSkeletonEnabled(on);
        m_driver.SetSkeletonPostProcessingEnabled(!on);
        EXPECT_EQ(on, FeatureExtractor::useFixedLengthSkeleton);
        EXPECT_EQ(on, m_driver.GetFixedLengthSkeletonEneabled());
        EXPECT_EQ(!on, FeatureExtractor::useSkeletonPostProcessing);
        EXPECT_EQ(!on, m_driver.GetSkeletonPostProcessingEnabled());
    }
    FeatureExtractor::useFixedLengthSkeleton = fixed;
    FeatureExtractor::useSkeletonPostProcessing = post;
}

// The scene analyzer's users as label statistics: its centre of mass, its
// box at its resolution with the other levels derived as the label map's
// are, its depth range; then the centre and the world box of the QQQVGA
// level's pixels of the user.
TEST(DriverSceneLabelInfoTest, TheAnalyzersUsersGiveTheLabelStatistics) {
    hand_test_kit::CameraSession session;
    ASSERT_TRUE(session.OpenScene("camera resolution=320x240 elevation=1000 tilt=10\n"
                                  "frames count=90 fps=30\n"
                                  "wall z=4500\n"
                                  "person height=1750\n"
                                  "  at 0 pos=-2700,2400\n"
                                  "  at 0.3 pos=-2700,2400\n"
                                  "  at 1.5 pos=-100,2300\n"
                                  "sensor seed=2\n",
                                  320, 240))
        << session.Error();
    ASSERT_TRUE(session.Next());
    std::unique_ptr<SceneAnalyzer> analyzer(new SceneAnalyzer);
    ASSERT_TRUE(analyzer->Initialize(&session.Hub(), session.Node(), SAConfiguration(), nullptr));
    MultiUserFeatureExtractor driver;
    ASSERT_TRUE(driver.Initialize(&session.Hub(), session.Node(), session.Depth(), QQVGA, analyzer.get(), "",
                                  vela_test::ShippedDataDir()));
    int id = 0;
    for (int frame = 0; frame < 80 && id == 0; ++frame) {
        ASSERT_TRUE(session.Next());
        analyzer->Update(nullptr, 1);
        driver.Update(session.Node(), session.Depth(), analyzer->GetLabelMap(QQVGA));
        for (int u = 1; u <= Segmentation::kMaxUsers && id == 0; ++u) {
            id = analyzer->GetSegmentation().GetUser(u).alive() ? u : 0;
        }
    }
    ASSERT_NE(0, id);
    const User& user = analyzer->GetSegmentation().GetUser(id);
    const Resolution level = analyzer->GetConfiguration().m_resolution;
    driver.GetUserLabelInfoFromSceneAnalyzer();
    const UserLabelInfo& info = driver.GetUserLabelInfo(id);
    const Box3D<int>& box = user.box();
    EXPECT_EQ(Box2D<int>(box.min.x, box.min.y, box.max.x, box.max.y), info.boundsPix[level]);
    const Box2D<int>& b = info.boundsPix[level];
    EXPECT_EQ(Box2D<int>(2 * b.min.x, 2 * b.min.y, std::min(2 * b.max.x + 1, 2 * g_nXRes[level] - 1),
                         std::min(2 * b.max.y + 1, 2 * g_nYRes[level] - 1)),
              info.boundsPix[level + 1]);
    EXPECT_EQ(box.min.z, info.depthBounds.min);
    EXPECT_EQ(box.max.z, info.depthBounds.max);
    // By definition, from the QQQVGA level's pixels of the user.
    const DepthMapContainer& coarse = driver.GetContainers()[QQQVGA];
    Box3D<float> world;
    Vector3D<double> sum(0, 0, 0);
    int count = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            if ((*coarse.labelMap)(x, y) == id) {
                const Vector3D<float> p = coarse.converter->WorldPt(*coarse.depthMap, Vector2D<int>(x, y));
                world.min = Vector3D<float>(std::min(world.min.x, p.x), std::min(world.min.y, p.y),
                                            std::min(world.min.z, p.z));
                world.max = Vector3D<float>(std::max(world.max.x, p.x), std::max(world.max.y, p.y),
                                            std::max(world.max.z, p.z));
                sum = Vector3D<double>(sum.x + p.x, sum.y + p.y, sum.z + p.z);
                ++count;
            }
        }
    }
    ASSERT_GT(count, 0);
    EXPECT_EQ(world.min, info.boundsRW.min);
    EXPECT_EQ(world.max, info.boundsRW.max);
    EXPECT_NEAR(sum.x / count, info.com.x, 1e-2);
    EXPECT_NEAR(sum.z / count, info.com.z, 1e-2);
}

// The data directory prefixes every name, an absolute one too; a missing or
// empty entry leaves the name.
TEST(DriverFileNameTest, NamesAreUnderTheDataDirectory) {
    vela_test::TempDir dir;
    const std::string path = dir.File("FeatureExtraction.ini");
    vela_test::WriteWholeFile(path, "[LBS]\nA=db.lbd\nB=/abs/db.lbd\nC=\n");
    std::string name = "kept";
    EXPECT_TRUE(MultiUserFeatureExtractor::ReadFilenameFromIni(path, "LBS", "A", "/data", name, false));
    EXPECT_EQ("/data/db.lbd", name);
    EXPECT_TRUE(MultiUserFeatureExtractor::ReadFilenameFromIni(path, "LBS", "B", "/data", name, false));
    EXPECT_EQ("/data//abs/db.lbd", name);
    name = "kept";
    EXPECT_FALSE(MultiUserFeatureExtractor::ReadFilenameFromIni(path, "LBS", "C", "/data", name, false));
    EXPECT_FALSE(MultiUserFeatureExtractor::ReadFilenameFromIni(path, "LBS", "D", "/data", name, false));
    EXPECT_EQ("kept", name);
    testing::internal::CaptureStdout();
    MultiUserFeatureExtractor::ReadFilenameFromIni(path, "LBS", "A", "/data", name, true);
    EXPECT_EQ("Read 'A'(obj) = db.lbd\n", testing::internal::GetCapturedStdout());
}

}  // namespace

#endif
