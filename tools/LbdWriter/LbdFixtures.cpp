/*
 * Builds in-memory field lists for small estimator files: a parameter set of fixed values, and a
 * database whose contents come from a seeded generator so that a seed always gives the same bytes.
 * Callers edit a list with Put and Remove, which work only on top-level fields, and then turn it
 * into bytes with the writer. The order of the fields in a returned list is the order they take in
 * the file.
 */
#include "LbdWriter/LbdFixtures.h"

#include <random>

namespace vela_lbd {

std::vector<Field> MinimalParameters(int cells) {
    // Joint slots: 0 is the root, every other slot hangs from the one before.
    std::vector<int32_t> parents(19), weights(19), lengths(19);
    // Each slot j points at j - 1, so slot 0 gets -1. Lengths run 100, 110, .. 280 for slot 18.
    for (int j = 0; j < 19; ++j) {
        parents[j] = j - 1;
        weights[j] = j == 0 ? -1 : j - 1;
        lengths[j] = 100 + 10 * j;
    }
    std::vector<int16_t> lut(2001);
    // Integer division truncates toward zero, so index 0 gives -250, 1000 gives 0, 2000 gives 250,
    // and 997 gives 0.
    for (int i = 0; i < 2001; ++i) lut[i] = static_cast<int16_t>((i - 1000) / 4);
    // binC is sized for four bins per cell, in the binC[4 x cell + k] order. The depth mask is all
    // ones.
    std::vector<uint8_t> binC(4 * static_cast<size_t>(cells)), edgeMask(cells), depthMask(cells, 1);
    for (int c = 0; c < cells; ++c) {
        // Bins are (c + 12k) mod 37, in 0 .. 36. Cell 0 gets 0, 12, 24, 36; cell 1 gets 1, 13, 25,
        // 0.
        for (int k = 0; k < 4; ++k) binC[4 * c + k] = static_cast<uint8_t>((c + 12 * k) % 37);
        // The edge mask alternates 0, 1 from cell 0.
        edgeMask[c] = static_cast<uint8_t>(c % 2);
    }
    return {
        Field::Scalar<int32_t>("ANN_K", kInt32, 5),
        Field::Scalar<int32_t>("flann_checks", kInt32, 32),
        Field::Scalar<int32_t>("flann_branching", kInt32, 16),
        Field::Scalar<int32_t>("flann_iteration", kInt32, 11),
        Field::Scalar<float>("flann_cb_index", kFloat32, 0.2f),
        Field::Array("parent_location_weight_c", kInt32, weights),
        Field::Array("parent_bone_length_c", kInt32, parents),
        Field::Array("bone_length_to_parent_c", kInt32, lengths),
        Field::Scalar<int32_t>("parent_location_max_dist_c", kInt32, 300),
        Field::Scalar<int32_t>("parent_location_min_weight_c", kInt32, 20),
        Field::Scalar<int32_t>("bone_length_max_error_c", kInt32, 80),
        Field::Scalar<int32_t>("bone_length_min_weight_c", kInt32, 30),
        Field::Scalar<int32_t>("tracking_max_dist_c", kInt32, 200),
        Field::Scalar<int32_t>("tracking_min_weight_c", kInt32, 40),
        Field::Scalar<uint8_t>("gt_relevant_displace_dist_c", kUInt8, 12),
        Field::Scalar<int32_t>("mean_shift_start_points_c", kInt32, 8),
        Field::Scalar<int16_t>("bin_feature_weight", kInt16, 3),
        Field::Scalar<int32_t>("skip_edge_points_on_learning", kInt32, 2),
        Field::Scalar<int16_t>("sparse_ring1_edge_processing", kInt16, 1),
        Field::Scalar<int16_t>("sparse_ring2_edge_processing", kInt16, 2),
        Field::Scalar<int16_t>("sparse_ring3_edge_processing", kInt16, 3),
        Field::Scalar<int16_t>("edge_dir_bin_size_factor", kInt16, 1500),
        Field::Scalar<int16_t>("edge_count_bin_size_factor", kInt16, 250),
        Field::Scalar<uint8_t>("no_edge_dir", kUInt8, 255),
        Field::Scalar<float>("default_user_height", kFloat32, 1750.0f),
        Field::Scalar<uint16_t>("default_target_depth", kUInt16, 2000),
        Field::Scalar<float>("far_value", kFloat32, 1200.0f),
        Field::Array("binC", kUInt8, binC),
        Field::Array("relevant_sparse_edge_mask", kUInt8, edgeMask),
        Field::Array("relevant_sparse_depth_mask", kUInt8, depthMask),
        Field::Array("depth_mean_LUT", kInt16, lut),
        Field::Scalar<float>("ms_max_dist_to_other_modes_iter", kFloat32, 2.5f),
        Field::Scalar<float>("ms_max_dist_to_other_modes_start", kFloat32, 4.0f),
    };
}

std::vector<Field> RandomDatabase(int entries, int frames, int files, float projectionFactor, uint32_t seed) {
    std::mt19937 random(seed);
    // There are 80 descriptor bytes per entry, and displace has (entries + 1) / 2 x 19 bytes: 5
    // entries give 3 x 19 = 57.
    std::vector<uint8_t> desc(80 * static_cast<size_t>(entries)), displace((entries + 1) / 2 * 19);
    // Values are drawn in a fixed order from the seeded generator. Reordering or adding a draw
    // changes every value drawn after it.
    for (uint8_t& b : desc) b = static_cast<uint8_t>(random() & 0xFF);
    for (uint8_t& b : displace) b = static_cast<uint8_t>(random() & 0xFF);
    std::vector<int16_t> projp(3 * static_cast<size_t>(entries)), gtWp(57 * static_cast<size_t>(frames));
    std::vector<int32_t> gtIdx(entries);
    for (int e = 0; e < entries; ++e) {
        // projp holds three values per entry: 0 .. 319, 0 .. 239 and 100 .. 299.
        projp[3 * e] = static_cast<int16_t>(random() % 320);
        projp[3 * e + 1] = static_cast<int16_t>(random() % 240);
        projp[3 * e + 2] = static_cast<int16_t>(100 + random() % 200);
        // Frame numbers in gt_idx are one-based, 1 .. frames.
        gtIdx[e] = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(frames));
    }
    // Each frame gets 57 values in -1000 .. 999.
    for (int16_t& v : gtWp) v = static_cast<int16_t>(static_cast<int>(random() % 2000) - 1000);
    std::vector<uint8_t> fileOfFrame(frames);
    // Frames cycle through files 1 .. files: with 2 files, the frames get 1, 2, 1, 2.
    for (int f = 0; f < frames; ++f) fileOfFrame[f] = static_cast<uint8_t>(1 + f % files);
    return {
        Field::Matrix("desc", kUInt8, 80, entries, desc),
        Field::Matrix("pca_matrix", kFloat32, 1, 80, std::vector<float>(80, 0.5f)),
        Field::Array("projp", kInt16, projp),
        Field::Array("gt_idx", kInt32, gtIdx),
        Field::Array("gt_wp", kInt16, gtWp),
        Field::Array("nfile_idx", kUInt8, fileOfFrame),
        Field::Array("projectionFactor", kFloat32, std::vector<float>(files, projectionFactor)),
        Field::Array("displace_dist", kUInt8, displace),
        Field::Array("gt_occluded_joints", kUInt8, std::vector<uint8_t>(frames, 0)),
    };
}

// A match is replaced in place so the field keeps its position in the file; otherwise the field
// goes at the end. Group members are not searched.
void Put(std::vector<Field>& fields, Field field) {
    for (Field& f : fields)
        if (f.name == field.name) {
            f = std::move(field);
            return;
        }
    fields.push_back(std::move(field));
}

// Only the first field of that name is erased; later duplicates stay.
bool Remove(std::vector<Field>& fields, const std::string& name) {
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (it->name == name) {
            fields.erase(it);
            return true;
        }
    return false;
}

}  // namespace vela_lbd
