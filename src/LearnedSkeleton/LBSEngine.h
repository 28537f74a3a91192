#pragma once

// The learned skeleton estimator's shared half, one per user tracker: the
// learned parameters and database from the ".lbd" files, the nearest-neighbour
// index over the database descriptors, the edge detector, the world-point
// converter, the integer square roots, the multiply-with-carry generator and
// the constants of the working resolution. Every user's estimator reads it.
//
// Life: Create (QVGA or QQVGA only) -> Initialize (files, random table,
// index) -> use_oni_file (bound to the depth stream) -> Update per frame.
// Every step that reads outside data returns false with a logged reason
// (LastError) instead of ending the process.
//
// The index (FLANN) is built from the C library's generator, seeded for the
// build; the build runs on a generator state of its own, so the host's
// rand() sequence runs on across it (glibc, whose rand() draws from
// random()'s state). That state is the whole process's while the build
// lasts: a host thread that calls rand() (or random()) during an index build
// (Initialize on a database without its cached index) draws from the
// build's state, not from its own sequence, and takes those numbers from the
// build, whose index is then not the one the database otherwise always
// gives. One index build runs at a time in the process.
//
// A FLANN call that throws is a failed call with a logged error, except
// where FLANN ends the process itself: an allocation failing while it loads
// an index (its archive's destructor throws while unwinding) or inside a
// search's OpenMP region.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LearnedSkeleton/Edges_for_LBS.h"
#include "LearnedSkeleton/LBSWorldPointConverter.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"

class NACommonData;
struct FLANNParameters;
namespace xn {
class DepthGenerator;
}

class LBSEngine {
public:
    static constexpr int kJointSlots = 19;
    static constexpr int kHeadSlot = 10;
    static constexpr int kNeckSlot = 11;
    static constexpr int kHeadBoneLength = 230;
    static constexpr int kMaxNeighbours = 5;
    static constexpr int kDescriptorLength = 80;
    static constexpr int kFeatureBins = 36;
    static constexpr int kDepthLutHalf = 1000;
    static constexpr int kRandomTableSize = 2011;
    static constexpr int kSqrtTableSize = 32769;
    static constexpr int kPathCapacity = 1024;  // bytes, with the terminating zero
    static constexpr int kMaxGroupDepth = 32;
    static constexpr int kMaxNameLength = 1023;
    // The largest ".lbd" file read, in bytes (the shipped database has 42 MB):
    // a larger one is refused before it is read into memory.
    static constexpr int64_t kMaxFileBytes = int64_t{1} << 30;

    // An engine at QVGA or QQVGA; null with a logged error at any other
    // resolution (VGA would divide by a zero scale, QQQVGA would make every
    // user's box empty).
    static std::unique_ptr<LBSEngine> Create(NACommonData* commonData, Resolution resolution);
    ~LBSEngine();
    LBSEngine(const LBSEngine&) = delete;
    LBSEngine& operator=(const LBSEngine&) = delete;

    // The parameter file's name: the configured path and "1.lbd" at QVGA,
    // "2.lbd" at QQVGA, "3.lbd" at QQQVGA, nothing at other resolutions.
    static std::string ParameterFilePath(const std::string& base, Resolution resolution);
    // The index file's name: the database path with its extension ".lbd"
    // replaced by ".idx"; empty (the index is not cached) for any other name.
    static std::string IndexFilePath(const std::string& databasePath);

    // Loads the parameter file (and the database with useDatabase), checks
    // what the estimator relies on, fills the random table and readies the
    // index. False, with a logged reason, when any of it fails.
    bool Initialize(const char* parameterPath, const char* databasePath, bool useDatabase);
    // Initialize without the index: the files loaded and checked, the random
    // table filled, the derived values and the head's slot set. Each load
    // starts from a new engine's values (the index freed): nothing of an
    // earlier load stays, whichever fields the files leave out.
    bool LoadFiles(const char* parameterPath, const char* databasePath, bool useDatabase);
    // Binds the engine to the depth stream: the hub at the engine's
    // resolution, the depth range, the edge detector, the converter and the
    // target depth. False, with a logged reason, when the stream can't serve.
    bool use_oni_file(const xn::DepthGenerator& depth, int frameNumber);
    void Update(int frameNumber) { frame_number = frameNumber; }

    // Reads one ".lbd" file into the members (fields matched by name), over
    // what they hold: LoadFiles clears them first. False,
    // with a logged reason, for a file that can't be read or is malformed; the
    // members may then hold part of the file and the engine is not to be used.
    bool LoadLBSDatabase(const char* path);
    // Reads the file's bytes (as LoadLBSDatabase does after opening it).
    bool LoadLBSDatabaseBytes(const uint8_t* data, size_t size, const std::string& source);
    // The element width of a type code.
    static int GetChunkSize(int32_t typeCode);
    // A whole file into a new buffer, with a zero byte after its bytes: its
    // length; -1 (buffer empty) when it can't be opened or is not a regular
    // file, -2 (buffer freed) when fewer bytes than its length can be read,
    // -3 (buffer empty, nothing read) when it is longer than kMaxFileBytes.
    // On -1 and -2, `reason` (when given) says why: the system's reason, or
    // where the file ended.
    static int64_t LoadFileToMemory(const char* path, std::unique_ptr<char[]>& buffer,
                                    std::string* reason = nullptr);
    // The run-time settings come from the feature extractor's configuration
    // and the database from LoadLBSDatabase: nothing to do here.
    void load_runtime_and_database_parameters_from_file() {}
    // Checks the loaded values the estimator divides by, indexes with or
    // loops on; false with a logged reason when one is broken.
    bool CheckLoadedValues() const;

    // One step of the multiply-with-carry generator.
    uint32_t NextRandom();

    const std::string& LastError() const { return m_lastError; }
    const std::string& IndexPath() const { return m_indexPath; }
    bool IndexBuiltThisRun() const { return m_indexBuilt; }
    // The neighbours of one descriptor (descriptor_length bytes): up to k
    // database entries and their distances, -1 in the slots of neighbours
    // not found (a database of fewer entries); false without an index or
    // when FLANN fails.
    bool SearchNeighbours(const uint8_t* descriptor, int k, int checks, int* indices, float* distances);
    // The same for `rows` descriptors at once: row i's neighbours at
    // indices[i x k + j]. The checks stay in the shared search parameters.
    bool SearchNeighbours(const uint8_t* descriptors, int rows, int k, int checks, int* indices, float* distances);
    // The checks value of the shared search parameters.
    int SearchChecks() const;

    // --- constants of the working resolution and the sensor
    Resolution resolution;
    LBSEdges edges;
    bool use_database = false;
    float three_over_scale = 0.0f;
    int32_t image_width = 0;
    int32_t image_height = 0;
    int32_t pixel_count = 0;
    int32_t patch_radius = 0;
    int32_t patch_side = 0;
    int32_t patch_area = 0;
    int32_t patch_radius_mm = 0;
    int32_t scale = 0;
    int32_t is_qvga = 0;
    int32_t confidence_threshold = 150;

    // --- joint model (loaded)
    std::vector<int32_t> parent_location_weight_c;
    std::vector<int32_t> parent_bone_length_c;
    int32_t parent_location_max_dist_c = 0;
    int32_t parent_location_max_dist_inv = 0;
    int32_t parent_location_min_weight_c = 0;
    int32_t bone_length_max_error_c = 0;
    int32_t bone_length_min_weight_c = 0;
    std::vector<int32_t> bone_length_to_parent_c;
    int32_t tracking_max_dist_c = 0;
    int32_t tracking_min_weight_c = 0;
    int32_t flann_checks = 0;
    int32_t ANN_K = 0;
    int32_t skip_edge_points_on_learning = 0;

    std::unique_ptr<LBSWorldPointConverter> converter;
    uint8_t gt_relevant_displace_dist_c = 0;
    std::vector<int32_t> sqrt_table;
    static constexpr uint32_t kSeedW = 521288629u;
    static constexpr uint32_t kSeedZ = 362436069u;
    uint32_t mwc_w = kSeedW;
    uint32_t mwc_z = kSeedZ;
    int32_t frame_number = 0;

    // --- database (loaded)
    std::vector<uint8_t> desc;
    int32_t entry_count = 0;
    int32_t descriptor_length = 0;
    int32_t pca_matrix_columns = -1;  // second dimension of "pca_matrix"; -1 without one
    int32_t flann_branching = 0;
    float flann_cb_index = 0.0f;

    uint16_t default_target_depth = 0;
    uint16_t target_depth = 0;
    int32_t depth_range = 1;
    float default_user_height = 0.0f;

    // --- descriptor tables (loaded)
    std::vector<uint8_t> relevant_sparse_edge_mask;
    std::vector<uint8_t> relevant_sparse_depth_mask;
    std::vector<uint8_t> binC;  // binC[4 x cell + k]: bins b0 .. b3 of a cell
    int16_t far_value = 0;
    int16_t no_edge_dir = 0;
    int32_t edge_dir_bin_size_factor = 0;
    int32_t edge_count_bin_size_factor = 0;
    int16_t bin_feature_weight = 0;
    int16_t sparse_ring1_edge_processing = 0;
    int16_t sparse_ring2_edge_processing = 0;
    int16_t sparse_ring3_edge_processing = 0;
    float edge_count_bin_size = 0.0f;
    float edge_dir_bin_size = 0.0f;

    // --- vote tables (loaded)
    std::vector<int16_t> depth_mean_LUT_storage;
    // Entry 0 of the lookup: indices run from -1000 to 1000.
    const int16_t* depth_mean_LUT = nullptr;
    std::vector<uint8_t> nfile_idx;
    std::vector<int16_t> projp;
    std::vector<float> projectionFactor;
    std::vector<int32_t> gt_idx;
    std::vector<int16_t> gt_wp;
    std::vector<uint8_t> gt_occluded_joints;
    std::vector<uint8_t> displace_dist;

    // --- mean shift (loaded; distances x 64)
    int32_t ms_max_dist_to_other_modes_iter = 0;
    int32_t ms_max_dist_to_other_modes_start = 0;
    int32_t mean_shift_start_points_c = 0;

    int32_t push_radius_mm = 0;
    std::string database_path;
    std::string parameter_path;
    int32_t body_stat_min_count = 50;
    float body_stat_ratio_low = 0.1f;
    float body_stat_ratio_high = 0.15f;
    NACommonData* common_data = nullptr;
    int32_t patch_count = 0;     // "LBSPatchN", stored by the driver
    int32_t search_checks = 0;   // "LBSSearchN", stored by the driver

    // Whether the last 32-bit output of the generator was a multiple of 5,
    // for each of the first 2011 outputs after the engine's seeds.
    uint8_t rand_array_for_dz[kRandomTableSize] = {};

private:
    LBSEngine(NACommonData* commonData, Resolution resolution);

    // The bytes of the file being read and the place reached in them.
    struct FieldStream;
    // `count` fields in a row, at group depth `depth`.
    bool ReadFields(int32_t count, FieldStream& in, int depth);
    // One field's header; a group's members through ReadFields, a data
    // field's values through ReadData.
    bool ReadSingleField(FieldStream& in, int depth);
    // The n values of a data field, stored by the field's name (others
    // skipped).
    bool ReadData(FieldStream& in, uint64_t n, const std::string& name, int dimensionCount, const int32_t* dims,
                  int32_t type);
    // Back to the values of a new engine for everything the files set or
    // the stream binding derives from them.
    void ClearLoaded();
    bool Fail(const std::string& reason) const;
    void read_static_parameters(int withDatabase);
    bool calculate_visual_dataset();
    bool build_tree();
    // The key the index file is sealed with: FLANN's version, the build's
    // settings and the descriptors.
    uint64_t IndexKey() const;
    // Loads the cached index when its seal holds for `key`; clears
    // `cacheable` when the name is taken by something that is not a file.
    bool LoadIndex(uint64_t key, bool& cacheable);
    void SaveIndex(uint64_t key, double buildSeconds);
    void FreeIndex();
    void end_algorithms();

    mutable std::string m_lastError;
    std::string m_indexPath;
    bool m_indexBuilt = false;
    std::unique_ptr<FLANNParameters> flann_params;
    void* flann_index = nullptr;
};
