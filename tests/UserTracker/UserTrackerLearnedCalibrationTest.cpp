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
#include "UserTrackerOnSceneTest.h"

namespace {

using vela::evaluate::JointAccuracy;
using vela::evaluate::JointFigures;
using vela::evaluate::kEstimatorConfidence;
using vela::evaluate::ReportedSkeleton;
using vela::evaluate::ReportedUser;
using vela::evaluate::UserEvaluation;

constexpr int kCalibrationFrameLimit = 450;

bool IsCore(int joint) {
    switch (joint) {
        case VELA_JOINT_HEAD:
        case VELA_JOINT_NECK:
        case VELA_JOINT_TORSO:
        case VELA_JOINT_LEFT_SHOULDER:
        case VELA_JOINT_RIGHT_SHOULDER:
        case VELA_JOINT_LEFT_HIP:
        case VELA_JOINT_RIGHT_HIP:
            return true;
        default:
            return false;
    }
}

// The estimator on its own: 80 % of the core joints within 100 mm, 60 % of
// the limbs'.
double EstimatorFloor(int joint) { return IsCore(joint) ? 0.80 : 0.60; }

// The model-based tracker after the hand-over, as on a person calibrated by
// the pose (90 % and 75 %).
double ModelFloor(int joint) { return IsCore(joint) ? 0.90 : 0.75; }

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

void ExpectFloors(const char* phase, const JointFigures& figures, double (*floor)(int)) {
    ASSERT_GT(figures.TrackedFrames(), 0) << phase;
    for (int j = 0; j < VELA_JOINT_COUNT; ++j) {
        const double share =
            static_cast<double>(figures.Joints()[static_cast<size_t>(j)].hits) / figures.TrackedFrames();
        EXPECT_GE(share, floor(j)) << phase << " " << vela::evaluate::PublicJointName(j);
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
        vela_test::LinkShippedLearnedData(m_dir.File("Vela2"));
        WriteDataFile("FeatureExtraction.ini", "[LBS]\nDatabaseFilename=LBSDatabase.lbd\nParameterFilename=LBSParams\n");
    }

    // The scene at a seed, every new user's skeleton tracking started; the
    // frames' first tracked skeletons must carry the estimator's scaled
    // confidences, and every reported joint is finite.
    void Evaluate(int seed, UserEvaluation& evaluation) {
        const std::string text =
            vela_test::ReadWholeFile(std::string(VELA_SCENE_EXAMPLES) + "/lbs_standing.scene") +
            "sensor seed=" + std::to_string(seed) + "\n";
        ASSERT_NO_FATAL_FAILURE(m_camera.Open(text));
        ASSERT_NO_FATAL_FAILURE(CreateTracker(m_camera));
        std::vector<ReportedUser> users;
        std::vector<int> trackedIds;
        for (int n = 0; n < m_camera.Frames(); ++n) {
            VelaUserTrackerFrame* frame = nullptr;
            ASSERT_EQ(VELA_STATUS_OK, velaReadUserTrackerFrame(m_handle, &frame));
            ASSERT_NE(nullptr, frame);
            const vela::scene::RenderedFrame& truth = m_camera.Truth(frame->frameIndex);
            users.clear();
            for (int i = 0; i < frame->userCount; ++i) {
                const VelaUserData& u = frame->users[i];
                if ((u.state & VELA_USER_STATE_NEW) != 0) {
                    EXPECT_EQ(VELA_STATUS_OK, velaStartSkeletonTracking(m_handle, u.id));
                }
                float largest = 0.0f;
                for (const VelaSkeletonJoint& joint : u.skeleton.joints) {
                    EXPECT_TRUE(std::isfinite(joint.position.x) && std::isfinite(joint.position.y) &&
                                std::isfinite(joint.position.z))
                        << "frame " << frame->frameIndex << " user " << u.id;
                    largest = std::max(largest, joint.positionConfidence);
                }
                if (u.skeleton.state == VELA_SKELETON_TRACKED &&
                    std::find(trackedIds.begin(), trackedIds.end(), u.id) == trackedIds.end()) {
                    trackedIds.push_back(u.id);
                    EXPECT_GT(largest, 0.0f) << "user " << u.id << " first tracked at frame " << frame->frameIndex;
                    EXPECT_LE(largest, kEstimatorConfidence)
                        << "user " << u.id << " first tracked at frame " << frame->frameIndex
                        << " without the estimator's scaled confidences";
                }
                users.push_back({u.id, u.state,
                                 vela::scene::Vec3(u.centerOfMass.x, u.centerOfMass.y, u.centerOfMass.z),
                                 ToReported(u.skeleton)});
            }
            evaluation.AddFrame(truth.truth, truth.users, frame->userMap.pixels, users);
            ASSERT_EQ(VELA_STATUS_OK, velaUserTrackerFrameRelease(m_handle, frame));
        }
        ShutdownTracker();
        m_camera.Close();
    }
};

// Validated while calibrating (state 1), tracked on the estimator's
// skeleton, then on the model-based tracker's; each person within 450 frames
// of coming in, the first one's joints over both phases held to floors.
TEST_F(UserTrackerLearnedCalibrationTest, APersonStandingWithoutThePoseIsCalibratedByTheEstimator) {
    for (int seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        UserEvaluation evaluation;
        evaluation.SetSkeletons(true);
        ASSERT_NO_FATAL_FAILURE(Evaluate(seed, evaluation));
        ASSERT_EQ(2u, evaluation.People().size());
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
            EXPECT_LE(s.HandoverFrame() - p.entryFrame, kCalibrationFrameLimit) << "not calibrated in time";
            ASSERT_GT(s.HandoverFrame(), s.FirstTrackedFrame()) << "never handed over";
            EXPECT_EQ(0, s.LostFrames());
            if (p.id == 1) {
                ExpectFloors("estimator", s.BeforeHandover(), EstimatorFloor);
                ExpectFloors("model", s.FromHandover(), ModelFloor);
            }
        }
        EXPECT_TRUE(evaluation.FalseUserIds().empty());
    }
}

}  // namespace
