/*
 * Runs one user's per-frame skeleton estimate. The constructor copies image geometry and parent
 * bone lengths from the shared engine and sizes the fixed edge, descriptor and vote buffers.
 * Initialize sizes the image-wide buffers and must run before any Update does real work. Update
 * binds the frame's label and plane maps, converts the box and runs the stages in their fixed
 * order. Any early stage that fails resets the whole skeleton and clears output_valid. The get_
 * methods read the positions the stages leave behind, and the reset_ family clears state in
 * widening scopes, from one frame's vote counters up to the user's body measures.
 */
#include "LearnedSkeleton/LBS.h"

#include <algorithm>
#include <cstring>

#include "NACommon/NACommonData.h"

LBS::LBS(LBSEngine* e)
    : resolution(e->resolution), depth_range(e->depth_range), engine(e), image_width(e->image_width),
      image_height(e->image_height), pixel_count(e->pixel_count), patch_radius(e->patch_radius),
      center_x(e->image_width / 2), center_y(e->image_height / 2), center_x_f(center_x + 0.5f),
      center_y_f(center_y + 0.5f) {
    // Slots past the end of the engine's list of parent bone lengths get 0, so a list shorter than
    // kSlots leaves those joints without a length.
    for (int j = 0; j < kSlots; ++j)
        bone_length_to_parent[j] = j < static_cast<int>(e->bone_length_to_parent_c.size()) ? e->bone_length_to_parent_c[j] : 0;
    // kNoPosition marks both tracking histories as empty until a position is stored.
    for (int j = 0; j < kSlots; ++j)
        for (int k = 0; k < 3; ++k) previous_world[j][k] = previous_world_2[j][k] = kNoPosition;
    edge_records.resize(kMaxEdgeRecords);
    edge_record_index.resize(kMaxEdgeRecords);
    edge_x.resize(kMaxEdgeRecords);
    edge_y.resize(kMaxEdgeRecords);
    edge_dir.resize(kMaxEdgeRecords);
    // Both descriptor forms are sized for kMaxSamples samples of kDescriptorLength values each,
    // whichever form the database setting later uses.
    descriptors.resize(static_cast<size_t>(kMaxSamples) * LBSEngine::kDescriptorLength);
    float_descriptors.resize(static_cast<size_t>(kMaxSamples) * LBSEngine::kDescriptorLength);
    nn_index.resize(kNeighbours);
    nn_distance.resize(kNeighbours);
    // Each slot owns kMaxVotes vote places; positions and samples take three ints per vote, hence
    // 3 * votes.
    const size_t votes = static_cast<size_t>(kSlots) * kMaxVotes;
    vote_position.resize(3 * votes);
    vote_sample.resize(3 * votes);
    vote_class.resize(votes);
    vote_similarity.resize(votes);
    vote_weight.resize(votes);
    for (auto& p : pushed_joint) p[0] = p[1] = p[2] = kNoPosition;
}

void LBS::Initialize(int samples, int checks) {
    // The cap exists because the sample and descriptor arrays were sized for kMaxSamples in the
    // constructor: Initialize(800, ...) keeps 500.
    samples_per_frame = std::min(samples, kMaxSamples);
    pushed_depth.assign(pixel_count, 0);
    pushed_pixels.assign(pixel_count, new_pxl{0, 0, 0});
    // A crop holds at most every pixel of the image.
    depth_samples.assign(pixel_count, 0);
    row_first_x.assign(image_height, -1);
    row_last_x.assign(image_height, -1);
    column_first_record.assign(image_width, -1);
    column_last_y.assign(image_width, -1);
    const int engineChecks = engine->flann_checks;
    // A non-positive argument falls back to the engine's setting and then to 1: Initialize(500, 0)
    // with engine checks 0 searches with 1 check.
    search_checks = checks > 0 ? checks : (engineChecks > 0 ? engineChecks : 1);
    for (FixedSizeBuffer<float>& b : bone_lengths) b.SetCapacity(kHistoryCapacity);
    arm_height_samples.SetCapacity(kHistoryCapacity);
    leg_length_samples.SetCapacity(kHistoryCapacity);
    arm_height_trend_signs.SetCapacity(kTrendCapacity);
    std::fill(std::begin(bone_stats_frame), std::end(bone_stats_frame), 0);
    // The skeleton is reset only after the history capacities are set, because reset_body_measures
    // clears those buffers.
    reset_skeleton();
    output_valid = false;
    // Update resets and returns until this flag is set.
    m_bInitialized = true;
}

bool LBS::ConvertBox(const Box3D<int>& box, int torsoDepth) {
    // The factor maps the caller's box to the working resolution and is truncated to an integer; a
    // scale of 1 gives f = 2, so a box x 10..20 becomes 20..40.
    const int64_t f = 2 / engine->scale;
    const int64_t x0 = f * box.min.x, x1 = f * box.max.x, y0 = f * box.min.y, y1 = f * box.max.y;
    reference_depth = torsoDepth;
    // A label without pixels has its minimum above its maximum (the largest
    // int against the smallest): nothing to crop, and nothing to convert.
    const bool empty = box.min.x > box.max.x || box.min.y > box.max.y;
    const auto inside = [](int64_t v, int64_t size) { return v >= 0 && v < size; };
    const bool usable = !empty && inside(x0, image_width) && inside(x1, image_width) && inside(y0, image_height) &&
                        inside(y1, image_height) && torsoDepth >= 0;
    if (!usable) {
        box_min_x = box_max_x = box_min_y = box_max_y = 0;
        box_area = 0;
        return false;
    }
    box_min_x = static_cast<int32_t>(x0);
    box_max_x = static_cast<int32_t>(x1);
    box_min_y = static_cast<int32_t>(y0);
    box_max_y = static_cast<int32_t>(y1);
    // A box one column or one row wide (x0 == x1) gives area 0 here, and
    // calculate_depthmap_and_edges then rejects the frame.
    box_area = (x1 - x0) * (y1 - y0);
    return true;
}

void LBS::EdgeBox(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const {
    // Growing by a pixel and clamping keeps the detector off the image border; a box starting at
    // column 0 gives x0 = max(-1, 1) = 1.
    x0 = std::max(box_min_x - 1, 1);
    y0 = std::max(box_min_y - 1, 1);
    x1 = std::min(box_max_x + 1, image_width - 1);
    y1 = std::min(box_max_y + 1, image_height - 1);
}

void LBS::Update(const xn::SceneMetaData& labelsIn, int userId, const Vector3D<int>& torsoCentre, const Box3D<int>& box,
                 const xn::SceneMetaData& planeMap) {
    plane_map = &planeMap;
    // The conversion runs first but only takes effect in the combined test below, after label_map
    // has been bound for the edge stage.
    const bool usable = ConvertBox(box, torsoCentre.z);
    reset_frame();
    label_map = &labelsIn;
    labels = labelsIn.Data();
    current_user = userId;
    // A different user than the last tracked one starts from a clean skeleton; after a reset
    // user_id is -1, so the first frame does not reset a second time.
    if (userId != user_id && user_id >= 0) reset_skeleton();
    user_id = userId;
    // The tests short-circuit in order, so the edges and the push never run for an uninitialised
    // estimator or an unusable box, and a failed edge stage skips push_obj.
    if (!m_bInitialized || !usable || !calculate_depthmap_and_edges() || !push_obj()) {
        reset_skeleton();
        output_valid = false;
        return;
    }
    // Descriptors are computed even without a database, leaving the float descriptors that the
    // frame_ accessors expose.
    if (sample_count > 0) calc_descriptors();
    if (engine->use_database && sample_count > 0) {
        search_descriptors();
        collect_suggested_joint_locations();
        calc_weights_and_estimate_modes();
        update_joint_visibility_and_trust();
        if (!body_measures_final) update_user_body_params();
        if (stabilising_on) stabilize_joints();
        if (smoothing_on) smooth_joints();
    }
    output_valid = true;
}

bool LBS::calculate_depthmap_and_edges() {
    NACommonData* hub = engine->common_data;
    if (hub == nullptr) return false;
    // The depth map is fetched and the borders set before the box test, so both happen even for a
    // frame that is rejected here.
    depth_map = hub->DepthMap(resolution, 0).Data();
    hub->SetImageBorders(resolution);
    if (box_area <= 0 || depth_map == nullptr) return false;
    // The robust depth starts each frame as the torso-centre depth handed to ConvertBox.
    robust_depth = reference_depth;
    int32_t x0, y0, x1, y1;
    EdgeBox(x0, y0, x1, y1);
    engine->edges.Update(Box2D<int>(x0, y0, x1, y1), *label_map, current_user, reference_depth);
    return true;
}


void LBS::get_joint(int slot, float* xyz, float& confidence) const {
    // Delegates with raw false, so the position is the smoothed one whenever smoothing is on.
    get_joint(slot, xyz, false);
    confidence = slot >= 0 && slot < kSlots && joint_score[slot] > engine->confidence_threshold && !out_of_view[slot]
                     ? 1.0f
                     : 0.0f;
}

void LBS::get_joint(int slot, float* xyz, bool raw) const {
    if (slot < 0 || slot >= kSlots) {
        xyz[0] = xyz[1] = xyz[2] = 0.0f;
        return;
    }
    // The positions are stored coordinate-major, [axis][slot], so one slot's x, y and z are read
    // from three rows.
    const float(*p)[kSlots] = raw || !smoothing_on ? raw_position : output_position;
    for (int k = 0; k < 3; ++k) xyz[k] = p[k][slot];
}

bool LBS::get_pushed_joint(int slot, int* xyz) const {
    xyz[0] = xyz[1] = xyz[2] = 0;
    if (slot < 0 || slot >= kSlots || engine->converter == nullptr || pushed_joint[slot][0] == kNoPosition)
        return false;
    LrnPoint image;
    ScaledWorldToProjectivePointFX(image, LrnPoint{pushed_joint[slot][0], pushed_joint[slot][1], pushed_joint[slot][2]},
                                   *engine->converter);
    // The projection carries sixteenths of a pixel, so shifting right by 4 drops the fraction,
    // rounding negative values toward minus infinity.
    xyz[0] = image.x >> 4;
    xyz[1] = image.y >> 4;
    xyz[2] = image.z >> 4;
    return true;
}

void LBS::reset_frame() {
    // Only the per-slot counters are cleared; the vote arrays are overwritten up to these counts.
    std::fill(std::begin(vote_count), std::end(vote_count), 0);
    std::fill(std::begin(near_vote_count), std::end(near_vote_count), 0);
    std::fill(std::begin(mode_vote_count), std::end(mode_vote_count), 0);
}

void LBS::reset_joints_confidence() {
    std::fill(std::begin(frame_score), std::end(frame_score), 0);
    std::fill(std::begin(joint_score), std::end(joint_score), 0);
    std::fill(std::begin(out_of_view), std::end(out_of_view), false);
    std::fill(std::begin(trusted), std::end(trusted), false);
    std::fill(std::begin(trusted_before), std::end(trusted_before), false);
}

void LBS::reset_joints_history() { ring_index = stabilise_count = smooth_count = 0; }

void LBS::reset_tracking() {
    for (int j = 0; j < kSlots; ++j)
        for (int k = 0; k < 3; ++k) previous_world[j][k] = previous_world_2[j][k] = kNoPosition;
    last_frame = last_frame_2 = -1;
}

void LBS::reset_body_measures() {
    for (FixedSizeBuffer<float>& b : bone_lengths) b.Clear();
    std::fill(std::begin(bone_stats_frame), std::end(bone_stats_frame), 0);
    std::fill(std::begin(bone_length_spread), std::end(bone_length_spread), 0.0f);
    std::fill(std::begin(bone_length_mean), std::end(bone_length_mean), 0.0f);
    // This reads push_scale, so reset_skeleton sets push_scale before calling it.
    height = engine->default_user_height / push_scale;
    arm_height_samples.Clear();
    leg_length_samples.Clear();
    arm_height_trend_signs.Clear();
    arm_bones_confident = leg_height_stable = arm_bones_visible = far_enough = frontal_pose = arm_height_steady =
        heights_agree = arms_seen_300 = false;
    body_measures_final = scale_fixed = body_sizes_ready = false;
    arms_visible_frames = 0;
    // Sentinel that update_user_body_params compares against to skip the first trend step.
    previous_arm_height_sample = -99999.9f;
}

void LBS::reset_skeleton() {
    // -1 marks no tracked user, so the user test in Update cannot trigger a second reset.
    user_id = -1;
    // Must come before reset_body_measures, whose default height divides by this scale.
    push_scale = kResetPushScale;
    reset_frame();
    reset_joints_confidence();
    reset_joints_history();
    reset_tracking();
    reset_body_measures();
}
