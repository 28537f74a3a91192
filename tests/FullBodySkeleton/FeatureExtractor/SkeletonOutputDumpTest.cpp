// The skeleton joint table's columns and lookups, and the occlusion of a
// joint by the user's body-part map on painted QQVGA maps.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/SkeletonOutputDump.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "TempDir.h"
#include "XnAdapter/XnNodes.h"

namespace skeleton_dump_test {

// The dump's column names in index order, one for each index from 0 to GetNumColumns() - 1, so a
// comparison with ExpectedColumns checks both names and positions.
std::vector<std::string> Columns(const SkeletonOutputDump& dump) {
    std::vector<std::string> names;
    for (int c = 0; c < dump.GetNumColumns(); ++c) {
        names.push_back(dump.GetColumnName(c));
    }
    return names;
}

// The three position entries share the one name ".Pos", then come Confidence and Occluded; so a
// joint's Occluded column is its first Pos column plus 4, as the lookup test checks.
std::vector<std::string> JointColumns(const std::string& joint) {
    return {joint + ".Pos", joint + ".Pos", joint + ".Pos", joint + ".Confidence", joint + ".Occluded"};
}

// The whole layout written out by hand: the order is what stored tables
// rely on.
std::vector<std::string> ExpectedColumns(bool extended) {
    // Every row starts with these three, so the first joint column is index 3.
    std::vector<std::string> names = {"UserID", "Frame", "Time"};
    if (extended) {
        // Six bounds columns, three for the minimum corner and then three for the maximum, sit
        // between Time and the first joint only in the extended set.
        names.insert(names.end(), {"Bounds.Min", "Bounds.Min", "Bounds.Min", "Bounds.Max", "Bounds.Max", "Bounds.Max"});
    }
    // Fourteen joints of five columns each: 70 columns, Head second after Torso.
    for (const char* joint : {"Torso", "Head", "LShoulder", "RShoulder", "LElbow", "RElbow", "LWrist", "RWrist",
                              "LHip", "RHip", "LKnee", "RKnee", "LAnkle", "RAnkle"}) {
        const std::vector<std::string> five = JointColumns(joint);
        names.insert(names.end(), five.begin(), five.end());
    }
    // The four scores close the extended set, after the last joint.
    if (extended) {
        names.insert(names.end(),
                     {"Score.ImageLikelihood", "Score.DepthCoverage", "Score.TransitionScore", "Score.Combined"});
    }
    return names;
}

TEST(SkeletonOutputDumpTest, ColumnsOfBothSetsInOrder) {
    SkeletonOutputDump plain(SkeletonOutputDump::COLUMNS_PLAIN);
    plain.Initialize();
    // 3 leading columns plus 14 joints times 5 gives 73.
    EXPECT_EQ(73, plain.GetNumColumns());
    EXPECT_EQ(ExpectedColumns(false), Columns(plain));
    EXPECT_EQ("Torso.Pos", plain.GetColumnName(3));
    EXPECT_FALSE(plain.HasExtendedColumns());

    // A dump built without a column set gets the extended one, as the checks below show.
    SkeletonOutputDump extended;
    extended.Initialize();
    // 73 plain columns plus 6 bounds and 4 scores gives 83.
    EXPECT_EQ(83, extended.GetNumColumns());
    EXPECT_EQ(ExpectedColumns(true), Columns(extended));
    EXPECT_TRUE(extended.HasExtendedColumns());
}

TEST(SkeletonOutputDumpTest, ReadTablesGetThirteenJointLookupsAndNoneForTheHead) {
    vela_test::TempDir dir;
    SkeletonOutputDump written;
    written.Initialize();
    // The table is written with the extended layout; AddRow gives the index of the new row.
    const int row = written.AddRow(true);
    written.SetValue(row, "UserID", 2.0);
    written.SetValue(row, "Frame", 7.0);
    // RKnee at (1, 2, 3) with confidence 0.5 and an occluded value of 3, so each field can be told
    // apart when read back.
    written.SetJointData(row, "RKnee", Vector3D<double>(1, 2, 3), 0.5, 3);
    const std::string path = dir.File("joints.out");
    written.Write(path, false);

    // Built for plain columns, yet after the read it reports extended ones: the layout comes from
    // the file read.
    SkeletonOutputDump read(SkeletonOutputDump::COLUMNS_PLAIN);
    ASSERT_TRUE(read.ReadFromFile(path, nullptr));
    EXPECT_TRUE(read.HasExtendedColumns());
    // The lookups' joint order, which is the column order without Head.
    const std::vector<std::string> names = {"Torso",  "LShoulder", "RShoulder", "LElbow", "RElbow",
                                            "LWrist", "RWrist",    "LHip",      "RHip",   "LKnee",
                                            "RKnee",  "LAnkle",    "RAnkle"};
    ASSERT_EQ(13, SkeletonOutputDump::kJointLookupCount);
    for (int i = 0; i < SkeletonOutputDump::kJointLookupCount; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(names[i], SkeletonOutputDump::GetJointLookupName(i));
        const BaseOutputDump::JointLookup& lookup = read.GetJointLookup(i);
        EXPECT_TRUE(lookup.bValid);
        EXPECT_EQ(read.GetColumn(names[i] + ".Pos"), lookup.nPositionColumn);
        // Position and Occluded columns are four apart, matching the five-column layout per joint.
        EXPECT_EQ(lookup.nPositionColumn + 4, lookup.nOccludedColumn);
    }
    // Index 10 in the list above is RKnee.
    const BaseOutputDump::JointLookup& knee = read.GetJointLookup(10);
    // User 2's row for frame 7; it is the only row written, so it is row 0.
    const int at = read.GetUserData(2)->GetRow(7);
    ASSERT_EQ(0, at);
    // Position column plus 2 is the third coordinate, z = 3.
    EXPECT_EQ(3.0, read(at, knee.nPositionColumn + 2));
    EXPECT_EQ(0.5, read(at, knee.nConfidenceColumn));
    EXPECT_EQ(3.0, read(at, knee.nOccludedColumn));
}

// A QQVGA depth map without depth and a body-part map of Invalid, with a
// converter of the default field of view. Joints are placed by pixel and
// depth.
class OcclusionTest : public ::testing::Test {
public:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    // m_node is declared before m_converter, so it is already built when the converter is made
    // from it.
    OcclusionTest() : m_converter(m_node, kWidth, kHeight) {
        m_depth.AllocateData(kWidth, kHeight);
        std::fill(m_depth.WritableData(), m_depth.WritableData() + kWidth * kHeight, 0);
        // The size is given as rows then columns, so height comes first.
        m_labels.SetSize(kHeight, kWidth, false);
        std::fill(m_labels.Data(), m_labels.Data() + kWidth * kHeight, static_cast<short>(Invalid));
    }

    // The world point at the centre of pixel (x, y) at depth z.
    Vector3D<double> At(int x, int y, double z) const {
        // Inverts the converter's projection: the column's offset from the centre times the pixel
        // size factor times depth, with y flipped because rows grow downward. Pixel (80, 60) at z
        // = 2000 lands at world x = (80.5 - centre x) * factor * 2000.
        const float c = m_converter.m_fPixelSizeFactor;
        return Vector3D<double>((x + 0.5 - m_converter.m_fCenterX) * c * z, (m_converter.m_fCenterY - y - 0.5) * c * z,
                                z);
    }
    // The window's half-width in pixels for 50 at the given depth, from the converter.
    int Radius(int depth) const { return m_converter.PixelsAtDepthInt(depth, 50); }
    void Depth(int x, int y, int depth) { m_depth.WritableData()[y * kWidth + x] = static_cast<XnDepthPixel>(depth); }
    // Every pixel of the window of a joint at (x, y) and depth.
    void WindowDepth(int x, int y, int depth, int value) {
        // The window is half-open: rows y - r to y + r - 1 and columns x - r to x + r - 1, 2r by
        // 2r pixels, clipped at the image edges. With r = 3 at column 80 that is columns 77 to 82.
        const int r = Radius(depth);
        for (int row = y - r; row < y + r; ++row) {
            for (int column = x - r; column < x + r; ++column) {
                if (row >= 0 && row < kHeight && column >= 0 && column < kWidth) {
                    Depth(column, row, value);
                }
            }
        }
    }
    // The result codes are the ones named in WindowScan: 0 visible, 1 occluded, 2 no depth, 3 not
    // occluded.
    int State(const Vector3D<double>& point, const std::string& name) const {
        return OcclusionBySegmentation::IsOccludedBySegmentation(point, name, m_depth, m_converter, m_labels);
    }

    xn::DepthGenerator m_node;
    WorldPointConverter<float> m_converter;
    xn::DepthMetaData m_depth;
    Array2D<short> m_labels;
};

TEST_F(OcclusionTest, WindowScan) {
    const int x = 80;
    const int y = 60;
    const int z = 2000;
    const int r = Radius(z);
    // At least 2, so the offsets r - 1 and -r + 1 used below are distinct pixels inside the
    // window.
    ASSERT_GE(r, 2);
    enum { kVisible = 0, kOccluded = 1, kNoDepth = 2, kNotOccluded = 3 };
    struct Case {
        const char* name;
        void (*paint)(OcclusionTest& t, int x, int y, int z, int r);
        int expected;
    };
    const Case cases[] = {
        // The scan goes on past nearer pixels: the window's last pixel is the
        // joint's own part.
        {"own part after nearer pixels",
         [](OcclusionTest& t, int x, int y, int z, int r) {
             t.WindowDepth(x, y, z, 1500);
             // Row y + r - 1, column x + r - 1 is the window's last pixel in row-major order;
             // every other pixel is nearer (1500 against 2000) and still the result is visible.
             t.m_labels(y + r - 1, x + r - 1) = LLArm;
         },
         kVisible},
        {"a nearer pixel", [](OcclusionTest& t, int x, int y, int z, int r) { t.Depth(x + r - 1, y, z - 1); },
         kOccluded},
        {"a nearer pixel before farther ones",
         [](OcclusionTest& t, int x, int y, int z, int) {
             t.WindowDepth(x, y, z, z + 300);
             t.Depth(x, y, z - 100);
         },
         kOccluded},
        {"nothing in the window has depth", [](OcclusionTest&, int, int, int, int) {}, kNoDepth},
        {"only pixels at or behind the joint, the first without depth",
         [](OcclusionTest& t, int x, int y, int z, int r) {
             // The window at exactly the joint's depth, its first two pixels without depth and the
             // centre behind it: nothing is nearer.
             t.WindowDepth(x, y, z, z);
             t.Depth(x - r, y - r, 0);
             t.Depth(x - r + 1, y - r, 0);
             t.Depth(x, y, z + 500);
         },
         kNotOccluded},
        {"pixels outside the window do not count",
         [](OcclusionTest& t, int x, int y, int z, int r) {
             // Column x + r and row y - r - 1 lie just outside the half-open window, as does row y
             // + r for the label.
             t.Depth(x + r, y, z - 500);
             t.Depth(x, y - r - 1, z - 500);
             t.m_labels(y + r, x) = LLArm;
         },
         kNoDepth},
        {"another part's label is no help",
         [](OcclusionTest& t, int x, int y, int z, int r) {
             // The window is behind the joint and labelled with other arm parts, none of them
             // LLArm, the wrist's own.
             t.WindowDepth(x, y, z, z + 100);
             t.m_labels(y, x) = RLArm;
             t.m_labels(y - r, x - r) = LUArm;
         },
         kNotOccluded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Depth and labels are reset before every case, since all cases share the fixture.
        std::fill(m_depth.WritableData(), m_depth.WritableData() + kWidth * kHeight, 0);
        std::fill(m_labels.Data(), m_labels.Data() + kWidth * kHeight, static_cast<short>(Invalid));
        c.paint(*this, x, y, z, r);
        EXPECT_EQ(c.expected, State(At(x, y, z), "LWrist"));
    }
}

TEST_F(OcclusionTest, JointDepthAndPlace) {
    // The second window at column 0 is clipped to columns 0 to r - 1 by WindowDepth.
    WindowDepth(80, 60, 2000, 2500);
    WindowDepth(0, 60, 2000, 2500);
    m_labels(60, 80) = LLArm;
    m_labels(60, 0) = LLArm;
    struct Case {
        const char* name;
        Vector3D<double> point;
        int expected;
    };
    const Case cases[] = {
        {"depth 0", At(80, 60, 0.0), 2},
        {"depth below 1 mm", At(80, 60, 0.9), 2},
        // A negative depth must not wrap to a far 16-bit depth.
        {"depth -5", Vector3D<double>(0, 0, -5), 2},
        {"depth -1", Vector3D<double>(10, 10, -1), 2},
        {"one pixel left of the image", At(-2, 60, 2000), 1},
        {"one pixel right of the image", At(kWidth, 60, 2000), 1},
        {"one pixel above the image", At(80, -2, 2000), 1},
        // Pixel coordinates truncate toward zero: half a pixel out is column 0.
        {"half a pixel left of the image", At(-1, 60, 2000), 0},
        {"one pixel below the image", At(80, kHeight, 2000), 1},
        {"the first column", At(0, 60, 2000), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, State(c.point, "LWrist"));
    }

    // With an empty depth map the expected code is 1, even for the negative depth that gives 2 on
    // the filled map.
    xn::DepthMetaData empty;
    EXPECT_EQ(1, OcclusionBySegmentation::IsOccludedBySegmentation(Vector3D<double>(0, 0, -5), "LWrist", empty,
                                                                  m_converter, m_labels));
}

TEST_F(OcclusionTest, JointNamesAndTheirParts) {
    // Two slots: no joint in the cases below has more than two parts.
    BodyPart parts[2];
    struct Case {
        const char* name;
        std::vector<BodyPart> parts;
    };
    const Case cases[] = {
        {"Head", {BodyPart::Head}}, {"head", {BodyPart::Head}},           {"LShoulder", {Torso, LUArm}},
        {"RShoulder", {Torso, RUArm}}, {"LElbow", {LUArm, LLArm}}, {"RElbow", {RUArm, RLArm}},
        {"lwrist", {LLArm}},       {"LWrist", {LLArm}},        {"LWRIST", {LLArm}},
        {"RWrist", {RLArm}},       {"LHip", {Torso, LULeg}},   {"RHIP", {Torso, RULeg}},
        {"LKnee", {LULeg, LLLeg}}, {"RKnee", {RULeg, RLLeg}},  {"LAnkle", {LLLeg}},
        {"rankle", {RLLeg}},       {"Torso", {}},              {"LHand", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fills parts and returns their count; the spellings below show the name match ignores
        // case, and Torso, LHand and the empty name give zero parts.
        const int n = OcclusionBySegmentation::GetSegmentsOfJoint(c.name, parts);
        EXPECT_EQ(c.parts, std::vector<BodyPart>(parts, parts + n));
    }

    // Every spelling finds the wrist's own part; the torso has none, so its
    // own label never makes it visible.
    WindowDepth(80, 60, 2000, 2000);
    m_labels(60, 80) = LLArm;
    for (const char* name : {"lwrist", "LWrist", "LWRIST"}) {
        EXPECT_EQ(0, State(At(80, 60, 2000), name)) << name;
    }
    EXPECT_EQ(3, State(At(80, 60, 2000), "RWrist"));
    // With every label Torso, the Torso joint has no part to match and stays not occluded, while
    // LShoulder, whose parts include Torso, is visible.
    std::fill(m_labels.Data(), m_labels.Data() + kWidth * kHeight, static_cast<short>(Torso));
    EXPECT_EQ(3, State(At(80, 60, 2000), "Torso"));
    EXPECT_EQ(0, State(At(80, 60, 2000), "LShoulder"));
}

TEST_F(OcclusionTest, ALabelMapSmallerThanTheDepthMapIsReadOnlyWhereItReaches) {
    WindowDepth(80, 60, 2000, 2500);
    // An empty label map: no own part is ever found, so the window behind the joint reads as not
    // occluded.
    m_labels.SetSize(0, 0, false);
    EXPECT_EQ(3, State(At(80, 60, 2000), "LWrist"));
    // 61 rows by 81 columns reach exactly pixel (80, 60) and no further.
    m_labels.SetSize(61, 81, false);
    std::fill(m_labels.Data(), m_labels.Data() + 61 * 81, static_cast<short>(Invalid));
    m_labels(60, 80) = LLArm;
    EXPECT_EQ(0, State(At(80, 60, 2000), "LWrist"));
    // This window lies wholly past the label map's last row and column, so no label is read there.
    WindowDepth(150, 110, 2000, 2500);
    EXPECT_EQ(3, State(At(150, 110, 2000), "LWrist"));
}

}  // namespace skeleton_dump_test
