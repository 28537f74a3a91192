#pragma once

// Sizing helpers for the body model's arrays: storage only grows, and the
// elements in use are set afresh.

#include "QuorLibrary/Utilities/Array.h"

namespace vela_body_model {

// n elements (none for n < 1), each a copy of value.
template <typename T>
void AssignFilled(Array<T>& array, int n, const T& value) {
    array.Clear();
    if (n < 1) {
        return;
    }
    array.EnsureCapacity(n, false);
    for (int i = 0; i < n; ++i) {
        array.push_back_fast(value);
    }
}

// The elements of [first, last), converted to T.
template <typename T, typename Iterator>
void AssignRange(Array<T>& array, Iterator first, Iterator last) {
    array.Clear();
    const int n = static_cast<int>(last - first);
    if (n < 1) {
        return;
    }
    array.EnsureCapacity(n, false);
    for (Iterator it = first; it != last; ++it) {
        array.push_back_fast(static_cast<T>(*it));
    }
}

}  // namespace vela_body_model
