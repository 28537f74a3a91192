// The ".lbd" reader through the writer: what each field fills, and files the
// reader must refuse with their reason while the process goes on.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BoundedWait.h"
#include "FailingRead.h"
#include "LbdFiles.h"
#include "SmallHeap.h"

namespace {

using lbs_test::LbdFiles;
using lbs_test::LoadedEngine;
using vela_lbd::Field;
using namespace vela_lbd;

std::vector<int32_t> Slots(int32_t base) {
    std::vector<int32_t> v(19);
    for (int i = 0; i < 19; ++i) v[i] = base + i;
    return v;
}

// Each case writes its fields through LoadedEngine into a fresh temporary directory and engine,
// then runs its check. The same three fields appear at top level, inside one group and inside two
// nested groups, all checked by one lambda, so grouping must not change which members are filled.
TEST(LbdReader, FieldsFillTheirMembers) {
    // Element i holds i - 1000 + 7; the check below reads the loaded table at i - 1000, so the
    // stored pointer must index from -1000: [-1000] reads element 0 (-993), [0] element 1000 (7),
    // [1000] element 2000 (1007).
    std::vector<int16_t> lut(2001);
    for (int i = 0; i < 2001; ++i) lut[i] = static_cast<int16_t>(i - 1000 + 7);
    const std::vector<Field> three = {Field::Scalar<int32_t>("ANN_K", kInt32, 4),
                                      Field::Scalar<int32_t>("tracking_max_dist_c", kInt32, 77),
                                      Field::Array("bone_length_to_parent_c", kInt32, Slots(5))};
    const auto threeFilled = [](const LBSEngine& e) {
        EXPECT_EQ(e.ANN_K, 4);
        EXPECT_EQ(e.tracking_max_dist_c, 77);
        EXPECT_EQ(e.bone_length_to_parent_c, Slots(5));
    };
    struct Case {
        const char* name;
        std::vector<Field> fields;
        std::function<void(const LBSEngine&)> check;
    };
    const Case cases[] = {
        {"three fields at top level", three, threeFilled},
        {"the same three in a group", {Field::Group("joints", three)}, threeFilled},
        {"groups nested", {Field::Group("a", {Field::Group("b", three)})}, threeFilled},
        {"target depth: code 3, no dimensions",
         {Field::Raw("default_target_depth", kUInt16, {}, Field::ToBytes(std::vector<uint16_t>{2400}))},
         [](const LBSEngine& e) { EXPECT_EQ(e.default_target_depth, 2400); }},
        {"target depth: code 2 has the same width",
         {Field::Raw("default_target_depth", kInt16, {1}, Field::ToBytes(std::vector<uint16_t>{40000}))},
         [](const LBSEngine& e) { EXPECT_EQ(e.default_target_depth, 40000); }},
        {"depth lookup from -1000",
         {Field::Array("depth_mean_LUT", kInt16, lut)},
         [](const LBSEngine& e) {
             ASSERT_NE(e.depth_mean_LUT, nullptr);
             // A negative index is only valid because the member points into the middle of the
             // 2001 values, not at their start.
             EXPECT_EQ(e.depth_mean_LUT[-1000], -993);
             EXPECT_EQ(e.depth_mean_LUT[0], 7);
             EXPECT_EQ(e.depth_mean_LUT[1000], 1007);
         }},
        {"mean-shift distances x 64, truncated",
         {Field::Scalar<float>("ms_max_dist_to_other_modes_iter", kFloat32, 2.5f),
          Field::Scalar<float>("ms_max_dist_to_other_modes_start", kFloat32, 1.01f)},
         [](const LBSEngine& e) {
             // Distances are stored times 64 and truncated: 2.5 x 64 gives 160 exactly, 1.01 x 64
             // = 64.64 gives 64.
             EXPECT_EQ(e.ms_max_dist_to_other_modes_iter, 160);
             EXPECT_EQ(e.ms_max_dist_to_other_modes_start, 64);
         }},
        {"no edge direction read unsigned",
         {Field::Scalar<uint8_t>("no_edge_dir", kUInt8, 200)},
         [](const LBSEngine& e) { EXPECT_EQ(e.no_edge_dir, 200); }},
        {"bin size factors widened with their sign, far value truncated",
         {Field::Scalar<int16_t>("edge_dir_bin_size_factor", kInt16, -3),
          Field::Scalar<int16_t>("edge_count_bin_size_factor", kInt16, -32768),
          Field::Scalar<float>("far_value", kFloat32, -12.9f)},
         [](const LBSEngine& e) {
             // The two int16 factors must be sign-extended, so -3 and -32768 stay negative;
             // far_value is truncated toward zero, -12.9 giving -12 rather than -13.
             EXPECT_EQ(e.edge_dir_bin_size_factor, -3);
             EXPECT_EQ(e.edge_count_bin_size_factor, -32768);
             EXPECT_EQ(e.far_value, -12);
         }},
        {"an unknown field of 10 int32 before ANN_K",
         {Field::Array("something_else", kInt32, std::vector<int32_t>(10, -1)),
          Field::Scalar<int32_t>("ANN_K", kInt32, 3)},
         [](const LBSEngine& e) { EXPECT_EQ(e.ANN_K, 3); }},
        {"unknown names of any width and 4 dimensions are skipped",
         {Field::Raw("x", 11, {1, 2, 3, 1}, std::string(6, '\x7f')), Field::Raw("", kInt16, {2}, std::string(4, 0)),
          Field::Scalar<int32_t>("ANN_K", kInt32, 2)},
         [](const LBSEngine& e) { EXPECT_EQ(e.ANN_K, 2); }},
        {"an array field given twice takes the second",
         {Field::Array("binC", kUInt8, std::vector<uint8_t>(4000, 1)), Field::Array("binC", kUInt8, std::vector<uint8_t>{3, 4})},
         [](const LBSEngine& e) { EXPECT_EQ(e.binC, (std::vector<uint8_t>{3, 4})); }},
        {"descriptors: entries from the second dimension; matrix shape only",
         {Field::Matrix("desc", kUInt8, 2, 3, std::vector<uint8_t>{1, 2, 3, 4, 5, 6}),
          Field::Matrix("pca_matrix", kFloat32, 2, 80, std::vector<float>(160, 1.0f)),
          Field::Scalar<float>("pca_vecN", kFloat32, 79.9f)},
         [](const LBSEngine& e) {
             // The 2 x 3 descriptor matrix gives three entries from its second dimension and keeps
             // all six bytes.
             EXPECT_EQ(e.entry_count, 3);
             EXPECT_EQ(e.desc.size(), 6u);
             // Only the 80 columns of the PCA matrix are checked; pca_vecN of 79.9 is truncated to
             // a descriptor length of 79.
             EXPECT_EQ(e.pca_matrix_columns, 80);
             EXPECT_EQ(e.descriptor_length, 79);
         }},
        {"an empty file list", {}, [](const LBSEngine& e) { EXPECT_EQ(e.ANN_K, 0); }},
    };
    // LoadedEngine returns null on a failed load and fills error, so a null engine reports the
    // reader's reason. An empty field list must still load, leaving ANN_K at 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto engine = LoadedEngine(c.fields, &error);
        ASSERT_NE(engine, nullptr) << error;
        c.check(*engine);
    }
}

// The table is indexed by type code; code 9 is not checked. The codes 2 and 3 of the target-depth
// cases above both read 2-byte elements here.
TEST(LbdReader, TypeCodeWidths) {
    const int widths[] = {1, 1, 2, 2, 4, 4, 1, 4, 4, 1, 1, 1};
    for (int code = 0; code < 12; ++code)
        if (code != 9) {
            EXPECT_EQ(LBSEngine::GetChunkSize(code), widths[code]) << code;
        }
    // A negative code is out of the table and still reports a width of 1.
    EXPECT_EQ(LBSEngine::GetChunkSize(-1), 1);
}

// Two loads into one engine: the second file names only ANN_K, so flann_checks keeps the 9 of the
// first. A load overwrites the fields it holds and leaves all others as they were.
TEST(LbdReader, TheDatabaseFileOverridesTheParameterFile) {
    LbdFiles files;
    auto engine = LBSEngine::Create(nullptr, QVGA);
    ASSERT_TRUE(engine->LoadLBSDatabase(
        files.Write("p.lbd", {Field::Scalar<int32_t>("ANN_K", kInt32, 5), Field::Scalar<int32_t>("flann_checks", kInt32, 9)}).c_str()));
    ASSERT_TRUE(engine->LoadLBSDatabase(files.Write("d.lbd", {Field::Scalar<int32_t>("ANN_K", kInt32, 1)}).c_str()));
    EXPECT_EQ(engine->ANN_K, 1);
    EXPECT_EQ(engine->flann_checks, 9);
}

// Each file is refused with its reason; the process goes on.
TEST(LbdReader, BrokenFilesAreRefusedWithTheirReason) {
    // The reason is matched as a substring of LastError, so the engine may add context such as the
    // path around it.
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Field ann = Field::Scalar<int32_t>("ANN_K", kInt32, 3);
    std::vector<Case> cases = {
        {"empty file", "", "the file ends inside the field count"},
        {"oversized scalar", Bytes({Field::Array("ANN_K", kInt32, std::vector<int32_t>{1, 2})}),
         "scalar field \"ANN_K\" holds 2 elements"},
        {"scalar without elements", Bytes({Field::Raw("ANN_K", kInt32, {0}, "")}), "scalar field \"ANN_K\" holds 0 elements"},
        {"5 dimensions", Bytes({Field::Raw("zz", kUInt8, {1, 1, 1, 1, 1}, "a")}), "field \"zz\" has 5 dimensions"},
        {"negative dimension count", Bytes({Field::Raw("zz", kUInt8, {}, "")}).replace(4 + 4 + 2 + 4, 4, "\xff\xff\xff\xff"),
         "field \"zz\" has -1 dimensions"},
        {"name of 1024 bytes", Bytes({Field::Scalar<int32_t>(std::string(1024, 'n'), kInt32, 1)}),
         "a field name of 1024 bytes"},
        {"wrong width", Bytes({Field::Scalar<int16_t>("ANN_K", kInt16, 3)}), "field \"ANN_K\" has 2-byte elements, not 4"},
        {"wrong width of an unused field", Bytes({Field::Array("mean_vec", kUInt8, std::vector<uint8_t>{1})}),
         "field \"mean_vec\" has 1-byte elements, not 4"},
        {"descriptors of one dimension", Bytes({Field::Array("desc", kUInt8, std::vector<uint8_t>{1})}),
         "field \"desc\" has 1 dimensions, not 2"},
        {"negative dimension", Bytes({Field::Raw("zz", kUInt8, {-1}, "")}), "field \"zz\" has a negative dimension"},
        {"dimensions beyond the file", Bytes({Field::Raw("zz", kUInt8, {65536, 65536, 65536, 2}, "abc")}),
         "the file ends inside the values of \"zz\""},
        {"negative field count", Bytes({}).replace(0, 4, "\xfe\xff\xff\xff"), "negative field count -2"},
        {"count beyond the fields", Bytes({ann}).replace(0, 4, "\x02\0\0\0", 4), "the file ends inside a field's name length"},
    };
    // Groups nested without end: the reader stops at a fixed depth.
    std::string nested = "\x01\0\0\0";
    // A string built from a literal stops at its first zero byte, so "\x01\0\0\0" holds one
    // character; resize pads it with zero bytes back to the 4-byte count.
    nested.resize(4);
    // The explicit length 13 keeps the embedded zero bytes for the same reason. Forty nested
    // levels pass the limit of 32 that the expected reason names.
    for (int i = 0; i < 40; ++i) nested += std::string("\x01\0\0\0g\x09\0\0\0\x01\0\0\0", 13);
    cases.push_back({"groups nested too deep", nested, "groups nested deeper than 32"});
    // Each case gets its own directory and a fresh engine; the loop reaching the next case shows a
    // refused file did not end the process.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LbdFiles files;
        auto engine = LBSEngine::Create(nullptr, QVGA);
        EXPECT_FALSE(engine->LoadLBSDatabase(files.WriteBytes("b.lbd", c.bytes).c_str()));
        EXPECT_NE(engine->LastError().find(c.reason), std::string::npos) << engine->LastError();
    }
}

// A file cut at every field boundary and inside every field is refused.
TEST(LbdReader, CutFilesAreRefused) {
    const std::vector<Field> fields = {Field::Group("g", {Field::Scalar<int32_t>("ANN_K", kInt32, 3),
                                                         Field::Array("binC", kUInt8, std::vector<uint8_t>(9, 2))}),
                                       Field::Scalar<float>("far_value", kFloat32, 5.0f)};
    const std::string whole = Bytes(fields);
    // FieldBoundaries gives the byte offsets at which fields end, the last being the whole length.
    std::vector<size_t> cuts = FieldBoundaries(fields);
    cuts.pop_back();  // the whole file
    const size_t boundaries = cuts.size();
    for (size_t i = 0; i < boundaries; ++i) cuts.push_back(cuts[i] + 2);  // inside a name length or name
    // Cuts every third byte from offset 0, so the empty file and cuts inside values are covered
    // too; some offsets repeat those above, which only tests them twice.
    for (size_t at = 0; at < whole.size(); at += 3) cuts.push_back(at);
    LbdFiles files;
    // The same path is rewritten for every cut, and each prefix must fail with an "ends inside"
    // reason rather than load partly.
    for (size_t cut : cuts) {
        auto engine = LBSEngine::Create(nullptr, QVGA);
        EXPECT_FALSE(engine->LoadLBSDatabase(files.WriteBytes("cut.lbd", whole.substr(0, cut)).c_str())) << cut;
        EXPECT_NE(engine->LastError().find("ends inside"), std::string::npos) << cut << ": " << engine->LastError();
    }
    // The uncut bytes load, so each failure above comes from the cut alone.
    auto engine = LBSEngine::Create(nullptr, QVGA);
    EXPECT_TRUE(engine->LoadLBSDatabase(files.WriteBytes("whole.lbd", whole).c_str()));
}

// A missing file must be reported twice: on stderr with the fixed prefix followed by the path, and
// in LastError.
TEST(LbdReader, AMissingFileFailsWithItsPath) {
    LbdFiles files;
    auto engine = LBSEngine::Create(nullptr, QVGA);
    const std::string path = files.Dir().File("none.lbd");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(engine->LoadLBSDatabase(path.c_str()));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error opening database/parameters file. " + path), std::string::npos) << err;
    EXPECT_NE(engine->LastError().find(path), std::string::npos);
}

// What is not a regular file fails the load at once with its path: a FIFO
// would wait for a writer and a device may never end.
TEST(LbdReader, WhatIsNoRegularFileFailsAtOnce) {
    // A FIFO, the temporary directory and /dev/zero cover a pipe, a folder and a device.
    LbdFiles files;
    const std::string fifo = files.Dir().File("fifo.lbd");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, files.Dir().Path(), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        auto engine = LBSEngine::Create(nullptr, QVGA);
        bool loaded = true;
        // The load runs under a 10-second bound, so an open that blocks or a read that never ends
        // fails the test instead of hanging it.
        EXPECT_TRUE(vela_test::ReturnsWithin(std::chrono::seconds(10), fifo,
                                             [&] { loaded = engine->LoadLBSDatabase(path.c_str()); }));
        EXPECT_FALSE(loaded);
        // loaded starts true so a load that never returned still fails the EXPECT_FALSE.
        EXPECT_NE(engine->LastError().find(path), std::string::npos) << engine->LastError();
    }
}

// A whole file into memory with a zero byte after it; what is not a regular
// file (a FIFO would wait for a writer) is refused like a missing one.
TEST(LbdReader, WholeFilesIntoMemory) {
    LbdFiles files;
    // The explicit length keeps the embedded zero byte, so the comparison below covers bytes after
    // a zero.
    const std::string text = files.WriteBytes("text", std::string("ab\0c", 4));
    const std::string empty = files.WriteBytes("empty", "");
    const std::string fifo = files.Dir().File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A successful read gives the length and an empty reason; any failure gives -1 with the
    // system's or the reader's reason.
    const struct {
        const char* name;
        const char* path;
        int64_t length;
        std::string reason;
    } cases[] = {
        {"a file", text.c_str(), 4, ""},
        {"an empty file", empty.c_str(), 0, ""},
        {"missing", "/nonexistent/x", -1, std::strerror(ENOENT)},
        {"a folder", files.Dir().Path().c_str(), -1, "it is not a regular file"},
        {"a FIFO", fifo.c_str(), -1, "it is not a regular file"},
        {"no path", nullptr, -1, "no file is named"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer starts as a live 3-byte allocation, so the checks show it is replaced on
        // success and reset to null on failure.
        std::unique_ptr<char[]> buffer(new char[3]);
        std::string reason;
        EXPECT_EQ(LBSEngine::LoadFileToMemory(c.path, buffer, &reason), c.length);
        EXPECT_EQ(reason, c.reason);
        if (c.length < 0) {
            EXPECT_EQ(buffer, nullptr);
            continue;
        }
        ASSERT_NE(buffer, nullptr);
        // Comparing length + 1 bytes checks the zero byte placed after the data; the empty file
        // gives a lone zero byte.
        EXPECT_EQ(std::string(buffer.get(), static_cast<size_t>(c.length) + 1),
                  vela_test::ReadWholeFile(c.path) + std::string(1, '\0'));
    }
}

// A file whose buffer can't be had gives -2 and no buffer, not the -1 of a
// file that can't be opened: a child process held to a small heap reads a
// sparse file of 1 GiB (as large as a learned data file may be).
TEST(LbdReaderDeathTest, AFileTooLargeForMemoryGivesMinusTwo) {
    // Only the child runs this, and removes its file before it ends.
    vela_test::ExpectZeroOnSmallHeap(256, [] {
        // Runs in a child held to a small heap; it returns 2 when the file can't be set up, 1 on a
        // wrong result and 0 on success.
        LbdFiles files;
        const std::string large = files.Dir().File("large");
        const int fd = open(large.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // ftruncate extends the new file to kMaxFileBytes without writing data, so it costs little
        // disk space yet reports the full size.
        if (fd < 0 || ftruncate(fd, LBSEngine::kMaxFileBytes) != 0) return 2;
        close(fd);
        std::unique_ptr<char[]> buffer(new char[3]);
        const int64_t length = LBSEngine::LoadFileToMemory(large.c_str(), buffer);
        // -2 with a null buffer shows the allocation failure is told apart from the -1 of an
        // unopenable file.
        return length == -2 && buffer == nullptr ? 0 : 1;
    });
}

// A ".lbd" file larger than a learned data file may be (a sparse file of
// 3 GB) is refused, with its reason, before any of it is read: the child
// process that loads it grows by less than 64 MB. It used to be read whole
// into memory first.
TEST(LbdReaderDeathTest, AFileLargerThanDataMayBeIsRefusedUnread) {
    vela_test::ExpectZeroOnSmallHeap(256, [] {
        LbdFiles files;
        const std::string large = files.Dir().File("large.lbd");
        const int fd = open(large.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // off_t{3} << 30 is 3221225472 bytes, three times the 1073741824-byte limit in the
        // expected reason.
        if (fd < 0 || ftruncate(fd, off_t{3} << 30) != 0) return 2;
        close(fd);
        // Peak resident size before the load; the growth after it must stay under 64 << 10 kB,
        // i.e. 65536 kB, which a read of the whole file would pass.
        const long before = vela_test::PeakResidentKb();
        auto engine = LBSEngine::Create(nullptr, QVGA);
        std::unique_ptr<char[]> buffer(new char[3]);
        const bool refused = !engine->LoadLBSDatabase(large.c_str()) &&
                             LBSEngine::LoadFileToMemory(large.c_str(), buffer) == -3 && buffer == nullptr;
        const long grown = vela_test::PeakResidentKb() - before;
        const std::string reason = "\"" + large + "\" is larger than the 1073741824 bytes a learned data file may hold";
        // Printed to the child's stderr so a failing run shows the growth and the error.
        std::fprintf(stderr, "grew by %ld kB; %s\n", grown, engine->LastError().c_str());
        // find(reason) == 0 requires the error to begin with the reason, not merely contain it.
        return refused && grown < (64 << 10) && engine->LastError().find(reason) == 0 ? 0 : 1;
    });
}

// A file whose reads end before its length (cut while it is read) or fail
// gives -2 and no buffer: fewer bytes than its length are not the file. The
// load's error says why: the system's reason, or where the file ended.
TEST(LbdReader, AFileReadShortGivesMinusTwo) {
    LbdFiles files;
    // A 100-byte file; FailingRead cuts its reads at 60 bytes, error 0 giving an early end and EIO
    // a failed read.
    const std::string path = files.WriteBytes("cut", std::string(100, 'x'));
    for (const int error : {0, EIO}) {
        SCOPED_TRACE(error);
        const std::string why = error != 0 ? std::strerror(error) : "it ends after 60 of its 100 bytes";
        std::unique_ptr<char[]> buffer(new char[3]);
        std::string reason;
        auto engine = LBSEngine::Create(nullptr, QVGA);
        vela_test::FailingRead failing(path, 60, error);
        EXPECT_EQ(-2, LBSEngine::LoadFileToMemory(path.c_str(), buffer, &reason));
        EXPECT_EQ(nullptr, buffer);
        // Refused() above 0 shows the cut reads were actually hit, so the -2 comes from them.
        EXPECT_GT(failing.Refused(), 0);
        EXPECT_EQ(why, reason);
        EXPECT_FALSE(engine->LoadLBSDatabase(path.c_str()));
        // The load's error is the reading reason prefixed with "can't read" and the quoted path.
        EXPECT_EQ("can't read \"" + path + "\": " + why, engine->LastError());
    }
}

}  // namespace
