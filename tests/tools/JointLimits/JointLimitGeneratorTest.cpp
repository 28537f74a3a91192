// The joint-limit generator's parts: signed distances of small masks, the
// limb built from angles as the joint-angle code reads it, the centre
// check, and files that read back through the loader, the same every run.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "JointLimits/JointLimitGenerator.h"
#include "TempDir.h"

namespace {

using namespace joint_limit_generator;

// A mask from rows of text: '#' allowed, '.' not.
std::vector<uint8_t> Allowed(const std::vector<std::string>& rows) {
    std::vector<uint8_t> cells;
    for (const std::string& row : rows) {
        for (const char c : row) {
            cells.push_back(c == '#' ? 1 : 0);
        }
    }
    return cells;
}

std::vector<std::vector<int>> Values(const Array2D<int8_t>& mask) {
    std::vector<std::vector<int>> values(mask.Rows(), std::vector<int>(mask.Columns()));
    for (int r = 0; r < mask.Rows(); ++r) {
        for (int c = 0; c < mask.Columns(); ++c) {
            values[r][c] = mask(r, c);
        }
    }
    return values;
}

TEST(JointLimitGeneratorTest, SignedDistancesOfSmallMasks) {
    struct Case {
        const char* name;
        std::vector<std::string> allowed;
        bool rowsPeriodic;
        bool columnsPeriodic;
        std::vector<std::vector<int>> expected;
    };
    const std::vector<Case> cases = {
        {"one allowed cell", {".....", "..#..", "....."}, false, false, {{3, 2, 1, 2, 3}, {2, 1, 0, 1, 2}, {3, 2, 1, 2, 3}}},
        {"a band across the wrap of the columns", {"#...#", "#...#"}, false, true, {{0, 1, 2, 1, 0}, {0, 1, 2, 1, 0}}},
        {"the same band without the wrap", {"#...#", "#...#"}, false, false, {{0, 1, 2, 1, 0}, {0, 1, 2, 1, 0}}},
        {"a band across the wrap of the rows", {"###", "...", "...", "...", "###"}, true, false,
         {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {1, 1, 1}, {0, 0, 0}}},
        // Only the band's far side is a border when the rows do not wrap.
        {"an edge that does not wrap", {"###", "###", "###", "..."}, false, true,
         {{-2, -2, -2}, {-1, -1, -1}, {0, 0, 0}, {1, 1, 1}}},
        {"the same edge wrapping", {"###", "###", "###", "..."}, true, true,
         {{0, 0, 0}, {-1, -1, -1}, {0, 0, 0}, {1, 1, 1}}},
        {"nothing allowed", {"...", "..."}, true, true, {{127, 127, 127}, {127, 127, 127}}},
        {"everything allowed", {"##", "##"}, true, true, {{-127, -127}, {-127, -127}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int rows = static_cast<int>(c.allowed.size());
        const int columns = static_cast<int>(c.allowed[0].size());
        EXPECT_EQ(c.expected, Values(SignedDistance(Allowed(c.allowed), rows, columns, c.rowsPeriodic,
                                                    c.columnsPeriodic)));
    }
    // The band across the wrap: with wrapping its middle is a border cell
    // away from both ends.
    const std::vector<uint8_t> wrapped = Allowed({"#...#"});
    EXPECT_EQ(2, SignedDistance(wrapped, 1, 5, false, true)(0, 2));
    // Far from anything allowed the distance stops at 127, deep inside at
    // -127.
    std::vector<uint8_t> wide(100 * 140, 0);
    wide[0] = 1;
    const Array2D<int8_t> far = SignedDistance(wide, 100, 140, false, false);
    EXPECT_EQ(127, far(99, 139));
    EXPECT_EQ(127, far(0, 139));
    EXPECT_EQ(127, far(0, 128));
    EXPECT_EQ(126, far(0, 126));
    std::vector<uint8_t> full(100 * 140, 1);
    full[0] = 0;
    const Array2D<int8_t> deep = SignedDistance(full, 100, 140, false, false);
    EXPECT_EQ(-127, deep(99, 139));
    EXPECT_EQ(-125, deep(0, 126));
}

// The limb of the angles gives the angles back through the joint-angle
// code: the check the generator runs on every cell's centre.
TEST(JointLimitGeneratorTest, EveryCellCentreComesBackInItsCell) {
    JointLimits<float> lookup;
    MakeLookup(lookup);
    for (const Joint joint : {Joint::Shoulder, Joint::Hip}) {
        SCOPED_TRACE(FileName(joint));
        std::string message;
        EXPECT_TRUE(CheckCellCentres(joint, lookup, message)) << message;
    }
}

// The shoulder's cells are the fixed-point lookup's: 357 Q12 units wide
// with a multiplier of 92, so they run ahead of the float cells.
TEST(JointLimitGeneratorTest, TheShouldersCellsAreTheFixedPointLookups) {
    JointLimits<float> lookup;
    MakeLookup(lookup);
    const CellRanges shoulder = MakeCellRanges(Joint::Shoulder, lookup);
    const CellRanges hip = MakeCellRanges(Joint::Hip, lookup);
    EXPECT_DOUBLE_EQ(-12868 / 4096.0, shoulder.low[0][0]);
    EXPECT_DOUBLE_EQ((-12868 + 357) / 4096.0, shoulder.low[0][1]);
    EXPECT_DOUBLE_EQ((12868 + 1) / 4096.0, shoulder.high[0][71]);
    EXPECT_LT(shoulder.low[0][71], hip.low[0][71] - 0.2 * lookup.m_grid.m_cellSize.x);
    EXPECT_FLOAT_EQ(lookup.m_grid.m_box.min.y + 35 * lookup.m_grid.m_cellSize.y, static_cast<float>(hip.low[1][35]));
}

TEST(JointLimitGeneratorTest, WrittenFilesReadBackAndRepeatByteForByte) {
    vela_test::TempDir dir;
    for (const Joint joint : {Joint::Shoulder, Joint::Hip}) {
        SCOPED_TRACE(FileName(joint));
        Masks masks;
        std::string error;
        ASSERT_TRUE(GenerateMasks(joint, masks, error)) << error;
        Masks again;
        ASSERT_TRUE(GenerateMasks(joint, again, error)) << error;
        EXPECT_EQ(FileBytes(masks), FileBytes(again));

        JointLimits<float> model;
        model.m_dataFile = dir.File(FileName(joint));
        std::ofstream(model.m_dataFile, std::ios::binary) << FileBytes(masks);
        ASSERT_TRUE(model.ReadJointLimitsData());
        EXPECT_EQ(Values(masks.xy), Values(model.m_xyMask));
        EXPECT_EQ(Values(masks.xz), Values(model.m_xzMask));
        EXPECT_EQ(Values(masks.yz), Values(model.m_yzMask));
        EXPECT_EQ(Vector3D<int>(72, 36, 72), model.m_grid.m_cellCount);
        EXPECT_EQ(10392u, FileBytes(masks).size());
    }
}

// The range-of-motion model's directions: zero angles put the arm out to
// the side with the forearm forwards and the leg down with the knee bending
// backwards; the twist turns the forearm up and the knee outwards.
TEST(JointLimitGeneratorTest, LimbsFromAnglesInBodyTerms) {
    struct Case {
        const char* name;
        Joint joint;
        double x, y, z;
        Vector3D<double> upper;
        Vector3D<double> lower;
    };
    const double h = 1.5707963267948966;
    const std::vector<Case> cases = {
        {"arm sideways, forearm forward", Joint::Shoulder, 0, 0, 0, {1, 0, 0}, {0, 0, -1}},
        {"arm sideways, forearm up", Joint::Shoulder, h, 0, 0, {1, 0, 0}, {0, 1, 0}},
        {"arm forward, forearm up", Joint::Shoulder, h, 0, h, {0, 0, -1}, {0, 1, 0}},
        {"arm hanging, forearm forward", Joint::Shoulder, 0, 1.5, 0, {0.0707372, -0.997495, 0}, {0, 0, -1}},
        {"leg standing, knee bending backwards", Joint::Hip, 0, 0, 0, {0, -1, 0}, {0, 0, 1}},
        {"leg forward", Joint::Hip, 0, 0, -h, {0, 0, -1}, {0, -1, 0}},
        {"leg out to the side", Joint::Hip, 0, 1.0, 0, {0.841471, -0.540302, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Limb limb = LimbFromAngles(c.joint, c.x, c.y, c.z, h);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(c.upper[axis], limb.upper[axis], 1e-6);
            EXPECT_NEAR(c.lower[axis], limb.lower[axis], 1e-6);
        }
    }
}

}  // namespace
