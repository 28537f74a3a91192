/*
 * Tests reading a record file through a test recorder. A recorder in write mode builds the file
 * from a list of frame ids with int32 payloads, and a recorder in read mode must open it with
 * InitializeReading before any Seek, Read, GetNextFrame or comparison. The fixture's file with
 * frames 3, 4 and 6 is shared by several tests. Other tests write their own files, patch or cut
 * bytes, or build raw headers to check seeking, reading and comparing on missing, corrupt, legacy
 * and unreadable input. Failures are checked through return values, the recorder's counters and
 * errors captured from the log.
 */
#include "NACommon/AlgoOutput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../OSLayer/XnLogTestWriter.h"
#include "RecordFileTestRecorder.h"
#include "ByteBuilder.h"
#include "TempDir.h"

namespace {

using vela_test::Append;
using vela_test::AppendString;

using record_file_test::Frames;
using record_file_test::TestRecorder;
using vela_test::ReadWholeFile;
using vela_test::TempDir;
using vela_test::WriteWholeFile;

// Frames 3, 4 and 6.
class RecordFileReadTest : public testing::Test {
protected:
    // The file must be fully written before the reader opens it. A failed assertion here ends
    // SetUp, and the test body is skipped.
    void SetUp() override {
        m_path = m_dir.File("clip.oni.x.sk");
        TestRecorder writer(AlgoOutput::MODE_WRITE);
        // The ids skip 5, so searches for an absent id between frames can be checked. Frame 6 has
        // an empty payload, so a frame with no values is covered too.
        ASSERT_TRUE(writer.WriteFile(m_path, {{3, {30}}, {4, {40, 41}}, {6, {}}}));
        ASSERT_TRUE(m_reader.InitializeReading(m_path));
    }

    // Declared before the reader, so it is destroyed after it.
    TempDir m_dir;
    std::string m_path;
    TestRecorder m_reader{AlgoOutput::MODE_READ};
};

TEST_F(RecordFileReadTest, HeaderIsReadAndChecked) {
    // Opening hands the header to InitializeData exactly once, and the header fields set by the
    // writer come back.
    EXPECT_EQ(m_reader.m_nInitializeDataCalls, 1);
    EXPECT_EQ(m_reader.m_nWidth, 640);
    EXPECT_EQ(m_reader.SourcePath(), "rec/clip.oni");
    EXPECT_EQ(m_reader.RecordingBaseName(), "clip.oni");
    // A file in the current layout reports a legacy marker of 0; the legacy test below shows a
    // nonzero one.
    EXPECT_EQ(m_reader.LegacyMarker(), 0);
    // After opening, the reader sits on the first frame, 3.
    EXPECT_EQ(m_reader.CurrentFrameId(), 3);
}

TEST_F(RecordFileReadTest, SeekingAcrossFrames) {
    // A search for an absent id fails but leaves the reader on the frame above it: 5 is missing,
    // so it stops on 6.
    EXPECT_FALSE(m_reader.Seek(5));
    EXPECT_EQ(m_reader.CurrentFrameId(), 6);
    EXPECT_TRUE(m_reader.Seek(3));
    EXPECT_FALSE(m_reader.Seek(2));  // below the first frame
    EXPECT_TRUE(m_reader.Seek(6));

    // A search past the last frame leaves the stream failed; later searches
    // must still work, forward and backward.
    EXPECT_FALSE(m_reader.Seek(7));
    // A failed search past the end keeps the current frame at the last one, 6.
    EXPECT_EQ(m_reader.CurrentFrameId(), 6);
    EXPECT_TRUE(m_reader.Seek(6));
    EXPECT_FALSE(m_reader.Seek(100));
    // Read positions the reader itself, so frame 4's payload {40, 41} comes back while the reader
    // was on 6.
    ASSERT_TRUE(m_reader.Read(4));
    EXPECT_EQ(m_reader.m_values, (std::vector<int32_t>{40, 41}));
    ASSERT_TRUE(m_reader.Read(3));
    EXPECT_EQ(m_reader.m_values, (std::vector<int32_t>{30}));
}

TEST_F(RecordFileReadTest, ReadingFrames) {
    // Frame 6 holds an empty list, so a successful read yields no values.
    ASSERT_TRUE(m_reader.Read(6));
    EXPECT_TRUE(m_reader.m_values.empty());
    // Prefilled so that the failed read below can be seen to empty the values.
    m_reader.m_values = {1};
    EXPECT_FALSE(m_reader.Read(5));
    EXPECT_TRUE(m_reader.m_values.empty());
    // The failed read clears the recorder once, counted in m_nClearCalls.
    EXPECT_EQ(m_reader.m_nClearCalls, 1);
}

TEST_F(RecordFileReadTest, NextFrame) {
    ASSERT_TRUE(m_reader.Seek(3));
    // GetNextFrame peeks at the id after the current frame without moving to it.
    EXPECT_EQ(m_reader.GetNextFrame(), 4);
    EXPECT_EQ(m_reader.GetNextFrame(), 4);  // the current frame stays
    ASSERT_TRUE(m_reader.Seek(4));
    EXPECT_EQ(m_reader.GetNextFrame(), 6);
    ASSERT_TRUE(m_reader.Seek(6));
    // -1 marks that the current frame is the last.
    EXPECT_EQ(m_reader.GetNextFrame(), -1);
    // After the peeks, reads backward and forward still land on the right frames.
    ASSERT_TRUE(m_reader.Read(6));
    ASSERT_TRUE(m_reader.Read(4));
}

TEST_F(RecordFileReadTest, ComparingStateToAMissingFrame) {
    std::string message;
    // Comparing at an id the reader cannot reach fails with a message naming that id. It clears
    // the recorder once, as a failed read does.
    EXPECT_FALSE(m_reader.CompareStateToFile(9, &message));
    EXPECT_EQ(message, "Unable to get to frame 9");
    EXPECT_EQ(m_reader.m_nClearCalls, 1);
    // A null message pointer is accepted, and the call still fails for 5, which lies between
    // frames.
    EXPECT_FALSE(m_reader.CompareStateToFile(5, nullptr));
}

TEST_F(RecordFileReadTest, CorruptFramesStopTheSearch) {
    std::string bytes = ReadWholeFile(m_path);
    // Offset where frame 3 starts. As the legacy bytes below show, a frame is an int32 id, an
    // int32 payload length and the payload. Frame 3's payload is count 1 plus value 30, so the
    // frame spans 16 bytes.
    const size_t firstFrame = static_cast<size_t>(m_reader.FirstFramePosition());

    // Frame 4's payload length turned negative: searches beyond it fail
    // instead of stepping backwards for ever.
    std::string negative = bytes;
    const int32_t minusTwelve = -12;
    // The offset is 8 bytes of frame 3's id and length, plus 8 of its payload, plus 4 of frame 4's
    // id, which lands on frame 4's length field. -12 negates that frame's real length: count 2
    // plus two values, 12 bytes.
    negative.replace(firstFrame + 8 + 8 + 4, 4, reinterpret_cast<const char*>(&minusTwelve), 4);
    WriteWholeFile(m_path, negative);
    TestRecorder reader(AlgoOutput::MODE_READ);
    ASSERT_TRUE(reader.InitializeReading(m_path));
    // The search cannot step past frame 4, so frame 6 is unreachable, yet frame 4's own id is
    // still found.
    EXPECT_FALSE(reader.Seek(6));
    EXPECT_TRUE(reader.Seek(4));
    // Frame 4's payload can't be read with a negative length; frame 3 before it still reads in
    // full.
    EXPECT_FALSE(reader.Read(4));
    ASSERT_TRUE(reader.Read(3));
    EXPECT_EQ(reader.m_values, (std::vector<int32_t>{30}));

    // A file cut inside frame 4.
    for (size_t cut : {firstFrame + 18, firstFrame + 22, firstFrame + 30}) {
        // Each cut falls inside frame 4. +18 is inside its id, +22 inside its length, and +30
        // inside its 12-byte payload, which starts at +24.
        SCOPED_TRACE(cut);
        WriteWholeFile(m_path, bytes.substr(0, cut));
        TestRecorder truncated(AlgoOutput::MODE_READ);
        // Opening still succeeds, since the header and frame 3 are intact.
        ASSERT_TRUE(truncated.InitializeReading(m_path));
        EXPECT_FALSE(truncated.Seek(6));
        // Frame 4 is unreadable at every cut, while frame 3 before it always reads.
        EXPECT_FALSE(truncated.Read(4));
        EXPECT_TRUE(truncated.Read(3));
    }
}

TEST_F(RecordFileReadTest, FileWithoutFrames) {
    TestRecorder writer(AlgoOutput::MODE_WRITE);
    // An empty frame list writes the header alone.
    ASSERT_TRUE(writer.WriteFile(m_path, {}));
    TestRecorder reader(AlgoOutput::MODE_READ);
    ASSERT_TRUE(reader.InitializeReading(m_path));
    EXPECT_EQ(reader.m_nWidth, 640);
    // With no frames, every seek and read fails and GetNextFrame reports -1; even id 0 is not
    // found.
    EXPECT_FALSE(reader.Seek(1));
    EXPECT_EQ(reader.GetNextFrame(), -1);
    EXPECT_FALSE(reader.Read(0));
}

TEST(RecordFileCompareTest, ComparesFrameByFrame) {
    TempDir dir;
    // The reference file a.sk holds frames 1 to 3, where frame n carries n copies of n.
    const Frames frames = {{1, {1}}, {2, {2, 2}}, {3, {3, 3, 3}}};
    struct Case {
        const char* name;
        Frames other;
        bool equal;
        // The frameId that Compare leaves behind. It is the id where a difference showed, or 4
        // when all three of a's frames matched.
        int stoppedAt;
    };
    // A longer payload stops the walk at frame 2 just as a changed value does. A frame that only b
    // has makes the files unequal at 4 even though every frame of a matched.
    const Case cases[] = {
        {"same frames", frames, true, 4},
        {"frame 3 missing", {{1, {1}}, {2, {2, 2}}}, false, 3},
        {"frame 2 differs", {{1, {1}}, {2, {2, 7}}, {3, {3, 3, 3}}}, false, 2},
        {"frame 2 longer", {{1, {1}}, {2, {2, 2, 2}}, {3, {3, 3, 3}}}, false, 2},
        {"extra frame 4", {{1, {1}}, {2, {2, 2}}, {3, {3, 3, 3}}, {4, {}}}, false, 4},
    };
    TestRecorder writer(AlgoOutput::MODE_WRITE);
    ASSERT_TRUE(writer.WriteFile(dir.File("a.sk"), frames));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRecorder otherWriter(AlgoOutput::MODE_WRITE);
        // b.sk is rewritten for each case while a.sk stays, and both are opened by fresh readers.
        ASSERT_TRUE(otherWriter.WriteFile(dir.File("b.sk"), c.other));
        TestRecorder a(AlgoOutput::MODE_READ);
        TestRecorder b(AlgoOutput::MODE_READ);
        ASSERT_TRUE(a.InitializeReading(dir.File("a.sk")));
        ASSERT_TRUE(b.InitializeReading(dir.File("b.sk")));
        // Compare overwrites -1 with the id where it stopped.
        int frameId = -1;
        EXPECT_EQ(a.Compare(b, frameId), c.equal);
        EXPECT_EQ(frameId, c.stoppedAt);
    }
}

TEST(RecordFileLegacyTest, OlderLayoutOpensWithFirstFrameAtTwelve) {
    TempDir dir;
    std::string bytes;
    // An older-layout file: an int32 marker, an 8-byte header payload, then frame 1 with an 8-byte
    // payload of count 1 and value 99.
    Append(bytes, int32_t(120910));
    Append(bytes, int32_t(320));  // 8-byte header payload
    Append(bytes, int32_t(240));
    Append(bytes, int32_t(1));  // frame 1
    Append(bytes, int32_t(8));
    Append(bytes, int32_t(1));
    Append(bytes, int32_t(99));
    const std::string path = dir.File("old.sk");
    WriteWholeFile(path, bytes);

    TestRecorder reader(AlgoOutput::MODE_READ);
    ASSERT_TRUE(reader.InitializeReading(path));
    EXPECT_EQ(reader.LegacyMarker(), 120910);
    // 4 bytes of marker plus 8 of header payload put frame 1 at offset 12.
    EXPECT_EQ(reader.FirstFramePosition(), 12);
    // The first header int, 320, lands in the width.
    EXPECT_EQ(reader.m_nWidth, 320);
    ASSERT_TRUE(reader.Read(1));
    EXPECT_EQ(reader.m_values, (std::vector<int32_t>{99}));
}

// A file that is not a record file of the reader's version is refused with
// the reason logged: the host process goes on, and no frame can be read.
TEST(RecordFileHeaderTest, UnreadableHeadersAreRefusedWithTheReason) {
    TempDir dir;
    // Errors are captured for the whole test. Each case clears them before opening, so exactly one
    // logged error per case is checked.
    vela_test::CapturedErrors log;
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"not a record file", "hello, this is text", "is not a record file"});
    {
        std::string bytes;
        // One above the legacy marker 120910, which is still refused as not a record file.
        Append(bytes, int32_t(120911));
        cases.push_back({"wrong legacy marker", bytes, "is not a record file"});
    }
    {
        std::string bytes;
        AppendString(bytes, "070211");
        AppendString(bytes, "999999");
        AppendString(bytes, "src");
        Append(bytes, int32_t(0));
        // The second string is the data version, and 999999 differs from the reader's 010203.
        cases.push_back({"other data version", bytes, "holds another data version than the reader's 010203"});
    }
    {
        std::string bytes;
        AppendString(bytes, "070211");
        AppendString(bytes, "010203");
        // The source path length is written raw, far past the end of the file, and must be refused
        // rather than followed.
        Append(bytes, int32_t(0x7FFFFFF0));  // source path far longer than the file
        bytes += "src";
        cases.push_back({"huge source path length", bytes, "has a corrupt header"});
    }
    {
        std::string bytes;
        AppendString(bytes, "070211");
        AppendString(bytes, "010203");
        AppendString(bytes, "src");
        // The header length after the source path is negative.
        Append(bytes, int32_t(-4));
        cases.push_back({"negative header length", bytes, "has a corrupt header"});
    }
    const std::string path = dir.File("bad.sk");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWholeFile(path, c.bytes);
        log.Clear();
        TestRecorder reader(AlgoOutput::MODE_READ);
        EXPECT_FALSE(reader.InitializeReading(path));
        ASSERT_EQ(1u, log.m_entries.size());
        // Each message quotes the file's path after the "AlgoOutput: " prefix.
        EXPECT_EQ("AlgoOutput: '" + path + "' " + c.message, log.m_entries[0].strMessage);
        // A refused file leaves a reader on which every seek, read and next-frame query fails.
        EXPECT_FALSE(reader.Seek(1));
        EXPECT_FALSE(reader.Read(1));
        EXPECT_EQ(-1, reader.GetNextFrame());
    }
}

// A frame whose payload is longer than what the reader takes of it is not
// read, with the reason logged; the frames around it still are.
TEST(RecordFileHeaderTest, APayloadOfAnotherLengthIsAFailedRead) {
    TempDir dir;
    vela_test::CapturedErrors log;
    const std::string path = dir.File("clip.oni.x.sk");
    TestRecorder writer(AlgoOutput::MODE_WRITE);
    ASSERT_TRUE(writer.WriteFile(path, {{3, {30}}, {4, {40, 41}}, {6, {}}}));
    TestRecorder reader(AlgoOutput::MODE_READ);
    ASSERT_TRUE(reader.InitializeReading(path));
    // Drops anything logged while writing and opening, so only the read's error is counted.
    log.Clear();
    reader.m_bReadCountOnly = true;
    // With m_bReadCountOnly set, the reader takes less than frame 4's two-value payload, as the
    // logged message states.
    EXPECT_TRUE(reader.Read(6));  // an empty list: everything consumed
    EXPECT_FALSE(reader.Read(4));
    // The failed read leaves no values behind.
    EXPECT_TRUE(reader.m_values.empty());
    ASSERT_EQ(1u, log.m_entries.size());
    EXPECT_EQ("AlgoOutput: frame 4 of '" + path + "' holds a payload of another length than read",
              log.m_entries[0].strMessage);
    reader.m_bReadCountOnly = false;
    // Back in full mode, frame 4 reads after the failure, and so does frame 6.
    ASSERT_TRUE(reader.Read(4));
    EXPECT_EQ(reader.m_values, (std::vector<int32_t>{40, 41}));
    EXPECT_TRUE(reader.Read(6));
}

// The container has no comparison of its own: a recorder without one ends
// the process when asked to compare (every recorder of the library has one).
TEST(RecordFileDeathTest, ComparingWithoutARecordersComparisonEndsTheProcess) {
    static TempDir dir;
    const std::string path = dir.File("clip.oni.x.sk");
    TestRecorder writer(AlgoOutput::MODE_WRITE);
    ASSERT_TRUE(writer.WriteFile(path, {{4, {40, 41}}}));
    TestRecorder reader(AlgoOutput::MODE_READ);
    ASSERT_TRUE(reader.InitializeReading(path));
    // The exit message must name CompareData in AlgoOutput; any line number matches.
    EXPECT_EXIT(reader.CompareStateToFile(4, nullptr), testing::ExitedWithCode(1),
                "NOT IMPLEMENTED: function 'CompareData' file 'NACommon/AlgoOutput' line [0-9]+");
}

}  // namespace
