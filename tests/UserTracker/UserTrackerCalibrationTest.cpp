// Calibration by pose through the exported calls, on rendered people who
// walk in, stand, take the calibration pose and hold it; and its variants
// through the tracker's calls, with the skeleton pipeline's events and
// state watched beside the public records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../FullBodySkeleton/FeatureExtractor/FeatureExtractorProbe.h"
#include "NACommon/NAEventListener.h"
#include "QuorLibrary/Utilities/INIFileCache.h"
#include "SanitizerBuild.h"
#include "UserTracker/LibrarySkeletonDriver.h"
#include "UserTrackerOnSceneTest.h"

namespace {

using vela_test::UserTrackerOnSceneTest;

// The scene's text with its sensor seed replaced, and its first frame with
// the pose held.
std::string SceneWithSeed(const std::string& name, int seed, int& firstHeld) {
    std::ifstream in((std::string(VELA_SCENE_EXAMPLES) + "/" + name + ".scene").c_str());
    std::ostringstream out;
    const std::string marker = "# first-held-frame=";
    firstHeld = -1;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("sensor seed=", 0) == 0) {
            line = "sensor seed=" + std::to_string(seed);
        }
        if (line.rfind(marker, 0) == 0) {
            firstHeld = std::stoi(line.substr(marker.size()));
        }
        out << line << '\n';
    }
    return out.str();
}

class UserTrackerCalibrationTest : public UserTrackerOnSceneTest {
protected:
    struct FrameRecord {
        int poseState;
        int skeletonState;
    };

    // Every frame of the scene; the application starts tracking and pose
    // detection on the first frame that has the user.
    void Play(const std::string& name, int seed, int& firstHeld, std::vector<FrameRecord>& records) {
        const std::string text = SceneWithSeed(name, seed, firstHeld);
        ASSERT_GT(firstHeld, 0);
        ASSERT_NO_FATAL_FAILURE(m_camera.Open(text));
        ASSERT_NO_FATAL_FAILURE(CreateTracker(m_camera));
        int16_t userId = 0;
        for (int n = 0; n < m_camera.Frames(); ++n) {
            VelaUserTrackerFrame* frame = nullptr;
            ASSERT_EQ(VELA_STATUS_OK, velaReadUserTrackerFrame(m_handle, &frame));
            ASSERT_NE(nullptr, frame);
            FrameRecord record{0, 0};
            if (frame->userCount > 0) {
                const VelaUserData& user = frame->users[0];
                if (userId == 0) {
                    userId = user.id;
                    EXPECT_EQ(VELA_STATUS_OK, velaStartSkeletonTracking(m_handle, userId));
                    EXPECT_EQ(VELA_STATUS_OK, velaStartPoseDetection(m_handle, userId, VELA_POSE_PSI));
                }
                record.poseState = user.poses[0].state;
                record.skeletonState = user.skeleton.state;
            }
            records.push_back(record);
            ASSERT_EQ(VELA_STATUS_OK, velaUserTrackerFrameRelease(m_handle, frame));
        }
        ShutdownTracker();
        m_camera.Close();
    }
};

// The pose is seen as it is taken (state 7, then 3 while held) and
// calibration runs (skeleton state 1) from then on. Each seed stands on its
// own: under a sanitizer the first alone.
TEST_F(UserTrackerCalibrationTest, ThePoseIsDetectedAndCalibrationRunsWhileItIsHeld) {
    for (int seed : vela_test::SensorSeeds({1, 2, 3})) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        int firstHeld = -1;
        std::vector<FrameRecord> records;
        ASSERT_NO_FATAL_FAILURE(Play("calibration_main", seed, firstHeld, records));
        int entered = -1;
        for (size_t n = 0; n < records.size(); ++n) {
            if (records[n].poseState == VELA_POSE_STATE_DETECTING + VELA_POSE_STATE_IN_POSE + VELA_POSE_STATE_ENTERED) {
                entered = static_cast<int>(n);
                break;
            }
        }
        ASSERT_GE(entered, 0);
        // Entered as the arms come up, at most a few frames before the hold.
        EXPECT_LE(entered, firstHeld);
        EXPECT_GE(entered, firstHeld - 10);
        for (int n = entered; n < firstHeld + 15 && n < static_cast<int>(records.size()); ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            if (n > entered) {
                EXPECT_EQ(VELA_POSE_STATE_DETECTING + VELA_POSE_STATE_IN_POSE, records[n].poseState);
            }
            EXPECT_EQ(VELA_SKELETON_CALIBRATING, records[n].skeletonState);
        }
    }
}

// A successful calibration within 60 frames of first holding the pose,
// then a tracked skeleton; on every scene and seed alike, so that under a
// sanitizer each scene runs on the first seed alone.
TEST_F(UserTrackerCalibrationTest, APersonWhoHoldsThePoseIsCalibratedWithinSixtyFrames) {
    for (const char* name : {"calibration_main", "calibration_short", "calibration_tall"}) {
        for (int seed : vela_test::SensorSeeds({1, 2, 3})) {
            SCOPED_TRACE(std::string(name) + " seed " + std::to_string(seed));
            int firstHeld = -1;
            std::vector<FrameRecord> records;
            ASSERT_NO_FATAL_FAILURE(Play(name, seed, firstHeld, records));
            int tracked = -1;
            for (size_t n = 0; n < records.size(); ++n) {
                if (records[n].skeletonState == VELA_SKELETON_TRACKED) {
                    tracked = static_cast<int>(n);
                    break;
                }
            }
            ASSERT_GE(tracked, firstHeld);
            EXPECT_LE(tracked, firstHeld + 60);
            for (int n = firstHeld; n < tracked; ++n) {
                EXPECT_EQ(VELA_SKELETON_CALIBRATING, records[n].skeletonState) << n;
            }
        }
    }
}

// ---- Variants: the pose left early, body parameters from the settings, a
// head at the top of the view, pose detection alone, the plain pose flag,
// a default torso model before calibration ----

typedef FeatureExtractorEvent E;

// The pipeline's members the variants watch, reached through member
// pointers of a derived class.
struct PipelineView : FeatureExtractor {
    static bool ParametersFinal(const FeatureExtractor& fe) { return fe.*(&PipelineView::m_bodyParametersFinal); }
    static const Calibration& Component(const FeatureExtractor& fe) { return fe.*(&PipelineView::m_calibration); }
    static int LastCalibrationPoseFrame(const FeatureExtractor& fe) {
        return fe.*(&PipelineView::m_lastCalibrationPoseFrame);
    }
    static const FixedSkeleton& Output(const FeatureExtractor& fe) { return fe.*(&PipelineView::m_fixedSkeleton); }
    static const FixedSkeleton& Reference(const FeatureExtractor& fe) {
        return fe.*(&PipelineView::m_referenceSkeleton);
    }
};

struct EventRecord {
    int frame;
    int type;
    int calibrationStatus;
    int poseStatus;
    bool success;
};

class EventLog : public NAEventListener {
public:
    void ProcessEvent(const NAEvent& event) override {
        if (event.kind == NAEvent::USER) {
            const FeatureExtractorEvent& e = event.user;
            events.push_back(EventRecord{static_cast<int>(e.frameId), e.eventType, e.calibrationStatus, e.poseStatus,
                                         e.calibrationSuccess});
        }
    }
    // The frame of the first event of the type at or after `from`; -1 for
    // none.
    int First(int type, int from = 0) const {
        for (const EventRecord& e : events) {
            if (e.type == type && e.frame >= from) {
                return e.frame;
            }
        }
        return -1;
    }
    int Count(int type) const {
        int n = 0;
        for (const EventRecord& e : events) {
            n += e.type == type ? 1 : 0;
        }
        return n;
    }
    std::vector<EventRecord> events;
};

// The pipeline's state after each frame of its user.
struct PipelineFrame {
    int frame = -1;
    int skeletonState = 0;
    int poseState = 0;
    int32_t bits = 0;
    bool parametersFinal = false;
    float height = 0;
    int lastCalibrationPoseFrame = -1;
    bool inCalibrationPose = false;
    bool plainPose = false;
    bool strictPose = false;
    bool torsoModelValid = false;
    bool calibrated = false;
    float outputNeckOffset = 0;
    float referenceNeckOffset = 0;
    float torsoHeight = 0;
    int poseStatus = -1;
};

// A user tracker of the library's own algorithms on a scene camera, with
// the skeleton driver's events and the user's pipeline in reach.
class UserTrackerCalibrationVariantTest : public vela_test::TrackerTest {
protected:
    // The scene file's text at the sensor seed with each `from` of the
    // replacements put as its `to`.
    static std::string SceneText(const std::string& name, int seed,
                                 const std::vector<std::pair<std::string, std::string>>& replacements) {
        int firstHeld = 0;
        std::string text = SceneWithSeed(name, seed, firstHeld);
        for (const auto& r : replacements) {
            const size_t at = text.find(r.first);
            EXPECT_NE(std::string::npos, at) << r.first;
            if (at != std::string::npos) {
                text.replace(at, r.first.size(), r.second);
            }
        }
        return text;
    }

    // Every frame of the scene with the settings in the data directory; the
    // user's skeleton (with track) and pose detection (with detectPose) are
    // started on its first frame.
    void Play(const std::string& text, const std::string& settings, bool track, bool detectPose,
              std::vector<PipelineFrame>& frames, EventLog& log) {
        // Process-wide settings the file writes, put back after the run.
        skeleton_test::FeatureExtractorStatics statics;
        WriteDataFile("FeatureExtraction.ini", settings);
        // Read afresh, not the text of the run before.
        INIFileCache::GetInstance().ClearCache();
        vela_test::SceneCamera camera;
        ASSERT_NO_FATAL_FAILURE(camera.Open(text));
        auto algorithms = std::make_unique<vela_test::DriverKeepingAlgorithms>();
        vela_test::DriverKeepingAlgorithms* keeping = algorithms.get();
        UserTracker tracker(std::move(algorithms));
        ASSERT_EQ(VELA_STATUS_OK, tracker.initialize(&camera.Device())) << LogText();
        auto* driver = dynamic_cast<LibrarySkeletonDriver*>(keeping->m_driver);
        ASSERT_NE(nullptr, driver);
        driver->GetEventGenerator().AddEventListener(&log);
        short id = 0;
        for (int n = 0; n < camera.Frames(); ++n) {
            vela_test::UserFrame frame = vela_test::ReadUserFrame(tracker);
            ASSERT_NE(nullptr, frame.get());
            if (frame->userCount == 0) {
                continue;
            }
            const VelaUserData& user = frame->users[0];
            if (id == 0) {
                id = user.id;
                if (track) {
                    EXPECT_EQ(VELA_STATUS_OK, tracker.startTracking(id));
                }
                if (detectPose) {
                    EXPECT_EQ(VELA_STATUS_OK, tracker.startPoseDetection(id, VELA_POSE_PSI));
                }
                continue;
            }
            const FeatureExtractor* fe = driver->GetPipeline(id);
            ASSERT_NE(nullptr, fe);
            PipelineFrame f;
            f.frame = fe->GetFrameId();
            f.skeletonState = user.skeleton.state;
            f.poseState = user.poses[VELA_POSE_PSI].state;
            f.bits = fe->GetCalibrationStatus();
            f.parametersFinal = PipelineView::ParametersFinal(*fe);
            f.height = fe->GetBodyParameters().height;
            f.lastCalibrationPoseFrame = PipelineView::LastCalibrationPoseFrame(*fe);
            f.inCalibrationPose = f.lastCalibrationPoseFrame == f.frame;
            const Calibration& component = PipelineView::Component(*fe);
            f.plainPose = component.m_frame == f.frame && component.m_inPose;
            f.strictPose = component.m_frame == f.frame && component.m_inStrictPose;
            f.torsoModelValid = fe->GetBodyParameters().torsoModel.valid;
            f.calibrated = fe->IsCalibrated();
            f.outputNeckOffset = PipelineView::Output(*fe).GetJoint(JOINT_NECK).offset.y;
            f.referenceNeckOffset = PipelineView::Reference(*fe).GetJoint(JOINT_NECK).offset.y;
            f.torsoHeight = fe->GetBodyParameters().torsoHeight;
            for (const EventRecord& e : log.events) {
                if (e.frame == f.frame && e.type == E::POSE_STATUS) {
                    f.poseStatus = e.poseStatus;
                }
            }
            frames.push_back(f);
        }
        driver->GetEventGenerator().RemoveEventListener(&log);
        ASSERT_FALSE(frames.empty()) << "the person never became a user";
    }
};

// Every frame's state and events, with VELA_CALIBRATION_FRAMES set.
void Print(const std::vector<PipelineFrame>& frames, const EventLog& log) {
    if (std::getenv("VELA_CALIBRATION_FRAMES") == nullptr) {
        return;
    }
    for (const PipelineFrame& f : frames) {
        std::printf("  frame %3d skel %d pose %d bits %3d final %d h %.0f inpose %d plain %d strict %d model %d cal %d "
                    "neck %.1f %.1f ps %d |",
                    f.frame, f.skeletonState, f.poseState, f.bits, f.parametersFinal, f.height, f.inCalibrationPose,
                    f.plainPose, f.strictPose, f.torsoModelValid, f.calibrated, f.outputNeckOffset,
                    f.referenceNeckOffset, f.poseStatus);
        for (const EventRecord& e : log.events) {
            if (e.frame == f.frame && e.type != E::POSE_STATUS && e.type != E::CALIBRATION_STATUS) {
                std::printf(" ev%d(%d,%d)", e.type, e.calibrationStatus, e.success);
            }
        }
        std::printf("\n");
    }
}

enum class Variant { LeaveEarly, OverrideHeight, HeadAtTop, Stopped, PlainPose, StrictPose, DefaultTorsoModel };

struct VariantCase {
    const char* name;
    Variant variant;
    const char* scene;
    std::vector<std::pair<std::string, std::string>> replacements;
    const char* settings;
    bool track;
};

void PrintTo(const VariantCase& c, std::ostream* out) { *out << c.name; }

class UserTrackerCalibrationVariants : public UserTrackerCalibrationVariantTest,
                                       public ::testing::WithParamInterface<VariantCase> {};

// The first frame index with the test true; -1 for none.
template <class Test>
int FirstFrame(const std::vector<PipelineFrame>& frames, Test test) {
    for (const PipelineFrame& f : frames) {
        if (test(f)) {
            return f.frame;
        }
    }
    return -1;
}

const PipelineFrame* At(const std::vector<PipelineFrame>& frames, int frame) {
    for (const PipelineFrame& f : frames) {
        if (f.frame == frame) {
            return &f;
        }
    }
    return nullptr;
}

// Over three sensor seeds, each on its own (under a sanitizer the first
// alone). Every variant: the pose-status event follows the frame's
// calibration bits, and only "ComputePoseBeforeCalibration" gives a torso
// model before calibration starts.
TEST_P(UserTrackerCalibrationVariants, FollowTheirSettingsAndScene) {
    const VariantCase& c = GetParam();
    for (int seed : vela_test::SensorSeeds({1, 2, 3})) {
        SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
        std::vector<PipelineFrame> frames;
        EventLog log;
        ASSERT_NO_FATAL_FAILURE(Play(SceneText(c.scene, seed, c.replacements), c.settings, c.track, true, frames, log));
        Print(frames, log);
        const PipelineFrame& first = frames.front();
        const int started = log.First(E::CALIBRATION_STARTED);
        const int detected = log.First(E::POSE_DETECTED);
        const int ended = log.First(E::CALIBRATION_ENDED);
        // The pose-status event of every frame follows the frame's bits.
        for (const PipelineFrame& f : frames) {
            const int expected = (f.bits & 1) ? 1 : (f.bits & 2) ? 2 : (f.bits & 4) ? 3 : f.bits != 0 ? 4 : 0;
            EXPECT_EQ(expected, f.poseStatus) << "frame " << f.frame << " bits " << f.bits;
        }
        // Only the setting gives a torso model before calibration.
        for (const PipelineFrame& f : frames) {
            if (started >= 0 && f.frame >= started) {
                break;
            }
            EXPECT_EQ(c.variant == Variant::DefaultTorsoModel, f.torsoModelValid) << "frame " << f.frame;
        }
        switch (c.variant) {
            case Variant::LeaveEarly: {
                ASSERT_GE(started, 0);
                ASSERT_GE(ended, started);
                const PipelineFrame* atEnd = At(frames, ended);
                const PipelineFrame* beforeEnd = At(frames, ended - 1);
                ASSERT_NE(nullptr, atEnd);
                ASSERT_NE(nullptr, beforeEnd);
                // Unsuccessful, with the frame's bits.
                for (const EventRecord& e : log.events) {
                    if (e.type == E::CALIBRATION_ENDED) {
                        EXPECT_FALSE(e.success);
                        EXPECT_EQ(atEnd->bits, e.calibrationStatus);
                    }
                }
                EXPECT_EQ(11, ended - atEnd->lastCalibrationPoseFrame);
                EXPECT_NE(VELA_SKELETON_CALIBRATING, atEnd->skeletonState);
                EXPECT_EQ(VELA_SKELETON_CALIBRATING, beforeEnd->skeletonState);
                const int lost = log.First(E::POSE_LOST);
                ASSERT_GT(lost, detected);
                int lastStrict = -1;
                for (const PipelineFrame& f : frames) {
                    if (f.frame < lost && f.strictPose) {
                        lastStrict = f.frame;
                    }
                }
                EXPECT_EQ(6, lost - lastStrict);
                EXPECT_EQ(VELA_POSE_STATE_DETECTING | VELA_POSE_STATE_EXITED, At(frames, lost)->poseState);
                EXPECT_EQ(1, log.Count(E::CALIBRATION_ENDED));
                std::printf("seed %d: started %d, last in pose %d, ended %d; strict pose last %d, lost %d\n", seed,
                            started, atEnd->lastCalibrationPoseFrame, ended, lastStrict, lost);
                break;
            }
            case Variant::OverrideHeight: {
                // Final at the first frame of the tracked user, long before
                // the pose, and kept through the calibration.
                EXPECT_TRUE(first.parametersFinal);
                EXPECT_FLOAT_EQ(1800.0f, first.height);
                EXPECT_FALSE(first.calibrated);
                ASSERT_GT(started, first.frame + 20);
                ASSERT_GT(ended, started);
                EXPECT_TRUE(At(frames, ended)->calibrated);
                EXPECT_FLOAT_EQ(1800.0f, frames.back().height);
                break;
            }
            case Variant::HeadAtTop: {
                int touching = 0;
                for (const PipelineFrame& f : frames) {
                    if (f.bits & 2) {
                        ++touching;
                        if (!(f.bits & (0x40 | 0x80 | 0x01))) {
                            EXPECT_EQ(VELA_SKELETON_CALIBRATION_ERROR_HEAD, f.skeletonState) << "frame " << f.frame;
                        }
                    }
                }
                EXPECT_GT(touching, static_cast<int>(frames.size()) / 2);
                EXPECT_EQ(-1, started);
                std::printf("seed %d: %d of %d frames touch the top\n", seed, touching, static_cast<int>(frames.size()));
                break;
            }
            case Variant::Stopped: {
                ASSERT_GE(detected, 0);
                EXPECT_EQ(VELA_POSE_STATE_DETECTING | VELA_POSE_STATE_IN_POSE | VELA_POSE_STATE_ENTERED,
                          At(frames, detected)->poseState);
                EXPECT_EQ(-1, started);
                EXPECT_EQ(-1, ended);
                for (const PipelineFrame& f : frames) {
                    EXPECT_EQ(VELA_SKELETON_NONE, f.skeletonState) << "frame " << f.frame;
                    EXPECT_FALSE(f.parametersFinal) << "frame " << f.frame;
                }
                break;
            }
            case Variant::PlainPose: {
                // Calibration from the first frame with the plain flag, the
                // pose event from the first with the strict one.
                ASSERT_GE(started, 0);
                EXPECT_EQ(FirstFrame(frames, [](const PipelineFrame& f) { return f.plainPose; }), started);
                EXPECT_EQ(FirstFrame(frames, [](const PipelineFrame& f) { return f.strictPose; }), detected);
                // The scene raises the forearms late: the plain flag comes
                // first, without the strict one.
                EXPECT_LT(started, detected);
                EXPECT_FALSE(At(frames, started)->strictPose);
                EXPECT_EQ(VELA_POSE_STATE_DETECTING, At(frames, started)->poseState);
                EXPECT_EQ(VELA_SKELETON_CALIBRATING, At(frames, started)->skeletonState);
                ASSERT_GT(ended, started);
                EXPECT_TRUE(At(frames, ended)->calibrated);
                std::printf("seed %d: plain flag first %d, strict flag first %d, plain without strict on %d frames\n",
                            seed, started, detected,
                            static_cast<int>(std::count_if(frames.begin(), frames.end(), [](const PipelineFrame& f) {
                                return f.plainPose && !f.strictPose;
                            })));
                break;
            }
            case Variant::StrictPose: {
                // The same scene by default: calibration waits for the
                // strict flag, as the pose event does.
                ASSERT_GE(started, 0);
                EXPECT_EQ(FirstFrame(frames, [](const PipelineFrame& f) { return f.strictPose; }), started);
                EXPECT_EQ(detected, started);
                EXPECT_LT(FirstFrame(frames, [](const PipelineFrame& f) { return f.plainPose; }), started);
                break;
            }
            case Variant::DefaultTorsoModel: {
                // From the first frame of the tracked user, long before the
                // pose: a model and both skeletons laid out on the default
                // body. The output skeleton keeps those bone lengths only
                // with fixed lengths: otherwise the frame's post-processing
                // takes them from the pose.
                EXPECT_TRUE(first.torsoModelValid);
                EXPECT_FALSE(first.parametersFinal);
                EXPECT_FALSE(first.calibrated);
                EXPECT_GT(first.torsoHeight, 0.0f);
                EXPECT_FLOAT_EQ(0.5f * first.torsoHeight, first.outputNeckOffset);
                EXPECT_FLOAT_EQ(0.5f * first.torsoHeight, first.referenceNeckOffset);
                ASSERT_GT(started, first.frame + 20);
                ASSERT_GT(ended, started);
                EXPECT_TRUE(At(frames, ended)->calibrated);
                break;
            }
        }
    }
}

const std::vector<std::pair<std::string, std::string>> kHoldBriefly = {
    // Arms lowered two frames after the hold begins.
    {"pose 5.5 psi\n  pose 5.8333 stand", "pose 3.5333 psi\n  pose 3.6667 stand"}};

const std::vector<std::pair<std::string, std::string>> kForearmsRaisedLate = {
    // Arms out to the sides first, then the forearms raised over a second.
    {"pose 3.5 psi", "pose 3.5 tpose\n  pose 4.5 psi"}};

// Each setting against its default; the default runs are those of
// UserTrackerCalibrationTest.
INSTANTIATE_TEST_SUITE_P(
    Calibration, UserTrackerCalibrationVariants,
    ::testing::Values(
        VariantCase{"LeaveEarly", Variant::LeaveEarly, "calibration_main", kHoldBriefly, "", true},
        VariantCase{"OverrideHeight", Variant::OverrideHeight, "calibration_main", {},
                    "[FeatureExtractor]\nAutoBodyParameters=0\nOverrideHeight=1800\n", true},
        VariantCase{"HeadAtTop", Variant::HeadAtTop, "calibration_head_cut", {}, "", true},
        VariantCase{"Stopped", Variant::Stopped, "calibration_main", {}, "", false},
        VariantCase{"PlainPose", Variant::PlainPose, "calibration_main", kForearmsRaisedLate,
                    "[FeatureExtractor]\nStrictCalibrationPose=0\n", true},
        VariantCase{"StrictPose", Variant::StrictPose, "calibration_main", kForearmsRaisedLate, "", true},
        VariantCase{"DefaultTorsoModel", Variant::DefaultTorsoModel, "calibration_main", {},
                    "[FeatureExtractor]\nComputePoseBeforeCalibration=1\nUseFixedLengthSkeleton=1\n", true}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.name); });

}  // namespace
