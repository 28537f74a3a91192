// Loaded values the estimator divides by, indexes with or loops on: a file
// that breaks one is refused at initialisation with its reason.

#include <gtest/gtest.h>

#include <functional>

#include "LbdFiles.h"

namespace {

using lbs_test::LbdFiles;
using vela_lbd::Field;
using namespace vela_lbd;

using Edit = std::function<void(std::vector<Field>& params, std::vector<Field>& database)>;

// Puts an int32 scalar into the parameter fields only.
Edit SetInt(const char* name, int32_t value) {
    return [=](std::vector<Field>& p, std::vector<Field>&) { Put(p, Field::Scalar<int32_t>(name, kInt32, value)); };
}
// The array has `size` entries of 1, with `slot` set to `value` when the slot lies inside it. For
// example, ("parent_bone_length_c", 4, 19) names slot 19 among 19 slots, 0..18.
Edit SetSlots(const char* name, int slot, int32_t value, size_t size = 19) {
    return [=](std::vector<Field>& p, std::vector<Field>&) {
        std::vector<int32_t> v(size, 1);
        if (slot < static_cast<int>(size)) v[slot] = value;
        Put(p, Field::Array(name, kInt32, v));
    };
}
template <typename T>
Edit SetDatabaseArray(const char* name, int32_t type, std::vector<T> values) {
    // Edits only the database fields.
    return [=](std::vector<Field>&, std::vector<Field>& d) { Put(d, Field::Array(name, type, values)); };
}

struct Outcome {
    bool ok;
    std::string error;
};

// The reasons expect this database to hold 10 entries over 4 frames and 2 files. The edit is
// applied before either file is written.
Outcome Initialize(const Edit& edit, bool useDatabase) {
    LbdFiles files;
    auto params = MinimalParameters();
    auto database = RandomDatabase(10, 4, 2, 0.0017f, 7);
    edit(params, database);
    const std::string base = files.ParameterBase(params);
    const std::string db = files.Write("db.lbd", database);
    // A QVGA engine, whose patch has kQvgaPatchCells = 3721 cells, 61 by 61.
    auto e = LBSEngine::Create(nullptr, QVGA);
    ::testing::internal::CaptureStderr();
    const bool ok = e->Initialize(base.c_str(), db.c_str(), useDatabase);
    ::testing::internal::GetCapturedStderr();
    return {ok, e->LastError()};
}

TEST(LBSEngineChecks, BrokenValuesAreRefused) {
    struct Case {
        const char* name;
        Edit edit;
        bool useDatabase;
        const char* reason;
    };
    // Per the reasons: a divisor is refused at 0, and a missing one reads as 0. ANN_K must be 1..5
    // and the depth lookup 2001 entries. Joint arrays need 19 entries and may name slots only
    // below 19. A bin may be at most 36. The database must match its matrix and its frame and file
    // counts.
    const Case cases[] = {
        {"parent location distance 0", SetInt("parent_location_max_dist_c", 0), false, "\"parent_location_max_dist_c\" is 0"},
        {"bone length error 0", SetInt("bone_length_max_error_c", 0), false, "\"bone_length_max_error_c\" is 0"},
        {"tracking distance 0", SetInt("tracking_max_dist_c", 0), false, "\"tracking_max_dist_c\" is 0"},
        {"divisor missing",
         [](std::vector<Field>& p, std::vector<Field>&) { Remove(p, "tracking_max_dist_c"); }, false,
         "\"tracking_max_dist_c\" is 0 or missing"},
        {"ANN_K 0", SetInt("ANN_K", 0), false, "\"ANN_K\" is 0, not 1 to 5"},
        {"ANN_K 6", SetInt("ANN_K", 6), false, "\"ANN_K\" is 6, not 1 to 5"},
        {"depth lookup of 2000",
         [](std::vector<Field>& p, std::vector<Field>&) {
             Put(p, Field::Array("depth_mean_LUT", kInt16, std::vector<int16_t>(2000)));
         },
         false, "\"depth_mean_LUT\" has 2000 entries, not 2001"},
        {"depth lookup missing", [](std::vector<Field>& p, std::vector<Field>&) { Remove(p, "depth_mean_LUT"); }, false,
         "\"depth_mean_LUT\" has 0 entries"},
        {"parent weights of 18", SetSlots("parent_location_weight_c", 0, 1, 18), false,
         "\"parent_location_weight_c\" has 18 entries, not 19"},
        {"parents missing", [](std::vector<Field>& p, std::vector<Field>&) { Remove(p, "parent_bone_length_c"); },
         false, "\"parent_bone_length_c\" has 0 entries"},
        {"bone lengths of 11", SetSlots("bone_length_to_parent_c", 0, 1, 11), false,
         "\"bone_length_to_parent_c\" has 11 entries, not 19"},
        {"parent slot 19", SetSlots("parent_bone_length_c", 4, 19), false,
         "\"parent_bone_length_c\" names joint slot 19"},
        {"weight slot 19", SetSlots("parent_location_weight_c", 18, 19), false,
         "\"parent_location_weight_c\" names joint slot 19"},
        {"bin 37",
         [](std::vector<Field>& p, std::vector<Field>&) {
             // These four entries are also short of the patch; the case expects the out-of-range
             // bin as the reason named.
             Put(p, Field::Array("binC", kUInt8, std::vector<uint8_t>{0, 36, 37, 1}));
         },
         false, "\"binC\" names bin 37"},
        {"depth mask step 0",
         [](std::vector<Field>& p, std::vector<Field>&) {
             // 130 is a skip value, and the 0 after it is the step that is refused.
             Put(p, Field::Array("relevant_sparse_depth_mask", kUInt8, std::vector<uint8_t>{1, 130, 0, 2}));
         },
         false, "\"relevant_sparse_depth_mask\" holds a step of 0"},
        {"bins for fewer cells than the patch's",
         [](std::vector<Field>& p, std::vector<Field>&) {
             // 4 * 3721 - 1 = 14883 bins, one short.
             Put(p, Field::Array("binC", kUInt8, std::vector<uint8_t>(4 * kQvgaPatchCells - 1, 1)));
         },
         false, "\"binC\" holds 14883 bins, not 4 for each of the patch's 3721 cells"},
        {"an edge mask short of the patch",
         [](std::vector<Field>& p, std::vector<Field>&) {
             Put(p, Field::Array("relevant_sparse_edge_mask", kUInt8, std::vector<uint8_t>(kQvgaPatchCells - 1, 1)));
         },
         false, "a sparse mask holds fewer entries than the patch's 3721 cells"},
        {"a depth mask short of the patch",
         [](std::vector<Field>& p, std::vector<Field>&) {
             Put(p, Field::Array("relevant_sparse_depth_mask", kUInt8, std::vector<uint8_t>(16, 1)));
         },
         false, "a sparse mask holds fewer entries than the patch's 3721 cells"},
        {"database without its matrix", [](std::vector<Field>&, std::vector<Field>& d) { Remove(d, "pca_matrix"); },
         true, "the database has no \"pca_matrix\""},
        {"descriptor length 79",
         [](std::vector<Field>&, std::vector<Field>& d) {
             // A one-row matrix whose 79 columns set the descriptor length.
             Put(d, Field::Matrix("pca_matrix", kFloat32, 1, 79, std::vector<float>(79)));
         },
         true, "the descriptor length is 79, not 80"},
        {"descriptors short of their entries",
         [](std::vector<Field>&, std::vector<Field>& d) {
             // Ten descriptors of 80 would need 800 bytes; these 400 bytes are not enough.
             Put(d, Field::Raw("desc", kUInt8, {40, 10}, std::string(400, 'a')));
         },
         true, "\"desc\" holds 400 bytes for 10 descriptors of 80"},
        {"joints not 57 per frame", SetDatabaseArray("gt_wp", kInt16, std::vector<int16_t>(56)), true,
         "\"gt_wp\" holds 56 values, not 57 per frame"},
        {"pixels short", SetDatabaseArray("projp", kInt16, std::vector<int16_t>(29)), true,
         "\"projp\" holds 29 values, not 30"},
        {"frames of entries short", SetDatabaseArray("gt_idx", kInt32, std::vector<int32_t>(9, 1)), true,
         "\"gt_idx\" holds 9 values, not 10"},
        {"displacements short", SetDatabaseArray("displace_dist", kUInt8, std::vector<uint8_t>(94)), true,
         "\"displace_dist\" holds 94 values, not 95"},
        {"files of frames short", SetDatabaseArray("nfile_idx", kUInt8, std::vector<uint8_t>(3, 1)), true,
         "\"nfile_idx\" holds 3 values, not 4"},
        {"frame 0", SetDatabaseArray("gt_idx", kInt32, std::vector<int32_t>(10, 0)), true,
         "\"gt_idx\" names frame 0 of 4"},
        {"frame 5 of 4", SetDatabaseArray("gt_idx", kInt32, std::vector<int32_t>{1, 2, 3, 4, 5, 1, 1, 1, 1, 1}), true,
         "\"gt_idx\" names frame 5 of 4"},
        {"file 0", SetDatabaseArray("nfile_idx", kUInt8, std::vector<uint8_t>{1, 2, 0, 1}), true,
         "\"nfile_idx\" names file 0 of 2"},
        {"file 3 of 2", SetDatabaseArray("nfile_idx", kUInt8, std::vector<uint8_t>{1, 2, 3, 1}), true,
         "\"nfile_idx\" names file 3 of 2"},
        {"no learning skip without a database", SetInt("skip_edge_points_on_learning", 0), false,
         "\"skip_edge_points_on_learning\" is 0, not 1 or more"},
        {"negative learning skip without a database", SetInt("skip_edge_points_on_learning", -3), false,
         "\"skip_edge_points_on_learning\" is -3, not 1 or more"},
        {"learning skip missing without a database",
         [](std::vector<Field>& p, std::vector<Field>&) { Remove(p, "skip_edge_points_on_learning"); }, false,
         "\"skip_edge_points_on_learning\" is 0"},
        {"a database of no entries",
         [](std::vector<Field>&, std::vector<Field>& d) {
             // Zero descriptors and no bytes.
             Put(d, Field::Raw("desc", kUInt8, {80, 0}, ""));
         },
         true, "the database has no entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Initialize(c.edit, c.useDatabase);
        EXPECT_FALSE(o.ok);
        // A substring match, so the reason may sit inside a longer message.
        EXPECT_NE(o.error.find(c.reason), std::string::npos) << o.error;
    }
}

// What only a database needs is not asked of a parameter file alone, and the
// edge cases of the rules pass.
TEST(LBSEngineChecks, ValuesAtTheirLimitsAreKept) {
    struct Case {
        const char* name;
        Edit edit;
        bool useDatabase;
    };
    // The limits that pass: ANN_K 1 and a learning skip of 1. A skip of 0 is refused only without
    // a database. Only 0 is refused as a divisor, so negatives pass. Slot 18 is the highest slot,
    // and a negative slot means no parent. Bin 36 passes, and tables longer than the patch pass.
    const Case cases[] = {
        {"unchanged, without a database", [](std::vector<Field>&, std::vector<Field>&) {}, false},
        {"unchanged, with a database", [](std::vector<Field>&, std::vector<Field>&) {}, true},
        {"a training file without pca_vecN or descriptors",
         [](std::vector<Field>& p, std::vector<Field>& d) {
             Remove(p, "pca_vecN");
             // With no fields, the database file is empty; a start without a database does not
             // read it.
             d.clear();
         },
         false},
        {"ANN_K 1", SetInt("ANN_K", 1), false},
        {"learning skip 1 without a database", SetInt("skip_edge_points_on_learning", 1), false},
        {"no learning skip with a database", SetInt("skip_edge_points_on_learning", 0), true},
        {"negative divisors", SetInt("tracking_max_dist_c", -5), false},
        {"parent slot 18 and none", SetSlots("parent_bone_length_c", 18, 18), false},
        {"no parent (negative)", SetSlots("parent_location_weight_c", 3, -7), false},
        {"bin 36",
         [](std::vector<Field>& p, std::vector<Field>&) {
             // A full-length bin table of zeros whose first two bins are 36.
             std::vector<uint8_t> bins(4 * kQvgaPatchCells, 0);
             bins[0] = bins[1] = 36;
             Put(p, Field::Array("binC", kUInt8, bins));
         },
         false},
        {"tables longer than the patch",
         [](std::vector<Field>& p, std::vector<Field>&) {
             // Five entries more than the patch's cells.
             Put(p, Field::Array("relevant_sparse_depth_mask", kUInt8, std::vector<uint8_t>(kQvgaPatchCells + 5, 1)));
         },
         false},
    };
    for (const Case& c : cases) {
        const Outcome o = Initialize(c.edit, c.useDatabase);
        // There is no SCOPED_TRACE here, so the case name is put into the message.
        EXPECT_TRUE(o.ok) << c.name << ": " << o.error;
    }
}

}  // namespace
