// The feature extractor's torso candidates on a rendered person over three
// sensor seeds: the person calibrated by the test kit's calibration run
// (its torso model), then every frame the extractor's own best-fit torso
// and candidates, with the hand filter, the torso detector and the motion
// model run for it as the pose-independent stage will run them. No pose is
// selected yet, so every fit starts from the identity at the detected torso
// centre. The source-6 candidate is compared with the renderer's torso
// centre and up axis; every frame is printed with VELA_TORSO_FRAMES set.

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CalibrationRun.h"
#include "FeatureExtractorProbe.h"
#include "PersonRecords.h"
#include "SanitizerBuild.h"
#include "SkeletonFrameSession.h"
#include "TorsoFitRun.h"

namespace {

const std::string kIniPath = std::string(VELA_DATA_DIR) + "/Vela2/FeatureExtraction.ini";
const char* const kIni = kIniPath.c_str();
const char* const kScenes = VELA_SCENES_DIR;

class SceneTorsoProbe : public FeatureExtractor {
public:
    using FeatureExtractor::FeatureExtractor;
    using FeatureExtractor::ComputeBestFitTorso;
    using FeatureExtractor::GetTorsoCandidates;
    using FeatureExtractor::ResetFlags;
    using FeatureExtractor::m_candidates;
    using FeatureExtractor::m_handFilter;
    using FeatureExtractor::m_torsoDetector;
    using FeatureExtractor::m_torsoFitting;

    // The renderer's head centre as a certain head, or no head.
    bool giveHead = true;
    Vector3D<float> trueHead;

protected:
    int ChooseBestHead(const Frame3D<float>&, Vector3D<float>& head) override {
        head = trueHead;
        return giveHead ? 1 : -1;
    }
};

struct TorsoFrame {
    int frame = 0;
    bool still = false;
    // The true torso's turn away from facing the camera, degrees.
    float turnDegrees = 0;
    bool fitted = false;
    bool backFacingCopy = false;
    float originMm = 0;
    float upDegrees = 0;
    // The origin's offset in the true torso frame, and its distance from
    // the true torso frame composed with the calibration's offset.
    Vector3D<float> offset;
    float expectedMm = 0;
};

std::vector<TorsoFrame> RunScene(const std::string& file, int seed, bool giveHead) {
    std::vector<TorsoFrame> out;
    skeleton_test_kit::FrameSession session;
    int frames = 0;
    EXPECT_TRUE(skeleton_test_kit::OpenSceneFile(session, std::string(kScenes) + "/" + file, seed, frames))
        << file << ' ' << session.Error();
    skeleton_test_kit::CalibrationRun calibration(kIni);
    calibration.EnableTorsoExtraction();
    // Only for the calibration's offset from the true torso frame.
    skeleton_test_kit::TorsoFitRun kitFit(kIni);
    kitFit.FollowOffsetOnly();

    MultiResDepthMapContainer containers;
    std::unique_ptr<SceneTorsoProbe> fe;
    Frame3D<float> previousTruth;
    bool haveTruth = false;
    while (session.Next()) {
        calibration.Step(session, 0);
        kitFit.Step(session, 0, calibration);
        skeleton_test_kit::PersonFrame& p = session.Person(0);
        const BodyParameters* calibrated = calibration.ExtractionBody(0);
        const skeleton_test_kit::PoseJoints joints = session.TrueJoints(0);
        const bool still = haveTruth && (joints.torso.m_origin - previousTruth.m_origin).Magnitude() < 3.0f &&
                           skeleton_test_kit::RotationDegrees(joints.torso.m_orientation,
                                                              previousTruth.m_orientation) < 0.5f;
        previousTruth = joints.torso;
        haveTruth = true;
        if (p.user != nullptr && p.label != 0 && calibrated != nullptr && calibrated->calibrationInfo.calibrated) {
            for (int r = QQQQVGA; r <= SXGA; ++r) {
                containers[static_cast<Resolution>(r)] = session.Level(static_cast<Resolution>(r));
            }
            containers.labelLevel = session.Containers().labelLevel;
            if (fe == nullptr) {
                FeatureExtractor::handFilterRes = session.HandFilterLevel();
                fe.reset(new SceneTorsoProbe(nullptr, containers, nullptr, session.Driver().GetSharedData(),
                                             p.label, nullptr, "data", kIni));
                fe->ReadParameters(kIni, false);
                fe->GetBodyParameters() = *calibrated;
                fe->giveHead = giveHead;
            }
            UserInfo& user = fe->GetUserInfo();
            skeleton_test_kit::CopyLabelStatistics(p.info, user);
            fe->ResetFlags();
            const DepthMapContainer& level = session.Level(session.HandFilterLevel());
            fe->m_handFilter.Run(level, user, false);
            fe->m_torsoDetector.Run(level, user, true);
            fe->GetMotionModel().PrecomputeForCurrentTime(session.Time());
            // A head candidate lets the fit start at the detected torso.
            HeadCandidate head;
            head.position = joints.head;
            fe->m_candidates.heads.Push(head);
            fe->trueHead = joints.head;
            fe->ComputeBestFitTorso(session.CameraFrame(), session.Time(), 0);
            fe->GetTorsoCandidates(session.Time());
            // The depth-map normals of the frame are made for either fit.
            EXPECT_GT(fe->m_torsoFitting.depthMapNormals.Rows(), 0);

            TorsoFrame f;
            f.frame = session.CameraFrame();
            f.still = still;
            // The angle of the true torso's depth axis with the camera's.
            const float facing = joints.torso.m_orientation.GetColumn(2).z;
            f.turnDegrees = std::acos(std::min(1.0f, std::max(-1.0f, facing))) * 180.0f / 3.14159265f;
            const Array<TorsoCandidate>& torsos = fe->m_candidates.torsos;
            for (int i = 0; i < torsos.Size(); ++i) {
                if (torsos[i].source == CANDIDATE_SOURCE_TORSO_FITTING) {
                    f.fitted = true;
                    f.originMm = (torsos[i].frame.m_origin - joints.torso.m_origin).Magnitude();
                    const Vector3D<float> up = torsos[i].frame.m_orientation.GetColumn(1);
                    const Vector3D<float> trueUp = joints.torso.m_orientation.GetColumn(1);
                    f.offset = joints.torso.WorldToFrame(torsos[i].frame.m_origin);
                    Frame3D<float> expected = joints.torso;
                    expected *= kitFit.Offset(0);
                    f.expectedMm = (torsos[i].frame.m_origin - expected.m_origin).Magnitude();
                    f.upDegrees = std::acos(std::min(1.0f, std::max(-1.0f, up.Dot(trueUp)))) * 180.0f / 3.14159265f;
                }
                f.backFacingCopy = f.backFacingCopy || torsos[i].source == CANDIDATE_SOURCE_TORSO_TURNED_Y;
            }
            out.push_back(f);
        }
        if (session.SceneFrame() + 1 >= frames) {
            break;
        }
    }
    return out;
}

float Median(std::vector<float> v) {
    if (v.empty()) {
        return 0.0f;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Case {
    const char* name;
    const char* scene;
    bool giveHead;
    // Floors on the still frames turned by at most maxTurnDegrees from
    // facing the camera: the median and largest origin distance from the
    // true torso centre, the median distance from the true frame composed
    // with the calibration's offset, the largest up-axis angle.
    float maxTurnDegrees;
    float medianMm, maxMm, expectedMedianMm, maxDegrees;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class FeatureExtractorTorsoOnScene : public ::testing::TestWithParam<Case> {};

TEST_P(FeatureExtractorTorsoOnScene, TheFittedTorsoFollowsTheRenderedPerson) {
    skeleton_test::FeatureExtractorStatics statics;
    const Case& c = GetParam();
    std::printf("%s\n", c.name);
    // Under a sanitizer on the first seed alone: the figures over every seed
    // are the release build's.
    for (const int seed : vela_test::SensorSeeds({1, 2, 3})) {
        SCOPED_TRACE(testing::Message() << c.name << " seed " << seed);
        const std::vector<TorsoFrame> frames = RunScene(c.scene, seed, c.giveHead);
        ASSERT_FALSE(frames.empty()) << "the person was never calibrated";
        std::vector<float> stillMm, stillDeg, stillExpected, allMm, allDeg;
        int fitted = 0, backCopies = 0;
        for (const TorsoFrame& f : frames) {
            if (std::getenv("VELA_TORSO_FRAMES") != nullptr) {
                std::printf("   frame %3d still %d turn %5.1f fitted %d back-copy %d | %6.1f mm (%6.1f %6.1f %6.1f) "
                            "%5.1f deg | expected %6.1f mm\n",
                            f.frame, f.still, f.turnDegrees, f.fitted, f.backFacingCopy, f.originMm, f.offset.x,
                            f.offset.y, f.offset.z, f.upDegrees, f.expectedMm);
            }
            backCopies += f.backFacingCopy ? 1 : 0;
            if (!f.fitted) {
                continue;
            }
            ++fitted;
            allMm.push_back(f.originMm);
            allDeg.push_back(f.upDegrees);
            if (f.still && f.turnDegrees <= c.maxTurnDegrees) {
                stillMm.push_back(f.originMm);
                stillDeg.push_back(f.upDegrees);
                stillExpected.push_back(f.expectedMm);
            }
        }
        const auto maxOf = [](const std::vector<float>& v) {
            return v.empty() ? 0.0f : *std::max_element(v.begin(), v.end());
        };
        std::printf(" seed %d: %zu frames from frame %d, fitted %d, back-facing copies %d | still %zu: median %.1f "
                    "max %.1f mm (from the calibration's offset: median %.1f), median %.1f max %.1f deg | all: "
                    "median %.1f max %.1f mm, max %.1f deg\n",
                    seed, frames.size(), frames.front().frame, fitted, backCopies, stillMm.size(), Median(stillMm),
                    maxOf(stillMm), Median(stillExpected), Median(stillDeg), maxOf(stillDeg), Median(allMm),
                    maxOf(allMm), maxOf(allDeg));
        // Reported, not required: the turned still frames (up to 90
        // degrees, and beyond, facing away) and the moving ones.
        struct Group {
            const char* name;
            std::vector<float> mm{}, deg{};
            int backCopies = 0;
        } groups[] = {{"still turned"}, {"still facing away"}, {"moving"}};
        for (const TorsoFrame& f : frames) {
            if (!f.fitted || (f.still && f.turnDegrees <= c.maxTurnDegrees)) {
                continue;
            }
            Group& g = !f.still ? groups[2] : f.turnDegrees <= 90.0f ? groups[0] : groups[1];
            g.mm.push_back(f.originMm);
            g.deg.push_back(f.upDegrees);
            g.backCopies += f.backFacingCopy ? 1 : 0;
        }
        for (const Group& g : groups) {
            if (!g.mm.empty()) {
                std::printf("   %s: %zu frames, median %.1f max %.1f mm, median %.1f max %.1f deg, back-facing "
                            "copies %d\n",
                            g.name, g.mm.size(), Median(g.mm), maxOf(g.mm), Median(g.deg), maxOf(g.deg), g.backCopies);
            }
        }
        EXPECT_EQ(static_cast<int>(frames.size()), fitted);
        ASSERT_FALSE(stillMm.empty());
        EXPECT_LE(Median(stillMm), c.medianMm);
        EXPECT_LE(maxOf(stillMm), c.maxMm);
        EXPECT_LE(Median(stillExpected), c.expectedMedianMm);
        EXPECT_LE(maxOf(stillDeg), c.maxDegrees);
    }
}

// The calibrated model's origin lies 55 to 70 mm in front of the true
// torso centre (it is placed from the head), which the fit keeps: measured
// on the still frames (seeds 1, 2, 3), with a certain head the median is
// 63.5, 58.1, 67.6 mm from the true centre (max 87.7) and 6 to 8 mm from
// the offset frame, up axes within 11.4 degrees; without a head (the plain
// fit) 84 to 87 mm (max 130), 44 to 56 mm from the offset frame, up axes
// within 9.2 degrees. Without this frame's depth-map normals the plain fit
// sat 145 mm in front of the centre.
//
// The offset is how the calibration places its frame, not a fault of the
// fit: the frame's plane point is the mean of the torso outline's pixels at
// the hand filter's level, and those lie on the visible sides, about 70 mm
// in front of the body's axis (the renderer's torso centre is on the spine
// line, the middle of the torso's volume); the up axis runs from that mean
// to the head centre (exact in the kit), so it leans back by about 8.6
// degrees, and the origin, hung below the head centre along it, comes out
// 65 mm in front (measured with the camera level: outline mean at depth
// 2924 to 2932 mm, head centre and true torso centre at 3000, origin at
// 2931 to 2936).
// Turning round (still frames at 45 degrees either way and facing away,
// reported, with seeds 1, 2, 3): facing the camera median 60.5, 55.9, 65.8
// mm (max 74.1), up axes within 9.4 degrees; turned by 45 degrees median
// 75 to 92 mm (max 111.8), up within 14.7 degrees; facing away median 55 to
// 66 mm (max 70.0), up within 9.4 degrees; while turning at most 141 mm and
// 17.4 degrees. The error stays on the camera's side whichever way the
// person faces (the model's measured front is fitted to the visible back),
// and no back-facing copy arises.
INSTANTIATE_TEST_SUITE_P(Heads, FeatureExtractorTorsoOnScene,
                         ::testing::Values(Case{"StaggeredFit", "torso_fit_turn.scene", true, 180.0f, 75.0f, 100.0f,
                                                15.0f, 15.0f},
                                           Case{"PlainFit", "torso_fit_turn.scene", false, 180.0f, 100.0f, 145.0f,
                                                65.0f, 15.0f},
                                           Case{"StaggeredFitTurningRound", "torso_fit_turn_round.scene", true, 15.0f,
                                                75.0f, 90.0f, 15.0f, 12.0f}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

#endif
