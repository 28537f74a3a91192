// The capture settings and the capture text reader: header, markers and
// frames on small files.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "CaptureSamples.h"
#include "FullBodySkeleton/FeatureExtractor/GroundTruth/MotionCaptureData.h"
#include "TempDir.h"

namespace {

using capture_samples::HeadAndHandCapture;
using capture_samples::HeadAndHandHeader;

// Each test gets a new fixture, so the temporary directory, the file counter, the loaded data and
// the captured output all start empty.
class MotionCaptureDataTest : public ::testing::Test {
protected:
    // A new file each time: the INI cache keeps the first text of a path.
    std::string Write(const std::string& text, const std::string& extension = ".txt") {
        // The counter is shared by both extensions, so a test that reads settings and then loads
        // gets "file0.ini" and then "file1.txt", and no path is ever written twice.
        const std::string path = m_dir.File("file" + std::to_string(m_files++) + extension);
        vela_test::WriteWholeFile(path, text);
        return path;
    }
    // LoadFromText, what it printed in m_output.
    bool Load(const std::string& path) {
        // Stdout is captured around the call, and each Load overwrites m_output, so checks on the
        // printed text must come before the next Load or ReadSettings.
        testing::internal::CaptureStdout();
        const bool loaded = m_data.LoadFromText(path);
        m_output = testing::internal::GetCapturedStdout();
        return loaded;
    }
    // A verbose read prints a "Read '<key>'(obj) = <value>" line for each setting; a quiet read
    // prints nothing, as the second read in the first test checks.
    void ReadSettings(const std::string& ini, bool verbose = false) {
        testing::internal::CaptureStdout();
        m_data.ReadParameters(Write(ini, ".ini"), verbose);
        m_output = testing::internal::GetCapturedStdout();
    }
    // The numbers come back in the order of GetFrames, so comparing with a vector checks both
    // which lines became frames and their order.
    std::vector<int> FrameNumbers() const {
        std::vector<int> numbers;
        for (const MotionCaptureFrameData& frame : m_data.GetFrames()) {
            numbers.push_back(frame.frameNumber);
        }
        return numbers;
    }

    vela_test::TempDir m_dir;
    int m_files = 0;
    MotionCaptureData m_data;
    std::string m_output;
};

// The first three checks show the defaults on a fresh object, and the last read shows that any key
// missing from a later file falls back to its default instead of keeping the earlier value.
TEST_F(MotionCaptureDataTest, SettingsStartFromTheirDefaultsAtEveryRead) {
    EXPECT_EQ(120.0, m_data.GetFrameRate());
    EXPECT_EQ("", m_data.GetLastMarkerName());
    EXPECT_EQ(Matrix3X3<double>::Identity(), m_data.GetRotation());

    ReadSettings(capture_samples::MotionCaptureSection(), true);
    EXPECT_EQ(60.0, m_data.GetFrameRate());
    EXPECT_EQ("Head", m_data.GetLastMarkerName());
    EXPECT_EQ(-0.5, m_data.GetTimeOffset());
    EXPECT_EQ(Vector3D<double>(10, -20, 30.5), m_data.GetTranslation());
    // The first angle turns about z, the last about x.
    EXPECT_EQ(Matrix3X3<double>::FixedXYZRotation(1.1, -0.7, 0.3), m_data.GetRotation());
    // The section sets the scale to 1; the default, seen after the next read, is 1000.
    EXPECT_EQ(1.0, m_data.GetUnitsScale());
    EXPECT_NE(std::string::npos, m_output.find("Read 'ViconFrameRate'(obj) = 60\n")) << m_output;
    EXPECT_NE(std::string::npos, m_output.find("Read 'UnitsScale'(obj) = 1\n")) << m_output;

    // ViconFrameRate sits under another section here, so it is not taken: the rate returns to 120,
    // not 60 or 30, while TimeOffset from the right section gives 2.
    ReadSettings("[MotionCaptureData]\nTimeOffset=2\n[GroundTruth]\nViconFrameRate=30\n");
    EXPECT_EQ("", m_output);
    EXPECT_EQ(120.0, m_data.GetFrameRate());
    EXPECT_EQ("", m_data.GetLastMarkerName());
    EXPECT_EQ(2.0, m_data.GetTimeOffset());
    EXPECT_EQ(Vector3D<double>(0, 0, 0), m_data.GetTranslation());
    EXPECT_EQ(Matrix3X3<double>::Identity(), m_data.GetRotation());
    EXPECT_EQ(1000.0, m_data.GetUnitsScale());
}

// A header is accepted only when its first two columns are TimeStamp and FrameNumber; after them,
// every three columns make one marker.
TEST_F(MotionCaptureDataTest, HeaderGivesMarkersUpToTheLastMarker) {
    struct Case {
        const char* name;
        std::string header;
        const char* lastMarker;
        bool accepted;
        std::vector<std::string> markers;
        std::vector<MotionCaptureData::DataType> types;
    };
    // Short names keep each case's type list on one line.
    const auto P = MotionCaptureData::POSITION;
    const auto R = MotionCaptureData::ROTATION;
    // In the cases, a marker whose third column holds "Rot" is a rotation and gets "Rot" added to
    // its name: B.X B.Y B.RotZ gives "BRot", while A.RotX A.RotY A.Z stays the position "A".
    const std::vector<Case> cases = {
        {"position and rotation", HeadAndHandHeader(), "", true, {"Head", "HandRot"}, {P, R}},
        {"last marker first", HeadAndHandHeader(), "Head", true, {"Head"}, {P}},
        // The rule compares the name before ".", not the entry's.
        {"last marker by its column name", HeadAndHandHeader(), "Hand", true, {"Head", "HandRot"}, {P, R}},
        {"last marker absent", HeadAndHandHeader(), "HandRot", true, {"Head", "HandRot"}, {P, R}},
        {"no markers", "TimeStamp FrameNumber\n", "", true, {}, {}},
        {"name without a dot", "TimeStamp\tFrameNumber Pelvis Y Z\r\n", "", true, {"Pelvis"}, {P}},
        // No last marker set means every marker, a nameless one too.
        {"nameless marker", "TimeStamp FrameNumber .X .Y .Z Head.X Head.Y Head.Z\n", "", true, {"", "Head"}, {P, P}},
        {"Rot only in the third column", "TimeStamp FrameNumber A.RotX A.RotY A.Z B.X B.Y B.RotZ\n", "", true,
         {"A", "BRot"}, {P, R}},
        {"unfinished marker left out", "TimeStamp FrameNumber Head.X Head.Y Head.Z Foot.X Foot.Y\n", "", true,
         {"Head"}, {P}},
        {"wrong first column", "Time FrameNumber Head.X Head.Y Head.Z\n", "", false, {}, {}},
        {"wrong second column", "TimeStamp Frame Head.X Head.Y Head.Z\n", "", false, {}, {}},
        {"one column", "TimeStamp\n", "", false, {}, {}},
        {"empty file", "", "", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reading the settings before each load sets this case's last marker and returns every
        // other setting to its default.
        ReadSettings(std::string("[MotionCaptureData]\nLastMarkerName=") + c.lastMarker + "\n");
        // A frame of the first file's markers, to see the header's columns
        // taken by the frames.
        EXPECT_EQ(c.accepted, Load(Write(c.header + "0.5 7 1 2 3 4 5 6\n")));
        EXPECT_EQ(c.markers, m_data.GetMarkerNames());
        EXPECT_EQ(c.types, m_data.GetMarkerTypes());
        // ASSERT, not EXPECT, so that GetFrame(0) below is never dereferenced when no frame was
        // kept.
        ASSERT_EQ(c.accepted ? 1u : 0u, m_data.GetFrameCount());
        if (!c.accepted) {
            continue;
        }
        // The loader's listing prints each type as its integer value, so the expected text is
        // built with std::to_string.
        std::string listing = "Read " + std::to_string(c.markers.size()) + " markers:\n";
        for (size_t i = 0; i < c.markers.size(); ++i) {
            listing += std::to_string(i) + ": '" + c.markers[i] + "' type=" + std::to_string(c.types[i]) + "\n";
        }
        EXPECT_NE(std::string::npos, m_output.find(listing)) << m_output;
        const MotionCaptureFrameData& frame = *m_data.GetFrame(0);
        // Every slot up to kMaxMarkers is checked, so slots past the marker count must stay zero
        // vectors.
        for (size_t m = 0; m < MotionCaptureFrameData::kMaxMarkers; ++m) {
            const Vector3D<double> expected =
                m < c.markers.size() ? Vector3D<double>(3.0 * m + 1, 3.0 * m + 2, 3.0 * m + 3) : Vector3D<double>();
            EXPECT_EQ(expected, frame.markers[m]) << m;
        }
    }
}

TEST_F(MotionCaptureDataTest, FramesAreLinesReadUntilOneHasNoTimeStamp) {
    struct Case {
        const char* name;
        std::string frames;
        std::vector<int> numbers;
    };
    // Each line has eight columns to fit the head-and-hand header: time, frame number, then three
    // values for each marker.
    const std::string first = "0.000 1000 10.5 1500 2000 0.1 0.2 0.3\n";
    const std::string second = "0.008 1001 11.5 1501 2001 0.4 0.5 0.6\n";
    // Blank lines are skipped and columns past the markers are ignored. Reading stops for good at
    // the first line with a bad time stamp, a missing or non-numeric value, or a frame number past
    // int range (4294967296 is 2^32).
    const std::vector<Case> cases = {
        {"two frames", first + second, {1000, 1001}},
        {"none", "", {}},
        {"a line of text", first + "End of take\n" + second, {1000}},
        {"a time stamp that is no number", first + "nan 1001 11.5 1501 2001 0.4 0.5 0.6\n" + second, {1000}},
        {"blank lines between", first + "\n \t\r\n" + second, {1000, 1001}},
        {"line ends of two bytes", "0 1 1 2 3 4 5 6\r\n0.5 2 1 2 3 4 5 6\r\n", {1, 2}},
        {"no line end at the end", first + second.substr(0, second.size() - 1), {1000, 1001}},
        {"more columns than markers", "0 1 1 2 3 4 5 6 7 8 9\n" + second, {1, 1001}},
        {"columns beyond a 4096-byte line", capture_samples::FrameWithLongTail() + second, {1003, 1001}},
        // A line is never completed from the next one, and one cut short is
        // not kept with zeros.
        {"a value missing", first + "0.008 1001 11.5 1501 2001 0.4 0.5\n" + second + second, {1000}},
        {"cut off in the last line", first + "0.008 1001 11.5 1501", {1000}},
        {"a value that is no number", first + "0.008 1001 11.5 1501 2001 0.4 x 0.6\n" + second, {1000}},
        {"a frame number beyond int", first + "0.008 4294967296 11.5 1501 2001 0.4 0.5 0.6\n", {1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Load returns true even when no frame is kept, because only the header decides
        // acceptance.
        EXPECT_TRUE(Load(Write(HeadAndHandHeader() + c.frames)));
        EXPECT_EQ(c.numbers, FrameNumbers());
    }
    // What a kept frame holds.
    ASSERT_TRUE(Load(Write(HeadAndHandCapture())));
    ASSERT_EQ(3u, m_data.GetFrameCount());
    const MotionCaptureFrameData& frame = *m_data.GetFrame(1);
    EXPECT_EQ(0.008, frame.timeStamp);
    EXPECT_EQ(1001, frame.frameNumber);
    EXPECT_EQ(Vector3D<double>(11.5, 1501, 2001), frame.markers[0]);
    EXPECT_EQ(Vector3D<double>(0.4, 0.5, 0.6), frame.markers[1]);
    // With three frames, index 3 is past the end and gives nullptr, not a frame.
    EXPECT_EQ(nullptr, m_data.GetFrame(3));
    // Only the first frame's "Got frame" line is printed; later frames print none.
    EXPECT_NE(std::string::npos, m_output.find("Got frame 1000\n"));
    EXPECT_EQ(std::string::npos, m_output.find("Got frame 1001"));
}

// The header names 150 markers, but only 120 are kept; each frame still parses, skipping the
// columns of markers 120 to 149.
TEST_F(MotionCaptureDataTest, MarkersBeyondTheFirst120AreLeftOut) {
    using capture_samples::ManyMarkersFrame;
    const std::string path = Write(capture_samples::ManyMarkersHeader(150) + ManyMarkersFrame(0.0, 5, 150, 0) +
                                   ManyMarkersFrame(0.5, 6, 150, 1000));
    ASSERT_TRUE(Load(path));
    ASSERT_EQ(120u, m_data.GetMarkerCount());
    EXPECT_EQ("M119", m_data.GetMarkerNames().back());
    ASSERT_EQ(2u, m_data.GetFrameCount());
    // Marker 119 starts at column value 3 × 119 = 357; the second frame's values are 1000 higher,
    // matching the offset passed to ManyMarkersFrame.
    EXPECT_EQ(Vector3D<double>(357, 358, 359), m_data.GetFrame(0)->markers[119]);
    EXPECT_EQ(6, m_data.GetFrame(1)->frameNumber);
    EXPECT_EQ(Vector3D<double>(1357, 1358, 1359), m_data.GetFrame(1)->markers[119]);
}

TEST_F(MotionCaptureDataTest, EachLoadReplacesTheMarkers) {
    ASSERT_TRUE(Load(Write(HeadAndHandCapture())));
    ASSERT_TRUE(Load(Write("TimeStamp FrameNumber Foot.X Foot.Y Foot.Z\n1.0 20 7 8 9\n")));
    EXPECT_EQ(std::vector<std::string>{"Foot"}, m_data.GetMarkerNames());
    EXPECT_EQ(std::vector<MotionCaptureData::DataType>{MotionCaptureData::POSITION}, m_data.GetMarkerTypes());
    ASSERT_EQ(1u, m_data.GetFrameCount());
    EXPECT_EQ(Vector3D<double>(7, 8, 9), m_data.GetFrame(0)->markers[0]);

    // A refused header leaves nothing of the file before.
    ASSERT_FALSE(Load(Write("Frame Time\n1.0 20 7 8 9\n")));
    EXPECT_EQ(0u, m_data.GetMarkerCount());
    EXPECT_EQ(0u, m_data.GetFrameCount());
}

TEST_F(MotionCaptureDataTest, AFileThatCannotBeReadKeepsTheDataLoadedBefore) {
    const std::string capture = Write(HeadAndHandCapture());
    const std::string pipe = m_dir.File("pipe.txt");
    // A named pipe with no writer: Load must return false for it, as for a missing file, a
    // directory and an empty path.
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    for (const std::string& path : {m_dir.File("missing.txt"), m_dir.Path(), pipe, std::string()}) {
        SCOPED_TRACE(path);
        // Reloading before each bad path makes every case start from 2 markers and 3 frames.
        ASSERT_TRUE(Load(capture));
        EXPECT_FALSE(Load(path));
        EXPECT_EQ("", m_output);
        EXPECT_EQ(2u, m_data.GetMarkerCount());
        EXPECT_EQ(3u, m_data.GetFrameCount());
    }
    ASSERT_TRUE(Load(capture));
    // A good load's first printed line names the path, so the empty output at the failed loads
    // shows that a file that cannot be opened prints nothing at all.
    EXPECT_EQ("Reading mocap data from " + capture + "\n", m_output.substr(0, m_output.find('\n') + 1));
}

}  // namespace
