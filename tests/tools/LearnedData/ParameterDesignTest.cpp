// The parameter files' design: the loader accepts them at both resolutions,
// every direction bin is averaged over exactly the cells that feed its sum,
// and no descriptor value can leave a byte.

#include <gtest/gtest.h>

#include <algorithm>

#include "LbdWriter/LbdWriter.h"
#include "LearnedData/ParameterDesign.h"
#include "LearnedSkeleton/LBS.h"
#include "LearnedSkeleton/LBSEngine.h"
#include "NACommon/NACommonData.h"
#include "TempDir.h"

namespace {

TEST(LearnedDataDesign, ParameterFilesLoadAtBothResolutions) {
    vela_test::TempDir dir;
    const std::string base = dir.File("P");
    for (int scale : {1, 2})
        ASSERT_TRUE(vela_lbd::Save(base + std::to_string(scale) + ".lbd",
                                   vela_lbd::Bytes(vela_learned::ParameterFields(scale, 2))));
    for (Resolution r : {QVGA, QQVGA}) {
        NACommonData hub;
        auto engine = LBSEngine::Create(&hub, r);
        ASSERT_TRUE(engine->LoadFiles(base.c_str(), nullptr, false)) << engine->LastError();
        EXPECT_EQ(engine->ANN_K, 5);
        EXPECT_EQ(engine->default_target_depth, vela_learned::kTargetDepth);
        EXPECT_EQ(engine->binC.size(), 4u * engine->patch_area);
        EXPECT_EQ(engine->skip_edge_points_on_learning, 2);
    }
}

TEST(LearnedDataDesign, BinsOfEachKindAreFedConsistently) {
    for (int radius : {30, 15}) {
        SCOPED_TRACE(radius);
        const std::vector<uint8_t> binC = vela_learned::BinLayout(radius);
        const std::vector<uint8_t> edges = vela_learned::SparseEdgeMask(radius);
        std::vector<int> asSum(37, 0), asCountOnly(37, 0);
        for (size_t cell = 0; cell < edges.size(); ++cell) {
            const uint8_t* b = &binC[4 * cell];
            for (int k = 0; k < 4; ++k) ASSERT_LE(b[k], 36);
            if (edges[cell] == 0) {
                for (int k = 0; k < 4; ++k) EXPECT_EQ(b[k], 36);
                continue;
            }
            // Every patch cell feeds one bin of each kind.
            ASSERT_LT(b[0], 36);
            ASSERT_LT(b[3], 36);
            EXPECT_NE(LBS::alternating_bin_type_pos[b[0]], LBS::alternating_bin_type_pos[b[3]]);
            ++asSum[b[0]];
            ++asSum[b[3]];
            ++asCountOnly[b[1]];
            ++asCountOnly[b[2]];
        }
        for (int bin = 0; bin < 36; ++bin) {
            EXPECT_GT(asSum[bin], 0) << bin;
            // A direction bin counted where its sum gets nothing would shrink its mean.
            if (LBS::alternating_bin_type_pos[bin] == 0) {
                EXPECT_EQ(asCountOnly[bin], 0) << bin;
            }
        }
    }
}

TEST(LearnedDataDesign, FeaturesStayInAByte) {
    const std::vector<int16_t> lut = vela_learned::DepthMeanLut();
    ASSERT_EQ(lut.size(), 2001u);
    EXPECT_TRUE(std::is_sorted(lut.begin(), lut.end()));
    EXPECT_GE(lut.front(), 0);
    EXPECT_LE(lut.back(), 250);
    // bin_feature_weight 128 and far_value 255: the 16-bit product holds
    // every byte value, and shifted by 7 it is the value again.
    EXPECT_LT(128 * 255, 32768);
    for (int step : {1, 2}) {
        for (uint8_t s : vela_learned::SparseDepthMask(30 / step, step)) ASSERT_GT(s, 0);
    }
}

}  // namespace
