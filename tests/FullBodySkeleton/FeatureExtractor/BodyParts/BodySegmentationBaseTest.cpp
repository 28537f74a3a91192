/*
 * Pins the arithmetic and bookkeeping of BodySegmentationBase: the two-phase distance in float and
 * 1024-scaled fixed point, the far value and the rounding of a torso frame to int, how
 * BuildDistanceInt fills the distance map only inside the bounds, the growth and text of the
 * component records, and the INI settings. The Segmentation subclass exposes the protected
 * distance map, so tests can pre-fill pixels and see which ones a build overwrites. Settings are
 * static and shared by every test in the process, so each test that reads a file holds a
 * SettingsRestorer that writes the defaults back when it leaves scope.
 */
#include <gtest/gtest.h>

#include <climits>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentationBase.h"
#include "TempDir.h"

namespace {

// Opens the distance map to the tests.
class Segmentation : public BodySegmentationBase {
public:
    // The path is only read back by ConstructedEmpty, which expects the same string from
    // GetOutputPath.
    Segmentation() : BodySegmentationBase("unused") {}
    Array2D<int32_t>& Distance() { return m_distance; }
};

// Puts the process-wide settings back after a test that reads an INI file.
class SettingsRestorer {
public:
    // Writes the same defaults that ReadParameters falls back to (0, 50, 100), so a test that
    // changes them cannot leak its values into later tests; the destructor runs even when an
    // EXPECT fails.
    ~SettingsRestorer() {
        BodySegmentationBase::s_torsoThickness = 0.0f;
        BodySegmentationBase::s_armRadius = 50.0f;
        BodySegmentationBase::s_legRadius = 100.0f;
    }
};

// The cases pin the regimes of TwoPhaseDistance_Int(d, r, k): inside the radius it is d*k/r
// rounded to nearest, e.g. (900*1024 + 1250) / 2500 = 369; beyond it, (d - r)*k + k, e.g. 3600
// gives 1100*1024 + 1024 = 1127424; with r = 0 only the second form applies, so 700 gives 700*1024
// + 1024. d is clamped to 520000 first, so 600000 and INT_MAX act like 520000.
TEST(TwoPhaseDistanceTest, FixedPoint) {
    const struct {
        int32_t d, r, k, expected;
    } cases[] = {
        {2500, 2500, 1024, 1024},                   // exactly at the radius
        {0, 2500, 1024, 0},                         // on the axis
        {100, 2500, 1024, 41},                      // (102400 + 1250) / 2500
        {900, 2500, 1024, 369},                     // 30 mm from a 50 mm arm
        {3600, 2500, 1024, 1127424},                // 60 mm from it
        {700, 0, 1024, 700 * 1024 + 1024},          // zero radius: no division
        {700, 0, 1, 1724},
        {600000, 2500, 1024, (520000 - 2500) * 1024 + 1024},  // clamped like 520000
        {INT_MAX, 0, 1024, 520000 * 1024 + 1024},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, BodySegmentationBase::TwoPhaseDistance_Int(c.d, c.r, c.k))
            << c.d << " " << c.r << " " << c.k;
    }
    // The clamp holds for other radii too: with r = 22500, 600000 and 520000 give the same value.
    EXPECT_EQ(BodySegmentationBase::TwoPhaseDistance_Int(520000, 22500, 1024),
              BodySegmentationBase::TwoPhaseDistance_Int(600000, 22500, 1024));
    // The shared fixed-point scale is 1024, the k used throughout these cases.
    EXPECT_EQ(1024, BodySegmentationBase::s_twoPhaseDistanceConstant_Int);
}

// The float form has the same two phases without the scale: d/r inside the radius (1 over 4 gives
// 0.25) and d - r + 1 beyond it (10 over 4 gives 7).
TEST(TwoPhaseDistanceTest, Float) {
    const struct {
        float d, r, expected;
    } cases[] = {{0, 4, 0}, {4, 4, 1}, {10, 4, 7}, {1, 4, 0.25f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(c.expected, BodySegmentationBase::TwoPhaseDistance(c.d, c.r)) << c.d << " " << c.r;
    }
}

TEST(TwoPhaseDistanceTest, FarValueAndFixedPointFrame) {
    // The far value scales with k: 40000 for k = 1 and 40000*1024 for k = 1024; BuildDistanceInt
    // writes this same value into each pixel inside the bounds.
    EXPECT_EQ(40960000, BodySegmentationBase::CalcMaxDistanceSquared_Int(1024));
    EXPECT_EQ(40000, BodySegmentationBase::CalcMaxDistanceSquared_Int(1));

    Matrix3X3<float> rotation;
    const float entries[9] = {0.5f, -0.25f, 0.0f, 0.0004f, 1.0f, -0.0006f, -0.7071f, 0.3f, 0.99999f};
    for (int i = 0; i < 9; ++i) {
        rotation[i] = entries[i];
    }
    const Frame3D<int> frame =
        BodySegmentationBase::ConvertTorsoFrameToInt(Frame3D<float>(Vector3D<float>(1.5f, -2.5f, 2499.49f), rotation));
    EXPECT_EQ(Vector3D<int>(2, -2, 2499), frame.m_origin);  // floor(v + 0.5)
    // Orientation entries are scaled by 1024 and rounded like the origin: -0.0006*1024 = -0.61
    // becomes -1, -0.7071*1024 = -724.07 becomes -724, and 0.99999 reaches a full 1024.
    const int expected[9] = {512, -256, 0, 0, 1024, -1, -724, 307, 1024};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(expected[i], frame.m_orientation[i]) << i;
    }
}

// The map is rows by columns, so BuildDistanceInt(6, 8, k) makes 6 rows of 8, while GetDistanceInt
// takes x before y; Box2D(1, 2, 3, 4) covers x 1 to 3 and y 2 to 4 inclusive.
TEST(BuildDistanceIntTest, FillsOnlyTheBoundsAndKeepsLargerStorage) {
    Segmentation s;
    s.SetBounds(Box2D<int>(1, 2, 3, 4));
    s.BuildDistanceInt(6, 8, 1024);
    EXPECT_EQ(6, s.Distance().Rows());
    EXPECT_EQ(8, s.Distance().Columns());
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Marking every pixel with -7 shows which ones the second build overwrites; the first
            // build's values are not checked.
            s.Distance()(y, x) = -7;
        }
    }
    s.BuildDistanceInt(6, 8, 1024);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 1 && x <= 3 && y >= 2 && y <= 4;
            EXPECT_EQ(inside ? 40960000 : -7, s.GetDistanceInt(x, y)) << x << "," << y;
        }
    }

    // Empty bounds change no pixel.
    s.SetBounds(Box2D<int>());
    s.Distance()(3, 2) = 5;
    s.BuildDistanceInt(6, 8, 1024);
    EXPECT_EQ(5, s.GetDistanceInt(2, 3));

    // A smaller image keeps the storage.
    const int32_t* storage = s.Distance().Data();
    const int capacity = s.Distance().Capacity();
    s.SetBounds(Box2D<int>(0, 0, 1, 1));
    // Shrinking to 3 by 4 with k = 1 reuses the larger buffer, and the far value drops to 40000.
    s.BuildDistanceInt(3, 4, 1);
    EXPECT_EQ(storage, s.Distance().Data());
    EXPECT_EQ(capacity, s.Distance().Capacity());
    EXPECT_EQ(3, s.Distance().Rows());
    EXPECT_EQ(4, s.Distance().Columns());
    EXPECT_EQ(40000, s.GetDistanceInt(1, 1));

    // Bounds beyond the map are cut to it.
    s.SetBounds(Box2D<int>(2, 1, 50, 60));
    // With the box cut to the 3 by 4 map, (3, 2) is its last column and last row and still gets
    // the far value.
    s.BuildDistanceInt(3, 4, 1);
    EXPECT_EQ(40000, s.GetDistanceInt(3, 2));
}

// BodyPartInfo starts with room for 50 component ids and the 51st AddCC grows it to 70, keeping
// all earlier ids in order; Reset empties the list but keeps the grown capacity.
TEST(ComponentRecordsTest, BodyPartInfoGrowsAndPrints) {
    BodyPartInfo info;
    EXPECT_EQ(50, info.Capacity());
    EXPECT_EQ("CCs={}", info.GetInfo());
    for (int i = 1; i <= 51; ++i) {
        info.AddCC(i);
    }
    EXPECT_EQ(51, info.Count());
    EXPECT_EQ(70, info.Capacity());
    for (int i = 0; i < 51; ++i) {
        EXPECT_EQ(i + 1, info[i]);
    }
    info.Reset();
    EXPECT_EQ(0, info.Count());
    EXPECT_EQ(70, info.Capacity());
    info.AddCC(3);
    info.AddCC(7);
    EXPECT_EQ("CCs={3,7}", info.GetInfo());
}

// GetInfo prints part with initialPart in parentheses and leaves out newPart and adjacentCount;
// Reset clears every other field.
TEST(ComponentRecordsTest, CCInfoResetAndText) {
    CCInfo cc;
    cc.initialPart = LLArm;
    cc.part = Unknown;
    cc.newPart = Head;
    cc.count = 12;
    cc.adjacentCount = 2;
    cc.perimeter = 9;
    EXPECT_EQ("part=Unknown (LLArm) count=12 perimeter=9 ", cc.GetInfo());
    cc.Reset();
    EXPECT_EQ(Invalid, cc.initialPart);
    EXPECT_EQ(Invalid, cc.part);
    EXPECT_EQ(Head, cc.newPart);  // left alone
    EXPECT_EQ(0, cc.count);
    EXPECT_EQ(0, cc.adjacentCount);
    EXPECT_EQ(0, cc.perimeter);
    EXPECT_EQ("part=Invalid (Invalid) count=0 perimeter=0 ", cc.GetInfo());
}

// ReadParameters only takes keys from the [BodySegmentation] section, so a file whose only section
// is [Other] leaves all three at their defaults, and a key with an empty value, like LegRadius=
// here, falls back too. Every read resets to the defaults first, which is why the stale 3 is gone.
TEST(BodySegmentationSettingsTest, ReadsTheSectionAndKeepsDefaultsWhenMissing) {
    SettingsRestorer restore;
    vela_test::TempDir dir;
    const std::string missing = dir.File("missing.ini");
    vela_test::WriteWholeFile(missing, "[Other]\nArmRadius=1\n");
    BodySegmentationBase::s_armRadius = 3.0f;  // a stale value is replaced by the default
    BodySegmentationBase::ReadParameters(missing, false);
    EXPECT_EQ(0.0f, BodySegmentationBase::s_torsoThickness);
    EXPECT_EQ(50.0f, BodySegmentationBase::s_armRadius);
    EXPECT_EQ(100.0f, BodySegmentationBase::s_legRadius);

    const std::string present = dir.File("present.ini");
    vela_test::WriteWholeFile(present, "[BodySegmentation]\nTorsoThickness=12.5\nArmRadius=40\nLegRadius=\n");
    BodySegmentationBase::ReadParameters(present, false);
    EXPECT_EQ(12.5f, BodySegmentationBase::s_torsoThickness);
    EXPECT_EQ(40.0f, BodySegmentationBase::s_armRadius);
    EXPECT_EQ(100.0f, BodySegmentationBase::s_legRadius);
    EXPECT_EQ(1024, BodySegmentationBase::s_twoPhaseDistanceConstant_Int);  // not derived from the file
}

// Values the passes could not round to int keep their defaults; the
// largest allowed one is kept.
TEST(BodySegmentationSettingsTest, ValuesBeyondTheIntegerArithmeticKeepTheirDefaults) {
    SettingsRestorer restore;
    vela_test::TempDir dir;
    const struct {
        const char* value;
        float thickness, arm;
    } cases[] = {
        {"46340", 46340.0f, 46340.0f},
        {"-46340", -46340.0f, -46340.0f},
        {"46341", 0.0f, 50.0f},
        {"1e30", 0.0f, 50.0f},
        {"-inf", 0.0f, 50.0f},
        {"nan", 0.0f, 50.0f},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A file of its own: the INI reader caches files by name.
        const std::string file = dir.File("settings" + std::to_string(n++) + ".ini");
        vela_test::WriteWholeFile(file, std::string("[BodySegmentation]\nTorsoThickness=") + c.value +
                                            "\nArmRadius=" + c.value + "\nLegRadius=70\n");
        BodySegmentationBase::ReadParameters(file, false);
        // 46340 in either sign is the largest magnitude taken; 46341, a huge value, infinity and
        // NaN each leave thickness at 0 and arm radius at 50, while the valid LegRadius in the
        // same file is still read.
        EXPECT_EQ(c.thickness, BodySegmentationBase::s_torsoThickness);
        EXPECT_EQ(c.arm, BodySegmentationBase::s_armRadius);
        EXPECT_EQ(70.0f, BodySegmentationBase::s_legRadius);
    }
}

// A fresh object has empty bounds, empty visualisation bounds at every index, no segmentation
// rows, and keeps its path unchanged.
TEST(BodySegmentationBaseTest, ConstructedEmpty) {
    Segmentation s;
    EXPECT_EQ(Box2D<int>(), s.GetBounds());
    for (int i = 0; i < BodySegmentationBase::kBoundsVisCount; ++i) {
        EXPECT_EQ(Box2D<int>(), s.GetBoundsVis(i));
    }
    EXPECT_EQ(0, s.GetSegmentationData().Rows());
    EXPECT_EQ("unused", s.GetOutputPath());
}

}  // namespace
