/*
 * Exercises StraightSegments, which splits arranged edges into straight segments taken from its
 * pool. A straight edge gives one segment over all its pixels. A bent edge gives two linked
 * segments whose pixels get rising arc lengths. The remaining tests check what Clear and a
 * borrowed pool keep, what a full pool does, and how the text listing is appended to a file. The
 * fixture builds each edge over one shared pixel vector, and edges and pixels point at each other.
 */
#include "NACommon/Edges/StraightSegments.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "../NAConversionsTestSupport.h"
#include "NACommon/NACommonData.h"
#include "TempDir.h"

namespace {

// Arranged edges over one pixel array, on the fake sensor's conversions.
class StraightSegmentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_hub.InitConversions(m_sensor.m_node, QVGA));
        // Pixels are reached by pointer from edges and segments, so the vector must never
        // reallocate. Every test stays well under 200 pixels: the largest uses 60.
        m_pixels.reserve(200);  // edges point into it
    }

    // Appends an edge through the given pixel positions at one shift.
    Edge& AddEdge(const std::vector<Vector2D<int>>& path, int shift = 400) {
        // Each pixel gets a depth converted from its position at QQVGA, and every pixel is strong.
        // The edge id counts from 1, and the pixels point back at the edge, so m_edges must be
        // reserved before the first call.
        const size_t start = m_pixels.size();
        for (const Vector2D<int>& p : path) {
            m_pixels.emplace_back();
            const Vector3D<int> position(p.x, p.y, shift);
            m_pixels.back().Init(position, m_hub.ShiftToDepth(QQVGA, Vector3D<float>(position)), true);
        }
        m_edges.emplace_back();
        Edge& edge = m_edges.back();
        edge.Init(static_cast<int>(m_edges.size()), nullptr);
        edge.first = &m_pixels[start];
        edge.last = &m_pixels.back();
        edge.length = static_cast<int>(path.size());
        edge.strongCount = edge.length;
        for (size_t i = start; i < m_pixels.size(); ++i) {
            m_pixels[i].edge = &edge;
        }
        return edge;
    }

    static std::vector<Vector2D<int>> Line(Vector2D<int> from, Vector2D<int> step, int n) {
        std::vector<Vector2D<int>> path;
        for (int i = 0; i < n; ++i) {
            path.emplace_back(from.x + i * step.x, from.y + i * step.y);
        }
        return path;
    }

    void Run(StraightSegments& segments) {
        segments.Create(&m_hub, m_edges.data(), static_cast<int>(m_edges.size()), QQVGA, 1.0f, 1.0f, 10.0f);
    }

    vela_test::FakeSensor m_sensor;
    NACommonData m_hub;
    std::vector<EdgePixel> m_pixels;
    std::vector<Edge> m_edges;  // reserved below so that pixel owners stay put
};

// Twenty-five pixels along x form one segment, id 0, that owns every pixel. Arc length runs from 0
// at the first pixel to the segment's length at the last.
TEST_F(StraightSegmentsTest, StraightEdgeGivesOneSegmentOverAllItsPixels) {
    m_edges.reserve(4);
    Edge& edge = AddEdge(Line({20, 30}, {1, 0}, 25));
    StraightSegments segments(50);
    Run(segments);
    ASSERT_EQ(segments.OwnPool().Size(), 1);
    const StraightSegment& s = segments.OwnPool()[0];
    EXPECT_EQ(s.id, 0);
    EXPECT_EQ(s.previous, nullptr);
    EXPECT_EQ(s.next, nullptr);
    EXPECT_EQ(s.edge, &edge);
    EXPECT_EQ(s.endPixels[0], edge.first);
    EXPECT_EQ(s.endPixels[1], edge.last);
    for (int i = 0; i < edge.length; ++i) {
        EXPECT_EQ(edge.first[i].segment, &s) << i;
    }
    EXPECT_NEAR(edge.first[0].arcLength, 0.0f, 0.5f);
    EXPECT_NEAR(edge.last->arcLength, s.GetLength(), 0.5f);
}

// The bent edge runs 15 pixels along y = 20 to (34, 20), then 14 down from (34, 21). Pixel 14 is
// the corner. The second edge's segment starts a new chain, so its previous is null.
TEST_F(StraightSegmentsTest, SegmentsOfAnEdgeAreChainedWithRisingArcLengths) {
    m_edges.reserve(4);
    std::vector<Vector2D<int>> corner = Line({20, 20}, {1, 0}, 15);
    const std::vector<Vector2D<int>> down = Line({34, 21}, {0, 1}, 14);
    corner.insert(corner.end(), down.begin(), down.end());
    Edge& bent = AddEdge(corner);
    Edge& straight = AddEdge(Line({60, 80}, {1, 1}, 12));
    StraightSegments segments(50);
    Run(segments);
    ASSERT_EQ(segments.OwnPool().Size(), 3);
    const StraightSegment& a = segments.OwnPool()[0];
    const StraightSegment& b = segments.OwnPool()[1];
    const StraightSegment& c = segments.OwnPool()[2];
    EXPECT_EQ(b.previous, &a);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(c.previous, nullptr);
    EXPECT_EQ(c.edge, &straight);
    // The corner ends the first run, starts the second and belongs to it.
    EXPECT_EQ(a.endPixels[1], &bent.first[14]);
    EXPECT_EQ(b.endPixels[0], &bent.first[14]);
    EXPECT_EQ(bent.first[14].segment, &b);
    EXPECT_EQ(bent.first[13].segment, &a);
    for (int i = 1; i < bent.length; ++i) {
        EXPECT_GT(bent.first[i].arcLength, bent.first[i - 1].arcLength) << i;
    }
    // The last pixel's arc length is close to the sum of both segment lengths.
    EXPECT_NEAR(bent.last->arcLength, a.GetLength() + b.GetLength(), 1.0f);
}

TEST_F(StraightSegmentsTest, ClearKeepsCapacitiesSettingsAndIds) {
    m_edges.reserve(4);
    AddEdge(Line({20, 30}, {1, 0}, 25));
    StraightSegments segments(8);
    Run(segments);
    // Clear empties the pool but keeps its capacity, the ids set per slot (slot 5 keeps id 5), the
    // simplifier thresholds and the resolution.
    segments.Clear();
    EXPECT_EQ(segments.OwnPool().Size(), 0);
    EXPECT_EQ(segments.OwnPool().Capacity(), 8);
    EXPECT_EQ(segments.OwnPool()[5].id, 5);
    EXPECT_FLOAT_EQ(segments.Simplifier().cosineThreshold, 0.93301266f);
    EXPECT_FLOAT_EQ(segments.Simplifier().distanceThreshold, 1.0f);
    EXPECT_EQ(segments.GetResolution(), QQVGA);

    // With a borrowed pool, the reported pool is that pool and the resolution stays INVALID until
    // Create.
    Pool<StraightSegment> borrowed(3);
    StraightSegments over(borrowed);
    EXPECT_EQ(&over.ReportedPool(), &borrowed);
    EXPECT_EQ(over.OwnPool().Capacity(), 3);
    EXPECT_EQ(over.GetResolution(), INVALID);
}

TEST_F(StraightSegmentsTest, FullPoolKeepsTheSegmentsItHolds) {
    m_edges.reserve(4);
    for (int e = 0; e < 3; ++e) {
        AddEdge(Line({10, 10 + 20 * e}, {1, 0}, 20));
    }
    // With room for 2, the third edge gets no segment and its pixels stay unassigned.
    StraightSegments segments(2);
    Run(segments);
    EXPECT_EQ(segments.OwnPool().Size(), 2);
    EXPECT_EQ(m_edges[2].first->segment, nullptr);
}

TEST_F(StraightSegmentsTest, ListingAppendsOnly) {
    vela_test::TempDir dir;
    const std::string file = dir.Path() + "/segments.txt";
    StraightSegments segments(4);
    // With no segments the listing is just the header and a blank line.
    EXPECT_EQ(segments.SegmentsText("Frame 3"), "Frame 3\n\n");

    // With no segments the write fails and creates no file.
    EXPECT_FALSE(segments.WriteSegmentsToTxtFile(file, "Frame 3", false));
    EXPECT_FALSE(std::ifstream(file).good());

    m_edges.reserve(4);
    AddEdge(Line({20, 30}, {1, 0}, 25));
    Run(segments);
    std::ostringstream one;
    one << segments.OwnPool()[0];
    // Each write appends a block: header, segment text, then a blank line.
    EXPECT_TRUE(segments.WriteSegmentsToTxtFile(file, "A", true));
    EXPECT_TRUE(segments.WriteSegmentsToTxtFile(file, "B", true));
    std::ifstream in(file);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), "A\n" + one.str() + "\n\nB\n" + one.str() + "\n\n");
}

}  // namespace
