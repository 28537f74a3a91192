/*
 * Tests a movement predictor that keeps a window of recent samples per joint, with frame numbers
 * and confidences, fits a line per coordinate over the window and extrapolates one frame past the
 * newest sample, returning a confidence with the result. Samples arrive one joint at a time
 * through AddHandPosition or as a whole pose through AddAllJointsPositions, with queries made
 * afterwards for one joint or for the whole skeleton. A further test checks when the skeleton
 * counts as predictable, which depends on the confidences of the frames pushed so far.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/MovementPredictor.h"
#include "OutputPoseFixtures.h"

namespace {

using namespace output_pose_test;

struct Sample {
    int frame;
    Vector3D<float> hand;
    float confidence;
};

// The right hand's samples through its own push; the other joints untouched.
Vector3D<float> PredictHand(const std::vector<Sample>& samples, float& confidence, int window = 3) {
    // Only the right hand is pushed and only JOINT_R_HAND is read back.
    MovementPredictor predictor(PREDICTION_METHOD_LINEAR, PREDICTION_MODE_DEFAULT, window, 1);
    Pose pose;
    for (const Sample& sample : samples) {
        pose.hand[R] = sample.hand;
        predictor.AddHandPosition(pose, R, sample.frame, sample.confidence);
    }
    // Set to -1 so that the test can tell the call wrote a confidence.
    confidence = -1;
    return predictor.PredictNextJointPos(0, JOINT_R_HAND, confidence);
}

// In the straight line each coordinate changes by (10, -10, 10) per frame, so frame 4 gives (40,
// 70, 1030); the other cases keep this line and change which samples take part.
TEST(MovementPredictorTest, LineFitPerCoordinate) {
    const Vector3D<float> far(500, 600, 700);
    const struct {
        const char* name;
        std::vector<Sample> samples;
        Vector3D<float> expected;
        float confidence;
    } cases[] = {
        {"straight line",
         {{1, {10, 100, 1000}, 1}, {2, {20, 90, 1010}, 1}, {3, {30, 80, 1020}, 1}},
         {40, 70, 1030},
         1},
        // Only the last three samples count.
        {"older samples ignored",
         {{1, far, 1}, {2, far, 1}, {3, {10, 100, 1000}, 1}, {4, {20, 90, 1010}, 1}, {5, {30, 80, 1020}, 1}},
         {40, 70, 1030},
         1},
        {"confidence 0 leaves the fit",
         {{1, {10, 100, 1000}, 1}, {2, far, 0}, {3, {30, 80, 1020}, 1}},
         {40, 70, 1030},
         1},
        {"coordinate 0 leaves that coordinate's fit",
         {{1, {10, 100, 1000}, 1}, {2, {0, 90, 1010}, 1}, {3, {30, 0, 1020}, 1}},
         {40, 70, 1030},
         1},
        // A failed coordinate keeps the newest sample; the confidence is
        // that of z.
        {"x with one usable sample",
         {{1, {0, 100, 1000}, 1}, {2, {0, 90, 1010}, 1}, {3, {30, 80, 1020}, 1}},
         {30, 70, 1030},
         1},
        {"z with one usable sample",
         {{1, {10, 100, 0}, 1}, {2, {20, 90, 0}, 1}, {3, {30, 80, 1020}, 1}},
         {40, 70, 1020},
         0},
        {"one usable sample",
         {{1, far, 0}, {2, far, 0}, {3, {30, 80, 1020}, 1}},
         {30, 80, 1020},
         0},
        {"one shared frame number",
         {{4, {10, 100, 1000}, 1}, {4, {20, 90, 1010}, 1}, {4, {30, 80, 1020}, 1}},
         {30, 80, 1020},
         0},
        // Fewer samples than the window: only those held are read.
        {"two samples so far", {{1, {10, 100, 1000}, 1}, {2, {20, 90, 1010}, 1}}, {30, 80, 1020}, 1},
        {"one sample so far", {{1, {10, 100, 1000}, 1}}, {10, 100, 1000}, 0},
    };
    // The "one shared frame number" case gives no slope at all, since every sample shares one
    // frame, so the newest sample is returned with confidence 0.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        float confidence = -1;
        ExpectNear(test.expected, PredictHand(test.samples, confidence), 1e-2f);
        EXPECT_EQ(test.confidence, confidence);
    }
    float confidence = -1;
    // Even when a single sample fills the whole window, no line is fitted and the confidence is 0.
    PredictHand({{1, {10, 100, 1000}, 1}}, confidence, 1);
    EXPECT_EQ(0, confidence);
}

// The left elbow's confidence per frame decides it: predictability needs three sure frames in a
// row, a 0.75 at frame 2 pushes that to frame 5, and once reached it stays even if a later frame
// is unsure.
TEST(MovementPredictorTest, PredictableOnceEveryJointHoldsAWindow) {
    const struct {
        const char* name;
        std::vector<float> leftElbow;  // per frame
        int predictableFrom;           // 1-based frame; 0 never
    } cases[] = {
        {"sure elbows", {1, 1, 1, 1}, 3},
        {"an unsure elbow delays it", {1, 0.75f, 1, 1, 1, 1}, 5},
        {"an unsure elbow after the window counts no more", {1, 1, 1, 0.75f}, 3},
        {"never three sure frames", {1, 1, 0, 1, 1, 0, 1}, 0},
    };
    const Pose pose = PersonPose();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        MovementPredictor predictor(PREDICTION_METHOD_LINEAR, PREDICTION_MODE_DEFAULT, 3, 1);
        EXPECT_FALSE(predictor.IsSkeletonPredictable());
        for (size_t i = 0; i < test.leftElbow.size(); ++i) {
            // Refilled with 1 on every frame, so only the entries set below differ.
            float confidences[Pose::CONFIDENCE_COUNT];
            for (float& c : confidences) {
                c = 1;
            }
            confidences[Pose::ElbowConfidence(L)] = test.leftElbow[i];
            // Other joints' confidences do not matter.
            confidences[Pose::FootConfidence(R)] = 0.5f;
            predictor.AddAllJointsPositions(pose, static_cast<int>(i) + 1, confidences);
            const int frame = static_cast<int>(i) + 1;
            EXPECT_EQ(test.predictableFrom != 0 && frame >= test.predictableFrom, predictor.IsSkeletonPredictable())
                << "frame " << frame;
        }
    }
}

TEST(MovementPredictorTest, SkeletonPredictionLeavesTheNeckAndReadsEveryRow) {
    MovementPredictor predictor(PREDICTION_METHOD_LINEAR, PREDICTION_MODE_DEFAULT, 3, 1);
    float ones[Pose::CONFIDENCE_COUNT];
    for (float& c : ones) {
        c = 1;
    }
    const Pose start = PersonPose(0);
    const Vector3D<float> step(10, -5, 20);
    // Frames 1 to 3 shift every joint by step x frame, so each joint moves along its own straight
    // line.
    for (int frame = 1; frame <= 3; ++frame) {
        Pose pose = start;
        const Vector3D<float> shift = step * static_cast<float>(frame);
        pose.torso.m_origin += shift;
        pose.head += shift;
        for (Side side : {L, R}) {
            for (int row = 0; row < Pose::ROW_COUNT; ++row) {
                pose.Joint(static_cast<Pose::Row>(row), side) += shift;
            }
        }
        predictor.AddAllJointsPositions(pose, frame, ones);
    }
    ASSERT_TRUE(predictor.IsSkeletonPredictable());
    Vector3D<float> predicted[JOINT_COUNT];
    float confidences[JOINT_COUNT];
    for (int j = 0; j < JOINT_COUNT; ++j) {
        // Filled with -7 so that any output the call leaves unwritten stays visible.
        predicted[j] = Vector3D<float>(-7, -7, -7);
        confidences[j] = -7;
    }
    predictor.PredictNextSkeletonPos(0, predicted, confidences);
    // The neck is neither predicted nor given a confidence.
    EXPECT_EQ(Vector3D<float>(-7, -7, -7), predicted[JOINT_NECK]);
    EXPECT_EQ(-7, confidences[JOINT_NECK]);
    // The next frame is frame 4, four steps from the unshifted pose.
    const Vector3D<float> ahead = step * 4.0f;
    const struct {
        JOINTS joint;
        Vector3D<float> start;
    } rows[] = {
        {JOINT_TORSO, start.torso.m_origin}, {JOINT_HEAD, start.head},          {JOINT_L_SHOULDER, start.shoulder[L]},
        {JOINT_R_ELBOW, start.elbow[R]},     {JOINT_L_HAND, start.hand[L]},     {JOINT_R_HIP, start.hip[R]},
        {JOINT_L_KNEE, start.knee[L]},       {JOINT_R_ANKLE, start.foot[R]},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.joint);
        ExpectNear(row.start + ahead, predicted[row.joint], 0.05f);
        EXPECT_EQ(1, confidences[row.joint]);
    }
    // Three frames of confidence 1 give an accumulated confidence of 3.
    EXPECT_EQ(3, predictor.GetAccumulatedConfidence(JOINT_L_ELBOW));
    EXPECT_EQ(1, predictor.GetNextJointConfidence(JOINT_R_KNEE));
    // The three-dimensional fit agrees on a straight path.
    float confidence = 0;
    ExpectNear(start.hand[R] + ahead, predictor.PredictNextJointPos3D(0, JOINT_R_HAND, confidence), 0.05f);
    EXPECT_EQ(1, confidence);
}

}  // namespace
