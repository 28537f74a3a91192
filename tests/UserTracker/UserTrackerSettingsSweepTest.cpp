// Every setting the user tracker reads from "FeatureExtraction.ini", set to
// values nobody should write: each keeps its default with a warning that
// names file, section and key, or the tracker runs soundly with it (created,
// or refused with a logged error; every frame read, none of them stalled;
// every number of every user record finite, every confidence within 0 to
// 1; and a skeleton still follows the person, unless the value is one that
// switches a stage off). The keys are the ones a run with the shipped
// settings looks up, so a setting added to a reader joins the sweep by
// itself.

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../FullBodySkeleton/FeatureExtractor/FeatureExtractorProbe.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "QuorLibrary/Utilities/INIFileCache.h"
#include "UserTrackerOnSceneTest.h"

#ifdef VELA_RECORD_ONI_EXE

namespace {

// Without the learned estimator the model-based skeleton runs once the
// person has taken the calibration pose; then an arm and a leg move.
const char kPoseScene[] =
    "camera resolution=320x240 elevation=1000 tilt=0\n"
    "frames count=75 fps=30\n"
    "sensor seed=1\n"
    "wall z=4500\n"
    "person height=1800\n"
    "  at 0 pos=300,3400 yaw=0\n"
    "  at 0.5 pos=0,2600\n"
    "  pose 0.6 stand\n"
    "  pose 1.0 psi\n"
    "  pose 1.8 psi\n"
    "  pose 2.0 stand right_arm=80,40,0,60\n"
    "  pose 2.3 stand left_leg=0,60,0,60\n";

// With the learned estimator its skeleton follows a person from the first
// frames after they stop.
const char kLearnedScene[] =
    "camera resolution=320x240 elevation=1000 tilt=5\n"
    "frames count=40 fps=30\n"
    "sensor seed=1\n"
    "wall z=4500\n"
    "person height=1750\n"
    "  at 0 pos=-1800,2600\n"
    "  at 0.1 pos=-1800,2600\n"
    "  at 0.5 pos=0,2600\n"
    "  pose 0.6 stand\n"
    "  pose 0.9 stand right_arm=80,40,0,60 left_leg=0,60,0,60\n";

// Values of file names, not numbers: sweeping them only takes the learned
// data away.
const std::set<std::string> kTextKeys = {"DatabaseFilename", "ParameterFilename", "PathToGroundTruth"};

typedef std::pair<std::string, std::string> SectionKey;

// The calibration's window outside 1 to 100 frames is taken as written, with
// a warning, and then never calibrates: held out of the runs that must
// track.
const SectionKey kCalibrationWindow = {"Calibration", "HistoryLength"};

// Quantities to which some values give a meaning that switches a stage of
// the skeleton off, as their settings define it: taken as written, held out
// of the runs that must track, and swept on their own for a sound run.
const std::set<SectionKey> kStageSwitches = {
    {"FeatureExtractor", "CalibrationPoseFrameCountThreshold"},    // a pose never held so long
    {"LBS", "LBSPatchN"},                                          // no patches
    {"BodyParameters", "NarrowLinesShoulderWidthFactor"},          // every run narrow
    {"DistanceFromEdges", "DepthEdgeStartThreshold"},              // every neighbour an edge
    {"DistanceFromEdges", "DepthEdgeEndThreshold"},                // every run ended
    {"BodyPartDetector", "DepthEdgeThreshold"},                    // every depth step ends a ray
    {"BodyPartDetector", "MaxRayLengthRW"},                        // rays of no length, or across the image
    {"BodyPartDetector", "MinValidBoundarySweepAngleDeg"},         // no fan closes
    {"BodyPartDetector", "NeckDirectionMaxAngleFromVerticalDeg"},  // no head leans so little
    {"MedialAxis", "LineGrowingMaxXYJumpRW"},                      // no line grows
    {"MedialAxis", "LineGrowingMaxDepthJump"},                     // every depth change stops a line
    {"MedialAxis", "ExtremesDepthJumpPixelSkip"},                  // probes at a line's end or off the image
    {"MedialAxis", "ExtremesMaxWidthRW"},                          // nothing narrower
    {"MedialAxis", "ExtremesMinPixelCount"},                       // no line so long
    {"MedialAxis", "ExtremesPixelsFromEdge"},                      // widths read off the line
};

// The reading thread's CPU time for a frame, beyond which it stalled. The
// wall clock's would count a loaded machine's waits for a core. Under the
// sanitizers a frame takes ten times as long.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kStallSeconds = 20.0;
#else
constexpr double kStallSeconds = 2.0;
#endif

double ThreadCpuSeconds() {
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    return static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
}

bool IsFinite(const VelaPoint3f& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

bool IsConfidence(float c) { return c >= 0.0f && c <= 1.0f; }

// Every number of a user's record is finite, and each confidence within 0
// to 1, as the header defines them.
bool IsSound(const VelaUserData& user) {
    if (!IsFinite(user.centerOfMass) || !IsFinite(user.boundingBox.min) || !IsFinite(user.boundingBox.max)) {
        return false;
    }
    for (const VelaSkeletonJoint& joint : user.skeleton.joints) {
        if (!IsFinite(joint.position) || !IsConfidence(joint.positionConfidence) ||
            !IsConfidence(joint.orientationConfidence)) {
            return false;
        }
        for (float q : {joint.orientation.x, joint.orientation.y, joint.orientation.z, joint.orientation.w}) {
            if (!std::isfinite(q)) return false;
        }
    }
    return true;
}

struct RunResult {
    bool created = false;
    int trackedFrames = 0;
};

class UserTrackerSettingsSweepTest : public vela_test::UserTrackerOnSceneTest {
protected:
    void SetUp() override {
        UserTrackerOnSceneTest::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::remove_all(m_dir.File("Vela2"));
        vela_test::CopyDataDir(vela_test::ShippedDataDir(), m_dir.File("Vela2"));
        m_iniFile = m_dir.File("Vela2/FeatureExtraction.ini");
        m_shipped = vela_test::ReadWholeFile(m_iniFile);
        std::istringstream in(m_shipped);
        std::string section;
        for (std::string line; std::getline(in, line);) {
            const std::string::size_type equals = line.find('=');
            if (!line.empty() && line[0] == '[') {
                section = line.substr(1, line.find(']') - 1);
            } else if (!line.empty() && line[0] != ';' && equals != std::string::npos) {
                m_shippedValues[{section, line.substr(0, equals)}] = line.substr(equals + 1);
            }
        }
    }
    void TearDown() override {
        INIFileCache::GetInstance().m_lookupObserver = nullptr;
        UserTrackerOnSceneTest::TearDown();
    }

    // The shipped file with each key of `values` set to its value (added to
    // its section when the file lacks it) and, without the learned
    // estimator, without its database.
    std::string Settings(const std::map<SectionKey, std::string>& values, bool learned) const {
        std::istringstream in(m_shipped);
        std::ostringstream out;
        std::set<SectionKey> written;
        std::string section;
        const auto addMissing = [&](const std::string& of) {
            for (const auto& entry : values) {
                if (entry.first.first == of && written.insert(entry.first).second) {
                    out << entry.first.second << "=" << entry.second << "\n";
                }
            }
        };
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] == '[') {
                addMissing(section);
                section = line.substr(1, line.find(']') - 1);
                out << line << "\n";
                continue;
            }
            const std::string::size_type equals = line.find('=');
            const std::string key = line.substr(0, equals);
            if (line.empty() || line[0] == ';' || equals == std::string::npos) {
                out << line << "\n";
            } else if (!learned && key == "DatabaseFilename") {
                continue;
            } else if (values.count({section, key}) != 0) {
                out << key << "=" << values.at({section, key}) << "\n";
                written.insert({section, key});
            } else {
                out << line << "\n";
            }
        }
        addMissing(section);
        for (const auto& entry : values) {
            if (written.count(entry.first) == 0) {
                out << "[" << entry.first.first << "]\n";
                addMissing(entry.first.first);
            }
        }
        return out.str();
    }

    // A tracker made with these settings on the scene, every frame read
    // and checked; skeleton tracking and the calibration pose's detection
    // start for each new user.
    RunResult Run(const std::string& settings, const char* scene) {
        RunResult result;
        INIFileCache::GetInstance().ClearCache();
        // Read only while 0, then kept by the process: each run reads its own.
        Calibration::s_overrideHeight = 0;
        vela_test::WriteWholeFile(m_iniFile, settings);
        m_writer.Clear();
        m_camera.Open(scene);
        if (::testing::Test::HasFatalFailure()) return result;
        result.created = velaInitializeUserTrackerByDevice(&m_camera.Device(), &m_handle) == VELA_STATUS_OK;
        if (!result.created) {
            bool errorLogged = false;
            for (const auto& entry : m_writer.m_entries) errorLogged = errorLogged || entry.nSeverity == XN_LOG_ERROR;
            EXPECT_TRUE(errorLogged) << "a refused tracker says why";
        }
        for (int n = 0; result.created && n < m_camera.Frames(); ++n) {
            VelaUserTrackerFrame* frame = nullptr;
            const double start = ThreadCpuSeconds();
            const VelaStatus read = velaReadUserTrackerFrame(m_handle, &frame);
            const double seconds = ThreadCpuSeconds() - start;
            if (seconds >= kStallSeconds) {
                ADD_FAILURE() << "frame " << n << " took " << seconds << " s of CPU time";
                break;
            }
            EXPECT_EQ(VELA_STATUS_OK, read) << "frame " << n;
            if (read != VELA_STATUS_OK || frame == nullptr) break;
            for (int u = 0; u < frame->userCount; ++u) {
                const VelaUserData& user = frame->users[u];
                EXPECT_TRUE(IsSound(user)) << "frame " << n << ", user " << user.id;
                if ((user.state & VELA_USER_STATE_NEW) != 0) {
                    velaStartSkeletonTracking(m_handle, user.id);
                    velaStartPoseDetection(m_handle, user.id, VELA_POSE_PSI);
                }
                result.trackedFrames += user.skeleton.state == VELA_SKELETON_TRACKED ? 1 : 0;
            }
            velaUserTrackerFrameRelease(m_handle, frame);
        }
        ShutdownTracker();
        m_camera.Close();
        return result;
    }

    // Keys that choose a way of working rather than set a quantity: those
    // the shipped file gives as 0 or 1, but for the quantities listed, and
    // the switches it does not hold. On the learned path only the
    // estimator's own switch counts: the model's do not run there.
    bool IsSwitch(const SectionKey& key, bool learned) const {
        if (learned) return key.second == "UseAutoCalibration";
        static const std::set<std::string> kQuantities = {
            "CalibrationPoseFrameCountThreshold", "BodyPartDetectionRate", "OverrideHeight",
            "HandTrackingMaxIterations", "OutlierInsideDistanceThreshold",
            "ICPStopDisplacementThreshold", "DepthMapSampleDownscale2", "TorsoThickness", "MaxWidthRW",
            "LineGrowingMaxWidthRW", "TorsoCalibrationFrameManualDZ", "UpperLegSurfaceOffset",
            "LowerLegSurfaceOffset", "PoseTransitionMinProbability"};
        static const std::set<std::string> kUnshippedSwitches = {"SSE", "AsyncCalibrationEnabled",
                                                                 "UseAutoCalibration"};
        if (kUnshippedSwitches.count(key.second) != 0) return true;
        const auto found = m_shippedValues.find(key);
        return found != m_shippedValues.end() && (found->second == "0" || found->second == "1") &&
               kQuantities.count(key.second) == 0;
    }

    // Whether a warning names the key with this value in the swept file.
    bool Warned(const SectionKey& key, const std::string& value) const {
        const std::string start = "./Vela2/FeatureExtraction.ini: [" + key.first + "] " + key.second + "=" + value;
        for (const auto& entry : m_writer.m_entries) {
            if (entry.nSeverity == XN_LOG_WARNING && entry.strMessage.compare(0, start.size(), start) == 0) {
                return true;
            }
        }
        return false;
    }

    std::string m_iniFile;
    std::string m_shipped;
    std::map<SectionKey, std::string> m_shippedValues;
    // The swept settings write values for the whole process (the override
    // height among them, read once while 0): later tests start from what
    // was there before.
    skeleton_test::FeatureExtractorStatics m_statics;
};

TEST_F(UserTrackerSettingsSweepTest, EverySettingKeepsItsDefaultWithAWarningOrRunsSoundly) {
    // The keys: every lookup in the settings file while the shipped
    // settings run.
    std::set<SectionKey> keys;
    INIFileCache::GetInstance().m_lookupObserver = [&](const std::string& file, const std::string& section,
                                                       const std::string& key) {
        if (file == "./Vela2/FeatureExtraction.ini" && kTextKeys.count(key) == 0) keys.insert({section, key});
    };
#if defined(__SANITIZE_ADDRESS__)
    // Each learned frame's search allocates a heap the size of the database
    // per descriptor, which the sanitizer maps afresh: there the shipped
    // settings run on the small fixture (the same code and settings on a
    // database a hundredth the size), and the shipped database is left to
    // the swept run below.
    std::filesystem::copy_file(std::string(VELA_LEARNED_FIXTURE) + "/LBSDatabase.lbd",
                               m_dir.File("Vela2/LBSFixture.lbd"));
    std::string settings = m_shipped;
    const std::string database = "DatabaseFilename=LBSDatabase.lbd";
    ASSERT_NE(std::string::npos, settings.find(database));
    settings.replace(settings.find(database), database.size(), "DatabaseFilename=LBSFixture.lbd");
    const RunResult shipped = Run(settings, kLearnedScene);
#else
    const RunResult shipped = Run(m_shipped, kLearnedScene);
#endif
    INIFileCache::GetInstance().m_lookupObserver = nullptr;
    ASSERT_TRUE(shipped.created) << LogText();
    EXPECT_GT(shipped.trackedFrames, 10) << "the learned estimator follows the person";
    EXPECT_TRUE(m_writer.m_entries.empty()) << LogText();
    ASSERT_GT(keys.size(), 250u);
    EXPECT_EQ(1u, keys.count({"ArmTracker", "HandTrackingMaxIterations"}));
    EXPECT_EQ(1u, keys.count({"LBS", "LBSSearchN"}));

    // Values that no setting can take, spread over the keys: each keeps its
    // default, told, and the defaults give the model-based skeleton. Only the
    // reader's refusal is at stake, so the sanitizers leave it to release.
    std::map<SectionKey, std::string> values;
#if !defined(__SANITIZE_ADDRESS__)
    const char* const unusable[] = {"nan", "inf", "-inf", "junk", "10abc"};
    size_t i = 0;
    for (const SectionKey& key : keys) values[key] = unusable[i++ % 5];
    const RunResult defaults = Run(Settings(values, false), kPoseScene);
    ASSERT_TRUE(defaults.created) << LogText();
    EXPECT_GT(defaults.trackedFrames, 10) << "the model-based skeleton follows the person";
    for (const auto& entry : values) {
        EXPECT_TRUE(Warned(entry.first, entry.second)) << entry.first.first << " " << entry.first.second;
    }
#endif

    // Numbers that parse. Quantities set to them either keep their defaults
    // (told) or leave a skeleton to follow the person, on both paths; the
    // switches (see IsSwitch) keep the shipped choice there, and are swept
    // on their own for a sound run whatever they turn on or off. Under the
    // sanitizers, where each run takes half a minute, only the int maximum
    // runs, on quantities: the value that reaches the int conversions and
    // the loop counts; release sweeps them all.
#if defined(__SANITIZE_ADDRESS__)
    const std::vector<const char*> numbers = {"2147483647"};
    const std::vector<const char*> switchValues;
    // The stage switches on the model's path, where they act.
    const std::vector<bool> stagePaths = {false};
#else
    const std::vector<const char*> numbers = {"0", "-1", "2147483647", "-2147483648", "1e30"};
    const std::vector<const char*> switchValues = {"0", "2147483647"};
    const std::vector<bool> stagePaths = {true, false};
#endif
    for (const char* number : numbers) {
        for (bool learned : {true, false}) {
            SCOPED_TRACE(std::string("every quantity ") + number + (learned ? ", learned estimator" : ", model only"));
            values.clear();
            for (const SectionKey& key : keys) {
                if (!IsSwitch(key, learned) && kCalibrationWindow != key && kStageSwitches.count(key) == 0) {
                    values[key] = number;
                }
            }
            const RunResult result = Run(Settings(values, learned), learned ? kLearnedScene : kPoseScene);
            EXPECT_GT(result.trackedFrames, 5) << LogText();
        }
        SCOPED_TRACE(std::string("every stage switch ") + number);
        values.clear();
        for (const SectionKey& key : kStageSwitches) {
            EXPECT_EQ(1u, keys.count(key)) << key.first << " " << key.second;
            values[key] = number;
        }
        for (bool learned : stagePaths) {
            Run(Settings(values, learned), learned ? kLearnedScene : kPoseScene);
        }
    }
    for (const char* number : switchValues) {
        SCOPED_TRACE(std::string("every switch ") + number);
        values.clear();
        for (const SectionKey& key : keys) {
            if (IsSwitch(key, false)) values[key] = number;
        }
        Run(Settings(values, false), kPoseScene);
    }
}

// A stream whose field of view the learned estimator's fixed-point tables
// cannot hold fails the creation of a tracker that the settings ask to use
// the estimator, with the reason logged; without the estimator the same
// stream gives a tracker.
TEST_F(UserTrackerSettingsSweepTest, AFieldOfViewTheLearnedTablesCannotHoldFailsCreation) {
    for (bool learned : {true, false}) {
        SCOPED_TRACE(learned ? "learned estimator" : "model only");
        INIFileCache::GetInstance().ClearCache();
        vela_test::WriteWholeFile(m_iniFile, Settings({}, learned));
        m_writer.Clear();
        openni::Device device;
        ASSERT_EQ(openni::STATUS_OK, device.open("synthetic://default?patch=HFOV:3.1"));
        const VelaStatus created = velaInitializeUserTrackerByDevice(&device, &m_handle);
        EXPECT_EQ(learned ? VELA_STATUS_ERROR : VELA_STATUS_OK, created) << LogText();
        EXPECT_EQ(learned, LogText().find("more than its fixed-point tables hold") != std::string::npos) << LogText();
        ShutdownTracker();
        device.close();
    }
}

}  // namespace

#endif
