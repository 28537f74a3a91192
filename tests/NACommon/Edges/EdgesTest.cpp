/*
 * Drives the edge detector end to end through the ChainEdges harness, which feeds an EdgeFrame of
 * depths to a hub and runs the detector over a box and a depth range. The checks cover each
 * stage's results: the dx and dy maps, the strong and weak pixel lists, suppression, the region
 * and border flags, chaining into edges, breaking and arranging, overflow of small buffers,
 * construction defaults and fatal pyramid errors. Stripes builds frames that vary only along x, so
 * every row carries the same jump, and ColumnsInRow reads one row out of a pixel list. LaidChains
 * skips detection and writes chains straight into the detector's chain buffers, so BreakEdges and
 * ArrangeEdges see exact inputs.
 */
#include "NACommon/Edges/Edges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ChainEdgeFrames.h"
#include "TempDir.h"

namespace {

using vela_test::ChainEdges;
using vela_test::EdgeFrame;

// Sorted so that the comparison ignores the order in which the detector listed the pixels.
std::vector<int> ColumnsInRow(const Array<PointChain>& pixels, int row) {
    std::vector<int> columns;
    for (int i = 0; i < pixels.Size(); ++i) {
        if (pixels[i].y == row) {
            columns.push_back(pixels[i].x);
        }
    }
    std::sort(columns.begin(), columns.end());
    return columns;
}

// Vertical stripes: column x of the frame at depth profile(x).
template <typename Profile>
void Stripes(EdgeFrame& frame, Profile profile) {
    for (int y = 0; y < EdgeFrame::kHeight; ++y) {
        for (int x = 0; x < EdgeFrame::kWidth; ++x) {
            frame.SetDepth(x, y, static_cast<uint16_t>(profile(x)));
        }
    }
}

// The dx value sits on the near side. At column 79 the right neighbour is deeper by the jump; at
// column 80 no neighbour is deeper. This matches dx = max(max(left, right) - v, 0), checked in
// VectorisedAndPlainDerivativesAgreeInside. Jumps of 100 and 60 are strong, 55, 25 and 20 are
// weak, and 15 gives nothing.
TEST(ChainEdges, NearSideOfAJumpByItsSize) {
    struct Step {
        int jump;
        std::vector<int> strong;  // columns of row 50
        std::vector<int> weak;
    };
    // Left half nearer by jump; at 160x120 the strong jump is 60 hybrid units
    // and the smallest one 20.
    const std::vector<Step> steps = {
        {100, {79}, {}},
        {60, {79}, {}},
        {55, {}, {79}},
        {25, {}, {79}},
        {20, {}, {79}},
        {15, {}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.jump);
        ChainEdges edges;
        ASSERT_TRUE(edges.Ready());
        EdgeFrame frame;
        Stripes(frame, [&](int x) { return x < 80 ? 1000 : 1000 + step.jump; });
        edges.Run(frame, 10, 10, 150, 110, 0, 3000);
        Edges& d = edges.Detector();
        ASSERT_EQ(edges.Hub().Hybrid(79, 50), 1000) << "the hybrid value is the depth this near";
        EXPECT_EQ(d.jumpStep, 60);
        EXPECT_EQ(d.sideStep, 20);
        EXPECT_EQ(d.dxMap.Data()[50 * 160 + 79], step.jump);
        EXPECT_EQ(d.dxMap.Data()[50 * 160 + 80], 0) << "the far side gets nothing";
        EXPECT_EQ(ColumnsInRow(d.strongPixels, 50), step.strong);
        EXPECT_EQ(ColumnsInRow(d.weakPixels, 50), step.weak);
        // Every row of the region but its first (the vectorised derivative
        // leaves it clear) has the same pixel.
        const int rows = d.roiMaxY - d.roiMinY;
        // With the box 10..110, the region runs from row 8 to row 112, so 104 rows hold the pixel.
        EXPECT_EQ(d.strongPixels.Size(), step.strong.empty() ? 0 : rows);
        EXPECT_EQ(d.weakPixels.Size(), step.weak.empty() ? 0 : rows);
    }
}

// With the two-pixel ramp, dx is 70 at column 60 and 80 at column 61. With the four-pixel ramp, dx
// is 70 at each of columns 60 to 63. Every one of these is at least 60, so every kept pixel is
// strong. Each case passes its method to the harness; the case names call 0 two-line and 1
// three-line.
TEST(ChainEdges, SuppressionAcrossRampsOfTwoAndFourPixels) {
    struct Ramp {
        const char* name;
        std::vector<int> profile;  // depths from column 60 on; the last one continues
        int method;
        std::vector<int> strong;
    };
    // Left of column 60 the depth is 1000.
    const std::vector<Ramp> ramps = {
        // 61 has the larger jump, yet 60 is kept: its left neighbour's jump
        // is below q.
        {"two-line, two-pixel ramp", {1000, 1070, 1150}, 0, {60, 61}},
        {"three-line, two-pixel ramp", {1000, 1070, 1150}, 1, {61}},
        // Inside a ramp both neighbours jump by q or more.
        {"two-line, four-pixel ramp", {1000, 1070, 1140, 1210, 1280}, 0, {60, 63}},
        {"three-line, four-pixel ramp", {1000, 1070, 1140, 1210, 1280}, 1, {63}},
    };
    for (const Ramp& ramp : ramps) {
        SCOPED_TRACE(ramp.name);
        ChainEdges edges(ramp.method);
        ASSERT_TRUE(edges.Ready());
        EdgeFrame frame;
        Stripes(frame, [&](int x) {
            if (x < 60) {
                return 1000;
            }
            // Columns past the profile keep its last depth, so each ramp ends in a plateau.
            return ramp.profile[std::min<size_t>(x - 60, ramp.profile.size() - 1)];
        });
        edges.Run(frame, 10, 10, 150, 110, 0, 3000);
        EXPECT_EQ(ColumnsInRow(edges.Detector().strongPixels, 50), ramp.strong);
        EXPECT_EQ(ColumnsInRow(edges.Detector().weakPixels, 50), std::vector<int>());
    }
}

// The region is the box widened by two on each side and clamped to 2..157 in x and 2..117 in y.
// Any clamp sets touchesBorder, and a clamp at the top also sets touchesTop. For example, x0 = 4
// widens to exactly 2 and sets no flag, while x0 = 3 would reach 1 and is clamped. For y1 = 116,
// the widened 118 is clamped to 117, which is a border but not the top.
TEST(ChainEdges, TheBoxSetsTheRegionAndTheBorderFlags) {
    struct BoxCase {
        int x0, y0, x1, y1;
        int roiMinX, roiMinY, roiMaxX, roiMaxY;
        bool border, top;
    };
    const std::vector<BoxCase> boxes = {
        {20, 30, 100, 90, 18, 28, 102, 92, false, false},
        {4, 4, 155, 115, 2, 2, 157, 117, false, false},
        {3, 40, 100, 90, 2, 38, 102, 92, true, false},
        {20, 40, 156, 90, 18, 38, 157, 92, true, false},
        {20, 3, 100, 90, 18, 2, 102, 92, true, true},
        {20, 30, 100, 116, 18, 28, 102, 117, true, false},
        {0, 0, 159, 119, 2, 2, 157, 117, true, true},
    };
    for (const BoxCase& b : boxes) {
        SCOPED_TRACE(::testing::Message() << b.x0 << "," << b.y0 << " " << b.x1 << "," << b.y1);
        ChainEdges edges;
        ASSERT_TRUE(edges.Ready());
        EdgeFrame frame;
        Stripes(frame, [](int x) { return x < 80 ? 1000 : 1100; });
        edges.Run(frame, b.x0, b.y0, b.x1, b.y1, 0, 3000);
        const Edges& d = edges.Detector();
        EXPECT_EQ(d.roiMinX, b.roiMinX);
        EXPECT_EQ(d.roiMinY, b.roiMinY);
        EXPECT_EQ(d.roiMaxX, b.roiMaxX);
        EXPECT_EQ(d.roiMaxY, b.roiMaxY);
        EXPECT_EQ(d.touchesBorder, b.border);
        EXPECT_EQ(d.touchesTop, b.top);
    }
}

// A box with x0 greater than x1 is empty. The flat frame would yield no edges, so an unchanged
// count and frame id show that the previous result was left in place.
TEST(ChainEdges, AnEmptyBoxKeepsTheLastResult) {
    ChainEdges edges;
    ASSERT_TRUE(edges.Ready());
    EdgeFrame frame;
        Stripes(frame, [](int x) { return x < 80 ? 1000 : 1100; });
    edges.Run(frame, 10, 10, 150, 110, 0, 3000);
    Edges& d = edges.Detector();
    const int count = d.edges.Size();
    const uint32_t id = d.frameId;
    ASSERT_GT(count, 0);
    EdgeFrame flat;
    Stripes(flat, [](int) { return 1000; });
    edges.Run(flat, 100, 10, 99, 110, 0, 3000);
    EXPECT_EQ(d.edges.Size(), count);
    EXPECT_EQ(d.frameId, id);
}

// The trace goes to a temporary file that is read back only after close, so every line has been
// written out.
TEST(ChainEdges, TheTimingTraceHasALinePerUpdateWhenOn) {
    vela_test::TempDir dir;
    ChainEdges edges;
    ASSERT_TRUE(edges.Ready());
    Edges& d = edges.Detector();
    d.traceStream.open(dir.File("trace.txt"));
    EdgeFrame frame;
    Stripes(frame, [](int x) { return x < 80 ? 1000 : 1100; });
    edges.Run(frame, 10, 10, 150, 110, 0, 3000);  // off: no line
    d.traceEnabled = true;
    edges.Run(frame, 10, 10, 150, 110, 0, 3000);
    const uint32_t id = d.frameId;
    edges.Run(frame, 100, 10, 99, 110, 0, 3000);  // an empty box
    d.traceStream.close();
    std::istringstream lines(vela_test::ReadWholeFile(dir.File("trace.txt")));
    std::string timed, empty, more;
    ASSERT_TRUE(std::getline(lines, timed));
    ASSERT_TRUE(std::getline(lines, empty));
    EXPECT_FALSE(std::getline(lines, more)) << "two lines only";
    // Even an empty box writes a line, made of ten zeros.
    EXPECT_EQ(empty, "0 0 0 0 0 0 0 0 0 0 ");
    // The frame id, the seven stages' microseconds and their total.
    std::vector<long long> fields;
    size_t from = 0;
    // Fields are separated by a comma and two spaces. Each pass takes the text up to a separator
    // and moves three characters past it; the last field is whatever follows the final separator.
    for (size_t at; (at = timed.find(",  ", from)) != std::string::npos; from = at + 3) {
        fields.push_back(std::stoll(timed.substr(from, at - from)));
    }
    fields.push_back(std::stoll(timed.substr(from)));
    ASSERT_EQ(fields.size(), 9u) << timed;
    EXPECT_EQ(fields[0], static_cast<long long>(id));
    long long stages = 0;
    for (size_t i = 1; i < 8; ++i) {
        EXPECT_GE(fields[i], 0);
        stages += fields[i];
    }
    // The ninth field must equal the sum of the seven stage times exactly.
    EXPECT_EQ(fields[8], stages);
}

TEST(ChainEdges, FarPixelsAreNotConsidered) {
    // The jump's near side at 1000 mm lies beyond a far depth of 999.
    for (const int far : {999, 1000}) {
        ChainEdges edges;
        ASSERT_TRUE(edges.Ready());
        EdgeFrame frame;
        Stripes(frame, [](int x) { return x < 80 ? 1000 : 1100; });
        // The far bound is inclusive: the near side at 1000 with far set to 1000 still yields
        // strong pixels.
        edges.Run(frame, 10, 10, 150, 110, 0, far);
        EXPECT_EQ(edges.Detector().strongPixels.Size() > 0, far == 1000) << far;
    }
}

// A 50 by 40 rectangle at 1000 mm sits on a 2000 mm background, which the run's far bound of 1500
// excludes. The near side is the rectangle's own border of 2 * 50 + 2 * 40 - 4 = 176 pixels. The
// loop checks each edge's links: its owner, an id equal to its index, pixels contiguous in memory
// and chained by next, the pixel map pointing back, and the near side's depth.
TEST(ChainEdges, ARectangleIsOneClosedStrongEdgeOnItsNearSide) {
    ChainEdges edges;
    ASSERT_TRUE(edges.Ready());
    EdgeFrame frame(2000);
    frame.Paint(50, 40, 99, 79, 1000, 1);
    edges.Run(frame, 50, 40, 99, 79, 500, 1500);
    Edges& d = edges.Detector();
    EXPECT_FALSE(d.Overflowed());
    std::set<std::pair<int, int>> onEdges;
    int total = 0;
    for (int e = 0; e < d.edges.Size(); ++e) {
        const Edge& edge = d.edges[e];
        EXPECT_EQ(edge.owner, &d);
        EXPECT_EQ(edge.id, e);
        int strong = 0;
        for (int i = 0; i < edge.length; ++i) {
            const EdgePixel& p = edge.first[i];
            EXPECT_EQ(p.edge, &edge);
            EXPECT_EQ(p.next, i + 1 < edge.length ? &edge.first[i + 1] : nullptr);
            EXPECT_EQ(d.PixelAt(p.position.x, p.position.y), &p);
            EXPECT_EQ(p.hybridValue, 1000);
            EXPECT_EQ(p.world.z, 1000.0f);
            strong += p.strong ? 1 : 0;
            onEdges.insert({p.position.x, p.position.y});
        }
        EXPECT_EQ(edge.strongCount, strong);
        EXPECT_EQ(edge.last, &edge.first[edge.length - 1]);
        total += edge.length;
    }
    // Every pixel of the rectangle's border, once, and nothing else.
    std::set<std::pair<int, int>> border;
    for (int x = 50; x <= 99; ++x) {
        border.insert({x, 40});
        border.insert({x, 79});
    }
    for (int y = 40; y <= 79; ++y) {
        border.insert({50, y});
        border.insert({99, y});
    }
    EXPECT_EQ(onEdges, border);
    EXPECT_EQ(total, static_cast<int>(border.size()));
    ASSERT_EQ(d.edges.Size(), 1);
    EXPECT_TRUE(d.edges[0].cyclic);
    EXPECT_EQ(d.edges[0].strongCount, d.edges[0].length);
    // The far side lies outside: walking the edge, always on the same side.
    const Edge& edge = d.edges[0];
    int positive = 0, negative = 0;
    for (int i = 1; i + 1 < edge.length; ++i) {
        const EdgePixel& b = edge.first[i - 1];
        const EdgePixel& a = edge.first[i + 1];
        const EdgePixel& c = edge.first[i];
        // This is the z component of the cross product of the chord from the previous to the next
        // pixel with the far-side direction. Its sign says on which side of the walk the far side
        // lies.
        const int side = (a.position.x - b.position.x) * c.farSideY - (a.position.y - b.position.y) * c.farSideX;
        positive += side > 0;
        negative += side < 0;
    }
    EXPECT_TRUE(positive == 0 || negative == 0) << positive << " " << negative;
}

// Chains laid by hand into the detector's buffers with their pixel data.
class LaidChains {
public:
    // Clears the detector's chains so that only the rows laid here are present.
    explicit LaidChains(Edges& edges) : m_edges(edges) { m_edges.chains.Clear(); }
    // A row of n points from (x, y) rightwards, far side as given per point.
    PointChainT& Row(int x, int y, int n, const std::vector<int>& farSideY, const std::vector<bool>& strong) {
        // End gives the first free point after the chains already laid. Its offset into
        // chainPoints picks the matching ChainInfo, so point i pairs with info i.
        PointChain* items = m_edges.chains.End(m_edges.chainPoints.Data());
        const int offset = static_cast<int>(items - m_edges.chainPoints.Data());
        for (int i = 0; i < n; ++i) {
            Edges::ChainInfo& info = m_edges.chainInfos[offset + i];
            info.value = 1000;
            info.farSideX = 0;
            // A shorter per-point vector repeats its last entry for the remaining points.
            info.farSideY = static_cast<int16_t>(farSideY[std::min<size_t>(i, farSideY.size() - 1)]);
            info.strong = strong[std::min<size_t>(i, strong.size() - 1)] ? 1 : 0;
            items[i].x = x + i;
            items[i].y = y;
            items[i].info = &info;
        }
        return *m_edges.chains.Add(items, n);
    }

private:
    Edges& m_edges;
};

// A chain is oriented by its far side: deeper below (farSideY 1) runs towards decreasing x, and
// deeper above runs forwards. A chain of three points is dropped. A flip at the fifth point splits
// eight points into two pieces of four, while a single flipped last point makes no piece. Leading
// points with no side take the first side found.
TEST(ChainEdges, BreakingCutsWhereTheDeeperSideChanges) {
    struct Break {
        const char* name;
        int n;
        std::vector<int> farSideY;
        std::vector<std::vector<int>> pieces;  // x of the points
    };
    const std::vector<Break> cases = {
        {"three points are dropped", 3, {1}, {}},
        // Deeper below: the piece runs towards decreasing x.
        {"four points, deeper below", 4, {1}, {{13, 12, 11, 10}}},
        {"four points, deeper above", 4, {-1}, {{10, 11, 12, 13}}},
        {"side flips at the fifth point", 8, {1, 1, 1, 1, -1}, {{13, 12, 11, 10}, {14, 15, 16, 17}}},
        {"a lone flip at the end is not a piece", 6, {1, 1, 1, 1, 1, -1}, {{15, 14, 13, 12, 11, 10}}},
        {"no side first: the first side found holds", 6, {0, 0, 0, -1}, {{10, 11, 12, 13, 14, 15}}},
    };
    for (const Break& c : cases) {
        SCOPED_TRACE(c.name);
        ChainEdges edges;
        ASSERT_TRUE(edges.Ready());
        Edges& d = edges.Detector();
        LaidChains laid(d);
        PointChainT& chain = laid.Row(10, 50, c.n, c.farSideY, {true});
        // The value and closure are set so that the pieces can be checked for carrying them.
        chain.value = 1;
        chain.cyclic = true;
        PointChainsCollection out;
        d.BreakEdges(out, d.chains);
        ASSERT_EQ(out.Size(), static_cast<int>(c.pieces.size()));
        for (int i = 0; i < out.Size(); ++i) {
            std::vector<int> xs;
            for (int k = 0; k < out[i].count; ++k) {
                xs.push_back(out[i].items[k].x);
            }
            EXPECT_EQ(xs, c.pieces[i]);
            EXPECT_EQ(out[i].kind, 1);
            EXPECT_EQ(out[i].value, 1);
            EXPECT_EQ(out[i].cyclic, c.pieces.size() == 1) << "only an uncut chain stays closed";
        }
    }
}

// The rows are four apart so that the chains stay separate. A chain with no strong point is kept
// at 10 points but not at 9. Short chains are kept with three strong points but not with two. The
// third case has three strong points of five, because its last flag, false, repeats for points 3
// and 4.
TEST(ChainEdges, ArrangingKeepsLongOrMostlyStrongChains) {
    struct Keep {
        int n;
        std::vector<bool> strong;
        bool kept;
    };
    const std::vector<Keep> cases = {
        {10, {false}, true},
        {9, {false}, false},
        {5, {true, true, true, false}, true},
        {5, {true, true, false}, false},
        {3, {true}, true},
        {2, {true}, false},
    };
    ChainEdges edges;
    ASSERT_TRUE(edges.Ready());
    Edges& d = edges.Detector();
    LaidChains laid(d);
    for (size_t i = 0; i < cases.size(); ++i) {
        laid.Row(10, 10 + 4 * static_cast<int>(i), cases[i].n, {-1}, cases[i].strong);
    }
    // The hub tables turn the value 1000 into a shift and back.
    d.ArrangeEdges(d.chains);
    std::vector<int> keptRows;
    for (int e = 0; e < d.edges.Size(); ++e) {
        keptRows.push_back(d.edges[e].first->position.y);
    }
    std::vector<int> expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].kept) {
            expected.push_back(10 + 4 * static_cast<int>(i));
        }
    }
    EXPECT_EQ(keptRows, expected);
    // The second form keeps the same and counts strong points as the value.
    PointChainsCollection out;
    std::vector<PointChain> points(100);
    // The second form writes the kept points into the caller's buffer and gives each kept chain
    // its strong count as value: 0, 3 and 3.
    d.ArrangeEdges(d.chains, points.data(), out);
    ASSERT_EQ(out.Size(), static_cast<int>(expected.size()));
    EXPECT_EQ(out[0].value, 0);
    EXPECT_EQ(out[1].value, 3);
    EXPECT_EQ(out[2].value, 3);
}

// The fixed seed makes any failure repeat. The vectorised form (method 2) fills whole eight-column
// blocks, from roiMinX rounded down to roiMaxX rounded up. It uses a pixel's own value for
// neighbours outside that span, fills dx from the region's second row through roiMaxY, and fills
// dy only on rows strictly inside. From two pixels in from the region's edges, both forms must
// match.
TEST(ChainEdges, VectorisedAndPlainDerivativesAgreeInside) {
    std::mt19937 random(52);
    ChainEdges edges;
    ASSERT_TRUE(edges.Ready());
    Edges& d = edges.Detector();
    Array2D<unsigned short> map;
    // The map has 120 rows of 160 columns, the size that the y * 160 + x indexing assumes.
    map.SetSize(120, 160, false);
    d.hybridMap = &map;
    for (int round = 0; round < 40; ++round) {
        // Smooth areas, steps and noise, so that both signs and zero occur.
        std::uniform_int_distribution<int> value(500, 4000);
        const int base = value(random);
        for (int i = 0; i < 160 * 120; ++i) {
            map.Data()[i] = static_cast<unsigned short>(random() % 3 == 0 ? value(random) : base);
        }
        std::uniform_int_distribution<int> xs(2, 157), ys(2, 117);
        int a = xs(random), b = xs(random), c = ys(random), e = ys(random);
        d.roiMinX = std::min(a, b);
        d.roiMaxX = std::max(a, b);
        d.roiMinY = std::min(c, e);
        d.roiMaxY = std::max(c, e);
        d.configuration.derivativeMethod = 2;
        d.Derivate();
        const std::vector<int16_t> dxSSE(d.dxMap.Data(), d.dxMap.Data() + 160 * 120);
        const std::vector<int16_t> dySSE(d.dyMap.Data(), d.dyMap.Data() + 160 * 120);
        d.configuration.derivativeMethod = 0;
        d.Derivate();
        const unsigned short* v = map.Data();
        // For example, roiMinX 13 and roiMaxX 30 give the span 8 to 31.
        const int x0 = d.roiMinX / 8 * 8, x1 = d.roiMaxX / 8 * 8 + 7;
        // The loop runs one row past the region to check that dx stays zero there.
        for (int y = d.roiMinY; y <= d.roiMaxY + 1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const int i = y * 160 + x;
                // The vectorised form's own rules at the region's edges.
                const int left = x > x0 ? v[i - 1] : v[i];
                const int right = x < x1 ? v[i + 1] : v[i];
                const bool dxRow = y > d.roiMinY && y <= d.roiMaxY;
                const bool dyRow = y > d.roiMinY && y < d.roiMaxY;
                // For example, v = 1000 with neighbours 1200 and 900 gives 200; a pixel no lower
                // than both neighbours gives 0.
                ASSERT_EQ(dxSSE[i], dxRow ? std::max(std::max(left, right) - v[i], 0) : 0) << x << "," << y;
                if (y <= d.roiMaxY) {
                    ASSERT_EQ(dySSE[i], dyRow ? std::max(std::max<int>(v[i - 160], v[i + 160]) - v[i], 0) : 0)
                        << x << "," << y;
                }
                if (y >= d.roiMinY + 2 && y <= d.roiMaxY - 2 && x >= d.roiMinX + 2 && x <= d.roiMaxX - 2) {
                    ASSERT_EQ(d.dxMap.Data()[i], dxSSE[i]) << x << "," << y;
                    ASSERT_EQ(d.dyMap.Data()[i], dySSE[i]) << x << "," << y;
                }
            }
            if (y >= d.roiMinY + 1 && y <= d.roiMaxY - 1) {
                EXPECT_EQ(d.dxMap.Data()[y * 160 + d.roiMinX], 0) << "the plain form clears the first column";
            }
        }
    }
}

// Noisy depths from 900 to 1400 give far more jumps than the small buffers can hold.
TEST(ChainEdges, FramesBeyondTheBuffersKeepWhatFits) {
    // Noisy depth over the whole image, with the detector's buffers as they
    // are and with every list, point buffer and chain collection cut down
    // (borrowed blocks of exactly that size, so that the sanitizer build
    // sees any write past them).
    for (const bool small : {false, true}) {
        for (const unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << (small ? ", small buffers" : ""));
            // These are declared before the harness, so the borrowed blocks are destroyed after
            // the detector that writes into them.
            std::vector<PointChain> strong(400), weak(400), points(1500), linked(1000);
            std::vector<Edges::ChainInfo> infos(1500);
            ChainEdges edges;
            ASSERT_TRUE(edges.Ready());
            Edges& d = edges.Detector();
            if (small) {
                d.strongPixels.Borrow(strong.data(), 400, 0);
                d.weakPixels.Borrow(weak.data(), 400, 0);
                d.chainPoints.Borrow(points.data(), 1500, 0);
                d.linkedPoints.Borrow(linked.data(), 1000, 0);
                d.chainInfos.Borrow(infos.data(), 1500, 0);
                d.chains.Reserve(150, true);
                d.brokenChains.Reserve(200, true);
            }
            std::mt19937 random(seed);
            std::uniform_int_distribution<int> depth(900, 1400);
            EdgeFrame frame;
            for (int y = 0; y < 120; ++y) {
                for (int x = 0; x < 160; ++x) {
                    frame.SetDepth(x, y, static_cast<uint16_t>(depth(random)));
                }
            }
            // Running twice checks that a second frame over full buffers still leaves a whole
            // result.
            for (int round = 0; round < 2; ++round) {
                edges.Run(frame, 0, 0, 159, 119, 0, 3000);
                if (small) {
                    EXPECT_TRUE(d.Overflowed());
                    EXPECT_EQ(d.strongPixels.Size(), 400);
                    EXPECT_LE(d.chains.Size(), 150);
                }
                EXPECT_GT(d.edges.Size(), 0);
                // What was kept is whole: every edge a contiguous run of the
                // current slot, every mapped pixel on its edge.
                const Pool<EdgePixel>& slot = d.CurrentPixels();
                int total = 0;
                for (int e = 0; e < d.edges.Size(); ++e) {
                    const Edge& edge = d.edges[e];
                    ASSERT_GE(edge.first, slot.Elements());
                    ASSERT_LE(edge.last, slot.Elements() + slot.Size() - 1);
                    ASSERT_EQ(edge.last - edge.first + 1, edge.length);
                    total += edge.length;
                }
                // Together the edges cover the current slot exactly, leaving no pixel outside an
                // edge.
                EXPECT_EQ(total, slot.Size());
                for (int i = 0; i < 160 * 120; ++i) {
                    const EdgePixel* p = d.pixelMap.Data()[i];
                    if (p != nullptr) {
                        ASSERT_EQ(p->position.y * 160 + p->position.x, i);
                        ASSERT_TRUE(p >= p->edge->first && p <= p->edge->last);
                    }
                }
                // The chain map is left clear for the next frame.
                for (int i = 0; i < 160 * 120; ++i) {
                    ASSERT_EQ(d.chainMap.Data()[i], 0) << i;
                }
            }
        }
    }
}

// The link radius is 2 at QQVGA and 3 at VGA, with its square kept alongside.
TEST(ChainEdges, ConstructionTakesEveryPoolAndInitializeTheRest) {
    Edges edges(QQVGA);
    EXPECT_EQ(edges.linkRadius, 2);
    EXPECT_EQ(edges.linkRadiusSq, 4);
    EXPECT_FALSE(edges.initialized);
    EXPECT_EQ(edges.edges.Capacity(), Edges::kChainCapacity);
    EXPECT_EQ(edges.edgePixels, nullptr) << "the pixel slots come with Initialize";
    Edges vga(VGA);
    EXPECT_EQ(vga.linkRadius, 3);
    EXPECT_EQ(vga.linkRadiusSq, 9);
    EdgesConfiguration qvga(QVGA);
    EXPECT_EQ(qvga.derivativeMethod, 2);
    EXPECT_EQ(qvga.suppressionMethod, 1);
    EXPECT_EQ(EdgesConfiguration(QQVGA).suppressionMethod, 0);
    // Without a hub nothing is bound, and Update does nothing.
    EXPECT_FALSE(edges.Initialize(nullptr, EdgesConfiguration(QQVGA)));
    edges.Update(Box3D<int>(Vector3D<int>(10, 10, 0), Vector3D<int>(20, 20, 3000)));
    PointChainsCollection none;
    edges.ChainsToEdges(none);
    EXPECT_EQ(edges.edges.Size(), 0);
    ChainEdges initialised;
    ASSERT_TRUE(initialised.Ready());
    EXPECT_EQ(initialised.Detector().CurrentPixels().Capacity(), Edges::kPixelCapacity);
}

// The threadsafe style runs each death test in a freshly started process. Each statement must end
// with exit code 1 and print the given message.
TEST(ChainEdgesDeathTest, AHybridPyramidThatCannotSupplyTheLevelStopsTheProcess) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            vela_test::HybridHub hub(false);
            Edges edges(QQVGA);
            edges.Initialize(&hub.Hub(), EdgesConfiguration(QQVGA));
            edges.Update(Box3D<int>(Vector3D<int>(10, 10, 0), Vector3D<int>(20, 20, 3000)));
        },
        ::testing::ExitedWithCode(1), "Pyramid is not up to date.");
    EXPECT_EXIT(
        {
            vela_test::HybridHub hub;
            EdgeFrame flat;
            hub.Feed(flat);
            Edges edges(QVGA);
            edges.Initialize(&hub.Hub(), EdgesConfiguration(QVGA));
            edges.Update(Box3D<int>(Vector3D<int>(10, 10, 0), Vector3D<int>(20, 20, 3000)));
        },
        ::testing::ExitedWithCode(1), "Can't give upscaled resolution");
}

}  // namespace
