// Which capture file a ground-truth configuration designates, and when it
// is loaded.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "CaptureSamples.h"
#include "FullBodySkeleton/FeatureExtractor/GroundTruth/GroundTruthData.h"
#include "QuorLibrary/Utilities/INIFileCache.h"
#include "TempDir.h"

namespace {

using capture_samples::GroundTruthSection;
using capture_samples::HeadAndHandCapture;

// The other file the tests load: one marker.
const std::string kFootCapture = "TimeStamp FrameNumber Foot.X Foot.Y Foot.Z\n2.0 40 7 8 9\n2.5 41 7 8 9\n";

class GroundTruthDataTest : public ::testing::Test {
protected:
    // m_dir is declared before m_cwd, so the temporary folder exists when its path is handed to
    // the working-directory guard. Every relative path below resolves inside that folder.
    GroundTruthDataTest() : m_cwd(m_dir.Path()) {}

    // Paths relative to the working directory, the test's folder.
    void Write(const std::string& path, const std::string& text) {
        // Parent folders are created first, so nested names such as a/b/cap.txt can be written.
        std::filesystem::create_directories(std::filesystem::path(m_dir.File(path)).parent_path());
        vela_test::WriteWholeFile(m_dir.File(path), text);
    }
    // ReadParameters; what it printed in m_output and m_errors. The paths
    // are relative, so the INI cache may hold another folder's text.
    void Read(const std::string& config) {
        // The cache is cleared first because cases reuse the same relative configuration names
        // with other text.
        INIFileCache::GetInstance().ClearCache();
        // Only what ReadParameters prints is captured; m_errors and m_output are replaced at every
        // Read.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        m_truth.ReadParameters(config, false);
        m_errors = testing::internal::GetCapturedStderr();
        m_output = testing::internal::GetCapturedStdout();
    }

    vela_test::TempDir m_dir;
    vela_test::ScopedCwd m_cwd;
    GroundTruthData m_truth;
    std::string m_output;
    std::string m_errors;
};

TEST_F(GroundTruthDataTest, TheConfigurationDesignatesTheCaptureFile) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string config;
        std::string loaded;
        std::string errors;
    };
    const std::string ini = GroundTruthSection("other.txt");
    // Absolute, and missing.
    const std::string gone = m_dir.Path() + "/gone/cap.txt";
    // A capture file beside a configuration ending in .truth.ini, in any letter case, wins over
    // MocapFilename when it has the same stem and .txt. Otherwise the name is tried from the
    // working directory, then from the configuration's folder; folders and pipes do not count. A
    // failure prints the name joined to the configuration's folder, unless the name is absolute or
    // the folder is the working directory. No name, no section or no configuration loads and
    // prints nothing.
    const std::vector<Case> cases = {
        {"beside, upper case", {{"a/take.TRUTH.INI", ini}, {"a/take.txt", ""}, {"a/other.txt", ""}},
         "a/take.TRUTH.INI", "a/take.txt", ""},
        {"beside, lower case", {{"a/take.truth.ini", ini}, {"a/take.txt", ""}}, "a/take.truth.ini", "a/take.txt", ""},
        {"beside, mixed case", {{"a/take.Truth.Ini", ini}, {"a/take.txt", ""}}, "a/take.Truth.Ini", "a/take.txt", ""},
        {"nothing beside", {{"a/take.truth.ini", ini}, {"a/other.txt", ""}}, "a/take.truth.ini", "a/other.txt", ""},
        {"beside a configuration of another ending", {{"a/take.ini", ini}, {"a/take.txt", ""}, {"a/other.txt", ""}},
         "a/take.ini", "a/other.txt", ""},
        {"only the ending", {{".truth.ini", ini}, {".txt", ""}, {"other.txt", ""}}, ".truth.ini", "other.txt", ""},
        {"from the working directory first",
         {{"a/take.ini", GroundTruthSection("b/cap.txt")}, {"b/cap.txt", ""}, {"a/b/cap.txt", ""}}, "a/take.ini",
         "b/cap.txt", ""},
        {"else from the configuration's directory", {{"a/take.ini", GroundTruthSection("b/cap.txt")}, {"a/b/cap.txt", ""}},
         "a/take.ini", "a/b/cap.txt", ""},
        {"a folder is no capture file", {{"a/take.ini", GroundTruthSection("b")}, {"b/x", ""}, {"a/b/x", ""}},
         "a/take.ini", "", "Mocap file a/b not found\n"},
        {"a pipe beside is passed over", {{"a/take.truth.ini", ini}, {"a/other.txt", ""}}, "a/take.truth.ini",
         "a/other.txt", ""},
        {"missing", {{"a/take.ini", GroundTruthSection("cap.txt")}}, "a/take.ini", "",
         "Mocap file a/cap.txt not found\n"},
        // Not a file at the root of the file system.
        {"missing beside a configuration in the working directory", {{"take.ini", GroundTruthSection("cap.txt")}},
         "take.ini", "", "Mocap file cap.txt not found\n"},
        // An absolute name is never joined to the configuration's folder,
        // where a file of that path could lie.
        {"missing absolute name", {{"a/take.ini", GroundTruthSection(gone)}, {"a" + gone, ""}}, "a/take.ini", "",
         "Mocap file " + gone + " not found\n"},
        {"no name", {{"a/take.ini", GroundTruthSection("")}, {"a/take.txt", ""}}, "a/take.ini", "", ""},
        {"no section", {{"a/take.ini", "[MotionCaptureData]\nUnitsScale=1\n"}}, "a/take.ini", "", ""},
        {"no configuration", {}, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The working directory is the temporary folder, so it is emptied before each case.
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
            std::filesystem::remove_all(entry.path());
        }
        for (const auto& file : c.files) {
            // A file listed with no text gets the three-frame head-and-hand capture.
            Write(file.first, file.second.empty() ? HeadAndHandCapture() : file.second);
        }
        if (std::string(c.name) == "a pipe beside is passed over") {
            // Only this case makes a/take.txt, which is not in its file list, a named pipe.
            ASSERT_EQ(0, mkfifo("a/take.txt", 0600));
        }
        // A fresh reader for each case, since a reader does not read again the file it loaded
        // last.
        m_truth = GroundTruthData();
        Read(c.config);
        EXPECT_EQ(c.loaded, m_truth.GetLoadedPath());
        EXPECT_EQ(c.errors, m_errors);
        // Three frames for each loaded capture; none when nothing loaded.
        EXPECT_EQ(c.loaded.empty() ? 0u : 3u, m_truth.GetFrameCount());
        if (!c.loaded.empty()) {
            // The reading message must come first in the output.
            EXPECT_EQ(0u, m_output.find("Reading mocap data from " + c.loaded + "\n")) << m_output;
        }
    }
}

TEST_F(GroundTruthDataTest, TheFileLoadedLastIsNotReadAgain) {
    // The file beside, take.txt, is the one used, and the settings give the last marker name Head.
    Write("take.truth.ini", "[MotionCaptureData]\nLastMarkerName=Head\n");
    Write("take.txt", HeadAndHandCapture());
    Write("foot.ini", GroundTruthSection("foot.txt"));
    Write("foot.txt", kFootCapture);
    Read("take.truth.ini");
    ASSERT_EQ(3u, m_truth.GetFrameCount());
    EXPECT_EQ("Head", m_truth.GetMotionCaptureData().GetLastMarkerName());

    // The file changes, the configuration is read again: the settings are,
    // the file is not.
    Write("take.txt", kFootCapture);
    // Reading the same configuration again prints nothing and keeps the old frames and markers,
    // though take.txt now holds the foot capture.
    Read("take.truth.ini");
    EXPECT_EQ("", m_output);
    EXPECT_EQ("take.txt", m_truth.GetLoadedPath());
    EXPECT_EQ(3u, m_truth.GetFrameCount());
    EXPECT_EQ(std::vector<std::string>{"Head"}, m_truth.GetMotionCaptureData().GetMarkerNames());

    Read("foot.ini");
    EXPECT_EQ("foot.txt", m_truth.GetLoadedPath());
    // foot.ini has no MotionCaptureData section, so the last marker name goes back to empty.
    EXPECT_EQ("", m_truth.GetMotionCaptureData().GetLastMarkerName());
    ASSERT_EQ(2u, m_truth.GetFrameCount());
    // Two frames: index 1 is frame 41, and index 2 is past the end, so it is null.
    EXPECT_EQ(41, m_truth.GetFrame(1)->frameNumber);
    EXPECT_EQ(nullptr, m_truth.GetFrame(2));

    // Another file in between: the first is read again, as it is now.
    Read("take.truth.ini");
    // Because foot.txt was loaded in between, take.txt is read again and now yields the foot
    // capture's marker and two frames.
    EXPECT_EQ("take.txt", m_truth.GetLoadedPath());
    EXPECT_EQ(std::vector<std::string>{"Foot"}, m_truth.GetMotionCaptureData().GetMarkerNames());
    EXPECT_EQ(2u, m_truth.GetFrameCount());
}

TEST_F(GroundTruthDataTest, AMissingFileKeepsTheDataLoadedBefore) {
    Write("take.truth.ini", "");
    Write("take.txt", HeadAndHandCapture());
    Write("gone.ini", GroundTruthSection("gone.txt"));
    Read("take.truth.ini");
    ASSERT_EQ(3u, m_truth.GetFrameCount());
    // A missing file leaves the previous capture's path, frames and two markers as they were.
    Read("gone.ini");
    EXPECT_EQ("Mocap file gone.txt not found\n", m_errors);
    EXPECT_EQ("take.txt", m_truth.GetLoadedPath());
    EXPECT_EQ(3u, m_truth.GetFrameCount());
    EXPECT_EQ(2u, m_truth.GetMotionCaptureData().GetMarkerCount());
    // Reported at every read, since nothing was loaded.
    Read("gone.ini");
    // gone.ini loaded nothing, so the same error is printed again.
    EXPECT_EQ("Mocap file gone.txt not found\n", m_errors);

    // A refused file stays the loaded one.
    Write("bad.ini", GroundTruthSection("bad.txt"));
    Write("bad.txt", "Frame Time\n");
    // bad.txt's text gives no frames, yet it becomes the loaded path. A second read of the same
    // configuration therefore prints nothing.
    Read("bad.ini");
    EXPECT_EQ("bad.txt", m_truth.GetLoadedPath());
    EXPECT_EQ(0u, m_truth.GetFrameCount());
    Read("bad.ini");
    EXPECT_EQ("", m_output);
}

}  // namespace
