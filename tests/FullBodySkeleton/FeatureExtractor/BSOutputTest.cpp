/*
 * Tests BSOutput, which records integer label maps frame by frame into a file named
 * "<base>.<version>.bs" in MODE_WRITE and reads them back in MODE_READ. As these tests lay it out,
 * each frame block in the file is a 32-bit frame id, then a 32-bit byte length, then runs of a
 * 32-bit count and a 16-bit label that cover the map in storage order. The reader opens a file,
 * judges the header on its own, decodes one frame by id into its label map and can compare that
 * map with another stored frame. Writers live in a scope that ends before their file is read back.
 * The hand-built cases patch a real writer's file, so the reader meets sizes and runs the writer
 * would not produce.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BSOutput.h"
#include "QuorLibrary/Utilities/Serialization.h"
#include "TempDir.h"

namespace {

// Fills a rows x columns map from values in the order Data() stores them; values must hold rows *
// columns entries, and none for a 0x0 map.
Array2D<short> Labels(int rows, int columns, const std::vector<short>& values) {
    Array2D<short> labels;
    labels.SetSize(rows, columns, false);
    for (size_t i = 0; i < values.size(); ++i) {
        labels.Data()[i] = values[i];
    }
    return labels;
}

// The bytes of a run list, as a frame block holds them.
std::string Runs(const std::vector<std::pair<int32_t, int16_t>>& runs) {
    std::ostringstream out;
    for (const auto& run : runs) {
        // Count first, then label; HandWritten counts each run as six bytes.
        vela_serialization::WriteRaw(out, run.first);
        vela_serialization::WriteRaw(out, run.second);
    }
    return out.str();
}

// memcpy reads a 32-bit value at any offset without an aligned load; offset + 4 must lie within
// bytes.
int32_t IntAt(const std::string& bytes, size_t offset) {
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, sizeof(v));
    return v;
}

// The reader as the comparison tools hold it, with the first frame's id.
class Reader : public BSOutput {
public:
    Reader() : BSOutput(MODE_READ) {}
    int FirstFrameId() const { return m_nFirstFrameId; }
};

TEST(BSOutputTest, FramesAreRunsOfTheMap) {
    // Runs join equal neighbours across row ends: in "rows joined" the 0 ending row 0 and the 0
    // starting row 1 form one run of 2. An empty map still yields one run of count 0.
    const struct {
        const char* name;
        int width, height;
        std::vector<short> labels;
        std::vector<std::pair<int32_t, int16_t>> runs;
    } cases[] = {
        {"two runs", 2, 2, {3, 3, 3, 7}, {{3, 3}, {1, 7}}},
        {"one label", 3, 2, {11, 11, 11, 11, 11, 11}, {{6, 11}}},
        {"empty map", 0, 0, {}, {{0, 0}}},
        {"rows joined", 2, 2, {10, 0, 0, -1}, {{1, 10}, {2, 0}, {1, -1}}},
    };
    vela_test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // &c - cases is the case's index, so each case gets its own base name: clip0, clip1 and so
        // on.
        const std::string base = dir.File(std::string("clip") + std::to_string(&c - cases));
        {
            // The writer lives only in this scope; the checks below read the file after it ends.
            BSOutput record(AlgoOutput::MODE_WRITE);
            ASSERT_TRUE(record.WriteHeader(base, "ver1", c.width, c.height));
            record.Write(17, Labels(c.height, c.width, c.labels), c.width, c.height);
        }
        const std::string bytes = vela_test::ReadWholeFile(base + ".ver1.bs");
        const std::string payload = Runs(c.runs);
        // The frame block is the file's tail, so the header must leave more than its 8 bytes of id
        // and length before the runs. For "two runs" the payload is 12 bytes, so the length field
        // reads 12 and the id field reads 17.
        ASSERT_GT(bytes.size(), payload.size() + 8);
        const size_t at = bytes.size() - payload.size();
        EXPECT_EQ(payload, bytes.substr(at));
        EXPECT_EQ(static_cast<int32_t>(payload.size()), IntAt(bytes, at - 4));
        EXPECT_EQ(17, IntAt(bytes, at - 8));

        // The reader must give back the written sizes and labels, and the state it holds must
        // match stored frame 17.
        Reader reader;
        ASSERT_TRUE(reader.InitializeReading(base + ".ver1.bs"));
        EXPECT_TRUE(reader.HeaderValid());
        EXPECT_EQ(c.width, reader.Width());
        EXPECT_EQ(c.height, reader.Height());
        ASSERT_TRUE(reader.Read(17));
        const Array2D<short>& read = reader.GetSegmentationData();
        ASSERT_EQ(c.height, read.Rows());
        ASSERT_EQ(c.width, read.Columns());
        for (size_t i = 0; i < c.labels.size(); ++i) {
            EXPECT_EQ(c.labels[i], read.Data()[i]) << i;
        }
        std::string message;
        EXPECT_TRUE(reader.CompareStateToFile(17, &message)) << message;
    }
}

TEST(BSOutputTest, RoundTripsSeveralFramesAndComparesThem) {
    vela_test::TempDir dir;
    const std::string base = dir.File("clip.oni");
    const int width = 8;
    const int height = 6;
    std::vector<Array2D<short>> frames;
    for (int f = 0; f < 3; ++f) {
        std::vector<short> values(width * height);
        for (int i = 0; i < width * height; ++i) {
            // Columns below f + 2 hold 11 and the rest hold (row + f) % 12, so frame ids 1, 2 and
            // 3 differ, first at column 2, 3 and 4.
            values[i] = static_cast<short>(i % width >= f + 2 ? (i / width + f) % 12 : 11);
        }
        frames.push_back(Labels(height, width, values));
    }
    {
        BSOutput record(AlgoOutput::MODE_WRITE);
        ASSERT_TRUE(record.WriteHeader(base, "Initial", width, height));
        EXPECT_TRUE(record.IsWriting());
        for (int f = 0; f < 3; ++f) {
            record.Write(f + 1, frames[f], width, height);
        }
    }
    Reader reader;
    ASSERT_TRUE(reader.InitializeReading(base + ".Initial.bs"));
    // Frames are read newest first, so Read finds a frame by its id and not by file order; after
    // the loop the reader holds frame id 1.
    for (int f = 2; f >= 0; --f) {
        ASSERT_TRUE(reader.Read(f + 1)) << f;
        for (int i = 0; i < width * height; ++i) {
            ASSERT_EQ(frames[f].Data()[i], reader.GetSegmentationData().Data()[i]) << f << " " << i;
        }
    }
    // The labels of frame 1 against the file's frame 2.
    std::string message;
    // Pixels 0 and 1 are 11 in both frames. Pixel 2 (row 0, column 2) is 0 in frame id 1 but 11 in
    // frame id 2, which keeps 11 up to column 2, so the message names pixel 2 as the first
    // difference.
    EXPECT_FALSE(reader.CompareStateToFile(2, &message));
    EXPECT_EQ("labels: pixel 2", message);
}

TEST(BSOutputTest, AFileThatCannotBeOpenedIsRefused) {
    vela_test::TempDir dir;
    // A folder where the file should be.
    ASSERT_EQ(0, ::mkdir(dir.File("clip.ver1.bs").c_str(), 0700));
    BSOutput record(AlgoOutput::MODE_WRITE);
    // The path cannot be opened as a file, so WriteHeader reports false and the recorder does not
    // count as writing.
    EXPECT_FALSE(record.WriteHeader(dir.File("clip"), "ver1", 2, 2));
    EXPECT_FALSE(record.IsWriting());
}

// Files written by hand: a header with the given sizes and one frame 1
// holding the given run bytes.
std::string HandWritten(const vela_test::TempDir& dir, const std::string& name, int32_t width, int32_t height,
                        const std::string& runs) {
    // Starts from a real 1x1 file so the header bytes and the frame id are the writer's own.
    const std::string base = dir.File(name);
    {
        BSOutput record(AlgoOutput::MODE_WRITE);
        EXPECT_TRUE(record.WriteHeader(base, "ver1", 1, 1));
        record.Write(1, Labels(1, 1, {0}), 1, 1);
    }
    // Header sizes and the frame block replaced in place: the writer's file
    // for a 1x1 map ends with frame id, block length and one run.
    std::string bytes = vela_test::ReadWholeFile(base + ".ver1.bs");
    // The last 14 bytes are frame id, length and one six-byte run; the 8 bytes before the frame
    // block are taken as the header's width and height.
    const size_t frameAt = bytes.size() - 4 - 4 - 6;
    const size_t headerSizesAt = frameAt - 8;
    std::memcpy(&bytes[headerSizesAt], &width, 4);
    std::memcpy(&bytes[headerSizesAt + 4], &height, 4);
    // Keeps frame id 1 and drops the old length and run; the new length and runs follow in host
    // byte order.
    bytes.resize(frameAt + 4);
    const int32_t length = static_cast<int32_t>(runs.size());
    bytes.append(reinterpret_cast<const char*>(&length), 4);
    bytes += runs;
    vela_test::WriteWholeFile(base + ".ver1.bs", bytes);
    return base + ".ver1.bs";
}

TEST(BSOutputTest, ReadingTakesNothingOnTrust) {
    // Runs reaching past the map are cut, but a run of 0 or less, or runs ending before the map is
    // full, fail the frame. Negative sizes, a product that overflows 32 bits (65536 x 65536 is
    // 2^32) and 2048 x 2048 make the header invalid, while 1280 x 1024 is taken.
    const struct {
        const char* name;
        int32_t width, height;
        std::string runs;
        bool header, frame;
        std::vector<short> labels;
    } cases[] = {
        {"exact", 2, 2, Runs({{3, 3}, {1, 7}}), true, true, {3, 3, 3, 7}},
        {"run past the map is cut", 2, 2, Runs({{3, 3}, {9, 7}}), true, true, {3, 3, 3, 7}},
        {"stops short at a run of 0", 2, 2, Runs({{3, 3}, {0, 0}}), true, false, {}},
        {"ends early", 2, 2, Runs({{3, 3}}), true, false, {}},
        {"negative run", 2, 2, Runs({{-1, 3}, {4, 3}}), true, false, {}},
        {"negative width", -2, 2, Runs({{0, 0}}), false, false, {}},
        {"negative height", 2, -1, Runs({{0, 0}}), false, false, {}},
        {"product overflows", 65536, 65536, Runs({{1, 1}}), false, false, {}},
        {"larger than any map", 2048, 2048, Runs({{1, 1}}), false, false, {}},
        {"largest map", 1280, 1024, Runs({{1280 * 1024, 9}}), true, true, {9, 9}},
    };
    vela_test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = HandWritten(dir, "hand" + std::to_string(&c - cases), c.width, c.height, c.runs);
        Reader reader;
        // Opening succeeds even when the header is refused; HeaderValid reports validity
        // separately.
        ASSERT_TRUE(reader.InitializeReading(path));
        EXPECT_EQ(c.header, reader.HeaderValid());
        EXPECT_EQ(c.frame, reader.Read(1));
        // With a refused header the frame is not read and the label map stays 0x0.
        if (!c.header) {
            EXPECT_EQ(0, reader.GetSegmentationData().Rows());
            EXPECT_EQ(0, reader.GetSegmentationData().Columns());
        }
        // Labels are checked only for frames that read; for the largest map only the first two
        // pixels are checked.
        for (size_t i = 0; c.frame && i < c.labels.size(); ++i) {
            EXPECT_EQ(c.labels[i], reader.GetSegmentationData().Data()[i]) << i;
        }
    }
}

}  // namespace
