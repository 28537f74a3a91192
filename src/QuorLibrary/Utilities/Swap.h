#pragma once

// Exchanges two records through a copy of the first. For records whose
// members own storage this costs copies instead of moves, but every member
// goes through the record's own copy and assignment.

template <typename T>
void Swap(T& a, T& b) {
    T temporary(a);
    a = b;
    b = temporary;
}
