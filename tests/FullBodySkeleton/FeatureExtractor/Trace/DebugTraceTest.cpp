// The development trace as programs that load it see it: switched on by the
// marker "/tmp/bittest" when they start, writing "/tmp/bittest.log" with 10
// significant digits, never through a link nor into a file of another user,
// whole lines from several threads; and the save-height switches.
//
// The marker and the log live in /tmp (one of this program's own where the
// system allows it: PrivateTmp.sh), so the tests need both names free when
// they start and remove what they made.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "FullBodySkeleton/FeatureExtractor/DebugTraceFile.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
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
    void Marker() { vela_test::WriteWholeFile(kMarker, ""); }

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
