// A load into an engine that loaded before: whatever the new files leave out
// or fail on, the engine ends as a new engine loaded with the same files.

#include <gtest/gtest.h>

#include <functional>

#include "LbdFiles.h"

namespace {

using lbs_test::LbdFiles;
using vela_lbd::Field;
using namespace vela_lbd;

// Every member a load sets, derives or leaves to the stream binding.
void ExpectSameLoad(const LBSEngine& reloaded, const LBSEngine& fresh) {
    // The short aliases keep each comparison on one line; `a` is always the reloaded engine and
    // `b` the fresh one.
    const LBSEngine& a = reloaded;
    const LBSEngine& b = fresh;
    EXPECT_EQ(a.use_database, b.use_database);
    EXPECT_EQ(a.parent_location_weight_c, b.parent_location_weight_c);
    EXPECT_EQ(a.parent_bone_length_c, b.parent_bone_length_c);
    EXPECT_EQ(a.parent_location_max_dist_c, b.parent_location_max_dist_c);
    EXPECT_EQ(a.parent_location_max_dist_inv, b.parent_location_max_dist_inv);
    EXPECT_EQ(a.parent_location_min_weight_c, b.parent_location_min_weight_c);
    EXPECT_EQ(a.bone_length_max_error_c, b.bone_length_max_error_c);
    EXPECT_EQ(a.bone_length_min_weight_c, b.bone_length_min_weight_c);
    EXPECT_EQ(a.bone_length_to_parent_c, b.bone_length_to_parent_c);
    EXPECT_EQ(a.tracking_max_dist_c, b.tracking_max_dist_c);
    EXPECT_EQ(a.tracking_min_weight_c, b.tracking_min_weight_c);
    EXPECT_EQ(a.flann_checks, b.flann_checks);
    EXPECT_EQ(a.ANN_K, b.ANN_K);
    EXPECT_EQ(a.skip_edge_points_on_learning, b.skip_edge_points_on_learning);
    EXPECT_EQ(a.gt_relevant_displace_dist_c, b.gt_relevant_displace_dist_c);
    EXPECT_EQ(a.mwc_w, b.mwc_w);
    EXPECT_EQ(a.mwc_z, b.mwc_z);
    EXPECT_EQ(a.desc, b.desc);
    EXPECT_EQ(a.entry_count, b.entry_count);
    EXPECT_EQ(a.descriptor_length, b.descriptor_length);
    EXPECT_EQ(a.pca_matrix_columns, b.pca_matrix_columns);
    EXPECT_EQ(a.flann_branching, b.flann_branching);
    EXPECT_EQ(a.flann_cb_index, b.flann_cb_index);
    EXPECT_EQ(a.default_target_depth, b.default_target_depth);
    EXPECT_EQ(a.target_depth, b.target_depth);
    EXPECT_EQ(a.default_user_height, b.default_user_height);
    EXPECT_EQ(a.relevant_sparse_edge_mask, b.relevant_sparse_edge_mask);
    EXPECT_EQ(a.relevant_sparse_depth_mask, b.relevant_sparse_depth_mask);
    EXPECT_EQ(a.binC, b.binC);
    EXPECT_EQ(a.far_value, b.far_value);
    EXPECT_EQ(a.no_edge_dir, b.no_edge_dir);
    EXPECT_EQ(a.edge_dir_bin_size_factor, b.edge_dir_bin_size_factor);
    EXPECT_EQ(a.edge_count_bin_size_factor, b.edge_count_bin_size_factor);
    EXPECT_EQ(a.bin_feature_weight, b.bin_feature_weight);
    EXPECT_EQ(a.sparse_ring1_edge_processing, b.sparse_ring1_edge_processing);
    EXPECT_EQ(a.sparse_ring2_edge_processing, b.sparse_ring2_edge_processing);
    EXPECT_EQ(a.sparse_ring3_edge_processing, b.sparse_ring3_edge_processing);
    EXPECT_EQ(a.edge_count_bin_size, b.edge_count_bin_size);
    EXPECT_EQ(a.edge_dir_bin_size, b.edge_dir_bin_size);
    EXPECT_EQ(a.depth_mean_LUT_storage, b.depth_mean_LUT_storage);
    // Both engines must agree on whether the table pointer is set. When it is set, it must point
    // 1000 entries into the reloaded engine's own `depth_mean_LUT_storage`, so a reload that
    // rebuilds the storage must also set the pointer again.
    EXPECT_EQ(a.depth_mean_LUT == nullptr, b.depth_mean_LUT == nullptr);
    if (a.depth_mean_LUT != nullptr) {
        EXPECT_EQ(a.depth_mean_LUT, a.depth_mean_LUT_storage.data() + 1000);
    }
    EXPECT_EQ(a.nfile_idx, b.nfile_idx);
    EXPECT_EQ(a.projp, b.projp);
    EXPECT_EQ(a.projectionFactor, b.projectionFactor);
    EXPECT_EQ(a.gt_idx, b.gt_idx);
    EXPECT_EQ(a.gt_wp, b.gt_wp);
    EXPECT_EQ(a.gt_occluded_joints, b.gt_occluded_joints);
    EXPECT_EQ(a.displace_dist, b.displace_dist);
    EXPECT_EQ(a.ms_max_dist_to_other_modes_iter, b.ms_max_dist_to_other_modes_iter);
    EXPECT_EQ(a.ms_max_dist_to_other_modes_start, b.ms_max_dist_to_other_modes_start);
    EXPECT_EQ(a.mean_shift_start_points_c, b.mean_shift_start_points_c);
    EXPECT_EQ(a.push_radius_mm, b.push_radius_mm);
    EXPECT_EQ(a.patch_radius_mm, b.patch_radius_mm);
    EXPECT_EQ(a.database_path, b.database_path);
    EXPECT_EQ(a.parameter_path, b.parameter_path);
    // Comparing `LastError()` means a refused or successful load must leave the same message as on
    // a fresh engine, so an earlier load's error must not survive.
    EXPECT_EQ(a.LastError(), b.LastError());
    EXPECT_EQ(a.IndexPath(), b.IndexPath());
    EXPECT_EQ(a.SearchChecks(), b.SearchChecks());
    // The random table is compared byte by byte over all `kRandomTableSize` entries, so a reload
    // must refill it the same way a first load does.
    EXPECT_EQ(std::vector<uint8_t>(a.rand_array_for_dz, a.rand_array_for_dz + LBSEngine::kRandomTableSize),
              std::vector<uint8_t>(b.rand_array_for_dz, b.rand_array_for_dz + LBSEngine::kRandomTableSize));
}

// Only what the checks ask for: every optional field left out.
std::vector<Field> BareParameters() {
    // Starts from `MinimalParameters()` and removes each optional name. `Remove` reporting false
    // fails the test with the name attached, so the list can only name fields the minimal set
    // contains.
    std::vector<Field> p = MinimalParameters();
    for (const char* optional :
         {"flann_checks", "flann_branching", "flann_iteration", "flann_cb_index", "parent_location_min_weight_c",
          "bone_length_min_weight_c", "tracking_min_weight_c", "gt_relevant_displace_dist_c",
          "mean_shift_start_points_c", "bin_feature_weight", "sparse_ring1_edge_processing",
          "sparse_ring2_edge_processing", "sparse_ring3_edge_processing", "edge_dir_bin_size_factor",
          "edge_count_bin_size_factor", "no_edge_dir", "default_user_height", "default_target_depth", "far_value",
          "ms_max_dist_to_other_modes_iter", "ms_max_dist_to_other_modes_start"})
        EXPECT_TRUE(Remove(p, optional)) << optional;
    return p;
}

// One load to run: the parameter fields, the database fields, and which entry point to call.
struct Load {
    std::vector<Field> parameters;
    std::vector<Field> database;  // none when empty
    bool index = false;           // Initialize (the index too) rather than LoadFiles
};

class Loader {
public:
    // Loads into the engine as the driver would; the outcome.
    bool Into(LBSEngine& e, const Load& load) {
        // Writes the parameter fields and returns the base path that the engine appends its
        // resolution suffix to.
        const std::string base = m_files.ParameterBase(load.parameters);
        const bool withDatabase = !load.database.empty();
        // The database file is written even when its field list is empty, but its path is only
        // passed when there are entries; otherwise the engine gets null and `use_database` false.
        const std::string db = m_files.Write("db.lbd", load.database);
        const char* dbPath = withDatabase ? db.c_str() : nullptr;
        ::testing::internal::CaptureStderr();
        const bool ok = load.index ? e.Initialize(base.c_str(), dbPath, withDatabase)
                                   : e.LoadFiles(base.c_str(), dbPath, withDatabase);
        ::testing::internal::GetCapturedStderr();
        // Callers may ignore this outcome for the earlier loads of a case but compare it for the
        // last one.
        return ok;
    }

private:
    // The test uses one `Loader` for both engines of a case, so both read files written by the
    // same `LbdFiles` object.
    LbdFiles m_files;
};

TEST(LBSEngineReload, ALoadKeepsNothingOfAnEarlierOne) {
    // `full` differs from the minimal set only by `pca_vecN`, set to 80.
    std::vector<Field> full = MinimalParameters();
    Put(full, Field::Scalar<float>("pca_vecN", kFloat32, 80.0f));
    const std::vector<Field> database = RandomDatabase(12, 4, 2, 0.0017f, 3);
    std::vector<Field> broken = MinimalParameters();
    // `broken` differs from the minimal set by `ANN_K` at 9, which the case names call a refused
    // load. The test itself only requires the reloaded and fresh engines to give the same outcome.
    Put(broken, Field::Scalar<int32_t>("ANN_K", kInt32, 9));

    struct Case {
        const char* name;
        std::vector<Load> earlier;
        Load last;
    };
    // Each case runs its earlier loads on one engine, ignoring their outcomes, then runs `last` on
    // both that engine and a new one. For example, in the third case `full` with a database is
    // followed by `broken`, and the bare file must then match a fresh bare load.
    const Case cases[] = {
        {"a full file with a database, then a bare file", {{full, database}}, {BareParameters(), {}}},
        {"a bare file, then a full one with a database", {{BareParameters(), {}}}, {full, database}},
        {"a load refused halfway, then a bare file", {{full, database}, {broken, database}}, {BareParameters(), {}}},
        {"a start with its index, then a load without a database", {{full, database, true}}, {BareParameters(), {}}},
        {"a start with its index, then one of another database",
         {{full, database, true}},
         {full, RandomDatabase(9, 3, 1, 0.002f, 8), true}},
        {"a refused load last", {{full, database}}, {broken, database}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new `Loader` per case keeps each case's written files apart from the others.
        Loader loader;
        auto reloaded = LBSEngine::Create(nullptr, QVGA);
        for (const Load& load : c.earlier) loader.Into(*reloaded, load);
        auto fresh = LBSEngine::Create(nullptr, QVGA);
        // The fresh engine loads first, so the reloaded engine's last load reads files written
        // after all its earlier ones.
        const bool expected = loader.Into(*fresh, c.last);
        EXPECT_EQ(loader.Into(*reloaded, c.last), expected);
        ExpectSameLoad(*reloaded, *fresh);

        // The index searched is the last database's, or there is none.
        uint8_t query[80] = {};
        // The query is a copy of descriptor row 2, taking 80 bytes per row. With no descriptors it
        // stays all zero.
        if (!fresh->desc.empty()) std::copy_n(fresh->desc.data() + 80 * 2, 80, query);
        // Starting every slot at -1 means slots a search does not write still compare equal.
        int freshIndices[5] = {-1, -1, -1, -1, -1}, reloadedIndices[5] = {-1, -1, -1, -1, -1};
        float distances[5];
        const bool searched = fresh->SearchNeighbours(query, 5, 64, freshIndices, distances);
        // Both engines must agree on whether a search runs, so an index left over from an earlier
        // load shows up as a mismatch when the fresh engine has none.
        EXPECT_EQ(reloaded->SearchNeighbours(query, 5, 64, reloadedIndices, distances), searched);
        if (searched) {
            // The query is row 2 copied exactly, so entry 2 of the last database must come back as
            // nearest, not an entry from an earlier database.
            EXPECT_EQ(reloadedIndices[0], 2);
            EXPECT_EQ(std::vector<int>(reloadedIndices, reloadedIndices + 5),
                      std::vector<int>(freshIndices, freshIndices + 5));
        }
    }
}

}  // namespace
