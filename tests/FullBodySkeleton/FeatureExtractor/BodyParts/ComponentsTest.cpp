#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentationBase.h"

namespace {

// Hand-built initial labels and depths: rows of characters, one per pixel:
// T torso, H head, u/U left/right upper arm, l/L left/right lower arm,
// g/G left/right upper leg, f/F left/right lower leg, ? unknown, . invalid.
// Every pixel of the user at 1000 mm unless a test changes it. The maps get
// an invalid first row and column, whose pixel pairs are not compared.
class ComponentsTest : public ::testing::Test, protected BodySegmentationBase {
protected:
    ComponentsTest() : BodySegmentationBase("unused") {}

    static BodyPart PartOf(char c) {
        switch (c) {
            case 'T': return Torso;
            case 'H': return Head;
            case 'u': return LUArm;
            case 'U': return RUArm;
            case 'l': return LLArm;
            case 'L': return RLArm;
            case 'g': return LULeg;
            case 'G': return RULeg;
            case 'f': return LLLeg;
            case 'F': return RLLeg;
            case '?': return Unknown;
            default: return Invalid;
        }
    }

    void Build(std::vector<std::string> rows) {
        for (std::string& row : rows) {
            row = "." + row;
        }
        rows.insert(rows.begin(), std::string(rows[0].size(), '.'));
        m_height = static_cast<int>(rows.size());
        m_width = static_cast<int>(rows[0].size());
        m_depth.AllocateData(m_width, m_height);
        m_initialSegmentation.SetSize(m_height, m_width, false);
        m_segmentation.SetSize(m_height, m_width, false);
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                const BodyPart part = PartOf(rows[y][x]);
                m_initialSegmentation(y, x) = static_cast<short>(part);
                m_depth.WritableData()[y * m_width + x] = part == Invalid ? 0 : 1000;
            }
        }
        m_bounds = Box2D<int>(0, 0, m_width - 1, m_height - 1);
    }
    uint16_t& Depth(int x, int y) { return m_depth.WritableData()[(y + 1) * m_width + x + 1]; }

    // Components, analysis and adjustment over the user's depth range.
    void Segment() {
        uint16_t lo = UINT16_MAX;
        uint16_t hi = 0;
        for (int i = 0; i < m_width * m_height; ++i) {
            if (m_depth.Data()[i] != 0) {
                lo = std::min(lo, m_depth.Data()[i]);
                hi = std::max(hi, m_depth.Data()[i]);
            }
        }
        ComputeFinalSegmentation(m_depth, Box1D<short>(static_cast<short>(lo), static_cast<short>(hi)));
    }
    int Components() const { return m_ccDetector.LabelCount() - 1; }
    int Component(int x, int y) const { return m_labelMatrix.Data()[(y + 1) * m_width + x + 1]; }
    BodyPart Final(int x, int y) const { return static_cast<BodyPart>(m_segmentation(y + 1, x + 1)); }

    int m_width = 0;
    int m_height = 0;
    xn::DepthMetaData m_depth;
};

TEST_F(ComponentsTest, DepthStepsSplitALabelAndDecideContactOrOcclusion) {
    const struct {
        const char* rows;
        int secondDepth;
        int components;
        bool contact;
    } cases[] = {
        {"ll", 1080, 1, false}, {"ll", 1081, 2, false},  // one label: joined or split
        {"Tl", 1080, 2, true},  {"Tl", 1081, 2, false},  // two labels: contact or occlusion
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rows) + " " + std::to_string(c.secondDepth));
        Build({c.rows, c.rows});
        Depth(1, 0) = Depth(1, 1) = static_cast<uint16_t>(c.secondDepth);
        Segment();
        EXPECT_EQ(c.components, Components());
        if (c.components == 2) {
            const int first = Component(0, 0);
            const int second = Component(1, 0);
            EXPECT_EQ(c.contact ? 2 : 0, m_adjacency(first, second));
            EXPECT_EQ(c.contact ? 0 : 2, m_occlusion(first, second));  // the nearer first occludes
            EXPECT_EQ(0, m_occlusion(second, first));
            // Two pairs with the second, three with the invalid pixels above
            // it and to its left.
            EXPECT_EQ(5, m_ccInfo[first].perimeter);
            EXPECT_EQ(c.contact ? 1 : 0, m_ccInfo[first].adjacentCount);
        }
    }
}

TEST_F(ComponentsTest, LowerLimbPiecesAndUnknownComponents) {
    const struct {
        const char* name;
        std::vector<std::string> rows;
        std::vector<std::string> expected;
    } cases[] = {
        {"two lower-arm pieces touching the upper arm stay",
         {"lllTTT", "uuuTTT", "lllTTT"},
         {"lllTTT", "uuuTTT", "lllTTT"}},
        {"the only piece touching the upper arm has 2 pixels: nothing changes",
         {"ll.TTT", "uu.lTT", "...lTT"},
         {"ll.TTT", "uu.lTT", "...lTT"}},
        {"a piece touching only the torso becomes and stays Unknown",
         {"lll.TT", "uuu.lT", "....TT"},
         {"lll.TT", "uuu.?T", "....TT"}},
        {"Unknown touching only a lower leg takes it",
         {"ff??..", "ff....", "TTTTTT"},
         {"ffff..", "ff....", "TTTTTT"}},
        {"Unknown touching a lower leg and the torso stays",
         {"ff??TT", "ff....", "......"},
         {"ff??TT", "ff....", "......"}},
        {"Unknown touching nothing stays, Invalid stays",
         {"??..TT", "......", "H....."},
         {"??..TT", "......", "H....."}},
        {"Unknown touching an upper arm stays",
         {"uu??..", "......", "......"},
         {"uu??..", "......", "......"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.rows);
        Segment();
        for (int y = 0; y + 1 < m_height; ++y) {
            for (int x = 0; x + 1 < m_width; ++x) {
                EXPECT_EQ(PartOf(c.expected[y][x]), Final(x, y)) << x << "," << y;
            }
        }
    }
}

TEST_F(ComponentsTest, ALabellingFailureKeepsTheInitialLabels) {
    // A checkerboard of isolated pixels needs more provisional labels than
    // the labeller holds.
    std::vector<std::string> rows(300, std::string(320, '.'));
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 320; ++x) {
            rows[y][x] = (x + y) % 2 == 0 ? 'f' : '.';
        }
    }
    rows[0][2] = '?';
    Build(rows);
    std::fill(m_segmentation.Data(), m_segmentation.Data() + m_width * m_height, short(Head));
    Segment();
    EXPECT_EQ(-1, Components());
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            ASSERT_EQ(m_initialSegmentation(y, x), m_segmentation(y, x)) << x << "," << y;
        }
    }
}

TEST_F(ComponentsTest, BandsOfDeepUsersStayApart) {
    // 5883 mm deep: the bands are as wide as the extent allows, the last
    // label's deepest pixel at the top of 16 bits.
    Build({"T?"});
    Depth(0, 0) = 500;
    Depth(1, 0) = 500 + 5883;
    Segment();
    EXPECT_EQ(1, m_labeledDepth(1, 1));
    EXPECT_EQ(5884 + 10 * 5965, m_labeledDepth(1, 2));
    EXPECT_EQ(2, Components());

    // 7000 mm deep: a torso pixel whose value the right lower leg's band
    // would wrap onto stays apart from it.
    Build({"TF"});
    Depth(0, 0) = 500 + 5200;
    Depth(1, 0) = 500 + 7000;
    const Box1D<short> range(500, 7500);
    ComputeConnectedComponentsOfLabeledDepth(m_depth, m_bounds, range, m_initialSegmentation, Invalid, m_labelMatrix);
    EXPECT_EQ(2, m_ccDetector.LabelCount() - 1);
    EXPECT_EQ(5201, m_labeledDepth(1, 1));
    EXPECT_EQ(5884 + 9 * 5965, m_labeledDepth(1, 2));
}

}  // namespace
