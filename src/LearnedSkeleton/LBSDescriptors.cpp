// Depth descriptors of the sample points: 36 edge and 36 depth features over
// the patch cells' bins, and where the point lies on the user; and the
// nearest database entries of each descriptor.

#include <algorithm>
#include <cmath>

#include "LearnedSkeleton/LBS.h"

// Turns each sample point of a frame into a descriptor and looks up its nearest database entries.
// depth_descriptor_process_frame indexes the frame's edge records by column once.
// calc_depth_descriptor then fills 36 edge features and 36 depth features from the bins that binC
// gives each cell of the patch around the point, followed by the point's distance, angle, depth
// difference and column relative to the user's statistics. calc_descriptors runs this for every
// sample and keeps bytes when a database is used, floats otherwise; search_descriptors queries the
// engine with the bytes. In this table, 1 makes a bin's edge feature a count and 0 makes it a mean
// direction.
const uint8_t LBS::alternating_bin_type_pos[LBSEngine::kFeatureBins] = {
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,  //
    0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,  //
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};

namespace {

// Marks a bin with no reference direction yet; the first edge that reaches such a bin becomes its
// reference. Computed means lie in 0 to 239, so they never equal it.
constexpr int16_t kNoDirection = 255;

// The patch around (x, y) clipped to the image.
struct Patch {
    int x0, x1, y0, y1;
};

}  // namespace

// Copies the user's statistics into the fields the descriptor reads; it runs once per frame, so
// every sample of the frame sees the same values.
void LBS::prepare_global_data_for_descriptor() {
    desc_mean_x = mean_pushed_x;
    desc_mean_y = mean_pushed_y;
    desc_mean_depth = mean_pushed_depth;
    desc_lower_max_x = lower_max_x;
    desc_lower_min_x = lower_min_x;
    desc_upper_max_x = upper_max_x;
    desc_upper_min_x = upper_min_x;
}

void LBS::depth_descriptor_process_frame() {
    prepare_global_data_for_descriptor();
    // The records are sorted by column, then row: each column's records are
    // one run.
    int r = 0;
    for (int c = 0; c < image_width; ++c) {
        // Columns without records keep -1 and their column_last_y is left as it was, so readers
        // must check column_first_record first.
        column_first_record[c] = -1;
        if (r < edge_count && edge_x[r] == c) {
            column_first_record[c] = static_cast<int16_t>(r);
            while (r < edge_count && edge_x[r] == c) ++r;
            // r now points past the run, so r - 1 is the column's last record.
            column_last_y[c] = edge_y[r - 1];
        }
    }
    if (edge_count > 0) {
        first_edge_x = edge_x[0];
        last_edge_x = edge_x[edge_count - 1];
    } else {
        // With no records the range 0 to -1 is empty, so AccumulateEdges visits no column.
        first_edge_x = 0;
        last_edge_x = -1;
    }
}

namespace {

// The edge part of a descriptor: every record in the patch whose cell counts
// for edges adds to the counts of its cell's four bins and, with
// wrap-around about the bin's reference direction, to the direction sums of
// its first and last bin.
void AccumulateEdges(const LBS& lbs, const LBSEngine& e, int x, int y, const Patch& p, int32_t* counts,
                     int32_t* sums, int16_t* refs) {
    const int R = lbs.patch_radius, side = e.patch_side;
    const int c0 = std::max<int>(p.x0, lbs.first_edge_x), c1 = std::min<int>(p.x1, lbs.last_edge_x);
    for (int c = c0; c <= c1; ++c) {
        int r = lbs.column_first_record[c];
        // A column whose last row lies above the patch has nothing in it.
        if (r < 0 || lbs.column_last_y[c] < p.y0) continue;
        // Cells are numbered column by column: with R 15 and side 31, the centre pixel is cell 15
        // + 15 * 31 = 480.
        const int column = (c - x + R) * side;
        for (; r < lbs.edge_count && lbs.edge_x[r] == c; ++r) {
            const int ey = lbs.edge_y[r];
            if (ey < p.y0) continue;
            // Rows rise within a run, so the first row below the patch ends the column.
            if (ey > p.y1) break;
            const int cell = (ey - y + R) + column;
            if (e.relevant_sparse_edge_mask[cell] == 0) continue;
            const uint8_t* b = &e.binC[4 * static_cast<size_t>(cell)];
            // All four bins count the edge, but only the first and last also take its direction.
            for (int k = 0; k < 4; ++k) ++counts[b[k]];
            const int dir = lbs.edge_dir[r];
            for (int k : {0, 3}) {
                const int bin = b[k];
                if (refs[bin] == kNoDirection) {
                    refs[bin] = static_cast<int16_t>(dir);
                    sums[bin] += dir;
                } else {
                    // Directions wrap at 240: with reference 230, a direction of 5 gives d = -225
                    // and adds 245, so the two average to 237 instead of 117.
                    const int d = dir - refs[bin];
                    sums[bin] += d < -120 ? dir + 240 : (d > 120 ? dir - 240 : dir);
                }
            }
        }
    }
}

Patch PatchAt(const LBS& lbs, int x, int y) {
    const int R = lbs.patch_radius;
    return Patch{std::max(x - R, 0), std::min(x + R, lbs.image_width - 1), std::max(y - R, 0),
                 std::min(y + R, lbs.image_height - 1)};
}

}  // namespace

void LBS::calc_ref_edge_dir(int x, int y) {
    // First of two passes over the edges: it finds each bin's mean direction, about which the
    // second pass wraps.
    std::fill(std::begin(bin_edge_count), std::end(bin_edge_count), 0);
    std::fill(std::begin(bin_dir_sum), std::end(bin_dir_sum), 0);
    std::fill(std::begin(bin_ref_dir), std::end(bin_ref_dir), kNoDirection);
    AccumulateEdges(*this, *engine, x, y, PatchAt(*this, x, y), bin_edge_count, bin_dir_sum, bin_ref_dir);
    // Adding 240 before the modulo brings a negative mean into range: a mean of -5 becomes 235.
    for (int b = 0; b < kBins; ++b)
        bin_ref_dir[b] =
            bin_edge_count[b] > 0 ? static_cast<int16_t>((bin_dir_sum[b] / bin_edge_count[b] + 240) % 240) : kNoDirection;
}

void LBS::calc_depth_descriptor(int16_t* out, int x, int y, int16_t depth) {
    const LBSEngine& e = *engine;
    // With a database the references start empty, so the first edge of each bin sets it; otherwise
    // they come from the first pass.
    if (e.use_database)
        std::fill(std::begin(bin_ref_dir), std::end(bin_ref_dir), kNoDirection);
    else
        calc_ref_edge_dir(x, y);
    std::fill(std::begin(bin_depth_sum), std::end(bin_depth_sum), 0);
    std::fill(std::begin(bin_depth_count), std::end(bin_depth_count), 0);
    // calc_ref_edge_dir leaves its counts and sums in these arrays, so they are zeroed again after
    // it.
    std::fill(std::begin(bin_edge_count), std::end(bin_edge_count), 0);
    std::fill(std::begin(bin_dir_sum), std::end(bin_dir_sum), 0);
    const Patch p = PatchAt(*this, x, y);
    const int R = patch_radius, side = e.patch_side;
    const uint8_t* mask = e.relevant_sparse_depth_mask.data();

    // Depth part: the cells the sparse mask selects, by its own steps.
    for (int xi = p.x0; xi <= p.x1; ++xi) {
        const int column = (xi - x + R) * side;
        const int16_t* pushed = &pushed_depth[static_cast<size_t>(xi) * image_height];
        int yi = p.y0;
        const int first = mask[(yi - y + R) + column];
        // A first mask value above 128 is a jump, not a step: 131 starts the column 3 rows lower.
        if (first > 128) yi += first - 128;
        while (yi <= p.y1) {
            const int cell = (yi - y + R) + column;
            const int16_t v = pushed[yi];
            if (v != 0) {
                const int16_t diff = static_cast<int16_t>(v - depth);
                const uint8_t* b = &e.binC[4 * static_cast<size_t>(cell)];
                // Depth feeds only the first and last bin of the cell, as directions do; zero
                // depth counts for nothing.
                bin_depth_sum[b[0]] += diff;
                ++bin_depth_count[b[0]];
                bin_depth_sum[b[3]] += diff;
                ++bin_depth_count[b[3]];
            }
            // Each mask entry is the step to the next row read; CheckLoadedValues rejects steps of
            // 0, which would never end this loop.
            yi += mask[cell];
        }
    }
    AccumulateEdges(*this, e, x, y, p, bin_edge_count, bin_dir_sum, bin_ref_dir);

    for (int b = 0; b < LBSEngine::kFeatureBins; ++b) {
        if (bin_depth_count[b] == 0) {
            bin_depth_feature[b] = e.far_value;
        } else {
            // The mean difference is clamped to -1000..1000 and used directly as a signed index
            // into depth_mean_LUT.
            const int m = std::min(std::max(bin_depth_sum[b] / bin_depth_count[b], -1000), 1000);
            bin_depth_feature[b] = e.depth_mean_LUT[m];
        }
        if (alternating_bin_type_pos[b] == 1) {
            bin_edge_feature[b] = static_cast<int16_t>(static_cast<int>(bin_edge_count[b] * edge_count_factor));
        } else if (bin_edge_count[b] == 0) {
            bin_edge_feature[b] = e.no_edge_dir;
        } else {
            // The mean divides by every count of the bin, b1 and b2 cells included.
            const int mean = (bin_dir_sum[b] / bin_edge_count[b] + 240) % 240;
            bin_edge_feature[b] = static_cast<int16_t>(static_cast<int>(static_cast<float>(mean) * edge_dir_factor));
        }
    }
    // Scales six bins, first to first + 10 in steps of 2; at 0, 13 and 24 these are exactly the
    // count bins of each row of alternating_bin_type_pos.
    const auto weigh = [this](int first, int16_t w) {
        for (int b = first; b < first + 12; b += 2) bin_edge_feature[b] = static_cast<int16_t>(bin_edge_feature[b] * w);
    };
    weigh(0, static_cast<int16_t>(2 * e.sparse_ring1_edge_processing));
    weigh(13, e.sparse_ring2_edge_processing);
    weigh(24, e.sparse_ring3_edge_processing);
    for (int k = 0; k < LBSEngine::kFeatureBins; ++k) {
        // The product is cut to 16 bits, then shifted by 7: with bin_feature_weight 128 a feature
        // of 50 stays 50.
        out[k] = static_cast<int16_t>(static_cast<int16_t>(e.bin_feature_weight * bin_edge_feature[k]) >> 7);
        out[36 + k] = static_cast<int16_t>(static_cast<int16_t>(e.bin_feature_weight * bin_depth_feature[k]) >> 7);
    }

    // Where the point lies on the user.
    const int dx = desc_mean_x - x, dy = desc_mean_y - y, dz = desc_mean_depth - depth;
    // Distance in pixels times 2 * scale, rounded: with scale 2, dx 30 and dy 40 it is 4 * 50 =
    // 200; the result is capped at 255.
    const double distance = std::floor(2.0 * e.scale * std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy) + 0.5);
    out[72] = static_cast<int16_t>(std::min(distance, 255.0));
    // The angle in radians is scaled and shifted by 120, so a mean to the right of the point on
    // its row (dy 0, dx > 0) reads 120.
    out[73] = static_cast<int16_t>(std::floor(std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * 38.19718933105469 + 120.0));
    // dz is clamped to -500..250 and mapped to 0..250: dz 100 gives 600 / 3 = 200.
    out[74] = static_cast<int16_t>((std::min(std::max(dz, -500), 250) + 500) / 3);
    out[75] = static_cast<int16_t>((out[72] + out[73] + out[74]) / 3);
    const bool lower = y > pushed_split_row;
    const int64_t lo = lower ? desc_lower_min_x : desc_upper_min_x, hi = lower ? desc_lower_max_x : desc_upper_max_x;
    // Column within the x range of the user's upper or lower part, chosen by pushed_split_row: lo
    // 40, hi 90 and x 65 give 125; an empty range gives 0.
    out[76] = static_cast<int16_t>(hi != lo ? ((x - lo) * 250) / (hi - lo) : 0);
    out[77] = out[78] = out[79] = 0;
}

void LBS::calc_descriptors() {
    depth_descriptor_process_frame();
    edge_count_factor = engine->edge_count_bin_size * mean_push_factor;
    edge_dir_factor = engine->edge_dir_bin_size;
    int16_t values[LBSEngine::kDescriptorLength];
    const int n = std::min(sample_count, kMaxSamples);
    for (int i = 0; i < n; ++i) {
        // Sample indices are column-major: with height 120, index 250 is x 2, y 10.
        const int x = sample_index[i] / image_height, y = sample_index[i] % image_height;
        calc_depth_descriptor(values, x, y, sample_depth[i]);
        const size_t row = static_cast<size_t>(i) * LBSEngine::kDescriptorLength;
        if (engine->use_database) {
            // Only the low byte of each value is kept for the database search.
            for (int k = 0; k < LBSEngine::kDescriptorLength; ++k) descriptors[row + k] = static_cast<uint8_t>(values[k] & 0xFF);
        } else {
            for (int k = 0; k < LBSEngine::kDescriptorLength; ++k) float_descriptors[row + k] = static_cast<float>(values[k]);
        }
    }
}

void LBS::search_descriptors() {
    const int k = engine->ANN_K;
    const int n = std::min(sample_count, kMaxSamples);
    // An invalid neighbour count or no samples leaves the neighbour arrays as they were.
    if (n <= 0 || k < 1 || k > LBSEngine::kMaxNeighbours) return;
    // Users run one after the other: the checks of this user are the ones in
    // the engine's shared parameters during its query.
    const size_t count = static_cast<size_t>(n) * k;
    if (!engine->SearchNeighbours(descriptors.data(), n, k, search_checks, nn_index.data(), nn_distance.data())) {
        // A failed search marks all n * k slots, k per sample, as no neighbour.
        std::fill(nn_index.begin(), nn_index.begin() + count, -1);
        return;
    }
    // Slots of neighbours not found are -1 already; a number past the
    // database is no entry either, for the votes.
    for (size_t i = 0; i < count; ++i)
        if (nn_index[i] < 0 || nn_index[i] >= engine->entry_count) nn_index[i] = -1;
}
