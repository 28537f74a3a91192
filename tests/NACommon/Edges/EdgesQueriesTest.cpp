/*
 * Checks the query side of the edge detector: curvature from curve derivatives, the world normal
 * and curvature of an image curve, walks along an edge by arc length, the pixel mask at several
 * scales, the text listing of edge lengths, the search for pixels near a 3D segment, and turning
 * chains into edges. Tests that need the hub's depth tables and a bound detector get them from
 * ChainEdges. The others build an Edges for QQVGA directly or lay pixels into its maps by hand,
 * indexing the pixel map as y * 160 + x.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "ChainEdgeFrames.h"
#include "NACommon/Edges/Edges.h"

namespace {

using vela_test::ChainEdges;
using vela_test::EdgeFrame;

// Each row gives a first derivative v and a second derivative w. The squared values match |v x
// w|^2 / |v|^6: for example v = (2, 0, 0) and w = (0, 2, 0) give 16 / 64 = 0.25. The signed form
// gives the unsquared curvature, which is negative when the curve bends towards the given normal.
TEST(ChainEdgeQueries, CurvatureOfStraightAndBentCurves) {
    struct Curve {
        Vector3D<float> v, w;  // first and second derivative
        float squared;
        float signedWithUp;    // normal (0, 1, 0), tangent (1, 0, 0)
    };
    const std::vector<Curve> curves = {
        {{1, 2, 3}, {2, 4, 6}, 0.0f, 0.0f},
        {{1, 2, 3}, {0, 0, 0}, 0.0f, 0.0f},
        {{0, 0, 0}, {1, 0, 0}, 0.0f, 0.0f},
        {{1, 0, 0}, {0, 1, 0}, 1.0f, -1.0f},
        {{1, 0, 0}, {0, -1, 0}, 1.0f, 1.0f},
        {{2, 0, 0}, {0, 2, 0}, 0.25f, -0.5f},
        {{1, 0, 0}, {0, 0.00005f, 0}, 0.0000000025f, 0.0f},
    };
    const Vector3D<float> normal(0, 1, 0), tangent(1, 0, 0);
    for (const Curve& c : curves) {
        SCOPED_TRACE(::testing::Message() << c.v.x << " " << c.w.y);
        // The arguments interleave the axes: x', x'', y', y'', z', z''.
        EXPECT_NEAR(Edges::GetCurvature(c.v.x, c.w.x, c.v.y, c.w.y, c.v.z, c.w.z), c.squared, 1e-6f);
        // The squared value 2.5e-9 of the tiny bend is a curvature of 5e-5, so with a tolerance of
        // 1e-3 this check only asks that it stay near 0.
        EXPECT_NEAR(Edges::GetCurvature(c.v.x, c.w.x, c.v.y, c.w.y, c.v.z, c.w.z, normal, tangent), c.signedWithUp,
                    1e-3f);
    }
}

TEST(ChainEdgeQueries, WorldNormalAndCurvatureOfImageCurves) {
    ChainEdges edges;
    ASSERT_TRUE(edges.Ready());
    const Edges& d = edges.Detector();
    // Round-tripping 2000 mm through the hub's shift tables gives the depth z that the shift
    // really stands for, so the expected curvature uses the same z as the detector.
    const float shift = edges.Hub().Hub().DepthToShift(2000.0f);
    // A pixel at depth z spans k * z mm, the same factor the world-coordinate checks in
    // ChainsToEdgesKeepsThePreviousSlot use.
    const float k = d.converter->m_fPixelSizeFactor;
    const float z = edges.Hub().Hub().ShiftToDepth(shift);
    const Vector3D<float> point(0.0f, 0.0f, z);
    struct Curve {
        const char* name;
        float x1, x2, y2;
        int mode;
        float curvature;  // squared
    };
    // Along a row at one shift value: straight, bent along itself, and bent
    // across (y'' = 2 y2 in pixels: 4 y2^2 / (k z)^2 in mm^-2).
    const std::vector<Curve> curves = {
        {"straight", 1.0f, 0.0f, 0.0f, 0, 0.0f},
        {"speeding up along itself", 1.0f, 0.5f, 0.0f, 0, 0.0f},
        {"bent across", 1.0f, 0.0f, 0.5f, 0, 1.0f / ((k * z) * (k * z))},
        {"straight, at parameter 1", 1.0f, 0.0f, 0.0f, 1, 0.0f},
    };
    for (const Curve& c : curves) {
        SCOPED_TRACE(c.name);
        Vector3D<float> normal, tangent;
        // Starts at -1 so that an output left unwritten fails the check.
        float curvature = -1.0f;
        d.GetWorldNormalAndCurvature(80.0f, c.x1, c.x2, 60.0f, 0.0f, c.y2, shift, 0.0f, 0.0f, point, normal, tangent,
                                     curvature, c.mode);
        // The tolerance is 1e-3 relative, floored at 1e-6 so that the zero-curvature rows still
        // get a small absolute margin.
        EXPECT_NEAR(curvature, c.curvature, 1e-3f * std::max(c.curvature, 1e-6f));
        EXPECT_NEAR(tangent.x, 1.0f, 1e-4f);
        // With point (0, 0, z) and tangent (1, 0, 0), point x tangent is (0, z, 0), which
        // normalises to the expected (0, 1, 0).
        EXPECT_NEAR(normal.y, 1.0f, 1e-4f) << "point x tangent";
        float only = -1.0f;
        // The overload without the normal and tangent outputs must give exactly the same
        // curvature.
        d.GetWorldNormalAndCurvature(80.0f, c.x1, c.x2, 60.0f, 0.0f, c.y2, shift, 0.0f, 0.0f, only, c.mode);
        EXPECT_EQ(only, curvature);
    }
}

// Ten pixels of one arranged edge with the given arc lengths.
class ArcEdge {
public:
    // The vector is sized here and never grown, so the addresses pushed into the edge stay valid.
    // Init with no owner makes a bare edge of id 0.
    explicit ArcEdge(const std::vector<float>& arcs) : m_pixels(arcs.size()) {
        m_edge.Init(0, nullptr);
        for (size_t i = 0; i < arcs.size(); ++i) {
            m_pixels[i].arcLength = arcs[i];
            m_edge.PushBack(&m_pixels[i]);
        }
    }
    EdgePixel* operator[](int i) { return &m_pixels[i]; }

private:
    std::vector<EdgePixel> m_pixels;
    Edge m_edge;
};

// Arc lengths equal the indices. From pixel 2 forward by 3.5, the target 5.5 is first reached at
// pixel 6. From pixel 5 back by 1.5, the target 3.5 is reached at pixel 3. From pixel 2 forward by
// 7.5, the target 9.5 lies past pixel 9, so the walk gives null. Direction 0 returns the start
// pixel.
TEST(ChainEdgeQueries, FindPixelWalksByArcLength) {
    ArcEdge edge({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    Edges d(QQVGA);
    struct Walk {
        int from;
        float length;
        int direction;
        int expected;  // -1 for none
    };
    const std::vector<Walk> walks = {
        {4, 0.0f, 1, 4}, {2, 3.5f, 1, 6}, {2, 7.0f, 1, 9}, {2, 7.5f, 1, -1},
        {5, 1.5f, -1, 3}, {5, 0.0f, -1, 5}, {5, 5.0f, -1, 0}, {5, 5.0f, 0, 5}, {5, 5.5f, -1, -1},
    };
    for (const Walk& w : walks) {
        EdgePixel* found = d.FindPixel(edge[w.from], w.length, w.direction);
        EXPECT_EQ(found, w.expected < 0 ? nullptr : edge[w.expected])
            << w.from << " " << w.length << " " << w.direction;
    }
    struct Range {
        int from;
        float low, high;
        int direction;
        int expected;
    };
    const std::vector<Range> ranges = {
        {2, 1.0f, 3.0f, 1, 5},    // reaches high
        {2, 1.0f, 30.0f, 1, 9},   // the edge ends: the last pixel past low
        {2, 20.0f, 30.0f, 1, -1}, // ends before low
        {2, 1.0f, 0.0f, 1, 2},    // already at high
        {5, 1.0f, 3.0f, -1, 5},   // backwards with a positive end: the pixel
    };
    for (const Range& r : ranges) {
        // With low 1 and high 3 from pixel 2, the walk must reach arc 2 + 3 and stops at pixel 5.
        EdgePixel* found = d.FindPixel(edge[r.from], r.low, r.high, r.direction);
        EXPECT_EQ(found, r.expected < 0 ? nullptr : edge[r.expected]) << r.from << " " << r.low << " " << r.high;
    }
    EdgePixel stray;
    // A default-constructed pixel belongs to no edge, so a walk from it gives null.
    EXPECT_EQ(d.FindPixel(&stray, 0.0f, 1), nullptr);
}

// Each marked pixel inside the box becomes a square of side 2 * (scale / 2) + 1 around (x * scale,
// y * scale): 1x1 at scale 1 and 3x3 at scales 2 and 3. At scale 2 the squares of (10, 10) and
// (11, 10) share column 21.
TEST(ChainEdgeQueries, MaskMarksEdgePixelsAtAnyScale) {
    ChainEdges edges;
    ASSERT_TRUE(edges.Ready());
    Edges& d = edges.Detector();
    EdgePixel pixel;
    const std::vector<std::pair<int, int>> marked = {{10, 10}, {11, 10}, {40, 70}, {150, 100}};
    for (const auto& m : marked) {
        // Only whether an entry is non-null matters, so all marks share one pixel.
        d.pixelMap.Data()[m.second * 160 + m.first] = &pixel;
    }
    for (const int scale : {1, 2, 3}) {
        SCOPED_TRACE(scale);
        xn::SceneMetaData mask;
        // The box leaves out the last pixel.
        d.GetMask(mask, Box2D<int>(5, 5, 120, 110), scale);
        ASSERT_EQ(mask.XRes(), 160 * scale);
        ASSERT_EQ(mask.YRes(), 120 * scale);
        const int h = scale / 2;
        for (int y = 0; y < 120 * scale; ++y) {
            for (int x = 0; x < 160 * scale; ++x) {
                bool expected = false;
                for (size_t i = 0; i + 1 < marked.size(); ++i) {
                    expected = expected || (std::abs(x - marked[i].first * scale) <= h &&
                                            std::abs(y - marked[i].second * scale) <= h);
                }
                ASSERT_EQ(mask(x, y), expected ? 255 : 0) << x << "," << y;
            }
        }
    }
}

// The lengths are 12, 5, 9 and 7, with 9 marked invalid. The listing gives the valid lengths in
// ascending order, their sum 5 + 7 + 12 = 24 and their count 3, with no separator before "Num
// chains".
TEST(ChainEdgeQueries, ListingOfEdgeLengths) {
    Edges d(QQVGA);
    for (const int length : {12, 5, 9, 7}) {
        Edge* edge = d.edges.Push();
        // Each edge gets its index as its id and the detector as its owner.
        edge->Init(d.edges.Size() - 1, &d);
        edge->length = length;
        edge->valid = length != 9;
    }
    std::ostringstream text;
    d.EdgesToStream(text);
    EXPECT_EQ(text.str(), "5 7 12 \ntotal pixels: 24Num chains: 3\n");
    d.edges.Clear();
    std::ostringstream empty;
    d.EdgesToStream(empty);
    EXPECT_EQ(empty.str(), "\ntotal pixels: 0Num chains: 0\n");
}

// The result holds only row-50 pixels, from columns 41 to 59, in increasing x. Pixel (45, 50),
// switched to deeper below, is absent even though it lies on the segment.
TEST(ChainEdgeQueries, PixelsNearASegmentOnTheirFarSide) {
    ChainEdges edges;
    ASSERT_TRUE(edges.Ready());
    Edges& d = edges.Detector();
    // A row of pixels deeper above, with one deeper below, one off in shift
    // and one two rows down.
    std::vector<EdgePixel> pixels(24);
    // Each pixel is registered in the pixel map, which the search reads.
    auto place = [&](int i, int x, int y, int shift, int farSideY) {
        pixels[i].Init(Vector3D<int>(x, y, shift), Vector3D<float>(), true);
        pixels[i].farSideY = farSideY;
        pixels[i].farSideX = 0;
        d.pixelMap.Data()[y * 160 + x] = &pixels[i];
    };
    for (int i = 0; i < 21; ++i) {
        place(i, 40 + i, 50, 300, -1);
    }
    place(21, 45, 49, 300, 1);
    place(22, 46, 51, 310, -1);
    place(23, 47, 52, 300, -1);
    pixels[5].farSideY = 1;  // (45, 50)
    Segment3D<float> segment(Vector3D<float>(42, 50, 300), Vector3D<float>(58, 50.5f, 300));
    Pool<EdgePixel*> out(64);
    d.FindPixelsNearSegment(segment, Vector3D<float>(1.0f, 0.0f, 5.0f), out);
    std::vector<int> columns;
    for (int i = 0; i < out.Size(); ++i) {
        EXPECT_EQ(out[i]->position.y, 50);
        columns.push_back(out[i]->position.x);
    }
    // Columns 41 to 59 (the segment's ends widened by the margin), not 45.
    std::vector<int> expected;
    for (int x = 41; x <= 59; ++x) {
        if (x != 45) {
            expected.push_back(x);
        }
    }
    EXPECT_EQ(columns, expected);
    // A pool of three fills to capacity and the call stops there; a pool of zero stays empty.
    Pool<EdgePixel*> small(3);
    d.FindPixelsNearSegment(segment, Vector3D<float>(1.0f, 0.0f, 5.0f), small);
    EXPECT_EQ(small.Size(), 3);
    Pool<EdgePixel*> none(0);
    d.FindPixelsNearSegment(segment, Vector3D<float>(1.0f, 0.0f, 5.0f), none);
    EXPECT_EQ(none.Size(), 0);
}

// A rectangle at 1000 mm on a 2000 mm background gives one arranged edge. A five-pixel chain with
// a jump of 25 is chained but not arranged.
TEST(ChainEdgeQueries, ChainsToEdgesKeepsThePreviousSlot) {
    ChainEdges edges;
    ASSERT_TRUE(edges.Ready());
    EdgeFrame frame(2000);
    frame.Paint(50, 40, 99, 79, 1000, 1);
    // A weak chain of five, too short to arrange.
    frame.Paint(120, 60, 124, 60, 1975, 1);
    edges.Run(frame, 50, 40, 125, 79, 500, 2100);
    Edges& d = edges.Detector();
    ASSERT_EQ(d.edges.Size(), 1);
    const EdgePixel* arranged = d.edges[0].first;
    const Vector3D<int> position = arranged->position;
    const int chains = d.chains.Size();
    ASSERT_EQ(chains, 2);
    // OutputEdges makes an edge of every chain. The old pixel still reads its old position while
    // the first pixel's address changes, so the new pixels go into a slot other than the one Run
    // filled.
    d.OutputEdges(d.chains);
    EXPECT_EQ(d.edges.Size(), chains) << "no keep rule";
    EXPECT_EQ(d.edgeList.Size(), chains);
    EXPECT_EQ(arranged->position, position) << "the arranged pixels stay where they were";
    EXPECT_NE(d.edges[0].first, arranged);
    const WorldPointConverter<float>& converter = *d.converter;
    for (int e = 0; e < d.edges.Size(); ++e) {
        EXPECT_EQ(d.edgeList[e], &d.edges[e]);
        const EdgePixel& p = *d.edges[e].first;
        // World coordinates scale a pixel's offset from the centre by k * z, with y flipped so
        // that rows below the centre give negative y.
        const float f = converter.m_fPixelSizeFactor * p.world.z;
        EXPECT_EQ(p.world.x, (p.position.x - converter.m_fCenterX) * f);
        EXPECT_EQ(p.world.y, (converter.m_fCenterY - p.position.y) * f);
    }
}

}  // namespace
