/*
 * Integer selection and sorting: a quickselect for the lower median of any count, a fixed
 * compare-exchange network for the median of exactly 25, and ascending sorts that move companion
 * arrays with their keys. sort_int_array and sort_two_int_arrays delegate to StackQuickSort from
 * the header. quickSort2 instead sorts a key range recursively around a middle pivot. Every
 * function reorders its input in place and keeps no state between calls.
 */
#include "LearnedSkeleton/LBSSorting.h"

#include <utility>

uint16_t fast_median(uint16_t* a, int n) {
    int low = 0, high = n - 1;
    // The target index is fixed at the start: n = 4 gives index 1, the lower median.
    const int median = (low + high) / 2;
    for (;;) {
        if (high <= low) return a[median];
        if (high == low + 1) {
            if (a[low] > a[high]) std::swap(a[low], a[high]);
            return a[median];
        }
        const int middle = (low + high) / 2;
        // These three swaps leave a[middle] <= a[low] <= a[high], so a[low] holds the median of
        // three as pivot. Moving the smallest value to low + 1 and keeping the largest at high
        // bounds both scans without index checks.
        if (a[middle] > a[high]) std::swap(a[middle], a[high]);
        if (a[low] > a[high]) std::swap(a[low], a[high]);
        if (a[middle] > a[low]) std::swap(a[middle], a[low]);
        std::swap(a[middle], a[low + 1]);
        int ll = low + 1, hh = high;
        for (;;) {
            do ++ll;
            while (a[low] > a[ll]);
            do --hh;
            while (a[hh] > a[low]);
            if (hh < ll) break;
            std::swap(a[ll], a[hh]);
        }
        std::swap(a[low], a[hh]);
        // Only the side holding the median index is kept; when hh equals it, both lines run, high
        // drops below low, and the next pass returns.
        if (hh <= median) low = ll;
        if (hh >= median) high = hh - 1;
    }
}

namespace {

// Batcher's merge-exchange sort of 25 inputs, keeping only the comparators
// the middle output depends on (113 of 138). Checked on all 2^25 inputs of
// zeros and ones, which proves it for every input.
constexpr unsigned char kMedian25Network[][2] = {
    {0, 16},  {1, 17},  {2, 18},  {3, 19},  {4, 20},  {5, 21},  {6, 22},  {7, 23},  {8, 24},  {0, 8},   {1, 9},
    {2, 10},  {3, 11},  {4, 12},  {5, 13},  {6, 14},  {7, 15},  {16, 24}, {8, 16},  {9, 17},  {10, 18}, {11, 19},
    {12, 20}, {13, 21}, {14, 22}, {15, 23}, {0, 4},   {1, 5},   {2, 6},   {3, 7},   {8, 12},  {9, 13},  {10, 14},
    {11, 15}, {16, 20}, {17, 21}, {18, 22}, {19, 23}, {4, 16},  {5, 17},  {6, 18},  {7, 19},  {12, 24}, {4, 8},
    {5, 9},   {6, 10},  {7, 11},  {12, 16}, {13, 17}, {14, 18}, {15, 19}, {20, 24}, {0, 2},   {1, 3},   {4, 6},
    {5, 7},   {8, 10},  {9, 11},  {12, 14}, {13, 15}, {16, 18}, {17, 19}, {20, 22}, {21, 23}, {2, 16},  {3, 17},
    {6, 20},  {7, 21},  {10, 24}, {2, 8},   {3, 9},   {6, 12},  {7, 13},  {10, 16}, {11, 17}, {14, 20}, {15, 21},
    {18, 24}, {2, 4},   {3, 5},   {6, 8},   {7, 9},   {10, 12}, {11, 13}, {14, 16}, {15, 17}, {18, 20}, {19, 21},
    {22, 24}, {0, 1},   {2, 3},   {4, 5},   {6, 7},   {8, 9},   {10, 11}, {12, 13}, {14, 15}, {16, 17}, {18, 19},
    {20, 21}, {22, 23}, {1, 16},  {3, 18},  {5, 20},  {7, 22},  {9, 24},  {5, 12},  {7, 14},  {9, 16},  {11, 18},
    {9, 12},  {11, 14}, {11, 12}};

}  // namespace

uint16_t fast_median_25(uint16_t* values) {
    for (const auto& c : kMedian25Network) {
        const uint16_t a = values[c[0]], b = values[c[1]];
        // The smaller value goes to the lower index.
        values[c[0]] = a < b ? a : b;
        values[c[1]] = a < b ? b : a;
    }
    return values[12];
}

void sort_int_array(int32_t* keys, int n) { StackQuickSort(keys, n); }

void sort_two_int_arrays(int32_t* keys, int32_t* companion, int n) { StackQuickSort(keys, n, companion); }

void quickSort2(int32_t* keys, int32_t* companion, int left, int right) {
    // The smaller side recurses and the larger one loops, so the depth stays
    // below log2(n) whatever the order of the keys.
    while (left < right) {
        // Adding half the distance to left avoids the overflow of left + right.
        const int32_t pivot = keys[left + (right - left) / 2];
        int i = left, j = right;
        // Equal keys are swapped too, so each scan stops at the pivot and neither runs past the
        // range.
        while (i <= j) {
            while (keys[i] < pivot) ++i;
            while (keys[j] > pivot) --j;
            if (i <= j) {
                std::swap(keys[i], keys[j]);
                std::swap(companion[i], companion[j]);
                ++i;
                --j;
            }
        }
        if (j - left < right - i) {
            quickSort2(keys, companion, left, j);
            left = i;
        } else {
            quickSort2(keys, companion, i, right);
            right = j;
        }
    }
}
