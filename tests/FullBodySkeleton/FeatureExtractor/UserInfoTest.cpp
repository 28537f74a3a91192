/*
 * Checks a UserInfo context. A new one holds its user id, a zero centre of mass, and bounds set to
 * their empty extremes. A copy refers to the same body parameters and motion model as the
 * original, so a change made through either shows in both.
 */
#include <gtest/gtest.h>

#include <climits>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"

namespace {

TEST(UserInfoTest, ANewContextIsEmpty) {
    BodyParameters body;
    MotionModel motion;
    const UserInfo info(body, motion, 3);
    EXPECT_EQ(3, info.userId);
    EXPECT_EQ(Vector3D<float>(), info.com);
    // Each pixel box starts inverted, with its minimum above its maximum.
    for (const Box2D<int>& box : info.boundsPix) {
        EXPECT_EQ(INT_MAX, box.min.x);
        EXPECT_EQ(INT_MAX, box.min.y);
        EXPECT_EQ(INT_MIN, box.max.x);
        EXPECT_EQ(INT_MIN, box.max.y);
    }
    EXPECT_EQ(INT_MAX, info.depthBounds.min);
    EXPECT_EQ(INT_MIN, info.depthBounds.max);
    // The real-world box uses the largest finite float in the same way.
    EXPECT_EQ(3.4028235e38f, info.boundsRW.min.z);
    EXPECT_EQ(-3.4028235e38f, info.boundsRW.max.x);
}

TEST(UserInfoTest, ACopySharesTheBodyAndTheMotionModel) {
    BodyParameters body;
    body.SetFromHeight(1800);
    MotionModel motion;
    UserInfo original(body, motion, 2);
    original.com = Vector3D<float>(1, 2, 3);
    const UserInfo copy(original);
    EXPECT_EQ(2, copy.userId);
    EXPECT_EQ(Vector3D<float>(1, 2, 3), copy.com);
    EXPECT_EQ(&body, &copy.bodyParameters);
    EXPECT_EQ(&motion, &copy.motionModel);
    // This is read before the original's body is set from 1500, so the check shows that the copy
    // sees the change.
    const float before = copy.bodyParameters.lowerArmLength;
    original.bodyParameters.SetFromHeight(1500);
    EXPECT_NE(before, copy.bodyParameters.lowerArmLength);
    EXPECT_EQ(body.lowerArmLength, copy.bodyParameters.lowerArmLength);
    // The update made through the original at time 1000 appears as the copy's last update time.
    original.motionModel.Update(Pose(), 1000);
    EXPECT_EQ(1000, static_cast<int64_t>(copy.motionModel.lastUpdateTime));
}

}  // namespace
