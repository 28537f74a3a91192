// The ridge detector that every feature extractor sets up on the depth hub.

#include <gtest/gtest.h>

#include <algorithm>

#include "Calibration/ConversionHub.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"

namespace {

class ExtractorWithRidges : public FeatureExtractor {
public:
    using FeatureExtractor::FeatureExtractor;
    using FeatureExtractor::m_ridges;
};

TEST(FeatureExtractorRidges, TheExtractorsDetectorWorksOnTheHybridMap) {
    ConversionHub hub;
    ASSERT_TRUE(hub.Ready());
    NACommonData& data = hub.Hub();
    ASSERT_NE(data.m_pHybridToShift, nullptr);
    MultiResDepthMapContainer containers;
    FeatureExtractorSharedData shared;
    ExtractorWithRidges extractor(&data, containers, nullptr, shared, 1, nullptr, "data", "");
    Ridges& ridges = extractor.m_ridges;
    ASSERT_TRUE(ridges.initialized);
    EXPECT_EQ(ridges.width, 160);
    EXPECT_EQ(ridges.height, 120);
    EXPECT_EQ(ridges.configuration.chainThreshold, 3);
    EXPECT_EQ(ridges.configuration.ridgeDepth, 20);
    EXPECT_EQ(ridges.configuration.wallStep, data.m_nHybridDepthWindow);
    EXPECT_EQ(ridges.connectFunctions.converter, data.m_pWorldPointConverters[QQVGA]);
    EXPECT_EQ(ridges.connectFunctions.depthTable, data.m_pHybridToDepth);

    // A vertical band at 2 m before a wall at 3 m, in hybrid values: one
    // ridge pixel per row in its middle, carrying the shift of its value.
    const unsigned short wall = data.m_depthToHybrid[3000];
    const unsigned short band = data.m_depthToHybrid[2000];
    Array2D<unsigned short> map;
    map.SetSize(120, 160, false);
    std::fill(map.Data(), map.Data() + 160 * 120, wall);
    for (int y = 20; y <= 99; ++y) {
        std::fill(map.Data() + y * 160 + 70, map.Data() + y * 160 + 75, band);
    }
    ridges.Update(map, 7);
    ASSERT_EQ(ridges.GetChains(0, 0, 7).Size(), 1);
    for (int y = 20; y <= 99; ++y) {
        SCOPED_TRACE(y);
        ASSERT_EQ(ridges.rowPools[y]->Size(), 1);
        EXPECT_EQ((*ridges.rowPools[y])[0].x, 72);
        EXPECT_EQ((*ridges.rowPools[y])[0].shift, data.m_pHybridToShift[band]);
    }
}

}  // namespace
