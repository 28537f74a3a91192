#include <gtest/gtest.h>

#include "FullBodySkeleton/FeatureExtractor/LBSOutputData.h"

namespace {

// The creator reads a record that may never have received an estimate: it
// must hold no valid part rather than stale or random joints, and a copy kept
// for a later frame must not follow the extractor's record.
TEST(LBSOutputDataTest, NewRecordHoldsNoPoseAndCopiesAreIndependent) {
    LBSOutputData fresh;
    float confidence = -1.0f;
    EXPECT_EQ(fresh.pose.GetTorsoCenter(confidence), Vector3D<float>());
    EXPECT_EQ(confidence, 0.0f);
    fresh.pose.GetHeadPosition(confidence);
    EXPECT_EQ(confidence, 0.0f);
    EXPECT_EQ(fresh.bodyParameters.height, BodyParameters().height);

    LBSOutputData kept = fresh;
    fresh.pose.pose.torsoValid = true;
    fresh.pose.pose.shoulder[L] = Vector3D<float>(-200.0f, 400.0f, 3000.0f);
    fresh.bodyParameters.SetFromHeight(1750.0f);
    EXPECT_FALSE(kept.pose.pose.torsoValid);
    EXPECT_EQ(kept.pose.pose.shoulder[L], Vector3D<float>());
    EXPECT_EQ(kept.bodyParameters.height, BodyParameters().height);
    EXPECT_EQ(fresh.bodyParameters.height, 1750.0f);
}

}  // namespace
