// Stabilisation of the raw joints against the last frames, and smoothing
// of the reported joints.

#include <algorithm>
#include <cmath>

#include "LearnedSkeleton/LBS.h"

namespace {

float SquaredDistance(const float* a, const float* b) {
    float s = 0.0f;
    for (int k = 0; k < 3; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return s;
}

}  // namespace

// Stores this frame's raw position in the ring, then counts back through earlier frames until 4
// have missed. stable_length is one more than the farthest frame within 35 of now, so a match
// after a miss still extends it. The joint then becomes a weighted mean of that many newest
// frames, misses included, with weights 1, 0.9, 0.81 and so on: three frames give (p0 + 0.9 p1 +
// 0.81 p2) / 2.71.
void LBS::stabilize_joints() {
    ++stabilise_count;
    const int lookBack = std::min(stabilise_count - 1, static_cast<int32_t>(kStabiliseLookBack));
    // Adding kRingFrames keeps the index non-negative when back exceeds ring_index.
    const auto ring = [this](int back, int j) { return stabilise_ring[(ring_index - back + kRingFrames) % kRingFrames][j]; };
    for (int32_t j : calc_joint_order_idxV) {
        float* now = stabilise_ring[ring_index][j];
        for (int k = 0; k < 3; ++k) now[k] = raw_position[k][j];
        stable_length[j] = 1;
        int misses = 0;
        for (int i = 1; i <= lookBack && misses < 4; ++i) {
            if (SquaredDistance(ring(i, j), now) < 35.0f * 35.0f)
                stable_length[j] = i + 1;
            else
                ++misses;
        }
        if (stable_length[j] <= 1) continue;
        float sum[3] = {}, weights = 0.0f, w = 1.0f;
        for (int i = 0; i < stable_length[j]; ++i, w *= 0.9f) {
            const float* p = ring(i, j);
            for (int k = 0; k < 3; ++k) sum[k] += w * p[k];
            weights += w;
        }
        for (int k = 0; k < 3; ++k) raw_position[k][j] = sum[k] / weights;
    }
    // Advanced once per frame, after every joint has used this frame's slot.
    ring_index = (ring_index + 1) % kRingFrames;
}

// Blends the previous output O with the raw joint R as (O * e + R) / (1 + e). An untrusted joint
// keeps e = 7. A trusted one derives e from its frame score: 512 gives u = 1 and e = 0.7, and any
// u above 5 gives 3.5. The first call snaps every joint to its raw position with a factor of 0. A
// trusted joint whose raw position is at least 50 * scale from both the previous and the current
// output also snaps.
void LBS::smooth_joints() {
    // Capped at 100, so the counter cannot overflow.
    if (smooth_count < 100) ++smooth_count;
    const float jump2 = 2500.0f * static_cast<float>(engine->scale * engine->scale);
    for (int32_t j : calc_joint_order_idxV) {
        float R[3], O[3], P[3];
        for (int k = 0; k < 3; ++k) {
            R[k] = raw_position[k][j];
            O[k] = output_position[k][j];
            P[k] = previous_output[k][j];
        }
        float e = 7.0f;
        bool jumped = smooth_count < 2;
        if (!jumped && (trusted[j] || trusted_before[j])) {
            jumped = SquaredDistance(P, R) >= jump2 && SquaredDistance(O, R) >= jump2;
            if (!jumped) {
                // A frame score of 0 counts as the weakest score (512 / 0 is
                // beyond 5).
                const float u = frame_score[j] > 0 ? 512.0f / static_cast<float>(frame_score[j]) : 6.0f;
                e = u > 5.0f ? 3.5f : 0.7f * u;
            }
        }
        if (jumped) {
            smoothing_factor[j] = 0.0f;
            for (int k = 0; k < 3; ++k) {
                previous_output[k][j] = O[k];
                output_position[k][j] = R[k];
            }
            continue;
        }
        smoothing_factor[j] = e;
        float N[3];
        for (int k = 0; k < 3; ++k) {
            previous_output[k][j] = O[k];
            N[k] = (O[k] * e + R[k]) / (1.0f + e);
        }
        // A blended point that leaves the user reverts to the raw one.
        if (labels != nullptr && !StaysOnUser(j, N)) {
            for (int k = 0; k < 3; ++k) N[k] = R[k];
        }
        for (int k = 0; k < 3; ++k) output_position[k][j] = N[k];
    }
}

// Rejects N only when both depths lie inside depth_range, the raw joint projects onto a user
// pixel, and N projects inside the image onto a non-user pixel; every other case counts as
// staying.
bool LBS::StaysOnUser(int j, const float* N) const {
    int x, y, z;
    get_joint_projective(j, x, y, z);
    const auto inImage = [this](int px, int py) { return px >= 0 && px < image_width && py >= 0 && py < image_height; };
    // A non-finite or huge depth becomes 0, which counts as out of range instead of going through
    // an undefined conversion.
    const int nz = std::isfinite(N[2]) && std::fabs(N[2]) < 1e9f ? static_cast<int>(N[2]) : 0;
    if (!inImage(x, y) || z <= 0 || z >= depth_range || nz <= 0 || nz >= depth_range ||
        labels[y * image_width + x] != current_user)
        return true;
    int nx, ny;
    ProjectWorld(N[0], N[1], nz, nx, ny);
    return !inImage(nx, ny) || labels[ny * image_width + nx] == current_user;
}
