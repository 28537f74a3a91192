// The bone histories of a user, the body sizes, height and push scale they
// give, and the test that a frame suits calibration.

#include <algorithm>
#include <cmath>

#include "LearnedSkeleton/LBS.h"

// Bone i joins the two joint slots of row i. Arm bones (0, 2, 3, 6, 7), leg bones (4, 5, 8, 9) and
// the special cases for 3, 7, 10 and 11 refer to these rows by index.
const int32_t LBS::bodyLenIdxV[kBones][2] = {{12, 16}, {1, 5},  {12, 13}, {13, 14}, {1, 2},   {2, 3},  {16, 17},
                                             {17, 18}, {5, 6}, {6, 7},   {1, 12},  {5, 16}, {10, 11}};

namespace {

struct Stats {
    float mean, deviation;
};

// Population mean and deviation of the history, with both 0 for an empty one. A variance that
// float rounding makes slightly negative is clamped to 0 before the root.
Stats MeanAndDeviation(const std::deque<float>& values) {
    if (values.empty()) return {0.0f, 0.0f};
    float sum = 0.0f, squares = 0.0f;
    for (float v : values) {
        sum += v;
        squares += v * v;
    }
    const float n = static_cast<float>(values.size());
    const float mean = sum / n;
    return {mean, std::sqrt(std::max(0.0f, squares / n - mean * mean))};
}

float Distance(const float (&p)[3][LBS::kSlots], int a, int b) {
    float s = 0.0f;
    for (int k = 0; k < 3; ++k) s += (p[k][a] - p[k][b]) * (p[k][a] - p[k][b]);
    return std::sqrt(s);
}

// The integer part of a length, as the statistics' parity and sampling
// tests read it.
int64_t Whole(float v) { return std::isfinite(v) && std::fabs(v) < 1e15f ? static_cast<int64_t>(v) : 0; }

}  // namespace

// Bones 3 and 7 are allowed the engine's higher spread ratio; every other bone uses the lower one.
float LBS::SpreadRatio(int bone) const {
    return bone == 3 || bone == 7 ? engine->body_stat_ratio_high : engine->body_stat_ratio_low;
}

// A bone with no positive mean is never confident, which also keeps the ratio from dividing by
// zero.
bool LBS::BoneConfident(int i) const {
    return bone_length_mean[i] > 0.0f && bone_length_spread[i] / bone_length_mean[i] < SpreadRatio(i);
}

// Accepts while the history has fewer than 40 values, then values within 20% of its mean, and
// otherwise about one in `every` frames. For example, with mean 1000, v = 1300 lies outside
// 800..1200; at frame 7, 1307 % 5 = 2 rejects it, and at frame 5, 1305 % 5 = 0 adds it.
bool LBS::OfferHeightSample(FixedSizeBuffer<float>& history, float v, int every) {
    const size_t k = history.Count();
    const float m = MeanAndDeviation(history.Values()).mean;
    const bool add = k == 0 || k < 40 || (0.8f * m < v && v < 1.2f * m) ||
                     (Whole(v) + engine->frame_number) % every == 0;
    if (add) history.Add(v);
    return add;
}

void LBS::update_user_body_params() {
    const int32_t frame = engine->frame_number;
    const auto minCount = static_cast<size_t>(std::max(engine->body_stat_min_count, 0));
    frontal_pose = calc_frontal_pose_and_hands_on_side();
    // These flags start true and are ANDed over each arm or leg bone in the loop, so one hidden or
    // unsettled bone clears them.
    arm_bones_confident = arm_bones_visible = leg_bones_confident = leg_bones_visible = true;
    far_enough = robust_depth > 1300;
    const float* mean = bone_length_mean;
    // Reference length for gating bones 3 and 7 from the means of bones 6, 2 and 0. With means
    // 300, 300 and 350, ref = (600 × 0.8235294 + 350 × 0.76294273) / 3 ≈ 253.7, so only lengths
    // between about 152 and 355 are added.
    const float ref = mean[6] > 0.0f && mean[2] > 0.0f && mean[0] > 0.0f
                          ? ((mean[6] + mean[2]) * 0.8235294f + mean[0] * 0.76294273f) / 3.0f
                          : 0.0f;
    for (int i = 0; i < kBones; ++i) {
        const int a = bodyLenIdxV[i][0], b = bodyLenIdxV[i][1];
        float len = Distance(raw_position, a, b);
        // Bones 10 and 11 are scaled by 1 + 0.12 × (dy / len − 1), where dy is the y difference
        // from slot 12 to 13 (16 to 17 for bone 11): dy equal to len keeps the length, and dy 0
        // shortens it by 12%.
        if ((i == 10 || i == 11) && len > 0.0f) {
            const int shoulder = i == 10 ? 12 : 16;
            const float dy = raw_position[1][shoulder] - raw_position[1][shoulder + 1];
            len = ((dy / len - 1.0f) * 4.0f * 0.03f + 1.0f) * len;
        }
        bone_length_now[i] = len;
        FixedSizeBuffer<float>& history = bone_lengths[i];
        const size_t n = history.Count();
        // Confidence and n are taken from the statistics before this frame's sample, so the arm
        // and leg flags below judge the previous state.
        const bool conf = BoneConfident(i);
        // Two joints at one point (both fell back to the reference point)
        // measure nothing.
        bone_visible[i] = visible[a] && visible[b] && len != 0.0f;
        if (bone_visible[i]) {
            // Once a bone has at least 60 samples and is confident, it is only sampled on even
            // frames.
            const bool settled = n >= 60 && mean[i] > 0.0f && conf;
            if (!settled || frame % 2 == 0) {
                bool add;
                if (i == 3 || i == 7)
                    add = ref > 0.0f && 0.6f * ref < len && len < 1.4f * ref;
                else
                    add = n < 40 || (0.8f * mean[i] < len && len < 1.2f * mean[i]) || (Whole(len) + frame) % 6 == 0;
                if (add) history.Add(len);
            }
            // A settled bone refreshes its mean and spread only every 3 or 4 frames, depending on
            // the parity of the current length's whole part. An unsettled one with at most 59
            // samples refreshes every frame.
            const bool gate = frame - bone_stats_frame[i] > 2 + Whole(len) % 2;
            if ((!settled && n <= 59) || gate) {
                const Stats s = MeanAndDeviation(history.Values());
                bone_length_mean[i] = s.mean;
                bone_length_spread[i] = s.deviation;
                bone_stats_frame[i] = frame;
            }
        }
        if (IsArmBone(i)) {
            arm_bones_visible = arm_bones_visible && bone_visible[i];
            arm_bones_confident = arm_bones_confident && conf && n >= minCount;
        } else if (IsLegBone(i)) {
            leg_bones_visible = leg_bones_visible && bone_visible[i];
            leg_bones_confident = leg_bones_confident && conf && n >= minCount;
        }
    }

    const float* now = bone_length_now;
    // The arm-based height averages the arm bones that have a mean. A bone
    // without one (a hidden side, or the forearms on a user's first frame,
    // whose gate waits for the upper arms' means) would count as 0, halve
    // the height and push the user at twice the scale from then on.
    const auto pair = [](float a, float b) { return a > 0.0f && b > 0.0f ? (a + b) * 0.5f : std::max(a, b); };
    const float upper = pair(mean[2], mean[6]), fore = pair(mean[3], mean[7]);
    if (mean[0] > 0.0f && (now[2] > 0.0f || now[6] > 0.0f) && (now[3] > 0.0f || now[7] > 0.0f) && upper > 0.0f &&
        fore > 0.0f) {
        const bool all = mean[2] > 0.0f && mean[3] > 0.0f && mean[6] > 0.0f && mean[7] > 0.0f;
        // With all four arm means present, e.g. 300, 300, 250 and 250, the sample is 275 × 5.4 =
        // 1485; otherwise each side's available mean stands in for the pair.
        const float v = all ? (mean[2] + mean[3] + mean[6] + mean[7]) * 0.25f * 5.4f : (upper + fore) * 0.5f * 5.4f;
        arm_height_sample = v;
        const bool added = OfferHeightSample(arm_height_samples, v, 5);
        // The trend is stepped on even frames only, and not on the frame that added the history's
        // first sample.
        if (!(added && arm_height_samples.Count() < 2) && frame % 2 == 0) {
            if (previous_arm_height_sample != -99999.9f) {
                const float d = v - previous_arm_height_sample;
                arm_height_trend_signs.Add(d > 1.0f ? 1.0f : (d < -1.0f ? -1.0f : 0.0f));
                arm_height_trend = MeanAndDeviation(arm_height_trend_signs.Values()).mean;
                // Steady needs a full history of 40 signs (its capacity) whose mean rise-or-fall
                // lies within ±0.3.
                arm_height_steady = arm_height_trend_signs.Count() == 40 && std::fabs(arm_height_trend) < 0.3f;
            }
            previous_arm_height_sample = v;
        }
    }
    if (now[10] > 0.0f && now[11] > 0.0f && now[4] > 0.0f && now[8] > 0.0f) {
        // Half the sum of both sides' pairs of bones, i.e. the mean of the two sides.
        const float v = (now[10] + now[4] + now[11] + now[8]) * 0.5f;
        leg_length_sample = v;
        const size_t k = leg_length_samples.Count();
        OfferHeightSample(leg_length_samples, v, 5);
        const Stats s = MeanAndDeviation(leg_length_samples.Values());
        // Stability counts the history size from before this frame's offer against the engine's
        // minimum.
        leg_height_stable = s.mean > 0.0f && s.deviation / s.mean < engine->body_stat_ratio_low && k >= minCount;
    }
    if (arm_bones_visible) ++arms_visible_frames;
    // More than 300 (or 600) frames with every arm bone visible can stand in for missing agreement
    // in the calibration test.
    arms_seen_300 = arms_visible_frames > 300;
    arms_seen_600 = arms_visible_frames > 600;

    if (arm_height_samples.Count() > 0 && leg_length_samples.Count() > 0) {
        const float hA = 1.242f * MeanAndDeviation(arm_height_samples.Values()).mean;
        const float hL = 2.162f * MeanAndDeviation(leg_length_samples.Values()).mean;
        float h = 0.0f;
        bool measured = true;
        // With both limb sets visible the larger estimate wins; with only legs, the leg estimate;
        // with only arms, the arm estimate; with neither, the scale is left alone.
        if (leg_bones_visible)
            h = arm_bones_visible && hL <= hA ? hA : hL;
        else if (arm_bones_visible)
            h = hA;
        else
            measured = false;
        if (measured) {
            // A height outside 700..2500 resets the whole skeleton, including push_scale and
            // user_id; otherwise the scale pushes this user to the default height, e.g. h = 1600
            // gives default_user_height / 1600.
            if (h <= 700.0f || h >= 2500.0f)
                reset_skeleton();
            else
                push_scale = engine->default_user_height / h;
        }
    }
    // Body sizes are recomputed even on the frame that just reset the skeleton.
    calculate_body_sizes();
}

// A side counts only with at least the engine's minimum samples and a confident spread. If only
// one side qualifies, its mean is used; if neither does, the count-weighted mean is used, or 250
// when both histories are empty. kMean weights the two means by count. kLonger takes the larger,
// or half the right mean when the larger is at least 50 times the right one, falling back to the
// weighted mean when the result is not positive.
float LBS::CombineBones(int left, int right, Pairing pairing) const {
    const auto minCount = static_cast<size_t>(std::max(engine->body_stat_min_count, 0));
    const float nL = static_cast<float>(bone_lengths[left].Count()), nR = static_cast<float>(bone_lengths[right].Count());
    const float mL = bone_length_mean[left], mR = bone_length_mean[right];
    const bool okL = bone_lengths[left].Count() >= minCount && BoneConfident(left);
    const bool okR = bone_lengths[right].Count() >= minCount && BoneConfident(right);
    const auto weighted = [&]() { return nL + nR > 0.0f ? (nL * mL + nR * mR) / (nL + nR) : 250.0f; };
    if (!okR) return okL ? mL : weighted();
    if (!okL) return mR;
    if (pairing == Pairing::kMean) return weighted();
    float v;
    if (mR == 0.0f && mL != 0.0f)
        v = mL;
    else if (mL == 0.0f && mR != 0.0f)
        v = mR;
    else
        v = std::max(mL, mR) >= 50.0f * mR ? mR / 2.0f : std::max(mL, mR);
    return v <= 0.0f ? weighted() : v;
}

void LBS::calculate_body_sizes() {
    upper_arm_length = CombineBones(2, 6, Pairing::kLonger);
    forearm_length = CombineBones(3, 7, Pairing::kLonger);
    shin_length = CombineBones(5, 9, Pairing::kLonger);
    torso_side_length = CombineBones(10, 11, Pairing::kMean);
    hip_width = bone_length_mean[1];
    thigh_length = CombineBones(4, 8, Pairing::kMean);
    body_sizes_ready = true;
    shoulder_width = bone_length_mean[0];
    head_neck_length = bone_length_mean[12];

    const float arm = std::max(upper_arm_length, forearm_length);
    arm_height = 6.45f * arm;
    leg_height = 2.01f * (shin_length + thigh_length);
    height = (arm_height + leg_height) / 2.0f;
    // Agreement means the two heights differ by less than 3% of their mean, evaluated in double.
    heights_agree = std::fabs(static_cast<double>(arm_height) - leg_height) <
                    0.03 * ((static_cast<double>(arm_height) + leg_height) / 2.0);
    // The fraction shrinks with height: at 1000 it is 0.18 × height, and at 1800 it is (−0.055 +
    // 0.18) = 0.125 × height.
    height_fraction_a = ((height - 1000.0f) / 800.0f * (-0.055000007f) + 0.18f) * height;
    height_fraction_b = 0.06f * height;
    long_segment_1 = long_segment_2 = 0.015f * height + arm;

    // The scale is captured before calibration may replace push_scale, so this frame's pushed
    // lengths still use the old scale.
    const float s = push_scale;
    if (is_good_frame_for_calibarion()) body_measures_final = true;
    if (body_measures_final) {
        // After the first final frame every call returns here, so push_scale and the parent bone
        // lengths stay as fixed at calibration.
        if (scale_fixed) return;
        scale_fixed = true;
        final_frame = engine->frame_number;
        push_scale = engine->default_user_height / height;
    }
    // The expected pushed bone lengths: the knees take the shin and the feet
    // the thigh.
    const float g = 1.1f * s;
    const auto pushed = [g](float length) {
        const float v = length * g;
        // Non-finite or out-of-range products become 0, which keeps the conversion to int32
        // defined; with s = 1.15, g = 1.265 and an arm of 300 gives 379.
        return std::isfinite(v) && std::fabs(v) < 2e9f ? static_cast<int32_t>(v) : 0;
    };
    for (int j : {13, 14, 17, 18}) bone_length_to_parent[j] = pushed(arm);
    bone_length_to_parent[16] = pushed(shoulder_width);
    bone_length_to_parent[2] = bone_length_to_parent[6] = pushed(shin_length);
    bone_length_to_parent[3] = bone_length_to_parent[7] = pushed(thigh_length);
    bone_length_to_parent[1] = bone_length_to_parent[5] = pushed(torso_side_length);
    bone_length_to_parent[10] = pushed(head_neck_length);
}

// All tolerances are in world units divided by the push scale; at s = 1.15, 150 becomes about
// 130.4 and 40 about 34.8. The torso depths must lie near their mean and near their pair means,
// and both arm slots must stand out sideways from their shoulders.
bool LBS::calc_frontal_pose_and_hands_on_side() const {
    const float s = push_scale;
    const auto X = [this](int j) { return raw_position[0][j]; };
    const auto Y = [this](int j) { return raw_position[1][j]; };
    const auto Z = [this](int j) { return raw_position[2][j]; };
    const float m = (Z(12) + Z(16) + Z(1) + Z(5)) / 4.0f;
    if (!(std::fabs(Z(12) - m) <= 150.0f / s && std::fabs(Z(16) - m) <= 150.0f / s && std::fabs(Z(1) - m) <= 150.0f / s))
        return false;
    const float shoulders = (Z(12) + Z(16)) / 2.0f, hips = (Z(1) + Z(5)) / 2.0f;
    if (!(std::fabs(Z(12) - shoulders) <= 120.0f / s && std::fabs(Z(16) - shoulders) <= 120.0f / s &&
          std::fabs(Z(1) - hips) <= 120.0f / s && X(12) - X(13) >= 40.0f / s && X(17) - X(16) >= 40.0f / s))
        return false;
    // Each side passes when its slot is well away sideways from the hip or hangs lower than its
    // shoulder by the scaled 20.
    return (X(1) - X(14) > 60.0f / s || Y(14) > Y(12) + 20.0f / s) &&
           (X(18) - X(5) > 60.0f / s || Y(18) > Y(16) + 20.0f / s);
}

bool LBS::is_good_frame_for_calibarion() const {
    // Every term must hold; 300 frames of visible arms can replace agreeing heights, and 600 can
    // replace stable legs with confident arms.
    return far_enough && (heights_agree || arms_seen_300) && ((leg_height_stable && arm_bones_confident) || arms_seen_600) &&
           arm_height_steady && arm_bones_visible && frontal_pose;
}

bool LBS::is_strange_body_proportions() const {
    const auto measured = [this](int bone) { return bone_lengths[bone].Count() > 5; };
    if (!(measured(0) && (measured(2) || measured(6)) && (measured(3) || measured(7)))) return false;
    if (!(shoulder_width > 0.0f && long_segment_1 > 0.0f && long_segment_2 > 0.0f)) return false;
    // The strangeness threshold is stricter (1.5) once the body measures are final, and 1.8
    // before.
    const float f = body_measures_final ? 1.5f : 1.8f;
    const float shorter = std::min(long_segment_1, long_segment_2), longer = std::max(long_segment_1, long_segment_2);
    return longer > f * shoulder_width || longer > f * shorter;
}
