/*
 * Tests ChainConnectorMeta, which joins raw chains end to end, closes rings, reorders zigzags and
 * scores distances with magSquare, and tests StraightSegments, which splits a chain into straight
 * pieces. PlainFunctions supplies the connector's callbacks: which chains take part, the value of
 * an end point, and the cost of joining two ends. RawChains lays chains back to back in one point
 * buffer, and Line and Concat build their points. Each connector test calls Initialize, then Set,
 * then ConnectRawChains. LChain builds an L-shaped chain whose points carry depth info, for the
 * segment tests.
 */
#include "NACommon/Edges/ChainConnector.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "ChainMaps.h"
#include "EdgeFrames.h"
#include "NACommon/Edges/StraightSegments.h"
#include "VirtualSlot.h"

namespace {

using vela_test::Points;
using vela_test::PointsOf;

// Cost: squared pixel distance plus the squared value difference; ends whose
// values differ by more than maxValueDifference, or whose chains are joined
// already, never fit. A point's value is the int its info points at (0
// without).
class PlainFunctions : public CChainConnectorFunctions {
public:
    // noFitCost is what Dist returns for a pair that must not join.
    PlainFunctions() {
        noFitCost = 1 << 30;
        maxElements = 400;
        // The row-limit test lowers rowBins to 10.
        rowBins = 40;
        valueWeight = 1;
        distanceWeight = 1;
        // Compared with the squared value difference in Dist, so end values up to 10 apart can
        // fit.
        maxValueDifference = 100;
    }
    // Closed chains are not offered for connection.
    bool shouldConnectChain(const PointChainT& chain) const override { return !chain.cyclic; }
    // Points without info count as 0, so in most cases every end value is 0 and only distance
    // decides.
    int GetConnectElmVal(const PointChain& point) const override {
        return point.info != nullptr ? *static_cast<const int*>(point.info) : 0;
    }
    // For example, ends at (5, 5) and (7, 5) with values 10 and 14 give dv = -4: 16 for the value
    // plus 4 for the distance, a cost of 20.
    int Dist(const CConnectElm1& a, const CConnectElm1& b) const override {
        const int dv = a.value - b.value;
        // A link already in a's left or right means the two chains are joined, so they may not
        // pair again.
        if (dv * dv > maxValueDifference || b.chain == a.chain->left || b.chain == a.chain->right) {
            return noFitCost;
        }
        const int dx = a.x - b.x, dy = a.y - b.y;
        return dv * dv * valueWeight + (dx * dx + dy * dy) * distanceWeight;
    }
};

// Raw chains laid one after another into one point buffer, as the coder
// leaves them.
class RawChains {
public:
    // 4096 points are far more than any test lays down.
    RawChains() : m_points(4096) {}
    PointChainT& Add(const Points& points, int value = 0, const int* pointValue = nullptr) {
        // End gives the slot after the points of the chains added so far, so each new chain
        // follows the last.
        PointChain* items = m_chains.End(m_points.data());
        for (size_t i = 0; i < points.size(); ++i) {
            items[i].x = points[i].first;
            items[i].y = points[i].second;
            // Every point of the chain shares the same info pointer. The closure test later
            // rewrites single ends through the returned chain.
            items[i].info = pointValue;
        }
        PointChainT* chain = m_chains.Add(items, static_cast<int>(points.size()));
        chain->value = value;
        return *chain;
    }
    PointChainsCollection& Chains() { return m_chains; }

private:
    std::vector<PointChain> m_points;
    PointChainsCollection m_chains;
};

// Integer points from (x0, y0) to (x1, y1) inclusive, in n = max(|dx|, |dy|) steps with truncating
// division. For example, Line(10, 5, 7, 5) gives x = 10, 9, 8, 7, and equal ends give one point.
Points Line(int x0, int y0, int x1, int y1) {
    Points points;
    const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= n; ++i) {
        points.emplace_back(x0 + (n == 0 ? 0 : (x1 - x0) * i / n), y0 + (n == 0 ? 0 : (y1 - y0) * i / n));
    }
    return points;
}

// Keeps the parts in order and keeps any repeated point.
Points Concat(std::initializer_list<Points> parts) {
    Points all;
    for (const Points& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}


// One expected output chain: its points, its summed chain value and its closed flag.
struct Expected {
    Points points;
    int value;
    bool cyclic;
};

struct ConnectCase {
    const char* name;
    std::vector<Points> chains;
    // Chain values, one for each entry of chains.
    std::vector<int> values;
    std::vector<Expected> out;
};

TEST(ChainConnector, JoinsMutualBestFits) {
    const std::vector<ConnectCase> cases = {
        {"tail to head, values summed",
         {Line(2, 5, 5, 5), Line(7, 5, 10, 5)},
         {1, 2},
         {{Concat({Line(2, 5, 5, 5), Line(7, 5, 10, 5)}), 3, false}}},
        {"tail to tail copies the second reversed",
         {Line(2, 5, 5, 5), Line(10, 5, 7, 5)},
         {1, 1},
         {{Concat({Line(2, 5, 5, 5), Line(7, 5, 10, 5)}), 2, false}}},
        // A's tail prefers B's head, which prefers C's tail: B and C join in
        // the first pass, and A's tail then takes D's head in the second.
        {"mutual choice first, the rest look again",
         {Line(0, 5, 5, 5), Line(7, 5, 14, 5), Line(8, 12, 8, 6), Line(4, 3, 4, 0)},
         {1, 1, 1, 1},
         {{Concat({Line(0, 5, 5, 5), Line(4, 3, 4, 0)}), 2, false},
          {Concat({Line(8, 12, 8, 6), Line(7, 5, 14, 5)}), 2, false}}},
        {"a chain never joins itself, closed when its ends are near",
         {Concat({Line(5, 5, 8, 5), Line(8, 6, 8, 8), Line(7, 8, 5, 8), Line(5, 7, 5, 6)})},
         {1},
         {{Concat({Line(5, 5, 8, 5), Line(8, 6, 8, 8), Line(7, 8, 5, 8), Line(5, 7, 5, 6)}), 1, true}}},
        {"ends on one point are not closed",
         {Concat({Line(5, 5, 8, 5), Line(8, 6, 8, 8), Line(7, 8, 5, 8), Line(5, 7, 5, 5)})},
         {1},
         {{Concat({Line(5, 5, 8, 5), Line(8, 6, 8, 8), Line(7, 8, 5, 8), Line(5, 7, 5, 5)}), 1, false}}},
        // Listed C, B, A: C and B are linked on their left, so only A starts
        // the walk.
        {"three in a row walked from the one without a left link",
         {Line(14, 5, 17, 5), Line(8, 5, 12, 5), Line(2, 5, 6, 5)},
         {1, 10, 100},
         {{Concat({Line(2, 5, 6, 5), Line(8, 5, 12, 5), Line(14, 5, 17, 5)}), 111, false}}},
        // Every chain linked on both sides: the second pass walks from the
        // first chain round to it.
        {"closed ring of chains",
         {Line(2, 2, 8, 2), Line(10, 3, 10, 8), Line(8, 10, 2, 10), Line(0, 8, 0, 4)},
         {1, 1, 1, 1},
         {{Concat({Line(2, 2, 8, 2), Line(10, 3, 10, 8), Line(8, 10, 2, 10), Line(0, 8, 0, 4)}), 4, true}}},
        {"ends too far apart stay apart",
         {Line(1, 5, 5, 5), Line(9, 5, 13, 5)},
         {1, 2},
         {{Line(1, 5, 5, 5), 1, false}, {Line(9, 5, 13, 5), 2, false}}},
    };
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawChains raw;
        for (size_t i = 0; i < c.chains.size(); ++i) {
            raw.Add(c.chains[i], c.values[i]);
        }
        PlainFunctions functions;
        ChainConnectorMeta connector;
        // The last argument is the one ClosureNeedsCloseValues varies.
        connector.Initialize(&functions, 3, 3, 0);
        connector.Set(0, 40, 40, nullptr);
        PointChainsCollection out;
        // Exactly as many output slots as input points, since joining copies each point once.
        std::vector<PointChain> outPoints(raw.Chains().totalItems);
        const int copied = connector.ConnectRawChains(raw.Chains(), out, outPoints.data(),
                                                      static_cast<int>(outPoints.size()));
        // No point may be lost or copied twice.
        EXPECT_EQ(copied, raw.Chains().totalItems);
        EXPECT_FALSE(connector.Overflowed());
        ASSERT_EQ(out.Size(), static_cast<int>(c.out.size()));
        for (int i = 0; i < out.Size(); ++i) {
            EXPECT_EQ(PointsOf(out[i]), c.out[i].points) << "chain " << i;
            EXPECT_EQ(out[i].value, c.out[i].value) << "chain " << i;
            EXPECT_EQ(out[i].cyclic, c.out[i].cyclic) << "chain " << i;
            // Links used while joining must be cleared in the output chains.
            EXPECT_EQ(out[i].left, nullptr);
            EXPECT_EQ(out[i].right, nullptr);
        }
    }
}

TEST(ChainConnector, ClosureNeedsCloseValues) {
    static const int low = 10, high = 14;
    // The first point has value 10 and the last 14, a squared difference of 16, which is within
    // maxValueDifference. Closure comes out false with 3 and true with 4.
    for (const int cyclicDifference : {3, 4}) {
        RawChains raw;
        PointChainT& chain = raw.Add(Concat({Line(5, 5, 8, 5), Line(8, 6, 8, 8), Line(7, 8, 5, 8), Line(5, 7, 5, 6)}));
        // The items point into RawChains' buffer, so this changes the stored end points.
        chain.items[0].info = &low;
        chain.items[chain.count - 1].info = &high;
        PlainFunctions functions;
        ChainConnectorMeta connector;
        connector.Initialize(&functions, 3, 3, cyclicDifference);
        connector.Set(0, 40, 40, nullptr);
        PointChainsCollection out;
        std::vector<PointChain> outPoints(raw.Chains().totalItems);
        connector.ConnectRawChains(raw.Chains(), out, outPoints.data());
        ASSERT_EQ(out.Size(), 1);
        EXPECT_EQ(out[0].cyclic, cyclicDifference == 4) << cyclicDifference;
    }
}

TEST(ChainConnector, EndsPastTheHundredthOfARowTakeNoPart) {
    // 60 two-point chains along one row, each tail 4 pixels before the next
    // head: 120 ends, of which the first 100 (chains 0 to 49) are binned.
    RawChains raw;
    for (int i = 0; i < 60; ++i) {
        raw.Add(Line(5 * i, 5, 5 * i + 1, 5), 1);
    }
    PlainFunctions functions;
    functions.rowBins = 10;
    ChainConnectorMeta connector;
    connector.Initialize(&functions, 4, 1, 0);
    connector.Set(0, 400, 10, nullptr);
    PointChainsCollection out;
    std::vector<PointChain> outPoints(raw.Chains().totalItems);
    connector.ConnectRawChains(raw.Chains(), out, outPoints.data());
    // One joined chain of 50 two-point chains (100 points, value 50 from fifty values of 1), plus
    // the 10 unbinned chains 50 to 59 left alone.
    ASSERT_EQ(out.Size(), 11);
    EXPECT_EQ(out[0].count, 100);
    EXPECT_EQ(out[0].value, 50);
    for (int i = 1; i < 11; ++i) {
        EXPECT_EQ(out[i].count, 2);
        // Chain 49 + i starts at x = 5(49 + i), for example 250 for i = 1.
        EXPECT_EQ(out[i].items[0].x, 5 * (49 + i));
    }
    // The dropped ends are reported as an overflow.
    EXPECT_TRUE(connector.Overflowed());
}

TEST(ChainConnector, FullOutputsDropWhatDoesNotFit) {
    struct Room {
        const char* name;
        int chains;
        int points;
        std::vector<int> counts;
    };
    // Two joinable chains of 4 and a lone chain of 3.
    const std::vector<Room> rooms = {
        {"everything fits", 0, 11, {8, 3}},
        {"one output chain", 1, 11, {8}},
        {"points for the first run only", 0, 9, {8}},
        {"points for part of the run", 0, 6, {4}},
    };
    for (const Room& room : rooms) {
        SCOPED_TRACE(room.name);
        RawChains raw;
        raw.Add(Line(2, 5, 5, 5), 1);
        raw.Add(Line(7, 5, 10, 5), 1);
        raw.Add(Line(2, 20, 4, 20), 1);
        PlainFunctions functions;
        ChainConnectorMeta connector;
        connector.Initialize(&functions, 3, 3, 0);
        connector.Set(0, 40, 40, nullptr);
        PointChainsCollection out;
        if (room.chains > 0) {
            // A cap of one output chain keeps the joined pair and drops the lone chain.
            out.Reserve(room.chains, true);
        }
        std::vector<PointChain> outPoints(room.points);
        const int copied = connector.ConnectRawChains(raw.Chains(), out, outPoints.data(), room.points);
        std::vector<int> counts;
        int total = 0;
        for (int i = 0; i < out.Size(); ++i) {
            counts.push_back(out[i].count);
            total += out[i].count;
        }
        EXPECT_EQ(counts, room.counts);
        EXPECT_EQ(copied, total);
        // Overflow is expected exactly when something was dropped, leaving fewer than two chains.
        EXPECT_EQ(connector.Overflowed(), room.counts.size() < 2);
    }
}

TEST(ChainConnector, ZigzagsAreStraightened) {
    struct Zigzag {
        Points in;
        bool cyclic;
        Points out;
    };
    const std::vector<Zigzag> cases = {
        {{{0, 0}, {2, 0}, {1, 0}, {3, 0}}, false, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, false, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {{{0, 0}, {2, 0}, {1, 0}}, false, {{0, 0}, {2, 0}, {1, 0}}},
        // Across the closure of a ring: the last two points swap, and only
        // when the chain is closed.
        {{{1, 0}, {2, 0}, {3, 1}, {2, 2}, {1, 2}, {0, 0}, {0, 1}},
         true,
         {{1, 0}, {2, 0}, {3, 1}, {2, 2}, {1, 2}, {0, 1}, {0, 0}}},
        {{{1, 0}, {2, 0}, {3, 1}, {2, 2}, {1, 2}, {0, 0}, {0, 1}},
         false,
         {{1, 0}, {2, 0}, {3, 1}, {2, 2}, {1, 2}, {0, 0}, {0, 1}}},
    };
    for (const Zigzag& z : cases) {
        std::vector<PointChain> points(z.in.size());
        for (size_t i = 0; i < z.in.size(); ++i) {
            points[i].x = z.in[i].first;
            points[i].y = z.in[i].second;
        }
        ChainConnectorMeta::ReorderZigzagSingle(points.data(), static_cast<int>(points.size()), z.cyclic);
        Points result;
        for (const PointChain& p : points) {
            result.emplace_back(p.x, p.y);
        }
        EXPECT_EQ(result, z.out);
    }
}

TEST(ChainConnector, MagSquareIsAHundredTimesTheDistanceUpTo33) {
    const std::vector<std::pair<std::pair<int, int>, int>> cases = {
        {{0, 0}, 0},   {{1, 0}, 100},  {{1, 1}, 141}, {{2, 1}, 224}, {{3, 3}, 424},
        {{4, 4}, 566}, {{5, 2}, 539},  {{4, 3}, 500}, {{3, 5}, 10000}, {{6, 0}, 10000},
        {{-3, 4}, 500}, {{0, -5}, 500},
    };
    for (const auto& c : cases) {
        // p stays default-constructed, and the table treats it as the origin.
        PointChain p, q;
        q.x = c.first.first;
        q.y = c.first.second;
        EXPECT_EQ(ChainConnectorMeta::magSquare(p, q), c.second) << q.x << "," << q.y;
    }
}

// An L of chain points at 2000 mm: 6 along a row, then 14 down a column.
class LChain {
public:
    explicit LChain(const NAConversions& conversions) {
        // Every point gets the shift that DepthToShift gives for 2000, rounded to uint16_t.
        const uint16_t shift = static_cast<uint16_t>(std::lround(conversions.DepthToShift(2000.0f)));
        for (int i = 0; i < 20; ++i) {
            // Points 0 to 5 run from (40, 30) to the corner (45, 30). Points 6 to 19 go down from
            // (45, 31) to (45, 44).
            const int x = i < 6 ? 40 + i : 45;
            const int y = i < 6 ? 30 : 30 + (i - 5);
            ChainPointInfo info;
            info.x = static_cast<float>(x);
            info.y = static_cast<float>(y);
            info.shift = shift;
            info.depth = 2000.0f;
            m_infos.push_back(info);
        }
        for (int i = 0; i < 20; ++i) {
            PointChain p;
            p.x = static_cast<int>(m_infos[i].x);
            p.y = static_cast<int>(m_infos[i].y);
            // Points keep pointers into m_infos. A deque is used because push_back on a deque
            // leaves earlier elements where they are.
            p.info = &m_infos[i];
            m_points.push_back(p);
        }
        // The value 7 is what the split pieces must inherit.
        m_chains.Add(m_points.data(), 20)->value = 7;
    }
    PointChainsCollection& Chains() { return m_chains; }

private:
    std::deque<ChainPointInfo> m_infos;
    std::vector<PointChain> m_points;
    PointChainsCollection m_chains;
};

std::vector<int> Indices(const Pool<int>& pool) {
    return std::vector<int>(pool.Elements(), pool.Elements() + pool.Size());
}

TEST(ChainSegments, ChainsAreSimplifiedInWalkingOrder) {
    vela_test::EdgeHub hub(vela_test::EdgeHub::Tables::kClosedForm);
    ASSERT_TRUE(hub.Ready());
    LChain chain(hub.Hub());
    StraightSegments segments(64);
    // The flag after the sizes picks walking from the first or the last point. The corner is index
    // 5 from the start and 19 - 5 = 14 from the end.
    ASSERT_TRUE(segments.Create(&hub.Hub(), chain.Chains()[0], 160, 120, true, 1.0f, 1.0f, 5.0f));
    EXPECT_EQ(Indices(segments.KeptIndices()), (std::vector<int>{0, 5, 19}));
    EXPECT_EQ(segments.OwnPool().Size(), 0);
    // QQVGA is the resolution for 160 by 120. Sizes of no resolution, like 161 by 120, make Create
    // fail.
    EXPECT_EQ(segments.GetResolution(), QQVGA);
    // Walked from its last point, the corner is the 15th point.
    ASSERT_TRUE(segments.Create(&hub.Hub(), chain.Chains()[0], 160, 120, false, 1.0f, 1.0f, 5.0f));
    EXPECT_EQ(Indices(segments.KeptIndices()), (std::vector<int>{0, 14, 19}));
    // Sizes of no resolution, or a chain of one point, give nothing.
    EXPECT_FALSE(segments.Create(&hub.Hub(), chain.Chains()[0], 161, 120, true, 1.0f, 1.0f, 5.0f));
    // A failed Create leaves no kept indices behind.
    EXPECT_EQ(segments.KeptIndices().Size(), 0);
    PointChainT single = chain.Chains()[0];
    single.count = 1;
    EXPECT_FALSE(segments.Create(&hub.Hub(), single, 160, 120, true, 1.0f, 1.0f, 5.0f));
}

TEST(ChainSegments, SplitToLinesPiecesShareTheirBreakPoints) {
    vela_test::EdgeHub hub(vela_test::EdgeHub::Tables::kClosedForm);
    ASSERT_TRUE(hub.Ready());
    LChain chain(hub.Hub());
    StraightSegments segments(64);
    struct Split {
        int minLength;
        std::vector<std::pair<int, int>> pieces;  // first and last index
    };
    const std::vector<Split> splits = {
        {3, {{0, 5}, {5, 19}}},
        {7, {{5, 19}}},   // the first piece has 6 points
        {21, {}},         // the chain itself is too short
    };
    for (const Split& split : splits) {
        SCOPED_TRACE(split.minLength);
        PointChainsCollection out;
        ChainConnectorMeta::SplitToLines(&hub.Hub(), out, chain.Chains(), 160, 120, segments, split.minLength, 1.0f,
                                         1.0f, 5.0f);
        ASSERT_EQ(out.Size(), static_cast<int>(split.pieces.size()));
        PointChainT& source = chain.Chains()[0];
        for (int i = 0; i < out.Size(); ++i) {
            // Each piece points into the source chain's items rather than holding copies. It is
            // marked kind 1, takes the source's value and points back at it as parent.
            EXPECT_EQ(out[i].items, source.items + split.pieces[i].first);
            EXPECT_EQ(out[i].count, split.pieces[i].second - split.pieces[i].first + 1);
            EXPECT_EQ(out[i].kind, 1);
            EXPECT_EQ(out[i].value, 7);
            EXPECT_EQ(out[i].parent, &source);
        }
    }
}

// The three operations hold the first slots of the virtual table.
TEST(ChainConnector, FunctionsHoldTheFirstThreeSlots) {
    using F = CChainConnectorFunctions;
    // The pairing fixes the order: shouldConnectChain in slot 0, GetConnectElmVal in slot 1, Dist
    // in slot 2.
    EXPECT_EQ(vela_test::ConsecutiveSlots(0, 3),
              vela_test::VirtualSlots(&F::shouldConnectChain, &F::GetConnectElmVal, &F::Dist));
}

}  // namespace
