// The fixed-point mean shift over a joint's weighted votes, and the
// generator it draws from.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <random>

#include "LBSVoteRig.h"

namespace lbs_mean_shift_test {


// The mean shift reads only the engine's start and spacing settings.
using LBSMeanShift = lbs_test::OneEntryRigTest;

// Its own sequence is the C library's after srand(12345), and the host's
// sequence, seeded with anything, runs on undisturbed across a mean shift.
TEST_F(LBSMeanShift, ItsGeneratorIsTheCLibrarySequenceOnAStateOfItsOwn) {
    LBSRandom own;
    own.Seed(12345);
    std::srand(12345);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(own.Next(), std::rand()) << i;
    own.Seed(12345);
    std::srand(12345);
    EXPECT_EQ(own.Next(), std::rand());

    std::vector<int> points(3 * 300);
    std::vector<unsigned> weights(300, 1000);
    for (int i = 0; i < 300; ++i) points[3 * i] = 40 * i;
    std::srand(777);
    std::vector<int> host(10);
    for (int& v : host) v = std::rand();
    std::srand(777);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::rand(), host[i]);
    int mode[3] = {}, score = 0;
    rig->lbs->MeanShift(mode, score, points.data(), weights.data(), 300, false);
    EXPECT_GT(score, 0);
    for (int i = 4; i < 10; ++i) EXPECT_EQ(std::rand(), host[i]) << i;
}

// How many starts the mean shift climbs from, by the loaded start setting
// and the number of votes.
TEST_F(LBSMeanShift, StartCounts) {
    const struct {
        int32_t setting;
        int votes;
        int starts;
    } cases[] = {
        {640, 100, 5},       {0, 100, 5},      {0, 40, 3},           {-64, 100, 20},  {-64, 10, 6},
        {8, 100, 3},         {640, 4, 4},      {0, 2, 2},            {0, 1, 1},       {10000, 500, 20},
        {INT_MIN, 1000, 20}, {INT_MAX, 7, 7},
    };
    for (const auto& c : cases) {
        rig->engine->mean_shift_start_points_c = c.setting;
        EXPECT_EQ(rig->lbs->MeanShiftStartCount(c.votes), c.starts) << c.setting << " with " << c.votes << " votes";
    }
}

struct Cluster {
    int x, y, z;      // full units
    int count;
    int spread;       // full units, deterministic jitter
    unsigned weight;
};

void Fill(const std::vector<Cluster>& clusters, std::vector<int>& points, std::vector<unsigned>& weights,
          uint32_t seed) {
    std::mt19937 random(seed);
    points.clear();
    weights.clear();
    for (const Cluster& c : clusters)
        for (int i = 0; i < c.count; ++i) {
            const auto jitter = [&]() {
                return c.spread == 0 ? 0 : static_cast<int>(random() % (2 * c.spread + 1)) - c.spread;
            };
            points.insert(points.end(), {c.x + jitter(), c.y + jitter(), c.z + jitter()});
            weights.push_back(c.weight);
        }
}

// The strongest mode of clusters of weighted votes, whichever side of the
// image and however many points; the same votes give the same mode on every
// call. Far from the centre, 250 heavy points overflow 32-bit sums of the
// weighted coordinates: the sums run in 64 bits.
TEST_F(LBSMeanShift, FindsTheStrongestCluster) {
    const struct {
        const char* name;
        std::vector<Cluster> clusters;
        int x, y, z;  // the expected mode, full units
        int tolerance;
    } cases[] = {
        {"one tight cluster of 30", {{1600, -3200, 40000, 30, 32, 1761}}, 1600, -3200, 40000, 24},
        {"a heavy cluster beside a light one",
         {{0, 0, 40000, 40, 32, 300}, {8000, 800, 42000, 40, 32, 1761}},
         8000, 800, 42000, 24},
        {"a crowded cluster beside a heavy sparse one",
         {{-8000, 0, 40000, 120, 48, 500}, {8000, 0, 40000, 20, 48, 1761}},
         -8000, 0, 40000, 32},
        {"heavy votes at halved x near +16000 (1000 votes, 250 taken)",
         {{32000, 1000, 64000, 1000, 64, 1761}},
         32000, 1000, 64000, 48},
        {"heavy votes at halved x near -16000", {{-32000, -1000, 64000, 600, 64, 1761}}, -32000, -1000, 64000, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> points;
        std::vector<unsigned> weights;
        Fill(c.clusters, points, weights, 5);
        const int n = static_cast<int>(weights.size());
        int mode[3] = {-1, -1, -1}, score = 0;
        const int moves = rig->lbs->MeanShift(mode, score, points.data(), weights.data(), n, false);
        EXPECT_GT(moves, 0);
        EXPECT_GT(score, 0);
        EXPECT_NEAR(mode[0], c.x, c.tolerance);
        EXPECT_NEAR(mode[1], c.y, c.tolerance);
        EXPECT_NEAR(mode[2], c.z, c.tolerance);
        for (int again = 0; again < 3; ++again) {
            int other[3] = {}, otherScore = 0;
            rig->lbs->MeanShift(other, otherScore, points.data(), weights.data(), n, false);
            EXPECT_EQ(otherScore, score);
            EXPECT_EQ(std::vector<int>(other, other + 3), std::vector<int>(mode, mode + 3));
        }
    }
}

// A 64-bit reference of one kernel step over the points the mean shift took.
void ReferenceMove(const LBS& lbs, const int* p, int64_t* next, int64_t& sum) {
    double sx = 0, sy = 0, sz = 0;
    sum = 0;
    const bool quarter = lbs.ms_point_count >= 100;
    for (int i = 0; i < lbs.ms_point_count; ++i) {
        int64_t d = 0;
        for (int k = 0; k < 3; ++k) d += int64_t(p[k] - lbs.ms_points[i][k]) * (p[k] - lbs.ms_points[i][k]);
        if (d >= int64_t(lbs.ms_radius2)) continue;
        const int64_t a = (int64_t(lbs.ms_weights[i]) * (1024 - (d >> lbs.ms_kernel_shift))) >> 10;
        sum += a;
        sx += double(a) * lbs.ms_points[i][0];
        sy += double(a) * lbs.ms_points[i][1];
        sz += quarter ? double((a * lbs.ms_points[i][2]) >> 2) : double(a) * lbs.ms_points[i][2];
    }
    next[0] = int64_t(std::trunc(sx / double(sum)));
    next[1] = int64_t(std::trunc(sy / double(sum)));
    next[2] = quarter ? int64_t(std::trunc(sz / double(sum))) * 4 : int64_t(std::trunc(sz / double(sum)));
}

// One kernel step agrees with the 64-bit reference for 250 heavy points at
// halved x near +-16000 (where the weighted sums pass 2^31) and for small
// sets (z summed in full below 100 points).
TEST_F(LBSMeanShift, AStepMatchesA64BitReference) {
    LBS& lbs = *rig->lbs;
    for (const Cluster& c : {Cluster{32000, 0, 64000, 400, 1500, 1761}, Cluster{-32000, 5000, 64000, 400, 1500, 1761},
                             Cluster{100, 100, 30000, 60, 1500, 1761}}) {
        std::vector<int> points;
        std::vector<unsigned> weights;
        Fill({c}, points, weights, 9);
        int mode[3] = {}, score = 0;
        lbs.MeanShift(mode, score, points.data(), weights.data(), static_cast<int>(weights.size()), false);
        ASSERT_GT(lbs.ms_point_count, 0);
        int from[3] = {c.x / 2 + 300, c.y / 2 - 200, c.z / 2 + 100};
        int next[3];
        const int sum = lbs.mean_shift_move_fx(from, next);
        int64_t expected[3], expectedSum;
        ReferenceMove(lbs, from, expected, expectedSum);
        if (c.count >= 250) {
            // Each vote is taken with chance 250 / n: about 250 of them.
            EXPECT_GE(lbs.ms_point_count, 200);
            EXPECT_LE(lbs.ms_point_count, 250);
            EXPECT_GT(expectedSum * 16000, int64_t(INT_MAX));
        }
        EXPECT_EQ(sum, expectedSum);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(next[k], expected[k]) << k;
    }
}

// The kernel: a point counts with weight x (1024 - D >> shift) / 1024 while
// its squared halved distance D is below 2^21 (wide: 2^23, shift 13).
// Three votes 2000 halved units apart stand alone in the narrow kernel and
// join in the wide one; a mode is its best climb doubled back to full units;
// no weight means no mode and the mode argument untouched.
TEST_F(LBSMeanShift, KernelWidthsAndEmptyWeights) {
    LBS& lbs = *rig->lbs;
    std::vector<int> points = {0, 0, 40000, 4000, 0, 40000, 8000, 0, 40000};
    std::vector<unsigned> weights = {1000, 1000, 1000};
    int mode[3] = {}, score = 0;
    lbs.MeanShift(mode, score, points.data(), weights.data(), 3, false);
    EXPECT_EQ(score, 1000);
    EXPECT_TRUE(mode[0] == 0 || mode[0] == 4000 || mode[0] == 8000) << mode[0];
    EXPECT_EQ(mode[2], 40000);
    EXPECT_EQ(lbs.ms_radius2, 1u << 21);

    // From the middle vote: 1000 + 2 x (1000 x (1024 - 4000000 >> 13)) >> 10.
    int middle[3] = {2000, 0, 20000}, next[3];
    lbs.MeanShift(mode, score, points.data(), weights.data(), 3, true);
    EXPECT_EQ(lbs.ms_radius2, 1u << 23);
    EXPECT_EQ(lbs.mean_shift_move_fx(middle, next), 1000 + 2 * ((1000 * (1024 - (4000000 >> 13))) >> 10));
    EXPECT_EQ(next[0], 2000);
    EXPECT_GT(score, 1500);
    EXPECT_NEAR(mode[0], 4000, 200);

    std::vector<unsigned> none = {0, 0, 0};
    int untouched[3] = {7, 8, 9};
    lbs.MeanShift(untouched, score, points.data(), none.data(), 3, false);
    EXPECT_EQ(score, 0);
    EXPECT_EQ(std::vector<int>(untouched, untouched + 3), (std::vector<int>{7, 8, 9}));
    lbs.MeanShift(untouched, score, points.data(), weights.data(), 0, false);
    EXPECT_EQ(score, 0);
    EXPECT_EQ(untouched[0], 7);

    // A negative z is taken as 0.
    std::vector<int> behind = {0, 0, -400};
    std::vector<unsigned> one = {500};
    lbs.MeanShift(mode, score, behind.data(), one.data(), 1, false);
    EXPECT_EQ(score, 500);
    EXPECT_EQ(mode[2], 0);
}

// Starts that lie near a mode already found are not climbed again: one
// tight cluster gives one mode however many starts.
TEST_F(LBSMeanShift, StartsNearAFoundModeAreSkipped) {
    LBS& lbs = *rig->lbs;
    rig->engine->mean_shift_start_points_c = 20 << 7;
    std::vector<int> points;
    std::vector<unsigned> weights;
    Fill({{0, 0, 40000, 200, 40, 1000}}, points, weights, 3);
    int mode[3], score = 0;
    lbs.MeanShift(mode, score, points.data(), weights.data(), 200, false);
    EXPECT_EQ(lbs.ms_start_count, 20);
    EXPECT_EQ(lbs.ms_mode_count, 1);
    // With no spacing every start climbs to a mode of its own.
    rig->engine->ms_max_dist_to_other_modes_start = 0;
    rig->engine->ms_max_dist_to_other_modes_iter = 0;
    lbs.MeanShift(mode, score, points.data(), weights.data(), 200, false);
    EXPECT_EQ(lbs.ms_mode_count, 20);
}

}  // namespace lbs_mean_shift_test
