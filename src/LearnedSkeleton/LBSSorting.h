#pragma once

// Sorting and medians of the learned estimator's integer data.

#include <cstdint>
#include <tuple>

// The element at position (n - 1) / 2 of the sorted order (the lower
// median) by quickselect; reorders the values.
uint16_t fast_median(uint16_t* values, int n);

// The median of 25 values by a fixed network of compare-exchanges (no
// branches on the data's order); reorders the values.
uint16_t fast_median_25(uint16_t* values);

// Sort the keys ascending in place; the second moves each companion value
// with its key. Equal keys end in no defined order.
void sort_int_array(int32_t* keys, int n);
void sort_two_int_arrays(int32_t* keys, int32_t* companion, int n);

// Sorts keys[left .. right] ascending, moving each companion value with its
// key.
void quickSort2(int32_t* keys, int32_t* companion, int left, int right);

// The quicksort the sorts above share: each segment's first key is the
// pivot; smaller keys go to the front and larger ones to the back by
// alternating scans from both ends. The larger part waits on the stack and
// the smaller one goes on, so the stack stays below log2(n) segments
// whatever the order of the keys. `rows` are arrays moved with the keys.
template <typename Key, typename... Rows>
void StackQuickSort(Key* keys, int n, Rows*... rows) {
    struct Segment {
        int low, high;
    };
    Segment stack[64];
    int top = 0;
    int low = 0, high = n - 1;
    for (;;) {
        while (low < high) {
            const Key pivot = keys[low];
            const std::tuple<Rows...> pivotRows{rows[low]...};
            int i = low, j = high;
            while (i < j) {
                while (i < j && keys[j] >= pivot) --j;
                keys[i] = keys[j];
                ((rows[i] = rows[j]), ...);
                while (i < j && keys[i] <= pivot) ++i;
                keys[j] = keys[i];
                ((rows[j] = rows[i]), ...);
            }
            keys[i] = pivot;
            std::tie(rows[i]...) = pivotRows;
            if (i - low < high - i) {
                stack[top++] = Segment{i + 1, high};
                high = i - 1;
            } else {
                stack[top++] = Segment{low, i - 1};
                low = i + 1;
            }
        }
        if (top == 0) return;
        --top;
        low = stack[top].low;
        high = stack[top].high;
    }
}
