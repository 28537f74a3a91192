/*
 * Drives CChainCoder::Encode and three chain-code searchers over small ChainMap grids and checks
 * the traced chains. Each case writes pixel values into a zeroed map and traces from seeds or from
 * a scan of the whole map. It then compares the chain points, how the chains are packed in one
 * point buffer, the returned point count, the overflow flag and which pixels stay non-zero. The
 * searcher holds the threshold and reaches Encode through its IChainCodeSearcher interface. One
 * test instead calls a searcher's EncodePixelChain directly, after InitPitch. Other tests cover
 * per-point info, border clearing, cut-off buffers and invertPolarity.
 */
#include "NACommon/Edges/ChainCode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ChainMaps.h"

namespace {

using vela_test::ChainMap;
using vela_test::Points;
using vela_test::PointsOf;

// Bit OR'ed into a pixel value. The cases use it to tell strong pixels from weak ones that share
// the low value 100.
constexpr short kStrong = 0x4000;

// Picks which of the three searcher objects a case runs with.
enum class Searcher { kRing, k3x3, kAngular };

// One tracing scenario: the map contents, the seeds in the order they are given, the searcher and
// its threshold, and the expected result.
struct CoderCase {
    const char* name;
    // ((x, y), value) pairs written into a 14 by 12 map; every other pixel stays zero.
    std::vector<std::pair<std::pair<int, int>, short>> pixels;
    std::vector<std::pair<int, int>> seeds;
    Searcher searcher;
    int threshold;
    // Expected chains in storage order, each listed in its walking order.
    std::vector<Points> chains;
    std::vector<std::pair<int, int>> leftInMap;  // pixels that no chain took
};

TEST(ChainCoder, TracesChainsFromSeeds) {
    const std::vector<CoderCase> cases = {
        {"isolated pixel", {{{5, 5}, 100}}, {{5, 5}}, Searcher::kRing, 10, {{{5, 5}}}, {}},
        {"run seeded in its middle, left to right",
         {{{3, 4}, 100}, {{4, 4}, 100}, {{5, 4}, 100}, {{6, 4}, 100}, {{7, 4}, 100}},
         {{5, 4}},
         Searcher::kRing,
         10,
         {{{3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}}},
         {}},
        // Up the column, over the gap at (5, 4) by a ring step; the next near
        // search still heads up, so the left turn (4, 2) wins over the equal
        // (6, 2), which the ring then reaches.
        {"gap bridged by the ring, direction kept",
         {{{5, 6}, 100}, {{5, 5}, 100}, {{5, 3}, 100}, {{4, 2}, 100}, {{6, 2}, 100}},
         {{5, 6}},
         Searcher::kRing,
         10,
         {{{5, 6}, {5, 5}, {5, 3}, {4, 2}, {6, 2}}},
         {}},
        {"3x3 searcher does not bridge a gap",
         {{{5, 6}, 100}, {{5, 5}, 100}, {{5, 3}, 100}},
         {{5, 6}},
         Searcher::k3x3,
         10,
         {{{5, 6}, {5, 5}}},
         {{5, 3}}},
        // Forward tries north-east before south-east, so the backward trace
        // takes south-east and is stored first; the two differ too much to
        // join each other.
        {"equal costs take the earlier direction",
         {{{5, 5}, 100}, {{6, 4}, 105}, {{6, 6}, 95}},
         {{5, 5}},
         Searcher::kRing,
         9,
         {{{6, 6}, {5, 5}, {6, 4}}},
         {}},
        // West is tried last, but is cheaper than east straight on.
        {"cheaper neighbour wins over straight on",
         {{{5, 5}, 100}, {{6, 5}, 110}, {{4, 5}, 99}},
         {{5, 5}},
         Searcher::kRing,
         10,
         {{{6, 5}, {5, 5}, {4, 5}}},
         {}},
        {"strong run prefers a strong neighbour over a weak straight on",
         {{{3, 4}, kStrong | 100}, {{4, 4}, 100}, {{4, 3}, kStrong | 100}},
         {{3, 4}},
         Searcher::kRing,
         10,
         {{{3, 4}, {4, 3}, {4, 4}}},
         {}},
        {"strong run continues into weak pixels",
         {{{3, 4}, kStrong | 100}, {{4, 4}, kStrong | 100}, {{5, 4}, 100}, {{6, 4}, 100}},
         {{3, 4}},
         Searcher::kRing,
         10,
         {{{3, 4}, {4, 4}, {5, 4}, {6, 4}}},
         {}},
        {"weak run stops at a strong pixel",
         {{{3, 4}, 100}, {{4, 4}, 100}, {{5, 4}, kStrong | 100}},
         {{3, 4}},
         Searcher::kRing,
         10,
         {{{3, 4}, {4, 4}}},
         {{5, 4}}},
        {"value step above the threshold ends the run",
         {{{3, 4}, 100}, {{4, 4}, 111}, {{5, 4}, 111}},
         {{3, 4}, {4, 4}},
         Searcher::kRing,
         10,
         {{{3, 4}}, {{4, 4}, {5, 4}}},
         {}},
        {"threshold -1 accepts nothing",
         {{{3, 4}, 100}, {{4, 4}, 100}, {{5, 4}, 100}},
         {{3, 4}, {4, 4}, {5, 4}},
         Searcher::kRing,
         -1,
         {{{3, 4}}, {{4, 4}}, {{5, 4}}},
         {}},
        // Both traces start heading east, whose reversal the 3x3 search skips.
        {"3x3 never tries the reversal",
         {{{4, 4}, 100}, {{3, 4}, 100}},
         {{4, 4}},
         Searcher::k3x3,
         0,
         {{{4, 4}}},
         {{3, 4}}},
        {"orientations compare modulo 180",
         {{{3, 4}, 175}, {{4, 4}, 5}, {{5, 4}, 30}},
         {{3, 4}},
         Searcher::kAngular,
         10,
         {{{3, 4}, {4, 4}}},
         {{5, 4}}},
        {"a seed already taken starts no chain",
         {{{3, 4}, 100}, {{4, 4}, 100}, {{8, 6}, 100}},
         {{3, 4}, {4, 4}, {8, 6}},
         Searcher::kRing,
         10,
         {{{3, 4}, {4, 4}}, {{8, 6}}},
         {}},
    };
    // Each case builds a fresh map, fresh seeds and fresh searchers, so nothing carries over from
    // the previous case.
    for (const CoderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChainMap map(14, 12);
        for (const auto& p : c.pixels) {
            map.Set(p.first.first, p.first.second, p.second);
        }
        // Seeds set only x and y; every other field keeps its default.
        std::vector<PointChain> seeds;
        for (const auto& s : c.seeds) {
            PointChain seed;
            seed.x = s.first;
            seed.y = s.second;
            seeds.push_back(seed);
        }
        CChainCodeSearcher ring;
        CCCSearcher3x3 near;
        CCCDirConsistSearcher3x3 angular;
        // Binding the chosen searcher to the interface lets one Encode call serve all three kinds.
        IChainCodeSearcher& searcher = c.searcher == Searcher::kRing
                                           ? static_cast<IChainCodeSearcher&>(ring)
                                           : (c.searcher == Searcher::k3x3 ? static_cast<IChainCodeSearcher&>(near)
                                                                           : angular);
        // The field is int16_t. The "threshold -1" case passes -1 through this cast unchanged.
        searcher.threshold = static_cast<int16_t>(c.threshold);
        PointChainsCollection chains;
        // 64 points and 64 codes are far more than any case needs. The code room is passed in
        // bytes: 64 ints at 4 bytes each.
        std::vector<PointChain> points(64);
        std::vector<int> codes(64);
        CChainCoder coder;
        // The null argument is where the CollectInfo test passes its per-pixel info map.
        const int added = coder.Encode(chains, points.data(), 64, seeds.data(), static_cast<int>(seeds.size()),
                                       map.Data(), map.Pitch(), codes.data(), 64 * 4, nullptr, searcher);
        ASSERT_EQ(chains.Size(), static_cast<int>(c.chains.size()));
        int total = 0;
        for (int i = 0; i < chains.Size(); ++i) {
            EXPECT_EQ(PointsOf(chains[i]), c.chains[i]) << "chain " << i;
            // Chain i must start right after the points of chains 0 to i-1. For example, with
            // chains of 3 and 2, the second starts at points + 3.
            EXPECT_EQ(chains[i].items, points.data() + total) << "chains follow each other in the buffer";
            total += chains[i].count;
        }
        // Encode returns the number of points it stored, summed over all chains.
        EXPECT_EQ(added, total);
        EXPECT_EQ(chains.totalItems, total);
        // The buffers are never filled here, so no overflow may be reported.
        EXPECT_FALSE(coder.Overflowed());
        // Every chained pixel is consumed, and only those.
        std::vector<std::pair<int, int>> left;
        // The scan runs row by row, so leftInMap must list pixels ordered by y, then x.
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 14; ++x) {
                if (map.At(x, y) != 0) {
                    left.emplace_back(x, y);
                }
            }
        }
        EXPECT_EQ(left, c.leftInMap);
    }
}

TEST(ChainCoder, RingStepsKeepTheDirectionAndNearStepsTurnIt) {
    ChainMap map(14, 12);
    for (const auto& p : std::vector<std::pair<int, int>>{{5, 6}, {5, 5}, {5, 3}, {4, 2}}) {
        map.Set(p.first, p.second, 100);
    }
    CChainCodeSearcher searcher;
    searcher.threshold = 10;
    // Encode takes the pitch as an argument. Called directly, the searcher gets it from InitPitch
    // before tracing.
    searcher.InitPitch(map.Pitch());
    std::vector<int> codes(16);
    // The start pointer is row 6 times the pitch plus column 5, that is pixel (5, 6). n counts the
    // codes written, including the end code.
    const int n = searcher.EncodePixelChain(map.Data() + 6 * map.Pitch() + 5, codes.data(), 16);
    // up (2), ring (0, -2) is code 12, then a left turn from up (3), end.
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + n), (std::vector<int>{2, 12, 3, kChainEndCode}));
}

// Uses the Encode overload without seeds, which scans a 14 by 12 map. It returns 6: five run
// pixels plus the lone (9, 8). The row-4 run is stored first.
TEST(ChainCoder, LineScanTracesEveryPixelOnce) {
    ChainMap map(14, 12);
    for (int x = 3; x <= 7; ++x) {
        map.Set(x, 4, 100);
    }
    map.Set(9, 8, 100);
    CChainCodeSearcher searcher;
    searcher.threshold = 10;
    PointChainsCollection chains;
    std::vector<PointChain> points(64);
    std::vector<int> codes(64);
    CChainCoder coder;
    EXPECT_EQ(coder.Encode(chains, points.data(), 64, map.Data(), 14, 12, map.Pitch(), codes.data(), 256, searcher), 6);
    ASSERT_EQ(chains.Size(), 2);
    EXPECT_EQ(PointsOf(chains[0]), (Points{{3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}}));
    EXPECT_EQ(PointsOf(chains[1]), (Points{{9, 8}}));
}

TEST(ChainCoder, CollectInfoGivesEveryPointItsSeedsInfo) {
    ChainMap map(14, 12);
    std::vector<PointChain> seeds;
    // Each seed's info points at its own tag: 10 for x = 3 up to 13 for x = 6.
    static const int tags[4] = {10, 11, 12, 13};
    for (int i = 0; i < 4; ++i) {
        map.Set(3 + i, 5, 100);
        PointChain seed;
        seed.x = 3 + i;
        seed.y = 5;
        seed.info = &tags[i];
        seeds.push_back(seed);
    }
    // One null slot for each cell of the map, pitch times 12 rows.
    std::vector<const void*> infoMap(map.Pitch() * 12, nullptr);
    CCCSearcher3x3 searcher;
    // All four pixels are 100, so every step differs by 0 and a threshold of 0 accepts it.
    searcher.threshold = 0;
    PointChainsCollection chains;
    std::vector<PointChain> points(8);
    std::vector<int> codes(16);
    CChainCoder coder;
    // Seeded at the third pixel: the points are not in seed order.
    std::swap(seeds[0], seeds[2]);
    // A result of 4 means the whole run became one chain from the first seed. points[0..3]
    // therefore hold all four pixels, whatever order they were walked in.
    ASSERT_EQ(coder.Encode(chains, points.data(), 8, seeds.data(), 4, map.Data(), map.Pitch(), codes.data(), 64,
                           infoMap.data(), searcher),
              4);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(points[i].info, nullptr);
        // The point at x gets the tag of the seed at x, 10 + x - 3, not the tag of the seed the
        // trace began from.
        EXPECT_EQ(*static_cast<const int*>(points[i].info), 10 + points[i].x - 3);
    }
}

TEST(ChainCoder, SetZeroBoundariesClearsTheOuterRing) {
    // The pitch exceeds the width, so each row has two padding cells at x = 6 and 7.
    const int width = 6, height = 5, pitch = 8;
    std::vector<short> map(pitch * height, 7);
    CChainCoder::SetZeroBoundaries(map.data(), width, height, pitch);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < pitch; ++x) {
            // Only cells inside the 6 by 5 image count. Padding cells must keep 7, as must the
            // interior.
            const bool border = x < width && (y == 0 || y == height - 1 || x == 0 || x == width - 1);
            EXPECT_EQ(map[y * pitch + x], border ? 0 : 7) << x << "," << y;
        }
    }
}

TEST(ChainCoder, FullBuffersCutTracesAndDropTheRest) {
    struct Limit {
        const char* name;
        int points;
        int codeBytes;
        int chainLimit;
        // Expected stored chain lengths, in order; {10, 1} means nothing was cut.
        std::vector<int> counts;  // chain lengths
    };
    // A run of 10 from (2, 5) seeded at (2, 5), then a lone pixel (4, 8).
    const std::vector<Limit> limits = {
        {"room for everything", 64, 256, 0, {10, 1}},
        {"points end inside the run", 4, 256, 0, {4}},
        {"points end with the run", 10, 256, 0, {10}},
        {"codes end inside the run", 64, 12, 0, {2, 1}},
        {"one chain only", 64, 256, 1, {10}},
    };
    for (const Limit& l : limits) {
        SCOPED_TRACE(l.name);
        ChainMap map(16, 12);
        for (int x = 2; x < 12; ++x) {
            map.Set(x, 5, 100);
        }
        map.Set(4, 8, 100);
        std::vector<PointChain> seeds(2);
        seeds[0].x = 2;
        seeds[0].y = 5;
        seeds[1].x = 4;
        seeds[1].y = 8;
        CChainCodeSearcher searcher;
        searcher.threshold = 10;
        PointChainsCollection chains;
        // Reserve with a cap of 1 holds one chain, so the lone pixel's chain is dropped.
        if (l.chainLimit > 0) {
            chains.Reserve(l.chainLimit, true);
        }
        // Exactly the room given, so that the sanitizer sees any write past it.
        std::vector<PointChain> points(l.points);
        // The int buffer is a quarter of the byte count. For example, 12 bytes give 3 ints.
        std::vector<int> codes(l.codeBytes / 4);
        CChainCoder coder;
        coder.Encode(chains, points.data(), l.points, seeds.data(), 2, map.Data(), map.Pitch(), codes.data(),
                     l.codeBytes, nullptr, searcher);
        std::vector<int> counts;
        for (int i = 0; i < chains.Size(); ++i) {
            counts.push_back(chains[i].count);
            for (int k = 0; k < chains[i].count; ++k) {
                // A cut chain must keep its leading points: chain 0 is x = 2 + k along row 5, and
                // chain 1 is the lone pixel at x = 4.
                EXPECT_EQ(chains[i].items[k].x, i == 0 ? 2 + k : 4);
            }
        }
        EXPECT_EQ(counts, l.counts);
        // Overflow must be reported exactly when the result falls short of the full {10, 1}.
        EXPECT_EQ(coder.Overflowed(), l.counts != std::vector<int>({10, 1}));
    }
}

TEST(ChainCoder, InvertPolaritySwapsTheEnds) {
    // CHAIN_NONE has no end to swap and maps to itself.
    EXPECT_EQ(invertPolarity(CHAIN_NONE), CHAIN_NONE);
    EXPECT_EQ(invertPolarity(CHAIN_HEAD), CHAIN_TAIL);
    EXPECT_EQ(invertPolarity(CHAIN_TAIL), CHAIN_HEAD);
}

}  // namespace
