#pragma once

// The learned skeleton estimator of one user: each frame crops the user,
// runs the shared edge detector on it, normalises the user's depth, describes
// sample points, searches the engine's database, votes for the joints and
// post-processes them. The engine (shared by all users) is not owned.
//
// The stages after the edges are named methods filled step by step; until
// they are, a frame that produces output reports every joint with score 0.

#include <cstdint>
#include <vector>

#include "LearnedSkeleton/LBSEngine.h"
#include "LearnedSkeleton/LBSMathUtils.h"
#include "LearnedSkeleton/LBSValueBuffer.h"
#include "QuorLibrary/Math/Box3D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "XnAdapter/XnSceneMetaData.h"

// One pushed user pixel.
struct new_pxl {
    int16_t x, y, depth;
};

// One accepted silhouette-edge pixel: its 2-D normal (x negated), direction
// bin, pushed position and depth, unpushed position and depth.
struct pxl {
    float ny, nx;
    uint8_t dir;
    int16_t x, y, depth;
    int16_t ux, uy, udepth;
};

class LBS {
public:
    static constexpr int kSlots = LBSEngine::kJointSlots;
    static constexpr int kBones = 13;
    static constexpr int kMaxSamples = 500;
    static constexpr int kHistoryCapacity = 60;
    static constexpr int kTrendCapacity = 40;
    static constexpr float kResetPushScale = 1.15f;
    static constexpr int32_t kNoPosition = -99999;
    static constexpr int kMaxEdgeRecords = 10000;
    static constexpr int kMedianPicks = 200;
    static constexpr int kMinRobustSamples = 20;

    explicit LBS(LBSEngine* engine);
    ~LBS() = default;
    LBS(const LBS&) = delete;
    LBS& operator=(const LBS&) = delete;

    void Initialize(int samples, int checks);
    // One frame of one user. `box` is in QQVGA pixels; only the torso
    // centre's depth is used (0 when unknown, negative fails the frame).
    void Update(const xn::SceneMetaData& labels, int userId, const Vector3D<int>& torsoCentre, const Box3D<int>& box,
                const xn::SceneMetaData& planeMap);

    // World position (mm) and confidence 1 when the joint's score exceeds
    // the engine's threshold and it is in view.
    void get_joint(int slot, float* xyz, float& confidence) const;
    void get_joint(int slot, float* xyz, bool raw) const;
    // The joint's mode of this frame in the pushed image: pixels and mm.
    // False, with zeros, for a slot without one or an engine not bound to
    // a stream.
    bool get_pushed_joint(int slot, int* xyz) const;
    // The estimator keeps no development dump to export.
    void export_variables_to_matlab() {}

    void reset_skeleton();
    void reset_frame();
    void reset_tracking();
    void reset_joints_confidence();
    void reset_joints_history();
    void reset_body_measures();

    // Stages of a frame, in order.
    bool calculate_depthmap_and_edges();
    bool push_obj();
    void calc_descriptors();
    void search_descriptors();
    void collect_suggested_joint_locations();
    void calc_weights_and_estimate_modes();
    void update_joint_visibility_and_trust();
    void update_user_body_params();
    void stabilize_joints();
    void smooth_joints();
    void calculate_body_sizes();
    bool is_good_frame_for_calibarion() const;
    // Whether the measured shoulders and long segments are out of proportion
    // (a long segment far longer than the shoulders or than the other).
    bool is_strange_body_proportions() const;

    // Depth normalisation, in the order push_obj runs it. The depth samples
    // and the robust depth of the user; returns the push depth difference.
    int calculate_push_dz(int& count);
    // Pushes the user pixels into `out`; returns the end of what it wrote.
    // The first argument is not read.
    new_pxl* CalcPushedDepth(int, float& factorSum, int& minRow, int& maxRow, new_pxl* out, float offset);
    // An earlier form of CalcPushedDepth: the rows up to the split row widen
    // the lower body's column bounds and the rows below it the upper body's.
    new_pxl* CalcPushedDepthOrig(int, float& factorSum, int& minRow, int& maxRow, new_pxl* out, float offset);
    // Fills `record` from a strong edge pixel of the shared detector and
    // tells whether it is accepted; (dx, dy) is the shift of this frame.
    bool AcceptEdgePixel(const EdgePixel& pixel, int dx, int dy, pxl& record) const;
    // Tries one sample at an accepted record; appends it when it is kept.
    void PickSample(const pxl& record);
    // Sorts the keys ascending, moving each record with its key; records of
    // equal keys end in no defined order.
    static void sort_pixels_array_by_int_array(int32_t* keys, pxl* records, int n);
    // The direction bin of a record's 2-D normal (0 .. 239).
    static uint8_t DirectionBin(float nx, float ny);

    // Descriptors: the per-frame column index of the sorted edge records and
    // the copies the descriptors read; one descriptor of 80 values at pushed
    // pixel (x, y) with the sample's pushed depth; the reference directions
    // of the training mode.
    void depth_descriptor_process_frame();
    void prepare_global_data_for_descriptor();
    void calc_depth_descriptor(int16_t* out, int x, int y, int16_t depth);
    void calc_ref_edge_dir(int x, int y);
    // Which feature bins count edges (1) and which average their direction (0).
    static const uint8_t alternating_bin_type_pos[LBSEngine::kFeatureBins];

    // Read-only views of the last pushed frame, for tools that learn from
    // the training mode: the push (robust depth, scale and offset it used,
    // depth difference, shift), the sample points and, without a database,
    // their float descriptors (sample i at [80 i .. 80 i + 79]).
    int32_t frame_robust_depth() const { return reference_depth; }
    float frame_push_scale_used() const { return frame_push_scale; }
    float frame_push_offset() const { return push_offset; }
    int32_t frame_push_dz() const { return push_dz; }
    int32_t frame_shift_x() const { return shift_x; }
    int32_t frame_shift_y() const { return shift_y; }
    int32_t frame_sample_count() const { return sample_count; }
    const int32_t* frame_sample_index() const { return sample_index; }
    const int16_t* frame_sample_depth() const { return sample_depth; }
    const float* frame_float_descriptors() const { return float_descriptors.data(); }

    // The box of this frame at the working resolution, converted in 64 bits;
    // false when it is empty (minimum above maximum), outside the image or
    // the depth is negative.
    bool ConvertBox(const Box3D<int>& box, int torsoDepth);
    // The detector's box: the user's box grown by a pixel, kept to columns
    // and rows 1 .. size - 1.
    void EdgeBox(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const;

    Resolution resolution;
    int32_t depth_range;
    int32_t user_id = -1;
    float height = 0.0f;
    bool body_measures_final = false;
    bool scale_fixed = false;
    bool body_sizes_ready = false;
    int32_t arms_visible_frames = 0;
    float bone_length_spread[kBones] = {};
    LBSEngine* engine;
    int32_t image_width, image_height, pixel_count, patch_radius;
    int32_t center_x, center_y;
    float center_x_f, center_y_f;
    FixedSizeBuffer<float> bone_lengths[kBones];
    float bone_length_mean[kBones] = {};
    bool arm_bones_confident = false, leg_bones_confident = false, leg_height_stable = false,
         arm_bones_visible = false, leg_bones_visible = false, frontal_pose = false, far_enough = false,
         arm_height_steady = false, heights_agree = false, arms_seen_300 = false, arms_seen_600 = false;
    FixedSizeBuffer<float> arm_height_samples, leg_length_samples;
    int32_t bone_stats_frame[kBones] = {};
    int32_t reference_point[3] = {};
    const xn::SceneMetaData* plane_map = nullptr;
    int32_t box_min_x = 0, box_max_x = 0, box_min_y = 0, box_max_y = 0;
    FixedSizeBuffer<float> arm_height_trend_signs;
    float previous_arm_height_sample = -99999.9f;
    int32_t sample_count = 0;
    bool smoothing_on = false, stabilising_on = false;
    int32_t samples_per_frame = 0;
    int32_t search_checks = 0;
    const uint16_t* depth_map = nullptr;
    int32_t robust_depth = -1;
    int32_t bone_length_to_parent[kSlots] = {};
    int32_t previous_world[kSlots][3], previous_world_2[kSlots][3];
    int32_t last_frame = -1, last_frame_2 = -1;
    int32_t vote_count[kSlots] = {}, near_vote_count[kSlots] = {}, mode_vote_count[kSlots] = {};
    int32_t ring_index = 0, stabilise_count = 0, smooth_count = 0;
    float output_position[3][kSlots] = {}, previous_output[3][kSlots] = {}, raw_position[3][kSlots] = {};
    int32_t frame_score[kSlots] = {}, joint_score[kSlots] = {};
    bool visible[kSlots] = {}, out_of_view[kSlots] = {}, trusted[kSlots] = {}, trusted_before[kSlots] = {};
    float push_scale = kResetPushScale;
    // The push scale the last push_obj used (push_scale may change after it).
    float frame_push_scale = kResetPushScale;
    const xn::SceneMetaData* label_map = nullptr;
    const XnLabel* labels = nullptr;
    int64_t box_area = 0;
    int32_t current_user = 0;
    bool output_valid = false;

    int32_t& reference_depth = reference_point[2];

    // --- depth normalisation (allocated by Initialize where image-sized)
    bool top_clear = false, bottom_clear = false, left_clear = false, right_clear = false;
    float push_offset = 0.0f;
    int32_t reference_world[3] = {};
    // Pushed right-most and left-most x of the lower body and of the upper body.
    int32_t lower_max_x = 0, lower_min_x = 0, upper_max_x = 0, upper_min_x = 0;
    int32_t pushed_max_x = 0, pushed_min_x = 0, pushed_max_y = 0, pushed_min_y = 0;
    int32_t split_row = -1, pushed_split_row = 0;
    int32_t shift_x = 0, shift_y = 0, push_dz = 0;
    int32_t shift_fx[3] = {};
    float mean_push_factor = 1.0f;
    int32_t mean_pushed_x = 0, mean_pushed_y = 0, mean_pushed_depth = 0;
    int32_t pushed_pixel_count = 0;
    // Records written to pushed_pixels this frame (consecutive duplicates dropped).
    int32_t pushed_pixel_written = 0;
    int32_t edge_count = 0;
    int16_t first_row = -1, last_row = -1;
    std::vector<int16_t> row_first_x, row_last_x;
    std::vector<new_pxl> pushed_pixels;
    std::vector<int16_t> pushed_depth;  // column-major: y + x x image_height
    std::vector<uint16_t> depth_samples;
    uint16_t median_picks[kMedianPicks] = {};
    std::vector<pxl> edge_records;
    std::vector<int32_t> edge_record_index;
    std::vector<int16_t> edge_x, edge_y;
    std::vector<uint8_t> edge_dir;
    int32_t sample_index[kMaxSamples] = {};
    int16_t sample_depth[kMaxSamples] = {};

    // --- descriptors and search
    static constexpr int kBins = LBSEngine::kFeatureBins + 1;  // the last one binC may name, never read
    static constexpr int kNeighbours = kMaxSamples * LBSEngine::kMaxNeighbours;
    int32_t desc_lower_max_x = 0, desc_lower_min_x = 0, desc_upper_max_x = 0, desc_upper_min_x = 0;
    int32_t desc_mean_x = 0, desc_mean_y = 0, desc_mean_depth = 0;
    std::vector<int16_t> column_first_record, column_last_y;
    int16_t first_edge_x = 0, last_edge_x = -1;
    float edge_count_factor = 0.0f, edge_dir_factor = 0.0f;
    int32_t bin_depth_sum[kBins] = {}, bin_depth_count[kBins] = {}, bin_edge_count[kBins] = {},
            bin_dir_sum[kBins] = {};
    int16_t bin_ref_dir[kBins] = {}, bin_depth_feature[kBins] = {}, bin_edge_feature[kBins] = {};
    std::vector<uint8_t> descriptors;     // kMaxSamples x 80, with a database
    std::vector<float> float_descriptors; // kMaxSamples x 80, without one
    std::vector<int32_t> nn_index;        // sample x ANN_K + j
    std::vector<float> nn_distance;

    // --- votes and modes
    static constexpr int kMaxVotes = 1000;
    static constexpr int kMeanShiftPoints = 250;
    static constexpr int kMaxModes = 20;
    static constexpr int kOrderedSlots = 14;
    static const int32_t ordered_search_point_idxV[kOrderedSlots];
    static const int32_t calc_joint_order_idxV[kOrderedSlots];
    static const int32_t parent_in_air_weight_idxV[kSlots];
    // Vote v of slot j at [j x kMaxVotes + v]; positions (pushed scaled
    // world) and voting samples (pushed x, y, pushed depth) three values each.
    std::vector<int32_t> vote_position, vote_sample;
    std::vector<uint8_t> vote_class, vote_similarity;
    std::vector<uint32_t> vote_weight;
    int32_t pushed_joint[kSlots][3];
    int32_t* VotePosition(int slot, int v) { return &vote_position[3 * (static_cast<size_t>(slot) * kMaxVotes + v)]; }
    int32_t* VoteSample(int slot, int v) { return &vote_sample[3 * (static_cast<size_t>(slot) * kMaxVotes + v)]; }
    size_t VoteIndex(int slot, int v) const { return static_cast<size_t>(slot) * kMaxVotes + v; }

    // The strongest mode of n weighted votes (pushed scaled world, three
    // values each) into `mode`, its density into `score` (0 and `mode`
    // untouched when there is none); wide doubles the kernel's radius.
    // Returns the number of kernel evaluations.
    int MeanShift(int* mode, int& score, int* points, unsigned* weights, int n, bool wide);
    // Climbs from `start` (halved units) into `mode`; the last step's density.
    int mean_shift_iteration_fx(int* start, int* mode);
    // One weighted-mean step of the kernel from `position` into `next`; the
    // kernel weight sum.
    int mean_shift_move_fx(int* position, int* next);
    // How many starts the mean shift climbs from for n votes.
    int MeanShiftStartCount(int n) const;
    // The weight of a vote before the terms of its joint's neighbours: by
    // its displacement class (c), and for the arms by its similarity.
    static uint32_t BaseWeight(int slot, uint8_t c, uint8_t similarity, uint8_t relevant, int nearVotes);
    // Q10 factors of the terms (the sample and vote of one vote): the
    // location parent's projection L (1/16 pixel), the bone parent B, the
    // previous position pushed into this frame Tp.
    int32_t LocationFactor(const LrnPoint& L, const int32_t* sample) const;
    int32_t BoneFactor(int slot, const int32_t* B, const int32_t* vote) const;
    int32_t AirFactor(int slot, const int32_t* B, const int32_t* vote, const int32_t* sample, int32_t S2) const;
    int32_t TrackingFactor(const int32_t* Tp, const int32_t* vote) const;
    // Integer square root: the engine's table below 32768, else the bitwise
    // method from `startBit`.
    uint32_t SquareRootFX(uint32_t v, uint32_t startBit) const;
    // Weighs the votes of one slot and finds its mode into pushed_joint;
    // the frame score r, -1 when no mode was found.
    int32_t EstimateJoint(int slot, int32_t S1, int32_t S2);
    // Whether a pushed point, pushed back into the image, is covered by the
    // user or by something in front of the voting sample.
    bool SeenInFront(const int32_t* pushed, int32_t sampleDepth, int32_t S2) const;

    // raw_position of a slot in pixels and mm; the reference point's pixel
    // when its depth is outside the sensor's range.
    void get_joint_projective(int slot, int& x, int& y, int& z) const;
    // World mm (x, y) at a depth z inside the sensor's range to pixels.
    void ProjectWorld(float x, float y, int z, int& px, int& py) const;
    // Whether a smoothed position N of a joint whose raw position lies on
    // the user still does (or leaves the image); true when the raw one doesn't.
    bool StaysOnUser(int slot, const float* N) const;

    static constexpr int kRingFrames = 30;
    static constexpr int kStabiliseLookBack = 20;
    float stabilise_ring[kRingFrames][kSlots][3] = {};
    int32_t stable_length[kSlots] = {};
    float smoothing_factor[kSlots] = {};

    // Bone i runs between joints bodyLenIdxV[i][0] and [1].
    static const int32_t bodyLenIdxV[kBones][2];
    static bool IsArmBone(int i) { return i == 0 || i == 2 || i == 3 || i == 6 || i == 7; }
    static bool IsLegBone(int i) { return i == 4 || i == 5 || i == 8 || i == 9; }
    // The relative spread below which a bone's history is confident.
    float SpreadRatio(int bone) const;
    // Whether bone i's history is confident: a positive mean and a relative
    // spread below its ratio.
    bool BoneConfident(int bone) const;
    // One body measure from a left and a right bone.
    enum class Pairing { kLonger, kMean };
    float CombineBones(int left, int right, Pairing pairing) const;
    bool calc_frontal_pose_and_hands_on_side() const;
    // Adds a sample to a height history by the rule both share; whether it
    // was added.
    bool OfferHeightSample(FixedSizeBuffer<float>& history, float v, int every);

    float bone_length_now[kBones] = {};
    bool bone_visible[kBones] = {};
    float shoulder_width = 0.0f, head_neck_length = 0.0f, long_segment_1 = 0.0f, long_segment_2 = 0.0f,
          torso_side_length = 0.0f, hip_width = 0.0f, thigh_length = 0.0f, shin_length = 0.0f,
          height_fraction_a = 0.0f, height_fraction_b = 0.0f, arm_height = 0.0f, leg_height = 0.0f,
          upper_arm_length = 0.0f, forearm_length = 0.0f;
    float arm_height_trend = 0.0f, arm_height_sample = 0.0f, leg_length_sample = 0.0f;
    int32_t final_frame = -1;
    int32_t ms_modes[kMaxModes][3] = {};
    int32_t ms_mode_count = 0, ms_move_count = 0, ms_point_count = 0;
    int32_t ms_points[kMeanShiftPoints][3] = {};
    uint32_t ms_weights[kMeanShiftPoints] = {};
    uint32_t ms_radius2 = 0;
    int32_t ms_kernel_shift = 0;
    int32_t ms_start_idx[kMaxModes] = {};
    int32_t ms_start_count = 0;
    LBSRandom mean_shift_random;

private:
    // Both forms of the pixel push; `splitAsBefore` takes the halves the
    // earlier form's way round.
    new_pxl* PushUserPixels(bool splitAsBefore, float& factorSum, int& minRow, int& maxRow, new_pxl* out,
                            float offset);

    bool m_bInitialized = false;
};
