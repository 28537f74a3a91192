// The calibration component end to end on rendered scenes: the synthetic
// camera with every sensor effect, the scene analyzer's users (people walk
// in after empty frames), the edges at 160x120 and the component per user,
// over several sensor seeds. Figures are printed per seed; a failed pose
// assertion leaves pictures of the missed frames in
// $TMPDIR/calibration-pictures.

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "CalibrationRun.h"
#include "NACommon/NACommonData.h"
#include "SkeletonFrameSession.h"
#include "TempDir.h"

namespace {

using skeleton_test_kit::CalibrationFrame;
using skeleton_test_kit::CalibrationRun;
using skeleton_test_kit::CalibrationTruth;

const char* const kIni = VELA_DATA_DIR "/Vela2/FeatureExtraction.ini";
const char* const kScenes = VELA_SCENES_DIR;

int SceneNumber(const std::string& text, const char* pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? std::atoi(m[1].str().c_str()) : -1;
}

// One seed of a scene, played once: every frame of the person's component
// and what it ended with.
struct SceneRun {
    std::string name;
    int seed = 0;
    int frames = 0;
    int firstHeld = -1;  // camera frame of the scene's first held frame
    std::vector<CalibrationFrame> calibrationFrames;
    CalibrationTruth truth;
    int firstPose = -1;
    int firstStrictPose = -1;
    int firstHeight = -1;
    int firstCalibrated = -1;
    bool calibrated = false;
    float height = 0.0f;
    float heightSpread = 0.0f;
    float shoulderWidth = 0.0f;
    float threshold = 0.0f;
    float expectedThreshold = 0.0f;
    int usingShoulderWidth = 0;
    int shoulderComputedUsingHeight = 0;
    // Pictures of the first held frames that missed the strict pose or had
    // a status, kept only when an assertion fails (Pictures).
    std::shared_ptr<vela_test::TempDir> pictureDir = std::make_shared<vela_test::TempDir>();
    std::vector<std::string> pictures;
};

void Play(const std::string& file, int seed, int width, int height, SceneRun& out) {
    std::string text = vela_test::ReadWholeFile(std::string(kScenes) + "/" + file);
    ASSERT_FALSE(text.empty()) << file;
    text = std::regex_replace(text, std::regex("sensor seed=1"), "sensor seed=" + std::to_string(seed));
    out.name = file;
    out.seed = seed;
    out.frames = SceneNumber(text, "frames count=(\\d+)");
    const int held = SceneNumber(text, "first-held-frame=(\\d+)");
    // Camera frame n shows scene frame n - 1.
    out.firstHeld = held + 1;
    ASSERT_GT(out.frames, held);

    skeleton_test_kit::SessionOptions options;
    options.width = width;
    options.height = height;
    options.mode = skeleton_test_kit::LabelMode::kLive;
    skeleton_test_kit::FrameSession session;
    ASSERT_TRUE(session.Open(text, options)) << session.Error();
    CalibrationRun run(kIni);
    // The camera starts the scene over after its last frame.
    while (session.Next()) {
        run.Step(session, 0);
        const Calibration* c = run.Component(0);
        const std::vector<CalibrationFrame>& frames = run.Frames(0);
        if (c != nullptr && !frames.empty() && frames.back().frame == session.CameraFrame()) {
            const CalibrationFrame& f = frames.back();
            const bool held = f.frame >= out.firstHeld && f.frame < out.firstHeld + 60;
            if (held && (!f.inStrictPose || f.status != 0) && out.pictures.size() < 3) {
                const std::string path = out.pictureDir->File(file + "-seed" + std::to_string(seed) + "-frame" +
                                                              std::to_string(f.frame) + ".ppm");
                if (skeleton_test_kit::WriteCalibrationPicture(session, run, 0, path)) {
                    out.pictures.push_back(path);
                }
            }
            if (c->m_converter != nullptr) {
                out.expectedThreshold = std::max(2.0f * c->m_converter->PixelSizeAt(c->m_userCentre.z), 30.0f);
            }
        }
        if (session.SceneFrame() == out.frames / 2 || out.truth.height == 0.0f) {
            out.truth = CalibrationRun::Truth(session, 0);
        }
        if (session.SceneFrame() + 1 >= out.frames) {
            break;
        }
    }
    out.calibrationFrames = run.Frames(0);
    const Calibration* c = run.Component(0);
    if (c == nullptr) {
        return;
    }
    out.firstPose = c->m_firstPoseFrame;
    out.firstStrictPose = c->m_firstStrictPoseFrame;
    out.firstHeight = c->m_firstHeightFrame;
    out.firstCalibrated = c->m_firstCalibratedFrame;
    out.calibrated = c->m_calibrated;
    out.height = c->m_bodyParameters.height;
    out.heightSpread = c->m_bodyParameters.heightSpread;
    out.shoulderWidth = c->m_bodyParameters.shoulderWidth;
    out.threshold = c->m_threshold;
    out.usingShoulderWidth = c->m_usingShoulderWidth;
    out.shoulderComputedUsingHeight = c->m_shoulderComputedUsingHeight;
}

// The first frame whose window of six entries (the current one and the five
// before; the entry made at creation has no height) holds five measured
// heights within less than the initial 200 mm spread.
int FirstHeightWindow(const std::vector<CalibrationFrame>& frames) {
    for (size_t i = 0; i < frames.size(); ++i) {
        std::vector<float> values;
        for (size_t k = i >= 5 ? i - 5 : 0; k <= i; ++k) {
            if (frames[k].measuredHeight != 0.0f) {
                values.push_back(frames[k].measuredHeight);
            }
        }
        std::sort(values.begin(), values.end());
        for (size_t k = 0; k + 4 < values.size(); ++k) {
            if (values[k + 4] - values[k] < 200.0f) {
                return frames[i].frame;
            }
        }
    }
    return -1;
}

void Print(const SceneRun& r) {
    const auto rel = [&r](int frame) { return frame < 0 ? -1 : frame - r.firstHeld; };
    std::printf("%s seed %d: pose %d (%+d), strict %d (%+d), height %d (%+d), ready %d (%+d) | height %.1f (truth "
                "%.1f, %+.1f, spread %.1f, threshold %.1f) | shoulders %.1f (truth %.1f, %+.1f%%, %s)\n",
                r.name.c_str(), r.seed, r.firstPose, rel(r.firstPose), r.firstStrictPose, rel(r.firstStrictPose),
                r.firstHeight, rel(r.firstHeight), r.firstCalibrated, rel(r.firstCalibrated), r.height,
                r.truth.height, r.height - r.truth.height, r.heightSpread, r.threshold, r.shoulderWidth,
                r.truth.shoulderWidth, 100.0f * (r.shoulderWidth - r.truth.shoulderWidth) / r.truth.shoulderWidth,
                r.shoulderComputedUsingHeight != 0 ? "0.1835 x height" : "measured");
}

// Called for a failed assertion's message only: the run's pictures copied
// to $TMPDIR/calibration-pictures, which outlives the test.
std::string Pictures(const SceneRun& r) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/calibration-pictures";
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    std::string s;
    for (const std::string& p : r.pictures) {
        const std::string kept = folder + "/" + std::filesystem::path(p).filename().string();
        if (std::filesystem::copy_file(p, kept, std::filesystem::copy_options::overwrite_existing, failed)) {
            s += "\n  " + kept;
        }
    }
    return s.empty() ? std::string() : "pictures:" + s;
}

struct PositiveCase {
    const char* file;
    int width;
    int height;
};

// Named by the scene in test lists.
void PrintTo(const PositiveCase& c, std::ostream* os) { *os << c.file; }

class CalibrationOnScene : public ::testing::TestWithParam<PositiveCase> {};

// In the held pose the strict pose and status 0 hold in at least 90% of the
// frames of all seeds together, and in at least 85% of each seed's: the
// misses are frames where one forearm's tip on the hand comes out weak
// (the hand's outline at 160x120 broken by the sensor's ragged edges), so
// that the forearm is no candidate.
TEST_P(CalibrationOnScene, CalibratesTheHeldPoseCloseToTheTruth) {
    const PositiveCase& scene = GetParam();
    int heldAll = 0;
    int strictAll = 0;
    int cleanAll = 0;
    for (int seed : {1, 2, 3}) {
        SCOPED_TRACE(std::string(scene.file) + " seed " + std::to_string(seed));
        SceneRun r;
        ASSERT_NO_FATAL_FAILURE(Play(scene.file, seed, scene.width, scene.height, r));
        int held = 0;
        int strict = 0;
        int clean = 0;
        // Per held frame: '.' strict with status 0, 's' strict with a
        // status, else the status.
        std::string states;
        for (const CalibrationFrame& f : r.calibrationFrames) {
            if (f.frame >= r.firstHeld && f.frame < r.firstHeld + 60) {
                ++held;
                strict += f.inStrictPose ? 1 : 0;
                clean += f.status == 0 ? 1 : 0;
                states += f.inStrictPose ? (f.status == 0 ? "." : "s") : " " + std::to_string(f.status) + " ";
            }
        }
        Print(r);
        std::printf("  held frames %d: strict %d, status 0 %d\n", held, strict, clean);
        heldAll += held;
        strictAll += strict;
        cleanAll += clean;
        ASSERT_EQ(60, held) << "the user was not tracked through the held pose";
        EXPECT_GE(strict, 51) << states << "\n" << Pictures(r);
        EXPECT_GE(clean, 51) << states << "\n" << Pictures(r);

        // The first height comes with the first window of five measured
        // heights within the initial spread, and the height is ready the
        // history's length later, its spread below the threshold by then.
        ASSERT_NE(-1, r.firstHeight);
        EXPECT_EQ(FirstHeightWindow(r.calibrationFrames), r.firstHeight);
        ASSERT_TRUE(r.calibrated);
        EXPECT_EQ(6, r.firstCalibrated - r.firstHeight);
        EXPECT_LT(r.heightSpread, r.threshold);

        EXPECT_FLOAT_EQ(r.expectedThreshold, r.threshold);
        if (scene.width == 640) {
            // Two pixels of 160x120 at about 3 m.
            EXPECT_NEAR(42.0f, r.threshold, 4.0f);
        }
        EXPECT_NEAR(r.truth.height, r.height, 50.0f);
        EXPECT_NEAR(r.truth.shoulderWidth, r.shoulderWidth, 0.15f * r.truth.shoulderWidth);
    }
    EXPECT_GE(strictAll * 10, heldAll * 9);
    EXPECT_GE(cleanAll * 10, heldAll * 9);
}

INSTANTIATE_TEST_SUITE_P(Scenes, CalibrationOnScene,
                         ::testing::Values(PositiveCase{"calibration_main.scene", 640, 480},
                                           PositiveCase{"calibration_short.scene", 320, 240},
                                           PositiveCase{"calibration_tall.scene", 320, 240}),
                         [](const ::testing::TestParamInfo<PositiveCase>& info) {
                             return std::string(info.param.file).substr(12, std::string(info.param.file).size() - 18);
                         });

struct NegativeCase {
    const char* file;
    // Arms hanging, one arm up, hands joined: never in the pose at all.
    bool neverInPose;
};

void PrintTo(const NegativeCase& c, std::ostream* os) { *os << c.file; }

class CalibrationControl : public ::testing::TestWithParam<NegativeCase> {};

TEST_P(CalibrationControl, NeverInTheStrictPose) {
    const NegativeCase& scene = GetParam();
    for (int seed : {1, 2}) {
        SCOPED_TRACE(std::string(scene.file) + " seed " + std::to_string(seed));
        SceneRun r;
        ASSERT_NO_FATAL_FAILURE(Play(scene.file, seed, 320, 240, r));
        Print(r);
        ASSERT_FALSE(r.calibrationFrames.empty()) << "the user was never tracked";
        int strict = 0;
        int inPose = 0;
        int measured = 0;
        int unexplained = 0;
        for (const CalibrationFrame& f : r.calibrationFrames) {
            strict += f.inStrictPose ? 1 : 0;
            inPose += f.inPose ? 1 : 0;
            measured += f.measuredHeight != 0.0f ? 1 : 0;
            unexplained += (f.status & (Calibration::kNoArms | Calibration::kNotInPose)) == 0 ? 1 : 0;
        }
        EXPECT_EQ(0, strict);
        if (scene.neverInPose) {
            EXPECT_EQ(0, inPose);
            EXPECT_EQ(0, unexplained);
            EXPECT_EQ(0, measured);
            EXPECT_FALSE(r.calibrated);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, CalibrationControl,
                         ::testing::Values(NegativeCase{"calibration_no_pose_hanging.scene", true},
                                           NegativeCase{"calibration_no_pose_one_arm.scene", true},
                                           NegativeCase{"calibration_no_pose_hands_joined.scene", true},
                                           NegativeCase{"calibration_no_pose_forearms_out.scene", false},
                                           NegativeCase{"calibration_no_pose_walk_across.scene", false}),
                         [](const ::testing::TestParamInfo<NegativeCase>& info) {
                             const std::string f = info.param.file;
                             return f.substr(20, f.size() - 26);
                         });

}  // namespace

#endif
