// The joint-limit model: loading the masks (and refusing bad files with the
// model unchanged), the cell of a rotation in float and fixed point, and the
// answer for rotations without a cell.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../../../OSLayer/XnLogTestWriter.h"
#include "BoundedWait.h"
#include "ByteBuilder.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointAngles.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointLimits.h"
#include "TempDir.h"

namespace {

// The cell box: x and z span [-pi, pi] and y spans [-pi/2, pi/2], as CellCentre uses them below.
constexpr float kBoxPi = joint_angles::kPi;
constexpr float kBoxHalfPi = joint_angles::kHalfPi;

// A mask of rows x columns holding value, with the listed cells changed.
struct MaskSpec {
    int rows;
    int columns;
    int value;
    // Each change sets one cell, overriding value.
    std::vector<std::vector<int>> changes;  // {row, column, value}
};

// Mask layout: int32 rows, int32 columns, then rows * columns bytes in row order. A 2 x 2 mask is
// 8 + 4 = 12 bytes.
void AppendMask(std::string& bytes, const MaskSpec& spec) {
    vela_test::Append(bytes, static_cast<int32_t>(spec.rows));
    vela_test::Append(bytes, static_cast<int32_t>(spec.columns));
    std::string values(static_cast<size_t>(spec.rows) * spec.columns, static_cast<char>(spec.value));
    for (const std::vector<int>& change : spec.changes) {
        // Values are truncated to a byte, so -100 is stored as one signed byte.
        values[static_cast<size_t>(change[0]) * spec.columns + change[1]] = static_cast<char>(change[2]);
    }
    bytes += values;
}

// Masks go in the order XY, XZ, YZ. XY rows and columns index x and y, XZ index x and z, and YZ
// index y and z, as the size checks below require.
std::string FileOf(const MaskSpec& xy, const MaskSpec& xz, const MaskSpec& yz) {
    std::string bytes;
    AppendMask(bytes, xy);
    AppendMask(bytes, xz);
    AppendMask(bytes, yz);
    return bytes;
}

// The small example: 2 x 2 cells per mask, all -1 but YZ cell (1, 0) at 5.
std::string TwoByTwo() { return FileOf({2, 2, -1, {}}, {2, 2, -1, {}}, {2, 2, -1, {{1, 0, 5}}}); }

class JointLimitsTest : public ::testing::Test {
protected:
    // Loads bytes written to a file of the temporary folder.
    bool Load(JointLimits<float>& model, const std::string& bytes, const std::string& name = "limits.dat") {
        // Points the model at a new file and reads it; the model keeps no other source of data.
        model.m_dataFile = m_dir.File(name);
        vela_test::WriteWholeFile(model.m_dataFile, bytes);
        return model.ReadJointLimitsData();
    }

    // A fresh temporary folder for each test.
    vela_test::TempDir m_dir;
};

// The centre of cell i of n over [lo, hi].
float CellCentre(int i, int n, float lo, float hi) { return lo + (i + 0.5f) * (hi - lo) / n; }

TEST_F(JointLimitsTest, TheSmallExampleHasFiveInOneYZCellAndMinusOneElsewhere) {
    JointLimits<float> model;
    ASSERT_TRUE(Load(model, TwoByTwo()));
    // Every fixed-point lookup here follows CreateFPGrid on a loaded model.
    model.CreateFPGrid();
    for (int ix = 0; ix < 2; ++ix) {
        for (int iy = 0; iy < 2; ++iy) {
            for (int iz = 0; iz < 2; ++iz) {
                SCOPED_TRACE(::testing::Message() << ix << " " << iy << " " << iz);
                const Vector3D<float> angles(CellCentre(ix, 2, -kBoxPi, kBoxPi), CellCentre(iy, 2, -kBoxHalfPi, kBoxHalfPi),
                                             CellCentre(iz, 2, -kBoxPi, kBoxPi));
                const Vector3D<int> anglesFP(static_cast<int>(std::lround(angles.x * 4096)),
                                             static_cast<int>(std::lround(angles.y * 4096)),
                                             static_cast<int>(std::lround(angles.z * 4096)));
                // YZ cell (1, 0) is y index 1 and z index 0, whatever x is. The YZ-only lookups
                // must give the same.
                const float expected = iy == 1 && iz == 0 ? 5.0f : -1.0f;
                EXPECT_EQ(expected, model.GetRightJointRotationSignedDistance(angles));
                EXPECT_EQ(expected, model.GetRightJointRotationSignedDistanceYZ(angles));
                EXPECT_EQ(expected, model.GetRightJointRotationSignedDistanceFP(anglesFP));
                EXPECT_EQ(expected, model.GetRightJointRotationSignedDistanceYZFP(anglesFP));
            }
        }
    }
}

// One cell holding -1 in each mask: every rotation in the box is allowed,
// in float and in fixed point.
TEST_F(JointLimitsTest, APermissivePairAllowsEveryRotationInTheBox) {
    JointLimits<float> model;
    ASSERT_TRUE(Load(model, FileOf({1, 1, -1, {}}, {1, 1, -1, {}}, {1, 1, -1, {}})));
    model.CreateFPGrid();
    // The x values include both ends of the box, and the y values both ends of pi/2.
    for (const float x : {-kBoxPi, -1.0f, 0.0f, 2.5f, kBoxPi}) {
        for (const float y : {-kBoxHalfPi, 0.3f, kBoxHalfPi}) {
            const Vector3D<float> angles(x, y, -x);
            const Vector3D<int> anglesFP(static_cast<int>(std::lround(x * 4096)), static_cast<int>(std::lround(y * 4096)),
                                         static_cast<int>(std::lround(-x * 4096)));
            EXPECT_EQ(-1.0f, model.GetRightJointRotationSignedDistance(angles));
            EXPECT_EQ(-1.0f, model.GetRightJointRotationSignedDistanceYZ(angles));
            EXPECT_EQ(-1.0f, model.GetRightJointRotationSignedDistanceFP(anglesFP));
            EXPECT_EQ(-1.0f, model.GetRightJointRotationSignedDistanceYZFP(anglesFP));
        }
    }
}

// The largest of the three projections; values are signed bytes whatever
// the platform's char.
TEST_F(JointLimitsTest, TheDistanceIsTheLargestOfTheThreeMasks) {
    JointLimits<float> model;
    // At (-1, -1, -1) the masks give -3, -100 and -120, and the largest is -3. At (-1, -1, 1), XZ
    // cell (0, 1) gives -2. At (1, 1, 1) only the defaults remain, so -100, or -120 from YZ alone.
    ASSERT_TRUE(Load(model, FileOf({2, 2, -100, {{0, 0, -3}}}, {2, 2, -100, {{0, 1, -2}}}, {2, 2, -120, {}})));
    EXPECT_EQ(-3.0f, model.GetRightJointRotationSignedDistance(Vector3D<float>(-1, -1, -1)));
    EXPECT_EQ(-2.0f, model.GetRightJointRotationSignedDistance(Vector3D<float>(-1, -1, 1)));
    EXPECT_EQ(-100.0f, model.GetRightJointRotationSignedDistance(Vector3D<float>(1, 1, 1)));
    EXPECT_EQ(-120.0f, model.GetRightJointRotationSignedDistanceYZ(Vector3D<float>(1, 1, 1)));
}

TEST_F(JointLimitsTest, TheBoxsUpperCornerLiesInTheLastCellOfEveryAxis) {
    JointLimits<float> model;
    // The grid is 3 x 2 x 4. The upper corner reads XY cell (2, 1) = 7, XZ cell (2, 3) = 6 and YZ
    // -1, so the result is 7.
    ASSERT_TRUE(Load(model, FileOf({3, 2, -1, {{2, 1, 7}}}, {3, 4, -1, {{2, 3, 6}}}, {2, 4, -1, {}})));
    model.CreateFPGrid();
    EXPECT_EQ(7.0f, model.GetRightJointRotationSignedDistance(Vector3D<float>(kBoxPi, kBoxHalfPi, kBoxPi)));
    // 12868 and 6434 are pi and pi/2 in Q12, rounded.
    EXPECT_EQ(7.0f, model.GetRightJointRotationSignedDistanceFP(Vector3D<int>(12868, 6434, 12868)));
    EXPECT_EQ(-1.0f, model.GetRightJointRotationSignedDistance(Vector3D<float>(-kBoxPi, -kBoxHalfPi, -kBoxPi)));
    EXPECT_EQ(-1.0f, model.GetRightJointRotationSignedDistanceFP(Vector3D<int>(-12868, -6434, -12868)));
}

// A rotation without a cell would index the masks with -1: it is not
// allowed; so is every rotation before a model is loaded.
TEST_F(JointLimitsTest, RotationsOutsideTheBoxOrNotANumberAreNotAllowed) {
    JointLimits<float> unloaded;
    // 127, the largest signed byte, is the answer for a rotation that is not allowed.
    EXPECT_EQ(127.0f, unloaded.GetRightJointRotationSignedDistance(Vector3D<float>(0, 0, 0)));
    EXPECT_EQ(127.0f, unloaded.GetRightJointRotationSignedDistanceFP(Vector3D<int>(0, 0, 0)));

    JointLimits<float> model;
    ASSERT_TRUE(Load(model, TwoByTwo()));
    model.CreateFPGrid();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Just past each bound (3.2 > pi, -1.6 < -pi/2), plus NaN and infinity.
    const std::vector<Vector3D<float>> outside = {
        {3.2f, 0, 0}, {0, -1.6f, 0}, {0, 0, -3.2f}, {nan, 0, 0}, {0, nan, 0}, {0, 0, nan},
        {std::numeric_limits<float>::infinity(), 0, 0}};
    for (const Vector3D<float>& angles : outside) {
        SCOPED_TRACE(::testing::Message() << angles.x << " " << angles.y << " " << angles.z);
        EXPECT_EQ(127.0f, model.GetRightJointRotationSignedDistance(angles));
        EXPECT_EQ(127.0f, model.GetRightJointRotationSignedDistanceYZ(angles));
    }
    const std::vector<Vector3D<int>> outsideFP = {
        {12869, 0, 0}, {0, -6435, 0}, {0, 0, -12869}, {INT_MIN, 0, 0}, {0, INT_MAX, 0}};
    for (const Vector3D<int>& angles : outsideFP) {
        SCOPED_TRACE(::testing::Message() << angles.x << " " << angles.y << " " << angles.z);
        EXPECT_EQ(127.0f, model.GetRightJointRotationSignedDistanceFP(angles));
        EXPECT_EQ(127.0f, model.GetRightJointRotationSignedDistanceYZFP(angles));
    }
}

TEST_F(JointLimitsTest, AMissingFileIsReportedWithTheWorkingDirectory) {
    JointLimits<float> model;
    ASSERT_TRUE(Load(model, TwoByTwo()));
    // The working directory is set to the temporary folder, so the directory printed in the
    // message is known.
    vela_test::ScopedCwd cwd(m_dir.Path());
    model.m_dataFile = m_dir.File("missing.dat");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(model.ReadJointLimitsData());
    EXPECT_EQ("Could not find data file " + m_dir.File("missing.dat") + "\ncurrent working directory = " +
                  m_dir.Path() + "\n",
              testing::internal::GetCapturedStderr());
    // The failed load keeps the data read before: (0, 1, -1) lies in y cell 1 and z cell 0, which
    // holds 5.
    EXPECT_EQ(5.0f, model.GetRightJointRotationSignedDistance(Vector3D<float>(0, 1, -1)));
}

// Files whose sizes do not describe their bytes are refused with a message
// naming the file and the fault; the loaded model stays as it was.
TEST_F(JointLimitsTest, BadFilesAreRefusedAndLeaveTheModelAsItWas) {
    const std::string good = TwoByTwo();
    auto withSizes = [](int a, int b, int c, int d, int e, int f) {
        return FileOf({a, b, 0, {}}, {c, d, 0, {}}, {e, f, 0, {}});
    };
    std::string huge;
    // Sizes of 2147483647 each with no data after them.
    vela_test::Append(huge, int32_t(0x7fffffff));
    vela_test::Append(huge, int32_t(0x7fffffff));
    std::string negative;
    // Sizes -1 x 2 followed by 64 zero bytes.
    vela_test::Append(negative, int32_t(-1));
    vela_test::Append(negative, int32_t(2));
    negative += std::string(64, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        const char* fault;
    };
    // The 36-byte example cut to 14 bytes ends 2 bytes into the XZ sizes. Cut by one byte, it
    // leaves 3 of the 4 YZ bytes. A zero size in XZ is reported before the equal zero size in YZ.
    const std::vector<Case> cases = {
        {"empty", "", "ends inside the sizes of mask XY"},
        {"truncated in the last mask", good.substr(0, good.size() - 1),
         "is shorter than its sizes announce: mask YZ needs 4 bytes, 3 remain"},
        {"truncated in the second sizes", good.substr(0, 14), "ends inside the sizes of mask XZ"},
        {"XZ rows differ from XY rows", withSizes(2, 2, 3, 2, 2, 2), "has masks of disagreeing sizes: XY 2 x 2, XZ 3 x 2"},
        {"YZ rows differ from XY columns", withSizes(2, 3, 2, 2, 2, 2), "has masks of disagreeing sizes"},
        {"YZ columns differ from XZ columns", withSizes(2, 2, 2, 3, 2, 2), "has masks of disagreeing sizes"},
        {"negative size", negative, "mask XY has sizes -1 x 2 (each must be 1 to 4096)"},
        {"zero size", withSizes(2, 2, 2, 0, 2, 0), "mask XZ has sizes 2 x 0"},
        {"size above the limit", withSizes(4097, 1, 4097, 1, 1, 1), "mask XY has sizes 4097 x 1"},
        {"huge sizes", huge, "mask XY has sizes 2147483647 x 2147483647"},
        {"trailing bytes", good + "x", "has 1 bytes after its third mask"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JointLimits<float> model;
        // A good model is loaded first, so the checks can show that each refused file leaves it
        // intact.
        ASSERT_TRUE(Load(model, good, "good.dat"));
        model.CreateFPGrid();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Load(model, c.bytes, "bad.dat"));
        const std::string message = testing::internal::GetCapturedStderr();
        // The message must begin with the file name, followed by a space.
        EXPECT_EQ(0u, message.find("Joint limits file " + m_dir.File("bad.dat") + " ")) << message;
        EXPECT_NE(std::string::npos, message.find(c.fault)) << message;
        // Grid counts, YZ mask sizes and lookups still describe the 2 x 2 x 2 example.
        EXPECT_EQ(Vector3D<int>(2, 2, 2), model.m_grid.m_cellCount);
        ASSERT_EQ(2, model.m_yzMask.Rows());
        ASSERT_EQ(2, model.m_yzMask.Columns());
        EXPECT_EQ(5.0f, model.GetRightJointRotationSignedDistance(Vector3D<float>(0, 1, -1)));
        EXPECT_EQ(-1.0f, model.GetRightJointRotationSignedDistance(Vector3D<float>(0, -1, 1)));
        EXPECT_EQ(5.0f, model.GetRightJointRotationSignedDistanceFP(Vector3D<int>(0, 4096, -4096)));
    }
}

// What is not a regular file (a folder, a pipe, which would hold the load
// until someone wrote to it) or is larger than three masks of the largest
// size is refused at once, unread; the file and the reason go to standard
// error and to the log, and the model stays as it was.
TEST_F(JointLimitsTest, FilesThatAreNoRegularFileOrTooLargeAreRefusedUnread) {
    // Collects log entries, so the single error entry can be checked along with standard error.
    vela_test::CapturedErrors log;
    const std::string path = m_dir.File("special.dat");
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* fault;
    };
    const std::vector<Case> cases = {
        {"folder", [&] { std::filesystem::create_directory(path); }, "is not a regular file"},
        {"pipe", [&] { ASSERT_EQ(0, mkfifo(path.c_str(), 0600)); }, "is not a regular file"},
        {"larger than three of the largest masks",
         [&] {
             // Sparse: it takes no room on the disk.
             vela_test::WriteWholeFile(path, TwoByTwo());
             // Each mask of the largest size is 8 + 4096 * 4096 = 16777224 bytes, three make
             // 50331672, and one more byte goes past the limit.
             ASSERT_EQ(0, truncate(path.c_str(), 3 * (8 + 4096 * 4096) + 1));
         },
         "holds 50331673 bytes, more than three masks of the largest size (50331672)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path);
        ASSERT_NO_FATAL_FAILURE(c.make());
        JointLimits<float> model;
        ASSERT_TRUE(Load(model, TwoByTwo(), "good.dat"));
        model.m_dataFile = path;
        log.Clear();
        testing::internal::CaptureStderr();
        // The load runs on another thread with a bounded wait, so a load blocked on the pipe
        // cannot hang the test.
        std::future<bool> loaded = std::async(std::launch::async, [&model] { return model.ReadJointLimitsData(); });
        if (loaded.wait_for(vela_test::kBusyBound) != std::future_status::ready) {
            ADD_FAILURE() << "the load waits on the pipe";
            // A writer that comes and goes lets the load end.
            close(open(path.c_str(), O_WRONLY | O_NONBLOCK));
        }
        EXPECT_FALSE(loaded.get());
        const std::string message = testing::internal::GetCapturedStderr();
        const std::string expected = "Joint limits file " + path + " " + c.fault;
        // Exactly one line goes to standard error, and it matches the single error-severity log
        // entry.
        EXPECT_EQ(expected + "\n", message);
        ASSERT_EQ(1u, log.m_entries.size());
        EXPECT_EQ(XN_LOG_ERROR, log.m_entries[0].nSeverity);
        EXPECT_EQ(expected, log.m_entries[0].strMessage);
        // The previously loaded model still answers 5 at (0, 1, -1).
        EXPECT_EQ(5.0f, model.GetRightJointRotationSignedDistance(Vector3D<float>(0, 1, -1)));
    }
}

// The fixed-point cell (size 357 Q12 units, multiplier 92 >> 15) runs
// ahead of the float cell by up to 0.26 cell near the top of an axis: away
// from the float borders both find the same cell.
TEST_F(JointLimitsTest, FloatAndFixedPointLookupsAgreeAwayFromCellBorders) {
    std::mt19937 random(45);
    // Random bytes over the full signed range except -128.
    std::uniform_int_distribution<int> value(-127, 127);
    auto randomMask = [&](int rows, int columns) {
        MaskSpec spec{rows, columns, 0, {}};
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                spec.changes.push_back({r, c, value(random)});
            }
        }
        return spec;
    };
    JointLimits<float> model;
    // A grid of 72 x 36 x 72 cells, each 5 degrees wide, about 357 Q12 units.
    ASSERT_TRUE(Load(model, FileOf(randomMask(72, 36), randomMask(72, 72), randomMask(36, 72))));
    model.CreateFPGrid();
    // Fractions of 0.3 to 0.7 keep each sample at least 0.3 cell from a float border, more than
    // the 0.26-cell drift of the fixed-point cell.
    std::uniform_real_distribution<float> fraction(0.3f, 0.7f);
    const float lo[3] = {-kBoxPi, -kBoxHalfPi, -kBoxPi};
    const float size[3] = {2 * kBoxPi / 72, kBoxPi / 36, 2 * kBoxPi / 72};
    const int cells[3] = {72, 36, 72};
    int compared = 0;
    for (int sample = 0; sample < 20000; ++sample) {
        Vector3D<float> angles;
        Vector3D<int> anglesFP;
        for (int axis = 0; axis < 3; ++axis) {
            // Every cells[axis]-th sample forces the last cell, where the fixed-point cell drifts
            // most.
            const int cell = sample % cells[axis] == 0 ? cells[axis] - 1 : static_cast<int>(random() % cells[axis]);
            angles[axis] = lo[axis] + (cell + fraction(random)) * size[axis];
            anglesFP[axis] = static_cast<int>(std::lround(angles[axis] * 4096));
        }
        // ASSERT stops at the first disagreement and prints its angles.
        ASSERT_EQ(model.GetRightJointRotationSignedDistance(angles), model.GetRightJointRotationSignedDistanceFP(anglesFP))
            << angles.x << " " << angles.y << " " << angles.z;
        ASSERT_EQ(model.GetRightJointRotationSignedDistanceYZ(angles),
                  model.GetRightJointRotationSignedDistanceYZFP(anglesFP));
        ++compared;
    }
    // No sample is skipped, so the count must reach the full 20000.
    EXPECT_EQ(20000, compared);
}

}  // namespace
