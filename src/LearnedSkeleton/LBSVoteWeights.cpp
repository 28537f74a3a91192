// The weights of a joint's votes from what this frame already found (the
// parents' positions and bones, the air around the arms) and from the
// joint's last position; the joint's mode, score and world position.

#include <algorithm>
#include <cmath>

#include "LearnedSkeleton/LBS.h"

namespace {

// True once the first component holds anything but kNoPosition; calc_weights_and_estimate_modes
// resets every joint to kNoPosition first, so this tells which joints this frame has already
// placed.
bool IsSet(const int32_t* p) { return p[0] != LBS::kNoPosition; }

// Sum of squares of the components' differences >> 4, kept to 32 bits
// (positions in the sensor's range never reach that).
uint32_t SquaredMillimetres(const int32_t* a, const int32_t* b) {
    int64_t s = 0;
    for (int k = 0; k < 3; ++k) {
        // Each difference is shifted before squaring, so the sum is in whole millimetres squared:
        // points 160 scaled units apart on x give 10 * 10 = 100.
        const int64_t d = (static_cast<int64_t>(a[k]) - b[k]) >> 4;
        s += d * d;
    }
    return static_cast<uint32_t>(std::min<int64_t>(s, UINT32_MAX));
}

LrnPoint Point(const int32_t* p) { return LrnPoint{p[0], p[1], p[2]}; }

}  // namespace

// Inputs below 32768 come from the engine's square-root table; larger ones go to BitwiseSquareRoot
// with startBit passed through.
uint32_t LBS::SquareRootFX(uint32_t v, uint32_t startBit) const {
    return v < 32768u ? static_cast<uint32_t>(engine->sqrt_table[v]) : BitwiseSquareRoot(v, startBit);
}

// The weight falls as the class c, clamped to relevant, rises: c = 0 gives b = 1434 and w = 1434 *
// 1434 >> 10 = 2008, while c = 63 gives b = 1 and w = 0. Slots 12 and up are further scaled by
// similarity / 256.
uint32_t LBS::BaseWeight(int slot, uint8_t c, uint8_t similarity, uint8_t relevant, int nearVotes) {
    // Among many near votes, far ones only count toward the point set.
    if (nearVotes >= 200 && c > relevant) return 0;
    const int32_t cc = std::min(c, relevant);
    const int32_t b = 1434 - ((cc * 1456) >> 6);
    uint32_t w = static_cast<uint32_t>((b * b) >> 10);
    if (slot >= 12) w = (w * similarity) >> 8;
    return w;
}

int32_t LBS::LocationFactor(const LrnPoint& L, const int32_t* sample) const {
    const int32_t dx = L.x - 16 * sample[0], dy = L.y - 16 * sample[1];
    // Offsets past ±16382 scaled units keep the full factor; inside, dx*dx + dy*dy stays below
    // 2^30 and fits the unsigned argument.
    if (dx < -16382 || dx > 16382 || dy < -16382 || dy > 16382) return 1024;
    const int64_t root = SquareRootFX(static_cast<uint32_t>(dx * dx + dy * dy), 1u << 30);
    // Falls linearly with the image distance from the parent's projection to the vote's sample and
    // never drops below parent_location_min_weight_c.
    const int64_t f = 1024 - ((engine->scale * root * engine->parent_location_max_dist_inv) >> 10);
    return static_cast<int32_t>(std::max<int64_t>(f, engine->parent_location_min_weight_c));
}

int32_t LBS::BoneFactor(int slot, const int32_t* B, const int32_t* vote) const {
    const int64_t l = SquareRootFX(SquaredMillimetres(B, vote), 1u << 20);
    // An error of half bone_length_max_error_c against bone_length_to_parent gives 1024 - 512 =
    // 512; an error at or past it gives the floor bone_length_min_weight_c.
    const int64_t f = 1024 - (std::llabs(l - bone_length_to_parent[slot]) * 1024) / engine->bone_length_max_error_c;
    return static_cast<int32_t>(std::max<int64_t>(f, engine->bone_length_min_weight_c));
}

int32_t LBS::TrackingFactor(const int32_t* Tp, const int32_t* vote) const {
    const int64_t l = SquareRootFX(SquaredMillimetres(vote, Tp), 1u << 20);
    // The same falloff on the distance from the tracked position: 1024 at zero, the floor
    // tracking_min_weight_c at tracking_max_dist_c or beyond.
    const int64_t f = 1024 - (l * 1024) / engine->tracking_max_dist_c;
    return static_cast<int32_t>(std::max<int64_t>(f, engine->tracking_min_weight_c));
}

// Takes the push off the point and finds its pixel. The result is true off the image or on a pixel
// labelled as the current user. Otherwise it is true only when the depth map has a nonzero reading
// there, no deeper than the sample's depth with push_dz removed.
bool LBS::SeenInFront(const int32_t* pushed, int32_t sampleDepth, int32_t S2) const {
    LrnPoint world, projective;
    ScaledPuseBackWPtoDepthFX(world, projective, Point(pushed), Point(shift_fx), S2, *engine->converter);
    const int32_t x = projective.x >> 4, y = projective.y >> 4;
    if (x < 0 || x >= image_width || y < 0 || y >= image_height) return true;
    const int32_t i = y * image_width + x;
    if (labels != nullptr && labels[i] == current_user) return true;
    const int32_t D = depth_map != nullptr ? depth_map[i] : 0;
    const int32_t unpushed = sampleDepth - push_dz;
    return D != 0 && unpushed != 0 && D <= unpushed;
}

// Returns 1, 64, 512 or 1024. For slots 12 and up the vote is checked first: at or before the push
// plane gives 1, otherwise 1024 or 512. The bone's midpoint then decides: at or before the plane
// gives 1, not seen in front gives 64, else the vote's value.
int32_t LBS::AirFactor(int slot, const int32_t* B, const int32_t* vote, const int32_t* sample, int32_t S2) const {
    const int32_t hs = 16 * push_dz;
    int32_t e = 1024;
    if (slot >= 12) {
        if (vote[2] - hs <= 0)
            e = 1;
        else
            e = SeenInFront(vote, sample[2], S2) ? 1024 : 512;
    }
    const int32_t M[3] = {(B[0] + vote[0]) / 2, (B[1] + vote[1]) / 2, (B[2] + vote[2]) / 2};
    if (M[2] - hs <= 0) return 1;
    return SeenInFront(M, sample[2], S2) ? e : 64;
}

int32_t LBS::EstimateJoint(int j, int32_t S1, int32_t S2) {
    const LBSEngine& e = *engine;
    const int n = vote_count[j];
    const int32_t pl = e.parent_location_weight_c[j];
    const int32_t pb = e.parent_bone_length_c[j];
    const int32_t pa = parent_in_air_weight_idxV[j];
    const bool location = pl >= 0 && IsSet(pushed_joint[pl]);
    const bool bone = pb >= 0 && IsSet(pushed_joint[pb]);
    // Air needs the bone as well, since AirFactor takes the midpoint of the bone from
    // pushed_joint[pb].
    const bool air = pa >= 0 && IsSet(pushed_joint[pa]) && bone;
    const int32_t frame = e.frame_number;
    bool tracking = last_frame == frame - 1 && IsSet(previous_world[j]);
    if (tracking && last_frame_2 == frame - 2 && IsSet(previous_world_2[j])) {
        double s = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double d = static_cast<double>(previous_world[j][k]) - previous_world_2[j][k];
            s += d * d;
        }
        // A joint that jumped 400 mm between the last two frames is not followed.
        if (static_cast<int64_t>(std::sqrt(s)) > 6399) tracking = false;
    }
    LrnPoint L{}, Tp{};
    if (location) ScaledWorldToProjectivePointFX(L, Point(pushed_joint[pl]), *e.converter);
    if (tracking) ScaledPushWPtoDepthFX(Tp, Point(previous_world[j]), Point(shift_fx), S1, *e.converter);
    const int32_t tp[3] = {Tp.x, Tp.y, Tp.z};
    for (int v = 0; v < n; ++v) {
        const size_t i = VoteIndex(j, v);
        const int32_t* vote = VotePosition(j, v);
        const int32_t* sample = VoteSample(j, v);
        uint32_t w = BaseWeight(j, vote_class[i], vote_similarity[i], e.gt_relevant_displace_dist_c, near_vote_count[j]);
        // The factors are at most 1024; a negative loaded floor counts as 0.
        const auto apply = [&w](int32_t f) { w = static_cast<uint32_t>((uint64_t{w} * std::max(f, 0)) >> 10); };
        if (location) apply(LocationFactor(L, sample));
        if (bone) apply(BoneFactor(j, pushed_joint[pb], vote));
        if (air) apply(AirFactor(j, pushed_joint[pb], vote, sample, S2));
        if (tracking) apply(TrackingFactor(tp, vote));
        vote_weight[i] = w;
    }
    int density = 0;
    // This pass writes its mode straight into pushed_joint[j] and yields the density; the wide
    // pass below replaces that mode only when it reports weight.
    MeanShift(pushed_joint[j], density, VotePosition(j, 0), &vote_weight[VoteIndex(j, 0)], n, false);
    // No density sends the caller to its fallback. Otherwise density maps to 0..512: 800 or more
    // returns 512 without the wide pass, and 400 gives 400 * 512 / 800 = 256.
    if (density <= 0) return -1;
    if (density >= 800) return 512;
    int wide = 0;
    int mode[3];
    MeanShift(mode, wide, VotePosition(j, 0), &vote_weight[VoteIndex(j, 0)], n, true);
    if (wide > 0) std::copy(mode, mode + 3, pushed_joint[j]);
    return (density * 512) / 800;
}

// Joints are placed in calc_joint_order_idxV order, so a parent must come earlier to lend its
// factors. Each position is converted to world units, two frames of history are kept, and the
// score is smoothed. Without a converter nothing runs and the frame counters stay.
void LBS::calc_weights_and_estimate_modes() {
    const LBSEngine& e = *engine;
    if (e.converter == nullptr) return;
    for (auto& p : pushed_joint) p[0] = p[1] = p[2] = kNoPosition;
    // S1 is push_scale in Q10 and S2 its inverse: push_scale 1.25 gives S1 = 1280 and S2 =
    // floor(819.2 + 0.5) = 819.
    const auto S1 = static_cast<int32_t>(std::floor(push_scale * 1024.0f + 0.5f));
    const auto S2 = static_cast<int32_t>(std::floor(1024.0f / push_scale + 0.5f));
    const int32_t frame = e.frame_number;
    for (int32_t j : calc_joint_order_idxV) {
        int32_t r;
        if (j == LBSEngine::kNeckSlot) {
            // The neck takes the midpoint of slots 12 and 16 as this frame left them, and the
            // geometric mean of their frame scores: 512 and 128 give 256.
            for (int k = 0; k < 3; ++k) pushed_joint[j][k] = (pushed_joint[12][k] + pushed_joint[16][k]) / 2;
            r = static_cast<int32_t>(std::sqrt(static_cast<double>(frame_score[12]) * frame_score[16]));
        } else {
            r = vote_count[j] > 0 ? EstimateJoint(j, S1, S2) : -1;
            if (r < 0) {
                // Fallback: the last position, or the user's reference point.
                r = 0;
                const int32_t* source = last_frame == frame - 1 ? previous_world[j] : reference_world;
                LrnPoint pushed;
                ScaledPushWPtoDepthFX(pushed, Point(source), Point(shift_fx), S1, *e.converter);
                pushed_joint[j][0] = pushed.x;
                pushed_joint[j][1] = pushed.y;
                pushed_joint[j][2] = pushed.z;
            }
        }
        int32_t W[3];
        if (pushed_joint[j][2] - 16 * push_dz < 1) {
            // A mode in front of the push plane: the user's reference point.
            std::copy(reference_world, reference_world + 3, W);
            LrnPoint p;
            ScaledWorldToProjectivePointFX(p, Point(reference_world), *e.converter);
            reference_point[0] = p.x >> 4;
            reference_point[1] = p.y >> 4;
        } else {
            LrnPoint world, projective;
            ScaledPuseBackWPtoDepthFX(world, projective, Point(pushed_joint[j]), Point(shift_fx), S2, *e.converter);
            W[0] = world.x;
            W[1] = world.y;
            W[2] = world.z;
        }
        double jump2 = 0.0;
        // The jump is measured against the last raw position before it is overwritten.
        // previous_world moves into previous_world_2 before taking W, and the next frame's
        // tracking test reads both.
        for (int k = 0; k < 3; ++k) {
            const float w = static_cast<float>(W[k]) / 16.0f;
            const double d = static_cast<double>(raw_position[k][j]) - w;
            jump2 += d * d;
            raw_position[k][j] = w;
            previous_world_2[j][k] = previous_world[j][k];
            previous_world[j][k] = W[k];
        }
        // An untrusted joint that jumps more than 1.5 long_segment_2 once body sizes are known
        // scores 128. Otherwise a full score climbs a quarter of the way to 512, unless the last
        // frame was already full, and other scores move a sixth toward r: 300 with r = 0 gives
        // 250.
        if (trusted[j] || !body_sizes_ready || std::sqrt(jump2) <= 1.5 * long_segment_2) {
            if (r == 512)
                joint_score[j] = frame_score[j] == 512 ? 512 : (3 * joint_score[j] + 512) / 4;
            else
                joint_score[j] = (5 * joint_score[j] + r) / 6;
        } else {
            r = 128;
            joint_score[j] = (5 * joint_score[j] + 128) / 6;
        }
        frame_score[j] = r;
    }
    last_frame_2 = last_frame;
    last_frame = frame;
}
