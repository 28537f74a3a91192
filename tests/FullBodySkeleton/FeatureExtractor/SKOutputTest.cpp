// The skeleton's "sk" record file: the driver's writer, frames of the users
// that hold a pose read back as the 32-bit floats written and compared with
// their file, malformed frames refused without sizing anything from their
// counts, and files that are no "sk" record refused without a stop.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "../../OSLayer/XnLogTestWriter.h"
#include "FullBodySkeleton/FeatureExtractor/BSOutput.h"
#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/SKOutput.h"
#include "NACommon/Edges/EdgesOld.h"
#include "QuorLibrary/Utilities/Serialization.h"
#include "SkRecordFile.h"
#include "TempDir.h"
#ifdef VELA_SKELETON_ON_CAMERA
#include "SkeletonDriverFixture.h"
#endif

namespace sk_output_test {

// The bytes of int32 and float32 values, as a frame block holds them.
class Bytes {
public:
    Bytes& I(int32_t v) {
        vela_serialization::WriteRaw(m_out, v);
        return *this;
    }
    Bytes& F(float v) {
        vela_serialization::WriteRaw(m_out, v);
        return *this;
    }
    std::string str() const { return m_out.str(); }

private:
    std::ostringstream m_out;
};

using skeleton_test::SkPath;
using skeleton_test::SkRecord;

int32_t Int32At(const std::string& bytes, size_t offset) {
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, sizeof(v));
    return v;
}

TEST(SKOutputTest, TheDriversWriterIsBoundToItAtConstruction) {
    MultiUserFeatureExtractor one;
    MultiUserFeatureExtractor two;
    EXPECT_EQ(&one, one.GetRecordWriter().GetMFE());
    EXPECT_EQ(&two, two.GetRecordWriter().GetMFE());
}

// Users that hold no pose (stopped, or tracking without a pose yet) are not
// written: the frame is the count 0 alone, and it reads back as no users.
TEST(SKOutputTest, AFrameWithoutActiveUsersHoldsOnlyTheCountZero) {
    vela_test::TempDir dir;
    MultiUserFeatureExtractor driver;
    driver.CreateFeatureExtractor(3)->SetMode(FeatureExtractor::MODE_STOPPED);
    driver.CreateFeatureExtractor(5)->SetMode(FeatureExtractor::MODE_TRACKING);
    for (MultiUserFeatureExtractor* bound : {&driver, static_cast<MultiUserFeatureExtractor*>(nullptr)}) {
        SCOPED_TRACE(bound != nullptr ? "driver" : "no driver");
        {
            SkRecord record(AlgoOutput::MODE_WRITE);
            record.SetMFE(bound);
            ASSERT_TRUE(record.Open(dir.Path()));
            record.Write(7);
        }
        const std::string bytes = vela_test::ReadWholeFile(SkPath(dir));
        ASSERT_GE(bytes.size(), 12u);
        EXPECT_EQ(7, Int32At(bytes, bytes.size() - 12));
        EXPECT_EQ(4, Int32At(bytes, bytes.size() - 8));
        EXPECT_EQ(0, Int32At(bytes, bytes.size() - 4));
        SkRecord reader(AlgoOutput::MODE_READ);
        ASSERT_TRUE(reader.InitializeReading(SkPath(dir)));
        ASSERT_TRUE(reader.Read(7));
        EXPECT_TRUE(reader.GetUsers().empty());
    }
}

// Frames as the writer lays them out, one with two users, read back: the
// segments are the float32 values written, in order; a segment's derived
// data is not computed.
TEST(SKOutputTest, SegmentsReadBackAsTheFloatsWritten) {
    vela_test::TempDir dir;
    const float a[6] = {1.1f, -2.2f, 1500.3f, 4.4f, 5.5f, 1612.7f};
    const float b[6] = {-0.1f, 1e-7f, 3000.f, 7.f, -8.25f, 2999.5f};
    Bytes frame;
    frame.I(2).I(4).I(4 + 2 * 24).I(2);
    for (const float* s : {a, b}) {
        for (int i = 0; i < 6; ++i) {
            frame.F(s[i]);
        }
    }
    frame.I(9).I(4).I(0);
    {
        SkRecord record(AlgoOutput::MODE_WRITE);
        ASSERT_TRUE(record.Open(dir.Path()));
        record.RawFrame(1, Bytes().I(0).str());
        record.RawFrame(2, frame.str());
    }
    SkRecord reader(AlgoOutput::MODE_READ);
    ASSERT_TRUE(reader.InitializeReading(SkPath(dir)));
    ASSERT_TRUE(reader.Read(2));
    ASSERT_EQ(2u, reader.GetUsers().size());
    const SKOutput::UserOutput& four = reader.GetUsers()[0];
    EXPECT_EQ(4, four.userId);
    ASSERT_EQ(2u, four.segments.size());
    for (int s = 0; s < 2; ++s) {
        const float* v = s == 0 ? a : b;
        const Segment3D<double>& segment = four.segments[s];
        EXPECT_EQ(0, segment.GetFlags());
        EXPECT_EQ(Vector3D<double>(v[0], v[1], v[2]), segment.GetStart()) << s;
        EXPECT_EQ(Vector3D<double>(v[3], v[4], v[5]), segment.GetEnd()) << s;
    }
    EXPECT_EQ(9, reader.GetUsers()[1].userId);
    EXPECT_TRUE(reader.GetUsers()[1].segments.empty());
    // Reading an earlier frame replaces the users.
    ASSERT_TRUE(reader.Read(1));
    EXPECT_TRUE(reader.GetUsers().empty());
}

// Malformed frames read as false and leave no users, without a stop and
// without sizing anything from a count; the well-formed frame after each
// still reads.
TEST(SKOutputTest, MalformedFramesAreFailedReads) {
    const auto segment = [](Bytes& b) {
        for (int i = 0; i < 6; ++i) {
            b.F(static_cast<float>(i));
        }
        return &b;
    };
    struct Case {
        const char* name;
        std::string payload;
    };
    std::vector<Case> cases;
    cases.push_back({"negative user count", Bytes().I(-1).str()});
    cases.push_back({"user count INT_MIN", Bytes().I(INT_MIN).str()});
    cases.push_back({"huge user count", Bytes().I(INT_MAX).I(1).I(4).I(0).str()});
    cases.push_back({"more users than written", Bytes().I(2).I(1).I(4).I(0).str()});
    cases.push_back({"user record cut short", Bytes().I(1).I(1).I(4).str()});
    cases.push_back({"negative segment count", Bytes().I(1).I(1).I(4).I(-1).str()});
    {
        Bytes b;
        b.I(1).I(1).I(4 + 24).I(INT_MAX);
        cases.push_back({"huge segment count", segment(b)->str()});
    }
    {
        Bytes b;
        b.I(1).I(1).I(4 + 2 * 24).I(2);
        cases.push_back({"block cut short", segment(b)->str()});
    }
    {
        Bytes b;
        b.I(1).I(1).I(4).I(1);
        cases.push_back({"block shorter than its segments", segment(b)->str()});
    }
    {
        Bytes b;
        b.I(1).I(1).I(4 + 24 + 24).I(1);
        segment(b);
        cases.push_back({"block longer than its segments", segment(b)->str()});
    }
    cases.push_back({"negative block length", Bytes().I(1).I(1).I(-4).I(0).str()});
    cases.push_back({"bytes after the users", Bytes().I(0).I(0).str()});
    cases.push_back({"empty frame", std::string()});

    Bytes good;
    good.I(1).I(6).I(4 + 24).I(1);
    segment(good);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vela_test::TempDir dir;
        {
            SkRecord record(AlgoOutput::MODE_WRITE);
            ASSERT_TRUE(record.Open(dir.Path()));
            record.RawFrame(2, good.str());
            record.RawFrame(3, c.payload);
            record.RawFrame(4, good.str());
        }
        SkRecord reader(AlgoOutput::MODE_READ);
        ASSERT_TRUE(reader.InitializeReading(SkPath(dir)));
        ASSERT_TRUE(reader.Read(2));
        ASSERT_EQ(1u, reader.GetUsers().size());
        EXPECT_FALSE(reader.Read(3));
        EXPECT_TRUE(reader.GetUsers().empty());
        ASSERT_TRUE(reader.Read(4));
        ASSERT_EQ(1u, reader.GetUsers().size());
        EXPECT_EQ(6, reader.GetUsers()[0].userId);
        EXPECT_EQ(1u, reader.GetUsers()[0].segments.size());
    }
}

// A file that ends inside its last frame: that frame is refused, at any cut.
TEST(SKOutputTest, ATruncatedFrameIsAFailedRead) {
    vela_test::TempDir dir;
    Bytes frame;
    frame.I(1).I(6).I(4 + 24).I(1);
    for (int i = 0; i < 6; ++i) {
        frame.F(static_cast<float>(i));
    }
    {
        SkRecord record(AlgoOutput::MODE_WRITE);
        ASSERT_TRUE(record.Open(dir.Path()));
        record.RawFrame(5, frame.str());
    }
    const std::string whole = vela_test::ReadWholeFile(SkPath(dir));
    const size_t payloadAt = whole.size() - frame.str().size();
    for (size_t size = payloadAt; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        vela_test::WriteWholeFile(SkPath(dir), whole.substr(0, size));
        SkRecord reader(AlgoOutput::MODE_READ);
        ASSERT_TRUE(reader.InitializeReading(SkPath(dir)));
        EXPECT_FALSE(reader.Read(5));
        EXPECT_TRUE(reader.GetUsers().empty());
    }
}

// The frame read last compared with a frame of the file: equal to itself,
// a value that is not a number included, and the first difference named
// for the others, never a stop.
TEST(SKOutputTest, AFrameReadComparesWithTheFramesOfItsFile) {
    vela_test::TempDir dir;
    const auto user = [](Bytes& b, int id, std::initializer_list<float> firsts) {
        b.I(id).I(4 + 24 * static_cast<int32_t>(firsts.size())).I(static_cast<int32_t>(firsts.size()));
        for (float first : firsts) {
            b.F(first).F(2).F(3).F(4).F(5).F(6);
        }
    };
    Bytes one, otherSegment, moreUsers, otherId;
    user(one.I(1), 4, {std::numeric_limits<float>::quiet_NaN()});
    user(otherSegment.I(1), 4, {7});
    user(moreUsers.I(2), 4, {1});
    user(moreUsers, 9, {});
    user(otherId.I(1), 5, {1});
    {
        SkRecord record(AlgoOutput::MODE_WRITE);
        ASSERT_TRUE(record.Open(dir.Path()));
        record.RawFrame(1, one.str());
        record.RawFrame(2, otherSegment.str());
        record.RawFrame(3, moreUsers.str());
        record.RawFrame(4, otherId.str());
        record.RawFrame(5, Bytes().I(-1).str());
    }
    SkRecord reader(AlgoOutput::MODE_READ);
    ASSERT_TRUE(reader.InitializeReading(SkPath(dir)));
    ASSERT_TRUE(reader.Read(1));
    struct Case {
        int frame;
        const char* message;  // empty: equal
    };
    const Case cases[] = {{1, ""},
                          {2, "user 4: segment 0"},
                          {3, "users: count"},
                          {4, "user 0: id"},
                          {5, "frame not readable"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        std::string message = "unset";
        EXPECT_EQ(std::string(c.message).empty(), reader.CompareStateToFile(c.frame, &message));
        EXPECT_EQ(c.message, message);
    }
    // The users read last are untouched by the comparisons.
    ASSERT_EQ(1u, reader.GetUsers().size());
    EXPECT_EQ(4, reader.GetUsers()[0].userId);
    std::string message;
    EXPECT_TRUE(reader.CompareStateToFile(1, &message)) << message;
    EXPECT_FALSE(reader.CompareStateToFile(6, &message));
    EXPECT_EQ("Unable to get to frame 6", message);
}

// A file that is not an "sk" record (text, another recorder's record, a
// header cut short) is refused with the reason logged: no frame, no stop.
TEST(SKOutputTest, AFileThatIsNoSkRecordIsRefused) {
    vela_test::TempDir dir;
    {
        BSOutput labels(AlgoOutput::MODE_WRITE);
        ASSERT_TRUE(labels.WriteHeader(dir.Path() + "/", "clip.oni", "bs", 2, 2));
    }
    std::string header;
    {
        SkRecord record(AlgoOutput::MODE_WRITE);
        ASSERT_TRUE(record.Open(dir.Path()));
    }
    header = vela_test::ReadWholeFile(SkPath(dir));
    vela_test::CapturedErrors log;
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"text", "not a record file at all", "is not a record file"},
        {"a label-map record", vela_test::ReadWholeFile(dir.File("clip.oni.bs.bs")),
         "holds another data version than the reader's 070211"},
        {"a header cut short", header.substr(0, header.size() - 2), "has a corrupt header"},
    };
    const std::string path = dir.File("other.sk");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vela_test::WriteWholeFile(path, c.bytes);
        log.Clear();
        SkRecord reader(AlgoOutput::MODE_READ);
        EXPECT_FALSE(reader.InitializeReading(path));
        EXPECT_FALSE(reader.Read(reader.FirstFrameId()));
        EXPECT_TRUE(reader.GetUsers().empty());
        ASSERT_EQ(1u, log.m_entries.size());
        EXPECT_EQ("AlgoOutput: '" + path + "' " + c.reason, log.m_entries[0].strMessage);
    }
}

#ifdef VELA_SKELETON_ON_CAMERA

// The driver's users on painted frames, the tracked ones across a depth
// step, so that their edge detectors hold segments of their own.
class SKOutputDriverTest : public skeleton_test::SkeletonDriverFixture {
protected:
    // The users made to hold a pose through the driver's state stream: they
    // count as calibrated, and their snapshots say they have a pose.
    void Posed(std::initializer_list<int> ids) {
        for (int id : ids) {
            m_driver.GetFeatureExtractor(id)->GetUserInfo().bodyParameters.calibrationInfo.calibrated = true;
        }
        std::ostringstream out;
        m_driver.WriteState(out);
        std::string state = out.str();
        // Past version, time, frame, height and count: per user its id and
        // then its snapshot, which starts with the tracking state.
        ASSERT_EQ(1u, ids.size());
        const int32_t pose = FeatureExtractor::TRACKING_POSE;
        std::memcpy(&state[28], &pose, sizeof(pose));
        std::istringstream in(state);
        ASSERT_TRUE(m_driver.ReadState(in));
    }
};

// Of two tracked users only the one with a pose is written; its segments
// are its edge detector's, in pool order, 24 bytes each, and read back as
// those float32 values.
TEST_F(SKOutputDriverTest, ATrackedUsersSegmentsRoundTrip) {
    std::vector<uint16_t> steps(320 * 240);
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i] = static_cast<uint16_t>(i % 320 < 160 ? 2000 : 2300);
    }
    ASSERT_NO_FATAL_FAILURE(Open({steps}, 320, 240, QQVGA));
    TrackedUsers({2, 4});
    Paint(60, 20, 100, 100, 2);
    Paint(110, 20, 140, 100, 4);
    Frame();
    Frame();
    ASSERT_NO_FATAL_FAILURE(Posed({2}));
    const FeatureExtractor* two = m_driver.GetFeatureExtractor(2);
    ASSERT_EQ((std::vector<const FeatureExtractor*>{two}), m_driver.GetAllActiveFeatureExtractors());
    const EdgesOld& edges = two->GetEdges();
    const int count = edges.SegmentCount();
    ASSERT_GT(count, 1);

    {
        SkRecord record(AlgoOutput::MODE_WRITE);
        record.SetMFE(&m_driver);
        ASSERT_TRUE(record.Open(m_dir.Path()));
        record.Write(m_driver.GetLastFrameId());
    }
    const std::string bytes = vela_test::ReadWholeFile(SkPath(m_dir));
    const size_t payload = 4 + 12 + 24 * static_cast<size_t>(count);
    ASSERT_GT(bytes.size(), payload + 4);
    EXPECT_EQ(static_cast<int32_t>(payload), Int32At(bytes, bytes.size() - payload - 4));
    EXPECT_EQ(4 + 24 * count, Int32At(bytes, bytes.size() - payload + 8));

    SkRecord reader(AlgoOutput::MODE_READ);
    ASSERT_TRUE(reader.InitializeReading(SkPath(m_dir)));
    ASSERT_TRUE(reader.Read(m_driver.GetLastFrameId()));
    ASSERT_EQ(1u, reader.GetUsers().size());
    EXPECT_EQ(2, reader.GetUsers()[0].userId);
    const std::vector<Segment3D<double>>& read = reader.GetUsers()[0].segments;
    ASSERT_EQ(static_cast<size_t>(count), read.size());
    for (int s = 0; s < count; ++s) {
        const StraightSegment& written = edges.m_segmentPool[s];
        EXPECT_EQ(Vector3D<double>(written.GetStart()), read[s].GetStart()) << s;
        EXPECT_EQ(Vector3D<double>(written.GetEnd()), read[s].GetEnd()) << s;
    }
}

#endif

}  // namespace sk_output_test
