// What the depth map says of each joint (visible, out of view, trusted).

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "LearnedSkeleton/LBS.h"

// Needs engine->converter. After truncating x and y, px = x * 32768 / s + m_nHalfWidth and py =
// m_nHalfHeight - y * 32768 / s: x = 100 with s = 65536 lands 50 right of the half width. A size
// of 0 or less gives -1, -1, outside the image.
void LBS::ProjectWorld(float x, float y, int z, int& px, int& py) const {
    const LBSWorldPointConverter& c = *engine->converter;
    const int32_t s = c.SizeQ15(z);
    if (s <= 0) {
        px = py = -1;
        return;
    }
    const auto pixels = [s](float v) { return static_cast<int64_t>(static_cast<int32_t>(v)) * 32768 / s; };
    px = static_cast<int>(pixels(x) + c.m_nHalfWidth);
    py = static_cast<int>(c.m_nHalfHeight - pixels(y));
}

void LBS::get_joint_projective(int slot, int& x, int& y, int& z) const {
    const LBSWorldPointConverter* c = engine->converter.get();
    z = static_cast<int>(raw_position[2][slot]);
    // Without a converter or a depth inside depth_range, the joint takes the reference point,
    // while z still reports its raw depth.
    if (c == nullptr || z <= 0 || z >= depth_range || c->SizeQ15(z) <= 0) {
        x = reference_point[0];
        y = reference_point[1];
        return;
    }
    ProjectWorld(raw_position[0][slot], raw_position[1][slot], z, x, y);
}

// A joint is visible when some user pixel lies within 100 of its depth; the search covers every
// second row and column of a square of half-size r around its projection. It is out of view when
// its depth is unusable or it projects more than r2 beyond the image; s = 32768 gives r = 50 and
// r2 = 200. trusted needs visibility and a frame score above 384, and trusted_before keeps the
// last value for smooth_joints.
void LBS::update_joint_visibility_and_trust() {
    const LBSWorldPointConverter* c = engine->converter.get();
    if (c == nullptr) return;
    for (int32_t j : ordered_search_point_idxV) {
        int x, y, z;
        get_joint_projective(j, x, y, z);
        const bool inRange = z >= 1 && z < depth_range;
        const int32_t s = inRange ? c->SizeQ15(z) : 0;
        bool seen = false;
        if (inRange && s > 0 && x >= 0 && x < image_width && y >= 0 && y < image_height && first_row >= 0 &&
            labels != nullptr && depth_map != nullptr) {
            const int r = static_cast<int>((int64_t{50} << 15) / s);
            int nearest = INT_MAX;
            // The window is clipped to the user's rows, and each row below to its user columns.
            const int y1 = std::min(y + r, static_cast<int>(last_row));
            for (int row = std::max(y - r, static_cast<int>(first_row)); row <= y1; row += 2) {
                // A row without user pixels has no columns to look at.
                if (row_first_x[row] < 0) continue;
                const int x1 = std::min(static_cast<int>(row_last_x[row]), x + r);
                for (int col = std::max(static_cast<int>(row_first_x[row]), x - r); col <= x1; col += 2) {
                    const int i = row * image_width + col;
                    if (labels[i] != current_user) continue;
                    nearest = std::min(nearest, std::abs(static_cast<int>(depth_map[i]) - z));
                }
            }
            seen = nearest < 100;
        }
        visible[j] = seen;
        if (!inRange || s <= 0) {
            out_of_view[j] = true;
        } else {
            const int64_t r2 = (int64_t{200} << 15) / s;
            out_of_view[j] = x < -r2 || x > image_width + r2 || y < -r2 || y > image_height + r2;
        }
        trusted_before[j] = trusted[j];
        trusted[j] = visible[j] && frame_score[j] > 384;
    }
}
