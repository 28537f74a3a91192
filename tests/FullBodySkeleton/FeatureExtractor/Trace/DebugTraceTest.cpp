// The development trace as programs that load it see it: switched on by the
// marker "/tmp/bittest" when they start, writing "/tmp/bittest.log" with 10
// significant digits, never through a link nor into a file of another user,
// whole lines from several threads; and the save-height switches.
//
// The marker and the log live in /tmp, which is this program's own
// (PrivateTmp.sh): the real marker would switch the trace on for every Vela
// program of the user. Where the system allows no /tmp of its own the tests
// that make the marker skip. They need both names free when they start and
// remove what they made.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "FullBodySkeleton/FeatureExtractor/DebugTraceFile.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "SanitizerBuild.h"
#include "ShippedData.h"
#include "TempDir.h"

namespace {

constexpr char kMarker[] = "/tmp/bittest";
constexpr char kLog[] = "/tmp/bittest.log";
constexpr char kWriting[] = "Writing to /tmp/bittest.log\n";
// The stream's state after the failed opening: failbit.
constexpr char kFailed[] = "Failed to open /tmp/bittest.log:4\n";
// A user that owns nothing of ours.
constexpr uid_t kOtherUser = 65534;

bool Exists(const char* path) {
    struct stat status;
    return lstat(path, &status) == 0;
}

// Device and inode, as "stat -c %d:%i" gives them.
std::string FileId(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0) {
        return "";
    }
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

// Whether /tmp is not the real one PrivateTmp.sh found (the program was not
// run by it when it left no word).
bool TmpIsPrivate() {
    const char* host = std::getenv("VELA_HOST_TMP");
    return host != nullptr && *host != '\0' && FileId("/tmp") != host;
}

// Standard output of a command.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "popen failed";
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        out.append(buffer, n);
    }
    const int status = pclose(pipe);
    return status == 0 ? out : out + "[exit status " + std::to_string(status) + "]";
}

std::string Probe(const std::string& arguments) { return RunCommand(std::string(VELA_TRACE_PROBE) + " " + arguments); }

// Removes a file, link or empty folder.
void Remove(const char* path) {
    if (unlink(path) != 0 && errno == EISDIR) {
        rmdir(path);
    }
    if (Exists(path)) {
        rmdir(path);
    }
}

class DebugTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmpIsPrivate()) {
            GTEST_SKIP() << "/tmp is the machine's (no private mounts here, or not run by PrivateTmp.sh): " << kMarker
                         << " would switch the trace on for every Vela program of the user";
        }
        ASSERT_FALSE(Exists(kMarker)) << kMarker << " exists: these tests need it (and the log) absent";
        ASSERT_FALSE(Exists(kLog)) << kLog << " exists: these tests need it (and the marker) absent";
        m_clean = true;
    }
    void TearDown() override {
        if (m_clean) {
            Remove(kMarker);
            Remove(kLog);
        }
    }
    void Marker() {
        ASSERT_TRUE(TmpIsPrivate()) << "the real " << kMarker << " is never made";
        vela_test::WriteWholeFile(kMarker, "");
    }

    bool m_clean = false;
    vela_test::TempDir m_dir;
};

TEST_F(DebugTraceTest, WithoutTheMarkerNothingIsOpenedOrPrinted) {
    EXPECT_EQ("", Probe("lines 3"));
    EXPECT_EQ("", RunCommand(VELA_TRACE_LIBRARY_PROBE));
    EXPECT_FALSE(Exists(kLog));
}

// The log is emptied at every start and takes the trace's lines with 10
// significant digits; the shipped library decides when it is loaded.
TEST_F(DebugTraceTest, TheMarkerEmptiesTheLogAndSwitchesTheTraceOn) {
    Marker();
    EXPECT_EQ(kWriting, Probe("lines 3"));
    EXPECT_EQ("line 0 0.1234567891\nline 1 0.1234567891\nline 2 0.1234567891\n", vela_test::ReadWholeFile(kLog));
    struct stat status;
    ASSERT_EQ(0, stat(kLog, &status));
    EXPECT_EQ(0600u, status.st_mode & 0777u);
    vela_test::WriteWholeFile(kLog, "stale\n");
    EXPECT_EQ(kWriting, RunCommand(VELA_TRACE_LIBRARY_PROBE));
    EXPECT_EQ("", vela_test::ReadWholeFile(kLog));
}

// A feature extractor's frame: the update's head, the trackers, the user's
// place and the closing rule; its construction resets tracking on the way
// to stopped.
TEST_F(DebugTraceTest, TheFeatureExtractorTracesEachUpdate) {
    Marker();
    EXPECT_EQ(kWriting, Probe("extractor 2"));
    const std::string log = vela_test::ReadWholeFile(kLog);
    const std::string rule = "===========================\n";
    size_t at = 0;
    for (const std::string& expected :
         {std::string("ResetTracking()\n"), std::string("FeatureExtractor::Update Frame 1\n") + rule,
          std::string("ARM TRACKER\n"), std::string("LEG TRACKER\n"), std::string("UserInfo.com          = "),
          std::string("UserInfo.depthBounds  = "), std::string("UserInfo.boundsPix[1] = "),
          std::string("UserInfo.boundsPix[2] = "), std::string("UserInfo.boundsPix[3] = "),
          std::string("UserInfo.boundsRW     = "), rule, std::string("FeatureExtractor::Update Frame 2\n") + rule}) {
        const size_t found = log.find(expected, at);
        ASSERT_NE(std::string::npos, found) << expected << " after " << at << " in\n" << log;
        at = found + expected.size();
    }
    EXPECT_EQ(rule, log.substr(log.size() - rule.size()));
}

// A log name that is a folder, a link (here to a file of ours) or another
// user's file is reported and left alone, and the trace stays off.
TEST_F(DebugTraceTest, ALogThatCannotBeTakenLeavesTheTraceOff) {
    Marker();
    const std::string victim = m_dir.File("victim");
    struct Case {
        const char* name;
        bool needsRoot;
    };
    const Case cases[] = {{"folder", false}, {"link", false}, {"other user's file", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) {
            std::printf("skipped without root: %s\n", c.name);
            continue;
        }
        vela_test::WriteWholeFile(victim, "victim\n");
        const std::string name = c.name;
        if (name == "folder") {
            ASSERT_EQ(0, mkdir(kLog, 0700));
        } else if (name == "link") {
            ASSERT_EQ(0, symlink(victim.c_str(), kLog));
        } else {
            vela_test::WriteWholeFile(kLog, "victim\n");
            ASSERT_EQ(0, chown(kLog, kOtherUser, kOtherUser));
        }
        EXPECT_EQ(kFailed, Probe("lines 3"));
        EXPECT_EQ("victim\n", vela_test::ReadWholeFile(victim));
        if (name == "other user's file") {
            EXPECT_EQ("victim\n", vela_test::ReadWholeFile(kLog));
        }
        Remove(kLog);
    }
}

// A marker that is a link or a folder, or another user's file, is no
// marker: nothing is printed and no log is made.
TEST_F(DebugTraceTest, OnlyARegularFileOfTheUserIsAMarker) {
    const std::string own = m_dir.File("own");
    vela_test::WriteWholeFile(own, "");
    EXPECT_TRUE(vela_trace::IsOwnMarker(own.c_str(), geteuid()));
    EXPECT_FALSE(vela_trace::IsOwnMarker(own.c_str(), geteuid() + 1));
    EXPECT_FALSE(vela_trace::IsOwnMarker(m_dir.Path().c_str(), geteuid()));
    const char* kinds[] = {"link", "folder", "other user's file"};
    for (const std::string kind : kinds) {
        SCOPED_TRACE(kind);
        if (kind == "link") {
            ASSERT_EQ(0, symlink(own.c_str(), kMarker));
        } else if (kind == "folder") {
            ASSERT_EQ(0, mkdir(kMarker, 0700));
        } else if (geteuid() == 0) {
            Marker();
            ASSERT_EQ(0, chown(kMarker, kOtherUser, kOtherUser));
        } else {
            std::printf("skipped without root: %s\n", kind.c_str());
            continue;
        }
        EXPECT_EQ("", Probe("lines 3"));
        EXPECT_FALSE(Exists(kLog));
        Remove(kMarker);
    }
}

// Two threads tracing at once: every line whole, each thread's in order.
TEST_F(DebugTraceTest, TwoThreadsWriteWholeLines) {
    Marker();
    const int n = 20000;
    EXPECT_EQ(kWriting, Probe("threads " + std::to_string(n)));
    std::istringstream log(vela_test::ReadWholeFile(kLog));
    std::map<char, int> next = {{'a', 0}, {'b', 0}};
    std::string line;
    int lines = 0;
    while (std::getline(log, line)) {
        ++lines;
        const char letter = line.empty() ? '?' : line[0];
        ASSERT_TRUE(next.count(letter)) << line;
        const std::string expected =
            std::string(1, letter) + ": " + std::to_string(next[letter]++) + " " + std::string(40, letter);
        ASSERT_EQ(expected, line);
    }
    EXPECT_EQ(2 * n, lines);
}

#ifdef VELA_TRACE_USERS_PROBE
// A user tracker of the shipped library on a rendered person who walks in
// (a user from about frame 40): every frame of the user's pipeline writes
// its update header and then its place in the frame, whose centre of mass
// is the user's public one, over three sensor seeds (under a sanitizer the
// first alone).
TEST_F(DebugTraceTest, EachFrameOfAUsersPipelineWritesItsPlaceInTheFrame) {
    const std::string data = m_dir.File("Vela2");
    vela_test::CopyJointLimitFiles(data);
    vela_test::WriteWholeFile(data + "/FeatureExtraction.ini", "");
    const std::string scene = vela_test::ReadWholeFile(std::string(VELA_SCENE_EXAMPLES) + "/walk_in_out.scene");
    const int frames = 70;
    Marker();
    for (int seed : vela_test::SensorSeeds({1, 2, 3})) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string sceneFile = m_dir.File("scene" + std::to_string(seed) + ".scene");
        vela_test::WriteWholeFile(sceneFile, scene + "sensor seed=" + std::to_string(seed) + "\n");
        const std::string out = RunCommand("cd '" + m_dir.Path() + "' && " + VELA_TRACE_USERS_PROBE + " '" +
                                           sceneFile + "' " + std::to_string(frames));
        ASSERT_EQ(0u, out.rfind(kWriting, 0)) << out;
        // The public centres by frame, and the trace's (each to the bit: 9
        // and 10 significant digits).
        std::map<int, std::vector<float>> reported;
        std::istringstream records(out);
        std::string line;
        while (std::getline(records, line)) {
            int frame = 0, id = 0;
            float x = 0, y = 0, z = 0;
            if (std::sscanf(line.c_str(), "frame %d user %d com %f %f %f", &frame, &id, &x, &y, &z) == 5) {
                reported[frame] = {x, y, z};
            }
        }
        ASSERT_LT(20u, reported.size()) << out;
        std::map<int, std::vector<float>> traced;
        std::istringstream log(vela_test::ReadWholeFile(kLog));
        int frame = -1;
        bool inFrame = false;
        while (std::getline(log, line)) {
            if (std::sscanf(line.c_str(), "FeatureExtractor::Update Frame %d", &frame) == 1) {
                inFrame = true;
            } else if (line.rfind("UserInfo.com          = ", 0) == 0) {
                ASSERT_TRUE(inFrame) << "a centre outside a frame: " << line;
                float x = 0, y = 0, z = 0;
                ASSERT_EQ(3, std::sscanf(line.c_str() + 24, "%f %f %f", &x, &y, &z)) << line;
                traced[frame] = {x, y, z};
                // The rest of the block, in order.
                for (const char* next : {"UserInfo.depthBounds  = ", "UserInfo.boundsPix[1] = ",
                                         "UserInfo.boundsPix[2] = ", "UserInfo.boundsPix[3] = ",
                                         "UserInfo.boundsRW     = ", "==========================="}) {
                    ASSERT_TRUE(std::getline(log, line)) << next;
                    EXPECT_EQ(0u, line.rfind(next, 0)) << line;
                }
                inFrame = false;
            }
        }
        // The pipeline made with the user's first record runs from the next
        // frame on, once a frame, to the last.
        const int first = reported.begin()->first;
        EXPECT_EQ(frames, traced.rbegin()->first);
        EXPECT_EQ(static_cast<size_t>(frames - first), traced.size());
        for (const auto& entry : traced) {
            SCOPED_TRACE("frame " + std::to_string(entry.first));
            ASSERT_TRUE(reported.count(entry.first));
            EXPECT_EQ(reported[entry.first], entry.second);
        }
        Remove(kLog);
    }
}
#endif

#ifdef VELA_RECORD_ONI_EXE
// A recording of a rendered person who takes the calibration pose, played
// back by a user tracker of the shipped library whose application starts
// the user's skeleton and pose detection: once the body is measured, the
// summary "<recording without its extension>.calib" holds it.
TEST_F(DebugTraceTest, ACalibrationWritesItsSummaryBesideTheRecording) {
    const std::string data = m_dir.File("Vela2");
    vela_test::CopyJointLimitFiles(data);
    vela_test::WriteWholeFile(data + "/FeatureExtraction.ini", "");
    const std::string sceneFile = std::string(VELA_SCENE_EXAMPLES) + "/calibration_short.scene";
    const int frames = 140;
    const std::string recording = m_dir.File("take.one.oni");
    const std::string record = std::string(VELA_RECORD_ONI_EXE) + " --frames " + std::to_string(frames) + " '" +
                               sceneFile + "' '" + recording + "' >/dev/null";
    ASSERT_EQ(0, std::system(record.c_str())) << record;
    const std::string summary = m_dir.File("take.one.calib");

    // Without the trace, no summary.
    std::string out = RunCommand("cd '" + m_dir.Path() + "' && " + VELA_TRACE_USERS_PROBE + " '" + recording + "' " +
                                 std::to_string(frames) + " calibrate");
    EXPECT_NE(std::string::npos, out.find(" skeleton 2\n")) << out;
    EXPECT_FALSE(Exists(summary.c_str()));

    Marker();
    out = RunCommand("cd '" + m_dir.Path() + "' && " + VELA_TRACE_USERS_PROBE + " '" + recording + "' " +
                     std::to_string(frames) + " calibrate");
    ASSERT_EQ(0u, out.rfind(kWriting, 0)) << out;
    EXPECT_NE(std::string::npos, out.find(" skeleton 2\n")) << out;
    ASSERT_TRUE(Exists(summary.c_str()));
    const std::string text = vela_test::ReadWholeFile(summary);
    std::printf("%s", text.c_str());
    // The person of 1600 mm, measured.
    float height = 0;
    ASSERT_EQ(1, std::sscanf(text.c_str(), "Height: %f", &height)) << text;
    EXPECT_NEAR(1600.0f, height, 160.0f);
    EXPECT_NE(std::string::npos, text.find("\nShoulderWidth: ")) << text;
    const std::string log = vela_test::ReadWholeFile(kLog);
    EXPECT_NE(std::string::npos, log.find("Body parameters finalized:"));
    // Once tracked, the torso fit holds to the tracked elbows, each named by
    // its side's letter.
    std::map<std::string, int> elbows;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("elbow constraint") != std::string::npos) {
            ++elbows[line.substr(0, line.find(" elbow constraint"))];
        }
    }
    EXPECT_EQ(2u, elbows.size());
    EXPECT_LT(0, elbows["Using L"]);
    EXPECT_LT(0, elbows["Using R"]);
}
#endif

// A checkout below the system's temporary folder: a command that
// PrivateTmp.sh runs from a folder below /tmp still gets a /tmp of its own,
// where the marker it makes stays and the marker of the /tmp it was started
// from is not seen, and it finds its folder there. Here the /tmp it is
// started from is this program's own.
TEST(PrivateTmpTest, ACommandBelowTmpGetsATmpOfItsOwnAndKeepsItsFolder) {
    if (!TmpIsPrivate()) {
        GTEST_SKIP() << "/tmp is the machine's: the marker is never made";
    }
    char pattern[] = "/tmp/vela-checkout-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;
    vela_test::WriteWholeFile(dir + "/here", "here\n");
    const std::string command = dir + "/probe.sh";
    vela_test::WriteWholeFile(command,
                              "#!/bin/sh\n"
                              "cat here\n"
                              "echo \"$VELA_HOST_TMP\"\n"
                              "stat -L -c %d:%i /tmp\n"
                              "if [ -e /tmp/bittest ]; then echo seen; else echo unseen; fi\n"
                              ": >/tmp/bittest\n");
    ASSERT_EQ(0, chmod(command.c_str(), 0755));
    vela_test::WriteWholeFile(kMarker, "ours\n");
    const std::string out = RunCommand("cd '" + dir + "' && '" + VELA_PRIVATE_TMP_SCRIPT + "' '" + command + "'");
    const std::string marker = vela_test::ReadWholeFile(kMarker);
    Remove(kMarker);
    std::filesystem::remove_all(dir);
    std::istringstream lines(out);
    std::string here, host, own, seen;
    std::getline(lines, here);
    std::getline(lines, host);
    std::getline(lines, own);
    std::getline(lines, seen);
    EXPECT_EQ("here", here) << out;
    EXPECT_EQ(FileId("/tmp"), host) << out;
    EXPECT_NE(host, own) << out;
    EXPECT_EQ("unseen", seen) << out;
    // The marker it made went with its /tmp; ours is as it was.
    EXPECT_EQ("ours\n", marker);
}

TEST(SaveHeightTest, TheRunEndsInAStateTheHostCanRead) {
    EXPECT_FALSE(FeatureExtractor::sSaveHeight);
    FeatureExtractor::SetSaveHeightParams(true, "heights.txt");
    EXPECT_TRUE(FeatureExtractor::sSaveHeight);
    EXPECT_EQ("heights.txt", FeatureExtractor::sSaveHeightFilename);
    EXPECT_EQ(1909, FeatureExtractor::kSaveHeightRunStatus);
    EXPECT_FALSE(FeatureExtractor::IsSaveHeightRunEnded());
    FeatureExtractor::EndSaveHeightRun();
    FeatureExtractor::EndSaveHeightRun();
    EXPECT_TRUE(FeatureExtractor::IsSaveHeightRunEnded());
    FeatureExtractor::SetSaveHeightParams(false, "");
    EXPECT_FALSE(FeatureExtractor::sSaveHeight);
    EXPECT_EQ("", FeatureExtractor::sSaveHeightFilename);
}

}  // namespace
