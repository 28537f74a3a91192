/*
 * Builds the learned-skeleton engine for one resolution, loads its parameter file and optional
 * descriptor database, checks what they hold and binds the engine to a depth stream. Create
 * accepts only QVGA and QQVGA, and the constructor derives the patch geometry from the image
 * width. Initialize runs LoadFiles, which clears every loaded field, reads the parameter file and
 * then the database, draws a random table, checks the loaded values and derives the factors that
 * depend on them; it then builds the search tree when a database is used. use_oni_file comes after
 * loading: it ties the engine to the stream and computes the target depth and the radii in
 * millimetres. Failures go through Fail and return false.
 */
#include "LearnedSkeleton/LBSEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <flann/flann.h>
#include <unistd.h>

#include "LearnedSkeleton/LBSMathUtils.h"
#include "NACommon/NACommonData.h"
#include "NACommon/NAUtilities.h"
#include "OSLayer/XnLog.h"
#include "XnAdapter/XnNodes.h"

// Any other resolution gets no engine: the caller receives null and an error is logged.
std::unique_ptr<LBSEngine> LBSEngine::Create(NACommonData* commonData, Resolution resolution) {
    if (resolution != QVGA && resolution != QQVGA) {
        xnLogError(XN_LOG_MASK_ALL, "Learned estimator: no engine at resolution %s (only QVGA and QQVGA)",
                   ToString(resolution).c_str());
        return nullptr;
    }
    return std::unique_ptr<LBSEngine>(new LBSEngine(commonData, resolution));
}

LBSEngine::LBSEngine(NACommonData* commonData, Resolution res)
    : resolution(res), edges(res), sqrt_table(kSqrtTableSize), common_data(commonData),
      flann_params(std::make_unique<FLANNParameters>(DEFAULT_FLANN_PARAMETERS)) {
    for (int32_t i = 0; i < kSqrtTableSize; ++i) sqrt_table[static_cast<size_t>(i)] = static_cast<int32_t>(BitwiseSquareRoot(static_cast<uint32_t>(i), 1u << 20));
    image_width = g_nXRes[resolution];
    image_height = g_nYRes[resolution];
    pixel_count = image_width * image_height;
    // Integer division: a 160-wide image gives scale 2, patch_radius 15, patch_side 31 and
    // patch_area 961 cells; a 320-wide one gives scale 1 and radius 30.
    scale = 320 / image_width;
    three_over_scale = 3.0f / static_cast<float>(scale);
    patch_radius = 30 / scale;
    patch_side = 2 * patch_radius + 1;
    patch_area = patch_side * patch_side;
    is_qvga = resolution == QVGA ? 1 : 0;
    confidence_threshold = 150;
    body_stat_min_count = 50;
    body_stat_ratio_low = resolution == QQVGA ? 0.13f : 0.1f;
    body_stat_ratio_high = resolution == QQVGA ? 0.195f : 0.15f;
}

LBSEngine::~LBSEngine() { end_algorithms(); }

// Frees the search index and the world-point converter; ClearLoaded frees the index again before
// each load.
void LBSEngine::end_algorithms() {
    FreeIndex();
    converter.reset();
}

std::string LBSEngine::ParameterFilePath(const std::string& base, Resolution resolution) {
    // The resolution picks the file's suffix: base "p" becomes "p1.lbd" at QVGA; any other
    // resolution keeps the base unchanged.
    switch (resolution) {
        case QVGA:
            return base + "1.lbd";
        case QQVGA:
            return base + "2.lbd";
        case QQQVGA:
            return base + "3.lbd";
        default:
            return base;
    }
}

std::string LBSEngine::IndexFilePath(const std::string& databasePath) {
    // Any other name could make the index's name the database's own ("a.idx"),
    // and the first start would rename the index over the database.
    const std::string extension = ".lbd";
    // The path must be longer than ".lbd" and end in it; otherwise the returned index path is
    // empty.
    if (databasePath.size() <= extension.size() ||
        databasePath.compare(databasePath.size() - extension.size(), extension.size(), extension) != 0)
        return std::string();
    // Replaces the last three characters, "lbd", so "db.lbd" becomes "db.idx".
    return databasePath.substr(0, databasePath.size() - 3) + "idx";
}

uint32_t LBSEngine::NextRandom() {
    // Two 16-bit multiply-with-carry generators, each keeping its carry in the high half; the
    // result puts z's low half above w's low half.
    mwc_z = 36969u * (mwc_z & 0xFFFFu) + (mwc_z >> 16);
    mwc_w = 18000u * (mwc_w & 0xFFFFu) + (mwc_w >> 16);
    return (mwc_z << 16) + (mwc_w & 0xFFFFu);
}

bool LBSEngine::Initialize(const char* parameterPath, const char* databasePath, bool useDatabase) {
    if (!LoadFiles(parameterPath, databasePath, useDatabase)) return false;
    // The tree is built only when a database's descriptors were loaded.
    return !use_database || build_tree();
}

bool LBSEngine::LoadFiles(const char* parameterPath, const char* databasePath, bool useDatabase) {
    ClearLoaded();
    use_database = useDatabase;
    // The suffix is added before the length check, so the limit holds for the full name.
    parameter_path = ParameterFilePath(parameterPath != nullptr ? parameterPath : "", resolution);
    if (parameterPath == nullptr || parameter_path.size() >= static_cast<size_t>(kPathCapacity))
        return Fail("the parameter file path is missing or longer than " + std::to_string(kPathCapacity - 1) +
                    " bytes with its suffix");
    const bool withDatabasePath = databasePath != nullptr;
    if (withDatabasePath) {
        // A database path is checked whenever one is given, even if no database is used; it is
        // then kept but not loaded.
        if (std::strlen(databasePath) < 3 || std::strlen(databasePath) >= static_cast<size_t>(kPathCapacity))
            return Fail(std::string("database path \"") + databasePath + "\" is shorter than 3 or longer than " +
                        std::to_string(kPathCapacity - 1) + " bytes");
    } else if (use_database) {
        return Fail("a database is asked for without its path");
    }

    // The parameter file goes through the same loader as the database, and before it.
    if (!LoadLBSDatabase(parameter_path.c_str())) return false;
    if (use_database && !LoadLBSDatabase(databasePath)) return false;
    if (withDatabasePath) database_path = databasePath;

    // About one entry in five is 1; the draw starts from the seeds ClearLoaded restored, so each
    // load yields the same table.
    for (int i = 0; i < kRandomTableSize; ++i) rand_array_for_dz[i] = NextRandom() % 5u == 0u ? 1 : 0;

    // calculate_visual_dataset sets descriptor_length, which CheckLoadedValues compares, so it
    // must come first; read_static_parameters divides by parent_location_max_dist_c and so runs
    // only after the check has rejected 0.
    if (withDatabasePath && use_database && !calculate_visual_dataset()) return false;
    if (!CheckLoadedValues()) return false;
    read_static_parameters(withDatabasePath ? 1 : 0);

    // The head's parent slot and bone length override whatever the files held; the size check has
    // made these slots valid.
    parent_bone_length_c[kHeadSlot] = kNeckSlot;
    bone_length_to_parent_c[kHeadSlot] = kHeadBoneLength;
    return true;
}

namespace {

template <typename T>
void Release(std::vector<T>& values) {
    // Swapping with an empty vector frees the storage, which clear would keep.
    std::vector<T>().swap(values);
}

}  // namespace

void LBSEngine::ClearLoaded() {
    // Either file may leave any field out, and a field left out must read as
    // on a new engine, not as what an earlier load put there.
    FreeIndex();
    *flann_params = DEFAULT_FLANN_PARAMETERS;
    m_indexPath.clear();
    m_indexBuilt = false;
    m_lastError.clear();
    use_database = false;
    database_path.clear();
    parameter_path.clear();

    Release(parent_location_weight_c);
    Release(parent_bone_length_c);
    parent_location_max_dist_c = 0;
    parent_location_max_dist_inv = 0;
    parent_location_min_weight_c = 0;
    bone_length_max_error_c = 0;
    bone_length_min_weight_c = 0;
    Release(bone_length_to_parent_c);
    tracking_max_dist_c = 0;
    tracking_min_weight_c = 0;
    flann_checks = 0;
    ANN_K = 0;
    skip_edge_points_on_learning = 0;
    gt_relevant_displace_dist_c = 0;
    // The random table is drawn from the seeds, as on a new engine.
    mwc_w = kSeedW;
    mwc_z = kSeedZ;
    std::fill(std::begin(rand_array_for_dz), std::end(rand_array_for_dz), uint8_t{0});

    Release(desc);
    entry_count = 0;
    descriptor_length = 0;
    // -1 means no "pca_matrix" was loaded; calculate_visual_dataset fails on it.
    pca_matrix_columns = -1;
    flann_branching = 0;
    flann_cb_index = 0.0f;
    default_target_depth = 0;
    default_user_height = 0.0f;

    Release(relevant_sparse_edge_mask);
    Release(relevant_sparse_depth_mask);
    Release(binC);
    far_value = 0;
    no_edge_dir = 0;
    edge_dir_bin_size_factor = 0;
    edge_count_bin_size_factor = 0;
    bin_feature_weight = 0;
    sparse_ring1_edge_processing = 0;
    sparse_ring2_edge_processing = 0;
    sparse_ring3_edge_processing = 0;
    edge_count_bin_size = 0.0f;
    edge_dir_bin_size = 0.0f;

    Release(depth_mean_LUT_storage);
    // The pointer is dropped with its storage so it does not point into released memory.
    depth_mean_LUT = nullptr;
    Release(nfile_idx);
    Release(projp);
    Release(projectionFactor);
    Release(gt_idx);
    Release(gt_wp);
    Release(gt_occluded_joints);
    Release(displace_dist);

    ms_max_dist_to_other_modes_iter = 0;
    ms_max_dist_to_other_modes_start = 0;
    mean_shift_start_points_c = 0;

    // What the stream binding made of the files: use_oni_file makes it again.
    target_depth = 0;
    push_radius_mm = 0;
    patch_radius_mm = 0;
}

bool LBSEngine::calculate_visual_dataset() {
    if (pca_matrix_columns < 0) return Fail("the database has no \"pca_matrix\"");
    // The database's descriptor length is the column count of its matrix.
    descriptor_length = pca_matrix_columns;
    return true;
}

void LBSEngine::read_static_parameters(int /*withDatabase*/) {
    // The descriptor length of a database came from its matrix already
    // (calculate_visual_dataset), before the loaded values were checked.
    edge_count_bin_size = static_cast<float>(edge_count_bin_size_factor * scale) / 100.0f;
    // Integer division by a value CheckLoadedValues has found nonzero: 300 gives 218.
    parent_location_max_dist_inv = 65536 / parent_location_max_dist_c;
    edge_dir_bin_size = static_cast<float>(edge_dir_bin_size_factor) / 100.0f;
}

bool LBSEngine::CheckLoadedValues() const {
    // These three must be nonzero; read_static_parameters divides by the first.
    const struct {
        const char* name;
        int32_t value;
    } divisors[] = {{"parent_location_max_dist_c", parent_location_max_dist_c},
                    {"bone_length_max_error_c", bone_length_max_error_c},
                    {"tracking_max_dist_c", tracking_max_dist_c}};
    for (const auto& d : divisors)
        if (d.value == 0) return Fail(std::string("\"") + d.name + "\" is 0 or missing");
    // The neighbour count must lie in the same range search_descriptors accepts.
    if (ANN_K < 1 || ANN_K > kMaxNeighbours)
        return Fail("\"ANN_K\" is " + std::to_string(ANN_K) + ", not 1 to " + std::to_string(kMaxNeighbours));
    // The descriptor indexes this table with a mean clamped to a range symmetric about zero, so
    // its size must match exactly.
    if (depth_mean_LUT_storage.size() != static_cast<size_t>(2 * kDepthLutHalf + 1))
        return Fail("\"depth_mean_LUT\" has " + std::to_string(depth_mean_LUT_storage.size()) + " entries, not " +
                    std::to_string(2 * kDepthLutHalf + 1));
    const struct {
        const char* name;
        const std::vector<int32_t>& values;
        bool slots;
    } joints[] = {{"parent_location_weight_c", parent_location_weight_c, true},
                  {"parent_bone_length_c", parent_bone_length_c, true},
                  {"bone_length_to_parent_c", bone_length_to_parent_c, false}};
    for (const auto& j : joints) {
        if (j.values.size() != static_cast<size_t>(kJointSlots))
            return Fail(std::string("\"") + j.name + "\" has " + std::to_string(j.values.size()) + " entries, not " +
                        std::to_string(kJointSlots));
        // Only the two tables that hold joint slot numbers are checked for numbers past the last
        // slot.
        if (j.slots)
            for (int32_t v : j.values)
                if (v >= kJointSlots)
                    return Fail(std::string("\"") + j.name + "\" names joint slot " + std::to_string(v));
    }
    for (uint8_t b : binC)
        if (b > kFeatureBins) return Fail("\"binC\" names bin " + std::to_string(b));
    // A step of 0 would keep the descriptor's depth loop on one row forever.
    for (uint8_t step : relevant_sparse_depth_mask)
        if (step == 0) return Fail("\"relevant_sparse_depth_mask\" holds a step of 0");
    // The descriptor reads the tables at every cell of its patch.
    const size_t cells = static_cast<size_t>(patch_area);
    // At radius 15, with 961 cells, binC needs at least 3844 entries and each mask at least 961.
    if (binC.size() < 4 * cells)
        return Fail("\"binC\" holds " + std::to_string(binC.size()) + " bins, not 4 for each of the patch's " +
                    std::to_string(cells) + " cells");
    if (relevant_sparse_edge_mask.size() < cells || relevant_sparse_depth_mask.size() < cells)
        return Fail("a sparse mask holds fewer entries than the patch's " + std::to_string(cells) + " cells");
    // Without a database the sample count of a frame is the edge count
    // divided by this.
    if (!use_database && skip_edge_points_on_learning < 1)
        return Fail("\"skip_edge_points_on_learning\" is " + std::to_string(skip_edge_points_on_learning) +
                    ", not 1 or more, and there is no database");
    if (!use_database) return true;

    // The database: each entry a descriptor, a pixel and depth, a frame and
    // its displacement classes; each frame a file and 19 joints.
    if (descriptor_length != kDescriptorLength)
        return Fail("the descriptor length is " + std::to_string(descriptor_length) + ", not " +
                    std::to_string(kDescriptorLength));
    if (entry_count < 1) return Fail("the database has no entries");
    const size_t entries = static_cast<size_t>(entry_count);
    if (desc.size() != entries * static_cast<size_t>(descriptor_length))
        return Fail("\"desc\" holds " + std::to_string(desc.size()) + " bytes for " + std::to_string(entries) +
                    " descriptors of " + std::to_string(descriptor_length));
    // Each frame holds three coordinates for each joint slot, so the count must be a whole number
    // of frames.
    if (gt_wp.empty() || gt_wp.size() % (3 * kJointSlots) != 0)
        return Fail("\"gt_wp\" holds " + std::to_string(gt_wp.size()) + " values, not 57 per frame");
    const size_t frames = gt_wp.size() / (3 * kJointSlots);
    // displace_dist holds one set of kJointSlots values for every two entries, rounding up: 5
    // entries need 3 sets.
    const struct {
        const char* name;
        size_t size;
        size_t expected;
    } sizes[] = {{"projp", projp.size(), 3 * entries},
                 {"gt_idx", gt_idx.size(), entries},
                 {"displace_dist", displace_dist.size(), (entries + 1) / 2 * kJointSlots},
                 {"nfile_idx", nfile_idx.size(), frames}};
    for (const auto& s : sizes)
        if (s.size != s.expected)
            return Fail(std::string("\"") + s.name + "\" holds " + std::to_string(s.size) + " values, not " +
                        std::to_string(s.expected));
    // Frame numbers start at 1, so they run from 1 to frames; file numbers in nfile_idx likewise
    // run from 1 to the count of projectionFactor.
    for (int32_t f : gt_idx)
        if (f < 1 || static_cast<size_t>(f) > frames)
            return Fail("\"gt_idx\" names frame " + std::to_string(f) + " of " + std::to_string(frames));
    for (uint8_t file : nfile_idx)
        if (file < 1 || static_cast<size_t>(file) > projectionFactor.size())
            return Fail("\"nfile_idx\" names file " + std::to_string(file) + " of " +
                        std::to_string(projectionFactor.size()));
    return true;
}

bool LBSEngine::use_oni_file(const xn::DepthGenerator& depth, int frameNumber) {
    if (common_data == nullptr || !common_data->Initialize(depth, resolution, nullptr, nullptr))
        return Fail("the depth hub can't serve resolution " + ToString(resolution));
    const int maximum = vela_shift_tables::StreamMaxDepth(depth);
    // A negative maximum from the stream still leaves a range of 1.
    depth_range = maximum >= 0 ? maximum + 1 : 1;
    if (!edges.Initialize(common_data)) return Fail("the edge detector can't bind to the depth hub");
    converter = LoadConverterData(depth, image_width, image_height);
    if (converter == nullptr) return Fail("no world-point converter for the depth stream");

    double target = 0.0;
    if (use_database) {
        double sum = 0.0;
        int count = 0;
        // Only positive projection factors enter the mean; if there are none, binding fails.
        for (float f : projectionFactor)
            if (f > 0.0f) {
                sum += f;
                ++count;
            }
        if (count == 0) return Fail("the database's \"projectionFactor\" has no positive entry");
        const double m = sum / count;
        // Rescales the default depth by the mean factor, the converter's base size and the image
        // width, rounded: 1000 * 1.5 / 1.0 * 2 at width 160 gives 3000.
        target = std::floor(default_target_depth * m / converter->m_fBaseSize * 320.0 / image_width + 0.5);
    } else {
        target = default_target_depth;
    }
    // The pixel-size tables are indexed by the target depth.
    const int32_t limit = std::min(converter->m_nTableSize - 1, depth_range - 1);
    if (!(target > 0.0) || target > static_cast<double>(limit))
        return Fail("target depth " + std::to_string(target) + " mm is not within 1 to " + std::to_string(limit));
    target_depth = static_cast<uint16_t>(target);
    const double pixelSize = converter->Size(target_depth);
    if (use_database) {
        // With a database the push radius is fixed at 150 mm; without one it is the patch radius
        // in millimetres, rounded, while patch_radius_mm is truncated in both cases.
        push_radius_mm = 150;
        patch_radius_mm = static_cast<int32_t>(patch_radius * pixelSize);
    } else {
        patch_radius_mm = static_cast<int32_t>(pixelSize * patch_radius);
        push_radius_mm = static_cast<int32_t>(std::floor(pixelSize * patch_radius + 0.5));
    }
    frame_number = frameNumber;
    return true;
}
