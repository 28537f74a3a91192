// The distance-transform workspace only takes the mask's size.

#include <gtest/gtest.h>

#include "FullBodySkeleton/FeatureExtractor/DistanceTransformHelper.h"

namespace {

TEST(DistanceTransformHelperTest, RunSizesTheBuffersAndComputesNothing) {
    DistanceTransformHelper helper;
    EXPECT_EQ(0, helper.Buffer().Size());
    Array2D<bool> mask;
    mask.SetSize(6, 9, false);
    Array2D<float> out;
    out.SetSize(2, 3, false);
    for (int i = 0; i < out.Size(); ++i) {
        out[i] = -1.0f;
    }
    helper.Run(mask, out, 7);
    EXPECT_EQ(6, helper.Buffer().Rows());
    EXPECT_EQ(9, helper.Buffer().Columns());
    EXPECT_EQ(6, out.Rows());
    EXPECT_EQ(9, out.Columns());
    // Nothing is written into out: in storage that fits, its values stay.
    out.SetSize(2, 3, false);
    out[0] = -1.0f;
    helper.Run(mask, out, 7);
    EXPECT_EQ(-1.0f, out[0]);
}

}  // namespace
