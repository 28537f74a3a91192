/*
 * Tests the squared Euclidean distance transform against a brute-force search over all zero
 * voxels, for random and hand-made masks. Both the one-call Run and the staged RunAsync are
 * covered, with the async switch on and off. Staged runs are checked for their return codes (1
 * while work remains, 2 when finished), for the first-phase distances visible midway, and for
 * agreement with fresh objects when one object is reused across grids of changing size. Grids with
 * a side of 0 are also checked. A second group checks the INF-absorbing helper arithmetic in
 * namespace sedt.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyModel/SquaredEuclideanDistanceTransform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "AsyncSwitch.h"

namespace {

using body_model_test::AsyncSwitch;
using Transform = SquaredEuclideanDistanceTransform;

struct Dims {
    int d0, d1, d2;
};

// Each voxel is 0 (a feature) with probability featureShare, otherwise a random value from 1 to 9.
// This checks that any nonzero value counts as a non-feature, not only 1.
Array3D<int> RandomMask(const Dims& d, double featureShare, std::mt19937& random) {
    Array3D<int> mask;
    mask.SetSize(d.d0, d.d1, d.d2);
    std::bernoulli_distribution feature(featureShare);
    std::uniform_int_distribution<int> value(1, 9);
    for (int i = 0; i < mask.Size(); ++i) {
        mask[i] = feature(random) ? 0 : value(random);
    }
    return mask;
}

// Every voxel's squared distance to the nearest 0, by trying them all.
std::vector<int64_t> BruteForce(const Array3D<int>& mask) {
    // Starting every voxel at Transform::INF makes a mask with no zero leave INF, the value the
    // transform is expected to give unreachable voxels.
    std::vector<int64_t> result(static_cast<size_t>(mask.Size()), Transform::INF);
    for (int a0 = 0; a0 < mask.Dim0(); ++a0) {
        for (int a1 = 0; a1 < mask.Dim1(); ++a1) {
            for (int a2 = 0; a2 < mask.Dim2(); ++a2) {
                // Row-major index with the third axis fastest, the same order Values reads from
                // grid.Data(). In a 5 x 7 x 9 grid, voxel (1, 2, 3) sits at (1 * 7 + 2) * 9 + 3 =
                // 84.
                int64_t& best = result[static_cast<size_t>((a0 * mask.Dim1() + a1) * mask.Dim2() + a2)];
                for (int b0 = 0; b0 < mask.Dim0(); ++b0) {
                    for (int b1 = 0; b1 < mask.Dim1(); ++b1) {
                        for (int b2 = 0; b2 < mask.Dim2(); ++b2) {
                            if (mask(b0, b1, b2) == 0) {
                                const int64_t q = int64_t(a0 - b0) * (a0 - b0) + int64_t(a1 - b1) * (a1 - b1) +
                                                  int64_t(a2 - b2) * (a2 - b2);
                                best = std::min(best, q);
                            }
                        }
                    }
                }
            }
        }
    }
    return result;
}

// Flattens a grid in storage order, so whole grids compare in one EXPECT_EQ.
std::vector<int64_t> Values(const Array3D<int64_t>& grid) { return std::vector<int64_t>(grid.Data(), grid.Data() + grid.Size()); }

// The first phase's result: per voxel the distance along the first axis to
// the nearest 0 of its line.
std::vector<int64_t> FirstAxisDistances(const Array3D<int>& mask) {
    std::vector<int64_t> result;
    for (int a0 = 0; a0 < mask.Dim0(); ++a0) {
        for (int a1 = 0; a1 < mask.Dim1(); ++a1) {
            for (int a2 = 0; a2 < mask.Dim2(); ++a2) {
                // A line with no zero keeps INF. Other voxels get the plain, unsquared index
                // difference along the first axis.
                int64_t best = Transform::INF;
                for (int b0 = 0; b0 < mask.Dim0(); ++b0) {
                    if (mask(b0, a1, a2) == 0) {
                        best = std::min<int64_t>(best, std::abs(a0 - b0));
                    }
                }
                result.push_back(best);
            }
        }
    }
    return result;
}

// Grids with unequal sides, and a side of 1 on each axis in turn.
const Dims kGrids[] = {{5, 7, 9}, {9, 4, 6}, {1, 8, 7}, {6, 1, 8}, {7, 9, 1}, {1, 1, 11}, {12, 1, 1}, {3, 13, 2}};

TEST(SquaredEuclideanDistanceTransform, RandomMasksMatchTheNearestZeroThreeWays) {
    // The fixed seed makes every mask, and so every failure, reproducible.
    std::mt19937 random(42);
    for (const Dims& d : kGrids) {
        for (double share : {0.05, 0.3}) {
            const Array3D<int> mask = RandomMask(d, share, random);
            SCOPED_TRACE(testing::Message() << d.d0 << "x" << d.d1 << "x" << d.d2 << " share " << share);
            const std::vector<int64_t> expected = BruteForce(mask);

            Transform once;
            Array3D<int64_t> out;
            once.Run(mask, out);
            EXPECT_EQ(expected, Values(out));
            EXPECT_EQ(d.d0, out.Dim0());
            EXPECT_EQ(d.d1, out.Dim1());
            EXPECT_EQ(d.d2, out.Dim2());

            {
                // With the switch on and chunk counts of 1, a staged run takes three calls: two
                // return 1 and the third returns 2. AsyncStep is then back at 1, ready to start
                // over.
                AsyncSwitch on(true);
                Transform staged;
                Array3D<int64_t> stagedOut;
                EXPECT_EQ(1, staged.RunAsync(mask, stagedOut, 1, 1));
                EXPECT_EQ(1, staged.RunAsync(mask, stagedOut, 1, 1));
                // Between the second and the last call the output holds the
                // first phase.
                EXPECT_EQ(FirstAxisDistances(mask), Values(stagedOut));
                EXPECT_EQ(2, staged.RunAsync(mask, stagedOut, 1, 1));
                EXPECT_EQ(expected, Values(stagedOut));
                EXPECT_EQ(1, staged.AsyncStep());
            }
            {
                AsyncSwitch off(false);
                Transform staged;
                Array3D<int64_t> stagedOut;
                // With the switch off, a single call with counts of 1 finishes the whole
                // transform.
                EXPECT_EQ(2, staged.RunAsync(mask, stagedOut, 1, 1));
                EXPECT_EQ(expected, Values(stagedOut));
            }
        }
    }
}

// Chunks cut the third axis; counts below 1 run as 1. With the switch off a
// call takes at most one step of each phase.
TEST(SquaredEuclideanDistanceTransform, ChunkedStagesGiveTheSameResult) {
    std::mt19937 random(7);
    const Dims d{6, 5, 7};
    const Array3D<int> mask = RandomMask(d, 0.1, random);
    const std::vector<int64_t> expected = BruteForce(mask);
    struct Case {
        bool async;
        int a, b;
        std::vector<int> results;
    };
    // With the switch on, the cases take a + b + 1 calls. 2 and 3 give six calls. 0 and -4 run as
    // 1 and 1, giving three. 9 chunks over a third axis of only 7 still take nine calls for the
    // first count, eleven in all.
    const Case cases[] = {
        {true, 2, 3, {1, 1, 1, 1, 1, 2}},
        {true, 0, -4, {1, 1, 2}},
        {true, 9, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}},  // more chunks than indices
        {false, 3, 2, {1, 1, 1, 2}},
        {false, 1, 3, {1, 1, 2}},
        {false, -1, 0, {2}},
    };
    // Each case uses a fresh Transform and output, and compares the output only after its last
    // call.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.async << " " << c.a << " " << c.b);
        AsyncSwitch sw(c.async);
        Transform t;
        Array3D<int64_t> out;
        std::vector<int> results;
        for (size_t call = 0; call < c.results.size(); ++call) {
            results.push_back(t.RunAsync(mask, out, c.a, c.b));
        }
        EXPECT_EQ(c.results, results);
        EXPECT_EQ(expected, Values(out));
    }
}

TEST(SquaredEuclideanDistanceTransform, TheDocumentedCases) {
    Array3D<int> mask;
    Transform t;
    Array3D<int64_t> out;

    // No feature voxel: unreachable everywhere.
    mask.SetSize(4, 3, 5);
    for (int i = 0; i < mask.Size(); ++i) {
        mask[i] = 1;
    }
    t.Run(mask, out);
    for (int i = 0; i < out.Size(); ++i) {
        ASSERT_EQ(100000001, out[i]);
    }
    // All features: 0 everywhere.
    for (int i = 0; i < mask.Size(); ++i) {
        mask[i] = 0;
    }
    // The same object and output are reused at the same size, so no leftover from the all-ones run
    // may survive.
    t.Run(mask, out);
    for (int i = 0; i < out.Size(); ++i) {
        ASSERT_EQ(0, out[i]);
    }
    // One corner of a 3 x 3 x 3 grid.
    mask.SetSize(3, 3, 3);
    for (int i = 0; i < mask.Size(); ++i) {
        mask[i] = 5;
    }
    mask(0, 0, 0) = 0;
    t.Run(mask, out);
    // Squared distances from the corner (0, 0, 0): (2, 2, 2) gives 4 + 4 + 4 = 12, (1, 1, 1) gives
    // 3, and (2, 2, 0) gives 8.
    EXPECT_EQ(12, out(2, 2, 2));
    EXPECT_EQ(1, out(1, 0, 0));
    EXPECT_EQ(1, out(0, 1, 0));
    EXPECT_EQ(1, out(0, 0, 1));
    EXPECT_EQ(3, out(1, 1, 1));
    EXPECT_EQ(8, out(2, 2, 0));
}

// A grid with a side of 0 has nothing to transform, in one call or in steps.
TEST(SquaredEuclideanDistanceTransform, GridsWithoutCells) {
    // Each axis is zero in turn, then all three together.
    const Dims empty[] = {{0, 3, 4}, {3, 0, 4}, {3, 4, 0}, {0, 0, 0}};
    for (const Dims& d : empty) {
        Array3D<int> mask;
        mask.SetSize(d.d0, d.d1, d.d2);
        Transform t;
        Array3D<int64_t> out;
        t.Run(mask, out);
        EXPECT_EQ(0, out.Size());
        for (bool async : {true, false}) {
            AsyncSwitch sw(async);
            int result = 0;
            // The loop stops at the first 2 or after three calls. An empty grid must therefore
            // finish within three calls in either mode.
            for (int call = 0; call < 3 && result != 2; ++call) {
                result = t.RunAsync(mask, out, 1, 1);
            }
            EXPECT_EQ(2, result);
            // The output still takes the mask's sides even when it has no cells.
            EXPECT_EQ(d.d1, out.Dim1());
        }
    }
}

// One object over growing and shrinking grids answers as fresh ones.
TEST(SquaredEuclideanDistanceTransform, ReuseEqualsFreshObjects) {
    std::mt19937 random(3);
    // The sizes grow and shrink in turn, so buffers sized for a larger grid are reused on a
    // smaller one.
    const Dims sizes[] = {{3, 4, 5}, {8, 9, 7}, {2, 2, 2}, {1, 10, 3}, {9, 9, 9}, {4, 1, 1}};
    Transform reused;
    Array3D<int64_t> reusedOut;
    // The one reused object runs first with the switch off and then with it on, carrying its state
    // across both.
    for (bool async : {false, true}) {
        AsyncSwitch sw(async);
        for (const Dims& d : sizes) {
            const Array3D<int> mask = RandomMask(d, 0.15, random);
            Transform fresh;
            Array3D<int64_t> freshOut;
            fresh.Run(mask, freshOut);
            // Drives the staged run to completion. The following Run on the same object shows the
            // staged and one-call paths leave each other no stale state.
            while (reused.RunAsync(mask, reusedOut, 1, 1) != 2) {
            }
            EXPECT_EQ(Values(freshOut), Values(reusedOut)) << d.d0 << "x" << d.d1 << "x" << d.d2;
            reused.Run(mask, reusedOut);
            EXPECT_EQ(Values(freshOut), Values(reusedOut)) << d.d0 << "x" << d.d1 << "x" << d.d2;
        }
    }
}

}  // namespace

namespace {

// The INF-aware arithmetic: INF absorbs every operand and a division by 0;
// other values are plain 64-bit arithmetic, divisions truncating toward
// zero.
TEST(SquaredEuclideanDistanceArithmetic, InfAbsorbsEveryOperation) {
    using namespace sedt;
    // 3000000000 exceeds the largest 32-bit int, so the sum and prod cases check 64-bit results.
    const int64_t big = 3000000000;  // beyond 32 bits
    // All results are computed when the table is built. F(5, 2, 4) = (5 - 2)^2 + 4 = 13. Sep(0, 1,
    // 4, 0) = (1 - 0 + 0 - 4) / 2 = -3 / 2, truncated to -1. Sep(3, 3, 1, 1) divides by 2 * 0 and
    // so yields INF.
    const struct {
        const char* name;
        int64_t result;
        int64_t expected;
    } cases[] = {
        {"sum", sum(2, 3), 5},
        {"sum of negatives", sum(-7, 4), -3},
        {"sum, INF first", sum(INF, -INF), INF},
        {"sum, INF second", sum(-5, INF), INF},
        {"sum past 32 bits", sum(big, big), 2 * big},
        {"prod", prod(-4, 6), -24},
        {"prod, INF first", prod(INF, 0), INF},
        {"prod, INF second", prod(0, INF), INF},
        {"prod past 32 bits", prod(big, 3), 3 * big},
        {"square", square(-9), 81},
        {"square of INF", square(INF), INF},
        {"opp", opp(12), -12},
        {"opp of INF", opp(INF), INF},
        {"intdivint", intdivint(7, 2), 3},
        {"intdivint truncates toward zero", intdivint(-7, 2), -3},
        {"intdivint by a negative", intdivint(7, -2), -3},
        {"intdivint by 0", intdivint(7, 0), INF},
        {"intdivint of INF", intdivint(INF, 3), INF},
        {"intdivint of 0 by 0", intdivint(0, 0), INF},
        {"F", F(5, 2, 4), 13},
        {"F of an unreachable site", F(5, 2, INF), INF},
        // Sites 1 and 4 with squares 9 and 0: (0 - 9 + 16 - 1) / 6 = 1.
        {"Sep", Sep(1, 4, 9, 0), 1},
        {"Sep truncates toward zero", Sep(0, 1, 4, 0), -1},
        {"Sep, the first site unreachable", Sep(1, 4, INF, 0), INF},
        {"Sep, the second site unreachable", Sep(1, 4, 9, INF), INF},
        {"Sep of one site", Sep(3, 3, 1, 1), INF},
    };
    // SCOPED_TRACE names the case, so a failure shows which operation broke.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, c.result);
    }
}

}  // namespace
