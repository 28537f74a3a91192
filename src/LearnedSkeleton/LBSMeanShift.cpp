// Votes for the joints from the database neighbours of the samples, and the
// fixed-point mean shift that finds the strongest mode of a joint's votes.

#include <algorithm>
#include <climits>
#include <cmath>

#include "LearnedSkeleton/LBS.h"

// The order in which collect_suggested_joint_locations visits the joint slots;
// calc_joint_order_idxV lists the same 14 slots in another order.
const int32_t LBS::ordered_search_point_idxV[kOrderedSlots] = {1, 2, 3, 5, 6, 7, 10, 11, 12, 13, 14, 16, 17, 18};
const int32_t LBS::calc_joint_order_idxV[kOrderedSlots] = {12, 16, 11, 1, 2, 3, 5, 6, 7, 10, 13, 14, 17, 18};
const int32_t LBS::parent_in_air_weight_idxV[kSlots] = {-1, 12, 1,  2,  3,  16, 5,  6,  7, -1,
                                                        -1, -1, -1, 12, 13, -1, 12, 16, 17};

namespace {

// No recorded body lies 16 km from its sample: a larger database offset is
// kept there so that the vote's sums stay defined.
constexpr float kMaxOffset = static_cast<float>(1 << 28);

int32_t RoundedOffset(float v) {
    const float r = std::floor(v + 0.5f);
    if (!(r > -kMaxOffset)) return -(1 << 28);
    if (!(r < kMaxOffset)) return 1 << 28;
    return static_cast<int32_t>(r);
}

// Similarity of a neighbour from its squared descriptor distance.
uint8_t Similarity(float distance) {
    // The input is squared, so it is rooted first. Similarity falls linearly from 255 at 0 to 0 at
    // 0.55 and never goes below 64: 0.075625 gives d 0.275 and 127, while anything past 0.55, or
    // NaN, gives 64.
    const float d = std::sqrt(distance);
    if (!(d <= 0.55f)) return 64;
    const auto s = static_cast<uint8_t>(static_cast<int32_t>((0.55f - d) / 0.55f * 255.0f));
    return std::max<uint8_t>(64, s);
}

int64_t SquaredDistance(const int32_t* a, const int32_t* b) {
    int64_t s = 0;
    for (int k = 0; k < 3; ++k) {
        const int64_t d = static_cast<int64_t>(a[k]) - b[k];
        s += d * d;
    }
    return s;
}

}  // namespace

void LBS::collect_suggested_joint_locations() {
    const LBSEngine& e = *engine;
    if (e.converter == nullptr || samples_per_frame <= 0) return;
    // With fewer samples than planned, far votes pass the random gate more
    // often. Kept below 2^30 so that the gate's span stays defined.
    const float gate = std::trunc(std::pow(static_cast<float>(sample_count) / samples_per_frame, 5.0f) * 100.0f);
    // The gate grows with the fifth power of the sample ratio. At half the planned samples, 3.125
    // truncates to 3 and the span is 4, so every far vote passes; at the full count the span is
    // 101 and about 10 in 101 pass.
    const uint32_t span = static_cast<uint32_t>(std::min(gate, static_cast<float>(1 << 30))) + 1u;
    const int k = e.ANN_K;
    const uint8_t relevant = e.gt_relevant_displace_dist_c;
    const int samples = std::min(sample_count, static_cast<int32_t>(kMaxSamples));
    for (int i = 0; i < samples; ++i) {
        // sample_index runs column by column. Samples with a depth outside (0, depth_range) are
        // skipped.
        const int32_t x = sample_index[i] / image_height, y = sample_index[i] % image_height, d = sample_depth[i];
        if (d <= 0 || d >= depth_range) continue;
        LrnPoint q;
        OneProjectiveToScaledWorldPointFX(q, LrnPoint{x, y, d}, *e.converter);
        for (int n = 0; n < k; ++n) {
            const int32_t entry = nn_index[static_cast<size_t>(i) * k + n];
            // Missing neighbours are negative.
            if (entry < 0 || entry >= e.entry_count) continue;
            // gt_idx gives the entry's 1-based frame, and nfile_idx gives that frame's 1-based
            // file, whose projection factor scales the offset.
            const int32_t f = e.gt_idx[entry] - 1;
            const int32_t px = e.projp[3 * static_cast<size_t>(entry)];
            const int32_t py = e.projp[3 * static_cast<size_t>(entry) + 1];
            const int32_t pz = e.projp[3 * static_cast<size_t>(entry) + 2];
            const uint8_t file = static_cast<uint8_t>(e.nfile_idx[f] - 1);
            const float s = static_cast<float>(16 * pz) * e.projectionFactor[file];
            // The entry's offset from the point (160, 120) is scaled by 16 x depth and the file's
            // factor, with y flipped.
            const int32_t ox = RoundedOffset(static_cast<float>(px - 160) * s);
            const int32_t oy = RoundedOffset(static_cast<float>(120 - py) * s);
            const uint8_t similarity = Similarity(nn_distance[static_cast<size_t>(i) * k + n]);
            for (int32_t j : ordered_search_point_idxV) {
                if (j == LBSEngine::kNeckSlot) continue;
                const uint8_t byte = e.displace_dist[static_cast<size_t>(entry >> 1) * kSlots + j];
                // Two entries share a byte, the even one taking the high nibble. Byte 0x3A gives
                // class 4x3+4 = 16 for an even entry and 4x10+4 = 44 for an odd one, so classes
                // run from 4 to 64.
                const uint8_t c = static_cast<uint8_t>(4 * ((entry & 1) ? (byte & 15) : (byte >> 4)) + 4);
                // A random number is drawn only for classes above `relevant`, so the near votes
                // decide how far the generator advances. The draw happens even when the slot is
                // already full.
                const bool pass = c <= relevant || engine->NextRandom() % span < 10u;
                if (!pass || vote_count[j] >= kMaxVotes) continue;
                const int16_t* g = &e.gt_wp[57 * static_cast<size_t>(f) + 3 * j];
                const int32_t z = 16 * g[2] - 16 * pz + q.z;
                if (z <= 0) continue;
                const int v = vote_count[j];
                int32_t* p = VotePosition(j, v);
                p[0] = g[0] - ox + q.x;
                p[1] = g[1] - oy + q.y;
                p[2] = z;
                int32_t* smp = VoteSample(j, v);
                smp[0] = x;
                smp[1] = y;
                smp[2] = d;
                vote_class[VoteIndex(j, v)] = c;
                vote_similarity[VoteIndex(j, v)] = similarity;
                vote_count[j] = v + 1;
                // Only votes that passed by class are counted here, not those that passed the
                // random gate.
                if (c <= relevant) ++near_vote_count[j];
            }
        }
    }
}

int LBS::MeanShiftStartCount(int n) const {
    const int64_t c = engine->mean_shift_start_points_c;
    // A positive c fixes the count at c/128, zero takes n/20, and a negative c scales with n: c =
    // -16 and n = 200 give 3200 >> 7 = 25, plus 1, so 26. The result is then clamped to
    // 3..kMaxModes and never exceeds n.
    int64_t k = c > 0 ? c >> 7 : (c == 0 ? n / 20 : ((-c * n) >> 7) + 1);
    k = std::min<int64_t>(std::max<int64_t>(k, 3), kMaxModes);
    return static_cast<int>(std::min<int64_t>(k, n));
}

int LBS::MeanShift(int* mode, int& score, int* points, unsigned* weights, int n, bool wide) {
    // The kernel 1024 - (d >> shift) reaches 0 exactly at the radius, since 2^21 >> 11 and 2^23 >>
    // 13 are both 1024.
    ms_radius2 = wide ? 1u << 23 : 1u << 21;
    ms_kernel_shift = wide ? 13 : 11;
    ms_move_count = 0;
    ms_mode_count = 0;
    ms_start_count = 0;
    score = 0;
    const int starts = MeanShiftStartCount(n);
    // The generator is reseeded on every call, so the same points always give the same sample and
    // the same starts.
    mean_shift_random.Seed(12345);

    uint64_t sum = 0;
    uint32_t largest = 0;
    int m = 0;
    const auto take = [&](int v) {
        const int* p = points + 3 * static_cast<size_t>(v);
        ms_points[m][0] = p[0] >> 1;
        ms_points[m][1] = p[1] >> 1;
        // Coordinates are halved and negative depths are clamped to 0. The mode is doubled back at
        // the end.
        ms_points[m][2] = p[2] < 0 ? 0 : p[2] >> 1;
        ms_weights[m] = weights[v];
        sum += weights[v];
        largest = std::max(largest, static_cast<uint32_t>(weights[v]));
        ++m;
    };
    if (n >= kMeanShiftPoints) {
        // A point is kept when a draw mod n falls below kMeanShiftPoints, and sampling stops at
        // that many points, so fewer may be taken.
        for (int v = 0; v < n && m < kMeanShiftPoints; ++v)
            if (mean_shift_random.Next() % n < kMeanShiftPoints) take(v);
    } else {
        for (int v = 0; v < n; ++v) take(v);
    }
    ms_point_count = m;
    if (m == 0 || starts <= 0) return 0;

    // The threshold lies midway between the largest and the mean weight: weights 10, 2 and 3 give
    // (10 + 5) / 2 = 7.
    const uint64_t threshold = (largest + sum / static_cast<uint64_t>(m)) >> 1;
    int idx = mean_shift_random.Next() % m;
    // Heavy starts first, then light ones. The largest weight is at least
    // the threshold and the smallest at most it, so both walks end.
    const int heavy = std::min(starts / 2, m) + 1;
    // Starts are gathered up to heavy, then up to starts, so starts = 6 gives 4 heavy starts and 2
    // light ones. Each visited index is taken with a chance of 1 in 3, and since the walk steps 0
    // to 4 places, an index can be taken twice.
    const auto collect = [&](int until, bool wantHeavy) {
        while (ms_start_count < until) {
            const bool fits = wantHeavy ? ms_weights[idx] >= threshold : ms_weights[idx] <= threshold;
            if (fits && mean_shift_random.Next() % 3 == 0) ms_start_idx[ms_start_count++] = idx;
            idx = (mean_shift_random.Next() % 5 + idx) % m;
        }
    };
    collect(heavy, true);
    collect(starts, false);

    const int64_t startSpacing = static_cast<int64_t>(engine->ms_max_dist_to_other_modes_start) * 64;
    int best = -1;
    for (int s = 0; s < ms_start_count; ++s) {
        int32_t* start = ms_points[ms_start_idx[s]];
        bool nearMode = false;
        // A start is not run when its squared distance to a found mode is below 64 x
        // ms_max_dist_to_other_modes_start.
        for (int i = 0; i < ms_mode_count && !nearMode; ++i) nearMode = SquaredDistance(start, ms_modes[i]) < startSpacing;
        if (nearMode) continue;
        int32_t from[3] = {start[0], start[1], start[2]};
        // The run writes into the next mode slot, which is kept only when its density is positive.
        // `from` is a copy because the iteration overwrites its start.
        const int density = mean_shift_iteration_fx(from, ms_modes[ms_mode_count]);
        if (density <= 0) continue;
        if (density > score) {
            score = density;
            best = ms_mode_count;
        }
        ++ms_mode_count;
    }
    // mode stays untouched when no run found any density. score holds the best density, and the
    // return value counts every move.
    if (score > 0)
        for (int k = 0; k < 3; ++k) mode[k] = 2 * ms_modes[best][k];
    return ms_move_count;
}

int LBS::mean_shift_iteration_fx(int* start, int* next) {
    int density = mean_shift_move_fx(start, next);
    // A first move under 40 units (1600 squared) ends the run at once. Otherwise at most 15 more
    // moves follow, stopping early once the point comes within the iteration spacing of an earlier
    // mode.
    if (SquaredDistance(next, start) < 1600) return density;
    const int64_t modeSpacing = static_cast<int64_t>(engine->ms_max_dist_to_other_modes_iter) * 64;
    for (int step = 0; step < 15; ++step) {
        for (int i = 0; i < ms_mode_count; ++i)
            if (SquaredDistance(next, ms_modes[i]) < modeSpacing) return density;
        for (int k = 0; k < 3; ++k) start[k] = next[k];
        density = mean_shift_move_fx(start, next);
        if (SquaredDistance(next, start) < 1600) break;
    }
    return density;
}

int LBS::mean_shift_move_fx(int* p, int* next) {
    // The sums run in 64 bits: 250 heavy points at halved coordinates near
    // the image edge far away overflow 32.
    const bool quarterZ = ms_point_count >= 100;
    int64_t sum = 0, sx = 0, sy = 0, sz = 0;
    for (int i = 0; i < ms_point_count; ++i) {
        const int64_t d = SquaredDistance(p, ms_points[i]);
        if (d >= static_cast<int64_t>(ms_radius2)) continue;
        // The weight is scaled by the kernel in 1/1024ths: with shift 11, d = 2^20 gives 512,
        // which is half the weight.
        const int64_t a = (static_cast<int64_t>(ms_weights[i]) * (1024 - (d >> ms_kernel_shift))) >> 10;
        sum += a;
        sx += a * ms_points[i][0];
        sy += a * ms_points[i][1];
        sz += quarterZ ? (a * ms_points[i][2]) >> 2 : a * ms_points[i][2];
    }
    ++ms_move_count;
    // When no point lies within the radius, the move lands on the origin with density 0, and
    // MeanShift discards it.
    if (sum == 0) {
        next[0] = next[1] = next[2] = 0;
        return 0;
    }
    next[0] = static_cast<int32_t>(sx / sum);
    next[1] = static_cast<int32_t>(sy / sum);
    next[2] = static_cast<int32_t>(quarterZ ? (sz / sum) * 4 : sz / sum);
    return static_cast<int>(std::min<int64_t>(sum, INT_MAX));
}
