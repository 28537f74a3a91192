// The multi-user driver's exterior-distance map: made every frame on the
// configured level from that level's user mask and attached there only,
// and the driver's other switch, "AsyncCalibrationEnabled".

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SkeletonDriverFixture.h"

namespace {

class DriverExteriorDistanceTest : public skeleton_test::SkeletonDriverFixture {
protected:
    // A stream of 320x240 at 2000 mm with the skeleton at QQVGA.
    void OpenFlat(bool readParameters = true) {
        ASSERT_NO_FATAL_FAILURE(Open({skeleton_test::Flat(320, 240, 2000)}, 320, 240, QQVGA, "", readParameters));
    }
    // The driver's configuration read again from a file of its own (the INI
    // reader keeps what it has read) with this FeatureExtractor section.
    void Configure(const std::string& section) {
        const std::string path = m_dir.File("case" + std::to_string(m_configurations++) + ".ini");
        vela_test::WriteWholeFile(path, "[FeatureExtractor]\n" + section);
        m_driver.ReadParameters(path, false);
    }

    int m_configurations = 0;
    // Whether exactly level (none for INVALID) points at the driver's map.
    void ExpectAttachedTo(Resolution level) {
        for (int r = QQQQVGA; r <= SXGA; ++r) {
            const Array2D<int>* map = Containers()[static_cast<Resolution>(r)].exteriorDistanceMap;
            EXPECT_EQ(r == level ? &m_driver.GetExteriorDistanceMap() : nullptr, map) << ToString(static_cast<Resolution>(r));
        }
    }
    // The map equals ExteriorDistance run on the level directly.
    void ExpectMapOfLevel(Resolution level) {
        DistanceFromEdges direct;
        Array2D<int> expected;
        direct.ExteriorDistance(Containers()[level], expected);
        const Array2D<int>& map = m_driver.GetExteriorDistanceMap();
        ASSERT_EQ(g_nXRes[level], map.Columns());
        ASSERT_EQ(g_nYRes[level], map.Rows());
        EXPECT_EQ(std::vector<int>(expected.Data(), expected.Data() + expected.Size()),
                  std::vector<int>(map.Data(), map.Data() + map.Size()));
    }
};

// On the configured level (clamped to the skeleton resolution), with no
// users, one user and two users, one of them stopped: the map of the level's
// active users, attached there and nowhere else.
TEST_F(DriverExteriorDistanceTest, TheMapIsMadeOnItsLevelFromItsActiveUsers) {
    struct Case {
        const char* section;
        Resolution level;
    };
    const Case cases[] = {{"", QQQVGA}, {"DistanceTransformRes=QQVGA\n", QQVGA}, {"DistanceTransformRes=VGA\n", QQVGA}};
    ASSERT_NO_FATAL_FAILURE(OpenFlat());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        m_driver.Reset();
        ClearLabels();
        Configure(c.section);
        EXPECT_EQ(c.level, Containers().distanceTransformRes);
        // No users: every pixel without a distance.
        Frame();
        ExpectAttachedTo(c.level);
        const Array2D<int>& map = m_driver.GetExteriorDistanceMap();
        EXPECT_EQ(std::vector<int>(map.Size(), DistanceFromEdges::MAX_EDGE_DIST),
                  std::vector<int>(map.Data(), map.Data() + map.Size()));
        ExpectMapOfLevel(c.level);
        // One tracked user.
        TrackedUsers({1});
        Paint(40, 30, 60, 90, 1);
        Frame();
        ExpectAttachedTo(c.level);
        ExpectMapOfLevel(c.level);
        const int scale = g_nXRes[QQVGA] / g_nXRes[c.level];
        EXPECT_EQ(0, map(60 / scale, 50 / scale));
        EXPECT_EQ(10 / scale, map(60 / scale, 70 / scale));
        // A second user, stopped, leaves the map as it was; once tracked it
        // counts.
        Users({2});
        Paint(100, 30, 110, 90, 2);
        Frame();
        EXPECT_EQ(10 / scale, map(60 / scale, 70 / scale));
        m_driver.GetFeatureExtractor(2)->SetMode(FeatureExtractor::MODE_TRACKING);
        Frame();
        ExpectMapOfLevel(c.level);
        EXPECT_EQ(0, map(60 / scale, 100 / scale));
        EXPECT_EQ(20 / scale, map(60 / scale, 80 / scale));
    }
}

// Before any configuration is read the map has no level: nothing is made.
TEST_F(DriverExteriorDistanceTest, NoMapIsMadeBeforeTheConfigurationIsRead) {
    ASSERT_NO_FATAL_FAILURE(OpenFlat(false));
    EXPECT_EQ(INVALID, Containers().distanceTransformRes);
    TrackedUsers({1});
    Paint(40, 30, 60, 90, 1);
    Frame();
    ExpectAttachedTo(INVALID);
    EXPECT_EQ(0, m_driver.GetExteriorDistanceMap().Size());
}

// A level the configuration moves away from no longer points at either of
// the driver's maps, which then have another level's size.
TEST_F(DriverExteriorDistanceTest, ALevelLeftBehindPointsAtNoMap) {
    ASSERT_NO_FATAL_FAILURE(OpenFlat());
    TrackedUsers({1});
    Paint(40, 30, 60, 90, 1);
    Configure("DilatedRes=QQVGA\nDistanceTransformRes=QQVGA\n");
    Frame();
    ASSERT_NE(nullptr, Containers()[QQVGA].dilatedDepthMap);
    ExpectAttachedTo(QQVGA);
    Configure("DilatedRes=QQQVGA\nDistanceTransformRes=QQQVGA\n");
    Frame();
    EXPECT_EQ(nullptr, Containers()[QQVGA].dilatedDepthMap);
    ASSERT_NE(nullptr, Containers()[QQQVGA].dilatedDepthMap);
    EXPECT_EQ(80, Containers()[QQQVGA].dilatedDepthMap->XRes());
    ExpectAttachedTo(QQQVGA);
    ExpectMapOfLevel(QQQVGA);
}

// "AsyncCalibrationEnabled" sets the process-wide switch, true without it.
TEST_F(DriverExteriorDistanceTest, AsyncCalibrationIsSwitchedByItsKey) {
    ASSERT_NO_FATAL_FAILURE(OpenFlat());
    EXPECT_TRUE(g_asyncCalibrationEnabled);
    const std::pair<const char*, bool> cases[] = {
        {"AsyncCalibrationEnabled=0\n", false}, {"", true}, {"AsyncCalibrationEnabled=1\n", true}};
    for (const auto& c : cases) {
        g_asyncCalibrationEnabled = !c.second;
        Configure(c.first);
        EXPECT_EQ(c.second, g_asyncCalibrationEnabled) << c.first;
    }
}

}  // namespace

#endif
