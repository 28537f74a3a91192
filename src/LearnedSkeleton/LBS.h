#pragma once

// The learned skeleton estimator of one user: each frame crops the user,
// runs the shared edge detector on it, normalises the user's depth, describes
// sample points, searches the engine's database, votes for the joints and
// post-processes them. The engine (shared by all users) is not owned.
//
// The stages after the edges are named methods filled step by step; until
// they are, a frame that produces output reports every joint with score 0.

#include <cstdint>

#include "LearnedSkeleton/LBSEngine.h"
#include "LearnedSkeleton/LBSValueBuffer.h"
#include "QuorLibrary/Math/Box3D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "XnAdapter/XnSceneMetaData.h"

class LBS {
public:
    static constexpr int kSlots = LBSEngine::kJointSlots;
    static constexpr int kBones = 13;
    static constexpr int kMaxSamples = 500;
    static constexpr int kHistoryCapacity = 60;
    static constexpr int kTrendCapacity = 40;
    static constexpr float kResetPushScale = 1.15f;
    static constexpr int32_t kNoPosition = -99999;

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
    const xn::SceneMetaData* label_map = nullptr;
    const XnLabel* labels = nullptr;
    int64_t box_area = 0;
    int32_t current_user = 0;
    bool output_valid = false;

    int32_t& reference_depth = reference_point[2];

private:
    bool m_bInitialized = false;
};
