/*
 * Checks that FeatureExtractor::PoseScoreComparison, used as a std::sort comparator over candidate
 * pointers, puts the highest score first and is a strict order.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"

namespace {

TEST(PoseScoreComparison, RanksTheHighestLogScoreFirst) {
    std::vector<PoseCandidateInfo> candidates(4);
    const float scores[] = {-3.5f, -0.25f, -7.0f, -0.5f};
    std::vector<PoseCandidateInfo*> ranked;
    for (size_t i = 0; i < candidates.size(); ++i) {
        candidates[i].score = scores[i];
        ranked.push_back(&candidates[i]);
    }
    // The scores -0.25, -0.5, -3.5 and -7.0 rank in that order, which gives candidate indices 1,
    // 3, 0 and 2.
    std::sort(ranked.begin(), ranked.end(), FeatureExtractor::PoseScoreComparison);
    EXPECT_EQ(ranked[0], &candidates[1]);
    EXPECT_EQ(ranked[1], &candidates[3]);
    EXPECT_EQ(ranked[2], &candidates[0]);
    EXPECT_EQ(ranked[3], &candidates[2]);
    // A strict order: a candidate never outranks itself.
    EXPECT_FALSE(FeatureExtractor::PoseScoreComparison(&candidates[0], &candidates[0]));
}

}  // namespace
