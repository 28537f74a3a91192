// The user tracker with the learned skeleton estimator that its data
// directory's "FeatureExtraction.ini" names, through the exported calls on
// a rendered scene: made from the committed learned data, or refused with
// the cause logged when a file can't be used.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "SanitizerBuild.h"
#include "UserTrackerOnSceneTest.h"

#ifdef VELA_RECORD_ONI_EXE

namespace {

// An empty room for a few frames, then a person walks in from the left and
// stands in the middle.
std::string WalkIn(int seed) {
    return "camera resolution=320x240 elevation=1000 tilt=10\n"
           "frames count=75 fps=30\n"
           "wall z=4500\n"
           "person height=1750\n"
           "  at 0 pos=-2700,2400\n"
           "  at 0.3 pos=-2700,2400\n"
           "  at 1.5 pos=-100,2300\n"
           "sensor seed=" +
           std::to_string(seed) + "\n";
}

class UserTrackerLearnedTest : public vela_test::UserTrackerOnSceneTest {
protected:
    // The committed learned data in the data directory, and the section
    // that names it with this database file name.
    void UseLearnedData(const std::string& database) {
        for (const char* name : {"LBSParams1.lbd", "LBSParams2.lbd", "LBSDatabase.lbd"}) {
            std::filesystem::copy_file(std::string(VELA_LEARNED_FIXTURE) + "/" + name, m_dir.File("Vela2/") + name,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        WriteDataFile("FeatureExtraction.ini",
                      "[LBS]\nDatabaseFilename=" + database + "\nParameterFilename=LBSParams\n");
    }
    bool LoggedPart(const std::string& part) const { return LogText().find(part) != std::string::npos; }
};

// The estimator is made (its index built beside the database) and the
// tracker follows the person who walks in, on each seed (under a sanitizer
// the first alone).
TEST_F(UserTrackerLearnedTest, TheTrackerRunsWithTheLearnedData) {
    UseLearnedData("LBSDatabase.lbd");
    for (int seed : vela_test::SensorSeeds({1, 2})) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ASSERT_NO_FATAL_FAILURE(m_camera.Open(WalkIn(seed)));
        ASSERT_NO_FATAL_FAILURE(CreateTracker(m_camera));
        EXPECT_TRUE(std::filesystem::exists(m_dir.File("Vela2/LBSDatabase.idx")));
        int framesWithUser = 0;
        for (int n = 0; n < m_camera.Frames(); ++n) {
            VelaUserTrackerFrame* frame = nullptr;
            ASSERT_EQ(VELA_STATUS_OK, velaReadUserTrackerFrame(m_handle, &frame));
            ASSERT_NE(nullptr, frame);
            framesWithUser += frame->userCount > 0 ? 1 : 0;
            ASSERT_EQ(VELA_STATUS_OK, velaUserTrackerFrameRelease(m_handle, frame));
        }
        EXPECT_GT(framesWithUser, 10);
        ShutdownTracker();
        m_camera.Close();
    }
    EXPECT_FALSE(LoggedPart("Couldn't initialize LBS")) << LogText();
}

// A database that is missing or not a learned-data file: no tracker, the
// file named in the log (for a missing one, with how the data is made);
// once the file is back, the next tracker is made as usual.
TEST_F(UserTrackerLearnedTest, AnUnusableDatabaseFailsTheTracker) {
    UseLearnedData("LBSDatabase.lbd");
    const std::string database = m_dir.File("Vela2/LBSDatabase.lbd");
    const std::string good = vela_test::ReadWholeFile(database);
    ASSERT_NO_FATAL_FAILURE(m_camera.Open(WalkIn(1)));
    const char* const name = "\"./Vela2/LBSDatabase.lbd\"";
    for (bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing" : "garbage");
        if (missing) {
            std::filesystem::remove(database);
        } else {
            vela_test::WriteWholeFile(database, "no learned data here");
        }
        m_writer.Clear();
        EXPECT_EQ(VELA_STATUS_ERROR, velaInitializeUserTrackerByDevice(&m_camera.Device(), &m_handle));
        EXPECT_EQ(nullptr, m_handle);
        EXPECT_TRUE(Logged("UserTracker: Couldn't initialize LBS")) << LogText();
        EXPECT_TRUE(LoggedPart(missing ? std::string(name) + "; the learned data is made by the vela-learned-data"
                                       : std::string(name)))
            << LogText();
    }
    vela_test::WriteWholeFile(database, good);
    ASSERT_NO_FATAL_FAILURE(CreateTracker(m_camera));
    VelaUserTrackerFrame* frame = nullptr;
    ASSERT_EQ(VELA_STATUS_OK, velaReadUserTrackerFrame(m_handle, &frame));
    ASSERT_EQ(VELA_STATUS_OK, velaUserTrackerFrameRelease(m_handle, frame));
}

// A cached index that is damaged, cut or another database's: the tracker is
// made all the same, the log says why the index is built again, and the
// index saved in its place is the one the first start made.
TEST_F(UserTrackerLearnedTest, ADamagedIndexIsBuiltAgainAndTheTrackerIsMade) {
    UseLearnedData("LBSDatabase.lbd");
    const std::string index = m_dir.File("Vela2/LBSDatabase.idx");
    ASSERT_NO_FATAL_FAILURE(m_camera.Open(WalkIn(1)));
    ASSERT_NO_FATAL_FAILURE(CreateTracker(m_camera));
    ShutdownTracker();
    const std::string good = vela_test::ReadWholeFile(index);
    ASSERT_GT(good.size(), 4096u);
    const auto changed = [&](size_t from, uint32_t seed) {
        std::string bytes = good;
        std::mt19937 random(seed);
        for (int i = 0; i < 8; ++i) bytes[from + random() % (bytes.size() - from)] ^= static_cast<char>(0x5a);
        return bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"8 bytes changed past the header", changed(256, 1), "its bytes are damaged"},
        {"8 other bytes changed", changed(256, 2), "its bytes are damaged"},
        {"cut in half", good.substr(0, good.size() / 2), "it is cut short"},
        {"the shipped database's index", vela_test::ReadWholeFile(VELA_SHIPPED_LEARNED_INDEX),
         "it was built from another database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        vela_test::WriteWholeFile(index, c.bytes);
        m_writer.Clear();
        ASSERT_NO_FATAL_FAILURE(CreateTracker(m_camera));
        EXPECT_TRUE(LoggedPart(std::string("can't be used (") + c.why)) << LogText();
        VelaUserTrackerFrame* frame = nullptr;
        ASSERT_EQ(VELA_STATUS_OK, velaReadUserTrackerFrame(m_handle, &frame));
        ASSERT_EQ(VELA_STATUS_OK, velaUserTrackerFrameRelease(m_handle, frame));
        ShutdownTracker();
        EXPECT_TRUE(vela_test::ReadWholeFile(index) == good);
    }
}

}  // namespace

#endif  // VELA_RECORD_ONI_EXE
