// Calibration without the pose, through the exported calls with the shipped
// learned data: a person who walks in and stands facing the camera with the
// arms a little away from the body (never the calibration pose) is
// validated by the learned estimator, tracked on its skeleton with the
// confidences scaled to at most 0.7, calibrated from its pose and handed
// over to the model-based tracker; a second person who comes in later goes
// the same way. The application starts skeleton tracking only.
//
// Each seed prints its course and both phases' joint tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Evaluate/UserEvaluation.h"
#include "LearnedFixture.h"
#include "QuorLibrary/Utilities/INIFileCache.h"
#include "SanitizerBuild.h"
#include "UserTrackerSkeletonSceneTest.h"

namespace {

using vela::evaluate::JointAccuracy;
using vela::evaluate::JointFigures;
using vela::evaluate::kEstimatorConfidence;
using vela::evaluate::ReportedSkeleton;
using vela::evaluate::ReportedUser;
using vela::evaluate::UserEvaluation;

constexpr int kCalibrationFrameLimit = 450;

using vela_test::IsCoreJoint;

// The estimator on its own: 80 % of the core joints within 100 mm, 60 % of
// the limbs'.
double EstimatorFloor(int joint) { return IsCoreJoint(joint) ? 0.80 : 0.60; }

// The model-based tracker after the hand-over: the floors of a person
// calibrated by the pose (90 % and 75 %, the head 75 % and the feet within
// 200 mm, for the causes the pose-calibrated tests give), and the hands
// lower, for a cause found and reported: the estimator's body dimensions
// make each arm segment 1.5 % of the height longer than the person's
// (upper and lower arm are both the longer measured segment plus 0.015 x
// height, about 26 mm here) and hang the skeleton about 30 mm low, so that
// with the arms 35 degrees out the hands sit about 75 mm low and 45 mm out,
// about 100 mm from the truth on average (seeds 1 to 3: 59 to 93 %).
double ModelFloor(int joint) {
    if (joint == VELA_JOINT_HEAD) return 0.75;
    if (joint == VELA_JOINT_LEFT_HAND || joint == VELA_JOINT_RIGHT_HAND) return 0.55;
    return IsCoreJoint(joint) ? 0.90 : 0.75;
}

void PrintTable(const char* phase, const JointFigures& figures) {
    std::printf("    %-9s %4d frames, within 100 mm %5.1f %%:", phase, figures.TrackedFrames(),
                100.0 * figures.HitShare());
    for (int j = 0; j < VELA_JOINT_COUNT; ++j) {
        const JointFigures::Joint& joint = figures.Joints()[static_cast<size_t>(j)];
        std::printf(" %s %.0f", vela::evaluate::PublicJointName(j),
                    figures.TrackedFrames() > 0 ? 100.0 * joint.hits / figures.TrackedFrames() : 0.0);
    }
    std::printf("\n");
}

// `footReach`: feet are hits within that distance with a confidence above
// 0.5 instead of within 100 mm.
void ExpectFloors(const char* phase, const JointFigures& figures, double (*floor)(int), double footReach = 0.0) {
    ASSERT_GT(figures.TrackedFrames(), 0) << phase;
    for (int j = 0; j < VELA_JOINT_COUNT; ++j) {
        const JointFigures::Joint& joint = figures.Joints()[static_cast<size_t>(j)];
        int hits = joint.hits;
        if (footReach > 0.0 && vela_test::IsFoot(j)) {
            hits = static_cast<int>(std::count_if(joint.confidentErrors.begin(), joint.confidentErrors.end(),
                                                  [footReach](double e) { return e <= footReach; }));
        }
        EXPECT_GE(static_cast<double>(hits) / figures.TrackedFrames(), floor(j))
            << phase << " " << vela::evaluate::PublicJointName(j);
    }
}

ReportedSkeleton ToReported(const VelaSkeleton& skeleton) {
    ReportedSkeleton reported;
    reported.state = skeleton.state;
    for (int j = 0; j < VELA_JOINT_COUNT; ++j) {
        const VelaSkeletonJoint& joint = skeleton.joints[j];
        reported.joints[static_cast<size_t>(j)] = {
            vela::scene::Vec3(joint.position.x, joint.position.y, joint.position.z), joint.positionConfidence};
    }
    return reported;
}

class UserTrackerLearnedCalibrationTest : public vela_test::UserTrackerOnSceneTest {
protected:
    void SetUp() override {
        vela_test::UserTrackerOnSceneTest::SetUp();
#if defined(__SANITIZE_ADDRESS__)
        vela_test::CopyLearnedFixture(m_dir.File("Vela2"));
#else
        vela_test::LinkShippedLearnedData(m_dir.File("Vela2"));
#endif
        WriteDataFile("FeatureExtraction.ini", "[LBS]\nDatabaseFilename=LBSDatabase.lbd\nParameterFilename=LBSParams\n");
    }
    void TearDown() override {
        vela_test::UserTrackerOnSceneTest::TearDown();
        // A later test of the same process reads its own settings, which
        // have the same relative path.
        INIFileCache::GetInstance().ClearCache();
    }

    // The scene at a seed, every new user's skeleton tracking started; the
    // frames' first tracked skeletons must carry the estimator's scaled
    // confidences, and every reported joint is finite.
    void Evaluate(int seed, int frames, UserEvaluation& evaluation) {
        std::string scene = vela_test::ReadWholeFile(std::string(VELA_SCENE_EXAMPLES) + "/lbs_standing.scene");
        if (frames > 0) {
            // The shortened run: the first person alone.
            const size_t second = scene.find("\nperson ", scene.find("\nperson ") + 1);
            ASSERT_NE(std::string::npos, second);
            scene.resize(second + 1);
        }
        ASSERT_NO_FATAL_FAILURE(m_camera.Open(scene + "sensor seed=" + std::to_string(seed) + "\n"));
        std::vector<ReportedUser> users;
        std::vector<int> trackedIds;
        PlayWithTruth([&](const VelaUserTrackerFrame& frame, const vela::scene::RenderedFrame& truth) {
            users.clear();
            for (int i = 0; i < frame.userCount; ++i) {
                const VelaUserData& u = frame.users[i];
                if ((u.state & VELA_USER_STATE_NEW) != 0) {
                    EXPECT_EQ(VELA_STATUS_OK, velaStartSkeletonTracking(m_handle, u.id));
                }
                float largest = 0.0f;
                for (const VelaSkeletonJoint& joint : u.skeleton.joints) {
                    EXPECT_TRUE(std::isfinite(joint.position.x) && std::isfinite(joint.position.y) &&
                                std::isfinite(joint.position.z))
                        << "frame " << frame.frameIndex << " user " << u.id;
                    largest = std::max(largest, joint.positionConfidence);
                }
                if (u.skeleton.state == VELA_SKELETON_TRACKED &&
                    std::find(trackedIds.begin(), trackedIds.end(), u.id) == trackedIds.end()) {
                    trackedIds.push_back(u.id);
                    EXPECT_GT(largest, 0.0f) << "user " << u.id << " first tracked at frame " << frame.frameIndex;
                    EXPECT_LE(largest, kEstimatorConfidence)
                        << "user " << u.id << " first tracked at frame " << frame.frameIndex
                        << " without the estimator's scaled confidences";
                }
                users.push_back({u.id, u.state,
                                 vela::scene::Vec3(u.centerOfMass.x, u.centerOfMass.y, u.centerOfMass.z),
                                 ToReported(u.skeleton)});
            }
            evaluation.AddFrame(truth.truth, truth.users, frame.userMap.pixels, users);
        }, frames);
    }
};

// Validated while calibrating (state 1), tracked on the estimator's
// skeleton, then on the model-based tracker's; each person within 450 frames
// of coming in, the joints held to floors in both phases. The estimator's
// readiness for calibration waits for its arms to be seen over 300 frames:
// its height from the arms and from the legs (6.45 x the longer arm
// segment, 2.01 x thigh and shin) differ by about 7 % on the rendered
// body, whose proportions are the skeleton's own, more than the 3 % in
// which they agree.
TEST_F(UserTrackerLearnedCalibrationTest, APersonStandingWithoutThePoseIsCalibratedByTheEstimator) {
#if defined(__SANITIZE_ADDRESS__)
    // On the fixture's database (see SetUp) the sanitizer's run checks
    // memory on one seed and the first person alone up to the hand-over; the
    // figures are the release build's.
    const int seeds = 1;
    const int frames = 370;
#else
    const int seeds = 3;
    const int frames = 0;
#endif
    for (int seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        UserEvaluation evaluation;
        evaluation.SetSkeletons(true);
        ASSERT_NO_FATAL_FAILURE(Evaluate(seed, frames, evaluation));
        ASSERT_EQ(frames > 0 ? 1u : 2u, evaluation.People().size());
        std::printf("seed %d\n", seed);
        for (const UserEvaluation::Person& p : evaluation.People()) {
            SCOPED_TRACE("person " + std::to_string(p.id));
            const JointAccuracy& s = p.skeleton;
            std::printf("  person %d: entry %d, calibrating %d, validated (tracked) %d, hand-over %d; "
                        "%d frames to validation, %d to the hand-over\n",
                        p.id, p.entryFrame, s.FirstCalibratingFrame(), s.FirstTrackedFrame(), s.HandoverFrame(),
                        s.FirstTrackedFrame() - p.entryFrame, s.HandoverFrame() - p.entryFrame);
            PrintTable("estimator", s.BeforeHandover());
            PrintTable("model", s.FromHandover());
            ASSERT_GE(p.entryFrame, 0);
            EXPECT_GE(s.FirstCalibratingFrame(), p.entryFrame);
            ASSERT_GT(s.FirstTrackedFrame(), s.FirstCalibratingFrame()) << "never validated";
            EXPECT_EQ(0, s.LostFrames());
            if (!vela_test::kUnderSanitizer) ExpectFloors("estimator", s.BeforeHandover(), EstimatorFloor);
            EXPECT_LE(s.HandoverFrame() - p.entryFrame, kCalibrationFrameLimit) << "not calibrated in time";
            ASSERT_GT(s.HandoverFrame(), s.FirstTrackedFrame()) << "never handed over";
            // The second person's model-based phase, about 100 frames at the
            // scene's end, is reported only; so is a shortened run's.
            if (p.id == 1 && frames == 0) {
                ExpectFloors("model", s.FromHandover(), ModelFloor, vela_test::kFootReachMm);
            }
        }
        // A person walking in at the image's edge may leave a sliver user
        // behind (held while it is occluded): the user tracker's matter, not
        // the skeleton's.
        std::printf("  false users %zu (%d frames)\n", evaluation.FalseUserIds().size(), evaluation.FalseUserFrames());
    }
}

}  // namespace
