/*
 * Exercises Edge's chain operations (reversing, splitting, swallowing another edge, attaching
 * links), its strength rule, its indexing and printing, and the ordering of EndPixel. Each test
 * builds pixels with RowOfPixels, chains a range of them into an Edge with BuildEdge, and reads
 * the chain back through Chain, which follows first and then next. The operation tests are a table
 * of named lambdas run under SCOPED_TRACE, so a failure names its case. They share two link
 * objects whose addresses alone show which end of an edge holds a link.
 */
#include "NACommon/Edges/Edge.h"
#include "NACommon/Edges/EndPixel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <sstream>
#include <vector>

namespace {

// n pixels along a row, each strong where the pattern says so, not yet in
// any edge.
std::vector<EdgePixel> RowOfPixels(const std::vector<bool>& strong) {
    std::vector<EdgePixel> pixels(strong.size());
    for (size_t i = 0; i < strong.size(); ++i) {
        // Pixel i sits at (i, 7) with depth 500, so positions differ only in x; the world vector
        // stays at its default and strong comes from the pattern.
        pixels[i].Init(Vector3D<int>(static_cast<int>(i), 7, 500), Vector3D<float>(), strong[i]);
    }
    return pixels;
}

void BuildEdge(Edge& edge, int id, std::vector<EdgePixel>& pixels, size_t from, size_t to) {
    // Init before pushing resets the edge, so an Edge used again (as in the printer test) starts
    // over; pixels [from, to) are then appended in order, and the strength test relies on PushBack
    // keeping length and strongCount in step.
    edge.Init(id, nullptr);
    for (size_t i = from; i < to; ++i) {
        edge.PushBack(&pixels[i]);
    }
}

// The pixels from first through next, at most limit of them.
std::vector<const EdgePixel*> Chain(const Edge& edge, int limit = 100) {
    std::vector<const EdgePixel*> chain;
    // The limit ends the walk after 100 pixels by default, so a chain that loops fails an
    // expectation instead of hanging the test.
    for (const EdgePixel* p = edge.first; p != nullptr && limit-- > 0; p = p->next) {
        chain.push_back(p);
    }
    return chain;
}

struct EdgeCase {
    const char* name;
    std::function<void()> check;
};

TEST(EdgeTest, ChainOperationsKeepLinksCountsAndOwnership) {
    // Only their addresses are used, as markers for which end of an edge holds which link.
    EdgePixel linkA;
    EdgePixel linkB;
    const std::vector<EdgeCase> cases = {
        {"reverse of a one-pixel edge swaps only the links",
         [&] {
             auto px = RowOfPixels({true});
             Edge e;
             BuildEdge(e, 1, px, 0, 1);
             e.firstLink = &linkA;
             e.lastLink = &linkB;
             // With one pixel, first and last are the same, so reversing can only exchange
             // firstLink and lastLink.
             e.Reverse();
             EXPECT_EQ(e.first, &px[0]);
             EXPECT_EQ(e.last, &px[0]);
             EXPECT_EQ(px[0].next, nullptr);
             EXPECT_EQ(e.firstLink, &linkB);
             EXPECT_EQ(e.lastLink, &linkA);
         }},
        {"reverse of a chain reverses its order and ends it with null",
         [&] {
             auto px = RowOfPixels({true, false, true, true});
             Edge e;
             BuildEdge(e, 1, px, 0, 4);
             // Pattern true, false, true, true: reversing changes only the order, so length stays
             // 4 and strongCount stays 3.
             e.Reverse();
             EXPECT_EQ(Chain(e), (std::vector<const EdgePixel*>{&px[3], &px[2], &px[1], &px[0]}));
             EXPECT_EQ(e.last, &px[0]);
             EXPECT_EQ(e.length, 4);
             EXPECT_EQ(e.strongCount, 3);
         }},
        {"split at the last pixel leaves an empty tail that takes the last link",
         [&] {
             auto px = RowOfPixels({true, true, false});
             Edge e;
             Edge tail;
             BuildEdge(e, 1, px, 0, 3);
             e.cyclic = true;
             e.lastLink = &linkB;
             // Cutting at the last pixel leaves nothing to move, yet the tail still takes id 9,
             // sign -1 and the last link, and the cut edge stops being cyclic.
             e.Split(&px[2], tail, 9, -1);
             EXPECT_EQ(tail.length, 0);
             EXPECT_EQ(tail.first, nullptr);
             EXPECT_EQ(tail.id, 9);
             EXPECT_EQ(tail.splitSign, -1);
             EXPECT_EQ(tail.lastLink, &linkB);
             EXPECT_EQ(e.lastLink, nullptr);
             EXPECT_FALSE(e.cyclic);
             EXPECT_EQ(e.length, 3);
             EXPECT_EQ(e.last, &px[2]);
         }},
        {"split moves the pixels behind the cut with their counts",
         [&] {
             auto px = RowOfPixels({true, false, true, true, false});
             Edge e;
             Edge tail;
             BuildEdge(e, 1, px, 0, 5);
             // Cutting behind px[1] keeps px[0..1] with one strong pixel and moves px[2..4] (true,
             // true, false) with two; the moved pixels are owned by the tail and px[1].next is
             // cleared.
             e.Split(&px[1], tail, 4, 1);
             EXPECT_EQ(Chain(e), (std::vector<const EdgePixel*>{&px[0], &px[1]}));
             EXPECT_EQ(Chain(tail), (std::vector<const EdgePixel*>{&px[2], &px[3], &px[4]}));
             EXPECT_EQ(e.length, 2);
             EXPECT_EQ(e.strongCount, 1);
             EXPECT_EQ(tail.length, 3);
             EXPECT_EQ(tail.strongCount, 2);
             EXPECT_EQ(tail.last, &px[4]);
             EXPECT_EQ(px[3].edge, &tail);
             EXPECT_EQ(px[1].next, nullptr);
         }},
        {"split stops at the first pixel of another edge id",
         [&] {
             auto px = RowOfPixels({true, true, true, true, true});
             Edge e;
             Edge other;
             Edge tail;
             BuildEdge(e, 1, px, 0, 5);
             other.Init(2, nullptr);
             // From px[0] the split moves px[1] and px[2], stops at px[3] whose owner has id 2,
             // and ends the tail by clearing px[2].next.
             px[3].edge = &other;  // the chain goes on through a foreign pixel
             e.Split(&px[0], tail, 5, -1);
             EXPECT_EQ(Chain(tail), (std::vector<const EdgePixel*>{&px[1], &px[2]}));
             EXPECT_EQ(tail.length, 2);
             EXPECT_EQ(px[2].next, nullptr);
             EXPECT_EQ(e.length, 3);  // loses only what it moved
         }},
        {"split of an empty edge leaves the tail as it was",
         [&] {
             EdgePixel lone;
             Edge e;
             Edge tail;
             e.Init(1, nullptr);
             tail.Init(3, nullptr);
             tail.length = 42;
             // An edge without pixels gives the split nothing to move, and the tail keeps even its
             // id and its hand-set length 42.
             e.Split(&lone, tail, 8, 1);
             EXPECT_EQ(tail.length, 42);
             EXPECT_EQ(tail.id, 3);
         }},
        {"swallowing behind the last pixel leaves stale pixel owners",
         [&] {
             auto px = RowOfPixels({true, true, false, false, true});
             Edge e;
             Edge o;
             BuildEdge(e, 1, px, 0, 2);
             BuildEdge(o, 2, px, 2, 5);
             e.firstLink = &linkA;
             o.lastLink = &linkB;
             // true appends o behind e.last: length 2 + 3 = 5, strong 2 + 1 = 3. The moved pixels
             // still name o as their edge, e gives up its last link while o keeps its own, and o
             // is marked invalid.
             e.SwallowEdge(o, true);
             EXPECT_EQ(Chain(e), (std::vector<const EdgePixel*>{&px[0], &px[1], &px[2], &px[3], &px[4]}));
             EXPECT_EQ(e.length, 5);
             EXPECT_EQ(e.strongCount, 3);
             EXPECT_FALSE(o.valid);
             EXPECT_EQ(px[3].edge, &o);
             EXPECT_EQ(e.firstLink, &linkA);
             EXPECT_EQ(e.lastLink, nullptr);
             EXPECT_EQ(o.lastLink, &linkB);
         }},
        {"swallowing in front of the first pixel",
         [&] {
             auto px = RowOfPixels({true, true, false});
             Edge e;
             Edge o;
             BuildEdge(e, 1, px, 1, 3);
             BuildEdge(o, 2, px, 0, 1);
             // false puts o's single pixel in front of e.first while e.last stays where it was.
             e.SwallowEdge(o, false);
             EXPECT_EQ(Chain(e), (std::vector<const EdgePixel*>{&px[0], &px[1], &px[2]}));
             EXPECT_EQ(e.last, &px[2]);
             EXPECT_EQ(px[0].edge, &o);
         }},
        {"links go to the first end while it is free, else to the last",
         [&] {
             auto px = RowOfPixels({true, true});
             Edge e;
             BuildEdge(e, 1, px, 0, 2);
             // Both calls name the same pixel; the first link fills the free first end, the second
             // finds it taken and goes to the last end.
             e.LinkThroughPixels(&px[0], &linkA);
             e.LinkThroughPixels(&px[0], &linkB);
             EXPECT_EQ(e.firstLink, &linkA);
             EXPECT_EQ(e.lastLink, &linkB);
         }},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// Strong needs strictly more than half: 2 of 3 and 1 of 1 are strong, 2 of 4 and 1 of 2 are not.
TEST(EdgeTest, StrongMeansMoreThanHalfOfThePixels) {
    struct Case {
        std::vector<bool> strong;
        bool expected;
    };
    const Case cases[] = {
        {{true, true, false}, true},
        {{true, true, false, false}, false},
        {{true}, true},
        {{true, false}, false},
        {{false, false, false}, false},
    };
    for (const Case& c : cases) {
        auto px = RowOfPixels(c.strong);
        Edge e;
        BuildEdge(e, 1, px, 0, px.size());
        EXPECT_EQ(e.IsStrong(), c.expected) << "length " << px.size();
    }
}

TEST(EdgeTest, IndexingWrapsOnlyCyclicEdges) {
    auto px = RowOfPixels({true, true, true, true});
    Edge e;
    e.Init(1, nullptr);
    // first, last and length are set by hand without PushBack, so no next links are made.
    e.first = &px[0];
    e.last = &px[3];
    e.length = 4;
    EXPECT_EQ(e[2], &px[2]);
    e.cyclic = true;
    // On a cyclic edge indices wrap modulo the length: 5 gives 1, -1 gives 3, -8 gives 0.
    EXPECT_EQ(e[5], &px[1]);
    EXPECT_EQ(e[-1], &px[3]);
    EXPECT_EQ(e[-8], &px[0]);
    e.cyclic = false;
    // Out of range on a non-cyclic edge the process exits with code 1; the text is matched against
    // what the death-test child writes.
    EXPECT_EXIT(e[4], ::testing::ExitedWithCode(1), "FATAL ERROR: Edge: pixel index 4 outside an edge of length 4");
    EXPECT_EXIT(e[-1], ::testing::ExitedWithCode(1), "index -1 outside an edge of length 4");
}

TEST(EdgeTest, PrintersWriteTheirFixedTextForms) {
    EdgePixel p;
    p.Init(Vector3D<int>(12, 34, 567), Vector3D<float>(-10.5f, 20.4f, 1500.49f), true);
    p.smoothedPosition = Vector3D<float>(11.5f, -0.5f, 566.6f);
    p.smoothedWorld = Vector3D<float>(-10.6f, 20.5f, 1499.5f);
    p.farSideX = -1;
    p.farSideY = 1;
    p.curvature = 0.0f;
    std::ostringstream pixelText;
    pixelText << p;
    // Vectors print as whole numbers, and halves go up: smoothed -0.5 prints 0, world -10.5 prints
    // -10, smoothed world 20.5 prints 21; zero curvature prints an infinite radius.
    EXPECT_EQ(pixelText.str(),
              "Pixel:12 34 567   12 0 567\n-10 20 1500   -11 21 1500\n-1 1\n Curvature:0 Curvature radius:inf");

    p.curvature = 0.25f;
    std::ostringstream curvedText;
    curvedText << p;
    // The radius is the reciprocal of the curvature: 0.25 gives 4.
    EXPECT_NE(curvedText.str().find(" Curvature:0.25 Curvature radius:4"), std::string::npos);

    auto px = RowOfPixels({true, true, false});
    Edge e;
    std::ostringstream emptyText;
    e.Init(3, nullptr);
    emptyText << e;
    EXPECT_EQ(emptyText.str(), "empty edge");
    BuildEdge(e, 3, px, 0, 3);
    e.cyclic = true;
    std::ostringstream edgeText;
    edgeText << e;
    // An edge prints its first and last positions, then length, strong count and cyclic flag:
    // px[0] and px[2] give "0 7 500 2 7 500".
    EXPECT_EQ(edgeText.str(), "0 7 500 2 7 500 length=3,strong=1,cyclic=1");
}

TEST(EdgeTest, EndPixelsSortByRowThenColumn) {
    EdgePixel a, b, c;
    a.position = Vector3D<int>(5, 2, 0);
    b.position = Vector3D<int>(1, 3, 0);
    c.position = Vector3D<int>(2, 2, 0);
    std::vector<EndPixel> ends(3);
    ends[0].pixel = &b;
    ends[1].pixel = &a;
    ends[2].pixel = &c;
    std::sort(ends.begin(), ends.end());
    // Rows come first: c and a share row 2 and are ordered by x (2 before 5), and b on row 3 comes
    // last.
    EXPECT_EQ(ends[0].pixel, &c);
    EXPECT_EQ(ends[1].pixel, &a);
    EXPECT_EQ(ends[2].pixel, &b);
    // CompareByX orders by x alone, so b at x 1 comes before a at x 5 although it follows a in row
    // order.
    EXPECT_TRUE(EndPixel::CompareByX(ends[2], ends[1]));
}

}  // namespace
