// Depth normalisation of the user: the robust depth, the push of the user's
// pixels and silhouette edges to the engine's target depth and size, and the
// sample points the descriptors are computed at.

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "LearnedSkeleton/LBS.h"
#include "LearnedSkeleton/LBSSorting.h"

namespace {

// A pushed coordinate: truncated, and kept to the 16 bits the records hold
// (a pixel pushed to a depth near 0 gets an unbounded factor).
int PushedCoordinate(float v) {
    // The negated test also sends NaN to -32768; values in range are truncated toward zero, so
    // -0.7 and 0.7 both give 0.
    if (!(v > -32768.0f)) return -32768;
    if (v > 32767.0f) return 32767;
    return static_cast<int>(v);
}

// The clamp above keeps the value inside int16_t, so this narrowing cannot wrap.
int16_t PushedDepth(float v) { return static_cast<int16_t>(PushedCoordinate(v)); }

}  // namespace

uint8_t LBS::DirectionBin(float nx, float ny) {
    // Signed comparisons: only normals with both components positive get an
    // angle bin.
    if (ny < 0.000001f) return 0;
    if (nx < 0.000001f) return 119;
    // With both components positive, atan2 lies between 0 and pi/2, so the bin runs from 120 to
    // 180 and the modulo never changes it: nx = ny = 1 gives 0.7854 * 38.19719 + 120 = 150.
    return static_cast<uint8_t>(static_cast<int>(std::atan2(ny, nx) * 38.19719f + 120.0f) % 240);
}

// Scans the current user's pixels from box_min_y down to the image's last row, within the box's
// columns. It records each row's first and last user column, the rows spanned and which image
// borders are reached. Pixels picked by the random table that have a nonzero depth feed the
// reference point (their mean column and row) and the robust depth. count receives how many were
// picked, and the result is engine->target_depth minus the depth found.
int LBS::calculate_push_dz(int& count) {
    // -1 marks a row with no user pixel; PushUserPixels and the visibility search skip such rows.
    std::fill(row_first_x.begin(), row_first_x.end(), static_cast<int16_t>(-1));
    std::fill(row_last_x.begin(), row_last_x.end(), static_cast<int16_t>(-1));
    first_row = last_row = -1;
    left_clear = right_clear = true;
    split_row = -1;
    const uint8_t* table = engine->rand_array_for_dz;
    int t = 0;
    int n = 0;
    int64_t columnSum = 0, rowSum = 0;
    for (int y = box_min_y; y < image_height; ++y) {
        int rowSamples = 0;
        const int row = y * image_width;
        for (int x = box_min_x; x <= box_max_x; ++x) {
            if (labels[row + x] != current_user) continue;
            const uint16_t d = depth_map[row + x];
            // t advances once per user pixel, whether or not that pixel is sampled, so the table
            // picks a pseudo-random subset of the user.
            if (table[t] == 1 && d != 0) {
                depth_samples[n++] = d;
                columnSum += x;
                ++rowSamples;
            }
            ++t;
            if (row_first_x[y] < 0) row_first_x[y] = static_cast<int16_t>(x);
            row_last_x[y] = static_cast<int16_t>(x);
        }
        // A row advances the table by at most a width: it never reads past
        // its end.
        if (t > LBSEngine::kRandomTableSize - image_width) t = static_cast<int>(engine->NextRandom() % 95u) + 3;
        if (row_first_x[y] >= 0) {
            // Weighted by the row's sampled pixels, so the mean row is taken over the same samples
            // as the mean column.
            rowSum += static_cast<int64_t>(y) * rowSamples;
            if (first_row < 0) first_row = static_cast<int16_t>(y);
            last_row = static_cast<int16_t>(y);
            // A user reaching column 0 or the last column clears the flag; PickSample then drops
            // tests that fall off that side.
            if (row_first_x[y] < 1) left_clear = false;
            if (row_last_x[y] >= image_width - 1) right_clear = false;
        }
    }
    // With no user rows, first_row and last_row stay -1, giving top_clear false and bottom_clear
    // true.
    top_clear = first_row > 0;
    bottom_clear = last_row < image_height - 1;
    count = n;
    // With no sample, the reference point falls back to the image centre and no push is asked for;
    // push_obj stops on the zero count.
    if (n == 0) {
        reference_point[0] = center_x;
        reference_point[1] = center_y;
        return 0;
    }
    reference_point[0] = static_cast<int32_t>(columnSum / n);
    reference_point[1] = static_cast<int32_t>(rowSum / n);
    // reference_depth here is still the value from before this call; it is replaced only at the
    // end.
    if (reference_depth > 0 && reference_depth < depth_range && engine->converter != nullptr) {
        LrnPoint world;
        OneProjectiveToScaledWorldPointFX(world, LrnPoint{reference_point[0], reference_point[1], reference_depth},
                                          *engine->converter);
        reference_world[0] = world.x;
        reference_world[1] = world.y;
        reference_world[2] = world.z;
    } else {
        reference_world[0] = reference_world[1] = 0;
        reference_world[2] = reference_depth * 16;
    }
    const int meanRow = reference_point[1];
    // Halfway from the mean row to the last row, truncated: a mean row of 100 and a last row of
    // 181 give 140.
    split_row = meanRow + (last_row - meanRow) / 2;
    // With too few samples no median is taken: robust_depth and reference_depth keep their old
    // values, and the push aims that old depth at the target.
    if (n < kMinRobustSamples) return engine->target_depth - reference_depth;

    // Picks are drawn with replacement; fast_median then reorders median_picks and leaves
    // depth_samples intact.
    for (int i = 0; i < kMedianPicks; ++i) median_picks[i] = depth_samples[engine->NextRandom() % static_cast<uint32_t>(n)];
    const int m = fast_median(median_picks, kMedianPicks);
    uint32_t sum = 0, kept = 0;
    for (int i = 0; i < n; ++i) {
        // Samples within 149 of the median, inclusive, are averaged: with a median of 2000 the
        // kept range is 1851 to 2149.
        if (std::abs(static_cast<int>(depth_samples[i]) - m) <= 149) {
            sum += depth_samples[i];
            ++kept;
        }
    }
    if (kept > 0) robust_depth = static_cast<int32_t>(sum / kept);
    // The new depth becomes PickSample's fallback depth and the next call's depth for the world
    // point.
    reference_depth = robust_depth;
    return engine->target_depth - robust_depth;
}

// The int argument is ignored; rows at or above the split row feed the upper-half column bounds.
new_pxl* LBS::CalcPushedDepth(int, float& factorSum, int& minRow, int& maxRow, new_pxl* out, float offset) {
    return PushUserPixels(false, factorSum, minRow, maxRow, out, offset);
}

// The same push, except that rows at or above the split row feed the lower-half column bounds.
new_pxl* LBS::CalcPushedDepthOrig(int, float& factorSum, int& minRow, int& maxRow, new_pxl* out, float offset) {
    return PushUserPixels(true, factorSum, minRow, maxRow, out, offset);
}

// Writes one new_pxl per surviving current-user pixel, in row-major scan order, and returns the
// end of what it wrote. factorSum, minRow and maxRow accumulate into the caller's values, and the
// half column bounds into members the caller must preset. Each pixel's scaled depth sd = s * d
// moves to v = sd + offset, and its distance from the image centre is multiplied by f = sd / v.
new_pxl* LBS::PushUserPixels(bool splitAsBefore, float& factorSum, int& minRow, int& maxRow, new_pxl* out,
                             float offset) {
    // After calculate_push_dz, clamping keeps the rows valid even with no user rows: first_row =
    // last_row = -1 gives r0 = r1 = 0, and row 0 then carries the -1 marker and is skipped.
    const int r0 = std::min(std::max<int>(first_row, 0), image_height - 1);
    const int r1 = std::min(std::max<int>(last_row, r0), image_height - 1);
    const int split = std::min(std::max(split_row, r0), r1);
    const float s = push_scale;
    bool havePrevious = false;
    int previousX = 0, previousY = 0;
    for (int y = r0; y <= r1; ++y) {
        if (row_first_x[y] < 0) continue;
        const int row = y * image_width;
        for (int x = row_first_x[y]; x <= row_last_x[y]; ++x) {
            if (labels[row + x] != current_user) continue;
            // Example: s = 1, d = 3000 and offset = -1000 give v = 2000 and f = 1.5, so a pixel 40
            // columns right of centre lands 60 columns right of center_x_f. A zero depth gives f =
            // 0 and lands on the centre when the offset is positive.
            const float sd = s * static_cast<float>(depth_map[row + x]);
            const float v = sd + offset;
            // Counted before the depth test, so pushed_pixel_count includes pixels that are never
            // written.
            ++pushed_pixel_count;
            // A pixel pushed to depth 0 or behind the camera has no image
            // position: counted, with a factor of 0, but not written.
            if (!(v > 0.0f)) continue;
            const float f = sd / v;
            factorSum += f;
            const int px = PushedCoordinate(static_cast<float>(x - center_x) * f + center_x_f);
            const int py = PushedCoordinate(center_y_f - static_cast<float>(center_y - y) * f);
            // Only a repeat of the position just written is dropped, as when f < 1 merges
            // neighbouring pixels; its factor has already been added.
            if (havePrevious && px == previousX && py == previousY) continue;
            havePrevious = true;
            previousX = px;
            previousY = py;
            minRow = std::min(minRow, py);
            maxRow = std::max(maxRow, py);
            // With splitAsBefore false, rows at or above split feed the upper bounds; true swaps
            // the halves.
            if ((y <= split) != splitAsBefore) {
                upper_min_x = std::min(upper_min_x, px);
                upper_max_x = std::max(upper_max_x, px);
            } else {
                lower_min_x = std::min(lower_min_x, px);
                lower_max_x = std::max(lower_max_x, px);
            }
            *out++ = new_pxl{static_cast<int16_t>(px), static_cast<int16_t>(py), PushedDepth(v)};
        }
    }
    return out;
}

// Computes the pushed, shifted position of an edge pixel from its smoothed image position and
// world depth, and fills record with it and with the source position, depth and normal. The pixel
// is accepted only if both positions lie in the image, the source lies at least one pixel from the
// border, and the pixel across the edge passes the test below.
bool LBS::AcceptEdgePixel(const EdgePixel& pixel, int dx, int dy, pxl& record) const {
    const float s = push_scale;
    const float px = pixel.smoothedPosition.x, py = pixel.smoothedPosition.y;
    const int L = static_cast<int>(pixel.world.z);
    const float nx = -pixel.normal.x, ny = pixel.normal.y;
    const float M = s * static_cast<float>(L) + push_offset;
    // As for the pixels: nothing pushed to depth 0 or behind the camera.
    if (!(M > 0.0f)) return false;
    // Equal to sd / v in PushUserPixels, since M = s * L + push_offset, so edge records land where
    // the user's pixels do.
    const float f = static_cast<float>(L) / M * s;
    const int X = PushedCoordinate((px - static_cast<float>(center_x)) * f + center_x_f) + dx;
    const int Y = PushedCoordinate(center_y_f - (static_cast<float>(center_y) - py) * f) + dy;
    if (X < 0 || X >= image_width || Y < 0 || Y >= image_height) return false;
    if (!(px >= 1.0f && px <= image_width - 2 && py >= 1.0f && py <= image_height - 2)) return false;
    record.ny = ny;
    record.nx = nx;
    record.dir = DirectionBin(nx, ny);
    record.x = static_cast<int16_t>(X);
    record.y = static_cast<int16_t>(Y);
    record.depth = PushedDepth(M);
    record.ux = static_cast<int16_t>(px);
    record.uy = static_cast<int16_t>(py);
    record.udepth = static_cast<int16_t>(L);
    // Across the edge, on its inner side: the user, a farther pixel or no
    // depth means the edge is the user's own silhouette.
    const float norm = std::sqrt(nx * nx + ny * ny);
    // The step is the normal rescaled to a length of 4 / engine->scale; stepping against (nx, ny)
    // reaches the side checked below.
    const float w = norm > 0.0f ? static_cast<float>(4 / engine->scale) / norm : 0.0f;
    const int cx = static_cast<int>(px + 0.5f - nx * w);
    const int cy = static_cast<int>(py + 0.5f - ny * w);
    if (cx < 0 || cx >= image_width || cy < 0 || cy >= image_height) return false;
    const int i = cy * image_width + cx;
    if (labels[i] == current_user) return true;
    const int S = depth_map[i];
    // A non-user pixel up to 69 nearer than the edge still counts: with L = 2000, S = 1931 is
    // accepted and S = 1930 is rejected.
    return S >= L - 69 || S == 0;
}

// Tests the edge's source pixel and the four pixels D away in the axis directions. The sample is
// dropped by any nearer pixel that is neither the user nor a plane label 1 to 5, by any test off a
// side the user touches, or by a nearer clamped border pixel. Otherwise it steps J pixels along
// the normal from the pushed position, then appends that point's column-major index and the
// record's pushed depth.
void LBS::PickSample(const pxl& r) {
    const float norm = std::sqrt(r.nx * r.nx + r.ny * r.ny);
    const float J = norm > 0.0f ? engine->three_over_scale / norm : 0.0f;
    // M starts at the edge's source depth, or at reference_depth when that is 0. Each user pixel
    // met lowers it, so later tests compare against the nearest user depth seen.
    int M = r.udepth != 0 ? r.udepth : reference_depth;
    if (M <= 0) return;
    const int32_t size = engine->converter != nullptr ? engine->converter->SizeQ15(M) : 0;
    // D = (push_radius_mm << 15) / size: a radius of 100 and a size of 65536 give 50. Without a
    // converter or a positive size, D is 0 and all five tests hit the source pixel.
    const int D = size > 0 ? static_cast<int>((static_cast<int64_t>(engine->push_radius_mm) << 15) / size) : 0;
    const int x0 = r.ux, y0 = r.uy;
    const int tests[5][2] = {{x0, y0}, {x0 + D, y0}, {x0 - D, y0}, {x0, y0 + D}, {x0, y0 - D}};
    // is_qvga is used as a shift: 1 halves the image coordinates to reach the plane map, 0 uses
    // them as they are.
    const int k = engine->is_qvga;
    const XnLabel* planes = plane_map != nullptr ? plane_map->Data() : nullptr;
    const int planeWidth = planes != nullptr ? static_cast<int>(plane_map->XRes()) : 0;
    const int planeHeight = planes != nullptr ? static_cast<int>(plane_map->YRes()) : 0;
    for (const auto& p : tests) {
        int tx = p[0], ty = p[1];
        const bool inside = tx >= 0 && tx < image_width && ty >= 0 && ty < image_height;
        if (inside) {
            const int i = ty * image_width + tx;
            const int d = depth_map[i];
            if (labels[i] == current_user) {
                M = std::min(M, d);
                continue;
            }
            if (d == 0 || d >= M) continue;
            // A nearer plane pixel (the floor) does not hide the user.
            const int qx = tx >> k, qy = ty >> k;
            // Off the plane map, or with no map, the id is 0 and the nearer pixel drops the
            // sample.
            const int id = qx < planeWidth && qy < planeHeight ? planes[qy * planeWidth + qx] : 0;
            if (id >= 1 && id <= 5) continue;
            return;
        }
        // Off the image on a side the user does not touch, the nearest border pixel is tested
        // instead.
        if ((tx < 0 && !left_clear) || (tx >= image_width && !right_clear) || (ty < 0 && !top_clear) ||
            (ty >= image_height && !bottom_clear))
            return;
        tx = std::min(std::max(tx, 0), image_width - 1);
        ty = std::min(std::max(ty, 0), image_height - 1);
        const int d = depth_map[ty * image_width + tx];
        if (d != 0 && d < M) return;
    }
    // Here the step goes along the normal, the opposite way from AcceptEdgePixel's check.
    const int y = static_cast<int>(static_cast<float>(r.y) + 0.5f + r.ny * J);
    const int x = static_cast<int>(static_cast<float>(r.x) + 0.5f + r.nx * J);
    const int margin = patch_radius + 1;
    // The margin is enforced only on a side where the pushed user reaches within one pixel of the
    // border: a pushed top at row 1 or above requires y > patch_radius + 1.
    if (!((pushed_min_y > 1 || y > margin) && (pushed_max_y < image_height - 1 || y < image_height - margin) &&
          (pushed_min_x > 1 || x > margin) && (pushed_max_x < image_width - 1 || x < image_width - margin)))
        return;
    // Stepping along the normal can leave the image where the user does not
    // touch the border; such a point has no pushed pixel to describe.
    if (x < 0 || x >= image_width || y < 0 || y >= image_height) return;
    // Column-major, as in pushed_depth and edge_record_index.
    const int32_t index = y + x * image_height;
    // Only a repeat of the last stored index is dropped; once kMaxSamples are stored, every
    // further call returns here.
    if (sample_count >= kMaxSamples || (sample_count > 0 && sample_index[sample_count - 1] == index)) return;
    sample_index[sample_count] = index;
    sample_depth[sample_count] = r.depth;
    ++sample_count;
}

void LBS::sort_pixels_array_by_int_array(int32_t* keys, pxl* records, int n) { StackQuickSort(keys, n, records); }

// Runs the whole normalisation for one frame, and each step needs the ones before it.
// calculate_push_dz sets the row bounds, split row and border flags. PushUserPixels writes the
// pushed pixels and their bounds, and the shift is derived from those. Edge records are accepted
// with the shift, and samples are picked while the records are still in acceptance order. Only
// then are the records sorted and the pushed depth image built.
bool LBS::push_obj() {
    // Reset first, so an early return leaves zero counts and a factor of 1.
    mean_push_factor = 1.0f;
    edge_count = 0;
    pushed_pixel_count = 0;
    pushed_pixel_written = 0;
    sample_count = 0;
    int count = 0;
    push_dz = calculate_push_dz(count);
    if (count < 1) return false;

    upper_max_x = lower_max_x = INT_MIN;
    upper_min_x = lower_min_x = INT_MAX;
    const float s = push_scale;
    frame_push_scale = s;
    // With push_dz = target_depth - reference_depth, this is T - s * R, so a pixel at the
    // reference depth R lands at s * R + T - s * R = T: s = 1, T = 2500 and R = 3000 give an
    // offset of -500.
    push_offset = static_cast<float>(engine->target_depth) * (1.0f - s) + static_cast<float>(push_dz) * s;
    float factorSum = 0.0f;
    // These are sentinels: with nothing written they stay INT_MAX and INT_MIN, no bound test below
    // fires, and the shift stays 0.
    int r0 = INT_MAX, r1 = INT_MIN;
    const new_pxl* end = CalcPushedDepth(0, factorSum, r0, r1, pushed_pixels.data(), push_offset);
    pushed_pixel_written = static_cast<int32_t>(end - pushed_pixels.data());

    // Shift the pushed user into the image, three pixels from the top and
    // left, two from the bottom and right, the top winning.
    const int xmin = std::min(lower_min_x, upper_min_x), xmax = std::max(lower_max_x, upper_max_x);
    int dy = 0, dx = 0;
    // Example with image_height 240: r0 = 10 and r1 = 250 give max(-7, -12) = -7, which moves the
    // top to row 3 while the bottom stays past 238.
    if (r0 < 3)
        dy = 3 - r0;
    else if (r1 > image_height - 2)
        dy = std::max(3 - r0, (image_height - 2) - r1);
    dy = std::min(std::max(dy, 1 - image_height), image_height - 1);
    // Horizontally the right side is tested first, so a user overflowing both sides is moved left.
    if (xmax > image_width - 2)
        dx = (image_width - 2) - xmax;
    else if (xmin < 3)
        dx = 3 - xmin;
    dx = std::min(std::max(dx, 1 - image_width), image_width - 1);
    const bool written = pushed_pixel_written > 0;
    pushed_min_x = written ? xmin + dx : 0;
    pushed_max_x = written ? xmax + dx : 0;
    pushed_min_y = written ? r0 + dy : 0;
    pushed_max_y = written ? r1 + dy : 0;
    // A body half without pushed pixels (a user whose rows end at the split
    // row) takes the other half's columns rather than its empty bounds.
    const bool upper = upper_min_x <= upper_max_x, lower = lower_min_x <= lower_max_x;
    if (!upper && !lower) {
        upper_min_x = upper_max_x = lower_min_x = lower_max_x = 0;
    } else if (!upper) {
        upper_min_x = lower_min_x;
        upper_max_x = lower_max_x;
    } else if (!lower) {
        lower_min_x = upper_min_x;
        lower_max_x = upper_max_x;
    }
    if (upper || lower) {
        upper_min_x += dx;
        upper_max_x += dx;
        lower_min_x += dx;
        lower_max_x += dx;
    }
    // Keeps each half at least one column wide: a half spanning only column 50 becomes 50 to 51.
    if (upper_max_x <= upper_min_x) upper_max_x = upper_min_x + 1;
    if (lower_max_x <= lower_min_x) lower_max_x = lower_min_x + 1;
    const int target = reference_depth + push_dz;
    const float ratio = target != 0 ? static_cast<float>(reference_depth) / static_cast<float>(target) : 0.0f;
    // The split row is scaled about center_y by R / (R + push_dz) times s, then shifted: center_y
    // 120, split_row 159, R 3000, push_dz -500 and s 1 give 120 + 40 * 1.2 = 168, plus dy.
    pushed_split_row =
        PushedCoordinate(static_cast<float>(center_y) - static_cast<float>(center_y - split_row - 1) * ratio * s) + dy;

    // Accept the strong silhouette-edge pixels.
    const LBSEdges& edges = engine->edges;
    for (int e = 1; e < edges.EdgeCount() && edge_count < kMaxEdgeRecords; ++e) {
        const Edge& edge = edges.GetEdge(e);
        if (edge.first == nullptr || edge.last == nullptr) continue;
        for (const EdgePixel* p = edge.first; p != nullptr && edge_count < kMaxEdgeRecords;
             p = p == edge.last ? nullptr : p->next) {
            if (!p->strong) continue;
            // A rejected pixel's slot is overwritten by the next one, since edge_count advances
            // only on acceptance.
            pxl& record = edge_records[edge_count];
            if (!AcceptEdgePixel(*p, dx, dy, record)) continue;
            edge_record_index[edge_count] = record.y + record.x * image_height;
            ++edge_count;
        }
    }

    // Sample points, spread evenly over the records in acceptance order.
    if (edge_count > 0) {
        if (!engine->use_database)
            samples_per_frame = std::min(edge_count / engine->skip_edge_points_on_learning, kMaxSamples);
        if (samples_per_frame > 0) {
            // a runs over the rounded multiples of stride plus a random 0 or 1, clamped to the
            // last record: 600 records and 150 samples give a stride of 4 and picks near 0, 4, 8
            // and so on.
            const float stride = static_cast<float>(edge_count) / static_cast<float>(samples_per_frame);
            int a = 0;
            float t = 0.0f;
            for (int pick = 0; pick < samples_per_frame; ++pick) {
                PickSample(edge_records[a]);
                // NextRandom runs once per pick, before the low bit of mwc_w is read for the next
                // index.
                engine->NextRandom();
                t += stride;
                a = std::min(static_cast<int>(t + 0.5f) + static_cast<int>(engine->mwc_w & 1u), edge_count - 1);
            }
        }
    }

    // Sorting by column-major index must come after the picks, which index records in acceptance
    // order; afterwards the records run by column, then by row.
    sort_pixels_array_by_int_array(edge_record_index.data(), edge_records.data(), edge_count);
    for (int i = 0; i < edge_count; ++i) {
        edge_x[i] = edge_records[i].x;
        edge_y[i] = edge_records[i].y;
        edge_dir[i] = edge_records[i].dir;
    }

    // The pushed depth image, kept two pixels inside the image.
    std::fill(pushed_depth.begin(), pushed_depth.end(), static_cast<int16_t>(0));
    int64_t sumX = 0, sumY = 0, sumDepth = 0;
    int writtenPixels = 0;
    for (int i = 0; i < pushed_pixel_written; ++i) {
        const int X = pushed_pixels[i].x + dx, Y = pushed_pixels[i].y + dy;
        // Columns run from 3 to image_width - 2, so 3 to 318 for a width of 320, and rows
        // likewise; where pixels share a cell, the last in scan order wins.
        if (X > 2 && X <= image_width - 2 && Y > 2 && Y <= image_height - 2) {
            pushed_depth[Y + X * image_height] = pushed_pixels[i].depth;
            sumX += X;
            sumY += Y;
            sumDepth += pushed_pixels[i].depth;
            ++writtenPixels;
        }
    }
    // With nothing written, the means keep their previous values.
    if (writtenPixels > 0) {
        mean_pushed_x = static_cast<int32_t>(sumX / writtenPixels);
        mean_pushed_y = static_cast<int32_t>(sumY / writtenPixels);
        mean_pushed_depth = static_cast<int32_t>(sumDepth / writtenPixels);
    }
    shift_x = dx;
    shift_y = dy;
    shift_fx[0] = 16 * dx;
    shift_fx[1] = 16 * dy;
    shift_fx[2] = 16 * push_dz;
    // Unwritten pixels add nothing to factorSum but are in the count, so they lower the mean as
    // factors of 0.
    mean_push_factor = pushed_pixel_count > 0 ? factorSum / static_cast<float>(pushed_pixel_count) : 1.0f;

    // A sample takes the pushed user's depth where it is close to the edge's.
    for (int i = 0; i < sample_count; ++i) {
        const int x = sample_index[i] / image_height, y = sample_index[i] % image_height;
        const int p = pushed_depth[sample_index[i]];
        // A sample takes the pushed depth of its own cell, or else of the cell one column right
        // and one row down, if that depth is nonzero and within 99 of its own.
        if (p != 0 && std::abs(p - sample_depth[i]) <= 99) {
            sample_depth[i] = static_cast<int16_t>(p);
        } else if (x + 1 < image_width && y + 1 < image_height) {
            const int q = pushed_depth[(y + 1) + (x + 1) * image_height];
            if (q != 0 && std::abs(q - sample_depth[i]) <= 99) sample_depth[i] = static_cast<int16_t>(q);
        }
    }
    // With pixel_count 9600, the pushed count must lie strictly between 100 and 7200, and more
    // than 5 samples are needed.
    return pixel_count / 96 < pushed_pixel_count && pushed_pixel_count < pixel_count * 3 / 4 && sample_count > 5;
}
